// Crossing classes: the class word of a crossing, the fraction from the through point, and the
// combination and merging of the codes the legs act on. The order of the tests is part of the results.
#include "calcsnd/crossing.h"

#include <cmath>

namespace
{

// The bound b widened by the tolerance: |b| * 1e-7 + 1e-7.
double Widening(double bound)
{
    return std::fabs(bound) * CALC_EPS + CALC_EPS;
}

// Upper bound of the line parameter: 1 + (|1| * 1e-7 + 1e-7).
constexpr double kLineUpper = 1.0 + 2 * CALC_EPS;

bool SameParameter(float a, float b)
{
    // Subtracting in double avoids a further float rounding. The tolerance follows the size of b
    // alone.
    return std::fabs(double(a) - double(b)) <= Widening(b);
}

uint32_t PositionCode(const SegmentCrossing& record)
{
    return record.classWord & CROSS_POSITION_MASK;
}

bool HasCodeFourOrThroughOnSegment(const SegmentCrossing& record)
{
    return ThroughPointOnSegment(record) || PositionCode(record) == 4;
}

// The contact bit of a crossing at one end of the segment, by where it lies along the line.
uint32_t EndContact(double t, uint32_t behind, uint32_t between, uint32_t atThrough, uint32_t beyond)
{
    // The outer ranges are tested first, so the last return is left with t above the tolerance and
    // up to 1. For example t = 2 gives behind, -0.5 between, 0 atThrough and 1 beyond.
    if (t > kLineUpper)
        return behind;
    if (t < -CALC_EPS)
        return between;
    if (std::fabs(t) <= CALC_EPS)
        return atThrough;
    return beyond;
}

} // namespace

// Equal values take the second branch and give an empty range with lo equal to hi.
void ParamRange::Set(float a, float b)
{
    if (a < b) {
        lo = a;
        hi = b;
    } else {
        lo = b;
        hi = a;
    }
}

bool ParamRange::IsOutsideUnit() const
{
    return (lo <= 0.0f && hi <= 0.0f) || (lo >= 1.0f && hi >= 1.0f);
}

// Both ends are clamped on their own, which keeps lo <= hi. A range wholly outside collapses onto
// the nearer bound, as -2 to -1 becomes 0 to 0.
void ParamRange::ClampToUnit()
{
    if (lo < 0.0f)
        lo = 0.0f;
    if (lo > 1.0f)
        lo = 1.0f;
    if (hi < 0.0f)
        hi = 0.0f;
    if (hi > 1.0f)
        hi = 1.0f;
}

// The low bits come from the zone of t combined with where s lies against lo and hi; contact bits
// are then added on top. For the range 0 to 1 and s = 0.5, t = 2 gives 3, t = 0.5 gives 0 and t =
// -1 gives 4.
uint32_t CrossingClass(double s, double t, double lo, double hi)
{
    const double tl = Widening(lo);
    const double th = Widening(hi);
    uint32_t word = 0;

    if (t > kLineUpper) {
        // In this zone s on a bound counts as within the range, so s = 1 gives 3. In the two zones
        // below a bound counts as outside, and codes 1 and 2 change sides.
        if (s > hi + th)
            word = 1;
        else if (s >= lo - tl)
            word = 3;
        else
            word = 2;
    } else if (t > CALC_EPS) {
        if (s >= hi - th)
            word = 2;
        else if (s > lo + tl)
            word = 0;
        else
            word = 1;
    } else {
        if (s >= hi - th)
            word = 6;
        else if (s > lo + tl)
            word = 4;
        else
            word = 5;
    }

    const bool atThrough = std::fabs(t) <= CALC_EPS;
    // The end is tested before the start, so the end bits win where lo and hi coincide. The
    // through-point bits are reached only when s touches neither bound.
    if (std::fabs(s - hi) <= th) {
        word |= EndContact(t, CROSS_END_BEHIND, CROSS_END_BETWEEN, CROSS_END_AT_THROUGH, CROSS_END_BEYOND);
    } else if (std::fabs(s - lo) <= tl) {
        word |= EndContact(t, CROSS_START_BEHIND, CROSS_START_BETWEEN, CROSS_START_AT_THROUGH, CROSS_START_BEYOND);
    } else if (atThrough) {
        if (s < lo - tl)
            word |= CROSS_THROUGH_BEFORE_START;
        else if (s <= hi + th)
            word |= CROSS_THROUGH_ON_SEGMENT;
        else
            word |= CROSS_THROUGH_AFTER_END;
    }
    return word;
}

// The sign of v picks the side. Within the tolerance the code is 0xB, whose bit 8 makes
// IsCrossedBehind reject it although its low two bits are 3.
uint32_t ParallelCrossingClass(double v)
{
    if (v > CALC_EPS)
        return CROSS_PARALLEL | 2;
    if (v < -CALC_EPS)
        return CROSS_PARALLEL | 1;
    return CROSS_PARALLEL | 0xB;
}

void ClassifyCrossing(SegmentCrossing& record, float s, float t)
{
    record.s = s;
    record.t = t;
    record.classWord = CrossingClass(s, t, 0.0, 1.0);
}

void ClassifyCrossingInRange(SegmentCrossing& record, float s, float t, const ParameterRange& range)
{
    record.s = s;
    record.t = t;
    record.classWord = CrossingClass(s, t, range.lo, range.hi);
}

// v is kept in s, where CombineCrossings compares it. The t of 1 makes CrossingParameterFromEnd
// return 0 for such a record.
void SetParallelCrossing(SegmentCrossing& record, float v)
{
    record.classWord = ParallelCrossingClass(v);
    record.s = v;
    record.t = 1.0f;
}

// Equals t / (t - 1): t = -1 gives 0.5 and t = 3 gives 1.5. Around t = 1 the division has no
// finite result and 0 is returned instead.
float CrossingParameterFromEnd(const SegmentCrossing& record)
{
    const double t = record.t;
    if (std::fabs(t - 1.0) <= 2 * CALC_EPS)
        return 0.0f;
    return float(1.0 - 1.0 / (1.0 - t));
}

// The first matching branch decides, so reordering them changes codes. When none matches, code
// keeps the 0 set at the start.
void CombineCrossings(CrossingCode& code, const SegmentCrossing& a, const SegmentCrossing& b)
{
    const bool sameS = SameParameter(a.s, b.s);
    code = 0;

    // A line without length has no usable position, so the other crossing decides alone.
    if (a.classWord & CROSS_NO_LENGTH_LINE) {
        code = HasCodeFourOrThroughOnSegment(b) ? 0x100 : 0;
    } else if (b.classWord & CROSS_NO_LENGTH_LINE) {
        code = HasCodeFourOrThroughOnSegment(a) ? 0x100 : 0;
    } else if (PositionCode(a) == 0) {
        if (PositionCode(b) == 0)
            code = sameS ? 0 : 7;
        else if (IsNotParallel(b) && sameS)
            code = 0x100;
        else
            code = b.IsBetweenPoints() ? 0xB : 3;
    } else if (PositionCode(b) == 0) {
        // Mirrors the branch above with a and b exchanged, which swaps bits 2 and 4: 0xB becomes
        // 0xD and 3 becomes 5.
        if (IsNotParallel(a) && sameS)
            code = 0x100;
        else
            code = a.IsBetweenPoints() ? 0xD : 5;
    } else if (sameS && ((IsCrossedBehind(a) && HasCodeFourOrThroughOnSegment(b))
                         || (IsCrossedBehind(b) && HasCodeFourOrThroughOnSegment(a)))) {
        code = 0x100;
    } else if (ShareNoLowBits(a, b)) {
        code = 0x18;
    } else if (CrossesAtThroughPoint(a) && CrossesAtThroughPoint(b)
               && (((a.classWord ^ b.classWord) & 3) != 0 || ThroughPointOnSegment(a)
                   || ThroughPointOnSegment(b))) {
        // Bit 0x20 belongs to a and 0x40 to b; with the through point on both segments the code is
        // 0xE1.
        code = 0x81;
        if (ThroughPointOnSegment(a))
            code |= 0x20;
        if (ThroughPointOnSegment(b))
            code |= 0x40;
    }
}

// Only a is changed. Codes of 0 or 0x100 and codes with bit 0x80 in a are final, and a zero b has
// no effect. Otherwise a is cleared, kept, or stripped of the bits within 0x66 that both share:
// 0xB merged with 0xB leaves 9, while 0xB merged with 0xD stays 0xB.
void MergeCrossingCodes(CrossingCode& a, CrossingCode b)
{
    if (b == 0 || a == 0 || a == 0x100 || (a & 0x80))
        return;
    if (b & 0x80)
        a = 0;
    else if (!(a & 8) && !(b & 8))
        a = 0;
    else if ((b & 0x10) && (b & 8))
        return;
    else
        a &= ~(a & b & 0x66u);
}

bool ThroughPointOnSegment(const SegmentCrossing& record)
{
    // Compared with the whole constant so that all of its bits must be set, not just one.
    return (record.classWord & CROSS_THROUGH_ON_SEGMENT) == CROSS_THROUGH_ON_SEGMENT;
}

bool IsNotParallel(const SegmentCrossing& record)
{
    return (record.classWord & CROSS_PARALLEL) == 0;
}

bool IsCrossedBehind(const SegmentCrossing& record)
{
    return (record.classWord & 3) == 3 && (record.classWord & 0x148) == 0;
}

bool ShareNoLowBits(const SegmentCrossing& a, const SegmentCrossing& b)
{
    return (PositionCode(a) & PositionCode(b)) == 0;
}

// Returns the masked bits and not 0 or 1, so compare the result with zero only.
uint32_t CrossesAtThroughPoint(const SegmentCrossing& record)
{
    return record.classWord & CROSS_AT_THROUGH_POINT;
}

uint32_t LowTwoBits(const SegmentCrossing& record)
{
    return record.classWord & 3;
}

uint32_t HasBit80(CrossingCode code)
{
    return code & 0x80;
}
