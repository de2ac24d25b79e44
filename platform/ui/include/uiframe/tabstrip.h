#pragma once
// TTabStrip: the tab strip control of the tabbed input dialogs, over a QTabBar, with the Tab* calls
// of the platform's tab control. A click on a tab (or the Left/Right key) does not switch the tab by
// itself: the strip posts TABM_CLICK (0x601) to its parent with the tab's index in the low 16 bits
// of lParam (signed) and the parent decides, with TabSetActiveTab, which tab is active.
//
// Colours are 0x00BBGGRR; a value with the top bit set (0x80000000 | n) is a system colour and
// draws in the palette's text colour. Tab* calls answer 0 for success and TAB_ERR_INDEX for a tab
// index that does not exist (or no tab chosen with TabSetTab).
#include <cstdint>
#include <string>
#include <vector>

#include "uiframe/controls.h"

namespace uiframe {

constexpr unsigned TABM_CLICK = 0x601;
constexpr int TAB_ERR_INDEX = -1;

// What the colour calls apply to (TabSetApplyTo).
constexpr int TAB_APPLY_ALL = 0;     // every tab
constexpr int TAB_APPLY_ACTIVE = 1;  // the active tab
constexpr int TAB_APPLY_CURRENT = 2; // the tab chosen with TabSetTab

class TTabStrip : public TControl {
public:
    TTabStrip(TWindow* parent, int id, TModule* module = nullptr);
    TControlKind Kind() const override { return TControlKind::Custom; }

    int TabSetTabCount(int count);
    int TabGetTabCount() const { return static_cast<int>(tabs_.size()); }
    // Tabs per row: 0 puts every tab in one row (the only layout this strip draws).
    int TabSetTabsPerRow(int count);
    int TabSetActiveTab(int index);
    // → the active tab's index, -1 when there are no tabs.
    int TabGetActiveTab() const { return active_; }
    int TabSetActiveTabBold(bool bold);
    // Chooses the tab that the caption and colour calls name.
    int TabSetTab(int index);
    int TabSetTabCaption(const std::string& caption);
    std::string TabGetTabCaption() const;
    int TabSetApplyTo(int applyTo);
    int TabSetBackColor(COLORREF color);
    int TabSetForeColor(COLORREF color);
    // Style values are kept (and answered) as given; the strip always draws its tabs on top.
    int TabSetOrientation(int orientation);
    int TabSetTabShape(int shape);
    int TabSetAlignTextH(int align);
    int TabSetShowFocusRect(bool show);
    int TabSetGrayAreaColor(COLORREF color);
    COLORREF TabGetGrayAreaColor() const { return grayArea_; }

    // What a tab shows (for tests and the painting).
    struct Tab {
        std::string caption;
        COLORREF back = RGB(192, 192, 192);
        COLORREF fore = 0x80000000u;
    };
    const Tab& GetTab(int index) const { return tabs_.at(static_cast<size_t>(index)); }
    bool ActiveTabBold() const { return bold_; }
    // The rectangle of a tab in the strip's client coordinates (empty for none).
    TRect TabRect(int index) const;
    // A click on tab index as the user makes it: posts TABM_CLICK to the parent.
    void ClickTab(int index);

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    friend class TabStripBar;
    void sync();
    int applyColor(bool back, COLORREF color);

    std::vector<Tab> tabs_;
    int active_ = -1;
    int current_ = -1;
    int applyTo_ = TAB_APPLY_ALL;
    bool bold_ = false;
    int perRow_ = 0, orientation_ = 0, shape_ = 0, alignH_ = 0;
    bool focusRect_ = false;
    COLORREF grayArea_ = RGB(192, 192, 192);
};

} // namespace uiframe
