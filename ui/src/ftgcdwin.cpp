// The drawing window: binding, painting, the device/world mapping, zoom, pan, rotation and the
// mouse and keyboard handling that drive them.
#include <ui/ftgcdwin.h>

#include <ui/shellservices.h>
#include <ui/statbar.h>

#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>

#include <nobject/dictclasses.h>

#include <scrnenty/drawutil.h>
#include <scrnenty/scrnenty.h>

#include <tg/tg_color.h>
#include <tg/tg_draw.h>
#include <tg/tg_geom3d.h>
#include <tg/tg_services.h>
#include <tg/tg_view.h>

#include <uiframe/application.h>

#include <gdi/gdi.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>

using uiframe::TPoint;

namespace {

// Paired with __LINE__ in the ReportTGError calls, so that a reported kernel error names the place
// that raised it.
constexpr const char* kSource = "ui\\ftgcdwin";

void SetPoint(FPoint& point, float x, float y, float z) {
    point.X() = x;
    point.Y() = y;
    point.Z() = z;
}

// Copies the coordinates alone. The target keeps its own theNumber, unlike a plain assignment of
// the points.
void CopyPoint(FPoint& to, const FPoint& from) {
    SetPoint(to, from.GetX(), from.GetY(), from.GetZ());
}

}  // namespace

// A new window has no kernel viewport yet. The extents of 0 to 1000 and the identity inverse
// matrix are placeholders until the first paint with drawing data calls SetTGData and zooms to
// what was built.
FTGCADWindow::FTGCADWindow(uiframe::TWindow* parent, double directionX, double directionY,
                           double directionZ, double lens)
    : uiframe::TWindow(parent, std::string(), nullptr),
      viewDirection{directionX, directionY, directionZ},
      lensLength(lens),
      selection(std::make_unique<FScreenEntityList>()),
      extentsMinimum(std::make_unique<FPoint>(0.0f, 0.0f, 0.0f, 0)),
      extentsMaximum(std::make_unique<FPoint>(1000.0f, 1000.0f, 1000.0f, 0)) {
    TG_GETIDMATRIX3D(&inverseMatrix);
}

FTGCADWindow::~FTGCADWindow() {
    // The selection refers to entities of the drawing data: emptied, never deleted.
    // The drawing data may be gone already: its screen globals are not touched here.
    if (selection) selection->Flush();
}

// Lets go of the kernel side but keeps drawingData, so the next Paint binds again. With
// keepZoomOnRebind set, that paint returns to the present extents instead of those of the rebuilt
// drawing.
void FTGCADWindow::Unbind(bool keepZoomOnRebind) {
    // The globals belong to the drawing's data area and outlive this binding, so their references
    // to this window and its device context are cleared before the pointer is dropped.
    if (screenGlobals != nullptr) {
        screenGlobals->hdc = nullptr;
        screenGlobals->hwnd = nullptr;
    }
    screenGlobals = nullptr;
    viewport = nullptr;
    keepZoom = keepZoomOnRebind;
    // The selection refers to entities without owning them, and a rebind builds the entities
    // again, so it must not be carried over.
    if (selection) selection->Flush();
}

void FTGCADWindow::BuildDrawing(FPoint& minimum, FPoint& maximum) {
    if (drawingData != nullptr) drawingData->BuildAllEntities(minimum, maximum);
}

// Runs at the end of SetTGData, so linetypes and layers exist before Paint goes on to
// BuildDrawing.
void FTGCADWindow::CreateDrawingTables() {
    if (drawingData == nullptr) return;
    drawingData->CreateLinetypes();
    drawingData->BuildLayerTable(&viewFilter, this, 0);
}

// Binds the window to the kernel: prepares the screen globals, creates one viewport record, enters
// it in the viewport table and makes it current. Without a data area or screen globals it returns
// with nothing changed. The caller learns the outcome by asking IsBound afterwards.
void FTGCADWindow::SetTGData() {
    if (drawingData == nullptr || drawingData->GetDataArea() == nullptr) return;
    TG_DATA_AREA* area = drawingData->GetDataArea();
    TG_SCRN_GLB* globals = area->screen;
    if (globals == nullptr) return;
    // The kernel draws in this window. The set-up below is done without a device context: its
    // clears would only fill the window in the kernel's background colour, which the paint that
    // binds covers at once.
    globals->hwnd = static_cast<gdi::Window*>(this);
    globals->hdc = nullptr;

    // Starting values that fit together: limits of 640 by 480 match the view height of 480, the
    // centre (320, 240) and the aspect of 640 / 480 given to the record below.
    TG_PNT_3D extMin{0, 0, 0}, extMax{640, 480, 500};
    TG_PNT_2D limMin{0, 0}, limMax{640, 480};
    TG_SET_DWG_EXTENTS(globals, &extMin, &extMax);
    TG_SET_DWG_LIMITS(globals, &limMin, &limMax);
    TG_INIT_GRAPHICS(globals, 0);

    TG_VPORT_TBL* record = TG_CREATE_VPORT_TBL();
    if (record == nullptr) {
        ReportTGError(AsFWindow(this), 0, kSource, __LINE__);
        globals->hwnd = nullptr;
        return;
    }
    TG_SET_VPORT_BDRY(0.0, 0.0, 1.0, 1.0, record);
    record->view_height = 480.0;
    record->view_centre = {320.0, 240.0};
    // Width over height of the kernel's records; the first zoom replaces it.
    record->aspect = 640.0 / 480.0;
    record->view_twist = 0.0;
    TG_SET_VPORT_VIEW(viewDirection[0], viewDirection[1], viewDirection[2], 320.0, 240.0, 0.0,
                      lensLength, record);
    // A negative slot means that the table did not take the record, so it is still this method's
    // to purge. After success the table holds it, and viewport is just a reference to it.
    const int16_t slot = TG_UPDATE_VPORT_TABLE(area, TG_ADD, 0, record);
    if (slot < 0) {
        tg_purge_table_record(TG_TBL_VPORT, record);
        ReportTGError(AsFWindow(this), 0, kSource, __LINE__);
        globals->hwnd = nullptr;
        return;
    }
    viewportIndex = slot;
    TG_SET_VPORT_STATUS(1, globals->vports[slot]);
    // The new viewport is switched on first. Viewport 0 is then switched off, unless the table
    // placed the new record in that very slot.
    if (slot != 0) TG_SET_VPORT_STATUS(0, globals->vports[0]);
    TG_SET_VIEWPORT(globals, slot);
    tg_init_vport_view(globals, slot);
    // The members are set only after both failure returns, which leave the window unbound, so a
    // later paint tries the binding again. UpdateInverseMatrix reads viewport and therefore has to
    // follow.
    screenGlobals = globals;
    viewport = record;
    UpdateInverseMatrix();
    TG_SET_UP_SCREEN(area);
    CreateDrawingTables();
}

// ---- painting ------------------------------------------------------------------------------

void FTGCADWindow::Paint(uiframe::TDC& dc, bool erase, uiframe::TRect& rect) {
    // Binding is put off until the first paint that finds a data area. The same path serves the
    // first display and the return after Unbind.
    if (!IsBound() && drawingData != nullptr && drawingData->GetDataArea() != nullptr) {
        SetTGData();
        if (IsBound()) {
            // BuildDrawing receives the extents members by reference and may overwrite them, so
            // the old zoom is copied beforehand in case keepZoom asks for it.
            FPoint keptMinimum(*extentsMinimum);
            FPoint keptMaximum(*extentsMaximum);
            BuildDrawing(*extentsMinimum, *extentsMaximum);
            if (!keepZoom) {
                // A fresh view gets a margin of 5 percent on each side: extents of 0 to 1000
                // become -50 to 1050.
                WidenExtents(0.05f);
            } else {
                CopyPoint(*extentsMinimum, keptMinimum);
                CopyPoint(*extentsMaximum, keptMaximum);
            }
            // The request holds for one binding; a later one zooms to the whole drawing unless
            // Unbind asks again.
            keepZoom = false;
            FPoint minimum(*extentsMinimum);
            FPoint maximum(*extentsMaximum);
            ZoomToWindow(&minimum, &maximum);
        }
    }
    // The base class paints first, because the drawing and the selection marks have to lie over
    // its background.
    uiframe::TWindow::Paint(dc, erase, rect);
    TG_DATA_AREA* area = drawingData != nullptr ? drawingData->GetDataArea() : nullptr;
    if (!IsBound() || area == nullptr || area->entities == nullptr) return;
    const int previousCursor = cursorId;
    ShowCursor(uiframe::IDC_WAIT);
    // The paint's device context is lent to the kernel for the length of TG_DRAW_IT and withdrawn
    // at once, before an error is reported, so that the kernel keeps no context that ends with
    // this paint.
    BindPaintDC(area, &dc);
    const int16_t result = TG_DRAW_IT(area);
    BindPaintDC(area, nullptr);
    if (result != 0) ReportTGError(AsFWindow(this), result, kSource, __LINE__);
    DrawSelectionMarks();
    ShowCursor(previousCursor);
}

void FTGCADWindow::ShowCursor(int id) {
    cursorId = id;
    // The arrow and wait cursors are system ones and are loaded with a null module. Other ids are
    // looked up in the window's module, where RegisterDrawingCursors puts the drawing cursors.
    SetCursor(id == uiframe::IDC_ARROW || id == uiframe::IDC_WAIT ? nullptr : GetModule(), id);
}

void FTGCADWindow::SetupWindow() { uiframe::TWindow::SetupWindow(); }

// A resize does not zoom. It refreshes the kernel's metrics and then reads back which world
// rectangle the client area now shows, so that later zooms and pans start from what is visible.
void FTGCADWindow::EvSize(unsigned sizeType, const uiframe::TSize& size) {
    uiframe::TWindow::EvSize(sizeType, size);
    if (!IsBound()) return;
    TG_SET_SCREEN_METRICS(screenGlobals);
    const uiframe::TRect client = GetClientRect();
    FPoint p1(0, 0, 0, 0), p2(0, 0, 0, 0);
    DeviceToWorld(0, 0, &p1);
    DeviceToWorld(static_cast<int16_t>(client.Width()), static_cast<int16_t>(client.Height()), &p2);
    // Device y runs downwards and world y upwards, so the top left pixel usually has the larger
    // world y; min and max put the two in order.
    SetPoint(*extentsMinimum, p1.GetX(), std::min(p1.GetY(), p2.GetY()), 0);
    SetPoint(*extentsMaximum, p2.GetX(), std::max(p1.GetY(), p2.GetY()), 0);
}

void FTGCADWindow::EvMove(const TPoint& clientOrigin) {
    uiframe::TWindow::EvMove(clientOrigin);
    if (IsBound()) TG_SET_SCREEN_METRICS(screenGlobals);
}

void FTGCADWindow::EvKillFocus() {
    uiframe::TWindow::EvKillFocus();
    if (theStatusBar != nullptr) {
        theStatusBar->HideObjectsShown();
        theStatusBar->SetInfoText(std::string());
    }
}

void FTGCADWindow::DrawPointMark(int x, int y, gdi::DeviceContext& dc) {
    DrawSelectionSquare(static_cast<int16_t>(x), static_cast<int16_t>(y), &dc);
}

// ---- coordinates ---------------------------------------------------------------------------

void FTGCADWindow::UpdateInverseMatrix() {
    if (viewport != nullptr) TG_GETINVERSEMATRIX3D(&viewport->view_matrix, &inverseMatrix);
}

// Sets the view again with its target moved to the present view centre in x and y; direction,
// target height and lens stay as they are.
void FTGCADWindow::RetargetViewportView(TG_VPORT_TBL* vport) {
    if (vport == nullptr) return;
    TG_SET_VPORT_VIEW(vport->view_direction.x, vport->view_direction.y, vport->view_direction.z,
                      vport->view_centre.x, vport->view_centre.y, vport->view_target.z, vport->lens,
                      vport);
}

// Turns a world point into a pixel in three steps: perspective projection from the eye, scale and
// offset of the viewport, then the kernel's mapping to the screen. On failure x and y are left
// untouched.
bool FTGCADWindow::ProjectToDevice(const TG_PNT_3D& point, int* x, int* y) {
    if (!IsBound() || viewport == nullptr) return false;
    TG_PNT_3D p;
    TG_PERSPECTIVE(&point, &viewport->eye, &viewport->view_matrix, &p);
    const double dx = viewport->scale * p.x + viewport->xoffset;
    const double dy = viewport->scale * p.y + viewport->yoffset;
    *x = TG_GET_VPORT_X(screenGlobals, dx);
    *y = TG_GET_VPORT_Y(screenGlobals, dy);
    return true;
}

bool FTGCADWindow::WorldToDevice(const FPoint* world, int* x, int* y) {
    if (world == nullptr) return false;
    TG_PNT_3D p;
    TG_SET_PNT_3D(world->GetX(), world->GetY(), world->GetZ(), &p);
    return ProjectToDevice(p, x, y);
}

// The way back from ProjectToDevice: undoes the screen mapping, offset and scale, then the
// projection, for a plane at one fixed depth. The result has z 0. When it returns false, result
// keeps its old value, so callers start with a zero point.
bool FTGCADWindow::DeviceToWorld(int16_t x, int16_t y, FPoint* result) {
    if (!IsBound() || viewport == nullptr || result == nullptr) return false;
    double yy = y;
    const double f = screenGlobals->aspect;
    // Removes the pixel aspect from y. A value of 1 needs no correction, and 0 would divide by
    // zero.
    if (f != 1.0 && f != 0.0) yy = y / f;
    const double s = viewport->scale;
    if (s == 0.0) return false;
    const double u = (x - viewport->dev_rect[0] - viewport->xoffset) / s;
    // Flips the axis, since device y grows downwards: with dev_rect[1] = 0 and dev_rect[3] = 480,
    // pixel row 100 becomes 380 before the offset and scale are taken out.
    const double v = (viewport->dev_rect[1] + viewport->dev_rect[3] - yy - viewport->yoffset) / s;
    const double depth = viewport->view_matrix.m[3][2];
    // Multiplying by the depth reverses the perspective division, which gives a point in eye
    // space. The inverse matrix then turns it back to world axes, and the eye position is added as
    // the origin.
    TG_PNT_3D q{u * depth, v * depth, depth};
    TG_PNT_3D w;
    TG_TRANSFORMPNT3D(&inverseMatrix, &q, &w);
    SetPoint(*result, static_cast<float>(w.x + viewport->eye.x),
             static_cast<float>(w.y + viewport->eye.y), 0.0f);
    return true;
}

// ---- what the screen entities use ----------------------------------------------------------

FWindow* FTGCADWindow::MessageWindow() { return AsFWindow(this); }

// The window owns the context it hands out and keeps it in clientDCs until ReleaseClientDC gets
// the same pointer. Callers must release it and must not delete it. Several may be out at once.
gdi::HDC FTGCADWindow::GetClientDC() {
    if (!IsWindow()) return nullptr;
    clientDCs.push_back(std::make_unique<uiframe::TClientDC>(*this));
    return clientDCs.back().get();
}

// A pointer that is not in the list is ignored; erasing the entry destroys the context.
void FTGCADWindow::ReleaseClientDC(gdi::HDC dc) {
    for (auto it = clientDCs.begin(); it != clientDCs.end(); ++it) {
        if (it->get() == dc) {
            clientDCs.erase(it);
            return;
        }
    }
}

TG_DATA_AREA* FTGCADWindow::DrawingArea() {
    return IsBound() && drawingData != nullptr ? drawingData->GetDataArea() : nullptr;
}

// Projects into local ints first, so x and y change only on success.
bool FTGCADWindow::WorldPointToDevice(const double world[3], int32_t& x, int32_t& y) {
    TG_PNT_3D p;
    TG_SET_PNT_3D(world[0], world[1], world[2], &p);
    int dx = 0, dy = 0;
    if (!ProjectToDevice(p, &dx, &dy)) return false;
    x = dx;
    y = dy;
    return true;
}

// Gathers the numbers that the mapping to pixels depends on into one flat array. The order of the
// values is fixed by the code below, so a reader of the array has to follow any change made here.
bool FTGCADWindow::GetDeviceProjection(FDeviceProjection& projection) const {
    if (!IsBound() || viewport == nullptr) return false;
    const int current = screenGlobals->current_vport;
    // The current viewport index comes from the kernel and is checked against the table size
    // before use. Without such a viewport its rectangle values are stored as 0.
    const TG_VPORT_TBL* origin =
        current >= 0 && current < TG_MAX_ACTIVE_VPORTS ? screenGlobals->vports[current] : nullptr;
    projection.viewport = viewport;
    projection.currentViewport = origin;
    std::size_t at = 0;
    for (const auto& row : viewport->view_matrix.m)
        for (double value : row) projection.values[at++] = value;
    projection.values[at++] = viewport->eye.x;
    projection.values[at++] = viewport->eye.y;
    projection.values[at++] = viewport->eye.z;
    projection.values[at++] = viewport->scale;
    projection.values[at++] = viewport->xoffset;
    projection.values[at++] = viewport->yoffset;
    projection.values[at++] = origin != nullptr ? origin->dev_rect[0] : 0;
    projection.values[at++] = origin != nullptr ? origin->dev_rect[3] : 0;
    projection.values[at++] = screenGlobals->aspect;
    projection.values[at++] = current;
    return true;
}

// ---- zoom, pan, rotate ---------------------------------------------------------------------

bool FTGCADWindow::RefuseSmall(double width, double height) {
    if (std::fabs(width) >= kMinimumZoomSize && std::fabs(height) >= kMinimumZoomSize) return false;
    const char* text = FStringTable::Program().Find(kMsgZoomTooSmall);
    AskUser(AsFWindow(this), text != nullptr ? text : "", kZoomErrorCaption, OdMB_OK);
    return true;
}

// Makes the extents members the visible rectangle; callers store the new extents first. It does
// not invalidate the window, which lets Paint reach it through ZoomToWindow without asking for
// another paint.
void FTGCADWindow::ApplyRectangle(bool retarget) {
    if (!IsBound() || viewport == nullptr) return;
    TG_RECT_2D rect;
    TG_SET_RECT_2D(extentsMinimum->GetX(), extentsMinimum->GetY(), extentsMaximum->GetX(),
                   extentsMaximum->GetY(), &rect);
    TG_ZOOM_VPORT(screenGlobals, viewportIndex, &rect);
    // Retargeting alters the view, so it has to come before the refresh, and the inverse matrix is
    // taken after both.
    if (retarget) RetargetViewportView(viewport);
    tg_refresh_vport_view(screenGlobals, viewportIndex);
    UpdateInverseMatrix();
    // The attitude indicator stands at the view target, so it is moved along with each new
    // rectangle while its filter flag is set.
    if (viewFilter.Flag(FViewFilter::kAttitude) && drawingData != nullptr) {
        FPoint target(static_cast<float>(viewport->view_target.x),
                      static_cast<float>(viewport->view_target.y),
                      static_cast<float>(viewport->view_target.z), 0);
        drawingData->MoveAttitudeIndicator(&target);
    }
}

// Null corners, an unbound window or a rectangle that is too small leave the zoom as it was.
// Callers that want a repaint invalidate the window themselves.
void FTGCADWindow::ZoomToWindow(const FPoint* a, const FPoint* b) {
    if (!IsBound() || a == nullptr || b == nullptr) return;
    if (RefuseSmall(a->GetX() - b->GetX(), a->GetY() - b->GetY())) return;
    // Both corners are copied before the extents are written, because a caller may pass the
    // extents members themselves, even in swapped order.
    const FPoint first(*a), second(*b);
    CopyPoint(*extentsMinimum, first);
    CopyPoint(*extentsMaximum, second);
    ApplyRectangle(true);
}

// Moves the extents against the drag so that the drawing follows the mouse: dragging from world x
// 100 to 150 lowers both x limits by 50.
void FTGCADWindow::PanByDrag(const FPoint* from, const FPoint* to) {
    if (!IsBound() || from == nullptr || to == nullptr) return;
    const float dx = to->GetX() - from->GetX();
    const float dy = to->GetY() - from->GetY();
    SetPoint(*extentsMinimum, extentsMinimum->GetX() - dx, extentsMinimum->GetY() - dy,
             extentsMinimum->GetZ());
    SetPoint(*extentsMaximum, extentsMaximum->GetX() - dx, extentsMaximum->GetY() - dy,
             extentsMaximum->GetZ());
    ApplyRectangle(true);
}

// Adds the fraction on both sides of each axis, so 0.25 makes the rectangle 1.5 times as wide. It
// changes just the members; ApplyRectangle or ZoomToWindow has to bring them to the screen.
void FTGCADWindow::WidenExtents(float fraction) {
    const float dx = fraction * (extentsMaximum->GetX() - extentsMinimum->GetX());
    const float dy = fraction * (extentsMaximum->GetY() - extentsMinimum->GetY());
    const float dz = fraction * (extentsMaximum->GetZ() - extentsMinimum->GetZ());
    SetPoint(*extentsMinimum, extentsMinimum->GetX() - dx, extentsMinimum->GetY() - dy,
             extentsMinimum->GetZ() - dz);
    SetPoint(*extentsMaximum, extentsMaximum->GetX() + dx, extentsMaximum->GetY() + dy,
             extentsMaximum->GetZ() + dz);
}

void FTGCADWindow::ZoomOut() {
    if (!IsBound()) return;
    mouseMode = kMouseNone;
    ShowCursor(uiframe::IDC_ARROW);
    WidenExtents(0.25f);
    ApplyRectangle(true);
    Invalidate(true);
}

// Each argument moves one edge by that many fifths of the width or height. With x from 0 to 1000,
// fx1 = fx2 = 1 gives 200 to 1200, a plain shift; unequal values for the two corners also change
// the size.
void FTGCADWindow::Pan(float fx1, float fy1, float fx2, float fy2) {
    if (!IsBound()) return;
    const float w = 0.2f * (extentsMaximum->GetX() - extentsMinimum->GetX());
    const float h = 0.2f * (extentsMaximum->GetY() - extentsMinimum->GetY());
    const float x1 = extentsMinimum->GetX() + fx1 * w, y1 = extentsMinimum->GetY() + fy1 * h;
    const float x2 = extentsMaximum->GetX() + fx2 * w, y2 = extentsMaximum->GetY() + fy2 * h;
    ShowRectangle(x1, y1, x2, y2);
}

// The size is checked before the members are written, so a refused rectangle leaves the old view
// intact. Unlike ZoomToWindow it sets both z limits to 0, keeps the view target and asks for the
// repaint itself.
void FTGCADWindow::ShowRectangle(float x1, float y1, float x2, float y2) {
    if (RefuseSmall(x2 - x1, y2 - y1)) return;
    SetPoint(*extentsMinimum, x1, y1, 0);
    SetPoint(*extentsMaximum, x2, y2, 0);
    ApplyRectangle(false);
    Invalidate(true);
}

void FTGCADWindow::ZoomByFactor(double factor) {
    if (!IsBound()) return;
    // Positive factors widen and negative ones narrow, so that opposite factors cancel. For 0.5, g
    // is 0.25 and the width becomes 1.5 times the old; for -0.5, g is about -0.167 and the width
    // becomes 1 / 1.5 of it. A factor of 0 takes the second form and changes nothing.
    const double g = factor > 0 ? factor * 0.5 : factor / (1.0 - factor) * 0.5;
    const double dx = (extentsMaximum->GetX() - extentsMinimum->GetX()) * g;
    const double dy = (extentsMaximum->GetY() - extentsMinimum->GetY()) * g;
    const float x1 = static_cast<float>(extentsMinimum->GetX() - dx);
    const float y1 = static_cast<float>(extentsMinimum->GetY() - dy);
    const float x2 = static_cast<float>(extentsMaximum->GetX() + dx);
    const float y2 = static_cast<float>(extentsMaximum->GetY() + dy);
    ShowRectangle(x1, y1, x2, y2);
}

// Adds to the twist and brings it back into 0 to 360: 350 plus 20 gives 10, and exactly 360 stays
// 360. The extents members are not touched.
void FTGCADWindow::RotateView(double degrees) {
    if (!IsBound() || viewport == nullptr) return;
    double twist = viewport->view_twist + degrees;
    while (twist > 360.0) twist -= 360.0;
    while (twist < 0.0) twist += 360.0;
    viewport->view_twist = twist;
    RetargetViewportView(viewport);
    // The view values are saved before the refresh and put back after it. The inverse matrix is
    // computed in between, from the view as the refresh leaves it.
    const TG_VIEW_SAVE saved = tg_save_vport_view(viewport);
    tg_refresh_vport_view(screenGlobals, viewportIndex);
    UpdateInverseMatrix();
    tg_restore_vport_view(&saved, viewport);
    Invalidate(true);
}

// Moves the extents so that their middle lies on the point, keeping width, height and z. The
// screen does not change until the extents are applied.
void FTGCADWindow::CenterExtentsOn(const FPoint* centre) {
    if (centre == nullptr) return;
    const float hx = 0.5f * (extentsMaximum->GetX() - extentsMinimum->GetX());
    const float hy = 0.5f * (extentsMaximum->GetY() - extentsMinimum->GetY());
    SetPoint(*extentsMinimum, centre->GetX() - hx, centre->GetY() - hy, extentsMinimum->GetZ());
    SetPoint(*extentsMaximum, centre->GetX() + hx, centre->GetY() + hy, extentsMaximum->GetZ());
}

// Arms the next button press: EvLButtonDown then starts a rubber band at once, without the hold
// timer that a normal press sets.
void FTGCADWindow::StartZoomWindow() {
    ShowCursor(kCursorZoomWindow);
    mouseMode = kMouseZoomWindow;
    dragState = kDragArmed;
}

// ---- mouse and keys ------------------------------------------------------------------------

int FTGCADWindow::UnitSystem() const {
    if (drawingData == nullptr || drawingData->GetDocument() == nullptr) return 0;
    return drawingData->GetDocument()->GetUnits();
}

// Draws the rectangle between anchor and corner with the pen and raster mode set by the caller.
// Under R2_NOT, drawing the same rectangle a second time erases it.
void FTGCADWindow::DrawBand(gdi::DeviceContext& dc) {
    gdi::MoveToEx(&dc, anchor.x, anchor.y, nullptr);
    gdi::LineTo(&dc, anchor.x, corner.y);
    gdi::LineTo(&dc, corner.x, corner.y);
    gdi::LineTo(&dc, corner.x, anchor.y);
    gdi::LineTo(&dc, anchor.x, anchor.y);
}

// An armed press starts the band, and a plain press starts the hold that may become a pan or a
// selection window. While a click is pending neither branch applies: the state stays, and the
// release is taken as the second click.
void FTGCADWindow::EvLButtonDown(unsigned keys, const TPoint& point) {
    if (dragState == kDragArmed) {
        dragState = kDragBand;
    } else if (mouseMode == kMouseNone) {
        dragState = kDragHeld;
        SetTimer(kMouseTimer, kHoldToPanMs);
    }
    anchor = point;
    corner = point;
}

void FTGCADWindow::EvMouseMove(unsigned keys, const TPoint& point) {
    uiframe::TWindow::EvMouseMove(keys, point);
    // A band is active but the button is no longer down, so its release never reached this window.
    // The drag is given up without zooming or selecting, and the repaint removes the band.
    if (dragState == kDragBand && (keys & uiframe::MK_LBUTTON) == 0) {
        KillTimer(kMouseTimer);
        mouseMode = kMouseNone;
        dragState = kDragIdle;
        ShowCursor(uiframe::IDC_ARROW);
        Invalidate(true);
        return;
    }
    FPoint world(0, 0, 0, 0);
    if (DeviceToWorld(static_cast<int16_t>(point.x), static_cast<int16_t>(point.y), &world) &&
        theStatusBar != nullptr) {
        if (IsPerspective())
            theStatusBar->ClearCoordinates(planCoordinates);
        else
            theStatusBar->ShowCoordinates(world, planCoordinates, UnitSystem());
    }
    if (dragState == kDragHeld) {
        // Both axes must stay below the threshold for the press to count as held still; reaching
        // it on either one turns the press into a selection window.
        if (std::abs(point.x - anchor.x) < kDragThreshold &&
            std::abs(point.y - anchor.y) < kDragThreshold)
            return;
        // The hold timer must stop here, or it would switch the running selection to panning.
        KillTimer(kMouseTimer);
        ShowCursor(kCursorSelectWindow);
        mouseMode = kMouseSelectWindow;
        dragState = kDragBand;
    }
    if (dragState == kDragBand && IsWindow()) {
        uiframe::TClientDC dc(*this);
        // R2_NOT inverts the pixels, so drawing the old outline again removes it before the new
        // one is drawn. When a drag begins, corner equals anchor, so the first outline to be
        // erased has no extent.
        const int previous = gdi::SetROP2(&dc, gdi::R2_NOT);
        DrawBand(dc);
        corner = point;
        DrawBand(dc);
        gdi::SetROP2(&dc, previous);
    }
}

void FTGCADWindow::EvLButtonUp(unsigned keys, const TPoint& point) {
    // Click and hold share one timer, so it is stopped before the release is interpreted;
    // otherwise a late hold would start a pan with the button already up.
    KillTimer(kMouseTimer);
    if (dragState == kDragBand) {
        ShowCursor(uiframe::IDC_ARROW);
        // A band without width or height encloses nothing, so it ends without a zoom or a
        // selection.
        if (point.x != anchor.x && point.y != anchor.y) {
            if (mouseMode == kMouseZoomWindow) {
                FPoint a(0, 0, 0, 0), b(0, 0, 0, 0);
                DeviceToWorld(static_cast<int16_t>(point.x), static_cast<int16_t>(point.y), &a);
                DeviceToWorld(static_cast<int16_t>(anchor.x), static_cast<int16_t>(anchor.y), &b);
                // The corners are ordered after the conversion, because the drag may run in any
                // direction and world y runs against device y.
                FPoint low(std::min(a.GetX(), b.GetX()), std::min(a.GetY(), b.GetY()), 0, 0);
                FPoint high(std::max(a.GetX(), b.GetX()), std::max(a.GetY(), b.GetY()), 0, 0);
                ZoomToWindow(&low, &high);
            } else if (mouseMode == kMouseSelectWindow) {
                // Selection takes its rectangle in device pixels, unlike the zoom above, which
                // needs world coordinates.
                FPoint low(static_cast<float>(std::min(point.x, anchor.x)),
                           static_cast<float>(std::min(point.y, anchor.y)), 0, 0);
                FPoint high(static_cast<float>(std::max(point.x, anchor.x)),
                            static_cast<float>(std::max(point.y, anchor.y)), 0, 0);
                SelectInRectangle(&low, &high);
            }
            Invalidate(true);
        }
    } else if (mouseMode == kMousePan) {
        // Both ends are converted with the view that is still in force, so their difference is the
        // world distance of the drag.
        FPoint from(0, 0, 0, 0), to(0, 0, 0, 0);
        DeviceToWorld(static_cast<int16_t>(anchor.x), static_cast<int16_t>(anchor.y), &from);
        DeviceToWorld(static_cast<int16_t>(point.x), static_cast<int16_t>(point.y), &to);
        PanByDrag(&from, &to);
        ShowCursor(uiframe::IDC_ARROW);
        Invalidate(true);
    } else if (mouseMode == kMouseNone) {
        // A first click: it selects when no second one comes within 300 ms.
        mouseMode = kMouseClickPending;
        dragState = kDragIdle;
        anchor = point;
        // The key state is kept for EvTimer, which receives none of its own when it completes the
        // single click.
        pendingKeys = keys;
        SetTimer(kMouseTimer, kDoubleClickMs);
        // Returns early because the reset at the end would clear the pending click.
        return;
    } else if (mouseMode == kMouseClickPending) {
        // The second release arrived while the first click was still pending, so this is a double
        // click, and it goes to SelectObjectAtPoint instead of SelectAtPoint.
        FPoint at(static_cast<float>(point.x), static_cast<float>(point.y), 0, 0);
        if (SelectObjectAtPoint(&at, keys))
            Invalidate(true);
        else
            DrawSelectionMarks();
    }
    mouseMode = kMouseNone;
    dragState = kDragIdle;
}

void FTGCADWindow::EvTimer(unsigned timerId) {
    if (timerId != kMouseTimer) return;
    KillTimer(kMouseTimer);
    // The mouse mode tells the two uses of the timer apart: a pending click that no second one
    // followed becomes a single selection at the remembered anchor, and otherwise the button has
    // been held long enough to pan.
    if (mouseMode == kMouseClickPending) {
        mouseMode = kMouseNone;
        dragState = kDragIdle;
        FPoint at(static_cast<float>(anchor.x), static_cast<float>(anchor.y), 0, 0);
        if (SelectAtPoint(&at, pendingKeys))
            Invalidate(true);
        else
            DrawSelectionMarks();
    } else {
        // Held 1000 ms without moving 5 pixels: the release pans.
        mouseMode = kMousePan;
        // Leaving the held state stops EvMouseMove from starting a selection band while the pan is
        // under way.
        dragState = kDragIdle;
        ShowCursor(kCursorPan);
    }
}

void FTGCADWindow::EvKeyDown(unsigned key, unsigned repeatCount, unsigned flags) {
    // A negative key state means that Ctrl is down. Combinations with it are refused with a beep,
    // while the press of Ctrl itself passes quietly.
    if (uiframe::TApplication::GetKeyState(uiframe::VK_CONTROL) < 0 && key != uiframe::VK_CONTROL) {
        uiframe::MessageBeep(0);
        return;
    }
    switch (key) {
    case uiframe::VK_PRIOR: KeyZoomIn(); break;
    case uiframe::VK_NEXT: KeyZoomOut(); break;
    case uiframe::VK_LEFT: CmPanLeft(); break;
    case uiframe::VK_RIGHT: CmPanRight(); break;
    case uiframe::VK_UP: CmPanUp(); break;
    case uiframe::VK_DOWN: CmPanDown(); break;
    default: break;
    }
}

void FTGCADWindow::CePan(uiframe::TCommandEnabler& enabler) { enabler.Enable(true); }

const uiframe::TResponseTable* FTGCADWindow::GetResponseTable() const {
    using uiframe::EvCommand;
    using uiframe::EvCommandEnable;
    // Built once, on the first call, and shared by the windows of this class; the base class table
    // is passed in so that its entries stay reachable.
    static const uiframe::TResponseTable table(
        uiframe::TWindow::GetResponseTable(),
        {EvCommand(kCmPanLeft, &FTGCADWindow::CmPanLeft),
         EvCommand(kCmPanRight, &FTGCADWindow::CmPanRight),
         EvCommand(kCmPanUp, &FTGCADWindow::CmPanUp),
         EvCommand(kCmPanDown, &FTGCADWindow::CmPanDown),
         EvCommandEnable(kCmPanLeft, &FTGCADWindow::CePan),
         EvCommandEnable(kCmPanRight, &FTGCADWindow::CePan),
         EvCommandEnable(kCmPanUp, &FTGCADWindow::CePan),
         EvCommandEnable(kCmPanDown, &FTGCADWindow::CePan)});
    return &table;
}

// ---- cursors -------------------------------------------------------------------------------

namespace {

// A 32 x 32 cursor picture: a white-outlined black figure on a transparent ground.
QImage CursorPicture(int id) {
    QImage image(32, 32, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so the ground must be filled before anything is drawn.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Draws each figure twice, with a white pen 3 wide and then a black one 1 wide over it. The
    // white rim keeps the cursor visible on dark drawings.
    auto stroke = [&p](auto draw) {
        p.setPen(QPen(Qt::white, 3));
        draw();
        p.setPen(QPen(Qt::black, 1));
        draw();
    };
    switch (id) {
    case kCursorPan:  // four arrows
        stroke([&p] {
            p.drawLine(16, 3, 16, 29);
            p.drawLine(3, 16, 29, 16);
            p.drawLine(16, 3, 12, 7);
            p.drawLine(16, 3, 20, 7);
            p.drawLine(16, 29, 12, 25);
            p.drawLine(16, 29, 20, 25);
            p.drawLine(3, 16, 7, 12);
            p.drawLine(3, 16, 7, 20);
            p.drawLine(29, 16, 25, 12);
            p.drawLine(29, 16, 25, 20);
        });
        break;
    case kCursorZoomWindow:  // a magnifier
        stroke([&p] {
            p.drawEllipse(4, 4, 14, 14);
            p.drawLine(16, 16, 27, 27);
            p.drawLine(8, 11, 14, 11);
            p.drawLine(11, 8, 11, 14);
        });
        break;
    default:  // a cross over a dashed rectangle
        stroke([&p] {
            p.drawLine(8, 1, 8, 15);
            p.drawLine(1, 8, 15, 8);
            p.drawRect(12, 12, 17, 13);
        });
        break;
    }
    return image;
}

}  // namespace

// Has to run before ShowCursor asks the module for one of these ids. A cursor the module already
// has is kept, so repeated calls do no harm.
void RegisterDrawingCursors(uiframe::TModule& module) {
    for (int id : {kCursorPan, kCursorZoomWindow, kCursorSelectWindow}) {
        if (module.HasCursor(id)) continue;
        // The hot spot lies on the point each picture marks: the crossing of the cross at (8, 8),
        // the middle of the lens, whose circle starts at 4 and is 14 wide, at (11, 11), and the
        // centre of the four arrows at (16, 16).
        const TPoint hot = id == kCursorSelectWindow ? TPoint{8, 8}
                          : id == kCursorZoomWindow ? TPoint{11, 11}
                                                    : TPoint{16, 16};
        module.SetCursor(id, CursorPicture(id), hot);
    }
}
