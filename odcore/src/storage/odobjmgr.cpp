// The client object manager: the sorted descriptor list, registration of transactions on
// objects, the tree release of locks and watches, the clean-up of a transaction and the
// generation of file transactions.
#include <odcore/odobjmgr.h>

#include <odcore/odobjstate.h>

#include <odcore/odbase.h>
#include <odcore/odtransaction.h>

#include <odbasics/oderror.h>
#include <odsys/odthreadmgr.h>

#include "odidorder_p.h"

#include <odbasics/odvarray.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Enters the sections in the order given and leaves them in reverse.
class SectionScope {
public:
    SectionScope(const OdObjMgr& manager, bool withObjectManager, const char* caller)
        : manager(manager), outer(withObjectManager), caller(caller) {
        // The descriptors' section is entered last when both are taken. Taking the outer one while
        // already holding the inner would reverse the order and could deadlock with a thread
        // entering them this way round.
        if (outer) manager.BeginSection(OdCSOdMgr, caller);
        manager.BeginSection(OdCSObjMgr, caller);
    }
    ~SectionScope() {
        manager.EndSection(OdCSObjMgr, caller);
        if (outer) manager.EndSection(OdCSOdMgr, caller);
    }
    // A copy would leave the same sections a second time in its destructor.
    SectionScope(const SectionScope&) = delete;
    SectionScope& operator=(const SectionScope&) = delete;

private:
    const OdObjMgr& manager;
    bool outer;
    const char* caller;
};

// Reports file-transaction events to the manager, then passes them on.
class ObjMgrTransactionCallback : public TransactionCallback {
public:
    explicit ObjMgrTransactionCallback(OdObjMgr* manager) : manager(manager) {}
    // The manager is told first, so its generation has already moved on when the base class's
    // Started runs. The answer is 0 whatever the base class returns.
    int Started() override {
        manager->StartedTransaction();
        TransactionCallback::Started();
        return 0;
    }
    int Committed() override {
        manager->CommittedTransaction();
        TransactionCallback::Committed();
        return 0;
    }
    int Aborted() override {
        manager->AbortedTransaction();
        TransactionCallback::Aborted();
        return 0;
    }

private:
    OdObjMgr* manager;
};

}  // namespace

OdClassLockRegistry::~OdClassLockRegistry() = default;
OdWatchNoteSink::~OdWatchNoteSink() = default;

// ---- the sorted list ----

OdObjDescList::OdObjDescList(uint32_t capacity) { places.reserve(capacity); }

OdObjDescList::~OdObjDescList() { Clear(); }

// Deletes the descriptors, which the list owns, in the live range that starts at head. Swapping
// with an empty vector also gives the storage back, which clearing the vector would not do.
int OdObjDescList::Clear() {
    for (uint32_t i = 0; i < count; ++i) delete places[head + i].descriptor;
    std::vector<Place>().swap(places);
    head = 0;
    count = 0;
    Publish();
    return 0;
}

// On a bad index out is left as it was.
int OdObjDescList::GetDesc(uint32_t i, OdObjectDesc*& out) const {
    if (i >= count) return ODVA_ERR_INDEX;
    out = places[head + i].descriptor;
    return 0;
}

// Shifts the whole list up by half its length so that inserts near the start have free places. It
// expects head to be 0. With 100 descriptors, room is 50, the vector holds at least 151 places and
// the entries end up at 50 to 149. Without memory nothing has moved and head stays 0.
bool OdObjDescList::OpenFrontRoom() {
    const uint32_t room = count / 2;
    try {
        if (places.size() < size_t{room} + count + 1) places.resize(size_t{room} + count + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memmove(places.data() + room, places.data(), sizeof(Place) * count);
    head = room;
    return true;
}

// Takes ownership of the descriptor only on success. The position must be the one SearchDesc gave
// for this reference, because neither the key order nor a duplicate is checked here.
int OdObjDescList::InsertDesc(uint32_t i, OdObjectDesc* descriptor) {
    if (i > count || count == 0xFFFFFFFFu) return ODVA_ERR_INDEX;
    const uint32_t before = i;
    const uint32_t after = count - i;
    // The result can be ignored: if no room could be made, head is still 0 and the insert goes
    // through the back branch below.
    if (head == 0 && before < after && count >= kMinFrontRoom) OpenFrontRoom();
    // Moves the shorter side. With 10 entries, head 4 and i 2, head becomes 3 and two places slide
    // down instead of eight sliding up.
    if (head > 0 && before < after) {
        --head;
        std::memmove(First(), First() + 1, sizeof(Place) * before);
    } else {
        if (places.size() == size_t{head} + count) {
            try {
                // Doubling keeps repeated inserts cheap, and the second term covers an empty
                // vector: the constructor only reserves capacity, so the first insert finds size 0
                // and makes 16 places.
                places.resize(std::max<size_t>(places.size() * 2, size_t{head} + count + 16));
            } catch (const std::bad_alloc&) {
                return ODVA_ERR_NOMEM;
            }
        }
        std::memmove(First() + i + 1, First() + i, sizeof(Place) * after);
    }
    // The list holds level-0 descriptors only: their references are read without the virtual
    // call.
    First()[i] = {RefOrderKey(*descriptor->OdObjectDesc::GetRef()), descriptor};
    ++count;
    Publish();
    return 0;
}

// With a descriptor given, the element is deleted along with its place. With null only the place
// goes, and the object stays alive in the caller's hands.
int OdObjDescList::RemoveDesc(uint32_t i, OdObjectDesc* descriptor) {
    if (i >= count) return OdERR_NOT_A_PARENT;
    OdObjectDesc* element = First()[i].descriptor;
    if (descriptor) {
        ODAX_ASSERT(descriptor == element);
        if (descriptor == element) delete element;
    }
    const uint32_t before = i;
    const uint32_t after = count - 1 - i;
    // Closes the gap from the shorter side, as the insert does. Removing index 2 of 10 moves the
    // two entries in front up by one and advances head; removing index 8 moves the single entry
    // behind it down.
    if (before < after) {
        std::memmove(First() + 1, First(), sizeof(Place) * before);
        ++head;
    } else {
        std::memmove(First() + i, First() + i + 1, sizeof(Place) * after);
    }
    --count;
    Publish();
    // Once the free places in front outnumber the descriptors, they go back to the start (the
    // move is paid for by the removals that made those places).
    if (head > count) {
        // Since head is greater than count here, source and target do not overlap. For a list that
        // has become empty nothing is moved and only head returns to 0.
        std::memmove(places.data(), First(), sizeof(Place) * count);
        head = 0;
    }
    return 0;
}

// On a miss, out is untouched but position still receives the place where the reference belongs,
// possibly count itself, ready for InsertDesc. A match is decided by the key alone, so two
// different references must not share a key.
int OdObjDescList::SearchDesc(const OdRef& reference, OdObjectDesc*& out, uint32_t* position) {
    // A lower bound over the keys without a branch on the comparison: each step keeps the half
    // that holds the first key not below the one asked for.
    const uint64_t key = RefOrderKey(reference);
    const Place* const first = First();
    uint32_t at = 0;
    if (count > 0) {
        const Place* base = first;
        uint32_t n = count;
        // For keys 10, 20, 30, 40, 50 and a wanted 35, base moves to 30 (n 3), then stays there as
        // 40 is not below 35 (n 2, then 1). Since 30 is below 35, the position becomes 2 + 1 = 3.
        while (n > 1) {
            const uint32_t half = n / 2;
            base = base[half].key < key ? base + half : base;
            n -= half;
        }
        at = static_cast<uint32_t>(base - first) + (base->key < key ? 1u : 0u);
    }
    if (position) *position = at;
    if (at < count && first[at].key == key) {
        out = first[at].descriptor;
        return 0;
    }
    return OdERR_NO_OBJECT_ENTRY;
}

// ---- the manager ----

OdObjMgr::OdObjMgr(OdBase* base) : base(base), descriptors(100) {}

// Clearing in the body deletes the descriptors, which point back to this manager, while its
// members still exist.
OdObjMgr::~OdObjMgr() { descriptors.Clear(); }

// Without a base or a thread manager no section is entered. EndSection makes the same test, so the
// answer must not change between a begin and its end.
void OdObjMgr::BeginSection(uint32_t section, const char* caller) const {
    if (base && base->GetThreadMgr()) base->GetThreadMgr()->BeginCriticalSection(section, caller);
}

void OdObjMgr::EndSection(uint32_t section, const char* caller) const {
    if (base && base->GetThreadMgr()) base->GetThreadMgr()->EndCriticalSection(section, caller);
}

// With a base but no running transaction the answer is 0; ownTransaction counts only for a manager
// without a base.
uint32_t OdObjMgr::CurrentTransaction() const {
    if (!base) return ownTransaction;
    OdTransaction* transaction = base->CurrentTransaction();
    return transaction ? transaction->GetIdentity() : 0;
}

int16_t OdObjMgr::CurrentUser() const {
    // A served client's transaction acts for its client's user; anything else for the user of
    // this process's log-in (any user while nobody logged in).
    if (clientDirectory) {
        OdStateClient client;
        if (clientDirectory->FindClient(CurrentTransaction(), client)) return client.user;
    }
    return loggedInUser.load();
}

int OdObjMgr::CurrentLevel() const {
    if (!base) return 0;
    OdTransactionResource* resource = base->CurrentTransactionResource();
    return resource ? resource->GetLevel() : 0;
}

// Looks the transaction up once and derives both answers from it, so the level belongs to the
// identity returned. The level stays 0 when there is no transaction or no resource for this base.
uint32_t OdObjMgr::CurrentTransactionAndLevel(int16_t& level) const {
    level = 0;
    if (!base) return ownTransaction;
    OdTransaction* current = base->CurrentTransaction();
    OdTransactionResource* resource = current ? current->GetResource(base) : nullptr;
    if (resource) level = static_cast<int16_t>(resource->GetLevel());
    return current ? current->GetIdentity() : 0;
}

int OdObjMgr::SearchInfo(const OdRef& reference, OdObjDesc*& out) {
    // No descriptor at all as the last change left the list: none for the reference either,
    // answered without the section (a scan asks for every record it reads).
    if (descriptors.CountSeen() == 0) return OdERR_NO_OBJECT_ENTRY;
    SectionScope scope(*this, false, "OdObjMgr::SearchInfo");
    OdObjectDesc* found = nullptr;
    int r = descriptors.SearchDesc(reference, found, nullptr);
    // The section ends on return, and from then on this lookup does nothing to keep the descriptor
    // alive; a pin does.
    if (r == 0) out = found;
    return r;
}

// Enters no section itself, so an index holds only as long as the caller keeps the list from
// changing.
int OdObjMgr::GetDescAt(uint32_t i, OdObjDesc*& out) const {
    OdObjectDesc* found = nullptr;
    int r = descriptors.GetDesc(i, found);
    if (r == 0) out = found;
    return r;
}

void OdObjMgr::Pin(OdObjectDesc* descriptor) {
    if (!descriptor) return;
    SectionScope scope(*this, true, "OdObjMgr::Pin");
    descriptor->Pin();
}

// Dropping the last pin frees the descriptor if it has no clients either, so the caller must not
// use the pointer afterwards.
void OdObjMgr::Unpin(OdObjectDesc* descriptor) {
    if (!descriptor) return;
    SectionScope scope(*this, true, "OdObjMgr::Unpin");
    descriptor->Unpin();
    if (!descriptor->Pinned()) RemoveIfUnused(descriptor, true, 0);
}

// Removes and deletes the descriptor once neither a client nor a pin needs it. Without
// searchAgain, position must still be its present place. The answer 0 covers both a kept and a
// removed descriptor, and the caller must already hold the descriptors' section.
int OdObjMgr::RemoveIfUnused(OdObjectDesc* descriptor, bool searchAgain, uint32_t position) {
    if (descriptor->HasClients(1) || descriptor->Pinned()) return 0;
    if (searchAgain) {
        OdObjectDesc* found = nullptr;
        // The pointer is compared too, so that another descriptor listed under the same reference
        // is not removed in its stead.
        if (descriptors.SearchDesc(*descriptor->GetRef(), found, &position) != 0 ||
            found != descriptor) {
            ODAX_ASSERT(0);
            return OdERR_NO_OBJECT_ENTRY;
        }
    }
    int r = descriptors.RemoveDesc(position, descriptor);
    ODAX_ASSERT(r == 0);
    return r;
}

int OdObjMgr::RegisterClient(const OdRef& reference, uint32_t t, OdObjDesc*& descriptor,
                             OdLockDesc* lock, OdWatchDesc* watch, uint16_t access,
                             uint16_t loadFlag, OdMetaTypeHandle* classHandle,
                             OdClientInfo** info) {
    if (info) *info = nullptr;
    SectionScope scope(*this, true, "OdObjMgr::RegisterClient");
    uint32_t position = 0;
    OdObjectDesc* found = nullptr;
    bool created = false;
    // A failed search leaves the insert place in position, and holding the section keeps it valid
    // for the insert and for a removal after a refusal.
    if (descriptors.SearchDesc(reference, found, &position) != 0) {
        found = new OdObjectDesc(reference, classHandle, this);
        int r = descriptors.InsertDesc(position, found);
        if (r != 0) {
            // The list did not take the descriptor, so it is still owned here.
            delete found;
            descriptor = nullptr;
            return r;
        }
        created = true;
    }
    descriptor = found;
    // Register sets the lock and watch pointers to null when a request joins an existing entry.
    // Only this method's own parameters change, not the caller's. Without a parent, an identical
    // request raises the entry's count.
    int r = found->Register(t, &lock, &watch, access, loadFlag, nullptr, info);
    if (!created) return r;
    // A refused first registration must not leave a descriptor without clients in the list.
    // Removing it also frees the client info, so both outputs are set to null.
    if (r < 0) {
        int removed = descriptors.RemoveDesc(position, found);
        ODAX_ASSERT(removed == 0);
        descriptor = nullptr;
        if (info) *info = nullptr;
        return r;
    }
    return OdNEW_OBJECT_DESC;
}

int OdObjMgr::GetObjectInfo(const OdRef& reference, OdObjectState* state,
                            const OdClientId* client) {
    if (!state || state->GetKind() == OdOBJSTATE_LOCKENTRY ||
        state->GetKind() == OdOBJSTATE_WATCHENTRY)
        return OdERR_ILLEGAL_PARAM;
    SectionScope scope(*this, false, "OdObjMgr::GetObjectInfo");
    OdObjectDesc* found = nullptr;
    const int r = descriptors.SearchDesc(reference, found, nullptr);
    if (r != 0) return r;
    // Filled while the section is held, so the descriptor cannot be removed from the list
    // meanwhile.
    state->Fill(found, client);
    return 0;
}

int OdObjMgr::UnregisterClient(const OdRef& reference, uint32_t t, uint16_t loadFlag) {
    SectionScope scope(*this, false, "OdObjMgr::UnregisterClient");
    uint32_t position = 0;
    OdObjectDesc* found = nullptr;
    int r = descriptors.SearchDesc(reference, found, &position);
    if (r != 0) return r;
    r = found->Unregister(t, loadFlag);
    // Runs even if t had no entry, and keeps the descriptor if other clients or a pin remain. The
    // result stays that of Unregister.
    RemoveIfUnused(found, false, position);
    return r;
}

// Does both steps in one stay in the sections. The descriptor found by reference and the pinned
// one may differ, so each is tested for removal by itself.
int OdObjMgr::UnregisterAndUnpin(const OdRef& reference, uint32_t t, uint16_t loadFlag,
                                 OdObjectDesc* pinned) {
    SectionScope scope(*this, true, "OdObjMgr::UnregisterAndUnpin");
    uint32_t position = 0;
    OdObjectDesc* found = nullptr;
    int r = descriptors.SearchDesc(reference, found, &position);
    const bool listed = r == 0;
    if (listed) {
        r = found->Unregister(t, loadFlag);
        // This may free found. Afterwards it is only compared with pinned, never dereferenced.
        RemoveIfUnused(found, false, position);
    }
    if (!pinned) return r;
    pinned->Unpin();
    if (pinned->Pinned()) return r;
    // Still at the position searched when it is the descriptor found there: a pinned one was
    // not removed, so nothing before it moved.
    if (listed && found == pinned)
        RemoveIfUnused(pinned, false, position);
    else
        RemoveIfUnused(pinned, true, 0);
    return r;
}

int OdObjMgr::UnLockWatch(const OdRef& reference, const OdLockSpec* lock,
                          const OdWatchSpec* watch) {
    uint32_t owner = CurrentTransaction();
    OdLockDesc lockEntry(lock, owner, CurrentUser());
    OdWatchDesc watchEntry(watch, owner);
    // A request without a mode becomes null, which the tree release takes as nothing to do for
    // that half.
    OdLockDesc* lockArg = lock && lock->mode != OdNO_LOCK_MODE ? &lockEntry : nullptr;
    OdWatchDesc* watchArg = watch && watch->watchMode != 0 ? &watchEntry : nullptr;
    // Starts with no parent, so a counted entry first loses one count. With force 1, an entry at
    // its last count goes even if parents are still noted on it.
    return UnLockWatchTree(reference, lockArg, watchArg, nullptr, 1);
}

// Releases the lock and watch on one object, then follows its references as far as each depth
// allows. It enters the sections again on every recursion, so they must allow nested entry by the
// same thread.
int OdObjMgr::UnLockWatchTree(const OdRef& reference, OdLockDesc* lock, OdWatchDesc* watch,
                              OdObjDesc* parent, uint16_t force) {
    SectionScope scope(*this, true, "OdObjMgr::UnLockWatchTree");
    int lockResult = 0;
    int watchResult = 0;
    uint32_t position = 0;
    OdObjectDesc* descriptor = nullptr;
    if (descriptors.SearchDesc(reference, descriptor, &position) != 0) {
        if (lock) lockResult = OdERR_UNLOCK_FAILED;
        if (watch) watchResult = OdERR_UNWATCH_FAILED;
    } else if (!(descriptor->IsMarked() && force != 0)) {
        OdObjDesc* d = descriptor;
        // Within a nested transaction that owns the strongest lock, the watch and the references
        // are taken from the topmost descriptor, while the lock is still released on the level-0
        // one.
        if (CurrentLevel() > 0 && descriptor->upper &&
            descriptor->GetMaxLockOwner() == CurrentTransaction())
            d = descriptor->GetTop();
        bool lockGoesOn = false;
        bool watchGoesOn = false;
        if (lock) {
            // Set once at the start of the walk. The same lock struct is handed down, so the
            // descriptors below see this object as the origin.
            if (!lock->origin) lock->origin = descriptor;
            lockResult = descriptor->Unlock(lock, parent, force);
            // Only a result of 0 means the entry is gone. An entry counted twice answers 1 on the
            // first release and the objects below keep their locks; the second release answers 0
            // and goes on down.
            lockGoesOn = lockResult == 0 && lock->depth != OdFLAT;
        }
        if (watch) {
            watchResult = d->UnsetWatch(watch, parent, force);
            watchGoesOn = watchResult == 0 && watch->depth != OdFLAT;
        }
        // The mark ends cycles: only the call that set it walks the references and may remove the
        // descriptor. A reference leading back here cannot free it during the outer walk.
        if (!descriptor->IsMarked()) {
            descriptor->Mark();
            bool walked = false;
            if (lockGoesOn || watchGoesOn) {
                walked = true;
                OdRef ref;
                uint32_t refFlags = 0;
                for (int i = 0; d->RefAt(i, ref, refFlags) == 0; ++i) {
                    const OdObjId& id = ref.GetObjId();
                    if ((id.GetLow() == 0 && id.GetHigh() == 0) ||
                        ref.GetClassId().GetClass() == 0 ||
                        ref.GetDatabase() != 0)
                        continue;
                    // How far each request reaches along this reference.
                    auto reaches = [refFlags](OdDepthMode depth) {
                        if (depth == OdFLAT) return false;
                        // Tested before the depth limits, so a reference with this flag is
                        // followed even for a shallow request, or when it is also on demand.
                        if (refFlags & OdREF_FOLLOW_SHALLOW) return true;
                        if (depth == OdSHALLOW) return false;
                        if (depth == OdNO_ONDEMAND && (refFlags & OdREF_ON_DEMAND)) return false;
                        return true;
                    };
                    // Lock and watch are narrowed separately: one may stop at this reference while
                    // the other continues.
                    OdLockDesc* nextLock = lockGoesOn && reaches(lock->depth) ? lock : nullptr;
                    OdWatchDesc* nextWatch =
                        watchGoesOn && reaches(watch->depth) ? watch : nullptr;
                    // The result is dropped, as an object below may well have no descriptor or no
                    // such entry. Passing d as parent skips the count step, so with force 0 only
                    // this parent is taken off and an entry with other parents stays.
                    if (nextLock || nextWatch)
                        UnLockWatchTree(ref, nextLock, nextWatch, d, force);
                }
            }
            descriptor->Unmark();
            // The recursion may have removed other descriptors and shifted the list, so after a
            // walk the position must be searched again.
            RemoveIfUnused(descriptor, walked, position);
        }
    }
    // Errors of this object are reported, the lock's before the watch's. Positive answers, such as
    // a count still held, become 0.
    if (lockResult < 0) return lockResult;
    if (watchResult < 0) return watchResult;
    return 0;
}

int OdObjMgr::Clean(uint32_t t) {
    SectionScope scope(*this, false, "OdObjMgr::Clean");
    // Runs from the end because a removal at i moves only the indexes above it: dropping 2 of 0 to
    // 2 leaves 0 and 1 to visit. An empty list ends the loop at once.
    for (uint32_t i = descriptors.GetCount(); i-- > 0;) {
        OdObjectDesc* descriptor = nullptr;
        if (descriptors.GetDesc(i, descriptor) != 0) continue;
        descriptor->RemoveClient(t);  // -2051 when t never had it: nothing to drop
        RemoveIfUnused(descriptor, false, i);
    }
    return 0;
}

// A null transaction cleans up the entries of transaction 0.
int OdObjMgr::Clean(const OdTransaction* transaction) {
    return Clean(transaction ? transaction->GetIdentity() : 0u);
}

void OdObjMgr::StartedTransaction() {
    ++generation;
    // When the counter wraps round it goes on to 1, so no started transaction gets generation 0.
    if (generation == 0) ++generation;
}

void OdObjMgr::AbortedTransaction() {
    SectionScope scope(*this, false, "OdObjMgr::AbortedTransaction");
    // Each listed descriptor is marked, whichever transactions are registered on it.
    for (uint32_t i = 0; i < descriptors.GetCount(); ++i) {
        OdObjectDesc* descriptor = nullptr;
        if (descriptors.GetDesc(i, descriptor) == 0) descriptor->MarkAborted(generation);
    }
}

// The caller receives a newly allocated callback, with next kept as the one it holds. The callback
// stores the bare manager pointer, so the manager must outlive it.
TransactionCallback* OdObjMgr::CreateTransactionCallback(OdObjMgr* manager,
                                                         TransactionCallback* next) {
    auto* callback = new ObjMgrTransactionCallback(manager);
    callback->heldCallback = next;
    return callback;
}
