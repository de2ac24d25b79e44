// The calculation's run-time record classes: constructors and destructors that keep what the
// records point to in memory, the segment's replacement of its points, and the sub-segments'
// answers to the calculation (speed overrides, free-field energy, emissions, traffic).
#include <nobject/dictclasses.h>
#include <nobject/runtimerecords.h>

#include <appsvc/dberror.h>
#include <odbasics/oderror.h>
#include <odcore/odcallback.h>
#include <odcore/odlockspec.h>

#include <cmath>

namespace {

void Hold(OdObject* object) {
    if (object) object->Remember();
}

void Release(OdObject* object) {
    if (object) object->Forget();
}

// Makes held point at replacement: the new object is remembered before the old one is
// forgotten, so that replacing an object by itself never frees it.
template <class T>
void Replace(T*& held, T* replacement) {
    Hold(replacement);
    T* old = held;
    held = replacement;
    Release(old);
}

}  // namespace

// ---- FSegment -------------------------------------------------------------------------------

FSegment::FSegment(FObject* owner, FPoint* start, FPoint* end) : FSegment() {
    Set(owner, start, end);
}

FSegment::FSegment(FPoint* start, FPoint* end) : FSegment() { Set(start, end); }

FSegment::~FSegment() {
    Release(theStart);
    Release(theEnd);
    Release(theOwner);
    theStart = theEnd = nullptr;
    theOwner = nullptr;
}

bool FSegment::IsInDatabase() const { return GetBase() != nullptr && IsIdentified(); }

void FSegment::Set(FObject* owner, FPoint* start, FPoint* end) {
    if (IsInDatabase()) return;
    Replace(theOwner, owner);
    Set(start, end);
}

void FSegment::Set(FPoint* start, FPoint* end) {
    if (IsInDatabase()) return;
    Replace(theStart, start);
    Replace(theEnd, end);
}

FTrafficOverride* FSegment::GetTrafficOverride() { return nullptr; }

float FSegment::GetFreeFieldEnergy(FReceiver*, FPoint*, int32_t, FSegmentEmissionModel&) {
    return 0.0f;
}

void FSegment::LoadEmissions(FSegmentEmissionSink*) {
    // Only roadway and image sub-segments emit; the calculation never asks another segment.
    ODAX_assert("FALSE", "calcsnd/calcsnd", __LINE__);
}

FTrafficChoice* FSegment::GetTrafficChoice() { return nullptr; }

// ---- FRoadSegment ---------------------------------------------------------------------------

FRoadSegment::FRoadSegment(FObject* owner, FPoint* start, FPoint* end) : FRoadSegment() {
    Set(owner, start, end);
    theTrafficOverride = nullptr;
}

FTrafficOverride* FRoadSegment::GetTrafficOverride() { return theTrafficOverride; }

namespace {

// Energy of emitting's traffic spread along geometry to point, with the receiver's adjustment
// for geometry: E = energy x factor as a float; E x 10^(a/10) when a is not 0.
float FreeFieldEnergyOf(FSegment* emitting, FSegment& geometry, FReceiver* receiver, FPoint* point,
                        int32_t entryType, FSegmentEmissionModel& model) {
    if (!point) return 0.0f;
    const double emitted = emitting ? model.SegmentEmissionEnergy(*emitting, entryType) : 0.0;
    float energy = static_cast<float>(emitted * model.SegmentGeometryFactor(geometry, *point));
    const float adjustment = GetRoadAdjustmentFactor(receiver, &geometry);
    if (adjustment != 0.0f)
        energy = static_cast<float>(energy * std::pow(10.0, adjustment / 10.0));
    return energy;
}

}  // namespace

float FRoadSegment::GetFreeFieldEnergy(FReceiver* receiver, FPoint* point, int32_t entryType,
                                       FSegmentEmissionModel& model) {
    return FreeFieldEnergyOf(this, *this, receiver, point, entryType, model);
}

void FRoadSegment::LoadEmissions(FSegmentEmissionSink* manager) {
    if (manager) manager->SetSegment(this);
}

FTrafficChoice* FRoadSegment::GetTrafficChoice() {
    auto* start = dynamic_cast<FRoadPoint*>(theStart);
    if (!start || !start->theTraffic.IsAssigned()) return nullptr;
    OdLockSpec lock(OdLOCK_NONE, OdFLAT);
    OdWatchSpec watch(0, OdFLAT);
    OdObject* loaded = nullptr;
    const int got = start->theTraffic.Get(loaded, &lock, &watch);
    if (got != 0) {
        ReportDbError(nullptr, got, "calcsnd/calcsnd", __LINE__);
        return nullptr;
    }
    auto* traffic = dynamic_cast<FTrafficChoice*>(loaded);
    // The caller's hold, taken before the reference's own is given back.
    if (traffic) traffic->Remember();
    start->theTraffic.Unget(loaded, &lock, &watch);
    return traffic;
}

// ---- FImageSegment --------------------------------------------------------------------------

FTrafficOverride* FImageSegment::GetTrafficOverride() {
    return theSourceSegment ? theSourceSegment->GetTrafficOverride() : nullptr;
}

float FImageSegment::GetFreeFieldEnergy(FReceiver* receiver, FPoint* point, int32_t entryType,
                                        FSegmentEmissionModel& model) {
    return FreeFieldEnergyOf(theSourceSegment, *this, receiver, point, entryType, model);
}

void FImageSegment::LoadEmissions(FSegmentEmissionSink* manager) {
    if (theSourceSegment) theSourceSegment->LoadEmissions(manager);
}

FTrafficChoice* FImageSegment::GetTrafficChoice() {
    return theSourceSegment ? theSourceSegment->GetTrafficChoice() : nullptr;
}

// ---- the other records ----------------------------------------------------------------------

FFreeEnergy::FFreeEnergy(FSegment* segment) : FFreeEnergy() {
    theSegment = segment;
    Hold(theSegment);
    theEnergy = 0.0f;
}

FFreeEnergy::~FFreeEnergy() {
    Release(theSegment);
    theSegment = nullptr;
}

FVehicleOverride::FVehicleOverride(int32_t vehicle, const float& speed, int32_t kind)
    : FVehicleOverride() {
    theVehicle = vehicle;
    theSpeed = speed;
    theKind = kind;
}

FTrafficOverride::~FTrafficOverride() { theOverrides.Clear(); }

FLeg::FLeg(FSegment* segment, const float& roadwayParameter, const float& rayParameter,
           const float& segmentParameter)
    : FLeg() {
    this->segment = segment;
    Hold(this->segment);
    this->roadwayParameter = roadwayParameter;
    this->rayParameter = rayParameter;
    this->segmentParameter = segmentParameter;
}

FLeg::~FLeg() {
    Release(segment);
    segment = nullptr;
}

FIntersect::FIntersect(FSegment* segment, const float& rayParameter,
                       const float& segmentParameter)
    : FIntersect() {
    this->segment = segment;
    Hold(this->segment);
    this->rayParameter = rayParameter;
    this->segmentParameter = segmentParameter;
    flags = 0;
    crossingAngle = 0.0f;
}

FIntersectPackage::~FIntersectPackage() {
    Release(reflector);
    Release(groundZone);
    Release(treeZone);
    reflector = nullptr;
    groundZone = nullptr;
    treeZone = nullptr;
    intersects.Clear();
}
