// The plan view's contour state and the launch dialogs through their scripted user interface.
#include <appsvc/planview.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(ContourTrackerTest, AttachAndDetachTheGridFile) {
    const std::pair<std::string, std::string> cases[] = {
        {"/runs/my run/temp.grd", "TEMP.GRD"},
        {"C:\\runs\\Run1\\Grid_a.grd", "GRID_A.GRD"},
        {"plain.grd", "PLAIN.GRD"},
    };
    for (const auto& [path, name] : cases) {
        FContourTracker tracker;
        EXPECT_TRUE(tracker.NoGridFile());
        tracker.AttachGrid(path);
        EXPECT_TRUE(tracker.IsGridAttached());
        EXPECT_EQ(tracker.GridFilePath(), path);
        EXPECT_EQ(tracker.GridFileName(), name);
        tracker.DetachGrid();
        EXPECT_FALSE(tracker.IsGridAttached());
        EXPECT_TRUE(tracker.NoGridFile());
        EXPECT_EQ(tracker.GridFileName(), "");
    }
    FContourTracker tracker;
    EXPECT_EQ(tracker.GetKind(), kContourNone);
    tracker.SetContours(kContourNoiseReduction);
    EXPECT_TRUE(tracker.HasContours());
    EXPECT_EQ(tracker.GetKind(), kContourNoiseReduction);
    tracker.ClearContours();
    EXPECT_FALSE(tracker.HasContours());
    EXPECT_EQ(tracker.GetKind(), kContourNoiseReduction);
    tracker.SetZonePolygons({{0, 0}, {1, 0}, {1, 1}});
    tracker.SetZonePolygons({{5, 5}, {6, 5}, {6, 6}, {5, 6}});
    ASSERT_EQ(tracker.ZonePolygons().size(), 1u);
    EXPECT_EQ(tracker.ZonePolygons()[0].size(), 4u);
}

TEST(ContourLaunchDialogTest, PlacesAreFilledOnlyOnOk) {
    FScriptedContourLaunchUi ui;
    FContourLaunchUi* previous = SetContourLaunchUi(&ui);
    OdObject* first = reinterpret_cast<OdObject*>(0x1);
    OdObject* second = reinterpret_cast<OdObject*>(0x1);
    ui.Answer(kAnswerCancel);
    FMultiContourLaunchDialog multi(nullptr, kContourLevelDifference, nullptr, &first, &second, nullptr);
    EXPECT_EQ(first, nullptr) << "places start empty";
    EXPECT_EQ(multi.Execute(), kAnswerCancel);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);

    OdObject* design = reinterpret_cast<OdObject*>(0x1);
    ui.Answer(kAnswerOk, {nullptr});
    FContourLaunchDialog single(nullptr, kContourNoiseReduction, nullptr, &design, nullptr);
    EXPECT_EQ(single.Execute(), kAnswerOk);
    EXPECT_EQ(design, nullptr);
    ASSERT_EQ(ui.Dialogs().size(), 2u);
    EXPECT_EQ(ui.Dialogs()[0].resourceId, kMultiContourLaunchDialogResource);
    EXPECT_EQ(ui.Dialogs()[0].places, 2);
    EXPECT_EQ(ui.Dialogs()[1].resourceId, kContourLaunchDialogResource);
    EXPECT_EQ(ui.Dialogs()[1].kind, kContourNoiseReduction);
    EXPECT_EQ(ui.Dialogs()[1].places, 1);
    SetContourLaunchUi(previous);

    // Headless: Cancel.
    FContourLaunchDialog headless(nullptr, kContourSoundLevel, nullptr, &design, nullptr);
    EXPECT_EQ(headless.Execute(), kAnswerCancel);
}

}  // namespace
