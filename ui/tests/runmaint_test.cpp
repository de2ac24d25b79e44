// Re-numbering the points of a run's input objects through the application's command, on a run
// made with File New in a temporary directory.
#include <ui/runmaint.h>

#include <ui/commands.h>
#include <ui/gvsdoc.h>
#include <ui/newprapp.h>
#include <ui/odaxdoc.h>

#include <appsvc/settings.h>

#include <nobject/dictclasses.h>

#include <uiframe/commdlg.h>
#include <uiframe/testing.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "../../platform/gdi/tests/qt_application.h"

using namespace uiframe;
namespace uit = uiframe::testing;
namespace fs = std::filesystem;

namespace {

// Each test works on a new run R1 in a directory of its own, inside an application built for that
// test. Store and SetCounters put known points and counters into the run's database, the test
// queues its answers in script, calls the command on app, and Numbers reads the result back from
// the database. Answers have to be queued before the command starts, because the boxes and
// choosers come up while it is still running.
class RenumberPoints : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        // The process id together with the test name keeps tests that run at the same time out of
        // each other's directories.
        dir = fs::temp_directory_path() /
              ("runmaint-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before its name is set and the application starts.
        std::ofstream(dir / "rkv2.ini") << "[RKV]\nMasterDictionary=dict/run\n";
        SetIniFileName((dir / "rkv2.ini").c_str());
        app = std::make_unique<newproApp>();
        app->InitApplication();
        app->InitInstance();
        script.AnswerDirectories({(dir / "R1").string()});
        app->GetDocManager()->CmFileNew();
        uit::Pump();
        run = app->CurrentRun();
        // Reported before the null check, so that when no run was made the failure output still
        // carries the texts of the boxes.
        for (const auto& box : script.MessageBoxes()) ADD_FAILURE() << box.text;
        ASSERT_NE(run, nullptr) << app->GetDocManager()->Documents().size();
    }
    void TearDown() override {
        // run is null when SetUp failed at its last check or when a test closed the run; TearDown
        // is called in both cases.
        if (run != nullptr) {
            run->SetDirty(false);
        }
        // The application goes before the directory is removed, since it may still hold files
        // there. The settings name is put back for later tests in the same process.
        app.reset();
        SetIniFileName("rkv2.ini");
        // With an error code, remove_all reports a failed removal without throwing, so leftovers
        // cannot fail the test.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // Stores an object of class T whose points are numbered from first (deliberately out of
    // order), inside the run's editing transaction.
    template <class T, class P>
    void Store(const char* name, int points, int first) {
        // The numbers step by 10 from first: three points from 7 become 7, 17, 27. A failed ASSERT
        // here leaves just this helper, and the test goes on, so a bad store also shows up in the
        // later comparisons.
        OdBase* base = run->GetBase();
        auto* object = new T();
        ASSERT_EQ(object->Assign(base), 0);
        object->theName = name;
        for (int i = 0; i < points; ++i) {
            auto* point = new P();
            ASSERT_EQ(point->Assign(base), 0);
            // For very long objects the product passes the 16-bit range and the stored number
            // wraps, for instance at i = 3277 from 0, where 32770 becomes -32766. Tests with so
            // many points must not compare those numbers.
            point->theNumber = static_cast<int16_t>(first + 10 * i);
            ASSERT_EQ(object->thePoints.Append(point, 1), 0);
            // The pointer is given up after Append has taken the point, so it must not be used
            // beyond this line.
            point->Forget();
        }
        // One deep store after the loop takes the appended points into the database with their
        // object; they are not stored one by one.
        ASSERT_EQ(object->Store(OdDEEP), 0);
        object->Forget();
    }

    // The point numbers of every object of an extent, object by object.
    template <class Extent, class T>
    std::vector<std::vector<int>> Numbers() {
        // Two nested cursor loops: Seek returns 0 while it lands on an element, and Get then
        // fetches the element at that position. There is one inner list per object, so an extent
        // without objects gives an empty result.
        std::vector<std::vector<int>> all;
        Extent extent(run->GetBase());
        for (int w = extent.Seek(0, OdSTART); w == 0; w = extent.Seek(1, OdCURRENT)) {
            T* object = nullptr;
            // A failed Get ends the walk early, which leaves the list short and makes the caller's
            // comparison fail.
            if (extent.Get(object, 0, OdCURRENT) != 0) break;
            std::vector<int> numbers;
            for (int s = object->thePoints.Seek(0, OdSTART); s == 0;
                 s = object->thePoints.Seek(1, OdCURRENT)) {
                OdObject* point = nullptr;
                if (object->thePoints.Get(point, 0, OdCURRENT) != 0) break;
                // The collection hands out plain OdObject pointers while the number belongs to
                // FPoint, so each point class used with this helper has to derive from FPoint.
                numbers.push_back(dynamic_cast<FPoint*>(point)->theNumber);
                object->thePoints.Unget(point);
            }
            all.push_back(numbers);
            extent.Unget(object);
        }
        return all;
    }

    // Gives all the counters one value that no expected result equals, so a test can tell a
    // rewritten counter from an untouched one. The change is stored before the preferences are
    // given up.
    void SetCounters(int16_t value) {
        FPreferences* p = run->GetRunPreferences();
        ASSERT_NE(p, nullptr);
        // The list holds addresses, so the assignment reaches the fields themselves.
        for (int16_t* c : {&p->theReceiverPointCounter, &p->theBarrierPointCounter,
                           &p->theRoadPointCounter, &p->theTreeZonePointCounter,
                           &p->theGroundZonePointCounter, &p->theElevationLinePointCounter,
                           &p->theBuildingPointCounter, &p->theContourZonePointCounter,
                           &p->theRVSourcePointCounter, &p->theRVReceiverPointCounter,
                           &p->theRVSurfacePointCounter})
            *c = value;
        ASSERT_EQ(p->Store(OdDEEP), 0);
        p->Forget();
    }

    uit::Script script;
    fs::path dir;
    std::unique_ptr<newproApp> app;
    // Borrowed from the application's document manager. It must be set to null once the document
    // is closed, because TearDown uses it whenever it is not null.
    FGVSDocument* run = nullptr;
};

// Numbering runs on from one object to the next within a kind and starts again for the next kind.
// The roads 7, 17, 27 and 30, 40 become 1, 2, 3 and 4, 5, while the wall's 50 to 80 become 1 to 4.
TEST_F(RenumberPoints, EachKindIsNumberedFromOneInExtentAndPointOrder) {
    Store<FRoadway, FRoadPoint>("Road A", 3, 7);
    Store<FRoadway, FRoadPoint>("Road B", 2, 30);
    Store<FBarrier, FBarrierPoint>("Wall", 4, 50);
    SetCounters(40);
    script.AnswerMessageBoxes({IDYES, IDOK});
    app->CmRenumberPoints();
    // A fatal check, as the lines below index both boxes.
    ASSERT_EQ(script.MessageBoxes().size(), 2u);
    EXPECT_EQ(script.MessageBoxes()[0].text,
              "Before continuing, only a Plan View should be open for this run. Do you wish to "
              "continue?");
    EXPECT_EQ(script.MessageBoxes()[0].caption, "Re-Number Points");
    EXPECT_EQ(script.MessageBoxes()[1].caption, "Point Re-Numbering Completed");
    // The extra parentheses keep the commas in the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ((Numbers<FRoadwayAllSet, FRoadway>()),
              (std::vector<std::vector<int>>{{1, 2, 3}, {4, 5}}));
    EXPECT_EQ((Numbers<FBarrierAllSet, FBarrier>()), (std::vector<std::vector<int>>{{1, 2, 3, 4}}));
    FPreferences* p = run->GetRunPreferences();
    ASSERT_NE(p, nullptr);
    // A counter ends at the last number given out: 3 + 2 road points make 5.
    EXPECT_EQ(p->theRoadPointCounter, 5);
    EXPECT_EQ(p->theBarrierPointCounter, 4);
    EXPECT_EQ(p->theTreeZonePointCounter, 0) << "an empty kind";
    EXPECT_EQ(p->theReceiverPointCounter, 0);
    EXPECT_EQ(p->theRVSourcePointCounter, 40) << "parallel-barrier counters keep their values";
    EXPECT_EQ(p->theRVReceiverPointCounter, 40);
    EXPECT_EQ(p->theRVSurfacePointCounter, 40);
    p->Forget();
    EXPECT_TRUE(run->IsDirty()) << "the run is marked changed";
}

TEST_F(RenumberPoints, NoChangesNothing) {
    Store<FRoadway, FRoadPoint>("Road A", 3, 7);
    SetCounters(40);
    // Cleared after the setup, so that the final dirty check speaks of the command alone.
    run->SetDirty(false);
    script.AnswerMessageBoxes({IDNO});
    app->CmRenumberPoints();
    EXPECT_EQ(script.MessageBoxes().size(), 1u);
    EXPECT_EQ((Numbers<FRoadwayAllSet, FRoadway>()), (std::vector<std::vector<int>>{{7, 17, 27}}));
    FPreferences* p = run->GetRunPreferences();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->theRoadPointCounter, 40);
    p->Forget();
    EXPECT_FALSE(run->IsDirty());
}

// 16-bit point numbers cannot count more than 32767 points of one kind: such a run is refused
// before any point or counter changes.
TEST_F(RenumberPoints, AKindOfMoreThan32767PointsIsRefusedBeforeAnythingChanges) {
    // This small kind would fit by itself. Its unchanged 50 and 60 show that the sizes are checked
    // for every kind before the first one is renumbered.
    Store<FBarrier, FBarrierPoint>("Wall", 2, 50);
    // One point more than the limit, the smallest run that has to be refused.
    Store<FRoadway, FRoadPoint>("Long", kMostPointsOfAKind + 1, 0);
    SetCounters(40);
    script.AnswerMessageBoxes({IDYES, IDOK});
    app->CmRenumberPoints();
    ASSERT_EQ(script.MessageBoxes().size(), 2u);
    EXPECT_EQ(script.MessageBoxes()[1].caption, "Re-Number Points");
    EXPECT_NE(script.MessageBoxes()[1].text.find("32767"), std::string::npos);
    EXPECT_EQ((Numbers<FBarrierAllSet, FBarrier>()), (std::vector<std::vector<int>>{{50, 60}}));
    FPreferences* p = run->GetRunPreferences();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->theRoadPointCounter, 40);
    EXPECT_EQ(p->theBarrierPointCounter, 40);
    p->Forget();
}

}  // namespace

// Cleanup Run on runs of the test's directory: the run R1 of the fixture is saved with its objects
// and closed first, as the warning asks.
class CleanupRun : public RenumberPoints {
protected:
    // Leaves R1 complete on disk with no document open. The pointer is cleared at the end because
    // the document it named is gone by then, and TearDown would otherwise use it.
    void SaveAndCloseRun() {
        run->SetModified(true, true);
        ASSERT_TRUE(run->Commit(false));
        // As the user closes the run's window (the last view takes its run along).
        app->MDIClient()->CloseChildren();
        uit::Pump();
        ASSERT_TRUE(app->GetDocManager()->Documents().empty());
        run = nullptr;
    }
    // The texts of the boxes shown after the warning.
    std::vector<std::string> Results() const {
        // Starts at index 1 to pass over the warning; with no box or just the warning the result
        // is empty.
        std::vector<std::string> texts;
        for (std::size_t i = 1; i < script.MessageBoxes().size(); ++i)
            texts.push_back(script.MessageBoxes()[i].text);
        return texts;
    }
};

// A run is opened with the recovery file on: the reorganisation's new files stay outside it, so
// the run is cleaned and opens again with every object.
TEST_F(CleanupRun, AClosedRunIsCleanedAndReopensWithAllItsObjects) {
    // Store's step of 10 gives 1, 11, 21 and 4, 14 here, so the gaps also show that cleaning keeps
    // the point numbers as they were.
    Store<FRoadway, FRoadPoint>("Road A", 3, 1);
    Store<FRoadway, FRoadPoint>("Road B", 2, 4);
    Store<FBarrier, FBarrierPoint>("Wall", 4, 1);
    SaveAndCloseRun();
    // The chooser answers the directory with a trailing separator: the cut gives the directory.
    script.AnswerMessageBoxes({IDOK, IDOK});
    script.AnswerDirectories({(dir / "R1").string() + "/"});
    app->CmCleanupRun();
    ASSERT_EQ(script.MessageBoxes().size(), 2u);
    EXPECT_EQ(script.MessageBoxes()[0].text,
              "Use only to fix runs which have many DB warnings.\nBefore cleaning any run you "
              "should:\n 1) Close the run, and\n 2) Make a backup copy of the run.\n");
    EXPECT_EQ(script.MessageBoxes()[0].caption, "Cleanup Run");
    EXPECT_EQ(script.MessageBoxes()[0].type, MB_OKCANCEL);
    EXPECT_EQ(Results(), std::vector<std::string>{"Run Cleaned"});
    EXPECT_EQ(script.MessageBoxes()[1].caption, "Cleanup Run");

    script.AnswerDirectories({(dir / "R1").string()});
    app->GetDocManager()->CmFileOpen();
    uit::Pump();
    // Fetched again because closing set the pointer to null; TearDown then looks after the
    // reopened document.
    run = app->CurrentRun();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ((Numbers<FRoadwayAllSet, FRoadway>()),
              (std::vector<std::vector<int>>{{1, 11, 21}, {4, 14}}));
    EXPECT_EQ((Numbers<FBarrierAllSet, FBarrier>()), (std::vector<std::vector<int>>{{1, 11, 21, 31}}));
}

TEST_F(CleanupRun, DirectoriesWithoutAUsableDatabaseFailInGetBase) {
    SaveAndCloseRun();
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / "damaged");
    // The temporary stream closes at the end of the statement, so all 4096 bytes are on disk
    // before the command looks at them.
    std::ofstream(dir / "damaged" / "run", std::ios::binary) << std::string(4096, '\x5a');
    for (const char* name : {"empty", "damaged"}) {
        SCOPED_TRACE(name);
        // A new script for each pass starts with an empty list of boxes, so index 1 is the result
        // box both times.
        uit::Script local;
        local.AnswerMessageBoxes({IDOK, IDOK});
        local.AnswerDirectories({(dir / name).string()});
        app->CmCleanupRun();
        ASSERT_EQ(local.MessageBoxes().size(), 2u);
        EXPECT_EQ(local.MessageBoxes()[1].text, "Failure with GetBase");
        EXPECT_EQ(local.MessageBoxes()[1].caption, "Cleanup Run");
    }
    // The damaged file is left as it was.
    EXPECT_EQ(fs::file_size(dir / "damaged" / "run"), 4096u);
}

TEST_F(CleanupRun, ARunOpenInTheProgramIsRefusedAndKeepsWorking) {
    Store<FRoadway, FRoadPoint>("Road A", 3, 1);
    script.AnswerMessageBoxes({IDOK, IDOK});
    script.AnswerDirectories({(dir / "R1").string()});
    app->CmCleanupRun();
    EXPECT_EQ(Results(), std::vector<std::string>{"Close the run before cleaning it."});
    EXPECT_EQ(script.MessageBoxes()[1].caption, "Cleanup Run");
    // The run's database is still open under its document and takes the next change.
    ASSERT_NE(run->GetBase(), nullptr);
    EXPECT_EQ((Numbers<FRoadwayAllSet, FRoadway>()), (std::vector<std::vector<int>>{{1, 11, 21}}));
    // Storing and committing after the refusal shows that the open database still accepts writes,
    // beyond just being readable.
    Store<FBarrier, FBarrierPoint>("Wall", 2, 1);
    run->SetModified(true, true);
    EXPECT_TRUE(run->Commit(false));
}

TEST_F(CleanupRun, CancelledWarningOrChoiceShowsNothingMore) {
    SaveAndCloseRun();
    // Cancel at the warning: not even the chooser opens (an unanswered chooser would be reported).
    script.AnswerMessageBoxes({IDCANCEL});
    app->CmCleanupRun();
    EXPECT_EQ(script.MessageBoxes().size(), 1u);
    // A cancelled choice: the warning only.
    script.AnswerMessageBoxes({IDOK});
    script.AnswerDirectories({""});
    app->CmCleanupRun();
    // The list keeps growing across both commands: one warning from each makes two, with no result
    // box.
    EXPECT_EQ(script.MessageBoxes().size(), 2u);
    EXPECT_EQ(script.UnexpectedRequests(), 0);
}

TEST(SelectRunDirectory, CutsTheChosenPathAndEmptiesTheBufferOnCancel) {
    TestApplication();
    uit::Script script;
    const fs::path base = fs::temp_directory_path() / ("select-run-" + std::to_string(::getpid()));
    fs::create_directories(base / "run1");
    const std::string run1 = (base / "run1").string();
    struct Case {
        std::string chosen;
        // The size told to the function, which may be smaller than the real buffer of 260
        // characters. With 8, the path is cut to 7 characters and the terminator.
        std::size_t size;
        bool result;
        std::string buffer;
    } cases[] = {
        {run1, 260, true, run1},
        {run1 + "/", 260, true, run1},
        {"/", 260, true, ""},
        {run1, 8, true, run1.substr(0, 7)},
        {"", 260, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        script.AnswerDirectories({c.chosen});
        char buffer[260];
        // Filled beforehand so that an empty buffer afterwards proves the function cleared it.
        std::strcpy(buffer, "previous");
        EXPECT_EQ(SelectRunDirectory(buffer, c.size, "Cleanup Run"), c.result);
        EXPECT_EQ(std::string(buffer), c.buffer);
    }
    std::error_code ignored;
    fs::remove_all(base, ignored);
}
