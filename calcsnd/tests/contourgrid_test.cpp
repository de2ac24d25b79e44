// Contour grids: refinement depth, subgrid names, the values, refinement decisions, Cancel, the grid
// file's records and the position check on a stored run.
#include "runobjects_fixture.h"

#include <calcsnd/contourgrid.h>
#include <calcsnd/gridfile.h>

#include <appsvc/dberror.h>
#include <appsvc/gauge.h>

#include <gtest/gtest.h>
#include <tg/tg_database.h>
#include <tg/tg_entity.h>
#include <tg/tg_list.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// A rectangular mesh: every point near the zone unless outside says otherwise; the zone's inside
// test and the elevation are functions of the test.
class FakeSurface : public FContourSurface {
public:
    // Columns and rows count points, not cells. Three columns at spacing 10 from x = 100 lie at
    // 100, 110 and 120, so UpperRight adds cols - 1 spacings.
    FakeSurface(float x0, float y0, float spacing, int cols, int rows)
        : x0(x0), y0(y0), spacing(spacing), cols(cols), rows(rows) {}
    float Spacing() const override { return spacing; }
    int32_t Columns() const override { return cols; }
    int32_t Rows() const override { return rows; }
    PlanPoint LowerLeft() const override { return {x0, y0, 0.0f}; }
    PlanPoint UpperRight() const override {
        return {x0 + (cols - 1) * spacing, y0 + (rows - 1) * spacing, 0.0f};
    }
    // An empty function means that no point is outside; it has to be tested first, as calling it
    // would throw. IsInsideZone gives the same answer, so this mesh cannot tell near from inside.
    bool IsNearZone(double x, double y) const override { return !outside || !outside(x, y); }
    bool IsInsideZone(double x, double y) const override { return !outside || !outside(x, y); }
    // The height depends on x alone, which makes it easy to trace: x = 110 gives 55.
    double Elevation(double x, double y) const override { return 0.5 * x; }

    // May be set after a grid has been built on this mesh: the grid was given the mesh's address
    // and sees the change. NeedsSubdivisionTable depends on that.
    std::function<bool(double, double)> outside;
    float x0, y0, spacing;
    int cols, rows;
};

// Levels from a function of the position; records every point asked.
class FieldCalculator : public FContourLevelSource {
public:
    explicit FieldCalculator(std::function<float(double, double)> field) : field(std::move(field)) {}
    float CalculatePoint(FContourPointRecord& point, FGaugeDialog*) override {
        // The point is copied as it arrives, before a level is worked out, so asked counts calls
        // and keeps their order even where the field returns no value.
        asked.push_back(point);
        return field(point.x, point.y);
    }
    int32_t Kind() const override { return 0; }
    std::function<float(double, double)> field;
    std::vector<FContourPointRecord> asked;
};

// Reads up to the terminating zero, so the fifth character of the array must be one. The names in
// a grid file have none, hence RawText.
std::string NameOf(const std::array<char, 5>& name) { return std::string(name.data()); }

// The records of a grid file: tag and payload words.
struct Record {
    std::string tag;
    std::vector<uint32_t> words;
};

// A record is a four-byte tag, a count of 32-bit words in the machine's own byte order, then that
// many words. A GRID record of 25 values thus takes 8 + 100 bytes. Reading ends at the first
// header that is not complete.
std::vector<Record> ReadRecords(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<Record> records;
    char head[8];
    while (in.read(head, 8)) {
        Record record;
        record.tag.assign(head, 4);
        uint32_t length = 0;
        std::memcpy(&length, head + 4, 4);
        record.words.resize(length);
        in.read(reinterpret_cast<char*>(record.words.data()), 4 * static_cast<std::streamsize>(length));
        records.push_back(record);
    }
    return records;
}

// Four bytes taken as they are, with no terminator expected. word must lie within the record,
// since the index is not checked.
std::string RawText(const Record& record, size_t word) {
    return std::string(reinterpret_cast<const char*>(&record.words[word]), 4);
}

float FloatAt(const Record& record, size_t word) {
    float value = 0.0f;
    // Copies the bits of the word into a float; a plain conversion would turn the bit pattern into
    // a large number.
    std::memcpy(&value, &record.words[word], 4);
    return value;
}

class ContourGridFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the directory name, so tests that use the same file name
        // temp.grd do not meet in one directory.
        dir = std::filesystem::temp_directory_path() /
              ("contourgrid-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

}  // namespace

TEST(ContourGridLevels, MaximumLevelFollowsTheMinimumSpacing) {
    // The spacing halves with each level and may not fall below the minimum. From 200, a minimum
    // of 50 allows 100 and 50, so two levels, while 101 already forbids the first. Ten is the
    // limit: 200 halved ten times is still about 0.195, far above 0.001, and a minimum of zero
    // would otherwise never end.
    struct Case {
        float minimum, mesh;
        int32_t level;
    } cases[] = {
        {200.0f, 200.0f, 0}, {101.0f, 200.0f, 0}, {100.0f, 200.0f, 1}, {50.0f, 200.0f, 2},
        {0.001f, 200.0f, 10}, {0.0f, 200.0f, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FGrid::MaximumLevel(c.minimum, c.mesh), c.level) << c.minimum << " / " << c.mesh;
    }
}

TEST(ContourGridNames, CounterRunsLikeAnOdometerOverZeroToLowerZ) {
    // The counter is shared by the whole program, so the test starts it afresh and leaves it
    // reset.
    FSubgridNames::Reset();
    std::vector<std::string> names;
    // The characters from '0' to 'z' are 75 in number in ASCII. Name 10 therefore ends in ':',
    // which follows '9', name 74 ends in 'z', and name 75 carries into the next place as "0010".
    for (int k = 0; k < 76; ++k) names.push_back(NameOf(FSubgridNames::Next()));
    EXPECT_EQ(names[0], "0000");
    EXPECT_EQ(names[1], "0001");
    EXPECT_EQ(names[10], "000:");
    EXPECT_EQ(names[74], "000z");
    EXPECT_EQ(names[75], "0010");
    FSubgridNames::Reset();
    EXPECT_EQ(NameOf(FSubgridNames::Peek()), "0000");
}

TEST(ContourGridValues, PrimaryGridAsksEveryPointNearTheZone) {
    FakeSurface mesh(100.0f, 200.0f, 10.0f, 3, 2);
    // Columns lie at x = 100, 110 and 120, so this puts the last one outside and leaves two
    // columns of two points.
    mesh.outside = [](double x, double) { return x > 115.0; };
    FieldCalculator calc([](double x, double y) { return static_cast<float>(x + y / 1000.0); });
    // 1.0 is the tolerance for refinement and 200 the minimum spacing. The mesh is already finer,
    // at 10, so no level is allowed. The null pointers stand for writer, run database, gauge and
    // drawing, none of which is needed to calculate.
    FGrid grid(&mesh, nullptr, &calc, 1.0f, 200.0f, nullptr, nullptr, nullptr);
    EXPECT_EQ(grid.Common()->maxLevel, 0);
    EXPECT_STREQ(grid.Name(), "GRID");
    grid.CalculateValues();
    ASSERT_EQ(calc.asked.size(), 4u);  // the column at x = 120 is outside
    // Rows run fastest: the second point asked is (100, 210) and the third (110, 200). Files store
    // the values in the same order.
    EXPECT_DOUBLE_EQ(calc.asked[1].x, 100.0);
    EXPECT_DOUBLE_EQ(calc.asked[1].y, 210.0);
    EXPECT_DOUBLE_EQ(calc.asked[2].z, 55.0);  // the mesh's elevation at x = 110
    EXPECT_FLOAT_EQ(grid.GetValue(1, 1), 110.21f);
    EXPECT_EQ(grid.GetValue(2, 0), kContourNoValue);
    EXPECT_EQ(grid.GetValue(3, 0), kContourNoValue);  // outside the grid: no value, never garbage
    EXPECT_EQ(grid.GetValue(0, -1), kContourNoValue);
    EXPECT_FALSE(grid.IsStopped());
}

TEST(ContourGridValues, SubgridCalculatesItsSixteenNewPoints) {
    FScriptedGaugeUi ui;
    FScopedGaugeUi scope(ui);
    FGaugeDialog gauge(nullptr, 0, 100, "Contour");
    gauge.Create();
    FakeSurface mesh(0.0f, 0.0f, 40.0f, 5, 5);
    FieldCalculator calc([](double x, double y) { return static_cast<float>(x * 0.1 + y); });
    // From spacing 40 a minimum of 10 allows 20 and 10, hence two levels.
    FGrid grid(&mesh, nullptr, &calc, 1.0f, 10.0f, nullptr, &gauge, nullptr);
    EXPECT_EQ(grid.Common()->maxLevel, 2);
    grid.CalculateValues();
    // Forgets the 25 points of the primary grid, so that the count below covers the subgrid alone.
    calc.asked.clear();
    FSubGrid sub(&grid);
    // The arguments are indices in the parent. Column 2 lies at 2 * 40 = 80, and four steps of the
    // halved spacing 20 reach 160, so the subgrid spans two parent cells each way.
    sub.Init(2, 2);
    EXPECT_EQ(sub.Level(), 1);
    EXPECT_FLOAT_EQ(sub.Spacing(), 20.0f);
    EXPECT_FLOAT_EQ(sub.Origin().x, 80.0f);
    EXPECT_FLOAT_EQ(sub.Far().y, 160.0f);
    // Even indices fall on parent points: (4, 2) here is (2 + 4/2, 2 + 2/2) = (4, 3) there. These
    // values are present before the subgrid calculates anything.
    EXPECT_FLOAT_EQ(sub.GetValue(4, 2), grid.GetValue(4, 3));
    sub.CalculateValues();
    EXPECT_EQ(gauge.RangeMin(), 0);
    EXPECT_EQ(gauge.RangeMax(), 15);
    // Of the 25 points nine are shared with the parent, which leaves 16. The gauge counts them
    // from 0 to 15.
    ASSERT_EQ(calc.asked.size(), 16u);
    for (const FContourPointRecord& p : calc.asked) {
        // Turns the position back into indices, rounded so that small float errors do not matter.
        // A point with both indices even would be a shared one calculated twice.
        const int i = static_cast<int>(std::lround((p.x - 80.0) / 20.0));
        const int j = static_cast<int>(std::lround((p.y - 80.0) / 20.0));
        EXPECT_FALSE(i % 2 == 0 && j % 2 == 0) << i << "," << j;
        EXPECT_FLOAT_EQ(sub.GetValue(i, j), static_cast<float>(p.x * 0.1 + p.y));
    }
}

TEST(ContourGridValues, NeedsSubdivisionTable) {
    struct Case {
        const char* what;
        std::function<float(double, double)> field;
        bool allOutside;
        bool expected;
    } cases[] = {
        {"a plane is interpolated exactly", [](double x, double y) { return float(x + 2 * y); },
         false, false},
        {"a bend above the tolerance",
         [](double x, double y) { return (x == 40.0 && y == 40.0) ? 65.0f : 60.0f; }, false, true},
        {"a bend below the tolerance",
         [](double x, double y) { return (x == 40.0 && y == 40.0) ? 60.5f : 60.0f; }, false, false},
        {"an edge midpoint bends",
         [](double x, double y) { return (x == 0.0 && y == 40.0) ? 70.0f : 60.0f; }, false, true},
        {"a shared point without value",
         [](double x, double y) { return (x == 80.0 && y == 80.0) ? kContourNoValue
                                         : (x == 40.0 && y == 40.0) ? 90.0f : 60.0f; },
         false, false},
        {"all nine shared points outside the zone",
         [](double x, double y) { return (x == 40.0 && y == 40.0) ? 90.0f : 60.0f; }, true, false},
    };
    for (const Case& c : cases) {
        // Three by three points form exactly one block, the one that Init(0, 0) covers.
        FakeSurface mesh(0.0f, 0.0f, 40.0f, 3, 3);
        FieldCalculator calc(c.field);
        FGrid grid(&mesh, nullptr, &calc, 1.0f, 10.0f, nullptr, nullptr, nullptr);
        grid.CalculateValues();
        // Set after the calculation, so all nine values exist and only the zone test can turn the
        // refinement down.
        if (c.allOutside) mesh.outside = [](double, double) { return true; };
        FSubGrid sub(&grid);
        sub.Init(0, 0);
        // The subgrid's own values have not been calculated: the decision uses the nine shared
        // points alone, before the cost of sixteen new ones.
        EXPECT_EQ(sub.NeedsSubdivision(), c.expected) << c.what;
    }
}

TEST(ContourGridValues, CancelDuringThePrimaryGridStopsAndLeavesTheRestUnset) {
    FScriptedGaugeUi ui;
    // Cancel comes when the gauge shows 3, so three points are calculated: rows 0 to 2 of the
    // first column. The third value is still stored, and the next point, (1, 0), stays without
    // one.
    ui.PressAtValue(3);
    FScopedGaugeUi scope(ui);
    FGaugeDialog gauge(nullptr, 0, 100, "Contour");
    gauge.Create();
    FakeSurface mesh(0.0f, 0.0f, 10.0f, 3, 3);
    FieldCalculator calc([](double, double) { return 60.0f; });
    FGrid grid(&mesh, nullptr, &calc, 1.0f, 1.0f, nullptr, &gauge, nullptr);
    grid.CalculateValues();
    EXPECT_TRUE(grid.IsStopped());
    EXPECT_EQ(calc.asked.size(), 3u);
    EXPECT_EQ(grid.GetValue(0, 2), 60.0f);
    EXPECT_EQ(grid.GetValue(1, 0), kContourNoValue);
}

TEST_F(ContourGridFileTest, PrimaryGridAndRefinedSubgridsInOrder) {
    // A 5 x 5 mesh of spacing 40 with a sharp peak at (40, 40): the lower-left 2 x 2 block is
    // refined; a minimum spacing of 20 allows one level.
    FakeSurface mesh(0.0f, 0.0f, 40.0f, 5, 5);
    // One point, at the far corner from the peak, has no value; it is used below to see that no
    // entity is drawn for it.
    FieldCalculator calc([](double x, double y) {
        if (x == 160.0 && y == 160.0) return kContourNoValue;
        return (x == 40.0 && y == 40.0) ? 80.0f : 60.0f;
    });
    TG_DATA_AREA* drawing = TG_CREATE_DATA_AREA();
    ASSERT_NE(drawing, nullptr);
    // Counted before the grid runs, so that the check at the end measures what the grid adds.
    const int before = LL_GET_LIST_COUNT(drawing->entities);
    const std::filesystem::path path = dir / "temp.grd";
    {
        // The writer is declared before the grid that uses it, and the enclosing block ends its
        // life before the file is read back.
        FGridWriter writer(path.string());
        FGrid grid(&mesh, &writer, &calc, 1.0f, 20.0f, nullptr, nullptr, drawing);
        grid.CalculateValues();
        ASSERT_FALSE(grid.IsStopped());
        // The values have to exist before they are written, and the primary record has to come
        // before the subgrids that name it as parent. The null zone shows up as "ZONE=0" in the
        // second TEXT record.
        grid.WritePrimaryGrid(1, nullptr);
        grid.Subdivide();
        EXPECT_FALSE(grid.IsStopped());
        writer.WriteEnd();
        ASSERT_TRUE(writer.Good());
    }
    const std::vector<Record> records = ReadRecords(path);
    std::vector<std::string> tags;
    for (const Record& r : records) tags.push_back(r.tag);
    const std::vector<std::string> expected = {"TITL", "CASE", "TEXT", "TEXT", "DECM", "MTRC", "DIDJ",
                                               "NINJ", "IRJR", "XRYR", "GRID"};
    ASSERT_GE(tags.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(tags.begin(), tags.begin() + expected.size()), expected);
    EXPECT_EQ(tags.back(), "ENDF");
    // The text starts after one leading word, hence the 4 bytes skipped; 18 is the length of the
    // expected string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[2].words.data()) + 4, 18),
              "RKV=NoiseReduction");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[3].words.data()) + 4, 6), "ZONE=0");
    EXPECT_EQ(RawText(records[4], 0), "FLOT");
    const Record& gridRecord = records[10];
    ASSERT_EQ(gridRecord.words.size(), 25u);
    // With five rows to a column, index 1 * 5 + 1 = 6 is column 1, row 1, the peak at (40, 40).
    EXPECT_EQ(FloatAt(gridRecord, 1 * 5 + 1), 80.0f);  // i outer, j inner
    // The refined subgrids: the first is "0000" under "GRID" at parent indices (1, 1) (1-based).
    std::vector<const Record*> subgrids;
    for (const Record& r : records)
        if (r.tag == "SUBG") subgrids.push_back(&r);
    ASSERT_FALSE(subgrids.empty());
    EXPECT_EQ(RawText(*subgrids[0], 0), "0000");
    EXPECT_EQ(RawText(*subgrids[0], 1), "GRID");
    // The index is compared in the low 16 bits of its word. It counts from 1 in the file, so the
    // block at parent indices (0, 0) is stored as (1, 1).
    EXPECT_EQ(subgrids[0]->words[2] & 0xFFFF, 1u);
    EXPECT_EQ(subgrids[0]->words[3] & 0xFFFF, 1u);
    // Six leading words and the sixteen new values. The nine shared values are not repeated and
    // must be taken from the parent.
    EXPECT_EQ(subgrids[0]->words.size(), 6u + 16u);
    for (size_t k = 1; k < subgrids.size(); ++k) {
        // Further subgrids take the next names in turn, "0001", "0002" and so on. Adding to '0'
        // works for one changing character, that is, up to "000z".
        EXPECT_EQ(RawText(*subgrids[k], 0), std::string("000") + char('0' + k));
    }
    // One point entity per value but the one without value: 24 of the grid, 16 per subgrid.
    EXPECT_EQ(LL_GET_LIST_COUNT(drawing->entities) - before,
              24 + 16 * static_cast<int>(subgrids.size()));
    // The last entity in the list comes from a subgrid, so this checks the layer and linetype of
    // refined points too.
    auto* entity = static_cast<TG_ENTITY*>(drawing->entities->tail->data);
    EXPECT_STREQ(entity->layer, "Contr DXF");
    EXPECT_STREQ(entity->ltype, "BYLAYER");
    EXPECT_EQ(TG_PURGE_DATA_AREA(drawing), 0);
}

// Builds on RunObjectsTest for stored roadways and zones, since CheckPosition compares a point
// with the objects of a run.
class ContourGridPositionTest : public RunObjectsTest {};

TEST_F(ContourGridPositionTest, RoadwaysComeFirstAndZoneBoundariesMoveThePoint) {
    // Collects database errors during the test; the last line demands that the lookups caused
    // none.
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter reporting(reporter);
    MakeAt<FRoadway, FRoadPoint>({{0.0f, 0.0f}, {100.0f, 0.0f}});
    MakeAt<FTreeZone, FNamedPoint>({{0.0f, 0.0f}, {0.0f, 50.0f}, {50.0f, 50.0f}, {50.0f, 0.0f}});
    MakeAt<FGroundZone, FNamedPoint>({{200.0f, 0.0f}, {200.0f, 50.0f}, {250.0f, 50.0f}});
    // The objects have to be stored before the grid looks for them. The macro is needed because a
    // fatal failure inside Commit would end Commit alone and let the test go on.
    ASSERT_NO_FATAL_FAILURE(Commit());
    // One mesh point is enough, as the positions to check are passed in directly, and no level
    // source is needed either.
    FakeSurface mesh(0.0f, 0.0f, 10.0f, 1, 1);
    FGrid grid(&mesh, nullptr, nullptr, 1.0f, 200.0f, base, nullptr, nullptr);
    // Result 1 means on a roadway, 2 on a zone boundary and 0 neither. A boundary point is moved
    // by 0.01 to the right of the edge's direction: going north from (0, 25) that is x = 0.01,
    // going east from (20, 50) it is y = 49.99. Both zones are listed clockwise, so the move leads
    // into the zone. Roadway points stay where they are.
    struct Case {
        const char* what;
        double x, y;
        int result;
        double movedX, movedY;
    } cases[] = {
        {"on a roadway that is also a zone boundary", 0.0, 0.0, 1, 0.0, 0.0},
        {"on a roadway", 75.0, 0.0, 1, 75.0, 0.0},
        {"on a tree-zone edge going north", 0.0, 25.0, 2, 0.01, 25.0},
        {"on a tree-zone edge going east", 20.0, 50.0, 2, 20.0, 49.99},
        {"on a ground-zone edge", 200.0, 10.0, 2, 200.01, 10.0},
        {"in the open", 25.0, 25.0, 0, 25.0, 25.0},
    };
    for (const Case& c : cases) {
        FContourPointRecord point{c.x, c.y, 3.0};
        EXPECT_EQ(grid.CheckPosition(point), c.result) << c.what;
        // The tolerance is far below the step of 0.01, so a point that was not moved would fail.
        EXPECT_NEAR(point.x, c.movedX, 1e-6) << c.what;
        EXPECT_NEAR(point.y, c.movedY, 1e-6) << c.what;
        EXPECT_EQ(point.z, 3.0) << c.what;
    }
    EXPECT_TRUE(reporter.Entries().empty());
}

TEST_F(ContourGridPositionTest, PointValuesOnRoadwaysAndCornersOfZones) {
    MakeAt<FRoadway, FRoadPoint>({{0.0f, 0.0f}, {100.0f, 0.0f}});
    MakeAt<FTreeZone, FNamedPoint>({{0.0f, 0.0f}, {0.0f, 50.0f}, {50.0f, 50.0f}, {50.0f, 0.0f}});
    ASSERT_NO_FATAL_FAILURE(Commit());
    // Grid points (50, 0) on the roadway, (50, 50) on a corner of the tree zone (moved off one
    // edge onto the other), (50, 100) in the open.
    FakeSurface mesh(50.0f, 0.0f, 50.0f, 1, 3);
    FieldCalculator calc([](double, double) { return 61.5f; });
    FGrid grid(&mesh, nullptr, &calc, 1.0f, 200.0f, base, nullptr, nullptr);
    grid.CalculateValues();
    // The point (50, 0) is also a corner of the tree zone, but the roadway is checked first and
    // decides the value.
    EXPECT_EQ(grid.GetValue(0, 0), kContourOnRoadway);
    // Moving (50, 50) off the top edge gives (50, 49.99), which lies on the right-hand edge. Off
    // the right-hand edge it would be (49.99, 50), on the top one. Still on a boundary, the point
    // gets no value.
    EXPECT_EQ(grid.GetValue(0, 1), kContourNoValue);
    EXPECT_EQ(grid.GetValue(0, 2), 61.5f);
    // Only the open point reaches the level source; the other two are settled by their position.
    EXPECT_EQ(calc.asked.size(), 1u);
}

TEST_F(ContourGridPositionTest, ZoneOutlineTextHasEveryPointWithTwoDecimals) {
    // The number of points comes first, then the pairs. Rounding to two decimals turns -300.126
    // into -300.13. No Commit is needed, since the text is made from the object in memory.
    auto* zone = MakeAt<FContourZone, FPoint>({{1.5f, 2.25f}, {-300.126f, 4.0f}, {10.0f, 1234.5f}});
    EXPECT_EQ(ContourZoneText(zone), "ZONE=3(1.50,2.25)(-300.13,4.00)(10.00,1234.50)");
    // A zone without points and no zone at all give the same text, so a reader of the file cannot
    // tell them apart.
    auto* empty = MakeAt<FContourZone, FPoint>({});
    EXPECT_EQ(ContourZoneText(empty), "ZONE=0");
    EXPECT_EQ(ContourZoneText(nullptr), "ZONE=0");
}

TEST_F(ContourGridFileTest, CancelDuringRefinementStopsBeforeTheSubgridIsWritten) {
    FScriptedGaugeUi ui;
    // The gauge pumps once for each point: 25 for the primary grid, then three in the first
    // subgrid.
    ui.PressAtPump(25 + 3);  // the third point of the first subgrid
    FScopedGaugeUi scope(ui);
    FGaugeDialog gauge(nullptr, 0, 100, "Contour");
    gauge.Create();
    FakeSurface mesh(0.0f, 0.0f, 40.0f, 5, 5);
    FieldCalculator calc([](double x, double y) { return (x == 40.0 && y == 40.0) ? 80.0f : 60.0f; });
    const std::filesystem::path path = dir / "temp.grd";
    FGridWriter writer(path.string());
    FGrid grid(&mesh, &writer, &calc, 1.0f, 20.0f, nullptr, &gauge, nullptr);
    grid.CalculateValues();
    ASSERT_FALSE(grid.IsStopped());
    grid.WritePrimaryGrid(0, nullptr);
    grid.Subdivide();
    EXPECT_TRUE(grid.IsStopped());
    // The subgrid was counted and announced before its points were calculated, so the count is 1
    // although nothing of it is written.
    EXPECT_EQ(grid.Common()->subgridCount, 1);
    EXPECT_EQ(gauge.Line1(), "Subdividing grid #1");
    EXPECT_EQ(calc.asked.size(), 25u + 3u);
    // The end record is written by the caller even after a cancel, and the file is closed before
    // it is read back.
    writer.WriteEnd();
    writer.Close();
    std::vector<std::string> tags;
    for (const Record& r : ReadRecords(path)) tags.push_back(r.tag);
    ASSERT_GE(tags.size(), 2u);
    // GRID directly before ENDF shows that no SUBG record was written for the half-finished
    // subgrid.
    EXPECT_EQ(tags[tags.size() - 2], "GRID");
    EXPECT_EQ(tags.back(), "ENDF");
}
