// Command 52 of the input views, "Import Brisa 2.0 File": the pending-dialog question, the file
// dialog with its "Import Shielding Factors" box, the import, and the view zoomed and the run
// marked changed after a success. InstallBrisaImport puts it into the views' import table.
#include <brismer/brisinput.h>

#include <ui/fileopendlg.h>
#include <ui/gvsdoc.h>
#include <ui/iobjview.h>
#include <ui/shellservices.h>

#include <appsvc/cursor.h>

#include <uiframe/commdlg.h>

void ImportBrisaFile(FInputObjectView* view) {
    if (view == nullptr) return;
    FGVSDocument* run = view->GetRunDocument();
    if (run == nullptr) return;
    // An input dialog with unapplied changes asks 25624 (Yes applies, No discards); after Cancel
    // it answers the query and the command ends with that dialog on top.
    if (uiframe::TView* dialog = run->QueryEditingViews(1, kMsgBrisaApplyChanges, nullptr)) {
        if (uiframe::TWindow* window = dialog->GetWindow()) window->BringWindowToTop();
        return;
    }
    uiframe::TOpenSaveDialog::TData data(
        uiframe::OFN_FILEMUSTEXIST | uiframe::OFN_PATHMUSTEXIST | uiframe::OFN_HIDEREADONLY, kBrisaFileFilter,
        {}, "dat");
    FFileOpenDialog chooser(view, data, kBrisaShieldingBox, kFileOpenTemplate, kBrisaImportTitle);
    if (chooser.Execute() != uiframe::IDOK) return;

    bool imported = false;
    {
        FBrisaInput input(view, run);
        SetWindowCursor(AsFWindow(view), kCursorWait);
        imported = input.Import(data.FileName, chooser.IsChecked());
        SetWindowCursor(AsFWindow(view), kCursorArrow);
    }
    if (!imported) return;
    view->ZoomFullView();
    view->SetDirty(true, true);
}

void InstallBrisaImport() {
    InputImportFunctions().importBrisaFile = &ImportBrisaFile;
}
