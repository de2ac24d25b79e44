// The line-of-sight entity of the barrier-design view: a three-armed cross (each arm 10 long) at the
// point where a stored line of sight crosses its barrier, at five times its height, coloured by the
// state the line-of-sight calculation wrote. It only draws: never picked, never selected, no extents.
#pragma once

#include "scrnenty/scrnenty.h"

#include <nobject/dictclasses.h>

// The kernel colour of a line of sight's state word: 3 when bit 2 or bit 4 is set, else 1 when
// bit 1 is set, else 2.
int16_t LineOfSightColour(int32_t state);

class FLOSScreenEntity : public FScreenEntity {
public:
    explicit FLOSScreenEntity(FLosLine* line);
    ~FLOSScreenEntity() override;

    bool IsSameSegment(const FScreenEntity& other) const override;
    FScreenEntity& operator=(const FScreenEntity& other) override;
    // Always 3.4028234663852886e38: never the nearest.
    double DistanceToSegment(FEntityWindow* view, int32_t x, int32_t y) override;
    double DistanceToNearestEnd(FEntityWindow* view, int32_t x, int32_t y) override;
    bool IsInsideRect(FEntityWindow* view, int32_t left, int32_t top, int32_t right, int32_t bottom,
                      bool whole) override;
    // TG_ADD: the three arms on "Brrr" (uflag 0 draws them at once with redraw); TG_DELETE removes
    // them. TG_MODIFY fails the internal check "uflag != TG_MODIFY".
    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag,
                       bool redraw) override;
    void ExtendExtents(FPoint*, FPoint*) override {}
    void InitExtents(FPoint*, FPoint*) override {}
    void DrawSelection(FEntityWindow*, gdi::HDC, gdi::HDC) override {}
    void EraseSelection(FEntityWindow*, gdi::HDC, gdi::HDC) override {}
    // The line's crossing point in plan (not exaggerated); x and y unchanged when it cannot load.
    void GetMidPoint(FEntityWindow* view, float& x, float& y) override;
    bool IsSameObject(const FScreenEntity&) const override { return false; }
    FSkewSelectObject* CutBySkewLine(FEntityWindow*, TG_LINE_2D) override { return nullptr; }

    FLosLineOnDemand& GetLine() { return line; }
    TG_ENTITY* GetArmZ() const { return armZ; }
    TG_ENTITY* GetArmX() const { return armX; }
    TG_ENTITY* GetArmY() const { return armY; }

private:
    uint16_t armZPosition = 0;
    uint16_t armXPosition = 0;
    uint16_t armYPosition = 0;
    TG_ENTITY* armZ = nullptr;
    TG_ENTITY* armX = nullptr;
    TG_ENTITY* armY = nullptr;
    FLosLineOnDemand line;
};
