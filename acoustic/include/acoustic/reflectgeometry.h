#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "acoustic/acousticparameters.h"
#include "acoustic/complexconstants.h"
#include "acoustic/hpoint.h"
#include "acoustic/pathpoint.h"

class HRegressionLineSegment;
class HSurfaceImpedance;
class HVGGroundPoint;
class HVGReceiverPoint;
class ReflectGeometry;

// The order tag of a segment that has the reflection order of the segment before it (no mirror).
constexpr int16_t kNoMirrorTag = -12345;
// Angle of a link end that has no ground face (the source's departure, the receiver's arrival).
constexpr float kNoLinkAngle = -400.0f;

// A line of sight from one node of the path level to a later one and what a ray along it undergoes.
class LOSlink {
public:
    LOSlink();
    LOSlink(const LOSlink&) = default;
    LOSlink& operator=(const LOSlink&) = default;

    // The link from node i to node i + 1 along the ground.
    void ComputeAlong(const ReflectGeometry& geometry, int16_t i);
    // The link from the source to node 1 with its length alone, left pending (ComputeAlong then makes
    // it whole, with the same length): most image sources' chains between reflective walls leave by
    // another link. Only for a geometry of three nodes or more without building rows (the rest of
    // ComputeAlong then reflects nothing with the ray's length and crosses nothing: it cannot throw).
    // Out of line, like its completion: the flattened node set-up and the sums stay as they were.
    [[gnu::noinline]] void DeferAlongFromSource(const ReflectGeometry& geometry);
    // ComputeAlong(geometry, 0) of a pending link, in the geometry it was left pending in.
    [[gnu::noinline]] void CompleteAlongFromSource(const ReflectGeometry& geometry) { ComputeAlong(geometry, 0); }
    // The link along the sight line from node i to node e + 1.
    void Compute(const ReflectGeometry& geometry, int16_t i, int16_t e, const VSegment& sight);

    // The ground mirrors the link passes through, as needed to reflect a ray again with the length of
    // a whole path: the spherical wave reflected there is the wave of the path's image source, so a
    // path that bends after the mirror is reflected with the path's length, as its straight
    // neighbour is.
    struct Mirror {
        HSurfaceImpedance* surface = nullptr;                // a single surface under the mirror
        const HRegressionLineSegment* regression = nullptr;  // or the ground line of several surfaces
        float grazingAngle = 0.0f;
        float distance = 0.0f;  // from the start of the sight line to the reflection point
        float x = 0.0f;         // reflection point
        float y = 0.0f;
        float start = 0.0f;  // x range of the mirror segment
        float end = 0.0f;
        int16_t segment = -1;  // the mirror's index among the geometry's segments
    };
    static constexpr int kMaximumMirrors = 4;

    // Multiplies bands first..last of out by the reflection coefficient of one mirror for a ray of the
    // given length.
    static void Reflect(const Mirror& mirror, float pathLength, int first, int last, HComplex* out);
    // Sets bands first..last of out to (1 + 0j) times that coefficient (StartBands): the first mirror
    // of a product, without a product by one.
    static void StartReflect(const Mirror& mirror, float pathLength, int first, int last, HComplex* out);
    // The kept coefficients of a mirror with a surface or a ground line, to be read in place of the
    // product StartReflect makes: null when a band has a part that is zero or no finite number (that
    // product would change it). They stay until the next mirror's coefficients are asked for.
    static const HComplex* PlainReflection(const Mirror& mirror, float pathLength, int first, int last);

    float buildingAttenuation[kBandCount];
    int16_t buildingCount = 0;
    // The reflections the link carries: the mirrors' coefficients multiplied in only when they did not
    // all fit in the mirror list (mirrorCount -1), and read only then; otherwise the path that takes the
    // link multiplies the recorded mirrors in with its own length (the link's length for a straight
    // path).
    HComplex transfer[kBandCount];
    Mirror mirrors[kMaximumMirrors];
    int16_t mirrorCount = 0;     // recorded mirrors; -1 when they did not all fit

    int16_t target = 0;
    float length = 0.0f;
    float direction = 0.0f;
    float wedgeAngle = 0.0f;
    float arrivalAngle = 0.0f;
    float departureAngle = 0.0f;
    // Set by DeferAlongFromSource: only target and length hold; ComputeAlong(geometry, 0) in the same
    // geometry makes the rest (and clears it).
    bool pending = false;

private:
    void Arrival(const ReflectGeometry& geometry, int16_t e, bool mirrorSign);
    void Departure(const ReflectGeometry& geometry, int16_t i);
    void Buildings(const ReflectGeometry& geometry, int16_t first, int16_t last, const VSegment& sight);
    // Buildings of a link that crosses no rows: its bands back to zero where rows were counted.
    void ClearBuildings();
    void ApplyMirror(const ReflectGeometry& geometry, int16_t k, const VSegment& sight);
    // The parts of Buildings and ApplyMirror that few links take (rows crossed, a mirror past the
    // list's room), kept out of line where the node set-up makes everything else in place.
    [[gnu::noinline]] void CrossRows(const ReflectGeometry& geometry, int16_t first, int16_t last,
                                     const VSegment& sight);
    [[gnu::noinline]] void CarryReflections(const Mirror& m);
};

// Whether bands first..last of q would come out of a product by (1 + 0j) unchanged: both parts of every
// band finite and not zero. Raises the flags its band-by-band comparisons raise (invalid where one
// meets a part that is no number), and no others.
bool PlainBands(const HComplex* q, int first, int last);

// A node of the path level: source, break of the ground, barrier top or receiver, with the lines of
// sight to later nodes.
class Deflection : public VPoint {
public:
    // At the unset path point, with room for the module's node count of links.
    Deflection();
    Deflection(long double xValue, long double yValue);
    Deflection(const Deflection&) = delete;
    Deflection& operator=(const Deflection&) = delete;
    ~Deflection();

    // Drops every link (a node without links is left as it is).
    void Reset();
    void SetPosition(const HPoint& point);
    void SetPosition(const VPoint& point);
    void SetOwner(HVGGroundPoint* point) { owner = point; }
    // The link to node j, or null.
    const LOSlink* LinkTo(int16_t j) const
    {
        if (j < 0 || j >= capacity)
            return nullptr;
        return linkRefs[linkIndex[j]];
    }
    // LinkTo for a node j of the geometry (0 <= j < the node count, which is the capacity): the path
    // level's chains hold only such nodes, so they are not checked again.
    const LOSlink* LinkToNode(int16_t j) const
    {
        return linkRefs[linkIndex[j]];
    }
    // The node's s-th link (s < linkCount), in the order they were added.
    const LOSlink& Link(int16_t s) const { return *linkRefs[s]; }
    // Adds a copy of link as the link to node j; ignored when j is out of range or the node is full.
    void AddLink(int16_t j, const LOSlink& link);
    // The node's own storage for its next link, to be filled in place and then added by CommitLink;
    // null when the node is full.
    LOSlink* NextLink() { return linkCount < linkRoom ? &links[linkCount] : nullptr; }
    // Adds the link filled in NextLink()'s storage as the link to node j.
    void CommitLink(int16_t j)
    {
        if (!CanAdd(j))
            return;
        links[linkCount].target = j;
        linkRefs[linkCount] = &links[linkCount];
        linkIndex[j] = static_cast<int8_t>(linkCount);
        ++linkCount;
    }
    // Adds link, held elsewhere, as the link to node j without copying it: it must stay unchanged
    // while the node's links are read, and its target must be j.
    void AddLinkRef(int16_t j, const LOSlink* link)
    {
        if (!CanAdd(j) || link == nullptr)
            return;
        linkRefs[linkCount] = link;
        linkIndex[j] = static_cast<int8_t>(linkCount);
        ++linkCount;
    }
    int16_t Capacity() const { return capacity; }

    std::unique_ptr<LOSlink[]> links;  // storage of the links added by copy or in place
    int16_t linkCount = 0;
    HVGGroundPoint* owner = nullptr;  // not owned; null for a barrier top
    int32_t anchor = 0;
    std::unique_ptr<int8_t[]> linkIndex;

private:
    void Allocate();
    // Every slot to no link, and no links counted.
    void EmptySlots();
    // 0 <= j < capacity (capacity is never negative) and room for another link.
    bool CanAdd(int16_t j) const
    {
        return static_cast<uint16_t>(j) < static_cast<uint16_t>(capacity) && linkCount < linkRoom;
    }
    int16_t capacity = 0;
    // The links a node holds at most: its capacity, and no more than its 8-bit slot numbers reach (128).
    int16_t linkRoom = 0;
    // The links by slot (into links or held elsewhere), from slot -1 on: that one, the slot of no link,
    // holds null, so a node's link to another is read without a test. linkRefs is the storage's
    // second element, slot 0.
    std::unique_ptr<const LOSlink*[]> linkRefStorage;
    const LOSlink** linkRefs = nullptr;
};

// The nodes and segments of one leg's path level, built from its regression lines, and the image
// reflections of the ground.
class ReflectGeometry {
public:
    static constexpr int kAnchorSlots = 4;

    // The empty geometry.
    ReflectGeometry();
    // Builds the geometry from a null-terminated array of regression segments in leg order and creates
    // the node array (handed to the caller through nodes). Throws FAcousWarningException on an
    // inconsistent leg.
    ReflectGeometry(HRegressionLineSegment* const* regressionSegments, const HPoint& sourcePoint,
                    const HPoint& receiverPoint, HVGReceiverPoint* receiverOwner,
                    std::unique_ptr<Deflection[]>& nodes);
    ReflectGeometry(const ReflectGeometry& other);
    ReflectGeometry& operator=(const ReflectGeometry&) = delete;
    ~ReflectGeometry();
    // Becomes a copy of other, as the copy constructor makes one, in the storage this one already has.
    void Assign(const ReflectGeometry& other);
    // Becomes the geometry the building constructor makes, in the storage this one already has.
    void Rebuild(HRegressionLineSegment* const* regressionSegments, const HPoint& sourcePoint,
                 const HPoint& receiverPoint, HVGReceiverPoint* receiverOwner, std::unique_ptr<Deflection[]>& nodes);
    // Keeps a node array of a build with count nodes for the next build of that many nodes, which
    // takes it placed as new nodes are (every pass of the path level builds its geometry afresh).
    static void KeepNodes(std::unique_ptr<Deflection[]> nodes, int16_t count);

    // Mirrors the source and every segment before m in the line of segment m; false when the source
    // and all those segments lie on the solid side of m (the reflection is not pursued).
    bool Reflect(int16_t m);
    // Becomes a copy of other reflected at m (Assign, then Reflect): the segments before m are made as
    // images straight from other's, never copied first. Returns what Reflect returns.
    bool AssignReflected(const ReflectGeometry& other, int16_t m);
    // True where AssignReflected(other, m) certainly returns false, told by the sides alone: the
    // source and both ends of every segment before m lie on the solid side of m (MirrorPoint's sides,
    // so every image of those segments lies behind m, whether or not its end meets m's start). False
    // where that takes the images themselves: an end on the open side or within 1e-10 of an end of m
    // (its image may still lie behind), or an m that AssignReflected takes by Assign and Reflect.
    static bool CertainlyNotPursued(const ReflectGeometry& other, int16_t m);

    std::vector<VSegment> segments;
    std::vector<float> wedgeAngles;
    VPoint source;
    VPoint receiver;
    int16_t order = -1;
    int16_t reflectorTop = -1;
    int16_t count = -1;
    int16_t anchors[kAnchorSlots] = {0, 0, 0, 0};
    int16_t anchorCount = 0;
    // True when the building constructor found no segment with building rows: its images carry none
    // either (a mirrored segment takes the rows of its original), so links need not look for them.
    bool noBuildingRows = false;

private:
    // Takes other's source, receiver, order, count and anchors (all but the segments and wedges).
    void AssignPlaces(const ReflectGeometry& other);
    void Build(HRegressionLineSegment* const* regressionSegments, const HPoint& sourcePoint,
               const HPoint& receiverPoint, HVGReceiverPoint* receiverOwner, std::unique_ptr<Deflection[]>& nodes);
};

// 1 when node j is visible from node i in the geometry's current image (the link is then filled), else 0.
// line is the sight line from `from` to `to`. mirrorTags holds bit k where orderTags[k] carries a mirror
// tag, for k < 64. A caller that has already found the sight line meeting mirror metMirror passes it:
// that mirror's test is not made again (the answer is the same); -1 for none.
int32_t LineOfSight(const Deflection& from, const Deflection& to, const VRun& line, const ReflectGeometry& geometry,
                    int16_t i, int16_t j, const int16_t* orderTags, uint64_t mirrorTags, LOSlink& link,
                    int16_t metMirror = -1);

// The angle a normalised to (0, 2 pi].
long double NormaliseAngle(long double a);
