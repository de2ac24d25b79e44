/*
 * Checks how crossings stored in feet become typed records in an FIntersectCollection. The fixture
 * builds an in-memory package of ten crossings, Load converts them in order, and the tests read
 * the records back by index. Around that main path, tests cover refused conversions, failed
 * fetches, null packages, reloading of tops, image roadways and the set-once rule of a single
 * record. The package counts its gets, ungets and forgets, so the tests can also see that whatever
 * was fetched is given back. The last tests cover the text that warning exceptions compose.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "acoustic/calculationexception.h"
#include "acoustic/intersection.h"
#include "memory_package.h"

namespace {

// One crossing of each kind of object, the source roadway and a reflecting barrier included.
class InputRecordsTest : public ::testing::Test {
protected:
    // The order of the calls matters: tests address records by crossing order and objects by
    // creation order. A crossing or object inserted in the middle shifts those indices.
    void SetUp() override
    {
        package.length = 1000.0f;
        MemoryObject& road = package.Object(kObjectTypeRoadway);
        road.width = 24.0f;
        sourceSegment = &package.Segment(road);
        // The start point's flags are what tell the two roadway crossings apart: this one must
        // load as onStructure, while the second segment of the same road keeps its default flags
        // and must not.
        sourceSegment->start->flags = 3;
        package.sourceSegment = sourceSegment;
        package.Cross(*sourceSegment, 0.0f, 10.0f, 10.0f);
        package.Cross(package.Segment(road), 0.2f, 11.0f, 11.0f);

        // The left and right values differ so that a swap would show. The last argument of this
        // crossing, 0x10, is matched by the sideFlag expected of record 2; the berm crossing
        // passes none and expects false.
        MemoryObject& wall = package.Object(kObjectTypeBarrier);
        MemorySegment& wallSegment = package.Segment(wall);
        wallSegment.start->nrcLeft = 0.1f;
        wallSegment.start->nrcRight = 0.9f;
        wallSegment.start->heightIncrement = 2.0f;
        package.Cross(wallSegment, 0.3f, 12.0f, 22.0f, 1.0f, 0x10);

        // One berm object gets two segments, so its data is read once as a berm and once as a
        // reflecting barrier. Run and rise differ so that exchanging them fails the test.
        MemoryObject& berm = package.Object(kObjectTypeBarrier);
        berm.barrierType = 1;
        berm.topWidth = 10.0f;
        berm.sideSlopeRun = 3.0f;
        berm.sideSlopeRise = 1.5f;
        package.Cross(package.Segment(berm), 0.4f, 12.0f, 30.0f);
        // A berm on the reflecting segment is a reflecting barrier.
        MemorySegment& reflecting = package.Segment(berm);
        package.reflectingSegment = &reflecting;
        package.Cross(reflecting, 0.45f, 12.0f, 30.0f);

        MemoryObject& building = package.Object(kObjectTypeBuilding);
        building.percentage = 40;
        package.Cross(package.Segment(building), 0.5f, 13.0f, 40.0f);
        package.Cross(package.Segment(package.Object(kObjectTypeTerrainLine)), 0.6f, 14.0f, 14.0f);
        MemoryObject& groundZone = package.Object(kObjectTypeGroundZone);
        groundZone.name = "Meadow";
        groundZone.flowResistivity = 150;
        package.Cross(package.Segment(groundZone), 0.7f, 15.0f, 15.0f);
        MemoryObject& treeZone = package.Object(kObjectTypeTreeZone);
        treeZone.name = "Wood";
        treeZone.height = 40.0f;
        package.Cross(package.Segment(treeZone), 0.8f, 16.0f, 56.0f);
        package.Cross(package.Segment(package.Object(kObjectTypeReceiver)), 1.0f, 17.0f, 22.0f);
    }

    // Each test gets a fresh fixture, so a test may alter the stored objects and crossings without
    // affecting another.
    MemoryPackage package;
    MemorySegment* sourceSegment = nullptr;
};

TEST_F(InputRecordsTest, LoadMakesOneTypedRecordPerCrossingInSetOrder)
{
    FIntersectCollection collection;
    collection.Load(&package);
    ASSERT_TRUE(collection.loaded);
    ASSERT_EQ(collection.count, 10);
    // Lengths are scaled by 0.305, so the stored 1000 becomes 305.
    EXPECT_FLOAT_EQ(collection.length, 305.0f);
    // Equal counts show that each of the ten crossings fetched was released again.
    EXPECT_EQ(package.gets, 10);
    EXPECT_EQ(package.ungets, 10);

    // In crossing order: source roadway, other roadway, wall, berm, reflecting barrier, building,
    // terrain line, ground zone, tree zone, receiver.
    const int32_t kinds[] = {1, 2, 6, 7, 8, 3, 5, 9, 10, 4};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(collection[i].kind, kinds[i]) << "record " << i;

    const FRoadData* source = collection[0].RoadData();
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->onStructure);
    EXPECT_EQ(source->width, 24.0f);  // feet, as stored
    EXPECT_FALSE(collection[1].RoadData()->onStructure);

    const FIntersection& wall = collection[2];
    // The factor 0.305 is a double, so the product is formed in double and narrowed once. The
    // exact comparison relies on the load rounding the same way; a float factor could differ in
    // the last bit.
    EXPECT_EQ(wall.top, static_cast<float>(22.0f * 0.305));
    EXPECT_EQ(wall.ground, static_cast<float>(12.0f * 0.305));
    EXPECT_EQ(wall.fraction, 0.3f);
    EXPECT_EQ(wall.crossingAngle, 1.0f);
    EXPECT_TRUE(wall.sideFlag);
    EXPECT_EQ(wall.WallBarrierData()->nrcLeft, 0.1f);
    EXPECT_EQ(wall.WallBarrierData()->nrcRight, 0.9f);
    EXPECT_TRUE(wall.WallBarrierData()->perturbable);
    EXPECT_EQ(wall.payload->kind, 6);

    const FBermBarrierData* berm = collection[3].BermBarrierData();
    ASSERT_NE(berm, nullptr);
    EXPECT_EQ(berm->kind, 7);
    EXPECT_EQ(berm->topWidth, static_cast<float>(10.0f * 0.305));
    // The slope's rise and run come through unscaled, unlike the top width, which goes from 10 to
    // 3.05.
    EXPECT_EQ(berm->sideSlopeRise, 1.5f);
    EXPECT_EQ(berm->sideSlopeRun, 3.0f);
    EXPECT_FALSE(collection[3].sideFlag);
    EXPECT_EQ(collection[4].payload->kind, 6);  // the reflecting berm carries a wall payload

    EXPECT_EQ(collection[5].BuildingData()->percentage, 40.0f);
    // Terrain lines and receivers carry no payload, so code reading one must check for null.
    EXPECT_EQ(collection[6].payload, nullptr);
    EXPECT_EQ(collection[9].payload, nullptr);
    EXPECT_EQ(collection[7].GroundZoneData()->flowResistivity, 150.0f);
    EXPECT_EQ(collection[8].TreeZoneData()->height, static_cast<float>(40.0f * 0.305));
}

// Object and record indices differ here. The ground and tree zones are objects 5 and 6 but records
// 7 and 8, because the road and the berm are each crossed twice.
TEST_F(InputRecordsTest, ZoneNamesAreCopiedNotBorrowed)
{
    FIntersectCollection collection;
    collection.Load(&package);
    ASSERT_TRUE(collection.loaded);
    // The persistent zones change (or go) after the load: the records keep their own names.
    package.objects[5].name = "renamed and much longer than before";
    package.objects[6].name.clear();
    EXPECT_EQ(collection[7].GroundZoneData()->name, "Meadow");
    EXPECT_EQ(collection[8].TreeZoneData()->name, "Wood");
}

TEST_F(InputRecordsTest, RefusedConversionsLeaveTheCollectionNotLoaded)
{
    struct Case {
        const char* what;
        int32_t objectType;
        int32_t barrierType;
    };
    const Case cases[] = {
        {"contour zone", kObjectTypeContourZone, 0},
        {"plain object", kObjectTypePlain, 0},
        {"barrier of an unknown type", kObjectTypeBarrier, 2},
    };
    for (const Case& c : cases) {
        // A new package for each case starts the get and unget counts afresh. The bad crossing
        // sits between two good ones, so the failure comes after one record has been filled.
        MemoryPackage bad;
        bad.length = 100.0f;
        bad.Cross(bad.Segment(bad.Object(kObjectTypeTerrainLine)), 0.1f, 1.0f, 1.0f);
        MemoryObject& object = bad.Object(c.objectType);
        object.barrierType = c.barrierType;
        bad.Cross(bad.Segment(object), 0.2f, 1.0f, 1.0f);
        bad.Cross(bad.Segment(bad.Object(kObjectTypeReceiver)), 1.0f, 1.0f, 1.0f);
        FIntersectCollection collection;
        collection.Load(&bad);
        EXPECT_FALSE(collection.loaded) << c.what;
        // The records filled before the failure stay; the fetched crossing was released.
        EXPECT_EQ(collection[0].kind, kIntersectionTerrainLine) << c.what;
        EXPECT_EQ(collection[1].kind, kIntersectionUnset) << c.what;
        EXPECT_EQ(bad.gets, bad.ungets) << c.what;
    }
}

TEST(InputRecords, EmptyPackageLoadsAndNullPackageDoesNot)
{
    MemoryPackage empty;
    empty.length = 10.0f;
    FIntersectCollection collection;
    collection.Load(&empty);
    EXPECT_TRUE(collection.loaded);
    EXPECT_EQ(collection.count, 0);
    EXPECT_FLOAT_EQ(collection.length, 3.05f);

    // Loading again into the same collection must drop the earlier result: the length falls from
    // 3.05 to 0 and loaded turns false.
    collection.Load(nullptr);
    EXPECT_FALSE(collection.loaded);
    EXPECT_EQ(collection.length, 0.0f);
}

TEST(InputRecords, DatabaseErrorOfAFetchLeavesTheCollectionNotLoaded)
{
    MemoryPackage package;
    MemoryObject& terrain = package.Object(kObjectTypeTerrainLine);
    package.Cross(package.Segment(terrain), 0.1f, 1.0f, 1.0f);
    package.Cross(package.Segment(terrain), 0.2f, 1.0f, 1.0f);
    package.failGetAt = 1;
    // With failGetAt at 1 the first fetch still succeeds, so record 0 is expected to be filled
    // before the load gives up.
    FIntersectCollection collection;
    collection.Load(&package);
    EXPECT_FALSE(collection.loaded);
    EXPECT_EQ(collection[0].kind, kIntersectionTerrainLine);
}

TEST_F(InputRecordsTest, LoadPerturbationsRewritesTheTopsOnly)
{
    FIntersectCollection collection;
    collection.Load(&package);
    ASSERT_TRUE(collection.loaded);
    package.intersects[2].top = 10.0f;
    package.intersects[2].ground = 99.0f;
    package.intersects[2].fraction = 0.9f;
    // Stored top, ground and fraction of the wall were all changed, but only the top may follow:
    // 22 ft becomes 10 ft, while ground and fraction keep the values of the first load.
    collection.LoadPerturbations(&package);
    EXPECT_TRUE(collection.perturbationsLoaded);
    EXPECT_EQ(collection[2].top, 3.05f);  // a stored top of 10 ft
    EXPECT_EQ(collection[2].ground, static_cast<float>(12.0f * 0.305));
    EXPECT_EQ(collection[2].fraction, 0.3f);
    EXPECT_TRUE(collection[2].WallBarrierData()->perturbable);

    collection.LoadPerturbations(nullptr);
    EXPECT_FALSE(collection.perturbationsLoaded);
}

TEST(InputRecords, ImageRoadwaysReadTheImagedRoadwayAndReleaseIt)
{
    MemoryPackage package;
    // The image's own width of 5 differs from the 36 of the roadway it images, so the width in the
    // record shows which object was read.
    MemoryObject& road = package.Object(kObjectTypeRoadway);
    road.width = 36.0f;
    MemoryPoint& roadPoint = package.points.emplace_back();
    roadPoint.flags = 1;
    MemoryObject& image = package.Object(kObjectTypeImageRoadway);
    image.width = 5.0f;
    image.imaged = &road;
    MemorySegment& segment = package.Segment(image);
    segment.start->imaged = &roadPoint;
    package.sourceSegment = &segment;
    package.Cross(segment, 0.0f, 1.0f, 1.0f);

    FIntersectCollection collection;
    collection.Load(&package);
    ASSERT_TRUE(collection.loaded);
    EXPECT_EQ(collection[0].kind, kIntersectionSourceRoadway);
    EXPECT_EQ(collection[0].RoadData()->width, 36.0f);
    EXPECT_TRUE(collection[0].RoadData()->onStructure);
    EXPECT_EQ(road.forgets, 1);
    EXPECT_EQ(roadPoint.forgets, 1);

    // A failed fetch refuses the crossing and still releases what was fetched.
    image.imagedStatus = -1;
    // The forget counts run on across loads, so one more release of the point makes 2.
    collection.Load(&package);
    EXPECT_FALSE(collection.loaded);
    EXPECT_EQ(roadPoint.forgets, 2);
}

// The first setter returns 0 and fixes the kind; later ones return -1 and must leave kind and
// payload untouched.
TEST(InputRecords, ARecordIsSetAtMostOnce)
{
    FIntersection record;
    EXPECT_EQ(record.SetReceiver(), 0);
    EXPECT_EQ(record.SetTerrainLine(), -1);
    EXPECT_EQ(record.SetGroundZone("A", 1.0f), -1);
    EXPECT_EQ(record.kind, kIntersectionReceiver);
    EXPECT_EQ(record.payload, nullptr);

    FIntersection zone;
    EXPECT_EQ(zone.SetTreeZone("T", 3.0f), 0);
    EXPECT_EQ(zone.SetBermBarrier(true, 0, 0, false, 1, 1, 2), -1);
    EXPECT_EQ(zone.kind, kIntersectionTreeZone);
    EXPECT_EQ(zone.TreeZoneData()->name, "T");
    EXPECT_EQ(zone.Set(nullptr, nullptr), -1);
}

TEST(AcousWarning, ComposesModuleLineAndMessage)
{
    const FAcousWarningException warning("Parent already set", "groundregression.cpp", 42);
    EXPECT_STREQ(warning.GetMessage(), "AcousWarn in groundregression.cpp(42): Parent already set");
    const FCalculationException& base = warning;
    // The composed text must also be reached through the base class, since handlers catch
    // FCalculationException.
    EXPECT_STREQ(base.GetMessage(), warning.text);

    try {
        throw ACOUS_WARNING("Important points > 4!");
    } catch (const FCalculationException& caught) {
        const std::string text = caught.GetMessage();
        // Searching backwards from position 0 makes this a prefix test: the file name must appear
        // without its directories. The line number is left unchecked because it moves with edits.
        EXPECT_EQ(text.rfind("AcousWarn in inputrecords_test.cpp(", 0), 0u) << text;
        EXPECT_NE(text.find("): Important points > 4!"), std::string::npos);
    }
}

TEST(AcousWarning, KeepsAtMost159CharactersOfALongMessage)
{
    const std::string message(200, 'm');
    const FAcousWarningException warning(message.c_str(), "plane.cpp", 7);
    // The prefix takes 27 characters, so the full text would have 227; cutting it at 159 keeps 132
    // of the 200 letters.
    const std::string composed = "AcousWarn in plane.cpp(7): " + message;
    EXPECT_EQ(std::strlen(warning.text), 159u);
    EXPECT_EQ(std::string(warning.text), composed.substr(0, 159));

    // Exceptions may be copied when thrown or caught by value, so a copy must give the same cut
    // text.
    const FAcousWarningException copy(warning);
    EXPECT_EQ(std::strlen(copy.text), 159u);
    EXPECT_STREQ(copy.GetMessage(), warning.GetMessage());
}

}  // namespace
