// The building row input dialog and its pages.
#include <ui/dialogs/bldngdlg.h>

#include "../dialogunits.h"

namespace {

// Provides the input dialog for building rows, with a general page for height and percentage and a
// notes page. The dialog's constructor registers the templates, whose control ids tie them to the
// edit objects that the general page creates. TransferPage moves values between those edits and
// the current building, while user edits travel to the owning dialog as change notifications. New
// buildings are made by the run's preferences.
constexpr const char* kModule = "ui/bldngdlg";
constexpr int kHeightEdit = 201;
constexpr int kPercentageEdit = 202;
constexpr int kHeightLabel = 205;


} // namespace

int RegisterBuildingDialogTemplates()
{
    using ui_dialog::Control;
    using uiframe::TControlKind;
    RegisterPointListTemplate(kBuildingDialogId, "Building Row Input");
    uiframe::TDialogTemplate general = PointListPageTemplate();
    general.controls.push_back(Control(kHeightLabel, TControlKind::Static, "Avg. Height", 140, 6, 105, 10));
    general.controls.push_back(Control(kHeightEdit, TControlKind::Edit, "", 250, 4, 50, 12));
    general.controls.push_back(Control(-1, TControlKind::Static, "Building Percentage (%):", 140, 24, 105, 10));
    general.controls.push_back(Control(kPercentageEdit, TControlKind::Edit, "", 250, 22, 30, 12));
    ui_dialog::RegisterOnce(kBuildingGeneralPageId, general);
    // Starts again from the common page, so the height and percentage controls do not show up
    // among the notes.
    uiframe::TDialogTemplate notes = PointListPageTemplate();
    AddNotesControls(notes, 204);
    ui_dialog::RegisterOnce(kBuildingNotesPageId, notes);
    return kBuildingDialogId;
}

// ---- pages ----

FBuildingGeometricsDialog::FBuildingGeometricsDialog(FTabDialog* dialog, OdObject* building, int resId)
    : FBuildingTabDialog(dialog, building, resId)
{
    height = new FFloat32EditConverter(this, kHeightEdit, 11, kHeightLabel,
                                       new FFloat32RangeValidator(0.0f, 999999.0f, 11, "%.2f"));
    percentage = new uiframe::TEdit(this, kPercentageEdit, 7);
    auto* percentRange = new FInt16RangeValidator(20, 80, 7);
    // With this option the validator transfers a number instead of the text, which lets
    // TransferPage pass the address of the building's field.
    percentRange->SetOption(uiframe::voTransfer);
    percentage->SetValidator(percentRange);
    percentage->EnableTransfer();
    // EN_CHANGE can also follow from text set by the program, so the modified flags are checked
    // before the owner is told.
    auto changed = [this](uint32_t code) {
        if (code == uiframe::EN_CHANGE && (height->IsModified() || percentage->IsModified())) NotifyOwnerChanged(true, true);
    };
    height->OnNotify = changed;
    percentage->OnNotify = changed;
}

// Without a current building only the base page is transferred. Units fall back to 0 when the
// owner or its document is absent, and they matter to the height alone, since the percentage has
// no unit.
unsigned FBuildingGeometricsDialog::TransferPage(void* data, int direction)
{
    FBuilding* building = Current();
    if (building == nullptr) return FBuildingTabDialog::TransferPage(data, direction);
    auto* owner = dynamic_cast<FSegContDialog*>(OwnerDialog());
    const int units = owner != nullptr && owner->GetDocument() != nullptr ? owner->GetDocument()->GetUnits() : 0;
    unsigned count = percentage->Transfer(&building->theBuildingPercentage, direction);
    count += height->TransferValue(building->theAverageHeight, units, direction);
    // Cleared after either direction, so that only edits made after this transfer count as
    // changes.
    height->ClearModify();
    percentage->ClearModify();
    return count + FBuildingTabDialog::TransferPage(data, direction);
}

// ---- the dialog ----

FBuildingDialog::FBuildingDialog(FGVSDocument& document)
    : uiframe::TDialog(nullptr, RegisterBuildingDialogTemplates()),
      FPointListDialog<FBuilding, FBuildingAllSet>(document, kBuildingDialogId, {"Z(ground)", 16})
{
}

int FBuildingDialog::NewObject()
{
    ReleaseCurrentObject();
    FPreferences* preferences = GetDocument()->GetRunPreferences();
    FBuilding* made = preferences != nullptr ? preferences->NewBuilding(nullptr) : nullptr;
    // The preferences are needed only to make the building, and the reference to them is given
    // back even if nothing was made.
    if (preferences != nullptr) preferences->Forget();
    return TakeNewObject(made, kModule);
}

FChildTabDialog* FBuildingDialog::MakeGeneralPage()
{
    return new FBuildingGeometricsDialog(this, current);
}

FChildTabDialog* FBuildingDialog::MakeNotesPage()
{
    return new FBuildingNotesDialog(this, current);
}
