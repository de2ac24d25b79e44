// The common dialogs as appsvc's file dialogs: default extension, must-exist and overwrite
// prompts, another extension handed back; and the tracker's Save Grid File through them.
#include <ui/filedialogs.h>

#include <appsvc/messagebox.h>
#include <appsvc/planview.h>
#include <appsvc/rundocument.h>

#include <uiframe/commdlg.h>
#include <uiframe/testing.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace uiframe;

namespace {

namespace fs = std::filesystem;

// Checks the file dialogs by scripting what the user types and which buttons are pressed. Every
// test gets its own temporary directory holding one existing file, there.grd. Answers are queued
// first, since the dialogs are modal and take them while the call runs; afterwards the test
// compares the returned choice, the path and the message boxes shown. The last test goes through
// the tracker's save command, which adds message boxes of its own.
class CommonFileDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        uiframe::testing::EnsureQt();
        std::string pattern = (fs::temp_directory_path() / "filedialogs_test_XXXXXX").string();
        // mkdtemp replaces the X's inside the buffer it is given, so the string must be writable
        // and dir can be set only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before any test looks for it.
        std::ofstream(Path("there.grd")) << "grid";
    }
    void TearDown() override {
        // Fails a test in which something was asked that the script had no answer for.
        EXPECT_EQ(script.UnexpectedRequests(), 0);
        fs::remove_all(dir);
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    FFileDialogRequest Request(const char* title) const {
        return FFileDialogRequest{title, dir.string(), "grd", "Noise Map Grid (*.grd)|*.grd|"};
    }

    uiframe::testing::Script script;
    fs::path dir;
};

TEST_F(CommonFileDialogsTest, SaveAddsTheDefaultExtensionAndAsksBeforeReplacing) {
    // The extension is added before the file is looked for: "there" becomes there.grd, which
    // exists, so the overwrite question comes and Yes returns the full name. boxAnswers also fixes
    // how many boxes a case may show.
    const struct {
        const char* what;
        std::string typed;
        std::vector<int> boxAnswers;  // the overwrite question
        bool chosen;
        std::string path;
    } cases[] = {
        {"no extension", Path("new"), {}, true, Path("new.grd")},
        {"another extension comes back as typed", Path("new.txt"), {}, true, Path("new.txt")},
        {"existing file, No", Path("there.grd"), {IDNO}, false, ""},
        {"existing file, Yes", Path("there"), {IDYES}, true, Path("there.grd")},
        {"missing directory", Path("nowhere/new.grd"), {IDOK}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The script keeps the boxes of earlier cases, so only the growth of the list counts.
        const std::size_t boxes = script.MessageBoxes().size();
        script.AnswerFileDialogs({{IDOK, c.typed}});
        script.AnswerMessageBoxes(c.boxAnswers);
        std::string path;
        EXPECT_EQ(FileDialogForms().AskSavePath(nullptr, Request("Save Grid File"), path), c.chosen);
        // When nothing was chosen, the content of path is left open.
        if (c.chosen) {
            EXPECT_EQ(path, c.path);
        }
        EXPECT_EQ(script.MessageBoxes().size(), boxes + c.boxAnswers.size());
    }
    EXPECT_EQ(script.FileDialogTitles().back(), "Save Grid File");
}

TEST_F(CommonFileDialogsTest, OpenWantsAnExistingFile) {
    std::string path;
    script.AnswerFileDialogs({{IDOK, Path("missing.grd")}});
    script.AnswerMessageBoxes({IDOK});
    EXPECT_FALSE(FileDialogForms().AskOpenPath(nullptr, Request("Load Grid File"), path));
    ASSERT_EQ(script.MessageBoxes().size(), 1u);
    EXPECT_NE(script.MessageBoxes()[0].text.find("File not found."), std::string::npos);

    // Opening adds the default extension too, so "there" finds there.grd.
    script.AnswerFileDialogs({{IDOK, Path("there")}});
    EXPECT_TRUE(FileDialogForms().AskOpenPath(nullptr, Request("Load Grid File"), path));
    EXPECT_EQ(path, Path("there.grd"));

    script.AnswerFileDialogs({{IDCANCEL, ""}});
    EXPECT_FALSE(FileDialogForms().AskOpenPath(nullptr, Request("Load Grid File"), path));
}

TEST_F(CommonFileDialogsTest, SaveGridFileOntoAnExistingFileIsRefusedAfterTheQuestion) {
    // The installed dialog object is shared by the whole program, so it is remembered here and
    // restored in the last line. The test uses only EXPECT, because a failing ASSERT would return
    // before the restore.
    FFileDialogUi* previous = SetFileDialogUi(nullptr);
    InstallFileDialogForms();
    FTestRunDocument document(nullptr, dir.string());
    FTestPlanView view(&document);
    FScriptedMessageBox box;
    FScopedMessageBox scopedBox(box);
    std::ofstream(Path("temp.grd")) << "new grid";
    view.tracker.AttachGrid(Path("temp.grd"));
    view.tracker.SetKind(kContourSoundLevel);

    // "other.txt" is refused by the command and the dialog comes again; then the existing file.
    script.AnswerFileDialogs({{IDOK, Path("other.txt")}, {IDOK, Path("there.grd")}});
    // Two scripts work side by side: this Yes answers the file dialog's overwrite question, while
    // the FScriptedMessageBox answers the boxes raised by the save command.
    script.AnswerMessageBoxes({IDYES});
    box.Expect("Cannot change extension", kAnswerOk, "Grid Save Error");
    box.Expect("Could not save the file", kAnswerOk, "Contour Error");
    view.tracker.SaveGridFile();
    EXPECT_EQ(box.Pending(), 0u);
    EXPECT_TRUE(box.Failures().empty());
    // Even after Yes the existing file keeps its old text, and the tracker stays attached to
    // temp.grd.
    std::ifstream kept(Path("there.grd"));
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "grid");
    EXPECT_EQ(view.tracker.GridFilePath(), Path("temp.grd"));
    EXPECT_TRUE(view.tracker.IsGridAttached());
    SetFileDialogUi(previous == &FileDialogForms() ? nullptr : previous);
}

}  // namespace
