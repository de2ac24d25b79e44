// The run document's forwarding to the run objects, the Transactor, and the headless and test
// documents.
#include <appsvc/rundocument.h>

#include <appsvc/dberror.h>
#include <appsvc/resourcestring.h>

#include <odbasics/oderror.h>
#include <odcore/odbase.h>

#include <atomic>

namespace {

// Not owned. Null is a valid state here, in which the document methods below fall back to fixed
// answers.
std::atomic<FRunObjects*> installedRunObjects{nullptr};

constexpr const char* kSourceModule = "appsvc/rundocument";

}  // namespace

// Returns the earlier objects as they were, possibly null, so passing the result back restores
// that state.
FRunObjects* SetRunObjects(FRunObjects* objects) {
    return installedRunObjects.exchange(objects);
}

FRunObjects* GetRunObjects() {
    return installedRunObjects.load();
}

// ---- FRunDocument --------------------------------------------------------------------------------

FPreferences* FRunDocument::GetRunPreferences() {
    FRunObjects* objects = GetRunObjects();
    return objects != nullptr ? objects->GetRunPreferences(*this) : nullptr;
}

FEmission* FRunDocument::GetRunEmission() {
    FRunObjects* objects = GetRunObjects();
    return objects != nullptr ? objects->GetRunEmission(*this) : nullptr;
}

bool FRunDocument::IsCurrentResultsVersion() {
    FRunObjects* objects = GetRunObjects();
    // Without run objects the results count as out of date.
    return objects != nullptr && objects->IsCurrentResultsVersion(*this);
}

int FRunDocument::WriteCurrentResultsVersion() {
    FRunObjects* objects = GetRunObjects();
    return objects != nullptr ? objects->WriteCurrentResultsVersion(*this) : OdERR_NOT_IMPLEMENTED;
}

// ---- Transactor ----------------------------------------------------------------------------------

Transactor::Transactor(FRunDocument* document, int applyMessageId, int saveMessageId)
    : document(document) {
    // Remembers whether the document agreed. A refusal, such as a cancelled save question, must
    // not lead to a ResumeEditing later.
    if (document != nullptr)
        suspended = document->SuspendEditing(applyMessageId, saveMessageId, OdMB_OKCANCEL) ? 1 : 0;
}

Transactor::~Transactor() {
    // Resumes only what this object suspended, so nested Transactors stay balanced.
    if (suspended == 1) document->ResumeEditing();
}

// ---- FHeadlessRunDocument ------------------------------------------------------------------------

FHeadlessRunDocument::FHeadlessRunDocument(OdBase* base, std::string path, std::string title,
                                           int units)
    : base(base), path(std::move(path)), title(std::move(title)), units(units) {}

FHeadlessRunDocument::~FHeadlessRunDocument() = default;

int FHeadlessRunDocument::BeginEditing() {
    if (base == nullptr) return OdERR_ILLEGAL_PARAM;
    const int status = base->BeginTransaction();
    // The error is reported here and also returned, so callers need not report it again.
    if (status < 0) ReportDbError(nullptr, status, kSourceModule, __LINE__);
    return status;
}

// Saves and at once opens a new transaction, because editing goes on after a save. The changed
// flag falls only once the commit has succeeded. A negative result can also come from the new
// transaction, after the data has been saved. Success is returned as exactly 0, which
// SuspendEditing tests for.
int FHeadlessRunDocument::Commit() {
    if (base == nullptr) return OdERR_ILLEGAL_PARAM;
    int status = base->CommitTransaction();
    if (status < 0) {
        ReportDbError(nullptr, status, kSourceModule, __LINE__);
        return status;
    }
    changed = false;
    status = base->BeginTransaction();
    if (status < 0) ReportDbError(nullptr, status, kSourceModule, __LINE__);
    return status < 0 ? status : 0;
}

bool FHeadlessRunDocument::SuspendEditing(int, int saveMessageId, unsigned int buttons) {
    // No input dialogs here, so the apply question never comes up.
    if (changed) {
        FResourceString texts(&FStringTable::Program(), 255);
        const int answer =
            AskUser(nullptr, texts.Load(saveMessageId), title, buttons | OdMB_ICONQUESTION);
        // Both answers are accepted because the caller chooses the buttons: Transactor asks with
        // OK and Cancel, others may ask with Yes and No. A refusal or a failed save returns before
        // the count changes, so no ResumeEditing is due.
        if (answer != kAnswerOk && answer != kAnswerYes) return false;
        if (Commit() != 0) return false;
    }
    // Only the outermost suspension ends the transaction. Two nested ones count 1 and 2, and the
    // second leaves the database alone.
    if (++suspensions == 1 && base != nullptr) {
        // The editing transaction holds no change after the save: ending it loses nothing.
        const int status = base->AbortTransaction();
        if (status < 0) ReportDbError(nullptr, status, kSourceModule, __LINE__);
    }
    return true;
}

void FHeadlessRunDocument::ResumeEditing() {
    // The editing transaction restarts when the last suspension ends: going from 2 to 1 does
    // nothing, going from 1 to 0 begins it again. A call without a suspension has no effect.
    if (suspensions == 1) BeginEditing();
    if (suspensions > 0) --suspensions;
}

FListView* FHeadlessRunDocument::OpenListView() {
    // The document owns the view. The returned pointer survives later additions, because growing
    // the vector moves the owning pointers and not the views.
    listViews.push_back(std::make_unique<FConsoleListView>());
    return listViews.back().get();
}

// ---- FTestRunDocument ----------------------------------------------------------------------------

FTestRunDocument::FTestRunDocument(OdBase* base, std::string path, std::string title, int units)
    : base(base), path(std::move(path)), title(std::move(title)), units(units) {}

bool FTestRunDocument::SuspendEditing(int applyMessageId, int saveMessageId,
                                      unsigned int buttons) {
    // Refused calls are recorded too, but only accepted ones raise the count.
    suspendCalls.push_back({applyMessageId, saveMessageId, buttons, acceptSuspend});
    if (acceptSuspend) ++suspensions;
    return acceptSuspend;
}

void FTestRunDocument::ResumeEditing() {
    // Counts every call, while suspensions stops at 0, so a test can detect one resume too many.
    ++resumes;
    if (suspensions > 0) --suspensions;
}

FListView* FTestRunDocument::OpenListView() {
    listViews.push_back(std::make_unique<FRecordingListView>());
    return listViews.back().get();
}
