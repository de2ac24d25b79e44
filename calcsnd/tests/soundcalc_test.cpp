// The sound calculation run and Calculate Sound on small stored runs: one straight roadway with
// traffic and receivers beside it. The acoustic path is the real one; a seam lets a test throw or
// look at the run in the middle of a path, and a gauge double presses Cancel where a test wants.
#include "roadrun.h"

#include <calcsnd/calcexception.h>
#include <calcsnd/dbcounts.h>
#include <calcsnd/calculatesound.h>
#include <calcsnd/functionlock.h>
#include <calcsnd/interfac.h>

#include "soundrun.h"

#include <appsvc/batchjob.h>
#include <appsvc/dberror.h>
#include <appsvc/gauge.h>
#include <appsvc/messagebox.h>
#include <calcsnd/calcstream.h>
#include <odcore/odbase.h>
#include <odcore/odmgr.h>
#include <odstore/ftrans.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Counts the paths' combinations and runs a test's action before each.
class WatchingSeams : public FSoundCalcSeams {
public:
    std::function<void(int call)> before;
    int calls = 0;
    int16_t CalcAttenuations(GVSAcousticTriangle& path, float result[3][24]) override {
        ++calls;
        if (before) before(calls);
        return FSoundCalcSeams::CalcAttenuations(path, result);
    }
};

// Records where the run stands at each seam: 'S' a sub-segment of a receiver begins, 'P' a path,
// 'C' a height combination.
class TracingSeams : public FSoundCalcSeams {
public:
    std::string events;
    std::vector<FReceiver*> pairReceivers;
    void SubSegmentStarting(FReceiver* receiver, FSegment* subSegment) override {
        events += 'S';
        pairReceivers.push_back(receiver);
        if (subSegment == nullptr) ADD_FAILURE() << "a pair without sub-segment";
    }
    void PathStarting(GVSAcousticTriangle& path) override {
        events += 'P';
        if (path.LeftCollection() == nullptr || path.RightCollection() == nullptr)
            ADD_FAILURE() << "a path starts before its legs are with the engine";
    }
    int16_t CalcAttenuations(GVSAcousticTriangle& path, float result[3][24]) override {
        events += 'C';
        return FSoundCalcSeams::CalcAttenuations(path, result);
    }
};

// Presses Cancel at the first pump that shows the named receiver in line 1 and whose second line
// begins with line2Prefix ("" : the receiver's own step, where the second line is empty).
class CancelAtReceiver : public FGaugeUi {
public:
    CancelAtReceiver(std::string receiver, std::string line2Prefix)
        : receiver(std::move(receiver)), prefix(std::move(line2Prefix)) {}
    std::unique_ptr<FGaugePresenter> MakePresenter(FWindow*, const std::string&) override {
        return std::make_unique<Presenter>(*this);
    }

private:
    class Presenter : public FGaugePresenter {
    public:
        explicit Presenter(CancelAtReceiver& owner) : owner(owner) {}
        void Pump(FGaugeDialog& dialog) override {
            const bool atReceiver = dialog.Line1().find("Calculating " + owner.receiver + ":") == 0;
            const bool line2 = owner.prefix.empty() ? dialog.Line2().empty()
                                                    : dialog.Line2().rfind(owner.prefix, 0) == 0;
            if (atReceiver && line2 && dialog.GetEndCode() == kGaugeRunning) dialog.CmCancel();
        }

    private:
        CancelAtReceiver& owner;
    };
    std::string receiver;
    std::string prefix;
};

class SoundCalcTest : public RoadRunTest {
protected:
    void SetUp() override {
        RoadRunTest::SetUp();
        if (HasFatalFailure()) return;
        previousReporter = SetDbErrorReporter(&reports);
        previousBox = SetMessageBox(&box);
        previousGauge = SetGaugeUi(&quietGauge);
        document = std::make_unique<FTestRunDocument>(base, dir.string());
        FTrafficChoice* traffic = MakeTraffic({{0, 1000, 55.0f}, {2, 100, 55.0f}}, 0, true);
        main = MakeRoadway("Main", {{0, 0, 0}, {1000, 0, 0}}, traffic);
    }
    void TearDown() override {
        for (const std::string& failure : box.Failures()) ADD_FAILURE() << failure;
        if (HasFailure())
            for (const auto& view : document->listViews)
                for (const std::string& line : view->lines) std::cerr << "input check: " << line << "\n";
        SetGaugeUi(previousGauge);
        SetMessageBox(previousBox);
        SetDbErrorReporter(previousReporter);
        RoadRunTest::TearDown();
    }

    FReceiver* MakeReceiver(const char* name, float x, float y, bool active = true) {
        auto* receiver = Hold(new FReceiver());
        EXPECT_EQ(receiver->Assign(base), 0);
        receiver->theName = name;
        receiver->SetActive(active ? 1 : 0);
        auto* spot = new FPoint(x, y, 0.0f, static_cast<int16_t>(receivers.size() + 1));
        EXPECT_EQ(spot->Assign(base), 0);
        EXPECT_EQ(receiver->thePoint.Append(spot, 1), 0);
        spot->Forget();
        EXPECT_EQ(receiver->Store(OdDEEP), 0);
        receivers.push_back(receiver);
        return receiver;
    }
    // n receivers "R1".. at 100 ft, 200 ft, ... from the road's middle (made once per test).
    void MakeReceivers(int n) {
        if (!receivers.empty()) return;
        for (int i = 1; i <= n; ++i)
            MakeReceiver(("R" + std::to_string(i)).c_str(), 500.0f, 100.0f * static_cast<float>(i));
    }
    int32_t ResultsState() {
        FPreferences* preferences = document->GetRunPreferences();
        EXPECT_NE(preferences, nullptr);
        if (preferences == nullptr) return -99;
        const int32_t state = preferences->theResultsState;
        preferences->Forget();
        return state;
    }
    void SetResultsState(int32_t state) {
        FPreferences* preferences = document->GetRunPreferences();
        ASSERT_NE(preferences, nullptr);
        preferences->theResultsState = state;
        EXPECT_EQ(preferences->Store(OdFLAT), 0);
        preferences->Forget();
    }
    // A table's next case on the same run: no valid results (so the run removes them all), no
    // settings, nothing asked or counted yet.
    void NextCase() {
        SetResultsState(0);
        askedBefore = box.Asked().size();
        seams.before = nullptr;
        seams.calls = 0;
        document->notifications.clear();
        WriteIni("");
    }
    bool HasResults(FReceiver* receiver) { return receiver->theResults.IsValid(); }
    // The stored results of receiver, loaded (given back by the caller with Forget).
    FReceiverResults* Results(FReceiver* receiver) {
        OdObject* object = nullptr;
        if (receiver->theResults.Get(object) != 0) return nullptr;
        return dynamic_cast<FReceiverResults*>(object);
    }
    // Commits what the test made (the extents hold committed objects only), then calculates.
    int Calculate(int32_t mode = 0, const CalcBatchJob* job = nullptr) {
        Commit();
        return CalculateSound(nullptr, document.get(), mode, job, &seams);
    }
    size_t RunTimeRecordCount() {
        FRunTimeAllSet extent(base);
        return extent.GetNum();
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (size_t i = askedBefore; i < box.Asked().size(); ++i) texts.push_back(box.Asked()[i].text);
        return texts;
    }

    FRecordingDbErrorReporter reports;
    FScriptedMessageBox box;
    FScriptedGaugeUi quietGauge;
    WatchingSeams seams;
    FRoadway* main = nullptr;
    std::vector<FReceiver*> receivers;
    size_t askedBefore = 0;

private:
    FDbErrorReporter* previousReporter = nullptr;
    FMessageBox* previousBox = nullptr;
    FGaugeUi* previousGauge = nullptr;
};

TEST_F(SoundCalcTest, CompleteRunStoresResultsForEveryReceiverAndLeavesNoRunTimeRecords) {
    MakeReceivers(3);
    std::vector<int32_t> statesDuringRun;
    seams.before = [&](int) { statesDuringRun.push_back(ResultsState()); };

    EXPECT_EQ(Calculate(), kCalcComplete);

    ASSERT_FALSE(statesDuringRun.empty());
    EXPECT_EQ(statesDuringRun.front(), -1);
    EXPECT_EQ(ResultsState(), 2);
    EXPECT_EQ(document->notifications, std::vector<int>{kNotifyNewResults});
    EXPECT_EQ(RunTimeRecordCount(), 0u);
    EXPECT_EQ(document->suspensions, 0);
    float previous = 0.0f;
    for (FReceiver* receiver : receivers) {
        FReceiverResults* results = Results(receiver);
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(results->theInvalid, 0);
        EXPECT_GT(results->theNoBarrierEnergy, 0.0f);
        // Without barriers every path's one combination is first and nominal alike.
        EXPECT_EQ(results->theNoBarrierEnergy, results->theBarrierEnergy);
        EXPECT_EQ(results->theFixedEnergy, results->theBarrierEnergy);
        // Farther receivers hear less.
        if (previous > 0.0f) {
            EXPECT_LT(results->theNoBarrierEnergy, previous);
        }
        previous = results->theNoBarrierEnergy;
        results->Forget();
    }
    EXPECT_TRUE(reports.Entries().empty());
    EXPECT_TRUE(box.Asked().empty());
}

// The receiver loop's stores reach the files in group commits: a group is open while paths are
// computed, and every way out of the run leaves it made durable and grouping ended; a group size
// the caller set stays the caller's.
TEST_F(SoundCalcTest, TheReceiverLoopCommitsInGroupsAndEndsThemOnEveryWayOut) {
    MakeReceivers(3);
    auto* files = dynamic_cast<FileTransactionManager*>(base->InternalTransaction());
    ASSERT_NE(files, nullptr);
    std::vector<uint32_t> groupSizes;
    seams.before = [&](int) { groupSizes.push_back(files->CommitGroupSize()); };

    EXPECT_EQ(Calculate(), kCalcComplete);
    ASSERT_FALSE(groupSizes.empty());
    EXPECT_GT(groupSizes.front(), 1u);
    EXPECT_EQ(files->CommitGroupSize(), 0u);
    EXPECT_EQ(files->GatheredTransactions(), 0u);
    for (FReceiver* receiver : receivers) EXPECT_TRUE(HasResults(receiver));

    // A run cancelled in the middle: what was reached is kept, the group ends all the same.
    NextCase();
    {
        CancelAtReceiver cancel("R2", "");
        FScopedGaugeUi gauge(cancel);
        EXPECT_EQ(Calculate(), kCalcCancelled);
    }
    EXPECT_EQ(files->CommitGroupSize(), 0u);
    EXPECT_EQ(files->GatheredTransactions(), 0u);
    EXPECT_TRUE(HasResults(receivers[0]));

    // The caller's own grouping is left alone.
    NextCase();
    ASSERT_EQ(files->SetCommitGroup(5), 0);
    groupSizes.clear();
    seams.before = [&](int) { groupSizes.push_back(files->CommitGroupSize()); };
    EXPECT_EQ(Calculate(), kCalcComplete);
    ASSERT_FALSE(groupSizes.empty());
    EXPECT_EQ(groupSizes.front(), 5u);
    EXPECT_EQ(files->CommitGroupSize(), 5u);
    EXPECT_EQ(files->SetCommitGroup(0), 0);
}

// The seams see every receiver and sub-segment pair, each path before its combinations; the
// database counts cover the run while switched on and stay 0 while off.
TEST_F(SoundCalcTest, SeamsSeePairsAndPathsAndTheRunCountsItsDatabaseWork) {
    MakeReceivers(2);
    MakeRoadway("Second", {{0, -300, 0}, {1000, -300, 0}},
                MakeTraffic({{0, 1000, 55.0f}}, 0, true));
    Commit();
    for (const bool counting : {true, false}) {
        SCOPED_TRACE(counting ? "counting" : "not counting");
        NextCase();
        TracingSeams tracing;
        EnableCalcDatabaseCounting(counting);
        ASSERT_EQ(CalculateSound(nullptr, document.get(), 0, nullptr, &tracing), kCalcComplete);
        const FCalcDatabaseCounts counts = CalcDatabaseCounts();
        EnableCalcDatabaseCounting(false);

        // Receivers in order, at most both roadways' sub-segments each, at least the nearer one.
        ASSERT_GE(tracing.pairReceivers.size(), 2u);
        ASSERT_LE(tracing.pairReceivers.size(), 4u);
        EXPECT_EQ(tracing.pairReceivers.front(), receivers[0]);
        EXPECT_EQ(tracing.pairReceivers.back(), receivers[1]);
        const auto second =
            std::find(tracing.pairReceivers.begin(), tracing.pairReceivers.end(), receivers[1]);
        EXPECT_EQ(std::count(tracing.pairReceivers.begin(), second, receivers[0]),
                  second - tracing.pairReceivers.begin());
        EXPECT_EQ(std::count(second, tracing.pairReceivers.end(), receivers[1]),
                  tracing.pairReceivers.end() - second);
        // Without barriers a path has one combination, and every pair has paths.
        EXPECT_EQ(tracing.events.find("SS"), std::string::npos) << tracing.events;
        EXPECT_EQ(tracing.events.find("PP"), std::string::npos) << tracing.events;
        EXPECT_EQ(tracing.events.find("SC"), std::string::npos) << tracing.events;
        EXPECT_EQ(tracing.events.find("CC"), std::string::npos) << tracing.events;
        EXPECT_EQ(tracing.events.back(), 'C');

        const uint64_t pairs = tracing.pairReceivers.size();
        if (counting) {
            // One sweep of the path records (later pairs delete the records noted as stored), of
            // all run-time records at start and end.
            EXPECT_EQ(counts.sweeps, 3u);
            // The energy list's sort per receiver, the legs' sort per pair, the packages' sorts.
            EXPECT_GE(counts.queries, 2 + pairs * 2);
            // The energy records (a road segment and its energy a sub-segment) and the two
            // results were stored, the energy records deleted; a pair's records stay in memory.
            EXPECT_GE(counts.stores, 2 * 2 + 2);
            EXPECT_LT(counts.stores, 2 * 2 + 2 + pairs) << "a pair stored records";
            EXPECT_GE(counts.deletes, 2 * 2);
            EXPECT_LT(counts.deletes, 2 * 2 + pairs) << "a pair deleted records";
        } else {
            EXPECT_EQ(counts.stores + counts.deletes + counts.queries + counts.sweeps, 0u);
        }
        EXPECT_EQ(RunTimeRecordCount(), 0u);
    }
}

// The records a path is built of (legs, crossings, the receiver's degenerate segment) live in
// memory while the engine reads them: none of them is in the database at any path, the run-time
// extent holds the energy list's records alone, and the levels are those of a run whose records
// were stored (the end-to-end calculation tests and the benchmark compare them).
TEST_F(SoundCalcTest, APathsRecordsStayInMemory) {
    MakeReceivers(3);
    MakeRoadway("Second", {{0, -300, 0}, {500, -300, 0}, {1000, -250, 0}},
                MakeTraffic({{0, 1000, 55.0f}}, 0, true));
    Commit();
    class Watching : public TracingSeams {
    public:
        explicit Watching(OdBase* base) : base(base) {}
        // The stored objects of the path record classes (with their subclasses: the energy
        // list's road segments are segments too).
        std::vector<int> Stored() {
            std::vector<int> counts;
            for (const OdClassIdentifier* identity :
                 {&FLeg::ClassIdentifier, &FIntersect::ClassIdentifier,
                  &FIntersectPackage::ClassIdentifier, &FSegment::ClassIdentifier}) {
                const OdClassId id(identity->GetLocalClassId().GetClass(),
                                   identity->GetLocalClassId().GetVersion());
                counts.push_back(base->GetMgr()->NumberOfPersistentObjects(id));
            }
            return counts;
        }
        void SubSegmentStarting(FReceiver* receiver, FSegment* subSegment) override {
            TracingSeams::SubSegmentStarting(receiver, subSegment);
            const size_t now = FRunTimeAllSet(base).GetNum();
            if (energyRecords == 0) {
                energyRecords = now;
                before = Stored();
            }
            if (now != energyRecords) ADD_FAILURE() << "run-time records " << now << " at a pair";
        }
        void PathStarting(GVSAcousticTriangle& path) override {
            TracingSeams::PathStarting(path);
            ++paths;
            if (FRunTimeAllSet(base).GetNum() != energyRecords)
                ADD_FAILURE() << "the run-time extent grew at path " << paths;
            const std::vector<int> now = Stored();
            for (size_t i = 0; i < now.size(); ++i)
                if (now[i] != before[i])
                    ADD_FAILURE() << now[i] - before[i] << " path records of kind " << i
                                  << " (leg, intersection, package, segment) stored at path "
                                  << paths;
        }
        OdBase* base;
        size_t energyRecords = 0;
        std::vector<int> before;
        int paths = 0;
    } watching(base);
    ASSERT_EQ(CalculateSound(nullptr, document.get(), 0, nullptr, &watching), kCalcComplete);
    EXPECT_GE(watching.paths, 3);
    EXPECT_GT(watching.energyRecords, 0u);
    EXPECT_EQ(RunTimeRecordCount(), 0u);
    for (FReceiver* receiver : receivers) {
        FReceiverResults* results = Results(receiver);
        ASSERT_NE(results, nullptr);
        EXPECT_GT(results->theNoBarrierEnergy, 0.0f);
        results->Forget();
    }
    EXPECT_TRUE(reports.Entries().empty());
}

TEST_F(SoundCalcTest, HeldLockFailsAtOnceWithoutTouchingTheRun) {
    MakeReceivers(1);
    SetResultsState(2);
    FFunctionLocker contour(CalculationLock());
    ASSERT_FALSE(contour.IsBlocked());

    EXPECT_EQ(Calculate(), kCalcFailed);
    EXPECT_TRUE(box.Asked().empty());
    EXPECT_EQ(seams.calls, 0);
    EXPECT_EQ(ResultsState(), 2);
    EXPECT_TRUE(document->suspendCalls.empty());
}

TEST_F(SoundCalcTest, LockIsReleasedOnEveryWayOut) {
    MakeReceivers(1);
    seams.before = [](int) { throw std::runtime_error("foreign"); };
    box.Expect("Unknown exception during calculation", kAnswerOk);
    EXPECT_EQ(Calculate(), kCalcFailed);
    EXPECT_FALSE(CalculationLock().IsLocked());
    seams.before = nullptr;
    EXPECT_EQ(Calculate(), kCalcComplete);
    EXPECT_FALSE(CalculationLock().IsLocked());
}

TEST_F(SoundCalcTest, CancelSetsTheResultsStateByTheReceiversReached) {
    struct Case {
        const char* receiver;
        const char* line2;  // "" the receiver's own step, else the combination's
        int32_t state;
        std::vector<bool> kept;
        size_t thirdOctaveRows;
    };
    const Case cases[] = {
        // Between receivers: R1 and R2 reached and kept; nothing discarded.
        {"R3", "", 1, {true, true, false, false, false}, 2},
        // Inside R3: its results discarded, its row the invalid one.
        {"R3", "Evaluating", 1, {true, true, false, false, false}, 3},
        // Before the first receiver was stepped.
        {"R1", "", 0, {false, false, false, false, false}, 0},
    };
    SetProgramDirectory(dir.string());
    std::ofstream(dir / "thirdoctave.key") << "on";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.receiver) + " / " + c.line2);
        NextCase();
        MakeReceivers(5);
        CancelAtReceiver cancel(c.receiver, c.line2);
        FScopedGaugeUi gauge(cancel);
        EXPECT_EQ(Calculate(), kCalcCancelled);
        EXPECT_EQ(ResultsState(), c.state);
        for (size_t i = 0; i < receivers.size(); ++i) EXPECT_EQ(HasResults(receivers[i]), c.kept[i]) << i;
        EXPECT_EQ(RunTimeRecordCount(), 0u);

        std::ifstream csv(dir / "thirdoct.csv");
        std::vector<std::string> lines;
        for (std::string line; std::getline(csv, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), c.thirdOctaveRows + 1);
        if (std::string(c.line2) == "Evaluating") {
            EXPECT_EQ(lines.back().rfind("\"R3\", , \"invalid\", , ", 0), 0u) << lines.back();
        }
    }
    SetProgramDirectory("");
}

TEST_F(SoundCalcTest, AnsweringNoWhenEveryReceiverHasResultsKeepsThemAndTheState) {
    MakeReceivers(2);
    ASSERT_EQ(Calculate(), kCalcComplete);
    const int paths = seams.calls;
    document->notifications.clear();

    box.Expect("One or more receivers have results.", kAnswerNo, "Calculate Sound");
    EXPECT_EQ(Calculate(), kCalcComplete);
    EXPECT_EQ(seams.calls, paths);
    EXPECT_EQ(ResultsState(), 2);
    EXPECT_TRUE(document->notifications.empty());
    EXPECT_TRUE(HasResults(receivers[0]) && HasResults(receivers[1]));
    EXPECT_EQ(box.Pending(), 0u);
}

TEST_F(SoundCalcTest, PreviousResultsAndTheQuestion) {
    struct Case {
        const char* name;
        int32_t savedState;
        int answer;  // 0: no question expected
        int code;
        bool calculated;  // receivers evaluated again
        int32_t stateAfter;
    };
    const Case cases[] = {
        {"state 0 removes without asking", 0, 0, kCalcComplete, true, 2},
        {"yes recalculates", 2, kAnswerYes, kCalcComplete, true, 2},
        {"cancel puts the state back", 1, OdIDCANCEL, kCalcCancelled, false, 1},
        {"a stopped run's -1 asks too", -1, kAnswerNo, kCalcComplete, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NextCase();
        MakeReceivers(2);
        ASSERT_EQ(Calculate(), kCalcComplete);
        SetResultsState(c.savedState);
        const int before = seams.calls;
        if (c.answer != 0) box.Expect("One or more receivers have results.", c.answer);
        EXPECT_EQ(Calculate(), c.code);
        EXPECT_EQ(seams.calls > before, c.calculated);
        EXPECT_EQ(box.Pending(), 0u);
        EXPECT_EQ(Texts().size(), c.answer != 0 ? 1u : 0u);
        EXPECT_EQ(ResultsState(), c.stateAfter);
        EXPECT_TRUE(HasResults(receivers[0]) && HasResults(receivers[1]));
    }
}

TEST_F(SoundCalcTest, ActiveModeWithoutActiveReceiverFailsWithTheInputText) {
    MakeReceiver("R1", 500, 100, false);
    SetResultsState(1);
    box.Expect("There are no longer enough", kAnswerOk, "Calculate Sound");
    EXPECT_EQ(Calculate(2), kCalcFailed);
    EXPECT_EQ(Texts(), std::vector<std::string>{kNotEnoughInputText});
    EXPECT_EQ(ResultsState(), 1);
}

TEST_F(SoundCalcTest, ActiveModeCalculatesActiveReceiversAndRemovesResultsOfInactiveOnes) {
    FReceiver* active = MakeReceiver("R1", 500, 100);
    FReceiver* inactive = MakeReceiver("R2", 500, 200);
    ASSERT_EQ(Calculate(), kCalcComplete);
    ASSERT_TRUE(HasResults(inactive));
    inactive->SetActive(0);
    ASSERT_EQ(inactive->Store(OdFLAT), 0);
    FReceiver* added = MakeReceiver("R3", 500, 300);

    // No keeps R1's results; R3 has none, so the run goes on.
    box.Expect("One or more receivers have results.", kAnswerNo);
    const int before = seams.calls;
    EXPECT_EQ(Calculate(2), kCalcComplete);
    EXPECT_TRUE(HasResults(active));
    EXPECT_TRUE(HasResults(added));
    EXPECT_FALSE(HasResults(inactive));
    EXPECT_GT(seams.calls, before);
    // Not every receiver of the run has results now.
    EXPECT_EQ(ResultsState(), 1);
}

TEST_F(SoundCalcTest, InputCheckStopsTheRunUnlessSkipped) {
    struct Case {
        const char* ini;
        int code;
    };
    const Case cases[] = {
        {"", kCalcFailed},
        {"[Diagnostics]\nskipInputCheck=1\n", kCalcComplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        NextCase();
        MakeReceivers(1);
        // Volume without speed: a finding of the input check.
        MakeRoadway("Bad", {{0, 5000, 0}, {1000, 5000, 0}}, MakeTraffic({{0, 100, 0.0f}}, 0, true));
        WriteIni(c.ini);
        if (c.code == kCalcFailed) box.Expect("Error(s) found in input data", kAnswerOk, "Calculate Sound");
        EXPECT_EQ(Calculate(), c.code);
        EXPECT_EQ(HasResults(receivers[0]), c.code == kCalcComplete);
        EXPECT_EQ(box.Pending(), 0u);
    }
}

TEST_F(SoundCalcTest, ExceptionInTheFirstPathInvalidatesOnlyThatReceiver) {
    MakeReceivers(3);
    const std::filesystem::path logPath = dir / "exc.log";
    WriteIni("[Diagnostics]\nExceptionsFile=" + logPath.string() + "\n");
    seams.before = [](int call) {
        if (call == 1) throw FBaseMathErrException(1, "log10");
    };
    box.Expect("Exceptions during calculation", kAnswerOk, "Calculate Sound");

    EXPECT_EQ(Calculate(), kCalcCompletedWithErrors);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Exceptions during calculation:\n 1 receiver invalidated."});

    FReceiverResults* first = Results(receivers[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->theInvalid, 1);
    first->Forget();
    for (size_t i = 1; i < receivers.size(); ++i) {
        FReceiverResults* results = Results(receivers[i]);
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(results->theInvalid, 0);
        EXPECT_GT(results->theBarrierEnergy, 0.0f);
        results->Forget();
    }
    std::ifstream log(logPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u);  // the blank line, then one entry of five
    EXPECT_EQ(lines[1], "Exception during acoustics calculation");
    EXPECT_EQ(lines[2], "  Receiver: 'R1'");
    EXPECT_EQ(lines[4].rfind("  Evaluating segment 0 - 1.1.0 (0) ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], "     Main");
}

TEST_F(SoundCalcTest, ExceptionsOfACombination) {
    struct Case {
        const char* name;
        std::function<void()> thrower;
        const char* text;  // the one message shown; null: none
        int code;
    };
    const Case cases[] = {
        {"foreign", [] { throw std::runtime_error("database"); }, "Unknown exception during calculation",
         kCalcFailed},
        // A calculation exception inside a combination is the receiver's, not the run's.
        {"calculation", [] { throw FSysException(16); }, "Exceptions during calculation", kCalcCompletedWithErrors},
        // Cancel at an internal check: the check was the message.
        {"calc break", [] { throw FCalculationBreak("check"); }, nullptr, kCalcFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NextCase();
        MakeReceivers(1);
        seams.before = [&](int) { c.thrower(); };
        if (c.text != nullptr) box.Expect(c.text, kAnswerOk, "Calculate Sound");
        EXPECT_EQ(Calculate(), c.code);
        EXPECT_EQ(Texts().size(), c.text != nullptr ? 1u : 0u);
        EXPECT_EQ(document->suspensions, 0);
        EXPECT_FALSE(CalculationLock().IsLocked());
        EXPECT_EQ(box.Pending(), 0u);
    }
}

TEST_F(SoundCalcTest, HorizontalDiagnosticsHaveOneEmptyLinePerPath) {
    MakeReceivers(1);
    WriteIni("[Diagnostics]\nhorizontal=1\n");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const int code = Calculate();
    std::filesystem::current_path(previous);
    ASSERT_EQ(code, kCalcComplete);
    std::ifstream file(dir / "horzdbg.txt");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_GT(seams.calls, 1);
    EXPECT_EQ(text, std::string(static_cast<size_t>(seams.calls), '\n'));
}

TEST_F(SoundCalcTest, BatchLogHasTheStartTheAnswerAndTheElapsedTime) {
    MakeReceivers(1);
    ASSERT_EQ(Calculate(), kCalcComplete);
    FRecordingListView view;
    debugstream log(&view);
    CalcBatchJob job;
    job.recalculate = 1;
    job.log = &log;
    EXPECT_EQ(Calculate(0, &job), kCalcComplete);
    const auto& lines = view.lines;
    ASSERT_GE(lines.size(), 4u);
    EXPECT_NE(lines[0].find("Receivers with existing results will be recalculated."), std::string::npos);
    bool started = false, elapsed = false;
    for (const std::string& line : lines) {
        started = started || line.rfind("Calculation Started at ", 0) == 0;
        elapsed = elapsed || line.rfind("Elapsed time = 00:00:", 0) == 0;
    }
    EXPECT_TRUE(started);
    EXPECT_TRUE(elapsed);
}

TEST(SoundCalcTexts, ElapsedTime) {
    const std::pair<int, const char*> cases[] = {
        {0, "00:00:00"}, {3725, "01:02:05"}, {36000, "10:00:00"}, {360000, "100:00:00"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatElapsedTime(seconds), text) << seconds;
}

TEST(SoundCalcTexts, InvalidatedReceivers) {
    EXPECT_EQ(InvalidatedReceiversText(1), "Exceptions during calculation:\n 1 receiver invalidated.");
    EXPECT_EQ(InvalidatedReceiversText(3), "Exceptions during calculation:\n 3 receivers invalidated.");
}

TEST(SoundCalcTexts, ThirdOctaveLines) {
    std::ostringstream header;
    WriteThirdOctaveHeader(header);
    std::string expected = "\"Receiver Name\", \"No Barrier\", \"Total SPL\", ";
    for (int band = 17; band <= 40; ++band) expected += "\"band " + std::to_string(band) + "\", ";
    expected += "\"With Barrier\", \"Total SPL\", ";
    for (int band = 17; band <= 40; ++band) expected += "\"band " + std::to_string(band) + "\", ";
    EXPECT_EQ(header.str(), expected + "\n");

    double bands[24];
    for (double& band : bands) band = 10.0;
    std::ostringstream row;
    WriteThirdOctaveRow(row, "R1", 2089296.1f, bands, 100.0f, bands);
    std::string levels;
    for (int i = 0; i < 24; ++i) levels += "10, ";
    EXPECT_EQ(row.str(), "\"R1\", , 63.2, " + levels + ", 20, " + levels + "\n");

    std::ostringstream invalid;
    WriteThirdOctaveRow(invalid, "R2", 0.0f, nullptr, 0.0f, nullptr);
    const std::string empty(24 * 2, ' ');
    std::string blanks;
    for (int i = 0; i < 24; ++i) blanks += ", ";
    EXPECT_EQ(invalid.str(), "\"R2\", , \"invalid\", " + blanks + ", \"invalid\", " + blanks + "\n");
}

TEST_F(SoundCalcTest, SubSegmentNames) {
    const std::vector<FRoadPoint*>& points = roadPoints[main];
    auto* road = new FRoadSegment(main, points[0], points[1]);
    int32_t number = -1;
    EXPECT_EQ(SubSegmentName(road, number), "Main");
    EXPECT_EQ(number, points[0]->theNumber);
    auto* image = new FImageSegment();
    image->Set(main, points[0], points[1]);
    image->theSourceSegment = road;
    EXPECT_EQ(SubSegmentName(image, number), "image ofMain");
    image->theSourceSegment = nullptr;
    image->Forget();
    road->Forget();
}

}  // namespace
