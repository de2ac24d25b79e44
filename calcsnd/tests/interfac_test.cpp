// The acoustic-triangle bridge: the engine's record from the preferences, the codes of legs that
// did not load, the engine's failure, and the selected perturbable barriers as start points.
#include "storedrun.h"

#include <calcsnd/interfac.h>

#include <acoustic/acoustictriangle.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

using Results = float[3][kBandCount];

// Taking the array by reference keeps both dimensions in the type, so the range loops reach each
// of the 3 x kBandCount cells without a size being passed.
void Fill(Results& results, float value) {
    for (auto& row : results)
        for (float& cell : row) cell = value;
}

// The comparison is exact, with no tolerance, so a cell passes only if it holds the very float
// given. Failures are not fatal: one run names each differing cell by height and band.
void ExpectAll(const Results& results, float value) {
    for (int h = 0; h < 3; ++h)
        for (int band = 0; band < kBandCount; ++band)
            EXPECT_EQ(results[h][band], value) << "height " << h << " band " << band;
}

TEST(EngineRecord, FollowsThePreferences) {
    // The expected values stand in the order of the record array built below: humidity,
    // temperature, default flow resistivity, pavement flow resistivity, then the three sub-source
    // heights. Across the rows only the first three vary; the other four must not follow the
    // preferences.
    struct Case {
        const char* name;
        int16_t humidity;
        int16_t temperature;
        int32_t groundType;
        float expected[7];
    } cases[] = {
        {"defaults", 50, 68, 4, {50.0f, 68.0f, 300.0f, 20000.0f, 0.0f, 1.525f, 3.66f}},
        {"Powder Snow", 50, 68, 7, {50.0f, 68.0f, 10.0f, 20000.0f, 0.0f, 1.525f, 3.66f}},
        {"Pavement", 50, 68, 0, {50.0f, 68.0f, 20000.0f, 20000.0f, 0.0f, 1.525f, 3.66f}},
        {"Hard Soil, humid and hot", 85, 95, 2, {85.0f, 95.0f, 5000.0f, 20000.0f, 0.0f, 1.525f, 3.66f}},
        {"Granular Snow below freezing", 30, 20, 6, {30.0f, 20.0f, 40.0f, 20000.0f, 0.0f, 1.525f, 3.66f}},
        {"a type past the table reads as Lawn", 50, 68, 8, {50.0f, 68.0f, 300.0f, 20000.0f, 0.0f, 1.525f, 3.66f}},
        {"a negative type reads as Lawn", 50, 68, -1, {50.0f, 68.0f, 300.0f, 20000.0f, 0.0f, 1.525f, 3.66f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FPreferences preferences;
        // The "defaults" row stores nothing, so its expected 50, 68 and 300 test what FPreferences
        // holds when constructed. Its own input columns only document those values, and renaming
        // the row would turn this into an ordinary case.
        if (std::strcmp(c.name, "defaults") != 0) {
            preferences.theRelativeHumidity = c.humidity;
            preferences.theTemperature = c.temperature;
            preferences.theDefaultGroundType = c.groundType;
        }
        const HAcousticPathParameters p = MakeEnginePathParameters(preferences);
        const float record[7] = {p.relativeHumidity,        p.temperature,         p.defaultFlowResistivity,
                                 p.pavementFlowResistivity, p.subSourceHeights[0], p.subSourceHeights[1],
                                 p.subSourceHeights[2]};
        for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(record[i], c.expected[i]) << "value " << i + 1;
    }
}

TEST(AcousticsVersion, IsTwoPointSix) { EXPECT_STREQ(GetAcousticsVersion(), "2.6"); }

// The legs below are told apart by their fate: this one loads and computes, the one without a
// receiver loads but makes the engine fail, and the one with a contour zone is refused while
// loading.
const std::initializer_list<CrossingRow> kFlatRows = {
    {kSourceRoad, 0.0f, 0.0f, 0.0f},
    {kTerrainLine, 0.4f, 0.0f, 0.0f},
    {kReceiverPoint, 1.0f, 0.0f, 5.0f},
};
// The same as kFlatRows but without the receiver row. It must still load, or the failure test
// would get the bridge's 5 or 6 in place of the engine's codes.
const std::initializer_list<CrossingRow> kNoReceiverRows = {
    {kSourceRoad, 0.0f, 0.0f, 0.0f},
    {kTerrainLine, 0.4f, 0.0f, 0.0f},
};
// Only the kind of the middle row differs from kFlatRows, so a refusal can come from nothing but
// the contour zone.
const std::initializer_list<CrossingRow> kContourRows = {
    {kSourceRoad, 0.0f, 0.0f, 0.0f},
    {kContourZone, 0.4f, 0.0f, 0.0f},
    {kReceiverPoint, 1.0f, 0.0f, 5.0f},
};

using Bridge = StoredRunTest;

// A leg that did not load is answered without asking the engine: 5 for the left, 6 for the right,
// also before any legs were given; the caller's array stays as it was.
TEST_F(Bridge, LegsThatDidNotLoadAreAnsweredWithoutTheEngine) {
    FIntersectPackage* flat = Package(kLegFeet, kFlatRows);
    FIntersectPackage* contour = Package(kLegFeet, kContourRows);
    // A fatal assertion inside Commit only returns from Commit; the macro carries the stop into
    // this test, so nothing below runs on packages that were not completed.
    ASSERT_NO_FATAL_FAILURE(Commit());
    FPreferences preferences;
    std::ostringstream trace;
    GVSAcousticTriangle bridge(preferences, &trace);
    // The default 68 degrees Fahrenheit are (68 - 32) * 5 / 9 = 20 degrees Celsius, or 293.15 K.
    // The text must be there right after construction, before any calculation.
    EXPECT_NE(trace.str().find(" T = 293.15K"), std::string::npos) << "the engine writes to the stream given";
    Results results;
    Fill(results, 7.0f);
    EXPECT_EQ(bridge.CalcAttenuations(results), kBridgeLeftLegNotLoaded) << "no legs given yet";
    ExpectAll(results, 7.0f);

    // The cases share one bridge, and each UseLegs replaces the pair before it. "both loaded" has
    // to stay last: the link count check after the loop relies on flat being held on both sides.
    struct Case {
        const char* name;
        FIntersectPackage* left;
        FIntersectPackage* right;
        int16_t code;
    } cases[] = {
        {"no left package", nullptr, flat, 5},      {"no right package", flat, nullptr, 6},
        {"left leg refused", contour, flat, 5},     {"right leg refused", flat, contour, 6},
        {"both refused: the left is told", contour, contour, 5},
        {"both loaded", flat, flat, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.UseLegs(c.left, c.right);
        Fill(results, 7.0f);
        EXPECT_EQ(bridge.CalcAttenuations(results), c.code);
        if (c.code != 0) {
            ExpectAll(results, 7.0f);
        } else {
            // One changed cell is enough to show that the array was written; the computed level
            // itself is not pinned here.
            EXPECT_NE(results[0][13], 7.0f);
        }
    }
    // Only the difference is tested, so the holds that others have on the package do not matter.
    // The last case passed flat as left and as right leg, which makes two holds to give back.
    const int holds = flat->GetLinkCount();
    bridge.UseLegs(nullptr, nullptr);
    EXPECT_EQ(flat->GetLinkCount(), holds - 2) << "both holds of the last path are given back";
}

// The engine's own failure (a leg without receiver) leaves 1e-10 in all 72 cells with its code;
// the engine's right leg is the bridge's left one.
TEST_F(Bridge, AnEngineFailureFillsAllCellsWithTheFailedValue) {
    FIntersectPackage* flat = Package(kLegFeet, kFlatRows);
    FIntersectPackage* noReceiver = Package(kLegFeet, kNoReceiverRows);
    ASSERT_NO_FATAL_FAILURE(Commit());
    FPreferences preferences;
    GVSAcousticTriangle bridge(preferences, nullptr);
    struct Case {
        const char* name;
        FIntersectPackage* left;
        FIntersectPackage* right;
        int16_t code;
    } cases[] = {
        {"left leg without receiver", noReceiver, flat, kTriangleRightLegError},
        {"right leg without receiver", flat, noReceiver, kTriangleLeftLegError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.UseLegs(c.left, c.right);
        Results results;
        // Refilled for each case, so a 1e-10 left by the case before cannot pass for a fresh one.
        Fill(results, 7.0f);
        EXPECT_EQ(bridge.CalcAttenuations(results), c.code);
        ExpectAll(results, 1e-10f);
    }
}

// The engine's numbers are positions in the left package: a number past its end, or at a crossing
// of anything but a barrier, gives a null slot; the next number is still looked up; the first
// number below 1 ends the list.
TEST_F(Bridge, SelectedNumbersResolveInTheLeftPackage) {
    // Numbers count crossings from 1: the roadway is 1, the wall 2, the building row 3, the
    // perturbable barrier 4 and the receiver 5.
    FIntersectPackage* left = Package(kLegFeet, {{kSourceRoad, 0.0f, 0.0f, 0.0f},
                                                 {kWall, 0.2f, 0.0f, 10.0f},
                                                 {kBuildingRow, 0.4f, 0.0f, 20.0f},
                                                 {kPerturbableA, 0.6f, 0.0f, 9.0f},
                                                 {kReceiverPoint, 1.0f, 0.0f, 5.0f}});
    // Positions 2 to 4 are terrain lines here, so a lookup in the wrong package would give null
    // where the cases expect a barrier.
    FIntersectPackage* right = Package(kLegFeet, {{kSourceRoad, 0.0f, 0.0f, 0.0f},
                                                  {kTerrainLine, 0.2f, 0.0f, 0.0f},
                                                  {kTerrainLine, 0.4f, 0.0f, 0.0f},
                                                  {kTerrainLine, 0.6f, 0.0f, 0.0f},
                                                  {kReceiverPoint, 1.0f, 0.0f, 5.0f}});
    ASSERT_NO_FATAL_FAILURE(Commit());
    FPoint* wall = segments[kWall]->theStart;
    FPoint* perturbable = segments[kPerturbableA]->theStart;
    FPreferences preferences;
    GVSAcousticTriangle bridge(preferences, nullptr);
    EXPECT_EQ(bridge.GetBarrierByNumber(1), nullptr) << "no left package yet";
    bridge.UseLegs(left, right);

    // Numbers after a terminator are valid on purpose: in {0, 2, 4} both 2 and 4 would resolve if
    // the list did not end at the 0. The row {4, 4, 2} has no terminator and shows that a repeated
    // number fills both its slots.
    struct Case {
        const char* name;
        int32_t numbers[3];
        FPoint* slots[3];
    } cases[] = {
        {"two barriers", {2, 4, 0}, {wall, perturbable, nullptr}},
        {"past the end, then a barrier", {9, 4, 0}, {nullptr, perturbable, nullptr}},
        {"a building row, then a barrier", {3, 2, 0}, {nullptr, wall, nullptr}},
        {"the source roadway and the receiver", {1, 5, 0}, {nullptr, nullptr, nullptr}},
        {"nothing selected", {0, 2, 4}, {nullptr, nullptr, nullptr}},
        {"a negative number ends the list", {2, -1, 4}, {wall, nullptr, nullptr}},
        {"three numbers", {4, 4, 2}, {perturbable, perturbable, wall}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the same bridge, so a stale slot would show: slot 0 is the wall after the
        // first case and must be null after the second.
        FPoint** slots = bridge.ResolveSelectedBarriers(c.numbers);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(slots[i], c.slots[i]) << "slot " << i;
    }
    // Unlike the check before UseLegs, a left package is present now, so the null comes from the
    // number alone.
    EXPECT_EQ(bridge.GetBarrierByNumber(-1), nullptr);
}

// A pair of perturbable barriers on the left leg: the engine selects both and the bridge answers
// both barriers' start points; raised tops stored afterwards reach the engine.
TEST_F(Bridge, APairOfPerturbableBarriersGivesBothStartPoints) {
    FIntersectPackage* left = Package(kLegFeet, {{kSourceRoad, 0.0f, 0.0f, 0.0f},
                                                 {kTerrainLine, 0.08f, 0.0f, 0.0f},
                                                 {kPerturbableA, 0.2f, 0.0f, 7.0f},
                                                 {kTerrainLine, 0.35f, 0.0f, 0.0f},
                                                 {kPerturbableB, 0.5f, 0.0f, 12.0f},
                                                 {kReceiverPoint, 1.0f, 0.0f, 5.0f}});
    // The second barrier is crossing 4 here but crossing 5 on the left leg, which lets the check
    // of the selected numbers tell the two packages apart.
    FIntersectPackage* right = Package(kLegFeet, {{kSourceRoad, 0.0f, 0.0f, 0.0f},
                                                  {kTerrainLine, 0.1f, 0.0f, 0.0f},
                                                  {kPerturbableA, 0.25f, 0.0f, 7.0f},
                                                  {kPerturbableB, 0.45f, 0.0f, 12.0f},
                                                  {kTerrainLine, 0.6f, 0.0f, 0.0f},
                                                  {kReceiverPoint, 1.0f, 0.0f, 5.0f}});
    ASSERT_NO_FATAL_FAILURE(Commit());
    FPreferences preferences;
    GVSAcousticTriangle bridge(preferences, nullptr);
    bridge.UseLegs(left, right);
    FPoint** slots = bridge.SelectPerturbableBarriers();
    const int32_t* numbers = bridge.Engine()->GetSelectedPerturbableBarriers();
    // The product accepts either order of selection. Numbers taken from the right leg would give 3
    // * 4 = 12.
    EXPECT_EQ(numbers[0] * numbers[1], 3 * 5) << numbers[0] << ", " << numbers[1];
    FPoint* a = segments[kPerturbableA]->theStart;
    FPoint* b = segments[kPerturbableB]->theStart;
    EXPECT_TRUE((slots[0] == a && slots[1] == b) || (slots[0] == b && slots[1] == a));
    EXPECT_EQ(slots[2], nullptr);

    Results before;
    ASSERT_EQ(bridge.CalcAttenuations(before), 0);
    // Both legs cross the same barrier, so its top is raised in both packages. Offset 2 counts
    // from zero: the third crossing, kPerturbableA, in each.
    for (FIntersectPackage* package : {left, right}) {
        FIntersect* intersect = nullptr;
        ASSERT_EQ(package->intersects.Get(intersect, 2, OdSTART), 0);
        // From 7 to 20, which puts this barrier above the other one at 12. The change is made
        // between Get and Unget, while the crossing is held.
        intersect->topElevation = 20.0f;
        package->intersects.Unget(intersect);
    }
    // Has to follow the edits and precede the second calculation, since this call passes the new
    // tops on.
    EXPECT_EQ(bridge.SetSelectedPerturbableBarriers(), 0);
    EXPECT_TRUE(bridge.LeftCollection()->perturbationsLoaded);
    EXPECT_TRUE(bridge.RightCollection()->perturbationsLoaded);
    // The collection keeps metres, converted with 0.305 per foot: 20 feet become 6.1. A factor of
    // 0.3048 would give 6.096 and fail.
    EXPECT_FLOAT_EQ((*bridge.LeftCollection())[2].top, 20.0f * 0.305f);
    Results raised;
    ASSERT_EQ(bridge.CalcAttenuations(raised), 0);
    // Both arrays start uninitialized; the asserted zero codes ensure that computed values are
    // compared. One differing byte in any cell is enough.
    EXPECT_NE(std::memcmp(before, raised, sizeof before), 0) << "the raised barrier changes the path";
}

}  // namespace
