// Internals of the block files: header and record-header codecs, free-store blocks, buffers, the
// free store and the file's own transaction callback.
#pragma once

#include <odstore/blkfile.h>
#include <odstore/transact.h>

#include <cstdint>
#include <cstring>
#include <vector>

// The fields of the block-file header.
struct BlkHeader {
    uint8_t format = 0;
    uint8_t dirty = 0;
    uint16_t growSize = 0;
    uint32_t version = 0;
    uint32_t magic = 0;
    uint32_t dataClusters = 0;
    uint32_t highestUsed = 0;
    uint32_t freeClusters = 0;
    uint32_t capacity = 0;
    uint32_t freeAreas = 0;
    uint32_t merge[3] = {0, 0, 0};
};

// Record kinds.
enum : uint8_t {
    BLK_KIND_FREE = 0x1,
    BLK_KIND_BLOCK = 0x2,
    BLK_KIND_RECORD = 0x4,
    BLK_KIND_LONG = 0x8,
};

inline constexpr uint32_t BLK_HEADS_OFFSET = 224;
inline constexpr uint32_t BLK_SMALL_LISTS = 63;
inline constexpr uint32_t BLK_POOL = 0;
inline constexpr uint32_t BLK_CLASS_HEAD = 64;

// Counts the file's own counters at a transaction start and restores them when it is aborted;
// forwards every notification to the held callback chain afterwards. The snapshots are kept per
// transaction level, so that an abort of an outer level after a committed nested level restores
// the counters of the outer start.
class BlkTransactionCallback : public TransactionCallback {
public:
    explicit BlkTransactionCallback(blkh_t* handle) : handle(handle) {}
    ~BlkTransactionCallback() override;
    int Started() override;
    int Committed() override;
    int Aborted() override;
    // The layers above settle first (their writes change the header), then the held-back header
    // is written.
    int Settle() override;

    blkh_t* handle;

private:
    struct Snap {
        int32_t level;
        uint32_t data, high, free, areas;
    };
    std::vector<Snap> snaps;
};

namespace blk {

// Codec of one u32 in the file's storage format: bytes reversed for format 2 (most significant
// first), host order otherwise, as the value codecs store them. Inline: every record header and
// free-store entry passes through here.
inline bool SwapsBytes(const blkh_t* h) { return (h->storageFormat & 0x0F) == 2; }
inline void Put32(const blkh_t* h, unsigned char* p, uint32_t v) {
    if (SwapsBytes(h)) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}
inline uint32_t Get32(const blkh_t* h, const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return SwapsBytes(h) ? __builtin_bswap32(v) : v;
}
inline uint32_t P(const blkh_t* h) { return h->clusterSize > 512 ? h->clusterSize : 512; }
// Clusters of a record of stored length with the kind byte's long-header bit.
// Inline, and a shift once the geometry is set: every record read and step asks.
inline uint32_t RecClusters(const blkh_t* h, uint8_t kind, uint32_t length) {
    const uint32_t c = h->clusterSize;
    const uint64_t hs = (kind & BLK_KIND_LONG) ? c : h->recHdSize;
    if (hs + length == 0) return 1;
    const uint64_t last = hs + length - 1;
    const uint8_t e = h->exponent & 31;
    return static_cast<uint32_t>((c == (uint32_t{1} << e) ? last >> e : last / c) + 1);
}
// Stores the code as last error; maps -325 to -329 to -324.
int Fail(blkh_t* h, int code);
// Result combination: an earlier negative code stays, a later negative replaces, a later positive
// replaces 0.
inline int Combine(int earlier, int later) {
    if (earlier < 0) return earlier;
    if (later < 0) return later;
    if (later > 0 && earlier == 0) return later;
    return earlier;
}
bool DirtyFlagSetting();
bool Writable(const blkh_t* h);

// List heads (versions 2 and 3) in the header buffer.
inline uint32_t Head(const blkh_t* h, uint32_t index) {
    return Get32(h, h->header + BLK_HEADS_OFFSET + 4 * index);
}
void SetHead(blkh_t* h, uint32_t index, uint32_t value);

// Free-store block fields.
uint32_t BlockCount(const blkh_t* h, const unsigned char* block);
uint32_t BlockNext(const blkh_t* h, const unsigned char* block);
void SetBlockCount(const blkh_t* h, unsigned char* block, uint32_t count);
void SetBlockNext(const blkh_t* h, unsigned char* block, uint32_t next);
uint32_t Entry(const blkh_t* h, const unsigned char* block, uint32_t index);
void SetEntry(const blkh_t* h, unsigned char* block, uint32_t index, uint32_t value);
uint32_t SmallCapacity(const blkh_t* h);
uint32_t LargeCapacity(const blkh_t* h);
// Large classes: class and slot of a size.
uint32_t ClassOf(uint32_t size);
uint32_t SlotOf(uint32_t size, uint32_t cls);
uint32_t SlotCount(uint32_t cls);
uint32_t ClassBase(uint32_t cls);
uint32_t ClassShift(uint32_t cls);

void RemoveCounters(blkh_t* h, uint32_t size);
void AddCounters(blkh_t* h, uint32_t size);

int WriteFreeTag(blkh_t* h, uint32_t id, uint32_t size, uint32_t block);
// Writes the header after a list-head change (defer 0), or returns +332 (defer 1).
int FinishHeader(blkh_t* h, bool changed, int defer);
// Writes the header's counters and dirty flag after a change (defer 0), or returns +332
// (defer 1); sets the dirty flag first when the file keeps one.
int FinishCounters(blkh_t* h, bool changed, int defer);
// Record-kind details (-325 to -329) of a free-store read become "no record" (-324).
inline int MapRecordCodes(int r) {
    if (r <= BLK_ERR_BEFORE_START && r >= BLK_ERR_KIND4) return BLK_ERR_NORECORD;
    return r;
}
int GrowFile(blkh_t* h, uint32_t n);
// Takes n clusters behind the highest one in use, growing the file when they lie beyond its end:
// 0, +313 when the file could not grow but the clusters fit, or the negative code of the growth.
int TakeAtEnd(blkh_t* h, uint32_t n);
// Loads the header buffer when it is not cached.
int LoadHeader(blkh_t* h);
// Invalidates the header cache and the block buffers (after an abort).
void DropCaches(blkh_t* h);

// Version 1 list table.
uint32_t V1InUse(const blkh_t* h, uint32_t list);
uint32_t V1Head(const blkh_t* h, uint32_t list);
void V1Set(blkh_t* h, uint32_t list, uint32_t inUse, uint32_t head);

// Data of a read record into the caller's buffer (not compressed: buffer holds length bytes);
// head is the record's head cluster as its header was read from (_BlkPeekRecHd): the cache's
// copy, or the cluster buffer when the cache did not answer.
// BlkMfRead, with the record's first cluster copied from firstCluster instead of read when it is
// given: the caller holds exactly what the file holds there (a step's peek just made).
int ReadRecordInto(blkh_t* h, uint32_t id, uint32_t* total, MemFile* mf, uint8_t kind,
                   const unsigned char* firstCluster);
int ReadRecordData(blkh_t* h, const BlkRecHd& hd, const unsigned char* head, uint32_t bufferSize,
                   void* buffer, uint32_t* length);
// Whether the cluster at id starts a structure of its own: a record, a free area or a free-store
// block whose header names this very id.
bool StartsAStructure(const blkh_t* h, const unsigned char* cluster, uint32_t id);
// Whether the count clusters in run (ids from first on, the clusters of a record after its head)
// hold no start of a record, free area or free-store block: data of a record never do, so a
// record whose length reaches over one has a damaged header. Inline, as every read and step of
// a record of more than one cluster asks: a structure's header starts with its own id, which
// data clusters mostly do not hold, so most clusters are passed on their first word.
inline bool RunHoldsNoStructure(const blkh_t* h, const unsigned char* run, uint32_t first,
                                uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        const unsigned char* cluster = run + std::size_t{k} * h->clusterSize;
        if (Get32(h, cluster) == first + k && StartsAStructure(h, cluster, first + k)) return false;
    }
    return true;
}
// What CheckRecordChain answers with cacheOnly when a cluster it needs is not in the cache.
inline constexpr int BLK_CHAIN_NOT_IN_CACHE = 1;
// Checks the clusters a record whose header was read at id claims before any of them is read or
// anything is sized by its length: all within the clusters in use, a tail only for a record of
// more than one cluster, apart from the head, and not inside the structure in front of it.
// 0, or the error that refuses the record (BLK_CHAIN_NOT_IN_CACHE, see above).
int CheckRecordChain(blkh_t* h, uint32_t id, const BlkRecHd& hd, bool cacheOnly);
// Whether the last of a record's clusters (its head at id, clusters of them, the tail link of
// its header) lies within the clusters in use and so within the file: the first part of
// CheckRecordChain, all of it for a record whose clusters follow its head. Inline: every step
// asks.
inline bool RecordEndFits(const blkh_t* h, uint32_t id, uint32_t tail, uint32_t clusters) {
    const uint64_t last = tail ? uint64_t{tail} + clusters - 2 : uint64_t{id} + clusters - 1;
    return last <= h->highestUsed && last <= h->dataClusters;
}
// Checks a record header read at id for a record start of the filter; the detail code or 0.
// Inline for the common answer, a record start the filter takes.
int RecordKindRefused(const BlkRecHd& hd);
inline int CheckRecordKind(const BlkRecHd& hd, uint8_t filter) {
    const uint8_t k = static_cast<uint8_t>(hd.kind & ~BLK_KIND_LONG);
    const uint8_t f = static_cast<uint8_t>(filter & ~BLK_KIND_LONG);
    // A record start carries 0x4 alone in the low bits (0x8 aside): 0x1 and 0x2 beside it are
    // no kind ever written.
    if ((k & 0x7) == BLK_KIND_RECORD && (f == 0 || f == k)) return 0;
    return RecordKindRefused(hd);
}

// Progress reporting of long loops.
struct Progress {
    blkh_t* h;
    int last = -1;
    uint32_t sinceCall = 0;
    // Non-zero when the callback asked to stop.
    int Report(int percentage);
    int Done();
};

// Sorted list of area ids (conversion tagging).
int GatherFreeAreas(blkh_t* h, std::vector<std::pair<uint32_t, uint32_t>>* areas,
                    std::vector<uint32_t>* blocks);

}  // namespace blk

// ---- Internal operations of the header, records and free store ----
int _BlkReadHeader(blkh_t* h, BlkHeader* out, int countersOnly);
int _BlkWriteHeader(blkh_t* h, const BlkHeader* header, int countersOnly);
// Writes the header held back inside a transaction (0 when none is held back).
int _BlkSettleHeader(blkh_t* h);
int _BlkUpdateHeader(blkh_t* h);
int _BlkReadRecHd(blkh_t* h, uint32_t id, BlkRecHd* out);
// The record header of id for a check only: decoded where the cache or a transaction level
// holds its cluster, without the copy into the cluster buffer (h->cluster is then left as it
// was); else read as _BlkReadRecHd reads it.
int _BlkCheckRecHd(blkh_t* h, uint32_t id, BlkRecHd* out);
// _BlkReadRecHd for reading only: *head points at the head cluster, in the cluster file's cache
// when it is there (h->cluster is then left as it was), else in h->cluster.
int _BlkPeekRecHd(blkh_t* h, uint32_t id, BlkRecHd* out, const unsigned char** head);
// CheckRecordChain for a record header just peeked at id (_BlkPeekRecHd); *head is peeked again
// where the check may have moved what the cache holds.
int _BlkCheckPeekedRecord(blkh_t* h, uint32_t id, BlkRecHd* hd, const unsigned char** head);
int _BlkWriteRecHd(blkh_t* h, const BlkRecHd* hd);
void _BlkEncodeRecHd(const blkh_t* h, const BlkRecHd& hd, unsigned char* target);
inline void _BlkDecodeRecHd(const blkh_t* h, const unsigned char* s, BlkRecHd* hd) {
    if (h->storageFormat == 4) {
        std::memcpy(&hd->id, s, 4);
        std::memcpy(&hd->tail, s + 4, 4);
        std::memcpy(&hd->length, s + 8, 4);
    } else {
        hd->id = blk::Get32(h, s);
        hd->tail = blk::Get32(h, s + 4);
        hd->length = blk::Get32(h, s + 8);
    }
    hd->compressed = s[12];
    hd->kind = s[13];
}
int _BlkReadRec(blkh_t* h, uint32_t id, BlkRecHd* hd, uint32_t bufferSize, void* buffer,
                uint8_t kind);
int _BlkWriteRec(blkh_t* h, const BlkRecHd* hd, const void* data);
int _BlkGetBlock(blkh_t* h, uint32_t id, unsigned char** buffer, uint32_t* count, uint32_t* next);
int _BlkPutBlock(blkh_t* h, uint32_t id, const unsigned char* buffer);
// A block buffer for id without reading it (a new block about to be written).
unsigned char* _BlkNewBlockBuffer(blkh_t* h, uint32_t id);
unsigned char* _BlkWorkBuffer(blkh_t* h, uint32_t size);
unsigned char* _BlkClusterBuffer(blkh_t* h);
int _BlkSetGeometry(blkh_t* h, int open);

int _BlkAlloc(blkh_t* h, uint32_t size, uint32_t* id, uint8_t kind, int defer);
int _BlkFree(blkh_t* h, uint32_t id, uint32_t size, uint16_t mark, int defer);
int _BlkResize(blkh_t* h, uint32_t id, uint32_t size, uint16_t mark, uint32_t newSize,
               uint32_t* idOut, int defer);
int _BlkFindArea(blkh_t* h, uint32_t id, uint32_t size, uint16_t* found, uint32_t* block,
                 uint32_t startBlock);
int _BlkRemoveArea(blkh_t* h, uint32_t id, uint32_t size, uint32_t block, uint16_t* found);
int _BlkCompactStep(blkh_t* h, int* position, int lowerBound, uint16_t small, uint32_t list,
                    uint32_t cls, int nested);
int BlkResizeTail(blkh_t* h, BlkRecHd* hd, uint32_t oldCount, uint32_t newCount);
int _BlkAllocV1(blkh_t* h, uint32_t size, uint32_t* id, uint8_t kind, int defer);
int _BlkResizeV1(blkh_t* h, uint32_t id, uint32_t size, uint16_t mark, uint32_t newSize,
                 uint32_t* idOut, int defer);
