/*
 * Exercises how a design plane picks the points that sound must pass over, by building small
 * cross-sections between a tire source and a receiver 50 m apart and checking the plane's state
 * after each selection. The helpers add ends and walls to the plane's profile; a selection call
 * then reads that profile and fills the counts, pair lists and selected index that the assertions
 * inspect. Selections are repeated on the same plane as walls are added, so the tests also
 * establish that each run replaces the earlier lists instead of extending them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "acoustic/calculationexception.h"
#include "acoustic/designplane.h"
#include "acoustic/hsegment.h"
#include "acoustic_state.h"

namespace {

// A design plane whose profile is filled point by point: source tire at (0, 0.1), receiver at (50, 1.5).
class AcousticPlane : public AcousticStateTest {
protected:
    // HumpHeight repeats these two end positions as points, so a change here has to be made there
    // too or its detours no longer match the profile.
    void Ends()
    {
        plane.Profile().AddSource(0.0f, 0.0f, false, 0.0f, 1.5707964f);
        plane.Profile().AddReceiver(1.5f, 0.0f, 50.0f);
    }
    // Takes position before top, whereas AddBarrier wants the top first and the position third;
    // all are floats, so a swap would compile unnoticed.
    void Wall(float x, float top, bool perturbable = false, int16_t number = 0)
    {
        plane.Profile().AddBarrier(top, 0.0f, x, perturbable, false, 0.0f, 0.0f, false, nullptr, number);
    }
    HSimpleAcousticDesignPlane plane;
};

TEST_F(AcousticPlane, CutOffBandOfAPathDifference)
{
    // Three rows share delta * frequency = 51.75, for example 0.1 * 517.5. The negative and the
    // near-zero difference do not follow that product and expect 10000 Hz with band 23 instead.
    struct Case {
        float delta;
        float frequency;
        int16_t band;
    } cases[] = {
        {0.1f, 517.5f, 11},     // 630 Hz band
        {-1.0f, 10000.0f, 23},  // no difference given
        {5e-6f, 10000.0f, 23},  // grazing
        {0.01f, 5175.0f, 21},
        {0.001f, 51750.0f, 22},  // above every centre
    };
    for (const Case& c : cases) {
        plane.SetNHPPBand(c.delta);
        EXPECT_NEAR(plane.nhppFrequency, c.frequency, c.frequency * 1e-5f) << c.delta;
        EXPECT_EQ(plane.nhppBand, c.band) << c.delta;
    }
}

// The height at x = 25 below the line of sight whose detour is delta.
float HumpHeight(float delta)
{
    // Bisection works because the detour shrinks steadily as the point rises towards the line,
    // which passes 0.8 at mid-span, halfway between 0.1 and 1.5. A detour above delta means y is
    // too low, so low moves up. The bracket covers detours from 0 to about 1.3 m; a larger delta
    // would just return the lower limit. For 0.1 m the result is near -0.78.
    const HPoint s(0.0f, 0.1f);
    const HPoint r(50.0f, 1.5f);
    const float direct = HSegment(s, r).Length();
    float low = -5.0f;
    float high = 0.8f;  // on the line
    for (int i = 0; i < 60; ++i) {
        const float y = 0.5f * (low + high);
        const HPoint p(25.0f, y);
        const float d = HSegment(s, p).Length() + HSegment(p, r).Length() - direct;
        (d > delta ? low : high) = y;
    }
    return 0.5f * (low + high);
}

TEST_F(AcousticPlane, NhppOfATerrainHump)
{
    Ends();
    // The hump is the point nearest to the line of sight; the terrain falls away on both sides.
    plane.Profile().AddGroundPoint(-2.0f, 10.0f);
    // At x = 10 and x = 40 the ground at -2 makes detours of roughly 0.35 m, well over the hump's
    // 0.1 m, so the hump is the clear candidate.
    plane.Profile().AddGroundPoint(HumpHeight(0.1f), 25.0f);
    plane.Profile().AddGroundPoint(-2.0f, 40.0f);
    plane.SelectEdges(0);
    EXPECT_EQ(plane.hppCount, 0);
    ASSERT_NE(plane.nhpp, nullptr);
    EXPECT_EQ(plane.nhpp->x, 25.0f);
    EXPECT_EQ(plane.nhpp->topIsNHPP, 1);
    EXPECT_NEAR(plane.nhppFrequency, 517.5f, 1.0f);
    EXPECT_EQ(plane.nhppBand, 11);

    // A detour of 0.2 m is above the threshold: no NHPP, one pass.
    AcousticPlane::TearDown();
    HSimpleAcousticDesignPlane deeper;
    deeper.Profile().AddSource(0.0f, 0.0f, false, 0.0f, 1.5707964f);
    deeper.Profile().AddReceiver(1.5f, 0.0f, 50.0f);
    deeper.Profile().AddGroundPoint(HumpHeight(0.2f), 25.0f);
    deeper.SelectEdges(0);
    EXPECT_EQ(deeper.nhpp, nullptr);
    EXPECT_EQ(deeper.nhppBand, 23);
}

TEST_F(AcousticPlane, HppCountMismatchWithoutReceiver)
{
    plane.Profile().AddSource(0.0f, 0.0f, false, 0.0f, 1.5707964f);
    plane.Profile().AddGroundPoint(0.0f, 20.0f);
    plane.Profile().AddGroundPoint(0.0f, 40.0f);
    plane.SelectHPPPair(0);
    try {
        // FAIL leaves the test by returning, not by throwing, so the handler below sees only what
        // FindNHPP throws.
        plane.FindNHPP(0);
        FAIL() << "no exception";
    } catch (const FAcousWarningException& e) {
        EXPECT_NE(std::string(e.GetMessage()).find("HPP Count Mismatch"), std::string::npos) << e.GetMessage();
    }
}

TEST_F(AcousticPlane, HppsAndTheirPairs)
{
    Ends();
    plane.Profile().AddGroundPoint(0.0f, 25.0f);
    plane.SelectHPPPair(0);
    EXPECT_EQ(plane.hppCount, 0);
    ASSERT_EQ(plane.pairs.size(), 1u);
    EXPECT_EQ(plane.pairs[0].first, nullptr);
    EXPECT_EQ(plane.selectedPair, 0);

    Wall(20.0f, 3.0f);
    plane.SelectHPPPair(0);
    ASSERT_EQ(plane.hppCount, 1);
    EXPECT_EQ(plane.hpps[0]->GetKind(), kPointBarrier);
    ASSERT_EQ(plane.pairs.size(), 2u);
    EXPECT_EQ(plane.pairs[0].second, nullptr);

    Wall(10.0f, 2.5f);
    Wall(35.0f, 3.5f);
    // Three points give the pairs (0,1), (0,2), (1,2) and a closing null pair, hence four entries
    // and a selected index of at most 2. The wall at 20 m is only just prominent: the chord
    // between its neighbours' tops passes there at 2.9, under its 3.0.
    plane.SelectHPPPair(0);
    ASSERT_EQ(plane.hppCount, 3);
    ASSERT_EQ(plane.pairs.size(), 4u);
    EXPECT_EQ(plane.pairs[0].first, plane.hpps[0]);
    EXPECT_EQ(plane.pairs[1].second, plane.hpps[2]);
    EXPECT_EQ(plane.pairs[2].first, plane.hpps[1]);
    EXPECT_GE(plane.selectedPair, 0);
    EXPECT_LE(plane.selectedPair, 2);

    // Demotion keeps the selected pair as barriers, the third wall becomes ground.
    plane.DemoteBarriers();
    int barriers = 0;
    for (const auto& p : plane.Profile().List())
        barriers += p->GetKind() == kPointBarrier;
    EXPECT_EQ(barriers, 2);
}

TEST_F(AcousticPlane, PerturbablePairsOfADesignPlane)
{
    EXPECT_EQ(plane.perturbables.size(), 3u);
    EXPECT_EQ(plane.perturbables[0], nullptr);
    EXPECT_EQ(plane.GetSelectedFirst(), nullptr);  // no pair list yet
    Ends();
    Wall(15.0f, 2.0f, true, 3);
    // The selection depends on this state: with 0, as at the end of the test, it returns 0.
    plane.geometry->state = 1;
    ASSERT_EQ(plane.SelectPerturbablePair(), 1);
    EXPECT_EQ(plane.perturbableCount, 1);
    ASSERT_NE(plane.GetSelectedFirst(), nullptr);
    EXPECT_EQ(plane.GetSelectedFirst()->GetNumber(), 3);
    EXPECT_EQ(plane.GetSelectedSecond(), nullptr);
    Wall(30.0f, 4.0f, true, 4);
    Wall(40.0f, 2.5f, true, 5);
    // Not perturbable, so the count stays at three and this wall enters no pair.
    Wall(45.0f, 2.5f, false, 6);
    ASSERT_EQ(plane.SelectPerturbablePair(), 1);
    EXPECT_EQ(plane.perturbableCount, 3);
    ASSERT_EQ(plane.perturbablePairs.size(), 4u);  // (3,4), (3,5), (4,5) and the null pair
    EXPECT_EQ(plane.perturbablePairs[1].first->GetNumber(), 3);
    EXPECT_EQ(plane.perturbablePairs[1].second->GetNumber(), 5);
    plane.DropUnselectedPerturbables();
    int perturbable = 0;
    for (const auto& p : plane.Profile().MasterList())
        perturbable += HSimpleAcousticDesignPlane::IsPerturbableBarrier(p.get());
    // Of the walls numbered 3, 4 and 5 only the selected two remain perturbable.
    EXPECT_EQ(perturbable, 2);
    // An invalid cross-section selects nothing.
    plane.geometry->state = 0;
    EXPECT_EQ(plane.SelectPerturbablePair(), 0);
    EXPECT_EQ(plane.selectedPerturbablePair, 0);
}

}  // namespace
