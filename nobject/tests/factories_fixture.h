// A new run whose preferences are stored, inside a transaction of the test that TearDown
// commits: the place where the factories and the objects' NewPoint number things.
#pragma once

#include "runtest.h"

#include <odcore/odcallback.h>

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
