// The multi-index manager of one index file: creates, opens, closes and erases the block file,
// keeps the header record and the index table in step with the directory, creates, opens, deletes
// and describes indexes, and routes every index operation to the index object while keeping the
// stored entry counts and change counters current.
//
// Header record (file byte order): u32 directory record id, u16 stored directory size, u16
// directory change counter, u16 header change counter, u16 n, then n entries of 9 bytes (u16 index
// number, u32 entry count, u16 change counter, u8 count flag). 498 bytes at first; it grows to
// exactly 12 + 9 n and never shrinks.
#pragma once

#include <odindex/dirrec.h>
#include <odindex/idxmgm.h>
#include <odindex/im.h>
#include <odindex/odindex_export.h>

#include <odstore/blkfile.h>
#include <odstore/ftrans.h>
#include <odstore/transact.h>

#include <cstdint>
#include <vector>

class DODO;
class OdThreadMgr;
class OdTypeMgr;
class ZIV;

inline constexpr uint16_t ZIV_HEADER_INITIAL = 498;
inline constexpr uint16_t ZIV_HEADER_FIXED = 12;
inline constexpr uint16_t ZIV_HEADER_ENTRY = 9;
inline constexpr uint16_t ZIV_ABORT_CACHE = 20;
// Node cache of the indexes a replay of logged operations opens.
inline constexpr int16_t ZIV_REPLAY_CACHE = 8000;

struct IndexSlot {
    uint16_t number = 0;        // 0: free
    uint16_t counter = 0;
    uint32_t entries = 0;
    uint32_t savedEntries = 0;  // at the start of the current transaction
    IM* index = nullptr;
    IM* savedIndex = nullptr;   // at the start of the current transaction
    char* name = nullptr;       // owned copy (set by ImCreate)
    uint8_t flag = 0;           // count flag of the header entry
    // Exclusive file: the file's header flags this count as untrusted while the changes since
    // it was written are batched (see ZIV::NoteChange).
    bool batched = false;
};

struct ZIVStatus {
    uint8_t option = 0;
    uint8_t mode = 0;
    uint16_t access = 0;
    uint16_t clusterSize = 0;
    uint16_t indexes = 0;
    uint16_t opened = 0;
};

class ODINDEX_EXPORT ZIVTransactionCallback : public TransactionCallback {
public:
    ZIVTransactionCallback(ZIV* owner, TransactionCallback* chained);
    ~ZIVTransactionCallback() override;
    int Started() override;
    int Committed() override;
    int Aborted() override;
    // The held-back header record goes to the file before the block file settles.
    int Settle() override;

    ZIV* owner;
};

// Hands the operations of a ZIV's transactions to the file transaction manager's commits.
class ODINDEX_EXPORT ZIVOperationLog : public OperationLog {
public:
    explicit ZIVOperationLog(ZIV* owner) : owner(owner) {}
    int TakeOperations(std::vector<unsigned char>* out) override;
    ZIV* owner;
};

class ODINDEX_EXPORT ZIV {
public:
    explicit ZIV(OdThreadMgr* threads = nullptr);
    ~ZIV();
    ZIV(const ZIV&) = delete;
    ZIV& operator=(const ZIV&) = delete;

    // File.
    int Create(const char* path, BlkCreateParam*& param, OdTypeMgr* types,
               TransactionManager* manager, DODO* share = nullptr);
    int Open(const char* path, BlkOpenParam*& param, uint16_t* indexes, OdTypeMgr* types,
             TransactionManager* manager, DODO* share = nullptr);
    int Close();
    int Erase(const char* path);
    int Flush();
    int TransactionLevel();
    // Hooks the index file into the transactions of its manager (chained is held and called
    // after). A file created or opened with a transaction manager refuses index work
    // (IDX_ERR_NO_CALLBACK) until this is called.
    int SetCallback(TransactionCallback* chained);
    int Sync();
    int ShrinkMemory();
    int Status(ZIVStatus* status) const;

    // Indexes.
    int ImCreate(const char* name, uint16_t nodeSize, uint16_t dupNodeSize, uint8_t flags,
                 uint8_t dataLength, uint16_t k, const membdsc_t* desc, int16_t* slot,
                 int16_t cacheSize, uint16_t number = 0);
    int ImOpen(uint16_t number, const char* name, uint16_t* k, membdsc_t* desc, int16_t* slot,
               int16_t cacheSize);
    int ImDelete(int16_t* slot);
    int ImStatus(int16_t slot, int32_t* nameLength, char* name, im_stat_t* status, uint16_t* k,
                 membdsc_t* desc, int position = -1);
    uint32_t NumberOfEntries(int16_t slot);
    int IndexObject(int16_t slot, IM** index);

    // Index operations.
    int Search(int16_t slot, mimcru_t* cursor, int keyLength, const uint8_t* key,
               const uint8_t* datum, int mode);
    int First(int16_t slot, mimcru_t* cursor, int32_t* keyCap, uint8_t* key, int32_t* dataCap,
              uint8_t* data);
    int Last(int16_t slot, mimcru_t* cursor, int32_t* keyCap, uint8_t* key, int32_t* dataCap,
             uint8_t* data);
    int Step(mimcru_t* cursor, int mode, int32_t* n, int32_t* keyCap, uint8_t* key,
             int32_t* dataCap, uint8_t* data);
    // Receives the entries a run of steps reaches, the i-th of the run at a time.
    using RunSink = void (*)(void* context, int32_t i, const uint8_t* key, int32_t keyLength,
                             const uint8_t* data, int32_t dataLength);
    // count steps of one entry in a row, each as Step(cursor, mode, &one, ...) with 256 bytes of
    // room for the key and for the datum; each entry reached goes to sink. made counts them,
    // lastStep is the n of the last step taken; the result is that of the first step that
    // failed, 0 when none did.
    int StepRun(mimcru_t* cursor, int mode, int32_t count, RunSink sink, void* context,
                int32_t& made, int32_t& lastStep);
    // The marks of the cursor's tree for a run of steps ahead of its walk: the index object, its
    // change stamp and registry count (TM::ChangeStamp, RegistryChanges), its change counter and
    // the lengths of its entries' keys and data. 0, or the error of the slot's check.
    int TreeMark(mimcru_t* cursor, const void*& tree, uint64_t& stamp, uint64_t& registry,
                 uint16_t& counter, int& keyLength, int& datumLength);
    // IM::StandOnEntry for the cursor's index: 0, or the slot's or the placement's error.
    int StandOnEntry(mimcru_t* cursor, int keyLength, const uint8_t* key, int datumLength,
                     const uint8_t* datum, uint16_t counter);
    // IM::EntriesOfKnownLeaf for the cursor's index: 0 also when the cursor stands in none.
    int32_t EntriesOfKnownLeaf(mimcru_t* cursor, IM::EntriesSink sink, void* context,
                               int32_t leaves = 1);
    // The loop of a run: count calls of step(&n, &keyCap, key, &dataCap, data), each asked for
    // one step with 256 bytes of room for the key and for the datum, as StepRun describes.
    template <typename StepOne>
    static int StepEach(StepOne step, int32_t count, RunSink sink, void* context, int32_t& made,
                        int32_t& lastStep) {
        made = 0;
        lastStep = 0;
        for (; made < count; ++made) {
            uint8_t key[256], data[256];
            int32_t keyCap = sizeof key, dataCap = sizeof data;
            lastStep = 1;
            const int r = step(&lastStep, &keyCap, key, &dataCap, data);
            if (r != 0) return r;
            sink(context, made, key, keyCap, data, dataCap);
        }
        return 0;
    }
    int Insert(int16_t slot, mimcru_t* cursor, int keyLength, const uint8_t* key, int dataLength,
               const uint8_t* data);
    int Delete(mimcru_t* cursor, int mode);

    // Cursors.
    int CruCreate(mimcru_t** cursor, int16_t slot);
    int CruDelete(mimcru_t** cursor);
    int CruCopy(mimcru_t* destination, const mimcru_t* source);
    int CruCompare(const mimcru_t* a, const mimcru_t* b);
    int CruKey(const mimcru_t* cursor, int32_t* keyLength, uint8_t* key);

    // Header record. Inside a transaction the counts of index operations are held back
    // (headerPending) and written once when the manager settles the file, after the tree nodes
    // the indexes hold back (IO::Write); ReadHeader writes both first, so that it never reads
    // back older counts or makes changed nodes stale.
    // On an exclusive file outside a transaction nobody else reads the header: the first change
    // of an index after a header write stores the header with that index's count flagged, later
    // ones only mark it pending. Flush, Sync, Close, the settling before a transaction level and
    // ReadHeader store the exact counts (SettleHeader). A file left without that write has its
    // flags set, and the next open counts those indexes again.
    int ReadHeader();
    int WriteHeader();
    // Writes the header when the file's is behind (held back or batched), every batched flag
    // cleared: 0 or the error of the write.
    int SettleHeader();
    int OnSettle();
    // Stores the tree nodes every open index holds back: 0 or the first error. With lend the
    // file's transaction keeps the nodes' own images (BlkLendWrites on) and the registries keep
    // the nodes until ReturnKeptNodes.
    int WriteHeldNodes(bool lend = false);
    // Gives back the nodes a lending WriteHeldNodes kept: once the commit has ended.
    void ReturnKeptNodes();

    // Index changes logged as operations. Inside a transaction every insert and delete of an
    // index without duplicates is recorded (kind, index number, key, datum); the manager's
    // outermost commit takes them (TakeOperations) and keeps the changed clusters held until a
    // checkpoint. Anything the operations do not describe (an index made or removed, an index
    // with duplicates, a failed change) makes the commit log images instead.
    enum : uint8_t { OP_INSERT = 1, OP_DELETE = 2 };
    int TakeOperations(std::vector<unsigned char>* out);
    // Applies logged operations, as replay found them, in one transaction of the file's manager:
    // 0, or FT_ERR_RECOVERY_CORRUPT when one is malformed or does not apply (refused as a
    // damaged recovery file is).
    int ReplayOperations(const std::vector<unsigned char>& ops);

    // Transaction events (called through ZIVTransactionCallback).
    int OnStarted();
    int OnCommitted();
    int OnAborted();

    // Node size rounding of ImCreate: whole clusters less the per-record overhead; with a key
    // length (0: no minimum) at least 16 separators per inner node.
    static uint16_t RoundNodeSize(uint16_t size, uint16_t overhead, uint16_t cluster,
                                  uint16_t keyLength);

    bool IsOpen() const { return file != nullptr; }
    filemgm_t* File() const { return file; }
    uint16_t SlotCount() const { return slotCount; }
    const IndexSlot* Slot(int16_t slot) const {
        return slot >= 0 && slot < slotCount ? &slots[slot] : nullptr;
    }
    uint32_t HeaderId() const { return headerId; }
    uint32_t DirectoryId() const { return dirId; }
    uint16_t HeaderSize() const { return headerSize; }
    uint16_t DirectorySize() const { return dirSize; }

private:
    int Prepare(DODO* share, OdTypeMgr* types);
    int ReadStatus();
    void Discard();
    int GrowTable(uint16_t wanted);
    int Check(int16_t slot, bool reading, IM** index);
    // IDX_ERR_NO_CALLBACK for a file under a transaction manager whose callback is not set: an
    // abort could not drop the cached nodes, and later writes would store a broken tree.
    int Guarded() const;
    void Detach(mimcru_t* cursor, int16_t slot);
    // Checks the slot for a cursor operation and detaches the cursor from any other slot.
    int Attach(int16_t slot, mimcru_t* cursor, bool reading, IM** index);
    // level: the file's transaction level when the caller knows it, else -1.
    int NoteChange(int16_t slot, int level = -1);
    // Clears every batched mark: the next header write stores the counts as exact.
    void DropBatched();
    int ReadDirectory(DirRec& dir);
    int WriteDirectory(DirRec& dir, int result);

    uint32_t headerId = 0;
    uint32_t dirId = 0;
    uint16_t dirSize = 0;
    uint16_t dirCounter = 0;
    uint16_t headerCounter = 0;
    uint16_t headerSize = 0;
    unsigned char* header = nullptr;
    filemgm_t* file = nullptr;
    uint16_t indexCount = 0;
    uint16_t openCount = 0;
    IndexSlot* slots = nullptr;
    uint16_t slotCount = 0;
    OdThreadMgr* threads;
    ZIVTransactionCallback* callback = nullptr;  // owned by the block file's callback chain
    bool underManager = false;                   // opened or created with a transaction manager
    bool headerPending = false;                  // the header record differs from the file's
    bool headerBatched = false;                  // some slot is batched (IndexSlot::batched)

    // The index and entry count of every slot at the start of each open transaction level, so
    // that an abort of an outer level after a committed nested one restores the outer start.
    struct LevelStart {
        int32_t level;
        std::vector<std::pair<IM*, uint32_t>> slots;
        std::size_t operationsMark = 0;
    };
    std::vector<LevelStart> levelStarts;
    // Operations of the open transaction (each level start keeps where its own begin) and
    // whether they describe every change.
    std::vector<unsigned char> operations;
    bool operationsComplete = true;
    bool replaying = false;
    bool sharedFile = false;            // the block file is shared with another user (DODO share)
    ZIVOperationLog* operationLog = nullptr;  // registered with the manager while set
    FileTransactionManager* Manager() const;
    // Replays what the manager's recovery left for this file, then registers the operation log
    // where the file allows it (exclusive, writable, its own): 0 or the error.
    int StartOperationLog();
    void StopOperationLog();
    // Records an operation (the caller has checked Logging: the log active, a transaction open).
    void LogOperation(uint8_t kind, uint16_t number, const uint8_t* key, int keyLength,
                      const uint8_t* datum, int dataLength);
    // Whether operations are logged now; level as NoteChange's.
    bool Logging(int level = -1) const;
    int TransactionLevel() const;
    void DropLevelStarts(int32_t level);
    // An index opened inside a transaction was there before it: every level start learns so.
    void NoteOpenedInTransaction(int16_t slot);
};
