// The preferences as the factory of parallel-barrier objects: numbering and naming of cross
// sections, analysis locations, roadways and designs, their design reference, the traffic of a
// new roadway, the refusal of a full counter and the reports of failed steps.
#include "factories_fixture.h"

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>

#include <odcore/odcallback.h>

#include <functional>
#include <string>
#include <vector>

namespace {

std::string Text(const OdString& text) { return text.StrGet() ? text.StrGet() : ""; }

std::string NameOf(FPolylineObject* object) {
    OdString name;
    object->GetName(name);
    return Text(name);
}

class ParallelFactories : public RunWithPreferencesTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RunWithPreferencesTest::SetUp());
        design = new RVDesign();
        ASSERT_EQ(design->Assign(base), 0);
        ASSERT_EQ(design->Store(OdDEEP), 0);
    }
    void TearDown() override {
        if (design) design->Forget();
        RunWithPreferencesTest::TearDown();
    }
    uint32_t StoredTrafficDefinitions() {
        FTrafficChoiceAllSet all(base);
        return all.GetNum();
    }
    // The number member of made, or -1 for a class without one.
    static int32_t NumberOf(FPolylineObject* made) {
        if (auto* receiver = dynamic_cast<RVReceiver*>(made)) return receiver->theNumber;
        if (auto* source = dynamic_cast<RVSource*>(made)) return source->theNumber;
        return -1;
    }
    template <class T>
    static bool InDesign(FPolylineObject* made, RVDesign* expected) {
        auto* typed = dynamic_cast<T*>(made);
        return typed && typed->theDesign == expected;
    }

    RVDesign* design = nullptr;
};

// Each factory numbers from its own counter, names with the number (after "-" for the copies of
// plan objects), sets the number where the class has one and points the object at its design.
TEST_F(ParallelFactories, EachFactoryNumbersNamesAndTiesToTheDesign) {
    auto* plan = new FReceiver();
    plan->theName = OdString("R7");
    auto* roadway = new FRoadway();
    ASSERT_EQ(roadway->Assign(base), 0);
    roadway->theName = OdString("Main St");
    auto* roadPoint = new FRoadPoint();
    ASSERT_EQ(roadPoint->Assign(base), 0);
    roadPoint->thePavementType = 2;
    RVReceiver namedLocation;
    namedLocation.theName = OdString("Gate");
    RVSurface namedSurface;
    namedSurface.theName = OdString("Wall face");

    struct Case {
        const char* what;
        std::function<FPolylineObject*()> make;
        int16_t FPreferences::*counter;
        int16_t before;
        const char* name;
        int32_t number;
        bool (*inDesign)(FPolylineObject*, RVDesign*);
    };
    const Case cases[] = {
        {"location copy of a plan receiver",
         [&] { return preferences->NewRVReceiverCopy(design, plan); },
         &FPreferences::theRVReceiverCounter, 0, "R7-1", 1, &InDesign<RVReceiver>},
        {"location copy without receiver",
         [&] { return preferences->NewRVReceiverCopy(design, nullptr); },
         &FPreferences::theRVReceiverCounter, 41, "PReceiver-42", 42, &InDesign<RVReceiver>},
        {"new location", [&] { return preferences->NewRVReceiver(design, nullptr); },
         &FPreferences::theRVReceiverCounter, 0, "PReceiver1", 1, &InDesign<RVReceiver>},
        {"copied location keeps its name",
         [&] { return preferences->NewRVReceiver(design, &namedLocation); },
         &FPreferences::theRVReceiverCounter, 2, "Gate3", 3, &InDesign<RVReceiver>},
        {"source copy of a plan segment",
         [&] { return preferences->NewRVSourceCopy(design, roadway, roadPoint); },
         &FPreferences::theRVSourceCounter, 0, "Main St-1", 1, &InDesign<RVSource>},
        {"source copy without a segment",
         [&] { return preferences->NewRVSourceCopy(design, roadway, nullptr); },
         &FPreferences::theRVSourceCounter, 4, "Source-5", 5, &InDesign<RVSource>},
        {"new surface", [&] { return preferences->NewRVSurface(design, nullptr); },
         &FPreferences::theRVSurfaceCounter, 0, "Surface1", -1, &InDesign<RVSurface>},
        {"copied surface keeps its name",
         [&] { return preferences->NewRVSurface(design, &namedSurface); },
         &FPreferences::theRVSurfaceCounter, 8, "Wall face9", -1, &InDesign<RVSurface>},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (*preferences).*c.counter = c.before;
        FPolylineObject* made = c.make();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(NameOf(made), c.name);
        EXPECT_EQ(NumberOf(made), c.number);
        EXPECT_TRUE(c.inDesign(made, design));
        EXPECT_EQ((*preferences).*c.counter, c.before + 1);
        made->Forget();
    }
    // The copy of a plan segment carries the point's pavement.
    RVSource* fromPlan = preferences->NewRVSourceCopy(nullptr, roadway, roadPoint);
    ASSERT_NE(fromPlan, nullptr);
    EXPECT_EQ(fromPlan->thePavementType, 2);
    EXPECT_FALSE(fromPlan->theDesign.IsAssigned()) << "no design given, none set";
    fromPlan->Forget();
    roadPoint->Forget();
    roadway->Forget();
    plan->Forget();

    // The counters are stored with the preferences.
    ASSERT_EQ(base->CommitTransaction(), 0);
    ASSERT_EQ(base->BeginTransaction(), 1);
    FPreferencesAllSet all(base);
    FPreferences* loaded = nullptr;
    ASSERT_EQ(all.Get(loaded, 0, OdSTART), 0);
    EXPECT_EQ(loaded->theRVSourceCounter, 6);
    EXPECT_EQ(loaded->theRVReceiverCounter, 3);
    EXPECT_EQ(loaded->theRVSurfaceCounter, 9);
    EXPECT_GE(all.Unget(loaded), 0);
}

// A new roadway of the section gets a private definition with five flows, assigned to the run;
// the caller's store of the roadway writes it.
TEST_F(ParallelFactories, ANewSourceGetsAPrivateTrafficDefinition) {
    RVSource* source = preferences->NewRVSource(design, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(NameOf(source), "Source1");
    EXPECT_EQ(source->theNumber, 1);
    EXPECT_TRUE(source->theDesign == design);
    EXPECT_EQ(preferences->theRVSourceCounter, 1);
    EXPECT_EQ(preferences->theTrafficCounter, 1);
    ASSERT_TRUE(source->theTrafficChoice.IsAssigned());

    ASSERT_EQ(source->Assign(base), 0);
    ASSERT_EQ(source->Store(OdDEEP), 0);
    EXPECT_EQ(StoredTrafficDefinitions(), 1u);
    FTrafficChoice* traffic = nullptr;
    ASSERT_EQ(source->theTrafficChoice.Get(traffic), 0);
    EXPECT_EQ(Text(traffic->theName), "traffic1");
    EXPECT_EQ(traffic->thePrivate, 1);
    EXPECT_EQ(traffic->theFlows.GetNum(), 5u);
    EXPECT_GE(source->theTrafficChoice.Unget(traffic), 0);

    // Its copy keeps the name, takes the next number and a definition of its own.
    RVSource* copy = preferences->NewRVSource(nullptr, source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(NameOf(copy), "Source12");
    EXPECT_EQ(copy->theNumber, 2);
    EXPECT_FALSE(copy->theTrafficChoice == source->theTrafficChoice);
    EXPECT_EQ(preferences->theTrafficCounter, 1) << "a copy makes no library definition";
    copy->Forget();
    source->Forget();
}

// A design: new or copied, numbered, with the two chosen plan points assigned, appended and
// stored.
TEST_F(ParallelFactories, ADesignTakesItsTwoPoints) {
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter reports(reporter);
    auto* first = new FPoint();
    first->theX = 10.0f;
    auto* second = new FPoint();
    second->theX = 20.0f;
    RVDesign* made = preferences->NewRVDesign(first, second, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(NameOf(made), "PB Design1");
    EXPECT_EQ(preferences->theRVDesignCounter, 1);
    EXPECT_TRUE(reporter.Entries().empty());
    ASSERT_EQ(made->thePoints.GetNum(), 2u);
    std::vector<float> xs;
    FPoint* point = nullptr;
    for (int r = made->thePoints.Get(point, 0, OdSTART); r == 0;
         r = made->thePoints.Get(point, 1, OdCURRENT)) {
        xs.push_back(point->theX.Value());
        EXPECT_NE(point->IsStored(), 0);
        EXPECT_GE(made->thePoints.Unget(point), 0);
    }
    EXPECT_EQ(xs, (std::vector<float>{10.0f, 20.0f}));
    first->Forget();
    second->Forget();

    ASSERT_EQ(made->Assign(base), 0);
    made->theName = OdString("Bridge");
    RVDesign* copy = preferences->NewRVDesign(nullptr, nullptr, made);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(NameOf(copy), "Bridge2");
    EXPECT_EQ(copy->thePoints.GetNum(), 2u) << "the source's points are copied";
    copy->Forget();
    made->Forget();
}

// A source whose name has no room for the number: the object is made and counted, keeps the
// name as it was (never emptied or cut) and -2002 is reported.
TEST_F(ParallelFactories, ANameWithoutRoomForItsNumberIsKeptAndReported) {
    const std::string full(OdString::MaxUnits(1) - 1, 'n');
    auto* plan = new FReceiver();
    plan->theName = OdString(full.c_str());
    auto* roadway = new FRoadway();
    ASSERT_EQ(roadway->Assign(base), 0);
    roadway->theName = OdString(full.c_str());
    auto* roadPoint = new FRoadPoint();
    ASSERT_EQ(roadPoint->Assign(base), 0);
    RVReceiver namedLocation;
    namedLocation.theName = OdString((full + "n").c_str());
    auto* source = new RVDesign();
    ASSERT_EQ(source->Assign(base), 0);
    source->theName = OdString((full + "n").c_str());

    const struct {
        const char* what;
        std::function<FPolylineObject*()> make;
        size_t nameLength;
    } cases[] = {
        {"location copy", [&] { return preferences->NewRVReceiverCopy(design, plan); },
         full.size()},
        {"copied location", [&] { return preferences->NewRVReceiver(design, &namedLocation); },
         full.size() + 1},
        {"source copy", [&] { return preferences->NewRVSourceCopy(design, roadway, roadPoint); },
         full.size()},
        {"design copy", [&] { return preferences->NewRVDesign(nullptr, nullptr, source); },
         full.size() + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FRecordingDbErrorReporter reporter;
        FScopedDbErrorReporter reports(reporter);
        FPolylineObject* made = c.make();
        ASSERT_NE(made, nullptr);
        const std::string name = NameOf(made);
        EXPECT_EQ(name.size(), c.nameLength);
        EXPECT_EQ(name.find_first_not_of('n'), std::string::npos);
        ASSERT_EQ(reporter.Entries().size(), 1u);
        EXPECT_EQ(reporter.Entries()[0].status, -2002);
        EXPECT_EQ(reporter.Entries()[0].source, "nobject/prefer");
        made->Forget();
    }
    source->Forget();
    roadPoint->Forget();
    roadway->Forget();
    plan->Forget();
}

// A counter that has given 32767 numbers gives no more, nor one wrapped to negative: the user is
// told, nothing is made, counted or stored.
TEST_F(ParallelFactories, AFullCounterRefusesWithAMessage) {
    FReceiver plan;
    FRoadway roadway;
    FRoadPoint roadPoint;
    struct Case {
        const char* what;
        int16_t FPreferences::*counter;
        std::function<OdObject*()> make;
    };
    const Case cases[] = {
        {"parallel-barrier cross sections", &FPreferences::theRVSurfaceCounter,
         [&] { return preferences->NewRVSurface(design, nullptr); }},
        {"analysis locations", &FPreferences::theRVReceiverCounter,
         [&] { return preferences->NewRVReceiver(design, nullptr); }},
        {"parallel-barrier roadways", &FPreferences::theRVSourceCounter,
         [&] { return preferences->NewRVSource(design, nullptr); }},
        {"analysis locations", &FPreferences::theRVReceiverCounter,
         [&] { return preferences->NewRVReceiverCopy(design, &plan); }},
        {"parallel-barrier roadways", &FPreferences::theRVSourceCounter,
         [&] { return preferences->NewRVSourceCopy(design, &roadway, &roadPoint); }},
        {"parallel-barrier designs", &FPreferences::theRVDesignCounter,
         [&] { return preferences->NewRVDesign(nullptr, nullptr, nullptr); }},
    };
    for (const Case& c : cases) {
        for (const int16_t full : {int16_t(32767), int16_t(-32768), int16_t(-1)}) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(full));
            ExpectRefusal(c.counter, full, c.what, c.make);
            EXPECT_EQ(preferences->theTrafficCounter, 0);
        }
    }
    EXPECT_EQ(StoredTrafficDefinitions(), 0u);

    // The last number is still given.
    preferences->theRVReceiverCounter = 32766;
    RVReceiver* last = preferences->NewRVReceiverCopy(design, &plan);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->theNumber, 32767);
    last->Forget();
}

// A new source whose definition cannot be made or assigned: reported with its line, the flow
// records already stored deleted again, no source number used, null.
TEST_F(ParallelFactories, ASourceWhoseTrafficFailsIsNotMade) {
    struct Case {
        const char* what;
        bool watchAssign;
        int failAt;
        int line;
        size_t storedFlows;
        int16_t trafficCounter;
    };
    const Case cases[] = {
        {"second flow assigned", true, 2, 538, 1, 0},
        {"fourth flow stored", false, 4, 545, 3, 0},
        {"definition assigned", true, 6, 668, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        preferences->theTrafficCounter = 0;
        FRecordingDbErrorReporter reporter;
        FScopedDbErrorReporter reports(reporter);
        FailingStore store(c.watchAssign, c.failAt);
        EXPECT_EQ(preferences->NewRVSource(design, nullptr, store), nullptr);
        EXPECT_EQ(preferences->theRVSourceCounter, 0);
        EXPECT_EQ(preferences->theTrafficCounter, c.trafficCounter);
        ASSERT_NO_FATAL_FAILURE(ExpectStepTakenBack(reporter, store, c.line, c.storedFlows));
    }
    EXPECT_EQ(StoredTrafficDefinitions(), 0u);
}

// Preferences of no run cannot be stored: each factory reports its own line and still answers
// its object; the design's points cannot be assigned, appended or stored either, each step
// reported.
TEST(ParallelFactoriesWithoutARun, FailedStepsAreReportedWithTheirLines) {
    FRecordingDbErrorReporter reporter;
    FScopedDbErrorReporter reports(reporter);
    FPreferences preferences;
    FPoint loose;
    struct Case {
        const char* what;
        std::function<OdObject*()> make;
        std::vector<int> lines;
    };
    const Case cases[] = {
        {"surface", [&] { return preferences.NewRVSurface(nullptr, nullptr); }, {611}},
        {"location", [&] { return preferences.NewRVReceiver(nullptr, nullptr); }, {637}},
        {"location copy", [&] { return preferences.NewRVReceiverCopy(nullptr, nullptr); }, {709}},
        {"source copy", [&] { return preferences.NewRVSourceCopy(nullptr, nullptr, nullptr); },
         {738}},
        {"design", [&] { return preferences.NewRVDesign(&loose, nullptr, nullptr); },
         {768, 785, 790, 795}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reporter.Clear();
        OdObject* made = c.make();
        ASSERT_NE(made, nullptr);
        std::vector<int> lines;
        for (const auto& entry : reporter.Entries()) {
            EXPECT_LT(entry.status, 0);
            EXPECT_EQ(entry.source, "nobject/prefer");
            lines.push_back(entry.line);
        }
        EXPECT_EQ(lines, c.lines);
        made->Forget();
    }

    // A new source needs its flow records in the run: nothing is made.
    reporter.Clear();
    EXPECT_EQ(preferences.NewRVSource(nullptr, nullptr), nullptr);
    ASSERT_EQ(reporter.Entries().size(), 1u);
    EXPECT_EQ(reporter.Entries()[0].line, 538);
    EXPECT_EQ(preferences.theRVSourceCounter, 1) << "only the source copy above was counted";
}

}  // namespace
