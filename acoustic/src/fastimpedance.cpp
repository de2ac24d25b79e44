#include "acoustic/fastimpedance.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "acoustic/acousticparameters.h"
#include "acoustic/bandmaths.h"
#include "acoustic/pathlevelstate.h"
#include "acoustic/wavenumber.h"
#include "floatbits.h"

const float nrcFlowResistivities[kNrcCount] = {20000, 5000, 1570, 865, 500, 385, 300, 214, 150, 129, 102,
                                               81,    64,   50,   40,  30,  22,  16,  10,  5.5f, 0.1f};

namespace {

constexpr int kModulusOffset = 27;
constexpr float kPiF = 3.14159265f;
constexpr double kLnModulusStep = 0.3812407192173;    // ln 1.4641
constexpr double kInversePhaseSpan = 0.5621135469364812;  // 1 / 1.779

// Positive floats by their sign, exponent and three leading mantissa bits: within one bucket the
// largest value is less than 1.125 times the smallest, and grid nodes lie a factor 1.4641 apart, so a
// bucket holds at most one node.
constexpr int kBucketShift = 20;
constexpr int kBuckets = 1 << (31 - kBucketShift);

struct Grid {
    float modulus[kBoundaryLossModuli];
    float phase[kBoundaryLossPhases];
    float log10ModulusStep;  // log10 1.4641 = 4 log10 1.1, single precision
    // modulus[j] * 1.001f and modulus[j] * 0.999f: the ends of the part of a cell clearly inside it.
    float clearlyAbove[kBoundaryLossModuli];
    float clearlyBelow[kBoundaryLossModuli];
    // Per bucket the cell of its smallest value: the last j with modulus[j] at or below it, -1 below
    // the first node.
    int8_t bucketCell[kBuckets];

    Grid()
    {
        for (int j = 0; j < kBoundaryLossModuli; ++j) {
            modulus[j] = static_cast<float>(std::exp((j - kModulusOffset) * kLnModulusStep));
            clearlyAbove[j] = modulus[j] * 1.001f;
            clearlyBelow[j] = modulus[j] * 0.999f;
        }
        for (int i = 0; i < kBoundaryLossPhases; ++i)
            phase[i] = static_cast<float>(i * 1.779L * 0.05L - 0.208L);
        const float log10Step = static_cast<float>(std::log10(1.1));
        log10ModulusStep = 4.0f * log10Step;
        int j = -1;
        for (int bucket = 0; bucket < kBuckets; ++bucket) {
            const uint32_t bits = static_cast<uint32_t>(bucket) << kBucketShift;
            float smallest = 0.0f;
            std::memcpy(&smallest, &bits, sizeof smallest);
            while (j + 1 < kBoundaryLossModuli && modulus[j + 1] <= smallest)
                ++j;
            bucketCell[bucket] = static_cast<int8_t>(j);
        }
    }
};

const Grid& TheGrid()
{
    static const Grid grid;
    return grid;
}

struct Tables {
    // Immutable once built; shared with the saved images.
    std::shared_ptr<const HComplex[]> impedance;  // flow-resistivity major: s * 24 + b
    std::shared_ptr<const float[]> boundaryLoss;  // [phase][modulus][modulus, argument]
};

Tables& TheTables()
{
    static Tables tables;
    return tables;
}

// The number of the impedance table in use, 0 for none: every table built gets a new number and a
// table put back its own again (built tables are never written), so impedances cached for a table
// stay valid from one triangle to the next that restores it.
uint64_t tableGeneration = 0;
uint64_t tablesBuilt = 0;

size_t LossIndex(int i, int j)
{
    return (static_cast<size_t>(i) * kBoundaryLossModuli + static_cast<size_t>(j)) * 2;
}

}  // namespace

void VFastImpedance::Build()
{
    auto table = std::make_unique<HComplex[]>(kNrcCount * kBandCount);
    for (int s = 0; s < kNrcCount; ++s)
        for (int b = 0; b < kBandCount; ++b)
            table[s * kBandCount + b] = DelanyBazleyImpedance(bandCentres[b], nrcFlowResistivities[s] * 1000.0f);
    TheTables().impedance = std::move(table);
    tableGeneration = ++tablesBuilt;
}

void VFastImpedance::Free()
{
    TheTables().impedance.reset();
    tableGeneration = 0;
}

bool VFastImpedance::IsBuilt()
{
    return TheTables().impedance != nullptr;
}

HComplex VFastImpedance::Entry(int band, int flowResistivityIndex)
{
    const auto& table = TheTables().impedance;
    if (!table || band < 0 || band >= kBandCount || flowResistivityIndex < 0 || flowResistivityIndex >= kNrcCount)
        return HComplex(0.0, 0.0);
    return table[flowResistivityIndex * kBandCount + band];
}

HComplex VFastImpedance::DelanyBazleyImpedance(float frequency, float mksFlowResistivity)
{
    if (mksFlowResistivity > -1e-5 && mksFlowResistivity < 1e-5)
        return HComplex(0.0, 0.0);
    return DelanyBazleyLaw(frequency / mksFlowResistivity);
}

HComplex VFastImpedance::Lookup(float frequency, float cgsFlowResistivity)
{
    int band = -1;
    for (int b = 0; b < kBandCount && band < 0; ++b)
        if (bandCentres[b] == frequency)
            band = b;
    int resistivity = -1;
    for (int s = 0; s < kNrcCount && resistivity < 0; ++s)
        if (nrcFlowResistivities[s] == cgsFlowResistivity)
            resistivity = s;
    if (band >= 0 && resistivity >= 0 && IsBuilt())
        return TheTables().impedance[resistivity * kBandCount + band];
    return DelanyBazleyImpedance(frequency, cgsFlowResistivity * 1000.0f);
}

HFastSurfaceImpedance::HFastSurfaceImpedance(const float& cgsFlowResistivity)
    : HSurfaceImpedance(cgsFlowResistivity)
{
}

HFastSurfaceImpedance::HFastSurfaceImpedance(const HSurfaceImpedance& other)
{
    flowResistivity = other.flowResistivity;
}

HFastSurfaceImpedance::HFastSurfaceImpedance(const HFastSurfaceImpedance& other)
    : HFastSurfaceImpedance(static_cast<const HSurfaceImpedance&>(other))
{
}

namespace {

// Impedance and admittance of every band at its computation frequency for a few flow resistivities,
// shared by all surfaces: the grounds of each path are new objects, but their few flow resistivities
// come again and again. Valid for one set of tables.
struct BandAdmittances {
    uint64_t tables = 0;
    float flowResistivity = -1.0f;
    uint32_t known = 0;  // bit b: band b is filled
    HComplex impedances[kBandCount];
    HComplex admittances[kBandCount];
};

constexpr int kBandAdmittanceSlots = 8;

BandAdmittances& BandAdmittancesOf(float flowResistivity)
{
    static BandAdmittances slots[kBandAdmittanceSlots];
    static int next = 0;
    for (BandAdmittances& slot : slots) {
        if (slot.flowResistivity == flowResistivity && slot.tables == tableGeneration)
            return slot;
    }
    BandAdmittances& slot = slots[next];
    next = (next + 1) % kBandAdmittanceSlots;
    slot.tables = tableGeneration;
    slot.flowResistivity = flowResistivity;
    slot.known = 0;
    return slot;
}

}  // namespace

void HFastSurfaceImpedance::SetAngleAndFrequency(float grazingAngle, float frequency)
{
    AdmittanceCache& cache = admittanceCache;
    if (cache.tables != tableGeneration || cache.flowResistivity != flowResistivity) {
        cache.tables = tableGeneration;
        cache.flowResistivity = flowResistivity;
        cache.count = 0;
        cache.next = 0;
    }
    // The bands of a reflection come in order: the slot after the last one found is tried first.
    int slot = cache.next < cache.count && cache.frequencies[cache.next] == frequency ? cache.next : 0;
    while (slot < cache.count && cache.frequencies[slot] != frequency)
        ++slot;
    cache.next = slot + 1;
    if (slot < cache.count) {
        characteristicImpedance = cache.impedances[slot];
        normalisedAdmittance = cache.admittances[slot];
    } else {
        characteristicImpedance = VFastImpedance::Lookup(frequency, GetFlowResistivity());
        UpdateAdmittance();
        if (cache.count < kAdmittanceSlots) {
            cache.frequencies[cache.count] = frequency;
            cache.impedances[cache.count] = characteristicImpedance;
            cache.admittances[cache.count] = normalisedAdmittance;
            ++cache.count;
        }
    }
    // The same grazing angle comes for every band of a reflection.
    if (!(cache.grazingAngle == grazingAngle)) {
        cache.grazingAngle = grazingAngle;
        cache.sinGrazingAngle = std::sin(grazingAngle);
    }
    sinGrazingAngle = cache.sinGrazingAngle;
}

float HFastSurfaceImpedance::GridModulus(int j)
{
    return j >= 0 && j < kBoundaryLossModuli ? TheGrid().modulus[j] : 0.0f;
}

float HFastSurfaceImpedance::GridPhase(int i)
{
    return i >= 0 && i < kBoundaryLossPhases ? TheGrid().phase[i] : 0.0f;
}

void HFastSurfaceImpedance::BuildTables()
{
    VFastImpedance::Build();
    const Grid& grid = TheGrid();
    auto table = std::make_unique<float[]>(static_cast<size_t>(kBoundaryLossPhases) * kBoundaryLossModuli * 2);
    HSurfaceImpedance exact;
    for (int i = 0; i < kBoundaryLossPhases; ++i) {
        const float cosine = std::cos(grid.phase[i]);
        const float sine = std::sin(grid.phase[i]);
        for (int j = 0; j < kBoundaryLossModuli; ++j) {
            const float re = grid.modulus[j] * cosine;
            const float im = grid.modulus[j] * sine;
            const HComplex f = exact.HSurfaceImpedance::BoundaryLossFactor(HComplex(re, im));
            const size_t at = LossIndex(i, j);
            table[at] = static_cast<float>(std::abs(f));
            table[at + 1] = f == HComplex(0.0, 0.0) ? 0.0f : static_cast<float>(std::arg(f));
        }
    }
    TheTables().boundaryLoss = std::move(table);
}

void HFastSurfaceImpedance::FreeTables()
{
    VFastImpedance::Free();
    TheTables().boundaryLoss.reset();
}

bool HFastSurfaceImpedance::SaveTables(TableImage& image)
{
    image = TableImage();
    if (!TablesBuilt())
        return false;
    const Tables& tables = TheTables();
    image.impedance = tables.impedance;
    image.boundaryLoss = tables.boundaryLoss;
    image.impedanceNumber = tableGeneration;
    return true;
}

bool HFastSurfaceImpedance::RestoreTables(const TableImage& image)
{
    if (image.impedance == nullptr || image.boundaryLoss == nullptr)
        return false;
    TheTables().impedance = image.impedance;
    TheTables().boundaryLoss = image.boundaryLoss;
    tableGeneration = image.impedanceNumber;
    return true;
}

bool HFastSurfaceImpedance::TablesBuilt()
{
    return VFastImpedance::IsBuilt() && TheTables().boundaryLoss != nullptr;
}

namespace {

// The modulus index that the logarithm below gives, found among the grid's moduli when rho lies
// clearly inside a cell: a thousandth of rho from both ends of the cell is a quarter of a hundredth
// of an index step, far more than the rounding errors of the logarithm. False near a node or for
// rho that is no finite positive number.
[[gnu::always_inline]] inline bool ModulusIndexFromGrid(const Grid& grid, float rho, int& index)
{
    if (!(rho >= 1e-15f && rho <= 3e38f))
        return false;
    // The cell of rho's bucket, then the one node the bucket may hold.
    uint32_t bits = 0;
    std::memcpy(&bits, &rho, sizeof bits);
    int j = grid.bucketCell[bits >> kBucketShift];
    while (j + 1 < kBoundaryLossModuli && grid.modulus[j + 1] <= rho)
        ++j;
    // Below the first node and above the last every position gives the end index.
    if (j >= 0 && j < kBoundaryLossModuli - 1 && !(rho >= grid.clearlyAbove[j]))
        return false;
    if (j + 1 < kBoundaryLossModuli && !(rho <= grid.clearlyBelow[j + 1]))
        return false;
    if (j == kBoundaryLossModuli - 1 && !(rho >= grid.clearlyAbove[j]))
        return false;
    index = j < 0 ? 0 : j;
    return true;
}

// The modulus index of rho: from the grid where rho lies clearly inside a cell, else by the
// logarithm; comparisons before the conversion keep infinities and NaN out of it.
[[gnu::always_inline]] inline int ModulusIndex(const Grid& grid, float rho)
{
    int j0 = 0;
    if (ModulusIndexFromGrid(grid, rho, j0)) {
        // Found without the logarithm.
    } else if (!(rho < 0.0f || (rho > -1e-15 && rho < 1e-15))) {
        const float position = std::log10(rho) / grid.log10ModulusStep + static_cast<float>(kModulusOffset);
        if (!(position < static_cast<float>(kBoundaryLossModuli)))
            j0 = kBoundaryLossModuli - 1;
        else if (position < 0.0f)
            j0 = 0;
        else
            j0 = static_cast<int>(position);
    }
    return j0;
}

// F from the boundary-loss table at w^2 = rho e^(j theta).
[[gnu::always_inline]] inline HComplex InterpolateBoundaryLoss(const Grid& grid, const float* table, float rho, float theta)
{
    const int j0 = ModulusIndex(grid, rho);
    if (j0 == kBoundaryLossModuli - 1)
        return HComplex(0.0, 0.0);

    const double phasePosition = (theta + 0.208) * 20.0 * kInversePhaseSpan;
    int i0 = 0;
    if (!(phasePosition < static_cast<double>(kBoundaryLossPhases)))
        i0 = kBoundaryLossPhases - 1;
    else if (phasePosition > 0.0)
        i0 = static_cast<int>(phasePosition);
    if (i0 == kBoundaryLossPhases - 1)
        i0 = kBoundaryLossPhases - 2;

    const int j1 = j0 + 1;
    const int i1 = i0 + 1;
    const float t = (rho - grid.modulus[j0]) / (grid.modulus[j1] - grid.modulus[j0]);
    const float u = (theta - grid.phase[i0]) / (grid.phase[i1] - grid.phase[i0]);

    // The corners (i0, j0), (i0, j1) lie side by side in the table, modulus and argument each, and so do
    // (i1, j0), (i1, j1): two loads give all four, taken together with the operations of one corner.
    const __m128 row0 = _mm_loadu_ps(table + LossIndex(i0, j0));  // m0 a0 m1 a1
    const __m128 row1 = _mm_loadu_ps(table + LossIndex(i1, j0));  // m2 a2 m3 a3
    const __m128 moduli = _mm_shuffle_ps(row0, row1, _MM_SHUFFLE(2, 0, 2, 0));
    __m128 arguments = _mm_shuffle_ps(row0, row1, _MM_SHUFFLE(3, 1, 3, 1));
    // The stored arguments lie in (-pi, pi]. Where F crosses the negative real axis inside a cell the
    // corners differ by nearly 2 pi; they are brought within pi of the first corner so the
    // interpolation does not pass through the opposite direction. Cells without such a crossing are
    // interpolated unchanged (the first corner's difference is 0).
    const __m128 difference = _mm_sub_ps(arguments, _mm_shuffle_ps(arguments, arguments, 0));
    const __m128 above = _mm_cmpgt_ps(difference, _mm_set1_ps(kPiF));
    const __m128 below = _mm_cmplt_ps(difference, _mm_set1_ps(-kPiF));
    const __m128 down = _mm_sub_ps(arguments, _mm_set1_ps(2.0f * kPiF));
    const __m128 up = _mm_add_ps(arguments, _mm_set1_ps(2.0f * kPiF));
    arguments = _mm_or_ps(_mm_and_ps(above, down),
                          _mm_andnot_ps(above, _mm_or_ps(_mm_and_ps(below, up), _mm_andnot_ps(below, arguments))));
    // (1 - t)(1 - u) m0 + t (1 - u) m1 + (1 - t) u m2 + t u m3, summed from the last corner as
    // ((w2 m2 + w3 m3) + w1 m1) + w0 m0, for the moduli and the arguments side by side.
    const float tc = 1.0f - t;
    const float uc = 1.0f - u;
    const __m128 weights = _mm_setr_ps(uc * tc, uc * t, tc * u, t * u);
    const __m128 pm = _mm_mul_ps(weights, moduli);
    const __m128 pa = _mm_mul_ps(weights, arguments);
    const __m128 low = _mm_unpacklo_ps(pm, pa);   // corner 0 and 1, modulus then argument
    const __m128 high = _mm_unpackhi_ps(pm, pa);  // corner 2 and 3
    __m128 sum = _mm_add_ps(high, _mm_movehl_ps(high, high));
    sum = _mm_add_ps(sum, _mm_movehl_ps(low, low));
    sum = _mm_add_ps(sum, low);
    float values[4];
    _mm_storeu_ps(values, sum);
    const float re = values[0] * std::cos(values[1]);
    const float im = values[0] * std::sin(values[1]);
    return HComplex(re, im);
}

// The same factor as (real, imaginary) in one register, converted from the two single-precision parts
// without passing through memory.
[[gnu::always_inline]] inline __m128d BoundaryLossParts(const Grid& grid, const float* table, float rho, float theta)
{
    const HComplex f = InterpolateBoundaryLoss(grid, table, rho, theta);
    return _mm_set_pd(f.imag(), f.real());
}

}  // namespace

int HFastSurfaceImpedance::ModulusIndex(float rho)
{
    return ::ModulusIndex(TheGrid(), rho);
}

HComplex HFastSurfaceImpedance::BoundaryLossFactor(HComplex w2)
{
    const float* table = TheTables().boundaryLoss.get();
    if (table == nullptr)
        return HSurfaceImpedance::BoundaryLossFactor(w2);
    return InterpolateBoundaryLoss(TheGrid(), table, static_cast<float>(std::abs(w2)), static_cast<float>(std::arg(w2)));
}

bool KeptReflectionKey::Current() const
{
    return calculation == pathLevelState.calculation || (pathLevelState.path != 0 && path == pathLevelState.path);
}

void KeptReflectionKey::Stamp()
{
    calculation = pathLevelState.calculation;
    path = pathLevelState.path;
}

namespace {

// The coefficients a surface gave during the path level's calculation under way, by what they depend
// on (flow resistivity, grazing angle, ray length and bands): the faces, mirrors and ground lines of
// the image geometries are objects of their own, yet many are of one ground and meet rays alike.
// Direct-mapped by all but the bands (a band's value does not depend on the others asked with it, so
// a request for bands within an entry's reads them); an entry counts once all its bands are in.
struct KeptCoefficients : KeptReflectionKey {
    float pathLength = 0.0f;
    HComplex values[kBandCount];
};

constexpr size_t kKeptCoefficientSlots = 64;

KeptCoefficients& KeptCoefficientsSlot(float flowResistivity, float grazingAngle, float pathLength)
{
    static KeptCoefficients slots[kKeptCoefficientSlots];
    const uint64_t hash = HashFloatBits({flowResistivity, grazingAngle, pathLength});
    return slots[(hash ^ (hash >> 29) ^ (hash >> 47)) % kKeptCoefficientSlots];
}

constexpr size_t kAngleFactorSlots = 64;

HFastSurfaceImpedance::AngleFactors& AngleFactorsSlot(float flowResistivity, float angle)
{
    static HFastSurfaceImpedance::AngleFactors slots[kAngleFactorSlots];
    const uint64_t hash = HashFloatBits({flowResistivity, angle});
    return slots[(hash ^ (hash >> 29) ^ (hash >> 47)) % kAngleFactorSlots];
}

}  // namespace

void HFastSurfaceImpedance::FillAngleFactors(uint32_t asked, AngleFactors& factors)
{
    int* bands = factors.bands;
    double* distanceReal = factors.unitReal;
    double* distanceImaginary = factors.unitImaginary;
    HComplex* planeWave = factors.planeWaves;
    int count = 0;
    BandAdmittances& known = BandAdmittancesOf(flowResistivity);
    ComplexRoom<kBandCount> admittances;
    float waveNumbers[kBandCount];
    // The wave number of each band, as WaveNumber gives it.
    static const HAFastWaveNumber bandWaves;
    // The usual request, a run of bands whose impedances are all known, is copied in one go.
    const int lowest = __builtin_ctz(asked);
    const int span = 32 - __builtin_clz(asked) - lowest;
    const bool run = (asked >> lowest) == (uint32_t{1} << span) - 1 && (known.known & asked) == asked;
    if (run) {
        std::memcpy(static_cast<void*>(admittances.data()), known.admittances + lowest,
                    static_cast<size_t>(span) * sizeof(HComplex));
        std::memcpy(waveNumbers, bandWaves.waveNumbers.data() + lowest, static_cast<size_t>(span) * sizeof(float));
        for (int i = 0; i < span; ++i)
            bands[i] = lowest + i;
        count = span;
    }
    for (uint32_t rest = run ? 0 : asked; rest != 0; rest &= rest - 1) {
        const int b = __builtin_ctz(rest);
        if (!((known.known >> b) & 1u)) {
            characteristicImpedance = VFastImpedance::Lookup(computationFrequencies[b], GetFlowResistivity());
            UpdateAdmittance();
            known.impedances[b] = characteristicImpedance;
            known.admittances[b] = normalisedAdmittance;
            known.known |= uint32_t{1} << b;
        }
        admittances[count] = known.admittances[b];
        waveNumbers[count] = bandWaves.waveNumbers[b];
        bands[count] = b;
        ++count;
    }
    // The bands of ordinary values four at a time, the others (and a vanishing impedance) by the
    // members, band by band.
    bool done[kBandCount];
    PlaneWavesAndDistances(sinGrazingAngle, admittances.data(), waveNumbers, 1.0f, count, planeWave, distanceReal,
                           distanceImaginary, done);
    for (int i = 0; i < count; ++i) {
        const HComplex& impedance = known.impedances[bands[i]];
        if (done[i] && !ModulusBelow(impedance, 1e-15))
            continue;
        characteristicImpedance = impedance;
        normalisedAdmittance = admittances[i];
        planeWave[i] = PlaneWaveReflectionCoefficient();
        const HComplex w2 = NumericalDistanceSquared(computationFrequencies[bands[i]], 1.0f);
        distanceReal[i] = w2.real();
        distanceImaginary[i] = w2.imag();
    }
    factors.count = count;
    if (count > 0) {
        factors.lastImpedance = known.impedances[bands[count - 1]];
        factors.lastAdmittance = admittances[count - 1];
    }
}

void HFastSurfaceImpedance::ReflectionCoefficients(float grazingAngle, float pathLength, uint32_t bandMask,
                                                   HComplex* out)
{
    const float* table = TheTables().boundaryLoss.get();
    if (table == nullptr) {
        HSurfaceImpedance::ReflectionCoefficients(grazingAngle, pathLength, bandMask, out);
        return;
    }
    if ((bandMask & BandRange(0, kBandCount - 1)) == 0)
        return;
    // Within a calculation of the path level, and within all the calculations of a triangle's path, the
    // tables, wave numbers and parameters stay as they are: equal inputs give the same coefficients.
    KeptCoefficients* kept = nullptr;
    if (pathLevelState.user != nullptr) {
        const float flow = flowResistivity;
        kept = &KeptCoefficientsSlot(flow, grazingAngle, pathLength);
        if (kept->valid && kept->Current() && (kept->bandMask & bandMask) == bandMask &&
            SameBits(kept->flowResistivity, flow) && SameBits(kept->angle, grazingAngle) &&
            SameBits(kept->pathLength, pathLength)) {
            for (int b = 0; b < kBandCount; ++b)
                if ((bandMask >> b) & 1u)
                    out[b] = kept->values[b];
            return;
        }
        kept->valid = false;
    }
    // First every band's plane-wave coefficient and numerical distance of unit length (kept per angle
    // as well), the distances scaled to the ray's, then the polar form of all of them together, then
    // the boundary loss factors: the steps and their order of operations are those of
    // ReflectionCoefficient, band by band.
    const float angle = std::fabs(grazingAngle);
    const float limit = acousticParameters.maximumReflectionDistance;
    const float r = pathLength >= limit ? limit : pathLength;
    // The state SetAngleAndFrequency leaves for each band: the sine of the angle, and Z and beta from
    // the shared table of this flow resistivity (filled as SetAngleAndFrequency fills its own).
    AdmittanceCache& cache = admittanceCache;
    if (!(cache.grazingAngle == angle)) {
        cache.grazingAngle = angle;
        cache.sinGrazingAngle = std::sin(angle);
    }
    sinGrazingAngle = cache.sinGrazingAngle;
    const uint32_t asked = bandMask & ((uint32_t{1} << kBandCount) - 1);
    // Outside the path level the factors are made for this call alone, in room constructed only
    // then: an optional (or a plain local) cleared its complex members on every call, also where the
    // kept slots serve.
    static_assert(std::is_trivially_destructible_v<AngleFactors>);
    alignas(AngleFactors) unsigned char localRoom[sizeof(AngleFactors)];
    AngleFactors* factors = nullptr;
    bool known = false;
    if (kept == nullptr) {
        factors = new (localRoom) AngleFactors;
    } else {
        const float flow = flowResistivity;
        factors = &AngleFactorsSlot(flow, angle);
        known = factors->valid && factors->Current() && factors->bandMask == asked &&
                SameBits(factors->flowResistivity, flow) && SameBits(factors->angle, angle);
        factors->valid = known;
    }
    if (!known) {
        FillAngleFactors(asked, *factors);
        factors->Stamp();
        factors->bandMask = asked;
        factors->flowResistivity = flowResistivity;
        factors->angle = angle;
        factors->valid = kept != nullptr;
    }
    const int count = factors->count;
    const int* bands = factors->bands;
    const HComplex* planeWave = factors->planeWaves;
    // The surface is left in the state of the last band, as SetAngleAndFrequency band by band leaves it.
    if (count > 0) {
        characteristicImpedance = factors->lastImpedance;
        normalisedAdmittance = factors->lastAdmittance;
    }
    double distanceReal[kBandCount];
    double distanceImaginary[kBandCount];
    const double length = static_cast<double>(r);
    for (int i = 0; i < count; ++i) {
        distanceReal[i] = factors->unitReal[i] * length;
        distanceImaginary[i] = factors->unitImaginary[i] * length;
    }
    float moduli[kBandCount];
    float arguments[kBandCount];
    PolarForm(distanceReal, distanceImaginary, count, moduli, arguments);
    const Grid& grid = TheGrid();
    // rp + F (1 - rp), both parts at once: 1 - rp as (1 - re, 0 - im), the product as the compiler's
    // complex product (which takes over where both parts come out NaN), then the sum.
    const __m128d one = _mm_set_pd(0.0, 1.0);
    for (int i = 0; i < count; ++i) {
        // rp straight from the array and F in registers: a copy of either through the stack would
        // be read back as one 16-byte load of two 8-byte stores, which waits for them to retire.
        const __m128d parts = LoadParts(planeWave[i]);
        const __m128d f = BoundaryLossParts(grid, table, moduli[i], arguments[i]);
        __m128d product;
        if (ProductParts(f, _mm_sub_pd(one, parts), product)) {
            StoreParts(out[bands[i]], _mm_add_pd(parts, product));
        } else {
            const HComplex rp = planeWave[i];
            const HComplex factor(_mm_cvtsd_f64(f), _mm_cvtsd_f64(_mm_unpackhi_pd(f, f)));
            out[bands[i]] = rp + factor * (1.0 - rp);
        }
    }
    if (kept != nullptr && count > 0) {
        // The bands from the first to the last asked for, in one copy (those between that were not
        // asked for are never read back).
        std::memcpy(kept->values + bands[0], out + bands[0],
                    static_cast<size_t>(bands[count - 1] - bands[0] + 1) * sizeof(HComplex));
        kept->Stamp();
        kept->bandMask = bandMask;
        kept->flowResistivity = flowResistivity;
        kept->angle = grazingAngle;
        kept->pathLength = pathLength;
        kept->valid = true;
    }
}

HGroundSurfaceImpedance::HGroundSurfaceImpedance(const float& cgsFlowResistivity)
    : HFastSurfaceImpedance(cgsFlowResistivity)
{
}

HGroundSurfaceImpedance::HGroundSurfaceImpedance(const HSurfaceImpedance& other) : HFastSurfaceImpedance(other) {}

HGroundSurfaceImpedance::HGroundSurfaceImpedance(const HGroundSurfaceImpedance& other)
    : HFastSurfaceImpedance(static_cast<const HSurfaceImpedance&>(other))
{
}

HBarrierSurfaceImpedance::HBarrierSurfaceImpedance(float nrc) : HFastSurfaceImpedance(nrc)
{
    // An NRC outside 0..1 (or none at all) is taken as a fully absorbing face.
    if (!(nrc >= 0.0f && nrc <= 1.0f)) {
        flowResistivity = 0.1f * 1000.0f;
        return;
    }
    const long double scaled = static_cast<long double>(nrc) * 100.0L * 0.2L;
    const int16_t index = static_cast<int16_t>(std::floor(scaled));
    flowResistivity = nrcFlowResistivities[index] * 1000.0f;
}

void HBarrierSurfaceImpedance::ReflectionCoefficients(float grazingAngle, float pathLength, uint32_t bandMask,
                                                      HComplex* out)
{
    HSurfaceImpedance::ReflectionCoefficients(grazingAngle, pathLength, bandMask, out);
}

HComplex HBarrierSurfaceImpedance::ReflectionCoefficient(float grazingAngle, float frequency, float /*pathLength*/)
{
    if (flowResistivity >= 19999999.999999 && flowResistivity <= 20000000.000001)
        return HComplex(1.0, 0.0);
    if (flowResistivity <= 200.0f)
        return HComplex(0.0, 0.0);
    SetAngleAndFrequency(std::fabs(grazingAngle), frequency);
    return PlaneWaveReflectionCoefficient();
}
