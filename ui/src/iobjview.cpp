// The input object view: object input by mouse, snapping, the rubber line, the three-point pick,
// the shared services of the editing commands and the response table (iobjview.h).
#include <ui/iobjview.h>

#include <ui/ctrlbar.h>
#include <ui/ftgdata.h>
#include <ui/gvsdoc.h>
#include <ui/odaxdoc.h>
#include <ui/scrnlist.h>
#include <ui/shellservices.h>
#include <ui/statbar.h>

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>

#include <calcsnd/inputchk.h>

#include <nobject/dictclasses.h>

#include <scrnenty/scrnenty.h>

#include <uiframe/application.h>
#include <uiframe/services.h>

#include <gdi/gdi.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// The largest float: the distance of an entity point that is not set.
constexpr double kNoDistance = 3.4028234663852886e38;

// Relative part plus a fixed part, so the tolerance still works at both ends of the scale: 1e-7 at
// 0, 6e-7 at 5, and about 3.4e31 at kNoDistance, where a fixed tolerance alone would vanish in
// rounding.
double Tolerance(double v) { return std::fabs(v) * 1e-7 + 1e-7; }

// Entity and input coordinates are handled as doubles but a point stores floats, so precision is
// cut here. Only the three coordinates are written; whatever else the point holds stays as it was.
void SetWorld(FPoint& point, double x, double y, double z) {
    point.X() = static_cast<float>(x);
    point.Y() = static_cast<float>(y);
    point.Z() = static_cast<float>(z);
}

// The screen-entity kind each creation tool makes (the view filter decides whether it is on).
int ToolKind(uint32_t id) {
    switch (id) {
    case kCmBarrierTool: return 2;
    case kCmReceiverTool: return 0;
    case kCmBuildingTool: return 3;
    case kCmTreeZoneTool: return 6;
    case kCmGroundZoneTool: return 5;
    case kCmTerrainLineTool: return 4;
    case kCmRoadwayTool: return 1;
    case kCmContourZoneTool: return 7;
    // A negative result means "not a creation tool"; CeInputTool tests for it before it asks the
    // view filter, so -100 is not used as a kind.
    default: return -100;
    }
}

}  // namespace

// The one table shared by the whole program, built on the first call. It is returned by reference
// so that an import function can be registered in it; an entry may be empty, which is why
// CmImportBrisa tests it before the call.
FInputImportFunctions& InputImportFunctions() {
    static FInputImportFunctions functions;
    return functions;
}

// ---- construction ---------------------------------------------------------------------------------

FInputObjectView::FInputObjectView(uiframe::TDocument& document, uiframe::TWindow* parent,
                                   double directionX, double directionY, double directionZ,
                                   double lens)
    : FObjectView(document, parent, directionX, directionY, directionZ, lens),
      FDigitizerWindow(static_cast<FTGCADWindow&>(*this)) {
    // All pick points are allocated once here, because AddPickedPoint writes into them without a
    // null check and reuses them for each pick.
    for (auto& point : pickPoints) point = std::make_unique<FPoint>(0, 0, 0, 0);
}

FInputObjectView::~FInputObjectView() {
    dragList.reset();
    // An input still running when the view goes: the view's hold is given back; what was stored
    // stays in the run's open transaction.
    if (inputObject != nullptr) {
        // Every path that drops inputObject must call Forget first, since the view owns one hold
        // on it from StartObjectInput onward.
        inputObject->Forget();
        inputObject = nullptr;
    }
}

// Both base classes have a SetupWindow, so each is called by name. The registration is loaded
// last, when both are set up; AddPickedPoint loads it again after an accepted registration pick.
void FInputObjectView::SetupWindow() {
    FObjectView::SetupWindow();
    FDigitizerWindow::SetupWindow();
    LoadRegistration();
}

void FInputObjectView::Paint(uiframe::TDC& dc, bool erase, uiframe::TRect& rect) {
    // The base class paints as if no input were running, and the real mode is put back afterwards.
    // Code called from FObjectView::Paint therefore sees kInputIdle, even in the middle of an
    // object.
    const int32_t keptMode = inputMode;
    inputMode = kInputIdle;
    rubberEnd = uiframe::TPoint(0, 0);
    FObjectView::Paint(dc, erase, rect);
    inputMode = keptMode;
    // With the line's end set back on its anchor, the next mouse move "erases" a line of no
    // length. If the old end were kept, inverting it again would draw a stray line on the fresh
    // picture.
    rubberEnd = lastMousePoint;
    // The repaint took every interactive line away.
    dragLinesDrawn = false;
}

// ---- small services -------------------------------------------------------------------------------

void FInputObjectView::ReportInputError(int status, int line) {
    // Callers pass their own __LINE__, so the report names the place that failed and not this
    // helper.
    ReportDbError(AsFWindow(this), status, kInputViewSource, line);
}

// Draws the line or takes it away, depending on whether it is already on the screen: inverting the
// same pixels twice restores them. The old end passed on is not read, because eraseOld is false.
void FInputObjectView::DrawInvertedLine(const uiframe::TPoint& a, const uiframe::TPoint& b) {
    MoveRubberLine(a, a, b, false);
}

void FInputObjectView::MoveRubberLine(const uiframe::TPoint& anchor, const uiframe::TPoint& oldEnd,
                                      const uiframe::TPoint& newEnd, bool eraseOld) {
    if (!IsWindow()) return;
    uiframe::TClientDC dc(*this);
    // R2_NOT inverts what is on the screen, so no background has to be saved. Calls must stay
    // paired: each line drawn has to be inverted once more with exactly the same end points, or a
    // trace remains.
    const int previous = gdi::SetROP2(&dc, gdi::R2_NOT);
    if (eraseOld) {
        gdi::MoveToEx(&dc, anchor.x, anchor.y, nullptr);
        gdi::LineTo(&dc, oldEnd.x, oldEnd.y);
    }
    gdi::MoveToEx(&dc, anchor.x, anchor.y, nullptr);
    gdi::LineTo(&dc, newEnd.x, newEnd.y);
    gdi::SetROP2(&dc, previous);
}

void FInputObjectView::ShowInputMessage(int messageId) {
    // An id missing from the string table gives an empty message box rather than a null text.
    const char* text = FStringTable::Program().Find(messageId);
    AskUser(AsFWindow(this), text != nullptr ? text : "", kObjectInputErrorCaption, OdMB_OK);
}

// Must run while the anchor, the line's end and the mouseInput/digitizerInput flags still describe
// the drawn line. With neither flag set no point has been entered, and nothing is drawn.
void FInputObjectView::EraseRubberLine() {
    if (mouseInput)
        DrawInvertedLine(lastMousePoint, rubberEnd);
    else if (digitizerInput)
        DrawInvertedLine(lastTabletPoint, tabletPosition);
}

void FInputObjectView::MovePointerTo(const uiframe::TPoint& point) {
    if (!IsWindow()) return;
    // ClientToScreen converts in place, so it works on a copy and the caller's client coordinates
    // stay unchanged.
    uiframe::TPoint screen = point;
    ClientToScreen(screen);
    uiframe::SetCursorPos(screen.x, screen.y);
}

void FInputObjectView::RebuildObjectEntities(FPolylineObject* object, bool drawNow) {
    if (drawingData != nullptr && object != nullptr)
        drawingData->AddObjectEntities(object, 1, true, drawNow);
}

namespace {

// text with its first "%s" replaced by value (value is shown as it stands, never a format).
std::string FillIn(const char* text, const std::string& value) {
    std::string result = text != nullptr ? text : "";
    const std::size_t at = result.find("%s");
    // Only the first "%s" is replaced, and a text without one is returned as it is. "Apply %s
    // first" with "Barriers : Run1" gives "Apply Barriers : Run1 first"; a percent sign in a run
    // title does no harm.
    if (at != std::string::npos) result.replace(at, 2, value);
    return result;
}

}  // namespace

void FInputObjectView::SetDirty(bool modified, bool geometryChanged) {
    if (!modified) return;
    // Looks at the object being input, not at an object passed in: while a contour zone is drawn,
    // changes mark the run modified but not its geometry. With no input running the cast gives
    // null and the caller's flag stands.
    if (dynamic_cast<FContourZone*>(inputObject) != nullptr) geometryChanged = false;
    if (FGVSDocument* run = GetRunDocument()) run->SetModified(geometryChanged, true);
}

// Returns true when the command may go on, which includes the case of no run, and false when a
// dialog still holds changes. The user has then been told which dialog, and it is brought to the
// front after the message is closed.
bool FInputObjectView::RefuseIfDialogHasChanges(int messageId) {
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr) return true;
    uiframe::TView* dialog = run->QueryEditingViews(0, kMsgApplyOtherDialogs, nullptr);
    if (dialog == nullptr) return true;
    const char* name = dialog->GetViewName();
    const std::string caption = std::string(name != nullptr ? name : "") + " : " + run->GetTitle();
    const std::string text = FillIn(FStringTable::Program().Find(messageId), caption);
    AskUser(AsFWindow(this), text, caption, OdMB_OK | OdMB_ICONERROR);
    if (uiframe::TWindow* window = dialog->GetWindow()) window->BringWindowToTop();
    return false;
}

void FInputObjectView::CmInputCheck() {
    if (FGVSDocument* run = GetRunDocument()) FCheckInput::Run(AsFWindow(this), run, nullptr);
}

void FInputObjectView::CmImportBrisa() {
    if (InputImportFunctions().importBrisaFile) InputImportFunctions().importBrisaFile(this);
}

void FInputObjectView::CeEditing(uiframe::TCommandEnabler& enabler) {
    enabler.Enable(inputMode == kInputIdle);
}

void FInputObjectView::CeInputTool(uiframe::TCommandEnabler& enabler) {
    // One handler serves all creation tools: the enabler's own command id tells which tool is
    // asked about. The sign test comes first, so an id unknown to ToolKind is simply disabled.
    const int kind = ToolKind(enabler.GetId());
    enabler.Enable(kind >= 0 && FilterShowsKind(viewFilter, kind));
}

// ---- creation tools -------------------------------------------------------------------------------

void FInputObjectView::RunCreationTool(int typeCode,
                                       const std::function<FPolylineObject*(FPreferences*)>& factory) {
    // Choosing the tool that is already running switches it off: the input is finished and the
    // tool buttons are released, without making a new object.
    if (inputObject != nullptr && inputObject->GetObjectType() == typeCode) {
        StartObjectInput(nullptr, kInputIdle);
        return;
    }
    FGVSDocument* run = GetRunDocument();
    FPreferences* preferences = run != nullptr ? run->GetRunPreferences() : nullptr;
    if (preferences == nullptr) return;
    FPolylineObject* object = factory(preferences);
    // GetRunPreferences hands out a hold that the caller must give back. It is released before the
    // object is tested so that the early return below does not keep it.
    preferences->Forget();
    // A factory that refused (a full counter) has said so; the running input goes on.
    if (object == nullptr) return;
    // The hold on the new object passes to StartObjectInput, which gives it back if the object
    // can't be assigned to the run and otherwise keeps it until the input ends.
    StartObjectInput(object, kInputStarted);
}

void FInputObjectView::CmInputBarrier() {
    RunCreationTool(FObjectTypeBarrier, [](FPreferences* p) { return p->NewBarrier(nullptr); });
}
// Also called by AddInputPoint to begin the next receiver when one is complete. FinishObjectInput
// has set inputObject to null by then; otherwise RunCreationTool would take the call for a second
// choice of the same tool and stop.
void FInputObjectView::CmInputReceiver() {
    RunCreationTool(FObjectTypeReceiver, [](FPreferences* p) { return p->NewReceiver(nullptr); });
}
void FInputObjectView::CmInputBuilding() {
    RunCreationTool(FObjectTypeBuilding, [](FPreferences* p) { return p->NewBuilding(nullptr); });
}
void FInputObjectView::CmInputTreeZone() {
    RunCreationTool(FObjectTypeTreeZone, [](FPreferences* p) { return p->NewTreeZone(nullptr); });
}
void FInputObjectView::CmInputGroundZone() {
    RunCreationTool(FObjectTypeGroundZone, [](FPreferences* p) { return p->NewGroundZone(nullptr); });
}
void FInputObjectView::CmInputTerrainLine() {
    RunCreationTool(FObjectTypeElevationLine,
                    [](FPreferences* p) { return p->NewElevationLine(nullptr); });
}
void FInputObjectView::CmInputRoadway() {
    RunCreationTool(FObjectTypeRoadway, [](FPreferences* p) { return p->NewRoadway(nullptr); });
}
void FInputObjectView::CmInputContourZone() {
    RunCreationTool(FObjectTypeContourZone,
                    [](FPreferences* p) { return p->NewContourZone(nullptr); });
}

// ---- object input ---------------------------------------------------------------------------------

void FInputObjectView::StartObjectInput(FPolylineObject* object, int mode) {
    // Comes before FinishObjectInput, which clears the flags that tell whether the line belongs to
    // the mouse or the tablet.
    if (inputMode == kInputPoints) EraseRubberLine();
    // A running input is finished before the new object is taken over. The tool buttons are
    // released only when no object follows; on a change of tool the control bar is left alone.
    if (inputObject != nullptr || mode == kInputIdle) FinishObjectInput(object == nullptr);
    if (object != nullptr) {
        FGVSDocument* run = GetRunDocument();
        // Without a run the status is -1, so a missing run and a failed Assign share one error
        // path. The earlier input is already finished at this point, and the view is left with no
        // input object.
        const int r = run != nullptr ? object->Assign(run->GetBase()) : -1;
        if (r < 0) {
            ReportInputError(r, __LINE__);
            object->Forget();
            return;
        }
    }
    inputObject = object;
    inputObjectStored = false;
    inputMode = mode;
    // Stopping an input ends here: FinishObjectInput has already restored the cursor, the tablet
    // and the control bar.
    if (mode == kInputIdle) return;
    pointsEntered = 0;
    // (-1, -1) stands for "no point yet". A click inside the window can't have this position, so
    // the first click is not mistaken for the repeated click that ends an input.
    lastMousePoint = previousMousePoint = uiframe::TPoint(-1, -1);
    lastTabletPoint = previousTabletPoint = uiframe::TPoint(-1, -1);
    SetDigitizingCursor(true);
    // Keep the cursor across repaints (the drawing window restores the one it knows).
    cursorId = kCursorDigitizing;
    // The first point decides the source: a click sets mouseInput, and while digitizerInput is set
    // clicks are refused. Both must start false for each object.
    mouseInput = false;
    digitizerInput = false;
    EnableTablet();
}

void FInputObjectView::FinishObjectInput(bool releaseTools) {
    bool repaint = false;
    if (inputObject != nullptr) {
        FGVSDocument* run = GetRunDocument();
        // Three cases: an object with points is stored, redrawn and selected; one that was stored
        // but has lost its points is deleted from the run; one that never got a point is just
        // dropped by the Forget below.
        if (pointsEntered == 0) {
            if (inputObjectStored) {
                // Every point was taken back: the empty object the input had stored leaves the
                // run again (the other views were told of it when its first point came).
                NotifyObjectChange(this, inputObject, nullptr, 24, 0, false);
                EmptySelection();
                if (drawingData != nullptr) drawingData->AddObjectEntities(inputObject, 2, true, true);
                const int r = inputObject->Delete(OdSHALLOW);
                if (r < 0) ReportInputError(r, __LINE__);
                repaint = true;
            } else if (const int links = inputObject->GetLinkCount(); links != 1) {
                // A new object that was never stored should have exactly one link, the view's own.
                // Any other count is reported as a warning, but the object is still released.
                ReportDbWarning(this, kMsgDeletedLinkCount, links, kInputViewSource, __LINE__);
            }
        } else {
            const int r = inputObject->Store(OdDEEP);
            if (r < 0) ReportInputError(r, __LINE__);
            // The rebuild deletes the object's entities: none may stay selected.
            EmptySelection();
            RebuildObjectEntities(inputObject, false);
            NotifyObjectChange(this, inputObject, nullptr, 25, 1, false);
            if (drawingData != nullptr) {
                // The search runs after the rebuild, so the selection refers to the new entities.
                // The finished object ends up selected, and its status text is shown.
                OdOnDemand reference(inputObject, 0);
                drawingData->FindEntitiesOfObject(selection.get(), reference);
            }
            SelectionStatusText(inputObject, nullptr, statusText);
            ShowStatusText();
            repaint = true;
        }
        (void)run;
        // Comes after the notifications, the search and the status text, since all of them still
        // use the object.
        inputObject->Forget();
    }
    // From here on the code also serves callers without an object. AddInputPoint sets inputObject
    // to null first when it wants only this reset of mode, cursor, tablet and control bar, with
    // nothing stored.
    inputObject = nullptr;
    inputObjectStored = false;
    inputMode = kInputIdle;
    pointsEntered = 0;
    ShowCursor(uiframe::IDC_ARROW);
    DisableTablet();
    if (theControlBar != nullptr) {
        if (releaseTools) theControlBar->ReleaseInputTools();
        // Snap is released at the end of each input, even when the tool buttons stay as they are.
        theControlBar->ReleaseSnap();
    }
    if (repaint && IsWindow()) Invalidate(true);
    mouseInput = false;
    digitizerInput = false;
}

// Creates a point at world, appends it to the input object and stores both. Returns true when a
// dialog stopped the input or the object has its maximum number of points. False means either that
// more points may follow or that a step failed, so a caller can't use it as an error flag.
bool FInputObjectView::AddInputPoint(FPoint* world) {
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr || inputObject == nullptr || world == nullptr) return false;
    if (uiframe::TView* dialog = run->QueryEditingViews(1, kMsgApplyBeforeModify, nullptr)) {
        // The dialog keeps its changes: the object goes unstored.
        inputObject->Forget();
        // Set to null before FinishObjectInput, which would otherwise store the object and select
        // it.
        inputObject = nullptr;
        inputObjectStored = false;
        FinishObjectInput(true);
        if (IsWindow()) Invalidate(true);
        if (uiframe::TWindow* window = dialog->GetWindow()) window->BringWindowToTop();
        return true;
    }
    FPreferences* preferences = run->GetRunPreferences();
    FPoint* point = preferences != nullptr ? inputObject->NewPoint(preferences, nullptr) : nullptr;
    if (preferences != nullptr) preferences->Forget();
    if (point == nullptr) {
        // No further point can be made, so the input ends here; points entered earlier are kept
        // and stored by FinishObjectInput.
        FinishObjectInput(true);
        return false;
    }
    SetWorld(*point, world->GetX(), world->GetY(), world->GetZ());
    ++pointsEntered;
    FPointOnDemandLSet* set = inputObject->GetPointSet();
    // The point is assigned to the database and stored before the set refers to it. Each step runs
    // only if the one before succeeded, so r holds the first failure; a missing set counts as -1.
    int r = point->Assign(run->GetBase());
    if (r >= 0) r = point->Store(OdDEEP);
    if (r >= 0) r = set != nullptr ? set->Append(point, 1) : -1;
    if (r < 0) {
        ReportInputError(r, __LINE__);
        point->Forget();
        return false;
    }
    SetDirty(true, true);
    // The view's own hold on the point is given back on the error path above and here; point must
    // not be used after this.
    point->Forget();
    r = inputObject->Store(OdDEEP);
    if (r < 0) ReportInputError(r, __LINE__);
    // Tells FinishObjectInput that the object now exists in the run, so that it is deleted there
    // if all its points are taken back.
    inputObjectStored = true;
    // The first point is announced as code 23 without a point; later ones as code 25 together with
    // the point. The test needs the mode from before this point, which is why inputMode is changed
    // only further down.
    if (inputMode == kInputStarted) {
        NotifyObjectChange(this, inputObject, nullptr, 23, 1, false);
    } else {
        EmptySelection();
        RebuildObjectEntities(inputObject, true);
        FPoint* last = nullptr;
        // The new last point is read back from the set for the notification. Get needs a matching
        // Unget, which comes only after the views have been told.
        r = set->Seek(0, OdEND);
        if (r >= 0) r = set->Get(last, 0, OdCURRENT);
        if (r < 0 || last == nullptr) {
            ReportInputError(r, __LINE__);
            return false;
        }
        NotifyObjectChange(this, inputObject, last, 25, 1, false);
        set->Unget(last);
    }
    inputMode = kInputPoints;
    // With a maximum of 1 the first point already completes the object; with a maximum of 2 the
    // first returns here (1 < 2) and the second goes on.
    if (pointsEntered < inputObject->GetMaxPoints()) return false;
    const int kind = inputObject->GetTypeIndex();
    // The tool stays pressed and a new receiver is started at once, so receivers can be placed one
    // after another. Other kinds end with their tool released, except kind 10, whose input is left
    // running.
    if (kind == 0) {
        FinishObjectInput(false);
        CmInputReceiver();
    } else if (kind != 10) {
        FinishObjectInput(true);
    }
    return true;
}

// Takes back the last point only, one step deep. After points A, B and C the last position is C
// and the previous one B; removing C makes both B, so a second call returns early until another
// point is entered.
void FInputObjectView::RemoveLastInputPoint() {
    if (inputMode != kInputPoints || inputObject == nullptr) return;
    if (mouseInput && lastMousePoint == previousMousePoint) return;
    if (digitizerInput && lastTabletPoint == previousTabletPoint) return;
    // The drawn line still starts at the point to be removed, so it has to go before the positions
    // change.
    EraseRubberLine();
    FPointOnDemandLSet* set = inputObject->GetPointSet();
    if (set == nullptr) return;
    FPoint* point = nullptr;
    int r = set->Seek(0, OdEND);
    if (r >= 0) r = set->Get(point, 0, OdCURRENT);
    if (r < 0 || point == nullptr) {
        ReportInputError(r, __LINE__);
        return;
    }
    // Delete removes the set's entry at the position reached by Seek and Get; then the point
    // itself is deleted. Unget comes after both because point is still needed in between, and it
    // also runs when one of them fails.
    r = set->Delete();
    if (r >= 0) r = point->Delete(OdSHALLOW);
    set->Unget(point);
    if (r < 0) {
        ReportInputError(r, __LINE__);
        return;
    }
    r = inputObject->Store(OdDEEP);
    if (r < 0) ReportInputError(r, __LINE__);
    SetDirty(true, true);
    EmptySelection();
    // With no points left the input is back at its start, and the next point counts as the first
    // again. inputObjectStored stays true, so ending the input now deletes the empty object from
    // the run.
    if (set->GetNum() == 0) {
        inputMode = kInputStarted;
        pointsEntered = 0;
        lastMousePoint = previousMousePoint = uiframe::TPoint(-1, -1);
        lastTabletPoint = previousTabletPoint = tabletPosition = uiframe::TPoint(-1, -1);
        rubberEnd = uiframe::TPoint(-1, -1);
    } else {
        // Anchor and line end both move to the previous point. The line then has no length, and
        // the next mouse move draws it from there with nothing to erase.
        lastMousePoint = rubberEnd = previousMousePoint;
        lastTabletPoint = tabletPosition = previousTabletPoint;
    }
    RebuildObjectEntities(inputObject, true);
    NotifyObjectChange(this, inputObject, nullptr, 25, 1, false);
}

// Finds the nearest entity within kPickDistance that the view filter lets through, then takes the
// closer of its two end points. Both devicePoint and world are changed only when it returns true,
// so a caller can go on with the clicked position after a false.
bool FInputObjectView::SnapToEntityPoint(uiframe::TPoint* devicePoint, FPoint* world) {
    if (theControlBar == nullptr || !theControlBar->IsSnapOn()) return false;
    if (drawingData == nullptr || devicePoint == nullptr || world == nullptr) return false;
    FPoint at(static_cast<float>(devicePoint->x), static_cast<float>(devicePoint->y), 0, 0);
    FScreenEntity* found =
        drawingData->FindNearestEntity(this, &at, &viewFilter, kPickDistance, true, -1);
    // An entity of another type has no object points to snap to and gives no snap, even if it was
    // the nearest.
    auto* entity = dynamic_cast<FGVSObjectScreenEntity*>(found);
    if (entity == nullptr) return false;
    double distance[2] = {kNoDistance, kNoDistance};
    int32_t deviceX[2] = {0, 0}, deviceY[2] = {0, 0};
    double* worldPoints[2] = {nullptr, nullptr};
    FPointOnDemand* references[2] = {entity->GetFirstPoint(), entity->GetSecondPoint()};
    for (int i = 0; i < 2; ++i) {
        if (references[i] == nullptr || !references[i]->IsValid()) continue;
        worldPoints[i] = i == 0 ? entity->GetFirstWorldPoint() : entity->GetSecondWorldPoint();
        // An end that can't be mapped to the window keeps kNoDistance and so drops out of the
        // choice below.
        if (worldPoints[i] == nullptr || !WorldPointToDevice(worldPoints[i], deviceX[i], deviceY[i]))
            continue;
        distance[i] = std::fabs(std::hypot(static_cast<double>(deviceX[i] - devicePoint->x),
                                           static_cast<double>(deviceY[i] - devicePoint->y)));
    }
    if (std::fabs(distance[0] - kNoDistance) <= Tolerance(kNoDistance) &&
        std::fabs(distance[1] - kNoDistance) <= Tolerance(kNoDistance))
        return false;
    // Equal distances go to the second point: for 5 and 5, 5 - 6e-7 <= 5 gives 1; for 5 and 8 the
    // first wins. An end without a distance can't win against a real one, so worldPoints[winner]
    // is not null here.
    const int winner = distance[1] - Tolerance(distance[1]) <= distance[0] ? 1 : 0;
    SetWorld(*world, worldPoints[winner][0], worldPoints[winner][1], worldPoints[winner][2]);
    devicePoint->x = deviceX[winner];
    devicePoint->y = deviceY[winner];
    return true;
}

// ---- mouse and keys -------------------------------------------------------------------------------

void FInputObjectView::EvLButtonUp(unsigned keys, const uiframe::TPoint& point) {
    // The button release that follows a cancelled drag is swallowed; otherwise it would be handled
    // as a click.
    if (mouseMode == kMouseDragCancelled) {
        mouseMode = kMouseNone;
        return;
    }
    if (inputMode == kInputIdle && pickMode == kPickNone) {
        if (mouseMode == kMouseDragPoints)
            EndDrag(keys, point);
        else
            FObjectView::EvLButtonUp(keys, point);
        return;
    }
    uiframe::TPoint device = point;
    FPoint world(0, 0, 0, 0);
    auto locate = [&]() {
        if (SnapToEntityPoint(&device, &world)) {
            // The move is handled before the pointer is placed, so the rubber line already ends at
            // the snapped position when the new point is added.
            EvMouseMove(0, device);
            MovePointerTo(device);
            return true;
        }
        return false;
    };
    // A running pick takes the click before any object input does. The snapped position is used if
    // there is one, otherwise the place clicked.
    if (pickMode == 2 || pickMode == 3 || pickMode == 4) {
        if (!locate()) DeviceToWorld(static_cast<int16_t>(point.x), static_cast<int16_t>(point.y), &world);
        AddPickedPoint(&world);
        return;
    }
    if (inputMode != kInputStarted && inputMode != kInputPoints) return;
    // An object begun on the digitizer takes no points from the mouse; the user is told, and the
    // input goes on unchanged.
    if (digitizerInput) {
        ShowInputMessage(kMsgCreatingWithDigitizer);
        return;
    }
    mouseInput = true;
    const bool snapped = locate();
    // A second click on the point just entered ends the input, as the second half of a double
    // click does. The comparison uses the snapped position, so two clicks near the same end point
    // also count as one place.
    if (device == lastMousePoint) {
        FinishObjectInput(true);
        return;
    }
    if (!snapped) DeviceToWorld(static_cast<int16_t>(device.x), static_cast<int16_t>(device.y), &world);
    AddInputPoint(&world);
    // AddInputPoint may have ended the input, leaving no object, or started the next receiver, so
    // inputObject is tested again. For kinds 0 and 10 the pointer goes back from the snapped point
    // to where the user clicked.
    if (inputObject != nullptr) {
        const int kind = inputObject->GetTypeIndex();
        if (kind == 0 || kind == 10) MovePointerTo(point);
    }
    // Also runs when AddInputPoint has already started the next receiver and reset these
    // positions. This click then becomes the last point, so clicking the same spot again ends the
    // receiver tool.
    previousMousePoint = lastMousePoint;
    lastMousePoint = rubberEnd = device;
}

void FInputObjectView::EvMouseMove(unsigned keys, const uiframe::TPoint& point) {
    // While the digitizer supplies the points, mouse moves must not touch the rubber line, which
    // then runs between the tablet positions.
    if (digitizerInput) return;
    FObjectView::EvMouseMove(keys, point);
    if (inputMode == kInputPoints) {
        MoveRubberLine(lastMousePoint, rubberEnd, point, true);
        rubberEnd = point;
    }
    if (mouseMode == kMouseDragPoints) FollowDrag(keys, point);
}

void FInputObjectView::EvRButtonDown(unsigned keys, const uiframe::TPoint& point) {
    if (inputMode == kInputIdle) {
        FObjectView::EvRButtonDown(keys, point);
        return;
    }
    // Before the first point the right button can end the input of either device; once points
    // exist, it does so only if they came from the mouse.
    if ((IsTabletEnabled() || !digitizerInput) && (mouseInput || inputMode == kInputStarted))
        FinishObjectInput(true);
}

void FInputObjectView::EvKeyDown(unsigned key, unsigned repeatCount, unsigned flags) {
    // Escape takes back a point and does not end the input. Other keys are ignored until the input
    // is over, so no key command of the base view can act on a half-drawn object.
    if (inputMode == kInputPoints && key == uiframe::VK_ESCAPE)
        RemoveLastInputPoint();
    else if (inputMode == kInputIdle)
        FObjectView::EvKeyDown(key, repeatCount, flags);
}

// ---- three-point pick -----------------------------------------------------------------------------

void FInputObjectView::StartPointPick(int mode, int helpTopic) {
    // Only the help popup depends on the run and its preferences; the pick itself starts without
    // them.
    if (FGVSDocument* run = GetRunDocument()) {
        if (FPreferences* preferences = run->GetRunPreferences()) {
            if (preferences->thePopupHelp != 0)
                uiframe::TWindow::WinHelp(kHelpFile, kHelpContextPopup, static_cast<uintptr_t>(helpTopic));
            preferences->Forget();
        }
    }
    pickMode = mode;
    pickHelpTopic = helpTopic;
    // The count starts at zero, so the same call also restarts a pick whose points were not
    // accepted.
    pickedPoints = 0;
    ShowCursor(uiframe::IDC_CROSS);
}

void FInputObjectView::AddPickedPoint(FPoint* world) {
    // Keeps the index within 0 to 2, the three points of a pick.
    if (world == nullptr || pickedPoints < 0 || pickedPoints > 2) return;
    SetWorld(*pickPoints[pickedPoints], world->GetX(), world->GetY(), world->GetZ());
    if (++pickedPoints < 3) return;
    // After the third point the pick is evaluated by mode. kPickAgain starts the same mode over
    // with its own help topic and returns before EndPointPick; any other result ends the pick.
    // Only mode 2 changes the registration, which is reloaded when accepted.
    const int mode = pickMode;
    if (mode == 2) {
        const int result = EvaluatePickedPoints(pickPoints[0].get(), pickPoints[1].get(), pickPoints[2].get());
        if (result == kPickAgain) {
            StartPointPick(mode, kHelpPickAgainRegistration);
            return;
        }
        if (result == kPickAccepted) LoadRegistration();
    } else if (mode == 3 || mode == 4) {
        const int result = EvaluatePickedPoints(pickPoints[0].get(), pickPoints[1].get(), pickPoints[2].get());
        if (result == kPickAgain) {
            StartPointPick(mode, kHelpPickAgain);
            return;
        }
    }
    EndPointPick();
}

void FInputObjectView::EndPointPick() {
    pickedPoints = 0;
    pickMode = kPickNone;
    ShowCursor(uiframe::IDC_ARROW);
}

// ---- response table -------------------------------------------------------------------------------

const uiframe::TResponseTable* FInputObjectView::GetResponseTable() const {
    using uiframe::EvCommand;
    using uiframe::EvCommandEnable;
    using V = FInputObjectView;
    // Built once, on the first call, and shared by all views of this class, since its entries are
    // member pointers and hold no view. The base table is passed in as the parent for what is not
    // listed here. Snap, zoom and pan have only an enabler in this table: this class decides when
    // they are available, not what they do.
    static const uiframe::TResponseTable table(
        FObjectView::GetResponseTable(),
        {EvCommandEnable(static_cast<uint32_t>(kCmEditUndo), &V::CeUndo),
         EvCommand(static_cast<uint32_t>(kCmEditUndo), &V::CmUndo),
         EvCommandEnable(static_cast<uint32_t>(kCmSnap), &V::CeSnap),
         EvCommandEnable(static_cast<uint32_t>(kCmZoomIn), &V::CeZoomPan),
         EvCommandEnable(static_cast<uint32_t>(kCmZoomOut), &V::CeZoomPan),
         EvCommandEnable(kCmPanDown, &V::CeZoomPan),
         EvCommandEnable(kCmPanRight, &V::CeZoomPan),
         EvCommandEnable(kCmPanUp, &V::CeZoomPan),
         EvCommandEnable(kCmPanLeft, &V::CeZoomPan),
         EvCommandEnable(kCmBarrierTool, &V::CeInputTool),
         EvCommandEnable(kCmReceiverTool, &V::CeInputTool),
         EvCommandEnable(kCmBuildingTool, &V::CeInputTool),
         EvCommandEnable(kCmTreeZoneTool, &V::CeInputTool),
         EvCommandEnable(kCmGroundZoneTool, &V::CeInputTool),
         EvCommandEnable(kCmTerrainLineTool, &V::CeInputTool),
         EvCommandEnable(kCmRoadwayTool, &V::CeInputTool),
         EvCommandEnable(kCmContourZoneTool, &V::CeInputTool),
         EvCommandEnable(kCmFindDXFPath, &V::CeFindDXFPath),
         EvCommandEnable(kCmConvertDXFToBarrier, &V::CeConvertDXFSegments),
         EvCommandEnable(kCmConvertDXFToReceiver, &V::CeConvertDXFSegments),
         EvCommandEnable(kCmConvertDXFToRoadway, &V::CeConvertDXFSegments),
         EvCommandEnable(kCmConvertDXFToBuilding, &V::CeConvertDXFSegments),
         EvCommandEnable(kCmConvertDXFToTerrainLine, &V::CeConvertDXFSegments),
         EvCommandEnable(kCmConvertDXFToGroundZone, &V::CeConvertDXFSegments),
         EvCommandEnable(kCmConvertDXFToTreeZone, &V::CeConvertDXFSegments),
         EvCommandEnable(kCmImportDXF, &V::CeAlways),
         EvCommandEnable(kCmImportBrisa, &V::CeAlways),
         EvCommandEnable(kCmAddPointInSegment, &V::CeEditing),
         EvCommandEnable(kCmSubdivideSegment, &V::CeEditing),
         EvCommandEnable(kCmDivideObject, &V::CeEditing),
         EvCommandEnable(kCmCombineObjects, &V::CeEditing),
         EvCommandEnable(kCmDeleteObjects, &V::CeEditing),
         EvCommandEnable(kCmDeleteStartPoint, &V::CeEditing),
         EvCommandEnable(kCmDeleteEndPoint, &V::CeEditing),
         EvCommandEnable(kCmInputCheck, &V::CeAlways),
         EvCommand(kCmBarrierTool, &V::CmInputBarrier),
         EvCommand(kCmReceiverTool, &V::CmInputReceiver),
         EvCommand(kCmBuildingTool, &V::CmInputBuilding),
         EvCommand(kCmTreeZoneTool, &V::CmInputTreeZone),
         EvCommand(kCmGroundZoneTool, &V::CmInputGroundZone),
         EvCommand(kCmTerrainLineTool, &V::CmInputTerrainLine),
         EvCommand(kCmRoadwayTool, &V::CmInputRoadway),
         EvCommand(kCmContourZoneTool, &V::CmInputContourZone),
         EvCommand(kCmImportBrisa, &V::CmImportBrisa),
         EvCommand(kCmImportDXF, &V::CmImportDXF),
         EvCommand(kCmFindDXFPath, &V::CmFindDXFPath),
         EvCommand(kCmConvertDXFToBarrier, &V::CmConvertDXFToBarrier),
         EvCommand(kCmConvertDXFToReceiver, &V::CmConvertDXFToReceiver),
         EvCommand(kCmConvertDXFToRoadway, &V::CmConvertDXFToRoadway),
         EvCommand(kCmConvertDXFToBuilding, &V::CmConvertDXFToBuilding),
         EvCommand(kCmConvertDXFToTerrainLine, &V::CmConvertDXFToTerrainLine),
         EvCommand(kCmConvertDXFToGroundZone, &V::CmConvertDXFToGroundZone),
         EvCommand(kCmConvertDXFToTreeZone, &V::CmConvertDXFToTreeZone),
         EvCommand(kCmAddPointInSegment, &V::CmAddPointInSegment),
         EvCommand(kCmSubdivideSegment, &V::CmSubdivideSegment),
         EvCommand(kCmDivideObject, &V::CmDivideObject),
         EvCommand(kCmCombineObjects, &V::CmCombineObjects),
         EvCommand(kCmDeleteObjects, &V::CmDeleteObjects),
         EvCommand(kCmDeleteStartPoint, &V::CmDeleteStartPoint),
         EvCommand(kCmDeleteEndPoint, &V::CmDeleteEndPoint),
         EvCommand(kCmInputCheck, &V::CmInputCheck)});
    return &table;
}
