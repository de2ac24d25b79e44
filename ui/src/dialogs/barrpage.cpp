// The templates of the barrier input dialog and its pages: General (type, heights, perturbations),
// More (the costs of a wall; the costs and shape of a berm), Structure, Reflections (NRC) and Notes.
#include <ui/dialogs/barrrdlg.h>

#include "../dialogunits.h"

#include <uiframe/controls.h>

#include <QLabel>

namespace {

// Lays out the barrier dialog and its pages and moves values between their fields and an FBarrier.
// RegisterBarrierTemplates supplies the layouts, and the page constructors create the controls for
// the ids in them. Typing in a field tells the owner that the barrier changed, while TransferPage
// carries the values in either direction and reads back only number fields the user has edited.
// The pages' overrides end in the one of FBarrierTabDialog, which shows the barrier type and
// passes on to the named-object base.
constexpr unsigned kNameLimit = 51;
constexpr unsigned kTypeLineLimit = 21;
// The limit is one more than the characters a field takes, hence the limit minus 1 given to the
// validators. The largest value, 999999.00, needs 9 of the 11.
constexpr unsigned kValueLimit = 12;   // 11 characters
constexpr unsigned kCountLimit = 8;    // 7 characters
constexpr float kHeightLimit = 99999.0f;
constexpr float kValueMaximum = 999999.0f;
constexpr int16_t kCountMaximum = 30000;

using ui_dialog::Control;
using uiframe::TControlKind;

// The part of every page: the name combo box with its label, "Barrier Type:" and the type line.
uiframe::TDialogTemplate BarrierPageTemplate() {
    // The common controls end at x 130, so the fields that pages add begin at 136. The size of 364
    // by 56 is that of the page frame in the dialog's template, and the two have to stay equal.
    return {"",
            ui_dialog::DluX(364),
            ui_dialog::DluY(56),
            {Control(-1, TControlKind::Static, "Name:", 4, 6, 24, 10),
             Control(kBarrierNameCombo, TControlKind::ComboBox, "", 30, 4, 100, 14),
             Control(-1, TControlKind::Static, "Barrier Type:", 4, 24, 48, 10),
             Control(kBarrierTypeLine, TControlKind::Static, "", 54, 24, 76, 10)}};
}

void AddText(uiframe::TDialogTemplate& page, const char* text, int x, int y, int w, int h) {
    page.controls.push_back(Control(-1, TControlKind::Static, text, x, y, w, h));
}

// The label is set 2 units lower than the edit to line up with its text, and the edit begins 2
// units after the label. Height at x 136 with a label of 64 puts its edit at 202 to 238, clear of
// the second column at 244.
void AddField(uiframe::TDialogTemplate& page, int labelId, const char* label, int editId, int x, int y,
              int labelWidth, int editWidth) {
    page.controls.push_back(Control(labelId, TControlKind::Static, label, x, y + 2, labelWidth, 10));
    page.controls.push_back(Control(editId, TControlKind::Edit, "", x + labelWidth + 2, y, editWidth, 12));
}

// A float field of a page that moves its value under the validator's transfer option.
uiframe::TEdit* NewFloatEdit(uiframe::TWindow* page, int id, float minimum, float maximum) {
    auto* edit = new uiframe::TEdit(page, id, kValueLimit);
    auto* validator = new FFloat32RangeValidator(minimum, maximum, kValueLimit - 1, "%.2f");
    validator->SetOption(uiframe::voTransfer);
    edit->SetValidator(validator);
    edit->EnableTransfer();
    return edit;
}

uiframe::TEdit* NewCountEdit(uiframe::TWindow* page, int id) {
    auto* edit = new uiframe::TEdit(page, id, kCountLimit);
    auto* validator = new FInt16RangeValidator(0, kCountMaximum, kCountLimit - 1);
    validator->SetOption(uiframe::voTransfer);
    edit->SetValidator(validator);
    edit->EnableTransfer();
    return edit;
}

// Transfer is not switched on here: these fields need the unit system, so MoveValue calls
// TransferValue with it. The converter also gets the id of the label that belongs to the field.
FFloat32EditConverter* NewUnitEdit(uiframe::TWindow* page, int id, int labelId, float maximum) {
    return new FFloat32EditConverter(page, id, kValueLimit, labelId,
                                     new FFloat32RangeValidator(0.0f, maximum, kValueLimit - 1, "%.2f"));
}

// Moves one value between a field and the barrier. Into the barrier only a field the user typed in
// is read: the field shows the value rounded to two decimals (and converted to the display unit),
// so reading an untouched field back would change the stored value.
unsigned MoveValue(FFloat32EditConverter* edit, Float32Converter& value, int units, int direction) {
    // An untouched field is not read but still adds the size of its value to the caller's count. A
    // stored 3.14159 shows as 3.14 when no unit conversion applies, and reading it back would
    // store 3.14.
    if (direction == uiframe::tdGetData && !edit->IsModified()) return sizeof(float);
    return edit->TransferValue(value, units, direction);
}

// The same rule for fields without a display unit. Value is deduced from the barrier's member, so
// the size returned for an untouched field is that of the member.
template <class Value>
unsigned MoveValue(uiframe::TEdit* edit, Value& value, int direction) {
    if (direction == uiframe::tdGetData && !edit->IsModified()) return sizeof(Value);
    return edit->Transfer(&value, direction);
}

// Calls changed() when a text change of one of the edits left it marked as typed by the user.
template <class... Edits>
void NotifyOnTyping(const std::function<void()>& changed, Edits*... edits) {
    const std::vector<uiframe::TEdit*> all{edits...};
    // The assignment replaces an earlier OnNotify of the edit, so a page passes all its edits in
    // one call.
    for (uiframe::TEdit* edit : all)
        edit->OnNotify = [all, changed](uint32_t code) {
            // EN_CHANGE also comes when the program sets a text. Such a change does not mark the
            // field as typed, so filling the page from the barrier does not by itself report a
            // change.
            if (code != uiframe::EN_CHANGE) return;
            // All edits of the page are tested and the first marked one is enough, so changed()
            // runs at most once for a text change.
            for (uiframe::TEdit* e : all)
                if (e->IsModified()) {
                    changed();
                    return;
                }
        };
}

// The advice texts of a page (statics without an id of their own) break into lines.
void WrapAdvice(QWidget* page) {
    if (page == nullptr) return;
    // Advice is recognised by its first words, so a new advice text has to begin with "Press <" to
    // be wrapped. Labels such as "Name:" stay as they are.
    for (QLabel* label : page->findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Press <"))) label->setWordWrap(true);
}

// Called after values have moved in either direction: after reading, the typed values are in the
// barrier, and after showing, the fields hold stored ones. A mark left standing would make the
// next read store the rounded text.
template <class... Edits>
void ClearModified(Edits*... edits) {
    (edits->ClearModify(), ...);
}

}  // namespace

// Gives back the dialog's id, so the call can stand where that id is expected. The page frame ends
// at x 369, the separator lies at 373, and the buttons run from 380 to 425 in a width of 430.
int RegisterBarrierTemplates() {
    // Page frame across the top, the point grid below it, the tab strip along the bottom, the
    // buttons Close, Apply, New and Delete down the right edge.
    ui_dialog::RegisterOnce(kBarrierDialogId,
                            {"Barrier Input",
                             ui_dialog::DluX(430),
                             ui_dialog::DluY(250),
                             {Control(kPageFrameId, TControlKind::Static, "", 5, 5, 364, 56),
                              Control(kGridControlId, TControlKind::Custom, "", 5, 64, 364, 160),
                              Control(kTabStripId, TControlKind::Custom, "", 5, 228, 364, 16),
                              Control(kSeparatorId, TControlKind::Static, "", 373, 5, 3, 239),
                              Control(CM_INPUT_CLOSE, TControlKind::DefButton, "Close", 380, 5, 45, 16),
                              Control(CM_INPUT_APPLY, TControlKind::Button, "Apply", 380, 25, 45, 16),
                              Control(CM_INPUT_NEW, TControlKind::Button, "New", 380, 45, 45, 16),
                              Control(CM_INPUT_DELETE, TControlKind::Button, "Delete", 380, 65, 45, 16)}});

    uiframe::TDialogTemplate general = BarrierPageTemplate();
    // The type combo box lies over the type line, which this page hides.
    general.controls.push_back(Control(kBarrierTypeCombo, TControlKind::DropDownList, "", 54, 22, 60, 14));
    AddField(general, kBarrierHeightLabel, "Height", kBarrierHeightEdit, 136, 4, 64, 36);
    AddField(general, kBarrierMinHeightLabel, "Min. Height", kBarrierMinHeightEdit, 136, 19, 64, 36);
    AddField(general, kBarrierMaxHeightLabel, "Max. Height", kBarrierMaxHeightEdit, 136, 34, 64, 36);
    AddField(general, kBarrierIncrementLabel, "Pert. Increment", kBarrierIncrementEdit, 244, 4, 78, 36);
    // The labels of the two counts have id -1, since NewCountEdit takes no label; the four fields
    // above need a label id for their converter.
    AddField(general, -1, "# Pert. Up:", kBarrierPertUpEdit, 244, 19, 78, 28);
    AddField(general, -1, "# Pert Dn:", kBarrierPertDownEdit, 244, 34, 78, 28);
    ui_dialog::RegisterOnce(kBarrierGeneralPageId, general);

    // The wall and berm pages use the same ids for their cost fields. This works because each page
    // is built from a template of its own.
    uiframe::TDialogTemplate wall = BarrierPageTemplate();
    AddField(wall, kBarrierCostLabel, "Cost", kBarrierCostEdit, 136, 4, 90, 44);
    AddField(wall, kBarrierExtraCostLabel, "Additional Cost", kBarrierExtraCostEdit, 136, 19, 90, 44);
    ui_dialog::RegisterOnce(kBarrierWallMorePageId, wall);

    uiframe::TDialogTemplate berm = BarrierPageTemplate();
    AddField(berm, kBarrierCostLabel, "Cost", kBarrierCostEdit, 136, 4, 90, 44);
    AddField(berm, kBarrierExtraCostLabel, "Additional Cost", kBarrierExtraCostEdit, 136, 19, 90, 44);
    AddField(berm, kBarrierTopWidthLabel, "Top Width", kBarrierTopWidthEdit, 136, 34, 90, 44);
    // Run and rise share one caption and are placed by hand, because AddField would give each a
    // label. The colon at 316 sits between the edits, which cover 280 to 314 and 324 to 358.
    AddText(berm, "Run:Rise :", 280, 6, 60, 10);
    berm.controls.push_back(Control(kBarrierRunEdit, TControlKind::Edit, "", 280, 19, 34, 12));
    AddText(berm, ":", 316, 21, 6, 10);
    berm.controls.push_back(Control(kBarrierRiseEdit, TControlKind::Edit, "", 324, 19, 34, 12));
    ui_dialog::RegisterOnce(kBarrierBermMorePageId, berm);

    uiframe::TDialogTemplate structure = BarrierPageTemplate();
    AddText(structure, "Press <Show> to graphically display shielded roadway segments.", 136, 2, 224, 16);
    AddText(structure, "Press <Select> to shield roadway segments selected in Plan View.", 136, 20, 224, 16);
    AddText(structure, "Press <Edit> to edit shielded list textually.", 136, 38, 224, 16);
    ui_dialog::RegisterOnce(kBarrierStructurePageId, structure);

    uiframe::TDialogTemplate reflections = BarrierPageTemplate();
    AddField(reflections, kBarrierNrcLeftLabel, "NRC LSide:", kBarrierNrcLeftEdit, 136, 4, 46, 36);
    AddField(reflections, kBarrierNrcRightLabel, "NRC RSide:", kBarrierNrcRightEdit, 136, 19, 46, 36);
    AddText(reflections, "Press <Show> to graphically display reflected roadway segments.", 230, 2, 132, 18);
    AddText(reflections, "Press <Select> to reflect roadway segments selected in Plan View.    Press <Edit> to edit reflected list textually.",
            230, 21, 132, 34);
    ui_dialog::RegisterOnce(kBarrierReflectionsPageId, reflections);

    uiframe::TDialogTemplate notes = BarrierPageTemplate();
    AddText(notes, "Notes:", 140, 6, 26, 10);
    notes.controls.push_back(Control(kBarrierNotesEdit, TControlKind::MultiLineEdit, "", 168, 3, 190, 50));
    ui_dialog::RegisterOnce(kBarrierNotesPageId, notes);
    return kBarrierDialogId;
}

// ---- the page base ----

FBarrierTabDialog::FBarrierTabDialog(FTabDialog* dialog, OdObject* barrier, int resId)
    : FNamedObjectTabDialog(dialog, barrier, resId, kBarrierNameCombo, kNameLimit) {
    typeLine = new uiframe::TStatic(this, kBarrierTypeLine, "", kTypeLineLimit);
    typeLine->DisableTransfer();
}

// Null when the owner is another kind of dialog; the callers test for it.
FBarrierDialog* FBarrierTabDialog::Dialog() const { return dynamic_cast<FBarrierDialog*>(OwnerDialog()); }

int FBarrierTabDialog::Units() const {
    FBarrierDialog* dialog = Dialog();
    // Asked for at each transfer, so a change of the document's units takes effect at the next
    // one. Without a dialog or a document the value is 0.
    return dialog != nullptr && dialog->GetDocument() != nullptr ? dialog->GetDocument()->GetUnits() : 0;
}

// The type line is only shown, never read back. A type outside the name table gives an empty line
// instead of an index beyond the array.
unsigned FBarrierTabDialog::TransferPage(void* data, int direction) {
    if (FBarrier* barrier = Barrier(); barrier != nullptr && direction == uiframe::tdSetData) {
        const int type = barrier->theType;
        typeLine->SetText(type >= 0 && type < kBarrierTypeCount ? BarrierTypeNames[type] : "");
    }
    return FNamedObjectTabDialog::TransferPage(data, direction);
}

// ---- General ----

FBarrierGeometricsDialog::FBarrierGeometricsDialog(FTabDialog* dialog, OdObject* barrier)
    : FBarrierTabDialog(dialog, barrier, kBarrierGeneralPageId) {
    type = new uiframe::TComboBox(this, kBarrierTypeCombo, kTypeLineLimit, true);
    type->DisableTransfer();
    height = NewUnitEdit(this, kBarrierHeightEdit, kBarrierHeightLabel, kHeightLimit);
    minHeight = NewUnitEdit(this, kBarrierMinHeightEdit, kBarrierMinHeightLabel, kHeightLimit);
    maxHeight = NewUnitEdit(this, kBarrierMaxHeightEdit, kBarrierMaxHeightLabel, kHeightLimit);
    increment = NewUnitEdit(this, kBarrierIncrementEdit, kBarrierIncrementLabel, kHeightLimit);
    pertUp = NewCountEdit(this, kBarrierPertUpEdit);
    pertDown = NewCountEdit(this, kBarrierPertDownEdit);
    // The second argument is true where the change bears on calculated results; the wall page
    // passes false for its costs.
    NotifyOnTyping([this] { NotifyOwnerChanged(true, true); }, static_cast<uiframe::TEdit*>(height),
                   static_cast<uiframe::TEdit*>(minHeight), static_cast<uiframe::TEdit*>(maxHeight),
                   static_cast<uiframe::TEdit*>(increment), pertDown, pertUp);
    type->OnNotify = [this](uint32_t code) {
        if (code == uiframe::CBN_SELCHANGE) OnTypeChange();
    };
}

void FBarrierGeometricsDialog::SetupWindow() {
    FBarrierTabDialog::SetupWindow();
    typeLine->ShowWindow(uiframe::SW_HIDE);
    // The position in the list serves as the type number in OnTypeChange and TransferPage, so the
    // names are added in array order and the list must not be sorted.
    for (const char* name : BarrierTypeNames) type->AddString(name);
}

void FBarrierGeometricsDialog::OnTypeChange() {
    FBarrier* barrier = Barrier();
    const int selected = type->GetSelIndex();
    if (barrier == nullptr || selected < 0 || selected >= kBarrierTypeCount) return;
    // The choice goes into the barrier at once, without waiting for a transfer, so that the tab
    // captions and the owner already find the new type there.
    barrier->theType = selected;
    if (FBarrierDialog* dialog = Dialog()) dialog->UpdateTabCaptions();
    NotifyOwnerChanged(true, true);
}

unsigned FBarrierGeometricsDialog::TransferPage(void* data, int direction) {
    FBarrier* barrier = Barrier();
    // Without a barrier the page's own fields are left alone and only the base's part runs.
    if (barrier == nullptr) return FBarrierTabDialog::TransferPage(data, direction);
    const int units = Units();
    unsigned count = MoveValue(height, barrier->theHeight, units, direction);
    count += MoveValue(minHeight, barrier->theMinimumHeight, units, direction);
    count += MoveValue(maxHeight, barrier->theMaximumHeight, units, direction);
    count += MoveValue(increment, barrier->thePerturbationIncrement, units, direction);
    count += MoveValue(pertDown, barrier->thePerturbationsDown, direction);
    count += MoveValue(pertUp, barrier->thePerturbationsUp, direction);
    // Comes after all the moves, because they decide by these marks whether to read a field.
    ClearModified(static_cast<uiframe::TEdit*>(height), static_cast<uiframe::TEdit*>(minHeight),
                  static_cast<uiframe::TEdit*>(maxHeight), static_cast<uiframe::TEdit*>(increment), pertDown, pertUp);
    if (direction == uiframe::tdGetData) {
        const int selected = type->GetSelIndex();
        if (selected >= 0 && selected < kBarrierTypeCount) barrier->theType = selected;
    } else if (direction == uiframe::tdSetData) {
        const int stored = barrier->theType;
        // An unknown stored type, say -1, shows no selection. Reading the page back then finds
        // index -1 and leaves the stored value as it was.
        type->SetSelIndex(stored >= 0 && stored < kBarrierTypeCount ? stored : -1);
    }
    return count + 4 + FBarrierTabDialog::TransferPage(data, direction);
}

// ---- More ----

FBarrierPropertiesDialog::FBarrierPropertiesDialog(FTabDialog* dialog, OdObject* barrier)
    : FBarrierTabDialog(dialog, barrier, kBarrierWallMorePageId) {
    cost = NewUnitEdit(this, kBarrierCostEdit, kBarrierCostLabel, kValueMaximum);
    extraCost = NewUnitEdit(this, kBarrierExtraCostEdit, kBarrierExtraCostLabel, kValueMaximum);
    // A wall's costs do not enter the sound calculation.
    NotifyOnTyping([this] { NotifyOwnerChanged(true, false); }, static_cast<uiframe::TEdit*>(cost),
                   static_cast<uiframe::TEdit*>(extraCost));
}

unsigned FBarrierPropertiesDialog::TransferPage(void* data, int direction) {
    FBarrier* barrier = Barrier();
    if (barrier == nullptr) return FBarrierTabDialog::TransferPage(data, direction);
    const int units = Units();
    // The Cost field is a cost per area for a wall and a cost per volume for a berm, two separate
    // members. Additional Cost edits theCostPerLength on both pages, so that value carries over
    // when the barrier's type changes.
    unsigned count = MoveValue(cost, barrier->theCostPerArea, units, direction);
    count += MoveValue(extraCost, barrier->theCostPerLength, units, direction);
    ClearModified(static_cast<uiframe::TEdit*>(cost), static_cast<uiframe::TEdit*>(extraCost));
    return count + FBarrierTabDialog::TransferPage(data, direction);
}

FBarrierBermPropertiesDialog::FBarrierBermPropertiesDialog(FTabDialog* dialog, OdObject* barrier)
    : FBarrierTabDialog(dialog, barrier, kBarrierBermMorePageId) {
    cost = NewUnitEdit(this, kBarrierCostEdit, kBarrierCostLabel, kValueMaximum);
    extraCost = NewUnitEdit(this, kBarrierExtraCostEdit, kBarrierExtraCostLabel, kValueMaximum);
    topWidth = NewUnitEdit(this, kBarrierTopWidthEdit, kBarrierTopWidthLabel, kValueMaximum);
    // Run and rise form a ratio, so they are plain float fields without a unit conversion.
    run = NewFloatEdit(this, kBarrierRunEdit, 0.0f, kValueMaximum);
    rise = NewFloatEdit(this, kBarrierRiseEdit, 0.0f, kValueMaximum);
    // A berm's shape and costs are part of the barrier design's results.
    NotifyOnTyping([this] { NotifyOwnerChanged(true, true); }, static_cast<uiframe::TEdit*>(cost),
                   static_cast<uiframe::TEdit*>(extraCost), static_cast<uiframe::TEdit*>(topWidth), rise, run);
}

unsigned FBarrierBermPropertiesDialog::TransferPage(void* data, int direction) {
    FBarrier* barrier = Barrier();
    if (barrier == nullptr) return FBarrierTabDialog::TransferPage(data, direction);
    const int units = Units();
    unsigned count = MoveValue(cost, barrier->theCostPerVolume, units, direction);
    count += MoveValue(extraCost, barrier->theCostPerLength, units, direction);
    count += MoveValue(topWidth, barrier->theTopWidth, units, direction);
    count += MoveValue(run, barrier->theRun, direction);
    count += MoveValue(rise, barrier->theRise, direction);
    ClearModified(static_cast<uiframe::TEdit*>(cost), static_cast<uiframe::TEdit*>(extraCost),
                  static_cast<uiframe::TEdit*>(topWidth), run, rise);
    return count + FBarrierTabDialog::TransferPage(data, direction);
}

// ---- Structure and Reflections ----

FBarrierShieldedDialog::FBarrierShieldedDialog(FTabDialog* dialog, OdObject* barrier)
    : FBarrierTabDialog(dialog, barrier, kBarrierStructurePageId) {}

void FBarrierShieldedDialog::SetupWindow() {
    FBarrierTabDialog::SetupWindow();
    // Comes after the base's SetupWindow, since the labels have to exist before they can be
    // searched for.
    WrapAdvice(GetWidget());
}

FBarrierReflectedDialog::FBarrierReflectedDialog(FTabDialog* dialog, OdObject* barrier)
    : FBarrierTabDialog(dialog, barrier, kBarrierReflectionsPageId) {
    // Both sides accept 0 to 1 and have no unit, so they need no converter.
    nrcLeft = NewFloatEdit(this, kBarrierNrcLeftEdit, 0.0f, 1.0f);
    nrcRight = NewFloatEdit(this, kBarrierNrcRightEdit, 0.0f, 1.0f);
    NotifyOnTyping([this] { NotifyOwnerChanged(true, true); }, nrcRight, nrcLeft);
}

void FBarrierReflectedDialog::SetupWindow() {
    FBarrierTabDialog::SetupWindow();
    WrapAdvice(GetWidget());
}

unsigned FBarrierReflectedDialog::TransferPage(void* data, int direction) {
    FBarrier* barrier = Barrier();
    if (barrier == nullptr) return FBarrierTabDialog::TransferPage(data, direction);
    // A stored 0.856 shows as 0.86. Left untouched it remains 0.856 in the barrier, and only a
    // typed value replaces it.
    unsigned count = MoveValue(nrcLeft, barrier->theLeftNRC, direction);
    count += MoveValue(nrcRight, barrier->theRightNRC, direction);
    ClearModified(nrcLeft, nrcRight);
    return count + FBarrierTabDialog::TransferPage(data, direction);
}
