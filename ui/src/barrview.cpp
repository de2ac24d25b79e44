// The barrier design view: showing a design and fitting it at the first paint, its name and help,
// the keys, the table, remember and open commands, commit and revert, and the notifications of
// objects changed elsewhere. The segment operations are in barrview_segments.cpp.
#include <ui/barrview.h>

#include <ui/barrtables.h>
#include <ui/dialogs/bdopndlg.h>
#include <ui/dialogs/namelist.h>
#include <ui/ftgdatas.h>
#include <ui/gvsdoc.h>
#include <ui/shellservices.h>
#include <ui/viewtmpl.h>

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>

#include <nobject/dictclasses.h>

#include <odcore/odlockspec.h>

#include <tg/tg_view.h>

#include <uiframe/application.h>

namespace {

// The status of a reload whose object was deleted meanwhile.
constexpr int kObjectDeleted = OdERR_OBJECT_DELETED;

// A std::string must not be built from a null pointer, so a name without text becomes an empty
// string that can be compared and appended.
std::string NameOf(const OdString& name) {
    const char* text = name.StrGet();
    return text != nullptr ? text : "";
}

}  // namespace

FBarrierElevationView::FBarrierElevationView(uiframe::TDocument& document, uiframe::TWindow* parent)
    : FPerspectiveView(document, parent, 1.0, -1.0, 1.0, kPerspectiveLens) {
    for (int flag = 0; flag < FViewFilter::kFlagCount; ++flag) viewFilter.SetFlag(flag, false);
    for (int flag : {FViewFilter::kBarriers, FViewFilter::kRoadways, FViewFilter::kBuildings,
                     FViewFilter::kReceivers, FViewFilter::kAttitude})
        viewFilter.SetFlag(flag, true);
    // Copied after the flags are set, so that the available filter starts out with the same five
    // kinds on as the active one.
    availableFilter = viewFilter;
}

FBarrierElevationView::~FBarrierElevationView() {
    // The drawing data holds the design too: it goes first, then the view's own hold.
    DropDesignData();
    if (design != nullptr) design->Forget();
    design = nullptr;
}

// Callers pass __LINE__, so the report points at the call that failed rather than at this helper.
void FBarrierElevationView::ReportBarrierError(int status, int line) {
    ReportDbError(AsFWindow(this), status, kBarrierViewSource, line);
}

void FBarrierElevationView::ShowError(int id) {
    FResourceString text(&FStringTable::Program(), 255);
    AskUser(AsFWindow(this), text.Load(id), kBarrierViewErrorCaption, OdMB_OK | OdMB_ICONWARNING);
}

int FBarrierElevationView::StoreObject(OdObject& object, OdDepthMode depth) { return object.Store(depth); }

void FBarrierElevationView::DropDesignData() {
    Unbind(false);
    // The view's pointer is cleared only if it is this data, so any other drawing data stays in
    // place. This must come before the reset, which destroys the object it points to.
    if (GetDrawingData() == designData.get()) SetDrawingData(nullptr);
    designData.reset();
}

void FBarrierElevationView::RefreshTitle() { SetDocTitle(GetDocument().GetTitle(), titleIndex); }

// ---- showing a design ----------------------------------------------------------------------------

void FBarrierElevationView::SetDesign(FBarrierDesign* shown) {
    // This block is for a change of design only. When the same design is passed again, as VnRevert
    // and VnObjectDeleted do, the view keeps its hold and only the drawing data is built anew.
    if (design != nullptr && design != shown) {
        // The drawing data's hold goes with it before the view lets go of its own.
        DropDesignData();
        design->Forget();
        design = nullptr;
    }
    // Needed when the block above was skipped, either for the same design or for the first one
    // shown.
    DropDesignData();
    if (shown != design) {
        design = shown;
        // The hold is taken only when the pointer changes, so each Remember is matched by one
        // Forget here, in the destructor or where a deleted design is let go.
        if (design != nullptr) design->Remember();
    }
    // Drawing data is made even for a null design, so a view without a design still has some.
    designData = std::make_unique<FTGDataBarrierDesign>(GetRunDocument(), this, design);
    SetDrawingData(designData.get());
    EmptySelection();
    RefreshTitle();
}

const char* FBarrierElevationView::GetViewName() const {
    // The text is built in a member because the caller gets a bare pointer into it, which holds
    // only until the next call. A design named A adds "-A" to the view's name.
    viewName = kBarrierViewName;
    if (design != nullptr) viewName += "-" + NameOf(design->theName);
    return viewName.c_str();
}

void FBarrierElevationView::Paint(uiframe::TDC& dc, bool erase, uiframe::TRect& rect) {
    // The fit needs a request, unbound data and a data area. SetDesign unbinds through
    // DropDesignData, so a newly set design meets the second condition.
    if (refit && !IsBound() && drawingData != nullptr && drawingData->GetDataArea() != nullptr) {
        SetTGData();
        // Tested again because SetTGData may leave the view unbound, and the viewport work below
        // relies on the binding.
        if (IsBound()) {
            // The same extents are read again below, for the camera's height and for the zoom:
            // heights of 2 and 10 put the target at 6.
            BuildDrawing(*extentsMinimum, *extentsMaximum);
            // The camera looks at the middle height of the design, and the window shows the
            // drawing exactly as built, without the plain window's margin.
            viewport->view_target.z = (extentsMinimum->GetZ() + extentsMaximum->GetZ()) * 0.5;
            // The saved view brackets the refresh: the inverse matrix is worked out with the new
            // target in force, then the viewport is put back before the zoom.
            const TG_VIEW_SAVE saved = tg_save_vport_view(viewport);
            tg_refresh_vport_view(screenGlobals, viewportIndex);
            UpdateInverseMatrix();
            tg_restore_vport_view(&saved, viewport);
            const FPoint minimum(*extentsMinimum);
            const FPoint maximum(*extentsMaximum);
            ZoomToWindow(&minimum, &maximum);
            SetViewAngles(polarAngle, azimuth);
        }
    }
    // The object view's paint (the window's, then the marks): the perspective view's would put a
    // parasite of the whole run in place of a missing design.
    FObjectView::Paint(dc, erase, rect);
    // Cleared whether or not a fit was made, so one request lasts for one paint and later paints
    // leave the user's zoom alone.
    refit = false;
}

// ---- keys ------------------------------------------------------------------------------------------

void FBarrierElevationView::EvKeyDown(unsigned key, unsigned repeatCount, unsigned flags) {
    // Pressing Shift sends a key of its own. Without this return, Shift alone would bring up the
    // message below when no design is shown.
    if (key == uiframe::VK_SHIFT) return;
    // The key state is negative while the key is held down, so zero or more means an unshifted
    // key, which keeps the perspective view's meaning.
    if (uiframe::TApplication::GetKeyState(uiframe::VK_SHIFT) >= 0) {
        FPerspectiveView::EvKeyDown(key, repeatCount, flags);
        return;
    }
    if (design == nullptr) {
        ShowError(kMsgSelectSingleSegment);
        return;
    }
    switch (key) {
    case uiframe::VK_LEFT: PreviousSegment(); break;
    case uiframe::VK_UP: Perturb(false); break;
    case uiframe::VK_RIGHT: NextSegment(); break;
    case uiframe::VK_DOWN: Perturb(true); break;
    // Other shifted keys end here and do not reach the perspective view.
    default: break;
    }
}

// ---- tables ------------------------------------------------------------------------------------------

namespace {

// The current document of the application's document manager, when it is a run.
FGVSDocument* CurrentRun() {
    uiframe::TApplication* app = uiframe::TApplication::Current();
    uiframe::TDocManager* manager = app != nullptr ? app->GetDocManager() : nullptr;
    // Every link may be missing: no application, no manager, no current document, or one of
    // another type. The cast turns the last two into null as well.
    return manager != nullptr ? dynamic_cast<FGVSDocument*>(manager->GetCurrentDoc()) : nullptr;
}

// Does nothing when the current document is not a run. The design is passed on even when it is
// null, so an opener must be ready for that.
void OpenTable(bool (*opener)(FGVSDocument*, FBarrierDesign*), FBarrierDesign* design) {
    if (FGVSDocument* run = CurrentRun()) opener(run, design);
}

}  // namespace

void FBarrierElevationView::CmSoundLevels() { OpenTable(&OpenSoundResultsByReceiverTable, design); }
void FBarrierElevationView::CmDiagnosisBySegment() { OpenTable(&OpenSoundResultsByBarrierTable, design); }
void FBarrierElevationView::CmDiagnosisByVehicle() { OpenTable(&OpenSoundResultsByVehicleTable, design); }
void FBarrierElevationView::CmBarrierDesignTable() { OpenTable(&OpenBarrierDesignTable, design); }
void FBarrierElevationView::CmBarrierDescriptions() { OpenTable(&OpenBarrierDetailsTable, design); }
void FBarrierElevationView::CmBarrierSegmentDescriptions() {
    OpenTable(&OpenBarrierSegmentDetailsTable, design);
}

void FBarrierElevationView::CeResultTables(uiframe::TCommandEnabler& enabler) {
    bool results = false;
    if (FGVSDocument* run = CurrentRun()) {
        if (FPreferences* preferences = run->GetRunPreferences()) {
            results = preferences->theResultsState == 1 || preferences->theResultsState == 2;
            // Gives back the hold that came with the preferences; they must not be read after
            // this. With no run or no preferences the commands stay disabled.
            preferences->Forget();
        }
    }
    enabler.Enable(results);
}

// A successful VnCommit clears the dirty mark, which disables the command again until the next
// change.
void FBarrierElevationView::CeRemember(uiframe::TCommandEnabler& enabler) { enabler.Enable(VnIsDirty()); }

// ---- remember, remember as, open ------------------------------------------------------------------------

void FBarrierElevationView::CmRemember() { VnCommit(false); }

void FBarrierElevationView::NotifyDesignReplaced(FBarrierDesign* oldDesign, FBarrierDesign* newDesign) {
    DesignReplacedNotificationStruct record;
    record.oldDesign = oldDesign;
    record.newDesign = newDesign;
    // The record lives on this function's stack, so receivers must read it during the notification
    // and not keep its address.
    GetDocument().NotifyViews(vnDesignReplaced, reinterpret_cast<intptr_t>(&record), this);
}

void FBarrierElevationView::CmRememberAs() {
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr || design == nullptr) return;
    // An input dialog that keeps its changes stops the command before anything is stored: the
    // copy of a remembered design would otherwise be written before the commit refuses.
    if (run->QueryEditingViews(1, kMsgApplyInputDialogs, this) != nullptr) return;
    // The dialog gets the address of a local pointer, so whatever it writes there leaves the
    // view's own design and its hold unchanged.
    FBarrierDesign* named = design;
    FBarrierDesignSaveAsDialog dialog(this, &named, run);
    if (dialog.Execute() != uiframe::IDOK || !dialog.IsAccepted()) return;
    const std::string name = dialog.GetName();

    // A design that still has the placeholder name is simply renamed, and the VnCommit at the end
    // stores it. Any other name leads to a copy.
    if (NameOf(design->theName) == kUnsavedDesignName) {
        design->theName = name.c_str();
    } else {
        // The shown design stays as it is stored; a copy under the new name is remembered.
        auto* copy = new FBarrierDesign(*design);
        copy->theName = name.c_str();
        int status = 0;
        if (!copy->IsAssigned()) {
            // The copy goes into the same database as its original, and it must belong to one
            // before it can be stored.
            status = copy->Assign(design->GetBase());
            if (status < 0) ReportBarrierError(status, __LINE__);
        }
        status = StoreObject(*copy, OdDEEP);
        if (status < 0) ReportBarrierError(status, __LINE__);
        // Rereads the original from the database, which drops its unsaved edits. The copy was made
        // before this, so it carries them.
        status = design->Refresh();
        if (status < 0) ReportBarrierError(status, __LINE__);
        // Sent before SetDesign, which lets go of the view's hold on the old design; until then
        // both pointers in the record are good.
        NotifyDesignReplaced(design, copy);
        SetDesign(copy);
        // SetDesign has taken the view's own hold by now, so this gives up only the one the
        // command had.
        copy->Forget();
    }
    refit = true;
    RefreshTitle();
    EmptySelection();
    VnCommit(false);
    Invalidate(true);
}

void FBarrierElevationView::CmOpen() {
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr) return;
    FBarrierDesign* chosen = nullptr;
    FBarrierDesignDialog dialog(this, &chosen, run);
    // Confirming the dialog with nothing chosen counts as a cancel.
    if (dialog.Execute() != uiframe::IDOK || chosen == nullptr) return;
    // The design goes to the view that the call returns, which need not be this one.
    if (auto* view = dynamic_cast<FBarrierElevationView*>(OpenBarrierElevationView(run))) view->SetDesign(chosen);
    // Released whether or not a view took the design; a view that did has its own hold.
    chosen->Forget();
}

// ---- commit and revert ------------------------------------------------------------------------------------

bool FBarrierElevationView::VnCommit(bool) {
    FGVSDocument* run = GetRunDocument();
    if (run != nullptr && run->QueryEditingViews(1, kMsgApplyInputDialogs, this) != nullptr) return false;
    // With no design there is nothing to store, and the commit counts as done so that the caller
    // can go on.
    if (design == nullptr) return true;
    const int status = StoreObject(*design, OdDEEP);
    if (status < 0) {
        // Not stored: the view stays dirty and open, so that nothing is lost silently.
        ReportBarrierError(status, __LINE__);
        return false;
    }
    // The modified and dirty marks are cleared only after the store has succeeded.
    if (run != nullptr) run->SetModified(false, true);
    SetDirty(false);
    return true;
}

bool FBarrierElevationView::VnRevert(bool) {
    EmptySelection();
    if (design == nullptr || !IsInDatabase(design)) {
        // A design never stored keeps its state in memory.
        SetDirty(false);
        return true;
    }
    const int status = design->Refresh();
    FBarrierDesign* shown = design;
    if (status == kObjectDeleted) {
        DropDesignData();
        // A deleted object may have no links left, and then there is no hold to give back.
        if (design->GetLinkCount() != 0) design->Forget();
        // Cleared by hand so that SetDesign(nullptr) below does not call Forget a second time.
        design = nullptr;
        shown = nullptr;
    } else if (status < 0) {
        ReportBarrierError(status, __LINE__);
        SetDirty(false);
        return true;
    }
    // After a good refresh this is the same pointer, so the hold stays and the drawing is rebuilt
    // from the reread values.
    SetDesign(shown);
    SetDirty(false);
    refit = true;
    SetKeepZoom(true);
    if (IsWindow()) Invalidate(true);
    return true;
}

bool FBarrierElevationView::VnRunReverted(void*) {
    if (design == nullptr || !IsInDatabase(design)) return true;
    const int status = design->Refresh();
    if (status == kObjectDeleted) {
        DesignNotificationStruct record;
        record.design = design;
        // The other views hear of the deletion while this view still has its hold, because the
        // record carries the design's pointer.
        GetDocument().NotifyViews(vnDesignDeleted, reinterpret_cast<intptr_t>(&record), this);
        DropDesignData();
        if (design->GetLinkCount() != 0) design->Forget();
        design = nullptr;
        // The pointer is already null, so this call only builds empty drawing data, clears the
        // selection and renews the title.
        SetDesign(nullptr);
    } else if (status < 0) {
        ReportBarrierError(status, __LINE__);
    }
    return true;
}

// ---- notifications -----------------------------------------------------------------------------------------

bool FBarrierElevationView::VnObjectDeleted(ViewNotificationStruct* record) {
    if (record == nullptr || !record->object.IsValid()) return false;
    if (design == nullptr || designData == nullptr) return true;
    FScreenEntityList found;
    designData->FindEntitiesOfObject(&found, record->object);
    // An object that is not in this drawing changes nothing: selection and zoom stay as they are.
    if (found.IsEmpty()) return true;
    // The list was filled from designData, so it is emptied before SetDesign destroys that data.
    found.Flush();
    SetDesign(design);
    EmptySelection();
    refit = true;
    if (record->flag != 0 && IsWindow()) Invalidate(true);
    return true;
}

bool FBarrierElevationView::VnUnitsChanged(void*) {
    EmptySelection();
    // Replaces the barriers inside the existing drawing data; the design, its hold and the binding
    // are not touched here.
    if (designData != nullptr) designData->AddBarriers(kEntitiesReplace);
    return true;
}

bool FBarrierElevationView::Notify(int event, intptr_t item) {
    // The item is a pointer carried as an integer, so the sender must pass a
    // ViewNotificationStruct with this event. Other events go to the base class.
    if (event == vnPerturbation) return VnPerturbation(reinterpret_cast<ViewNotificationStruct*>(item));
    return FPerspectiveView::Notify(event, item);
}

// ---- response table ------------------------------------------------------------------------------------------

const uiframe::TResponseTable* FBarrierElevationView::GetResponseTable() const {
    using uiframe::EvCommand;
    using uiframe::EvCommandEnable;
    using V = FBarrierElevationView;
    using namespace rkvcmd;
    // Built at the first call and shared by all views of this class. It is chained to the
    // perspective view's table, and a command may have two entries, one to enable it and one to
    // run it.
    static const uiframe::TResponseTable table(
        FPerspectiveView::GetResponseTable(),
        {EvCommandEnable(kCmBarrierLineOfSight, &V::CeAlways),
         EvCommandEnable(kCmRememberDesignAs, &V::CeAlways),
         EvCommandEnable(kCmOpenDesign, &V::CeAlways),
         EvCommandEnable(kCmNextSegment, &V::CeAlways),
         EvCommandEnable(kCmPreviousSegment, &V::CeAlways),
         EvCommandEnable(kCmPerturbUp, &V::CeAlways),
         EvCommandEnable(kCmPerturbDown, &V::CeAlways),
         EvCommandEnable(CM_BARRIERDESCRIPTIONS, &V::CeAlways),
         EvCommandEnable(CM_BARRIERSEGMENTDESCRIPTIONS, &V::CeAlways),
         EvCommandEnable(kCmRememberDesign, &V::CeRemember),
         EvCommandEnable(CM_SOUNDLEVELS, &V::CeResultTables),
         EvCommandEnable(CM_DIAGNOSISBYSEGMENT, &V::CeResultTables),
         EvCommandEnable(CM_DIAGNOSISBYVEHICLE, &V::CeResultTables),
         EvCommand(CM_SOUNDLEVELS, &V::CmSoundLevels),
         EvCommand(CM_DIAGNOSISBYSEGMENT, &V::CmDiagnosisBySegment),
         EvCommand(CM_DIAGNOSISBYVEHICLE, &V::CmDiagnosisByVehicle),
         EvCommand(CM_BARRIERDESIGNTABLE, &V::CmBarrierDesignTable),
         EvCommand(CM_BARRIERDESCRIPTIONS, &V::CmBarrierDescriptions),
         EvCommand(CM_BARRIERSEGMENTDESCRIPTIONS, &V::CmBarrierSegmentDescriptions),
         EvCommand(kCmBarrierLineOfSight, &V::CmLineOfSight),
         EvCommand(kCmRememberDesign, &V::CmRemember),
         EvCommand(kCmRememberDesignAs, &V::CmRememberAs),
         EvCommand(kCmOpenDesign, &V::CmOpen),
         EvCommand(kCmNextSegment, &V::CmNextSegment),
         EvCommand(kCmPreviousSegment, &V::CmPreviousSegment),
         EvCommand(kCmPerturbUp, &V::CmPerturbUp),
         EvCommand(kCmPerturbDown, &V::CmPerturbDown)});
    return &table;
}

void BindBarrierElevationViewTemplate() {
    // The lambda makes the view from the run alone, so the parent window takes the constructor's
    // default.
    BindViewTemplate<FObjectView, FBarrierElevationView>(
        BarrierElevationViewTemplate(), [](FGVSDocument& run) { return new FBarrierElevationView(run); });
}
