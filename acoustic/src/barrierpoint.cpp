/*
 * Models barrier points of a ground profile: a ground position with a top above it, in a plain, a
 * reflective and a berm form. A point keeps a pointer to a float, and ApplyPerturbation reads the
 * top height through it when asked, so the height can change after construction. The berm form
 * then rebuilds its four-corner outline from the new top, which means its corners hold a shape
 * only once ApplyPerturbation has succeeded. Printing shares one body, before which the derived
 * forms put their own word.
 */
#include "acoustic/barrierpoint.h"

#include <cmath>
#include <ostream>

#include "acoustic/acousticparameters.h"

// Both flags start from the same argument but are read apart: perturbable gates ApplyPerturbation
// and is switched while berms are fitted, inputPerturbable is what the overlap check reads. The
// float behind source is read at each perturbation, so it must outlive the point.
HVGBarrierPoint::HVGBarrierPoint(const HVGGroundPoint& groundPoint, const HPoint& top, bool isPerturbable,
                                 const HBarrierSurfaceImpedance& sourceSide,
                                 const HBarrierSurfaceImpedance& receiverSide, float* source, int16_t pointNumber)
    : HVGGroundPoint(groundPoint, 0),
      topPoint(top.x, top.y),
      perturbable(isPerturbable),
      inputPerturbable(isPerturbable),
      sourceSideImpedance(sourceSide),
      receiverSideImpedance(receiverSide),
      perturbationSource(source)
{
    number = pointNumber;
}

HVGBarrierPoint::HVGBarrierPoint(float xValue, float groundElevation, float topElevation, int32_t structureCode,
                                 bool isPerturbable, const HBarrierSurfaceImpedance& sourceSide,
                                 const HBarrierSurfaceImpedance& receiverSide, float* source, int16_t pointNumber)
    : HVGGroundPoint(xValue, groundElevation, acousticParameters.defaultFlowResistivity, 1, structureCode, 0),
      topPoint(xValue, topElevation),
      perturbable(isPerturbable),
      inputPerturbable(isPerturbable),
      sourceSideImpedance(sourceSide),
      receiverSideImpedance(receiverSide),
      perturbationSource(source)
{
    number = pointNumber;
}

// The source holds an absolute height, not an increment: a top at (10, 5) with a source of 7
// becomes (10, 7), and a second call leaves it there. The distance x never changes here.
bool HVGBarrierPoint::ApplyPerturbation()
{
    if (!perturbable)
        return false;
    // A point made without a crossing record keeps its top; the change is still reported so that a
    // berm computes its shape.
    if (perturbationSource != nullptr)
        topPoint.Set(topPoint.x, *perturbationSource);
    return true;
}

void HVGBarrierPoint::PrintBarrier(std::ostream& out) const
{
    out << "Barrier ";
    // The qualified call keeps to the ground point's own output; if Print is virtual, an
    // unqualified one would come back to PrintBarrier without end.
    HVGGroundPoint::Print(out);
    out << std::endl << "  Input height at point " << topPoint;
    out << std::endl << "  Barrier Left Side impedance = " << receiverSideImpedance;
    out << std::endl << "  Barrier Right Side impedance = " << sourceSideImpedance;
    out << std::endl << "  Perturbable : " << (perturbable ? "YES" : "NO");
}

void HVGBarrierPoint::Print(std::ostream& out) const
{
    PrintBarrier(out);
}

namespace {

HVGGroundPoint BarrierGround(float xValue, float groundElevation, int32_t structureCode)
{
    return HVGGroundPoint(xValue, groundElevation, acousticParameters.defaultFlowResistivity, 1, structureCode, 0);
}

}  // namespace

HVGReflectiveBarrierPoint::HVGReflectiveBarrierPoint(float xValue, float groundElevation, float topElevation,
                                                     int32_t structureCode, bool isPerturbable,
                                                     const HBarrierSurfaceImpedance& sourceSide,
                                                     const HBarrierSurfaceImpedance& receiverSide, float* source,
                                                     int16_t pointNumber)
    : HVGBarrierPoint(BarrierGround(xValue, groundElevation, structureCode), HPoint(xValue, topElevation),
                      isPerturbable, sourceSide, receiverSide, source, pointNumber)
{
}

void HVGReflectiveBarrierPoint::Print(std::ostream& out) const
{
    out << "Reflective ";
    PrintBarrier(out);
}

// The outline is not computed here. The angle is in radians, as it goes straight into std::sin.
HVGBermBarrierPoint::HVGBermBarrierPoint(float xValue, float groundElevation, float topElevation,
                                         int32_t structureCode, bool isPerturbable,
                                         const HBarrierSurfaceImpedance& sourceSide,
                                         const HBarrierSurfaceImpedance& receiverSide, float* source,
                                         int16_t pointNumber, float bermTopWidth, float rise, float run, float angle)
    : HVGBarrierPoint(BarrierGround(xValue, groundElevation, structureCode), HPoint(xValue, topElevation),
                      isPerturbable, sourceSide, receiverSide, source, pointNumber),
      topWidth(bermTopWidth),
      sideSlopeRise(rise),
      sideSlopeRun(run),
      crossingAngle(angle)
{
}

// The base runs first because ComputeShape reads the top it sets; a refusal leaves the old corners
// untouched.
bool HVGBermBarrierPoint::ApplyPerturbation()
{
    if (!HVGBarrierPoint::ApplyPerturbation())
        return false;
    ComputeShape();
    return true;
}

// Corners run left toe, left top, right top, right toe. With a top at (10, 5), base (10, 1), width
// 4, rise 1, run 2 and a right-angle crossing, s is 1, w is 2 and d is 8, giving (0, 1), (8, 5),
// (12, 5), (20, 1).
int32_t HVGBermBarrierPoint::ComputeShape()
{
    // The outline is never widened more than five times, however shallow the crossing.
    float s = static_cast<float>(std::fabs(std::sin(static_cast<double>(crossingAngle))));
    // The floor also keeps an angle of 0 from dividing by 0.
    if (s < 0.2f)
        s = 0.2f;
    const float w = topWidth * 0.5f / s;
    const HPoint top = GetTopPoint(0);
    const HPoint base(x, y);
    const float resistivity = GetFlowResistivity();

    cornerPoints[1].AssignFields(HVGGroundPoint(top.x - w, top.y, resistivity, 1, 0, 0));
    cornerPoints[2].AssignFields(HVGGroundPoint(top.x + w, top.y, resistivity, 1, 0, 0));

    float d;
    // A rise this near 0 would blow up the quotient, so the side becomes almost vertical instead.
    if (sideSlopeRise >= 1e-5f || sideSlopeRise <= -1e-5f)
        d = (top.y - base.y) / sideSlopeRise * sideSlopeRun;
    else
        d = 1e-4f;
    // An oblique crossing stretches the sides as it does the top: with s at 0.5 the run of 8
    // becomes 16. A top at base height gives 0, and each toe then falls on its top corner.
    d = d / s;

    cornerPoints[0].AssignFields(HVGGroundPoint(cornerPoints[1].x - d, base.y, resistivity, 1, 0, 0));
    cornerPoints[3].AssignFields(HVGGroundPoint(cornerPoints[2].x + d, base.y, resistivity, 1, 0, 0));
    ResetCornerFlags();
    return 1;
}

// The overlap check stops only at points whose ignore value is 1, so the 2 set here lets a corner
// pass it.
int32_t HVGBermBarrierPoint::ResetCornerFlags()
{
    for (HVGGroundPoint& corner : cornerPoints) {
        corner.SetCanBeIgnored(2);
        corner.SetOnStructure(0);
        corner.SetPartOfRoad(0);
        corner.SetTopIsNHPP(0);
        corner.SetTopIsHPP(0);
    }
    return 0;
}

void HVGBermBarrierPoint::Print(std::ostream& out) const
{
    out << "Berm ";
    PrintBarrier(out);
    out << std::endl << "  with a top width of " << topWidth;
    out << std::endl << "  and a side slope rise of " << sideSlopeRise;
    out << std::endl << "  and a side slope run or " << sideSlopeRun;
}
