// The plan-geometry predicates of the input checks: coincidence at the tolerance edges, where a
// point lies on a segment, how segments meet, fold back and how far a point lies from a segment;
// and a segment against the other segments of its stored object.
#include <calcsnd/checkgeometry.h>

#include "../../nobject/tests/runtest.h"

#include <appsvc/dberror.h>
#include <odbasics/oderror.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The default z lets the plan tests write two numbers per point and leave the height at 0.
struct XY {
    float x;
    float y;
    float z = 0.0f;
};

// Points in memory, kept for the test's length.
class Points {
public:
    // Returns a pointer that stays valid while further points are made: the vector may move its
    // owning pointers when it grows, but the points themselves stay in place. The number of a
    // point is its index.
    const FPoint* operator()(XY p) {
        points.push_back(
            std::make_unique<FPoint>(p.x, p.y, p.z, static_cast<int16_t>(points.size())));
        return points.back().get();
    }

private:
    std::vector<std::unique_ptr<FPoint>> points;
};

// The tolerance grows with the reference coordinate: 1e-7 times its size plus 1e-7. The rows sit
// one and two float steps away, the closest a float can come to the edge.
TEST(CheckGeometry, CoincidenceAtTheToleranceEdges) {
    struct Case {
        const char* what;
        XY a;
        XY b;  // the reference
        bool samePlan;
        bool same;
        bool sameElevation;
    };
    // At 2000 the tolerance is 0.0002001 and a float step about 0.000122, so one step is inside
    // and two (0.000244) are beyond. At 1 the limit is 2e-7 against steps of 1.19e-7, and at 1000
    // it is 0.0001001 against steps of 0.000061.
    const std::vector<Case> cases = {
        {"identical", {3, 4, 5}, {3, 4, 5}, true, true, true},
        {"2000.0001 against 2000: one float step, inside 2000e-7 + 1e-7",
         {2000.0001f, 0},
         {2000, 0},
         true,
         true,
         true},
        {"2000.0003 against 2000: beyond", {2000.0003f, 0}, {2000, 0}, false, false, true},
        {"2e-7 against 0: beyond 1e-7", {0.0000002f, 0}, {0, 0}, false, false, true},
        {"9e-8 against 0: inside", {0.00000009f, 0}, {0, 0}, true, true, true},
        {"one float step above 1 in y", {0, 1.00000012f}, {0, 1}, true, true, true},
        {"two float steps above 1 in y", {0, 1.00000024f}, {0, 1}, false, false, true},
        {"same plan, other z", {3, 4, 0}, {3, 4, 1}, true, false, false},
        {"other plan, same z", {3, 4, 7}, {3, 5, 7}, false, false, true},
        {"z one float step off at 1000", {0, 0, 1000.00006f}, {0, 0, 1000}, true, true, true},
        {"z two float steps off at 1000", {0, 0, 1000.00012f}, {0, 0, 1000}, true, false, false},
    };
    Points make;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FPoint* a = make(c.a);
        const FPoint* b = make(c.b);
        EXPECT_EQ(SamePlanPoint(a, b), c.samePlan);
        // SamePoint is true just when the plan position and the elevation both agree, as the three
        // columns show row by row.
        EXPECT_EQ(SamePoint(a, b), c.same);
        EXPECT_EQ(SameElevation(a, b), c.sameElevation);
    }
    // A null point matches nothing, whichever side it is on; the predicates answer false and do
    // not read it.
    EXPECT_FALSE(SamePlanPoint(nullptr, make({0, 0})));
    EXPECT_FALSE(SameElevation(make({0, 0}), nullptr));
}

TEST(CheckGeometry, SameSegmentInEitherDirection) {
    Points make;
    const FPoint* a = make({0, 0, 1});
    const FPoint* b = make({5, 5, 2});
    // The ends are new points with equal coordinates, so the comparison has to go by position and
    // height and not by the identity of the points.
    EXPECT_TRUE(SameSegment(a, b, make({0, 0, 1}), make({5, 5, 2})));
    EXPECT_TRUE(SameSegment(a, b, make({5, 5, 2}), make({0, 0, 1})));
    EXPECT_FALSE(SameSegment(a, b, make({0, 0, 1}), make({5, 5, 3}))) << "an end at another height";
    EXPECT_FALSE(SameSegment(a, b, make({0, 0, 1}), make({5, 6, 2})));
}

// The location separates the two ends from the inside. The tolerance belongs to the ends: a point
// 5e-8 past the start is still at the start and not inside.
TEST(CheckGeometry, WhereAPointLiesOnASegment) {
    struct Case {
        const char* what;
        XY p;
        int location;
    };
    const std::vector<Case> cases = {
        {"midpoint", {5, 0}, FSegmentInside},
        {"the start", {0, 0}, FSegmentAtStart},
        {"the end", {10, 0}, FSegmentAtEnd},
        {"on the extension", {12, 0}, FSegmentOff},
        {"before the start", {-1, 0}, FSegmentOff},
        {"beside the segment", {5, 0.01f}, FSegmentOff},
        {"within 1e-7 of the start", {0.00000005f, 0}, FSegmentAtStart},
    };
    Points make;
    const FPoint* a = make({0, 0});
    const FPoint* b = make({10, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FPoint* p = make(c.p);
        EXPECT_EQ(LocatePointOnSegment(p, a, b), c.location);
        // PointInsideSegment must agree with the location, and it leaves out both ends.
        EXPECT_EQ(PointInsideSegment(p, a, b), c.location == FSegmentInside);
    }
    // (3,4) is halfway along the line from (0,0) to (6,8), so neither coordinate difference is
    // zero as in the rows above.
    EXPECT_EQ(LocatePointOnSegment(make({3, 4}), make({0, 0}), make({6, 8})), FSegmentInside)
        << "a slanted segment";
    EXPECT_EQ(LocatePointOnSegment(nullptr, a, b), FSegmentOff);
}

// How a-b and c-d meet, under the three tests.
TEST(CheckGeometry, HowTwoSegmentsMeet) {
    struct Case {
        const char* what;
        XY a, b, c, d;
        // True for segments in different directions that share a place, ends included, and for a
        // degenerate one lying on the other. Two proper collinear segments give false, even when
        // they overlap.
        bool intersect;
        // Not symmetric: it asks whether c-d reaches the inside of a-b. The two T rows are the
        // same figure with the segments swapped and give different answers.
        bool touchesInterior;
        // True when the segments cross, form a T either way round or overlap along a line. A
        // shared end is not enough, and neither identical nor degenerate segments count.
        bool overlap;
    };
    // Several rows look inconsistent but are the contract the callers get. An L meets at its
    // corner, while two segments end to end in a line do not, and identical segments answer false
    // to all three tests.
    const std::vector<Case> cases = {
        {"crossing", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true, true, true},
        {"apart", {0, 0}, {10, 0}, {0, 5}, {10, 5}, false, false, false},
        {"lines cross outside both", {0, 0}, {1, 0}, {5, -1}, {5, 1}, false, false, false},
        {"T: the end of c-d inside a-b", {0, 0}, {10, 0}, {5, 0}, {5, 5}, true, true, true},
        {"T the other way: the end of a-b inside c-d",
         {5, 0},
         {5, 5},
         {0, 0},
         {10, 0},
         true,
         false,
         true},
        {"L: a shared end", {0, 0}, {10, 0}, {10, 0}, {10, 5}, true, false, false},
        {"end to end in a line", {0, 0}, {10, 0}, {10, 0}, {20, 0}, false, false, false},
        {"collinear, overlapping", {0, 0}, {10, 0}, {5, 0}, {15, 0}, false, false, true},
        {"collinear, c-d inside a-b", {0, 0}, {10, 0}, {2, 0}, {8, 0}, false, false, true},
        {"identical", {0, 0}, {10, 0}, {0, 0}, {10, 0}, false, false, false},
        {"parallel", {0, 0}, {10, 0}, {0, 1}, {10, 1}, false, false, false},
        {"c-d stops 1e-7 short: within the tolerance",
         {0, 0},
         {10, 0},
         {5, -1},
         {5, -0.0000001f},
         true,
         true,
         true},
        {"c-d stops 1e-6 short: a miss",
         {0, 0},
         {10, 0},
         {5, -1},
         {5, -0.000001f},
         false,
         false,
         false},
        {"degenerate c-d inside a-b", {0, 0}, {10, 0}, {4, 0}, {4, 0}, true, true, false},
        {"degenerate c-d at the end of a-b", {0, 0}, {10, 0}, {10, 0}, {10, 0}, true, false, false},
        {"degenerate c-d off a-b", {0, 0}, {10, 0}, {4, 1}, {4, 1}, false, false, false},
        {"degenerate a-b on c-d", {4, 0}, {4, 0}, {0, 0}, {10, 0}, true, false, false},
        {"both degenerate, one place", {4, 0}, {4, 0}, {4, 0}, {4, 0}, true, false, false},
        {"both degenerate, apart", {4, 0}, {4, 0}, {4, 1}, {4, 1}, false, false, false},
    };
    Points make;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FPoint* a = make(c.a);
        const FPoint* b = make(c.b);
        // Named cc because c is already the row.
        const FPoint* cc = make(c.c);
        const FPoint* d = make(c.d);
        EXPECT_EQ(SegmentsIntersect(a, b, cc, d), c.intersect);
        EXPECT_EQ(SegmentTouchesInterior(a, b, cc, d), c.touchesInterior);
        EXPECT_EQ(SegmentsOverlap(a, b, cc, d), c.overlap);
    }
}

TEST(CheckGeometry, APolylineFoldingBack) {
    struct Case {
        const char* what;
        // The polyline runs from a to p and on to q, so p is the point where it may turn back.
        XY a, p, q;
        bool foldsBack;
    };
    // Folding back needs the exact opposite direction. From (1,0) to (0,0.01) the line returns
    // almost to its start but leaves the first segment, so it is a turn. The length does not
    // matter: q may lie beyond a.
    const std::vector<Case> cases = {
        {"east, then back west", {0, 0}, {1, 0}, {0.5f, 0}, true},
        {"straight on east", {0, 0}, {1, 0}, {2, 0}, false},
        {"a left turn", {0, 0}, {1, 0}, {1, 1}, false},
        {"west, then back east", {0, 0}, {-1, 0}, {-0.5f, 0}, true},
        {"south, then back north", {0, 0}, {0, -1}, {0, -0.5f}, true},
        {"north-east, then back past the start", {0, 0}, {1, 1}, {-1, -1}, true},
        {"a sharp turn that is not back", {0, 0}, {1, 0}, {0, 0.01f}, false},
    };
    Points make;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SegmentsFoldBack(make(c.a), make(c.p), make(c.q)), c.foldsBack);
    }
}

TEST(CheckGeometry, DistanceFromAPointToASegment) {
    struct Case {
        XY p;
        double distance;
    };
    // Beside the segment the distance is the perpendicular one; past an end it is measured to that
    // end. (13,4) is 3 along and 4 across from (10,0), which gives 5.
    const std::vector<Case> cases = {
        {{5, 3}, 3.0}, {{13, 4}, 5.0},  {{-3, -4}, 5.0},
        {{5, 0}, 0.0}, {{10, -2}, 2.0}, {{0, 5.9f}, 5.9f},
    };
    Points make;
    const FPoint* a = make({0, 0});
    const FPoint* b = make({10, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        EXPECT_NEAR(PlanDistanceToSegment(make(c.p), a, b), c.distance, 1e-6);
    }
    // The foot of the perpendicular is (5,5), so the distance is the root of 25 + 25.
    EXPECT_NEAR(PlanDistanceToSegment(make({0, 10}), make({0, 0}), make({10, 10})), std::sqrt(50.0),
                1e-6);
    // A missing point is infinitely far away, so a comparison with a minimum distance will not
    // take it as too close.
    EXPECT_TRUE(std::isinf(PlanDistanceToSegment(nullptr, a, b)));
}

// ---- a segment against its own object, on stored objects ----

class PolylineSegments : public RunKernelTest {
protected:
    // A fatal failure in the base class's SetUp returns from that function alone, so it has to be
    // asked for here before the run is opened. The recording reporter is installed last, once the
    // transaction is open.
    void SetUp() override {
        RunKernelTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_EQ(base->BeginTransaction(), 1);
        reporterBefore = SetDbErrorReporter(&reporter);
    }
    void TearDown() override {
        // The recording reporter is a member of the fixture and dies with it, so the earlier one
        // has to be put back first.
        SetDbErrorReporter(reporterBefore);
        // A test that provokes a failure on purpose must clear the entries itself before it ends,
        // otherwise it fails here.
        EXPECT_TRUE(reporter.Entries().empty()) << "no walk reported a failure";
        // Released in reverse order, so that the points go before the object that was held first
        // and refers to them. The commit and the base class's TearDown come after that.
        for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->Forget();
        held.clear();
        if (base) base->CommitTransaction();
        RunKernelTest::TearDown();
    }

    // A stored object of type T through the points, which stay in memory with it.
    template <class T>
    T* Make(const std::vector<XY>& outline, std::vector<FPoint*>& points) {
        // The object is assigned to the database before points are appended to it, and each point
        // likewise before it is appended. The deep store at the end then writes the object
        // together with its points.
        T* object = Hold(new T());
        EXPECT_EQ(object->Assign(base), 0);
        for (const XY& p : outline) {
            auto* point = Hold(new FNamedPoint());
            point->X() = p.x;
            point->Y() = p.y;
            point->Z() = p.z;
            // Numbers start at 1 if the caller passes an empty list; the walk test further down
            // relies on this to recognise the points.
            point->theNumber = static_cast<int16_t>(points.size() + 1);
            EXPECT_EQ(point->Assign(base), 0);
            EXPECT_EQ(object->thePoints.Append(point, 0), 0);
            points.push_back(point);
        }
        EXPECT_EQ(object->Store(OdDEEP), 0);
        return object;
    }
    template <class T>
    T* Hold(T* object) {
        // Keeps the object for the release in TearDown and hands the same pointer back, so that
        // new objects can be registered where they are created.
        held.push_back(object);
        return object;
    }

    std::vector<OdObject*> held;
    FRecordingDbErrorReporter reporter;
    FDbErrorReporter* reporterBefore = nullptr;
};

// Tests the edges of a zone against the zone itself, where the last point joins the first. The
// edge under test and its two neighbours share ends and must not count as crossings.
TEST_F(PolylineSegments, ClosedOutlines) {
    std::vector<FPoint*> square, bowTie;
    FGroundZone* squareZone = Make<FGroundZone>({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, square);
    FGroundZone* bowTieZone = Make<FGroundZone>({{0, 0}, {10, 10}, {10, 0}, {0, 10}}, bowTie);
    // Make reports its problems with non-fatal expectations, so they have to be asked for before
    // the points are used.
    ASSERT_FALSE(HasFailure());
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        FPoint* p = square[i];
        FPoint* q = square[(i + 1) % 4];  // the closing edge last
        EXPECT_FALSE(PolylineCrossesSegment(squareZone, p, q));
        EXPECT_FALSE(PolylineTouchesSegmentInterior(squareZone, p, q));
        // The two diagonals of a bow-tie cross; its two upright edges are parallel.
        EXPECT_EQ(PolylineCrossesSegment(bowTieZone, bowTie[i], bowTie[(i + 1) % 4]), i % 2 == 0);
    }
    // Against a foreign segment (points of another object): the square's edges meet it.
    EXPECT_TRUE(PolylineCrossesSegment(squareZone, bowTie[0], bowTie[1]));
    // A null object has no segments, so the answer is false.
    EXPECT_FALSE(PolylineCrossesSegment(nullptr, square[0], square[1]));
}

// An open line has no closing edge. The rows put the offending segment before, right after or
// further along from p-q.
TEST_F(PolylineSegments, OpenLines) {
    struct Case {
        const char* what;
        std::vector<XY> line;
        int p;  // index of p; q follows it
        bool crosses;
        bool touchesInterior;
    };
    // Crossing includes the ends of p-q, touching the interior does not: (10,10) to (10,-10)
    // passes through q = (10,0) and gives true and false. Neighbours sharing an end are accepted
    // unless they fold back over p-q.
    const std::vector<Case> cases = {
        {"a plain line", {{0, 0}, {10, 0}, {10, 10}, {20, 10}}, 1, false, false},
        {"the segment before folds back", {{0, 0}, {10, 0}, {5, 0}}, 1, true, true},
        {"the segment after folds back", {{0, 0}, {10, 0}, {10, 10}, {10, 5}}, 1, true, true},
        {"a later segment crosses", {{0, 0}, {10, 0}, {10, 10}, {5, -5}}, 0, true, true},
        {"a later segment passes through the end of p-q",
         {{0, 0}, {10, 0}, {10, 10}, {10, -10}},
         0,
         true,
         false},
        {"a later segment ends inside p-q",
         {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 0}},
         0,
         true,
         true},
        {"the first segment of a line", {{0, 0}, {10, 0}, {20, 0}}, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FPoint*> points;
        FElevationLine* line = Make<FElevationLine>(c.line, points);
        ASSERT_FALSE(HasFailure());
        // p and q are the stored points of the line itself, which lets the predicates treat them
        // as a segment of this object and not as a foreign one.
        FPoint* p = points[static_cast<std::size_t>(c.p)];
        FPoint* q = points[static_cast<std::size_t>(c.p) + 1];
        EXPECT_EQ(PolylineCrossesSegment(line, p, q), c.crosses);
        EXPECT_EQ(PolylineTouchesSegmentInterior(line, p, q), c.touchesInterior);
    }
}

// A point of the line that no longer loads ends the walk: the failure is reported with the
// input check's source and the answer is false.
TEST_F(PolylineSegments, AWalkThatFailsIsReportedAndAnswersFalse) {
    std::vector<FPoint*> points;
    Make<FElevationLine>({{0, 0}, {10, 0}, {10, 10}, {0, -5}}, points);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(points[2]->Delete(), 0);
    // With the objects released, the next walk has to load the points from the database again and
    // so meets the deleted one. Clearing the list keeps TearDown from releasing them a second
    // time.
    for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->Forget();
    held.clear();
    // The deletion is committed first, and a new transaction is opened for the reads below and for
    // the commit in TearDown.
    ASSERT_EQ(base->CommitTransaction(), 0);
    ASSERT_EQ(base->BeginTransaction(), 1);

    FElevationLineAllSet lines(base);
    FElevationLine* line = nullptr;
    ASSERT_EQ(lines.Get(line, 0, OdSTART), 0);
    // The first segment loads and does not meet p-q; the walk then fails at the deleted point.
    Points make;
    // Before the deletion the last segment, (10,10) to (0,-5), crossed p-q at x = 3.33, so a full
    // walk would have answered true. The false here comes from the walk breaking off.
    EXPECT_FALSE(PolylineCrossesSegment(line, make({0, 0}), make({10, 0})));
    EXPECT_FALSE(PolylineTouchesSegmentInterior(line, make({0, 0}), make({10, 0})));
    EXPECT_GE(lines.Unget(line), 0);
    // One entry for each of the two predicates called, so a failed walk is reported once.
    ASSERT_EQ(reporter.Entries().size(), 2u);
    for (const auto& entry : reporter.Entries()) {
        EXPECT_EQ(entry.source, "calcsnd/inputchk");
        EXPECT_NE(entry.status, 0);
        // The end of a set is how a walk normally finishes, so the status reported must be a
        // different one.
        EXPECT_NE(entry.status, OdERR_END_OF_SET);
    }
    // The failures were expected, and TearDown insists on an empty reporter.
    reporter.Clear();
}

// A walk over the object's points in progress around the predicate goes on where it was, and
// the point set stands where it stood (the segment walks compare its position to re-seek).
TEST_F(PolylineSegments, AnOuterWalkOverTheSameObjectIsUndisturbed) {
    std::vector<FPoint*> points;
    FGroundZone* zone = Make<FGroundZone>({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, points);
    ASSERT_FALSE(HasFailure());
    std::vector<int> numbers;
    FPoint* point = nullptr;
    int r = zone->GetFirstPoint(point);
    // The bound of 10 ends the loop if the predicate were to move the set back, which would
    // otherwise make the walk go round without end.
    while (r == 0 && numbers.size() < 10) {
        numbers.push_back(point->theNumber);
        // Taken before the call, since the predicate walks over the same point set and has to
        // bring it back to this position.
        const long position = zone->GetPointSet()->GetCurrentPos();
        EXPECT_FALSE(PolylineCrossesSegment(zone, points[0], points[1]));
        EXPECT_EQ(zone->GetPointSet()->GetCurrentPos(), position)
            << "the set stands where it stood";
        // The point is given back before the next one is fetched, so each get is paired with an
        // unget.
        EXPECT_GE(zone->UngetPoint(point), 0);
        r = zone->GetNextPoint(point);
    }
    // Shows that the walk ended by itself and not through the bound of 10.
    EXPECT_EQ(r, OdERR_END_OF_SET);
    // The zone is closed, so its walk delivers the first point again after the fourth. The numbers
    // are those given out by Make.
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 1}));
}

}  // namespace
