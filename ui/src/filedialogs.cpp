// The common open and save dialogs as appsvc's file dialogs (see ui/filedialogs.h).
#include <ui/filedialogs.h>

#include <appsvc/planview.h>

#include <uiframe/commdlg.h>

using namespace uiframe;

namespace {

// Answers appsvc's requests for a save path or an open path with the common dialogs of uiframe.
// Both overrides turn the request's filter, directory and default extension into dialog data,
// build their dialog on the owner window and let Ask run it. One object, created at the first call
// of FileDialogForms, serves the whole program. InstallFileDialogForms hands that object to
// appsvc, so it has to run before appsvc needs a path.
class CommonFileDialogs final : public FFileDialogUi {
public:
    bool AskSavePath(FWindow* owner, const FFileDialogRequest& request, std::string& path) override {
        TOpenSaveDialog::TData data(OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY, request.filter,
                                    request.directory, request.defaultExtension);
        TFileSaveDialog dialog(Owner(owner), data, request.title);
        return Ask(dialog, path);
    }
    bool AskOpenPath(FWindow* owner, const FFileDialogRequest& request, std::string& path) override {
        TOpenSaveDialog::TData data(OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY, request.filter,
                                    request.directory, request.defaultExtension);
        TFileOpenDialog dialog(Owner(owner), data, request.title);
        return Ask(dialog, path);
    }

private:
    // The program hands its windows to appsvc as FWindow handles of uiframe windows.
    static TWindow* Owner(FWindow* owner) { return reinterpret_cast<TWindow*>(owner); }
    // Cancel and an empty file name both return false and leave path as the caller passed it.
    static bool Ask(TOpenSaveDialog& dialog, std::string& path) {
        dialog.Data().FilterIndex = 0;
        if (dialog.Execute() != IDOK || dialog.Data().FileName.empty()) return false;
        path = dialog.Data().FileName;
        return true;
    }
};

}  // namespace

FFileDialogUi& FileDialogForms() {
    static CommonFileDialogs forms;
    return forms;
}

void InstallFileDialogForms() { SetFileDialogUi(&FileDialogForms()); }
