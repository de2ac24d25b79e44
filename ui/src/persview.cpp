// The perspective view: camera angles, rotation, keys, click and rubber-band zoom about objects,
// and the parasite drawing data it makes again after a revert.
#include <ui/persview.h>

#include <ui/shellservices.h>

#include <appsvc/dberror.h>

#include <nobject/dictclasses.h>

#include <scrnenty/scrnenty.h>

#include <tg/tg_geom3d.h>
#include <tg/tg_services.h>
#include <tg/tg_view.h>

#include <uiframe/application.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kSource = "ui\\persview";

// The tolerance of a reference value: |v| x 1e-7 + 1e-7.
double Tolerance(double value) { return std::fabs(value) * 1e-7 + 1e-7; }

// Changes just the three coordinates; whatever else the point holds is left as it was.
void SetPoint(FPoint& point, float x, float y, float z) {
    point.X() = x;
    point.Y() = y;
    point.Z() = z;
}

}  // namespace

FPerspectiveView::FPerspectiveView(uiframe::TDocument& document, uiframe::TWindow* parent)
    : FObjectView(document, parent, 1.0, -1.0, 1.0, kPerspectiveLens) {
    // The run may have no drawing data yet, in which case this leaves the view without any and
    // Paint tries again.
    MakeParasite();
    // All flags are cleared first, so the nine named below are exactly the ones that are on, and
    // the available filter is copied from that result.
    for (int flag = 0; flag < FViewFilter::kFlagCount; ++flag) viewFilter.SetFlag(flag, false);
    for (int flag : {FViewFilter::kBarriers, FViewFilter::kRoadways, FViewFilter::kReceivers,
                     FViewFilter::kTerrainLines, FViewFilter::kGroundZones, FViewFilter::kTreeZones,
                     FViewFilter::kBuildings, FViewFilter::kContourZones, FViewFilter::kAttitude})
        viewFilter.SetFlag(flag, true);
    availableFilter = viewFilter;
}

// Makes no parasite and leaves the filter as the base class set it. Unless drawing data is set
// before then, the first Paint makes the parasite.
FPerspectiveView::FPerspectiveView(uiframe::TDocument& document, uiframe::TWindow* parent,
                                   double directionX, double directionY, double directionZ,
                                   double lens)
    : FObjectView(document, parent, directionX, directionY, directionZ, lens) {}

FPerspectiveView::~FPerspectiveView() {
    // Unbound and detached before the parasite is destroyed, so the base class destructor finds no
    // pointer to it.
    Unbind(false);
    SetDrawingData(nullptr);
    parasite.reset();
}

// Needs a run whose drawing data is an FTGData with a data area; otherwise it changes nothing, and
// calling it again later is fine. The view owns the parasite, while the host stays with the run.
void FPerspectiveView::MakeParasite() {
    FGVSDocument* run = GetRunDocument();
    auto* host = run != nullptr ? dynamic_cast<FTGData*>(run->GetDrawingData()) : nullptr;
    if (host == nullptr || host->GetDataArea() == nullptr) return;
    parasite = std::make_unique<FTGDataParasite>(this, host);
    SetDrawingData(parasite.get());
}

void FPerspectiveView::DropParasite() {
    Unbind(IsBound());
    // Clears the base class pointer only if it is the parasite, then destroys the parasite. After
    // this both are null, which is the condition for Paint to make a new one.
    if (parasite != nullptr && GetDrawingData() == parasite.get()) SetDrawingData(nullptr);
    parasite.reset();
}

void FPerspectiveView::ReportPersError(int status, int line) {
    ReportDbError(AsFWindow(this), status, kSource, line);
}

void FPerspectiveView::Paint(uiframe::TDC& dc, bool erase, uiframe::TRect& rect) {
    // A view made before its run had drawing data takes it at its first paint.
    if (GetDrawingData() == nullptr && parasite == nullptr) MakeParasite();
    FObjectView::Paint(dc, erase, rect);
}

// ---- camera --------------------------------------------------------------------------------

void FPerspectiveView::SetTGData() {
    // The base class binds the drawing first; without a binding there is no viewport to read.
    FObjectView::SetTGData();
    if (!IsBound() || viewport == nullptr) return;
    TG_SPHER spherical;
    TG_RECTTOSPHER(&viewport->view_direction, &spherical);
    // The angles are taken from the viewport's actual direction, so that Rotate starts from the
    // view being shown. The library works in radians, these members in degrees.
    polarAngle = TG_DEGREES(spherical.phi);
    azimuth = TG_DEGREES(spherical.theta);
    // The camera looks at the middle height of the run.
    const FPoint* minimum = drawingData->ExtentsMinimum();
    const FPoint* maximum = drawingData->ExtentsMaximum();
    // With heights from 2 to 10 the target is set to 6. A minimum above the maximum means there
    // are no usable extents, and the target keeps its height.
    if (minimum != nullptr && maximum != nullptr && minimum->GetZ() <= maximum->GetZ())
        viewport->view_target.z = (minimum->GetZ() + maximum->GetZ()) * 0.5;
    // UpdateInverseMatrix has to run between the refresh and the restore, so that it works on the
    // refreshed view; the saved fields are put back afterwards.
    const TG_VIEW_SAVE saved = tg_save_vport_view(viewport);
    tg_refresh_vport_view(screenGlobals, viewportIndex);
    UpdateInverseMatrix();
    tg_restore_vport_view(&saved, viewport);
}

void FPerspectiveView::SetViewAngles(double polar, double newAzimuth) {
    // An angle past 180 is mirrored, so 200 becomes 160. The tolerance keeps a rounding error just
    // above 180 from being mirrored.
    if (polar > 180.0 + Tolerance(180.0)) polar = 360.0 - polar;
    polarAngle = polar;
    azimuth = newAzimuth;
    if (!IsBound() || viewport == nullptr) return;

    // Starts from the current direction and replaces its two angles, so the distance part of the
    // direction carries over.
    TG_SPHER spherical;
    TG_RECTTOSPHER(&viewport->view_direction, &spherical);
    spherical.theta = TG_RADIAN(newAzimuth);
    spherical.phi = TG_RADIAN(polar);
    TG_PNT_3D direction;
    if (TG_SPHERTORECT(&spherical, &direction) != 0) return;

    // The view is recomputed from the screen globals' metrics alone, without a device context: a
    // client context would first repaint the whole window into its backing image, and the caller
    // repaints anyway.
    TG_SET_VPORT_VIEW(direction.x, direction.y, direction.z, viewport->view_target.x,
                      viewport->view_target.y, viewport->view_target.z, viewport->lens, viewport);
    const TG_VIEW_SAVE saved = tg_save_vport_view(viewport);
    tg_refresh_vport_view(screenGlobals, viewportIndex);
    UpdateInverseMatrix();
    tg_restore_vport_view(&saved, viewport);
}

// One step is kRotateStep degrees and the arguments may be negative. The azimuth wraps around: 365
// becomes 5 and -5 becomes 355, while 360 itself stays.
void FPerspectiveView::Rotate(float azimuthSteps, float polarSteps) {
    const double notedPolar = polarAngle;
    double newAzimuth = azimuth + kRotateStep * azimuthSteps;
    double newPolar = polarAngle + kRotateStep * polarSteps;
    // The polar angle does not wrap. A turn from 178 to 183 is refused with a beep, and the
    // azimuth part of the same call is dropped too. The tolerance, about 0.000018 at 180, lets the
    // limits themselves be reached.
    if (newPolar < -Tolerance(0.0) || newPolar > 180.0 + Tolerance(180.0)) {
        polarAngle = notedPolar;
        uiframe::MessageBeep(kRotateRefusedBeep);
        return;
    }
    while (newAzimuth > 360.0 + Tolerance(360.0)) newAzimuth -= 360.0;
    while (newAzimuth < -Tolerance(0.0)) newAzimuth += 360.0;
    while (newPolar > 180.0 + Tolerance(180.0)) newPolar -= 180.0;
    while (newPolar < -Tolerance(0.0)) newPolar += 180.0;
    SetViewAngles(newPolar, newAzimuth);
    // SetViewAngles changes the view without drawing it, so the repaint is asked for here.
    if (IsWindow()) Invalidate(true);
}

// ---- mouse and keys ------------------------------------------------------------------------

bool FPerspectiveView::SelectAtPoint(FPoint* devicePoint, unsigned keys) {
    // The base class makes the selection; this then centres the view on the first point of the
    // front entity. With nothing selected, or when the point fails to load, the base answer
    // stands.
    const bool answer = FObjectView::SelectAtPoint(devicePoint, keys);
    FScreenEntity* entity = selection->Front();
    if (entity == nullptr || entity->GetFirstPoint() == nullptr) return answer;
    FPoint* loaded = nullptr;
    const int status = entity->GetFirstPoint()->Get(loaded);
    if (status != 0 || loaded == nullptr) {
        ReportPersError(status, __LINE__);
        return answer;
    }
    // Copied before Unget, because the loaded point must not be used once it is given back.
    const FPoint centre(*loaded);
    entity->GetFirstPoint()->Unget(loaded);
    CenterExtentsOn(&centre);
    if (viewFilter.Flag(FViewFilter::kAttitude) && drawingData != nullptr)
        drawingData->MoveAttitudeIndicator(&centre);
    return true;
}

void FPerspectiveView::EvLButtonUp(unsigned keys, const uiframe::TPoint& point) {
    KillTimer(kMouseTimer);
    // Without a rubber band being dragged the release belongs to the base class.
    if (dragState != kDragBand) {
        FObjectView::EvLButtonUp(keys, point);
        return;
    }
    ShowCursor(uiframe::IDC_ARROW);
    // From (10,20) to (10,90) the band has no width, and a window of zero width cannot be zoomed
    // to. The mouse state is reset here because the base class is not called.
    if (point.x == anchor.x || point.y == anchor.y) {
        // A band without width or height zooms nothing.
        mouseMode = kMouseNone;
        dragState = kDragIdle;
        return;
    }
    if (mouseMode != kMouseZoomWindow) {
        FObjectView::EvLButtonUp(keys, point);
        return;
    }
    mouseMode = kMouseNone;
    dragState = kDragIdle;

    // The middle of the band in pixels: (100,40) to (300,120) gives (200,80). The entity nearest
    // to it becomes the centre of the zoom.
    FPoint middle(static_cast<float>((anchor.x + point.x) * 0.5),
                  static_cast<float>((anchor.y + point.y) * 0.5), 0.0f, 0);
    FScreenEntity* nearest =
        drawingData != nullptr
            ? drawingData->FindNearestEntity(this, &middle, &viewFilter, kPickDistance, false, -1)
            : nullptr;
    FPoint a(0, 0, 0, 0), b(0, 0, 0, 0);
    DeviceToWorld(static_cast<int16_t>(anchor.x), static_cast<int16_t>(anchor.y), &a);
    DeviceToWorld(static_cast<int16_t>(point.x), static_cast<int16_t>(point.y), &b);
    // Sorted on each axis, since the band can be dragged in any direction and the conversion to
    // world coordinates can turn the order round.
    FPoint low(std::min(a.GetX(), b.GetX()), std::min(a.GetY(), b.GetY()), 0.0f, 0);
    FPoint high(std::max(a.GetX(), b.GetX()), std::max(a.GetY(), b.GetY()), 0.0f, 0);

    if (nearest != nullptr && nearest->GetFirstPoint() != nullptr) {
        FPoint* loaded = nullptr;
        const int status = nearest->GetFirstPoint()->Get(loaded);
        if (status != 0 || loaded == nullptr) {
            ReportPersError(status, __LINE__);
            // The zoom is given up, but the repaint still clears the band from the window.
            Invalidate(true);
            return;
        }
        const FPoint centre(*loaded);
        nearest->GetFirstPoint()->Unget(loaded);
        // The band becomes the extents, CenterExtentsOn moves them to the entity, and the result
        // is read back, sorted again, as the window to zoom to. With no entity near, the band
        // itself is used.
        SetPoint(*extentsMinimum, low.GetX(), low.GetY(), 0.0f);
        SetPoint(*extentsMaximum, high.GetX(), high.GetY(), 0.0f);
        CenterExtentsOn(&centre);
        SetPoint(low, std::min(extentsMinimum->GetX(), extentsMaximum->GetX()),
                 std::min(extentsMinimum->GetY(), extentsMaximum->GetY()), 0.0f);
        SetPoint(high, std::max(extentsMinimum->GetX(), extentsMaximum->GetX()),
                 std::max(extentsMinimum->GetY(), extentsMaximum->GetY()), 0.0f);
    }
    ZoomToWindow(&low, &high);
    Invalidate(true);
}

void FPerspectiveView::EvKeyDown(unsigned key, unsigned repeatCount, unsigned flags) {
    // GetKeyState is negative while a key is down, so this branch runs without Ctrl: the page keys
    // pan in opposite directions and other keys go to the base class.
    if (uiframe::TApplication::GetKeyState(uiframe::VK_CONTROL) >= 0) {
        switch (key) {
        case uiframe::VK_PRIOR: FTGCADWindow::Pan(+1, +1, -1, -1); break;
        case uiframe::VK_NEXT: FTGCADWindow::Pan(-1, -1, +1, +1); break;
        default: FObjectView::EvKeyDown(key, repeatCount, flags); break;
        }
        return;
    }
    // With Ctrl held the arrow keys rotate. Other keys end here and are not passed to the base
    // class.
    switch (key) {
    case uiframe::VK_LEFT: RotateClockwise(); break;
    case uiframe::VK_UP: RotateUp(); break;
    case uiframe::VK_RIGHT: RotateCounterClockwise(); break;
    case uiframe::VK_DOWN: RotateDown(); break;
    default: break;
    }
}

const uiframe::TResponseTable* FPerspectiveView::GetResponseTable() const {
    using uiframe::EvCommand;
    using uiframe::EvCommandEnable;
    // Built once and shared by the views. The pan commands get just an enabler entry here; the
    // page keys pan through EvKeyDown without using these commands.
    static const uiframe::TResponseTable table(
        FObjectView::GetResponseTable(),
        {EvCommand(kCmRotateClockwise, &FPerspectiveView::RotateClockwise),
         EvCommand(kCmRotateCounterClockwise, &FPerspectiveView::RotateCounterClockwise),
         EvCommand(kCmRotateUp, &FPerspectiveView::RotateUp),
         EvCommand(kCmRotateDown, &FPerspectiveView::RotateDown),
         EvCommandEnable(kCmRotateClockwise, &FPerspectiveView::CeRotate),
         EvCommandEnable(kCmRotateCounterClockwise, &FPerspectiveView::CeRotate),
         EvCommandEnable(kCmRotateUp, &FPerspectiveView::CeRotate),
         EvCommandEnable(kCmRotateDown, &FPerspectiveView::CeRotate),
         EvCommandEnable(kCmPanLeft, &FPerspectiveView::CePanOff),
         EvCommandEnable(kCmPanRight, &FPerspectiveView::CePanOff),
         EvCommandEnable(kCmPanUp, &FPerspectiveView::CePanOff),
         EvCommandEnable(kCmPanDown, &FPerspectiveView::CePanOff)});
    return &table;
}

// ---- document ------------------------------------------------------------------------------

bool FPerspectiveView::VnRevert(bool clear) {
    SetDirty(false);
    // The selection refers to screen entities, so it is emptied before the drawing data goes.
    EmptySelection();
    DropParasite();
    // Asks the run for its drawing data again, so a host replaced by the revert is picked up. If
    // there is none yet, the next Paint makes the parasite.
    MakeParasite();
    SetKeepZoom(true);
    if (IsWindow()) Invalidate(true);
    return true;
}

bool FPerspectiveView::VnRunReverted(void* record) {
    // Dropped before the base class handles the revert, so the view no longer draws from the old
    // host. It is not made again here; Paint does that when it finds no drawing data.
    DropParasite();
    return FObjectView::VnRunReverted(record);
}
