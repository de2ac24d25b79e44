// A new run whose preferences are stored, inside a transaction of the test that TearDown
// commits: the place where the factories and the objects' NewPoint number things.
#pragma once

#include "runtest.h"

#include <odcore/odcallback.h>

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
