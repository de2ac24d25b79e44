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
constexpr int kDeletedOrNotStored = -2017;

// Reference flags of a descriptor's reference list.
constexpr uint32_t kRefShallow = 0x0008;   // the member's own flag: reached by shallow requests
constexpr uint32_t kRefOnDemand = 0x0200;  // held by an on-demand member

bool IsNullRef(const OdRef& ref) {
    const OdObjId& id = ref.GetObjId();
    return (id.GetLow() == 0 && id.GetHigh() == 0) || ref.GetClassId().GetClass() == 0;
}

// Whether a request of that depth goes on along a reference with those flags.
bool PassesOn(OdDepthMode depth, uint32_t refFlags) {
    if (depth == OdFLAT) return false;
    if (refFlags & kRefShallow) return true;
    if (depth == OdSHALLOW) return false;
    if (depth == OdNO_ONDEMAND && (refFlags & kRefOnDemand)) return false;
    return true;
}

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

int OdLocalBucket::LockWatchClass(OdLockSpec*, OdWatchSpec*) { return kNotImplemented; }
int OdLocalBucket::UnLockWatchClass(OdLockSpec*, OdWatchSpec*) { return kNotImplemented; }

// ---- object-tree lock ----

int OdLocalBucket::NotifyWatchers(const OdRef&, uint16_t event, const void* objectData,
                                  uint32_t ownerFilter, OdObjDesc* descriptor,
                                  uint32_t ownerExcluded, int newObject, OdDepthMode depth,
                                  uint16_t lockMode) {
    int r = 0;
    // Notes go through the object manager of this database unless the lock manager was given
    // another way.
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    if (objects && manager && !objects->GetNoteSink()) objects->SetNoteSink(manager->NoteDelivery());
    // The object's own watchers hear the event as it happened.
    if (descriptor && descriptor->HasWatches())
        r = descriptor->NotifyWatchers(event, objectData, ownerFilter, ownerExcluded, depth,
                                       lockMode);
    // For the watches of the class a write that entered a new object is the event 0x0008;
    // class watches come with the class locks.
    if (newObject) event = 0x0008;
    (void)event;
    return r;
}

int OdLocalBucket::LockWatchReferences(OdObjDesc* descriptor, OdLockDesc* lock,
                                       OdWatchDesc* watch) {
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    if (!manager) return OdERR_NO_DATABASE;
    // The reference list comes from the object's record; it is read with the record work.
    if (!(descriptor->flags & OdDESC_REFS_READ)) return kNotImplemented;
    OdRef target;
    uint32_t refFlags = 0;
    for (int i = 0; descriptor->RefAt(i, target, refFlags) == 0; ++i) {
        OdLockDesc* childLock = lock && PassesOn(lock->depth, refFlags) ? lock : nullptr;
        OdWatchDesc* childWatch = watch && PassesOn(watch->depth, refFlags) ? watch : nullptr;
        if (IsNullRef(target) || (!childLock && !childWatch)) continue;
        if (target.GetDatabase() != 0) return OdERR_FOREIGN_REFERENCE;
        OdBucket* bucket = nullptr;
        int r = manager->GetBucket(target.GetClassId(), bucket, 1);
        if (r == 0) {
            auto* local = dynamic_cast<OdLocalBucket*>(bucket);
            r = local ? local->LockWatchObject(target, childLock, childWatch, descriptor)
                      : OdERR_BUCKET_ILLEGAL_CALL;
        }
        if (r == kDeletedOrNotStored) r = 0;
        if (r < 0) return r;
    }
    return 0;
}

int OdLocalBucket::LockWatchObject(OdRef& ref, OdLockDesc* lock, OdWatchDesc* watch,
                                   OdObjDesc* parent) {
    if (IsNullRef(ref)) return 0;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    if (!objects) return OdERR_NO_DATABASE;
    if (lock && lock->mode == OdNO_LOCK_MODE) lock = nullptr;
    if (watch && watch->mode == 0) watch = nullptr;
    if (!lock && !watch) return 0;
    OdLockDesc* givenLock = lock;
    OdWatchDesc* givenWatch = watch;

    // The working transaction: the lock's, or the watch's when both are given.
    uint32_t working = objects->CurrentTransaction();
    const OdDepthMode lockDepth = lock ? lock->depth : OdFLAT;
    const OdDepthMode watchDepth = watch ? watch->depth : OdFLAT;
    if (lock) working = lock->owner;
    if (watch) {
        if (IsNullRef(watch->origin)) watch->origin = ref;
        working = watch->owner;
    }

    OdObjDesc* descriptor = nullptr;
    OdClientInfo* client = nullptr;
    int r = objects->RegisterClient(ref, working, descriptor, nullptr, nullptr, OdACCESS_READ, 0,
                                    classHandle, &client);
    if (r < 0) return r;
    // Whether this call registered the transaction on the object (it had not loaded it).
    const bool registeredHere = r != OdLOCK_ALREADY_LOADED;
    r = 0;

    // A persistent lock belongs to its user, not to a transaction.
    if (lock && lock->persistent == 1) lock->owner = 0;
    {
        objects->BeginSection(OdCSObjMgr, "OdLocalBucket::LockWatchObject");
        r = descriptor->Register(working, &lock, &watch, OdACCESS_READ, 0, parent, nullptr);
        objects->EndSection(OdCSObjMgr, "OdLocalBucket::LockWatchObject");
    }
    if (r < 0) {
        // Refused here: nothing of the request was placed, and the registration this call made
        // goes too, so that a refused request leaves no user of the object behind.
        if (registeredHere) objects->UnregisterClient(ref, working, 0);
        return r;
    }
    r = 0;
    if ((lock && lockDepth != OdFLAT) || (watch && watchDepth != OdFLAT))
        r = LockWatchReferences(descriptor, lock, watch);
    if (r == 0 && givenLock)
        NotifyWatchers(ref, 0x0010, nullptr, 0, descriptor, 0, 0, lockDepth, givenLock->mode);
    // A request from outside that failed below is taken back as a whole; the levels below
    // never release on their own.
    if (!parent && r < 0) objects->UnLockWatchTree(ref, givenLock, givenWatch, nullptr, 1);
    return r;
}
