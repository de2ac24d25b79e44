// The run's text list view: copying selected lines to the clipboard as CR LF text, the inert edit
// commands, the caption, the placement and never being dirty.
#include <ui/listview.h>

#include <ui/viewtmpl.h>

#include <uiframe/frame.h>
#include <uiframe/services.h>
#include <uiframe/testing.h>

#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

#include "odaxdoc_fixture.h"

namespace {

// Runs the text list view inside a real run window: the fixture makes a new run and opens its list
// view, then a test adds lines, selects some and reads back the clipboard, the caption, the
// selection or the painted pixels. Commands go in both by their id, through DispatchCommand, and
// by direct calls of the copy handler. The clipboard outlives a single copy, so tests that expect
// it to stay as it was first put a known text there.
class ListViewTest : public rundoc_test::RunDocumentTest {
protected:
    void SetUp() override {
        RunDocumentTest::SetUp();
        run = NewRun("listview");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use run
        // and view without checking them for null.
        ASSERT_NE(run, nullptr);
        view = OpenListView(run);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->IsWindow()) << "the frame made its window";
    }

    FGVSDocument* run = nullptr;
    FListViewWindow* view = nullptr;
};

TEST_F(ListViewTest, CopyPutsTheSelectedLinesWithCrLfInOrder) {
    for (const char* line : {"a", "bc", "def"}) view->AddString(line);
    struct Case {
        const char* what;
        std::vector<int> selected;
        std::string clipboard;
    };
    const Case cases[] = {
        {"a and bc", {0, 1}, std::string("a\r\nbc\r\n")},
        {"in list order whatever the selection order", {2, 0}, std::string("a\r\ndef\r\n")},
        {"one line", {1}, std::string("bc\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < view->GetCount(); ++i) view->SetSel(i, false);
        for (int index : c.selected) view->SetSel(index, true);
        // With this marker a copy that writes nothing shows up as "before" instead of as the text
        // of the previous case.
        uiframe::TClipboard::SetText("before");
        ASSERT_TRUE(view->DispatchCommand(kCmListEditCopy));
        const std::string text = uiframe::TClipboard::GetText();
        EXPECT_EQ(text, c.clipboard);
    }
    // The bytes of the example: 61 0D 0A 62 63 0D 0A.
    for (int i = 0; i < view->GetCount(); ++i) view->SetSel(i, i < 2);
    view->CmEditCopy();
    const std::string bytes = uiframe::TClipboard::GetText();
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.end()),
              (std::vector<unsigned char>{0x61, 0x0D, 0x0A, 0x62, 0x63, 0x0D, 0x0A}));
}

// An empty selection must not replace the clipboard with an empty text, whether the list has lines
// or not.
TEST_F(ListViewTest, CopyWithNothingSelectedLeavesTheClipboard) {
    view->AddString("a");
    uiframe::TClipboard::SetText("kept");
    view->CmEditCopy();
    EXPECT_EQ(uiframe::TClipboard::GetText(), "kept");
    // The same on an empty list.
    view->ClearList();
    view->CmEditCopy();
    EXPECT_EQ(uiframe::TClipboard::GetText(), "kept");
}

TEST_F(ListViewTest, EditCommandsOtherThanCopyChangeNothing) {
    for (const char* line : {"zeta", "alpha", "mu"}) view->AddString(line);
    // The selected line gives the cut, delete and clear commands something to act on; with no
    // selection they could pass merely for lack of a target.
    view->SetSel(1, true);
    uiframe::TClipboard::SetText("kept");
    for (uint32_t command : {kCmListEditUndo, kCmListEditCut, kCmListEditPaste, kCmListEditDelete, kCmListEditClear,
                             kCmListEditAdd, kCmListEditItem}) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(view->DispatchCommand(command)) << "handled, by doing nothing";
        // Checked after each command, so the trace names the one that changed the list. It is
        // fatal because the lines below read the strings by index.
        ASSERT_EQ(view->GetCount(), 3);
        EXPECT_EQ(view->GetString(0), "zeta") << "lines stay in the order added, unsorted";
        EXPECT_EQ(view->GetString(1), "alpha");
        EXPECT_EQ(uiframe::TClipboard::GetText(), "kept");
    }
    uiframe::testing::DoubleClick(*view, {5, 5});
    EXPECT_EQ(view->GetCount(), 3);
}

TEST_F(ListViewTest, SelectionIsMultipleAndExtended) {
    for (const char* line : {"one", "two", "three"}) view->AddString(line);
    uiframe::testing::Select(*view, 0);
    uiframe::testing::Select(*view, 2, true);
    EXPECT_EQ(view->GetSelIndexes(), (std::vector<int>{0, 2}));
    auto* lines = qobject_cast<QListWidget*>(view->GetWidget());
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST_F(ListViewTest, NeverDirtyAndAnswersItsOwnWindow) {
    view->AddString("line");
    EXPECT_FALSE(run->IsDirty());
    EXPECT_FALSE(view->Notify(uiframe::vnIsDirty, 0));
    EXPECT_TRUE(view->Notify(uiframe::vnRevert, 1));
    EXPECT_TRUE(view->Notify(uiframe::vnDocClosed, 0));
    // The window travels as an integer, so the view is first converted to TWindow. The view has
    // other bases too, and the address of its TWindow part may differ from that of the whole
    // object.
    EXPECT_TRUE(view->Notify(uiframe::vnIsWindow, reinterpret_cast<intptr_t>(static_cast<uiframe::TWindow*>(view))));
    EXPECT_FALSE(view->Notify(uiframe::vnIsWindow, 0));
    EXPECT_TRUE(view->CanClose());
    EXPECT_EQ(view->GetCount(), 1) << "revert keeps the lines";
}

// The caption is the view's title, " : ", the run's title, ":" and the window's number, so here it
// ends in ":2".
TEST_F(ListViewTest, TitleAndCaptionNameTheTextAndTheRun) {
    EXPECT_STREQ(view->GetViewName(), "List View");
    EXPECT_STREQ(FListViewWindow::StaticName(), "List View");
    // The run has its plan view too: the framework numbers the windows of the run.
    const std::string run = this->run->GetTitle() + ":" + std::to_string(view->GetDocumentIndex());
    ASSERT_EQ(view->GetDocumentIndex(), 2);
    view->SetTextAndTitle("Calculation Log");
    EXPECT_STREQ(view->GetViewName(), "Calculation Log");
    auto* frame = dynamic_cast<uiframe::TMDIChild*>(view->GetParent());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetCaption(), "Calculation Log : " + run);
    // Through appsvc's list view, as the calculation writes to it.
    FListView& output = *view;
    output.SetTextAndTitle("Input Check", "");
    output.AddLine("Receiver R1: no roadway in range");
    EXPECT_EQ(frame->GetCaption(), "Input Check : " + run);
    EXPECT_EQ(view->GetString(view->GetCount() - 1), "Receiver R1: no roadway in range");
}

TEST_F(ListViewTest, SetUpAtTheOriginFiveHundredByThreeHundredAndShown) {
    EXPECT_TRUE(view->IsWindowVisible());
    QWidget* widget = view->GetWidget();
    EXPECT_EQ(widget->width(), FListViewWindow::kInitialWidth);
    EXPECT_EQ(widget->height(), FListViewWindow::kInitialHeight);
    // A long line widens the horizontal extent so that all of it can be scrolled to.
    const std::string longLine(300, 'w');
    view->AddString("short");
    view->AddString(longLine);
    auto* lines = qobject_cast<QListWidget*>(widget);
    // At least the text's width in the list's own font; a margin on top of it is allowed.
    EXPECT_GE(view->GetExtent(), lines->fontMetrics().horizontalAdvance(QString::fromStdString(longLine)));
    for (int i = 0; i < 3; ++i) view->AddString("line " + std::to_string(i));
    view->SetSel(1, true);
    view->SetSel(3, true);
    // Lets pending layout and paint events run, so that the picture shows the new lines and
    // selection.
    uiframe::testing::Pump();
    const QImage shot = widget->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    if (const char* dir = std::getenv("RKV_UI_SHOTS")) shot.save(QString(dir) + "/listview.png");
    // Some pixels of the selected rows carry the highlight: the picture is not one colour.
    const QRgb corner = shot.pixel(1, 1);
    bool varied = false;
    // Looks at every third pixel both ways and stops at the first that differs from the corner.
    for (int y = 0; y < shot.height() && !varied; y += 3)
        for (int x = 0; x < shot.width() && !varied; x += 3) varied = shot.pixel(x, y) != corner;
    EXPECT_TRUE(varied);
}

}  // namespace
