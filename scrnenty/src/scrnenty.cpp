// The screen entity bases: references, the picking questions in device pixels, extents, selection
// marks, the kernel entity helpers and the common segment build (segment line, point name, point
// number); and the entities whose build is that common build alone (contour zones, DXF polylines).
#include "scrnenty/scrnenty.h"

#include "scrnenty/drawutil.h"

#include <appsvc/dberror.h>
#include <nobject/dictclasses.h>
#include <odbasics/oderror.h>
#include <odcore/odbase.h>
#include <odtypes/odstring.h>

#include "tg/tg_geom2d.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <utility>

namespace {

constexpr const char* kSource = "scrnenty/scrnenty";

// A copy of a point reference whose target the caller holds in memory. The copy assignment
// takes responsibility by looking the target up in the identity map, in the reference's
// transaction, and remembering what it finds; when the reference names the held object itself and
// its transaction is the database's current one, that object is what the look-up finds, so it is
// remembered directly. Every other reference is copied by the assignment.
class HeldPointReference : public FPointOnDemand {
public:
    // The short way is taken only when every condition holds; one miss, such as a null held or a
    // held object with another id, sends the copy through the ordinary assignment. A reference
    // without a transaction passes the last condition.
    HeldPointReference(const OdOnDemand& other, FPoint* held)
    {
        OdBase* base = other.GetBase();
        OdTransaction* transaction = other.GetResource().GetTransaction();
        const bool direct = held != nullptr && other.IsResponsible() && other.IsValid() &&
                            base != nullptr && OdOnDemand::OldOndemandMode() != 1 &&
                            held->GetObjId() == other.GetRef().GetObjId() &&
                            (transaction == nullptr || transaction == base->CurrentTransaction());
        if (!direct) {
            *static_cast<OdOnDemand*>(this) = other;
            return;
        }
        // These steps stand in for the assignment. SetResponsible and Remember belong together: a
        // reference that is responsible for its target has to have remembered it.
        resource = other.GetResource();
        parentResource = other.GetParentResource();
        ref = other.GetRef();
        SetResponsible();
        held->Remember();
    }
};

} // namespace

// The three references of an entity, made in one heap block instead of three: a drawing makes
// and frees its entities by the thousand. The members are declared in reverse so that they go in
// the order the entity gave them back one by one: first point, second point, object.
struct FEntityReferences {
    // Virtual because the entity deletes its block through this type, and the block may be a
    // PlainReferences or a HeldReferences.
    virtual ~FEntityReferences() = default;
};

namespace {

// The references of the entities made from references of their own kind.
struct PlainReferences final : FEntityReferences {
    PlainReferences() = default;
    explicit PlainReferences(const FPolylineObjectOnDemand& objectRef) : object(objectRef) {}
    FPolylineObjectOnDemand object;
    FPointOnDemand second;
    FPointOnDemand first;
};

// The references of the entities whose caller holds the two points.
struct HeldReferences final : FEntityReferences {
    HeldReferences(const OdOnDemand& firstRef, FPoint* heldFirst, const OdOnDemand& secondRef, FPoint* heldSecond)
        : second(secondRef, heldSecond), first(firstRef, heldFirst)
    {
    }
    HeldReferences(const OdOnDemand& firstRef, FPoint* heldFirst, const OdOnDemand& secondRef, FPoint* heldSecond,
                   const FPolylineObjectOnDemand& objectRef)
        : object(objectRef), second(secondRef, heldSecond), first(firstRef, heldFirst)
    {
    }
    FPolylineObjectOnDemand object;
    HeldPointReference second;
    HeldPointReference first;
};

// Two references are equal when both are missing or both name the same object.
bool SameReference(const OdOnDemand* a, const OdOnDemand* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return *a == *b;
}

// When either side is missing the target keeps what it names; it is not cleared.
void AssignReference(OdOnDemand* target, const OdOnDemand* source)
{
    if (target != nullptr && source != nullptr)
        *target = *source;
}

double PlanDistance(double x1, double y1, double x2, double y2)
{
    const TG_PNT_2D p{x1, y1};
    const TG_PNT_2D q{x2, y2};
    return TG_DISTANCE(&p, &q);
}

} // namespace

// ---- FScreenEntity ----------------------------------------------------------------------------

FScreenEntity::FScreenEntity(int32_t entityType) : entityType(entityType) {}

FScreenEntity::~FScreenEntity() = default;

OdOnDemand* FScreenEntity::GetReference()
{
    return object;
}

// Asks IsInsideRect with whole false, which in FGVSObjectScreenEntity answers the opposite
// question: true when both ends lie outside. Only the ends are tested there, so a segment that
// crosses the rectangle from side to side counts as outside.
bool FScreenEntity::IsOutsideRect(FEntityWindow* view, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return IsInsideRect(view, left, top, right, bottom, false);
}

double FScreenEntity::DistanceToFirstPoint(FEntityWindow*, int32_t, int32_t)
{
    return 0.0;
}

double FScreenEntity::DistanceToSecondPoint(FEntityWindow*, int32_t, int32_t)
{
    return 0.0;
}

bool FScreenEntity::GetDeviceBounds(FEntityWindow*, int32_t&, int32_t&, int32_t&, int32_t&)
{
    return false;
}

namespace {
// The number of geometry changes noted so far. It only grows, so a caller can keep a value of it
// and later ask what has changed since.
std::atomic<uint64_t> geometryStamp{0};

// The entities of the latest notes, note n (counted from 1) at (n - 1) % kKeptNotes: the notes
// before the last kKeptNotes are forgotten.
constexpr uint64_t kKeptNotes = uint64_t{1} << 16;
std::vector<const FScreenEntity*>& NotedEntities()
{
    static std::vector<const FScreenEntity*> noted(kKeptNotes, nullptr);
    return noted;
}
} // namespace

uint64_t FScreenEntity::GeometryStamp()
{
    return geometryStamp.load(std::memory_order_relaxed);
}

// The entity is kept as a bare pointer, and its destructor does not take it out. A pointer read
// from the notes may thus be that of a deleted entity, and is good for comparing with entities
// known to exist.
void FScreenEntity::NoteGeometryChange()
{
    // fetch_add gives the value before the addition: the first note gets 0 and slot 0, and the
    // note that gets 65536 lands in slot 0 again and replaces it.
    const uint64_t note = geometryStamp.fetch_add(1, std::memory_order_relaxed);
    NotedEntities()[note % kKeptNotes] = this;
}

// Visits the entities noted since stamp, oldest first; one noted twice is visited twice. With a
// stamp of 100 and a current one of 103 it reads slots 100, 101 and 102; equal stamps visit
// nothing and still give true. False means that the notes cannot tell, so the caller has to take
// everything as changed.
bool FScreenEntity::GeometryChangesSince(uint64_t stamp, const std::function<void(const FScreenEntity*)>& visit)
{
    const uint64_t now = GeometryStamp();
    // A stamp ahead of the counter is caught first, so the unsigned subtraction cannot wrap. A gap
    // of exactly kKeptNotes still passes, because each of those notes then has its own slot.
    if (stamp > now || now - stamp > kKeptNotes)
        return false;
    const std::vector<const FScreenEntity*>& noted = NotedEntities();
    for (uint64_t note = stamp; note < now; ++note)
        visit(noted[note % kKeptNotes]);
    return true;
}

bool FScreenEntity::GetSkewCutBox(double[4]) const
{
    return false;
}

// Only the addresses are kept. They point into the block of the derived entity, which owns the
// three references and frees them together.
void FScreenEntity::SetReferences(FPointOnDemand* first, FPointOnDemand* second, FPolylineObjectOnDemand* model)
{
    firstPoint = first;
    secondPoint = second;
    object = model;
}

// ---- FGVSObjectScreenEntity: references -------------------------------------------------------

FGVSObjectScreenEntity::FGVSObjectScreenEntity(int32_t entityType, const FPointOnDemand& first,
                                               const FPointOnDemand& second, FPolylineObject* model)
    : FScreenEntity(entityType)
{
    // The block goes into references, which owns it, and SetReferences then hands the base the
    // addresses of its members; the other constructors follow the same pattern.
    auto* made = new PlainReferences();
    references = made;
    *static_cast<OdOnDemand*>(&made->first) = first;
    *static_cast<OdOnDemand*>(&made->second) = second;
    made->object.SetReference(model, 0);
    SetReferences(&made->first, &made->second, &made->object);
}

FGVSObjectScreenEntity::FGVSObjectScreenEntity(int32_t entityType, const OdOnDemand& first,
                                               FPoint* heldFirst, const OdOnDemand& second,
                                               FPoint* heldSecond, FPolylineObject* model)
    : FScreenEntity(entityType)
{
    auto* made = new HeldReferences(first, heldFirst, second, heldSecond);
    references = made;
    made->object.SetReference(model, 0);
    SetReferences(&made->first, &made->second, &made->object);
}

FGVSObjectScreenEntity::FGVSObjectScreenEntity(int32_t entityType, const OdOnDemand& first,
                                               FPoint* heldFirst, const OdOnDemand& second,
                                               FPoint* heldSecond, const FPolylineObjectOnDemand& objectRef)
    : FScreenEntity(entityType)
{
    auto* made = new HeldReferences(first, heldFirst, second, heldSecond, objectRef);
    references = made;
    // objectRef was copied into the block; the handles are cleared in that copy only, and
    // objectRef stays as it is.
    made->object.SetMetaTypeHandles(nullptr, nullptr);
    SetReferences(&made->first, &made->second, &made->object);
}

// Takes over the contents of the two point references, so the caller must not count on them
// afterwards.
FGVSObjectScreenEntity::FGVSObjectScreenEntity(int32_t entityType, FPointOnDemand&& first,
                                               FPointOnDemand&& second, FPolylineObject* model)
    : FScreenEntity(entityType)
{
    auto* made = new PlainReferences();
    references = made;
    *static_cast<OdOnDemand*>(&made->first) = std::move(static_cast<OdOnDemand&>(first));
    *static_cast<OdOnDemand*>(&made->second) = std::move(static_cast<OdOnDemand&>(second));
    if (model != nullptr)
        made->object.SetReference(model, 0);
    SetReferences(&made->first, &made->second, &made->object);
}

FGVSObjectScreenEntity::FGVSObjectScreenEntity(int32_t entityType, FPointOnDemand&& first, FPointOnDemand&& second,
                                               const FPolylineObjectOnDemand& objectRef)
    : FScreenEntity(entityType)
{
    auto* made = new PlainReferences(objectRef);
    references = made;
    made->object.SetMetaTypeHandles(nullptr, nullptr);
    *static_cast<OdOnDemand*>(&made->first) = std::move(static_cast<OdOnDemand&>(first));
    *static_cast<OdOnDemand*>(&made->second) = std::move(static_cast<OdOnDemand&>(second));
    SetReferences(&made->first, &made->second, &made->object);
}

// For entities that fill in their references themselves after construction, as
// FReceiverScreenEntity does. Until then all three exist but name nothing, so GetFirstPoint and
// GetObject can already be assigned through.
FGVSObjectScreenEntity::FGVSObjectScreenEntity(int32_t entityType) : FScreenEntity(entityType)
{
    auto* made = new PlainReferences();
    references = made;
    SetReferences(&made->first, &made->second, &made->object);
}

FGVSObjectScreenEntity::~FGVSObjectScreenEntity()
{
    delete references;
}

// The direction counts: a segment from A to B is not the same as one from B to A, since first is
// compared with first and second with second.
bool FGVSObjectScreenEntity::IsSameSegment(const FScreenEntity& other) const
{
    return GetEntityType() == other.GetEntityType() && SameReference(GetObject(), other.GetObject()) &&
           SameReference(GetSecondPoint(), other.GetSecondPoint()) &&
           SameReference(GetFirstPoint(), other.GetFirstPoint());
}

// Copies what the entity refers to and nothing else: world points, kernel entities and list
// positions stay those of the old segment. A delete and an add have to follow before picture and
// picking match the new references.
FScreenEntity& FGVSObjectScreenEntity::operator=(const FScreenEntity& other)
{
    ODAX_ASSERT(this->GetEntityType() == other.GetEntityType());
    if (&other == this)
        return *this;
    AssignReference(GetObject(), other.GetObject());
    AssignReference(GetSecondPoint(), other.GetSecondPoint());
    AssignReference(GetFirstPoint(), other.GetFirstPoint());
    return *this;
}

// Unlike SameReference, two missing references do not count as the same object here.
bool FGVSObjectScreenEntity::IsSameObject(const FScreenEntity& other) const
{
    return other.GetObject() != nullptr && GetObject() != nullptr && *other.GetObject() == *GetObject();
}

// ---- picking ----------------------------------------------------------------------------------

void FGVSObjectScreenEntity::ToDevice(FEntityWindow* view, const double world[3], int32_t& x, int32_t& y)
{
    // Set first because callers pass uninitialised variables: without a view they get (0, 0)
    // instead of undefined values.
    x = 0;
    y = 0;
    if (view != nullptr)
        view->WorldPointToDevice(world, x, y);
}

// The distance to the foot of the perpendicular if the foot lies on the segment, otherwise to the
// nearer end. For (0, 0) to (10, 0), the point (4, 3) has t = 0.4, its foot at (4, 0) and the
// distance 3; the point (13, 4) has its foot at (13, 0), beyond the end, and gets 5 from (10, 0).
double FGVSObjectScreenEntity::PointToSegmentDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x,
                                                      int32_t y)
{
    const double px = x;
    const double py = y;
    // Converted before the subtraction, since the difference of two int32_t values may not fit in
    // one.
    const double dx = static_cast<double>(x2) - x1;
    const double dy = static_cast<double>(y2) - y1;
    const double length2 = dx * dx + dy * dy;
    // The foot of the perpendicular from P on the line; a segment of no length has its first point.
    double fx = x1;
    double fy = y1;
    if (length2 > 0.0) {
        const double t = ((px - x1) * dx + (py - y1) * dy) / length2;
        fx = x1 + t * dx;
        fy = y1 + t * dy;
    }
    const double minX = std::min(x1, x2);
    const double maxX = std::max(x1, x2);
    const double minY = std::min(y1, y2);
    const double maxY = std::max(y1, y2);
    // t is not held to the range 0 to 1; this box test does that work. The foot lies on the line,
    // so inside the box of the ends means on the segment.
    if (fx >= minX && fx <= maxX && fy >= minY && fy <= maxY)
        return PlanDistance(px, py, fx, fy);
    const double toFirst = PlanDistance(px, py, x1, y1);
    const double toSecond = PlanDistance(px, py, x2, y2);
    return toFirst <= toSecond ? toFirst : toSecond;
}

// Measured in device pixels, so a picking tolerance means the same on the screen at every zoom.
double FGVSObjectScreenEntity::DistanceToSegment(FEntityWindow* view, int32_t x, int32_t y)
{
    int32_t x1, y1, x2, y2;
    ToDevice(view, GetFirstWorldPoint(), x1, y1);
    ToDevice(view, GetSecondWorldPoint(), x2, y2);
    return PointToSegmentDistance(x1, y1, x2, y2, x, y);
}

bool FGVSObjectScreenEntity::GetDeviceBounds(FEntityWindow* view, int32_t& left, int32_t& top, int32_t& right,
                                             int32_t& bottom)
{
    int32_t x1, y1, x2, y2;
    ToDevice(view, GetFirstWorldPoint(), x1, y1);
    ToDevice(view, GetSecondWorldPoint(), x2, y2);
    left = std::min(x1, x2);
    right = std::max(x1, x2);
    top = std::min(y1, y2);
    bottom = std::max(y1, y2);
    return true;
}

double FGVSObjectScreenEntity::DistanceToNearestEnd(FEntityWindow* view, int32_t x, int32_t y)
{
    int32_t x1, y1, x2, y2;
    ToDevice(view, GetFirstWorldPoint(), x1, y1);
    ToDevice(view, GetSecondWorldPoint(), x2, y2);
    const double toFirst = std::fabs(PlanDistance(x, y, x1, y1));
    const double toSecond = std::fabs(PlanDistance(x, y, x2, y2));
    return toFirst <= toSecond ? toFirst : toSecond;
}

// whole picks the question: true asks whether both ends are inside, false whether both are
// outside. With one end in and one out the answer is false either way.
bool FGVSObjectScreenEntity::IsInsideRect(FEntityWindow* view, int32_t left, int32_t top, int32_t right,
                                          int32_t bottom, bool whole)
{
    int32_t x1, y1, x2, y2;
    ToDevice(view, GetFirstWorldPoint(), x1, y1);
    ToDevice(view, GetSecondWorldPoint(), x2, y2);
    const TG_RECT_2D rect{static_cast<double>(left), static_cast<double>(top), static_cast<double>(right),
                          static_cast<double>(bottom)};
    const bool firstIn = PointInRect2D(TG_PNT_2D{static_cast<double>(x1), static_cast<double>(y1)}, rect);
    const bool secondIn = PointInRect2D(TG_PNT_2D{static_cast<double>(x2), static_cast<double>(y2)}, rect);
    return whole ? (firstIn && secondIn) : (!firstIn && !secondIn);
}

double FGVSObjectScreenEntity::DistanceToFirstPoint(FEntityWindow* view, int32_t x, int32_t y)
{
    int32_t px, py;
    ToDevice(view, GetFirstWorldPoint(), px, py);
    return PlanDistance(x, y, px, py);
}

double FGVSObjectScreenEntity::DistanceToSecondPoint(FEntityWindow* view, int32_t x, int32_t y)
{
    int32_t px, py;
    ToDevice(view, GetSecondWorldPoint(), px, py);
    return PlanDistance(x, y, px, py);
}

double* FGVSObjectScreenEntity::GetFirstWorldPoint()
{
    return firstWorld;
}

double* FGVSObjectScreenEntity::GetSecondWorldPoint()
{
    return secondWorld;
}

// In world units, hence no use of the view: ends at (0, 0) and (10, 4) give (5, 2).
void FGVSObjectScreenEntity::GetMidPoint(FEntityWindow*, float& x, float& y)
{
    x = static_cast<float>((firstWorld[0] + secondWorld[0]) * 0.5);
    y = static_cast<float>((firstWorld[1] + secondWorld[1]) * 0.5);
}

// The order is smallest x, smallest y, largest x, largest y, in world units.
bool FGVSObjectScreenEntity::GetSkewCutBox(double box[4]) const
{
    box[0] = std::min(firstWorld[0], secondWorld[0]);
    box[1] = std::min(firstWorld[1], secondWorld[1]);
    box[2] = std::max(firstWorld[0], secondWorld[0]);
    box[3] = std::max(firstWorld[1], secondWorld[1]);
    return true;
}

// Cuts in plan: z is ignored, and the cut point gets z 0 and number 0. The result is made with new
// and passes to the caller; null means that TG_INTERSECT_LS found no crossing.
FSkewSelectObject* FGVSObjectScreenEntity::CutBySkewLine(FEntityWindow*, TG_LINE_2D line)
{
    const TG_LINE_2D segment{{firstWorld[0], firstWorld[1]}, {secondWorld[0], secondWorld[1]}};
    TG_PNT_2D crossing{0.0, 0.0};
    if (!TG_INTERSECT_LS(&segment, &line, &crossing))
        return nullptr;
    const FPoint cut(static_cast<float>(crossing.x), static_cast<float>(crossing.y), 0.0f, 0);
    return new FSkewSelectObject(*this, cut);
}

// ---- extents ----------------------------------------------------------------------------------

namespace {
// Two separate tests, not an else: one value can move both bounds when the box starts out
// inverted. A value that is not a number fails both comparisons and changes nothing.
void Widen(FCoordinate& minimum, FCoordinate& maximum, float value)
{
    if (value < minimum.Value())
        minimum = value;
    if (value > maximum.Value())
        maximum = value;
}
} // namespace

void FGVSObjectScreenEntity::ExtendByWorldPoint(const double point[3], FPoint* minimum, FPoint* maximum)
{
    if (minimum == nullptr || maximum == nullptr)
        return;
    Widen(minimum->X(), maximum->X(), static_cast<float>(point[0]));
    Widen(minimum->Y(), maximum->Y(), static_cast<float>(point[1]));
    Widen(minimum->Z(), maximum->Z(), static_cast<float>(point[2]));
}

void FGVSObjectScreenEntity::ExtendByPoint(const FPoint& point, FPoint* minimum, FPoint* maximum)
{
    const double world[3] = {point.GetX(), point.GetY(), point.GetZ()};
    ExtendByWorldPoint(world, minimum, maximum);
}

// The box must already hold values, from InitExtents or an earlier call, because it is only
// widened here.
void FGVSObjectScreenEntity::ExtendExtents(FPoint* minimum, FPoint* maximum)
{
    ExtendByWorldPoint(GetFirstWorldPoint(), minimum, maximum);
    ExtendByWorldPoint(GetSecondWorldPoint(), minimum, maximum);
}

void FGVSObjectScreenEntity::InitExtents(FPoint* minimum, FPoint* maximum)
{
    if (minimum == nullptr || maximum == nullptr)
        return;
    const double* first = GetFirstWorldPoint();
    // The box shrinks to the first point and is then widened by the second: (5, 2) and (1, 9) give
    // the corners (1, 2) and (5, 9). The coordinates it held before are lost.
    minimum->X() = first[0];
    minimum->Y() = first[1];
    minimum->Z() = first[2];
    maximum->theNumber = minimum->theNumber;
    maximum->X() = minimum->X();
    maximum->Y() = minimum->Y();
    maximum->Z() = minimum->Z();
    ExtendByWorldPoint(GetSecondWorldPoint(), minimum, maximum);
}

// Returns one of its arguments by reference, b when they are equal, so both have to outlive the
// result.
const FCoordinate& FCoordinateMin(const FCoordinate& a, const FCoordinate& b)
{
    return a.Value() < b.Value() ? a : b;
}

const FCoordinate& FCoordinateMax(const FCoordinate& a, const FCoordinate& b)
{
    return a.Value() > b.Value() ? a : b;
}

// ---- selection marks --------------------------------------------------------------------------

void FGVSObjectScreenEntity::DrawSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC markDC)
{
    int32_t x1, y1, x2, y2;
    ToDevice(view, GetFirstWorldPoint(), x1, y1);
    ToDevice(view, GetSecondWorldPoint(), x2, y2);
    if (lineDC != nullptr) {
        gdi::MoveToEx(lineDC, x1, y1, nullptr);
        gdi::LineTo(lineDC, x2, y2);
    }
    DrawSelectionSquare(static_cast<int16_t>(x1), static_cast<int16_t>(y1), markDC);
    DrawSelectionSquare(static_cast<int16_t>(x2), static_cast<int16_t>(y2), markDC);
}

// The entities are drawn last, to put back what the marks covered. An entity with more than these
// three has to override this, as FReceiverScreenEntity does for its height line.
void FGVSObjectScreenEntity::EraseSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC markDC)
{
    DrawSelection(view, lineDC, markDC);
    if (view != nullptr)
        DrawEntitiesNow(view, view->DrawingArea(), {segmentLine, nameText, numberText});
}

// ---- kernel entities --------------------------------------------------------------------------

namespace {

// The common fields of a new entity; frees the data record when the entity cannot be made.
TG_ENTITY* Finish(int16_t type, void* data, int16_t colour, const char* layer, const char* ltype,
                  const double extents[6])
{
    TG_ENTITY* entity = TG_CREATE_ENTITY();
    ODAX_ASSERT(entity != NULL);
    if (entity == nullptr) {
        // TG_PURGE_ENTITY_DATA takes an entity, so one on the stack carries the type and the
        // record to it. The creating method thus gives up the record when it calls Finish, whether
        // that succeeds or not.
        TG_ENTITY holder{};
        holder.type = type;
        holder.data = data;
        TG_PURGE_ENTITY_DATA(&holder);
        return nullptr;
    }
    TG_SET_ENTITY(type, "", layer, ltype, 0.0, 0.0, colour, 0, 0.0, 0.0, 1.0, extents, nullptr, data, entity);
    return entity;
}

// Given to solids and circles in place of their real box, so the extents of those entities do not
// tell where they lie.
constexpr double kUnitBox[6] = {0.0, 0.0, 0.0, 1.0, 1.0, 1.0};

} // namespace

TG_ENTITY* FGVSObjectScreenEntity::CreateLineEntity(const double first[3], const double second[3], int16_t colour,
                                                    const char* layer, const char* ltype)
{
    TG_LINE_ENT* ln = TG_CREATE_LINE_ENT();
    ODAX_ASSERT(ln != NULL);
    if (ln == nullptr)
        return nullptr;
    TG_SET_LINE_ENT(first[0], first[1], first[2], second[0], second[1], second[2], ln);
    // The box of the two points, each bound chosen as the coordinate values are compared.
    const FCoordinate x1(static_cast<float>(first[0])), y1(static_cast<float>(first[1])),
        z1(static_cast<float>(first[2]));
    const FCoordinate x2(static_cast<float>(second[0])), y2(static_cast<float>(second[1])),
        z2(static_cast<float>(second[2]));
    // For (0, 5, 0) to (10, 2, 0) this gives 0, 2, 0 and 10, 5, 0: each bound is chosen by itself,
    // so neither corner need be an end of the line.
    const double extents[6] = {FCoordinateMin(x1, x2).Value(), FCoordinateMin(y1, y2).Value(),
                               FCoordinateMin(z1, z2).Value(), FCoordinateMax(x1, x2).Value(),
                               FCoordinateMax(y1, y2).Value(), FCoordinateMax(z1, z2).Value()};
    return Finish(TG_LINE, ln, colour, layer, ltype, extents);
}

TG_ENTITY* FGVSObjectScreenEntity::CreateLineEntity(const FPoint& first, const FPoint& second, int16_t colour,
                                                    const char* layer, const char* ltype)
{
    const double a[3] = {first.GetX(), first.GetY(), first.GetZ()};
    const double b[3] = {second.GetX(), second.GetY(), second.GetZ()};
    return CreateLineEntity(a, b, colour, layer, ltype);
}

TG_ENTITY* FGVSObjectScreenEntity::CreateTextEntity(const double position[3], const char* text, int16_t colour,
                                                    const char* layer, const char* ltype, double height,
                                                    double oblique, double rotation)
{
    TG_TEXT_ENT* textEnt = tg_create_text();
    ODAX_ASSERT(textEnt != NULL);
    if (textEnt == nullptr)
        return nullptr;
    const TG_PNT_3D insert{position[0], position[1], position[2]};
    // A copy, because the call below fills textEnt and would otherwise be handed a part of its own
    // target. Width, generation and justification are passed back as tg_create_text set them.
    const TG_PNT_3D align = textEnt->align;
    TG_SET_TEXT_ENT(&insert, height, text, rotation, textEnt->width, oblique, "STANDARD", textEnt->generation,
                    textEnt->hjust, textEnt->vjust, &align, textEnt);
    return Finish(TG_TEXT, textEnt, colour, layer, ltype, nullptr);
}

TG_ENTITY* FGVSObjectScreenEntity::CreateSolidEntity(const double first[3], const double second[3], int16_t colour,
                                                     const char* layer, const char* ltype)
{
    TG_SOLID_ENT* solid = TG_CREATE_SOLID_ENT();
    ODAX_ASSERT(solid != NULL);
    if (solid == nullptr)
        return nullptr;
    // The corners go across and not around: for (8, 18) and (12, 22) they are (8, 18), (12, 18),
    // (8, 22), (12, 22), the order a solid expects. Taken around the edge they would fill a bow
    // tie.
    const TG_PNT_3D c1{first[0], first[1], first[2]};
    const TG_PNT_3D c2{second[0], first[1], second[2]};
    const TG_PNT_3D c3{first[0], second[1], first[2]};
    const TG_PNT_3D c4{second[0], second[1], second[2]};
    TG_SET_SOLID_ENT(&c1, &c2, &c3, &c4, solid);
    return Finish(TG_SOLID, solid, colour, layer, ltype, kUnitBox);
}

TG_ENTITY* FGVSObjectScreenEntity::CreateCircleEntity(const double centre[3], int16_t radius, int16_t colour,
                                                      const char* layer, const char* ltype)
{
    TG_CIRCLE_ENT* circ = TG_CREATE_CIRCLE_ENT();
    ODAX_ASSERT(circ != NULL);
    if (circ == nullptr)
        return nullptr;
    TG_SET_CIRCLE_ENT(centre[0], centre[1], centre[2], radius, circ);
    return Finish(TG_CIRCLE, circ, colour, layer, ltype, kUnitBox);
}

// ---- list handling ----------------------------------------------------------------------------

uint16_t FGVSObjectScreenEntity::AddToList(TG_DATA_AREA* area, TG_ENTITY*& entity)
{
    if (entity == nullptr)
        return 0;
    const int16_t position = TG_UPDATE_ENTITY_LIST(area, TG_ADD, 0, entity);
    // A refused entity is in no list, so it is freed here. Clearing it through the reference
    // clears the caller's member as well, and a later removal passes over it. The result 0 stands
    // for not in the list.
    if (position <= 0) {
        TG_PURGE_ENTITY(entity);
        entity = nullptr;
        return 0;
    }
    return static_cast<uint16_t>(position);
}

void FGVSObjectScreenEntity::RemoveFromList(TG_DATA_AREA* area, TG_ENTITY*& entity, uint16_t& position)
{
    if (entity != nullptr)
        TG_UPDATE_ENTITY_LIST(area, TG_DELETE, static_cast<int16_t>(position), entity);
    // Reset in any case, so a second removal finds nothing and does nothing.
    entity = nullptr;
    position = 0;
}

// The old colour is not kept, so this is for entities about to leave the list, as in the delete
// branches.
void FGVSObjectScreenEntity::SetEraseColour(std::initializer_list<TG_ENTITY*> entities)
{
    for (TG_ENTITY* entity : entities)
        if (entity != nullptr)
            entity->color = kEraseColour;
}

// ---- the common segment build -----------------------------------------------------------------

FPoint* FGVSObjectScreenEntity::LoadPoint(FEntityWindow* window, FPointOnDemand* ref, const char* source, int line)
{
    // A missing reference takes the same path as a failed Get, with the status -2023. A point that
    // is returned stays held until ReleasePoint is called with the same reference.
    FPoint* point = nullptr;
    const int status = ref != nullptr ? ref->Get(point) : -2023;
    if (status != 0) {
        ReportDbError(window != nullptr ? window->MessageWindow() : nullptr, status, source, line);
        return nullptr;
    }
    return point;
}

void FGVSObjectScreenEntity::ReleasePoint(FPointOnDemand* ref, FPoint* point)
{
    if (ref != nullptr && point != nullptr)
        ref->Unget(point);
}

bool FGVSObjectScreenEntity::LoadSegmentPoints(FEntityWindow* window, const char* source, int line, FPoint*& first,
                                               FPoint*& second)
{
    // Both points or neither: second is cleared before anything can fail, and if it does not load,
    // the first is released again, so after false there is nothing for the caller to give back.
    second = nullptr;
    first = LoadPoint(window, GetFirstPoint(), source, line);
    if (first == nullptr)
        return false;
    second = LoadPoint(window, GetSecondPoint(), source, line);
    if (second == nullptr) {
        ReleasePoint(GetFirstPoint(), first);
        first = nullptr;
        return false;
    }
    return true;
}

void FGVSObjectScreenEntity::ReleaseSegmentPoints(FPoint* first, FPoint* second)
{
    ReleasePoint(GetSecondPoint(), second);
    ReleasePoint(GetFirstPoint(), first);
}

FPolylineObject* FGVSObjectScreenEntity::LoadObject(FEntityWindow* window, const char* source, int line)
{
    FPolylineObject* model = nullptr;
    const int status = GetObject() != nullptr ? GetObject()->Get(model) : -2023;
    if (status != 0) {
        ReportDbError(window != nullptr ? window->MessageWindow() : nullptr, status, source, line);
        return nullptr;
    }
    return model;
}

void FGVSObjectScreenEntity::ReleaseObject(FPolylineObject* model)
{
    if (GetObject() != nullptr && model != nullptr)
        GetObject()->Unget(model);
}

void FGVSObjectScreenEntity::StoreWorldPoint(const FPoint& point, double world[3])
{
    world[0] = point.GetX();
    world[1] = point.GetY();
    world[2] = point.GetZ();
}

void FGVSObjectScreenEntity::MakeLabels(const FPoint& point, int16_t colour, const char* nameLayer,
                                        const char* numberLayer, const char* ltype)
{
    double position[3] = {point.GetX() + 1.0, point.GetY() + 2.0, point.GetZ()};
    OdString name;
    point.GetName(name);
    const char* text = name.StrGet();
    // Cleared first, so a point without a name leaves no pointer to an older entity behind. The
    // number label is made in any case, also for 0.
    nameText = nullptr;
    if (text != nullptr && text[0] != '\0')
        nameText = CreateTextEntity(position, text, colour, nameLayer, ltype, 10.0, 0.0, 0.0);
    // The same array moved down: with a point at y = 30 the name stands at 32 and the number at
    // 18.
    position[1] -= 14.0;
    const std::string number = std::to_string(point.theNumber);
    numberText = CreateTextEntity(position, number.c_str(), colour, numberLayer, ltype, 10.0, 0.0, 0.0);
}

// False comes back only when an add could not load its points; a delete and any other flag give
// true. FRoadwayScreenEntity needs this to decide whether there are world points for its marks.
bool FGVSObjectScreenEntity::BuildSegmentEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t colour,
                                                  const char* lineLayer, const char* nameLayer,
                                                  const char* numberLayer, const char* ltype, int16_t uflag,
                                                  bool redraw)
{
    ODAX_ASSERT(uflag != TG_MODIFY);
    if (uflag == TG_ADD) {
        FPoint* first = nullptr;
        FPoint* second = nullptr;
        if (!LoadSegmentPoints(window, kSource, __LINE__, first, second))
            return false;
        // Copied out while the points are held: picking, extents and selection work from these
        // arrays later without loading anything.
        StoreWorldPoint(*first, firstWorld);
        StoreWorldPoint(*second, secondWorld);
        segmentLine = CreateLineEntity(firstWorld, secondWorld, colour, lineLayer, ltype);
        linePosition = AddToList(area, segmentLine);
        // Labels the first point only, so segments that follow one another do not label a shared
        // point twice.
        MakeLabels(*first, colour, nameLayer, numberLayer, ltype);
        namePosition = AddToList(area, nameText);
        numberPosition = AddToList(area, numberText);
        ReleaseSegmentPoints(first, second);
        if (redraw)
            DrawEntitiesNow(window, area, {segmentLine, nameText, numberText});
        return true;
    }
    if (uflag == TG_DELETE) {
        if (redraw) {
            // Recoloured and drawn before the removals, which clear the three pointers.
            SetEraseColour({numberText, segmentLine, nameText});
            DrawEntitiesNow(window, area, {segmentLine, nameText, numberText});
        }
        RemoveFromList(area, segmentLine, linePosition);
        RemoveFromList(area, nameText, namePosition);
        RemoveFromList(area, numberText, numberPosition);
    }
    return true;
}

// ---- contour zones and DXF polylines ----------------------------------------------------------

FContourZoneScreenEntity::FContourZoneScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second,
                                                   FPolylineObject* model)
    : FGVSObjectScreenEntity(kEntityContourZone, first, second, model)
{
}

void FContourZoneScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw)
{
    NoteGeometryChange();
    // The result can be ignored, because nothing is built on top of the common segment.
    BuildSegmentEntities(window, area, 6, "Contr", "Contr T", "Contr N", "BYLAYER", uflag, redraw);
}

FDXFScreenEntity::FDXFScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second, FPolylineObject* model)
    : FGVSObjectScreenEntity(kEntityDXF, first, second, model)
{
}

void FDXFScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw)
{
    NoteGeometryChange();
    // Differs from the contour zone in colour and layers only: colour 0 instead of 6, on the DXF
    // layers.
    BuildSegmentEntities(window, area, 0, "DXF", "DXF T", "DXF N", "BYLAYER", uflag, redraw);
}
