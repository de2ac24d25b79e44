/*
 * Computes slopes, distances and crossing points of straight lines and segments. An HSegment keeps
 * its end points together with the line equation through them, and its Set renews both, because
 * Slope and Intersect rely on the stored equation. HSegment::Intersect first gets the crossing of
 * the infinite lines, then reads the flags that step left in its own line and checks the extent of
 * both segments.
 */
#include <cmath>
#include <ostream>

#include "acoustic/complexconstants.h"
#include "acoustic/hpoint.h"
#include "acoustic/hsegment.h"

const HPoint unsetPoint(1e-30f, 1e-30f);
const HComplex complexZero(0.0, 0.0);
const HComplex complexOne(1.0, 0.0);

namespace {

// Abscissa difference under which a line counts as vertical.
constexpr long double kVerticalLimit = 1e-5;
// Slope and intercept of a vertical line; they carry no meaning.
constexpr long double kNoSlope = 1e-30;
constexpr long double kVerticalSlopeUp = 1e30L;

bool WithinClosed(float v, float a, float b)
{
    const float low = a < b ? a : b;
    const float high = a < b ? b : a;
    return v >= low && v <= high;
}

}  // namespace

void HPoint::Print(std::ostream& out) const
{
    out << "(" << x << "," << y << ")";
}

std::ostream& operator<<(std::ostream& out, const HPoint& point)
{
    point.Print(out);
    return out;
}

// Equal points also take the vertical branch, which keeps dx away from zero in the division.
// Points (0,1) and (2,5) give slope 2 and intercept 1.
void HLineEquation::Set(const HPoint& a, const HPoint& b)
{
    const long double dx = static_cast<long double>(b.x) - static_cast<long double>(a.x);
    const long double dy = static_cast<long double>(b.y) - static_cast<long double>(a.y);
    parallel = 0;
    coincident = 0;
    if (dx > -kVerticalLimit && dx < kVerticalLimit) {
        vertical = 1;
        xVertical = b.x;
        slope = kNoSlope;
        intercept = kNoSlope;
    } else {
        vertical = 0;
        slope = dy / dx;
        intercept = static_cast<long double>(a.y) - static_cast<long double>(a.x) * slope;
    }
}

// Not const, because the outcome flags are written to this line; those of other stay as they are.
// Without a single crossing the result is unsetPoint, so check the flags first. Two vertical lines
// count as parallel even at the same x.
HPoint HLineEquation::Intersect(const HLineEquation& other)
{
    HPoint result = unsetPoint;
    parallel = 0;
    coincident = 0;
    if (vertical && other.vertical) {
        parallel = 1;
        return result;
    }
    if (!vertical && !other.vertical) {
        if (slope == other.slope) {
            if (intercept == other.intercept)
                coincident = 1;
            else
                parallel = 1;
            return result;
        }
        const float x = static_cast<float>((other.intercept - intercept) / (slope - other.slope));
        const float y = static_cast<float>(intercept + slope * static_cast<long double>(x));
        result.Set(x, y);
        return result;
    }
    if (vertical) {
        result.Set(static_cast<float>(xVertical),
                   static_cast<float>(other.intercept + xVertical * other.slope));
    } else {
        result.Set(static_cast<float>(other.xVertical),
                   static_cast<float>(intercept + other.xVertical * slope));
    }
    return result;
}

HSegment::HSegment() : start(), end(), line(start, end) {}

HSegment::HSegment(const HPoint& a, const HPoint& b) : start(a.x, a.y), end(b.x, b.y), line(start, end) {}

HSegment::HSegment(const HSegment& other)
    : start(other.start.x, other.start.y), end(other.end.x, other.end.y), line(start, end)
{
}

void HSegment::Set(const HPoint& a, const HPoint& b)
{
    start.Set(a.x, a.y);
    end.Set(b.x, b.y);
    line.Set(start, end);
}

float HSegment::Length() const
{
    const float dx = end.x - start.x;
    const float dy = end.y - start.y;
    return std::sqrt(dx * dx + dy * dy);
}

long double HSegment::Slope() const
{
    if (start == end)
        return 0.0L;
    // The flag must be tested before line.slope is used, since a vertical line stores only a
    // placeholder there.
    if (line.vertical)
        return end.y > start.y ? kVerticalSlopeUp : -kVerticalSlopeUp;
    return line.slope;
}

float HSegment::SignedDistance(const HPoint& p) const
{
    // Positive to the left of the direction start -> end (above a chord that runs towards larger x),
    // whatever side of the origin the line passes: the result depends on the shape alone, not on
    // the datum of the elevations.
    const double dx = static_cast<double>(end.x) - start.x;
    const double dy = static_cast<double>(end.y) - start.y;
    const double px = static_cast<double>(p.x) - start.x;
    const double py = static_cast<double>(p.y) - start.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    // A segment without length has no direction, so the height of p above its point is returned.
    if (length == 0.0)
        return static_cast<float>(py);
    // Cross product over length: for (0,0) to (4,0), the point (1,3) gives 12 / 4 = 3 and (1,-3)
    // gives -3.
    return static_cast<float>((dx * py - dy * px) / length);
}

int HSegment::Intersect(const HSegment& other, HPoint& result)
{
    // Shared end points are settled before the line equations, so collinear segments that touch
    // there return 1. The flags in line are not updated on this path.
    if (end == other.end || end == other.start) {
        result = end;
        return 1;
    }
    if (start == other.end || start == other.start) {
        result = start;
        return 1;
    }
    result = line.Intersect(other.line);
    // Coinciding lines return 0 with result at end, even if the segments overlap; parallel lines
    // leave unsetPoint in result.
    if (line.coincident) {
        result = end;
        return 0;
    }
    if (line.parallel)
        return 0;
    // Both coordinates are tested because x alone cannot place a point along a vertical segment.
    // When the test fails, result still holds the crossing of the infinite lines.
    const bool inThis = WithinClosed(result.x, start.x, end.x) && WithinClosed(result.y, start.y, end.y);
    const bool inOther = WithinClosed(result.x, other.start.x, other.end.x) &&
                         WithinClosed(result.y, other.start.y, other.end.y);
    return inThis && inOther ? 1 : 0;
}

void HSegment::Print(std::ostream& out) const
{
    out << start << "->" << end;
}

std::ostream& operator<<(std::ostream& out, const HSegment& segment)
{
    segment.Print(out);
    return out;
}
