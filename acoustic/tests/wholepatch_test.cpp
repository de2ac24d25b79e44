// A ground line of one patch that covers its segment: the reflection taken without the ellipses
// (HBoulangerSurfaceImpedance::WholePatchCoefficients) against the full weighing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "acoustic/boulanger.h"
#include "acoustic/fastimpedance.h"
#include "acoustic/regressionsegment.h"
#include "acoustic/vgpoint.h"
#include "acoustic_state.h"

namespace {

bool SameBits(const HComplex& a, const HComplex& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class AcousticWholePatch : public AcousticStateTest {};

// The removed points of a regression line: its ground at each, the distance and the fraction.
struct Removed {
    HVGGroundPoint* point;
    float distance;
    float fraction;
};

void AddRemoved(HRegressionLineSegment& line, std::initializer_list<Removed> points)
{
    for (const Removed& removed : points)
        line.AddRemovedPoint(new HRegressRemovedPoint(removed.point, removed.distance, removed.fraction));
}

// Reflection points from deep inside the segment to its ends and past them, over short and long rays,
// grazing and steep angles, reflection points near either end of the ray, band ranges of one band to
// all, patches over the whole segment or short of it (left to the full weighing), and segments of 50 m
// and of 0.5 m: wherever the shortcut answers, every band is the full weighing's, bit for bit, and
// where it declines it writes nothing. It must answer for most, and decline where a band's ellipse
// meets the segment over less than the least span (the full weighing gives 0 there).
TEST_F(AcousticWholePatch, AnswersOnlyWhereEveryBandWeighsOne)
{
    HFastSurfaceImpedance::BuildTables();
    const float lengths[] = {0.5f, 3.0f, 30.0f, 52.0f, 400.0f, 2500.0f};
    const float angles[] = {0.0f, 1e-4f, 0.002f, 0.05f, 0.3f, 1.2f, 1.5707963f};
    const float spots[] = {0.05f, 0.5f, 0.9f};  // reflection point along the ray, as a share of it
    const float xs[] = {25.0f, 49.0f, 49.99f, 49.9999f, 50.0f, 50.00002f, 50.01f, 0.0001f, -0.002f, -3.0f};
    const int ranges[][2] = {{6, 20}, {0, 23}, {20, 20}, {23, 23}, {0, 0}, {12, 14}};
    const float patches[][2] = {{0.0f, 1.0f}, {0.0f, 0.98f}, {0.2f, 0.7f}};
    int answered = 0;
    int declined = 0;
    int declinedWithEmptyBand = 0;
    for (const auto& patch : patches)
    for (float width : {50.0f, 0.5f})
    for (float length : lengths) {
        for (float angle : angles) {
            for (float spot : spots) {
                for (float x : xs) {
                    for (const auto& range : ranges) {
                        for (bool backwards : {false, true}) {
                            const float s0 = backwards ? width : 0.0f;
                            const float s1 = backwards ? 0.0f : width;
                            const float distance = spot * length;
                            SCOPED_TRACE(testing::Message() << "length " << length << " angle " << angle << " x " << x
                                                            << " spot " << spot << " bands " << range[0] << ".."
                                                            << range[1] << (backwards ? " backwards" : "")
                                                            << " width " << width << " patch " << patch[0] << ".."
                                                            << patch[1]);
                            HVGGroundPoint ground(0.0f, 0.0f, 300.0f);
                            HVGGroundPoint end(50.0f, 0.0f, 150.0f);
                            HRegressionLineSegment line;
                            AddRemoved(line, {{&ground, 0.0f, patch[0]}, {&end, 50.0f, patch[1]}});
                            HComplex got[kBandCount];
                            for (HComplex& value : got)
                                value = HComplex(-7.0, -7.0);
                            const bool taken = HBoulangerSurfaceImpedance::WholePatchCoefficients(
                                length, angle, distance, x, range[0], range[1], &line, s0, s1, got);
                            HVGGroundPoint otherGround(0.0f, 0.0f, 300.0f);
                            HRegressionLineSegment otherLine;
                            AddRemoved(otherLine, {{&otherGround, 0.0f, patch[0]}, {&end, 50.0f, patch[1]}});
                            HBoulangerSurfaceImpedance full(length, angle, distance, x, 0.0f, range[0], range[1]);
                            HComplex expected[kBandCount];
                            full.ReflectionCoefficients(angle, range[0], range[1], length, &otherLine, s0, s1,
                                                        expected);
                            bool emptyBand = false;
                            for (int b = range[0]; b <= range[1]; ++b)
                                emptyBand = emptyBand || expected[b] == HComplex(0.0, 0.0);
                            if (!taken) {
                                declined += patch[1] == 1.0f ? 1 : 0;
                                declinedWithEmptyBand += emptyBand ? 1 : 0;
                                for (const HComplex& value : got)
                                    ASSERT_TRUE(SameBits(value, HComplex(-7.0, -7.0)));
                                continue;
                            }
                            answered += patch[1] == 1.0f ? 1 : 0;
                            for (int b = 0; b < kBandCount; ++b) {
                                if (b < range[0] || b > range[1]) {
                                    ASSERT_TRUE(SameBits(got[b], HComplex(-7.0, -7.0))) << "band " << b;
                                    continue;
                                }
                                ASSERT_TRUE(SameBits(expected[b], got[b]))
                                    << "band " << b << ": " << expected[b] << " vs " << got[b];
                            }
                        }
                    }
                }
            }
        }
    }
    // Over the whole patch.
    EXPECT_GT(answered, declined);
    EXPECT_GT(declinedWithEmptyBand, 0);
}

// Segments that end just inside the ellipse of the last band asked for (the smallest), so that the
// full weighing's span of that band lies on either side of its least span of 1e-5: the shortcut must
// decline wherever that band comes out 0, and give the full weighing's values where it answers.
TEST_F(AcousticWholePatch, SegmentsEndingAtTheSmallestEllipse)
{
    HFastSurfaceImpedance::BuildTables();
    const float lengths[] = {3.0f, 30.0f, 400.0f};
    const float angles[] = {0.002f, 0.05f, 0.3f};
    const float inside[] = {2e-6f, 6e-6f, 9e-6f, 1.2e-5f, 3e-5f, 1e-4f, 1e-3f, 1e-2f};
    int emptyLastBand = 0;
    int answered = 0;
    for (float length : lengths) {
        for (float angle : angles) {
            for (float reach : inside) {
                for (bool atHigh : {false, true}) {
                    const int first = 6;
                    const int last = 20;
                    const float distance = 0.4f * length;
                    const float x = 20.0f;
                    const FresnelEllipseObject ellipse(length, angle, distance, HPoint(x, 0.0f), first, last);
                    const float low = static_cast<float>(ellipse.xExtents[last].first);
                    const float high = static_cast<float>(ellipse.xExtents[last].second);
                    // The segment reaches into the ellipse's extent by about reach from one side.
                    const float s0 = atHigh ? high - reach : low - 40.0f;
                    const float s1 = atHigh ? high + 40.0f : low + reach;
                    SCOPED_TRACE(testing::Message() << "length " << length << " angle " << angle << " reach " << reach
                                                    << (atHigh ? " at the high end" : " at the low end"));
                    HVGGroundPoint ground(0.0f, 0.0f, 300.0f);
                    HVGGroundPoint end(50.0f, 0.0f, 150.0f);
                    HRegressionLineSegment line;
                    AddRemoved(line, {{&ground, 0.0f, 0.0f}, {&end, 50.0f, 1.0f}});
                    HComplex got[kBandCount];
                    const bool taken = HBoulangerSurfaceImpedance::WholePatchCoefficients(
                        length, angle, distance, x, first, last, &line, s0, s1, got);
                    HBoulangerSurfaceImpedance full(length, angle, distance, x, 0.0f, first, last);
                    HComplex expected[kBandCount];
                    full.ReflectionCoefficients(angle, first, last, length, &line, s0, s1, expected);
                    emptyLastBand += expected[last] == HComplex(0.0, 0.0) ? 1 : 0;
                    if (!taken)
                        continue;
                    ++answered;
                    for (int b = first; b <= last; ++b)
                        ASSERT_TRUE(SameBits(expected[b], got[b]))
                            << "band " << b << ": " << expected[b] << " vs " << got[b];
                }
            }
        }
    }
    EXPECT_GT(emptyLastBand, 0);
    EXPECT_GT(answered, 0);
}

// What the shortcut must leave to the full weighing: a patch short of either end of the segment (its
// weights fall below one), a line of several patches, a patch without ground, and inputs that are no
// number or no ray.
TEST_F(AcousticWholePatch, DeclinesWhatItCannotShow)
{
    HFastSurfaceImpedance::BuildTables();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    HVGGroundPoint ground(0.0f, 0.0f, 300.0f);
    HVGGroundPoint middle(25.0f, 0.0f, 150.0f);
    HVGGroundPoint end(50.0f, 0.0f, 150.0f);
    const auto declines = [&](const HRegressionLineSegment& line, float length, float angle, float x, float s0,
                              float s1) {
        HComplex out[kBandCount];
        for (HComplex& value : out)
            value = HComplex(-7.0, -7.0);
        const bool taken =
            HBoulangerSurfaceImpedance::WholePatchCoefficients(length, angle, 10.0f, x, 6, 20, &line, s0, s1, out);
        if (!taken) {
            for (const HComplex& value : out)
                EXPECT_TRUE(SameBits(value, HComplex(-7.0, -7.0)));
        }
        return !taken;
    };
    HRegressionLineSegment whole;
    AddRemoved(whole, {{&ground, 0.0f, 0.0f}, {&end, 50.0f, 1.0f}});
    EXPECT_FALSE(declines(whole, 52.0f, 0.05f, 25.0f, 0.0f, 50.0f));
    HRegressionLineSegment shortAtEnd;
    AddRemoved(shortAtEnd, {{&ground, 0.0f, 0.0f}, {&end, 49.0f, 0.98f}});
    EXPECT_TRUE(declines(shortAtEnd, 52.0f, 0.05f, 25.0f, 0.0f, 50.0f));
    EXPECT_TRUE(declines(shortAtEnd, 52.0f, 1.2f, 25.0f, 24.9f, 25.1f));
    HRegressionLineSegment shortAtStart;
    AddRemoved(shortAtStart, {{&ground, 1.0f, 0.02f}, {&end, 50.0f, 1.0f}});
    EXPECT_TRUE(declines(shortAtStart, 52.0f, 0.05f, 25.0f, 0.0f, 50.0f));
    HRegressionLineSegment twoPatches;
    AddRemoved(twoPatches, {{&ground, 0.0f, 0.0f}, {&middle, 25.0f, 0.5f}, {&end, 50.0f, 1.0f}});
    EXPECT_TRUE(declines(twoPatches, 52.0f, 0.05f, 25.0f, 0.0f, 50.0f));
    HRegressionLineSegment bare;
    AddRemoved(bare, {{nullptr, 0.0f, 0.0f}, {&end, 50.0f, 1.0f}});
    EXPECT_TRUE(declines(bare, 52.0f, 0.05f, 25.0f, 0.0f, 50.0f));
    EXPECT_TRUE(declines(whole, kNaN, 0.05f, 25.0f, 0.0f, 50.0f));
    EXPECT_TRUE(declines(whole, 0.0f, 0.05f, 25.0f, 0.0f, 50.0f));
    EXPECT_TRUE(declines(whole, 52.0f, kNaN, 25.0f, 0.0f, 50.0f));
    EXPECT_TRUE(declines(whole, 52.0f, 0.05f, kNaN, 0.0f, 50.0f));
    EXPECT_TRUE(declines(whole, 52.0f, 0.05f, 25.0f, kNaN, 50.0f));
    EXPECT_TRUE(declines(whole, std::numeric_limits<float>::infinity(), 0.05f, 25.0f, 0.0f, 50.0f));
}

}  // namespace
