#pragma once
// The parallel-barrier view (FParallelBarrierView): the input view in which the analyst builds and
// analyses one parallel-barrier design (RVDesign), a vertical cross section across a road lined by
// two reflecting barriers, with its analysis locations (RVReceiver), roadways (RVSource) and
// cross-section surfaces (RVSurface). It draws the design through drawing data of its own
// (FTGDataParallelDesign, ftgdatap.h), which also makes every object added through it a member of
// the design. Changes made in the view are the view's until the design is remembered: the view,
// never the run, becomes dirty.
//
//   259 Remember          the view is dirty          VnCommit: remembered flag 1, stored (depth 3)
//   258 Remember As...    a design is open           a new name, or a stored copy under it (68)
//   260 Open...           a design is open           another parallel-barrier view on a chosen design
//   252 Calculate         locations and roadways     the checks, then the ray analysis (67)
//   282 306 272 273       a design is open           the parallel-barrier tables of the design
//   255 254 253           a design is open           the input dialogs of roadways, surfaces, locations
//   302 303 301           the filter shows roadways, barriers, receivers: the creation tools
//   179 180 181           never (the plan's barrier, receiver and roadway tools)
//
// The filter shows barriers, roadways and receivers with the parallel-design flag, so that the
// three kinds stand for cross sections, parallel roadways and analysis locations.
//
// A failed store while remembering answers false: the view stays dirty and open, so that a Yes at
// the closing question never loses the design silently. A design made from a section line in the
// plan view (MarkDesignUnstored) has members stored in the run but is not stored itself until it is
// remembered; when the view lets go of it unremembered, the design, its members, their points and
// its two points are deleted in the run's transaction, so that no saved run refers to a design that
// was never written.
//
// Database failures are reported with ReportDbError naming "ui/pbarview" and the line.
#include <ui/iobjview.h>

#include <cstdint>
#include <functional>

class FGaugeDialog;
class RVDesign;

inline constexpr const char* kParallelBarrierViewSource = "ui/pbarview";
inline constexpr const char* kParallelBarrierViewName = "Parallel Barrier View";
inline constexpr int kParallelBarrierHelpContext = 305;
// The lens of the section's drawing window (it looks along (0, 0, 1)).
inline constexpr double kParallelBarrierLens = 1000000.0;
// The design part of the view name: "-" and at most this many characters of the design's name.
inline constexpr std::size_t kParallelViewNameDesignLength = 54;

// Commands of the view.
inline constexpr uint32_t kCmParallelRemember = 259;
inline constexpr uint32_t kCmParallelRememberAs = 258;
inline constexpr uint32_t kCmParallelOpen = 260;
inline constexpr uint32_t kCmParallelCalculate = 252;
inline constexpr uint32_t kCmParallelRoadwayTable = 282;
inline constexpr uint32_t kCmParallelUserRoadwayTable = 306;
inline constexpr uint32_t kCmParallelCrossSectionTable = 272;
inline constexpr uint32_t kCmParallelLocationTable = 273;
inline constexpr uint32_t kCmParallelRoadwayDialog = 255;
inline constexpr uint32_t kCmParallelSurfaceDialog = 254;
inline constexpr uint32_t kCmParallelLocationDialog = 253;

// The texts of the calculation.
inline constexpr const char* kParallelDesignCaption = "Parallel barrier design";
inline constexpr const char* kParallelNotRemembered =
    "Current data has not been remembered.\nPlease 'Remember' the data first";
inline constexpr const char* kParallelDiscardResults = "Current data is valid.\nDiscard and recalculate?";
inline constexpr const char* kParallelCompleted = "Process completed successfully";
inline constexpr const char* kParallelAborted = "Process Aborted";
inline constexpr const char* kParallelGaugeTitle = "RayVerb Calculation";
inline constexpr const char* kParallelGaugeLine = "Converting design data";
inline constexpr const char* kParallelResultsVersion = "RKV 2.0";
inline constexpr int kMsgApplyBeforeRemember = 25619;

// The design's calculation states.
inline constexpr int32_t kParallelNeverCalculated = 0;
inline constexpr int32_t kParallelResultsValid = 1;
inline constexpr int32_t kParallelCalculationStarted = 2;

// The table openers of the parallel-barrier tables, filled by the tables module at start-up (tests
// install recorders). Each makes a table view of design for the run; an empty entry does nothing.
struct FParallelTableOpeners {
    std::function<void(FGVSDocument* run, RVDesign* design)> predefinedRoadways;   // 282
    std::function<void(FGVSDocument* run, RVDesign* design)> userDefinedRoadways;  // 306
    std::function<void(FGVSDocument* run, RVDesign* design)> crossSection;         // 272
    std::function<void(FGVSDocument* run, RVDesign* design)> locations;            // 273
};
FParallelTableOpeners& ParallelTableOpeners();

// The ray analysis the calculation runs (by default calcsnd's RunRayAnalysis: the results stored
// into the design's locations only after a completed trace); → whether the trace completed. Tests
// may install another; an empty function restores the default.
using FParallelAnalysis = std::function<bool(RVDesign* design, FGaugeDialog* gauge)>;
void SetParallelAnalysis(FParallelAnalysis analysis);

// Deletes a design that was never stored and everything stored for it: its analysis locations,
// roadways and surfaces with their points, its own points, then the design itself, in the run's
// open transaction. → 0, or the first failing status (the walk goes on after a failure, so as much
// as possible goes).
int DeleteUnstoredDesign(RVDesign* design);

class FParallelBarrierView : public FInputObjectView {
public:
    // An input view looking along (0, 0, 1) with lens 1000000; barriers, roadways and receivers
    // shown with the parallel-design flag (the available filter the same, without the flag); no
    // design, no drawing data.
    FParallelBarrierView(uiframe::TDocument& document, uiframe::TWindow* parent = nullptr);
    // An unremembered design made from a section line is deleted (DeleteUnstoredDesign); the
    // design is released, the drawing data deleted, then the input view goes.
    ~FParallelBarrierView() override;

    // ---- the view kind ----
    // "Parallel Barrier View", and with a design "-" and at most 54 characters of its name.
    const char* GetViewName() const override;
    int GetHelpContext() const override { return kParallelBarrierHelpContext; }
    // Only the view's dirty flag: the run's modified state never changes here.
    void SetDirty(bool modified, bool geometryChanged = false) override;
    const uiframe::TResponseTable* GetResponseTable() const override;

    // ---- the design ----
    // Shows design (null: none): the old one released, new drawing data over it bound at the
    // next paint, the selection emptied, the caption renewed.
    void SetDesign(RVDesign* design);
    RVDesign* GetDesign() const { return design; }
    // The shown design was made from a section line and never stored: unless it is remembered,
    // letting go of it deletes it with its members (DeleteUnstoredDesign).
    void MarkDesignUnstored() { designUnstored = design != nullptr; }
    bool IsDesignUnstored() const { return designUnstored; }
    // Whether the referenced object (an analysis location, parallel roadway or surface) belongs to
    // the shown design; false for an empty reference, another kind, or a load failure (reported).
    bool IsObjectOfDesign(OdOnDemand* reference);

    // ---- notifications ----
    // Asks the input dialogs first (25619; a dialog that keeps its changes: false, nothing
    // stored). Without a design true. Remembered flag 1, stored with depth 3: a failure is
    // reported and answers false (the view stays dirty). Then the run is marked changed (no
    // geometry change) and the view is clean: true.
    bool VnCommit(bool force) override;
    // Selection emptied. A design outside the database: clean, true. Otherwise refreshed from the
    // database; -2017 (deleted) or an unremembered design made from a section line: 24 and 66 to
    // the other views and the design dropped; another failure is reported (clean, true). The
    // drawing is rebuilt from what is left, keeping the zoom; clean; true.
    bool VnRevert(bool clear) override;
    // 31: a design in the database is refreshed; -2017 drops it; the drawing is not rebuilt. → true.
    bool VnRunReverted(void* record) override;
    // 23, 24, 25 of an object of the design: the selection is emptied, the drawing data adds,
    // removes or replaces its entities (and its membership), the view becomes dirty. Objects of
    // other designs change nothing (true); an empty reference answers false (25: true).
    bool VnObjectAdded(ViewNotificationStruct* record) override;
    bool VnObjectDeleted(ViewNotificationStruct* record) override;
    bool VnObjectModified(ViewNotificationStruct* record) override;

    // ---- object input ----
    // A parallel roadway's point goes onto the cross section: 0.1 above a surface end point
    // within 5 px (device x), else at the height of the surface segment spanning the point's x
    // (0.1 above the click when the segment's x range does not hold it), else as clicked; x never
    // changes. Then the input view's; an analysis location that is complete starts the next one.
    bool AddInputPoint(FPoint* world) override;
    // No tablet registration in this view.
    int EvaluatePickedPoints(FPoint*, FPoint*, FPoint*) override { return 0; }
    void LoadRegistration() override {}

    // ---- commands ----
    void CmRemember() { VnCommit(false); }
    void CmRememberAs();
    void CmOpenDesign();
    void CmCalculate();
    void CmPredefinedRoadwayTable();
    void CmUserDefinedRoadwayTable();
    void CmCrossSectionTable();
    void CmLocationTable();
    void CmRoadwayDialog();
    void CmSurfaceDialog();
    void CmLocationDialog();
    // The creation tools: the same tool again stops the input; otherwise a new object of the
    // design from the run preferences' factory starts an input.
    void CmInputParallelRoadway();
    void CmInputSurface();
    void CmInputLocation();

    void CeDirty(uiframe::TCommandEnabler& enabler) { enabler.Enable(VnIsDirty()); }
    void CeDesign(uiframe::TCommandEnabler& enabler) { enabler.Enable(design != nullptr); }
    // 252: a design whose analysis locations and roadways are both not empty.
    void CeCalculate(uiframe::TCommandEnabler& enabler);
    void CeNever(uiframe::TCommandEnabler& enabler) { enabler.Enable(false); }
    // 302, 303, 301: the filter shows roadways, barriers, receivers.
    void CeParallelTool(uiframe::TCommandEnabler& enabler);

protected:
    // Reports a database error of this module.
    void ReportViewError(int status, int line);
    // Drops the drawing data (unbound; the window forgets it).
    void DropDrawingData();
    // Lets go of the design: an unremembered generated one is deleted with its members; the hold
    // is released. No design afterwards.
    void ReleaseDesign();
    // The three object notifications (mode 0 add, 1 replace, 2 remove).
    bool ObjectNotification(ViewNotificationStruct* record, int16_t mode, bool emptyAnswer);
    // Opens an input dialog with the design and shows the selection of kind in it.
    void OpenDesignDialog(int kind);
    // Stores the design with depth; a failure is reported. → the status.
    int StoreDesign(int depth, int line);

    RVDesign* design = nullptr;
    std::unique_ptr<FTGData> designData;
    mutable std::string viewName;
    bool designUnstored = false;
};

// Gives design to the parallel-barrier input dialog of kind (10 locations, 11 roadways, 12
// surfaces). → false when it is no such dialog or it kept its old design (pending changes).
bool GiveDesignToParallelDialog(FGVSView* dialog, int kind, RVDesign* design);

// Binds the "Parallel Barrier View" template (viewtmpl.h) to FParallelBarrierView, so that
// OpenParallelBarrierView makes these views. The program calls it at start-up.
void BindParallelBarrierViewTemplate();
