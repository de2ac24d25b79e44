// The windowed services behind appsvc's and odbasics' hooks, and the one string table.
#include <ui/ctrlbar.h>
#include <ui/gaugedlg.h>

#include <appsvc/gauge.h>
#include <appsvc/resourcestring.h>
#include <odbasics/odmsgbox.h>

#include <QWidget>

#include "barstest.h"

using namespace uiframe;

namespace {

// Adds nothing to BarsTest, whose app and script the tests use. The shell services are expected to
// be installed when a test starts, so a test that removes them has to put them back.
class ShellServices : public BarsTest {};

TEST_F(ShellServices, TheApplicationReadsTheProgramsStringTable) {
    for (const auto& [id, text] : FStringTable::Program().Texts()) EXPECT_EQ(app->LoadString(id), text) << id;
    // The loop above would also pass on an empty table, so one known text is pinned here. The
    // literal holds exactly the 30 characters substr keeps, which is why it stops in mid-word.
    EXPECT_EQ(app->LoadString(25684).substr(0, 30), "Select the intended length uni");
    EXPECT_FALSE(app->LoadBitmap(kCmBarrierTool).isNull()) << "the bars' pictures are registered";
    EXPECT_NE(FindDialogTemplate(kGaugeDialogResource), nullptr);
}

TEST_F(ShellServices, MessageBoxesOfBothHooksReachTheWindowedBox) {
    TWindow owner(nullptr, "Owner");
    owner.Create();
    // The answers are used up in order: the first box gets IDYES, the second IDNO.
    script->AnswerMessageBoxes({IDYES, IDNO});
    EXPECT_EQ(AskUser(AsFWindow(&owner), "Recalculate?", "Calculate Sound", OdMB_YESNO | OdMB_ICONQUESTION),
              kAnswerYes);
    EXPECT_EQ(OdMessageBox("Convert the run?", "DB Warning", OdMB_YESNO | OdMB_SETFOREGROUND), OdIDNO);
    // Fatal on purpose: the lines below index both entries.
    ASSERT_EQ(script->MessageBoxes().size(), 2u);
    EXPECT_EQ(script->MessageBoxes()[0].owner, &owner);
    EXPECT_EQ(script->MessageBoxes()[0].caption, "Calculate Sound");
    EXPECT_EQ(script->MessageBoxes()[0].type, unsigned(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(script->MessageBoxes()[1].text, "Convert the run?");
    EXPECT_EQ(script->MessageBoxes()[1].type, unsigned(MB_YESNO)) << "flags the box does not know are dropped";
}

TEST_F(ShellServices, TheCursorHookShowsTheCursorOverTheWindow) {
    TWindow window(nullptr, "View");
    window.Create();
    SetWindowCursor(AsFWindow(&window), kCursorWait);
    EXPECT_EQ(window.GetWidget()->cursor().shape(), Qt::WaitCursor);
    SetWindowCursor(AsFWindow(&window), kCursorArrow);
    EXPECT_EQ(window.GetWidget()->cursor().shape(), Qt::ArrowCursor);
    // There is nothing to compare for a null window; the call only has to return.
    SetWindowCursor(nullptr, kCursorWait);
}

TEST_F(ShellServices, ProgressDialogsAreWindowsUntilRemoved) {
    {
        // The inner block destroys the dialog before the services are removed below.
        FGaugeDialog dialog(nullptr, 0, 10, "Windowed");
        dialog.Create();
        bool shown = false;
        for (QWidget* widget : QApplication::topLevelWidgets())
            shown = shown || (widget->isVisible() && widget->windowTitle() == "Windowed");
        EXPECT_TRUE(shown);
    }
    // Without the services the same dialog still has to work, but no visible window may carry its
    // title.
    RemoveShellServices();
    {
        FGaugeDialog dialog(nullptr, 0, 10, "Console");
        dialog.Create();
        for (QWidget* widget : QApplication::topLevelWidgets())
            EXPECT_FALSE(widget->isVisible() && widget->windowTitle() == "Console");
    }
    // A failed EXPECT does not leave the test, so this line is reached even when the check above
    // fails.
    InstallShellServices(*app);
}

}  // namespace
