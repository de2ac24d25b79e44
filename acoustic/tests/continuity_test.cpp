// Small changes of geometry give small changes of result: sweeps of receiver height, wall height and
// position, distance and berm height on hard and soft ground, the same scene at another datum, walls
// of vanishing height, and finite results (or a status) for extreme inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "path_fixture.h"

namespace {

// The bands the engine computes (the others are extended from them).
constexpr int kFirstComputed = 6;
constexpr int kLastComputed = 20;

class AcousticContinuity : public PathFixture {
protected:
    // A geometry swept by one parameter: start + step * i for i = 0 .. steps.
    struct Sweep {
        std::string name;
        double start;
        double step;
        int steps;
        std::function<LegBuilder(double)> leg;
    };

    struct Sample {
        double parameter;
        Results results;
        Shape shape;
    };

    Sample Evaluate(const Sweep& sweep, double parameter, float flowResistivity)
    {
        Sample sample{parameter, {}, {}};
        EXPECT_EQ(Compute(sweep.leg(parameter), flowResistivity, sample.results, &sample.shape), 0) << parameter;
        return sample;
    }

    // Each band is computed at one frequency, so where the waves of a source and its ground image
    // meet in opposite phase (a wall close to a source over hard ground) the level has a true null:
    // near it a tenth of a millimetre moves the level by tens of dB. Levels are compared down to 30 dB
    // under free field, where such a null is already a deep dip.
    static double Level(float ratio) { return Decibels(std::max(ratio, 1e-3f)); }

    // The largest step between two samples of height h over the bands checked.
    static double LargestStep(const Sample& a, const Sample& b, int h, int lastBand, int& band)
    {
        double largest = 0.0;
        for (int bb = kFirstComputed; bb <= lastBand; ++bb) {
            const double step = std::fabs(Level(a.results[h][bb]) - Level(b.results[h][bb]));
            if (step > largest) {
                largest = step;
                band = bb;
            }
        }
        return largest;
    }

    // Neighbours of the same shape whose results differ by more than the limit are looked at more
    // closely: a steep but continuous change (an interference dip moving past, which a step of
    // centimetres moves by a sizeable phase in the high bands) spreads over the halves of the interval,
    // a jump stays whole however short the interval. Halves are taken down to 2^-refinementDepth of the
    // sweep's step (1/64 unless a test asks for finer); a half whose ends differ in shape holds the
    // change of shape and is not held to the limit.
    void ExpectContinuous(const Sweep& sweep, float flowResistivity, const Sample& a, const Sample& b, int h,
                          double limit, int lastBand, int depth)
    {
        int band = 0;
        const double step = LargestStep(a, b, h, lastBand, band);
        if (step <= limit)
            return;
        if (depth == refinementDepth) {
            ADD_FAILURE() << "step of " << step << " dB in band " << band << " at height " << h << " between "
                          << a.parameter << " and " << b.parameter;
            return;
        }
        const Sample middle = Evaluate(sweep, 0.5 * (a.parameter + b.parameter), flowResistivity);
        for (const Sample* end : {&a, &b}) {
            if (middle.shape.SameAt(end->shape, h))
                ExpectContinuous(sweep, flowResistivity, end == &a ? a : middle, end == &a ? middle : b, h, limit,
                                 lastBand, depth + 1);
        }
    }

    // Neighbours of the sweep whose computation has the same shape change continuously in every band
    // with steps of at most limit dB; returns the number of neighbour pairs compared.
    int ExpectSmooth(const Sweep& sweep, float flowResistivity, double limit, int lastBand)
    {
        SCOPED_TRACE(sweep.name + (flowResistivity == kSoft ? " on soft ground" : " on hard ground"));
        Sample previous{};
        int compared = 0;
        for (int i = 0; i <= sweep.steps; ++i) {
            const Sample current = Evaluate(sweep, sweep.start + sweep.step * i, flowResistivity);
            for (int h = 0; h < 3 && i > 0; ++h) {
                if (!current.shape.SameAt(previous.shape, h))
                    continue;
                ++compared;
                ExpectContinuous(sweep, flowResistivity, previous, current, h, limit, lastBand, 0);
            }
            previous = current;
        }
        return compared;
    }

    void ExpectSmoothOnBothGrounds(const Sweep& sweep, int lastBand = kLastComputed)
    {
        for (float ground : {kHard, kSoft}) {
            const int compared = ExpectSmooth(sweep, ground, 1.0, lastBand);
            // Most neighbours share their shape: the sweep is not vacuous.
            EXPECT_GE(compared, sweep.steps * 3 / 2) << sweep.name;
        }
    }

    int refinementDepth = 6;
};

TEST_F(AcousticContinuity, ReceiverHeightBehindAWallInFiveMillimetreSteps)
{
    // Around the top of a 4 m wall, where the link from the top turns from falling to rising.
    ExpectSmoothOnBothGrounds({"receiver height", 3.5, 0.005, 120, [](double height) {
                                   LegBuilder leg(60.0f);
                                   leg.Source().Wall(10.0f, 0.0f, 4.0f).Receiver(0.0f, static_cast<float>(height));
                                   return leg;
                               }});
}

// Behind a wall with absorbing faces the path over the top leaves on the far side of the source face's
// line, so that face never reflects it: no step where the link from the top turns from falling to
// rising, whatever the faces absorb.
TEST_F(AcousticContinuity, ReceiverHeightBehindAnAbsorbingWall)
{
    for (float nrc : {0.5f, 1.0f}) {
        SCOPED_TRACE(::testing::Message() << "NRC " << nrc);
        ExpectSmoothOnBothGrounds({"receiver height, absorbing wall", 3.5, 0.005, 120, [nrc](double height) {
                                       LegBuilder leg(60.0f);
                                       leg.Source().Wall(10.0f, 0.0f, 4.0f, false, nrc).Receiver(0.0f, static_cast<float>(height));
                                       return leg;
                                   }});
    }
}

TEST_F(AcousticContinuity, WallHeightAcrossTheEdgeOfTheGroundReflection)
{
    // Near 0.434 m the wall starts to block the ray reflected by the ground before it: the path over
    // the top takes its place and must carry the same ground reflection.
    ExpectSmoothOnBothGrounds({"wall height near the reflected ray", 0.38, 0.005, 24, [](double height) {
                                   LegBuilder leg(60.0f);
                                   leg.Source().Wall(20.0f, 0.0f, static_cast<float>(height)).Receiver(0.0f, 1.5f);
                                   return leg;
                               }});
}

TEST_F(AcousticContinuity, WallHeightFromNothingToSixMetres)
{
    ExpectSmoothOnBothGrounds({"wall height", 0.0, 0.05, 120, [](double height) {
                                   LegBuilder leg(60.0f);
                                   if (height == 0.0)
                                       leg.Source().Terrain(20.0f, 0.0f).Receiver(0.0f, 1.5f);
                                   else
                                       leg.Source().Wall(20.0f, 0.0f, static_cast<float>(height)).Receiver(0.0f, 1.5f);
                                   return leg;
                               }});
}

TEST_F(AcousticContinuity, WallPosition)
{
    ExpectSmoothOnBothGrounds({"wall position", 8.0, 0.5, 70, [](double x) {
                                   LegBuilder leg(60.0f);
                                   leg.Source().Wall(static_cast<float>(x), 0.0f, 3.0f).Receiver(0.0f, 1.5f);
                                   return leg;
                               }});
}

// A wall a few metres from the source over hard ground: the interference of the source and its image
// at the top is steep enough that 4 mm move a high band by more than 1 dB; at 1 mm it is continuous.
TEST_F(AcousticContinuity, WallNearTheSource)
{
    refinementDepth = 8;
    ExpectSmoothOnBothGrounds({"wall near the source", 2.0, 0.25, 24, [](double x) {
                                   LegBuilder leg(60.0f);
                                   leg.Source().Wall(static_cast<float>(x), 0.0f, 3.0f).Receiver(0.0f, 1.5f);
                                   return leg;
                               }});
}

TEST_F(AcousticContinuity, Distance)
{
    ExpectSmoothOnBothGrounds({"distance", 40.0, 2.0, 60, [](double length) {
                                   LegBuilder leg(static_cast<float>(length));
                                   leg.Source().Wall(15.0f, 0.0f, 3.0f).Receiver(0.0f, 1.5f);
                                   return leg;
                               }});
}

// Near 1.986 m the line of the berm's far face passes through the exhaust-stack source: below it the
// source no longer sees that face, whose image geometries stop counting (a change of shape).
TEST_F(AcousticContinuity, BermHeight)
{
    ExpectSmoothOnBothGrounds({"berm height", 1.0, 0.05, 60, [](double height) {
                                   LegBuilder leg(60.0f);
                                   leg.Source().Terrain(10.0f, 0.0f).Berm(25.0f, 0.0f, static_cast<float>(height), 2.0f)
                                       .Terrain(40.0f, 0.0f).Receiver(0.0f, 1.5f);
                                   return leg;
                               }});
}

TEST_F(AcousticContinuity, WallsUnderOneCentimetreLoseUnderHalfADecibel)
{
    for (float ground : {kHard, kSoft}) {
        LegBuilder bare(60.0f);
        bare.Source().Terrain(20.0f, 0.0f).Receiver(0.0f, 1.5f);
        Results none;
        ASSERT_EQ(Compute(bare, ground, none), 0);
        for (float height : {0.0001f, 0.001f, 0.005f, 0.0099f}) {
            SCOPED_TRACE(::testing::Message() << "wall " << height << " m, ground " << ground);
            LegBuilder walled(60.0f);
            walled.Source().Wall(20.0f, 0.0f, height).Receiver(0.0f, 1.5f);
            Results r;
            ASSERT_EQ(Compute(walled, ground, r), 0);
            for (int h = 0; h < 3; ++h)
                for (int b = 0; b < kBandCount; ++b)
                    EXPECT_LT(std::fabs(Decibels(r[h][b]) - Decibels(none[h][b])), 0.5) << h << " " << b;
        }
    }
}

TEST_F(AcousticContinuity, SceneAtAnotherDatumGivesTheSameResults)
{
    // A hump above the thinning tolerance, a dip below it and a slope; elevations shifted by a constant.
    struct Scene {
        const char* name;
        std::function<LegBuilder(float)> leg;
    };
    const Scene scenes[] = {
        {"1 m hump", [](float z) {
             LegBuilder leg(60.0f);
             leg.Source(z).Terrain(20.0f, z).Terrain(30.0f, z + 1.0f).Terrain(40.0f, z).Receiver(z, 1.5f);
             return leg;
         }},
        {"2.5 m hump", [](float z) {
             LegBuilder leg(60.0f);
             leg.Source(z).Terrain(20.0f, z).Terrain(30.0f, z + 2.5f).Terrain(40.0f, z).Receiver(z, 1.5f);
             return leg;
         }},
        {"dip", [](float z) {
             LegBuilder leg(60.0f);
             leg.Source(z).Terrain(20.0f, z).Terrain(30.0f, z - 1.0f).Terrain(40.0f, z).Receiver(z, 1.5f);
             return leg;
         }},
        {"shallow dip", [](float z) {
             LegBuilder leg(60.0f);
             leg.Source(z).Terrain(20.0f, z).Terrain(30.0f, z - 0.2f).Terrain(40.0f, z).Receiver(z, 1.5f);
             return leg;
         }},
        {"rising slope with a wall", [](float z) {
             LegBuilder leg(60.0f);
             leg.Source(z).Terrain(15.0f, z + 1.0f).Wall(25.0f, z + 2.0f, z + 4.0f).Terrain(45.0f, z + 6.0f)
                 .Receiver(z + 7.0f, 1.5f);
             return leg;
         }},
    };
    for (const Scene& scene : scenes) {
        Results reference;
        ASSERT_EQ(Compute(scene.leg(0.0f), kSoft, reference), 0);
        for (float datum : {-0.001f, 0.001f, 10.0f, -10.0f}) {
            SCOPED_TRACE(::testing::Message() << scene.name << " at " << datum);
            Results r;
            ASSERT_EQ(Compute(scene.leg(datum), kSoft, r), 0);
            for (int h = 0; h < 3; ++h)
                for (int b = 0; b < kBandCount; ++b)
                    EXPECT_NEAR(Decibels(r[h][b]), Decibels(reference[h][b]), 0.01) << h << " " << b;
        }
    }
}

TEST_F(AcousticContinuity, AbsorbingWallFacesGiveFiniteNonZeroResults)
{
    for (float nrc : {0.5f, 1.0f, 1.2f}) {
        for (float receiver : {1.5f, 3.9f, 4.0f, 4.1f, 6.0f}) {
            SCOPED_TRACE(::testing::Message() << "NRC " << nrc << ", receiver " << receiver);
            LegBuilder leg(60.0f);
            leg.Source().Wall(10.0f, 0.0f, 4.0f, false, nrc).Receiver(0.0f, receiver);
            Results r;
            ASSERT_EQ(Compute(leg, kSoft, r), 0);
            for (int h = 0; h < 3; ++h)
                for (int b = 0; b < kBandCount; ++b)
                    EXPECT_TRUE(std::isfinite(r[h][b]) && r[h][b] > 0.0f) << h << " " << b << " " << r[h][b];
        }
    }
}

TEST_F(AcousticContinuity, FullyAbsorbingReflectingBarrierGivesTheFloorNotZero)
{
    // The leg mirrored in a reflecting barrier whose faces absorb everything carries no sound: its
    // computed bands hold the floor 1e-15, the extended low bands their own floor 1e-5.
    for (float receiver : {0.5f, 1.5f, 5.0f}) {
        SCOPED_TRACE(receiver);
        LegBuilder leg(60.0f);
        leg.Source().Reflecting(3.0f, 0.0f, 4.0f, 1.0f).Terrain(30.0f, 0.0f).Receiver(0.0f, receiver);
        Results r;
        ASSERT_EQ(Compute(leg, kSoft, r), 0);
        for (int h = 0; h < 3; ++h) {
            for (int b = 0; b < kBandCount; ++b) {
                EXPECT_TRUE(std::isfinite(r[h][b])) << h << " " << b;
                EXPECT_GE(r[h][b], 1e-15f) << h << " " << b;
            }
            for (int b = 7; b <= 20; ++b)
                EXPECT_EQ(r[h][b], 1e-15f) << h << " " << b;
        }
    }
}

TEST_F(AcousticContinuity, VeryLongPathsStayFinite)
{
    for (float length : {1000.0f, 20000.0f, 200000.0f, 2.0e6f}) {
        SCOPED_TRACE(length);
        LegBuilder leg(length);
        leg.Source().Terrain(0.5f * length, 0.0f).Receiver(0.0f, 1.5f);
        Results r;
        ASSERT_EQ(Compute(leg, kSoft, r), 0);
        for (int h = 0; h < 3; ++h) {
            for (int b = 0; b < kBandCount; ++b) {
                EXPECT_TRUE(std::isfinite(r[h][b])) << h << " " << b;
                EXPECT_GE(r[h][b], 0.0f) << h << " " << b;
            }
            // The extended low bands keep their floor even when both bands they come from are 0.
            for (int b = 0; b <= 6; ++b)
                EXPECT_GT(r[h][b], 0.0f) << h << " " << b;
        }
    }
}

TEST_F(AcousticContinuity, NonFinitePathParametersAreRefusedWithAStatus)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float humidity;
        float temperature;
        float ground;
    };
    const Case cases[] = {
        {"NaN humidity", nan, 68.0f, kSoft},
        {"infinite humidity", inf, 68.0f, kSoft},
        {"NaN temperature", 50.0f, nan, kSoft},
        {"infinite temperature", 50.0f, -inf, kSoft},
        {"NaN flow resistivity", 50.0f, 68.0f, nan},
        {"infinite flow resistivity", 50.0f, 68.0f, inf},
    };
    LegBuilder leg(60.0f);
    leg.Source().Wall(20.0f, 0.0f, 3.0f).Receiver(0.0f, 1.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        humidity = c.humidity;
        temperature = c.temperature;
        Results r;
        EXPECT_EQ(Compute(leg, c.ground, r), kTriangleParameterError);
        for (int h = 0; h < 3; ++h)
            for (int b = 0; b < kBandCount; ++b)
                EXPECT_EQ(r[h][b], kFailedPathValue);
    }
}

}  // namespace


