/*
 * Builds ground, source, receiver, building, barrier and berm points by hand and checks what each
 * answers through the shared base types. The tests cover copying, the rules that change a point's
 * importance code, ordering, printed text and the shapes of berms. Barriers and berms take the
 * address of a height, and ApplyPerturbation reads that height when it is called, so the variable
 * has to outlive the point. The last test checks how a regression segment sorts and counts the
 * points removed from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "acoustic/barrierpoint.h"
#include "acoustic/regressionsegment.h"
#include "acoustic_state.h"

namespace {

using AcousticPointFamily = AcousticStateTest;

// Takes the base type, so the text of each kind has to come from the point itself and not from the
// type named at the call.
std::string Printed(const HVGPoint& p)
{
    std::ostringstream out;
    out << p;
    return out.str();
}

// Gives the two faces different surfaces. The point keeps source as an address, so the caller's
// variable must still exist when ApplyPerturbation runs.
HVGBarrierPoint Barrier(float x, float y, float top, int16_t number, float* source = nullptr, bool perturbable = false)
{
    return HVGBarrierPoint(x, y, top, 0, perturbable, HBarrierSurfaceImpedance(0.0f), HBarrierSurfaceImpedance(1.0f),
                           source, number);
}

TEST_F(AcousticPointFamily, KindsAndVirtualAnswers)
{
    const HVGPoint null;
    EXPECT_EQ(Position(null), HPoint(0.0f, 0.0f));
    EXPECT_EQ(null.GetKind(), 0);
    EXPECT_EQ(Printed(null), "Null object at point (0,0)");

    const HVGReceiverPoint receiver(100.0f, 2.0f, 3.5f);
    const HVGSourcePoint source(0.0f, 1.0f, 1.1f, 2.5f, 4.6f, 20000.0f, 1, 2);
    const HVGBuildingPoint building(50.0f, 1.0f, 9.0f, 0.4f);
    const HVGGroundPoint ground(10.0f, 1.0f, 150.0f, 2, 3, 1);
    float top = 5.0f;
    // The address holds 5 but the top stays at the 4 passed in, because nothing here calls
    // ApplyPerturbation.
    const HVGBarrierPoint barrier = Barrier(20.0f, 1.0f, 4.0f, 3, &top);

    // The answers expected through a base pointer. The ground point returns the codes it was built
    // with; the other kinds report 1 for ignore, and just the source carries structure and road
    // codes besides the ground point.
    struct Case {
        const HVGGroundPoint* point;
        int32_t kind, ignore, structure, road;
    };
    const Case cases[] = {
        {&ground, 1, 2, 3, 1}, {&receiver, 2, 1, 0, 0}, {&source, 3, 1, 1, 2},
        {&building, 6, 1, 0, 0}, {&barrier, 4, 1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.point->GetKind(), c.kind);
        EXPECT_EQ(c.point->GetCanBeIgnored(), c.ignore) << c.kind;
        EXPECT_EQ(c.point->GetOnStructure(), c.structure) << c.kind;
        EXPECT_EQ(c.point->GetPartOfRoad(), c.road) << c.kind;
        EXPECT_EQ(c.point->IsPartOfRoad(), c.road != 0) << c.kind;
    }
    EXPECT_EQ(receiver.GetTopPoint(0), HPoint(100.0f, 3.5f));
    EXPECT_EQ(source.GetTopPoint(1), HPoint(0.0f, 2.5f));
    // Index 1 is the engine and 2 the stack, matching the order of the heights in the constructor
    // after the tire.
    EXPECT_EQ(source.GetTopPoint(2), HPoint(0.0f, 4.6f));
    EXPECT_EQ(source.GetTopPoint(3), HPoint(0.0f, 1.1f));  // any other index: the tire
    EXPECT_EQ(building.GetTopPoint(-2), HPoint(50.0f, 9.0f));
    // For a building the index matters: -2 gives the roof at 9 and 0 gives the ground at 1. A
    // barrier gives its top for 0 as well, as the perturbation test relies on.
    EXPECT_EQ(building.GetTopPoint(0), HPoint(50.0f, 1.0f));
    EXPECT_EQ(barrier.GetTopPoint(-2), HPoint(20.0f, 4.0f));
    EXPECT_EQ(barrier.GetNumber(), 3);
}

TEST_F(AcousticPointFamily, CopiesClearFlagsAndThePointFromAnHPointIsImportant)
{
    HVGGroundPoint original(10.0f, 2.0f, 150.0f, 1, 3, 2);
    original.number = 9;
    original.topIsHPP = 1;
    original.topIsNHPP = 1;
    original.zeroBarrierGP = 1;
    // Gives the original a segment, so that the null found in the copy shows that segments are not
    // shared between points.
    original.CreateRegressionSegment();
    const HVGGroundPoint copy(original);
    EXPECT_EQ(Position(copy), Position(original));
    EXPECT_FLOAT_EQ(copy.GetFlowResistivity(), 150.0f);
    // Position, flow resistivity, ignore code and structure code survive a copy; the number, the
    // flags, the road code and the segment start afresh.
    EXPECT_EQ(copy.canBeIgnored, 1);
    EXPECT_EQ(copy.onStructure, 3);
    EXPECT_EQ(copy.number, 0);
    EXPECT_EQ(copy.GetRegressionSegment(), nullptr);
    // The original holds 1, 1, 2 and 1 here, so the sum is 0 just when none of them was carried
    // over.
    EXPECT_EQ(copy.topIsHPP + copy.topIsNHPP + copy.partOfRoad + copy.zeroBarrierGP, 0);
    // The road code has to be handed over as a second argument when a copy should keep it.
    EXPECT_EQ(HVGGroundPoint(original, 2).partOfRoad, 2);

    // The barrier faces' fallback, not a flow resistivity of 300.
    const HVGGroundPoint fromPoint(HPoint(4.0f, 5.0f));
    EXPECT_EQ(fromPoint.canBeIgnored, 1);
    EXPECT_FLOAT_EQ(fromPoint.GetFlowResistivity(), 0.1f);
    // The field holds 1000 times what the getter returns: 100 against 0.1. The printed text uses
    // the larger unit too, where 150 appears as 150000.
    EXPECT_EQ(fromPoint.impedance.flowResistivity, 100.0f);
}

TEST_F(AcousticPointFamily, ImportanceRules)
{
    HVGGroundPoint road(1.0f, 1.0f, 300.0f, 1, 0, 1);
    road.SetCanBeIgnored(0);
    EXPECT_EQ(road.canBeIgnored, 1);  // a road point keeps its code

    HVGGroundPoint terrain(1.0f, 1.0f, 300.0f, 1, 0, 0);
    terrain.SetCanBeIgnored(0);
    // Passing 0 stores 2, not 0, on a point that is not part of a road.
    EXPECT_EQ(terrain.canBeIgnored, 2);

    HVGGroundPoint nhpp(1.0f, 1.0f, 300.0f);
    nhpp.topIsNHPP = 1;
    nhpp.SetTopIsHPP(0);
    EXPECT_EQ(nhpp.canBeIgnored, 2);  // the HPP rule does not look at the NHPP flag

    HVGGroundPoint hpp(1.0f, 1.0f, 300.0f);
    hpp.topIsHPP = 1;
    hpp.SetTopIsNHPP(0);
    // The two rules differ: SetTopIsNHPP(0) leaves the code at 1 while the HPP flag is set,
    // whereas SetTopIsHPP(0) above moved it to 2 despite the NHPP flag.
    EXPECT_EQ(hpp.canBeIgnored, 1);

    HVGGroundPoint code(1.0f, 1.0f, 300.0f);
    // Exactly 1 counts as set. Other nonzero values such as 2 and -1 do not, so the code must not
    // be read as a plain truth value.
    for (int32_t value : {0, 2, -1}) {
        code.SetZeroBarrierGP(value);
        EXPECT_FALSE(code.IsZeroBarrierGP()) << value;
    }
    code.SetZeroBarrierGP(1);
    EXPECT_TRUE(code.IsZeroBarrierGP());
}

TEST_F(AcousticPointFamily, OrderByPositionKindAndBarrierNumber)
{
    const HVGGroundPoint ground(5.0f, 1.0f, 300.0f);
    const HVGReceiverPoint receiver(5.0f, 1.0f, 3.0f);
    // The positions are equal, so the kind decides: ground is 1 and receiver is 2.
    EXPECT_TRUE(ground < receiver);
    EXPECT_FALSE(receiver < ground);
    EXPECT_FALSE(ground == receiver);

    // Barriers compare by number whatever their positions: both are "less" than the other.
    const HVGBarrierPoint near = Barrier(10.0f, 1.0f, 3.0f, 2);
    const HVGBarrierPoint far = Barrier(20.0f, 1.0f, 3.0f, 1);
    EXPECT_TRUE(far < near);
    // Here near has the higher number, 2 against 1, so its smaller x of 10 against 20 is what
    // makes it less.
    EXPECT_TRUE(near < far);
    EXPECT_FALSE(Barrier(10.0f, 1.0f, 3.0f, 2) == Barrier(10.0f, 1.0f, 3.0f, 3));
    // Equal position and number are enough; the tops of 3 and 9 are not compared.
    EXPECT_TRUE(Barrier(10.0f, 1.0f, 3.0f, 2) == Barrier(10.0f, 1.0f, 9.0f, 2));
}

TEST_F(AcousticPointFamily, DescriptionsOfEachKind)
{
    const HVGGroundPoint ground(1.5f, 2.0f, 150.0f, 2, 0, 1);
    EXPECT_EQ(Printed(ground),
              "Ground point at (1.5,2)\n  Impedance = 150000 mks rayls  Top is HPP = 0  Top is NHPP = 0"
              "  On Struct = 0  Can be ignored = 2  Zero Barrier GP = 0  Part of Road = 1");
    const std::string receiver = Printed(HVGReceiverPoint(3.0f, 1.0f, 2.5f));
    // Searching backwards from position 0 can match only at the start, so rfind with a result of 0
    // tests for a prefix.
    EXPECT_EQ(receiver.rfind("Receiver at point (3,2.5)\n  With a Ground point at (3,1)\n", 0), 0u);
    const std::string building = Printed(HVGBuildingPoint(4.0f, 1.0f, 6.0f, 0.25f));
    EXPECT_EQ(building.rfind("Building at point Ground point at (4,1)\n", 0), 0u);
    EXPECT_NE(building.find("\n  with its top at (4,6)\n  and a gap fraction of 0.25"), std::string::npos);
    const std::string source = Printed(HVGSourcePoint(0.0f, 1.0f, 1.1f, 2.0f, 3.0f, 300.0f, 0, 1));
    EXPECT_NE(source.find("\n  Tire Source at point (0,1.1)\n  Engine Source at point (0,2)\n  Stack Source at point (0,3)"),
              std::string::npos);
    const std::string barrier = Printed(Barrier(7.0f, 1.0f, 4.0f, 1));
    EXPECT_EQ(barrier.rfind("Barrier Ground point at (7,1)\n", 0), 0u);
    EXPECT_NE(barrier.find("\n  Input height at point (7,4)\n  Barrier Left Side impedance = "), std::string::npos);
    EXPECT_NE(barrier.find("\n  Perturbable : NO"), std::string::npos);
    // The last four arguments are top width, rise, run and crossing angle. No height address is
    // needed, as the text is printed from the values passed in.
    const HVGBermBarrierPoint berm(8.0f, 1.0f, 3.0f, 0, true, HBarrierSurfaceImpedance(0.5f),
                                   HBarrierSurfaceImpedance(0.5f), nullptr, 2, 2.5f, 1.0f, 2.0f, 1.0f);
    const std::string bermText = Printed(berm);
    EXPECT_EQ(bermText.rfind("Berm Barrier Ground point at (8,1)\n", 0), 0u);
    EXPECT_NE(bermText.find("  Perturbable : YES\n  with a top width of 2.5\n  and a side slope rise of 1\n"
                            "  and a side slope run or 2"),
              std::string::npos);
}

TEST_F(AcousticPointFamily, PerturbationMovesOnlyTheTopOfAPerturbableBarrier)
{
    float recordTop = 7.0f;
    HVGBarrierPoint fixed = Barrier(10.0f, 1.0f, 4.0f, 1, &recordTop, false);
    // A barrier that is not perturbable answers false and keeps its top of 4, although its address
    // holds 7.
    EXPECT_FALSE(fixed.ApplyPerturbation());
    EXPECT_EQ(fixed.GetTopPoint(0), HPoint(10.0f, 4.0f));

    HVGBarrierPoint moving = Barrier(10.0f, 1.0f, 4.0f, 1, &recordTop, true);
    EXPECT_TRUE(moving.ApplyPerturbation());
    EXPECT_EQ(moving.GetTopPoint(0), HPoint(10.0f, 7.0f));
    // The flag is still set after the move, so the barrier can be perturbed again.
    EXPECT_TRUE(moving.inputPerturbable);
}

// With a height of 3, a run of 2 per rise of 1 puts the toes 6 beyond a top that spans 49 to 51,
// at 43 and 57. At 5 degrees both the half width of 1 and the 6 are multiplied by five: the top
// spans 45 to 55 and the toes lie 30 further out, at 15 and 85. A negative rise turns the 6
// around, so the toes change sides, to 55 and 45.
TEST_F(AcousticPointFamily, BermShapeByCrossingAngleAndSlope)
{
    struct Case {
        const char* what;
        float angle, rise, run;
        float left, right, leftToe, rightToe;
    };
    const float halfPi = 1.5707964f;
    const float fiveDegrees = 5.0f * 3.14159265f / 180.0f;
    const Case cases[] = {
        {"right angle", halfPi, 1.0f, 2.0f, 49.0f, 51.0f, 43.0f, 57.0f},
        // |sin 5 deg| < 0.2: five times wider, not eleven times.
        {"shallow", fiveDegrees, 1.0f, 2.0f, 45.0f, 55.0f, 15.0f, 85.0f},
        {"no rise", halfPi, 0.0f, 2.0f, 49.0f, 51.0f, 49.0f - 1e-4f, 51.0f + 1e-4f},
        {"negative rise", halfPi, -1.0f, 2.0f, 49.0f, 51.0f, 55.0f, 45.0f},
    };
    for (const Case& c : cases) {
        // Equal to the height the berm is built with, so ApplyPerturbation sets out the corners
        // without moving the top.
        float top = 13.0f;
        HVGBermBarrierPoint berm(50.0f, 10.0f, 13.0f, 0, true, HBarrierSurfaceImpedance(0.0f),
                                 HBarrierSurfaceImpedance(0.0f), &top, 1, 2.0f, c.rise, c.run, c.angle);
        ASSERT_TRUE(berm.ApplyPerturbation()) << c.what;
        // Corners run from left to right: toe, top edge, top edge, toe. They belong to the berm
        // and are not freed here.
        const HVGGroundPoint* corners = berm.GetCornerPoints();
        EXPECT_NEAR(corners[1].x, c.left, 1e-4) << c.what;
        EXPECT_NEAR(corners[2].x, c.right, 1e-4) << c.what;
        EXPECT_NEAR(corners[0].x, c.leftToe, 1e-4) << c.what;
        EXPECT_NEAR(corners[3].x, c.rightToe, 1e-4) << c.what;
        EXPECT_EQ(corners[1].y, 13.0f);
        EXPECT_EQ(corners[0].y, 10.0f);
        for (int i = 0; i < 4; ++i) {
            // The corners carry ignore code 2, unlike the 1 that a barrier reports for itself.
            EXPECT_EQ(corners[i].canBeIgnored, 2) << c.what << i;
            EXPECT_FLOAT_EQ(corners[i].GetFlowResistivity(), berm.GetFlowResistivity());
        }
        EXPECT_EQ(berm.GetOnStructure(), 0);
    }
}

TEST(AcousticRegressionSegment, RemovedPointsSortedNewestFirstAndBuildingsCounted)
{
    // The points are declared before the segment and so outlive it; its records refer to them by
    // address.
    HVGGroundPoint parent(0.0f, 0.0f, 300.0f);
    HVGGroundPoint a(2.0f, 0.0f, 300.0f), b(2.0f, 1.0f, 300.0f);
    HVGBuildingPoint house1(1.0f, 0.0f, 5.0f, 0.5f), house2(3.5f, 0.0f, 5.0f, 0.5f);
    HRegressionLineSegment segment;
    EXPECT_EQ(segment.Line().start, unsetPoint);
    segment.SetParent(&parent);
    // The segment takes over the new record, which the test does not delete. The parent counts as
    // a removed point of its own line, at distance 0. The fractions are the distances over a
    // length of 4, as 3.5 / 4 = 0.875.
    segment.AddRemovedPoint(new HRegressRemovedPoint(&parent, 0.0f, 0.0f));
    segment.AddRemovedPoint(new HRegressRemovedPoint(&house1, 1.0f, 0.25f));
    segment.AddRemovedPoint(new HRegressRemovedPoint(&a, 2.0f, 0.5f));
    segment.AddRemovedPoint(new HRegressRemovedPoint(&b, 2.0f, 0.5f));
    segment.AddRemovedPoint(new HRegressRemovedPoint(&house2, 3.5f, 0.875f));
    EXPECT_EQ(segment.RemovedPointCount(), 5);
    // Buildings are counted within the same five records, not on top of them.
    EXPECT_EQ(segment.BuildingPointCount(), 2);
    const auto& records = segment.RemovedPoints();
    EXPECT_EQ(records.At(0)->Point(), &parent);
    EXPECT_EQ(records.At(2)->Point(), &b);  // equal distances: the later record first
    EXPECT_EQ(records.At(3)->Point(), &a);
    segment.Flush(true);
    EXPECT_EQ(segment.RemovedPointCount(), 0);
}

}  // namespace
