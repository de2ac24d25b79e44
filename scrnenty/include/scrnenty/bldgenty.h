#pragma once
// Plan entity of a building row segment and the wall build it shares with tree zones and barriers:
// segment line, name and number of the first point, and a wall of the object's height (two verticals
// and a top edge). Building rows draw on "Bldng", "Bldng T", "Bldng N" with "RKVDASH", colour 1.
#include "scrnenty/scrnenty.h"

#include <nobject/dictclasses.h>

// The wall build of building rows, tree zones and barriers.
class FWallScreenEntity : public FGVSObjectScreenEntity
{
public:
    FWallScreenEntity(int32_t entityType, const FPointOnDemand& first, const FPointOnDemand& second,
                      FPolylineObject* model);

    TG_ENTITY* GetTopEdge() const { return topEdge; }
    TG_ENTITY* GetFirstVertical() const { return firstVertical; }
    TG_ENTITY* GetSecondVertical() const { return secondVertical; }
    const FPoint& GetFirstTop() const { return firstTop; }
    const FPoint& GetSecondTop() const { return secondTop; }

protected:
    // The wall build with the class's layers (TG_ADD, or removal with TG_DELETE). source names the
    // class's module in reports. Heights: heightOf(object, point) gives the wall height at a point.
    // The immediate draw (and the erase before a removal) covers the whole wall. False when a point
    // or the object failed to load (no kernel entity is kept then).
    bool BuildWall(FEntityWindow* window, TG_DATA_AREA* area, int16_t colour, const char* lineLayer,
                   const char* nameLayer, const char* numberLayer, const char* ltype, int16_t uflag, bool redraw,
                   const char* source);
    // The wall height at point of the loaded object.
    virtual float WallHeight(FPolylineObject* model, FPoint* point) = 0;

    uint16_t topPosition = 0;
    uint16_t firstVerticalPosition = 0;
    uint16_t secondVerticalPosition = 0;
    TG_ENTITY* topEdge = nullptr;
    TG_ENTITY* firstVertical = nullptr;
    TG_ENTITY* secondVertical = nullptr;
    FPoint firstTop;
    FPoint secondTop;
};

class FBuildingScreenEntity : public FWallScreenEntity
{
public:
    FBuildingScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second, FPolylineObject* model);
    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw) override;

protected:
    float WallHeight(FPolylineObject* model, FPoint* point) override;
};
