/*
 * Turns one leg's crossings into a profile and reduces the barriers on it to the pair that matters
 * most. UseLeg builds the geometry, and UpdateStatus decides whether the results may be read. For
 * a source height, SelectHPPPair has FindHPPs collect the points a string stretched over the
 * profile would touch, pairs them and ranks the pairs. DemoteBarriers then relies on that
 * selection, so it must run after it. The lists hold plain pointers to points owned elsewhere.
 */
#include "acoustic/acousticplane.h"

#include <ostream>

#include "acoustic/barrierpoint.h"
#include "acoustic/debugstream.h"
#include "acoustic/hsegment.h"
#include "acoustic/levelformulas.h"
#include "keptroom.h"

HAcousticPlane::HAcousticPlane() : geometry(std::make_unique<HVerticalGeometry>())
{
    // A leg that is never computed reads as failed, never as whatever the memory held.
    FillResults(kFailedPathValue);
}

HAcousticPlane::~HAcousticPlane() = default;

void HAcousticPlane::UseLeg(FIntersectCollection* collection)
{
    if (acousticDebugStream != nullptr)
        *acousticDebugStream << "Calling vg->Build(list)" << std::endl;
    // Clears the previous leg first, so that its points do not mix with the new ones.
    geometry->Reset();
    geometry->Build(collection);
}

int32_t HAcousticPlane::ResetGeometry()
{
    geometry->Reset();
    return 0;
}

int32_t HAcousticPlane::RestorePointLists()
{
    HSimpleGroundPointList& profile = geometry->GroundPoints();
    // The restore comes before the reprocessing, which has to work on the points taken back from
    // the master list.
    profile.RestoreFromMaster();
    profile.ReprocessAll();
    return 1;
}

const float (*HAcousticPlane::GetResults() const)[kBandCount]
{
    // Null unless the last status was 0, so callers must test the pointer before indexing it.
    return status == 0 ? results : nullptr;
}

int16_t HAcousticPlane::UpdateStatus()
{
    const int32_t profileStatus = geometry->GroundPoints().CheckStatus();
    // A leg is usable only if its profile reports no error and the geometry is in state 1.
    status = profileStatus == kGroundPointListError || geometry->State() != 1 ? kPlaneError : 0;
    // A code above 32767 would come out negative here; CalcAttenuations casts it back to uint16_t
    // before comparing.
    return static_cast<int16_t>(status);
}

void HAcousticPlane::FillResults(double value)
{
    for (auto& row : results)
        for (float& entry : row)
            entry = static_cast<float>(value);
}

HSimpleAcousticPlane::HSimpleAcousticPlane()
{
    TakeRoom(hpps);
    TakeRoom(pairs);
}

HSimpleAcousticPlane::~HSimpleAcousticPlane()
{
    KeepRoom(hpps);
    KeepRoom(pairs);
}

HPoint HSimpleAcousticPlane::PositionOf(const HVGGroundPoint* point, int16_t h)
{
    // Only the source's position depends on h; other kinds are taken at their top 0.
    if (point->GetKind() == kPointSource)
        return point->GetTopPoint(h);
    return point->GetTopPoint(0);
}

void HSimpleAcousticPlane::FindHPPs(int16_t h)
{
    // Marks only: the profile does not change during the walk.
    const HGroundPointList::Snapshot& points = Profile().List().View();
    const int n = static_cast<int>(points.size());
    for (const auto& point : points)
        point->SetTopIsHPP(0);
    // From each point the walk jumps to the later point with the steepest upward slope until it
    // reaches the receiver. With the source at (0,0), tops at (10,5) and (20,4) and the receiver
    // at (30,6), the slopes are 0.5, 0.2 and 0.2, so (10,5) is marked; from there the receiver
    // wins with 0.05 against -0.1.
    int current = n > 0 ? 0 : -1;
    int steps = 0;
    while (current >= 0 && points[current]->GetKind() != kPointReceiver) {
        if (current + 1 >= n) {
            current = -1;
            break;
        }
        const HPoint from = PositionOf(points[current].get(), h);
        int best = -1;
        long double bestSlope = -1e30L;
        for (int q = current + 1; q < n; ++q) {
            const long double slope = HSegment(from, PositionOf(points[q].get(), h)).Slope();
            // Strictly greater, so of several points on one line of sight the nearest is taken.
            if (slope > bestSlope) {
                best = q;
                bestSlope = slope;
            }
        }
        // No slope beat the start value, as when they are all NaN; the walk ends and the marks
        // made so far stand.
        if (best < 0) {
            current = -1;
            break;
        }
        if (points[best]->GetKind() != kPointReceiver)
            points[best]->SetTopIsHPP(1);
        current = best;
        ++steps;
    }
    // Collected in profile order, which gives each pair its nearer point first. The starting point
    // and the receiver are never marked, so they are not in the list.
    hpps.clear();
    for (const auto& point : points)
        if (point->topIsHPP != 0)
            hpps.push_back(point.get());
    hppCount = static_cast<int16_t>(hpps.size());
}

void HSimpleAcousticPlane::MakeHPPPairs()
{
    pairs.clear();
    const int n = hppCount;
    // Room for each unordered pair plus the closing null pair: 4 points give 6 + 1 = 7 entries.
    pairs.reserve(static_cast<size_t>(n * (n - 1) / 2 + 1));
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            pairs.emplace_back(hpps[i], hpps[j]);
    pairs.emplace_back(nullptr, nullptr);
}

int32_t HSimpleAcousticPlane::SelectHPPPair(int16_t h)
{
    FindHPPs(h);
    const int n = hppCount;
    pairs.clear();
    // Index 0 is valid in all cases below; with no points it leads to the null pair, so both
    // selected points read as null.
    selectedPair = 0;
    if (n == 1 || n == 2) {
        pairs.emplace_back(hpps[0], n == 2 ? hpps[1] : nullptr);
        pairs.emplace_back(nullptr, nullptr);
    } else if (n == 0) {
        pairs.emplace_back(nullptr, nullptr);
    } else {
        MakeHPPPairs();
        const HVGSourcePoint* source = Profile().Source();
        const HVGReceiverPoint* receiver = Profile().Receiver();
        float best = 0.0f;
        // The bound leaves out the closing null pair, whose pointers must not be followed. The
        // ranking uses the tire point whatever h is.
        for (size_t k = 0; k + 1 < pairs.size(); ++k) {
            if (source == nullptr || receiver == nullptr)
                break;
            const float estimate =
                DoubleEdgeAttenuation(source->tirePoint, pairs[k].first->GetTopPoint(0),
                                      pairs[k].second->GetTopPoint(0), receiver->receiverPoint,
                                      acousticParameters.edgeRankingFrequency);
            // Ties keep the earlier pair, and pair 0 stays selected if no estimate exceeds 0 or an
            // end point is missing.
            if (estimate > best) {
                best = estimate;
                selectedPair = static_cast<int16_t>(k);
            }
        }
    }
    return 1;
}

HVGGroundPoint* HSimpleAcousticPlane::SelectedFirst() const
{
    // The index is checked because the pair list may be empty before the first selection.
    if (selectedPair < 0 || static_cast<size_t>(selectedPair) >= pairs.size())
        return nullptr;
    return pairs[selectedPair].first;
}

HVGGroundPoint* HSimpleAcousticPlane::SelectedSecond() const
{
    if (selectedPair < 0 || static_cast<size_t>(selectedPair) >= pairs.size())
        return nullptr;
    return pairs[selectedPair].second;
}

bool HSimpleAcousticPlane::InSelectedPair(const HVGGroundPoint* point) const
{
    return point != nullptr && (point == SelectedFirst() || point == SelectedSecond());
}

namespace {

bool IsAnyBarrier(int32_t kind)
{
    return kind == kPointBarrier || kind == kPointReflectiveBarrier || kind == kPointBerm;
}

}  // namespace

int32_t HSimpleAcousticPlane::DemoteBarriers()
{
    HSimpleGroundPointList& profile = Profile();
    // The loop runs over a snapshot of the master list, so replacements in the working profile do
    // not disturb it.
    const HGroundPointList::Snapshot master = profile.MasterList().Snapshot();
    for (const auto& held : master) {
        HVGGroundPoint* point = held.get();
        // Only a point of the working profile can be replaced there.
        if (!profile.List().Contains(point))
            continue;
        const int32_t kind = point->GetKind();
        // Two reasons to demote: a plain barrier outside the selected pair, provided there is a
        // selected point at all, or a barrier of any kind whose top coincides with its base.
        // Reflective barriers and berms with height therefore stay even when they were not
        // selected.
        if (hppCount >= 1 && kind == kPointBarrier && !InSelectedPair(point))
            profile.ReplaceWithGroundPoint(point, 0);
        else if (IsAnyBarrier(kind) && point->GetTopPoint(0) == Position(*point))
            profile.ReplaceWithGroundPoint(point, 0);
    }
    // Only the marks are cleared; hpps and hppCount keep the full set found by FindHPPs.
    for (HVGGroundPoint* hpp : hpps)
        if (!InSelectedPair(hpp))
            hpp->SetTopIsHPP(0);
    return 1;
}
