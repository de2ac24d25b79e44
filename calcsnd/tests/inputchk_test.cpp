// The input check of a run on small stored runs: the exact finding lines of every stage and the
// closing verdict, the geometry that must stay silent (a receiver 6.1 ft from a roadway, a wall on
// the crest of a berm, a roadway on a bridge over a tree zone), findings that must come once
// whatever the order of the objects, the error limit, Cancel, and a refused suspension.
#include "checkrun_fixture.h"

#include <calcsnd/inputchk.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

// InputCase holds a function that takes an InputCheck&, and InputCheck derives from
// WithParamInterface<InputCase>. The forward declaration breaks that circle, since a reference in
// a function signature needs no complete type.
class InputCheck;

// One stored run and the output it must give. The name also becomes part of the test's name, so it
// has to be unique and made of letters, digits or underscores. The errors are given separately
// from the findings because a warning is a line but no error: ReceiverAtTheOriginIsAWarning has
// one finding and 0 errors.
struct InputCase {
    const char* name;
    std::function<void(InputCheck&)> build;
    std::vector<std::string> findings;  // the lines before the closing line
    int errors;                          // the errors among them (warnings are not)
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct's raw bytes instead of the case's name.
void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

// The fixture is also the builder that the table's lambdas work on. They are not members, so the
// using declarations put the inherited builders in the public part, where a call such as
// t.Barrier(...) compiles.
class InputCheck : public CheckRunTest, public ::testing::WithParamInterface<InputCase> {
public:
    using CheckRunTest::Barrier;
    using CheckRunTest::MakeObject;
    using CheckRunTest::Receiver;
    using CheckRunTest::Roadway;

    // Runs the input check on the objects built so far and returns the lines it wrote, the closing
    // line included. The verdict, if asked for, receives the check's own result; cancelAtPump is
    // left at 0 except in the test of Cancel, which passes 2.
    std::vector<std::string> Check(bool* verdict = nullptr, int cancelAtPump = 0) {
        return RunCheck(
            [](FRunDocument& document, debugstream* stream) {
                return FCheckInput::Run(nullptr, &document, stream);
            },
            verdict, cancelAtPump);
    }
    // Terrain lines, buildings and both kinds of zone are made from plain named points, so one
    // template call with the object's type serves for them. Barriers and roadways take further
    // values and have their own builders in the base fixture.
    FElevationLine* TerrainLine(const char* name, const std::vector<XYZ>& points) {
        return MakeObject<FElevationLine, FNamedPoint>(name, points);
    }
    FBuilding* Building(const char* name, const std::vector<XYZ>& points) {
        return MakeObject<FBuilding, FNamedPoint>(name, points);
    }
    FGroundZone* GroundZone(const char* name, const std::vector<XYZ>& points) {
        return MakeObject<FGroundZone, FNamedPoint>(name, points);
    }
    FTreeZone* TreeZone(const char* name, const std::vector<XYZ>& points) {
        return MakeObject<FTreeZone, FNamedPoint>(name, points);
    }
};

// Builds the last line of a check that ran to its end. The count covers errors only, so a run with
// nothing but a warning still closes as successful; 1 takes the singular, and 2 gives "Found 2
// errors in input data".
std::string Closing(int errors) {
    if (errors == 0) return "Check successful, no errors found";
    return "Found " + std::to_string(errors) + (errors == 1 ? " error" : " errors") +
           " in input data";
}

// A square outline from (x, y) with side length side.
std::vector<XYZ> Square(float x, float y, float side, float z = 0.0f) {
    // Lists four corners and does not repeat the first at the end, because two equal points in a
    // row would be a degenerate segment of their own. Square(10, 10, 10) gives (10,10), (20,10),
    // (20,20), (10,20).
    return {{x, y, z}, {x + side, y, z}, {x + side, y + side, z}, {x, y + side, z}};
}

// Barrier points with heights and steps.
std::function<void(FBarrierPoint&, int)> Heights(std::vector<float> heights, float increment = 0,
                                                 int16_t down = 0, int16_t up = 0) {
    // Captured by value: the returned function runs later, when the arguments of Heights are gone.
    return [=](FBarrierPoint& point, int index) {
        // The index is not checked, so the caller must give one height for each point of the
        // barrier.
        point.theHeight = heights[static_cast<std::size_t>(index)];
        point.thePerturbationIncrement = increment;
        // The numbers of steps go on the first point only, the increment on all points. That is
        // enough for a barrier of two points, whose single segment takes its steps from its start
        // point.
        if (index == 0) {
            point.thePerturbationsDown = down;
            point.thePerturbationsUp = up;
        }
    };
}

// Marks the start point of the first segment and leaves the others alone; the barriers that use it
// have two points and so a single segment.
std::function<void(FBarrierPoint&, int)> FirstOnStructure() {
    return [](FBarrierPoint& point, int index) {
        if (index == 0) point.theOnStructure = 1;
    };
}

// Builds the case's run, checks it and compares the complete list of lines. A missing line, an
// extra one or a different order fails, which is how the silent cases prove their silence: only
// the closing line may appear.
TEST_P(InputCheck, FindsExactlyTheseLines) {
    const InputCase& c = GetParam();
    c.build(*this);
    // Starts as false, so a run without errors passes only if the check really reported true.
    bool verdict = false;
    std::vector<std::string> expected = c.findings;
    expected.push_back(Closing(c.errors));
    EXPECT_EQ(Check(&verdict), expected);
    // The verdict depends on errors alone; a warning leaves it true.
    EXPECT_EQ(verdict, c.errors == 0);
    EXPECT_TRUE(reporter.Entries().empty()) << "no database error";
}

const std::vector<XYZ> kStreet = {{0, 0}, {100, 0}};
// Comparisons with NaN are false, so a limit test written as "value above maximum" would let it
// through; it takes a test of its own to find it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The table of runs, one test each. Many silent cases stand beside a failing one that differs in a
// single value, which fixes a limit from both sides: a rise of 10 over 10 against 11 over 10, or 2
// steps down against 3. When changing a limit, change both neighbours. The order of the findings
// within a case counts.
const InputCase kCases[] = {
    {"EmptyRun", [](InputCheck&) {}, {}, 0},
    // ---- receivers ----
    {"ReceiverOnABarrierSegment",
     [](InputCheck& t) {
         // The receiver is over the middle of the segment in plan, 3 ft above the barrier's base
         // line; the difference in elevation does not prevent the finding.
         t.Barrier("B1", {{0, 0}, {20, 0}});
         t.Receiver("R1", {10, 0, 3});
     },
     {"Illegal intersection: Receiver 'R1' and Barrier 'B1::point'"}, 1},
    {"ReceiverJustInsideARoadwaysClearance",
     [](InputCheck& t) {
         t.Roadway("Main", kStreet);
         t.Receiver("R1", {50, 5.9f});
     },
     {"Receiver too close: Receiver 'R1' and Roadway 'Main::point' must be more than 6.00 ft "
      "away."},
     1},
    {"ReceiverJustOutsideARoadwaysClearance",
     [](InputCheck& t) {
         t.Roadway("Main", kStreet);
         t.Receiver("R1", {50, 6.1f});
     },
     {}, 0},
    {"ANarrowRoadwayKeepsOneFoot",
     [](InputCheck& t) {
         // Half of the width of 1 ft is 0.5 ft, and a receiver 0.9 ft away would clear that. The
         // finding shows that the clearance does not fall below 1 ft.
         t.Roadway("Lane", kStreet, 1.0f);
         t.Receiver("R1", {50, 0.9f});
     },
     {"Receiver too close: Receiver 'R1' and Roadway 'Lane::point' must be more than 1.00 ft "
      "away."},
     1},
    // The clearance of a wide roadway far from the origin reaches round its end, between
    // receivers that are out of every attenuator's reach.
    {"AWideRoadwaysClearanceReachesRoundItsEnd",
     [](InputCheck& t) {
         // Half the width of 40 gives a clearance of 20 ft. R1 is (14, 14) from the roadway's end,
         // a distance of 19.8, and is found; R2 at (15, 15) is 21.2 away and is not. R3 is 19.8
         // from the other end. The receivers Far and Farther lie well outside on both sides.
         t.Receiver("Far", {90000, 90000});
         t.Roadway("Wide", {{100000, 100000}, {100100, 100000}}, 40.0f);
         t.Receiver("R1", {100114, 100014});
         t.Receiver("R2", {100115, 100015});
         t.Receiver("R3", {99986, 99986});
         t.Receiver("Farther", {110000, 110000});
     },
     {"Receiver too close: Receiver 'R1' and Roadway 'Wide::point' must be more than 20.00 ft "
      "away.",
      "Receiver too close: Receiver 'R3' and Roadway 'Wide::point' must be more than 20.00 ft "
      "away."},
     2},
    {"ReceiverAtTheOriginIsAWarning", [](InputCheck& t) { t.Receiver("R0", {0, 0, 0}); },
     {"Warning:  Receiver \"R0\" is located at the default coordinate (0,0,0)"}, 0},
    {"ReceiverAtTheEndOfATerrainLineAtAnotherElevation",
     [](InputCheck& t) {
         // At a vertex the elevations decide: the receiver's 2 differs from the line's 0. The next
         // case has 1 on both and stays silent.
         t.TerrainLine("T", {{0, 0, 0}, {10, 0, 0}});
         t.Receiver("R1", {10, 0, 2});
     },
     {"Inconsistent intersection: Receiver 'R1' on Terrain Line 'T::point'"}, 1},
    {"ReceiverAtTheEndOfATerrainLineAtItsElevation",
     [](InputCheck& t) {
         t.TerrainLine("T", {{0, 0, 1}, {10, 0, 1}});
         t.Receiver("R1", {10, 0, 1});
     },
     {}, 0},
    {"ReceiverOnAnInteriorVertexIsOneFinding",
     [](InputCheck& t) {
         // The vertex at x = 10 belongs to two segments, and a finding for each of them would give
         // two lines.
         t.TerrainLine("T", {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
         t.Receiver("R1", {10, 0, 5});
     },
     {"Inconsistent intersection: Receiver 'R1' on Terrain Line 'T::point'"}, 1},
    {"ReceiverOnTheFirstVertexOfAZoneIsOneFinding",
     [](InputCheck& t) {
         // The first corner is where the closing edge meets the first edge, so it too is shared by
         // two segments and must still give one line.
         t.GroundZone("Z", Square(10, 10, 10));
         t.Receiver("R1", {10, 10, 5});
     },
     {"Inconsistent intersection: Receiver 'R1' on Ground zone 'Z::point'"}, 1},
    {"ReceiverInsideATerrainLineSegmentWhateverItsElevation",
     [](InputCheck& t) {
         // Between the vertices an equal elevation does not help: the line and the receiver are
         // both at 0, and the finding comes all the same.
         t.TerrainLine("T", {{0, 0, 0}, {10, 0, 0}});
         t.Receiver("R1", {5, 0, 0});
     },
     {"Inconsistent intersection: Receiver 'R1' on Terrain Line 'T::point'"}, 1},
    {"TwoReceiversAtOnePlaceWithOneHeight",
     [](InputCheck& t) {
         // Place, elevation and height all agree, which makes a duplicate. In the two cases after
         // this one another height makes the pair acceptable, and another elevation turns the
         // finding into an inconsistent intersection.
         t.Receiver("A", {5, 5, 0});
         t.Receiver("B", {5, 5, 0});
     },
     {"Duplicate found: Receiver 'A' and Receiver 'B'"}, 1},
    {"TwoReceiversAtOnePlaceWithTwoHeights",
     [](InputCheck& t) {
         t.Receiver("A", {5, 5, 0}, 4.92f);
         t.Receiver("B", {5, 5, 0}, 5.0f);
     },
     {}, 0},
    {"TwoReceiversAtOnePlanPositionAtTwoElevations",
     [](InputCheck& t) {
         t.Receiver("A", {5, 5, 0});
         t.Receiver("B", {5, 5, 1});
     },
     {"Inconsistent intersection: Receiver 'A' and Receiver 'B::0'"}, 1},
    // ---- numbers that are not finite, and a receiver below ground ----
    {"NaNReceiverX", [](InputCheck& t) { t.Receiver("R1", {kNaN, 10, 0}); },
     {"Value not finite: Receiver 'R1' field=x"}, 1},
    // An infinite reference took every value as equal: R1 was a duplicate of R3.
    {"InfiniteReceiverIsNoDuplicate",
     [](InputCheck& t) {
         t.Receiver("R1", {10, 10, 0});
         t.Receiver("R2", {20, 20, 0});
         // Made last, so its value is the reference of the comparison. A tolerance proportional to
         // an infinite value is itself infinite, and an infinite difference is not greater than
         // it. Although y is infinite as well, only x is reported: one line for the receiver.
         t.Receiver("R3", {kInfinity, kInfinity, 0});
     },
     {"Value not finite: Receiver 'R3' field=x"}, 1},
    {"MinusInfiniteReceiverY", [](InputCheck& t) { t.Receiver("R1", {10, -kInfinity, 0}); },
     {"Value not finite: Receiver 'R1' field=y"}, 1},
    {"NaNReceiverZ", [](InputCheck& t) { t.Receiver("R1", {10, 10, kNaN}); },
     {"Value not finite: Receiver 'R1' field=z"}, 1},
    {"NaNReceiverHeight", [](InputCheck& t) { t.Receiver("R1", {10, 10, 0}, kNaN); },
     {"Value not finite: Receiver 'R1' field=height"}, 1},
    {"ReceiverBelowGround", [](InputCheck& t) { t.Receiver("R1", {10, 10, 0}, -1.0f); },
     {"Receiver below ground: Receiver 'R1' height=-1.0"}, 1},
    {"ReceiverOnTheGround", [](InputCheck& t) { t.Receiver("R1", {10, 10, 0}, 0.0f); }, {}, 0},
    {"NaNBarrierHeight",
     [](InputCheck& t) { t.Barrier("B1", {{0, 0}, {20, 0}}, 0, Heights({10, kNaN})); },
     {"Value not finite: Barrier 'B1::point' field=height"}, 1},
    {"NaNBarrierPoint", [](InputCheck& t) { t.Barrier("B1", {{0, 0}, {20, kNaN}}); },
     {"Value not finite: Barrier 'B1::point' field=y"}, 1},
    {"InfiniteBarrierLimit",
     [](InputCheck& t) { t.Barrier("B1", {{0, 0}, {20, 0}}, 0, {}, 0.0f, kInfinity); },
     {"Value not finite: Barrier 'B1' field=maximum height"}, 1},
    {"NaNTerrainPoint",
     [](InputCheck& t) { t.TerrainLine("T", {{0, 0, 0}, {10, 0, kNaN}, {20, 0, 0}}); },
     {"Value not finite: Terrain Line 'T::point' field=z"}, 1},
    {"NaNRoadwayWidth", [](InputCheck& t) { t.Roadway("Main", kStreet, kNaN); },
     {"Value not finite: Roadway 'Main' field=width"}, 1},
    {"NaNTrafficSpeed",
     [](InputCheck& t) { t.Roadway("Main", kStreet, 12.0f, {Flow{0, 100, kNaN}}); },
     {"Value not finite: Main::point field=speed vehicle=Automobile volume=LAeq1h Hourly"}, 1},
    {"InfiniteTrafficSpeed",
     [](InputCheck& t) { t.Roadway("Main", kStreet, 12.0f, {Flow{2, 100, 55, 0, 0, kInfinity}}); },
     {"Value not finite: Main::point field=speed vehicle=Heavy Trucks volume=Ldn"}, 1},
    {"NaNGroundZonePoint",
     [](InputCheck& t) { t.GroundZone("G", {{0, 0}, {10, 0}, {10, kNaN}, {0, 10}}); },
     {"Value not finite: Ground zone 'G::point' field=y"}, 1},
    {"NaNTreeZonePoint",
     [](InputCheck& t) { t.TreeZone("Z", {{0, 0}, {kNaN, 0}, {10, 10}, {0, 10}}); },
     {"Value not finite: Tree zone 'Z::point' field=x"}, 1},
    // The other objects are not compared with the one that is not finite.
    {"ReceiverBesideANaNBarrier",
     [](InputCheck& t) {
         // Only the last point is not finite. R1 is at x = 30, on the stretch that leads to this
         // point, and gets no finding, since the barrier as a whole is left out of the
         // comparisons.
         t.Barrier("B1", {{0, 0}, {20, 0}, {40, kNaN}});
         t.Receiver("R1", {30, 0, 3});
         t.Receiver("R2", {30, 100, 3});
     },
     {"Value not finite: Barrier 'B1::point' field=y"}, 1},
    // ---- zones ----
    {"GroundZoneOfTwoPoints", [](InputCheck& t) { t.GroundZone("Z", {{0, 0}, {10, 0}}); },
     {"Degenerate object: Ground zone 'Z' should have at least 3 points, but only has 2"}, 1},
    {"GroundZoneWithARepeatedPoint",
     [](InputCheck& t) { t.GroundZone("Z", {{0, 0}, {10, 0}, {10, 0}, {10, 10}}); },
     {"Degenerate segment: Ground zone 'Z::point'"}, 1},
    {"GroundZoneCrossingItself",
     [](InputCheck& t) { t.GroundZone("Z", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}); },
     {"Self Intersection: Ground zone 'Z'"}, 1},
    {"CrossingGroundZones",
     [](InputCheck& t) {
         // The second square starts at (5, 5), inside the first, so their outlines cross at two
         // places; the pair still gives one line.
         t.GroundZone("A", Square(0, 0, 10));
         t.GroundZone("B", Square(5, 5, 10));
     },
     {"Illegal intersection: Ground zone 'A' and Ground zone 'B'"}, 1},
    {"LaterGroundZoneInsideAnEarlierOne",
     [](InputCheck& t) {
         // The outlines do not touch, so a test for crossing edges alone would find nothing; one
         // zone lying inside the other has to be tested too. The next case swaps the order of
         // creation, and the line names the earlier zone first in both.
         t.GroundZone("Outer", Square(0, 0, 100));
         t.GroundZone("Inner", Square(10, 10, 10));
     },
     {"Illegal intersection: Ground zone 'Outer' and Ground zone 'Inner'"}, 1},
    {"EarlierGroundZoneInsideALaterOne",
     [](InputCheck& t) {
         t.GroundZone("Inner", Square(10, 10, 10));
         t.GroundZone("Outer", Square(0, 0, 100));
     },
     {"Illegal intersection: Ground zone 'Inner' and Ground zone 'Outer'"}, 1},
    {"GroundZoneInsideATreeZone",
     [](InputCheck& t) {
         // Nesting is an error only between zones of the same kind; a ground zone may lie within a
         // tree zone.
         t.TreeZone("Woods", Square(0, 0, 100));
         t.GroundZone("Lawn", Square(10, 10, 10));
     },
     {}, 0},
    {"RoadwayOnABridgeOverATreeZone",
     [](InputCheck& t) {
         // The last argument puts the roadway on a structure, and with it the zone below is no
         // obstacle. The next case is the same roadway without that argument and has a finding.
         t.TreeZone("Z", Square(0, 0, 100));
         t.Roadway("R", {{-50, 50}, {150, 50}}, 12.0f, {}, {0, 1});
     },
     {}, 0},
    {"RoadwayThroughATreeZone",
     [](InputCheck& t) {
         // The roadway enters at x = 0 and leaves at x = 100. Two crossed edges still make one
         // line.
         t.TreeZone("Z", Square(0, 0, 100));
         t.Roadway("R", {{-50, 50}, {150, 50}});
     },
     {"Illegal intersection: Tree zone 'Z' and Roadway 'R::point'"}, 1},
    {"BarrierEndingInsideATreeZone",
     [](InputCheck& t) {
         // Crosses a single edge and ends at the zone's centre, so entering is enough; the barrier
         // need not come out on the other side.
         t.TreeZone("Z", Square(0, 0, 100));
         t.Barrier("B", {{-50, 50}, {50, 50}});
     },
     {"Illegal intersection: Tree zone 'Z' and Barrier 'B::point'"}, 1},
    {"TerrainLineCrossingATreeZoneEdge",
     [](InputCheck& t) {
         // Passes through the edge y = 0 at x = 50, away from any vertex. For a terrain line this
         // is an inconsistent intersection, not an illegal one as for a roadway or a barrier.
         t.TreeZone("Z", Square(0, 0, 100));
         t.TerrainLine("T", {{50, -10}, {50, 10}});
     },
     {"Inconsistent intersection: Tree zone 'Z' with Terrain Line 'T::point'"}, 1},
    {"TerrainLineAtATreeZoneVertexAtAnotherElevation",
     [](InputCheck& t) {
         // The line ends exactly on the zone's corner (0, 0), at elevation 5 against the zone's 0.
         // A shared vertex is accepted only at the same elevation, as the next case shows with 0
         // on both.
         t.TreeZone("Z", Square(0, 0, 100));
         t.TerrainLine("T", {{-10, -10, 0}, {0, 0, 5}});
     },
     {"Ambiguous point intersection: Tree zone 'Z' with Terrain Line 'T::point'"}, 1},
    {"TerrainLineAtATreeZoneVertexAtItsElevation",
     [](InputCheck& t) {
         t.TreeZone("Z", Square(0, 0, 100));
         t.TerrainLine("T", {{-10, -10, 0}, {0, 0, 0}});
     },
     {}, 0},
    // ---- attenuators: one object ----
    {"BarrierOfOnePoint", [](InputCheck& t) { t.Barrier("B", {{0, 0}}); },
     {"Degenerate object: Barrier 'B' should have at least 2 points, but only has 1"}, 1},
    {"RoadwayRisingElevenOverTen",
     [](InputCheck& t) { t.Roadway("R", {{0, 0, 0}, {10, 0, 11}}); },
     {"Grade above limit: Roadway 'R::point'"}, 1},
    {"RoadwayRisingTenOverTen", [](InputCheck& t) { t.Roadway("R", {{0, 0, 0}, {10, 0, 10}}); },
     {}, 0},
    {"RoadwayWithAVerticalSegment",
     [](InputCheck& t) { t.Roadway("R", {{0, 0, 0}, {0, 0, 3}, {10, 0, 3}}); },
     {"Degenerate segment: Roadway 'R::point'"}, 1},
    {"RepeatedVehicle",
     [](InputCheck& t) { t.Roadway("Main", kStreet, 12.0f, {Flow{0}, Flow{0}}); },
     {"Repeated Vehicle In Traffic: Main::point vehicle=Automobile"}, 1},
    {"UndefinedVehicles",
     [](InputCheck& t) { t.Roadway("Main", kStreet, 12.0f, {Flow{5}, Flow{9}}); },
     {"Undefined Vehicle In Traffic: Main::point vehicle=User vehicle 1",
      "Undefined Vehicle In Traffic: Main::point vehicle=<unknown>"},
     2},
    {"VolumeWithoutSpeed",
     [](InputCheck& t) { t.Roadway("Main", kStreet, 12.0f, {Flow{0, 100, 0.0f}}); },
     {"Bad traffic speed: Main::point vehicle=Automobile volume=LAeq1h Hourly"}, 1},
    {"SpeedWithoutVolume",
     [](InputCheck& t) { t.Roadway("Main", kStreet, 12.0f, {Flow{0, 0, 50.0f}}); },
     {"Bad traffic volume: Main::point vehicle=Automobile volume=LAeq1h Hourly"}, 1},
    {"SpeedsWithoutAnyVolume",
     [](InputCheck& t) { t.Roadway("Main", kStreet, 12.0f, {Flow{1, 0, 50, 0, 50, 50, 50}}); },
     {"Bad traffic volume: Main::point vehicle=Medium Trucks volume=LAeq1h Hourly",
      "Bad traffic volume: Main::point vehicle=Medium Trucks volume=LAeq1h Percent",
      "Bad traffic volume: Main::point vehicle=Medium Trucks volume=Ldn",
      "Bad traffic volume: Main::point vehicle=Medium Trucks volume=Lden"},
     4},
    {"PercentagesNotMakingAHundred",
     [](InputCheck& t) {
         // The fourth value of a Flow is its percentage. The check adds it up over the vehicles of
         // a point: 60 + 30 = 90 is an error here, 70 + 30 = 100 in the next case is not.
         t.Roadway("Main", kStreet, 12.0f, {Flow{0, 0, 0, 60, 50}, Flow{2, 0, 0, 30, 50}});
     },
     {"Bad traffic percentage: Main::point volume=LAeq1h Percent"}, 1},
    {"PercentagesMakingAHundred",
     [](InputCheck& t) {
         t.Roadway("Main", kStreet, 12.0f, {Flow{0, 0, 0, 70, 50}, Flow{2, 0, 0, 30, 50}});
     },
     {}, 0},
    {"BarrierMinimumAboveMaximum",
     [](InputCheck& t) { t.Barrier("B1", {{0, 0}, {10, 0}}, 0, Heights({20, 20}), 10, 8); },
     {"Bad Barrier Limits: Barrier 'B1'"}, 1},
    {"BarrierWithBadLimitsAndADegenerateFirstSegment",
     [](InputCheck& t) { t.Barrier("B1", {{0, 0}, {0, 0}, {10, 0}}, 0, {}, 10, 8); },
     {"Bad Barrier Limits: Barrier 'B1'", "Degenerate segment: Barrier 'B1::point'"}, 2},
    {"BarrierHeightAboveItsMaximum",
     [](InputCheck& t) { t.Barrier("B1", {{0, 0}, {10, 0}}, 0, Heights({10, 120})); },
     {"Invalid Segment Height: Barrier 'B1::point'"}, 1},
    {"PerturbationBelowTheMinimum",
     [](InputCheck& t) {
         // Three steps of 2 down from the lower end give 10 - 6 = 4, below the minimum of 6. The
         // line names the largest number that fits: two steps reach 10 - 4 = 6, which the next
         // case shows to be allowed.
         t.Barrier("B1", {{0, 0}, {10, 0}}, 0, Heights({10, 12}, 2, 3), 6);
     },
     {"Perturbation too low: Barrier 'B1::point'  Max # down = 2"}, 1},
    {"PerturbationWithinTheMinimum",
     [](InputCheck& t) {
         t.Barrier("B1", {{0, 0}, {10, 0}}, 0, Heights({10, 12}, 2, 2), 6);
     },
     {}, 0},
    {"PerturbationAboveTheMaximum",
     [](InputCheck& t) {
         // The higher end decides on the way up: 12 + 3 * 2 = 18 exceeds the maximum of 16, while
         // two steps end at 16 exactly. The first point alone would reach only 10 + 6 = 16 and
         // pass, so the start point's steps are applied to both ends of the segment.
         t.Barrier("B1", {{0, 0}, {10, 0}}, 0, Heights({10, 12}, 2, 0, 3), 0, 16);
     },
     {"Perturbation too high: Barrier 'B1::point'  Max # up = 2"}, 1},
    {"BermOnAStructure",
     [](InputCheck& t) { t.Barrier("B1", {{0, 0}, {10, 0}}, 1, FirstOnStructure()); },
     {"Berm on structure: B1::point"}, 1},
    {"WallOnAStructureShieldingNothing",
     [](InputCheck& t) { t.Barrier("B1", {{0, 0}, {10, 0}}, 0, FirstOnStructure()); },
     {"Barrier on structure, and shielding list empty: B1::point"}, 1},
    // ---- attenuators: pairs ----
    {"TwoWallsWithTheSameEnds",
     [](InputCheck& t) {
         t.Barrier("W1", {{0, 0}, {10, 0}});
         t.Barrier("W2", {{0, 0}, {10, 0}});
     },
     {"Duplicate found: Barrier 'W1::point' and Barrier 'W2::point'"}, 1},
    {"WallOnTheCrestOfABerm",
     [](InputCheck& t) {
         // The berm's base at 0 and its height of 5 put the crest at 5, which is the elevation of
         // the wall's points. Without the match the shared plan positions would be an inconsistent
         // intersection.
         t.Barrier("Berm", {{0, 0, 0}, {10, 0, 0}}, 1, Heights({5, 5}));
         t.Barrier("Wall", {{0, 0, 5}, {10, 0, 5}}, 0, Heights({8, 8}));
     },
     {}, 0},
    {"BuildingRowWithinARoadwaysHalfWidth",
     [](InputCheck& t) {
         // The row of buildings runs parallel to the roadway at a distance of 5 ft, within the 6
         // ft of its half width. In the next case the row is made first, and the line still names
         // the roadway first.
         t.Roadway("R", kStreet);
         t.Building("B", {{40, 5}, {60, 5}});
     },
     {"Too close: Roadway 'R::point' and Building 'B::point' must be more than 6.00 ft away."},
     1},
    {"BuildingRowMadeBeforeTheRoadwayItIsTooCloseTo",
     [](InputCheck& t) {
         t.Building("B", {{40, 5}, {60, 5}});
         t.Roadway("R", kStreet);
     },
     {"Too close: Roadway 'R::point' and Building 'B::point' must be more than 6.00 ft away."},
     1},
    {"BuildingRowNearARoadwayOnAStructure",
     [](InputCheck& t) {
         // The same distance of 5 ft as in the two cases before, but a roadway on a structure
         // claims no clearance from buildings.
         t.Roadway("R", kStreet, 12.0f, {}, {0, 1});
         t.Building("B", {{40, 5}, {60, 5}});
     },
     {}, 0},
    {"TerrainLineSharingARoadwayVertexAtItsElevation",
     [](InputCheck& t) {
         // The line starts at the roadway's end point (100, 0) at the same elevation of 2, so the
         // contact is a proper junction.
         t.Roadway("R", {{0, 0, 2}, {100, 0, 2}});
         t.TerrainLine("T", {{100, 0, 2}, {100, 50, 2}});
     },
     {}, 0},
    {"TerrainLineDoublingBack",
     [](InputCheck& t) { t.TerrainLine("T", {{0, 0}, {10, 0}, {5, 0}}); },
     {"Inconsistent intersection: Terrain Line 'T::point' and Terrain Line 'T::point'"}, 1},
};

INSTANTIATE_TEST_SUITE_P(Runs, InputCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InputCase>& info) {
                             // Gives tests names such as
                             // Runs/InputCheck.FindsExactlyTheseLines/EmptyRun, so that a single
                             // case can be picked with a filter; the default would be a running
                             // number.
                             return std::string(info.param.name);
                         });

// Two objects that must not meet cross: one line naming both, whichever the extent yields first.
class InputCheckPairs : public InputCheck {};

// The barrier meets the roadway at x = 50 and the terrain line meets it at x = 70, so there are
// two findings and a closing line. The tests on this fixture have no parameter and must not call
// GetParam.
TEST_F(InputCheckPairs, CrossingsNameBothObjects) {
    Roadway("R", kStreet);
    Barrier("B", {{50, -20}, {50, 20}});
    TerrainLine("T", {{70, -20}, {70, 20}});
    const std::vector<std::string> lines = Check();
    // An ASSERT, because the code below indexes the lines and must not run on a shorter list.
    ASSERT_EQ(lines.size(), 3u);
    // The word "Barrier" appears in only one of the two findings, which tells them apart whichever
    // was written first.
    const bool barrierFirst = lines[0].find("Barrier") != std::string::npos;
    const std::string barrierLine = barrierFirst ? lines[0] : lines[1];
    const std::string terrainLine = barrierFirst ? lines[1] : lines[0];
    const std::vector<std::string> illegal = {
        "Illegal intersection: Roadway 'R::point' and Barrier 'B::point'",
        "Illegal intersection: Barrier 'B::point' and Roadway 'R::point'"};
    const std::vector<std::string> inconsistent = {
        "Inconsistent intersection: Roadway 'R::point' and Terrain Line 'T::point'",
        "Inconsistent intersection: Terrain Line 'T::point' and Roadway 'R::point'"};
    EXPECT_TRUE(barrierLine == illegal[0] || barrierLine == illegal[1]) << barrierLine;
    EXPECT_TRUE(terrainLine == inconsistent[0] || terrainLine == inconsistent[1]) << terrainLine;
    EXPECT_EQ(lines[2], "Found 2 errors in input data");
}

// A wall on a berm whose start point may be raised or lowered no longer stands on its crest: the
// shared plan positions at other elevations give one inconsistent-intersection line.
TEST_F(InputCheckPairs, WallOnAPerturbableBerm) {
    // One step of 1 up lets the crest move from 5 to 6, while the wall's base stays at 5.
    Barrier("Berm", {{0, 0, 0}, {10, 0, 0}}, 1, Heights({5, 5}, 1, 0, 1));
    Barrier("Wall", {{0, 0, 5}, {10, 0, 5}}, 0, Heights({8, 8}));
    const std::vector<std::string> lines = Check();
    ASSERT_EQ(lines.size(), 2u);
    // Either order of the names is accepted, but not two lines, although both end points are
    // shared.
    EXPECT_TRUE(lines[0] == "Inconsistent intersection: Barrier 'Berm::point' and Barrier "
                            "'Wall::point'" ||
                lines[0] == "Inconsistent intersection: Barrier 'Wall::point' and Barrier "
                            "'Berm::point'")
        << lines[0];
    EXPECT_EQ(lines[1], "Found 1 error in input data");
}

// The 50th error ends every loop: eleven receivers at one place make 55 pairs, and the check writes
// 50 of them.
TEST_F(InputCheckPairs, StopsAtTheFiftiethError) {
    for (int i = 0; i < 11; ++i) Receiver(("R" + std::to_string(i)).c_str(), {5, 5, 0});
    // Starts as true, so the check itself has to set it to false.
    bool verdict = true;
    const std::vector<std::string> lines = Check(&verdict);
    // 50 findings, the notice that the check was ended and the closing line.
    ASSERT_EQ(lines.size(), 52u);
    for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(lines[i].rfind("Duplicate found: ", 0), 0u);
    EXPECT_EQ(lines[50], "Too many errors found, check terminated");
    EXPECT_EQ(lines[51], "Found 50 errors in input data");
    EXPECT_FALSE(verdict);
}

// Receivers at one place are found among the neighbours of a sort, not by comparing every pair:
// the lines must be those of the pairwise comparison, in its order (each receiver against the later
// ones, the later one's value the tolerance's reference), also at the tolerance's edges, at large
// coordinates, for one place shared by several receivers, and at other elevations or heights.
TEST_F(InputCheckPairs, ReceiversAtOnePlaceAsEveryPairWouldFindThem) {
    struct Spot {
        float x, y, z, height;
    };
    // Not symmetric: the tolerance grows with b, so the later receiver's value has to be passed
    // second. For b = 5 it is 6e-7, for b = 123456 about 0.0123.
    auto equal = [](double a, double b) { return std::fabs(a - b) <= std::fabs(b) * 1e-7 + 1e-7; };
    std::vector<Spot> spots;
    // A fixed seed makes the table the same on each run, so a failure can be repeated.
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after a short period, and the remainders taken
        // below would show it; the shift drops them.
        return seed >> 8;
    };
    const float bases[] = {5.0f, 123456.0f, -70000.0f, 0.5f};
    for (int i = 0; i < 45; ++i) {
        const float base = bases[next() % 4];
        // Four bases with three offsets in x give 12 places for 45 receivers, so several must
        // share one before the changes below move some of them.
        Spot spot{base + static_cast<float>(next() % 3), base, 0.0f, 4.92f};
        switch (next() % 6) {
            // The next float after 5 is about 4.8e-7 away, less than the 6e-7 allowed there.
            case 0: spot.x = std::nextafter(spot.x, 1e30f); break;    // within the tolerance
            case 1: spot.y += 0.5f; break;                            // elsewhere
            case 2: spot.z = 1.0f; break;                             // another elevation
            // Adds 1.3e-6 at x = 5, about twice what is allowed there.
            case 3: spot.height = 5.0f; break;                        // another height
            case 4: spot.x = spot.x + std::fabs(spot.x) * 2e-7f + 3e-7f; break;  // just beyond
            default: break;
        }
        spots.push_back(spot);
    }
    // The plain comparison of every pair, kept as the model for the check. Its loops fix the order
    // of the lines as well: by the first receiver, then by the later one.
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < spots.size(); ++i) {
        for (std::size_t j = i + 1; j < spots.size(); ++j) {
            const Spot& a = spots[i];
            const Spot& b = spots[j];
            if (!equal(a.x, b.x) || !equal(a.y, b.y)) continue;
            const std::string first = "Receiver 'R" + std::to_string(i) + "'";
            // Left without its closing quote, because an inconsistent intersection adds "::0" to
            // the second name before the quote and a duplicate does not.
            const std::string second = "Receiver 'R" + std::to_string(j);
            // Elevation is compared before height. A pair at one place and elevation with
            // different heights falls through both tests and is acceptable.
            if (!equal(a.z, b.z))
                expected.push_back("Inconsistent intersection: " + first + " and " + second + "::0'");
            else if (equal(a.height, b.height))
                expected.push_back("Duplicate found: " + first + " and " + second + "'");
        }
    }
    // A lower bound, so that the test cannot pass on a table with hardly any shared places.
    ASSERT_GT(expected.size(), 3u);
    ASSERT_LT(expected.size(), 50u) << "the table stays below the error limit";
    for (std::size_t i = 0; i < spots.size(); ++i)
        Receiver(("R" + std::to_string(i)).c_str(), {spots[i].x, spots[i].y, spots[i].z},
                 spots[i].height);
    const std::vector<std::string> lines = Check();
    std::vector<std::string> found;
    // Leaves out the closing line, so that only the pair findings are compared.
    for (const std::string& line : lines)
        if (line.rfind("Duplicate", 0) == 0 || line.rfind("Inconsistent", 0) == 0) found.push_back(line);
    EXPECT_EQ(found, expected);
}

// Cancel during the receiver stage: the stage leaves after the receiver in hand, no later stage
// runs, and the check ends with "User Break".
TEST_F(InputCheckPairs, CancelEndsTheCheck) {
    Barrier("B", {{0, 0}, {100, 0}});
    // All five receivers stand on the barrier, so a check that went on would have written a
    // finding for R3 as well.
    for (int i = 1; i <= 5; ++i) Receiver(("R" + std::to_string(i)).c_str(), {i * 10.0f, 0});
    // Its missing line is the proof that the stage for ground zones did not run after the break.
    GroundZone("Z", {{0, 0}, {1, 0}});  // would be degenerate
    bool verdict = true;
    const std::vector<std::string> lines = Check(&verdict, 2);
    // The break takes the place of the closing line: no "Found 2 errors" follows the two findings.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Illegal intersection: Receiver 'R1' and Barrier 'B::point'");
    EXPECT_EQ(lines[1], "Illegal intersection: Receiver 'R2' and Barrier 'B::point'");
    EXPECT_EQ(lines[2], "User Break");
    EXPECT_FALSE(verdict);
}

// In a metric run the clearance is shown in metres.
TEST_F(InputCheckPairs, MetricRunsShowMetres) {
    Roadway("Main", kStreet);
    // The stored coordinates stay in feet: 5.9 is compared with 6 ft, and only the text is
    // converted, 6 * 0.3048 = 1.83 m.
    Receiver("R1", {50, 5.9f});
    Commit();
    FScriptedGaugeUi ui;
    FScopedGaugeUi scope(ui);
    FRecordingListView view;
    debugstream stream(&view);
    // Made here and not through Check, since this test needs a document with settings of its own.
    FTestRunDocument document(base, {}, "Run", 1);
    EXPECT_FALSE(FCheckInput::Run(nullptr, &document, &stream));
    EXPECT_EQ(view.lines, (std::vector<std::string>{
                              "Receiver too close: Receiver 'R1' and Roadway 'Main::point' must "
                              "be more than 1.83 m away.",
                              "Found 1 error in input data"}));
}

// A refused suspension: no check, no line, no list window, false.
TEST_F(InputCheckPairs, ARefusedSuspensionChecksNothing) {
    // A receiver at the origin gives at least a warning, so an empty list can only mean that
    // nothing was checked.
    Receiver("R1", {0, 0, 0});
    Commit();
    FTestRunDocument document(base);
    // The document answers the request to suspend with a refusal, which must stop Run before its
    // first line.
    document.SetSuspendAnswer(false);
    FRecordingListView view;
    debugstream stream(&view);
    EXPECT_FALSE(FCheckInput::Run(nullptr, &document, &stream));
    EXPECT_TRUE(view.lines.empty());
    EXPECT_TRUE(document.listViews.empty());
}

// The check opens its own list window "Input Errors" without a stream; the stages end their
// phases when they ran to the end of their extents.
TEST_F(InputCheckPairs, OwnWindowAndPhases) {
    Receiver("R1", {5, 5, 0});
    // The receiver at (5, 5) is inside this zone and not on its outline, which is no finding.
    GroundZone("G", Square(0, 0, 10));
    Commit();
    FScriptedGaugeUi ui;
    FScopedGaugeUi scope(ui);
    FTestRunDocument document(base);
    {
        // The stages are called one by one here instead of through Run, so that the phases can be
        // read between Check and Finish. The braces end the object's life before its window and
        // gauge are examined.
        FCheckInput check(nullptr, &document, nullptr);
        check.Check();
        // The receivers and the ground zones, with one object each, both leave their phase at 2;
        // the phase of a stage that never started stays at 0.
        EXPECT_EQ(check.ReceiversPhase().Value(), 2);
        EXPECT_EQ(check.GroundZonesPhase().Value(), 2);
        EXPECT_EQ(check.TreeZonesPhase().Value(), 0) << "no tree zone: the stage never starts";
        EXPECT_TRUE(check.Finish());
        EXPECT_TRUE(check.DefinedVehicles().Contains(4));
        // Vehicle 5 is the one that the case UndefinedVehicles reports as "User vehicle 1".
        EXPECT_FALSE(check.DefinedVehicles().Contains(5)) << "user vehicles based on none";
    }
    ASSERT_EQ(document.listViews.size(), 1u);
    EXPECT_EQ(document.listViews[0]->text, "Input Errors");
    EXPECT_EQ(document.listViews[0]->lines,
              (std::vector<std::string>{"Check successful, no errors found"}));
    ASSERT_EQ(ui.Records().size(), 1u);
    EXPECT_EQ(ui.Records()[0]->caption, "Check Input");
    // There is no caption for tree zones, which agrees with their phase still at 0.
    EXPECT_EQ(ui.Records()[0]->lines1,
              (std::vector<std::string>{"examining receivers...", "examining ground zones...",
                                        "examining objects..."}));
}

}  // namespace
