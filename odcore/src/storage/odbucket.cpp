// Buckets: the interface's own bodies, the class description check, the local bucket's shell
// (fields, index file name, served-object registration), its object-tree lock by reference and
// the delivery of events to the watchers of an object.
#include <odcore/odbucket.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>

#include <odbasics/oderror.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kNotImplemented = OdERR_BUCKET_NOT_IMPLEMENTED;

}  // namespace

// ---- OdBucket ----

OdBucket::OdBucket(OdBase* base, OdMetaPersClass* cls)
    : OdComReg(base, OdSERVICE_BUCKET), classHandle(cls ? cls->handle : nullptr) {}

OdBucket::~OdBucket() { clearVisitedFlag(); }

// The buckets whose rights evaluation runs on this thread: a guard against re-entry of one
// thread, which another thread's evaluation must not trip.
static thread_local std::vector<const OdBucket*> t_visitedBuckets;

uint32_t OdBucket::isVisited() {
    return std::find(t_visitedBuckets.begin(), t_visitedBuckets.end(), this) !=
                   t_visitedBuckets.end()
               ? 1
               : 0;
}

void OdBucket::setVisitedFlag() {
    if (!isVisited()) t_visitedBuckets.push_back(this);
}

void OdBucket::clearVisitedFlag() {
    auto it = std::find(t_visitedBuckets.begin(), t_visitedBuckets.end(), this);
    if (it != t_visitedBuckets.end()) t_visitedBuckets.erase(it);
}

uint16_t OdBucket::IsIndexOpened(short) { return 1; }

int OdBucket::Lookup(OdBucketCru*, short, OdSearchCriteria*, uint32_t, unsigned char, OdRef*) {
    return kNotImplemented;
}

int OdBucket::StoreObjRef(OdRef&, int) { return 0; }
int OdBucket::DeleteObjRef(OdRef&) { return 0; }
int OdBucket::RefreshObjRef(OdRef&, int) { return 0; }
int OdBucket::InsertIndex(short, uint32_t, void*, uint32_t, void*) { return 0; }
int OdBucket::DeleteIndex(short, uint32_t, void*, uint32_t, void*) { return 0; }
int OdBucket::InsertIndex(short, OdIndexDataStream&, OdIndexDataStream&) { return 0; }
int OdBucket::DeleteIndex(short, OdIndexDataStream*, OdIndexDataStream&) { return 0; }

int OdBucket::GetClassDesc(const OdClassId& id, OdMetaPersClass*& desc) {
    if (classHandle) {
        const OdClassId* own = classHandle->GetDescId();
        if (own && own->GetClass() == id.GetClass()) {
            OdMetaType* found = classHandle->GetClassDesc();
            if (OdMetaPersClass* cls = found ? found->AsMetaPersClass() : nullptr) {
                desc = cls;
                return 0;
            }
        }
    }
    return OdERR_BUCKET_NO_CLASSDESC;
}

int OdBucket::StoreObject(OdObject*, OdPtr2SurrTuple*, OdDepthMode, OdTransactionResource*) {
    return kNotImplemented;
}

int OdBucket::DeleteObject(OdRef&, OdDepthMode, OdTransactionResource*) { return kNotImplemented; }

int OdBucket::GetObject(OdObject*&, OdPtr2SurrTuple*&, OdMetaPersClass*, OdRef&, OdLockSpec*) {
    return kNotImplemented;
}

int OdBucket::SearchExtent(OdPositionSpec*, short, OdSrchSpec*, short, OdRef&) {
    return kNotImplemented;
}

// ---- OdLocalBucket: life ----

OdLocalBucket::OdLocalBucket(OdMetaPersClass* cls, OdBase* base, OdAdmin* admin, DODO* dataFile,
                             int)
    : OdBucket(base, cls), dataFile(dataFile), admin(admin) {
    const OdClassId* id = classHandle ? classHandle->GetDescId() : OdInvalidClassId();
    if (admin) admin->GenIXFileName(*id, indexFileName);
    // One placeholder for the extent and one per index description of the class.
    OdMetaType* desc = classHandle ? classHandle->GetClassDesc() : nullptr;
    OdMetaPersClass* persistent = desc ? desc->AsMetaPersClass() : nullptr;
    ResizeIdxSpecs((persistent ? persistent->GetNumIdxDescs() : 0) + 1, 0);
    // Only a database server hands buckets to clients; it makes the server-side bucket itself.
    if (Register() == 0 && serviceId != 0)
        ODAX_ASSERT(base && base->GetCommMode() == OdCM_SERVER);
}

OdLocalBucket::~OdLocalBucket() {
    CloseIndexTree();
    ResizeIdxSpecs(0, 0);
    UnRegister();
    if (serverBucket) serverBucket->CallDestructor(nullptr);
}

void OdLocalBucket::GetName1(OdString& name) { name = indexFileName; }

void OdLocalBucket::GetName2(OdString&) {}

int OdLocalBucket::Serve(OdClientServerComm* communication, int& result) {
    if (!serverBucket) return OdERR_BUCKET_ILLEGAL_CALL;
    return serverBucket->Serve(communication, result);
}

// ---- the slots that come with class locks, conversion and check-out ----

int OdLocalBucket::FootPrint(OdFootPrintList&) { return kNotImplemented; }
int OdLocalBucket::CheckOut(OdRef&, OdLockSpec*, OdCheckOutSpec*) { return kNotImplemented; }
int OdLocalBucket::UnCheck(OdFootPrintList&, OdLockSpec*, OdCheckOutSpec*) {
    return kNotImplemented;
}
