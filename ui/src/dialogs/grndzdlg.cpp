// The ground zone input dialog and its pages.
#include <ui/dialogs/grndzdlg.h>

#include "../dialogunits.h"

namespace {

// Edits ground zones: a point list plus a ground type and its flow resistivity. The type list
// index is the stored type number and also the index into both tables below. Choosing a type
// writes its tabulated resistivity to the zone and the field, and the field can be edited only for
// the custom type. TransferPage moves the same two values when the page is filled or read.
constexpr const char* kModule = "ui/grndzdlg";
constexpr unsigned kResistivityLimit = 10;
constexpr unsigned kTypeLimit = 20;

// Runs as an argument of the dialog's base constructor, so the templates exist before the window
// class receives the id.
int RegisterGroundZoneTemplates() {
    using ui_dialog::Control;
    using uiframe::TControlKind;
    RegisterPointListTemplate(kGroundZoneDialogId, "Ground Zone Input");
    uiframe::TDialogTemplate general = PointListPageTemplate();
    general.controls.push_back(Control(-1, TControlKind::Static, "Type:", 140, 6, 24, 10));
    general.controls.push_back(Control(kGroundTypeList, TControlKind::DropDownList, "", 166, 4, 80, 14));
    general.controls.push_back(Control(-1, TControlKind::Static, "Flow Resistivity (cgs Rayls):", 140, 24, 110, 10));
    general.controls.push_back(Control(kFlowResistivityEdit, TControlKind::Edit, "", 252, 22, 50, 12));
    ui_dialog::RegisterOnce(kGroundZoneGeneralPageId, general);
    uiframe::TDialogTemplate notes = PointListPageTemplate();
    AddNotesControls(notes, kGroundZoneNotesEdit);
    ui_dialog::RegisterOnce(kGroundZoneNotesPageId, notes);
    return kGroundZoneDialogId;
}

}  // namespace

const char* const GroundTypeNames[kGroundTypeCount] = {"Pavement",    "Water",         "Hard Soil",
                                                       "Loose Soil",  "Lawn",          "Field Grass",
                                                       "Granular Snow", "Powder Snow", "Custom"};
// Runs parallel to GroundTypeNames: "Lawn" at index 4 has 300. An entry added to one table needs
// its partner at the same index in the other.
const int32_t GroundTypeFlowResistivity[kGroundTypeCount] = {20000, 20000, 5000, 500, 300, 150, 40, 10, 0};

// ---- pages ----

FGroundZoneGeometricsDialog::FGroundZoneGeometricsDialog(FTabDialog* dialog, OdObject* zone, int resId)
    : FGroundZoneTabDialog(dialog, zone, resId) {
    resistivity = new uiframe::TEdit(this, kFlowResistivityEdit, kResistivityLimit);
    // Accepts whole numbers from 20 to 30000 when the field is checked.
    auto* range = new FInt32RangeValidator(20, 30000, static_cast<int16_t>(kResistivityLimit));
    range->SetOption(uiframe::voTransfer);
    resistivity->SetValidator(range);
    resistivity->EnableTransfer();
    resistivity->OnNotify = [this](uint32_t code) {
        // The modified flag separates typing from values the program puts in; TransferPage and
        // OnTypeChanged clear it after each fill.
        if (code == uiframe::EN_CHANGE && resistivity->IsModified()) NotifyOwnerChanged(true, true);
    };
    typeList = new uiframe::TComboBox(this, kGroundTypeList, kTypeLimit, true);
    // TransferPage copies the selection by hand, because an index outside the table needs special
    // treatment.
    typeList->DisableTransfer();
    typeList->OnNotify = [this](uint32_t code) {
        if (code == uiframe::CBN_SELCHANGE) OnTypeChanged();
    };
}

void FGroundZoneGeometricsDialog::SetupWindow() {
    FGroundZoneTabDialog::SetupWindow();
    // Names are added in table order after the base set-up, so a list index can be used directly
    // as the type number.
    for (const char* name : GroundTypeNames) typeList->AddString(name);
}

void FGroundZoneGeometricsDialog::EnableForType(int type) { resistivity->EnableWindow(type == kCustomGroundType); }

unsigned FGroundZoneGeometricsDialog::TransferPage(void* data, int direction) {
    FGroundZone* zone = Current();
    // With no zone to fill or read, only the base class part of the page is transferred.
    if (zone == nullptr) return FGroundZoneTabDialog::TransferPage(data, direction);
    unsigned count = resistivity->Transfer(&zone->theFlowResistivity, direction);
    resistivity->ClearModify();
    if (direction == uiframe::tdSetData) {
        // A type number outside the table is shown as no selection.
        typeList->SetSelIndex(zone->theGroundType >= 0 && zone->theGroundType < kGroundTypeCount ? zone->theGroundType : -1);
    } else if (direction == uiframe::tdGetData) {
        // A stored kind without an entry (no selection) is kept rather than turned into -1.
        const int selected = typeList->GetSelIndex();
        if (selected >= 0) zone->theGroundType = selected;
    }
    // Uses the stored type after the transfer, so the field matches the zone in both directions.
    EnableForType(zone->theGroundType);
    return count + FGroundZoneTabDialog::TransferPage(data, direction);
}

void FGroundZoneGeometricsDialog::OnTypeChanged() {
    // The owner hears of the change before the zone is touched, and Current is read only
    // afterwards, so the new value goes into the zone that is current once the owner has reacted.
    NotifyOwnerChanged(true, true);
    FGroundZone* zone = Current();
    const int type = typeList->GetSelIndex();
    if (zone == nullptr || type < 0 || type >= kGroundTypeCount) return;
    // Replaces whatever resistivity was there: choosing "Hard Soil", index 2, stores 5000, shows
    // it and disables the field.
    zone->theFlowResistivity = GroundTypeFlowResistivity[type];
    resistivity->Transfer(&zone->theFlowResistivity, uiframe::tdSetData);
    resistivity->ClearModify();
    EnableForType(type);
}

// ---- the dialog ----

FGroundZoneDialog::FGroundZoneDialog(FGVSDocument& document)
    : uiframe::TDialog(nullptr, RegisterGroundZoneTemplates()),
      FPointListDialog<FGroundZone, FGroundZoneAllSet>(document, kGroundZoneDialogId, {nullptr, 0}) {}

int FGroundZoneDialog::NewObject() {
    // Lets go of the zone being shown before a new one takes its place; the preferences are given
    // up once the factory call is over.
    ReleaseCurrentObject();
    FPreferences* preferences = GetDocument()->GetRunPreferences();
    FGroundZone* made = preferences != nullptr ? preferences->NewGroundZone(nullptr) : nullptr;
    if (preferences != nullptr) preferences->Forget();
    return TakeNewObject(made, kModule);
}

FChildTabDialog* FGroundZoneDialog::MakeGeneralPage() { return new FGroundZoneGeometricsDialog(this, current); }

FChildTabDialog* FGroundZoneDialog::MakeNotesPage() { return new FGroundZoneNotesDialog(this, current); }
