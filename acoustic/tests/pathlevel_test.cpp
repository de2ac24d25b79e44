#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "acoustic/barrierpoint.h"
#include "acoustic/boulanger.h"
#include "acoustic/buildingattenuator.h"
#include "acoustic/calculationexception.h"
#include "acoustic/levelformulas.h"
#include "acoustic/pathlevelstate.h"
#include "acoustic/pathmaker.h"
#include "acoustic/pathpoint.h"
#include "acoustic/reflectgeometry.h"
#include "acoustic/regressionsegment.h"
#include "acoustic/soundpressurelevel.h"
#include "acoustic_state.h"

namespace {

constexpr long double kTolerance = 1e-9L;

VSegment Seg(long double x1, long double y1, long double x2, long double y2)
{
    return VSegment(VPoint(x1, y1), VPoint(x2, y2), 0, 0);
}

TEST(AcousticPathSegment, AnglesOfAxisSegments)
{
    struct Case {
        const char* name;
        VSegment s;
        long double direction;
        long double normal;
    } cases[] = {
        {"up", Seg(0, 0, 0, 1), kPathHalfPi, kPathPi},
        {"down", Seg(0, 1, 0, 0), kPathHalfPi + kPathPi, 0.0L},
        {"zero length", Seg(2, 2, 2, 2), kPathHalfPi + kPathPi, 0.0L},
        {"right", Seg(0, 0, 3, 0), 0.0L, kPathHalfPi},
        {"left", Seg(3, 0, 0, 0), kPathPi, kPathHalfPi},
        {"rising right", Seg(0, 0, 1, 1), kPathPi / 4, kPathHalfPi + kPathPi / 4},
        {"falling left", Seg(1, 1, 0, 0), kPathPi / 4 + kPathPi, kPathHalfPi + kPathPi / 4},
        {"falling right", Seg(0, 1, 1, 0), -kPathPi / 4, kPathPi / 4},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(static_cast<double>(c.s.direction), static_cast<double>(c.direction), 1e-9) << c.name;
        EXPECT_NEAR(static_cast<double>(c.s.normal), static_cast<double>(c.normal), 1e-9) << c.name;
        EXPECT_EQ(c.s.length, -1.0L) << c.name;
    }
    EXPECT_EQ(Seg(3, 0, 0, 0).reversed, 1);
    EXPECT_EQ(Seg(0, 0, 3, 0).reversed, 0);
}

// Angles brought into (0, 2 pi] and segment directions must be exactly what the remainder and the
// arctangent of the library give, for the angles a path meets, at the ends of every turn and far
// outside, and for slopes met again after many others.
TEST(AcousticPathSegment, AnglesAreExactlyTheLibraryValues)
{
    const auto reference = [](long double a) {
        const long double r = std::fmod(a, kPathTwoPi);
        return r > 0.0L ? r : r + kPathTwoPi;
    };
    std::vector<long double> angles = {0.0L, -0.0L, kPathTwoPi, -kPathTwoPi, 2.0L * kPathTwoPi,
                                       -2.0L * kPathTwoPi, 3.0L * kPathTwoPi, 1e30L, -1e30L, kPathPi,
                                       std::numeric_limits<long double>::infinity(),
                                       -std::numeric_limits<long double>::infinity()};
    for (long double base : {0.0L, kPathTwoPi, -kPathTwoPi, 2.0L * kPathTwoPi, -2.0L * kPathTwoPi}) {
        angles.push_back(std::nextafter(base, 1e9L));
        angles.push_back(std::nextafter(base, -1e9L));
    }
    for (int i = -5000; i <= 5000; ++i)
        angles.push_back(i * 0.0027L + i * 1e-7L);
    for (long double a : angles) {
        SCOPED_TRACE(static_cast<double>(a));
        const long double got = NormaliseAngle(a);
        const long double want = reference(a);
        EXPECT_EQ(std::memcmp(&got, &want, 10), 0);
    }
    EXPECT_TRUE(std::isnan(NormaliseAngle(std::numeric_limits<long double>::quiet_NaN())));

    // More distinct slopes than any short memory holds, each met twice, in both directions.
    for (int round = 0; round < 2; ++round) {
        for (int i = 1; i <= 700; ++i) {
            const long double dx = 1.0L + (i % 17) * 0.37L;
            const long double dy = (i % 2 == 0 ? 1.0L : -1.0L) * i * 0.013L;
            for (long double sign : {1.0L, -1.0L}) {
                const VSegment segment = Seg(3.0L, 2.0L, 3.0L + sign * dx, 2.0L + sign * dy);
                long double want = std::atan((2.0L + sign * dy - 2.0L) / (3.0L + sign * dx - 3.0L));
                if (sign < 0.0L)
                    want += kPathPi;
                ASSERT_EQ(segment.direction, want) << i << " round " << round;
            }
        }
    }
}

TEST(AcousticPathSegment, MirrorPointSidesAndImages)
{
    const VSegment right = Seg(0, 0, 10, 0);
    const VSegment left = Seg(10, 0, 0, 0);
    bool side = false;
    VPoint image = right.MirrorPoint(VPoint(3, 2), side);
    EXPECT_NEAR(static_cast<double>(image.x), 3.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(image.y), -2.0, 1e-12);
    EXPECT_FALSE(side);  // above ground: the open side
    right.MirrorPoint(VPoint(3, -2), side);
    EXPECT_TRUE(side);
    // A point on the line: solid side for a mirror running right, not for one running left.
    side = false;
    image = right.MirrorPoint(VPoint(4, 0), side);
    EXPECT_TRUE(side);
    EXPECT_NEAR(static_cast<double>(image.y), 0.0, 1e-12);
    left.MirrorPoint(VPoint(4, 0), side);
    EXPECT_FALSE(side);
    // The mirror's own end points come back unchanged, the flag untouched.
    side = true;
    image = right.MirrorPoint(VPoint(10, 0), side);
    EXPECT_TRUE(side);
    EXPECT_EQ(image.x, 10.0L);
    side = false;
    right.MirrorPoint(VPoint(0, 0), side);
    EXPECT_FALSE(side);
    // A flipped mirror turns the side.
    VSegment flipped = right;
    flipped.FlipNormal();
    flipped.MirrorPoint(VPoint(3, -2), side);
    EXPECT_FALSE(side);
    // A sloped mirror: the image of (0, 2) in y = x is (2, 0).
    image = Seg(-5, -5, 5, 5).MirrorPoint(VPoint(0, 2), side);
    EXPECT_NEAR(static_cast<double>(image.x), 2.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(image.y), 0.0, 1e-12);
}

// The mirror image as a returned point was made before it was written into its place.
VPoint ReturnedMirrorImage(const VSegment& m, const VPoint& p, bool& side)
{
    if (VPoint::IsNear(p, m.end))
        return m.end;
    if (VPoint::IsNear(p, m.start))
        return m.start;
    const double dx = m.runX;
    const double dy = m.runY;
    bool solid = dx * static_cast<double>(p.y - m.start.y) - static_cast<double>(p.x - m.start.x) * dy <= 0.0;
    if (dx < 0.0)
        solid = !solid;
    if (m.flipped != 0)
        solid = !solid;
    side = solid;
    const double d2 = dy * dy + dx * dx;
    double t = 0.0;
    if (std::fabs(d2) > 1e-7)
        t = 2.0 * (static_cast<double>(p.y - m.end.y) * dx - static_cast<double>(p.x - m.end.x) * dy) / d2;
    return VPoint(p.x + t * dy, p.y - t * dx);
}

bool SamePoint(const VPoint& a, const VPoint& b)
{
    return std::memcmp(&a.x, &b.x, 10) == 0 && std::memcmp(&a.y, &b.y, 10) == 0;
}

// MirrorPointInto gives the image and side of the returned form, the side starting as initial; the
// side it gave.
bool ExpectMirrorImageOfTheReturnedForm(const VSegment& m, const VPoint& p, bool initial)
{
    bool wantSide = initial;
    const VPoint want = ReturnedMirrorImage(m, p, wantSide);
    bool side = initial;
    VPoint image(-1.0L, -1.0L);
    m.MirrorPointInto(p, side, image);
    EXPECT_TRUE(SamePoint(image, want));
    EXPECT_EQ(side, wantSide);
    return side;
}

TEST(AcousticPathSegment, MirrorImageWrittenInPlaceIsTheReturnedOne)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coordinate(-60.0, 60.0);
    const auto point = [&] {
        // Extended values as the images make them: a third of a double's unit apart.
        return VPoint(static_cast<long double>(coordinate(random)) + 1.0L / 3.0L,
                      static_cast<long double>(coordinate(random)) - 1.0L / 7.0L);
    };
    std::vector<VSegment> mirrors = {Seg(0, 0, 10, 0), Seg(10, 0, 0, 0), Seg(-5, -5, 5, 5), Seg(0, 0, 0, 3),
                                     Seg(2, 2, 2, 2), Seg(0, 0, 1e-4L, 1e-4L)};
    for (int k = 0; k < 40; ++k)
        mirrors.emplace_back(point(), point(), 0, 0);
    for (size_t k = 0; k < mirrors.size(); k += 3) {
        VSegment flipped = mirrors[k];
        flipped.FlipNormal();
        mirrors.push_back(flipped);
    }
    for (const VSegment& m : mirrors) {
        std::vector<VPoint> points = {m.start, m.end, VPoint(m.end.x + 5e-11L, m.end.y - 5e-11L),
                                      VPoint(m.start.x, m.start.y + 2e-10L)};
        for (int k = 0; k < 30; ++k)
            points.push_back(point());
        for (const VPoint& p : points) {
            for (const bool initial : {false, true}) {
                // The side is left as it was at the mirror's own end points.
                const bool side = ExpectMirrorImageOfTheReturnedForm(m, p, initial);
                bool ignored = false;
                const VPoint want = ReturnedMirrorImage(m, p, ignored);
                // In place: the point is its own image.
                bool inPlaceSide = side;
                VPoint same = p;
                m.MirrorPointInto(same, inPlaceSide, same);
                EXPECT_TRUE(SamePoint(same, want));
                EXPECT_EQ(inPlaceSide, side);
                // The returned point and a segment's images from MirrorInto.
                bool returnedSide = initial;
                EXPECT_TRUE(SamePoint(m.MirrorPoint(p, returnedSide), want));
                EXPECT_EQ(returnedSide, side);
            }
            VSegment image;
            VSegment::MirrorInto(m, VSegment(p, m.start, 0, 0), image, true);
            bool ignored = false;
            EXPECT_TRUE(SamePoint(image.start, ReturnedMirrorImage(m, p, ignored)));
            EXPECT_TRUE(SamePoint(image.end, ReturnedMirrorImage(m, m.start, ignored)));
        }
    }
}

// Points whose offsets from a mirror's end or start lie at and beside the bound of nearness (1e-10 in
// extended precision, its neighbours, and the double nearest to it, another value): the image is
// the end point exactly where VPoint::IsNear says the point is near it, else the mirrored point, with
// the side as the returned form leaves it. The ends sit at the origin, so the offsets are exact.
TEST(AcousticPathSegment, MirrorImageAtTheBoundOfNearnessIsTheReturnedOne)
{
    const long double bound = 1e-10L;
    const long double asDouble = static_cast<double>(bound);
    ASSERT_NE(asDouble, bound);
    const long double offsets[] = {0.0L,
                                   bound,
                                   std::nextafter(bound, 0.0L),
                                   std::nextafter(bound, 1.0L),
                                   asDouble,
                                   std::nextafter(asDouble, 0.0L),
                                   std::nextafter(asDouble, 1.0L),
                                   std::nextafter(2.0L * bound, 0.0L),
                                   5e-11L};
    VSegment flippedAtEnd = Seg(-5, -1, 0, 0);
    flippedAtEnd.FlipNormal();
    const struct Mirror {
        const char* name;
        VSegment segment;
    } mirrors[] = {{"end at the origin", Seg(-5, -1, 0, 0)},
                   {"start at the origin", Seg(0, 0, 4, 3)},
                   {"vertical, end at the origin", Seg(0, -2, 0, 0)},
                   {"flipped, end at the origin", flippedAtEnd}};
    for (const Mirror& mirror : mirrors) {
        SCOPED_TRACE(mirror.name);
        const VSegment& m = mirror.segment;
        int near = 0;
        int notNear = 0;
        for (const long double dx : offsets) {
            for (const long double dy : offsets) {
                for (const long double sx : {1.0L, -1.0L}) {
                    for (const long double sy : {1.0L, -1.0L}) {
                        const VPoint p(sx * dx, sy * dy);
                        SCOPED_TRACE(::testing::Message() << "offset " << static_cast<double>(p.x) << ", "
                                                          << static_cast<double>(p.y));
                        ExpectMirrorImageOfTheReturnedForm(m, p, true);
                        (VPoint::IsNear(p, VPoint(0.0L, 0.0L)) ? near : notNear) += 1;
                    }
                }
            }
        }
        // Both sides of the bound were met.
        EXPECT_GT(near, 0);
        EXPECT_GT(notNear, 0);
    }
}

TEST(AcousticPathSegment, IntersectionsAndFlips)
{
    const VSegment base = Seg(0, 0, 10, 0);
    EXPECT_TRUE(VSegment::Intersects(base, Seg(5, -1, 5, 1)));
    EXPECT_TRUE(VSegment::Intersects(base, Seg(10, 0, 12, 5)));      // touching at an end point
    EXPECT_TRUE(VSegment::Intersects(base, Seg(10.000001L, -1, 10.000001L, 1)));  // 1e-7 of 10 beyond
    EXPECT_FALSE(VSegment::Intersects(base, Seg(10.1L, -1, 10.1L, 1)));
    EXPECT_FALSE(VSegment::Intersects(base, Seg(0, 1, 10, 1)));      // parallel
    EXPECT_FALSE(VSegment::Intersects(base, Seg(2, 0, 8, 0)));       // collinear
    EXPECT_FALSE(VSegment::Intersects(Seg(1, 1, 1, 1), base));       // degenerate
    const VPoint x = VSegment::IntersectionPoint(base, Seg(4, -2, 6, 2));
    EXPECT_NEAR(static_cast<double>(x.x), 5.0, 1e-9);
    EXPECT_NEAR(static_cast<double>(x.y), 0.0, 1e-9);
    EXPECT_TRUE(VSegment::IntersectionPoint(base, Seg(0, 1, 10, 1)).IsUnset());

    VSegment s = Seg(0, 0, 3, 1);
    const long double normal = s.normal;
    s.FlipNormal();
    EXPECT_EQ(s.flipped, 1);
    s.FlipNormal();
    EXPECT_EQ(s.flipped, 0);
    EXPECT_NEAR(static_cast<double>(s.normal), static_cast<double>(normal), 1e-9);

    // A line running down into the ground faces it; one running along or up does not.
    EXPECT_TRUE(VSegment::Faces(base, Seg(0, 5, 5, 0)));
    EXPECT_FALSE(VSegment::Faces(base, Seg(0, 0, 5, 5)));
    EXPECT_EQ(VSegment::SafeReciprocal(1e-8L), 0.0L);
    EXPECT_EQ(VSegment::SafeReciprocal(4.0L), 0.25L);
}

// The intersection test takes the reciprocal of its determinant in double precision. Its decisions
// are those of the parameters made with the extended reciprocal rounded to double, also for sight
// lines that end within a few single-precision steps of either bound of either segment: sloped
// segments of the leg's scale, lines from a fan of sources through points stepped across each end.
// The single-precision bounds of an intersection parameter decide as the comparisons in double
// precision did, for every float within a million units in the last place of either bound, both
// zeros, the ends of the range, infinities and NaNs, with the same floating-point flags.
TEST(AcousticPathSegment, InsideParameterIsTheDoublePrecisionTestWithItsFlags)
{
    const auto inDouble = [](float v) {
        const double d = v;
        return d >= -1e-7 && d <= 1.0 + 1e-7 + 1e-7;
    };
    const auto step = [](float v, int32_t units) {
        return std::bit_cast<float>(static_cast<uint32_t>(static_cast<int64_t>(std::bit_cast<uint32_t>(v)) + units));
    };
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 1.0f,
                                 std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::lowest(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 -std::numeric_limits<float>::quiet_NaN(),
                                 static_cast<float>(-1e-7),
                                 static_cast<float>(1.0 + 1e-7 + 1e-7)};
    for (const float bound : {VSegmentTests::kInsideLow, VSegmentTests::kInsideHigh})
        for (int32_t units = -1000000; units <= 1000000; ++units)
            values.push_back(step(bound, units));
    int inside = 0;
    for (const float v : values) {
        std::feclearexcept(FE_ALL_EXCEPT);
        const bool want = inDouble(v);
        const int wantFlags = std::fetestexcept(FE_ALL_EXCEPT);
        std::feclearexcept(FE_ALL_EXCEPT);
        const bool got = VSegmentTests::InsideParameter(v);
        const int gotFlags = std::fetestexcept(FE_ALL_EXCEPT);
        if (got != want || gotFlags != wantFlags) {
            ADD_FAILURE() << "v = " << v << " (" << std::hexfloat << v << std::defaultfloat << "): " << got
                          << " with flags " << gotFlags << ", double precision " << want << " with " << wantFlags;
            break;
        }
        inside += got ? 1 : 0;
    }
    // Both bounds were met from both sides.
    EXPECT_GT(inside, 0);
    EXPECT_LT(inside, static_cast<int>(values.size()));
    EXPECT_TRUE(VSegmentTests::InsideParameter(VSegmentTests::kInsideLow));
    EXPECT_FALSE(VSegmentTests::InsideParameter(step(VSegmentTests::kInsideLow, 1)));
    EXPECT_TRUE(VSegmentTests::InsideParameter(VSegmentTests::kInsideHigh));
    EXPECT_FALSE(VSegmentTests::InsideParameter(step(VSegmentTests::kInsideHigh, 1)));
}

TEST(AcousticPathSegment, IntersectionDecisionsAtTheBoundsAreThoseOfTheExtendedReciprocal)
{
    const auto extended = [](const VSegment& s, const VSegment& t) {
        const double det = s.runX * t.runY - s.runY * t.runX;
        if ((std::fabs(s.runX) <= 1e-7 && std::fabs(s.runY) <= 1e-7) || std::fabs(det) <= 1e-7)
            return false;
        const double inv = static_cast<double>(1.0L / static_cast<long double>(det));
        const double sy = static_cast<double>(s.start.y - t.start.y);
        const double sx = static_cast<double>(s.start.x - t.start.x);
        const float u = static_cast<float>((s.runX * sy - s.runY * sx) * inv);
        const float w = static_cast<float>((t.runX * sy - t.runY * sx) * inv);
        const auto inside = [](float v) { return v >= -1e-7 && v <= 1.0 + 1e-7 + 1e-7; };
        return inside(u) && inside(w);
    };
    const VSegment segments[] = {Seg(0, 0, 10, 0), Seg(8.3L, 0.1L, 15.7L, 2.45L), Seg(30, 0, 30, 3.5L),
                                 Seg(20, 0.45L, 5.2L, -1.3L), Seg(-4, -0.7L, 0, 0)};
    const VPoint sources[] = {VPoint(0, 0.1L), VPoint(0, 3.66L), VPoint(-1.2L, -3.1L), VPoint(50, 1.5L)};
    int tested = 0;
    int intersecting = 0;
    for (const VSegment& s : segments) {
        for (const VPoint& ends : {s.start, s.end}) {
            for (const VPoint& source : sources) {
                // Lines from the source through points stepped across the end, along and across it.
                for (int step = -40; step <= 40; ++step) {
                    const long double offset = static_cast<long double>(step) * 3e-8L;
                    for (const VPoint& target : {VPoint(ends.x + offset * s.runX, ends.y + offset * s.runY),
                                                 VPoint(ends.x - offset * s.runY, ends.y + offset * s.runX)}) {
                        // Past the point too, so that the end is inside the line's range.
                        const VPoint far(source.x + 2.0L * (target.x - source.x),
                                         source.y + 2.0L * (target.y - source.y));
                        VSegmentTests::LinesFromPoint fromSource;
                        fromSource.Prepare(s, source);
                        for (const VSegment& t : {Seg(source.x, source.y, target.x, target.y),
                                                  Seg(source.x, source.y, far.x, far.y)}) {
                            const bool meets = VSegment::Intersects(s, t);
                            ASSERT_EQ(meets, extended(s, t)) << "segment " << static_cast<double>(s.start.x)
                                                             << " step " << step;
                            ASSERT_EQ(VSegment::Intersects(s, VRun(t.start, t.end)), meets);
                            ASSERT_EQ(fromSource.Meets(VRun(t.start, t.end)), meets);
                            ++tested;
                            intersecting += meets ? 1 : 0;
                        }
                    }
                }
            }
        }
    }
    // Both decisions occur: the sweep crosses the bounds.
    EXPECT_GT(intersecting, tested / 10);
    EXPECT_LT(intersecting, tested - tested / 10);
    // A segment too short to have a direction and a line parallel to a segment meet nothing, also for
    // lines from one point prepared once.
    const VPoint source(0, 0.1L);
    const struct {
        VSegment segment;
        VPoint target;
    } apart[] = {{Seg(5, 0, 5, 0), VPoint(10, 0)}, {Seg(5, 0, 5.00000001L, 0), VPoint(10, -0.1L)},
                 {Seg(0, 0, 10, 0), VPoint(20, 0.1L)}, {Seg(0, 0, 10, 1), VPoint(10, 1.1L)}};
    for (const auto& c : apart) {
        VSegmentTests::LinesFromPoint fromSource;
        fromSource.Prepare(c.segment, source);
        const VRun line(source, c.target);
        EXPECT_FALSE(VSegment::Intersects(c.segment, line));
        EXPECT_FALSE(fromSource.Meets(line));
    }
}

TEST(AcousticPathSegment, MirrorOfASegment)
{
    const VSegment ground = Seg(0, 0, 20, 0);
    VSegment face = Seg(5, 0, 5, 3);
    face.length = 3.0L;
    face.order = 0;
    const VSegment image = VSegment::Mirror(ground, face);
    EXPECT_NEAR(static_cast<double>(image.end.y), -3.0, 1e-12);
    EXPECT_EQ(image.order, 1);
    EXPECT_EQ(image.length, 3.0L);
    EXPECT_EQ(image.reversed, 1);
    EXPECT_EQ(image.behind, 0);  // the face stood on the open side
    VSegment below = Seg(1, -1, 4, -2);
    EXPECT_EQ(VSegment::Mirror(ground, below).behind, 1);
    // Copies own their building rows.
    VSegment copy = face;
    EXPECT_EQ(copy.BuildingAttenuator(), nullptr);
}

// An image made with its angles left for later has, once they are asked for, the very angles and
// flags of the image made at once, also after further flips of its normal; copies made before the
// angles were asked for make them alike.
TEST(AcousticPathSegment, ImageAnglesMadeLaterAreThoseMadeAtOnce)
{
    const auto same = [](long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; };
    VSegment flippedFace = Seg(5, 0, 5, 3);
    flippedFace.FlipNormal();
    const struct Case {
        const char* name;
        VSegment mirror;
        VSegment segment;
    } cases[] = {
        {"face in flat ground", Seg(0, 0, 20, 0), Seg(5, 0, 5, 3)},
        {"flipped face in flat ground", Seg(0, 0, 20, 0), flippedFace},
        {"sloped ground in sloped ground", Seg(0, 0, 20, 1.3L), Seg(-4, -0.7L, 0, 0)},
        {"running left in a wall", Seg(8, 0, 8, 2.5L), Seg(7.2L, 0.1L, 0.3L, 0.05L)},
        {"below the mirror", Seg(0, 0, 20, 0), Seg(1, -1, 4, -2)},
        {"image back onto an axis", Seg(0, 0, 10, 10), Seg(2, 0, 6, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VSegment atOnce = VSegment::Mirror(c.mirror, c.segment);
        VSegment later;
        VSegment::MirrorInto(c.mirror, c.segment, later, true);
        const VSegment copied = later;
        // The angles made at once from the image's points, its normal flipped as the image's was.
        VSegment fromPoints(later.start, later.end, 0, 0);
        if (later.flipped != 0)
            fromPoints.FlipNormal();
        EXPECT_TRUE(same(atOnce.direction, fromPoints.direction));
        EXPECT_TRUE(same(atOnce.normal, fromPoints.normal));
        for (const VSegment* image : {static_cast<const VSegment*>(&later), &copied}) {
            EXPECT_TRUE(same(image->Direction(), atOnce.direction));
            EXPECT_TRUE(same(image->normal, atOnce.normal));
            EXPECT_EQ(image->flipped, atOnce.flipped);
            EXPECT_EQ(image->behind, atOnce.behind);
            EXPECT_EQ(image->reversed, atOnce.reversed);
            EXPECT_EQ(image->runX, atOnce.runX);
            EXPECT_EQ(image->runY, atOnce.runY);
        }
        // Flips while the angles wait are applied in turn, as on angles made at once.
        VSegment flippedLater;
        VSegment::MirrorInto(c.mirror, c.segment, flippedLater, true);
        VSegment flippedAtOnce = atOnce;
        for (int flips = 0; flips < 3; ++flips) {
            flippedLater.FlipNormal();
            flippedAtOnce.FlipNormal();
        }
        const VSegment sight = Seg(0, 5, 5, 0);
        EXPECT_EQ(VSegment::Faces(flippedLater, sight), VSegment::Faces(flippedAtOnce, sight));
        EXPECT_TRUE(same(flippedLater.normal, flippedAtOnce.normal));
        EXPECT_EQ(flippedLater.flipped, flippedAtOnce.flipped);
    }
}

// Building rows on a regression line, and the path segments that cross them.
class AcousticBuildingRows : public AcousticStateTest {
protected:
    void SetUp() override
    {
        AcousticStateTest::SetUp();
        pathLevelState.firstBand = 6;
        pathLevelState.lastBand = 20;
    }
    HVGBuildingPoint* Row(float x, float top, float gap)
    {
        rows.push_back(std::make_unique<HVGBuildingPoint>(x, 0.0f, top, gap));
        line.AddRemovedPoint(new HRegressRemovedPoint(rows.back().get(), x, x / 100.0f));
        return rows.back().get();
    }
    std::vector<std::unique_ptr<HVGBuildingPoint>> rows;
    HRegressionLineSegment line;
};

TEST_F(AcousticBuildingRows, OnlyTheStrongestRowCounts)
{
    Row(20.0f, 6.0f, 0.5f);
    Row(40.0f, 9.0f, 0.5f);
    HABuildingAttenuator attenuator(&line);
    EXPECT_EQ(attenuator.Count(), 2);
    int16_t crossed = -1;
    float a[kBandCount];
    attenuator.Attenuate(Seg(0, 1, 100, 1.5L), crossed, a);
    EXPECT_EQ(crossed, 2);
    const float expected = BuildingRowInsertionLoss(HPoint(0, 1), HPoint(40, 9), HPoint(100, 1.5f), 0.5f, 630.0f);
    EXPECT_FLOAT_EQ(a[11], expected);
    EXPECT_GT(a[11], BuildingRowInsertionLoss(HPoint(0, 1), HPoint(20, 6), HPoint(100, 1.5f), 0.5f, 630.0f));
    EXPECT_EQ(a[0], 0.0f);   // outside the active bands
    EXPECT_EQ(a[23], 0.0f);
    EXPECT_GT(a[20], a[6]);

    // Passing above every top crosses nothing.
    attenuator.Attenuate(Seg(0, 12, 100, 12), crossed, a);
    EXPECT_EQ(crossed, 0);
    for (float v : a)
        EXPECT_EQ(v, 0.0f);
    HABuildingAttenuator empty(static_cast<HRegressionLineSegment*>(nullptr));
    empty.Attenuate(Seg(0, 1, 100, 1), crossed, a);
    EXPECT_EQ(crossed, 0);
}

TEST_F(AcousticBuildingRows, EqualRowsPickTheFirstVisitedAndCopiesReverse)
{
    HVGBuildingPoint* first = Row(30.0f, 6.0f, 0.2f);
    HVGBuildingPoint* second = Row(70.0f, 6.0f, 0.2f);
    HABuildingAttenuator attenuator(&line);
    ASSERT_EQ(attenuator.Objects().front()->Point(), second);  // added last, visited first
    const HABuildingAttenuator copy(attenuator);
    ASSERT_EQ(copy.Objects().front()->Point(), first);
    // A symmetric path: both rows attenuate equally; the first visited one is chosen.
    int16_t crossed = 0;
    float a[kBandCount];
    float b[kBandCount];
    attenuator.Attenuate(Seg(0, 1, 100, 1), crossed, a);
    copy.Attenuate(Seg(0, 1, 100, 1), crossed, b);
    EXPECT_EQ(crossed, 2);
    EXPECT_FLOAT_EQ(a[11], b[11]);

    // Mirrored in the ground the rows hang below it.
    HABuildingAttenuator mirrored(attenuator);
    mirrored.Reflect(Seg(0, 0, 100, 0));
    EXPECT_NEAR(static_cast<double>(mirrored.Objects().front()->Top().y), -6.0, 1e-12);
}

// The ellipse's axes per band are a = L / 2 + delta and m = sqrt((L + delta) delta) in single
// precision, delta a third of the band's half wavelength; bands outside the range asked for have no
// extent, and a length that closes an axis of any band is refused.
TEST(AcousticFresnelEllipse, AxesExtentsAndDegenerateLengths)
{
    const auto delta = [](int b) { return (1.0f / 3.0f) * 345.0f / (2.0f * bandCentres[b]); };
    const FresnelEllipseObject ellipse(50.0f, 0.06f, 20.0f, HPoint(20.0f, 0.0f), 6, 20);
    for (int b = 0; b < kBandCount; ++b) {
        SCOPED_TRACE(b);
        const float d = delta(b);
        EXPECT_EQ(ellipse.semiMajorAxes[b], static_cast<double>(50.0f / 2.0f + d));
        EXPECT_EQ(ellipse.semiMinorAxes[b], static_cast<double>(std::sqrt((50.0f + d) * d)));
        float first = 0.0f;
        float last = 0.0f;
        ellipse.GetExtent(static_cast<int16_t>(b), first, last);
        if (b < 6 || b > 20) {
            EXPECT_EQ(first, 0.0f);
            EXPECT_EQ(last, 0.0f);
        } else {
            EXPECT_LT(first, 20.0f);
            EXPECT_GT(last, 20.0f);
        }
    }
    // A major axis of 0 in the top band; a minor one of 0 in a band whose length closes no major axis
    // (no band has half its delta); a length of no number.
    int minorOnly = 0;
    const auto closesMajor = [&delta](int b) {
        for (int k = 0; k < kBandCount; ++k)
            if (-delta(b) / 2.0f + delta(k) == 0.0f)
                return true;
        return false;
    };
    while (minorOnly < kBandCount && closesMajor(minorOnly))
        ++minorOnly;
    ASSERT_LT(minorOnly, kBandCount);
    const struct {
        float length;
        bool refused;
    } lengths[] = {{-2.0f * delta(23), true}, {-delta(minorOnly), true}, {-2.0f * delta(23) + 1e-3f, false},
                   {std::numeric_limits<float>::quiet_NaN(), false}};
    for (const auto& c : lengths) {
        SCOPED_TRACE(c.length);
        if (c.refused)
            EXPECT_THROW(FresnelEllipseObject(c.length, 0.06f, 0.0f, HPoint(0.0f, 0.0f)), FAcousWarningException);
        else
            EXPECT_NO_THROW(FresnelEllipseObject(c.length, 0.06f, 0.0f, HPoint(0.0f, 0.0f)));
    }
}

// The extent along the leg of every band asked for, whatever the range and wherever its bands fall in
// the groups computed together, is the chord of the band's ellipse written out band by band.
TEST(AcousticFresnelEllipse, ExtentsOfEveryRangeAreEachBandsOwn)
{
    const struct {
        int first;
        int last;
    } ranges[] = {{0, 23}, {6, 20}, {6, 12}, {13, 20}, {5, 5}, {7, 9}, {2, 7}, {21, 23}};
    const struct {
        float length;
        float grazing;
        float distance;
        float x;
    } rays[] = {{50.0f, 0.06f, 20.0f, 20.0f}, {312.5f, 0.004f, 301.0f, 290.25f}, {3.0f, 1.2f, 0.5f, -1.5f}};
    for (const auto& ray : rays) {
        for (const auto& range : ranges) {
            SCOPED_TRACE(testing::Message() << "length " << ray.length << " bands " << range.first << ".." << range.last);
            const FresnelEllipseObject e(ray.length, ray.grazing, ray.distance, HPoint(ray.x, 0.0f), range.first,
                                         range.last);
            const double c = ray.length / 2.0 - ray.distance;
            for (int b = 0; b < kBandCount; ++b) {
                if (b < range.first || b > range.last) {
                    EXPECT_EQ(e.xExtents[b].first, 0.0);
                    EXPECT_EQ(e.xExtents[b].second, 0.0);
                    continue;
                }
                const double m2 = e.semiMinorAxes[b] * e.semiMinorAxes[b];
                const double a2 = e.semiMajorAxes[b] * e.semiMajorAxes[b];
                const double dd = e.sinGrazingSquared / m2 + e.cosGrazing * e.cosGrazing / a2;
                const double centre = c * e.cosGrazing / a2;
                const double radicand = 1.0 / dd - c * c * e.sinGrazingSquared / (dd * dd * a2 * m2);
                const double half = radicand > 0.0 ? std::sqrt(radicand) : 0.0;
                const double middle = static_cast<double>(ray.x) - centre / dd;
                EXPECT_EQ(e.xExtents[b].first, middle - half) << "band " << b;
                EXPECT_EQ(e.xExtents[b].second, middle + half) << "band " << b;
            }
        }
    }
}

TEST_F(AcousticBuildingRows, FresnelEllipseAndPatchWeights)
{
    HFastSurfaceImpedance::BuildTables();
    const FresnelEllipseObject ellipse(50.0f, 0.06f, 20.0f, HPoint(20.0f, 0.0f));
    float lowFirst = 0, lowLast = 0, highFirst = 0, highLast = 0;
    ellipse.GetExtent(0, lowFirst, lowLast);
    ellipse.GetExtent(20, highFirst, highLast);
    EXPECT_GT(lowLast - lowFirst, highLast - highFirst);
    EXPECT_LT(lowFirst, 20.0f);
    EXPECT_GT(lowLast, 20.0f);

    // Thirteen distinct flow resistivities: the 13th is dropped; equal ones share an entry.
    std::vector<std::unique_ptr<HGroundSurfaceImpedance>> surfaces;
    ReflectionCoeffArray array;
    for (int i = 0; i < 13; ++i) {
        surfaces.push_back(std::make_unique<HGroundSurfaceImpedance>(100.0f + i));
        array.Add(0.05f, surfaces.back().get());
    }
    EXPECT_EQ(array.count, 12);
    HGroundSurfaceImpedance same(100.0f);
    array.Add(0.25f, &same);
    EXPECT_EQ(array.count, 12);
    EXPECT_FLOAT_EQ(array.entries[0].weight, 0.3f);
    EXPECT_EQ(array.entries[0].surface, surfaces[0].get());
    EXPECT_EQ(HBoulangerSurfaceImpedance::PatchOverlap(0, 4, 2, 10), 2.0f);
    EXPECT_EQ(HBoulangerSurfaceImpedance::PatchOverlap(0, 1, 2, 10), 0.0f);
    EXPECT_EQ(HBoulangerSurfaceImpedance::PatchOverlap(4, 0, 2, 10), 0.0f);
    HFastSurfaceImpedance::FreeTables();
}

TEST_F(AcousticBuildingRows, BoulangerCoefficientOfOneAndTwoGrounds)
{
    HFastSurfaceImpedance::BuildTables();
    // One ground type from 0 to 100: a single entry of weight 1, Q is that ground's coefficient.
    HVGGroundPoint a(0.0f, 0.0f, 300.0f);
    HVGGroundPoint b(50.0f, 0.0f, 300.0f);
    HVGGroundPoint c(100.0f, 0.0f, 300.0f);
    HRegressionLineSegment single;
    single.AddRemovedPoint(new HRegressRemovedPoint(&a, 0.0f, 0.0f));
    single.AddRemovedPoint(new HRegressRemovedPoint(&b, 50.0f, 0.5f));
    single.AddRemovedPoint(new HRegressRemovedPoint(&c, 100.0f, 1.0f));
    HBoulangerSurfaceImpedance boulanger(50.0f, 0.1f, 25.0f, 50.0f, 0.0f);
    const HComplex q = boulanger.ReflectionCoefficient(0.1f, 13, 50.0f, &single, 0.0f, 100.0f);
    EXPECT_EQ(boulanger.coefficients.count, 1);
    EXPECT_NEAR(boulanger.coefficients.entries[0].weight, 1.0f, 1e-5f);
    HGroundSurfaceImpedance ground(300.0f);
    const HComplex expected = static_cast<double>(boulanger.coefficients.entries[0].weight) *
                              ground.ReflectionCoefficient(0.1f, computationFrequencies[13], 50.0f);
    EXPECT_NEAR(std::abs(q - expected), 0.0, 1e-9);
    // The same segment given end to start: the range is ordered, the result unchanged.
    const HComplex reversed = boulanger.ReflectionCoefficient(0.1f, 13, 50.0f, &single, 100.0f, 0.0f);
    EXPECT_GT(boulanger.segmentEnd, boulanger.segmentStart);
    EXPECT_EQ(boulanger.coefficients.count, 1);
    // Hard ground under the second half: two entries, each patch with the ground of its start.
    HVGGroundPoint hard(50.0f, 0.0f, 20000.0f);
    HRegressionLineSegment mixed;
    mixed.AddRemovedPoint(new HRegressRemovedPoint(&a, 0.0f, 0.0f));
    mixed.AddRemovedPoint(new HRegressRemovedPoint(&hard, 50.0f, 0.5f));
    mixed.AddRemovedPoint(new HRegressRemovedPoint(&c, 100.0f, 1.0f));
    const HComplex q2 = boulanger.ReflectionCoefficient(0.1f, 13, 50.0f, &mixed, 0.0f, 100.0f);
    ASSERT_EQ(boulanger.coefficients.count, 2);
    const float w1 = boulanger.coefficients.entries[0].weight;
    const float w2 = boulanger.coefficients.entries[1].weight;
    EXPECT_EQ(boulanger.coefficients.entries[1].surface, &hard.impedance);
    EXPECT_NEAR(w1 + w2, 1.0f, 1e-5f);
    EXPECT_NEAR(w1, 0.5f, 0.05f);  // the ellipse is centred on the change of ground
    HGroundSurfaceImpedance hardGround(20000.0f);
    const HComplex mixedExpected =
        static_cast<double>(w1) * ground.ReflectionCoefficient(0.1f, computationFrequencies[13], 50.0f) +
        static_cast<double>(w2) * hardGround.ReflectionCoefficient(0.1f, computationFrequencies[13], 50.0f);
    EXPECT_NEAR(std::abs(q2 - mixedExpected), 0.0, 1e-9);
    (void)reversed;
    // A segment the ellipse does not reach gives 0.
    EXPECT_EQ(boulanger.ReflectionCoefficient(0.1f, 13, 50.0f, &single, 200.0f, 300.0f), HComplex(0.0, 0.0));
    HFastSurfaceImpedance::FreeTables();
}

// A surface whose coefficients fail halfway through the bands while told to, as a warning thrown
// from inside a reflection does.
class HalfwayFailingSurface : public HSurfaceImpedance {
public:
    void ReflectionCoefficients(float, float, uint32_t bandMask, HComplex* out) override
    {
        for (int b = 0; b < kBandCount; ++b) {
            if ((bandMask & (1u << b)) == 0)
                continue;
            if (failing && b > 12)
                throw ACOUS_WARNING("halfway");
            out[b] = Expected(b);
        }
    }
    static HComplex Expected(int b) { return HComplex(0.5, 0.01 * b); }
    bool failing = true;
};

TEST_F(AcousticBuildingRows, MirrorFailingHalfwayIsComputedAgainNextTime)
{
    pathLevelState.calculation += 977;
    HalfwayFailingSurface surface;
    LOSlink::Mirror mirror;
    mirror.surface = &surface;
    mirror.grazingAngle = 0.2f;
    HComplex out[kBandCount];
    std::fill(out, out + kBandCount, HComplex(1.0, 0.0));
    EXPECT_THROW(LOSlink::Reflect(mirror, 40.0f, 6, 20, out), FAcousWarningException);
    // The same mirror, angle and length in the same calculation: every band is the surface's own value,
    // none left over from the failed attempt.
    surface.failing = false;
    std::fill(out, out + kBandCount, HComplex(1.0, 0.0));
    LOSlink::Reflect(mirror, 40.0f, 6, 20, out);
    for (int b = 6; b <= 20; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(out[b], HalfwayFailingSurface::Expected(b));
    }
}

// Regression lines with their parents, as the plane hands them to the path level.
class AcousticReflectGeometry : public AcousticStateTest {
protected:
    template <class T, class... Args>
    T* Add(Args&&... args)
    {
        owned.push_back(std::make_unique<T>(std::forward<Args>(args)...));
        return static_cast<T*>(owned.back().get());
    }
    HRegressionLineSegment* Line(HVGGroundPoint* parent, HPoint a, HPoint b)
    {
        parent->CreateRegressionSegment();
        HRegressionLineSegment* line = parent->GetRegressionSegment();
        line->SetParent(parent);
        line->Line().Set(a, b);
        segments.push_back(line);
        return line;
    }
    HRegressionLineSegment** List()
    {
        list = segments;
        list.push_back(nullptr);
        return list.data();
    }
    HVGSourcePoint* Source() { return Add<HVGSourcePoint>(0.0f, 0.0f, 0.1f, 1.5f, 3.6f, 300.0f, 0, 0); }
    HVGReceiverPoint* Receiver(float x) { return Add<HVGReceiverPoint>(x, 0.0f, 1.5f); }
    HVGBarrierPoint* Barrier(float x, float top, float nrcSource, float nrcReceiver)
    {
        return Add<HVGBarrierPoint>(x, 0.0f, top, 0, false, HBarrierSurfaceImpedance(nrcSource),
                                    HBarrierSurfaceImpedance(nrcReceiver), nullptr, 3);
    }
    // Legs of 50 m for the links along segments: 0 grounds with slopes, 1 a reflector next to the
    // source, 2 a thin wall. Returns the receiver.
    HVGReceiverPoint* AlongLeg(int kind)
    {
        owned.clear();
        segments.clear();
        HVGSourcePoint* source = Source();
        HVGReceiverPoint* receiver = Receiver(50.0f);
        if (kind == 0) {
            HVGGroundPoint* g1 = Add<HVGGroundPoint>(20.0f, 0.3f, 300.0f);
            HVGGroundPoint* g2 = Add<HVGGroundPoint>(35.0f, 0.8f, 300.0f);
            Line(source, HPoint(0, 0), HPoint(20, 0.3f));
            Line(g1, HPoint(20, 0.3f), HPoint(35, 0.8f));
            Line(g2, HPoint(35, 0.8f), HPoint(50, 0.1f));
        } else if (kind == 1) {
            auto* reflector = Add<HVGReflectiveBarrierPoint>(6.0f, 0.0f, 1.0f, 0, false, HBarrierSurfaceImpedance(0.0f),
                                                             HBarrierSurfaceImpedance(0.0f), nullptr, 2);
            HVGGroundPoint* g = Add<HVGGroundPoint>(30.0f, 0.0f, 300.0f);
            Line(source, HPoint(0, 0), HPoint(6, 0));
            Line(reflector, HPoint(6, 0), HPoint(30, 0));
            Line(g, HPoint(30, 0), HPoint(50, 0));
        } else {
            HVGBarrierPoint* wall = Barrier(8.0f, 2.5f, 0.0f, 1.0f);
            Line(source, HPoint(0, 0), HPoint(8, 0));
            Line(wall, HPoint(8, 0), HPoint(50, 0));
        }
        return receiver;
    }
    // Calls check with the geometry of each leg of AlongLeg and three source heights (tire, engine,
    // stack), traced by both.
    template <class Check>
    void ForEachAlongGeometry(Check check)
    {
        static const char* const names[] = {"slopes", "reflector", "wall"};
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(names[kind]);
            HVGReceiverPoint* receiver = AlongLeg(kind);
            for (float height : {0.1f, 0.75f, 3.6f}) {
                SCOPED_TRACE(height);
                ReflectGeometry geometry(List(), HPoint(0, height), HPoint(50, 1.5f), receiver, nodes);
                ASSERT_GE(pathLevelState.nodeCount, 3);
                check(geometry);
            }
        }
    }
    // The geometry and its images at every segment (the source's alone at segment 0).
    static std::vector<std::unique_ptr<ReflectGeometry>> WithImages(const ReflectGeometry& geometry)
    {
        std::vector<std::unique_ptr<ReflectGeometry>> images;
        images.push_back(std::make_unique<ReflectGeometry>(geometry));
        for (int16_t m = 0; m < geometry.count; ++m) {
            images.push_back(std::make_unique<ReflectGeometry>());
            images.back()->AssignReflected(geometry, m);
        }
        return images;
    }
    static uint32_t Bits(float v)
    {
        uint32_t b = 0;
        std::memcpy(&b, &v, sizeof b);
        return b;
    }
    // Every field a path reads of a link, bit for bit.
    static void ExpectSameLink(const LOSlink& expected, const LOSlink& actual)
    {
        EXPECT_EQ(Bits(actual.length), Bits(expected.length));
        EXPECT_EQ(Bits(actual.direction), Bits(expected.direction));
        EXPECT_EQ(Bits(actual.wedgeAngle), Bits(expected.wedgeAngle));
        EXPECT_EQ(Bits(actual.arrivalAngle), Bits(expected.arrivalAngle));
        EXPECT_EQ(Bits(actual.departureAngle), Bits(expected.departureAngle));
        EXPECT_EQ(actual.buildingCount, expected.buildingCount);
        ASSERT_EQ(actual.mirrorCount, expected.mirrorCount);
        for (int16_t k = 0; k < expected.mirrorCount; ++k) {
            const LOSlink::Mirror& a = expected.mirrors[k];
            const LOSlink::Mirror& b = actual.mirrors[k];
            EXPECT_EQ(a.surface, b.surface);
            EXPECT_EQ(a.regression, b.regression);
            EXPECT_EQ(a.segment, b.segment);
            for (auto [x, y] : {std::pair{a.grazingAngle, b.grazingAngle}, std::pair{a.distance, b.distance},
                                std::pair{a.x, b.x}, std::pair{a.y, b.y}, std::pair{a.start, b.start},
                                std::pair{a.end, b.end}})
                EXPECT_EQ(Bits(x), Bits(y));
        }
    }

    // A leg over a ground with slopes, a wall, a reflector (the ground under its top ends past the next
    // segment's start) and a ground down to 38 m; that ground runs on to the receiver at 50 m, or with
    // lowWall back up to a low wall at 44 m that stands to the receiver. Returns the receiver.
    HVGReceiverPoint* SlopesWallAndReflector(bool lowWall)
    {
        HVGSourcePoint* source = Source();
        HVGGroundPoint* g1 = Add<HVGGroundPoint>(12.0f, 0.3f, 300.0f);
        HVGBarrierPoint* wall = Barrier(20.0f, 3.0f, 0.0f, 1.0f);
        auto* reflector = Add<HVGReflectiveBarrierPoint>(30.0f, 0.0f, 2.0f, 0, false, HBarrierSurfaceImpedance(0.0f),
                                                         HBarrierSurfaceImpedance(0.0f), nullptr, 2);
        HVGGroundPoint* g2 = Add<HVGGroundPoint>(38.0f, -0.4f, 300.0f);
        HVGBarrierPoint* low = lowWall ? Barrier(44.0f, 0.6f, 1.0f, 1.0f) : nullptr;
        HVGReceiverPoint* receiver = Receiver(50.0f);
        Line(source, HPoint(0, 0), HPoint(12, 0.3f));
        Line(g1, HPoint(12, 0.3f), HPoint(20, 0));
        Line(wall, HPoint(20, 0), HPoint(30, 0));
        Line(reflector, HPoint(30, 0), HPoint(38, -0.4f));
        if (low == nullptr) {
            Line(g2, HPoint(38, -0.4f), HPoint(50, 0));
        } else {
            Line(g2, HPoint(38, -0.4f), HPoint(44, 0.2f));
            Line(low, HPoint(44, 0.2f), HPoint(50, 0));
        }
        return receiver;
    }

    std::vector<std::unique_ptr<HVGGroundPoint>> owned;
    std::vector<HRegressionLineSegment*> segments;
    std::vector<HRegressionLineSegment*> list;
    std::unique_ptr<Deflection[]> nodes;
};

TEST_F(AcousticReflectGeometry, PlainGroundHasOneNodePerLinePlusOne)
{
    HVGSourcePoint* source = Source();
    HVGGroundPoint* g1 = Add<HVGGroundPoint>(20.0f, 0.0f, 300.0f);
    HVGGroundPoint* g2 = Add<HVGGroundPoint>(35.0f, 0.5f, 300.0f);
    HVGReceiverPoint* receiver = Receiver(50.0f);
    Line(source, HPoint(0, 0), HPoint(20, 0));
    Line(g1, HPoint(20, 0), HPoint(35, 0.5f));
    Line(g2, HPoint(35, 0.5f), HPoint(50, 0));
    ReflectGeometry geometry(List(), HPoint(0, 0.1f), HPoint(50, 1.5f), receiver, nodes);
    EXPECT_EQ(pathLevelState.nodeCount, 4);
    EXPECT_EQ(geometry.count, 3);
    EXPECT_EQ(geometry.order, 0);
    EXPECT_EQ(geometry.anchorCount, 2);
    EXPECT_EQ(geometry.anchors[1], 3);
    for (int j = 0; j < 2; ++j)
        EXPECT_NEAR(geometry.wedgeAngles[j], 3.14159f, 0.1f) << j;
    EXPECT_NEAR(static_cast<double>(nodes[0].y), 0.1, 1e-6);   // the source itself
    EXPECT_EQ(nodes[3].owner, receiver);
    EXPECT_EQ(geometry.segments[1].surface, &g1->impedance);
    EXPECT_EQ(geometry.segments[1].surfaceKind, kPointGround);

    // The copy is independent of the original; reflecting at segment 0 mirrors only the source.
    ReflectGeometry copy(geometry);
    EXPECT_TRUE(copy.Reflect(0));
    EXPECT_NEAR(static_cast<double>(copy.source.y), -0.1, 1e-6);
    EXPECT_EQ(copy.order, 1);
    EXPECT_NEAR(static_cast<double>(geometry.source.y), 0.1, 1e-6);
    // A source below the ground line is not reflected in it.
    ReflectGeometry buried(geometry);
    buried.source = VPoint(0, -1);
    EXPECT_FALSE(buried.Reflect(0));
}

TEST_F(AcousticReflectGeometry, ThinBarrierGivesThreeNodesAndItsFaces)
{
    HVGSourcePoint* source = Source();
    HVGBarrierPoint* wall = Barrier(20.0f, 3.0f, 0.0f, 1.0f);
    HVGReceiverPoint* receiver = Receiver(50.0f);
    Line(source, HPoint(0, 0), HPoint(20, 0));
    Line(wall, HPoint(20, 0), HPoint(50, 0));
    ReflectGeometry geometry(List(), HPoint(0, 0.1f), HPoint(50, 1.5f), receiver, nodes);
    ASSERT_EQ(pathLevelState.nodeCount, 5);
    EXPECT_NEAR(static_cast<double>(nodes[1].x), 20.0, 1e-6);
    EXPECT_NEAR(static_cast<double>(nodes[2].x), 20.02, 1e-5);
    EXPECT_NEAR(static_cast<double>(nodes[2].y), 3.0, 1e-6);
    EXPECT_NEAR(static_cast<double>(nodes[3].x), 20.04, 1e-5);
    EXPECT_EQ(nodes[2].owner, nullptr);
    EXPECT_EQ(geometry.segments[1].surface, &wall->sourceSideImpedance);
    EXPECT_EQ(geometry.segments[2].surface, &wall->receiverSideImpedance);
    EXPECT_EQ(geometry.segments[1].surfaceKind, kPointBarrier);
    EXPECT_EQ(geometry.segments[3].surfaceKind, kPointGround);  // the ground after the barrier
    EXPECT_NEAR(geometry.wedgeAngles[1], 0.0f, 0.02f);          // the thin top
    EXPECT_NEAR(geometry.wedgeAngles[0], 4.712f, 0.01f);        // the foot on the source side
}

TEST_F(AcousticReflectGeometry, ReflectiveBarrierMakesTheSourceSideAnImage)
{
    HVGSourcePoint* source = Source();
    auto* reflector = Add<HVGReflectiveBarrierPoint>(10.0f, 0.0f, 2.0f, 0, false, HBarrierSurfaceImpedance(0.0f),
                                                     HBarrierSurfaceImpedance(0.0f), nullptr, 2);
    HVGGroundPoint* g = Add<HVGGroundPoint>(30.0f, 0.0f, 300.0f);
    HVGReceiverPoint* receiver = Receiver(50.0f);
    Line(source, HPoint(0, 0), HPoint(10, 0));
    Line(reflector, HPoint(10, 0), HPoint(30, 0));
    Line(g, HPoint(30, 0), HPoint(50, 0));
    ReflectGeometry geometry(List(), HPoint(0, 0.1f), HPoint(50, 1.5f), receiver, nodes);
    ASSERT_EQ(pathLevelState.nodeCount, 5);
    EXPECT_EQ(geometry.order, 1);
    EXPECT_EQ(geometry.reflectorTop, 1);
    EXPECT_FLOAT_EQ(geometry.wedgeAngles[0], 4.712389f);
    EXPECT_NEAR(static_cast<double>(geometry.segments[0].end.x), 10.01, 1e-5);  // ground under the top
    EXPECT_EQ(geometry.segments[0].order, 1);  // the source side is the image side
    EXPECT_EQ(geometry.segments[1].order, 0);
    EXPECT_EQ(geometry.segments[1].surfaceKind, kPointReflectiveBarrier);
}

// A geometry built again in used storage, with the kept nodes of an earlier build of as many nodes,
// is the geometry a fresh build makes: nothing of the reflective barrier, its anchor or the links
// added to the old nodes stays.
TEST_F(AcousticReflectGeometry, RebuildInUsedStorageEqualsAFreshBuild)
{
    HVGSourcePoint* source = Source();
    auto* reflector = Add<HVGReflectiveBarrierPoint>(10.0f, 0.0f, 2.0f, 0, false, HBarrierSurfaceImpedance(0.0f),
                                                     HBarrierSurfaceImpedance(0.0f), nullptr, 2);
    reflector->topIsHPP = 1;
    HVGGroundPoint* g = Add<HVGGroundPoint>(30.0f, 0.0f, 300.0f);
    HVGReceiverPoint* receiver = Receiver(50.0f);
    Line(source, HPoint(0, 0), HPoint(10, 0));
    Line(reflector, HPoint(10, 0), HPoint(30, 0));
    Line(g, HPoint(30, 0), HPoint(50, 0));
    ReflectGeometry used(List(), HPoint(0, 0.1f), HPoint(50, 1.5f), receiver, nodes);
    ASSERT_EQ(pathLevelState.nodeCount, 5);
    ASSERT_EQ(used.anchorCount, 3);
    nodes[1].AddLink(2, LOSlink());
    const Deflection* keptNodes = nodes.get();
    ReflectGeometry::KeepNodes(std::move(nodes), 5);

    // A thin wall: five nodes again, no reflector, no anchor inside.
    segments.clear();
    HVGSourcePoint* wallSource = Source();
    HVGBarrierPoint* wall = Barrier(20.0f, 3.0f, 0.0f, 1.0f);
    HVGReceiverPoint* wallReceiver = Receiver(50.0f);
    Line(wallSource, HPoint(0, 0), HPoint(20, 0));
    Line(wall, HPoint(20, 0), HPoint(50, 0));
    used.Rebuild(List(), HPoint(0, 0.2f), HPoint(50, 1.5f), wallReceiver, nodes);
    ASSERT_EQ(nodes.get(), keptNodes);
    std::unique_ptr<Deflection[]> freshNodes;
    const ReflectGeometry fresh(List(), HPoint(0, 0.2f), HPoint(50, 1.5f), wallReceiver, freshNodes);
    ASSERT_NE(freshNodes.get(), keptNodes);

    EXPECT_EQ(used.order, fresh.order);
    EXPECT_EQ(used.reflectorTop, fresh.reflectorTop);
    EXPECT_EQ(used.count, fresh.count);
    EXPECT_EQ(used.anchorCount, fresh.anchorCount);
    for (int i = 0; i < ReflectGeometry::kAnchorSlots; ++i)
        EXPECT_EQ(used.anchors[i], fresh.anchors[i]) << i;
    EXPECT_TRUE(used.source.x == fresh.source.x && used.source.y == fresh.source.y);
    EXPECT_TRUE(used.receiver.x == fresh.receiver.x && used.receiver.y == fresh.receiver.y);
    ASSERT_EQ(used.segments.size(), fresh.segments.size());
    ASSERT_EQ(used.wedgeAngles, fresh.wedgeAngles);
    for (size_t s = 0; s < used.segments.size(); ++s) {
        EXPECT_TRUE(used.segments[s].start.x == fresh.segments[s].start.x &&
                    used.segments[s].start.y == fresh.segments[s].start.y) << s;
        EXPECT_EQ(used.segments[s].order, fresh.segments[s].order) << s;
        EXPECT_EQ(used.segments[s].surface, fresh.segments[s].surface) << s;
    }
    for (int16_t k = 0; k < 5; ++k) {
        EXPECT_TRUE(nodes[k].x == freshNodes[k].x && nodes[k].y == freshNodes[k].y) << k;
        EXPECT_EQ(nodes[k].owner, freshNodes[k].owner) << k;
        EXPECT_EQ(nodes[k].anchor, freshNodes[k].anchor) << k;
        EXPECT_EQ(nodes[k].linkCount, 0) << k;
        for (int16_t j = 0; j < 5; ++j)
            EXPECT_EQ(nodes[k].LinkTo(j), nullptr) << k << " " << j;
    }
}

TEST_F(AcousticReflectGeometry, InconsistentLegsThrow)
{
    struct Case {
        const char* message;
        int kind;
    } cases[] = {
        {"Invalid Geometry Object", 0},
        {"Barrier Starts Geometry", 1},
        {"Receiver out of Place", 2},
        {"No Parent for regression line", 3},
    };
    for (const Case& c : cases) {
        owned.clear();
        segments.clear();
        HVGSourcePoint* source = Source();
        HVGReceiverPoint* receiver = Receiver(50.0f);
        switch (c.kind) {
        case 0: {
            auto* berm = Add<HVGBermBarrierPoint>(20.0f, 0.0f, 2.0f, 0, false, HBarrierSurfaceImpedance(0.0f),
                                                  HBarrierSurfaceImpedance(0.0f), nullptr, 2, 2.0f, 1.0f, 2.0f,
                                                  1.5707964f);
            Line(source, HPoint(0, 0), HPoint(20, 0));
            Line(berm, HPoint(20, 0), HPoint(50, 0));
            break;
        }
        case 1:
            Line(Barrier(0.0f, 2.0f, 0, 0), HPoint(0, 0), HPoint(50, 0));
            break;
        case 2:
            Line(source, HPoint(0, 0), HPoint(20, 0));
            Line(receiver, HPoint(20, 0), HPoint(50, 0));
            break;
        case 3:
            Line(source, HPoint(0, 0), HPoint(50, 0))->SetParent(nullptr);
            break;
        }
        try {
            ReflectGeometry geometry(List(), HPoint(0, 0.1f), HPoint(50, 1.5f), receiver, nodes);
            ADD_FAILURE() << c.message;
        } catch (const FAcousWarningException& e) {
            EXPECT_NE(std::string(e.GetMessage()).find(c.message), std::string::npos) << e.GetMessage();
            EXPECT_NE(std::string(e.GetMessage()).find("ppressur"), std::string::npos) << e.GetMessage();
        }
    }
}

TEST_F(AcousticReflectGeometry, LinksAndPathsOverAWall)
{
    HFastSurfaceImpedance::BuildTables();
    HVGSourcePoint* source = Source();
    HVGBarrierPoint* wall = Barrier(20.0f, 3.0f, 0.0f, 0.0f);
    wall->SetTopIsHPP(1);
    HVGReceiverPoint* receiver = Receiver(50.0f);
    Line(source, HPoint(0, 0), HPoint(20, 0));
    Line(wall, HPoint(20, 0), HPoint(50, 0));
    {
        SoundPressureLevel level(List(), HPoint(0, 0.1f), HPoint(50, 1.5f), receiver, 0.0f);
        EXPECT_THROW(SoundPressureLevel(List(), HPoint(0, 0.1f), HPoint(50, 1.5f), receiver, 0.0f),
                     FAcousWarningException);
        level.SetSource(HPoint(0, 0.1f));
        float out[kBandCount];
        for (float& v : out)
            v = -7.0f;
        level.CalculateSoundPressureLevel(out, 8, 15);
        for (int b = 0; b < kBandCount; ++b) {
            if (b >= 8 && b <= 15) {
                EXPECT_GT(out[b], 0.0f) << b;
                EXPECT_LT(out[b], 1.0f) << b;  // behind the wall: below free field
            } else {
                EXPECT_EQ(out[b], -7.0f) << b;
            }
        }
        // Without the direct link the only unreflected path goes over the top (node 2).
        const Deflection* nodes = level.Nodes();
        EXPECT_EQ(nodes[0].LinkTo(4), nullptr);
        EXPECT_NE(nodes[0].LinkTo(2), nullptr);
        EXPECT_NE(nodes[2].LinkTo(4), nullptr);
        EXPECT_EQ(nodes[2].anchor, 1);
        EXPECT_GT(level.ImageCount(), 1);
        level.CalculateSoundPressureLevel(out, 20, 5);  // an empty range: 6 to 20, extended
        EXPECT_NE(out[0], -7.0f);
        EXPECT_NE(out[23], -7.0f);
    }
    EXPECT_EQ(pathLevelState.user, nullptr);
    HFastSurfaceImpedance::FreeTables();
}

// The image reflected at the first segment is the leg's own geometry with its source mirrored, taken
// only while that image is summed: afterwards the geometry has its source and order again, so a
// calculation done again gives the same bits.
TEST_F(AcousticReflectGeometry, SourceImageAtTheFirstSegmentIsTakenBack)
{
    HFastSurfaceImpedance::BuildTables();
    HVGSourcePoint* source = Source();
    HVGBarrierPoint* wall = Barrier(20.0f, 3.0f, 0.0f, 0.0f);
    HVGReceiverPoint* receiver = Receiver(50.0f);
    Line(source, HPoint(0, 0), HPoint(20, 0));
    Line(wall, HPoint(20, 0), HPoint(50, 0));
    {
        SoundPressureLevel level(List(), HPoint(0, 0.1f), HPoint(50, 1.5f), receiver, 0.0f);
        level.SetSource(HPoint(0, 0.1f));
        const VPoint sourceBefore = level.Geometry().source;
        const int16_t orderBefore = level.Geometry().order;
        float first[kBandCount] = {};
        float again[kBandCount] = {};
        level.CalculateSoundPressureLevel(first, 6, 20);
        const int32_t images = level.ImageCount();
        EXPECT_EQ(level.Geometry().source.x, sourceBefore.x);
        EXPECT_EQ(level.Geometry().source.y, sourceBefore.y);
        EXPECT_EQ(level.Geometry().order, orderBefore);
        level.CalculateSoundPressureLevel(again, 6, 20);
        EXPECT_EQ(level.ImageCount(), images);
        EXPECT_GT(images, 2);  // the first segment's image and those beyond it
        for (int b = 0; b < kBandCount; ++b)
            EXPECT_EQ(std::memcmp(&first[b], &again[b], sizeof(float)), 0) << b;
    }
    HFastSurfaceImpedance::FreeTables();
}

namespace {

bool SameExtended(long double a, long double b)
{
    return std::memcmp(&a, &b, 10) == 0;
}

bool SameImagePoint(const VPoint& a, const VPoint& b)
{
    return SameExtended(a.x, b.x) && SameExtended(a.y, b.y);
}

// Every member of segment a as segment b has it, bit for bit (the angles made first).
void ExpectSameSegment(const VSegment& a, const VSegment& b, const std::string& where)
{
    SCOPED_TRACE(where);
    EXPECT_TRUE(SameImagePoint(a.start, b.start));
    EXPECT_TRUE(SameImagePoint(a.end, b.end));
    EXPECT_TRUE(SameExtended(a.Direction(), b.Direction()));
    EXPECT_TRUE(SameExtended(a.normal, b.normal));
    EXPECT_TRUE(SameExtended(a.length, b.length));
    EXPECT_EQ(std::memcmp(&a.runX, &b.runX, sizeof a.runX), 0);
    EXPECT_EQ(std::memcmp(&a.runY, &b.runY, sizeof a.runY), 0);
    EXPECT_EQ(a.order, b.order);
    EXPECT_EQ(a.behind, b.behind);
    EXPECT_EQ(a.reversed, b.reversed);
    EXPECT_EQ(a.surfaceKind, b.surfaceKind);
    EXPECT_EQ(a.surface, b.surface);
    EXPECT_EQ(a.owner, b.owner);
    EXPECT_EQ(a.flipped, b.flipped);
    EXPECT_EQ(a.BuildingAttenuator() != nullptr, b.BuildingAttenuator() != nullptr);
}

// AssignReflected(other, m) against a copy reflected at m segment by segment (Reflect), for every m,
// and the images of those images at every lower segment.
void ExpectImagesOfEachSegment(const ReflectGeometry& geometry, const std::string& name)
{
    std::vector<std::unique_ptr<ReflectGeometry>> images;
    for (int16_t m = 0; m < geometry.count; ++m) {
        ReflectGeometry reference(geometry);
        const bool referenceGoesOn = reference.Reflect(m);
        images.push_back(std::make_unique<ReflectGeometry>());
        ReflectGeometry& image = *images.back();
        EXPECT_EQ(image.AssignReflected(geometry, m), referenceGoesOn) << name << " m " << m;
        EXPECT_TRUE(SameImagePoint(image.source, reference.source)) << name << " m " << m;
        EXPECT_EQ(image.order, reference.order) << name << " m " << m;
        ASSERT_EQ(image.segments.size(), reference.segments.size());
        for (size_t j = 0; j < image.segments.size(); ++j)
            ExpectSameSegment(image.segments[j], reference.segments[j],
                              name + " m " + std::to_string(m) + " segment " + std::to_string(j));
        for (int16_t k = 0; k < m; ++k) {
            ReflectGeometry twiceReference(reference);
            const bool twiceGoesOn = twiceReference.Reflect(k);
            ReflectGeometry twice;
            EXPECT_EQ(twice.AssignReflected(image, k), twiceGoesOn);
            for (size_t j = 0; j < twice.segments.size(); ++j)
                ExpectSameSegment(twice.segments[j], twiceReference.segments[j],
                                  name + " m " + std::to_string(m) + " then " + std::to_string(k) + " segment " +
                                      std::to_string(j));
        }
    }
}

}  // namespace

// The images of the segments before a reflection take a segment's end from the image made for the
// next one's start where the two points are the same bits: over grounds with slopes, a thin wall, a
// reflector (whose ground under the top ends past the next segment's start), geometries whose
// neighbouring segments miss each other by one unit in the last place, and sources on either side.
TEST_F(AcousticReflectGeometry, ImagesOfSharedEndsAreThoseOfEachSegment)
{
    HVGReceiverPoint* receiver = SlopesWallAndReflector(false);
    for (const float sourceHeight : {0.1f, 2.5f, -0.5f}) {
        const ReflectGeometry geometry(List(), HPoint(0, sourceHeight), HPoint(50, 1.5f), receiver, nodes);
        ASSERT_GE(geometry.count, 7);
        const std::string name = "source at " + std::to_string(sourceHeight);
        ExpectImagesOfEachSegment(geometry, name);
        // Each segment's end one unit in the last place off the next one's start, in x or in y.
        for (int16_t j = 0; j + 1 < geometry.count; ++j) {
            for (const bool inX : {true, false}) {
                ReflectGeometry apart(geometry);
                long double& value = inX ? apart.segments[j].end.x : apart.segments[j].end.y;
                value = std::nextafter(value, 1e9L);
                ExpectImagesOfEachSegment(apart, name + " end " + std::to_string(j) + (inX ? " x" : " y") + " apart");
            }
        }
    }
}

// A reflection ruled out by the sides alone is one that AssignReflected does not pursue: over every
// segment of grounds with slopes, walls of both heights, a reflector (the ground under its top ends past
// the next segment's start) and a ground that runs back, with sources above, on and below the ground
// and high above the walls, at every reflection and every reflection of those images, and with each
// segment's end moved off the next one's start, up or down; the sides rule out some of those not
// pursued.
TEST_F(AcousticReflectGeometry, ReflectionsRuledOutBySidesAreThoseNotPursued)
{
    HVGReceiverPoint* receiver = SlopesWallAndReflector(true);
    int ruledOut = 0;
    int notPursued = 0;
    const auto expectRuledOutNotPursued = [&](const ReflectGeometry& geometry, int16_t m, const std::string& where) {
        ReflectGeometry reference(geometry);
        const bool goesOn = reference.Reflect(m);
        const bool sides = ReflectGeometry::CertainlyNotPursued(geometry, m);
        if (sides) {
            EXPECT_FALSE(goesOn) << where;
        }
        ruledOut += sides ? 1 : 0;
        notPursued += goesOn ? 0 : 1;
        return reference;
    };
    for (const float sourceHeight : {0.1f, 0.0f, 2.5f, -0.5f, 9.0f}) {
        const ReflectGeometry geometry(List(), HPoint(0, sourceHeight), HPoint(50, 1.5f), receiver, nodes);
        ASSERT_GE(geometry.count, 8);
        const std::string name = "source at " + std::to_string(sourceHeight);
        for (int16_t m = -1; m <= geometry.count; ++m) {
            const ReflectGeometry image = expectRuledOutNotPursued(geometry, m, name + " m " + std::to_string(m));
            if (m < 0 || m >= geometry.count)
                continue;
            for (int16_t k = 0; k < m; ++k)
                expectRuledOutNotPursued(image, k, name + " m " + std::to_string(m) + " then " + std::to_string(k));
        }
        // Each segment's end away from the next one's start, above the ground or below it.
        for (int16_t j = 0; j + 1 < geometry.count; ++j) {
            for (const long double rise : {5.0L, -5.0L}) {
                ReflectGeometry apart(geometry);
                apart.segments[j].end.y += rise;
                for (int16_t m = static_cast<int16_t>(j + 1); m < geometry.count; ++m)
                    expectRuledOutNotPursued(apart, m, name + " end " + std::to_string(j) + " moved by " +
                                                           std::to_string(static_cast<double>(rise)) + " m " +
                                                           std::to_string(m));
            }
        }
    }
    EXPECT_GT(ruledOut, 0);
    EXPECT_LT(ruledOut, notPursued);
}

// The source's link along segment 0 left pending has the length ComputeAlong gives it, bit for bit (the
// path table reads it before any chain completes the link), and once completed it is the link
// ComputeAlong makes at once, whatever its storage held before: over grounds with slopes, a reflector
// next to the source (a mirror on the link), a thin wall, and their images.
TEST_F(AcousticReflectGeometry, PendingLinkAlongFromTheSourceIsTheLinkMadeAtOnce)
{
    int mirrored = 0;
    ForEachAlongGeometry([&](const ReflectGeometry& geometry) {
        const std::vector<std::unique_ptr<ReflectGeometry>> images = WithImages(geometry);
        // Storage that held another image's link first.
        LOSlink completed;
        completed.ComputeAlong(*images.back(), 0);
        for (const auto& image : images) {
            SCOPED_TRACE(image->order);
            LOSlink made;
            made.ComputeAlong(*image, 0);
            mirrored += made.mirrorCount > 0 ? 1 : 0;
            completed.DeferAlongFromSource(*image);
            EXPECT_TRUE(completed.pending);
            EXPECT_EQ(Bits(completed.length), Bits(made.length));
            completed.CompleteAlongFromSource(*image);
            EXPECT_FALSE(completed.pending);
            ExpectSameLink(made, completed);
        }
    });
    // The reflector gave links with a mirror to compare.
    EXPECT_GT(mirrored, 0);
}

// A link from the source or to the receiver along a segment takes only the direction and length of its
// line where neither a mirror nor building rows read the line: the link of a geometry without rows is
// the one made with its line as a segment (the way of a geometry that may have rows, whose legs here
// hold none to cross).
TEST_F(AcousticReflectGeometry, AlongLinkWithoutItsLineIsTheLinkOfItsMadeLine)
{
    // The direction first, over lines of every kind: vertical up and down, level either way, slopes of
    // every quadrant, steep and shallow.
    const VPoint origin(2.5L, -1.25L);
    for (const VPoint end : {VPoint(2.5L, 3.0L), VPoint(2.5L, -4.0L), VPoint(9.0L, -1.25L), VPoint(-9.0L, -1.25L),
                             VPoint(7.0L, 0.5L), VPoint(-7.0L, 0.5L), VPoint(-7.0L, -3.5L), VPoint(7.0L, -3.5L),
                             VPoint(2.5000001L, 40.0L), VPoint(1e4L, -1.2499L), VPoint(2.5L, -1.25L)}) {
        const VSegment made(origin, end, 0, 0);
        const long double direction = VSegment::DirectionOf(origin, end);
        EXPECT_EQ(std::memcmp(&direction, &made.direction, 10), 0) << static_cast<double>(end.x) << " "
                                                                   << static_cast<double>(end.y);
    }
    int links = 0;
    ForEachAlongGeometry([&](const ReflectGeometry& geometry) {
        const int16_t n = pathLevelState.nodeCount;
        for (const auto& image : WithImages(geometry)) {
            SCOPED_TRACE(image->order);
            ASSERT_TRUE(image->noBuildingRows);
            // From the source, along an inner segment and to the receiver.
            for (const int16_t i : {int16_t{0}, int16_t{1}, static_cast<int16_t>(n - 2)}) {
                SCOPED_TRACE(i);
                LOSlink lean;
                lean.ComputeAlong(*image, i);
                image->noBuildingRows = false;
                LOSlink made;
                made.ComputeAlong(*image, i);
                image->noBuildingRows = true;
                ExpectSameLink(made, lean);
                // The line of each: from the source to the end of segment 0, segment i itself, from the
                // start of the last inner segment to the receiver.
                VSegment line = i == 0       ? VSegment(image->source, image->segments[0].end, image->order, 0)
                                : i == n - 2 ? VSegment(image->segments[i].start, image->receiver,
                                                        image->segments[i].order, 0)
                                             : image->segments[i];
                if (i == 0 || i == n - 2)
                    line.ComputeLength();
                EXPECT_EQ(Bits(lean.direction), Bits(static_cast<float>(line.Direction())));
                EXPECT_EQ(Bits(lean.length), Bits(static_cast<float>(line.length)));
                ++links;
            }
        }
    });
    EXPECT_GT(links, 0);
}

TEST(AcousticPathLevel, BandExtensions)
{
    float out[kBandCount] = {};
    out[6] = 2.0f;
    out[7] = 3.0f;
    SoundPressureLevel::ExtendLowBands(out);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_FLOAT_EQ(out[5], 2.0f + 1.0f * 160.0f * 160.0f / 62500.0f);
    EXPECT_FLOAT_EQ(out[6], 2.0f + 1.0f * 200.0f * 200.0f / 62500.0f);
    out[6] = 1.0f;
    out[7] = 1.000001f;
    SoundPressureLevel::ExtendLowBands(out);
    for (int b = 0; b <= 6; ++b)
        EXPECT_EQ(out[b], 1.000001f);
    out[19] = 0.9f;
    out[20] = 1.2f;
    SoundPressureLevel::ExtendHighBands(out);
    for (int b = 21; b <= 23; ++b)
        EXPECT_EQ(out[b], 0.9f);
    out[19] = 0.0f;
    out[20] = 0.0f;
    SoundPressureLevel::ExtendHighBands(out);
    EXPECT_EQ(out[23], 1e-15f);
}

// A node's links come by copy, made in place in its own storage, or held elsewhere: each way the
// link reads back as the link to its node, in the order added, and a full node takes no more.
TEST(AcousticPathLevel, NodeLinksByCopyInPlaceAndReference)
{
    pathLevelState.nodeCount = 4;
    std::unique_ptr<Deflection[]> nodes = std::make_unique<Deflection[]>(4);
    Deflection& node = nodes[0];
    LOSlink copied;
    copied.length = 1.0f;
    node.AddLink(1, copied);
    copied.length = 99.0f;  // the node holds its own copy
    LOSlink* inPlace = node.NextLink();
    ASSERT_NE(inPlace, nullptr);
    inPlace->length = 2.0f;
    node.CommitLink(2);
    LOSlink held;
    held.length = 3.0f;
    held.target = 3;
    node.AddLinkRef(3, &held);
    ASSERT_EQ(node.linkCount, 3);
    const struct {
        int16_t target;
        float length;
    } expected[] = {{1, 1.0f}, {2, 2.0f}, {3, 3.0f}};
    for (int16_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(node.Link(s).target, expected[s].target);
        EXPECT_EQ(node.Link(s).length, expected[s].length);
        EXPECT_EQ(node.LinkTo(expected[s].target), &node.Link(s));
    }
    EXPECT_EQ(node.LinkTo(3), &held);
    EXPECT_EQ(node.LinkTo(0), nullptr);
    // Out of range and beyond capacity: ignored.
    node.AddLinkRef(7, &held);
    node.AddLink(-1, copied);
    node.AddLink(0, copied);
    ASSERT_EQ(node.linkCount, 4);
    EXPECT_EQ(node.NextLink(), nullptr);
    node.AddLinkRef(0, &held);
    node.CommitLink(0);
    EXPECT_EQ(node.linkCount, 4);
    // A reset node starts empty and reuses its storage.
    node.Reset();
    EXPECT_EQ(node.linkCount, 0);
    EXPECT_EQ(node.LinkTo(1), nullptr);
    EXPECT_NE(node.NextLink(), nullptr);
}

// A reset node holds no link to any node, whatever its capacity: its slots are emptied in blocks
// whose sizes depend on it.
TEST(AcousticPathLevel, ResetEmptiesEverySlotOfAnyCapacity)
{
    const int16_t nodeCount = pathLevelState.nodeCount;
    for (int16_t capacity = 1; capacity <= 20; ++capacity) {
        SCOPED_TRACE(capacity);
        pathLevelState.nodeCount = capacity;
        Deflection node;
        LOSlink held;
        for (int round = 0; round < 2; ++round) {
            for (int16_t j = 0; j < capacity; ++j) {
                held.target = j;
                node.AddLinkRef(j, &held);
                EXPECT_EQ(node.LinkTo(j), &held) << j;
            }
            ASSERT_EQ(node.linkCount, capacity);
            node.Reset();
            EXPECT_EQ(node.linkCount, 0);
            for (int16_t j = 0; j < capacity; ++j) {
                EXPECT_EQ(node.LinkTo(j), nullptr) << j;
                EXPECT_EQ(node.LinkToNode(j), nullptr) << j;
            }
        }
    }
    pathLevelState.nodeCount = nodeCount;
}

// A node takes links to the nodes 0 .. capacity - 1 only, and no more than its 8-bit slot numbers
// reach (128), whatever its capacity: a link past either bound is dropped, as is any later one. Both
// readers give the links it holds and null for the others.
TEST(AcousticPathLevel, NodeTakesLinksWithinItsCapacityAndItsSlotNumbers)
{
    const int16_t nodeCount = pathLevelState.nodeCount;
    const struct {
        int16_t capacity;
        int16_t links;  // held after links to -1, 0 .. capacity and capacity + 1 were offered
    } cases[] = {{1, 1}, {4, 4}, {127, 127}, {128, 128}, {129, 128}, {200, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        pathLevelState.nodeCount = c.capacity;
        Deflection node;
        std::vector<LOSlink> held(static_cast<size_t>(c.capacity) + 3);
        for (int16_t j = -1; j <= c.capacity + 1; ++j) {
            LOSlink& link = held[static_cast<size_t>(j + 1)];
            link.target = j;
            // In turns by reference and in place, which are bounded alike.
            if (j % 2 == 0) {
                node.AddLinkRef(j, &link);
            } else if (LOSlink* slot = node.NextLink()) {
                slot->length = static_cast<float>(j);
                node.CommitLink(j);
            }
        }
        EXPECT_EQ(node.linkCount, c.links);
        EXPECT_EQ(node.NextLink(), nullptr);
        for (int16_t j = 0; j < c.capacity; ++j) {
            SCOPED_TRACE(j);
            const LOSlink* link = node.LinkTo(j);
            EXPECT_EQ(node.LinkToNode(j), link);
            if (j >= c.links) {
                EXPECT_EQ(link, nullptr);
                continue;
            }
            ASSERT_NE(link, nullptr);
            EXPECT_EQ(&node.Link(j), link);
            if (j % 2 == 0)
                EXPECT_EQ(link, &held[static_cast<size_t>(j + 1)]);
            else
                EXPECT_EQ(link->length, static_cast<float>(j));
        }
        EXPECT_EQ(node.LinkTo(-1), nullptr);
        EXPECT_EQ(node.LinkTo(c.capacity), nullptr);
    }
    pathLevelState.nodeCount = nodeCount;
}

TEST(AcousticPathLevel, PathmakerWithTwoNodesAndDetours)
{
    pathLevelState.nodeCount = 2;
    {
        std::unique_ptr<Deflection[]> nodes = std::make_unique<Deflection[]>(2);
        LOSlink link;
        link.length = 10.0f;
        nodes[0].AddLink(1, link);
        Pathmaker maker(2);
        EXPECT_EQ(maker.capacity, 1);
        maker.Build(nodes.get());
        ASSERT_EQ(maker.count, 1);
        EXPECT_EQ(maker.paths[0]->valid, 1);
        EXPECT_EQ(maker.paths[0]->count, 2);
        EXPECT_EQ(maker.paths[0]->length, 10.0f);
    }
    // Four nodes on a line where every node sees every later one: a detour of 0.1 m over node 1 is
    // kept (it shapes the edge's diffraction), one of 0.5 m is dropped.
    for (float detour : {0.1f, 0.5f}) {
        pathLevelState.nodeCount = 4;
        std::unique_ptr<Deflection[]> nodes = std::make_unique<Deflection[]>(4);
        auto link = [&](int i, int j, float length) {
            LOSlink l;
            l.length = length;
            nodes[i].AddLink(static_cast<int16_t>(j), l);
        };
        link(0, 1, 10.0f);
        link(0, 2, 20.0f);
        link(0, 3, 30.0f);
        link(1, 2, 10.0f + detour);
        link(1, 3, 20.0f);
        link(2, 3, 10.0f);
        Pathmaker maker(4);
        EXPECT_EQ(maker.capacity, 4);
        maker.Build(nodes.get());
        int valid = 0;
        bool throughOneAndTwo = false;
        for (int p = 0; p < maker.count; ++p) {
            const Path& path = *maker.paths[p];
            if (path.valid == 0)
                continue;
            ++valid;
            EXPECT_EQ(path.Last(), 3);
            throughOneAndTwo = throughOneAndTwo || (path.count == 4);
        }
        EXPECT_EQ(throughOneAndTwo, detour < 0.2f) << detour;
        EXPECT_GE(valid, 3) << detour;
    }
    pathLevelState.nodeCount = 0;
    EXPECT_THROW(Pathmaker(20), FAcousWarningException);
}

// A path table built again for a graph of fewer chains holds exactly what a new table built for it
// holds, in every slot: the chains of the earlier build leave nothing behind.
TEST(AcousticPathLevel, PathmakerBuiltAgainEqualsANewOne)
{
    pathLevelState.nodeCount = 5;
    const auto graph = [](const std::vector<std::pair<int, int>>& links) {
        auto nodes = std::make_unique<Deflection[]>(5);
        for (const auto& [i, j] : links) {
            LOSlink l;
            l.length = static_cast<float>(j - i) * 10.0f + static_cast<float>(i) * 0.01f;
            nodes[i].AddLink(static_cast<int16_t>(j), l);
        }
        return nodes;
    };
    std::vector<std::pair<int, int>> every;
    for (int i = 0; i < 5; ++i)
        for (int j = i + 1; j < 5; ++j)
            every.emplace_back(i, j);
    const auto full = graph(every);
    const auto sparse = graph({{0, 1}, {0, 2}, {1, 2}, {2, 4}, {1, 4}});
    Pathmaker used(5);
    used.Build(full.get());
    EXPECT_GT(used.count, 4);
    used.Build(sparse.get());
    Pathmaker fresh(5);
    fresh.Build(sparse.get());
    ASSERT_EQ(used.count, fresh.count);
    for (int16_t p = 0; p < used.capacity; ++p) {
        const Path& a = *used.paths[static_cast<size_t>(p)];
        const Path& b = *fresh.paths[static_cast<size_t>(p)];
        EXPECT_EQ(a.valid, b.valid) << p;
        EXPECT_EQ(a.count, b.count) << p;
        EXPECT_EQ(a.length, b.length) << p;
        for (int16_t k = 0; k < a.count && k < b.count; ++k)
            EXPECT_EQ(a.nodes[k], b.nodes[k]) << p << " " << k;
    }
    pathLevelState.nodeCount = 0;
}


// The joined table holds Build's valid chains in Build's order, with their lengths to the bit, as the
// source's links and the links of the first inner nodes change from one build to the next while the
// later nodes keep theirs: graphs of 3 to 12 nodes, nodes on a line at random heights (so that some
// bends are redundant detours and others are not), each link present at random.
TEST(AcousticPathLevel, JoinedChainsAreBuildsInBuildsOrder)
{
    std::mt19937 random(20261217);
    int joins = 0;
    for (int16_t n = 3; n <= Pathmaker::kMaximumJoinedNodes; ++n) {
        pathLevelState.nodeCount = n;
        auto nodes = std::make_unique<Deflection[]>(static_cast<size_t>(n));
        std::vector<float> heights(static_cast<size_t>(n));
        std::uniform_real_distribution<float> height(0.0f, 4.0f);
        std::bernoulli_distribution present(0.6);
        // Gives node i new links to the later nodes (the one to i + 1 always, as along the ground).
        const auto relink = [&](int16_t i) {
            nodes[i].Reset();
            for (int16_t j = static_cast<int16_t>(i + 1); j < n; ++j) {
                if (j != i + 1 && !present(random))
                    continue;
                LOSlink link;
                const double dx = 10.0 * (j - i);
                const double dy = static_cast<double>(heights[static_cast<size_t>(j)] - heights[static_cast<size_t>(i)]);
                link.length = static_cast<float>(std::sqrt(dx * dx + dy * dy));
                nodes[i].AddLink(j, link);
            }
        };
        Pathmaker joined(n);
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(testing::Message() << "nodes " << n << " round " << round);
            // The first round and every eighth change every node; the others the nodes before a random
            // one, which the later nodes keep their links from.
            const int16_t keptFrom = round % 8 == 0 ? n : static_cast<int16_t>(1 + random() % static_cast<unsigned>(n - 1));
            bool kept[Pathmaker::kMaximumJoinedNodes] = {};
            for (int16_t k = 0; k < n; ++k) {
                kept[k] = k >= keptFrom;
                if (!kept[k]) {
                    heights[static_cast<size_t>(k)] = height(random);
                    relink(k);
                }
            }
            joined.BuildJoined(nodes.get(), kept);
            Pathmaker built(n);
            built.Build(nodes.get());
            std::vector<const Path*> expected;
            for (int16_t p = 0; p < built.count; ++p)
                if (built.paths[static_cast<size_t>(p)]->valid != 0)
                    expected.push_back(built.paths[static_cast<size_t>(p)].get());
            std::vector<const Path*> got;
            for (int16_t p = 0; p < joined.count; ++p)
                if (joined.paths[static_cast<size_t>(p)]->valid != 0)
                    got.push_back(joined.paths[static_cast<size_t>(p)].get());
            // A table without the invalid slots Build left: the chains were joined.
            if (got.size() == static_cast<size_t>(joined.count) && expected.size() < static_cast<size_t>(built.count))
                ++joins;
            ASSERT_EQ(got.size(), expected.size());
            for (size_t c = 0; c < got.size(); ++c) {
                SCOPED_TRACE(c);
                ASSERT_EQ(got[c]->count, expected[c]->count);
                EXPECT_TRUE(std::equal(got[c]->nodes.get(), got[c]->nodes.get() + got[c]->count,
                                       expected[c]->nodes.get()));
                EXPECT_EQ(std::memcmp(&got[c]->length, &expected[c]->length, sizeof(float)), 0);
            }
        }
    }
    // Most rounds keep some nodes after a table with dead chains: the join, not Build, made them.
    EXPECT_GT(joins, 50);
    pathLevelState.nodeCount = 0;
}

// The first mirror a sight line from the source meets, as each line once looked it up: the tags of the
// segments up to the line's last one (the receiver's: the one before it), bounded by 63 bits and by the
// mirror list's room.
int16_t FirstMirrorOfEachLine(uint64_t tags, int16_t nodes, int16_t segmentCount, size_t room, int16_t j)
{
    const int16_t last = j == nodes - 1 ? static_cast<int16_t>(nodes - 2) : j;
    const int16_t end = last < segmentCount - 1 ? last : static_cast<int16_t>(segmentCount - 1);
    if (end < 0 || end >= 63 || end >= static_cast<int16_t>(room))
        return -1;
    const uint64_t bits = tags & ((uint64_t{1} << (end + 1)) - 1);
    return bits == 0 ? int16_t{-1} : static_cast<int16_t>(__builtin_ctzll(bits));
}

TEST(AcousticPathLevel, FirstMirrorFromTheSourceIsThatOfEachLine)
{
    // Tags without mirrors, with one low or high, past the 63 bits, nodes beyond the segments, a list
    // with no room, less room than segments, and room past what an int16 holds.
    const uint64_t tagSets[] = {0,
                                1,
                                0b100,
                                0b101000,
                                uint64_t{1} << 62,
                                uint64_t{1} << 63,
                                (uint64_t{1} << 63) | (uint64_t{1} << 40),
                                ~uint64_t{0},
                                0x8000000000000010ull};
    const int16_t nodeCounts[] = {2, 3, 4, 7, 12, 63, 64, 65, 70};
    const int16_t segmentCounts[] = {0, 1, 2, 5, 11, 62, 63, 64, 80};
    const size_t rooms[] = {0, 1, 3, 6, 62, 63, 64, 200, 40000, 65536 + 4};
    int found = 0;
    for (uint64_t tags : tagSets)
        for (int16_t nodes : nodeCounts)
            for (int16_t segmentCount : segmentCounts)
                for (size_t room : rooms) {
                    const SourceFirstMirror first(tags, nodes, segmentCount, room);
                    for (int16_t j = 1; j < nodes; ++j) {
                        const int16_t expected = FirstMirrorOfEachLine(tags, nodes, segmentCount, room, j);
                        ASSERT_EQ(first.For(j), expected) << "tags " << tags << " nodes " << nodes << " segments "
                                                          << segmentCount << " room " << room << " j " << j;
                        found += expected >= 0 ? 1 : 0;
                    }
                }
    EXPECT_GT(found, 1000);
}

}  // namespace

namespace {

// The per-node form KeptFromNode replaces: inner node i keeps its place and links where the reflections
// m >= i are those it was last set up for.
bool NodeKeeps(uint32_t before, uint32_t after, int16_t i)
{
    return (before >> i) == (after >> i);
}

// The reflection masks in the order the image-source walk sets them up: every image reflected at
// segment m is walked after the images of the segments below m, and its own images after it.
void WalkReflections(int16_t m, uint32_t reflected, int16_t depth, std::vector<uint32_t>& masks)
{
    if (m < 0) {
        masks.push_back(reflected);
        return;
    }
    WalkReflections(static_cast<int16_t>(m - 1), reflected, depth, masks);
    if (depth > 0)
        WalkReflections(static_cast<int16_t>(m - 1), reflected | (uint32_t{1} << m), static_cast<int16_t>(depth - 1),
                        masks);
}

}  // namespace

TEST(AcousticPathLevel, KeptNodesFromTheHighestChangedReflectionAreThoseOfEachNode)
{
    // Every pair of masks of the low bits, the masks of walks, and masks with the high bits.
    std::vector<uint32_t> masks;
    for (uint32_t mask = 0; mask < 64; ++mask)
        masks.push_back(mask);
    for (uint32_t high : {uint32_t{1} << 11, uint32_t{1} << 12, uint32_t{1} << 30, uint32_t{1} << 31,
                          0x80000001u, 0xFFFFFFFFu, 0x7FFFFFFEu})
        masks.push_back(high);
    const int16_t nodeCounts[] = {2, 3, 4, 5, 7, 11, 12, 13, 33};
    int keptSome = 0;
    int keptNone = 0;
    const auto check = [&](uint32_t before, uint32_t after, int16_t n) {
        const int16_t from = KeptFromNode(before, after, n);
        ASSERT_GE(from, 1);
        ASSERT_LE(from, n - 1 < 1 ? 1 : n - 1);
        for (int16_t i = 1; i <= n - 2; ++i)
            ASSERT_EQ(i >= from, NodeKeeps(before, after, i))
                << "before " << before << " after " << after << " nodes " << n << " node " << i;
        (from <= n - 2 ? keptSome : keptNone) += 1;
    };
    for (uint32_t before : masks)
        for (uint32_t after : masks)
            for (int16_t n : nodeCounts)
                check(before, after, n);
    // Consecutive set-ups of walks over up to eleven segments and reflection orders 1 to 3.
    for (int16_t segments : {int16_t{2}, int16_t{5}, int16_t{11}})
        for (int16_t depth : {int16_t{1}, int16_t{2}, int16_t{3}}) {
            std::vector<uint32_t> walk;
            WalkReflections(static_cast<int16_t>(segments - 1), 0, depth, walk);
            for (size_t k = 1; k < walk.size(); ++k)
                check(walk[k - 1], walk[k], static_cast<int16_t>(segments + 1));
        }
    EXPECT_GT(keptSome, 10000);
    EXPECT_GT(keptNone, 1000);
}
