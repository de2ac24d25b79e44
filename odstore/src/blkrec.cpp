// Records of block files: new, read, rewrite, delete, tag-delete and sequential stepping.

#include "blk_p.h"
#include "odstore_p.h"
#include "tbcache_p.h"

#include <odstore/bks.h>
#include <odstore/tbfile.h>

#include <odbasics/dscomp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <vector>

using namespace blk;

namespace {

// Compresses data; true when a shorter form was made (in out).
bool Compress(blkh_t* h, const void* data, uint32_t length, std::vector<unsigned char>& out) {
    if (!h->compression) return false;
    out.resize(length);
    int capacity = static_cast<int>(length);
    if (DScomp(static_cast<const unsigned char*>(data), static_cast<int>(length), out.data(),
               &capacity) != 0)
        return false;
    out.resize(static_cast<std::size_t>(capacity));
    return true;
}

// The record at id for a change: a record start of the caller's type.
int ReadForChange(blkh_t* h, uint32_t id, uint8_t kind, BlkRecHd* hd, bool typeCheck) {
    int r = _BlkReadRecHd(h, id, hd);
    if (r != 0) return r;
    if (!(hd->kind & BLK_KIND_RECORD)) {
        if (hd->kind == BLK_KIND_FREE) return BLK_ERR_FREEAREA;
        if (hd->kind == BLK_KIND_BLOCK) return BLK_ERR_INSIDE;
        return BLK_ERR_NORECORD;
    }
    if (typeCheck && (hd->kind & 0xF0) != (kind & 0xF0)) return BLK_ERR_TYPE;
    return 0;
}

}  // namespace

// The tail of a record changes from oldCount to newCount clusters (shared with the memory-file
// family).
int BlkResizeTail(blkh_t* h, BlkRecHd* hd, uint32_t oldCount, uint32_t newCount) {
    const uint32_t id = hd->id;
    if (newCount > oldCount) {
        uint32_t tail = 0;
        int r;
        if (oldCount == 1)
            r = _BlkAlloc(h, newCount - 1, &tail, BLK_KIND_RECORD, 0);
        else
            r = _BlkResize(h, hd->tail ? hd->tail : id + 1, oldCount - 1, 0, newCount - 1, &tail, 0);
        if (r < 0) return r;
        hd->tail = tail == id + 1 ? 0 : tail;
        return r;
    }
    if (newCount < oldCount) {
        const uint32_t start = hd->tail ? hd->tail + newCount - 1 : id + newCount;
        const int r = _BlkFree(h, start, oldCount - newCount, 0, 0);
        if (r < 0) return r;
        if (newCount == 1) hd->tail = 0;
        return r;
    }
    return 0;
}

int BlkNew(blkh_t* h, uint32_t* id, const void* data, uint32_t length, uint8_t kind) {
    if (!h || !id) return -1;
    if (*id != 0) return BLK_ERR_NONZERO_ID;
    if (!(h->mode & BLK_WRITE)) return Fail(h, BKS_ERR_ACCESS);
    if (length == 0 || !data) return Fail(h, BLK_ERR_PARAMETER);
    int r = LoadHeader(h);
    if (r != 0) return Fail(h, r);
    BlkRecHd hd;
    hd.length = length;
    hd.kind = static_cast<uint8_t>(kind | BLK_KIND_RECORD);
    const unsigned char* stored = static_cast<const unsigned char*>(data);
    std::vector<unsigned char> packed;
    if (Compress(h, data, length, packed)) {
        stored = packed.data();
        hd.length = static_cast<uint32_t>(packed.size());
        hd.compressed = 1;
    }
    const uint32_t clusters = RecClusters(h, hd.kind, hd.length);
    uint32_t newId = 0;
    r = _BlkAlloc(h, clusters, &newId, BLK_KIND_RECORD, 0);
    if (r < 0) return Fail(h, r);
    hd.id = newId;
    int w = _BlkWriteRec(h, &hd, stored);
    if (w == 0) w = _BlkUpdateHeader(h);
    if (w < 0) return Fail(h, w);
    *id = newId;
    h->seqPos = newId;
    return Combine(r == BLK_WARN_DISKFULL ? 0 : r, w);
}

int BlkRead(blkh_t* h, uint32_t id, uint32_t bufferSize, void* buffer, uint32_t* length,
            uint8_t kind) {
    if (!h) return -1;
    uint32_t dummy = 0;
    if (!length) length = &dummy;
    *length = 0;
    BlkRecHd hd;
    int r = _BlkReadRec(h, id, &hd, bufferSize, buffer, kind);
    if (r < 0) return Fail(h, r);
    *length = hd.length;
    h->seqPos = id;
    return r;
}

int BlkWrite(blkh_t* h, uint32_t id, const void* data, uint32_t length, uint8_t kind) {
    if (!h) return -1;
    if (!(h->mode & BLK_WRITE)) return Fail(h, BKS_ERR_ACCESS);
    if (length == 0 || !data) return Fail(h, BLK_ERR_PARAMETER);
    BlkRecHd hd;
    int r = ReadForChange(h, id, kind, &hd, true);
    if (r != 0) return Fail(h, r);
    const uint32_t oldCount = RecClusters(h, hd.kind, hd.length);
    const unsigned char* stored = static_cast<const unsigned char*>(data);
    std::vector<unsigned char> packed;
    hd.compressed = 0;
    hd.length = length;
    if (Compress(h, data, length, packed)) {
        hd.compressed = 1;
        stored = packed.data();
        hd.length = static_cast<uint32_t>(packed.size());
    }
    const uint32_t newCount = RecClusters(h, hd.kind, hd.length);
    int result = 0;
    if (newCount != oldCount) {
        // Only a change of the cluster count touches the free store and so the file header.
        r = LoadHeader(h);
        if (r != 0) return Fail(h, r);
        result = BlkResizeTail(h, &hd, oldCount, newCount);
        if (result < 0) return Fail(h, result);
        const int u = _BlkUpdateHeader(h);
        if (u < 0) return Fail(h, u);
    }
    const int w = _BlkWriteRec(h, &hd, stored);
    if (w < 0) return Fail(h, w);
    h->seqPos = id;
    return result == BLK_WARN_DISKFULL || result == BLK_WARN_HDRCHANGED ? 0 : result;
}

int BlkDelet(blkh_t* h, uint32_t id) {
    if (!h) return -1;
    if (!(h->mode & BLK_WRITE)) return Fail(h, BKS_ERR_ACCESS);
    int r = LoadHeader(h);
    if (r != 0) return Fail(h, r);
    BlkRecHd hd;
    r = ReadForChange(h, id, 0, &hd, false);
    if (r != 0) return Fail(h, r);
    const uint32_t clusters = RecClusters(h, hd.kind, hd.length);
    int result = 0;
    if (hd.tail && clusters > 1) {
        result = _BlkFree(h, hd.tail, clusters - 1, 0, 0);
        result = Combine(result, _BlkFree(h, id, 1, 0, 0));
    } else {
        result = _BlkFree(h, id, clusters, 0, 0);
    }
    if (h->version == 1 && result >= 0) {
        BlkRecHd tag;
        tag.id = id;
        tag.kind = static_cast<uint8_t>(BLK_KIND_FREE | (hd.kind & BLK_KIND_LONG));
        result = Combine(result, _BlkWriteRecHd(h, &tag));
    }
    result = Combine(result, _BlkUpdateHeader(h));
    if (result < 0) return Fail(h, result);
    h->seqPos = id;
    return 0;
}

int BlkTagDelet(blkh_t* h, uint32_t id) {
    if (!h) return -1;
    if (!(h->mode & BLK_WRITE)) return Fail(h, BKS_ERR_ACCESS);
    BlkRecHd hd;
    int r = ReadForChange(h, id, 0, &hd, false);
    if (r != 0) return Fail(h, r);
    BlkRecHd tag;
    tag.id = id;
    tag.kind = static_cast<uint8_t>(BLK_KIND_FREE | (hd.kind & BLK_KIND_LONG));
    r = _BlkWriteRecHd(h, &tag);
    if (r != 0) return Fail(h, r);
    h->seqPos = id;
    return 0;
}

namespace {

std::atomic<bool> stepsPastLevels{true};

// The header of record id for a step, as _BlkPeekRecHd gives it, and also from the cache under
// transaction levels: a cluster that no level (nor the held level) holds is read through the
// levels from the file, whose clusters the cache holds exactly as the file holds them, so the
// cache's copy is the read's bytes (the positions moved as the read moves them). Every other case
// (a level holds the cluster, the manager failed, the cache lacks it) is _BlkPeekRecHd's.
int PeekStepHead(blkh_t* h, uint32_t id, BlkRecHd* out, const unsigned char** head) {
    tbh_t* f = h->file;
    FileTransaction* levels = f ? f->transaction : nullptr;
    if (levels && f->cache && !levels->Direct() && id != 0 &&
        uint64_t{id} + h->headerClusters <= 0xFFFFFFFFu &&
        (f->mode & (BKS_READ | BKS_WRITE)) && !levels->manager->FailedState() &&
        stepsPastLevels.load(std::memory_order_relaxed)) {
        const uint32_t cluster = id + h->headerClusters;
        if (!levels->ShadowedCluster(cluster)) {
            if (const unsigned char* c = odstore::TbPeekRange(f, cluster, 1)) {
                _BlkDecodeRecHd(h, c, out);
                *head = c;
                return out->id != id ? BLK_ERR_NORECORD : 0;
            }
        }
    }
    return _BlkPeekRecHd(h, id, out, head);
}

// Reads the record at pos for stepping and delivers its data; *skip receives the ids to move on.
// With delivered, a record stepped to without a buffer leaves there its first cluster as the
// step read it (the handle's cluster buffer or the cache's slot), nullptr otherwise.
int StepRead(blkh_t* h, uint32_t pos, uint8_t filter, uint32_t bufferSize, void* buffer,
             uint32_t* length, uint8_t* kindOut, uint32_t* lastCluster, uint32_t* skip,
             bool* zeroHeader, const unsigned char** delivered = nullptr) {
    *skip = 1;
    *zeroHeader = false;
    if (delivered) *delivered = nullptr;
    BlkRecHd hd;
    const unsigned char* head = nullptr;
    int r = PeekStepHead(h, pos, &hd, &head);
    if (r == BLK_ERR_NORECORD) {
        *zeroHeader = hd.id == 0 && hd.tail == 0 && hd.length == 0 && hd.kind == 0;
        return r;
    }
    if (r != 0) return r;
    // Free areas of tagged free stores and free-store blocks are stepped over whole.
    if (hd.kind == BLK_KIND_FREE && h->version >= 3) {
        const uint32_t size = hd.length >> h->exponent;
        if (size > 0 && uint64_t{pos} + size - 1 <= h->highestUsed) *skip = size;
        return BLK_ERR_FREEAREA;
    }
    if (hd.kind == BLK_KIND_BLOCK) {
        *skip = h->blockClusters;
        return BLK_ERR_INSIDE;
    }
    r = CheckRecordKind(hd, filter);
    if (r != 0) return r;
    // Nothing is sized or read by a length or tail link the file cannot hold.
    r = _BlkCheckPeekedRecord(h, pos, &hd, &head);
    if (r != 0) return r;
    const uint32_t clusters = RecClusters(h, hd.kind, hd.length);
    if (buffer && length) {
        // A record whose data cannot be read is stepped over by one cluster only: its length
        // may be what is damaged, and the next record could lie behind its first cluster.
        const int d = ReadRecordData(h, hd, head, bufferSize, buffer, length);
        if (d < 0) return d;
        r = d;
    }
    if (hd.tail == 0) *skip = clusters;
    if (delivered && !buffer) *delivered = head;
    if (h->file) h->stepMemo = {pos, *skip, h->file->changes, filter};
    if (kindOut) *kindOut = static_cast<uint8_t>(hd.kind & ~BLK_KIND_LONG);
    if (lastCluster && !hd.compressed)
        *lastCluster = hd.tail == 0 ? pos + clusters - 1 : hd.tail + clusters - 2;
    return r;
}

// Whether the step memo describes the record at pos under the same filter and the cluster file
// holds what it held then. Only a handle with the write lock is sure of that: another writer
// could change the file unseen.
bool StepMemoHolds(const blkh_t* h, uint32_t pos, uint8_t filter) {
    return h->file && h->file->cache && h->stepMemo.skip != 0 && h->stepMemo.pos == pos &&
           h->stepMemo.filter == filter && h->stepMemo.changes == h->file->changes;
}

// What StepOnFromCache answers where it cannot answer: no code of a step.
constexpr int NotAnswered = 1 << 30;

// The record a forward step of one from the record stepping delivered last comes to, where the
// cluster cache alone answers for it: a record start of the filter at the next position, not
// compressed, of at most bufferSize bytes, with its tail in one piece and no structure inside
// it; true with its header, its head cluster, its tail (null for one cluster) and its cluster
// count. The cache answers outside transactions, and with pastLevels also under transaction
// levels for a record of one cluster that no level holds (PeekStepHead). False otherwise;
// nothing has changed then but the positions a peek moves, and the general path steps as always
// (it also refuses a filter that is no filter: such a filter matches no record here).
bool NextFromCache(blkh_t* h, uint8_t filter, uint32_t bufferSize, bool pastLevels, BlkRecHd& hd,
                   const unsigned char*& head, const unsigned char*& tail, uint32_t& clusters) {
    if (!StepMemoHolds(h, h->seqPos, filter)) return false;
    const uint32_t pos = h->seqPos + h->stepMemo.skip;
    if (pos < h->seqPos || pos > h->highestUsed || uint64_t{pos} + h->headerClusters > 0xFFFFFFFFu)
        return false;
    const uint32_t headCluster = pos + h->headerClusters;
    // The header from the cache's copy tells how many clusters to ask for; the peek that
    // follows checks the handle's state and answers for all of them.
    const unsigned char* held = odstore::TbCachedClusterOf(h->file, headCluster);
    if (!held) return false;
    _BlkDecodeRecHd(h, held, &hd);
    if (hd.id != pos || hd.compressed != 0 || hd.length > bufferSize ||
        CheckRecordKind(hd, filter) != 0)
        return false;
    clusters = RecClusters(h, hd.kind, hd.length);
    tail = nullptr;
    FileTransaction* levels = h->file->transaction;
    if (levels && !levels->Direct()) {
        // Under the levels: one cluster that no level holds, read as PeekStepHead reads it.
        if (!pastLevels || clusters != 1 || hd.tail != 0 || !RecordEndFits(h, pos, 0, 1) ||
            !(h->file->mode & (BKS_READ | BKS_WRITE)) || levels->manager->FailedState() ||
            levels->ShadowedCluster(headCluster))
            return false;
        head = odstore::TbPeekRange(h->file, headCluster, 1);
        return head == held;
    }
    // A record whose clusters follow its head needs no more of the chain check than its end.
    const bool fits = hd.tail == 0 ? RecordEndFits(h, pos, 0, clusters)
                                   : CheckRecordChain(h, pos, hd, true) == 0;
    if (!fits) return false;
    if (hd.tail == 0) {
        // Head and tail side by side: one peek.
        if (uint64_t{headCluster} + clusters - 1 > 0xFFFFFFFFu) return false;
        head = odstore::TbPeekCached(h->file, headCluster, clusters);
        if (head != held) return false;
        if (clusters > 1) {
            tail = head + h->clusterSize;
            if (!RunHoldsNoStructure(h, tail, pos + 1, clusters - 1)) return false;
        }
    } else {
        head = odstore::TbPeekCached(h->file, headCluster, 1);
        if (head != held) return false;
        if (clusters > 1) {
            if (uint64_t{hd.tail} + h->headerClusters + clusters - 2 > 0xFFFFFFFFu) return false;
            tail = odstore::TbPeekRange(h->file, hd.tail + h->headerClusters, clusters - 1);
            if (!tail || !RunHoldsNoStructure(h, tail, hd.tail, clusters - 1)) return false;
        }
    }
    return true;
}

// A forward step of one from the record stepping delivered last, answered from the cluster cache
// alone (NextFromCache, outside transactions): the result of the general path, with the record's
// data copied into buffer. NotAnswered where the cache does not answer.
int StepOnFromCache(blkh_t* h, uint8_t filter, uint32_t bufferSize, void* buffer, uint32_t* length,
                    uint8_t* kind, uint32_t* position, uint32_t* lastCluster) {
    BlkRecHd hd;
    const unsigned char* head = nullptr;
    const unsigned char* tail = nullptr;
    uint32_t clusters = 0;
    if (!NextFromCache(h, filter, bufferSize, false, hd, head, tail, clusters)) return NotAnswered;
    const uint32_t pos = hd.id;
    const uint32_t c = h->clusterSize;
    const uint32_t hs = (hd.kind & BLK_KIND_LONG) ? c : h->recHdSize;
    const uint32_t inHead = std::min<uint32_t>(hd.length, c - std::min(hs, c));
    h->stepMemo = {pos, hd.tail == 0 ? clusters : 1, h->file->changes, filter};
    auto* out = static_cast<unsigned char*>(buffer);
    if (hd.tail == 0) {
        if (hd.length) std::memcpy(out, head + hs, hd.length);
    } else {
        if (inHead) std::memcpy(out, head + hs, inHead);
        if (tail) std::memcpy(out + inHead, tail, hd.length - inHead);
    }
    *length = hd.length;
    if (lastCluster) *lastCluster = hd.tail == 0 ? pos + clusters - 1 : hd.tail + clusters - 2;
    *kind = static_cast<uint8_t>(hd.kind & ~BLK_KIND_LONG);
    h->seqPos = pos;
    *position = pos;
    return hd.length < bufferSize ? BLK_WARN_SHORTER : 0;
}

// Records of fewer bytes than this are left to the processor's own prefetch, which
// follows a scan through them (asking for their lines as well was not faster and costs
// instructions at every step).
constexpr std::size_t PrefetchFrom = 512;
// How many records ahead of the step a long record's lines are asked for: one record ahead
// left a scan of 1 KB records still waiting on memory at each record; four was the fastest of
// one, two, four, eight and sixteen (eight and more pushed out lines still to be read).
constexpr std::size_t PrefetchAhead = 4;

// Asks the processor for the lines of bytes bytes from first, where a scan's later steps read:
// they then arrive while the caller copies the records before them, where a scan of long
// records otherwise waits on memory at each record in turn. Nothing is read or changed. Kept out
// of the step, which pays only the test of a record's size for it.
[[gnu::noinline]] void PrefetchLines(const unsigned char* first, std::size_t bytes) {
    // Four lines a round (up to three past the end, which costs nothing but the asking).
    constexpr std::size_t line = 64;
    for (std::size_t offset = 0; offset < bytes; offset += 4 * line) {
#if defined(__x86_64__)
        // Statements the compiler keeps: a loop of __builtin_prefetch alone has no effect it
        // must keep, and GCC drops the loop.
        asm volatile("prefetcht0 %0\n\tprefetcht0 %1\n\tprefetcht0 %2\n\tprefetcht0 %3"
                     :
                     : "m"(first[offset]), "m"(first[offset + line]),
                       "m"(first[offset + 2 * line]), "m"(first[offset + 3 * line]));
#else
        for (std::size_t k = 0; k < 4; ++k) __builtin_prefetch(first + offset + k * line);
#endif
    }
}

// What StepOnInPlace answers: the record's data in the cache (null: not answered), its length,
// its position and its kind without the long-header bit.
struct InPlaceStep {
    const unsigned char* data;
    uint32_t length;
    uint32_t position;
    uint8_t kind;
};

// BlkNext's step from the cache for the common record, made lean: a record with the short
// header in a file of host-order header words, its clusters after its head, every cluster of it
// in the cache and within the end the cluster file knows, the handle reading the file itself. It
// answers what StepOnFromCache answers for such a record (the same checks, the same positions
// moved, h->seqPos on the record), with the header read and the cache's slots looked up here
// once, and leaves the copy of the data and the caller's results to BlkNext; data null for
// anything else (a long header or byte-swapped words among them: the general path takes them),
// and nothing has changed then.
// The record's last cluster is worked out once and held against each bound (the clusters in
// use, the file's data clusters, the file's end, the cache's end), and the header's words are
// compared as stored. BlkNext writes the caller's results once it answered, and takes the
// general path through a call of its own, so that the step keeps what it needs in registers.
inline InPlaceStep StepOnInPlace(blkh_t* h, uint32_t bufferSize, uint8_t filter) {
    constexpr InPlaceStep none{nullptr, 0, 0, 0};
    tbh_t* const file = h->file;
    if (!file) return none;
    const TbClusterCache* const cache = file->cache;
    const uint32_t at = h->seqPos;
    const uint32_t skip = h->stepMemo.skip;
    if (!cache || skip == 0 || h->stepMemo.pos != at || h->stepMemo.filter != filter ||
        h->stepMemo.changes != file->changes || !(file->mode & (BKS_READ | BKS_WRITE)) ||
        SwapsBytes(h))
        return none;
    FileTransaction* const record = file->transaction;
    if (record && (!record->Direct() || record->manager->FailedState())) return none;
    const uint32_t pos = at + skip;
    if (pos < at) return none;
    // pos < 2^32 and headerClusters < 2^8: the head's id fits 64 bits with room. A tag is below
    // 2^32, so a head past that is never found; a head past the clusters in use or the file's
    // end is refused with the record's last cluster below (the last is never before the head).
    const uint64_t headCluster = uint64_t{pos} + h->headerClusters;
    const uint32_t slot = static_cast<uint32_t>(headCluster) & cache->mask;
    const uint32_t c = h->clusterSize;
    // A head the cache lacks is read in place, from the mapping of the file, once a scan's run
    // made one (TbReachInPlace): the file holds what the cache would have read into its slots.
    const unsigned char* head = cache->data + std::size_t{slot} * c;
    bool cached = true;
    if (cache->tags[slot] != headCluster) [[unlikely]] {
        if (headCluster >= cache->inPlaceEnd && !odstore::TbReachInPlace(file, headCluster))
            return none;
        head = cache->inPlace + (headCluster + file->extraClusters) * c;
        cached = false;
    }
    // The header's own id and tail link as one word of host order (the id in its low half on a
    // little-endian processor): the record's own id with no tail. Then the compressed byte and
    // the kind as one: not compressed, a record start without the long header, taken by the
    // filter (CheckRecordKind refuses every other kind: such a record is not answered here).
    uint64_t idAndTail;
    uint32_t recordLength;
    std::memcpy(&idAndTail, head, 8);
    std::memcpy(&recordLength, head + 8, 4);
    constexpr bool little = std::endian::native == std::endian::little;
    const uint64_t ownIdNoTail = little ? uint64_t{pos} : uint64_t{pos} << 32;
    const uint8_t kind = head[13];
    if (idAndTail != ownIdNoTail || head[12] != 0 || recordLength > bufferSize ||
        (kind & (0x7 | BLK_KIND_LONG)) != BLK_KIND_RECORD || (filter != 0 && filter != kind))
        return none;
    // RecClusters of a short header: at least one byte, the header's.
    const uint64_t lastByte = uint64_t{h->recHdSize} + recordLength - 1;
    const uint8_t e = h->exponent & 31;
    const uint32_t clusters =
        static_cast<uint32_t>((c == (uint32_t{1} << e) ? lastByte >> e : lastByte / c) + 1);
    // The record's last cluster, against the clusters in use and the file's data clusters
    // (RecordEndFits), the file's end and the cache's end (one piece, no wrap).
    const uint32_t more = clusters - 1;
    const uint64_t last = uint64_t{pos} + more;
    if (last > std::min(h->highestUsed, h->dataClusters) ||
        last + h->headerClusters > file->lastCluster)
        return none;
    // Within the file's clusters: no sum below overflows. Each cluster after the head is in its
    // slot (the record in the cache in one piece), or else the record is read in place, within
    // the clusters looked at; and the first word of each is not its own id: a structure's header
    // starts with its own id (RunHoldsNoStructure), and the rare data cluster that starts so is
    // left to the general path, which tells the two apart.
    const uint32_t first = static_cast<uint32_t>(headCluster);
    const unsigned char* source = head;
    bool whole = cached && uint64_t{slot} + more <= cache->mask;
    if (whole) {
        const uint32_t* const tag = cache->tags + slot;
        const unsigned char* cluster = head;
        for (uint32_t k = 1; k <= more; ++k) {
            cluster += c;
            uint32_t word;
            std::memcpy(&word, cluster, 4);
            if (tag[k] != first + k) {
                whole = false;
                break;
            }
            if (word == pos + k) return none;
        }
    }
    if (!whole) [[unlikely]] {
        if (headCluster + more >= cache->inPlaceEnd &&
            !odstore::TbReachInPlace(file, headCluster + more))
            return none;
        source = cache->inPlace + (headCluster + file->extraClusters) * c;
        const unsigned char* cluster = source;
        for (uint32_t k = 1; k <= more; ++k) {
            cluster += c;
            uint32_t word;
            std::memcpy(&word, cluster, 4);
            if (word == pos + k) return none;
        }
    }
    // The positions a read of the clusters moves (odstore::TbPeekRange).
    if (record) (record->IsRoot() ? record->topOrRoot : record)->position += clusters;
    file->position = first + clusters;
    // The memo's count of changes and filter are the ones compared above: they stay.
    h->stepMemo.pos = pos;
    h->stepMemo.skip = clusters;
    h->seqPos = pos;
    // As many clusters as the record has, PrefetchAhead records of its size further on (a
    // prefetch never faults, also past the slots in use).
    if (recordLength >= PrefetchFrom) [[unlikely]] {
        const std::size_t span = std::size_t{clusters} * c;
        PrefetchLines(source + PrefetchAhead * span, span);
    }
    return {source + h->recHdSize, recordLength, pos, kind};
}

// BlkStep once the step from the cache did not answer. delivered: StepRead's, for the record a
// forward step delivers.
int StepGeneral(blkh_t* h, int32_t* count, uint32_t bufferSize, void* buffer, uint32_t* length,
                uint8_t* kind, uint32_t* position, uint32_t* lastCluster,
                const unsigned char** delivered = nullptr) {
    if (delivered) *delivered = nullptr;
    if (length) *length = 0;
    *position = h->seqPos;
    const uint8_t filter = static_cast<uint8_t>(*kind & ~BLK_KIND_LONG);
    if (!(filter == 0 || (filter & 0xF) == 4)) {
        *count = 0;
        return Fail(h, BLK_ERR_PARAMETER);
    }
    const int32_t requested = *count;
    if (requested < 0 && h->seqPos == 0) {
        *count = 0;
        h->lastError = BLK_ERR_BEFORE_START;
        return BLK_ERR_BEFORE_START;
    }
    if (requested > 0 && h->seqPos >= h->highestUsed + 1) {
        *count = 0;
        h->lastError = BLK_ERR_BEYOND_END;
        return BLK_ERR_BEYOND_END;
    }
    uint32_t pos = h->seqPos;
    uint32_t skip = 1;
    bool zero = false;
    int r = 0;
    uint8_t kindOut = *kind;
    if (requested < 0) {
        int64_t outstanding = -int64_t{requested};
        while (outstanding > 0) {
            if (pos == 0) {
                r = BLK_ERR_BEFORE_START;
                --outstanding;
                break;
            }
            --pos;
            if (pos == 0) {
                r = BLK_ERR_BEFORE_START;
                --outstanding;
                break;
            }
            r = StepRead(h, pos, filter, bufferSize, buffer, length, &kindOut, lastCluster, &skip,
                         &zero);
            if (r >= 0 || r == BKS_ERR_LOCK) --outstanding;
        }
        *count = static_cast<int32_t>(-(int64_t{-requested} - outstanding));
    } else if (requested > 0) {
        int64_t outstanding = requested;
        uint32_t zeroPos = 0;
        bool first = true;
        while (true) {
            if (!first && outstanding == 0) break;
            if (pos > h->highestUsed) {
                r = BLK_ERR_BEYOND_END;
                --outstanding;
                break;
            }
            // The record at the start position is only stepped over: its header tells how far,
            // its data are not wanted. When stepping just delivered it and nothing changed
            // since, how far is known already.
            int rr;
            if (first && StepMemoHolds(h, pos, filter)) {
                skip = h->stepMemo.skip;
                zero = false;
                rr = 0;
            } else {
                rr = first ? StepRead(h, pos, filter, 0, nullptr, nullptr, &kindOut, nullptr,
                                      &skip, &zero)
                           : StepRead(h, pos, filter, bufferSize, buffer, length, &kindOut,
                                      lastCluster, &skip, &zero, delivered);
            }
            if (zero) {
                if (zeroPos == 0) zeroPos = pos;
            } else if (rr >= 0 || rr == BLK_ERR_FREEAREA || rr == BLK_ERR_INSIDE) {
                zeroPos = 0;
            }
            if (!first && (rr >= 0 || rr == BKS_ERR_LOCK)) {
                --outstanding;
                r = rr;
                if (outstanding == 0) break;
            } else {
                r = rr;
            }
            first = false;
            pos += skip;
        }
        if (r == BLK_ERR_BEYOND_END && zeroPos != 0) pos = zeroPos;
        *count = static_cast<int32_t>(requested - outstanding);
    }
    h->seqPos = pos;
    *position = pos;
    if (r >= 0) *kind = kindOut;
    if (r == BLK_ERR_BEFORE_START || r == BLK_ERR_BEYOND_END) {
        // Running into either end is reported as such.
        h->lastError = static_cast<int16_t>(r);
        return r;
    }
    if (r < 0) return Fail(h, r);
    return r;
}

}  // namespace

void BlkAllowStepsPastLevels(bool on) { stepsPastLevels.store(on); }

int BlkStep(blkh_t* h, int32_t* count, uint32_t bufferSize, void* buffer, uint32_t* length,
            uint8_t* kind, uint32_t* position, uint32_t* lastCluster) {
    if (!h || !count || !kind || !position) return -1;
    if (*count == 1 && buffer && length) {
        const int r = StepOnFromCache(h, static_cast<uint8_t>(*kind & ~BLK_KIND_LONG), bufferSize,
                                      buffer, length, kind, position, lastCluster);
        if (r != NotAnswered) return r;
    }
    return StepGeneral(h, count, bufferSize, buffer, length, kind, position, lastCluster);
}

int BlkMfStep(blkh_t* h, uint8_t* kind, uint32_t* position, uint32_t* total, MemFile* mf,
              int* read) {
    if (read) *read = 0;
    if (total) *total = 0;
    if (!h || !kind || !position || !total || !mf || !read) return -1;
    const uint8_t filter = *kind;
    // Where the cache answers for the next record, the general step would come to it with the
    // same header checks and answer 0: its position, kind and memo are set as that step sets
    // them, and the read takes the head cluster from the cache. A raw handle (records without
    // headers) always steps the general way.
    BlkRecHd hd;
    const unsigned char* head = nullptr;
    const unsigned char* tail = nullptr;
    uint32_t clusters = 0;
    if (!(h->mode & BLK_RAW) &&
        NextFromCache(h, static_cast<uint8_t>(filter & ~BLK_KIND_LONG), UINT32_MAX,
                      stepsPastLevels.load(std::memory_order_relaxed), hd, head, tail,
                      clusters)) {
        h->stepMemo = {hd.id, hd.tail == 0 ? clusters : 1, h->file->changes,
                       static_cast<uint8_t>(filter & ~BLK_KIND_LONG)};
        h->seqPos = hd.id;
        *position = hd.id;
        *kind = static_cast<uint8_t>(hd.kind & ~BLK_KIND_LONG);
        *read = ReadRecordInto(h, hd.id, total, mf, filter, head);
        return 0;
    }
    int32_t count = 1;
    const unsigned char* first = nullptr;
    const int r = StepGeneral(h, &count, 0, nullptr, nullptr, kind, position, nullptr, &first);
    if (r < 0) return r;
    // The first cluster as the step's peek just read it, with nothing in between: the bytes a
    // read of it would give.
    if (count != 1 || h->seqPos != *position) first = nullptr;
    *read = ReadRecordInto(h, *position, total, mf, filter, first);
    return r;
}

int BlkFirst(blkh_t* h, uint32_t bufferSize, void* buffer, uint32_t* length, uint8_t* kind,
             uint32_t* position) {
    if (!h) return -1;
    h->seqPos = 0;
    int32_t count = 1;
    return BlkStep(h, &count, bufferSize, buffer, length, kind, position, nullptr);
}

int BlkLast(blkh_t* h, uint32_t bufferSize, void* buffer, uint32_t* length, uint8_t* kind,
            uint32_t* position) {
    if (!h) return -1;
    h->seqPos = h->highestUsed + 1;
    int32_t count = -1;
    return BlkStep(h, &count, bufferSize, buffer, length, kind, position, nullptr);
}

namespace {

// Copies a stepped record's n data bytes. Records of 16 to 64 bytes (the common small record)
// are copied in place as two to four pieces of 16 bytes, the last ones overlapping the ones
// before, instead of a call of memcpy for every step; only the n bytes of the buffer are
// written, and only the record's own bytes are read.
inline void CopyRecordData(unsigned char* to, const unsigned char* from, uint32_t n) {
    if (n >= 16 && n <= 64) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
        if (n > 32) {
            std::memcpy(to + 16, from + 16, 16);
            std::memcpy(to + n - 32, from + n - 32, 16);
        }
        return;
    }
    if (n) std::memcpy(to, from, n);
}

// BlkNext by the general path: kept apart, so that BlkNext's own step takes no frame for it.
[[gnu::noinline]] int StepOnGenerally(blkh_t* h, uint32_t bufferSize, void* buffer,
                                      uint32_t* length, uint8_t* kind, uint32_t* position) {
    int32_t count = 1;
    return BlkStep(h, &count, bufferSize, buffer, length, kind, position, nullptr);
}

}  // namespace

int BlkNext(blkh_t* h, uint32_t bufferSize, void* buffer, uint32_t* length, uint8_t* kind,
            uint32_t* position) {
    if (h && buffer && length && kind && position) {
        const InPlaceStep step =
            StepOnInPlace(h, bufferSize, static_cast<uint8_t>(*kind & ~BLK_KIND_LONG));
        if (step.data) {
            *length = step.length;
            *kind = step.kind;
            *position = step.position;
            CopyRecordData(static_cast<unsigned char*>(buffer), step.data, step.length);
            return step.length < bufferSize ? BLK_WARN_SHORTER : 0;
        }
    }
    return StepOnGenerally(h, bufferSize, buffer, length, kind, position);
}

int BlkPrev(blkh_t* h, uint32_t bufferSize, void* buffer, uint32_t* length, uint8_t* kind,
            uint32_t* position) {
    int32_t count = -1;
    return BlkStep(h, &count, bufferSize, buffer, length, kind, position, nullptr);
}
