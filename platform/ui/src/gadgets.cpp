// Gadget windows and their gadgets on Qt widgets.
#include "uiframe/gadgets.h"

#include <algorithm>

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include "uiframe/application.h"
#include "uiframe/frame.h"

namespace uiframe {

// Builds rows or columns of small controls on Qt widgets and keeps them in step with the program's
// commands. A TGadgetWindow owns the gadgets in gadgets_; once its own widget exists,
// materialize() has a gadget make a Qt widget at the same index in the layout, and until then
// Insert() just records it for SetupWindow(). A click changes the button's state and posts its id
// as a command, while IdleAction() brings enabling and check marks back from the application.
// State lives in the gadgets, so it can be set before there is a widget. Deleting a gadget deletes
// its widget too.
TGadget::~TGadget()
{
    delete widget_;
}

// The flag is kept even without a widget; materialize() applies it once the widget is made.
void TGadget::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    if (widget_)
        widget_->setEnabled(enabled);
}

void TGadget::applyBorder(QLabel* label) const
{
    switch (border_) {
    case None:
        label->setFrameStyle(QFrame::NoFrame);
        break;
    case Plain:
        label->setFrameStyle(QFrame::Box | QFrame::Plain);
        break;
    case Raised:
        label->setFrameStyle(QFrame::Panel | QFrame::Raised);
        break;
    case Recessed:
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        break;
    case Embossed:
        label->setFrameStyle(QFrame::Box | QFrame::Raised);
        break;
    }
}

QWidget* TSeparatorGadget::MakeWidget(QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setFixedSize(size_, size_);
    return w;
}

TButtonGadget::TButtonGadget(int glyphResId, int id, TType type, bool enabled, TState state, bool)
    : TGadget(id, Raised), glyph_(glyphResId), type_(type), state_(state)
{
    enabled_ = enabled;
}

namespace {

// Shows the command's hint in the status bar while the pointer is over a button.
class HintFilter : public QObject {
public:
    HintFilter(TGadgetWindow& window, int id, QObject* parent) : QObject(parent), window_(window), id_(id) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Enter)
            window_.ShowHint(id_);
        else if (event->type() == QEvent::Leave)
            window_.ShowHint(0);
        // False lets the button go on to handle the event itself, so its hover look still works.
        return false;
    }

private:
    TGadgetWindow& window_;
    int id_;
};

// A face for a button without a bitmap: its id's hint text, shortened, on a plain square.
QImage fallbackGlyph(const std::string& text)
{
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(Qt::black);
    QFont f;
    f.setPixelSize(9);
    p.setFont(f);
    // Takes at most three bytes of the text: "Open" is drawn as "Ope", and id 1234 without a
    // module as "123".
    p.drawText(image.rect(), Qt::AlignCenter, QString::fromStdString(text.substr(0, 3)));
    return image;
}

} // namespace

QWidget* TButtonGadget::MakeWidget(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // A Command button is not checkable, so Qt ignores the setChecked() call that showState()
    // makes on it.
    button->setCheckable(type_ != Command);
    TModule* module = window_ ? window_->GetModule() : nullptr;
    QImage glyph = module ? module->LoadBitmap(glyph_) : QImage();
    if (glyph.isNull())
        glyph = fallbackGlyph(module ? module->LoadString(id_) : std::to_string(id_));
    button->setIcon(QIcon(QPixmap::fromImage(glyph)));
    button->setIconSize(glyph.size());
    // The connection ends with the button, and the gadget deletes the button in its destructor, so
    // the captured pointer stays valid for as long as the signal can arrive.
    QObject::connect(button, &QToolButton::clicked, [this] {
        // The widget's own toggle is undone: the gadget decides its state.
        showState();
        Click();
    });
    // The filter is a child of the button and is deleted with it.
    if (window_)
        button->installEventFilter(new HintFilter(*window_, id_, button));
    // Must be set before showState(), which reads widget_ and does nothing while it is null.
    widget_ = button;
    showState();
    button->setEnabled(enabled_);
    return button;
}

// Copies state_ to the widget and never the other way round. Indeterminate appears as pressed but
// unchecked, with a property that a style sheet can select on.
void TButtonGadget::showState()
{
    auto* button = qobject_cast<QToolButton*>(widget_);
    if (!button)
        return;
    button->setChecked(state_ == Down);
    button->setProperty("indeterminate", state_ == Indeterminate);
    button->setDown(state_ == Indeterminate);
}

// Pressing an Exclusive button lifts the others that are down in its group: with A down, setting B
// to Down leaves A up and B down. The others are written directly, so no command is posted for
// them. Setting a button to Up leaves its neighbours alone.
void TButtonGadget::SetButtonState(TState state)
{
    state_ = state;
    if (state == Down && type_ == Exclusive && window_)
        for (TGadget* g : window_->GroupOf(*this))
            if (auto* b = dynamic_cast<TButtonGadget*>(g); b && b != this && b->type_ == Exclusive && b->state_ == Down) {
                b->state_ = Up;
                b->showState();
            }
    showState();
}

// Changes the state first and posts the command afterwards. Clicking an Exclusive button that is
// already down keeps it down, while a NonExclusive one alternates; from Indeterminate it goes to
// Down.
void TButtonGadget::Click()
{
    if (!enabled_)
        return;
    if (type_ == Exclusive)
        SetButtonState(Down);
    else if (type_ == NonExclusive)
        SetButtonState(state_ == Down ? Up : Down);
    if (TApplication* app = TApplication::Current())
        app->PostCommand(static_cast<uint32_t>(id_));
}

// The button's enabler: greys the button and, for the toggling types, sets its state.
class ButtonEnabler : public TCommandEnabler {
public:
    explicit ButtonEnabler(uint32_t id) : TCommandEnabler(id) {}
};

// Asks the application about this button's command and copies the answer. When RouteEnable()
// returns false, the button keeps its present state. A check mark is ignored for Command buttons,
// and a checked Exclusive button lifts its neighbours through SetButtonState().
void TButtonGadget::CommandEnable()
{
    TApplication* app = TApplication::Current();
    if (!app || id_ == 0)
        return;
    ButtonEnabler ce(static_cast<uint32_t>(id_));
    if (!app->RouteEnable(ce))
        return;
    SetEnabled(ce.IsEnabled());
    if (ce.HasCheck() && type_ != Command)
        SetButtonState(ce.Check() == TCommandEnabler::Checked ? Down
                       : ce.Check() == TCommandEnabler::Indeterminate ? Indeterminate
                                                                    : Up);
}

TTextGadget::TTextGadget(int id, TBorderStyle border, TAlign align, int numChars, const std::string& text)
    : TGadget(id, border), align_(align), numChars_(numChars), text_(text)
{
}

QWidget* TTextGadget::MakeWidget(QWidget* parent)
{
    auto* label = new QLabel(QString::fromStdString(text_), parent);
    applyBorder(label);
    label->setAlignment((align_ == Left ? Qt::AlignLeft : align_ == Center ? Qt::AlignHCenter : Qt::AlignRight) |
                        Qt::AlignVCenter);
    QFontMetrics metrics(label->font());
    // The 6 matches the left and right margins of 3 set below. With an average character of 7
    // pixels, 10 characters and a frame of 1, the width is 70 + 2 + 6 = 78. Zero characters leaves
    // the width to the layout.
    if (numChars_ > 0)
        label->setFixedWidth(metrics.averageCharWidth() * numChars_ + 2 * label->frameWidth() + 6);
    label->setContentsMargins(3, 1, 3, 1);
    widget_ = label;
    return label;
}

void TTextGadget::SetText(const std::string& text)
{
    text_ = text;
    if (auto* label = qobject_cast<QLabel*>(widget_))
        label->setText(QString::fromStdString(text));
}

// At least one image is assumed, which keeps both the clamp range and the division in
// SelectImage() valid.
TBitmapGadget::TBitmapGadget(int imageResId, int id, TBorderStyle border, int numImages, int startImage, bool)
    : TGadget(id, border), imageId_(imageResId), numImages_(std::max(1, numImages)), current_(startImage)
{
}

QWidget* TBitmapGadget::MakeWidget(QWidget* parent)
{
    auto* label = new QLabel(parent);
    applyBorder(label);
    widget_ = label;
    // Clamps the start image, which the constructor stores as given, and loads the picture;
    // widget_ has to be set by now.
    SelectImage(current_);
    return label;
}

// Remembers the index even when there is no widget or module yet, so that MakeWidget() can show it
// later. Out of range values go to the nearest image: with 4 images in a strip 64 wide, index 2
// copies 16 pixels from x = 32, and index 7 becomes 3.
void TBitmapGadget::SelectImage(int index)
{
    current_ = std::clamp(index, 0, numImages_ - 1);
    auto* label = qobject_cast<QLabel*>(widget_);
    TModule* module = window_ ? window_->GetModule() : nullptr;
    if (!label || !module)
        return;
    QImage strip = module->LoadBitmap(imageId_);
    if (strip.isNull())
        return;
    // The strip holds numImages side by side.
    int w = strip.width() / numImages_;
    label->setPixmap(QPixmap::fromImage(strip.copy(current_ * w, 0, w, strip.height())));
}

TGadgetWindow::TGadgetWindow(TWindow* parent, TTileDirection direction) : TWindow(parent), direction_(direction) {}

TGadgetWindow::~TGadgetWindow()
{
    for (TGadget* g : gadgets_)
        delete g;
}

QWidget* TGadgetWindow::CreateWidget(QWidget* parentWidget)
{
    auto* w = new QWidget(parentWidget);
    w->setAutoFillBackground(true);
    auto* layout = new QBoxLayout(direction_ == Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, w);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(1);
    // This trailing stretch packs the gadgets towards the start; materialize() inserts them in
    // front of it.
    layout->addStretch(1);
    return w;
}

void TGadgetWindow::SetFont(const TGadgetWindowFont& font)
{
    font_ = std::make_unique<TGadgetWindowFont>(font);
    applyFont();
}

void TGadgetWindow::applyFont()
{
    if (!font_ || !GetWidget())
        return;
    QFont f = GetWidget()->font();
    f.setPointSize(font_->pointSize);
    f.setBold(font_->bold);
    f.setItalic(font_->italic);
    GetWidget()->setFont(f);
}

void TGadgetWindow::SetupWindow()
{
    // The font comes first because a text gadget computes its fixed width from the font it
    // inherits when it is made.
    applyFont();
    for (size_t i = 0; i < gadgets_.size(); ++i)
        if (!gadgets_[i]->widget_)
            materialize(*gadgets_[i], static_cast<int>(i));
}

void TGadgetWindow::SetDirection(TTileDirection direction)
{
    direction_ = direction;
    // The cast relies on CreateWidget() having installed a QBoxLayout.
    if (GetWidget())
        static_cast<QBoxLayout*>(GetWidget()->layout())
            ->setDirection(direction == Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void TGadgetWindow::materialize(TGadget& gadget, int index)
{
    if (!GetWidget())
        return;
    QWidget* w = gadget.MakeWidget(GetWidget());
    gadget.widget_ = w;
    w->setEnabled(gadget.enabled_);
    // A text gadget without a width (the status bar's hint) takes the free room.
    auto* text = dynamic_cast<TTextGadget*>(&gadget);
    static_cast<QBoxLayout*>(GetWidget()->layout())->insertWidget(index, w, text && text->NumChars() == 0 ? 1 : 0);
    w->show();
}

// Takes ownership of the gadget, so it must not sit in another window. In A B C, inserting After B
// gives index 2 and Before B gives index 1. A sibling that is not in this window means the gadget
// is appended.
void TGadgetWindow::Insert(TGadget& gadget, TPlacement placement, TGadget* sibling)
{
    auto pos = sibling ? std::find(gadgets_.begin(), gadgets_.end(), sibling) : gadgets_.end();
    if (sibling && pos != gadgets_.end() && placement == After)
        ++pos;
    if (!sibling)
        pos = placement == After ? gadgets_.end() : gadgets_.begin();
    // Computed before the insertion, which invalidates pos.
    int index = static_cast<int>(pos - gadgets_.begin());
    gadgets_.insert(pos, &gadget);
    // Set before materialize(), because MakeWidget() reaches the module through window_ to load
    // bitmaps and hints.
    gadget.window_ = this;
    materialize(gadget, index);
}

// Hands ownership back to the caller: the widget is destroyed but the gadget lives on, and a later
// Insert() makes it a new widget. A gadget that is not in this window is left untouched and gives
// null.
TGadget* TGadgetWindow::Remove(TGadget& gadget)
{
    auto it = std::find(gadgets_.begin(), gadgets_.end(), &gadget);
    if (it == gadgets_.end())
        return nullptr;
    gadgets_.erase(it);
    delete gadget.widget_;
    gadget.widget_ = nullptr;
    gadget.window_ = nullptr;
    return &gadget;
}

TGadget* TGadgetWindow::GadgetWithId(int id) const
{
    for (TGadget* g : gadgets_)
        if (g->GetId() == id)
            return g;
    return nullptr;
}

// Widens the range from the gadget in both directions until a separator or the end of the row. In
// A B | C D, the group of C is C and D. The result includes the gadget itself.
std::vector<TGadget*> TGadgetWindow::GroupOf(const TGadget& gadget) const
{
    auto it = std::find(gadgets_.begin(), gadgets_.end(), &gadget);
    if (it == gadgets_.end())
        return {};
    auto first = it, last = it;
    while (first != gadgets_.begin() && !dynamic_cast<TSeparatorGadget*>(*(first - 1)))
        --first;
    while (last + 1 != gadgets_.end() && !dynamic_cast<TSeparatorGadget*>(*(last + 1)))
        ++last;
    return std::vector<TGadget*>(first, last + 1);
}

void TGadgetWindow::IdleAction()
{
    // Loops over a copy, so a gadget inserted or removed while commands are being enabled does not
    // invalidate the iteration.
    for (TGadget* g : std::vector<TGadget*>(gadgets_))
        g->CommandEnable();
}

// Id 0 clears the hint, as does the lack of a module.
void TGadgetWindow::ShowHint(int commandId)
{
    TApplication* app = TApplication::Current();
    if (!app || !app->GetMainWindow())
        return;
    if (TStatusBar* bar = app->GetMainWindow()->HintBar()) {
        TModule* module = GetModule();
        bar->SetHintText(commandId && module ? module->LoadString(commandId) : std::string());
    }
}

TControlBar::TControlBar(TWindow* parent, TTileDirection direction) : TGadgetWindow(parent, direction) {}

TStatusBar::TStatusBar(TWindow* parent, TGadget::TBorderStyle border)
    : TGadgetWindow(parent, Horizontal), hint_(new TTextGadget(0, border, TTextGadget::Left, 0))
{
    // Insert() passes ownership to the base class, so hint_ is just a shortcut and is not deleted
    // here.
    Insert(*hint_);
}

void TStatusBar::SetHintText(const std::string& text)
{
    hint_->SetText(text);
}

std::string TStatusBar::GetHintText() const
{
    return hint_->GetText();
}

} // namespace uiframe
