// The roadway profile entity: one roadway segment unrolled along its length, x the station (the
// plan x of the roadway's first point plus the plan length up to the point), y the elevation. It
// keeps the segment's two profile points, draws the segment with its labels and direction marks
// there, answers the profile view's picking in profile coordinates and finds the plan position of
// a station on the segment for a point the user inserts.
#pragma once

#include "scrnenty/roadenty.h"

#include <nobject/dictclasses.h>

// Message shown when a station lies outside the segment being interpolated.
inline constexpr int kArcViewInterpolationString = 25064;

// Moves the running profile point to the end of the segment first-second: x grows by the plan
// distance of the two points (stored as a 32-bit float), y := second's z, z := 0.
void AdvanceProfilePoint(FPoint& running, const FPoint* first, const FPoint* second);

class FArcViewRoadwayScreenEntity : public FRoadwayScreenEntity {
public:
    FArcViewRoadwayScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second,
                                FPolylineObject* roadway, bool firstSegment);
    ~FArcViewRoadwayScreenEntity() override;

    // uflag TG_ADD: builds the segment from the running point (the profile point of the segment's
    // first point) to the running point advanced by the segment, and leaves the running point
    // there; TG_DELETE removes the kernel entities. TG_MODIFY fails "uflag != TG_MODIFY". A point
    // or the roadway that fails to load is reported (scrnenty/roadenty): nothing is built and the
    // running point stays.
    void BuildProfileEntities(FEntityWindow* window, TG_DATA_AREA* area, FPoint& running,
                              int16_t uflag, bool redraw);
    // Only the removal (TG_DELETE); TG_ADD fails "uflag != TG_ADD", TG_MODIFY "uflag != TG_MODIFY".
    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag,
                       bool redraw) override;

    // x1 <= x < x2 or x2 <= x < x1, x1 and x2 the device x of the profile start and end.
    bool SpansDeviceX(FEntityWindow* view, int32_t x);
    // The first point's reference when |x - x1| < 5, else the second's when |x - x2| < 5, else null.
    FPointOnDemand* PointNearDeviceX(FEntityWindow* view, int32_t x);
    // Sets out's plan x and y to the segment's plan position at station; a station outside
    // [start, end) shows string 25064 ("Arc View Error") and leaves out unchanged.
    void InterpolatePlanPoint(FEntityWindow* view, float station, FPoint& out);

    double DistanceToSegment(FEntityWindow* view, int32_t x, int32_t y) override;
    double DistanceToNearestEnd(FEntityWindow* view, int32_t x, int32_t y) override;
    bool IsInsideRect(FEntityWindow* view, int32_t left, int32_t top, int32_t right, int32_t bottom,
                      bool whole) override;
    void ExtendExtents(FPoint* minimum, FPoint* maximum) override;
    void InitExtents(FPoint* minimum, FPoint* maximum) override;
    // Squares at both profile points (light red on a client context for a point whose elevation
    // was entered in the profile, else on markDC) and the line on lineDC.
    void DrawSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC markDC) override;
    // Both squares painted white and the line drawn on lineDC, then the segment line and labels
    // drawn again.
    void EraseSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC markDC) override;
    void GetMidPoint(FEntityWindow* view, float& x, float& y) override;
    double* GetFirstWorldPoint() override { return profileWorldStart; }
    double* GetSecondWorldPoint() override { return profileWorldEnd; }

    const FPoint& ProfileStart() const { return profileStart; }
    const FPoint& ProfileEnd() const { return profileEnd; }

private:
    void Remove(FEntityWindow* window, TG_DATA_AREA* area, bool redraw);
    void DeviceXs(FEntityWindow* view, int32_t& x1, int32_t& x2);

    FPoint profileStart;
    FPoint profileEnd;
    double profileWorldStart[3] = {0.0, 0.0, 0.0};
    double profileWorldEnd[3] = {0.0, 0.0, 0.0};
};
