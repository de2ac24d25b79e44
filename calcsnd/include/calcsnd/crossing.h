#pragma once
// How a segment lies against a line from an origin through a point: the crossing record with its class
// word of bit flags (fixed tolerances), the fraction along the line, the combined code of one segment
// against the two rays through the ends of another segment, and the merging of two such codes. The
// legs of a path and line of sight decide on these bits; the intersection that produces the two
// parameters is in planegeometry.h.
//
// Class word of a SegmentCrossing:
//   bits     meaning
//   0..2     position code (mask 7), see CrossingClass
//   0x10     the segment's start lies at the through point
//   0x20     the segment's end lies at the through point
//   0x40     crossing at the segment's start, behind the origin
//   0x80     crossing at the segment's start, between origin and through point
//   0xC0     crossing at the segment's start, beyond the through point
//   0x100, 0x200, 0x300   the same three cases at the segment's end
//   0x400    the through point lies on the segment's line before its start
//   0x800    the through point lies on the segment's line after its end
//   0xC00    the through point lies on the segment between its ends
//   0x1000   segment and line are parallel; low bits 2 same direction, 1 opposite, 0xB line of no length
//   0x8000   the segment has no length (nothing else set)
#include <cstdint>

// Tolerance of the calculation: a value counts as zero at or below it; a bound b is widened by
// b * 1e-7 + 1e-7.
constexpr double CALC_EPS = 1e-7;

// Bits of the class word.
constexpr uint32_t CROSS_POSITION_MASK = 0x7;
constexpr uint32_t CROSS_NO_LENGTH_LINE = 0x8;      // with CROSS_PARALLEL: the line has no length
constexpr uint32_t CROSS_START_AT_THROUGH = 0x10;
constexpr uint32_t CROSS_END_AT_THROUGH = 0x20;
constexpr uint32_t CROSS_START_BEHIND = 0x40;
constexpr uint32_t CROSS_START_BETWEEN = 0x80;
constexpr uint32_t CROSS_START_BEYOND = 0xC0;
constexpr uint32_t CROSS_END_BEHIND = 0x100;
constexpr uint32_t CROSS_END_BETWEEN = 0x200;
constexpr uint32_t CROSS_END_BEYOND = 0x300;
constexpr uint32_t CROSS_THROUGH_BEFORE_START = 0x400;
constexpr uint32_t CROSS_THROUGH_AFTER_END = 0x800;
constexpr uint32_t CROSS_THROUGH_ON_SEGMENT = 0xC00;
constexpr uint32_t CROSS_AT_THROUGH_POINT = 0xC30;  // any contact of through point and segment
constexpr uint32_t CROSS_PARALLEL = 0x1000;
constexpr uint32_t CROSS_DEGENERATE = 0x8000;

// A range of segment parameters (two 32-bit floats). 0 and 1 when constructed; Set keeps lo <= hi.
struct ParamRange
{
    float lo = 0.0f;
    float hi = 1.0f;

    // (a, b) when a < b, else (b, a).
    void Set(float a, float b);
    // True when both ends are at or below 0, or both at or above 1: a range that only touches the unit
    // range counts as outside.
    bool IsOutsideUnit() const;
    // Ends below 0 become 0, above 1 become 1.
    void ClampToUnit();
};
using ParameterRange = ParamRange;

// The crossing record of a segment and a line from an origin through a point. s is the position of
// the crossing along the segment (0 start, 1 end). t is the line parameter 1 - 1/b, with b the fraction
// along the line from the origin (0) to the through point (1): 0 < t < 1 beyond the through point,
// t = 0 at it (and at the origin), t < 0 between the two points, t > 1 behind the origin.
struct SegmentCrossing
{
    uint32_t classWord = CROSS_DEGENERATE;
    float s = 0.0f;
    float t = 0.0f;

    float S() const { return s; }
    float T() const { return t; }
    // Position code 0: strictly inside the segment, beyond the through point.
    bool IsInsideSegmentBeyondLine() const { return (classWord & CROSS_POSITION_MASK) == 0; }
    // Position code 4: strictly inside the segment, between origin and through point (or at it).
    bool IsInsideBoth() const { return (classWord & CROSS_POSITION_MASK) == 4; }
    // Between origin and through point, and the through point touches nothing of the segment.
    bool IsBetweenPoints() const { return (classWord & 4) != 0 && (classWord & CROSS_AT_THROUGH_POINT) == 0; }
};

// The combined code of CombineCrossings: a 32-bit word, 0 when constructed. The codes that occur are
// 0, 3, 5, 7, 0xB, 0xD, 0x18, 0x81, 0xA1, 0xC1, 0xE1 and 0x100; their meaning is the legs'.
using CrossingCode = uint32_t;

// The class word of a crossing at s along a segment measured against [lo, hi] (tolerances
// |lo| * 1e-7 + 1e-7 and |hi| * 1e-7 + 1e-7) and at t along the line (tolerances 1e-7 and 1 + 2e-7).
// Position code, first matching row:
//   t > 1+2e-7:         s above hi -> 1, within [lo, hi] -> 3, below lo -> 2      (behind the origin)
//   1e-7 < t <= 1+2e-7: s at or above hi -> 2, strictly inside -> 0, at or below lo -> 1
//   t <= 1e-7:          s at or above hi -> 6, strictly inside -> 4, at or below lo -> 5
// plus at most one contact bit: the end (s at hi), else the start (s at lo), else the through point.
uint32_t CrossingClass(double s, double t, double lo, double hi);
// The class word of a parallel pair: 0x1000 plus 2 when v > 1e-7, 1 when v < -1e-7, else 0xB.
uint32_t ParallelCrossingClass(double v);

// Fill the record: s and t stored, class measured against [0, 1].
void ClassifyCrossing(SegmentCrossing& record, float s, float t);
// Fill the record: s and t stored, class measured against [range.lo, range.hi].
void ClassifyCrossingInRange(SegmentCrossing& record, float s, float t, const ParameterRange& range);
// Fill the record of a parallel pair; v is the product of the x (or y) components of the two
// directions, or 0 when the line has no extent. s = v, t = 1.
void SetParallelCrossing(SegmentCrossing& record, float v);

// The fraction along the line from the through point (0) towards the origin (1): 0 when t is within
// 2e-7 of 1, else 1 - 1/(1 - t).
float CrossingParameterFromEnd(const SegmentCrossing& record);

// Code of one segment against the lines from one origin through the start (a) and the end (b) of
// another segment. The first matching rule decides (s equal: |a.s - b.s| <= |b.s| * 1e-7 + 1e-7):
//   a's line has no length: 0x100 when b's through point is on the segment or b has code 4, else 0;
//   b's line has no length: the same with a;
//   a has code 0: b code 0 too -> 7 when the s differ, else 0; otherwise 0x100 when b is not parallel
//     and the s are equal, else 0xB when b lies between its points, else 3;
//   b has code 0: 0x100 when a is not parallel and the s are equal, else 0xD when a lies between its
//     points, else 5;
//   otherwise: 0x100 when the s are equal and one is crossed behind while the other has code 4 or its
//     through point on the segment; else 0x18 when the position codes share no bit; else, when both
//     touch their through point and (their low two bits differ or a through point is on the segment),
//     0x81 plus 0x20 for a's through point on the segment plus 0x40 for b's; else 0.
void CombineCrossings(CrossingCode& code, const SegmentCrossing& a, const SegmentCrossing& b);
// Reduce a by b: nothing when b is 0, a is 0, a is 0x100 or a has 0x80. Otherwise a becomes 0 when b
// has 0x80; else 0 when neither has 8; else a stays when b has both 0x10 and 8; else the bits of 0x66
// that a and b share are cleared from a.
void MergeCrossingCodes(CrossingCode& a, CrossingCode b);

// Tests on a record and a code.
bool ThroughPointOnSegment(const SegmentCrossing& record);   // both bits of 0xC00
bool IsNotParallel(const SegmentCrossing& record);           // no 0x1000
bool IsCrossedBehind(const SegmentCrossing& record);         // bits 1 and 2, none of 0x148
bool ShareNoLowBits(const SegmentCrossing& a, const SegmentCrossing& b);   // position codes disjoint
uint32_t CrossesAtThroughPoint(const SegmentCrossing& record);             // class & 0xC30
uint32_t LowTwoBits(const SegmentCrossing& record);                        // class & 3
uint32_t HasBit80(CrossingCode code);                                      // code & 0x80
