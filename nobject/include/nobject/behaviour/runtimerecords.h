#pragma once
// What the calculation's run-time records (FSegment and the classes beside it) need before the
// generated classes: the flag bits of an intersection record and the two views of the emission
// calculation through which a roadway sub-segment reaches it. The emission model and the noise
// manager live in calcsnd, which implements these views; nobject does not link it.
#include <cstdint>

class FPoint;
class FReceiver;
class FSegment;

// Bits of FIntersect::flags.
enum FIntersectFlag : uint16_t {
    // A later crossing of a barrier segment that the same path has already crossed.
    INTERSECT_REPEAT = 0x01,
    // A barrier segment whose start point cannot be perturbed.
    INTERSECT_NOT_PERTURBABLE = 0x02,
    // The first crossing of a perturbable barrier segment on this path.
    INTERSECT_PERTURBABLE = 0x04,
    // The end point of the reference ray lies left of the crossed segment's line (looking from
    // its start to its end) or on it.
    INTERSECT_END_LEFT = 0x08,
    // The end point of the reference ray lies right of the crossed segment's line.
    INTERSECT_END_RIGHT = 0x10,
};

// The emission calculation as a sub-segment's free-field energy needs it (FSegment::
// GetFreeFieldEnergy). Implemented by the calculation; no state of its own is assumed.
class FSegmentEmissionModel {
public:
    virtual ~FSegmentEmissionModel() = default;
    // The energy that the traffic of segment emits under the traffic entry type (member 4 of the
    // run's preferences), formed afresh at each call.
    virtual double SegmentEmissionEnergy(FSegment& segment, int32_t entryType) = 0;
    // The share of a line source along segment's geometry that reaches point (plan geometry).
    virtual float SegmentGeometryFactor(FSegment& segment, FPoint& point) = 0;
};

// The noise manager as a sub-segment sees it (FSegment::LoadEmissions): it takes the sub-segment,
// keeps it in memory while it needs it and computes its emission per vehicle type.
class FSegmentEmissionSink {
public:
    virtual ~FSegmentEmissionSink() = default;
    virtual void SetSegment(FSegment* segment) = 0;
};
