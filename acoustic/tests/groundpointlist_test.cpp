/*
 * Builds ground profiles between a sound source and a receiver and checks what the later steps do
 * to them: removing pavement interiors, adding structure drops, thinning terrain, swapping
 * barriers for ground points and fitting berms to the terrain. Points sit in order of x, so the
 * tests find them by index. HSimpleGroundPointList works on two lists that share their points:
 * SaveToMaster must run before a step that RestoreFromMaster is to undo, and an edit to a shared
 * point shows in both. Traces go through the global acousticDebugStream, which the fixture clears
 * again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "acoustic/debugstream.h"
#include "acoustic/groundpointlist.h"
#include "acoustic/intersection.h"
#include "acoustic_state.h"

namespace {

// Parameter block and debug stream back to their defaults around each test.
class AcousticProfile : public AcousticStateTest {
protected:
    void SetUp() override
    {
        AcousticStateTest::SetUp();
        acousticParameters.defaultFlowResistivity = 150.0f;
        acousticParameters.pavementFlowResistivity = 20000.0f;
        acousticParameters.subSourceHeights[1] = 1.5f;
        acousticParameters.subSourceHeights[2] = 3.66f;
    }
    void TearDown() override
    {
        // Tests point this global at a stream local to their body, which is gone by now, so it is
        // cleared before anything else can write to it.
        acousticDebugStream = nullptr;
        AcousticStateTest::TearDown();
    }

    static std::vector<HPoint> Positions(const HGroundPointList::PointList& list)
    {
        std::vector<HPoint> result;
        for (const auto& p : list)
            result.emplace_back(p->x, p->y);
        return result;
    }
    static std::vector<int32_t> Kinds(const HGroundPointList::PointList& list)
    {
        std::vector<int32_t> result;
        for (const auto& p : list)
            result.push_back(p->GetKind());
        return result;
    }
};

constexpr float kRightAngle = 1.5707964f;

TEST_F(AcousticProfile, SourcePavementByCrossingAngle)
{
    struct Case {
        const char* what;
        float width, angle;
        bool pavement;
        float halfWidth;
    };
    // Widths come in feet, and 0.305 turns them into metres: 24 * 0.5 * 0.305 = 3.66. For the
    // capped row, 1 * 0.5 * 0.305 / sin(0.01) would be about 15.25, so the expected 2 comes from
    // the cap. An angle of 5e-6 counts as running along the leg and gives no pavement.
    const Case cases[] = {
        {"square crossing", 24.0f, kRightAngle, true, static_cast<float>(24.0f * 0.5 * 0.305)},
        {"along the leg", 24.0f, 5e-6f, false, 0.0f},
        // A narrow road at a shallow angle is capped at twice the width value (feet).
        {"capped", 1.0f, 0.01f, true, 2.0f},
    };
    for (const Case& c : cases) {
        HGroundPointList profile;
        profile.AddSource(10.0f, 0.0f, false, c.width, c.angle);
        const HVGSourcePoint* source = profile.Source();
        ASSERT_NE(source, nullptr);
        // This comparison is exact, so the sum is formed in double and then rounded to float to
        // match to the last bit.
        EXPECT_EQ(source->GetTopPoint(0), HPoint(0.0f, static_cast<float>(10.0f + 0.1))) << c.what;
        EXPECT_EQ(source->GetTopPoint(1).y, 11.5f);
        EXPECT_EQ(source->GetTopPoint(2).y, 13.66f);
        if (!c.pavement) {
            EXPECT_EQ(profile.List().Count(), 1u) << c.what;
            EXPECT_EQ(source->partOfRoad, 0) << c.what;
            EXPECT_FLOAT_EQ(source->GetFlowResistivity(), 150.0f) << c.what;
            continue;
        }
        ASSERT_EQ(profile.List().Count(), 2u) << c.what;
        // Code 1 marks a point where pavement begins and code 2 the edge where it ends, so the
        // resistivity is 20000 from the source and returns to the default 150 at the edge.
        EXPECT_EQ(source->partOfRoad, 1);
        EXPECT_FLOAT_EQ(source->GetFlowResistivity(), 20000.0f);
        const HVGGroundPoint* edge = profile.List().Last();
        EXPECT_NEAR(edge->x, c.halfWidth, 1e-5) << c.what;
        EXPECT_EQ(edge->partOfRoad, 2);
        EXPECT_FLOAT_EQ(edge->GetFlowResistivity(), 150.0f);
    }
}

TEST_F(AcousticProfile, SecondRoadwayEdges)
{
    HGroundPointList profile;
    profile.AddRoadway(5.0f, 40.0f, true, 12.0f, kRightAngle);
    // Half the width is 12 * 0.5 * 0.305 = 1.83, so the edges lie at 38.17 and 41.83.
    const float w = static_cast<float>(12.0f * 0.5 * 0.305);
    ASSERT_EQ(profile.List().Count(), 2u);
    EXPECT_EQ(Position(*profile.List().First()), HPoint(40.0f - w, 5.0f));
    EXPECT_EQ(profile.List().First()->partOfRoad, 1);
    EXPECT_EQ(profile.List().First()->onStructure, 1);
    EXPECT_FLOAT_EQ(profile.List().First()->GetFlowResistivity(), 20000.0f);
    EXPECT_EQ(profile.List().Last()->partOfRoad, 2);

    HGroundPointList behind;
    // The near edge would be at 1 - 1.83 = -0.83. Just the far edge at 2.83 is added, so a closing
    // code 2 can stand in a list without an opening code 1.
    behind.AddRoadway(5.0f, 1.0f, false, 12.0f, kRightAngle);  // the near edge falls behind the source
    ASSERT_EQ(behind.List().Count(), 1u);
    EXPECT_EQ(behind.List().First()->partOfRoad, 2);
}

TEST_F(AcousticProfile, PavementInteriorIsRemovedUpToThePointBeforeTheFarEdge)
{
    HGroundPointList profile;
    profile.AddRoadway(0.0f, 20.0f, false, 24.0f, kRightAngle);  // edges at 20 -/+ 3.66
    for (float x : {17.0f, 19.0f, 21.0f, 30.0f})
        profile.AddGroundPoint(0.0f, x);
    profile.AddRoadway(0.0f, 35.0f, false, 36.0f, kRightAngle);  // overlaps: edges at 35 -/+ 5.49
    profile.AddGroundPoint(0.0f, 32.0f);
    // In order of x the first road holds 16.34, 17, 19, 21, 23.66 and the second 29.51, 30, 32,
    // 40.49. The points at 17, 19 and 30 go, while 21 and 32 stay because each stands just before
    // its far edge. The point at 32 was added last and still counts, since insertion sorts by x.
    EXPECT_EQ(profile.RemovePavementInterior(), 1);
    const std::vector<HPoint> kept = Positions(profile.List());
    std::vector<float> xs;
    for (const HPoint& p : kept)
        xs.push_back(p.x);
    const std::vector<float> expected = {20.0f - 3.66f, 21.0f, 20.0f + 3.66f, 35.0f - 5.49f, 32.0f, 35.0f + 5.49f};
    ASSERT_EQ(xs.size(), expected.size());
    for (size_t i = 0; i < xs.size(); ++i)
        EXPECT_NEAR(xs[i], expected[i], 1e-4) << i;

    // With the error status set, both steps refuse and return 0.
    profile.status = kGroundPointListError;
    EXPECT_EQ(profile.RemovePavementInterior(), 0);
    EXPECT_EQ(profile.AddStructureDrops(), 0);
}

TEST_F(AcousticProfile, StructureDropsBesideRunsOnStructure)
{
    HGroundPointList profile;
    profile.AddSource(10.0f, 0.0f, true, 24.0f, kRightAngle);
    profile.AddGroundPoint(9.0f, 20.0f);
    profile.AddRoadway(12.0f, 40.0f, true, 12.0f, kRightAngle);
    profile.AddGroundPoint(9.0f, 60.0f);
    // Positions are taken before the drops go in, because each insertion shifts the indices after
    // it.
    const HPoint farEdge = Position(*profile.List().At(1));
    const HPoint near = Position(*profile.List().At(3));
    const HPoint far = Position(*profile.List().At(4));
    // A drop lies 20 below its edge and 2e-5 outside it. The shift is larger than the float
    // spacing near 40, about 4e-6, so the drop keeps an x of its own and sorts to the outer side.
    // For the road at 40, the near edge (38.17,12) gets a drop at about (38.16998,-8).
    EXPECT_EQ(profile.AddStructureDrops(), 1);

    // No drop before a run that begins at the source.
    const std::vector<HPoint> expected = {
        {0.0f, 10.0f},
        farEdge,
        {static_cast<float>(farEdge.x + 2e-5), static_cast<float>(farEdge.y - 20.0)},
        {20.0f, 9.0f},
        {static_cast<float>(near.x - 2e-5), static_cast<float>(near.y - 20.0)},
        near,
        far,
        {static_cast<float>(far.x + 2e-5), static_cast<float>(far.y - 20.0)},
        {60.0f, 9.0f},
    };
    EXPECT_EQ(Positions(profile.List()), expected);
    const HVGGroundPoint* drop = profile.List().At(2);
    EXPECT_EQ(drop->onStructure, 2);
    // The value 1 marks an important point, which thinning must keep; plain terrain has 2.
    EXPECT_EQ(drop->canBeIgnored, 1);
    EXPECT_FLOAT_EQ(drop->GetFlowResistivity(), 1.0f);  // stored 0 reads as 1

    // A drop point (structure code 2) inside a run is a malformed run.
    HGroundPointList malformed;
    malformed.Insert(std::make_shared<HVGGroundPoint>(1.0f, 0.0f, 1.0f, 1, 1, 0));
    malformed.Insert(std::make_shared<HVGGroundPoint>(2.0f, 0.0f, 1.0f, 1, 2, 0));
    EXPECT_EQ(malformed.AddStructureDrops(), 0);
}

TEST_F(AcousticProfile, EqualPointsKeepNewestFirst)
{
    HGroundPointList profile;
    profile.AddGroundPoint(1.0f, 5.0f);
    const HVGGroundPoint* older = profile.List().First();
    profile.AddGroundPoint(1.0f, 5.0f);
    EXPECT_NE(profile.List().First(), older);
    EXPECT_EQ(profile.List().Last(), older);
}

// A profile committed to its master list: source, five terrain points on one line, an important
// building far off the line, a barrier and the receiver.
class AcousticMasterProfile : public AcousticProfile {
protected:
    void SetUp() override
    {
        AcousticProfile::SetUp();
        // The angle 0 gives no pavement, so the source adds one point and the indices are fixed:
        // source 0, terrain 1 to 5 at x = 10 to 50, building 6, barrier 7, receiver 8. The tests
        // count on these indices.
        profile.AddSource(0.0f, 0.0f, false, 24.0f, 0.0f);
        for (int i = 0; i < 5; ++i)
            profile.AddGroundPoint(static_cast<float>(i), 10.0f + 10.0f * static_cast<float>(i));
        profile.AddBuildingRow(80.0f, 40.0f, 70.0f, 0.5f);
        profile.AddBarrier(14.0f, 10.0f, 80.0f, false, false, 0.0f, 0.0f, false, &record, 7);
        profile.AddReceiver(12.0f, 10.0f, 100.0f);
        // The first terrain point has another ground than the source before it.
        profile.List().At(1)->SetFlowResistivity(300.0f);
        for (int i = 2; i <= 5; ++i)
            profile.List().At(i)->SetFlowResistivity(300.0f);
        profile.SaveToMaster();
    }

    // Declared before profile because AddBarrier is given its address: members are destroyed in
    // reverse order, so the record outlives the list.
    FIntersection record;
    HSimpleGroundPointList profile;
};

TEST_F(AcousticMasterProfile, ThinningRemovesRunsCloseToTheChordFromTheWorkingListOnly)
{
    std::ostringstream trace;
    acousticDebugStream = &trace;
    std::vector<HVGGroundPoint*> terrain;
    for (int i = 1; i <= 5; ++i)
        terrain.push_back(profile.List().At(i));
    profile.ThinTerrain(acousticParameters.thinningBelowTolerance, acousticParameters.thinningAboveTolerance, -1, -1);
    // Left are the source, the first and last terrain points, the building, the barrier and the
    // receiver. The first terrain point stays because its ground differs from the source's; the
    // three in the middle lie on the chord and go.
    EXPECT_EQ(profile.List().Count(), 6u);
    EXPECT_EQ(profile.MasterList().Count(), 9u);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_FALSE(profile.List().Contains(terrain[i])) << i;
        EXPECT_TRUE(profile.MasterList().Contains(terrain[i])) << i;
    }
    EXPECT_TRUE(profile.List().Contains(terrain[0]));
    EXPECT_TRUE(profile.List().Contains(terrain[4]));
    EXPECT_NE(trace.str().find("Deleting Points\nGround point at (20,1)"), std::string::npos);

    profile.RestoreFromMaster();
    EXPECT_EQ(profile.List().Count(), 9u);
    EXPECT_EQ(Positions(profile.List()), Positions(profile.MasterList()));
}

TEST_F(AcousticMasterProfile, ThinningStopsAtToleranceGroundChangeAndImportantPoints)
{
    // The terrain line y = x / 10 - 1 passes below the origin; the tolerances still read as a dip
    // below the chord and a hump above it, whatever the datum.
    struct Case {
        const char* what;
        float offset;        // of the second terrain point from the line
        float resistivity;   // of the third terrain point
        int32_t ignore;      // of the fourth terrain point
        int watched;         // terrain point (0 to 4) that must stay or go
        bool watchedKept;
        size_t kept;
    };
    // Six points are left when the whole run goes. The dip of 0.5 passes the lower tolerance 0.304
    // and saves its point, giving 7; the hump of 1.0 stays under 1.52 and goes, giving 6. A
    // resistivity of 500 in the middle saves that point and also the next one, whose 300 is again
    // a change, giving 8.
    const Case cases[] = {
        {"a 0.5 dip is beyond the lower tolerance and ends the run", -0.5f, 300.0f, 2, 1, true, 7},
        {"a 1.0 hump is within the upper tolerance", 1.0f, 300.0f, 2, 1, false, 6},
        {"the first point of another ground stays", 0.0f, 500.0f, 2, 2, true, 8},
        {"an important point stays", 0.0f, 300.0f, 1, 3, true, 7},
    };
    for (const Case& c : cases) {
        profile.RestoreFromMaster();
        std::vector<HVGGroundPoint*> terrain;
        for (int i = 1; i <= 5; ++i)
            terrain.push_back(profile.List().At(i));
        const float savedY = terrain[1]->y;
        terrain[1]->y = savedY + c.offset;
        terrain[2]->SetFlowResistivity(c.resistivity);
        terrain[3]->canBeIgnored = c.ignore;
        profile.ThinTerrain(0.304f, 1.52f, -1, -1);
        EXPECT_EQ(profile.List().Count(), c.kept) << c.what;
        EXPECT_EQ(profile.List().Contains(terrain[c.watched]), c.watchedKept) << c.what;
        // The terrain points belong to both lists, so RestoreFromMaster brings them back with
        // their edits, and each case has to undo its own. The saved y is put back because
        // subtracting the offset could leave a rounding error.
        terrain[1]->y = savedY;
        terrain[2]->SetFlowResistivity(300.0f);
        terrain[3]->canBeIgnored = 2;
    }
}

TEST_F(AcousticMasterProfile, ReplacementModesAndRestoreFreeEachPointOnce)
{
    HVGGroundPoint* barrier = profile.List().At(7);
    ASSERT_EQ(barrier->GetKind(), kPointBarrier);

    // Mode 0: the barrier leaves the working list only and stays in the master list.
    EXPECT_EQ(profile.ReplaceWithGroundPoint(barrier, 0), 1);
    EXPECT_FALSE(profile.List().Contains(barrier));
    EXPECT_TRUE(profile.MasterList().Contains(barrier));
    const HVGGroundPoint* replacement = profile.List().At(7);
    EXPECT_EQ(replacement->GetKind(), kPointGround);
    EXPECT_EQ(Position(*replacement), Position(*barrier));
    EXPECT_TRUE(replacement->IsZeroBarrierGP());
    EXPECT_EQ(replacement->canBeIgnored, 2);

    // Thinning drops the zero-barrier point; restoring brings the barrier back.
    profile.ThinTerrain(0.304f, 1.52f, -1, -1);
    profile.RestoreFromMaster();
    EXPECT_TRUE(profile.List().Contains(barrier));
    EXPECT_EQ(profile.List().Count(), 9u);

    // Mode 1: the barrier goes from both lists for good.
    EXPECT_EQ(profile.ReplaceWithGroundPoint(barrier, 1), 1);
    EXPECT_FALSE(profile.MasterList().Contains(profile.List().At(7)));
    EXPECT_EQ(profile.MasterList().Count(), 8u);
    EXPECT_FALSE(profile.List().At(7)->IsZeroBarrierGP());
    // The replacement is in the working list alone, so the master list has 8 points until this
    // save brings the two back in step.
    profile.SaveToMaster();
    EXPECT_EQ(Positions(profile.List()), Positions(profile.MasterList()));

    // The receiver replaced for good is no longer referenced by the profile.
    profile.ReplaceWithGroundPoint(profile.Receiver(), 1);
    EXPECT_EQ(profile.Receiver(), nullptr);
    EXPECT_EQ(profile.Flush(), 0);
    EXPECT_TRUE(profile.List().Empty());
    EXPECT_TRUE(profile.MasterList().Empty());
    EXPECT_EQ(profile.Status(), 2);
}

TEST_F(AcousticProfile, ThinningHoldsAPointOnlyTheWorkingListHeldUntilItsWalkEnds)
{
    // Flat ground with a wall replaced by a zero-barrier ground point, which lives in the working list
    // alone: the thinning's walk reads it (the trace of what it deletes) after detaching it from there,
    // so the walk must hold it until it ends.
    FIntersection record;
    HSimpleGroundPointList profile;
    profile.AddSource(0.0f, 0.0f, false, 24.0f, 0.0f);
    profile.AddGroundPoint(0.0f, 10.0f);
    profile.AddBarrier(3.0f, 0.0f, 20.0f, false, false, 0.0f, 0.0f, false, &record, 7);
    profile.AddGroundPoint(0.0f, 30.0f);
    profile.AddGroundPoint(0.0f, 40.0f);
    profile.AddReceiver(1.5f, 0.0f, 50.0f);
    profile.SaveToMaster();
    HVGGroundPoint* barrier = nullptr;
    for (const auto& point : profile.List())
        if (point->GetKind() == kPointBarrier)
            barrier = point.get();
    ASSERT_NE(barrier, nullptr);
    profile.ReplaceWithGroundPoint(barrier, 0);
    const HVGGroundPoint* replacement = nullptr;
    for (const auto& point : profile.List())
        if (point->IsZeroBarrierGP())
            replacement = point.get();
    ASSERT_NE(replacement, nullptr);
    ASSERT_FALSE(profile.MasterList().Contains(replacement));
    std::ostringstream expected;
    // The text is taken before thinning, while the working list still holds the point; the master
    // list would not keep it alive for printing afterwards.
    expected << "Deleting Points\n" << *replacement << "\n";
    std::ostringstream trace;
    acousticDebugStream = &trace;
    // No point here is given a ground of its own, so unlike in the master fixture even the first
    // terrain point goes.
    profile.ThinTerrain(0.304f, 1.52f, -1, -1);
    acousticDebugStream = nullptr;
    EXPECT_FALSE(profile.List().Contains(replacement));
    EXPECT_NE(trace.str().find(expected.str()), std::string::npos) << trace.str();
    // Everything between source and receiver goes; the master list keeps its points.
    EXPECT_EQ(Kinds(profile.List()), (std::vector<int32_t>{kPointSource, kPointReceiver}));
    EXPECT_EQ(Positions(profile.List()), (std::vector<HPoint>{HPoint(0.0f, 0.0f), HPoint(50.0f, 0.0f)}));
    EXPECT_EQ(profile.MasterList().Count(), 6u);
    profile.RestoreFromMaster();
    EXPECT_EQ(Positions(profile.List()), Positions(profile.MasterList()));
}

TEST_F(AcousticMasterProfile, DumpWritesBothLists)
{
    std::ostringstream trace;
    acousticDebugStream = &trace;
    profile.Dump();
    const std::string text = trace.str();
    // Calling rfind with position 0 tests for a prefix: the dump must begin with the working list.
    EXPECT_EQ(text.rfind("<<<Working List>>>\nSource Ground point at (0,0)\n", 0), 0u);
    EXPECT_NE(text.find("<<<Master List>>>\nSource "), std::string::npos);
}

// A berm at 60 (base 10, top 13, top width 2 m, slope 1:2) in terrain falling from 11 at 50 to 9 at 70.
class AcousticBerm : public AcousticProfile {
protected:
    // The sides fall 1 in 2 from a height of 13 - 10 = 3, so each slope runs 6 outwards. With half
    // the top width, 1, the top corners are at 59 and 61 and the toes, before fitting, at 53 and
    // 67. The record's top and the top argument are kept equal.
    void Build(float topWidth = 2.0f, float top = 13.0f)
    {
        record.top = top;
        profile.AddSource(11.0f, 0.0f, false, 24.0f, 0.0f);
        profile.AddGroundPoint(11.0f, 50.0f);
        profile.AddBerm(top, 10.0f, 60.0f, false, false, 0.0f, 0.0f, false, 1.0f, 2.0f, topWidth, kRightAngle,
                        &record, 2);
        profile.AddGroundPoint(9.0f, 70.0f);
        profile.AddReceiver(12.0f, 9.0f, 100.0f);
        // Index 2 is the berm, after the source and the terrain point at 50, which is what makes
        // the cast valid.
        berm = static_cast<HVGBermBarrierPoint*>(profile.List().At(2));
    }
    size_t CountKind(int32_t kind) const
    {
        size_t n = 0;
        for (const auto& p : profile.List())
            n += p->GetKind() == kind;
        return n;
    }

    FIntersection record;
    HSimpleGroundPointList profile;
    HVGBermBarrierPoint* berm = nullptr;
};

TEST_F(AcousticBerm, CornersAreFittedToTheTerrain)
{
    Build();
    // Processing takes the berm out of the working list. Saving first lets the master list keep
    // it, so berm can still be read below.
    profile.SaveToMaster();
    std::ostringstream trace;
    acousticDebugStream = &trace;
    EXPECT_EQ(profile.ProcessBerms(), 1);
    EXPECT_EQ(profile.CheckStatus(), 1);
    EXPECT_FALSE(berm->perturbable);
    EXPECT_FALSE(profile.List().Contains(berm));
    EXPECT_TRUE(profile.MasterList().Contains(berm));
    // Left slope y = 10 + (x - 53) / 2 meets the terrain y = 11 - (x - 50) / 10 at x = 54.1667;
    // the right slope y = 13 - (x - 61) / 2 meets y = 10 - (x - 60) / 10 at x = 68.75.
    const std::vector<HPoint> profilePoints = Positions(profile.List());
    // The eight are the source, terrain at 50, four corners in place of the berm, terrain at 70
    // and the receiver. The toes are computed crossings and need a tolerance; the top corners, 60
    // - 1 and 60 + 1, are exact.
    ASSERT_EQ(profilePoints.size(), 8u);
    EXPECT_NEAR(profilePoints[2].x, 54.16667f, 1e-3);
    EXPECT_NEAR(profilePoints[2].y, 10.58333f, 1e-3);
    EXPECT_EQ(profilePoints[3], HPoint(59.0f, 13.0f));
    EXPECT_EQ(profilePoints[4], HPoint(61.0f, 13.0f));
    EXPECT_NEAR(profilePoints[5].x, 68.75f, 1e-3);
    EXPECT_NEAR(profilePoints[5].y, 9.125f, 1e-3);
    EXPECT_EQ(trace.str(), "Processing Berm\nProcessing Berm\n");
}

TEST_F(AcousticBerm, NarrowTopGivesThreeCornersAndZeroHeightKeepsTheBerm)
{
    // With a top of 0.05 the two top corners merge into one, so the list grows by two points, not
    // three.
    Build(0.05f);
    profile.ProcessBerms();
    EXPECT_EQ(profile.List().Count(), 7u);  // source, 50, three corners, 70, receiver
    EXPECT_EQ(CountKind(kPointBerm), 0u);

    HSimpleGroundPointList flat;
    FIntersection flatRecord;
    flatRecord.top = 10.0f;
    flat.AddSource(10.0f, 0.0f, false, 24.0f, 0.0f);
    flat.AddGroundPoint(10.0f, 50.0f);
    flat.AddBerm(10.0f, 10.0f, 60.0f, false, false, 0, 0, false, 1.0f, 2.0f, 2.0f, kRightAngle, &flatRecord, 2);
    flat.AddGroundPoint(10.0f, 70.0f);
    flat.AddReceiver(12.0f, 10.0f, 100.0f);
    // The top equals the base, so there is no shape to insert. This is not a failure: the berm
    // point stays in the list and the status is still 1.
    EXPECT_EQ(flat.ProcessBerms(), 1);
    EXPECT_EQ(flat.List().Count(), 5u);
    EXPECT_EQ(flat.CheckStatus(), 1);
}

TEST_F(AcousticBerm, TerrainAboveTheTopDropsTheToe)
{
    record.top = 13.0f;
    profile.AddSource(11.0f, 0.0f, false, 24.0f, 0.0f);
    profile.AddGroundPoint(11.0f, 50.0f);
    profile.AddGroundPoint(16.0f, 59.5f);  // the terrain rises above the top just left of the berm
    profile.AddBerm(13.0f, 10.0f, 60.0f, false, false, 0, 0, false, 1.0f, 2.0f, 2.0f, kRightAngle, &record, 2);
    profile.AddGroundPoint(9.0f, 70.0f);
    profile.AddReceiver(12.0f, 9.0f, 100.0f);
    auto* bermPoint = static_cast<HVGBermBarrierPoint*>(profile.List().At(3));
    profile.SaveToMaster();
    profile.ProcessBerms();
    EXPECT_EQ(profile.CheckStatus(), 1);
    const HVGGroundPoint* corners = bermPoint->GetCornerPoints();
    // Corner 0 is the left toe. The terrain at x = 59 is about 15.7, above the top of 13, so the
    // toe is dropped: its place in the array holds the unset marker and does not go into the list.
    // The left top corner moves inwards from 59 to where the terrain comes down to the top.
    EXPECT_EQ(Position(corners[0]), unsetPoint);
    // The terrain from (59.5, 16) down to the berm's base (60, 10) meets the top y = 13 at x = 59.75;
    // the new corner there is important and has the barrier faces' fallback ground.
    EXPECT_NEAR(corners[1].x, 59.75f, 1e-4);
    EXPECT_EQ(corners[1].y, 13.0f);
    EXPECT_FLOAT_EQ(corners[1].GetFlowResistivity(), 0.1f);
    EXPECT_EQ(Position(*profile.List().At(2)), HPoint(59.5f, 16.0f));
    EXPECT_NEAR(profile.List().At(3)->x, 59.75f, 1e-4);
    EXPECT_EQ(profile.List().At(3)->canBeIgnored, 1);
}

TEST_F(AcousticBerm, OverlapSetsTheErrorStatusAndReportsThreePoints)
{
    Build();
    // At 62 the building stands between the berm's toes at 53 and 67, inside the stretch that the
    // corners would take over.
    profile.AddBuildingRow(20.0f, 10.0f, 62.0f, 0.5f);
    std::ostringstream trace;
    acousticDebugStream = &trace;
    // The return value 1 does not mean success here; the failure shows in the status, and once
    // that is set ProcessBerms returns 0.
    EXPECT_EQ(profile.ProcessBerms(), 1);
    EXPECT_EQ(profile.Status(), 53536);
    EXPECT_EQ(profile.CheckStatus(), kGroundPointListError);
    const std::string text = trace.str();
    const size_t left = text.find("Left Point Ground point at (53,10)");
    const size_t right = text.find("\nRight Point Ground point at (67,10)");
    const size_t error = text.find("\nError Point Building at point Ground point at (62,10)");
    EXPECT_NE(left, std::string::npos) << text;
    EXPECT_NE(right, std::string::npos) << text;
    EXPECT_NE(error, std::string::npos) << text;
    EXPECT_LT(left, right);
    EXPECT_LT(right, error);
    EXPECT_TRUE(profile.List().Contains(berm));  // nothing was removed
    EXPECT_EQ(profile.ProcessBerms(), 0);
}

TEST_F(AcousticBerm, WallOnTheBermSurvivesUnlessTheBermIsPerturbable)
{
    for (bool perturbable : {false, true}) {
        HSimpleGroundPointList list;
        FIntersection bermRecord, wallRecord;
        bermRecord.top = 13.0f;
        list.AddSource(11.0f, 0.0f, false, 24.0f, 0.0f);
        list.AddGroundPoint(11.0f, 50.0f);
        list.AddBerm(13.0f, 10.0f, 60.0f, perturbable, false, 0, 0, false, 1.0f, 2.0f, 2.0f, kRightAngle,
                     &bermRecord, 2);
        list.AddBarrier(16.0f, 10.0f, 60.0f, false, false, 0, 0, false, &wallRecord, 3);
        list.AddGroundPoint(9.0f, 70.0f);
        list.AddReceiver(12.0f, 9.0f, 100.0f);
        if (perturbable) {
            EXPECT_EQ(list.ProcessBerms(), 1);  // perturbable berms wait for their heights
            // ReprocessAll returns 1 although the wall on a perturbable berm ends in the error
            // status, so the status has to be read as well.
            EXPECT_EQ(list.ReprocessAll(), 1);
            EXPECT_EQ(list.Status(), kGroundPointListError);
        } else {
            list.ProcessBerms();
            EXPECT_EQ(list.CheckStatus(), 1);
            size_t barriers = 0;
            for (const auto& p : list.List())
                barriers += p->GetKind() == kPointBarrier;
            EXPECT_EQ(barriers, 1u);
        }
    }
}

TEST_F(AcousticBerm, BermNoLongerInTheProfileFindsNoIntersection)
{
    Build();
    FIntersection removedRecord;
    removedRecord.top = 11.0f;
    // This berm is built directly and is in neither list. It is given the address of
    // removedRecord.top, so the record is declared first and outlives it.
    HVGBermBarrierPoint removed(60.5f, 10.0f, 11.0f, 0, true, HBarrierSurfaceImpedance(0.0f),
                                HBarrierSurfaceImpedance(0.0f), &removedRecord.top, 3, 0.5f, 1.0f, 2.0f, kRightAngle);
    removed.ApplyPerturbation();
    std::ostringstream trace;
    acousticDebugStream = &trace;
    profile.IntersectBerm(&removed);
    EXPECT_EQ(profile.Status(), kGroundPointListError);
    // Comparing the whole trace shows that the search stops at the left side: no message for the
    // right side follows.
    EXPECT_EQ(trace.str(), "No Left Berm intersection found!\n");
}

TEST_F(AcousticBerm, SlopeMeetingNoTerrainFails)
{
    // Nothing beyond the berm on the right: the right slope meets no terrain.
    record.top = 13.0f;
    profile.AddSource(11.0f, 0.0f, false, 24.0f, 0.0f);
    profile.AddGroundPoint(11.0f, 50.0f);
    profile.AddBerm(13.0f, 10.0f, 60.0f, false, false, 0, 0, false, 1.0f, 2.0f, 2.0f, kRightAngle, &record, 2);
    std::ostringstream trace;
    acousticDebugStream = &trace;
    profile.ProcessBerms();
    EXPECT_EQ(profile.Status(), kGroundPointListError);
    // The text is searched for, not compared whole, because ProcessBerms also traces its progress.
    EXPECT_NE(trace.str().find("No Right Berm intersection found!\n"), std::string::npos) << trace.str();
}

}  // namespace
