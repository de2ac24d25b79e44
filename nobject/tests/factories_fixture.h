// A new run whose preferences are stored, inside a transaction of the test that TearDown
// commits: the place where the factories and the objects' NewPoint number things.
#pragma once

#include "runtest.h"

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>

#include <odcore/odcallback.h>

#include <functional>
#include <string>
#include <vector>

class RunWithPreferencesTest : public RunKernelTest {
protected:
    void SetUp() override {
        RunKernelTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_EQ(base->BeginTransaction(), 1);
        preferences = new FPreferences();
        ASSERT_EQ(preferences->Assign(base), 0);
        ASSERT_EQ(preferences->Store(OdDEEP), 0);
    }
    void TearDown() override {
        if (base) {
            EXPECT_EQ(base->CommitTransaction(), 0);
        }
        if (preferences) preferences->Forget();
        RunKernelTest::TearDown();
    }

    // Sets counter to full (stored) and expects make to refuse: the user told that no more
    // things can be numbered, null, nothing reported, the counter unchanged; then resets it.
    void ExpectRefusal(int16_t FPreferences::*counter, int16_t full, const std::string& things,
                       const std::function<OdObject*()>& make) {
        (*preferences).*counter = full;
        ASSERT_EQ(preferences->Store(OdDEEP), 0);
        FScriptedMessageBox box;
        box.Expect("No more " + things, kAnswerOk);
        FScopedMessageBox scoped(box);
        FRecordingDbErrorReporter reporter;
        FScopedDbErrorReporter reports(reporter);
        EXPECT_EQ(make(), nullptr);
        EXPECT_EQ(box.Pending(), 0u);
        EXPECT_TRUE(box.Failures().empty());
        EXPECT_TRUE(reporter.Entries().empty());
        EXPECT_EQ((*preferences).*counter, full);
        (*preferences).*counter = 0;
    }

    // Expects the one report (nobject/prefer, line) of a failed step, and that the storedFlows
    // flow records store saw stored are gone from the database once the transaction commits.
    template <class Store>
    void ExpectStepTakenBack(const FRecordingDbErrorReporter& reporter, const Store& store,
                             int line, size_t storedFlows) {
        ASSERT_EQ(reporter.Entries().size(), 1u);
        EXPECT_EQ(reporter.Entries()[0].source, "nobject/prefer");
        EXPECT_EQ(reporter.Entries()[0].line, line);
        ASSERT_EQ(store.stored.size(), storedFlows);
        ASSERT_EQ(base->CommitTransaction(), 0);
        for (OdObject* record : store.stored) EXPECT_EQ(record->IsStored(), 0);
        ASSERT_EQ(base->BeginTransaction(), 1);
    }

    // Null after a test has released them itself.
    FPreferences* preferences = nullptr;
};

// Assigns and stores as the run does, but fails the failAt-th call of the step it watches; keeps
// the records it stored, to see afterwards that they were taken back.
class FailingStore : public FRecordCopyStore {
public:
    FailingStore(bool watchAssign, int failAt) : watchAssign(watchAssign), failAt(failAt) {}
    ~FailingStore() override {
        for (OdObject* record : stored) record->Forget();
    }
    int AssignRecord(OdObject& record, OdBase* base) override {
        if (watchAssign && ++calls == failAt) return -2012;
        return FRecordCopyStore::AssignRecord(record, base);
    }
    int StoreRecord(OdObject& record) override {
        if (!watchAssign && ++calls == failAt) return -2012;
        const int status = FRecordCopyStore::StoreRecord(record);
        if (status >= 0 && dynamic_cast<FVehicleFlowStruct*>(&record)) {
            record.Remember();
            stored.push_back(&record);
        }
        return status;
    }

    bool watchAssign;
    int failAt;
    int calls = 0;
    std::vector<OdObject*> stored;
};
