// The noise manager over stored sub-segments: the sums a path's weights give, the stack of a user
// vehicle based on heavy trucks, the throttle the settings choose, the steady share of a control
// type that does not accelerate, and "emit.csv" line for line.
#include "roadrun.h"
#include "runvalues.h"

#include <calcsnd/noiseman.h>
#include <calcsnd/segmentemission.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Weights = float[3][24];

void Fill(Weights& weights, float tire, float engine, float stack) {
    std::fill(weights[0], weights[0] + 24, tire);
    std::fill(weights[1], weights[1] + 24, engine);
    std::fill(weights[2], weights[2] + 24, stack);
}

std::vector<std::string> Lines(std::istream& in) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // The file may come with CR LF line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> FileLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Lines(in);
}

class NoiseManagerRun : public RoadRunTest {};

TEST_F(NoiseManagerRun, SumsComeFromTheLastWeightsOnly) {
    FRoadway* busy = MakeRoadway("Busy", {{0, 0, 0}, {100, 0, 0}},
                                 MakeTraffic({{0, 1000, 55.0f}, {2, 100, 50.0f}}));
    FNoiseManager manager(document.get());
    Weights ones, halves;
    Fill(ones, 1.0f, 1.0f, 1.0f);
    Fill(halves, 0.5f, 0.5f, 0.5f);
    manager.SetWeights(ones);
    EXPECT_EQ(manager.GetTotalSum(), 0.0);

    // A new segment without new weights leaves the old sums; new weights bring the new ones.
    manager.SetSegment(SubSegment(busy, 0));
    EXPECT_TRUE(manager.SumsValid());
    EXPECT_EQ(manager.GetTotalSum(), 0.0);
    manager.SetWeights(ones);
    EXPECT_FALSE(manager.SumsValid());
    const double total = manager.GetTotalSum();
    EXPECT_GT(total, 0.0);
    double bands = 0.0, vehicles = 0.0;
    for (int band = 0; band < 24; ++band) bands += manager.GetBandSum(band);
    for (int type = 0; type < 9; ++type) vehicles += manager.GetVehicleSum(type);
    EXPECT_NEAR(bands, total, total * 1e-12);
    EXPECT_NEAR(vehicles, total, total * 1e-12);
    EXPECT_EQ(manager.GetBand1000Sum(), manager.GetBandSum(13));
    EXPECT_GT(manager.GetVehicleSum(2), 0.0);

    // The factors scale every getter; halved weights halve the sums.
    manager.SetGeometryFactor(0.25f);
    manager.SetReceiverAdjustment(2.0f);
    EXPECT_DOUBLE_EQ(manager.GetTotalSum(), total * 0.5);
    manager.SetWeights(halves);
    EXPECT_DOUBLE_EQ(manager.GetTotalSum(), total * 0.25);

    // A failed path: exactly -1.0 whatever the factors; the other getters still answer.
    manager.SetAttenuationStatus(5);
    EXPECT_EQ(manager.GetTotalSum(), -1.0);
    EXPECT_GT(manager.GetBandSum(13), 0.0);

    // Reset lets the segment go, puts the factors back to 1 and keeps the sums.
    manager.Reset();
    EXPECT_EQ(manager.Segment(), nullptr);
    EXPECT_DOUBLE_EQ(manager.GetTotalSum(), total * 0.5);
}

// Traffic that emits nothing leaves every sum 0 once weights are set, and never a NaN: a standing
// flow with a positive volume divides by no speed.
TEST_F(NoiseManagerRun, TrafficThatEmitsNothingSumsToZero) {
    const struct {
        const char* what;
        bool withTraffic;
        std::vector<FlowRow> flows;
    } cases[] = {
        {"no traffic", false, {}},
        {"volume 0", true, {{0, 0, 55.0f}}},
        {"a positive volume standing still", true, {{0, 1000, 0.0f}}},
        {"no vehicle type", true, {{9, 1000, 55.0f}}},
        {"an undefined user vehicle", true, {{7, 1000, 55.0f}}},
    };
    Weights ones;
    Fill(ones, 1.0f, 1.0f, 1.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FRoadway* roadway = MakeRoadway("R", {{0, 0, 0}, {100, 0, 0}},
                                        c.withTraffic ? MakeTraffic(c.flows) : nullptr);
        FNoiseManager manager(document.get());
        manager.SetSegment(SubSegment(roadway, 0));
        manager.CalcAccelerating(0.0f, 1.0f);
        manager.SetWeights(ones);
        EXPECT_EQ(manager.GetTotalSum(), 0.0);
        EXPECT_EQ(manager.GetBand1000Sum(), 0.0);
        for (int type = 0; type < 9; ++type) EXPECT_EQ(manager.GetVehicleSum(type), 0.0);
    }
}

// Traffic read through the run's memo: every sub-segment gets its own start point's traffic, the
// same sums and emission energies as read from the database each time, whatever came before it
// (two roadways sharing one traffic record, one without traffic, revisits in any order).
TEST_F(NoiseManagerRun, TrafficReadThroughTheMemoIsEachSegmentsOwn) {
    FTrafficChoice* shared = MakeTraffic({{0, 1000, 55.0f}, {2, 100, 50.0f}});
    FRoadway* busy = MakeRoadway("Busy", {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}}, shared);
    FRoadway* also = MakeRoadway("Also", {{0, 50, 0}, {100, 50, 0}}, shared);
    FRoadway* quiet = MakeRoadway("Quiet", {{0, 90, 0}, {100, 90, 0}}, MakeTraffic({{0, 30, 25.0f}}));
    FRoadway* trucks = MakeRoadway("Trucks", {{0, -40, 0}, {100, -40, 0}},
                                   MakeTraffic({{2, 400, 60.0f}, {1, 50, 45.0f}}, 450));
    FRoadway* none = MakeRoadway("None", {{0, -90, 0}, {100, -90, 0}}, nullptr);
    FRoadSegment* order[] = {SubSegment(busy, 0), SubSegment(quiet, 0), SubSegment(none, 0),
                             SubSegment(busy, 1), SubSegment(also, 0),  SubSegment(trucks, 0),
                             SubSegment(quiet, 0), SubSegment(busy, 0), SubSegment(none, 0),
                             SubSegment(trucks, 0)};
    calcsnd::FTrafficMemo memo;
    FNoiseManager throughMemo(document.get());
    throughMemo.ReadTrafficThrough(&memo);
    FRunEmissionModel modelThroughMemo;
    modelThroughMemo.ReadTrafficThrough(&memo);
    FRunEmissionModel model;
    Weights weights;
    Fill(weights, 0.8f, 0.3f, 0.1f);
    int step = 0;
    for (FRoadSegment* segment : order) {
        SCOPED_TRACE(step++);
        FNoiseManager fresh(document.get());
        for (FNoiseManager* manager : {&throughMemo, &fresh}) {
            manager->SetSegment(segment);
            manager->CalcAccelerating(0.0f, 1.0f);
            manager->SetWeights(weights);
        }
        EXPECT_EQ(throughMemo.GetTotalSum(), fresh.GetTotalSum());
        for (int type = 0; type < 9; ++type)
            EXPECT_EQ(throughMemo.GetVehicleSum(type), fresh.GetVehicleSum(type)) << type;
        for (int band = 0; band < 24; ++band)
            EXPECT_EQ(throughMemo.GetBandSum(band), fresh.GetBandSum(band)) << band;
        for (int32_t entryType : {0, 1, 2}) {
            EXPECT_EQ(modelThroughMemo.SegmentEmissionEnergy(*segment, entryType),
                      model.SegmentEmissionEnergy(*segment, entryType))
                << entryType;
        }
    }
}

TEST_F(NoiseManagerRun, AUserVehicleOnHeavyTrucksIsHeardThroughTheStack) {
    MakeEmission(5, calcsnd::kHeavyTrucks, 35.87985f, 21.019665f, 74.298135f);
    FRoadway* roadway = MakeRoadway("R", {{0, 0, 0}, {100, 0, 0}}, MakeTraffic({{5, 100, 50.0f}}));
    LoadUserDefinedVehicles(document.get());
    FNoiseManager manager(document.get());
    EXPECT_TRUE(manager.TruckMask().Contains(5));
    manager.SetSegment(SubSegment(roadway, 0));
    double upper = 0.0;
    for (int band = 0; band < 24; ++band) upper += manager.Emission().Steady(5, 1, band);
    ASSERT_GT(upper, 0.0);

    const struct {
        const char* what;
        float tire, engine, stack;
        bool heard;
    } cases[] = {
        {"stack only", 0.0f, 0.0f, 1.0f, true},
        {"engine only", 0.0f, 1.0f, 0.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Weights weights;
        Fill(weights, c.tire, c.engine, c.stack);
        manager.SetWeights(weights);
        EXPECT_NEAR(manager.GetVehicleSum(5), c.heard ? upper : 0.0, upper * 1e-12);
    }

    // In "emit.csv" its upper energy stands in the stack row, the engine row is zeros.
    std::ostringstream out;
    manager.WriteSteadyBlock(&out);
    std::istringstream in(out.str());
    const std::vector<std::string> lines = Lines(in);
    const auto user = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("\"User 1\",\"tire\",", 0) == 0;
    });
    ASSERT_NE(user, lines.end());
    ASSERT_LT(user + 2, lines.end());
    std::string zeros;
    for (int band = 0; band < 24; ++band) zeros += "0,";
    EXPECT_EQ(user[1], "\"\",\"engine\"," + zeros);
    EXPECT_NE(user[2].find_first_of("123456789", 10), std::string::npos);
}

TEST_F(NoiseManagerRun, TheSettingsChooseTheSteadyThrottle) {
    FRoadway* roadway = MakeRoadway("R", {{0, 0, 0}, {100, 0, 0}}, MakeTraffic({{2, 100, 50.0f}}));
    FNoiseManager normal(document.get());
    normal.SetSegment(SubSegment(roadway, 0));
    const struct {
        const char* ini;
        int throttle;
        const char* line;
    } cases[] = {
        {"", 0, "\"Steady emissions\",\"Throttle Normal\""},
        {"[Diagnostics]\nemission=1\n", 0, "\"Steady emissions\",\"Throttle Normal\""},
        {"[Diagnostics]\nemission=2\n", 1, "\"Steady emissions\",\"Throttle Full Open\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        WriteIni(c.ini);
        FNoiseManager manager(document.get());
        EXPECT_EQ(manager.Throttle(), c.throttle);
        manager.SetSegment(SubSegment(roadway, 0));
        std::ostringstream out;
        manager.WriteSteadyBlock(&out);
        std::istringstream in(out.str());
        const std::vector<std::string> lines = Lines(in);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
        // Heavy trucks emit differently with the throttle full open.
        EXPECT_EQ(manager.Emission().Steady(2, 1, 6) != normal.Emission().Steady(2, 1, 6),
                  c.throttle == 1);
    }
}

// A type of the control mask that does not accelerate on the sub-segment (its speed constraint
// lies above its cruise speed) keeps all its vehicles steady; the type that accelerates keeps
// 100 - affected per cent steady and the affected share accelerating.
TEST_F(NoiseManagerRun, AControlTypeWithoutAcceleratingRecordStaysSteady) {
    const std::vector<FlowRow> flows = {{0, 1000, 25.0f}, {2, 100, 50.0f}};
    FRoadway* controlled =
        MakeRoadway("C", {{0, 0, 0}, {500, 0, 0}}, MakeTraffic(flows), {1, 40, 30.0f});
    FRoadway* free = MakeRoadway("F", {{0, 0, 0}, {500, 0, 0}}, MakeTraffic(flows));
    FSpeedTracker tracker(document.get());
    tracker.StartRoadway();
    FRoadSegment* segment = SubSegment(controlled, 0, &tracker);
    ASSERT_NE(segment->theTrafficOverride, nullptr);
    EXPECT_EQ(segment->theTrafficOverride->theFirstMask, (1u << 0) | (1u << 2));

    FNoiseManager withControl(document.get()), without(document.get());
    withControl.SetSegment(segment);
    without.SetSegment(SubSegment(free, 0));
    withControl.CalcAccelerating(0.0f, 1.0f);
    for (int band = 0; band < 24; ++band) {
        SCOPED_TRACE(band);
        EXPECT_EQ(withControl.Emission().Steady(0, 0, band), without.Emission().Steady(0, 0, band));
        EXPECT_NEAR(withControl.Emission().Steady(2, 1, band),
                    0.6 * without.Emission().Steady(2, 1, band),
                    without.Emission().Steady(2, 1, band) * 1e-12);
        EXPECT_EQ(withControl.Emission().Accelerating(0, 0, band), 0.0);
        EXPECT_GT(withControl.Emission().Accelerating(2, 1, band), 0.0);
    }
    EXPECT_GT(withControl.Emission().ControlAverageSpeed(2), 30.0);
}

// Standing traffic (volumes 0) gives a file of known text: the blocks of one sub-segment and
// receiver, written through the diagnostics file opener.
TEST_F(NoiseManagerRun, EmitCsvBlocksLineForLine) {
    FRoadway* roadway = MakeRoadway("Main", {{0, 0, 0}, {100, 0, 10}},
                                    MakeTraffic({{0, 0, 55.123456f}, {2, 0, 50.5f}}), {2, 40, 25.0f});
    FNoiseManager manager(document.get());
    const std::string path = (dir / "emit.csv").string();
    {
        std::unique_ptr<std::ostream> out = OpenEmissionDiagnostics(path);
        ASSERT_NE(out, nullptr);
        manager.SetSegment(SubSegment(roadway, 0));
        manager.SetReceiverAdjustment(2.5f);
        manager.WriteSteadyBlock(out.get());
        manager.CalcAccelerating(0.0f, 1.0f);
        manager.SetGeometryFactor(0.5f);
        manager.WriteAcceleratingBlock(out.get());
        Weights weights;
        Fill(weights, 0.5f, 0.25f, 1.0f);
        manager.SetWeights(weights);
        manager.SetAttenuationStatus(0);
        manager.WriteAttenuationMatrix(out.get());
        // A null stream writes nothing and does no harm.
        manager.WriteSteadyBlock(nullptr);
        manager.WriteAcceleratingBlock(nullptr);
        manager.WriteAttenuationMatrix(nullptr);
    }
    EXPECT_EQ(FileLines(path), FileLines(RKV_TEST_DATA "/emit_standing_traffic.csv"));
    struct stat info = {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Without a segment there is no steady block.
    manager.Reset();
    std::ostringstream none;
    manager.WriteSteadyBlock(&none);
    EXPECT_EQ(none.str(), "");
}

TEST_F(NoiseManagerRun, TheDiagnosticsFileIsNeverOpenedThroughALink) {
    const std::filesystem::path target = dir / "elsewhere.txt";
    std::ofstream(target) << "kept\n";
    const std::filesystem::path link = dir / "emit.csv";
    std::filesystem::create_symlink(target, link);
    EXPECT_EQ(OpenEmissionDiagnostics(link.string()), nullptr);
    EXPECT_EQ(FileLines(target.string()), std::vector<std::string>{"kept"});
    EXPECT_EQ(OpenEmissionDiagnostics((dir / "no-such-dir" / "emit.csv").string()), nullptr);
}

}  // namespace
