#include "acoustic/pathpoint.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "acoustic/barrierpoint.h"
#include "acoustic/buildingattenuator.h"
#include "acoustic/reflectgeometry.h"
#include "x87functions.h"

bool VPoint::IsNear(const VPoint& a, const VPoint& b)
{
    return std::fabs(a.x - b.x) < 1e-10L && std::fabs(a.y - b.y) < 1e-10L;
}

long double VPoint::Distance(const VPoint& a, const VPoint& b)
{
    const long double dx = a.x - b.x;
    const long double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

VSegment::VSegment() : start(0.0L, 0.0L), end(0.0L, 0.0L) {}

VSegment::VSegment(const VPoint& startPoint, const VPoint& endPoint, int16_t reflectionOrder, int32_t kind)
    : start(startPoint), end(endPoint), order(reflectionOrder), surfaceKind(kind)
{
    MakeRuns();
    ComputeAngles();
    reversed = end.x < start.x ? 1 : 0;
}

namespace {

// The bound of VPoint::IsNear, 1e-10L bit for bit, as the exact sum of two doubles: a load and an
// addition of 8-byte operands, where the constant is a 10-byte load, which this processor runs as
// microcode at several times their cost. The high part holds the bound's first 53 significant bits
// and the low part the other 11, so the extended addition rounds nothing and raises no flag.
struct NearBoundParts {
    double high;
    double low;
};
constexpr NearBoundParts kNearBoundParts = {static_cast<double>(1e-10L),
                                            static_cast<double>(1e-10L - static_cast<double>(1e-10L))};
static_assert(kNearBoundParts.high + static_cast<long double>(kNearBoundParts.low) == 1e-10L);

inline long double NearBound()
{
    // Read as volatile, so that the compiler does not fold the sum back into the 10-byte constant.
    const volatile NearBoundParts& parts = kNearBoundParts;
    return static_cast<long double>(parts.high) + static_cast<long double>(parts.low);
}

bool IsBarrierKind(int32_t kind)
{
    return kind == kPointBarrier || kind == kPointReflectiveBarrier || kind == kPointBerm;
}

}  // namespace

VSegment::VSegment(const Deflection& startNode, const Deflection& endNode, int16_t reflectionOrder,
                   int32_t defaultKind)
    : VSegment(startNode, endNode, reflectionOrder, defaultKind, AnglesLater{})
{
    ComputeAngles();
}

VSegment::VSegment(const Deflection& startNode, const Deflection& endNode, int16_t reflectionOrder,
                   int32_t defaultKind, AnglesLater)
    : VSegment(startNode, endNode, reflectionOrder, defaultKind, PointsOnly{})
{
    TakeOwners(startNode, endNode);
}

VSegment::VSegment(const Deflection& startNode, const Deflection& endNode, int16_t reflectionOrder,
                   int32_t defaultKind, PointsOnly)
    : start(startNode), end(endNode), order(reflectionOrder), surfaceKind(defaultKind)
{
    MakeRuns();
    reversed = end.x < start.x ? 1 : 0;
}

void VSegment::TakeOwners(const Deflection& startNode, const Deflection& endNode)
{
    HVGGroundPoint* first = startNode.owner;
    HVGGroundPoint* second = endNode.owner;
    if (first != nullptr && second != nullptr) {
        owner = first;
        const int32_t kind = first->GetKind();
        surfaceKind = kind == kPointBarrier ? kPointGround : kind;
        surface = &first->impedance;
    } else if (first != nullptr) {
        // From a barrier's foot on the source side up to its top: the source-side face.
        const int32_t kind = first->GetKind();
        surface = IsBarrierKind(kind) ? &static_cast<HVGBarrierPoint*>(first)->sourceSideImpedance
                                      : static_cast<HSurfaceImpedance*>(&first->impedance);
        surfaceKind = kind;
        owner = first;
        reversed = 0;
    } else if (second != nullptr) {
        // From a barrier top down to the following node: the receiver-side face.
        const int32_t kind = second->GetKind();
        surface = IsBarrierKind(kind) ? &static_cast<HVGBarrierPoint*>(second)->receiverSideImpedance
                                      : static_cast<HSurfaceImpedance*>(&second->impedance);
        surfaceKind = kind;
        owner = second;
        reversed = 0;
    }
}

VSegment::VSegment(const VSegment& other)
{
    CopyFields(other);
    if (other.buildingAttenuator)
        buildingAttenuator = std::make_unique<HABuildingAttenuator>(*other.buildingAttenuator);
}

VSegment::VSegment(VSegment&& other) noexcept
{
    CopyFields(other);
    buildingAttenuator = std::move(other.buildingAttenuator);
}

VSegment& VSegment::operator=(const VSegment& other)
{
    if (this == &other)
        return *this;
    buildingAttenuator.reset();
    CopyFields(other);
    if (other.buildingAttenuator)
        buildingAttenuator = std::make_unique<HABuildingAttenuator>(*other.buildingAttenuator);
    return *this;
}

VSegment& VSegment::operator=(VSegment&& other) noexcept
{
    if (this == &other)
        return *this;
    CopyFields(other);
    buildingAttenuator = std::move(other.buildingAttenuator);
    return *this;
}


void VSegment::CopyFields(const VSegment& other)
{
    start = other.start;
    end = other.end;
    // As bytes: an assignment of an extended value goes through the x87 unit (a slow 10-byte load
    // and store), a copy of its storage through the vector unit, with the same value.
    std::memcpy(&direction, &other.direction, sizeof direction);
    std::memcpy(&normal, &other.normal, sizeof normal);
    std::memcpy(&length, &other.length, sizeof length);
    order = other.order;
    behind = other.behind;
    reversed = other.reversed;
    surfaceKind = other.surfaceKind;
    surface = other.surface;
    owner = other.owner;
    flipped = other.flipped;
    runX = other.runX;
    runY = other.runY;
    anglesLater = other.anglesLater;
    flipsLater = other.flipsLater;
}

void VSegment::SetBuildingAttenuator(std::unique_ptr<HABuildingAttenuator> attenuator)
{
    buildingAttenuator = std::move(attenuator);
}

namespace {

// atan of a slope in extended precision. The image geometries of one path repeat the same segments and
// sight lines many times over, so the last results are kept, direct-mapped: the same slope always gives
// the very same angle, and the x87 arctangent costs far more than the lookup. The place is taken from
// the segment's run in double precision (runX, runY), at hand in registers, where the bytes of the
// extended slope would have to wait for its 10-byte store; an entry is told by the slope itself, so
// the place only decides what is kept. The arctangent is the library's instruction made in place
// (X87Arctangent): a call would have the values the node set-up holds in x87 registers stored and
// loaded again around every look-up, hit or miss.
long double SlopeAngle(long double slope, double runX, double runY)
{
    // An entry of slope 0 is empty: a zero slope never comes here.
    struct Entry {
        long double slope;
        long double angle;
    };
    // 4,096 entries: between reflective walls a path meets about 800 slopes (its images' segments and
    // sight lines), which 512 places pushed out of each other.
    constexpr int kEntryBits = 12;
    constexpr size_t kEntries = size_t{1} << kEntryBits;
    thread_local Entry entries[kEntries] = {};
    uint64_t x = 0;
    uint64_t y = 0;
    std::memcpy(&x, &runX, sizeof x);
    std::memcpy(&y, &runY, sizeof y);
    const uint64_t hash = (x * 0x9E3779B97F4A7C15ull) ^ (y * 0xC2B2AE3D27D4EB4Full);
    Entry& entry = entries[(hash ^ (hash >> 29)) >> (64 - kEntryBits)];
    // Equal non-zero slopes have equal bits.
    if (entry.slope == slope)
        return entry.angle;
    entry.slope = slope;
    entry.angle = X87Arctangent(slope);
    return entry.angle;
}

// A normal turned by half a turn, kept within (.., 2 pi].
void FlipNormalAngle(long double& normal)
{
    normal += kPathPi;
    if (normal > kPathTwoPi)
        normal -= kPathTwoPi;
}

}  // namespace

void VSegment::ComputeAngles()
{
    anglesLater = 0;
    flipsLater = 0;
    AnglesFromPoints();
}

void VSegment::MakeLaterAngles() const
{
    AnglesFromPoints();
    for (int8_t f = 0; f < flipsLater; ++f)
        FlipNormalAngle(normal);
    anglesLater = 0;
    flipsLater = 0;
}

void VSegment::AnglesFromPoints() const
{
    AnglesOf(start, end, runX, runY, direction, normal);
}

long double VSegment::DirectionOf(const VPoint& start, const VPoint& end)
{
    long double direction = 0.0L;
    long double normal = 0.0L;
    AnglesOf(start, end, static_cast<double>(end.x - start.x), static_cast<double>(end.y - start.y), direction,
             normal);
    return direction;
}

void VSegment::AnglesOf(const VPoint& start, const VPoint& end, double runX, double runY, long double& direction,
                        long double& normal)
{
    const long double dx = end.x - start.x;
    const long double dy = end.y - start.y;
    if (dx == 0.0L) {
        if (dy <= 0.0L) {
            normal = 0.0L;
            direction = kPathHalfPi + kPathPi;
        } else {
            normal = kPathPi;
            direction = kPathHalfPi;
        }
    } else {
        const long double m = dy / dx;
        if (m == 0.0L) {
            normal = kPathHalfPi;
            direction = dx <= 0.0L ? kPathPi : 0.0L;
        } else {
            direction = SlopeAngle(m, runX, runY);
            normal = kPathHalfPi + direction;
            if (dx < 0.0L)
                direction += kPathPi;
        }
    }
    if (normal < 0.0L)
        normal += kPathTwoPi;
}

VPoint VSegment::MirrorPoint(const VPoint& p, bool& side) const
{
    VPoint image;
    MirrorPointInto(p, side, image);
    return image;
}

void VSegment::MirrorPointInto(const VPoint& p, bool& side, VPoint& image) const
{
    // VPoint::IsNear with its bound made from two doubles (NearBound): of the ten extended loads and
    // stores a call made, the two loads of the 10-byte bound were a fifth.
    const long double bound = NearBound();
    const auto near = [&](const VPoint& a) { return std::fabs(p.x - a.x) < bound && std::fabs(p.y - a.y) < bound; };
    if (near(end)) {
        image = end;
        return;
    }
    if (near(start)) {
        image = start;
        return;
    }
    side = SolidSide(p);
    const double dx = runX;
    const double dy = runY;
    const double d2 = dy * dy + dx * dx;
    double t = 0.0;
    if (std::fabs(d2) > 1e-7)
        t = 2.0 * (static_cast<double>(p.y - end.y) * dx - static_cast<double>(p.x - end.x) * dy) / d2;
    // Both coordinates before either is written: image may be p.
    const long double x = p.x + t * dy;
    const long double y = p.y - t * dx;
    image.x = x;
    image.y = y;
}


VPoint VSegment::IntersectionPoint(const VSegment& s, const VSegment& t)
{
    float u = 0.0f;
    float w = 0.0f;
    if (!VSegmentTests::IntersectionParameters(s, t, u, w) || !VSegmentTests::InsideParameter(u) ||
        !VSegmentTests::InsideParameter(w))
        return VPoint();
    const long double dx2 = t.end.x - t.start.x;
    const long double dy2 = t.end.y - t.start.y;
    return VPoint(t.start.x + u * dx2, t.start.y + u * dy2);
}

bool VSegment::Faces(const VSegment& s, const VSegment& t)
{
    s.EnsureAngles();
    t.EnsureAngles();
    const long double d = std::fabs(s.normal - t.direction);
    return d > kPathHalfPi && d < kPathThreeHalfPi;
}

void VSegment::FlipNormal()
{
    flipped = flipped != 0 ? 0 : 1;
    if (anglesLater != 0)
        ++flipsLater;
    else
        FlipNormalAngle(normal);
}

VSegment VSegment::Mirror(const VSegment& m, const VSegment& s)
{
    VSegment r;
    MirrorInto(m, s, r);
    return r;
}

// In place in both of its callers: out of line it cost a call for every image of a segment. The
// direction and normal are left for later (made with the same operations when first asked for, the
// normal's flips since then included).
[[gnu::always_inline]] inline void VSegment::FinishImage(const VSegment& m, const VSegment& s, VSegment& r, bool sa,
                                                         bool sb)
{
    // As the constructor from two points makes it, then with what s gives.
    r.MakeRuns();
    r.anglesLater = 1;
    r.flipsLater = 0;
    r.length = s.length;
    r.order = static_cast<int16_t>(s.order + 1);
    r.surfaceKind = s.surfaceKind;
    r.surface = s.surface;
    r.owner = s.owner;
    r.reversed = s.reversed != 0 ? 0 : 1;
    if (VPoint::IsNear(r.end, m.start))
        r.behind = sa ? 1 : 0;
    else
        r.behind = (sa && sb) ? 1 : 0;
    r.flipped = 0;
    const bool sameRun = s.RunsRight() == r.RunsRight();
    if ((sameRun && s.flipped == 0) || (!sameRun && s.flipped != 0))
        r.FlipNormal();
    r.buildingAttenuator.reset();
    if (s.buildingAttenuator) {
        r.buildingAttenuator = std::make_unique<HABuildingAttenuator>(*s.buildingAttenuator);
        r.buildingAttenuator->Reflect(m);
    }
}

bool VSegment::MirrorInto(const VSegment& m, const VSegment& s, VSegment& r, bool anglesLater)
{
    bool sa = false;
    bool sb = false;
    m.MirrorPointInto(s.start, sa, r.start);
    m.MirrorPointInto(s.end, sb, r.end);
    FinishImage(m, s, r, sa, sb);
    if (!anglesLater)
        r.EnsureAngles();
    return sa;
}

bool VSegment::MirrorIntoFromEnd(const VSegment& m, const VSegment& s, VSegment& r, const VPoint& endImage,
                                 bool endSide, bool anglesLater)
{
    bool sa = false;
    m.MirrorPointInto(s.start, sa, r.start);
    r.end = endImage;
    FinishImage(m, s, r, sa, endSide);
    if (!anglesLater)
        r.EnsureAngles();
    return sa;
}
