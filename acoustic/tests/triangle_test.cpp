#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "acoustic/acoustictriangle.h"
#include "acoustic/calculationexception.h"
#include "acoustic/debugstream.h"
#include "acoustic/fresneltable.h"
#include "acoustic/intersection.h"
#include "acoustic/wavenumber.h"
#include "acoustic_state.h"
#include "triangle_scenes.h"

namespace {

using Results = float[3][kBandCount];

HAcousticPathParameters StandardParameters()
{
    HAcousticPathParameters p;
    p.relativeHumidity = 50.0f;
    p.temperature = 68.0f;
    p.defaultFlowResistivity = 300.0f;
    p.pavementFlowResistivity = 300.0f;
    p.subSourceHeights[0] = 0.0f * 0.305f;
    p.subSourceHeights[1] = 5.0f * 0.305f;
    p.subSourceHeights[2] = 12.0f * 0.305f;
    return p;
}

// The legs' own results of one path.
struct LegResults {
    Results right;
    Results left;
};

class AcousticTriangle : public AcousticStateTest {
protected:
    void TearDown() override
    {
        SetAcousticTableCaching(true);
        acousticDebugStream = nullptr;
        AcousticStateTest::TearDown();
    }

    // Computes one path; the status of CalcAttenuations. legs takes the legs' own results.
    int16_t Compute(const LegBuilder& right, const LegBuilder& left, Results& out, std::ostream* trace = nullptr,
                    LegResults* legs = nullptr)
    {
        FIntersectCollection rightLeg;
        FIntersectCollection leftLeg;
        EXPECT_TRUE(right.Fill(rightLeg));
        EXPECT_TRUE(left.Fill(leftLeg));
        const HAcousticPathParameters parameters = StandardParameters();
        HRKVAcousticTriangle triangle(&parameters, trace);
        triangle.UseLegs(&rightLeg, &leftLeg);
        const int16_t status = triangle.CalcAttenuations(out);
        if (legs != nullptr) {
            std::memcpy(legs->right, triangle.rightPlane->results, sizeof(Results));
            std::memcpy(legs->left, triangle.leftPlane->results, sizeof(Results));
        }
        return status;
    }

    LegResults ComputeLegs(const LegBuilder& right, const LegBuilder& left)
    {
        Results out;
        LegResults legs;
        EXPECT_EQ(Compute(right, left, out, nullptr, &legs), 0);
        return legs;
    }
};

void ExpectAll(const Results& r, float value)
{
    for (int h = 0; h < 3; ++h)
        for (int b = 0; b < kBandCount; ++b)
            EXPECT_EQ(r[h][b], value) << h << " " << b;
}

void ExpectSame(const Results& a, const Results& b)
{
    for (int h = 0; h < 3; ++h)
        for (int k = 0; k < kBandCount; ++k)
            EXPECT_EQ(a[h][k], b[h][k]) << h << " " << k;
}

TEST_F(AcousticTriangle, FlatLegsGiveSeventyTwoFiniteRatios)
{
    Results r;
    std::ostringstream trace;
    ASSERT_EQ(Compute(FlatLeg(), FlatLeg(), r, &trace), 0);
    for (int h = 0; h < 3; ++h) {
        for (int b = 0; b < kBandCount; ++b) {
            EXPECT_TRUE(std::isfinite(r[h][b])) << h << " " << b;
            EXPECT_GT(r[h][b], 0.0f);
            EXPECT_LE(r[h][b], 4.0f);
        }
    }
    const std::string text = trace.str();
    EXPECT_EQ(text.rfind(" T = 293.15K   H = 50\n", 0), 0u) << text.substr(0, 80);
    const size_t results = text.find("CalcAttenuations() Results\n");
    const size_t right = text.find(">>>>Right Leg\n");
    const size_t left = text.find(">>>>Left Leg\n");
    const size_t total = text.find("Total \n");
    const size_t end = text.find("CalcAttenuations() Results End\n");
    ASSERT_NE(results, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(results, right);
    EXPECT_LT(right, left);
    EXPECT_LT(left, total);
    EXPECT_LT(total, end);
    // 24 lines of "band h0 h1 h2" after each heading.
    std::istringstream lines(text.substr(total + 7, end - total - 7));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int band = -1;
        float v[3];
        fields >> band >> v[0] >> v[1] >> v[2];
        EXPECT_EQ(band, count);
        EXPECT_NEAR(v[1], r[1][band], 1e-5f * r[1][band]);  // default precision: 6 digits
        ++count;
    }
    EXPECT_EQ(count, kBandCount);
    // Identical legs: the mean equals either leg.
    std::istringstream rightLines(text.substr(right + 14, 200));
    int band = -1;
    float v0 = 0.0f;
    rightLines >> band >> v0;
    EXPECT_EQ(band, 0);
    EXPECT_NEAR(v0, r[0][0], 1e-5f * r[0][0]);
}

LegBuilder WallLeg(float top)
{
    LegBuilder leg(50.0f);
    leg.Source().Terrain(10.0f, 0.0f).Wall(20.0f, 0.0f, top).Terrain(35.0f, 0.0f).Receiver(0.0f, 1.5f);
    return leg;
}

double MidBandEnergy(const Results& r, int h)
{
    double sum = 0.0;
    for (int b = 9; b <= 18; ++b)  // 400 Hz to 3150 Hz
        sum += r[h][b];
    return sum;
}

TEST_F(AcousticTriangle, InsertedWallLowersTheMidBands)
{
    Results flat;
    Results wall;
    Results tallWall;
    ASSERT_EQ(Compute(FlatLeg(), FlatLeg(), flat), 0);
    ASSERT_EQ(Compute(WallLeg(3.0f), WallLeg(3.0f), wall), 0);
    ASSERT_EQ(Compute(WallLeg(8.0f), WallLeg(8.0f), tallWall), 0);
    for (int h = 0; h < 3; ++h) {
        for (int b = 9; b <= 18; ++b)
            EXPECT_LT(wall[h][b], flat[h][b]) << h << " " << b;
        // Band by band the ground reflections on both sides make the spectrum ripple; over the mid
        // bands the 3 m wall takes at least 2 dB and the 8 m wall at least 3 dB more.
        EXPECT_LT(MidBandEnergy(wall, h), MidBandEnergy(flat, h) * std::pow(10.0, -0.2)) << h;
        EXPECT_LT(MidBandEnergy(tallWall, h), MidBandEnergy(wall, h) * std::pow(10.0, -0.3)) << h;
    }
}

TEST_F(AcousticTriangle, RowsPastACrestAttenuateThePathsOverIt)
{
    // A crest hides the receiver: every path bends over it, and only the link after the bend crosses
    // the building rows. Denser rows must take more of the mid and high bands: a path's rows are those
    // of its most attenuating link, not of its first one.
    const auto leg = [](float percentage) {
        LegBuilder rows(50.0f);
        rows.Source().Terrain(8.0f, 0.0f).Terrain(16.0f, 4.0f).Terrain(22.0f, 0.0f)
            .Building(30.0f, 0.0f, 6.0f, percentage).Building(38.0f, 0.0f, 5.0f, percentage)
            .Terrain(44.0f, 0.0f).Receiver(0.0f, 1.5f);
        return rows;
    };
    const LegResults sparse = ComputeLegs(leg(10.0f), FlatLeg());
    const LegResults dense = ComputeLegs(leg(80.0f), FlatLeg());
    for (int h = 0; h < 3; ++h)
        for (int b = 10; b <= 20; ++b)
            EXPECT_LT(dense.right[h][b], sparse.right[h][b] * 0.9f) << h << " " << b;
}

TEST_F(AcousticTriangle, NhppSplitsTheBandsIntoTwoPasses)
{
    // A hump 0.1 m of detour below the tire's line of sight, 2.2 m above the chord of its neighbours
    // (beyond the thinning tolerance): cut-off 517.5 Hz, band 11.
    const float s = 0.1f, r = 1.5f;
    float low = -5.0f, high = 0.8f;
    for (int i = 0; i < 60; ++i) {
        const float y = 0.5f * (low + high);
        const float d = std::hypot(25.0f, y - s) + std::hypot(25.0f, r - y) - std::hypot(50.0f, r - s);
        (d > 0.1f ? low : high) = y;
    }
    LegBuilder hump(50.0f);
    hump.Source().Terrain(10.0f, -3.0f).Terrain(25.0f, 0.5f * (low + high)).Terrain(40.0f, -3.0f).Receiver(0.0f, 1.5f);
    Results result;
    std::ostringstream trace;
    ASSERT_EQ(Compute(hump, hump, result, &trace), 0);
    const std::string text = trace.str();
    EXPECT_NE(text.find(" srcH 0 frange 0\n"), std::string::npos);
    EXPECT_NE(text.find(" srcH 0 frange 1\n"), std::string::npos);
    EXPECT_NE(text.find(" After CalculateSoundPressureLevel (Low)\n"), std::string::npos);
    EXPECT_NE(text.find(" After CalculateSoundPressureLevel (High)\n"), std::string::npos);
    EXPECT_NE(text.find("End HSimpleNHPPAcousPlane::CalculateAttenuations()\n"), std::string::npos);
    for (int h = 0; h < 3; ++h)
        for (int b = 0; b < kBandCount; ++b)
            EXPECT_TRUE(std::isfinite(result[h][b]) && result[h][b] > 0.0f) << h << " " << b;
}

TEST_F(AcousticTriangle, ThreeTrianglesInSequenceAgree)
{
    const auto scenes = TriangleScenes();
    Results first;
    ASSERT_EQ(Compute(scenes[2].right, scenes[2].left, first), 0);
    for (int i = 0; i < 2; ++i) {
        Results again;
        ASSERT_EQ(Compute(scenes[2].right, scenes[2].left, again), 0);
        ExpectSame(first, again);
    }
    // Nothing of the triangle stays registered after it ends.
    EXPECT_EQ(fresnelLookupTable, nullptr);
    EXPECT_EQ(fastWaveNumbers, nullptr);
    EXPECT_FALSE(HFastSurfaceImpedance::TablesBuilt());
    EXPECT_EQ(acousticDebugStream, nullptr);
}

TEST_F(AcousticTriangle, CachedTablesGiveTheResultsOfFreshTables)
{
    const auto scenes = TriangleScenes();
    for (const TriangleScene& scene : scenes) {
        SetAcousticTableCaching(false);
        Results fresh;
        ASSERT_EQ(Compute(scene.right, scene.left, fresh), 0) << scene.name;
        SetAcousticTableCaching(true);
        Results cachedFirst;
        Results cachedSecond;
        ASSERT_EQ(Compute(scene.right, scene.left, cachedFirst), 0) << scene.name;
        ASSERT_EQ(Compute(scene.right, scene.left, cachedSecond), 0) << scene.name;
        ExpectSame(fresh, cachedFirst);
        ExpectSame(fresh, cachedSecond);
    }
    // A changed table input is noticed: the cache is rebuilt, not reused.
    SetAcousticTableCaching(true);
    Results standard;
    ASSERT_EQ(Compute(scenes[1].right, scenes[1].left, standard), 0);
    acousticParameters.seriesLimit = 2.0f;
    Results changedCached;
    ASSERT_EQ(Compute(scenes[1].right, scenes[1].left, changedCached), 0);
    SetAcousticTableCaching(false);
    Results changedFresh;
    ASSERT_EQ(Compute(scenes[1].right, scenes[1].left, changedFresh), 0);
    ExpectSame(changedFresh, changedCached);
}

// Legs of many nodes and mirrors, where the image-source walk keeps the places, tags and links of the
// inner nodes above the highest reflection that changed: several reflecting faces, walls and crests up
// to the largest node count the link cache takes, under reflection orders 1 to 5. Each leg's results,
// bit for bit, are those of fresh tables, where every node is set up anew for every image.
TEST_F(AcousticTriangle, ImagesOfManyNodesGiveTheResultsOfFreshTables)
{
    LegBuilder reflectors(60.0f);
    reflectors.Source().Reflecting(5.0f, 0.0f, 1.2f).Terrain(12.0f, 0.2f).Reflecting(18.0f, 0.2f, 2.0f)
        .Terrain(26.0f, 0.0f).Wall(34.0f, 0.0f, 3.0f).Terrain(44.0f, 0.3f).Receiver(0.0f, 1.5f);
    LegBuilder crests(60.0f);
    crests.Source().Terrain(8.0f, 0.0f).Terrain(15.0f, 1.8f).Terrain(20.0f, 0.2f).Terrain(27.0f, 2.4f)
        .Terrain(33.0f, 0.1f).Reflecting(38.0f, 0.1f, 1.5f).Terrain(46.0f, 1.6f).Terrain(52.0f, 0.0f)
        .Receiver(0.0f, 1.5f);
    LegBuilder walls(60.0f);
    walls.Source().Wall(6.0f, 0.0f, 2.0f, false, 0.3f).Terrain(14.0f, 0.0f).Reflecting(22.0f, 0.0f, 2.5f)
        .Wall(30.0f, 0.0f, 3.5f).Terrain(40.0f, 0.5f).Reflecting(48.0f, 0.5f, 1.0f).Receiver(0.0f, 1.5f);
    const LegBuilder* legs[] = {&reflectors, &crests, &walls};
    for (int16_t order : {int16_t{1}, int16_t{3}, int16_t{5}}) {
        acousticParameters.maximumReflectionOrder = order;
        for (int right = 0; right < 3; ++right)
            for (int left = 0; left < 3; ++left) {
                SCOPED_TRACE(testing::Message() << "order " << order << " legs " << right << " " << left);
                SetAcousticTableCaching(false);
                const LegResults fresh = ComputeLegs(*legs[right], *legs[left]);
                SetAcousticTableCaching(true);
                const LegResults cached = ComputeLegs(*legs[right], *legs[left]);
                const LegResults again = ComputeLegs(*legs[right], *legs[left]);
                ExpectSame(fresh.right, cached.right);
                ExpectSame(fresh.left, cached.left);
                ExpectSame(fresh.right, again.right);
                ExpectSame(fresh.left, again.left);
            }
    }
}

// Coefficients kept for all the calculations of one path hold for that path only: the next one may
// run under other parameters, here a shorter cap of the length in the numerical distance.
TEST_F(AcousticTriangle, APathTakesNoCoefficientsKeptForThePathBefore)
{
    const auto scenes = TriangleScenes();
    const auto hill =
        std::find_if(scenes.begin(), scenes.end(), [](const TriangleScene& s) { return s.name == "hill"; });
    ASSERT_NE(hill, scenes.end());
    Results standard;
    ASSERT_EQ(Compute(hill->right, hill->left, standard), 0);
    acousticParameters.maximumReflectionDistance = 20.0f;
    Results capped;
    ASSERT_EQ(Compute(hill->right, hill->left, capped), 0);
    Results other;
    ASSERT_EQ(Compute(scenes[0].right, scenes[0].left, other), 0);
    Results cappedAgain;
    ASSERT_EQ(Compute(hill->right, hill->left, cappedAgain), 0);
    ExpectSame(capped, cappedAgain);
    bool changed = false;
    for (int h = 0; h < 3; ++h)
        for (int b = 0; b < kBandCount; ++b)
            changed = changed || capped[h][b] != standard[h][b];
    EXPECT_TRUE(changed) << "the cap of 20 m did not reach the results";
}

bool SameBits(const Results& a, const Results& b)
{
    return std::memcmp(a, b, sizeof(Results)) == 0;
}

// A wall with building rows behind it, and a reflecting barrier before a wall: the sight lines of the
// inner nodes cross the rows or reflect at the barrier.
LegBuilder RowsBehindWall(float rowTop, float percentage)
{
    LegBuilder leg(50.0f);
    leg.Source().Terrain(8.0f, 0.0f).Wall(14.0f, 0.0f, 3.0f).Terrain(20.0f, 0.0f).Building(28.0f, 0.0f, rowTop, percentage)
        .Terrain(40.0f, 0.0f).Receiver(0.0f, 1.5f);
    return leg;
}

LegBuilder ReflectorBeforeWall(float nrc)
{
    LegBuilder leg(50.0f);
    leg.Source().Reflecting(6.0f, 0.0f, 1.0f, nrc).Terrain(20.0f, 0.0f).Wall(30.0f, 0.0f, 3.0f).Receiver(0.0f, 1.5f);
    return leg;
}

// Legs of one shape that differ in what stands or lies on it: each leg's results are its own, whichever
// leg of the path was computed before it at each sub-source height.
TEST_F(AcousticTriangle, LegsOfOneShapeKeepTheirOwnResults)
{
    const struct {
        const char* name;
        LegBuilder one;
        LegBuilder other;
    } cases[] = {
        {"building rows of other heights", RowsBehindWall(6.0f, 60.0f), RowsBehindWall(12.0f, 90.0f)},
        {"reflector of other absorption", ReflectorBeforeWall(0.0f), ReflectorBeforeWall(0.9f)},
    };
    for (const auto& c : cases) {
        const LegResults one = ComputeLegs(c.one, c.one);
        const LegResults other = ComputeLegs(c.other, c.other);
        ASSERT_FALSE(SameBits(one.right, other.right)) << c.name << ": the legs must differ for the test to tell";
        const LegResults mixed = ComputeLegs(c.one, c.other);
        EXPECT_TRUE(SameBits(mixed.right, one.right)) << c.name;
        EXPECT_TRUE(SameBits(mixed.left, other.left)) << c.name;
        const LegResults swapped = ComputeLegs(c.other, c.one);
        EXPECT_TRUE(SameBits(swapped.right, other.right)) << c.name;
        EXPECT_TRUE(SameBits(swapped.left, one.left)) << c.name;
    }
}

// A path's results do not depend on the paths computed before it: every scene computed after each
// of the others gives the bits it gave first.
TEST_F(AcousticTriangle, ResultsDoNotDependOnThePathsBefore)
{
    auto scenes = TriangleScenes();
    scenes.push_back({"rows", RowsBehindWall(6.0f, 60.0f), ReflectorBeforeWall(0.9f)});
    std::vector<LegResults> first;
    for (const TriangleScene& scene : scenes)
        first.push_back(ComputeLegs(scene.right, scene.left));
    for (size_t before = 0; before < scenes.size(); ++before) {
        for (size_t s = 0; s < scenes.size(); ++s) {
            if (s == before)
                continue;
            ComputeLegs(scenes[before].right, scenes[before].left);
            const LegResults again = ComputeLegs(scenes[s].right, scenes[s].left);
            EXPECT_TRUE(SameBits(again.right, first[s].right)) << scenes[s].name << " after " << scenes[before].name;
            EXPECT_TRUE(SameBits(again.left, first[s].left)) << scenes[s].name << " after " << scenes[before].name;
        }
    }
}

TEST_F(AcousticTriangle, InvalidLegGivesItsStatusAndTheFailureValue)
{
    LegBuilder noReceiver(50.0f);
    noReceiver.Source().Terrain(20.0f, 0.0f);
    LegBuilder noSource(50.0f);
    noSource.Terrain(20.0f, 0.0f).Receiver(0.0f, 1.5f);
    struct Case {
        const char* name;
        LegBuilder right;
        LegBuilder left;
        int16_t status;
    } cases[] = {
        {"right without receiver", noReceiver, FlatLeg(), 9},
        {"both invalid: the right is reported", noReceiver, noSource, 9},
        {"left without source", FlatLeg(), noSource, 10},
    };
    for (const Case& c : cases) {
        Results r;
        for (auto& row : r)
            for (float& v : row)
                v = 7.0f;
        EXPECT_EQ(Compute(c.right, c.left, r), c.status) << c.name;
        ExpectAll(r, 1e-10f);
    }
    // A triangle whose legs were never given also reports the right leg.
    const HAcousticPathParameters parameters = StandardParameters();
    HRKVAcousticTriangle triangle(&parameters, nullptr);
    Results r;
    EXPECT_EQ(triangle.CalcAttenuations(r), 9);
    ExpectAll(r, 1e-10f);
    ExpectAll(triangle.results, 1e-10f);
}

// A number of a leg's geometry that is NaN or infinite is an error status with the failure value,
// never a level: before, a NaN wall top gave status 0 and a level that was neither the wall's nor
// the open ground's, and a NaN terrain point was dropped from the profile without a word.
TEST_F(AcousticTriangle, NonFiniteGeometryIsAnErrorNeverALevel)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto wallLeg = [](float top, float d = 20.0f, float ground = 0.0f) {
        LegBuilder leg(50.0f);
        leg.Source().Terrain(10.0f, 0.0f).Wall(d, ground, top).Terrain(35.0f, 0.0f).Receiver(0.0f, 1.5f);
        return leg;
    };
    auto terrainLeg = [](float d, float ground) {
        LegBuilder leg(50.0f);
        leg.Source().Terrain(d, ground).Receiver(0.0f, 1.5f);
        return leg;
    };
    LegBuilder infiniteLength(inf);
    infiniteLength.Source().Terrain(20.0f, 0.0f).Receiver(0.0f, 1.5f);
    LegBuilder nanReceiver(50.0f);
    nanReceiver.Source().Terrain(20.0f, 0.0f).Receiver(0.0f, nan);
    LegBuilder nanSource(50.0f);
    nanSource.Source(nan).Terrain(20.0f, 0.0f).Receiver(0.0f, 1.5f);
    LegBuilder nanZone(50.0f);
    nanZone.Source().GroundZone(10.0f, 0.0f, nan, "soft").Terrain(20.0f, 0.0f).Receiver(0.0f, 1.5f);
    LegBuilder nanTrees(50.0f);
    nanTrees.Source().TreeZone(10.0f, 0.0f, nan, "trees").Terrain(20.0f, 0.0f).Receiver(0.0f, 1.5f);
    LegBuilder nanBerm(50.0f);
    nanBerm.Source().Berm(20.0f, 0.0f, 3.0f, nan).Receiver(0.0f, 1.5f);
    LegBuilder nanNrc(50.0f);
    nanNrc.Source().Wall(20.0f, 0.0f, 3.0f, false, nan).Receiver(0.0f, 1.5f);
    struct Case {
        const char* name;
        LegBuilder right;
        LegBuilder left;
    } cases[] = {
        {"NaN wall top on the right", wallLeg(nan), FlatLeg()},
        {"NaN wall top on the left", FlatLeg(), wallLeg(nan)},
        {"infinite wall top", wallLeg(inf), wallLeg(3.0f)},
        {"NaN wall place", wallLeg(3.0f, nan), FlatLeg()},
        {"minus infinite wall base", wallLeg(3.0f, 20.0f, -inf), FlatLeg()},
        {"NaN terrain point elevation", terrainLeg(20.0f, nan), FlatLeg()},
        {"NaN terrain point place", FlatLeg(), terrainLeg(nan, 0.0f)},
        {"infinite leg length", infiniteLength, FlatLeg()},
        {"NaN receiver height", nanReceiver, nanReceiver},
        {"NaN source ground", FlatLeg(), nanSource},
        {"NaN ground zone resistivity", nanZone, FlatLeg()},
        {"NaN tree height", FlatLeg(), nanTrees},
        {"NaN berm top width", nanBerm, FlatLeg()},
        {"NaN wall absorption", nanNrc, FlatLeg()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Results r;
        for (auto& row : r)
            for (float& v : row)
                v = 7.0f;
        EXPECT_EQ(Compute(c.right, c.left, r), kTriangleGeometryNotFinite);
        ExpectAll(r, 1e-10f);
    }

    // A top that a perturbation step makes NaN after the legs were given is refused too.
    FIntersectCollection right;
    FIntersectCollection left;
    ASSERT_TRUE(wallLeg(3.0f).Fill(right));
    ASSERT_TRUE(FlatLeg().Fill(left));
    const HAcousticPathParameters parameters = StandardParameters();
    HRKVAcousticTriangle triangle(&parameters, nullptr);
    triangle.UseLegs(&right, &left);
    Results r;
    ASSERT_EQ(triangle.CalcAttenuations(r), kTriangleOk);
    right[2].top = nan;
    EXPECT_EQ(triangle.CalcAttenuations(r), kTriangleGeometryNotFinite);
    ExpectAll(r, 1e-10f);
    right[2].top = 3.0f;
    EXPECT_EQ(triangle.CalcAttenuations(r), kTriangleOk);
}

TEST_F(AcousticTriangle, ZeroHeightReflectingBarrierGivesTheFloorValue)
{
    LegBuilder leg(50.0f);
    leg.Source().Reflecting(10.0f, 0.0f, 0.0f).Terrain(25.0f, 0.0f).Receiver(0.0f, 1.5f);
    FIntersectCollection right;
    FIntersectCollection left;
    ASSERT_TRUE(leg.Fill(right));
    ASSERT_TRUE(leg.Fill(left));
    const HAcousticPathParameters parameters = StandardParameters();
    HRKVAcousticTriangle triangle(&parameters, nullptr);
    triangle.UseLegs(&right, &left);
    Results r;
    ASSERT_EQ(triangle.CalcAttenuations(r), 0);
    ExpectAll(r, 1e-15f);
    ExpectAll(triangle.rightPlane->results, 1e-15f);
}

TEST_F(AcousticTriangle, OnlyOneTriangleAtATimeAndParametersAreRequired)
{
    const HAcousticPathParameters parameters = StandardParameters();
    EXPECT_THROW(HRKVAcousticTriangle(nullptr, nullptr), FAcousWarningException);
    HRKVAcousticTriangle first(&parameters, nullptr);
    EXPECT_THROW(HRKVAcousticTriangle(&parameters, nullptr), FAcousWarningException);
    EXPECT_NE(fresnelLookupTable, nullptr);
    EXPECT_TRUE(HFastSurfaceImpedance::TablesBuilt());
    EXPECT_FLOAT_EQ(acousticParameters.temperatureKelvin, 293.15f);
    EXPECT_FLOAT_EQ(acousticParameters.subSourceHeights[2], 12.0f * 0.305f);
}

// Three perturbable walls in each leg, record numbers 3, 4 and 5 in the right leg.
LegBuilder PerturbableLeg(float shift)
{
    LegBuilder leg(60.0f);
    leg.Source().Terrain(5.0f, 0.0f).Wall(12.0f + shift, 0.0f, 2.0f, true).Wall(25.0f + shift, 0.0f, 4.5f, true)
        .Wall(40.0f + shift, 0.0f, 3.0f, true).Receiver(0.0f, 1.5f);
    return leg;
}

size_t CountBarriers(const HSimpleGroundPointList::PointList& list)
{
    size_t n = 0;
    for (const auto& p : list)
        n += p->GetKind() == kPointBarrier ? 1 : 0;
    return n;
}

TEST_F(AcousticTriangle, SelectingPerturbableBarriersKeepsTheSelectedPair)
{
    FIntersectCollection right;
    FIntersectCollection left;
    ASSERT_TRUE(PerturbableLeg(0.0f).Fill(right));
    ASSERT_TRUE(PerturbableLeg(1.0f).Fill(left));
    const HAcousticPathParameters parameters = StandardParameters();
    HRKVAcousticTriangle triangle(&parameters, nullptr);
    triangle.UseLegs(&right, &left);
    EXPECT_EQ(CountBarriers(triangle.rightPlane->Profile().List()), 3u);
    triangle.SelectPerturbableBarriers();
    const int32_t* selected = triangle.GetSelectedPerturbableBarriers();
    EXPECT_GE(selected[0], 3);
    EXPECT_LE(selected[1], 5);
    EXPECT_LT(selected[0], selected[1]);
    EXPECT_EQ(selected[2], 0);
    for (HSimpleAcousticDesignPlane* plane : {triangle.rightPlane.get(), triangle.leftPlane.get()}) {
        EXPECT_EQ(CountBarriers(plane->Profile().List()), 2u);
        EXPECT_EQ(CountBarriers(plane->Profile().MasterList()), 2u);
        int kept = 0;
        for (const auto& p : plane->Profile().List())
            if (p->GetKind() == kPointBarrier)
                kept += p->GetNumber() == selected[0] || p->GetNumber() == selected[1];
        EXPECT_EQ(kept, 2);
    }
    // The dropped barrier stays a ground point through later restorations and computations.
    Results before;
    ASSERT_EQ(triangle.CalcAttenuations(before), 0);
    right[selected[0] - 1].top = 5.0f;
    left[selected[0] - 1].top = 5.0f;
    EXPECT_EQ(triangle.SetSelectedPerturbableBarriers(), 0);
    EXPECT_EQ(CountBarriers(triangle.rightPlane->Profile().List()), 2u);
    Results raised;
    ASSERT_EQ(triangle.CalcAttenuations(raised), 0);
    float before15 = before[0][15];
    EXPECT_NE(raised[0][15], before15);
}

TEST_F(AcousticTriangle, NoPerturbableBarriersSelectsNothing)
{
    FIntersectCollection right;
    FIntersectCollection left;
    ASSERT_TRUE(TriangleScenes()[2].right.Fill(right));
    ASSERT_TRUE(FlatLeg().Fill(left));
    const HAcousticPathParameters parameters = StandardParameters();
    HRKVAcousticTriangle triangle(&parameters, nullptr);
    triangle.UseLegs(&right, &left);
    triangle.SelectPerturbableBarriers();
    const int32_t* selected = triangle.GetSelectedPerturbableBarriers();
    EXPECT_EQ(selected[0], 0);
    EXPECT_EQ(selected[1], 0);
    EXPECT_EQ(selected[2], 0);
    EXPECT_EQ(triangle.rightPlane->GetSelectedFirst(), nullptr);
    EXPECT_EQ(CountBarriers(triangle.rightPlane->Profile().List()), 2u);
}

// The left leg holds fewer perturbable barriers than the right: its index is checked against its own
// list and nothing is read past the end.
TEST_F(AcousticTriangle, LeftPairIndexIsBoundChecked)
{
    FIntersectCollection right;
    FIntersectCollection left;
    ASSERT_TRUE(PerturbableLeg(0.0f).Fill(right));
    LegBuilder single(60.0f);
    single.Source().Terrain(5.0f, 0.0f).Wall(25.0f, 0.0f, 4.5f, true).Receiver(0.0f, 1.5f);
    ASSERT_TRUE(single.Fill(left));
    const HAcousticPathParameters parameters = StandardParameters();
    HRKVAcousticTriangle triangle(&parameters, nullptr);
    triangle.UseLegs(&right, &left);
    triangle.rightPlane->SelectPerturbablePair();
    triangle.leftPlane->CollectPerturbableBarriers();
    triangle.leftPlane->MakePerturbablePairs();
    triangle.leftPlane->SetSelectedPair(2);  // past the left leg's (barrier, null) and null pairs
    EXPECT_EQ(triangle.leftPlane->GetSelectedFirst(), nullptr);
    EXPECT_EQ(triangle.leftPlane->GetSelectedSecond(), nullptr);
    triangle.leftPlane->SetSelectedPair(-3);
    EXPECT_EQ(triangle.leftPlane->GetSelectedFirst(), nullptr);
    triangle.SelectPerturbableBarriers();
    Results r;
    EXPECT_EQ(triangle.CalcAttenuations(r), 0);
}

// Golden results: the 72 values of every scene, recorded in tests/data/triangle_golden.txt by this
// implementation. Each value must agree within a relative 1e-5 (absolute 1e-12 near zero).
// Recorded again for two scenes when their results were mended: "berm" (thinning takes its dips and
// humps from the chord's own orientation, no longer from the side of the origin the chord passes)
// and "walls_reflective" (a diffracted path is reflected by the faces that meet at its bend, no longer
// by the segment after the node before the bend). Recorded again for "berm" and "hill" when a face at a
// bend no longer reflected the rays that leave beyond its own line (down the back of a crest). Recorded
// again for "berm", "hill", "wall", "walls_both_legs" and "walls_reflective" when a ground mirror on a
// link of a bent path reflected with the whole path's length, as the straight reflected ray beside it
// does, instead of the link's own length. The other scenes kept their values.
constexpr double kGoldenTolerance = 1e-5;

std::string GoldenPath()
{
    return std::string(RKV_TEST_DATA) + "/triangle_golden.txt";
}

TEST_F(AcousticTriangle, GoldenResults)
{
    std::ifstream in(GoldenPath());
    ASSERT_TRUE(in.is_open()) << GoldenPath();
    std::map<std::string, std::map<int, double>> golden;
    std::string name;
    int h = 0;
    int b = 0;
    double value = 0.0;
    while (in >> name >> h >> b >> value)
        golden[name][h * kBandCount + b] = value;
    const auto scenes = TriangleScenes();
    ASSERT_EQ(golden.size(), scenes.size());
    for (const TriangleScene& scene : scenes) {
        ASSERT_EQ(golden[scene.name].size(), 72u) << scene.name;
        Results r;
        ASSERT_EQ(Compute(scene.right, scene.left, r), 0) << scene.name;
        for (int hh = 0; hh < 3; ++hh) {
            for (int bb = 0; bb < kBandCount; ++bb) {
                const double expected = golden[scene.name][hh * kBandCount + bb];
                EXPECT_NEAR(r[hh][bb], expected, std::fabs(expected) * kGoldenTolerance + 1e-12)
                    << scene.name << " h " << hh << " band " << bb;
            }
        }
    }
}

// Writes the golden file to $RKV_GOLDEN_OUT; run on purpose only, after a reviewed change of results.
TEST_F(AcousticTriangle, DISABLED_WriteGoldenResults)
{
    const char* out = std::getenv("RKV_GOLDEN_OUT");
    ASSERT_NE(out, nullptr);
    std::ofstream file(out);
    file.precision(9);
    for (const TriangleScene& scene : TriangleScenes()) {
        Results r;
        ASSERT_EQ(Compute(scene.right, scene.left, r), 0) << scene.name;
        for (int hh = 0; hh < 3; ++hh)
            for (int bb = 0; bb < kBandCount; ++bb)
                file << scene.name << " " << hh << " " << bb << " " << r[hh][bb] << "\n";
    }
}

}  // namespace
