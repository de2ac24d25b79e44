// The digitizer's error box: at most one per process, and only when [RKV] RKVDEBUG is not 0. The
// flag that keeps it to one lives as long as the process, so each suite here holds one test and
// runs in a process of its own (CTest starts the program once per suite).
#include "digitwin_fixture.h"

#include <tablet/scripted.h>

namespace {

const char* const kNotConnected =
    "Although your Digitizer is not connected, you will still be able to run RKV.";

}  // namespace

class DigitizerErrorBoxWithDebug : public DigitizerTest {};
class DigitizerErrorBoxDebugZero : public DigitizerTest {};
class DigitizerErrorBoxDebugMissing : public DigitizerTest {};
class DigitizerOpenErrorBox : public DigitizerTest {};

TEST_F(DigitizerErrorBoxWithDebug, TwoWindowsWithoutTabletShowOneBoxForTheRun) {
    WriteSettings("[RKV]\nRKVDEBUG=1\n");
    script->AnswerMessageBoxes({uiframe::IDOK});
    PuckWindow first;
    first.Create();
    PuckWindow second;
    second.Create();
    {
        // A tablet that refuses its context later in the run shows nothing either.
        tablet::testing::ScriptedTablet refusing;
        refusing.RefuseOpen(true);
        PuckWindow third;
        third.Create();
        EXPECT_EQ(third.Context(), nullptr);
    }
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    const uiframe::TMessageBoxRequest& box = script->MessageBoxes()[0];
    EXPECT_EQ(box.caption, "Digitizer Info Error");
    EXPECT_EQ(box.text, kNotConnected);
    EXPECT_EQ(box.type, uiframe::MB_OK);
    EXPECT_EQ(box.owner, &first);
    EXPECT_EQ(first.Context(), nullptr);
    EXPECT_EQ(second.Context(), nullptr);
}

TEST_F(DigitizerErrorBoxDebugZero, NoBoxAndNoneLaterInTheRun) {
    WriteSettings("[RKV]\nRKVDEBUG=0\n");
    PuckWindow first;
    first.Create();
    PuckWindow second;
    second.Create();
    EXPECT_TRUE(script->MessageBoxes().empty());
    // The flag was set without a box: turning the setting on later shows nothing either.
    WriteSettings("[RKV]\nRKVDEBUG=1\n");
    PuckWindow third;
    third.Create();
    EXPECT_TRUE(script->MessageBoxes().empty());
}

TEST_F(DigitizerErrorBoxDebugMissing, NoBoxWhenTheKeyIsNotInTheProgramSection) {
    WriteSettings("[RKV]\nMasterDictionary=dict/run\n[Other]\nRKVDEBUG=1\n");
    PuckWindow first;
    first.Create();
    PuckWindow second;
    second.Create();
    EXPECT_TRUE(script->MessageBoxes().empty());
}

TEST_F(DigitizerOpenErrorBox, ATabletThatRefusesTheContextShowsTheOpenError) {
    WriteSettings("[RKV]\nRKVDEBUG=7\n");
    script->AnswerMessageBoxes({uiframe::IDOK});
    tablet::testing::ScriptedTablet refusing;
    refusing.RefuseOpen(true);
    PuckWindow first;
    first.Create();
    PuckWindow second;
    second.Create();
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].caption, "Digitizer Open Error");
    EXPECT_EQ(script->MessageBoxes()[0].text, kNotConnected);
    EXPECT_EQ(first.Context(), nullptr);
    // The window works on without a context.
    first.EnableTablet();
    EXPECT_FALSE(first.IsTabletEnabled());
}
