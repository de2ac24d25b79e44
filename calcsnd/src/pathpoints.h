#pragma once
// Plain plan values of the stored points and segments that the legs and intersections of a path
// work on, and the receiver's point.
#include <calcsnd/planegeometry.h>

#include <nobject/dictclasses.h>
#include <odbasics/oderror.h>

inline PlanPoint PlanPointOf(const FPoint* point) {
    return point ? PlanPoint{point->GetX(), point->GetY(), point->GetZ()} : PlanPoint{};
}

inline PlanSegment PlanSegmentOf(const FSegment& segment) {
    return PlanSegment{PlanPointOf(segment.GetStart()), PlanPointOf(segment.GetEnd())};
}

// Copies the receiver's first point (x, y, z) into point; the loaded point is given back at once.
// 0 or the point set's status.
inline int LoadReceiverPoint(FPolylineObject* receiver, PlanPoint& point) {
    if (!receiver) return OdERR_ILLEGAL_PARAM;
    FPoint* first = nullptr;
    const int r = receiver->GetFirstPoint(first);
    if (r != 0) return r;
    point = PlanPointOf(first);
    receiver->UngetPoint(first);
    return 0;
}
