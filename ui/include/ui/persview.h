#pragma once
// The perspective view (FPerspectiveView): every object of a run in a three-dimensional perspective
// drawing. It is an object view (fobjview.h) over a parasite (FTGDataParasite, ftgdata.h) of the
// run document's shared drawing data, seen through a viewport of its own: view direction (1, -1, 1),
// lens 100, the view target lifted to the run's mid-height. The camera is held as two angles in
// degrees: the polar angle from +z (0 looks down as the plan does, 180 up; kept in 0..180) and the
// azimuth in the x-y plane (kept in 0..360 by rotating). The rotate commands 245 "&Clockwise",
// 243 "Coun&ter-clockwise", 244 "&Up ", 242 "&Down " and Ctrl+Left/Right/Up/Down turn it by 5
// degrees; turning beyond the vertical only beeps. Panning is switched off (238-241 greyed, arrow
// keys do nothing); PgUp/PgDn zoom by 20 % a side, a click re-centres the zoom window on the object
// clicked, and a rubber band zooms about the object nearest its middle.
//
// Database failures are reported with ReportDbError naming "ui\persview" and the line.
#include <ui/fobjview.h>
#include <ui/ftgdata.h>
#include <ui/gvsdoc.h>

#include <cstdint>
#include <memory>

inline constexpr const char* kPerspectiveViewName = "Perspective View";
inline constexpr int kPerspectiveHelpContext = 58;
// The rotate commands.
inline constexpr uint32_t kCmRotateClockwise = 245;
inline constexpr uint32_t kCmRotateCounterClockwise = 243;
inline constexpr uint32_t kCmRotateUp = 244;
inline constexpr uint32_t kCmRotateDown = 242;
// Degrees per rotate step.
inline constexpr double kRotateStep = 5.0;
// The beep of a refused rotation.
inline constexpr unsigned kRotateRefusedBeep = 0xFFFFFFFFu;

class FPerspectiveView : public FObjectView {
public:
    // The view of the template: direction (1, -1, 1), lens 100, a parasite over the drawing data
    // of the run document (when document is one and has drawing data), the eight object kinds and the attitude indicator shown (no
    // names, point numbers, DXF objects, DXF background or contour lines), the same as available
    // filter; both angles 0 until the drawing is bound.
    explicit FPerspectiveView(uiframe::TDocument& document, uiframe::TWindow* parent = nullptr);
    // For subclasses: the given camera; no drawing data and no filter (the subclass makes them).
    FPerspectiveView(uiframe::TDocument& document, uiframe::TWindow* parent, double directionX,
                     double directionY, double directionZ, double lens);
    // The drawing data goes, then the object view.
    ~FPerspectiveView() override;

    // ---- camera ----
    // Turns by 5 degrees a step: the azimuth by azimuthSteps, the polar angle by polarSteps. A polar
    // angle that would leave 0..180 (with tolerance) beeps 0xFFFFFFFF and changes nothing;
    // otherwise the azimuth wraps into 0..360, the viewport turns and the window repaints.
    void Rotate(float azimuthSteps, float polarSteps);
    // Points the current viewport along polar angle and azimuth (degrees; a polar angle above 180
    // becomes 360 minus it), keeping the length of the view direction, its target and lens, and
    // keeps both angles. Nothing is repainted here. Without a bound viewport only the angles change.
    void SetViewAngles(double polar, double azimuth);
    virtual void RotateClockwise() { Rotate(+1.0f, 0.0f); }
    virtual void RotateCounterClockwise() { Rotate(-1.0f, 0.0f); }
    virtual void RotateUp() { Rotate(0.0f, +1.0f); }
    virtual void RotateDown() { Rotate(0.0f, -1.0f); }
    double PolarAngle() const { return polarAngle; }
    double Azimuth() const { return azimuth; }

    // ---- the drawing window's and object view's operations ----
    // The window's binding, then the angles read from the viewport's direction and its target
    // lifted to the middle height of the drawing's extents.
    void SetTGData() override;
    // The object view's click selection; when it selected an entity with a first point, the zoom
    // window is centred on that point (and the attitude indicator moved there). → true then.
    bool SelectAtPoint(FPoint* devicePoint, unsigned keys) override;
    // Panning is off in this view.
    void Pan(float fx1, float fy1, float fx2, float fy2) override {}
    // The rubber band of Zoom In zooms to its rectangle centred on the first point of the entity
    // nearest the band's middle (within 20 px); every other release is the window's.
    void EvLButtonUp(unsigned keys, const uiframe::TPoint& point) override;
    // Without Ctrl: PgUp zooms in and PgDn out by 20 % a side, other keys the window's (arrows then
    // pan nothing). With Ctrl: Left clockwise, Right counter-clockwise, Up, Down; others ignored.
    void EvKeyDown(unsigned key, unsigned repeatCount, unsigned flags) override;
    const uiframe::TResponseTable* GetResponseTable() const override;
    // Not dirty, selection emptied, a new parasite over the document's current drawing data bound
    // at the next paint with the zoom kept; repaints. → true.
    bool VnRevert(bool clear) override;
    // The document is about to delete its drawing data: the parasite goes first.
    bool VnRunReverted(void* record) override;
    const char* GetViewName() const override { return kPerspectiveViewName; }
    int GetHelpContext() const override { return kPerspectiveHelpContext; }
    bool IsPerspective() const override { return true; }
    int GetPlotSheetKind() const override { return FPlotSheetView::kPerspectiveView; }
    void Paint(uiframe::TDC& dc, bool erase, uiframe::TRect& rect) override;

    // ---- commands ----
    void CeRotate(uiframe::TCommandEnabler& enabler) { enabler.Enable(true); }
    void CePanOff(uiframe::TCommandEnabler& enabler) { enabler.Enable(false); }

    FTGDataParasite* GetParasite() const { return parasite.get(); }

protected:
    // A parasite over the document's current drawing data (when it has one) as the drawing data.
    void MakeParasite();
    // Unbinds (keeping the zoom for the next binding when one was bound) and deletes the parasite.
    void DropParasite();
    // Reports a database error of this module.
    void ReportPersError(int status, int line);

    double polarAngle = 0.0;
    double azimuth = 0.0;
    std::unique_ptr<FTGDataParasite> parasite;
};
