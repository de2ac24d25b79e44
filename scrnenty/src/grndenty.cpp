// Ground zone segments in the plan view: the common segment build.
#include "scrnenty/grndenty.h"

FGroundZoneScreenEntity::FGroundZoneScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second,
                                                 FPolylineObject* model)
    : FGVSObjectScreenEntity(kEntityGroundZone, first, second, model)
{
}

void FGroundZoneScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw)
{
    NoteGeometryChange();
    BuildSegmentEntities(window, area, 0, "GZ", "GZ T", "GZ N", "BYLAYER", uflag, redraw);
}
