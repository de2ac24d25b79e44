#pragma once
// Plan entity of a terrain (elevation) line segment: the common segment build on "EL", "EL T",
// "EL N", line type "BYLAYER", colour 3.
#include "scrnenty/scrnenty.h"

class FElevationLineScreenEntity : public FGVSObjectScreenEntity
{
public:
    FElevationLineScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second, FPolylineObject* model);
    // The points' references moved from first and second (left empty).
    FElevationLineScreenEntity(FPointOnDemand&& first, FPointOnDemand&& second, FPolylineObject* model);
    // The same with the line's reference a copy of lineRef (the line not loaded).
    FElevationLineScreenEntity(FPointOnDemand&& first, FPointOnDemand&& second, const FPolylineObjectOnDemand& lineRef);
    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw) override;
};
