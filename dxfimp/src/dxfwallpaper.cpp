// The background importer (see dxfimp/dxfwallpaper.h). The drawing stays drawing-kernel entities:
// ConvertEntity converts their coordinates to feet in place and turns ellipses and splines into
// polylines the kernel draws; nothing becomes a run object.
#include <dxfimp/dxfwallpaper.h>

#include <dxfimp/dxffileimport.h>  // kDXFBackgroundLayer

#include <ui/ftgdata.h>

#include <nobject/dictclasses.h>

#include <tg/tg_dxf.h>
#include <tg/tg_list.h>

#include <cmath>
#include <cstdlib>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kFullTurnTolerance = 1e-6;
// Polyline flags: closed (1) with 32, the flag of a converted plain polyline (4), and the vertex
// flag of a spline frame control point.
constexpr int16_t kClosedPolyline = 33;
constexpr int16_t kSplineFit = 4;
constexpr int16_t kFrameControl = 16;
constexpr int16_t kSplineClosed = 1;

void Scale(TG_PNT_3D& point, const int32_t* units) { ScaleDXFCoordinates(&point.x, &point.y, &point.z, units); }

// A POLYLINE record with the vertices-follow word 1 and an empty vertex list; null when memory fails.
TG_POLYLINE_ENT* NewPolylineRecord() {
    TG_POLYLINE_ENT* record = TG_CREATE_POLYLINE_ENT();
    if (record == nullptr) return nullptr;
    record->vertices = LL_CREATE_LIST();
    if (record->vertices == nullptr) {
        std::free(record);
        return nullptr;
    }
    record->follow = 1;
    return record;
}

}  // namespace

FDXFWallpaperImport::FDXFWallpaperImport(FWindow* window, const char* path, OdBase* database)
    : FDXFInput(window, path, database) {}

void FDXFWallpaperImport::KeepEntity(TG_ENTITY* entity) {
    if (entity == nullptr) return;
    TG_DXFI_GET_B_GROUPS(entity, static_cast<int16_t>(LayerGroup()), kDXFBackgroundLayer);
    TG_DXFI_GET_B_GROUPS(entity, static_cast<int16_t>(LinetypeGroup()), "BYLAYER");
    TG_DXFI_GET_B_GROUPS(entity, static_cast<int16_t>(ColourGroup()), "256");
}

// Turns the entity into a POLYLINE carrying record, in place: its old data is freed, and its item
// of the entity list (the current one during the entity pass) is re-tagged.
static void BecomePolyline(TG_DATA_AREA* area, TG_ENTITY* entity, TG_POLYLINE_ENT* record) {
    TG_PURGE_ENTITY_DATA(entity);
    entity->type = TG_POLYLINE;
    entity->data = record;
    LL_LIST* list = area != nullptr ? area->entities : nullptr;
    if (list != nullptr && list->curr != nullptr && list->curr->data == entity) list->curr->type = TG_POLYLINE;
}

bool FDXFWallpaperImport::ConvertEntity(TG_ENTITY* entity) {
    if (entity == nullptr) return false;
    if (entity->data == nullptr) {
        ReportNoData(Window(), "No Data", __FILE__, __LINE__);
        return false;
    }
    const int32_t* units = UnitsIndexPointer();
    switch (entity->type) {
    case TG_POINT:
        Scale(static_cast<TG_PNT_ENT*>(entity->data)->point, units);
        break;
    case TG_LINE:
    case TG_3DLINE: {
        auto* line = static_cast<TG_LINE_ENT*>(entity->data);
        Scale(line->start, units);
        Scale(line->end, units);
        break;
    }
    case TG_CIRCLE:
    case TG_ARC: {
        // An ARC record begins with the CIRCLE record's centre and radius.
        auto* circle = static_cast<TG_CIRCLE_ENT*>(entity->data);
        Scale(circle->centre, units);
        ScaleDXFValue(&circle->radius, units);
        break;
    }
    case TG_TRACE:
    case TG_SOLID:
        for (TG_PNT_3D& corner : static_cast<TG_SOLID_ENT*>(entity->data)->corner) Scale(corner, units);
        break;
    case TG_3DFACE:
        for (TG_PNT_3D& corner : static_cast<TG_3DFACE_ENT*>(entity->data)->corner) Scale(corner, units);
        break;
    case TG_TEXT: {
        // The height goes with the place, so that the text keeps its size against the drawing.
        auto* text = static_cast<TG_TEXT_ENT*>(entity->data);
        Scale(text->insert, units);
        Scale(text->align, units);
        ScaleDXFValue(&text->height, units);
        break;
    }
    case TG_INSERT: {
        // The block's own entities keep the file's unit: the insert's scales carry the factor.
        auto* insert = static_cast<TG_INSERT_ENT*>(entity->data);
        Scale(insert->insert, units);
        ScaleDXFValue(&insert->xscale, units);
        ScaleDXFValue(&insert->yscale, units);
        ScaleDXFValue(&insert->zscale, units);
        break;
    }
    case TG_POLYLINE: {
        if (!IsSimplePolyline(entity)) return false;
        auto* polyline = static_cast<TG_POLYLINE_ENT*>(entity->data);
        if (polyline->flags == 0) polyline->flags = kSplineFit;
        const bool splineFit = (polyline->flags & kSplineFit) != 0;
        // Every simple polyline is converted, closed, curve-fit and 3-D ones included: a drawing
        // in metres must not keep some of its lines in metres.
        LL_LIST* vertices = polyline->vertices;
        for (LL_ITEM* item = vertices->head; item != nullptr;) {
            LL_ITEM* next = item->next;
            auto* vertex = static_cast<TG_ENTITY*>(item->data);
            auto* data = vertex != nullptr ? static_cast<TG_VERTEX_ENT*>(vertex->data) : nullptr;
            if (data != nullptr) Scale(data->point, units);
            if (splineFit && data != nullptr && (data->flags & kFrameControl) != 0) {
                vertices->curr = item;
                LL_DELETE_LIST_ITEM(vertices, 4, 0);
                TG_PURGE_ENTITY(vertex);
            }
            item = next;
        }
        break;
    }
    case TG_ELLIPSE: {
        auto* ellipse = static_cast<TG_ELLIPSE_ENT*>(entity->data);
        TG_POLYLINE_ENT* record = NewPolylineRecord();
        if (record == nullptr) return false;
        Scale(ellipse->centre, units);
        Scale(ellipse->major, units);
        EllipseToVertices(ellipse, record->vertices);
        if (std::fabs(ellipse->end - ellipse->start - kTwoPi) < kFullTurnTolerance) record->flags += kClosedPolyline;
        BecomePolyline(DataArea(), entity, record);
        break;
    }
    case TG_SPLINE: {
        auto* spline = static_cast<TG_SPLINE_ENT*>(entity->data);
        TG_POLYLINE_ENT* record = NewPolylineRecord();
        if (record == nullptr) return false;
        SplineToVertices(spline, record->vertices, units, true);
        if ((spline->flags & kSplineClosed) != 0) record->flags += kClosedPolyline;
        BecomePolyline(DataArea(), entity, record);
        break;
    }
    default:
        break;
    }
    return false;
}

bool FDXFWallpaperImport::DiscardEntity(TG_ENTITY* entity) {
    if (entity == nullptr) return true;
    switch (entity->type) {
    case TG_LINE: case TG_CIRCLE: case TG_ARC: case TG_3DLINE: case TG_INSERT:
    case TG_TRACE: case TG_SOLID: case TG_3DFACE: case TG_DIMENSION: case TG_TEXT:
        return false;
    case TG_POLYLINE:
        return !IsSimplePolyline(entity);
    default:
        return true;
    }
}

void FDXFWallpaperImport::Finish(FTGData* drawing, int entitiesBefore) {
    if (drawing == nullptr || !FileRead() || entitiesBefore < 1 || ScreenGlobals() == nullptr) return;
    FPoint* minimum = drawing->ExtentsMinimum();
    FPoint* maximum = drawing->ExtentsMaximum();
    if (minimum == nullptr || maximum == nullptr) return;
    double e[6];
    for (int i = 0; i < 6; ++i) {
        e[i] = ScreenGlobals()->extents[i];
        ScaleDXFValue(&e[i], UnitsIndexPointer());
    }
    minimum->X() = e[0];
    minimum->Y() = e[1];
    minimum->Z() = e[2];
    maximum->X() = e[3];
    maximum->Y() = e[4];
    maximum->Z() = e[5];
}
