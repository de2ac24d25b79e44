// The check of a parallel-barrier design on designs stored in a run: the count messages, the
// surface's shape, receivers and sources against the surface's horizontal extent (its ends
// included or not), duplicate positions, the traffic of the sources, a design without surface,
// no design at all, and Cancel.
#include "checkrun_fixture.h"

#include <calcsnd/parachk.h>

#include <odbasics/oderror.h>

#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <string>
#include <vector>

namespace {

class ParallelCheck;

// One analysis location or roadway of a design: name and position in the cross section.
struct Place {
    const char* name;
    float x;
    float y = 0.0f;
    std::vector<Flow> flows = {};
};

struct DesignCase {
    const char* name;
    std::vector<Place> receivers;
    std::vector<Place> sources;
    std::vector<std::vector<XYZ>> surfaces;
    std::vector<std::string> lines;  // every line, the closing one included
    bool verdict;
};

void PrintTo(const DesignCase& c, std::ostream* out) { *out << c.name; }

class ParallelCheck : public CheckRunTest, public ::testing::WithParamInterface<DesignCase> {
protected:
    RVDesign* Design(const std::vector<Place>& receivers, const std::vector<Place>& sources,
                     const std::vector<std::vector<XYZ>>& surfaces) {
        auto* design = Stored(new RVDesign());
        for (const Place& place : receivers) {
            auto* receiver = MakeObject<RVReceiver, FPoint>(place.name, {{place.x, place.y}});
            EXPECT_EQ(design->theReceivers.Append(receiver, 0), 0);
        }
        for (const Place& place : sources) {
            auto* source = MakeObject<RVSource, FPoint>(place.name, {{place.x, place.y}});
            if (!place.flows.empty()) source->theTrafficChoice = Traffic(place.flows);
            EXPECT_EQ(source->Store(OdDEEP), 0);
            EXPECT_EQ(design->theSources.Append(source, 0), 0);
        }
        for (const std::vector<XYZ>& points : surfaces) {
            auto* surface = MakeObject<RVSurface, RVSurfacePoint>(
                "Ground", points, [](RVSurfacePoint& point, int index) {
                    point.theNumber = static_cast<int16_t>(index);
                });
            EXPECT_EQ(design->theSurfaces.Append(surface, 0), 0);
        }
        EXPECT_EQ(design->Store(OdDEEP), 0);
        return design;
    }

    // Runs the check of design (committed first) and answers the lines of its own list window.
    std::vector<std::string> Check(RVDesign* design, bool* verdict, int cancelAtPump = 0) {
        Commit();
        FScriptedGaugeUi ui;
        if (cancelAtPump > 0) ui.PressAtPump(cancelAtPump);
        FScopedGaugeUi scope(ui);
        FTestRunDocument document(base);
        *verdict = FCheckParallelInput::Run(nullptr, &document, design);
        EXPECT_EQ(document.listViews.size(), 1u);
        if (document.listViews.empty()) return {};
        EXPECT_EQ(document.listViews[0]->text, "Parallel Barrier Input Errors");
        EXPECT_EQ(ui.Records().at(0)->caption, "Check Parallel Input");
        return document.listViews[0]->lines;
    }
};

const std::vector<XYZ> kGround = {{0, 0}, {50, 0}, {100, 0}};
const Place kListener = {"L", -10};
const Place kRoad = {"S", 50};
const std::string kSuccess = "Check successful, no errors found";

std::vector<Place> Many(int n, float x) {
    std::vector<Place> places;
    // The names stay where they are while later ones are added.
    static std::deque<std::string> names;
    for (int i = 0; i < n; ++i) {
        names.push_back("P" + std::to_string(i));
        places.push_back(Place{names.back().c_str(), x, static_cast<float>(i)});
    }
    return places;
}

TEST_P(ParallelCheck, FindsExactlyTheseLines) {
    const DesignCase& c = GetParam();
    bool verdict = !c.verdict;
    EXPECT_EQ(Check(Design(c.receivers, c.sources, c.surfaces), &verdict), c.lines);
    EXPECT_EQ(verdict, c.verdict);
    EXPECT_TRUE(reporter.Entries().empty()) << "no database error";
}

const DesignCase kCases[] = {
    {"AValidDesign", {kListener}, {kRoad}, {kGround}, {kSuccess}, true},
    {"NoReceiverNoSource",
     {},
     {},
     {kGround},
     {"No receivers in design: Must have at least one receiver",
      "No sources in design: Must have at least one source", "Found 2 errors in input data"},
     false},
    {"TwentyFiveOfEach", Many(25, -10), Many(25, 50), {kGround}, {kSuccess}, true},
    {"TwentySixOfEach",
     Many(26, -10),
     Many(26, 50),
     {kGround},
     {"Too many receivers in design: Can only have a maximum of 25",
      "Too many sources in design: Can only have a maximum of 25", "Found 2 errors in input data"},
     false},
    {"TwoSurfaces",
     {kListener},
     {kRoad},
     {kGround, kGround},
     {"Too many surfaces: Only one surface allowed", "Found 1 error in input data"},
     false},
    {"ReceiverInsideTheExtent",
     {{"Inside", 40}, {"AtTheEnd", 100}, {"AtTheStart", 0}},
     {kRoad},
     {kGround},
     {"Receiver Inside inside surface horizontal extents", "Found 1 error in input data"},
     false},
    {"SourceOutsideTheExtent",
     {kListener},
     {{"Left", -5}, {"AtTheEnd", 100, 1}, {"Right", 100.5f, 2}},
     {kGround},
     {"Source Left outside surface horizontal extents",
      "Source Right outside surface horizontal extents", "Found 2 errors in input data"},
     false},
    {"OnePointSurface",
     {{"A", 50}},
     {{"S1", 50}, {"S2", 60, 1}},
     {{{50, 0}}},
     {"Source S2 outside surface horizontal extents", "Found 1 error in input data"},
     false},
    {"ThreeReceiversAtOnePosition",
     {{"A", -10}, {"B", -10}, {"C", -10}},
     {kRoad},
     {kGround},
     {"Duplicate found: Receiver A and Receiver B", "Duplicate found: Receiver A and Receiver C",
      "Duplicate found: Receiver B and Receiver C", "Found 3 errors in input data"},
     false},
    {"TwoSourcesAtOnePosition",
     {kListener},
     {{"S1", 50}, {"S2", 50}},
     {kGround},
     {"Duplicate found: Source S1 and Source S2", "Found 1 error in input data"},
     false},
    {"DegenerateSurfaceSegment",
     {kListener},
     {kRoad},
     {{{0, 0}, {50, 0}, {50, 0}, {100, 0}}},
     {"Degenerate segment: Surface Ground::1", "Found 1 error in input data"},
     false},
    {"SurfaceCrossingItself",
     {kListener},
     {{"S", 5}},
     {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}},
     {"Self Intersection: Surface Ground::0", "Found 1 error in input data"},
     false},
    {"SourceTraffic",
     {kListener},
     {{"S", 50, 0, {Flow{0, 10, 50}, Flow{0, 100, 0}, Flow{9}, Flow{2, 0, 0}}}},
     {kGround},
     {"Repeated Vehicle In Traffic: S vehicle=Automobile",
      "Bad traffic speed: S vehicle=Automobile volume=LAeq1h Hourly",
      "Undefined Vehicle In Traffic: S vehicle=<unknown>", "Found 3 errors in input data"},
     false},
};

INSTANTIATE_TEST_SUITE_P(Designs, ParallelCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DesignCase>& info) {
                             return std::string(info.param.name);
                         });

class ParallelCheckRun : public ParallelCheck {};

// Without a surface the count message is followed by the database's answer for the missing first
// surface, and no pass runs (the receiver inside would otherwise be reported).
TEST_F(ParallelCheckRun, NoSurfaceEndsTheCheckAfterItsCount) {
    RVDesign* design = Design({{"A", 50}}, {kRoad}, {});
    bool verdict = true;
    EXPECT_EQ(Check(design, &verdict),
              (std::vector<std::string>{"No surface in this design: Must have one surface",
                                        "Found 1 error in input data"}));
    EXPECT_FALSE(verdict);
    ASSERT_EQ(reporter.Entries().size(), 1u);
    EXPECT_EQ(reporter.Entries()[0].source, "calcsnd/parachk");
    EXPECT_NE(reporter.Entries()[0].status, 0);
}

// A surface point that can no longer be loaded makes the walks over the surface fail, the one
// looking for a crossing of the surface's first segment among them: every failure is reported as
// the parallel-barrier check's.
TEST_F(ParallelCheckRun, AFailingSurfaceWalkIsReportedAsThisChecks) {
    RVDesign* design = Design({kListener}, {kRoad}, {{{0, 0}, {50, 0}, {100, 0}, {150, 0}}});
    RVSurface* surface = nullptr;
    ASSERT_EQ(design->theSurfaces.Get(surface, 0, OdSTART), 0);
    RVSurfacePoint* point = nullptr;
    ASSERT_EQ(surface->thePoints.Get(point, 2, OdSTART), 0);
    ASSERT_EQ(point->Delete(), 0);
    surface->thePoints.Unget(point);
    design->theSurfaces.Unget(surface);
    for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->Forget();
    held.clear();
    Commit();

    RVDesignAllSet designs(base);
    ASSERT_EQ(designs.Get(design, 0, OdSTART), 0);
    bool verdict = false;
    Check(design, &verdict);
    EXPECT_GE(designs.Unget(design), 0);
    ASSERT_FALSE(reporter.Entries().empty());
    for (const auto& entry : reporter.Entries()) {
        EXPECT_EQ(entry.source, "calcsnd/parachk");
        EXPECT_NE(entry.status, 0);
        EXPECT_NE(entry.status, OdERR_END_OF_SET);
    }
    reporter.Clear();
}

TEST_F(ParallelCheckRun, NoDesignSucceeds) {
    bool verdict = false;
    EXPECT_EQ(Check(nullptr, &verdict), (std::vector<std::string>{kSuccess}));
    EXPECT_TRUE(verdict);
}

// Cancel in the receiver pass: the source pass does not run.
TEST_F(ParallelCheckRun, CancelStopsAtTheNextStopTest) {
    RVDesign* design = Design({{"A", 10}, {"B", 20}, {"C", 30}}, {{"Far", 500}}, {kGround});
    bool verdict = true;
    EXPECT_EQ(Check(design, &verdict, 1),
              (std::vector<std::string>{"Receiver A inside surface horizontal extents",
                                        "User Break"}));
    EXPECT_FALSE(verdict);
}

// A refused suspension checks nothing.
TEST_F(ParallelCheckRun, ARefusedSuspensionChecksNothing) {
    RVDesign* design = Design({}, {}, {});
    Commit();
    FTestRunDocument document(base);
    document.SetSuspendAnswer(false);
    EXPECT_FALSE(FCheckParallelInput::Run(nullptr, &document, design));
    EXPECT_TRUE(document.listViews.empty());
}

// The passes end their phases when they reach the end of their sets; the extent is the surface's.
TEST_F(ParallelCheckRun, PhasesAndExtent) {
    RVDesign* design = Design({{"L", -30}}, {kRoad}, {{{-20, 0}, {30, 5}, {80, 0}}});
    Commit();
    FScriptedGaugeUi ui;
    FScopedGaugeUi scope(ui);
    FTestRunDocument document(base);
    FCheckParallelInput check(nullptr, &document, design);
    EXPECT_EQ(check.ReceiverPhase().Value(), 0);
    check.Check();
    EXPECT_EQ(check.SmallestX(), -20.0f);
    EXPECT_EQ(check.LargestX(), 80.0f);
    EXPECT_EQ(check.ReceiverPhase().Value(), 2);
    EXPECT_EQ(check.SourcePhase().Value(), 2);
    EXPECT_TRUE(check.Finish());
}

}  // namespace
