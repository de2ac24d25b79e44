// Block files: variable-length records and their free store in a cluster file.
//
// Layout (c = cluster size, P = max(512, c), H = P / c header clusters):
//   bytes 0 .. P-1          cluster-file header (header flags carry 0x8);
//   cluster ids 1 .. H      block-file header, P bytes;
//   block id n (n >= 1)     cluster id n + H, at byte 2P + (n - 1) x c.
//
// Block-file header: u8 storage format, u8 dirty flag, u16 grow size (512-byte units), u32 free-store
// version (1 to 3), u32 magic 500, u32 data clusters, u32 highest used cluster, u32 free clusters,
// u32 capacity value (P - record-header size), u32 free areas (versions 2 and 3; the old list table
// starts here in version 1), u32 x 3 merge words; at 224 the 70 list heads of versions 2 and 3.
//
// Record header (every record, free area and free-store block starts with one): u32 own id, u32 tail
// id, u32 length, u8 compressed, u8 kind (0x1 free area, 0x2 free-store block, 0x4 record start,
// 0x8 long header, high nibble the record type). 14 bytes, 16 with storage format 0.
//
// All operations return int codes: 0 success, negative errors, positive warnings. None locks:
// callers hold the handle's lock (DODO).
#pragma once

#include <odstore/odstore_export.h>

#include <cstdint>
#include <vector>

class MemFile;
struct tbh_t;
class OdMTObj;
class TransactionManager;
class BlkTransactionCallback;

inline constexpr uint32_t BLK_MAGIC = 500;

// Mode flags of a handle and of the parameter objects.
enum : uint16_t {
    BLK_READ = 0x1,
    BLK_WRITE = 0x2,
    BLK_SHARE_EXCL = 0x10,
    BLK_SHARE_READ = 0x20,
    BLK_SHARE_ALL = 0x40,
    BLK_DIRTYMODE = 0x80,       // set on the handle when BLK_DIRTYREQ was requested
    BLK_DIRTYREQ = 0x100,       // keep a dirty flag while changing; accept a dirty file
    BLK_HEADER = 0x200,         // the file has a block-file header
    BLK_TEMP = 0x400,           // temporary file, name made unique (create only)
    BLK_RAW = 0x800,            // raw file (not offered: create fails, open refuses)
    BLK_DIRTYSET = 0x2000,      // the header's dirty flag is set on disk by this handle
    BLK_SHARED = 0x4000,        // the file is meant to be shared (sharing default)
    BLK_OLDFORMAT = 0x8000,     // old header format, open read-only without a free store
};

// Codes of the block layer (the -301 to -316 of the file layer pass through).
enum : int {
    BLK_WARN_SHORTER = 301,     // the record is shorter than the buffer
    BLK_WARN_BUFFER = 302,      // the buffer is smaller than the record
    BLK_WARN_DISKFULL = 313,    // disk full, but the run still fitted
    BLK_WARN_NEWPARAM = 331,    // a null parameter reference got a default object
    BLK_WARN_HDRCHANGED = 332,  // list heads changed, the caller writes the header
    BLK_WARN_OLDFORMAT = 333,   // an old-format file was opened read-only
    BLK_ERR_INVALID_CLUSTER = -320,
    BLK_ERR_NOT_BLOCKFILE = -321,
    BLK_ERR_NOMEM = -322,
    BLK_ERR_NORECORD = -324,
    BLK_ERR_BEFORE_START = -325,
    BLK_ERR_BEYOND_END = -326,
    BLK_ERR_INSIDE = -327,
    BLK_ERR_FREEAREA = -328,
    BLK_ERR_KIND4 = -329,
    BLK_ERR_KIND8 = -330,
    BLK_ERR_PARAMETER = -331,
    BLK_ERR_DIRTY = -332,
    BLK_ERR_VERSION = -333,
    BLK_ERR_TYPE = -334,
    BLK_ERR_RAW = -389,
    BLK_ERR_NONZERO_ID = -390,
    BLK_ERR_STOPPED = -2000,
};

// Progress and messages of long operations. Slots 1, 2, 4, 6 and 7 belong to the kernel's database
// check; secondary storage calls Progress and Message only.
class ODSTORE_EXPORT OdIOCallback {
public:
    OdIOCallback() = default;
    virtual ~OdIOCallback();
    virtual int Reserved1();
    virtual int Reserved2();
    // Non-zero asks the running scan to stop (it ends with -2000).
    virtual int Progress(int percentage);
    virtual int Reserved4(int value);
    virtual int Message(int level, const char* text, const char* text2);
    virtual int Reserved6();
    virtual int Reserved7(const char* text);
};

// Parameter and state objects. An operation given a null reference allocates the default object of
// its class, stores it, returns +331 and does nothing else.
class ODSTORE_EXPORT BlkParam {
public:
    virtual ~BlkParam();
    virtual uint32_t GetID() const = 0;
    uint32_t reserved = 0;
};

class ODSTORE_EXPORT BlkCreateParam : public BlkParam {
public:
    uint32_t GetID() const override { return 1; }
    uint32_t version = 3;        // 0 is taken as 1; 2 and above 3 as 3
    uint32_t clusterSize = 64;
    uint8_t storageFormat = 1;
    uint8_t compression = 0;
    uint16_t initialSize = 10;   // whole file size, 512-byte units
    uint16_t growSize = 10;      // growth step, 512-byte units
    uint16_t modeFlags = 1;
    uint32_t options = 0;        // bit 0: a growing record never takes over the following area
    uint16_t fileFlags = 0;      // cluster-file header flags (create adds 8)
};

class ODSTORE_EXPORT BlkOpenParam : public BlkParam {
public:
    uint32_t GetID() const override { return 2; }
    uint8_t compression = 0;
    uint16_t modeFlags = 1;
    uint32_t options = 0;
    uint16_t fileFlags = 0;      // out
    uint8_t storageFormat = 0;   // out
};

class ODSTORE_EXPORT BlkStateParam : public BlkParam {
public:
    uint32_t GetID() const override { return 0x10; }
    uint32_t version = 0;
    uint16_t modeFlags = 0;
    uint8_t storageFormat = 0;
    uint8_t compression = 0;
    uint16_t clusterSize = 0;
    uint32_t fileSize = 0;
    uint32_t highestUsed = 0;
    uint16_t growSize = 0;
    uint8_t recHdSize = 0;
    uint32_t freeClusters = 0;
    uint32_t dataClusters = 0;
};

class ODSTORE_EXPORT BlkStateExtParam : public BlkParam {
public:
    uint32_t GetID() const override { return 0x11; }
    uint32_t options = 0;            // in: bit 0 looks every free area up in the free store
    uint32_t freeStoreBlocks = 0;
    uint32_t freeStoreClusters = 0;
    uint32_t records = 0;
    uint32_t splitRecords = 0;
    uint32_t movableSplitRecords = 0;
    uint32_t recordClusters = 0;
    uint32_t freeAreas = 0;
    uint32_t adjacentFreeAreas = 0;
    uint32_t freeClusters = 0;
    uint32_t misplacedFreeAreas = 0;
};

class ODSTORE_EXPORT BlkConvertState : public BlkParam {
public:
    uint32_t GetID() const override { return 0x101; }
    uint32_t transactionSize = 1024;  // KB; above 0: tagging runs in one transaction
};

class ODSTORE_EXPORT BlkMergeState : public BlkParam {
public:
    uint32_t GetID() const override { return 0x102; }
    uint32_t start = 0;
    uint32_t formerAreas = 0;
    uint32_t currentAreas = 0;
    uint32_t scanLength = 0xFFFFFFFFu;
    uint32_t transactionSize = 1024;
};

class ODSTORE_EXPORT BlkCompressState : public BlkParam {
public:
    uint32_t GetID() const override { return 0x103; }
    uint32_t position = 0xFFFF;
    uint16_t phases = 3;
    uint32_t list = 0;
    uint32_t subList = 0;
    uint16_t step = 32;
    uint32_t budget = 0x0FFFFFFF;
    uint32_t transactionSize = 1024;
};

// The in-memory handle of a block file.
struct ODSTORE_EXPORT blkh_t {
    blkh_t();
    ~blkh_t();
    blkh_t(const blkh_t&) = delete;
    blkh_t& operator=(const blkh_t&) = delete;

    tbh_t* file = nullptr;
    uint16_t mode = 0;
    uint8_t storageFormat = 0;
    uint8_t compression = 0;
    uint32_t clusterSize = 0;
    uint32_t capacity = 0;
    uint32_t dataClusters = 0;
    uint32_t highestUsed = 0;
    uint32_t freeClusters = 0;
    uint32_t freeAreas = 0;
    uint32_t snapshot[3] = {0, 0, 0};  // counters saved when the outermost transaction started
    uint16_t growSize = 0;
    uint16_t cacheFlags = 0;           // 0x1: the header buffer holds the current header
    // Inside a transaction the header buffer collects every change and is written once, when the
    // manager settles its files (before any level begins, commits or aborts).
    bool headerPending = false;
    // BlkCUpdHead lends its buffer to the file's transaction (BlkLendWrites).
    bool lendWrites = false;
    unsigned char* header = nullptr;   // headerSize bytes
    uint32_t headerSize = 0;
    unsigned char* blockA = nullptr;
    unsigned char* blockB = nullptr;
    uint32_t blockIdA = 0;
    uint32_t blockIdB = 0;
    uint32_t workSize = 0;
    unsigned char* work = nullptr;
    unsigned char* cluster = nullptr;
    uint32_t seqPos = 0;
    // How far the last record read by stepping reaches: a step forward from it needs not read
    // its header again while the cluster file reports no change since (tbh_t::changes).
    struct StepMemo {
        uint32_t pos = 0;
        uint32_t skip = 0;
        uint32_t changes = 0;
        uint8_t filter = 0;
    } stepMemo;
    uint16_t smallLists = 0;
    uint16_t blockClusters = 0;
    int16_t lastError = 0;
    uint8_t exponent = 0;
    uint8_t headerClusters = 0;
    uint8_t recHdSize = 0;
    uint32_t version = 0;
    uint32_t options = 0;
    uint8_t shareCount = 0;
    OdMTObj* lock = nullptr;
    OdIOCallback* ioCallback = nullptr;     // not owned
    BlkTransactionCallback* txCallback = nullptr;  // owned by the file's transaction record
};

struct BlkRecHd {
    uint32_t id = 0;
    uint32_t tail = 0;
    uint32_t length = 0;
    uint8_t compressed = 0;
    uint8_t kind = 0;
};

// ---- Handles (create, open, close) ----
ODSTORE_EXPORT int BlkGen(blkh_t** out, const char* name, BlkCreateParam*& param,
                          TransactionManager* manager);
ODSTORE_EXPORT int BlkOpen(blkh_t** out, const char* name, BlkOpenParam*& param,
                           TransactionManager* manager);
// The handle is destroyed and the pointer cleared only on success.
ODSTORE_EXPORT int BlkClose(blkh_t*& handle);
ODSTORE_EXPORT int BlkFlush(blkh_t* handle);
ODSTORE_EXPORT int BlkSync(blkh_t* handle);
ODSTORE_EXPORT int BlkShrinkMemory(blkh_t* handle, int unused);
ODSTORE_EXPORT int BlkTransactionLevel(blkh_t* handle);
// With on, and only while the file's manager settles its files for the outermost commit, lets
// BlkCUpdHead hand its buffer to the file's transaction without a copy (TbWriteLent: the caller
// leaves every buffer so written unchanged until the commit's Committed or Aborted notification).
// 1 when lending is on; 0 when it is off (on was 0, or not that moment): writes copy as always.
ODSTORE_EXPORT int BlkLendWrites(blkh_t* handle, int on);
// TbGatherWrites for the block file's cluster file: its record and header writes reach the file
// gathered where they follow one another. For a file outside transactions whose bytes nobody
// else reads before it is flushed or closed (a file built to replace another).
ODSTORE_EXPORT int BlkGatherWrites(blkh_t* handle, uint32_t limit);
ODSTORE_EXPORT int BlkIsODAXFile(const char* name);
ODSTORE_EXPORT int BlkErr(blkh_t* handle);
ODSTORE_EXPORT uint16_t BlkGetMode(blkh_t* handle);
ODSTORE_EXPORT uint8_t BlkStorFmt(blkh_t* handle);
ODSTORE_EXPORT uint8_t BlkGetCompress(blkh_t* handle);
ODSTORE_EXPORT void BlkSetCompress(blkh_t* handle, uint8_t compression);
ODSTORE_EXPORT uint32_t BlkGetVersion(blkh_t* handle);
ODSTORE_EXPORT int BlkRecHdSize(blkh_t* handle);
ODSTORE_EXPORT uint32_t BlkGetSeqPos(blkh_t* handle);
ODSTORE_EXPORT void BlkSetSeqPos(blkh_t* handle, uint32_t position);
ODSTORE_EXPORT int BlkFreeParam(blkh_t* handle, BlkParam*& param);
template <class T>
int BlkFreeParam(blkh_t* handle, T*& param) {
    BlkParam* p = param;
    const int r = BlkFreeParam(handle, p);
    param = nullptr;
    return r;
}
// Installs the first link of a callback chain behind the file's own counter callback (ownership
// passes). -1 when the file has no transaction manager.
ODSTORE_EXPORT int BlkSetCallback(blkh_t* handle, class TransactionCallback* callback);
ODSTORE_EXPORT int GetOdLowLevelInfo(const char** compiler, int* number, const char** description,
                                     const char** date, const char** module);
// Re-reads the counters from the header: -332 when another handle left the file dirty.
ODSTORE_EXPORT int BlkHdAkt(blkh_t* handle);

// ---- Records ----
ODSTORE_EXPORT int BlkNew(blkh_t* handle, uint32_t* id, const void* data, uint32_t length,
                          uint8_t kind);
ODSTORE_EXPORT int BlkRead(blkh_t* handle, uint32_t id, uint32_t bufferSize, void* buffer,
                           uint32_t* length, uint8_t kind);
ODSTORE_EXPORT int BlkWrite(blkh_t* handle, uint32_t id, const void* data, uint32_t length,
                            uint8_t kind);
ODSTORE_EXPORT int BlkDelet(blkh_t* handle, uint32_t id);
ODSTORE_EXPORT int BlkTagDelet(blkh_t* handle, uint32_t id);
ODSTORE_EXPORT int BlkStep(blkh_t* handle, int32_t* count, uint32_t bufferSize, void* buffer,
                           uint32_t* length, uint8_t* kind, uint32_t* position,
                           uint32_t* lastCluster);
ODSTORE_EXPORT int BlkFirst(blkh_t* handle, uint32_t bufferSize, void* buffer, uint32_t* length,
                            uint8_t* kind, uint32_t* position);
ODSTORE_EXPORT int BlkLast(blkh_t* handle, uint32_t bufferSize, void* buffer, uint32_t* length,
                           uint8_t* kind, uint32_t* position);
ODSTORE_EXPORT int BlkNext(blkh_t* handle, uint32_t bufferSize, void* buffer, uint32_t* length,
                           uint8_t* kind, uint32_t* position);
ODSTORE_EXPORT int BlkPrev(blkh_t* handle, uint32_t bufferSize, void* buffer, uint32_t* length,
                           uint8_t* kind, uint32_t* position);

// ---- Records in memory files and cluster-sized buffers (total length = header + data) ----
ODSTORE_EXPORT int BlkMfNew(blkh_t* handle, uint32_t* id, uint32_t total, MemFile* mf,
                            uint8_t kind);
ODSTORE_EXPORT int BlkMfUpd(blkh_t* handle, uint32_t id, uint32_t total, MemFile* mf,
                            uint8_t kind);
// New records whose clusters wait in memory and reach the file together: BlkMfNewHeld does what
// BlkMfNew does (allocation, header, padding, the same bytes) but appends the record's clusters
// to `run` instead of writing them (the memory file's first `total` bytes end as BlkMfNew leaves
// them; unlike BlkMfNew it does not grow or pad the memory file); a record not right behind the held ones, or one that would
// take the run past `limit` bytes, writes the held clusters first. BlkWriteHeld writes them in
// one call and empties the run (also after a failure: what a failed write left is unknown).
// Until then nothing may read or change the held records through the handle: the caller writes
// them before any other access to those records (a delete, an update, a read, a close).
struct BlkHeldRun {
    uint32_t first = 0;     // block id of the first held cluster
    uint32_t clusters = 0;  // held clusters from `first` on
    std::vector<unsigned char> bytes;
};
ODSTORE_EXPORT int BlkMfNewHeld(blkh_t* handle, uint32_t* id, uint32_t total, MemFile* mf,
                                uint8_t kind, BlkHeldRun* run, uint32_t limit);
ODSTORE_EXPORT int BlkWriteHeld(blkh_t* handle, BlkHeldRun* run);
ODSTORE_EXPORT int BlkMfRead(blkh_t* handle, uint32_t id, uint32_t* total, MemFile* mf,
                             uint8_t kind);
// A forward step of one record from the sequential position (BlkStep with a count of 1 and no
// buffer: the same positions, results and kind in *kind, whose value on entry is the filter),
// then, when the step answered 0 or a warning, BlkMfRead of the record stepped to with that
// filter as its kind: the same bytes in mf, *total and result, which goes to *read (0 when the
// step failed and nothing was read). The record's first cluster is taken from the step's own
// read of it instead of being read a second time. Returns the step's result.
ODSTORE_EXPORT int BlkMfStep(blkh_t* handle, uint8_t* kind, uint32_t* position, uint32_t* total,
                             MemFile* mf, int* read);
// With off, a step under transaction levels reads each record header it looks at through the
// levels even where no level holds its cluster, instead of taking the cluster cache's copy of
// the file's cluster (the same bytes): for tests that compare the two. On by default.
ODSTORE_EXPORT void BlkAllowStepsPastLevels(bool on);
// Clusters of the record area read as they stand, so that the records lying in them are found
// without a read each (a scan of records that follow one another). BlkReadClusterRun reads the
// clusters of block ids first to first + count - 1, cut at the highest used cluster, into run
// with one transfer: 0; BLK_ERR_PARAMETER for a raw handle, a first id of 0 or past the highest
// used cluster, or no count; BLK_ERR_NOMEM; the transfer's error. It changes nothing of the
// handle but what the transfer does (no last error, no sequential position); run is empty after
// a failure. None locks: callers hold the handle's lock for the read, and use the run only while
// the file reports no change since (tbh_t::changes), which also keeps the handle's geometry.
struct BlkClusterRun {
    uint32_t first = 0;        // block id of the first cluster held
    uint32_t count = 0;        // clusters held from first on (0: none)
    uint32_t highestUsed = 0;  // the handle's highest used cluster at the read
    std::vector<unsigned char> bytes;
};
ODSTORE_EXPORT int BlkReadClusterRun(blkh_t* handle, uint32_t first, uint32_t count,
                                     BlkClusterRun* run);
// The record at block id as BlkMfRead would read it on the same handle while nothing changed
// since the run was read, when it lies in run in one piece: its head cluster and tail clusters
// held, in order (no tail elsewhere, no long header). 0 with *record at its first byte (the
// record header, then the data) and *total the bytes BlkMfRead reports; 1 (nothing changed)
// for every other case, BlkMfRead's failures among them: the caller then reads it with
// BlkMfRead, which gives that case its answer. The handle is only looked at (its format, sizes
// and mode): unlike BlkMfRead it leaves the sequential position alone.
ODSTORE_EXPORT int BlkRunRecord(const blkh_t* handle, const BlkClusterRun& run, uint32_t id,
                                uint8_t kind, uint32_t* total, const unsigned char** record);
ODSTORE_EXPORT uint32_t BlkCRecSize(blkh_t* handle, uint32_t dataLength);
ODSTORE_EXPORT int BlkCNew(blkh_t* handle, uint32_t* id, void* buffer, uint32_t total,
                           uint8_t kind);
ODSTORE_EXPORT int BlkCUpd(blkh_t* handle, uint32_t id, void* buffer, uint32_t total,
                           uint8_t kind);
// BlkCUpd of a record whose bytes from `written` on did not change: the record keeps its total
// and its header says so, but only the clusters holding its first `written` bytes (the record
// header always among them) are written; the file keeps the clusters behind them as they were.
ODSTORE_EXPORT int BlkCUpdHead(blkh_t* handle, uint32_t id, void* buffer, uint32_t total,
                               uint32_t written, uint8_t kind);
// Asks the processor for the first cluster of record id where BlkCUpdHead's check of the
// stored header will look for it (the cache, or a transaction level, the held level among them),
// so that a write of the record soon after finds it at hand: a hint for a caller that writes
// many records one after the other. It reads nothing into the handle, checks nothing, changes
// nothing and reports nothing; an id the levels and the cache do not hold is left alone.
ODSTORE_EXPORT void BlkPrefetchHead(blkh_t* handle, uint32_t id);
ODSTORE_EXPORT int BlkCRead(blkh_t* handle, uint32_t id, uint32_t bufferSize, void* buffer,
                            uint32_t* dataLength, uint8_t kind);
ODSTORE_EXPORT int BlkCDelet(blkh_t* handle, uint32_t id, uint32_t total, void* buffer);

// ---- Status and the I/O callback ----
ODSTORE_EXPORT int BlkStatus(blkh_t* handle, BlkStateParam*& param);
ODSTORE_EXPORT int BlkStatusExtended(blkh_t* handle, BlkStateExtParam*& param);
ODSTORE_EXPORT OdIOCallback* BlkSetIOCallback(blkh_t* handle, OdIOCallback* callback);

// ---- Free-store maintenance ----
ODSTORE_EXPORT int BlkConvert(blkh_t* handle, BlkConvertState*& state);
ODSTORE_EXPORT int BlkMerge(blkh_t* handle, BlkMergeState*& state);
ODSTORE_EXPORT int BlkCompress(blkh_t* handle, BlkCompressState*& state);
