// Tree zone segments in the plan view: the wall build at the zone's average height.
#include "scrnenty/treeenty.h"

FTreeZoneScreenEntity::FTreeZoneScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second,
                                             FPolylineObject* model)
    : FWallScreenEntity(kEntityTreeZone, first, second, model)
{
}

void FTreeZoneScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw)
{
    NoteGeometryChange();
    BuildWall(window, area, 3, "TZ", "TZ T", "TZ N", "RKVDASH", uflag, redraw, "scrnenty/treeenty");
}

float FTreeZoneScreenEntity::WallHeight(FPolylineObject* model, FPoint*)
{
    auto* zone = dynamic_cast<FTreeZone*>(model);
    return zone != nullptr ? zone->theAverageHeight.Value() : 0.0f;
}
