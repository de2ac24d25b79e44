// The tool bar: its gadgets in order with their kinds and groups, the exclusive groups and
// toggles under clicks, and the operations of the input views.
#include <ui/ctrlbar.h>

#include <QIcon>
#include <QToolButton>

#include <vector>

#include "barstest.h"

using namespace uiframe;

namespace {

// An application that records the commands the buttons send.
class RecordingApplication : public TApplication {
public:
    RecordingApplication() : TApplication("RKV") {}
    // Commands pile up in the order they are sent and are not cleared between steps, so a test
    // compares the full sequence since SetUp. The answer is false for each message, so recording
    // one does not claim it.
    bool ProcessAppMsg(MSG& message) override {
        if (message.message == WM_COMMAND) commands.push_back(static_cast<int>(message.wParam));
        return false;
    }
    std::vector<int> commands;
};

class ControlBar : public BarsTest {
protected:
    // Sets up app and script itself instead of calling BarsTest::SetUp, because app has to hold a
    // RecordingApplication for recorder() to work.
    void SetUp() override {
        TestApplication();
        app = std::make_unique<RecordingApplication>();
        script = std::make_unique<uiframe::testing::Script>();
        InstallShellServices(*app);
        frame = std::make_unique<TWindow>(nullptr, "Frame");
        frame->Attr.W = 900;
        frame->Attr.H = 80;
        // A plain pointer, because the bar is a child of frame and goes with it. The bar is made
        // before frame->Create() so that its widget exists by the resize below.
        bar = new FGVSControlBar(frame.get());
        theControlBar = bar;
        frame->Create();
        bar->GetWidget()->resize(900, 40);
    }
    void TearDown() override {
        // The frame goes first, while the application still exists. Nothing in this fixture resets
        // theControlBar, so the check that follows proves that destroying the bar does.
        frame.reset();
        EXPECT_EQ(theControlBar, nullptr) << "the pointer goes with the bar";
        BarsTest::TearDown();
    }
    // The cast is unchecked and holds only because SetUp stored a RecordingApplication in app.
    RecordingApplication& recorder() { return static_cast<RecordingApplication&>(*app); }
    // What the command enablers do for a view that handles the tools: enable every button.
    void EnableAll() {
        for (TGadget* gadget : bar->Gadgets()) gadget->SetEnabled(true);
    }
    // Gives null for an id that is not on the bar and for a gadget that is not a button. Down()
    // does not check for that, so it may be asked only about buttons the bar has.
    TButtonGadget* Button(int id) { return dynamic_cast<TButtonGadget*>(bar->GadgetWithId(id)); }
    bool Down(int id) { return Button(id)->GetButtonState() == TButtonGadget::Down; }

    std::unique_ptr<TWindow> frame;
    FGVSControlBar* bar = nullptr;
};

// Marks a separator row in the table of expected gadgets. The type and enabled values of such a
// row are fillers: the loop goes on to the next gadget before comparing them.
constexpr int kSep = 0;
// In bar order, not sorted by number, because the group test compares the sequence as well as the
// members.
constexpr int kCreationTools[] = {181, 180, 179, 178, 177, 176, 175, 237};
constexpr int kParallelTools[] = {302, 301, 303};

TEST_F(ControlBar, ThirtyGadgetsInOrderWithTheirKindsAndStates) {
    struct Expected {
        int id;
        TButtonGadget::TType type;
        bool enabled;
    };
    const auto C = TButtonGadget::Command;
    const auto E = TButtonGadget::Exclusive;
    const auto T = TButtonGadget::NonExclusive;
    const Expected expected[] = {
        {24331, C, false}, {24332, C, false}, {24333, C, false}, {kSep, C, false},
        {24322, C, false}, {24323, C, false}, {24324, C, false}, {kSep, C, false},
        {24321, C, false}, {kSep, C, false},  {181, E, false},   {180, E, false},
        {179, E, false},   {178, E, false},   {177, E, false},   {176, E, false},
        {175, E, false},   {237, E, false},   {kSep, C, false},  {302, E, false},
        {301, E, false},   {303, E, false},   {kSep, C, false},  {54, C, true},
        {55, C, true},     {215, T, true},    {kSep, C, false},  {269, T, true},
        {kSep, C, false},  {262, C, false},
    };
    // Has to stop the test on failure, since the loop indexes Gadgets() up to 29 and would run
    // past the end of a shorter bar.
    ASSERT_EQ(bar->GadgetCount(), 30);
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE("gadget " + std::to_string(i + 1));
        TGadget* gadget = bar->Gadgets()[static_cast<size_t>(i)];
        if (expected[i].id == kSep) {
            auto* separator = dynamic_cast<TSeparatorGadget*>(gadget);
            ASSERT_NE(separator, nullptr);
            EXPECT_EQ(separator->Size(), 6);
            continue;
        }
        auto* button = dynamic_cast<TButtonGadget*>(gadget);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetId(), expected[i].id);
        EXPECT_EQ(button->GetButtonType(), expected[i].type);
        EXPECT_EQ(button->GetEnabled(), expected[i].enabled);
        EXPECT_EQ(button->GetButtonState(), TButtonGadget::Up);
        EXPECT_FALSE(app->LoadString(expected[i].id).empty()) << "every button has its hint";
    }
    EXPECT_EQ(app->LoadString(24331), "Creates a new Run");
    EXPECT_EQ(app->LoadString(262), "Help Topic for Current Dialog or View");
    Shot(*bar, "control_bar");
}

TEST_F(ControlBar, TheCreationToolsAndTheParallelToolsAreTwoGroups) {
    std::vector<int> creation;
    // Asks from inside the group: 179 is its third member, so GroupOf must look both backwards to
    // 181 and forwards to 237. The separator between 237 and 302 is where this group ends and the
    // parallel tools begin.
    for (TGadget* g : bar->GroupOf(*Button(179))) creation.push_back(g->GetId());
    EXPECT_EQ(creation, std::vector<int>(std::begin(kCreationTools), std::end(kCreationTools)));
    std::vector<int> parallel;
    for (TGadget* g : bar->GroupOf(*Button(301))) parallel.push_back(g->GetId());
    EXPECT_EQ(parallel, std::vector<int>(std::begin(kParallelTools), std::end(kParallelTools)));
    // The eight creation tools, the three parallel tools and the two toggles. A plain command
    // button such as 54 is on the bar too, but ToolButton answers null for it.
    for (int id : {179, 178, 180, 181, 175, 177, 176, 237, 215, 269, 303, 301, 302})
        EXPECT_EQ(bar->ToolButton(id), Button(id)) << id;
    EXPECT_EQ(bar->ToolButton(54), nullptr);
}

TEST_F(ControlBar, PressingAToolReleasesOnlyTheOthersOfItsGroup) {
    // The tools start disabled, as the table of the first test shows, so they are enabled before
    // they are clicked.
    EnableAll();
    ASSERT_TRUE(uiframe::testing::PressGadget(*bar, 181));
    EXPECT_TRUE(Down(181));
    ASSERT_TRUE(uiframe::testing::PressGadget(*bar, 179));
    EXPECT_TRUE(Down(179));
    EXPECT_FALSE(Down(181)) << "the barrier tool released the roadway tool";
    ASSERT_TRUE(uiframe::testing::PressGadget(*bar, 301));
    EXPECT_TRUE(Down(301));
    EXPECT_TRUE(Down(179)) << "a parallel-barrier tool leaves the creation tool down";
    ASSERT_TRUE(uiframe::testing::PressGadget(*bar, 303));
    EXPECT_FALSE(Down(301));
    // Four clicks give four commands. The release of 181 by 179, and of 301 by 303, adds none.
    EXPECT_EQ(recorder().commands, (std::vector<int>{181, 179, 301, 303}));

    // At this point 179 and 303 are down, one in each group, so a release that reached a single
    // group would fail below.
    bar->ReleaseInputTools();
    for (int id : kCreationTools) EXPECT_FALSE(Down(id)) << id;
    for (int id : kParallelTools) EXPECT_FALSE(Down(id)) << id;
    Shot(*bar, "control_bar_released");
}

TEST_F(ControlBar, SnapAndInterpolateToggles) {
    EXPECT_FALSE(bar->IsSnapOn()) << "off at start-up";
    EXPECT_FALSE(bar->IsInterpolateZOn());
    bar->PressSnap();
    EXPECT_TRUE(bar->IsSnapOn());
    ASSERT_TRUE(uiframe::testing::PressGadget(*bar, 215));
    EXPECT_FALSE(bar->IsSnapOn()) << "a click flips it";
    ASSERT_TRUE(uiframe::testing::PressGadget(*bar, 215));
    EXPECT_TRUE(bar->IsSnapOn());
    bar->ReleaseSnap();
    EXPECT_FALSE(bar->IsSnapOn());
    // The third button state must read as off, so IsSnapOn has to compare with Down and not merely
    // test for something other than Up.
    Button(215)->SetButtonState(TButtonGadget::Indeterminate);
    EXPECT_FALSE(bar->IsSnapOn()) << "only down counts";

    ASSERT_TRUE(uiframe::testing::PressGadget(*bar, 269));
    EXPECT_TRUE(bar->IsInterpolateZOn());
    // Puts snap down again after the indeterminate state, so that releasing the other toggle, and
    // later the tools, has something it could wrongly change.
    Button(215)->SetButtonState(TButtonGadget::Down);
    bar->ReleaseInterpolateZ();
    EXPECT_FALSE(bar->IsInterpolateZOn());
    EXPECT_TRUE(bar->IsSnapOn()) << "the two toggles are independent";
    bar->ReleaseInputTools();
    EXPECT_TRUE(bar->IsSnapOn()) << "releasing the tools leaves the toggles";
    // Just the three clicks are recorded. PressSnap, the release calls and SetButtonState change
    // the state without sending anything.
    EXPECT_EQ(recorder().commands, (std::vector<int>{215, 215, 269}));
}

TEST_F(ControlBar, SettingAStateSendsNoCommand) {
    bar->PressSnap();
    bar->ReleaseSnap();
    Button(181)->SetButtonState(TButtonGadget::Down);
    bar->ReleaseInputTools();
    EXPECT_TRUE(recorder().commands.empty());
}

TEST_F(ControlBar, TheHelpButtonShowsTheHelpContentsPictureAndSends262) {
    EnableAll();
    auto* button = qobject_cast<QToolButton*>(Button(262)->Widget());
    ASSERT_NE(button, nullptr);
    // Both pictures are brought to the same format, because images are compared pixel by pixel and
    // a difference in format alone must not count.
    const QImage shown = button->icon().pixmap(20, 20).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage help = app->LoadBitmap(kHelpContentsGlyph).convertToFormat(QImage::Format_ARGB32);
    // Checked before the comparison, since two null images would compare equal and hide a missing
    // picture.
    ASSERT_FALSE(help.isNull());
    EXPECT_EQ(shown, help);
    EXPECT_TRUE(app->LoadBitmap(262).isNull()) << "no picture of its own";
    ASSERT_TRUE(uiframe::testing::PressGadget(*bar, 262));
    EXPECT_EQ(recorder().commands, std::vector<int>{262});
}

TEST_F(ControlBar, EveryButtonHasAPictureOfItsOwn) {
    std::vector<QImage> seen;
    for (TGadget* gadget : bar->Gadgets()) {
        auto* button = dynamic_cast<TButtonGadget*>(gadget);
        if (button == nullptr) continue;
        // Button 262 has no bitmap under its own id and borrows the help contents glyph; the other
        // buttons use their id as the glyph number.
        const int glyph = button->GetId() == 262 ? kHelpContentsGlyph : button->GetId();
        const QImage picture = app->LoadBitmap(glyph);
        ASSERT_FALSE(picture.isNull()) << glyph;
        EXPECT_EQ(picture.size(), QSize(20, 20));
        // Each picture is compared with those before it, which covers every pair: 23 buttons make
        // 253 comparisons.
        for (const QImage& other : seen) EXPECT_NE(picture, other) << glyph << " looks like another";
        seen.push_back(picture);
    }
}

}  // namespace
