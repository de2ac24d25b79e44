#pragma once
// Plan entity of a barrier segment: the wall build at each point's own barrier height on "Brrr",
// "Brrr T", "Brrr N" with "BYLAYER", colour 1, then the direction marks: two barbs at the end point
// (5.0 long, 30 degrees either side of the way back) and a 5.0-wide tick across the start point.
#include "scrnenty/bldgenty.h"

class FBarrierScreenEntity : public FWallScreenEntity
{
public:
    FBarrierScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second, FPolylineObject* model);
    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw) override;

    // The barbs and the start tick (TG_ADD), or their removal (TG_DELETE), from the world points.
    void BuildDirectionMarks(FEntityWindow* window, TG_DATA_AREA* area, int16_t colour, const char* lineLayer,
                             const char* nameLayer, const char* numberLayer, const char* ltype, int16_t uflag,
                             const double first[3], const double second[3], bool redraw);

    TG_ENTITY* GetFirstBarb() const { return firstBarb; }
    TG_ENTITY* GetSecondBarb() const { return secondBarb; }
    TG_ENTITY* GetTick() const { return tick; }

protected:
    float WallHeight(FPolylineObject* model, FPoint* point) override;

    uint16_t firstBarbPosition = 0;
    uint16_t secondBarbPosition = 0;
    uint16_t tickPosition = 0;
    TG_ENTITY* firstBarb = nullptr;
    TG_ENTITY* secondBarb = nullptr;
    TG_ENTITY* tick = nullptr;
};

// The two barb lines of an arrowhead at end, pointing back along start-end: each from the point 5.0
// from end in the back direction -/+ 30 degrees to end. Their far ends lie at the height the line has
// 5.0 before its end, or at start's height for a line shorter than 5.0. New kernel entities (null
// when the kernel is out of memory), in no list yet.
void MakeArrowBarbs(const double start[3], const double end[3], int16_t colour, const char* layer,
                    const char* ltype, TG_ENTITY*& first, TG_ENTITY*& second);

// The plan point at distance from from in the direction degrees (counter-clockwise from +x).
TG_PNT_2D PointAtAngle(const TG_PNT_2D& from, double degrees, double distance);
