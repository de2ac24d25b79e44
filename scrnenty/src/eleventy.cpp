// Terrain line segments in the plan view: the common segment build.
#include "scrnenty/eleventy.h"

#include <utility>

FElevationLineScreenEntity::FElevationLineScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second,
                                                       FPolylineObject* model)
    : FGVSObjectScreenEntity(kEntityTerrainLine, first, second, model)
{
}

// The named parameters are lvalues here, so std::move is needed to hand the references on as
// rvalues; the caller's two references should not be relied on afterwards.
FElevationLineScreenEntity::FElevationLineScreenEntity(FPointOnDemand&& first, FPointOnDemand&& second,
                                                       FPolylineObject* model)
    : FGVSObjectScreenEntity(kEntityTerrainLine, std::move(first), std::move(second), model)
{
}

// Takes the line as an existing reference instead of an object pointer, so the caller needs no
// loaded line.
FElevationLineScreenEntity::FElevationLineScreenEntity(FPointOnDemand&& first, FPointOnDemand&& second,
                                                       const FPolylineObjectOnDemand& lineRef)
    : FGVSObjectScreenEntity(kEntityTerrainLine, std::move(first), std::move(second), lineRef)
{
}

// Passes uflag on unchanged, so adding and removing share the same colour, layers and line type.
void FElevationLineScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw)
{
    NoteGeometryChange();
    BuildSegmentEntities(window, area, 3, "EL", "EL T", "EL N", "BYLAYER", uflag, redraw);
}
