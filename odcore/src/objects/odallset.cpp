// The extent of a persistent class: binding to the class's bucket, walking its cursor, the count
// and the read-ahead cache; the typed extents over a dictionary's descriptions.
#include <odcore/odallset.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odchecker.h>
#include <odcore/odclassdict.h>
#include <odcore/odexcept.h>
#include <odcore/odinit.h>
#include <odcore/odlockspec.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odondemand.h>
#include <odcore/odtransaction.h>

#include <odbasics/oderror.h>

#include "../schema/odschemaerrors.h"
#include "../storage/odextentrun_p.h"

#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kIllegalCall = -2998;
constexpr int kNotImplemented = -2999;
constexpr int kNotAssigned = -2012;
constexpr int kNotOpened = -2008;
constexpr int kNoIndex = -2020;
constexpr int kEndOfSet = -2005;
constexpr int kNotCurrent = -4007;
constexpr int kIllegalParam = -2002;
constexpr int kWrongClass = -2037;
constexpr int kUserBreak = -2000;
constexpr uint16_t kNoLockMode = 0x3F7;
constexpr short kLargestReadAhead = 0x7FFE;  // read-ahead + 1 references fit the signed count

bool IsNullRef(const OdRef& ref) {
    return ref.GetObjId() == OdObjId() && ref.GetClassId().GetClass() == 0;
}

// The watch asked for when the caller gives none. An extent has no storage, so it keeps no
// default watch of its own (setting one needs storage): the database's default applies. The
// set's own look-up would ask for the storage and fail its consistency check.
OdWatchSpec* WatchOrDefault(OdWatchSpec* watch, OdBase* base) {
    if (watch) return watch;
    return base ? base->GetDefaultWatch() : nullptr;
}

// What the set's GetDefaultLock and WatchOrDefault answer, with one look-up of the thread's
// transaction resource for both (every step of a walk asks): the set's own default lock first,
// then the resource's; the resource's watch through GetDefaultWatch, which also readies it, and
// only when there is one.
void DefaultsOf(OdLockSpec* lock, OdLockSpec* setDefault, OdWatchSpec* watch, OdBase* base,
                OdLockSpec*& request, OdWatchSpec*& watchRequest) {
    request = lock ? lock : setDefault;
    watchRequest = watch;
    if (request && watchRequest) return;
    OdTransactionResource* resource = base ? base->CurrentTransactionResource() : nullptr;
    if (!request && resource) request = resource->GetLockSpec();
    if (!watchRequest && resource && resource->GetWatchSpec())
        watchRequest = base->GetDefaultWatch();
}

}  // namespace

OdAllSet::OdAllSet(OdBase* base, OdTransaction* trans)
    : OdObjectSet(OdINDIRECT, OdALLSET, base, 0, trans) {}

// ---- the bound extents of every database ----
// A cursor belongs to the bucket that made it, and the buckets go when their database closes:
// the database then hands every extent still bound to it back its cursor (ReleaseCursors). The
// table maps each bound extent to the database it was bound in. Lock order: the table's mutex,
// then a bucket's own locks; an extent's section is never held while the table is entered.
namespace {

std::mutex& BoundExtentsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<OdAllSet*, OdBase*>& BoundExtents() {
    static std::unordered_map<OdAllSet*, OdBase*> extents;
    return extents;
}

}  // namespace

void OdAllSet::ReleaseCursors(OdBase* base) {
    if (!base) return;
    std::lock_guard<std::mutex> hold(BoundExtentsMutex());
    auto& extents = BoundExtents();
    for (auto it = extents.begin(); it != extents.end();) {
        if (it->second != base) {
            ++it;
            continue;
        }
        OdAllSet* extent = it->first;
        if (extent->run) extent->run->Drop();
        if (extent->bucket && extent->cursor) extent->bucket->DeleteCru(extent->cursor);
        extent->cursor = nullptr;
        extent->bucket = nullptr;
        it = extents.erase(it);
    }
}

void OdAllSet::Unbind() {
    std::lock_guard<std::mutex> hold(BoundExtentsMutex());
    auto& extents = BoundExtents();
    auto found = extents.find(this);
    if (run) run->Drop();
    // Only an extent still in the table holds a cursor of an open database.
    if (found != extents.end()) {
        OdBase* boundIn = found->second;
        extents.erase(found);
        if (bucket && cursor && boundIn && boundIn->GetState() == OdOPENED)
            bucket->DeleteCru(cursor);
    }
    cursor = nullptr;
    bucket = nullptr;
}

OdAllSet::~OdAllSet() {
    ResizeReadAhead(0);
    Unbind();
    ClearReadAhead();
    delete[] aheadObjects;
    aheadObjects = nullptr;
    delete run;
    run = nullptr;
}

const OdClassIdentifier& OdAllSet::GetDescIdentifier() const { return OdObject::ClassIdentifier; }

int OdAllSet::Bind(OdTransaction*& restore, bool& switched) {
    switched = false;
    OdBase* base = GetBase();
    if (!base || base->GetState() != OdOPENED) {
        // The database closed under the extent: its bucket and cursor went with it.
        if (run) run->Drop();
        bucket = nullptr;
        cursor = nullptr;
        if (!base) return GetResource().IsEmpty() ? kNotAssigned : kNotOpened;
    }
    OdTransaction* own = GetTransaction();
    if (own && own != base->CurrentTransaction()) {
        OdRoot* root = OdBase::ODAX() ? *OdBase::ODAX() : nullptr;
        if (!root || root->GetTransactionBehavior() != OdTransactionBehavior(2)) return kNotCurrent;
        restore = const_cast<OdTransaction*>(root->SetCurrentTransaction(own));
        switched = true;
    }
    if (bucket) return 0;
    if (base->GetState() != OdOPENED) return kNotOpened;
    {
        // Entered before the cursor is made, so that a closing database finds the extent.
        std::lock_guard<std::mutex> hold(BoundExtentsMutex());
        BoundExtents()[this] = base;
    }
    std::lock_guard<std::recursive_mutex> lock(section);
    OdMetaTypeHandle* handle = GetDescMetaTypeHandle();
    if (!handle || handle == &_OdNoMetaTypeHandle) {
        OdClassDict* dict = base->GetDictionary();
        const int last = dict ? dict->GetLastBaseError() : 0;
        return last < 0 ? last : OdERR_CLASSDESC_NOT_FOUND;
    }
    OdMgr* mgr = base->GetMgr();
    if (!mgr) return kNotOpened;
    OdBucket* found = nullptr;
    int rc = mgr->GetBucket(*handle->GetDescId(), found, 1);
    if (rc != 0) return rc;
    if (!found) return kNoIndex;
    OdPositionSpec* spec = found->CreateCru(indexId);
    OdBucketCru* made = spec ? spec->cast2OdBucketCru() : nullptr;
    if (!made) return kNoIndex;
    bucket = found;
    cursor = made;
    return 0;
}

void OdAllSet::Restore(OdTransaction* restore, bool switched) {
    if (!switched) return;
    if (OdRoot* root = OdBase::ODAX() ? *OdBase::ODAX() : nullptr)
        root->SetCurrentTransaction(restore);
}

void OdAllSet::ClearReadAhead() {
    std::lock_guard<std::recursive_mutex> lock(section);
    ClearReadAheadHeld();
}

void OdAllSet::ClearReadAheadHeld() {
    // Only a fetch ahead fills slots, and it counts them in aheadCount (also those whose load
    // failed and stayed empty): without a count every slot is empty and nothing is released.
    if (aheadObjects && aheadCount > 0) {
        OdBase* base = GetBase();
        OdAdmin* admin = base ? base->GetAdmin() : nullptr;
        // Deferred clean-up of the releases runs once, after the last.
        if (admin) admin->Collect(7, 3);
        for (short i = static_cast<short>(readAhead); i-- > 0;)
            if (aheadObjects[i]) {
                aheadObjects[i]->Forget();
                aheadObjects[i] = nullptr;
            }
        if (admin) admin->Collect(7, -3);
    }
    aheadFirst = -1;
    aheadPos = -1;
    aheadCount = 0;
}

void OdAllSet::ResizeReadAhead(unsigned short count) {
    std::lock_guard<std::recursive_mutex> lock(section);
    if (count == readAhead) return;
    ClearReadAhead();
    delete[] aheadObjects;
    aheadObjects = nullptr;
    readAhead = count;
    if (count > 0) aheadObjects = new (std::nothrow) OdObject*[count]();
    if (!aheadObjects) readAhead = 0;
    aheadFirst = -1;
    aheadPos = -1;
}

// The caller holds the extent's section (baseGet and odGet hold it across the step and the
// object's fetch, Seek around the step alone).
int OdAllSet::Position(long pos, OdSeekMode mode, bool fetchAhead, OdLockSpec* lock) {
    if (sortOp == 1) {
        if (mode == OdSTART) mode = OdEND;
        else if (mode == OdEND) mode = OdSTART;
        pos = -pos;
    }
    long offset = pos;
    OdSeekMode moveMode = mode;
    long newFirst = -1;
    const bool usable = aheadCount >= 1 && aheadObjects &&
                        (mode == OdCURRENT || (mode == OdSTART && aheadFirst >= 0));
    if (usable) {
        const long slot = mode == OdSTART ? pos - aheadFirst : aheadPos + pos;
        if (slot >= 0 && slot < aheadCount && aheadObjects[slot]) {
            aheadPos = static_cast<short>(slot);
            int rc = 0;
            if (lock) rc = aheadObjects[slot]->Lock(lock);
            aheadObjects[slot]->GetRef(currentRef);
            return rc;
        }
        // The cursor stands on the last cached object: the move is made relative to it.
        if (mode == OdSTART) {
            offset = pos - aheadFirst - (aheadCount - 1);
            moveMode = OdCURRENT;
        } else {
            offset = pos + aheadPos - (aheadCount - 1);
        }
        if (aheadFirst >= 0) newFirst = aheadFirst + offset + aheadCount;
    } else if (mode == OdSTART && readAhead != 0) {
        newFirst = pos + 1;
    }
    ClearReadAheadHeld();  // every step: the section is held already
    if (!fetchAhead) {
        // A failed move leaves the extent on the object it stood on, as the cursor stays.
        OdRef reached = currentRef;
        int rc = 0;
        // A forward step is answered from the steps taken ahead when they hold; any other move
        // starts from where the steps handed out left the cursor.
        if (moveMode == OdCURRENT && offset == 1) {
            if (!run) run = new (std::nothrow) OdExtentRun;
            if (run && run->Step(cursor, reached, rc)) {
                if (rc >= 0) currentRef = reached;
                return rc;
            }
        } else if (run) {
            run->Moved();
        }
        OdSettleRun(run, cursor);
        rc = bucket->SeekRead(cursor, static_cast<int32_t>(offset), static_cast<short>(moveMode),
                              reached, nullptr, nullptr, 0);
        if (rc >= 0) currentRef = reached;
        return rc;
    }
    OdSettleRun(run, cursor);
    short count = 1;
    if (moveMode == OdSTART || (moveMode == OdCURRENT && offset >= 0))
        count = static_cast<short>(readAhead + 1);
    std::vector<OdRef> refs(static_cast<size_t>(count));
    int rc = bucket->SeekGet(cursor, static_cast<int32_t>(offset), static_cast<short>(moveMode),
                             count, refs.data(), lock, nullptr, nullptr);
    if (rc != 0 || count < 1) return rc;
    currentRef = refs[0];
    if (count > 1 && moveMode != OdEND && aheadObjects) {
        OdBase* base = GetBase();
        OdMgr* mgr = base ? base->GetMgr() : nullptr;
        for (short i = 1; i < count && mgr; ++i) {
            if (IsNullRef(refs[static_cast<size_t>(i)])) continue;
            OdObject* loaded = nullptr;
            const int loadedRc =
                mgr->Get(loaded, refs[static_cast<size_t>(i)], base, nullptr, nullptr);
            if (loadedRc != 0) {
                rc = loadedRc;
                continue;  // the cache holds only objects that loaded
            }
            aheadObjects[i - 1] = loaded;
        }
        aheadPos = -1;
        aheadCount = static_cast<short>(count - 1);
        aheadFirst = newFirst;
    }
    return rc;
}

int OdAllSet::baseGet(OdObject** obj, long pos, OdSeekMode mode, OdLockSpec* lock,
                      OdWatchSpec* watch) {
    if (obj) *obj = nullptr;
    OdTransaction* restore = nullptr;
    bool switched = false;
    int rc = Bind(restore, switched);
    if (rc != 0) {
        Restore(restore, switched);
        return rc;
    }
    OdBase* base = GetBase();
    OdLockSpec* request = nullptr;
    OdWatchSpec* watchRequest = nullptr;
    DefaultsOf(lock, defaultLock, watch, base, request, watchRequest);
    if (request && request->mode == kNoLockMode) request = nullptr;
    {
        MTXChecker reader("OdAllSet::baseGet", 0, base);
        std::lock_guard<std::recursive_mutex> guard(section);
        const bool stay = pos == 0 && mode == OdCURRENT && !IsNullRef(currentRef);
        if (!stay) {
            if (!watchRequest && base->GetCommMode() == OdCM_CLIENT) {
                rc = Position(pos, mode, true, request);
                request = nullptr;  // placed with the first reference
            } else {
                rc = Position(pos, mode, false, nullptr);
            }
        }
    }
    // A filtered walk delivers the object it found with the warning of a candidate it passed.
    const int warning = rc > 0 ? rc : 0;
    if (rc > 0) rc = 0;
    if (rc == 0) {
        if (IsNullRef(currentRef)) {
            rc = kEndOfSet;
        } else {
            OdObject* object = nullptr;
            OdRef ref = currentRef;
            rc = base->GetMgr()->Get(object, ref, base, request, watchRequest);
            if (obj) *obj = rc == 0 ? object : nullptr;
            else if (object) object->Forget();
        }
    }
    Restore(restore, switched);
    return rc == 0 ? warning : rc;
}

int OdAllSet::odGet(OdOnDemand& ref, long pos, OdSeekMode mode, OdLockSpec* lock,
                    OdWatchSpec* watch) {
    OdTransaction* restore = nullptr;
    bool switched = false;
    int rc = Bind(restore, switched);
    int warning = 0;
    OdExcept* except = nullptr;
    if (rc == 0) {
        MTXChecker reader("OdAllSet::odGet", 0, GetBase());
        except = GetBase()->GetExcept();
        if (except && except->ActionStarting() != 0) {
            except = nullptr;  // broken off before it started: nothing to end
            rc = kUserBreak;
        }
    }
    if (rc == 0) {
        MTXChecker reader("OdAllSet::odGet", 0, GetBase());
        std::lock_guard<std::recursive_mutex> guard(section);
        if (!(pos == 0 && mode == OdCURRENT)) rc = Position(pos, mode, false, nullptr);
        if (rc > 0) {
            warning = rc;  // a filtered walk's warning; its object is delivered
            rc = 0;
        }
        if (rc == 0 && IsNullRef(currentRef)) rc = kEndOfSet;
        if (rc == 0) {
            OdRef copy = currentRef;
            ref.SetRef(copy);
            OdLockSpec* request = lock ? lock : GetDefaultLock();
            if (request && request->mode != kNoLockMode) rc = ref.Lock(request);
            OdWatchSpec* watchRequest = WatchOrDefault(watch, GetBase());
            if (rc == 0 && watchRequest && watchRequest->watchMode != 0) rc = ref.Watch(watchRequest);
        }
    }
    // Every started action is ended, also after a failed move.
    if (except && except->ActionTerminated() != 0 && rc == 0) rc = kUserBreak;
    Restore(restore, switched);
    return rc == 0 ? warning : rc;
}

int OdAllSet::Seek(long pos, OdSeekMode mode) {
    OdTransaction* restore = nullptr;
    bool switched = false;
    int rc = Bind(restore, switched);
    if (rc == 0) {
        MTXChecker reader("OdAllSet::Seek", 0, GetBase());
        std::lock_guard<std::recursive_mutex> guard(section);
        rc = Position(pos, mode, false, nullptr);
    }
    Restore(restore, switched);
    return rc;
}

uint32_t OdAllSet::GetNum() {
    OdTransaction* restore = nullptr;
    bool switched = false;
    uint32_t count = 0;
    if (Bind(restore, switched) == 0) {
        MTXChecker reader("OdAllSet::GetNum", 0, GetBase());
        if (cursor && cursor->IsFilter()) {
            count = 0xFFFFFFFFu;
        } else {
            const int32_t n = bucket->GetNum(indexId);
            count = n > 0 ? static_cast<uint32_t>(n) : 0;
        }
    }
    Restore(restore, switched);
    return count;
}

int OdAllSet::SetReadAhead(unsigned short count) {
    if (count >= 0x8000 || count > kLargestReadAhead) return kIllegalParam;
    OdTransaction* restore = nullptr;
    bool switched = false;
    int rc = Bind(restore, switched);
    if (rc == 0) {
        MTXChecker reader("OdAllSet::SetReadAhead", 0, GetBase());
        ResizeReadAhead(count);
    }
    Restore(restore, switched);
    return rc;
}

int OdAllSet::Insert(OdObject*, int) { return kIllegalCall; }
int OdAllSet::Append(OdObject*, int) { return kIllegalCall; }
int OdAllSet::Put(OdObject*, int) { return kIllegalCall; }
int OdAllSet::Insert(OdOnDemand&) { return kIllegalCall; }
int OdAllSet::Append(OdOnDemand&) { return kIllegalCall; }
int OdAllSet::Put(OdOnDemand&) { return kIllegalCall; }
int OdAllSet::Delete() { return kIllegalCall; }
int OdAllSet::Clear() { return kIllegalCall; }
long OdAllSet::GetCurrentPos() { return kNotImplemented; }

// ---- typed extents of descriptions ---------------------------------------------------------------

namespace {

template <typename T>
int TypedGet(OdAllSet& set, T*& element, long position, OdSeekMode mode) {
    element = nullptr;
    OdObject* object = nullptr;
    const int rc = set.baseGet(&object, position, mode, nullptr, nullptr);
    if (rc != 0) return rc;
    element = dynamic_cast<T*>(object);
    if (!element) {
        if (object) object->Forget();
        return kWrongClass;
    }
    return 0;
}

}  // namespace

const OdClassIdentifier& OdMetaTypeAllSet::GetDescIdentifier() const {
    return OdMetaType::ClassIdentifier;
}
int OdMetaTypeAllSet::Get(OdMetaType*& element, long position, OdSeekMode mode) {
    return TypedGet(*this, element, position, mode);
}

const OdClassIdentifier& OdMetaClassAllSet::GetDescIdentifier() const {
    return OdMetaClass::ClassIdentifier;
}
int OdMetaClassAllSet::Get(OdMetaClass*& element, long position, OdSeekMode mode) {
    return TypedGet(*this, element, position, mode);
}

const OdClassIdentifier& OdMetaNonPersClassAllSet::GetDescIdentifier() const {
    return OdMetaNonPersClass::ClassIdentifier;
}
int OdMetaNonPersClassAllSet::Get(OdMetaNonPersClass*& element, long position, OdSeekMode mode) {
    return TypedGet(*this, element, position, mode);
}

const OdClassIdentifier& OdMetaPersClassAllSet::GetDescIdentifier() const {
    return OdMetaPersClass::ClassIdentifier;
}
int OdMetaPersClassAllSet::Get(OdMetaPersClass*& element, long position, OdSeekMode mode) {
    return TypedGet(*this, element, position, mode);
}
