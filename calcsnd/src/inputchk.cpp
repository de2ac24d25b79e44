// The input check of a run (see calcsnd/inputchk.h): its entry, the receiver, ground-zone and
// tree-zone stages and the attenuator stage with its working records.
#include <calcsnd/inputchk.h>

#include <calcsnd/calchelpers.h>
#include <calcsnd/checkgeometry.h>
#include <calcsnd/iterators.h>
#include <calcsnd/polywrap.h>

#include "checkvehicles.h"
#include "fetchedobject.h"

#include <appsvc/dberror.h>
#include <appsvc/gauge.h>
#include <appsvc/rundocument.h>

#include <nobject/dictclasses.h>

#include <odbasics/oderror.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

namespace {

constexpr double kTolerance = 1e-7;
// The squared grade of a segment without plan length.
constexpr float kVerticalSquaredGrade = 1000000.0f;
// The smallest distance a receiver keeps from a roadway, whatever its width.
constexpr double kMinimumReceiverClearance = 1.0;

// String-table ids of the stage texts.
constexpr int kTextExaminingReceivers = 26009;
constexpr int kTextExaminingGroundZones = 26010;
constexpr int kTextExaminingTreeZones = 26011;
constexpr int kTextExaminingObjects = 26012;

// Barrier kinds.
constexpr int32_t kWall = 0;
constexpr int32_t kBerm = 1;

// a equals b, b the reference. The tolerance grows with b, so an infinite reference would take
// every value: a value that is not finite equals only itself (NaN nothing).
bool Equal(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b)) return a == b;
    return std::fabs(a - b) <= std::fabs(b) * kTolerance + kTolerance;
}

int32_t TypeOf(const FPolylineObject* object) {
    return object != nullptr ? static_cast<int32_t>(object->GetObjectType()) : 0;
}

bool IsZone(const FPolylineObject* object) {
    const int32_t type = TypeOf(object);
    return type == FObjectTypeGroundZone || type == FObjectTypeTreeZone;
}

bool IsWall(const FPolylineObject* object) {
    const auto* barrier = dynamic_cast<const FBarrier*>(object);
    return barrier != nullptr && barrier->theType == kWall;
}

// The on-structure flag of a roadway or barrier point; false for any other point.
bool OnStructure(const FPoint* point) {
    const auto* structurePoint = dynamic_cast<const FStructurePoint*>(point);
    return structurePoint != nullptr && structurePoint->theOnStructure != 0;
}

void Report(int status, int line) { ReportDbError(nullptr, status, kInputCheckSource, line); }

// Reports a walk that a database error stopped.
void ReportFailed(const GIter& walk, int line) {
    if (walk.Failed()) Report(walk.Status(), line);
}

// The first stored number of point, as the calculation reads it, that is NaN or infinite: its
// field's name, or null when all are finite. Coordinates always; the heights, steps and noise
// reduction coefficients of a barrier point.
const char* NonFiniteField(const FPoint* point) {
    if (point == nullptr) return nullptr;
    if (!std::isfinite(point->GetX())) return "x";
    if (!std::isfinite(point->GetY())) return "y";
    if (!std::isfinite(point->GetZ())) return "z";
    if (const auto* barrier = dynamic_cast<const FBarrierPoint*>(point)) {
        if (!std::isfinite(barrier->theHeight.Value())) return "height";
        if (!std::isfinite(barrier->thePerturbationIncrement.Value())) return "perturbation increment";
        if (!std::isfinite(barrier->theLeftNRC)) return "left NRC";
        if (!std::isfinite(barrier->theRightNRC)) return "right NRC";
    }
    return nullptr;
}

// The same for the numbers of an object itself (not its points).
const char* NonFiniteField(const FPolylineObject* object) {
    if (const auto* receiver = dynamic_cast<const FReceiver*>(object)) {
        if (!std::isfinite(receiver->theHeight.Value())) return "height";
    } else if (const auto* roadway = dynamic_cast<const FRoadway*>(object)) {
        if (!std::isfinite(roadway->theWidth.Value())) return "width";
    } else if (const auto* barrier = dynamic_cast<const FBarrier*>(object)) {
        if (!std::isfinite(barrier->theMinimumHeight.Value())) return "minimum height";
        if (!std::isfinite(barrier->theMaximumHeight.Value())) return "maximum height";
        if (!std::isfinite(barrier->theHeight.Value())) return "height";
        if (!std::isfinite(barrier->thePerturbationIncrement.Value())) return "perturbation increment";
        if (!std::isfinite(barrier->theTopWidth.Value())) return "top width";
        if (!std::isfinite(barrier->theRun)) return "run";
        if (!std::isfinite(barrier->theRise)) return "rise";
        if (!std::isfinite(barrier->theLeftNRC)) return "left NRC";
        if (!std::isfinite(barrier->theRightNRC)) return "right NRC";
    } else if (const auto* building = dynamic_cast<const FBuilding*>(object)) {
        if (!std::isfinite(building->theAverageHeight.Value())) return "average height";
    } else if (const auto* trees = dynamic_cast<const FTreeZone*>(object)) {
        if (!std::isfinite(trees->theAverageHeight.Value())) return "average height";
    }
    return nullptr;
}

// Both ends of a segment have finite coordinates (their object's own stage reports them otherwise;
// no plan test can be made of such a segment).
bool FiniteSegment(const FPoint* s, const FPoint* e) {
    return s != nullptr && e != nullptr && std::isfinite(s->GetX()) && std::isfinite(s->GetY()) &&
           std::isfinite(s->GetZ()) && std::isfinite(e->GetX()) && std::isfinite(e->GetY()) &&
           std::isfinite(e->GetZ());
}

PlanPoint Plan(const FPoint* point) {
    return PlanPoint{point->GetX(), point->GetY(), point->GetZ()};
}

// The polygon of a closed outline from its points in order: 0, or the status of the walk that
// failed (the polygon then holds the points read so far).
int BuildPolygon(FPolylineObject* zone, std::unique_ptr<PolyWrapLL>& polygon) {
    std::vector<PlanPoint> outline;
    // The start points of a closed outline's segments are its points, each once.
    FPolylineSetSegIter segment(zone);
    for (; segment.More(); segment.Next()) outline.push_back(Plan(segment.StartPoint()));
    polygon = std::make_unique<PolyWrapLL>(outline.data(), static_cast<int16_t>(outline.size()));
    return segment.Failed() ? segment.Status() : 0;
}

// A point of an object loaded through the object's point iteration, pinned for the caller and
// given back to the object at once; forgotten when the holder goes.
class PinnedPoint {
public:
    PinnedPoint() = default;
    ~PinnedPoint() {
        if (point != nullptr) point->Forget();
    }
    PinnedPoint(const PinnedPoint&) = delete;
    PinnedPoint& operator=(const PinnedPoint&) = delete;

    // The first point of object: 0 or the object's status.
    int LoadFirst(FPolylineObject& object) {
        FPoint* loaded = nullptr;
        const int r = object.GetFirstPoint(loaded);
        if (r != 0) return r;
        if (loaded == nullptr) return OdERR_END_OF_SET;
        loaded->Remember();
        object.UngetPoint(loaded);
        point = loaded;
        return 0;
    }
    const FPoint* Get() const { return point; }

private:
    FPoint* point = nullptr;
};

// The vehicle flow records of a traffic definition as the checks read them.
struct FlowSums {
    int32_t percent = 0;
    int32_t ldnDay = 0;
    int32_t ldnNight = 0;
    int32_t ldenDay = 0;
    int32_t ldenEvening = 0;
    int32_t ldenNight = 0;
};

// The speed of a flow under volume type t (0 hourly, 1 percent, 2 Ldn, 3 Lden).
float FlowSpeedOf(const FVehicleFlowStruct& flow, int t) {
    switch (t) {
        case 0: return flow.theHourlySpeed.Value();
        case 1: return flow.thePercentSpeed.Value();
        case 2: return flow.theLdnSpeed.Value();
        default: return flow.theLdenSpeed.Value();
    }
}

// The volume numbers of a flow under volume type t.
std::vector<int32_t> FlowVolumesOf(const FVehicleFlowStruct& flow, int t) {
    switch (t) {
        case 0: return {flow.theHourlyVolume};
        case 1: return {flow.thePercent};
        case 2: return {flow.theLdnDayPercent, flow.theLdnNightPercent};
        default:
            return {flow.theLdenDayPercent, flow.theLdenEveningPercent, flow.theLdenNightPercent};
    }
}

// A percentage sum that is set but does not make 100.
bool BadSum(int32_t sum) { return sum > 0 && sum != 100; }

}  // namespace

// ---- working records of the attenuator stage --------------------------------------------------

bool MayIntersect(const FPolylineObject* a, const FPolylineObject* b) {
    const int32_t ta = TypeOf(a);
    const int32_t tb = TypeOf(b);
    auto meets = [](int32_t t, const FPolylineObject* tObject, int32_t u,
                    const FPolylineObject* uObject) {
        switch (t) {
            case FObjectTypeRoadway:
                return u == FObjectTypeRoadway || u == FObjectTypeElevationLine;
            case FObjectTypeBarrier:
                return u == FObjectTypeBarrier ||
                       (u == FObjectTypeElevationLine && IsWall(tObject));
            case FObjectTypeBuilding: return u == FObjectTypeElevationLine;
            case FObjectTypeElevationLine:
                return u == FObjectTypeRoadway || u == FObjectTypeBuilding ||
                       u == FObjectTypeElevationLine ||
                       (u == FObjectTypeBarrier && IsWall(uObject));
            default: return false;
        }
    };
    return meets(ta, a, tb, b);
}

float SquaredGrade(const GASSegIter& walk) {
    const FPoint* s = walk.StartPoint();
    const FPoint* e = walk.EndPoint();
    if (s == nullptr || e == nullptr) return kVerticalSquaredGrade;
    const float dx = e->GetX() - s->GetX();
    const float dy = e->GetY() - s->GetY();
    const float dz = e->GetZ() - s->GetZ();
    const float plan = dx * dx + dy * dy;
    if (plan <= kTolerance) return kVerticalSquaredGrade;
    return dz * dz / plan;
}

bool EndsPolyline(const GASSegIter& walk) {
    return walk.PointSetPosition() == 0 || walk.PointSetPosition() >= walk.SegmentCount();
}

void FStructureState::Update(const GASSegIter& walk) {
    const FPolylineObject* object = walk.GetObject();
    if (object == nullptr || (object->GetPropertyMask() & FPROP_STRUCTURE) == 0) {
        startOnStructure = false;
        segmentOnStructure = false;
        return;
    }
    previousStartOnStructure = startOnStructure;
    startOnStructure = OnStructure(walk.StartPoint());
    if (walk.IsNewObject() != 0) previousStartOnStructure = true;
    segmentOnStructure = startOnStructure && previousStartOnStructure;
}

void FRoadwayClearance::Fill(const FPoint* s, const FPoint* e, float r) {
    empty = false;
    start = s;
    end = e;
    halfWidth = r;
    minX = std::fmin(s->GetX(), e->GetX()) - r;
    maxX = std::fmax(s->GetX(), e->GetX()) + r;
    minY = std::fmin(s->GetY(), e->GetY()) - r;
    maxY = std::fmax(s->GetY(), e->GetY()) + r;
}

bool FRoadwayClearance::IsTooClose(const FPoint* p, const FPoint* q) const {
    if (empty || p == nullptr || q == nullptr) return false;
    auto code = [this](const FPoint* point) {
        int c = 0;
        if (point->GetX() < maxX) c |= 1;
        if (point->GetX() > minX) c |= 2;
        if (point->GetY() < maxY) c |= 4;
        if (point->GetY() > minY) c |= 8;
        return c;
    };
    // Both points beyond one side of the box: the segment cannot come near the roadway.
    if ((code(p) | code(q)) != 15) return false;
    const auto near = [this](const FPoint* point, const FPoint* a, const FPoint* b) {
        return static_cast<float>(PlanDistanceToSegment(point, a, b)) <= halfWidth;
    };
    return near(p, start, end) || near(q, start, end) || near(start, p, q) || near(end, p, q);
}

bool IsWallOnBerm(const GASSegIter& outer, const GASSegIter& inner) {
    const auto* a = dynamic_cast<const FBarrier*>(outer.GetObject());
    const auto* b = dynamic_cast<const FBarrier*>(inner.GetObject());
    if (a == nullptr || b == nullptr) return false;
    if (!SamePlanPoint(outer.StartPoint(), inner.StartPoint()) ||
        !SamePlanPoint(outer.EndPoint(), inner.EndPoint()))
        return false;
    const GASSegIter* wall = nullptr;
    const GASSegIter* berm = nullptr;
    if (a->theType == kWall && b->theType == kBerm) {
        wall = &outer;
        berm = &inner;
    } else if (a->theType == kBerm && b->theType == kWall) {
        wall = &inner;
        berm = &outer;
    } else {
        return false;
    }
    const auto* bermStart = dynamic_cast<const FBarrierPoint*>(berm->StartPoint());
    const auto* bermEnd = dynamic_cast<const FBarrierPoint*>(berm->EndPoint());
    if (bermStart == nullptr || bermEnd == nullptr) return false;
    if (bermStart->thePerturbationsUp != 0 || bermStart->thePerturbationsDown != 0) return false;
    // The wall's base is the reference of both comparisons.
    return Equal(bermStart->GetZ() + bermStart->theHeight.Value(), wall->StartPoint()->GetZ()) &&
           Equal(bermEnd->GetZ() + bermEnd->theHeight.Value(), wall->EndPoint()->GetZ());
}

// ---- the check
// ------------------------------------------------------------------------------------

bool FCheckInput::Run(FWindow* parent, FRunDocument* document, debugstream* stream) {
    return FCheck::RunSuspended(
        document, [&] { return std::make_unique<FCheckInput>(parent, document, stream); });
}

FCheckInput::FCheckInput(FWindow* parent, FRunDocument* document, debugstream* stream)
    : FCheck(parent, document, "Input Errors", stream),
      database(document != nullptr ? document->GetBase() : nullptr) {
    AddRunVehicleTypes(document, &definedVehicles, kInputCheckSource);
    OpenGauge("Check Input");
}

FCheckInput::~FCheckInput() = default;

void FCheckInput::Check() {
    CheckReceivers();
    if (!ShouldStop()) CheckGroundZones();
    if (!ShouldStop()) CheckTreeZones();
    if (!ShouldStop()) CheckObjects();
}

bool FCheckInput::StartStage(uint32_t count, int textId) {
    if (count == 0) return false;
    FGaugeDialog& gauge = *Gauge();
    gauge.SetLine1(Text(textId));
    gauge.SetRange(0, static_cast<int>(count) - 1);
    gauge.EnableCancel(true);
    return true;
}

void FCheckInput::StepStage(int& counter) {
    ++counter;
    Gauge()->Step(counter, 1, false);
}

bool FCheckInput::CheckFinite(FPolylineObject* object) {
    if (object == nullptr) return true;
    if (const char* field = NonFiniteField(object)) {
        ReportNotFinite(FCheckObjectRef(object), field);
        return false;
    }
    // The walk puts the point set back where it found it: an outer walk over the object goes on.
    FPolylineSetSegIter segment(object);
    for (; segment.More(); segment.Next()) {
        for (const FPoint* point : {segment.StartPoint(), segment.EndPoint()}) {
            if (const char* field = NonFiniteField(point)) {
                ReportNotFinite(FCheckTypedPointRef(object, point), field);
                return false;
            }
        }
    }
    ReportFailed(segment, __LINE__);
    return true;
}

bool FCheckInput::CheckDegenerate(FPolylineObject* object) {
    if (object == nullptr) return true;
    FPointOnDemandLSet* points = object->GetPointSet();
    const uint32_t n = points != nullptr ? points->GetNum() : 0;
    const uint32_t minimum = IsAreaObject(object) != 0 ? 3 : 2;
    if (n >= minimum) return false;
    ReportDegenerateObject(FCheckObjectRef(object), minimum, n);
    return true;
}

// ---- receivers
// ------------------------------------------------------------------------------------

namespace {

// Equal in plan with the check's tolerance, the other receiver's value the reference.
bool SamePlan(double x, double y, double otherX, double otherY) {
    return Equal(x, otherX) && Equal(y, otherY);
}

}  // namespace

// The receivers' points in the order of the receiver walk, sorted once by x, so that the
// receivers at one place in plan are found among the neighbours in x rather than by walking the
// extent for every receiver.
class FReceiverPlaces {
public:
    struct Item {
        float x, y, z, height;
        uint32_t object;  // ordinal of the receiver in the walk (its points share it)
        bool finite;      // coordinates and height are numbers
        bool self;        // a point of the receiver Build was given
    };

    // Walks the receivers once: 0, or the walk's database status.
    int Build(OdBase* database, const FReceiver* self) {
        FReceiverAllSetPntIter walk(database);
        uint32_t object = 0;
        bool first = true;
        for (; walk.More(); walk.Next()) {
            if (walk.IsNewObject() != 0 && !first) ++object;
            first = false;
            const FPoint* point = walk.GetPoint();
            const FReceiver* receiver = walk.GetReceiver();
            Item item{};
            item.object = object;
            item.self = receiver != nullptr && receiver == self;
            if (point != nullptr && receiver != nullptr) {
                item.x = point->GetX();
                item.y = point->GetY();
                item.z = point->GetZ();
                item.height = receiver->theHeight.Value();
                item.finite = std::isfinite(item.x) && std::isfinite(item.y) &&
                              std::isfinite(item.z) && std::isfinite(item.height);
            }
            if (firstItem.size() <= object) firstItem.push_back(static_cast<uint32_t>(items.size()));
            items.push_back(item);
        }
        for (uint32_t i = 0; i < items.size(); ++i)
            if (items[i].finite) byX.push_back(i);
        std::sort(byX.begin(), byX.end(), [this](uint32_t a, uint32_t b) {
            return items[a].x < items[b].x || (items[a].x == items[b].x && a < b);
        });
        return walk.Failed() ? walk.Status() : 0;
    }

    const Item& operator[](uint32_t i) const { return items[i]; }
    uint32_t Count() const { return static_cast<uint32_t>(items.size()); }
    uint32_t FirstItemOf(uint32_t object) const { return firstItem[object]; }

    // The items from item from on, in walk order, whose point is the same in plan as (x, y)
    // (the item the reference), leaving out the points of object (and of the Build receiver).
    std::vector<uint32_t> SamePlace(double x, double y, uint32_t from, uint32_t object,
                                    bool leaveSelf) const {
        std::vector<uint32_t> found;
        if (!std::isfinite(x) || !std::isfinite(y)) return found;
        // |x - x'| <= |x'| 1e-7 + 1e-7 keeps x' within twice that of |x| (with room for rounding).
        const double reach = 2.0 * (std::fabs(x) * kTolerance + kTolerance);
        auto low = std::lower_bound(byX.begin(), byX.end(), x - reach,
                                    [this](uint32_t i, double v) { return items[i].x < v; });
        for (auto it = low; it != byX.end() && items[*it].x <= x + reach; ++it) {
            const Item& item = items[*it];
            if (*it < from || (leaveSelf ? item.self : item.object == object)) continue;
            if (SamePlan(x, y, item.x, item.y)) found.push_back(*it);
        }
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    std::vector<Item> items;
    std::vector<uint32_t> byX;
    std::vector<uint32_t> firstItem;
};

namespace {

// How far a receiver must keep from a segment of source, a roadway by half its width.
double ReceiverClearance(const FPolylineObject* source) {
    const auto* roadway = dynamic_cast<const FRoadway*>(source);
    const double halfWidth = roadway != nullptr ? roadway->theWidth.Value() / 2.0 : 0.0;
    return std::fmax(halfWidth, kMinimumReceiverClearance);
}

}  // namespace

// The plan boxes of the attenuator segments, each widened by the farthest a receiver can be from
// the segment and still give a finding against it (on the segment, or nearer a source than its
// clearance), taken in one walk. A receiver outside every box gives no finding in the walk of the
// attenuator segments, which then need not be read for it.
class FAttenuatorReach {
public:
    // Walks the attenuator segments once: whether the boxes hold every segment (not after a
    // database error or a width that is not a number; each receiver then walks the segments itself
    // and meets what the walk meets).
    bool Build(OdBase* database) {
        FAttenuatorAllSetSegIter segments(database, true);
        for (; segments.More(); segments.Next()) {
            const FPoint* s = segments.StartPoint();
            const FPoint* e = segments.EndPoint();
            if (!FiniteSegment(s, e)) continue;
            const FPolylineObject* object = segments.GetObject();
            double reach = 0.0;
            if ((object->GetPropertyMask() & FPROP_SOURCE) != 0) {
                reach = ReceiverClearance(object);
                if (!std::isfinite(reach)) return false;
            }
            // Room for the tolerances of the point-on-segment test, which grow with the coordinates.
            const double xs[] = {s->GetX(), e->GetX()};
            const double ys[] = {s->GetY(), e->GetY()};
            const double size = std::fmax(std::fmax(std::fabs(xs[0]), std::fabs(xs[1])),
                                          std::fmax(std::fabs(ys[0]), std::fabs(ys[1])));
            reach += 1.0 + size * 1e-5;
            boxes.push_back({std::fmin(xs[0], xs[1]) - reach, std::fmax(xs[0], xs[1]) + reach,
                             std::fmin(ys[0], ys[1]) - reach, std::fmax(ys[0], ys[1]) + reach});
        }
        return !segments.Failed();
    }

    // Whether (x, y) lies in the box of some segment.
    bool Reaches(double x, double y) const {
        for (const Box& box : boxes)
            if (x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1) return true;
        return false;
    }

private:
    struct Box {
        double x0, x1, y0, y1;
    };
    std::vector<Box> boxes;
};

void FCheckInput::CheckReceivers() {
    FReceiverAllSetPntIter walk(database);
    const uint32_t count = walk.GetObjectCount();
    if (!StartStage(count, kTextExaminingReceivers)) return;
    receiverPlaces = std::make_unique<FReceiverPlaces>();
    if (const int r = receiverPlaces->Build(database, nullptr); r != 0) {
        Report(r, __LINE__);
        receiverPlaces.reset();
        return;
    }
    attenuatorReach = std::make_unique<FAttenuatorReach>();
    if (!attenuatorReach->Build(database)) attenuatorReach.reset();
    int counter = 0;
    receiversPhase.Start();
    currentReceiverItem = 0;
    for (; walk.More(); walk.Next(), ++currentReceiverItem) {
        CheckReceiver(walk.GetReceiver());
        StepStage(counter);
        if (ShouldStop()) break;
    }
    if (!ShouldStop() && walk.Failed()) Report(walk.Status(), __LINE__);
    const bool complete = !ShouldStop() && !walk.Failed();
    receiverPlaces.reset();
    attenuatorReach.reset();
    if (complete) receiversPhase.End();
}

void FCheckInput::CheckReceiver(FReceiver* receiver) {
    if (receiver == nullptr) return;
    PinnedPoint loaded;
    const int r = loaded.LoadFirst(*receiver);
    if (r != 0) {
        Report(r, __LINE__);
        return;
    }
    const FPoint* q = loaded.Get();
    // No place can be compared with a number that is not finite.
    const char* field = NonFiniteField(q);
    if (field == nullptr) field = NonFiniteField(receiver);
    if (field != nullptr) {
        ReportNotFinite(FCheckObjectRef(receiver), field);
        return;
    }
    if (receiver->theHeight.Value() < 0.0f) {
        ReportNegativeReceiverHeight(FCheckObjectRef(receiver), receiver->theHeight.Value());
        if (ShouldStop()) return;
    }
    if (Equal(q->GetX(), 0.0) && Equal(q->GetY(), 0.0) && Equal(q->GetZ(), 0.0))
        ReportReceiverAtOrigin(receiver);

    // Against every attenuator segment, unless the receiver is out of reach of them all.
    const bool outOfReach = receiversPhase.IsRunning() && attenuatorReach != nullptr &&
                            !attenuatorReach->Reaches(q->GetX(), q->GetY());
    if (!outOfReach) {
        FAttenuatorAllSetSegIter segments(database, true);
        while (segments.More()) {
            FPolylineObject* object = segments.GetObject();
            const FPoint* s = segments.StartPoint();
            const FPoint* e = segments.EndPoint();
            if (!FiniteSegment(s, e)) {
                segments.Next();
                continue;
            }
            const int32_t type = TypeOf(object);
            const int where = LocatePointOnSegment(q, s, e);
            if (where != FSegmentOff) {
                if (type == FObjectTypeRoadway || type == FObjectTypeBarrier ||
                    type == FObjectTypeBuilding) {
                    ReportIllegalIntersection(FCheckObjectRef(receiver),
                                              FCheckTypedPointRef(object, s));
                    if (ShouldStop()) return;
                } else {
                    // A terrain line or zone: the receiver must stand at its elevation, and only
                    // at a vertex. One line per object: an interior vertex is compared as the end
                    // of the segment before it, and the object is passed after a finding.
                    const FPoint* named = nullptr;
                    if (where == FSegmentAtEnd && !Equal(q->GetZ(), e->GetZ()))
                        named = e;
                    else if (where == FSegmentAtStart && segments.IsNewObject() != 0 &&
                             !Equal(q->GetZ(), s->GetZ()))
                        named = s;
                    else if (where == FSegmentInside)
                        named = s;
                    if (named != nullptr) {
                        ReportInconsistentIntersection(FCheckObjectRef(receiver),
                                                       FCheckTypedPointRef(object, named),
                                                       FCheckJoin::On);
                        if (ShouldStop()) return;
                        segments.NextObject();
                        continue;
                    }
                }
            } else if ((object->GetPropertyMask() & FPROP_SOURCE) != 0) {
                const double required = ReceiverClearance(object);
                if (PlanDistanceToSegment(q, s, e) < required) {
                    ReportReceiverTooClose(FCheckObjectRef(receiver),
                                           FCheckTypedPointRef(object, s), required);
                    if (ShouldStop()) return;
                }
            }
            segments.Next();
        }
        ReportFailed(segments, __LINE__);
    }

    // Against the other receivers at the same place: inside the stage only those after this one,
    // so that each pair is compared once; outside it all of them.
    const bool inStage = receiversPhase.IsRunning() && receiverPlaces != nullptr;
    std::unique_ptr<FReceiverPlaces> own;
    const FReceiverPlaces* places = receiverPlaces.get();
    if (!inStage) {
        own = std::make_unique<FReceiverPlaces>();
        if (const int built = own->Build(database, receiver); built != 0) {
            Report(built, __LINE__);
            return;
        }
        places = own.get();
    }
    uint32_t object = 0;
    uint32_t from = 0;
    if (inStage && currentReceiverItem < places->Count()) {
        object = (*places)[currentReceiverItem].object;
        from = places->FirstItemOf(object) + 1;
    }
    const float height = receiver->theHeight.Value();
    for (const uint32_t index : places->SamePlace(q->GetX(), q->GetY(), from, object, !inStage)) {
        const FReceiverPlaces::Item& other = (*places)[index];
        const bool inconsistent = !Equal(q->GetZ(), other.z);
        if (!inconsistent && !Equal(height, other.height)) continue;
        // The other receiver is fetched only to be named.
        FReceiverAllSetPntIter named(database);
        for (uint32_t i = 0; i < index && named.More(); ++i) named.Next();
        if (!named.More()) {
            ReportFailed(named, __LINE__);
            return;
        }
        if (inconsistent)
            ReportInconsistentIntersection(FCheckObjectRef(receiver),
                                           FCheckTypedPointRef(named.GetReceiver(), named.GetPoint()));
        else
            ReportDuplicate(FCheckObjectRef(receiver), FCheckObjectRef(named.GetReceiver()));
        if (ShouldStop()) return;
    }
}

// ---- zones
// ----------------------------------------------------------------------------------------

namespace {

// The stage frame of a zone class: every zone of the extent in turn, fetched and given back.
template <class AllSet, class Zone, class CheckOne>
void WalkZones(OdBase* database, FCheckPhase& phase, const CheckOne& checkOne,
               const std::function<bool(uint32_t)>& start, const std::function<bool()>& step) {
    if (database == nullptr) return;
    AllSet zones(database);
    if (!start(zones.GetNum())) return;
    phase.Start();
    int r = zones.Seek(0, OdSTART);
    for (; r == 0; r = zones.Seek(1, OdCURRENT)) {
        Zone* zone = nullptr;
        r = zones.Get(zone, 0, OdCURRENT);
        if (r != 0) break;
        {
            FetchedObject<AllSet, Zone> fetched(zones, zone);
            checkOne(zone);
        }
        if (step()) return;
    }
    if (r != 0 && r != OdERR_END_OF_SET) {
        Report(r, __LINE__);
        return;
    }
    phase.End();
}

}  // namespace

void FCheckInput::CheckGroundZones() {
    int counter = 0;
    WalkZones<FGroundZoneAllSet, FGroundZone>(
        database, groundZonesPhase, [this](FGroundZone* zone) { CheckGroundZone(zone); },
        [this](uint32_t count) { return StartStage(count, kTextExaminingGroundZones); },
        [this, &counter] {
            StepStage(counter);
            return ShouldStop();
        });
}

void FCheckInput::CheckTreeZones() {
    int counter = 0;
    WalkZones<FTreeZoneAllSet, FTreeZone>(
        database, treeZonesPhase, [this](FTreeZone* zone) { CheckTreeZone(zone); },
        [this](uint32_t count) { return StartStage(count, kTextExaminingTreeZones); },
        [this, &counter] {
            StepStage(counter);
            return ShouldStop();
        });
}

void FCheckInput::CheckGroundZone(FGroundZone* zone) {
    if (CheckDegenerate(zone) || !CheckFinite(zone)) return;
    FGroundZoneAllSetSegIter walk(database, true);
    std::unique_ptr<PolyWrapLL> polygon;
    const int r = BuildPolygon(zone, polygon);
    if (r != 0) {
        Report(r, __LINE__);
        return;
    }
    CheckZoneOutline(zone, walk, *polygon, groundZonesPhase);
}

void FCheckInput::CheckTreeZone(FTreeZone* zone) {
    if (CheckDegenerate(zone) || !CheckFinite(zone)) return;
    std::unique_ptr<PolyWrapLL> polygon;
    const int r = BuildPolygon(zone, polygon);
    if (r != 0) {
        Report(r, __LINE__);
        return;
    }
    {
        FTreeZoneAllSetSegIter walk(database, true);
        CheckZoneOutline(zone, walk, *polygon, treeZonesPhase);
    }
    if (ShouldStop()) return;
    CheckTreeZoneAgainstObjects(zone, *polygon);
}

void FCheckInput::CheckZoneOutline(FPolylineObject* zone, GASSegIter& walk,
                                   const PolyWrapLL& polygon, const FCheckPhase& phase) {
    {
        FPolylineSetSegIter own(zone);
        for (; own.More(); own.Next()) {
            const FPoint* s = own.StartPoint();
            const FPoint* e = own.EndPoint();
            if (Equal(s->GetX(), e->GetX()) && Equal(s->GetY(), e->GetY())) {
                ReportDegenerateSegment(FCheckTypedPointRef(zone, s));
                return;
            }
        }
        if (own.Failed()) {
            Report(own.Status(), __LINE__);
            return;
        }
    }

    // Inside the stage the walk starts at the zone itself: it meets itself and the later zones.
    if (phase.IsRunning())
        while (walk.More() && walk.GetObject() != zone) walk.NextObject();

    // The zone's first point, for the containment of the zone in a later one.
    PinnedPoint first;
    const bool closed = zone->IsClosed() != 0;
    if (closed) {
        const int r = first.LoadFirst(*zone);
        if (r != 0) Report(r, __LINE__);
    }

    while (walk.More()) {
        FPolylineObject* object = walk.GetObject();
        const FPoint* s = walk.StartPoint();
        const FPoint* e = walk.EndPoint();
        if (!FiniteSegment(s, e)) {
            walk.Next();
            continue;
        }
        if (object == zone) {
            if (PolylineCrossesSegment(zone, s, e)) {
                ReportSelfIntersection(FCheckObjectRef(zone));
                if (ShouldStop()) return;
                walk.NextObject();
                continue;
            }
        } else {
            bool meets =
                PolylineCrossesSegment(zone, s, e) || (closed && polygon.Contains(Plan(s)));
            // The zone inside the other one: its first point against the other's outline, once
            // per other zone.
            if (!meets && walk.IsNewObject() != 0 && first.Get() != nullptr &&
                object->IsClosed() != 0) {
                std::unique_ptr<PolyWrapLL> other;
                const int r = BuildPolygon(object, other);
                if (r != 0)
                    Report(r, __LINE__);
                else
                    meets = other->Contains(Plan(first.Get()));
            }
            if (meets) {
                ReportIllegalIntersection(FCheckObjectRef(zone), FCheckObjectRef(object));
                if (ShouldStop()) return;
                walk.NextObject();
                continue;
            }
        }
        walk.Next();
    }
    ReportFailed(walk, __LINE__);
}

void FCheckInput::CheckTreeZoneAgainstObjects(FTreeZone* zone, const PolyWrapLL& polygon) {
    FAttenuatorAllSetSegIter walk(database, true);
    FStructureState state;
    while (walk.More()) {
        FPolylineObject* object = walk.GetObject();
        if (IsZone(object)) {
            walk.NextObject();
            continue;
        }
        state.Update(walk);
        const FPoint* s = walk.StartPoint();
        const FPoint* e = walk.EndPoint();
        if (!FiniteSegment(s, e)) {
            walk.Next();
            continue;
        }
        const int32_t type = TypeOf(object);
        bool found = false;
        if (type == FObjectTypeRoadway || type == FObjectTypeBarrier) {
            // Roadways and barriers may cross a tree zone only on a structure.
            if ((!state.segmentOnStructure && polygon.Contains(Plan(s))) ||
                (EndsPolyline(walk) && !state.startOnStructure && polygon.Contains(Plan(e))) ||
                (!state.startOnStructure && PolylineCrossesSegment(zone, s, e))) {
                ReportIllegalIntersection(FCheckObjectRef(zone), FCheckTypedPointRef(object, s));
                found = true;
            }
        } else if (type == FObjectTypeBuilding || type == FObjectTypeElevationLine) {
            // Building rows and terrain lines may meet the outline only at its vertices, at the
            // same elevation.
            auto atOutline = [&](const FPoint* point) {
                const PlanPoint plan = Plan(point);
                if (!polygon.IsOnBoundary(plan)) return false;
                float z = 0.0f;
                if (polygon.FindVertexZ(plan, z)) {
                    if (Equal(point->GetZ(), z)) return false;
                    ReportAmbiguousPointIntersection(FCheckObjectRef(zone),
                                                     FCheckTypedPointRef(object, point));
                } else {
                    ReportInconsistentIntersection(FCheckObjectRef(zone),
                                                   FCheckTypedPointRef(object, point),
                                                   FCheckJoin::With);
                }
                return true;
            };
            found = atOutline(s) || (EndsPolyline(walk) && atOutline(e));
            if (!found && PolylineTouchesSegmentInterior(zone, s, e)) {
                ReportInconsistentIntersection(FCheckObjectRef(zone),
                                               FCheckTypedPointRef(object, s), FCheckJoin::With);
                found = true;
            }
        }
        if (found) {
            if (ShouldStop()) return;
            walk.NextObject();
            continue;
        }
        walk.Next();
    }
    ReportFailed(walk, __LINE__);
}

// ---- attenuators
// ----------------------------------------------------------------------------------

void FCheckInput::CheckObjects() {
    FAttenuatorAllSetSegIter outer(database, false);
    FAttenuatorAllSetSegIter inner(database, true);
    FStructureState outerState;
    FRoadwayClearance clearance;
    bool limitsValid = true;

    const uint32_t count = outer.GetObjectCount();
    if (!StartStage(count, kTextExaminingObjects)) return;
    int counter = -1;

    while (outer.More()) {
        FPolylineObject* object = outer.GetObject();
        if (outer.IsNewObject() != 0) {
            StepStage(counter);
            if (ShouldStop()) return;
            if (IsZone(object) || CheckDegenerate(object)) {
                outer.NextObject();
                continue;
            }
            // No geometry can be made of a number that is not finite: the object is passed.
            if (!CheckFinite(object)) {
                if (ShouldStop()) return;
                outer.NextObject();
                continue;
            }
            // The limits of a barrier hold for all its segments: they are read on its first
            // segment even when that one is degenerate, so that no barrier goes unexamined with
            // the flag of the one before it.
            if (TypeOf(object) == FObjectTypeBarrier) {
                limitsValid = CheckBarrierLimits(dynamic_cast<FBarrier*>(object));
                if (ShouldStop()) return;
            }
        }
        outerState.Update(outer);
        const FPoint* s = outer.StartPoint();
        const FPoint* e = outer.EndPoint();
        if (SamePlanPoint(s, e)) {
            ReportDegenerateSegment(FCheckTypedPointRef(object, s));
            if (ShouldStop()) return;
            outer.Next();
            continue;
        }

        clearance.Clear();
        const int32_t type = TypeOf(object);
        if (type == FObjectTypeRoadway) {
            if (SquaredGrade(outer) > 1.0f) {
                ReportGradeAboveLimit(FCheckTypedPointRef(object, s));
                if (ShouldStop()) return;
            }
            CheckTraffic(outer);
            if (ShouldStop()) return;
            const auto* roadway = dynamic_cast<const FRoadway*>(object);
            clearance.Fill(s, e, roadway->theWidth.Value() / 2.0f);
        } else if (type == FObjectTypeBarrier) {
            auto* barrier = dynamic_cast<FBarrier*>(object);
            if (limitsValid) {
                CheckBarrierSegmentHeights(outer);
                if (ShouldStop()) return;
            }
            const auto* start = dynamic_cast<const FBarrierPoint*>(s);
            const bool onStructure = start != nullptr && start->theOnStructure == 1;
            const bool shields =
                start != nullptr &&
                const_cast<FBarrierPoint*>(start)->theShieldedPortions.GetNum() != 0;
            if (barrier->theType == kBerm) {
                if (onStructure) {
                    ReportBermOnStructure(FCheckPointRef(object, s));
                    if (ShouldStop()) return;
                } else if (shields) {
                    ReportBermShieldingList(FCheckPointRef(object, s));
                    if (ShouldStop()) return;
                }
            } else if (onStructure && !shields) {
                ReportStructureBarrierShieldingList(FCheckPointRef(object, s));
                if (ShouldStop()) return;
            }
        }

        CheckSegmentPairs(outer, inner, outerState, clearance);
        if (ShouldStop()) return;
        outer.Next();
    }
    ReportFailed(outer, __LINE__);
}

void FCheckInput::CheckSegmentPairs(GASSegIter& outer, GASSegIter& inner,
                                    const FStructureState& outerState,
                                    const FRoadwayClearance& clearance) {
    FPolylineObject* o = outer.GetObject();
    const FPoint* s = outer.StartPoint();
    const FPoint* e = outer.EndPoint();
    const bool outerEnds = EndsPolyline(outer);

    inner.MoveTo(outer);
    if (!inner.More()) {
        ReportFailed(inner, __LINE__);
        return;
    }
    FStructureState innerState = outerState;
    inner.Next();
    while (inner.More()) {
        FPolylineObject* p = inner.GetObject();
        if (IsZone(p)) {
            inner.NextObject();
            continue;
        }
        innerState.Update(inner);
        const FPoint* p1 = inner.StartPoint();
        const FPoint* q1 = inner.EndPoint();
        if (!FiniteSegment(p1, q1) || SamePlanPoint(p1, q1)) {
            inner.Next();
            continue;
        }

        // A barrier or building row within half a roadway's width of it, whichever of the two
        // the walk meets first; the roadway is named first.
        if (p != o && !outerState.startOnStructure && !innerState.startOnStructure &&
            !MayIntersect(o, p)) {
            bool tooClose = false;
            if (!clearance.IsEmpty()) {
                if (clearance.IsTooClose(p1, q1)) {
                    ReportTooClose(FCheckTypedPointRef(o, s), FCheckTypedPointRef(p, p1),
                                   clearance.HalfWidth());
                    tooClose = true;
                }
            } else if (TypeOf(p) == FObjectTypeRoadway) {
                FRoadwayClearance innerClearance;
                innerClearance.Fill(p1, q1,
                                    dynamic_cast<const FRoadway*>(p)->theWidth.Value() / 2.0f);
                if (innerClearance.IsTooClose(s, e)) {
                    ReportTooClose(FCheckTypedPointRef(p, p1), FCheckTypedPointRef(o, s),
                                   innerClearance.HalfWidth());
                    tooClose = true;
                }
            }
            if (tooClose) {
                if (ShouldStop()) return;
                inner.Next();
                continue;
            }
        }

        if (TypeOf(o) == TypeOf(p)) {
            if (SameSegment(p1, q1, s, e)) {
                ReportDuplicate(FCheckTypedPointRef(o, s), FCheckTypedPointRef(p, q1));
                if (ShouldStop()) return;
                inner.Next();
                continue;
            }
            if (TypeOf(o) == FObjectTypeBarrier && IsWallOnBerm(outer, inner)) {
                inner.Next();
                continue;
            }
        }

        const bool innerEnds = EndsPolyline(inner);
        bool contact = false;
        if (!outerState.segmentOnStructure) {
            if (!innerState.segmentOnStructure) contact = !CheckVertexContact(o, s, p, p1);
            if (!contact && innerEnds && !innerState.startOnStructure)
                contact = !CheckVertexContact(o, s, p, q1);
        }
        if (!contact && outerEnds && !outerState.startOnStructure) {
            if (!innerState.segmentOnStructure) contact = !CheckVertexContact(o, e, p, p1);
            if (!contact && innerEnds && !innerState.startOnStructure)
                contact = !CheckVertexContact(o, e, p, q1);
        }
        if (contact) {
            if (ShouldStop()) return;
            inner.NextObject();
            continue;
        }

        if (!outerState.startOnStructure && !innerState.startOnStructure) {
            bool crossing = false;
            if (e == p1) {
                if (SegmentsFoldBack(s, e, q1)) {
                    ReportInconsistentIntersection(FCheckTypedPointRef(o, s),
                                                   FCheckTypedPointRef(p, p1));
                    crossing = true;
                }
            } else if (SegmentsOverlap(p1, q1, s, e)) {
                if (MayIntersect(o, p))
                    ReportInconsistentIntersection(FCheckTypedPointRef(o, s),
                                                   FCheckTypedPointRef(p, p1));
                else
                    ReportIllegalIntersection(FCheckTypedPointRef(o, s),
                                              FCheckTypedPointRef(p, p1));
                crossing = true;
            }
            if (crossing) {
                if (ShouldStop()) return;
                inner.NextObject();
                continue;
            }
        }
        inner.Next();
    }
    ReportFailed(inner, __LINE__);
}

bool FCheckInput::CheckVertexContact(const FPolylineObject* a, const FPoint* a1,
                                     const FPolylineObject* b, const FPoint* b1) {
    if (a1 == b1) return true;
    if (!SamePlanPoint(a1, b1)) return true;
    if (!MayIntersect(a, b)) {
        ReportIllegalIntersection(FCheckTypedPointRef(a, a1), FCheckTypedPointRef(b, b1));
        return false;
    }
    if (!SameElevation(a1, b1)) {
        ReportInconsistentIntersection(FCheckTypedPointRef(a, a1), FCheckTypedPointRef(b, b1));
        return false;
    }
    return true;
}

bool FCheckInput::CheckBarrierLimits(FBarrier* barrier) {
    if (barrier == nullptr) return true;
    if (barrier->theMinimumHeight.Value() > barrier->theMaximumHeight.Value()) {
        ReportBadBarrierLimits(FCheckObjectRef(barrier));
        return false;
    }
    return true;
}

void FCheckInput::CheckBarrierSegmentHeights(const GASSegIter& walk) {
    const auto* barrier = dynamic_cast<const FBarrier*>(walk.GetObject());
    const auto* s = dynamic_cast<const FBarrierPoint*>(walk.StartPoint());
    const auto* e = dynamic_cast<const FBarrierPoint*>(walk.EndPoint());
    if (barrier == nullptr || s == nullptr || e == nullptr) return;
    const float low = barrier->theMinimumHeight.Value();
    const float high = barrier->theMaximumHeight.Value();
    const float hs = s->theHeight.Value();
    const float he = e->theHeight.Value();
    if (low > hs || high < hs || low > he || high < he) {
        ReportInvalidSegmentHeight(FCheckTypedPointRef(walk.GetObject(), s));
        return;
    }
    const float increment = s->thePerturbationIncrement.Value();
    if (std::fabs(increment) <= kTolerance) return;
    const auto maxDown = static_cast<int16_t>((LowerHeight(hs, he) - low) / increment);
    const auto maxUp = static_cast<int16_t>((high - HigherHeight(hs, he)) / increment);
    if (s->thePerturbationsDown > maxDown) {
        ReportPerturbationTooLow(FCheckTypedPointRef(walk.GetObject(), s), maxDown);
        if (ShouldStop()) return;
    }
    if (s->thePerturbationsUp > maxUp)
        ReportPerturbationTooHigh(FCheckTypedPointRef(walk.GetObject(), s), maxUp);
}

void FCheckInput::CheckTraffic(const GASSegIter& walk) {
    if (TypeOf(walk.GetObject()) != FObjectTypeRoadway) return;
    auto* point = dynamic_cast<FRoadPoint*>(walk.StartPoint());
    if (point == nullptr || !point->theTraffic.IsAssigned()) return;
    const FPolylineObject* roadway = walk.GetObject();
    FTrafficChoice* traffic = nullptr;
    const int loaded = point->theTraffic.Get(traffic);
    if (loaded != 0 || traffic == nullptr) {
        Report(loaded, __LINE__);
        return;
    }
    const FCheckPointRef at(roadway, point);
    calcsnd::FVehicleTypeMask seen;
    FlowSums sums;
    FVehicleFlowStructOnDemandLSet& flows = traffic->theFlows;
    int r = flows.Seek(0, OdSTART);
    bool stopped = false;
    for (; r == 0 && !stopped; r = flows.Seek(1, OdCURRENT)) {
        FVehicleFlowStruct* flow = nullptr;
        r = flows.Get(flow, 0, OdCURRENT);
        if (r != 0) {
            Report(r, __LINE__);
            point->theTraffic.Unget(traffic);
            return;
        }
        if (flow == nullptr) continue;
        const int32_t vehicle = flow->theVehicleType;
        // Every report is followed by the stop test.
        auto reported = [&] { return ShouldStop(); };
        if (seen.Contains(vehicle)) {
            ReportRepeatedVehicle(at, vehicle);
            stopped = reported();
        }
        seen.Add(vehicle);
        if (!stopped && !definedVehicles.Contains(vehicle)) {
            ReportUndefinedVehicle(at, vehicle);
            stopped = reported();
        }
        bool finite = true;
        for (int t = 0; t < 4 && !stopped && finite; ++t) {
            if (std::isfinite(FlowSpeedOf(*flow, t))) continue;
            std::ostringstream field;
            WriteVehicleName(field << "speed vehicle=", vehicle) << " volume=";
            WriteVolumeTypeName(field, t);
            ReportNotFinite(at, field.str().c_str());
            stopped = reported();
            finite = false;
        }
        for (int t = 0; t < 4 && !stopped && finite; ++t) {
            bool anyVolume = false;
            for (int32_t volume : FlowVolumesOf(*flow, t)) anyVolume = anyVolume || volume > 0;
            if (FlowSpeedOf(*flow, t) <= 0.0f && anyVolume) {
                ReportBadSpeed(at, vehicle, t);
                stopped = reported();
            }
        }
        for (int t = 0; t < 4 && !stopped && finite; ++t) {
            bool anyUnit = false;
            for (int32_t volume : FlowVolumesOf(*flow, t)) anyUnit = anyUnit || volume >= 1;
            if (FlowSpeedOf(*flow, t) > 0.0f && !anyUnit) {
                ReportBadVolume(at, vehicle, t);
                stopped = reported();
            }
        }
        sums.percent += flow->thePercent;
        sums.ldnDay += flow->theLdnDayPercent;
        sums.ldnNight += flow->theLdnNightPercent;
        sums.ldenDay += flow->theLdenDayPercent;
        sums.ldenEvening += flow->theLdenEveningPercent;
        sums.ldenNight += flow->theLdenNightPercent;
        flows.Unget(flow);
    }
    if (stopped) {
        point->theTraffic.Unget(traffic);
        return;
    }
    if (r == 0 || r == OdERR_END_OF_SET) {
        const bool bad[] = {
            false, BadSum(sums.percent), BadSum(sums.ldnDay) || BadSum(sums.ldnNight),
            BadSum(sums.ldenDay) || BadSum(sums.ldenEvening) || BadSum(sums.ldenNight)};
        for (int t = 1; t < 4; ++t) {
            if (!bad[t]) continue;
            ReportBadPercentage(at, t);
            if (ShouldStop()) break;
        }
    } else {
        Report(r, __LINE__);
    }
    point->theTraffic.Unget(traffic);
}
