/*
 * Builds the profile of ground, road edges, barriers and receiver along a leg as a list of shared
 * points, then edits it. The Add methods put points in; RemovePavementInterior and
 * AddStructureDrops read the road and structure codes those points carry, so they rely on the
 * points standing in order along the leg. Source, receiver and reflecting barrier are also held as
 * separate references, which have to be cleared together with the list. The second class keeps a
 * master list beside the working one, and as both share the same point objects, a point taken out
 * of the working list can survive in the master.
 */
#include "acoustic/groundpointlist.h"
#include "acoustic/hsegment.h"

#include <cmath>
#include <ostream>

#include "acoustic/acousticparameters.h"
#include "acoustic/debugstream.h"
#include "acoustic/intersection.h"
#include "pooledshared.h"
#include "keptroom.h"

namespace {

// Half-width of a pavement along the leg. The road width arrives in feet: 0.305 converts it for the
// half-width, while the cap compares with the width value in feet.
float PavementHalfWidth(float roadWidth, float crossingAngle)
{
    // An angle within 1e-5 rad of zero would divide by a sine near zero, so the minimum is
    // returned. Callers look for a width strictly above that minimum, so such a road counts as
    // having no pavement.
    float w = acousticParameters.minimumPavementHalfWidth;
    if (!(crossingAngle > -1e-5f && crossingAngle < 1e-5f)) {
        // A 24 ft road crossed at a right angle gives 24 * 0.5 * 0.305 = 3.66; at 0.05 rad the
        // sine stretches that to about 73.2, which the cap cuts to 48.
        w = static_cast<float>(roadWidth * 0.5 * 0.305 / std::fabs(std::sin(static_cast<double>(crossingAngle))));
        if (2.0f * roadWidth < w)
            w = 2.0f * roadWidth;
    }
    return w;
}

float* TopOf(FIntersection* record)
{
    return record != nullptr ? &record->top : nullptr;
}

}  // namespace

HGroundPointList::~HGroundPointList()
{
    HGroundPointList::Flush();
    status = 2;
}

void HGroundPointList::ClearReferences()
{
    source.reset();
    receiver.reset();
    reflectingBarrier.reset();
}

int32_t HGroundPointList::Flush()
{
    list.Flush();
    status = 2;
    ClearReferences();
    return 1;
}

void HGroundPointList::Dump()
{
    if (acousticDebugStream == nullptr)
        return;
    for (const PointPointer& point : list)
        *acousticDebugStream << *point << std::endl;
}

// An error status sticks here, while Flush clears it by setting 2. Other values turn into 1.
int32_t HGroundPointList::CheckStatus()
{
    if (status != kGroundPointListError)
        status = 1;
    return status;
}

// The source doubles as the near edge of its own pavement, road code 1, and the far edge follows
// at distance + w with code 2. Without pavement the source is taken out of the road again, because
// it would otherwise open an interior that has no far edge of its own.
void HGroundPointList::AddSource(float elevation, float distance, bool onStructure, float roadWidth,
                                 float crossingAngle)
{
    const float w = PavementHalfWidth(roadWidth, crossingAngle);
    const bool pavement = w > acousticParameters.minimumPavementHalfWidth;
    const int32_t structure = onStructure ? 1 : 0;
    const float resistivity =
        pavement ? acousticParameters.pavementFlowResistivity : acousticParameters.defaultFlowResistivity;
    // The tire sub-source sits 0.1 m above the pavement whatever the tire height of the parameters.
    auto point = MakePooledShared<HVGSourcePoint>(
        distance, elevation, static_cast<float>(elevation + 0.1),
        elevation + acousticParameters.subSourceHeights[1], elevation + acousticParameters.subSourceHeights[2],
        resistivity, structure, 1);
    source = point;
    list.Insert(point);
    if (!pavement) {
        point->SetPartOfRoad(0);
        return;
    }
    list.Insert(MakePooledShared<HVGGroundPoint>(distance + w, elevation, acousticParameters.defaultFlowResistivity,
                                                 2, structure, 2));
}

void HGroundPointList::AddRoadway(float elevation, float distance, bool onStructure, float roadWidth,
                                  float crossingAngle)
{
    const float w = PavementHalfWidth(roadWidth, crossingAngle);
    const bool pavement = w > acousticParameters.minimumPavementHalfWidth;
    const int32_t structure = onStructure ? 1 : 0;
    if (distance - w > 0.0f) {
        const float resistivity =
            pavement ? acousticParameters.pavementFlowResistivity : acousticParameters.defaultFlowResistivity;
        list.Insert(MakePooledShared<HVGGroundPoint>(distance - w, elevation, resistivity, 2, structure, 1));
    }
    if (pavement) {
        list.Insert(MakePooledShared<HVGGroundPoint>(distance + w, elevation,
                                                     acousticParameters.defaultFlowResistivity, 2, structure, 2));
    }
}

void HGroundPointList::AddGroundPoint(float elevation, float distance)
{
    list.Insert(MakePooledShared<HVGGroundPoint>(distance, elevation, acousticParameters.defaultFlowResistivity, 2, 0, 0));
}

void HGroundPointList::AddReceiver(float top, float elevation, float distance)
{
    auto point = MakePooledShared<HVGReceiverPoint>(distance, elevation, top);
    receiver = point;
    list.Insert(point);
}

namespace {

// The face impedances of a barrier: the side flag tells which NRC faces the source.
void FaceImpedances(float nrcLeft, float nrcRight, bool sideFlag, HBarrierSurfaceImpedance& sourceSide,
                    HBarrierSurfaceImpedance& receiverSide)
{
    const HBarrierSurfaceImpedance left(nrcLeft);
    const HBarrierSurfaceImpedance right(nrcRight);
    sourceSide = sideFlag ? left : right;
    receiverSide = sideFlag ? right : left;
}

}  // namespace

void HGroundPointList::AddBarrier(float top, float elevation, float distance, bool perturbable, bool onStructure,
                                  float nrcLeft, float nrcRight, bool sideFlag, FIntersection* record,
                                  int16_t number)
{
    HBarrierSurfaceImpedance sourceSide, receiverSide;
    FaceImpedances(nrcLeft, nrcRight, sideFlag, sourceSide, receiverSide);
    list.Insert(MakePooledShared<HVGBarrierPoint>(distance, elevation, top, onStructure ? 1 : 0, perturbable,
                                                  sourceSide, receiverSide, TopOf(record), number));
}

void HGroundPointList::AddBerm(float top, float elevation, float distance, bool perturbable, bool onStructure,
                               float nrcLeft, float nrcRight, bool sideFlag, float sideSlopeRise, float sideSlopeRun,
                               float topWidth, float crossingAngle, FIntersection* record, int16_t number)
{
    HBarrierSurfaceImpedance sourceSide, receiverSide;
    FaceImpedances(nrcLeft, nrcRight, sideFlag, sourceSide, receiverSide);
    list.Insert(MakePooledShared<HVGBermBarrierPoint>(distance, elevation, top, onStructure ? 1 : 0, perturbable,
                                                      sourceSide, receiverSide, TopOf(record), number, topWidth,
                                                      sideSlopeRise, sideSlopeRun, crossingAngle));
}

void HGroundPointList::AddReflectingBarrier(float top, float elevation, float distance, bool perturbable,
                                            bool onStructure, float nrcLeft, float nrcRight, bool sideFlag,
                                            FIntersection* record, int16_t number)
{
    HBarrierSurfaceImpedance sourceSide, receiverSide;
    FaceImpedances(nrcLeft, nrcRight, sideFlag, sourceSide, receiverSide);
    auto point = MakePooledShared<HVGReflectiveBarrierPoint>(distance, elevation, top, onStructure ? 1 : 0,
                                                             perturbable, sourceSide, receiverSide, TopOf(record),
                                                             number);
    // The list keeps the earlier reflecting barriers, but this reference follows the latest one
    // added.
    reflectingBarrier = point;
    list.Insert(point);
}

void HGroundPointList::AddBuildingRow(float top, float elevation, float distance, float gapFraction)
{
    list.Insert(MakePooledShared<HVGBuildingPoint>(distance, elevation, top, gapFraction));
}

// Overlapping pavements are merged by counting depth. Road codes 1, 1, 2, 2 at indices 0 to 3 give
// depths 1, 2, 1, 0, so the interior closes at index 3 and just index 1 is detached. A pavement
// still open at the end of the list loses no points.
int32_t HGroundPointList::RemovePavementInterior()
{
    if (status == kGroundPointListError)
        return 0;
    // Only a pavement's near edge opens an interior: a profile without one takes no copy of its points.
    if (!list.Any([](const HVGGroundPoint* p) { return p->GetPartOfRoad() == 1; }))
        return 1;
    // The snapshot keeps the indices steady while points leave the list, and its references keep
    // the detached points alive until the method returns.
    ScopedRoom<PointPointer> held;
    list.SnapshotInto(held.items);
    const Snapshot& points = held.items;
    int opening = -1;
    int depth = 0;
    for (int e = 0; e < static_cast<int>(points.size()); ++e) {
        const int32_t road = points[e]->GetPartOfRoad();
        if (opening < 0) {
            if (road == 1) {
                opening = e;
                depth = 1;
            }
            continue;
        }
        if (road == 1) {
            ++depth;
        } else if (road == 2) {
            --depth;
            if (depth == 0) {
                // The point just before the far edge stays, as do both edges.
                for (int i = opening + 1; i <= e - 2; ++i)
                    list.Detach(points[i].get());
                opening = -1;
            }
        }
    }
    return 1;
}

// Lets the profile fall away at the ends of a run of points with structure code 1. A run from x 10
// to 30 at elevation 5 gets drops at 9.99998 and 30.00002, both at -15. The drops carry structure
// code 2 and are marked as not ignorable, which keeps ThinTerrain from removing them.
int32_t HGroundPointList::AddStructureDrops()
{
    if (status == kGroundPointListError)
        return 0;
    // Only a run of points on a structure is looked at: a profile without one takes no copy of its points.
    if (!list.Any([](const HVGGroundPoint* p) { return p->GetOnStructure() == 1; }))
        return 1;
    ScopedRoom<PointPointer> held;
    list.SnapshotInto(held.items);
    const Snapshot& points = held.items;
    const int n = static_cast<int>(points.size());
    auto dropPoint = [](double x, double y) {
        return MakePooledShared<HVGGroundPoint>(static_cast<float>(x), static_cast<float>(y),
                                                acousticParameters.dropPointFlowResistivity, 1, 2, 0);
    };
    int i = 0;
    while (i < n) {
        if (points[i]->GetOnStructure() != 1) {
            ++i;
            continue;
        }
        const int first = i;
        int last = i;
        int j = i + 1;
        for (; j < n; ++j) {
            const int32_t code = points[j]->GetOnStructure();
            if (code == 0)
                break;
            // Another code inside a run ends the work with 0, while drops inserted for earlier
            // runs stay. A repeated call ends here too, because the trailing drop of the first
            // call has code 2.
            if (code != 1)
                return 0;
            last = j;
        }
        const HVGGroundPoint& f = *points[first];
        const HVGGroundPoint& l = *points[last];
        const bool afterDrop = first > 0 && points[first - 1]->GetOnStructure() == 2;
        // The source gets no leading drop, as the leg begins there, nor does a run that already
        // has a drop before it.
        if (points[first].get() != source.get() && !afterDrop)
            list.Insert(dropPoint(f.x - 2e-5, f.y - 20.0));
        list.Insert(dropPoint(l.x + 2e-5, l.y - 20.0));
        i = j;
    }
    return 1;
}

int32_t HGroundPointList::ReplaceWithGroundPoint(HVGGroundPoint* point, int16_t mode)
{
    if (point == nullptr)
        return 1;
    // Holding the reference keeps the point alive while its copy is made.
    PointPointer held = list.Detach(point);
    // Copying as HVGGroundPoint gives a plain ground point whatever the kind of the original; the
    // codes the copy brings along are then reset.
    auto replacement = MakePooledShared<HVGGroundPoint>(*point);
    replacement->canBeIgnored = 2;
    replacement->onStructure = 0;
    replacement->partOfRoad = 0;
    if (mode == 1) {
        replacement->SetZeroBarrierGP(0);
        // The replaced point goes; no reference of the profile may outlive it.
        if (source.get() == point)
            source.reset();
        if (receiver.get() == point)
            receiver.reset();
        if (reflectingBarrier.get() == point)
            reflectingBarrier.reset();
    } else {
        // In the other modes the references are left alone, so source, receiver or
        // reflectingBarrier may still lead to a point that is no longer in the list.
        replacement->SetZeroBarrierGP(1);
    }
    list.Insert(replacement);
    return 1;
}

// The perturbation comes first, so ProcessBerm works on the point as perturbed. If
// ApplyPerturbation reports false, the berm is not processed and the result is 0.
int32_t HGroundPointList::ReprocessBerm(HVGGroundPoint* point)
{
    if (point == nullptr)
        return 0;
    if (!point->ApplyPerturbation())
        return 0;
    if (point->GetKind() == kPointBerm)
        ProcessBerm(static_cast<HVGBermBarrierPoint*>(point));
    return 1;
}

int32_t HGroundPointList::ReprocessAll()
{
    // Only a berm changes the list; without one the points are walked in place.
    if (!list.Any([](const HVGGroundPoint* p) { return p->GetKind() == kPointBerm; })) {
        for (const PointPointer& point : list)
            ReprocessBerm(point.get());
        return 1;
    }
    // The snapshot holds its own references, so a point that leaves the list during the loop stays
    // valid until the loop is done.
    const Snapshot points = list.Snapshot();
    for (const PointPointer& point : points)
        ReprocessBerm(point.get());
    return 1;
}

HSimpleGroundPointList::HSimpleGroundPointList()
{
    TakeRoom(thinningWalk);
    TakeRoom(thinningDetached);
}

HSimpleGroundPointList::~HSimpleGroundPointList()
{
    KeepRoom(thinningWalk);
    KeepRoom(thinningDetached);
    masterList.Flush();
}

int32_t HSimpleGroundPointList::Flush()
{
    // Each point goes once, when the last of the two lists lets go of it.
    list.Flush();
    masterList.Flush();
    status = 2;
    ClearReferences();
    return 0;
}

// Shares the points instead of cloning them, so a change to a point shows in both lists. The
// target is emptied first, so from and to must be different lists.
void HSimpleGroundPointList::Copy(const PointList& from, PointList& to)
{
    to.Flush();
    for (const PointPointer& point : from)
        to.Insert(point);
}

void HSimpleGroundPointList::Dump()
{
    if (acousticDebugStream == nullptr)
        return;
    *acousticDebugStream << "<<<Working List>>>" << std::endl;
    HGroundPointList::Dump();
    *acousticDebugStream << "<<<Master List>>>" << std::endl;
    for (const PointPointer& point : masterList)
        *acousticDebugStream << *point << std::endl;
}

// Mode 1 takes the point out of both lists. Otherwise the master keeps the original and the
// replacement goes into the working list alone, so copying the master over the working list brings
// the original back.
int32_t HSimpleGroundPointList::ReplaceWithGroundPoint(HVGGroundPoint* point, int16_t mode)
{
    PointPointer held;
    if (mode == 1)
        held = masterList.Detach(point);
    HGroundPointList::ReplaceWithGroundPoint(point, mode);
    return 1;
}

// Removes points that lie close to a straight chord. From the kept point i - 1 the chord is
// stretched to j, one point further at a time, while the points between stay within -below to
// above of it; then i to j - 1 are detached and the walk goes on at j + 1, so its predecessor is
// still in the list. Indices first and last are inclusive, -1 leaves that end open, and the last
// point of the range stays.
void HSimpleGroundPointList::ThinTerrain(float below, float above, int16_t first, int16_t last)
{
    if (first != -1 && first == last)
        return;
    // The walk goes over the list's points as they stood (the list's own references, without a copy of
    // each: that took and let go of every point's count twice a walk); the references it detaches are
    // held until it ends, however it ends, and then let go in the order they were detached, which is
    // the order of the points (as a copy of every reference let them go).
    struct Release {
        std::vector<HVGGroundPoint*>& walk;
        Snapshot& detached;
        ~Release()
        {
            detached.clear();
            walk.clear();
        }
    } release{thinningWalk, thinningDetached};
    const Snapshot& items = list.View();
    thinningWalk.resize(items.size());
    // The pointers are copied out because items refers to the list's own storage, which changes as
    // points are detached.
    for (size_t k = 0; k < items.size(); ++k)
        thinningWalk[k] = items[k].get();
    HVGGroundPoint* const* a = thinningWalk.data();
    int n = static_cast<int>(thinningWalk.size());
    if (last != -1 && last + 1 < n)
        n = last + 1;
    int i = first == -1 ? 1 : first;
    // Every candidate is compared with the point before it.
    if (i < 1)
        i = 1;
    auto ignorable = [](const HVGGroundPoint& p) { return p.GetCanBeIgnored() != 1; };
    while (i < n) {
        while (i < n - 1 &&
               !(ignorable(*a[i]) &&
                 std::fabs(a[i]->GetFlowResistivity() - a[i - 1]->GetFlowResistivity()) <= 1e-6))
            ++i;
        int j = i;
        if (i < n - 1) {
            bool acceptable = true;
            // With points (0, 0), (1, 0.05), (2, 0), (3, 1) and limits of 0.1, the chord to the
            // third point passes, but the chord to the fourth leaves the second about 0.27 off. So
            // j steps back to the third point and the second alone is removed.
            while (acceptable && j < n - 1) {
                ++j;
                HSegment chord(*a[i - 1], *a[j]);
                for (int m = i; m <= j - 1 && acceptable; ++m) {
                    const float distance = chord.SignedDistance(*a[m]);
                    // The resistivity must stay the same along the run, since removing a point
                    // where it changes would shift the border between two kinds of ground.
                    if (!ignorable(*a[m]) || a[m]->GetFlowResistivity() != a[m - 1]->GetFlowResistivity() ||
                        distance < -below || distance > above)
                        acceptable = false;
                }
            }
            if (!acceptable)
                --j;
        }
        if (j > i) {
            for (int m = i; m <= j - 1; ++m) {
                // A zero-barrier ground point lives only in this list and goes with it; any other point
                // stays held by the master list.
                thinningDetached.push_back(list.Detach(a[m]));
                if (acousticDebugStream != nullptr)
                    *acousticDebugStream << "Deleting Points" << std::endl << *a[m] << std::endl;
            }
        }
        i = j + 1;
    }
}
