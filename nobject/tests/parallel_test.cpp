// Parallel-barrier objects: new points and their numbers, the copies of surfaces, analysis
// locations, roadways and designs, and a roadway of the section made from a roadway of the plan.
#include "runtest.h"

#include <appsvc/dberror.h>

#include <odcore/odcallback.h>

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// Each test starts in a new run with a transaction open, a stored preferences object and a stored
// traffic choice of two flows. Objects given to Hold stay alive until ReleaseHeld, which TearDown
// calls. A test that closes the run itself has to commit and call ReleaseHeld first, as two of the
// tests here do.
class ParallelRunTest : public RunKernelTest {
protected:
    void SetUp() override {
        RunKernelTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        // Success is 1 here, not 0 as with Assign, Store and CommitTransaction.
        ASSERT_EQ(base->BeginTransaction(), 1);
        preferences = Hold(new FPreferences());
        ASSERT_EQ(preferences->Assign(base), 0);
        ASSERT_EQ(preferences->Store(OdDEEP), 0);
        traffic = Hold(new FTrafficChoice());
        ASSERT_EQ(traffic->Assign(base), 0);
        traffic->theName = OdString("Main street");
        traffic->theTotalHourlyVolume = 1200;
        // Makes a flow of type 0 with volume 100 and one of type 2 with volume 300. FlowTypes
        // returns {0, 2} for any faithful copy of this traffic choice, and several tests compare
        // against that.
        for (int32_t type : {0, 2}) {
            auto* flow = new FVehicleFlowStruct();
            ASSERT_EQ(flow->Assign(base), 0);
            flow->theVehicleType = type;
            flow->theHourlyVolume = 100 * (type + 1);
            ASSERT_EQ(traffic->theFlows.Append(flow, 1), 0);
            // The flow is not held by the fixture. Once it is appended this reference is given up,
            // and the set is what leads to it.
            flow->Forget();
        }
        ASSERT_EQ(traffic->Store(OdDEEP), 0);
        // Swapped in last, so the entries a test looks at come from the test itself and not from
        // the setup.
        reporterBefore = SetDbErrorReporter(&reporter);
    }
    // The earlier reporter goes back first, because the recording one is a member and ends with
    // the fixture. Held objects are released before the commit and before the base class tears
    // down the run.
    void TearDown() override {
        SetDbErrorReporter(reporterBefore);
        ReleaseHeld();
        if (base != nullptr) base->CommitTransaction();
        RunKernelTest::TearDown();
    }
    // Takes over the caller's reference without adding one. An object passed here must not be
    // given Forget by the test as well, since ReleaseHeld does that once for each entry.
    template <class T>
    T* Hold(T* object) {
        held.push_back(object);
        return object;
    }
    // A point of the object at (x, y), assigned and appended.
    template <class Point, class Set>
    Point* AddPoint(Set& points, float x, float y, int16_t number) {
        auto* point = Hold(new Point());
        EXPECT_EQ(point->Assign(base), 0);
        point->X() = x;
        point->Y() = y;
        // The number is set directly and does not come from the counters in the preferences, so
        // points made here leave the counters as they are.
        point->theNumber = number;
        EXPECT_EQ(points.Append(point, 0), 0);
        return point;
    }
    // Holds the object, assigns it to the run and stores it as it was constructed. Fields set
    // afterwards are not part of that store; the design tests store the filled design again with
    // OdDEEP before copying it.
    template <class Object>
    Object* Stored(Object* object) {
        Hold(object);
        EXPECT_EQ(object->Assign(base), 0);
        EXPECT_EQ(object->Store(OdDEEP), 0);
        return object;
    }
    // The numbers of the points of set, in order.
    template <class Point, class Set>
    static std::vector<int16_t> Numbers(Set& set) {
        std::vector<int16_t> numbers;
        // Seek sets the position and Get with offset 0 reads there without moving on. A nonzero
        // result from Seek ends the walk, so an empty set gives an empty vector. The walk moves
        // the set's own position.
        for (int r = set.Seek(0, OdSTART); r == 0; r = set.Seek(1, OdCURRENT)) {
            Point* point = nullptr;
            EXPECT_EQ(set.Get(point, 0, OdCURRENT), 0);
            // The failed expectation above does not stop the function, so a null point has to end
            // the loop before it is used.
            if (point == nullptr) break;
            numbers.push_back(point->theNumber);
            set.Unget(point);
        }
        return numbers;
    }
    // The vehicle types of the flows a traffic reference names, loaded.
    static std::vector<int32_t> FlowTypes(FTrafficChoiceOnDemand& reference) {
        // Uses EXPECT throughout because the fatal ASSERT macros only work in functions returning
        // void. If the choice cannot be loaded the result is empty, and the caller's comparison
        // with {0, 2} fails too.
        std::vector<int32_t> types;
        FTrafficChoice* choice = nullptr;
        EXPECT_EQ(reference.Get(choice), 0);
        if (choice == nullptr) return types;
        for (int r = choice->theFlows.Seek(0, OdSTART); r == 0;
             r = choice->theFlows.Seek(1, OdCURRENT)) {
            FVehicleFlowStruct* flow = nullptr;
            EXPECT_EQ(choice->theFlows.Get(flow, 0, OdCURRENT), 0);
            if (flow == nullptr) break;
            types.push_back(flow->theVehicleType);
            choice->theFlows.Unget(flow);
        }
        // Given back only after the last flow, since the flows are reached through the loaded
        // choice.
        reference.Unget(choice);
        return types;
    }

    // Goes from the newest object to the oldest, so an object made later goes before the ones it
    // may refer to. Clearing the list lets a test call this halfway and TearDown call it again
    // without a second Forget. After it, preferences and traffic must not be used.
    void ReleaseHeld() {
        for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->Forget();
        held.clear();
    }

    // One owned reference for each entry, in the order of creation.
    std::vector<OdObject*> held;
    FPreferences* preferences = nullptr;
    FTrafficChoice* traffic = nullptr;
    FRecordingDbErrorReporter reporter;
    FDbErrorReporter* reporterBefore = nullptr;
};

TEST_F(ParallelRunTest, NewPointsAreCopiesOfTheirOwnPointsOnlyAndTakeTheNextNumber) {
    auto* surface = Stored(new RVSurface());
    // Differs from the 0.75 of its point below, so the result shows whether a new point took its
    // NRC from the surface or from the model. Both values are exact in binary, which allows the
    // exact comparison of float with double.
    surface->theNRC = 0.25f;
    RVSurfacePoint* own = AddPoint<RVSurfacePoint>(surface->thePoints, 3.0f, 4.0f, 2);
    own->theNRC = 0.75;
    own->theName = OdString("toe");
    auto* source = Stored(new RVSource());
    FPoint* sourcePoint = AddPoint<FPoint>(source->thePoints, 1.0f, 2.0f, 1);
    auto* location = Stored(new RVReceiver());
    AddPoint<FPoint>(location->thePoints, 5.0f, 6.0f, 1);
    // Three separate starting values, so a number drawn from the wrong counter shows at once.
    // NewPoint raises the counter and then uses it: 40 gives 41 for the first surface point.
    preferences->theRVSurfacePointCounter = 40;
    preferences->theRVSourcePointCounter = 10;
    preferences->theRVReceiverPointCounter = 20;

    // The rows run in order and share the counters, so each expected number depends on the rows
    // before it: surfaces take 41, 42, 43, the roadway 11, 12 and the location 21. Adding or
    // moving a row means working out the later numbers and the totals again. The model's own
    // number, 2 or 1, is not carried over.
    struct Case {
        const char* what;
        FPolylineObject* object;
        FPoint* model;
        int16_t number;
        float x;        // 0 for a default point
        double nrc;     // surfaces only
    } cases[] = {
        {"surface, no model: the surface's NRC", surface, nullptr, 41, 0.0f, 0.25},
        {"surface, its own point: a copy", surface, own, 42, 3.0f, 0.75},
        {"surface, another object's point: default", surface, sourcePoint, 43, 0.0f, 0.25},
        {"roadway, its own point", source, sourcePoint, 11, 1.0f, 0.0},
        {"roadway, a surface point: default", source, own, 12, 0.0f, 0.0},
        {"analysis location, no model", location, nullptr, 21, 0.0f, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FPoint* point = c.object->NewPoint(preferences, c.model);
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(point->theNumber, c.number);
        EXPECT_EQ(point->GetX(), c.x);
        // The object decides the type of the point, not the model: a surface given a plain FPoint
        // still makes an RVSurfacePoint, and a roadway given a surface point still makes a plain
        // one.
        auto* surfacePoint = dynamic_cast<RVSurfacePoint*>(point);
        EXPECT_EQ(surfacePoint != nullptr, c.object == surface);
        if (surfacePoint != nullptr) {
            EXPECT_EQ(surfacePoint->theNRC, c.nrc);
        }
        // NewPoint hands its reference to the caller and does not append the point, so it is
        // released here.
        point->Forget();
    }
    for (FPolylineObject* object : std::initializer_list<FPolylineObject*>{surface, source, location})
        EXPECT_EQ(object->NewPoint(nullptr, nullptr), nullptr) << "nothing to number it from";
    // 40 + 3, 10 + 2 and 20 + 1: the calls without preferences above used up no number.
    EXPECT_EQ(preferences->theRVSurfacePointCounter, 43);
    EXPECT_EQ(preferences->theRVSourcePointCounter, 12);
    EXPECT_EQ(preferences->theRVReceiverPointCounter, 21);
    EXPECT_TRUE(reporter.Entries().empty());
}

// Points numbered inside a batch leave the counters to the batch: the outermost batch stores
// them as it ends, and a run opened again numbers on from there.
TEST_F(ParallelRunTest, ABatchOfNewPointsStoresTheCountersOnceAsItEnds) {
    auto* surface = Stored(new RVSurface());
    auto* source = Stored(new RVSource());
    auto* location = Stored(new RVReceiver());
    preferences->theRVSurfacePointCounter = 40;
    preferences->theRVSourcePointCounter = 10;
    preferences->theRVReceiverPointCounter = 20;
    {
        // The scopes matter, as a batch ends when its object is destroyed. Three surface points
        // are made directly in the outer batch, and one roadway and one location point in the
        // inner one, so the numbers of both levels have to reach the store.
        FPreferences::StoreBatch outer(*preferences);
        for (int i = 0; i < 3; ++i) {
            FPoint* point = surface->NewPoint(preferences, nullptr);
            ASSERT_NE(point, nullptr);
            point->Forget();
        }
        {
            FPreferences::StoreBatch inner(*preferences);
            for (FPolylineObject* object : std::initializer_list<FPolylineObject*>{source, location}) {
                FPoint* point = object->NewPoint(preferences, nullptr);
                ASSERT_NE(point, nullptr);
                point->Forget();
            }
        }
    }
    // Commit, release and close come before the run is opened again, so the values below are read
    // from the database and not from the object still in memory. The preferences member is no
    // longer valid from here on, which is why read is used instead.
    ASSERT_EQ(base->CommitTransaction(), 0);
    ReleaseHeld();
    ASSERT_NO_FATAL_FAILURE(CloseRun());
    ASSERT_NO_FATAL_FAILURE(OpenRun());
    // Leaves a transaction open for the commit in TearDown.
    ASSERT_EQ(base->BeginTransaction(), 1);
    FPreferencesAllSet extent(base);
    FPreferences* read = nullptr;
    ASSERT_EQ(extent.Get(read, 0, OdSTART), 0);
    ASSERT_NE(read, nullptr);
    // 40 + 3 from the outer batch; the inner one accounts for 10 + 1 and 20 + 1.
    EXPECT_EQ(read->theRVSurfacePointCounter, 43);
    EXPECT_EQ(read->theRVSourcePointCounter, 11);
    EXPECT_EQ(read->theRVReceiverPointCounter, 21);
    // This surface is never assigned to the run. Numbering needs only the preferences, and it goes
    // on from the stored 43 to 44.
    auto* again = Hold(new RVSurface());
    FPoint* next = again->NewPoint(read, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->theNumber, 44);
    next->Forget();
    extent.Unget(read);
    EXPECT_TRUE(reporter.Entries().empty());
}

TEST_F(ParallelRunTest, CopiesOfTheSectionsObjects) {
    auto* design = Stored(new RVDesign());
    auto* surface = Stored(new RVSurface());
    surface->theName = OdString("South wall");
    surface->theNotes = OdString("absorptive");
    surface->theNRC = 0.5f;
    surface->theDesign.SetReference(design, 0);
    // The numbers 7 and 8 must survive in the copy of the surface, while the copies of the
    // location and the roadway get 0 for their points instead of 4 and 6.
    AddPoint<RVSurfacePoint>(surface->thePoints, 0.0f, 0.0f, 7);
    AddPoint<RVSurfacePoint>(surface->thePoints, 0.0f, 12.0f, 8);
    auto* location = Stored(new RVReceiver());
    location->theName = OdString("PReceiver3");
    location->theNumber = 3;
    location->theComputedIncrease = 2.5f;
    location->theDesign.SetReference(design, 0);
    AddPoint<FPoint>(location->thePoints, 40.0f, 5.0f, 4);
    auto* source = Stored(new RVSource());
    source->theName = OdString("EB lanes");
    source->thePavementType = 3;
    source->theNumber = 2;
    source->theTrafficChoice = traffic;
    AddPoint<FPoint>(source->thePoints, 20.0f, 2.0f, 6);

    // Duplicate returns a more general type, hence the cast, and a reference that the caller owns,
    // hence Hold.
    auto* surfaceCopy = Hold(static_cast<RVSurface*>(surface->Duplicate(preferences)));
    EXPECT_EQ(surfaceCopy->theName, OdString("South wall"));
    EXPECT_EQ(surfaceCopy->theNotes, OdString("absorptive"));
    EXPECT_EQ(surfaceCopy->theNRC, 0.5f);
    EXPECT_TRUE(surfaceCopy->theDesign == design);
    EXPECT_EQ((Numbers<RVSurfacePoint>(surfaceCopy->thePoints)), (std::vector<int16_t>{7, 8}));

    auto* locationCopy = Hold(static_cast<RVReceiver*>(location->Duplicate(preferences)));
    EXPECT_EQ(locationCopy->theName, OdString("PReceiver3"));
    EXPECT_EQ(locationCopy->theNumber, 3);
    // The computed 2.5 is not copied. The copy holds the largest finite float in its place.
    EXPECT_EQ(locationCopy->theComputedIncrease, 3.4028234663852886e38f);
    EXPECT_TRUE(locationCopy->theDesign == design);
    EXPECT_EQ((Numbers<FPoint>(locationCopy->thePoints)), (std::vector<int16_t>{0}));

    auto* sourceCopy = Hold(static_cast<RVSource*>(source->Duplicate(preferences)));
    EXPECT_EQ(sourceCopy->theName, OdString("EB lanes"));
    EXPECT_EQ(sourceCopy->thePavementType, 3);
    EXPECT_EQ(sourceCopy->theNumber, 2);
    EXPECT_EQ((Numbers<FPoint>(sourceCopy->thePoints)), (std::vector<int16_t>{0}));
    ASSERT_TRUE(sourceCopy->theTrafficChoice.IsAssigned());
    // The reference must name a different object, yet one with the same flows. Changing the
    // traffic of the copy then leaves that of the original alone.
    EXPECT_FALSE(sourceCopy->theTrafficChoice == traffic);  // its own, never shared
    EXPECT_EQ(FlowTypes(sourceCopy->theTrafficChoice), (std::vector<int32_t>{0, 2}));

    // The copies store with everything they hold.
    for (OdObject* copy : std::initializer_list<OdObject*>{surfaceCopy, locationCopy, sourceCopy}) {
        // Copies from Duplicate are assigned by the caller before they are stored, unlike a copied
        // RVDesign, which already has the base of its original.
        ASSERT_EQ(copy->Assign(base), 0);
        EXPECT_EQ(copy->Store(OdDEEP), 0);
    }
    ASSERT_EQ(base->CommitTransaction(), 0);
    // Opens a transaction for TearDown to commit. The reporter is looked at after the commit
    // above, so errors raised by it count as well.
    ASSERT_EQ(base->BeginTransaction(), 1);
    EXPECT_TRUE(reporter.Entries().empty());
}

TEST_F(ParallelRunTest, ADesignCopyStartsUncalculatedInNameButKeepsItsState) {
    // The modified flag and the calculation state vary separately, to show that the copy takes
    // both over as they are, whatever the original went through.
    struct Case {
        const char* what;
        int16_t modified;
        int32_t state;
    } cases[] = {{"calculated", 0, 1}, {"failed and edited", 1, 2}, {"never calculated", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* design = Stored(new RVDesign());
        design->theName = OdString("PB Design4");
        design->theVersionText = OdString("RKV 2.0");
        design->theModified = c.modified;
        design->theCalcState = c.state;
        AddPoint<FPoint>(design->thePoints, 0.0f, 0.0f, 1);
        AddPoint<FPoint>(design->thePoints, 100.0f, 0.0f, 2);
        for (const char* name : {"A", "B"}) {
            auto* location = Stored(new RVReceiver());
            location->theName = OdString(name);
            location->theComputedIncrease = 1.5f;
            // The link runs both ways: the location names its design here, and the design lists
            // the location through Append below. The copy has to rebuild both directions.
            location->theDesign.SetReference(design, 0);
            AddPoint<FPoint>(location->thePoints, 50.0f, 5.0f, 3);
            ASSERT_EQ(design->theReceivers.Append(location, 0), 0);
        }
        auto* source = Stored(new RVSource());
        source->theTrafficChoice = traffic;
        source->theDesign.SetReference(design, 0);
        ASSERT_EQ(design->theSources.Append(source, 0), 0);
        auto* surface = Stored(new RVSurface());
        surface->theDesign.SetReference(design, 0);
        ASSERT_EQ(design->theSurfaces.Append(surface, 0), 0);
        // Stores the design again now that its sets are filled, before it is copied.
        ASSERT_EQ(design->Store(OdDEEP), 0);

        // The copy constructor copies the locations, roadways and surfaces along with the design,
        // not just the references to them.
        auto* copy = Hold(new RVDesign(*design));
        EXPECT_EQ(copy->GetBase(), base);
        EXPECT_EQ(copy->theName, OdString("PB Design4"));
        EXPECT_EQ(copy->theVersionText, OdString(""));
        EXPECT_EQ(copy->theModified, c.modified);
        EXPECT_EQ(copy->theCalcState, c.state);
        EXPECT_EQ(copy->thePoints.GetNum(), 2u);
        ASSERT_EQ(copy->theReceivers.GetNum(), 2u);
        ASSERT_EQ(copy->theSources.GetNum(), 1u);
        ASSERT_EQ(copy->theSurfaces.GetNum(), 1u);
        std::vector<std::string> names;
        for (int r = copy->theReceivers.Seek(0, OdSTART); r == 0;
             r = copy->theReceivers.Seek(1, OdCURRENT)) {
            RVReceiver* location = nullptr;
            ASSERT_EQ(copy->theReceivers.Get(location, 0, OdCURRENT), 0);
            // A copied location must point at the new design. Were the reference taken over
            // unchanged, it would still lead back to the original.
            EXPECT_FALSE(location->theDesign == design);
            EXPECT_TRUE(location->theDesign == copy);
            EXPECT_EQ(location->theComputedIncrease, 3.4028234663852886e38f);
            OdString name;
            location->GetName(name);
            names.push_back(name.StrGet());
            copy->theReceivers.Unget(location);
        }
        // Checks the order as well as the names: the walk over the copy meets the locations as
        // they were appended.
        EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
        RVSource* sourceCopy = nullptr;
        ASSERT_EQ(copy->theSources.Get(sourceCopy, 0, OdSTART), 0);
        EXPECT_TRUE(sourceCopy->theDesign == copy);
        EXPECT_FALSE(sourceCopy->theTrafficChoice == traffic);
        copy->theSources.Unget(sourceCopy);
        // No Assign is needed first, as the copy got its base from the constructor.
        EXPECT_EQ(copy->Store(OdDEEP), 0);
    }
    EXPECT_TRUE(reporter.Entries().empty());
}

TEST_F(ParallelRunTest, ARoadwayOfTheSectionFromARoadwayOfThePlan) {
    auto* roadway = Stored(new FRoadway());
    roadway->theName = OdString("Roadway3");
    auto* point = Stored(new FRoadPoint());
    point->thePavementType = 2;
    point->theTraffic = traffic;

    // The name comes from the roadway, the pavement type and the traffic from its point. Number,
    // points and design are not taken over and start as 0, none and unassigned.
    RVSource source(roadway, point);
    OdString name;
    source.GetName(name);
    EXPECT_EQ(name, OdString("Roadway3"));
    EXPECT_EQ(source.thePavementType, 2);
    EXPECT_EQ(source.theNumber, 0);
    EXPECT_EQ(source.thePoints.GetNum(), 0u);
    EXPECT_FALSE(source.theDesign.IsAssigned());
    ASSERT_TRUE(source.theTrafficChoice.IsAssigned());
    EXPECT_FALSE(source.theTrafficChoice == traffic);
    EXPECT_EQ(FlowTypes(source.theTrafficChoice), (std::vector<int32_t>{0, 2}));
    EXPECT_TRUE(reporter.Entries().empty());

    // A roadway of no run: its traffic copy cannot be assigned; reported, the reference empty.
    FRoadway loose;
    // Uses the same point as above, whose traffic is stored in the run. Only the roadway differs,
    // so it is the roadway's base that the traffic copy is assigned to.
    RVSource orphan(&loose, point);
    EXPECT_FALSE(orphan.theTrafficChoice.IsAssigned());
    ASSERT_FALSE(reporter.Entries().empty());
    EXPECT_EQ(reporter.Entries().back().source, "nobject/rvdesign");

    auto* receiver = Stored(new FReceiver());
    receiver->theName = OdString("Receiver12");
    // Only the name comes from the plan's receiver. The computed increase starts at the same
    // largest float that a copied location gets.
    RVReceiver location(receiver);
    location.GetName(name);
    EXPECT_EQ(name, OdString("Receiver12"));
    EXPECT_EQ(location.theComputedIncrease, 3.4028234663852886e38f);
    RVDesign design;
    design.GetName(name);
    EXPECT_EQ(name, OdString("PB Design"));
    design.GetDescription(name);
    EXPECT_EQ(name, OdString(""));
}

// Another process finds the copied design (empty version text) with its copied locations and
// roadway, each pointing at it, the roadway with a traffic definition of its own. 0 when all
// holds, else the number of the first check that failed.
int ReadDesignCopyInChild(OdBase* base) {
    // Failures are returned as numbers because a failed test macro in the child process would not
    // count in the parent. The caller uses 1 for a run that did not open, so the numbers here
    // begin at 2.
    RVDesignAllSet designs(base);
    if (designs.GetNum() != 2) return 2;
    for (long i = 0; i < 2; ++i) {
        RVDesign* design = nullptr;
        if (designs.Get(design, i, OdSTART) != 0) return 3;
        const bool copy = design->theVersionText == OdString("");
        // Failures are collected here and not returned at once, so that the design is given back
        // before the function leaves.
        int failed = 0;
        if (copy) {
            if (design->theCalcState != 1 || design->theReceivers.GetNum() != 2) failed = 4;
            // Stops at the first failure, which keeps the number of the earliest check. Each
            // location is fetched by its position from the start.
            for (long k = 0; failed == 0 && k < 2; ++k) {
                RVReceiver* location = nullptr;
                if (design->theReceivers.Get(location, k, OdSTART) != 0) {
                    failed = 5;
                    break;
                }
                if (location->theComputedIncrease != 3.4028234663852886e38f ||
                    !(location->theDesign == design) || location->thePoints.GetNum() != 1)
                    failed = 6;
                design->theReceivers.Unget(location);
            }
            RVSource* source = nullptr;
            if (failed == 0 && design->theSources.Get(source, 0, OdSTART) == 0) {
                FTrafficChoice* traffic = nullptr;
                // The order of the conditions matters: the flows are counted only after Get has
                // succeeded. For a roadway pointing at the wrong design, Get is not called at all
                // and traffic stays null, which the test before Unget allows for.
                if (!(source->theDesign == design) || source->theTrafficChoice.Get(traffic) != 0 ||
                    traffic->theFlows.GetNum() != 2)
                    failed = 7;
                if (traffic != nullptr) source->theTrafficChoice.Unget(traffic);
                design->theSources.Unget(source);
            } else if (failed == 0) {
                failed = 8;
            }
        }
        designs.Unget(design);
        if (failed != 0) return failed;
    }
    return 0;
}

TEST_F(ParallelRunTest, ACopiedDesignIsReadByAnotherProcess) {
    auto* design = Stored(new RVDesign());
    design->theVersionText = OdString("RKV 2.0");
    design->theCalcState = 1;
    for (int k = 0; k < 2; ++k) {
        auto* location = Stored(new RVReceiver());
        // A value the copy must not show: the child expects the largest float there, and returns 6
        // if it finds this one.
        location->theComputedIncrease = 4.0f;
        location->theDesign.SetReference(design, 0);
        AddPoint<FPoint>(location->thePoints, 50.0f, 5.0f, 3);
        ASSERT_EQ(design->theReceivers.Append(location, 0), 0);
    }
    auto* source = Stored(new RVSource());
    source->theTrafficChoice = traffic;
    source->theDesign.SetReference(design, 0);
    ASSERT_EQ(design->theSources.Append(source, 0), 0);
    ASSERT_EQ(design->Store(OdDEEP), 0);
    auto* copy = Hold(new RVDesign(*design));
    ASSERT_EQ(copy->Store(OdDEEP), 0);
    // The other process can only see what has been committed. The objects are then released and
    // the run closed before the fork, so the child does not inherit an open run.
    ASSERT_EQ(base->CommitTransaction(), 0);
    EXPECT_TRUE(reporter.Entries().empty());
    ReleaseHeld();
    ASSERT_NO_FATAL_FAILURE(CloseRun());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens the run for itself; a result above 0 means it is open.
        const int opened = root->GetBase(OdString(""), OdString(kDatabase), 1, base, 0, nullptr);
        // _exit ends the child without running exit handlers or flushing buffers copied from the
        // parent, and keeps it from going on into TearDown and the remaining tests.
        _exit(opened > 0 ? ReadDesignCopyInChild(base) : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False when a signal ended the child, so a crash is told apart from a failed check. Otherwise
    // the exit status below is the number of that check: 8, for example, means the copied design's
    // roadway could not be fetched.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
