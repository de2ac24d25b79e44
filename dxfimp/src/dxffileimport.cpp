// The file importer: DXF geometry as FDXFPolyline objects of the run, and the deletion of a run's
// DXF polylines (see dxfimp/dxffileimport.h).
//
// Every point is a persistent object of its own, stored as soon as it is made; every polyline is
// stored and released before the next entity is taken. The first database failure is reported once
// and ends the import (ProcessDXF stops at it); the caller's transaction takes back what was made.
#include <dxfimp/dxffileimport.h>

#include <ui/odaxdoc.h>
#include <ui/shellservices.h>

#include <appsvc/dberror.h>

#include <calcsnd/calcexception.h>
#include <calcsnd/calcmessage.h>

#include <nobject/dictclasses.h>

#include <odcore/odbase.h>
#include <odcore/odcallback.h>

#include <tg/tg_arc2d.h>
#include <tg/tg_curve3d.h>
#include <tg/tg_dxf.h>
#include <tg/tg_geom2d.h>
#include <tg/tg_geom3d.h>
#include <tg/tg_list.h>
#include <tg/tg_services.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegreesPerRadian = 360.0 / kTwoPi;
// The largest angular step of circles, arcs and bulges, degrees; the arc length per step, in the
// file's unit.
constexpr double kLargestStep = 10.0;
constexpr double kArcLengthPerStep = 10.0;
// The bulge step is reckoned with this rounded 2 pi, as the drawings imported so far were.
constexpr double kBulgeTwoPi = 6.2832;
// Fourth corner of traces, solids and faces; full turn of an ellipse.
constexpr double kCornerTolerance = 1e-6;
// Polyline and vertex flags.
constexpr int16_t kPolylineClosed = 1;
constexpr int16_t kPolylineClosedMesh = 32;
constexpr int16_t kVertexFrameControl = 16;
// Spline flags that make the polyline closed.
constexpr int16_t kSplinePeriodic = 2;
constexpr int16_t kSplineRational = 4;

FDXFPointStoreHook pointStoreHook = nullptr;

int CountOf(const LL_LIST* list) { return list != nullptr ? list->count : 0; }

// The internal-consistency report of an entity without data; the import goes on after it.
void ReportNoData(FWindow* window, const char* text, int line) {
    try {
        CalcBreak(window, text, "dxfimp/dxffileimport.cpp", line);
    } catch (const FCalculationBreak&) {
        // Cancel ends nothing here: the entity is simply not converted.
    }
}

// The angular step of a circle or arc of that radius: 10 units of arc, at most 10 degrees; a
// radius that is not a positive number takes the largest step.
double CircleStep(double radius) {
    const double step = (kArcLengthPerStep / (kTwoPi * radius)) * 360.0;
    return step > 0.0 && step <= kLargestStep ? step : kLargestStep;
}

TG_PNT_2D OnCircle(const TG_PNT_3D& centre, double radius, double degrees) {
    const double a = degrees / kDegreesPerRadian;
    return TG_PNT_2D{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
}

const TG_VERTEX_ENT* VertexData(const LL_ITEM* item) {
    const auto* vertex = item != nullptr ? static_cast<const TG_ENTITY*>(item->data) : nullptr;
    return vertex != nullptr ? static_cast<const TG_VERTEX_ENT*>(vertex->data) : nullptr;
}

// The next vertex after item that is not a frame control point.
const LL_ITEM* NextUsedVertex(const LL_ITEM* item) {
    for (item = item->next; item != nullptr; item = item->next) {
        const TG_VERTEX_ENT* data = VertexData(item);
        if (data != nullptr && (data->flags & kVertexFrameControl) == 0) return item;
    }
    return nullptr;
}

void PurgeVertexList(LL_LIST* list) {
    if (list == nullptr) return;
    while (list->head != nullptr) TG_PURGE_ENTITY(static_cast<TG_ENTITY*>(LL_DELETE_LIST_ITEM(list, 0, 0)));
    LL_PURGE_LIST(list);
}

void PurgePointList(LL_LIST* list) {
    if (list == nullptr) return;
    while (list->head != nullptr) std::free(LL_DELETE_LIST_ITEM(list, 0, 0));
    LL_PURGE_LIST(list);
}

void ScaleCorners(TG_PNT_3D* corners, const int32_t* units) {
    for (int i = 0; i < 4; ++i) ScaleDXFCoordinates(&corners[i].x, &corners[i].y, &corners[i].z, units);
}

}  // namespace

void SetDXFPointStoreHook(FDXFPointStoreHook hook) { pointStoreHook = hook; }

FDXFFileImport::FDXFFileImport(FWindow* window, const char* path, OdBase* database)
    : FDXFInput(window, path, database) {}

int FDXFFileImport::Fail(int status, int line) {
    if (FailureStatus() == 0) ReportDbError(Window(), status, kDXFImportSource, line);
    SetFailureStatus(status);
    return status;
}

// ---- making polylines and points ------------------------------------------------------------------

FDXFPolyline* FDXFFileImport::NewDXFPolyline(OdBase* database, int16_t closed) {
    auto* polyline = new FDXFPolyline();
    const int r = polyline->Assign(database);
    if (r < 0) {
        Fail(r, __LINE__);
        polyline->Forget();
        return nullptr;
    }
    polyline->theClosed = closed;
    polyline->theMaxPoints = 0;
    return polyline;
}

int FDXFFileImport::AddDXFPoint(FDXFPolyline* polyline, OdBase* database, const int32_t* units, double x,
                                double y, double z) {
    if (FailureStatus() != 0) return FailureStatus();
    if (polyline->theMaxPoints >= kDXFPolylineMostPoints) return 0;
    auto* point = new FPoint(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0);
    ScaleDXFPoint(point, units);
    int r = pointStoreHook != nullptr ? pointStoreHook(pointsStored) : 0;
    if (r >= 0) r = point->Assign(database);
    if (r >= 0) r = point->Store(OdDEEP);
    if (r >= 0) r = polyline->thePoints.Append(point, 0);
    point->Forget();
    if (r < 0) return Fail(r, __LINE__);
    ++pointsStored;
    ++polyline->theMaxPoints;
    return 0;
}

int FDXFFileImport::FinishPolyline(FDXFPolyline* polyline) {
    int r = 0;
    if (FailureStatus() == 0 && polyline->theMaxPoints > 0) {
        r = polyline->Store(OdDEEP);
        if (r < 0) Fail(r, __LINE__);
    }
    polyline->Forget();
    return r < 0 ? r : 0;
}

bool FDXFFileImport::PolylineThrough(const TG_PNT_3D* const* points, int count, int16_t closed) {
    FDXFPolyline* polyline = NewDXFPolyline(Database(), closed);
    if (polyline == nullptr) return false;
    for (int i = 0; i < count; ++i)
        AddDXFPoint(polyline, Database(), UnitsIndexPointer(), points[i]->x, points[i]->y, points[i]->z);
    FinishPolyline(polyline);
    return true;
}

bool FDXFFileImport::PolylineOfVertices(const LL_LIST* list, int16_t closed, const double* z) {
    FDXFPolyline* polyline = NewDXFPolyline(Database(), closed);
    if (polyline == nullptr) return false;
    for (const LL_ITEM* item = list != nullptr ? list->head : nullptr; item != nullptr; item = item->next) {
        const TG_VERTEX_ENT* vertex = VertexData(item);
        if (vertex == nullptr) continue;
        AddDXFPoint(polyline, Database(), UnitsIndexPointer(), vertex->point.x, vertex->point.y,
                    z != nullptr ? *z : vertex->point.z);
    }
    FinishPolyline(polyline);
    return true;
}

void FDXFFileImport::ArcPoints(FDXFPolyline* polyline, const TG_PNT_3D& centre, double radius, double start,
                               double end) {
    double step = CircleStep(radius);
    if (!std::isfinite(start) || !std::isfinite(end)) return;
    // Angles of any size: brought into one turn, so that the sweep is at most 360 degrees.
    if (std::fabs(start) > 360.0 || std::fabs(end) > 360.0) {
        start = std::fmod(start, 360.0);
        end = std::fmod(end, 360.0);
    }
    double sweep = end - start;
    if (end < start) {
        sweep = 360.0 - (start - end);
        end += 360.0;
    }
    // A polyline holds at most kDXFPolylineMostPoints points: a huge radius gets longer steps.
    if (sweep / step > kDXFPolylineMostPoints - 2) step = sweep / (kDXFPolylineMostPoints - 2);
    const int32_t* units = UnitsIndexPointer();
    TG_PNT_2D point = OnCircle(centre, radius, start);
    AddDXFPoint(polyline, Database(), units, point.x, point.y, centre.z);
    if (step < sweep) {
        TG_MATRIX_2D turn;
        const TG_PNT_2D pivot{centre.x, centre.y};
        TG_ROTATIONMATRIX2D(step, &pivot, &turn);
        for (int k = 1; start + k * step < end && FailureStatus() == 0; ++k) {
            TG_PNT_2D turned{};
            TG_TRANSFORMPNT2D(&turn, &point, &turned);
            point = turned;
            AddDXFPoint(polyline, Database(), units, point.x, point.y, centre.z);
        }
    }
    const TG_PNT_2D last = OnCircle(centre, radius, end);
    AddDXFPoint(polyline, Database(), units, last.x, last.y, centre.z);
}

bool FDXFFileImport::ConvertPolyline(const TG_POLYLINE_ENT& data) {
    const LL_LIST* vertices = data.vertices;
    const int16_t closed =
        CountOf(vertices) >= 3 && (data.flags & (kPolylineClosed | kPolylineClosedMesh)) != 0 ? 1 : 0;
    FDXFPolyline* polyline = NewDXFPolyline(Database(), closed);
    if (polyline == nullptr) return false;
    const int32_t* units = UnitsIndexPointer();
    for (const LL_ITEM* item = vertices->head; item != nullptr && FailureStatus() == 0; item = item->next) {
        const TG_VERTEX_ENT* vertex = VertexData(item);
        if (vertex == nullptr || (vertex->flags & kVertexFrameControl) != 0) continue;
        const LL_ITEM* nextItem = NextUsedVertex(item);
        // The closing segment of a closed polyline stays straight: the last bulge is not used.
        if (vertex->bulge == 0.0 || nextItem == nullptr || !std::isfinite(vertex->bulge)) {
            AddDXFPoint(polyline, Database(), units, vertex->point.x, vertex->point.y, vertex->point.z);
            continue;
        }
        const TG_VERTEX_ENT* next = VertexData(nextItem);
        const TG_PNT_2D from{vertex->point.x, vertex->point.y};
        const TG_PNT_2D to{next->point.x, next->point.y};
        TG_ARC_2D arc{};
        TG_ARC_SEB(&from, &to, vertex->bulge, &arc);
        const double length = TG_ARCLENGTH(&arc);
        const double included = 4.0 * std::atan(std::fabs(vertex->bulge)) * kDegreesPerRadian;
        double step = (kArcLengthPerStep / length) * kBulgeTwoPi;
        if (!(step > 0.0) || step > kLargestStep) step = kLargestStep;
        const double segments = std::min(std::trunc(included / step) + 1.0, kDXFPolylineMostPoints - 1.0);
        const auto n = static_cast<int16_t>(segments);
        TG_ARC_2D radians = arc;
        radians.unit = 0;
        radians.start = arc.start / kDegreesPerRadian;
        radians.end = arc.end / kDegreesPerRadian;
        LL_LIST* points = LL_CREATE_LIST();
        if (points == nullptr) {
            AddDXFPoint(polyline, Database(), units, vertex->point.x, vertex->point.y, vertex->point.z);
            continue;
        }
        TG_ARC_PNTS_3D(&radians, n, vertex->point.z, points);
        // The arc runs counter-clockwise: for a negative bulge from the next vertex to this one,
        // so its points are taken from the end. The last point, on the next vertex, is the next
        // vertex's.
        const bool backwards = vertex->bulge < 0.0;
        const LL_ITEM* p = backwards ? points->tail : points->head;
        for (int i = 0; i < n && p != nullptr; ++i, p = backwards ? p->prev : p->next) {
            const auto* at = static_cast<const TG_POLY_3D*>(p->data);
            AddDXFPoint(polyline, Database(), units, at->x, at->y, at->z);
        }
        PurgePointList(points);
    }
    FinishPolyline(polyline);
    return true;
}

// ---- the importer's choices ---------------------------------------------------------------------

bool FDXFFileImport::ConvertEntity(TG_ENTITY* entity) {
    if (entity == nullptr || FailureStatus() != 0) return false;
    const int16_t kind = entity->type;
    switch (kind) {
    case TG_LINE: case TG_3DLINE: case TG_CIRCLE: case TG_ARC: case TG_TRACE: case TG_SOLID:
    case TG_3DFACE: case TG_POLYLINE: case TG_ELLIPSE: case TG_SPLINE:
        break;
    default:
        return false;
    }
    if (entity->data == nullptr) {
        ReportNoData(Window(), "No Data", __LINE__);
        return false;
    }
    switch (kind) {
    case TG_LINE:
    case TG_3DLINE: {
        const auto* line = static_cast<const TG_LINE_ENT*>(entity->data);
        const TG_PNT_3D* ends[] = {&line->start, &line->end};
        return PolylineThrough(ends, 2, 0);
    }
    case TG_CIRCLE:
    case TG_ARC: {
        const auto* circle = static_cast<const TG_CIRCLE_ENT*>(entity->data);
        const double step = CircleStep(circle->radius);
        double start = 0.0;
        double end = 360.0 - step;
        int16_t closed = 1;
        if (kind == TG_ARC) {
            const auto* arc = static_cast<const TG_ARC_ENT*>(entity->data);
            start = arc->start;
            end = arc->end;
            closed = 0;
        }
        FDXFPolyline* polyline = NewDXFPolyline(Database(), closed);
        if (polyline == nullptr) return false;
        ArcPoints(polyline, circle->centre, circle->radius, start, end);
        FinishPolyline(polyline);
        return true;
    }
    case TG_3DFACE:
    case TG_TRACE:
    case TG_SOLID: {
        const TG_PNT_3D* c = static_cast<const TG_SOLID_ENT*>(entity->data)->corner;
        if (kind == TG_3DFACE) {
            const auto* face = static_cast<const TG_3DFACE_ENT*>(entity->data);
            c = face->corner;
            if (face->flags != 0) {
                // One open polyline per visible edge; none when every edge is invisible.
                bool made = false;
                for (int edge = 0; edge < 4; ++edge) {
                    if ((face->flags & (1 << edge)) != 0) continue;
                    const TG_PNT_3D* ends[] = {&c[edge], &c[(edge + 1) % 4]};
                    made = PolylineThrough(ends, 2, 0) || made;
                }
                return made;
            }
        }
        const bool fourth = TG_DISTANCESPACE(&c[3], &c[2]) > kCornerTolerance;
        const TG_PNT_3D* corners[4] = {&c[0], &c[1], &c[2], &c[3]};
        int count = fourth ? 4 : 3;
        if (kind == TG_SOLID && fourth) {
            // A solid's corners run 1, 2, 4, 3 around its outline.
            corners[2] = &c[3];
            corners[3] = &c[2];
        }
        return PolylineThrough(corners, count, 1);
    }
    case TG_POLYLINE:
        if (!IsSimplePolyline(entity)) return false;
        return ConvertPolyline(*static_cast<const TG_POLYLINE_ENT*>(entity->data));
    case TG_ELLIPSE: {
        const auto* ellipse = static_cast<const TG_ELLIPSE_ENT*>(entity->data);
        LL_LIST* vertices = LL_CREATE_LIST();
        if (vertices == nullptr) return false;
        EllipseToVertices(ellipse, vertices);
        const int16_t closed = std::fabs(ellipse->end - ellipse->start - kTwoPi) < kCornerTolerance ? 1 : 0;
        const double z = ellipse->centre.z;
        const bool made = PolylineOfVertices(vertices, closed, &z);
        PurgeVertexList(vertices);
        return made;
    }
    case TG_SPLINE: {
        const auto* spline = static_cast<const TG_SPLINE_ENT*>(entity->data);
        LL_LIST* vertices = LL_CREATE_LIST();
        if (vertices == nullptr) return false;
        SplineToVertices(spline, vertices, UnitsIndexPointer(), false);
        const int16_t closed = (spline->flags & (kSplinePeriodic | kSplineRational)) != 0 ? 1 : 0;
        const bool made = PolylineOfVertices(vertices, closed, nullptr);
        PurgeVertexList(vertices);
        return made;
    }
    default:
        return false;
    }
}

bool FDXFFileImport::DiscardEntity(TG_ENTITY* entity) {
    if (entity == nullptr) return true;
    switch (entity->type) {
    case TG_TRACE: case TG_SOLID: case TG_TEXT: case TG_3DFACE: case TG_DIMENSION: case TG_INSERT:
        return false;
    default:
        return true;
    }
}

void FDXFFileImport::KeepEntity(TG_ENTITY* entity) {
    if (entity == nullptr) return;
    if (entity->data == nullptr) {
        ReportNoData(Window(), "No data", __LINE__);
        return;
    }
    const int32_t* units = UnitsIndexPointer();
    switch (entity->type) {
    case TG_TRACE:
    case TG_SOLID:
        ScaleCorners(static_cast<TG_SOLID_ENT*>(entity->data)->corner, units);
        break;
    case TG_3DFACE:
        ScaleCorners(static_cast<TG_3DFACE_ENT*>(entity->data)->corner, units);
        break;
    case TG_TEXT: {
        auto* text = static_cast<TG_TEXT_ENT*>(entity->data);
        ScaleDXFCoordinates(&text->insert.x, &text->insert.y, &text->insert.z, units);
        break;
    }
    case TG_INSERT: {
        auto* insert = static_cast<TG_INSERT_ENT*>(entity->data);
        ScaleDXFCoordinates(&insert->insert.x, &insert->insert.y, &insert->insert.z, units);
        break;
    }
    default:
        break;
    }
    TG_DXFI_GET_B_GROUPS(entity, static_cast<int16_t>(LayerGroup()), kDXFBackgroundLayer);
    TG_DXFI_GET_B_GROUPS(entity, static_cast<int16_t>(LinetypeGroup()), "BYLAYER");
    TG_DXFI_GET_B_GROUPS(entity, static_cast<int16_t>(ColourGroup()), "256");
}

int FDXFFileImport::PurgeRunObjects(FGaugeDialog* gauge) { return PurgeDXFPolylines(Database(), gauge); }

// ---- shared functions ------------------------------------------------------------------------------

void ScaleDXFPoint(FPoint* point, const int32_t* units) {
    if (point == nullptr) return;
    const double factor = DXFUnitFactor(units);
    point->X() = static_cast<double>(point->GetX()) * factor;
    point->Y() = static_cast<double>(point->GetY()) * factor;
    point->Z() = static_cast<double>(point->GetZ()) * factor;
}

int PurgeDXFPolylines(OdBase* database, FGaugeDialog* gauge) {
    if (database == nullptr) return 0;
    FDXFPolylineAllSet extent(database);
    if (gauge != nullptr) gauge->SetRange(0, static_cast<int>(extent.GetNum()));
    // Without a transaction a deleted polyline leaves the extent at once, and the next one is at
    // the start; inside one it stays until the commit, and the walk moves on.
    const bool immediate = database->TransactionLevel() == 0;
    uiframe::TWindow* window = gauge != nullptr ? AsTWindow(gauge->Parent()) : nullptr;
    int count = 0;
    int status = extent.Seek(0, OdSTART);
    while (status == 0) {
        FDXFPolyline* polyline = nullptr;
        const int got = extent.Get(polyline, 0, OdCURRENT, nullptr, nullptr);
        if (polyline == nullptr) {
            const int failed = got < 0 ? got : OdERR_END_OF_SET;
            ReportDbError(AsFWindow(window), failed, kDXFImportSource, __LINE__);
            return failed;
        }
        const int deleted = polyline->Delete(OdSHALLOW);
        if (deleted < 0) {
            extent.Unget(polyline);
            ReportDbError(AsFWindow(window), deleted, kDXFImportSource, __LINE__);
            return deleted;
        }
        const int remaining = extent.Unget(polyline);
        if (remaining > 0) ReportDbWarning(window, kMsgDXFLinkCountNotZero, remaining, kDXFImportSource, __LINE__);
        ++count;
        if (gauge != nullptr) gauge->Step(count, 5, true);
        status = immediate ? extent.Seek(0, OdSTART) : extent.Seek(1, OdCURRENT);
    }
    return 0;
}
