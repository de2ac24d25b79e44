#include "acoustic/boulanger.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>

#include "acoustic/bandmaths.h"
#include "acoustic/calculationexception.h"
#include "acoustic/regressionsegment.h"
#include "acoustic/surfaceimpedance.h"
#include "acoustic/vgpoint.h"

namespace {

// A third of the half wavelength at each band centre, (1/3) 345 / (2 f).
struct Deltas {
    float values[kBandCount];
    // No band's delta above that of a band below it (the centres rise): then the first band of a
    // range has its largest delta and the last its smallest.
    bool falling = true;
    Deltas()
    {
        for (int b = 0; b < kBandCount; ++b) {
            values[b] = (1.0f / 3.0f) * 345.0f / (2.0f * bandCentres[b]);
            falling = falling && (b == 0 || values[b] <= values[b - 1]);
        }
    }
};

const Deltas& TheDeltas()
{
    static const Deltas deltas;
    return deltas;
}

const float* BandDeltas()
{
    return TheDeltas().values;
}

// The axes of the ellipse constructor for all bands, eight at a time: the same single-precision
// operations per lane (a 256-bit square root rounds each lane as the 128-bit one does), each value
// widened to double precision. Sets the bits of the bands with an axis of 0 in degenerate where it held
// none yet, as the constructor's loop does; returns the first band not done.
__attribute__((target("avx2"))) int AxesByEight(const float* deltas, float length, double* major, double* minor,
                                                int& degenerate)
{
    static_assert(kBandCount % 8 == 0);
    const __m256 halfLength = _mm256_set1_ps(length / 2.0f);
    const __m256 fullLength = _mm256_set1_ps(length);
    const __m256 zero = _mm256_setzero_ps();
    for (int b = 0; b < kBandCount; b += 8) {
        const __m256 delta = _mm256_loadu_ps(deltas + b);
        const __m256 a = _mm256_add_ps(halfLength, delta);
        const __m256 m = _mm256_sqrt_ps(_mm256_mul_ps(_mm256_add_ps(fullLength, delta), delta));
        _mm256_storeu_pd(major + b, _mm256_cvtps_pd(_mm256_castps256_ps128(a)));
        _mm256_storeu_pd(major + b + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)));
        _mm256_storeu_pd(minor + b, _mm256_cvtps_pd(_mm256_castps256_ps128(m)));
        _mm256_storeu_pd(minor + b + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(m, 1)));
        const int zeros = _mm256_movemask_ps(
            _mm256_or_ps(_mm256_cmp_ps(a, zero, _CMP_EQ_OQ), _mm256_cmp_ps(m, zero, _CMP_EQ_OQ)));
        if (zeros != 0 && degenerate == 0)
            degenerate = (zeros << b);
    }
    return kBandCount;
}

}  // namespace

FresnelEllipseObject::FresnelEllipseObject(float length, float grazing, float distance, const HPoint& reflection,
                                           int firstBand, int lastBand)
    : reflectionPoint(reflection.x, reflection.y),
      pathLength(length),
      grazingAngle(grazing),
      distanceToReflection(distance)
{
    centreOffset = length / 2.0 - distance;
    const double c = centreOffset;
    cosGrazing = std::cos(static_cast<double>(grazing));
    const double sinGrazing = std::sin(static_cast<double>(grazing));
    sinGrazingSquared = sinGrazing * sinGrazing;
    const double cos2 = cosGrazing * cosGrazing;
    // Per band the axes a = L / 2 + delta and m = sqrt((L + delta) delta), delta a third of the half
    // wavelength at the band centre; four bands at a time, with the same single-precision operations.
    static_assert(kBandCount % 4 == 0);
    const float* deltas = BandDeltas();
    const __m128 halfLength = _mm_set1_ps(length / 2.0f);
    const __m128 fullLength = _mm_set1_ps(length);
    // A band with an axis of 0 makes no ellipse (the first such band is marked before the warning).
    const __m128 zero = _mm_setzero_ps();
    int degenerate = 0;
    for (int b = HasWideLanes() ? AxesByEight(deltas, length, semiMajorAxes, semiMinorAxes, degenerate) : 0;
         b < kBandCount; b += 4) {
        const __m128 delta = _mm_loadu_ps(deltas + b);
        const __m128 a = _mm_add_ps(halfLength, delta);
        const __m128 m = _mm_sqrt_ps(_mm_mul_ps(_mm_add_ps(fullLength, delta), delta));
        _mm_storeu_pd(semiMajorAxes + b, _mm_cvtps_pd(a));
        _mm_storeu_pd(semiMajorAxes + b + 2, _mm_cvtps_pd(_mm_movehl_ps(a, a)));
        _mm_storeu_pd(semiMinorAxes + b, _mm_cvtps_pd(m));
        _mm_storeu_pd(semiMinorAxes + b + 2, _mm_cvtps_pd(_mm_movehl_ps(m, m)));
        const int zeros = _mm_movemask_ps(_mm_or_ps(_mm_cmpeq_ps(a, zero), _mm_cmpeq_ps(m, zero)));
        if (zeros != 0 && degenerate == 0)
            degenerate = (zeros << b);
    }
    if (degenerate != 0) {
        int b = 0;
        while (((degenerate >> b) & 1) == 0)
            ++b;
        xExtents[b] = {1.0, 1.0};
        throw ACOUS_WARNING("Error in Boulanger Calculation");
    }
    // The bands not asked for read as 0..0 (all bits zero), each end cleared in one go.
    const int below = firstBand < 0 ? 0 : (firstBand < kBandCount ? firstBand : kBandCount);
    const int above = lastBand < 0 ? 0 : (lastBand < kBandCount ? lastBand + 1 : kBandCount);
    std::memset(xExtents, 0, static_cast<size_t>(below) * sizeof(Extent));
    std::memset(xExtents + above, 0, static_cast<size_t>(kBandCount - above) * sizeof(Extent));
    // The extents of the bands asked for, four bands at a time where the processor has AVX2, else
    // two: per band
    //   dd = sin^2 / m^2 + cos^2 / a^2,  e = c cos / a^2,
    //   half = sqrt(1 / dd - c^2 sin^2 / (dd^2 a^2 m^2)),  middle = x - e / dd,
    // each operation the same double-precision one as written out per band. The reflection point lies
    // inside the ellipsoid, so the chord is real; rounding may leave a tiny negative radicand, which
    // counts as a single point.
    const int first = firstBand < 0 ? 0 : firstBand;
    const int last = lastBand >= kBandCount ? kBandCount - 1 : lastBand;
    const double x = static_cast<double>(reflection.x);
    const int done = HasWideLanes() ? ExtentsByFour(first, last, cos2, c, x) : first;
    const __m128d sin2 = _mm_set1_pd(sinGrazingSquared);
    const __m128d cosine2 = _mm_set1_pd(cos2);
    const __m128d cCos = _mm_set1_pd(c * cosGrazing);
    const __m128d ccSin2 = _mm_set1_pd(c * c * sinGrazingSquared);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d xx = _mm_set1_pd(x);
    for (int b = done; b <= last; b += 2) {
        const int next = b + 1 <= last ? b + 1 : b;
        const __m128d m = _mm_set_pd(semiMinorAxes[next], semiMinorAxes[b]);
        const __m128d a = _mm_set_pd(semiMajorAxes[next], semiMajorAxes[b]);
        const __m128d m2 = _mm_mul_pd(m, m);
        const __m128d a2 = _mm_mul_pd(a, a);
        const __m128d dd = _mm_add_pd(_mm_div_pd(sin2, m2), _mm_div_pd(cosine2, a2));
        const __m128d e = _mm_div_pd(cCos, a2);
        const __m128d product = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(dd, dd), a2), m2);
        const __m128d radicand = _mm_sub_pd(_mm_div_pd(one, dd), _mm_div_pd(ccSin2, product));
        const __m128d half = _mm_and_pd(_mm_cmpgt_pd(radicand, _mm_setzero_pd()), _mm_sqrt_pd(radicand));
        const __m128d middle = _mm_sub_pd(xx, _mm_div_pd(e, dd));
        double low[2];
        double high[2];
        _mm_storeu_pd(low, _mm_sub_pd(middle, half));
        _mm_storeu_pd(high, _mm_add_pd(middle, half));
        xExtents[b] = {low[0], high[0]};
        xExtents[next] = {low[1], high[1]};
    }
}

__attribute__((target("avx2"))) int FresnelEllipseObject::ExtentsByFour(int first, int last, double cos2, double c,
                                                                       double x)
{
    const __m256d sin2 = _mm256_set1_pd(sinGrazingSquared);
    const __m256d cosine2 = _mm256_set1_pd(cos2);
    const __m256d cCos = _mm256_set1_pd(c * cosGrazing);
    const __m256d ccSin2 = _mm256_set1_pd(c * c * sinGrazingSquared);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d xx = _mm256_set1_pd(x);
    // Whole fours, then the last four bands once more where a remainder is left (overlapping the
    // block before: a band's extent comes out the same in any block).
    int b = first;
    while (b <= last) {
        if (b + 3 > last) {
            if (last - 3 < first)
                break;
            b = last - 3;
        }
        const __m256d m = _mm256_loadu_pd(semiMinorAxes + b);
        const __m256d a = _mm256_loadu_pd(semiMajorAxes + b);
        const __m256d m2 = _mm256_mul_pd(m, m);
        const __m256d a2 = _mm256_mul_pd(a, a);
        const __m256d dd = _mm256_add_pd(_mm256_div_pd(sin2, m2), _mm256_div_pd(cosine2, a2));
        const __m256d e = _mm256_div_pd(cCos, a2);
        const __m256d product = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(dd, dd), a2), m2);
        const __m256d radicand = _mm256_sub_pd(_mm256_div_pd(one, dd), _mm256_div_pd(ccSin2, product));
        const __m256d half = _mm256_and_pd(_mm256_cmp_pd(radicand, _mm256_setzero_pd(), _CMP_GT_OQ),
                                           _mm256_sqrt_pd(radicand));
        const __m256d middle = _mm256_sub_pd(xx, _mm256_div_pd(e, dd));
        double low[4];
        double high[4];
        _mm256_storeu_pd(low, _mm256_sub_pd(middle, half));
        _mm256_storeu_pd(high, _mm256_add_pd(middle, half));
        for (int lane = 0; lane < 4; ++lane)
            xExtents[b + lane] = {low[lane], high[lane]};
        b += 4;
    }
    return b;
}

void FresnelEllipseObject::GetExtent(int16_t band, float& first, float& last) const
{
    if (band < 0 || band >= kBandCount) {
        first = last = 0.0f;
        return;
    }
    first = static_cast<float>(xExtents[band].first);
    last = static_cast<float>(xExtents[band].second);
}

void ReflectionCoeffArray::Clear()
{
    for (Entry& entry : entries)
        entry = Entry();
    count = 0;
}

void ReflectionCoeffArray::Add(float weight, HSurfaceImpedance* surface)
{
    if (surface == nullptr)
        return;
    Add(weight, surface, surface->GetFlowResistivity());
}

void ReflectionCoeffArray::Add(float weight, HSurfaceImpedance* surface, float key)
{
    if (surface == nullptr)
        return;
    for (int i = 0; i < count && i < kEntries; ++i) {
        if (entries[i].key == key) {
            entries[i].weight += weight;
            return;
        }
    }
    if (count < kEntries) {
        entries[count].weight = weight;
        entries[count].surface = surface;
        entries[count].key = key;
        ++count;
    }
}

HBoulangerSurfaceImpedance::HBoulangerSurfaceImpedance(float length, float grazing, float distance, float x,
                                                       float y, int firstBand, int lastBand)
    : ellipse(length, grazing, distance, HPoint(x, y), firstBand, lastBand)
{
}

namespace {

// PatchOverlap, inline for the weighing of every band.
[[gnu::always_inline]] inline float Overlap(float a1, float a2, float b1, float b2)
{
    if (a2 < b1 || b2 < a1 || a2 < a1 || b2 < b1)
        return 0.0f;
    const float high = a2 < b2 ? a2 : b2;
    const float low = a1 > b1 ? a1 : b1;
    const float overlap = high - low;
    if (overlap < 0.0f)
        throw ACOUS_WARNING("Boulanger patch < 0");
    return overlap;
}

// The weights of one patch for bands first..last, four bands at a time (the last four once more,
// overlapping the block before: a band's weight comes out the same in any block): per lane the
// operations of the band-by-band weighing in ReflectionCoefficients (the extent rounded to single
// precision and clipped to [low, high] as ClippedExtent does, the test of its span, Overlap and the
// quotient with its test), setting weights[b] and bit b of mask for the bands that take a weight.
// Returns the first band not done: a block with an extent that is no number, or with a band whose
// overlap would come out negative (where the band-by-band form throws), is left to that form, as are
// all bands when a bound is no number or fewer than four are asked. The comparisons meet no NaN, and a
// lane the band-by-band form does not divide divides 0 by 1: no flag is raised that the band-by-band
// form would not raise.
int PatchWeightsByFour(const FresnelEllipseObject::Extent* extents, float low, float high, float patchStart,
                       float patchEnd, int first, int last, float* weights, uint32_t& mask)
{
    if (std::isnan(low) || std::isnan(high) || std::isnan(patchStart) || std::isnan(patchEnd))
        return first;
    const __m128 lo = _mm_set1_ps(low);
    const __m128 hi = _mm_set1_ps(high);
    const __m128 a1 = _mm_set1_ps(patchStart);
    const __m128 a2 = _mm_set1_ps(patchEnd);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 rangeOrdered = low <= high ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : zero;
    const auto block = [&](int b) {
        // The extents' first and second values of the four bands, each rounded as GetExtent rounds it.
        const double* e = reinterpret_cast<const double*>(extents + b);
        const __m128 bands01 = _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(e)), _mm_cvtpd_ps(_mm_loadu_pd(e + 2)));
        const __m128 bands23 = _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(e + 4)), _mm_cvtpd_ps(_mm_loadu_pd(e + 6)));
        const __m128 start = _mm_shuffle_ps(bands01, bands23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 end = _mm_shuffle_ps(bands01, bands23, _MM_SHUFFLE(3, 1, 3, 1));
        if (_mm_movemask_ps(_mm_cmpunord_ps(start, end)) != 0)
            return false;
        // ClippedExtent: inside [low, high] where they meet, else the empty extent at its start.
        const __m128 meets = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(lo, end), _mm_cmple_ps(start, hi)),
                                        _mm_and_ps(_mm_cmple_ps(start, end), rangeOrdered));
        const __m128 clippedStart = _mm_or_ps(_mm_and_ps(meets, _mm_max_ps(start, lo)), _mm_andnot_ps(meets, start));
        const __m128 clippedEnd = _mm_or_ps(_mm_and_ps(meets, _mm_min_ps(end, hi)), _mm_andnot_ps(meets, start));
        const __m128 span = _mm_sub_ps(clippedEnd, clippedStart);
        const __m128 spanned =
            _mm_or_ps(_mm_cmple_ps(span, _mm_set1_ps(-1e-5f)), _mm_cmpge_ps(span, _mm_set1_ps(1e-5f)));
        // Overlap(patchStart, patchEnd, clippedStart, clippedEnd).
        const __m128 apart = _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(a2, clippedStart), _mm_cmplt_ps(clippedEnd, a1)),
                                       _mm_or_ps(_mm_cmplt_ps(a2, a1), _mm_cmplt_ps(clippedEnd, clippedStart)));
        const __m128 difference = _mm_sub_ps(_mm_min_ps(a2, clippedEnd), _mm_max_ps(a1, clippedStart));
        if (_mm_movemask_ps(_mm_and_ps(spanned, _mm_andnot_ps(apart, _mm_cmplt_ps(difference, zero)))) != 0)
            return false;
        const __m128 overlap = _mm_andnot_ps(apart, difference);
        const __m128 positive = _mm_and_ps(spanned, _mm_cmpgt_ps(overlap, zero));
        const __m128 weight = _mm_div_ps(_mm_and_ps(positive, overlap),
                                         _mm_or_ps(_mm_and_ps(spanned, span), _mm_andnot_ps(spanned, one)));
        const int taken = _mm_movemask_ps(_mm_and_ps(positive, _mm_cmpgt_ps(weight, zero)));
        _mm_storeu_ps(weights + b, weight);
        mask |= static_cast<uint32_t>(taken) << b;
        return true;
    };
    int b = first;
    for (; b + 3 <= last; b += 4) {
        if (!block(b))
            return b;
    }
    if (b <= last && last - 3 >= first && block(last - 3))
        return last + 1;
    return b;
}

}  // namespace

float HBoulangerSurfaceImpedance::PatchOverlap(float a1, float a2, float b1, float b2)
{
    return Overlap(a1, a2, b1, b2);
}

std::vector<HBoulangerSurfaceImpedance::Patch>& HBoulangerSurfaceImpedance::PatchStorage()
{
    static std::vector<Patch> storage;
    return storage;
}

void HBoulangerSurfaceImpedance::PreparePatches(const HRegressionLineSegment* line, float s0, float s1)
{
    std::vector<Patch>& patches = PatchStorage();
    patches.clear();
    previousPoint = nullptr;
    currentPoint = nullptr;
    if (line == nullptr)
        return;
    for (const auto& record : line->RemovedPoints()) {
        currentPoint = record.get();
        if (previousPoint != nullptr) {
            float start = previousPoint->Fraction() * (s1 - s0) + s0;
            float end = currentPoint->Fraction() * (s1 - s0) + s0;
            if (end < start) {
                const float swap = start;
                start = end;
                end = swap;
            }
            HVGGroundPoint* ground = previousPoint->Point();
            HSurfaceImpedance* surface = ground != nullptr ? &ground->impedance : nullptr;
            patches.push_back({start, end, surface, surface != nullptr ? surface->GetFlowResistivity() : 0.0f});
        }
        previousPoint = currentPoint;
    }
}

// Inlined into both weighings: it runs once per band and reflection.
[[gnu::always_inline]] inline void HBoulangerSurfaceImpedance::ClippedExtent(int16_t band, float low, float high,
                                                                            float& start, float& end) const
{
    ellipse.GetExtent(band, start, end);
    if (low <= end && start <= high && start <= end && low <= high) {
        start = start > low ? start : low;
        end = end < high ? end : high;
    } else {
        end = start;
    }
}

bool HBoulangerSurfaceImpedance::WeighPatches(int16_t band, float s0, float s1)
{
    segmentStart = s0;
    segmentEnd = s1;
    if (s1 < s0) {
        segmentStart = s1;
        segmentEnd = s0;
    }
    ClippedExtent(band, segmentStart, segmentEnd, ellipseStart, ellipseEnd);
    ellipseLength = ellipseEnd - ellipseStart;
    // Also an ellipse that is no number at all has no extent.
    if (!(ellipseLength <= -1e-5f || ellipseLength >= 1e-5f))
        return false;

    coefficients.Clear();
    for (const Patch& patch : PatchStorage()) {
        patchStart = patch.start;
        patchEnd = patch.end;
        patchLength = PatchOverlap(patchStart, patchEnd, ellipseStart, ellipseEnd);
        if (patchLength > 0.0f && patch.surface != nullptr)
            coefficients.Add(patchLength / ellipseLength, patch.surface, patch.key);
    }
    return true;
}

bool HBoulangerSurfaceImpedance::WholePatchCoefficients(float length, float grazing, float distance, float x,
                                                        int first, int last, const HRegressionLineSegment* line,
                                                        float s0, float s1, HComplex* out)
{
    if (first < 0)
        first = 0;
    if (last >= kBandCount)
        last = kBandCount - 1;
    if (line == nullptr || first > last)
        return false;
    // One patch: two removed points, the ground of the first, its ends as PreparePatches makes them.
    const auto& removed = line->RemovedPoints();
    if (removed.Count() != 2)
        return false;
    HVGGroundPoint* ground = removed.First()->Point();
    if (ground == nullptr)
        return false;
    float patchLow = removed.First()->Fraction() * (s1 - s0) + s0;
    float patchHigh = removed.Last()->Fraction() * (s1 - s0) + s0;
    if (patchHigh < patchLow) {
        const float swap = patchLow;
        patchLow = patchHigh;
        patchHigh = swap;
    }
    const float segmentLow = s1 < s0 ? s1 : s0;
    const float segmentHigh = s1 < s0 ? s0 : s1;
    // Every clipped extent lies inside the segment, so inside the patch: its overlap is its span.
    if (!(patchLow <= segmentLow && patchHigh >= segmentHigh))
        return false;
    if (!(std::isfinite(length) && length > 0.0f && std::isfinite(grazing) && std::isfinite(distance) &&
          std::isfinite(x) && std::isfinite(segmentLow) && std::isfinite(segmentHigh)))
        return false;
    // The smallest and the largest ellipse of the bands asked for, with the constructor's operations.
    // Every ellipse has its centre at c from the reflection point along its major axis, and its axes
    // grow with the band's delta (each rounding is monotonic), so each holds the smaller ones.
    const Deltas& bands = TheDeltas();
    const float* deltas = bands.values;
    float delta = deltas[last];
    float largest = deltas[first];
    if (!bands.falling) {
        for (int b = first; b <= last; ++b) {
            delta = deltas[b] < delta ? deltas[b] : delta;
            largest = deltas[b] > largest ? deltas[b] : largest;
        }
    }
    const double a = static_cast<double>(length / 2.0f + delta);
    const double m = static_cast<double>(std::sqrt((length + delta) * delta));
    const double aLargest = static_cast<double>(length / 2.0f + largest);
    const double c = length / 2.0 - distance;
    const double px = static_cast<double>(x);
    double scale = std::fabs(px);
    scale = std::fabs(static_cast<double>(segmentLow)) > scale ? std::fabs(static_cast<double>(segmentLow)) : scale;
    scale = std::fabs(static_cast<double>(segmentHigh)) > scale ? std::fabs(static_cast<double>(segmentHigh)) : scale;
    scale = aLargest > scale ? aLargest : scale;
    // Whether every band's extent, holding [from, to] exactly, meets the segment over well more than
    // the least span the weighing takes (1e-5) once rounded: the margin covers the single-precision
    // rounding of the extents and the rounding of their half chords (at most a few units of
    // a^2 / half in the last place, a the largest major axis, half the least half chord).
    const auto spansEveryBand = [&](double from, double to, double leastHalf) {
        const double low = from > segmentLow ? from : segmentLow;
        const double high = to < segmentHigh ? to : segmentHigh;
        return high - low >= 1e-4 + 1e-5 * scale + 1e-12 * aLargest * aLargest / leastHalf;
    };
    // The reflection point inside the smallest ellipse (so inside every one), where the terms of each
    // band's squared half chord stay below twice its squared major axis.
    if (!(std::fabs(c) < a))
        return false;
    // First without the angle: the smallest ellipse holds its copy shrunk by 1 - |c| / a towards the
    // end of its major axis beyond the reflection point, centred on that point, so every chord
    // through the point reaches at least that share of the lesser axis on either side.
    const double reach = (m < a ? m : a) * (1.0 - std::fabs(c) / a);
    if (!(reach > 1e-3 && spansEveryBand(px - reach, px + reach, reach))) {
        // Then the smallest ellipse's own chord along the ground, as the constructor computes it.
        const double cosGrazing = std::cos(static_cast<double>(grazing));
        const double sinGrazing = std::sin(static_cast<double>(grazing));
        const double sin2 = sinGrazing * sinGrazing;
        const double m2 = m * m;
        const double a2 = a * a;
        const double dd = sin2 / m2 + cosGrazing * cosGrazing / a2;
        const double e = c * cosGrazing / a2;
        const double radicand = 1.0 / dd - c * c * sin2 / (dd * dd * a2 * m2);
        if (!(std::isfinite(radicand) && radicand > 1e-6))
            return false;
        const double half = std::sqrt(radicand);
        const double middle = px - e / dd;
        if (!(std::fabs(middle) <= scale && spansEveryBand(middle - half, middle + half, half)))
            return false;
    }
    ComplexRoom<kBandCount> values;
    HSurfaceImpedance* surface = &ground->impedance;
    surface->ReflectionCoefficients(grazing, length, BandRange(first, last), values.data());
    for (int b = first; b <= last; ++b) {
        HComplex q(0.0, 0.0);
        q += static_cast<double>(1.0f) * values[b];
        out[b] = q;
    }
    return true;
}

HComplex HBoulangerSurfaceImpedance::ReflectionCoefficient(float grazing, int16_t band, float length,
                                                           const HRegressionLineSegment* line, float s0, float s1)
{
    PreparePatches(line, s0, s1);
    if (!WeighPatches(band, s0, s1))
        return HComplex(0.0, 0.0);
    HComplex q(0.0, 0.0);
    const float frequency = band >= 0 && band < kBandCount ? computationFrequencies[band] : 0.0f;
    for (int i = 0; i < coefficients.count && i < ReflectionCoeffArray::kEntries; ++i) {
        const ReflectionCoeffArray::Entry& entry = coefficients.entries[i];
        if (entry.weight > 0.0f && entry.surface != nullptr)
            q += static_cast<double>(entry.weight) * entry.surface->ReflectionCoefficient(grazing, frequency, length);
    }
    return q;
}

void HBoulangerSurfaceImpedance::ReflectionCoefficients(float grazing, int first, int last, float length,
                                                        const HRegressionLineSegment* line, float s0, float s1,
                                                        HComplex* out)
{
    if (first < 0)
        first = 0;
    if (last >= kBandCount)
        last = kBandCount - 1;
    // Each band's weighted surfaces, in the order they add up: the entries WeighPatches makes for the
    // band (by flow resistivity, in the order of the first patch of each, at most kEntries), weighed
    // here in local storage with the same single-precision operations.
    struct Weighted {
        float weight;
        int surface;  // index into surfaces
    };
    constexpr int kEntries = ReflectionCoeffArray::kEntries;
    constexpr int kSurfaces = 16;
    HSurfaceImpedance* surfaces[kSurfaces];
    uint32_t masks[kSurfaces];
    int surfaceCount = 0;
    PreparePatches(line, s0, s1);
    const std::vector<Patch>& patches = PatchStorage();
    const float segmentLow = s1 < s0 ? s1 : s0;
    const float segmentHigh = s1 < s0 ? s0 : s1;
    // The surfaces' coefficients, in storage of the module like the patches (one weighs at a time).
    static HComplex values[kSurfaces][kBandCount];
    if (patches.size() == 1) {
        // A line of one patch, the common case: each band's weight goes straight into the surface's
        // band mask. The same single-precision weights and the same sums as the weighing of many
        // patches below; a band without a positive weight comes out 0.
        const Patch& patch = patches.front();
        float weights[kBandCount];
        uint32_t mask = 0;
        int b = first;
        if (patch.surface != nullptr)
            b = PatchWeightsByFour(ellipse.xExtents, segmentLow, segmentHigh, patch.start, patch.end, first, last,
                                   weights, mask);
        for (; b <= last; ++b) {
            float ellipseLow = 0.0f;
            float ellipseHigh = 0.0f;
            ClippedExtent(static_cast<int16_t>(b), segmentLow, segmentHigh, ellipseLow, ellipseHigh);
            const float ellipseSpan = ellipseHigh - ellipseLow;
            if (!(ellipseSpan <= -1e-5f || ellipseSpan >= 1e-5f))
                continue;
            const float overlap = Overlap(patch.start, patch.end, ellipseLow, ellipseHigh);
            if (!(overlap > 0.0f) || patch.surface == nullptr)
                continue;
            const float weight = overlap / ellipseSpan;
            if (!(weight > 0.0f))
                continue;
            weights[b] = weight;
            mask |= uint32_t{1} << b;
        }
        if (mask != 0)
            patch.surface->ReflectionCoefficients(grazing, length, mask, values[0]);
        for (int b = first; b <= last; ++b) {
            HComplex q(0.0, 0.0);
            if ((mask >> b) & 1u)
                q += static_cast<double>(weights[b]) * values[0][b];
            out[b] = q;
        }
        return;
    }
    // Many patches: the entries of each band, then each surface's bands at once.
    Weighted weighted[kBandCount][kEntries];
    int weightedCount[kBandCount] = {};
    for (int b = first; b <= last; ++b) {
        float ellipseLow = 0.0f;
        float ellipseHigh = 0.0f;
        ClippedExtent(static_cast<int16_t>(b), segmentLow, segmentHigh, ellipseLow, ellipseHigh);
        const float ellipseSpan = ellipseHigh - ellipseLow;
        if (!(ellipseSpan <= -1e-5f || ellipseSpan >= 1e-5f)) {
            weightedCount[b] = -1;
            continue;
        }
        float keys[kEntries];
        float weights[kEntries];
        HSurfaceImpedance* owners[kEntries];
        int entries = 0;
        for (const Patch& patch : patches) {
            const float overlap = Overlap(patch.start, patch.end, ellipseLow, ellipseHigh);
            if (!(overlap > 0.0f) || patch.surface == nullptr)
                continue;
            const float weight = overlap / ellipseSpan;
            int i = 0;
            while (i < entries && !(keys[i] == patch.key))
                ++i;
            if (i < entries) {
                weights[i] += weight;
            } else if (entries < kEntries) {
                keys[entries] = patch.key;
                weights[entries] = weight;
                owners[entries] = patch.surface;
                ++entries;
            }
        }
        bool tableFull = false;
        for (int i = 0; i < entries; ++i) {
            if (!(weights[i] > 0.0f))
                continue;
            int k = 0;
            while (k < surfaceCount && surfaces[k] != owners[i])
                ++k;
            if (k == surfaceCount && surfaceCount < kSurfaces) {
                surfaces[k] = owners[i];
                masks[k] = 0;
                ++surfaceCount;
            }
            if (k < surfaceCount)
                masks[k] |= uint32_t{1} << b;
            else
                tableFull = true;
            weighted[b][weightedCount[b]++] = {weights[i], k};
        }
        // A band with more distinct surfaces than the table holds is taken surface by surface.
        if (tableFull) {
            HComplex q(0.0, 0.0);
            const float frequency = computationFrequencies[b];
            for (int i = 0; i < entries; ++i) {
                if (weights[i] > 0.0f)
                    q += static_cast<double>(weights[i]) * owners[i]->ReflectionCoefficient(grazing, frequency, length);
            }
            out[b] = q;
            weightedCount[b] = -2;
        }
    }
    for (int k = 0; k < surfaceCount; ++k)
        surfaces[k]->ReflectionCoefficients(grazing, length, masks[k], values[k]);
    for (int b = first; b <= last; ++b) {
        if (weightedCount[b] == -2)
            continue;
        HComplex q(0.0, 0.0);
        for (int i = 0; i < weightedCount[b]; ++i)
            q += static_cast<double>(weighted[b][i].weight) * values[weighted[b][i].surface][b];
        out[b] = q;
    }
}
