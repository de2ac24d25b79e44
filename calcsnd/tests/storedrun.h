#pragma once
// A run database with one input object of every kind the engine reads, a segment of each, and
// intersection packages built from tables of crossings; and the same crossings built in memory the
// way the engine's own tests build them (acoustic/tests/memory_package.h), to compare with.
#include <calcsnd/acousticbinding.h>  // first: it takes in the engine's access interfaces

#include <acoustic/intersection.h>

#include "../../acoustic/tests/memory_package.h"
#include "../../nobject/tests/runtest.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

// What a crossing crosses: one stored segment each.
enum Thing {
    kSourceRoad,      // the roadway sub-segment at the source (on a structure)
    kOtherRoad,       // another segment of the same roadway
    kWall,            // a wall segment, not perturbable (also the reflector of a reflected leg)
    kPerturbableA,    // two perturbable segments of a second wall
    kPerturbableB,
    kBerm,
    kBuildingRow,
    kTerrainLine,
    kGroundZone,
    kTreeZone,
    kReceiverPoint,   // the zero-length segment at the receiver
    kContourZone,     // refused by the engine
    kImageRoad,       // an image roadway of the roadway, its point imaging the source's road point
    kThingCount
};

struct CrossingRow {
    Thing thing;
    float fraction;
    float groundFeet;
    float topFeet;
    uint16_t flags = 0;
    float angle = 1.5707964f;
};

// A 50 m leg (in feet as stored) from the source to a receiver 1.5 m above flat ground.
constexpr float kLegFeet = 50.0f / 0.305f;

class StoredRunTest : public RunKernelTest {
protected:
    void SetUp() override {
        RunKernelTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_EQ(base->BeginTransaction(), 1);
        MakeThings();
    }
    void TearDown() override {
        ForgetMade();
        RunKernelTest::TearDown();
    }

    template <class T>
    T* Make() {
        T* object = new T();
        EXPECT_EQ(object->Assign(base), 0);
        made.push_back(object);
        return object;
    }

    FSegment* SegmentOf(FObject* owner, FPoint* start) {
        auto* segment = Make<FSegment>();
        segment->theOwner = owner;
        segment->theStart = start;
        segment->theEnd = start;
        return segment;
    }

    // One object of each kind with the member values the engine reads, and a segment of each.
    void MakeThings() {
        auto* roadway = Make<FRoadway>();
        roadway->theWidth = 14.0f;
        auto* structurePoint = Make<FRoadPoint>();
        structurePoint->theOnStructure = 1;
        segments[kSourceRoad] = SegmentOf(roadway, structurePoint);
        segments[kOtherRoad] = SegmentOf(roadway, Make<FRoadPoint>());

        auto* wall = Make<FBarrier>();
        auto* wallPoint = Make<FBarrierPoint>();
        wallPoint->theLeftNRC = 0.2f;
        wallPoint->theRightNRC = 0.6f;
        segments[kWall] = SegmentOf(wall, wallPoint);

        auto* perturbable = Make<FBarrier>();
        for (Thing thing : {kPerturbableA, kPerturbableB}) {
            auto* point = Make<FBarrierPoint>();
            point->thePerturbationIncrement = 1.0f;
            point->theOnStructure = thing == kPerturbableB ? 1 : 0;
            segments[thing] = SegmentOf(perturbable, point);
        }

        auto* berm = Make<FBarrier>();
        berm->theType = 1;
        berm->theTopWidth = 6.0f;
        berm->theRun = 2.5f;
        berm->theRise = 1.5f;
        auto* bermPoint = Make<FBarrierPoint>();
        bermPoint->theLeftNRC = 0.1f;
        segments[kBerm] = SegmentOf(berm, bermPoint);

        auto* building = Make<FBuilding>();
        building->theBuildingPercentage = 40;
        segments[kBuildingRow] = SegmentOf(building, Make<FNamedPoint>());
        segments[kTerrainLine] = SegmentOf(Make<FElevationLine>(), Make<FNamedPoint>());

        auto* groundZone = Make<FGroundZone>();
        groundZone->theName = OdString("Hard");
        groundZone->theFlowResistivity = 5000;
        segments[kGroundZone] = SegmentOf(groundZone, Make<FNamedPoint>());
        auto* treeZone = Make<FTreeZone>();
        treeZone->theName = OdString("Wood");
        treeZone->theAverageHeight = 30.0f;
        segments[kTreeZone] = SegmentOf(treeZone, Make<FNamedPoint>());

        segments[kReceiverPoint] = SegmentOf(Make<FReceiver>(), Make<FPoint>());
        segments[kContourZone] = SegmentOf(Make<FContourZone>(), Make<FPoint>());

        auto* imageRoadway = Make<FImageRoadway>();
        imageRoadway->theRoadway = roadway;
        auto* imagePoint = Make<FImageRoadPoint>();
        imagePoint->theRoadPoint = structurePoint;
        segments[kImageRoad] = SegmentOf(imageRoadway, imagePoint);
    }

    // A package of the crossings in row order, its set filled; stored with the others by Commit.
    FIntersectPackage* Package(float lengthFeet, std::initializer_list<CrossingRow> rows,
                               Thing reflector = kThingCount) {
        auto* package = Make<FIntersectPackage>();
        package->length = lengthFeet;
        package->roadwaySegment = segments[kSourceRoad];
        package->reflector = reflector == kThingCount ? nullptr : segments[reflector];
        for (const CrossingRow& row : rows) {
            auto* intersect = Make<FIntersect>();
            intersect->segment = segments[row.thing];
            intersect->rayParameter = row.fraction;
            intersect->segmentParameter = 0.5f;
            intersect->groundElevation = row.groundFeet;
            intersect->topElevation = row.topFeet;
            intersect->flags = row.flags;
            intersect->crossingAngle = row.angle;
            EXPECT_EQ(package->intersects.Append(intersect, 1), 0);
        }
        return package;
    }

    // Stores everything made and commits; the objects stay in memory.
    void Commit() {
        for (OdObject* object : made) ASSERT_EQ(object->Store(OdFLAT), 0);
        ASSERT_EQ(base->CommitTransaction(), 0);
    }

    // Gives back every object made here (packages first, so their sets let go of their records).
    // The pointer members were set here without holds: they are cleared first, so that no
    // destructor gives back a hold that was never taken.
    void ForgetMade() {
        std::vector<OdObject*> packages;
        std::vector<OdObject*> others;
        for (OdObject* object : made) {
            if (auto* segment = dynamic_cast<FSegment*>(object)) {
                segment->theStart = segment->theEnd = nullptr;
                segment->theOwner = nullptr;
            }
            if (auto* package = dynamic_cast<FIntersectPackage*>(object)) {
                package->roadwaySegment = package->reflector = nullptr;
                package->groundZone = nullptr;
                package->treeZone = nullptr;
            }
            (dynamic_cast<FIntersectPackage*>(object) ? packages : others).push_back(object);
        }
        for (OdObject* package : packages) package->Forget();
        for (OdObject* object : others) object->Forget();
        made.clear();
    }

    static OdRef RefOf(const OdObject* object) {
        OdRef ref;
        object->GetRef(ref);
        return ref;
    }
    // A stored package loaded again by its reference (after the run was opened again); null when
    // it cannot be loaded. The caller gives it back with ReleaseLoadedPackage.
    FIntersectPackage* LoadPackage(const OdRef& ref) {
        OdOnDemand reference(ref, base);
        OdObject* object = nullptr;
        EXPECT_EQ(reference.Get(object), 0);
        auto* package = dynamic_cast<FIntersectPackage*>(object);
        if (object != nullptr && package == nullptr) object->Forget();
        return package;
    }

    // A run-time record loaded from the run holds what its pointer members name: the database took
    // a link for each when it loaded them, and the calculation gives them back when it deletes the
    // records. A test that only reads gives them back with these, so that nothing it loaded stays.

    // Calls action with each record of the package's set.
    template <class Action>
    static void ForEachRecord(FIntersectPackage* package, Action action) {
        int status = package->intersects.Seek(0, OdSTART);
        while (status == 0) {
            FIntersect* intersect = nullptr;
            if (package->intersects.Get(intersect, 0, OdCURRENT) != 0 || intersect == nullptr) break;
            action(*intersect);
            package->intersects.Unget(intersect);
            status = package->intersects.Seek(1, OdCURRENT);
        }
    }
    // Gives back what the segments crossed by the package's records, and its own two segments, hold
    // (start, end and owner), once per segment; the segments themselves stay.
    static void ReleaseSegmentPointers(FIntersectPackage* package) {
        std::vector<FSegment*> released;
        auto release = [&](FSegment* segment) {
            if (segment == nullptr || std::find(released.begin(), released.end(), segment) != released.end())
                return;
            released.push_back(segment);
            if (segment->theStart) segment->theStart->Forget();
            if (segment->theEnd) segment->theEnd->Forget();
            if (segment->theOwner) segment->theOwner->Forget();
            segment->theStart = segment->theEnd = nullptr;
            segment->theOwner = nullptr;
        };
        ForEachRecord(package, [&](FIntersect& intersect) { release(intersect.segment); });
        release(package->roadwaySegment);
        release(package->reflector);
    }
    // Gives back everything the loaded package and its records hold, then the package (the records
    // stay in the run).
    static void ReleaseLoadedPackage(FIntersectPackage* package) {
        ReleaseSegmentPointers(package);
        ForEachRecord(package, [](FIntersect& intersect) {
            if (intersect.segment) intersect.segment->Forget();
            intersect.segment = nullptr;
        });
        for (FSegment** pointer : {&package->roadwaySegment, &package->reflector}) {
            if (*pointer) (*pointer)->Forget();
            *pointer = nullptr;
        }
        package->Forget();
    }

    FSegment* segments[kThingCount] = {};
    std::vector<OdObject*> made;
};

// The same crossings in memory: an object, point and segment per thing, with the stored values.
inline void FillMemoryPackage(MemoryPackage& package, float lengthFeet, std::initializer_list<CrossingRow> rows,
                              Thing reflector = kThingCount) {
    package.length = lengthFeet;
    MemorySegment* segments[kThingCount] = {};
    auto segmentOf = [&](Thing thing) -> MemorySegment& {
        if (segments[thing]) return *segments[thing];
        static const int32_t types[kThingCount] = {
            kObjectTypeRoadway,  kObjectTypeRoadway,  kObjectTypeBarrier,     kObjectTypeBarrier,
            kObjectTypeBarrier,  kObjectTypeBarrier,  kObjectTypeBuilding,    kObjectTypeTerrainLine,
            kObjectTypeGroundZone, kObjectTypeTreeZone, kObjectTypeReceiver, kObjectTypeContourZone,
            kObjectTypeImageRoadway};
        MemoryObject& object = package.Object(types[thing]);
        MemorySegment& segment = package.Segment(object);
        MemoryPoint& point = *segment.start;
        switch (thing) {
        case kSourceRoad:
            object.width = 14.0f;
            point.flags = 1;
            break;
        case kOtherRoad:
            object.width = 14.0f;
            break;
        case kWall:
            point.nrcLeft = 0.2f;
            point.nrcRight = 0.6f;
            break;
        case kPerturbableA:
        case kPerturbableB:
            point.heightIncrement = 1.0f;
            point.flags = thing == kPerturbableB ? 1 : 0;
            break;
        case kBerm:
            object.barrierType = 1;
            object.topWidth = 6.0f;
            object.sideSlopeRun = 2.5f;
            object.sideSlopeRise = 1.5f;
            point.nrcLeft = 0.1f;
            break;
        case kBuildingRow:
            object.percentage = 40;
            break;
        case kGroundZone:
            object.name = "Hard";
            object.flowResistivity = 5000;
            break;
        case kTreeZone:
            object.name = "Wood";
            object.height = 30.0f;
            break;
        case kImageRoad: {
            MemoryObject& roadway = package.Object(kObjectTypeRoadway);
            roadway.width = 14.0f;
            object.imaged = &roadway;
            package.points.emplace_back();
            package.points.back().flags = 1;
            point.imaged = &package.points.back();
            break;
        }
        default:
            break;
        }
        segments[thing] = &segment;
        return segment;
    };
    package.sourceSegment = &segmentOf(kSourceRoad);
    package.reflectingSegment = reflector == kThingCount ? nullptr : &segmentOf(reflector);
    for (const CrossingRow& row : rows)
        package.Cross(segmentOf(row.thing), row.fraction, row.groundFeet, row.topFeet, row.angle,
                      static_cast<int16_t>(row.flags));
}
