#pragma once
// Small utilities of the drawing layer and the views: the record of an object segment cut by a skew
// section line (FSkewSelectObject), predicates over screen entities for list searches, the report of
// a drawing-kernel failure (ReportTGError), the binding of a device context to a drawing's screen
// globals (BindDC, BindPaintDC) and the 4 x 4 transforms of tablet registration and drawing import
// (MatrixCopy4x4, TransformFPoint).
#include "scrnenty/scrnenty.h"

#include <nobject/dictclasses.h>

#include <cstdint>
#include <string>

// True when the two points have equal x, y and z (exact comparison of the stored 32-bit values).
bool operator==(const FPoint& a, const FPoint& b);

// One object segment cut by a skew section line: the segment's point references, the object's
// reference, the cut entity's type (the object's kind) and the cut point. No virtual functions; a
// plain record the skew lists own.
class FSkewSelectObject
{
public:
    // Each reference is a copy of the entity's one when the entity has it (responsible when that
    // one is; without the class handles it had looked up), else empty. The entity's type is kept;
    // the cut point is copied (x, y, z and its number word).
    FSkewSelectObject(const FScreenEntity& entity, const FPoint& cut);
    FSkewSelectObject(const FSkewSelectObject&) = delete;
    FSkewSelectObject& operator=(const FSkewSelectObject&) = delete;

    // Equal cut points (x, y, z exactly) and equal object, second-point and first-point references.
    bool operator==(const FSkewSelectObject& other) const;

    FPointOnDemand& GetFirstPoint() { return firstPoint; }
    FPointOnDemand& GetSecondPoint() { return secondPoint; }
    FPolylineObjectOnDemand& GetObject() { return object; }
    const FPoint& GetCutPoint() const { return cutPoint; }
    // The type of the entity cut: the kind index of the object (FScreenEntityType).
    int32_t GetEntityType() const { return entityType; }

private:
    FPointOnDemand firstPoint;
    FPointOnDemand secondPoint;
    FPolylineObjectOnDemand object;
    int32_t entityType;
    FPoint cutPoint;
};

// Predicates over screen entities: the entity under test and the entity to compare with. Both must
// be non-null.
using FScreenEntityPredicate = bool (*)(FScreenEntity* entity, FScreenEntity* other);
// other's IsSameAs answers true for entity (same kind, same object, same two points).
bool EntityEquals(FScreenEntity* entity, FScreenEntity* other);
// The two model-object references are equal (two entities without object count as equal).
bool EntitySameObject(FScreenEntity* entity, FScreenEntity* other);
// The model-object references differ.
bool EntityOtherObject(FScreenEntity* entity, FScreenEntity* other);
// The entity types differ.
bool EntityOtherType(FScreenEntity* entity, FScreenEntity* other);
// Different entities, and the first point of one lies on the second point of the other in plan
// (|a - b| <= |b| x 1e-7 + 1e-7 in x and in y, b the other entity's point), tried entity-first /
// other-second, then entity-second / other-first. A point that fails to load is reported
// (ReportDbError, no window) and gives false.
bool EntitiesJoinEndToEnd(FScreenEntity* entity, FScreenEntity* other);
// The same entity, or a point of entity with the same database identity as a point of other
// (first-first, second-first, first-second, second-second).
bool EntitiesSharePoint(FScreenEntity* entity, FScreenEntity* other);

// Shows "TGCAD Error (<code>) at line: <line> of <source> \n" (at most 251 characters) in a message
// box with the caption "TGCAD Error", the stop icon and OK, owned by window (or none).
void ReportTGError(FWindow* window, int32_t code, const char* source, int32_t line);
// The text ReportTGError shows.
std::string FormatTGError(int32_t code, const char* source, int32_t line);

// When the data area and its screen globals exist, the screen globals draw on dc from now on.
void BindDC(TG_DATA_AREA* area, gdi::HDC dc);
// The same for the device context of a paint (the paint's clipping is the device context's own).
void BindPaintDC(TG_DATA_AREA* area, gdi::HDC dc);

// Copies the 16 doubles of a 4 x 4 matrix, row by row.
void MatrixCopy4x4(const double source[16], double destination[16]);
// out's x, y, z := in's x, y, z transformed by matrix (row vector times matrix, as the kernel's
// TG_TRANSFORMPNT3D); out's number is kept.
void TransformFPoint(const double matrix[16], const FPoint& in, FPoint& out);
