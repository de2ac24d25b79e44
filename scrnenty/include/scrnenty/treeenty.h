#pragma once
// Plan entity of a tree zone segment: the wall build at the zone's height on "TZ", "TZ T", "TZ N"
// with "RKVDASH", colour 3.
#include "scrnenty/bldgenty.h"

class FTreeZoneScreenEntity : public FWallScreenEntity
{
public:
    FTreeZoneScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second, FPolylineObject* model);
    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw) override;

protected:
    float WallHeight(FPolylineObject* model, FPoint* point) override;
};
