// The level-0 object descriptor: client infos, lock and watch entries, the strongest lock, and
// the grant, release and access rules over them.
#include <odcore/odobjdesc.h>
#include <odcore/odbucket.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobjmgr.h>

#include <odbasics/oderror.h>

#include "odblockcache_p.h"
#include "odlocalbucketof_p.h"
#include "odwritingbucket_p.h"

#include <optional>
#include <vector>

namespace {

// Unlinks item from a single-linked list whose items link through `next` of the given base.
template <typename Item>
void Unlink(Item*& head, Item* item) {
    for (Item** link = &head; *link; link = reinterpret_cast<Item**>(&(*link)->next)) {
        if (*link == item) {
            *link = static_cast<Item*>(item->next);
            item->next = nullptr;
            return;
        }
    }
}

template <typename Item>
void Append(Item*& head, Item* item) {
    Item** link = &head;
    while (*link) link = reinterpret_cast<Item**>(&(*link)->next);
    *link = item;
}

template <typename Item>
Item* NextOf(Item* item) {
    return static_cast<Item*>(item->next);
}

bool LockGiven(OdLockDesc* const* lock) {
    return lock && *lock && (*lock)->mode != OdNO_LOCK_MODE;
}
bool WatchGiven(OdWatchDesc* const* watch) {
    return watch && *watch && (*watch)->mode != 0;
}

// An identical request joins a granted entry: without a parent it counts once more (2001),
// through a deep walk it adds the parent (2000). The request learns the entry's count.
template <typename Entry>
int JoinGranted(Entry& granted, Entry& request, OdObjDesc* parent) {
    int answer;
    if (!parent) {
        ++granted.count;
        answer = OdLOCK_COUNT_CHANGED;
    } else {
        granted.AddParent(parent);
        answer = OdLOCK_PARENT_CHANGED;
    }
    request.count = granted.count;
    return answer;
}

}  // namespace

// ---- client infos and key registrations ----

void* OdClientInfo::operator new(size_t size) { return OdTakeBlockFor<OdClientInfo>(size); }

void OdClientInfo::operator delete(void* block, size_t size) {
    OdGiveBlockOf<OdClientInfo>(block, size);
}

void OdClientInfo::AddRegistration(uint16_t loadFlag) {
    ++registrations;
    if (loadFlag && loads < 0xFE) ++loads;
}

void OdClientInfo::DropRegistration(uint16_t loadFlag) {
    if (loadFlag && loads) --loads;
    if (registrations) --registrations;
}

OdKeyRegs& OdKeyRegs::operator=(const OdKeyRegs& other) {
    if (this == &other) return *this;
    if (!other.file) {
        delete file;
        file = nullptr;
        return *this;
    }
    Provide();
    if (other.file->Size() > 0)
        file->Put(other.file, static_cast<uint32_t>(other.file->Size()), 0);
    return *this;
}

OdKeyReg* OdKeyRegs::Rewind() {
    if (file) file->Seek(0, 0, nullptr);
    return file;
}

OdKeyReg* OdKeyRegs::Provide() {
    if (!file) file = new OdKeyReg;
    return file;
}


// ---- base descriptor ----

OdObjDesc::~OdObjDesc() { flags = 0xFFFF; }

int OdObjDesc::RefAt(int i, OdRef& out, uint32_t& refFlags) const {
    if (i < 0 || static_cast<size_t>(i) >= references.size()) return 1;
    out = references[static_cast<size_t>(i)].ref;
    refFlags = references[static_cast<size_t>(i)].flags;
    return 0;
}

OdObjDesc* OdObjDesc::GetTop() {
    OdObjDesc* top = this;
    while (top->upper) top = top->upper;
    return top;
}

bool OdObjDesc::NeedsRead() const {
    bool current = (flags & OdDESC_REFS_READ) && (flags & OdDESC_KEYS_REGISTERED);
    bool rolledBack =
        (flags & OdDESC_ABORTED) && (flags & (OdDESC_REFS_CHANGED | OdDESC_KEYS_CHANGED));
    return !current || rolledBack;
}

// ---- level-0 descriptor ----

void* OdObjectDesc::operator new(size_t size) { return OdTakeBlockFor<OdObjectDesc>(size); }

void OdObjectDesc::operator delete(void* block, size_t size) {
    OdGiveBlockOf<OdObjectDesc>(block, size);
}

OdObjectDesc::OdObjectDesc(const OdRef& reference, OdMetaTypeHandle* classHandle,
                           OdObjMgr* manager)
    : reference(reference), classHandle(classHandle), manager(manager) {}

OdObjectDesc::~OdObjectDesc() {
    while (clients) {
        OdClientInfo* info = clients;
        clients = info->next;
        delete info;
    }
    while (watches) {
        OdWatchListEntry* entry = watches;
        watches = NextOf(entry);
        delete entry;
    }
    while (locks) {
        OdLockListEntry* entry = locks;
        locks = NextOf(entry);
        delete entry;
    }
    maxLock.Reset();
}

bool OdObjectDesc::HasClients(int n) {
    int count = 0;
    for (OdClientInfo* info = clients; info && count < n; info = info->next) ++count;
    return count >= n;
}

int16_t OdObjectDesc::CurrentUser() const {
    return manager ? manager->CurrentUser() : OdUSER_ANY;
}

OdClientInfo* OdObjectDesc::FindClientInfo(uint32_t t, int* position) const {
    int n = 0;
    for (OdClientInfo* info = clients; info; info = info->next, ++n) {
        if (info->transaction == t) {
            if (position) *position = n;
            return info;
        }
    }
    if (position) *position = n;
    return nullptr;
}

OdClientInfo* OdObjectDesc::ClientInfoAt(int n) const {
    OdClientInfo* info = clients;
    while (info && n-- > 0) info = info->next;
    return info;
}

OdLockListEntry* OdObjectDesc::LockAt(int n) const {
    OdLockListEntry* entry = locks;
    while (entry && n-- > 0) entry = NextOf(entry);
    return entry;
}

OdWatchListEntry* OdObjectDesc::WatchAt(int n) const {
    OdWatchListEntry* entry = watches;
    while (entry && n-- > 0) entry = NextOf(entry);
    return entry;
}

int OdObjectDesc::AddClientInfo(OdClientInfo* info) {
    Append(clients, info);
    return 0;
}

int OdObjectDesc::RemoveClientInfo(OdClientInfo* info) {
    Unlink(clients, info);
    delete info;
    return 0;
}

int OdObjectDesc::AddLock(OdLockListEntry& request, OdObjDesc* parent) {
    int r = maxLock.AsEntry().IsCompatible(request);
    if (r == -1) return OdERR_LOCK_REFUSED;
    for (OdLockListEntry* e = locks; e; e = NextOf(e)) {
        if (e->IsSame(request)) return JoinGranted(*e, request, parent);
        // The requester holds the strongest lock, so the others' entries must be looked at.
        if (r == 0 && e->IsCompatible(request) == -1) return OdERR_LOCK_REFUSED;
    }
    if (OdClassLockRegistry* registry = manager ? manager->GetClassLocks() : nullptr) {
        int registered = registry->RegisterObjectLock(*this, request);
        if (registered < 0) return registered;
    }
    auto* entry = new OdLockListEntry(&request);
    if (parent) entry->AddParent(parent);
    entry->count = 1;
    Append(locks, entry);
    request.count = 1;
    return 0;
}

int OdObjectDesc::RemoveLock(OdLockListEntry& request, OdObjDesc* parent, uint16_t force) {
    OdLockListEntry* e = locks;
    while (e && !e->IsSame(request)) e = NextOf(e);
    if (!e) return OdERR_UNLOCK_FAILED;
    if (!parent && e->count > 1) {
        request.count = --e->count;
        return OdLOCK_COUNT_CHANGED;
    }
    if (force == 0) {
        e->RemoveParent(parent);
        if (e->HasParents() || request.origin == this) {
            request.count = 1;
            return OdLOCK_PARENT_CHANGED;
        }
    }
    request.count = 0;
    Unlink(locks, e);
    int result = 0;
    if (OdClassLockRegistry* registry = manager ? manager->GetClassLocks() : nullptr)
        result = registry->UnRegisterObjectLock(*this, *e);
    delete e;
    return result;
}

void OdObjectDesc::RecomputeMaxLock() {
    maxLock.Reset();
    for (OdLockListEntry* e = locks; e; e = NextOf(e))
        if (maxLock.mode == OdNO_LOCK_MODE || maxLock.mode < e->mode) maxLock.Take(*e);
}

int OdObjectDesc::AddWatch(OdWatchListEntry& request, OdObjDesc* parent) {
    for (OdWatchListEntry* e = watches; e; e = NextOf(e)) {
        if (e->IsSame(request)) return JoinGranted(*e, request, parent);
    }
    auto* entry = new OdWatchListEntry(&request);
    if (parent) entry->AddParent(parent);
    entry->count = 1;
    Append(watches, entry);
    request.count = 1;
    return 0;
}

int OdObjectDesc::RemoveWatch(OdWatchListEntry& request, OdObjDesc* parent, uint16_t force) {
    OdWatchListEntry* taken = nullptr;
    OdWatchListEntry* onlyMatch = nullptr;
    int matches = 0;
    for (OdWatchListEntry* e = watches; e; e = NextOf(e)) {
        if (e->mode != request.mode || e->depth != request.depth || e->owner != request.owner)
            continue;
        ++matches;
        onlyMatch = e;
        if (!taken && e->callbackId == request.callbackId) taken = e;
    }
    if (!taken && matches == 1) taken = onlyMatch;
    if (!taken) return OdERR_UNWATCH_FAILED;
    if (!parent && taken->count > 1) {
        request.count = --taken->count;
        return OdLOCK_COUNT_CHANGED;
    }
    if (force == 0) {
        taken->RemoveParent(parent);
        if (taken->HasParents() || (request.origin != reference) == 0) {
            request.count = 1;
            return OdLOCK_PARENT_CHANGED;
        }
    }
    request.count = 0;
    Unlink(watches, taken);
    delete taken;
    return 0;
}

int OdObjectDesc::CheckRights(uint32_t t, uint16_t access) {
    if ((flags & OdDESC_DELETED) && (access & (OdACCESS_DELETE | OdACCESS_READ)))
        return OdERR_OBJECT_DELETED;
    if (!manager || !manager->IsAuthorizationEnabled()) return 0;
    // With authorization on, a right must be shown: no client info or an unset rights word
    // grants nothing.
    OdClientInfo* info = FindClientInfo(t);
    if (!info || !info->HasRights()) return OdERR_NO_RIGHT;
    uint16_t needed = 0;
    if (access & OdACCESS_READ) needed |= OdRIGHT_READ;
    if (access & OdACCESS_WRITE) needed |= OdRIGHT_WRITE;
    if (access & OdACCESS_DELETE) needed |= OdRIGHT_DELETE;
    if (needed == 0) return OdERR_NO_RIGHT;
    return (info->rights & needed) == needed ? 0 : OdERR_NO_RIGHT;
}

int OdObjectDesc::CheckAccess(uint32_t t, uint16_t access) {
    if ((flags & OdDESC_DELETED) && (access & (OdACCESS_DELETE | OdACCESS_READ)) &&
        !(flags & OdDESC_ABORTED))
        return OdERR_OBJECT_DELETED;
    // Without lock entries and with a strongest lock that is no persistent one, nothing reads
    // the user: the answer is the strongest lock's rule for its owner or for the others (a
    // fresh descriptor, every load's, has the reset one). The same rule as below, in line.
    if (!locks && maxLock.persistent != 1) {
        if (maxLock.owner == t) return 0;  // the holder's answers 1 and 0 both grant here
        return (access & maxLock.mode) == access ? 0 : OdERR_NO_ACCESS;
    }
    int16_t u = CurrentUser();
    int r = maxLock.AsEntry().CheckAccess(access, t, u);
    if (r == -1) return OdERR_NO_ACCESS;
    if (r == 1) return 0;
    for (OdLockListEntry* e = locks; e; e = NextOf(e))
        if (e->CheckAccess(access, t, u) == -1) return OdERR_NO_ACCESS;
    return 0;
}

bool OdObjectDesc::IsSole(uint32_t t) const {
    if (!clients) return true;
    if (clients->next) return false;
    return clients->transaction == t;
}

int OdObjectDesc::TestLock(const OdLockDesc* lock) {
    if (!lock || lock->mode == OdNO_LOCK_MODE) return 0;
    if (lock->mode == OdLOCK_EXCLUSIVE_SOLE && !IsSole(lock->owner)) return OdERR_NO_ACCESS;
    if (!locks) return 0;
    OdLockListEntry request(lock);
    if (!request.origin) request.origin = this;
    int r = maxLock.AsEntry().IsCompatible(request);
    if (r == -1) return OdERR_LOCK_REFUSED;
    for (OdLockListEntry* e = locks; e; e = NextOf(e)) {
        if (e->IsSame(request)) return 0;
        if (r == 0 && e->IsCompatible(request) == -1) return OdERR_LOCK_REFUSED;
    }
    return 0;
}

// Steps shared by Register and LockWatch once the checks of each have passed: grant the lock
// and the watch, find or make the client info, count, or undo.
int OdObjectDesc::GrantSteps(uint32_t t, OdLockDesc** lock, OdWatchDesc** watch,
                             OdObjDesc* parent, bool registration, uint16_t loadFlag,
                             OdClientInfo** info) {
    bool haveLock = LockGiven(lock);
    bool haveWatch = WatchGiven(watch);
    OdLockListEntry localLock(haveLock ? *lock : nullptr);
    // Most grants carry no watch: its entry (with a reference) is made only for one.
    std::optional<OdWatchListEntry> localWatch;
    if (haveWatch) localWatch.emplace(*watch);
    int lockResult = 0;
    int watchResult = 0;
    if (haveLock) {
        if (registration) {
            int rights = CheckRights(t, OdLockModeAccess(localLock.mode));
            if (rights != 0) return rights;
        }
        lockResult = AddLock(localLock, parent);
        if (lockResult < 0) return lockResult;
    }
    if (haveWatch) watchResult = AddWatch(*localWatch, parent);

    int result = 0;
    OdClientInfo* client = FindClientInfo(t);
    if (!client) {
        // No implicit rights for anyone, transaction 0 included: rights come from the storage
        // layer's class rights only.
        client = new OdClientInfo(t);
        AddClientInfo(client);
    }
    if (haveLock && lockResult == OdLOCK_PARENT_CHANGED) *lock = nullptr;
    if (haveWatch && watchResult == OdLOCK_PARENT_CHANGED) *watch = nullptr;
    if (registration) {
        if (client->loads != 0) result = OdLOCK_ALREADY_LOADED;
        client->AddRegistration(loadFlag);
    }
    if (haveLock && *lock) {
        ++client->locks;
        if (maxLock.mode == OdNO_LOCK_MODE || maxLock.mode < localLock.mode)
            maxLock.Take(localLock);
    }
    if (haveWatch && *watch) ++client->watches;
    if (haveLock && lockResult == OdLOCK_COUNT_CHANGED) *lock = nullptr;
    if (haveWatch && watchResult == OdLOCK_COUNT_CHANGED) *watch = nullptr;
    if (info) *info = client;
    return result;
}

int OdObjectDesc::Register(uint32_t t, OdLockDesc** lock, OdWatchDesc** watch, uint16_t access,
                           uint16_t loadFlag, OdObjDesc* parent, OdClientInfo** info) {
    while (parent && parent->GetLevel() != 0) parent = parent->GetLower();
    if (LockGiven(lock) && !(*lock)->origin) (*lock)->origin = this;
    if (LockGiven(lock) && (*lock)->mode == OdLOCK_EXCLUSIVE_SOLE && !IsSole(t))
        return OdERR_NO_ACCESS;
    int r = CheckAccess(t, access);
    if (r != 0) return r;
    return GrantSteps(t, lock, watch, parent, true, loadFlag, info);
}

int OdObjectDesc::LockWatch(OdLockDesc** lock, OdWatchDesc** watch, OdObjDesc* parent) {
    uint32_t t;
    if (LockGiven(lock))
        t = (*lock)->owner;
    else if (WatchGiven(watch))
        t = (*watch)->owner;
    else
        return 0;
    if (LockGiven(lock) && (*lock)->mode == OdLOCK_EXCLUSIVE_SOLE && HasClients(2))
        return OdERR_NO_ACCESS;
    while (parent && parent->GetLevel() != 0) parent = parent->GetLower();
    if (LockGiven(lock) && !(*lock)->origin) (*lock)->origin = this;
    return GrantSteps(t, lock, watch, parent, false, 0, nullptr);
}

int OdObjectDesc::Unlock(OdLockDesc* lock, OdObjDesc* parent, uint16_t force) {
    if (!lock) return OdERR_UNLOCK_FAILED;
    if (!lock->origin) lock->origin = this;
    OdLockListEntry request(lock);
    int r = RemoveLock(request, parent, force);
    if (r < 0) return r;
    if (OdClientInfo* info = FindClientInfo(lock->owner)) {
        info->DecLocks();
        if (info->IsEmpty()) RemoveClientInfo(info);
    }
    if (!locks)
        maxLock.Reset();
    else if (request.count == 0 && maxLock.mode == lock->mode)
        RecomputeMaxLock();
    if (r != OdLOCK_PARENT_CHANGED) TellUnlocked(*lock);
    // The count the entry still stands for, whether or not the object has a class handle.
    if (r == OdLOCK_PARENT_CHANGED) return OdLOCK_PARENT_CHANGED;
    return static_cast<int>(request.count);
}

int OdObjectDesc::UnsetWatch(OdWatchDesc* watch, OdObjDesc* parent, uint16_t force) {
    if (!watch) return OdERR_UNWATCH_FAILED;
    OdWatchListEntry request(watch);
    int r = RemoveWatch(request, parent, force);
    if (r < 0) return r;
    if (OdClientInfo* info = FindClientInfo(watch->owner)) {
        info->DecWatches();
        if (info->IsEmpty()) RemoveClientInfo(info);
    }
    return r != 0 ? r : static_cast<int>(request.count);
}

int OdObjectDesc::Unregister(uint32_t t, uint16_t loadFlag) {
    OdClientInfo* info = FindClientInfo(t);
    if (!info) return OdERR_NO_CLIENT_ENTRY;
    info->DropRegistration(loadFlag);
    if (info->IsEmpty()) {
        RemoveClientInfo(info);
        if (clients && !clients->next && clients->transaction == 0) return RemoveClient(0);
    }
    return 0;
}

int OdObjectDesc::RemoveClient(uint32_t t) {
    OdClientInfo* info = FindClientInfo(t);
    if (!info) return OdERR_NO_CLIENT_ENTRY;
    info->DropRegistration(1);
    if (info->locks != 0) {
        OdClassLockRegistry* registry = manager ? manager->GetClassLocks() : nullptr;
        for (OdLockListEntry** link = &locks; *link;) {
            OdLockListEntry* e = *link;
            if (e->owner != t) {
                link = reinterpret_cast<OdLockListEntry**>(&e->next);
                continue;
            }
            *link = NextOf(e);
            // The class-level count of the entry goes with it, or the class would stay locked.
            if (registry) registry->UnRegisterObjectLock(*this, *e);
            delete e;
        }
        if (!locks)
            maxLock.Reset();
        else if (maxLock.owner == t || maxLock.user == CurrentUser())
            RecomputeMaxLock();
    }
    if (info->watches != 0) {
        for (OdWatchListEntry** link = &watches; *link;) {
            OdWatchListEntry* e = *link;
            if (e->owner != t) {
                link = reinterpret_cast<OdWatchListEntry**>(&e->next);
                continue;
            }
            *link = NextOf(e);
            delete e;
        }
    }
    RemoveClientInfo(info);
    if (clients && !clients->next && clients->transaction == 0 && t != 0) return RemoveClient(0);
    return 0;
}

void OdObjectDesc::TellUnlocked(const OdLockDesc& lock) {
    // The bucket tells the watchers of the object and of its class. It is only looked up, never
    // opened here: opening takes the object manager's section, which is never entered while the
    // descriptors' section is held. A lock was placed through the bucket, so it is open.
    // An object without class handle was never reached through a bucket: nobody is told.
    if (!classHandle) return;
    OdMgr* storage = manager ? manager->GetObjectManager() : nullptr;
    const OdClassId& id = *classHandle->GetDescId();
    // The bucket a write runs in stands for the map's answer where the map holds it.
    OdLocalBucket* local = storage && &id != OdInvalidClassId()
                               ? OdWritingBucketFor(storage, id.GetClass())
                               : nullptr;
    OdBucket* bucket = nullptr;
    if (!local && storage && storage->GetBucket(id, bucket, 0) == 0)
        local = OdLocalBucketOf(bucket);
    if (local) {
        local->NotifyWatchers(reference, OdWATCH_UNLOCK, nullptr, 0, this, 0, 0, lock.depth,
                              lock.mode);
        return;
    }
    if (HasWatches()) NotifyWatchers(OdWATCH_UNLOCK, nullptr, 0, 0, lock.depth, lock.mode);
}

int OdObjectDesc::NotifyWatchers(uint16_t event, const void* objectData, uint32_t ownerFilter,
                                 uint32_t ownerExcluded, OdDepthMode depth, uint16_t lockMode) {
    if ((lockMode & OdLOCK_WRITE_IMPLICIT) == OdLOCK_WRITE_IMPLICIT ||
        (lockMode & OdLOCK_DELETE_IMPLICIT) == OdLOCK_DELETE_IMPLICIT)
        return 0;
    OdWatchNoteSink* sink = manager ? manager->GetNoteSink() : nullptr;
    if (!sink) return 0;
    // The notes go to copies of the entries taken first: a note may take its watch off (a watch
    // nobody is registered for any more is removed as its note finds no callback), which frees
    // the entry and, with the last watch, may free this descriptor.
    struct Note {
        OdWatchDesc watch;
        uint16_t kind;
        const void* data;
    };
    std::optional<Note> inlineNotes[4];
    std::vector<Note> moreNotes;
    int count = 0;
    const uint32_t storer =
        ownerFilter ? ownerFilter : (manager ? manager->CurrentTransaction() : 0);
    for (OdWatchListEntry* e = watches; e; e = NextOf(e)) {
        if (ownerFilter != 0 && e->owner != ownerFilter) continue;
        if (ownerExcluded != 0 && e->owner == ownerExcluded) continue;
        if ((e->mode & event) == 0) continue;
        Note note{OdWatchDesc(*e), event, nullptr};
        if (event == OdWATCH_STORE && (e->mode & 0x03) == 0x03 && storer != e->owner) {
            note.kind = 3;
            note.data = objectData;
        }
        if (count < 4)
            inlineNotes[count].emplace(note);
        else
            moreNotes.push_back(note);
        ++count;
    }
    const OdRef object = reference;
    int result = 0;
    for (int i = 0; i < count; ++i) {
        const Note& note = i < 4 ? *inlineNotes[i] : moreNotes[static_cast<size_t>(i - 4)];
        OdWatchSpec spec(&note.watch);
        result = sink->Watch(note.watch.owner, object, note.watch.origin, note.kind, depth,
                             lockMode, spec, note.data);
    }
    return result;
}
