// The terrain line input dialog.
#include <ui/dialogs/elevdlg.h>

#include "../dialogunits.h"

namespace {

// Builds the terrain line dialog from the shared point-list layout, with a general page and a
// notes page. The template function runs inside the constructor's base initializer, so the
// templates are registered before the dialog is built from the returned id.
constexpr const char* kModule = "ui/elevdlg";


} // namespace

int RegisterElevationLineDialogTemplates()
{
    RegisterPointListTemplate(kElevationLineDialogId, "Terrain Line Input");
    ui_dialog::RegisterOnce(kElevationLineGeneralPageId, PointListPageTemplate());
    uiframe::TDialogTemplate notes = PointListPageTemplate();
    AddNotesControls(notes, 205);
    ui_dialog::RegisterOnce(kElevationLineNotesPageId, notes);
    return kElevationLineDialogId;
}

FElevationLineDialog::FElevationLineDialog(FGVSDocument& document)
    : uiframe::TDialog(nullptr, RegisterElevationLineDialogTemplates()),
      FPointListDialog<FElevationLine, FElevationLineAllSet>(document, kElevationLineDialogId, {"Z", 10})
{
}

int FElevationLineDialog::NewObject()
{
    ReleaseCurrentObject();
    FPreferences* preferences = GetDocument()->GetRunPreferences();
    FElevationLine* made = preferences != nullptr ? preferences->NewElevationLine(nullptr) : nullptr;
    // The preferences are given up only after the factory call that needs them; a null result
    // still goes to TakeNewObject.
    if (preferences != nullptr) preferences->Forget();
    return TakeNewObject(made, kModule);
}
