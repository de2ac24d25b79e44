#pragma once
// The barrier design view (FBarrierElevationView): the workbench of barrier design. It shows one
// barrier design (FBarrierDesign: the barriers, receivers, building rows and roadways chosen for
// designing noise barriers) in the perspective of persview.h over drawing data of its own
// (FTGDataBarrierDesign, ftgdatas.h), made anew whenever the view shows a design or rebuilds it.
//
// The analyst walks along the barrier segments (246 Next / 247 Previous Segment, Shift+Right /
// Shift+Left), raises or lowers the selected segments one perturbation step at a time (248 Perturb
// Up / 249 Perturb Down, Shift+Up / Shift+Down; every step is stored at once and announced: 28 per
// segment changed, one 29), computes and shows the lines of sight (187), remembers the design (228,
// 229 under another name), opens another one in a new view (227) and opens the design's tables
// (131, 274, 275, 304, 134, 128 through barrtables.h).
//
// Holds: the view remembers the design it shows (OdObject::Remember) and forgets it when it shows
// another one or goes; the segment operations hold what they load for one call and release it on
// every path.
//
// Commit: the input dialogs are asked first (25619); a design whose store fails is reported and the
// commit answers false, so that the view stays open and dirty and the close question can be asked
// again (the run is not marked changed).
//
// Database failures are reported with ReportDbError naming "ui\barrview" and the line.
#include <ui/persview.h>

#include <odcore/odcallback.h>

#include <cstdint>
#include <memory>
#include <string>

class FBarrier;
class FBarrierDesign;
class FBarrierPoint;
class FBarrierWrapper;
class FPerturb;
class FPolylineObject;
class FScreenEntity;
class FTGDataBarrierDesign;
class OdObject;

inline constexpr const char* kBarrierViewName = "Barrier View";
inline constexpr int kBarrierViewHelpContext = 61;
inline constexpr const char* kBarrierViewSource = "ui\\barrview";

// Commands of the view (menu texts in commands.cpp).
inline constexpr uint32_t kCmBarrierLineOfSight = 187;
inline constexpr uint32_t kCmRememberDesign = 228;
inline constexpr uint32_t kCmRememberDesignAs = 229;
inline constexpr uint32_t kCmOpenDesign = 227;
inline constexpr uint32_t kCmNextSegment = 246;
inline constexpr uint32_t kCmPreviousSegment = 247;
inline constexpr uint32_t kCmPerturbUp = 248;
inline constexpr uint32_t kCmPerturbDown = 249;

// Messages of the view ("Barrier View Error", exclamation icon, OK) and its close question.
inline constexpr int kMsgSelectSingleSegment = 25012;  // "You must select a single Barrier Segment."
inline constexpr int kMsgSelectSomeSegment = 25614;    // "You must select at least one Barrier Segment."
inline constexpr int kMsgRememberDesign = 25675;       // "Barrier Design Has Changed.  Do You Wish To Remember It?"
inline constexpr int kMsgApplyInputDialogs = 25619;
inline constexpr const char* kBarrierViewErrorCaption = "Barrier View Error";
// The name of a design that was never remembered.
inline constexpr const char* kUnsavedDesignName = "unsaved";

class FBarrierElevationView : public FPerspectiveView {
public:
    // The view of the template: direction (1, -1, 1), lens 100; barriers, roadways, building rows,
    // receivers and the attitude indicator shown (the same as available filter); no design, no
    // drawing data, the refit flag set.
    explicit FBarrierElevationView(uiframe::TDocument& document, uiframe::TWindow* parent = nullptr);
    // Forgets the design, deletes the drawing data, then the perspective view goes.
    ~FBarrierElevationView() override;

    // ---- the design ----
    FBarrierDesign* GetDesign() const { return design; }
    // Shows design (may be null): the old one forgotten, new drawing data made (bound and built at
    // the next paint), the selection emptied and the caption set again. The refit flag is left as
    // it is: a new view fits its first design; the view's own rebuilds set the flag themselves.
    void SetDesign(FBarrierDesign* design);
    FTGDataBarrierDesign* GetDesignData() const { return designData.get(); }
    bool RefitPending() const { return refit; }

    // ---- segment operations (barrview_segments.cpp) ----
    // The selection must be one barrier segment (25012 otherwise); the segment after (before) it
    // becomes the selection, panned to the middle when it lies outside the window. Nothing at the
    // ends of the barrier.
    void NextSegment();
    void PreviousSegment();
    // Raises (down false) or lowers the selected barrier segments by one step each; each step
    // stored at once and announced with 28; afterwards 29 to every view, this one too, and the
    // lines of sight refreshed. 25614 without a selected segment; a beep when none could move.
    void Perturb(bool down);
    void PerturbDown() { Perturb(true); }
    void PerturbUp() { Perturb(false); }
    // Selects the entity of the segment start-end of barrier, repainting, or panning it to the
    // middle when a point lies outside the window's extents.
    void SelectSegment(FBarrierPoint* start, FBarrierPoint* end, FBarrier* barrier);
    // After a perturbation: the stored lines of sight recomputed for the new heights and their
    // entities rebuilt (nothing for a design without lines of sight).
    void RefreshLineOfSight();
    // Computes the design's lines of sight anew and draws them with the design's roadways.
    void CmLineOfSight();

    // Loaders of an entity's objects, each held for the caller (OdObject::Forget releases it); null
    // for a null entity or a failed load (reported).
    FPolylineObject* LoadEntityObject(FScreenEntity* entity);
    FBarrierPoint* LoadSegmentStart(FScreenEntity* entity);
    FBarrierPoint* LoadSegmentEnd(FScreenEntity* entity);
    // The design's wrapper of the entity's barrier, loaded (the caller releases it with
    // OdObject::Forget); null when none matches or a get failed (reported).
    FBarrierWrapper* FindWrapper(FScreenEntity* entity);
    // The wrapper's perturbation of the segment starting at start, loaded (released with
    // OdObject::Forget); null for a null wrapper or point, when none matches, or a failed get
    // (reported).
    FPerturb* FindPerturbation(FBarrierWrapper* wrapper, FBarrierPoint* start);

    // ---- commands ----
    void CmSoundLevels();
    void CmDiagnosisBySegment();
    void CmDiagnosisByVehicle();
    void CmBarrierDesignTable();
    void CmBarrierDescriptions();
    void CmBarrierSegmentDescriptions();
    // Stores the design (VnCommit (false)); enabled while the view is dirty.
    void CmRemember();
    // Remembers the design under a name asked with the remember-as picker (26900): a design never
    // remembered ("unsaved") is renamed; a remembered one stays as stored and a copy under the new
    // name is stored and shown (62 to the other views).
    void CmRememberAs();
    // Opens a remembered design, chosen with the open picker (26900), in a new barrier design
    // view; this view keeps its own design.
    void CmOpen();
    void CmNextSegment() { NextSegment(); }
    void CmPreviousSegment() { PreviousSegment(); }
    void CmPerturbUp() { Perturb(false); }
    void CmPerturbDown() { Perturb(true); }
    void CeAlways(uiframe::TCommandEnabler& enabler) { enabler.Enable(true); }
    void CeRemember(uiframe::TCommandEnabler& enabler);
    // Enabled while the current run's preferences record sound-level results (state 1 or 2).
    void CeResultTables(uiframe::TCommandEnabler& enabler);

    // Sends 62 (old, new) to every other view of the document.
    void NotifyDesignReplaced(FBarrierDesign* oldDesign, FBarrierDesign* newDesign);

    // ---- the object view's operations ----
    // The first paint of a design fits the window exactly to the drawing; then the window's paint.
    void Paint(uiframe::TDC& dc, bool erase, uiframe::TRect& rect) override;
    // Shift+Left/Up/Right/Down: previous segment, perturb up, next segment, perturb down (25012
    // while no design is shown); without Shift the perspective view's keys.
    void EvKeyDown(unsigned key, unsigned repeatCount, unsigned flags) override;
    const uiframe::TResponseTable* GetResponseTable() const override;
    int GetClosePromptId() const override { return kMsgRememberDesign; }
    // Asks the input dialogs (25619): false while one keeps its changes; true without a design;
    // stores the design (a failure is reported: false, the view stays dirty); marks the run
    // changed and the view clean: true.
    bool VnCommit(bool force) override;
    // Drops the selection; a design never stored keeps its state in memory; otherwise it is read
    // again (deleted meanwhile: none shown) and the drawing rebuilt and refitted. → true.
    bool VnRevert(bool clear) override;
    bool VnObjectAdded(ViewNotificationStruct* record) override { return true; }
    // An object of the design's drawing changed or went: the whole drawing is rebuilt and refitted
    // at the next paint (repainted with the record's flag). False for a record without object.
    bool VnObjectDeleted(ViewNotificationStruct* record) override;
    bool VnObjectModified(ViewNotificationStruct* record) override { return VnObjectDeleted(record); }
    bool VnQueryApplyForObject(ViewNotificationStruct* record) override { return false; }
    // The barrier segments rebuilt in the run's units, the selection emptied.
    bool VnUnitsChanged(void* record) override;
    // The design read again; deleted meanwhile: 61 to the other views and none shown.
    bool VnRunReverted(void* record) override;
    // Notification 29: the object view's redraw.
    bool VnPerturbation(ViewNotificationStruct* record) { return VnRedraw(record); }
    // Dispatches 29, then the object view's.
    bool Notify(int event, intptr_t item) override;
    // "Barrier View", or "Barrier View-<design name>" while a design is shown.
    const char* GetViewName() const override;
    int GetHelpContext() const override { return kBarrierViewHelpContext; }

protected:
    // Writes object with depth: OdObject::Store's status. The one place the view stores, so that a
    // test can make it fail.
    virtual int StoreObject(OdObject& object, OdDepthMode depth);
    // Reports a database error of this module.
    void ReportBarrierError(int status, int line);
    // Shows the message id under "Barrier View Error" (exclamation, OK).
    void ShowError(int id);
    // The drawing data goes (the window unbound, so that the next paint binds again).
    void DropDesignData();
    // SetDocTitle with the document's title and the view's title index.
    void RefreshTitle();

    FBarrierDesign* design = nullptr;
    bool refit = true;
    std::unique_ptr<FTGDataBarrierDesign> designData;
    mutable std::string viewName;
};

// Binds the "Barrier View" template of viewtmpl.h to FBarrierElevationView (start-up).
void BindBarrierElevationViewTemplate();
