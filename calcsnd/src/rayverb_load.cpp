// The ray analysis and the stored design: reading an RVDesign (barrier edges, analysis
// locations, roadways with the emission levels of their traffic, surface segments) and storing
// the degradation of each location (see calcsnd/rayverb.h).
#include <calcsnd/rayverb.h>

#include <calcsnd/emission.h>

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

// Walks the objects of a member set in order: visit(object) for each, the object given back
// afterwards. Returns 0 at the end of the set, else the first failing status (already reported);
// visit may end the walk early with a non-zero status of its own.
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

// The first point of an object's point set: 0 and its (x, y), or kEndOfSet for an object
// without points, or the failing status (reported).
int FirstPoint(FPointOnDemandLSet& points, double& x, double& y) {
    int r = points.Seek(0, OdSTART);
    FPoint* point = nullptr;
    if (r == 0) r = points.Get(point, 0, OdCURRENT);
    if (r == kEndOfSet) return r;
    if (r != 0 || point == nullptr) {
        Report(r != 0 ? r : kEndOfSet, __LINE__);
        return r != 0 ? r : kEndOfSet;
    }
    x = point->GetX();
    y = point->GetY();
    points.Unget(point);
    return 0;
}

// The stored values of a flow record, for the emission functions.
calcsnd::FlowRecordValues FlowValues(FVehicleFlowStruct& flow) {
    calcsnd::FlowRecordValues values = {};
    values.vehicleType = flow.theVehicleType;
    values.hourlyVolume = flow.theHourlyVolume;
    values.hourlySpeed = flow.theHourlySpeed.Value();
    values.percent = flow.thePercent;
    values.percentSpeed = flow.thePercentSpeed.Value();
    values.ldnDayPercent = flow.theLdnDayPercent;
    values.ldnNightPercent = flow.theLdnNightPercent;
    values.ldnSpeed = flow.theLdnSpeed.Value();
    values.ldenDayPercent = flow.theLdenDayPercent;
    values.ldenEveningPercent = flow.theLdenEveningPercent;
    values.ldenNightPercent = flow.theLdenNightPercent;
    values.ldenSpeed = flow.theLdenSpeed.Value();
    return values;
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
    r = WalkSet<FVehicleFlowStruct>(traffic->theFlows, [&](FVehicleFlowStruct* flow) {
        flows.push_back(FlowValues(*flow));
        return 0;
    });
    roadway.theTrafficChoice.Unget(traffic);
    if (r != 0) return;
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
    int r = WalkSet<RVReceiver>(design.theReceivers, [&](RVReceiver* location) {
        double x = 0.0;
        double y = 0.0;
        const int status = FirstPoint(location->thePoints, x, y);
        if (status == kEndOfSet) return 0;
        if (status == 0) input.receivers.emplace_back(x, y);
        return status;
    });
    if (r != 0) return;
    input.stagesRead = RayVerbInput::kReceivers;
    // Roadways: the first point of each, with the levels of its traffic.
    LoadRunUserVehicles(design.GetBase());
    r = WalkSet<RVSource>(design.theSources, [&](RVSource* roadway) {
        RayVerbInput::Source source;
        const int status = FirstPoint(roadway->thePoints, source.x, source.z);
        if (status == kEndOfSet) return 0;
        if (status != 0) return status;
        SubSourceLevels(*roadway, source.levels);
        input.sources.push_back(source);
        return 0;
    });
    if (r != 0) return;
    input.stagesRead = RayVerbInput::kSources;
    // Surface segments: every segment of every surface of at least two points, in order; the
    // absorption is the one stored with the segment's start point.
    r = WalkSet<RVSurface>(design.theSurfaces, [&](RVSurface* surface) {
        bool havePrevious = false;
        RayVerbInput::Segment segment;
        return WalkSet<RVSurfacePoint>(surface->thePoints, [&](RVSurfacePoint* point) {
            const double x = point->GetX();
            const double y = point->GetY();
            if (havePrevious) {
                segment.x2 = x;
                segment.z2 = y;
                input.segments.push_back(segment);
                input.lastEndAbsorption = point->theNRC;
            }
            segment.x1 = x;
            segment.z1 = y;
            segment.absorption = point->theNRC;
            havePrevious = true;
            return 0;
        });
    });
    if (r != 0) return;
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
    WalkSet<RVReceiver>(design->theReceivers, [&](RVReceiver* location) {
        double x = 0.0;
        double y = 0.0;
        const int pointStatus = FirstPoint(location->thePoints, x, y);
        // Locations without points were passed over when loading, and are here.
        if (pointStatus == kEndOfSet) return 0;
        if (pointStatus != 0) return pointStatus;
        if (next == receivers.end()) return 0;
        const recstruct& receiver = *next++;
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
        return 0;
    });
}
