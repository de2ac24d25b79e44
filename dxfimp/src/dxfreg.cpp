// Re-registration of imported DXF data: the run's DXF polylines and the background entities move
// by the run's DXF registration (rules at the head of dxfreg.h).
#include <dxfimp/dxfreg.h>

#include <ui/ftgdata.h>
#include <ui/gvsdoc.h>
#include <ui/gvsview.h>
#include <ui/iobjview.h>
#include <ui/shellservices.h>

#include <appsvc/cursor.h>
#include <appsvc/dberror.h>

#include <nobject/dictclasses.h>

#include <scrnenty/drawutil.h>

#include <tg/tg_entity.h>
#include <tg/tg_geom3d.h>
#include <tg/tg_list.h>

#include <cstring>

namespace {

// The list walk modes of the kernel's lists.
constexpr int16_t kListHead = 0;
constexpr int16_t kListNext = 2;

// The same point is passed as source and target, so it is moved in place.
void Transform(const TG_MATRIX_3D& matrix, TG_PNT_3D& point) {
    TG_TRANSFORMPNT3D(&matrix, &point, &point);
}

// The match is exact and case-sensitive, and an entity without a layer name never counts as
// background.
bool OnBackgroundLayer(const TG_ENTITY* entity) {
    return entity->layer != nullptr && std::strcmp(entity->layer, kDXFBackgroundLayer) == 0;
}

// Moves one background entity; → whether its kind is one that moves.
bool TransformEntity(TG_ENTITY* entity, const TG_MATRIX_3D& matrix, double rotation, double scale) {
    // This guard lets every case below dereference its cast data without a test of its own; such
    // an entity is not counted as moved.
    if (entity->data == nullptr) return false;
    switch (entity->type) {
    case TG_POINT:
        Transform(matrix, static_cast<TG_PNT_ENT*>(entity->data)->point);
        return true;
    case TG_LINE:
    case TG_3DLINE: {
        auto* line = static_cast<TG_LINE_ENT*>(entity->data);
        Transform(matrix, line->start);
        Transform(matrix, line->end);
        return true;
    }
    case TG_CIRCLE: {
        auto* circle = static_cast<TG_CIRCLE_ENT*>(entity->data);
        Transform(matrix, circle->centre);
        // The matrix moves only points, so a length such as the radius has to take the scale
        // separately. The rotation does not matter to a circle.
        circle->radius *= scale;
        return true;
    }
    case TG_ARC: {
        auto* arc = static_cast<TG_ARC_ENT*>(entity->data);
        Transform(matrix, arc->centre);
        // Both ends turn by the same angle, which keeps the sweep: an arc from 350 to 10 turned by
        // 20 runs from 10 to 30, as AddAngle brings 370 back to 10.
        arc->start = AddAngle(arc->start, rotation);
        arc->end = AddAngle(arc->end, rotation);
        arc->radius *= scale;
        return true;
    }
    // The corners of traces, solids and 3-D faces move with the lines around them, so the drawing
    // stays whole (their edges often lie on lines of the same drawing).
    case TG_TRACE:
    case TG_SOLID:
        for (TG_PNT_3D& corner : static_cast<TG_SOLID_ENT*>(entity->data)->corner) Transform(matrix, corner);
        return true;
    case TG_3DFACE:
        for (TG_PNT_3D& corner : static_cast<TG_3DFACE_ENT*>(entity->data)->corner) Transform(matrix, corner);
        return true;
    case TG_TEXT: {
        auto* text = static_cast<TG_TEXT_ENT*>(entity->data);
        Transform(matrix, text->insert);
        text->rotation = AddAngle(text->rotation, rotation);
        text->height *= scale;
        return true;
    }
    case TG_POLYLINE: {
        LL_LIST* vertices = static_cast<TG_POLYLINE_ENT*>(entity->data)->vertices;
        const int16_t count = vertices != nullptr ? LL_GET_LIST_COUNT(vertices) : 0;
        // The walk uses the list's own current pointer, so a caller that is itself walking this
        // vertex list would lose its place.
        if (count > 0) LL_SET_LIST_CURRPNTR(vertices, kListHead);
        for (int16_t i = 0; i < count; ++i) {
            auto* vertex = static_cast<TG_ENTITY*>(LL_GET_LIST_DATA(vertices));
            if (vertex == nullptr) break;
            // A vertex without data is passed over and the walk goes on, while a null list item
            // above ends it.
            if (vertex->data != nullptr) Transform(matrix, static_cast<TG_VERTEX_ENT*>(vertex->data)->point);
            LL_SET_LIST_CURRPNTR(vertices, kListNext);
        }
        return true;
    }
    case TG_INSERT: {
        auto* insert = static_cast<TG_INSERT_ENT*>(entity->data);
        // Only the reference is changed here, not the block it names, so several inserts of one
        // block each move once.
        Transform(matrix, insert->insert);
        insert->rotation = AddAngle(insert->rotation, rotation);
        insert->xscale *= scale;
        insert->yscale *= scale;
        return true;
    }
    default:
        return false;
    }
}

TG_MATRIX_3D RegistrationMatrix(const FPreferences& preferences) {
    TG_MATRIX_3D matrix{};
    // The flat registration is laid out row by row: element 7 goes to m[1][3].
    for (int i = 0; i < 16; ++i) matrix.m[i / 4][i % 4] = preferences.theDXFRegistration[i];
    return matrix;
}

// The other views of the run redraw.
void RedrawOtherViews(FInputObjectView* view) {
    NotifyViewsEvent(view, vnRedraw, 1, false);
}

}  // namespace

// The result lies in 0 to 360 with both ends possible, since exactly 360 is not reduced. For
// example 350 + 20 gives 10, and 10 - 30 gives 340.
double AddAngle(double angle, double add) {
    double sum = angle + add;
    // The negated form also catches NaN, for which both comparisons are false. Within the limit
    // the loops below end after at most about 2.8 million steps.
    if (!(sum > -1e9 && sum < 1e9)) return sum;  // a broken angle is left as it is, never looped on
    while (sum > 360.0) sum -= 360.0;
    while (sum < 0.0) sum += 360.0;
    return sum;
}

std::size_t TransformBackgroundEntities(LL_LIST* entities, const TG_MATRIX_3D& matrix, double rotation,
                                        double scale) {
    if (entities == nullptr) return 0;
    std::size_t changed = 0;
    const int16_t count = LL_GET_LIST_COUNT(entities);
    if (count > 0) LL_SET_LIST_CURRPNTR(entities, kListHead);
    for (int16_t i = 0; i < count; ++i) {
        auto* entity = static_cast<TG_ENTITY*>(LL_GET_LIST_DATA(entities));
        if (entity == nullptr) break;
        // The layer is tested first, so entities of other layers are never altered; the count
        // covers only background entities of a kind that moves.
        if (OnBackgroundLayer(entity) && TransformEntity(entity, matrix, rotation, scale)) ++changed;
        LL_SET_LIST_CURRPNTR(entities, kListNext);
    }
    return changed;
}

// Moves the stored points of each DXF polyline and then renews its drawing entities from them.
// Once preferences are found, every way out calls Forget, also when the run has no polylines.
void TransformDXFObjects(FInputObjectView* view) {
    FGVSDocument* run = view != nullptr ? view->GetRunDocument() : nullptr;
    FPreferences* preferences = run != nullptr ? run->GetRunPreferences() : nullptr;
    if (preferences == nullptr) return;
    FDXFPolylineAllSet* extent = run->DXFPolylines();
    if (extent == nullptr || extent->GetNum() == 0) {
        preferences->Forget();
        return;
    }
    FWindow* owner = AsFWindow(view);
    SetWindowCursor(owner, kCursorWait);
    double matrix[16];
    for (int i = 0; i < 16; ++i) matrix[i] = preferences->theDXFRegistration[i];
    FTGData* data = view->GetDrawingData();
    const long polylines = static_cast<long>(extent->GetNum());
    for (long i = 0; i < polylines; ++i) {
        FDXFPolyline* polyline = nullptr;
        int r = extent->Get(polyline, i, OdSTART, nullptr, nullptr);
        if (r != 0 || polyline == nullptr) {
            // A Get that reports success but yields no object is reported as -2005. The break
            // leaves the outer loop, and the steps after it still run, so the cursor is reset.
            ReportDbError(owner, r != 0 ? r : -2005, kDXFRegistrationSource, __LINE__);
            break;
        }
        FPointOnDemandLSet& points = polyline->thePoints;
        const long count = static_cast<long>(points.GetNum());
        for (long j = 0; j < count; ++j) {
            FPoint* point = nullptr;
            r = points.Get(point, j, OdSTART);
            if (r != 0 || point == nullptr) {
                ReportDbError(owner, r != 0 ? r : -2005, kDXFRegistrationSource, __LINE__);
                break;
            }
            TransformFPoint(matrix, *point, *point);
            r = point->Store(OdDEEP);
            // The point is released before the store status is tested, so a failed Store does not
            // leave it held.
            points.Unget(point);
            if (r < 0) {
                ReportDbError(owner, r, kDXFRegistrationSource, __LINE__);
                break;
            }
        }
        // This has to follow the point loop, because the entities are to show the new coordinates,
        // and precede Unget, because it still uses the polyline.
        if (data != nullptr) data->AddObjectEntities(polyline, kEntitiesReplace, true, false);
        extent->Unget(polyline);
    }
    preferences->Forget();
    SetWindowCursor(owner, kCursorArrow);
    RedrawOtherViews(view);
}

// Works on the entity list of the drawing's data area and makes no database calls of its own,
// unlike TransformDXFObjects, which stores every point.
void TransformDXFBackground(FInputObjectView* view, FTGData* data) {
    FGVSDocument* run = view != nullptr ? view->GetRunDocument() : nullptr;
    FPreferences* preferences = run != nullptr ? run->GetRunPreferences() : nullptr;
    if (preferences == nullptr) return;
    TG_DATA_AREA* area = data != nullptr ? data->GetDataArea() : nullptr;
    if (area == nullptr || area->entities == nullptr) {
        preferences->Forget();
        return;
    }
    FWindow* owner = AsFWindow(view);
    SetWindowCursor(owner, kCursorWait);
    // Angle and scale are passed beside the matrix because radii, text heights and rotations are
    // not points. All three must describe the same registration, or a circle's centre and its
    // radius would no longer fit together.
    TransformBackgroundEntities(area->entities, RegistrationMatrix(*preferences), preferences->theDXFRegistrationAngle,
                                preferences->theDXFRegistrationScale);
    preferences->Forget();
    SetWindowCursor(owner, kCursorArrow);
    RedrawOtherViews(view);
}

// Callers reach the two functions through this table, so its entries do not point here until this
// has run.
void InstallDXFRegistration() {
    InputImportFunctions().transformDXFObjects = &TransformDXFObjects;
    InputImportFunctions().transformDXFBackground = &TransformDXFBackground;
}
