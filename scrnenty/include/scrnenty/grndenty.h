#pragma once
// Plan entity of a ground zone segment: the common segment build on "GZ", "GZ T", "GZ N", line type
// "BYLAYER", colour 0.
#include "scrnenty/scrnenty.h"

class FGroundZoneScreenEntity : public FGVSObjectScreenEntity
{
public:
    FGroundZoneScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second, FPolylineObject* model);
    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw) override;
};
