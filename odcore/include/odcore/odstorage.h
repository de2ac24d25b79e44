// Persistent byte streams: the cluster caches of a stream and its transient record. A stream
// (OdStorage, odkernelclasses.h) keeps an unstructured run of bytes of any size in its database
// as an ordered list of 4096-byte clusters (OdCluster); byte p lies in cluster p / 4096 at offset
// p % 4096. Clusters are ordinary persistent objects: loaded on demand, locked, stored and deleted
// through the object interface inside the database's transactions.
//
// Between calls a stream keeps clusters in memory in two places: a pluggable cache
// (OdClusterCache; OdOLEStorage plugs an OdOLEClusterCache in that keeps clusters 0 to 9), and its
// own ring of recently used clusters (OdStorageClusterCache, 10 slots) for the clusters the cache
// did not take. A held cluster carries one link count of its holder (Remember), given back with
// Forget. When the ring's last slot fills, it stores its changed clusters in one collected store
// (one file-transaction level of the database) and lets every cluster go.
//
// None of these has a lock of its own: the stream uses them under the database's locks or, where
// it takes none, from the one thread that owns the stream.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odkernelclasses.h>

#include <cstdint>

// Results of streams.
inline constexpr int OdERR_STREAM_NO_TRANSIENT = -2099;   // AllocateForRead without transient record
inline constexpr int OdERR_STREAM_NO_RECORD_WRITE = -1;   // AllocateForWrite without transient record
inline constexpr int OdERR_NO_FILE_TRANSACTIONS = -2093;  // the database has no file-transaction manager

// The pluggable cluster cache. This base caches nothing. The stream relies on this contract:
// PutInto offers a cluster under its number; GetFrom hands the cached cluster of a number out
// with one more link count for the caller (or null); RemoveFrom lets go of the cluster of a number
// and gives the cache's link count back; HandsOff lets go of it without giving it back; Empty
// removes everything; Size is the number of cluster numbers (from 0) that OdStorage::Flush asks
// GetFrom for. Connect and Disconnect are told of the stream (the stream calls Disconnect when it
// unplugs the cache or ends, never Connect). The creator owns a cache.
class ODCORE_EXPORT OdClusterCache {
public:
    OdClusterCache() = default;
    OdClusterCache(const OdClusterCache&) = default;
    OdClusterCache& operator=(const OdClusterCache&) = default;
    // Calls Empty (this class's: a derived cache empties itself in its own destructor).
    virtual ~OdClusterCache();

    virtual void PutInto(OdCluster* cluster, unsigned long number);
    virtual OdCluster* GetFrom(unsigned long number);
    virtual void RemoveFrom(unsigned long number);
    virtual void HandsOff(unsigned long number);
    virtual void Empty();
    virtual unsigned long Size();
    virtual void Connect(OdStorage* storage);
    virtual void Disconnect(OdStorage* storage);
};

// The cache of compound-document streams: slot n holds cluster n for n below SlotCount, for as
// long as the stream lives; other numbers are not cached. Every operation does nothing when the
// slot table is missing.
class ODCORE_EXPORT OdOLEClusterCache : public OdClusterCache {
public:
    static constexpr unsigned long SlotCount = 10;

    OdOLEClusterCache();
    // Empty, then the table is freed.
    ~OdOLEClusterCache() override;
    OdOLEClusterCache(const OdOLEClusterCache&) = delete;
    OdOLEClusterCache& operator=(const OdOLEClusterCache&) = delete;

    // With a cluster and a number below SlotCount: another cluster in the slot is forgotten; the
    // new one goes in and is remembered. The cluster the slot holds already changes nothing.
    void PutInto(OdCluster* cluster, unsigned long number) override;
    // The cluster of the slot remembered once more for the caller, or null.
    OdCluster* GetFrom(unsigned long number) override;
    // The slot's cluster is forgotten and the slot emptied.
    void RemoveFrom(unsigned long number) override;
    // The slot is emptied; its cluster keeps the link count.
    void HandsOff(unsigned long number) override;
    // RemoveFrom for every slot.
    void Empty() override;
    unsigned long Size() override { return SlotCount; }

private:
    OdCluster** slots = nullptr;
};

// The recent-clusters ring of one stream: count slots (at least 1), next the slot the next
// addition fills. Filling the last slot flushes the ring: its changed clusters are stored in one
// collected store of the owner and every cluster is let go. A ring of count slots therefore holds
// at most count - 1 clusters between calls. Destroying or clearing the ring neither stores nor
// forgets what it holds.
class ODCORE_EXPORT OdStorageClusterCache {
public:
    // count 0 is taken as 1.
    OdStorageClusterCache(OdStorage* owner, unsigned short count);
    // Clear, then the table is freed.
    ~OdStorageClusterCache();
    OdStorageClusterCache(const OdStorageClusterCache&) = delete;
    OdStorageClusterCache& operator=(const OdStorageClusterCache&) = delete;

    // -1 for null; 1 when a slot holds the cluster already (nothing changes); otherwise the
    // cluster goes into slot next, is remembered, and Advance's result is returned.
    int Add(OdCluster* cluster);
    // Moves next on; at the last slot Flush and Clear run instead: the flush's result, else 0.
    int Advance();
    bool Contains(const OdCluster* cluster) const;
    // Every slot holding the cluster is emptied and the cluster forgotten once per slot; next
    // stays: 0.
    int Remove(OdCluster* cluster);
    // Every slot emptied without forgetting; next 0.
    void Clear();
    // Stores the clusters of all slots (a cluster stores only when changed) in one collected
    // store of the owner and forgets each, in slot order. A failed store stops the storing but
    // every later cluster is still forgotten (its changes are lost) and the store's error is
    // returned; otherwise the end of the collected store's result. -2012 without owner (nothing
    // forgotten). The slots themselves are not emptied.
    int Flush();
    // Flush's walk without the collected store: the caller opens and ends it.
    int StoreAndRelease();
    // Flush (result not used), Clear, a table of count slots (0 taken as 1), Clear.
    void SetSize(unsigned short count);

    unsigned short GetCount() const { return count; }
    unsigned short GetNext() const { return next; }
    // The cluster in a slot, or null.
    OdCluster* SlotAt(unsigned short slot) const { return slot < count ? slots[slot] : nullptr; }
    // The clusters the slots hold.
    unsigned short Held() const;

private:
    OdCluster** slots = nullptr;
    unsigned short count = 1;
    unsigned short next = 0;
    OdStorage* owner = nullptr;
};

// A reader's holder of one lent cluster (AllocateForRead). It must hold null before its first use;
// the cluster it holds is given back by the next lending through it, by Release, or when the
// holder ends.
class ODCORE_EXPORT OdStorageReadIterator {
public:
    OdStorageReadIterator() = default;
    ~OdStorageReadIterator() { Release(); }
    OdStorageReadIterator(const OdStorageReadIterator&) = delete;
    OdStorageReadIterator& operator=(const OdStorageReadIterator&) = delete;

    // Forgets the held cluster.
    void Release();
    OdCluster* cluster = nullptr;
};

// The transient record of one stream, owned by it.
struct _OdStorage {
    explicit _OdStorage(OdStorage* stream)
        : owner(stream), recentClusters(stream, kRingSlots) {}

    static constexpr unsigned short kRingSlots = 10;

    uint16_t flags = 0;                     // OdStorage::IS_DIRTY, READAHEAD_ACTIVE, ...
    OdClusterCache* cache = nullptr;        // the plugged-in cache, not owned
    OdCluster* writeCluster = nullptr;      // lent by AllocateForWrite, one link count held
    OdStorage* owner = nullptr;
    OdStorageClusterCache recentClusters;   // the ring
};
