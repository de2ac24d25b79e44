// The tablet's contexts, their packet queues and the two sources of packets (Qt's tablet events and
// the scripted tablet of the tests).
#include "tablet/tablet.h"
#include "tablet/scripted.h"

#include <uiframe/messages.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputDevice>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QTabletEvent>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

namespace tablet {

// Keeps the open tablet contexts in one process-wide registry and turns input into packets for
// them. Qt's event filter and the scripted tablet both build an Input and pass it to deliver,
// which picks the first enabled context in overlap order, encodes the buttons for its mode, queues
// a StoredPacket under a fresh serial and, if asked, posts serial and handle to the window. The
// window hands both back to WTPacket, which removes that packet with the older ones. Calls that
// take a handle look it up through findOpen before using it. Nothing is locked, so all of this
// must stay on one thread.
struct StoredPacket {
    unsigned serial;
    uint32_t buttons;
    int32_t x;
    int32_t y;
};

} // namespace tablet

// Made by WTOpenA and deleted by WTClose; the pointer itself is the handle. The window is
// borrowed, not owned. The enabled flag and the CXS_DISABLED bit of description.lcStatus must
// change together, because deliver reads the flag while WTGetA reports the bit.
struct tablet::TabletContext {
    HWND window = nullptr;
    LOGCONTEXTA description{};
    bool enabled = false;
    // Oldest packet at the front; WTPacket relies on this order when it erases from the front.
    std::deque<StoredPacket> queue;
};

namespace tablet {
namespace {

enum class InputKind { Move, Press, Release, Word };

struct Input {
    InputKind kind;
    int button;     // Press, Release
    uint32_t word;  // Word
    int32_t x;
    int32_t y;
};

// WTOpenA refuses bits outside this mask, since WTPacket has no value to write for them and the
// record would not have the layout the caller expects.
constexpr uint32_t kKnownFields = PK_BUTTONS | PK_X | PK_Y;

// Turns Qt's tablet events into packets. It watches the application's events and takes each tablet
// event once, when it reaches the top-level window (it goes on to the widget afterwards, and is
// neither taken away nor changed here).
class QtTabletFeed : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

struct Registry {
    // Open contexts, top of the overlap order first.
    std::vector<TabletContext*> overlap;
    // Shared by all contexts; 0 is skipped on wrap-around, so no packet carries serial 0.
    unsigned nextSerial = 1;
    uint32_t held = 0;  // buttons down, for contexts in absolute button mode
    // A count, not a flag: with several ScriptedTablet objects alive the tablet stays present
    // until the last one goes.
    int scripted = 0;
    bool refuseOpen = false;
    // QPointer turns null when the application deletes the feed, its child, so ensureQtFeed can
    // make a new one for a later application.
    QPointer<QtTabletFeed> feed;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// Compares pointer values only and never reads through the argument, which is why any value from a
// message parameter may be passed in.
TabletContext* findOpen(HCTX context)
{
    if (context == nullptr)
        return nullptr;
    auto& open = registry().overlap;
    auto it = std::find(open.begin(), open.end(), context);
    return it == open.end() ? nullptr : *it;
}

// Does nothing without an application object or while a feed exists; a second filter would make
// two packets of each event.
void ensureQtFeed()
{
    Registry& r = registry();
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || r.feed)
        return;
    r.feed = new QtTabletFeed(app);
    app->installEventFilter(r.feed);
}

// Hands one input to the top enabled context. → true when a context took it.
bool deliver(const Input& input)
{
    Registry& r = registry();
    // The mask changes before a receiver is sought, so a press made while no context is enabled
    // still counts as held in the next absolute packet.
    if (input.kind == InputKind::Press || input.kind == InputKind::Release) {
        // Shifting a 32-bit value by a negative count or by 32 and more is undefined, so such
        // buttons end here without a packet.
        if (input.button < 0 || input.button > 31)
            return false;
        const uint32_t bit = uint32_t{1} << input.button;
        r.held = input.kind == InputKind::Press ? (r.held | bit) : (r.held & ~bit);
    }
    auto top = std::find_if(r.overlap.begin(), r.overlap.end(),
                            [](const TabletContext* c) { return c->enabled; });
    if (top == r.overlap.end())
        return false;
    TabletContext* context = *top;

    uint32_t buttons = 0;
    // A raw word passes unchanged and leaves held as it was, even when it encodes a press.
    if (input.kind == InputKind::Word) {
        buttons = input.word;
    } else if (context->description.lcPktMode & PK_BUTTONS) {
        // Press of button 3 gives 0x20003, its release 0x10003, and a move gives 0.
        switch (input.kind) {
        case InputKind::Press:
            buttons = (uint32_t{TBN_DOWN} << 16) | static_cast<uint32_t>(input.button);
            break;
        case InputKind::Release:
            buttons = (uint32_t{TBN_UP} << 16) | static_cast<uint32_t>(input.button);
            break;
        default:
            buttons = uint32_t{TBN_NONE} << 16;
            break;
        }
    } else {
        buttons = r.held;
    }

    const unsigned serial = r.nextSerial++;
    if (r.nextSerial == 0)
        r.nextSerial = 1;
    context->queue.push_back({serial, buttons, input.x, input.y});
    // After ten packets without a fetch the last eight remain, and the messages of the first two
    // find nothing.
    while (context->queue.size() > kContextQueueSize)
        context->queue.pop_front();
    // Posted after the packet is queued, so the window finds it when the message arrives. The
    // message number is the one from the description, not the constant WT_PACKET.
    if (context->description.lcOptions & CXO_MESSAGES)
        uiframe::PostMessage(context->window, context->description.lcMsgBase, serial,
                             reinterpret_cast<intptr_t>(context));
    return true;
}

// Halves round away from zero: 12.346 becomes 1235, -3.5 becomes -350. The clamp is needed because
// converting a double outside the int32_t range is undefined.
int32_t tabletUnits(double screen)
{
    const double units = std::round(screen * 100.0);
    return static_cast<int32_t>(std::clamp(units, -2147483648.0, 2147483647.0));
}

bool QtTabletFeed::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // isWindowType holds for a QWindow but not for a QWidget, so the event passed on to widgets
    // makes no second packet.
    if ((type != QEvent::TabletPress && type != QEvent::TabletRelease &&
         type != QEvent::TabletMove) ||
        !watched->isWindowType())
        return false;
    auto* tabletEvent = static_cast<QTabletEvent*>(event);
    const QPointF global = tabletEvent->globalPosition();
    Input input{InputKind::Move, 0, 0, tabletUnits(global.x()), tabletUnits(global.y())};
    if (type != QEvent::TabletMove) {
        // The position of Qt's button bit is the button number: LeftButton 0x1 gives 0,
        // MiddleButton 0x4 gives 2. Without a button there is no number to report, as
        // countr_zero(0) is 32.
        const auto bit = static_cast<uint32_t>(tabletEvent->button());
        if (bit == 0)
            return false;
        input.kind = type == QEvent::TabletPress ? InputKind::Press : InputKind::Release;
        input.button = std::countr_zero(bit);
    }
    deliver(input);
    return false;
}

} // namespace

bool TabletPresent()
{
    if (registry().scripted > 0)
        return true;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return false;
    for (const QInputDevice* device : QInputDevice::devices()) {
        switch (device->type()) {
        case QInputDevice::DeviceType::Stylus:
        case QInputDevice::DeviceType::Airbrush:
        case QInputDevice::DeviceType::Puck:
            return true;
        default:
            break;
        }
    }
    return false;
}

unsigned WTInfoA(unsigned category, unsigned index, void* output)
{
    if (category != WTI_DEFCONTEXT || index != 0 || !TabletPresent())
        return 0;
    if (output != nullptr) {
        LOGCONTEXTA description{};
        std::strncpy(description.lcName, "Default Digitizing", LCNAMELEN - 1);
        description.lcMsgBase = WT_PACKET;
        description.lcPktData = PK_BUTTONS | PK_X | PK_Y;
        auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        // Without a screen the input area stays all zero. A desktop 1920 wide gives an extent of
        // 192000.
        if (gui != nullptr && QGuiApplication::primaryScreen() != nullptr) {
            const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
            description.lcInOrgX = tabletUnits(desktop.x());
            description.lcInOrgY = tabletUnits(desktop.y());
            description.lcInExtX = tabletUnits(desktop.width());
            description.lcInExtY = tabletUnits(desktop.height());
        }
        std::memcpy(output, &description, sizeof description);
    }
    return sizeof(LOGCONTEXTA);
}

HCTX WTOpenA(HWND window, LOGCONTEXTA* description, bool enable)
{
    Registry& r = registry();
    if (window == nullptr || description == nullptr || !TabletPresent() || r.refuseOpen)
        return nullptr;
    if ((description->lcPktData & ~kKnownFields) != 0)
        return nullptr;
    auto* context = new TabletContext;
    context->window = window;
    context->description = *description;
    // The caller's name may fill all 40 bytes; the stored copy is cut to 39 characters.
    context->description.lcName[LCNAMELEN - 1] = '\0';
    context->enabled = enable;
    context->description.lcStatus = enable ? 0 : CXS_DISABLED;
    description->lcStatus = context->description.lcStatus;
    r.overlap.insert(r.overlap.begin(), context);
    ensureQtFeed();
    return context;
}

bool WTClose(HCTX context)
{
    TabletContext* open = findOpen(context);
    if (open == nullptr)
        return false;
    auto& list = registry().overlap;
    // Unlinked before the delete, so no later lookup can meet the freed pointer.
    list.erase(std::find(list.begin(), list.end(), open));
    delete open;
    return true;
}

// A disabled context keeps its place in the overlap order and its queued packets, which can still
// be fetched.
bool WTEnable(HCTX context, bool enable)
{
    TabletContext* open = findOpen(context);
    if (open == nullptr)
        return false;
    open->enabled = enable;
    open->description.lcStatus = enable ? (open->description.lcStatus & ~CXS_DISABLED)
                                        : (open->description.lcStatus | CXS_DISABLED);
    return true;
}

bool WTOverlap(HCTX context, bool toTop)
{
    TabletContext* open = findOpen(context);
    if (open == nullptr)
        return false;
    auto& list = registry().overlap;
    list.erase(std::find(list.begin(), list.end(), open));
    if (toTop)
        list.insert(list.begin(), open);
    else
        list.push_back(open);
    return true;
}

bool WTGetA(HCTX context, LOGCONTEXTA* description)
{
    TabletContext* open = findOpen(context);
    if (open == nullptr || description == nullptr)
        return false;
    *description = open->description;
    return true;
}

bool WTPacket(HCTX context, unsigned serial, void* packet)
{
    TabletContext* open = findOpen(context);
    if (open == nullptr)
        return false;
    auto& queue = open->queue;
    auto it = std::find_if(queue.begin(), queue.end(),
                           [serial](const StoredPacket& p) { return p.serial == serial; });
    if (it == queue.end())
        return false;
    // Copied first, because the erase destroys the element. With serials 5, 6 and 7 queued,
    // fetching 6 leaves only 7.
    const StoredPacket found = *it;
    queue.erase(queue.begin(), it + 1);
    if (packet != nullptr) {
        auto* out = static_cast<unsigned char*>(packet);
        const uint32_t fields = open->description.lcPktData;
        // out moves on only past a field that was written: with PK_BUTTONS | PK_Y, y lands at byte
        // 4 and the record is 8 bytes long.
        if (fields & PK_BUTTONS) {
            std::memcpy(out, &found.buttons, 4);
            out += 4;
        }
        if (fields & PK_X) {
            std::memcpy(out, &found.x, 4);
            out += 4;
        }
        if (fields & PK_Y)
            std::memcpy(out, &found.y, 4);
    }
    return true;
}

namespace testing {

ScriptedTablet::ScriptedTablet()
{
    ++registry().scripted;
}

ScriptedTablet::~ScriptedTablet()
{
    Registry& r = registry();
    --r.scripted;
    // Refusal and held buttons live in the registry and would otherwise carry over to the next
    // scripted tablet. Open contexts are left open.
    if (r.scripted == 0) {
        r.refuseOpen = false;
        r.held = 0;
    }
}

void ScriptedTablet::RefuseOpen(bool refuse)
{
    registry().refuseOpen = refuse;
}

bool ScriptedTablet::Press(int button, int32_t x, int32_t y)
{
    return deliver({InputKind::Press, button, 0, x, y});
}

bool ScriptedTablet::Release(int button, int32_t x, int32_t y)
{
    return deliver({InputKind::Release, button, 0, x, y});
}

bool ScriptedTablet::Move(int32_t x, int32_t y)
{
    return deliver({InputKind::Move, 0, 0, x, y});
}

bool ScriptedTablet::Packet(uint32_t word, int32_t x, int32_t y)
{
    return deliver({InputKind::Word, 0, word, x, y});
}

} // namespace testing
} // namespace tablet
