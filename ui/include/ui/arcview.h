#pragma once
// The roadway-profile view (FArcView, "Roadway Profile View", help context 59): the profile of one
// roadway, unrolled along its length (station across, elevation up; drawing data FTGDataArcView),
// in which the analyst sets the elevations of the roadway's points by clicking in the profile with
// the mouse or the puck. A click within 5 pixels (device x) of a vertex gives that vertex the
// clicked elevation; a click between two vertices inserts a new roadway point there, at the plan
// position of the clicked station. With the interpolate tool (269) down, the points between the
// clicked point and the nearest points set earlier in the same profile input get linearly
// interpolated elevations. The view also registers the tablet to a profile sheet (command 138).
//
// It is an input object view (iobjview.h) looking along (0, 0, 1) with lens 1,000,000 that shows
// roadways, DXF objects and the DXF background; the status bar labels the pointer "H" and "Z".
// Its own input mode, profile input (7), replaces object creation: the roadway tool (181) starts
// and ends it. During profile input a crosshair (R2_NOT) follows the pointer or the puck.
//
// Profile mark: the first word of a roadway point (FRoadPoint::theFirstWord) is 1 on every point
// whose elevation this view set or that it inserted during the current profile input; the marks
// are cleared when profile input starts or ends by the tool.
//
// Commands: 138 registers the profile (three picks, then FRegisterProfileExistingDialog); 139 and
// 182 are enabled and do nothing; the editing commands 209, 210, 211, 294, 295, 296 and 24325 are
// always disabled; 269 is enabled only in profile input.
//
// The changes go into the view's edit transaction of the run (Undo of the input view aborts it).
// Database failures are reported with ReportDbError naming "ui\arcview" and the line.
#include <ui/ftgdatas.h>
#include <ui/iobjview.h>

#include <cstdint>
#include <memory>

class FPolylineObject;

inline constexpr const char* kArcViewName = "Roadway Profile View";
inline constexpr const char* kArcViewSource = "ui\\arcview";
inline constexpr int kArcViewHelpContext = 59;
inline constexpr double kArcViewLens = 1000000.0;
// The input mode of profile input.
inline constexpr int kInputProfile = 7;
// Commands of the view.
inline constexpr uint32_t kCmRegisterProfileTyped = 139;
inline constexpr uint32_t kCmRegisterProfileExisting = 138;
inline constexpr uint32_t kCmRegisterProfileMatch = 182;
// The pick mode of the profile registration's three clicks.
inline constexpr int kPickProfileExisting = 2;
// A click this many device pixels (in x) from a profile vertex sets that vertex.
inline constexpr int kProfileVertexPixels = 5;
// Messages.
inline constexpr int kMsgProfileNotRegistered = 25602;
inline constexpr int kMsgNoInsertLocation = 25063;  // "Unable to find Location to Insert new Point."
inline constexpr const char* kPointInputErrorCaption = "Point Input Error";

class FArcView : public FInputObjectView {
public:
    // A profile view of document: direction (0, 0, 1), lens 1,000,000; roadways, DXF objects and
    // the DXF background shown (and offered); "H"/"Z" coordinates; no roadway.
    explicit FArcView(uiframe::TDocument& document, uiframe::TWindow* parent = nullptr);
    // Tool 269 up, the roadway released, the drawing data deleted.
    ~FArcView() override;

    // Shows the profile of roadway (null: none): the old roadway released, new drawing data made,
    // the new roadway held, the window unbound so that the next paint builds the profile.
    void SetRoadway(FPolylineObject* roadway);
    FPolylineObject* GetRoadway() const { return roadway; }

    const char* GetViewName() const override { return kArcViewName; }
    int GetHelpContext() const override { return kArcViewHelpContext; }
    const uiframe::TResponseTable* GetResponseTable() const override;
    // The input view's paint; the crosshair is gone afterwards.
    void Paint(uiframe::TDC& dc, bool erase, uiframe::TRect& rect) override;

    // ---- profile input ----
    // Tool 181: nothing without a roadway; in profile input it ends it (crosshair erased, input
    // finished, marks cleared); otherwise marks cleared, profile input started, the roadway
    // selected, the crosshair reset.
    void CmInputRoadway() override;
    // Tool 269 up; every point of the roadway gets mark 0 and is stored.
    void ClearProfileMarks();
    // Sets the elevation at world (x station, y elevation): the vertex within 5 pixels gets it,
    // else a new point is inserted in the segment spanning the click (25063 when none does).
    void SetProfilePoint(const FPoint& world);
    // With tool 269 down: the unmarked points between p and the nearest marked point on each side
    // get elevations interpolated by plan distance.
    void InterpolateAround(FPoint* point);
    // The points after a up to b (exclusive), unmarked ones, get a.z + (b.z - a.z) * d / total,
    // d their plan distance from a along the roadway.
    void InterpolateBetween(FPoint* a, FPoint* b, double total);
    // Erases the crosshair at the stored point (unless a repaint took it) and draws it at point
    // (nothing at (0, 0)); the point is kept.
    void MoveCrosshair(const uiframe::TPoint& point);

    // ---- mouse ----
    void EvMouseMove(unsigned keys, const uiframe::TPoint& point) override;
    void EvLButtonDown(unsigned keys, const uiframe::TPoint& point) override;
    void EvLButtonUp(unsigned keys, const uiframe::TPoint& point) override;
    void EvRButtonDown(unsigned keys, const uiframe::TPoint& point) override;

    // ---- tablet ----
    // Profile input: 25602 while the profile is not registered (the input ends); else a point as
    // with the mouse, beeping; the same point twice ends the input.
    void PuckButton0(int32_t x, int32_t y) override;
    void PuckButton3(int32_t x, int32_t y) override;
    void PuckMoved(int32_t x, int32_t y) override;

    // ---- registration ----
    void CmRegisterProfileTyped() {}
    void CmRegisterProfileExisting();
    void CmRegisterProfileMatch() {}
    int EvaluatePickedPoints(FPoint* first, FPoint* second, FPoint* third) override;
    void LoadRegistration() override;

    // ---- enablers ----
    void CeOff(uiframe::TCommandEnabler& enabler) { enabler.Enable(false); }
    void CeOn(uiframe::TCommandEnabler& enabler) { enabler.Enable(true); }
    void CeInterpolateZ(uiframe::TCommandEnabler& enabler) { enabler.Enable(inputMode == kInputProfile); }

    // ---- notifications ----
    bool VnObjectAdded(ViewNotificationStruct*) override { return true; }
    bool VnObjectDeleted(ViewNotificationStruct* record) override;
    bool VnObjectModified(ViewNotificationStruct* record) override;
    bool VnQueryApplyForObject(ViewNotificationStruct*) override { return false; }
    // The roadway re-read; gone from the database or deleted (-2017): dropped. → true.
    bool VnRunReverted(void* record) override;
    // Drawing data deleted, the roadway validated as on 31 and shown again with the zoom kept. After
    // a reported failure the view keeps no drawing data and paints blank until SetRoadway.
    bool VnRevert(bool clear) override;

    FTGDataArcView* GetArcData() const { return arcData.get(); }
    const uiframe::TPoint& CrosshairPoint() const { return rubberEnd; }

protected:
    // Reads the roadway again from the database (OdObject::Refresh); tests make it fail.
    virtual int RefreshRoadway(FPolylineObject* shown) { return shown->Refresh(); }

private:
    // Validates the held roadway after a revert of the run. → false after a reported failure.
    bool ValidateRoadway();
    // Rebuilds the roadway's entities here and in the shared drawing data, tells the other views
    // (25), selects the roadway again and repaints; the run is marked changed.
    void RefreshAfterEdit();
    // The profile view's puck or mouse point: device point and world point; snapping moves only
    // the station.
    void EnterProfilePoint(uiframe::TPoint device, FPoint world, bool fromTablet);
    void ReportArcError(int status, int line);

    FPolylineObject* roadway = nullptr;
    std::unique_ptr<FTGDataArcView> arcData;
};

// Binds the "Roadway Profile View" template (viewtmpl.h) to FArcView.
void BindArcViewTemplate();
