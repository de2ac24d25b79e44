// File transactions over cluster files. While a transaction is open no write reaches a cluster
// file: writes go into shadow blocks kept in memory per transaction level, reads see the shadow
// blocks first, and the outermost commit first secures all shadow blocks in the recovery file and
// only then writes them in place.
//
// The recovery file is a log (little-endian, offsets in bytes):
//   header, 512 bytes, written when the log starts and when it starts again:
//        0     4  magic 0x32474F4C ("LOG2")
//        4     2  version 2
//        6     2  header size 512
//        8     8  base sequence number: the first record's; records of a lower one are stale
//       16     4  CRC-32 of bytes 0 to 15
//       20   492  0
//   then one record per outermost commit, each starting where the one before ends (at 512 first):
//        0     4  record magic 0x4345524C ("LREC")
//        4     4  section count
//        8     8  record length L (a multiple of 8, header and trailer included)
//       16     8  sequence number (the previous record's + 1, the base for the first)
//       24     -  the sections, one per file the commit changed, of two kinds:
//                 cluster images (kind 0):
//                   0     4  cluster size
//                   4     4  run count n
//                   8     4  next cluster id (the file's committed end + 1)
//                  12     2  name length p (1 to 255)
//                  14     2  kind 0
//                  16     p  the data file's name (without its directory)
//                      4 n   first cluster id of each run (ascending, disjoint)
//                      4 n   cluster count of each run
//                            the clusters of every run, in order
//                 operations (kind 1), of a file whose layer logs its changes as operations:
//                   0     4  cluster size
//                   4     4  byte count b
//                   8     4  0
//                  12     2  name length p (1 to 255)
//                  14     2  kind 1
//                  16     p  the data file's name
//                         b  the operations, as the file's layer wrote them
//                  zero bytes up to L - 8
//    L - 8     4  CRC-32 of bytes 0 to L - 9
//    L - 4     4  commit mark 0x54494D43 ("CMIT")
// A record is written with one gathered write and made durable with one sync: the commit point.
// The file is extended in steps of RECOVERY_LOG_STEP, with zeros, so that a commit's sync seldom
// writes a new size. When the data files are synchronised (SettleReset) the header is rewritten
// with the next sequence number as its base and the log starts again at byte 512; the records
// behind from before are stale. Replay takes the records from 512 on while each is whole (length,
// mark, CRC) and carries the expected sequence number; the first that is not ends the log. A
// torn last record is dropped; a valid record of that sequence number or a later one anywhere
// behind the end means a record inside the log was damaged: the file is refused and kept.
// A file whose layer logs operations (SetOperationLog) keeps the clusters its commits changed in
// memory, in a held level below every transaction level (FileTransaction::held), and its records
// carry the operations only. A checkpoint secures the held clusters as one record of images (one
// sync), writes them in place, and the log starts again once the files are synchronised
// (SettleReset); replay takes the operations logged behind a file's last images and hands them
// to the file's layer (TakeReplayOperations), which applies them when it opens the file.
// Files of the first format (a 1,044-byte header whose complete flag and CRC announce sections of
// whole clusters; README, "Recovery file") are still replayed, never written.
#pragma once

#include <odstore/odstore_export.h>
#include <odstore/tbfile.h>
#include <odstore/transact.h>

#include <odbasics/odvarray.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class OdString;
class FileTransactionManager;
class tRunArena;

// The first format, still read: header and section magics, header size, path field.
inline constexpr uint16_t RECOVERY_MAGIC = 0xACAC;
inline constexpr uint16_t RECOVERY_SECTION_MAGIC = 0xCCAA;
inline constexpr uint32_t RECOVERY_HEADER_SIZE = 1044;
inline constexpr uint32_t RECOVERY_PATH_FIELD = 1028;
// The log written now.
inline constexpr uint32_t RECOVERY_LOG_MAGIC = 0x32474F4C;
inline constexpr uint16_t RECOVERY_LOG_VERSION = 2;
inline constexpr uint32_t RECOVERY_LOG_HEADER_SIZE = 512;
inline constexpr uint32_t RECOVERY_RECORD_MAGIC = 0x4345524C;
inline constexpr uint32_t RECOVERY_COMMIT_MARK = 0x54494D43;
inline constexpr uint32_t RECOVERY_RECORD_HEAD = 24;     // bytes before the first section
inline constexpr uint32_t RECOVERY_RECORD_TRAILER = 8;   // CRC-32 and commit mark
inline constexpr uint32_t RECOVERY_SECTION_HEAD = 16;    // bytes of a section before its name
inline constexpr uint16_t RECOVERY_SECTION_IMAGES = 0;      // section kinds
inline constexpr uint16_t RECOVERY_SECTION_OPERATIONS = 1;
// The log grows by this many bytes at a time (zeros written ahead of the records).
inline constexpr uint64_t RECOVERY_LOG_STEP = uint64_t{1} << 20;
// How many bytes of records the log holds at most before the data files are synchronised and the
// log starts again (a single larger commit is written alone). It bounds the replay after a
// crash; every commit it carries saves the sync of each data file it wrote.
inline constexpr uint64_t RECOVERY_CARRY_BYTES = uint64_t{16} << 20;

enum : int {
    FT_ERR_NO_ACCESS = -2032,        // "there is no access to database": held by another process
    FT_ERR_INCONSISTENT = -2039,     // "database is inconsistent, please reorg"
    FT_ERR_BACKUP_FAULT = -2064,
    FT_ERR_BACKUP_RUNNING = -2065,
    FT_ERR_NO_BACKUP = -2066,
    FT_ERR_RECOVERY = -2250,
    FT_ERR_RECOVERY_OPEN = -2251,
    FT_ERR_RECOVERY_FORMAT = -2252,
    FT_ERR_RECOVERY_CORRUPT = -2253,
};

// The layer above a file that logs its changes as operations instead of cluster images.
class ODSTORE_EXPORT OperationLog {
public:
    OperationLog() = default;
    virtual ~OperationLog();
    OperationLog(const OperationLog&) = delete;
    OperationLog& operator=(const OperationLog&) = delete;
    // Called by the outermost commit of a transaction that changed the file: appends the
    // transaction's operations to out (to an empty out the layer may hand its own buffer over,
    // taking out's storage in exchange) and answers 1 when they describe every change it made
    // (the clusters then stay held until a checkpoint), 0 when they do not (the clusters are
    // logged as images, those held before with them), or a negative error that fails the commit.
    // Either way the layer forgets the operations it handed out.
    virtual int TakeOperations(std::vector<unsigned char>* out) = 0;
};

// One run of consecutive shadowed clusters.
class ODSTORE_EXPORT tFileBlock {
public:
    tFileBlock() = default;
    // Allocates count clusters, copies the first copyCount clusters from source (may be null)
    // and zeroes the rest. A failed allocation calls the memory handler and leaves data null.
    tFileBlock(uint32_t first, const void* source, uint32_t count, uint32_t clusterSize,
               uint32_t copyCount);
    ~tFileBlock();
    tFileBlock(const tFileBlock&) = delete;
    tFileBlock& operator=(const tFileBlock&) = delete;

    uint32_t End() const { return first + count; }  // first id after the run
    // Appends more clusters from source to the run (room grows geometrically): 0, or
    // OdERR_OUT_OF_MEMORY with the run unchanged.
    int Append(const void* source, uint32_t more);
    // A lent run takes a copy of its clusters on the heap, to be written into: 0, or
    // OdERR_OUT_OF_MEMORY with the run still lent. Nothing to do for a run of its own.
    int Own();

    unsigned char* data = nullptr;
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t clusterSize = 0;
    uint32_t capacity = 0;  // clusters allocated at data
    // The block and its data lie in a list's arena (tFileBlockList::arena): destroyed in place,
    // never deleted, and its data is freed with the arena's chunks, not by the block.
    bool inArena = false;
    bool ownsData = true;
    // data is the writer's memory, lent for the life of the level (FileTransaction::LevelWrite
    // with lend): read from, never written into or freed; Own takes a copy before a write.
    bool lent = false;
};

// Shadow blocks of one level, ascending by first cluster id, never overlapping.
class ODSTORE_EXPORT tFileBlockList : public SortList {
public:
    explicit tFileBlockList(uint32_t capacity);
    ~tFileBlockList() override;
    // Every change of the list goes through one of these: each renews the address of the
    // elements (runs) after the list's own change.
    int Init(uint16_t elementSize, uint32_t capacity) override;
    int SizeSet(uint32_t capacity) override;
    int Clear() override;
    void* PrepareInsert(uint32_t index) override;
    int Insert(uint32_t index, const void* source) override;
    int Update(uint32_t index, const void* source) override;
    int Delete(uint32_t index, int shrink) override;
    int Copy(const OdVArray* source) override;

    // The block at index, null past the end.
    tFileBlock* At(uint32_t index) const {
        if (index >= GetCount()) return nullptr;
        tFileBlock* block;
        std::memcpy(&block, runs + std::size_t{index} * sizeof block, sizeof block);
        return block;
    }
    // Inserts a block of count clusters from source at position and absorbs the blocks it
    // overlaps; newlyShadowed receives the clusters not shadowed before. With join, a run that
    // ends where the new one starts takes it in instead, so that neighbouring clusters stay one
    // run (one entry in the recovery file); without, the runs stay as written. With lend
    // (without join only) the new run keeps source itself as its clusters instead of a copy.
    int AddBlocks(uint32_t first, const void* source, uint32_t count, uint32_t clusterSize,
                  uint32_t position, uint32_t* newlyShadowed, bool join = true,
                  bool lend = false);

    static int Compare(const OdVArray* array, const void* key, const void* element);

    // The block whose run holds cluster, with its index in *index; null when no run holds it,
    // with *index the position at which a block starting there would be inserted (the index of
    // the first block above it). The same answer as Search with the compare function, found
    // straight in the list's contiguous elements: the block of the previous answer and the one
    // after it are tried first, as reads and writes mostly move forward through a run.
    tFileBlock* Find(uint32_t cluster, uint32_t* index);

    // Destroys a block of this list's making (in its arena or on the heap).
    static void Dispose(tFileBlock* block);

    // Room for the runs a level keeps as written (AddBlocks without join): they last one commit,
    // so each run and its data are cut from large chunks in turn, instead of an allocation and a
    // release of each, and Clear gives them all back at once. Null until the first such run;
    // FileTransaction hands it from one level to the next.
    std::unique_ptr<tRunArena> arena;

private:
    // Appending past the list's changes above would leave runs stale: not offered.
    int Import(uint32_t n, MemFile* source) = delete;
    int Append(uint32_t n, const void* source) = delete;
    // Takes the address of the elements anew after a change of the list.
    int Renewed(int result);
    // A block of count clusters copied from source, cut from the arena; null where the arena
    // has no room for it (the caller allocates it on the heap then). With lend only the block
    // is cut and its clusters stay at source.
    tFileBlock* ArenaBlock(uint32_t first, const void* source, uint32_t count,
                           uint32_t clusterSize, bool lend = false);
    // The run of the previous answer (after a miss, the run in front of its gap); a hint only,
    // checked against the list before it is trusted.
    uint32_t lastFound = 0;
    // The bytes of the elements in order, one contiguous array of block pointers (the list's
    // memory file is one heap block), taken after every change of the list, since the memory
    // file's address holds until its next change; null when empty. Reads (At, Find) use it
    // without a call into the list.
    const unsigned char* runs = nullptr;
};

// One record per registered file (the root) and per nested level stacked on it.
class ODSTORE_EXPORT FileTransaction {
public:
    // A root record (root null) or a level of root.
    FileTransaction(FileTransactionManager* manager, tbh_t* file, uint32_t capacity,
                    FileTransaction* root);
    ~FileTransaction();
    FileTransaction(const FileTransaction&) = delete;
    FileTransaction& operator=(const FileTransaction&) = delete;

    // Entry points of the root record; they act on the top level, or on the cluster file while
    // the manager's level is 0. _Write with lend: see TbWriteLent.
    int _Write(const void* source, uint32_t first, uint32_t count, bool lend = false);
    int _Read(void* buffer, uint32_t first, uint32_t count);
    int _Seek(uint32_t first, uint32_t count);
    int _Grow(uint32_t* expected, uint32_t count);
    void AdvancePosition(uint32_t count);
    void SetPosition(uint32_t cluster);
    void SetCallback(TransactionCallback* callback);
    void _Discard();
    int _Close();
    int BeginLevel(int create);
    int CommitLevel(int remove);
    int AbortLevel(int remove);
    uint32_t MemoryCount(unsigned short flags) const;
    // Bytes of this level's section in a log record.
    uint64_t RecoverySize() const;
    FileTransaction* FirstLevel();
    // Root: whether the held level holds clusters the file does not.
    bool Holding() const { return held && (held->blocks.GetCount() > 0 || held->grown); }
    // Root: whether reads and writes go to the file itself (no transaction level, nothing held).
    bool Direct() const;
    // Root: moves the top level's clusters into the held level (remove: and drops the level).
    int CommitToHeld(int remove);
    FileTransaction* Top();
    bool IsRoot() const { return isRoot; }
    // Root: the bytes of one cluster where a transaction level or the held level holds them,
    // as a read at the manager's level would find them, without a copy; null where that read
    // goes on to the file (or the manager has failed). Valid until the levels change.
    const unsigned char* ShadowedCluster(uint32_t cluster);

    // Work of one level. LevelWrite with lend: a level that keeps its runs as written keeps
    // new runs at source instead of a copy (the writer keeps those bytes as they are until the
    // level is committed or discarded); a later write into such a run copies it first.
    int LevelWrite(const void* source, uint32_t first, uint32_t count, bool lend = false);
    int LevelRead(void* buffer, uint32_t first, uint32_t count);
    int LevelSeek(uint32_t first, uint32_t count);
    int LevelGrow(uint32_t* expected, uint32_t count);
    int LevelCommit();
    void LevelDiscard();

    FileTransaction* topOrRoot;          // root: its top (itself without levels); level: the root
    FileTransaction* below = nullptr;    // level: the level below; root: null
    tbh_t* file;
    TransactionCallback* callback = nullptr;  // owned by the root; a level keeps a copy
    tFileBlockList blocks;
    uint32_t lastCluster = 0;
    // lastCluster when the level started (0 for a root: its end is the file's); an abort of the
    // level puts it back, so that an aborted growth leaves no raised end for the next commit.
    uint32_t startLastCluster = 0;
    uint32_t position = 0;
    FileTransactionManager* manager;
    uint16_t grown = 0;
    uint32_t shadowClusters = 0;
    uint16_t sync = 0;
    // Root: the file was written in place by a commit that the recovery file still announces,
    // and has not been synchronised since.
    bool unsynced = false;
    // Root of a file that logs operations: the layer that supplies them, and the level of
    // committed clusters held back from the file until the next checkpoint (below every level).
    OperationLog* operations = nullptr;
    FileTransaction* held = nullptr;
    // Root: the recovery file name under which replay was last found to reach this file, so
    // that a commit asks the file system only once per name (FileTransactionManager::Reachable).
    std::string reachableUnder;

private:
    // Root: takes the top level off the stack and deletes it, keeping its run arena for the
    // next level.
    void RemoveTop(FileTransaction* top);

    bool isRoot;
    // Root: the run arena of the last level removed, emptied, for the next level begun.
    std::unique_ptr<tRunArena> spareArena;
    // The level reads fall through to below this one: the level below, else the root's held
    // level while it holds something, else none (the file).
    FileTransaction* Beneath() const;
    int LowerNextId(uint32_t* next);
    uint32_t LastBlockCluster() const;
    bool ToFile() const;
    // Whether clusters written here can be compared with what lies below (UnchangedBelow).
    bool ComparesBelow() const;
    // Of count clusters from first in source: with leading, how many at the start hold exactly
    // what lies below this level already; else how many at the end do, counted from the first
    // such cluster after the start. 0 where nothing below can be compared cheaply.
    uint32_t UnchangedBelow(const unsigned char* source, uint32_t first, uint32_t count,
                            bool leading) const;
};

// The registered files: root records in order of registration.
class ODSTORE_EXPORT FileTransactionList : public OdCList {
public:
    FileTransactionList();
    ~FileTransactionList() override;
    FileTransaction* File(uint32_t index) const;
    FileTransaction* FirstLevel(uint32_t index) const;
};

class ODSTORE_EXPORT FileTransactionManager : public TransactionManager {
public:
    enum { BACKUP_NONE = 0, BACKUP_RUNNING = 1, BACKUP_CLOSING = 2 };

    FileTransactionManager();
    ~FileTransactionManager() override;

    int Begin(int nested) override;
    int Commit(int nested) override;
    void Abort(int nested) override;
    uint32_t MemoryInUse(unsigned short flags, int unused) override;

    // Group commit: several transactions of the callers gathered into one outermost commit.
    // With a group size above 1 the first Begin at level 0 opens a group, which is level 1 and
    // no caller's to commit or abort; each transaction of the callers runs a level above it, as
    // a nested level whatever Begin was given (Begin answers 2). Its Commit answers 1 while it
    // waits in the group: committed for everything done through this manager, which reads and
    // writes through the group, but not durable. The Commit that fills the group, CommitGroup,
    // a SetCommitGroup at or below the count gathered, unregistering a file, the start of a
    // backup and the end of the manager make the whole group durable in one outermost commit
    // (answer 0 or its error). Durability rule: a crash, or a failed commit of the group, loses
    // every transaction of the open group and never a part of one; a transaction is durable
    // once a Commit or CommitGroup answered 0 after it. Writes outside the callers' transactions
    // while a group is open go into the group. Abort at the group's level does nothing.
    // Sets the group size (0 or 1: every outermost Commit is durable, as without groups): 0 or
    // the error of the group commit it caused.
    int SetCommitGroup(uint32_t transactions);
    uint32_t CommitGroupSize() const { return groupSize; }
    // Transactions of the callers in the open group.
    uint32_t GatheredTransactions() const { return groupOpen ? groupCount : 0; }
    // Makes the open group durable now: 0 (also without a group), OdERR_INTERNAL while a
    // transaction of the callers is open, or the commit's error (the group is then lost).
    int CommitGroup();

    // Registers a cluster file; capacity is the initial size of its shadow-block list. With
    // recovery mode 1 and a recovery file named, only a file that replay finds again is taken
    // (a database file name beside the recovery directory): OdERR_ILLEGAL_PARAM otherwise.
    int Open(tbh_t* file, uint32_t capacity);
    // Whether replay of a recovery file would write to path: its base name is one of the
    // database's block-file names and it lies in the database directory of the recovery file.
    bool ReplayFinds(const std::string& path) const;
    // ReplayFinds for a registered file (its root record), remembered per recovery file name:
    // a commit checks each file and should not ask the file system every time.
    bool Reachable(FileTransaction* root) const;
    // Unregisters and closes a file: 0, -1 when it is not registered.
    int Close(tbh_t* file);
    int SetRecoveryMode(int mode);
    int GetRecoveryMode() const { return recoveryMode; }

    const OdString& RecoveryFileName();
    void RecoveryFileName(const OdString& name);
    void RecoveryFileNameEx(const OdString& databasePath, int flag);
    const std::string& RecoveryPath() const { return recoveryName; }
    // Checks and replays a complete recovery file: 0 or an error; -2032 when another process
    // holds the file open (the database is in use there).
    int Recover(const OdString& databasePath);
    // Starts the log again with one record of the blocks of the root records (which 0) or of
    // the first level above each root (1), synchronised by the sync rule: what a running
    // backup's closing leaves for the next open. 0 or the first error.
    int WriteRecoveryFile(int which);
    // Starts the log again: the header takes the next sequence number as its base and is
    // synchronised (unless flushing is off), so the records behind are stale from then on. Only
    // once every data file a record wrote is durable (SettleReset).
    int ResetRecoveryFile();
    // Makes the commits the log holds durable in the data files and starts the log again: each
    // data file written since is synchronised, then the header is rewritten. 0 or the first
    // error (a failed sync stops the database like a failed in-place write: the file stays
    // complete for the next open). Called before anything writes a data file outside a
    // transaction, where a replay of the announced commits would undo it, before a backup, when
    // a file is unregistered and when the manager goes.
    int SettleReset();
    // Bytes of records the log holds now (0: none; the data files are durable).
    uint64_t AnnouncedBytes() const { return announcedEnd ? announcedEnd - RECOVERY_LOG_HEADER_SIZE : 0; }
    // Logs the changes of file (registered) as the operations of source from now on, with its
    // committed clusters held until a checkpoint; a null source logs images again, after a
    // checkpoint of what was held. 0, -1 for a file not registered, or the checkpoint's error.
    // Operations are logged only with a recovery file (recovery mode 1) and no backup running.
    int SetOperationLog(tbh_t* file, OperationLog* source);
    // The operations replay found for the database file of path's name, logged behind its last
    // images, appended to out: 1 when there were some (the log is kept until FinishReplay), 0
    // when none.
    int TakeReplayOperations(const std::string& path, std::vector<unsigned char>* out);
    // Whether replay left operations of a file that were not applied yet.
    bool ReplayPending() const { return !replayOperations.empty() || replaying > 0; }
    // The layer applied (and committed) what TakeReplayOperations gave it: once nothing is
    // pending, the files are checkpointed and the log starts again. 0 or the error.
    int FinishReplay();
    // Secures what the held levels hold: one record of their images (one sync), written in
    // place. 0 or the error (the log stays whole). Part of SettleReset.
    int CheckpointHeld();
    // Checks a recovery file of either format as Recover does, touching no data file: 0 or the
    // error Recover would answer for it.
    int ValidateRecoveryFile(int handle, const char* name);

    int ExternalBackup(int start);
    int IsExternalBackupRunning() const { return backup_state != BACKUP_NONE ? 1 : 0; }

    // Non-zero after an in-place write of a commit failed: the data files may hold part of a
    // commit, so every further access is refused until the database is reopened (and recovered
    // from the complete recovery file kept on disk).
    int FailedState() const { return failedCode; }
    // True while an outermost commit writes in place whose data files are synchronised later,
    // when the recovery file stops carrying it (SettleReset).
    bool CarryingCommit() const { return carrying; }
    FileTransactionList& Files() { return files; }
    int32_t FlushSetting() const { return flushSetting; }
    // True while the files are settled for the outermost commit: whatever they write then goes
    // into their top levels, which the commit takes in (or discards) before it returns, with no
    // caller's code in between. The only time a writer may lend its bytes (TbWriteLent).
    bool SettlingOutermost() const { return settlingOutermost; }
    bool SyncRule() const;

    int32_t backup_state = BACKUP_NONE;

private:
    enum class Which { Root, FirstLevel, Top };
    int WriteRecoveryFileOf(Which which);
    // The recovery file's directory and handle, made and opened when missing; a log opened
    // here starts empty (whatever the file held was replayed when the database was opened).
    int OpenRecoveryFile();
    // Appends one record with the sections of every file's top level that has shadow blocks
    // (the commit point once it is synchronised): a file that logs operations gives them
    // instead (toHeld[i] 1: file i's clusters go into its held level), or its held clusters
    // beside its images (toHeld[i] 2).
    int AppendRecoveryCommit(std::vector<char>* toHeld);
    // Writes records' blocks as one log record behind the ones the log holds, with one sync by
    // the sync rule. A failed write or sync leaves the record unusable on disk (its start
    // zeroed and synchronised; where even that fails the database stops).
    int AppendLogRecord(const std::vector<FileTransaction*>& records);
    // One section of a record: the shadow blocks of a level, or operations of a file.
    struct LogSection {
        FileTransaction* images = nullptr;
        const std::vector<unsigned char>* operations = nullptr;
        std::string name;          // of operations: the data file's name and cluster size
        uint32_t clusterSize = 0;
    };
    int AppendLogSections(const std::vector<LogSection>& sections);
    // Replaces the log, through a file beside it, by one with base as its base and one record of
    // the operations replay found (clusterSizes: of their files, in turn), synchronised; it
    // stays open as the log. 0 or the error (the old log stays then).
    int StartLogWithOperations(uint64_t base, const std::vector<uint32_t>& clusterSizes);
    // Whether commits log this root's file as operations now.
    bool LogsOperations(const FileTransaction* root) const;
    // The log's header with base as its base sequence number, written at offset 0.
    int WriteLogHeader(uint64_t base);
    // Extends the file with zeros, in steps of RECOVERY_LOG_STEP, to hold end bytes.
    int GrowLog(uint64_t end);
    int OutermostCommit(int nested);
    // Commit and Abort of the top level, without the guards of the open group.
    int CommitTop(int nested);
    void AbortTop(int nested);
    // Settle of every file's callback chain; the first error.
    int SettleFiles();
    int FindFile(tbh_t* file, uint32_t* index) const;

    FileTransactionList files;
    int32_t recoveryMode = 0;
    std::string recoveryName;
    OdString* recoveryNameString = nullptr;
    int32_t recoveryHandle = -1;
    // The end of the durable records since the log last started (0: none, the data files are
    // durable), the sequence number of the next record and the bytes the file holds.
    uint64_t announcedEnd = 0;
    uint64_t nextSequence = 1;
    uint64_t logSize = 0;
    int32_t flushSetting = 0;
    int failedCode = 0;
    bool carrying = false;
    // Operations replay found, per database file name, not yet taken by the file's layer; and
    // how many were taken but not yet finished.
    std::vector<std::pair<std::string, std::vector<unsigned char>>> replayOperations;
    // Each file's operations of the commit being logged; the buffers are kept for the next
    // commit (a layer hands its own over in exchange, OperationLog::TakeOperations).
    std::vector<std::vector<unsigned char>> commitOperations;
    uint32_t replaying = 0;
    uint32_t groupSize = 0;   // transactions a group gathers; 0 and 1: no groups
    uint32_t groupCount = 0;  // transactions of the callers committed into the open group
    bool groupOpen = false;   // level 1 is the group
    bool settlingOutermost = false;
};

inline bool FileTransaction::Direct() const { return manager->GetLevel() == 0 && !Holding(); }
