// The barrier-design view's entities and the line-of-sight cross: walls at the chosen perturbation
// step with their height label, five-fold heights, building rows, receivers and roadways, in runs
// built through the kernel.
#include "drawingrun.h"

#include "scrnenty/bdenty.h"
#include "scrnenty/losenty.h"

namespace {

// The barrier pointers stay null until MakeBarrier has run, so a test calls it before MakePerturb
// or RefTo.
class DesignEntityTest : public DrawingRunTest {
protected:
    // A stored barrier of two points: (0, 0, z1) height h1 and (30, 0, z2) height h2; the first
    // point steps down 1, up 2, by 2 ft.
    void MakeBarrier(float z1, float h1, float z2, float h2) {
        // The points and all their values are filled in before Store is called on the barrier.
        barrier = Made(new FBarrier());
        first = AddPoint<FBarrierPoint>(barrier->thePoints, 0, 0, z1, 4);
        second = AddPoint<FBarrierPoint>(barrier->thePoints, 30, 0, z2, 5);
        first->theHeight = h1;
        second->theHeight = h2;
        first->thePerturbationsDown = 1;
        first->thePerturbationsUp = 2;
        first->thePerturbationIncrement = 2.0f;
        Store(barrier);
    }
    // Steps count from 1, the lowest. With this fixture's 1 down and 2 up by 2 ft, steps 1 to 4
    // change the height by -2, 0, +2 and +4; step 0 means no wall.
    FPerturb* MakePerturb(int32_t step) {
        auto* perturb = Made(new FPerturb(first, second, step));
        Store(perturb);
        return perturb;
    }
    // Gives the texts of one layer in drawing order, so a test can compare both their content and
    // their number at once.
    std::vector<std::string> Texts(const std::string& layer) const {
        std::vector<std::string> out;
        for (const DrawnEntity& d : DrawnOfType(TG_TEXT, layer)) out.push_back(d.text);
        return out;
    }

    FBarrier* barrier = nullptr;
    FBarrierPoint* first = nullptr;
    FBarrierPoint* second = nullptr;
};

TEST_F(DesignEntityTest, ABarrierAtStepZeroShowsItsBaseAndLabelsButNoWall) {
    MakeBarrier(1, 10, 2, 12);
    FBDBarrierScreenEntity entity(RefTo(first), RefTo(second), barrier, MakePerturb(0));
    entity.BuildEntitiesInUnits(&window, area, TG_ADD, 0, false);
    ASSERT_TRUE(reports.Entries().empty());
    EXPECT_EQ(entity.GetTopEdge(), nullptr);
    EXPECT_EQ(entity.GetFirstVertical(), nullptr);
    // Segment line on the exaggerated base, the two barbs and the start tick of the plan barrier.
    const auto lines = DrawnOfType(TG_LINE, "Brrr");
    ASSERT_EQ(lines.size(), 4u);
    // The base is five-fold as well: ground heights 1 and 2 become 5 and 10.
    EXPECT_NEAR(lines[0].a.z, 5.0, 1e-6);
    EXPECT_NEAR(lines[0].b.z, 10.0, 1e-6);
    // The height label (on "Brrr", not "Brrr T") reads 0.00, 14 below the base.
    const auto labels = DrawnOfType(TG_TEXT, "Brrr");
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].text, "0.00");
    EXPECT_NEAR(labels[0].a.z, 5.0 - 14.0, 1e-6);
    EXPECT_EQ(Texts("Brrr T"), std::vector<std::string>{"point"});
    EXPECT_EQ(Texts("Brrr N"), std::vector<std::string>{"4"});
    // The stored world point carries the exaggerated height, not the barrier's own 1.
    EXPECT_NEAR(entity.GetFirstWorldPoint()[2], 5.0, 1e-9);
}

TEST_F(DesignEntityTest, AStepRaisesBothWallTopsByTheFirstPointsChangeFiveFold) {
    MakeBarrier(1, 10, 2, 12);
    // Step 4 is three increments above the lowest: +4 ft at the first point.
    FBDBarrierScreenEntity entity(RefTo(first), RefTo(second), barrier, MakePerturb(4));
    entity.BuildEntitiesInUnits(&window, area, TG_ADD, 0, false);
    ASSERT_NE(entity.GetTopEdge(), nullptr);
    // The base of 5, the height of 50 and the change of 20 make 75. The second top is 10 + 60 + 20
    // = 90, though only the first point was given perturbations.
    EXPECT_NEAR(entity.GetFirstTop().GetZ(), 5 + 5 * 10 + 5 * 4, 1e-4);
    EXPECT_NEAR(entity.GetSecondTop().GetZ(), 10 + 5 * 12 + 5 * 4, 1e-4);
    // The label shows the first point's height at that step: 10 + 4.
    EXPECT_EQ(Texts("Brrr"), std::vector<std::string>{"14.00"});
    const auto labels = DrawnOfType(TG_TEXT, "Brrr");
    // The label hangs 14 below the wall top, which is at 75, so it stands at 61.
    EXPECT_NEAR(labels[0].a.z, 5 + 70 - 14.0, 1e-4);
}

TEST_F(DesignEntityTest, TheHeightLabelIsInTheRunsUnitsAndInFeetThroughBuildEntities) {
    MakeBarrier(0, 10, 0, 10);
    // Step 2 is the unchanged height here, as there is one step down, so the label shows the
    // entered 10 ft.
    FBDBarrierScreenEntity metric(RefTo(first), RefTo(second), barrier, MakePerturb(2));
    metric.BuildEntitiesInUnits(&window, area, TG_ADD, 1, false);
    // The fourth argument chooses the units: 1 gives metres, 10 x 0.3048 = 3.048, shown with two
    // decimals.
    EXPECT_EQ(Texts("Brrr"), std::vector<std::string>{"3.05"});  // 10 ft
    metric.BuildEntitiesInUnits(&window, area, 2, 1, false);
    EXPECT_EQ(EntityCount(), 0);  // everything removed, marks too
    // The same entity is built again after its removal, now through the call without a units
    // argument, which shows feet.
    metric.BuildEntities(&window, area, TG_ADD, false);
    EXPECT_EQ(Texts("Brrr"), std::vector<std::string>{"10.00"});
}

TEST_F(DesignEntityTest, RemovingTakesEveryKernelEntityTheMarksToo) {
    MakeBarrier(0, 10, 0, 10);
    FBDBarrierScreenEntity entity(RefTo(first), RefTo(second), barrier, MakePerturb(3));
    entity.BuildEntitiesInUnits(&window, area, TG_ADD, 0, false);
    // Segment line, name, number, three wall lines, the height label, two barbs, the start tick.
    EXPECT_EQ(EntityCount(), 10);
    entity.BuildEntitiesInUnits(&window, area, 2, 0, true);
    EXPECT_EQ(EntityCount(), 0);
    // The kernel entities are gone after a removal, so the entity must not go on handing out
    // pointers to them.
    EXPECT_EQ(entity.GetTopEdge(), nullptr);
    EXPECT_EQ(entity.GetHeightLabel(), nullptr);
    // Built again after the removal: the same ten.
    entity.BuildEntitiesInUnits(&window, area, TG_ADD, 0, false);
    EXPECT_EQ(EntityCount(), 10);
}

TEST_F(DesignEntityTest, ARoadwayWallStandsAtTheDesignsSourceHeight) {
    auto* roadway = Made(new FRoadway());
    auto* a = AddPoint<FRoadPoint>(roadway->thePoints, 0, 50, 2, 1);
    auto* b = AddPoint<FRoadPoint>(roadway->thePoints, 40, 50, 2, 2);
    Store(roadway);
    struct Case {
        float sourceHeight;
        // The road lies at 2, so its base is at 10; a source height of 11.48 adds 57.4 and puts
        // the top at 67.4.
        double topZ;
    } cases[] = {{11.48f, 10 + 5 * 11.48}, {0.0f, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceHeight);
        auto* design = Made(new FBarrierDesign());
        design->theSubsourceHeight = c.sourceHeight;
        Store(design);
        FBDRoadwayScreenEntity entity(RefTo(a), RefTo(b), roadway, design, true);
        entity.BuildEntities(&window, area, TG_ADD, false);
        // The wall exists even for source height 0, with its top on the base, unlike a barrier at
        // step 0, which has none.
        ASSERT_NE(entity.GetTopEdge(), nullptr);
        EXPECT_NEAR(entity.GetFirstTop().GetZ(), c.topZ, 1e-3);
        EXPECT_NEAR(entity.GetSecondTop().GetZ(), c.topZ, 1e-3);
        // Each round clears the area, so the next case starts from an empty drawing.
        entity.BuildEntities(&window, area, 2, false);
        EXPECT_EQ(EntityCount(), 0);
    }
}

TEST_F(DesignEntityTest, BuildingRowsAndReceiversStandFiveTimesHigher) {
    auto* building = Made(new FBuilding());
    building->theAverageHeight = 6.0f;
    auto* a = AddPoint<FNamedPoint>(building->thePoints, 0, 0, 1);
    auto* b = AddPoint<FNamedPoint>(building->thePoints, 10, 0, 1);
    Store(building);
    FBDBuildingScreenEntity row(RefTo(a), RefTo(b), building);
    row.BuildEntities(&window, area, TG_ADD, false);
    ASSERT_NE(row.GetTopEdge(), nullptr);
    // Ground 1 gives 5 and the average height 6 gives 30, so the top is at 35.
    EXPECT_NEAR(row.GetFirstTop().GetZ(), 5 + 30, 1e-4);
    for (const DrawnEntity& d : DrawnOfType(TG_LINE, "Bldng")) EXPECT_EQ(d.ltype, "RKVDASH");

    auto* receiver = Made(new FReceiver());
    receiver->theName = "";
    receiver->theNumber = 12;
    receiver->theHeight = 5.0f;
    auto* p = AddPoint<FPoint>(receiver->thePoint, 20, 30, 2);
    Store(receiver);
    FBDReceiverScreenEntity symbol(receiver, RefTo(p));
    symbol.BuildEntities(&window, area, TG_ADD, false);
    // The building row is still in the area, so the receiver's parts are picked out by layer.
    const auto squares = DrawnOfType(TG_SOLID, "Recv");
    ASSERT_EQ(squares.size(), 1u);
    // Ground 2 and height 5, both five-fold, put the square at 35, at the upper end of the stem.
    // It is 4 wide about x 20.
    EXPECT_NEAR(squares[0].a.z, 10 + 25, 1e-4);
    EXPECT_NEAR(squares[0].a.x, 18, 1e-5);
    EXPECT_NEAR(squares[0].b.x, 22, 1e-5);
    const auto stem = DrawnOfType(TG_LINE, "Recv");
    ASSERT_EQ(stem.size(), 1u);
    EXPECT_NEAR(stem[0].a.z, 10, 1e-5);
    EXPECT_NEAR(stem[0].b.z, 35, 1e-4);
    // A receiver always gets its name label, even an empty one.
    EXPECT_EQ(Texts("Recv T"), std::vector<std::string>{""});
    EXPECT_EQ(Texts("Recv N"), std::vector<std::string>{"12"});
}

TEST_F(DesignEntityTest, AnUnloadablePerturbationIsReportedAndBuildsNothing) {
    MakeBarrier(0, 10, 0, 10);
    // The null perturbation is the only thing wrong here; the points and the barrier load
    // normally.
    FBDBarrierScreenEntity entity(RefTo(first), RefTo(second), barrier, nullptr);
    entity.BuildEntitiesInUnits(&window, area, TG_ADD, 0, false);
    // Exactly one report is expected, under the barrier entity's source name, and no half-built
    // drawing is left behind.
    ASSERT_EQ(reports.Entries().size(), 1u);
    EXPECT_EQ(reports.Entries()[0].source, "scrnenty/barrenty");
    EXPECT_EQ(EntityCount(), 0);
}

// ---- lines of sight ---------------------------------------------------------------------------------

TEST(LineOfSightColour, ByState) {
    // State 1 has a colour of its own and states 2 to 5 share one; 0 and 8, on either side of that
    // range, fall back to colour 2.
    struct Case {
        int32_t state;
        int16_t colour;
    } cases[] = {{1, 1}, {2, 3}, {4, 3}, {0, 2}, {3, 3}, {5, 3}, {8, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(LineOfSightColour(c.state), c.colour);
    }
}

TEST_F(DesignEntityTest, ALineOfSightIsACrossAtFiveTimesItsHeightNeverPicked) {
    // The crossing's height of 10 is drawn at 50, and the arms reach 5 to each side of it: z from
    // 45 to 55, x from 10 to 20.
    FPoint crossing(15, 20, 10, 0), source(0, -100, 3, 0);
    auto* line = Made(new FLosLine(crossing, source, nullptr, nullptr, nullptr, nullptr, nullptr));
    // Status 2 is what makes the arms colour 3, as in the table above.
    line->theStatus = 2;
    Store(line);
    FLOSScreenEntity entity(line);
    entity.BuildEntities(&window, area, TG_ADD, false);
    ASSERT_TRUE(reports.Entries().empty());
    const auto arms = DrawnOfType(TG_LINE, "Brrr");
    ASSERT_EQ(arms.size(), 3u);
    for (const DrawnEntity& arm : arms) EXPECT_EQ(arm.colour, 3);
    ASSERT_NE(entity.GetArmZ(), nullptr);
    const auto* z = static_cast<TG_LINE_ENT*>(entity.GetArmZ()->data);
    // Min and max are taken because the test does not fix which end of an arm comes first.
    EXPECT_NEAR(std::min(z->start.z, z->end.z), 45.0, 1e-9);
    EXPECT_NEAR(std::max(z->start.z, z->end.z), 55.0, 1e-9);
    EXPECT_EQ(z->start.x, 15.0);
    const auto* x = static_cast<TG_LINE_ENT*>(entity.GetArmX()->data);
    EXPECT_NEAR(std::min(x->start.x, x->end.x), 10.0, 1e-9);
    EXPECT_EQ(x->start.z, 50.0);

    // This is the largest float, so any real entity at a finite distance is nearer and wins the
    // pick.
    EXPECT_EQ(entity.DistanceToSegment(&window, 15, -20), 3.4028234663852886e38);
    EXPECT_EQ(entity.DistanceToNearestEnd(&window, 15, -20), 3.4028234663852886e38);
    // Both rectangle tests answer false, so the cross is taken neither as inside nor as outside.
    EXPECT_FALSE(entity.IsInsideRect(&window, -1000, -1000, 1000, 1000, true));
    EXPECT_FALSE(entity.IsOutsideRect(&window, -1000, -1000, 1000, 1000));
    // The corners start with values unlike the crossing's, so the checks below would show any
    // write by the two extents calls.
    FPoint low(1, 2, 3, 0), high(4, 5, 6, 0);
    entity.InitExtents(&low, &high);
    entity.ExtendExtents(&low, &high);
    EXPECT_EQ(low.GetX(), 1.0f);
    EXPECT_EQ(high.GetZ(), 6.0f);
    float mx = 0, my = 0;
    entity.GetMidPoint(&window, mx, my);
    // The middle is the crossing in plan coordinates, which are not exaggerated as the height is.
    EXPECT_EQ(mx, 15.0f);
    EXPECT_EQ(my, 20.0f);

    // A second entity on the same line counts as the same segment, yet not as the same object.
    FLOSScreenEntity same(line);
    EXPECT_TRUE(entity.IsSameSegment(same));
    EXPECT_FALSE(entity.IsSameObject(same));
    entity.BuildEntities(&window, area, 2, false);
    EXPECT_EQ(EntityCount(), 0);
}

}  // namespace
