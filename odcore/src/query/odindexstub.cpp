// The stub index service and its spec, with their trace on the debugger stream.
#include <odcore/odindexstub.h>

#include <odcore/odbase.h>
#include <odcore/odobject.h>

#include <odsys/smp_io.h>

#include "odbasenames.h"

#include <string>

namespace {

// The debugger stream when the stub's trace is on, else null.
smp_debug* Trace() {
    // Asked anew on each traced call, so a changed debug level takes effect at the next one.
    smp_debug* debugger = GetDebugger();
    return debugger && (debugger->GetLevel() & OdDEBUG_INDEX_STUB) ? debugger : nullptr;
}

// Drops const only to print the address; nothing is written through the result.
void* Address(const void* p) { return const_cast<void*>(p); }

// Returns by value: the c_str() of such a temporary holds until the end of the output statement
// that uses it.
std::string Text(const OdString& s) { return OdNameText(s); }

// One line "IndexStub::<what> <address> --> <result>".
int TraceResult(const char* what, const void* address, int result) {
    // The caller's text brings the whole prefix and its trailing blank. The result passes through
    // unchanged, traced or not, so callers can trace inside their return statement.
    if (smp_debug* d = Trace()) *d << what << Address(address) << " --> " << result << endl;
    return result;
}

// "IndexStub::<what> --> <result>".
int TracePlain(const char* what, int result) {
    if (smp_debug* d = Trace()) *d << what << " --> " << result << endl;
    return result;
}

}  // namespace

// ---- OdStubIndexSpec ---------------------------------------------------------------------------

OdStubIndexSpec::OdStubIndexSpec(OdIndexService* service) : OdIndexSpec(service, 0) {
    if (smp_debug* d = Trace()) *d << "IndexStubSpec::IndexStubSpec --> " << Address(this) << endl;
}

OdStubIndexSpec::~OdStubIndexSpec() {
    if (smp_debug* d = Trace()) *d << "IndexStubSpec::~IndexStubSpec <-- " << Address(this) << endl;
}

int16_t OdStubIndexSpec::IsValid() const {
    if (smp_debug* d = Trace()) *d << "IndexStubSpec::IsValid " << Address(this) << endl;
    return 0;
}

// ---- OdStubIndexService ------------------------------------------------------------------------

OdStubIndexService::OdStubIndexService(uint16_t realFlag) : realFlag(realFlag) {
    // realFlag decides most later results. Nonzero traces as "stub" and lets sessions, index
    // creation and data changes succeed without storing anything; 0 traces as "fake" and makes
    // them return OdERR_INDEX_SERVICE_INVALID.
    if (smp_debug* d = Trace())
        *d << "IndexStub::IndexStub " << (realFlag ? "stub" : "fake") << " --> " << Address(this)
           << endl;
}

OdStubIndexService::~OdStubIndexService() {
    if (smp_debug* d = Trace()) *d << "IndexStub::~IndexStub <-- " << Address(this) << endl;
}

int OdStubIndexService::OpenSession(OdIndexSessionContext* context) {
    const int rc = realFlag ? 0 : OdERR_INDEX_SERVICE_INVALID;
    if (smp_debug* d = Trace()) {
        const std::string name =
            context && context->database ? Text(context->database->GetLogicalName()) : "???";
        *d << "IndexStub::OpenSession " << name.c_str()
           << (context && context->createFlag ? " for creation" : " for open") << " --> " << rc
           << endl;
    }
    return rc;
}

// Returns 0 in fake mode too, so a session that OpenSession refused can still be closed without an
// error.
int OdStubIndexService::CloseSession(OdIndexSessionContext* context) {
    if (smp_debug* d = Trace()) {
        const std::string name =
            context && context->database ? Text(context->database->GetLogicalName()) : "???";
        *d << "IndexStub::CloseSession " << name.c_str()
           << (context && context->createFlag ? " from creation" : " from open") << " <-- 0"
           << endl;
    }
    return 0;
}

int OdStubIndexService::CreateIndex(const OdString& name, OdIndexOpenContext*,
                                    OdIndexSpec*& spec) {
    // Cleared first so that a refused creation leaves null, not the caller's old pointer. On
    // success the caller holds a heap object, to be released through CloseIndex or DeleteIndex.
    spec = nullptr;
    const int rc = realFlag ? 0 : OdERR_INDEX_SERVICE_INVALID;
    if (rc == 0) spec = new OdStubIndexSpec(this);
    if (smp_debug* d = Trace())
        *d << "IndexStub::CreateIndex " << Text(name).c_str() << " --> " << rc << endl;
    return rc;
}

int OdStubIndexService::DeleteIndex(OdIndexSpec*& spec) {
    const int rc = realFlag ? 0 : OdERR_INDEX_SERVICE_INVALID;
    if (smp_debug* d = Trace())
        *d << "IndexStub::DeleteIndex " << Address(spec) << " <-- " << rc << endl;
    // The spec is destroyed even when rc is an error, so the caller must not go on using it after
    // a failure. The trace comes earlier because it prints the address that is reset here.
    delete spec;
    spec = nullptr;
    return rc;
}

// Works by name alone: a spec obtained earlier under that name stays allocated and still has to be
// closed. forUpdate changes only the trace text.
int OdStubIndexService::DeleteIndex(const OdString& name, unsigned short forUpdate) {
    const int rc = realFlag ? 0 : OdERR_INDEX_SERVICE_INVALID;
    if (smp_debug* d = Trace())
        *d << "IndexStub::DeleteIndex " << Text(name).c_str() << (forUpdate ? " for update" : "")
           << " <-- " << rc << endl;
    return rc;
}

// Succeeds in fake mode too, unlike CreateIndex. The name goes only to the trace, so opening one
// name twice gives two separate specs, each needing its own CloseIndex.
int OdStubIndexService::OpenIndex(const OdString& name, OdIndexOpenContext*, OdIndexSpec*& spec) {
    spec = new OdStubIndexSpec(this);
    if (smp_debug* d = Trace())
        *d << "IndexStub::OpenIndex " << Text(name).c_str() << " --> " << Address(spec) << " / "
           << 0 << endl;
    return 0;
}

// Since the caller's pointer is reset, closing through it a second time deletes null, which does
// nothing.
int OdStubIndexService::CloseIndex(OdIndexSpec*& spec) {
    if (smp_debug* d = Trace()) *d << "IndexStub::CloseIndex <-- " << Address(spec) << " / 0" << endl;
    delete spec;
    spec = nullptr;
    return 0;
}

int OdStubIndexService::IsIndexChanged(const OdString& name, OdIndexUpdateContext*,
                                       unsigned short& changed) {
    changed = 0;
    if (smp_debug* d = Trace())
        *d << "IndexStub::IsIndexChanged " << Text(name).c_str() << " --> false" << endl;
    return 0;
}

// No session state is kept: the answer is 1 before OpenSession and after CloseSession alike.
int OdStubIndexService::IsSessionOpen() {
    return TracePlain("IndexStub::IsSessionOpen", 1);
}

// A non-null pointer counts as open and is not dereferenced; CloseIndex nulls the caller's
// pointer, which turns the answer to 0.
int OdStubIndexService::IsIndexOpen(const OdIndexSpec* spec) {
    return TraceResult("IndexStub::IsIndexOpen ", spec, spec ? 1 : 0);
}

// A fixed 1, even for a null spec; InsertData and DeleteData do not change it.
int32_t OdStubIndexService::GetNum(const OdIndexSpec* spec) {
    return TraceResult("IndexStub::GetNum ", spec, 1);
}

int OdStubIndexService::SetStatus() { return TracePlain("IndexStub::SetStatus", 0); }

// The status argument is left as it was, so callers must not read it. The error comes back even
// for a spec that IsIndexOpen reports as open.
int OdStubIndexService::GetStatus(const OdIndexSpec* spec, short, OdIndexStatus*&, const void*) {
    if (smp_debug* d = Trace())
        *d << "IndexStub::GetStatus " << Address(spec) << " --> not impl" << endl;
    return OdERR_INDEX_NOT_OPEN;
}

// The key and data streams are not read. In stub mode an insert returns 0, yet a following
// SearchKey still gives OdERR_KEY_NOT_FOUND.
int OdStubIndexService::InsertData(OdIndexSpec* spec, OdIndexDataStream*, OdIndexDataStream*) {
    return TraceResult("IndexStub::InsertData ", spec, realFlag ? 0 : OdERR_INDEX_SERVICE_INVALID);
}

int OdStubIndexService::DeleteData(OdIndexSpec* spec, OdIndexDataStream*, OdIndexDataStream*) {
    return TraceResult("IndexStub::DeleteData ", spec, realFlag ? 0 : OdERR_INDEX_SERVICE_INVALID);
}

// The OdRef is never set, as neither mode reports a hit.
int OdStubIndexService::SearchKey(OdIndexSpec* spec, OdIndexDataStream*, OdRef&) {
    return TraceResult("IndexStub::SearchKey ", spec,
                       realFlag ? OdERR_KEY_NOT_FOUND : OdERR_INDEX_SERVICE_INVALID);
}

int OdStubIndexService::SearchData(OdIndexSpec* spec, OdIndexDataStream*, const OdRef&) {
    return TraceResult("IndexStub::SearchData ", spec,
                       realFlag ? OdERR_KEY_NOT_FOUND : OdERR_INDEX_SERVICE_INVALID);
}

// The keys are not looked at: stub mode gives -1 for equal keys and also after swapping them, so
// the result carries no order.
int OdStubIndexService::CompareKeys(OdIndexSpec* spec, OdIndexDataStream*, OdIndexDataStream*) {
    return TraceResult("IndexStub::CompareKeys ", spec, realFlag ? -1 : OdERR_INDEX_SERVICE_INVALID);
}

int OdStubIndexService::EvaluateIndex(OdIndexSpec* spec, OdEvalIndexSpec*, float& estimate) {
    const int rc = realFlag ? 0 : OdERR_INDEX_SERVICE_INVALID;
    // Set only on success; in fake mode the caller's estimate keeps its earlier value.
    if (rc == 0) estimate = 0.9999f;
    return TraceResult("IndexStub::EvaluateIndex ", spec, rc);
}

int OdStubIndexService::Flush() {
    return TracePlain("IndexStub::Flush", realFlag ? 0 : OdERR_INDEX_SERVICE_INVALID);
}

// The OdQSpec is not touched, so a 0 here comes without any results.
int OdStubIndexService::Query(OdIndexSpec* spec, OdQSpec*) {
    return TraceResult("IndexStub::Query ", spec, realFlag ? 0 : OdERR_INDEX_SERVICE_INVALID);
}

// This and the other transaction calls ignore realFlag and the resource: they return 0 in fake
// mode as well and do no work.
int OdStubIndexService::BeginTransaction(OdTransactionResource*) {
    return TracePlain("IndexStub::BeginTransaction", 0);
}

int OdStubIndexService::PrepareTransaction(OdTransactionResource*) {
    return TracePlain("IndexStub::PrepareTransaction", 0);
}

int OdStubIndexService::CommitTransaction(OdTransactionResource*) {
    return TracePlain("IndexStub::CommitTransaction", 0);
}

int OdStubIndexService::AbortTransaction(OdTransactionResource*) {
    return TracePlain("IndexStub::AbortTransaction", 0);
}

int OdStubIndexService::DeleteTransaction(OdTransactionResource*) {
    return TracePlain("IndexStub::DeleteTransaction", 0);
}

// Reports 0 although BeginTransaction succeeds, so a 0 from the transaction calls does not mean
// that transactions are kept.
int OdStubIndexService::HasTransactions() {
    return TracePlain("IndexStub::HasTransactions", 0);
}

int OdStubIndexService::HasNestedTransaction() {
    return TracePlain("IndexStub::HasNestedTransaction", 0);
}

int OdStubIndexService::HasTransactionCommit() {
    return TracePlain("IndexStub::HasTransactionCommit", 0);
}

// Answers 1 in both modes, independent of realFlag.
int OdStubIndexService::CanCollect() {
    return TracePlain("IndexStub::CanCollect", 1);
}

// Null says that the stub cannot seek by position, where OdPositionalIndexService returns itself.
// Callers must test the result before they use it.
OdPositionalIndexService* OdStubIndexService::cast2OdPositionalIndexService() const {
    TracePlain("IndexStub::cast2OdPositionalIndexService", 0);
    return nullptr;
}

OdStreamIndexService* OdStubIndexService::cast2OdStreamIndexService() const {
    TracePlain("IndexStub::cast2OdStreamIndexService", 0);
    return nullptr;
}
