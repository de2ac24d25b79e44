#pragma once

#include <cstdint>
#include <iosfwd>

#include "acoustic/hpoint.h"

// The supporting line of a segment, in extended precision. A line whose end points differ by less
// than 1e-5 in x is vertical: xVertical holds its abscissa and slope and intercept are 1e-30.
struct HLineEquation {
    HLineEquation() = default;
    HLineEquation(const HPoint& a, const HPoint& b) { Set(a, b); }

    // Line through a and b; clears the parallel and coincident flags.
    void Set(const HPoint& a, const HPoint& b);

    // Meeting point of this line (first operand) with other. Writes this line's parallel and
    // coincident flags; returns the unset point for parallel, coincident or two vertical lines.
    HPoint Intersect(const HLineEquation& other);

    long double slope = 0.0L;
    long double intercept = 0.0L;  // y at x = 0
    long double xVertical = 0.0L;
    int32_t parallel = 0;
    int32_t coincident = 0;
    int32_t vertical = 0;
};

// A straight segment of the cross-section with the equation of its supporting line, which is
// recomputed whenever the end points are set.
class HSegment {
public:
    HSegment();  // both ends unset: a vertical line at x = 1e-30
    HSegment(const HPoint& a, const HPoint& b);
    // Copies the end points and recomputes the line, so the copy's result flags are 0.
    HSegment(const HSegment& other);
    // Copies the end points and the whole line record, flags included.
    HSegment& operator=(const HSegment& other) = default;
    virtual ~HSegment() = default;

    void Set(const HPoint& a, const HPoint& b);

    HPoint& Start() { return start; }
    HPoint& End() { return end; }
    HLineEquation& Line() { return line; }
    const HPoint& Start() const { return start; }
    const HPoint& End() const { return end; }
    const HLineEquation& Line() const { return line; }

    // Euclidean length in single precision.
    float Length() const;
    // 0 for a degenerate segment; +1e30 / -1e30 for a vertical one going up / not going up.
    long double Slope() const;
    bool IsVertical() const { return line.vertical != 0; }
    // Distance of p from the supporting line, positive to the left of the direction start -> end
    // (above a segment running towards larger x); for a degenerate segment p.y - start.y.
    float SignedDistance(const HPoint& p) const;
    // 1 when this segment meets other, the meeting point in result. Writes this line's flags.
    int Intersect(const HSegment& other, HPoint& result);

    bool operator==(const HSegment& other) const { return start == other.start && end == other.end; }
    bool operator<(const HSegment& other) const { return start < other.start; }

    // Writes start "->" end.
    void Print(std::ostream& out) const;

    HPoint start;
    HPoint end;
    HLineEquation line;
};

std::ostream& operator<<(std::ostream& out, const HSegment& segment);
