// The speed overrides stored with a run's roadway sub-segments: what each sub-segment gets from a
// roadway's traffic control and grades, the speed column and truck types the run selects, and a
// failing store that leaves nothing behind.
#include "roadrun.h"

#include <calcsnd/listutil.h>
#include <calcsnd/speedoverrides.h>
#include <calcsnd/iterators.h>
#include <calcsnd/speeds.h>

#include <appsvc/dberror.h>
#include <odcore/odlockspec.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// What a sub-segment got: no override (empty), or the masks and its vehicle overrides.
struct StoredOverride {
    bool present = false;
    uint32_t controlMask = 0;
    uint32_t upgradeMask = 0;
    std::vector<calcsnd::VehicleOverrideValues> vehicles;
};

constexpr int kInjected = -2099;

class SpeedOverrides : public RoadRunTest {
protected:
    // Walks the sub-segments of roadway through tracker as the energy list does and reads back
    // what each got.
    std::vector<StoredOverride> Track(FSpeedTracker& tracker, FRoadway* roadway) {
        std::vector<StoredOverride> result;
        tracker.StartRoadway();
        OdLockSpec lock(OdLOCK_NONE, OdFLAT);
        OdWatchSpec watch(0, OdFLAT);
        for (size_t i = 0; i + 1 < roadPoints[roadway].size(); ++i) {
            FRoadSegment* segment = SubSegment(roadway, i, &tracker);
            StoredOverride got;
            if (FTrafficOverride* speeds = segment->theTrafficOverride) {
                got.present = true;
                EXPECT_TRUE(speeds->IsStored());
                got.controlMask = speeds->theFirstMask;
                got.upgradeMask = speeds->theSecondMask;
                FVehicleOverrideIndirectLSet& set = speeds->theOverrides;
                for (int r = set.GetNum() ? set.Seek(0, OdSTART) : kIterEndOfSet; r == 0;
                     r = set.Seek(1, OdCURRENT)) {
                    FVehicleOverride* vehicle = nullptr;
                    EXPECT_EQ(set.Get(vehicle, 0, OdCURRENT, &lock, &watch), 0);
                    EXPECT_TRUE(vehicle->IsStored());
                    got.vehicles.push_back(
                        {vehicle->theVehicle, vehicle->theSpeed, vehicle->theKind});
                    set.Unget(vehicle, &lock, &watch);
                }
            }
            result.push_back(got);
        }
        return result;
    }
};

std::string Describe(const std::vector<StoredOverride>& got) {
    std::string text;
    for (const StoredOverride& o : got) {
        text += "[";
        if (o.present) {
            text += std::to_string(o.controlMask) + "/" + std::to_string(o.upgradeMask) + ":";
            for (const auto& v : o.vehicles)
                text += " " + std::to_string(v.vehicleType) + "@" + std::to_string(v.entrySpeed) +
                        "c" + std::to_string(v.cause);
        }
        text += "]";
    }
    return text;
}

// Each case: a roadway of level or rising sub-segments with its control and traffic, and what
// every sub-segment is expected to store: types with their causes (entry speeds are checked
// against the curves where they follow from them).
TEST_F(SpeedOverrides, EachSubSegmentStoresTheTypesBelowCruiseSpeed) {
    const float a = calcsnd::AcceleratedSpeedForType(0, 0.0, 1000.0, 0.0);
    // On the slope the trucks drive its 3-D length.
    const float slope = calcsnd::SegmentSlopeLength({0, 0, 0}, {1000, 0, 40});
    const float slowed = calcsnd::DeceleratedSpeedOnGrade(2, 4.0, slope, 80.0);
    struct Expected {
        std::vector<calcsnd::VehicleOverrideValues> vehicles;  // empty: no override
        uint32_t controlMask, upgradeMask;
    };
    const struct {
        const char* what;
        std::vector<PointRow> points;
        ControlRow control;
        std::vector<FlowRow> flows;
        std::vector<Expected> expected;
    } cases[] = {
        {"a stop sign without affected vehicles is no control",
         {{0, 0, 0}, {1000, 0, 0}, {2000, 0, 0}}, {1, 0, 0.0f}, {{0, 1000, 55.0f}},
         {{{}, 0, 0}, {{}, 0, 0}}},
        {"autos accelerate from the stop sign over two sub-segments",
         {{0, 0, 0}, {1000, 0, 0}, {2000, 0, 0}}, {1, 100, 0.0f}, {{0, 1000, 55.0f}},
         {{{{0, 0.0f, 0}}, 1, 0}, {{{0, a, 0}}, 1, 0}}},
        {"slow autos reach cruise speed on the first and are done one sub-segment later",
         {{0, 0, 0}, {1000, 0, 0}, {2000, 0, 0}}, {1, 100, 0.0f}, {{0, 1000, 20.0f}},
         {{{{0, 0.0f, 0}}, 1, 0}, {{}, 0, 0}}},
        {"a grade of exactly 1.5 starts no upgrade", {{0, 0, 0}, {1000, 0, 15}}, {0, 100, 0.0f},
         {{2, 100, 50.0f}}, {{{}, 0, 0}}},
        {"a grade of 1.51 does", {{0, 0, 0}, {1000, 0, 15.1f}}, {0, 100, 0.0f},
         {{2, 100, 50.0f}}, {{{{2, 50.0f, 1}}, 0, 4}}},
        {"a truck at or below the crawl speed is not slowed", {{0, 0, 0}, {1000, 0, 60}},
         {0, 100, 0.0f}, {{2, 100, 19.0f}}, {{{}, 0, 0}}},
        {"a heavy truck at 80 mph on a 4 per cent upgrade slows to a finite speed",
         {{0, 0, 0}, {1000, 0, 40}, {2000, 0, 80}}, {0, 100, 0.0f}, {{2, 100, 80.0f}},
         {{{{2, 80.0f, 1}}, 0, 4}, {{{2, slowed, 1}}, 0, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FSpeedTracker tracker(document.get());
        FRoadway* roadway = MakeRoadway("R", c.points, MakeTraffic(c.flows), c.control);
        const std::vector<StoredOverride> got = Track(tracker, roadway);
        ASSERT_EQ(got.size(), c.expected.size()) << Describe(got);
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("sub-segment " + std::to_string(i) + ": " + Describe(got));
            const Expected& want = c.expected[i];
            // An override is stored exactly when it holds a vehicle override.
            EXPECT_EQ(got[i].present, !want.vehicles.empty());
            if (!got[i].present) continue;
            EXPECT_EQ(got[i].controlMask, want.controlMask);
            EXPECT_EQ(got[i].upgradeMask, want.upgradeMask);
            ASSERT_EQ(got[i].vehicles.size(), want.vehicles.size());
            for (size_t v = 0; v < want.vehicles.size(); ++v) {
                EXPECT_EQ(got[i].vehicles[v].vehicleType, want.vehicles[v].vehicleType);
                EXPECT_FLOAT_EQ(got[i].vehicles[v].entrySpeed, want.vehicles[v].entrySpeed);
                EXPECT_TRUE(std::isfinite(got[i].vehicles[v].entrySpeed));
                EXPECT_EQ(got[i].vehicles[v].cause, want.vehicles[v].cause);
            }
        }
    }
    EXPECT_LT(slowed, 75.0f);
}

// The cruise speed is the column of the run's traffic entry type, and a user vehicle based on
// heavy trucks is a truck on upgrades.
TEST_F(SpeedOverrides, TheRunChoosesTheSpeedColumnAndTheTruckTypes) {
    MakeEmission(6, calcsnd::kHeavyTrucks, 30.0f, 20.0f, 70.0f);
    FTrafficChoice* traffic = MakeTraffic({{6, 100, 50.0f}});
    // The Ldn column alone says 60 mph.
    ASSERT_EQ(traffic->theFlows.Seek(0, OdSTART), 0);
    {
        OdLockSpec lock(OdLOCK_NONE, OdFLAT);
        OdWatchSpec watch(0, OdFLAT);
        FVehicleFlowStruct* flow = nullptr;
        ASSERT_EQ(traffic->theFlows.Get(flow, 0, OdCURRENT, &lock, &watch), 0);
        flow->theLdnSpeed = 60.0f;
        EXPECT_EQ(flow->Store(OdFLAT), 0);
        traffic->theFlows.Unget(flow, &lock, &watch);
    }
    ASSERT_NO_FATAL_FAILURE(SetEntryType(calcsnd::kEntryLdn));
    FRoadway* roadway = MakeRoadway("R", {{0, 0, 0}, {1000, 0, 30}}, traffic);

    FSpeedTracker tracker(document.get());
    EXPECT_EQ(tracker.SpeedColumn(), calcsnd::kEntryLdn);
    EXPECT_EQ(tracker.TruckMask().Bits(), (1u << 2) | (1u << 6));
    const std::vector<StoredOverride> got = Track(tracker, roadway);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].present);
    EXPECT_EQ(got[0].upgradeMask, 1u << 6);
    ASSERT_EQ(got[0].vehicles.size(), 1u);
    EXPECT_EQ(got[0].vehicles[0].vehicleType, 6);
    EXPECT_EQ(got[0].vehicles[0].entrySpeed, 60.0f);

    calcsnd::FVehicleTypeMask defined;
    GetDefinedVehicleTypes(&defined, document.get());
    EXPECT_EQ(defined.Bits(), 0x1Fu | (1u << 6));
}

// Each placing step of the records fails in turn: reported once under the module's name, the
// sub-segment gets no override, and no override record is left in the run.
TEST_F(SpeedOverrides, AFailingStoreLeavesNoOverrideBehind) {
    class FailingStore : public FListStore {
    public:
        int Assign(OdObject& record, OdBase* base) override {
            return failing == "assign" ? kInjected : FListStore::Assign(record, base);
        }
        int Store(OdObject& record) override {
            return failing == "store" && ++stores == failAt ? kInjected : FListStore::Store(record);
        }
        int Append(OdObjectSet& set, OdObject& record) override {
            return failing == "append" ? kInjected : FListStore::Append(set, record);
        }
        std::string failing;
        int failAt = 0;
        int stores = 0;
    };
    FRoadway* roadway = MakeRoadway("R", {{0, 0, 0}, {1000, 0, 0}}, MakeTraffic({{0, 1000, 55.0f},
                                                                                {1, 100, 50.0f}}),
                                    {1, 100, 0.0f});
    Commit();
    const size_t before = RunTimeRecords();
    const struct {
        const char* step;
        int failAt;
    } cases[] = {{"assign", 0}, {"append", 0}, {"store", 2}, {"store", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + std::to_string(c.failAt));
        FailingStore steps;
        steps.failing = c.step;
        steps.failAt = c.failAt;
        FRecordingDbErrorReporter reporter;
        FScopedDbErrorReporter scoped(reporter);
        FSpeedTracker tracker(document.get(), steps);
        const std::vector<StoredOverride> got = Track(tracker, roadway);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_FALSE(got[0].present);
        ASSERT_EQ(reporter.Entries().size(), 1u);
        EXPECT_EQ(reporter.Entries()[0].status, kInjected);
        EXPECT_EQ(reporter.Entries()[0].source, "calcsnd/speeds");
        EXPECT_EQ(DeleteFreeEnergyList(energies.get()), kIterEndOfSet);
        EXPECT_EQ(RunTimeRecords(), before);
    }
}

}  // namespace
