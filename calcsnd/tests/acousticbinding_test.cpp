// The engine reading stored intersection packages: records and attenuations equal to those of the
// same crossings held in memory, fetched objects given back, refusals and failures.
#include "storedrun.h"

#include <calcsnd/interfac.h>
#include <calcsnd/listutil.h>

#include <acoustic/acoustictriangle.h>

#include <odcore/odcallback.h>
#include <odcore/odlockspec.h>
#include <odcore/odmgr.h>

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace {

// The left leg crosses every kind of object the engine reads, the right one reflects off the wall
// (crossing it again as the reflector). Ground and tops in feet.
const std::initializer_list<CrossingRow> kLeftRows = {
    {kSourceRoad, 0.0f, 0.0f, 0.0f},
    {kTerrainLine, 0.1f, 0.0f, 0.0f, 0x08, 1.2f},
    {kGroundZone, 0.16f, 0.0f, 0.0f},
    {kOtherRoad, 0.2f, 0.0f, 0.0f, 0x10},
    {kImageRoad, 0.23f, 0.0f, 0.0f},
    {kGroundZone, 0.26f, 0.0f, 0.0f},
    {kWall, 0.3f, 0.0f, 10.0f, 0x10, 0.9f},
    {kBuildingRow, 0.45f, 0.0f, 25.0f},
    {kBerm, 0.55f, 0.0f, 8.0f, 0x08},
    {kTreeZone, 0.66f, 0.0f, 30.0f},
    {kTerrainLine, 0.7f, 0.5f, 0.5f},
    {kTreeZone, 0.84f, 0.0f, 30.0f},
    {kReceiverPoint, 1.0f, 0.0f, 5.0f},
};
const std::initializer_list<CrossingRow> kRightRows = {
    {kSourceRoad, 0.0f, 0.0f, 0.0f},
    {kTerrainLine, 0.15f, 0.0f, 0.0f},
    {kWall, 0.4f, 0.0f, 12.0f, 0x10},
    {kPerturbableA, 0.6f, 0.0f, 9.0f, 0x08},
    {kReceiverPoint, 1.0f, 0.0f, 5.0f},
};

void ExpectSameRecords(const FIntersectCollection& stored, const FIntersectCollection& memory) {
    EXPECT_TRUE(stored.loaded);
    EXPECT_EQ(stored.length, memory.length);
    ASSERT_EQ(stored.count, memory.count);
    for (int32_t i = 0; i < stored.count; ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const FIntersection& a = stored[i];
        const FIntersection& b = memory[i];
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.fraction, b.fraction);
        EXPECT_EQ(a.ground, b.ground);
        EXPECT_EQ(a.top, b.top);
        EXPECT_EQ(a.crossingAngle, b.crossingAngle);
        EXPECT_EQ(a.sideFlag, b.sideFlag);
        ASSERT_EQ(a.Payload() == nullptr, b.Payload() == nullptr);
        if (const FRoadData* road = a.RoadData()) {
            EXPECT_EQ(road->onStructure, b.RoadData()->onStructure);
            EXPECT_EQ(road->width, b.RoadData()->width);
        }
        if (const FWallBarrierData* wall = a.WallBarrierData()) {
            EXPECT_EQ(wall->onStructure, b.WallBarrierData()->onStructure);
            EXPECT_EQ(wall->nrcLeft, b.WallBarrierData()->nrcLeft);
            EXPECT_EQ(wall->nrcRight, b.WallBarrierData()->nrcRight);
            EXPECT_EQ(wall->perturbable, b.WallBarrierData()->perturbable);
        }
        if (const FBermBarrierData* berm = a.BermBarrierData()) {
            EXPECT_EQ(berm->topWidth, b.BermBarrierData()->topWidth);
            EXPECT_EQ(berm->sideSlopeRise, b.BermBarrierData()->sideSlopeRise);
            EXPECT_EQ(berm->sideSlopeRun, b.BermBarrierData()->sideSlopeRun);
        }
        if (const FBuildingData* building = a.BuildingData()) {
            EXPECT_EQ(building->percentage, b.BuildingData()->percentage);
        }
        if (const FGroundZoneData* zone = a.GroundZoneData()) {
            EXPECT_EQ(zone->name, b.GroundZoneData()->name);
            EXPECT_EQ(zone->flowResistivity, b.GroundZoneData()->flowResistivity);
        }
        if (const FTreeZoneData* zone = a.TreeZoneData()) {
            EXPECT_EQ(zone->name, b.TreeZoneData()->name);
            EXPECT_EQ(zone->height, b.TreeZoneData()->height);
        }
    }
}

using Results = float[3][kBandCount];

void ExpectSameBits(const Results& a, const Results& b) {
    for (int h = 0; h < 3; ++h)
        for (int band = 0; band < kBandCount; ++band)
            EXPECT_EQ(std::bit_cast<uint32_t>(a[h][band]), std::bit_cast<uint32_t>(b[h][band]))
                << "height " << h << " band " << band;
}

using StoredPackages = StoredRunTest;

// Both packages are stored, the run closed and opened again: what the engine reads of them is what
// it reads of the same crossings in memory, kind by kind, and its attenuations are the same bits.
TEST_F(StoredPackages, LoadLikeTheSameCrossingsInMemoryAndGiveTheSameAttenuations) {
    const OdRef leftRef = RefOf(Package(kLegFeet, kLeftRows));
    const OdRef rightRef = RefOf(Package(kLegFeet + 10.0f, kRightRows, kWall));
    ASSERT_NO_FATAL_FAILURE(Commit());
    ForgetMade();
    ASSERT_NO_FATAL_FAILURE(CloseRun());
    ASSERT_NO_FATAL_FAILURE(OpenRun());

    Results fromStore;
    {
        FIntersectPackage* left = LoadPackage(leftRef);
        FIntersectPackage* right = LoadPackage(rightRef);
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        const std::vector<FIntersectPackage*> packages = {left, right};

        MemoryPackage memoryLeft;
        MemoryPackage memoryRight;
        FillMemoryPackage(memoryLeft, kLegFeet, kLeftRows);
        FillMemoryPackage(memoryRight, kLegFeet + 10.0f, kRightRows, kWall);
        FIntersectCollection expectedLeft;
        FIntersectCollection expectedRight;
        expectedLeft.Load(&memoryLeft);
        expectedRight.Load(&memoryRight);
        ASSERT_TRUE(expectedLeft.loaded);
        ASSERT_TRUE(expectedRight.loaded);

        // What the walk fetches (the records, the roadway and road point behind the image roadway)
        // is given back: the holds are as they were.
        FRoadway* roadway = dynamic_cast<FRoadway*>(left->roadwaySegment->theOwner);
        FPoint* roadPoint = left->roadwaySegment->theStart;
        ASSERT_NE(roadway, nullptr);
        const int holds[] = {left->GetLinkCount(), roadway->GetLinkCount(), roadPoint->GetLinkCount()};
        FIntersectCollection storedLeft;
        FIntersectCollection storedRight;
        LoadStoredPackage(storedLeft, left);
        LoadStoredPackage(storedRight, right);
        ExpectSameRecords(storedLeft, expectedLeft);
        ExpectSameRecords(storedRight, expectedRight);
        const int holdsAfter[] = {left->GetLinkCount(), roadway->GetLinkCount(), roadPoint->GetLinkCount()};
        for (int i = 0; i < 3; ++i) EXPECT_EQ(holdsAfter[i], holds[i]) << i;

        // Kinds as the engine assigns them, so that the comparison above covers every kind.
        const int32_t leftKinds[] = {1, 5, 9, 2, 2, 9, 6, 3, 7, 10, 5, 10, 4};
        for (int32_t i = 0; i < storedLeft.count; ++i) EXPECT_EQ(storedLeft[i].kind, leftKinds[i]) << i;
        const int32_t rightKinds[] = {1, 5, 8, 6, 4};
        for (int32_t i = 0; i < storedRight.count; ++i) EXPECT_EQ(storedRight[i].kind, rightKinds[i]) << i;
        EXPECT_FLOAT_EQ(storedLeft[6].top, 10.0f * 0.305f);
        EXPECT_TRUE(storedLeft[4].RoadData()->onStructure) << "from the road point the image point images";
        EXPECT_EQ(storedLeft[4].RoadData()->width, 14.0f) << "the imaged roadway's width";
        EXPECT_FLOAT_EQ(storedLeft.length, 50.0f);

        FPreferences preferences;
        {
            GVSAcousticTriangle bridge(preferences, nullptr);
            bridge.UseLegs(left, right);
            ASSERT_EQ(bridge.CalcAttenuations(fromStore), 0);
        }
        const HAcousticPathParameters parameters = MakeEnginePathParameters(preferences);
        HRKVAcousticTriangle engine(&parameters, nullptr);
        engine.UseLegs(&expectedLeft, &expectedRight);
        Results fromMemory;
        ASSERT_EQ(engine.CalcAttenuations(fromMemory), 0);
        ExpectSameBits(fromStore, fromMemory);

        for (FIntersectPackage* package : packages) ReleaseLoadedPackage(package);
    }
}

// Crossings the engine refuses, or a package whose set cannot be read, leave the collection not
// loaded; the elements fetched so far are all given back.
TEST_F(StoredPackages, RefusedCrossingsLeaveTheCollectionNotLoaded) {
    FIntersectPackage* contour = Package(kLegFeet, {{kSourceRoad, 0.0f, 0.0f, 0.0f},
                                                    {kContourZone, 0.5f, 0.0f, 0.0f},
                                                    {kReceiverPoint, 1.0f, 0.0f, 5.0f}});
    FIntersectPackage* ownerless = Package(kLegFeet, {{kSourceRoad, 0.0f, 0.0f, 0.0f}});
    auto* loose = Make<FIntersect>();
    loose->segment = SegmentOf(nullptr, Make<FPoint>());
    ASSERT_EQ(ownerless->intersects.Append(loose, 1), 0);
    FIntersectPackage* empty = Package(kLegFeet, {});
    ASSERT_NO_FATAL_FAILURE(Commit());
    std::vector<std::pair<OdObject*, int>> holds;
    for (OdObject* object : made) holds.emplace_back(object, object->GetLinkCount());

    struct Case {
        const char* name;
        FIntersectPackage* package;
        bool loaded;
        int32_t count;
    } cases[] = {
        {"a contour zone crossing", contour, false, 3},
        {"a segment without owner", ownerless, false, 2},
        {"no crossings at all", empty, true, 0},
        {"no package", nullptr, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FIntersectCollection collection;
        collection.loaded = !c.loaded;
        LoadStoredPackage(collection, c.package);
        EXPECT_EQ(collection.loaded, c.loaded);
        EXPECT_EQ(collection.count, c.count);
    }
    for (const auto& [object, count] : holds) EXPECT_EQ(object->GetLinkCount(), count);
}

// Perturbed tops are read again from the stored records; nothing else changes.
TEST_F(StoredPackages, PerturbationsRereadTheTopsOnly) {
    FIntersectPackage* package = Package(kLegFeet, kRightRows);
    ASSERT_NO_FATAL_FAILURE(Commit());
    FIntersectCollection collection;
    LoadStoredPackage(collection, package);
    ASSERT_TRUE(collection.loaded);
    FIntersect* perturbed = nullptr;
    ASSERT_EQ(package->intersects.Get(perturbed, 3, OdSTART), 0);
    perturbed->topElevation = 20.0f;
    perturbed->groundElevation = 3.0f;
    package->intersects.Unget(perturbed);

    LoadStoredPerturbations(collection, package);
    EXPECT_TRUE(collection.perturbationsLoaded);
    EXPECT_FLOAT_EQ(collection[3].top, 20.0f * 0.305f);
    EXPECT_EQ(collection[3].ground, 0.0f);
    EXPECT_EQ(collection[3].kind, 6);
    EXPECT_TRUE(collection[3].WallBarrierData()->perturbable);

    LoadStoredPerturbations(collection, nullptr);
    EXPECT_FALSE(collection.perturbationsLoaded);
}

// A package's records are read where they stand in memory, in the set's order, with no hold
// taken or left and the set's position kept; a set that makes a lock or watch request of every
// member it hands out is not read so (its Get must make them).
TEST_F(StoredPackages, MembersAreReadInMemoryOnlyWhereTheSetMakesNoRequests) {
    FIntersectPackage* package = Package(kLegFeet, kRightRows);
    ASSERT_NO_FATAL_FAILURE(Commit());
    FIntersectIndirectLSet& set = package->intersects;
    std::vector<FIntersect*> walked;
    std::vector<int> holds;
    for (long i = 0; i < static_cast<long>(set.GetNum()); ++i) {
        FIntersect* record = nullptr;
        ASSERT_EQ(set.Get(record, i, OdSTART), 0);
        walked.push_back(record);
        set.Unget(record);
        holds.push_back(record->GetLinkCount());
    }
    ASSERT_EQ(walked.size(), 5u);

    OdLockSpec readLock(OdLOCK_READ, OdFLAT);
    OdWatchSpec watch(1, OdFLAT);
    struct Case {
        const char* name;
        OdLockSpec* lock;
        OdWatchSpec* watch;
        bool inMemory;
    } cases[] = {
        {"no request", nullptr, nullptr, true},
        {"a default lock", &readLock, nullptr, false},
        {"a default watch", nullptr, &watch, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(set.SetDefaultLock(c.lock), 0);
        ASSERT_EQ(set.SetDefaultWatch(c.watch), 0);
        ASSERT_EQ(set.Seek(2, OdSTART), 0);
        std::vector<FIntersect*> members = {nullptr};
        EXPECT_EQ(ReadMembersInMemory(set, members), c.inMemory);
        EXPECT_EQ(members, c.inMemory ? walked : std::vector<FIntersect*>{});
        EXPECT_EQ(set.GetCurrentPos(), 2) << "the set's position is kept";
        for (std::size_t i = 0; i < walked.size(); ++i)
            EXPECT_EQ(walked[i]->GetLinkCount(), holds[i]) << "record " << i;
    }
    ASSERT_EQ(set.SetDefaultLock(nullptr), 0);
    ASSERT_EQ(set.SetDefaultWatch(nullptr), 0);
}

// A stored package of three crossings (the roadway's, a wall's, the receiver's), loaded from the
// run opened again; the counts of stored objects of a class.
class PackageDeletion : public StoredRunTest {
protected:
    int Count(const OdClassIdentifier& identity) {
        const OdClassId id(identity.GetLocalClassId().GetClass(), identity.GetLocalClassId().GetVersion());
        return base->GetMgr()->NumberOfPersistentObjects(id);
    }
    void LoadWallPackage() {
        const OdRef ref = RefOf(Package(kLegFeet, {{kSourceRoad, 0.0f, 0.0f, 0.0f},
                                                   {kWall, 0.5f, 0.0f, 10.0f},
                                                   {kReceiverPoint, 1.0f, 0.0f, 5.0f}}));
        ASSERT_NO_FATAL_FAILURE(Commit());
        ForgetMade();
        ASSERT_NO_FATAL_FAILURE(CloseRun());
        ASSERT_NO_FATAL_FAILURE(OpenRun());
        ASSERT_EQ(Count(FIntersect::ClassIdentifier), 3);
        segmentsBefore = Count(FSegment::ClassIdentifier);
        package = LoadPackage(ref);
        ASSERT_NE(package, nullptr);
        source = package->roadwaySegment;
        ASSERT_NE(source, nullptr);
        // The package's set holds its records loaded, and each record holds its crossed segment:
        // the roadway segment is held by the package and by its record.
        sourceHolds = source->GetLinkCount();
        ReleaseSegmentPointers(package);
    }
    FIntersectPackage* package = nullptr;
    FSegment* source = nullptr;
    int segmentsBefore = 0;
    int sourceHolds = 0;
};

// Deleting a package's records removes each crossed segment that only its record holds, keeps the
// segments held elsewhere (the package's own roadway segment), and gives every hold back.
TEST_F(PackageDeletion, DeletingThePackageRecordsRemovesSegmentsHeldByThemAlone) {
    ASSERT_NO_FATAL_FAILURE(LoadWallPackage());
    EXPECT_EQ(DeletePackageIntersections(package), 0);
    EXPECT_EQ(Count(FIntersect::ClassIdentifier), 0);
    EXPECT_EQ(Count(FSegment::ClassIdentifier), segmentsBefore - 2)
        << "the wall's and the receiver's segments go, the roadway segment stays";
    EXPECT_TRUE(source->IsStored());
    EXPECT_EQ(source->GetLinkCount(), sourceHolds - 1) << "the record's hold is given back";
    EXPECT_EQ(DeletePackageIntersections(nullptr), 0);
    ReleaseLoadedPackage(package);
}

// A package said to be built of records kept in memory is given back without a question to the
// database: even stored records stay where they are, and the holds go back alike.
TEST_F(PackageDeletion, APackageOfRecordsInMemoryLeavesTheDatabaseAlone) {
    ASSERT_NO_FATAL_FAILURE(LoadWallPackage());
    EXPECT_EQ(DeletePackageIntersections(package, false), 0);
    EXPECT_EQ(Count(FIntersect::ClassIdentifier), 3);
    EXPECT_EQ(Count(FSegment::ClassIdentifier), segmentsBefore);
    EXPECT_EQ(source->GetLinkCount(), sourceHolds - 1) << "the record's hold is given back";
    ReleaseLoadedPackage(package);
}

}  // namespace
