#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "acoustic/acousticparameters.h"
#include "acoustic/complexconstants.h"
#include "acoustic/diffraction.h"
#include "acoustic/hpoint.h"
#include "acoustic/pathmaker.h"
#include "acoustic/reflectgeometry.h"

class HRegressionLineSegment;
class HSurfaceImpedance;
class HVGReceiverPoint;

// Building-row ceiling per band in dB.
extern const float buildingRowCeiling[kBandCount];

// The first mirror that the intersection tests meet on the sight line from the source to node j: the
// lowest mirror segment (lowest bit of the tags) where it lies among the segments up to j (up to the
// receiver's last one for the receiver) and the end of that run lies below 63 and within the mirror
// list's room, else -1 (the tests then list their mirrors otherwise, or there is none). Its bounds are
// taken once per image geometry, so each sight line costs a few comparisons.
struct SourceFirstMirror {
    SourceFirstMirror(uint64_t mirrorTags, int16_t nodes, int16_t segmentCount, size_t listRoom)
        : lowest(mirrorTags != 0 ? static_cast<int16_t>(__builtin_ctzll(mirrorTags)) : int16_t{-1}),
          lastNode(static_cast<int16_t>(nodes - 1))
    {
        // With end = min(last, lastSegment) for a line's last node `last` (the receiver's is the node
        // before it), lowest <= end <= reach holds exactly where lowest <= last (and lowest <= the
        // last segment, which does not depend on the line) and either last or the last segment lies
        // within reach: bounds on last taken once.
        const int lastSegment = segmentCount - 1;
        const int reach = std::min(62, static_cast<int16_t>(listRoom) - 1);
        const bool any = lowest >= 0 && lowest <= lastSegment;
        from = any ? lowest : std::numeric_limits<int>::max();
        to = lastSegment <= reach ? std::numeric_limits<int>::max() : reach;
    }
    int16_t For(int16_t j) const
    {
        const int last = j == lastNode ? lastNode - 1 : j;
        return last >= from && last <= to ? lowest : int16_t{-1};
    }
    int16_t lowest;
    int16_t lastNode;
    // The lines whose last node lies in from..to meet the lowest mirror first.
    int from;
    int to;
};

// The first inner node of n that keeps its place and links from the set-up for the reflections before
// (bit m for a reflection at segment m) to the one for after: inner node i (1 to n - 2) depends only on
// the reflections m >= i, so it keeps them where those are the same in both, that is above the highest
// bit in which they differ. n - 1 when none is kept; 1 for the same reflections.
inline int16_t KeptFromNode(uint32_t before, uint32_t after, int16_t n)
{
    const uint32_t changed = before ^ after;
    const int highestChanged = changed == 0 ? 0 : 32 - __builtin_clz(changed);  // its bit number plus one
    return static_cast<int16_t>(std::clamp(highestChanged, 1, std::max(1, n - 1)));
}

// The squared-pressure ratio to free field of one plane of a leg and one sub-source height: every
// combination of ground reflections up to the maximum order, every chain of links from source to
// receiver in each image geometry, summed per band. Only one object may exist at a time: the node
// count, band range and mirror list are module state.
class SoundPressureLevel {
public:
    // Throws FAcousWarningException when the geometry cannot be built or another object is alive.
    SoundPressureLevel(HRegressionLineSegment* const* regressionSegments, const HPoint& sourcePoint,
                       const HPoint& receiverPoint, HVGReceiverPoint* receiverOwner, float treeFraction);
    SoundPressureLevel(const SoundPressureLevel&) = delete;
    SoundPressureLevel& operator=(const SoundPressureLevel&) = delete;
    ~SoundPressureLevel();

    void SetSource(const HPoint& point);
    // Fills out[low..high] (clamped to 6..20; an empty range means 6..20) and extends the result to the
    // bands below 6 and above 20 when the range reaches them.
    void CalculateSoundPressureLevel(float out[kBandCount], int16_t low, int16_t high);

    int16_t NodeCount() const { return nodeCount; }
    const ReflectGeometry& Geometry() const { return *geometry; }
    // The nodes of the last image geometry summed. The source's link along segment 0 may be pending
    // (LOSlink::pending: its target and length hold) where no chain of that image took it.
    const Deflection* Nodes() const { return nodes.get(); }
    // Number of image geometries summed by the last calculation and of the paths summed over them.
    int32_t ImageCount() const { return imageCount; }
    int32_t PathCount() const { return pathCount; }

    // The extensions of the computed range, exposed for their own tests.
    static void ExtendLowBands(float out[kBandCount]);
    static void ExtendHighBands(float out[kBandCount]);

private:
    // Sums the image geometries of g reflected at any of the segments 0..m (g itself included). g is
    // left as it was, but takes the image reflected at segment 0 for the time of its calculation.
    void Reflections(int16_t m, ReflectGeometry& g);
    void SetUpNodes(const ReflectGeometry& g);
    void SumPaths(const ReflectGeometry& g);

    int16_t nodeCount = 0;
    int16_t segmentCount = 0;
    float treeFraction = 0.0f;
    std::unique_ptr<Deflection[]> nodes;
    // The leg's geometry, in storage of the module reused by every object (one object at a time).
    ReflectGeometry* geometry = nullptr;
    static ReflectGeometry& GeometryStorage();
    // The path table of this node count, kept by the module across objects (Build starts it afresh).
    Pathmaker* pathmaker = nullptr;
    static constexpr int16_t kKeptPathmakers = 17;
    static Pathmaker* KeptPathmaker(int16_t count);
    ComplexRoom<kBandCount> sum;
    // Per node (a geometry has at most 127).
    int16_t orderTags[128];
    ComplexRoom<kBandCount> pathPressure;
    int32_t imageCount = 0;
    int32_t pathCount = 0;
    // The source's links along segment 0 that SetUpNodes left pending (LOSlink::DeferAlongFromSource)
    // and those of them a chain took, for the geometry past the source: a pending link a chain takes
    // costs its length twice, so once more than half of at least two were taken, none is left pending.
    // The sub-source heights of a leg share them through its link table (where it has one; otherwise
    // they count for the calculation). With the table cache off (the reference the tests compare with)
    // no link is left pending, nor in a leg of two nodes or with building rows (whose images have them
    // too). deferringAlong says whether the calculation may leave links pending, deferAlongNow whether
    // the next image does (also by the counts), alongPending whether the image being summed did.
    bool deferringAlong = false;
    bool deferAlongNow = false;
    bool alongPending = false;
    struct AlongCounts {
        int32_t deferred = 0;
        int32_t completed = 0;
        bool defer = true;  // what the counts say
    };
    AlongCounts ownAlongCounts;
    AlongCounts* alongCounts = &ownAlongCounts;
    // Count a link left pending and one completed; out of line, where the flattened node set-up and the
    // sums do not take them in.
    [[gnu::noinline]] void CountDeferredAlong();
    [[gnu::noinline]] void CountCompletedAlong();
    // The free-field wave over the source-receiver distance of the calculation, per band of the range.
    float freeFieldDistance = 0.0f;
    ComplexRoom<kBandCount> freeFieldWave;
    bool holdsState = false;

    // Links from inner nodes, kept across the image geometries of one calculation. Reflecting at
    // segment m mirrors the source and the segments before m only, so a link from node i >= 1 depends
    // only on which segments m >= i were reflected: the same link is not computed twice.
    // Per entry a state: 0 not computed, 1 visible, 2 hidden, 3 visible as computed by an earlier
    // calculation of the same geometry and owners (its mirrors' surfaces are to be taken from this
    // one's segments); and the link itself where it is visible. The states lie apart from the links:
    // a calculation that takes a table goes over every state, and a link is read only when visible.
    // Reflection coefficients of the faces at bends, per band of the range, by face, grazing angle and
    // length: paths and image geometries that share a bend's links share them. Two-way.
    struct FaceReflection {
        uint32_t calculation = 0;  // valid for the calculation of this number only
        const HSurfaceImpedance* face = nullptr;
        float grazingAngle = 0.0f;
        float length = 0.0f;
        HComplex coefficients[kBandCount];
    };
    static constexpr size_t kFaceReflectionSlots = 128;  // two a key
    // The module's number of the calculation under way (the kept values of others do not count).
    uint32_t calculationNumber = 0;
    // The coefficients of face for the grazing angle and length, kept or made here. Inline in its
    // callers, where most faces are found kept; the others are made by KeepFaceCoefficients in the
    // slot pair of the key (out of line: inlined, it weighs on the sums' registers of every path).
    [[gnu::always_inline]] inline const HComplex* FaceCoefficients(HSurfaceImpedance* face, float grazingAngle,
                                                                   float length);
    [[gnu::noinline]] const HComplex* KeepFaceCoefficients(HSurfaceImpedance* face, float grazingAngle, float length,
                                                           size_t pair);
    // A face whose flow resistivity may give constant bands: those, else the slot filled.
    [[gnu::noinline]] const HComplex* UniformOrKeptFace(HSurfaceImpedance* face, float grazingAngle, float length,
                                                        size_t pair);
    // The face's coefficients made in the slot pair's older slot (or the other's of an earlier calculation).
    [[gnu::always_inline]] inline const HComplex* FillFaceSlot(HSurfaceImpedance* face, float grazingAngle,
                                                               float length, size_t pair);
    // The reflections of the link's mirrors for a path of the given length (bands first..last); null
    // for a link that reflects nowhere (a factor of exactly 1, which is not multiplied in: a product
    // with (1, 0) changes at most the sign of a zero part).
    // Inline for the links without mirrors, most of them over hills and berms.
    const HComplex* PathTransfer(const LOSlink& link, float pathLength, int16_t first, int16_t last)
    {
        return link.mirrorCount == 0 ? nullptr : MirrorTransfer(link, pathLength, first, last);
    }
    // PathTransfer of a link that recorded mirrors or carries them (mirrorCount -1).
    const HComplex* MirrorTransfer(const LOSlink& link, float pathLength, int16_t first, int16_t last);
    ComplexRoom<kBandCount> pathTransfer;
    // Storage of the face reflections, shared by the objects like the link cache's.
    static FaceReflection faceReflections[kFaceReflectionSlots];
    // Per pair of slots, which of the two holds the more recent entry.
    static uint8_t faceNewer[kFaceReflectionSlots / 2];

    // Diffraction coefficients of the bends, per band of the range, by all that they depend on (the
    // bend's argument and the path length): paths of different image geometries that pass a bend
    // alike share them. Direct-mapped, kept like the face reflections.
    struct BendDiffraction {
        uint32_t calculation = 0;  // valid for the calculation of this number only
        BendArgument bend;
        float pathLength = 0.0f;
        uint32_t fill = 0;  // the number of the fill that put these coefficients in (bendFills)
        HComplex coefficients[kBandCount];
    };
    static constexpr size_t kBendDiffractionSlots = 512;
    // The slot of a bend as PrepareBendArgument makes it, holding its coefficients (it is matched by
    // the values its own length and kind follow from).
    BendDiffraction& BendCoefficients(const BendArgument& bend, float pathLength);
    static BendDiffraction bendDiffractions[kBendDiffractionSlots];
    static uint32_t bendFills;

    // The bend of a chain at a node by the values its chord and argument are made of: the chain's
    // lengths to either side (dA from the source, dB to the receiver), its path length and the angles
    // of the links that meet there. The images of a geometry reflected below a bend pass it with the
    // very same values past the first bend (over hills seven in ten of those bends asked for), so where
    // placed its slot is kept by them with the slot's fill (KeptPlaces) and read again without the
    // chord's square root, the argument and the slot's look-up.
    [[gnu::always_inline]] inline const HComplex* ChainBend(float dA, float dB, float pathLength, const LOSlink& prev,
                                                            const LOSlink& next, bool placed);
    // Whether the places of the bends are kept (with the module's kept tables).
    bool keepingBendPlaces = false;

    // Values of the bands of the range kept for the calculation by a length: the paths of several
    // image geometries have equal lengths, and image geometries reflected at segments past the source
    // keep it where it was. Direct-mapped tables of the module, kept like the face reflections.
    template <typename T>
    struct KeptBands {
        uint32_t calculation = 0;  // valid for the calculation of this number only
        float length = 0.0f;
        // Initialised, so that the tables are constant-initialised statics: a table that is not is
        // tested for its first use at every look-up.
        T values[kBandCount] = {};
    };
    // The slot of length in the module's table of 2^kBits slots of T; filled is true when it holds the
    // values of length for this calculation, otherwise the caller fills it and calls Filled.
    template <typename T, int kBits>
    KeptBands<T>& KeptSlot(float length, bool& filled);
    template <typename T>
    void Filled(KeptBands<T>& slot, float length) const;
    // Per band the divisor of the pressure for the attenuation of the air and of the tree zones over a
    // path: 10^(att / 20) of the band's attenuation att in dB, 0 where att is not positive (the
    // pressure is then not divided). Inline in the sums, its one caller, where most calls find the kept
    // slot.
    [[gnu::always_inline]] inline const double* PathDivisors(float pathLength);
    // The free-field waves at the receiver of an image source at this distance.
    const HComplex* ImageFreeField(float distance);

    // Per reflected segment m, the storage of the image geometry reflected there, shared by the objects.
    static std::vector<std::unique_ptr<ReflectGeometry>>& ImageStorage();
    // Bit m set while the image geometry being built is reflected at segment m.
    uint32_t reflectedSegments = 0;
    // Tables of cached links of the module (one object at a time), kept across objects so that they
    // are not made afresh for every pass. Whether node j is hidden from an inner node depends only on
    // the geometry past the source (the segments from the first inner node on, the receiver and the
    // node count), which the sub-source heights and passes of a leg mostly share: a table keeps its
    // hidden entries for the next calculation of the same such geometry (its sight key), and the
    // legs of a path each find their own table. A visible link depends besides on the kinds of the
    // segments' owner points and surfaces, their ground lines and wedge angles (the link key, with the
    // path and leg), and a link from node 1 on the segment from the source (the start key): within one
    // path a table whose link key is also the same keeps its visible links too (those from node 1 when
    // the start key is the same as well), and only their mirrors take the surfaces and ground lines of
    // the calculation's segments.
    struct LinkTable {
        std::vector<int8_t> states;
        std::vector<LOSlink> links;
        std::vector<unsigned char> sightKey;
        std::vector<unsigned char> linkKey;
        std::vector<unsigned char> startKey;
        uint64_t lastUse = 0;
        // Of the calculations of this sight key (cleared with the key).
        AlongCounts along;
    };
    static constexpr size_t kLinkTables = 8;
    static LinkTable* LinkTables();
    // Takes the table of this calculation's geometry for linkCache (the least recently used one, all
    // entries cleared, when no table holds that geometry).
    void TakeLinkTable();
    LOSlink* linkCache = nullptr;
    int8_t* linkStates = nullptr;
    size_t linkCacheSize = 0;
    // Entry of link (i, j) with the reflections m >= i as mask: linkBase[i * nodeCount + j] + mask.
    static constexpr int16_t kMaximumCachedNodes = 12;
    int32_t linkBase[kMaximumCachedNodes * kMaximumCachedNodes];
    // The reflections (reflectedSegments) the inner nodes were last set up for in this calculation, -1
    // for none: inner node i keeps its place and cached links where the reflections m >= i are the
    // same again, that is from the node above the highest reflection that changed on (KeptFromNode).
    int64_t lastSetUpReflections = -1;
    // Whether this calculation keeps inner nodes at all (the link cache, with the kept tables).
    bool keepingNodes = false;
    // The mirror tags of the inner nodes as bits (1 to 63) from that set-up: a kept node's stay.
    uint64_t innerMirrorTags = 0;
    // Per node, whether the last SetUpNodes kept its place and links (and those of every later node).
    bool keptNodes[kMaximumCachedNodes] = {};
};
