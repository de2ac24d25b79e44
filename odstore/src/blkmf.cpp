// Records moved straight between block files and memory files (BlkMf) or cluster-sized buffers
// (BlkC): the caller's memory holds the record as it lies on disk, header first.

#include "blk_p.h"
#include "odstore_p.h"

#include <odstore/bks.h>
#include <odstore/tbfile.h>

#include <odbasics/memfile.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

using namespace blk;

// Creates, rewrites, reads and releases records as whole clusters in the caller's own memory, so
// that header and data travel in one piece. A new record has its size checked, gets clusters from
// the free store, has its header encoded into that memory and is then written, with the file
// header updated after the allocation. Block ids count from behind the file's header clusters,
// hence the headerClusters added to an id at each read and write. Records collected by
// BlkMfNewHeld reach the file only through BlkWriteHeld, and BlkRunRecord answers only from a run
// that BlkReadClusterRun filled before. A successful read or write of a single record leaves its
// id in h->seqPos, from where stepping goes on.
int BlkResizeTail(blkh_t* h, BlkRecHd* hd, uint32_t oldCount, uint32_t newCount);

namespace {

// Rounds up to whole clusters; total counts the record header too and must not be 0, since total -
// 1 would wrap. With 512-byte clusters, 512 bytes give 511 / 512 + 1 = 1 and 513 bytes give 2.
uint32_t ClustersOfTotal(const blkh_t* h, uint32_t total) {
    return (total - 1) / h->clusterSize + 1;
}

// The memory file's first bytes as one contiguous piece of at least bytes.
unsigned char* Contiguous(blkh_t* h, MemFile* mf, uint32_t bytes, const char* op) {
    if (static_cast<uint32_t>(mf->SegmentSize()) >= h->clusterSize) {
        unsigned char* base = mf->GetSegment(0);
        return static_cast<uint32_t>(mf->Size()) >= bytes ? base : nullptr;
    }
    // length goes in as the bytes wanted and is compared afterwards, so a shorter piece is refused
    // instead of being used past its end.
    uint32_t length = bytes;
    unsigned char* p = mf->Seek(0, 0, &length);
    if (!p || length < bytes) return nullptr;
    odstore::LogEvent(std::string("\nINFO: ") + op + ", segsize lower than clustersize\n");
    return p;
}

// Only enlarges: a memory file already larger keeps its size, so its size does not tell a record's
// length after a read; *total does.
int GrowTo(MemFile* mf, uint32_t bytes) {
    if (static_cast<uint32_t>(mf->Size()) >= bytes) return 0;
    // SizeSet takes a signed 32-bit size, so a larger value would turn negative in the cast.
    if (bytes > 0x7FFFFFFFu) return BLK_ERR_NOMEM;
    return mf->SizeSet(static_cast<int32_t>(bytes)) == 0 ? 0 : BLK_ERR_NOMEM;
}

// The bytes from `from` to `to` set to fill, in one piece of the memory file's own copy.
void Pad(MemFile* mf, uint32_t from, uint32_t to, char fill) {
    // Nothing is left to fill when a record ends exactly on a cluster boundary.
    if (to <= from) return;
    // Kept per thread, so that repeated calls reuse its storage without sharing it between
    // threads.
    thread_local std::vector<unsigned char> bytes;
    bytes.assign(to - from, static_cast<unsigned char>(fill));
    mf->Put(bytes.data(), static_cast<int32_t>(from), static_cast<int32_t>(to - from));
}

// Tells why a header is no usable record start. The free and inside cases come before the type
// comparison, so a caller learns that the id is wrong rather than that the type differs.
int CheckStart(const BlkRecHd& hd, uint8_t kind) {
    if (!(hd.kind & BLK_KIND_RECORD)) {
        if (hd.kind == BLK_KIND_FREE) return BLK_ERR_FREEAREA;
        if (hd.kind == BLK_KIND_BLOCK) return BLK_ERR_INSIDE;
        return BLK_ERR_NORECORD;
    }
    // Only the high four bits name the type: 0x34 and 0x30 match, 0x44 against 0x30 gives
    // BLK_ERR_TYPE. Callers may therefore pass kind with or without the record bit.
    if ((hd.kind & 0xF0) != (kind & 0xF0)) return BLK_ERR_TYPE;
    return 0;
}

}  // namespace

namespace {

// The checks of a new record, its clusters allocated and its header in hd (not yet encoded).
int AllocateNew(blkh_t* h, uint32_t total, const MemFile* mf, uint8_t kind, BlkRecHd& hd,
                uint32_t& clusters) {
    if (!(h->mode & BLK_WRITE)) return Fail(h, BKS_ERR_ACCESS);
    // total includes the header, whose room the caller has already left at the start of the memory
    // file.
    if (total == 0 || total > static_cast<uint32_t>(mf->Size()) || total < h->recHdSize)
        return Fail(h, BLK_ERR_PARAMETER);
    if (h->mode & BLK_RAW) return Fail(h, BLK_ERR_NONZERO_ID);
    int r = LoadHeader(h);
    if (r != 0) return Fail(h, r);
    // The stored length counts the data alone; readers add recHdSize again to get the total.
    hd.length = total - h->recHdSize;
    hd.kind = static_cast<uint8_t>(kind | BLK_KIND_RECORD);
    clusters = ClustersOfTotal(h, total);
    r = _BlkAlloc(h, clusters, &hd.id, BLK_KIND_RECORD, 0);
    // Positive results are warnings with the clusters allocated all the same, so only negative
    // ones stop here.
    if (r < 0) return Fail(h, r);
    return 0;
}

// The fill of a new record's last cluster behind its bytes.
unsigned char PadByte(uint32_t id) { return static_cast<unsigned char>('A' + id % 16); }

// BlkMfNew up to the write: the record allocated, its header encoded and its tail padded in the
// memory file; base and clusters name the bytes to write at block id *id.
int PrepareNew(blkh_t* h, uint32_t* id, uint32_t total, MemFile* mf, uint8_t kind,
               unsigned char*& base, uint32_t& clusters) {
    if (!h || !id || !mf) return -1;
    if (*id != 0) return BLK_ERR_NONZERO_ID;
    BlkRecHd hd;
    int r = AllocateNew(h, total, mf, kind, hd, clusters);
    if (r != 0) return r;
    const uint32_t bytes = clusters * h->clusterSize;
    // Whole clusters are written, so the memory file must reach the end of the last one before it
    // is padded and before the pointer to its bytes is taken.
    if (GrowTo(mf, bytes) != 0) return Fail(h, BLK_ERR_NOMEM);
    Pad(mf, total, bytes, static_cast<char>(PadByte(hd.id)));
    base = Contiguous(h, mf, bytes, "BlkMfNew");
    if (!base) return Fail(h, BLK_ERR_NOMEM);
    _BlkEncodeRecHd(h, hd, base);
    *id = hd.id;
    return 0;
}

}  // namespace

int BlkMfNew(blkh_t* h, uint32_t* id, uint32_t total, MemFile* mf, uint8_t kind) {
    unsigned char* base = nullptr;
    uint32_t clusters = 0;
    // The new id is kept here until both writes succeed, so that the caller's *id stays 0 on
    // failure and the call can be repeated with it.
    uint32_t at = 0;
    if (!h || !id || !mf) return -1;
    if (*id != 0) return BLK_ERR_NONZERO_ID;
    int r = PrepareNew(h, &at, total, mf, kind, base, clusters);
    if (r != 0) return r;
    r = TbWrite(h->file, at + h->headerClusters, clusters, base);
    // The allocation changed the free store, so the file header follows once the record's own
    // bytes are written.
    if (r == 0) r = _BlkUpdateHeader(h);
    if (r < 0) return Fail(h, r);
    *id = at;
    h->seqPos = at;
    return 0;
}

// Writes the collected records with one call. An empty run is no error, so it can be called
// unconditionally after the last BlkMfNewHeld.
int BlkWriteHeld(blkh_t* h, BlkHeldRun* run) {
    if (!h || !run) return -1;
    if (run->clusters == 0) return 0;
    const int r = TbWrite(h->file, run->first + h->headerClusters, run->clusters, run->bytes.data());
    // Emptied whether or not the write succeeded: a failed run is not kept for a second attempt.
    run->clusters = 0;
    run->bytes.clear();
    return r < 0 ? Fail(h, r) : 0;
}

// Like BlkMfNew, but the record's bytes are appended to run and written later together with their
// neighbours. The id is valid at once, yet the record cannot be read from the file until the run
// is written, so the caller must finish with BlkWriteHeld.
int BlkMfNewHeld(blkh_t* h, uint32_t* id, uint32_t total, MemFile* mf, uint8_t kind,
                 BlkHeldRun* run, uint32_t limit) {
    if (!h || !id || !mf || !run) return -1;
    if (*id != 0) return BLK_ERR_NONZERO_ID;
    BlkRecHd hd;
    uint32_t clusters = 0;
    int r = AllocateNew(h, total, mf, kind, hd, clusters);
    if (r != 0) return r;
    // The record's bytes go from the memory file straight into the run, its last cluster filled
    // there: the memory file is neither grown nor padded, only its header encoded as BlkMfNew
    // leaves it.
    unsigned char* source = Contiguous(h, mf, total, "BlkMfNew");
    if (!source) return Fail(h, BLK_ERR_NOMEM);
    _BlkEncodeRecHd(h, hd, source);
    const uint32_t at = hd.id;
    const std::size_t bytes = std::size_t{clusters} * h->clusterSize;
    // A run is one contiguous stretch of clusters. With first 10 and 3 clusters held, a record at
    // id 13 is appended, while one at id 20 makes the run go out first. A record larger than limit
    // is still held when the run is empty, so limit bounds the joining of records, not a single
    // one.
    if (run->clusters != 0 &&
        (at != run->first + run->clusters || run->bytes.size() + bytes > limit)) {
        r = BlkWriteHeld(h, run);
        if (r < 0) return r;
    }
    if (run->clusters == 0) run->first = at;
    run->bytes.insert(run->bytes.end(), source, source + total);
    // Fills up to the cluster boundary, which keeps the next record's start at a multiple of the
    // cluster size. With 512-byte clusters a total of 700 takes 1024 bytes, 324 of them fill.
    run->bytes.insert(run->bytes.end(), bytes - total, PadByte(at));
    run->clusters += clusters;
    // Updated for each record, even while its bytes still wait in the run.
    r = _BlkUpdateHeader(h);
    if (r < 0) return Fail(h, r);
    *id = at;
    h->seqPos = at;
    return 0;
}

// Replaces a record under its old id; the head cluster stays where it is and only the tail may
// grow, shrink or move.
int BlkMfUpd(blkh_t* h, uint32_t id, uint32_t total, MemFile* mf, uint8_t kind) {
    if (!h || !mf) return -1;
    if (!(h->mode & BLK_WRITE)) return Fail(h, BKS_ERR_ACCESS);
    if (total == 0 || total > static_cast<uint32_t>(mf->Size()) || total < h->recHdSize)
        return Fail(h, BLK_ERR_PARAMETER);
    if (h->mode & BLK_RAW) return Fail(h, BLK_ERR_RAW);
    int r = LoadHeader(h);
    if (r != 0) return Fail(h, r);
    BlkRecHd hd;
    r = _BlkReadRecHd(h, id, &hd);
    if (r == 0) r = CheckStart(hd, kind);
    if (r != 0) return Fail(h, r);
    // Must be taken before hd gets the new length and kind, because the old cluster count depends
    // on both.
    const uint32_t oldCount = RecClusters(h, hd.kind, hd.length);
    hd.length = total - h->recHdSize;
    hd.compressed = 0;
    hd.kind = static_cast<uint8_t>(kind | BLK_KIND_RECORD);
    // The caller's memory has the data right behind the header, which is the short form. A record
    // stored with the long header is converted here and may need fewer clusters: with a 16-byte
    // header and 512-byte clusters, 400 data bytes took 2 and now take 1.
    hd.kind &= static_cast<uint8_t>(~BLK_KIND_LONG);
    const uint32_t newCount = ClustersOfTotal(h, total);
    if (newCount != oldCount) {
        // Sets hd.tail to the new place of the tail, so the header may be encoded only after this.
        r = BlkResizeTail(h, &hd, oldCount, newCount);
        if (r < 0) return Fail(h, r);
        r = _BlkUpdateHeader(h);
        if (r < 0) return Fail(h, r);
    }
    const uint32_t bytes = newCount * h->clusterSize;
    if (GrowTo(mf, bytes) != 0) return Fail(h, BLK_ERR_NOMEM);
    // Lower case here where a new record gets upper case: id 35 gives 35 % 16 = 3, so 'd' instead
    // of 'D'.
    Pad(mf, total, bytes, static_cast<char>('a' + id % 16));
    unsigned char* base = Contiguous(h, mf, bytes, "BlkMfUpd");
    if (!base) return Fail(h, BLK_ERR_NOMEM);
    _BlkEncodeRecHd(h, hd, base);
    // Head and tail are written separately because the tail may lie elsewhere in the file; a tail
    // of 0 means that it follows the head directly.
    r = TbWrite(h->file, id + h->headerClusters, 1, base);
    if (r == 0 && newCount > 1) {
        const uint32_t tailStart = hd.tail ? hd.tail : id + 1;
        r = TbWrite(h->file, tailStart + h->headerClusters, newCount - 1, base + h->clusterSize);
    }
    if (r < 0) return Fail(h, r);
    h->seqPos = id;
    return 0;
}

// Reads in two steps: the head cluster tells the length, then the memory file grows and the tail
// is read behind it. firstCluster, when given, is the head cluster a step has already read and
// saves that read; it must hold a full cluster. On failure *total stays 0, though the memory file
// may already have changed.
int blk::ReadRecordInto(blkh_t* h, uint32_t id, uint32_t* total, MemFile* mf, uint8_t kind,
                        const unsigned char* firstCluster) {
    if (!h || !mf || !total) return -1;
    *total = 0;
    if (h->mode & BLK_RAW) return Fail(h, BLK_ERR_RAW);
    const uint32_t c = h->clusterSize;
    if (GrowTo(mf, c) != 0) return Fail(h, BLK_ERR_NOMEM);
    unsigned char* base = Contiguous(h, mf, c, "BlkMfRead");
    if (!base) return Fail(h, BLK_ERR_NOMEM);
    if (id == 0) return Fail(h, BLK_ERR_BEFORE_START);
    int r = 0;
    if (firstCluster)
        std::memcpy(base, firstCluster, c);
    else
        r = TbRead(h->file, id + h->headerClusters, 1, base);
    if (r != 0) return Fail(h, r);
    BlkRecHd hd;
    _BlkDecodeRecHd(h, base, &hd);
    // A record start carries its own id, so a cluster from the middle of another record's data is
    // normally refused here.
    if (hd.id != id) return Fail(h, BLK_ERR_NORECORD);
    r = CheckStart(hd, kind);
    if (r != 0) return Fail(h, r);
    const bool longHeader = (hd.kind & BLK_KIND_LONG) != 0;
    // Added in 64 bits because a damaged length near 2^32 would wrap to a small total and pass the
    // checks.
    const uint64_t sum = uint64_t{h->recHdSize} + hd.length;
    if (sum > 0x7FFFFFFFu) return Fail(h, BLK_ERR_NORECORD);
    const uint32_t all = static_cast<uint32_t>(sum);
    // With a long header the data begin in the second cluster: for 512-byte clusters, 513 data
    // bytes give 512 / 512 + 2 = 3, the head and two for data.
    const uint32_t clusters = longHeader ? (hd.length == 0 ? 1 : (hd.length - 1) / c + 2)
                                         : ClustersOfTotal(h, all);
    // A separate tail holds clusters - 1 clusters: at tail 40 a record of 3 clusters ends at 40 +
    // 3 - 2 = 41. A link or length reaching past the clusters in use is refused before anything is
    // sized by it.
    const uint64_t last = hd.tail ? uint64_t{hd.tail} + clusters - 2 : uint64_t{id} + clusters - 1;
    if (last > h->highestUsed) return Fail(h, BLK_ERR_NORECORD);
    // A record of one cluster lies in the piece found for its first cluster, when that piece
    // is the memory file's first segment (Contiguous answers alike for the same size).
    if (clusters > 1 || static_cast<uint32_t>(mf->SegmentSize()) < c) {
        if (GrowTo(mf, clusters * c) != 0) return Fail(h, BLK_ERR_NOMEM);
        base = Contiguous(h, mf, clusters * c, "BlkMfRead");
        if (!base) return Fail(h, BLK_ERR_NOMEM);
    }
    if (clusters > 1) {
        const uint32_t tailStart = hd.tail ? hd.tail : id + 1;
        // For a long header the tail is read right behind the header, over the unused rest of the
        // head cluster, so the caller finds header and data adjacent in both forms.
        const uint32_t offset = longHeader ? h->recHdSize : c;
        r = TbRead(h->file, tailStart + h->headerClusters, clusters - 1, base + offset);
        if (r != 0) return Fail(h, r);
    }
    *total = all;
    h->seqPos = id;
    return 0;
}

int BlkMfRead(blkh_t* h, uint32_t id, uint32_t* total, MemFile* mf, uint8_t kind) {
    return ReadRecordInto(h, id, total, mf, kind, nullptr);
}

// Fills run with a copy of neighbouring clusters, from which BlkRunRecord can then serve several
// records without further reads. Later writes to the file do not show in it.
int BlkReadClusterRun(blkh_t* h, uint32_t first, uint32_t count, BlkClusterRun* run) {
    if (!h || !run) return -1;
    // Cleared first, so that after a failed read BlkRunRecord finds no id in the run.
    run->count = 0;
    if ((h->mode & BLK_RAW) || first == 0 || count == 0 || first > h->highestUsed)
        return BLK_ERR_PARAMETER;
    // Cut at the last cluster in use: first 98 and count 8 with highestUsed 100 leave 3.
    count = std::min(count, h->highestUsed - first + 1);
    try {
        run->bytes.resize(std::size_t{count} * h->clusterSize);
    } catch (const std::bad_alloc&) {
        return BLK_ERR_NOMEM;
    }
    const int r = TbRead(h->file, first + h->headerClusters, count, run->bytes.data());
    if (r != 0) return r;
    run->first = first;
    run->count = count;
    run->highestUsed = h->highestUsed;
    return 0;
}

// Gives a pointer into the run instead of a copy, valid as long as run.bytes is not refilled or
// destroyed. Anything unusual, damaged headers included, answers 1 rather than an error, leaving
// the caller to read the record by BlkMfRead and get the exact code there.
int BlkRunRecord(const blkh_t* h, const BlkClusterRun& run, uint32_t id, uint8_t kind,
                 uint32_t* total, const unsigned char** record) {
    constexpr int kNotHeld = 1;
    if (!h || !total || !record || (h->mode & BLK_RAW) || id == 0 || id < run.first ||
        id - run.first >= run.count)
        return kNotHeld;
    const uint32_t c = h->clusterSize;
    const unsigned char* head = run.bytes.data() + std::size_t{id - run.first} * c;
    BlkRecHd hd;
    _BlkDecodeRecHd(h, head, &hd);
    // A long-header record is refused because its data start a whole cluster after the head, not
    // right behind the header as the caller expects.
    if (hd.id != id || CheckStart(hd, kind) != 0 || (hd.kind & BLK_KIND_LONG)) return kNotHeld;
    const uint64_t sum = uint64_t{h->recHdSize} + hd.length;
    if (sum > 0x7FFFFFFFu) return kNotHeld;
    const uint32_t all = static_cast<uint32_t>(sum);
    const uint32_t clusters = ClustersOfTotal(h, all);
    // BlkMfRead places the tail clusters right behind the head cluster: they are the run's
    // next ones only when the tail follows the head in the file.
    if (clusters > 1 && hd.tail != 0 && hd.tail != id + 1) return kNotHeld;
    const uint64_t last = uint64_t{id} + clusters - 1;
    // The whole record must lie in the run: with first 10 and count 4, a record of 3 clusters at
    // id 12 ends at 14, and 14 - 10 = 4 is outside.
    if (last > run.highestUsed || last - run.first >= run.count) return kNotHeld;
    *total = all;
    *record = head;
    return 0;
}

// The buffer size that a record of dataLength bytes needs, header included and rounded up to whole
// clusters: 500 data bytes with a 16-byte header and 512-byte clusters give 1024. Without a handle
// or a cluster size the answer is 0.
uint32_t BlkCRecSize(blkh_t* h, uint32_t dataLength) {
    if (!h || !h->clusterSize) return 0;
    return ((h->recHdSize + dataLength - 1) / h->clusterSize + 1) * h->clusterSize;
}

// Writes from the buffer directly, so it must span whole clusters (BlkCRecSize); the bytes behind
// total go to the file as they are, without a fill. The header is encoded over the buffer's first
// bytes.
int BlkCNew(blkh_t* h, uint32_t* id, void* buffer, uint32_t total, uint8_t kind) {
    if (!h || !id || !buffer) return -1;
    if (*id != 0) return BLK_ERR_NONZERO_ID;
    if (!(h->mode & BLK_WRITE)) return Fail(h, BKS_ERR_ACCESS);
    if (total == 0 || total < h->recHdSize) return Fail(h, BLK_ERR_PARAMETER);
    int r = LoadHeader(h);
    if (r != 0) return Fail(h, r);
    BlkRecHd hd;
    hd.length = total - h->recHdSize;
    hd.kind = static_cast<uint8_t>(kind | BLK_KIND_RECORD);
    const uint32_t clusters = ClustersOfTotal(h, total);
    r = _BlkAlloc(h, clusters, &hd.id, BLK_KIND_RECORD, 0);
    if (r < 0) return Fail(h, r);
    auto* b = static_cast<unsigned char*>(buffer);
    _BlkEncodeRecHd(h, hd, b);
    r = TbWrite(h->file, hd.id + h->headerClusters, clusters, b);
    if (r == 0) r = _BlkUpdateHeader(h);
    if (r < 0) return Fail(h, r);
    *id = hd.id;
    h->seqPos = hd.id;
    return 0;
}

int BlkCUpd(blkh_t* h, uint32_t id, void* buffer, uint32_t total, uint8_t kind) {
    return BlkCUpdHead(h, id, buffer, total, total, kind);
}

// Rewrites the header and only the leading clusters that cover the first written bytes; the
// clusters behind them keep what the file holds. The free store is not touched, so no file header
// is loaded or updated.
int BlkCUpdHead(blkh_t* h, uint32_t id, void* buffer, uint32_t total, uint32_t written,
                uint8_t kind) {
    if (!h || !buffer) return -1;
    if (!(h->mode & BLK_WRITE)) return Fail(h, BKS_ERR_ACCESS);
    if (total == 0 || total < h->recHdSize) return Fail(h, BLK_ERR_PARAMETER);
    // The record keeps its cluster count: a different total would overwrite its neighbours.
    BlkRecHd stored;
    int r = _BlkCheckRecHd(h, id, &stored);
    if (r == 0) r = CheckStart(stored, kind);
    if (r != 0) return Fail(h, r);
    // The clusters go out in one piece from id on, which is wrong for a record whose tail lies
    // elsewhere.
    if (stored.tail != 0) return Fail(h, BLK_ERR_RAW);
    if (RecClusters(h, stored.kind, stored.length) != ClustersOfTotal(h, total))
        return Fail(h, BLK_ERR_PARAMETER);
    BlkRecHd hd;
    hd.id = id;
    hd.length = total - h->recHdSize;
    hd.kind = static_cast<uint8_t>(kind | BLK_KIND_RECORD);
    auto* b = static_cast<unsigned char*>(buffer);
    _BlkEncodeRecHd(h, hd, b);
    // At least the header's bytes and at most total: with 512-byte clusters, total 2000 and
    // written 600 give 2 of the 4 clusters, and written 0 still writes the first.
    const uint32_t clusters = ClustersOfTotal(h, std::clamp<uint32_t>(written, h->recHdSize, total));
    r = h->lendWrites ? TbWriteLent(h->file, id + h->headerClusters, clusters, b)
                      : TbWrite(h->file, id + h->headerClusters, clusters, b);
    if (r < 0) return Fail(h, r);
    h->seqPos = id;
    return 0;
}

int BlkCRead(blkh_t* h, uint32_t id, uint32_t bufferSize, void* buffer, uint32_t* dataLength,
             uint8_t kind) {
    if (!h || !buffer || !dataLength) return -1;
    *dataLength = 0;
    if (id == 0) {
        h->lastError = 0;
        return BLK_ERR_NORECORD;
    }
    const uint32_t c = h->clusterSize;
    if (bufferSize < h->recHdSize) return Fail(h, BLK_ERR_PARAMETER);
    auto* b = static_cast<unsigned char*>(buffer);
    // The head is checked in the handle's cluster buffer first, so a refused record leaves the
    // caller's buffer untouched.
    unsigned char* cb = _BlkClusterBuffer(h);
    if (!cb) return Fail(h, BLK_ERR_NOMEM);
    int r = TbRead(h->file, id + h->headerClusters, 1, cb);
    if (r != 0) return Fail(h, r);
    BlkRecHd hd;
    _BlkDecodeRecHd(h, cb, &hd);
    if (hd.id != id) return Fail(h, BLK_ERR_NORECORD);
    // Stricter than CheckStart: the low four bits must equal BLK_KIND_RECORD exactly, so a record
    // start with a further low bit set is refused as well.
    if ((hd.kind & 0x0F) != BLK_KIND_RECORD) {
        switch (hd.kind & 0x0F) {
            case 2: return Fail(h, BLK_ERR_INSIDE);
            case 1: return Fail(h, BLK_ERR_FREEAREA);
            case 8: return Fail(h, BLK_ERR_KIND8);
            default: return Fail(h, BLK_ERR_NORECORD);
        }
    }
    if ((hd.kind & 0xF0) != (kind & 0xF0)) return Fail(h, BLK_ERR_TYPE);
    if (hd.tail != 0) return Fail(h, BLK_ERR_RAW);
    const uint64_t total = uint64_t{h->recHdSize} + hd.length;
    const uint32_t recClusters = static_cast<uint32_t>((total - 1) / c + 1);
    // For a buffer of 1300 bytes, 512-byte clusters and a record of 4 clusters, wanted is 3 and
    // whole is 2: two clusters are read in place and 1300 - 1024 = 276 bytes are copied from the
    // third.
    const uint32_t wanted = std::min((bufferSize - 1) / c + 1, recClusters);
    // Whole clusters straight into the buffer; a last partial cluster through the cluster buffer.
    const uint32_t whole = std::min(wanted, bufferSize / c);
    if (whole > 0) {
        r = TbRead(h->file, id + h->headerClusters, whole, b);
        if (r != 0) return Fail(h, r);
    }
    if (whole < wanted) {
        r = TbRead(h->file, id + h->headerClusters + whole, 1, cb);
        if (r != 0) return Fail(h, r);
        std::memcpy(b + std::size_t{whole} * c, cb, bufferSize - std::size_t{whole} * c);
    }
    *dataLength = hd.length;
    h->seqPos = id;
    // Both totals include the header. When the buffer was too small, *dataLength still gives the
    // full stored length, not the part delivered.
    if (total < bufferSize) return BLK_WARN_SHORTER;
    if (total > bufferSize) return BLK_WARN_BUFFER;
    return 0;
}

// Releases a record and uses the caller's buffer for the free mark: its first bytes are
// overwritten and its first cluster is written, so it must hold at least one cluster.
int BlkCDelet(blkh_t* h, uint32_t id, uint32_t total, void* buffer) {
    if (!h || !buffer) return -1;
    if (!(h->mode & BLK_WRITE)) return Fail(h, BKS_ERR_ACCESS);
    if (total == 0) return Fail(h, BLK_ERR_PARAMETER);
    int r = LoadHeader(h);
    if (r != 0) return Fail(h, r);
    // Only a whole record of the given size is released.
    BlkRecHd stored;
    r = _BlkReadRecHd(h, id, &stored);
    // Compared with its own kind, the type cannot differ; the call only turns a non-record into
    // its matching error.
    if (r == 0 && !(stored.kind & BLK_KIND_RECORD)) r = CheckStart(stored, stored.kind);
    if (r != 0) return Fail(h, r);
    if (stored.tail != 0) return Fail(h, BLK_ERR_RAW);
    // Cluster counts are compared, not bytes: with 512-byte clusters, totals of 513 and 1000 both
    // stand for 2 clusters.
    if (RecClusters(h, stored.kind, stored.length) != ClustersOfTotal(h, total))
        return Fail(h, BLK_ERR_PARAMETER);
    BlkRecHd hd;
    hd.id = id;
    hd.kind = BLK_KIND_FREE;
    auto* b = static_cast<unsigned char*>(buffer);
    _BlkEncodeRecHd(h, hd, b);
    // Marked before it is freed, so that a failed write leaves the record's clusters allocated.
    r = TbWrite(h->file, id + h->headerClusters, 1, b);
    if (r == 0) r = _BlkFree(h, id, ClustersOfTotal(h, total), 0, 0);
    if (r >= 0) r = Combine(r, _BlkUpdateHeader(h));
    if (r < 0) return Fail(h, r);
    h->seqPos = id;
    return 0;
}
