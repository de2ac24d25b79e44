// The contour zone input dialog and its pages.
#include <ui/dialogs/contdlg.h>

#include <ui/dialogs/editconv.h>

#include <cstdio>

#include "../dialogunits.h"

namespace {

// Provides the input dialog for contour zones, with a general page for tolerance, grid spacing and
// grid height, and a notes page. Page templates are derived from the common point-list page and
// registered before the dialog base receives its id. The general page exchanges its values with
// the current zone in TransferPage and reports user edits to the owning dialog. The dialog itself
// supplies what is particular to zones: how one is created, how a point is made and how its row
// reads.
constexpr const char* kModule = "ui/contdlg";
// Serves both as the edit's text limit and as the validator's width, so the two cannot drift
// apart.
constexpr unsigned kToleranceLimit = 7;
constexpr unsigned kLengthLimit = 11;

// The page templates have their name combo box on 201.
uiframe::TDialogTemplate ContourPageTemplate() {
    uiframe::TDialogTemplate page = PointListPageTemplate();
    // The loop goes by reference so that the new id sticks. It changes only this local copy, and
    // the other point-list dialogs keep kNameComboId.
    for (uiframe::TControlTemplate& control : page.controls)
        if (control.id == kNameComboId) control.id = kContourNameCombo;
    return page;
}

// Both pages are built with ContourPageTemplate, so the name combo box has the same id on each of
// them.
int RegisterContourZoneTemplates() {
    using ui_dialog::Control;
    using uiframe::TControlKind;
    RegisterPointListTemplate(kContourZoneDialogId, "Contour Zone Input");
    uiframe::TDialogTemplate general = ContourPageTemplate();
    general.controls.push_back(Control(-1, TControlKind::Static, "Contour Tolerance (dB):", 140, 6, 96, 10));
    general.controls.push_back(Control(kContourToleranceEdit, TControlKind::Edit, "", 238, 4, 40, 12));
    general.controls.push_back(Control(kGridSpacingLabel, TControlKind::Static, "Minimum Grid Spacing", 140, 19, 96, 10));
    general.controls.push_back(Control(kGridSpacingEdit, TControlKind::Edit, "", 238, 17, 50, 12));
    general.controls.push_back(Control(kGridHeightLabel, TControlKind::Static, "Grid Height", 140, 31, 96, 10));
    general.controls.push_back(Control(kGridHeightEdit, TControlKind::Edit, "", 238, 29, 50, 12));
    ui_dialog::RegisterOnce(kContourZoneGeneralPageId, general);
    uiframe::TDialogTemplate notes = ContourPageTemplate();
    AddNotesControls(notes, kContourZoneNotesEdit);
    ui_dialog::RegisterOnce(kContourZoneNotesPageId, notes);
    return kContourZoneDialogId;
}

}  // namespace

// ---- pages ----

FContourZoneGeometricsDialog::FContourZoneGeometricsDialog(FTabDialog* dialog, OdObject* zone, int resId)
    : FContourZoneTabDialog(dialog, zone, resId) {
    tolerance = new uiframe::TEdit(this, kContourToleranceEdit, kToleranceLimit);
    // The tolerance is a whole number from 0 to 9999. The voTransfer option makes the validator
    // exchange it as a number, as the Transfer call in TransferPage requires.
    auto* range = new FInt16RangeValidator(0, 9999, static_cast<int16_t>(kToleranceLimit));
    range->SetOption(uiframe::voTransfer);
    tolerance->SetValidator(range);
    tolerance->EnableTransfer();
    spacing = new FFloat32EditConverter(this, kGridSpacingEdit, kLengthLimit, kGridSpacingLabel,
                                        new FFloat32RangeValidator(0.0f, 99999.0f, kLengthLimit));
    height = new FFloat32EditConverter(this, kGridHeightEdit, kLengthLimit, kGridHeightLabel,
                                       new FFloat32RangeValidator(0.0f, 99999.0f, kLengthLimit));
    // One handler serves the three edits. The modified flags separate what the user typed from
    // changes caused by the program filling the edits.
    auto changed = [this](uint32_t code) {
        if (code == uiframe::EN_CHANGE && (tolerance->IsModified() || spacing->IsModified() || height->IsModified()))
            NotifyOwnerChanged(true, true);
    };
    tolerance->OnNotify = changed;
    spacing->OnNotify = changed;
    height->OnNotify = changed;
}

// Copies between the edits and the current zone in the given direction and returns the summed
// counts, or the base page's count alone when there is no zone. The tolerance is in decibels and
// is copied as it stands, whereas spacing and height go through converters that need the
// document's units, or 0 if no document can be reached.
unsigned FContourZoneGeometricsDialog::TransferPage(void* data, int direction) {
    FContourZone* zone = Current();
    if (zone == nullptr) return FContourZoneTabDialog::TransferPage(data, direction);
    auto* owner = dynamic_cast<FSegContDialog*>(OwnerDialog());
    const int units = owner != nullptr && owner->GetDocument() != nullptr ? owner->GetDocument()->GetUnits() : 0;
    unsigned count = tolerance->Transfer(&zone->theContourTolerance, direction);
    count += spacing->TransferValue(zone->theMinimumGridSpacing, units, direction);
    count += height->TransferValue(zone->theGridHeight, units, direction);
    // The flags are reset once all three values have moved, so the change handler starts afresh
    // from the transferred state.
    tolerance->ClearModify();
    spacing->ClearModify();
    height->ClearModify();
    return count + FContourZoneTabDialog::TransferPage(data, direction);
}

// ---- the dialog ----

FContourZoneDialog::FContourZoneDialog(FGVSDocument& document)
    : uiframe::TDialog(nullptr, RegisterContourZoneTemplates()),
      FPointListDialog<FContourZone, FContourZoneAllSet>(document, kContourZoneDialogId, {nullptr, 0}) {}

// The second flag is ignored and the base always gets false for it: a call with (true, true)
// arrives there as (true, false).
void FContourZoneDialog::SetEditing(bool changed, bool) { FPointListDialog::SetEditing(changed, false); }

int FContourZoneDialog::NewObject() {
    ReleaseCurrentObject();
    // GetRunPreferences hands out a reference that must be released with Forget, which happens
    // below once the zone has been made. Without preferences a null zone goes on to TakeNewObject.
    FPreferences* preferences = GetDocument()->GetRunPreferences();
    FContourZone* made = preferences != nullptr ? preferences->NewContourZone(nullptr) : nullptr;
    if (preferences != nullptr) preferences->Forget();
    return TakeNewObject(made, kModule);
}

// Builds one grid row of number, x and y, parted by tabs and ended by a carriage return; no height
// is shown. Point 3 at 10.5 and 20 in the document's units gives 3, 10.500000 and 20.000000. A
// null element or one that is not an FPoint gives an empty string.
std::string FContourZoneDialog::GetRowText(OdObject* element, int) {
    auto* point = dynamic_cast<FPoint*>(element);
    if (point == nullptr) return {};
    const int units = GetDocument()->GetUnits();
    char row[200];
    std::snprintf(row, sizeof row, "%d\t%f\t%f\r", point->theNumber, point->X().GetValue(units), point->Y().GetValue(units));
    return row;
}

FChildTabDialog* FContourZoneDialog::MakeGeneralPage() { return new FContourZoneGeometricsDialog(this, current); }

FChildTabDialog* FContourZoneDialog::MakeNotesPage() { return new FContourZoneNotesDialog(this, current); }

// The dialog's points are plain FPoint objects, the type that GetRowText casts to.
OdObject* FContourZoneDialog::NewPlainPoint() { return new FPoint(); }
