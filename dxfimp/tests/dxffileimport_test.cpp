// The file importer on a real run: DXF entities written by hand become the run's DXF polylines
// (read back from the run's extent), kept entities go to the background layer in feet, a store
// failure ends the import at once with one report, and PurgeDXFPolylines empties the run.
#include <dxfimp/dxffileimport.h>

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>

#include <nobject/dictclasses.h>

#include <tg/tg_list.h>

#include <cmath>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "dxfgroups.h"
#include "runtest.h"

namespace {

using namespace dxfgroups;

// Holds plain copies of a polyline's values, so the checks can run after the database objects have
// been released.
struct Stored {
    int closed;
    int maxPoints;
    std::vector<XYZ> points;
};

// The units question of the tests: a fixed index.
class FixedUnits : public FDXFUnitsUi {
public:
    // Returning true means the question was answered; these tests never take the path of a
    // cancelled question.
    bool AskUnits(FWindow*, int32_t* out) override {
        *out = index;
        return true;
    }
    int32_t index = kDXFFeet;
};

// Puts the test's own units answer, error reporter and message box in place of the usual ones, so
// an import runs without a user and each reported error can be counted.
class FileImportTest : public RunKernelTest {
protected:
    void SetUp() override {
        RunKernelTest::SetUp();
        // A fatal failure inside a helper only leaves that helper; the wrapper makes SetUp return
        // as well.
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        previousUnits = SetDXFUnitsUi(&units);
        previousReporter = SetDbErrorReporter(&reports);
    }
    void TearDown() override {
        // The globals point at members of this fixture, so they must be set back before the
        // fixture is destroyed.
        SetDXFUnitsUi(previousUnits);
        SetDbErrorReporter(previousReporter);
        // Cleared here and not in the test that sets it, because a failed ASSERT leaves the test
        // early and the hook would then act on the next one.
        SetDXFPointStoreHook(nullptr);
        EXPECT_EQ(box.Pending(), 0u);
        RunKernelTest::TearDown();
    }
    // With the default name every call uses the same path, so a test that needs two drawings at
    // once must name them.
    std::string Write(const Groups& entities, const std::string& name = "d.dxf") {
        const std::string path = (dir / name).string();
        Drawing().Layers({{"0"}, {"Walls"}}).Entities(entities).Write(path);
        return path;
    }
    // Every DXF polyline of the run with its points, in the extent's order.
    std::vector<Stored> Polylines() {
        std::vector<Stored> all;
        FDXFPolylineAllSet extent(base);
        // The first Seek goes to the start and the later ones step by one from the current place;
        // a status other than 0 ends the walk. Get with offset 0 then reads the polyline the walk
        // stands on.
        for (int walk = extent.Seek(0, OdSTART); walk == 0; walk = extent.Seek(1, OdCURRENT)) {
            FDXFPolyline* polyline = nullptr;
            if (extent.Get(polyline, 0, OdCURRENT, nullptr, nullptr) != 0 || polyline == nullptr) break;
            Stored stored{polyline->theClosed, polyline->theMaxPoints, {}};
            for (long i = 0; i < static_cast<long>(polyline->thePoints.GetNum()); ++i) {
                FPoint* point = nullptr;
                // A point that cannot be read cuts the copy short, which shows up as a wrong point
                // count in the checks.
                if (polyline->thePoints.Get(point, i, OdSTART) != 0 || point == nullptr) break;
                stored.points.push_back({point->GetX(), point->GetY(), point->GetZ()});
                polyline->thePoints.Unget(point);
            }
            extent.Unget(polyline);
            all.push_back(stored);
        }
        return all;
    }

    FixedUnits units;
    FDXFUnitsUi* previousUnits = nullptr;
    FRecordingDbErrorReporter reports;
    FDbErrorReporter* previousReporter = nullptr;
    FScriptedMessageBox box;
    // Must stay declared after box: members are built in order and destroyed in reverse, so the
    // scope ends while the box it refers to still exists.
    FScopedMessageBox scoped{box};
};

// The tolerance, in feet, leaves room for expected values rounded to four decimals, such as
// 32.8084.
void ExpectPoint(const XYZ& got, XYZ want, double tolerance = 2e-3) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// The angle of a point about a centre, degrees in 0..360.
double AngleOf(const XYZ& p, const XYZ& centre) {
    double a = std::atan2(p.y - centre.y, p.x - centre.x) * 180.0 / 3.141592653589793;
    // atan2 gives -180 to 180, so -10 becomes 350. A value a hair below zero is kept, so that
    // rounding at angle 0 does not turn into almost 360. The z of both points is ignored.
    return a < -1e-6 ? a + 360.0 : a;
}

// Each case writes a one-off drawing, imports it in a transaction of its own, checks the stored
// polylines and aborts, so no case sees the polylines of another.
TEST_F(FileImportTest, EntitiesBecomeDXFPolylinesInFeet) {
    struct Case {
        const char* name;
        int32_t units;
        Groups entities;
        std::function<void(const std::vector<Stored>&)> check;
    };
    // Some checks capture this by reference, so it has to be declared outside the table and
    // outlive it.
    const XYZ origin{0, 0, 0};
    const Case cases[] = {
        {"metre LINE", kDXFMeters, Line({0, 0, 0}, {10, 0, 5}),
         [](const std::vector<Stored>& p) {
             ASSERT_EQ(p.size(), 1u);
             EXPECT_EQ(p[0].closed, 0);
             ASSERT_EQ(p[0].points.size(), 2u);
             ExpectPoint(p[0].points[0], {0, 0, 0});
             // 10 m / 0.3048 is 32.8084 ft and 5 m is 16.4042 ft; the height is converted like x
             // and y.
             ExpectPoint(p[0].points[1], {32.8084, 0, 16.4042});
         }},
        {"inch 3DLINE: z divided too", kDXFInches, Start("3DLINE").Point(10, {12, 24, 36}).Point(11, {0, 0, 120}),
         [](const std::vector<Stored>& p) {
             ASSERT_EQ(p.size(), 1u);
             ASSERT_EQ(p[0].points.size(), 2u);
             ExpectPoint(p[0].points[0], {1, 2, 3});
             ExpectPoint(p[0].points[1], {0, 0, 10});
         }},
        {"CIRCLE r 50: closed, 36 points 10 degrees apart", kDXFFeet, Circle({100, 100, 7}, 50),
         [](const std::vector<Stored>& p) {
             ASSERT_EQ(p.size(), 1u);
             EXPECT_EQ(p[0].closed, 1);
             ASSERT_EQ(p[0].points.size(), 36u);
             EXPECT_EQ(p[0].maxPoints, 36);
             for (std::size_t i = 0; i < 36; ++i) {
                 // The points run from 0 to 350 degrees. The start is not repeated at 360, as the
                 // closed flag supplies the last side.
                 EXPECT_NEAR(AngleOf(p[0].points[i], {100, 100, 0}), 10.0 * i, 1e-3) << i;
                 EXPECT_NEAR(p[0].points[i].z, 7, 1e-6);
             }
         }},
        {"CIRCLE r 100: steps of 5.7296 degrees", kDXFFeet, Circle({0, 0, 0}, 100),
         [&](const std::vector<Stored>& p) {
             ASSERT_EQ(p.size(), 1u);
             // 5.7296 degrees is 0.1 radian, an arc of 10 on a radius of 100. Steps run on evenly
             // would put point 62 at 355.24, but it is wanted at 354.27, one step short of the
             // full turn, so the spacing is not even all the way round.
             ASSERT_EQ(p[0].points.size(), 63u);
             EXPECT_NEAR(AngleOf(p[0].points[1], origin), 5.7296, 1e-3);
             EXPECT_NEAR(AngleOf(p[0].points[62], origin), 360 - 5.7296, 1e-3);
         }},
        {"ARC r 20 from 350 to 10: across 0", kDXFFeet, Arc({0, 0, 2}, 20, 350, 10),
         [&](const std::vector<Stored>& p) {
             ASSERT_EQ(p.size(), 1u);
             EXPECT_EQ(p[0].closed, 0);
             ASSERT_EQ(p[0].points.size(), 3u);
             EXPECT_NEAR(AngleOf(p[0].points[0], origin), 350, 1e-3);
             // The sweep is 20 degrees and not -340: the points lie at 350, 0 and 10, and the one
             // at 0 is (20, 0) with the arc's own z.
             ExpectPoint(p[0].points[1], {20, 0, 2});
             EXPECT_NEAR(AngleOf(p[0].points[2], origin), 10, 1e-3);
         }},
        {"ARC within one step: start and end", kDXFFeet, Arc({0, 0, 0}, 20, 30, 35),
         [](const std::vector<Stored>& p) {
             ASSERT_EQ(p.size(), 1u);
             // The sweep of 5 degrees is shorter than a step, so no point falls between the two
             // ends.
             EXPECT_EQ(p[0].points.size(), 2u);
         }},
        {"bulge 0.5 over a chord of 20: the vertex and 39 arc points", kDXFFeet,
         Polyline({{{0, 0, 1}, 0.5}, {{20, 0, 1}}}, 0),
         [](const std::vector<Stored>& p) {
             ASSERT_EQ(p.size(), 1u);
             // A bulge is the tangent of a quarter of the arc's angle, so 0.5 means 4 * atan(0.5),
             // about 106.26 degrees. With half the chord 10, the radius is 10 * (1 + 0.25) / (2 *
             // 0.5) = 12.5 and the centre lies sqrt(156.25 - 100) = 7.5 off the chord. The 41
             // points are both vertices and the 39 between.
             ASSERT_EQ(p[0].points.size(), 41u);
             ExpectPoint(p[0].points[0], {0, 0, 1});
             ExpectPoint(p[0].points[40], {20, 0, 1});
             // Counter-clockwise from the first vertex to the second: the arc bulges below the
             // chord; every arc point lies 12.5 from the centre (10, 7.5).
             for (std::size_t i = 1; i < 40; ++i) {
                 // The loop leaves out points 0 and 40, the vertices themselves, which lie on the
                 // chord at y 0. The lowest arc point is at 7.5 - 12.5 = -5.
                 EXPECT_LT(p[0].points[i].y, 0.0) << i;
                 EXPECT_NEAR(std::hypot(p[0].points[i].x - 10, p[0].points[i].y - 7.5), 12.5, 1e-3) << i;
             }
         }},
        {"negative bulge: the mirror image, in the same order", kDXFFeet,
         Polyline({{{0, 0, 0}, -0.5}, {{20, 0, 0}}}, 0),
         [](const std::vector<Stored>& p) {
             ASSERT_EQ(p.size(), 1u);
             ASSERT_EQ(p[0].points.size(), 41u);
             ExpectPoint(p[0].points[0], {0, 0, 0});
             // The sign of the bulge picks the side of the chord: negative puts the arc above it,
             // while x still grows from the first vertex towards the second.
             EXPECT_GT(p[0].points[1].y, 0.0);
             EXPECT_LT(p[0].points[1].x, p[0].points[2].x);
         }},
        {"closed POLYLINE of two vertices: not closed", kDXFFeet, Polyline({{{0, 0, 0}}, {{5, 0, 0}}}, 1),
         [](const std::vector<Stored>& p) {
             ASSERT_EQ(p.size(), 1u);
             // Two points enclose nothing, so the closed flag of the drawing is dropped.
             EXPECT_EQ(p[0].closed, 0);
         }},
        {"closed POLYLINE: its last bulge unused, frame points skipped", kDXFFeet,
         Polyline({{{0, 0, 0}}, {{9, 9, 9}, 0, 16}, {{10, 0, 0}}, {{10, 10, 0}, 1.0}}, 1),
         [](const std::vector<Stored>& p) {
             ASSERT_EQ(p.size(), 1u);
             EXPECT_EQ(p[0].closed, 1);
             // Of the four vertices the one with flag 16, a spline frame control point at (9, 9,
             // 9), is left out. The bulge of 1.0 on the last vertex belongs to the closing side;
             // had it been used, arc points would raise the count above 3.
             ASSERT_EQ(p[0].points.size(), 3u);
             ExpectPoint(p[0].points[2], {10, 10, 0});
         }},
        {"3DFACE with edges 1 and 3 invisible: two edges", kDXFFeet,
         Corners("3DFACE", {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, 5),
         [](const std::vector<Stored>& p) {
             // The mask 5 is 1 + 4, which hides edges 1 and 3. Edge 2 from the second corner to
             // the third and edge 4 from the fourth back to the first remain, each as a polyline
             // of its own.
             ASSERT_EQ(p.size(), 2u);
             ExpectPoint(p[0].points[0], {1, 0, 0});
             ExpectPoint(p[0].points[1], {1, 1, 0});
             ExpectPoint(p[1].points[0], {0, 1, 0});
             ExpectPoint(p[1].points[1], {0, 0, 0});
         }},
        {"3DFACE with every edge invisible: no polyline", kDXFFeet,
         Corners("3DFACE", {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, 15),
         [](const std::vector<Stored>& p) { EXPECT_TRUE(p.empty()); }},
        {"3DFACE triangle", kDXFFeet, Corners("3DFACE", {0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {4, 3, 0}),
         [](const std::vector<Stored>& p) {
             ASSERT_EQ(p.size(), 1u);
             // A third and fourth corner at the same place mean a triangle, so the repeated corner
             // is not stored.
             EXPECT_EQ(p[0].closed, 1);
             EXPECT_EQ(p[0].points.size(), 3u);
         }},
        {"SOLID of four corners: p1, p2, p4, p3", kDXFFeet,
         Corners("SOLID", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}),
         [](const std::vector<Stored>& p) {
             ASSERT_EQ(p.size(), 1u);
             ASSERT_EQ(p[0].points.size(), 4u);
             // A SOLID lists its corners in a zigzag, here (0,0), (1,0), (0,1), (1,1). Taking the
             // fourth before the third makes the outline go round the square instead of crossing
             // itself.
             ExpectPoint(p[0].points[2], {1, 1, 0});
             ExpectPoint(p[0].points[3], {0, 1, 0});
         }},
        {"polyface mesh: nothing", kDXFFeet, Polyline({{{0, 0, 0}, 0, 128}, {{1, 0, 0}, 0, 128}}, 64),
         [](const std::vector<Stored>& p) { EXPECT_TRUE(p.empty()); }},
        {"POINT and TEXT: nothing", kDXFFeet, Groups().Append(Point({1, 1, 1})).Append(Text({0, 0, 0}, 2, "A")),
         [](const std::vector<Stored>& p) { EXPECT_TRUE(p.empty()); }},
        {"full ELLIPSE, b 100: closed, 63 points", kDXFFeet,
         Ellipse({0, 0, 4}, {200, 0, 0}, 0.5, 0, 6.283185307179586),
         [](const std::vector<Stored>& p) {
             ASSERT_EQ(p.size(), 1u);
             EXPECT_EQ(p[0].closed, 1);
             // The half axes are 200 and 200 * 0.5 = 100. The count equals that of the circle of
             // radius 100 above, so the step goes with the shorter axis.
             ASSERT_EQ(p[0].points.size(), 63u);
             ExpectPoint(p[0].points[0], {200, 0, 4});
         }},
        {"ELLIPSE of ratio 0: no polyline stored", kDXFFeet, Ellipse({0, 0, 0}, {200, 0, 0}, 0, 0, 6.283185307179586),
         [](const std::vector<Stored>& p) { EXPECT_TRUE(p.empty()); }},
        {"periodic SPLINE: closed", kDXFMeters,
         Spline(2, 2, {0, 0, 0, 1, 1, 1}, {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}}),
         [](const std::vector<Stored>& p) {
             ASSERT_EQ(p.size(), 1u);
             EXPECT_EQ(p[0].closed, 1);
             // The curve's last point is the third control point, 2 m or 6.5617 ft along x, and
             // not the first point again; the closed flag joins the two.
             ASSERT_EQ(p[0].points.size(), 11u);
             ExpectPoint(p[0].points[10], {2 * 3.280839895, 0, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        units.index = c.units;
        ASSERT_GE(base->BeginTransaction(), 0);
        {
            FDXFFileImport importer(nullptr, Write(c.entities).c_str(), base);
            EXPECT_EQ(ProcessDXF(importer, nullptr, true), 1);
            EXPECT_EQ(importer.FailureStatus(), 0);
        }
        // The importer is already destroyed here, so the check sees what is in the database and
        // not what the importer holds. It has to come before the abort, which takes the polylines
        // away.
        c.check(Polylines());
        ASSERT_GE(base->AbortTransaction(), 0);
    }
    // Checked once for the whole table: entities that yield no polyline, such as the ellipse of
    // ratio 0, must not be reported as errors either.
    EXPECT_TRUE(reports.Entries().empty());
}

TEST_F(FileImportTest, KeptEntitiesGoToTheBackgroundInFeet) {
    units.index = kDXFMeters;
    const Groups entities = Groups()
                                .Append(Text({1, 2, 3}, 2.5, "Main Street", "Walls"))
                                .Append(Corners("3DFACE", {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, 15, "Walls"))
                                .Append(Start("INSERT", "Walls").Add(2, std::string("DOOR")).Point(10, {10, 0, 0}))
                                .Append(Line({0, 0, 0}, {1, 0, 0}, "Walls"));
    ASSERT_GE(base->BeginTransaction(), 0);
    FDXFFileImport importer(nullptr, Write(entities).c_str(), base);
    ASSERT_EQ(ProcessDXF(importer, nullptr, true), 1);
    std::vector<int16_t> kinds;
    for (const LL_ITEM* item = importer.Area()->entities->head; item != nullptr; item = item->next) {
        const auto* entity = static_cast<const TG_ENTITY*>(item->data);
        kinds.push_back(entity->type);
        // The entities were written on the layer Walls; kept ones are moved to the background
        // layer, and colour 256 is the DXF value for taking the layer's colour.
        EXPECT_STREQ(entity->layer, "DXF W");
        EXPECT_STREQ(entity->ltype, "BYLAYER");
        EXPECT_EQ(entity->color, 256);
    }
    // The 3DFACE is kept because its mask 15 hides all four edges. The LINE is absent from this
    // list, as it became the one polyline counted below.
    EXPECT_EQ(kinds, (std::vector<int16_t>{TG_TEXT, TG_3DFACE, TG_INSERT}));
    const auto* text = static_cast<const TG_TEXT_ENT*>(
        static_cast<const TG_ENTITY*>(importer.Area()->entities->head->data)->data);
    EXPECT_NEAR(text->insert.x, 3.280839895, 1e-9);
    EXPECT_NEAR(text->insert.z, 3 * 3.280839895, 1e-9);
    EXPECT_EQ(Polylines().size(), 1u);
    ASSERT_GE(base->AbortTransaction(), 0);
}

// The test is for 99 exactly, not 99 and above: later stores would succeed again, so an importer
// that carried on after the failure would show extra polylines.
int FailAtTheHundredthPoint(int stored) { return stored == 99 ? -2030 : 0; }

// Five circles of 36 points make 180 stores. The first two take 72, so the hundredth store is the
// 28th point of the third circle.
TEST_F(FileImportTest, AStoreFailureIsReportedOnceAndEndsTheImport) {
    Groups entities;
    for (int i = 0; i < 5; ++i) entities.Append(Circle({0, 0, 0}, 50 + i));  // 36 points each
    SetDXFPointStoreHook(FailAtTheHundredthPoint);
    ASSERT_GE(base->BeginTransaction(), 0);
    FDXFFileImport importer(nullptr, Write(entities).c_str(), base);
    EXPECT_EQ(ProcessDXF(importer, nullptr, false), 0);
    EXPECT_EQ(importer.FailureStatus(), -2030);
    ASSERT_EQ(reports.Entries().size(), 1u);
    EXPECT_EQ(reports.Entries()[0].status, -2030);
    EXPECT_EQ(importer.Area()->entities->count, 0) << "nothing of the drawing is left to move";
    // Two whole circles were stored before; the third one was not finished.
    EXPECT_EQ(Polylines().size(), 2u);
    ASSERT_GE(base->AbortTransaction(), 0);
    // The abort also takes back the two circles that had been stored whole, so a failed import
    // leaves nothing in the run.
    EXPECT_TRUE(Polylines().empty());
}

// The import is committed first, so the purge has to delete stored polylines and not just ones
// pending in its own transaction.
TEST_F(FileImportTest, PurgeDeletesEveryDXFPolylineOfTheRun) {
    ASSERT_GE(base->BeginTransaction(), 0);
    {
        FDXFFileImport importer(nullptr, Write(Groups().Append(Line({0, 0, 0}, {1, 0, 0})).Append(Circle({0, 0, 0}, 5))).c_str(),
                                base);
        ASSERT_EQ(ProcessDXF(importer, nullptr, false), 1);
    }
    ASSERT_EQ(base->CommitTransaction(), 0);
    ASSERT_EQ(Polylines().size(), 2u);
    FScriptedGaugeUi ui;
    FScopedGaugeUi scopedUi(ui);
    FGaugeDialog gauge(nullptr, 0, 100, "Purging DXF");
    ASSERT_GE(base->BeginTransaction(), 0);
    EXPECT_EQ(PurgeDXFPolylines(base, &gauge), 0);
    // The gauge was made with a range up to 100; the purge sets it to the number of polylines,
    // here the line and the circle.
    EXPECT_EQ(gauge.RangeMax(), 2);
    ASSERT_EQ(base->CommitTransaction(), 0);
    EXPECT_TRUE(Polylines().empty());
    EXPECT_TRUE(reports.Entries().empty());
    // The gauge is optional, and finding nothing to delete counts as success.
    EXPECT_EQ(PurgeDXFPolylines(base, nullptr), 0) << "an empty run";
}

// Runs /usr/bin/python3 (Debian's, with its packages) with the arguments; → its exit status, or -1.
int RunPython(std::vector<std::string> args) {
    std::string python = "/usr/bin/python3";
    std::vector<char*> argv{python.data()};
    for (std::string& a : args) argv.push_back(a.data());
    // The argument list has no count, so the null pointer marks its end.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // An interpreter killed by a signal has no exit status and gives -1, so callers comparing with
    // 0 treat it as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A drawing that another program wrote (python3-ezdxf): every kind with geometry becomes one
// polyline, the frozen layer's line does not, the text and the insert stay on the background.
TEST_F(FileImportTest, ADrawingWrittenByAnotherProgram) {
    // The file test comes first, so Python is started only where it exists. Without the package
    // the test is skipped, whereas a failure of the drawing script itself fails it.
    if (::access("/usr/bin/python3", X_OK) != 0 || RunPython({"-c", "import ezdxf"}) != 0)
        GTEST_SKIP() << "Debian's python3-ezdxf is missing";
    ASSERT_EQ(RunPython({std::string(RKV_TEST_DATA) + "/site_drawing.py", dir.string()}), 0);
    units.index = kDXFMeters;
    ASSERT_GE(base->BeginTransaction(), 0);
    FDXFFileImport importer(nullptr, (dir / "site.dxf").c_str(), base);
    ASSERT_EQ(ProcessDXF(importer, nullptr, true), 1);
    const auto polylines = Polylines();
    ASSERT_EQ(polylines.size(), 6u);
    constexpr double ft = 3.280839895;
    // LINE, in file order.
    ASSERT_EQ(polylines[0].points.size(), 2u);
    ExpectPoint(polylines[0].points[1], {100 * ft, 0, 2 * ft});
    // CIRCLE of radius 20: 10 degree steps; ARC of 30 across 0.
    EXPECT_EQ(polylines[1].closed, 1);
    EXPECT_EQ(polylines[1].points.size(), 36u);
    EXPECT_EQ(polylines[2].points.size(), 3u);
    // The closed square with one bulge: its first side an arc of arc points.
    EXPECT_EQ(polylines[3].closed, 1);
    EXPECT_GT(polylines[3].points.size(), 4u);
    // The last stored point is the fourth corner, 20 m or 65.6168 ft up the y axis; the first
    // corner is not repeated at the end.
    ExpectPoint(polylines[3].points.back(), {0, 20 * ft, 0});
    // The full ellipse and the open spline, which starts and ends at its first and last control points.
    EXPECT_EQ(polylines[4].closed, 1);
    EXPECT_EQ(polylines[5].closed, 0);
    ASSERT_GE(polylines[5].points.size(), 2u);
    ExpectPoint(polylines[5].points.front(), {0, 100 * ft, 0});
    ExpectPoint(polylines[5].points.back(), {90 * ft, 130 * ft, 0});
    std::vector<int16_t> kept;
    for (const LL_ITEM* item = importer.Area()->entities->head; item != nullptr; item = item->next) {
        const auto* entity = static_cast<const TG_ENTITY*>(item->data);
        kept.push_back(entity->type);
        EXPECT_STREQ(entity->layer, "DXF W");
    }
    // The list is compared whole and in order, so an entity that was both converted and kept would
    // be noticed.
    EXPECT_EQ(kept, (std::vector<int16_t>{TG_TEXT, TG_INSERT}));
    bool tree = false;
    // The insert refers to its block by name, so the block definition has to come through the
    // import with it.
    for (const LL_ITEM* item = importer.Area()->blocks->head; item != nullptr; item = item->next)
        tree = tree || std::string(static_cast<const TG_BLOCK*>(item->data)->name) == "TREE";
    EXPECT_TRUE(tree);
    EXPECT_TRUE(reports.Entries().empty());
    ASSERT_GE(base->AbortTransaction(), 0);
}

}  // namespace
