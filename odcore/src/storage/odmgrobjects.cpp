// The object manager's object operations: the identity map of the current transaction resource,
// getting objects by reference (alone, in batches with read-ahead, refreshed), store passes,
// deletion and dropping, and the dispatch of watch notes to their callbacks.
//
// A store pass is one outermost Store and every Store the description's writer causes while it
// writes the object graph: storePass lists the objects written in the pass so that each is
// written once and cycles end; the visited mark of an object is set only while its own Store
// runs.
#include <odcore/odmgr.h>
#include <odcore/odperslock.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odbuffer.h>
#include <odcore/odclassdict.h>
#include <odcore/odfootprint.h>
#include <odcore/odlockspec.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odnote.h>
#include <odcore/odobject.h>
#include <odcore/odondemand.h>
#include <odcore/odtransaction.h>

#include <odstore/ftrans.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "../schema/odlayoutmark.h"
#include "odkeptanswer_p.h"
#include "odidorder_p.h"
#include "odkeptbucket_p.h"
#include "odloadnote_p.h"
#include "odmgrframe.h"
#include "odnewestclass_p.h"
#include "odmgrstoreform.h"
#include "odobjectguards.h"
#include "odwritingsession.h"

namespace {

bool SameIdentity(const OdObjId& a, const OdObjId& b) {
    return a.GetLow() == b.GetLow() && a.GetHigh() == b.GetHigh();
}

uint32_t TransactionIdentity(const OdBase* base) {
    const OdTransaction* t = base ? base->CurrentTransaction() : nullptr;
    return t ? t->GetIdentity() : 0;
}

std::atomic<bool> newestClassMemoOn{true};
std::atomic<bool> keptBucketOn{true};
std::atomic<bool> loadNotesOn{true};
thread_local uint64_t loadNoteAnswers __attribute__((tls_model("initial-exec"))) = 0;

// Read by every load: in the static block, without a call to find the thread's copy.
// The newest class of a number (NewestPersClass) under the layout mark.
thread_local OdKeptAnswer<OdClassDict, OdMetaPersClass> newestClassMemo
    __attribute__((tls_model("initial-exec"))) = {nullptr, 0, 0, nullptr, &newestClassMemoOn};
thread_local uint64_t newestClassMemoAnswers __attribute__((tls_model("initial-exec"))) = 0;
// The buckets loads and stores found registered (KeptMapBucket) under the bucket map's mark:
// four, for loads and stores that go through the buckets of a few classes in turn.
thread_local OdKeptAnswers<OdMgr, OdBucket, 3> keptBucket
    __attribute__((tls_model("initial-exec"))) = {
        {nullptr, 0, 0, nullptr, &keptBucketOn}, {}, 0};
thread_local uint64_t keptBucketAnswers __attribute__((tls_model("initial-exec"))) = 0;

int FindNewestPersClass(OdClassDict* dict, uint16_t classNumber, OdMetaPersClass*& desc);

// The bucket of id's class for a load or a store: a registered bucket is found under the bucket
// map's section alone (the manager's section guards only an opening); one not registered yet is
// opened, as GetBucket with opening does. A bucket this thread found lately for the same manager
// and class number is the map's answer while the map's mark stands (read before the look-up, so
// that a bucket registered or closed meanwhile leaves the answer unkept): a registered bucket
// stays in the map until the map is closed whole. Inlined into each caller: every load of a walk
// passes here, and a call of its own cost the walk more than the kept answer saved.
[[gnu::always_inline]] inline int KeptMapBucket(OdMgr* manager, const OdClassId& id, OdBucket*& bucket) {
    const uint16_t classNumber = id.GetClass();
    const uint64_t mark = odbucketmap::MapMark();
    auto& kept = keptBucket;
    if ((bucket = kept.For(manager, classNumber, mark)) != nullptr) {
        ++keptBucketAnswers;
        return 0;
    }
    int found = manager->GetBucket(id, bucket, 0);
    if (found == OdERR_BUCKET_NOT_FOUND) found = manager->GetBucket(id, bucket, 1);
    if (found != 0) return found;
    if (bucket) kept.Keep(manager, classNumber, mark, bucket);
    return 0;
}

// The prepared persistent-class description objects of a class number are made with: the
// version the application's compiled class has when the dictionary binds one to the class
// (an application built before a schema change keeps reading its objects; records of other
// versions are converted to it), else the newest. 0, -2003 when the dictionary has none (or
// another kind), -2001 when it is not prepared.
//
// What it answers depends only on the dictionary's class lists, the descriptions their handles
// resolve, their factory rows and link states: everything the layout mark moves with. The
// calling thread keeps its last answer with the mark it was found under (read before the
// search, so that a description loaded by the search itself leaves the answer unkept) and gives
// it again for the same dictionary and number while the mark stands and the description is
// still prepared: a walk asks for the class of every object it loads.
int NewestPersClass(OdAdmin* admin, uint16_t classNumber, OdMetaPersClass*& desc) {
    desc = nullptr;
    if (!admin) return OdERR_NO_DATABASE;
    OdClassDict* dict = admin->GetDictionary();
    if (!dict) return OdERR_NO_DATABASE;
    auto& kept = newestClassMemo;
    const uint64_t mark = odstoreform::LayoutMark();
    if (OdMetaPersClass* known = kept.For(dict, classNumber, mark);
        known && known->linkState == 2) {
        desc = known;
        ++newestClassMemoAnswers;
        return 0;
    }
    kept.answer = nullptr;
    const int r = FindNewestPersClass(dict, classNumber, desc);
    if (r == 0) kept.Keep(dict, classNumber, mark, desc);
    return r;
}

int FindNewestPersClass(OdClassDict* dict, uint16_t classNumber, OdMetaPersClass*& desc) {
    // The application list's entry of the number, found once for its current and its newest
    // version (what GetCurrentHandle and then OdAdmin::NewestClassDesc would each search for).
    OdMetaClEntry* entry = nullptr;
    long position = 0;
    if (dict->GetAppClasses().FindEntry(classNumber, entry, position) != 0) entry = nullptr;
    OdMetaTypeHandle* handle = entry ? entry->current : nullptr;
    if (!handle || !handle->loadedDesc || !handle->loadedDesc->factoryRow) {
        handle = entry ? entry->newest : nullptr;
        if (!handle && dict->GetSystemClasses().GetNewestHandle(handle, classNumber) != 0)
            return OdERR_INVALID_CLASS_ID;
    }
    int error = 0;
    OdMetaType* found = handle->GetClassPtr(error, 3);
    if (error != 0) return error;
    if (!found) return OdERR_INVALID_CLASS_ID;
    desc = found->AsMetaPersClass();
    if (!desc) return OdERR_INVALID_CLASS_ID;
    return desc->linkState == 2 ? 0 : OdERR_DESC_INCOMPLETE;
}

// A watch request on behalf of an object: the object's callback id when it names none, the
// object's Notify when it has no method.
void ForObject(OdWatchSpec& watch, OdObject* object) {
    if (watch.watcherKey == 0) watch.watcherKey = object->GetCallbackId();
    if (!watch.method.HasTarget()) watch.method.Set(object, &OdCallback::Notify);
}

}  // namespace

void OdSetKeptBucket(bool on) { keptBucketOn.store(on, std::memory_order_relaxed); }

uint64_t OdKeptBucketAnswers() { return keptBucketAnswers; }

void OdSetNewestClassMemo(bool on) { newestClassMemoOn.store(on, std::memory_order_relaxed); }

uint64_t OdNewestClassMemoAnswers() { return newestClassMemoAnswers; }

// ---- the load's note ---------------------------------------------------------------------------

ODCORE_EXPORT constinit thread_local OdLoadNote* odAwaitedLoadNote __attribute__((tls_model("initial-exec"))) =
    nullptr;

void OdSetLoadNotes(bool on) { loadNotesOn.store(on, std::memory_order_relaxed); }

uint64_t OdLoadNoteAnswers() { return loadNoteAnswers; }

// A search by the entry's id finds the entry when it is the tuple at position and neither
// neighbour has its id (the map is sorted by id, equal ids next to each other).
void OdFillLoadNote(OdLoadNote* note, const OdPtr2Surr& map, int64_t position,
                    const OdPtr2SurrTuple* entry, const OdObject* object) {
    const uint32_t count = map.GetCount();
    if (note == nullptr || entry == nullptr || object == nullptr || entry->object != object ||
        position < 0 || position >= int64_t{count} || !loadNotesOn.load(std::memory_order_relaxed))
        return;
    // The tuples lie one after the other from the first (as the map's own search reads them).
    const auto* tuples =
        static_cast<OdPtr2SurrTuple* const*>(const_cast<OdPtr2Surr&>(map).Element(0));
    const auto at = static_cast<uint32_t>(position);
    if (tuples[at] != entry) return;
    if (at > 0 && OrderOfIds(tuples[at - 1]->id, entry->id) == 0) return;
    if (at + 1 < count && OrderOfIds(tuples[at + 1]->id, entry->id) == 0) return;
    note->object = object;
    note->checkedOut = (entry->properties & OdPROP_CHECKED_OUT) != 0;
    ++loadNoteAnswers;
}

// ---- identity map ----------------------------------------------------------------------------

OdPtr2Surr* OdMgr::Surrs() const {
    OdBase* base = GetDatabase();
    OdTransactionResource* resource = base ? base->CurrentTransactionResource() : nullptr;
    return resource ? resource->GetSurrs() : nullptr;
}

int OdMgr::AssignObjId(OdObject* object, OdPtr2SurrTuple*& tuple) {
    tuple = nullptr;
    if (!object) return OdERR_ILLEGAL_PARAM;
    OdManagerSection section(this);
    OdPtr2Surr* map = Surrs();
    if (!map) return OdERR_NO_TRANS_RESOURCE;
    if (!object->IsIdentified()) {
        if (!admin) return OdERR_OBJECT_NOT_ASSIGNED;
        const OdObjId next = admin->GetNextSurr();
        if (next.GetLow() == 0 && next.GetHigh() == 0) return OdERR_OBJECT_NOT_ASSIGNED;
        object->objId = next;
    }
    return map->Insert(object->GetObjId(), object, tuple);
}

int OdMgr::IsInMemory(const OdObjId& id, OdObject*& object, OdPtr2SurrTuple** tuple) const {
    if (tuple) *tuple = nullptr;
    OdManagerSection section(const_cast<OdMgr*>(this));
    OdPtr2Surr* map = Surrs();
    if (!map) return 0;
    OdPtr2SurrTuple* found = nullptr;
    int status = 0;
    map->IsInList(id, found, status);
    if (status != 0 || !found) return 0;
    object = found->object;
    if (tuple) *tuple = found;
    return 1;
}

int OdMgr::IsCheckedOut(OdObject* object) const {
    if (!object) return 0;
    OdObject* inMemory = nullptr;
    OdPtr2SurrTuple* tuple = nullptr;
    if (!IsInMemory(object->GetObjId(), inMemory, &tuple)) return 0;
    return (tuple->properties & OdPROP_CHECKED_OUT) != 0;
}

int OdMgr::ForgetClassHandles() {
    OdManagerSection section(this);
    OdPtr2Surr* map = Surrs();
    return map ? map->ClearClassHandles() : 0;
}

int OdMgr::IsStored(const OdRef& ref) {
    OdManagerSection section(this);
    OdBucket* bucket = nullptr;
    if (GetBucket(ref.GetClassId(), bucket, 1) != 0) return 0;
    OdRef probe(ref);
    return bucket->RefreshObjRef(probe, 0) == 0 ? 1 : 0;
}

// ---- getting objects ---------------------------------------------------------------------------

int OdMgr::LoadObject(OdObject*& object, OdPtr2SurrTuple*& entry, OdMetaPersClass* desc,
                      OdRef& ref, OdBase* base, OdLockSpec* lock, OdWatchSpec* watch,
                      unsigned short refresh, unsigned short aheadCount, OdRef* aheadRefs,
                      int* aheadResults, OdLockSpec* aheadLock, OdWatchSpec* aheadWatch,
                      uint32_t firstCallbackId) {
    OdBucket* bucket = nullptr;
    if (const int found = KeptMapBucket(this, ref.GetClassId(), bucket); found != 0) return found;
    if (!desc) {
        if (const int r = NewestPersClass(admin, ref.GetClassId().GetClass(), desc); r != 0)
            return r;
    } else if (desc->linkState != 2) {
        return OdERR_DESC_INCOMPLETE;
    }
    ref = desc->descid;
    // A watch without watcher key is the loaded object's own. The bucket places it before the
    // object is made, so an object still to be made gets an id reserved now, which the watch
    // entries (of the whole tree for a deep watch) carry and the object takes once it is made.
    uint32_t reservedKey = 0;
    if (watch && watch->watcherKey == 0) {
        if (object) {
            watch->watcherKey = object->GetCallbackId();
        } else {
            reservedKey = OdCallback::GetIDs(1);
            watch->watcherKey = reservedKey;
        }
    }

    int r = bucket->GetObject(object, entry, desc, ref, lock);
    if (r != OdERR_BUCKET_NOT_IMPLEMENTED) return r;

    OdPersClassBuffer buffer(buffers.get(), TransactionIdentity(base),
                             base ? base->GetTypeMgr() : nullptr, OdNO_ONDEMAND);
    r = bucket->Get(&buffer, ref, lock, watch, 1, 0, nullptr, aheadCount, aheadRefs,
                    aheadResults, aheadLock, aheadWatch, static_cast<int32_t>(firstCallbackId));
    OdRecordHeader header;
    if (r >= 0) {
        buffer.ReadHeader(header);
        ref = OdClassId(header.classNumber, header.classVersion);
        if (header.classNumber != desc->descid.GetClass()) {
            // The record is of a class derived from the one the reference named.
            if (object)
                r = OdERR_RECORD_OTHER_CLASS;
            else
                r = NewestPersClass(admin, header.classNumber, desc);
        }
    }
    void* made = nullptr;  // an object built here
    if (r >= 0 && !object) {
        OdObjId id = ref.GetObjId();
        entry = nullptr;
        made = desc->MakeObject(base, &id, entry, nullptr);
        object = made ? desc->GetObject(made) : nullptr;
        if (!object || !entry) {
            if (made) desc->DestroyObject(made);
            object = nullptr;
            entry = nullptr;
            return OdERR_OBJECT_NOT_CREATED;
        }
        if (reservedKey != 0) object->TakeReservedId(reservedKey);
    }
    if (entry) {
        entry->classHandle = desc->handle;
        entry->storedVersion = ref.GetClassId().GetVersion();
        entry->properties = header.properties;
        entry->inWork = 1;
    }
    if (r >= 0 && desc->descid.GetVersion() != ref.GetClassId().GetVersion())
        r = ConvertObject(object, ref, desc, &buffer, 4, refresh);
    if (r == 0) {
        buffer.Seek(OdRECORD_HEADER_SIZE);
        r = OdLoadObjectFromRecord(desc, object, &buffer, base ? base : object->GetBase(), refresh);
    } else if (r == OdWARN_CONVERTED_IN_OBJECT) {
        r = 0;
    }
    if (entry) entry->inWork = 0;
    if (r != 0 && made) {
        desc->DestroyObject(made);
        object = nullptr;
        entry = nullptr;
    }
    return r;
}


int OdMgr::Get(OdObject*& object, OdRef& ref, OdBase* base, OdLockSpec* lock, OdWatchSpec* watch) {
    object = nullptr;
    // A reference into another database is resolved by the caller through that database.
    if (ref.GetDatabase() != 0) return OdERR_FOREIGN_REFERENCE;
    OdWatchSpec local;
    if (watch) local = *watch;
    OdWatchSpec* ownWatch = watch ? &local : nullptr;
    OdManagerSection section(this);
    OdPtr2Surr* map = Surrs();
    if (!map) return OdERR_NO_TRANS_RESOURCE;
    // The map at hand is asked directly (as IsInMemory would, under the section held here).
    OdPtr2SurrTuple* entry = nullptr;
    int status = 0;
    const int position = map->IsInList(ref.GetObjId(), entry, status);
    const bool inMemory = status == 0 && entry;
    OdObject* found = inMemory ? entry->object : nullptr;
    if (!inMemory) entry = nullptr;
    int r = 0;
    if (!inMemory) {
        do {
            object = nullptr;
            r = LoadObject(object, entry, nullptr, ref, base, lock, ownWatch, 0, 0, nullptr,
                           nullptr, nullptr, nullptr, 0);
            if (r == 0 && ownWatch) {
                ForObject(*ownWatch, object);
                r = RegisterCallback(ownWatch);
            }
            if (r == 0) r = object->Activate();
            if (r != 0 && object) {
                object->Forget();
                object = nullptr;
            }
        } while (r == OdERR_RECORD_OTHER_CLASS);
        if (r == 0) r = OdTakeFootPrint(object, ref);
        // The new object's entry went in at the map's last position.
        if (r == 0) OdNoteLoad(this, *map, map->GetLastPosition(), entry, object);
        return r;
    }
    object = found;
    if (ownWatch) {
        ForObject(*ownWatch, object);
        r = RegisterCallback(ownWatch);
        if (r == 0) r = Watch(ref, ownWatch);
    }
    if (lock && r >= 0 && !lock->IsNoLock()) r = Lock(ref, lock);
    if (r < 0)
        object = nullptr;
    else
        object->Remember();
    if (r == 0) r = OdTakeFootPrint(object, ref);
    if (r == 0) OdNoteLoad(this, *map, position, entry, object);
    return r;
}

int OdMgr::GetList(OdBase* base, short count, OdRef* refs, OdObject** objects, int* results,
                   OdLockSpec* firstLock, OdWatchSpec* firstWatch, OdLockSpec* restLock,
                   OdWatchSpec* restWatch) {
    if (count <= 0 || !refs) return OdERR_ILLEGAL_PARAM;
    std::vector<int> ownResults;
    if (!results) {
        ownResults.assign(static_cast<size_t>(count), -1);
        results = ownResults.data();
    }
    for (short i = 0; i < count; ++i) {
        results[i] = -1;
        if (objects) objects[i] = nullptr;
    }
    OdManagerSection section(this);
    if (!Surrs()) {
        for (short i = 0; i < count; ++i) results[i] = OdERR_NO_TRANS_RESOURCE;
        return OdERR_NO_TRANS_RESOURCE;
    }
    // Pre-pass: elements in memory are handed out at once; the others are read below, the first
    // of them carrying every following missing reference as read-ahead.
    std::vector<short> missing;
    for (short i = 0; i < count; ++i) {
        OdLockSpec* lock = i == 0 ? firstLock : restLock;
        OdWatchSpec* watch = i == 0 ? firstWatch : restWatch;
        if (refs[i].GetDatabase() != 0) {
            results[i] = OdERR_FOREIGN_REFERENCE;
            continue;
        }
        OdObject* found = nullptr;
        if (!IsInMemory(refs[i].GetObjId(), found, nullptr)) {
            missing.push_back(i);
            continue;
        }
        int r = 0;
        if (watch) {
            OdWatchSpec local(*watch);
            ForObject(local, found);
            r = RegisterCallback(&local);
            if (r == 0) r = Watch(refs[i], &local);
        }
        if (r >= 0 && lock && !lock->IsNoLock()) r = Lock(refs[i], lock);
        results[i] = r;
        if (r >= 0) {
            found->Remember();
            if (objects) objects[i] = found;
        }
    }
    // Main pass over the missing references in order. With a rest watch without watcher key,
    // every object it makes is watched under a fresh id of one run taken here (the missing
    // element k the id first + k), which the object takes once made: the read-ahead places the
    // following elements' watches under those ids before their objects exist.
    const uint32_t firstFresh =
        restWatch && restWatch->watcherKey == 0 && !missing.empty()
            ? OdCallback::GetIDs(static_cast<int32_t>(missing.size()))
            : 0;
    // The read-ahead's results (only the first load reads ahead: entry j for missing element
    // j + 1): an element it read (0) has its lock and watch placed, and its own load asks for
    // neither.
    std::vector<int> aheadResults;
    std::vector<OdRef> ahead;
    for (size_t k = 0; k < missing.size(); ++k) {
        const short i = missing[k];
        OdLockSpec* lock = i == 0 ? firstLock : restLock;
        OdWatchSpec* watch = i == 0 ? firstWatch : restWatch;
        // An element that an earlier load read ahead is in memory now; its read-ahead result
        // (a failure of the bucket) is kept.
        OdObject* found = nullptr;
        if (results[i] != -1 && results[i] != 0 && results[i] != OdERR_RECORD_OTHER_CLASS)
            continue;
        const bool placed = k > 0 && k - 1 < aheadResults.size() && aheadResults[k - 1] == 0;
        const uint32_t freshKey =
            firstFresh && watch && watch->watcherKey == 0 ? firstFresh + static_cast<uint32_t>(k)
                                                          : 0;
        OdWatchSpec local;
        if (watch) local = *watch;
        if (freshKey) local.watcherKey = freshKey;
        int r = 0;
        OdObject* object = nullptr;
        if (IsInMemory(refs[i].GetObjId(), found, nullptr)) {
            object = found;
            if (watch) {
                ForObject(local, object);
                r = RegisterCallback(&local);
                if (r == 0 && !placed) r = Watch(refs[i], &local);
            }
            if (r >= 0 && !placed && lock && !lock->IsNoLock()) r = Lock(refs[i], lock);
            if (r >= 0) object->Remember();
        } else {
            // The first load reads the following missing references ahead.
            unsigned short aheadCount = 0;
            if (k == 0 && missing.size() > 1) {
                ahead.clear();
                for (size_t j = k + 1; j < missing.size(); ++j) ahead.push_back(refs[missing[j]]);
                aheadCount = static_cast<unsigned short>(ahead.size());
                aheadResults.assign(ahead.size(), -1);
            }
            do {
                OdPtr2SurrTuple* entry = nullptr;
                object = nullptr;
                r = LoadObject(object, entry, nullptr, refs[i], base, placed ? nullptr : lock,
                               watch && !placed ? &local : nullptr, 0, aheadCount,
                               aheadCount ? ahead.data() : nullptr,
                               aheadCount ? aheadResults.data() : nullptr, restLock, restWatch,
                               aheadCount && firstFresh ? firstFresh + 1 : 0);
            } while (r == OdERR_RECORD_OTHER_CLASS);
            for (size_t j = 0; aheadCount && j < aheadResults.size(); ++j)
                if (aheadResults[j] < 0 && aheadResults[j] != -1)
                    results[missing[k + 1 + j]] = aheadResults[j];
            if (r == 0 && watch) {
                if (freshKey) object->TakeReservedId(freshKey);
                ForObject(local, object);
                r = RegisterCallback(&local);
            }
            if (r == 0) r = object->Activate();
            if (r != 0 && object) {
                object->Forget();
                object = nullptr;
            }
        }
        results[i] = r;
        if (objects) objects[i] = r == 0 ? object : nullptr;
    }
    return results[0];
}

int OdMgr::Refresh(OdRef& ref) {
    OdManagerSection section(this);
    OdObject* object = nullptr;
    OdPtr2SurrTuple* entry = nullptr;
    if (!IsInMemory(ref.GetObjId(), object, &entry)) return 0;
    return LoadObject(object, entry, nullptr, ref, object->GetBase(), nullptr, nullptr, 1, 0,
                      nullptr, nullptr, nullptr, nullptr, 0);
}

// ---- the transaction frame of the store and delete workers -------------------------------------

int OdMgr::BeginFrame(WorkerFrame& frame, OdBase* base, bool store, bool outermost) {
    frame = WorkerFrame{};
    if (!base) return 0;
    frame.resource = base->CurrentTransactionResource();
    const int level = frame.resource ? frame.resource->GetLevel() : 0;
    const bool batch = frame.resource && !frame.resource->IsShadow();
    const bool remote = base->GetCommMode() == 3;
    const bool collect = !remote && !batch && (!store || outermost);
    // A shadow transaction counts the stores of its outermost passes toward its checkpoint,
    // after the pass, so that a checkpoint never falls inside one.
    frame.countStore = store && level != 0 && outermost && !batch &&
                       frame.resource->GetCheckPoint() != 0;
    if (batch && level == 0 && !remote && OdWritingSession() == frame.resource) {
        // The outermost commit of a batch transaction writes every queued object in its one
        // file transaction and aborts it whole when a write fails: a file level of each
        // object's own would only be merged into it again, object by object.
        frame.session = true;
    } else if (level == 0 || remote) {
        TransactionManager* files = base->InternalTransaction();
        if (files) {
            const int begun = files->Begin(0);
            if (begun < 0) return begun;
            frame.internal = true;
        }
        if (collect && admin) {
            const int r = admin->BeginSessionCollect();
            if (r != 0) {
                if (files) files->Abort(0);
                frame.internal = false;
                return r;
            }
            frame.collect = true;
        }
    } else if (!batch && (!store || outermost)) {
        const int r = base->_BeginTransaction();
        if (r < 0) return r;
        frame.nested = true;
    }
    return 0;
}

int OdMgr::EndFrame(WorkerFrame& frame, OdBase* base, int result) {
    if (frame.nested) {
        const int r = result == 0 ? base->_CommitTransaction() : base->_AbortTransaction();
        if (result == 0 && r < 0) result = r;
    }
    if (frame.internal) {
        TransactionManager* files = base->InternalTransaction();
        if (result == 0) {
            const int committed = files->Commit(0);
            if (committed < 0) {
                result = base->MapOperationalErrorCodes(committed);
                if (frame.collect) admin->CancelSessionCollect();
            } else if (frame.collect) {
                result = admin->EndSessionCollect();
            }
        } else {
            files->Abort(0);
            if (frame.collect) admin->CancelSessionCollect();
        }
    } else if (frame.collect) {
        if (result == 0)
            result = admin->EndSessionCollect();
        else
            admin->CancelSessionCollect();
    }
    // The checkpoint's answer (9002) is not the store's.
    if (frame.countStore && result == 0 && frame.resource) frame.resource->CountStore();
    return result;
}

// ---- storing -------------------------------------------------------------------------------------

int OdMgr::Store(OdObject* object, OdDepthMode depth) {
    if (!object) return OdERR_ILLEGAL_PARAM;
    OdBase* base = object->GetBase();
    if (!base || !base->GetDictionary()) return OdERR_NO_DATABASE;
    OdManagerSection section(this);
    // Being stored further up in this pass.
    if (object->isVisited()) return 0;
    object->setVisitedFlag();
    const bool firstOfPass = storePass.empty();
    int r = 0;
    const bool written = std::any_of(storePass.begin(), storePass.end(), [&](OdPtr2SurrTuple* e) {
        return SameIdentity(e->id, object->GetObjId());
    });
    if (!written) {
        OdObject* inMemory = nullptr;
        OdPtr2SurrTuple* entry = nullptr;
        IsInMemory(object->GetObjId(), inMemory, &entry);
        if (!entry || inMemory != object) {
            // An assigned object is always in its resource's map; one that is not has left it.
            r = OdERR_OBJECT_NOT_ASSIGNED;
        } else {
            storePass.push_back(entry);
            storePassBlocks.push_back(object->GetObjId().GetBlock());
            OdMetaTypeHandle* handle = entry->classHandle;
            if (!handle || !(*handle->GetDescId() == object->GetClassId()))
                handle = object->GetMetaTypeHandle();
            if (!handle || handle == &_OdNoMetaTypeHandle) {
                r = OdERR_INVALID_CLASS_ID;
            } else {
                entry->classHandle = handle;
                int err = 0;
                OdMetaType* desc = handle->GetClassPtr(err, 3);
                if (err != 0)
                    r = err;
                else if (!desc || desc->linkState != 2)
                    r = OdERR_DESC_INCOMPLETE;
                else {
                    entry->inWork = 1;
                    r = StoreObject(object, entry, depth);
                    entry->inWork = 0;
                }
            }
        }
    }
    object->clearVisitedFlag();
    if (firstOfPass) {
        storePass.clear();
        storePassBlocks.clear();
    }
    return r;
}

int OdMgr::StoreObject(OdObject* object, OdPtr2SurrTuple* entry, OdDepthMode depth) {
    OdBase* base = object->GetBase();
    OdRef ref;
    object->GetRef(ref);
    OdBucket* bucket = nullptr;
    if (KeptMapBucket(this, ref.GetClassId(), bucket) != 0) return OdERR_BUCKET_NOT_FOUND;
    OdMetaPersClass* desc = nullptr;
    if (bucket->GetClassDesc(ref.GetClassId(), desc) != 0 || !desc)
        return OdERR_BUCKET_NO_CLASSDESC;
    // The description that wrote the object's layout is the one of its own class version.
    if (OdMetaPersClass* own = object->GetMetaType(); own && own->descid == ref.GetClassId())
        desc = own;
    const bool outermost = storePass.size() == 1;
    const size_t passIndex = storePass.size() - 1;  // this object's; those after it come from it
    WorkerFrame frame;
    if (const int r = BeginFrame(frame, base, true, outermost); r != 0) return r;

    int r = bucket->StoreObject(object, entry, depth, frame.resource);
    if (r == OdERR_BUCKET_NOT_IMPLEMENTED) {
        OdObjId id = ref.GetObjId();
        unsigned short hit = 0;
        OdPersClassBuffer buffer(buffers.get(), TransactionIdentity(base),
                                 static_cast<int16_t>(frame.resource ? frame.resource->GetLevel() : 0),
                                 id, desc->numVarMembers, desc->fixedDiskSize, hit,
                                 base->GetTypeMgr(), static_cast<uint32_t>(depth));
        r = OdStoreObjectToRecord(desc, object, &buffer);
        if (r >= 0) {
            ref = OdClassId(ref.GetClassId().GetClass(), desc->descid.GetVersion());
            buffer.WriteHeader(OdRecordHeader(ref, entry->properties));
        }
        if (r >= 0 && entry->storedVersion != OdNOT_STORED_VERSION &&
            entry->storedVersion != desc->descid.GetVersion()) {
            // Read from a record of another version: the exception manager decides whether it
            // is written back in that version.
            OdMetaType* stored = nullptr;
            OdClassDict* dict = base->GetDictionary();
            const OdClassId storedId(ref.GetClassId().GetClass(), entry->storedVersion);
            r = dict ? dict->GetDescByVersion(stored, storedId) : OdERR_NO_DATABASE;
            if (r == 0 && stored && stored->AsMetaPersClass()) {
                // The record is in the description's version (ref names it); the decision may
                // turn it back into the stored one.
                OdRef storedRef(ref);
                r = ConvertObject(nullptr, storedRef, stored->AsMetaPersClass(), &buffer, 2, 0);
                if (r == 0) ref = storedRef.GetClassId();
                entry->storedVersion = desc->descid.GetVersion();
            }
        }
        if (r >= 0) {
            r = bucket->Store(&buffer, ref);
            if (r == 0) TakeStoredAddress(object, entry, ref);
        }
    }
    return EndStoreFrame(frame, base, r, passIndex);
}

void OdMgr::TakeStoredAddress(OdObject* object, OdPtr2SurrTuple* entry, const OdRef& ref) {
    entry->storedVersion = ref.GetClassId().GetVersion();
    // The bucket's answer is where the record is: an address kept from a write that was rolled
    // back is no longer.
    if (object->GetObjId().GetBlock() != ref.GetObjId().GetBlock()) object->objId = ref.GetObjId();
    entry->id = object->GetObjId();
}

int OdMgr::EndStoreFrame(WorkerFrame& frame, OdBase* base, int result, size_t passIndex) {
    const int r = EndFrame(frame, base, result);
    if (r != 0 && (frame.internal || frame.session)) {
        // The file transaction took back every record written from here on (or the session's
        // abort will): so do the objects.
        for (size_t i = passIndex; i < storePass.size() && i < storePassBlocks.size(); ++i) {
            OdPtr2SurrTuple* written = storePass[i];
            written->id.SetBlock(storePassBlocks[i]);
            if (written->object) RestoreRecordAddress(written->object, storePassBlocks[i]);
        }
    }
    return r;
}

void OdMgr::RestoreRecordAddress(OdObject* object, uint32_t block) {
    if (!object) return;
    OdManagerSection section(this);
    object->objId.SetBlock(block);
    OdObject* inMemory = nullptr;
    OdPtr2SurrTuple* entry = nullptr;
    if (IsInMemory(object->GetObjId(), inMemory, &entry) && inMemory == object)
        entry->id.SetBlock(block);
}

// ---- deleting and dropping ------------------------------------------------------------------------

int OdMgr::Delete(OdRef& ref, OdDepthMode depth, OdBase* base) {
    OdManagerSection section(this);
    OdObject* object = nullptr;
    OdPtr2SurrTuple* entry = nullptr;
    const bool found = IsInMemory(ref.GetObjId(), object, &entry) != 0;
    if (found && ref.GetClassId().GetClass() == 0 && entry->classHandle)
        ref = *entry->classHandle->GetDescId();
    const int r = DeleteObject(ref, base, depth);
    if (found) {
        entry->id.SetBlock(0);
        if (entry->object) entry->object->objId.SetBlock(0);
    }
    return r;
}

int OdMgr::Delete(OdObject* object, OdDepthMode depth) {
    if (!object) return OdERR_ILLEGAL_PARAM;
    OdRef ref;
    object->GetRef(ref);
    return Delete(ref, depth, object->GetBase());
}

int OdMgr::DeleteObject(OdRef& ref, OdBase* base, OdDepthMode depth) {
    OdBucket* bucket = nullptr;
    if (GetBucket(ref.GetClassId(), bucket, 1) != 0) return OdERR_BUCKET_NOT_FOUND;
    OdMetaPersClass* desc = nullptr;
    if (bucket->GetClassDesc(ref.GetClassId(), desc) != 0 || !desc)
        return OdERR_BUCKET_NO_CLASSDESC;
    if (desc->linkState != 2) return OdERR_DESC_INCOMPLETE;
    WorkerFrame frame;
    if (const int r = BeginFrame(frame, base, false, false); r != 0) return r;
    int r = bucket->DeleteObject(ref, depth, frame.resource);
    if (r == OdERR_BUCKET_NOT_IMPLEMENTED) {
        const unsigned short workspaceMark = base && base->IsWorkspace() ? 1 : 0;
        r = bucket->Delete(ref, static_cast<unsigned short>(depth), workspaceMark);
        r = EndFrame(frame, base, r);
        // A workspace remembers the objects of its parent that were deleted in it.
        if (r == 0 && workspaceMark) r = OdMarkDeletedInWorkspace(base, ref);
        return r;
    }
    return EndFrame(frame, base, r);
}

int OdMgr::Drop(OdObject* object) {
    if (!object) return 0;
    OdManagerSection section(this);
    if (object->IsIdentified() && admin) {
        OdRef ref;
        ref = object->GetObjId();
        admin->ReallyForget(ref);
    }
    if (OdPtr2Surr* map = Surrs()) map->Remove(object->GetObjId(), object);
    return 0;
}

// ---- watch notes -----------------------------------------------------------------------------------

int OdMgr::NotifyWatchers(OdObjectNote* note, OdWatchSpec* watch) {
    if (!note || !watch) return OdERR_ILLEGAL_PARAM;
    OdCallbackMgr* registry = OdCallbackMgr::GetRegistry();
    OdWatchSpec found;
    const int searched = registry ? registry->SearchSpec(*watch, found, nullptr) : -1;
    OdRef ref;
    if (note->object) ref = note->object->GetRef();
    if (searched != 0) {
        // Nobody wants these notes any more.
        UnsetWatch(ref, watch);
        return searched;
    }
    // Kind 3: the object changed in another transaction.
    if (note->eventKind == 3) {
        if (const int r = Refresh(ref); r != 0) return r;
    }
    return OdCallbackMgr::Dispatch(*watch, note);
}
