/*
 * Fits berms into the terrain of a ground point list. Each berm's outline is checked for points it
 * may not cover, trimmed or extended to where it meets the terrain, and checked again; then the
 * points beneath it are replaced by copies of its corners. The steps share the list's status: once
 * it is an error, fitting and insertion do nothing, so later berms leave the list as it is. A
 * corner that is not wanted is marked with the coordinates of unsetPoint, and the later steps read
 * that mark to find the berm's ends.
 */
#include <ostream>

#include "acoustic/acousticparameters.h"
#include "acoustic/debugstream.h"
#include "acoustic/groundpointlist.h"
#include "acoustic/hsegment.h"
#include "pooledshared.h"
#include "keptroom.h"

namespace {

// The match is exact, so a corner counts as dropped only if it holds the very coordinates SetUnset
// writes.
bool IsUnset(const HPoint& point)
{
    return Position(point) == unsetPoint;
}

void SetUnset(HPoint& point)
{
    point.Set(unsetPoint.x, unsetPoint.y);
}

// The outer ends of a berm: each toe, or its top corner where the toe was dropped.
const HVGGroundPoint& LeftBound(HVGBermBarrierPoint* berm)
{
    HVGGroundPoint* corners = berm->GetCornerPoints();
    return IsUnset(corners[0]) ? corners[1] : corners[0];
}

const HVGGroundPoint& RightBound(HVGBermBarrierPoint* berm)
{
    HVGGroundPoint* corners = berm->GetCornerPoints();
    return IsUnset(corners[3]) ? corners[2] : corners[3];
}

// Both ends count: a terrain point exactly on a toe can stop the berm in the overlap check, and on
// insertion it gives way to the corner.
bool Within(const HPoint& p, const HPoint& low, const HPoint& high)
{
    return Position(low) <= Position(p) && Position(p) <= Position(high);
}

// A plain barrier standing exactly at the berm's distance (a wall on the berm).
bool IsBarrierOnBerm(const HVGGroundPoint& p, const HVGBermBarrierPoint* berm)
{
    return p.GetKind() == kPointBarrier && p.x == berm->x;
}

void Trace(const char* text)
{
    if (acousticDebugStream != nullptr)
        *acousticDebugStream << text << std::endl;
}

}  // namespace

// Returns 0 only when the list was in error on entry; a berm that fails during the loop shows in
// status, not in the result.
int32_t HGroundPointList::ProcessBerms()
{
    if (status == kGroundPointListError)
        return 0;
    // A profile without berms takes no copy of its points.
    if (!list.Any([](const HVGGroundPoint* p) { return p->GetKind() == kPointBerm; }))
        return 1;
    // The loop needs its own copy because ProcessBerm detaches and inserts points in the list. The
    // copy can still hold a berm that an earlier one removed; IntersectBerm finds that case.
    ScopedRoom<PointPointer> held;
    list.SnapshotInto(held.items);
    const Snapshot& points = held.items;
    for (const PointPointer& point : points) {
        if (point->GetKind() != kPointBerm)
            continue;
        auto* berm = static_cast<HVGBermBarrierPoint*>(point.get());
        if (berm->perturbable)
            continue;  // perturbable berms are fitted when their heights are applied
        // Switched on around one perturbation so that the berm takes its top and computes its shape.
        berm->perturbable = true;
        berm->ApplyPerturbation();
        // The switch leaves inputPerturbable alone, so the overlap check still sees the berm as it
        // was entered.
        ProcessBerm(berm);
        berm->perturbable = false;
        Trace("Processing Berm");
    }
    return 1;
}

void HGroundPointList::ProcessBerm(HVGBermBarrierPoint* berm)
{
    if (berm == nullptr)
        return;
    if (CheckBermOverlap(berm))
        return;
    Trace("Processing Berm");
    IntersectBerm(berm);
    // The second check is needed because a toe can move outwards during fitting and take in points
    // the first one did not reach. A berm whose top lies on its own ground point adds no corners.
    if (!CheckBermOverlap(berm) && !(berm->GetTopPoint(0) == Position(*berm)))
        InsertBermCorners(berm);
}

// Besides returning 1, a hit puts the whole list in error. The first offending point ends the
// search.
int32_t HGroundPointList::CheckBermOverlap(HVGBermBarrierPoint* berm)
{
    const HVGGroundPoint& left = LeftBound(berm);
    const HVGGroundPoint& right = RightBound(berm);
    for (const PointPointer& point : list) {
        const HVGGroundPoint& p = *point;
        if (&p == berm || !Within(p, left, right) || p.GetCanBeIgnored() != 1)
            continue;
        // A wall at the berm's x is accepted on a berm entered as fixed, but counts as an overlap
        // on a perturbable one.
        if (!berm->inputPerturbable && IsBarrierOnBerm(p, berm))
            continue;
        status = kGroundPointListError;
        if (acousticDebugStream != nullptr) {
            *acousticDebugStream << "Left Point " << left << std::endl;
            *acousticDebugStream << "Right Point " << right << std::endl;
            *acousticDebugStream << "Error Point " << p << std::endl;
        }
        return 1;
    }
    return 0;
}

void HGroundPointList::IntersectBerm(HVGBermBarrierPoint* berm)
{
    if (status == kGroundPointListError || berm == nullptr)
        return;
    // One snapshot and index serve both sides, since fitting changes the berm's corners and not
    // the list.
    const Snapshot points = list.Snapshot();
    int index = -1;
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        if (points[i].get() == berm) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        // Removed under an earlier berm: there is no terrain to fit to.
        Trace("No Left Berm intersection found!");
        status = kGroundPointListError;
        return;
    }
    IntersectBermSide(points, index, 0);
    // The right side builds its top segment from corner 1 as the left side left it. If the left
    // side failed, this call returns at once.
    IntersectBermSide(points, index, 1);
}

// Walks outwards from the berm, one terrain segment at a time, and takes the first meeting with
// the top, the slope or the slope's extended line. For corners (0, 1) and (8, 5) and terrain from
// (-30, -9) to (10, 1), neither segment is met, but the lines cross at (-10, -4), so the toe moves
// there from (0, 1).
void HGroundPointList::IntersectBermSide(const Snapshot& points, int index, int side)
{
    if (status == kGroundPointListError)
        return;
    if (index < 0 || index >= static_cast<int>(points.size()) || points[index]->GetKind() != kPointBerm)
        return;
    auto* berm = static_cast<HVGBermBarrierPoint*>(points[index].get());
    HVGGroundPoint* corners = berm->GetCornerPoints();
    const bool left = side == 0;
    HVGGroundPoint& toe = left ? corners[0] : corners[3];
    HVGGroundPoint& topCorner = left ? corners[1] : corners[2];

    enum class Outcome { None, Top, Slope };
    Outcome outcome = Outcome::None;
    HPoint r = unsetPoint;

    // A side without length has no slope line to intersect; the top corner keeps its place and the
    // toe is dropped.
    if (toe == topCorner) {
        outcome = Outcome::Top;
        r = Position(toe);
    } else {
        HSegment top(corners[1], corners[2]);
        HSegment slope = left ? HSegment(corners[0], corners[1]) : HSegment(corners[2], corners[3]);
        const int n = static_cast<int>(points.size());
        int i = index;
        // Running out of terrain leaves None, which becomes an error below.
        while (outcome == Outcome::None) {
            HSegment terrain;
            if (left) {
                if (i < 1)
                    break;
                terrain.Set(*points[i - 1], *points[i]);
                --i;
            } else {
                if (i + 1 >= n)
                    break;
                terrain.Set(*points[i], *points[i + 1]);
                ++i;
            }
            HPoint meeting;
            if (terrain.Intersect(top, meeting) == 1) {
                outcome = Outcome::Top;
                r = meeting;
            } else if (terrain.Intersect(slope, meeting) == 1) {
                outcome = Outcome::Slope;
                r = meeting;
            } else {
                HLineEquation terrainLine = terrain.Line();
                r = terrainLine.Intersect(slope.Line());
                // The crossing must lie outwards of the top corner and before the far end of this
                // segment; beyond that end the line no longer follows the terrain, and the next
                // segment is tried.
                const bool inside = left ? (Position(r) < Position(corners[1]) && Position(r) > terrain.start)
                                         : (Position(r) > Position(corners[2]) && Position(r) < terrain.end);
                if (!IsUnset(r) && inside)
                    outcome = Outcome::Slope;
            }
        }
    }

    switch (outcome) {
    case Outcome::Top:
        // The terrain reaches the berm top: the top corner moves onto the terrain and the toe goes.
        topCorner.AssignFields(HVGGroundPoint(r));
        SetUnset(toe);
        break;
    case Outcome::Slope:
        toe.Set(r.x, r.y);
        break;
    case Outcome::None:
        Trace(left ? "No Left Berm intersection found!" : "No Right Berm intersection found!");
        status = kGroundPointListError;
        break;
    }
}

void HGroundPointList::InsertBermCorners(HVGBermBarrierPoint* berm)
{
    if (status == kGroundPointListError || berm == nullptr)
        return;
    // The snapshot keeps every detached point alive until the corners are in.
    const Snapshot points = list.Snapshot();
    HVGGroundPoint* corners = berm->GetCornerPoints();
    // Dropping a toe that coincides with its top corner keeps the same position from being
    // inserted twice. This must precede the bounds, which are chosen by the mark.
    if (corners[0] == corners[1])
        SetUnset(corners[0]);
    if (corners[3] == corners[2])
        SetUnset(corners[3]);
    const HVGGroundPoint& left = LeftBound(berm);
    const HVGGroundPoint& right = RightBound(berm);
    // The berm's own point is not exempt and goes with the others between the bounds, while a wall
    // at its x stays.
    for (const PointPointer& point : points) {
        if (Within(*point, left, right) && !IsBarrierOnBerm(*point, berm))
            list.Detach(point.get());
    }
    // A full outline adds four points; with a top below the minimum width corners 0, 1 and 3
    // remain.
    for (int c = 0; c < 4; ++c) {
        if (IsUnset(corners[c]))
            continue;
        // One top corner stands for a top narrower than the minimum width.
        if (c == 2 && berm->topWidth < acousticParameters.minimumBermTopWidth)
            continue;
        // The list receives plain ground point copies, so they do not depend on the berm living
        // on.
        list.Insert(MakePooledShared<HVGGroundPoint>(corners[c]));
    }
}
