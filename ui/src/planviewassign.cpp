// The plan view's commands on what the user selected: new barrier designs, opening and deleting
// remembered barrier and parallel-barrier designs, the profile of one roadway, and the
// assignments (shielding of wall segments, receiver adjustments, the direction of a roadway, the
// run's default objects).
#include <ui/planview.h>

#include <ui/adjfactdlg.h>
#include <ui/arcview.h>
#include <ui/barrview.h>
#include <ui/dialogs/bdopndlg.h>
#include <ui/dialogs/recvrdlg.h>
#include <ui/dialogs/rodsgdlg.h>
#include <ui/odaxdoc.h>
#include <ui/pbarview.h>
#include <ui/shellservices.h>
#include <ui/viewtmpl.h>

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>
#include <appsvc/settings.h>

#include <nobject/dictclasses.h>

#include <scrnenty/drawutil.h>

#include <string>
#include <vector>

namespace {

// Carries out the plan view's commands on the selection or on a design chosen in a dialog. A
// command checks its input first, then typically loads an object through its reference, changes
// and stores it, and notifies the other views. Two kinds of hold have to be balanced throughout:
// Get with Unget, and new or Remember with Forget. A new barrier design is filled from the
// selection by the AddSelected functions before it is assigned to the run. The status below is the
// normal end of a walk through a set, not an error.
constexpr int kStatusEndOfSet = -2005;

// A message of the program's string table under caption.
int Say(FPlanView* view, int messageId, const char* caption, unsigned style = OdMB_OK,
        const std::vector<std::string>& arguments = {}) {
    // Returns the button pressed, which the yes/no questions compare with IDYES.
    return AskUser(AsFWindow(view), FormatProgramString(messageId, arguments), caption, style);
}

// The test to make before Get on an entity's object: it covers a missing entity, an entity without
// a reference and a reference that is not valid.
bool HasObject(FScreenEntity* entity) {
    return entity != nullptr && entity->GetObject() != nullptr && entity->GetObject()->IsValid();
}

// Whether the selection holds one object only (entities of other objects than the first).
bool OneObjectSelected(FScreenEntityList& selection) {
    // False for an empty selection, so callers may take Front() after a true result without
    // another test.
    if (selection.IsEmpty()) return false;
    FScreenEntity* first = selection.Front();
    // Entities are compared by object, so three segments of one roadway count as one object; a
    // segment of a second roadway makes the result false.
    for (FScreenEntity* entity : selection)
        if (EntityOtherObject(entity, first)) return false;
    return true;
}

bool HasKind(FScreenEntityList& selection, int kind) {
    for (FScreenEntity* entity : selection)
        if (entity->GetEntityType() == kind) return true;
    return false;
}

std::string NameOf(const FPolylineObject* object) {
    OdString name;
    object->GetName(name);
    // A null pointer becomes an empty string, because building a std::string from null is
    // undefined.
    return name.StrGet() != nullptr ? name.StrGet() : "";
}

std::string NameOf(const FNamedPoint* point) {
    const char* name = point->theName.StrGet();
    return name != nullptr ? name : "";
}

// Appends the object of every selected entity of kind to set unless it holds it already.
template <class Set>
void AddSelectedOnce(FScreenEntityList& selection, int kind, Set& set) {
    // A roadway selected by three of its segments gives three entities with the same object; the
    // first appends it and the other two find it in the set and are skipped.
    for (FScreenEntity* entity : selection) {
        if (entity->GetEntityType() != kind || !HasObject(entity)) continue;
        if (set.Find(*entity->GetObject()) >= 0) continue;
        set.Append(*entity->GetObject());
    }
}

// Deletes a design from the run (depth 1), then lets it go; a remaining link is warned of.
void DeleteDesign(FPlanView* view, OdObject* design, int line) {
    // A failed Delete is reported, yet Forget still runs, since the caller's hold has to end
    // either way. The caller must not use design afterwards. The line comes from the command, so
    // that the report points there.
    if (const int status = design->Delete(OdSHALLOW); status < 0)
        ReportDbError(AsFWindow(view), status, kPlanViewSource, line);
    if (const int links = design->Forget(); links != 0)
        ReportDbWarning(view, kMsgDeletedLinkCount, links, kPlanViewSource, line);
}

}  // namespace

// ---- barrier designs ---------------------------------------------------------------------------

void FPlanView::CreateBarrierDesign() {
    // Returns true when the command may go on; edits not yet applied in a dialog stop it before
    // anything is created.
    if (!RefuseIfDialogHasChanges(kMsgApplyBeforeBarrierDesign)) return;
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr) return;
    FWaitCursor wait;
    auto* design = new FBarrierDesign();
    FillBarrierDesign(design);
    // Needs at least one barrier and one receiver; buildings and roadways may be missing. The sets
    // are counted after filling, not the selection, because entities without a valid object are
    // passed over.
    if (design->theBarrierWrappers.GetNum() == 0 || design->theReceivers.GetNum() == 0) {
        Say(this, kMsgSelectReceiverAndBarrier, kBarrierDesignErrorCaption, OdMB_OK | OdMB_ICONWARNING);
        // The wrappers stored while filling stay in the run.
        design->Forget();
        return;
    }
    // Assigned only once it is known to be usable, so a refused design is not put into the run's
    // database.
    if (const int status = design->Assign(run->GetBase()); status < 0) {
        ReportPlanError(status, __LINE__);
        design->Forget();
        return;
    }
    design->theName = kUnsavedDesignName;
    if (auto* view = dynamic_cast<FBarrierElevationView*>(OpenBarrierElevationView(run))) view->SetDesign(design);
    // Ends the hold from new, as both early exits above do. If no elevation view could be opened,
    // the design is simply let go here.
    design->Forget();
}

// The four kinds are collected independently. An error while adding barriers is reported there and
// does not stop the rest, so the caller judges the result by the counts in the sets.
void FPlanView::FillBarrierDesign(FBarrierDesign* design) {
    AddSelectedReceivers(design);
    AddSelectedBarriers(design);
    AddSelectedBuildings(design);
    AddSelectedRoadways(design);
    FGVSDocument* run = GetRunDocument();
    if (FPreferences* preferences = run != nullptr ? run->GetRunPreferences() : nullptr) {
        design->theSubsourceHeight = preferences->theSubsourceHeight.Value();
        // GetRunPreferences hands out a hold that has to be ended; the height has been copied out
        // by then.
        preferences->Forget();
    }
}

void FPlanView::AddSelectedReceivers(FBarrierDesign* design) {
    // A receiver has one entity: no repeats to look for.
    for (FScreenEntity* entity : *selection)
        if (entity->GetEntityType() == kEntityReceiver && HasObject(entity))
            design->theReceivers.Append(*entity->GetObject());
}

void FPlanView::AddSelectedBuildings(FBarrierDesign* design) {
    AddSelectedOnce(*selection, kEntityBuilding, design->theBuildings);
}

void FPlanView::AddSelectedRoadways(FBarrierDesign* design) {
    AddSelectedOnce(*selection, kEntityRoadway, design->theRoadways);
}

// Wraps each selected barrier once, stores the wrapper in the run's database and places it in the
// design's set. The order in the set depends on the barrier type and on the berm setting. The
// first error is reported and ends the work; wrappers added before it stay in the set.
void FPlanView::AddSelectedBarriers(FBarrierDesign* design) {
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr) return;
    const bool bermsFirst = IniDiagBermOrder() != 0;
    FBarrierWrapperOnDemandLSet& wrappers = design->theBarrierWrappers;
    for (FScreenEntity* entity : *selection) {
        if (entity->GetEntityType() != kEntityBarrier || !HasObject(entity)) continue;
        // A barrier of several selected segments gets one wrapper.
        bool known = false;
        // An empty set is not searched: the preset end status keeps the loop from running and is
        // not reported below. The flag is used again when the new wrapper is placed.
        const bool empty = wrappers.GetNum() == 0;
        int status = empty ? kStatusEndOfSet : wrappers.Seek(0, OdSTART);
        while (status == 0 && !known) {
            OdObject* loaded = nullptr;
            status = wrappers.Get(loaded, 0, OdCURRENT);
            if (status != 0) break;
            // Compares references, so the barrier itself need not be loaded to recognise it.
            if (auto* wrapper = dynamic_cast<FBarrierWrapper*>(loaded))
                known = wrapper->theBarrier == *entity->GetObject();
            wrappers.Unget(loaded);
            status = wrappers.Seek(1, OdCURRENT);
        }
        // The walk ends with the barrier found, at the end of the set, or with a real error; only
        // the last is reported.
        if (status != 0 && status != kStatusEndOfSet && !known) return ReportPlanError(status, __LINE__);
        if (known) continue;

        OdObject* loaded = nullptr;
        status = entity->GetObject()->Get(loaded);
        auto* barrier = dynamic_cast<FBarrier*>(loaded);
        if (status != 0 || barrier == nullptr) {
            if (loaded != nullptr) entity->GetObject()->Unget(loaded);
            return ReportPlanError(status != 0 ? status : -1, __LINE__);
        }
        // Read now because barrier must not be used after the Unget two lines below, while the
        // type is needed later to place the wrapper.
        const int32_t type = barrier->theType;
        auto* wrapper = new FBarrierWrapper(barrier);
        entity->GetObject()->Unget(loaded);
        // Assign, Store and the entry in the set build on one another; a negative status skips the
        // steps that remain.
        status = wrapper->Assign(run->GetBase());
        if (status >= 0) status = wrapper->Store(OdDEEP);
        if (status >= 0) {
            // Type 1 goes to the front if berms come first, otherwise type 0 does. With bermsFirst
            // false and barriers A, B and C of types 0, 1 and 0, A is appended to the empty set, B
            // is appended after it, and C is inserted at the start.
            const bool front = bermsFirst ? type == 1 : type == 0;
            if (front && !empty) {
                status = wrappers.Seek(0, OdSTART);
                if (status == 0) status = wrappers.Insert(wrapper, 1);
            } else {
                status = wrappers.Append(wrapper, 1);
            }
        }
        // Ends the hold from new before the status is looked at, so the error return needs no
        // cleanup of its own.
        wrapper->Forget();
        if (status < 0) return ReportPlanError(status, __LINE__);
    }
}

void FPlanView::CmOpenBarrierDesign() {
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr) return;
    FBarrierDesign* chosen = nullptr;
    FBarrierDesignDialog dialog(this, &chosen, run);
    // The dialog passes its choice back through chosen, together with a hold that the code below
    // ends with Forget.
    if (dialog.Execute() != uiframe::IDOK || chosen == nullptr) return;
    if (auto* view = dynamic_cast<FBarrierElevationView*>(OpenBarrierElevationView(run))) view->SetDesign(chosen);
    chosen->Forget();
}

void FPlanView::CmDeleteBarrierDesign() {
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr) return;
    FBarrierDesign* chosen = nullptr;
    FBarrierDesignDeleteDialog dialog(this, &chosen, run);
    if (dialog.Execute() != uiframe::IDOK || chosen == nullptr) return;
    // A view returned here still has edits to apply. The design then stays in the run and only the
    // hold from the dialog is given up.
    if (run->QueryEditingViews(1, kMsgApplyOtherDialogs, nullptr) != nullptr) {
        chosen->Forget();
        return;
    }
    // The other views let go of the design while it is still in the run.
    DesignNotificationStruct record;
    record.design = chosen;
    GetDocument().NotifyViews(vnDesignDeleted, reinterpret_cast<intptr_t>(&record), this);
    DeleteDesign(this, chosen, __LINE__);
    run->SetModified(false, true);
}

// ---- parallel-barrier designs ------------------------------------------------------------------

void FPlanView::CmOpenParallelDesign() {
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr) return;
    RVDesign* chosen = nullptr;
    FParallelDesignDialog dialog(this, &chosen, run);
    if (dialog.Execute() != uiframe::IDOK || chosen == nullptr) return;
    if (auto* view = dynamic_cast<FParallelBarrierView*>(OpenParallelBarrierView(run))) view->SetDesign(chosen);
    chosen->Forget();
}

void FPlanView::CmDeleteParallelDesign() {
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr) return;
    RVDesign* chosen = nullptr;
    FParallelDesignDeleteDialog dialog(this, &chosen, run);
    if (dialog.Execute() != uiframe::IDOK || chosen == nullptr) return;
    if (run->QueryEditingViews(1, kMsgApplyOtherDialogs, nullptr) != nullptr) {
        chosen->Forget();
        return;
    }
    // The marks are erased while the selection still lists the entities they belong to; emptying
    // it first would leave nothing to erase them by.
    EraseSelectionMarks();
    EmptySelection();
    if (drawingData != nullptr) drawingData->AddObjectEntities(chosen, kEntitiesRemove, true, true);
    // Has to precede DeleteDesign, because VnObjectDeleted in another plan view loads the design
    // again to remove its entities.
    NotifyObjectChange(this, chosen, nullptr, vnObjectDeleted, 1, false);
    // A second message with a record of its own: it carries the design pointer, which is valid
    // only until DeleteDesign below, so receivers have to let go of it during the call.
    DesignNotificationStruct record;
    record.design = chosen;
    GetDocument().NotifyViews(vnParallelDesignDeleted, reinterpret_cast<intptr_t>(&record), this);
    DeleteDesign(this, chosen, __LINE__);
    run->SetModified(false, true);
}

// ---- roadway profile ---------------------------------------------------------------------------

void FPlanView::CmRoadwayProfile() {
    FScreenEntity* last = selection->IsEmpty() ? nullptr : selection->Back();
    // The last entity must be a roadway, and the loop then compares every entity with it. Several
    // segments of the same roadway pass; a barrier or a second roadway among them does not.
    bool one = last != nullptr && last->GetEntityType() == kEntityRoadway;
    if (one) {
        for (FScreenEntity* entity : *selection)
            if (EntityOtherType(entity, last) || EntityOtherObject(entity, last)) one = false;
    }
    if (!one) {
        Say(this, kMsgSelectOneRoadwayForProfile, kArcViewErrorCaption);
        return;
    }
    OdObject* loaded = nullptr;
    // An entity without a reference gets status -1 and leaves loaded null, so the error branch
    // does not touch the missing reference.
    const int status = last->GetObject() != nullptr ? last->GetObject()->Get(loaded) : -1;
    auto* roadway = dynamic_cast<FPolylineObject*>(loaded);
    if (status != 0 || roadway == nullptr) {
        if (loaded != nullptr) last->GetObject()->Unget(loaded);
        ReportDbError(nullptr, status != 0 ? status : -1, kPlanViewSource, __LINE__);
        return;
    }
    // The roadway stays loaded while the view takes it over; it is given back only after
    // SetRoadway has returned.
    if (auto* view = dynamic_cast<FArcView*>(OpenArcView(&GetDocument()))) view->SetRoadway(roadway);
    last->GetObject()->Unget(loaded);
}

// ---- shielding and adjustments -----------------------------------------------------------------

void FPlanView::CmStructureBarriers() {
    if (selection->IsEmpty()) {
        Say(this, kMsgSelectRoadwaysAndBarriers, kShieldingCaption);
        return;
    }
    if (!RefuseIfDialogHasChanges(kMsgApplyBeforeAssigning)) return;
    // Both kinds are needed: the barriers give the wall segments, and the roadways in the same
    // selection are what AssignShieldedRoadPortions works with.
    if (!HasKind(*selection, kEntityBarrier) || !HasKind(*selection, kEntityRoadway)) {
        Say(this, kMsgSelectRoadwaysAndBarriers, kShieldingCaption);
        return;
    }
    if (Say(this, kMsgAskShielding, kShieldingCaption, OdMB_YESNO | OdMB_ICONQUESTION) != uiframe::IDYES) return;
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr) return;
    {
        FWaitCursor wait;
        for (FScreenEntity* entity : *selection) {
            // Each selected segment is handled on its own through its first point, which holds the
            // shielded portions. Two segments of one barrier are therefore two passes that load
            // the same barrier with different points.
            if (entity->GetEntityType() != kEntityBarrier || !HasObject(entity) ||
                entity->GetFirstPoint() == nullptr || !entity->GetFirstPoint()->IsValid())
                continue;
            OdObject* pointObject = nullptr;
            OdObject* barrierObject = nullptr;
            // The barrier is loaded only if the point was. Both pointers start as null, so the
            // cleanup at the end of the pass gives back exactly what was loaded, on failure too.
            int status = entity->GetFirstPoint()->Get(pointObject);
            if (status == 0) status = entity->GetObject()->Get(barrierObject);
            auto* point = dynamic_cast<FBarrierPoint*>(pointObject);
            auto* barrier = dynamic_cast<FBarrier*>(barrierObject);
            bool stop = false;
            if (status != 0 || point == nullptr || barrier == nullptr) {
                ReportPlanError(status != 0 ? status : -1, __LINE__);
                stop = true;
            } else if (barrier->theType == 0) {
                // The point is marked as on a structure and stored only if the assignment reports
                // success; otherwise this segment is left unstored and the loop goes on. Barriers
                // of a type other than 0 get a message and do not stop the loop either.
                if (AssignShieldedRoadPortions(this, point->theShieldedPortions, *selection, *run)) {
                    point->theOnStructure = 1;
                    status = point->Store(OdDEEP);
                    if (status < 0) {
                        ReportPlanError(status, __LINE__);
                        stop = true;
                    } else {
                        NotifyObjectChange(this, barrier, nullptr, vnObjectModified, 0, false);
                    }
                }
            } else {
                Say(this, kMsgNotAWall, kShieldingCaption, OdMB_OK, {NameOf(barrier), NameOf(point)});
            }
            if (pointObject != nullptr) entity->GetFirstPoint()->Unget(pointObject);
            if (barrierObject != nullptr) entity->GetObject()->Unget(barrierObject);
            // Leaves only after both objects have been given back, which is why errors set a flag
            // instead of breaking out at once.
            if (stop) break;
        }
    }
    // Reached after an error as well, since segments stored before it stay changed. One redraw
    // then serves all segments.
    run->SetModified(true, true);
    NotifyViewsEvent(this, vnRedraw, 1, false);
}

void FPlanView::CmAdjustmentFactors() {
    if (selection->IsEmpty()) {
        Say(this, kMsgSelectRoadwaysAndReceivers, kAdjustmentsCaption);
        return;
    }
    if (!RefuseIfDialogHasChanges(kMsgApplyBeforeAssigning)) return;
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr) return;
    float factor = 0.0f;
    {
        FSetAdjustmentFactorDialog dialog(this, 0.0f);
        const int result = dialog.Execute();
        // Read before the result is tested, while the dialog still exists; the block ends the
        // dialog before the receivers are worked on.
        factor = dialog.GetFactor();
        if (result != uiframe::IDOK) return;
    }
    bool receiverMet = false;
    {
        FWaitCursor wait;
        for (FScreenEntity* entity : *selection) {
            if (entity->GetEntityType() != kEntityReceiver || !HasObject(entity)) continue;
            // Set before loading, so a receiver that fails to load gives the database error and
            // not also the request to select receivers.
            receiverMet = true;
            OdObject* loaded = nullptr;
            int status = entity->GetObject()->Get(loaded);
            auto* receiver = dynamic_cast<FReceiver*>(loaded);
            if (status != 0 || receiver == nullptr) {
                if (loaded != nullptr) entity->GetObject()->Unget(loaded);
                ReportPlanError(status != 0 ? status : -1, __LINE__);
                break;
            }
            bool stop = false;
            // Works on the loaded receiver's own set of adjustments; the single factor and the
            // store follow only if it succeeds. One factor from the dialog serves all selected
            // receivers.
            if (AssignReceiverAdjustments(this, receiver->theAdjustments, factor, selection.get(), run)) {
                // The factor is the receiver's assigned adjustment factor; its levels stay.
                receiver->SetAdjustmentFactor(factor);
                status = receiver->Store(OdDEEP);
                if (status < 0) {
                    ReportPlanError(status, __LINE__);
                    stop = true;
                } else {
                    NotifyObjectChange(this, receiver, nullptr, vnObjectModified, 0, false);
                }
            }
            entity->GetObject()->Unget(loaded);
            if (stop) break;
        }
    }
    run->SetModified(true, true);
    if (receiverMet)
        NotifyViewsEvent(this, vnRedraw, 1, false);
    else
        Say(this, kMsgSelectRoadwaysAndReceivers, kAdjustmentsCaption);
}

// ---- direction ---------------------------------------------------------------------------------

void FPlanView::CmReverseDirection() {
    // Checks one object first and its kind second, so that the user gets the message that fits:
    // too many objects, or an object that is not a roadway.
    if (!OneObjectSelected(*selection)) {
        Say(this, kMsgSelectOneRoadway, kReverseErrorCaption);
        return;
    }
    FScreenEntity* first = selection->Front();
    if (first->GetEntityType() != kEntityRoadway) {
        Say(this, kMsgOnlyRoadwaysReverse, kReverseErrorCaption);
        return;
    }
    if (!RefuseIfDialogHasChanges(kMsgApplyBeforeGraphicEdit)) return;
    if (!HasObject(first)) return;
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr) return;
    FPolylineObjectOnDemand& reference = *first->GetObject();
    OdObject* loaded = nullptr;
    int status = reference.Get(loaded);
    auto* roadway = dynamic_cast<FPolylineObject*>(loaded);
    if (status != 0 || roadway == nullptr) {
        if (loaded != nullptr) reference.Unget(loaded);
        ReportPlanError(status != 0 ? status : -1, __LINE__);
        return;
    }
    // Takes a hold of its own before giving the loaded object back. The reference belongs to the
    // selected entity and must not be used once the selection is emptied below, while roadway is
    // needed to the end.
    roadway->Remember();
    reference.Unget(loaded);
    EraseSelectionMarks();
    EmptySelection();
    // The edit stays open after the command, for the input view's Undo.
    run->BeginEditTransaction(this);

    // Each step moves the element k places before the last one to the end: n - 1 moves reverse
    // n points.
    if (FPointOnDemandLSet* points = roadway->GetPointSet()) {
        // For points A, B, C: k = -1 takes B and gives A, C, B; k = -2 takes A and gives C, B, A;
        // k = -3 finds nothing and ends the loop. The offset grows because each step leaves one
        // more finished point behind the next one to move.
        for (long k = -1;; --k) {
            status = points->Seek(k, OdEND);
            OdObject* point = nullptr;
            if (status == 0) status = points->Get(point, 0, OdCURRENT);
            if (status != 0 || point == nullptr) {
                // Running out of points is the normal end here, so that status is not reported.
                if (status != 0 && status != kStatusEndOfSet) ReportPlanError(status, __LINE__);
                break;
            }
            // Delete takes the point out of the set, so a hold is needed to keep it alive until
            // Append has put it back at the end.
            point->Remember();
            if (const int deleted = points->Delete(); deleted < 0) ReportPlanError(deleted, __LINE__);
            if (const int appended = points->Append(point, 1); appended < 0) ReportPlanError(appended, __LINE__);
            point->Forget();
            points->Unget(point);
        }
    }
    // The moves above changed the set in the loaded roadway; a failed store is reported, but the
    // drawing and the other views are still brought in line with the roadway in memory.
    if (status = roadway->Store(OdDEEP); status < 0) ReportPlanError(status, __LINE__);
    if (drawingData != nullptr) drawingData->AddObjectEntities(roadway, kEntitiesReplace, true, true);
    NotifyObjectChange(this, roadway, nullptr, vnObjectModified, 1, false);
    SetDirty(true, true);
    // Ends the hold taken with Remember, after the drawing update and the notification that still
    // use the object.
    roadway->Forget();
}

// ---- default objects ---------------------------------------------------------------------------

template <class Object>
bool FPlanView::AskDefaultObject(uiframe::TWindow* window, FPolylineObject* object, Object** member,
                                 int16_t replaceId, int16_t makeId) {
    // Object is deduced from the member passed in, so the cast checks that the selected object
    // really is of the kind the preference holds; if not, no question is asked.
    auto* typed = dynamic_cast<Object*>(object);
    if (typed == nullptr || member == nullptr) return false;
    const std::string name = NameOf(object);
    // With a default already set, the question names both the old and the new object; otherwise it
    // names just the new one.
    const std::string text = *member != nullptr
                                 ? FormatProgramString(replaceId, {NameOf(*member), name})
                                 : FormatProgramString(makeId, {name});
    if (AskUser(AsFWindow(window), text, kSetDefaultCaption, OdMB_YESNO | OdMB_ICONQUESTION) != uiframe::IDYES)
        return false;
    // The preferences hold their default objects: the one replaced is let go.
    typed->Remember();
    // The new object is held before the old one is let go, which matters when both are the same:
    // its link count goes from 1 to 2 and back to 1 instead of dropping to 0 in between.
    if (*member != nullptr) (*member)->Forget();
    *member = typed;
    // True means the member has changed in memory only; the caller still has to store the
    // preferences.
    return true;
}

bool FPlanView::AskReceiverDefaults(uiframe::TWindow* window, FReceiver* receiver, FPreferences* preferences,
                                    int16_t messageId) {
    if (receiver == nullptr || preferences == nullptr) return false;
    const std::string text = FormatProgramString(messageId, {NameOf(receiver)});
    if (AskUser(AsFWindow(window), text, kSetDefaultCaption, OdMB_YESNO | OdMB_ICONQUESTION) != uiframe::IDYES)
        return false;
    // Unlike the other kinds, a receiver does not go into a default object member;
    // SetReceiverDefaults takes what it needs from it.
    preferences->SetReceiverDefaults(receiver);
    if (const int status = preferences->Store(OdDEEP); status < 0) ReportPlanError(status, __LINE__);
    return true;
}

void FPlanView::CmSetDefaultObject() {
    if (!OneObjectSelected(*selection)) {
        Say(this, kMsgSelectOneObjectForDefault, kSetDefaultErrorCaption);
        return;
    }
    FGVSDocument* run = GetRunDocument();
    if (run == nullptr) return;
    // A dialog with edits still to apply blocks the command and is brought to the front, so that
    // the user sees what to finish.
    if (uiframe::TView* dialog = run->QueryEditingViews(1, kMsgApplyBeforeDefault, nullptr)) {
        if (uiframe::TWindow* window = dialog->GetWindow()) window->BringWindowToTop();
        return;
    }
    FScreenEntity* first = selection->Front();
    if (!HasObject(first)) return;
    FPolylineObjectOnDemand& reference = *first->GetObject();
    OdObject* loaded = nullptr;
    const int status = reference.Get(loaded);
    auto* object = dynamic_cast<FPolylineObject*>(loaded);
    if (status != 0 || object == nullptr) {
        if (loaded != nullptr) reference.Unget(loaded);
        ReportPlanError(status != 0 ? status : -1, __LINE__);
        return;
    }
    // Keeps the object alive after Unget, through the questions below, until the final Forget.
    object->Remember();
    reference.Unget(loaded);
    FPreferences* p = run->GetRunPreferences();
    if (p == nullptr) {
        object->Forget();
        return;
    }
    bool set = false;
    // Chooses the preference member by entity kind. Of the two message numbers, the first is asked
    // when a default exists and the second when there is none: a first default roadway uses 25091,
    // a later one 25090.
    switch (first->GetEntityType()) {
    case kEntityReceiver:
        set = AskReceiverDefaults(this, dynamic_cast<FReceiver*>(object), p, kMsgReceiverDefaults);
        break;
    case kEntityRoadway:
        set = AskDefaultObject(this, object, &p->theDefaultRoadway, 25090, 25091);
        break;
    case kEntityBarrier:
        set = AskDefaultObject(this, object, &p->theDefaultBarrier, 25078, 25079);
        break;
    case kEntityBuilding:
        set = AskDefaultObject(this, object, &p->theDefaultBuilding, 25080, 25081);
        break;
    case kEntityTerrainLine:
        set = AskDefaultObject(this, object, &p->theDefaultElevationLine, 25084, 25085);
        break;
    case kEntityGroundZone:
        set = AskDefaultObject(this, object, &p->theDefaultGroundZone, 25086, 25087);
        break;
    case kEntityTreeZone:
        set = AskDefaultObject(this, object, &p->theDefaultTreeZone, 25092, 25093);
        break;
    case kEntityContourZone:
        set = AskDefaultObject(this, object, &p->theDefaultContourZone, 25082, 25083);
        break;
    // Entity kinds without a default in the preferences end here with set still false, so nothing
    // is asked or stored.
    default:
        break;
    }
    // One store serves all kinds, and the run becomes dirty only after the user has agreed to a
    // change.
    if (set) {
        if (const int stored = p->Store(OdDEEP); stored < 0) ReportPlanError(stored, __LINE__);
        SetDirty(true, true);
    }
    // Ends the holds on the preferences and on the object; a new default stays alive through the
    // hold AskDefaultObject took.
    p->Forget();
    object->Forget();
}
