// The preferences as the factory of a run's input objects: numbering and naming of each kind,
// the traffic a new roadway gets, the receiver defaults, the refusal of a full counter and the
// reports of failed stores.
#include "factories_fixture.h"

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>

#include <odcore/odcallback.h>
#include <odcore/odtransaction.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// OdString may hand back a null pointer, and a std::string built from null is undefined, so null
// reads as an empty string here.
std::string Text(const OdString& text) { return text.StrGet() ? text.StrGet() : ""; }

// The thirteen object counters of the preferences (members 24 to 36).
std::vector<int16_t> ObjectCounters(const FPreferences& preferences) {
    // The thirteen counters are read as one run of int16_t starting at theReceiverCounter. This
    // holds only while FPreferences declares them next to each other in that order; a member of
    // another type placed between them would turn up as a counter.
    const int16_t* first = &preferences.theReceiverCounter;
    return std::vector<int16_t>(first, first + 13);
}

// The tests work on the inherited preferences and base with a transaction already open, which is
// why a test that commits has to begin a new one before it reads again.
class Factories : public RunWithPreferencesTest {
protected:
    // Counts the definitions in the database itself, not those a test holds, so it shows whether a
    // factory stored one or left one behind after a failure.
    uint32_t StoredTrafficDefinitions() {
        FTrafficChoiceAllSet all(base);
        return all.GetNum();
    }
};

TEST_F(Factories, TheFirstReceiverIsNumberOneAndItsDuplicateNumberTwo) {
    // The level differs from the built-in default of 0, so finding 55.5 in the new receiver proves
    // that it was copied from the preferences.
    preferences->theReceiverExistingLevel = 55.5f;
    FReceiver* first = preferences->NewReceiver(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Text(first->theName), "Receiver1");
    EXPECT_EQ(first->theNumber, 1);
    EXPECT_EQ(first->theExistingLevel, 55.5f) << "a new receiver takes the receiver defaults";
    // These two changes are made on the object alone. The preferences still hold other values, so
    // a duplicate that shows 71 and inactive must have copied its source and not the defaults.
    first->theImpactCriteria = 71.0f;
    first->SetActive(0);

    // The preferences are passed because the copy draws its number from the same counter. A result
    // of another type would become null in the cast and stop at the assertion below.
    auto* second = dynamic_cast<FReceiver*>(first->Duplicate(preferences));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Text(second->theName), "Receiver2");
    EXPECT_EQ(second->theNumber, 2);
    EXPECT_EQ(second->theImpactCriteria, 71.0f);
    EXPECT_FALSE(second->IsActive());
    EXPECT_EQ(preferences->theReceiverCounter, 2);
    first->Forget();
    second->Forget();

    // The counter is stored with the preferences: a fresh read of them carries on from it.
    ASSERT_EQ(base->CommitTransaction(), 0);
    // Success is 1 here, whereas CommitTransaction, Get and Store answer 0.
    ASSERT_EQ(base->BeginTransaction(), 1);
    FPreferencesAllSet all(base);
    FPreferences* loaded = nullptr;
    ASSERT_EQ(all.Get(loaded, 0, OdSTART), 0);
    EXPECT_EQ(loaded->theReceiverCounter, 2);
    EXPECT_GE(all.Unget(loaded), 0);
}

TEST_F(Factories, AFreshRoadwayGetsAPrivateTrafficDefinitionWithFiveFlows) {
    FRoadway* roadway = preferences->NewRoadway(nullptr);
    ASSERT_NE(roadway, nullptr);
    EXPECT_EQ(Text(roadway->theName), "Roadway1");
    EXPECT_EQ(preferences->theRoadwayCounter, 1);
    // One roadway made without a source uses a number from two counters, its own and that of the
    // traffic definition made for it.
    EXPECT_EQ(preferences->theTrafficCounter, 1);
    FTrafficChoice* traffic = nullptr;
    ASSERT_EQ(roadway->theTraffic.Get(traffic), 0);
    ASSERT_NE(traffic, nullptr);
    EXPECT_EQ(Text(traffic->theName), "traffic1");
    EXPECT_EQ(traffic->thePrivate, 1);
    ASSERT_EQ(traffic->theFlows.GetNum(), 5u);
    std::vector<int32_t> types;
    FVehicleFlowStruct* flow = nullptr;
    // The first Get goes to offset 0 from the start, each later one moves 1 on from the current
    // position, and the first non-zero result ends the loop. Each successful Get is paired with an
    // Unget.
    for (int r = traffic->theFlows.Get(flow, 0, OdSTART); r == 0;
         r = traffic->theFlows.Get(flow, 1, OdCURRENT)) {
        types.push_back(flow->theVehicleType);
        EXPECT_GE(traffic->theFlows.Unget(flow), 0);
    }
    // Vectors are compared, so the order counts too: the flows must stand in the set by ascending
    // vehicle type, 0 to 4.
    EXPECT_EQ(types, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_GE(roadway->theTraffic.Unget(traffic), 0);

    // Stored as the caller stores it, its duplicate is the next roadway with a definition of
    // its own in the same database.
    ASSERT_EQ(roadway->Assign(base), 0);
    ASSERT_EQ(roadway->Store(OdDEEP), 0);
    auto* copy = dynamic_cast<FRoadway*>(roadway->Duplicate(preferences));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Text(copy->theName), "Roadway2");
    // A shared definition would make an edit to one roadway's traffic change the other's as well.
    EXPECT_FALSE(copy->theTraffic == roadway->theTraffic);
    // The test stores the first roadway but not the copy, so the second definition counted here
    // was stored by the factory while it made the duplicate.
    EXPECT_EQ(StoredTrafficDefinitions(), 2u);
    copy->Forget();
    roadway->Forget();
}

// Every factory of a kind with a counter: a new object named with the counter, a copy named
// like a new one.
TEST_F(Factories, EachKindIsNumberedFromItsOwnCounter) {
    struct Case {
        const char* what;
        // Taking and answering the common base type lets one signature serve all six factories. A
        // null source stays null through dynamic_cast and so asks for a new object.
        std::function<FPolylineObject*(FPolylineObject*)> make;
        // A pointer to member, so that the loop can both read the counter and work out its place
        // among the thirteen.
        int16_t FPreferences::*counter;
        const char* firstName;
        const char* secondName;
    };
    const Case cases[] = {
        {"barrier",
         [&](FPolylineObject* s) { return preferences->NewBarrier(dynamic_cast<FBarrier*>(s)); },
         &FPreferences::theBarrierCounter, "Barrier1", "Barrier2"},
        {"tree zone",
         [&](FPolylineObject* s) { return preferences->NewTreeZone(dynamic_cast<FTreeZone*>(s)); },
         &FPreferences::theTreeZoneCounter, "Tree Zone1", "Tree Zone2"},
        {"ground zone",
         [&](FPolylineObject* s) {
             return preferences->NewGroundZone(dynamic_cast<FGroundZone*>(s));
         },
         &FPreferences::theGroundZoneCounter, "Ground Zone1", "Ground Zone2"},
        {"terrain line",
         [&](FPolylineObject* s) {
             return preferences->NewElevationLine(dynamic_cast<FElevationLine*>(s));
         },
         &FPreferences::theElevationLineCounter, "Terrain Line1", "Terrain Line2"},
        {"building row",
         [&](FPolylineObject* s) { return preferences->NewBuilding(dynamic_cast<FBuilding*>(s)); },
         &FPreferences::theBuildingCounter, "Building1", "Building2"},
        {"contour zone",
         [&](FPolylineObject* s) {
             return preferences->NewContourZone(dynamic_cast<FContourZone*>(s));
         },
         &FPreferences::theContourZoneCounter, "Contour Zone1", "Contour Zone2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, because earlier cases have moved their own counters: when the
        // tree zone starts, theBarrierCounter already stands at 2.
        const std::vector<int16_t> before = ObjectCounters(*preferences);
        FPolylineObject* first = c.make(nullptr);
        ASSERT_NE(first, nullptr);
        OdString name;
        first->GetName(name);
        EXPECT_EQ(Text(name), c.firstName);
        // With the source renamed, a copy that inherited its name would be called "renamed"; only
        // one named from the counter gets the expected second name.
        first->SetName(OdString("renamed"));
        FPolylineObject* second = first->Duplicate(preferences);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->GetObjectType(), first->GetObjectType());
        second->GetName(name);
        EXPECT_EQ(Text(name), c.secondName);
        EXPECT_EQ((*preferences).*c.counter, 2);
        // No other counter moved.
        std::vector<int16_t> after = ObjectCounters(*preferences);
        // The distance between the two addresses is the counter's index in the vector
        // ObjectCounters returns. Putting the old value back at that index leaves the comparison
        // to cover the other twelve.
        const auto index = &((*preferences).*c.counter) - &preferences->theReceiverCounter;
        after[index] = before[index];
        EXPECT_EQ(after, before);
        first->Forget();
        second->Forget();
    }
}

TEST_F(Factories, ADefaultObjectIsCopiedWhenNoSourceIsGiven) {
    auto* wall = new FBarrier();
    wall->theType = 1;
    wall->theHeight = 12.0f;
    wall->theCostPerArea = 30.0f;
    // The preferences now hold the barrier as well as the test does, and NewBarrier(nullptr)
    // copies this object in place of using built-in values.
    preferences->theDefaultBarrier = wall;
    FBarrier* made = preferences->NewBarrier(nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->theType, 1);
    EXPECT_EQ(made->theHeight.Value(), 12.0f);
    // The cost is the one value set above that does not come across: the default has 30, the new
    // barrier 0, while type and height are taken over.
    EXPECT_EQ(made->theCostPerArea.Value(), 0.0f);
    EXPECT_EQ(Text(made->theName), "Barrier1");
    made->Forget();
    // The preferences release the default they hold.
    preferences->theDefaultBarrier = nullptr;
    // Drops the test's own reference, after the one held by the preferences has been cleared.
    wall->Forget();
}

TEST_F(Factories, ACopiedTrafficDefinitionIsNamedLikeANewOne) {
    auto* library = new FTrafficChoice();
    ASSERT_EQ(library->Assign(base), 0);
    library->theName = OdString("Main street");
    library->theTotalHourlyVolume = 900;
    auto* flow = new FVehicleFlowStruct();
    ASSERT_EQ(flow->Assign(base), 0);
    flow->theVehicleType = 2;
    ASSERT_EQ(library->theFlows.Append(flow, 1), 0);
    // The set keeps the flow record after the test has let go of it; the copy's count of one flow
    // below depends on that.
    flow->Forget();
    ASSERT_EQ(library->Store(OdDEEP), 0);
    // Starting at 4 makes the expected name "traffic5", which can come neither from the source's
    // name nor from a counter that starts afresh.
    preferences->theTrafficCounter = 4;
    FTrafficChoice* copy = preferences->NewTrafficChoice(library);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Text(copy->theName), "traffic5");
    EXPECT_EQ(copy->theTotalHourlyVolume, 900);
    EXPECT_EQ(copy->theFlows.GetNum(), 1u);
    EXPECT_EQ(preferences->theTrafficCounter, 5);
    // The definition is asked for directly, not through NewRoadway, so the roadway counter stays
    // where it was.
    EXPECT_EQ(preferences->theRoadwayCounter, 0);
    copy->Forget();
    library->Forget();
}

TEST_F(Factories, AnEmissionObjectIsNeitherCountedNorRenamed) {
    // A counter other than zero makes a wrong step visible, whether a number were appended to the
    // name or the counter were moved or reset.
    preferences->theTrafficCounter = 7;
    const std::vector<int16_t> before = ObjectCounters(*preferences);
    FEmission* fresh = preferences->NewEmission(nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(ObjectCounters(*preferences), before);
    fresh->theName = OdString("summer");
    FEmission* copy = preferences->NewEmission(fresh);
    ASSERT_NE(copy, nullptr);
    // The source is called "summer" by now, so the factory does not carry the name over either.
    EXPECT_TRUE(copy->theName.IsEmpty()) << "the copy's empty name, nothing appended";
    EXPECT_EQ(ObjectCounters(*preferences), before);
    copy->Forget();
    fresh->Forget();
}

TEST_F(Factories, TheReceiverDefaultsComeFromAReceiverOrGoBack) {
    FReceiver model;
    // All seven values differ from one another and from the built-in defaults checked at the end,
    // so a member that is skipped or swapped with another shows up in the comparison.
    model.theHeight = 6.5f;
    model.theDwellingUnits = 3;
    model.theAdjustmentFactor = -2.0f;
    model.theNoiseReductionGoal = 9.0f;
    model.theExistingLevel = 61.0f;
    model.theImpactCriteria = 67.0f;
    model.theSubstantialIncrease = 15.0f;
    preferences->SetReceiverDefaults(&model);
    FReceiver* made = preferences->NewReceiver(nullptr);
    ASSERT_NE(made, nullptr);
    // The defaults are read back through a new receiver, which checks both steps at once:
    // SetReceiverDefaults filling the preferences and NewReceiver copying from them. Everything is
    // turned into float so that one vector can be compared.
    const float taken[] = {made->theHeight.Value(), float(made->theDwellingUnits),
                           made->theAdjustmentFactor, made->theNoiseReductionGoal,
                           made->theExistingLevel, made->theImpactCriteria,
                           made->theSubstantialIncrease};
    EXPECT_EQ(std::vector<float>(std::begin(taken), std::end(taken)),
              (std::vector<float>{6.5f, 3, -2, 9, 61, 67, 15}));
    made->Forget();

    // Null means going back to the built-in values. This time the preferences are read directly,
    // without a receiver in between.
    preferences->SetReceiverDefaults(nullptr);
    const float restored[] = {preferences->theReceiverHeight.Value(),
                              float(preferences->theReceiverDwellingUnits),
                              preferences->theReceiverAdjustmentFactor,
                              preferences->theReceiverNoiseReductionGoal,
                              preferences->theReceiverExistingLevel,
                              preferences->theReceiverImpactCriteria,
                              preferences->theReceiverSubstantialIncrease};
    EXPECT_EQ(std::vector<float>(std::begin(restored), std::end(restored)),
              (std::vector<float>{4.92f, 1, 0, 8, 0, 66, 10}));
}

// A counter that has given 32767 numbers gives no more: the user is told, nothing is made,
// counted or stored, and numbers never wrap to negative ones.
TEST_F(Factories, AFullCounterRefusesWithAMessage) {
    struct Case {
        // The text goes to ExpectRefusal as well as into the trace, so its wording is part of what
        // is tested and not just a label.
        const char* what;
        int16_t FPreferences::*counter;
        std::function<OdObject*()> make;
    };
    // Points are made by the object they belong to, but their numbers come from counters in the
    // preferences. These three only serve to call NewPoint and are never stored.
    FBarrier barrier;
    FContourZone zone;
    FReceiver receiver;
    const Case cases[] = {
        {"receivers", &FPreferences::theReceiverCounter,
         [&] { return preferences->NewReceiver(nullptr); }},
        {"barriers", &FPreferences::theBarrierCounter,
         [&] { return preferences->NewBarrier(nullptr); }},
        {"roadways", &FPreferences::theRoadwayCounter,
         [&] { return preferences->NewRoadway(nullptr); }},
        {"traffic definitions", &FPreferences::theTrafficCounter,
         [&] { return preferences->NewTrafficChoice(nullptr); }},
        {"tree zones", &FPreferences::theTreeZoneCounter,
         [&] { return preferences->NewTreeZone(nullptr); }},
        {"ground zones", &FPreferences::theGroundZoneCounter,
         [&] { return preferences->NewGroundZone(nullptr); }},
        {"terrain lines", &FPreferences::theElevationLineCounter,
         [&] { return preferences->NewElevationLine(nullptr); }},
        {"building rows", &FPreferences::theBuildingCounter,
         [&] { return preferences->NewBuilding(nullptr); }},
        {"contour zones", &FPreferences::theContourZoneCounter,
         [&] { return preferences->NewContourZone(nullptr); }},
        {"barrier points", &FPreferences::theBarrierPointCounter,
         [&] { return barrier.NewPoint(preferences, nullptr); }},
        {"contour-zone points", &FPreferences::theContourZonePointCounter,
         [&] { return zone.NewPoint(preferences, nullptr); }},
        {"receiver points", &FPreferences::theReceiverPointCounter,
         [&] { return receiver.NewPoint(preferences, nullptr); }},
    };
    for (const Case& c : cases) {
        // Full, or wrapped to negative in a run an older writer numbered.
        for (const int16_t full : {int16_t(32767), int16_t(-32768), int16_t(-1)}) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(full));
            // Comparing with 32767 alone would not be enough: from -1 the next number would be 0,
            // and from -32768 it would be -32767. Each of the twelve kinds has to refuse at all
            // three values.
            ExpectRefusal(c.counter, full, c.what, c.make);
        }
    }
    // The roadway and traffic cases together were refused six times, and none of those attempts
    // may have left a definition in the database.
    EXPECT_EQ(StoredTrafficDefinitions(), 0u);

    // The last number is still given.
    preferences->theReceiverCounter = 32766;
    FReceiver* last = preferences->NewReceiver(nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->theNumber, 32767);
    EXPECT_EQ(Text(last->theName), "Receiver32767");
    last->Forget();
}

// A roadway whose traffic counter is full is not made either: no roadway number is used.
TEST_F(Factories, ARoadwayIsNotMadeWithoutItsTraffic) {
    // Only the traffic counter is full. The roadway's own counter has numbers left, so the refusal
    // has to come from the definition that NewRoadway asks for on the way.
    preferences->theTrafficCounter = 32767;
    FScriptedMessageBox box;
    // The expected text and its answer must be queued, and the box installed by the scoped object,
    // before NewRoadway runs. Pending() at 0 afterwards proves that the message was really shown.
    box.Expect("No more traffic definitions", kAnswerOk);
    FScopedMessageBox scoped(box);
    EXPECT_EQ(preferences->NewRoadway(nullptr), nullptr);
    EXPECT_EQ(preferences->theRoadwayCounter, 0);
    EXPECT_EQ(box.Pending(), 0u);
}

// A step of a new traffic definition that fails: reported with its line, the flow records
// already stored deleted again, nothing counted but the definition's own number, no roadway.
TEST_F(Factories, AFailedStepOfANewDefinitionTakesBackWhatItStored) {
    struct Case {
        const char* what;
        bool roadway;
        // Chooses which calls FailingStore counts, assignments or stores; failAt is then the
        // number of the counted call that fails.
        bool watchAssign;
        int failAt;
        int line;
        // Flow records already stored when the step fails, which the factory has to delete again.
        size_t storedFlows;
        int16_t trafficCounter;
    };
    // The numbers follow from the order of work. When the third flow store fails, 2 flows are
    // stored and no number is used yet. A definition's five flows come first, so the sixth
    // assignment or store is that of the definition itself; by then all 5 flows are stored and the
    // traffic counter stands at 1.
    const Case cases[] = {
        {"first flow assigned", false, true, 1, 538, 0, 0},
        {"third flow stored", false, false, 3, 545, 2, 0},
        {"roadway's definition assigned", true, true, 6, 332, 5, 1},
        {"roadway's definition stored", true, false, 6, 338, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The roadway cases leave the counter at 1, so each case has to start again from 0 for its
        // expected value to hold.
        preferences->theTrafficCounter = 0;
        FRecordingDbErrorReporter reporter;
        FScopedDbErrorReporter reports(reporter);
        // Built anew for each case, so the count of calls starts over, and passed to the factory
        // as the store it works through.
        FailingStore store(c.watchAssign, c.failAt);
        if (c.roadway) {
            EXPECT_EQ(preferences->NewRoadway(nullptr, store), nullptr);
        } else {
            EXPECT_EQ(preferences->NewTrafficChoice(nullptr, store), nullptr);
        }
        EXPECT_EQ(preferences->theRoadwayCounter, 0);
        EXPECT_EQ(preferences->theTrafficCounter, c.trafficCounter);
        // A fatal failure inside the helper ends only the helper. The macro makes it end this test
        // as well, before the next case runs.
        ASSERT_NO_FATAL_FAILURE(ExpectStepTakenBack(reporter, store, c.line, c.storedFlows));
    }
    EXPECT_EQ(StoredTrafficDefinitions(), 0u);
}

// The numbering lives in the stored preferences: another process that opens the run goes on
// from where this one stopped, and finds the roadway's own traffic definition.
TEST_F(Factories, AnotherProcessGoesOnNumberingFromTheStoredCounters) {
    FReceiver* receiver = preferences->NewReceiver(nullptr);
    FRoadway* roadway = preferences->NewRoadway(nullptr);
    ASSERT_NE(receiver, nullptr);
    ASSERT_NE(roadway, nullptr);
    // The casts give the list a single element type. An object must be assigned to the database
    // before it can be stored, and is released only after that.
    for (OdObject* object : {static_cast<OdObject*>(receiver), static_cast<OdObject*>(roadway)}) {
        ASSERT_EQ(object->Assign(base), 0);
        ASSERT_EQ(object->Store(OdDEEP), 0);
        object->Forget();
    }
    // The child opens the database for itself and can see only committed data. The run is also
    // closed before the fork, so that the child does not inherit an open one.
    ASSERT_EQ(base->CommitTransaction(), 0);
    preferences->Forget();
    preferences = nullptr;
    ASSERT_NO_FATAL_FAILURE(CloseRun());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // Test assertions are of no use in the child, since a failure recorded in its copy of memory
    // never reaches the parent. Each step therefore has its own exit code, 10 to 17, and _exit
    // leaves without running the exit handlers inherited from the parent.
    if (child == 0) {
        OdBase* childBase = nullptr;
        // GetBase reports success with a positive value, so zero counts as a failure here, unlike
        // with Assign or Get.
        if (root->GetBase(OdString(""), OdString(kDatabase), 1, childBase, 0, nullptr) <= 0)
            _exit(10);
        if (childBase->BeginTransaction() != 1) _exit(11);
        FPreferencesAllSet extent(childBase);
        FPreferences* read = nullptr;
        if (extent.Get(read, 0, OdSTART) != 0 || read == nullptr) _exit(12);
        FReceiver* next = read->NewReceiver(nullptr);
        // The parent used number 1 and committed the preferences with it. A child that started
        // from a fresh counter would produce "Receiver1" again.
        if (next == nullptr || next->theNumber != 2 || Text(next->theName) != "Receiver2") _exit(13);
        if (next->Assign(childBase) != 0 || next->Store(OdDEEP) < 0) _exit(14);
        next->Forget();
        FRoadwayAllSet roadways(childBase);
        FRoadway* stored = nullptr;
        if (roadways.Get(stored, 0, OdSTART) != 0 || Text(stored->theName) != "Roadway1") _exit(15);
        FTrafficChoice* traffic = nullptr;
        // The order of the conditions matters: traffic may be read only once Get has answered 0.
        if (stored->theTraffic.Get(traffic) != 0 || Text(traffic->theName) != "traffic1" ||
            traffic->thePrivate != 1 || traffic->theFlows.GetNum() != 5)
            _exit(16);
        // Released from the inside out: the definition before its roadway, the objects before the
        // commit, the database last.
        stored->theTraffic.Unget(traffic);
        roadways.Unget(stored);
        extent.Unget(read);
        if (childBase->CommitTransaction() != 0) _exit(17);
        root->UngetBase(childBase);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code means something only if the child ended by itself, so a child killed by a
    // signal has to be caught first. After that, a status of 13, for example, points to the wrong
    // number or name.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    ASSERT_NO_FATAL_FAILURE(OpenRun());
    ASSERT_EQ(base->BeginTransaction(), 1);
    FReceiverAllSet receivers(base);
    std::set<std::string> names;
    FReceiver* each = nullptr;
    // Here the position is counted from the start on every call, unlike the stepping from the
    // current one used for the flows; the loop ends when no receiver is left at that position.
    for (long position = 0; receivers.Get(each, position, OdSTART) == 0; ++position) {
        names.insert(Text(each->theName));
        receivers.Unget(each);
    }
    // If the child had repeated a number, both receivers would be called "Receiver1" and the set
    // would hold one name instead of two.
    EXPECT_EQ(names, (std::set<std::string>{"Receiver1", "Receiver2"}));
}

// Preferences that cannot be stored (here: never assigned to a database) are reported with the
// factory's line, and the factory still answers its object.
TEST(FactoriesWithoutARun, AFailedStoreOfThePreferencesIsReportedAndTheObjectAnswered) {
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter reports(reporter);
    FPreferences preferences;
    struct Case {
        const char* what;
        std::function<OdObject*()> make;
        int line;
    };
    // Roadways and traffic definitions are left out because without a database they yield no
    // object at all. The emission has no counter but still reports a failed store. The reported
    // line is compared exactly, so a report from another place in the factory fails the case.
    const Case cases[] = {
        {"receiver", [&] { return preferences.NewReceiver(nullptr); }, 280},
        {"barrier", [&] { return preferences.NewBarrier(nullptr); }, 305},
        {"tree zone", [&] { return preferences.NewTreeZone(nullptr); }, 375},
        {"ground zone", [&] { return preferences.NewGroundZone(nullptr); }, 399},
        {"terrain line", [&] { return preferences.NewElevationLine(nullptr); }, 423},
        {"building row", [&] { return preferences.NewBuilding(nullptr); }, 447},
        {"contour zone", [&] { return preferences.NewContourZone(nullptr); }, 471},
        {"emission", [&] { return preferences.NewEmission(nullptr); }, 588},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so that the single entry checked below belongs to this factory.
        reporter.Clear();
        OdObject* made = c.make();
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(reporter.Entries().size(), 1u);
        EXPECT_LT(reporter.Entries()[0].status, 0);
        EXPECT_EQ(reporter.Entries()[0].source, "nobject/prefer");
        EXPECT_EQ(reporter.Entries()[0].line, c.line);
        made->Forget();
    }
    // The number stays used although storing it failed: the counter moves in memory and is not
    // taken back.
    EXPECT_EQ(preferences.theReceiverCounter, 1);
}

// Inside a batch nothing is stored until it ends: a store that fails then is reported once, with
// the source of the last store the batch took over, and everything made was still answered.
TEST(FactoriesWithoutARun, ABatchReportsItsFailedStoreOnceAsItEnds) {
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter reports(reporter);
    FPreferences preferences;
    auto* barrier = new FBarrier();
    {
        // The batch lasts as long as this object. Its destructor does the one store at the closing
        // brace, which is why the entries are checked once inside the block and again after it.
        FPreferences::StoreBatch batch(preferences);
        for (int i = 0; i < 2; ++i) {
            OdObject* made = preferences.NewReceiver(nullptr);
            ASSERT_NE(made, nullptr);
            made->Forget();
            // The point comes after the receiver in each round, so the last of the four stores
            // taken over is a point's. That is why the report names "nobject/fobject" and not the
            // receiver factory's "nobject/prefer".
            FPoint* point = barrier->NewPoint(&preferences, nullptr);
            ASSERT_NE(point, nullptr);
            point->Forget();
        }
        EXPECT_TRUE(reporter.Entries().empty()) << "nothing stored before the batch ends";
    }
    ASSERT_EQ(reporter.Entries().size(), 1u);
    EXPECT_LT(reporter.Entries()[0].status, 0);
    EXPECT_EQ(reporter.Entries()[0].source, "nobject/fobject");
    // Both counters moved at once in memory during the batch, two rounds giving 2 each; only the
    // storing was put off.
    EXPECT_EQ(preferences.theReceiverCounter, 2);
    EXPECT_EQ(preferences.theBarrierPointCounter, 2);
    barrier->Forget();

    reporter.Clear();
    OdObject* after = preferences.NewReceiver(nullptr);
    ASSERT_NE(after, nullptr);
    after->Forget();
    EXPECT_EQ(reporter.Entries().size(), 1u) << "after the batch each store is its own again";
}

// Without a database the flow records of a new definition cannot be assigned: reported, nothing
// counted, and the roadway that needed them is not made.
TEST(FactoriesWithoutARun, ARoadwayWhoseTrafficCannotBeMadeIsReleased) {
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter reports(reporter);
    FPreferences preferences;
    EXPECT_EQ(preferences.NewRoadway(nullptr), nullptr);
    // Work stops at the first flow that cannot be assigned, so there is one report and not five.
    // It carries the same reported line as the first-flow case of the test with a failing store.
    ASSERT_EQ(reporter.Entries().size(), 1u);
    EXPECT_EQ(reporter.Entries()[0].source, "nobject/prefer");
    EXPECT_EQ(reporter.Entries()[0].line, 538);
    EXPECT_EQ(preferences.theRoadwayCounter, 0);
    EXPECT_EQ(preferences.theTrafficCounter, 0);
}

}  // namespace
