// The levels arithmetic of the result tables: rounding to tenths, the order of barrier segments,
// the indexes into stored perturbation results, the impact of a level and the dwelling sums.
#include <tables/resultmath.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

TEST(ResultLevels, RoundTenthAddsAFiveHundredthAndTruncates) {
    struct Case {
        double value;
        double shown;
    };
    const Case cases[] = {
        {65.05, 65.1},  {65.049, 65.0}, {65.349, 65.3}, {65.35, 65.4},
        {0.0, 0.0},     {70.0, 70.0},   {69.94, 69.9},  {69.95, 70.0},
        // Truncation is toward zero: levels of energies below 1 stay on the zero side.
        {-3.26, -3.2},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(RoundTenth(c.value), c.shown, 1e-9) << c.value;
        // The tables keep levels as 32-bit floats: the same tenths come out of them.
        EXPECT_NEAR(RoundTenth(static_cast<float>(c.value)), c.shown, 1e-6) << c.value;
    }
}

struct Segment {
    std::string name;
    float energy;
};

std::vector<std::string> SortedNames(std::vector<Segment> segments) {
    ShellSortByEnergy(segments, [](const Segment& s) { return s.energy; });
    std::vector<std::string> names;
    for (const Segment& s : segments) names.push_back(s.name);
    return names;
}

TEST(ResultLevels, ShellSortKeepsItsOwnOrderOfEqualEnergies) {
    // At gap 2 "b" jumps over "a1"; no later step exchanges equal energies, so the ties end as
    // a2, a1, a3 where a stable sort would give a1, a2, a3.
    EXPECT_EQ(SortedNames({{"a1", 1}, {"a2", 1}, {"b", 2}, {"a3", 1}}),
              (std::vector<std::string>{"b", "a2", "a1", "a3"}));
    // Nothing to sort and one item.
    EXPECT_TRUE(SortedNames({}).empty());
    EXPECT_EQ(SortedNames({{"x", 0}}), std::vector<std::string>{"x"});
}

TEST(ResultLevels, ShellSortOrdersAnyListByDescendingEnergy) {
    for (int n : {2, 3, 10, 25, 64}) {
        std::vector<float> energies;
        unsigned seed = 12345u + static_cast<unsigned>(n);
        for (int i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            energies.push_back(static_cast<float>((seed >> 8) % 1000) * 0.25f);
        }
        std::vector<float> sorted = energies;
        ShellSortByEnergy(sorted, [](float e) { return e; });
        EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), std::greater<float>())) << n;
        std::sort(energies.begin(), energies.end(), std::greater<float>());
        EXPECT_EQ(sorted, energies) << n;
    }
}

TEST(ResultLevels, InputHeightIndexOfVectorAndPairResults) {
    EXPECT_EQ(InputHeightIndex(int16_t{0}), 1);
    EXPECT_EQ(InputHeightIndex(int16_t{3}), 4);
    EXPECT_EQ(InputHeightIndex(int16_t{-2}), 1);
    // (up2 + down2 + 2) x (down1 + 1) + down2 + 1
    EXPECT_EQ(InputHeightIndex(int16_t{2}, int16_t{1}, int16_t{3}), 6 * 3 + 4);
    EXPECT_EQ(InputHeightIndex(int16_t{0}, int16_t{0}, int16_t{0}), 2 * 1 + 1);
    EXPECT_EQ(InputHeightIndex(int16_t{4}, int16_t{5}, int16_t{0}), 7 * 5 + 1);
}

TEST(ResultLevels, ChangedStepIndexesFollowTheLayoutOfEachResult) {
    struct Case {
        FChangedSegmentRole role;
        int oldStep, newStep, otherStep, secondCount;
        int oldIndex, newIndex;
    };
    const Case cases[] = {
        {FChangedSegmentRole::kNone, 2, 5, 1, 7, 0, 0},
        {FChangedSegmentRole::kVector, 2, 5, 9, 9, 2, 5},
        {FChangedSegmentRole::kPairFirst, 2, 5, 1, 7, 2 * 7 + 1, 5 * 7 + 1},
        {FChangedSegmentRole::kPairSecond, 2, 5, 1, 7, 1 * 7 + 2, 1 * 7 + 5},
    };
    for (const Case& c : cases) {
        const FStepIndexes got = ChangedStepIndexes(c.role, c.oldStep, c.newStep, c.otherStep, c.secondCount);
        EXPECT_EQ(got.oldIndex, c.oldIndex) << static_cast<int>(c.role);
        EXPECT_EQ(got.newIndex, c.newIndex) << static_cast<int>(c.role);
    }
}

TEST(ResultLevels, StepDifferenceOnlyBetweenStoredEnergies) {
    float d = 99.0f;
    EXPECT_TRUE(EnergyStepDifference(1.5f, 4.0f, d));
    EXPECT_FLOAT_EQ(d, 2.5f);
    EXPECT_TRUE(EnergyStepDifference(4.0f, 0.0f, d));
    EXPECT_FLOAT_EQ(d, -4.0f);
    for (auto [before, after] : {std::pair{-1.0f, 4.0f}, std::pair{4.0f, -1.0f},
                                 std::pair{std::numeric_limits<float>::quiet_NaN(), 1.0f}}) {
        EXPECT_FALSE(EnergyStepDifference(before, after, d)) << before << " " << after;
        EXPECT_EQ(d, 0.0f);
    }
}

TEST(ResultLevels, ImpactOfALevelAgainstTheCriteria) {
    struct Case {
        float level, existing, criterion, substantial;
        int32_t impact;
        const char* text;
    };
    const Case cases[] = {
        {60.0f, 55.0f, 66.0f, 10.0f, 0, "----"},
        {66.0f, 60.0f, 66.0f, 10.0f, 1, "Snd Lvl"},     // equal to the criterion
        {65.0f, 55.0f, 66.0f, 10.0f, 2, "Sub'l Inc"},   // increase equal to the substantial one
        {70.0f, 55.0f, 66.0f, 10.0f, 3, "Both"},
        {70.0f, 0.0f, 66.0f, 10.0f, 1, "Snd Lvl"},      // no existing level: never an increase
        {50.0f, 0.0f, 66.0f, 10.0f, 0, "----"},
    };
    for (const Case& c : cases) {
        const int32_t impact = ReceiverImpact(c.level, c.existing, c.criterion, c.substantial);
        EXPECT_EQ(impact, c.impact) << c.level << " " << c.existing;
        EXPECT_STREQ(ImpactText(impact), c.text);
    }
    EXPECT_STREQ(ImpactText(4), "????");
    EXPECT_STREQ(ImpactText(-1), "????");
}

TEST(ResultLevels, DwellingSumsAreUnweightedAndDoNotWrap) {
    FDwellingSums none;
    EXPECT_EQ(none.dwellingUnits, 0);
    EXPECT_EQ(none.minimum, 0.0f);
    EXPECT_EQ(none.Average(), 0.0f);
    EXPECT_EQ(none.maximum, 0.0f);

    FDwellingSums two;
    two.Add(1, 10.0f);
    two.Add(99, 0.0f);
    EXPECT_EQ(two.dwellingUnits, 100);
    EXPECT_FLOAT_EQ(two.minimum, 0.0f);
    EXPECT_FLOAT_EQ(two.Average(), 5.0f);  // not the weighted 0.1
    EXPECT_FLOAT_EQ(two.maximum, 10.0f);

    // The first row sets both bounds, negative reductions included.
    FDwellingSums negative;
    negative.Add(3, -2.0f);
    EXPECT_FLOAT_EQ(negative.minimum, -2.0f);
    EXPECT_FLOAT_EQ(negative.maximum, -2.0f);

    // Receivers carry their units in 16 bits; the sum of two of 20,000 must not wrap past 32,767.
    FDwellingSums large;
    large.Add(int16_t{20000}, 1.0f);
    large.Add(int16_t{20000}, 3.0f);
    EXPECT_EQ(large.dwellingUnits, 40000);
}

}  // namespace
