// The file-open dialog with the import's check box.
#include <ui/fileopendlg.h>

// Runs the open dialog with one extra check box and, after OK, passes the state of that box to
// CmCheckBox; after any other result the box is not reported.
FFileOpenDialog::FFileOpenDialog(uiframe::TWindow* parent, TData& data, const char* checkBoxText,
                                 int templateId, const char* title, uiframe::TModule*)
    : TFileOpenDialog(parent, data, title != nullptr ? title : "Open"),
      checkBoxText(checkBoxText != nullptr ? checkBoxText : ""),
      templateId(templateId) {
    // The parameter of the same name hides the member and may be null, hence this->.
    AddCheckBox(kFileOpenCheckBoxId, this->checkBoxText, false);
}

int FFileOpenDialog::Execute() {
    const int result = TFileOpenDialog::Execute();
    if (result == uiframe::IDOK) CmCheckBox(CheckBoxState());
    return result;
}
