// Dialogs from templates with transfer buffers and validators, controls, and the validators'
// character sets and pictures.
#include <cstring>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include "uiframe/dialog.h"
#include "ui_test_support.h"

using namespace uiframe;
using uiframe_test::UiTest;

namespace {

// SettingsDialog gives its control objects these same ids, and the match is what ties each object
// to the widget the template describes. A changed id must stay equal in both places. ID_NOTE has a
// template entry but no object.
constexpr int ID_VALUE = 101, ID_CHECK = 102, ID_COMBO = 103, ID_LIST = 104, ID_NOTE = 105;

// Each row holds id, kind, text, x, y, width and height. The ID_VALUE row therefore gives the edit
// the geometry (80, 10, 100, 22) that the first test reads back from the widget.
const TDialogTemplate kTemplate = {"Settings",
                                   320,
                                   240,
                                   {{ID_NOTE, TControlKind::Static, "Value:", 10, 10, 60, 20},
                                    {ID_VALUE, TControlKind::Edit, "", 80, 10, 100, 22},
                                    {ID_CHECK, TControlKind::CheckBox, "Enabled", 10, 40, 120, 20},
                                    {ID_COMBO, TControlKind::DropDownList, "", 10, 70, 150, 24},
                                    {ID_LIST, TControlKind::MultiListBox, "", 10, 100, 150, 80},
                                    {IDOK, TControlKind::DefButton, "OK", 180, 200, 60, 26},
                                    {IDCANCEL, TControlKind::Button, "Cancel", 250, 200, 60, 26}}};

// The transfer buffer, in the order the controls are made.
struct Buffer {
    // Room for ten characters and the terminator. The constructor passes sizeof of this field to
    // the edit as its limit, so the text that comes back on OK fits.
    char value[11];
    uint16_t check;
    // Carries the strings as well as the selection, so the transfer both fills the list and picks
    // the current entry.
    TComboBoxData combo;
    TListBoxData list;
};

// Makes its controls in the order of the Buffer members. The transfer gets only an untyped pointer
// and steps through it control by control, so a control that is added, removed or moved here needs
// the same change in Buffer.
class SettingsDialog : public TDialog {
public:
    // Only the address of the buffer is handed on, and it is read when the window is created and
    // written on OK, so the buffer must outlive the dialog.
    explicit SettingsDialog(Buffer& buffer) : TDialog(nullptr, 7001)
    {
        value = new TEdit(this, ID_VALUE, sizeof buffer.value);
        // Here only the first '-' makes a range. The one between '+' and '.' stands for itself, so
        // signs and a decimal point can be typed next to the digits.
        value->SetValidator(new TFilterValidator(TCharSet("0-9+-.")));
        check = new TCheckBox(this, ID_CHECK);
        combo = new TComboBox(this, ID_COMBO);
        // The last argument asks for multiple selection and has to agree with the MultiListBox
        // kind in the template. The transfer then carries a set of indexes instead of one.
        list = new TListBox(this, ID_LIST, true);
        SetTransferBuffer(&buffer);
    }
    void SetupWindow() override
    {
        // The base class runs first, so the flag is set only once its own window setup has
        // finished.
        TDialog::SetupWindow();
        setupRan = true;
    }
    TEdit* value;
    TCheckBox* check;
    TComboBox* combo;
    TListBox* list;
    bool setupRan = false;
};

// Fills the buffer anew before each test. The tests built on SettingsDialog then see "12.5", a
// checked box, combo entry 1 and list entries 1 and 2 when the dialog window is created.
class Dialogs : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // SettingsDialog names its template by this number. Without the registration Execute would
        // return -1, as it does for the unknown number in a later test.
        RegisterDialogTemplate(7001, kTemplate);
        std::strcpy(buffer.value, "12.5");
        buffer.check = BF_CHECKED;
        buffer.combo.AddString("Average");
        // The second argument marks the string as selected. Being the second string added, it
        // gives the combo the selected index 1.
        buffer.combo.AddString("DGAC", true);
        buffer.combo.AddString("OGAC");
        buffer.list.AddString("one");
        buffer.list.AddString("two", true);
        buffer.list.AddString("three", true);
    }
    Buffer buffer;
};

} // namespace

// The constructor makes no window. Execute creates it, copies the buffer into the controls, lets
// the scripted function act as the user, and copies the values back once OK closes the dialog.
TEST_F(Dialogs, TransferSetsTheControlsAndOkGetsTheirValuesBack)
{
    SettingsDialog dialog(buffer);
    // Has to be queued before Execute, which does not return until the dialog is closed. The
    // function runs while the dialog is open and must end by closing it.
    script().OnNextModal([&](TWindow*) {
        EXPECT_TRUE(dialog.setupRan);
        EXPECT_EQ(dialog.value->GetText(), "12.5");
        EXPECT_EQ(dialog.check->GetCheck(), BF_CHECKED);
        EXPECT_EQ(dialog.combo->GetSelIndex(), 1);
        EXPECT_EQ(dialog.list->GetSelIndexes(), (std::vector<int>{1, 2}));
        EXPECT_EQ(dialog.value->GetWidget()->geometry(), QRect(80, 10, 100, 22)) << "placed by the template";
        // The static text has no control object in SettingsDialog, so its widget is looked up by
        // id. It must exist all the same, because the template lists it.
        ASSERT_NE(dialog.ControlWidget(ID_NOTE), nullptr);

        // Removes the transferred "12.5", so that the typed keys alone make up the result.
        dialog.value->SetText("");
        uiframe::testing::Type(*dialog.value, "-3.25");
        // The box came up checked, so one click leaves it unchecked, which is the state expected
        // in the buffer afterwards.
        uiframe::testing::Click(*dialog.check);
        uiframe::testing::Select(*dialog.combo, 2);
        uiframe::testing::Select(*dialog.list, 0);
        uiframe::testing::ClickId(dialog, IDOK);
    });
    EXPECT_EQ(dialog.Execute(), IDOK);
    EXPECT_STREQ(buffer.value, "-3.25");
    EXPECT_EQ(buffer.check, BF_UNCHECKED);
    EXPECT_EQ(buffer.combo.SelIndex, 2);
    EXPECT_EQ(buffer.combo.Selection, "OGAC");
    // The way back updates the selection without dropping or doubling the strings that filled the
    // combo.
    EXPECT_EQ(buffer.combo.Strings.size(), 3u);
    EXPECT_EQ(buffer.list.SelIndices, (std::vector<int>{0}));
    EXPECT_FALSE(dialog.IsWindow());
}

// Of the six keys in "1e5,x2" the filter refuses 'e', ',' and 'x'. That leaves "152" and three
// beeps, and the refused keys do not stop the ones after them.
TEST_F(Dialogs, TypedCharactersOutsideTheFilterAreRefused)
{
    SettingsDialog dialog(buffer);
    // The beep count below is exact, so beeps logged earlier must not be counted.
    ClearBeepLog();
    script().OnNextModal([&](TWindow*) {
        dialog.value->SetText("");
        uiframe::testing::Type(*dialog.value, "1e5,x2");
        EXPECT_EQ(dialog.value->GetText(), "152");
        EXPECT_EQ(BeepLog().size(), 3u) << "one beep per refused key";
        EXPECT_TRUE(dialog.value->IsModified());
        dialog.value->ClearModify();
        EXPECT_FALSE(dialog.value->IsModified());
        dialog.CmCancel();
    });
    EXPECT_EQ(dialog.Execute(), IDCANCEL);
}

// OK first checks the whole text. A refusal shows a report, moves the focus to the field and
// leaves the dialog running, so the same scripted function can correct the text and press OK
// again.
TEST_F(Dialogs, ATextTheValidatorRefusesKeepsTheDialogOpenWithTheFrameworksReport)
{
    SettingsDialog dialog(buffer);
    // The report comes up inside the first click on OK, so its answer must be waiting before that
    // click.
    script().AnswerMessageBoxes({IDOK});
    script().OnNextModal([&](TWindow*) {
        // Set from outside, past the keystroke check: the whole-text check still refuses it.
        dialog.value->SetText("12a");
        uiframe::testing::ClickId(dialog, IDOK);
        EXPECT_TRUE(dialog.IsWindow());
        ASSERT_EQ(script().MessageBoxes().size(), 1u);
        EXPECT_EQ(script().MessageBoxes()[0].text, "Invalid character in input");
        EXPECT_EQ(dialog.GetWidget()->focusWidget(), dialog.value->GetWidget()) << "the refused field takes the focus";
        dialog.value->SetText("99");
        uiframe::testing::ClickId(dialog, IDOK);
    });
    EXPECT_EQ(dialog.Execute(), IDOK);
    EXPECT_STREQ(buffer.value, "99");
}

// Changes the text and the check box before cancelling, so a transfer on Cancel would show up as a
// difference from the copy taken at the start.
TEST_F(Dialogs, CancelReturnsTwoAndLeavesTheBufferUnchanged)
{
    Buffer before = buffer;
    SettingsDialog dialog(buffer);
    script().OnNextModal([&](TWindow*) {
        dialog.value->SetText("77");
        dialog.check->Uncheck();
        uiframe::testing::ClickId(dialog, IDCANCEL);
    });
    // The plain number pins the value callers receive, not just the name IDCANCEL.
    EXPECT_EQ(dialog.Execute(), 2);
    EXPECT_STREQ(buffer.value, before.value);
    EXPECT_EQ(buffer.check, before.check);
    EXPECT_EQ(buffer.combo.SelIndex, before.combo.SelIndex);
    EXPECT_EQ(buffer.list.SelIndices, before.list.SelIndices);
}

// Execute reports an unregistered template as -1 and Create as false. A modeless dialog uses the
// same transfer as a modal one: Create fills the controls, and closing with IDOK writes them back.
TEST_F(Dialogs, AMissingTemplateGivesMinusOneAndModelessDialogsStayUntilClosed)
{
    TDialog missing(nullptr, 999999);
    EXPECT_EQ(missing.Execute(), -1);
    EXPECT_FALSE(missing.Create());

    SettingsDialog dialog(buffer);
    ASSERT_TRUE(dialog.Create());
    EXPECT_TRUE(dialog.IsWindow());
    EXPECT_FALSE(dialog.IsModal());
    EXPECT_EQ(dialog.value->GetText(), "12.5");
    dialog.value->SetText("5");
    dialog.CloseWindow(IDOK);
    EXPECT_FALSE(dialog.IsWindow());
    EXPECT_STREQ(buffer.value, "5");
}

// A validator that moves a float under the transfer option, as the program's range validators do.
class FloatTransfer : public TFilterValidator {
public:
    // Switches on the option that Transfer tests first. With the option off the validator leaves
    // the data to the edit.
    FloatTransfer() : TFilterValidator(TCharSet("0-9.")) { SetOption(voTransfer); }
    // The result is the number of bytes the value takes in the buffer, and 0 means that the
    // validator does not handle the data. A direction that is neither get nor set moves nothing
    // and still returns the size.
    unsigned Transfer(std::string& text, void* data, TTransferDirection direction) override
    {
        if (!HasOption(voTransfer))
            return 0;
        // Get goes from the text to the buffer. strtof yields 0 for a text that does not begin
        // with a number, so an empty edit stores 0.
        if (direction == tdGetData)
            *static_cast<float*>(data) = std::strtof(text.c_str(), nullptr);
        else if (direction == tdSetData) {
            char out[32];
            // Two decimals are kept, so 3.14159 is shown as "3.14". A get after that reads the
            // shortened text and not the first value.
            std::snprintf(out, sizeof out, "%.2f", *static_cast<float*>(data));
            text = out;
        }
        return sizeof(float);
    }
};

TEST_F(Dialogs, AValidatorWithTheTransferOptionMovesItsOwnData)
{
    // The members follow the order in which the controls are made below: the check box, then the
    // edit.
    struct FloatBuffer {
        uint16_t check;
        float value;
    } data{BF_CHECKED, 3.14159f};
    TDialogTemplate tpl{"F", 200, 100, {{1, TControlKind::CheckBox, "c", 0, 0, 50, 20}, {2, TControlKind::Edit, "", 0, 30, 80, 20}}};
    // Takes the template itself instead of a registered number, so nothing has to be registered
    // for this dialog.
    TDialog dialog(nullptr, tpl);
    auto* check = new TCheckBox(&dialog, 1);
    auto* edit = new TEdit(&dialog, 2, 11);
    edit->SetValidator(new FloatTransfer);
    dialog.SetTransferBuffer(&data);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(edit->GetText(), "3.14");
    EXPECT_EQ(check->GetCheck(), BF_CHECKED);
    edit->SetText("2.5");
    // The result counts the padding between the members. The check takes 2 bytes, the float
    // usually starts at offset 4, and 4 + 4 gives 8.
    EXPECT_EQ(dialog.Transfer(&data, tdGetData), offsetof(FloatBuffer, value) + sizeof(float));
    EXPECT_FLOAT_EQ(data.value, 2.5f);
    // Off: the edit's own text transfer applies.
    edit->GetValidator()->UnsetOption(voTransfer);
    char text[11] = {};
    // The edit's own transfer reports its whole limit of 11 bytes and not the length of "2.5". The
    // array must therefore be as large as the limit given to the constructor.
    EXPECT_EQ(edit->Transfer(text, tdGetData), 11u);
    EXPECT_STREQ(text, "2.5");
    dialog.Destroy();
}

// Drives a gauge, a list window and a multi-line edit in a plain parent window, with no template
// or transfer buffer behind them.
TEST_F(Dialogs, ControlsOutsideDialogsKeepTheirData)
{
    TWindow parent(nullptr);
    auto* gauge = new TGauge(&parent, 1);
    auto* listWindow = new TListWindow(&parent, 2);
    auto* multi = new TEdit(&parent, 3, 20, true);
    parent.Create();
    gauge->SetRange(0, 100);
    // The range 0 to 100 holds 101 values. Four steps of 30 reach 120, and 120 - 101 gives the 19
    // expected below.
    gauge->SetStep(30);
    for (int i = 0; i < 4; ++i)
        gauge->StepIt();
    EXPECT_EQ(gauge->GetValue(), 19) << "past the end it wraps to the start";
    TImageList images(16, 16);
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    EXPECT_EQ(images.Add(red), 0);
    listWindow->SetImageList(&images);
    listWindow->InsertColumn(0, "Name", 100);
    listWindow->InsertColumn(1, "Value", 60);
    EXPECT_EQ(listWindow->InsertItem("first", 0), 0);
    EXPECT_EQ(listWindow->InsertItem("second"), 1);
    EXPECT_TRUE(listWindow->SetItemText(1, 1, "42"));
    // There is no row 5, so the call reports failure and does not add rows up to it.
    EXPECT_FALSE(listWindow->SetItemText(5, 0, "none"));
    EXPECT_EQ(listWindow->GetItemText(1, 1), "42");
    EXPECT_TRUE(listWindow->SetSelIndex(1));
    EXPECT_EQ(listWindow->GetSelIndex(), 1);
    EXPECT_TRUE(listWindow->DeleteItem(0));
    EXPECT_EQ(listWindow->GetItemCount(), 1);
    multi->SetText(std::string(40, 'x'));
    EXPECT_EQ(multi->GetText().size(), 19u) << "the text limit holds the terminator";
    char small[5];
    // A buffer of 5 takes four characters and the terminator. The result counts the characters
    // copied, without the terminator, and not the 19 that the edit holds.
    EXPECT_EQ(multi->GetText(small, sizeof small), 4);
    EXPECT_STREQ(small, "xxxx");
}

// In "0-9+-." the second '-' lies between '+' and '.'. Taken as a range it would also let in ',',
// whose code lies between theirs, so ',' is among the characters that must be missing. A leading
// '-', as in "-x", also stands for itself.
TEST(CharSets, RangesOnlyBetweenDigitsOrLettersOfOneKind)
{
    struct Case {
        const char* chars;
        const char* in;
        const char* out;
    } cases[] = {{"0-9+-.", "0123456789+-.", ",/aA"},
                 {"0-9+-", "059+-", ".,"},
                 {"a-zA-Z_", "amzAZ_", "09-"},
                 {"-x", "-x", "a"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chars);
        TCharSet set(c.chars);
        // The cast keeps the code from turning negative where char is signed.
        for (const char* p = c.in; *p; ++p)
            EXPECT_TRUE(set.Has(static_cast<unsigned char>(*p))) << *p;
        for (const char* p = c.out; *p; ++p)
            EXPECT_FALSE(set.Has(static_cast<unsigned char>(*p))) << *p;
    }
    TCharSet noMinus("0-9+-.");
    // Takes out just the listed character, and '+' from the same set stays.
    noMinus -= "-";
    EXPECT_FALSE(noMinus.Has('-'));
    EXPECT_TRUE(noMinus.Has('+'));
}

TEST(Pictures, MatchCompleteIncompleteAndErrors)
{
    using R = TPXPictureValidator::TPicResult;
    // Each row gives a picture, a text, the expected result and the text as Picture leaves it.
    // "Av" is incomplete because more keys can still make it "Average", while "Avx" is an error
    // because none can.
    struct Case {
        // '#' takes a digit, '?' a letter, '&' a letter made upper case, '!' any character made
        // upper case and '@' any character. ';' makes the next character a literal, '*' repeats,
        // brackets are optional and braces choose. With "*3#" the fourth digit of "1234" is one
        // too many.
        const char* picture;
        const char* text;
        R result;
        const char* after; // the text after matching (upper-casing)
    } cases[] = {
        {"[Average][DGAC][OGAC][PCC]", "DGAC", R::prComplete, "DGAC"},
        {"{Average,DGAC,OGAC,PCC}", "ogac", R::prComplete, "ogac"},
        {"{Average,DGAC,OGAC,PCC}", "Av", R::prIncomplete, "Av"},
        {"{Average,DGAC,OGAC,PCC}", "Avx", R::prError, "Avx"},
        {"###-####", "555-1234", R::prComplete, "555-1234"},
        {"###-####", "555-12", R::prIncomplete, "555-12"},
        {"###-####", "55a", R::prError, "55a"},
        {"&&*#", "ab12", R::prComplete, "AB12"},
        {"*3#", "1234", R::prError, "1234"},
        {"#[#][#]", "12", R::prComplete, "12"},
        {"!@", "xy", R::prComplete, "Xy"},
        {";#?", "#a", R::prComplete, "#a"},
        {"", "", R::prSyntax, ""},
        {"[#", "1", R::prSyntax, "1"},
        {"#", "", R::prEmpty, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " / " + c.text);
        TPXPictureValidator v(c.picture);
        // Picture may rewrite its argument, as when "ab12" becomes "AB12" under "&&*#", so it gets
        // a copy that can be compared afterwards.
        std::string text = c.text;
        // The empty picture is tested through SyntaxCheck alone, and the row ends before Picture
        // is called.
        if (std::string(c.picture).empty()) {
            EXPECT_FALSE(v.SyntaxCheck());
            continue;
        }
        EXPECT_EQ(v.Picture(text), c.result);
        EXPECT_EQ(text, c.after);
    }
}

// IsValidInput accepts any start of a fitting text, such as "OG", while IsValid wants the whole,
// so "PC" fails. Valid makes the same check as IsValid but also reports a refusal in a message
// box.
TEST_F(Dialogs, PictureValidatorChecksKeysWholeTextsAndFillsLiterals)
{
    TPXPictureValidator pavement("[Average][DGAC][OGAC][PCC]");
    std::string typed = "OG";
    EXPECT_TRUE(pavement.IsValidInput(typed, false));
    typed = "OX";
    EXPECT_FALSE(pavement.IsValidInput(typed, false));
    EXPECT_TRUE(pavement.IsValid("PCC"));
    EXPECT_TRUE(pavement.IsValid("")) << "an empty text passes";
    EXPECT_FALSE(pavement.IsValid("PC"));

    // The second argument turns on filling. After three digits the picture allows only '-', so it
    // is added without being typed.
    TPXPictureValidator phone("###-####", true);
    std::string number = "555";
    EXPECT_TRUE(phone.IsValidInput(number, false));
    EXPECT_EQ(number, "555-") << "the literal is filled in";

    script().AnswerMessageBoxes({IDOK});
    EXPECT_FALSE(pavement.Valid("XYZ"));
    ASSERT_EQ(script().MessageBoxes().size(), 1u);
    EXPECT_EQ(script().MessageBoxes()[0].text, "Input does not conform to picture:\n\"[Average][DGAC][OGAC][PCC]\"");
    // The program's string table gives the texts of the reports.
    app().SetString(IDS_VALINVALIDCHAR, "Bad character");
    script().AnswerMessageBoxes({IDOK});
    TFilterValidator digits(TCharSet("0-9"));
    EXPECT_FALSE(digits.Valid("1x"));
    // The log still holds the report of the picture validator, so the newest entry is the one to
    // read.
    EXPECT_EQ(script().MessageBoxes().back().text, "Bad character");
}

// Creating the parent leaves the dialog without a window. Execute creates the window and removes
// it again at the end, while the dialog object stays usable for the last check.
TEST_F(Dialogs, ADialogMadeBeforeItsParentIsCreatedOnlyWhenItRuns)
{
    TWindow parent(nullptr);
    auto* dialog = new TDialog(&parent, 7001);
    parent.Create();
    EXPECT_FALSE(dialog->IsWindow());
    script().OnNextModal([&](TWindow*) {
        EXPECT_TRUE(dialog->IsWindow());
        EXPECT_EQ(dialog->GetWidget()->parentWidget(), parent.GetWidget()) << "owned by its parent";
        dialog->CmCancel();
    });
    EXPECT_EQ(dialog->Execute(), IDCANCEL);
    EXPECT_FALSE(dialog->IsWindow());
}
