// Skew sections: the ordering of section points, the mapping of plan crossings into the section,
// and the picture and ground points of each kind of crossed object, in runs built through the
// kernel with the entities' kernel entities read back from a data area.
#include "drawingrun.h"

#include "scrnenty/skewsect.h"

#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// ---- section points and the ground list ----------------------------------------------------------

FSortedSkewPoint* SectionPoint(float x, float y, int32_t key = 0) {
    FPoint at(x, y, 0.0f, 0);
    auto* point = new FSortedSkewPoint(at, FObjectTypeElevationLine, false);
    point->orderKey = key;
    return point;
}

TEST(GroundSkewList, OrdersByStationThenKeyAndPutsALaterEqualPointFirst) {
    struct Case {
        const char* name;
        std::vector<std::tuple<float, float, int32_t>> added;  // x, y, key in adding order
        std::vector<float> ys;                                  // y of the points in list order
    } cases[] = {
        {"by station", {{30, 1, 0}, {10, 2, 0}, {20, 3, 0}}, {2, 3, 1}},
        {"equal station and key: the later first", {{10, 1, 0}, {10, 2, 0}}, {2, 1}},
        {"equal station: the smaller key first", {{10, 1, 2}, {10, 2, 1}}, {2, 1}},
        // 1e-7 of 1000 plus 1e-7 is about 1e-4: stations closer than that are one station.
        {"within the tolerance", {{1000.0f, 1, 0}, {1000.00006f, 2, 0}}, {2, 1}},
        {"outside the tolerance", {{1000.0f, 1, 0}, {1000.001f, 2, 0}}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FGroundSkewList list;
        for (const auto& [x, y, key] : c.added) list.Add(SectionPoint(x, y, key));
        std::vector<float> ys;
        for (const FSortedSkewPoint* point : list.Points()) ys.push_back(point->GetY());
        EXPECT_EQ(ys, c.ys);
    }
}

struct StationAndKey {
    float x;
    int32_t key;
};

// Adds the points (y: their index) to a ground list and to a reference walked from the back point
// by point, and expects the two in the same order.
void ExpectPlacedAsByTheWalk(const std::vector<StationAndKey>& added) {
    FGroundSkewList list;
    std::vector<std::unique_ptr<FSortedSkewPoint>> walked;  // the reference
    for (std::size_t i = 0; i < added.size(); ++i) {
        const float y = static_cast<float>(i);
        list.Add(SectionPoint(added[i].x, y, added[i].key));
        std::unique_ptr<FSortedSkewPoint> point(SectionPoint(added[i].x, y, added[i].key));
        auto at = walked.end();
        while (at != walked.begin() && !(**std::prev(at) < *point)) --at;
        walked.insert(at, std::move(point));
    }
    std::vector<float> listed, expected;
    for (const FSortedSkewPoint* point : list.Points()) listed.push_back(point->GetY());
    for (const auto& point : walked) expected.push_back(point->GetY());
    EXPECT_EQ(listed, expected);
}

// Points arriving in any order land where a walk from the back of the list puts them, also when
// they arrive against the station order or within a tolerance of the smallest station.
TEST(GroundSkewList, PlacesEveryPointWhereTheWalkFromTheBackDoes) {
    using Point = StationAndKey;
    auto sequence = [](int count, float first, float step, float jitter) {
        std::vector<Point> points;
        for (int i = 0; i < count; ++i)
            points.push_back({first + step * static_cast<float>(i) + ((i % 3 == 1) ? jitter : 0.0f), i % 3});
        return points;
    };
    std::vector<Point> mixed = sequence(40, 500.0f, -10.0f, 0.0f);
    const std::vector<Point> ascending = sequence(20, 0.0f, 10.0f, 0.0f);
    mixed.insert(mixed.end(), ascending.begin(), ascending.end());
    // A terrain line adds its ground point twice: against the station order, the second of each
    // pair ties the front of the list.
    std::vector<Point> twice;
    for (const Point& point : sequence(30, 800.0f, -10.0f, 0.0f)) twice.insert(twice.end(), {point, point});
    // The smallest station met again with keys above, at and below the smallest key in the list,
    // and a point a little above it within the tolerance.
    const std::vector<Point> keysAtTheFront = {{500.0f, 1}, {400.0f, 2}, {400.0f, 1}, {400.0f, 2},
                                               {400.0f, 0}, {400.0f, 1}, {400.00002f, 0}, {400.0f, 0},
                                               {399.99998f, 3}, {399.99998f, -1}, {450.0f, -2}};
    // Long lists, where the walk passes whole blocks of stations: the second point of each pair
    // with a larger key goes behind its first, far from the back; points within the tolerance of
    // a station at several depths, around the blocks' edges, with keys below and above its own.
    std::vector<Point> pairsKeyed;
    for (const Point& point : sequence(80, 900.0f, -10.0f, 0.0f))
        pairsKeyed.insert(pairsKeyed.end(), {{point.x, 0}, {point.x, 1}});
    std::vector<Point> deep = sequence(100, 1000.0f, 0.5f, 0.0f);
    for (int depth : {1, 3, 15, 16, 17, 31, 32, 33, 64, 99}) {
        const float x = 1000.0f + 0.5f * static_cast<float>(99 - depth);
        deep.insert(deep.end(), {{x, -1}, {x, 5}, {x + 0.00005f, 0}, {x - 0.00005f, 2}, {x + 0.3f, 1}});
    }
    const struct Case {
        const char* name;
        std::vector<Point> added;
    } cases[] = {
        {"descending pairs, the second with a larger key", pairsKeyed},
        {"ties deep in a long list", deep},
        {"ascending", sequence(60, 0.0f, 10.0f, 0.0f)},
        {"descending", sequence(60, 1000.0f, -10.0f, 0.0f)},
        // Steps of about the tolerance of 1000 (1e-4) and below it: equal stations by the order's
        // tolerance, ordered by key and arrival.
        {"descending within tolerances", sequence(60, 1000.0f, -0.00006f, 0.00003f)},
        {"descending by twice the tolerance", sequence(60, 1000.0f, -0.0002f, 0.0f)},
        {"repeated stations", sequence(30, 100.0f, 0.0f, -0.00005f)},
        {"descending then ascending", mixed},
        {"descending, each point twice", twice},
        {"the smallest station with other keys", keysAtTheFront},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectPlacedAsByTheWalk(c.added);
    }
}

// A pair added at once lands as its two points added one after the other: each list gets the same
// sequence, a pair given to one by AddPair and to the other by two Adds; y numbers the points.
TEST(GroundSkewList, APairLandsWhereItsTwoPointsAddedOneByOneDo) {
    struct Entry {
        float x;
        int32_t key;
        bool pair;
        int32_t secondKey = 0;  // the second point's key, when it differs from the first's
        float secondX = 0.0f;   // the second point's station, when it differs from the first's
    };
    const float nan = std::nanf("");
    auto pairs = [](int count, float first, float step, float jitter) {
        std::vector<Entry> out;
        for (int i = 0; i < count; ++i) {
            const float x = first + step * static_cast<float>(i) + ((i % 3 == 1) ? jitter : 0.0f);
            out.push_back({x, i % 3, true, i % 3, x});
        }
        return out;
    };
    std::vector<Entry> mixed = pairs(20, 500.0f, -10.0f, 0.0f);
    for (int i = 0; i < 20; ++i)
        mixed.push_back({300.0f + 7.0f * static_cast<float>(i), i % 2, i % 2 == 0, i % 2, 300.0f + 7.0f * static_cast<float>(i)});
    // Out of station order within the tolerance (a smaller key puts 1000.00006 before 1000), then
    // a pair just below both that only a walk places.
    std::vector<Entry> unordered;
    for (int i = 4; i >= 1; --i) unordered.push_back({1000.0f - static_cast<float>(i), 0, false});
    unordered.insert(unordered.end(), {{1000.0f, 0, false}, {1000.00006f, -1, false}});
    for (int i = 1; i <= 7; ++i) unordered.push_back({1000.0f + static_cast<float>(i), 0, false});
    unordered.push_back({999.99994f, 1, true, 1, 999.99994f});
    // The same with the pair out of order (1000.00006 of the smaller key before 1000), and then a
    // single point that only a walk places, for runs of several lengths before and behind.
    std::vector<Entry> pairOutOfOrder;
    for (int front = 0; front <= 6; front += 3) {
        for (int tail = 0; tail <= 12; tail += 4) {
            const float base = 2000.0f * static_cast<float>(front * 13 + tail + 1);
            for (int i = front; i >= 1; --i) pairOutOfOrder.push_back({base - static_cast<float>(i), 0, false});
            pairOutOfOrder.push_back({base, 0, false});
            pairOutOfOrder.push_back({base + base * 6e-8f, -1, true, -1, base + base * 6e-8f});
            for (int i = 1; i <= tail; ++i) pairOutOfOrder.push_back({base + static_cast<float>(i), 0, false});
            pairOutOfOrder.push_back({base - base * 6e-8f, 1, false});
        }
    }
    const struct Case {
        const char* name;
        std::vector<Entry> added;
    } cases[] = {
        {"a pair into an empty list", {{10.0f, 0, true, 0, 10.0f}}},
        {"ascending pairs", pairs(40, 0.0f, 10.0f, 0.0f)},
        {"descending pairs (to the front)", pairs(40, 1000.0f, -10.0f, 0.0f)},
        {"pairs within tolerances", pairs(40, 1000.0f, -0.00006f, 0.00003f)},
        {"repeated stations", pairs(20, 100.0f, 0.0f, -0.00005f)},
        {"pairs and single points", mixed},
        {"stations out of order within the tolerance", unordered},
        {"a pair out of station order within the tolerance", pairOutOfOrder},
        {"the smallest station with keys above, at and below the smallest",
         {{500.0f, 1, false}, {400.0f, 2, true, 2, 400.0f}, {400.0f, 1, true, 1, 400.0f},
          {400.0f, 0, true, 0, 400.0f}, {399.99998f, 3, true, 3, 399.99998f}, {450.0f, -2, true, -2, 450.0f}}},
        {"second point of another key or station",
         {{100.0f, 0, false}, {50.0f, 0, true, 1, 50.0f}, {60.0f, 2, true, 0, 60.0f}, {70.0f, 0, true, 0, 70.5f}}},
        {"stations that are not numbers",
         {{100.0f, 0, false}, {nan, 0, true, 0, nan}, {50.0f, 0, true, 0, 50.0f}, {nan, 1, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FGroundSkewList byPairs, oneByOne;
        float y = 0.0f;
        for (const Entry& e : c.added) {
            if (!e.pair) {
                byPairs.Add(SectionPoint(e.x, y, e.key));
                oneByOne.Add(SectionPoint(e.x, y, e.key));
                y += 1.0f;
                continue;
            }
            byPairs.AddPair(SectionPoint(e.x, y, e.key), SectionPoint(e.secondX, y + 1.0f, e.secondKey));
            oneByOne.Add(SectionPoint(e.x, y, e.key));
            oneByOne.Add(SectionPoint(e.secondX, y + 1.0f, e.secondKey));
            y += 2.0f;
        }
        // A later point shows whether the two lists kept the same smallest station and key.
        for (FGroundSkewList* list : {&byPairs, &oneByOne}) {
            list->Add(SectionPoint(-5.0f, y, 0));
            list->Add(SectionPoint(-5.0f, y + 1.0f, 1));
        }
        std::vector<float> paired, single;
        for (const FSortedSkewPoint* point : byPairs.Points()) paired.push_back(point->GetY());
        for (const FSortedSkewPoint* point : oneByOne.Points()) single.push_back(point->GetY());
        EXPECT_EQ(paired, single);
    }
}

// A smaller key puts 1000.00006 before 1000 (one station by the tolerance), out of station order;
// a point just below both with a larger key then goes after 1000, between the smaller stations in
// front and the greater ones behind, where only a walk finds its place: a search by halving, as
// stations in order would allow, could stop at 1000.00006 (the lengths of the two runs move it to
// where such a search looks).
TEST(GroundSkewList, StationsOutOfOrderWithinTheToleranceAreWalked) {
    for (int front = 0; front <= 6; ++front) {
        for (int tail = 0; tail <= 12; ++tail) {
            SCOPED_TRACE(testing::Message() << front << " before, " << tail << " behind");
            std::vector<StationAndKey> added;
            for (int i = front; i >= 1; --i) added.push_back({1000.0f - static_cast<float>(i), 0});
            added.insert(added.end(), {{1000.0f, 0}, {1000.00006f, -1}});
            for (int i = 1; i <= tail; ++i) added.push_back({1000.0f + static_cast<float>(i), 0});
            added.push_back({999.99994f, 1});
            ExpectPlacedAsByTheWalk(added);
        }
    }
}

TEST(GroundSkewList, EqualityUsesTheToleranceOfThePointInTheList) {
    std::unique_ptr<FSortedSkewPoint> a(SectionPoint(100.0f, 5.0f));
    std::unique_ptr<FSortedSkewPoint> near(SectionPoint(100.00001f, 5.0000005f));
    std::unique_ptr<FSortedSkewPoint> higher(SectionPoint(100.0f, 5.1f));
    EXPECT_TRUE(*a == *near);
    EXPECT_FALSE(*a == *higher);
    // Same station, other elevation: not equal, and ordered only by key.
    EXPECT_FALSE(*a < *higher);
    EXPECT_FALSE(*higher < *a);
}

// ---- section geometry without objects ------------------------------------------------------------

TEST(SectionGeometry, WidthAcrossASegmentAsTheCutSeesIt) {
    const FPoint start(0, 0, 0, 0), end(100, 0, 0, 0);
    struct Case {
        double degrees;
        double width;
        double expected;
    } cases[] = {{90, 12, 12}, {30, 12, 24}, {150, 12, 24}, {0, 12, 12}, {45, 10, 14.142136}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        const double r = c.degrees * M_PI / 180.0;
        const FPoint a(static_cast<float>(50 - 20 * std::cos(r)), static_cast<float>(-20 * std::sin(r)),
                       0, 0);
        const FPoint b(static_cast<float>(50 + 20 * std::cos(r)), static_cast<float>(20 * std::sin(r)),
                       0, 0);
        EXPECT_NEAR(SectionWidth(&start, &end, &a, &b, static_cast<float>(c.width)), c.expected, 1e-4);
    }
    // A segment without length has no direction: the width stays.
    const FPoint p(50, 0, 0, 0);
    EXPECT_EQ(SectionWidth(&start, &end, &p, &p, 7.0f), 7.0);
}

TEST(SectionGeometry, ProjectsTheCrossingToStationAndTheSegmentsElevationThere) {
    const FPoint start(10, 10, 0, 0), end(110, 10, 0, 0);
    // A sloping segment across the cut: from z 2 at y 0 to z 6 at y 20, crossed halfway.
    const FPoint a(60, 0, 2, 0), b(60, 20, 6, 0);
    FPoint cut(60, 10, 0, 0);
    ProjectOntoSection(nullptr, &start, &end, cut, &a, &b);
    EXPECT_NEAR(cut.GetX(), 50.0, 1e-5);
    EXPECT_NEAR(cut.GetY(), 4.0, 1e-5);
    EXPECT_EQ(cut.GetZ(), 0.0f);
    // Two equal points: their own elevation, without a question.
    FPoint again(60, 10, 0, 0);
    ProjectOntoSection(nullptr, &start, &end, again, &a, &a);
    EXPECT_NEAR(again.GetY(), 2.0, 1e-6);
}

TEST(SectionGeometry, ASegmentAlongTheCutTakesItsFirstElevationAndWarns) {
    FScriptedMessageBox box([](const std::string& what) { ADD_FAILURE() << what; });
    FScopedMessageBox scoped(box);
    box.Expect("Taking Start Segment Z Coordinate as Y Coordinate in Skew.", kAnswerOk, "Warning");
    const FPoint start(0, 0, 0, 0), end(100, 0, 0, 0);
    const FPoint a(20, 0, 3, 0), b(80, 0, 7, 0);
    FPoint cut(50, 0, 0, 0);
    ProjectOntoSection(nullptr, &start, &end, cut, &a, &b);
    EXPECT_NEAR(cut.GetX(), 50.0, 1e-5);
    EXPECT_EQ(cut.GetY(), 3.0f);
    EXPECT_EQ(box.Pending(), 0u);
}

// ---- crossed objects ------------------------------------------------------------------------------

class SkewSectionTest : public DrawingRunTest {
protected:
    void SetUp() override {
        DrawingRunTest::SetUp();
        if (HasFatalFailure()) return;
        section = std::make_unique<FSkewSection>(&window, area, FPoint(0, 0, 0, 0),
                                                 FPoint(100, 0, 0, 0));
    }
    void TearDown() override {
        section.reset();
        DrawingRunTest::TearDown();
    }

    struct BarrierPoint {
        float x, y, z, height;
        int16_t down = 0, up = 0;
        float increment = 0;
    };
    FBarrier* MakeBarrier(int32_t type, const std::vector<BarrierPoint>& points) {
        auto* barrier = Made(new FBarrier());
        barrier->theType = type;
        for (const BarrierPoint& p : points) {
            auto* point = AddPoint<FBarrierPoint>(barrier->thePoints, p.x, p.y, p.z);
            point->theHeight = p.height;
            point->thePerturbationsDown = p.down;
            point->thePerturbationsUp = p.up;
            point->thePerturbationIncrement = p.increment;
            barrierPoints.push_back(point);
        }
        Store(barrier);
        return barrier;
    }
    // The barrier's section across the cut at (50, 0), its first two points as the segment.
    std::unique_ptr<FSkewBarrierScreenEntity> CutBarrier(FBarrier* barrier) {
        auto entity = std::make_unique<FSkewBarrierScreenEntity>(
            RefTo(barrierPoints[0]), RefTo(barrierPoints[1]), barrier, FPoint(50, 0, 0, 0));
        entity->BuildSkewEntities(&window, *section, TG_ADD, ground);
        return entity;
    }
    std::vector<std::pair<float, float>> GroundPoints() const {
        std::vector<std::pair<float, float>> out;
        for (const FSortedSkewPoint* p : ground.Points()) out.emplace_back(p->GetX(), p->GetY());
        return out;
    }

    std::unique_ptr<FSkewSection> section;
    FGroundSkewList ground;
    std::vector<FBarrierPoint*> barrierPoints;
};

TEST_F(SkewSectionTest, AWallShowsATickPerPerturbationStepACapAndItsVertical) {
    // Down 1, up 2, increment 2 at the first point; the second point's counts play no part.
    FBarrier* barrier = MakeBarrier(0, {{50, -10, 1, 10, 1, 2, 2.0f}, {50, 10, 1, 10, 0, 5, 9.0f}});
    auto entity = CutBarrier(barrier);
    ASSERT_TRUE(reports.Entries().empty());
    const auto lines = DrawnOfType(TG_LINE, "Brrr");
    ASSERT_EQ(lines.size(), 6u);  // four ticks, the vertical, the cap
    const double top = 11.0;
    const double ticks[] = {top - 2, top, top + 2, top + 4};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(SameLine(lines[i], 47, ticks[i], 53, ticks[i]));
        EXPECT_EQ(lines[i].colour, 1);
        EXPECT_EQ(lines[i].ltype, "BYLAYER");
    }
    EXPECT_TRUE(SameLine(lines[4], 50, 1, 50, top));
    EXPECT_TRUE(SameLine(lines[5], 45, top, 55, top));
    // Both ground points at the crossing: the ground line runs through the wall.
    EXPECT_EQ(GroundPoints(), (std::vector<std::pair<float, float>>{{50, 1}, {50, 1}}));
    // Extents from the ground to the highest tick.
    FPoint low, high;
    entity->InitExtents(&low, &high);
    EXPECT_NEAR(low.GetY(), 1.0, 1e-5);
    EXPECT_NEAR(high.GetY(), top + 4, 1e-5);
    // Labels at the ground point: the number below it (the point has the name "point").
    const auto numbers = DrawnOfType(TG_TEXT, "Brrr N");
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_NEAR(numbers[0].a.x, 51.0, 1e-6);
    EXPECT_NEAR(numbers[0].a.y, 1.0 - 12.0, 1e-6);
}

TEST_F(SkewSectionTest, AZeroHeightBarrierLeavesTheGroundLineOpenOverFiveFeet) {
    FBarrier* barrier = MakeBarrier(0, {{50, -10, 2, 0}, {50, 10, 2, 0}});
    CutBarrier(barrier);
    EXPECT_EQ(GroundPoints(), (std::vector<std::pair<float, float>>{{47.5f, 2}, {52.5f, 2}}));
}

TEST_F(SkewSectionTest, BermSidesFollowTheSlopeOrStandVertical) {
    struct Case {
        const char* name;
        float run, rise;
        double toeOffset;  // from the crossing, each side
    } cases[] = {
        {"slope 0.5: toes twice the height out", 2.0f, 1.0f, 2.0 + 20.0},
        {"slope 0: vertical", 2.0f, 0.0f, 2.0},
        {"slope 1000: vertical", 1.0f, 1000.0f, 2.0},
        {"no run: vertical", 0.0f, 1.0f, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TG_PURGE_DATA_AREA(area);
        area = TG_CREATE_DATA_AREA();
        window.area = area;
        section = std::make_unique<FSkewSection>(&window, area, FPoint(0, 0, 0, 0),
                                                 FPoint(100, 0, 0, 0));
        barrierPoints.clear();
        FBarrier* barrier = MakeBarrier(1, {{50, -10, 0, 10}, {50, 10, 0, 10}});
        barrier->theRun = c.run;
        barrier->theRise = c.rise;
        barrier->theTopWidth = 4.0f;
        CutBarrier(barrier);
        const auto lines = DrawnOfType(TG_LINE, "Brrr");
        // The one step's outline (top and two sides), then the nominal one with its centre line.
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_TRUE(SameLine(lines[0], 48, 10, 52, 10));
        EXPECT_TRUE(SameLine(lines[1], 48, 10, 50 - c.toeOffset, 0));
        EXPECT_TRUE(SameLine(lines[2], 52, 10, 50 + c.toeOffset, 0));
        EXPECT_TRUE(SameLine(lines[6], 50, 0, 50, 10));
    }
}

TEST_F(SkewSectionTest, AFlatBermWithoutTopWidthShowsItsNominalOutlineFiveFeetWide) {
    FBarrier* barrier = MakeBarrier(1, {{50, -10, 0, 0}, {50, 10, 0, 0}});
    CutBarrier(barrier);
    const auto lines = DrawnOfType(TG_LINE, "Brrr");
    ASSERT_FALSE(lines.empty());
    // The step's top line has width 0; the nominal top line is 5 wide.
    EXPECT_TRUE(SameLine(lines[0], 50, 0, 50, 0));
    bool nominal = false;
    for (const DrawnEntity& d : lines) nominal = nominal || SameLine(d, 47.5, 0, 52.5, 0);
    EXPECT_TRUE(nominal);
}

TEST_F(SkewSectionTest, ARoadwayIsAsWideAsTheCutSeesIt) {
    struct Case {
        double degrees;
        double halfWidth;
    } cases[] = {{90, 6}, {30, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        TG_PURGE_DATA_AREA(area);
        area = TG_CREATE_DATA_AREA();
        window.area = area;
        section = std::make_unique<FSkewSection>(&window, area, FPoint(0, 0, 0, 0),
                                                 FPoint(100, 0, 0, 0));
        ground.Flush();
        const double r = c.degrees * M_PI / 180.0;
        auto* roadway = Made(new FRoadway());
        roadway->theWidth = 12.0f;
        auto* a = AddPoint<FRoadPoint>(roadway->thePoints, static_cast<float>(50 - 20 * std::cos(r)),
                                       static_cast<float>(-20 * std::sin(r)), 3);
        auto* b = AddPoint<FRoadPoint>(roadway->thePoints, static_cast<float>(50 + 20 * std::cos(r)),
                                       static_cast<float>(20 * std::sin(r)), 3);
        Store(roadway);
        FSkewRoadwayScreenEntity entity(RefTo(a), RefTo(b), roadway, FPoint(50, 0, 0, 0));
        entity.BuildSkewEntities(&window, *section, TG_ADD, ground);
        EXPECT_NEAR(entity.LeftEdge().GetX(), 50 - c.halfWidth, 1e-4);
        EXPECT_NEAR(entity.RightEdge().GetX(), 50 + c.halfWidth, 1e-4);
        const auto lines = DrawnOfType(TG_LINE, "Road");
        ASSERT_EQ(lines.size(), 3u);  // pavement and two edge ticks
        EXPECT_TRUE(SameLine(lines[0], 50 - c.halfWidth, 3, 50 + c.halfWidth, 3));
        EXPECT_TRUE(SameLine(lines[1], 50 - c.halfWidth, 3, 50 - c.halfWidth, 5));
        const auto circles = DrawnOfType(TG_CIRCLE, "Road");
        ASSERT_EQ(circles.size(), 3u);
        const double heights[] = {0, 5, 12};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(circles[i].a.x, 50, 1e-4);
            EXPECT_NEAR(circles[i].a.y, 3 + heights[i], 1e-5);
            EXPECT_EQ(circles[i].radius, 1.0);
        }
        // The edges are where the ground enters and leaves the pavement.
        EXPECT_EQ(ground.Count(), 2u);
        FPoint low, high;
        entity.InitExtents(&low, &high);
        EXPECT_NEAR(high.GetY(), 15.0, 1e-5);  // the highest sub-source over the pavement
    }
}

TEST_F(SkewSectionTest, BuildingRowsTreeZonesAndTerrainLines) {
    auto* building = Made(new FBuilding());
    building->theAverageHeight = 0.0f;
    auto* b1 = AddPoint<FNamedPoint>(building->thePoints, 20, -5, 4);
    auto* b2 = AddPoint<FNamedPoint>(building->thePoints, 20, 5, 4);
    Store(building);
    FSkewBuildingScreenEntity flat(RefTo(b1), RefTo(b2), building, FPoint(20, 0, 0, 0));
    flat.BuildSkewEntities(&window, *section, TG_ADD, ground);
    // A zero height: a horizontal 5 ft at the ground, labels at its station + 2.5 end.
    const auto buildingLines = DrawnOfType(TG_LINE, "Bldng");
    ASSERT_EQ(buildingLines.size(), 1u);
    EXPECT_TRUE(SameLine(buildingLines[0], 22.5, 4, 17.5, 4));
    EXPECT_EQ(buildingLines[0].ltype, "RKVDASH");
    EXPECT_EQ(buildingLines[0].colour, 1);

    auto* zone = Made(new FTreeZone());
    zone->theAverageHeight = 30.0f;
    auto* t1 = AddPoint<FNamedPoint>(zone->thePoints, 40, -5, 2);
    auto* t2 = AddPoint<FNamedPoint>(zone->thePoints, 40, 5, 2);
    Store(zone);
    FSkewTreeZoneScreenEntity trees(RefTo(t1), RefTo(t2), zone, FPoint(40, 0, 0, 0));
    trees.BuildSkewEntities(&window, *section, TG_ADD, ground);
    const auto treeLines = DrawnOfType(TG_LINE, "TZ");
    ASSERT_EQ(treeLines.size(), 1u);
    EXPECT_TRUE(SameLine(treeLines[0], 40, 2, 40, 32));
    EXPECT_EQ(treeLines[0].colour, 3);

    auto* terrain = Made(new FElevationLine());
    auto* e1 = AddPoint<FNamedPoint>(terrain->thePoints, 60, -5, 7);
    auto* e2 = AddPoint<FNamedPoint>(terrain->thePoints, 60, 5, 7);
    Store(terrain);
    FSkewElevationLineScreenEntity tick(RefTo(e1), RefTo(e2), terrain, FPoint(60, 0, 0, 0));
    tick.BuildSkewEntities(&window, *section, TG_ADD, ground);
    const auto terrainLines = DrawnOfType(TG_LINE, "EL");
    ASSERT_EQ(terrainLines.size(), 1u);
    EXPECT_TRUE(SameLine(terrainLines[0], 60, 4, 60, 10));

    EXPECT_EQ(GroundPoints(), (std::vector<std::pair<float, float>>{
                                  {17.5f, 4}, {22.5f, 4}, {40, 2}, {40, 2}, {60, 7}, {60, 7}}));
}

TEST_F(SkewSectionTest, AReceiverStandsOnItsStemWithATickAndItsLabels) {
    auto* receiver = Made(new FReceiver());
    receiver->theName = "R7";
    receiver->theNumber = 7;
    receiver->theHeight = 5.0f;
    auto* point = AddPoint<FPoint>(receiver->thePoint, 30, 0, 2);
    Store(receiver);
    FSkewReceiverScreenEntity entity(receiver, RefTo(point), FPoint(30, 0, 0, 0));
    entity.BuildSkewEntities(&window, *section, TG_ADD, ground);
    const auto lines = DrawnOfType(TG_LINE, "Recv");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(SameLine(lines[0], 28, 7, 32, 7));
    EXPECT_TRUE(SameLine(lines[1], 30, 2, 30, 7));
    const auto names = DrawnOfType(TG_TEXT, "Recv T");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].text, "R7");
    EXPECT_NEAR(names[0].a.x, 33, 1e-6);
    EXPECT_NEAR(names[0].a.y, 9, 1e-6);
    const auto numbers = DrawnOfType(TG_TEXT, "Recv N");
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(numbers[0].text, "7");
    EXPECT_EQ(GroundPoints(), (std::vector<std::pair<float, float>>{{30, 2}, {30, 2}}));
}

TEST_F(SkewSectionTest, ACutBesideAReceiverCatchesItAtItsOwnStation) {
    auto* receiver = Made(new FReceiver());
    auto* point = AddPoint<FPoint>(receiver->thePoint, 50, 1.5f, 2);
    Store(receiver);
    FReceiverScreenEntity plan(receiver, RefTo(point));
    plan.BuildEntities(&window, area, TG_ADD, false);
    struct Case {
        double cutY;
        bool caught;
    } cases[] = {{0.0, true}, {3.4, true}, {-0.6, false}, {1.5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cutY);
        const TG_LINE_2D cut{{0, c.cutY}, {100, c.cutY}};
        // The plan receiver's own cut test is the one of its square.
        std::unique_ptr<FSkewSelectObject> record(plan.CutBySkewLine(&window, cut));
        ASSERT_EQ(record != nullptr, c.caught);
        if (!record) continue;
        EXPECT_EQ(record->GetCutPoint().GetX(), 50.0f);
        EXPECT_EQ(record->GetCutPoint().GetY(), 1.5f);
        EXPECT_TRUE(record->GetObject() == receiver);
        FPoint station(record->GetCutPoint().GetX(), record->GetCutPoint().GetY(), 0, 0);
        ProjectOntoSection(nullptr, &section->SectionStart(), &section->SectionEnd(), station,
                           point, point);
        EXPECT_NEAR(station.GetX(), std::hypot(50.0, 1.5), 1e-4);
        EXPECT_EQ(station.GetY(), 2.0f);
    }
}

TEST_F(SkewSectionTest, AGroundZoneSpansThePaddedRangeAndAddsNoGroundPoints) {
    auto* zone = Made(new FGroundZone());
    auto* g1 = AddPoint<FNamedPoint>(zone->thePoints, 70, -5, 0);
    auto* g2 = AddPoint<FNamedPoint>(zone->thePoints, 70, 5, 0);
    Store(zone);
    FSkewGroundZoneScreenEntity entity(RefTo(g1), RefTo(g2), zone, FPoint(70, 0, 0, 0));
    FPoint low(10, -4, 0, 0), high(60, 20, 0, 0);
    entity.BuildSkewEntities(&window, *section, TG_ADD, low, high);
    const auto lines = DrawnOfType(TG_LINE, "GZ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(SameLine(lines[0], 70, -4, 70, 20));
    EXPECT_EQ(high.GetX(), 70.0f);  // its station widens the section
    EXPECT_EQ(low.GetY(), -4.0f);
    EXPECT_TRUE(ground.IsEmpty());
}

TEST_F(SkewSectionTest, ASegmentAlongTheCutWarnsOncePerMappedPointAndStillDraws) {
    box.Expect("Taking Start Segment Z", kAnswerOk, "Warning");
    auto* terrain = Made(new FElevationLine());
    auto* e1 = AddPoint<FNamedPoint>(terrain->thePoints, 20, 0, 3);
    auto* e2 = AddPoint<FNamedPoint>(terrain->thePoints, 80, 0, 9);
    Store(terrain);
    FSkewElevationLineScreenEntity tick(RefTo(e1), RefTo(e2), terrain, FPoint(50, 0, 0, 0));
    tick.BuildSkewEntities(&window, *section, TG_ADD, ground);
    EXPECT_EQ(box.Pending(), 0u);
    const auto lines = DrawnOfType(TG_LINE, "EL");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(SameLine(lines[0], 50, 0, 50, 6));  // the first point's z 3, +-3
}

TEST_F(SkewSectionTest, APointThatCannotLoadIsReportedAndNothingIsDrawn) {
    auto* terrain = Made(new FElevationLine());
    auto* e1 = AddPoint<FNamedPoint>(terrain->thePoints, 20, -5, 3);
    Store(terrain);
    FSkewElevationLineScreenEntity tick(RefTo(e1), FPointOnDemand(), terrain, FPoint(20, 0, 0, 0));
    tick.BuildSkewEntities(&window, *section, TG_ADD, ground);
    ASSERT_EQ(reports.Entries().size(), 1u);
    EXPECT_EQ(reports.Entries()[0].source, "scrnenty/eleventy");
    EXPECT_EQ(EntityCount(), 0);
    EXPECT_TRUE(ground.IsEmpty());
}

}  // namespace
