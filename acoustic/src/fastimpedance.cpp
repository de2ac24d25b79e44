#include "acoustic/fastimpedance.h"

#include <immintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#include "acoustic/acousticparameters.h"
#include "acoustic/bandmaths.h"
#include "acoustic/pathlevelstate.h"
#include "acoustic/wavenumber.h"
#include "bandflags.h"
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
    int32_t bucketCell[kBuckets];
    // Per bucket, for the cells taken eight values at a time, its cell c and the nodes c, c + 1 and
    // c + 2 (-infinity for the one below the first node, +infinity past the last) in 16 bytes, one load
    // a value. With them every value of a cell's search is read at once, by the bucket: the cell after
    // the step to the node the bucket may hold is c or c + 1, and the bounds of the part of either
    // cell clearly inside it are its end nodes times 1.001f and 0.999f, as clearlyAbove and
    // clearlyBelow are made.
    struct BucketNodes {
        int32_t cell;
        float lowNode;
        float nextNode;
        float farNode;
    };
    alignas(16) BucketNodes bucketNodes[kBuckets];
    // The phases again, padded to three times eight lanes, for lookups in registers.
    float phaseLanes[24];

    Grid()
    {
        for (int j = 0; j < kBoundaryLossModuli; ++j) {
            modulus[j] = static_cast<float>(std::exp((j - kModulusOffset) * kLnModulusStep));
            clearlyAbove[j] = modulus[j] * 1.001f;
            clearlyBelow[j] = modulus[j] * 0.999f;
        }
        for (int i = 0; i < kBoundaryLossPhases; ++i)
            phase[i] = static_cast<float>(i * 1.779L * 0.05L - 0.208L);
        static_assert(kBoundaryLossPhases <= 24, "the phases fill at most three registers of eight lanes");
        for (int i = 0; i < 24; ++i)
            phaseLanes[i] = i < kBoundaryLossPhases ? phase[i] : 0.0f;
        const float log10Step = static_cast<float>(std::log10(1.1));
        log10ModulusStep = 4.0f * log10Step;
        int j = -1;
        for (int bucket = 0; bucket < kBuckets; ++bucket) {
            const uint32_t bits = static_cast<uint32_t>(bucket) << kBucketShift;
            float smallest = 0.0f;
            std::memcpy(&smallest, &bits, sizeof smallest);
            while (j + 1 < kBoundaryLossModuli && modulus[j + 1] <= smallest)
                ++j;
            bucketCell[bucket] = j;
        }
        const float infinity = std::numeric_limits<float>::infinity();
        const auto node = [&](int k) {
            if (k < 0)
                return -infinity;
            return k < kBoundaryLossModuli ? modulus[k] : infinity;
        };
        for (int bucket = 0; bucket < kBuckets; ++bucket) {
            const int c = bucketCell[bucket];
            bucketNodes[bucket] = {c, node(c), node(c + 1), node(c + 2)};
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
    // Bit b: band b's impedance certainly does not vanish (ModulusClearlyNotBelow at 1e-15), so a
    // band the four-at-a-time forms made needs no look at its impedance.
    uint32_t notVanishing = 0;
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
    slot.notVanishing = 0;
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

// Where w^2 = rho e^(j theta) falls in the boundary-loss table: the place of its cell's first corner
// (i0, j0) and the weights of the cell's four corners, (1 - t)(1 - u), t (1 - u), (1 - t) u and t u, or
// no cell (F is 0) from the last modulus node on.
struct LossCell {
    alignas(16) float weights[4];
    int32_t at;  // LossIndex(i0, j0); -1 for no cell
};

[[gnu::always_inline]] inline void CellOf(const Grid& grid, float rho, float theta, LossCell& cell)
{
    const int j0 = ModulusIndex(grid, rho);
    if (j0 == kBoundaryLossModuli - 1) {
        cell.at = -1;
        return;
    }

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
    const float tc = 1.0f - t;
    const float uc = 1.0f - u;
    cell.weights[0] = uc * tc;
    cell.weights[1] = uc * t;
    cell.weights[2] = tc * u;
    cell.weights[3] = t * u;
    cell.at = static_cast<int32_t>(LossIndex(i0, j0));
}

// The modulus and argument of F interpolated in a cell that exists (cell.at >= 0).
[[gnu::always_inline]] inline void InterpolateCell(const float* table, const LossCell& cell, float& modulus,
                                                   float& argument)
{
    // The corners (i0, j0), (i0, j1) lie side by side in the table, modulus and argument each, and so do
    // (i1, j0), (i1, j1): two loads give all four, taken together with the operations of one corner.
    const __m128 row0 = _mm_loadu_ps(table + cell.at);                            // m0 a0 m1 a1
    const __m128 row1 = _mm_loadu_ps(table + cell.at + kBoundaryLossModuli * 2);  // m2 a2 m3 a3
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
    const __m128 weights = _mm_load_ps(cell.weights);
    const __m128 pm = _mm_mul_ps(weights, moduli);
    const __m128 pa = _mm_mul_ps(weights, arguments);
    const __m128 low = _mm_unpacklo_ps(pm, pa);   // corner 0 and 1, modulus then argument
    const __m128 high = _mm_unpackhi_ps(pm, pa);  // corner 2 and 3
    __m128 sum = _mm_add_ps(high, _mm_movehl_ps(high, high));
    sum = _mm_add_ps(sum, _mm_movehl_ps(low, low));
    sum = _mm_add_ps(sum, low);
    float values[4];
    _mm_storeu_ps(values, sum);
    modulus = values[0];
    argument = values[1];
}

// InterpolateCell of two cells at once, the first cell's operations in the low 128 bits and the
// second's in the high (the 256-bit shuffles, unpacks and comparisons work within each half as the
// 128-bit ones do on the whole), so every value and every flag raised is that of the cells one by one.
__attribute__((target("avx2"))) inline void InterpolateCellPair(const float* table, const LossCell& first,
                                                                const LossCell& second, float* moduli,
                                                                float* arguments)
{
    const __m256 row0 = _mm256_set_m128(_mm_loadu_ps(table + second.at), _mm_loadu_ps(table + first.at));
    const __m256 row1 = _mm256_set_m128(_mm_loadu_ps(table + second.at + kBoundaryLossModuli * 2),
                                        _mm_loadu_ps(table + first.at + kBoundaryLossModuli * 2));
    const __m256 cornerModuli = _mm256_shuffle_ps(row0, row1, _MM_SHUFFLE(2, 0, 2, 0));
    __m256 cornerArguments = _mm256_shuffle_ps(row0, row1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 difference = _mm256_sub_ps(cornerArguments, _mm256_shuffle_ps(cornerArguments, cornerArguments, 0));
    // _mm_cmpgt_ps and _mm_cmplt_ps are the signalling comparisons.
    const __m256 above = _mm256_cmp_ps(difference, _mm256_set1_ps(kPiF), _CMP_GT_OS);
    const __m256 below = _mm256_cmp_ps(difference, _mm256_set1_ps(-kPiF), _CMP_LT_OS);
    const __m256 down = _mm256_sub_ps(cornerArguments, _mm256_set1_ps(2.0f * kPiF));
    const __m256 up = _mm256_add_ps(cornerArguments, _mm256_set1_ps(2.0f * kPiF));
    cornerArguments = _mm256_or_ps(
        _mm256_and_ps(above, down),
        _mm256_andnot_ps(above, _mm256_or_ps(_mm256_and_ps(below, up), _mm256_andnot_ps(below, cornerArguments))));
    const __m256 weights = _mm256_set_m128(_mm_load_ps(second.weights), _mm_load_ps(first.weights));
    const __m256 pm = _mm256_mul_ps(weights, cornerModuli);
    const __m256 pa = _mm256_mul_ps(weights, cornerArguments);
    const __m256 low = _mm256_unpacklo_ps(pm, pa);
    const __m256 high = _mm256_unpackhi_ps(pm, pa);
    // _mm_movehl_ps(v, v) within each half: the upper pair of floats twice.
    const __m256 highUpper = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(high), _mm256_castps_pd(high)));
    const __m256 lowUpper = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(low), _mm256_castps_pd(low)));
    __m256 sum = _mm256_add_ps(high, highUpper);
    sum = _mm256_add_ps(sum, lowUpper);
    sum = _mm256_add_ps(sum, low);
    float values[8];
    _mm256_storeu_ps(values, sum);
    moduli[0] = values[0];
    arguments[0] = values[1];
    moduli[1] = values[4];
    arguments[1] = values[5];
}

// The interpolated moduli and arguments of cells 0..n-1 (those without a cell are left as they are),
// two cells at a time with AVX2 where both exist.
__attribute__((target("avx2"))) void InterpolateCellsByPairs(const float* table, const LossCell* cells, int n,
                                                             float* moduli, float* arguments)
{
    int i = 0;
    for (; i + 1 < n; i += 2) {
        if (cells[i].at >= 0 && cells[i + 1].at >= 0) {
            InterpolateCellPair(table, cells[i], cells[i + 1], moduli + i, arguments + i);
            continue;
        }
        for (int k = i; k <= i + 1; ++k)
            if (cells[k].at >= 0)
                InterpolateCell(table, cells[k], moduli[k], arguments[k]);
    }
    if (i < n && cells[i].at >= 0)
        InterpolateCell(table, cells[i], moduli[i], arguments[i]);
}

void InterpolateCells(const float* table, const LossCell* cells, int n, float* moduli, float* arguments)
{
    if (HasWideLanes()) {
        InterpolateCellsByPairs(table, cells, n, moduli, arguments);
        return;
    }
    for (int i = 0; i < n; ++i)
        if (cells[i].at >= 0)
            InterpolateCell(table, cells[i], moduli[i], arguments[i]);
}

// F from its interpolated modulus and argument, as (real, imaginary) in one register, converted from
// the two single-precision parts without passing through memory.
[[gnu::always_inline]] inline __m128d PolarParts(float modulus, float argument)
{
    const float re = modulus * std::cos(argument);
    const float im = modulus * std::sin(argument);
    return _mm_set_pd(static_cast<double>(im), static_cast<double>(re));
}

// F of a cell, as (real, imaginary) in one register.
[[gnu::always_inline]] inline __m128d LossOfCell(const float* table, const LossCell& cell)
{
    if (cell.at < 0)
        return _mm_setzero_pd();
    float modulus = 0.0f;
    float argument = 0.0f;
    InterpolateCell(table, cell, modulus, argument);
    return PolarParts(modulus, argument);
}

// F from the boundary-loss table at w^2 = rho e^(j theta).
[[gnu::always_inline]] inline HComplex InterpolateBoundaryLoss(const Grid& grid, const float* table, float rho, float theta)
{
    LossCell cell;
    CellOf(grid, rho, theta, cell);
    const __m128d f = LossOfCell(table, cell);
    return HComplex(_mm_cvtsd_f64(f), _mm_cvtsd_f64(_mm_unpackhi_pd(f, f)));
}

// grid.phase[index] of eight indices from 0 to 23, picked from the three registers of eight phases
// (a permutation reads the low three bits of each index).
__attribute__((target("avx2"), always_inline)) inline __m256 PhasesAt(const Grid& grid, __m256i index)
{
    const __m256 low = _mm256_permutevar8x32_ps(_mm256_loadu_ps(grid.phaseLanes), index);
    const __m256 middle = _mm256_permutevar8x32_ps(_mm256_loadu_ps(grid.phaseLanes + 8), index);
    const __m256 high = _mm256_permutevar8x32_ps(_mm256_loadu_ps(grid.phaseLanes + 16), index);
    const __m256 pastLow = _mm256_castsi256_ps(_mm256_cmpgt_epi32(index, _mm256_set1_epi32(7)));
    const __m256 pastMiddle = _mm256_castsi256_ps(_mm256_cmpgt_epi32(index, _mm256_set1_epi32(15)));
    return _mm256_blendv_ps(_mm256_blendv_ps(low, middle, pastLow), high, pastMiddle);
}

// CellOf of the eight values rho[0..7], theta[0..7] into cells[0..7], the same single- and
// double-precision operations in every lane. A value whose modulus lies clearly inside a cell of the
// grid (as ModulusIndexFromGrid finds it) and whose argument lies within 4 of 0 is taken here; the
// others (near a node, out of the grid's range, no number) go to CellOf one by one. The lanes left to
// CellOf compute with stand-ins, so that they raise no flag CellOf would not.
__attribute__((target("avx2"))) void CellsOfEight(const Grid& grid, const float* rho, const float* theta,
                                                  LossCell* cells)
{
    const __m256 signless = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256 r = _mm256_loadu_ps(rho);
    const __m256 angle = _mm256_loadu_ps(theta);
    __m256 taken = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(r, _mm256_set1_ps(1e-15f), _CMP_GE_OQ),
                                               _mm256_cmp_ps(r, _mm256_set1_ps(3e38f), _CMP_LE_OQ)),
                                 _mm256_cmp_ps(_mm256_and_ps(angle, signless), _mm256_set1_ps(4.0f), _CMP_LE_OQ));
    // The bucket's cell c and the nodes c to c + 2, one 16-byte load a lane turned into a register of
    // each (a lane not taken reads bucket 0; gathers of them were slower), then the step to the one
    // node the bucket may hold: the cell j is c or c + 1, its end nodes the lower and upper of these.
    const __m256i bucket =
        _mm256_srli_epi32(_mm256_and_si256(_mm256_castps_si256(r), _mm256_castps_si256(taken)), kBucketShift);
    alignas(32) int32_t buckets[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(buckets), bucket);
    const auto entry = [&](int lane) {
        return _mm_load_ps(reinterpret_cast<const float*>(&grid.bucketNodes[buckets[lane]]));
    };
    __m128 low0 = entry(0), low1 = entry(1), low2 = entry(2), low3 = entry(3);
    __m128 high0 = entry(4), high1 = entry(5), high2 = entry(6), high3 = entry(7);
    _MM_TRANSPOSE4_PS(low0, low1, low2, low3);
    _MM_TRANSPOSE4_PS(high0, high1, high2, high3);
    __m256i j = _mm256_castps_si256(_mm256_set_m128(high0, low0));
    const __m256 lowNode = _mm256_set_m128(high1, low1);
    const __m256 nextNode = _mm256_set_m128(high2, low2);
    const __m256 farNode = _mm256_set_m128(high3, low3);
    const __m256 stepped = _mm256_cmp_ps(nextNode, r, _CMP_LE_OQ);
    j = _mm256_sub_epi32(j, _mm256_castps_si256(stepped));
    const __m256 lower = _mm256_blendv_ps(lowNode, nextNode, stepped);
    const __m256 upper = _mm256_blendv_ps(nextNode, farNode, stepped);
    // The part of the cell clearly inside it: from -infinity below the first node, to +infinity from
    // the last on.
    taken = _mm256_and_ps(
        taken, _mm256_and_ps(_mm256_cmp_ps(r, _mm256_mul_ps(lower, _mm256_set1_ps(1.001f)), _CMP_GE_OQ),
                             _mm256_cmp_ps(r, _mm256_mul_ps(upper, _mm256_set1_ps(0.999f)), _CMP_LE_OQ)));
    // Below the first node (cell -1) the cell is 0, whose nodes are the next and far ones of cell -1;
    // from the last node on there is none.
    const __m256 belowFirst = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_setzero_si256(), j));
    j = _mm256_max_epi32(j, _mm256_setzero_si256());
    const __m256i last = _mm256_cmpeq_epi32(j, _mm256_set1_epi32(kBoundaryLossModuli - 1));
    const __m256 live = _mm256_andnot_ps(_mm256_castsi256_ps(last), taken);
    // Stand-ins where no cell is interpolated here: cell 0 at modulus 1 and argument 0.
    const __m256i j0 = _mm256_and_si256(j, _mm256_castps_si256(live));
    const __m256 modulus = _mm256_blendv_ps(_mm256_set1_ps(1.0f), r, live);
    const __m256 argument = _mm256_and_ps(angle, live);
    // The nodes of cell j0: grid.modulus[j0] and grid.modulus[j0 + 1].
    const __m256 m0 = _mm256_blendv_ps(_mm256_set1_ps(grid.modulus[0]),
                                       _mm256_blendv_ps(lower, nextNode, belowFirst), live);
    const __m256 m1 = _mm256_blendv_ps(_mm256_set1_ps(grid.modulus[1]),
                                       _mm256_blendv_ps(upper, farNode, belowFirst), live);
    const __m256 t = _mm256_div_ps(_mm256_sub_ps(modulus, m0), _mm256_sub_ps(m1, m0));
    // The phase position (theta + 0.208) 20 / 1.779 in double precision, truncated, within 0..phases - 2.
    const __m256d offset = _mm256_set1_pd(0.208);
    const __m256d twenty = _mm256_set1_pd(20.0);
    const __m256d inverseSpan = _mm256_set1_pd(kInversePhaseSpan);
    const __m256d lowPosition = _mm256_mul_pd(
        _mm256_mul_pd(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(argument)), offset), twenty), inverseSpan);
    const __m256d highPosition = _mm256_mul_pd(
        _mm256_mul_pd(_mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(argument, 1)), offset), twenty),
        inverseSpan);
    __m256i i0 = _mm256_set_m128i(_mm256_cvttpd_epi32(highPosition), _mm256_cvttpd_epi32(lowPosition));
    i0 = _mm256_min_epi32(_mm256_max_epi32(i0, _mm256_setzero_si256()), _mm256_set1_epi32(kBoundaryLossPhases - 2));
    // grid.phase[i0] and grid.phase[i0 + 1], picked from registers instead of gathered from memory.
    const __m256 p0 = PhasesAt(grid, i0);
    const __m256 p1 = PhasesAt(grid, _mm256_add_epi32(i0, one));
    const __m256 u = _mm256_div_ps(_mm256_sub_ps(argument, p0), _mm256_sub_ps(p1, p0));
    const __m256 unit = _mm256_set1_ps(1.0f);
    const __m256 tc = _mm256_sub_ps(unit, t);
    const __m256 uc = _mm256_sub_ps(unit, u);
    const __m256 w0 = _mm256_mul_ps(uc, tc);
    const __m256 w1 = _mm256_mul_ps(uc, t);
    const __m256 w2 = _mm256_mul_ps(tc, u);
    const __m256 w3 = _mm256_mul_ps(t, u);
    // The four weights of each value side by side: lanes 0-3 in the low halves, 4-7 in the high ones.
    const __m256 a = _mm256_unpacklo_ps(w0, w1);
    const __m256 b = _mm256_unpackhi_ps(w0, w1);
    const __m256 c = _mm256_unpacklo_ps(w2, w3);
    const __m256 d = _mm256_unpackhi_ps(w2, w3);
    const __m256 lanes[4] = {_mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(a), _mm256_castps_pd(c))),
                             _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(a), _mm256_castps_pd(c))),
                             _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(b), _mm256_castps_pd(d))),
                             _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(b), _mm256_castps_pd(d)))};
    // (i0 kBoundaryLossModuli + j0) 2, and -1 where there is no cell.
    const __m256i at = _mm256_or_si256(
        _mm256_slli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(i0, _mm256_set1_epi32(kBoundaryLossModuli)), j0), 1),
        last);
    int32_t places[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(places), at);
    for (int lane = 0; lane < 4; ++lane) {
        _mm_store_ps(cells[lane].weights, _mm256_castps256_ps128(lanes[lane]));
        _mm_store_ps(cells[lane + 4].weights, _mm256_extractf128_ps(lanes[lane], 1));
    }
    for (int lane = 0; lane < 8; ++lane)
        cells[lane].at = places[lane];
    const int mask = _mm256_movemask_ps(taken);
    if (mask != 0xFF) {
        for (int lane = 0; lane < 8; ++lane)
            if (!((mask >> lane) & 1))
                CellOf(grid, rho[lane], theta[lane], cells[lane]);
    }
}

// CellOf of the n values rho[0..n), theta[0..n) into cells[0..n): eight at a time on a processor with
// AVX2, the last eight overlapping the block before (a value's cell is the same in any lane); fewer
// than eight fill the lanes with copies of the last value, so cells must have room for eight.
void LossCells(const Grid& grid, const float* rho, const float* theta, int n, LossCell* cells)
{
    if (n <= 0)
        return;
    if (!HasWideLanes()) {
        for (int i = 0; i < n; ++i)
            CellOf(grid, rho[i], theta[i], cells[i]);
        return;
    }
    if (n < 8) {
        float moduli[8];
        float arguments[8];
        for (int lane = 0; lane < 8; ++lane) {
            moduli[lane] = rho[lane < n ? lane : n - 1];
            arguments[lane] = theta[lane < n ? lane : n - 1];
        }
        CellsOfEight(grid, moduli, arguments, cells);
        return;
    }
    for (int i = 0; i < n; i += 8) {
        if (i + 8 > n)
            i = n - 8;
        CellsOfEight(grid, rho + i, theta + i, cells + i);
    }
}

}  // namespace

int HFastSurfaceImpedance::ModulusIndex(float rho)
{
    return ::ModulusIndex(TheGrid(), rho);
}

HComplex HFastSurfaceImpedance::BoundaryLossAt(float rho, float theta)
{
    return InterpolateBoundaryLoss(TheGrid(), TheTables().boundaryLoss.get(), rho, theta);
}

void HFastSurfaceImpedance::BoundaryLossesAt(const float* rho, const float* theta, int n, HComplex* out)
{
    LossCell cells[kBandCount];
    LossCells(TheGrid(), rho, theta, n, cells);
    const float* table = TheTables().boundaryLoss.get();
    float moduli[kBandCount];
    float arguments[kBandCount];
    InterpolateCells(table, cells, n, moduli, arguments);
    for (int i = 0; i < n; ++i)
        StoreParts(out[i], cells[i].at < 0 ? _mm_setzero_pd() : PolarParts(moduli[i], arguments[i]));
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

constexpr size_t kKeptCoefficientSlots = 256;

KeptCoefficients& KeptCoefficientsSlot(float flowResistivity, float grazingAngle, float pathLength)
{
    static KeptCoefficients slots[kKeptCoefficientSlots];
    const uint64_t hash = HashFloatBits({flowResistivity, grazingAngle, pathLength});
    return slots[(hash ^ (hash >> 29) ^ (hash >> 47)) % kKeptCoefficientSlots];
}

constexpr size_t kAngleFactorSlots = 256;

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
            if (ModulusClearlyNotBelow(characteristicImpedance, 1e-15))
                known.notVanishing |= uint32_t{1} << b;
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
    // Where no band's impedance may vanish, only the bands those forms left are looked at again: the
    // first of them is found before the loop, which holds calls.
    const bool noneVanishing = (known.notVanishing & asked) == asked;
    int i = noneVanishing ? FirstNotDone(done, count) : 0;
    for (; i < count; ++i) {
        const HComplex& impedance = known.impedances[bands[i]];
        if (done[i] && (noneVanishing || !ModulusBelow(impedance, 1e-15)))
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
    // An entry of the same key that lacks some of the bands asked for, the last one among them, gives
    // those it holds and takes the others: the passes below and above a leg's cut-off band ask for two
    // parts of the range that a later calculation of the path asks for whole. (Where it holds the last
    // band, every band is made, so that the surface is left in that band's state as band by band.)
    KeptCoefficients* kept = nullptr;
    uint32_t keptBands = 0;
    if (pathLevelState.user != nullptr) {
        const float flow = flowResistivity;
        kept = &KeptCoefficientsSlot(flow, grazingAngle, pathLength);
        if (kept->valid && kept->Current() && SameBits(kept->flowResistivity, flow) &&
            SameBits(kept->angle, grazingAngle) && SameBits(kept->pathLength, pathLength)) {
            const uint32_t inRange = bandMask & ((uint32_t{1} << kBandCount) - 1);
            const uint32_t held = kept->bandMask & inRange;
            const uint32_t lastAsked = uint32_t{1} << (31 - __builtin_clz(inRange));
            if (held == inRange || (held & lastAsked) == 0) {
                CopyBands(kept->values, held, out);
                if (held == inRange)
                    return;
                keptBands = kept->bandMask;
            }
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
    const uint32_t all = bandMask & ((uint32_t{1} << kBandCount) - 1);
    uint32_t asked = all & ~keptBands;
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
        const bool current = factors->valid && factors->Current() && SameBits(factors->flowResistivity, flow) &&
                             SameBits(factors->angle, angle);
        if (current && factors->bandMask == all) {
            // The factors of every band asked for are there: all of them are made again, as the entry
            // gave none.
            asked = all;
            known = true;
        } else if (current && factors->bandMask == asked) {
            known = true;
        } else if (asked != all) {
            // The bands an entry lacks: their factors for this call alone, so that the slot keeps those
            // of a whole request.
            factors = new (localRoom) AngleFactors;
        } else {
            factors->valid = false;
        }
    }
    if (!known) {
        FillAngleFactors(asked, *factors);
        factors->Stamp();
        factors->bandMask = asked;
        factors->flowResistivity = flowResistivity;
        factors->angle = angle;
        factors->valid = kept != nullptr && factors != reinterpret_cast<AngleFactors*>(localRoom);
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
    // The cells of all bands first, then each band's F from its cell.
    LossCell cells[kBandCount];
    LossCells(TheGrid(), moduli, arguments, count, cells);
    // Each band's F in the cell, moduli and arguments interpolated first (two bands at a time).
    float lossModuli[kBandCount];
    float lossArguments[kBandCount];
    InterpolateCells(table, cells, count, lossModuli, lossArguments);
    // rp + F (1 - rp), both parts at once: 1 - rp as (1 - re, 0 - im), the product as the compiler's
    // complex product (which takes over where both parts come out NaN), then the sum.
    const __m128d one = _mm_set_pd(0.0, 1.0);
    for (int i = 0; i < count; ++i) {
        // rp straight from the array and F in registers: a copy of either through the stack would
        // be read back as one 16-byte load of two 8-byte stores, which waits for them to retire.
        const __m128d parts = LoadParts(planeWave[i]);
        const __m128d f = cells[i].at < 0 ? _mm_setzero_pd() : PolarParts(lossModuli[i], lossArguments[i]);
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
        if (keptBands == 0) {
            // The bands from the first to the last asked for, in one copy (those between that were not
            // asked for are never read back).
            std::memcpy(kept->values + bands[0], out + bands[0],
                        static_cast<size_t>(bands[count - 1] - bands[0] + 1) * sizeof(HComplex));
        } else {
            // Beside the bands the entry holds: each band made here on its own.
            for (int i = 0; i < count; ++i)
                kept->values[bands[i]] = out[bands[i]];
        }
        kept->Stamp();
        kept->bandMask = keptBands | asked;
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

namespace {

// Every band's coefficient of a fully reflective face and of a fully absorbing one.
template <int kReal>
constexpr std::array<HComplex, kBandCount> UniformBands()
{
    std::array<HComplex, kBandCount> bands{};
    for (HComplex& band : bands)
        band = HComplex(kReal, 0.0);
    return bands;
}
constexpr std::array<HComplex, kBandCount> kReflectiveBands = UniformBands<1>();
constexpr std::array<HComplex, kBandCount> kAbsorbingBands = UniformBands<0>();

}  // namespace

const HComplex* HBarrierSurfaceImpedance::UniformCoefficients() const
{
    // The tests of ReflectionCoefficient, in its order.
    if (flowResistivity >= 19999999.999999 && flowResistivity <= 20000000.000001)
        return kReflectiveBands.data();
    if (flowResistivity <= 200.0f)
        return kAbsorbingBands.data();
    return nullptr;
}

void HBarrierSurfaceImpedance::ReflectionCoefficients(float grazingAngle, float pathLength, uint32_t bandMask,
                                                      HComplex* out)
{
    // A fully reflective face and a fully absorbing one have the same coefficient in every band, as
    // ReflectionCoefficient gives it: written without a call a band.
    if (const HComplex* uniform = UniformCoefficients()) {
        for (int b = 0; b < kBandCount; ++b)
            if ((bandMask >> b) & 1u)
                out[b] = uniform[b];
        return;
    }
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
