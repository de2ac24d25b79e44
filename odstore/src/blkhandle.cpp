// Block-file handles: create, open with repair, sync, close, parameters and module information.

#include "blk_p.h"
#include "odstore_p.h"

#include <odstore/bks.h>
#include <odstore/ftrans.h>
#include <odstore/tbfile.h>

#include <odbasics/codec.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

using namespace blk;

namespace {

// An explicit sharing flag wins. Otherwise a reader gets BLK_SHARE_READ and a writer
// BLK_SHARE_EXCL, and BLK_SHARED loosens each by one step: to BLK_SHARE_ALL for a reader, to
// BLK_SHARE_READ for a writer.
uint16_t WithSharingDefault(uint16_t mode) {
    if (mode & (BLK_SHARE_EXCL | BLK_SHARE_READ | BLK_SHARE_ALL)) return mode;
    const bool writable = (mode & BLK_WRITE) != 0;
    const bool shared = (mode & BLK_SHARED) != 0;
    if (!writable) return static_cast<uint16_t>(mode | (shared ? BLK_SHARE_ALL : BLK_SHARE_READ));
    return static_cast<uint16_t>(mode | (shared ? BLK_SHARE_READ : BLK_SHARE_EXCL));
}

// Only grows the buffer, and drops the old contents instead of copying them, so it has to run
// before the header is read or filled. The new block is allocated first, so a failure leaves the
// old one in place.
int SizeHeaderBuffer(blkh_t* h) {
    const uint32_t p = P(h);
    if (h->headerSize >= p) return 0;
    auto* b = static_cast<unsigned char*>(std::calloc(p, 1));
    if (!b) return BLK_ERR_NOMEM;
    std::free(h->header);
    h->header = b;
    h->headerSize = p;
    return 0;
}

// The file's own transaction callback: counters snapshot and restore, caches dropped on abort.
void InstallTxCallback(blkh_t* h) {
    // Without a transaction no callback is installed, and _BlkWriteHeader then writes straight to
    // the file instead of holding the header back.
    if (!h->file || !h->file->transaction) return;
    auto* cb = new (std::nothrow) BlkTransactionCallback(h);
    if (!cb) return;
    if (TbSetCallback(h->file, cb) == 0)
        h->txCallback = cb;
    else
        delete cb;
}

// Cuts the link on both sides. A callback that outlives the handle finds a null pointer and does
// only the base class work, and its destructor leaves the handle alone.
void DetachTxCallback(blkh_t* h) {
    if (h->txCallback) h->txCallback->handle = nullptr;
    h->txCallback = nullptr;
}

// The pending header needs the open file, so it is settled first. The callback is detached before
// TbClose so that nothing called from there can reach the handle. A failed settle does not stop
// the close; the close error takes precedence over it.
int CloseFile(blkh_t* h) {
    const int s = _BlkSettleHeader(h);
    DetachTxCallback(h);
    if (!h->file) return s;
    const int r = TbClose(&h->file);
    return r != 0 ? r : s;
}

int ClearDirty(blkh_t* h) {
    if (!(h->mode & BLK_DIRTYSET) || !(h->mode & BLK_HEADER) || !(h->mode & BLK_WRITE)) return 0;
    BlkHeader cur;
    // The read is for h->header, not for cur: the counters-only write below changes a few fields
    // and then writes the whole buffer, so the rest of it must be current.
    int r = _BlkReadHeader(h, &cur, 1);
    if (r != 0) return r;
    BlkHeader hd;
    hd.dirty = 0;
    hd.dataClusters = h->dataClusters;
    hd.highestUsed = h->highestUsed;
    hd.freeClusters = h->freeClusters;
    hd.freeAreas = h->freeAreas;
    r = _BlkWriteHeader(h, &hd, 1);
    if (r != 0) return r;
    // Dropped only after a successful write, so that a later BlkSync or BlkClose tries again after
    // a failure.
    h->mode &= static_cast<uint16_t>(~BLK_DIRTYSET);
    return 0;
}

// Open repair: the data-cluster count from the real file size; after a difference or a dirty
// flag the highest used cluster is set to it; the counters are rewritten clean.
void OpenRepair(blkh_t* h, uint32_t headerData, bool dirtyFound) {
    if (h->mode & BLK_RAW) return;
    uint32_t next = 0;
    // Growing by nothing serves as a query for the cluster after the last one. Clusters count from
    // 1 and the header comes first: with next 101 and one header cluster, clusters 2 to 100 hold
    // data, which gives 99.
    if (TbGrow(h->file, &next, 0) == TB_ERR_GROW_AT && next > h->headerClusters) {
        const uint32_t real = next - 1 - h->headerClusters;
        h->dataClusters = real;
        const bool differs = real != headerData;
        // Records may lie beyond the stored mark when the counters are stale. Raising it to the
        // end keeps them within the clusters in use, at the price of counting unused space there
        // as used.
        if (differs || dirtyFound) h->highestUsed = real;
        if (h->mode & BLK_OLDFORMAT) return;
        if (h->version == 1 && (differs || dirtyFound)) {
            // Rebuilds the in-use word of each version 1 list, smallLists itself included. A list
            // counts as filled when its head block is readable and has entries or a successor; the
            // head is kept either way. V1Set changes only the header buffer, so this must precede
            // the write below.
            for (uint32_t list = 0; list <= h->smallLists; ++list) {
                const uint32_t head = V1Head(h, list);
                uint32_t count = 0, nxt = 0;
                const bool filled = head != 0 && head <= h->highestUsed &&
                                    _BlkGetBlock(h, head, nullptr, &count, &nxt) == 0 &&
                                    (count > 0 || nxt != 0);
                V1Set(h, list, filled ? 1 : 0, head);
            }
        }
    }
    // A read-only handle keeps the corrected counters in memory only.
    if ((h->mode & BLK_OLDFORMAT) || !(h->mode & BLK_WRITE) || !(h->mode & BLK_HEADER)) return;
    BlkHeader hd;
    hd.dirty = 0;
    hd.dataClusters = h->dataClusters;
    hd.highestUsed = h->highestUsed;
    hd.freeClusters = h->freeClusters;
    hd.freeAreas = h->freeAreas;
    // After a failed write a dirty file keeps BLK_DIRTYSET, so ClearDirty makes another attempt at
    // close.
    if (_BlkWriteHeader(h, &hd, 1) == 0) h->mode &= static_cast<uint16_t>(~BLK_DIRTYSET);
}

}  // namespace

// ---- The file's own transaction callback ----

BlkTransactionCallback::~BlkTransactionCallback() {
    if (handle) handle->txCallback = nullptr;
}

// Keeps at most one snapshot per level, in ascending order: with levels 1 and 2 stored, a new
// level 2 replaces the old one. Aborted relies on that order.
int BlkTransactionCallback::Started() {
    if (handle) {
        const int32_t level = TbTransactionLevel(handle->file);
        while (!snaps.empty() && snaps.back().level >= level) snaps.pop_back();
        snaps.push_back({level, handle->dataClusters, handle->highestUsed, handle->freeClusters,
                         handle->freeAreas});
        handle->snapshot[0] = handle->dataClusters;
        handle->snapshot[1] = handle->highestUsed;
        handle->snapshot[2] = handle->freeClusters;
    }
    TransactionCallback::Started();
    return 0;
}

// Snapshots of lower levels stay, so an enclosing transaction can still abort to its own starting
// values.
int BlkTransactionCallback::Committed() {
    if (handle) {
        const int32_t level = TbTransactionLevel(handle->file);
        while (!snaps.empty() && snaps.back().level >= level) snaps.pop_back();
    }
    TransactionCallback::Committed();
    return 0;
}

// Here a header held back by _BlkWriteHeader reaches the file. It is written after the base step,
// and even when that step failed; the first error is the one returned.
int BlkTransactionCallback::Settle() {
    int r = TransactionCallback::Settle();
    if (handle) {
        const int s = _BlkSettleHeader(handle);
        if (r == 0) r = s;
    }
    return r;
}

int BlkTransactionCallback::Aborted() {
    int result = 0;
    if (handle) {
        blkh_t* h = handle;
        const int32_t level = TbTransactionLevel(h->file);
        // Cached header and free-store blocks may hold what the abort threw away; a header still
        // held back here could not be settled and belongs to the aborted work.
        h->headerPending = false;
        // DropCaches settles a pending header before it forgets anything, so with headerPending
        // still set it would write the aborted header to the file.
        DropCaches(h);
        if ((h->mode & BLK_WRITE) && (h->mode & BLK_HEADER)) {
            BlkHeader cur;
            result = _BlkReadHeader(h, &cur, 1);
            if (result == 0) {
                const Snap* snap = nullptr;
                // With levels in ascending order the last match is the nearest: for stored levels
                // 1, 2 and 3, an abort at level 2 takes the values of level 2.
                for (const Snap& s : snaps)
                    if (s.level <= level) snap = &s;
                if (snap) {
                    h->dataClusters = snap->data;
                    h->highestUsed = snap->high;
                    h->freeClusters = snap->free;
                    h->freeAreas = snap->areas;
                }
                // The abort also undid the dirty byte. _BlkUpdateHeader returns early while
                // BLK_DIRTYSET is on, so without this the next change would not mark the file
                // again.
                if (cur.dirty == 0) h->mode &= static_cast<uint16_t>(~BLK_DIRTYSET);
            }
        }
        while (!snaps.empty() && snaps.back().level >= level) snaps.pop_back();
    }
    TransactionCallback::Aborted();
    return result;
}

// ---- Create and open ----

int BlkGen(blkh_t** out, const char* name, BlkCreateParam*& param, TransactionManager* manager) {
    // With a null param nothing is created: the caller receives a default parameter block and
    // BLK_WARN_NEWPARAM, and calls again with it. BlkFreeParam releases the block.
    if (out) *out = nullptr;
    if (!param) {
        param = new (std::nothrow) BlkCreateParam();
        return param ? BLK_WARN_NEWPARAM : BLK_ERR_NOMEM;
    }
    if (!out) return BLK_ERR_PARAMETER;
    uint16_t mode = param->modeFlags;
    std::string path = name ? name : "";
    if (mode & BLK_TEMP) {
        if (path.empty()) path = "BFXXXXXX";
        // Only a name ending in the pattern is made unique; a temporary file with any other name
        // keeps it. bkstmpname changes the text in place, hence the copy.
        if (path.size() >= 6 && path.compare(path.size() - 6, 6, "XXXXXX") == 0) {
            std::string buffer = path;
            if (!bkstmpname(buffer.data())) return BKS_ERR_NOT_FOUND;
            path = buffer.c_str();
        }
    }
    const uint16_t plain = static_cast<uint16_t>(mode & ~(BLK_HEADER | BLK_TEMP | BLK_RAW));
    if (!(plain & (BLK_READ | BLK_WRITE)) || (plain & 0x4)) return BKS_ERR_OPEN_MODE;
    if (mode & BLK_RAW) {
        if (param->storageFormat != 4 || param->compression != 0) return BLK_ERR_PARAMETER;
        return BLK_ERR_RAW;  // raw files are not offered
    }
    // A temporary file does not get BLK_HEADER by itself, and ClearDirty then leaves its header
    // alone.
    if (!(mode & (BLK_HEADER | BLK_TEMP | BLK_RAW))) mode |= BLK_HEADER;
    if (path.empty()) return BKS_ERR_NOT_FOUND;

    auto* h = new (std::nothrow) blkh_t();
    if (!h || !h->header || !h->lock) {
        delete h;
        return BLK_ERR_NOMEM;
    }
    h->options = param->options;
    mode = WithSharingDefault(mode);
    if (mode & BLK_DIRTYREQ) mode |= BLK_DIRTYMODE;
    h->mode = mode;
    h->storageFormat = param->storageFormat;
    h->clusterSize = param->clusterSize;
    h->compression = param->compression > 1 ? 1 : param->compression;
    // The version used goes back to the caller through param: 0 becomes 1, while 2 and everything
    // above 3 become 3.
    if (param->version == 0) param->version = 1;
    if (param->version == 2 || param->version > 3) param->version = 3;
    h->version = param->version;
    // Must come before the sizes below: it checks the cluster size and sets the record header
    // size, the capacity and headerClusters.
    int r = _BlkSetGeometry(h, 0);
    if (r == 0) r = SizeHeaderBuffer(h);
    if (r != 0) {
        delete h;
        return r;
    }
    const uint32_t p = P(h);
    // Version 1 keeps eight bytes per list from offset 28 on: for P of 512, 484 / 8 is 60, less 2
    // gives 58.
    h->smallLists = static_cast<uint16_t>(h->version == 1 ? (p - 28) / 8 - 2 : BLK_SMALL_LISTS);
    const uint32_t initial = param->initialSize ? param->initialSize : 1;
    // initialSize counts units of 512 bytes; one P comes off, and at least one P remains. With P
    // 512, cluster size 64 and initialSize 4, 1536 bytes make 24 clusters, of which 8 are header
    // and 16 data. With initialSize 1 no data clusters remain.
    const uint64_t bytes = std::max<uint64_t>(uint64_t{initial} * 512 > p ? uint64_t{initial} * 512 - p : 0, p);
    h->dataClusters = static_cast<uint32_t>(bytes / h->clusterSize) - h->headerClusters;
    h->growSize = param->growSize ? param->growSize : 1;

    // Creation writes the header, so the cluster file is opened for writing even when the
    // handle is to be read-only.
    r = TbCreate(&h->file, path.c_str(),
                 static_cast<uint16_t>((mode & (0x1FF | BLK_SHARED)) | BLK_WRITE),
                 h->clusterSize, static_cast<uint16_t>(param->fileFlags | 0x8), manager);
    if (r != 0) {
        h->file = nullptr;
        delete h;
        return r;
    }
    // Installed before the first header write, so that inside a transaction this write is held
    // back and settled like later ones.
    InstallTxCallback(h);
    uint32_t next = 1;
    r = TbGrow(h->file, &next, h->headerClusters + h->dataClusters);
    if (r == 0) {
        BlkHeader hd;
        hd.format = h->storageFormat;
        hd.growSize = h->growSize;
        hd.version = h->version;
        hd.magic = BLK_MAGIC;
        hd.dataClusters = h->dataClusters;
        hd.capacity = h->capacity;
        r = _BlkWriteHeader(h, &hd, 0);
    }
    if (r != 0) {
        // The incomplete file is closed before it is deleted, and the caller gets the error that
        // stopped the creation, not one from the cleanup.
        CloseFile(h);
        bksdelet(path.c_str());
        delete h;
        return r;
    }
    *out = h;
    return 0;
}

// Handles a null param as BlkGen does. BLK_WARN_OLDFORMAT, unlike BLK_WARN_NEWPARAM, comes with a
// usable handle in out.
int BlkOpen(blkh_t** out, const char* name, BlkOpenParam*& param, TransactionManager* manager) {
    if (out) *out = nullptr;
    if (!param) {
        param = new (std::nothrow) BlkOpenParam();
        return param ? BLK_WARN_NEWPARAM : BLK_ERR_NOMEM;
    }
    if (!out || !name) return BLK_ERR_PARAMETER;
    uint16_t mode = param->modeFlags;
    if (!(mode & (BLK_READ | BLK_WRITE)) || (mode & (0x4 | 0x8 | BLK_TEMP | BLK_RAW)))
        return BKS_ERR_OPEN_MODE;
    auto* h = new (std::nothrow) blkh_t();
    if (!h || !h->header || !h->lock) {
        delete h;
        return BLK_ERR_NOMEM;
    }
    h->options = param->options;
    mode = WithSharingDefault(mode);
    uint32_t clusterSize = 0;
    uint16_t fileFlags = 0;
    int r = TbOpen(&h->file, name, static_cast<uint16_t>(mode & (0x1FF | BLK_SHARED)), &clusterSize,
                   &fileFlags, manager);
    if (r != 0) {
        h->file = nullptr;
        delete h;
        return r == BKS_ERR_LOCK ? BKS_ERR_DRIVE_LOCKED : r;
    }
    // From here on the file is open, so every refusal has to go through this to close it and free
    // the handle.
    auto fail = [&](int code) {
        CloseFile(h);
        delete h;
        return code;
    };
    h->clusterSize = clusterSize;
    // Accepts powers of two from 4 up: 512 & 511 is 0, but 96 & 95 is 64. It must precede the
    // division by clusterSize below.
    if (clusterSize < 4 || (clusterSize & (clusterSize - 1)) != 0)
        return fail(BLK_ERR_INVALID_CLUSTER);
    if (SizeHeaderBuffer(h) != 0) return fail(BLK_ERR_NOMEM);
    // _BlkReadHeader needs this count already, and _BlkSetGeometry does not set it for an existing
    // file.
    h->headerClusters = static_cast<uint8_t>(P(h) / clusterSize);
    mode |= BLK_HEADER;
    if (mode & BLK_DIRTYREQ) mode |= BLK_DIRTYMODE;
    h->mode = mode;
    // The file's mode byte may differ from any default: decode through its own format.
    BlkHeader hd;
    // BlkGen sets this flag on every file it creates.
    if (!(fileFlags & 0x8)) return fail(BLK_ERR_NOT_BLOCKFILE);
    r = _BlkReadHeader(h, &hd, 0);
    if (r != 0) return fail(r == BKS_ERR_DRIVE_LOCKED ? r : BLK_ERR_NOT_BLOCKFILE);
    bool dirtyFound = false;
    int result = 0;
    if (hd.magic == BLK_MAGIC && hd.version >= 1 && hd.version <= 3) {
        // The byte stays set until the counters are written back by a sync or close, so they may
        // be stale. Only BLK_DIRTYMODE accepts such a file, and OpenRepair then corrects it.
        if (hd.dirty) {
            if (!(mode & BLK_DIRTYMODE)) return fail(BLK_ERR_DIRTY);
            dirtyFound = true;
        }
        h->storageFormat = hd.format;
        h->compression = param->compression > 1 ? 1 : param->compression;
        h->capacity = hd.capacity;
        h->dataClusters = hd.dataClusters;
        h->highestUsed = hd.highestUsed;
        h->freeClusters = hd.freeClusters;
        h->growSize = hd.growSize ? hd.growSize : 1;
        h->version = hd.version;
        // In version 1 the word at offset 28 is the in-use word of list 0, so it must not be taken
        // for freeAreas.
        if (hd.version == 1) {
            h->smallLists = static_cast<uint16_t>((h->headerClusters * clusterSize - 28) / 8 - 2);
        } else {
            h->smallLists = BLK_SMALL_LISTS;
            h->freeAreas = hd.freeAreas;
        }
        // Needs storageFormat, since format 0 has record headers of 16 bytes and the others 14.
        // The argument 1 keeps the capacity read from the file.
        r = _BlkSetGeometry(h, 1);
        if (r != 0) return fail(r);
    } else if (!(mode & BLK_WRITE) && hd.version < 4) {
        // The old 95-byte header: mode byte, 47 bytes, nine u32, u16, 2 bytes, 4 bytes,
        // u16 grow size, dirty byte.
        const unsigned char* b = h->header;
        const uint8_t m = b[0];
        uint32_t words[9];
        for (int i = 0; i < 9; ++i) LongStore(&words[i], b + 48 + 4 * i, m, 1);
        uint16_t grow = 0;
        ShortStore(&grow, b + 92, m, 1);
        if (b[94]) {
            if (!(mode & BLK_DIRTYMODE)) return fail(BLK_ERR_DIRTY);
            dirtyFound = true;
        }
        h->storageFormat = m;
        h->capacity = words[2];
        h->dataClusters = words[5];
        h->highestUsed = words[6];
        h->freeClusters = 0;
        h->growSize = grow ? grow : 1;
        h->version = 0;
        // Keeps later calls off this layout: _BlkUpdateHeader and BlkHdAkt return at once, and
        // OpenRepair writes nothing.
        h->mode |= BLK_OLDFORMAT;
        r = _BlkSetGeometry(h, 1);
        if (r != 0) return fail(r);
        result = BLK_WARN_OLDFORMAT;
    } else {
        return fail(BLK_ERR_VERSION);
    }
    param->fileFlags = fileFlags;
    param->storageFormat = h->storageFormat;
    // Set before OpenRepair, which clears it once the clean header is written. While it is set,
    // BlkHdAkt accepts the dirty byte.
    if (dirtyFound) h->mode |= BLK_DIRTYSET;
    InstallTxCallback(h);
    OpenRepair(h, hd.dataClusters, dirtyFound);
    h->lastError = static_cast<int16_t>(result);
    *out = h;
    return result;
}

// If the dirty flag cannot be cleared, the file stays open and the handle valid, so the caller can
// try again. Any later error is returned after the handle has been freed and set to null.
int BlkClose(blkh_t*& h) {
    if (!h) return -1;
    int r = ClearDirty(h);
    if (r != 0) return Fail(h, r);
    const bool temp = (h->mode & BLK_TEMP) != 0;
    // Copied now because TbClose takes the file object that holds the name.
    const std::string name = h->file ? h->file->name : std::string();
    r = CloseFile(h);
    if (temp && !name.empty()) {
        const int d = bksdelet(name.c_str());
        if (r == 0) r = d;
    }
    delete h;
    h = nullptr;
    return r;
}

// The pending header goes first so that the two steps after it include it.
int BlkFlush(blkh_t* h) {
    if (!h || !h->file) return -1;
    const int s = _BlkSettleHeader(h);
    if (s != 0) return s;
    // A flush promises a file on disk that holds every commit: clusters held back for a
    // checkpoint go in first.
    if (const int c = TbSettleHeld(h->file)) return c;
    return _TbFlush(h->file);
}

// Writes the counters and the clean flag but does not flush the file; BlkFlush does that. The next
// change may mark the file dirty again.
int BlkSync(blkh_t* h) {
    if (!h) return -1;
    return Fail(h, ClearDirty(h));
}

// Both buffers come back on demand through _BlkWorkBuffer and _BlkClusterBuffer, but pointers
// obtained from them earlier become invalid. The header and the free-store blocks stay.
int BlkShrinkMemory(blkh_t* h, int) {
    if (!h) return 0;
    std::free(h->work);
    h->work = nullptr;
    h->workSize = 0;
    std::free(h->cluster);
    h->cluster = nullptr;
    return 0;
}

int BlkTransactionLevel(blkh_t* h) { return h ? TbTransactionLevel(h->file) : 0; }
int BlkLendWrites(blkh_t* h, int on) {
    if (!h) return 0;
    const FileTransaction* root = h->file ? h->file->transaction : nullptr;
    // Takes effect only while the manager is settling its outermost transaction; the return value
    // tells the caller whether it did.
    h->lendWrites = on != 0 && root && root->manager->SettlingOutermost();
    return h->lendWrites ? 1 : 0;
}
int BlkGatherWrites(blkh_t* h, uint32_t limit) {
    return h && h->file ? TbGatherWrites(h->file, limit) : -1;
}
int BlkIsODAXFile(const char* name) { return TbIsFile(name); }
uint16_t BlkGetMode(blkh_t* h) { return h ? h->mode : 0; }
uint8_t BlkStorFmt(blkh_t* h) { return h ? h->storageFormat : 0; }
uint8_t BlkGetCompress(blkh_t* h) { return h ? h->compression : 0; }
// Values above 1 are ignored here, whereas BlkGen and BlkOpen reduce them to 1.
void BlkSetCompress(blkh_t* h, uint8_t c) {
    if (h && c <= 1) h->compression = c;
}
uint32_t BlkGetVersion(blkh_t* h) { return h ? h->version : 0; }
int BlkRecHdSize(blkh_t* h) { return h ? h->recHdSize : 0; }
uint32_t BlkGetSeqPos(blkh_t* h) { return h ? h->seqPos : 0; }
void BlkSetSeqPos(blkh_t* h, uint32_t p) {
    if (h) h->seqPos = p;
}

int BlkFreeParam(blkh_t*, BlkParam*& param) {
    delete param;
    param = nullptr;
    return 0;
}

// Takes ownership of the callback and deletes the one held before; passing the same pointer again
// must not delete it. Without an installed file callback it returns -1 and the caller keeps
// ownership.
int BlkSetCallback(blkh_t* h, TransactionCallback* callback) {
    if (!h || !h->txCallback) return -1;
    if (h->txCallback->heldCallback != callback) delete h->txCallback->heldCallback;
    h->txCallback->heldCallback = callback;
    return 0;
}

int GetOdLowLevelInfo(const char** compiler, int* number, const char** description,
                      const char** date, const char** module) {
    // Callers get pointers to static storage, which stay valid and must not be freed. The lock
    // covers the filling of text, and each call writes the same contents.
    static std::mutex guard;
    static char text[64];
    static const std::string compilerText = std::string("GNU C++ ") + __VERSION__;
    std::lock_guard<std::mutex> lock(guard);
    if (compiler) *compiler = compilerText.c_str();
    if (number) *number = 1344;
    if (description) {
        std::snprintf(text, sizeof text, "%s %s", "ODAX Secondary Storage functions", "5.1.9.49 ");
        *description = text;
    }
    if (date) *date = "Aug 12 1999";
    if (module) *module = "odstore";
    return 0;
}
