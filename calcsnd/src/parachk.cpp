// The check of a parallel-barrier design (see calcsnd/parachk.h).
#include <calcsnd/parachk.h>

#include <calcsnd/calcstream.h>
#include <calcsnd/checkgeometry.h>
#include <calcsnd/iterators.h>

#include "checkvehicles.h"

#include <appsvc/dberror.h>
#include <appsvc/gauge.h>

#include <nobject/dictclasses.h>

#include <odbasics/oderror.h>

#include <limits>
#include <memory>
#include <ostream>

namespace {

// Checks a parallel-barrier design before use and writes one line per error found, counting each.
// Check goes from the member counts to the shape of the first surface, then takes that surface's
// smallest and largest x, against which receivers and sources are tested. The extent must
// therefore be found before either pass. Both passes also look for objects sharing a plan
// position, and sources have their vehicle flows examined. ShouldStop is asked between steps so
// that the check can end early, while database failures go through Report and are not counted as
// design errors.
constexpr const char* kSource = "calcsnd/parachk";

// String-table id of the first line of both passes.
constexpr int kTextExaminingReceivers = 26009;

void Report(int status, int line) { ReportDbError(nullptr, status, kSource, line); }

// Stands a walk over the first points of a member set on the item after object (the end when
// object is not found).
void MoveAfter(GMSSPntIter& walk, const FPolylineObject* object) {
    while (walk.More() && walk.GetObject() != object) walk.Next();
    walk.Next();
}

}  // namespace

bool FCheckParallelInput::Run(FWindow* parent, FRunDocument* document, RVDesign* design) {
    return FCheck::RunSuspended(
        document, [&] { return std::make_unique<FCheckParallelInput>(parent, document, design); });
}

// The extent starts inverted, so the first surface point replaces both ends. If no point is read
// it stays inverted: no receiver can then lie inside, and a source at an ordinary x counts as
// outside.
FCheckParallelInput::FCheckParallelInput(FWindow* parent, FRunDocument* document, RVDesign* design)
    : FCheck(parent, document, "Parallel Barrier Input Errors", nullptr),
      design(design),
      smallestX(std::numeric_limits<float>::max()),
      largestX(-std::numeric_limits<float>::max()) {
    AddRunVehicleTypes(document, &definedVehicles, kSource);
    OpenGauge("Check Parallel Input");
}

FCheckParallelInput::~FCheckParallelInput() = default;

void FCheckParallelInput::Check() {
    if (design == nullptr) return;
    // Count errors do not end the check; with several surfaces the first one is still examined.
    CheckCounts();
    RVSurface* surface = nullptr;
    const int r = design->theSurfaces.Get(surface, 0, OdSTART);
    if (r != 0 || surface == nullptr) {
        // A successful Get that yields no object has no status of its own, so the end-of-set
        // status is reported in its place.
        Report(r != 0 ? r : OdERR_END_OF_SET, __LINE__);
        return;
    }
    CheckSurfaceShape(surface);
    if (!ShouldStop()) {
        FindSurfaceExtent(surface);
        CheckReceivers();
        if (!ShouldStop()) CheckSources();
    }
    // Reached after an early stop too, so the surface loaded above is given back on each path that
    // obtained it.
    design->theSurfaces.Unget(surface);
}

// The three counts are judged independently, so one run can report an error for receivers, sources
// and surfaces together.
void FCheckParallelInput::CheckCounts() {
    const uint32_t receivers = design->theReceivers.GetNum();
    if (receivers == 0) {
        Stream() << "No receivers in design: Must have at least one receiver";
        EndLine();
        CountError();
    } else if (receivers > kParallelMaxReceivers) {
        Stream() << "Too many receivers in design: Can only have a maximum of "
                 << kParallelMaxReceivers;
        EndLine();
        CountError();
    }
    const uint32_t sources = design->theSources.GetNum();
    if (sources == 0) {
        Stream() << "No sources in design: Must have at least one source";
        EndLine();
        CountError();
    } else if (sources > kParallelMaxSources) {
        Stream() << "Too many sources in design: Can only have a maximum of "
                 << kParallelMaxSources;
        EndLine();
        CountError();
    }
    const uint32_t surfaces = design->theSurfaces.GetNum();
    if (surfaces == 0) {
        Stream() << "No surface in this design: Must have one surface";
        EndLine();
        CountError();
    } else if (surfaces > 1) {
        Stream() << "Too many surfaces: Only one surface allowed";
        EndLine();
        CountError();
    }
}

void FCheckParallelInput::CheckSurfaceShape(RVSurface* surface) {
    FPolylineSetSegIter segment(surface);
    for (; segment.More(); segment.Next()) {
        const FPoint* s = segment.StartPoint();
        const FPoint* e = segment.EndPoint();
        int textId = 0;
        // A segment whose ends coincide in plan is reported as degenerate and not tested for
        // crossings as well.
        if (SamePlanPoint(s, e))
            textId = kCheckTextDegenerateSegment;
        else if (PolylineCrossesSegment(surface, s, e, kSource))
            textId = kCheckTextSelfIntersection;
        if (textId == 0) continue;
        Stream() << Text(textId) << ObjectTypeName(surface) << ' ' << FCheckPointRef(surface, s);
        EndLine();
        CountError();
        // The first bad segment ends the walk, so a surface adds at most one shape error.
        return;
    }
    if (segment.Failed()) Report(segment.Status(), __LINE__);
}

// Only x matters here: points at x 0, 40 and 25 give an extent of 0 to 40.
void FCheckParallelInput::FindSurfaceExtent(RVSurface* surface) {
    FPointOnDemandLSet* points = surface->GetPointSet();
    if (points == nullptr) return;
    int r = points->Seek(0, OdSTART);
    // r carries the status of both Seek and Get, so a failure of either ends the loop. A null
    // point is skipped, and reaching the end of the set is the normal finish, not an error.
    for (; r == 0; r = points->Seek(1, OdCURRENT)) {
        FPoint* point = nullptr;
        r = points->Get(point, 0, OdCURRENT);
        if (r != 0) break;
        if (point == nullptr) continue;
        const float x = point->GetX();
        if (x < smallestX) smallestX = x;
        if (x > largestX) largestX = x;
        points->Unget(point);
    }
    if (r != 0 && r != OdERR_END_OF_SET) Report(r, __LINE__);
}

// The count must be at least 1, or the upper end of the range would be negative; both callers
// return earlier on an empty set. The gauge opened in the constructor must exist.
void FCheckParallelInput::StartPass(uint32_t count) {
    FGaugeDialog& gauge = *Gauge();
    gauge.SetLine1(Text(kTextExaminingReceivers));
    gauge.SetRange(0, static_cast<int>(count) - 1);
    gauge.EnableCancel(true);
}

void FCheckParallelInput::ReportObjectLine(const char* prefix, const FPolylineObject* object,
                                           const char* suffix) {
    Stream() << prefix;
    WriteObjectName(Stream(), object) << suffix;
    EndLine();
    CountError();
}

void FCheckParallelInput::ReportDuplicatePosition(const char* kind, const FPolylineObject* a,
                                                  const FPolylineObject* b) {
    Stream() << Text(kCheckTextDuplicate) << kind << ' ';
    WriteObjectName(Stream(), a) << " and " << kind << ' ';
    WriteObjectName(Stream(), b);
    EndLine();
    CountError();
}

// The iterator has to be fresh, standing at the start of the set, since MoveAfter only goes
// forward. For five objects the calls together make at most 4 + 3 + 2 + 1 = 10 comparisons.
void FCheckParallelInput::ReportDuplicatesAfter(GMSSPntIter& others, const char* kind,
                                                const FPolylineObject* object,
                                                const FPoint* position) {
    for (MoveAfter(others, object); others.More(); others.Next()) {
        if (!SamePlanPoint(position, others.GetPoint())) continue;
        ReportDuplicatePosition(kind, object, others.GetObject());
        if (ShouldStop()) break;
    }
    if (others.Failed()) Report(others.Status(), __LINE__);
}

void FCheckParallelInput::CheckReceivers() {
    const uint32_t count = design->theReceivers.GetNum();
    if (count == 0) return;
    StartPass(count);
    receiverPhase.Start();
    int examined = 0;
    RVReceiverPointSetIter walk(&design->theReceivers);
    for (; walk.More(); walk.Next()) {
        FPolylineObject* receiver = walk.GetObject();
        const FPoint* position = walk.GetPoint();
        const float x = position->GetX();
        bool stop = false;
        // Both comparisons are strict, so a receiver level with the edge is accepted: for an
        // extent of 0 to 40, x = 40 passes and x = 39 is reported.
        if (smallestX < x && x < largestX) {
            ReportObjectLine("Receiver ", receiver, " inside surface horizontal extents");
            stop = ShouldStop();
        }
        if (!stop && receiverPhase.IsRunning()) {
            RVReceiverPointSetIter others(&design->theReceivers);
            ReportDuplicatesAfter(others, ObjectTypeName(FObjectTypeRVReceiver), receiver, position);
        }
        Gauge()->Step(++examined, 1, false);
        // Leaves without End, which is reached only when the walk has covered the whole set
        // without a failure.
        if (ShouldStop()) return;
    }
    if (walk.Failed()) {
        Report(walk.Status(), __LINE__);
        return;
    }
    receiverPhase.End();
}

// Mirrors CheckReceivers with the opposite position rule, plus a traffic check between the
// position and duplicate tests.
void FCheckParallelInput::CheckSources() {
    const uint32_t count = design->theSources.GetNum();
    if (count == 0) return;
    StartPass(count);
    sourcePhase.Start();
    int examined = 0;
    RVSourcePointSetIter walk(&design->theSources);
    for (; walk.More(); walk.Next()) {
        FPolylineObject* source = walk.GetObject();
        const FPoint* position = walk.GetPoint();
        const float x = position->GetX();
        bool stop = false;
        // The edges count as inside: for an extent of 0 to 40, a source at 0 or 40 is accepted and
        // one at 41 is reported.
        if (x < smallestX || x > largestX) {
            ReportObjectLine("Source ", source, " outside surface horizontal extents");
            stop = ShouldStop();
        }
        if (!stop) {
            // The cast gives null for an object of another type, which CheckSourceTraffic ignores.
            CheckSourceTraffic(dynamic_cast<RVSource*>(source));
            stop = ShouldStop();
        }
        if (!stop && sourcePhase.IsRunning()) {
            RVSourcePointSetIter others(&design->theSources);
            ReportDuplicatesAfter(others, ObjectTypeName(FObjectTypeRVSource), source, position);
        }
        Gauge()->Step(++examined, 1, false);
        if (ShouldStop()) return;
    }
    if (walk.Failed()) {
        Report(walk.Status(), __LINE__);
        return;
    }
    sourcePhase.End();
}

void FCheckParallelInput::CheckSourceTraffic(RVSource* source) {
    // A source with no traffic assigned is passed over silently; it is not an error here.
    if (source == nullptr || !source->theTrafficChoice.IsAssigned()) return;
    FTrafficChoice* traffic = nullptr;
    const int loaded = source->theTrafficChoice.Get(traffic);
    if (loaded != 0 || traffic == nullptr) {
        Report(loaded != 0 ? loaded : OdERR_END_OF_SET, __LINE__);
        return;
    }
    calcsnd::FVehicleTypeMask seen;
    FVehicleFlowStructOnDemandLSet& flows = traffic->theFlows;
    // Writes "<text><source name> vehicle=<vehicle name>" and counts it; true to stop.
    auto reportVehicle = [&](int textId, int32_t vehicle) {
        // Leaves the line open, so the caller must end and count it; the speed case uses this to
        // append the volume.
        Stream() << Text(textId);
        WriteObjectName(Stream(), source) << " vehicle=";
        WriteVehicleName(Stream(), vehicle);
    };
    int r = flows.Seek(0, OdSTART);
    for (; r == 0; r = flows.Seek(1, OdCURRENT)) {
        FVehicleFlowStruct* flow = nullptr;
        r = flows.Get(flow, 0, OdCURRENT);
        if (r != 0) break;
        if (flow == nullptr) continue;
        // The values are copied out first because the flow is given back before the tests use
        // them.
        const int32_t vehicle = flow->theVehicleType;
        const int32_t volume = flow->theHourlyVolume;
        const float speed = flow->theHourlySpeed.Value();
        flows.Unget(flow);
        bool stop = false;
        // The first flow of a vehicle type passes and each later one is reported. The tests are
        // not exclusive: a repeated type that is also undefined gives two errors unless the check
        // is stopped.
        if (seen.Contains(vehicle)) {
            reportVehicle(kCheckTextRepeatedVehicle, vehicle);
            EndLine();
            CountError();
            stop = ShouldStop();
        }
        seen.Add(vehicle);
        if (!stop && !definedVehicles.Contains(vehicle)) {
            reportVehicle(kCheckTextUndefinedVehicle, vehicle);
            EndLine();
            CountError();
            stop = ShouldStop();
        }
        // A speed of zero is accepted while there is no volume: speed 0 with volume 0 passes,
        // speed 0 with volume 120 is reported.
        if (!stop && speed <= 0.0f && volume > 0) {
            reportVehicle(kCheckTextBadSpeed, vehicle);
            Stream() << " volume=";
            WriteVolumeTypeName(Stream(), 0);
            EndLine();
            CountError();
            stop = ShouldStop();
        }
        // Leaves the loop rather than the method, so that the traffic is still given back below.
        if (stop) {
            r = 0;
            break;
        }
    }
    if (r != 0 && r != OdERR_END_OF_SET) Report(r, __LINE__);
    source->theTrafficChoice.Unget(traffic);
}
