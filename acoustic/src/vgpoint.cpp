/*
 * Defines the points that make up the vertical profile. A ground point holds a position, a surface
 * impedance and several codes; receiver, source and building points add raised positions at the
 * same x, which the source and building points hand out through GetTopPoint. The setters of the
 * two top flags also update the ignore code, and the comparison operators tell apart points that
 * share a position.
 */
#include "acoustic/vgpoint.h"

#include <ostream>

#include "acoustic/acousticparameters.h"
#include "acoustic/regressionsegment.h"

void HVGPoint::Print(std::ostream& out) const
{
    out << "Null object at point ";
    HPoint::Print(out);
}

std::ostream& operator<<(std::ostream& out, const HVGPoint& point)
{
    point.Print(out);
    return out;
}

HVGGroundPoint::HVGGroundPoint() : HVGPoint(), impedance(0.0f) {}

HVGGroundPoint::HVGGroundPoint(float xValue, float yValue, float cgsFlowResistivity)
    : HVGPoint(xValue, yValue, 0), impedance(cgsFlowResistivity), canBeIgnored(2)
{
}

HVGGroundPoint::HVGGroundPoint(float xValue, float yValue, float cgsFlowResistivity, int32_t ignoreCode,
                               int32_t structureCode, int32_t roadCode)
    : HVGPoint(xValue, yValue, 0),
      impedance(cgsFlowResistivity),
      canBeIgnored(ignoreCode),
      onStructure(structureCode),
      partOfRoad(roadCode)
{
}

// A partial copy: the road code, the top flags, zeroBarrierGP and the regression segment are not
// taken over. AssignFields carries over all of these but the segment.
HVGGroundPoint::HVGGroundPoint(const HVGGroundPoint& other)
    : HVGPoint(other.x, other.y, 0),
      impedance(other.impedance),
      canBeIgnored(other.canBeIgnored),
      onStructure(other.onStructure)
{
}

HVGGroundPoint::HVGGroundPoint(const HVGGroundPoint& other, int32_t roadCode) : HVGGroundPoint(other)
{
    // The copy constructor leaves the road code out, so it has to be set here.
    partOfRoad = roadCode;
}

HVGGroundPoint::HVGGroundPoint(const HPoint& point)
    : HVGPoint(point.x, point.y, 0), impedance(HBarrierSurfaceImpedance(300.0f)), canBeIgnored(1)
{
}

HVGGroundPoint::~HVGGroundPoint() = default;

void HVGGroundPoint::AssignFields(const HVGGroundPoint& other)
{
    x = other.x;
    y = other.y;
    number = other.number;
    impedance = other.impedance;
    canBeIgnored = other.canBeIgnored;
    onStructure = other.onStructure;
    topIsHPP = other.topIsHPP;
    topIsNHPP = other.topIsNHPP;
    partOfRoad = other.partOfRoad;
    zeroBarrierGP = other.zeroBarrierGP;
}

HPoint HVGGroundPoint::GetTopPoint(int16_t /*which*/) const
{
    return HPoint(x, y);
}

void HVGGroundPoint::Print(std::ostream& out) const
{
    out << "Ground point at ";
    HPoint::Print(out);
    out << std::endl;
    out << "  Impedance = " << impedance << "  Top is HPP = " << topIsHPP << "  Top is NHPP = " << topIsNHPP
        << "  On Struct = " << onStructure << "  Can be ignored = " << canBeIgnored
        << "  Zero Barrier GP = " << zeroBarrierGP << "  Part of Road = " << partOfRoad;
}

std::ostream& operator<<(std::ostream& out, const HVGGroundPoint& point)
{
    point.Print(out);
    return out;
}

// A nonzero code is stored as given; 0 asks for the code to be worked out. Plain ground outside a
// road with no top flag gets 2, a point with either flag gets 1, and for the rest, such as a road
// point without flags, the old code stays.
void HVGGroundPoint::SetCanBeIgnored(int32_t code)
{
    if (code != 0) {
        canBeIgnored = code;
        return;
    }
    if (GetKind() == kPointGround && !IsPartOfRoad() && topIsHPP == 0 && topIsNHPP == 0)
        canBeIgnored = 2;
    else if (topIsHPP != 0 || topIsNHPP != 0)
        canBeIgnored = 1;
}

// Clearing this flag brings plain ground back to code 2 only if topIsHPP is clear too; otherwise
// the code is set to 1.
void HVGGroundPoint::SetTopIsNHPP(int32_t flag)
{
    topIsNHPP = flag;
    if (GetKind() == kPointGround && !IsPartOfRoad() && topIsHPP == 0 && topIsNHPP == 0)
        SetCanBeIgnored(2);
    else if (topIsHPP != 0 || topIsNHPP != 0)
        SetCanBeIgnored(1);
}

void HVGGroundPoint::SetTopIsHPP(int32_t flag)
{
    topIsHPP = flag;
    if (GetKind() == kPointGround && !IsPartOfRoad() && topIsHPP == 0)
        SetCanBeIgnored(2);
    else if (topIsHPP != 0)
        SetCanBeIgnored(1);
}

void HVGGroundPoint::CreateRegressionSegment()
{
    // An earlier segment is destroyed by this assignment, so pointers to it stop being valid.
    regressionSegment = std::make_unique<HRegressionLineSegment>();
}

void HVGGroundPoint::DeleteRegressionSegment()
{
    regressionSegment.reset();
}

bool HVGGroundPoint::operator==(const HVGGroundPoint& other) const
{
    if (!(Position(*this) == Position(other)))
        return false;
    const int32_t kind = GetKind();
    if (kind != other.GetKind())
        return false;
    // Two barriers at one position are equal only if their numbers match; for other kinds the
    // number plays no part.
    return kind != kPointBarrier || number == other.number;
}

bool HVGGroundPoint::operator<(const HVGGroundPoint& other) const
{
    if (Position(*this) < Position(other))
        return true;
    const int32_t kind = GetKind();
    const int32_t otherKind = other.GetKind();
    if (kind == kPointBarrier && otherKind == kPointBarrier)
        return number < other.number;
    // At one position the lower kind code comes first.
    if (Position(*this) == Position(other))
        return kind < otherKind;
    return false;
}

// The base point stays on the ground and receiverPoint holds the raised position. The default flow
// resistivity is read once, here, so changing the parameter later does not alter existing points.
HVGReceiverPoint::HVGReceiverPoint(float xValue, float groundElevation, float receiverElevation)
    : HVGGroundPoint(xValue, groundElevation, acousticParameters.defaultFlowResistivity, 2, 0, 0),
      receiverPoint(xValue, receiverElevation)
{
}

void HVGReceiverPoint::Print(std::ostream& out) const
{
    out << "Receiver at point " << receiverPoint << std::endl << "  With a ";
    // The qualified name is needed: a plain Print(out) would call this method again without end.
    HVGGroundPoint::Print(out);
}

HVGSourcePoint::HVGSourcePoint(float xValue, float groundElevation, float tireElevation, float engineElevation,
                               float stackElevation, float cgsFlowResistivity, int32_t structureCode,
                               int32_t roadCode)
    : HVGGroundPoint(xValue, groundElevation, cgsFlowResistivity, 1, structureCode, roadCode),
      tirePoint(xValue, tireElevation),
      enginePoint(xValue, engineElevation),
      stackPoint(xValue, stackElevation)
{
}

// 1 picks the engine and 2 the stack; every other value, 0 and -2 included, gives the tire
// position.
HPoint HVGSourcePoint::GetTopPoint(int16_t which) const
{
    switch (which) {
    case 1:
        return enginePoint;
    case 2:
        return stackPoint;
    default:
        return tirePoint;
    }
}

void HVGSourcePoint::Print(std::ostream& out) const
{
    out << "Source ";
    HVGGroundPoint::Print(out);
    out << std::endl << "  Tire Source at point " << tirePoint;
    out << std::endl << "  Engine Source at point " << enginePoint;
    out << std::endl << "  Stack Source at point " << stackPoint;
}

HVGBuildingPoint::HVGBuildingPoint(float xValue, float groundElevation, float topElevation, float gap)
    : HVGGroundPoint(xValue, groundElevation, acousticParameters.defaultFlowResistivity, 1, 0, 0),
      topPoint(xValue, topElevation),
      gapFraction(gap)
{
}

// Only -2 gives the top of the building. Any other value, such as the 1 or 2 that pick a height on
// a source, gives the ground position.
HPoint HVGBuildingPoint::GetTopPoint(int16_t which) const
{
    if (which == -2)
        return topPoint;
    return HPoint(x, y);
}

void HVGBuildingPoint::Print(std::ostream& out) const
{
    out << "Building at point ";
    HVGGroundPoint::Print(out);
    out << std::endl << "  with its top at " << topPoint;
    out << std::endl << "  and a gap fraction of " << gapFraction;
}
