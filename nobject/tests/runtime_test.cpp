// The calculation's run-time records: what their segments keep in memory, the sub-segments'
// answers, intersection heights, a receiver's road adjustments, the transient segments of an
// image sub-segment, and deleting the records from a run.
#include "runtest.h"

#include <nobject/runtimerecords.h>

#include <appsvc/dberror.h>
#include <odcore/odlockspec.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// A run with a roadway R (road points R1, R2, R3; R1 refers to a traffic definition), a barrier
// B (points B1, B2 at z 100 with heights 10 and 14), the image roadway of R in B (image points
// of (R1, B1) and (R2, B2)), and a receiver with adjustments 3 dB for R2 and 5 dB for R1.
class RunTimeRun : public RunKernelTest {
protected:
    // Everything is made and linked inside one transaction and stored at the end of it. The tests
    // then start from a committed run, with the objects still held in memory through made.
    void SetUp() override {
        RunKernelTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_EQ(base->BeginTransaction(), 1);
        traffic = Made(new FTrafficChoice());
        roadway = Made(new FRoadway());
        // The loop variable is a reference to the pointer, so the assignment fills the array of
        // the fixture.
        for (FRoadPoint*& point : roadPoints) {
            point = Made(new FRoadPoint());
            ASSERT_EQ(roadway->thePoints.Append(point, 1), 0);
        }
        // R1 alone gets a traffic definition; segments that start at R2 or R3 therefore serve as
        // the cases without one.
        roadPoints[0]->theTraffic = traffic;
        barrier = Made(new FBarrier());
        const float heights[2] = {10.0f, 14.0f};
        for (int i = 0; i < 2; ++i) {
            barrierPoints[i] = Made(new FBarrierPoint());
            barrierPoints[i]->Z() = 100.0f;
            barrierPoints[i]->theHeight = heights[i];
            ASSERT_EQ(barrier->thePoints.Append(barrierPoints[i], 1), 0);
        }
        image = Made(new FImageRoadway());
        image->theRoadway = roadway;
        image->theBarrier = barrier;
        for (int i = 0; i < 2; ++i) {
            imagePoints[i] = Made(new FImageRoadPoint());
            // Image point i joins road point i with barrier point i, so one image segment can be
            // mapped onto R1 to R2 and onto B1 to B2.
            imagePoints[i]->theRoadPoint = roadPoints[i];
            imagePoints[i]->theBarrierPoint = barrierPoints[i];
            ASSERT_EQ(image->thePoints.Append(imagePoints[i], 1), 0);
        }
        receiver = Made(new FReceiver());
        // The adjustment for R2 goes in first, so a lookup for R1 has to pass an entry that does
        // not match before it finds its 5 dB.
        for (auto [point, factor] : {std::pair{roadPoints[1], 3}, std::pair{roadPoints[0], 5}}) {
            auto* adjustment = new FRoadAdjustment(roadway, point, factor);
            ASSERT_EQ(adjustment->Assign(base), 0);
            ASSERT_EQ(receiver->theAdjustments.Append(adjustment, 1), 0);
            // The adjustment is not in made, so its hold is given back here. From then on the
            // receiver's set has to keep it until the deep store of the receiver writes it.
            adjustment->Forget();
        }
        // Stored after all points, references and adjustments are in place, so one pass over made
        // writes the finished state.
        for (OdObject* object : made) ASSERT_EQ(object->Store(OdDEEP), 0);
        ASSERT_EQ(base->CommitTransaction(), 0);
    }
    // The holds have to go before the base class gives back the run and ends the kernel.
    void TearDown() override {
        ForgetMade();
        RunKernelTest::TearDown();
    }

    // These pointers carry no hold of their own. The objects live through the holds in made, and
    // after ForgetMade the pointers must not be used.
    FTrafficChoice* traffic = nullptr;
    FRoadway* roadway = nullptr;
    FRoadPoint* roadPoints[3] = {};
    FBarrier* barrier = nullptr;
    FBarrierPoint* barrierPoints[2] = {};
    FImageRoadway* image = nullptr;
    FImageRoadPoint* imagePoints[2] = {};
    FReceiver* receiver = nullptr;
};

// ---- what a segment keeps in memory -----------------------------------------------------------

TEST(RunTimeSegment, HoldsItsPointsAndOwnerUntilReplacedOrDestroyed) {
    // All the objects are on the stack and never assigned to a run. Link counts are compared with
    // the count before the first segment, so the test does not depend on what a new object starts
    // with.
    FRoadway owner, otherOwner;
    FPoint a, b, c, d;
    const int before = a.GetLinkCount();
    {
        FSegment segment(&owner, &a, &b);
        EXPECT_EQ(segment.GetOwner(), &owner);
        EXPECT_EQ(segment.GetStart(), &a);
        EXPECT_EQ(segment.GetEnd(), &b);
        EXPECT_EQ(a.GetLinkCount(), before + 1);
        EXPECT_EQ(owner.GetLinkCount(), before + 1);

        // Set with two arguments changes the points and leaves the owner: a drops back to its old
        // count and c gains one.
        segment.Set(&c, &d);
        EXPECT_EQ(segment.GetStart(), &c);
        EXPECT_EQ(segment.GetOwner(), &owner);
        EXPECT_EQ(a.GetLinkCount(), before);
        EXPECT_EQ(c.GetLinkCount(), before + 1);

        // Replacing an object by itself never lets it go.
        segment.Set(&otherOwner, &c, &c);
        EXPECT_EQ(owner.GetLinkCount(), before);
        // c is now both start and end and is held once for each, which makes two; d is no longer
        // used and is back at its old count.
        EXPECT_EQ(c.GetLinkCount(), before + 2);
        EXPECT_EQ(d.GetLinkCount(), before);
    }
    // The destructor of the segment has given back its last owner and points. The other objects
    // were released by the calls to Set.
    for (OdObject* object : {static_cast<OdObject*>(&otherOwner), static_cast<OdObject*>(&c)})
        EXPECT_EQ(object->GetLinkCount(), before);

    FSegment withoutOwner(&a, &b);
    EXPECT_EQ(withoutOwner.GetOwner(), nullptr);
    EXPECT_EQ(a.GetLinkCount(), before + 1);
}

// Once a segment is stored, both forms of Set leave it as it is. The unchanged link count of R3
// shows that the refused calls do not keep a hold on the new point either.
TEST_F(RunTimeRun, SetOnAStoredSegmentChangesNothing) {
    auto* segment = new FSegment(roadway, roadPoints[0], roadPoints[1]);
    ASSERT_EQ(segment->Assign(base), 0);
    ASSERT_EQ(segment->Store(OdFLAT), 0);
    const int held = roadPoints[2]->GetLinkCount();
    segment->Set(barrier, roadPoints[2], roadPoints[2]);
    segment->Set(roadPoints[2], roadPoints[2]);
    EXPECT_EQ(segment->GetOwner(), roadway);
    EXPECT_EQ(segment->GetStart(), roadPoints[0]);
    EXPECT_EQ(segment->GetEnd(), roadPoints[1]);
    EXPECT_EQ(roadPoints[2]->GetLinkCount(), held);
    segment->Forget();
}

TEST(RunTimeRecords, ConstructorsSetTheirMembersAndHoldTheSegment) {
    FRoadway owner;
    FPoint a, b;
    auto* segment = new FRoadSegment(&owner, &a, &b);
    EXPECT_EQ(segment->theTrafficOverride, nullptr);
    EXPECT_EQ(segment->GetOwner(), &owner);
    {
        FFreeEnergy energy(segment);
        FLeg leg(segment, 0.25f, 0.5f, 0.75f);
        FIntersect crossing(segment, 0.5f, 0.25f);
        // One hold from the maker of the segment and one each from the energy, the leg and the
        // crossing make four.
        EXPECT_EQ(segment->GetLinkCount(), 4);
        EXPECT_EQ(energy.theEnergy, 0.0f);
        EXPECT_EQ(leg.roadwayParameter, 0.25f);
        EXPECT_EQ(leg.rayParameter, 0.5f);
        EXPECT_EQ(leg.segmentParameter, 0.75f);
        EXPECT_EQ(crossing.rayParameter, 0.5f);
        EXPECT_EQ(crossing.segmentParameter, 0.25f);
        EXPECT_EQ(crossing.flags, 0);
        EXPECT_EQ(crossing.crossingAngle, 0.0f);
        EXPECT_EQ(crossing.groundElevation, 0.0f);
        // The crossing's hold is given back by whoever deletes it from its package.
        segment->Forget();
    }
    // From four, the explicit Forget takes one and the destructors of the energy and the leg take
    // one each, which leaves the maker's. A crossing does not release its segment when it is
    // destroyed; without that Forget the count would be 2.
    EXPECT_EQ(segment->GetLinkCount(), 1);
    segment->Forget();

    const float speed = 42.5f;
    FVehicleOverride vehicle(2, speed, 1);
    EXPECT_EQ(vehicle.theVehicle, 2);
    EXPECT_EQ(vehicle.theSpeed, 42.5f);
    EXPECT_EQ(vehicle.theKind, 1);
    FTrafficOverride speeds;
    EXPECT_EQ(speeds.theFirstMask, 0u);
    EXPECT_EQ(speeds.theSecondMask, 0u);
    EXPECT_EQ(speeds.theOverrides.GetNum(), 0u);
}

TEST(RunTimeRecords, APackageGivesBackWhatItHolds) {
    FGroundZone ground;
    FTreeZone trees;
    FPoint a;
    // The reflector is made with new because the package's release is its last and destroys it.
    // The zones are on the stack and must keep their maker's hold.
    auto* reflector = new FSegment(&a, &a);
    auto* package = new FIntersectPackage();
    EXPECT_EQ(package->reflector, nullptr);
    EXPECT_EQ(package->length, 0.0f);
    package->reflector = reflector;  // the package takes over the maker's hold
    package->groundZone = &ground;
    package->treeZone = &trees;
    // The package gives back holds that it did not take itself, so whoever sets the zones takes
    // them first. Each zone goes from 1 to 2 here and back to 1 when the package is deleted.
    ground.Remember();
    trees.Remember();
    delete package;
    EXPECT_EQ(ground.GetLinkCount(), 1);
    EXPECT_EQ(trees.GetLinkCount(), 1);
    EXPECT_EQ(a.GetLinkCount(), 1);  // the reflector is gone, and with it its holds

    FIntersectPackage empty;  // nothing held: nothing given back
}

// ---- the sub-segments' answers -------------------------------------------------------------

// An emission model that answers per segment, and a noise manager that notes what it was given.
class TableModel : public FSegmentEmissionModel {
public:
    // Looking up an unknown segment in the map adds it with the value 0, so a segment that the
    // test did not enter emits nothing and no check is needed.
    double SegmentEmissionEnergy(FSegment& segment, int32_t entryType) override {
        lastEntryType = entryType;
        return emission[&segment];
    }
    // The factor depends on the segment alone; the point is ignored, so the expected products do
    // not depend on where the receiver stands.
    float SegmentGeometryFactor(FSegment& segment, FPoint&) override { return factor[&segment]; }
    std::map<FSegment*, double> emission;
    std::map<FSegment*, float> factor;
    // Starts at -1, which no call in the tests passes, so an entry type that never arrived would
    // be noticed.
    int32_t lastEntryType = -1;
};

class NotingSink : public FSegmentEmissionSink {
public:
    void SetSegment(FSegment* segment) override { given.push_back(segment); }
    // Plain pointers in the order of the calls, without holds: the segments have to outlive their
    // use here.
    std::vector<FSegment*> given;
};

TEST_F(RunTimeRun, SubSegmentsAnswerForThemselvesOrTheirSource) {
    FRoadSegment road(roadway, roadPoints[0], roadPoints[1]);
    // Starts at R3, which has no traffic definition, and gets no override, so it is the empty
    // counterpart of road.
    FRoadSegment plainRoad(roadway, roadPoints[2], roadPoints[1]);
    FImageSegment imageSegment;
    imageSegment.Set(image, imagePoints[0], imagePoints[1]);
    FTrafficOverride speeds;
    road.theTrafficOverride = &speeds;
    FPoint at;
    TableModel model;
    model.emission[&road] = 2.0;
    model.factor[&road] = 3.0f;
    model.factor[&imageSegment] = 0.5f;
    FReceiver bare;

    // Without adjustment: emission x factor; the receiver's 5 dB for R1 multiply by 10^0.5.
    EXPECT_FLOAT_EQ(road.GetFreeFieldEnergy(&bare, &at, 2, model), 6.0f);
    // The entry type reaches the model unchanged.
    EXPECT_EQ(model.lastEntryType, 2);
    EXPECT_FLOAT_EQ(road.GetFreeFieldEnergy(receiver, &at, 0, model), 6.0f * 3.1622777f);
    EXPECT_EQ(road.GetTrafficOverride(), &speeds);
    EXPECT_EQ(plainRoad.GetTrafficOverride(), nullptr);

    // An image sub-segment without source emits nothing; with one, the source's emission with
    // its own geometry and adjustment (its start image point stands for R1: 5 dB).
    EXPECT_EQ(imageSegment.GetFreeFieldEnergy(&bare, &at, 0, model), 0.0f);
    // The start image point stands for R1, which does have traffic, yet nothing is found: an image
    // segment gets these answers through its source segment.
    EXPECT_EQ(imageSegment.GetTrafficOverride(), nullptr);
    EXPECT_EQ(imageSegment.GetTrafficChoice(), nullptr);
    imageSegment.theSourceSegment = &road;
    // The emission 2 of the source times the image's own factor 0.5 gives 1; with the road's
    // factor 3 it would be 6.
    EXPECT_FLOAT_EQ(imageSegment.GetFreeFieldEnergy(&bare, &at, 0, model), 1.0f);
    EXPECT_FLOAT_EQ(imageSegment.GetFreeFieldEnergy(receiver, &at, 0, model), 3.1622777f);
    EXPECT_EQ(imageSegment.GetTrafficOverride(), &speeds);

    NotingSink manager;
    road.LoadEmissions(&manager);
    imageSegment.LoadEmissions(&manager);
    road.LoadEmissions(nullptr);
    // The image segment passes on its source and not itself, so road is noted twice. The call with
    // a null manager is accepted and adds nothing.
    EXPECT_EQ(manager.given, (std::vector<FSegment*>{&road, &road}));

    // The traffic of the start road point, held for the caller; none without a reference.
    const int held = traffic->GetLinkCount();
    FTrafficChoice* choice = road.GetTrafficChoice();
    EXPECT_EQ(choice, traffic);
    EXPECT_EQ(traffic->GetLinkCount(), held + 1);
    // A failed EXPECT does not end the test, so the pointer is checked before the hold that came
    // with it is given back.
    if (choice) choice->Forget();
    choice = imageSegment.GetTrafficChoice();
    EXPECT_EQ(choice, traffic);
    if (choice) choice->Forget();
    EXPECT_EQ(traffic->GetLinkCount(), held);
    EXPECT_EQ(plainRoad.GetTrafficChoice(), nullptr);

    // A plain segment over the same two road points has no override, no traffic and no energy;
    // these answers come from the road and image segments.
    FSegment plain(roadway, roadPoints[0], roadPoints[1]);
    EXPECT_EQ(plain.GetTrafficOverride(), nullptr);
    EXPECT_EQ(plain.GetTrafficChoice(), nullptr);
    EXPECT_EQ(plain.GetFreeFieldEnergy(receiver, &at, 0, model), 0.0f);
    // Both pointers were set without taking a hold, and speeds is destroyed before road because it
    // was declared later. They are cleared so that no segment is destroyed while it still points
    // at a local.
    imageSegment.theSourceSegment = nullptr;
    road.theTrafficOverride = nullptr;
}

// A plain segment stops the program when asked to load emissions, unlike the other questions,
// which it answers with null or 0. The pattern looks for the module name and the failed condition
// in the error output.
TEST(RunTimeSegmentDeathTest, OnlySubSegmentsHaveEmissions) {
    // In this style the child process runs the test from its beginning and does not just go on
    // from a fork, which matters if other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FSegment plain;
    NotingSink manager;
    EXPECT_DEATH(plain.LoadEmissions(&manager), "calcsnd/calcsnd.*FALSE");
}

// ---- heights of intersections ----------------------------------------------------------------

TEST_F(RunTimeRun, IntersectionHeightsFollowTheCrossedObject) {
    FReceiver standing;
    standing.theHeight = 5.0f;
    FBuilding row;
    row.theAverageHeight = 20.0f;
    FTreeZone trees;
    trees.theAverageHeight = 30.0f;
    FElevationLine terrain;
    FGroundZone ground;
    // Both the ground and the barrier height change along this pair. A quarter of the way from 100
    // to 110 the ground is 102.5, the height between 10 and 14 is 11, and the top is 113.5.
    FBarrierPoint sloped[2];
    sloped[0].Z() = 100.0f;
    sloped[1].Z() = 110.0f;
    sloped[0].theHeight = 10.0f;
    sloped[1].theHeight = 14.0f;
    FNamedPoint low, high, spot;
    low.Z() = 0.0f;
    high.Z() = 20.0f;
    spot.Z() = 50.0f;
    // The ground is interpolated between the z values of start and end by fraction, and top adds
    // the height of the owner. For the tree zone, a quarter of the way from 0 to 20 is 5, and 30
    // on top gives 35. Owners without a height, and no owner at all, give the same value twice.
    const struct {
        const char* what;
        FObject* owner;
        FPoint* start;
        FPoint* end;
        float fraction;
        float ground;
        float top;
    } cases[] = {
        {"barrier at the middle", barrier, barrierPoints[0], barrierPoints[1], 0.5f, 100.0f, 112.0f},
        {"barrier on a slope", barrier, &sloped[0], &sloped[1], 0.25f, 102.5f, 113.5f},
        {"receiver, any fraction", &standing, &spot, &spot, 0.7f, 50.0f, 55.0f},
        {"building row", &row, &low, &high, 0.5f, 10.0f, 30.0f},
        {"tree zone", &trees, &low, &high, 0.25f, 5.0f, 35.0f},
        {"terrain line", &terrain, &low, &high, 0.5f, 10.0f, 10.0f},
        {"ground zone", &ground, &low, &high, 0.75f, 15.0f, 15.0f},
        {"roadway", roadway, &low, &high, 0.5f, 10.0f, 10.0f},
        {"no owner", nullptr, &low, &high, 1.0f, 20.0f, 20.0f},
    };
    FIntersectIndirectLSet crossings(base, 0);
    std::vector<FIntersect*> records;
    for (const auto& c : cases) {
        auto* segment = new FSegment(c.owner, c.start, c.end);
        // The first number is the position on the ray and is the same for all records; the heights
        // depend on the second, the position on the segment.
        auto* record = new FIntersect(segment, 0.5f, c.fraction);
        segment->Forget();  // the record holds it now
        ASSERT_EQ(record->Assign(base), 0);
        ASSERT_EQ(crossings.Append(record, 1), 0);
        records.push_back(record);
    }
    // Read where the records stand in memory, and walked with Get and Unget where the set makes
    // a request of every member (a default watch): the same heights either way.
    OdWatchSpec watch(1, OdFLAT);
    std::vector<int> holds;
    // Counted once all the records are in the set, as the value that each count must return to
    // after both ways of reading.
    for (FIntersect* record : records) holds.push_back(record->GetLinkCount());
    const struct {
        const char* how;
        OdWatchSpec* watch;
    } reads[] = {{"in memory", nullptr}, {"walked", &watch}};
    for (const auto& read : reads) {
        SCOPED_TRACE(read.how);
        ASSERT_EQ(crossings.SetDefaultWatch(read.watch), 0);
        // Set back before each read to a value that no case expects, so the second way cannot pass
        // on the results of the first.
        for (FIntersect* record : records) record->groundElevation = record->topElevation = -1.0f;
        ASSERT_EQ(SetIntersectionHeights(crossings), 0);
        for (size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(cases[i].what);
            EXPECT_FLOAT_EQ(records[i]->groundElevation, cases[i].ground);
            EXPECT_FLOAT_EQ(records[i]->topElevation, cases[i].top);
            EXPECT_EQ(records[i]->GetLinkCount(), holds[i]) << "every hold given back";
        }
    }
    // The second read leaves watch as the default of the set; it is taken off before the records
    // are released and the set is cleared.
    ASSERT_EQ(crossings.SetDefaultWatch(nullptr), 0);
    for (FIntersect* record : records) {
        // A crossing does not release its segment itself, so the hold is given back here and the
        // pointer cleared before the record goes.
        record->segment->Forget();  // as the deletion of a package's records does
        record->segment = nullptr;
        record->Forget();
    }
    ASSERT_EQ(crossings.Clear(), 0);

    FIntersectIndirectLSet empty(base, 0);
    // An empty set is no error.
    EXPECT_EQ(SetIntersectionHeights(empty), 0);
}

// ---- a receiver's adjustment for a roadway segment ---------------------------------------------

TEST_F(RunTimeRun, TheFirstAdjustmentOfTheSegmentsRoadPointApplies) {
    // Collects the database errors while scoped is in force, so the test can show that finding no
    // adjustment is not reported as an error.
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter scoped(reporter);
    FReceiver bare;
    // The result is the adjustment in dB as it was entered, not a multiplier. An image segment is
    // matched by the road point behind its start image point, so image point 2 finds the 3 dB of
    // R2.
    const struct {
        const char* what;
        FReceiver* receiver;
        FObject* owner;
        FPoint* start;
        float factor;
    } cases[] = {
        {"roadway segment from R1", receiver, roadway, roadPoints[0], 5.0f},
        {"roadway segment from R2", receiver, roadway, roadPoints[1], 3.0f},
        {"roadway segment without adjustment", receiver, roadway, roadPoints[2], 0.0f},
        {"image segment standing for R2", receiver, image, imagePoints[1], 3.0f},
        {"barrier segment", receiver, barrier, barrierPoints[0], 0.0f},
        {"receiver without adjustments", &bare, roadway, roadPoints[0], 0.0f},
        {"no receiver", nullptr, roadway, roadPoints[0], 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same point serves as start and end, because the choice depends on the owner and the
        // start point.
        FSegment segment(c.owner, c.start, c.start);
        EXPECT_EQ(GetRoadAdjustmentFactor(c.receiver, &segment), c.factor);
    }
    EXPECT_EQ(GetRoadAdjustmentFactor(receiver, nullptr), 0.0f);
    EXPECT_TRUE(reporter.Entries().empty());
}

// ---- the transient segments of an image sub-segment --------------------------------------------

TEST_F(RunTimeRun, AnImageSubSegmentMapsOntoItsRoadwayAndItsBarrier) {
    // The counts are taken before any segment is made, so that each hold taken by the calls below
    // can be traced and its return checked.
    const int roadHeld = roadPoints[0]->GetLinkCount();
    const int barrierHeld = barrierPoints[1]->GetLinkCount();
    const int roadwayHeld = roadway->GetLinkCount();
    FSegment imageSegment(image, imagePoints[0], imagePoints[1]);

    // The new segment comes with one hold for the caller and is not in the database. Forget
    // therefore destroys it, and with it go its holds on the roadway and the road points.
    FSegment* source = GetImageSourceSegment(&imageSegment);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetOwner(), roadway);
    EXPECT_EQ(source->GetStart(), roadPoints[0]);
    EXPECT_EQ(source->GetEnd(), roadPoints[1]);
    EXPECT_FALSE(source->IsInDatabase());
    EXPECT_EQ(roadPoints[0]->GetLinkCount(), roadHeld + 1);
    source->Forget();

    FSegment* reflecting = GetImageBarrierSegment(&imageSegment);
    ASSERT_NE(reflecting, nullptr);
    EXPECT_EQ(reflecting->GetOwner(), barrier);
    EXPECT_EQ(reflecting->GetStart(), barrierPoints[0]);
    EXPECT_EQ(reflecting->GetEnd(), barrierPoints[1]);
    reflecting->Forget();
    // Nothing stays pinned behind the caller's back.
    EXPECT_EQ(roadPoints[0]->GetLinkCount(), roadHeld);
    EXPECT_EQ(barrierPoints[1]->GetLinkCount(), barrierHeld);
    EXPECT_EQ(roadway->GetLinkCount(), roadwayHeld);

    FSegment roadSegment(roadway, roadPoints[0], roadPoints[1]);
    FSegment ownerless(roadPoints[0], roadPoints[1]);
    // A segment owned by a roadway, one without owner and a null pointer all give null from both
    // functions, so callers need not check the kind of segment first.
    for (FSegment* notImage : {&roadSegment, &ownerless, static_cast<FSegment*>(nullptr)}) {
        EXPECT_EQ(GetImageSourceSegment(notImage), nullptr);
        EXPECT_EQ(GetImageBarrierSegment(notImage), nullptr);
    }
}

// An image point whose road point reference names nothing is a database error: reported, null,
// and what had been pinned before it is given back.
TEST_F(RunTimeRun, AnUnresolvableImagePointGivesNullAndReleasesThePins) {
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter scoped(reporter);
    // Never given a road point, so its reference cannot be resolved.
    FImageRoadPoint dangling;
    const int roadwayHeld = roadway->GetLinkCount();
    const int startHeld = roadPoints[0]->GetLinkCount();
    // The start point is good and the end point is not, so the failure comes after the first
    // reference could be resolved. With the bad point first, the release of the earlier pins would
    // go untested.
    FSegment imageSegment(image, imagePoints[0], &dangling);
    EXPECT_EQ(GetImageSourceSegment(&imageSegment), nullptr);
    ASSERT_EQ(reporter.Entries().size(), 1u);
    EXPECT_EQ(reporter.Entries()[0].source, "calcsnd/calcsnd");
    EXPECT_EQ(roadway->GetLinkCount(), roadwayHeld);
    EXPECT_EQ(roadPoints[0]->GetLinkCount(), startHeld);
}

// ---- deleting the records -------------------------------------------------------------------

class RunTimeDeletion : public RunTimeRun {
protected:
    // The class names of what the FRunTime extent yields.
    std::multiset<std::string> Extent() {
        // A multiset, because the tests also check how many records of each class are left.
        std::multiset<std::string> names;
        FRunTimeAllSet extent(base);
        // The same lock and watch go to Get and to Unget, so that each record is given back on the
        // terms on which it was taken.
        OdLockSpec lock(OdLOCK_NONE, OdFLAT);
        OdWatchSpec watch(0, OdFLAT);
        for (int r = extent.Seek(0, OdSTART); r == 0; r = extent.Seek(1, OdCURRENT)) {
            FRunTime* record = nullptr;
            EXPECT_EQ(extent.Get(record, 0, OdCURRENT, &lock, &watch), 0);
            // A failed Get leaves the pointer null; the failure is already noted, and the walk
            // must not go on to use it.
            if (!record) break;
            names.insert(NameOf(*record));
            extent.Unget(record, &lock, &watch);
        }
        return names;
    }
    // Compares the address of the class identifier, which is exact. A cast to FSegment would also
    // succeed for road and image segments and could not tell them apart.
    static std::string NameOf(FRunTime& record) {
        const OdClassIdentifier* id = &record.GetClassIdentifier();
        const std::pair<const OdClassIdentifier*, const char*> known[] = {
            {&FSegment::ClassIdentifier, "FSegment"},
            {&FRoadSegment::ClassIdentifier, "FRoadSegment"},
            {&FImageSegment::ClassIdentifier, "FImageSegment"},
            {&FFreeEnergy::ClassIdentifier, "FFreeEnergy"},
            {&FTrafficOverride::ClassIdentifier, "FTrafficOverride"},
            {&FVehicleOverride::ClassIdentifier, "FVehicleOverride"},
            {&FLeg::ClassIdentifier, "FLeg"},
            {&FIntersect::ClassIdentifier, "FIntersect"},
            {&FIntersectPackage::ClassIdentifier, "FIntersectPackage"}};
        for (auto [identifier, name] : known)
            if (identifier == id) return name;
        // A class that is not in the table still shows up in the comparison of names and does not
        // vanish from it.
        return "?";
    }

    template <class T>
    T* Stored(T* record) {
        // Unlike Made, this stores at once. A member changed afterwards needs another Store to
        // reach the database, as the energies below do.
        EXPECT_EQ(record->Assign(base), 0);
        EXPECT_EQ(record->Store(OdFLAT), 0);
        kept.push_back(record);
        return record;
    }

    // One record of every class, and an energy list of three sub-segments with the energies 1, 3
    // and 2, the first one with speed overrides.
    void StoreOneOfEach() {
        FSegment* roads[3];
        for (int i = 0; i < 3; ++i) {
            // The remainder closes the ring: R1 to R2, R2 to R3, R3 to R1.
            auto* road = Stored(new FRoadSegment(roadway, roadPoints[i], roadPoints[(i + 1) % 3]));
            roads[i] = road;
            auto* energy = Stored(new FFreeEnergy(road));
            // The order 1, 3, 2 is sorted neither way, so the effect of sorting can be seen later.
            energy->theEnergy = static_cast<float>(i == 0 ? 1 : i == 1 ? 3 : 2);
            ASSERT_EQ(energy->Store(OdFLAT), 0);
            ASSERT_EQ(energies->Append(energy, 1), 0);
        }
        auto* speeds = Stored(new FTrafficOverride());
        const float speed = 30.0f;
        auto* vehicle = Stored(new FVehicleOverride(2, speed, 0));
        ASSERT_EQ(speeds->theOverrides.Append(vehicle, 1), 0);
        ASSERT_EQ(speeds->Store(OdFLAT), 0);
        // The first road segment was stored before the overrides existed, so the reference is set
        // now and the segment stored again.
        static_cast<FRoadSegment*>(roads[0])->theTrafficOverride = speeds;
        ASSERT_EQ(roads[0]->Store(OdFLAT), 0);
        auto* imageSegment = Stored(new FImageSegment());
        imageSegment->Set(image, imagePoints[0], imagePoints[1]);
        ASSERT_EQ(imageSegment->Store(OdFLAT), 0);
        auto* crossed = Stored(new FSegment(barrier, barrierPoints[0], barrierPoints[1]));
        Stored(new FLeg(crossed, 0.0f, 0.0f, 0.0f));
        auto* crossing = Stored(new FIntersect(crossed, 0.5f, 0.5f));
        crossing->segment->Forget();  // the package deletion's part, done here
        crossing->segment = nullptr;
        auto* package = Stored(new FIntersectPackage());
        package->length = 10.0f;
        ASSERT_EQ(package->Store(OdFLAT), 0);
    }
    void TearDown() override {
        // The list goes first, then the holds on the records, the last one taken first, and then
        // the base class closes the run. The list must not outlive the kernel.
        energies.reset();
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) (*it)->Forget();
        RunTimeRun::TearDown();
    }

    // The energy list; it goes before the kernel does.
    std::unique_ptr<FFreeEnergyIndirectLSet> energies =
        std::make_unique<FFreeEnergyIndirectLSet>(nullptr, 0);
    // Holds taken by Stored, kept apart from made because they are given back earlier, in this
    // class's own TearDown.
    std::vector<OdObject*> kept;
};

TEST_F(RunTimeDeletion, PathRecordsGoAndTheEnergyListStays) {
    ASSERT_NO_FATAL_FAILURE(StoreOneOfEach());
    // Three road segments and three energies, and one each of the override, vehicle override,
    // image segment, plain segment, leg, crossing and package make 13. The last four are the path
    // records, so nine stay.
    ASSERT_EQ(Extent().size(), 13u);
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter scoped(reporter);

    // The plain segment goes while road and image segments stay, although they are segments too:
    // the sweep tells the classes apart exactly.
    EXPECT_EQ(DeletePathRecords(base), 0);
    EXPECT_EQ(Extent(), (std::multiset<std::string>{"FRoadSegment", "FRoadSegment",
                                                    "FRoadSegment", "FImageSegment",
                                                    "FFreeEnergy", "FFreeEnergy", "FFreeEnergy",
                                                    "FTrafficOverride", "FVehicleOverride"}));

    // The energy list still sorts, largest energy first.
    FFreeEnergyQuery query(nullptr, nullptr, 0);
    ASSERT_EQ(query.SortBySecondMember(1, -1, 0, 0), 0);
    OdLockSpec lock(OdLOCK_NONE, OdFLAT);
    OdWatchSpec watch(0, OdFLAT);
    // No result set is given, so the list itself takes the new order; the walk below goes over the
    // same list.
    ASSERT_EQ(energies->Query(&query, nullptr, &lock, &watch), 0);
    std::vector<float> order;
    for (int r = energies->Seek(0, OdSTART); r == 0; r = energies->Seek(1, OdCURRENT)) {
        FFreeEnergy* energy = nullptr;
        ASSERT_EQ(energies->Get(energy, 0, OdCURRENT, &lock, &watch), 0);
        order.push_back(energy->theEnergy);
        energies->Unget(energy, &lock, &watch);
    }
    EXPECT_EQ(order, (std::vector<float>{3.0f, 2.0f, 1.0f}));

    // Takes the nine records that the first deletion left. The objects in kept still exist in
    // memory, but the extent no longer yields them.
    EXPECT_EQ(DeleteRunTimeRecords(base), 0);
    EXPECT_TRUE(Extent().empty());
    EXPECT_TRUE(reporter.Entries().empty());
}

// With a records log only the noted records go, as long as the extent's count shows that nothing
// else was stored; a path record stored without a note brings the full sweep back.
TEST_F(RunTimeDeletion, NotedPathRecordsGoWithoutSweepingTheExtent) {
    ASSERT_NO_FATAL_FAILURE(StoreOneOfEach());
    const std::multiset<std::string> energyList{
        "FRoadSegment", "FRoadSegment", "FRoadSegment", "FImageSegment",   "FFreeEnergy",
        "FFreeEnergy",  "FFreeEnergy",  "FTrafficOverride", "FVehicleOverride"};
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter scoped(reporter);
    FPathRecordLog log;

    // No count to check against yet: the first sweep walks the extent.
    EXPECT_EQ(DeletePathRecords(base, log), 0);
    EXPECT_TRUE(log.LastSweepWasFull());
    EXPECT_EQ(Extent(), energyList);

    // These four are the cases that a log has to cope with: two stored records, one that is stored
    // and then deleted by someone else, and one that never gets into the run.
    auto* crossed = Stored(new FSegment(barrier, barrierPoints[0], barrierPoints[1]));
    auto* leg = Stored(new FLeg(crossed, 0.0f, 0.0f, 0.0f));
    auto* deletedByItsList = Stored(new FLeg(crossed, 1.0f, 0.0f, 1.0f));
    auto* unstored = new FLeg(crossed, 0.5f, 0.0f, 0.5f);
    for (OdObject* record : std::initializer_list<OdObject*>{crossed, leg, deletedByItsList, unstored})
        log.Note(*record);
    // Records of the energy list are no path records.
    FFreeEnergyIndirectLSet& list = *energies;
    FFreeEnergy* energy = nullptr;
    ASSERT_EQ(list.Get(energy, 0, OdSTART), 0);
    log.Note(*energy);
    // Given back right after the note; the log does not need the caller to keep the record.
    list.Unget(energy);
    unstored->Forget();
    // Five notes were made and three count: the leg that was never stored and the energy are left
    // out.
    EXPECT_EQ(log.NotedCount(), 3u);
    // Deleted between its note and the sweep. The sweep must accept a noted record that is already
    // gone, and this alone must not bring back the walk over the extent.
    ASSERT_EQ(deletedByItsList->Delete(OdFLAT), 0);

    EXPECT_EQ(DeletePathRecords(base, log), 0);
    // The extent had the nine records of the energy list plus the segment and one leg. The notes
    // account for both additions, so no walk was needed.
    EXPECT_FALSE(log.LastSweepWasFull());
    EXPECT_EQ(log.NotedCount(), 0u);
    EXPECT_EQ(Extent(), energyList);

    // Stored without a note: the count differs, and the extent is swept.
    Stored(new FIntersectPackage());
    EXPECT_EQ(DeletePathRecords(base, log), 0);
    // The extent had ten records where nine were expected, and nothing was noted to explain the
    // difference.
    EXPECT_TRUE(log.LastSweepWasFull());
    EXPECT_EQ(Extent(), energyList);
    EXPECT_TRUE(reporter.Entries().empty());

    // Nothing noted, nothing stored: nothing to do.
    EXPECT_EQ(DeletePathRecords(base, log), 0);
    EXPECT_FALSE(log.LastSweepWasFull());
    // Without a run there is nothing to delete, with or without a log.
    EXPECT_EQ(DeletePathRecords(nullptr, log), 0);
}

// Runs on the full mix without deleting the path records first, so it shows that this call removes
// them as well as the energy list's records.
TEST_F(RunTimeDeletion, AllRecordsGoAtOnce) {
    ASSERT_NO_FATAL_FAILURE(StoreOneOfEach());
    EXPECT_EQ(DeleteRunTimeRecords(base), 0);
    EXPECT_TRUE(Extent().empty());
}

// The run holds input objects but no run-time records. Both functions return 0 for it and for a
// null base, and neither reports an error.
TEST_F(RunTimeDeletion, NothingToDeleteIsNoError) {
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter scoped(reporter);
    EXPECT_EQ(DeletePathRecords(base), 0);
    EXPECT_EQ(DeleteRunTimeRecords(base), 0);
    EXPECT_EQ(DeleteRunTimeRecords(nullptr), 0);
    EXPECT_EQ(DeletePathRecords(nullptr), 0);
    EXPECT_TRUE(reporter.Entries().empty());
    // The input objects are no run-time records and stay.
    FRoadwayAllSet roadways(base);
    EXPECT_EQ(roadways.GetNum(), 1u);
}

}  // namespace
