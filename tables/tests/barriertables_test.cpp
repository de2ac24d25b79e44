// The barrier input tables on a run written and opened again through the kernel: barrier input
// (walls, berms, the last point, notes, metric), noise reduction coefficients and structure
// barriers, compared line by line as exported; the barrier input table printed.
#include "tables_fixture.h"

#include <tables/barrtbl.h>

#include <algorithm>

namespace tables_test {
namespace {

// Field order matters: the runs below fill this by position, and trailing values left out take the
// defaults. {200, 10, 0, 8} is thus a point of height 8 with increment 1, two steps up, one down,
// and no notes or shields.
struct BarrierPointSpec {
    float x, y, z, height;
    float increment = 1;
    int16_t up = 2, down = 1, onStructure = 0, reflections = 0;
    float leftNrc = 0, rightNrc = 0;
    const char* notes = "";
    // Shielded roadway segments: (roadway index, point index); -1 for a portion without roadway.
    std::vector<std::pair<int, int>> shields = {};
};

// The vectors run parallel: points[i] holds the points of roadways[i]. The pointers carry
// references that StoreBarrierRun gives back with Forget once the barriers are stored.
struct Stored {
    std::vector<FRoadway*> roadways;
    std::vector<std::vector<FRoadPoint*>> points;
};

// Once a status is negative the database calls are skipped, but the objects are still made and
// listed. Both vectors therefore have their full size, two roadways of three points, even after a
// failure, so the shield indexes stay in range.
int StoreRoadways(OdBase* base, Stored& stored) {
    int r = 0;
    for (const char* name : {"R", "S"}) {
        auto* roadway = new FRoadway();
        if (r >= 0) r = roadway->Assign(base);
        roadway->theName = name;
        std::vector<FRoadPoint*> points;
        for (int16_t n = 1; n <= 3; ++n) {
            auto* point = new FRoadPoint();
            if (r >= 0) r = point->Assign(base);
            point->theNumber = n;
            point->theName = (std::string(name) + "p" + std::to_string(n)).c_str();
            if (r >= 0) r = roadway->thePoints.Append(point, 1);
            points.push_back(point);
        }
        // One deep store after the points are appended; the points get no Store call of their own.
        if (r >= 0) r = roadway->Store(OdDEEP);
        stored.roadways.push_back(roadway);
        stored.points.push_back(points);
    }
    return r;
}

// Stores one barrier with its points and shielded portions, and returns the first negative status.
// After a failure the database steps are skipped while the loops run on, so each object made here
// still meets its Forget. The stored roadways are read only for a point with shields; without any,
// an empty Stored will do.
int StoreBarrier(OdBase* base, Stored& stored, const char* name, int32_t type, const char* notes,
                 const std::vector<BarrierPointSpec>& points) {
    auto* barrier = new FBarrier();
    int r = barrier->Assign(base);
    barrier->theName = name;
    barrier->theNotes = notes;
    barrier->theType = type;
    // Every barrier gets the same heights, costs and slope whatever its type. An empty cost cell
    // in an export therefore comes from the type, not from a value left unset.
    barrier->theMinimumHeight = 10.0f;
    barrier->theMaximumHeight = 20.0f;
    barrier->theCostPerArea = 25.0f;
    barrier->theCostPerVolume = 15.0f;
    barrier->theCostPerLength = 5.0f;
    barrier->theTopWidth = 6.0f;
    barrier->theRun = 2.0f;
    barrier->theRise = 1.0f;
    int16_t number = 1;
    for (const BarrierPointSpec& spec : points) {
        auto* point = new FBarrierPoint();
        if (r >= 0) r = point->Assign(base);
        point->theNumber = number;
        // The increment sits here, after theNumber has been read, so the name and the number
        // agree: the first point is "P1" with number 1.
        point->theName = ("P" + std::to_string(number++)).c_str();
        point->theNotes = spec.notes;
        point->X() = spec.x;
        point->Y() = spec.y;
        point->Z() = spec.z;
        point->theHeight = spec.height;
        point->thePerturbationIncrement = spec.increment;
        point->thePerturbationsUp = spec.up;
        point->thePerturbationsDown = spec.down;
        point->theOnStructure = spec.onStructure;
        point->theImportantReflections = spec.reflections;
        point->theLeftNRC = spec.leftNrc;
        point->theRightNRC = spec.rightNrc;
        for (const auto& [roadway, at] : spec.shields) {
            // A negative index gives a portion with no roadway, yet it still takes the first point
            // of the first roadway, so even {-1, 0} needs a filled Stored.
            auto* portion = roadway < 0 ? new FRoadPortion(nullptr, stored.points[0][0])
                                        : new FRoadPortion(stored.roadways[static_cast<size_t>(roadway)],
                                                           stored.points[static_cast<size_t>(roadway)]
                                                                        [static_cast<size_t>(at)]);
            if (r >= 0) r = portion->Assign(base);
            if (r >= 0) r = point->theShieldedPortions.Append(portion, 1);
            portion->Forget();
        }
        if (r >= 0) r = barrier->thePoints.Append(point, 1);
        point->Forget();
    }
    // Stored last, when all points and portions hang on the barrier, as neither is stored
    // separately.
    if (r >= 0) r = barrier->Store(OdDEEP);
    barrier->Forget();
    return r;
}

int StoreBarrierRun(OdBase* base) {
    Stored stored;
    int r = StoreRoadways(base, stored);
    // Keeps the lowest status: after -3, a later 0 leaves -3. A failed barrier thus does not stop
    // the next from being tried, but the run still reports the failure.
    auto keep = [&r](int status) { r = std::min(r, status); };
    // P1 shields points of two roadways, P2 has a portion without roadway, and P3, the last point,
    // carries segment values that the expected lines must not show.
    keep(StoreBarrier(base, stored, "W1", 0, "wall note",
                      {{0, 0, 1.5f, 12, 1, 2, 1, 1, 0, 0.05f, 0.9f, "p note", {{0, 0}, {0, 1}, {1, 0}}},
                       {50, 0, 2, 14, 0.5f, 3, 0, 0, 1, 0.5f, 0.25f, "", {{-1, 0}}},
                       {100, 0, 2.25f, 16, 1, 9, 9, 1, 1, 0.7f, 0.7f, "", {{0, 0}}}}));
    keep(StoreBarrier(base, stored, "B1", 1, "", {{200, 10, 0, 8}}));
    // Type 7 is neither the wall's 0 nor the berm's 1.
    keep(StoreBarrier(base, stored, "X1", 7, "", {{300, 0, 0, 5}, {310, 0, 0, 5}}));
    // Released only now, because the portions built in StoreBarrier point to these roadways and
    // points.
    for (FRoadway* roadway : stored.roadways) roadway->Forget();
    for (auto& points : stored.points)
        for (FRoadPoint* point : points) point->Forget();
    return r;
}

class BarrierTablesTest : public TableTest {};

TEST_F(BarrierTablesTest, EveryTableRowsAsExported) {
    FGVSDocument* run = SavedRun("barriers", &StoreBarrierRun);
    ASSERT_NE(run, nullptr);
    struct Case {
        const char* view;
        bool (*open)(uiframe::TDocument*);
        int units;
        std::vector<std::string> lines;
    };
    // The metric row checks conversion: height 10 becomes 3.05 (x 0.3048), area cost 25 becomes
    // 269.10 (x 10.764) and length cost 5 becomes 16.40 (x 3.281). In the coefficient and
    // structure tables W1's P3 has no row, although it was stored with coefficients of 0.7 and a
    // shielded roadway.
    const std::vector<Case> cases = {
        {"barrier input", &OpenBarrierInputTable, 0,
         {// A wall: its area cost, columns 6 to 8 empty.
          "\"W1\",\"W\",10.00,20.00,25.00,\"\",\"\",\"\",5.00,\"\",\"P1\",1,0.0,0.0,1.50,12.00,1.00,2,1,\"Y\",\" \",",
          "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"P2\",2,50.0,0.0,2.00,14.00,0.50,3,0,\" \",\"Y\",",
          // The last point: 16 fields.
          "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"P3\",3,100.0,0.0,2.25,16.00,",
          // A berm of one point: volume cost, top width, the slope as stored, and its segment cells.
          "\"B1\",\"B\",10.00,20.00,\"\",15.00,6.0,\"2.0:1.0\",5.00,\"\",\"P1\",1,200.0,10.0,0.00,8.00,1.00,2,1,\" \",\" \",",
          // Another type shows "B" with no costs of a type.
          "\"X1\",\"B\",10.00,20.00,\"\",\"\",\"\",\"\",5.00,\"\",\"P1\",1,300.0,0.0,0.00,5.00,1.00,2,1,\" \",\" \",",
          "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"P2\",2,310.0,0.0,0.00,5.00,",
          "\"W1  wall note\"",
          "\"W1::P1  p note\""}},
        {"barrier input, metric", &OpenBarrierInputTable, 1,
         {"\"W1\",\"W\",3.05,6.10,269.10,\"\",\"\",\"\",16.40,\"\",\"P1\",1,0.0,0.0,0.46,3.66,0.30,2,1,\"Y\",\" \","}},
        {"noise reduction coefficients", &OpenReflectorBarrierTable, 0,
         {"\"W1\",\"P1\",1,0.05,0.90,\"\",---,---,---",
          "\"\",\"P2\",2,0.50,0.25,\"\",---,---,---",
          "\"X1\",\"P1\",1,0.00,0.00,\"\",---,---,---"}},
        {"structure barriers", &OpenStructureBarrierTable, 0,
         {"\"W1\",\"P1\",1,\"\",\"R\",\"Rp1\",1",
          "\"\",\"\",\"\",\"\",\"R\",\"Rp2\",2",
          "\"\",\"\",\"\",\"\",\"S\",\"Sp1\",1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        ASSERT_TRUE(c.open(run));
        auto* table = LastTable<FTableView>(run);
        ASSERT_NE(table, nullptr);
        std::vector<std::string> lines = ExportLines(*table, c.units);
        // The metric case lists just its first row, so the export is cut to that length. The
        // minimum keeps a shorter export from being padded with empty lines.
        if (c.units == 1) lines.resize(std::min(lines.size(), c.lines.size()));
        EXPECT_EQ(lines, c.lines);
        Picture(*table, std::string("table-") + table->GetViewName());
        // Closing follows the picture, which needs the table, and the pump runs before the next
        // case opens its own.
        table->CloseWindow(2);
        uiframe::testing::Pump();
    }
    // In the grid the reflected-roadway cells read " ---", " ---" and "--- ".
    ASSERT_TRUE(OpenReflectorBarrierTable(run));
    auto* nrc = LastTable<FReflectorBarrierTable>(run);
    ASSERT_NE(nrc, nullptr);
    std::vector<std::string> cells = Cells(nrc->GetRows()[nrc->GetHeaderRows()]);
    // Stops the test before cells[8] could be read past the end.
    ASSERT_EQ(cells.size(), 9u);
    EXPECT_EQ(cells[6], " ---");
    EXPECT_EQ(cells[8], "--- ");
}

TEST_F(BarrierTablesTest, ABarrierAddedGoesLastInEveryGroupAndPrints) {
    FGVSDocument* run = SavedRun("barriers", &StoreBarrierRun);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(OpenBarrierInputTable(run));
    auto* table = LastTable<FBarrierInputTable>(run);
    ASSERT_NE(table, nullptr);
    Stored none;
    // N1 has no shields, so the empty Stored is never indexed.
    ASSERT_GE(StoreBarrier(run->GetBase(), none, "N1", 0, "new note", {{5, 5, 0, 3, 1, 0, 0, 0, 0, 0, 0, "np"}}), 0);
    OdObject* added = nullptr;
    {
        // The block ends the set's life before the table is notified.
        FBarrierAllSet all(run->GetBase());
        int status = all.Seek(0, OdSTART);
        while (status == 0 && added == nullptr) {
            OdObject* object = nullptr;
            if (all.Get(object, 0, OdCURRENT) != 0) break;
            auto* barrier = dynamic_cast<FBarrier*>(object);
            // The match keeps its reference until the Forget after the row check; every other
            // object is released at once.
            if (barrier != nullptr && std::string(barrier->theName.StrGet()) == "N1") added = object;
            else object->Forget();
            // Steps to the next object; a nonzero status ends the loop, and added stays null if N1
            // was not found.
            status = all.Seek(1, OdCURRENT);
        }
    }
    ASSERT_NE(added, nullptr);
    NotifyObject(run, vnObjectAdded, 2, added);
    std::vector<std::string> lines;
    for (int i = table->GetHeaderRows(); i < table->GetRows().GetItemsInContainer(); ++i)
        lines.push_back(Cells(table->GetRows()[i])[0]);
    // Three groups: seven point rows, with the name on a barrier's first row only, then two
    // barrier notes, then two point notes. N1 closes each group, so the added barrier was not
    // simply appended at the end of the table.
    const std::vector<std::string> firstCells = {" W1", "", "", " B1", " X1", "", " N1", "W1  wall note", "N1  new note",
                                                 "W1::P1  p note", "N1::P1  np"};
    EXPECT_EQ(lines, firstCells);
    added->Forget();

    // The output is set up before PrintTable and its text read only afterwards.
    const std::string pdf = PrintToPdf("barrier-input");
    ASSERT_TRUE(table->PrintTable(false));
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("INPUT: BARRIERS"), std::string::npos) << text;
    EXPECT_NE(text.find("W1::P1"), std::string::npos) << "the point note";
    EXPECT_TRUE(run->Revert(true));
}

}  // namespace
}  // namespace tables_test
