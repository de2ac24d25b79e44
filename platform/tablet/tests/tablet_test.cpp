// Contexts, packets and messages of the tablet, driven by the scripted tablet and by Qt tablet
// events sent to a real (offscreen) window.
#include <gtest/gtest.h>

#include <tablet/scripted.h>
#include <tablet/tablet.h>

#include <uiframe/messages.h>
#include <uiframe/testing.h>
#include <uiframe/window.h>

#include <QPointingDevice>
#include <QTabletEvent>
#include <QWidget>
#include <QWindow>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "../../gdi/tests/qt_application.h"

using namespace tablet;

namespace {

// Drives the tablet calls from input to fetched packet. A Recorder window stores what it receives,
// a ScriptedTablet or a hand-built QTabletEvent supplies the input, and Pump delivers the posted
// messages, whose wParam is then the serial to fetch. A test that needs a tablet must create its
// ScriptedTablet before it asks for the default description or opens a context. The registry of
// contexts outlives each test, so handles made through Open are remembered and closed in TearDown.
struct Message {
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
};

// A window that keeps the messages it receives.
class Recorder : public uiframe::TWindow, public uiframe::TMessageHandler {
public:
    Recorder() : uiframe::TWindow(nullptr, "recorder") {}
    bool EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override {
        received.push_back({message, wParam, lParam});
        return true;
    }
    std::vector<Message> received;
};

// Needs a ScriptedTablet alive: without a tablet WTInfoA answers 0 and the expectation here fails.
// The default mode asks for relative buttons; passing 0 asks for absolute ones.
LOGCONTEXTA DigitizingDescription(uint32_t mode = PK_BUTTONS) {
    LOGCONTEXTA description{};
    EXPECT_EQ(WTInfoA(WTI_DEFCONTEXT, 0, &description), sizeof(LOGCONTEXTA));
    std::strcpy(description.lcName, "Test Digitizing");
    description.lcOptions |= CXO_MESSAGES;
    description.lcPktData = PK_BUTTONS | PK_X | PK_Y;
    description.lcPktMode = mode;
    return description;
}

class TabletTest : public ::testing::Test {
protected:
    void SetUp() override { TestApplication(); }
    // The locals of the test body, its windows and scripted tablet among them, are already
    // destroyed here. WTClose needs neither, since it only looks up the handle and frees the
    // context. Pumping afterwards keeps leftover messages out of the next test.
    void TearDown() override {
        for (HCTX context : opened) WTClose(context);
        uiframe::testing::Pump();
    }
    // The description is taken by value, so the lcStatus that WTOpenA writes back does not reach
    // the caller's copy, which can be changed and used again. A refused open returns null and is
    // not remembered.
    HCTX Open(Recorder& window, LOGCONTEXTA description, bool enable = true) {
        HCTX context = WTOpenA(&window, &description, enable);
        if (context != nullptr) opened.push_back(context);
        return context;
    }
    std::vector<HCTX> opened;
};

} // namespace

// Holds only where Qt knows of no stylus, airbrush or puck, as TabletPresent falls back to Qt's
// device list when no scripted tablet exists. The fields are set by hand because WTInfoA fills in
// nothing here.
TEST_F(TabletTest, WithoutTabletNothingAnswersAndNoContextOpens) {
    LOGCONTEXTA description{};
    description.lcPktData = PK_BUTTONS | PK_X | PK_Y;
    EXPECT_FALSE(TabletPresent());
    EXPECT_EQ(WTInfoA(WTI_DEFCONTEXT, 0, &description), 0u);
    EXPECT_EQ(WTInfoA(WTI_DEFCONTEXT, 0, nullptr), 0u);
    Recorder window;
    EXPECT_EQ(WTOpenA(&window, &description, true), nullptr);
}

TEST_F(TabletTest, DefaultContextDescribesTheThreeFieldsAtThePacketMessage) {
    tablet::testing::ScriptedTablet puck;
    LOGCONTEXTA description;
    // A pattern other than zero, so a field that WTInfoA left unwritten would show up instead of
    // passing as 0.
    std::memset(&description, 0x5A, sizeof description);
    ASSERT_EQ(WTInfoA(WTI_DEFCONTEXT, 0, &description), sizeof(LOGCONTEXTA));
    EXPECT_STREQ(description.lcName, "Default Digitizing");
    EXPECT_EQ(description.lcMsgBase, WT_PACKET);
    EXPECT_EQ(description.lcPktData, PK_BUTTONS | PK_X | PK_Y);
    EXPECT_EQ(description.lcPktMode, 0u);
    EXPECT_EQ(description.lcOptions, 0u);
    // Other categories and indexes are not answered.
    EXPECT_EQ(WTInfoA(1, 0, &description), 0u);
    EXPECT_EQ(WTInfoA(WTI_DEFCONTEXT, 1, &description), 0u);
}

TEST_F(TabletTest, PacketsReachTheWindowAsPostedMessagesInRelativeButtonMode) {
    tablet::testing::ScriptedTablet puck;
    Recorder window;
    HCTX context = Open(window, DigitizingDescription());
    ASSERT_NE(context, nullptr);

    struct Step {
        const char* what;
        std::function<bool()> act;
        uint32_t buttons;
        int32_t x, y;
    };
    // The rows run in order on one context. The last one sends button 16 with event 2 as a
    // ready-made word and expects it back unchanged, while the others have their word built from
    // the event and the button.
    const std::vector<Step> steps = {
        {"press 3", [&] { return puck.Press(3, 1234, -567); }, (2u << 16) | 3u, 1234, -567},
        {"release 3", [&] { return puck.Release(3, 1240, -560); }, (1u << 16) | 3u, 1240, -560},
        {"move", [&] { return puck.Move(77, 88); }, 0u, 77, 88},
        {"press 15", [&] { return puck.Press(15, 0, 0); }, (2u << 16) | 15u, 0, 0},
        {"raw word", [&] { return puck.Packet((2u << 16) | 16u, 5, 6); }, (2u << 16) | 16u, 5, 6},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Emptied for each step, so that exactly one message per input can be checked and element
        // 0 belongs to this step.
        window.received.clear();
        ASSERT_TRUE(step.act());
        EXPECT_TRUE(window.received.empty()) << "posted, not sent";
        uiframe::testing::Pump();
        ASSERT_EQ(window.received.size(), 1u);
        const Message& m = window.received[0];
        EXPECT_EQ(m.message, WT_PACKET);
        EXPECT_EQ(m.lParam, reinterpret_cast<intptr_t>(context));
        PACKET packet{};
        ASSERT_TRUE(WTPacket(context, static_cast<unsigned>(m.wParam), &packet));
        EXPECT_EQ(packet.pkButtons, step.buttons);
        EXPECT_EQ(packet.pkX, step.x);
        EXPECT_EQ(packet.pkY, step.y);
        // Fetched once only.
        EXPECT_FALSE(WTPacket(context, static_cast<unsigned>(m.wParam), &packet));
    }
}

TEST_F(TabletTest, AbsoluteButtonModeReportsTheButtonsHeld) {
    tablet::testing::ScriptedTablet puck;
    Recorder window;
    HCTX context = Open(window, DigitizingDescription(0));
    ASSERT_NE(context, nullptr);
    // The held mask after each step: press 0 gives 0x1, press 4 adds 0x10 and makes 0x11, the move
    // repeats 0x11, and release 0 leaves 0x10. Four packets stay below the queue limit of eight,
    // so none is lost before the fetch.
    puck.Press(0, 1, 1);
    puck.Press(4, 2, 2);
    puck.Move(3, 3);
    puck.Release(0, 4, 4);
    uiframe::testing::Pump();
    ASSERT_EQ(window.received.size(), 4u);
    const uint32_t expected[] = {0x1, 0x11, 0x11, 0x10};
    // Oldest first, since fetching a later packet would drop the earlier ones. Step i was sent
    // with x = i + 1, so pkX proves which packet came back.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        PACKET packet{};
        ASSERT_TRUE(WTPacket(context, static_cast<unsigned>(window.received[i].wParam), &packet));
        EXPECT_EQ(packet.pkButtons, expected[i]);
        EXPECT_EQ(packet.pkX, static_cast<int32_t>(i + 1));
    }
    // The mask belongs to the registry and not to the context, so the button still down is let go
    // before the test ends.
    puck.Release(4, 0, 0);
}

TEST_F(TabletTest, PacketHoldsOnlyTheChosenFieldsInOrder) {
    tablet::testing::ScriptedTablet puck;
    Recorder window;
    LOGCONTEXTA description = DigitizingDescription();
    description.lcPktData = PK_BUTTONS | PK_Y;
    HCTX context = Open(window, description);
    ASSERT_NE(context, nullptr);
    puck.Press(2, 100, 200);
    uiframe::testing::Pump();
    ASSERT_EQ(window.received.size(), 1u);
    // Two chosen fields take 8 of these 12 bytes. With x left out, y (200) must land directly
    // after the buttons in slot 1, and the last -1 shows whether anything was written beyond.
    int32_t record[3] = {-1, -1, -1};
    ASSERT_TRUE(WTPacket(context, static_cast<unsigned>(window.received[0].wParam), record));
    EXPECT_EQ(static_cast<uint32_t>(record[0]), (2u << 16) | 2u);
    EXPECT_EQ(record[1], 200);
    EXPECT_EQ(record[2], -1) << "nothing written past the chosen fields";

    // Fields the tablet cannot supply refuse the context.
    description.lcPktData = PK_BUTTONS | PK_X | PK_Y | 0x0400;
    EXPECT_EQ(Open(window, description), nullptr);
}

TEST_F(TabletTest, OnlyTheTopEnabledContextReceives) {
    tablet::testing::ScriptedTablet puck;
    Recorder first, second;
    // Both start disabled; b is opened later and therefore stands above a.
    HCTX a = Open(first, DigitizingDescription(), false);
    HCTX b = Open(second, DigitizingDescription(), false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    struct Case {
        const char* what;
        std::function<void()> arrange;
        int receiver;  // 0 none, 1 first, 2 second
    };
    // Each row changes the state the row before it left behind, so the order of rows matters. The
    // overlap order is b, a at first, becomes a, b in the fourth row and b, a again in the fifth;
    // disabling b in the sixth lets packets fall through to a.
    const std::vector<Case> cases = {
        {"both disabled", [] {}, 0},
        {"first enabled", [&] { WTEnable(a, true); }, 1},
        {"both enabled, second on top (opened last)", [&] { WTEnable(b, true); }, 2},
        {"first overlapped to the top", [&] { WTOverlap(a, true); }, 1},
        {"first sent to the bottom", [&] { WTOverlap(a, false); }, 2},
        {"second disabled", [&] { WTEnable(b, false); }, 1},
        {"first closed", [&] { WTClose(a); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        first.received.clear();
        second.received.clear();
        // The return value tells whether a context took the packet, before any message has been
        // delivered.
        EXPECT_EQ(puck.Move(1, 2), c.receiver != 0);
        uiframe::testing::Pump();
        EXPECT_EQ(first.received.size(), c.receiver == 1 ? 1u : 0u);
        EXPECT_EQ(second.received.size(), c.receiver == 2 ? 1u : 0u);
    }
    // Takes the closed handle out, so TearDown closes only b.
    opened.erase(opened.begin());  // a is closed
}

TEST_F(TabletTest, StaleHandlesAndLostPacketsAreRefused) {
    tablet::testing::ScriptedTablet puck;
    Recorder window;
    HCTX context = Open(window, DigitizingDescription());
    ASSERT_NE(context, nullptr);
    PACKET packet{};

    // Made-up handles are never followed.
    int notAContext = 0;
    // The address of a local variable is not null but is not in the list of open contexts either,
    // so the null check alone would not stop it.
    HCTX madeUp = reinterpret_cast<HCTX>(&notAContext);
    EXPECT_FALSE(WTPacket(madeUp, 1, &packet));
    EXPECT_FALSE(WTEnable(madeUp, true));
    EXPECT_FALSE(WTOverlap(madeUp, true));
    EXPECT_FALSE(WTClose(madeUp));
    EXPECT_FALSE(WTPacket(nullptr, 1, &packet));

    // Fetching a packet drops the older ones; a full queue drops its oldest.
    for (int i = 0; i < 3; ++i) puck.Move(i, i);
    uiframe::testing::Pump();
    ASSERT_EQ(window.received.size(), 3u);
    // Fetching the second of three packets drops the first with it; the third is newer and
    // remains.
    EXPECT_TRUE(WTPacket(context, static_cast<unsigned>(window.received[1].wParam), &packet));
    EXPECT_EQ(packet.pkX, 1);
    EXPECT_FALSE(WTPacket(context, static_cast<unsigned>(window.received[0].wParam), &packet));
    EXPECT_TRUE(WTPacket(context, static_cast<unsigned>(window.received[2].wParam), &packet));

    window.received.clear();
    // Ten moves for a queue of eight. All ten are announced, but the packets with x 0 and 1 have
    // been pushed out, so the third message is the first to find its packet, with x 2.
    for (std::size_t i = 0; i < kContextQueueSize + 2; ++i) puck.Move(static_cast<int32_t>(i), 0);
    uiframe::testing::Pump();
    ASSERT_EQ(window.received.size(), kContextQueueSize + 2);
    EXPECT_FALSE(WTPacket(context, static_cast<unsigned>(window.received[0].wParam), &packet));
    EXPECT_FALSE(WTPacket(context, static_cast<unsigned>(window.received[1].wParam), &packet));
    EXPECT_TRUE(WTPacket(context, static_cast<unsigned>(window.received[2].wParam), &packet));
    EXPECT_EQ(packet.pkX, 2);

    // A message posted before the close finds no packet afterwards.
    window.received.clear();
    puck.Move(9, 9);
    uiframe::testing::Pump();
    ASSERT_EQ(window.received.size(), 1u);
    ASSERT_TRUE(WTClose(context));
    // The test has closed the context itself, so TearDown is left nothing to close.
    opened.clear();
    EXPECT_FALSE(WTPacket(context, static_cast<unsigned>(window.received[0].wParam), &packet));
    EXPECT_FALSE(WTClose(context));
}

TEST_F(TabletTest, WithoutMessagesOptionPacketsWaitUnannounced) {
    tablet::testing::ScriptedTablet puck;
    Recorder window;
    LOGCONTEXTA description = DigitizingDescription();
    description.lcOptions &= ~CXO_MESSAGES;
    HCTX context = Open(window, description);
    ASSERT_NE(context, nullptr);
    // True although no message follows: the packet is queued, only its announcement is left out.
    ASSERT_TRUE(puck.Move(4, 5));
    uiframe::testing::Pump();
    EXPECT_TRUE(window.received.empty());
}

TEST_F(TabletTest, ADriverThatRefusesGivesNoContext) {
    tablet::testing::ScriptedTablet puck;
    // Refusal affects WTOpenA alone; WTInfoA still answers, so the description below can be built
    // while it is in force.
    puck.RefuseOpen(true);
    Recorder window;
    LOGCONTEXTA description = DigitizingDescription();
    EXPECT_EQ(Open(window, description), nullptr);
    EXPECT_EQ(WTOpenA(nullptr, &description, true), nullptr);
    puck.RefuseOpen(false);
    EXPECT_NE(Open(window, description), nullptr);
    EXPECT_EQ(WTOpenA(&window, nullptr, true), nullptr);
}

TEST_F(TabletTest, QtTabletEventsBecomePacketsInHundredthsOfTheScreen) {
    tablet::testing::ScriptedTablet present;  // makes the tablet count as there; the events below are Qt's
    Recorder recorder;
    HCTX context = Open(recorder, DigitizingDescription());
    ASSERT_NE(context, nullptr);

    QWidget widget;
    widget.resize(100, 100);
    widget.show();
    // The window handle exists once the widget has been shown. Events must be sent to this
    // QWindow, because the feed ignores objects that are not windows.
    QWindow* window = widget.windowHandle();
    ASSERT_NE(window, nullptr);
    QPointingDevice puck("test puck", 4711, QInputDevice::DeviceType::Puck,
                         QPointingDevice::PointerType::Cursor, QInputDevice::Capability::Position,
                         1, 16);

    struct Case {
        QEvent::Type type;
        Qt::MouseButton button;
        QPointF global;
        uint32_t buttons;
        int32_t x, y;
    };
    // Positions are multiplied by 100 and rounded: 12.346 gives 1234.6 and so 1235, 6.784 gives
    // 678.4 and so 678. Button numbers are bit positions in Qt's button value: BackButton is 0x8,
    // hence 3, and ExtraButton13 is 0x8000, hence 15.
    const std::vector<Case> cases = {
        {QEvent::TabletPress, Qt::LeftButton, {12.346, 6.784}, (2u << 16) | 0u, 1235, 678},
        {QEvent::TabletMove, Qt::NoButton, {-3.5, 1000.0}, 0u, -350, 100000},
        {QEvent::TabletPress, Qt::RightButton, {1, 2}, (2u << 16) | 1u, 100, 200},
        {QEvent::TabletPress, Qt::MiddleButton, {1, 2}, (2u << 16) | 2u, 100, 200},
        {QEvent::TabletRelease, Qt::BackButton, {1, 2}, (1u << 16) | 3u, 100, 200},
        {QEvent::TabletPress, Qt::ExtraButton13, {0, 0}, (2u << 16) | 15u, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        recorder.received.clear();
        // The local position (5, 5) differs from every global position above, so a packet built
        // from the wrong one would fail the comparison.
        QTabletEvent event(c.type, &puck, QPointF(5, 5), c.global, 0.5, 0, 0, 0, 0, 0,
                           Qt::NoModifier, c.button, c.button);
        // sendEvent runs the application's event filters before it returns, so the packet is
        // already queued here and Pump only has to deliver the message.
        QCoreApplication::sendEvent(window, &event);
        uiframe::testing::Pump();
        ASSERT_EQ(recorder.received.size(), 1u) << "one packet per tablet event";
        PACKET packet{};
        ASSERT_TRUE(WTPacket(context, static_cast<unsigned>(recorder.received[0].wParam), &packet));
        EXPECT_EQ(packet.pkButtons, c.buttons);
        EXPECT_EQ(packet.pkX, c.x);
        EXPECT_EQ(packet.pkY, c.y);
    }
}

TEST_F(TabletTest, APacketForAWindowGoneIsDropped) {
    tablet::testing::ScriptedTablet puck;
    auto window = std::make_unique<Recorder>();
    LOGCONTEXTA description = DigitizingDescription();
    // Opened directly and not through Open, because the test closes this context itself.
    HCTX context = WTOpenA(window.get(), &description, true);
    ASSERT_NE(context, nullptr);
    puck.Move(1, 1);
    // The message is still waiting when first the context and then the window go away. Nothing can
    // be compared afterwards: the test passes when Pump gets through without touching the
    // destroyed window.
    WTClose(context);
    window.reset();
    uiframe::testing::Pump();  // must not reach the destroyed window
    SUCCEED();
}
