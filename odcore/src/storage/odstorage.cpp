// Persistent byte streams: positioned reads and writes over a stream's clusters, the size with the
// clusters it needs, clusters lent for direct access, region locks mapped onto cluster locks,
// read-ahead, the collected store (one file-transaction level for many stores) and the stores of
// the stream and of the clusters its caches hold.
//
// Invariants: cluster k of the list has clusterNum k; a stream of size n holds (n - 1) / 4096 + 1
// clusters (one for n = 0); every cluster the stream touched and still needs is held by the
// plugged-in cache, the ring or the write-cluster holder, never by the list's references, so a
// cluster nobody holds has no unstored changes except after a reported failure.
#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odlockspec.h>
#include <odcore/odstorage.h>

#include <odbasics/oderror.h>
#include <odstore/transact.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

unsigned short OdStorage::readAhead = 10;

namespace {

_OdStorage* RecordOf(const OdStorage* stream) {
    return static_cast<_OdStorage*>(stream->transientMembers);
}

// Requests that ask for nothing, so that no default lock or watch applies to a stream's loads.
struct NoRequests {
    OdLockSpec lock{OdNO_LOCK_MODE, OdFLAT};
    OdWatchSpec watch;
    NoRequests() { watch.watchMode = 0; }
};

// A ring answer that counts as success: 0, 1 (already held), -1 (no cluster).
bool RingAccepted(int answer) { return answer == 0 || answer == 1 || answer == -1; }

// Keeps the first error, else the first warning.
void Note(int& result, int rc) {
    if (rc < 0 && result >= 0) result = rc;
    else if (rc > 0 && result == 0) result = rc;
}

constexpr unsigned long kMaxStreamSize = UINT32_MAX;

}  // namespace

// ---- construction and destruction -----------------------------------------------------------------

OdStorage::OdStorage() : cluster(nullptr) {
    auto* record = new _OdStorage(this);
    record->flags = IS_DIRTY;
    transientMembers = record;
}

OdStorage::OdStorage(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdObject(base, id, tuple), cluster(base) {
    transientMembers = new _OdStorage(this);
}

OdStorage::~OdStorage() {
    _OdStorage* record = RecordOf(this);
    if (!record) return;
    // Changes still held in memory reach the database before the clusters are let go; nothing
    // can be reported from here. The last Forget has stored them already (outside the locks).
    if (GetBase()) StoreBeforeTheEnd();
    if (record->cache) {
        record->cache->Empty();
        record->cache->Disconnect(this);
        record->cache = nullptr;
    }
    if (OdCluster* held = record->writeCluster) {
        record->writeCluster = nullptr;
        held->Forget();
    }
    OdStorageClusterCache& ring = record->recentClusters;
    for (unsigned short slot = 0; slot < ring.GetCount(); ++slot)
        if (OdCluster* held = ring.SlotAt(slot)) held->Forget();
    ring.Clear();
    transientMembers = nullptr;
    delete record;
}

OdOLEStorage::OdOLEStorage() { SetClusterCache(new OdOLEClusterCache); }

OdOLEStorage::OdOLEStorage(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdStorage(base, id, tuple) {
    SetClusterCache(new OdOLEClusterCache);
}

OdOLEStorage::~OdOLEStorage() {
    OdClusterCache* own = GetClusterCache();
    SetClusterCache(nullptr);
    delete own;
}

int OdStorage::Forget() {
    // The last holder: store what the caches hold before the object manager's Forget destroys
    // the stream under the database's reader lock, where a store would have to upgrade it.
    if (GetLinkCount() == 1 && RecordOf(this) && GetBase()) StoreBeforeTheEnd();
    return OdObject::Forget();
}

void OdStorage::StoreBeforeTheEnd() {
    StartCollectStore();
    StoreHeldClusters();
    Store(OdFLAT);
    EndCollectStore();
}

void OdStorage::NoteClusterAddress(const OdCluster* stored) {
    _OdStorage* record = RecordOf(this);
    if (!stored || stored->GetObjId().GetBlock() < 2) return;
    OdOnDemand* ref = cluster.ReferenceAt(stored->clusterNum);
    if (!ref) return;
    const OdRef& known = ref->GetRef();
    const OdObjId& id = stored->GetObjId();
    if (known.GetObjId().GetHigh() != id.GetHigh() || known.GetObjId().GetLow() != id.GetLow() ||
        known.GetObjId().GetBlock() == id.GetBlock())
        return;
    OdRef updated(id, known.GetDatabase(), known.GetClassId());
    // References equal by identity alone: the address is taken over through an empty one.
    OdRef none;
    ref->SetRef(none);
    ref->SetRef(updated);
    if (record) record->flags |= IS_DIRTY;
}

// ---- identity --------------------------------------------------------------------------------------

int OdStorage::Activate() { return 0; }

void* OdStorage::GetAddressPoint(const OdClassIdentifier& identity) const {
    if (identity.EqualWithoutVersion(GetClassIdentifier()) ||
        identity.EqualWithoutVersion(OdStorage::ClassIdentifier) ||
        identity.GetLocalClassId().GetClass() == 0)
        return const_cast<OdStorage*>(this);
    return nullptr;
}

uint16_t OdStorage::TransientFlags() const {
    const _OdStorage* record = RecordOf(this);
    return record ? record->flags : 0;
}

OdClusterCache* OdStorage::GetClusterCache() const {
    const _OdStorage* record = RecordOf(this);
    return record ? record->cache : nullptr;
}

OdStorageClusterCache* OdStorage::RecentClusters() const {
    _OdStorage* record = RecordOf(this);
    return record ? &record->recentClusters : nullptr;
}

void OdStorage::SetClusterCache(OdClusterCache* cache) {
    _OdStorage* record = RecordOf(this);
    if (!record) return;
    if (OdClusterCache* previous = record->cache) {
        // Emptying forgets the cached clusters: their changes are stored first.
        if (GetBase()) {
            StartCollectStore();
            for (unsigned long number = 0; number < previous->Size(); ++number) {
                if (OdCluster* held = previous->GetFrom(number)) {
                    held->Store(OdFLAT);
                    held->Forget();
                }
            }
            EndCollectStore();
        }
        previous->Empty();
        previous->Disconnect(this);
    }
    record->cache = cache;
}

// ---- clusters through the cache --------------------------------------------------------------------

namespace {

// Offers a cluster to the plugged-in cache: true when the cache keeps it (the extra link count
// GetFrom gave back at once).
bool OfferToCache(_OdStorage* record, OdCluster* cluster, unsigned long number) {
    if (!record || !record->cache || !cluster) return false;
    record->cache->PutInto(cluster, number);
    OdCluster* kept = record->cache->GetFrom(number);
    if (!kept) return false;
    kept->Forget();
    return kept == cluster;
}

// A cluster the stream holds already (the cache's or the ring's), with one link count for the
// caller, so that consecutive calls on one cluster do not go through the object manager; null
// when neither holds it. cached tells that it is the cache's.
OdCluster* HeldCluster(_OdStorage* record, unsigned long number, bool& cached) {
    cached = false;
    if (!record) return nullptr;
    if (record->cache) {
        if (OdCluster* kept = record->cache->GetFrom(number)) {
            cached = true;
            return kept;
        }
    }
    const OdStorageClusterCache& ring = record->recentClusters;
    for (unsigned short slot = 0; slot < ring.GetCount(); ++slot) {
        OdCluster* held = ring.SlotAt(slot);
        if (held && held->clusterNum == number) {
            held->Remember();
            return held;
        }
    }
    return nullptr;
}

}  // namespace

// ---- reading and writing ---------------------------------------------------------------------------

int OdStorage::ReadAt(unsigned long pos, void* buf, unsigned long len, unsigned long* read) {
    if (read) *read = 0;
    if (pos >= size || len == 0) return 0;
    if (!buf) return OdERR_ILLEGAL_PARAM;
    _OdStorage* record = RecordOf(this);
    if (size - pos <= len) len = size - pos;
    const unsigned long requested = len;
    unsigned long number = determineCluster(pos);
    unsigned long offset = determineOffset(pos);
    auto* destination = static_cast<char*>(buf);
    NoRequests none;
    int rc = 0;
    while (rc == 0 && len > 0) {
        const unsigned long chunk = std::min(len, OdCluster::DataSize - offset);
        OdCluster* current = nullptr;
        bool cached = false;
        {
            // The reader lock covers the load only: the ring's flush below stores, which needs
            // the writer lock, and a thread that upgrades its read hold blocks every other
            // reader that tries the same.
            MTXChecker lock("OdStorage::ReadAt", 0, GetBase());
            current = HeldCluster(record, number, cached);
            if (!current) {
                rc = cluster.Get(current, static_cast<long>(number), OdSTART, &none.lock,
                                 &none.watch);
                if (current) cached = OfferToCache(record, current, number);
            }
        }
        if (current && rc == 0 && !cached && record) {
            const int added = record->recentClusters.Add(current);
            if (!RingAccepted(added)) rc = added;
        }
        if (current && rc == 0) {
            std::memcpy(destination, current->data + offset, chunk);
            destination += chunk;
            len -= chunk;
            ++number;
            offset = 0;
        }
        if (current) current->Forget();
    }
    if (read) *read = requested - len;
    return rc;
}

int OdStorage::WriteAt(unsigned long pos, const void* buf, unsigned long len,
                       unsigned long* written) {
    if (written) *written = 0;
    if (len != 0 && !buf) return OdERR_ILLEGAL_PARAM;
    if (pos > kMaxStreamSize || len > kMaxStreamSize - pos) return OdERR_ILLEGAL_PARAM;
    _OdStorage* record = RecordOf(this);
    if (record && size < pos + len) {
        const int grown = Resize(pos + len, false);
        if (grown < 0) return grown;
    }
    const unsigned long requested = len;
    unsigned long number = determineCluster(pos);
    unsigned long offset = determineOffset(pos);
    auto* source = static_cast<const char*>(buf);
    NoRequests none;
    int rc = 0;
    while (rc == 0 && len > 0) {
        const unsigned long chunk = std::min(len, OdCluster::DataSize - offset);
        OdCluster* current = nullptr;
        bool cached = false;
        current = HeldCluster(record, number, cached);
        if (!current) {
            rc = cluster.Get(current, static_cast<long>(number), OdSTART, &none.lock, &none.watch);
            cached = current && OfferToCache(record, current, number);
        }
        if (current && rc == 0) {
            std::memcpy(current->data + offset, source, chunk);
            current->flags |= OdCluster::IS_DIRTY;
            if (!cached && record) {
                const int added = record->recentClusters.Add(current);
                if (!RingAccepted(added)) rc = added;
            }
            source += chunk;
            len -= chunk;
            ++number;
            offset = 0;
        }
        if (current) current->Forget();
    }
    if (written) *written = requested - len;
    return rc;
}

// ---- lending clusters ------------------------------------------------------------------------------

int OdStorage::LendCluster(OdCluster*& holder, unsigned long pos, unsigned long len, void** ptr,
                           unsigned long* avail, bool forWriting) {
    if (!ptr || !avail) return 0;
    *ptr = nullptr;
    *avail = 0;
    if (len == 0) return 0;
    if (forWriting) {
        if (pos > kMaxStreamSize || len > kMaxStreamSize - pos) return OdERR_ILLEGAL_PARAM;
        if (size < pos + len) {
            const int grown = Resize(pos + len, false);
            if (grown < 0) return grown;
        }
    }
    if (OdCluster* previous = holder) {
        if (forWriting && previous->Store(OdDEEP) >= 0) NoteClusterAddress(previous);
        holder = nullptr;
        previous->Forget();
    }
    NoRequests none;
    OdCluster* lent = nullptr;
    const int rc =
        cluster.Get(lent, static_cast<long>(determineCluster(pos)), OdSTART, &none.lock, &none.watch);
    if (rc != 0) return rc;
    if (!lent) return OdERR_NO_VALID_REFERENCE;
    holder = lent;
    const unsigned long offset = determineOffset(pos);
    *ptr = lent->data + offset;
    if (forWriting) lent->flags |= OdCluster::IS_DIRTY;
    *avail = std::min(OdCluster::DataSize - offset, static_cast<unsigned long>(size) - pos);
    return 0;
}

int OdStorage::AllocateForRead(OdStorageReadIterator& iterator, unsigned long pos,
                               unsigned long len, void** ptr, unsigned long* avail) {
    if (len > size || pos > size - len) return OdERR_END_OF_SET;
    if (!RecordOf(this)) return OdERR_STREAM_NO_TRANSIENT;
    return LendCluster(iterator.cluster, pos, len, ptr, avail, false);
}

int OdStorage::AllocateForWrite(unsigned long pos, unsigned long len, void** ptr,
                                unsigned long* avail) {
    _OdStorage* record = RecordOf(this);
    if (!record) return OdERR_STREAM_NO_RECORD_WRITE;
    return LendCluster(record->writeCluster, pos, len, ptr, avail, true);
}

// ---- the size --------------------------------------------------------------------------------------

int OdStorage::SetSize(unsigned long n) { return Resize(n, true); }

int OdStorage::Resize(unsigned long n, bool storeStream) {
    if (n > kMaxStreamSize) return OdERR_ILLEGAL_PARAM;
    MTXChecker lock("OdStorage::SetSize", 1, GetBase());
    _OdStorage* record = RecordOf(this);
    // Size 0 keeps one cluster, as every stream has at least one.
    const unsigned long need = n == 0 ? 1 : (n - 1) / OdCluster::DataSize + 1;
    unsigned long count = cluster.GetNum();
    NoRequests none;
    int rc = 0;
    bool changed = false;
    if (count > need) {
        while (count > need) {
            OdOnDemand* last = cluster.ReferenceAt(static_cast<uint32_t>(count - 1));
            if (!last || cluster.Seek(static_cast<long>(count - 1), OdSTART) != 0) {
                rc = OdERR_END_OF_SET;
                break;
            }
            // A cluster in memory is deleted as the object, so that a store queued for it in a
            // transaction goes with it.
            OdCluster* resident = nullptr;
            if (last->IsValid() && last->IsInMemory())
                cluster.Get(resident, 0, OdCURRENT, &none.lock, &none.watch);
            rc = resident ? resident->Delete(OdFLAT) : last->Delete(OdFLAT);
            if (rc == OdERR_OBJECT_DELETED || rc == OdERR_NO_VALID_REFERENCE) rc = 0;
            if (rc == 0) rc = cluster.Delete();
            if (resident) {
                if (rc == 0 && record) {
                    record->recentClusters.Remove(resident);
                    if (record->cache) record->cache->RemoveFrom(resident->clusterNum);
                    // A deleted cluster stored again through the holder would come back.
                    if (record->writeCluster == resident) {
                        record->writeCluster = nullptr;
                        resident->Forget();
                    }
                    resident->flags = static_cast<uint16_t>(resident->flags & ~OdCluster::IS_DIRTY);
                }
                resident->Forget();
            }
            if (rc < 0) break;
            rc = 0;
            --count;
        }
        changed = true;
        if (record) record->flags |= IS_DIRTY;
    } else {
        while (rc == 0 && count < need) {
            auto* fresh = new OdCluster();
            fresh->clusterNum = static_cast<uint32_t>(count);
            fresh->flags = OdCluster::IS_DIRTY;
            rc = fresh->Assign(GetBase(), nullptr);
            if (rc == 0) rc = cluster.Append(fresh);
            if (rc != 0) {
                fresh->Forget();
                break;
            }
            const bool cached = OfferToCache(record, fresh, count);
            ++count;
            if (!cached && record) {
                const int added = record->recentClusters.Add(fresh);
                if (!RingAccepted(added)) rc = added;
            }
            // The cluster lives on through the cache or the ring and is reached through the list.
            fresh->Forget();
        }
        if (size != n) {
            changed = true;
            if (record) record->flags |= IS_DIRTY;
        }
    }
    if (rc == 0 && changed) {
        size = static_cast<uint32_t>(n);
        if (storeStream) rc = Store(OdFLAT);
    }
    return rc;
}

// ---- storing ---------------------------------------------------------------------------------------

int OdStorage::Store(OdDepthMode depth) {
    _OdStorage* record = RecordOf(this);
    if (!record) return OdObject::Store(depth);
    if (record->writeCluster) record->writeCluster->Store(OdFLAT);
    if (!(record->flags & IS_DIRTY)) return 0;
    record->flags = static_cast<uint16_t>(record->flags & ~IS_DIRTY);
    const int rc = OdObject::Store(depth);
    if (rc < 0) record->flags |= IS_DIRTY;
    return rc;
}

int OdStorage::StoreHeldClusters() {
    _OdStorage* record = RecordOf(this);
    if (!record) return 0;
    int result = 0;
    auto store = [&](OdCluster* held) {
        const int rc = held->Store(OdFLAT);
        Note(result, rc);
        if (rc >= 0) NoteClusterAddress(held);
    };
    if (record->writeCluster) store(record->writeCluster);
    if (OdClusterCache* cache = record->cache) {
        for (unsigned long number = 0; number < cache->Size(); ++number) {
            if (OdCluster* held = cache->GetFrom(number)) {
                store(held);
                held->Forget();
            }
        }
    }
    const OdStorageClusterCache& ring = record->recentClusters;
    for (unsigned short slot = 0; slot < ring.GetCount(); ++slot)
        if (OdCluster* held = ring.SlotAt(slot)) store(held);
    return result;
}

int OdStorage::Flush() {
    MTXChecker lock("OdStorage::Flush", 1, GetBase());
    _OdStorage* record = RecordOf(this);
    StartCollectStore();
    int rc = 0;
    if (OdClusterCache* cache = record ? record->cache : nullptr) {
        for (unsigned long number = 0; rc == 0 && number < cache->Size(); ++number) {
            if (OdCluster* held = cache->GetFrom(number)) {
                rc = held->Store(OdFLAT);
                if (rc >= 0) NoteClusterAddress(held);
                held->Forget();
            }
        }
    }
    if (record) {
        // A store that failed in the ring is a change lost: it is reported like the others.
        Note(rc, record->recentClusters.StoreAndRelease());
        record->recentClusters.Clear();
    }
    // The stream last, so that its list names the clusters' record addresses.
    Note(rc, Store(OdFLAT));
    // The level is ended also after a failure: every store in it is complete on its own, and a
    // level left open would hold every later write of the database back.
    const int ended = EndCollectStore();
    if (rc >= 0 && ended != 0) rc = ended;
    return rc;
}

// ---- collected store -------------------------------------------------------------------------------

void OdStorage::StartCollectStore() {
    _OdStorage* record = RecordOf(this);
    if (!record || (record->flags & COLLECTSTORE_ACTIVE)) return;
    OdBase* base = GetBase();
    TransactionManager* files = base ? base->InternalTransaction() : nullptr;
    if (!files) return;
    // Only a level that was begun may be committed later.
    if (files->Begin(0) < 0) return;
    record->flags |= COLLECTSTORE_ACTIVE;
}

int OdStorage::EndCollectStore() {
    _OdStorage* record = RecordOf(this);
    if (!record || !(record->flags & COLLECTSTORE_ACTIVE)) return 0;
    OdBase* base = GetBase();
    if (!base) return OdERR_NOT_ASSIGNED;
    TransactionManager* files = base->InternalTransaction();
    if (!files) return OdERR_NO_FILE_TRANSACTIONS;
    record->flags = static_cast<uint16_t>(record->flags & ~COLLECTSTORE_ACTIVE);
    // The manager answers the level that remains: only a negative answer is a failure.
    const int committed = files->Commit(0);
    return committed < 0 ? base->MapOperationalErrorCodes(committed) : 0;
}

// ---- read-ahead ------------------------------------------------------------------------------------

void OdStorage::ActivateReadAhead() {
    _OdStorage* record = RecordOf(this);
    if (!record || (record->flags & READAHEAD_ACTIVE)) return;
    cluster.SetReadAhead(readAhead);
    record->flags |= READAHEAD_ACTIVE;
}

// ---- region locks ----------------------------------------------------------------------------------

int OdStorage::RegionStep(unsigned long pos, unsigned long len, unsigned short mode, bool unlock,
                          unsigned long& done) {
    done = 0;
    if (pos > size) return OdERR_END_OF_SET;
    OdLockSpec request(mode, OdFLAT);
    unsigned long number = determineCluster(pos);
    unsigned long offset = determineOffset(pos);
    while (len > 0) {
        OdOnDemand* ref = cluster.ReferenceAt(static_cast<uint32_t>(number));
        if (!ref) return OdERR_END_OF_SET;
        const int rc = unlock ? ref->Unlock(&request) : ref->Lock(&request);
        if (rc != 0) return rc;
        const unsigned long step = std::min(len, OdCluster::DataSize - offset);
        done += step;
        len -= step;
        ++number;
        offset = 0;
    }
    return 0;
}

int OdStorage::LockRegion(unsigned long pos, unsigned long len, unsigned short mode) {
    unsigned long locked = 0;
    const int rc = RegionStep(pos, len, mode, false, locked);
    if (rc != 0 && locked > 0) {
        unsigned long unlocked = 0;
        RegionStep(pos, locked, mode, true, unlocked);
    }
    return rc;
}

int OdStorage::UnlockRegion(unsigned long pos, unsigned long len, unsigned short mode) {
    unsigned long unlocked = 0;
    return RegionStep(pos, len, mode, true, unlocked);
}
