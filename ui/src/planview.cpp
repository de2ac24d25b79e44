// The plan view: its parasite drawing data, filters, keys, the selection it follows and relays,
// the removal of parallel-barrier designs, puck key A and the Contours menu.
#include <ui/planview.h>

#include <ui/scrnlist.h>
#include <ui/shellservices.h>
#include <ui/statbar.h>
#include <ui/viewtmpl.h>
#include <ui/zpuckdlg.h>

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>

#include <calcsnd/contourcmd.h>
#include <calcsnd/functionlock.h>

#include <nobject/dictclasses.h>
#include <nobject/units.h>

#include <scrnenty/scrnenty.h>

#include <uiframe/application.h>

#include <cctype>

// Draws a run in plan through a parasite, a drawing data object of this view built on the run
// document's own, and ties keys, puck, notifications and menu commands to it. DropParasite and
// MakeParasite replace it when the run is reverted, and Paint builds it if it is still missing.
// Picked entities stand in the selection, which the notification handlers fill from another view's
// list or pass on to the other views. Contour commands go to the calculation functions or to the
// tracker, which works on this view and so has to go before it. The response table connects
// command numbers with their handlers.
FPlanView::FPlanView(uiframe::TDocument& document, uiframe::TWindow* parent)
    : FInputObjectView(document, parent, 0.0, 0.0, 1.0, kPlanViewLens) {
    // Leaves the view without drawing data if the document has no drawing yet; Paint then tries
    // again.
    MakeParasite();
    // Every run object, without names and point numbers; the Show/Hide dialog also offers DXF
    // objects, the imported contour lines and the DXF background.
    viewFilter.SetAllObjects(true);
    // The copy is taken before the DXF switches are set, so they widen what can be chosen and
    // leave viewFilter as it was.
    availableFilter = viewFilter;
    availableFilter.SetShowDXFObjects(true);
    availableFilter.SetShowContourDXF(true);
    availableFilter.SetShowDXFBackground(true);
    // Made last, when filters and drawing data are set, because the tracker receives the view
    // itself.
    tracker = std::make_unique<FContourTracker>(static_cast<FContourPlanView&>(*this));
}

// Order matters: the tracker works on this view and goes first, then the drawing is unbound, then
// the view lets go of the parasite, and only then is the parasite deleted. Deleting it sooner
// would leave a dangling drawing data pointer for the base class destructors.
FPlanView::~FPlanView() {
    tracker.reset();
    Unbind(false);
    SetDrawingData(nullptr);
    parasite.reset();
}

// Hangs a new parasite on the run's shared drawing data. Both a host of type FTGData and an
// existing data area are required; otherwise nothing changes. Call it only while there is no
// parasite, as VnRevert does by dropping the old one first: the assignment deletes the old object
// while the view could still point at it.
void FPlanView::MakeParasite() {
    FGVSDocument* run = GetGVSDocument();
    auto* host = run != nullptr ? dynamic_cast<FTGData*>(run->GetDrawingData()) : nullptr;
    if (host == nullptr || host->GetDataArea() == nullptr) return;
    parasite = std::make_unique<FTGDataParasite>(this, host);
    // The view gets a plain pointer and parasite keeps the ownership, so the pointer has to be
    // cleared before parasite is reset.
    SetDrawingData(parasite.get());
}

// Undoes MakeParasite; it may also be called when no parasite exists.
void FPlanView::DropParasite() {
    Unbind(IsBound());
    // The view may be showing other drawing data, so the pointer is cleared only if it refers to
    // the parasite about to be deleted.
    if (parasite != nullptr && GetDrawingData() == parasite.get()) SetDrawingData(nullptr);
    parasite.reset();
}

// Callers pass their own __LINE__, so the message names the place of the failed call and not this
// function.
void FPlanView::ReportPlanError(int status, int line) {
    ReportDbError(AsFWindow(this), status, kPlanViewSource, line);
}

void FPlanView::Paint(uiframe::TDC& dc, bool erase, uiframe::TRect& rect) {
    // Tried on every repaint while there is neither drawing data nor a parasite. This serves a
    // view made before its run had a drawing, and the state VnRunReverted leaves behind.
    if (GetDrawingData() == nullptr && parasite == nullptr) MakeParasite();
    FInputObjectView::Paint(dc, erase, rect);
}

// ---- keys --------------------------------------------------------------------------------------

void FPlanView::EvKeyDown(unsigned key, unsigned repeatCount, unsigned flags) {
    // GetKeyState is negative while the key is down. With Control held every key ends here: the
    // left and right arrows rotate the plan, the others are swallowed and reach neither panning
    // nor zooming.
    if (uiframe::TApplication::GetKeyState(uiframe::VK_CONTROL) < 0) {
        if (key == uiframe::VK_LEFT) RotateMinus15();
        else if (key == uiframe::VK_RIGHT) RotatePlus15();
        return;
    }
    if (inputMode == kInputPoints && key == uiframe::VK_ESCAPE) {
        RemoveLastInputPoint();
        return;
    }
    // Unlike the input view, the plan keeps panning and zooming with the keys during an input.
    FTGCADWindow::EvKeyDown(key, repeatCount, flags);
}

// ---- notifications -----------------------------------------------------------------------------

bool FPlanView::VnRevert(bool) {
    SetDirty(false, true);
    // The selected entities come from the drawing that is dropped next, so the selection is
    // emptied first.
    EmptySelection();
    DropParasite();
    MakeParasite();
    SetKeepZoom(true);
    if (IsWindow()) Invalidate(true);
    return true;
}

// Drops the parasite before the base class reacts to the reverted run. It is not rebuilt here; the
// next Paint does that if no drawing data has been set by then.
bool FPlanView::VnRunReverted(void* record) {
    DropParasite();
    return FInputObjectView::VnRunReverted(record);
}

// Handles the removal of parallel-barrier designs and leaves other kinds to the input view. The
// design is loaded here to find its entities, so the sender has to notify before deleting it, as
// CmDeleteParallelDesign does.
bool FPlanView::VnObjectDeleted(ViewNotificationStruct* record) {
    if (record == nullptr || record->kind != kEntityParallelDesign)
        return FInputObjectView::VnObjectDeleted(record);
    EmptySelection();
    OdObject* loaded = nullptr;
    const int status = record->object.Get(loaded);
    if (status != 0 || loaded == nullptr) return ReportNotifyError(status, kPlanViewSource, __LINE__);
    // A failed cast skips the removal but still reaches Unget below, so the loaded object is given
    // back either way.
    auto* design = dynamic_cast<FPolylineObject*>(loaded);
    if (design != nullptr && drawingData != nullptr)
        drawingData->AddObjectEntities(design, kEntitiesRemove, true, false);
    record->object.Unget(loaded);
    // The picture changes only if the filter was showing such designs, and the sender has to ask
    // for the repaint through flag.
    if (record->flag != 0 && FilterShowsKind(viewFilter, kEntityParallelDesign)) {
        statusText.clear();
        ShowStatusText();
        if (IsWindow()) Invalidate(true);
    }
    return true;
}

// Follows a selection made elsewhere. The entities in the list are not used directly: each is
// looked up in this view's drawing by its object and first point, and the first match is selected.
// An empty list leaves the present selection alone, while a list without a match empties it.
bool FPlanView::VnSelectEntities(SelectionNotificationStruct* record) {
    if (record == nullptr || record->list == nullptr || record->list->IsEmpty()) return true;
    EmptySelection();
    if (drawingData != nullptr) {
        for (FScreenEntity* entity : *record->list) {
            if (entity == nullptr || entity->GetObject() == nullptr || entity->GetFirstPoint() == nullptr)
                continue;
            FScreenEntityList found;
            drawingData->FindEntityOfObjectAndPoint(&found, *entity->GetObject(), *entity->GetFirstPoint());
            if (!found.IsEmpty()) selection->AddAtBack(found.Front());
        }
    }
    if (selection->IsEmpty()) return true;
    statusText.clear();
    ShowStatusText();
    if (record->flag != 0 && IsWindow()) Invalidate(true);
    return true;
}

// Answers a view that asks for the selection. The answer goes out under the event number given in
// request->id, with the request attached; an empty selection is sent as an empty list.
bool FPlanView::VnRelaySelection(SelectionRequestStruct* request) {
    if (request == nullptr) return true;
    // The entities are shared with the selection, not copied; the list lets go of them after.
    FScreenEntityList relayed;
    for (FScreenEntity* entity : *selection) relayed.AddAtBack(entity);
    RelayedSelectionNotificationStruct record;
    record.list = &relayed;
    record.flag = 1;
    record.request = request;
    // record and relayed live on the stack, so a receiver has to take what it needs during the
    // call and must not keep either pointer.
    GetDocument().NotifyViews(request->id, reinterpret_cast<intptr_t>(&record), this);
    relayed.Flush();
    return true;
}

// The type behind item depends on event, so each cast has to match what the sender passed under
// that event. Events not met here go to the input view.
bool FPlanView::Notify(int event, intptr_t item) {
    if (event == vnSelectObjects)
        return VnSelectEntities(reinterpret_cast<SelectionNotificationStruct*>(item));
    if (event == vnRequestSelection)
        return VnRelaySelection(reinterpret_cast<SelectionRequestStruct*>(item));
    return FInputObjectView::Notify(event, item);
}

// ---- puck key A --------------------------------------------------------------------------------

void FPlanView::PuckButton10(int32_t, int32_t) {
    // Beyond limiting the key to point input, this test guarantees the inputObject that
    // StoreLastPointZ uses without checking.
    if (inputMode != kInputPoints || inputObject == nullptr) return;
    Float32MetersFeet z;
    // The dialog gets the address of z, which starts at zero and not at the height of the last
    // point.
    z = 0.0f;
    // Switched off before the dialog opens, so that puck input does not reach the drawing while
    // the user types.
    DisableTablet();
    // The tablet's rubber line goes (only a tablet input draws one); the next puck movement draws
    // a fresh one.
    if (digitizerInput) DrawInvertedLine(lastTabletPoint, tabletPosition);
    rubberLineHidden = true;
    {
        // The dialog is deleted and the tablet enabled again on every path, also after a failed
        // store of the point.
        auto dialog = std::make_unique<FZPuckDialog>(this, &z, GetGVSDocument());
        if (dialog->Execute() == uiframe::IDOK) StoreLastPointZ(z.Value());
    }
    EnableTablet();
}

// Writes z into the last point of the object being entered. The point is changed and stored while
// it is loaded, then given back; the redraw and the notification follow only after a successful
// store.
void FPlanView::StoreLastPointZ(float z) {
    FPointOnDemandLSet* points = inputObject->GetPointSet();
    if (points == nullptr) return;
    // Offset 0 from OdEND is the last element itself; CmReverseDirection counts back from it with
    // -1, -2 and so on.
    int status = points->Seek(0, OdEND);
    if (status != 0) {
        ReportPlanError(status, __LINE__);
        return;
    }
    OdObject* loaded = nullptr;
    status = points->Get(loaded, 0, OdCURRENT);
    auto* point = dynamic_cast<FPoint*>(loaded);
    if (status != 0 || point == nullptr) {
        if (loaded != nullptr) points->Unget(loaded);
        // A loaded object of another type comes with status 0, which would read as success, so -1
        // is reported instead.
        ReportPlanError(status != 0 ? status : -1, __LINE__);
        return;
    }
    point->Z() = z;
    status = point->Store(OdDEEP);
    points->Unget(loaded);
    if (status < 0) {
        ReportPlanError(status, __LINE__);
        return;
    }
    SetDirty(true, true);
    // With one point the entities stay as they are; from the second point on they are replaced.
    // The selection is emptied first, because it may hold entities that are about to go.
    if (points->GetNum() > 1) {
        EmptySelection();
        if (drawingData != nullptr) drawingData->AddObjectEntities(inputObject, kEntitiesReplace, true, true);
    }
    NotifyObjectChange(this, inputObject, nullptr, vnObjectModified, 1, false);
}

// ---- Contours menu -----------------------------------------------------------------------------

void FPlanView::CmCalcSoundLevelContour() { CalculateContours(*this, kContourSoundLevel); }
void FPlanView::CmCalcNoiseReductionContour() { CalculateContours(*this, kContourNoiseReduction); }
void FPlanView::CmCalcLevelDiffContour() { CalculateContours(*this, kContourLevelDifference); }
void FPlanView::CmRecalculateContours() { RecalculateContours(*this); }

// Tells the user why a grid file or contour set command cannot run; the text comes from the
// command itself.
void FPlanView::ShowNoTracker(const char* text) {
    AskUser(AsFWindow(this), text, kApplicationErrorCaption, OdMB_OK);
}

// The six file commands share one pattern: without a tracker they show a message and return,
// otherwise the tracker does the work.
void FPlanView::CmLoadGridFile() {
    if (tracker == nullptr) return ShowNoTracker(kNoTrackerLoadGrid);
    tracker->LoadGridFile();
}

void FPlanView::CmSaveGridFile() {
    if (tracker == nullptr) return ShowNoTracker(kNoTrackerSaveGrid);
    tracker->SaveGridFile();
}

void FPlanView::CmDeleteGridFile() {
    if (tracker == nullptr) return ShowNoTracker(kNoTrackerDeleteGrid);
    tracker->DeleteGridFile();
}

void FPlanView::CmLoadContourSet() {
    if (tracker == nullptr) return ShowNoTracker(kNoTrackerLoadSet);
    tracker->LoadContourSet();
}

void FPlanView::CmSaveContourSet() {
    if (tracker == nullptr) return ShowNoTracker(kNoTrackerSaveSet);
    tracker->SaveContourSet();
}

void FPlanView::CmDeleteContourSet() {
    if (tracker == nullptr) return ShowNoTracker(kNoTrackerDeleteSet);
    tracker->DeleteContourSet();
}

// The three calculation commands stay grey while the calculation lock is held, so a second
// calculation cannot be started from the menu.
void FPlanView::CeCalculation(uiframe::TCommandEnabler& enabler) {
    enabler.Enable(!CalculationLock().IsLocked());
}

void FPlanView::CeContoursShown(uiframe::TCommandEnabler& enabler) {
    enabler.Enable(tracker != nullptr && tracker->HasContours());
}

void FPlanView::CeGridAttached(uiframe::TCommandEnabler& enabler) {
    enabler.Enable(tracker != nullptr && tracker->IsGridAttached());
}

// Keeps the menu text in step with the file that would be used: a grid file named site.grd appears
// as SITE.GRD followed by three dots. Without a grid file the item gets a fixed text and is
// greyed.
void FPlanView::CeRecalculateContours(uiframe::TCommandEnabler& enabler) {
    if (tracker != nullptr && tracker->NoGridFile()) {
        enabler.SetText(kRecalculateNoGridText);
        enabler.Enable(false);
        return;
    }
    std::string name = tracker != nullptr ? tracker->GridFileName() : std::string();
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // characters above 127 give where char is signed.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    enabler.SetText(kRecalculateFromText + name + "...");
    enabler.Enable(true);
}

// ---- what the contour commands use -------------------------------------------------------------

FWindow* FPlanView::Window() { return AsFWindow(this); }

// VnSelectEntities adds at the back, so the entity found there is the one added last.
FViewEntity* FPlanView::LastSelected() { return selection->Back(); }

// The data area of the view's own drawing data, or null without any. DocumentDrawing below gives
// the run's shared area instead.
TG_DATA_AREA* FPlanView::ViewDrawing() {
    return drawingData != nullptr ? drawingData->GetDataArea() : nullptr;
}

// Asks the document at each call and keeps no pointer, so the result follows a change of the run's
// drawing data.
TG_DATA_AREA* FPlanView::DocumentDrawing() {
    FGVSDocument* run = GetGVSDocument();
    auto* shared = run != nullptr ? dynamic_cast<FTGData*>(run->GetDrawingData()) : nullptr;
    return shared != nullptr ? shared->GetDataArea() : nullptr;
}

void FPlanView::ShowFilter() {
    if (theStatusBar != nullptr) theStatusBar->ShowFilter(viewFilter);
}

// The table reflects viewFilter as it is at the time of this call, so a later change of the filter
// needs another call.
void FPlanView::BuildLayerTable() {
    if (drawingData != nullptr) drawingData->BuildLayerTable(&viewFilter, this, 1);
}

// ---- response table and template ---------------------------------------------------------------

const uiframe::TResponseTable* FPlanView::GetResponseTable() const {
    using uiframe::EvCommand;
    using uiframe::EvCommandEnable;
    // Built on the first call and shared by all plan views, with the input view's table as its
    // base. Each command listed has both a handler and an enabler entry. Many use CeAlways, so
    // handlers such as CmReverseDirection must check the selection themselves and tell the user
    // what is missing.
    static const uiframe::TResponseTable table(
        FInputObjectView::GetResponseTable(),
        {EvCommand(kCmCalcSoundLevelContour, &FPlanView::CmCalcSoundLevelContour),
         EvCommand(kCmCalcNoiseReductionContour, &FPlanView::CmCalcNoiseReductionContour),
         EvCommand(kCmCalcLevelDiffContour, &FPlanView::CmCalcLevelDiffContour),
         EvCommand(kCmRecalculateContours, &FPlanView::CmRecalculateContours),
         EvCommand(kCmLoadGridFile, &FPlanView::CmLoadGridFile),
         EvCommand(kCmSaveGridFile, &FPlanView::CmSaveGridFile),
         EvCommand(kCmDeleteGridFile, &FPlanView::CmDeleteGridFile),
         EvCommand(kCmLoadContourSet, &FPlanView::CmLoadContourSet),
         EvCommand(kCmSaveContourSet, &FPlanView::CmSaveContourSet),
         EvCommand(kCmDeleteContourSet, &FPlanView::CmDeleteContourSet),
         EvCommand(kCmPlanRotateClockwise, &FPlanView::CmRotateClockwise),
         EvCommand(kCmPlanRotateCounterClockwise, &FPlanView::CmRotateCounterClockwise),
         EvCommandEnable(kCmCalcSoundLevelContour, &FPlanView::CeCalculation),
         EvCommandEnable(kCmCalcNoiseReductionContour, &FPlanView::CeCalculation),
         EvCommandEnable(kCmCalcLevelDiffContour, &FPlanView::CeCalculation),
         EvCommandEnable(kCmRecalculateContours, &FPlanView::CeRecalculateContours),
         EvCommandEnable(kCmLoadGridFile, &FPlanView::CeAlways),
         EvCommandEnable(kCmSaveGridFile, &FPlanView::CeGridAttached),
         EvCommandEnable(kCmDeleteGridFile, &FPlanView::CeAlways),
         EvCommandEnable(kCmLoadContourSet, &FPlanView::CeAlways),
         EvCommandEnable(kCmSaveContourSet, &FPlanView::CeContoursShown),
         EvCommandEnable(kCmDeleteContourSet, &FPlanView::CeAlways),
         EvCommandEnable(kCmPlanRotateClockwise, &FPlanView::CeAlways),
         EvCommandEnable(kCmPlanRotateCounterClockwise, &FPlanView::CeAlways),
         EvCommand(kCmRegisterPlanTyped, &FPlanView::CmRegisterPlanTyped),
         EvCommand(kCmRegisterPlanExisting, &FPlanView::CmRegisterPlanExisting),
         EvCommand(kCmRegisterPlanMatch, &FPlanView::CmRegisterPlanMatch),
         EvCommand(kCmRegisterDXFTyped, &FPlanView::CmRegisterDXFTyped),
         EvCommand(kCmRegisterDXFExisting, &FPlanView::CmRegisterDXFExisting),
         EvCommandEnable(kCmRegisterPlanTyped, &FPlanView::CeAlways),
         EvCommandEnable(kCmRegisterPlanExisting, &FPlanView::CeAlways),
         EvCommandEnable(kCmRegisterPlanMatch, &FPlanView::CeAlways),
         EvCommandEnable(kCmRegisterDXFTyped, &FPlanView::CeDXFRegistration),
         EvCommandEnable(kCmRegisterDXFExisting, &FPlanView::CeDXFRegistration),
         EvCommand(kCmPlanSkewSection, &FPlanView::CmSkewSection),
         EvCommand(kCmNewParallelDesign, &FPlanView::CmNewParallelDesign),
         EvCommandEnable(kCmPlanSkewSection, &FPlanView::CeAlways),
         EvCommandEnable(kCmNewParallelDesign, &FPlanView::CeAlways),
         EvCommand(kCmNewBarrierDesign, &FPlanView::CmNewBarrierDesign),
         EvCommand(kCmOpenBarrierDesign, &FPlanView::CmOpenBarrierDesign),
         EvCommand(kCmDeleteBarrierDesign, &FPlanView::CmDeleteBarrierDesign),
         EvCommand(kCmOpenParallelDesign, &FPlanView::CmOpenParallelDesign),
         EvCommand(kCmDeleteParallelDesign, &FPlanView::CmDeleteParallelDesign),
         EvCommand(kCmRoadwayProfile, &FPlanView::CmRoadwayProfile),
         EvCommand(kCmStructureBarriers, &FPlanView::CmStructureBarriers),
         EvCommand(kCmAdjustmentFactors, &FPlanView::CmAdjustmentFactors),
         EvCommand(kCmReverseDirection, &FPlanView::CmReverseDirection),
         EvCommand(kCmSetDefaultObject, &FPlanView::CmSetDefaultObject),
         EvCommandEnable(kCmNewBarrierDesign, &FPlanView::CeAlways),
         EvCommandEnable(kCmOpenBarrierDesign, &FPlanView::CeAlways),
         EvCommandEnable(kCmDeleteBarrierDesign, &FPlanView::CeAlways),
         EvCommandEnable(kCmOpenParallelDesign, &FPlanView::CeAlways),
         EvCommandEnable(kCmDeleteParallelDesign, &FPlanView::CeAlways),
         EvCommandEnable(kCmRoadwayProfile, &FPlanView::CeAlways),
         EvCommandEnable(kCmStructureBarriers, &FPlanView::CeAlways),
         EvCommandEnable(kCmAdjustmentFactors, &FPlanView::CeAlways),
         EvCommandEnable(kCmReverseDirection, &FPlanView::CeAlways),
         EvCommandEnable(kCmSetDefaultObject, &FPlanView::CeAlways)});
    return &table;
}

void BindPlanViewTemplate() {
    BindViewTemplate<FObjectView, FPlanView>(PlanViewTemplate(),
                                            [](FGVSDocument& run) { return new FPlanView(run); });
}

// The template is allocated here and handed to the caller. Its factory returns null for a document
// that is not a run, so no plan view is made on one.
FRunDocTemplate* MakePlanViewDocTemplate() {
    return new FRunDocTemplate(kPlanViewName, "Run", [](uiframe::TDocument& doc) -> uiframe::TView* {
        return dynamic_cast<FGVSDocument*>(&doc) != nullptr ? new FPlanView(doc) : nullptr;
    });
}
