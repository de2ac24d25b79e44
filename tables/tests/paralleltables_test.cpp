// The tables of one parallel-barrier design on a run written and opened again through the
// kernel: rows as exported, the design row, a table without a design, the design notifications
// (deleted, replaced, calculated), objects of another design, traffic applied, and printing
// without a parallel barrier view.
#include "tables_fixture.h"

#include <tables/paratbl.h>

#include <ui/pbarview.h>
#include <ui/tableprinters.h>

#include <algorithm>
#include <cfloat>

namespace tables_test {
namespace {

// Checks the tables that show one parallel-barrier design. StoreDesigns writes two designs, using
// NewPoint to make each point, which the caller must give up after appending it. The tests fetch a
// design by name, open tables on it, and compare exported lines or grid text. Notifications go out
// through Notify with the address of a local record. A design fetched with Design is held until
// the test's last use of it and given up before the run is reverted, and members read from its
// lists go back with Unget before that.
template <class Point>
Point* NewPoint(OdBase* base, int16_t number, float x, float y, int* r) {
    auto* point = new Point();
    if (*r >= 0) *r = point->Assign(base);
    point->theNumber = number;
    point->X() = x;
    point->Y() = y;
    return point;
}

// Design "PB1": surface "Wall 1" (three points, NRC 0.05 and 0.9, a note and a point note),
// locations "L1" (height 12.34 ft, increase 3.5 stored) and "L2" (nothing stored), roadway "Src"
// (autos 1000 at 55 mph, user vehicle 1 40 at 45). Design "PB2": one surface "Other".
int StoreDesigns(OdBase* base) {
    // Shared by all the steps below, NewPoint included: once it is negative the later kernel calls
    // are skipped, while every object is still created and given up, and the first failure is
    // returned.
    int r = 0;
    auto* traffic = new FTrafficChoice();
    r = traffic->Assign(base);
    // Type 0 supplies the 1000 and 55 expected in the built-in roadway table, type 5 the 40 and 45
    // in the user-defined one.
    for (auto [kind, volume, speed] : {std::tuple{0, 1000, 55.0f}, std::tuple{5, 40, 45.0f}}) {
        auto* flow = new FVehicleFlowStruct();
        if (r >= 0) r = flow->Assign(base);
        flow->theVehicleType = kind;
        flow->theHourlyVolume = volume;
        flow->theHourlySpeed = speed;
        if (r >= 0) r = traffic->theFlows.Append(flow, 1);
        flow->Forget();
    }
    // The traffic is stored on its own, ahead of the design whose source refers to it.
    if (r >= 0) r = traffic->Store(OdDEEP);
    for (const char* name : {"PB1", "PB2"}) {
        const bool first = std::string(name) == "PB1";
        auto* design = new RVDesign();
        if (r >= 0) r = design->Assign(base);
        design->theName = name;
        // With state 0 the location table shows dashes, even though L1 already has an increase
        // stored.
        design->theCalcState = 0;
        auto* surface = new RVSurface();
        if (r >= 0) r = surface->Assign(base);
        surface->theName = first ? "Wall 1" : "Other";
        surface->theNotes = first ? "absorptive" : "";
        // The link is set both ways: the surface refers to its design here and is appended to the
        // design's list below.
        surface->theDesign.SetReference(design, 0);
        // The third value, 0.0, is exported as an empty field, which is why the line of point 3
        // ends with a comma.
        const float nrc[] = {0.05f, 0.9f, 0.0f};
        for (int16_t n = 1; n <= 3; ++n) {
            // Gives the points (10, 0), (20, 0) and (30, 12) in both designs; the surfaces differ
            // just in name and notes.
            auto* point = NewPoint<RVSurfacePoint>(base, n, 10.0f * n, n == 3 ? 12.0f : 0.0f, &r);
            point->theNRC = nrc[n - 1];
            // The point's name serves as its note in the cross-section table, where it appears as
            // Wall 1::2  joint.
            if (first && n == 2) point->theName = "joint";
            if (r >= 0) r = surface->thePoints.Append(point, 1);
            point->Forget();
        }
        if (r >= 0) r = design->theSurfaces.Append(surface, 1);
        surface->Forget();
        // PB2 stays without locations and roadways; the tests use it as the design that is not
        // shown and as the replacement.
        if (first) {
            // FLT_MAX stands for no stored increase, so L2 shows dashes even after a completed
            // calculation.
            for (auto [locationName, increase] : {std::pair{"L1", 3.5f}, std::pair{"L2", FLT_MAX}}) {
                auto* location = new RVReceiver();
                if (r >= 0) r = location->Assign(base);
                location->theName = locationName;
                location->theComputedIncrease = increase;
                location->theDesign.SetReference(design, 0);
                auto* point = NewPoint<FPoint>(base, 1, 5.0f, 12.34f, &r);
                if (r >= 0) r = location->thePoints.Append(point, 1);
                point->Forget();
                if (r >= 0) r = design->theReceivers.Append(location, 1);
                location->Forget();
            }
            auto* source = new RVSource();
            if (r >= 0) r = source->Assign(base);
            source->theName = "Src";
            source->theNumber = 1;
            source->theDesign.SetReference(design, 0);
            // The source refers to the traffic object and does not hold the numbers itself, so a
            // later change to a flow reaches the roadway row through this reference.
            source->theTrafficChoice.SetReference(traffic, 0);
            auto* point = NewPoint<FPoint>(base, 1, -20.0f, 0.0f, &r);
            if (r >= 0) r = source->thePoints.Append(point, 1);
            point->Forget();
            if (r >= 0) r = design->theSources.Append(source, 1);
            source->Forget();
        }
        // The deep store runs after all lists are filled, so that it takes in surfaces, locations
        // and the source with their points.
        if (r >= 0) r = design->Store(OdDEEP);
        design->Forget();
    }
    // Held until here because the source made in the loop refers to it.
    traffic->Forget();
    return r;
}

class ParallelTablesTest : public TableTest {
protected:
    // The stored design named name (the caller forgets it).
    static RVDesign* Design(FGVSDocument* run, const char* name) {
        RVDesignAllSet all(run->GetBase());
        int status = all.Seek(0, OdSTART);
        while (status == 0) {
            OdObject* object = nullptr;
            if (all.Get(object, 0, OdCURRENT) != 0) break;
            auto* design = dynamic_cast<RVDesign*>(object);
            // Returned without Forget, so the reference passes to the caller; designs that don't
            // match are given up before the next step.
            if (design != nullptr && std::string(design->theName.StrGet()) == name) return design;
            object->Forget();
            status = all.Seek(1, OdCURRENT);
        }
        return nullptr;
    }
    // Joins columns 1, 3 and 2 of grid row 8. The tests search the result for a part of it, so the
    // order of the columns doesn't matter to them. The grid has to be shown before its text is
    // read.
    static std::string DesignRow(FTableView& table) {
        // The design row is the seventh of the title block, below the blank top row.
        std::string text = spread::testing::CellText(*table.GetGrid(), 1, 8) + "|" +
                           spread::testing::CellText(*table.GetGrid(), 3, 8) +
                           spread::testing::CellText(*table.GetGrid(), 2, 8);
        return text;
    }
    static void Notify(FGVSDocument* run, int event, void* record) {
        // The record travels as an integer holding its address, so it must outlive this call; the
        // tests keep it in a local variable.
        static_cast<uiframe::TDocument*>(run)->NotifyViews(event, reinterpret_cast<intptr_t>(record));
        uiframe::testing::Pump();
    }
};

TEST_F(ParallelTablesTest, RowsOfEachTableAsExported) {
    FGVSDocument* run = SavedRun("parallel", &StoreDesigns);
    ASSERT_NE(run, nullptr);
    RVDesign* design = Design(run, "PB1");
    ASSERT_NE(design, nullptr);
    struct Case {
        const char* view;
        bool (*open)(uiframe::TDocument*, OdObject*);
        std::vector<std::string> lines;
    };
    // One pair of empty cells. Four of them follow the single filled volume and speed pair in each
    // roadway line.
    const std::string e2 = "\"\",\"\",";
    const std::vector<Case> cases = {
        {"cross section", &OpenParallelCrossInputTable,
         {"\"Wall 1\",\"\",1,10.0,0.00,0.05", "\"\",\"\",2,20.0,0.00,0.90", "\"\",\"\",3,30.0,12.00,",
          "\"Wall 1  absorptive\"", "\"Wall 1::2  joint\""}},
        // Before the first calculation every location shows "--- ".
        {"analysis locations", &OpenParallelLocationTable,
         {"\"L1\",5.0,12.34,\"--- \"", "\"L2\",5.0,12.34,\"--- \""}},
        {"roadways, built-in", &OpenPredefinedParallelRoadwayInputTable,
         {"\"Src\",1,Average,-20.0,0.00,1000,55," + e2 + e2 + e2 + e2}},
        {"roadways, user-defined", &OpenUserDefinedParallelRoadwayInputTable,
         {"\"Src\",1,Average,-20.0,0.00,40,45," + e2 + e2 + e2 + e2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        ASSERT_TRUE(c.open(run, design));
        auto* table = LastTable<FParallelDesignTable>(run);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->GetDesign(), design);
        // The whole list is compared, so a missing, extra or reordered line fails as well as a
        // wrong value.
        EXPECT_EQ(ExportLines(*table), c.lines);
        Show(*table);
        EXPECT_NE(DesignRow(*table).find("PARALLEL BARRIER DESIGN:"), std::string::npos);
        EXPECT_NE(DesignRow(*table).find("PB1"), std::string::npos) << DesignRow(*table);
        Picture(*table, std::string("table-") + table->GetViewName());
    }
    // Metric: lengths in metres, the speed in km/h, NRC and volumes unchanged.
    auto* roadways = LastTable<FParallelRoadwayInputTable>(run);
    ASSERT_NE(roadways, nullptr);
    // The user-defined table was opened last, so this is its line, with volume 40. -20 ft is
    // -6.096 m, shown as -6.1, and 45 mph is 72.4 km/h, shown as 72.
    EXPECT_EQ(ExportLines(*roadways, 1)[0], "\"Src\",1,Average,-6.1,0.00,40,72," + e2 + e2 + e2 + e2);
    design->Forget();
    EXPECT_TRUE(run->Revert(true));
}

// Follows one cross-section table through refusal, replacement and closing, then a location table
// through two calculation states. The order matters: after the replacement the table holds PB2, so
// the roles of the two designs are swapped in the checks that follow.
TEST_F(ParallelTablesTest, TheDesignNotificationsAndObjectsOfAnotherDesign) {
    FGVSDocument* run = SavedRun("parallel", &StoreDesigns);
    ASSERT_NE(run, nullptr);
    RVDesign* design = Design(run, "PB1");
    RVDesign* other = Design(run, "PB2");
    ASSERT_NE(design, nullptr);
    ASSERT_NE(other, nullptr);

    // A table without a design: empty name, the empty-table line, no object taken.
    ASSERT_TRUE(OpenParallelCrossInputTable(run, nullptr));
    auto* empty = LastTable<FParallelCrossInputTable>(run);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetDesign(), nullptr);
    // Kind -2 is the empty-table line, expected directly below the header.
    EXPECT_EQ(empty->GetRows()[empty->GetHeaderRows()]->GetRowKind(), -2);
    OdObject* surface = nullptr;
    ASSERT_EQ(design->theSurfaces.Seek(0, OdSTART), 0);
    // An object read from a list this way goes back to the same list with Unget, not with Forget.
    ASSERT_EQ(design->theSurfaces.Get(surface, 0, OdCURRENT), 0);
    ViewNotificationStruct record;
    record.kind = 12;
    record.object.SetReference(surface, 0);
    // The same record is refused here and accepted by the next table, so the answer depends on the
    // table's design and not on the kind 12 alone.
    EXPECT_FALSE(empty->AcceptsObject(&record));
    // Closed so that the later lookups find the table opened next, and so that the last one can
    // expect no cross-section table at all.
    empty->CloseWindow(2);
    uiframe::testing::Pump();

    ASSERT_TRUE(OpenParallelCrossInputTable(run, design));
    auto* cross = LastTable<FParallelCrossInputTable>(run);
    ASSERT_NE(cross, nullptr);
    EXPECT_TRUE(cross->AcceptsObject(&record));
    // Another design's surface is not taken.
    OdObject* otherSurface = nullptr;
    ASSERT_EQ(other->theSurfaces.Seek(0, OdSTART), 0);
    ASSERT_EQ(other->theSurfaces.Get(otherSurface, 0, OdCURRENT), 0);
    const std::vector<std::string> before = ExportLines(*cross);
    // Sent with the kind the table does accept, so that the design alone decides.
    NotifyObject(run, vnObjectModified, 12, otherSurface);
    EXPECT_EQ(ExportLines(*cross), before);
    other->theSurfaces.Unget(otherSurface);
    design->theSurfaces.Unget(surface);

    // 68 moves the table to the replacement and rebuilds it.
    DesignReplacedNotificationStruct replaced{design, other};
    // The record names the design being left first and its replacement second.
    Notify(run, vnParallelDesignReplaced, &replaced);
    EXPECT_EQ(cross->GetDesign(), other);
    EXPECT_EQ(ExportLines(*cross), (std::vector<std::string>{"\"Other\",\"\",1,10.0,0.00,0.05",
                                                             "\"\",\"\",2,20.0,0.00,0.90",
                                                             "\"\",\"\",3,30.0,12.00,"}));
    // 66 for another design changes nothing; for the held one the table closes.
    DesignNotificationStruct deletedOther{design};
    Notify(run, vnParallelDesignDeleted, &deletedOther);
    EXPECT_NE(LastTable<FParallelCrossInputTable>(run), nullptr);
    DesignNotificationStruct deleted{other};
    Notify(run, vnParallelDesignDeleted, &deleted);
    // Null also shows that the first, empty table is gone.
    EXPECT_EQ(LastTable<FParallelCrossInputTable>(run), nullptr);

    // 67: the location table rebuilds; increases only for a completed calculation.
    ASSERT_TRUE(OpenParallelLocationTable(run, design));
    auto* locations = LastTable<FParallelLocationTable>(run);
    ASSERT_NE(locations, nullptr);
    for (auto [state, l1] : {std::pair{1, "3.5"}, std::pair{2, "\"--- \""}}) {
        SCOPED_TRACE(state);
        // The state is set on the object held here and not stored; the table was opened with this
        // same object.
        design->theCalcState = state;
        DesignNotificationStruct calculated{design};
        Notify(run, vnParallelResultsChanged, &calculated);
        std::vector<std::string> lines = ExportLines(*locations);
        ASSERT_EQ(lines.size(), 2u);
        // An increase is exported as a bare number, the dashes as quoted text, hence the quotes in
        // the expected value for state 2.
        EXPECT_EQ(lines[0], std::string("\"L1\",5.0,12.34,") + l1);
        EXPECT_EQ(lines[1], "\"L2\",5.0,12.34,\"--- \"");
    }
    design->Forget();
    other->Forget();
    EXPECT_TRUE(run->Revert(true));
}

TEST_F(ParallelTablesTest, AppliedTrafficShowsTheRoadwayAgainAndPrintingNeedsADesign) {
    FGVSDocument* run = SavedRun("parallel", &StoreDesigns);
    ASSERT_NE(run, nullptr);
    // No parallel barrier view: nothing to print and no window made.
    const size_t viewsBefore = run->Views().size();
    EXPECT_FALSE(PrintParallelCrossInputTable(run, nullptr));
    EXPECT_FALSE(PrintPredefinedParallelRoadwayInputTable(run, nullptr));
    EXPECT_EQ(run->Views().size(), viewsBefore);

    RVDesign* design = Design(run, "PB1");
    ASSERT_NE(design, nullptr);
    // The parallel barrier view's command 282 reaches the table through its opener.
    ASSERT_TRUE(ParallelTableOpeners().predefinedRoadways);
    ParallelTableOpeners().predefinedRoadways(run, design);
    auto* table = LastTable<FParallelRoadwayInputTable>(run);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetDesign(), design);
    Show(*table);
    // Grid rows count from 1 and the row list from 0, so the first row below 15 header rows, for
    // example, would be grid row 16.
    const int gridRow = table->GetHeaderRows() + 1;
    // Column 6 is the volume, after name, number, control, x and y. Checking the old value first
    // proves that the later 1200 comes from the notification.
    ASSERT_EQ(spread::testing::CellText(*table->GetGrid(), 6, gridRow), "1000");
    // The traffic changes in the run; 48 for the design's roadway shows its row again.
    OdObject* sourceObject = nullptr;
    ASSERT_EQ(design->theSources.Seek(0, OdSTART), 0);
    ASSERT_EQ(design->theSources.Get(sourceObject, 0, OdCURRENT), 0);
    auto* source = dynamic_cast<RVSource*>(sourceObject);
    ASSERT_NE(source, nullptr);
    OdObject* trafficObject = nullptr;
    ASSERT_EQ(source->theTrafficChoice.Get(trafficObject), 0);
    auto* traffic = dynamic_cast<FTrafficChoice*>(trafficObject);
    ASSERT_NE(traffic, nullptr);
    OdObject* flowObject = nullptr;
    ASSERT_EQ(traffic->theFlows.Seek(0, OdSTART), 0);
    // The first flow in the list is the one appended first, type 0 with volume 1000, which this
    // table shows.
    ASSERT_EQ(traffic->theFlows.Get(flowObject, 0, OdCURRENT), 0);
    auto* flow = dynamic_cast<FVehicleFlowStruct*>(flowObject);
    ASSERT_NE(flow, nullptr);
    flow->theHourlyVolume = 1200;
    // Stored before the notification, so that the table finds the new volume when it reads the
    // roadway again.
    ASSERT_GE(flow->Store(OdDEEP), 0);
    // Given back from the inside out, the flow before the traffic that lists it. The source is
    // kept until after the notification, as the record refers to it.
    traffic->theFlows.Unget(flowObject);
    source->theTrafficChoice.Unget(trafficObject);
    ParallelTrafficChoiceNotificationStruct record;
    record.roadway.SetReference(source, 0);
    Notify(run, vnParallelTrafficChoiceChanged, &record);
    // Read without another Show, so the notification alone must have brought the new volume into
    // the grid.
    EXPECT_EQ(spread::testing::CellText(*table->GetGrid(), 6, gridRow), "1200");
    design->theSources.Unget(sourceObject);
    design->Forget();
    EXPECT_TRUE(run->Revert(true));
}

}  // namespace
}  // namespace tables_test
