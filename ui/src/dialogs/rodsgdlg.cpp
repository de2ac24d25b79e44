// The roadway segment list dialogs and the assignment of selected roadway segments to a set of
// roadway portions.
#include <ui/dialogs/rodsgdlg.h>

#include "../dialogunits.h"

#include <ui/adjfactdlg.h>
#include <ui/gvsdoc.h>
#include <ui/odaxdoc.h>
#include <ui/scrnlist.h>

#include <scrnenty/scrnenty.h>

#include <appsvc/dberror.h>

#include <nobject/dictclasses.h>

#include <odcore/odobject.h>
#include <odcore/odobjset.h>

#include <uiframe/commdlg.h>
#include <uiframe/services.h>

#include <algorithm>
#include <string>

namespace {

constexpr const char* kModule = "ui/rodsgdlg";
// AssignShieldedRoadPortions reports its errors under this name, the dialogs under kModule.
constexpr const char* kAssignModule = "ui/barrrdlg";
constexpr const char* kHelpFile = "rkv.hlp";
// The status of Get beyond the last element. It is negative like an error, so the walks test for
// it before testing status < 0; the other way round, a normal end would be reported as a failure.
constexpr int kEndOfSet = -2005;
// Reported when a call succeeded but gave no object, or one of the wrong class, so that there is
// no error status to pass on.
constexpr int kNoObject = -2023;
constexpr int kRoadwayKind = 1;

const uiframe::TDialogTemplate& SegmentListTemplate() {
    using ui_dialog::Control;
    using uiframe::TControlKind;
    // Static, so the template is built on the first call and the returned reference stays valid
    // afterwards.
    static const uiframe::TDialogTemplate tpl{
        "List of Roadway Segments",
        ui_dialog::DluX(300),
        ui_dialog::DluY(170),
        {Control(-1, TControlKind::Static, "Selected", 8, 6, 110, 10),
         Control(kSelectedListId, TControlKind::MultiListBox, "", 8, 17, 110, 124),
         Control(kRemoveSegmentsId, TControlKind::Button, "<< Remove", 8, 147, 56, 14),
         Control(-1, TControlKind::Static, "Roadways", 126, 6, 104, 10),
         Control(kRoadwayBoxId, TControlKind::DropDownList, "", 126, 17, 104, 14),
         Control(-1, TControlKind::Static, "Segments", 126, 36, 104, 10),
         Control(kSegmentListId, TControlKind::MultiListBox, "", 126, 47, 104, 94),
         Control(kAddSegmentsId, TControlKind::Button, "Add >>", 126, 147, 56, 14),
         Control(uiframe::IDOK, TControlKind::DefButton, "OK", 240, 17, 52, 14),
         Control(uiframe::IDCANCEL, TControlKind::Button, "Cancel", 240, 36, 52, 14),
         Control(kRemoveAllSegmentsId, TControlKind::Button, "Remove All", 240, 55, 52, 14),
         Control(kSegmentDialogHelpId, TControlKind::Button, "Help", 240, 74, 52, 14)}};
    return tpl;
}

// Called in the constructor's initializer list, so the template is registered before TDialog is
// given the id. Only the standard resource is registered here; a different resId is just passed
// through.
int RegisteredSegmentListTemplate(int resId) {
    ui_dialog::RegisterOnce(kRoadwaySegmentDialogResource, SegmentListTemplate());
    return resId;
}

// The text is copied before the OdString goes out of scope. A null pointer becomes an empty
// string, because std::string must not be built from null.
std::string InfoText(const OdObject* object) {
    OdString text;
    object->GetInfo(&text);
    const char* chars = text.StrGet();
    return chars != nullptr ? chars : "";
}

// Gives back an object that the dialog made or loaded: an object outside the database is deleted,
// one in it forgotten.
void ReleaseObject(OdObject* object) {
    // SetCurrentRoadway passes null here when no roadway was current before.
    if (object == nullptr) return;
    if (!IsInDatabase(object))
        delete object;
    else
        object->Forget();
}

}  // namespace

// ---- FRoadPortionListData ----

void FRoadPortionListData::AddPortion(FRoadPortion* portion) {
    // Strings and refs run in parallel: entry i of both belongs to the same portion, so additions
    // and removals must touch both.
    Strings.push_back(InfoText(portion));
    auto ref = std::make_unique<OdOnDemand>();
    // The entry keeps a reference and not the pointer, which lets callers give back their hold of
    // the portion right after this call.
    ref->SetReference(portion, 0);
    refs.push_back(std::move(ref));
}

// An index out of range is ignored. The stored selection is dropped because later entries move up:
// with A, B, C and index 1 removed, C goes from 2 to 1.
void FRoadPortionListData::RemoveAt(int index) {
    if (index < 0 || index >= Count()) return;
    Strings.erase(Strings.begin() + index);
    refs.erase(refs.begin() + index);
    SelIndices.clear();
}

void FRoadPortionListData::ClearList() {
    Clear();
    refs.clear();
}

// Null for an index outside the list, including the negative index of a box without a selection;
// OnRoadwayChange relies on that.
OdOnDemand* FRoadPortionListData::RefAt(int index) const {
    if (index < 0 || index >= static_cast<int>(refs.size())) return nullptr;
    return refs[static_cast<size_t>(index)].get();
}

// ---- FPortionSetSnapshot ----

int FPortionSetSnapshot::Take(FRoadPortionOnDemandLSet& taken) {
    // Forgets an earlier snapshot first. Since set is assigned only at the very end, a Take that
    // fails leaves it null and Restore then does nothing.
    Release();
    for (long position = 0;; ++position) {
        OdObject* element = nullptr;
        const int status = taken.Get(element, position, OdSTART);
        if (status == kEndOfSet) break;
        if (status < 0 || element == nullptr) {
            // A partial copy is thrown away: restoring from it would drop the elements that were
            // not read.
            elements.clear();
            return status < 0 ? status : kNoObject;
        }
        auto ref = std::make_unique<OdOnDemand>();
        // The reference is made while the element is still held; only then is the element given
        // back.
        ref->SetReference(element, 0);
        taken.Unget(element);
        elements.push_back(std::move(ref));
    }
    set = &taken;
    return 0;
}

// Empties the set and appends the remembered references in their old order. If the set was A, B
// and is now B, C, it is cleared and becomes A, B again. The first failure ends the work and its
// status is returned.
int FPortionSetSnapshot::Restore() {
    if (set == nullptr) return 0;
    while (set->GetNum() > 0) {
        // Delete acts on the current position, so the first element is sought before each removal.
        int status = set->Seek(0, OdSTART);
        if (status >= 0) status = set->Delete();
        if (status < 0) return status;
    }
    for (const auto& ref : elements) {
        const int status = set->Append(*ref);
        if (status < 0) return status;
    }
    return 0;
}

// Drops only the remembered references; the set itself is not changed.
void FPortionSetSnapshot::Release() {
    elements.clear();
    set = nullptr;
}

// ---- FRoadwaySegmentDialog ----

FRoadwaySegmentDialog::FRoadwaySegmentDialog(uiframe::TWindow* parent, FGVSDocument& document,
                                             FRoadPortionOnDemandLSet& set, const std::string& title,
                                             int resId, uiframe::TModule* module)
    : uiframe::TDialog(parent, RegisteredSegmentListTemplate(resId), module),
      document(document),
      set(set),
      title(title) {
    // The controls are tied to the template by number, so the ids here and in SegmentListTemplate
    // have to agree.
    roadwayBox = new uiframe::TComboBox(this, kRoadwayBoxId, 0, true);
    segmentList = new uiframe::TListBox(this, kSegmentListId, true);
    selectedList = new uiframe::TListBox(this, kSelectedListId, true);
    new uiframe::TButton(this, uiframe::IDOK, "OK", true);
    new uiframe::TButton(this, uiframe::IDCANCEL, "Cancel");
    new uiframe::TButton(this, kSegmentDialogHelpId, "Help");
    new uiframe::TButton(this, kAddSegmentsId, "Add >>");
    new uiframe::TButton(this, kRemoveSegmentsId, "<< Remove");
    new uiframe::TButton(this, kRemoveAllSegmentsId, "Remove All");
}

// May still abort the transaction and restore the set, so both the document and the set have to
// outlive the dialog.
FRoadwaySegmentDialog::~FRoadwaySegmentDialog() {
    // A dialog that goes without ending its transaction (its window torn down from outside) takes
    // its changes back rather than leaving them in the caller's transaction.
    if (transactionOpen) EndTransaction(false);
    if (helpShown) WinHelp(kHelpFile, uiframe::HELP_QUIT, 0);
    // Gives back the dialog's hold of the last roadway.
    SetCurrentRoadway(nullptr);
}

void FRoadwaySegmentDialog::SetCurrentRoadway(FRoadway* roadway) {
    // The dialog keeps one hold of its roadway: the caller's hold of the roadway already current
    // is one too many.
    FRoadway* previous = currentRoadway;
    // Replaced before the old roadway is let go, so the member does not point to a released
    // object.
    currentRoadway = roadway;
    if (previous == roadway && previous != nullptr)
        previous->Forget();
    else
        ReleaseObject(previous);
}

// The order matters: the set is remembered, the lists are filled, and the transaction is opened
// last, before the user can change anything.
void FRoadwaySegmentDialog::SetupWindow() {
    uiframe::TDialog::SetupWindow();
    SetCaption(title);
    SetModified(false);

    // Must precede any change, as EndTransaction(false) puts back exactly what is read here.
    const int taken = original.Take(set);
    if (taken < 0) ReportDbError(AsServiceWindow(this), taken, kModule, __LINE__);

    // One entry per element of the set, in set order.
    selectedData.ClearList();
    for (long position = 0;; ++position) {
        OdObject* element = nullptr;
        const int status = set.Get(element, position, OdSTART);
        if (status == kEndOfSet) break;
        if (status < 0 || element == nullptr) {
            ReportDbError(AsServiceWindow(this), status < 0 ? status : kNoObject, kModule, __LINE__);
            break;
        }
        selectedData.AddPortion(static_cast<FRoadPortion*>(element));
        set.Unget(element);
    }

    // The hold that comes with the first roadway passes to the dialog. If there is none, Transfer
    // fills only the Selected list.
    SetCurrentRoadway(static_cast<FRoadway*>(document.FirstObject(document.Roadways())));
    roadwayData.Fill(document.Roadways());
    Transfer(nullptr, uiframe::tdSetData);

    const int level = document.BeginTransaction();
    // If the transaction cannot be opened, transactionOpen stays false, and EndTransaction then
    // neither commits nor aborts.
    if (level < 0)
        ReportDbError(AsServiceWindow(this), level, kModule, __LINE__);
    else
        transactionOpen = true;
}

// Works in one direction only, from the data to the controls, and returns 0 throughout. Changes to
// the set are made directly by the add and remove methods, so there is nothing to read back.
unsigned FRoadwaySegmentDialog::Transfer(void*, int direction) {
    if (direction != uiframe::tdSetData) return 0;
    // The Selected list shows its entries whatever roadway is current.
    selectedList->ClearList();
    for (const std::string& line : selectedData.Strings) selectedList->AddString(line);
    if (currentRoadway == nullptr) return 0;

    roadwayBox->ClearList();
    for (const std::string& name : roadwayData.Strings) roadwayBox->AddString(name);
    roadwayBox->SetSelIndex(roadwayData.IndexOfObject(currentRoadway));

    // One line per segment: every point but the last, by its number.
    segmentList->ClearList();
    std::vector<std::string> numbers;
    FPoint* point = nullptr;
    int status = currentRoadway->GetFirstPoint(point);
    // Each point is given back once its number is read, and the pointer is cleared so that a stale
    // one cannot pass the loop test.
    while (status == 0 && point != nullptr) {
        numbers.push_back(std::to_string(point->theNumber));
        currentRoadway->UngetPoint(point);
        point = nullptr;
        status = currentRoadway->GetNextPoint(point);
    }
    if (status != 0 && status != kEndOfSet) ReportDbError(AsServiceWindow(this), status, kModule, __LINE__);
    if (!numbers.empty()) numbers.pop_back();
    for (const std::string& number : numbers) segmentList->AddString(number);
    return 0;
}

// Loads the chosen roadway through its reference, makes it current and refills the controls. If
// loading fails, the current roadway stays.
void FRoadwaySegmentDialog::OnRoadwayChange() {
    const int index = roadwayBox->GetSelIndex();
    OdOnDemand* ref = roadwayData.RefAt(index);
    if (ref == nullptr) return;
    OdObject* object = nullptr;
    const int status = ref->Get(object);
    auto* roadway = dynamic_cast<FRoadway*>(object);
    if (status < 0 || roadway == nullptr) {
        ReportDbError(AsServiceWindow(this), status < 0 ? status : kNoObject, kModule, __LINE__);
        // An object of the wrong class was loaded all the same, so its link has to be returned.
        if (object != nullptr) ref->Unget(object);
        // Puts the box back on the roadway whose segments are still listed.
        roadwayBox->SetSelIndex(roadwayData.IndexOfObject(currentRoadway));
        return;
    }
    // Kept in memory while current: one link of our own, the reference's given back.
    roadway->Remember();
    // Only after Remember, so that the roadway is held without a gap.
    ref->Unget(object);
    SetCurrentRoadway(roadway);
    Transfer(nullptr, uiframe::tdSetData);
}

// Position is a line of the Segments list. The returned point is held and has to go back through
// UngetRoadPoint; on failure the error is reported and null returned with nothing held.
FRoadPoint* FRoadwaySegmentDialog::RoadPointAt(int position) {
    if (currentRoadway == nullptr) return nullptr;
    OdObject* object = nullptr;
    const int status = currentRoadway->thePoints.Get(object, position, OdSTART);
    auto* point = dynamic_cast<FRoadPoint*>(object);
    if (status < 0 || point == nullptr) {
        ReportDbError(AsServiceWindow(this), status < 0 ? status : kNoObject, kModule, __LINE__);
        if (object != nullptr) currentRoadway->thePoints.Unget(object);
        return nullptr;
    }
    return point;
}

// Uses the point set of the current roadway, so it must be called before another roadway becomes
// current.
void FRoadwaySegmentDialog::UngetRoadPoint(FRoadPoint* roadPoint) {
    if (roadPoint != nullptr && currentRoadway != nullptr) currentRoadway->thePoints.Unget(roadPoint);
}

// Walks the set and compares road points only. A read error is reported and answered with false,
// as if the segment were not there.
bool FRoadwaySegmentDialog::IsInSet(FRoadPoint* roadPoint) {
    for (long position = 0;; ++position) {
        OdObject* element = nullptr;
        const int status = set.Get(element, position, OdSTART);
        if (status == kEndOfSet) return false;
        if (status < 0 || element == nullptr) {
            ReportDbError(AsServiceWindow(this), status < 0 ? status : kNoObject, kModule, __LINE__);
            return false;
        }
        const auto* portion = static_cast<FRoadPortion*>(element);
        // Compared before Unget, while the portion is still held. A portion without a road point
        // matches nothing.
        const bool same = portion->theRoadPoint && portion->theRoadPoint == roadPoint;
        set.Unget(element);
        if (same) return true;
    }
}

// The adjustment dialog has its own version, which returns a portion that carries a factor; the
// adding loop can thus serve both dialogs.
FRoadPortion* FRoadwaySegmentDialog::MakePortion(FRoadway* roadway, FRoadPoint* roadPoint) {
    return new FRoadPortion(roadway, roadPoint);
}

// Only checks the selection. The adding itself is separate so that the adjustment dialog can ask
// for a factor between the two.
void FRoadwaySegmentDialog::AddSegments() {
    if (segmentList->GetSelCount() <= 0) {
        uiframe::MessageBox(this, ProgramString(kMsgSelectSegmentsToAdd), kAddErrorCaption,
                            uiframe::MB_OK | uiframe::MB_ICONSTOP);
        return;
    }
    AddSelectedSegments();
}

// Handles the selected lines one by one: fetch the point, skip it if its segment is already in the
// set, otherwise make, store, append and list a portion. A portion that cannot be stored costs
// only its own line; the loop goes on.
void FRoadwaySegmentDialog::AddSelectedSegments() {
    if (currentRoadway == nullptr) return;
    for (int line : segmentList->GetSelIndexes()) {
        FRoadPoint* roadPoint = RoadPointAt(line);
        if (roadPoint == nullptr) continue;
        if (IsInSet(roadPoint)) {
            UngetRoadPoint(roadPoint);
            continue;
        }
        // The portion holds the road point itself; the set's link is given back at once.
        FRoadPortion* portion = MakePortion(currentRoadway, roadPoint);
        UngetRoadPoint(roadPoint);
        if (portion == nullptr) continue;
        // The portion is assigned to the database before it is stored there.
        int status = portion->Assign(document.GetBase());
        if (status >= 0) status = portion->Store(OdDEEP);
        if (status < 0) {
            ReportDbError(AsServiceWindow(this), status, kModule, __LINE__);
            // Assign or Store may have failed, so the portion may or may not be in the database;
            // ReleaseObject picks between deleting and forgetting it.
            ReleaseObject(portion);
            continue;
        }
        // Appended before it is listed, so that the lines and the set never disagree.
        status = set.Append(portion, 0);
        if (status < 0) {
            ReportDbError(AsServiceWindow(this), status, kModule, __LINE__);
            portion->Forget();
            return;
        }
        selectedData.AddPortion(portion);
        selectedList->AddString(selectedData.Strings.back());
        // Gives back the loop's own hold; the set and the list entry have their references by now.
        portion->Forget();
    }
    // With the selection cleared, pressing Add again asks for a selection instead of running over
    // the same lines.
    for (int line = 0; line < segmentList->GetCount(); ++line) segmentList->SetSel(line, false);
    SetModified(true);
}

// The same index addresses the list data, the list box and the set, which works because entries
// are listed in set order and new ones are appended to all three.
void FRoadwaySegmentDialog::RemoveEntry(int index) {
    selectedData.RemoveAt(index);
    selectedList->DeleteString(index);
    OdObject* element = nullptr;
    int status = set.Get(element, index, OdSTART);
    if (status < 0 || element == nullptr) {
        ReportDbError(AsServiceWindow(this), status < 0 ? status : kNoObject, kModule, __LINE__);
        return;
    }
    // Removes the element that Get has just positioned the set on.
    status = set.Delete();
    if (status < 0) {
        ReportDbError(AsServiceWindow(this), status, kModule, __LINE__);
        set.Unget(element);
        return;
    }
    status = element->Delete(OdSHALLOW);
    if (status < 0) {
        ReportDbError(AsServiceWindow(this), status, kModule, __LINE__);
        // The element has left the set already, so the hold is given back on the object itself and
        // not through the set.
        element->Forget();
        return;
    }
    // Forget returns the links that remain. Anything but 0 means that something else still holds
    // the deleted portion, which is worth a warning but does not undo the removal.
    const int left = element->Forget();
    if (left != 0) ReportDbWarning(this, kMsgLinkCountNotZero, left, kModule, __LINE__);
}

void FRoadwaySegmentDialog::RemoveSegments() {
    const std::vector<int> lines = selectedList->GetSelIndexes();
    if (lines.empty()) {
        uiframe::MessageBox(this, ProgramString(kMsgSelectSegmentsToRemove), kRemoveErrorCaption,
                            uiframe::MB_OK | uiframe::MB_ICONSTOP);
        return;
    }
    // Ascending line order; each removal moves the later lines up by one.
    int removed = 0;
    for (int line : lines) RemoveEntry(line - removed++);
    SetModified(true);
}

// An empty list is left alone without a message and without marking the dialog modified.
void FRoadwaySegmentDialog::RemoveAllSegments() {
    const int count = selectedList->GetCount();
    if (count == 0) return;
    // The count is taken beforehand and the first entry removed that many times, as the rest move
    // up.
    for (int k = 0; k < count; ++k) RemoveEntry(0);
    SetModified(true);
}

// The single way out of the transaction for OK, Cancel and the destructor.
void FRoadwaySegmentDialog::EndTransaction(bool commit) {
    if (!transactionOpen) return;
    // Cleared first, so a later call, such as the destructor's after OK, returns at once.
    transactionOpen = false;
    const int status = commit ? document.CommitTransaction() : document.AbortTransaction();
    if (status < 0) ReportDbError(AsServiceWindow(this), status, kModule, __LINE__);
    // The abort is for the database; the caller's set object is put back from the snapshot.
    // Without changes there is nothing to put back.
    if (!commit && modified) {
        const int restored = original.Restore();
        if (restored < 0) ReportDbError(AsServiceWindow(this), restored, kModule, __LINE__);
    }
    original.Release();
}

// OK without changes ends like Cancel, so the caller gets IDOK only when the set was modified. The
// transaction is settled before the window is destroyed.
void FRoadwaySegmentDialog::CmOk() {
    if (modified) {
        EndTransaction(true);
        Destroy(uiframe::IDOK);
    } else {
        EndTransaction(false);
        Destroy(uiframe::IDCANCEL);
    }
}

void FRoadwaySegmentDialog::CmCancel() {
    EndTransaction(false);
    Destroy(uiframe::IDCANCEL);
}

void FRoadwaySegmentDialog::CmHelp() {
    // Remembered so that CanClose or the destructor can close the help window again.
    helpShown = WinHelp(kHelpFile, uiframe::HELP_CONTEXT,
                                 static_cast<uintptr_t>(kRoadwaySegmentDialogResource));
}

// More than a question: Yes and No end the dialog here through CmOk or CmCancel and then return
// true, while Cancel returns false and leaves it open. A caller must therefore check whether the
// dialog has already ended.
bool FRoadwaySegmentDialog::CanClose() {
    if (!uiframe::TDialog::CanClose()) return false;
    if (modified) {
        switch (uiframe::MessageBox(this, ProgramString(kMsgSaveSegmentChanges), kSaveChangesCaption,
                                    uiframe::MB_YESNOCANCEL | uiframe::MB_ICONQUESTION)) {
        case uiframe::IDYES:
            CmOk();
            break;
        case uiframe::IDNO:
            CmCancel();
            break;
        default:
            return false;
        }
    }
    if (helpShown) {
        WinHelp(kHelpFile, uiframe::HELP_QUIT, 0);
        // Keeps the destructor from closing the help a second time.
        helpShown = false;
    }
    return true;
}

void FRoadwaySegmentDialog::EvClose() {
    // The close box: the question of CanClose; a dialog that it did not end yet ends unchanged.
    if (!CanClose()) return;
    // After Yes or No the transaction is already closed, so the dialog is not destroyed twice; an
    // unmodified dialog still has it open and ends here.
    if (transactionOpen) CmCancel();
}

// ---- FRoadwayAdjustmentSegmentDialog ----

FRoadwayAdjustmentSegmentDialog::FRoadwayAdjustmentSegmentDialog(uiframe::TWindow* parent, FGVSDocument& document,
                                                                 FRoadAdjustmentOnDemandLSet& set, float factor,
                                                                 const std::string& title, int resId,
                                                                 uiframe::TModule* module)
    : FRoadwaySegmentDialog(parent, document, set, title, resId, module),
      factor(factor) {}

// The selection is checked before the factor is asked for. Cancelling the factor dialog leaves
// both the set and the factor as they were.
void FRoadwayAdjustmentSegmentDialog::AddSegments() {
    if (SegmentList().GetSelCount() <= 0) {
        uiframe::MessageBox(this, ProgramString(kMsgSelectSegmentsToAdd), kAddErrorCaption,
                            uiframe::MB_OK | uiframe::MB_ICONSTOP);
        return;
    }
    FSetAdjustmentFactorDialog factorDialog(this, factor);
    if (factorDialog.Execute() != uiframe::IDOK) return;
    // Used by MakePortion for the segments added now, and offered as the starting value next time.
    // Adjustments already in the set keep their own factor.
    factor = factorDialog.GetFactor();
    AddSelectedSegments();
}

FRoadPortion* FRoadwayAdjustmentSegmentDialog::MakePortion(FRoadway* roadway, FRoadPoint* roadPoint) {
    auto* adjustment = new FRoadAdjustment(roadway, roadPoint, 0);
    // Set before returning, because AddSelectedSegments stores the object right afterwards.
    adjustment->SetFactor(factor);
    return adjustment;
}

// ---- AssignShieldedRoadPortions ----

bool AssignShieldedRoadPortions(uiframe::TWindow* window, FRoadPortionOnDemandLSet& set,
                                const FScreenEntityList& entities, FGVSDocument& document) {
    FWindow* owner = AsServiceWindow(window);
    // Empty the set: every portion leaves it and the database.
    for (;;) {
        OdObject* element = nullptr;
        // Position 0 is read again on each pass, since the removal below brings the next portion
        // there. The error branches break, as the same element would otherwise come up again.
        int status = set.Get(element, 0, OdSTART);
        if (status == kEndOfSet || (status >= 0 && element == nullptr)) break;
        if (status < 0) {
            ReportDbError(owner, status, kAssignModule, __LINE__);
            break;
        }
        status = set.Delete();
        if (status >= 0) status = element->Delete(OdSHALLOW);
        if (status < 0) {
            ReportDbError(owner, status, kAssignModule, __LINE__);
            set.Unget(element);
            break;
        }
        // Unget returns the links that are left; more than 0 means the deleted portion is still
        // held elsewhere.
        const int left = set.Unget(element);
        if (left > 0) ReportDbWarning(window, kMsgLinkCountNotZero, left, kAssignModule, __LINE__);
    }

    // Entities list front to back; FScreenEntityList walks in that order.
    bool metRoadway = false;
    for (FScreenEntity* entity : entities) {
        if (entity == nullptr || entity->GetObjectType() != kRoadwayKind) continue;
        // Set before the references are checked, so the result tells whether the selection held a
        // roadway entity, not whether a portion was made from it.
        metRoadway = true;
        FPointOnDemand* pointRef = entity->GetFirstPoint();
        FPolylineObjectOnDemand* objectRef = entity->GetObject();
        // Entities without assigned references are passed over without an error report.
        if (pointRef == nullptr || objectRef == nullptr || !pointRef->IsAssigned() || !objectRef->IsAssigned())
            continue;
        OdObject* pointObject = nullptr;
        // The base class's Get is named explicitly to load a plain OdObject, whose class is then
        // checked by the dynamic_cast below.
        int status = pointRef->OdOnDemand::Get(pointObject);
        if (status < 0 || pointObject == nullptr) {
            ReportDbError(owner, status < 0 ? status : kNoObject, kAssignModule, __LINE__);
            break;
        }
        OdObject* roadwayObject = nullptr;
        status = objectRef->OdOnDemand::Get(roadwayObject);
        if (status < 0 || roadwayObject == nullptr) {
            ReportDbError(owner, status < 0 ? status : kNoObject, kAssignModule, __LINE__);
            // The point was loaded already, so it is given back before leaving the loop.
            pointRef->Unget(pointObject);
            break;
        }
        auto* roadPoint = dynamic_cast<FRoadPoint*>(pointObject);
        auto* roadway = dynamic_cast<FRoadway*>(roadwayObject);
        if (roadPoint == nullptr || roadway == nullptr) {
            // A roadway entity whose references lead elsewhere: a damaged selection, not a segment.
            ReportDbError(owner, kNoObject, kAssignModule, __LINE__);
            pointRef->Unget(pointObject);
            objectRef->Unget(roadwayObject);
            break;
        }
        auto* portion = new FRoadPortion(roadway, roadPoint);
        status = portion->Assign(document.GetBase());
        if (status >= 0) status = portion->Store(OdDEEP);
        if (status >= 0) status = set.Append(portion, 0);
        // Both links are returned before the status is tested, so success and failure share these
        // lines. The portion has been built from both objects by then.
        pointRef->Unget(pointObject);
        objectRef->Unget(roadwayObject);
        if (status < 0) {
            ReportDbError(owner, status, kAssignModule, __LINE__);
            // The portion may have failed before or after entering the database, and ReleaseObject
            // handles both cases. The loop ends here, but portions appended earlier stay in the
            // set.
            ReleaseObject(portion);
            break;
        }
        portion->Forget();
    }
    return metRoadway;
}
