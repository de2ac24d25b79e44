// The ray analysis and the stored design: reading an RVDesign (barrier edges, analysis
// locations, roadways with the emission levels of their traffic, surface segments) and storing
// the degradation of each location (see calcsnd/rayverb.h).
#include <calcsnd/rayverb.h>

#include <calcsnd/emission.h>
#include <calcsnd/iterators.h>

#include "runvalues.h"

#include <appsvc/dberror.h>
#include <nobject/dictclasses.h>
#include <odcore/odcallback.h>
#include <odcore/odlockspec.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

constexpr const char* kSourceModule = "calcsnd/rayverb";
constexpr int kEndOfSet = -2005;

void Report(int status, int line) { ReportDbError(nullptr, status, kSourceModule, line); }

// Walks the elements of a set in order: visit(element) for each, the element given back
// afterwards. Returns 0 at the end of the set, else the first failing status (already reported);
// visit may end the walk early with a non-zero status of its own. The design's locations, roadways
// and surfaces are walked with the object walks of calcsnd/iterators.h; this walk is for the sets
// they do not cover: the elements of the run's emission object, which are no polyline objects.
template <class Object, class Set, class Visit>
int WalkSet(Set& set, Visit visit) {
    int r = set.Seek(0, OdSTART);
    for (; r == 0; r = set.Seek(1, OdCURRENT)) {
        Object* object = nullptr;
        r = set.Get(object, 0, OdCURRENT);
        if (r != 0 || object == nullptr) {
            if (r == 0) continue;
            break;
        }
        r = visit(object);
        set.Unget(object);
        if (r != 0) return r;
    }
    if (r == kEndOfSet) return 0;
    Report(r, __LINE__);
    return r;
}

// The absorption stored with a point of a cross-section surface (0 for any other point).
double Absorption(const FPoint* point) {
    const auto* surfacePoint = dynamic_cast<const RVSurfacePoint*>(point);
    return surfacePoint != nullptr ? surfacePoint->theNRC : 0.0;
}

// The three sub-source levels at 50 ft of a roadway's traffic on its pavement. A traffic that
// cannot be read is reported and gives levels 0.
void SubSourceLevels(RVSource& roadway, double levels[3]) {
    levels[0] = levels[1] = levels[2] = 0.0;
    FTrafficChoice* traffic = nullptr;
    int r = roadway.theTrafficChoice.Get(traffic);
    if (r != 0 || traffic == nullptr) {
        Report(r != 0 ? r : kEndOfSet, __LINE__);
        return;
    }
    std::vector<calcsnd::FlowRecordValues> flows;
    calcsnd::TrafficTotals totals;
    r = calcsnd::ReadTrafficFlows(*traffic, &flows, &totals);
    roadway.theTrafficChoice.Unget(traffic);
    if (r != 0) {
        Report(r, __LINE__);
        return;
    }
    const calcsnd::SubsourceLevels sub =
        calcsnd::SubsourceEmissionLevels(flows, roadway.thePavementType);
    levels[0] = sub.lower;
    levels[1] = sub.upper;
    levels[2] = sub.heavyUpper;
}

// The run's user-defined vehicles (the elements of its emission object) into the emission
// model's slots, as every calculation starts; a run without an emission object defines none. A
// failure to read it is reported and leaves the slots empty.
void LoadRunUserVehicles(OdBase* base) {
    calcsnd::ClearUserDefinedVehicles();
    if (base == nullptr) return;
    FEmissionAllSet extent(base);
    OdLockSpec noLock;
    OdWatchSpec noWatch;
    FEmission* emission = nullptr;
    const int r = extent.Get(emission, 0, OdSTART, &noLock, &noWatch);
    if (emission == nullptr) {
        if (r != kEndOfSet) Report(r != 0 ? r : kEndOfSet, __LINE__);
        return;
    }
    WalkSet<FEmissionElementStruct>(emission->theElements, [](FEmissionElementStruct* element) {
        const calcsnd::EmissionElementValues values = {
            element->theVehicleNumber, element->theValues.theBaseType, element->theValues.theSlope,
            element->theValues.theReferenceLevel, element->theValues.theMinimumLevel};
        calcsnd::LoadUserDefinedVehicle(values);
        return 0;
    });
    emission->Forget();
}

// Reads the design into input, stage by stage; the first database error (reported) ends it.
void ReadDesign(RVDesign& design, RayVerbInput& input) {
    // Barrier edges: the first and the last point of the first surface.
    {
        int r = design.theSurfaces.Seek(0, OdSTART);
        RVSurface* surface = nullptr;
        if (r == 0) r = design.theSurfaces.Get(surface, 0, OdCURRENT);
        if (r != 0 || surface == nullptr) {
            Report(r != 0 ? r : kEndOfSet, __LINE__);
            return;
        }
        RVSurfacePoint* point = nullptr;
        r = surface->thePoints.Seek(0, OdSTART);
        if (r == 0) r = surface->thePoints.Get(point, 0, OdCURRENT);
        if (r == 0 && point != nullptr) {
            input.edgeX[0] = point->GetX();
            input.edgeZ[0] = point->GetY();
            surface->thePoints.Unget(point);
            point = nullptr;
            r = surface->thePoints.Seek(0, OdEND);
            if (r == 0) r = surface->thePoints.Get(point, 0, OdCURRENT);
            if (r == 0 && point != nullptr) {
                input.edgeX[1] = point->GetX();
                input.edgeZ[1] = point->GetY();
                surface->thePoints.Unget(point);
            }
        }
        design.theSurfaces.Unget(surface);
        if (r != 0 || point == nullptr) {
            Report(r != 0 ? r : kEndOfSet, __LINE__);
            return;
        }
        input.stagesRead = RayVerbInput::kEdges;
    }
    // Analysis locations: the first point of each; one without points is passed over.
    RVReceiverPointSetIter locations(&design.theReceivers);
    for (; locations.More(); locations.Next()) {
        const FPoint* point = locations.GetPoint();
        input.receivers.emplace_back(point->GetX(), point->GetY());
    }
    if (locations.Failed()) {
        Report(locations.Status(), __LINE__);
        return;
    }
    input.stagesRead = RayVerbInput::kReceivers;
    // Roadways: the first point of each, with the levels of its traffic.
    LoadRunUserVehicles(design.GetBase());
    RVSourcePointSetIter roadways(&design.theSources);
    for (; roadways.More(); roadways.Next()) {
        auto* roadway = dynamic_cast<RVSource*>(roadways.GetObject());
        if (roadway == nullptr) continue;
        RayVerbInput::Source source;
        source.x = roadways.GetPoint()->GetX();
        source.z = roadways.GetPoint()->GetY();
        SubSourceLevels(*roadway, source.levels);
        input.sources.push_back(source);
    }
    if (roadways.Failed()) {
        Report(roadways.Status(), __LINE__);
        return;
    }
    input.stagesRead = RayVerbInput::kSources;
    // Surface segments: every segment of every surface of at least two points, in order; the
    // absorption is the one stored with the segment's start point.
    RVSurfaceSegmentSetIter segments(&design.theSurfaces);
    for (; segments.More(); segments.Next()) {
        const FPoint* start = segments.StartPoint();
        const FPoint* end = segments.EndPoint();
        RayVerbInput::Segment segment;
        segment.x1 = start->GetX();
        segment.z1 = start->GetY();
        segment.absorption = Absorption(start);
        segment.x2 = end->GetX();
        segment.z2 = end->GetY();
        input.segments.push_back(segment);
        input.lastEndAbsorption = Absorption(end);
    }
    if (segments.Failed()) {
        Report(segments.Status(), __LINE__);
        return;
    }
    input.stagesRead = RayVerbInput::kSurfaces;
}

}  // namespace

void RayVerb::LoadDesign(RVDesign* design) {
    RayVerbInput input;
    if (design != nullptr) ReadDesign(*design, input);
    LoadInput(input);
}

void RayVerb::StoreResults(RVDesign* design) {
    if (design == nullptr || !summed) return;
    auto next = receivers.begin();
    // Locations without points were passed over when loading, and are here.
    RVReceiverPointSetIter locations(&design->theReceivers);
    for (; locations.More() && next != receivers.end(); locations.Next()) {
        const recstruct& receiver = *next++;
        auto* location = dynamic_cast<RVReceiver*>(locations.GetObject());
        if (location == nullptr) continue;
        const int r = receiver.index;
        const double freeField = Cell(r, 0, 4);
        const double groundLoss = freeField - Cell(r, 0, 1);
        double loss1 = std::min(freeField - Cell(r, 0, 2), maxBarrierAtten);
        double loss2 = std::min(freeField - Cell(r, 0, 3), maxBarrierAtten);
        if (groundLoss >= 1e-7) {
            loss1 = std::max(loss1, groundLoss);
            loss2 = std::max(loss2, groundLoss);
            loss1 -= groundLoss;
            loss2 -= groundLoss;
        }
        const double value = Degradation(loss1 - loss2, receiver);
        // The location holds a 32-bit float: a value beyond its range is no value either.
        if (std::isfinite(value) && std::fabs(value) <= FLT_MAX) {
            location->theComputedIncrease = static_cast<float>(value);
        } else {
            Report(RAYVERB_ERR_NOT_FINITE, __LINE__);
            location->theComputedIncrease = kRayVerbNotCalculated;
        }
        const int stored = location->Store(OdFLAT);
        if (stored != 0) Report(stored, __LINE__);
    }
    if (locations.Failed()) Report(locations.Status(), __LINE__);
}
