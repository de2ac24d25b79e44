// The contour tracker's file commands on a test plan view: grid files loaded, saved (never over an
// existing file) and deleted, contour sets deleted, and the display name of an attached grid.
#include <calcsnd/contourdxf.h>
#include <calcsnd/gridfile.h>

#include <appsvc/messagebox.h>
#include <appsvc/planview.h>
#include <appsvc/rundocument.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ContourTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "contourtracker_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        document = std::make_unique<FTestRunDocument>(nullptr, dir.string());
        view = std::make_unique<FTestPlanView>(document.get());
        previousFiles = SetFileDialogUi(&files);
    }
    void TearDown() override {
        SetFileDialogUi(previousFiles);
        EXPECT_EQ(box.Pending(), 0u);
        EXPECT_TRUE(box.Failures().empty());
        view.reset();
        fs::remove_all(dir);
    }
    std::string PathOf(const std::string& name) const { return (dir / name).string(); }
    // A grid file with the texts given (kind and zone texts of the grid format) and nothing else.
    std::string GridFile(const std::string& name, const std::vector<std::string>& texts) {
        const std::string path = PathOf(name);
        FGridWriter writer(path);
        writer.SetFloatFormat();
        writer.WriteVersion();
        for (const std::string& text : texts) writer.WriteText(text);
        writer.WriteEnd();
        writer.Close();
        EXPECT_TRUE(writer.Good());
        return path;
    }
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    FContourTracker& Tracker() { return view->tracker; }

    fs::path dir;
    std::unique_ptr<FTestRunDocument> document;
    std::unique_ptr<FTestPlanView> view;
    FScriptedMessageBox box;
    FScopedMessageBox scopedBox{box};
    FScriptedFileDialogUi files;
    FFileDialogUi* previousFiles = nullptr;
};

TEST(ContourTrackerNameTest, DisplayNameIsTheUpperCaseFileNameOfAnyPathForm) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\runs\\r1\\temp.grd", "TEMP.GRD"},
        {"/runs/r1/temp.grd", "TEMP.GRD"},
        {"D:grid.grd", "GRID.GRD"},
        {"plain.grd", "PLAIN.GRD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FContourTracker tracker;
        tracker.AttachGrid(c.path);
        EXPECT_EQ(tracker.GridFileName(), c.name);
        EXPECT_EQ(tracker.GridFilePath(), c.path);  // the real path stays for the file work
        EXPECT_TRUE(tracker.IsGridAttached());
    }
}

TEST(ContourTrackerZoneTest, OutlineFromArraysNeedsThreeVertices) {
    FContourTracker tracker;
    const float xs[] = {0, 10, 10, 0};
    const float ys[] = {0, 0, 10, 10};
    tracker.SetZonePolygons(4, xs, ys);
    ASSERT_EQ(tracker.ZonePolygons().size(), 1u);
    EXPECT_EQ(tracker.ZonePolygons()[0][2].x, 10.0);
    EXPECT_EQ(tracker.ZonePolygons()[0][2].y, 10.0);
    tracker.SetZonePolygons(2, xs, ys);
    EXPECT_TRUE(tracker.ZonePolygons().empty());
    tracker.SetZonePolygons(4, nullptr, nullptr);
    EXPECT_TRUE(tracker.ZonePolygons().empty());
}

TEST_F(ContourTrackerTest, SaveContourSetTwiceSaysNothingToSaveTheSecondTime) {
    Tracker().SetContours(kContourSoundLevel);
    files.Choose(PathOf("first.txt")).Choose(PathOf("first.slc"));
    box.Expect("Cannot change extension", kAnswerOk, "Contour Save Error");
    Tracker().SaveContourSet();
    EXPECT_TRUE(fs::exists(PathOf("first.slc")));
    EXPECT_FALSE(fs::exists(PathOf("first.txt")));
    ASSERT_EQ(files.Requests().size(), 2u);  // the dialog again after the wrong extension
    box.Expect("No contour to save", kAnswerOk, "Contour Error");
    Tracker().SaveContourSet();
    EXPECT_EQ(files.Requests().size(), 2u);
}

TEST_F(ContourTrackerTest, SaveGridFileMovesTheGridAndAttachesItAsSaved) {
    const std::string grid = GridFile("temp.grd", {"RKV=SoundLevel"});
    const std::string before = Contents(grid);
    Tracker().AttachGrid(grid);
    Tracker().SetKind(kContourSoundLevel);

    files.Choose(PathOf("kept.txt")).Choose(PathOf("kept.grd"));
    box.Expect("Cannot change extension", kAnswerOk, "Grid Save Error");
    Tracker().SaveGridFile();
    EXPECT_FALSE(fs::exists(grid));
    EXPECT_EQ(Contents(PathOf("kept.grd")), before);
    EXPECT_EQ(Tracker().GridFilePath(), PathOf("kept.grd"));
    EXPECT_EQ(Tracker().GridFileName(), "KEPT.GRD");
    EXPECT_FALSE(Tracker().IsGridAttached());
    ASSERT_EQ(files.Requests().size(), 2u);
    EXPECT_EQ(files.Requests()[0].title, "Save Grid File");
    EXPECT_EQ(files.Requests()[0].defaultExtension, "grd");
    EXPECT_EQ(files.Requests()[0].filter, "Noise Map Grid (*.grd)|*.grd|");
    EXPECT_EQ(files.Requests()[0].directory, dir.string());
}

TEST_F(ContourTrackerTest, SaveGridFileNeverReplacesAnExistingFile) {
    const std::string grid = GridFile("temp.grd", {"RKV=NoiseReduction"});
    const std::string other = GridFile("other.grd", {"RKV=SoundLevel"});
    const std::string otherBefore = Contents(other);
    Tracker().AttachGrid(grid);
    Tracker().SetKind(kContourNoiseReduction);
    files.Choose(other);
    box.Expect("Could not save the file", kAnswerOk, "Contour Error");
    Tracker().SaveGridFile();
    EXPECT_EQ(Contents(other), otherBefore);
    EXPECT_TRUE(fs::exists(grid));
    EXPECT_EQ(Tracker().GridFilePath(), grid);
    EXPECT_TRUE(Tracker().IsGridAttached());  // still the unsaved grid
}

TEST_F(ContourTrackerTest, SaveGridFileWithoutGridOrKindHasNothingToSave) {
    const struct {
        const char* what;
        bool attach;
        int kind;
    } cases[] = {{"no grid", false, kContourSoundLevel}, {"no kind", true, kContourNone}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tracker().DetachGrid();
        if (c.attach) Tracker().AttachGrid(GridFile("temp.grd", {}));
        Tracker().SetKind(c.kind);
        box.Expect("No contour to save", kAnswerOk, "Contour Error");
        Tracker().SaveGridFile();
        EXPECT_TRUE(files.Requests().empty());
    }
}

TEST_F(ContourTrackerTest, LoadGridFileAsksAboutTheUnsavedGridThenTakesKindAndZone) {
    const std::string loaded =
        GridFile("loaded.grd", {"ZONE=4(0.00,0.00)(50.00,0.00)(50.00,40.00)(0.00,40.00)", "RKV=LevelDifference"});
    Tracker().AttachGrid(PathOf("temp.grd"));
    Tracker().SetContours(kContourSoundLevel);

    box.Expect("An unsaved grid file is attached.Attach anyway?", kAnswerNo, "Contour Error");
    Tracker().LoadGridFile();
    EXPECT_TRUE(files.Requests().empty());
    EXPECT_TRUE(Tracker().IsGridAttached());

    box.Expect("An unsaved grid file is attached.Attach anyway?", kAnswerYes, "Contour Error");
    files.Choose(loaded);
    Tracker().LoadGridFile();
    EXPECT_FALSE(Tracker().IsGridAttached());
    EXPECT_EQ(Tracker().GridFilePath(), loaded);
    EXPECT_EQ(Tracker().GridFileName(), "LOADED.GRD");
    EXPECT_EQ(Tracker().ContourKind(), kContourLevelDifference);
    EXPECT_TRUE(Tracker().HasContours());  // the contours shown are another matter
    ASSERT_EQ(Tracker().ZonePolygons().size(), 1u);
    EXPECT_EQ(Tracker().ZonePolygons()[0].size(), 4u);
    EXPECT_EQ(Tracker().ZonePolygons()[0][2].y, 40.0);
    EXPECT_EQ(files.Requests()[0].title, "Load Grid File");
    EXPECT_EQ(files.Requests()[0].directory, dir.string());

    // Loaded, so no question the next time.
    files.Choose("");
    Tracker().LoadGridFile();
}

TEST_F(ContourTrackerTest, LoadGridFileWithoutKindAttachesButCannotBeSaved) {
    Tracker().SetKind(kContourSoundLevel);
    files.Choose(GridFile("bare.grd", {}));
    Tracker().LoadGridFile();
    EXPECT_EQ(Tracker().ContourKind(), kContourNone);
    EXPECT_TRUE(Tracker().ZonePolygons().empty());
    EXPECT_EQ(Tracker().GridFileName(), "BARE.GRD");
    box.Expect("No contour to save", kAnswerOk, "Contour Error");
    Tracker().SaveGridFile();
}

TEST_F(ContourTrackerTest, LoadGridFileRefusesADamagedFileAndKeepsTheState) {
    const std::string damaged = PathOf("damaged.grd");
    std::ofstream(damaged, std::ios::binary) << "TITL\xff\xff\xff\x7f not a grid";
    Tracker().AttachGrid(PathOf("temp.grd"));
    Tracker().ClearGridFlag();
    Tracker().SetKind(kContourSoundLevel);
    files.Choose(damaged);
    box.Expect("not a readable grid file", kAnswerOk, "Contour Error");
    Tracker().LoadGridFile();
    EXPECT_EQ(Tracker().GridFilePath(), PathOf("temp.grd"));
    EXPECT_EQ(Tracker().ContourKind(), kContourSoundLevel);
}

TEST_F(ContourTrackerTest, DeleteGridFileDetachesOnlyTheAttachedGrid) {
    const std::string attached = GridFile("temp.grd", {"RKV=SoundLevel"});
    const std::string other = GridFile("other.grd", {});
    Tracker().AttachGrid(attached);
    Tracker().SetKind(kContourSoundLevel);

    files.Choose(other);
    Tracker().DeleteGridFile();
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(Tracker().GridFilePath(), attached);

    // The same file by another spelling of its path.
    files.Choose((dir / "." / "temp.grd").string());
    Tracker().DeleteGridFile();
    EXPECT_FALSE(fs::exists(attached));
    EXPECT_TRUE(Tracker().NoGridFile());
    EXPECT_FALSE(Tracker().IsGridAttached());
    EXPECT_EQ(Tracker().ContourKind(), kContourSoundLevel);
    ASSERT_EQ(files.Requests().size(), 2u);
    EXPECT_EQ(files.Requests()[0].title, "Delete Grid File");
    EXPECT_EQ(files.Requests()[0].directory, "");
}

TEST_F(ContourTrackerTest, DeleteContourSetDeletesTheChosenFileAndKeepsTheState) {
    const std::string set = PathOf("old.ldc");
    std::ofstream(set) << "  0\nEOF\n";
    Tracker().SetContours(kContourLevelDifference);
    files.Choose(set);
    Tracker().DeleteContourSet();
    EXPECT_FALSE(fs::exists(set));
    EXPECT_TRUE(Tracker().HasContours());
    ASSERT_EQ(files.Requests().size(), 1u);
    EXPECT_EQ(files.Requests()[0].title, "Delete Contour Set");
    EXPECT_EQ(files.Requests()[0].filter,
              "Sound Level (*.slc)|*.slc|Noise Reduction (*.nrc)|*.nrc|Level Difference (*.ldc)|*.ldc|");
    // A file that is not there: nothing reported.
    files.Choose(PathOf("gone.slc"));
    Tracker().DeleteContourSet();
}

TEST_F(ContourTrackerTest, CommandsOfATrackerWithoutViewDoNothing) {
    FContourTracker tracker;
    tracker.AttachGrid(PathOf("temp.grd"));
    tracker.SetKind(kContourSoundLevel);
    tracker.SaveGridFile();
    tracker.LoadGridFile();
    tracker.DeleteGridFile();
    tracker.DeleteContourSet();
    tracker.SaveContourSet();
    tracker.LoadContourSet();
    EXPECT_TRUE(files.Requests().empty());
    EXPECT_TRUE(tracker.IsGridAttached());
}

}  // namespace
