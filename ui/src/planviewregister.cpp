// The plan view's registration commands (planview.h): the plan sheet registered to the tablet by
// typed coordinates, by input already entered or by a match line, and the DXF background
// registered to the run's coordinates; the plan matrix loaded into the digitizer part.
#include <ui/planview.h>

#include <ui/rgstrdlg.h>

#include <nobject/dictclasses.h>

namespace {

// Whether the command may go on: no input dialog keeps unapplied changes after being asked
// (the dialog itself asks 25619 and comes forward).
bool InputDialogsApplied(FGVSDocument* run) {
    return run != nullptr && run->QueryEditingViews(1, kMsgApplyOtherDialogs, nullptr) == nullptr;
}

}  // namespace

void FPlanView::CmRegisterPlanTyped() {
    FGVSDocument* run = GetRunDocument();
    if (!InputDialogsApplied(run)) return;
    FRegisterPlanTypedDialog dialog(this, run);
    if (dialog.Execute() == kPickAccepted) LoadRegistration();
}

void FPlanView::CmRegisterPlanMatch() {
    FGVSDocument* run = GetRunDocument();
    if (!InputDialogsApplied(run)) return;
    FRegisterPlanMatchDialog dialog(this, run);
    if (dialog.Execute() == kPickAccepted) LoadRegistration();
}

void FPlanView::CmRegisterPlanExisting() {
    if (!InputDialogsApplied(GetRunDocument())) return;
    StartPointPick(kPickPlanExisting, kHelpRegisterExisting);
}

void FPlanView::CmRegisterDXFTyped() {
    if (!InputDialogsApplied(GetRunDocument())) return;
    StartPointPick(kPickDXFTyped, kHelpRegisterTyped);
}

void FPlanView::CmRegisterDXFExisting() {
    if (!InputDialogsApplied(GetRunDocument())) return;
    StartPointPick(kPickDXFExisting, kHelpRegisterExisting);
}

void FPlanView::CeDXFRegistration(uiframe::TCommandEnabler& enabler) {
    enabler.Enable(dxfImported || dxfImportedAsObjects);
}

int FPlanView::EvaluatePickedPoints(FPoint* first, FPoint* second, FPoint* third) {
    FGVSDocument* run = GetRunDocument();
    if (first == nullptr || second == nullptr || third == nullptr) return uiframe::IDCANCEL;
    if (pickMode == kPickPlanExisting) {
        FRegisterPlanExistingDialog dialog(this, run, *first, *second, *third);
        return dialog.Execute();
    }
    if (pickMode == kPickDXFTyped) {
        FRegisterDXFTypedDialog dialog(this, run, *first, *second, *third);
        const int result = dialog.Execute();
        if (result == kPickAccepted) {
            FInputImportFunctions& imports = InputImportFunctions();
            if (dxfImportedAsObjects && imports.transformDXFObjects) imports.transformDXFObjects(this);
            if (dxfImported && imports.transformDXFBackground) {
                auto* shared = run != nullptr ? dynamic_cast<FTGData*>(run->GetDrawingData()) : nullptr;
                imports.transformDXFBackground(this, shared);
            }
        }
        return result;
    }
    // Mode 4 (DXF background by existing input) has no evaluation: its three clicks end the pick.
    return uiframe::IDCANCEL;
}

void FPlanView::LoadRegistration() {
    FGVSDocument* run = GetRunDocument();
    FPreferences* preferences = run != nullptr ? run->GetRunPreferences() : nullptr;
    if (preferences == nullptr) return;
    TG_MATRIX_3D matrix;
    MatrixFromStored(preferences->thePlanRegistration, matrix);
    SetRegistrationMatrix(matrix);
    preferences->Forget();
}
