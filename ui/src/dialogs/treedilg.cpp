// The tree zone input dialog and its pages.
#include <ui/dialogs/treedilg.h>

#include "../dialogunits.h"

namespace {

// Builds the tree zone dialog from two registered page templates, a general page with the average
// height and a notes page, and makes new zones from the run preferences. The templates are
// registered while the dialog's base is being constructed, so they exist before any page asks for
// one. The height passes between its field and the current zone in TransferPage, in the document's
// units, together with the name and the rest of the base page.
constexpr const char* kModule = "treedilg";
constexpr int kHeightEdit = 201;
constexpr int kHeightLabel = 203;


} // namespace

int RegisterTreeZoneDialogTemplates()
{
    using ui_dialog::Control;
    using uiframe::TControlKind;
    RegisterPointListTemplate(kTreeZoneDialogId, "Tree Zone Input");
    uiframe::TDialogTemplate general = PointListPageTemplate();
    general.controls.push_back(Control(kHeightLabel, TControlKind::Static, "Avg. Height", 140, 6, 80, 10));
    general.controls.push_back(Control(kHeightEdit, TControlKind::Edit, "", 222, 4, 50, 12));
    ui_dialog::RegisterOnce(kTreeZoneGeneralPageId, general);
    uiframe::TDialogTemplate notes = PointListPageTemplate();
    AddNotesControls(notes, 207);
    ui_dialog::RegisterOnce(kTreeZoneNotesPageId, notes);
    return kTreeZoneDialogId;
}

FTreeGeometricsDialog::FTreeGeometricsDialog(FTabDialog* dialog, OdObject* zone)
    : FTreeTabDialog(dialog, zone, kTreeZoneGeneralPageId)
{
    height = new FFloat32EditConverter(this, kHeightEdit, 11, kHeightLabel,
                                       new FFloat32RangeValidator(0.0f, 999999.0f, 11, "%.2f"));
    height->OnNotify = [this](uint32_t code) {
        // TransferPage clears the modified mark after each transfer, so a change notice counts
        // only if the field has been modified since then.
        if (code == uiframe::EN_CHANGE && height->IsModified()) NotifyOwnerChanged(true, true);
    };
}

unsigned FTreeGeometricsDialog::TransferPage(void* data, int direction)
{
    FTreeZone* zone = Current();
    if (zone == nullptr) return 0;
    auto* owner = dynamic_cast<FSegContDialog*>(OwnerDialog());
    // Units fall back to 0 when the owner is another kind of dialog or has no document.
    const int units = owner != nullptr && owner->GetDocument() != nullptr ? owner->GetDocument()->GetUnits() : 0;
    unsigned count = height->TransferValue(zone->theAverageHeight, units, direction);
    height->ClearModify();
    return count + FTreeTabDialog::TransferPage(data, direction);
}

FTreeDialog::FTreeDialog(FGVSDocument& document)
    : uiframe::TDialog(nullptr, RegisterTreeZoneDialogTemplates()),
      FPointListDialog<FTreeZone, FTreeZoneAllSet>(document, kTreeZoneDialogId, {"Z(ground)", 16})
{
}

int FTreeDialog::NewObject()
{
    ReleaseCurrentObject();
    FPreferences* preferences = GetDocument()->GetRunPreferences();
    // Without preferences no zone is made, and TakeNewObject receives the null and supplies the
    // result code.
    FTreeZone* made = preferences != nullptr ? preferences->NewTreeZone(nullptr) : nullptr;
    if (preferences != nullptr) preferences->Forget();
    return TakeNewObject(made, kModule);
}
