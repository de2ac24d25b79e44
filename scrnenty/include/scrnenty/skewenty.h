#pragma once
// The skew cut line shown in the plan and perspective views while a skew view is open: a dashed line
// ("RKVDASH") from the cut's start to its end with an arrowhead ("BYLAYER") at the end, on "EL",
// colour 0, entity type -1. Its selection mark is the plain line.
#include "scrnenty/scrnenty.h"

class FSkewViewScreenEntity : public FGVSObjectScreenEntity
{
public:
    FSkewViewScreenEntity(const FPointOnDemand& start, const FPointOnDemand& end, FPolylineObject* cutLine);

    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw) override;
    // The two barbs (TG_ADD) or their removal (TG_DELETE); the same rules as BuildEntities.
    void BuildArrowHead(FEntityWindow* window, TG_DATA_AREA* area, uint16_t colour, const char* layer,
                        const char* ltype, int16_t uflag, const double start[3], const double end[3], bool redraw);
    void ExtendExtents(FPoint* minimum, FPoint* maximum) override;
    void InitExtents(FPoint* minimum, FPoint* maximum) override;
    // The line between the device images of the two world points on lineDC; no end squares.
    void DrawSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC markDC) override;
    // DrawSelection, then the cut line drawn again (not the barbs).
    void EraseSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC markDC) override;

    TG_ENTITY* GetCutLine() const { return cutLineEntity; }
    TG_ENTITY* GetFirstBarb() const { return firstBarb; }
    TG_ENTITY* GetSecondBarb() const { return secondBarb; }

protected:
    uint16_t cutLinePosition = 0;
    uint16_t firstBarbPosition = 0;
    uint16_t secondBarbPosition = 0;
    TG_ENTITY* cutLineEntity = nullptr;
    TG_ENTITY* firstBarb = nullptr;
    TG_ENTITY* secondBarb = nullptr;
};
