// Object-tree locks of a local bucket: a lock and/or watch on one stored object that, unless
// it is flat, goes on along the references the object holds (read from its record when they
// are not known yet) through the buckets of their classes, with the whole request taken back
// when it fails anywhere; and the adjustment of such requests when a rewritten object holds
// other references than before. The entries themselves live in the client object manager's
// descriptors (odobjdesc.h); this file decides where a request goes, for whom, and in which
// order.
#include <odcore/odbucket.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobject.h>
#include <odcore/odobjmgr.h>
#include <odcore/odreflist.h>

#include <odbasics/oderror.h>

#include <atomic>
#include <new>
#include <optional>

namespace {

constexpr int kDeletedOrNotStored = OdERR_OBJECT_DELETED;
constexpr int kCheckedOut = -2412;              // "object is checked out"
constexpr int kAlreadyCheckedOut = 2702;        // the recording found both marks set
constexpr int kMovedAway = -2204;               // "object moved to another database"
constexpr uint16_t kFootPrintClass = 99;        // OdPersistentFootPrint
constexpr uint16_t kReadForUpdate = 0x0004;     // the access kind of a tree lock's registration

std::atomic<OdCheckOutRecorder> checkOutRecorder{nullptr};

// The client a tree lock works for, per thread: a lock of one thread never names the client
// of another.
thread_local uint32_t t_currentClient = 0;

bool IsNullRef(const OdRef& ref) {
    const OdObjId& id = ref.GetObjId();
    return (id.GetLow() == 0 && id.GetHigh() == 0) || ref.GetClassId().GetClass() == 0;
}

// Whether a request of that depth goes on along a reference with those flags.
bool Reaches(OdDepthMode depth, uint32_t refFlags) {
    if (depth == OdFLAT) return false;
    if (refFlags & OdREF_FOLLOW_SHALLOW) return true;
    if (depth == OdSHALLOW) return false;
    if (depth == OdNO_ONDEMAND && (refFlags & OdREF_ON_DEMAND)) return false;
    return true;
}

// The list a collection of a record's references fills, kept per thread: every write of an
// object that holds requests (a store's level holds its implicit write lock) collects the
// record's references, and a list of its own would make and free its storage each time. The
// list is handed back cleared, which gives its element storage back as a new list holds none;
// a collection that runs while the kept list is out (a reorganisation's refresher may read an
// object inside a collection), or on a thread past its end, fills a list of its own.
struct KeptRefList {
    OdRefList* list;  // made on the thread's first collection
    bool out;         // handed to a collection
    bool closed;      // the thread ended: lists of their own from here on
};
// Plain data, zero at the thread's start; in the static block, read without a call.
thread_local KeptRefList t_keptRefList __attribute__((tls_model("initial-exec")));

struct KeptRefListCloser {
    ~KeptRefListCloser() {
        KeptRefList& kept = t_keptRefList;
        delete kept.list;
        kept.list = nullptr;
        kept.closed = true;
    }
};

class CollectedRefs {
public:
    CollectedRefs() {
        KeptRefList& kept = t_keptRefList;
        if (!kept.out && !kept.closed) {
            if (!kept.list) {
                thread_local KeptRefListCloser closer;  // frees the list when the thread ends
                (void)closer;
                kept.list = new (std::nothrow) OdRefList();
            }
            if (kept.list && kept.list->GetCount() == 0) {
                kept.out = true;
                list = kept.list;
                return;
            }
        }
        list = &own.emplace();
    }
    ~CollectedRefs() {
        if (own) return;
        list->Clear();
        t_keptRefList.out = false;
    }
    CollectedRefs(const CollectedRefs&) = delete;
    CollectedRefs& operator=(const CollectedRefs&) = delete;

    OdRefList* operator->() const { return list; }
    OdRefList* get() const { return list; }

private:
    std::optional<OdRefList> own;
    OdRefList* list = nullptr;
};

// Restores the current-client slot whatever way the lock ends.
class ClientSlotScope {
public:
    explicit ClientSlotScope(uint32_t* slot) : slot(slot), saved(*slot) {}
    ~ClientSlotScope() { *slot = saved; }
    ClientSlotScope(const ClientSlotScope&) = delete;
    ClientSlotScope& operator=(const ClientSlotScope&) = delete;

private:
    uint32_t* slot;
    uint32_t saved;
};

// The local bucket of a class, opened when needed.
int LocalBucketOf(OdMgr* manager, const OdRef& ref, OdLocalBucket*& local) {
    local = nullptr;
    OdBucket* bucket = nullptr;
    int r = manager ? manager->GetBucket(ref.GetClassId(), bucket, 1) : OdERR_NO_DATABASE;
    if (r != 0) return r;
    local = dynamic_cast<OdLocalBucket*>(bucket);
    return local ? 0 : OdERR_BUCKET_ILLEGAL_CALL;
}

}  // namespace

OdCheckOutRecorder OdSetCheckOutRecorder(OdCheckOutRecorder recorder) {
    return checkOutRecorder.exchange(recorder);
}

uint32_t* OdLocalBucket::CurrentClientSlot() { return &t_currentClient; }

// ---- references of a record ----

int OdLocalBucket::ExtractReferences(OdObjDesc* descriptor, OdPersClassBuffer* buffer,
                                     OdRef& ref) {
    OdMetaPersClass* cls = nullptr;
    int r = CheckClassDesc(ref, cls, 1);
    if (r != 0) return r;
    buffer->SkipHeader();
    std::vector<OdDescRef> previous;
    {
        CollectedRefs list;  // handed back before the requests follow the references
        r = cls->CollectRefs(buffer, list.get(), 0, 0);
        if (r < 0) return r;
        previous.swap(descriptor->references);
        OdRef target;
        uint32_t flags = 0;
        for (int i = 0; list->CopyOut(i, target, flags) == 0; ++i)
            descriptor->AddRef(target, flags);
    }
    descriptor->flags = static_cast<uint16_t>((descriptor->flags | OdDESC_REFS_READ) &
                                              ~OdDESC_REFS_CHANGED);
    // What other requests on the object reach follows the references as they are now.
    AdjustTreeLocks(descriptor, previous);
    return 0;
}

int OdLocalBucket::FollowWrittenReferences(OdObjDesc* desc, OdPersClassBuffer* buffer,
                                           OdMetaPersClass* cls) {
    if (!desc || !buffer || !cls) return 0;
    OdObjectDesc* object = desc->GetObjectDesc();
    const bool requests = object && (object->HasLocks() || object->HasWatches());
    // Nobody follows the references of an object whose references were never asked for.
    if (!requests && !(desc->flags & OdDESC_REFS_READ)) return 0;
    const uint32_t position = buffer->GetPosition();
    buffer->SkipHeader();
    std::vector<OdDescRef> previous;
    {
        CollectedRefs list;  // handed back before the requests follow the references
        const int r = cls->CollectRefs(buffer, list.get(), 0, 0);
        buffer->Seek(position);
        if (r < 0) return r;
        previous.swap(desc->references);
        OdRef target;
        uint32_t flags = 0;
        for (int i = 0; list->CopyOut(i, target, flags) == 0; ++i) desc->AddRef(target, flags);
    }
    desc->flags |= OdDESC_REFS_READ;
    return AdjustTreeLocks(desc, previous);
}

// ---- the tree lock ----

int OdLocalBucket::LockWatchObject(OdRef& ref, OdLockDesc* lock, OdWatchDesc* watch,
                                   OdObjDesc* parent) {
    return LockWatchObject(ref, lock, watch, nullptr, 0, parent, nullptr);
}

int OdLocalBucket::LockWatchObject(OdRef& ref, OdLockDesc* lock, OdWatchDesc* watch,
                                   OdPersClassBuffer* buffer, unsigned short hit,
                                   OdObjDesc* parent, OdCheckOutSpec* checkOut) {
    if (IsNullRef(ref)) return 0;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    if (!objects || !manager) return OdERR_NO_DATABASE;
    const int level = objects->CurrentLevel();
    ClientSlotScope slotScope(CurrentClientSlot());

    OdMetaPersClass* cls = nullptr;
    int r = CheckClassDesc(ref, cls, 0);
    if (r != 0) return r;
    if (lock && lock->mode == OdNO_LOCK_MODE) lock = nullptr;
    if (watch && watch->mode == 0) watch = nullptr;
    if (!lock && !watch) return 0;
    OdLockDesc* const givenLock = lock;
    OdWatchDesc* const givenWatch = watch;
    const bool persistentGiven = lock && lock->persistent == 1;

    // The working transaction: the lock's, or the watch's when both are given.
    uint32_t working = objects->CurrentTransaction();
    const OdDepthMode lockDepth = lock ? lock->depth : OdFLAT;
    const OdDepthMode watchDepth = watch ? watch->depth : OdFLAT;
    if (lock) working = lock->owner;
    if (watch) {
        if (IsNullRef(watch->origin)) watch->origin = ref;
        working = watch->owner;
    }
    *CurrentClientSlot() = working;

    // The descriptor: the one the caller's buffer is bound to, else the object manager's.
    OdObjDesc* descriptor = nullptr;
    OdClientInfo* client = nullptr;
    bool created = false;
    bool registeredHere = false;
    if (buffer && buffer->GetEntry())
        descriptor = static_cast<OdObjDesc*>(buffer->GetEntry()->objectEntry);
    if (!descriptor) {
        r = objects->RegisterClient(ref, working, descriptor, nullptr, nullptr, kReadForUpdate, 0,
                                    classHandle, &client);
        if (r < 0) return r;
        created = r == OdNEW_OBJECT_DESC;
        // This call made the transaction a user of the object: a refusal takes that back.
        registeredHere = r != OdLOCK_ALREADY_LOADED;
        r = 0;
    }
    if (!descriptor) return OdERR_NO_OBJECT_ENTRY;
    OdObjectDesc* object = descriptor->GetObjectDesc();
    if (level > 0 && descriptor->upper && object && object->GetMaxLockOwner() == working)
        descriptor = descriptor->GetTop();
    auto giveUp = [&](int failure) {
        if (registeredHere) objects->UnregisterClient(ref, working, 0);
        return failure;
    };
    if (!client) {
        objects->BeginSection(OdCSObjMgr, "OdLocalBucket::LockWatchObject");
        r = descriptor->Register(working, nullptr, nullptr, kReadForUpdate, 0, nullptr, &client);
        objects->EndSection(OdCSObjMgr, "OdLocalBucket::LockWatchObject");
        if (r == OdERR_NO_ACCESS) r = OdERR_LOCK_REFUSED;
        if (r < 0) return r;
        r = 0;
    }

    // The class access, unless the client's rights on the object are known.
    void* rightsQuery = nullptr;
    unsigned short classRights = 0;
    if (client && !client->HasRights()) {
        r = TestAccessOf(working, kReadForUpdate, &rightsQuery, &classRights);
        if (r != 0 && !(r == OdERR_NO_RIGHT && rightsQuery)) return giveUp(r);
        r = 0;
    }

    // The record, when a request that goes deep needs the object's references.
    if (descriptor->NeedsRead()) {
        unsigned short readFlags = 0;
        const bool revising = (descriptor->flags & OdDESC_ABORTED) != 0;
        if ((revising && (descriptor->flags & OdDESC_REFS_CHANGED)) ||
            (!(descriptor->flags & OdDESC_REFS_READ) && (lockDepth != OdFLAT || watchDepth != OdFLAT)))
            readFlags |= OdREAD_REFERENCES;
        if (revising) readFlags |= OdREAD_FOR_DESCRIPTOR;
        if (readFlags != 0) {
            std::optional<OdPersClassBuffer> local;
            OdPersClassBuffer* reading = buffer;
            if (!reading) {
                local.emplace(manager->GetBuffers(), working,
                              database ? database->GetTypeMgr() : nullptr, OdDEEP);
                reading = &*local;
            }
            OdRef readRef = ref;
            if (created)
                r = ReadRecord(reading, readRef, nullptr, nullptr, 0, hit, descriptor, nullptr,
                               OdREAD_REFERENCES);
            else
                r = ReadRecord(reading, readRef, nullptr, nullptr, 0, hit, descriptor, nullptr,
                               readFlags);
            // The read extracts them itself unless the running mode keeps it from doing so.
            const bool extracted = (descriptor->flags & OdDESC_REFS_READ) &&
                                   !(descriptor->flags & OdDESC_REFS_CHANGED);
            if (r == 0 && (readFlags & OdREAD_REFERENCES) && !extracted)
                r = ExtractReferences(descriptor, reading, readRef);
        }
    }

    // The client's rights on this object.
    if (r == 0 && client && !client->HasRights() && !isVisited()) {
        setVisitedFlag();
        unsigned short rights = static_cast<unsigned short>(classRights & 0x7);
        OdClassRightsSource* source = rightsQuery ? OdGetClassRightsSource() : nullptr;
        if (source) {
            rights = static_cast<unsigned short>(rights | OdRIGHT_READ);
            r = source->Evaluate(*this, rightsQuery, ref, rights);
        }
        client->SetRights(rights);
        clearVisitedFlag();
    }

    // Registration.
    if (r == 0) {
        OdObjDesc* pParent = parent;
        if (lock && !lock->origin) ODAX_ASSERT(pParent == 0);
        // A persistent lock belongs to its user, not to a transaction.
        if (lock && lock->persistent == 1) lock->owner = 0;
        objects->BeginSection(OdCSObjMgr, "OdLocalBucket::LockWatchObject");
        r = descriptor->Register(working, &lock, &watch, kReadForUpdate, 0, parent, nullptr);
        objects->EndSection(OdCSObjMgr, "OdLocalBucket::LockWatchObject");
        if (r > 0) r = 0;
        if (r == 0 && persistentGiven && checkOut) {
            const OdCheckOutRecorder record = checkOutRecorder.load();
            int recorded = record ? record(checkOut, ref, database, givenLock, object)
                                  : OdERR_BUCKET_NOT_IMPLEMENTED;
            objects->UnLockWatchTree(ref, givenLock, givenWatch, parent, 1);
            if (recorded == 0) {
                int again = RewriteRecord(nullptr, ref, static_cast<short>(level), descriptor);
                lock = givenLock;
                watch = givenWatch;
                if (again >= 0) {
                    objects->BeginSection(OdCSObjMgr, "OdLocalBucket::LockWatchObject");
                    again = descriptor->Register(working, &lock, &watch, kReadForUpdate, 0,
                                                 parent, nullptr);
                    objects->EndSection(OdCSObjMgr, "OdLocalBucket::LockWatchObject");
                }
                // A check-out whose record cannot be written or whose lock cannot be registered
                // again is not kept: its records and marks go, and the failure is the result.
                if (again < 0) {
                    if (object) {
                        OdProperties marks(object->properties);
                        OdOnDemand checkedOut(ref, database);
                        marks.DeleteProperties(checkedOut);
                        object->properties = marks;
                        RewriteRecord(nullptr, ref, static_cast<short>(level), descriptor);
                    }
                    r = again;
                }
            } else {
                r = recorded == kAlreadyCheckedOut ? kCheckedOut : recorded;
            }
        }
    }
    // Nothing of the request is registered at this point.
    if (r < 0) return giveUp(r);

    // The walk along the references, as far as the requests go and where they were new.
    if ((lock && lockDepth != OdFLAT) || (watch && watchDepth != OdFLAT))
        r = LockWatchReferences(descriptor, lock, watch, checkOut);
    if (r == 0 && givenLock)
        NotifyWatchers(ref, OdWATCH_LOCK, nullptr, 0, descriptor, 0, 0, lockDepth,
                       givenLock->mode);
    // A request from outside that failed below is taken back as a whole; the levels below
    // never release on their own.
    if (!parent && r < 0) objects->UnLockWatchTree(ref, givenLock, givenWatch, nullptr, 1);
    return r;
}

int OdLocalBucket::LockWatchReferences(OdObjDesc* descriptor, OdLockDesc* lock,
                                       OdWatchDesc* watch, OdCheckOutSpec* checkOut) {
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    if (!manager) return OdERR_NO_DATABASE;
    OdRef target;
    uint32_t refFlags = 0;
    for (int i = 0; descriptor->RefAt(i, target, refFlags) == 0; ++i) {
        OdLockDesc* childLock = lock && Reaches(lock->depth, refFlags) ? lock : nullptr;
        OdWatchDesc* childWatch = watch && Reaches(watch->depth, refFlags) ? watch : nullptr;
        if (IsNullRef(target) || (!childLock && !childWatch)) continue;
        if (target.GetDatabase() != 0) return OdERR_FOREIGN_REFERENCE;
        OdLocalBucket* child = nullptr;
        int r = LocalBucketOf(manager, target, child);
        if (r == 0)
            r = child->LockWatchObject(target, childLock, childWatch, nullptr, 0, descriptor,
                                       checkOut);
        if (r == OdERR_OTHER_CLASS && target.GetClassId().GetClass() == kFootPrintClass) {
            // The object moved and left a footprint: the fetch follows it and updates target.
            OdObject* moved = nullptr;
            r = manager->Get(moved, target, database, nullptr, nullptr);
            if (moved) moved->Forget();
            if (r == kMovedAway) {
                if (target.GetDatabase() != 0) {
                    r = OdERR_FOREIGN_REFERENCE;
                } else {
                    r = LocalBucketOf(manager, target, child);
                    if (r == 0)
                        r = child->LockWatchObject(target, childLock, childWatch, nullptr, 0,
                                                   descriptor, checkOut);
                }
            }
        }
        if (r == kDeletedOrNotStored) r = 0;
        if (r < 0) return r;
    }
    return 0;
}

// ---- following changed references ----

int OdLocalBucket::AdjustTreeLocks(OdObjDesc* desc, std::vector<OdDescRef>& previous) {
    if (!desc || !(desc->flags & OdDESC_REFS_READ)) return 0;
    OdObjectDesc* object = desc->GetObjectDesc();
    const bool requests = object && (object->HasLocks() || object->HasWatches());
    if (!requests && previous.size() != desc->references.size()) {
        desc->flags |= OdDESC_REFS_CHANGED;
        return 0;
    }
    // previous keeps the removed references, added the new ones, each in its order.
    std::vector<OdDescRef> added = desc->references;
    for (size_t p = previous.size(); p-- > 0;) {
        for (size_t a = added.size(); a-- > 0;) {
            if (added[a].ref == previous[p].ref) {
                added.erase(added.begin() + static_cast<std::ptrdiff_t>(a));
                previous.erase(previous.begin() + static_cast<std::ptrdiff_t>(p));
                break;
            }
        }
    }
    const bool changed = !added.empty() || !previous.empty();
    if (!requests || !changed) {
        if (changed) desc->flags |= OdDESC_REFS_CHANGED;
        return 0;
    }
    desc->flags |= OdDESC_REFS_CHANGED;
    if (!added.empty()) {
        for (int n = 0; OdLockListEntry* entry = object->LockAt(n); ++n) {
            const int r = LockRefs(desc, entry, added);
            if (r == 0) continue;
            // The entries before this one give up what they took.
            for (int k = n; k-- > 0;) UnlockRefs(desc, object->LockAt(k), added);
            return r;
        }
    }
    if (!previous.empty()) {
        for (int n = 0; OdLockListEntry* entry = object->LockAt(n); ++n)
            UnlockRefs(desc, entry, previous);
    }
    if (!added.empty()) {
        for (int n = 0; OdWatchListEntry* entry = object->WatchAt(n); ++n)
            WatchRefs(desc, entry, added);
    }
    if (!previous.empty()) {
        for (int n = 0; OdWatchListEntry* entry = object->WatchAt(n); ++n)
            UnwatchRefs(desc, entry, previous);
    }
    return 0;
}

int OdLocalBucket::LockRefs(OdObjDesc* desc, OdLockListEntry* entry,
                            std::vector<OdDescRef>& refs) {
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    if (!manager || !objects || !entry) return OdERR_NO_DATABASE;
    for (size_t i = 0; i < refs.size(); ++i) {
        if (IsNullRef(refs[i].ref) || !Reaches(entry->depth, refs[i].flags)) continue;
        OdRef target = refs[i].ref;
        OdLocalBucket* bucket = nullptr;
        int r = target.GetDatabase() != 0 ? OdERR_FOREIGN_REFERENCE
                                          : LocalBucketOf(manager, target, bucket);
        OdLockDesc request(*entry);
        if (r == 0) r = bucket->LockWatchObject(target, &request, nullptr, nullptr, 0, desc, nullptr);
        if (r == kDeletedOrNotStored || r == -502) r = 0;
        if (r >= 0) continue;
        for (size_t k = i; k-- > 0;) {
            if (IsNullRef(refs[k].ref) || !Reaches(entry->depth, refs[k].flags)) continue;
            OdLockDesc release(*entry);
            objects->UnLockWatchTree(refs[k].ref, &release, nullptr, desc, 0);
        }
        return r;
    }
    return 0;
}

int OdLocalBucket::UnlockRefs(OdObjDesc* desc, OdLockListEntry* entry,
                              std::vector<OdDescRef>& refs) {
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    if (!objects || !entry) return 0;
    for (const OdDescRef& item : refs) {
        if (IsNullRef(item.ref) || !Reaches(entry->depth, item.flags)) continue;
        OdLockDesc release(*entry);
        objects->UnLockWatchTree(item.ref, &release, nullptr, desc, 0);
    }
    return 0;
}

int OdLocalBucket::WatchRefs(OdObjDesc* desc, OdWatchListEntry* entry,
                             std::vector<OdDescRef>& refs) {
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    if (!manager || !entry) return 0;
    for (const OdDescRef& item : refs) {
        if (IsNullRef(item.ref) || !Reaches(entry->depth, item.flags)) continue;
        if (item.ref.GetDatabase() != 0) continue;
        OdRef target = item.ref;
        OdLocalBucket* bucket = nullptr;
        if (LocalBucketOf(manager, target, bucket) != 0) continue;
        OdWatchDesc request(*entry);
        bucket->LockWatchObject(target, nullptr, &request, nullptr, 0, desc, nullptr);
    }
    return 0;
}

int OdLocalBucket::UnwatchRefs(OdObjDesc* desc, OdWatchListEntry* entry,
                               std::vector<OdDescRef>& refs) {
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    if (!objects || !entry) return 0;
    for (const OdDescRef& item : refs) {
        if (IsNullRef(item.ref) || !Reaches(entry->depth, item.flags)) continue;
        OdWatchDesc release(*entry);
        objects->UnLockWatchTree(item.ref, nullptr, &release, desc, 0);
    }
    return 0;
}
