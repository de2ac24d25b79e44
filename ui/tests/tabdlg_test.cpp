// The tab half of the input dialogs on a dialog of its own: the page switch (transfer, validation,
// refusal), the strip's colours, the tab click message, and Enter and Escape inside a page.
#include <ui/dialogs/tabdlg.h>
#include <ui/dialogs/validtrs.h>

#include <uiframe/messages.h>

#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "barstest.h"

using namespace uiframe;

namespace {

// Drives a tab dialog built from templates registered here, with pages that take their values from
// one shared Record. On a switch the page being left first transfers its values into the record
// and is then validated; if it accepts, CreatePage makes the next page and tdSetData fills it, and
// if it refuses, the page stays and the strip goes back to its tab. Pages are made anew on each
// switch, so typed values outlive them only in the record, and a page pointer taken before a
// switch must not be used after it.
constexpr int kDialogId = 61000;
constexpr int kValuePageId = 61100;
constexpr int kTextPageId = 61200;
constexpr int kValueEdit = 201;
constexpr int kTextEdit = 207;

// What the pages edit: a value with a range and a text.
struct Record {
    // Once the pages are filled, these start values appear in the fields as "1.50" and "first".
    float value = 1.5f;
    std::string text = "first";
};

// Has to run before a dialog or page with one of these ids is constructed, so SetUp calls it
// first.
void RegisterTemplates() {
    RegisterDialogTemplate(kDialogId, {"Tabs",
                                       400,
                                       300,
                                       {{kPageFrameId, TControlKind::Static, "", 10, 10, 300, 60},
                                        {kTabStripId, TControlKind::Custom, "", 10, 250, 300, 30},
                                        {kCloseButtonId, TControlKind::DefButton, "Close", 320, 10, 70, 24}}});
    // Both page templates measure 300 by 60, the size of the frame in the dialog's template, whose
    // place the page takes.
    RegisterDialogTemplate(kValuePageId, {"", 300, 60, {{kValueEdit, TControlKind::Edit, "", 10, 10, 100, 22}}});
    RegisterDialogTemplate(kTextPageId, {"", 300, 60, {{kTextEdit, TControlKind::MultiLineEdit, "", 10, 10, 200, 40}}});
}

class ValuePage : public FChildTabDialog {
public:
    ValuePage(TWindow* parent, Record& record) : FChildTabDialog(parent, kValuePageId), record(record) {
        edit = new TEdit(this, kValueEdit, 11);
        auto* validator = new FFloat32RangeValidator(0.0f, 100.0f, 11, nullptr);
        // With voTransfer the validator carries out the field's transfer, so the Transfer call
        // below moves a float and not a text.
        validator->SetOption(voTransfer);
        edit->SetValidator(validator);
        edit->EnableTransfer();
    }
    // The buffer argument is not used; the page works on the record it was given. The direction is
    // passed on to the edit field, whose validator converts between text and float.
    unsigned TransferPage(void*, int direction) override {
        ++transfers[direction];
        return edit->Transfer(&record.value, direction);
    }
    Record& record;
    TEdit* edit;
    // Calls counted by direction, for this page object only. Reading a direction that was never
    // asked for gives 0, since the map's index operator adds a missing entry with that value.
    std::map<int, int> transfers;
};

class TextPage : public FChildTabDialog {
public:
    TextPage(TWindow* parent, Record& record) : FChildTabDialog(parent, kTextPageId), record(record) {
        edit = new TEdit(this, kTextEdit, 200, true);
    }
    // tdSetData fills the field; any other direction is taken as a request to store the text in
    // the record.
    unsigned TransferPage(void*, int direction) override {
        if (direction == tdSetData) edit->SetText(record.text);
        else record.text = edit->GetText();
        return 1;
    }
    Record& record;
    TEdit* edit;
};

// A dialog with two tabs, and a third tab for which no page is made.
class TabbedDialog : public FTabDialog {
public:
    // TDialog is named here although it is not a direct base, which C++ allows only for a virtual
    // base. Such a base is initialised by the most derived class, so the id given here is the one
    // that counts for it.
    explicit TabbedDialog(Record& record) : TDialog(nullptr, kDialogId), FTabDialog(nullptr, kDialogId), record(record) {}
    // Sets up the strip alone; a page is made later, when its tab is shown.
    void CreatePages() override {
        SetTabCount(3);
        SetTabCaption(0, "Value");
        SetTabCaption(1, "Text");
        SetTabCaption(2, "None");
        ++pagesCreated;
    }
    // The page goes back through the reference, and a null there means that the tab has none, so
    // the switch is not made.
    void CreatePage(int index, FChildTabDialog*& page) override {
        // Logged before the choice, so even an index that gets no page leaves an entry.
        created.push_back(index);
        if (index == 0) page = new ValuePage(this, record);
        else if (index == 1) page = new TextPage(this, record);
        else page = nullptr;
    }
    void SetEditing(bool dirty, bool geometry) override { edits.push_back({dirty, geometry}); }

    Record& record;
    int pagesCreated = 0;
    std::vector<int> created;
    std::vector<std::pair<bool, bool>> edits;
};

class TabHalf : public BarsTest {
protected:
    void SetUp() override {
        BarsTest::SetUp();
        RegisterTemplates();
        dialog = std::make_unique<TabbedDialog>(record);
        ASSERT_TRUE(dialog->Create());
        Pump();
    }
    void TearDown() override {
        // The dialog and its pages go before the base class tears down.
        dialog.reset();
        BarsTest::TearDown();
    }
    static void Pump() { uiframe::testing::Pump(); }
    // Null when a page of another kind is shown, so the tests also use this to tell which page
    // they are on.
    ValuePage* Value() { return dynamic_cast<ValuePage*>(dialog->CurrentPage()); }
    TextPage* Text() { return dynamic_cast<TextPage*>(dialog->CurrentPage()); }
    void Click(int index) {
        // The click reaches the dialog through the message queue, so the page changes only once
        // Pump has run.
        uiframe::testing::ClickTab(*dialog->Tabs(), index);
        Pump();
    }

    // Declared before the dialog, and so destroyed after it, because the pages hold references to
    // it.
    Record record;
    std::unique_ptr<TabbedDialog> dialog;
};

TEST_F(TabHalf, SetUpShowsTheFirstPageOverTheFrameWithoutValidatingAnything) {
    EXPECT_EQ(dialog->pagesCreated, 1);
    EXPECT_EQ(dialog->CurrentIndex(), 0);
    ASSERT_NE(Value(), nullptr);
    EXPECT_EQ(Value()->transfers[tdGetData], 0) << "no page before the first to take values from";
    EXPECT_EQ(Value()->transfers[tdSetData], 1);
    EXPECT_EQ(Value()->edit->GetText(), "1.50");
    EXPECT_FALSE(dialog->PageFrame()->IsWindowVisible()) << "the frame only gives the page its place";
    EXPECT_TRUE(Value()->IsWindowVisible());
    // The page sits exactly where the template puts the hidden frame.
    const QRect placed = Value()->GetWidget()->geometry();
    EXPECT_EQ(placed, QRect(10, 10, 300, 60));
    EXPECT_EQ(Value()->GetWidget()->parentWidget(), dialog->GetWidget()) << "a child of the dialog, not a window";
    // The active tab is bold, light grey with black text; the others keep the strip's colours.
    EXPECT_EQ(dialog->Tabs()->TabGetActiveTab(), 0);
    EXPECT_TRUE(dialog->Tabs()->ActiveTabBold());
    EXPECT_EQ(dialog->Tabs()->GetTab(0).back, 0xC0C0C0u);
    EXPECT_EQ(dialog->Tabs()->GetTab(0).fore, 0u);
    char caption[16];
    dialog->GetTabCaption(1, caption, sizeof caption);
    EXPECT_STREQ(caption, "Text");
}

TEST_F(TabHalf, TheClickMessageShowsThePageOfItsIndex) {
    // The index travels in the low 16 bits of lParam; the high bits are not part of it.
    intptr_t result = 0;
    ASSERT_TRUE(dialog->EvMessage(TABM_CLICK, 0, (0x7ABC0000 | 1), result));
    EXPECT_EQ(result, 1);
    ASSERT_NE(Text(), nullptr);
    EXPECT_EQ(dialog->CurrentIndex(), 1);
    EXPECT_EQ(Text()->edit->GetText(), "first");
    // The page left gave its values to the object first; its tab gets the system text colour.
    EXPECT_EQ(dialog->Tabs()->GetTab(0).back, 0x008080u);
    EXPECT_EQ(dialog->Tabs()->GetTab(0).fore, 0x80000000u);
    EXPECT_EQ(dialog->Tabs()->GetTab(1).back, 0xC0C0C0u);
    // A click as the user makes it comes back through the message queue.
    Click(0);
    ASSERT_NE(Value(), nullptr);
    EXPECT_EQ(dialog->Tabs()->TabGetActiveTab(), 0);
    // The second 0 shows that going back makes a new page instead of showing the first one again.
    EXPECT_EQ(dialog->created, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(dialog->Tabs()->GetTab(1).back, 0x008080u);
    EXPECT_EQ(dialog->Tabs()->GetTab(1).fore, 0x80000000u);
}

TEST_F(TabHalf, ClickingTheShownTabDoesNothingAndForceRebuildsThePage) {
    // Kept to compare addresses: the same pointer after the click, with a single entry in created,
    // shows that nothing was rebuilt.
    ValuePage* first = Value();
    Click(0);
    EXPECT_EQ(Value(), first);
    EXPECT_EQ(dialog->created, (std::vector<int>{0}));
    EXPECT_TRUE(dialog->ShowPage(0, true));
    EXPECT_EQ(dialog->created, (std::vector<int>{0, 0}));
    ASSERT_NE(Value(), nullptr);
    // The count is 1 and not 2 because it belongs to the new page object, which has been filled
    // once.
    EXPECT_EQ(Value()->transfers[tdSetData], 1);
}

TEST_F(TabHalf, AnInvalidPageKeepsItsTabAndItsTypedText) {
    struct Case {
        const char* typed;
        bool leaves;
        float stored;
    };
    // Both ends of the range are allowed: 0 and 100 let the page go, while 100.5 is already
    // refused. The refused values have an entry in stored too, since they reach the record before
    // the check.
    const Case cases[] = {{"150", false, 150.0f}, {"100.5", false, 100.5f}, {"100", true, 100.0f}, {"0", true, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        dialog->ShowPage(0, true);
        ASSERT_NE(Value(), nullptr);
        ValuePage* page = Value();
        // Emptied first, so that the typed characters make up the whole text.
        page->edit->SetText("");
        uiframe::testing::Type(*page->edit, c.typed);
        // Only a refusal brings up a message box, so only those cases queue an answer.
        if (!c.leaves) script->AnswerMessageBoxes({IDOK});
        Click(1);
        if (c.leaves) {
            EXPECT_EQ(dialog->CurrentIndex(), 1);
            ASSERT_NE(Text(), nullptr);
            EXPECT_EQ(dialog->Tabs()->TabGetActiveTab(), 1);
        } else {
            EXPECT_EQ(dialog->CurrentIndex(), 0);
            EXPECT_EQ(Value(), page) << "the page stays";
            EXPECT_EQ(page->edit->GetText(), c.typed) << "with what was typed";
            EXPECT_EQ(dialog->Tabs()->TabGetActiveTab(), 0) << "the strip returns to the page's tab";
            EXPECT_EQ(dialog->Tabs()->GetTab(0).back, 0xC0C0C0u);
            EXPECT_EQ(dialog->Tabs()->GetTab(1).back, 0x008080u);
            EXPECT_EQ(dialog->Tabs()->GetTab(1).fore, 0x80000000u);
            ASSERT_FALSE(script->MessageBoxes().empty());
            EXPECT_EQ(script->MessageBoxes().back().text, "Invalid character in input");
            // Leaves the page with a value in range, so that it no longer refuses to be left. This
            // changes the field alone: no transfer follows, and the record still holds the refused
            // value for the check below.
            page->edit->SetText("1");
        }
        // The values were taken into the object before the page was asked.
        EXPECT_FLOAT_EQ(record.value, c.stored);
        // Brings the accepted cases back from the second tab; after a refusal the first tab is
        // already shown and the click does nothing.
        Click(0);
    }
}

TEST_F(TabHalf, ATabWithoutAPageCannotBeChosen) {
    // The third tab has a caption, but CreatePage answers null for it. The first page must survive
    // the attempt, with the index, the strip and the colours as they were.
    Click(2);
    EXPECT_EQ(dialog->CurrentIndex(), 0);
    ASSERT_NE(Value(), nullptr);
    EXPECT_EQ(dialog->Tabs()->TabGetActiveTab(), 0);
    EXPECT_EQ(dialog->Tabs()->GetTab(2).back, 0x008080u);
    EXPECT_EQ(dialog->Tabs()->GetTab(0).back, 0xC0C0C0u);
}

TEST_F(TabHalf, EnterAndEscapeInAPageChangeNothing) {
    // In a dialog these keys usually press the default button or cancel, and the template does
    // have a default Close button. Typed inside a page, they must not get that far.
    for (unsigned key : {unsigned(VK_RETURN), unsigned(VK_ESCAPE)}) {
        SCOPED_TRACE(key);
        ValuePage* page = Value();
        ASSERT_NE(page, nullptr);
        page->edit->SetText("");
        uiframe::testing::Type(*page->edit, "42");
        uiframe::testing::PressKey(*page->edit, key);
        Pump();
        EXPECT_TRUE(dialog->IsWindow());
        EXPECT_TRUE(dialog->GetWidget()->isVisible()) << "the dialog stays";
        EXPECT_EQ(Value(), page) << "the page stays";
        EXPECT_TRUE(page->IsWindowVisible());
        EXPECT_EQ(page->edit->GetText(), "42");
    }
}

TEST_F(TabHalf, OperationsWithoutAStripAnswerNothing) {
    // A dialog whose strip was never made: every tab call does nothing and answers 0 or false.
    class Bare : public FTabDialog {
    public:
        // The base constructor has already made the strip, so it is deleted and the pointer
        // cleared to reach the state under test. The dialog itself is never created.
        Bare() : TDialog(nullptr, kDialogId), FTabDialog(nullptr, kDialogId) {
            delete tabs;
            tabs = nullptr;
        }
    } bare;
    // The index, the caption and the rectangle all start with something other than the expected
    // answer, so the checks show that the calls reset them and did not merely leave them alone.
    int index = 5;
    EXPECT_FALSE(bare.GetActiveTab(index));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(bare.SetTabCount(3), 0);
    EXPECT_FALSE(bare.SetTabCaption(0, "x"));
    EXPECT_FALSE(bare.SetTabStyle());
    EXPECT_FALSE(bare.SetAllTabsBackColor(0));
    char caption[4] = "abc";
    bare.GetTabCaption(0, caption, sizeof caption);
    EXPECT_STREQ(caption, "");
    TRect rect(1, 2, 3, 4);
    bare.GetTabRect(rect);
    EXPECT_EQ(rect, TRect());
    EXPECT_EQ(bare.TransferCurrentPage(), 0u);
}

TEST_F(TabHalf, TheStyleIsThatOfTheInputDialogs) {
    // The counterpart of the dialog without a strip: here the call has something to work on and
    // answers true.
    EXPECT_TRUE(dialog->SetTabStyle());
    EXPECT_EQ(dialog->Tabs()->TabGetGrayAreaColor(), 0x808040u);
    TRect rect;
    dialog->GetTabRect(rect);
    // The size is that of the strip in the template, 300 by 30.
    EXPECT_EQ(rect.Width(), 300);
    EXPECT_EQ(rect.Height(), 30);
    Shot(*dialog, "tab_half");
}

}  // namespace
