/*
 * Lays out roads, terrain, barriers, buildings and zones along a leg in memory and checks the
 * ground profile that HVerticalGeometry makes of them. Data goes from MemoryPackage through
 * FIntersectCollection::Load into HVerticalGeometry::Build, and the tests read back the point
 * list, the zone states and the share of a path that lies in trees. Load has to come before Build,
 * and Reset empties what an earlier Build left behind. Barrier points keep addresses inside the
 * collection's records, so the collection has to outlive the geometry's use of them.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "acoustic/debugstream.h"
#include "acoustic/hsegment.h"
#include "acoustic/intersection.h"
#include "acoustic/verticalgeometry.h"
#include "acoustic/zonelist.h"
#include "acoustic_state.h"
#include "memory_package.h"

namespace {

// Crossing angle in radians that Cross gives to its crossings. At a right angle a berm is not
// widened, so its corners can be worked out from top width and slope alone.
constexpr float kRightAngle = 1.5707964f;

class AcousticVerticalGeometry : public AcousticStateTest {
protected:
    void TearDown() override
    {
        // The pointer is global and a test may have aimed it at a stream on its own stack, so it
        // is cleared here before a later test could write through it.
        acousticDebugStream = nullptr;
        AcousticStateTest::TearDown();
    }

    // Adds a crossing at d metres along a 100 m leg with ground and top elevations in metres.
    MemoryIntersect& Cross(MemorySegment& segment, float d, float ground, float top)
    {
        // The division turns metres into a fraction of the leg, so package.length must be
        // Feet(100): d = 40 gives 0.4. Values outside 0 to 100 are allowed and place the crossing
        // before the source or past the receiver, as 120 gives 1.2.
        return package.Cross(segment, d / 100.0f, Feet(ground), Feet(top), kRightAngle);
    }
    MemorySegment& Terrain() { return package.Segment(terrainLine); }
    // Makes a new object for each crossing, so the two edges of one zone are two objects that
    // share a name. The tests therefore depend on crossings being paired by name, not by object.
    void Zone(int32_t type, float d, const char* name, float ground, float top)
    {
        MemoryObject& zone = package.Object(type);
        zone.name = name;
        // The value the ground zone test looks for on the terrain after ApplyGroundZones.
        zone.flowResistivity = 500;
        zone.height = Feet(8.0f);
        Cross(package.Segment(zone), d, ground, top);
    }
    // A leg with only the source, the receiver and the given zone crossings.
    void ZonesOnly(int32_t type, const std::vector<std::pair<float, const char*>>& crossings)
    {
        package.length = Feet(100.0f);
        MemoryObject& road = package.Object(kObjectTypeRoadway);
        MemorySegment& sourceSegment = package.Segment(road);
        package.sourceSegment = &sourceSegment;
        Cross(sourceSegment, 0.0f, 10.0f, 10.0f);
        for (const auto& [d, name] : crossings)
            Zone(type, d, name, 10.0f, 18.0f);
        Cross(package.Segment(package.Object(kObjectTypeReceiver)), 100.0f, 10.0f, 11.5f);
        collection.Load(&package);
        // A failed ASSERT leaves only this helper; the calling test still goes on to its own
        // checks.
        ASSERT_TRUE(collection.loaded);
        geometry.Reset();
        geometry.Build(&collection);
    }

    // Declared first because terrainLine is initialised from it, and members are built in the
    // order they are declared. The geometry comes last and so is destroyed before the records its
    // barrier points refer to.
    MemoryPackage package;
    // Held while tests add further objects, so Object has to return references that stay valid as
    // the package grows.
    MemoryObject& terrainLine = package.Object(kObjectTypeTerrainLine);
    FIntersectCollection collection;
    HVerticalGeometry geometry;
};

// Sends one leg through every part of Build and then checks the result group by group. Records are
// numbered in the order of the Cross calls: source 0, second roadway 1, seven terrain crossings 2
// to 8, wall 9, berm 10. A crossing added before these shifts the indices used further down.
TEST_F(AcousticVerticalGeometry, BuildsAValidProfileFromEveryKindOfCrossing)
{
    package.length = Feet(100.0f);
    MemoryObject& road = package.Object(kObjectTypeRoadway);
    road.width = 24.0f;
    MemorySegment& sourceSegment = package.Segment(road);
    sourceSegment.start->flags = 1;  // on structure
    package.sourceSegment = &sourceSegment;
    Cross(sourceSegment, 0.0f, 10.0f, 10.0f);

    MemoryObject& second = package.Object(kObjectTypeRoadway);
    second.width = 12.0f;
    MemorySegment& secondSegment = package.Segment(second);
    secondSegment.start->flags = 1;
    Cross(secondSegment, 40.0f, 12.0f, 12.0f);

    for (auto [d, ground] : std::vector<std::pair<float, float>>{{10, 10}, {25, 11}, {35, 11}, {50, 11}, {70, 9}, {95, 9}})
        Cross(Terrain(), d, ground, ground);
    Cross(Terrain(), 120.0f, 9.0f, 9.0f);  // beyond the receiver: no terrain point

    MemoryObject& wall = package.Object(kObjectTypeBarrier);
    Cross(package.Segment(wall), 30.0f, 11.0f, 15.0f);

    MemoryObject& berm = package.Object(kObjectTypeBarrier);
    // Type 1 makes this barrier a berm. On level ground at 10 its top would span 59 to 61 and,
    // being 3 m high with a slope of 2 to 1, its toes would lie at 53 and 67.
    berm.barrierType = 1;
    berm.topWidth = Feet(2.0f);
    berm.sideSlopeRun = 2.0f;
    berm.sideSlopeRise = 1.0f;
    Cross(package.Segment(berm), 60.0f, 10.0f, 13.0f);

    MemoryObject& building = package.Object(kObjectTypeBuilding);
    building.percentage = 40;
    Cross(package.Segment(building), 80.0f, 9.0f, 18.0f);

    Zone(kObjectTypeGroundZone, 20.0f, "Meadow", 10.0f, 10.0f);
    Zone(kObjectTypeGroundZone, 45.0f, "Meadow", 11.0f, 11.0f);
    Zone(kObjectTypeTreeZone, 75.0f, "Wood", 9.0f, 17.0f);
    Zone(kObjectTypeTreeZone, 90.0f, "Wood", 9.0f, 17.0f);
    Cross(package.Segment(package.Object(kObjectTypeReceiver)), 100.0f, 9.0f, 10.5f);

    collection.Load(&package);
    ASSERT_TRUE(collection.loaded);
    std::ostringstream trace;
    // Has to be set before Build, which writes the two lists that the trace checks look for.
    acousticDebugStream = &trace;
    geometry.Reset();
    // The return value is 0 even for this valid profile; whether the cross-section can be used is
    // read from State().
    EXPECT_EQ(geometry.Build(&collection), 0);
    ASSERT_EQ(geometry.State(), 1);

    const auto& list = geometry.GroundPoints().List();
    EXPECT_EQ(list.First()->GetKind(), kPointSource);
    EXPECT_EQ(list.Last()->GetKind(), kPointReceiver);
    EXPECT_EQ(geometry.GroundPoints().Source(), list.First());
    EXPECT_EQ(geometry.GroundPoints().Receiver(), list.Last());

    // Pavement edges: the source's far edge and the second roadway's two edges.
    const float sourceEdge = static_cast<float>(24.0f * 0.5 * 0.305);
    // Half of 12 at the factor 0.305 is 1.83 m, which puts the second roadway's edges at 38.17 and
    // 41.83; the source's edge is at 3.66. A factor of 0.3048 would give 3.6576 there and miss the
    // tolerance of 1e-5.
    const float secondHalf = static_cast<float>(12.0f * 0.5 * 0.305);
    const float secondX = collection[1].fraction * collection.length;
    std::vector<const HVGGroundPoint*> edges, drops, corners;
    for (const auto& p : list) {
        // The kind is tested as well because the source point also belongs to a road but is not a
        // pavement edge.
        if (p->GetKind() == kPointGround && p->partOfRoad != 0)
            edges.push_back(p.get());
        if (p->onStructure == 2 && p->GetKind() == kPointGround)
            drops.push_back(p.get());
    }
    ASSERT_EQ(edges.size(), 3u);
    EXPECT_NEAR(edges[0]->x, sourceEdge, 1e-5);
    EXPECT_EQ(edges[0]->partOfRoad, 2);
    EXPECT_NEAR(edges[1]->x, secondX - secondHalf, 1e-5);
    EXPECT_EQ(edges[1]->partOfRoad, 1);
    EXPECT_NEAR(edges[2]->x, secondX + secondHalf, 1e-5);

    // Drops beside the runs on structure, none before the source.
    ASSERT_EQ(drops.size(), 3u);
    const struct {
        const HVGGroundPoint* edge;
        double dx;
    } expectedDrops[] = {{edges[0], 2e-5}, {edges[1], -2e-5}, {edges[2], 2e-5}};
    // Each drop lies 20 below its edge and 2e-5 to the side that faces away from the pavement:
    // past 3.66, before 38.17 and past 41.83. The sums are taken in double and then narrowed,
    // since the match is exact.
    for (const auto& d : expectedDrops) {
        bool found = false;
        for (const HVGGroundPoint* drop : drops)
            found = found || (drop->x == static_cast<float>(d.edge->x + d.dx) &&
                              drop->y == static_cast<float>(d.edge->y - 20.0));
        EXPECT_TRUE(found) << "drop beside " << d.edge->x;
    }

    // The berm gave way to its corners, fitted to the terrain falling from 11 at 50 to 9 at 70.
    size_t berms = 0;
    std::vector<HPoint> bermCorners;
    for (const auto& p : list) {
        berms += p->GetKind() == kPointBerm;
        // The window leaves out the terrain points at 50 and 70, so that just the berm's corners
        // remain.
        if (p->GetKind() == kPointGround && p->x > 50.5f && p->x < 69.5f)
            bermCorners.emplace_back(p->x, p->y);
    }
    EXPECT_EQ(berms, 0u);
    ASSERT_EQ(bermCorners.size(), 4u);
    // The left slope is y = 13 - 0.5 * (59 - x) and the terrain is y = 11 - 0.1 * (x - 50). They
    // meet at x = 32.5 / 0.6 = 54.16667, where y is 10.58333.
    EXPECT_NEAR(bermCorners[0].x, 54.16667f, 2e-3);
    EXPECT_NEAR(bermCorners[0].y, 10.58333f, 2e-3);
    EXPECT_NEAR(bermCorners[1].y, collection[10].top, 1e-5);
    // The right slope, y = 13 - 0.5 * (x - 61), meets the falling terrain at x = 27.5 / 0.4 =
    // 68.75 and y = 9.125. The toe moves out from 67 because the ground drops away on this side.
    EXPECT_NEAR(bermCorners[3].x, 68.75f, 2e-3);
    EXPECT_NEAR(bermCorners[3].y, 9.125f, 2e-3);

    // The wall keeps its record's top and number; the building row its gap fraction.
    for (const auto& p : list) {
        if (p->GetKind() == kPointBarrier) {
            auto* barrier = static_cast<HVGBarrierPoint*>(p.get());
            // Barrier numbers count from one, so record 9 carries number 10.
            EXPECT_EQ(barrier->GetNumber(), 10);
            // The point holds the address of the record's height, not a copy, which lets a later
            // change of the record reach the barrier.
            EXPECT_EQ(barrier->GetPerturbationSource(), &collection[9].top);
        }
        if (p->GetKind() == kPointBuilding) {
            // The gap is what the buildings leave open: 40 percent gives 1 - 0.4 = 0.6.
            EXPECT_FLOAT_EQ(static_cast<HVGBuildingPoint*>(p.get())->gapFraction, 0.6f);
        }
        EXPECT_LE(p->x, collection.length);
    }

    // Zones: one ground zone from 20 to 45, one closed tree zone; the tree crossings add terrain points.
    EXPECT_EQ(geometry.GroundZones().GetStatus(), 1);
    ASSERT_EQ(geometry.GroundZones().GetZones().Count(), 1u);
    EXPECT_NEAR(geometry.GroundZones().GetZones().First()->GetSecondEdge().start.x, 45.0f, 1e-4);
    EXPECT_EQ(geometry.TreeZones().GetStatus(), 1);

    // The master copy equals the working list, point for point.
    const auto& master = geometry.GroundPoints().MasterList();
    // Asserted first, because the loop uses the same index in both lists.
    ASSERT_EQ(master.Count(), list.Count());
    for (size_t i = 0; i < list.Count(); ++i)
        EXPECT_EQ(master.At(i), list.At(i)) << i;
    EXPECT_NE(trace.str().find("<<<Working List>>>\nSource "), std::string::npos);
    EXPECT_NE(trace.str().find("<<<Master List>>>\n"), std::string::npos);

    // Ground zones then give the terrain between 20 and 45 the zone's flow resistivity.
    EXPECT_EQ(geometry.ApplyGroundZones(), 1);
    for (const auto& p : list) {
        // The upper bound stops short of the second roadway, whose first edge is at 38.17.
        if (p->x > 20.5f && p->x < 36.0f) {
            EXPECT_FLOAT_EQ(p->GetFlowResistivity(), 500.0f) << p->x;
        }
    }
    // The terrain crossings lie at 10 and 25 but not at 20, so this looks for a point on the
    // zone's own first edge.
    bool boundary = false;
    for (const auto& p : list)
        boundary = boundary || (std::fabs(p->x - 20.0f) < 1e-4f && p->GetFlowResistivity() == 500.0f);
    EXPECT_TRUE(boundary);

    // Tree-zone fraction of the path from the source's stack to the receiver.
    geometry.ComputeTreeZoneFraction(HPoint(0.0f, 10.0f), HPoint(100.0f, 10.0f), nullptr, nullptr);
    // The trees stand from 75 to 90 and the path at height 10 runs between their ground at 9 and
    // top at 17, so 15 of 100 m count.
    EXPECT_NEAR(geometry.TreeZoneFraction(), 0.15f, 1e-4);
    // A path without length gives 0 and not the quotient 0 / 0.
    geometry.ComputeTreeZoneFraction(HPoint(1.0f, 1.0f), HPoint(1.0f, 1.0f), nullptr, nullptr);
    EXPECT_EQ(geometry.TreeZoneFraction(), 0.0f);
}

// A value the compiler cannot see through, so that the flags of its operations are raised at run time.
float Opaque(float value)
{
    // The empty instruction claims to read and change value in an SSE register, so the compiler
    // cannot work out the result while building. The x constraint ties this to x86 and to the GCC
    // form of inline assembly.
    asm volatile("" : "+x"(value));
    return value;
}

// The geometry is not built here, so its tree zone list is empty.
TEST_F(AcousticVerticalGeometry, TreeZoneFractionWithoutZonesIsThatOfThePiecesSegments)
{
    // Without tree zones the fraction takes no supporting line of the path's pieces: the value and the
    // floating-point flags must be those of the segments' form, bit for bit, whatever the lengths.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        int pieces;  // 1 to 3
        float x[4], y[4];
    };
    // The bounds are met by small margins: 1.000001 - 1 is below the 1e-5 limit on length, 3e19
    // squared is 9e38 and 3e38 + 3e38 is 6e38, both above the largest float of about 3.4e38.
    const Case cases[] = {
        {"a straight path", 1, {0.0f, 100.0f}, {10.0f, 10.0f}},
        {"over one edge", 2, {0.0f, 20.0f, 50.0f}, {0.1f, 3.0f, 1.5f}},
        {"over two edges", 3, {0.0f, 20.0f, 30.0f, 50.0f}, {0.1f, 3.0f, 3.5f, 1.5f}},
        {"a path of no length", 2, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},
        {"a path shorter than the bound", 1, {1.0f, 1.000001f}, {1.0f, 1.0f}},
        {"vertical pieces", 2, {5.0f, 5.0f, 5.000001f}, {0.0f, 4.0f, 9.0f}},
        {"a square that overflows", 1, {0.0f, 3e19f}, {0.0f, 0.0f}},
        {"a difference that overflows", 1, {-3e38f, 3e38f}, {0.0f, 1.0f}},
        {"an end of no number", 1, {0.0f, kNaN}, {0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HPoint path[4];
        for (int i = 0; i <= c.pieces; ++i)
            path[i] = HPoint(Opaque(c.x[i]), Opaque(c.y[i]));
        // The general form: each piece's segment and its length in trees (none in an empty list).
        std::feclearexcept(FE_ALL_EXCEPT);
        HTreeZoneList noZones;
        float total = 0.0f;
        float inside = 0.0f;
        for (int i = 1; i <= c.pieces; ++i) {
            const HSegment segment(path[i - 1], path[i]);
            // Pieces are added in path order, since float sums depend on the order and the results
            // are compared bit by bit.
            total += segment.Length();
            inside += noZones.PathLengthInTrees(segment);
        }
        // A total that is not a number fails both comparisons and gives 0; an infinite total
        // passes and gives 0 / infinity, which is 0 too.
        const float expected = (total >= 1e-5f || total <= -1e-5f) ? inside / total : 0.0f;
        // The inexact flag is left out, as nearly every rounded operation raises it.
        const int expectedFlags = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);

        // Cleared again so that flags raised by the reference calculation are not counted for the
        // call under test.
        std::feclearexcept(FE_ALL_EXCEPT);
        // Inner points go in by address, and null means that the path has no such bend.
        geometry.ComputeTreeZoneFraction(path[0], path[c.pieces], c.pieces >= 2 ? &path[1] : nullptr,
                                         c.pieces >= 3 ? &path[2] : nullptr);
        const int flags = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
        std::feclearexcept(FE_ALL_EXCEPT);
        const float fraction = geometry.TreeZoneFraction();
        // Comparing bytes tells -0 from +0, which == would not.
        EXPECT_EQ(std::memcmp(&fraction, &expected, sizeof fraction), 0) << fraction << " " << expected;
        EXPECT_EQ(flags, expectedFlags);
    }
}

TEST_F(AcousticVerticalGeometry, GroundZonesPairOrInvalidateTheCrossSection)
{
    ZonesOnly(kObjectTypeGroundZone, {{10.0f, "A"}, {20.0f, "A"}});
    EXPECT_EQ(geometry.State(), 1);
    EXPECT_EQ(geometry.GroundZones().GetStatus(), 1);
    ASSERT_EQ(geometry.GroundZones().GetZones().Count(), 1u);
    EXPECT_NEAR(geometry.GroundZones().GetZones().First()->GetFirstEdge().start.x, 10.0f, 1e-4);
    EXPECT_NEAR(geometry.GroundZones().GetZones().First()->GetSecondEdge().start.x, 20.0f, 1e-4);
}

TEST_F(AcousticVerticalGeometry, NeighbouringCrossingsOfTwoZonesInvalidate)
{
    // A closes between 10 and 20, but B at 30 has no partner. The ground zones then report 0 and
    // take the whole cross-section's state down with them.
    ZonesOnly(kObjectTypeGroundZone, {{10.0f, "A"}, {20.0f, "A"}, {30.0f, "B"}});
    EXPECT_EQ(geometry.GroundZones().GetStatus(), 0);
    EXPECT_EQ(geometry.State(), 0);
}

TEST_F(AcousticVerticalGeometry, InterleavedTreeZonesStayOpenButTheCrossSectionIsValid)
{
    // Each T is followed by a U, so no two neighbours share a name and nothing closes. Unlike
    // ground zones, open tree zones leave the state at 1.
    ZonesOnly(kObjectTypeTreeZone, {{10.0f, "T"}, {15.0f, "U"}, {20.0f, "T"}, {25.0f, "U"}});
    EXPECT_EQ(geometry.TreeZones().GetStatus(), 2);
    EXPECT_EQ(geometry.State(), 1);
    geometry.ComputeTreeZoneFraction(HPoint(0.0f, 12.0f), HPoint(100.0f, 12.0f), nullptr, nullptr);
    // The path at height 12 passes between the trees' ground at 10 and top at 18, so the 0 comes
    // from the zones being open.
    EXPECT_EQ(geometry.TreeZoneFraction(), 0.0f);
}

TEST_F(AcousticVerticalGeometry, ProfileMustRunFromSourceToReceiver)
{
    package.length = Feet(100.0f);
    MemorySegment& sourceSegment = package.Segment(package.Object(kObjectTypeRoadway));
    package.sourceSegment = &sourceSegment;
    Cross(sourceSegment, 0.0f, 10.0f, 10.0f);
    Cross(Terrain(), 0.0f, 10.0f, 10.0f);     // exactly at 0: a terrain point
    Cross(Terrain(), 100.0f, 10.0f, 10.0f);   // exactly at the leg's end: a terrain point
    Cross(Terrain(), -1.0f, 10.0f, 10.0f);    // behind the source: none
    collection.Load(&package);
    ASSERT_TRUE(collection.loaded);
    geometry.Build(&collection);
    EXPECT_EQ(geometry.State(), 0);  // no receiver
    // The points stay in the list although the state is 0; they go with the next Reset. Both ends
    // of the leg count as inside.
    EXPECT_EQ(geometry.GroundPoints().List().Count(), 4u);  // source, terrain at 0, pavement edge, terrain at 100

    geometry.Reset();
    EXPECT_TRUE(geometry.GroundPoints().List().Empty());
    geometry.Build(nullptr);
    EXPECT_EQ(geometry.State(), 0);
}

TEST_F(AcousticVerticalGeometry, UnsetRecordsTakeTheirGroundAsTop)
{
    // Fills a record by hand, without a package or Load, so that its kind stays unset. Build
    // writes to the collection it is given: the top of 5 becomes the ground's 2.
    collection.Allocate(1);
    collection.length = 10.0f;
    collection[0].top = 5.0f;
    collection[0].ground = 2.0f;
    geometry.Build(&collection);
    EXPECT_EQ(collection[0].top, 2.0f);
}

}  // namespace
