#pragma once
// The drawing window (FTGCADWindow): the window that shows one drawing of the drawing kernel. It
// binds the view's drawing data (FTGData, ftgdata.h) to itself and a viewport on its first paint,
// fits the drawing into the window with a 5 % margin, paints it, converts between device (client
// pixels, y down) and world coordinates (the run's feet, y north), and keeps the world rectangle it
// shows (its extents points). Zoom (rubber band, PgUp/PgDn, Zoom Out), pan (hold the button 1 s
// and drag, arrow keys, commands 238-241) and rotation by 15 degrees change that rectangle; a
// click selects, a second click within 300 ms selects the whole object (through the slots the
// object view implements).
//
// Mouse state: mode 0 none, 1 zoom by rectangle, 2 pan, 4 select by rectangle, 5 click pending
// (input views add 3 and 6); drag state -1 idle, 0 armed, 1 press held (timer 1 runs), 2 band
// running. Timer 1 waits 1000 ms after a press (hold to pan) or 300 ms after a click.
#include <ui/ftgdata.h>

#include <appsvc/planview.h>
#include <ui/scrnlist.h>

#include <scrnenty/entitywindow.h>

#include <tg/tg_database.h>
#include <tg/tg_types.h>

#include <uiframe/window.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class FPoint;
class FScreenEntity;

// Commands and resources of the drawing window.
inline constexpr uint32_t kCmPanDown = 238;
inline constexpr uint32_t kCmPanRight = 239;
inline constexpr uint32_t kCmPanUp = 240;
inline constexpr uint32_t kCmPanLeft = 241;
inline constexpr int kCursorPan = 24003;
inline constexpr int kCursorZoomWindow = 24004;
inline constexpr int kCursorSelectWindow = 24005;
inline constexpr int kMsgZoomTooSmall = 25667;  // "You have chosen a zoom area which is too small."
inline constexpr const char* kZoomErrorCaption = "Zoom Error";
// The smallest rectangle a zoom or pan may show, in world units, in x and in y.
inline constexpr double kMinimumZoomSize = 3.0;

// Mouse modes and drag states.
inline constexpr int kMouseNone = 0;
inline constexpr int kMouseZoomWindow = 1;
inline constexpr int kMousePan = 2;
inline constexpr int kMouseSelectWindow = 4;
inline constexpr int kMouseClickPending = 5;
inline constexpr int kDragIdle = -1;
inline constexpr int kDragArmed = 0;
inline constexpr int kDragHeld = 1;
inline constexpr int kDragBand = 2;
inline constexpr unsigned kMouseTimer = 1;
inline constexpr unsigned kHoldToPanMs = 1000;
inline constexpr unsigned kDoubleClickMs = 300;
inline constexpr int kDragThreshold = 5;

// The view directions and lenses of the view kinds.
inline constexpr double kPlanLens = 100000.0;
inline constexpr double kSectionLens = 1000000.0;
inline constexpr double kPerspectiveLens = 100.0;

// A snapshot of what a view's world-to-device mapping depends on (FTGCADWindow::GetDeviceProjection).
struct FDeviceProjection {
    const void* viewport = nullptr;
    const void* currentViewport = nullptr;
    std::array<double, 26> values{};
    bool operator==(const FDeviceProjection&) const = default;
};

class FTGCADWindow : public uiframe::TWindow, public FEntityWindow {
public:
    FTGCADWindow(uiframe::TWindow* parent, double directionX, double directionY, double directionZ,
                 double lens);
    // Empties the selection without deleting its entities; the drawing data is not deleted.
    ~FTGCADWindow() override;

    // ---- drawing data and binding ----
    void SetDrawingData(FTGData* data) { drawingData = data; }
    FTGData* GetDrawingData() const { return drawingData; }
    // Unbinds, so that the next paint binds the (new) drawing data again; with keepZoom that paint
    // keeps the current extents instead of fitting the drawing.
    void Unbind(bool keepZoom);
    bool IsBound() const { return screenGlobals != nullptr; }
    virtual void BuildDrawing(FPoint& minimum, FPoint& maximum);
    virtual void CreateDrawingTables();
    virtual void SetTGData();

    // ---- slots of the object view (do nothing here) ----
    virtual void SelectInRectangle(FPoint* cornerA, FPoint* cornerB) {}
    virtual bool SelectAtPoint(FPoint* devicePoint, unsigned keys) { return false; }
    virtual bool SelectObjectAtPoint(FPoint* devicePoint, unsigned keys) { return false; }
    virtual void DrawSelectionMarks() {}
    // Redraws the selection mark of one entity (the object view inverts it); nothing here.
    virtual void MarkEntitySelection(FScreenEntity* entity) {}

    // ---- coordinates (false and nothing changed while unbound) ----
    bool DeviceToWorld(int16_t x, int16_t y, FPoint* result);
    bool WorldToDevice(const FPoint* world, int* x, int* y);
    bool ProjectToDevice(const TG_PNT_3D& point, int* x, int* y);
    void UpdateInverseMatrix();
    void RetargetViewportView(TG_VPORT_TBL* vport);

    // ---- FEntityWindow: what the screen entities use of the window ----
    FWindow* MessageWindow() override;
    // A client DC of the window (null while it has no widget), released with ReleaseClientDC.
    gdi::HDC GetClientDC() override;
    void ReleaseClientDC(gdi::HDC dc) override;
    TG_DATA_AREA* DrawingArea() override;
    // Final: the drawing data's pick index takes a view's device points to depend on nothing but
    // what GetDeviceProjection snapshots.
    bool WorldPointToDevice(const double world[3], int32_t& x, int32_t& y) final;
    // Every value the world-to-device mapping reads (viewport, its matrix, eye, scale and offsets,
    // the current viewport's device origin, the aspect). Two equal snapshots of one view map every
    // world point to the same device point. False while unbound (nothing written).
    bool GetDeviceProjection(FDeviceProjection& projection) const;

    // The outline of the square (x +- 3, y +- 3).
    static void DrawPointMark(int x, int y, gdi::DeviceContext& dc);

    // ---- zoom, pan, rotate ----
    void StartZoomWindow();
    void ZoomToWindow(const FPoint* a, const FPoint* b);
    void PanByDrag(const FPoint* from, const FPoint* to);
    void ZoomOut();
    virtual void Pan(float fx1, float fy1, float fx2, float fy2);
    void ZoomByFactor(double factor);
    void KeyZoomIn() { ZoomByFactor(-0.5); }
    void KeyZoomOut() { ZoomByFactor(0.5); }
    virtual void RotateView(double degrees);
    virtual void RotateMinus15() { RotateView(-15.0); }
    virtual void RotatePlus15() { RotateView(15.0); }
    void CenterExtentsOn(const FPoint* centre);

    // ---- commands ----
    virtual void CmPanLeft() { Pan(-1, 0, -1, 0); }
    virtual void CmPanRight() { Pan(1, 0, 1, 0); }
    virtual void CmPanUp() { Pan(0, 1, 0, 1); }
    virtual void CmPanDown() { Pan(0, -1, 0, -1); }
    void CePan(uiframe::TCommandEnabler& enabler);
    const uiframe::TResponseTable* GetResponseTable() const override;

    // ---- window handlers ----
    void SetupWindow() override;
    void Paint(uiframe::TDC& dc, bool erase, uiframe::TRect& rect) override;
    void EvSize(unsigned sizeType, const uiframe::TSize& size) override;
    void EvMove(const uiframe::TPoint& clientOrigin) override;
    void EvKillFocus() override;
    void EvSetFocus() override {}
    void EvMouseMove(unsigned keys, const uiframe::TPoint& point) override;
    void EvLButtonDown(unsigned keys, const uiframe::TPoint& point) override;
    void EvRButtonDown(unsigned keys, const uiframe::TPoint& point) override {}
    void EvLButtonUp(unsigned keys, const uiframe::TPoint& point) override;
    void EvKeyDown(unsigned key, unsigned repeatCount, unsigned flags) override;
    void EvTimer(unsigned timerId) override;

    // ---- state, for the views and tests ----
    FViewFilter& GetViewFilter() { return viewFilter; }
    FViewFilter& GetAvailableFilter() { return availableFilter; }
    FScreenEntityList* GetSelection() { return selection.get(); }
    const FPoint& ExtentsMinimum() const { return *extentsMinimum; }
    const FPoint& ExtentsMaximum() const { return *extentsMaximum; }
    void SetKeepZoom(bool keep) { keepZoom = keep; }
    void SetPlanCoordinates(bool plan) { planCoordinates = plan; }
    int MouseMode() const { return mouseMode; }
    int DragState() const { return dragState; }
    TG_VPORT_TBL* Viewport() const { return viewport; }
    int16_t ViewportIndex() const { return viewportIndex; }
    TG_SCRN_GLB* ScreenGlobals() const { return screenGlobals; }
    // Whether the window is a perspective view: its status bar then shows no coordinates.
    virtual bool IsPerspective() const { return false; }

protected:
    // Stores the rectangle and applies it to the viewport; retarget moves the view target to the
    // new view centre.
    void ApplyRectangle(bool retarget);
    // Widens the extents by fraction of their size on every side, in x, y and z.
    void WidenExtents(float fraction);
    // Shows the rectangle (z 0) unless it is too small: the size check, store, apply without
    // retargeting, repaint.
    void ShowRectangle(float x1, float y1, float x2, float y2);
    // "Zoom Error" when a rectangle is smaller than 3 units wide or high: true when refused.
    bool RefuseSmall(double width, double height);
    // Draws the band between the anchor and the current corner inverted.
    void DrawBand(gdi::DeviceContext& dc);
    // The run document's unit system (0 without a run).
    int UnitSystem() const;
    // Shows a cursor (a system one or the program's) and remembers it.
    void ShowCursor(int id);

    double viewDirection[3];
    double lensLength;
    bool planCoordinates = true;
    FTGData* drawingData = nullptr;
    TG_SCRN_GLB* screenGlobals = nullptr;
    std::unique_ptr<FScreenEntityList> selection;
    int16_t viewportIndex = 0;
    TG_VPORT_TBL* viewport = nullptr;
    TG_MATRIX_3D inverseMatrix{};
    FViewFilter viewFilter;
    FViewFilter availableFilter;
    std::unique_ptr<FPoint> extentsMinimum;
    std::unique_ptr<FPoint> extentsMaximum;
    bool keepZoom = false;
    int mouseMode = kMouseNone;
    int dragState = kDragIdle;
    uiframe::TPoint anchor{0, 0};
    uiframe::TPoint corner{0, 0};
    unsigned pendingKeys = 0;
    int cursorId = uiframe::IDC_ARROW;

private:
    std::vector<std::unique_ptr<gdi::DeviceContext>> clientDCs;
};

// Registers the cursors 24003 (pan), 24004 (zoom by rectangle) and 24005 (select by rectangle) in
// the module when it has none of them yet.
void RegisterDrawingCursors(uiframe::TModule& module);
