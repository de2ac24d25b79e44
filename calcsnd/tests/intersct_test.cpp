// The intersection packages of the paths of a subdivision: the fan of rays, the records of each
// package in ray order, zone boundaries, the marking of perturbable barriers, and what is left
// after the packages and legs are cleared.
#include "pathrun.h"

#include <calcsnd/intersct.h>
#include <calcsnd/legs.h>

#include <cmath>
#include <vector>

namespace {

using Subdivision = std::pair<float, float>;

// One record of a package as the tests look at it.
struct Record {
    FObjectTypeCode owner;
    float ray;
    float along;
    uint16_t flags;
};

std::vector<Record> RecordsOf(FIntersectPackage* package) {
    std::vector<Record> records;
    FIntersectIndirectLSet& set = package->intersects;
    if (set.GetNum() == 0) return records;
    for (int r = set.Seek(0, OdSTART); r == 0; r = set.Seek(1, OdCURRENT)) {
        FIntersect* record = nullptr;
        if (set.Get(record, 0, OdCURRENT) != 0) break;
        FObject* owner = record->segment ? record->segment->GetOwner() : nullptr;
        records.push_back({owner ? owner->GetObjectType() : FObjectTypeNone, record->rayParameter,
                           record->segmentParameter, record->flags});
        set.Unget(record);
    }
    return records;
}

int Count(const std::vector<Record>& records, FObjectTypeCode owner) {
    int n = 0;
    for (const Record& record : records) n += record.owner == owner ? 1 : 0;
    return n;
}

// Every package of a direct path: ascending ray parameters, the roadway record at exactly 0 with
// the ray's roadway parameter, the receiver record at exactly 1, anything of a zone outside [0, 1].
void ExpectDirectPackage(const std::vector<Record>& records, float roadwayParameter) {
    ASSERT_GE(records.size(), 2u);
    for (size_t i = 1; i < records.size(); ++i) EXPECT_LE(records[i - 1].ray, records[i].ray);
    bool roadwaySeen = false, receiverSeen = false;
    for (const Record& record : records) {
        if (record.owner == FObjectTypeRoadway) {
            roadwaySeen = true;
            EXPECT_EQ(record.ray, 0.0f);
            EXPECT_NEAR(record.along, roadwayParameter, 1e-5);
        } else if (record.owner == FObjectTypeReceiver) {
            receiverSeen = true;
            EXPECT_EQ(record.ray, 1.0f);
            EXPECT_EQ(record.along, 0.0f);
            EXPECT_EQ(record.flags, 0);
        } else if (record.owner == FObjectTypeGroundZone || record.owner == FObjectTypeTreeZone) {
            EXPECT_TRUE(record.ray < 0.0f || record.ray > 1.0f) << record.ray;
        }
    }
    EXPECT_TRUE(roadwaySeen);
    EXPECT_TRUE(receiverSeen);
}

class PathIntersects : public PathRunTest {
protected:
    // What one subdivision gave: the roadway parameter of each package and its records.
    struct Fan {
        std::vector<float> parameters;
        std::vector<std::vector<Record>> packages;
        std::vector<int> pairs;
    };

    // Walks the pairs of the current subdivision of legs.
    Fan WalkPairs(CalcIntersects& intersects, FPolylineObject* receiver, FSegment* subSegment,
                  CalcLegs& legs) {
        Fan fan;
        intersects.BuildPackages(receiver, subSegment, &legs);
        for (intersects.First(); intersects.More(); intersects.Next()) {
            fan.pairs.push_back(intersects.GetPairNumber());
            if (fan.packages.empty()) {
                fan.parameters.push_back(intersects.GetLeftRoadwayParameter());
                fan.packages.push_back(RecordsOf(intersects.GetLeftPackage()));
            }
            fan.parameters.push_back(intersects.GetRightRoadwayParameter());
            fan.packages.push_back(RecordsOf(intersects.GetRightPackage()));
        }
        EXPECT_FALSE(intersects.Failed());
        return fan;
    }
};

// The fan of one subdivision: a ray every 10 degrees from the left one, and the right one.
struct FanCase {
    const char* what;
    PlanXY roadEnd;    // the sub-segment runs from (0, 0) to here
    PlanXY receiver;
    std::vector<float> parameters;
};

std::ostream& operator<<(std::ostream& out, const FanCase& c) { return out << c.what; }

class PathFans : public PathIntersects, public ::testing::WithParamInterface<FanCase> {};

TEST_P(PathFans, PackagesEveryTenDegrees) {
    const FanCase& c = GetParam();
    auto* roadway = MakeAt<FRoadway, FRoadPoint>({{0, 0}, c.roadEnd});
    auto* receiver = MakeAt<FReceiver, FPoint>({c.receiver});
    ASSERT_NO_FATAL_FAILURE(Commit());
    FSegment* subSegment = SubSegment(roadway);
    {
        CalcLegs legs(document.get(), messages.get());
        CalcIntersects intersects(document.get(), messages.get());
        legs.Calculate(receiver, subSegment, nullptr, 0, nullptr, 0);
        legs.First();
        ASSERT_TRUE(legs.More());
        const Fan fan = WalkPairs(intersects, receiver, subSegment, legs);
        ASSERT_EQ(fan.parameters.size(), c.parameters.size());
        for (size_t i = 0; i < fan.parameters.size(); ++i) {
            EXPECT_NEAR(fan.parameters[i], c.parameters[i], 1e-4) << "package " << i;
            ExpectDirectPackage(fan.packages[i], c.parameters[i]);
            EXPECT_EQ(fan.packages[i].size(), 2u);
        }
        std::vector<int> pairs;
        for (size_t i = 1; i < c.parameters.size(); ++i) pairs.push_back(static_cast<int>(i));
        EXPECT_EQ(fan.pairs, pairs);

        intersects.ClearPackages();
        legs.Clear();
    }
    EXPECT_EQ(StoredPathRecords(), PathRecords{});
    EXPECT_TRUE(reports.Entries().empty());
}

const float kTan10 = std::tan(10.0f * 3.14159265f / 180.0f);
const float kTan20 = std::tan(20.0f * 3.14159265f / 180.0f);
const float kTan25 = std::tan(25.0f * 3.14159265f / 180.0f);

INSTANTIATE_TEST_SUITE_P(
    Roadway, PathFans,
    ::testing::Values(
        FanCase{"subtends under 10 degrees", {100, 0}, {50, 1000}, {0.0f, 1.0f}},
        FanCase{"subtends 10 degrees", {100 * kTan10, 0}, {0, 100}, {0.0f, 1.0f}},
        // Seen from (0, 100), the sub-segment to (100 tan 25, 0) subtends 25 degrees.
        FanCase{"subtends 25 degrees", {100 * kTan25, 0}, {0, 100},
                {0.0f, kTan10 / kTan25, kTan20 / kTan25, 1.0f}}),
    [](const ::testing::TestParamInfo<FanCase>& info) { return "case" + std::to_string(info.index); });

// The receiver at (50, 100) above the sub-segment (0, 0)-(100, 0); a barrier from (40, 50) to
// (60, 50) makes subdivisions at 0.3 and 0.7, and the receiver stands inside a ground zone.
class PathCrossings : public PathIntersects {
protected:
    void SetUp() override {
        PathIntersects::SetUp();
        if (HasFatalFailure()) return;
        roadway = MakeAt<FRoadway, FRoadPoint>({{0, 0}, {100, 0}});
        receiver = MakeAt<FReceiver, FPoint>({{50, 100}});
        MakeAt<FBarrier, FBarrierPoint>({{40, 50}, {60, 50}});
        zone = MakeAt<FGroundZone, FNamedPoint>({{-100, -50}, {200, -50}, {200, 150}, {-100, 150}});
        ASSERT_NO_FATAL_FAILURE(Commit());
        subSegment = SubSegment(roadway);
    }

    FRoadway* roadway = nullptr;
    FReceiver* receiver = nullptr;
    FGroundZone* zone = nullptr;
    FSegment* subSegment = nullptr;
};

TEST_F(PathCrossings, EachSubdivisionRecordsWhatBothBoundingRaysCross) {
    {
        CalcLegs legs(document.get(), messages.get());
        CalcIntersects intersects(document.get(), messages.get());
        legs.Calculate(receiver, subSegment, zone, 1, nullptr, 0);
        std::vector<Fan> fans;
        for (legs.First(); legs.More(); legs.Next()) {
            fans.push_back(WalkPairs(intersects, receiver, subSegment, legs));
            intersects.ClearPackages();
        }
        ASSERT_EQ(fans.size(), 3u);
        // The rays of the first and last subdivision touch the barrier with one bounding ray only.
        const int barriers[3] = {0, 1, 0};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            ASSERT_GE(fans[i].packages.size(), 2u);
            for (size_t p = 0; p < fans[i].packages.size(); ++p) {
                const std::vector<Record>& records = fans[i].packages[p];
                ExpectDirectPackage(records, fans[i].parameters[p]);
                EXPECT_EQ(Count(records, FObjectTypeBarrier), barriers[i]);
                // One boundary crossing behind the source (y = -50), one beyond the receiver (y = 150).
                ASSERT_EQ(Count(records, FObjectTypeGroundZone), 2);
                EXPECT_NEAR(records.front().ray, -0.5f, 1e-5);
                EXPECT_NEAR(records.back().ray, 1.5f, 1e-5);
            }
        }
        // The middle subdivision (0.3 to 0.7) subtends 22.6 degrees: two intermediate rays, and
        // each package meets the barrier halfway.
        EXPECT_EQ(fans[1].packages.size(), 4u);
        for (const std::vector<Record>& records : fans[1].packages)
            for (const Record& record : records)
                if (record.owner == FObjectTypeBarrier) {
                    EXPECT_NEAR(record.ray, 0.5f, 1e-5);
                    EXPECT_EQ(record.flags & (INTERSECT_END_LEFT | INTERSECT_END_RIGHT), INTERSECT_END_LEFT);
                }
        legs.Clear();
    }
    EXPECT_EQ(StoredPathRecords(), PathRecords{});
    EXPECT_TRUE(reports.Entries().empty());
}

TEST_F(PathCrossings, PairAccessorsAndSubtendedAngle) {
    CalcLegs legs(document.get(), messages.get());
    CalcIntersects intersects(document.get(), messages.get());
    legs.Calculate(receiver, subSegment, nullptr, 0, nullptr, 0);
    legs.Next();  // 0.3 to 0.7
    intersects.BuildPackages(receiver, subSegment, &legs);
    ASSERT_TRUE(intersects.More());
    EXPECT_NEAR(intersects.GetLeftRoadwayParameter(), 0.3f, 1e-5);
    EXPECT_EQ(intersects.GetLeftIntersects(), &intersects.GetLeftPackage()->intersects);
    FPoint point(50, 100, 0, 0);
    const float right = intersects.GetRightRoadwayParameter();
    const double expected = std::atan((50.0 - 30.0) / 100.0) - std::atan((50.0 - 100.0 * right) / 100.0);
    EXPECT_NEAR(intersects.GetSubtendedAngle(&point), expected, 1e-5);
    EXPECT_NEAR(intersects.GetLeftPackage()->length, std::hypot(20.0, 100.0), 1e-3);
    intersects.ClearPackages();
    EXPECT_EQ(intersects.GetLeftPackage(), nullptr);
    EXPECT_EQ(intersects.GetLeftIntersects(), nullptr);
}

TEST_F(PathCrossings, NoPackagesForASubSegmentOfAnotherObject) {
    CalcLegs legs(document.get(), messages.get());
    CalcIntersects intersects(document.get(), messages.get());
    legs.Calculate(receiver, subSegment, nullptr, 0, nullptr, 0);
    FSegment* other = SubSegment(zone);
    intersects.BuildPackages(receiver, other, &legs);
    EXPECT_EQ(intersects.Packages().GetNum(), 0u);
    intersects.First();
    EXPECT_FALSE(intersects.More());
    EXPECT_FALSE(intersects.Failed());
}

TEST_F(PathCrossings, StoreFailureIsReportedOnce) {
    {
        CalcLegs legs(document.get(), messages.get());
        FailingStore failing(1);
        CalcIntersects intersects(document.get(), messages.get(), failing);
        legs.Calculate(receiver, subSegment, nullptr, 0, nullptr, 0);
        legs.Next();  // the barrier is crossed here
        intersects.BuildPackages(receiver, subSegment, &legs);
        ASSERT_EQ(reports.Entries().size(), 1u);
        EXPECT_EQ(reports.Entries()[0].status, FailingStore::kInjected);
        EXPECT_EQ(reports.Entries()[0].source, "calcsnd/intersct");
        // The packages are not walked, whoever asks for the first pair again.
        intersects.First();
        EXPECT_TRUE(intersects.Failed());
        EXPECT_EQ(intersects.Status(), FailingStore::kInjected);
        intersects.ClearPackages();
        legs.Clear();
    }
    EXPECT_EQ(reports.Entries().size(), 1u);
    EXPECT_EQ(StoredPathRecords(), PathRecords{});
}

// ---- marking of perturbable barriers ----

struct MarkCase {
    const char* what;
    bool reflected;
    std::vector<int> crossings;   // index of the barrier segment record crossed, in path order
    bool perturbable;
    std::vector<uint16_t> flags;
    std::vector<const char*> breaks;
};

std::ostream& operator<<(std::ostream& out, const MarkCase& c) { return out << c.what; }

class PerturbableMarks : public PathIntersects, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(PerturbableMarks, FlagsAndReports) {
    const MarkCase& c = GetParam();
    auto* barrier = MakeAt<FBarrier, FBarrierPoint>({{0, 0}, {10, 0}, {20, 0}});
    auto* building = MakeAt<FBuilding, FNamedPoint>({{0, 5}, {10, 5}});
    std::vector<FPoint*> points = PointsOf(barrier);
    for (FPoint* point : points) {
        auto* barrierPoint = dynamic_cast<FBarrierPoint*>(point);
        barrierPoint->thePerturbationIncrement.Value() = c.perturbable ? 1.0f : 0.0f;
        barrierPoint->thePerturbationsUp = 2;
    }
    ASSERT_NO_FATAL_FAILURE(Commit());
    // Records 0 and 1 are two segment records of the same barrier segment, 2 the barrier's next
    // segment, 3 a building row.
    FSegment* crossed[4] = {SubSegment(barrier, 0), SubSegment(barrier, 0), SubSegment(barrier, 1),
                            SubSegment(building, 0)};
    for (const char* text : c.breaks) box.Expect(text, kAnswerOk, "Calc break");

    CalcIntersects intersects(document.get(), messages.get());
    for (int p = 0; p < 2; ++p) {
        auto* package = new FIntersectPackage();
        float ray = 0.1f;
        for (int index : c.crossings) {
            ASSERT_EQ(AddIntersect(base, &package->intersects, crossed[index], ray, 0.5f, nullptr), 0);
            ray += 0.1f;
        }
        if (c.reflected) {
            package->reflector = crossed[3];
            crossed[3]->Remember();
        }
        ASSERT_EQ(intersects.Packages().Append(package, 1), 0);
        package->Forget();
    }
    intersects.First();
    ASSERT_TRUE(intersects.More());
    intersects.MarkPerturbableBarriers();
    std::vector<uint16_t> flags;
    for (const Record& record : RecordsOf(intersects.GetLeftPackage())) flags.push_back(record.flags);
    EXPECT_EQ(flags, c.flags);
    // The right package is not marked.
    for (const Record& record : RecordsOf(intersects.GetRightPackage())) EXPECT_EQ(record.flags, 0);
    EXPECT_EQ(box.Pending(), 0u);
    intersects.ClearPackages();
    EXPECT_TRUE(reports.Entries().empty());
}

constexpr uint16_t kRepeat = INTERSECT_REPEAT;
constexpr uint16_t kNot = INTERSECT_NOT_PERTURBABLE;
constexpr uint16_t kFirst = INTERSECT_PERTURBABLE;

INSTANTIATE_TEST_SUITE_P(
    Barriers, PerturbableMarks,
    ::testing::Values(
        MarkCase{"crossed once", false, {0, 3}, true, {kFirst, 0}, {}},
        MarkCase{"two segments of one barrier", false, {0, 2}, true, {kFirst, kFirst}, {}},
        MarkCase{"direct path crosses a segment twice", false, {0, 1}, true, {kFirst, kRepeat},
                 {"Barrier seg intersected more than once"}},
        MarkCase{"direct path crosses a segment three times", false, {0, 3, 1, 0}, true,
                 {kFirst, 0, kRepeat, kRepeat},
                 {"Barrier seg intersected more than once", "Barrier seg intersected more than once"}},
        MarkCase{"reflected path crosses a segment twice", true, {0, 1}, true, {kFirst, kRepeat}, {}},
        MarkCase{"reflected path crosses a segment three times", true, {0, 1, 0}, true,
                 {kFirst, kRepeat, kRepeat}, {"Barrier seg intersected more than twice"}},
        MarkCase{"increment 0.0 is not perturbable", false, {0, 1}, false, {kNot, kNot}, {}}),
    [](const ::testing::TestParamInfo<MarkCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace

// ---- reflected paths ----

// A roadway from (0, 0) to (100, 0), a receiver at (50, -50) south of it and a reflecting barrier
// north of it at y = 50; the image roadway mirrors the roadway in the barrier's line (y = 100), each
// image point referring to its road point and to a barrier point.
class ReflectedPath : public PathIntersects {
protected:
    void Make(const std::vector<PlanXY>& reflector,
              const std::vector<PlanXY>& imagePoints = {{0, 100}, {100, 100}}) {
        roadway = MakeAt<FRoadway, FRoadPoint>({{0, 0}, {100, 0}});
        receiver = MakeAt<FReceiver, FPoint>({{50, -50}});
        barrier = MakeAt<FBarrier, FBarrierPoint>(reflector);
        image = MakeImage(roadway, barrier, imagePoints);
    }

    FRoadway* roadway = nullptr;
    FReceiver* receiver = nullptr;
    FBarrier* barrier = nullptr;
    FImageRoadway* image = nullptr;
};

struct WindowCase {
    const char* what;
    std::vector<PlanXY> reflector;
    std::vector<Subdivision> subdivisions;
    std::vector<float> boundingSegmentParameters;  // of the two bounding legs; empty: none
    bool boundingLegsOnReflector;
};

std::ostream& operator<<(std::ostream& out, const WindowCase& c) { return out << c.what; }

class ReflectedWindows : public ReflectedPath, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ReflectedWindows, BoundingLegs) {
    const WindowCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Make(c.reflector));
    ASSERT_NO_FATAL_FAILURE(Commit());
    {
        CalcLegs legs(document.get(), messages.get());
        legs.Calculate(receiver, SubSegment(image), nullptr, 0, nullptr, 0);
        legs.First();
        std::vector<Subdivision> walked;
        std::vector<float> bounds;
        bool onReflector = true;
        for (; legs.More(); legs.Next()) {
            if (walked.empty()) {
                bounds.push_back(legs.GetLeftLeg()->segmentParameter);
                onReflector = onReflector && legs.GetLeftLeg()->segment == legs.GetReflector();
            }
            walked.emplace_back(legs.GetLeftLeg()->roadwayParameter, legs.GetRightLeg()->roadwayParameter);
            if (walked.back().second == c.subdivisions.back().second) {
                bounds.push_back(legs.GetRightLeg()->segmentParameter);
                onReflector = onReflector && legs.GetRightLeg()->segment == legs.GetReflector();
            }
        }
        ASSERT_EQ(walked.size(), c.subdivisions.size());
        for (size_t i = 0; i < walked.size(); ++i) {
            EXPECT_NEAR(walked[i].first, c.subdivisions[i].first, 1e-5);
            EXPECT_NEAR(walked[i].second, c.subdivisions[i].second, 1e-5);
        }
        if (!c.boundingSegmentParameters.empty()) {
            ASSERT_EQ(bounds.size(), 2u);
            EXPECT_NEAR(bounds[0], c.boundingSegmentParameters[0], 1e-5);
            EXPECT_NEAR(bounds[1], c.boundingSegmentParameters[1], 1e-5);
            EXPECT_EQ(onReflector, c.boundingLegsOnReflector);
        }
        EXPECT_FALSE(legs.Failed());
        legs.Clear();
        EXPECT_EQ(legs.GetReflector(), nullptr);
    }
    EXPECT_EQ(StoredPathRecords(), PathRecords{});
    EXPECT_TRUE(reports.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    ImageRoadway, ReflectedWindows,
    ::testing::Values(
        // Through (0, 50)-(100, 50) the receiver sees the image from -0.25 to 1.25: all of it.
        WindowCase{"whole image seen", {{0, 50}, {100, 50}}, {{0.0f, 1.0f}}, {0.0f, 1.0f}, false},
        // Through (25, 50)-(75, 50) it sees the image from 0.125 to 0.875.
        WindowCase{"window cuts both sides", {{25, 50}, {75, 50}}, {{0.125f, 0.875f}}, {0.0f, 1.0f}, true},
        WindowCase{"image not seen", {{200, 50}, {300, 50}}, {}, {}, false}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return "case" + std::to_string(info.index); });

// A terrain line across the reflected path, and the records of every package of the subdivision.
struct StretchCase {
    const char* what;
    float terrainY;
    uint32_t receiverSide;  // candidates
    uint32_t sourceSide;
    bool forceCandidate;
    std::vector<FObjectTypeCode> owners;
    std::vector<float> rays;
};

std::ostream& operator<<(std::ostream& out, const StretchCase& c) { return out << c.what; }

class ReflectedStretches : public ReflectedPath, public ::testing::WithParamInterface<StretchCase> {};

TEST_P(ReflectedStretches, ReflectorRecordSeparatesTheTwoSides) {
    const StretchCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Make({{0, 50}, {100, 50}}));
    auto* terrain = MakeAt<FElevationLine, FNamedPoint>({{-50, c.terrainY}, {150, c.terrainY}});
    ASSERT_NO_FATAL_FAILURE(Commit());
    {
        CalcLegs legs(document.get(), messages.get());
        CalcIntersects intersects(document.get(), messages.get());
        FSegment* subSegment = SubSegment(image);
        legs.Calculate(receiver, subSegment, nullptr, 0, nullptr, 0);
        legs.First();
        ASSERT_TRUE(legs.More());
        EXPECT_EQ(legs.ReceiverSideCandidates().GetNum(), c.receiverSide);
        EXPECT_EQ(legs.SourceSideCandidates().GetNum(), c.sourceSide);
        if (c.forceCandidate) {
            // Made a candidate of both stretches all the same, it is still crossed on the wrong
            // side of the reflection by every ray.
            FSegment* line = SubSegment(terrain);
            ASSERT_EQ(StoreAndAppend(base, &legs.ReceiverSideCandidates(), line), 0);
            ASSERT_EQ(StoreAndAppend(base, &legs.SourceSideCandidates(), line), 0);
        }
        const Fan fan = WalkPairs(intersects, receiver, subSegment, legs);
        // 0 to 1 subtends 2 atan(50 / 150) = 36.9 degrees at the receiver: three intermediate rays.
        ASSERT_EQ(fan.packages.size(), 5u);
        for (size_t p = 0; p < fan.packages.size(); ++p) {
            SCOPED_TRACE(p);
            const std::vector<Record>& records = fan.packages[p];
            std::vector<FObjectTypeCode> owners;
            for (const Record& record : records) owners.push_back(record.owner);
            EXPECT_EQ(owners, c.owners);
            if (records.size() != c.rays.size()) continue;
            for (size_t i = 0; i < c.rays.size(); ++i) EXPECT_NEAR(records[i].ray, c.rays[i], 1e-5) << i;
            EXPECT_NEAR(records[0].along, fan.parameters[p], 1e-5);
        }
        intersects.ClearPackages();
        legs.Clear();
    }
    EXPECT_EQ(StoredPathRecords(), PathRecords{});
    EXPECT_TRUE(reports.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    ImageRoadway, ReflectedStretches,
    ::testing::Values(
        // Between the roadway and the barrier the line lies on both stretches: at 1/6 on the source
        // side, then the reflection at 1/3, then at 1/2 and the roadway at 2/3 on the receiver side.
        StretchCase{"terrain line on both stretches", 25.0f, 2, 1, false,
                    {FObjectTypeImageRoadway, FObjectTypeElevationLine, FObjectTypeBarrier,
                     FObjectTypeElevationLine, FObjectTypeRoadway, FObjectTypeReceiver},
                    {0.0f, 1.0f / 6.0f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 1.0f}},
        // Behind the barrier it is no candidate; the receiver-side ray meets it before the
        // reflection (1/6) and the source-side ray after it (1/2): recorded on neither stretch.
        StretchCase{"terrain line behind the reflector", 75.0f, 1, 0, true,
                    {FObjectTypeImageRoadway, FObjectTypeBarrier, FObjectTypeRoadway, FObjectTypeReceiver},
                    {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f}}),
    [](const ::testing::TestParamInfo<StretchCase>& info) { return "case" + std::to_string(info.index); });

// The bounding legs of an image sub-segment are its seen ends and the rays through the reflector's
// ends. Where the image meets the reflector at one of the reflector's end points (a roadway that
// starts or ends on the barrier's end point), both mark the same end and there are three: the
// calculation stops with "Invalid number of bounding legs". A ray through a reflector end that only
// lands exactly on an image end is one bound and no break.
struct TouchCase {
    const char* what;
    std::vector<PlanXY> image;
    bool invalid;
};

std::ostream& operator<<(std::ostream& out, const TouchCase& c) { return out << c.what; }

class ImageTouches : public ReflectedPath, public ::testing::WithParamInterface<TouchCase> {};

TEST_P(ImageTouches, BoundingLegCount) {
    const TouchCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Make({{0, 50}, {100, 50}}, c.image));
    ASSERT_NO_FATAL_FAILURE(Commit());
    if (c.invalid) box.Expect("Invalid number of bounding legs", kAnswerOk, "Calc break");
    {
        CalcLegs legs(document.get(), messages.get());
        legs.Calculate(receiver, SubSegment(image), nullptr, 0, nullptr, 0);
        legs.First();
        EXPECT_EQ(box.Pending(), 0u);
        EXPECT_EQ(box.Asked().size(), c.invalid ? 1u : 0u);
        EXPECT_FALSE(legs.Failed());
        legs.Clear();
    }
    EXPECT_EQ(StoredPathRecords(), PathRecords{});
    EXPECT_TRUE(reports.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    ImageRoadway, ImageTouches,
    ::testing::Values(
        // The ray from (50, -50) through (0, 50) meets y = 100 at x = -25: the image's start.
        TouchCase{"ray through the reflector's start lands on the image's start", {{-25, 100}, {100, 100}}, false},
        TouchCase{"image starts on the reflector's start point", {{0, 50}, {100, 100}}, true},
        TouchCase{"image ends on the reflector's end point", {{0, 100}, {100, 50}}, true}),
    [](const ::testing::TestParamInfo<TouchCase>& info) { return "case" + std::to_string(info.index); });
