// Class locks and watches of a local bucket: the tables of class locks, class watches and the
// per-owner records of object locks with their two summaries, so that a class lock and an
// object lock that conflict are refused in either order (nothing waits); locking a class and
// every class derived from it with full undo; the class access test and the rights evaluation
// of one object (the rights themselves come from an installed source); the class watchers'
// notes; the folding of per-object query results into warnings; and the registry through
// which the client object manager reports object locks to the bucket of their class.
#include <odcore/odbucket.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odclassident.h>
#include <odcore/odderivedlist.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>
#include <odcore/odtransaction.h>

#include <odbasics/oderror.h>

#include "odlocalbucketof_p.h"
#include "odwritingbucket_p.h"

#include <atomic>

namespace {

constexpr int kNoClassDesc = -2003;
constexpr int kIllegalParameter = -2002;
constexpr int kNotStoredWarning = 2017;
constexpr int kGone = -2105;  // the object was removed while the query ran

std::atomic<OdClassRightsSource*> rightsSource{nullptr};

bool IsNullRef(const OdRef& ref) {
    const OdObjId& id = ref.GetObjId();
    return (id.GetLow() == 0 && id.GetHigh() == 0) || ref.GetClassId().GetClass() == 0;
}

OdMetaPersClass* PersClassOf(OdMetaTypeHandle* handle) {
    if (!handle) return nullptr;
    int err = 0;
    OdMetaType* desc = handle->GetClassPtr(err, 1);
    return desc ? desc->AsMetaPersClass() : nullptr;
}

// The no-lock summary.
void ResetSummary(OdLockEntry& summary) {
    summary.Reset();
    summary.user = OdUSER_ANY;
}

// The three rights bits an access needs (OdTestRights): delete needs 0x4, write 0x2, read for
// update and a plain read 0x1.
int TestRights(unsigned short rights, unsigned short access) {
    if ((access & OdACCESS_DELETE) && !(rights & OdRIGHT_DELETE)) return OdERR_NO_RIGHT;
    if ((access & OdACCESS_WRITE) && !(rights & OdRIGHT_WRITE)) return OdERR_NO_RIGHT;
    if (((access & OdACCESS_READ) || access == 0) && !(rights & OdRIGHT_READ))
        return OdERR_NO_RIGHT;
    return 0;
}

// The class tables are shared by every thread of the database: they are read and changed inside
// the descriptors' section (9), where the object manager also reports object locks, so that a
// class lock and an object lock of two threads are decided one after the other. Sections are
// recursive.
class TableSection {
public:
    TableSection(OdAdmin* admin, const char* caller)
        : objects(admin ? admin->GetLockManager() : nullptr), caller(caller) {
        if (objects) objects->BeginSection(OdCSObjMgr, caller);
    }
    ~TableSection() {
        if (objects) objects->EndSection(OdCSObjMgr, caller);
    }
    TableSection(const TableSection&) = delete;
    TableSection& operator=(const TableSection&) = delete;

private:
    OdObjMgr* objects;
    const char* caller;
};

}  // namespace

// ---- OdClientObjectLock ----

uint32_t OdClientObjectLock::AddMode(uint16_t mode) {
    const int slot = OdLockModeToSlot(mode);
    if (slot < 0 || slot >= OdNUMLOCKMODES) return 0;
    const uint32_t before = counters[slot]++;
    if (before == 0 && (entry.mode == OdLOCK_NONE || entry.mode < mode)) Recompute();
    return counters[slot];
}

uint32_t OdClientObjectLock::RemoveMode(uint16_t mode) {
    const int slot = OdLockModeToSlot(mode);
    if (slot < 0 || slot >= OdNUMLOCKMODES || counters[slot] == 0) return 0;
    if (--counters[slot] == 0 && !(entry.mode != OdLOCK_NONE && entry.mode > mode)) Recompute();
    return counters[slot];
}

uint32_t OdClientObjectLock::GetTotal() const {
    uint32_t total = 0;
    for (uint32_t counter : counters) total += counter;
    return total;
}

void OdClientObjectLock::Recompute() {
    entry.mode = OdLOCK_NONE;
    for (int slot = 0; slot < OdNUMLOCKMODES; ++slot) {
        if (counters[slot] == 0) continue;
        const uint16_t mode = OdSlotToLockMode(slot);
        if (entry.mode == OdLOCK_NONE || mode > entry.mode) entry.mode = mode;
    }
}

// ---- seams ----

OdClassRightsSource::~OdClassRightsSource() = default;

OdClassRightsSource* OdSetClassRightsSource(OdClassRightsSource* source) {
    return rightsSource.exchange(source);
}

OdClassRightsSource* OdGetClassRightsSource() { return rightsSource.load(); }

// ---- the tables ----

const OdLockListEntry* OdLocalBucket::ClassLockAt(size_t n) const {
    return n < classLocks.size() ? classLocks[n].get() : nullptr;
}

const OdWatchListEntry* OdLocalBucket::ClassWatchAt(size_t n) const {
    return n < classWatches.size() ? classWatches[n].get() : nullptr;
}

bool OdLocalBucket::HasClassWatches() const {
    TableSection section(admin, "OdLocalBucket::HasClassWatches");
    return !classWatches.empty();
}

const OdClientObjectLock* OdLocalBucket::ObjectLockRecordAt(size_t n) const {
    return n < objectLockRecords.size() ? &objectLockRecords[n] : nullptr;
}

void OdLocalBucket::RecomputeClassLockSummary() {
    ResetSummary(classLockSummary);
    // The strongest entry, the first of equals; nothing is stronger than 0x8000.
    for (const auto& entry : classLocks) {
        if (classLockSummary.mode == OdLOCK_NONE || entry->mode > classLockSummary.mode)
            classLockSummary = *entry;
        if (classLockSummary.mode == OdLOCK_EXCLUSIVE_SOLE) break;
    }
}

void OdLocalBucket::RecomputeObjectLockSummary() {
    ResetSummary(objectLockSummary);
    for (auto it = objectLockRecords.rbegin(); it != objectLockRecords.rend(); ++it) {
        if (it->entry.mode == OdLOCK_NONE) continue;
        if (objectLockSummary.mode == OdLOCK_NONE || it->entry.mode > objectLockSummary.mode) {
            objectLockSummary.owner = it->entry.owner;
            objectLockSummary.mode = it->entry.mode;
        }
    }
}

int OdLocalBucket::LockClass(OdLockDesc* desc) {
    if (!desc) return OdERR_ILLEGAL_PARAM;
    TableSection section(admin, "OdLocalBucket::LockClass");
    const int summary = classLockSummary.IsCompatible(*desc);
    if (summary == -1) return OdERR_CLASS_LOCK_REFUSED;
    for (auto it = classLocks.rbegin(); it != classLocks.rend(); ++it) {
        if ((*it)->IsSame(*desc)) {
            ++(*it)->count;
            return 0;
        }
        // The strongest class lock is the requester's own: the others' entries decide.
        if (summary == 0 && (*it)->IsCompatible(*desc) == -1) return OdERR_CLASS_LOCK_REFUSED;
    }
    const int objects = objectLockSummary.IsCompatible(*desc);
    if (objects == -1) return OdERR_NO_ACCESS;
    if (objects == 0) {
        for (auto it = objectLockRecords.rbegin(); it != objectLockRecords.rend(); ++it)
            if (it->entry.mode != OdLOCK_NONE && it->entry.IsCompatible(*desc) == -1)
                return OdERR_NO_ACCESS;
    }
    if (const int exclusive = TestExclusive(desc); exclusive != 0) return exclusive;
    auto entry = std::make_unique<OdLockListEntry>(desc);
    entry->count = 1;
    classLocks.push_back(std::move(entry));
    classLocksHeld.store(true, std::memory_order_release);
    if (classLockSummary.mode == OdLOCK_NONE || desc->mode > classLockSummary.mode)
        classLockSummary = *desc;
    return 0;
}

int OdLocalBucket::UnLockClass(OdLockDesc* desc) {
    if (!desc) return OdERR_ILLEGAL_PARAM;
    TableSection section(admin, "OdLocalBucket::UnLockClass");
    for (auto it = classLocks.rbegin(); it != classLocks.rend(); ++it) {
        if (!(*it)->IsSame(*desc)) continue;
        if ((*it)->count > 1) {
            --(*it)->count;
            return 0;
        }
        classLocks.erase(std::next(it).base());
        classLocksHeld.store(!classLocks.empty(), std::memory_order_release);
        // Mode, owner, flag and user all come from the strongest remaining entry, as LockClass
        // sets them.
        if (classLocks.empty() || desc->mode == classLockSummary.mode) RecomputeClassLockSummary();
        return 0;
    }
    return OdERR_UNLOCK_FAILED;
}

int OdLocalBucket::WatchClass(OdWatchDesc* desc) {
    if (!desc) return OdERR_ILLEGAL_PARAM;
    TableSection section(admin, "OdLocalBucket::WatchClass");
    for (auto it = classWatches.rbegin(); it != classWatches.rend(); ++it) {
        if ((*it)->IsSame(*desc)) {
            ++(*it)->count;
            return 0;
        }
    }
    auto entry = std::make_unique<OdWatchListEntry>(desc);
    entry->count = 1;
    classWatches.push_back(std::move(entry));
    classWatchesHeld.store(true, std::memory_order_release);
    return 0;
}

int OdLocalBucket::UnWatchClass(OdWatchDesc* desc) {
    if (!desc) return OdERR_ILLEGAL_PARAM;
    TableSection section(admin, "OdLocalBucket::UnWatchClass");
    for (auto it = classWatches.rbegin(); it != classWatches.rend(); ++it) {
        if (!(*it)->IsSame(*desc)) continue;
        if ((*it)->count > 1)
            --(*it)->count;
        else
            classWatches.erase(std::next(it).base());
        classWatchesHeld.store(!classWatches.empty(), std::memory_order_release);
        return 0;
    }
    return OdERR_UNWATCH_FAILED;
}

int OdLocalBucket::TestExclusive(OdLockDesc* desc) {
    if (!desc || desc->mode != OdLOCK_EXCLUSIVE_SOLE) return 0;
    OdMetaPersClass* cls = PersClassOf(classHandle);
    if (!cls) return kNoClassDesc;
    OdDerivedList family;
    if (const int r = family.AddClass(cls, 0); r != 0) return r;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    if (!objects) return 0;
    int result = 0;
    objects->BeginSection(OdCSObjMgr, "OdLocalBucket::TestExclusive");
    OdObjDesc* descriptor = nullptr;
    for (uint32_t i = 0; result == 0 && objects->GetDescAt(i, descriptor) == 0; ++i) {
        const uint16_t number = descriptor->GetRef()->GetClassId().GetClass();
        for (uint32_t k = 0; k < family.GetNum(); ++k) {
            OdClassId id;
            if (family.Get(k, &id) == 0 && id.GetClass() == number) {
                result = OdERR_NO_ACCESS;
                break;
            }
        }
    }
    objects->EndSection(OdCSObjMgr, "OdLocalBucket::TestExclusive");
    return result;
}

int OdLocalBucket::CleanLockWatch(uint32_t owner) {
    TableSection section(admin, "OdLocalBucket::CleanLockWatch");
    std::erase_if(classLocks, [owner](const auto& e) { return e->owner == owner; });
    classLocksHeld.store(!classLocks.empty(), std::memory_order_release);
    RecomputeClassLockSummary();
    std::erase_if(classWatches, [owner](const auto& e) { return e->owner == owner; });
    classWatchesHeld.store(!classWatches.empty(), std::memory_order_release);
    std::erase_if(objectLockRecords,
                  [owner](const OdClientObjectLock& r) { return r.entry.owner == owner; });
    RecomputeObjectLockSummary();
    return 0;
}

int OdLocalBucket::RegisterObjectLock(OdLockEntry* entry) {
    if (!entry) return OdERR_ILLEGAL_PARAM;
    const int summary = classLockSummary.IsCompatible(*entry);
    if (summary == -1) return OdERR_CLASS_LOCK_REFUSED;
    if (summary == 0) {
        for (const auto& lock : classLocks)
            if (lock->IsCompatible(*entry) == -1) return OdERR_CLASS_LOCK_REFUSED;
    }
    OdClientObjectLock* record = nullptr;
    for (auto it = objectLockRecords.rbegin(); it != objectLockRecords.rend(); ++it) {
        if (it->entry.owner == entry->owner) {
            record = &*it;
            break;
        }
    }
    if (!record) record = &objectLockRecords.emplace_back(entry->owner);
    if (record->AddMode(entry->mode) == 1 &&
        (objectLockSummary.mode == OdLOCK_NONE || record->entry.mode > objectLockSummary.mode)) {
        objectLockSummary.owner = record->entry.owner;
        objectLockSummary.mode = record->entry.mode;
    }
    return 0;
}

int OdLocalBucket::UnRegisterObjectLock(OdLockEntry* entry) {
    if (!entry) return OdERR_ILLEGAL_PARAM;
    for (auto it = objectLockRecords.rbegin(); it != objectLockRecords.rend(); ++it) {
        if (it->entry.owner != entry->owner) continue;
        if (it->RemoveMode(entry->mode) == 0) {
            if (it->GetTotal() == 0) objectLockRecords.erase(std::next(it).base());
            RecomputeObjectLockSummary();
        }
        return 0;
    }
    return OdERR_UNLOCK_FAILED;
}

// ---- a class and its derived classes ----

int OdLocalBucket::LockWatchOne(OdLockDesc* lock, OdWatchDesc* watch) {
    int r = lock ? LockClass(lock) : 0;
    if (r == 0 && watch) {
        r = WatchClass(watch);
        if (r != 0 && lock) UnLockClass(lock);
    }
    return r;
}

int OdLocalBucket::UnLockWatchOne(OdLockDesc* lock, OdWatchDesc* watch) {
    int r = lock ? UnLockClass(lock) : 0;
    if (r == 0 && watch) {
        r = UnWatchClass(watch);
        if (r != 0 && lock) LockClass(lock);
    }
    return r;
}

namespace {

// The request (do) on the bucket and then on the bucket of every class derived from its class,
// in the order of the derived list; when one refuses, everything done is undone, from the
// class before it back to the first. Classes whose bucket cannot be had are passed over.
template <class Do, class Undo>
int OverDerivedClasses(OdLocalBucket& first, OdMgr* manager, OdMetaPersClass* cls, Do doOne,
                       Undo undoOne) {
    int r = doOne(first);
    if (r != 0) return r;
    OdDerivedList family;
    r = family.AddClass(cls, 0);
    std::vector<OdLocalBucket*> done{&first};
    for (uint32_t i = 0; r == 0 && manager && i < family.GetNum(); ++i) {
        OdClassId id;
        if (family.Get(i, &id) != 0) continue;
        OdBucket* bucket = nullptr;
        if (manager->GetBucket(id, bucket, 1) != 0) continue;
        auto* local = dynamic_cast<OdLocalBucket*>(bucket);
        if (!local || local == &first) continue;
        r = doOne(*local);
        if (r == 0) done.push_back(local);
    }
    if (r == 0) return 0;
    for (auto it = done.rbegin(); it != done.rend(); ++it) undoOne(**it);
    return r;
}

}  // namespace

namespace {

// A class-level request of the current transaction and user: the lock and watch that take
// part (null for none).
struct ClassRequest {
    ClassRequest(OdObjMgr* objects, const OdLockSpec* lockSpec, const OdWatchSpec* watchSpec)
        : lockEntry(lockSpec, objects ? objects->CurrentTransaction() : 0,
                    objects ? objects->CurrentUser() : OdUSER_ANY),
          watchEntry(watchSpec, objects ? objects->CurrentTransaction() : 0) {
        if (lockSpec && lockSpec->mode != OdLOCK_NONE) lock = &lockEntry;
        if (watchSpec && watchSpec->watchMode != 0) watch = &watchEntry;
    }
    // Class requests are flat: -2002 for any other depth.
    bool IsFlat() const {
        return !(lock && lock->depth != OdFLAT) && !(watch && watch->depth != OdFLAT);
    }
    OdLockDesc lockEntry;
    OdWatchDesc watchEntry;
    OdLockDesc* lock = nullptr;
    OdWatchDesc* watch = nullptr;
};

}  // namespace

int OdLocalBucket::LockWatchClass(OdLockSpec* lockSpec, OdWatchSpec* watchSpec) {
    if (!lockSpec && !watchSpec) return 0;
    ClassRequest request(admin ? admin->GetLockManager() : nullptr, lockSpec, watchSpec);
    if (!request.IsFlat()) return kIllegalParameter;
    OdMetaPersClass* cls = PersClassOf(classHandle);
    if (!cls) return kNoClassDesc;
    if (!request.lock && !request.watch) return 0;
    return OverDerivedClasses(
        *this, admin ? admin->GetObjectManager() : nullptr, cls,
        [&](OdLocalBucket& b) { return b.LockWatchOne(request.lock, request.watch); },
        [&](OdLocalBucket& b) { b.UnLockWatchOne(request.lock, request.watch); });
}

int OdLocalBucket::UnLockWatchClass(OdLockSpec* lockSpec, OdWatchSpec* watchSpec) {
    if (!lockSpec && !watchSpec) return 0;
    ClassRequest request(admin ? admin->GetLockManager() : nullptr, lockSpec, watchSpec);
    if (!request.IsFlat()) return kIllegalParameter;
    OdMetaPersClass* cls = PersClassOf(classHandle);
    if (!cls) return kNoClassDesc;
    if (!request.lock && !request.watch) return 0;
    return OverDerivedClasses(
        *this, admin ? admin->GetObjectManager() : nullptr, cls,
        [&](OdLocalBucket& b) { return b.UnLockWatchOne(request.lock, request.watch); },
        [&](OdLocalBucket& b) { b.LockWatchOne(request.lock, request.watch); });
}

// ---- access and rights ----

int OdLocalBucket::TestAccess(OdTransaction* owner, unsigned short access, void** rightsQuery,
                              unsigned short* rights) {
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    const uint32_t identity =
        owner ? owner->GetIdentity() : (objects ? objects->CurrentTransaction() : 0);
    return TestAccessOf(identity, access, rightsQuery, rights);
}

bool OdLocalBucket::AccessNeedsTest(unsigned short access) const {
    return access != 0 || (admin && admin->AuthorizationEnabled());
}

int OdLocalBucket::TestAccessOf(uint32_t owner, unsigned short access, void** rightsQuery,
                                unsigned short* rights) {
    if (rightsQuery) *rightsQuery = nullptr;
    if (rights) *rights = static_cast<unsigned short>(*rights & ~0x7);
    if (!AccessNeedsTest(access)) return 0;
    // No class lock held and no rights to evaluate: nothing refuses (as the empty table's summary
    // grants), so neither the section nor the user is needed.
    if (!classLocksHeld.load(std::memory_order_acquire) &&
        !(admin && admin->AuthorizationEnabled()))
        return 0;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    const int16_t user = objects ? objects->CurrentUser() : OdUSER_ANY;
    {
        TableSection section(admin, "OdLocalBucket::TestAccess");
        const int summary = classLockSummary.CheckAccess(access, owner, user);
        if (summary == -1) return OdERR_NO_ACCESS;
        if (summary == 0) {
            for (const auto& lock : classLocks)
                if (lock->CheckAccess(access, owner, user) == -1) return OdERR_NO_ACCESS;
        }
    }
    if (!admin || !admin->AuthorizationEnabled()) return 0;
    const OdClassId* id = classHandle ? classHandle->GetDescId() : nullptr;
    // The kernel's own classes are never subject to user rights.
    if (id && IsSystemClassId(id)) return 0;
    int result = OdERR_NO_RIGHT;
    OdClassRightsSource* source = rightsSource.load();
    if (!source) return result;
    unsigned short found = 0;
    void* query = nullptr;
    int r = source->Find(*this, owner, found, query);
    if (r != 0) {
        if (!PersClassOf(classHandle)) return kNoClassDesc;
        if (source->Compute(*this, owner) != 0) return result;
        r = source->Find(*this, owner, found, query);
    }
    if (r != 0) return result;
    result = TestRights(found, access);
    if (rights) *rights = static_cast<unsigned short>(*rights | (found & 0x7));
    if (rightsQuery) *rightsQuery = query;
    return result;
}

int OdLocalBucket::EvalRights(const OdRef& ref, OdObjDesc* desc) {
    OdClassRightsSource* source = rightsSource.load();
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    if (!source || !desc || !objects) return 0;
    OdObjectDesc* object = desc->GetObjectDesc();
    OdClientInfo* client = object ? object->FindClientInfo(objects->CurrentTransaction()) : nullptr;
    if (!client) return 0;
    unsigned short rights = 0;
    void* query = nullptr;
    if (source->Find(*this, client->transaction, rights, query) != 0 || !query) return 0;
    // The rights depend on what the object holds now.
    int r = source->Evaluate(*this, query, ref, rights);
    if (r == OdWARN_QUERY_INACCESSIBLE) r = 0;
    if (r == 0) client->SetRights(rights);
    return r;
}

// ---- class watchers ----

int OdLocalBucket::NotifyWatchers(const OdRef& ref, uint16_t event, const void* objectData,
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
    // No class watch: nobody else to tell (a watch placed meanwhile by another thread is seen
    // as if the section had been taken just before it).
    if (!classWatchesHeld.load(std::memory_order_acquire)) return r;
    if (newObject) event = OdWATCH_NEW;
    OdWatchNoteSink* sink = objects ? objects->GetNoteSink() : nullptr;
    const uint32_t acting = ownerFilter ? ownerFilter : (objects ? objects->CurrentTransaction() : 0);
    // A note may make its receiver change the watches: the entries are taken as they are now,
    // and told outside the tables' section.
    std::vector<OdWatchListEntry> watches;
    {
        TableSection section(admin, "OdLocalBucket::NotifyWatchers");
        for (auto it = classWatches.rbegin(); it != classWatches.rend(); ++it)
            watches.emplace_back(it->get());
    }
    for (const OdWatchListEntry& watch : watches) {
        if (ownerFilter != 0 && watch.owner != ownerFilter) continue;
        if (ownerExcluded != 0 && watch.owner == ownerExcluded) continue;
        if ((watch.mode & event) == 0) continue;
        OdWatchSpec spec(&watch);
        uint16_t kind = event;
        const void* data = nullptr;
        if (event == OdWATCH_STORE && (watch.mode & 0x0003) == 0x0003 && acting != watch.owner) {
            kind = OdWATCH_STORE | OdWATCH_STORE_DATA;
            data = objectData;
        }
        if (sink) r = sink->Watch(watch.owner, ref, watch.origin, kind, depth, lockMode, spec, data);
    }
    return r;
}

// ---- query results ----

void OdLocalBucket::FoldQueryResult(int& status, int& warning, const OdRef* object) {
    const bool notStored = status == OdERR_OBJECT_DELETED || status == kNotStoredWarning ||
                           status == kGone;
    // A null reference is an unstored object only when nothing else went wrong with it.
    if (notStored || (status == 0 && object && IsNullRef(*object))) {
        if (warning == 0) warning = OdWARN_QUERY_UNSTORED;
        status = 0;
    }
    if (status == OdERR_NO_ACCESS || status == OdERR_LOCK_REFUSED) {
        if (warning == 0) warning = OdWARN_QUERY_LOCKED;
        status = 0;
    }
    if (status == OdWARN_QUERY_INACCESSIBLE) {
        if (warning == 0) warning = OdWARN_QUERY_INACCESSIBLE;
        status = 0;
    }
}

// ---- the client object manager's registry ----

namespace {

class BucketClassLocks : public OdClassLockRegistry {
public:
    int RegisterObjectLock(OdObjectDesc& descriptor, const OdLockDesc& lock) override {
        OdLocalBucket* bucket = BucketOf(descriptor);
        if (!bucket) return 0;
        OdLockEntry entry(lock);
        return bucket->RegisterObjectLock(&entry);
    }
    int UnRegisterObjectLock(OdObjectDesc& descriptor, const OdLockDesc& lock) override {
        OdLocalBucket* bucket = BucketOf(descriptor);
        if (!bucket) return 0;
        OdLockEntry entry(lock);
        return bucket->UnRegisterObjectLock(&entry);
    }

private:
    // Only looked up, never opened: opening takes the object manager's section, which is not
    // entered while the descriptors' section is held.
    static OdLocalBucket* BucketOf(OdObjectDesc& descriptor) {
        OdObjMgr* objects = descriptor.GetManager();
        OdMgr* manager = objects ? objects->GetObjectManager() : nullptr;
        const OdClassId& id = descriptor.GetRef()->GetClassId();
        if (!manager || id.GetClass() == 0) return nullptr;
        if (OdLocalBucket* writing = OdWritingBucketFor(manager, id.GetClass())) return writing;
        OdBucket* bucket = nullptr;
        if (manager->GetBucket(id, bucket, 0) != 0) return nullptr;
        return OdLocalBucketOf(bucket);
    }
};

}  // namespace

OdClassLockRegistry* OdBucketClassLockRegistry() {
    static BucketClassLocks registry;
    return &registry;
}
