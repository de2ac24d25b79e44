// The entities of a parallel-barrier design: in its cross-section view (x horizontal distance, y
// height) the cross-section segments, the parallel roadways with their three sub-source heights
// and the analysis locations; in the plan view the design itself as a double line along its
// points. World points are the objects' own coordinates.
#pragma once

#include "scrnenty/scrnenty.h"

#include <nobject/dictclasses.h>

// A cross-section segment: "Brrr", colour 1, "ABSDASH" when the first point's NRC > 1e-7 (an
// absorptive face), else "BYLAYER"; name and number labels of the first point.
class FPBSurfaceScreenEntity : public FGVSObjectScreenEntity {
public:
    FPBSurfaceScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second,
                           FPolylineObject* surface);
    // The same, from a caller that holds the points' objects loaded through first and second
    // (null where not held), or the surface's point set's own elements: see FGVSObjectScreenEntity.
    FPBSurfaceScreenEntity(const OdOnDemand& first, FPoint* heldFirst, const OdOnDemand& second,
                           FPoint* heldSecond, FPolylineObject* surface);
    // The same with the surface's reference copied from surfaceRef, made once for all of the
    // surface's segments (see FGVSObjectScreenEntity).
    FPBSurfaceScreenEntity(const OdOnDemand& first, FPoint* heldFirst, const OdOnDemand& second,
                           FPoint* heldSecond, const FPolylineObjectOnDemand& surfaceRef);
    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag,
                       bool redraw) override;
    // BuildEntities with TG_ADD, taking the segment's points and surface that the caller loaded
    // through references equal to this entity's and holds for the whole build (the drawing data
    // walking a surface loads each point once for the two segments that share it). A part left
    // null is loaded, and a failed load reported, as BuildEntities does.
    void AddEntitiesHeld(FEntityWindow* window, TG_DATA_AREA* area, bool redraw, FPoint* first,
                         FPoint* second, FPolylineObject* surface);
    // x1 <= x < x2 or x2 <= x < x1, x1 and x2 the device x of the two world points.
    bool SpansDeviceX(FEntityWindow* view, int32_t x);
    // The first point's reference when |x - x1| < 5, else the second's when |x - x2| < 5, else null.
    FPointOnDemand* PointNearDeviceX(FEntityWindow* view, int32_t x);
    // When x1 <= x < x2 or x2 <= x < x1 (world x), height := the segment's height at x; otherwise
    // height is left as the caller set it.
    void HeightAtX(FEntityWindow* view, float x, float& height);

private:
    // The line and the labels, from the parts given (null ones loaded).
    void AddSegmentEntities(FEntityWindow* window, TG_DATA_AREA* area, bool redraw, FPoint* first,
                            FPoint* second, FPolylineObject* surface);
};

// An analysis location: a 2 x 2 square on "Recv", colour 0, and its number on "Recv N".
class FPBReceiverScreenEntity : public FGVSObjectScreenEntity {
public:
    FPBReceiverScreenEntity(FPolylineObject* location, const FPointOnDemand& point);
    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag,
                       bool redraw) override;
    // A dash from x - 1 to x + 1 at the point's device y on lineDC, the selection square on markDC.
    void DrawSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC markDC) override;
    const FPoint& LowerLeft() const { return lowerLeft; }
    const FPoint& UpperRight() const { return upperRight; }

private:
    FPoint lowerLeft;
    FPoint upperRight;
};

// A parallel roadway: its line from the point up 12 ft, circles of radius 1 at the three
// sub-source heights, labels; "Road", colour 0. The second world point lies 12 ft above the point.
class FPBSourceScreenEntity : public FGVSObjectScreenEntity {
public:
    FPBSourceScreenEntity(const FPointOnDemand& point, FPolylineObject* roadway);
    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag,
                       bool redraw) override;
    // Only the line from the first to the second world point on lineDC.
    void DrawSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC markDC) override;
    TG_ENTITY* GetCircle(int index) const { return circles[index]; }

private:
    uint16_t circlePositions[3] = {0, 0, 0};
    TG_ENTITY* circles[3] = {nullptr, nullptr, nullptr};
};

// A segment of a parallel-barrier design in the plan view: the line and its twin offset by
// (+1, +1), "Brrr", colour 0.
class FPBDesignScreenEntity : public FGVSObjectScreenEntity {
public:
    FPBDesignScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second,
                          FPolylineObject* design);
    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag,
                       bool redraw) override;
    // Both lines mapped to the device on lineDC; no squares.
    void DrawSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC markDC) override;
    // DrawSelection, then both lines drawn again.
    void EraseSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC markDC) override;
    TG_ENTITY* GetDesignLine() const { return designLine; }
    TG_ENTITY* GetTwinLine() const { return twinLine; }

private:
    uint16_t designLinePosition = 0;
    uint16_t twinLinePosition = 0;
    TG_ENTITY* designLine = nullptr;
    TG_ENTITY* twinLine = nullptr;
};
