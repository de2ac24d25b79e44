#include "acoustic/reflectgeometry.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "acoustic/bandmaths.h"
#include "acoustic/boulanger.h"
#include "acoustic/buildingattenuator.h"
#include "acoustic/pathlevelstate.h"
#include "acoustic/regressionsegment.h"
#include "acoustic/surfaceimpedance.h"
#include "acoustic/vgpoint.h"
#include "x87functions.h"

namespace {

// std::fmod(a, kPathTwoPi) without the x87 remainder loop for the angles a path meets (within two
// turns of zero): the remainder is exact, and inside these ranges so is a single subtraction or
// addition of the divisor (the operands lie within a factor of two of each other). Anything else,
// NaN included, goes to the library's loop, made in place (X87Remainder: with a call here, the
// callers' extended values would be stored and loaded around it on every path). Inline, as the next:
// an extended argument of a call passes through memory. Inside one turn either way is |a| < 2 pi: one
// comparison instead of two (a NaN fails both forms).
[[gnu::always_inline]] inline long double RemainderOfTurn(long double a)
{
    if (std::fabs(a) < kPathTwoPi)
        return a;
    if (a >= kPathTwoPi && a < 2.0L * kPathTwoPi)
        return a - kPathTwoPi;
    if (a <= -kPathTwoPi && a > -2.0L * kPathTwoPi && a != -kPathTwoPi)
        return a + kPathTwoPi;
    return X87Remainder(a, kPathTwoPi);
}

// NormaliseAngle, inline for the links' angles.
[[gnu::always_inline]] inline long double TurnAngle(long double a)
{
    const long double r = RemainderOfTurn(a);
    return r > 0.0L ? r : r + kPathTwoPi;
}

}  // namespace

long double NormaliseAngle(long double a)
{
    return TurnAngle(a);
}

namespace {

int FirstBand()
{
    return pathLevelState.firstBand < 0 ? 0 : pathLevelState.firstBand;
}

int LastBand()
{
    return pathLevelState.lastBand >= kBandCount ? kBandCount - 1 : pathLevelState.lastBand;
}

bool InMirrorList(int16_t k)
{
    for (int16_t m = 0; m < pathLevelState.mirrorCount; ++m)
        if (pathLevelState.mirrors[m] == k)
            return true;
    return false;
}

bool IsReflectiveBarrier(const HVGGroundPoint* point)
{
    return point != nullptr && point->GetKind() == kPointReflectiveBarrier;
}

// The grazing angle between a mirror segment and a link direction.
float GrazingAngle(const VSegment& mirror, float direction)
{
    long double theta = std::fabs(mirror.Direction() - static_cast<long double>(direction));
    if (theta > kPathHalfPi)
        theta = kPathPi - theta;
    return static_cast<float>(theta);
}

// What a ray along the sight line meets at the mirror segment at grazing angle theta: the mirror's
// own surface, or the ground line of several surfaces with the reflection point.
LOSlink::Mirror DescribeMirror(const VSegment& mirror, const VSegment& sight, float theta)
{
    LOSlink::Mirror m;
    m.grazingAngle = theta;
    m.surface = mirror.surface;
    const HRegressionLineSegment* regression =
        mirror.owner != nullptr ? mirror.owner->GetRegressionSegment() : nullptr;
    const bool face = mirror.surfaceKind == kPointBarrier || mirror.surfaceKind == kPointReflectiveBarrier;
    if (face || regression == nullptr || regression->RemovedPointCount() <= 1)
        return m;
    const VPoint x = VSegment::IntersectionPoint(sight, mirror);
    // A sight line that does not reach the mirror: the ground at its start stands for the whole.
    if (x.IsUnset())
        return m;
    m.regression = regression;
    m.distance = static_cast<float>(VPoint::Distance(sight.start, x));
    m.x = static_cast<float>(x.x);
    m.y = static_cast<float>(x.y);
    m.start = static_cast<float>(mirror.start.x);
    m.end = static_cast<float>(mirror.end.x);
    return m;
}

// The reflection coefficients of one mirror for a ray of one length, per band of the calculation's
// range. The links and paths of one calculation meet the same mirror at the same angle and length again
// and again (the same link in several image geometries, paths of equal length), so they are kept,
// direct-mapped, for the calculation that made them.
struct MirrorReflection {
    struct Key {
        const HSurfaceImpedance* surface;
        const HRegressionLineSegment* regression;
        float values[7];  // grazing angle, distance, x, y, start, end, ray length
        int32_t first;
        int32_t last;
    };
    uint32_t calculation = 0;
    bool valid = false;
    // Every band of the key's range has both parts finite and not zero: a product that starts with
    // this mirror would copy them unchanged (StartBands), so they can be read in place.
    bool plain = false;
    Key key{};
    HComplex coefficients[kBandCount];
};

constexpr size_t kMirrorReflectionSlots = 256;

MirrorReflection& MirrorReflectionSlot(const MirrorReflection::Key& key)
{
    static std::vector<MirrorReflection> slots(kMirrorReflectionSlots);
    uint64_t hash = reinterpret_cast<uintptr_t>(key.regression) ^ (reinterpret_cast<uintptr_t>(key.surface) << 1);
    for (float value : key.values) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        hash = (hash ^ bits) * 0x100000001B3ull;
    }
    hash ^= static_cast<uint64_t>(key.first) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(key.last);
    return slots[(hash ^ (hash >> 32)) % kMirrorReflectionSlots];
}

// The kept reflection coefficients of a mirror with a surface or a ground line for a ray of length r,
// bands first..last; computed when the calculation has not asked for them yet.
const MirrorReflection& KeptReflection(const LOSlink::Mirror& m, float r, int first, int last)
{
    MirrorReflection::Key key;
    std::memset(&key, 0, sizeof key);
    key.surface = m.regression == nullptr ? m.surface : nullptr;
    key.regression = m.regression;
    const float values[7] = {m.grazingAngle, m.distance, m.x, m.y, m.start, m.end, r};
    std::copy(values, values + 7, key.values);
    key.first = first;
    key.last = last;
    MirrorReflection& slot = MirrorReflectionSlot(key);
    if (!slot.valid || slot.calculation != pathLevelState.calculation || std::memcmp(&slot.key, &key, sizeof key) != 0) {
        // The slot counts as filled only once every band is in: a warning thrown midway leaves it
        // empty, so the next ray with this key computes it afresh.
        slot.valid = false;
        if (m.regression == nullptr) {
            m.surface->ReflectionCoefficients(m.grazingAngle, r, BandRange(first, last), slot.coefficients);
        } else if (!HBoulangerSurfaceImpedance::WholePatchCoefficients(r, m.grazingAngle, m.distance, m.x, first, last,
                                                                       m.regression, m.start, m.end,
                                                                       slot.coefficients)) {
            HBoulangerSurfaceImpedance boulanger(r, m.grazingAngle, m.distance, m.x, m.y, first, last);
            boulanger.ReflectionCoefficients(m.grazingAngle, first, last, r, m.regression, m.start, m.end,
                                             slot.coefficients);
        }
        slot.plain = PlainBands(slot.coefficients, first, last);
        slot.calculation = pathLevelState.calculation;
        slot.key = key;
        slot.valid = true;
    }
    return slot;
}

// Multiplies bands first..last of transfer by the reflection coefficient of the mirror for a ray of
// length r; with start, sets them to one times that coefficient instead.
void MultiplyByReflection(HComplex* transfer, const LOSlink::Mirror& m, float r, int first, int last,
                          bool start = false)
{
    // A segment that belongs to no surface reflects fully.
    if (m.regression == nullptr && m.surface == nullptr) {
        if (start) {
            for (int b = first; b <= last; ++b)
                transfer[b] = HComplex(1.0, 0.0);
        }
        return;
    }
    const MirrorReflection& slot = KeptReflection(m, r, first, last);
    if (start)
        StartBands(transfer, slot.coefficients, first, last);
    else
        MultiplyBands(transfer, slot.coefficients, first, last);
}

}  // namespace

namespace {

// The first band from first on of a pair that PlainBands would not find plain, or of the single band
// left over: two bands at a time with AVX2, the magnitudes of all four parts compared with 0 and with
// the largest double. The comparisons are quiet ones; PlainBands looks at the band returned again, so
// it raises what the band-by-band form raises and nothing more.
__attribute__((target("avx2"))) int PlainBandPairs(const HComplex* q, int first, int last)
{
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m256d largest = _mm256_set1_pd(std::numeric_limits<double>::max());
    int b = first;
    for (; b + 1 <= last; b += 2) {
        const __m256d parts = _mm256_and_pd(_mm256_loadu_pd(reinterpret_cast<const double*>(q + b)), magnitude);
        const __m256d plain = _mm256_and_pd(_mm256_cmp_pd(parts, _mm256_setzero_pd(), _CMP_GT_OQ),
                                            _mm256_cmp_pd(parts, largest, _CMP_LE_OQ));
        if (_mm256_movemask_pd(plain) != 0xF)
            break;
    }
    return b;
}

}  // namespace

// Both parts of every band finite and not zero, as StartBandsEach tells them apart.
bool PlainBands(const HComplex* q, int first, int last)
{
    constexpr double largest = std::numeric_limits<double>::max();
    if (HasWideLanes())
        first = PlainBandPairs(q, first, last);
    for (int b = first; b <= last; ++b) {
        const double re = std::fabs(q[b].real());
        const double im = std::fabs(q[b].imag());
        if (!(re > 0.0 && re <= largest && im > 0.0 && im <= largest))
            return false;
    }
    return true;
}

LOSlink::LOSlink()
{
    for (int b = 0; b < kBandCount; ++b) {
        buildingAttenuation[b] = 0.0f;
        transfer[b] = HComplex(0.0, 0.0);
    }
}

void LOSlink::Arrival(const ReflectGeometry& geometry, int16_t e, bool mirrorSign)
{
    const VSegment& face = geometry.segments[e];
    const long double phi = TurnAngle(face.Direction() + kPathPi);
    const long double dir = direction;
    const long double psi = TurnAngle(dir + kPathPi);
    long double arrival = 0.0L;
    if (std::fabs(psi - phi) > 1e-6L) {
        arrival = face.reversed != 0 ? TurnAngle(dir + kPathPi - phi) : TurnAngle(kPathPi - dir + phi);
        if (arrival > kPathPi)
            arrival = kPathTwoPi - arrival;
        if (mirrorSign && InMirrorList(e))
            arrival = -arrival;
    }
    arrivalAngle = static_cast<float>(arrival);
}

void LOSlink::Departure(const ReflectGeometry& geometry, int16_t i)
{
    if (i < 1) {
        departureAngle = kNoLinkAngle;
        return;
    }
    const VSegment& face = geometry.segments[i - 1];
    const long double phi = RemainderOfTurn(face.Direction() + kPathPi);
    const long double dir = direction;
    departureAngle = static_cast<float>(face.reversed != 0 ? TurnAngle(dir - phi)
                                                           : TurnAngle(kPathTwoPi - dir + phi));
}

void LOSlink::Buildings(const ReflectGeometry& geometry, int16_t first, int16_t last, const VSegment& sight)
{
    ClearBuildings();
    if (geometry.noBuildingRows)
        return;
    CrossRows(geometry, first, last, sight);
}

void LOSlink::ClearBuildings()
{
    // The bands are written only where rows are crossed, which counts them: a link that crossed none
    // holds zeros from its construction or its last calculation.
    if (buildingCount != 0) {
        for (int b = 0; b < kBandCount; ++b)
            buildingAttenuation[b] = 0.0f;
        buildingCount = 0;
    }
}

void LOSlink::CrossRows(const ReflectGeometry& geometry, int16_t first, int16_t last, const VSegment& sight)
{
    int reference = acousticParameters.referenceBand;
    if (reference < 0 || reference >= kBandCount)
        reference = 11;
    for (int16_t k = first; k <= last; ++k) {
        const HABuildingAttenuator* attenuator = geometry.segments[k].BuildingAttenuator();
        if (attenuator == nullptr)
            continue;
        int16_t crossed = 0;
        float attenuation[kBandCount];
        attenuator->Attenuate(sight, crossed, attenuation);
        if (crossed <= 0)
            continue;
        buildingCount = static_cast<int16_t>(buildingCount + crossed);
        if (buildingAttenuation[reference] < attenuation[reference]) {
            for (int b = 0; b < kBandCount; ++b)
                buildingAttenuation[b] = attenuation[b];
        }
    }
}

void LOSlink::ApplyMirror(const ReflectGeometry& geometry, int16_t k, const VSegment& sight)
{
    const VSegment& mirror = geometry.segments[k];
    Mirror m = DescribeMirror(mirror, sight, GrazingAngle(mirror, direction));
    m.segment = k;
    // Recorded mirrors are reflected by the path that takes the link, with its own length: most links
    // are only ever part of bent paths, whose length differs from theirs.
    if (mirrorCount >= 0 && mirrorCount < kMaximumMirrors) {
        mirrors[mirrorCount++] = m;
        return;
    }
    CarryReflections(m);
}

void LOSlink::CarryReflections(const Mirror& m)
{
    // One mirror too many: the link carries all its reflections with its own length, in their order
    // (its transfer is read only then, so it is started only here, at the first mirror too many).
    if (mirrorCount >= 0) {
        for (int b = FirstBand(); b <= LastBand(); ++b)
            transfer[b] = HComplex(1.0, 0.0);
    }
    for (int16_t k = 0; k < mirrorCount; ++k)
        MultiplyByReflection(transfer, mirrors[k], length, FirstBand(), LastBand());
    mirrorCount = -1;
    MultiplyByReflection(transfer, m, length, FirstBand(), LastBand());
}

void LOSlink::Reflect(const Mirror& mirror, float pathLength, int first, int last, HComplex* out)
{
    MultiplyByReflection(out, mirror, pathLength, first, last);
}

const HComplex* LOSlink::PlainReflection(const Mirror& mirror, float pathLength, int first, int last)
{
    const MirrorReflection& slot = KeptReflection(mirror, pathLength, first, last);
    return slot.plain ? slot.coefficients : nullptr;
}

void LOSlink::StartReflect(const Mirror& mirror, float pathLength, int first, int last, HComplex* out)
{
    MultiplyByReflection(out, mirror, pathLength, first, last, true);
}

void LOSlink::Compute(const ReflectGeometry& geometry, int16_t i, int16_t e, const VSegment& sight)
{
    const int16_t n = pathLevelState.nodeCount;
    const int16_t j = static_cast<int16_t>(e + 1);
    direction = static_cast<float>(sight.direction);
    length = static_cast<float>(sight.length);
    mirrorCount = 0;

    if (j < n - 1) {
        wedgeAngle = geometry.wedgeAngles[e];
        Arrival(geometry, e, true);
    } else {
        // The receiver has no wedge and no arrival face.
        wedgeAngle = kNoLinkAngle;
        arrivalAngle = kNoLinkAngle;
    }
    Departure(geometry, i);

    for (int16_t m = 0; m < pathLevelState.mirrorCount; ++m) {
        const int16_t k = pathLevelState.mirrors[m];
        const bool meetsAtEnd = k == e || k == j;
        if (meetsAtEnd && j != n - 1 && !IsReflectiveBarrier(geometry.segments[k].owner))
            continue;
        ApplyMirror(geometry, k, sight);
    }
    Buildings(geometry, i, e, sight);
}

void LOSlink::DeferAlongFromSource(const ReflectGeometry& geometry)
{
    // The length ComputeAlong gives the line it makes from the source to the end of segment 0.
    length = static_cast<float>(VPoint::Distance(geometry.source, geometry.segments[0].end));
    pending = true;
}

void LOSlink::ComputeAlong(const ReflectGeometry& geometry, int16_t i)
{
    const int16_t n = pathLevelState.nodeCount;
    mirrorCount = 0;
    pending = false;
    // The link along segment i, with its sight line: the segment itself between inner nodes, else a
    // line from the source or to the receiver. Only a mirror or building rows on the way read the line
    // itself (sight); else its direction and length are all it gives, taken without making it.
    const bool towardsReflector = i < n - 2 && IsReflectiveBarrier(geometry.segments[i + 1].owner);
    const auto along = [&](long double sightDirection, long double sightLength, const VSegment* sight, bool grounded) {
        direction = static_cast<float>(sightDirection);
        length = static_cast<float>(sightLength);

        if (i < n - 2) {
            wedgeAngle = geometry.wedgeAngles[i];
            Arrival(geometry, i, false);
            const bool negate = geometry.segments[i].order > geometry.segments[i + 1].order ||
                                (i == 0 && geometry.segments[1].order < geometry.order);
            if (negate)
                arrivalAngle = -arrivalAngle;
        } else {
            wedgeAngle = kNoLinkAngle;
            arrivalAngle = kNoLinkAngle;
        }
        Departure(geometry, i);

        if (grounded || towardsReflector) {
            const int16_t r = grounded ? static_cast<int16_t>(n - 2) : static_cast<int16_t>(i + 1);
            ApplyMirror(geometry, r, *sight);
        }
        if (sight != nullptr)
            Buildings(geometry, i, i, *sight);
        else
            ClearBuildings();
    };
    if (n > 2 && i < n - 2 && i > 0) {
        const VSegment& segment = geometry.segments[i];
        along(segment.Direction(), segment.length, &segment, false);
        return;
    }
    const bool fromSource = n <= 2 || i < n - 2;
    const VPoint& from = fromSource ? geometry.source : geometry.segments[i].start;
    const VPoint& to = n > 2 && i < n - 2 ? geometry.segments[0].end : geometry.receiver;
    const bool grounded = n <= 2 && geometry.order > 0;
    if (!grounded && !towardsReflector && geometry.noBuildingRows) {
        along(VSegment::DirectionOf(from, to), VPoint::Distance(from, to), nullptr, false);
        return;
    }
    VSegment made(from, to, fromSource ? geometry.order : geometry.segments[i].order, 0);
    made.ComputeLength();
    along(made.Direction(), made.length, &made, grounded);
}

int32_t LineOfSight(const Deflection& from, const Deflection& to, const VRun& line, const ReflectGeometry& geometry,
                    int16_t i, int16_t j, const int16_t* orderTags, uint64_t mirrorTags, LOSlink& link,
                    int16_t metMirror)
{
    const int16_t n = pathLevelState.nodeCount;
    const int16_t first = i == 0 ? 0 : static_cast<int16_t>(i + 1);
    const int16_t last = j == n - 1 ? static_cast<int16_t>(n - 2) : j;
    const int16_t order = i == 0 ? geometry.order : geometry.segments[i].order;
    // Most sight lines are found blocked by their intersections alone: they are tested as their points
    // and run, and made a segment (what their owners give, their length and their angles) only when a
    // test of facing or the link needs it.
    //
    // The mirrors among the segments first..last, in order. Past 64 segments the tags are read one by
    // one; the bits give the same list. As bits (the usual case: no more segments than the list holds)
    // they are tested straight away and listed only while the sight line meets them.
    pathLevelState.mirrorCount = 0;
    const int16_t end = last < geometry.count - 1 ? last : static_cast<int16_t>(geometry.count - 1);
    const int16_t room = static_cast<int16_t>(pathLevelState.mirrors.size());
    uint64_t listed = 0;
    bool bitsListed = false;
    if (end < 64) {
        uint64_t bits = first <= end ? (mirrorTags >> first) << first : 0;
        if (end < 63)
            bits &= (uint64_t{1} << (end + 1)) - 1;
        if (end - first < room) {
            listed = bits;
            bitsListed = true;
        } else {
            while (bits != 0 && pathLevelState.mirrorCount < room) {
                const int16_t k = static_cast<int16_t>(__builtin_ctzll(bits));
                bits &= bits - 1;
                pathLevelState.mirrors[pathLevelState.mirrorCount++] = k;
                listed |= uint64_t{1} << k;
            }
        }
    } else {
        for (int16_t k = first; k <= end; ++k) {
            if (orderTags[k] != kNoMirrorTag && pathLevelState.mirrorCount < room)
                pathLevelState.mirrors[pathLevelState.mirrorCount++] = k;
        }
    }

    // The sight line is visible when it meets every mirror from its open side and no other segment,
    // except the one ending at its target from the open side. The tests of points alone come first:
    // most sight lines fail one of them, and only the rest need the sight line's angles.
    if (bitsListed) {
        for (uint64_t bits = listed; bits != 0; bits &= bits - 1) {
            const int16_t k = static_cast<int16_t>(__builtin_ctzll(bits));
            if (k != metMirror && !VSegment::Intersects(geometry.segments[k], line))
                return 0;
            pathLevelState.mirrors[pathLevelState.mirrorCount++] = k;
        }
    } else {
        for (int16_t m = 0; m < pathLevelState.mirrorCount; ++m) {
            if (!VSegment::Intersects(geometry.segments[pathLevelState.mirrors[m]], line))
                return 0;
        }
    }
    // The other segments up to the one ending at the target (j - 1); the mirrors are told by their
    // bits where they were listed as bits (then every segment tested lies below 64).
    const VSegment* lastObstacle = nullptr;
    const int16_t stop = j - 1 < geometry.count - 1 ? static_cast<int16_t>(j - 1) : static_cast<int16_t>(geometry.count - 1);
    const VSegment* segments = geometry.segments.data();
    const auto blocks = [&](int16_t k) {
        const VSegment& obstacle = segments[k];
        if (VSegment::Intersects(obstacle, line) && !VPoint::IsNear(obstacle.start, line.start)) {
            if (k != j - 1)
                return true;
            lastObstacle = &obstacle;
        }
        return false;
    };
    if (end < 64) {
        for (int16_t k = first; k <= stop; ++k) {
            if (((listed >> k) & 1u) == 0 && blocks(k))
                return 0;
        }
    } else {
        for (int16_t k = first; k <= stop; ++k) {
            if (!InMirrorList(k) && blocks(k))
                return 0;
        }
    }
    VSegment sight(from, to, order, 0, VSegment::PointsOnly{});
    sight.ComputeAngles();
    for (int16_t m = 0; m < pathLevelState.mirrorCount; ++m) {
        const VSegment& mirror = geometry.segments[pathLevelState.mirrors[m]];
        if (VSegment::Faces(mirror, sight) && !VPoint::IsNear(sight.end, mirror.start))
            return 0;
    }
    if (lastObstacle != nullptr && !VSegment::Faces(*lastObstacle, sight))
        return 0;
    sight.TakeOwners(from, to);
    sight.ComputeLength();
    link.Compute(geometry, i, static_cast<int16_t>(j - 1), sight);
    return 1;
}
