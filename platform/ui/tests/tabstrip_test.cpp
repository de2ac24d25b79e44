// The tab strip offscreen: tabs and captions, colours, the click message with the index in the low
// 16 bits of lParam, and a strip that changes its active tab only when its parent says so.
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "uiframe/messages.h"
#include "uiframe/tabstrip.h"
#include "ui_test_support.h"

namespace {

using namespace uiframe;

// Passed to the strip as its id and expected back in wParam of the click message.
constexpr int kStripId = 147;

// Shows the clicked tab's page as a tabbed dialog does, unless the tab is refused.
class StripHost : public TWindow, public TMessageHandler {
public:
    // The strip is a child of the host, so the tests call Create only on the host.
    StripHost() : TWindow(nullptr, "tabs")
    {
        Attr.W = 360;
        Attr.H = 60;
        strip = new TTabStrip(this, kStripId);
        strip->Attr.W = 360;
        strip->Attr.H = 40;
    }
    // Plays the parent's part in a click: the strip only reports the tab, and the host decides
    // whether to make it active. Returning false leaves other messages unhandled.
    bool EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override
    {
        if (message != TABM_CLICK)
            return false;
        EXPECT_EQ(wParam, static_cast<uintptr_t>(kStripId));
        // The cast to 16 bits keeps the sign: 0xFFFF becomes -1, not 65535.
        int index = static_cast<int16_t>(lParam & 0xFFFF);
        clicks.push_back(index);
        // A refused click is still recorded in clicks, but the active tab stays as it was.
        if (index != refused)
            strip->TabSetActiveTab(index);
        result = 1;
        return true;
    }
    TTabStrip* strip;
    std::vector<int> clicks;
    // The tab the host will not switch to; -1 is no tab's index, so nothing is refused by default.
    int refused = -1;
};

class TabStripTest : public uiframe_test::UiTest {};

TEST_F(TabStripTest, ClicksReachTheParentAndOnlyItSwitchesTabs)
{
    StripHost host;
    host.Create();
    TTabStrip& strip = *host.strip;
    // The setters return 0 on success and an error code otherwise.
    ASSERT_EQ(strip.TabSetTabCount(3), 0);
    const char* captions[] = {"Points", "Heights", "Notes"};
    for (int i = 0; i < 3; ++i) {
        // Chooses the tab that the caption call after it works on.
        ASSERT_EQ(strip.TabSetTab(i), 0);
        ASSERT_EQ(strip.TabSetTabCaption(captions[i]), 0);
    }
    // Choosing a tab is not activating it: the caption read is that of tab 1 while tab 0 stays
    // active.
    ASSERT_EQ(strip.TabSetTab(1), 0);
    EXPECT_EQ(strip.TabGetTabCaption(), "Heights");
    EXPECT_EQ(strip.TabGetActiveTab(), 0);

    host.refused = 2;
    // The rows run in order and build on each other. Tab 1 becomes active, refused tab 2 leaves it
    // so, tab 0 takes over, and a click on the tab already active is reported as well.
    struct Case {
        int clicked;
        int activeAfter;
    } cases[] = {{1, 1}, {2, 1}, {0, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicked);
        size_t before = host.clicks.size();
        int activeBefore = strip.TabGetActiveTab();
        uiframe::testing::ClickTab(strip, c.clicked);
        EXPECT_EQ(host.clicks.size(), before) << "posted, not sent";
        EXPECT_EQ(strip.TabGetActiveTab(), activeBefore) << "the strip does not switch by itself";
        // The posted message is delivered here, so the checks above see the state before it and
        // those below the state after it.
        uiframe::testing::Pump();
        ASSERT_EQ(host.clicks.size(), before + 1);
        EXPECT_EQ(host.clicks.back(), c.clicked);
        EXPECT_EQ(strip.TabGetActiveTab(), c.activeAfter);
    }
    // The arrow keys report the neighbour tab.
    uiframe::testing::PressKey(strip, VK_RIGHT);
    uiframe::testing::Pump();
    // Tab 0 is active after the last row, so the right arrow reports tab 1.
    EXPECT_EQ(host.clicks.back(), 1);

    // With three tabs the valid indices are 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(strip.TabSetActiveTab(3), TAB_ERR_INDEX);
    EXPECT_EQ(strip.TabSetTab(-1), TAB_ERR_INDEX);
}

TEST_F(TabStripTest, AClickPostedToAParentThatIsGoneIsDropped)
{
    // Made on the heap so that it can be deleted between the click and its delivery.
    auto* host = new StripHost;
    host->Create();
    host->strip->TabSetTabCount(2);
    host->strip->ClickTab(1);
    delete host;
    uiframe::testing::Pump(); // must not reach the deleted window
}

TEST_F(TabStripTest, ColoursApplyToAllTheActiveOrTheChosenTab)
{
    StripHost host;
    host.Create();
    TTabStrip& strip = *host.strip;
    strip.TabSetTabCount(3);
    // The colours carry over from row to row. The second row greys chosen tab 2. The third has tab
    // 2 chosen too but applies to active tab 0, so tab 2 is grey only because of the row before.
    struct Case {
        int applyTo;
        int chosen;
        COLORREF expected[3];
    } cases[] = {
        {TAB_APPLY_ALL, 0, {0x008080, 0x008080, 0x008080}},
        {TAB_APPLY_CURRENT, 2, {0x008080, 0x008080, 0xC0C0C0}},
        {TAB_APPLY_ACTIVE, 2, {0xC0C0C0, 0x008080, 0xC0C0C0}},
    };
    // Gives the tabs a common colour first, so that a later change to one of them shows.
    strip.TabSetApplyTo(TAB_APPLY_ALL);
    strip.TabSetBackColor(0x008080);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.applyTo);
        ASSERT_EQ(strip.TabSetApplyTo(c.applyTo), 0);
        strip.TabSetTab(c.chosen);
        ASSERT_EQ(strip.TabSetBackColor(c.applyTo == TAB_APPLY_ALL ? 0x008080 : 0xC0C0C0), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(strip.GetTab(i).back, c.expected[i]) << i;
    }
    EXPECT_EQ(strip.TabSetApplyTo(7), TAB_ERR_INDEX);
}

TEST_F(TabStripTest, PictureShowsReadableCaptionsAndTheActiveTabBold)
{
    StripHost host;
    host.Create();
    TTabStrip& strip = *host.strip;
    strip.TabSetTabCount(3);
    const char* captions[] = {"General", "Points", "Notes"};
    // All tabs get the common colours first; the active one is given its own further down.
    strip.TabSetApplyTo(TAB_APPLY_ALL);
    strip.TabSetBackColor(0x008080);
    strip.TabSetForeColor(0xC0C0C0);
    for (int i = 0; i < 3; ++i) {
        strip.TabSetTab(i);
        strip.TabSetTabCaption(captions[i]);
    }
    strip.TabSetActiveTab(1);
    // Has to come before the next colour calls, which would otherwise recolour all three tabs.
    strip.TabSetApplyTo(TAB_APPLY_CURRENT);
    strip.TabSetTab(1);
    strip.TabSetBackColor(0xC0C0C0);
    strip.TabSetForeColor(0);
    strip.TabSetActiveTabBold(true);
    strip.TabSetGrayAreaColor(0x808040);
    uiframe::testing::Pump();
    QImage picture = GrabWindow(strip);
    ASSERT_FALSE(picture.isNull());
    // Keeps the picture for a look by eye when the variable names a directory; without it nothing
    // is written.
    if (const char* keep = std::getenv("RKV_TEST_PICTURES"))
        picture.save(QString::fromStdString((std::filesystem::path(keep) / "tab-strip.png").string()));
    // Every tab lies inside the strip, one after the other.
    for (int i = 0; i < 3; ++i) {
        TRect r = strip.TabRect(i);
        EXPECT_GT(r.Width(), 20);
        EXPECT_LE(r.right, picture.width());
        if (i > 0) {
            // The one pixel of slack lets neighbours share a border.
            EXPECT_GE(r.left, strip.TabRect(i - 1).right - 1);
        }
    }
    // The active tab is light grey with black text.
    TRect active = strip.TabRect(1);
    int black = 0;
    // Counts dark pixels within the tab, leaving out three columns at each side where a border may
    // run. The background 0xC0C0C0 has a grey value of 192, far above the limit of 60, so what
    // counts is the caption.
    for (int y = active.top; y < active.bottom; ++y)
        for (int x = active.left + 3; x < active.right - 3; ++x)
            if (qGray(picture.pixel(x, y)) < 60)
                ++black;
    EXPECT_GT(black, 20);
}

} // namespace
