// The file-open dialog with the import's check box.
#include <ui/fileopendlg.h>

#include <fstream>

#include "barstest.h"

using namespace uiframe;

namespace {

// Scripts the file-open dialog and checks what it reports once it has closed. Each scripted answer
// holds the button, the file name and the state of the check box, and must be queued before
// Execute. The chosen name arrives in the TData that the caller passed in.
class FileOpen : public BarsTest {};

TEST_F(FileOpen, TheBoxStateIsReadAfterOk) {
    const std::string site = (temp.path() / "site.dxf").string();
    // The file has to exist, because the dialog is opened with OFN_FILEMUSTEXIST.
    std::ofstream(site) << "0\nEOF\n";
    TOpenSaveDialog::TData data(OFN_FILEMUSTEXIST, "DXF Files (*.dxf)|*.dxf|", "", "dxf");
    script->AnswerFileDialogs({{IDOK, site, true}});
    FFileOpenDialog dialog(nullptr, data, "Import As Background", kFileOpenTemplate, "Import DXF File");
    EXPECT_FALSE(dialog.IsChecked());
    EXPECT_EQ(dialog.CheckBoxId(), 1039);
    EXPECT_EQ(dialog.CheckBoxText(), "Import As Background");
    EXPECT_EQ(dialog.Execute(), IDOK);
    EXPECT_TRUE(dialog.IsChecked());
    EXPECT_EQ(data.FileName, site);
    ASSERT_EQ(script->FileDialogTitles().size(), 1u);
    EXPECT_EQ(script->FileDialogTitles()[0], "Import DXF File");
}

TEST_F(FileOpen, CancelLeavesTheBoxUnchecked) {
    TOpenSaveDialog::TData data(OFN_FILEMUSTEXIST, "Input Files (*.*)|*.*|");
    // The scripted box is ticked, so the false below comes from the Cancel.
    script->AnswerFileDialogs({{IDCANCEL, "", true}});
    FFileOpenDialog dialog(nullptr, data, "Import Shielding Factors", kFileOpenTemplate,
                           "Import Brisa-2.0 Input File");
    EXPECT_EQ(dialog.Execute(), IDCANCEL);
    EXPECT_FALSE(dialog.IsChecked());
}

TEST_F(FileOpen, AnUncheckedBoxAnswersFalse) {
    TOpenSaveDialog::TData data;
    // No must-exist flag is set here, so the path need not exist.
    script->AnswerFileDialogs({{IDOK, "/runs/a.dat", false}});
    FFileOpenDialog dialog(nullptr, data, "Import Shielding Factors");
    EXPECT_EQ(dialog.Execute(), IDOK);
    EXPECT_FALSE(dialog.IsChecked());
    EXPECT_EQ(dialog.Title(), "Open");
}

}  // namespace
