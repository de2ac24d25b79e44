#pragma once
// The plan view (FPlanView): the top-down view of a run in which the analyst draws and edits the
// run's input objects over the whole site. It is an input object view (iobjview.h: object input
// by mouse and puck, snapping, dragging, the editing commands) looking straight down (direction
// (0, 0, 1), lens 100000) with these additions:
//
// - it draws the run document's shared drawing data through a parasite of its own (ftgdata.h),
//   made again after a revert with the zoom kept;
// - it keeps the state of its contour work, a contour tracker (appsvc planview.h), and carries the
//   Contours menu: 234-236 start a contour calculation of kind 0-2 (greyed while the calculation
//   lock is held), 109 recalculates from the attached grid file (its menu text names the file), 110,
//   115, 111, 232, 266 and 233 are the tracker's file operations; without a tracker those show an
//   "Application Error";
// - it follows the selection other windows ask for (notification 40) and relays its own selection
//   to the dialog that requests it (45, answered as 41, 42 or 43);
// - Ctrl+Left and Ctrl+Right rotate the view by 15 degrees (as commands 245 and 243), and the arrow
//   keys pan and PgUp/PgDn zoom in every input mode, also while an object is being created;
// - puck key A (button 10) while an object has points opens the puck dialog (zpuckdlg.h) for the Z
//   coordinate of the point just digitized.
//
// The view is the contour commands' plan view (FContourPlanView of appsvc planview.h). The
// template "Plan View" makes it once BindPlanViewTemplate has run (start-up).
//
// Database failures are reported with ReportDbError naming "ui/planview" and the line.
#include <ui/ftgdata.h>
#include <ui/gvsdoc.h>
#include <ui/gvsview.h>
#include <ui/iobjview.h>

#include <appsvc/planview.h>

#include <cstdint>
#include <memory>
#include <string>

// The source module the reports of this view name.
inline constexpr const char* kPlanViewSource = "ui/planview";
inline constexpr int kPlanViewHelpContext = 60;
// The lens of the plan's drawing window (it looks straight down along (0, 0, 1)).
inline constexpr double kPlanViewLens = 100000.0;

// The contour and grid commands of the Contours menu.
inline constexpr uint32_t kCmCalcSoundLevelContour = 234;
inline constexpr uint32_t kCmCalcNoiseReductionContour = 235;
inline constexpr uint32_t kCmCalcLevelDiffContour = 236;
inline constexpr uint32_t kCmRecalculateContours = 109;
inline constexpr uint32_t kCmLoadGridFile = 110;
inline constexpr uint32_t kCmSaveGridFile = 115;
inline constexpr uint32_t kCmDeleteGridFile = 111;
inline constexpr uint32_t kCmLoadContourSet = 232;
inline constexpr uint32_t kCmSaveContourSet = 266;
inline constexpr uint32_t kCmDeleteContourSet = 233;
// The rotate commands (15 degrees a step in the plan).
inline constexpr uint32_t kCmPlanRotateClockwise = 245;
inline constexpr uint32_t kCmPlanRotateCounterClockwise = 243;
// The section lines (planviewsection.cpp): View > New View > "&Skew Section" and Parallel
// Barriers > "&New", their input modes and help pop-ups, the cursor and the messages.
inline constexpr uint32_t kCmPlanSkewSection = 62;
inline constexpr uint32_t kCmNewParallelDesign = 261;
inline constexpr int kInputSkewFirstPoint = 3;
inline constexpr int kInputSkewSecondPoint = 4;
inline constexpr int kInputParallelFirstPoint = 5;
inline constexpr int kInputParallelSecondPoint = 6;
inline constexpr int kHelpSkewSection = 263;
inline constexpr int kHelpParallelDesign = 304;
inline constexpr int kCursorSection = 24006;
inline constexpr int kMsgNoObjectsInView = 25002;
inline constexpr int kMsgNoObjectsInSection = 25004;
inline constexpr int kMsgApplyBeforeSkewView = 25620;
inline constexpr int kMsgApplyBeforeParallelDesign = 25662;
inline constexpr const char* kSkewErrorCaption = "Skew Error";
inline constexpr const char* kParallelErrorCaption = "Parallel Barrier Error";

// The registration commands of the Setup menu (planviewregister.cpp).
inline constexpr uint32_t kCmRegisterPlanTyped = 145;
inline constexpr uint32_t kCmRegisterPlanExisting = 144;
inline constexpr uint32_t kCmRegisterPlanMatch = 143;
inline constexpr uint32_t kCmRegisterDXFTyped = 142;
inline constexpr uint32_t kCmRegisterDXFExisting = 140;
// The pick modes of the registration commands.
inline constexpr int kPickPlanExisting = 2;
inline constexpr int kPickDXFTyped = 3;
inline constexpr int kPickDXFExisting = 4;

// The texts of the Recalculate entry and of a tracker command when the view has none.
inline constexpr const char* kRecalculateNoGridText = "Recalculate Contours...";
inline constexpr const char* kRecalculateFromText = "Recalculate Contours from ";
inline constexpr const char* kApplicationErrorCaption = "Application Error";
inline constexpr const char* kNoTrackerLoadGrid = "Can't attach grid file.\nInternal Error";
inline constexpr const char* kNoTrackerSaveGrid = "Can't save grid file.\nInternal Error";
inline constexpr const char* kNoTrackerDeleteGrid = "Can't delete grid.\nInternal Error";
inline constexpr const char* kNoTrackerLoadSet = "Can't load contour set.\nInternal Error";
inline constexpr const char* kNoTrackerSaveSet = "Can't save contour set.\nInternal Error";
inline constexpr const char* kNoTrackerDeleteSet = "Can't delete set.\nInternal Error";

// The barrier-design, parallel-design and profile commands and the assignments on the selection
// (planviewassign.cpp).
inline constexpr uint32_t kCmNewBarrierDesign = 226;
inline constexpr uint32_t kCmOpenBarrierDesign = 227;
inline constexpr uint32_t kCmDeleteBarrierDesign = 230;
inline constexpr uint32_t kCmOpenParallelDesign = 260;
inline constexpr uint32_t kCmDeleteParallelDesign = 257;
inline constexpr uint32_t kCmRoadwayProfile = 59;
inline constexpr uint32_t kCmStructureBarriers = 287;
inline constexpr uint32_t kCmAdjustmentFactors = 300;
inline constexpr uint32_t kCmReverseDirection = 298;
inline constexpr uint32_t kCmSetDefaultObject = 299;
inline constexpr int kMsgSelectReceiverAndBarrier = 25001;
inline constexpr int kMsgSelectOneRoadwayForProfile = 25062;
inline constexpr int kMsgApplyBeforeBarrierDesign = 25621;
inline constexpr int kMsgSelectRoadwaysAndBarriers = 25099;
inline constexpr int kMsgAskShielding = 25098;
inline constexpr int kMsgNotAWall = 25600;
inline constexpr int kMsgSelectRoadwaysAndReceivers = 25645;
inline constexpr int kMsgApplyBeforeAssigning = 25659;
inline constexpr int kMsgSelectOneRoadway = 25641;
inline constexpr int kMsgOnlyRoadwaysReverse = 25642;
inline constexpr int kMsgApplyBeforeGraphicEdit = 25617;
inline constexpr int kMsgSelectOneObjectForDefault = 25643;
inline constexpr int kMsgApplyBeforeDefault = 25644;
inline constexpr int kMsgReceiverDefaults = 25088;
inline constexpr const char* kBarrierDesignErrorCaption = "Barrier Design Error";
inline constexpr const char* kArcViewErrorCaption = "Arc View Error";
inline constexpr const char* kShieldingCaption = "Specify Shielded Roadways";
inline constexpr const char* kAdjustmentsCaption = "Specify Adjustments";
inline constexpr const char* kReverseErrorCaption = "Reverse Direction Error";
inline constexpr const char* kSetDefaultErrorCaption = "Set Default Error";
inline constexpr const char* kSetDefaultCaption = "Set Default";

class FBarrierDesign;
class FPolylineObject;
class FPreferences;
class FReceiver;
class FGroundSkewList;
class FSortedSkewPoint;

class FPlanView : public FInputObjectView, public FContourPlanView {
public:
    // A plan of document: the drawing window looks along (0, 0, 1) with lens 100000; the drawing
    // data is a parasite of the run document's (when it has one yet; else the first paint makes
    // it); the eight object kinds shown without names or point numbers, and DXF objects, imported
    // contour lines and the DXF background offered besides them; a contour tracker of its own.
    explicit FPlanView(uiframe::TDocument& document, uiframe::TWindow* parent = nullptr);
    // The tracker and the parasite go, then the window and the bases.
    ~FPlanView() override;

    // ---- the view kind ----
    const char* GetViewName() const override { return kPlanViewName; }
    int GetHelpContext() const override { return kPlanViewHelpContext; }
    // A view made before its run had drawing data takes the parasite at its first paint.
    void Paint(uiframe::TDC& dc, bool erase, uiframe::TRect& rect) override;
    // Ctrl+Left rotates clockwise, Ctrl+Right counter-clockwise (245/243; other keys with Ctrl do
    // nothing); Escape with an object that has points takes back its last point; every other key
    // is the drawing window's (arrows pan, PgUp/PgDn zoom) whatever the input mode.
    void EvKeyDown(unsigned key, unsigned repeatCount, unsigned flags) override;
    const uiframe::TResponseTable* GetResponseTable() const override;

    // ---- notifications ----
    // Not dirty, selection emptied, a new parasite over the document's current drawing data bound
    // at the next paint with the zoom kept; repaints. The input mode stays. → true.
    bool VnRevert(bool clear) override;
    // The document is about to delete its drawing data: the parasite goes first.
    bool VnRunReverted(void* record) override;
    // A parallel-barrier design (kind 13): the selection is emptied and the design's entities are
    // removed from the drawing; with the record's flag and designs shown, the status text empties
    // and the view repaints. Other kinds: the object view's handling. → true.
    bool VnObjectDeleted(ViewNotificationStruct* record) override;
    // 40: selects this view's entities of the objects and first points in the record's list. → true.
    bool VnSelectEntities(SelectionNotificationStruct* record);
    // 45: sends the request's notification (41, 42 or 43) with this view's selection to every
    // other view. → true.
    bool VnRelaySelection(SelectionRequestStruct* request);
    // 40 and 45, then the input view's.
    bool Notify(int event, intptr_t item) override;

    // ---- tablet ----
    // Puck key A: with an object that has points, the puck dialog for the Z of its last point;
    // on OK the point is stored with that Z and the other views are told (25). The tablet is
    // enabled again on every path.
    void PuckButton10(int32_t x, int32_t y) override;

    // ---- Contours menu ----
    void CmCalcSoundLevelContour();
    void CmCalcNoiseReductionContour();
    void CmCalcLevelDiffContour();
    void CmRecalculateContours();
    void CmLoadGridFile();
    void CmSaveGridFile();
    void CmDeleteGridFile();
    void CmLoadContourSet();
    void CmSaveContourSet();
    void CmDeleteContourSet();
    void CeAlways(uiframe::TCommandEnabler& enabler) { enabler.Enable(true); }
    // 234-236: enabled unless the calculation lock is held.
    void CeCalculation(uiframe::TCommandEnabler& enabler);
    // 266: enabled when the tracker reports contours.
    void CeContoursShown(uiframe::TCommandEnabler& enabler);
    // 115: enabled when the tracker reports an attached grid file.
    void CeGridAttached(uiframe::TCommandEnabler& enabler);
    // 109: "Recalculate Contours..." greyed while the tracker has no grid file; otherwise
    // "Recalculate Contours from <FILE NAME>..." enabled (no name without a tracker).
    void CeRecalculateContours(uiframe::TCommandEnabler& enabler);
    // The rotate commands 245 and 243.
    void CmRotateClockwise() { RotateMinus15(); }
    void CmRotateCounterClockwise() { RotatePlus15(); }

    // ---- FContourPlanView: what the contour commands use ----
    FWindow* Window() override;
    FContourTracker* Tracker() override { return tracker.get(); }
    // The tail of the selection; null when nothing is selected.
    FViewEntity* LastSelected() override;
    FViewFilter& Filter() override { return viewFilter; }
    TG_DATA_AREA* ViewDrawing() override;
    TG_DATA_AREA* DocumentDrawing() override;
    FGVSDocument* GetRunDocument() override { return GetGVSDocument(); }
    FGVSDocument* GetRunDocument() const { return GetGVSDocument(); }
    void ShowFilter() override;
    void BuildLayerTable() override;
    void Invalidate() override { uiframe::TWindow::Invalidate(true); }
    void Invalidate(bool erase) { uiframe::TWindow::Invalidate(erase); }

    // ---- registration (planviewregister.cpp) ----
    // Each first asks the input dialogs to apply (25619) and does nothing while one keeps its
    // changes. 145 and 143 run the typed and match-line dialogs (1: LoadRegistration); 144, 142
    // and 140 start a three-point pick in modes 2, 3 and 4 (help pop-ups 184, 183, 184).
    void CmRegisterPlanTyped();
    void CmRegisterPlanExisting();
    void CmRegisterPlanMatch();
    void CmRegisterDXFTyped();
    void CmRegisterDXFExisting();
    // 142 and 140: enabled once a DXF drawing was imported in this view (background or objects).
    void CeDXFRegistration(uiframe::TCommandEnabler& enabler);
    // After the third picked point: mode 2 runs the existing-input dialog, mode 3 the DXF dialog
    // (on 1 the run's DXF polylines are transformed when they were imported as objects, and the
    // background when one was imported, through the import seam); → the dialog's result (1
    // accepted, 4 pick again, 2 cancelled). Any other mode: 2, nothing done.
    int EvaluatePickedPoints(FPoint* first, FPoint* second, FPoint* third) override;
    // The run preferences' plan matrix into the digitizer part.
    void LoadRegistration() override;
    // ---- section lines (planviewsection.cpp) ----
    // 62 and 261: the pick-help pop-up (263 or 304) when the preferences ask for it, input mode 3
    // or 5 and the section cursor; a running object input is not finished first.
    void CmSkewSection();
    void CmNewParallelDesign();
    // In modes 3 to 6 a press is ignored, a move shows the coordinates (and in 4 and 6 moves the
    // rubber line), a release takes the first or the second point (snapped with the snap tool
    // down); the second makes the skew section or the design. Other modes: the input view's.
    void EvLButtonDown(unsigned keys, const uiframe::TPoint& point) override;
    void EvMouseMove(unsigned keys, const uiframe::TPoint& point) override;
    void EvLButtonUp(unsigned keys, const uiframe::TPoint& point) override;
    // Cursor 24006 (made in the application's module when it has none).
    void SetSectionCursor();
    // The crossings of the shown entities wholly inside the window with the line from the first
    // point to the rubber end, handed to a new skew view (25002 / 25004 "Skew Error" otherwise).
    void MakeSkewSection();
    // A new parallel-barrier design from the crossings (25002 / 25004 "Parallel Barrier Error"
    // otherwise): analysis locations, roadways and the trimmed cross-section surface, shown dirty
    // in a new parallel-barrier view. The design itself is not stored until it is remembered; a
    // failure after its members were stored deletes them again.
    void MakeParallelDesign();
    // The outline of a cut barrier, building row or tree zone at section point s (added, outline
    // start): base, top(s) and base again, with the order keys that keep a wall's three points at
    // one station in that order; the last carries the outline end.
    static void AddOutlinePoints(FSortedSkewPoint* s, float height, float baseWidth, float topWidth,
                                 FGroundSkewList* profile);

    // ---- designs, profile and assignments (planviewassign.cpp) ----
    // 226: a new barrier design of the selected receivers, barriers, building rows and roadways,
    // shown as "unsaved" in a new barrier view; 25001 without a receiver and a barrier.
    void CmNewBarrierDesign() { CreateBarrierDesign(); }
    void CreateBarrierDesign();
    // The selection into design: receivers, one stored wrapper per barrier (walls first, berms
    // first with [Diagnostics] bermOrder), building rows and roadways without repeats, and the
    // run's subsource height.
    void FillBarrierDesign(FBarrierDesign* design);
    void AddSelectedReceivers(FBarrierDesign* design);
    void AddSelectedBarriers(FBarrierDesign* design);
    void AddSelectedBuildings(FBarrierDesign* design);
    void AddSelectedRoadways(FBarrierDesign* design);
    // 227 and 260: a remembered design chosen in the picker, shown in a new view.
    void CmOpenBarrierDesign();
    void CmOpenParallelDesign();
    // 230 and 257: a remembered design chosen in the picker, announced (61, or 24 and 66) and then
    // deleted from the run; 25622 when something still holds it.
    void CmDeleteBarrierDesign();
    void CmDeleteParallelDesign();
    // 59: the profile of the one selected roadway in a new profile view (25062 otherwise).
    void CmRoadwayProfile();
    // 287: the selected roadway segments become the shielding list of every selected wall segment
    // (its on-structure flag set); berm segments are refused with 25600.
    void CmStructureBarriers();
    // 300: the selected roadway segments become the adjustments of every selected receiver, new
    // ones with the factor asked for, which also becomes the receiver's adjustment factor.
    void CmAdjustmentFactors();
    // 298: the point order of the one selected roadway reversed in an edit of this view.
    void CmReverseDirection();
    // 299: the selected object becomes its kind's default object (receivers: the receiver
    // defaults) after a question.
    void CmSetDefaultObject();
    // Asks (replaceId naming the current default and object, or makeId naming object) whether
    // object becomes *member; Yes: the old default let go, object held there, true.
    template <class Object>
    bool AskDefaultObject(uiframe::TWindow* window, FPolylineObject* object, Object** member,
                          int16_t replaceId, int16_t makeId);
    // Asks (messageId naming receiver) whether the receiver's values become the run's receiver
    // defaults; Yes: copied and the preferences stored, true.
    bool AskReceiverDefaults(uiframe::TWindow* window, FReceiver* receiver, FPreferences* preferences,
                             int16_t messageId);

    // ---- state, for tests ----
    FTGDataParasite* GetParasite() const { return parasite.get(); }
    // Drops the contour tracker, as when its creation failed.
    void DropTracker() { tracker.reset(); }

protected:
    // A parasite over the document's current drawing data (when it has one) as the drawing data.
    void MakeParasite();
    // Unbinds (keeping the zoom for the next binding when one was bound) and deletes the parasite.
    void DropParasite();
    // Reports a database error of this module.
    void ReportPlanError(int status, int line);
    // The "Application Error" box of a tracker command when the view has none.
    void ShowNoTracker(const char* text);
    // Stores z as the Z of the input object's last point and updates the view and the others
    // (the steps after the puck dialog's OK); a failure is reported and ends the update.
    void StoreLastPointZ(float z);

    // A section-line message: the program string id under caption, OK.
    void ShowSectionMessage(int messageId, const char* caption);
    // The end of a section operation: the arrow cursor, and with repaint the window repainted.
    void EndSection(bool repaint);

    std::unique_ptr<FTGDataParasite> parasite;
    std::unique_ptr<FContourTracker> tracker;
};

// Binds the "Plan View" template (viewtmpl.h) to FPlanView, so that OpenPlanView and the template
// make plan views. The program calls it at start-up beside RegisterViewTemplates.
void BindPlanViewTemplate();
// The document manager's template "Plan View" of the run documents: New and Open show the run in
// a plan view.
FRunDocTemplate* MakePlanViewDocTemplate();
