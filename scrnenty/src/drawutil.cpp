// Drawing utilities: the skew cut record, the screen-entity predicates of the list searches, the
// drawing-kernel error report, the device-context binding and the 4 x 4 point transform.
#include "scrnenty/drawutil.h"

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>
#include <odbasics/odmsgbox.h>

#include "tg/tg_geom3d.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kSource = "scrnenty/drawutil";

// The report buffer of the kernel's error message holds 252 characters with its terminator.
constexpr std::size_t kTGErrorBuffer = 252;

bool SameReference(const OdOnDemand* a, const OdOnDemand* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return *a == *b;
}

bool Coincide(double a, double b)
{
    return std::fabs(a - b) <= std::fabs(b) * 1e-7 + 1e-7;
}

// Loads the two points and tells whether a lies on b in plan; false after a reported failure.
bool PointsJoin(FPointOnDemand* aRef, FPointOnDemand* bRef, bool& failed)
{
    if (aRef == nullptr || bRef == nullptr)
        return false;
    FPoint* a = nullptr;
    int status = aRef->Get(a);
    if (status != 0) {
        ReportDbError(nullptr, status, kSource, __LINE__);
        failed = true;
        return false;
    }
    FPoint* b = nullptr;
    status = bRef->Get(b);
    if (status != 0) {
        aRef->Unget(a);
        ReportDbError(nullptr, status, kSource, __LINE__);
        failed = true;
        return false;
    }
    const bool join = Coincide(a->GetX(), b->GetX()) && Coincide(a->GetY(), b->GetY());
    bRef->Unget(b);
    aRef->Unget(a);
    return join;
}

// The references name the same stored point (references that name nothing share nothing).
bool SameIdentity(const FPointOnDemand* a, const FPointOnDemand* b)
{
    return a != nullptr && b != nullptr && a->IsValid() && b->IsValid() && a->GetRef() == b->GetRef();
}

} // namespace

bool operator==(const FPoint& a, const FPoint& b)
{
    return a.GetX() == b.GetX() && a.GetY() == b.GetY() && a.GetZ() == b.GetZ();
}

// ---- FSkewSelectObject ------------------------------------------------------------------------

// Each reference is copied when it is made, not made empty and then assigned: the assignment takes
// the target database's lock and the manager's section for every copy (a section line makes a
// thousand crossings), the copy constructor takes none. The copy holds what the assignment gave:
// target, bindings, responsibility (a responsible one remembers its target again) and a callback
// id of its own; only the class handles the copy takes over are cleared again, as a reference made
// empty and assigned has none until it looks them up.
FSkewSelectObject::FSkewSelectObject(const FScreenEntity& entity, const FPoint& cut)
    : firstPoint(entity.GetFirstPoint() != nullptr ? FPointOnDemand(*entity.GetFirstPoint()) : FPointOnDemand(nullptr)),
      secondPoint(entity.GetSecondPoint() != nullptr ? FPointOnDemand(*entity.GetSecondPoint())
                                                     : FPointOnDemand(nullptr)),
      object(entity.GetObject() != nullptr ? FPolylineObjectOnDemand(*entity.GetObject())
                                           : FPolylineObjectOnDemand(nullptr)),
      entityType(entity.GetEntityType()), cutPoint(cut.GetX(), cut.GetY(), cut.GetZ(), cut.theNumber)
{
    firstPoint.SetMetaTypeHandles(nullptr, nullptr);
    secondPoint.SetMetaTypeHandles(nullptr, nullptr);
    object.SetMetaTypeHandles(nullptr, nullptr);
}

bool FSkewSelectObject::operator==(const FSkewSelectObject& other) const
{
    return cutPoint == other.cutPoint && object == other.object && secondPoint == other.secondPoint &&
           firstPoint == other.firstPoint;
}

// ---- predicates -------------------------------------------------------------------------------

bool EntityEquals(FScreenEntity* entity, FScreenEntity* other)
{
    return other->IsSameAs(*entity);
}

bool EntitySameObject(FScreenEntity* entity, FScreenEntity* other)
{
    return SameReference(entity->GetObject(), other->GetObject());
}

bool EntityOtherObject(FScreenEntity* entity, FScreenEntity* other)
{
    return !SameReference(entity->GetObject(), other->GetObject());
}

bool EntityOtherType(FScreenEntity* entity, FScreenEntity* other)
{
    return entity->GetEntityType() != other->GetEntityType();
}

bool EntitiesJoinEndToEnd(FScreenEntity* entity, FScreenEntity* other)
{
    if (entity == other)
        return false;
    bool failed = false;
    if (PointsJoin(entity->GetFirstPoint(), other->GetSecondPoint(), failed))
        return true;
    if (failed)
        return false;
    return PointsJoin(entity->GetSecondPoint(), other->GetFirstPoint(), failed);
}

bool EntitiesSharePoint(FScreenEntity* entity, FScreenEntity* other)
{
    if (entity == other)
        return true;
    return SameIdentity(entity->GetFirstPoint(), other->GetFirstPoint()) ||
           SameIdentity(entity->GetSecondPoint(), other->GetFirstPoint()) ||
           SameIdentity(entity->GetFirstPoint(), other->GetSecondPoint()) ||
           SameIdentity(entity->GetSecondPoint(), other->GetSecondPoint());
}

// ---- reports and binding ----------------------------------------------------------------------

std::string FormatTGError(int32_t code, const char* source, int32_t line)
{
    char buffer[kTGErrorBuffer];
    std::snprintf(buffer, sizeof buffer, "TGCAD Error (%d) at line: %d of %s \n", static_cast<int>(code),
                  static_cast<int>(line), source != nullptr ? source : "");
    return buffer;
}

void ReportTGError(FWindow* window, int32_t code, const char* source, int32_t line)
{
    AskUser(window, FormatTGError(code, source, line), "TGCAD Error", OdMB_OK | OdMB_ICONERROR);
}

void BindDC(TG_DATA_AREA* area, gdi::HDC dc)
{
    if (area != nullptr && area->screen != nullptr)
        area->screen->hdc = dc;
}

void BindPaintDC(TG_DATA_AREA* area, gdi::HDC dc)
{
    BindDC(area, dc);
}

// ---- transforms -------------------------------------------------------------------------------

void MatrixCopy4x4(const double source[16], double destination[16])
{
    std::memcpy(destination, source, 16 * sizeof(double));
}

void TransformFPoint(const double matrix[16], const FPoint& in, FPoint& out)
{
    TG_MATRIX_3D m;
    std::memcpy(m.m, matrix, sizeof m.m);
    const TG_PNT_3D point{in.GetX(), in.GetY(), in.GetZ()};
    TG_PNT_3D result{0.0, 0.0, 0.0};
    TG_TRANSFORMPNT3D(&m, &point, &result);
    out.X() = result.x;
    out.Y() = result.y;
    out.Z() = result.z;
}
