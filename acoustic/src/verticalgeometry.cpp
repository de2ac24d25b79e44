/*
 * Builds a vertical section between a source and a receiver from the intersections recorded along
 * the path. Build sorts the records into lists of points, ground zones and tree zones and commits
 * the points; Validate then edits those lists and sets state to 1 if the section is usable and 0
 * if not. ApplyGroundZones writes zone resistivities into the points, and ComputeTreeZoneFraction
 * measures how much of a broken line runs through trees. Build adds to whatever the lists hold, so
 * Reset comes first when an object is used again.
 */
#include "acoustic/verticalgeometry.h"

#include <cmath>

#include "acoustic/intersection.h"
#include "pooledshared.h"

HVerticalGeometry::~HVerticalGeometry()
{
    state = 2;
}

int32_t HVerticalGeometry::Reset()
{
    groundPoints.Flush();
    groundZones.Flush();
    treeZones.Flush();
    return 1;
}

// The return value is 0 in either case, so the verdict has to be read from state. A null
// collection, or one without records, adds nothing, and validation still runs on the lists as they
// stand.
int32_t HVerticalGeometry::Build(FIntersectCollection* collection)
{
    const float length = collection != nullptr ? collection->length : 0.0f;
    const int32_t count = collection != nullptr && collection->records ? collection->count : 0;
    // k counts every record from 1, including those that are skipped, so a wall at index 2 is
    // passed on as 3 even if it is the first barrier.
    int16_t k = 1;
    for (int32_t index = 0; index < count; ++index, ++k) {
        FIntersection& record = collection->records[index];
        const float d = record.fraction * length;
        // Only terrain lines and tree zones heed this test, when they add ground points; the other
        // kinds pass d on even if it lies outside the profile.
        const bool onProfile = d >= 0.0f && d <= length;
        switch (record.kind) {
        case kIntersectionSourceRoadway:
        case kIntersectionRoadway: {
            const FRoadData* road = record.RoadData();
            if (road == nullptr)
                break;
            const bool onStructure = road->onStructure == 1;
            if (record.kind == kIntersectionSourceRoadway)
                groundPoints.AddSource(record.ground, d, onStructure, road->width, record.crossingAngle);
            else
                groundPoints.AddRoadway(record.ground, d, onStructure, road->width, record.crossingAngle);
            break;
        }
        case kIntersectionBuilding: {
            const FBuildingData* building = record.BuildingData();
            // A percentage of 80 becomes a gap fraction of 0.2.
            if (building != nullptr)
                groundPoints.AddBuildingRow(record.top, record.ground, d,
                                            static_cast<float>(1.0 - 0.01 * building->percentage));
            break;
        }
        case kIntersectionReceiver:
            groundPoints.AddReceiver(record.top, record.ground, d);
            break;
        case kIntersectionTerrainLine:
            if (onProfile)
                groundPoints.AddGroundPoint(record.ground, d);
            break;
        case kIntersectionWallBarrier:
        case kIntersectionReflectingBarrier: {
            const FWallBarrierData* wall = record.WallBarrierData();
            if (wall == nullptr)
                break;
            if (record.kind == kIntersectionWallBarrier)
                groundPoints.AddBarrier(record.top, record.ground, d, wall->perturbable, wall->onStructure == 1,
                                        wall->nrcLeft, wall->nrcRight, record.sideFlag, &record, k);
            else
                groundPoints.AddReflectingBarrier(record.top, record.ground, d, wall->perturbable,
                                                  wall->onStructure == 1, wall->nrcLeft, wall->nrcRight,
                                                  record.sideFlag, &record, k);
            break;
        }
        case kIntersectionBermBarrier: {
            const FBermBarrierData* berm = record.BermBarrierData();
            if (berm != nullptr)
                groundPoints.AddBerm(record.top, record.ground, d, berm->perturbable, berm->onStructure == 1,
                                     berm->nrcLeft, berm->nrcRight, record.sideFlag, berm->sideSlopeRise,
                                     berm->sideSlopeRun, berm->topWidth, record.crossingAngle, &record, k);
            break;
        }
        case kIntersectionGroundZone: {
            const FGroundZoneData* zone = record.GroundZoneData();
            if (zone != nullptr)
                groundZones.AddCrossing(record.ground, d, zone->flowResistivity, zone->name);
            break;
        }
        case kIntersectionTreeZone: {
            const FTreeZoneData* zone = record.TreeZoneData();
            if (zone != nullptr)
                treeZones.AddCrossing(record.top, d, zone->height, zone->name);
            if (onProfile)
                groundPoints.AddGroundPoint(record.ground, d);
            break;
        }
        default:
            // This writes into the caller's collection: a record of a kind not listed above ends
            // with its top level with the ground.
            record.top = record.ground;
            break;
        }
    }
    groundPoints.SaveToMaster();
    if (Validate() == 1) {
        // The second commit lets go of the points that validation took out of the profile.
        groundPoints.SaveToMaster();
        groundPoints.Dump();
    }
    return 0;
}

// Stops at the first step that fails, sets state to 0 and leaves the edits of earlier steps in the
// lists.
int32_t HVerticalGeometry::Validate()
{
    auto fail = [this]() {
        state = 0;
        return 0;
    };
    auto endsRight = [this]() {
        const auto& list = groundPoints.List();
        return !list.Empty() && list.First()->GetKind() == kPointSource && list.Last()->GetKind() == kPointReceiver;
    };
    if (!endsRight())
        return fail();
    if (groundPoints.RemovePavementInterior() != 1)
        return fail();
    if (groundPoints.ProcessBerms() != 1)
        return fail();
    if (groundPoints.AddStructureDrops() != 1)
        return fail();
    if (groundZones.PairCrossings() == 0)
        return fail();
    if (treeZones.Validate() == 0)
        return fail();
    // Checked again because the steps in between may have added or removed points at either end.
    if (!endsRight())
        return fail();
    state = 1;
    return 1;
}

int32_t HVerticalGeometry::ApplyGroundZones()
{
    if (groundZones.GetZones().Empty())
        return 1;
    // The loops walk this snapshot while new points go into the list, so insertions do not shift
    // the indices, and points inserted for one zone are not visited for the next.
    const HGroundPointList::Snapshot points = groundPoints.List().Snapshot();
    const int n = static_cast<int>(points.size());
    for (const auto& zone : groundZones.GetZones()) {
        const float x1 = zone->GetFirstEdge().start.x;
        const float x2 = zone->GetSecondEdge().start.x;
        const float s = zone->flowResistivity;
        if (n < 2 || x2 == 1e-30f)
            continue;  // too short a profile, or a zone that was never closed
        for (int i = 1; i < n; ++i) {
            HVGGroundPoint& a = *points[i - 1];
            HVGGroundPoint& b = *points[i];
            if (a.GetPartOfRoad() == 1 || a.GetOnStructure() == 2 || (a.x < x1 && b.x < x1))
                continue;
            // y reads the height off the line through both ends: from (0, 2) to (50, 7) it gives 4
            // at x = 20.
            const HLineEquation line(a, b);
            // A boundary inside a segment narrower than the vertical limit takes the height of its start.
            auto y = [&](float x) {
                if (line.vertical)
                    return a.y;
                return static_cast<float>(line.slope * x + line.intercept);
            };
            const float aResistivity = a.GetFlowResistivity();
            // The segment enters the zone and ends inside it: with ends at 0 and 50 and a zone
            // from 20 to 80, a point is added at 20 and the far end takes the zone's value.
            if (a.x < x1 && b.x < x2) {
                groundPoints.Insert(MakePooledShared<HVGGroundPoint>(x1, y(x1), s));
                b.SetFlowResistivity(s);
            } else if (a.x < x2 && b.x < x2) {
                a.SetFlowResistivity(s);
                b.SetFlowResistivity(s);
            } else if (a.x < x1 && b.x > x2) {
                // The segment spans the zone: with ends at 0 and 100 and a zone from 20 to 60, the
                // new point at 20 gets the zone's value and the one at 60 gets a's.
                groundPoints.Insert(MakePooledShared<HVGGroundPoint>(x1, y(x1), s));
                groundPoints.Insert(MakePooledShared<HVGGroundPoint>(x2, y(x2), aResistivity));
            } else if (a.x < x2 && b.x > x2) {
                groundPoints.Insert(MakePooledShared<HVGGroundPoint>(x2, y(x2), aResistivity));
                a.SetFlowResistivity(s);
            } else if (a.x > x2 && b.x > x2) {
                // This relies on the points running in order of x: once a segment lies wholly past
                // the zone, no later one can touch it.
                break;
            }
        }
    }
    return 1;
}

// The path runs from start through first and second to end. second is ignored if first is null, so
// there are one to three pieces.
void HVerticalGeometry::ComputeTreeZoneFraction(const HPoint& start, const HPoint& end, const HPoint* first,
                                                const HPoint* second)
{
    HPoint path[4];
    int count = 0;
    path[count++] = start;
    if (first != nullptr) {
        path[count++] = *first;
        if (second != nullptr)
            path[count++] = *second;
    }
    path[count++] = end;
    float total = 0.0f;
    float inside = 0.0f;
    if (treeZones.status == 2 || treeZones.zones.Empty()) {
        // No zone to pass through (PathLengthInTrees gives 0 for every piece): the fraction is 0 for
        // any length, and no piece's supporting line is needed. The lengths are still taken as the
        // pieces' segments take them and the same comparisons made, so that the floating-point flags
        // (which the caller may read) are those of the general form; a line through finite ends raises
        // none.
        for (int i = 1; i < count; ++i) {
            const float dx = path[i].x - path[i - 1].x;
            const float dy = path[i].y - path[i - 1].y;
            total += std::sqrt(dx * dx + dy * dy);
        }
        treeZoneFraction = (total >= 1e-5f || total <= -1e-5f) ? inside / total : 0.0f;
        return;
    }
    for (int i = 1; i < count; ++i) {
        const HSegment segment(path[i - 1], path[i]);
        total += segment.Length();
        inside += treeZones.PathLengthInTrees(segment);
    }
    // 50 inside out of a total of 200 gives 0.25. A path shorter than 1e-5 gives 0, which avoids a
    // division by zero.
    treeZoneFraction = (total >= 1e-5f || total <= -1e-5f) ? inside / total : 0.0f;
}
