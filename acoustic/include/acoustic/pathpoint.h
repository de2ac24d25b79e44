#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

#include "acoustic/hpoint.h"

class HABuildingAttenuator;
class HSurfaceImpedance;
class HVGGroundPoint;
class Deflection;

// Angle constants of the path level, as decimal literals in extended precision.
constexpr long double kPathPi = 3.1415926536L;
constexpr long double kPathHalfPi = 1.570796327L;
constexpr long double kPathThreeHalfPi = 4.712388981L;
constexpr long double kPathTwoPi = 6.283185308L;

// A point of the path level's geometry in extended precision: x the distance along the leg, y the
// elevation, in metres. A default-constructed point is the unset path point (-123456.789, -123456.789).
class VPoint {
public:
    VPoint() = default;
    VPoint(long double xValue, long double yValue) : x(xValue), y(yValue) {}
    explicit VPoint(const HPoint& point) : x(point.x), y(point.y) {}
    VPoint(const VPoint&) = default;
    VPoint& operator=(const VPoint&) = default;

    HPoint ToHPoint() const { return HPoint(static_cast<float>(x), static_cast<float>(y)); }
    void ToHPoint(HPoint& point) const { point.Set(static_cast<float>(x), static_cast<float>(y)); }

    // Both coordinates within 1e-10.
    static bool IsNear(const VPoint& a, const VPoint& b);
    static long double Distance(const VPoint& a, const VPoint& b);

    bool IsUnset() const { return x == kUnset && y == kUnset; }

    static constexpr long double kUnset = -123456.789L;
    long double x = kUnset;
    long double y = kUnset;
};

// The end points of a line and its run as a segment keeps it: enough for the intersection tests, and
// all a sight line is until those find it visible.
struct VRun {
    VRun(const VPoint& a, const VPoint& b)
        : start(a), end(b), runX(static_cast<double>(b.x - a.x)), runY(static_cast<double>(b.y - a.y))
    {
    }
    VPoint start;
    VPoint end;
    double runX;
    double runY;
};

// One straight piece of the path level: ground, barrier face or line of sight, with its angles, its
// reflection order, the surface it belongs to and the building rows standing on it (owned).
class VSegment {
public:
    VSegment();
    VSegment(const VPoint& startPoint, const VPoint& endPoint, int16_t reflectionOrder, int32_t kind);
    // From two nodes: the surface, its kind and owner come from the nodes' owner points.
    VSegment(const Deflection& startNode, const Deflection& endNode, int16_t reflectionOrder, int32_t defaultKind);
    // As above, but direction and normal are left at 0 until ComputeAngles: for a line of sight whose
    // test of visibility may end before its angles are read.
    struct AnglesLater {};
    VSegment(const Deflection& startNode, const Deflection& endNode, int16_t reflectionOrder, int32_t defaultKind,
             AnglesLater);
    // Only the end points, the order and the run of a line between two nodes, enough to test what it
    // meets; TakeOwners adds what the nodes' owner points give (together the AnglesLater segment).
    struct PointsOnly {};
    VSegment(const Deflection& startNode, const Deflection& endNode, int16_t reflectionOrder, int32_t defaultKind,
             PointsOnly);
    void TakeOwners(const Deflection& startNode, const Deflection& endNode);
    VSegment(const VSegment& other);
    VSegment(VSegment&& other) noexcept;
    VSegment& operator=(const VSegment& other);
    VSegment& operator=(VSegment&& other) noexcept;
    ~VSegment() = default;

    void ComputeLength() { length = VPoint::Distance(start, end); }
    // Direction and normal from the end points (made by the constructors unless AnglesLater).
    void ComputeAngles();
    // The direction VSegment(start, end, ...) has, without making the segment: the same operations.
    static long double DirectionOf(const VPoint& start, const VPoint& end);
    // Makes direction and normal where they were left for later (MirrorInto with anglesLater): read
    // them only after this.
    void EnsureAngles() const
    {
        if (anglesLater != 0)
            MakeLaterAngles();
    }
    long double Direction() const
    {
        EnsureAngles();
        return direction;
    }
    // The mirror image of p in this segment's supporting line; side tells whether p lay on the solid
    // side. The segment's own end points are returned unchanged, side untouched.
    VPoint MirrorPoint(const VPoint& p, bool& side) const;
    // MirrorPoint written straight into image (which may be p itself): a returned point goes through a
    // temporary whose x87 stores its copy waits for.
    void MirrorPointInto(const VPoint& p, bool& side, VPoint& image) const;
    // The side MirrorPoint gives p where side starts false, without the image: whether p lies on the
    // solid side of this segment's line; false for a point within 1e-10 of an end.
    bool SideOf(const VPoint& p) const
    {
        return !VPoint::IsNear(p, end) && !VPoint::IsNear(p, start) && SolidSide(p);
    }
    // Whether the image of the end p of a segment whose start lies on the solid side lies behind this
    // line as MirrorInto marks it, told without the image: the image of a point within 1e-10 of an end
    // is that end (behind where it lies within 1e-10 of the start), that of any other point on the
    // solid side is behind. False for a point on the open side, whose image may be either.
    bool EndImageBehind(const VPoint& p) const
    {
        if (VPoint::IsNear(p, end))
            return VPoint::IsNear(end, start);
        return VPoint::IsNear(p, start) || SolidSide(p);
    }
    static bool Intersects(const VSegment& s, const VSegment& t);
    // The same test of a line given by its points and run.
    static bool Intersects(const VSegment& s, const VRun& t);
    // The meeting point, or the unset path point.
    static VPoint IntersectionPoint(const VSegment& s, const VSegment& t);
    // t runs against the normal of s.
    static bool Faces(const VSegment& s, const VSegment& t);
    bool RunsRight() const { return start.x <= end.x; }
    void FlipNormal();
    // The image of s in the line of m, one reflection order higher, with its building rows mirrored.
    static VSegment Mirror(const VSegment& m, const VSegment& s);
    // The same image made in r, which becomes what Mirror returns (r is neither m nor s). With
    // anglesLater, r's direction and normal are made when first asked for (EnsureAngles), with the
    // same operations: most images of the segments of an image geometry are never asked.
    // Returns the side MirrorPoint gives for s's start (false where it leaves it untouched).
    static bool MirrorInto(const VSegment& m, const VSegment& s, VSegment& r, bool anglesLater = false);
    // MirrorInto where the image of s's end is known already, with the side MirrorPoint gave for it
    // (the image of the same point, bit for bit, in the same m: the start of the next segment mostly).
    static bool MirrorIntoFromEnd(const VSegment& m, const VSegment& s, VSegment& r, const VPoint& endImage,
                                  bool endSide, bool anglesLater);
    static long double SafeReciprocal(long double v);

    HABuildingAttenuator* BuildingAttenuator() const { return buildingAttenuator.get(); }
    void SetBuildingAttenuator(std::unique_ptr<HABuildingAttenuator> attenuator);

    VPoint start;
    VPoint end;
    std::unique_ptr<HABuildingAttenuator> buildingAttenuator;
    // Made on first use where anglesLater is set (EnsureAngles).
    mutable long double direction = 0.0L;
    mutable long double normal = 0.0L;
    long double length = -1.0L;
    int16_t order = 0;
    int32_t behind = 0;
    int32_t reversed = 0;
    int32_t surfaceKind = 0;
    HSurfaceImpedance* surface = nullptr;  // held by the owner point
    HVGGroundPoint* owner = nullptr;       // not owned
    int32_t flipped = 0;
    // end - start in double precision, as the intersection tests and mirror images take it: made with
    // the end points by the constructors (which alone set them), so every test of a segment against
    // many sight lines reads it instead of subtracting again.
    double runX = 0.0;
    double runY = 0.0;

private:
    // Whether p, neither end, lies on the solid side of the line: the side MirrorPoint gives it.
    bool SolidSide(const VPoint& p) const
    {
        const double dx = runX;
        const double dy = runY;
        bool solid = dx * static_cast<double>(p.y - start.y) - static_cast<double>(p.x - start.x) * dy <= 0.0;
        if (dx < 0.0)
            solid = !solid;
        if (flipped != 0)
            solid = !solid;
        return solid;
    }
    void CopyFields(const VSegment& other);
    // The rest of MirrorInto once r's end points are made (sa, sb: their sides as MirrorPoint gave them),
    // r's angles left for later.
    static void FinishImage(const VSegment& m, const VSegment& s, VSegment& r, bool sa, bool sb);
    // Direction and normal from the end points (ComputeAngles without its bookkeeping).
    void AnglesFromPoints() const;
    // Those of a segment from start to end with the runs MakeRuns gives it.
    static void AnglesOf(const VPoint& start, const VPoint& end, double runX, double runY, long double& direction,
                         long double& normal);
    // Direction and normal as ComputeAngles and the normal flips since then would have left them.
    void MakeLaterAngles() const;
    // Whether direction and normal are still to be made, and how often the normal was flipped since.
    mutable int8_t anglesLater = 0;
    mutable int8_t flipsLater = 0;
    void MakeRuns()
    {
        runX = static_cast<double>(end.x - start.x);
        runY = static_cast<double>(end.y - start.y);
    }
};

// The arithmetic of the intersection tests, inline: sight lines are tested against segments tens of
// thousands of times a path.
namespace VSegmentTests {

// The parameters on t (u) and on s (w) rounded to single precision; false when s is degenerate or the
// two are parallel.
template <typename Line>
inline bool IntersectionParameters(const VSegment& s, const Line& t, float& u, float& w)
{
    const double dx1 = s.runX;
    const double dy1 = s.runY;
    const double dx2 = t.runX;
    const double dy2 = t.runY;
    if (std::fabs(dx1) <= 1e-7 && std::fabs(dy1) <= 1e-7)
        return false;
    const double det = dx1 * dy2 - dy1 * dx2;
    if (std::fabs(det) <= 1e-7)
        return false;
    // The reciprocal in double precision: the extended one rounded to double differs from it only
    // where its rounding meets a double's midpoint, by one unit in the last place, which the single-
    // precision parameters tested against their bounds do not see.
    const double inv = 1.0 / det;
    const double sy = static_cast<double>(s.start.y - t.start.y);
    const double sx = static_cast<double>(s.start.x - t.start.x);
    u = static_cast<float>((dx1 * sy - dy1 * sx) * inv);
    w = static_cast<float>((dx2 * sy - dy2 * sx) * inv);
    return true;
}

// The bounds of InsideParameter as single-precision values: a float lies at or above -1e-7 (a double)
// exactly where it lies at or above the least float that does, and at or below 1 + 1e-7 + 1e-7 (summed
// in double precision) exactly where at or below the greatest float that does.
inline constexpr float kInsideLow = -0x1.ad7f28p-24f;
inline constexpr float kInsideHigh = 0x1.000002p+0f;
static_assert(static_cast<double>(kInsideLow) >= -1e-7 &&
              static_cast<double>(std::bit_cast<float>(std::bit_cast<uint32_t>(kInsideLow) + 1u)) < -1e-7);
static_assert(static_cast<double>(kInsideHigh) <= 1.0 + 1e-7 + 1e-7 &&
              static_cast<double>(std::bit_cast<float>(std::bit_cast<uint32_t>(kInsideHigh) + 1u)) > 1.0 + 1e-7 + 1e-7);

// v >= -1e-7 && v <= 1.0 + 1e-7 + 1e-7 in double precision, told by single-precision comparisons with
// the bounds above: no conversion of v to double at the head of every intersection test's comparisons.
// A NaN fails both forms, with the invalid-operation flag of an ordered comparison in either.
inline bool InsideParameter(float v)
{
    return v >= kInsideLow && v <= kInsideHigh;
}

}  // namespace VSegmentTests

inline long double VSegment::SafeReciprocal(long double v)
{
    return std::fabs(v) > 1e-7L ? 1.0L / v : 0.0L;
}

namespace VSegmentTests {

template <typename Line>
inline bool Intersects(const VSegment& s, const Line& t)
{
    float u = 0.0f;
    float w = 0.0f;
    if (!IntersectionParameters(s, t, u, w))
        return false;
    return InsideParameter(u) && InsideParameter(w);
}

// Intersects(s, VRun(point, to)) of one segment s and lines that all start at one point: what does
// not depend on `to` (the segment's run and its test of degeneracy, the offset of its start from the
// point and the numerator of the parameter on the line) is made once by Prepare, the rest by Meets
// with the operations of IntersectionParameters.
struct LinesFromPoint {
    void Prepare(const VSegment& s, const VPoint& point)
    {
        dx1 = s.runX;
        dy1 = s.runY;
        degenerate = std::fabs(dx1) <= 1e-7 && std::fabs(dy1) <= 1e-7;
        sy = static_cast<double>(s.start.y - point.y);
        sx = static_cast<double>(s.start.x - point.x);
        numerator = dx1 * sy - dy1 * sx;
    }
    // line starts at the point given to Prepare.
    bool Meets(const VRun& line) const
    {
        if (degenerate)
            return false;
        const double det = dx1 * line.runY - dy1 * line.runX;
        if (std::fabs(det) <= 1e-7)
            return false;
        const double inv = 1.0 / det;
        const float u = static_cast<float>(numerator * inv);
        const float w = static_cast<float>((line.runX * sy - line.runY * sx) * inv);
        return InsideParameter(u) && InsideParameter(w);
    }
    // Set by Prepare, read only after it (left unset before: the caller may never need them).
    double dx1;
    double dy1;
    double sy;
    double sx;
    double numerator;
    bool degenerate;
};

}  // namespace VSegmentTests

inline bool VSegment::Intersects(const VSegment& s, const VSegment& t)
{
    return VSegmentTests::Intersects(s, t);
}

inline bool VSegment::Intersects(const VSegment& s, const VRun& t)
{
    return VSegmentTests::Intersects(s, t);
}
