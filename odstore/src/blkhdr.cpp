// Block-file handle, block-file header, record headers, free-store blocks and buffers.

#include "blk_p.h"
#include "odstore_p.h"

#include <odstore/bks.h>
#include <odstore/ftrans.h>
#include <odstore/tbfile.h>

#include <odbasics/codec.h>
#include <odbasics/dscomp.h>
#include <odbasics/oderror.h>
#include <odsys/odmtobj.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<int> dirtyFlagSetting{-1};

unsigned char* ZeroAlloc(std::size_t size) {
    auto* p = static_cast<unsigned char*>(std::calloc(size ? size : 1, 1));
    if (!p) OdCallMemoryHandler(static_cast<unsigned long>(size));
    return p;
}

// Whether the handle's cluster cache can answer for the file as the handle sees it: there is one
// and no transaction level lies above the file. Checked here so that reads inside transactions
// do not ask the cache first in vain.
bool CacheAnswers(const blkh_t* h) {
    const tbh_t* f = h->file;
    return f && f->cache && (!f->transaction || f->transaction->Direct());
}

}  // namespace

OdIOCallback::~OdIOCallback() = default;
int OdIOCallback::Reserved1() { return 0; }
int OdIOCallback::Reserved2() { return 0; }
int OdIOCallback::Progress(int) { return 0; }
int OdIOCallback::Reserved4(int) { return 0; }
int OdIOCallback::Message(int, const char*, const char*) { return 0; }
int OdIOCallback::Reserved6() { return 0; }
int OdIOCallback::Reserved7(const char*) { return 0; }

BlkParam::~BlkParam() = default;

blkh_t::blkh_t() {
    header = ZeroAlloc(512);
    headerSize = header ? 512 : 0;
    lock = new (std::nothrow) OdMTObj();
}

blkh_t::~blkh_t() {
    std::free(header);
    std::free(work);
    std::free(cluster);
    std::free(blockA);
    std::free(blockB);
    delete lock;
    ioCallback = nullptr;
}

namespace blk {

int Fail(blkh_t* h, int code) {
    if (code >= 0) return code;
    if (h) h->lastError = static_cast<int16_t>(code);
    if ((code <= BLK_ERR_BEFORE_START && code >= BLK_ERR_KIND8) || code == BLK_ERR_TYPE)
        return BLK_ERR_NORECORD;
    return code;
}

bool DirtyFlagSetting() {
    int v = dirtyFlagSetting.load();
    if (v < 0) {
        unsigned short flag = 1;
        odstore::ConfigFlag("dirtyFlag", "debug", flag);
        v = flag ? 1 : 0;
        dirtyFlagSetting.store(v);
    }
    return v != 0;
}

bool Writable(const blkh_t* h) { return (h->mode & BLK_WRITE) != 0; }

void SetHead(blkh_t* h, uint32_t index, uint32_t value) {
    Put32(h, h->header + BLK_HEADS_OFFSET + 4 * index, value);
}

uint32_t BlockCount(const blkh_t* h, const unsigned char* b) { return Get32(h, b + h->recHdSize); }
uint32_t BlockNext(const blkh_t* h, const unsigned char* b) {
    return Get32(h, b + h->recHdSize + 4);
}
void SetBlockCount(const blkh_t* h, unsigned char* b, uint32_t v) { Put32(h, b + h->recHdSize, v); }
void SetBlockNext(const blkh_t* h, unsigned char* b, uint32_t v) {
    Put32(h, b + h->recHdSize + 4, v);
}
uint32_t Entry(const blkh_t* h, const unsigned char* b, uint32_t i) {
    return Get32(h, b + h->recHdSize + 8 + 4 * i);
}
void SetEntry(const blkh_t* h, unsigned char* b, uint32_t i, uint32_t v) {
    Put32(h, b + h->recHdSize + 8 + 4 * i, v);
}
uint32_t SmallCapacity(const blkh_t* h) { return (P(h) - h->recHdSize) / 4 - 2; }
uint32_t LargeCapacity(const blkh_t* h) { return (P(h) - h->recHdSize) / 8 - 1; }

namespace {
constexpr uint32_t kBase[6] = {64, 256, 1024, 4096, 16384, 65536};
constexpr uint32_t kShift[6] = {2, 4, 6, 8, 10, 26};
constexpr uint32_t kSlots[6] = {48, 48, 48, 48, 48, 64};
}  // namespace

uint32_t ClassOf(uint32_t size) {
    uint32_t k = 0;
    for (uint32_t i = 0; i < 6; ++i)
        if (kBase[i] <= size) k = i;
    return k;
}
uint32_t SlotOf(uint32_t size, uint32_t cls) {
    if (size < kBase[cls]) return 0;
    return (size - kBase[cls]) >> kShift[cls];
}
uint32_t SlotCount(uint32_t cls) { return kSlots[cls]; }
uint32_t ClassBase(uint32_t cls) { return kBase[cls]; }
uint32_t ClassShift(uint32_t cls) { return kShift[cls]; }

void RemoveCounters(blkh_t* h, uint32_t size) {
    h->freeClusters = h->freeClusters > size ? h->freeClusters - size : 0;
    if (h->freeAreas > 0) --h->freeAreas;
}
void AddCounters(blkh_t* h, uint32_t size) {
    h->freeClusters += size;
    ++h->freeAreas;
}

int WriteFreeTag(blkh_t* h, uint32_t id, uint32_t size, uint32_t block) {
    BlkRecHd hd;
    hd.id = id;
    hd.tail = block;
    hd.length = size << h->exponent;
    hd.kind = BLK_KIND_FREE;
    return _BlkWriteRecHd(h, &hd);
}

int LoadHeader(blkh_t* h) {
    if (h->cacheFlags & 0x1) return 0;
    return _BlkReadHeader(h, nullptr, 1);
}

void DropCaches(blkh_t* h) {
    // A held-back header goes to the file first, as it would have gone without holding back; if
    // that fails, the buffer stays the current header and the next settle tries again.
    if (h->headerPending && _BlkSettleHeader(h) != 0) return;
    h->cacheFlags &= static_cast<uint16_t>(~0x1u);
    h->blockIdA = 0;
    h->blockIdB = 0;
}

int FinishHeader(blkh_t* h, bool changed, int defer) {
    if (!changed) return 0;
    if (defer) return BLK_WARN_HDRCHANGED;
    return _BlkWriteHeader(h, nullptr, 0);
}

uint32_t V1InUse(const blkh_t* h, uint32_t list) { return Get32(h, h->header + 28 + 8 * list); }
uint32_t V1Head(const blkh_t* h, uint32_t list) { return Get32(h, h->header + 32 + 8 * list); }
void V1Set(blkh_t* h, uint32_t list, uint32_t inUse, uint32_t head) {
    Put32(h, h->header + 28 + 8 * list, inUse);
    Put32(h, h->header + 32 + 8 * list, head);
}

}  // namespace blk

using namespace blk;

int _BlkSetGeometry(blkh_t* h, int open) {
    const uint32_t c = h->clusterSize;
    if (c < 4 || (c & (c - 1)) != 0) return BLK_ERR_INVALID_CLUSTER;
    uint8_t e = 0;
    while (((c >> e) & 1u) == 0) ++e;
    h->exponent = e;
    h->recHdSize = (h->mode & BLK_RAW) ? 0 : (h->storageFormat == 0 ? 16 : 14);
    if (c < h->recHdSize) return BLK_ERR_INVALID_CLUSTER;
    h->blockClusters = static_cast<uint16_t>(P(h) / c);
    if (!open) {
        h->capacity = P(h) - h->recHdSize;
        h->headerClusters = static_cast<uint8_t>(P(h) / c);
    }
    return 0;
}

int _BlkReadHeader(blkh_t* h, BlkHeader* out, int countersOnly) {
    if (!(h->cacheFlags & 0x1) && !h->headerPending) {
        // From the cluster cache when it holds the header, without a read through the levels.
        const unsigned char* held =
            CacheAnswers(h) ? TbPeek(h->file, 1, h->headerClusters) : nullptr;
        int r = 0;
        if (held)
            std::memcpy(h->header, held, std::size_t{h->headerClusters} * h->clusterSize);
        else
            r = TbRead(h->file, 1, h->headerClusters, h->header);
        if (r == BKS_ERR_LOCK) r = BKS_ERR_DRIVE_LOCKED;
        if (r != 0) return r;
        if (h->mode & BLK_DIRTYMODE) h->cacheFlags |= 0x1;
    }
    if (!out) return 0;
    const unsigned char* b = h->header;
    const uint8_t mode = b[0];
    // The u32 codec of the header's own format byte (reversed for format 2), inline: the counters
    // are read back on every change of the header.
    const bool swaps = (mode & 0x0F) == 2;
    auto get = [&](uint32_t off) {
        uint32_t v;
        std::memcpy(&v, b + off, 4);
        return swaps ? __builtin_bswap32(v) : v;
    };
    out->format = b[0];
    out->dirty = b[1];
    out->dataClusters = get(12);
    out->highestUsed = get(16);
    out->freeClusters = get(20);
    out->freeAreas = get(28);
    if (!countersOnly) {
        uint16_t g = 0;
        ShortStore(&g, b + 2, mode, 1);
        out->growSize = g;
        out->version = get(4);
        out->magic = get(8);
        out->capacity = get(24);
        for (int i = 0; i < 3; ++i) out->merge[i] = get(32 + 4 * i);
    }
    return 0;
}

int _BlkWriteHeader(blkh_t* h, const BlkHeader* hd, int countersOnly) {
    unsigned char* b = h->header;
    if (hd) {
        b[1] = hd->dirty;
        Put32(h, b + 12, hd->dataClusters);
        Put32(h, b + 16, hd->highestUsed);
        Put32(h, b + 20, hd->freeClusters);
        if (h->version > 1) Put32(h, b + 28, hd->freeAreas);
        if (!countersOnly) {
            b[0] = hd->format;
            ShortStore(b + 2, &hd->growSize, h->storageFormat, 1);
            Put32(h, b + 4, hd->version);
            Put32(h, b + 8, hd->magic);
            Put32(h, b + 24, hd->capacity);
            if (h->version > 1)
                for (int i = 0; i < 3; ++i) Put32(h, b + 32 + 4 * i, hd->merge[i]);
        }
    }
    if (h->txCallback && h->file && TbTransactionLevel(h->file) > 0) {
        // Written once when the manager settles the file (see TransactionCallback::Settle).
        h->headerPending = true;
        return 0;
    }
    int r = TbWrite(h->file, 1, h->headerClusters, b);
    if (r == BKS_ERR_LOCK) r = BKS_ERR_DRIVE_LOCKED;
    if (r == 0) h->headerPending = false;
    return r;
}

int _BlkSettleHeader(blkh_t* h) {
    if (!h->headerPending) return 0;
    if (!h->file) return BLK_ERR_NOT_BLOCKFILE;
    int r = TbWrite(h->file, 1, h->headerClusters, h->header);
    if (r == BKS_ERR_LOCK) r = BKS_ERR_DRIVE_LOCKED;
    if (r == 0) h->headerPending = false;
    return r;
}

static BlkHeader CountersOf(const blkh_t* h, uint8_t dirty) {
    BlkHeader hd;
    hd.dirty = dirty;
    hd.dataClusters = h->dataClusters;
    hd.highestUsed = h->highestUsed;
    hd.freeClusters = h->freeClusters;
    hd.freeAreas = h->freeAreas;
    return hd;
}

int blk::FinishCounters(blkh_t* h, bool changed, int defer) {
    if (!changed) return 0;
    if (defer) return BLK_WARN_HDRCHANGED;
    uint8_t dirty = h->header[1];
    if ((h->mode & BLK_DIRTYMODE) && DirtyFlagSetting()) {
        h->mode |= BLK_DIRTYSET;
        dirty = 1;
    }
    const BlkHeader hd = CountersOf(h, dirty);
    return _BlkWriteHeader(h, &hd, 1);
}

int _BlkUpdateHeader(blkh_t* h) {
    if (h->mode & (BLK_DIRTYSET | BLK_OLDFORMAT)) return 0;
    BlkHeader cur;
    int r = _BlkReadHeader(h, &cur, 1);
    if (r != 0) return r == BKS_ERR_DRIVE_LOCKED ? r : BLK_ERR_NOT_BLOCKFILE;
    uint8_t dirty = cur.dirty;
    if ((h->mode & BLK_DIRTYMODE) && DirtyFlagSetting()) {
        h->mode |= BLK_DIRTYSET;
        dirty = 1;
    }
    const BlkHeader hd = CountersOf(h, dirty);
    return _BlkWriteHeader(h, &hd, 1);
}

int BlkHdAkt(blkh_t* h) {
    if (!h) return -1;
    if ((h->mode & (BLK_OLDFORMAT | BLK_RAW)) || (h->cacheFlags & 0x1)) return 0;
    BlkHeader cur;
    int r = _BlkReadHeader(h, &cur, 1);
    if (r != 0) return Fail(h, r == BKS_ERR_DRIVE_LOCKED ? r : BLK_ERR_NOT_BLOCKFILE);
    h->dataClusters = cur.dataClusters;
    h->highestUsed = cur.highestUsed;
    h->freeClusters = cur.freeClusters;
    if (h->version > 1) h->freeAreas = cur.freeAreas;
    if (cur.dirty && !(h->mode & BLK_DIRTYSET)) return Fail(h, BLK_ERR_DIRTY);
    return 0;
}

void _BlkEncodeRecHd(const blkh_t* h, const BlkRecHd& hd, unsigned char* t) {
    if (h->storageFormat == 4) {
        std::memcpy(t, &hd.id, 4);
        std::memcpy(t + 4, &hd.tail, 4);
        std::memcpy(t + 8, &hd.length, 4);
    } else {
        Put32(h, t, hd.id);
        Put32(h, t + 4, hd.tail);
        Put32(h, t + 8, hd.length);
    }
    t[12] = hd.compressed;
    t[13] = hd.kind;
    if (h->recHdSize == 16) t[14] = t[15] = 0;
}

unsigned char* _BlkClusterBuffer(blkh_t* h) {
    if (!h->cluster) h->cluster = ZeroAlloc(h->clusterSize);
    return h->cluster;
}

unsigned char* _BlkWorkBuffer(blkh_t* h, uint32_t size) {
    if (h->work && h->workSize >= size) return h->work;
    auto* p = static_cast<unsigned char*>(std::realloc(h->work, size ? size : 1));
    if (!p) {
        OdCallMemoryHandler(size);
        return nullptr;
    }
    h->work = p;
    h->workSize = size;
    return p;
}

namespace {

// Reads the cluster of a record header into the cluster buffer and decodes it.
int ReadRecHdCluster(blkh_t* h, uint32_t id, BlkRecHd* out) {
    if (id == 0) return BLK_ERR_BEFORE_START;
    unsigned char* c = _BlkClusterBuffer(h);
    if (!c) return BLK_ERR_NOMEM;
    if (uint64_t{id} + h->headerClusters > 0xFFFFFFFFu) return BLK_ERR_BEYOND_END;
    const int r = TbRead(h->file, id + h->headerClusters, 1, c);
    if (r != 0) return r;
    _BlkDecodeRecHd(h, c, out);
    if (out->id != id) return BLK_ERR_NORECORD;
    return 0;
}

}  // namespace

// The cluster comes from the cluster cache when it holds it (it holds exactly what the file
// holds); otherwise it is read through the transaction levels. Either way the cluster buffer
// ends up holding it: a header written back afterwards (a tag, a free area) keeps the rest of
// the cluster as it is.
int _BlkReadRecHd(blkh_t* h, uint32_t id, BlkRecHd* out) {
    if (CacheAnswers(h) && id != 0 && uint64_t{id} + h->headerClusters <= 0xFFFFFFFFu) {
        if (const unsigned char* held = TbPeek(h->file, id + h->headerClusters, 1)) {
            unsigned char* c = _BlkClusterBuffer(h);
            if (!c) return BLK_ERR_NOMEM;
            std::memcpy(c, held, h->clusterSize);
            _BlkDecodeRecHd(h, c, out);
            return out->id != id ? BLK_ERR_NORECORD : 0;
        }
    }
    return ReadRecHdCluster(h, id, out);
}

namespace {

// The first cluster of record id where it lies in memory as the current level sees it: the
// cache (outside transactions) or a transaction level (the held level among them); null
// where it would have to be read.
const unsigned char* HeadInMemory(blkh_t* h, uint32_t id) {
    if (id == 0 || uint64_t{id} + h->headerClusters > 0xFFFFFFFFu) return nullptr;
    if (CacheAnswers(h)) return TbPeek(h->file, id + h->headerClusters, 1);
    if (h->file && h->file->transaction)
        return h->file->transaction->ShadowedCluster(id + h->headerClusters);
    return nullptr;
}

}  // namespace

int _BlkCheckRecHd(blkh_t* h, uint32_t id, BlkRecHd* out) {
    if (const unsigned char* c = HeadInMemory(h, id)) {
        _BlkDecodeRecHd(h, c, out);
        return out->id != id ? BLK_ERR_NORECORD : 0;
    }
    return ReadRecHdCluster(h, id, out);
}

void BlkPrefetchHead(blkh_t* h, uint32_t id) {
    if (!h) return;
    if (const unsigned char* c = HeadInMemory(h, id)) __builtin_prefetch(c);
}

int _BlkPeekRecHd(blkh_t* h, uint32_t id, BlkRecHd* out, const unsigned char** head) {
    if (CacheAnswers(h) && id != 0 && uint64_t{id} + h->headerClusters <= 0xFFFFFFFFu) {
        if (const unsigned char* c = TbPeek(h->file, id + h->headerClusters, 1)) {
            _BlkDecodeRecHd(h, c, out);
            *head = c;
            return out->id != id ? BLK_ERR_NORECORD : 0;
        }
    }
    *head = h->cluster;
    const int r = ReadRecHdCluster(h, id, out);
    *head = h->cluster;
    return r;
}

int _BlkWriteRecHd(blkh_t* h, const BlkRecHd* hd) {
    unsigned char* c = _BlkClusterBuffer(h);
    if (!c) return BLK_ERR_NOMEM;
    _BlkEncodeRecHd(h, *hd, c);
    return TbWrite(h->file, hd->id + h->headerClusters, 1, c);
}

namespace blk {

int RecordKindRefused(const BlkRecHd& hd) {
    const uint8_t k = static_cast<uint8_t>(hd.kind & ~BLK_KIND_LONG);
    if ((k & BLK_KIND_RECORD) && (k & (BLK_KIND_FREE | BLK_KIND_BLOCK))) return BLK_ERR_NORECORD;
    // A record start of another type: by its kind byte as it stands.
    switch (hd.kind) {
        case 2: return BLK_ERR_INSIDE;
        case 1: return BLK_ERR_FREEAREA;
        case 4: return BLK_ERR_KIND4;
        case 8: return BLK_ERR_KIND8;
        default: return BLK_ERR_NORECORD;
    }
}

// Data of a record never start a structure, so a record whose length reaches over such a
// cluster has a damaged header.
bool StartsAStructure(const blkh_t* h, const unsigned char* cluster, uint32_t id) {
    // The own id comes first and decodes alike in every storage format: data clusters of a
    // record mostly differ there already.
    if (Get32(h, cluster) != id) return false;
    BlkRecHd hd;
    _BlkDecodeRecHd(h, cluster, &hd);
    if (hd.id != id || hd.compressed > 1) return false;
    if (hd.kind == BLK_KIND_FREE) return true;
    if (hd.kind == BLK_KIND_BLOCK) return hd.length == h->capacity;
    return (hd.kind & 0x7) == BLK_KIND_RECORD;
}

namespace {

// How far back from a separate tail the search for the structure in front of it goes (clusters).
constexpr uint32_t kOwnerReach = 256;

// Clusters cover (from id on) where a structure whose header stands at id ends: a record's own
// clusters when its tail follows the head (else the head alone), a free area's clusters, a
// free-store block's. A damaged length makes the answer large, never smaller than 1.
uint64_t StructureEnd(const blkh_t* h, const unsigned char* cluster, uint32_t id) {
    BlkRecHd hd;
    _BlkDecodeRecHd(h, cluster, &hd);
    if (hd.kind == BLK_KIND_BLOCK) return uint64_t{id} + h->blockClusters - 1;
    if (hd.kind == BLK_KIND_FREE) {
        const uint64_t size = uint64_t{hd.length} >> h->exponent;
        return size > 1 ? id + size - 1 : id;
    }
    return hd.tail == 0 ? uint64_t{id} + RecClusters(h, hd.kind, hd.length) - 1 : id;
}

// A separate tail starting at tail must not lie inside the clusters of the structure in front of
// it: the nearest structure start before it (within kOwnerReach clusters) has to end before it.
// Clusters come from the cache where it answers; with cacheOnly a cluster it lacks ends the
// check with BLK_CHAIN_NOT_IN_CACHE, else the clusters are read (into the work buffer) a growing
// stretch at a time. Clusters of other records' tails carry no header, so a tail behind one of them passes.
int CheckTailFront(blkh_t* h, uint32_t tail, bool cacheOnly) {
    const uint32_t c = h->clusterSize;
    const uint32_t floor = tail > kOwnerReach ? tail - kOwnerReach : 1;
    uint32_t next = tail;  // the search has looked at next .. tail - 1
    uint32_t stretch = 1;
    while (next > floor) {
        const uint32_t n = std::min(stretch, next - floor);
        const uint32_t lo = next - n;
        const unsigned char* run =
            CacheAnswers(h) ? TbPeek(h->file, lo + h->headerClusters, n) : nullptr;
        if (!run) {
            if (cacheOnly) return BLK_CHAIN_NOT_IN_CACHE;
            unsigned char* w = _BlkWorkBuffer(h, n * c);
            if (!w) return BLK_ERR_NOMEM;
            const int r = TbRead(h->file, lo + h->headerClusters, n, w);
            if (r != 0) return r;
            run = w;
        }
        for (uint32_t k = n; k-- > 0;) {
            const unsigned char* cl = run + std::size_t{k} * c;
            if (!StartsAStructure(h, cl, lo + k)) continue;
            return StructureEnd(h, cl, lo + k) >= tail ? FT_ERR_INCONSISTENT : 0;
        }
        next = lo;
        stretch = std::min<uint32_t>(stretch * 8, 64);
    }
    return 0;
}

}  // namespace

int CheckRecordChain(blkh_t* h, uint32_t id, const BlkRecHd& hd, bool cacheOnly) {
    if (hd.compressed > 1) return BLK_ERR_NORECORD;
    const uint32_t clusters = RecClusters(h, hd.kind, hd.length);
    // Every cluster of the record lies within the clusters in use, and so within the file: a
    // damaged length is refused here, before anything is sized by it.
    if (!RecordEndFits(h, id, hd.tail, clusters)) return BLK_ERR_NORECORD;
    if (hd.tail == 0) return 0;
    const uint64_t last = uint64_t{hd.tail} + clusters - 2;
    // A record of one cluster has no tail; a tail lies apart from the head cluster.
    if (clusters == 1) return FT_ERR_INCONSISTENT;
    if (hd.tail <= id && last >= id) return FT_ERR_INCONSISTENT;
    if (h->version == 0) return 0;
    return CheckTailFront(h, hd.tail, cacheOnly);
}

int ReadRecordData(blkh_t* h, const BlkRecHd& hd, const unsigned char* head, uint32_t bufferSize,
                   void* buffer, uint32_t* length) {
    const uint32_t c = h->clusterSize;
    const uint32_t clusters = RecClusters(h, hd.kind, hd.length);
    const uint32_t hs = (hd.kind & BLK_KIND_LONG) ? c : h->recHdSize;
    const uint32_t tailStart = hd.tail ? hd.tail : hd.id + 1;
    auto* out = static_cast<unsigned char*>(buffer);
    if (!hd.compressed) {
        if (hd.length > bufferSize) {
            *length = hd.length;
            return BLK_WARN_BUFFER;
        }
        // Head data are in the one-cluster buffer from the header read.
        const uint32_t inHead = std::min<uint32_t>(hd.length, c - std::min(hs, c));
        if (inHead) std::memcpy(out, head + hs, inHead);
        if (clusters > 1) {
            // The tail straight from the cache when it is there in one piece. A head that is not
            // in the cluster buffer is the cache's: the cache answered a moment ago.
            const uint32_t tailCluster = tailStart + h->headerClusters;
            const unsigned char* tail =
                head != h->cluster ? odstore::TbPeekFurther(h->file, tailCluster, clusters - 1)
                : CacheAnswers(h)  ? TbPeek(h->file, tailCluster, clusters - 1)
                                   : nullptr;
            if (tail) {
                if (!RunHoldsNoStructure(h, tail, tailStart, clusters - 1)) return FT_ERR_INCONSISTENT;
                std::memcpy(out + inHead, tail, hd.length - inHead);
                *length = hd.length;
                return hd.length < bufferSize ? BLK_WARN_SHORTER : 0;
            }
            unsigned char* w = _BlkWorkBuffer(h, (clusters - 1) * c);
            if (!w) return BLK_ERR_NOMEM;
            const int r = TbRead(h->file, tailStart + h->headerClusters, clusters - 1, w);
            if (r != 0) return r;
            if (!RunHoldsNoStructure(h, w, tailStart, clusters - 1)) return FT_ERR_INCONSISTENT;
            std::memcpy(out + inHead, w, hd.length - inHead);
        }
        *length = hd.length;
        return hd.length < bufferSize ? BLK_WARN_SHORTER : 0;
    }
    // A compressed record is assembled whole, then expanded.
    unsigned char* w = _BlkWorkBuffer(h, clusters * c);
    if (!w) return BLK_ERR_NOMEM;
    std::memcpy(w, head, c);
    if (clusters > 1) {
        const int r = TbRead(h->file, tailStart + h->headerClusters, clusters - 1, w + c);
        if (r != 0) return r;
        if (!RunHoldsNoStructure(h, w + c, tailStart, clusters - 1)) return FT_ERR_INCONSISTENT;
    }
    const unsigned char* stored = w + hs;
    const int full = DSlen(stored, static_cast<int>(hd.length));
    if (full < 0) return BLK_ERR_NORECORD;
    if (hd.length > bufferSize) {
        *length = static_cast<uint32_t>(full);
        return BLK_WARN_BUFFER;
    }
    int produced = static_cast<int>(bufferSize);
    const int d = DSdecomp(stored, static_cast<int>(hd.length), out, &produced);
    if (d < 0) return BLK_ERR_NORECORD;
    if (d == DS_WARN_NOFIT) {
        *length = static_cast<uint32_t>(full);
        return BLK_WARN_BUFFER;
    }
    *length = static_cast<uint32_t>(produced);
    return *length < bufferSize ? BLK_WARN_SHORTER : 0;
}

}  // namespace blk

int _BlkCheckPeekedRecord(blkh_t* h, uint32_t id, BlkRecHd* hd, const unsigned char** head) {
    int r = CheckRecordChain(h, id, *hd, false);
    if (r != 0 || hd->tail == 0) return r;
    // The search in front of the tail may have read clusters into the cache, over the slot the
    // head was peeked from: the head is taken again and has to say the same.
    BlkRecHd again;
    r = _BlkPeekRecHd(h, id, &again, head);
    if (r != 0) return r;
    if (again.tail != hd->tail || again.length != hd->length || again.kind != hd->kind ||
        again.compressed != hd->compressed)
        return FT_ERR_INCONSISTENT;
    return 0;
}

int _BlkReadRec(blkh_t* h, uint32_t id, BlkRecHd* hd, uint32_t bufferSize, void* buffer,
                uint8_t kind) {
    const unsigned char* head = nullptr;
    int r = _BlkPeekRecHd(h, id, hd, &head);
    if (r != 0) return r;
    r = CheckRecordKind(*hd, kind);
    if (r != 0) return r;
    r = _BlkCheckPeekedRecord(h, id, hd, &head);
    if (r != 0) return r;
    return ReadRecordData(h, *hd, head, bufferSize, buffer, &hd->length);
}

namespace {

// Lays out the clusters that start a record in out (bytes long): zeros, the encoded header and
// length data bytes at hs (where the data start inside the encoded header, a raw file, the data
// take those bytes).
void ComposeRun(const blkh_t* h, const BlkRecHd& hd, uint32_t hs, const unsigned char* src,
                uint32_t length, unsigned char* out, std::size_t bytes) {
    std::memset(out, 0, bytes);
    _BlkEncodeRecHd(h, hd, out);
    if (length) std::memcpy(out + hs, src, length);
}

// Cache slots to lay out a run in (TbComposeSlots), asked for only where the cache answers.
unsigned char* ComposeSlots(blkh_t* h, uint32_t first, uint32_t count, const void* source) {
    return CacheAnswers(h) ? odstore::TbComposeSlots(h->file, first, count, source) : nullptr;
}

}  // namespace

int _BlkWriteRec(blkh_t* h, const BlkRecHd* hd, const void* data) {
    const uint32_t c = h->clusterSize;
    const uint32_t clusters = RecClusters(h, hd->kind, hd->length);
    const uint32_t hs = (hd->kind & BLK_KIND_LONG) ? c : h->recHdSize;
    const auto* src = static_cast<const unsigned char*>(data);
    const uint32_t at = hd->id + h->headerClusters;
    if (!hd->tail || clusters == 1) {
        const std::size_t bytes = std::size_t{clusters} * c;
        // Outside transactions the clusters are laid out in the cache and written from there.
        unsigned char* w = ComposeSlots(h, at, clusters, src);
        if (!w) w = _BlkWorkBuffer(h, static_cast<uint32_t>(bytes));
        if (!w) return BLK_ERR_NOMEM;
        ComposeRun(h, *hd, hs, src, hd->length, w, bytes);
        return TbWrite(h->file, at, clusters, w);
    }
    const uint32_t inHead = std::min<uint32_t>(hd->length, c - std::min(hs, c));
    // The head goes through the cluster buffer: a tag written later without a read keeps the
    // rest of the cluster from it.
    unsigned char* cb = _BlkClusterBuffer(h);
    if (!cb) return BLK_ERR_NOMEM;
    ComposeRun(h, *hd, hs, src, inHead, cb, c);
    int r = TbWrite(h->file, at, 1, cb);
    if (r != 0) return r;
    const std::size_t tailBytes = std::size_t{clusters - 1} * c;
    const uint32_t tailAt = hd->tail + h->headerClusters;
    unsigned char* w = ComposeSlots(h, tailAt, clusters - 1, src);
    if (!w) w = _BlkWorkBuffer(h, static_cast<uint32_t>(tailBytes));
    if (!w) return BLK_ERR_NOMEM;
    const uint32_t rest = hd->length - inHead;
    std::memcpy(w, src + inHead, rest);
    std::memset(w + rest, 0, tailBytes - rest);
    return TbWrite(h->file, tailAt, clusters - 1, w);
}

static unsigned char* EnsureBlock(unsigned char*& buffer, uint32_t size) {
    if (!buffer) buffer = ZeroAlloc(size);
    return buffer;
}

unsigned char* _BlkNewBlockBuffer(blkh_t* h, uint32_t id) {
    if (h->blockIdB == id && h->blockB) return h->blockB;
    if (h->blockIdA == id && h->blockA) {
        std::swap(h->blockA, h->blockB);
        std::swap(h->blockIdA, h->blockIdB);
        return h->blockB;
    }
    if (!EnsureBlock(h->blockA, P(h))) return nullptr;
    // The new block becomes B, the block read before it moves to A.
    std::swap(h->blockA, h->blockB);
    h->blockIdA = h->blockIdB;
    h->blockIdB = id;
    if (!h->blockB) return nullptr;
    return h->blockB;
}

int _BlkGetBlock(blkh_t* h, uint32_t id, unsigned char** buffer, uint32_t* count,
                 uint32_t* next) {
    unsigned char* b = nullptr;
    if (id != 0 && h->blockIdB == id && h->blockB) {
        b = h->blockB;
    } else if (id != 0 && h->blockIdA == id && h->blockA) {
        // Keep the most recently used block in B.
        std::swap(h->blockA, h->blockB);
        std::swap(h->blockIdA, h->blockIdB);
        b = h->blockB;
    } else {
        if (id == 0) return BLK_ERR_BEFORE_START;
        if (!EnsureBlock(h->blockA, P(h))) return BLK_ERR_NOMEM;
        const int r = TbRead(h->file, id + h->headerClusters, h->blockClusters, h->blockA);
        if (r != 0) {
            h->blockIdA = 0;
            return r;
        }
        // A list head or link that leads anywhere but to a free-store block is damage.
        BlkRecHd hd;
        _BlkDecodeRecHd(h, h->blockA, &hd);
        if (hd.id != id || hd.kind != BLK_KIND_BLOCK) {
            h->blockIdA = 0;
            return FT_ERR_INCONSISTENT;
        }
        std::swap(h->blockA, h->blockB);
        h->blockIdA = h->blockIdB;
        h->blockIdB = id;
        b = h->blockB;
    }
    if (buffer) *buffer = b;
    if (count) *count = BlockCount(h, b);
    if (next) *next = BlockNext(h, b);
    return 0;
}

int _BlkPutBlock(blkh_t* h, uint32_t id, const unsigned char* buffer) {
    // Keep the cached image of the block in step with what is written.
    if (h->blockIdA == id && h->blockA && h->blockA != buffer) std::memcpy(h->blockA, buffer, P(h));
    if (h->blockIdB == id && h->blockB && h->blockB != buffer) std::memcpy(h->blockB, buffer, P(h));
    return TbWrite(h->file, id + h->headerClusters, h->blockClusters, buffer);
}

int BlkErr(blkh_t* h) { return h ? h->lastError : 0; }
