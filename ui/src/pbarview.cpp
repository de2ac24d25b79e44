// The parallel-barrier view: the design it shows, remembering and copying it, the calculation,
// the creation tools and the placing of points on the cross section, the notifications and the
// commands that open the design's tables and dialogs.
#include <ui/pbarview.h>

#include <ui/dialogs/bdopndlg.h>
#include <ui/dialogs/inpdlg.h>
#include <ui/ftgdatap.h>
#include <ui/odaxdoc.h>
#include <ui/scrnlist.h>
#include <ui/shellservices.h>
#include <ui/viewtmpl.h>

#include <appsvc/dberror.h>
#include <appsvc/gauge.h>
#include <appsvc/messagebox.h>

#include <calcsnd/parachk.h>
#include <calcsnd/rayverb.h>
#include <calcsnd/segmentemission.h>

#include <nobject/dictclasses.h>

#include <odcore/odlockspec.h>

#include <scrnenty/pbarenty.h>
#include <scrnenty/scrnenty.h>

#include <uiframe/application.h>

#include <memory>
#include <string>

namespace {

// The status of a reference whose object was deleted from the database.
constexpr int kStatusObjectDeleted = -2017;
// Status of the end of a set: ends a walk, never reported.
constexpr int kStatusEndOfSet = -2005;
// A roadway point clicked over a surface lies this far above it.
constexpr float kRoadwayAboveSurface = 0.1f;

// An id counts as empty only when both of its halves are zero; one nonzero half makes it a
// reference to follow. The callers test this before loading, so an empty reference is answered
// without a database call or an error message.
bool IsEmptyReference(const OdOnDemand& reference) {
    const OdObjId& id = reference.GetRef().GetObjId();
    return id.GetLow() == 0 && id.GetHigh() == 0;
}

// The static lives inside the function, so it is constructed at the first call and can be set from
// another file's start-up code. As long as it tests false, CmCalculate runs RunRayAnalysis
// instead.
FParallelAnalysis& InstalledAnalysis() {
    static FParallelAnalysis analysis;
    return analysis;
}

// Declared ahead because the two functions call each other: deleting a set of roadways deletes
// their traffic, and deleting traffic deletes its set of flow records.
int DeleteSetMembers(OdObjectSet& set);

// Deletes the traffic definition a design's roadway was given of its own when it was made, with
// its flow records: nothing else refers to it. → 0 or the failing status.
int DeleteOwnTraffic(RVSource& source) {
    if (!source.theTrafficChoice.IsAssigned()) return 0;
    OdLockSpec lock(OdLOCK_NONE, OdFLAT);
    OdWatchSpec watch(0, OdFLAT);
    OdObject* loaded = nullptr;
    int status = source.theTrafficChoice.Get(loaded, &lock, &watch);
    // A definition that is already gone counts as done, so -2017 becomes 0, and other statuses go
    // back to the caller unchanged.
    if (status != 0 || loaded == nullptr) return status == kStatusObjectDeleted ? 0 : status;
    int first = 0;
    // The flow records go before the choice, because their set is reached through the choice
    // object. A failure among the flows is kept in first and wins over a later failure of the
    // choice itself.
    if (auto* choice = dynamic_cast<FTrafficChoice*>(loaded)) {
        first = DeleteSetMembers(choice->theFlows);
        status = choice->Delete(OdFLAT);
        if (first == 0 && status < 0) first = status;
    }
    // Given back even when the cast failed, with the same lock and watch that Get was called with.
    source.theTrafficChoice.Unget(loaded, &lock, &watch);
    return first;
}

// Deletes every member of set (and, for polyline members, their points; for a design's roadways,
// their own traffic definitions) from the database; the set itself is left to its owner. → 0 or
// the first failing status.
int DeleteSetMembers(OdObjectSet& set) {
    // Holds the first failure while the loop carries on, so that one bad member does not leave the
    // rest of the set behind in the database.
    int first = 0;
    // The count is read once and members are addressed by index from the start, so the walk
    // depends on Delete leaving the positions in the set unchanged.
    const long count = static_cast<long>(set.GetNum());
    for (long i = 0; i < count; ++i) {
        OdObject* member = nullptr;
        int status = set.Get(member, i, OdSTART);
        if (status != 0 || member == nullptr) {
            // A member already deleted is passed over without an error. A load that answers 0 but
            // gives no object is recorded as -1, since returning 0 would look like success.
            if (first == 0 && status != kStatusObjectDeleted) first = status != 0 ? status : -1;
            continue;
        }
        // Points are deleted while their polyline is still loaded, because the point set is
        // reached through it. The call recurses one level down with the point set as its set.
        if (auto* object = dynamic_cast<FPolylineObject*>(member)) {
            if (FPointOnDemandLSet* points = object->GetPointSet()) {
                status = DeleteSetMembers(*points);
                if (first == 0 && status != 0) first = status;
            }
        }
        // Not an alternative to the polyline test above: a roadway passes both, so its points go
        // first and its own traffic second, before the roadway itself.
        if (auto* source = dynamic_cast<RVSource*>(member)) {
            status = DeleteOwnTraffic(*source);
            if (first == 0 && status != 0) first = status;
        }
        status = member->Delete(OdFLAT);
        // Delete fails only with a negative status, whereas the helpers above report failure as
        // anything other than 0; hence the two different tests.
        if (first == 0 && status < 0) first = status;
        set.Unget(member);
    }
    return first;
}

}  // namespace

// One shared set of openers for all views. The table commands test the entry they need before
// calling it, so an opener that was not installed makes its command do nothing.
FParallelTableOpeners& ParallelTableOpeners() {
    static FParallelTableOpeners openers;
    return openers;
}

// Replaces the analysis used by later calculations. Passing an empty one brings back
// RunRayAnalysis.
void SetParallelAnalysis(FParallelAnalysis analysis) { InstalledAnalysis() = std::move(analysis); }

// Deletes the members first, since their sets are reached through the design, then the design. It
// goes on after a failure and returns the first one. The object stays in memory: the caller still
// holds it and has to forget it, as ReleaseDesign does.
int DeleteUnstoredDesign(RVDesign* design) {
    if (design == nullptr) return 0;
    int first = 0;
    // The casts give the list a single element type; the four sets have types of their own and the
    // list would not deduce otherwise.
    for (OdObjectSet* set : {static_cast<OdObjectSet*>(&design->theReceivers),
                             static_cast<OdObjectSet*>(&design->theSources),
                             static_cast<OdObjectSet*>(&design->theSurfaces),
                             static_cast<OdObjectSet*>(&design->thePoints)}) {
        const int status = DeleteSetMembers(*set);
        if (first == 0 && status != 0) first = status;
    }
    const int status = design->Delete(OdFLAT);
    if (first == 0 && status < 0) first = status;
    return first;
}

// ---- construction ------------------------------------------------------------------------------

FParallelBarrierView::FParallelBarrierView(uiframe::TDocument& document, uiframe::TWindow* parent)
    : FInputObjectView(document, parent, 0.0, 0.0, 1.0, kParallelBarrierLens) {
    // Everything is switched off first, so that what this view shows is exactly what the next
    // lines name.
    viewFilter.SetAllObjects(false);
    viewFilter.SetShowBarriers(true);
    viewFilter.SetShowRoadways(true);
    viewFilter.SetShowReceivers(true);
    viewFilter.SetParallelDesign(true);
    // Copied after the flags are set, so the kinds available to the user are the ones switched on
    // above.
    availableFilter = viewFilter;
}

FParallelBarrierView::~FParallelBarrierView() {
    // A run being deleted (the program ending) aborts its open transaction anyway: nothing to
    // delete there.
    if (GetGVSDocument() == nullptr) designUnstored = false;
    ReleaseDesign();
    // The drawing data was made with a pointer to this view, so it is detached and destroyed here,
    // before the base class destructor runs.
    DropDrawingData();
}

void FParallelBarrierView::ReportViewError(int status, int line) {
    ReportDbError(AsFWindow(this), status, kParallelBarrierViewSource, line);
}

// The order matters: unbind, take the pointer away from the base class, then destroy. Destroying
// first would leave the base class with a dangling pointer. Drawing data that is not this view's
// own stays set.
void FParallelBarrierView::DropDrawingData() {
    Unbind(false);
    if (designData != nullptr && GetDrawingData() == designData.get()) SetDrawingData(nullptr);
    designData.reset();
}

// Gives up the hold that SetDesign took with Remember. A design that was never stored is also
// deleted from the database with its members. Calling it again without a design does nothing.
void FParallelBarrierView::ReleaseDesign() {
    if (design == nullptr) return;
    if (designUnstored) {
        // Never remembered: what was stored for it goes, so that no saved run refers to it.
        const int status = DeleteUnstoredDesign(design);
        if (status != 0) ReportViewError(status, __LINE__);
    }
    // Cleared even when the deletion failed, so the deletion is not tried a second time, and so
    // the flag does not carry over to the next design.
    designUnstored = false;
    RVDesign* released = design;
    // The member is cleared before Forget, because Forget may free the object and the view must
    // not be left pointing at it.
    design = nullptr;
    released->Forget();
}

// The text is built in a member, so the returned pointer is good only until the next call, which
// builds the name anew.
const char* FParallelBarrierView::GetViewName() const {
    viewName = kParallelBarrierViewName;
    if (design != nullptr) {
        const char* name = design->theName.StrGet();
        // The name is cut (on a character boundary) so that the composed caption stays bounded.
        std::string part = name != nullptr ? name : "";
        // In UTF-8 the following bytes of a character have the form 10xxxxxx. If the limit falls
        // on the A9 of C3 A9, A9 & C0 is 80 and the cut steps back to C3, where C3 & C0 is C0 and
        // it stops; the whole character is dropped, not half of it.
        if (part.size() > kParallelViewNameDesignLength) {
            std::size_t cut = kParallelViewNameDesignLength;
            while (cut > 0 && (static_cast<unsigned char>(part[cut]) & 0xC0) == 0x80) --cut;
            part.resize(cut);
        }
        viewName += "-" + part;
    }
    return viewName.c_str();
}

// The second argument is ignored, so SetDirty(true, true) in CmCalculate does the same as
// SetDirty(true).
void FParallelBarrierView::SetDirty(bool modified, bool) { FGVSView::SetDirty(modified); }

// ---- the design --------------------------------------------------------------------------------

void FParallelBarrierView::SetDesign(RVDesign* newDesign) {
    // The old design is let go before the new one is taken, and if it was never stored it is
    // deleted here. Code that still needs the old design, such as the notification in
    // CmRememberAs, has to run before this call.
    if (newDesign != design && design != nullptr) ReleaseDesign();
    // Dropped even when the design stays the same, which is how VnRevert has the drawing built
    // again from refreshed data.
    DropDrawingData();
    // Setting the same design again takes no second hold; otherwise the single Forget in
    // ReleaseDesign would not balance it.
    if (newDesign != design) {
        design = newDesign;
        if (design != nullptr) design->Remember();
    }
    // Also made for a null design, so the view has drawing data of its own even after its design
    // was deleted.
    designData = std::make_unique<FTGDataParallelDesign>(GetGVSDocument(), this, design);
    SetDrawingData(designData.get());
    EmptySelection();
    SetDocTitle(GetDocument().GetTitle(), titleIndex);
}

// Loads the object, finds the design it names as its owner and compares that with the view's
// design by pointer, not by id. Failures are reported and answer false, the same as an object of
// another design.
bool FParallelBarrierView::IsObjectOfDesign(OdOnDemand* reference) {
    if (reference == nullptr || IsEmptyReference(*reference)) return false;
    OdObject* loaded = nullptr;
    int status = reference->Get(loaded);
    if (status != 0 || loaded == nullptr) {
        ReportViewError(status != 0 ? status : -1, __LINE__);
        return false;
    }
    // This hold keeps the object usable after the reference lets go of it on the next line; the
    // Forget at the end matches it.
    loaded->Remember();
    reference->Unget(loaded);
    // Locations, roadways and surfaces each keep their own reference to a design. For another type
    // the pointer stays null and the answer is false.
    RVDesignOnDemand* designReference = nullptr;
    if (auto* location = dynamic_cast<RVReceiver*>(loaded)) designReference = &location->theDesign;
    else if (auto* roadway = dynamic_cast<RVSource*>(loaded)) designReference = &roadway->theDesign;
    else if (auto* surface = dynamic_cast<RVSurface*>(loaded)) designReference = &surface->theDesign;
    bool belongs = false;
    if (designReference != nullptr && !IsEmptyReference(*designReference)) {
        OdObject* owner = nullptr;
        status = designReference->Get(owner);
        if (status != 0 || owner == nullptr) {
            ReportViewError(status != 0 ? status : -1, __LINE__);
        } else {
            belongs = design != nullptr && owner == design;
            owner->Forget();
        }
    }
    loaded->Forget();
    return belongs;
}

// The caller passes its own line, so the message points to the place that asked for the store. The
// design must not be null; both callers check that first. Positive statuses pass as success.
int FParallelBarrierView::StoreDesign(int depth, int line) {
    const int status = design->Store(static_cast<OdDepthMode>(depth));
    if (status < 0) ReportViewError(status, line);
    return status;
}

// ---- notifications -----------------------------------------------------------------------------

bool FParallelBarrierView::VnCommit(bool) {
    FGVSDocument* run = GetGVSDocument();
    // If the run names a view with edits still open, the commit is refused before anything is
    // changed.
    if (run != nullptr && run->QueryEditingViews(1, kMsgApplyBeforeRemember, nullptr) != nullptr) return false;
    if (design == nullptr) return true;
    // Set before the store, so that the mark is written along with the design.
    design->theModified = 1;
    // A failed store keeps the view dirty and open: a Yes at the closing question must not lose
    // the design.
    if (StoreDesign(OdDEEP, __LINE__) < 0) return false;
    // Cleared only after a successful store. If it stayed set, ReleaseDesign would later delete a
    // design that has been remembered.
    designUnstored = false;
    if (run != nullptr) run->SetModified(false, false);
    SetDirty(false);
    return true;
}

bool FParallelBarrierView::VnRevert(bool) {
    EmptySelection();
    // A design without an identity in the database has no stored state to go back to, so it is
    // kept as it is and just the dirty mark is cleared.
    if (design != nullptr && !(design->IsAssigned() && design->IsIdentified())) {
        SetDirty(false);
        return true;
    }
    if (design != nullptr) {
        // A design that was never stored is treated as deleted without asking the database, since
        // going back to its last stored state means that it vanishes.
        const int status = designUnstored ? kStatusObjectDeleted : design->Refresh();
        if (status == kStatusObjectDeleted) {
            // Other views hear of the loss while the design is still held here. After
            // ReleaseDesign the pointer in these records could refer to a freed object.
            NotifyObjectChange(this, design, nullptr, vnObjectDeleted, 1, false);
            DesignNotificationStruct record;
            record.design = design;
            GetDocument().NotifyViews(vnParallelDesignDeleted, reinterpret_cast<intptr_t>(&record), this);
            ReleaseDesign();
        } else if (status < 0) {
            ReportViewError(status, __LINE__);
            SetDirty(false);
            return true;
        }
    }
    // The design is either the refreshed one, for which just the drawing data is made again, or
    // null after the release above, which leaves an empty view.
    SetDesign(design);
    SetDirty(false);
    SetKeepZoom(true);
    if (IsWindow()) Invalidate(true);
    return true;
}

bool FParallelBarrierView::VnRunReverted(void*) {
    if (design == nullptr || !(design->IsAssigned() && design->IsIdentified())) return true;
    // Works out the state as VnRevert does, but sends no notifications and does not rebuild the
    // drawing.
    const int status = designUnstored ? kStatusObjectDeleted : design->Refresh();
    if (status == kStatusObjectDeleted) {
        // The run's transaction that held the design's members was aborted: nothing to delete.
        designUnstored = false;
        // With the flag cleared first, this just gives up the view's hold and deletes nothing.
        ReleaseDesign();
    } else if (status < 0) {
        ReportViewError(status, __LINE__);
    }
    return true;
}

// Shared by the three notifications; mode says whether the object's screen entities are added,
// removed or replaced. emptyAnswer is the reply to a record without an object: false for added and
// deleted, true for modified.
bool FParallelBarrierView::ObjectNotification(ViewNotificationStruct* record, int16_t mode, bool emptyAnswer) {
    if (record == nullptr || IsEmptyReference(record->object)) return emptyAnswer;
    // An object of another design is not this view's concern, so it answers true and leaves
    // selection, drawing and dirty mark alone.
    if (!IsObjectOfDesign(&record->object)) return true;
    // The selection refers to screen entities that the update below may remove or replace, so its
    // marks are erased and it is emptied first.
    EraseSelectionMarks();
    EmptySelection();
    // Decides just whether the change is drawn at once. The entities are updated even when the
    // kind is hidden, so they are right when it is shown again.
    const bool drawNow = viewFilter.ShowsType(record->kind) && record->flag != 0;
    OdObject* loaded = nullptr;
    // The object is loaded for a deletion too, so a delete notification has to arrive while the
    // object can still be read.
    const int status = record->object.Get(loaded);
    if (status != 0 || loaded == nullptr) {
        ReportViewError(status != 0 ? status : -1, __LINE__);
        return false;
    }
    if (auto* object = dynamic_cast<FPolylineObject*>(loaded); object != nullptr && designData != nullptr)
        designData->AddObjectEntities(object, mode, true, drawNow && IsBound());
    record->object.Unget(loaded);
    SetDirty(true);
    return true;
}

bool FParallelBarrierView::VnObjectAdded(ViewNotificationStruct* record) {
    return ObjectNotification(record, kEntitiesAdd, false);
}

bool FParallelBarrierView::VnObjectDeleted(ViewNotificationStruct* record) {
    return ObjectNotification(record, kEntitiesRemove, false);
}

bool FParallelBarrierView::VnObjectModified(ViewNotificationStruct* record) {
    return ObjectNotification(record, kEntitiesReplace, true);
}

// ---- object input ------------------------------------------------------------------------------

bool FParallelBarrierView::AddInputPoint(FPoint* world) {
    if (world == nullptr) return false;
    // Only a roadway point has its height adjusted; surface and location points are entered where
    // they were clicked.
    if (inputObject != nullptr && inputObject->GetTypeIndex() == kEntityParallelRoadway && designData != nullptr) {
        int x = 0, y = 0;
        WorldToDevice(world, &x, &y);
        FPBSurfaceScreenEntity* spanning = nullptr;
        FPointOnDemand* near = nullptr;
        // The first surface in list order that matches ends the search. Within one surface the end
        // point is tried before the span, so a click close to an end takes that point's exact
        // height.
        for (FScreenEntity* entity : *designData->GetEntities()) {
            if (entity->GetEntityType() != kEntitySurface) continue;
            auto* surface = static_cast<FPBSurfaceScreenEntity*>(entity);
            if (FPointOnDemand* end = surface->PointNearDeviceX(this, x)) {
                near = end;
                break;
            }
            if (surface->SpansDeviceX(this, x)) {
                spanning = surface;
                break;
            }
        }
        if (near != nullptr) {
            FPoint* point = nullptr;
            const int status = near->Get(point);
            if (status != 0 || point == nullptr) {
                ReportViewError(status != 0 ? status : -1, __LINE__);
                return false;
            }
            // An end at height 2.0 puts the roadway point at 2.1. The x that was clicked is kept.
            world->Y() = point->GetY() + kRoadwayAboveSurface;
            near->Unget(point);
        } else if (spanning != nullptr) {
            // HeightAtX is handed the clicked height plus 0.1 and may change it; whatever it
            // leaves becomes the point's height. A click over no surface skips this and keeps its
            // own height.
            float height = world->GetY() + kRoadwayAboveSurface;
            spanning->HeightAtX(this, world->GetX(), height);
            world->Y() = height;
        }
    }
    // The point was adjusted in place, so the base class enters the new height, and the caller
    // sees it too.
    const bool added = FInputObjectView::AddInputPoint(world);
    // inputObject is tested again because the base call may have ended the input. The tool starts
    // over only once the location has as many points as it can take.
    if (added && inputObject != nullptr && inputObject->GetTypeIndex() == kEntityAnalysisLocation &&
        inputObject->GetMaxPoints() <= pointsEntered) {
        // Every click places a further analysis location while the tool stays down.
        FinishObjectInput(false);
        CmInputLocation();
    }
    return added;
}

// The lambda reads design when the object is made, so the roadway goes to the design shown at that
// moment.
void FParallelBarrierView::CmInputParallelRoadway() {
    RunCreationTool(FObjectTypeRVSource,
                    [this](FPreferences* p) -> FPolylineObject* { return p->NewRVSource(design, nullptr); });
}

void FParallelBarrierView::CmInputSurface() {
    RunCreationTool(FObjectTypeRVSurface,
                    [this](FPreferences* p) -> FPolylineObject* { return p->NewRVSurface(design, nullptr); });
}

void FParallelBarrierView::CmInputLocation() {
    RunCreationTool(FObjectTypeRVReceiver,
                    [this](FPreferences* p) -> FPolylineObject* { return p->NewRVReceiver(design, nullptr); });
}

// The cross-section tool draws surfaces but is enabled through the barrier kind, which the
// constructor switched on in the filter.
void FParallelBarrierView::CeParallelTool(uiframe::TCommandEnabler& enabler) {
    switch (enabler.GetId()) {
    case kCmParallelRoadwayTool: enabler.Enable(viewFilter.ShowsType(kEntityRoadway)); break;
    case kCmCrossSectionTool: enabler.Enable(viewFilter.ShowsType(kEntityBarrier)); break;
    case kCmAnalysisLocationTool: enabler.Enable(viewFilter.ShowsType(kEntityReceiver)); break;
    default: enabler.Enable(false); break;
    }
}

// At least one location and one roadway are needed. Surfaces are not tested here; the fuller check
// is made by FCheckParallelInput when the command runs.
void FParallelBarrierView::CeCalculate(uiframe::TCommandEnabler& enabler) {
    enabler.Enable(design != nullptr && design->theReceivers.GetNum() > 0 && design->theSources.GetNum() > 0);
}

// ---- commands ----------------------------------------------------------------------------------

void FParallelBarrierView::CmRememberAs() {
    FGVSDocument* run = GetGVSDocument();
    if (design == nullptr || run == nullptr) return;
    // The dialog receives the address of this local pointer, so it cannot change the view's own
    // design.
    RVDesign* named = design;
    auto dialog = std::make_unique<FParallelDesignSaveAsDialog>(this, &named, run);
    if (dialog->Execute() != uiframe::IDOK || !dialog->IsAccepted()) return;
    const char* current = design->theName.StrGet();
    // A design still called "unsaved" is renamed in place. With another name, say "A", the new
    // name goes to a copy and "A" stays in the database.
    if (current != nullptr && std::string(current) == "unsaved") {
        design->theName = dialog->GetName();
    } else {
        auto* copy = new RVDesign(*design);
        copy->theName = dialog->GetName();
        int status = 0;
        // The copy needs an identity in the database before it can be stored, and receives one
        // only if it does not have it yet.
        if (!(copy->IsAssigned() && copy->IsIdentified())) {
            status = copy->Assign(run->GetBase());
            if (status < 0) ReportViewError(status, __LINE__);
        }
        status = copy->Store(OdDEEP);
        if (status < 0) ReportViewError(status, __LINE__);
        // The old design drops its unremembered changes (one never stored has none to drop: it
        // goes with its members when the view lets go of it).
        if (!designUnstored) {
            status = design->Refresh();
            if (status < 0) ReportViewError(status, __LINE__);
        }
        // Sent before SetDesign, which lets go of the old design; listeners need both pointers
        // valid.
        DesignReplacedNotificationStruct record;
        record.oldDesign = design;
        record.newDesign = copy;
        GetDocument().NotifyViews(vnParallelDesignReplaced, reinterpret_cast<intptr_t>(&record), this);
        SetDesign(copy);
        // SetDesign has taken its own hold by now, so the one from creating the copy can go. In
        // the opposite order the copy could be freed before the view held it.
        copy->Forget();
    }
    // For a design renamed in place, this is the store that writes the new name.
    VnCommit(false);
    SetDocTitle(GetDocument().GetTitle(), titleIndex);
    EmptySelection();
    if (IsWindow()) Invalidate(true);
}

void FParallelBarrierView::CmOpenDesign() {
    FGVSDocument* run = GetGVSDocument();
    if (run == nullptr) return;
    RVDesign* chosen = nullptr;
    auto dialog = std::make_unique<FParallelDesignDialog>(this, &chosen, run);
    if (dialog->Execute() != uiframe::IDOK || chosen == nullptr) return;
    // The chosen design opens in another view; this one keeps its own. SetDesign takes a hold
    // there, after which the hold on chosen is given back.
    if (auto* other = dynamic_cast<FParallelBarrierView*>(OpenParallelBarrierView(&GetDocument())))
        other->SetDesign(chosen);
    chosen->Forget();
}

void FParallelBarrierView::CmCalculate() {
    FGVSDocument* run = GetGVSDocument();
    if (design == nullptr || run == nullptr) return;
    // A design with unremembered changes is not calculated; the user is told and has to remember
    // it first.
    if (VnIsDirty()) {
        AskUser(AsFWindow(this), kParallelNotRemembered, kParallelDesignCaption, OdMB_OK);
        return;
    }
    if (!FCheckParallelInput::Run(AsFWindow(this), run, design)) return;
    // Valid results are replaced only after a Yes. Without such results the calculation starts
    // without a question.
    if (design->theCalcState == kParallelResultsValid &&
        AskUser(AsFWindow(this), kParallelDiscardResults, kParallelDesignCaption, OdMB_YESNO) != kAnswerYes)
        return;
    FWaitCursor hourglass;
    // Lets waiting messages through, such as repaints left by a closed question box, before the
    // analysis keeps this thread busy.
    if (auto* application = uiframe::TApplication::Current()) application->PumpWaitingMessages();
    bool completed = false;
    {
        // The inner block destroys the gauge before the closing message appears. Its buttons are
        // disabled, so the user cannot close it during the run.
        auto gauge = std::make_unique<FGaugeDialog>(AsFWindow(this), 0, 100, kParallelGaugeTitle,
                                                    kGaugeDialogResource);
        gauge->Create();
        gauge->EnableOk(false);
        gauge->EnableCancel(false);
        gauge->SetLine1(kParallelGaugeLine);
        // Set before the analysis starts, so the design does not claim valid results while they
        // are being replaced.
        design->theCalcState = kParallelCalculationStarted;
        LoadUserDefinedVehicles(run);
        const FParallelAnalysis& analysis = InstalledAnalysis();
        completed = analysis ? analysis(design, gauge.get()) : RunRayAnalysis(design, gauge.get());
    }
    if (completed) {
        design->theCalcState = kParallelResultsValid;
        design->theModified = 0;
        design->theVersionText = kParallelResultsVersion;
    } else {
        // Set again because the analysis was given the design and may have changed the state
        // before it gave up.
        design->theCalcState = kParallelCalculationStarted;
    }
    StoreDesign(OdFLAT, __LINE__);
    AskUser(AsFWindow(this), completed ? kParallelCompleted : kParallelAborted, kParallelDesignCaption, OdMB_OK);
    DesignNotificationStruct record;
    record.design = design;
    GetDocument().NotifyViews(vnParallelResultsChanged, reinterpret_cast<intptr_t>(&record), this);
    // The view is marked dirty after an aborted run as well, since the state of the design changed
    // in both cases.
    SetDirty(true, true);
}

// Does nothing without an installed opener or without a design. The three commands below follow
// the same pattern with their own openers.
void FParallelBarrierView::CmPredefinedRoadwayTable() {
    if (auto& open = ParallelTableOpeners().predefinedRoadways; open && design != nullptr)
        open(GetGVSDocument(), design);
}

void FParallelBarrierView::CmUserDefinedRoadwayTable() {
    if (auto& open = ParallelTableOpeners().userDefinedRoadways; open && design != nullptr)
        open(GetGVSDocument(), design);
}

void FParallelBarrierView::CmCrossSectionTable() {
    if (auto& open = ParallelTableOpeners().crossSection; open && design != nullptr)
        open(GetGVSDocument(), design);
}

void FParallelBarrierView::CmLocationTable() {
    if (auto& open = ParallelTableOpeners().locations; open && design != nullptr)
        open(GetGVSDocument(), design);
}

// A kind other than roadway or surface opens the location dialog. The dialog is given its design
// before the selection is shown in it, because the selected object belongs to that design.
void FParallelBarrierView::OpenDesignDialog(int kind) {
    if (design == nullptr) return;
    uiframe::TDocument* document = &GetDocument();
    FInputDialog* dialog = kind == kEntityParallelRoadway ? OpenParallelSourceDialogView(document)
                           : kind == kEntitySurface     ? OpenParallelSurfaceDialogView(document)
                                                        : OpenParallelReceiverDialogView(document);
    if (dialog == nullptr) return;
    FGVSView* view = dialog;
    GiveDesignToParallelDialog(view, kind, design);
    ShowSelectionInDialog(view, kind);
}

void FParallelBarrierView::CmRoadwayDialog() { OpenDesignDialog(kEntityParallelRoadway); }
void FParallelBarrierView::CmSurfaceDialog() { OpenDesignDialog(kEntitySurface); }
void FParallelBarrierView::CmLocationDialog() { OpenDesignDialog(kEntityAnalysisLocation); }

// ---- response table and template ---------------------------------------------------------------

const uiframe::TResponseTable* FParallelBarrierView::GetResponseTable() const {
    using uiframe::EvCommand;
    using uiframe::EvCommandEnable;
    using V = FParallelBarrierView;
    // Built once at the first call and shared by all views of this class. A command handled here
    // has two entries, one to run it and one to enable it, and a new command needs both. The last
    // three enablers have no handler here.
    static const uiframe::TResponseTable table(
        FInputObjectView::GetResponseTable(),
        {EvCommandEnable(kCmParallelRemember, &V::CeDirty),
         EvCommandEnable(kCmParallelRememberAs, &V::CeDesign),
         EvCommandEnable(kCmParallelOpen, &V::CeDesign),
         EvCommandEnable(kCmParallelCalculate, &V::CeCalculate),
         EvCommandEnable(kCmParallelRoadwayTable, &V::CeDesign),
         EvCommandEnable(kCmParallelUserRoadwayTable, &V::CeDesign),
         EvCommandEnable(kCmParallelCrossSectionTable, &V::CeDesign),
         EvCommandEnable(kCmParallelLocationTable, &V::CeDesign),
         EvCommandEnable(kCmParallelRoadwayDialog, &V::CeDesign),
         EvCommandEnable(kCmParallelSurfaceDialog, &V::CeDesign),
         EvCommandEnable(kCmParallelLocationDialog, &V::CeDesign),
         EvCommandEnable(kCmParallelRoadwayTool, &V::CeParallelTool),
         EvCommandEnable(kCmCrossSectionTool, &V::CeParallelTool),
         EvCommandEnable(kCmAnalysisLocationTool, &V::CeParallelTool),
         EvCommandEnable(kCmBarrierTool, &V::CeNever),
         EvCommandEnable(kCmReceiverTool, &V::CeNever),
         EvCommandEnable(kCmRoadwayTool, &V::CeNever),
         EvCommand(kCmParallelRemember, &V::CmRemember),
         EvCommand(kCmParallelRememberAs, &V::CmRememberAs),
         EvCommand(kCmParallelOpen, &V::CmOpenDesign),
         EvCommand(kCmParallelCalculate, &V::CmCalculate),
         EvCommand(kCmParallelRoadwayTable, &V::CmPredefinedRoadwayTable),
         EvCommand(kCmParallelUserRoadwayTable, &V::CmUserDefinedRoadwayTable),
         EvCommand(kCmParallelCrossSectionTable, &V::CmCrossSectionTable),
         EvCommand(kCmParallelLocationTable, &V::CmLocationTable),
         EvCommand(kCmParallelRoadwayDialog, &V::CmRoadwayDialog),
         EvCommand(kCmParallelSurfaceDialog, &V::CmSurfaceDialog),
         EvCommand(kCmParallelLocationDialog, &V::CmLocationDialog),
         EvCommand(kCmParallelRoadwayTool, &V::CmInputParallelRoadway),
         EvCommand(kCmCrossSectionTool, &V::CmInputSurface),
         EvCommand(kCmAnalysisLocationTool, &V::CmInputLocation)});
    return &table;
}

// Ties the template to a function that makes the view for a run. Such a view starts without a
// design; SetDesign gives it one afterwards, as CmOpenDesign does.
void BindParallelBarrierViewTemplate() {
    BindViewTemplate<FObjectView, FParallelBarrierView>(
        ParallelBarrierViewTemplate(), [](FGVSDocument& run) { return new FParallelBarrierView(run); });
}
