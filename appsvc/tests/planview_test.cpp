// The plan view's contour state and the launch dialogs through their scripted user interface.
#include <appsvc/planview.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace {

TEST(ViewFilterTest, ThirtyOneByteFlagsAllOffAtFirst) {
    // Checked at compile time. With 31 flags of one byte each, there is no room for padding or a
    // further member, and the byte comparison in the next test depends on that.
    static_assert(sizeof(FViewFilter) == 31);
    FViewFilter filter;
    for (int flag = 0; flag < FViewFilter::kFlagCount; ++flag) EXPECT_FALSE(filter.Flag(flag)) << flag;
    EXPECT_FALSE(filter.ShowReceivers());
    EXPECT_FALSE(filter.ShowContourDXF());
}

TEST(ViewFilterTest, TheAccessorsReadAndWriteTheirOwnByte) {
    struct Case {
        int flag;
        bool (FViewFilter::*show)() const;
    };
    // Each row ties a flag number to the reader that must report it. The numbers have gaps, so a
    // reader cannot be matched to its flag by counting rows.
    const Case reads[] = {
        {0, &FViewFilter::ShowBarriers},      {1, &FViewFilter::ShowRoadways},
        {2, &FViewFilter::ShowReceivers},     {3, &FViewFilter::ShowTerrainLines},
        {4, &FViewFilter::ShowGroundZones},   {5, &FViewFilter::ShowTreeZones},
        {6, &FViewFilter::ShowBuildings},     {7, &FViewFilter::ShowContourZones},
        {8, &FViewFilter::ShowDXFObjects},    {10, &FViewFilter::ShowContourDXF},
        {11, &FViewFilter::ShowDXFBackground}, {14, &FViewFilter::ShowReceiverText},
        {23, &FViewFilter::ShowReceiverNumbers}, {30, &FViewFilter::IsParallelDesign},
    };
    for (const Case& c : reads) {
        SCOPED_TRACE(c.flag);
        // A new filter for each row means that exactly one flag is set when the bytes are
        // examined.
        FViewFilter filter;
        filter.SetFlag(c.flag, true);
        EXPECT_TRUE((filter.*c.show)());
        // Copying the object out shows the stored bytes without going through the accessors. A
        // reader and writer that agreed on the wrong byte would pass the check above but not the
        // one below.
        unsigned char bytes[sizeof filter];
        std::memcpy(bytes, &filter, sizeof filter);
        for (int at = 0; at < FViewFilter::kFlagCount; ++at) EXPECT_EQ(bytes[at], at == c.flag ? 1 : 0);
    }
    FViewFilter filter;
    // The named setters are checked together: after these four calls flags 10, 2, 14 and 23 must
    // be on and the other 27 off.
    filter.SetShowContourDXF(true);
    filter.SetShowReceivers(true);
    filter.SetShowReceiverText(true);
    filter.SetShowReceiverNumbers(true);
    for (int flag = 0; flag < FViewFilter::kFlagCount; ++flag)
        EXPECT_EQ(filter.Flag(flag), flag == 10 || flag == 2 || flag == 14 || flag == 23) << flag;
    filter.SetShowReceivers(false);
    EXPECT_FALSE(filter.ShowReceivers());
    // Valid flag numbers run from 0 to 30. Writing one step outside either end is ignored, and
    // reading there gives false, so no neighbouring memory is touched.
    filter.SetFlag(31, true);
    filter.SetFlag(-1, true);
    EXPECT_FALSE(filter.Flag(31));
    EXPECT_FALSE(filter.Flag(-1));
}

TEST(ContourTrackerTest, AttachAndDetachTheGridFile) {
    // The name is the part after the last slash or backslash, in upper case; a path without a
    // separator is taken whole. The path itself is kept exactly as given.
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
        // Detaching also empties the name, so code that displays it shows nothing from the old
        // file.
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
    // Clearing drops only the mark that contours exist. The kind last set stays, so GetKind alone
    // does not tell whether there is anything to show.
    tracker.ClearContours();
    EXPECT_FALSE(tracker.HasContours());
    EXPECT_EQ(tracker.GetKind(), kContourNoiseReduction);
    tracker.SetZonePolygons({{0, 0}, {1, 0}, {1, 1}});
    // A second call replaces the first polygon instead of adding to it: one polygon remains, with
    // the 4 points given here and not the earlier 3.
    tracker.SetZonePolygons({{5, 5}, {6, 5}, {6, 6}, {5, 6}});
    ASSERT_EQ(tracker.ZonePolygons().size(), 1u);
    EXPECT_EQ(tracker.ZonePolygons()[0].size(), 4u);
}

TEST(ContourLaunchDialogTest, PlacesAreFilledOnlyOnOk) {
    FScriptedContourLaunchUi ui;
    // The replaced interface is kept so that it can be installed again before the local one goes
    // out of scope.
    FContourLaunchUi* previous = SetContourLaunchUi(&ui);
    // A non-null value that is compared but not dereferenced. It lets the test see that the
    // dialog's constructor sets the caller's pointer to null before Execute runs.
    OdObject* first = reinterpret_cast<OdObject*>(0x1);
    OdObject* second = reinterpret_cast<OdObject*>(0x1);
    // The answer has to be scripted before Execute, which takes it without waiting for anyone.
    ui.Answer(kAnswerCancel);
    FMultiContourLaunchDialog multi(nullptr, kContourLevelDifference, nullptr, &first, &second, nullptr);
    EXPECT_EQ(first, nullptr) << "places start empty";
    EXPECT_EQ(multi.Execute(), kAnswerCancel);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);

    OdObject* design = reinterpret_cast<OdObject*>(0x1);
    // An OK answer carries the chosen objects, one for each place. The single dialog has one
    // place, so the list has one entry, here null.
    ui.Answer(kAnswerOk, {nullptr});
    FContourLaunchDialog single(nullptr, kContourNoiseReduction, nullptr, &design, nullptr);
    EXPECT_EQ(single.Execute(), kAnswerOk);
    EXPECT_EQ(design, nullptr);
    ASSERT_EQ(ui.Dialogs().size(), 2u);
    EXPECT_EQ(ui.Dialogs()[0].resourceId, kMultiContourLaunchDialogResource);
    // The number of places follows the dialog: two for the multi dialog, for its two object
    // pointers, and one for the single dialog.
    EXPECT_EQ(ui.Dialogs()[0].places, 2);
    EXPECT_EQ(ui.Dialogs()[1].resourceId, kContourLaunchDialogResource);
    EXPECT_EQ(ui.Dialogs()[1].kind, kContourNoiseReduction);
    EXPECT_EQ(ui.Dialogs()[1].places, 1);
    // This must come before the last check, which relies on the scripted interface no longer being
    // installed.
    SetContourLaunchUi(previous);

    // Headless: Cancel.
    FContourLaunchDialog headless(nullptr, kContourSoundLevel, nullptr, &design, nullptr);
    EXPECT_EQ(headless.Execute(), kAnswerCancel);
}

}  // namespace
