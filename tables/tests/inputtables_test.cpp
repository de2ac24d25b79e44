// The input tables on one run written and opened again through the kernel: their row groups
// (data rows, then notes; changes in place, additions at the ends, a rebuild as the first fill)
// and the cells particular to each.
#include "tables_fixture.h"

#include <tables/pointtbl.h>
#include <tables/rcvatbl.h>
#include <tables/rcvrtbl.h>
#include <tables/rdwytbl.h>

#include <algorithm>

namespace tables_test {
namespace {

// Checks the input tables of one run against objects stored beforehand. StoreInputs fills the
// object base through StoreObject and StoreReceiver, and SavedRun receives it as the callback that
// fills the run. Each test then opens tables on that run and picks them up with LastTable. The
// row-group test sends object notifications and compares first cells and row kinds before and
// after, while the cell test reads particular rows as text. The expected counts and cells follow
// from the names, notes and points in StoreInputs, so a change there has to be carried into both
// tests.
struct XY {
    float x, y;
};

// An object of class Object with points of class Point (named "P1", "P2", ... and numbered),
// notes on the object and on the second point; the caller's transaction.
template <class Object, class Point>
int StoreObject(OdBase* base, const char* name, const char* notes, std::vector<XY> points,
                const char* pointNote = "", const std::function<void(Object*)>& more = {}) {
    auto* object = new Object();
    // A negative status skips the later kernel calls, so r returns the first failure. The objects
    // are still created and given up with Forget on that path.
    int r = object->Assign(base);
    object->theName = name;
    object->theNotes = notes;
    // Runs before the points and the deep store, so that fields set by the callback are stored
    // with the object.
    if (more) more(object);
    int16_t number = 1;
    for (const XY& at : points) {
        auto* point = new Point();
        if (r >= 0) r = point->Assign(base);
        point->X() = at.x;
        point->Y() = at.y;
        point->theNumber = number;
        // The name and the note are assigned only where the point type has such a member, which
        // lets this template also compile for point types without them.
        if constexpr (requires { point->theName; }) point->theName = ("P" + std::to_string(number)).c_str();
        if constexpr (requires { point->theNotes; })
            if (number == 2) point->theNotes = pointNote;
        ++number;
        if (r >= 0) r = object->thePoints.Append(point, 1);
        // Gives up the local reference once the point is in the object's list; the deep store
        // below reaches the points through that list.
        point->Forget();
    }
    if (r >= 0) r = object->Store(OdDEEP);
    object->Forget();
    return r;
}

int StoreInputs(OdBase* base) {
    int r = 0;
    // Keeps the lowest status while the remaining objects are still stored: results 0, -3, 0 give
    // -3, and a positive status leaves r at 0.
    auto keep = [&r](int status) { r = std::min(r, status); };
    // Gives four of the seven roadway rows: three points, plus notes for the object and for P2
    // that become rows of their own. Lane adds two points and no note, leaving one note row of
    // each sort.
    keep(StoreObject<FRoadway, FRoadPoint>(base, "Road", "road note", {{0, 0}, {100, 0}, {200, 0}}, "bridge"));
    keep(StoreObject<FRoadway, FRoadPoint>(base, "Lane", "", {{0, 50}, {100, 50}}));
    keep(StoreObject<FElevationLine, FNamedPoint>(base, "Ridge", "ridge note", {{0, 0}, {10, 10}}));
    keep(StoreObject<FElevationLine, FNamedPoint>(base, "Flat", "", {{5, 5}}));
    // Three points and one note make four rows; the table's default zone row brings the expected
    // count to five.
    keep(StoreObject<FGroundZone, FNamedPoint>(base, "Meadow", "wet", {{0, 0}, {10, 0}, {10, 10}}, "",
                                               [](FGroundZone* zone) { zone->theGroundType = 5; }));
    keep(StoreObject<FBuilding, FNamedPoint>(base, "Houses", "", {{0, 0}, {30, 0}}, "",
                                             [](FBuilding* row) { row->theAverageHeight = 16.4f; }));
    keep(StoreObject<FContourZone, FPoint>(base, "Area", "grid", {{0, 0}, {500, 0}, {500, 500}}, "",
                                           [](FContourZone* zone) {
                                               zone->theGridHeight = 5.0f;
                                               zone->theMinimumGridSpacing = 200.0f;
                                               zone->theContourTolerance = 1;
                                           }));
    ReceiverSpec adjusted;
    adjusted.name = "Adj";
    adjusted.adjustment = -3;
    keep(StoreReceiver(base, adjusted));
    // Keeps the default adjustment, so this receiver counts in the receiver table but has no row
    // in the adjustment table.
    ReceiverSpec plain;
    plain.name = "Plain";
    keep(StoreReceiver(base, plain));
    return r;
}

class InputTablesTest : public TableTest {
protected:
    // The first cells of the rows below the header.
    static std::vector<std::string> FirstCells(FTableView& table) {
        std::vector<std::string> out;
        // The row list holds the header block too, so counting starts at GetHeaderRows.
        for (int i = table.GetHeaderRows(); i < table.GetRows().GetItemsInContainer(); ++i)
            out.push_back(Cells(table.GetRows()[i])[0]);
        return out;
    }
    static std::vector<int> Kinds(FTableView& table) {
        std::vector<int> out;
        for (int i = table.GetHeaderRows(); i < table.GetRows().GetItemsInContainer(); ++i)
            out.push_back(table.GetRows()[i]->GetRowKind());
        return out;
    }
    // Walks the set from its start and returns the first object with this name, or null when the
    // set ends or a read fails. The match is returned without Forget, so the caller has to give it
    // up. Being static with one signature for every Set, it can be stored in the find pointer of
    // the test cases.
    template <class Set>
    static OdObject* First(FGVSDocument* run, const char* name) {
        Set all(run->GetBase());
        int status = all.Seek(0, OdSTART);
        while (status == 0) {
            OdObject* object = nullptr;
            if (all.Get(object, 0, OdCURRENT) != 0) break;
            OdString text;
            if (auto* polyline = dynamic_cast<FPolylineObject*>(object)) polyline->GetName(text);
            if (std::string(text.StrGet()) == name) return object;
            // An object that doesn't match is given up before the walk moves on; the one returned
            // above keeps its reference.
            object->Forget();
            status = all.Seek(1, OdCURRENT);
        }
        return nullptr;
    }
};

// Puts each table through the same sequence: first fill, change in place, delete and add, rebuild.
// The steps build on each other, since the cells of the first fill are the reference for the later
// comparisons.
TEST_F(InputTablesTest, RowGroupsOfEveryTable) {
    FGVSDocument* run = SavedRun("inputs", &StoreInputs);
    ASSERT_NE(run, nullptr);
    struct Case {
        const char* view;
        bool (*open)(uiframe::TDocument*);
        int kind;
        OdObject* (*find)(FGVSDocument*, const char*);
        const char* changed;
        // Counts data rows and note rows together, for example 3 + 2 points and 2 notes for the
        // roadways.
        size_t rows; // rows below the header
    } cases[] = {
        {"Receiver Input Table", &OpenReceiverInputTable, 0, &First<FReceiverAllSet>, "Adj", 2},
        {"Receiver Adjustment Factors Input Table", &OpenReceiverAdjustmentTable, 0, &First<FReceiverAllSet>, "Adj", 1},
        {"Roadway Input Table", &OpenRoadwayInputTable, 1, &First<FRoadwayAllSet>, "Road", 7},
        {"Terrain Line Input Table", &OpenElevationLineInputTable, 4, &First<FElevationLineAllSet>, "Ridge", 4},
        {"Ground Zone Input Table", &OpenGroundZoneInputTable, 5, &First<FGroundZoneAllSet>, "Meadow", 5},
        {"Building Row Input Table", &OpenBuildingLineInputTable, 3, &First<FBuildingAllSet>, "Houses", 2},
        {"Contour Zone Input Table", &OpenContourZoneInputTable, 7, &First<FContourZoneAllSet>, "Area", 4},
    };
    for (const Case& c : cases) {
        // Names the table in failure messages, as all cases share the same checks.
        SCOPED_TRACE(c.view);
        ASSERT_TRUE(c.open(run));
        uiframe::testing::Pump();
        FTableView* table = LastTable(run);
        ASSERT_NE(table, nullptr);
        EXPECT_STREQ(table->GetViewName(), c.view);
        const std::vector<std::string> first = FirstCells(*table);
        EXPECT_EQ(first.size(), c.rows);
        // Notes after all data rows, point notes after object notes.
        std::vector<int> kinds = Kinds(*table);
        // Equal neighbours are allowed: kinds 1, 1, 2 pass, while 1, 2, 1 would mean a data row
        // behind a note.
        EXPECT_TRUE(std::is_sorted(kinds.begin(), kinds.end()));
        // The grid's row count includes the header, so it is compared with the whole list and not
        // with the rows below the header.
        EXPECT_EQ(table->GetGrid()->SSVGetMax(), table->GetRows().GetItemsInContainer());

        // 25 keeps the object's rows in place.
        OdObject* object = c.find(run, c.changed);
        ASSERT_NE(object, nullptr);
        NotifyObject(run, vnObjectModified, c.kind, object);
        EXPECT_EQ(FirstCells(*table), first);
        // 23 appends an object's rows after the last data row and the last note.
        NotifyObject(run, vnObjectDeleted, c.kind, object);
        // The object itself stays stored; just the notifications say it went and came back. Its
        // rows may now stand behind those of another object, so the size is compared and not the
        // order.
        NotifyObject(run, vnObjectAdded, c.kind, object);
        object->Forget();
        std::vector<std::string> again = FirstCells(*table);
        EXPECT_EQ(again.size(), first.size());
        kinds = Kinds(*table);
        EXPECT_TRUE(std::is_sorted(kinds.begin(), kinds.end()));
        EXPECT_EQ(table->GetGrid()->SSVGetMax(), table->GetRows().GetItemsInContainer());
        // A rebuild equals the first fill.
        table->Rebuild(false);
        // Nothing in the run was changed by the notifications above, so reading it again has to
        // restore the first order, including the rows moved to the end.
        EXPECT_EQ(FirstCells(*table), first);
        EXPECT_EQ(table->GetGrid()->SSVGetMax(), table->GetRows().GetItemsInContainer());
        Show(*table);
        Picture(*table, std::string("table-") + c.view);
    }
}

TEST_F(InputTablesTest, CellsParticularToEachTable) {
    FGVSDocument* run = SavedRun("cells", &StoreInputs);
    ASSERT_NE(run, nullptr);

    ASSERT_TRUE(OpenRoadwayInputTable(run));
    FTableView* roadways = LastTable(run);
    ASSERT_NE(roadways, nullptr);
    std::vector<std::string> firstCells = FirstCells(*roadways);
    // A note row carries owner and text in its first cell, separated by two spaces. A point note
    // names its owner as object::point, and neither form has the leading space of a data row's
    // name.
    EXPECT_NE(std::find(firstCells.begin(), firstCells.end(), "Road::P2  bridge"), firstCells.end());
    EXPECT_NE(std::find(firstCells.begin(), firstCells.end(), "Road  road note"), firstCells.end());
    FSpreadRow* road = RowNamed(*roadways, " Road");
    ASSERT_NE(road, nullptr);
    // Text cells start with a space and numeric cells end with one. The 12.0 and Average are not
    // set by StoreObject, so they come from the defaults of the roadway and its points.
    EXPECT_EQ(Cells(road), (std::vector<std::string>{" Road", "12.0 ", "", " P1", "1 ", "0.0 ", "0.0 ", "0.00 ", "", "",
                                                     "", " Average", " "}));

    ASSERT_TRUE(OpenGroundZoneInputTable(run));
    auto* zones = LastTable<FGroundZoneInputTable>(run);
    ASSERT_NE(zones, nullptr);
    // The default zone's row stands directly below the header, ahead of the stored zones.
    FSpreadRow* standard = zones->GetRows()[zones->GetHeaderRows()];
    EXPECT_EQ(Cells(standard)[0], " Default Ground Zone");
    EXPECT_EQ(Cells(standard)[1], " Lawn");
    EXPECT_EQ(Cells(standard)[2], "300 ");
    FSpreadRow* meadow = RowNamed(*zones, " Meadow");
    ASSERT_NE(meadow, nullptr);
    EXPECT_EQ(Cells(meadow)[1], " Field");
    EXPECT_EQ(Cells(meadow)[2], "20000 "); // the zone's stored value
    FPreferences* preferences = run->GetRunPreferences();
    ASSERT_NE(preferences, nullptr);
    preferences->theDefaultGroundType = 5;
    // The preferences are stored before the views are notified, so the new default is in place
    // when the table reacts.
    ASSERT_GE(preferences->Store(OdDEEP), 0);
    preferences->Forget();
    static_cast<uiframe::TDocument*>(run)->NotifyViews(vnPreferencesChanged, 0);
    // The row pointer was taken before the notification, so the table has to refresh this row
    // object in place and not replace it. The value now follows from the type, 150 for Field,
    // whereas Meadow of the same type keeps its own 20000.
    EXPECT_EQ(Cells(standard)[1], " Field");
    EXPECT_EQ(Cells(standard)[2], "150 ");
    // A ground type outside the table: its name unknown, no resistivity.
    FDefaultGroundZoneRow unknown(12);
    EXPECT_EQ(Cells(&unknown)[1], " <unknown>");
    EXPECT_EQ(Cells(&unknown)[2], "");

    ASSERT_TRUE(OpenReceiverAdjustmentTable(run));
    FTableView* adjustments = LastTable(run);
    ASSERT_NE(adjustments, nullptr);
    FSpreadRow* adjusted = RowNamed(*adjustments, " Adj");
    ASSERT_NE(adjusted, nullptr);
    EXPECT_EQ(Cells(adjusted), (std::vector<std::string>{" Adj", "3 ", "-3.0 ", "", "", "", ""}));
    EXPECT_EQ(RowNamed(*adjustments, " Plain"), nullptr); // default 0 and no adjustments: no row

    ASSERT_TRUE(OpenContourZoneInputTable(run));
    FTableView* contours = LastTable(run);
    ASSERT_NE(contours, nullptr);
    FSpreadRow* area = RowNamed(*contours, " Area");
    ASSERT_NE(area, nullptr);
    std::vector<std::string> english = Cells(area);
    EXPECT_EQ(english[1], "5.00 ");
    EXPECT_EQ(english[2], "200.00 ");
    EXPECT_EQ(english[3], "1 ");
    std::vector<std::string> metric = Cells(area, 1);
    // 5 ft times 0.3048 is 1.524 m, shown as 1.52, and 200 ft is 60.96 m.
    EXPECT_EQ(metric[1], "1.52 ");
    EXPECT_EQ(metric[2], "60.96 ");
    // The export drops the padding spaces of the cells, quotes text, and writes an empty text cell
    // as a pair of quotes. The line ends with the first point: number 1 at 0.0, 0.0.
    EXPECT_EQ(ExportLine(area), "\"Area\",5.00,200.00,1,\"\",1,0.0,0.0\n");
}

}  // namespace
}  // namespace tables_test
