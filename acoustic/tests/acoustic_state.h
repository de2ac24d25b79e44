#pragma once

#include <gtest/gtest.h>

#include "acoustic/absorption.h"
#include "acoustic/acousticparameters.h"
#include "acoustic/fastimpedance.h"
#include "acoustic/surfaceimpedance.h"

// Puts the engine's program-wide state back to its start-up form before and after each test, so no
// test sees the parameters, caches or tables another one left.
class AcousticStateTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset()
    {
        ResetAcousticParameters();
        ResetFactorialCache();
        HFastSurfaceImpedance::FreeTables();
        FreeAbsorptionTable();
    }
};
