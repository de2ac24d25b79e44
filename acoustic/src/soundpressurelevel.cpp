#include "acoustic/soundpressurelevel.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "acoustic/absorption.h"
#include "acoustic/acoustictriangle.h"
#include "acoustic/bandmaths.h"
#include "acoustic/calculationexception.h"
#include "acoustic/diffraction.h"
#include "acoustic/levelformulas.h"
#include "acoustic/pathlevelstate.h"
#include "acoustic/regressionsegment.h"
#include "acoustic/surfaceimpedance.h"
#include "acoustic/vgpoint.h"
#include "acoustic/wavenumber.h"
#include "floatbits.h"
#include "keptplaces.h"

const float buildingRowCeiling[kBandCount] = {5.3f,  5.43f, 5.59f, 5.77f, 5.99f, 6.28f,  6.59f,  6.94f,
                                              7.37f, 7.86f, 8.38f, 8.98f, 9.65f, 10.33f, 11.05f, 11.89f,
                                              12.69f, 13.52f, 14.4f, 15.33f, 16.23f, 17.17f, 18.15f, 19.08f};

namespace {

constexpr double kLn10 = 2.302585092994046;
constexpr float kSilentLegFloor = 1e-15f;

// The wave numbers of the live triangle, or the same values made here when none is registered.
const HAFastWaveNumber& WaveNumbers()
{
    if (fastWaveNumbers != nullptr)
        return *fastWaveNumbers;
    static const HAFastWaveNumber local;
    return local;
}

// Component-wise division of a complex value by a real factor. A factor whose square overflows (an
// attenuation of thousands of dB over a very long path) divides directly, and an infinite one gives
// 0: never infinity over infinity.
HComplex DivideBy(const HComplex& value, double g)
{
    const double square = g * g;
    if (!std::isfinite(square))
        return std::isfinite(g) ? HComplex(value.real() / g, value.imag() / g) : HComplex(0.0, 0.0);
    // Both parts at once: (re g) / g^2 and (g im) / g^2.
    double parts[2];
    const __m128d gg = _mm_set1_pd(g);
    _mm_storeu_pd(parts, _mm_div_pd(_mm_mul_pd(_mm_set_pd(value.imag(), value.real()), gg), _mm_set1_pd(square)));
    return HComplex(parts[0], parts[1]);
}

// std::cos(x), kept per thread by the bits of x: the bends of the paths of one leg turn between the
// same pairs of links again and again. A pure function of x, so entries stay valid; the empty entries
// hold x = +0, whose cosine is 1.
double KeptCosine(double x)
{
    struct Entry {
        uint64_t bits = 0;
        double value = 1.0;
    };
    thread_local Entry entries[1024];
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    Entry& entry = entries[(bits * 0x9E3779B97F4A7C15ull) >> 54];
    if (entry.bits != bits) {
        entry.value = std::cos(x);
        entry.bits = bits;
    }
    return entry.value;
}

// The common case of DivideBands two bands at a time with AVX2, while both factors are not 0 and
// their squares finite: per band the products and quotients of the band-by-band form. Returns the
// first band it did not take.
__attribute__((target("avx2"))) int DivideBandPairs(HComplex* out, const HComplex* value, const double* g, int first,
                                                     int last)
{
    const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
    int b = first;
    for (; b + 1 <= last; b += 2) {
        const __m128d factors = _mm_loadu_pd(g + b);
        const __m128d squares = _mm_mul_pd(factors, factors);
        // A NaN factor or square fails both tests, which are quiet ones: a NaN raises no invalid
        // operation here that the band-by-band form would not.
        const __m128d plain = _mm_and_pd(_mm_cmp_pd(factors, _mm_setzero_pd(), _CMP_NEQ_UQ),
                                         _mm_cmp_pd(squares, infinity, _CMP_LT_OQ));
        if (_mm_movemask_pd(plain) != 3)
            break;
        const __m256d spread = _mm256_permute4x64_pd(_mm256_castpd128_pd256(factors), 0x50);  // g0 g0 g1 g1
        const __m256d spreadSquares = _mm256_permute4x64_pd(_mm256_castpd128_pd256(squares), 0x50);
        const __m256d parts = _mm256_loadu_pd(reinterpret_cast<const double*>(value + b));
        _mm256_storeu_pd(reinterpret_cast<double*>(out + b),
                         _mm256_div_pd(_mm256_mul_pd(parts, spread), spreadSquares));
    }
    return b;
}

// sum[b] += value[b] for the bands first..last, both parts at once, two bands at a time with AVX2.
__attribute__((target("avx2"))) int AddBandPairs(HComplex* sum, const HComplex* value, int first, int last)
{
    int b = first;
    for (; b + 1 <= last; b += 2) {
        double* to = reinterpret_cast<double*>(sum + b);
        _mm256_storeu_pd(to, _mm256_add_pd(_mm256_loadu_pd(to),
                                           _mm256_loadu_pd(reinterpret_cast<const double*>(value + b))));
    }
    return b;
}

void AddBands(HComplex* sum, const HComplex* value, int first, int last)
{
    int b = HasWideLanes() ? AddBandPairs(sum, value, first, last) : first;
    for (; b <= last; ++b)
        StoreParts(sum[b], _mm_add_pd(LoadParts(sum[b]), LoadParts(value[b])));
}

// out[b] = DivideBy(value[b], g[b]) for the bands first..last, value[b] itself where g[b] is 0. The
// common case, a finite square, is written here for the whole range; the others take DivideBy.
void DivideBands(HComplex* out, const HComplex* value, const double* g, int first, int last)
{
    if (HasWideLanes())
        first = DivideBandPairs(out, value, g, first, last);
    for (int b = first; b <= last; ++b) {
        const double factor = g[b];
        if (factor == 0.0) {
            out[b] = value[b];
            continue;
        }
        const double square = factor * factor;
        if (!std::isfinite(square)) {
            out[b] = DivideBy(value[b], factor);
            continue;
        }
        const __m128d parts = _mm_loadu_pd(reinterpret_cast<const double*>(value + b));
        _mm_storeu_pd(reinterpret_cast<double*>(out + b),
                      _mm_div_pd(_mm_mul_pd(parts, _mm_set1_pd(factor)), _mm_set1_pd(square)));
    }
}

}  // namespace

SoundPressureLevel::SoundPressureLevel(HRegressionLineSegment* const* regressionSegments, const HPoint& sourcePoint,
                                       const HPoint& receiverPoint, HVGReceiverPoint* receiverOwner, float fraction)
    : treeFraction(fraction)
{
    if (pathLevelState.user != nullptr)
        throw ACOUS_WARNING("Path level in use");
    // The sums are set to zero by each calculation before anything is added to them.
    geometry = &GeometryStorage();
    geometry->Rebuild(regressionSegments, sourcePoint, receiverPoint, receiverOwner, nodes);
    if (!nodes || geometry->count < 1)
        throw ACOUS_WARNING("No Parent for regression line");
    nodeCount = pathLevelState.nodeCount;
    segmentCount = static_cast<int16_t>(nodeCount - 1);
    pathmaker = KeptPathmaker(nodeCount);
    pathLevelState.mirrors.assign(static_cast<size_t>(segmentCount), 0);
    pathLevelState.mirrorCount = 0;
    pathLevelState.user = this;
    holdsState = true;

    // The link cache for legs of few nodes; larger legs compute every link.
    constexpr int32_t kMaximumCachedLinks = 1024;
    int32_t entries = 0;
    if (nodeCount >= 3 && nodeCount <= kMaximumCachedNodes) {
        for (int16_t i = 1; i < nodeCount - 1; ++i)
            entries += (nodeCount - 1 - i) * (int32_t{1} << (nodeCount - 1 - i));
    }
    if (entries > 0 && entries <= kMaximumCachedLinks) {
        std::fill(linkBase, linkBase + static_cast<size_t>(nodeCount) * nodeCount, -1);
        int32_t base = 0;
        for (int16_t i = 1; i < nodeCount - 1; ++i) {
            for (int16_t j = static_cast<int16_t>(i + 1); j < nodeCount; ++j) {
                linkBase[static_cast<size_t>(i) * nodeCount + j] = base;
                base += int32_t{1} << (nodeCount - 1 - i);
            }
        }
        // The table itself is taken by the calculation, once the geometry is complete.
        linkCacheSize = static_cast<size_t>(entries);
    }
}

Pathmaker* SoundPressureLevel::KeptPathmaker(int16_t count)
{
    // One path table per node count, made when first needed (a count it cannot serve throws there).
    static std::unique_ptr<Pathmaker> kept[kKeptPathmakers];
    if (count < 0 || count >= kKeptPathmakers) {
        static std::unique_ptr<Pathmaker> other;
        other = std::make_unique<Pathmaker>(count);
        return other.get();
    }
    if (!kept[count])
        kept[count] = std::make_unique<Pathmaker>(count);
    return kept[count].get();
}

ReflectGeometry& SoundPressureLevel::GeometryStorage()
{
    static ReflectGeometry storage;
    return storage;
}

SoundPressureLevel::LinkTable* SoundPressureLevel::LinkTables()
{
    static LinkTable tables[kLinkTables];
    return tables;
}

namespace {

// Writes a key into a buffer of the module made large enough once.
class KeyWriter {
public:
    KeyWriter(std::vector<unsigned char>& buffer, size_t most) : buffer(buffer)
    {
        if (buffer.size() < most)
            buffer.resize(most);
    }
    void Bytes(const void* value, size_t size)
    {
        std::memcpy(buffer.data() + used, value, size);
        used += size;
    }
    // The value's bits only, read where it is stored (CopyExtendedBits): passed by value, each went
    // through the x87 unit's 10-byte load and store, and the copy into the key waited for the store.
    void Extended(const long double& value)
    {
        CopyExtendedBits(value, buffer.data() + used);
        used += kExtendedBytes;
    }
    template <typename T>
    void Integer(T value)
    {
        Bytes(&value, sizeof value);
    }
    void Segment(const VSegment& s)
    {
        s.EnsureAngles();
        Extended(s.start.x);
        Extended(s.start.y);
        Extended(s.end.x);
        Extended(s.end.y);
        Extended(s.direction);
        Extended(s.normal);
        Integer(s.order);
        Integer(s.behind);
        Integer(s.reversed);
        Integer(s.flipped);
    }
    size_t Used() const { return used; }

    static constexpr size_t kSegmentBytes = 6 * kExtendedBytes + sizeof(int16_t) + 3 * sizeof(int32_t);

private:
    std::vector<unsigned char>& buffer;
    size_t used = 0;
};

size_t SegmentsOf(const ReflectGeometry& g)
{
    return g.count > 0 ? std::min(static_cast<size_t>(g.count), g.segments.size()) : 0;
}

// Everything whether a node past the source sees another depends on, bit for bit: the node count,
// the receiver and the segments from the first inner node on (their ends, angles, orders and sides),
// from which the image geometries mirror them. The source and the segment from it play no part: a
// sight line from node i >= 1 meets segments past i only, and a reflection at m moves the segments
// before m in the line of segment m. Gives the key's length in key.
size_t MakeSightKey(const ReflectGeometry& g, int16_t nodeCount, std::vector<unsigned char>& key)
{
    const size_t segments = SegmentsOf(g);
    KeyWriter w(key, 2 * sizeof(int16_t) + 2 * kExtendedBytes + segments * KeyWriter::kSegmentBytes);
    w.Integer(nodeCount);
    w.Integer(g.count);
    w.Extended(g.receiver.x);
    w.Extended(g.receiver.y);
    for (size_t k = 1; k < segments; ++k)
        w.Segment(g.segments[k]);
    return w.Used();
}

// What a visible link from an inner node holds besides its sight: the path and the receiver's owner
// (the leg, whose points the owners are), and per segment the kinds of its owner point and surface,
// its ground line's removed and building points and its wedge angle. The surfaces themselves are
// taken anew (RefreshMirrors).
size_t MakeLinkKey(const ReflectGeometry& g, const Deflection* nodes, int16_t nodeCount,
                   std::vector<unsigned char>& key)
{
    const size_t segments = SegmentsOf(g);
    constexpr size_t kPerSegment = 5 * sizeof(int32_t) + 2 * sizeof(float) + 3;
    KeyWriter w(key, sizeof(uint32_t) + sizeof(uintptr_t) + segments * kPerSegment);
    w.Integer(pathLevelState.path);
    w.Integer(reinterpret_cast<uintptr_t>(nodes[nodeCount - 1].owner));
    for (size_t k = 0; k < segments; ++k) {
        const VSegment& s = g.segments[k];
        w.Integer(static_cast<unsigned char>(s.owner != nullptr));
        w.Integer(static_cast<unsigned char>(s.surface != nullptr));
        w.Integer(s.surfaceKind);
        w.Integer(static_cast<unsigned char>(s.BuildingAttenuator() != nullptr));
        int32_t kind = -1;
        float flowResistivity = 0.0f;
        int32_t removed = -1;
        int32_t buildings = -1;
        if (s.owner != nullptr) {
            kind = s.owner->GetKind();
            flowResistivity = s.owner->GetFlowResistivity();
            if (const HRegressionLineSegment* regression = s.owner->GetRegressionSegment()) {
                removed = regression->RemovedPointCount();
                buildings = regression->BuildingPointCount();
            }
        }
        w.Integer(kind);
        w.Bytes(&flowResistivity, sizeof flowResistivity);
        w.Integer(removed);
        w.Integer(buildings);
        // The wedge at the end of the segment from the source belongs to the source's links only.
        const float wedge = k > 0 && k < g.wedgeAngles.size() ? g.wedgeAngles[k] : 0.0f;
        w.Bytes(&wedge, sizeof wedge);
    }
    return w.Used();
}

// The segment from the source, which the links from node 1 depart from (their departure angle); it
// moves with the sub-source height.
size_t MakeStartKey(const ReflectGeometry& g, std::vector<unsigned char>& key)
{
    KeyWriter w(key, KeyWriter::kSegmentBytes);
    if (SegmentsOf(g) > 0)
        w.Segment(g.segments[0]);
    return w.Used();
}

bool SameKey(const std::vector<unsigned char>& kept, const std::vector<unsigned char>& key, size_t length)
{
    return kept.size() == length && std::memcmp(kept.data(), key.data(), length) == 0;
}

// A link kept from an earlier calculation takes the surfaces and ground lines of this one's
// segments: the same owners with the same ground lines' shape give the same mirrors.
void RefreshMirrors(LOSlink& link, const ReflectGeometry& g)
{
    for (int16_t m = 0; m < link.mirrorCount; ++m) {
        LOSlink::Mirror& mirror = link.mirrors[m];
        const VSegment& segment = g.segments[static_cast<size_t>(mirror.segment)];
        mirror.surface = segment.surface;
        if (mirror.regression != nullptr)
            mirror.regression = segment.owner->GetRegressionSegment();
    }
}

// The states of count kept links for a new calculation: a hidden one (2) becomes hidden, a visible one
// (any other but 0, not yet made) visible; 0 where they no longer hold. Without branches, so that the
// compiler takes many states at a time.
void KeepStates(int8_t* states, size_t count, int8_t hidden, int8_t visible)
{
    for (size_t i = 0; i < count; ++i) {
        const int8_t state = states[i];
        states[i] = state == 2 ? hidden : (state != 0 ? visible : int8_t{0});
    }
}

}  // namespace

void SoundPressureLevel::TakeLinkTable()
{
    static std::vector<unsigned char> key;
    static std::vector<unsigned char> linkKey;
    static uint64_t uses = 0;
    const size_t sightLength = MakeSightKey(*geometry, nodeCount, key);
    static std::vector<unsigned char> startKey;
    const size_t linkLength = MakeLinkKey(*geometry, nodes.get(), nodeCount, linkKey);
    const size_t startLength = MakeStartKey(*geometry, startKey);
    LinkTable* tables = LinkTables();
    LinkTable* table = nullptr;
    // Without the kept tables (the reference a test compares with) every calculation makes its links.
    const bool keep = AcousticTableCaching();
    for (size_t t = 0; t < kLinkTables && table == nullptr && keep; ++t)
        if (SameKey(tables[t].sightKey, key, sightLength))
            table = &tables[t];
    const bool sameSight = table != nullptr;
    if (!sameSight) {
        table = &tables[0];
        for (size_t t = 1; t < kLinkTables; ++t)
            if (tables[t].lastUse < table->lastUse)
                table = &tables[t];
        table->sightKey.assign(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(sightLength));
        table->along = AlongCounts();
    }
    alongCounts = &table->along;
    const bool sameLinks = sameSight && pathLevelState.path != 0 && SameKey(table->linkKey, linkKey, linkLength);
    const bool sameStart = sameLinks && SameKey(table->startKey, startKey, startLength);
    if (!sameLinks)
        table->linkKey.assign(linkKey.begin(), linkKey.begin() + static_cast<std::ptrdiff_t>(linkLength));
    if (!sameStart)
        table->startKey.assign(startKey.begin(), startKey.begin() + static_cast<std::ptrdiff_t>(startLength));
    table->lastUse = ++uses;
    if (table->links.size() < linkCacheSize) {
        table->links.resize(linkCacheSize);
        table->states.resize(linkCacheSize, 0);
    }
    linkCache = table->links.data();
    linkStates = table->states.data();
    // That a node is hidden holds for every calculation of the same sight key; a visible link for
    // those of the same link key as well, once its mirrors take this calculation's surfaces.
    // The links from node 1 come first in the table; they also need the same segment from the source.
    const size_t fromFirstNode = std::min(static_cast<size_t>(nodeCount - 2) << (nodeCount - 2), linkCacheSize);
    const int8_t hidden = sameSight ? 2 : 0;
    KeepStates(linkStates, fromFirstNode, hidden, sameStart ? 3 : 0);
    KeepStates(linkStates + fromFirstNode, linkCacheSize - fromFirstNode, hidden, sameLinks ? 3 : 0);
}

std::vector<std::unique_ptr<ReflectGeometry>>& SoundPressureLevel::ImageStorage()
{
    static std::vector<std::unique_ptr<ReflectGeometry>> storage;
    return storage;
}

SoundPressureLevel::FaceReflection SoundPressureLevel::faceReflections[kFaceReflectionSlots];
uint8_t SoundPressureLevel::faceNewer[kFaceReflectionSlots / 2];

SoundPressureLevel::~SoundPressureLevel()
{
    ReflectGeometry::KeepNodes(std::move(nodes), nodeCount);
    if (holdsState) {
        pathLevelState.mirrors.clear();
        pathLevelState.mirrorCount = 0;
        pathLevelState.user = nullptr;
    }
}

void SoundPressureLevel::SetSource(const HPoint& point)
{
    geometry->source = VPoint(point);
    nodes[0].SetPosition(point);
}

void SoundPressureLevel::CalculateSoundPressureLevel(float out[kBandCount], int16_t low, int16_t high)
{
    int16_t first = 6;
    int16_t last = 20;
    if (high >= low) {
        first = low < 7 ? 6 : low;
        last = high < 20 ? high : 20;
    }
    pathLevelState.firstBand = first;
    pathLevelState.lastBand = last;
    ++pathLevelState.calculation;
    // The node tables of this leg are the ones the module state describes while it computes.
    pathLevelState.nodeCount = nodeCount;
    pathLevelState.segmentCount = segmentCount;

    float d = static_cast<float>(VPoint::Distance(geometry->source, geometry->receiver));
    if (d < 0.1f)
        d = 0.1f;
    // The bands of the range only: the sums and the result read no others.
    for (int b = first; b <= last; ++b)
        sum[b] = HComplex(0.0, 0.0);
    imageCount = 0;
    pathCount = 0;
    ownAlongCounts = AlongCounts();
    alongCounts = &ownAlongCounts;
    if (linkCacheSize > 0)
        TakeLinkTable();
    deferringAlong = AcousticTableCaching() && nodeCount > 2 && geometry->noBuildingRows;
    deferAlongNow = deferringAlong && alongCounts->defer;
    alongPending = false;
    lastSetUpReflections = -1;
    // Without the kept tables (the reference the tests compare with) every node is set up anew for
    // every image as well.
    keepingNodes = linkCache != nullptr && nodeCount <= kMaximumCachedNodes && AcousticTableCaching();
    keepingBendPlaces = AcousticTableCaching();
    // Kept values are told apart by the module's calculation number: their storage outlives objects.
    calculationNumber = pathLevelState.calculation;
    reflectedSegments = 0;

    // The free-field wave at the receiver: the reference of the result, and the start of every path of
    // the image geometries whose source stays where it is.
    const HAFastWaveNumber& waves = WaveNumbers();
    freeFieldDistance = d;
    SphericalWaveFactors(waves, first, last, d, freeFieldWave.data());

    Reflections(static_cast<int16_t>(segmentCount - 1), *geometry);

    for (int16_t b = first; b <= last; ++b) {
        const HComplex p0 = freeFieldWave[b];
        const float numerator = static_cast<float>(std::norm(sum[b]));
        const float denominator = static_cast<float>(std::norm(p0));
        float ratio = numerator / denominator;
        if (ratio > 4.0f)
            ratio = 4.0f;
        // A leg that carries no sound at all (every path through a fully absorbing face) gets the
        // floor of a leg without sound, as a reflecting barrier of no height does, never 0.
        if (!(ratio >= kSilentLegFloor))
            ratio = std::isnan(ratio) ? ratio : kSilentLegFloor;
        out[b] = ratio;
    }
    if (first == 6)
        ExtendLowBands(out);
    if (last == 20)
        ExtendHighBands(out);
}

void SoundPressureLevel::ExtendLowBands(float out[kBandCount])
{
    const float r6 = out[6];
    const float r7 = out[7];
    if (std::fabs(r7 - r6) >= 1e-5f) {
        out[0] = r6;
        for (int b = 1; b <= 6; ++b) {
            const float f = bandCentres[b];
            float value = r6 + (r7 - r6) * f * f / 62500.0f;
            if (std::fabs(value) < 1e-5f)
                value = 1e-5f;
            out[b] = value;
        }
    } else {
        // The same floor as above: the low bands never come out as 0.
        const float value = std::fabs(r7) < 1e-5f ? 1e-5f : r7;
        for (int b = 0; b <= 6; ++b)
            out[b] = value;
    }
}

void SoundPressureLevel::ExtendHighBands(float out[kBandCount])
{
    const float value = std::fabs(out[20] - 1.0f) <= std::fabs(out[19] - 1.0f) ? out[20] : out[19];
    for (int b = 21; b <= 23; ++b)
        out[b] = std::fabs(value) < 1e-15f ? 1e-15f : value;
}

namespace {

// Gives a geometry the image of its source in mirror (MirrorPoint's, with its side) and an order one
// higher until it ends (also by an exception), then puts back the ones it had. The image is written
// straight into the geometry's source: a returned point is copied with loads that wait for the x87
// stores that made it.
class ImageSource {
public:
    ImageSource(ReflectGeometry& g, const VSegment& mirror, bool& side) : geometry(g), source(g.source), order(g.order)
    {
        mirror.MirrorPointInto(source, side, g.source);
        g.order = static_cast<int16_t>(g.order + 1);
    }
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;
    ~ImageSource()
    {
        geometry.source = source;
        geometry.order = order;
    }

private:
    ReflectGeometry& geometry;
    VPoint source;
    int16_t order;
};

}  // namespace

void SoundPressureLevel::Reflections(int16_t m, ReflectGeometry& g)
{
    if (g.order > acousticParameters.maximumReflectionOrder)
        return;
    if (m == -1) {
        SetUpNodes(g);
        // The chains from the inner nodes that kept their links are those of the last image.
        pathmaker->BuildJoined(nodes.get(), nodeCount <= kMaximumCachedNodes ? keptNodes : nullptr);
        SumPaths(g);
        return;
    }
    Reflections(static_cast<int16_t>(m - 1), g);
    if (m == 0 && g.count >= 1 && static_cast<size_t>(g.count) <= g.segments.size()) {
        // No segment lies before the first: reflecting there mirrors the source alone and leaves every
        // segment as it is, so the image is g itself with the mirrored source and the order one higher
        // (what AssignReflected makes of a copy), taken for the time of the image's calculation
        // instead of a copy of every segment. As there, a source on the solid side is not pursued.
        bool side = false;
        const ImageSource reflected(g, g.segments[0], side);
        if (side)
            return;
        reflectedSegments |= 1u;
        Reflections(-1, g);
        reflectedSegments &= ~1u;
        return;
    }
    // A reflection that the sides of the source and the segments before m already rule out is not
    // made: a third of those asked for between reflective walls.
    if (ReflectGeometry::CertainlyNotPursued(g, m))
        return;
    // The image reflected at m: deeper levels use the images of smaller m only, so each level keeps
    // one in storage of its own, reused by every image geometry of the level and every object.
    std::vector<std::unique_ptr<ReflectGeometry>>& imageScratch = ImageStorage();
    if (imageScratch.size() <= static_cast<size_t>(m))
        imageScratch.resize(static_cast<size_t>(m) + 1);
    if (!imageScratch[m])
        imageScratch[m] = std::make_unique<ReflectGeometry>();
    ReflectGeometry& copy = *imageScratch[m];
    if (copy.AssignReflected(g, m)) {
        reflectedSegments |= uint32_t{1} << m;
        Reflections(static_cast<int16_t>(m - 1), copy);
        reflectedSegments &= ~(uint32_t{1} << m);
    }
}

void SoundPressureLevel::CountDeferredAlong()
{
    AlongCounts& along = *alongCounts;
    // Halved now and then, so that they never overflow however long a sight key lasts.
    if (along.deferred >= (int32_t{1} << 20)) {
        along.deferred /= 2;
        along.completed /= 2;
    }
    ++along.deferred;
}

void SoundPressureLevel::CountCompletedAlong()
{
    AlongCounts& along = *alongCounts;
    ++along.completed;
    along.defer = along.deferred < 2 || 2 * along.completed <= along.deferred;
    deferAlongNow = deferringAlong && along.defer;
}

// Flattened: every call within, LineOfSight and the links' computations among them, is made in place.
// The source's links and the others are set up in loops of their own, and the sight-line tests they
// share would otherwise be called once for each (and their many arguments passed).
[[gnu::flatten]] void SoundPressureLevel::SetUpNodes(const ReflectGeometry& g)
{
    // Every node is placed anew, which also empties its links; with the link cache, an inner node whose
    // reflections m >= i are those it was last set up for keeps its place and links: both depend on
    // those reflections only (the cache is keyed by them), and its links were added in the same order.
    const int16_t n = nodeCount;
    // Read once: the links written below would otherwise make the array be read again for every node.
    Deflection* const nodeArray = nodes.get();
    bool* kept = keptNodes;
    std::fill(kept, kept + kMaximumCachedNodes, false);
    // The inner nodes from keptFrom to n - 2 are kept, those before it set up anew (n - 1: none kept).
    int16_t keptFrom = static_cast<int16_t>(n - 1);
    if (keepingNodes) {
        if (lastSetUpReflections >= 0) {
            keptFrom = KeptFromNode(static_cast<uint32_t>(lastSetUpReflections), reflectedSegments, n);
            std::fill(kept + keptFrom, kept + (n - 1), true);
        }
        lastSetUpReflections = reflectedSegments;
    }
    nodeArray[0].SetPosition(g.source);
    nodeArray[0].anchor = 1;
    nodeArray[n - 1].SetPosition(g.receiver);
    nodeArray[n - 1].anchor = 1;
    // The tags also as bits (segments past 64 are read from the tags).
    const bool mirrorAtStart = g.order != g.segments[0].order;
    orderTags[0] = mirrorAtStart ? g.segments[0].order : kNoMirrorTag;
    uint64_t mirrorTags = mirrorAtStart ? 1u : 0u;
    if (n > 2) {
        // The inner anchors (-1 for none) and each segment's order, read once: the nodes written here
        // would otherwise make the geometry be read again for every node.
        const int16_t innerAnchor = g.anchorCount > 2 ? g.anchors[1] : int16_t{-1};
        const int16_t lastInnerAnchor = g.anchorCount > 3 ? g.anchors[2] : int16_t{-1};
        const VSegment* segments = g.segments.data();
        int16_t previousOrder = segments[0].order;
        // A kept node's tag, like its place, depends only on the reflections m >= k (segment k - 1 and
        // k are mirrored by those above them): the last set-up's tags and bits stand for them.
        for (int16_t k = 1; k < keptFrom; ++k) {
            const VSegment& segment = segments[k];
            nodeArray[k].SetPosition(segment.start);
            const int16_t order = segment.order;
            const bool mirror = order != previousOrder;
            orderTags[k] = mirror ? order : kNoMirrorTag;
            if (mirror && k < 64)
                mirrorTags |= uint64_t{1} << k;
            previousOrder = order;
        }
        if (keptFrom <= n - 2)
            mirrorTags |= innerMirrorTags & ~((uint64_t{1} << keptFrom) - 1);
        innerMirrorTags = mirrorTags & ~uint64_t{1};
        for (const int16_t anchor : {innerAnchor, lastInnerAnchor})
            if (anchor >= 1 && anchor <= n - 2)
                nodeArray[anchor].anchor = 1;
    }
    orderTags[n - 1] = kNoMirrorTag;
    // The first mirror of every sight line from the source is the same, the lowest one
    // (SourceFirstMirror). Only with three nodes or more does a sight line leave the source. Most sight
    // lines from an image source are hidden there before anything else is looked at, so it is tested
    // before LineOfSight, which does not test it again.
    const SourceFirstMirror firstFromSource(mirrorTags, pathLevelState.nodeCount, g.count,
                                            pathLevelState.mirrors.size());
    VSegmentTests::LinesFromPoint fromSource;
    if (mirrorTags != 0 && n > 2)
        fromSource.Prepare(g.segments[static_cast<size_t>(__builtin_ctzll(mirrorTags))], nodeArray[0]);

    // Only for a node without room, which its capacity rules out: made when first needed (a link on
    // the stack would be set up on every call).
    std::unique_ptr<LOSlink> scratch;
    // The source's link along segment 0 is left pending where it may be (LOSlink::DeferAlongFromSource)
    // and while chains have not taken more than half of those left so (after two): between reflective
    // walls most image sources' chains leave by a sight line instead, over hills nearly all take it.
    // SumPaths completes it for a chain that takes it.
    const bool deferAlong = deferAlongNow;
    alongPending = deferAlong;
    if (deferAlong)
        CountDeferredAlong();
    // Makes the link (i, j) in link: along the segment between neighbours, else where the sight line
    // meets firstMirror (none for -1) and LineOfSight finds it visible; tells whether it is.
    const auto makeLink = [&](int16_t i, int16_t j, LOSlink& link, int16_t firstMirror) {
        if (j == i + 1) {
            link.ComputeAlong(g, i);
            return true;
        }
        const VRun line(nodeArray[i], nodeArray[j]);
        const bool meetsFirst = firstMirror < 0 || fromSource.Meets(line);
        return meetsFirst &&
               LineOfSight(nodeArray[i], nodeArray[j], line, g, i, j, orderTags, mirrorTags, link, firstMirror) != 0;
    };
    // The source's links first, in their own loop: they are never cached and are the ones that test
    // the first mirror before LineOfSight (the source is never a kept node).
    int16_t firstTarget = 1;
    if (deferAlong) {
        // The node's first link, made in its own storage (a node has room for as many links as nodes).
        if (LOSlink* link = nodeArray[0].NextLink()) {
            link->DeferAlongFromSource(g);
            nodeArray[0].CommitLink(1);
            firstTarget = 2;
        }
    }
    for (int16_t j = firstTarget; j < n; ++j) {
        LOSlink* link = nodeArray[0].NextLink();
        if (link == nullptr) {
            scratch = std::make_unique<LOSlink>();
            link = scratch.get();
        }
        if (makeLink(0, j, *link, firstFromSource.For(j))) {
            if (link == scratch.get())
                nodeArray[0].AddLink(j, *scratch);
            else
                nodeArray[0].CommitLink(j);
        }
    }
    // The kept nodes are the last inner ones; the receiver (n - 1) has no links.
    for (int16_t i = 1; i < keptFrom; ++i) {
        for (int16_t j = static_cast<int16_t>(i + 1); j < n; ++j) {
            // The cache entry of the link, where there is one.
            LOSlink* cached = nullptr;
            int8_t* state = nullptr;
            if (linkCache != nullptr) {
                const size_t entry = static_cast<size_t>(linkBase[static_cast<size_t>(i) * n + j] +
                                                         static_cast<int32_t>(reflectedSegments >> i));
                cached = &linkCache[entry];
                state = &linkStates[entry];
            }
            if (cached != nullptr && *state == 3) {
                // Kept from an earlier calculation: its mirrors take this one's surfaces. A link that
                // carries its reflections in its transfer holds the bands of its own range: made anew.
                if (cached->mirrorCount >= 0) {
                    RefreshMirrors(*cached, g);
                    *state = 1;
                } else {
                    *state = 0;
                }
            }
            if (cached != nullptr && *state != 0) {
                if (*state == 1)
                    nodeArray[i].AddLinkRef(j, cached);
                continue;
            }
            // The link is made where it stays: in the cache, which the nodes then refer to, or in the
            // node's own next slot.
            LOSlink* link = cached != nullptr ? cached : nodeArray[i].NextLink();
            if (link == nullptr) {
                scratch = std::make_unique<LOSlink>();
                link = scratch.get();
            }
            const bool visible = makeLink(i, j, *link, -1);
            if (cached != nullptr) {
                *state = visible ? 1 : 2;
                if (visible) {
                    cached->target = j;
                    nodeArray[i].AddLinkRef(j, cached);
                }
            } else if (visible) {
                if (link == scratch.get())
                    nodeArray[i].AddLink(j, *scratch);
                else
                    nodeArray[i].CommitLink(j);
            }
        }
    }
}

const HComplex* SoundPressureLevel::FaceCoefficients(HSurfaceImpedance* face, float grazingAngle, float length)
{
    uint32_t angleBits = 0;
    uint32_t lengthBits = 0;
    std::memcpy(&angleBits, &grazingAngle, sizeof angleBits);
    std::memcpy(&lengthBits, &length, sizeof lengthBits);
    const uint64_t key = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(face)) >> 4) * 0x9E3779B97F4A7C15ull ^
                         (static_cast<uint64_t>(angleBits) * 0xC2B2AE3D27D4EB4Full) ^ lengthBits;
    // Two slots a key. The faces are the ground points' surfaces, made anew for every path, so a key's
    // place moves with the allocator; the second slot keeps two keys of one place from pushing each
    // other out. A new entry takes the slot of the older one where the more recent is of this
    // calculation, else the more recent one's; it is filled in place, and becomes the more recent.
    const size_t pair = (key ^ (key >> 29)) % (kFaceReflectionSlots / 2);
    FaceReflection* set = &faceReflections[pair * 2];
    const auto matches = [&](const FaceReflection& entry) {
        return entry.calculation == calculationNumber && entry.face == face &&
               std::memcmp(&entry.grazingAngle, &grazingAngle, sizeof grazingAngle) == 0 &&
               std::memcmp(&entry.length, &length, sizeof length) == 0;
    };
    if (matches(set[0]))
        return set[0].coefficients;
    if (matches(set[1]))
        return set[1].coefficients;
    return KeepFaceCoefficients(face, grazingAngle, length, pair);
}

const HComplex* SoundPressureLevel::KeepFaceCoefficients(HSurfaceImpedance* face, float grazingAngle, float length,
                                                         size_t pair)
{
    // A face of one coefficient in every band (a fully reflective or absorbing barrier face) is not
    // kept: its constant bands are read where they are, and the slots stay for the others. Only a flow
    // resistivity outside (200, 2e7) may have them: the faces inside make no call.
    const float resistivity = face->flowResistivity;
    if (!(resistivity > 200.0f && resistivity < 20000000.0f)) [[unlikely]]
        return UniformOrKeptFace(face, grazingAngle, length, pair);
    return FillFaceSlot(face, grazingAngle, length, pair);
}

const HComplex* SoundPressureLevel::UniformOrKeptFace(HSurfaceImpedance* face, float grazingAngle, float length,
                                                      size_t pair)
{
    if (const HComplex* uniform = face->UniformCoefficients())
        return uniform;
    return FillFaceSlot(face, grazingAngle, length, pair);
}

const HComplex* SoundPressureLevel::FillFaceSlot(HSurfaceImpedance* face, float grazingAngle, float length,
                                                 size_t pair)
{
    FaceReflection* set = &faceReflections[pair * 2];
    uint8_t& newer = faceNewer[pair];
    if (set[newer].calculation == calculationNumber)
        newer ^= 1u;
    FaceReflection& slot = set[newer];
    // The slot is another calculation's until every band is in: a warning thrown midway leaves it
    // matching nothing.
    slot.calculation = calculationNumber - 1;
    face->ReflectionCoefficients(grazingAngle, length, BandRange(pathLevelState.firstBand, pathLevelState.lastBand),
                                 slot.coefficients);
    slot.face = face;
    slot.grazingAngle = grazingAngle;
    slot.length = length;
    slot.calculation = calculationNumber;
    return slot.coefficients;
}

SoundPressureLevel::BendDiffraction SoundPressureLevel::bendDiffractions[kBendDiffractionSlots];
uint32_t SoundPressureLevel::bendFills = 0;

namespace {

// The bits of two single-precision values in one word, a in the low half.
inline uint64_t PairBits(float a, float b)
{
    uint32_t low = 0;
    uint32_t high = 0;
    std::memcpy(&low, &a, sizeof low);
    std::memcpy(&high, &b, sizeof high);
    return static_cast<uint64_t>(high) << 32 | low;
}

}  // namespace

SoundPressureLevel::BendDiffraction& SoundPressureLevel::BendCoefficients(const BendArgument& bend,
                                                                         float pathLength)
{
    // The place by the bits of the lengths and the wedge angle, mixed two values a multiplication.
    static_assert(kBendDiffractionSlots == 512, "the place takes the hash's top nine bits");
    const uint64_t lengths = PairBits(bend.dB, bend.dA);
    const uint64_t chords = PairBits(bend.r, pathLength);
    const uint64_t hash = lengths * 0x9E3779B97F4A7C15ull ^ chords * 0xC2B2AE3D27D4EB4Full ^
                          static_cast<uint64_t>(PairBits(bend.beta, 0.0f)) * 0x165667B19E3779F9ull;
    BendDiffraction& slot = bendDiffractions[hash >> 55];
    const BendArgument& kept = slot.bend;
    // The bend's own length and its kind (none, zone width only) follow from its lengths and wedge angle
    // (PrepareBendArgument), so equal bits of these are equal bends.
    if (slot.calculation == calculationNumber && PairBits(kept.dB, kept.dA) == lengths &&
        PairBits(kept.r, slot.pathLength) == chords && SameBits(kept.beta, bend.beta) &&
        SameBits(kept.wedgeFactor, bend.wedgeFactor))
        return slot;
    // As for the faces: the slot matches only once it is filled.
    slot.calculation = calculationNumber - 1;
    DiffractionCoefficients(WaveNumbers().waveNumbers.data(), pathLevelState.firstBand, pathLevelState.lastBand,
                            bend.r, pathLength, bend, slot.coefficients);
    slot.bend = bend;
    slot.pathLength = pathLength;
    slot.fill = ++bendFills;
    slot.calculation = calculationNumber;
    return slot;
}

namespace {

// The places of the bends' slots, shared like the slots.
KeptPlaces<256> bendPlaces;

}  // namespace

const HComplex* SoundPressureLevel::ChainBend(float dA, float dB, float pathLength, const LOSlink& prev,
                                              const LOSlink& next, bool placed)
{
    // The key is made only for a bend that is placed: a chain's first bend, a third of those asked for
    // over hills, would store it for nothing.
    float key[6];
    KeptPlaces<256>::Place* place = nullptr;
    if (placed) {
        key[0] = dA;
        key[1] = dB;
        key[2] = pathLength;
        key[3] = next.departureAngle;
        key[4] = prev.arrivalAngle;
        key[5] = prev.wedgeAngle;
        bool found = false;
        place = &bendPlaces.Find(key, calculationNumber, found);
        // The slot still holds the fill noted, which was of this calculation (a fill cut short by an
        // exception leaves its slot matching no calculation).
        if (found) {
            const BendDiffraction& slot = bendDiffractions[place->slot];
            if (slot.fill == place->fill && slot.calculation == calculationNumber)
                return slot.coefficients;
        }
    }
    float rBend = static_cast<float>(std::sqrt(static_cast<double>(dB) * dB + static_cast<double>(dA) * dA -
                                               2.0 * dA * dB *
                                                   KeptCosine(static_cast<double>(next.departureAngle) -
                                                              prev.arrivalAngle)));
    if (rBend > pathLength)
        rBend = 0.05f * pathLength;
    const BendArgument bendArgument =
        PrepareBendArgument(dB, dA, rBend, next.departureAngle, prev.arrivalAngle, prev.wedgeAngle);
    BendDiffraction& slot = BendCoefficients(bendArgument, pathLength);
    if (place != nullptr)
        KeptPlaces<256>::Note(*place, key, calculationNumber, static_cast<uint32_t>(&slot - bendDiffractions),
                              slot.fill);
    return slot.coefficients;
}

template <typename T, int kBits>
SoundPressureLevel::KeptBands<T>& SoundPressureLevel::KeptSlot(float length, bool& filled)
{
    static KeptBands<T> slots[size_t{1} << kBits];
    uint32_t bits = 0;
    std::memcpy(&bits, &length, sizeof bits);
    KeptBands<T>& slot = slots[(bits * 0x9E3779B1u) >> (32 - kBits)];
    filled = slot.calculation == calculationNumber && SameBits(slot.length, length);
    return slot;
}

template <typename T>
void SoundPressureLevel::Filled(KeptBands<T>& slot, float length) const
{
    slot.length = length;
    slot.calculation = calculationNumber;
}

const double* SoundPressureLevel::PathDivisors(float pathLength)
{
    bool filled = false;
    KeptBands<double>& slot = KeptSlot<double, 6>(pathLength, filled);
    if (filled)
        return slot.values;
    const float* absorption = AbsorptionTable();
    // Less than 10 m through trees attenuates no band (FoliageAttenuation's first row).
    const float throughTrees = pathLength * treeFraction;
    const bool foliage = !(throughTrees < 10.0f);
    // The exponents of the attenuating bands first, then their exponentials together.
    const int16_t first = pathLevelState.firstBand;
    const int16_t last = pathLevelState.lastBand;
    double exponents[kBandCount];
    int16_t bands[kBandCount];
    int count = 0;
    int16_t b = first;
    // Air alone (no band through trees), four bands at a time while all of them attenuate: the same
    // single-precision attenuation (0 + absorbed) and double-precision exponent as band by band.
    if (!foliage && absorption != nullptr && first >= 0) {
        const __m128 length = _mm_set1_ps(pathLength);
        const __m128d scale = _mm_set1_pd(0.05);
        const __m128d ln10 = _mm_set1_pd(kLn10);
        for (; b + 3 <= last && b + 3 < kBandCount; b += 4) {
            const __m128 att = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(_mm_loadu_ps(absorption + b), length));
            if (_mm_movemask_ps(_mm_cmpgt_ps(att, _mm_setzero_ps())) != 0xF)
                break;
            _mm_storeu_pd(exponents + count, _mm_mul_pd(_mm_mul_pd(scale, _mm_cvtps_pd(att)), ln10));
            _mm_storeu_pd(exponents + count + 2,
                          _mm_mul_pd(_mm_mul_pd(scale, _mm_cvtps_pd(_mm_movehl_ps(att, att))), ln10));
            for (int lane = 0; lane < 4; ++lane) {
                slot.values[b + lane] = 0.0;
                bands[count++] = static_cast<int16_t>(b + lane);
            }
        }
    }
    for (; b <= last; ++b) {
        const float absorbed = absorption != nullptr ? absorption[b] * pathLength : 0.0f;
        const float att = (foliage ? FoliageAttenuation(throughTrees, b) : 0.0f) + absorbed;
        slot.values[b] = 0.0;
        if (att > 0.0f) {
            exponents[count] = 0.05 * att * kLn10;
            bands[count++] = b;
        }
    }
    // Every band attenuating (air alone, the usual path): the exponents are those of the bands in order,
    // and their exponentials go straight into the slot.
    if (count == last - first + 1 && count > 0) {
        Exponentials(exponents, count, slot.values + first);
        Filled(slot, pathLength);
        return slot.values;
    }
    double divisors[kBandCount];
    Exponentials(exponents, count, divisors);
    for (int i = 0; i < count; ++i)
        slot.values[bands[i]] = divisors[i];
    Filled(slot, pathLength);
    return slot.values;
}

const HComplex* SoundPressureLevel::ImageFreeField(float distance)
{
    // 64 places: the image sources of a leg between reflecting walls are many, and with 16 the distances
    // of one calculation pushed each other out.
    bool filled = false;
    KeptBands<HComplex>& slot = KeptSlot<HComplex, 6>(distance, filled);
    if (filled)
        return slot.values;
    SphericalWaveFactors(WaveNumbers(), pathLevelState.firstBand, pathLevelState.lastBand, distance, slot.values);
    Filled(slot, distance);
    return slot.values;
}

const HComplex* SoundPressureLevel::MirrorTransfer(const LOSlink& link, float pathLength, int16_t first, int16_t last)
{
    // A link without recorded mirrors carries its reflections itself: all of them with its own length
    // when they did not fit in the list.
    if (link.mirrorCount < 0)
        return link.transfer;
    // A ground line alone: its kept coefficients are the product, read where they are kept.
    if (link.mirrorCount == 1 && link.mirrors[0].regression != nullptr) {
        if (const HComplex* plain = LOSlink::PlainReflection(link.mirrors[0], pathLength, first, last))
            return plain;
    }
    // The product starts at one: the first reflecting mirror sets the bands (as one times its
    // coefficients), the others multiply into them.
    bool started = false;
    for (int16_t k = 0; k < link.mirrorCount; ++k) {
        const LOSlink::Mirror& mirror = link.mirrors[k];
        if (mirror.regression != nullptr) {
            if (started)
                LOSlink::Reflect(mirror, pathLength, first, last, pathTransfer.data());
            else
                LOSlink::StartReflect(mirror, pathLength, first, last, pathTransfer.data());
            started = true;
        } else if (mirror.surface != nullptr) {
            // A fully reflective or absorbing face has its constant bands: they come out of the start
            // as they are (one times (1, +0) or (+0, +0)), so a link that reflects there alone transfers
            // them, read in place, and a product that goes on starts from their copy. Only a flow
            // resistivity outside (200, 2e7) may have them, as in KeepFaceCoefficients, whose slots
            // never hold such a face.
            const float resistivity = mirror.surface->flowResistivity;
            const HComplex* uniform = nullptr;
            if (!(resistivity > 200.0f && resistivity < 20000000.0f))
                uniform = mirror.surface->UniformCoefficients();
            if (uniform != nullptr && !started) {
                if (link.mirrorCount == 1)
                    return uniform;
                std::memcpy(static_cast<void*>(pathTransfer.data() + first), uniform + first,
                            static_cast<size_t>(last - first + 1) * sizeof(HComplex));
            } else {
                // A single surface reflects as a face does: shared by the paths of the same length.
                const HComplex* face =
                    uniform != nullptr ? uniform : FaceCoefficients(mirror.surface, mirror.grazingAngle, pathLength);
                if (started)
                    MultiplyBands(pathTransfer.data(), face, first, last);
                else
                    StartBands(pathTransfer.data(), face, first, last);
            }
            started = true;
        }
    }
    if (!started) {
        for (int16_t b = first; b <= last; ++b)
            pathTransfer[b] = HComplex(1.0, 0.0);
    }
    return pathTransfer.data();
}

namespace {

// The end of a chain of SumPaths that crosses building rows (buildings counts them): its pressure with
// its last reflections, attenuated by the rows of its worst link, added into sum for the bands
// first..last. Out of line: most chains cross none.
[[gnu::noinline]] void AddWithBuildingRows(const Deflection* nodeArray, const Path& path, int32_t buildings,
                                           int reference, const HComplex* lastTransfer, HComplex* pressure,
                                           HComplex* sum, int16_t first, int16_t last)
{
    // The link of the chain whose rows attenuate the reference band most (the first of equals).
    const LOSlink* worst = nodeArray[path.nodes[0]].LinkToNode(path.nodes[1]);
    for (int16_t m = 1; m + 1 < path.count; ++m) {
        const LOSlink* next = nodeArray[path.nodes[m]].LinkToNode(path.nodes[m + 1]);
        if (worst->buildingAttenuation[reference] < next->buildingAttenuation[reference])
            worst = next;
    }
    if (lastTransfer != nullptr)
        MultiplyBands(pressure, lastTransfer, first, last);
    // Each band attenuated, then added (the rows' share of the count is the same for every band).
    if (buildings > 0) {
        const float rows = static_cast<float>((buildings - 1) * 1.5);
        for (int16_t b = first; b <= last; ++b) {
            float attenuation = rows + worst->buildingAttenuation[b];
            if (attenuation > buildingRowCeiling[b])
                attenuation = buildingRowCeiling[b];
            const double g10 = std::exp(0.05 * attenuation * kLn10);
            if (g10 > 1.0)
                pressure[b] = DivideBy(pressure[b], g10);
        }
    }
    AddBands(sum, pressure, first, last);
}

}  // namespace

void SoundPressureLevel::SumPaths(const ReflectGeometry& g)
{
    ++imageCount;
    const int16_t first = pathLevelState.firstBand;
    const int16_t last = pathLevelState.lastBand;
    int reference = acousticParameters.referenceBand;
    if (reference < 0 || reference >= kBandCount)
        reference = 11;

    // Every path of this image geometry starts from the free-field wave of its source at the receiver.
    float r = static_cast<float>(VPoint::Distance(g.source, g.receiver));
    if (r < 0.1f)
        r = 0.1f;
    const HComplex* freeField = r != freeFieldDistance ? ImageFreeField(r) : freeFieldWave.data();
    // Read once: the band products are calls, after which members and parameters would be read again.
    const Deflection* const nodeArray = nodes.get();
    const VSegment* const segments = g.segments.data();
    const double edgeFactor = acousticParameters.edgeFactor;
    const double edgeSign = acousticParameters.edgeSignFactor;
    HComplex* const pressure = pathPressure.data();
    // The source's link along segment 0, where SetUpNodes left it pending, is made whole if a chain
    // takes it (every chain leaves the source, node 0): it lies in the source's own storage, filled for
    // this image. Made before the sums, whose loop then reads every link as it is.
    if (alongPending) {
        for (int16_t index = 0; index < pathmaker->count; ++index) {
            const Path& path = *pathmaker->paths[index];
            if (path.valid != 0 && path.count >= 2 && path.nodes[1] == 1) {
                const LOSlink* along = nodeArray[0].LinkToNode(1);
                if (along != nullptr && along->pending) {
                    const_cast<LOSlink*>(along)->CompleteAlongFromSource(g);
                    CountCompletedAlong();
                }
                break;
            }
        }
    }

    for (int16_t index = 0; index < pathmaker->count; ++index) {
        const Path& path = *pathmaker->paths[index];
        if (path.valid == 0 || path.count < 2)
            continue;
        ++pathCount;
        const float pathLength = path.length;
        int32_t buildings = 0;
        float dA = 0.0f;
        float dB = pathLength;
        const double* divisors = PathDivisors(pathLength);
        DivideBands(pressure, freeField, divisors, first, last);
        const LOSlink* prev = nodeArray[path.nodes[0]].LinkToNode(path.nodes[1]);
        if (prev == nullptr)
            continue;
        buildings = prev->buildingCount;
        bool broken = false;
        for (int16_t m = 0; m + 2 < path.count; ++m) {
            const int16_t a = path.nodes[m];
            const int16_t bend = path.nodes[m + 1];
            const int16_t c = path.nodes[m + 2];
            const LOSlink* next = nodeArray[bend].LinkToNode(c);
            if (next == nullptr) {
                broken = true;
                break;
            }
            const LOSlink* across = nodeArray[a].LinkToNode(c);
            buildings += next->buildingCount;
            // The faces that may reflect the diffracted wave are the two that meet at the bend: the
            // segment ending there and the one starting there. A path that skips nodes before the bend
            // never touches the segment starting at a, so a's ground has no say here.
            // Of the two, face A (the segment ending there) where the bend is no mirror, else face B; the
            // departure angle is measured from it. Face A meets only the rays that leave on its own side
            // of its line, departure angles up to pi: a ray beyond its extension (over a wall top, down
            // the back of a crest) never touches it. Only the face that is there takes its angle.
            HSurfaceImpedance* face = nullptr;
            float theta = 0.0f;
            bool reflects = false;
            if (segments[bend - 1].order == segments[bend].order) {
                face = segments[bend - 1].surface;
                if (face != nullptr) {
                    theta = static_cast<float>(std::fabs(kPathPi - next->departureAngle));
                    reflects = theta <= 1.570796327f && next->departureAngle <= kPathPi;
                }
            } else {
                face = segments[bend].surface;
                if (face != nullptr) {
                    theta = static_cast<float>(std::fabs(kPathTwoPi - prev->wedgeAngle - next->departureAngle));
                    reflects = theta <= 1.570796327f;
                }
            }
            dA += prev->length;
            dB -= prev->length;
            double e = edgeFactor;
            if (across != nullptr)
                e = -edgeSign;
            else if (nodeArray[bend].anchor != 0 || (nodeArray[a].anchor != 0 && nodeArray[c].anchor != 0))
                e = edgeSign;
            // Before the face coefficients: both may come from the shared table of face reflections.
            const HComplex* transfer = PathTransfer(*prev, pathLength, first, last);
            const HComplex* faceCoefficients = nullptr;
            if (reflects)
                faceCoefficients = FaceCoefficients(face, theta, prev->length + next->length);
            // Past the first bend, whose link from the source changes with every image source.
            const HComplex* diffraction = ChainBend(dA, dB, pathLength, *prev, *next, keepingBendPlaces && m > 0);
            // Per band: the edge's coefficient, then the link's reflections, then the face's.
            MultiplyBend(pressure, diffraction, e, transfer, faceCoefficients, first, last);
            prev = next;
        }
        if (broken)
            continue;
        // A straight path is reflected with its link's own length.
        const HComplex* lastTransfer = PathTransfer(*prev, path.count > 2 ? pathLength : prev->length, first, last);
        if (buildings == 0) [[likely]] {
            // No building rows: the path's pressure adds in as it is, with the last reflections.
            int16_t b = first;
            if (lastTransfer != nullptr) {
                b = static_cast<int16_t>(MultiplyIntoSumPairs(sum.data(), pressure, lastTransfer, first, last));
                MultiplyBands(pressure, lastTransfer, b, last);
            }
            AddBands(sum.data(), pressure, b, last);
            continue;
        }
        AddWithBuildingRows(nodeArray, path, buildings, reference, lastTransfer, pressure, sum.data(), first, last);
    }
}

