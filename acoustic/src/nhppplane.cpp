/*
 * Computes the per-band attenuation of a terrain profile for one source height at a time.
 * ComputeHeight restores the point lists, has PrepareHeight thin the terrain, choose the
 * diffracting edges and turn unneeded barriers into ground, and then has CalculateAttenuations run
 * one or two frequency passes into results. The edge search leaves hppCount, nhpp and nhppBand
 * behind, and both the barrier demotion and the passes read them, so edges must be selected first.
 * Because preparation alters the profile, each run starts from restored lists. Profiles with low
 * walls are run twice, with and without those walls, and the two results are blended.
 */
#include "acoustic/nhppplane.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

#include "acoustic/barrierpoint.h"
#include "acoustic/calculationexception.h"
#include "acoustic/debugstream.h"
#include "acoustic/groundregression.h"
#include "acoustic/hsegment.h"
#include "acoustic/levelformulas.h"
#include "acoustic/soundpressurelevel.h"
#include "keptroom.h"

namespace {

bool IsAnyBarrier(int32_t kind)
{
    return kind == kPointBarrier || kind == kPointReflectiveBarrier || kind == kPointBerm;
}

bool HasZeroHeight(const HVGGroundPoint& point)
{
    return point.GetTopPoint(0) == Position(point);
}

float WallHeight(const HVGGroundPoint& point)
{
    return point.GetTopPoint(0).y - point.y;
}

// The stream may be null, which turns tracing off, so callers test the result before writing to
// it.
std::ostream* Debug()
{
    return acousticDebugStream;
}

}  // namespace

HSimpleNHPPAcousPlane::HSimpleNHPPAcousPlane()
{
    // The two scratch lists get their room here and hand it back in the destructor; they hold
    // plain pointers and own no points.
    ResetNHPP();
    TakeRoom(candidatePoints);
    TakeRoom(passPoints);
}

HSimpleNHPPAcousPlane::~HSimpleNHPPAcousPlane()
{
    KeepRoom(candidatePoints);
    KeepRoom(passPoints);
}

// Band 23 with no NHPP means a single pass: CalculateAttenuations skips the high range for bands
// above 20, and the low range then runs up to 22.
void HSimpleNHPPAcousPlane::ResetNHPP()
{
    nhpp = nullptr;
    nhppBand = 23;
    nhppFrequency = 10000.0f;
}

// Turns a path difference into the band where the NHPP stops counting as an edge. The frequency is
// inversely proportional to delta: 0.5 gives 345 times the configured fraction, 0.25 gives twice
// that.
void HSimpleNHPPAcousPlane::SetNHPPBand(float delta)
{
    // A delta of -1 or one close to zero would give a meaningless or unbounded frequency, so the
    // defaults of ResetNHPP are used instead.
    if (delta == -1.0f || (delta > -1e-5f && delta < 1e-5f)) {
        nhppBand = 23;
        nhppFrequency = 10000.0f;
        return;
    }
    nhppFrequency = acousticParameters.halfWavelengthFraction * 345.0f / (2.0f * delta);
    // Band 22 stands if no centre reaches the frequency; otherwise the first band whose centre is
    // at or above it wins.
    nhppBand = 22;
    for (int16_t k = 0; k <= 22; ++k) {
        if (bandCentres[k] >= nhppFrequency) {
            nhppBand = k;
            break;
        }
    }
}

// Replaces barriers without height by ground points. While demoteWallsBelow is set, plain walls
// lower than that go too, which is how ComputeHeight gets its run without low walls.
int32_t HSimpleNHPPAcousPlane::DemoteZeroHeightBarriers()
{
    HSimpleGroundPointList& profile = Profile();
    if (!profile.List().Any([](const HVGGroundPoint* p) { return IsAnyBarrier(p->GetKind()); }))
        return 1;
    // The loop walks a copy because ReplaceWithGroundPoint changes the list, and the copy's
    // references keep the replaced points alive meanwhile.
    ScopedRoom<HGroundPointList::PointPointer> held;
    profile.List().SnapshotInto(held.items);
    const HGroundPointList::Snapshot& points = held.items;
    for (const auto& point : points)
        if (IsAnyBarrier(point->GetKind()) &&
            (HasZeroHeight(*point) || (point->GetKind() == kPointBarrier && WallHeight(*point) < demoteWallsBelow)))
            profile.ReplaceWithGroundPoint(point.get(), 0);
    return 1;
}

// Gives the share of the walled run in the blend. Only plain walls lower than kLowWallBlendHeight
// count, and the tallest of them decides: at a quarter of that height the weight is 0.25. Without
// such a wall it is 1, and no second run is made.
float HSimpleNHPPAcousPlane::LowWallWeight()
{
    float tallest = -1.0f;
    for (const auto& point : Profile().List()) {
        if (point->GetKind() != kPointBarrier || HasZeroHeight(*point))
            continue;
        const float height = WallHeight(*point);
        if (height < kLowWallBlendHeight && height > tallest)
            tallest = height;
    }
    if (tallest < 0.0f)
        return 1.0f;
    return tallest / kLowWallBlendHeight;
}

int32_t HSimpleNHPPAcousPlane::ComputeHeight(int16_t h)
{
    if (h < 0 || h > 2)
        return 0;
    // The weight must be read from the restored profile, before PrepareHeight can replace or thin
    // out the walls it depends on.
    RestorePointLists();
    const float weight = LowWallWeight();
    PrepareHeight(h);
    imagesSummed = 0;
    int32_t done = CalculateAttenuations(h);
    // These figures describe the run with the walls. They are stored now because a second run
    // overwrites hppCount, nhppBand and nhpp and adds to imagesSummed.
    heightHppCount[h] = hppCount;
    heightCutoffBand[h] = nhpp != nullptr ? nhppBand : 23;
    heightImageCount[h] = imagesSummed;
    if (weight >= 1.0f || done == 0)
        return done;
    float withWalls[kBandCount];
    // The second run writes to the same results row, so the first run's bands are set aside.
    std::copy(results[h], results[h] + kBandCount, withWalls);
    RestorePointLists();
    demoteWallsBelow = kLowWallBlendHeight;
    try {
        PrepareHeight(h);
        done = CalculateAttenuations(h);
    } catch (...) {
        // The limit is a member that every later preparation reads, so it must return to zero on
        // failure as well as on success.
        demoteWallsBelow = 0.0f;
        throw;
    }
    demoteWallsBelow = 0.0f;
    for (int b = 0; b < kBandCount; ++b) {
        const double wall = withWalls[b];
        const double ground = results[h][b];
        // Positive values are blended on a logarithmic scale: weight 0.5 with 0.01 and 1 gives
        // 0.1, not about 0.5. A zero has no logarithm, so such a band is blended linearly.
        if (wall > 0.0 && ground > 0.0)
            results[h][b] = static_cast<float>(std::exp(weight * std::log(wall) + (1.0 - weight) * std::log(ground)));
        else
            results[h][b] = static_cast<float>(weight * wall + (1.0 - weight) * ground);
    }
    return done;
}

// Edges are selected only after the last thinning, so that they are points of the final profile.
// Barriers are demoted after that, since the choice depends on which edges were selected.
int32_t HSimpleNHPPAcousPlane::PrepareHeight(int16_t h)
{
    HSimpleGroundPointList& profile = Profile();
    const float below = acousticParameters.thinningBelowTolerance;
    const float above = acousticParameters.thinningAboveTolerance;
    DemoteZeroHeightBarriers();
    profile.ThinTerrain(below, above, -1, -1);
    geometry->ApplyGroundZones();
    profile.ThinTerrain(below, above, -1, -1);
    SelectEdges(h);
    DemoteBarriers();

    const HVGSourcePoint* source = profile.Source();
    const HVGReceiverPoint* receiver = profile.Receiver();
    if (source != nullptr && receiver != nullptr) {
        const HVGGroundPoint* firstPoint = SelectedFirst();
        const HVGGroundPoint* secondPoint = SelectedSecond();
        HPoint first;
        HPoint second;
        if (firstPoint != nullptr)
            first = firstPoint->GetTopPoint(0);
        if (secondPoint != nullptr)
            second = secondPoint->GetTopPoint(0);
        // An edge that was not selected is passed as null rather than as a default point.
        // CalculateAttenuations later takes the fraction from the same geometry object.
        geometry->ComputeTreeZoneFraction(source->GetTopPoint(h), receiver->GetTopPoint(0),
                                          firstPoint != nullptr ? &first : nullptr,
                                          secondPoint != nullptr ? &second : nullptr);
    }
    return 1;
}

int32_t HSimpleNHPPAcousPlane::SelectEdges(int16_t h)
{
    // An NHPP mark of an earlier height must not survive into this one: the regression would count
    // the point as important.
    for (const auto& point : Profile().List())
        if (point->topIsNHPP != 0)
            point->SetTopIsNHPP(0);
    SelectHPPPair(h);
    // An NHPP is sought only with fewer than two HPPs. With two, the reset drops the one left by
    // an earlier height, which would otherwise split the bands.
    if (hppCount < 2)
        FindNHPP(h);
    else
        ResetNHPP();
    return 1;
}

// Finds the point strictly between a and b whose detour is shortest compared with the direct line.
// With ends 8 apart and a point 3 above the middle, the difference is 5 + 5 - 8 = 2. Buildings are
// passed over; if nothing remains, index is -1 and delta stays at 1e30.
int16_t HSimpleNHPPAcousPlane::FindNHPPCandidate(HVGGroundPoint* const* points, int16_t h, int16_t a, int16_t b,
                                                int16_t& index, float& delta)
{
    const HPoint start = points[a]->GetTopPoint(h);
    const HPoint end = points[b]->GetTopPoint(h);
    const float direct = HSegment(start, end).Length();
    index = -1;
    delta = 1e30f;
    for (int16_t i = static_cast<int16_t>(a + 1); i <= b - 1; ++i) {
        if (points[i]->GetKind() == kPointBuilding)
            continue;
        const HPoint via = points[i]->GetTopPoint(h);
        const float d = HSegment(start, via).Length() + HSegment(via, end).Length() - direct;
        if (d < delta) {
            index = i;
            // The detour cannot really be shorter than the direct line; a negative difference is
            // rounding and is stored as zero.
            delta = d < 0.0f ? 0.0f : d;
        }
    }
    return index;
}

// Returns 2 when no point qualifies and 1 otherwise, even if the best candidate is then rejected
// by the threshold. In that case nhpp is null.
int32_t HSimpleNHPPAcousPlane::FindNHPP(int16_t h)
{
    ResetNHPP();
    // The source and receiver are counted with the HPPs, so one HPP means three fixed points and
    // two spans to search.
    const int16_t expected = static_cast<int16_t>(hppCount + 2);
    // The profile does not change here; the candidates' list is kept between calls.
    const HGroundPointList::Snapshot& held = Profile().List().View();
    std::vector<HVGGroundPoint*>& points = candidatePoints;
    points.clear();
    points.reserve(held.size());
    int16_t hppIndex[4] = {-1, -1, -1, -1};
    int count = 0;
    for (const auto& point : held) {
        HVGGroundPoint* p = point.get();
        const int16_t i = static_cast<int16_t>(points.size());
        points.push_back(p);
        p->SetTopIsNHPP(0);
        const int32_t kind = p->GetKind();
        if (p->topIsHPP != 0 || kind == kPointSource || kind == kPointReceiver) {
            // Extra marks are still counted but not stored, so the array cannot overflow and the
            // mismatch below is still noticed.
            if (count < 4)
                hppIndex[count] = i;
            ++count;
        }
    }
    if (count != expected)
        throw ACOUS_WARNING("HPP Count Mismatch");

    int16_t best = -1;
    float bestDelta = 1e30f;
    if (expected == 2) {
        FindNHPPCandidate(points.data(), h, hppIndex[0], hppIndex[1], best, bestDelta);
        if (best < 0) {
            ResetNHPP();
            return 2;
        }
    } else {
        int16_t c1 = -1;
        int16_t c2 = -1;
        float d1 = 1e30f;
        float d2 = 1e30f;
        FindNHPPCandidate(points.data(), h, hppIndex[0], hppIndex[1], c1, d1);
        FindNHPPCandidate(points.data(), h, hppIndex[1], hppIndex[2], c2, d2);
        if (c1 < 0 && c2 < 0) {
            ResetNHPP();
            return 2;
        }
        if (c1 >= 0 && c2 < 0) {
            best = c1;
            bestDelta = d1;
        } else if (c1 < 0) {
            best = c2;
            bestDelta = d2;
        } else {
            const HVGSourcePoint* source = Profile().Source();
            const HVGReceiverPoint* receiver = Profile().Receiver();
            const HPoint middle = points[hppIndex[1]]->GetTopPoint(0);
            // With a candidate on each side of the HPP, path differences alone do not decide. Each
            // is paired with the HPP as a double edge at the ranking frequency, and the one giving
            // more attenuation wins; a tie goes to the source side.
            const float e1 = DoubleEdgeAttenuation(source->GetTopPoint(h), points[c1]->GetTopPoint(0), middle,
                                                   receiver->receiverPoint, acousticParameters.edgeRankingFrequency);
            const float e2 = DoubleEdgeAttenuation(source->GetTopPoint(h), middle, points[c2]->GetTopPoint(0),
                                                   receiver->receiverPoint, acousticParameters.edgeRankingFrequency);
            if (e1 < e2) {
                best = c2;
                bestDelta = d2;
            } else {
                best = c1;
                bestDelta = d1;
            }
        }
    }
    // A point too far from the line of sight is no NHPP. Below the threshold, a smaller difference
    // gives a higher changeover band.
    if (bestDelta >= acousticParameters.pathDifferenceThreshold) {
        ResetNHPP();
    } else {
        SetNHPPBand(bestDelta);
        nhpp = points[best];
        nhpp->SetTopIsNHPP(1);
    }
    return 1;
}

int32_t HSimpleNHPPAcousPlane::DemoteBarriers()
{
    HSimpleGroundPointList& profile = Profile();
    // Only barriers are replaced: a profile without them is left as it is, without taking room for a
    // copy of its points.
    if (profile.List().Any([](const HVGGroundPoint* p) { return IsAnyBarrier(p->GetKind()); })) {
        ReplaceDemotedBarriers();
        return 1;
    }
    ClearUnselectedHPPs();
    return 1;
}

// Of the points in hpps, only those of the selected pair keep their HPP mark.
void HSimpleNHPPAcousPlane::ClearUnselectedHPPs()
{
    for (HVGGroundPoint* hpp : hpps)
        if (!InSelectedPair(hpp))
            hpp->SetTopIsHPP(0);
}

void HSimpleNHPPAcousPlane::ReplaceDemotedBarriers()
{
    HSimpleGroundPointList& profile = Profile();
    // The copy holds the replaced barriers until the HPPs' marks are cleared: an HPP may be one of them,
    // and the profile's lists need not hold it any more.
    ScopedRoom<HGroundPointList::PointPointer> barriers;
    HGroundPointList::Snapshot& points = barriers.items;
    profile.List().SnapshotInto(points);
    for (const auto& held : points) {
        HVGGroundPoint* point = held.get();
        const int32_t kind = point->GetKind();
        if (!IsAnyBarrier(kind))
            continue;
        bool replace = false;
        // With an HPP present, plain walls that are neither selected nor the NHPP go, while berms
        // and reflective barriers with height stay. Without any HPP, barriers of all three kinds
        // go unless they are the NHPP. Zero height removes a barrier in both cases.
        if (hppCount >= 1 && kind == kPointBarrier && !InSelectedPair(point) && point->topIsNHPP == 0)
            replace = true;
        else if (HasZeroHeight(*point))
            replace = true;
        else if (hppCount == 0 && point->topIsNHPP == 0)
            replace = true;
        if (replace)
            profile.ReplaceWithGroundPoint(point, 0);
    }
    ClearUnselectedHPPs();
}

// Fits lines over successive point pairs until ComputeLine returns -1, and stores them in order
// with a null after the last. The regression's final argument is 1 for the low pass and 0 for the
// high one.
int32_t HSimpleNHPPAcousPlane::BuildRegressionSegments(HVGGroundPoint** points, int16_t n, int16_t h, int16_t frange,
                                                       HRegressionLineSegment** segments)
{
    HVGGroundRegression regression(points, n, h, frange == 0 ? 1 : 0);
    regression.FirstPair();
    int used = 0;
    while (true) {
        HSegment* line = nullptr;
        if (regression.ComputeLine(&line) == -1)
            break;
        HRegressionLineSegment* first = nullptr;
        HRegressionLineSegment* second = nullptr;
        regression.MakeRegressionLines(&first, &second);
        HRegressionLineSegment* made[2] = {first, first != nullptr ? second : nullptr};
        for (HRegressionLineSegment* segment : made) {
            if (segment == nullptr)
                continue;
            // One slot stays reserved for the closing null. Lines stored before the throw are
            // released by the caller's SegmentRelease.
            if (used >= kSegmentSlots - 1)
                throw ACOUS_WARNING("Too many regression lines");
            segments[used] = segment;
            if (Debug() != nullptr) {
                *Debug() << " i " << used << " " << segment->Line() << std::endl;
                *Debug() << "parent ";
                if (segment->Parent() != nullptr)
                    *Debug() << *segment->Parent();
                else
                    *Debug() << 0;
                *Debug() << std::endl;
            }
            ++used;
        }
        regression.NextPair();
    }
    segments[used] = nullptr;
    return 1;
}

int32_t HSimpleNHPPAcousPlane::CalculateAttenuations(int16_t h)
{
    if (h < 0 || h > 2)
        return 0;
    HSimpleGroundPointList& profile = Profile();
    const float treeFraction = geometry->TreeZoneFraction();
    const HVGSourcePoint* source = profile.Source();
    const HPoint sourcePosition = source != nullptr ? source->GetTopPoint(h) : HPoint();
    const int n = static_cast<int>(profile.List().Count());
    if (Debug() != nullptr) {
        *Debug() << " num_pts =  " << n << std::endl;
        *Debug() << " NHPP =  ";
        if (nhpp != nullptr)
            *Debug() << *nhpp;
        else
            *Debug() << 0;
        *Debug() << std::endl;
    }
    // Returning 0 leaves the results row untouched and makes ComputeHeight skip the blend.
    if (geometry->State() == 0)
        return 0;
    const HVGReflectiveBarrierPoint* reflector = profile.ReflectingBarrier();
    if (reflector != nullptr && HasZeroHeight(*reflector)) {
        // The tiny value stands for practically no sound, yet is positive, so it can still be
        // blended logarithmically.
        FillResults(1e-15);
        return 1;
    }
    HVGReceiverPoint* receiver = profile.Receiver();
    if (source == nullptr || receiver == nullptr)
        throw ACOUS_WARNING("HPP Count Mismatch");

    for (int16_t frange = 0; frange <= 1; ++frange) {
        if (Debug() != nullptr)
            *Debug() << " Start of for loop. " << std::endl;
        // Pass 0 covers the bands below nhppBand with the NHPP as an edge, and pass 1 those from
        // nhppBand to 20 without it. Band 12 gives 6 to 11 and then 12 to 20.
        if (frange == 1 && (nhppBand > 20 || nhpp == nullptr))
            continue;
        if (frange == 1) {
            const int32_t kind = nhpp->GetKind();
            // In the high range a wall acting as NHPP becomes ground. This must happen before the
            // list is viewed below, so that the pass sees the new point.
            if ((kind == kPointBarrier || kind == kPointReflectiveBarrier) && profile.List().Contains(nhpp))
                profile.ReplaceWithGroundPoint(nhpp, 0);
        }

        // The pass reads the profile's points in place: nothing in it changes the list (the regression
        // and the path level detach and insert no point of it), whose references keep them until it
        // ends. A copy of every reference only took and let go of each point's count.
        const HGroundPointList::Snapshot& held = profile.List().View();
        std::vector<HVGGroundPoint*>& points = passPoints;
        points.clear();
        points.reserve(held.size() + 10);
        for (const auto& item : held) {
            HVGGroundPoint* p = item.get();
            // Two points at the same x would form a vertical step in the ground, so the later one
            // is dropped. A plain wall is kept even there.
            if (!points.empty() && p->x == points.back()->x && p->GetKind() != kPointBarrier) {
                if (Debug() != nullptr) {
                    *Debug() << "Overlapping points" << std::endl;
                    *Debug() << "Current Point " << *p << std::endl;
                    *Debug() << "Prev. Point " << *points.back() << std::endl;
                    if (nhpp != nullptr)
                        *Debug() << "NHPP is " << *nhpp << std::endl;
                    else
                        *Debug() << "NHPP is NULL" << std::endl;
                }
                continue;
            }
            // A line left from the previous pass or height must not be taken for one of this pass.
            p->DeleteRegressionSegment();
            if (Debug() != nullptr)
                *Debug() << *p << std::endl;
            points.push_back(p);
        }
        const int16_t taken = static_cast<int16_t>(points.size());
        // The null ends the array but is not part of the count given to the regression.
        points.push_back(nullptr);

        HRegressionLineSegment* segments[kSegmentSlots] = {};
        if (Debug() != nullptr) {
            *Debug() << " num_pts =  " << taken << std::endl;
            *Debug() << " srcH " << h << " frange " << frange << std::endl;
        }
        // The regression lines belong to their parent points; they are let go however the pass ends.
        struct SegmentRelease {
            HRegressionLineSegment** segments;
            ~SegmentRelease()
            {
                // All slots are scanned, which works because the array starts out null. The level
                // object lives in an inner block, so it is gone before its lines are.
                for (int i = 0; i < kSegmentSlots; ++i) {
                    if (segments[i] != nullptr && segments[i]->Parent() != nullptr)
                        segments[i]->Parent()->DeleteRegressionSegment();
                    segments[i] = nullptr;
                }
            }
        } release{segments};

        BuildRegressionSegments(points.data(), taken, h, frange, segments);
        {
            // On the stack: an object of its size from the heap costs the allocator a consolidation of
            // its free lists on every pass. A plain object, not a std::optional: the optional's empty
            // state cleared all of the object's 2.5 kB on every pass before it was constructed.
            SoundPressureLevel level(segments, sourcePosition, receiver->GetTopPoint(0), receiver, treeFraction);
            if (Debug() != nullptr)
                *Debug() << " After creation of receiverlvl " << std::endl;
            level.SetSource(sourcePosition);
            if (frange == 0) {
                level.CalculateSoundPressureLevel(results[h], 6, static_cast<int16_t>(nhppBand - 1));
                if (Debug() != nullptr)
                    *Debug() << " After CalculateSoundPressureLevel (Low)" << std::endl;
            } else {
                level.CalculateSoundPressureLevel(results[h], nhppBand, 20);
                if (Debug() != nullptr)
                    *Debug() << " After CalculateSoundPressureLevel (High)" << std::endl;
            }
            imagesSummed += level.ImageCount();
        }
        if (Debug() != nullptr)
            *Debug() << " End of for loop. " << std::endl;
    }
    status = 0;
    if (Debug() != nullptr)
        *Debug() << "End HSimpleNHPPAcousPlane::CalculateAttenuations()" << std::endl;
    return 1;
}
