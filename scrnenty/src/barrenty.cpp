// Barrier segments in the plan view: the wall at each point's barrier height, then the direction
// marks (arrowhead barbs at the end point, a tick across the start point). Also the arrowhead barbs
// shared with roadways and the skew cut line.
#include "scrnenty/barrenty.h"

#include <odbasics/oderror.h>

#include "tg/tg_geom2d.h"

namespace {

// Length of a barb, and the angle of each barb off the way back, in degrees.
constexpr double kBarbLength = 5.0;
constexpr double kBarbAngle = 30.0;
// Half width of the barrier's start tick.
constexpr double kTickHalfWidth = 2.5;
// TG_PNTANGLEDIST takes degrees with unit 0 (its units differ from TG_ARCANGLE's).
constexpr int16_t kPointAngleDegrees = 0;

} // namespace

TG_PNT_2D PointAtAngle(const TG_PNT_2D& from, double degrees, double distance)
{
    TG_PNT_2D point{0.0, 0.0};
    TG_PNTANGLEDIST(kPointAngleDegrees, &from, distance, degrees, &point);
    return point;
}

void MakeArrowBarbs(const double start[3], const double end[3], int16_t colour, const char* layer,
                    const char* ltype, TG_ENTITY*& first, TG_ENTITY*& second)
{
    const TG_PNT_2D a{start[0], start[1]};
    const TG_PNT_2D b{end[0], end[1]};
    // The way back from the end to the start, in degrees (0 for a line of no plan length).
    const double back = TG_ARCANGLE(TG_UNIT_DEGREES, &b, &a);
    const double d = TG_DISTANCE(&a, &b);
    // The barbs' far ends lie at the height the line has 5.0 before its end.
    const double zb = d >= kBarbLength ? end[2] - (end[2] - start[2]) * kBarbLength / d : start[2];
    const TG_PNT_2D p1 = PointAtAngle(b, back - kBarbAngle, kBarbLength);
    const TG_PNT_2D p2 = PointAtAngle(b, back + kBarbAngle, kBarbLength);
    const double e1[3] = {p1.x, p1.y, zb};
    const double e2[3] = {p2.x, p2.y, zb};
    first = FGVSObjectScreenEntity::CreateLineEntity(e1, end, colour, layer, ltype);
    second = FGVSObjectScreenEntity::CreateLineEntity(e2, end, colour, layer, ltype);
}

FBarrierScreenEntity::FBarrierScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second,
                                           FPolylineObject* model)
    : FWallScreenEntity(kEntityBarrier, first, second, model)
{
}

void FBarrierScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw)
{
    NoteGeometryChange();
    const bool built =
        BuildWall(window, area, 1, "Brrr", "Brrr T", "Brrr N", "BYLAYER", uflag, redraw, "scrnenty/barrenty");
    if (built || uflag != TG_ADD)
        BuildDirectionMarks(window, area, 1, "Brrr", "Brrr T", "Brrr N", "BYLAYER", uflag, firstWorld, secondWorld,
                            redraw);
}

float FBarrierScreenEntity::WallHeight(FPolylineObject*, FPoint* point)
{
    auto* barrierPoint = dynamic_cast<FBarrierPoint*>(point);
    return barrierPoint != nullptr ? barrierPoint->theHeight.Value() : 0.0f;
}

void FBarrierScreenEntity::BuildDirectionMarks(FEntityWindow* window, TG_DATA_AREA* area, int16_t colour,
                                               const char* lineLayer, const char*, const char*, const char* ltype,
                                               int16_t uflag, const double first[3], const double second[3],
                                               bool redraw)
{
    ODAX_ASSERT(uflag != TG_MODIFY);
    if (uflag == TG_ADD) {
        MakeArrowBarbs(first, second, colour, lineLayer, ltype, firstBarb, secondBarb);
        // The tick across the start point, at right angles to the way forward.
        const TG_PNT_2D a{first[0], first[1]};
        const TG_PNT_2D b{second[0], second[1]};
        const double forward = TG_ARCANGLE(TG_UNIT_DEGREES, &a, &b);
        const TG_PNT_2D minus = PointAtAngle(a, forward - 90.0, kTickHalfWidth);
        const TG_PNT_2D plus = PointAtAngle(a, forward + 90.0, kTickHalfWidth);
        const double from[3] = {plus.x, plus.y, first[2]};
        const double to[3] = {minus.x, minus.y, first[2]};
        tick = CreateLineEntity(from, to, colour, lineLayer, ltype);
        firstBarbPosition = AddToList(area, firstBarb);
        secondBarbPosition = AddToList(area, secondBarb);
        tickPosition = AddToList(area, tick);
        if (redraw)
            DrawEntitiesNow(window, area, {firstBarb, secondBarb, tick});
        return;
    }
    if (uflag == TG_DELETE) {
        if (redraw) {
            SetEraseColour({firstBarb, secondBarb, tick});
            DrawEntitiesNow(window, area, {firstBarb, secondBarb, tick});
        }
        RemoveFromList(area, firstBarb, firstBarbPosition);
        RemoveFromList(area, secondBarb, secondBarbPosition);
        RemoveFromList(area, tick, tickPosition);
    }
}
