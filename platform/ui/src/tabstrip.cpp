// The tab strip on a QTabBar: tabs, captions, colours and the click message to the parent.
#include "uiframe/tabstrip.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTabBar>

#include "uiframe/messages.h"

namespace uiframe {

namespace {

// Shows a row of coloured tabs on a QTabBar and reports clicks to the parent instead of switching
// tabs itself. TTabStrip owns the tab data; sync copies the number of tabs, the captions and the
// active index to the bar, and the bar reads colours and boldness back from the strip while
// painting. Mouse and arrow keys end in ClickTab, which posts TABM_CLICK, and the active tab moves
// when TabSetActiveTab is called. Two indexes must be kept apart: active_ is the tab shown in
// front, current_ the one that caption and colour calls edit.
QColor colorOf(COLORREF color)
{
    // A set top bit means the value is not a plain RGB colour; the palette's text colour stands in
    // for it.
    if (color & 0x80000000u)
        return QApplication::palette().color(QPalette::WindowText);
    // Red sits in the lowest byte: 0x00102030 gives red 0x30, green 0x20 and blue 0x10.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

} // namespace

// Draws the strip's own colours and leaves every change of the active tab to the parent.
class TabStripBar : public QTabBar {
public:
    TabStripBar(TTabStrip& strip, QWidget* parent) : QTabBar(parent), strip_(strip)
    {
        setDrawBase(false);
        setExpanding(false);
        setUsesScrollButtons(false);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    QSize tabSizeHint(int index) const override
    {
        // Measured in bold whatever the tab's state, so tabs keep their width when the bold one
        // changes.
        QFont bold = font();
        bold.setBold(true);
        QFontMetrics metrics(bold);
        return {metrics.horizontalAdvance(tabText(index)) + 24, metrics.height() + 12};
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), colorOf(strip_.grayArea_));
        // Both limits are tested because the bar and tabs_ are separate lists, and GetTab needs an
        // index that exists in tabs_.
        for (int i = 0; i < count() && i < strip_.TabGetTabCount(); ++i) {
            const TTabStrip::Tab& tab = strip_.GetTab(i);
            bool active = i == strip_.active_;
            // Inactive tabs start 3 pixels lower, which makes the active one stand out; one pixel
            // is left free on either side.
            QRect r = tabRect(i).adjusted(1, active ? 0 : 3, -1, 0);
            painter.fillRect(r, colorOf(tab.back));
            painter.setPen(active ? Qt::black : Qt::darkGray);
            // Left, top and right edges are drawn; the bottom stays open.
            painter.drawLine(r.topLeft(), r.bottomLeft());
            painter.drawLine(r.topLeft(), r.topRight());
            painter.drawLine(r.topRight(), r.bottomRight());
            QFont f = font();
            f.setBold(active && strip_.bold_);
            painter.setFont(f);
            painter.setPen(colorOf(tab.fore));
            painter.drawText(r, Qt::AlignCenter, tabText(i));
        }
    }

    // The base class is not called, since QTabBar would switch the tab on its own and the bar
    // would then disagree with active_.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        int index = tabAt(event->position().toPoint());
        if (index >= 0)
            strip_.ClickTab(index);
    }
    // Releases and wheel turns are swallowed as well: the QTabBar wheel handler can change the
    // current tab without the parent knowing.
    void mouseReleaseEvent(QMouseEvent*) override {}
    void wheelEvent(QWheelEvent*) override {}

    void keyPressEvent(QKeyEvent* event) override
    {
        // Arrow keys ask for the neighbour of the active tab and do not wrap: with three tabs and
        // active_ 2, Right gives target 3 and is dropped. Other keys go on to QTabBar.
        int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
        int target = strip_.active_ + step;
        if (step != 0 && target >= 0 && target < strip_.TabGetTabCount())
            strip_.ClickTab(target);
        else if (step == 0)
            QTabBar::keyPressEvent(event);
    }

private:
    TTabStrip& strip_;
};

TTabStrip::TTabStrip(TWindow* parent, int id, TModule*) : TControl(parent, id) {}

QWidget* TTabStrip::CreateWidget(QWidget* parentWidget)
{
    auto* bar = new TabStripBar(*this, parentWidget);
    QWidget* widget = bar;
    // sync needs the widget; Create adopts it after this returns, so fill the bar here.
    for (const Tab& tab : tabs_)
        bar->addTab(QString::fromStdString(tab.caption));
    if (active_ >= 0)
        bar->setCurrentIndex(active_);
    return widget;
}

void TTabStrip::sync()
{
    auto* bar = dynamic_cast<TabStripBar*>(GetWidget());
    // Without a widget the changes simply stay in the members, and CreateWidget reads them when it
    // fills the bar.
    if (!bar)
        return;
    // Adding, removing and selecting tabs would make QTabBar emit currentChanged; blocking keeps
    // these internal steps silent.
    bar->blockSignals(true);
    // The count is matched at the end of the row, then every caption is rewritten, so no tab has
    // to be tracked individually.
    while (bar->count() > static_cast<int>(tabs_.size()))
        bar->removeTab(bar->count() - 1);
    while (bar->count() < static_cast<int>(tabs_.size()))
        bar->addTab(QString());
    for (int i = 0; i < bar->count(); ++i)
        bar->setTabText(i, QString::fromStdString(tabs_[static_cast<size_t>(i)].caption));
    if (active_ >= 0)
        bar->setCurrentIndex(active_);
    bar->blockSignals(false);
    // Colours and boldness live in the strip, so Qt cannot notice that they changed and has to be
    // told to repaint.
    bar->update();
}

int TTabStrip::TabSetTabCount(int count)
{
    if (count < 0)
        return TAB_ERR_INDEX;
    tabs_.resize(static_cast<size_t>(count));
    // Keeps active_ on an existing tab: shrinking from five tabs to two with active_ 4 gives 1,
    // and shrinking to none gives -1. The next test selects tab 0 once tabs exist again.
    if (active_ >= count)
        active_ = count - 1;
    if (active_ < 0 && count > 0)
        active_ = 0;
    // Unlike active_, the edited tab is not moved to a neighbour; caption calls then fail until
    // TabSetTab chooses again.
    if (current_ >= count)
        current_ = -1;
    sync();
    return 0;
}

int TTabStrip::TabSetTabsPerRow(int count)
{
    if (count < 0)
        return TAB_ERR_INDEX;
    perRow_ = count;
    return 0;
}

int TTabStrip::TabSetActiveTab(int index)
{
    if (index < 0 || index >= TabGetTabCount())
        return TAB_ERR_INDEX;
    // No TABM_CLICK is posted from here, so the parent can call this while handling that message
    // without starting a loop.
    active_ = index;
    sync();
    return 0;
}

int TTabStrip::TabSetActiveTabBold(bool bold)
{
    bold_ = bold;
    sync();
    return 0;
}

int TTabStrip::TabSetTab(int index)
{
    if (index < 0 || index >= TabGetTabCount())
        return TAB_ERR_INDEX;
    // Nothing visible changes, so no sync is needed; this just picks the target of later caption
    // and colour calls.
    current_ = index;
    return 0;
}

int TTabStrip::TabSetTabCaption(const std::string& caption)
{
    if (current_ < 0)
        return TAB_ERR_INDEX;
    tabs_[static_cast<size_t>(current_)].caption = caption;
    sync();
    return 0;
}

std::string TTabStrip::TabGetTabCaption() const
{
    return current_ < 0 ? std::string() : tabs_[static_cast<size_t>(current_)].caption;
}

int TTabStrip::TabSetApplyTo(int applyTo)
{
    // The range test relies on TAB_APPLY_ALL being the lowest mode and TAB_APPLY_CURRENT the
    // highest.
    if (applyTo < TAB_APPLY_ALL || applyTo > TAB_APPLY_CURRENT)
        return TAB_ERR_INDEX;
    applyTo_ = applyTo;
    return 0;
}

int TTabStrip::applyColor(bool back, COLORREF color)
{
    auto set = [&](Tab& tab) { (back ? tab.back : tab.fore) = color; };
    // The mode set by TabSetApplyTo picks the tabs. Colouring all of them succeeds even when there
    // are none, while the single-tab modes fail if their index is negative, before anything is
    // changed.
    switch (applyTo_) {
    case TAB_APPLY_ALL:
        for (Tab& tab : tabs_)
            set(tab);
        break;
    case TAB_APPLY_ACTIVE:
        if (active_ < 0)
            return TAB_ERR_INDEX;
        set(tabs_[static_cast<size_t>(active_)]);
        break;
    default:
        if (current_ < 0)
            return TAB_ERR_INDEX;
        set(tabs_[static_cast<size_t>(current_)]);
        break;
    }
    sync();
    return 0;
}

int TTabStrip::TabSetBackColor(COLORREF color)
{
    return applyColor(true, color);
}

int TTabStrip::TabSetForeColor(COLORREF color)
{
    return applyColor(false, color);
}

int TTabStrip::TabSetOrientation(int orientation)
{
    orientation_ = orientation;
    return 0;
}

int TTabStrip::TabSetTabShape(int shape)
{
    shape_ = shape;
    return 0;
}

int TTabStrip::TabSetAlignTextH(int align)
{
    alignH_ = align;
    return 0;
}

int TTabStrip::TabSetShowFocusRect(bool show)
{
    focusRect_ = show;
    return 0;
}

int TTabStrip::TabSetGrayAreaColor(COLORREF color)
{
    grayArea_ = color;
    sync();
    return 0;
}

TRect TTabStrip::TabRect(int index) const
{
    auto* bar = dynamic_cast<TabStripBar*>(GetWidget());
    // An index without a tab, or a strip without a widget, gives an empty rectangle; callers can
    // test its width.
    if (!bar || index < 0 || index >= bar->count())
        return {};
    QRect r = bar->tabRect(index);
    // QRect counts its last pixel as inside, while this rectangle ends one past it: a tab covering
    // pixels 0 to 99 is returned with right 100.
    return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

// active_ is left alone here; the click takes effect when the parent answers with TabSetActiveTab.
void TTabStrip::ClickTab(int index)
{
    if (index < 0 || index >= TabGetTabCount())
        return;
    // The index travels in the low 16 bits of lParam, as a signed value.
    PostMessage(GetParent(), TABM_CLICK, static_cast<uintptr_t>(GetId()),
                static_cast<intptr_t>(static_cast<uint16_t>(static_cast<int16_t>(index))));
}

} // namespace uiframe
