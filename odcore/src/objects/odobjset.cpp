// Object sets: construction, identity and descriptions, default requests, fetching and giving
// back elements, membership, lookup by identity and the class check of new elements.
#include <odcore/odobjset.h>

#include <odcore/odbase.h>
#include <odcore/odinit.h>
#include <odcore/odlockspec.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odondemand.h>
#include <odcore/odtransaction.h>

#include <odbasics/oderror.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "odobjectguards.h"
#include "odobjectlookup.h"
#include "odtxnscope.h"

// ---- identity orders ----------------------------------------------------------------------------

int CompareObjIdAscending(const OdObject* left, const OdObject* right) {
    // The high part decides and the low part only breaks ties: high 1 with low 9 sorts before high
    // 2 with low 3. Both pointers must be non-null.
    const OdObjId& a = left->GetObjId();
    const OdObjId& b = right->GetObjId();
    if (a == b) return 0;
    if (a.GetHigh() != b.GetHigh()) return a.GetHigh() < b.GetHigh() ? -1 : 1;
    return a.GetLow() < b.GetLow() ? -1 : 1;
}

int CompareObjIdDescending(const OdObject* left, const OdObject* right) {
    // Negating is enough because the ascending order yields only -1, 0 or 1.
    return -CompareObjIdAscending(left, right);
}

namespace {

OdTransactionBehavior Behavior() {
    OdRoot* root = *OdRoot::RootCell();
    // Falls back to handle transactions without a root, as the assignment check of objects does.
    return root ? root->GetTransactionBehavior() : OdHANDLE_TRANSACTIONS;
}

OdSet* MakeStorage(OdAccessMethod method, OdSetType type, OdBase* base, int capacity) {
    // Direct storage holds whole OdOnDemand references, any other method holds plain object
    // pointers. The element size passed here is why other methods must ask for the access method
    // before reading an element.
    const auto size =
        static_cast<uint16_t>(method == OdDIRECT ? sizeof(OdOnDemand) : sizeof(OdObject*));
    switch (type) {
        case OdCSET:
            return new OdCSet(size, method, base, capacity);
        case OdLSET:
            return new OdLSet(size, method, base, capacity);
        case OdHSET:
            return new OdHSet(size, method, base, capacity, nullptr);
        default:
            return nullptr;  // the elements come from elsewhere (extents) or there are none
    }
}

// The lock request of a fetch: the one given, else the set's default; null when none applies.
OdLockSpec* EffectiveLock(OdLockSpec* given, const OdObjectSet& set) {
    // A no-lock request that was given does not fall back to the default: it gives null, which
    // callers treat as nothing to lock. Passing one is therefore the way to suppress the set's
    // default for a single fetch.
    OdLockSpec* request = given ? given : set.GetDefaultLock();
    return request && !request->IsNoLock() ? request : nullptr;
}

}  // namespace

// ---- construction ------------------------------------------------------------------------------

OdObjectSet::OdObjectSet(OdAccessMethod method, OdSetType type, OdBase* base, int capacity,
                         OdTransaction* trans) {
    // The set takes the given transaction, else the database's current one. Without a database, or
    // without any transaction, the resource stays empty, and the set can still be bound later by
    // Assign or by the first element added.
    if (base) {
        if (!trans) trans = base->CurrentTransaction();
        if (trans) resource = trans->GetResource(base);
    }
    Rep = MakeStorage(method, type, base, capacity);
}

OdObjectSet::OdObjectSet(const OdObjectSet& other) : OdCallback(other) {
    // Sets are not meant to be copied: the call is reported, and only the callback base is taken
    // from the other set.
    ODAX_assert("0", "src/odobjset", 144);
}

OdObjectSet::~OdObjectSet() {
    // Clear must come first, since it needs the storage, the resource and the lock codes to give
    // back the elements' links. The set owns its default requests, its list of derived classes and
    // its storage.
    OdObjectSet::Clear();
    delete defaultLock;
    defaultLock = nullptr;
    delete defaultWatch;
    defaultWatch = nullptr;
    delete derivedList;
    derivedList = nullptr;
    delete Rep;
    Rep = nullptr;
    pHandle = nullptr;
    pDescHandle = nullptr;
    resource = nullptr;
}

// A set may have no storage, as with types MakeStorage creates none for. The line number only goes
// into the report; callers must still act on the false result.
bool OdObjectSet::HasRep(int line) const {
    if (Rep) return true;
    ODAX_assert("(Rep != 0)", "src/odobjset", line);
    return false;
}

OdObject* OdObjectSet::ObjectAt(uint32_t index) const {
    // Returns null for direct storage, whose bytes are a reference and must not be read as a
    // pointer. Otherwise the pointer is copied out of the raw element bytes. No link is taken for
    // the caller.
    if (!Rep || Rep->GetAccMethod() == OdDIRECT) return nullptr;
    void* element = Rep->Element(index);
    if (!element) return nullptr;
    OdObject* obj = nullptr;
    std::memcpy(&obj, element, sizeof obj);
    return obj;
}

// ---- database and identity ---------------------------------------------------------------------

const OdClassIdentifier& OdObjectSet::GetClassIdentifier() const { return _OdNoClassIdentifier; }

// Names the class of the elements, where GetClassIdentifier names that of the set itself. This
// base version names none.
const OdClassIdentifier& OdObjectSet::GetDescIdentifier() const { return _OdNoClassIdentifier; }

int OdObjectSet::Assign(OdBase* base, OdTransaction* trans) {
    // Sets obey the same transaction rules as objects; _Assign below skips the check.
    const int rc = OdCheckTransactionBehavior(GetClassIdentifier(), trans);
    return rc != 0 ? rc : _Assign(base, trans);
}

int OdObjectSet::_Assign(OdBase* base, OdTransaction* trans) {
    if (!base) return OdERR_ILLEGAL_PARAM;
    if (!trans) trans = base->CurrentTransaction();
    OdTransactionResource* res = trans ? trans->GetResource(base) : nullptr;
    if (!res) return OdERR_NO_TRANS_RESOURCE;
    // Fields change only once a resource has been found, so a failed call keeps the earlier
    // assignment. Both handles came from the former database's dictionary and have to be looked up
    // again. Unlike an object, a set that is already assigned is simply rebound.
    resource = res;
    pHandle = nullptr;
    pDescHandle = nullptr;
    if (Rep) Rep->Assign(base);
    return 0;
}

void* OdObjectSet::GetAddressPoint(const OdClassIdentifier&) const {
    return const_cast<OdObjectSet*>(this);
}

OdMetaTypeHandle* OdObjectSet::GetMetaTypeHandle() {
    // A failed look-up caches the sentinel, so the dictionary is asked again only after _Assign
    // has cleared the handle.
    if (!pHandle)
        pHandle = OdLookUpMetaTypeHandle(
            GetBase(), GetClassIdentifier(),
            "0 == (err = pDict->Get ( this->pHandle, this->GetClassIdentifier()))", "src/odobjset",
            431);
    return pHandle;
}

OdMetaTypeHandle* OdObjectSet::GetDescMetaTypeHandle() {
    // A missing element class is not reported, hence the empty text and line; the sentinel is
    // cached here too.
    if (!pDescHandle)
        pDescHandle =
            OdLookUpMetaTypeHandle(GetBase(), GetDescIdentifier(), nullptr, nullptr, 0, false);
    return pDescHandle;
}

const OdClassId& OdObjectSet::GetClassId() { return *GetMetaTypeHandle()->GetDescId(); }

const OdClassId& OdObjectSet::GetDescId() { return *GetDescMetaTypeHandle()->GetDescId(); }

// Goes through the handle's GetClassDesc, whereas GetDescClass below returns only a description
// that is already loaded and null otherwise.
OdMetaType* OdObjectSet::GetMetaType() { return OdSetDescriptionOfHandle(GetMetaTypeHandle()); }

OdMetaType* OdObjectSet::GetDescClass() { return OdDescriptionOfHandle(GetDescMetaTypeHandle()); }

// Without storage the set reports indirect access, and GetSetType reports OdALLSET.
OdAccessMethod OdObjectSet::GetAccMethod() const { return Rep ? Rep->GetAccMethod() : OdINDIRECT; }

OdSetType OdObjectSet::GetSetType() const { return Rep ? Rep->GetSetType() : OdALLSET; }

// ---- size and position -------------------------------------------------------------------------

uint32_t OdObjectSet::GetNum() { return Rep ? Rep->GetNum() : 0; }

int OdObjectSet::Seek(long pos, OdSeekMode mode) {
    return Rep ? Rep->Seek(pos, mode) : OdERR_INTERNAL;
}

long OdObjectSet::GetCurrentPos() {
    // Without storage the error code is returned in place of a position, so check for it before
    // using the result as an index.
    return Rep ? static_cast<long>(Rep->GetCurrentPos()) : static_cast<long>(OdERR_NOT_IMPLEMENTED);
}

void OdObjectSet::SetExpectedNum(unsigned long count) {
    if (Rep) Rep->SetExpectedNum(static_cast<uint32_t>(count));
}

uint32_t OdObjectSet::GetExpectedNum() { return Rep ? Rep->GetExpectedNum() : 0; }

void OdObjectSet::Reserve(unsigned long count) {
    // Clamping keeps a huge count large where unsigned long has 64 bits: 4294967296 becomes
    // 4294967295 instead of being cut to 0.
    if (Rep) Rep->Reserve(static_cast<uint32_t>(std::min<unsigned long>(count, UINT32_MAX)));
}

int OdObjectSet::SetReadAhead(unsigned short) { return OdERR_NOT_IMPLEMENTED; }

void OdObjectSet::BeginCriticalSection() {
    if (HasRep(2080)) Rep->BeginCriticalSection();
}

void OdObjectSet::EndCriticalSection() {
    if (HasRep(2086)) Rep->EndCriticalSection();
}

// ---- default requests --------------------------------------------------------------------------

int OdObjectSet::SetDefaultLock(OdLockSpec* spec) {
    if (!HasRep(2080)) return OdERR_INTERNAL;
    // The set keeps its own copy, so the caller's request may go away after the call; null removes
    // the set's default and makes the database's apply again. Copying and deleting stay outside
    // the section, which covers only the exchange of pointers.
    OdLockSpec* copy = spec ? new OdLockSpec(*spec) : nullptr;
    OdLockSpec* old;
    {
        OdSetSection section(Rep);
        old = defaultLock;
        defaultLock = copy;
    }
    delete old;
    return 0;
}

OdLockSpec* OdObjectSet::GetDefaultLock() const {
    // The request still belongs to the set or the database. The caller must not delete it, nor
    // keep it beyond the next SetDefaultLock.
    if (defaultLock) return defaultLock;
    OdBase* base = GetBase();
    return base ? base->GetDefaultLock() : nullptr;
}

int OdObjectSet::SetDefaultWatch(OdWatchSpec* spec) {
    if (!HasRep(2080)) return OdERR_INTERNAL;
    // Works like SetDefaultLock: copy first, exchange under the section, delete the former request
    // last.
    OdWatchSpec* copy = spec ? new OdWatchSpec(*spec) : nullptr;
    OdWatchSpec* old;
    {
        OdSetSection section(Rep);
        old = defaultWatch;
        defaultWatch = copy;
    }
    delete old;
    return 0;
}

OdWatchSpec* OdObjectSet::GetDefaultWatch() {
    if (!HasRep(2080)) return nullptr;
    OdSetSection section(Rep);
    if (defaultWatch) {
        // A zero key makes an object's watch request fill in the object's own callback id, so one
        // default serves every element without carrying over the key of an earlier one.
        defaultWatch->watcherKey = 0;
        return defaultWatch;
    }
    OdBase* base = GetBase();
    return base ? base->GetDefaultWatch() : nullptr;
}

// ---- fetching ----------------------------------------------------------------------------------

int OdObjectSet::ReadElement(long pos, OdSeekMode mode, OdObject*& element) {
    element = nullptr;
    // Elements of direct storage are references, not object pointers.
    if (!Rep || Rep->GetAccMethod() == OdDIRECT) return OdERR_INTERNAL;
    int rc = 0;
    {
        OdSetSection section(Rep);
        // Position 0 relative to the current element means staying there, so no seek is made and
        // the storage's own cursor decides.
        if (pos != 0 || mode != OdCURRENT) rc = Rep->Seek(pos, mode);
        if (rc == 0) rc = Rep->baseGet(&element);
    }
    // Success without an object becomes an error, so callers may use the element whenever the
    // result is 0. No link has been taken yet.
    if (rc == 0 && !element) rc = OdERR_NO_VALID_REFERENCE;
    return rc;
}

// Lock first; the watch only after the lock succeeded; a failed watch releases the lock again.
template <typename Target>
int OdObjectSet::ApplyFetchRequests(Target& target, OdLockSpec* lock, OdWatchSpec* watch) {
    // A missing lock request counts as success and the watch is still tried. For example, with no
    // lock given and a no-lock default, only the watch is set.
    OdLockSpec* lockRequest = EffectiveLock(lock, *this);
    OdWatchSpec* watchSource = watch ? watch : GetDefaultWatch();
    int rc = lockRequest ? target.Lock(lockRequest) : 0;
    if (rc == 0 && watchSource && watchSource->watchMode != 0) {
        OdWatchSpec copy(*watchSource);
        rc = target.Watch(&copy);
        // The result of this unlock is dropped, so the caller sees why the watch failed.
        if (rc != 0 && lockRequest) target.Unlock(lockRequest);
    }
    return rc;
}

// Unlock first; unset the watch only after the unlock succeeded.
template <typename Target>
int OdObjectSet::ReleaseFetchRequests(Target& target, OdLockSpec* lock, OdWatchSpec* watch) {
    OdLockSpec* lockRequest = EffectiveLock(lock, *this);
    int rc = lockRequest ? target.Unlock(lockRequest) : 0;
    // GetDefaultWatch reports an assertion when there is no storage; testing Rep first lets
    // elements be given back quietly to such a set.
    OdWatchSpec* watchSource = watch ? watch : (Rep ? GetDefaultWatch() : nullptr);
    if (rc == 0 && watchSource && watchSource->watchMode != 0) {
        OdWatchSpec copy(*watchSource);
        rc = target.UnsetWatch(&copy);
    }
    return rc;
}

int OdObjectSet::baseGet(OdObject** obj, long pos, OdSeekMode mode, OdLockSpec* lock,
                         OdWatchSpec* watch) {
    if (!obj) return OdERR_ILLEGAL_PARAM;
    *obj = nullptr;
    OdObject* element = nullptr;
    int rc = ReadElement(pos, mode, element);
    if (rc == 0) rc = ApplyFetchRequests(*element, lock, watch);
    if (rc != 0) return rc;
    // The link is taken only after lock and watch succeeded. On failure the caller gets a null
    // pointer and has nothing to give back.
    element->Remember();
    *obj = element;
    return 0;
}

int OdObjectSet::odGet(OdOnDemand& ref, long pos, OdSeekMode mode, OdLockSpec* lock,
                       OdWatchSpec* watch) {
    OdObject* element = nullptr;
    const int rc = ReadElement(pos, mode, element);
    if (rc != 0) return rc;
    // The reference is set before the requests because they are made through it, so it names the
    // element even when one of them fails.
    ref = element;
    return ApplyFetchRequests(ref, lock, watch);
}

int OdObjectSet::Unget(OdObject* obj, OdLockSpec* lock, OdWatchSpec* watch) {
    if (!obj) return 0;
    // Lock and watch go first, because Forget may destroy the object and nothing may touch it
    // afterwards. The link is given back even if the release failed.
    const int rc = ReleaseFetchRequests(*obj, lock, watch);
    const int remaining = obj->Forget();
    // A positive result is not an error but the number of links left: giving back one of two
    // returns 1, the last one 0.
    return rc != 0 ? rc : remaining;
}

int OdObjectSet::Unget(OdOnDemand& ref, OdLockSpec* lock, OdWatchSpec* watch) {
    const int rc = ReleaseFetchRequests(ref, lock, watch);
    ref.Forget();
    return rc;
}

// ---- membership --------------------------------------------------------------------------------

int OdObjectSet::CheckTransaction(const OdTransactionResourceHandle& elementResource,
                                  const OdTransaction* elementTransaction) const {
    // A set without a resource and an element without a transaction go with anything. Two
    // different resources are refused only when the process does not use handle transactions.
    if (resource.IsEmpty() || !elementTransaction) return 0;
    if (elementResource == resource) return 0;
    return Behavior() != OdHANDLE_TRANSACTIONS ? OdERR_TRANS_MISMATCH : 0;
}

int OdObjectSet::CheckElementClass(const OdClassId& classId) {
    OdBase* base = GetBase();
    // Classes are checked only in databases that ask for type safety; otherwise every element
    // passes.
    if (!base || !base->BeTypeSafe()) return 0;
    int rc = 0;
    if (!derivedList) {
        if (!HasRep(2080)) return OdERR_INTERNAL;
        OdSetSection section(Rep);
        // Tested again inside the section, as another thread may have built the list between the
        // first test and this one.
        if (!derivedList) {
            OdMetaType* description = OdDescriptionOfClassId(base, GetDescId());
            // Without a description of the element class the check passes.
            if (!description) return 0;
            auto* list = new OdDerivedList;
            rc = OdFillDerivedList(list, description, base);
            derivedList = list;
        }
    }
    if (rc == 0 && !derivedList->IsDerivedFrom(classId)) return OdERR_NOT_DERIVED;
    return rc;
}

int OdObjectSet::AdmitObject(OdObject* obj) {
    if (!HasRep(2080)) return OdERR_INTERNAL;
    if (!obj) return OdERR_NO_VALID_REFERENCE;
    // Direct storage holds references, into which an object pointer does not fit.
    if (Rep->GetAccMethod() == OdDIRECT) return OdERR_INTERNAL;
    int rc = CheckTransaction(obj->GetResource(), obj->GetTransaction());
    if (rc != 0) return rc;
    // A set not yet bound to a transaction takes over that of the first object added. This comes
    // before the class check, which reads the set's own database.
    if (resource.IsEmpty() && obj->GetTransaction()) {
        rc = _Assign(obj->GetBase(), obj->GetTransaction());
        if (rc < 0) return rc;
    }
    return CheckElementClass(obj->GetClassId());
}

int OdObjectSet::AdmitReference(OdOnDemand& ref) {
    if (!HasRep(2080)) return OdERR_INTERNAL;
    if (!ref.IsAssigned()) return OdERR_NO_VALID_REFERENCE;
    // A reference needs a resource of its own as well as a target. Unlike AdmitObject, this does
    // not bind an unassigned set; AddReference does that after the object has been fetched.
    if (ref.GetResource().IsEmpty()) return OdERR_NOT_ASSIGNED;
    if (Rep->GetAccMethod() == OdDIRECT) return OdERR_INTERNAL;
    const int rc = CheckTransaction(ref.GetResource(), ref.GetResource().GetTransaction());
    return rc != 0 ? rc : CheckElementClass(ref.GetCurrentDescId());
}

int OdObjectSet::AddObject(OdObject* obj, bool atEnd) {
    int rc = AdmitObject(obj);
    if (rc != 0) return rc;
    OdSetSection section(Rep);
    // The set's locks and watches come before the link, so a refusal leaves the object's count and
    // the set unchanged.
    rc = ApplySetLocks(obj);
    if (rc != 0) return rc;
    // This link belongs to the set and keeps the element alive until Delete or Clear gives it
    // back.
    obj->Remember();
    return atEnd ? Rep->baseAppend(&obj) : Rep->baseInsert(&obj);
}

// The second argument is ignored here, in Insert and in Put.
int OdObjectSet::Append(OdObject* obj, int) { return AddObject(obj, true); }

int OdObjectSet::Insert(OdObject* obj, int) { return AddObject(obj, false); }

int OdObjectSet::Put(OdObject* obj, int) {
    // Admission comes before the deletion, so an object the set would refuse does not cost it the
    // current element.
    int rc = AdmitObject(obj);
    if (rc != 0) return rc;
    // Held across both steps so no other thread sees the set between them. Delete and Insert enter
    // the same section again, so it must allow re-entry by its owner.
    OdSetSection section(Rep);
    rc = Delete();
    return rc == 0 ? Insert(obj, 1) : rc;
}

int OdObjectSet::AddReference(OdOnDemand& ref, bool atEnd) {
    int rc = AdmitReference(ref);
    if (rc != 0) return rc;
    OdSetSection section(Rep);
    // The set's requests are made through the reference before the object is fetched, and only
    // when the set has a lock or watch code.
    if (lockCode != 0 || watchCode != 0) rc = ApplySetLocks(ref);
    if (rc != 0) return rc;
    OdObject* obj = nullptr;
    // Fetched without lock or watch requests, as those of the set were applied above.
    rc = ref.Get(obj, nullptr, nullptr, 1);
    if (rc != 0) return rc;
    if (!obj) return OdERR_NO_VALID_REFERENCE;
    if (resource.IsEmpty()) {
        // An unbound set prefers the database holding the reference and uses the reference's own
        // database only when there is no holder.
        OdBase* holder = ref.GetParentResource().GetBase();
        rc = _Assign(holder ? holder : ref.GetBase(), ref.GetResource().GetTransaction());
    }
    // The link count Get took becomes the set's.
    if (rc >= 0) rc = atEnd ? Rep->baseAppend(&obj) : Rep->baseInsert(&obj);
    // Only a negative result means the object was not added; then the link taken by Get is
    // returned. Positive results keep both the element and its link.
    if (rc < 0) ref.Unget(obj, nullptr, nullptr);
    return rc;
}

int OdObjectSet::Append(OdOnDemand& ref) { return AddReference(ref, true); }

int OdObjectSet::Insert(OdOnDemand& ref) { return AddReference(ref, false); }

int OdObjectSet::AppendReferences(const OdRef* refs, uint32_t count, OdBase* base,
                                  uint32_t& appended) {
    appended = 0;
    for (uint32_t i = 0; i < count; ++i) {
        OdOnDemand reference(refs[i], base);
        // The first nonzero result ends the loop without undoing earlier elements: if the third of
        // five references fails, appended is 2 and those two stay in the set.
        if (const int rc = Append(reference); rc != 0) return rc;
        ++appended;
    }
    return 0;
}

int OdObjectSet::Put(OdOnDemand& ref) {
    int rc = AdmitReference(ref);
    if (rc != 0) return rc;
    OdSetSection section(Rep);
    // As with objects, the reference is admitted before the current element is removed, and a
    // failed removal keeps the new one out.
    rc = Delete();
    return rc == 0 ? Insert(ref) : rc;
}

int OdObjectSet::Delete() {
    if (!Rep) return OdERR_INTERNAL;
    OdObject* removed = nullptr;
    int rc = 0;
    {
        OdSetSection section(Rep);
        OdObject* current = ObjectAt(Rep->GetCurrentPos());
        // If the set's locks cannot be removed, the element stays. Direct storage and a missing
        // current element give null here, so there is no link to give back later.
        if (current) rc = RemoveSetLocks(current);
        if (rc == 0) rc = Rep->Delete();
        if (rc == 0) removed = current;
    }
    // Forget takes the database's lock and may destroy the object, so it runs after this method's
    // own section has ended and only if the element really left the storage.
    if (removed) removed->Forget();
    return rc;
}

int OdObjectSet::Clear() {
    if (!Rep) return OdERR_INTERNAL;
    OdBase* base = GetBase();
    // A set whose database has closed keeps its elements; one that never had a database clears
    // in memory.
    if (!resource.IsEmpty() && (!base || base->GetState() != OdOPENED)) return OdERR_INTERNAL;
    if (Rep->GetNum() == 0) return 0;
    // The database's lock and the manager's section are taken before the set's section; keep this
    // order when adding code here.
    OdDatabaseGuard guard("OdObjectSet::Clear", 0, base);
    OdSetSection section(Rep);
    OdMgr* mgr = OdManagerOf(base);
    // A single element without lock or watch codes is not worth collecting for.
    const bool collect = mgr && (Rep->GetNum() > 1 || lockCode != 0 || watchCode != 0);
    // The call after the loop passes the opposite value, so the loop must not return early.
    if (collect) mgr->Collect(7, 3);
    const uint32_t count = Rep->GetNum();
    for (uint32_t i = 0; i < count; ++i) {
        if (OdObject* obj = ObjectAt(i)) {
            RemoveSetLocks(obj);  // errors ignored: the element goes anyway
            obj->Forget();
        }
    }
    if (collect) mgr->Collect(7, -3);
    // The storage is emptied last because the loop reads the object pointers from it. For direct
    // storage the loop finds no objects and this call does all the work.
    Rep->Clear();
    return 0;
}

// ---- lookup ------------------------------------------------------------------------------------

int OdObjectSet::baseFind(OdRef& ref) {
    if (!Rep) return OdERR_INTERNAL;
    if (Rep->GetNum() == 0) return OdERR_KEY_NOT_FOUND;
    OdSetSection section(Rep);
    const bool direct = Rep->GetAccMethod() == OdDIRECT;
    // Runs from the last element to the first, with three elements over 2, 1 and 0, so among
    // duplicates the one nearest the end is found.
    for (uint32_t i = Rep->GetNum(); i-- > 0;) {
        void* element = Rep->Element(i);
        if (!element) break;
        bool match;
        if (direct) {
            // References are compared as they stand, without fetching the objects they name.
            match = static_cast<OdOnDemand*>(element)->GetRef() == ref;
        } else {
            OdObject* obj = nullptr;
            std::memcpy(&obj, element, sizeof obj);
            if (!obj) continue;
            OdRef elementRef;
            obj->GetRef(elementRef);
            match = elementRef == ref;
        }
        // A hit also becomes the current element, so Delete or a fetch from the current position
        // acts on it.
        if (match) return Rep->Seek(static_cast<long>(i), OdSTART);
    }
    return OdERR_KEY_NOT_FOUND;
}

int OdObjectSet::Find(OdObject* obj) {
    if (!obj) return OdERR_NO_VALID_REFERENCE;
    // Unless transactions are chosen by handle, an object of another transaction cannot match a
    // bound set and is refused before the search.
    if (!resource.IsEmpty() && Behavior() != OdHANDLE_TRANSACTIONS &&
        obj->GetTransaction() != GetTransaction())
        return OdERR_TRANS_MISMATCH;
    OdRef ref;
    obj->GetRef(ref);
    OdBase* objectBase = obj->GetBase();
    OdBase* setBase = GetBase();
    // Short ids of other databases come from the directory of child databases, which this
    // library does not resolve yet.
    if (objectBase && setBase && objectBase != setBase) return OdERR_FOREIGN_UNRESOLVED;
    return baseFind(ref);
}

int OdObjectSet::Find(OdOnDemand& reference) {
    OdRef ref(reference.GetRef());
    OdBase* targetBase = reference.GetBase();
    // A bound reference may not have its database open yet. If opening fails, the search continues
    // with the reference alone.
    if (!targetBase && reference.IsBound() && reference.OpenForeignBase() == 0)
        targetBase = reference.GetBase();
    OdBase* setBase = GetBase();
    if (targetBase && setBase && targetBase != setBase) return OdERR_FOREIGN_UNRESOLVED;
    return baseFind(ref);
}

int OdObjectSet::Find(const OdObjId& id) {
    // An identity alone names no class, so the reference is completed with the set's element class
    // before the comparison.
    OdRef ref(id, 0, GetDescId());
    return baseFind(ref);
}
