#include "acoustic/diffraction.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "acoustic/bandmaths.h"
#include "acoustic/fresneltable.h"
#include "acoustic/levelformulas.h"
#include "floatbits.h"
#include "phasorlanes.h"

namespace {

constexpr double kTwoPi = 6.283185397;
constexpr double kPi = 3.141592654;
constexpr double kInversePi = 0.3183098861;
constexpr double kSqrtTwoOverPi = 0.797884561;
constexpr double kHalfPi = 1.570796327;
constexpr double kSqrtTwoPi = 2.50662827;

// Wedge angles below the thin limit and from the flat limit on use the path difference alone;
// between them the wedge formula, blended linearly near both limits.
constexpr float kThinLimit = 0.5f;
constexpr float kThinBlendEnd = 1.0f;
constexpr float kWedgeCap = 2.0f;
constexpr float kFlatLimit = 2.9f;

constexpr float kTableEnd = 20.0f;
constexpr double kTableSteps = 50.0;  // entries per unit of u
constexpr double kTableStep = 0.02;

// The pair computed from the Fresnel integrals themselves: used where no table is registered or the
// registered table is too short for u.
HComplex DirectFresnelPair(float u)
{
    double c = 0.0;
    double s = 0.0;
    FresnelIntegrals(u, c, s);
    return HComplex(static_cast<float>(kSqrtTwoPi * (0.25 - c / 2.0)),
                    static_cast<float>(kSqrtTwoPi * (0.25 - s / 2.0)));
}

// The pair of the Fresnel integrals at u: interpolated in the registered table up to its end, the
// asymptotic form beyond.
inline HComplex FresnelTableValue(float u)
{
    if (std::isnan(u))
        return HComplex(0.0, 0.0);
    if (u > kTableEnd) {
        const float theta = static_cast<float>(kHalfPi) * u * u;
        const float u2 = u * u;
        const float u3 = u2 * u;
        const float u4 = u2 * u2;
        const float p = fresnelAsymptoticA - fresnelAsymptoticB / u4;
        const float q = fresnelAsymptoticC - fresnelAsymptoticD / u4;
        const float sine = std::sin(theta);
        const float cosine = std::cos(theta);
        const float a = -p * sine / u + q * cosine / u3;
        const float b = p * cosine / u + q * sine / u3;
        return HComplex(a, b);
    }
    // The first cell is interpolated like every other: holding entry 0 up to u = 0.02 and then
    // jumping to the interpolated value made the coefficient of a nearly flat bend step.
    // Truncation is the floor here: a negative position counts as 0 (u is at most the table's end).
    const double position = u * kTableSteps + 0.001;
    const int32_t index = position > 0.0 ? static_cast<int32_t>(position) : 0;
    const HFastFresnelLookupTable* table = fresnelLookupTable;
    if (table == nullptr || index + 1 >= table->Size())
        return DirectFresnelPair(u);
    const auto& entry = table->Entry(index);
    const auto& next = table->Entry(index + 1);
    const double offset = u - kTableStep * index;
    // In double precision from the table's single-precision entries, not rounded back to single
    // precision: the same pair at every optimisation level (the compiler dropped such a rounding of
    // this pair where it vectorised the two parts, and kept it elsewhere).
    const double a = entry.first + kTableSteps * (next.first - entry.first) * offset;
    const double b = entry.second + kTableSteps * (next.second - entry.second) * offset;
    return HComplex(a, b);
}

// The pair of a diffraction argument x, at u = x sqrt(2 / pi); none for a negative x.
inline HComplex FresnelPairValue(float x)
{
    // A negative argument (and one that is no number) has no pair.
    if (!(x >= 0.0f))
        return HComplex(0.0, 0.0);
    const float u = static_cast<float>(x * kSqrtTwoOverPi);
    return FresnelTableValue(u);
}

// The interpolated pair of a table cell, both parts at once: entry + 50 (next - entry) offset, the
// difference in single precision, the rest in double, as FresnelTableValue has it part by part.
inline __m128d InterpolatedPairParts(const HFastFresnelLookupTable& table, int32_t index, double offset)
{
    // The cell's entry and the next one lie side by side: first, second, next first, next second.
    const __m128 corners = _mm_loadu_ps(&table.Entry(index).first);
    const __m128d entry = _mm_cvtps_pd(corners);
    const __m128d step = _mm_cvtps_pd(_mm_sub_ps(_mm_movehl_ps(corners, corners), corners));
    return _mm_add_pd(entry, _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(kTableSteps), step), _mm_set1_pd(offset)));
}

// The pairs of arguments x[0..n) into out, as FresnelPairValue gives them: four arguments at a time
// on a processor with AVX2 while all four lie inside the table (their positions, cells and offsets
// with the same operations in every lane), each other one by itself.
// The pairs of the four arguments at x into out[0..count - 1] (count <= 4; the lanes past count hold
// copies of an argument), or false, writing nothing, when an argument is not in the table.
__attribute__((target("avx2"))) inline bool FresnelBlock(const HFastFresnelLookupTable& table, const float* x,
                                                         int count, HComplex* out)
{
    const __m256d scale = _mm256_set1_pd(kSqrtTwoOverPi);
    const __m128 end = _mm_set1_ps(kTableEnd);
    const __m256d steps = _mm256_set1_pd(kTableSteps);
    const __m256d nudge = _mm256_set1_pd(0.001);
    const __m256d step = _mm256_set1_pd(kTableStep);
    const __m128i lastCell = _mm_set1_epi32(table.Size() - 2);
    const __m128 arguments = _mm_loadu_ps(x);
    // Only arguments from 0 on (no NaN) whose u stays within the table's end.
    if (_mm_movemask_ps(_mm_cmpge_ps(arguments, _mm_setzero_ps())) != 0xF)
        return false;
    const __m128 u = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(arguments), scale));
    if (_mm_movemask_ps(_mm_cmple_ps(u, end)) != 0xF)
        return false;
    const __m256d wide = _mm256_cvtps_pd(u);
    // u >= 0 gives a position of at least 0.001: truncation is the floor.
    const __m128i index = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(wide, steps), nudge));
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(index, lastCell)) != 0)
        return false;
    double offsets[4];
    _mm256_storeu_pd(offsets, _mm256_sub_pd(wide, _mm256_mul_pd(step, _mm256_cvtepi32_pd(index))));
    int32_t cells[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells), index);
    for (int lane = 0; lane < count; ++lane)
        StoreParts(out[lane], InterpolatedPairParts(table, cells[lane], offsets[lane]));
    return true;
}

__attribute__((target("avx2"))) int FresnelPairsByFour(const HFastFresnelLookupTable& table, const float* x, int n,
                                                       HComplex* out)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        if (!FresnelBlock(table, x + i, 4, out + i))
            return i;
    }
    if (i == n)
        return i;
    // The last four once more, overlapping the block before: an argument gives the same pair in any
    // lane, and those of the block before all lie in the table.
    if (n >= 4)
        return FresnelBlock(table, x + n - 4, 4, out + n - 4) ? n : i;
    // The last few, the lanes filled with copies of the last argument.
    float lanes[4];
    for (int lane = 0; lane < 4; ++lane)
        lanes[lane] = x[i + lane < n ? i + lane : n - 1];
    return FresnelBlock(table, lanes, n - i, out + i) ? n : i;
}

}  // namespace

void FresnelPairs(const float* x, int n, HComplex* out)
{
    const HFastFresnelLookupTable* table = fresnelLookupTable;
    int i = 0;
    if (table != nullptr && table->Size() >= 2 && HasWideLanes())
        i = FresnelPairsByFour(*table, x, n, out);
    for (; i < n; ++i)
        out[i] = FresnelPairValue(x[i]);
}

float DiffractionArgument(float k, float dB, float dA, float r, float thetaOut, float thetaIn, float beta)
{
    return DiffractionArgument(k, PrepareBendArgument(dB, dA, r, thetaOut, thetaIn, beta));
}

namespace {

// |cos(pi/nu) - cos((out - in)/nu)| / (sin(pi/nu)/nu) of a wedge, with nu = (2 pi - wedge) / pi.
double ComputeWedgeFactor(float wedge, float thetaOut, float thetaIn)
{
    const float nu = static_cast<float>((kTwoPi - wedge) * kInversePi);
    double sine = std::sin(kPi / nu);
    if (std::fabs(sine) < 1e-15)
        sine = 1e-15;
    return std::fabs((std::cos(kPi / nu) - std::cos((static_cast<double>(thetaOut) - thetaIn) / nu)) / (sine / nu));
}

// The wedge factor kept per thread by the bits of its three angles: every path that bends at a node
// between the same two links asks for it again. A pure function of them, so the entries never go
// stale; an entry never filled matches nothing.
double WedgeFactor(float wedge, float thetaOut, float thetaIn)
{
    // The angles' bits and a mark of a filled entry side by side, compared in one go.
    struct Entry {
        uint32_t bits[4] = {};  // wedge, departure, arrival, 1 once filled
        double value = 0.0;
    };
    thread_local Entry entries[1024];
    // The place by the bits of the angles, the two of the links in one multiplication.
    uint32_t wedgeBits = 0;
    uint32_t outBits = 0;
    uint32_t inBits = 0;
    std::memcpy(&wedgeBits, &wedge, sizeof wedgeBits);
    std::memcpy(&outBits, &thetaOut, sizeof outBits);
    std::memcpy(&inBits, &thetaIn, sizeof inBits);
    const uint64_t hash = (static_cast<uint64_t>(outBits) << 32 | inBits) * 0x9E3779B97F4A7C15ull ^
                          static_cast<uint64_t>(wedgeBits) * 0xC2B2AE3D27D4EB4Full;
    Entry& entry = entries[hash >> 54];
    const __m128i key = _mm_set_epi32(1, static_cast<int>(inBits), static_cast<int>(outBits),
                                      static_cast<int>(wedgeBits));
    const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry.bits));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(kept, key)) == 0xFFFF)
        return entry.value;
    entry.value = ComputeWedgeFactor(wedge, thetaOut, thetaIn);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(entry.bits), key);
    return entry.value;
}

}  // namespace

BendArgument PrepareBendArgument(float dB, float dA, float r, float thetaOut, float thetaIn, float beta)
{
    BendArgument bend;
    bend.dB = dB;
    bend.dA = dA;
    bend.r = r;
    bend.beta = beta;
    bend.pathLength = dA + dB;
    if (std::fabs(bend.pathLength) < 1e-5 || std::fabs(kTwoPi - beta) < 1e-5) {
        bend.none = true;
        return bend;
    }
    if (beta <= kThinLimit || beta >= kFlatLimit) {
        bend.zoneWidthOnly = true;
        return bend;
    }
    const float wedge = beta <= kWedgeCap ? beta : kWedgeCap;
    bend.wedgeFactor = WedgeFactor(wedge, thetaOut, thetaIn);
    return bend;
}

float DiffractionArgument(float k, const BendArgument& bend)
{
    if (bend.none)
        return kNoValue;
    const float zoneWidth = FresnelZoneWidth(k, bend.r, bend.pathLength);
    if (bend.zoneWidthOnly)
        return zoneWidth;
    const float dB = bend.dB;
    const float dA = bend.dA;
    const float beta = bend.beta;
    const double amplitude =
        std::sqrt(static_cast<double>(k) * dB * dA / ((static_cast<double>(dB) + dA) * 2.0));
    const double wedgeArgument = bend.wedgeFactor * amplitude;

    if (beta >= kThinLimit && beta <= kThinBlendEnd) {
        const double t = (beta - kThinLimit) / (kThinBlendEnd - kThinLimit);
        return static_cast<float>((1.0 - t) * zoneWidth + t * wedgeArgument);
    }
    if (beta >= kWedgeCap && beta <= kFlatLimit) {
        const double t = (beta - kWedgeCap) / static_cast<double>(kFlatLimit - kWedgeCap);
        return static_cast<float>((1.0 - t) * wedgeArgument + t * zoneWidth);
    }
    return static_cast<float>(wedgeArgument);
}

namespace {

// The wedge arguments wedgeFactor sqrt(k dB dA / ((dB + dA) 2)) of the bands first..last into
// wedge[first..last], in double precision: four bands at a time on a processor with AVX2 (the same
// operations in every lane), two otherwise. The lanes past last take the last band's wave number.
__attribute__((target("avx2"))) void WedgeArgumentsByFour(const float* waveNumbers, int first, int last,
                                                          const BendArgument& bend, double* wedge)
{
    const __m256d lengths = _mm256_set1_pd(static_cast<double>(bend.dB));
    const __m256d across = _mm256_set1_pd(static_cast<double>(bend.dA));
    const __m256d denominator = _mm256_set1_pd((static_cast<double>(bend.dB) + bend.dA) * 2.0);
    const __m256d factor = _mm256_set1_pd(bend.wedgeFactor);
    // Four bands or more: the last four overlap the block before (a band's value is the same in any
    // lane).
    const bool overlap = last - first + 1 >= 4;
    for (int b = first; b <= last; b += 4) {
        if (overlap && b + 3 > last)
            b = last - 3;
        __m128 k4;
        if (b + 3 <= last) {
            k4 = _mm_loadu_ps(waveNumbers + b);
        } else {
            float k[4];
            for (int lane = 0; lane < 4; ++lane)
                k[lane] = waveNumbers[b + lane <= last ? b + lane : last];
            k4 = _mm_loadu_ps(k);
        }
        const __m256d k = _mm256_cvtps_pd(k4);
        const __m256d amplitude =
            _mm256_sqrt_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_mul_pd(k, lengths), across), denominator));
        _mm256_storeu_pd(wedge + b, _mm256_mul_pd(factor, amplitude));
    }
}

void WedgeArgumentsByTwo(const float* waveNumbers, int first, int last, const BendArgument& bend, double* wedge)
{
    const __m128d lengths = _mm_set1_pd(static_cast<double>(bend.dB));
    const __m128d across = _mm_set1_pd(static_cast<double>(bend.dA));
    const __m128d denominator = _mm_set1_pd((static_cast<double>(bend.dB) + bend.dA) * 2.0);
    const __m128d factor = _mm_set1_pd(bend.wedgeFactor);
    for (int b = first; b <= last; b += 2) {
        const int next = b + 1 <= last ? b + 1 : b;
        const __m128d k = _mm_set_pd(waveNumbers[next], waveNumbers[b]);
        const __m128d amplitude =
            _mm_sqrt_pd(_mm_div_pd(_mm_mul_pd(_mm_mul_pd(k, lengths), across), denominator));
        _mm_storeu_pd(wedge + b, _mm_mul_pd(factor, amplitude));
    }
}

// float(p w + q z) of four lanes (w the wedge arguments, z the zone widths in double precision), or
// float(p z + q w) with zoneFirst: the operands in the order of the band-by-band blend.
__attribute__((target("avx2"), always_inline)) inline __m128 BlendOfFour(__m256d pp, __m256d qq, bool zoneFirst,
                                                                        __m256d wedge, __m256d zone)
{
    const __m256d sum = zoneFirst ? _mm256_add_pd(_mm256_mul_pd(pp, zone), _mm256_mul_pd(qq, wedge))
                                  : _mm256_add_pd(_mm256_mul_pd(pp, wedge), _mm256_mul_pd(qq, zone));
    return _mm256_cvtpd_ps(sum);
}

// out[b] = float(p w[b] + q z[b]) for the bands first..last (w in double, z in single precision)
// with zoneFirst false, float(p z[b] + q w[b]) with it: the operands in the order of the band-by-band
// blend, four bands at a time, the last four overlapping the block before. False for fewer than four
// bands, which are left to the caller.
__attribute__((target("avx2"))) bool BlendByFour(const double* w, const float* z, double p, double q, bool zoneFirst,
                                                 int first, int last, float* out)
{
    if (last - first + 1 < 4)
        return false;
    const __m256d pp = _mm256_set1_pd(p);
    const __m256d qq = _mm256_set1_pd(q);
    for (int b = first; b <= last; b += 4) {
        if (b + 3 > last)
            b = last - 3;
        _mm_storeu_ps(out + b,
                      BlendOfFour(pp, qq, zoneFirst, _mm256_loadu_pd(w + b), _mm256_cvtps_pd(_mm_loadu_ps(z + b))));
    }
    return true;
}

// The blended arguments of the bands first..last (at least four) into out in one pass, four bands at a
// time, the last four overlapping the block before: each four's Fresnel zone widths (single precision,
// or kNoValue in every band where the bend has none), wedge arguments (WedgeArgumentsByFour) and the
// blend of BlendByFour, with the operations of those steps in their order, without their arrays.
__attribute__((target("avx2"))) void BlendedArgumentsByFour(const float* waveNumbers, int first, int last,
                                                            const BendArgument& bend, bool zoneWidths, double p,
                                                            double q, bool zoneFirst, float* out)
{
    const float b0 = bend.r;
    const float c = bend.pathLength;
    const __m128 difference = _mm_set1_ps(c - b0);
    const __m128 sum = _mm_set1_ps(c + b0);
    const __m128 twice = _mm_set1_ps(2.0f * c);
    const __m128 noWidth = _mm_set1_ps(kNoValue);
    const __m256d lengths = _mm256_set1_pd(static_cast<double>(bend.dB));
    const __m256d across = _mm256_set1_pd(static_cast<double>(bend.dA));
    const __m256d denominator = _mm256_set1_pd((static_cast<double>(bend.dB) + bend.dA) * 2.0);
    const __m256d factor = _mm256_set1_pd(bend.wedgeFactor);
    const __m256d pp = _mm256_set1_pd(p);
    const __m256d qq = _mm256_set1_pd(q);
    for (int b = first; b <= last; b += 4) {
        if (b + 3 > last)
            b = last - 3;
        const __m128 k4 = _mm_loadu_ps(waveNumbers + b);
        const __m128 width =
            zoneWidths ? _mm_sqrt_ps(_mm_div_ps(_mm_mul_ps(_mm_mul_ps(k4, difference), sum), twice)) : noWidth;
        const __m256d k = _mm256_cvtps_pd(k4);
        const __m256d wedge = _mm256_mul_pd(
            factor, _mm256_sqrt_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_mul_pd(k, lengths), across), denominator)));
        _mm_storeu_ps(out + b, BlendOfFour(pp, qq, zoneFirst, wedge, _mm256_cvtps_pd(width)));
    }
}

// The body of DiffractionArguments, several bands at a time with AVX2 where wide.
[[gnu::always_inline]] inline void ArgumentsOfBands(bool wide, const float* waveNumbers, int first, int last,
                                                    const BendArgument& bend, float* out)
{
    if (first < 0)
        first = 0;
    if (last >= kBandCount)
        last = kBandCount - 1;
    if (last < first)
        return;
    if (bend.none) {
        for (int b = first; b <= last; ++b)
            out[b] = kNoValue;
        return;
    }
    const float beta = bend.beta;
    const bool thinBlend = beta >= kThinLimit && beta <= kThinBlendEnd;
    const bool flatBlend = !thinBlend && beta >= kWedgeCap && beta <= kFlatLimit;
    // The Fresnel zone width of every band, where it is used: FresnelZoneWidth's test does not depend
    // on the wave number, and its value sqrt(k (c - b) (c + b) / (2 c)) is taken four bands at a time
    // with the same single-precision operations.
    // A blended bend of four bands or more takes its widths, wedge arguments and blends in one pass.
    if ((thinBlend || flatBlend) && last - first + 1 >= 4 && wide) {
        const float c = bend.pathLength;
        const bool widths = !((c > -1e-5 && c < 1e-5) || c - bend.r < 0.0f || c < 0.0f);
        const double t = thinBlend ? (beta - kThinLimit) / (kThinBlendEnd - kThinLimit)
                                   : (beta - kWedgeCap) / static_cast<double>(kFlatLimit - kWedgeCap);
        BlendedArgumentsByFour(waveNumbers, first, last, bend, widths, 1.0 - t, t, thinBlend, out);
        return;
    }
    float zoneWidths[kBandCount + 3];
    if (bend.zoneWidthOnly || thinBlend || flatBlend) {
        // Four bands or more: the last four overlap the block before, and a bend of zone widths alone
        // writes them straight into out (never past last).
        const bool overlap = last - first + 1 >= 4;
        float* widths = bend.zoneWidthOnly && overlap ? out : zoneWidths;
        const float b0 = bend.r;
        const float c = bend.pathLength;
        if ((c > -1e-5 && c < 1e-5) || c - b0 < 0.0f || c < 0.0f) {
            for (int b = first; b <= last; ++b)
                widths[b] = kNoValue;
        } else {
            const __m128 difference = _mm_set1_ps(c - b0);
            const __m128 sum = _mm_set1_ps(c + b0);
            const __m128 twice = _mm_set1_ps(2.0f * c);
            for (int b = first; b <= last; b += 4) {
                if (overlap && b + 3 > last)
                    b = last - 3;
                __m128 k4;
                if (b + 3 <= last) {
                    k4 = _mm_loadu_ps(waveNumbers + b);
                } else {
                    float k[4] = {};
                    for (int lane = 0; lane < 4 && b + lane <= last; ++lane)
                        k[lane] = waveNumbers[b + lane];
                    k4 = _mm_loadu_ps(k);
                }
                const __m128 width = _mm_sqrt_ps(_mm_div_ps(_mm_mul_ps(_mm_mul_ps(k4, difference), sum), twice));
                _mm_storeu_ps(widths + b, width);
            }
        }
        if (bend.zoneWidthOnly) {
            if (widths != out) {
                for (int b = first; b <= last; ++b)
                    out[b] = zoneWidths[b];
            }
            return;
        }
    }
    // The wedge argument of every band, then the blends near the limits as DiffractionArgument has
    // them (their weight depends on the wedge angle only).
    double wedge[kBandCount + 3];
    if (wide)
        WedgeArgumentsByFour(waveNumbers, first, last, bend, wedge);
    else
        WedgeArgumentsByTwo(waveNumbers, first, last, bend, wedge);
    if (thinBlend) {
        const double t = (beta - kThinLimit) / (kThinBlendEnd - kThinLimit);
        if (!(wide && BlendByFour(wedge, zoneWidths, 1.0 - t, t, true, first, last, out))) {
            for (int b = first; b <= last; ++b)
                out[b] = static_cast<float>((1.0 - t) * zoneWidths[b] + t * wedge[b]);
        }
    } else if (flatBlend) {
        const double t = (beta - kWedgeCap) / static_cast<double>(kFlatLimit - kWedgeCap);
        if (!(wide && BlendByFour(wedge, zoneWidths, 1.0 - t, t, false, first, last, out))) {
            for (int b = first; b <= last; ++b)
                out[b] = static_cast<float>((1.0 - t) * wedge[b] + t * zoneWidths[b]);
        }
    } else {
        for (int b = first; b <= last; ++b)
            out[b] = static_cast<float>(wedge[b]);
    }
}

// With AVX2 the blocks of bands are compiled into the body.
__attribute__((target("avx2"))) void WideArgumentsOfBands(const float* waveNumbers, int first, int last,
                                                          const BendArgument& bend, float* out)
{
    ArgumentsOfBands(true, waveNumbers, first, last, bend, out);
}

}  // namespace

void DiffractionArguments(const float* waveNumbers, int first, int last, const BendArgument& bend, float* out)
{
    if (HasWideLanes())
        WideArgumentsOfBands(waveNumbers, first, last, bend, out);
    else
        ArgumentsOfBands(false, waveNumbers, first, last, bend, out);
}

HComplex DiffractionCoefficient(float k, float r, float pathLength, float x)
{
    if (x > 1e6 || std::fabs(pathLength) < 1e-5)
        return HComplex(0.0, 0.0);
    const double l = pathLength;
    const double phase = (l - r) * k - static_cast<double>(x) * x;
    return fresnelPhaseConstant * UnitPhasor(phase) * FresnelPair(x) * (r / l);
}

namespace {

// Whether no argument of bands first..last lies above 1e6 (a NaN does not), four bands at a time with
// a quiet comparison, the last four overlapping the block before; false for fewer than four bands,
// which are left to the caller.
__attribute__((target("avx2"))) bool EveryArgumentWithinByFour(const float* arguments, int first, int last,
                                                               bool& within)
{
    if (last - first + 1 < 4)
        return false;
    const __m128 limit = _mm_set1_ps(1e6f);
    __m128 above = _mm_setzero_ps();
    for (int b = first; b <= last; b += 4) {
        if (b + 3 > last)
            b = last - 3;
        above = _mm_or_ps(above, _mm_cmp_ps(_mm_loadu_ps(arguments + b), limit, _CMP_GT_OQ));
    }
    within = _mm_movemask_ps(above) == 0;
    return true;
}

// Whether no argument of bands first..last lies above 1e6 (a NaN does not). Every band is compared,
// without an early end; the caller's other branch compares every band as well.
bool EveryArgumentWithin(const float* arguments, int first, int last)
{
    bool within = true;
    if (HasWideLanes() && EveryArgumentWithinByFour(arguments, first, last, within))
        return within;
    bool above = false;
    for (int b = first; b <= last; ++b)
        above |= arguments[b] > 1e6f;
    return !above;
}

// The products of one bend's four bands, each part in lanes of its own (the lanes of the four bands in
// order): ((c u) v) s with the phasor u = (uc, us) and the pair v = (vr, vi), each complex product with
// the operations of ProductParts ((ac + -(bd)) + j(bc + ad), operands in its order), the real factor
// on both parts. False where a band's parts both came out NaN in either product: that block is left to
// the products of pairs of bands (TurnAndWeigh), which take the complex product there.
__attribute__((target("avx2"))) inline bool TurnAndWeighParts(const HComplex& c, __m256d uc, __m256d us, __m256d vr,
                                                              __m256d vi, double s, HComplex* out)
{
    const __m256d negate = _mm256_set1_pd(-0.0);
    const __m256d cr = _mm256_set1_pd(c.real());
    const __m256d ci = _mm256_set1_pd(c.imag());
    const __m256d tr = _mm256_add_pd(_mm256_mul_pd(cr, uc), _mm256_xor_pd(_mm256_mul_pd(ci, us), negate));
    const __m256d ti = _mm256_add_pd(_mm256_mul_pd(ci, uc), _mm256_mul_pd(cr, us));
    const __m256d wr = _mm256_add_pd(_mm256_mul_pd(tr, vr), _mm256_xor_pd(_mm256_mul_pd(ti, vi), negate));
    const __m256d wi = _mm256_add_pd(_mm256_mul_pd(ti, vr), _mm256_mul_pd(tr, vi));
    const __m256d bad =
        _mm256_or_pd(_mm256_and_pd(_mm256_cmp_pd(tr, tr, _CMP_UNORD_Q), _mm256_cmp_pd(ti, ti, _CMP_UNORD_Q)),
                     _mm256_and_pd(_mm256_cmp_pd(wr, wr, _CMP_UNORD_Q), _mm256_cmp_pd(wi, wi, _CMP_UNORD_Q)));
    if (!_mm256_testz_pd(bad, bad))
        return false;
    const __m256d factor = _mm256_set1_pd(s);
    const __m256d re = _mm256_mul_pd(wr, factor);
    const __m256d im = _mm256_mul_pd(wi, factor);
    // (re0, im0, re2, im2) and (re1, im1, re3, im3), then the bands in order.
    const __m256d even = _mm256_unpacklo_pd(re, im);
    const __m256d odd = _mm256_unpackhi_pd(re, im);
    double* to = reinterpret_cast<double*>(out);
    _mm256_storeu_pd(to, _mm256_permute2f128_pd(even, odd, 0x20));
    _mm256_storeu_pd(to + 4, _mm256_permute2f128_pd(even, odd, 0x31));
    return true;
}

// What the blocks of a bend read of the Fresnel table, taken once per bend: its entries and the last
// cell that has a next entry.
struct TableCells {
    explicit TableCells(const HFastFresnelLookupTable& table) : entries(&table.Entry(0)), lastCell(table.Size() - 2) {}
    const std::pair<float, float>* entries;
    int32_t lastCell;
};

// The Fresnel pairs of four arguments inside the table, each part in lanes of its own: FresnelBlock's
// tests, cells, offsets and interpolation in every lane. False where an argument is not in the table.
__attribute__((target("avx2"), always_inline)) inline bool FresnelPartsOfFour(const TableCells& table,
                                                                             __m128 arguments, __m256d& re,
                                                                             __m256d& im)
{
    if (_mm_movemask_ps(_mm_cmpge_ps(arguments, _mm_setzero_ps())) != 0xF)
        return false;
    const __m128 u = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(arguments), _mm256_set1_pd(kSqrtTwoOverPi)));
    if (_mm_movemask_ps(_mm_cmple_ps(u, _mm_set1_ps(kTableEnd))) != 0xF)
        return false;
    const __m256d wide = _mm256_cvtps_pd(u);
    // u >= 0 gives a position of at least 0.001: truncation is the floor.
    const __m128i index =
        _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(wide, _mm256_set1_pd(kTableSteps)), _mm256_set1_pd(0.001)));
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(index, _mm_set1_epi32(table.lastCell))) != 0)
        return false;
    const __m256d offsets =
        _mm256_sub_pd(wide, _mm256_mul_pd(_mm256_set1_pd(kTableStep), _mm256_cvtepi32_pd(index)));
    // Each cell's entry and the next one (first, second, next first, next second), turned into the
    // firsts, seconds, next firsts and next seconds of the four lanes.
    __m128 firsts = _mm_loadu_ps(&table.entries[_mm_cvtsi128_si32(index)].first);
    __m128 seconds = _mm_loadu_ps(&table.entries[_mm_extract_epi32(index, 1)].first);
    __m128 nextFirsts = _mm_loadu_ps(&table.entries[_mm_extract_epi32(index, 2)].first);
    __m128 nextSeconds = _mm_loadu_ps(&table.entries[_mm_extract_epi32(index, 3)].first);
    _MM_TRANSPOSE4_PS(firsts, seconds, nextFirsts, nextSeconds);
    const __m256d steps = _mm256_set1_pd(kTableSteps);
    re = _mm256_add_pd(_mm256_cvtps_pd(firsts),
                       _mm256_mul_pd(_mm256_mul_pd(steps, _mm256_cvtps_pd(_mm_sub_ps(nextFirsts, firsts))), offsets));
    im = _mm256_add_pd(_mm256_cvtps_pd(seconds),
                       _mm256_mul_pd(_mm256_mul_pd(steps, _mm256_cvtps_pd(_mm_sub_ps(nextSeconds, seconds))), offsets));
    return true;
}

// The pairs of four arguments one by one (FresnelPairValue: the asymptotic form past the table's end,
// none for a negative argument).
[[gnu::noinline]] void FresnelPairsOneByOne(const float* x, HComplex* out)
{
    for (int lane = 0; lane < 4; ++lane)
        out[lane] = FresnelPairValue(x[lane]);
}

// What BendBlock did with its four bands.
enum class BlockResult { done, byArrays, beyondLimit };

// The coefficients of four bands of a bend in registers from their wave numbers k and arguments x:
// the Fresnel pairs (in the table four at a time, else one by one), the phasors of the phases
// spread k - x x (PhasorPartsOfFour) and the products of TurnAndWeigh, each part of the pairs and
// phasors in lanes of its own. byArrays, writing nothing, where a phase is out of the phasors' reach or
// a product's parts both come out NaN: the caller takes that block the way of all arrays. beyondLimit,
// writing nothing and computing nothing from the arguments, where one of them lies above 1e6 (such a
// band has no coefficient; the table's test lets none of them through, so only the blocks it stops
// are asked, with a quiet comparison).
__attribute__((target("avx2"))) BlockResult BendBlock(const TableCells& table, const HComplex& c,
                                                      const float* k, const float* x, double spread, double s,
                                                      HComplex* out)
{
    const __m128 arguments = _mm_loadu_ps(x);
    __m256d vr;
    __m256d vi;
    if (!FresnelPartsOfFour(table, arguments, vr, vi)) {
        if (_mm_movemask_ps(_mm_cmp_ps(arguments, _mm_set1_ps(1e6f), _CMP_GT_OQ)) != 0)
            return BlockResult::beyondLimit;
        ComplexRoom<4> pairs;
        FresnelPairsOneByOne(x, pairs.data());
        const double* parts = reinterpret_cast<const double*>(pairs.data());
        const __m256d first = _mm256_loadu_pd(parts);       // re0 im0 re1 im1
        const __m256d second = _mm256_loadu_pd(parts + 4);  // re2 im2 re3 im3
        vr = _mm256_permute4x64_pd(_mm256_unpacklo_pd(first, second), 0xD8);
        vi = _mm256_permute4x64_pd(_mm256_unpackhi_pd(first, second), 0xD8);
    }
    const __m256d wideArguments = _mm256_cvtps_pd(arguments);
    const __m256d waves = _mm256_cvtps_pd(_mm_loadu_ps(k));
    const __m256d phases = _mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(spread), waves),
                                         _mm256_mul_pd(wideArguments, wideArguments));
    __m256d uc;
    __m256d us;
    if (phasorlanes::PhasorPartsOfFour(phases, uc, us) != 0xF)
        return BlockResult::byArrays;
    return TurnAndWeighParts(c, uc, us, vr, vi, s, out) ? BlockResult::done : BlockResult::byArrays;
}

// The four bands BendBlock leaves: their Fresnel pairs (FresnelPairs), then TurnAndWeighBendPhases.
[[gnu::noinline]] void BendBlockByArrays(const float* k, const float* x, double spread, double s, HComplex* out)
{
    ComplexRoom<4> pairs;
    FresnelPairs(x, 4, pairs.data());
    TurnAndWeighBendPhases(fresnelPhaseConstant, k, x, spread, pairs.data(), s, 4, out);
}

// The coefficients of n >= 4 bands, four at a time (BendBlock), the last four overlapping the block
// before (a band's coefficient is the same in any lane); a block BendBlock leaves goes by arrays.
// False where an argument lies above 1e6 (the blocks before it may be written): not every band has a
// coefficient, and the caller goes band by band.
__attribute__((target("avx2"))) bool BendCoefficientsByFour(const HFastFresnelLookupTable& table, const float* k,
                                                            const float* x, double spread, double s, int n,
                                                            HComplex* out)
{
    const TableCells cells(table);
    for (int i = 0; i < n; i += 4) {
        if (i + 4 > n)
            i = n - 4;
        const BlockResult result = BendBlock(cells, fresnelPhaseConstant, k + i, x + i, spread, s, out + i);
        if (result == BlockResult::beyondLimit)
            return false;
        if (result == BlockResult::byArrays)
            BendBlockByArrays(k + i, x + i, spread, s, out + i);
    }
    return true;
}

// The body of DiffractionCoefficients, with the blocks of four bands where wide (a processor with AVX2).
[[gnu::always_inline]] inline void CoefficientsOfBands(bool wide, const float* waveNumbers, int first, int last,
                                                       float r, float pathLength, const BendArgument& bend,
                                                       HComplex* out)
{
    if (first < 0)
        first = 0;
    if (last >= kBandCount)
        last = kBandCount - 1;
    // The bands with a coefficient, their arguments and phases, as DiffractionCoefficient has them.
    double phases[kBandCount];
    const double l = pathLength;
    float bandArguments[kBandCount];
    ArgumentsOfBands(wide, waveNumbers, first, last, bend, bandArguments);
    const int n = last - first + 1;
    const HFastFresnelLookupTable* table = fresnelLookupTable;
    const bool byFour = wide && n >= 4 && table != nullptr && table->Size() >= 2;
    // Every band has a coefficient (the usual bend): the bands' own arrays, no gathering. Four at a time,
    // the blocks themselves find an argument above 1e6 (which leaves the bend to the gathering below).
    if (byFour && !(std::fabs(pathLength) < 1e-5) &&
        BendCoefficientsByFour(*table, waveNumbers + first, bandArguments + first, l - r, r / l, n, out + first))
        return;
    if (!byFour && last >= first && !(std::fabs(pathLength) < 1e-5) &&
        EveryArgumentWithin(bandArguments, first, last)) {
        ComplexRoom<kBandCount> pairs;
        FresnelPairs(bandArguments + first, n, pairs.data());
        TurnAndWeighBendPhases(fresnelPhaseConstant, waveNumbers + first, bandArguments + first, l - r, pairs.data(),
                               r / l, n, out + first);
        return;
    }
    int bands[kBandCount];
    float arguments[kBandCount] = {};  // only the first count are read
    int count = 0;
    for (int b = first; b <= last; ++b) {
        const float k = waveNumbers[b];
        const float x = bandArguments[b];
        if (x > 1e6 || std::fabs(pathLength) < 1e-5) {
            out[b] = HComplex(0.0, 0.0);
            continue;
        }
        bands[count] = b;
        arguments[count] = x;
        phases[count] = (l - r) * k - static_cast<double>(x) * x;
        ++count;
    }
    ComplexRoom<kBandCount> phasors;
    UnitPhasors(phases, count, phasors.data());
    // The Fresnel pairs of all bands first, then the constant times the phasor, times the pair, times
    // r / l, with the operations of the complex products (TurnAndWeigh).
    ComplexRoom<kBandCount> pairs;
    FresnelPairs(arguments, count, pairs.data());
    ComplexRoom<kBandCount> coefficients;
    TurnAndWeigh(fresnelPhaseConstant, phasors.data(), pairs.data(), r / l, count, coefficients.data());
    for (int i = 0; i < count; ++i)
        out[bands[i]] = coefficients[i];
}

// With AVX2 the blocks of four bands are compiled into the body: one frame a bend.
__attribute__((target("avx2"))) void WideCoefficientsOfBands(const float* waveNumbers, int first, int last, float r,
                                                             float pathLength, const BendArgument& bend, HComplex* out)
{
    CoefficientsOfBands(true, waveNumbers, first, last, r, pathLength, bend, out);
}

}  // namespace

void DiffractionCoefficients(const float* waveNumbers, int first, int last, float r, float pathLength,
                             const BendArgument& bend, HComplex* out)
{
    if (HasWideLanes())
        WideCoefficientsOfBands(waveNumbers, first, last, r, pathLength, bend, out);
    else
        CoefficientsOfBands(false, waveNumbers, first, last, r, pathLength, bend, out);
}

HComplex FresnelPair(float x)
{
    return FresnelPairValue(x);
}

HComplex FresnelLookup(float u)
{
    return FresnelTableValue(u);
}
