#pragma once
// The input object view (FInputObjectView): the graphic view in which the analyst creates the
// run's input objects point by point with the mouse or the tablet's puck, moves their points with
// Ctrl-drags and edits them. It is an object view (fobjview.h: selection, zoom, show/hide,
// printing) and a digitizer window (digitwin.h: the tablet). It is never shown by itself: the plan
// view, the roadway-profile view and the parallel-barrier view derive from it and supply the
// tablet registration (EvaluatePickedPoints, LoadRegistration), the view name and help context.
//
// Object input. A creation tool (commands 175-181, 237) makes a new object with the run
// preferences' factory, assigns it to the run and starts input mode 1; each click (or puck button
// 0) adds a stored point (the first sends 23, the next ones 25 with the point) and sets mode 2.
// The input ends with a click on the same spot, the right button, puck button 3, the same tool
// again, or the object's largest point count (a receiver ends at once and the tool starts the next
// one). Escape (puck button 13) takes back the last point, once. With the snap tool (215) down a
// point snaps to the nearest end point of a shown entity (a tie goes to the second point).
//   input mode   -1 idle, 1 started without a point, 2 with points; subclasses use 3 and above
//   pick mode    -1 none, 2..4 while a subclass's three-point pick runs
//
// Dragging: Ctrl + left button on a selected entity (or one sharing a point with the selection)
// starts a drag (mouse mode 3): within 5 px of one end only that vertex moves, else every selected
// segment; the drop moves the points inside the view's edit transaction (Undo aborts it) and
// announces each object whose points were stored (25); releasing Ctrl first cancels (mouse mode 6
// swallows the next button-up).
//
// The editing commands (209, 210, 211, 294, 295, 296, 24325), the DXF commands (51, 218-225) and
// Undo (24321) with their enablers are members of this class defined in iobjedit.cpp, iobjdxf.cpp
// and iobjundo.cpp. The imports of other parts (DXF file, DXF chains and paths, older input files)
// are reached through the seam table InputImportFunctions(); an empty entry does nothing.
//
// Database failures are reported with ReportDbError naming "ui/iobjview" and the line; the
// operation ends where it failed and what was stored before stays in the run's open transaction.
#include <ui/dragrec.h>
#include <ui/fobjview.h>
#include <ui/digitwin.h>

#include <cstdint>
#include <functional>
#include <memory>

class FPoint;
class FPointOnDemand;
class FPolylineObject;
class FPreferences;
class FScreenEntity;
class FScreenEntityList;
class FTGData;
class OdBase;

// Commands of the input view. The creation tools' ids are the tool bar's (ctrlbar.h).
inline constexpr uint32_t kCmImportDXF = 51;
inline constexpr uint32_t kCmImportBrisa = 52;
inline constexpr uint32_t kCmInputCheck = 74;
inline constexpr uint32_t kCmAddPointInSegment = 209;
inline constexpr uint32_t kCmSubdivideSegment = 210;
inline constexpr uint32_t kCmCombineObjects = 211;
inline constexpr uint32_t kCmFindDXFPath = 218;
inline constexpr uint32_t kCmConvertDXFToBarrier = 219;
inline constexpr uint32_t kCmConvertDXFToReceiver = 220;
inline constexpr uint32_t kCmConvertDXFToRoadway = 221;
inline constexpr uint32_t kCmConvertDXFToBuilding = 222;
inline constexpr uint32_t kCmConvertDXFToTerrainLine = 223;
inline constexpr uint32_t kCmConvertDXFToGroundZone = 224;
inline constexpr uint32_t kCmConvertDXFToTreeZone = 225;
inline constexpr uint32_t kCmDeleteStartPoint = 294;
inline constexpr uint32_t kCmDeleteEndPoint = 295;
inline constexpr uint32_t kCmDivideObject = 296;
inline constexpr uint32_t kCmDeleteObjects = 24325;

// Input and pick modes.
inline constexpr int kInputIdle = -1;
inline constexpr int kInputStarted = 1;
inline constexpr int kInputPoints = 2;
inline constexpr int kPickNone = -1;
// Mouse modes the input view adds to the drawing window's (ftgcdwin.h).
inline constexpr int kMouseDragPoints = 3;
inline constexpr int kMouseDragCancelled = 6;
inline constexpr int kDragPoints = 3;
// Results of EvaluatePickedPoints.
inline constexpr int kPickAccepted = 1;
inline constexpr int kPickAgain = 4;
// Help topics of a repeated pick.
inline constexpr int kHelpPickAgainRegistration = 184;
inline constexpr int kHelpPickAgain = 183;
// WinHelp's request for a context pop-up.
inline constexpr unsigned kHelpContextPopup = 8;
// Distances in pixels: a click snaps within any distance by end points (kPickDistance is the
// nearest-entity search's limit); a Ctrl-press within this of one end drags only that vertex.
inline constexpr double kDragVertexDistance = 5.0;
// Beeps of the puck (uiframe's MessageBeep types).
inline constexpr unsigned kBeepDefault = 0;
inline constexpr unsigned kBeepSimple = 0xFFFFFFFFu;

// Messages of the input view.
inline constexpr int kMsgApplyBeforeModify = 25617;  // "You must First Apply Changes in Input Dialog "%s" before graphically modifying an object.  Apply These Changes?"
inline constexpr int kMsgApplyOtherDialogs = 25619;
inline constexpr int kMsgDeletedLinkCount = 25622;   // "An object has been deleted, but its link count is not zero."
inline constexpr int kMsgPlanNotRegistered = 25601;  // "You must first register the Plan View before creating objects with the digitizer."
inline constexpr int kMsgCreatingWithMouse = 25603;  // "You are already creating an object using the mouse."
inline constexpr int kMsgCreatingWithDigitizer = 25604;  // "You are already creating an object using the digitizer."
inline constexpr int kMsgApplyBeforeMove = 25672;    // "You must First Apply Changes in Input Dialog "%s" before Moving a Point or Object(s)."
inline constexpr const char* kObjectInputErrorCaption = "Object Input Error";
inline constexpr const char* kInputObjectViewType = "Input Object View";
// The source module the reports of this view name.
inline constexpr const char* kInputViewSource = "ui/iobjview";

class FInputObjectView;

// The imports of other parts, called through one table (filled at start-up by the import module;
// tests install doubles). An empty entry: the command does nothing (a predicate answers false).
struct FInputImportFunctions {
    // Lets the user pick a DXF file and imports it into the run, as background (*asBackground set)
    // or as DXF polylines; → true on success.
    std::function<bool(FInputObjectView* view, bool* asBackground, FTGData* sharedData)> importDXFFile;
    // Checks that the selection holds only DXF segments joined end to end (its own messages
    // otherwise, → false) and orders it as a chain.
    std::function<bool(FInputObjectView* view, FScreenEntityList* selection)> convertDXFSegments;
    // Command 218: joins DXF segments between two selected ones.
    std::function<void(FInputObjectView* view)> findDXFPath;
    // Whether two point references designate coinciding points (same reference, or x, y and z
    // within |b| * 1e-7 + 1e-7).
    std::function<bool(FPointOnDemand* a, FPointOnDemand* b)> pointsCoincide;
    // The run's DXF registration applied to the DXF polylines, or to the background entities.
    std::function<void(FInputObjectView* view)> transformDXFObjects;
    std::function<void(FInputObjectView* view, FTGData* sharedData)> transformDXFBackground;
    // Command 52: imports the older noise program's input files into the view's run.
    std::function<void(FInputObjectView* view)> importBrisaFile;
};
FInputImportFunctions& InputImportFunctions();

class FInputObjectView : public FObjectView, public FDigitizerWindow {
public:
    // As FObjectView's constructor; the digitizer part serves this window. Idle, no pick, no
    // input object, no drag list, all flags false.
    FInputObjectView(uiframe::TDocument& document, uiframe::TWindow* parent, double directionX,
                     double directionY, double directionZ, double lens);
    // Deletes the drag list with its items; an input still running is given up (the object is
    // released, unstored).
    ~FInputObjectView() override;

    // ---- window ----
    // The object view's set-up, the digitizer part's (tablet context opened disabled), then
    // LoadRegistration.
    void SetupWindow() override;
    // Paints with the input mode idle and no rubber line; the next movement starts a fresh one.
    void Paint(uiframe::TDC& dc, bool erase, uiframe::TRect& rect) override;
    void EvMouseMove(unsigned keys, const uiframe::TPoint& point) override;
    void EvLButtonDown(unsigned keys, const uiframe::TPoint& point) override;
    void EvRButtonDown(unsigned keys, const uiframe::TPoint& point) override;
    void EvLButtonUp(unsigned keys, const uiframe::TPoint& point) override;
    void EvKeyDown(unsigned key, unsigned repeatCount, unsigned flags) override;
    // Own table, then FObjectView's (then the digitizer part, which answers no command).
    const uiframe::TResponseTable* GetResponseTable() const override;
    const char* GetViewType() const override { return kInputObjectViewType; }
    // The override of FGVSView's: with modified the run is marked changed (SetModified with the
    // geometry flag and the nesting check); an input contour zone clears the geometry flag, so
    // contour zones leave sound results valid.
    void SetDirty(bool modified, bool geometryChanged = false) override;
    // Show/Hide (119): the object view's (iobjundo.cpp).
    void CmShowHide() override;

    // ---- object input ----
    // Starts (object, mode 1 or a subclass's mode) or stops (null, -1) an object input. The object
    // is assigned to the run (a failure is reported and nothing starts); the view takes it over.
    void StartObjectInput(FPolylineObject* object, int mode);
    // Ends the current input: an object with points is stored, rebuilt, announced (25) and
    // selected; one without points goes unstored (25622 when something else still holds it).
    // With releaseTools the creation tools go up; the snap tool goes up in any case.
    void FinishObjectInput(bool releaseTools);
    // Adds a stored point at world to the input object. → true when the object is complete (or
    // the input ended because an input dialog keeps its changes).
    virtual bool AddInputPoint(FPoint* world);
    // Escape / puck button 13: takes back the last point (once).
    virtual void RemoveLastInputPoint();
    // With the snap tool down, the nearest end point of the nearest shown entity: device point
    // and world point become it (→ true); false and nothing changed otherwise.
    bool SnapToEntityPoint(uiframe::TPoint* devicePoint, FPoint* world);

    // ---- the creation tools (virtual, so a subclass may replace one) ----
    virtual void CmInputBarrier();
    virtual void CmInputReceiver();
    virtual void CmInputBuilding();
    virtual void CmInputTreeZone();
    virtual void CmInputGroundZone();
    virtual void CmInputTerrainLine();
    virtual void CmInputRoadway();
    virtual void CmInputContourZone();
    // The tools' enabler: on when the view filter shows the tool's kind.
    void CeInputTool(uiframe::TCommandEnabler& enabler);

    // ---- tablet (the digitizer part's puck callbacks) ----
    void PuckButton0(int32_t x, int32_t y) override;   // enter a point
    void PuckButton3(int32_t x, int32_t y) override;   // finish the object
    void PuckButton13(int32_t x, int32_t y) override;  // remove the last point
    void PuckButton15(int32_t x, int32_t y) override;  // toggle the snap tool
    void PuckMoved(int32_t x, int32_t y) override;     // rubber line, pointer, pan

    // ---- three-point pick of the subclasses' registration commands ----
    void StartPointPick(int pickMode, int helpTopic);
    void AddPickedPoint(FPoint* world);
    void EndPointPick();
    // The subclass's judgement of three picked points: 1 accepted (LoadRegistration follows), 4
    // pick again; none here (0).
    virtual int EvaluatePickedPoints(FPoint* first, FPoint* second, FPoint* third) { return 0; }
    // Loads the subclass's registration matrix into the digitizer part; nothing here.
    virtual void LoadRegistration() {}

    // ---- services of the editing commands ----
    // True when no input dialog holds unapplied changes; otherwise messageId (its %s the dialog's
    // "<view name> : <run title>") with the stop icon, the dialog brought to the top, false.
    bool RefuseIfDialogHasChanges(int messageId);
    // Command 74: the run's input check with this window and run.
    void CmInputCheck();
    // Command 52: the older input files' import (seam table).
    void CmImportBrisa();
    // The editing commands' enabler: on while the input mode is idle.
    void CeEditing(uiframe::TCommandEnabler& enabler);

    // ---- dragging ----
    void CollectDragPoints(FScreenEntityList* selection, const uiframe::TPoint& devicePoint,
                           FScreenEntity* entity, FDragList* list);
    // Draws (R2_NOT) every line touching a moving point, displaced by to - from; twice erases.
    void DrawDragLines(FDragList* list, const uiframe::TPoint& from, const uiframe::TPoint& to);
    // Moves the dragged points by the world vector from start to drop (snapped when the drop
    // snaps), in the view's edit transaction; rebuilds, announces and reselects.
    void DropDraggedPoints(FDragList* list, const uiframe::TPoint& start, const uiframe::TPoint& drop);

    // ---- editing commands (iobjedit.cpp) ----
    void CmAddPointInSegment();     // 209
    void CmSubdivideSegment();      // 210
    void CmCombineObjects();        // 211
    void CmDivideObject();          // 296
    void CmDeleteObjects();         // 24325
    void CmDeleteStartPoint();      // 294
    void CmDeleteEndPoint();        // 295
    // Deletes the segment's first (true) or second point of the one selected segment.
    void DeleteSegmentPoint(bool firstPoint);
    // Of segment a-b of object: a when it is the object's first point, else b when it is its
    // last, else null (a failure to find either is reported and gives null).
    FPoint* ObjectEndOfSegment(FPolylineObject* object, FPoint* a, FPoint* b);
    // Moves every point of first (direction +1 first to last, -1 last to first), then of second,
    // to the end of target's point set. → 0 or the failing status.
    int MovePointsInto(FPolylineObject* target, FPolylineObject* first, int firstDirection,
                       FPolylineObject* second, int secondDirection);

    // ---- DXF commands (iobjdxf.cpp) ----
    void CmImportDXF();                  // 51
    void CmFindDXFPath();                // 218
    void CmConvertDXFToBarrier();        // 219
    void CmConvertDXFToReceiver();       // 220
    void CmConvertDXFToRoadway();        // 221
    void CmConvertDXFToBuilding();       // 222
    void CmConvertDXFToTerrainLine();    // 223
    void CmConvertDXFToGroundZone();     // 224
    void CmConvertDXFToTreeZone();       // 225
    void CeFindDXFPath(uiframe::TCommandEnabler& enabler);
    void CeConvertDXFSegments(uiframe::TCommandEnabler& enabler);
    // Turns the ordered chain of selected DXF segments into points of object.
    void BuildObjectFromDXFChain(FPolylineObject* object);
    // Appends a new point of object at the DXF point's place. → 0 or the failing status.
    int AppendConvertedPoint(FPolylineObject* object, FPointOnDemand* dxfPoint, OdBase* base,
                             FPreferences* preferences);

    // ---- Undo and availability (iobjundo.cpp) ----
    void CmUndo();                                        // 24321
    void CeUndo(uiframe::TCommandEnabler& enabler);       // on when this view owns the edit
    void CeZoomPan(uiframe::TCommandEnabler& enabler);    // 54, 55, 238-241: on while idle
    void CeSnap(uiframe::TCommandEnabler& enabler);       // 215

    // ---- state, for subclasses and tests ----
    int InputMode() const { return inputMode; }
    int PickMode() const { return pickMode; }
    int PickedPoints() const { return pickedPoints; }
    FPolylineObject* InputObject() const { return inputObject; }
    bool MouseInput() const { return mouseInput; }
    bool DigitizerInput() const { return digitizerInput; }
    int16_t PointsEntered() const { return pointsEntered; }
    const uiframe::TPoint& RubberEnd() const { return rubberEnd; }
    const uiframe::TPoint& LastMousePoint() const { return lastMousePoint; }
    const uiframe::TPoint& PreviousMousePoint() const { return previousMousePoint; }
    const uiframe::TPoint& LastTabletPoint() const { return lastTabletPoint; }
    const uiframe::TPoint& TabletPosition() const { return tabletPosition; }
    const uiframe::TPoint& PreviousTabletPoint() const { return previousTabletPoint; }
    bool RubberLineHidden() const { return rubberLineHidden; }
    FDragList* GetDragList() const { return dragList.get(); }
    bool DXFImported() const { return dxfImported; }
    bool DXFImportedAsObjects() const { return dxfImportedAsObjects; }
    const FPoint& PickPoint(int index) const { return *pickPoints[index]; }

protected:
    // Creation tool: the same tool again stops the input; otherwise a new object from factory
    // (given the run preferences) starts input mode 1.
    void RunCreationTool(int typeCode, const std::function<FPolylineObject*(FPreferences*)>& factory);
    // Draws the rubber line from a to b with R2_NOT on a client context.
    void DrawInvertedLine(const uiframe::TPoint& a, const uiframe::TPoint& b);
    // Erases the rubber line of the running input (mouse or tablet).
    void EraseRubberLine();
    // Moves an inverted line from anchor: the old one to oldEnd is erased (with eraseOld) and the
    // new one to newEnd drawn.
    void MoveRubberLine(const uiframe::TPoint& anchor, const uiframe::TPoint& oldEnd,
                        const uiframe::TPoint& newEnd, bool eraseOld);
    // A message of object input: the string's text under "Object Input Error", OK.
    void ShowInputMessage(int messageId);
    // Reports a database error of this module (ReportDbError, "ui/iobjview").
    void ReportInputError(int status, int line);
    // Moves the mouse pointer to a client point.
    void MovePointerTo(const uiframe::TPoint& point);
    // Rebuilds the object's entities (replace, duplicates rejected).
    void RebuildObjectEntities(FPolylineObject* object, bool drawNow);
    // The drag branches of the mouse handlers.
    void FollowDrag(unsigned keys, const uiframe::TPoint& point);
    void EndDrag(unsigned keys, const uiframe::TPoint& point);

    int32_t inputMode = kInputIdle;
    bool mouseInput = false;
    bool digitizerInput = false;
    FPolylineObject* inputObject = nullptr;
    uiframe::TPoint rubberEnd{0, 0};
    uiframe::TPoint lastMousePoint{-1, -1};
    uiframe::TPoint previousMousePoint{-1, -1};
    uiframe::TPoint lastTabletPoint{-1, -1};
    uiframe::TPoint tabletPosition{-1, -1};
    uiframe::TPoint previousTabletPoint{-1, -1};
    int16_t pointsEntered = 0;
    bool rubberLineHidden = false;
    int32_t pickMode = kPickNone;
    int32_t pickedPoints = 0;
    std::unique_ptr<FPoint> pickPoints[3];
    std::unique_ptr<FDragList> dragList;
    bool dxfImported = false;
    bool dxfImportedAsObjects = false;
    // The help topic of the running pick (a repeated pick uses its own).
    int pickHelpTopic = 0;
    // Whether drag lines are on the screen (so that they are erased only once).
    bool dragLinesDrawn = false;
    // Whether the input object has been stored (a point was added): an input that loses all its
    // points again is then deleted from the run when it ends.
    bool inputObjectStored = false;
};
