#pragma once
// The file-open dialog with one extra check box (FFileOpenDialog, box 1039): the DXF import asks
// "Import As Background" ("Import DXF File"), the import of the older program's input files
// "Import Shielding Factors" ("Import Brisa-2.0 Input File"). Callers read IsChecked after a run
// that answered IDOK.
#include <uiframe/commdlg.h>

#include <string>

inline constexpr int kFileOpenTemplate = 1536;
inline constexpr int kFileOpenCheckBoxId = 1039;

class FFileOpenDialog : public uiframe::TFileOpenDialog {
public:
    // checkBoxText: the caption of box 1039 (copied); templateId: the callers' template 1536, kept
    // for them (uiframe's file dialog takes the place of a template); title: the dialog's caption.
    FFileOpenDialog(uiframe::TWindow* parent, TData& data, const char* checkBoxText,
                    int templateId = kFileOpenTemplate, const char* title = nullptr,
                    uiframe::TModule* module = nullptr);

    // Runs the dialog; on IDOK the box's state becomes the checked flag (it stays false otherwise).
    int Execute() override;
    // A click on the box: checked = whether it is now checked.
    void CmCheckBox(bool nowChecked) { checked = nowChecked; }
    bool IsChecked() const { return checked; }
    const std::string& CheckBoxText() const { return checkBoxText; }
    int TemplateId() const { return templateId; }

private:
    bool checked = false;
    std::string checkBoxText;
    int templateId;
};
