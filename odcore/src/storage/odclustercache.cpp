// Cluster caches of byte streams: the pluggable cache's base (caches nothing), the cache of
// compound-document streams (clusters 0 to 9 by number) and the recent-clusters ring of every
// stream, which stores its changed clusters in one collected store when its last slot fills.
#include <odcore/odstorage.h>

#include <odbasics/oderror.h>

// ---- the pluggable cache -------------------------------------------------------------------------

OdClusterCache::~OdClusterCache() { OdClusterCache::Empty(); }

// These defaults take no link on a cluster and GetFrom misses for every number, so a caller has to
// be ready to get the cluster another way.
void OdClusterCache::PutInto(OdCluster*, unsigned long) {}
OdCluster* OdClusterCache::GetFrom(unsigned long) { return nullptr; }
void OdClusterCache::RemoveFrom(unsigned long) {}
void OdClusterCache::HandsOff(unsigned long) {}
void OdClusterCache::Empty() {}
unsigned long OdClusterCache::Size() { return 0; }
void OdClusterCache::Connect(OdStorage*) {}
void OdClusterCache::Disconnect(OdStorage*) {}

// ---- the cache of compound-document streams -------------------------------------------------------

OdOLEClusterCache::OdOLEClusterCache() : slots(new OdCluster* [SlotCount] {}) {}

// Empty gives back the link of each occupied slot before the array goes; the null left in slots
// makes the other methods return at their first test.
OdOLEClusterCache::~OdOLEClusterCache() {
    Empty();
    delete[] slots;
    slots = nullptr;
}

// An occupied slot owns one link, taken by Remember. A number of SlotCount or more is ignored
// without an error, and putting the same cluster again returns early so that its link count does
// not grow.
void OdOLEClusterCache::PutInto(OdCluster* cluster, unsigned long number) {
    if (!slots || !cluster || number >= SlotCount) return;
    OdCluster*& slot = slots[number];
    if (slot == cluster) return;
    if (slot) {
        // The slot is cleared before Forget, so the cache never points at a cluster whose link it
        // has given up.
        OdCluster* previous = slot;
        slot = nullptr;
        previous->Forget();
    }
    cluster->Remember();
    slot = cluster;
}

// The extra Remember is for the caller, who gives it back with Forget; the slot keeps its own
// link.
OdCluster* OdOLEClusterCache::GetFrom(unsigned long number) {
    if (!slots || number >= SlotCount || !slots[number]) return nullptr;
    slots[number]->Remember();
    return slots[number];
}

void OdOLEClusterCache::RemoveFrom(unsigned long number) {
    if (!slots || number >= SlotCount || !slots[number]) return;
    OdCluster* cluster = slots[number];
    slots[number] = nullptr;
    cluster->Forget();
}

// Unlike RemoveFrom this calls no Forget: the link PutInto took stays on the cluster and passes to
// the caller.
void OdOLEClusterCache::HandsOff(unsigned long number) {
    if (slots && number < SlotCount) slots[number] = nullptr;
}

void OdOLEClusterCache::Empty() {
    for (unsigned long number = 0; number < SlotCount; ++number) RemoveFrom(number);
}

// ---- the recent-clusters ring ----------------------------------------------------------------------

OdStorageClusterCache::OdStorageClusterCache(OdStorage* owner, unsigned short count)
    : slots(new OdCluster* [count == 0 ? 1 : count] {}),
      count(count == 0 ? 1 : count),
      owner(owner) {}

// Clear neither stores nor calls Forget, so clusters still in the ring must be flushed before this
// runs.
OdStorageClusterCache::~OdStorageClusterCache() {
    Clear();
    delete[] slots;
}

// Gives -1 for null, 1 for a cluster already held, otherwise the result of Advance. Slots from
// next onwards are empty, so the assignment overwrites no held link.
int OdStorageClusterCache::Add(OdCluster* cluster) {
    if (!cluster) return -1;
    if (Contains(cluster)) return 1;
    slots[next] = cluster;
    cluster->Remember();
    return Advance();
}

// With count 4 the first three additions return 0 and the fourth stores all four; with count 1
// each addition stores at once.
int OdStorageClusterCache::Advance() {
    if (next + 1 >= count) {
        const int rc = Flush();
        Clear();
        return rc;
    }
    ++next;
    return 0;
}

bool OdStorageClusterCache::Contains(const OdCluster* cluster) const {
    for (unsigned short slot = 0; slot < count; ++slot)
        if (slots[slot] == cluster) return true;
    return false;
}

// Leaves a hole and does not move next back; the cluster is let go without being stored.
int OdStorageClusterCache::Remove(OdCluster* cluster) {
    if (!cluster) return 0;
    for (unsigned short slot = 0; slot < count; ++slot) {
        if (slots[slot] != cluster) continue;
        slots[slot] = nullptr;
        cluster->Forget();
    }
    return 0;
}

void OdStorageClusterCache::Clear() {
    for (unsigned short slot = 0; slot < count; ++slot) slots[slot] = nullptr;
    next = 0;
}

// Clear must follow, as Advance and SetSize do: the slots still hold pointers whose links have
// been given back.
int OdStorageClusterCache::Flush() {
    if (!owner) return OdERR_NOT_ASSIGNED;
    owner->StartCollectStore();
    const int rc = StoreAndRelease();
    const int ended = owner->EndCollectStore();
    // A store error wins over the end of the collection: -3 and -5 give -3, while 0 and -5 give
    // -5.
    return rc < 0 || ended == 0 ? rc : ended;
}

int OdStorageClusterCache::StoreAndRelease() {
    int rc = 0;
    for (unsigned short slot = 0; slot < count; ++slot) {
        OdCluster* cluster = slots[slot];
        if (!cluster) continue;
        // After a failed store the rest is only let go: holding it on would keep clusters that
        // the following Clear drops from the ring without giving their link counts back.
        if (rc >= 0) {
            const int stored = cluster->Store(OdFLAT);
            if (stored != 0 && rc == 0) rc = stored;
            if (stored >= 0 && owner) owner->NoteClusterAddress(cluster);
        }
        cluster->Forget();
    }
    return rc;
}

// The old ring is flushed while its array and count still match. A size of 0 becomes 1, so slot 0
// always exists for Add.
void OdStorageClusterCache::SetSize(unsigned short newCount) {
    Flush();
    Clear();
    delete[] slots;
    count = newCount == 0 ? 1 : newCount;
    slots = new OdCluster* [count] {};
    Clear();
}

// Counts occupied slots instead of using next, because Remove leaves holes below it.
unsigned short OdStorageClusterCache::Held() const {
    unsigned short held = 0;
    for (unsigned short slot = 0; slot < count; ++slot)
        if (slots[slot]) ++held;
    return held;
}

// ---- the reader's holder --------------------------------------------------------------------------

void OdStorageReadIterator::Release() {
    // Clearing the member first makes a second Release do nothing.
    OdCluster* held = cluster;
    cluster = nullptr;
    if (held) held->Forget();
}
