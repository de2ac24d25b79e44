// File transactions over cluster files. While a transaction is open no write reaches a cluster
// file: writes go into shadow blocks kept in memory per transaction level, reads see the shadow
// blocks first, and the outermost commit first secures all shadow blocks in the recovery file and
// only then writes them in place.
//
// Recovery file (little-endian): a 1,044-byte header (u8 mode 1, u8 mode 1, u16 0, u16 magic
// 0xACAC, u16 complete flag, u32 section count, u32 CRC-32, 1,028 bytes of its own path), then the
// sections, one per file a commit changed (at a backup's closing one per registered file): u16
// magic 0xCCAA, u16 0, u32 cluster size, u32 block count n, u32 next cluster id, 1,028 bytes of
// the file's path, n u32 first ids, n u32 counts, the clusters. The file is at least as long as
// its content: it is extended for a larger commit and never shortened, and bytes behind the
// announced sections are neither read nor checksummed.
// The file carries several commits: each appends its sections behind those announced already
// and rewrites the header to announce them all; replay applies the sections in file order, so a
// data file may have several sections and the later image of a cluster wins. The data files are
// synchronised and the header emptied only when the announced content would grow past
// RECOVERY_CARRY_BYTES, and before anything needs them durable (SettleReset).
#pragma once

#include <odstore/odstore_export.h>
#include <odstore/tbfile.h>
#include <odstore/transact.h>

#include <odbasics/odvarray.h>

#include <cstdint>
#include <string>

class OdString;
class FileTransactionManager;

inline constexpr uint16_t RECOVERY_MAGIC = 0xACAC;
inline constexpr uint16_t RECOVERY_SECTION_MAGIC = 0xCCAA;
inline constexpr uint32_t RECOVERY_HEADER_SIZE = 1044;
inline constexpr uint32_t RECOVERY_PATH_FIELD = 1028;
// How many bytes of sections the recovery file announces at most before the data files are
// synchronised and the file is emptied (a single larger commit is written alone). It bounds the
// replay after a crash; every commit it carries saves the sync of each data file it wrote.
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

    unsigned char* data = nullptr;
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t clusterSize = 0;
    uint32_t capacity = 0;  // clusters allocated at data
};

// Shadow blocks of one level, ascending by first cluster id, never overlapping.
class ODSTORE_EXPORT tFileBlockList : public SortList {
public:
    explicit tFileBlockList(uint32_t capacity);
    ~tFileBlockList() override;
    int Clear() override;

    tFileBlock* At(uint32_t index) const;
    // Inserts a block of count clusters from source at position and absorbs the blocks it
    // overlaps; newlyShadowed receives the clusters not shadowed before. A run that ends where
    // the new one starts takes it in instead, so that neighbouring clusters stay one run (one
    // transfer when written, one entry in the recovery file).
    int AddBlocks(uint32_t first, const void* source, uint32_t count, uint32_t clusterSize,
                  uint32_t position, uint32_t* newlyShadowed);

    static int Compare(const OdVArray* array, const void* key, const void* element);

    // The block whose run holds cluster, with its index in *index; null when no run holds it,
    // with *index the position at which a block starting there would be inserted (the index of
    // the first block above it). The same answer as Search with the compare function, found
    // straight in the list's contiguous elements: the block of the previous answer and the one
    // after it are tried first, as reads and writes mostly move forward through a run.
    tFileBlock* Find(uint32_t cluster, uint32_t* index);

private:
    // The bytes of the elements in order, one contiguous array of block pointers (the list's
    // memory file is one heap block), valid until the list changes; null when empty.
    const unsigned char* Runs();
    uint32_t lastFound = 0;  // index of the previous answer; checked before it is trusted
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
    // the manager's level is 0.
    int _Write(const void* source, uint32_t first, uint32_t count);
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
    uint64_t RecoverySize() const;
    FileTransaction* FirstLevel();
    FileTransaction* Top();
    bool IsRoot() const { return isRoot; }

    // Work of one level.
    int LevelWrite(const void* source, uint32_t first, uint32_t count);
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

private:
    bool isRoot;
    int LowerNextId(uint32_t* next);
    uint32_t LastBlockCluster() const;
    bool ToFile() const;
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
    // 0: the blocks of the root records; 1: of the first level above each root.
    int WriteRecoveryFile(int which);
    // Writes the empty header and synchronises it (by the sync rule): the file announces nothing
    // from then on. Only once every data file it announced is durable (SettleReset).
    int ResetRecoveryFile();
    // Makes the commits the recovery file announces durable in the data files and empties the
    // file: each data file written since is synchronised, then the empty header. 0 or the first
    // error (a failed sync stops the database like a failed in-place write: the file stays
    // complete for the next open). Called before anything writes a data file outside a
    // transaction, where a replay of the announced commits would undo it, before a backup, when
    // a file is unregistered and when the manager goes.
    int SettleReset();
    // Bytes of sections the recovery file announces now (0: none; the data files are durable).
    uint64_t AnnouncedBytes() const { return announcedEnd ? announcedEnd - RECOVERY_HEADER_SIZE : 0; }
    int WriteRecoverySection(FileTransaction* record, int handle, uint64_t* position,
                             uint32_t* checksum, int checksumOn);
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
    bool SyncRule() const;

    int32_t backup_state = BACKUP_NONE;

private:
    enum class Which { Root, FirstLevel, Top };
    int WriteRecoveryFileOf(Which which);
    // The recovery file's directory and handle, made and opened when missing.
    int OpenRecoveryFile();
    // Appends the sections of every file's top level that has shadow blocks behind the
    // announced ones and rewrites the header to announce them too (the commit point).
    int AppendRecoveryCommit();
    // Writes the header that announces sections sections of sectionBytes bytes whose own sum is
    // sectionsCrc (complete flag 1, or an empty header when sections is 0 and nothing follows).
    int WriteAnnouncingHeader(uint32_t sections, uint32_t sectionsCrc, uint64_t sectionBytes,
                              bool complete);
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
    // What the durable header announces: the end of its sections (0: it announces nothing, the
    // data files are durable), their number and the CRC-32 of their bytes alone.
    uint64_t announcedEnd = 0;
    uint32_t announcedSections = 0;
    uint32_t announcedCrc = 0;
    int32_t flushSetting = 0;
    int failedCode = 0;
    bool carrying = false;
    uint32_t groupSize = 0;   // transactions a group gathers; 0 and 1: no groups
    uint32_t groupCount = 0;  // transactions of the callers committed into the open group
    bool groupOpen = false;   // level 1 is the group
};
