// The traffic input tables and the tree zone table on runs written and opened again through the
// kernel: the rows of every measure and vehicle set compared line by line as exported, the header
// cells, the re-rendering on an applied traffic definition, the measure check, the commands that
// choose a table by the run's measure, and the tree zones' rows and notes.
#include "tables_fixture.h"

#include <tables/pointtbl.h>
#include <tables/traffic.h>

#include <ui/commands.h>
#include <ui/tableprinters.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>

namespace tables_test {
namespace {

// Writes runs with known traffic definitions, roadways and tree zones, and compares what the
// tables make of them with hand-written lines and cells. Flow lists become definitions in
// MakeTraffic, StoreRoadway ties these to points, and StoreTrafficRun builds the run that the
// traffic tests reopen through SavedRun. Later tests change the open run with EditTraffic,
// SetMeasure or StoreRoadway, then notify the views or query the grid to see which rows follow.
// Changes that were stored but not committed are given up with Revert at the end of a test.
struct Flow {
    int32_t kind;
    // MakeTraffic puts this into theHourlyVolume alone. The Ldn and Lden figures come from day,
    // evening and night and from the definition's daily totals.
    int32_t volume;        // LAeq1h volume; also used, scaled, for the other measures' values
    float speed;           // mph
    int16_t percent = 0;   // LAeq1h percentage
    int16_t day = 0, evening = 0, night = 0;
};

// A traffic definition with flows; totals as given. The caller forgets it.
FTrafficChoice* MakeTraffic(OdBase* base, const char* name, std::vector<Flow> flows, int32_t totalHourly,
                            int32_t ldnDaily, int32_t ldenDaily, int* status) {
    auto* choice = new FTrafficChoice();
    // After the first failure r stays negative and the later kernel calls are skipped, but the
    // fields are still filled and the object is still returned. The caller therefore has to check
    // *status and call Forget in either case.
    int r = choice->Assign(base);
    choice->theName = name;
    choice->theTotalHourlyVolume = totalHourly;
    choice->theLdnDailyTraffic = ldnDaily;
    choice->theLdenDailyTraffic = ldenDaily;
    for (const Flow& f : flows) {
        auto* flow = new FVehicleFlowStruct();
        if (r >= 0) r = flow->Assign(base);
        flow->theVehicleType = f.kind;
        flow->theHourlyVolume = f.volume;
        flow->theHourlySpeed = f.speed;
        flow->thePercent = f.percent;
        flow->thePercentSpeed = f.speed;
        // Ldn and Lden share the day and night figures; evening goes to Lden only. Autos with 70,
        // 20, 10 show as 70,10 in the Ldn table and as 70,20,10 in the Lden table.
        flow->theLdnDayPercent = f.day;
        flow->theLdnNightPercent = f.night;
        flow->theLdnSpeed = f.speed;
        flow->theLdenDayPercent = f.day;
        flow->theLdenEveningPercent = f.evening;
        flow->theLdenNightPercent = f.night;
        flow->theLdenSpeed = f.speed;
        if (r >= 0) r = choice->theFlows.Append(flow, 1);
        // Gives up the reference held since new. The flow stays reachable through theFlows, which
        // the deep Store below relies on.
        flow->Forget();
    }
    if (r >= 0) r = choice->Store(OdDEEP);
    *status = r;
    return choice;
}

// A roadway with points "P1".."Pn" (numbered 1..n); traffic[i] is the definition of the segment
// starting at point i (null: none).
int StoreRoadway(OdBase* base, const char* name, std::vector<FTrafficChoice*> traffic) {
    auto* roadway = new FRoadway();
    int r = roadway->Assign(base);
    roadway->theName = name;
    int16_t number = 1;
    for (FTrafficChoice* choice : traffic) {
        auto* point = new FRoadPoint();
        if (r >= 0) r = point->Assign(base);
        // Points lie 100 apart along X: P1 at 100, P2 at 200. Number is raised only after the
        // position, the number and the name have been taken from it.
        point->X() = 100.0f * number;
        point->theNumber = number;
        point->theName = ("P" + std::to_string(number)).c_str();
        // A reference to the definition, not a copy, so several points can use the same one. The
        // definition must still be loaded here.
        if (choice != nullptr) point->theTraffic.SetReference(choice, 0);
        ++number;
        if (r >= 0) r = roadway->thePoints.Append(point, 1);
        point->Forget();
    }
    if (r >= 0) r = roadway->Store(OdDEEP);
    roadway->Forget();
    return r;
}

// Roadway "A" (three points: T1, T2), "B" (one point, T2: the definition shared by two segments),
// "C" (two points, no traffic).
int StoreTrafficRun(OdBase* base) {
    int r1 = 0, r2 = 0;
    // T1: autos twice (the first counts), heavy trucks, one user-defined vehicle, one of no kind.
    FTrafficChoice* t1 = MakeTraffic(base, "T1",
                                     {{0, 1000, 55, 60, 70, 20, 10},
                                      {2, 200, 50, 15, 80, 5, 15},
                                      {0, 999, 10, 1, 1, 1, 1},
                                      {5, 30, 45, 3, 50, 30, 20},
                                      {9, 7, 7, 7, 7, 7, 7}},
                                     1500, 20000, 21000, &r1);
    FTrafficChoice* t2 = MakeTraffic(base, "T2", {{4, 12, 40, 2, 90, 0, 10}}, 600, 9000, 9500, &r2);
    // The lowest status is kept, so one negative result survives to the end. Unlike the r >= 0
    // guards above, this still tries the remaining roadways after a failure.
    int r = std::min(r1, r2);
    r = std::min(r, StoreRoadway(base, "A", {t1, t2, nullptr}));
    // A single point counts as the first of its roadway, not the last, so its row does carry T2's
    // traffic cells.
    r = std::min(r, StoreRoadway(base, "B", {t2}));
    r = std::min(r, StoreRoadway(base, "C", {nullptr, nullptr}));
    // Released only now, because the StoreRoadway calls above set references to both definitions,
    // and to T2 twice.
    t1->Forget();
    t2->Forget();
    return r;
}

class TrafficTablesTest : public TableTest {
protected:
    FGVSDocument* Run() {
        FGVSDocument* run = SavedRun("traffic", &StoreTrafficRun);
        return run;
    }
    // Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, and
    // the calling test runs on. The measure is committed, unlike the changes made by EditTraffic.
    static void SetMeasure(FGVSDocument& run, int32_t measure) {
        FPreferences* preferences = run.GetRunPreferences();
        ASSERT_NE(preferences, nullptr);
        preferences->theTrafficEntryType = measure;
        ASSERT_GE(preferences->Store(OdDEEP), 0);
        preferences->Forget();
        ASSERT_TRUE(run.Commit(true));
    }
    static std::string Trimmed(std::string text) {
        // Text of spaces only is emptied by this first erase, since npos removes everything. The
        // second search then also gives npos, and npos + 1 wraps to 0, which is harmless on an
        // empty string.
        text.erase(0, text.find_first_not_of(' '));
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
    // Loads the run's traffic definition called name and its first flow, lets edit change them and
    // stores both. → the definition, still loaded (the caller forgets it); null when the run has none
    // of that name.
    static FTrafficChoice* EditTraffic(FGVSDocument& run, const std::string& name,
                                       const std::function<void(FTrafficChoice&, FVehicleFlowStruct&)>& edit) {
        FTrafficChoiceAllSet all(run.GetBase());
        int status = all.Seek(0, OdSTART);
        while (status == 0) {
            OdObject* object = nullptr;
            if (all.Get(object, 0, OdCURRENT) != 0) break;
            auto* choice = dynamic_cast<FTrafficChoice*>(object);
            if (choice != nullptr && name == choice->theName.StrGet()) {
                // Only the first flow is handed to edit: the autos with volume 1000 for T1, the
                // motorcycles for T2.
                OdObject* flowObject = nullptr;
                EXPECT_EQ(choice->theFlows.Seek(0, OdSTART), 0);
                EXPECT_EQ(choice->theFlows.Get(flowObject, 0, OdCURRENT), 0);
                auto* flow = dynamic_cast<FVehicleFlowStruct*>(flowObject);
                EXPECT_NE(flow, nullptr);
                if (flow != nullptr) {
                    edit(*choice, *flow);
                    EXPECT_GE(flow->Store(OdDEEP), 0);
                    // A flat store is enough for the definition, as the changed flow was stored on
                    // its own just before.
                    EXPECT_GE(choice->Store(OdFLAT), 0);
                }
                // The flow goes back to the list it was got from, after it has been stored. The
                // definition itself stays loaded for the caller.
                if (flowObject != nullptr) choice->theFlows.Unget(flowObject);
                return choice;
            }
            // Objects that do not match are released before the walk moves on; the match above is
            // returned without this.
            object->Forget();
            status = all.Seek(1, OdCURRENT);
        }
        return nullptr;
    }
    // The expanded cells of the header row the table wrote as its row headerRow (below the blank
    // top row), trimmed, by column (1-based).
    static std::map<int, std::string> HeaderCells(FTableView& table, int headerRow) {
        std::map<int, std::string> out;
        for (int col = 1; col <= table.GetColumnCount(); ++col) {
            // The blank top row shifts the table's rows by one, so header row 10 is read from grid
            // row 11.
            std::string text = Trimmed(spread::testing::CellText(*table.GetGrid(), col, headerRow + 1));
            if (!text.empty()) out[col] = text;
        }
        return out;
    }
};

TEST_F(TrafficTablesTest, RowsOfEveryMeasureAndVehicleSet) {
    FGVSDocument* run = Run();
    ASSERT_NE(run, nullptr);
    struct Case {
        const char* view;
        bool (*open)(uiframe::TDocument*);
        std::vector<std::string> lines;
    };
    // The empty cells of one vehicle: volume or percentage and speed (e2); day, night and speed
    // (e3); day, evening, night and speed (e4). Each full row has five such groups, in the
    // user-defined tables too.
    const std::string e2 = "\"\",\"\",", e3 = "\"\",\"\",\"\",", e4 = "\"\",\"\",\"\",\"\",";
    // How a line comes about, for A/P1 with LAeq1h volumes: four name cells, autos 1000,55,
    // nothing for medium trucks, heavy trucks 200,50, nothing for buses and motorcycles. The comma
    // at the end follows the last cell. The volume tables have no total cell; the others put the
    // definition's total after the point number. B/P1 repeats the traffic cells of A/P2 because
    // both use T2.
    const std::vector<Case> cases = {
        {"LAeq1h volumes, built-in", &OpenPredefinedLEQTrafficInputTable,
         {"\"A\",\"\",\"P1\",1,1000,55," + e2 + "200,50," + e2 + e2,
          "\"\",\"\",\"P2\",2," + e2 + e2 + e2 + e2 + "12,40,",
          "\"\",\"\",\"P3\",3,",
          "\"B\",\"\",\"P1\",1," + e2 + e2 + e2 + e2 + "12,40,",
          "\"C\",\"\",\"P1\",1," + e2 + e2 + e2 + e2 + e2,
          "\"\",\"\",\"P2\",2,"}},
        {"LAeq1h volumes, user-defined", &OpenUserDefinedLEQTrafficInputTable,
         {"\"A\",\"\",\"P1\",1,30,45," + e2 + e2 + e2 + e2,
          "\"\",\"\",\"P2\",2," + e2 + e2 + e2 + e2 + e2,
          "\"\",\"\",\"P3\",3,",
          "\"B\",\"\",\"P1\",1," + e2 + e2 + e2 + e2 + e2,
          "\"C\",\"\",\"P1\",1," + e2 + e2 + e2 + e2 + e2,
          "\"\",\"\",\"P2\",2,"}},
        {"LAeq1h percentages, built-in", &OpenPredefinedLEQPTrafficInputTable,
         {"\"A\",\"\",\"P1\",1,1500,60,55," + e2 + "15,50," + e2 + e2,
          "\"\",\"\",\"P2\",2,600," + e2 + e2 + e2 + e2 + "2,40,",
          "\"\",\"\",\"P3\",3,",
          "\"B\",\"\",\"P1\",1,600," + e2 + e2 + e2 + e2 + "2,40,",
          // No traffic definition: the total cell stays empty too.
          "\"C\",\"\",\"P1\",1,\"\"," + e2 + e2 + e2 + e2 + e2,
          "\"\",\"\",\"P2\",2,"}},
        {"Ldn, built-in", &OpenPredefinedLDNTrafficInputTable,
         {"\"A\",\"\",\"P1\",1,20000,70,10,55," + e3 + "80,15,50," + e3 + e3,
          "\"\",\"\",\"P2\",2,9000," + e3 + e3 + e3 + e3 + "90,10,40,",
          "\"\",\"\",\"P3\",3,",
          "\"B\",\"\",\"P1\",1,9000," + e3 + e3 + e3 + e3 + "90,10,40,",
          "\"C\",\"\",\"P1\",1,\"\"," + e3 + e3 + e3 + e3 + e3,
          "\"\",\"\",\"P2\",2,"}},
        {"Ldn, user-defined", &OpenUserDefinedLDNTrafficInputTable,
         {"\"A\",\"\",\"P1\",1,20000,50,20,45," + e3 + e3 + e3 + e3,
          "\"\",\"\",\"P2\",2,9000," + e3 + e3 + e3 + e3 + e3,
          "\"\",\"\",\"P3\",3,",
          "\"B\",\"\",\"P1\",1,9000," + e3 + e3 + e3 + e3 + e3,
          "\"C\",\"\",\"P1\",1,\"\"," + e3 + e3 + e3 + e3 + e3,
          "\"\",\"\",\"P2\",2,"}},
        {"Lden, built-in", &OpenPredefinedCNELTrafficInputTable,
         {"\"A\",\"\",\"P1\",1,21000,70,20,10,55," + e4 + "80,5,15,50," + e4 + e4,
          "\"\",\"\",\"P2\",2,9500," + e4 + e4 + e4 + e4 + "90,0,10,40,",
          "\"\",\"\",\"P3\",3,",
          "\"B\",\"\",\"P1\",1,9500," + e4 + e4 + e4 + e4 + "90,0,10,40,",
          "\"C\",\"\",\"P1\",1,\"\"," + e4 + e4 + e4 + e4 + e4,
          "\"\",\"\",\"P2\",2,"}},
        {"Lden, user-defined", &OpenUserDefinedCNELTrafficInputTable,
         {"\"A\",\"\",\"P1\",1,21000,50,30,20,45," + e4 + e4 + e4 + e4,
          "\"\",\"\",\"P2\",2,9500," + e4 + e4 + e4 + e4 + e4,
          "\"\",\"\",\"P3\",3,",
          "\"B\",\"\",\"P1\",1,9500," + e4 + e4 + e4 + e4 + e4,
          "\"C\",\"\",\"P1\",1,\"\"," + e4 + e4 + e4 + e4 + e4,
          "\"\",\"\",\"P2\",2,"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        ASSERT_TRUE(c.open(run));
        auto* table = LastTable<FTrafficInputTable>(run);
        ASSERT_NE(table, nullptr);
        // ExportLines starts at this count, so a wrong number of header rows would shift all the
        // lines compared below.
        EXPECT_EQ(table->GetHeaderRows(), 14) << "the header's 13 rows under the blank top row";
        EXPECT_EQ(ExportLines(*table), c.lines);
        // Positions: first point 0, inner 1, last 2; a last point writes its four name cells only.
        std::vector<std::string> last = Cells(table->GetRows()[16]);
        // Data starts at index 14, so 16 is A/P3, the last point of A. Cells splits at tabs, and
        // the tab after the fourth cell yields an empty fifth piece.
        EXPECT_EQ(last.size(), 5u) << "four cells and the line's trailing cell end";
        // Closed before the next case opens its own table, so that LastTable cannot pick up this
        // one.
        table->CloseWindow(2);
        uiframe::testing::Pump();
    }
}

TEST_F(TrafficTablesTest, SpeedsFollowTheUnitsAndHeadersNameTheVehicles) {
    FGVSDocument* run = Run();
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(OpenPredefinedCNELTrafficInputTable(run));
    auto* lden = LastTable<FTrafficInputTable>(run);
    ASSERT_NE(lden, nullptr);
    // 55 mph shows 89 km/h in a metric stream; percentages never change.
    std::vector<std::string> metric = Cells(lden->GetRows()[14], 1);
    ASSERT_GE(metric.size(), 9u);
    // Cells count from 0 and grid columns from 1: cells 5 to 8 are the autos' day, evening, night
    // and speed in columns 6 to 9. The space after the number is written by the row itself.
    EXPECT_EQ(metric[5], "70 ");
    EXPECT_EQ(metric[8], "89 ");
    EXPECT_EQ(Cells(lden->GetRows()[14], 0)[8], "55 ");
    // Title, groups and units of the Lden header.
    EXPECT_NE(HeaderCells(*lden, 4)[1].find("INPUT: TRAFFIC FOR Lden"), std::string::npos);
    // Column 5 holds the total, then each vehicle takes four columns, so the fifth, motorcycles,
    // starts at 6 + 4 * 4 = 22.
    std::map<int, std::string> groups = HeaderCells(*lden, 10);
    EXPECT_EQ(groups[5], "ADT");
    EXPECT_EQ(groups[6], "Autos");
    EXPECT_EQ(groups[10], "MTrucks");
    EXPECT_EQ(groups[22], "Motorcycles");
    std::map<int, std::string> periods = HeaderCells(*lden, 11);
    EXPECT_EQ(periods[6], "%D");
    EXPECT_EQ(periods[7], "%E");
    EXPECT_EQ(periods[8], "%N");
    EXPECT_EQ(periods[9], "S");
    EXPECT_EQ(HeaderCells(*lden, 12)[9], "mph");
    Picture(*lden, "table-traffic-lden");

    struct HeaderCase {
        const char* view;
        bool (*open)(uiframe::TDocument*);
        int row;
        std::map<int, std::string> cells;
    };
    // Groups are two columns wide for volumes and for percentages, and three for Ldn. The
    // user-defined set has four names for five groups, so the last is headed <unknown>; T1's flow
    // of kind 9 still does not appear under it.
    const std::vector<HeaderCase> headers = {
        {"LAeq1h volumes units", &OpenPredefinedLEQTrafficInputTable, 12,
         {{5, "veh/hr"}, {6, "mph"}, {7, "veh/hr"}, {8, "mph"}, {9, "veh/hr"}, {10, "mph"}, {11, "veh/hr"},
          {12, "mph"}, {13, "veh/hr"}, {14, "mph"}}},
        {"LAeq1h volumes, user-defined groups", &OpenUserDefinedLEQTrafficInputTable, 10,
         {{5, "User 1"}, {7, "User 2"}, {9, "User 3"}, {11, "User 4"}, {13, "<unknown>"}}},
        {"LAeq1h percentages titles", &OpenPredefinedLEQPTrafficInputTable, 11,
         {{5, "Volume"}, {6, "P"}, {7, "S"}, {8, "P"}, {9, "S"}, {10, "P"}, {11, "S"}, {12, "P"}, {13, "S"},
          {14, "P"}, {15, "S"}}},
        {"Ldn groups", &OpenPredefinedLDNTrafficInputTable, 10,
         {{5, "ADT"}, {6, "Autos"}, {9, "MTrucks"}, {12, "HTrucks"}, {15, "Buses"}, {18, "Motorcycles"}}},
    };
    for (const HeaderCase& c : headers) {
        SCOPED_TRACE(c.view);
        ASSERT_TRUE(c.open(run));
        // The tables of earlier cases stay open here; LastTable returns the newest one.
        auto* table = LastTable<FTrafficInputTable>(run);
        ASSERT_NE(table, nullptr);
        std::map<int, std::string> cells = HeaderCells(*table, c.row);
        // Only the listed columns are compared. A column that HeaderCells left out as blank reads
        // as an empty string here and fails the comparison.
        for (const auto& [col, text] : c.cells) EXPECT_EQ(cells[col], text) << "column " << col;
        if (c.open == &OpenPredefinedLDNTrafficInputTable) Picture(*table, "table-traffic-ldn");
    }
}

TEST_F(TrafficTablesTest, AnAppliedDefinitionShowsAgainEveryRenderedSegmentThatUsesIt) {
    FGVSDocument* run = Run();
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(OpenPredefinedLEQTrafficInputTable(run));
    auto* table = LastTable<FTrafficInputTable>(run);
    ASSERT_NE(table, nullptr);
    // The cells must have been filled before the definitions change, or the old values checked
    // next would not be there to tell a repaint from a first fill.
    Show(*table);
    spread::TSpread& grid = *table->GetGrid();
    // Grid rows: 15 A/P1 (T1), 16 A/P2 (T2), 17 A/P3, 18 B/P1 (T2), 19 C/P1.
    ASSERT_EQ(Trimmed(spread::testing::CellText(grid, 13, 16)), "12");
    ASSERT_EQ(Trimmed(spread::testing::CellText(grid, 5, 15)), "1000");
    // Both definitions change in the run; only T2 is applied.
    auto volume = [](FTrafficChoice&, FVehicleFlowStruct& flow) { flow.theHourlyVolume = 4321; };
    // T1 is changed without being announced, on purpose: if its row were drawn again it would show
    // 4321, so the old 1000 proves that it was left alone.
    FTrafficChoice* t1 = EditTraffic(*run, "T1", volume);
    ASSERT_NE(t1, nullptr);
    t1->Forget();
    FTrafficChoice* t2 = EditTraffic(*run, "T2", volume);
    ASSERT_NE(t2, nullptr);
    TrafficChoiceNotificationStruct record;
    // The record only points to T2, so t2 stays loaded until the notifications are done.
    record.firstLoaded = t2;
    static_cast<uiframe::TDocument*>(run)->NotifyViews(vnTrafficChoiceChanged, reinterpret_cast<intptr_t>(&record));
    // Read without pumping events first, so the rows must be shown again within NotifyViews
    // itself. Column 13 is the motorcycles' volume: 5 + 4 * 2.
    EXPECT_EQ(Trimmed(spread::testing::CellText(grid, 13, 16)), "4321");
    EXPECT_EQ(Trimmed(spread::testing::CellText(grid, 13, 18)), "4321");
    // A/P1 (T1) was not shown again.
    EXPECT_EQ(Trimmed(spread::testing::CellText(grid, 5, 15)), "1000");
    // A record without a definition is ignored.
    TrafficChoiceNotificationStruct empty;
    // T1 is still changed in the run, so any repaint caused by the empty record would turn this
    // 1000 into 4321.
    static_cast<uiframe::TDocument*>(run)->NotifyViews(vnTrafficChoiceChanged, reinterpret_cast<intptr_t>(&empty));
    EXPECT_EQ(Trimmed(spread::testing::CellText(grid, 5, 15)), "1000");
    t2->Forget();
    EXPECT_TRUE(run->Revert(true));
}

TEST_F(TrafficTablesTest, ABlockOfRowsShowsEachSegmentsOwnDefinitionAndTheNextBlockReadsItAfresh) {
    FGVSDocument* run = Run();
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(OpenPredefinedLEQPTrafficInputTable(run));
    auto* table = LastTable<FTrafficInputTable>(run);
    ASSERT_NE(table, nullptr);
    Show(*table);
    spread::TSpread& grid = *table->GetGrid();
    // Grid rows 15 A/P1 (T1), 16 A/P2 (T2), 17 A/P3, 18 B/P1 (T2), 19 C/P1 (none), asked for in one
    // block as the grid asks when they come into view.
    auto askForRows = [&] {
        // Starts at row 15 and asks for 5 rows downwards, so 15 to 19. The query can live on the
        // stack because SendMessage returns only once it has been handled, and rowsLoaded is read
        // after that.
        spread::SS_VQUERYDATA query{15, 5, spread::SS_VREQUEST_DOWN};
        uiframe::SendMessage(grid.GetParent(), spread::SSM_VQUERYDATA, static_cast<uintptr_t>(grid.GetId()),
                             reinterpret_cast<intptr_t>(&query));
        return query.rowsLoaded;
    };
    struct Cell {
        int col, row;
        const char* text;
    };
    auto expectCells = [&](const char* when, const std::vector<Cell>& cells) {
        SCOPED_TRACE(when);
        for (const Cell& cell : cells)
            EXPECT_EQ(Trimmed(spread::testing::CellText(grid, cell.col, cell.row)), cell.text)
                << "column " << cell.col << ", row " << cell.row;
    };
    // Column 5 the total volume, 6 the autos' percentage, 14 the motorcycles'.
    ASSERT_EQ(askForRows(), 5);
    // Neighbouring rows have different definitions, so a value carried over within the block would
    // show: row 16 must not keep the autos' 60 of row 15, nor row 19 the 600 of row 18.
    expectCells("first block", {{5, 15, "1500"}, {6, 15, "60"}, {14, 15, ""}, {5, 16, "600"}, {6, 16, ""},
                                {14, 16, "2"}, {5, 18, "600"}, {14, 18, "2"}, {5, 19, ""}, {14, 19, ""}});
    // T2 changes in the run without a notification: the next block shows the change on both of its
    // segments, and T1 as it was.
    FTrafficChoice* t2 = EditTraffic(*run, "T2", [](FTrafficChoice& choice, FVehicleFlowStruct& flow) {
        choice.theTotalHourlyVolume = 777;
        flow.thePercent = 33;
    });
    ASSERT_NE(t2, nullptr);
    // No view is notified after the edit. The new figures can reach the grid only if the next
    // block reads the definition again instead of reusing what the first block loaded.
    t2->Forget();
    ASSERT_EQ(askForRows(), 5);
    expectCells("next block", {{5, 15, "1500"}, {6, 15, "60"}, {5, 16, "777"}, {14, 16, "33"}, {5, 18, "777"},
                               {14, 18, "33"}, {5, 19, ""}});
    EXPECT_TRUE(run->Revert(true));
}

TEST_F(TrafficTablesTest, TheMeasureChoosesTheTableAndClosesTheOthers) {
    FGVSDocument* run = Run();
    ASSERT_NE(run, nullptr);
    SetMeasure(*run, 3);
    // Commands 276 and 277 open the tables of the run's measure by their titles.
    for (bool userDefined : {false, true}) {
        // Looked up by title for measure 3, first the built-in and then the user-defined table;
        // the checks after the loop show that both are the Lden tables.
        const rkvcmd::FCommandOpener* opener =
            rkvcmd::FCommandTable::Program().FindTable(rkvcmd::TrafficTableTitle(3, userDefined));
        ASSERT_NE(opener, nullptr);
        opener->open(run);
    }
    ASSERT_NE(LastTable<FPredefinedCNELTrafficInputTable>(run), nullptr);
    ASSERT_NE(LastTable<FUserDefinedCNELTrafficInputTable>(run), nullptr);
    // The same measure: the tables stay and their headers are expanded again.
    static_cast<uiframe::TDocument*>(run)->NotifyViews(vnPreferencesChanged, 0);
    uiframe::testing::Pump();
    EXPECT_NE(LastTable<FPredefinedCNELTrafficInputTable>(run), nullptr);
    // Switched to Ldn: the Lden tables close, the Ldn table stays.
    SetMeasure(*run, 2);
    // Opened before the notification, so that the check below proves that tables are closed by
    // their measure and not all together.
    ASSERT_TRUE(OpenPredefinedLDNTrafficInputTable(run));
    static_cast<uiframe::TDocument*>(run)->NotifyViews(vnPreferencesChanged, 0);
    // The checks wait until pending events have run, so that the closing is complete.
    uiframe::testing::Pump();
    EXPECT_EQ(LastTable<FPredefinedCNELTrafficInputTable>(run), nullptr);
    EXPECT_EQ(LastTable<FUserDefinedCNELTrafficInputTable>(run), nullptr);
    EXPECT_NE(LastTable<FPredefinedLDNTrafficInputTable>(run), nullptr);
    // The print entries choose by the measure too.
    EXPECT_NE(FindTrafficTablePrinter(false, 0), nullptr);
    EXPECT_NE(FindTrafficTablePrinter(true, 3), nullptr);
}

TEST_F(TrafficTablesTest, ANewRoadwayGoesLastAndAChangedOneStaysInPlace) {
    FGVSDocument* run = Run();
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(OpenPredefinedLEQTrafficInputTable(run));
    auto* table = LastTable<FTrafficInputTable>(run);
    ASSERT_NE(table, nullptr);
    auto names = [&] {
        std::vector<std::string> out;
        for (int i = table->GetHeaderRows(); i < table->GetRows().GetItemsInContainer(); ++i)
            out.push_back(Trimmed(Cells(table->GetRows()[i])[0]) + "/" + Trimmed(Cells(table->GetRows()[i])[2]));
        return out;
    };
    const std::vector<std::string> before = names();
    // Stored in the run that is already open, so the table learns of it only through the
    // notification below.
    ASSERT_GE(StoreRoadway(run->GetBase(), "D", {nullptr}), 0);
    OdObject* d = nullptr;
    {
        FRoadwayAllSet all(run->GetBase());
        int status = all.Seek(0, OdSTART);
        while (status == 0) {
            OdObject* object = nullptr;
            if (all.Get(object, 0, OdCURRENT) != 0) break;
            auto* roadway = dynamic_cast<FRoadway*>(object);
            if (roadway != nullptr && std::string(roadway->theName.StrGet()) == "D") {
                // Leaves the loop without Forget, because the notification needs the roadway
                // loaded. It is released at the end of the test.
                d = object;
                break;
            }
            object->Forget();
            status = all.Seek(1, OdCURRENT);
        }
    }
    ASSERT_NE(d, nullptr);
    // Kind 1 marks the object as a roadway for the table; the same event with kind 2 is ignored
    // further down.
    NotifyObject(run, vnObjectAdded, 1, d);
    std::vector<std::string> added = before;
    added.push_back("D/P1");
    EXPECT_EQ(names(), added);
    // A change of the first roadway puts its rows back at its place.
    OdObject* a = nullptr;
    {
        FRoadwayAllSet all(run->GetBase());
        ASSERT_EQ(all.Seek(0, OdSTART), 0);
        ASSERT_EQ(all.Get(a, 0, OdCURRENT), 0);
    }
    NotifyObject(run, vnObjectModified, 1, a);
    // If the rows were removed and added at the end, as for a new roadway, A's three rows would
    // now follow D/P1.
    EXPECT_EQ(names(), added);
    // Another kind's record changes nothing.
    NotifyObject(run, vnObjectDeleted, 2, a);
    EXPECT_EQ(names(), added);
    a->Forget();
    d->Forget();
    EXPECT_TRUE(run->Revert(true));
}

// ---- tree zones ----

int StoreTreeZones(OdBase* base) {
    // The status is shared by all zones: after a failure the later ones are still built and
    // released, but not stored.
    int r = 0;
    struct Zone {
        const char* name;
        const char* notes;
        float height;
        std::vector<std::array<float, 3>> points;
    };
    for (const Zone& z : std::vector<Zone>{{"Oaks", "shade", 30.0f, {{0, 0, 1.5f}, {50, 0, 2}, {50, 40, 2.25f}}},
                                           {"Pines", "", 45.5f, {{200, 10, 0}}}}) {
        auto* zone = new FTreeZone();
        if (r >= 0) r = zone->Assign(base);
        zone->theName = z.name;
        zone->theNotes = z.notes;
        zone->theAverageHeight = z.height;
        // Numbering starts again at 1 in each zone, so the only point of Pines is number 1 as
        // well.
        int16_t number = 1;
        for (const auto& at : z.points) {
            auto* point = new FNamedPoint();
            if (r >= 0) r = point->Assign(base);
            point->X() = at[0];
            point->Y() = at[1];
            point->Z() = at[2];
            point->theNumber = number++;
            if (r >= 0) r = zone->thePoints.Append(point, 1);
            point->Forget();
        }
        if (r >= 0) r = zone->Store(OdDEEP);
        zone->Forget();
    }
    return r;
}

TEST_F(TrafficTablesTest, TreeZonesPointRowsThenNotesAndARevertAsTheFirstFill) {
    FGVSDocument* run = SavedRun("trees", &StoreTreeZones);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(OpenTreeZoneInputTable(run));
    auto* table = LastTable<FTreeZoneInputTable>(run);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetHeaderRows(), 13);
    // Three points of Oaks, one of Pines, then the notes. Pines has empty notes and so gets no
    // notes row, which makes five lines. A zone's name and height stand only on its first point's
    // row.
    const std::vector<std::string> expected = {
        "\"Oaks\",30.00,\"\",1,0.0,0.0,1.50",
        "\"\",\"\",\"\",2,50.0,0.0,2.00",
        "\"\",\"\",\"\",3,50.0,40.0,2.25",
        "\"Pines\",45.50,\"\",1,200.0,10.0,0.00",
        "\"Oaks  shade\"",
    };
    std::vector<std::string> lines = ExportLines(*table);
    ASSERT_EQ(lines.size(), expected.size());
    // Stops before the last line: the notes row is checked by the line count and by its kind
    // below. Writing i + 1 also avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
    EXPECT_EQ(table->GetRows()[table->GetRows().GetItemsInContainer() - 1]->GetRowKind(), 2);
    // Metric: lengths in metres.
    EXPECT_EQ(Trimmed(Cells(table->GetRows()[13], 1)[1]), "9.14");
    EXPECT_NE(HeaderCells(*table, 4)[1].find("INPUT: TREE ZONES"), std::string::npos);
    Show(*table);
    Picture(*table, "table-tree-zones");
    ASSERT_TRUE(table->Rebuild(false));
    // Compared with the lines taken before, not with expected, so the text of the notes row must
    // come back unchanged too.
    EXPECT_EQ(ExportLines(*table), lines);
}

}  // namespace
}  // namespace tables_test
