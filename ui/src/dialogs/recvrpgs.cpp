// The receiver dialog's templates and pages: the receiver defaults of the run preferences and the
// activation buttons (see recvrdlg.h).
#include <ui/dialogs/recvrdlg.h>

#include <ui/dialogs/pointdlg.h>
#include <ui/dialogs/validtrs.h>
#include <ui/floatvalidator.h>
#include <ui/odaxdoc.h>

#include "../dialogunits.h"

#include <appsvc/dberror.h>

#include <nobject/dictclasses.h>

#include <QLabel>

namespace {

// Reported together with the line number by WithPreferences when storing the preferences fails.
constexpr const char* kModule = "ui/recvrdlg";
constexpr const char* kGroupLabel = "Default Receiver Settings";

// General
constexpr int kHeightEdit = 209;
// The one field label with a number of its own, because the height converter is given it; the
// other field labels use -1.
constexpr int kHeightLabel = 212;
constexpr int kDwellingEdit = 230;
// Levels/Criteria
constexpr int kCriterionEdit = 201;
constexpr int kIncreaseEdit = 206;
constexpr int kGoalEdit = 207;
constexpr int kExistingEdit = 210;
// Adj.Factors
constexpr int kFactorEdit = 201;
// Control numbers have to differ only within one page: 201 is the criterion edit on the levels
// page and the factor edit on this one.
constexpr int kInstruction = 202;
// Notes
constexpr int kActivateButton = 101;
constexpr int kDeactivateButton = 103;

using ui_dialog::Control;
using uiframe::TControlKind;

// Returns a fresh template by value, so the caller can append its controls without touching
// another page. The group box spans 2 to 362 across and 0 to 41 down, in dialog units; fields have
// to fit inside it.
uiframe::TDialogTemplate PageTemplate()
{
    return {"", ui_dialog::DluX(364), ui_dialog::DluY(42),
            {Control(-1, TControlKind::GroupBox, kGroupLabel, 2, 0, 360, 41)}};
}

// A label at x, y and its edit beside it.
void AddField(uiframe::TDialogTemplate& page, int labelId, const char* label, int editId, int x, int y, int labelWidth,
              int editWidth)
{
    // The label is 10 units high and starts 2 lower than the 12-unit edit, so both end at y + 12.
    // With x 190 and labelWidth 60 the edit starts at 252.
    page.controls.push_back(Control(labelId, TControlKind::Static, label, x, y + 2, labelWidth, 10));
    page.controls.push_back(Control(editId, TControlKind::Edit, "", x + labelWidth + 2, y, editWidth, 12));
}

// An edit whose validator moves numbers.
template <class Validator>
uiframe::TEdit* NumberEdit(uiframe::TWindow* page, int id, unsigned limit, Validator* validator)
{
    auto* edit = new uiframe::TEdit(page, id, limit);
    // With voTransfer the validator moves a number instead of the text. TransferPage passes the
    // address of a variable, whose type must therefore match the validator: float, 16-bit or
    // 32-bit integer.
    validator->SetOption(uiframe::voTransfer);
    edit->SetValidator(validator);
    edit->EnableTransfer();
    return edit;
}

} // namespace

// Registers the frame and its four pages, and returns the dialog's id so that the call can stand
// where the id is wanted. A page is built from its id, so its template has to be registered first.
int RegisterReceiverDialogTemplates()
{
    RegisterPointListTemplate(kReceiverDialogId, "Receiver Input");
    uiframe::TDialogTemplate general = PageTemplate();
    AddField(general, kHeightLabel, "Height Above Ground", kHeightEdit, 8, 14, 110, 50);
    AddField(general, -1, "Dwelling Units:", kDwellingEdit, 190, 14, 60, 40);
    ui_dialog::RegisterOnce(kReceiverGeneralPageId, general);
    uiframe::TDialogTemplate levels = PageTemplate();
    // Two columns, at x 8 and 180, and two rows, at y 10 and 25. The lower edits end at 37, still
    // inside the group box.
    AddField(levels, -1, "Existing Level (dBA):", kExistingEdit, 8, 10, 100, 50);
    AddField(levels, -1, "Noise Reduction Goal (dB):", kGoalEdit, 8, 25, 100, 50);
    AddField(levels, -1, "Substantial Increase (dB):", kIncreaseEdit, 180, 10, 110, 50);
    AddField(levels, -1, "Impact Criteria Level (dBA):", kCriterionEdit, 180, 25, 110, 50);
    ui_dialog::RegisterOnce(kReceiverLevelsPageId, levels);
    uiframe::TDialogTemplate factors = PageTemplate();
    AddField(factors, -1, "Assigned Adj. Factor (dB):", kFactorEdit, 8, 14, 100, 40);
    // The text area is 30 units high, room for three lines of 10; SetupWindow turns on the word
    // wrap that fills them.
    factors.controls.push_back(Control(kInstruction, TControlKind::Static,
                                       "Press <Show> to graphically display roadway segments, <Select> to assign "
                                       "adjustment factor to selected roadway segments, or <Edit> to edit adjustment "
                                       "list textually.",
                                       160, 8, 196, 30));
    ui_dialog::RegisterOnce(kReceiverFactorsPageId, factors);
    uiframe::TDialogTemplate notes = PageTemplate();
    notes.controls.push_back(Control(kActivateButton, TControlKind::Button, "Activate All Receivers", 20, 14, 110, 16));
    notes.controls.push_back(Control(kDeactivateButton, TControlKind::Button, "Deactivate All Receivers", 150, 14, 110, 16));
    ui_dialog::RegisterOnce(kReceiverNotesPageId, notes);
    return kReceiverDialogId;
}

// ---- the page base ----

FReceiverTabDialog::FReceiverTabDialog(FTabDialog* dialog, int resId) : FChildTabDialog(dialog, resId) {}

// Null when the page's owner is missing or is not a receiver dialog; callers have to test for it.
FReceiverDialog* FReceiverTabDialog::Owner() const
{
    return dynamic_cast<FReceiverDialog*>(OwnerDialog());
}

// The common path of the TransferPage methods: it goes from owner to document to run preferences,
// lets move exchange values with the edits, then stores the preferences. If a link of that chain
// is null, move is not called and the count is 0. The store follows move in either direction.
template <class Move>
unsigned FReceiverTabDialog::WithPreferences(Move move)
{
    FReceiverDialog* owner = Owner();
    FGVSDocument* document = owner != nullptr ? owner->GetDocument() : nullptr;
    FPreferences* preferences = document != nullptr ? document->GetRunPreferences() : nullptr;
    if (preferences == nullptr) return 0;
    const unsigned count = move(*preferences, document->GetUnits());
    // A failed store is only reported: the hold on the preferences is still given back below, and
    // the count of move is still returned.
    if (int r = preferences->Store(OdDEEP); r < 0) ReportDbError(AsServiceWindow(owner), r, kModule, __LINE__);
    preferences->Forget();
    return count;
}

// ---- General ----

FReceiverGeometricsDialog::FReceiverGeometricsDialog(FTabDialog* dialog)
    : FReceiverTabDialog(dialog, kReceiverGeneralPageId)
{
    // The height goes through a converter because it is transferred in the document's units; the
    // dwelling units are a plain count and need only a validator.
    height = new FFloat32EditConverter(this, kHeightEdit, 11, kHeightLabel,
                                       new FFloat32RangeValidator(0.0f, 99999.0f, 11, "%.2f"));
    // The upper bound of 30000 stays below 32767, the largest signed 16-bit value.
    dwelling = NumberEdit(this, kDwellingEdit, 7, new FInt16RangeValidator(0, 30000, 7));
    // A change notice counts only while the edit is also marked modified, a mark that TransferPage
    // clears. The second flag is true here and false for values that do not enter the calculation.
    height->OnNotify = [this](uint32_t code) {
        if (code == uiframe::EN_CHANGE && height->IsModified()) NotifyOwnerChanged(true, true);
    };
    dwelling->OnNotify = [this](uint32_t code) {
        if (code == uiframe::EN_CHANGE && dwelling->IsModified()) NotifyOwnerChanged(true, false);
    };
}

// The buffer argument is ignored: the values live in the run preferences, which WithPreferences
// fetches anew for this call.
unsigned FReceiverGeometricsDialog::TransferPage(void*, int direction)
{
    return WithPreferences([&](FPreferences& preferences, int units) {
        unsigned count = height->TransferValue(preferences.theReceiverHeight, units, direction);
        count += dwelling->Transfer(&preferences.theReceiverDwellingUnits, direction);
        // Cleared after a transfer in either direction, so that only edits made from now on are
        // announced to the owner.
        height->ClearModify();
        dwelling->ClearModify();
        return count;
    });
}

// ---- Levels/Criteria ----

FReceiverLevelsDialog::FReceiverLevelsDialog(FTabDialog* dialog) : FReceiverTabDialog(dialog, kReceiverLevelsPageId)
{
    // The largest value prints as 999999.00, nine characters, which fits the limit of 11.
    existing = NumberEdit(this, kExistingEdit, 11, new FFloat32RangeValidator(0.0f, 999999.0f, 11, "%.2f"));
    goal = NumberEdit(this, kGoalEdit, 11, new FFloat32RangeValidator(0.0f, 999999.0f, 11, "%.2f"));
    increase = NumberEdit(this, kIncreaseEdit, 11, new FFloat32RangeValidator(0.0f, 999999.0f, 11, "%.2f"));
    criterion = NumberEdit(this, kCriterionEdit, 10, new FInt32RangeValidator(0, 999999, 10));
    // None of the levels enters the calculation.
    for (uiframe::TEdit* edit : {existing, goal, increase, criterion})
        edit->OnNotify = [this](uint32_t code) {
            // The four edits share this handler, so a notice from one also counts if another is
            // still marked modified.
            if (code == uiframe::EN_CHANGE &&
                (existing->IsModified() || goal->IsModified() || increase->IsModified() || criterion->IsModified()))
                NotifyOwnerChanged(true, false);
        };
}

unsigned FReceiverLevelsDialog::TransferPage(void*, int direction)
{
    return WithPreferences([&](FPreferences& preferences, int) {
        unsigned count = existing->Transfer(&preferences.theReceiverExistingLevel, direction);
        count += goal->Transfer(&preferences.theReceiverNoiseReductionGoal, direction);
        count += increase->Transfer(&preferences.theReceiverSubstantialIncrease, direction);
        // The criterion is edited as a whole number: shown truncated, stored as a float.
        auto whole = static_cast<int32_t>(preferences.theReceiverImpactCriteria);
        count += criterion->Transfer(&whole, direction);
        // whole is a local copy, so it has to be written back by hand, and only when reading the
        // edits. With 66.7 stored, filling the page shows 66 and leaves the member at 66.7;
        // reading the page then stores 66.0.
        if (direction == uiframe::tdGetData) preferences.theReceiverImpactCriteria = static_cast<float>(whole);
        for (uiframe::TEdit* edit : {existing, goal, increase, criterion}) edit->ClearModify();
        return count;
    });
}

// ---- Adj.Factors ----

FReceiverFactorsDialog::FReceiverFactorsDialog(FTabDialog* dialog) : FReceiverTabDialog(dialog, kReceiverFactorsPageId)
{
    // The only range on these pages that goes below zero: a factor may lower a level as well as
    // raise it.
    factor = NumberEdit(this, kFactorEdit, 11, new FFloat32RangeValidator(-99.0f, 99.0f, 11, "%.1f"));
    instruction = new uiframe::TStatic(this, kInstruction);
    factor->OnNotify = [this](uint32_t code) {
        if (code == uiframe::EN_CHANGE && factor->IsModified()) NotifyOwnerChanged(true, true);
    };
}

// The base class sets the window up first, then the label is adjusted. If the widget is missing or
// is not a QLabel, qobject_cast gives null and the wrap is skipped.
void FReceiverFactorsDialog::SetupWindow()
{
    FReceiverTabDialog::SetupWindow();
    // The instruction runs over three lines.
    if (auto* label = qobject_cast<QLabel*>(instruction->GetWidget())) label->setWordWrap(true);
}

unsigned FReceiverFactorsDialog::TransferPage(void*, int direction)
{
    return WithPreferences([&](FPreferences& preferences, int) {
        const unsigned count = factor->Transfer(&preferences.theReceiverAdjustmentFactor, direction);
        factor->ClearModify();
        return count;
    });
}

// ---- Notes ----

FReceiverNotesDialog::FReceiverNotesDialog(FTabDialog* dialog) : FReceiverTabDialog(dialog, kReceiverNotesPageId)
{
    // The buttons need no members: the page is passed as their parent, and the click handlers are
    // stored in the buttons.
    auto* activate = new uiframe::TButton(this, kActivateButton);
    auto* deactivate = new uiframe::TButton(this, kDeactivateButton);
    activate->OnNotify = [this](uint32_t code) {
        if (code == uiframe::BN_CLICKED) SetAllActive(true);
    };
    deactivate->OnNotify = [this](uint32_t code) {
        if (code == uiframe::BN_CLICKED) SetAllActive(false);
    };
}

void FReceiverNotesDialog::SetAllActive(bool active)
{
    FReceiverDialog* owner = Owner();
    // With no rows there is nothing to switch, and returning here keeps an empty dialog from
    // entering an edit.
    if (owner == nullptr || owner->IsEmpty()) return;
    // Inside the dialog's edit: Apply commits the new states and marks the run changed, Discard
    // takes them back.
    owner->SetEditing(true, true);
    // If the dialog did not enter the edit, the rows stay untouched, since there would be no
    // pending change for Apply or Discard to settle.
    if (!owner->VnIsDirty()) return;
    owner->SetAllRowsActive(active);
}
