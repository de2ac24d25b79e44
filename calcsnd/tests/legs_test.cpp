// The legs of the paths from a receiver to a roadway sub-segment: where the subdivisions fall, which
// segments become candidates, the walk with its block lookups, and what is left after Clear.
#include "pathrun.h"

#include <calcsnd/legs.h>

#include <cmath>
#include <vector>

namespace {

using Subdivision = std::pair<float, float>;
using Outline = std::vector<PlanXY>;

// The sub-segment runs from (0, 0) to (100, 0); the receiver stands at (50, 100).
class PathLegs : public PathRunTest {
protected:
    void SetUp() override {
        PathRunTest::SetUp();
        if (HasFatalFailure()) return;
        roadway = MakeAt<FRoadway, FRoadPoint>({{0, 0}, {100, 0}});
        receiver = MakeAt<FReceiver, FPoint>({{50, 100}});
    }

    void Calculate(CalcLegs& legs, FSegment* subSegment) {
        legs.Calculate(receiver, subSegment, nullptr, 0, nullptr, 0);
        legs.First();
    }
    // The subdivisions of a walk from First, as (left, right) roadway parameters.
    static std::vector<Subdivision> Walk(CalcLegs& legs) {
        std::vector<Subdivision> walked;
        for (legs.First(); legs.More(); legs.Next()) {
            walked.emplace_back(legs.GetLeftLeg()->roadwayParameter, legs.GetRightLeg()->roadwayParameter);
            EXPECT_EQ(legs.GetSubdivisionNumber(), static_cast<int>(walked.size()));
        }
        return walked;
    }
    static void ExpectSubdivisions(const std::vector<Subdivision>& walked,
                                   const std::vector<Subdivision>& expected) {
        ASSERT_EQ(walked.size(), expected.size());
        for (size_t i = 0; i < walked.size(); ++i) {
            EXPECT_NEAR(walked[i].first, expected[i].first, 1e-5) << "subdivision " << i + 1;
            EXPECT_NEAR(walked[i].second, expected[i].second, 1e-5) << "subdivision " << i + 1;
        }
    }

    FRoadway* roadway = nullptr;
    FReceiver* receiver = nullptr;
};

struct LegCase {
    const char* what;
    std::vector<Outline> barriers;
    std::vector<Subdivision> subdivisions;
    uint32_t candidates;
};

std::ostream& operator<<(std::ostream& out, const LegCase& c) { return out << c.what; }

class PathLegCases : public PathLegs, public ::testing::WithParamInterface<LegCase> {};

TEST_P(PathLegCases, SubdivisionsAndCandidates) {
    const LegCase& c = GetParam();
    for (const Outline& outline : c.barriers) MakeAt<FBarrier, FBarrierPoint>(outline);
    ASSERT_NO_FATAL_FAILURE(Commit());

    CalcLegs legs(document.get(), messages.get());
    Calculate(legs, SubSegment(roadway));
    EXPECT_EQ(legs.Status(), 0);
    ExpectSubdivisions(Walk(legs), c.subdivisions);
    EXPECT_EQ(legs.Status(), CalcLegs::kEndOfSet);
    EXPECT_EQ(legs.ReceiverSideCandidates().GetNum(), c.candidates);
    EXPECT_EQ(legs.SourceSideCandidates().GetNum(), 0u);

    legs.Clear();
    EXPECT_EQ(StoredPathRecords(), PathRecords{});
    EXPECT_TRUE(reports.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Roadway, PathLegCases,
    ::testing::Values(
        LegCase{"nothing in reach", {}, {{0.0f, 1.0f}}, 0},
        // The rays through (40, 50) and (60, 50) meet the sub-segment at 0.3 and 0.7.
        LegCase{"barrier wholly in front", {{{40, 50}, {60, 50}}}, {{0.0f, 0.3f}, {0.3f, 0.7f}, {0.7f, 1.0f}}, 1},
        // (40, 50) and (45, 75) lie on one ray from the receiver: one block at 0.3.
        LegCase{"end points on one ray",
                {{{40, 50}, {48, 50}}, {{45, 75}, {47, 75}}},
                {{0.0f, 0.3f}, {0.3f, 0.38f}, {0.38f, 0.46f}, {0.46f, 1.0f}},
                2},
        // Through the receiver, outside the angle of the two sides.
        LegCase{"segment touching the sides only at the receiver", {{{40, 110}, {60, 90}}}, {{0.0f, 1.0f}}, 0},
        // Crosses the sub-segment at 0.2; the ray through its end (20, 10) meets it at 1/6.
        LegCase{"barrier across the sub-segment",
                {{{20, -10}, {20, 10}}},
                {{0.0f, 1.0f / 6.0f}, {1.0f / 6.0f, 0.2f}, {0.2f, 1.0f}},
                1},
        LegCase{"barrier behind the receiver", {{{40, 120}, {60, 120}}}, {{0.0f, 1.0f}}, 0},
        LegCase{"barrier beside the triangle", {{{-50, 10}, {-40, 90}}}, {{0.0f, 1.0f}}, 0}),
    [](const ::testing::TestParamInfo<LegCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(PathLegs, LookupsLeaveTheWalkWhereItStood) {
    MakeAt<FBarrier, FBarrierPoint>({{40, 50}, {60, 50}});
    ASSERT_NO_FATAL_FAILURE(Commit());
    CalcLegs legs(document.get(), messages.get());
    Calculate(legs, SubSegment(roadway));
    ASSERT_EQ(legs.ReceiverSideCandidates().GetNum(), 1u);
    FSegment* barrier = nullptr;
    ASSERT_EQ(legs.ReceiverSideCandidates().Get(barrier, 0, OdSTART), 0);

    ASSERT_TRUE(legs.More());
    legs.Next();
    ASSERT_EQ(legs.GetSubdivisionNumber(), 2);
    // The left leg (0.3) is made by the barrier's start point, the right one (0.7) by its end.
    FLeg* start = legs.FindLegCrossing(legs.GetLeftLeg(), barrier);
    ASSERT_NE(start, nullptr);
    EXPECT_FLOAT_EQ(start->segmentParameter, 0.0f);
    // (40, 50) lies halfway along the path from (30, 0) to the receiver.
    EXPECT_NEAR(start->rayParameter, 0.5f, 1e-5);
    FLeg* end = legs.FindLegCrossingBeyond(legs.GetRightLeg(), barrier, 0.45f, true);
    ASSERT_NE(end, nullptr);
    EXPECT_FLOAT_EQ(end->segmentParameter, 1.0f);
    EXPECT_NEAR(end->rayParameter, 0.5f, 1e-5);
    EXPECT_EQ(legs.FindLegCrossingBeyond(legs.GetRightLeg(), barrier, 0.45f, false), nullptr);
    EXPECT_EQ(legs.FindLegCrossingBeyond(legs.GetRightLeg(), barrier, 0.55f, true), nullptr);
    EXPECT_EQ(legs.FindLegCrossing(legs.GetLeftLeg(), nullptr), nullptr);
    start->Forget();
    end->Forget();
    legs.ReceiverSideCandidates().Unget(barrier);

    legs.Next();
    ASSERT_TRUE(legs.More());
    EXPECT_EQ(legs.GetSubdivisionNumber(), 3);
    EXPECT_NEAR(legs.GetLeftLeg()->roadwayParameter, 0.7f, 1e-5);
    EXPECT_FLOAT_EQ(legs.GetRightLeg()->roadwayParameter, 1.0f);
    legs.Next();
    EXPECT_EQ(legs.Status(), CalcLegs::kEndOfSet);
    EXPECT_EQ(legs.GetLeftLeg(), nullptr);
}

TEST_F(PathLegs, NoWalkWithoutTwoRoadwayParameters) {
    auto* barrier = MakeAt<FBarrier, FBarrierPoint>({{40, 50}, {60, 50}});
    ASSERT_NO_FATAL_FAILURE(Commit());

    CalcLegs legs(document.get(), messages.get());
    // A sub-segment of a barrier makes no legs.
    Calculate(legs, SubSegment(barrier));
    EXPECT_EQ(legs.Legs().GetNum(), 0u);
    EXPECT_EQ(legs.Status(), CalcLegs::kEndOfSet);
    EXPECT_FALSE(legs.Failed());

    // Legs that all stand on one roadway parameter bound nothing.
    ASSERT_EQ(AddLeg(base, &legs.Legs(), nullptr, 0.5f, 0.0f, 0.0f), 0);
    ASSERT_EQ(AddLeg(base, &legs.Legs(), nullptr, 0.5f, 0.0f, 1.0f), 0);
    legs.First();
    EXPECT_EQ(legs.Status(), CalcLegs::kEndOfSet);
    EXPECT_FALSE(legs.More());
    legs.Clear();
    EXPECT_EQ(StoredPathRecords(), PathRecords{});
    EXPECT_TRUE(reports.Entries().empty());
}

TEST_F(PathLegs, ZonesAreReturnedOnlyWhenTheReceiverIsInside) {
    ASSERT_NO_FATAL_FAILURE(Commit());
    auto* ground = MakeAt<FGroundZone, FNamedPoint>({{0, 0}, {10, 0}, {10, 10}});
    auto* tree = MakeAt<FTreeZone, FNamedPoint>({{0, 0}, {10, 0}, {10, 10}});
    CalcLegs legs(document.get(), messages.get());
    struct ZoneCase {
        int groundKind, treeKind;
        bool groundReturned, treeReturned;
    };
    for (const ZoneCase& c : {ZoneCase{1, 1, true, true}, ZoneCase{2, 1, false, true},
                              ZoneCase{1, 2, true, false}, ZoneCase{0, 0, false, false}}) {
        legs.Calculate(receiver, SubSegment(roadway), ground, c.groundKind, tree, c.treeKind);
        legs.ResetBoundaryZoneMarks();
        EXPECT_EQ(legs.GetReceiverGroundZone() != nullptr, c.groundReturned) << c.groundKind;
        EXPECT_EQ(legs.GetReceiverTreeZone() != nullptr, c.treeReturned) << c.treeKind;
    }
}

// What a build leaves: every leg in set order with the segment it refers to, and the candidates.
struct BuiltLegs {
    struct Leg {
        float roadway, ray, along;
        const OdObject* owner;
        const FPoint* start;
        const FPoint* end;
        bool operator==(const Leg&) const = default;
    };
    std::vector<Leg> legs;
    std::vector<Leg> candidates;
    std::vector<Leg> sourceCandidates;
    bool operator==(const BuiltLegs&) const = default;
};

template <class Set, class Element, class Read>
void ReadSet(Set& set, Read read) {
    if (set.GetNum() == 0) return;
    for (int r = set.Seek(0, OdSTART); r == 0; r = set.Seek(1, OdCURRENT)) {
        Element* element = nullptr;
        ASSERT_EQ(set.Get(element, 0, OdCURRENT), 0);
        read(*element);
        set.Unget(element);
    }
}

BuiltLegs Built(CalcLegs& legs) {
    BuiltLegs built;
    ReadSet<FLegIndirectLSet, FLeg>(legs.Legs(), [&](FLeg& leg) {
        const FSegment* w = leg.segment;
        built.legs.push_back({leg.roadwayParameter, leg.rayParameter, leg.segmentParameter,
                              w ? w->GetOwner() : nullptr, w ? w->GetStart() : nullptr,
                              w ? w->GetEnd() : nullptr});
    });
    ReadSet<FSegmentIndirectLSet, FSegment>(legs.ReceiverSideCandidates(), [&](FSegment& w) {
        built.candidates.push_back({0, 0, 0, w.GetOwner(), w.GetStart(), w.GetEnd()});
    });
    ReadSet<FSegmentIndirectLSet, FSegment>(legs.SourceSideCandidates(), [&](FSegment& w) {
        built.sourceCandidates.push_back({0, 0, 0, w.GetOwner(), w.GetStart(), w.GetEnd()});
    });
    return built;
}

// The attenuator segments kept in memory give, bit for bit, the legs and candidates of the walk:
// sub-segments of a roadway whose neighbours touch their ends, barriers across and in front of
// them, the roadway's own segments in reach of another one, an area object, receivers on both
// sides.
TEST_F(PathLegs, KeptSegmentsGiveTheLegsOfTheWalk) {
    auto* second = MakeAt<FRoadway, FRoadPoint>({{-100, 20}, {0, 20}, {100, 30}, {150, 60}, {250, 60}});
    MakeAt<FBarrier, FBarrierPoint>({{20, -10}, {20, 10}, {40, 50}, {60, 50}, {120, 70}});
    MakeAt<FBarrier, FBarrierPoint>({{-60, 90}, {-20, 40}});
    MakeAt<FBuilding, FNamedPoint>({{80, 5}, {90, 5}});
    MakeAt<FGroundZone, FNamedPoint>({{-50, -40}, {70, -40}, {70, 80}, {-50, 80}});
    auto* across = MakeAt<FReceiver, FPoint>({{30, -80}});
    ASSERT_NO_FATAL_FAILURE(Commit());

    CalcLegs walked(document.get(), messages.get());
    CalcLegs kept(document.get(), messages.get());
    kept.KeepAttenuatorSegments(true);
    int built = 0;
    for (FRoadway* road : {roadway, second}) {
        const size_t count = PointsOf(road).size() - 1;
        for (size_t first = 0; first < count; ++first) {
            FSegment* subSegment = SubSegment(road, first);
            for (FReceiver* at : {receiver, across}) {
                SCOPED_TRACE(::testing::Message() << "sub-segment " << first << " receiver "
                                                  << (at == receiver ? "north" : "south"));
                Calculate(walked, subSegment);
                Calculate(kept, subSegment);
                const BuiltLegs expected = Built(walked);
                EXPECT_EQ(Built(kept), expected);
                EXPECT_EQ(Walk(kept), Walk(walked));
                built += expected.legs.size() > 2 ? 1 : 0;
            }
        }
    }
    // Most pairs have more than their two bounding legs.
    EXPECT_GE(built, 8);
    walked.Clear();
    kept.Clear();
    EXPECT_EQ(StoredPathRecords(), PathRecords{});
    EXPECT_TRUE(reports.Entries().empty());
}

// The same for a reflected path: the roadway mirrored in a barrier north of it (the image at
// y = 100), receivers south of the roadway, attenuators on the receiver side and between the
// roadway and the reflector.
TEST_F(PathLegs, KeptSegmentsGiveTheLegsOfTheWalkOnAReflectedPath) {
    auto* reflector = MakeAt<FBarrier, FBarrierPoint>({{-20, 50}, {120, 50}});
    auto* image = MakeImage(roadway, reflector, {{-20, 100}, {120, 100}});
    MakeAt<FBarrier, FBarrierPoint>({{30, 25}, {60, 28}, {90, 40}});
    MakeAt<FBarrier, FBarrierPoint>({{40, -20}, {55, -25}});
    MakeAt<FBuilding, FNamedPoint>({{10, 60}, {30, 70}});
    MakeAt<FGroundZone, FNamedPoint>({{-50, -40}, {70, -40}, {70, 45}, {-50, 45}});
    std::vector<FReceiver*> at{MakeAt<FReceiver, FPoint>({{50, -50}}),
                               MakeAt<FReceiver, FPoint>({{10, -30}}),
                               MakeAt<FReceiver, FPoint>({{95, -80}})};
    ASSERT_NO_FATAL_FAILURE(Commit());

    CalcLegs walked(document.get(), messages.get());
    CalcLegs kept(document.get(), messages.get());
    kept.KeepAttenuatorSegments(true);
    FSegment* subSegment = SubSegment(image);
    int sourceSide = 0;
    for (FReceiver* listener : at) {
        SCOPED_TRACE(::testing::Message() << "receiver " << (listener == at[0] ? 0 : listener == at[1] ? 1 : 2));
        walked.Calculate(listener, subSegment, nullptr, 0, nullptr, 0);
        kept.Calculate(listener, subSegment, nullptr, 0, nullptr, 0);
        const BuiltLegs expected = Built(walked);
        EXPECT_EQ(Built(kept), expected);
        EXPECT_EQ(Walk(kept), Walk(walked));
        EXPECT_GT(expected.legs.size(), 2u);
        sourceSide += expected.sourceCandidates.empty() ? 0 : 1;
    }
    EXPECT_GT(sourceSide, 0);
    walked.Clear();
    kept.Clear();
    EXPECT_EQ(StoredPathRecords(), PathRecords{});
    EXPECT_TRUE(reports.Entries().empty());
}

// The kept segments hold their objects and points until they are given back.
TEST_F(PathLegs, KeptSegmentsAreGivenBack) {
    auto* barrier = MakeAt<FBarrier, FBarrierPoint>({{40, 50}, {60, 50}, {70, 60}});
    ASSERT_NO_FATAL_FAILURE(Commit());
    const std::vector<FPoint*> points = PointsOf(barrier);
    auto counts = [&] {
        std::vector<int> linked{barrier->GetLinkCount()};
        for (FPoint* point : points) linked.push_back(point->GetLinkCount());
        return linked;
    };
    const std::vector<int> before = counts();
    {
        CalcLegs legs(document.get(), messages.get());
        legs.KeepAttenuatorSegments(true);
        Calculate(legs, SubSegment(roadway));
        legs.Clear();
        EXPECT_NE(counts(), before);
        legs.KeepAttenuatorSegments(false);
        EXPECT_EQ(counts(), before);
        legs.KeepAttenuatorSegments(true);
        Calculate(legs, SubSegment(roadway));
        legs.Clear();
    }
    EXPECT_EQ(counts(), before);
}

TEST_F(PathLegs, StoreFailureIsReportedOnceAndNothingIsWalked) {
    MakeAt<FBarrier, FBarrierPoint>({{40, 50}, {60, 50}});
    ASSERT_NO_FATAL_FAILURE(Commit());
    // The two bounding legs are stored; the third store (the barrier's candidate) fails.
    FailingStore failing(3);
    CalcLegs legs(document.get(), messages.get(), failing);
    Calculate(legs, SubSegment(roadway));
    ASSERT_EQ(reports.Entries().size(), 1u);
    EXPECT_EQ(reports.Entries()[0].status, FailingStore::kInjected);
    EXPECT_EQ(reports.Entries()[0].source, "calcsnd/legs");
    // The legs made stay until Clear, but they are not walked.
    EXPECT_EQ(legs.Legs().GetNum(), 2u);
    legs.First();
    EXPECT_TRUE(legs.Failed());
    EXPECT_EQ(legs.Status(), FailingStore::kInjected);
    legs.Clear();
    EXPECT_EQ(StoredPathRecords(), PathRecords{});
    EXPECT_EQ(reports.Entries().size(), 1u);
}

}  // namespace
