// The run document: open, close, save and revert of a run with its editing transaction, the
// nested edits of the views, the suspension for whole-run operations, the changed mark with its
// results warning, the DXF purge and the shared drawing data.
#include <ui/gvsdoc.h>
#include <ui/drawingrevert.h>
#include <ui/ftgdata.h>
#include <ui/listview.h>
#include <ui/viewtmpl.h>

#include <appsvc/dberror.h>
#include <appsvc/gauge.h>

#include <nobject/dictclasses.h>
#include <nobject/runobjects.h>

#include <odcore/odbase.h>
#include <odcore/odcallback.h>

#include <uiframe/application.h>
#include <uiframe/commdlg.h>
#include <uiframe/controls.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr const char* kModule = "ui/gvsdoc";
// The gauge of the DXF purge moves every fifth polyline, without letting input through.
constexpr int kPurgeStepEvery = 5;
// A new drawing's extent corners: the minimum starts high, the maximum at 0; the build widens
// both.
constexpr double kExtentMinimumStart = 9e9;

// Guards drawingFactory. SetDrawingDataFactory and RebuildDrawingData hold it just long enough to
// swap or copy the function, so no factory runs under the lock.
std::mutex drawingFactoryMutex;
FDrawingDataFactory drawingFactory;

// Takes the pointer by reference so that the member itself becomes null. A second call then
// deletes null, which does nothing, so DeleteExtents may run in Close and again in the destructor.
template <class T>
void DeleteExtent(T*& extent) {
    delete extent;
    extent = nullptr;
}


}  // namespace

// Hands back the factory it replaces, so a caller can put it back later. An empty factory is
// allowed: RebuildDrawingData then leaves the run without drawing data. Documents already open
// keep what they have until their next rebuild.
FDrawingDataFactory SetDrawingDataFactory(FDrawingDataFactory factory) {
    std::lock_guard<std::mutex> lock(drawingFactoryMutex);
    FDrawingDataFactory previous = std::move(drawingFactory);
    drawingFactory = std::move(factory);
    return previous;
}

uiframe::TDocument* MakeRunDocument(uiframe::TDocument* parent) {
    return new FGVSDocument(parent);
}

FGVSDocument::FGVSDocument(uiframe::TDocument* parent) : FOdaxDocument(parent, nullptr) {}

// The leading :: picks the free function; without it the name would resolve to this member, which
// takes no argument.
FListView* FGVSDocument::OpenListView() { return ::OpenListView(this); }

FGVSDocument::~FGVSDocument() {
    ForgetEdit(*this);
    // A document deleted while open (the program ending) gives back what it holds; its handle
    // closes the database without writing what was not saved.
    delete drawingData;
    drawingData = nullptr;
    DeleteExtents();
}

// ---- open and close ----------------------------------------------------------------------------

void FGVSDocument::CreateExtents() {
    // The pointers below are overwritten without a delete, so this may run only while they are
    // null: after the database is opened, or after DeleteExtents.
    OdBase* base = GetBase();
    trafficChoices = new FTrafficChoiceAllSet(base);
    emissions = new FEmissionAllSet(base);
    roadways = new FRoadwayAllSet(base);
    barriers = new FBarrierAllSet(base);
    buildings = new FBuildingAllSet(base);
    terrainLines = new FElevationLineAllSet(base);
    groundZones = new FGroundZoneAllSet(base);
    treeZones = new FTreeZoneAllSet(base);
    contourZones = new FContourZoneAllSet(base);
    preferences = new FPreferencesAllSet(base);
    resultsVersions = new FResultsVersionAllSet(base);
    receivers = new FReceiverAllSet(base);
    dxfPolylines = new FDXFPolylineAllSet(base);
    parallelDesigns = new RVDesignAllSet(base);
    attenuators = new FAttenuatorAllSet(base);
}

// Must match CreateExtents member for member. Close also reads trafficChoices as the sign that the
// extents exist, so it has to be null afterwards.
void FGVSDocument::DeleteExtents() {
    DeleteExtent(trafficChoices);
    DeleteExtent(emissions);
    DeleteExtent(roadways);
    DeleteExtent(barriers);
    DeleteExtent(buildings);
    DeleteExtent(terrainLines);
    DeleteExtent(groundZones);
    DeleteExtent(treeZones);
    DeleteExtent(contourZones);
    DeleteExtent(parallelDesigns);
    DeleteExtent(preferences);
    DeleteExtent(resultsVersions);
    DeleteExtent(receivers);
    DeleteExtent(dxfPolylines);
    DeleteExtent(attenuators);
}

bool FGVSDocument::Open(int mode, const std::string& path) {
    if (IsNewDocumentOpen(mode, path)) return InitDoc();
    // The order from here on matters: the extents need the opened database, the purge walks one of
    // the extents, and the drawing data is built last, from what the purge left.
    if (!FOdaxDocument::Open(mode, path)) return false;
    SetBeTypeSafe(false);
    CreateExtents();
    // The object is not used here; it is given back at once so that it does not stay in use.
    if (FEmission* emission = GetRunEmission()) emission->Forget();
    ReloadPreferences();
    PurgeDXFObjects();
    RebuildDrawingData();
    // A freshly opened run has no nested edit. With a stale owner left here, the next
    // CommitEditTransaction would commit the document's own editing transaction as if it were a
    // view's.
    transactionOwner = nullptr;
    return true;
}

// Copies the units into the document and clears both registration flags in the stored preferences.
// Open and Revert call it, since after either the database may hold other values than the document
// remembers. It does not set the changed mark, and a failed store is reported without stopping the
// caller.
void FGVSDocument::ReloadPreferences() {
    FPreferences* runPreferences = GetRunPreferences();
    if (runPreferences == nullptr) return;
    unitSystem = runPreferences->theUnits;
    // A tablet registration holds only while the run stays open.
    runPreferences->thePlanRegistered = 0;
    runPreferences->theProfileRegistered = 0;
    const int r = StoreRunObject(runPreferences);
    if (r < 0) ReportDbError(AsServiceWindow(MainWindowOrNull()), r, kModule, __LINE__);
    runPreferences->Forget();
}

// Returns the database's status unchanged; callers treat a negative value as failure and report it
// themselves.
int FGVSDocument::StoreRunObject(OdObject* object) { return object->Store(OdDEEP); }

// Takes the document apart before the database closes: drawing data first, then the DXF polylines,
// then the extents. If the base class cannot close, the extents and drawing data are made again,
// so a false return leaves a usable document.
bool FGVSDocument::Close() {
    ForgetEdit(*this);
    // Neither open nor holding extents, so there is nothing to take apart and the base class does
    // the rest.
    if (!IsOpen() && trafficChoices == nullptr) return FOdaxDocument::Close();
    delete drawingData;
    drawingData = nullptr;
    // Has to come before DeleteExtents, because the purge walks dxfPolylines and returns at once
    // when that is null.
    PurgeDXFObjects();
    DeleteExtents();
    if (!FOdaxDocument::Close()) {
        // The save the user asked for failed: the run stays open as it was.
        CreateExtents();
        RebuildDrawingData();
        return false;
    }
    return true;
}

bool FGVSDocument::CanClose() {
    if (AskingViews()) return true;
    if (dxfPolylines != nullptr && dxfPolylines->GetNum() != 0) {
        const int answer =
            uiframe::MessageBox(MainWindowOrNull(), ProgramString(kMsgCloseDropsDxf), GetTitle(),
                                uiframe::MB_YESNO);
        // Only No stops the close here. After Yes the base class still runs its own check and may
        // refuse.
        if (answer == uiframe::IDNO) return false;
    }
    return FOdaxDocument::CanClose();
}

// ---- save and revert -----------------------------------------------------------------------------

void FGVSDocument::ReportNestingError() {
    // Only reports. Commit, Revert, RevertView and the edit transaction methods carry on
    // afterwards with the level they find, while SetModified returns.
    uiframe::MessageBox(MainWindowOrNull(), ProgramString(kMsgNestingError), "Error",
                        uiframe::MB_OK | uiframe::MB_ICONEXCLAMATION);
}

// Level 1 is the document's editing transaction and level 2 a view's nested edit. A save folds
// level 2 into level 1, commits level 1 and begins a new one, so the run is back at level 1
// whether or not the commit succeeded.
bool FGVSDocument::Commit(bool force) {
    // Read before anything below can change the mark.
    const bool somethingToSave = force || IsDirty();
    uiframe::TDocument::Commit(force);
    // No transaction is open, as during a suspension, so there is nothing to commit and only the
    // mark is cleared.
    if (TransactionLevel() == 0) {
        SetDirty(false);
        return true;
    }
    CommitEditTransaction();
    if (TransactionLevel() > 1) ReportNestingError();
    // The transaction ends either way. Unless force is set, an unmarked run is aborted, so whoever
    // stores an object and wants it saved must also set the changed mark, usually through
    // SetModified.
    const int r = somethingToSave ? CommitTransaction() : AbortTransaction();
    if (r < 0) {
        // Nothing was saved: the user is told, the run keeps its changes and its editing
        // transaction.
        ReportDbError(AsServiceWindow(MainWindowOrNull()), r, kModule, __LINE__);
        // Begin only if the failed commit ended the transaction. Otherwise the level would rise
        // from 1 to 2 with no owning view, which SetModified reports as a nesting error.
        if (TransactionLevel() == 0) BeginTransaction();
        SetDirty(true);
        return false;
    }
    BeginTransaction();
    SetDirty(false);
    return true;
}

// Gives up everything since the last save: first the nested edit, then the document's own
// transaction. The preferences and drawing data are read again because both may show values that
// the abort took back.
bool FGVSDocument::Revert(bool clear) {
    if (TransactionLevel() == 0) {
        SetDirty(false);
        return uiframe::TDocument::Revert(clear);
    }
    // Passing the current owner makes the ownership test inside succeed; with no nested edit the
    // call returns at once.
    AbortEditTransaction(transactionOwner);
    ForgetEdit(*this);  // everything is built anew
    if (TransactionLevel() > 1) ReportNestingError();
    AbortTransaction();
    NotifyViews(kNotifyRunReverted);
    SetDirty(false);
    BeginTransaction();
    ReloadPreferences();
    RebuildDrawingData();
    return uiframe::TDocument::Revert(clear);
}

// Undoes only the nested edit. The document's transaction stays open, so edits committed into it
// earlier survive and the run may still need saving.
bool FGVSDocument::RevertView(bool clear) {
    if (TransactionLevel() == 0) {
        SetDirty(false);
        return uiframe::TDocument::Revert(clear);
    }
    AbortEditTransaction(transactionOwner);
    std::vector<OdRef> touched;
    // Collects what AbortEditTransaction noted, so it must follow that call. False means the
    // touched objects are not known and the partial update below cannot be used.
    const bool known = TakeAbortedEdit(*this, touched);
    if (TransactionLevel() > 1) ReportNestingError();
    NotifyViews(kNotifyRunReverted);
    // Only the objects of the aborted edit differ from what the drawing data shows: reloading
    // every point of a large run for them took seconds. Where the drawing data cannot bring
    // them back exactly as a build would, it is built anew.
    auto* shared = dynamic_cast<FTGData*>(drawingData);
    // The tests run left to right, so RevertDrawingObjects is tried only with a known edit and
    // drawing data of the expected type. If any of the three fails, everything is rebuilt.
    if (!known || shared == nullptr || !RevertDrawingObjects(*shared, touched)) RebuildDrawingData();
    // The framework's revert clears the changed flag; the graphic undo leaves it as it was.
    const bool changed = IsDirty();
    const bool reverted = uiframe::TDocument::Revert(clear);
    SetDirty(changed);
    return reverted;
}

// ---- nested edits --------------------------------------------------------------------------------

void FGVSDocument::BeginEditTransaction(uiframe::TView* owner) {
    // Commits the previous view's edit first, which keeps nesting at two levels: 2 drops to 1 here
    // and BeginTransaction raises it to 2 again. The owner must not be null, since
    // CommitEditTransaction and AbortEditTransaction both take a null owner to mean that no edit
    // is open.
    CommitEditTransaction();
    transactionOwner = owner;
    BeginTransaction();
    NoteEditBegun(*this);
}

void FGVSDocument::CommitEditTransaction() {
    ForgetEdit(*this);
    if (transactionOwner == nullptr) return;
    // A nested edit belongs at level 2 exactly. Another level is reported, and the innermost
    // transaction is still committed.
    if (TransactionLevel() != 2) ReportNestingError();
    CommitTransaction();
    transactionOwner = nullptr;
}

void FGVSDocument::AbortEditTransaction(uiframe::TView* owner) {
    if (transactionOwner == nullptr) return;
    // Must come before the owner is cleared and the transaction aborted: the flag compares the
    // caller with the owner and is true only for the owner's own edit at level 2. RevertView later
    // picks up what is noted here.
    NoteEditAborted(*this, owner == transactionOwner && TransactionLevel() == 2);
    if (transactionOwner != owner || TransactionLevel() != 2) ReportNestingError();
    transactionOwner = nullptr;
    AbortTransaction();
}

// Commits any open nested edit before asking the views. The query lives on this stack frame and
// travels as an integer, so a view may use it only during the call. The result is the view that
// answered, or null.
uiframe::TView* FGVSDocument::QueryEditingViews(int ask, int messageId, uiframe::TView* exclude) {
    CommitEditTransaction();
    ObjectEditQueryStruct query;
    query.messageId = messageId;
    query.ask = ask;
    return uiframe::TDocument::QueryViews(kQueryEditingViews, reinterpret_cast<intptr_t>(&query),
                                          exclude);
}

// ---- suspension ----------------------------------------------------------------------------------

bool FGVSDocument::SuspendEditing(int applyMessageId, int saveMessageId, unsigned int buttons) {
    // A view that is still editing blocks the suspension; its window is brought to the front so
    // the user can finish there.
    if (uiframe::TView* editing = QueryEditingViews(1, applyMessageId, nullptr)) {
        if (uiframe::TWindow* window = editing->GetWindow()) window->BringWindowToTop();
        return false;
    }
    FOdaxDocManager* manager = GetOdaxDocManager();
    if (manager == nullptr) return false;
    manager->SetSavePrompt(static_cast<unsigned>(saveMessageId), buttons);
    const bool flushed = manager->FlushDoc(*this);
    // Reset before the result is tested, so the special prompt does not outlive this one flush,
    // even when the user refuses.
    manager->ResetSavePrompt();
    if (!flushed) return false;
    // Only the first suspension ends the transaction; later ones just count. Two calls give counts
    // 1 and 2 with one abort, and of the two matching ResumeEditing calls only the second begins a
    // transaction.
    if (++suspensionCount == 1) AbortTransaction();
    return true;
}

void FGVSDocument::ResumeEditing() {
    // Tested before the decrement, so the transaction begins when the last suspension goes. With
    // none in force nothing begins and the count returns from -1 to 0, which PurgeDXFObjects
    // depends on when its own suspension was refused.
    if (suspensionCount == 1) BeginTransaction();
    if (--suspensionCount < 0) suspensionCount = 0;
}

void FGVSDocument::NotifyViews(int event) { uiframe::TDocument::NotifyViews(event, 0, nullptr); }

// ---- changes -------------------------------------------------------------------------------------

void FGVSDocument::SetModified(bool geometryChanged, bool checkNesting) {
    // Set first, so the run counts as changed even if the nesting check below returns early.
    SetDirty(true);
    if (checkNesting) {
        const int level = TransactionLevel();
        // Level 2 with an owner is an ordinary view edit and passes. Level 2 without an owner, or
        // level 3 and up, means that a transaction was begun outside BeginEditTransaction.
        if ((level >= 2 && transactionOwner == nullptr) || level >= 3) {
            ReportNestingError();
            return;
        }
    }
    if (!geometryChanged) return;
    FPreferences* runPreferences = GetRunPreferences();
    if (runPreferences == nullptr) return;
    // State 0 means there are no results to invalidate. Since the code below stores 0, the warning
    // appears at the first geometry change and not at each one after it.
    if (runPreferences->theResultsState == 0) {
        runPreferences->Forget();
        return;
    }
    uiframe::MessageBox(MainWindowOrNull(), ProgramString(kMsgGeometryChanged), GetTitle(),
                        uiframe::MB_OK | uiframe::MB_ICONEXCLAMATION);
    runPreferences->theResultsState = 0;
    const int r = StoreRunObject(runPreferences);
    // The preferences are given back on both paths: a failed store must not keep them in use.
    runPreferences->Forget();
    if (r < 0) {
        ReportDbError(nullptr, r, kModule, __LINE__);
        return;
    }
    // Reached only when the new state was stored, so the views are not told of a change the
    // database did not take.
    NotifyViews(kNotifyResultsInvalid);
}

// ---- DXF purge and drawing data ------------------------------------------------------------------

void FGVSDocument::PurgeDXFObjects() {
    if (dxfPolylines == nullptr || dxfPolylines->GetNum() == 0) return;
    // The purge goes on whatever the answer: refused, its deletions fall into the editing
    // transaction still open and are saved with the next Save.
    SuspendEditing(kMsgApplyBeforeDxfPurge, kMsgSaveBeforeDxfPurge, uiframe::MB_YESNOCANCEL);
    // Decided once, before the loop, because it settles how the walk finds the next polyline.
    const bool immediate = TransactionLevel() == 0;

    uiframe::TWindow* main = MainWindowOrNull();
    std::unique_ptr<FGaugeDialog> gauge;
    // Without a main window there is no gauge, and the loop runs without showing progress.
    if (main != nullptr) {
        // The count is taken before the first deletion, as the extent may shrink during the purge.
        gauge = std::make_unique<FGaugeDialog>(AsServiceWindow(main), 0,
                                               static_cast<int>(dxfPolylines->GetNum()),
                                               "Purging DXF Objects", kGaugeDialogResource);
        gauge->Create();
        gauge->SetLine1Resource(kMsgPurgingDxf);
        gauge->ClearLine2();
        gauge->EnableOk(false);
        gauge->EnableCancel(false);
    }
    {
        FWaitCursor wait;
        int count = 0;
        int status = dxfPolylines->Seek(0, OdSTART);
        while (status == 0) {
            FDXFPolyline* polyline = nullptr;
            const int got = dxfPolylines->Get(polyline, 0, OdCURRENT, nullptr, nullptr);
            // No object came back. The negative status is reported if there is one, otherwise the
            // end of the set, so that the report always carries an error.
            if (polyline == nullptr) {
                ReportDbError(AsServiceWindow(main), got < 0 ? got : OdERR_END_OF_SET, kModule,
                              __LINE__);
                break;
            }
            const int deleted = polyline->Delete(OdSHALLOW);
            if (deleted < 0) {
                // The polyline was obtained by Get, so it is given back even though its deletion
                // failed.
                dxfPolylines->Unget(polyline);
                ReportDbError(AsServiceWindow(main), deleted, kModule, __LINE__);
                break;
            }
            // A count above zero means the polyline is still in use elsewhere. That is only a
            // warning, and the purge goes on.
            const int remaining = dxfPolylines->Unget(polyline);
            if (remaining > 0)
                ReportDbWarning(main, kMsgLinkCountNotZero, remaining, kModule, __LINE__);
            ++count;
            if (gauge) gauge->Step(count, kPurgeStepEvery, true);
            // Without a transaction a deleted polyline leaves the extent at once, and the next
            // one is at the start; inside one it stays until the commit, and the walk moves on.
            status = immediate ? dxfPolylines->Seek(0, OdSTART) : dxfPolylines->Seek(1, OdCURRENT);
        }
    }
    gauge.reset();
    ResumeEditing();
}

void FGVSDocument::RebuildDrawingData() {
    // Cleared first, so each early return below leaves null and not a pointer to deleted data.
    delete drawingData;
    drawingData = nullptr;
    FDrawingDataFactory factory;
    {
        std::lock_guard<std::mutex> lock(drawingFactoryMutex);
        // Copied under the lock and called after it is released: a factory that itself called
        // SetDrawingDataFactory would otherwise block on this mutex.
        factory = drawingFactory;
    }
    if (!factory) return;
    drawingData = factory(*this, MainWindowOrNull());
    if (drawingData == nullptr) return;
    double minimum[3] = {kExtentMinimumStart, kExtentMinimumStart, kExtentMinimumStart};
    double maximum[3] = {0, 0, 0};
    drawingData->UpdateLayerTable();
    drawingData->BuildAllEntities(minimum, maximum);
}

void FGVSDocument::SetBeTypeSafe(bool flag) { GetBase()->SetBeTypeSafe(flag ? 1 : 0); }

// ---- singletons and lookups ----------------------------------------------------------------------

FPreferences* FGVSDocument::GetRunPreferences() {
    // The caller must call Forget on a non-null result, as ReloadPreferences and SetModified do.
    return RunDatabaseObjects().GetRunPreferences(*this);
}

FEmission* FGVSDocument::GetRunEmission() { return RunDatabaseObjects().GetRunEmission(*this); }

bool FGVSDocument::IsCurrentResultsVersion() {
    return RunDatabaseObjects().IsCurrentResultsVersion(*this);
}

int FGVSDocument::WriteCurrentResultsVersion() {
    return RunDatabaseObjects().WriteCurrentResultsVersion(*this);
}

FResultsVersion* FGVSDocument::GetResultsVersion() {
    return RunDatabaseObjects().GetResultsVersion(*this);
}

void FGVSDocument::ResultsVersionText(char* buffer, std::size_t size) {
    RunDatabaseObjects().ResultsVersionText(*this, buffer, size);
}

void FGVSDocument::MarkResultsVersion() { RunDatabaseObjects().MarkResultsVersion(*this); }

OdObject* FGVSDocument::FindByName(OdAllSet* extent, OdBasicQuery* query, OdObjectSet* result) {
    return FRunDatabaseObjects::FindByName(extent, query, result);
}

// This and the lookups by name below pass the document's matching extent, which is null once
// DeleteExtents has run.
FBarrier* FGVSDocument::FindBarrierByName(const char* name) {
    return RunDatabaseObjects().FindBarrierByName(*this, name, barriers);
}
FBuilding* FGVSDocument::FindBuildingByName(const char* name) {
    return RunDatabaseObjects().FindBuildingByName(*this, name, buildings);
}
FContourZone* FGVSDocument::FindContourZoneByName(const char* name) {
    return RunDatabaseObjects().FindContourZoneByName(*this, name, contourZones);
}
FGroundZone* FGVSDocument::FindGroundZoneByName(const char* name) {
    return RunDatabaseObjects().FindGroundZoneByName(*this, name, groundZones);
}
FElevationLine* FGVSDocument::FindElevationLineByName(const char* name) {
    return RunDatabaseObjects().FindElevationLineByName(*this, name, terrainLines);
}
FReceiver* FGVSDocument::FindReceiverByName(const char* name) {
    return RunDatabaseObjects().FindReceiverByName(*this, name, receivers);
}
FRoadway* FGVSDocument::FindRoadwayByName(const char* name) {
    return RunDatabaseObjects().FindRoadwayByName(*this, name, roadways);
}
FTreeZone* FGVSDocument::FindTreeZoneByName(const char* name) {
    return RunDatabaseObjects().FindTreeZoneByName(*this, name, treeZones);
}
FTrafficChoice* FGVSDocument::FindTrafficChoiceByName(const char* name) {
    return RunDatabaseObjects().FindTrafficChoiceByName(*this, name, trafficChoices);
}

OdObject* FGVSDocument::FirstObject(OdObjectSet* set) {
    return FRunDatabaseObjects::FirstObject(set);
}

// A null set leaves the list as it was, while an empty set clears it.
void FGVSDocument::FillNameList(OdObjectSet* set, uiframe::TListBox& list) {
    if (set == nullptr) return;
    list.ClearList();
    FRunDatabaseObjects::ForEachInfoText(set,
                                         [&list](const std::string& text) { list.AddString(text); });
}

// Same rules as for the list box; a change to one overload belongs in the other too.
void FGVSDocument::FillNameList(OdObjectSet* set, uiframe::TComboBox& list) {
    if (set == nullptr) return;
    list.ClearList();
    FRunDatabaseObjects::ForEachInfoText(set,
                                         [&list](const std::string& text) { list.AddString(text); });
}
