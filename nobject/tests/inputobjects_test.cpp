// Receivers, roadways, barriers, building rows, terrain lines and zones: the defaults of a new
// object, what a copy keeps and what it leaves, and the points an object makes for itself.
#include "factories_fixture.h"

#include <appsvc/dberror.h>

#include <odcore/odcallback.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A null StrGet gives an empty std::string here, because building a std::string from a null
// pointer is undefined. An OdString without a buffer and one holding no characters therefore
// compare alike in these tests.
std::string Text(const OdString& text) { return text.StrGet() ? text.StrGet() : ""; }

// One row of a member table. Both sides are doubles so that float, int16_t and wider integer
// members share a table: integers are cast at the call, and floats widen without loss.
struct Value {
    const char* member;
    double actual;
    double expected;
};

// The comparison is exact, with no tolerance, so an expected value must have the same bits as the
// float once widened. EXPECT_EQ does not stop the loop, so one run reports every wrong row, each
// named by its trace.
void ExpectValues(const std::vector<Value>& values) {
    for (const Value& v : values) {
        SCOPED_TRACE(v.member);
        EXPECT_EQ(v.actual, v.expected);
    }
}

// ---- defaults ---------------------------------------------------------------------------------

TEST(InputObjectDefaults, ANewObjectOfEachKind) {
    // These objects are built on the stack and not assigned to a run, so the values below come
    // from the constructors alone.
    FReceiver receiver;
    FRoadway roadway;
    FBarrier barrier;
    FBuilding building;
    FGroundZone ground;
    FTreeZone trees;
    FContourZone contour;
    // 4.92f and 99.99f carry the f suffix because neither decimal is exact in binary: the double
    // 4.92 differs from the float 4.92 widened to double, and the row would fail. Whole numbers
    // such as 66 or 200 are exact in both types and need no suffix.
    ExpectValues({
        {"receiver height", receiver.theHeight.Value(), 4.92f},
        {"receiver dwelling units", double(receiver.theDwellingUnits), 1},
        {"receiver adjustment factor", receiver.GetAdjustmentFactor(), 0},
        {"receiver reduction goal", receiver.theNoiseReductionGoal, 8},
        {"receiver existing level", receiver.theExistingLevel, 0},
        {"receiver criterion", receiver.theImpactCriteria, 66},
        {"receiver substantial increase", receiver.theSubstantialIncrease, 10},
        {"receiver active", double(receiver.IsActive()), 1},
        {"roadway width", roadway.theWidth.Value(), 12},
        {"roadway vehicles affected", double(roadway.theVehiclesAffected), 100},
        {"barrier type (wall)", double(barrier.theType), 0},
        {"barrier run", barrier.theRun, 2},
        {"barrier rise", barrier.theRise, 1},
        {"barrier maximum height", barrier.theMaximumHeight.Value(), 99.99f},
        {"barrier minimum height", barrier.theMinimumHeight.Value(), 0},
        {"barrier height", barrier.theHeight.Value(), 0},
        {"barrier cost per area", barrier.theCostPerArea.Value(), 0},
        {"barrier increment", barrier.thePerturbationIncrement.Value(), 0},
        {"building height", building.theAverageHeight.Value(), 0},
        {"building percentage", double(building.theBuildingPercentage), 20},
        {"ground type (pavement)", double(ground.theGroundType), 0},
        {"ground resistivity", double(ground.theFlowResistivity), 20000},
        {"tree height", trees.theAverageHeight.Value(), 0},
        {"contour tolerance", double(contour.theContourTolerance), 1},
        {"contour grid spacing", contour.theMinimumGridSpacing.Value(), 200},
        {"contour grid height", contour.theGridHeight.Value(), 5},
    });
    // The member holds the opposite of the argument: SetActive(0) sets theInactive to 1. The
    // argument 5 further down must give exactly 0, which shows that any nonzero value tested as a
    // truth value works, where plain arithmetic such as 1 - 5 would leave -4.
    receiver.SetActive(0);
    EXPECT_EQ(receiver.theInactive, 1);
    EXPECT_FALSE(receiver.IsActive());
    receiver.SetActive(5);
    EXPECT_EQ(receiver.theInactive, 0);
    // A negative adjustment is kept as given, not clamped to 0. -3.5 is exact in float, so the
    // comparison needs no rounding allowance.
    receiver.SetAdjustmentFactor(-3.5f);
    EXPECT_EQ(receiver.theAdjustmentFactor, -3.5f);
}

// ---- copies -----------------------------------------------------------------------------------

TEST(InputObjectCopies, AReceiverKeepsItsLevelsButNotItsIdentity) {
    // Each level set here differs from its constructor default (criterion 67 against 66, goal 7
    // against 8), so a member forgotten by the copy constructor shows up as the default instead of
    // passing unnoticed. Keep that when changing the numbers.
    FReceiver source;
    source.theName = OdString("Church");
    source.theNotes = OdString("east side");
    source.theNumber = 7;
    source.theHeight = 15.0f;
    source.theDwellingUnits = 4;
    source.theAdjustmentFactor = 1.5f;
    source.theNoiseReductionGoal = 7.0f;
    source.theExistingLevel = 58.0f;
    source.theImpactCriteria = 67.0f;
    source.theSubstantialIncrease = 12.0f;
    // Sets theInactive to 1, the value the copy has to carry over. An active source would leave 0,
    // which a new receiver has anyway.
    source.SetActive(0);
    FReceiver copy(source);
    ExpectValues({
        {"height", copy.theHeight.Value(), 15},
        {"dwelling units", double(copy.theDwellingUnits), 4},
        {"adjustment factor", copy.theAdjustmentFactor, 1.5},
        {"reduction goal", copy.theNoiseReductionGoal, 7},
        {"existing level", copy.theExistingLevel, 58},
        {"criterion", copy.theImpactCriteria, 67},
        {"substantial increase", copy.theSubstantialIncrease, 12},
        {"inactive", double(copy.theInactive), 1},
        {"number", double(copy.theNumber), 0},
    });
    // The name falls back to the default of a new receiver, and the number 7 and the notes are
    // dropped as well: the copy is a new object that has yet to be named and numbered.
    EXPECT_EQ(Text(copy.theName), "Receiver");
    EXPECT_TRUE(copy.theNotes.IsEmpty());
}

TEST(InputObjectCopies, ABarrierKeepsEverythingButItsCosts) {
    // Nonzero values are given to the kept members and the costs alike. A 0 in the copy then means
    // that the cost was left behind, and not that there was nothing to copy.
    FBarrier source;
    source.theName = OdString("North wall");
    source.theNotes = OdString("phase 2");
    source.theType = 1;
    source.thePerturbationIncrement = 2.0f;
    source.thePerturbationsUp = 3;
    source.thePerturbationsDown = 4;
    source.theTopWidth = 6.0f;
    source.theRun = 3.0f;
    source.theRise = 1.5f;
    // 0.25 and 0.75 are exact in binary, so the table can use plain double literals. They differ
    // from each other so that exchanged left and right sides would be noticed.
    source.theLeftNRC = 0.25f;
    source.theRightNRC = 0.75f;
    source.theOnStructure = 1;
    source.theImportantReflections = 1;
    // The three costs have different values, yet the copy must show 0 for each, the same value
    // that a new barrier has for its cost per area.
    source.theCostPerArea = 25.0f;
    source.theCostPerVolume = 18.0f;
    source.theCostPerLength = 40.0f;
    source.theMaximumHeight = 20.0f;
    source.theMinimumHeight = 8.0f;
    source.theHeight = 14.0f;
    FBarrier copy(source);
    ExpectValues({
        {"type", double(copy.theType), 1},
        {"increment", copy.thePerturbationIncrement.Value(), 2},
        {"up", double(copy.thePerturbationsUp), 3},
        {"down", double(copy.thePerturbationsDown), 4},
        {"top width", copy.theTopWidth.Value(), 6},
        {"run", copy.theRun, 3},
        {"rise", copy.theRise, 1.5},
        {"left NRC", copy.theLeftNRC, 0.25},
        {"right NRC", copy.theRightNRC, 0.75},
        {"on structure", double(copy.theOnStructure), 1},
        {"important reflections", double(copy.theImportantReflections), 1},
        {"cost per area", copy.theCostPerArea.Value(), 0},
        {"cost per volume", copy.theCostPerVolume.Value(), 0},
        {"cost per length", copy.theCostPerLength.Value(), 0},
        {"maximum height", copy.theMaximumHeight.Value(), 20},
        {"minimum height", copy.theMinimumHeight.Value(), 8},
        {"height", copy.theHeight.Value(), 14},
    });
    EXPECT_EQ(Text(copy.theName), "Barrier");
    EXPECT_TRUE(copy.theNotes.IsEmpty());
    EXPECT_EQ(copy.thePoints.GetNum(), 0u);
}

TEST(InputObjectCopies, AreasLinesAndRoadwaysKeepTheirOwnMembers) {
    // The sources are filled first and copied together afterwards. The values differ from the
    // defaults tested above where those are known, for example resistivity 500 against 20000 and
    // percentage 60 against 20.
    FGroundZone ground;
    ground.theGroundType = 3;
    ground.theFlowResistivity = 500;
    ground.theName = OdString("field");
    FBuilding building;
    building.theAverageHeight = 22.0f;
    building.theBuildingPercentage = 60;
    building.theNotes = OdString("row");
    FTreeZone trees;
    trees.theAverageHeight = 40.0f;
    FContourZone contour;
    contour.theContourTolerance = 3;
    contour.theMinimumGridSpacing = 50.0f;
    contour.theGridHeight = 4.0f;
    FElevationLine line;
    line.theName = OdString("ridge");
    FRoadway roadway;
    roadway.thePavementType = 2;
    roadway.theOnStructure = 1;
    roadway.theSpeedConstraint = 35.0f;
    roadway.theFlowControlDevice = 2;
    roadway.theVehiclesAffected = 40;
    roadway.theWidth = 24.0f;
    roadway.theName = OdString("I-5");

    // Each copy goes through the copy constructor of the concrete class, so both the members of
    // that class and the treatment of name and notes are exercised per class.
    const FGroundZone groundCopy(ground);
    const FBuilding buildingCopy(building);
    const FTreeZone treesCopy(trees);
    const FContourZone contourCopy(contour);
    const FElevationLine lineCopy(line);
    const FRoadway roadwayCopy(roadway);
    ExpectValues({
        {"ground type", double(groundCopy.theGroundType), 3},
        {"ground resistivity", double(groundCopy.theFlowResistivity), 500},
        {"building height", buildingCopy.theAverageHeight.Value(), 22},
        {"building percentage", double(buildingCopy.theBuildingPercentage), 60},
        {"tree height", treesCopy.theAverageHeight.Value(), 40},
        {"contour tolerance", double(contourCopy.theContourTolerance), 3},
        {"contour spacing", contourCopy.theMinimumGridSpacing.Value(), 50},
        {"contour grid height", contourCopy.theGridHeight.Value(), 4},
        {"roadway pavement", double(roadwayCopy.thePavementType), 2},
        {"roadway on structure", double(roadwayCopy.theOnStructure), 1},
        {"roadway speed", roadwayCopy.theSpeedConstraint.Value(), 35},
        {"roadway device", double(roadwayCopy.theFlowControlDevice), 2},
        {"roadway affected", double(roadwayCopy.theVehiclesAffected), 40},
        {"roadway width", roadwayCopy.theWidth.Value(), 24},
    });
    EXPECT_EQ(Text(groundCopy.theName), "Ground Zone");
    EXPECT_TRUE(buildingCopy.theNotes.IsEmpty());
    EXPECT_EQ(Text(lineCopy.theName), "Terrain Line");
    EXPECT_EQ(Text(roadwayCopy.theName), "Roadway");
    // A roadway built directly has no traffic definition, and copying it must cope with the
    // unassigned reference. The case with traffic is in ACopiedRoadwayHasItsOwnTraffic.
    EXPECT_FALSE(roadwayCopy.theTraffic.IsAssigned()) << "no traffic to copy";
}

TEST(InputObjectCopies, ImageRoadwaysAndDXFPolylinesDuplicateAsNewObjects) {
    FPreferences preferences;
    FImageRoadway image;
    image.theName = OdString("image of Roadway1");
    // Duplicate hands over a new object that the caller owns, hence the unique_ptr. The
    // dynamic_cast that follows checks that the concrete class survived the call through the base
    // type, and it makes the later static_cast valid.
    std::unique_ptr<FPolylineObject> imageCopy(image.Duplicate(&preferences));
    ASSERT_NE(dynamic_cast<FImageRoadway*>(imageCopy.get()), nullptr);
    EXPECT_EQ(Text(static_cast<FImageRoadway*>(imageCopy.get())->theName), "ImageRoadway");
    // An image roadway makes points of its own class but does not number them: theNumber stays 0,
    // and no counter of the preferences moves, as the end of this test confirms.
    std::unique_ptr<FPoint> imagePoint(image.NewPoint(&preferences, nullptr));
    ASSERT_NE(dynamic_cast<FImageRoadPoint*>(imagePoint.get()), nullptr);
    EXPECT_EQ(imagePoint->theNumber, 0);

    // Name, closed flag and maximum are set to values that a new polyline does not have. The
    // duplicate answers with an empty name, 0 and 0, so it keeps the class and none of these three
    // members.
    FDXFPolyline polyline;
    polyline.theName = OdString("LAYER 3");
    polyline.theClosed = 1;
    polyline.theMaxPoints = 12;
    std::unique_ptr<FPolylineObject> polylineCopy(polyline.Duplicate(&preferences));
    auto* copied = dynamic_cast<FDXFPolyline*>(polylineCopy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->theName.IsEmpty());
    EXPECT_EQ(copied->IsClosed(), 0);
    EXPECT_EQ(copied->GetMaxPoints(), 0);
    // A DXF polyline makes no points at all, so there is nothing to own or delete here.
    EXPECT_EQ(polyline.NewPoint(&preferences, nullptr), nullptr);
    // Reads the counters from theReceiverCounter to theRVSurfacePointCounter as one run of
    // int16_t; the + 1 makes the last one part of the range. This relies on the members being
    // declared next to each other. Adding a counter between these two gives 25 values, and the
    // comparison with 24 zeros then fails.
    const std::vector<int16_t> counters(&preferences.theReceiverCounter,
                                        &preferences.theRVSurfacePointCounter + 1);
    EXPECT_EQ(counters, std::vector<int16_t>(24, 0)) << "nothing counted";
}

// ---- points an object makes, in a run ---------------------------------------------------------

class ObjectPoints : public RunWithPreferencesTest {
protected:
    // Runs after a failed assertion too, so the objects are released whatever the test reached.
    // They go before the base fixture tears down, because they were assigned to the run that it
    // set up.
    void TearDown() override {
        for (OdObject* object : held) object->Forget();
        RunWithPreferencesTest::TearDown();
    }

    // Makes point the next of object's points, as the input of a point does: assign, store,
    // append, then the object stored.
    void AddPoint(FPolylineObject& object, FPoint* point) {
        // A fatal assertion leaves only this function, not the test that called it. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, without which they would go on with
        // a point that was not added.
        ASSERT_NE(point, nullptr);
        ASSERT_EQ(point->Assign(base), 0);
        ASSERT_EQ(point->Store(OdDEEP), 0);
        ASSERT_EQ(object.GetPointSet()->Append(point, 1), 0);
        // Gives up the reference held since new. From here on the point belongs to the run and to
        // the object's set, so the argument must not also be owned by a unique_ptr. The tests
        // still use the pointer afterwards, as the point to copy.
        point->Forget();
        ASSERT_EQ(object.Store(OdDEEP), 0);
    }
    // object, assigned to the run; released at the end.
    template <class T>
    T* Stored(T* object) {
        // EXPECT and not ASSERT, because a fatal assertion can stand only in a function returning
        // void. After a failure the object is still put in the held list, so TearDown releases it
        // either way.
        EXPECT_EQ(object->Assign(base), 0);
        EXPECT_EQ(object->Store(OdDEEP), 0);
        held.push_back(object);
        return object;
    }

    // Objects for which TearDown owes one Forget. Stored adds to the list, and tests that get
    // their object from NewRoadway add it themselves.
    std::vector<OdObject*> held;
};

TEST_F(ObjectPoints, ADefaultBarrierPointTakesTheBarriersSegmentDefaults) {
    // The barrier is stored before its members are set, so the values that the point receives are
    // read from the object in memory and not from the run.
    auto* barrier = Stored(new FBarrier());
    barrier->thePerturbationIncrement = 2.0f;
    barrier->thePerturbationsUp = 2;
    barrier->thePerturbationsDown = 3;
    barrier->theHeight = 10.0f;
    barrier->theLeftNRC = 0.5f;
    barrier->theRightNRC = 0.8f;
    barrier->theOnStructure = 1;
    barrier->theImportantReflections = 1;
    barrier->theMaximumHeight = 30.0f;  // not a segment value
    // The counter is raised first and then used: from 4 it goes to 5, which becomes the point's
    // number, the end of its name "point5" and the counter's new value.
    preferences->theBarrierPointCounter = 4;
    std::unique_ptr<FPoint> made(barrier->NewPoint(preferences, nullptr));
    auto* point = dynamic_cast<FBarrierPoint*>(made.get());
    ASSERT_NE(point, nullptr);
    // 0.8f needs its suffix because 0.8 is not exact in float, whereas 0.5 is. The row for the
    // number shows the raised counter and not a value of the barrier.
    ExpectValues({
        {"increment", point->thePerturbationIncrement.Value(), 2},
        {"up", double(point->thePerturbationsUp), 2},
        {"down", double(point->thePerturbationsDown), 3},
        {"height", point->theHeight.Value(), 10},
        {"left NRC", point->theLeftNRC, 0.5},
        {"right NRC", point->theRightNRC, 0.8f},
        {"on structure", double(point->theOnStructure), 1},
        {"important reflections", double(point->theImportantReflections), 1},
        {"number", double(point->theNumber), 5},
    });
    EXPECT_EQ(Text(point->theName), "point5");
    EXPECT_EQ(preferences->theBarrierPointCounter, 5);
}

// A point to copy counts only when it is one of the object's own points: another object's
// point gives a default point.
TEST_F(ObjectPoints, OnlyAnOwnPointIsCopied) {
    // The three heights 9, 16 and 20 are all different, so the height of a new point tells at once
    // whether it came from the barrier, from its own point or from the foreign one.
    auto* barrier = Stored(new FBarrier());
    auto* other = Stored(new FBarrier());
    barrier->theHeight = 9.0f;
    auto* own = new FBarrierPoint();
    own->theHeight = 16.0f;
    own->theName = OdString("wall start");
    own->X() = 3.0f;
    ASSERT_NO_FATAL_FAILURE(AddPoint(*barrier, own));
    auto* foreign = new FBarrierPoint();
    foreign->theHeight = 20.0f;
    foreign->X() = 8.0f;
    ASSERT_NO_FATAL_FAILURE(AddPoint(*other, foreign));

    // The copy is number 1 although the barrier already has a point: that one was made with new
    // and so did not raise the counter, which counts the points numbered by NewPoint.
    std::unique_ptr<FPoint> fromOwn(barrier->NewPoint(preferences, own));
    auto* copied = dynamic_cast<FBarrierPoint*>(fromOwn.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->theHeight.Value(), 16.0f);
    EXPECT_EQ(copied->GetX(), 3.0f);
    EXPECT_EQ(Text(copied->theName), "point1") << "\"point\" and the new number, not the name";

    // The same barrier is asked with the other barrier's point. The result has height 9 and x 0
    // where the foreign point has 20 and 8, and it still uses up a number: the counter goes from 1
    // to 2.
    std::unique_ptr<FPoint> fromForeign(barrier->NewPoint(preferences, foreign));
    auto* fresh = dynamic_cast<FBarrierPoint*>(fromForeign.get());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->theHeight.Value(), 9.0f) << "the barrier's default, not the foreign point's";
    EXPECT_EQ(fresh->GetX(), 0.0f);
    EXPECT_EQ(fresh->theNumber, 2);
    EXPECT_EQ(Text(fresh->theName), "point2");

    // The same rule for a class with plain points. The foreign point's x of 8 does not come
    // through, but the zone's own 4 and 5 do. The zone counts separately: its two new points are
    // numbers 1 and 2 although the barrier counter already stands at 2.
    auto* zone = Stored(new FContourZone());
    auto* zonePoint = new FPoint(4.0f, 5.0f, 6.0f, 1);
    ASSERT_NO_FATAL_FAILURE(AddPoint(*zone, zonePoint));
    std::unique_ptr<FPoint> notOwn(zone->NewPoint(preferences, foreign));
    ASSERT_NE(notOwn, nullptr);
    EXPECT_EQ(notOwn->GetX(), 0.0f);
    std::unique_ptr<FPoint> zoneCopy(zone->NewPoint(preferences, zonePoint));
    ASSERT_NE(zoneCopy, nullptr);
    EXPECT_EQ(zoneCopy->GetX(), 4.0f);
    EXPECT_EQ(zoneCopy->GetY(), 5.0f);
    EXPECT_EQ(zoneCopy->theNumber, 2);
    // The text set beforehand shows that GetName actively clears its argument; with an empty
    // string, a call that did nothing would look the same.
    OdString name("unchanged");
    zoneCopy->GetName(name);
    EXPECT_TRUE(name.IsEmpty()) << "contour zone points have no name";
}

// Building rows, terrain lines, ground and tree zones: named points from their own counters,
// the number appended to the copied name.
TEST_F(ObjectPoints, NamedPointsAppendTheirNumberToTheName) {
    // The counter is a pointer to member, so one loop can set and read a different member of the
    // same preferences for each kind of object.
    struct Case {
        const char* what;
        FPolylineObject* object;
        int16_t FPreferences::*counter;
    };
    // Building the table also assigns and stores the four objects and puts them in the held list,
    // so nothing has to be released in the loop.
    const Case cases[] = {
        {"building row", Stored(new FBuilding()), &FPreferences::theBuildingPointCounter},
        {"terrain line", Stored(new FElevationLine()), &FPreferences::theElevationLinePointCounter},
        {"ground zone", Stored(new FGroundZone()), &FPreferences::theGroundZonePointCounter},
        {"tree zone", Stored(new FTreeZone()), &FPreferences::theTreeZonePointCounter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The source name already ends in a digit on purpose. With the counter at 6 the next
        // number is 7, and it is added to the whole name: "point5" becomes "point57", and the 5 is
        // not replaced.
        auto* own = new FNamedPoint();
        own->theName = OdString("point5");
        own->Y() = 11.0f;
        ASSERT_NO_FATAL_FAILURE(AddPoint(*c.object, own));
        (*preferences).*c.counter = 6;
        std::unique_ptr<FPoint> copy(c.object->NewPoint(preferences, own));
        ASSERT_NE(dynamic_cast<FNamedPoint*>(copy.get()), nullptr);
        OdString name;
        copy->GetName(name);
        EXPECT_EQ(Text(name), "point57");
        EXPECT_EQ(copy->theNumber, 7);
        EXPECT_EQ(copy->GetY(), 11.0f);
        // Without a point to copy, the name is built from "point" and the next number, 8. The copy
        // and the fresh point thus draw on the same counter, which moved from 6 to 8.
        std::unique_ptr<FPoint> fresh(c.object->NewPoint(preferences, nullptr));
        ASSERT_NE(fresh, nullptr);
        fresh->GetName(name);
        EXPECT_EQ(Text(name), "point8");
        EXPECT_EQ((*preferences).*c.counter, 8);
    }
}

TEST_F(ObjectPoints, AReceiverPointIsAPlainNumberedPoint) {
    auto* receiver = Stored(new FReceiver());
    // A point with coordinates and number 3 that belongs to no object. None of it may reach the
    // result, which has x 0 and number 1.
    FPoint somewhere(7.0f, 8.0f, 9.0f, 3);
    std::unique_ptr<FPoint> made(receiver->NewPoint(preferences, &somewhere));
    ASSERT_NE(made, nullptr);
    // typeid compares the exact class. A dynamic_cast to FPoint would also accept a derived class
    // such as FNamedPoint.
    EXPECT_EQ(typeid(*made), typeid(FPoint));
    EXPECT_EQ(made->GetX(), 0.0f) << "the point to copy is ignored";
    EXPECT_EQ(made->theNumber, 1);
    EXPECT_EQ(preferences->theReceiverPointCounter, 1);
}

// A roadway's point gets its own traffic: a copy of the roadway's for a new point, of the
// copied point's for a copy; pavement and structure flag follow the same rule.
TEST_F(ObjectPoints, RoadwayPointsTakeTheirOwnTraffic) {
    // The roadway comes from NewRoadway and not from new because a plain FRoadway has no traffic,
    // and this test needs one to compare with. It is put in the held list before the first
    // assertion on it, so that a failure there still releases it.
    FRoadway* roadway = preferences->NewRoadway(nullptr);
    ASSERT_NE(roadway, nullptr);
    held.push_back(roadway);
    ASSERT_EQ(roadway->Assign(base), 0);
    roadway->thePavementType = 1;
    roadway->theOnStructure = 1;
    ASSERT_EQ(roadway->Store(OdDEEP), 0);

    std::unique_ptr<FPoint> made(roadway->NewPoint(preferences, nullptr));
    // Ownership leaves the unique_ptr here because AddPoint later gives the point up with Forget;
    // a unique_ptr would delete it a second time.
    auto* point = dynamic_cast<FRoadPoint*>(made.release());
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->thePavementType, 1);
    EXPECT_EQ(point->theOnStructure, 1);
    EXPECT_EQ(point->theNumber, 1);
    EXPECT_EQ(Text(point->theName), "point1");
    ASSERT_TRUE(point->theTraffic.IsAssigned());
    // Compares the references and not their contents: the point must refer to a different
    // definition than the roadway, or editing the traffic of one would change the other.
    EXPECT_FALSE(point->theTraffic == roadway->theTraffic);
    // Now the point has pavement 3 and the roadway 1, so the 3 expected in the copy below can come
    // only from the point.
    point->thePavementType = 3;
    ASSERT_NO_FATAL_FAILURE(AddPoint(*roadway, point));

    std::unique_ptr<FPoint> copyMade(roadway->NewPoint(preferences, point));
    auto* copy = dynamic_cast<FRoadPoint*>(copyMade.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->thePavementType, 3) << "the copied point's pavement";
    EXPECT_EQ(copy->theNumber, 2);
    ASSERT_TRUE(copy->theTraffic.IsAssigned());
    EXPECT_FALSE(copy->theTraffic == point->theTraffic);
    FTrafficChoice* traffic = nullptr;
    // Get makes the definition available through the pointer, and the matching Unget below gives
    // it back, so the members are read between the two. A failed Get ends the test before the
    // pointer is used.
    ASSERT_EQ(copy->theTraffic.Get(traffic), 0);
    EXPECT_EQ(traffic->thePrivate, 1);
    EXPECT_EQ(traffic->theFlows.GetNum(), 5u);
    EXPECT_GE(copy->theTraffic.Unget(traffic), 0);
    EXPECT_EQ(preferences->theRoadPointCounter, 2);
}

// A stored roadway's copy refers to a definition of its own with the same flows.
TEST_F(ObjectPoints, ACopiedRoadwayHasItsOwnTraffic) {
    FRoadway* roadway = preferences->NewRoadway(nullptr);
    ASSERT_NE(roadway, nullptr);
    held.push_back(roadway);
    ASSERT_EQ(roadway->Assign(base), 0);
    ASSERT_EQ(roadway->Store(OdDEEP), 0);
    // The copy lives on the stack and is neither assigned nor stored, so it does not go into the
    // held list.
    FRoadway copy(*roadway);
    ASSERT_TRUE(copy.theTraffic.IsAssigned());
    EXPECT_FALSE(copy.theTraffic == roadway->theTraffic);
    FTrafficChoice* traffic = nullptr;
    ASSERT_EQ(copy.theTraffic.Get(traffic), 0);
    EXPECT_EQ(traffic->theFlows.GetNum(), 5u);
    // The traffic made for the copy belongs to the same run as the original, although the copy
    // itself was not assigned to it.
    EXPECT_EQ(traffic->GetBase(), base);
    EXPECT_GE(copy.theTraffic.Unget(traffic), 0);
}

// Preferences that cannot be stored after numbering a point: reported from the object's module;
// the point is still answered.
TEST(ObjectPointsWithoutARun, AFailedStoreOfThePreferencesIsReported) {
    // This is a plain TEST without a run: the preferences are not assigned to a base, which is
    // what makes storing them fail. The reporter is declared before the scope object that uses it
    // and so outlives it.
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter reports(reporter);
    FPreferences preferences;
    FBarrier barrier;
    FContourZone zone;
    FReceiver receiver;
    FBuilding building;
    for (FPolylineObject* object : std::vector<FPolylineObject*>{&barrier, &zone, &receiver,
                                                                 &building}) {
        // Clearing in each round lets the count of exactly one entry apply to the object at hand,
        // not to the sum over the loop.
        reporter.Clear();
        std::unique_ptr<FPoint> point(object->NewPoint(&preferences, nullptr));
        ASSERT_NE(point, nullptr);
        // Each of the four kinds gets number 1 from the same preferences, since each has its own
        // counter. The number is given even though the store failed.
        EXPECT_EQ(point->theNumber, 1);
        ASSERT_EQ(reporter.Entries().size(), 1u);
        EXPECT_EQ(reporter.Entries()[0].source, "nobject/fobject");
        EXPECT_LT(reporter.Entries()[0].status, 0);
    }
}

}  // namespace
