// The file transaction manager: registration of cluster files, levels, begin, commit and abort
// across all files, and external backup.

#include <odstore/ftrans.h>

#include <odstore/bks.h>
#include <odstore/vio.h>

#include "ftrans_hook.h"
#include "odstore_p.h"

#include <odbasics/oderror.h>
#include <odtypes/odstring.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

using namespace odstore;

namespace {

// The process-wide switch debug/transactions: -1 until the first Begin reads it.
std::atomic<int> transactionsSwitch{-1};

bool TransactionsOn() {
    int value = transactionsSwitch.load();
    if (value < 0) return true;
    return value != 0;
}

void ReadTransactionsSwitch() {
    if (transactionsSwitch.load() >= 0) return;
    unsigned short flag = 1;
    ConfigFlag("transactions", "debug", flag);
    transactionsSwitch.store(flag ? 1 : 0);
}

}  // namespace

FileTransactionManager::FileTransactionManager() {
    unsigned short flag = 0;
    if (ConfigFlag("flushBuffer", nullptr, flag)) flushSetting = flag ? 1 : 2;
}

FileTransactionManager::~FileTransactionManager() {
    // An open group is made durable; a transaction of the callers still open is not committed.
    if (groupOpen) {
        while (level > 1) AbortTop(1);
        CommitGroup();
    }
    if (backup_state == BACKUP_RUNNING) {
        // The changes collected during the backup go into a complete recovery file, which the
        // next open replays; the data files stay as they were when the backup started.
        const int32_t saved = recoveryMode;
        recoveryMode = 1;
        if (WriteRecoveryFile(1) != 0) ODAX_assert("WriteRecoveryFile(1) == 0", "src/ftrans", 2011);
        recoveryMode = saved;
        backup_state = BACKUP_CLOSING;
        for (uint32_t i = 0; i < files.GetCount(); ++i) files.File(i)->_Close();
    }
    // The commits the recovery file carries become durable in the data files before it goes;
    // after a backup's closing it holds what the data files lack, for the next open.
    const int settled = backup_state == BACKUP_CLOSING ? 0 : SettleReset();
    if (recoveryHandle >= 0) vioClose(recoveryHandle);
    recoveryHandle = -1;
    // A complete recovery file is kept when the data files may hold part of a commit, or may
    // not hold all of the commits it announces.
    if (recoveryMode == 1 && backup_state != BACKUP_CLOSING && failedCode == 0 && settled == 0 &&
        !ReplayPending() && !recoveryName.empty() && bksaccess(recoveryName.c_str(), 0) == 0) {
        if (bksdelet(recoveryName.c_str()) == 0) SyncDirectoryOf(recoveryName.c_str());
    }
    for (uint32_t i = 0; i < files.GetCount(); ++i) {
        FileTransaction* record = files.File(i);
        if (record->file && record->file->transaction == record) record->file->transaction = nullptr;
        delete record;
    }
    files.Clear();
    delete recoveryNameString;
}

bool FileTransactionManager::SyncRule() const {
    return (recoveryMode == 1 && flushSetting != 2) || (recoveryMode == 0 && flushSetting == 1);
}

int FileTransactionManager::SetRecoveryMode(int mode) {
    const int previous = recoveryMode;
    recoveryMode = mode;
    return previous;
}

int FileTransactionManager::FindFile(tbh_t* file, uint32_t* index) const {
    for (uint32_t i = 0; i < files.GetCount(); ++i) {
        FileTransaction* record = files.File(i);
        if (record && record->file == file) {
            *index = i;
            return 0;
        }
    }
    return -1;
}

int FileTransactionManager::Open(tbh_t* file, uint32_t capacity) {
    if (!file) return -1;
    if (file->name.size() >= RECOVERY_PATH_FIELD) return OdERR_ILLEGAL_PARAM;
    // A commit of a file that replay cannot find again could never be repaired after a crash.
    if (recoveryMode == 1 && !recoveryName.empty() && !ReplayFinds(file->name))
        return OdERR_ILLEGAL_PARAM;
    auto* record = new (std::nothrow) FileTransaction(this, file, capacity, nullptr);
    if (!record) {
        OdCallMemoryHandler(sizeof(FileTransaction));
        return OdERR_OUT_OF_MEMORY;
    }
    const int r = files.Insert(files.GetCount(), &record);
    if (r != 0) {
        delete record;
        return r;
    }
    file->transaction = record;
    return 0;
}

int FileTransactionManager::Close(tbh_t* file) {
    uint32_t index = 0;
    if (!file || FindFile(file, &index) != 0) return -1;
    if (backup_state != BACKUP_NONE) return 0;
    // A group of gathered transactions is made durable while the file is registered (inside a
    // transaction of the callers it cannot be, and the file's part of it goes as below).
    const int grouped = groupOpen && level == 1 ? CommitGroup() : 0;
    FileTransaction* record = files.File(index);
    // Commits the recovery file carries may have written this file: they become durable while
    // the file is still registered (and so synchronised).
    const int settled = SettleReset();
    // The record goes, and with it any uncommitted shadow blocks; the cluster file is closed
    // even inside a transaction, since nothing of it stays registered.
    record->file->transaction = nullptr;
    int r = _TbClose(&record->file);
    files.Delete(index, 0);
    delete record;
    return grouped != 0 ? grouped : settled != 0 ? settled : r;
}

int FileTransactionManager::Begin(int nested) {
    if (backup_state == BACKUP_CLOSING) ODAX_assert("backup_state != BACKUP_CLOSING", "src/ftrans", 1635);
    ReadTransactionsSwitch();
    if (!TransactionsOn()) return 0;
    if (failedCode) return failedCode;
    if (const int s = SettleFiles()) return s;
    if (backup_state != BACKUP_NONE && level == 1) nested = 1;
    // Gathering: the first transaction opens the group (level 1, kept in the root records like
    // any outermost transaction); every transaction of the callers is a level above it.
    bool opened = false;
    if (level == 0 && groupSize > 1 && backup_state == BACKUP_NONE) {
        for (uint32_t i = 0; i < files.GetCount(); ++i)
            if (TransactionCallback* cb = files.File(i)->callback) cb->Started();
        level = 1;
        groupOpen = true;
        groupCount = 0;
        opened = true;
    }
    if (groupOpen && level == 1) nested = 1;
    if (nested) {
        for (uint32_t i = 0; i < files.GetCount(); ++i) {
            const int r = files.File(i)->BeginLevel(1);
            if (r != 0) {
                // Undo the levels this call made, so the files agree with the level count.
                for (uint32_t k = 0; k < i; ++k) files.File(k)->AbortLevel(1);
                if (opened) AbortTop(0);
                return r;
            }
        }
    }
    if (level == 0 || nested) {
        for (uint32_t i = 0; i < files.GetCount(); ++i)
            if (TransactionCallback* cb = files.File(i)->callback) cb->Started();
    }
    return ++level;
}

int FileTransactionManager::SettleFiles() {
    int r = 0;
    for (uint32_t i = 0; i < files.GetCount(); ++i) {
        if (TransactionCallback* cb = files.File(i)->callback) {
            const int s = cb->Settle();
            if (r == 0) r = s;
        }
    }
    return r;
}

int FileTransactionManager::Commit(int nested) {
    if (backup_state == BACKUP_CLOSING) ODAX_assert("backup_state != BACKUP_CLOSING", "src/ftrans", 1703);
    if (!TransactionsOn()) return 0;
    if (level == 0) return -1;
    // The open group alone is no transaction of the caller's.
    if (groupOpen && level == 1) return -1;
    const int r = CommitTop(nested);
    if (r != 1 || !groupOpen || level != 1) return r;
    // A transaction of the callers went into the group: it waits there until the group is full.
    ++groupCount;
    return groupCount < groupSize ? 1 : CommitTop(0);
}

int FileTransactionManager::CommitGroup() {
    if (!groupOpen) return 0;
    if (level != 1) return OdERR_INTERNAL;  // a transaction of the callers is open
    return CommitTop(0);
}

int FileTransactionManager::SetCommitGroup(uint32_t transactions) {
    groupSize = transactions;
    if (groupOpen && level == 1 && groupCount >= transactions) return CommitGroup();
    return 0;
}

int FileTransactionManager::CommitTop(int nested) {
    if (failedCode) {
        AbortTop(nested);
        return failedCode;
    }
    // Settling for the outermost commit: the commit below takes every top level in (or
    // discards it) before the files' layers run again, so they may lend what they write.
    settlingOutermost = level == 1;
    const int s = SettleFiles();
    settlingOutermost = false;
    if (s != 0) {
        AbortTop(nested);
        return s;
    }
    --level;
    if (backup_state == BACKUP_RUNNING && level == 1) nested = 1;
    if (groupOpen && level == 1) nested = 1;
    if (level == 0) {
        groupOpen = false;
        groupCount = 0;
    }
    int r = 0;
    if (level == 0) {
        r = OutermostCommit(nested);
    } else if (nested) {
        for (uint32_t i = 0; i < files.GetCount(); ++i) {
            if (r == 0)
                r = files.File(i)->CommitLevel(1);
            else
                files.File(i)->AbortLevel(1);
        }
        if (r != 0)
            LogEvent("ERROR: Commit to level " + std::to_string(level) + " aborted, ret = " +
                     std::to_string(r) + "\n");
    }
    if (level == 0 || nested) {
        for (uint32_t i = 0; i < files.GetCount(); ++i) {
            if (TransactionCallback* cb = files.File(i)->callback) {
                if (r != 0)
                    cb->Aborted();
                else
                    cb->Committed();
            }
        }
    }
    return r != 0 ? r : level;
}

int FileTransactionManager::OutermostCommit(int nested) {
    // A transaction that changed none of its files has nothing to secure: no recovery file, no
    // sync. (Without any file the header alone is written, as the recovery file's own form.)
    bool changed = files.GetCount() == 0;
    for (uint32_t i = 0; i < files.GetCount() && !changed; ++i) {
        const FileTransaction* top = files.File(i)->Top();
        changed = top->grown || files.File(i)->grown || top->blocks.GetCount() > 0;
    }
    if (!changed) {
        for (uint32_t i = 0; i < files.GetCount(); ++i) files.File(i)->CommitLevel(nested);
        return 0;
    }
    // Without a recovery file the commit goes in place at once: the commits the file still
    // carries must be durable first, or a replay after a crash would put them over this one.
    if (const int s = recoveryMode == 0 && !ReplayPending() ? SettleReset() : 0) {
        for (uint32_t i = 0; i < files.GetCount(); ++i) files.File(i)->AbortLevel(nested);
        LogEvent("ERROR: Commit aborted, ret = " + std::to_string(s) + "\n");
        return s;
    }
    int r = bksBeginSystemTransaction();
    // The recovery file records exactly the blocks written in place below: those of each
    // file's top level, as one record appended to the log and synchronised with one sync, which
    // is the commit point. The in-place writes follow without a sync of their own.
    // - A crash before the record is whole on disk leaves a torn last record, which replay
    //   drops: nothing of this commit was written in place, and the log ends with the commit
    //   before it. The record's CRC and commit mark tell a torn record from a whole one, and
    //   its sequence number tells it from a stale record of an earlier pass over the file.
    // - The sync before the writes in place keeps those writes from reaching the disk while the
    //   record does not: a crash then would leave a part of the commit in the data files with
    //   nothing to complete it.
    // A crash after the commit point replays every record of the log in order, which ends in
    // this commit's state whatever part of the unsynchronised in-place writes reached the disk.
    // The data files are synchronised, and then the log started again (its header's base
    // sequence number raised and synchronised), only when the log would grow past
    // RECOVERY_CARRY_BYTES and before anything needs the data files durable (SettleReset):
    // writes outside transactions, a backup, the unregistering of a file and the end of the
    // manager. The new base is durable before any record is written over the old ones, so no
    // crash replays a stale record over newer data. The log grows in steps of zeros written
    // ahead, so a commit's sync seldom carries a new size.
    // A commit that grew a file it wrote nothing to has no section to carry the new end; it
    // settles at once.
    // Files that log operations: toHeld[i] is 1 when the record carries file i's operations and
    // its clusters go into its held level, 2 when the record carries the clusters it held as
    // images beside the commit's, which then go in place with the commit.
    std::vector<char> toHeld(files.GetCount(), 0);
    if (r == 0) r = AppendRecoveryCommit(&toHeld);
    const bool carried = recoveryMode != 0 || ReplayPending();
    bool settleAfter = false;
    bool inPlace = false;
    if (r == 0) {
        FtCallCommitHook(FT_POINT_COMMIT_POINT, 0);
        inPlace = true;
        for (uint32_t i = 0; i < files.GetCount() && carried; ++i) {
            FileTransaction* root = files.File(i);
            const FileTransaction* top = root->Top();
            if (toHeld[i] == 1) continue;
            const bool grew = top->grown || root->grown;
            if ((top->blocks.GetCount() > 0 || grew || toHeld[i] == 2) && top->sync)
                root->unsynced = true;
            if (grew && top->blocks.GetCount() == 0) settleAfter = true;
        }
        carrying = carried;
        // Growth of the files comes after the commit point, so that a crash before it leaves the
        // files exactly as they were; the recovery file carries the committed sizes.
        for (uint32_t i = 0; i < files.GetCount() && r == 0; ++i) {
            FileTransaction* root = files.File(i);
            if (toHeld[i] == 1 || !root->grown) continue;
            uint32_t next = 0;
            int g = _TbGrow(root->file, &next, 0);
            if (g != TB_ERR_GROW_AT && g != 0) {
                r = g;
                break;
            }
            const uint32_t fileLast = next - 1;
            if (root->lastCluster < fileLast) root->lastCluster = fileLast;
            if (root->lastCluster > fileLast) {
                uint32_t at = next;
                r = _TbGrow(root->file, &at, root->lastCluster - fileLast);
            }
            _TbFlush(root->file);
            root->grown = 0;
        }
    }
    uint32_t done = 0;
    if (r == 0) {
        for (; done < files.GetCount(); ++done) {
            FileTransaction* root = files.File(done);
            // What the file held went into the record beside this commit's images: it goes in
            // place first, the commit's clusters over it.
            if (toHeld[done] == 2) {
                r = root->held->LevelCommit();
                root->held->lastCluster = 0;
                if (r != 0) {
                    root->AbortLevel(nested);
                    ++done;
                    break;
                }
            }
            r = toHeld[done] == 1 ? root->CommitToHeld(nested) : root->CommitLevel(nested);
            if (r != 0) {
                ++done;  // the failing file's level is already released
                break;
            }
        }
    }
    carrying = false;
    if (r == 0) {
        FtCallCommitHook(FT_POINT_IN_PLACE_DONE, 0);
        // Without a recovery file each data file was synchronised as it was written. A settle
        // that fails stops the database (the recovery file still announces this commit).
        if (settleAfter) SettleReset();
        // Held clusters beyond the cache's bound are checkpointed.
        uint64_t heldBytes = 0;
        for (uint32_t i = 0; i < files.GetCount(); ++i) {
            const FileTransaction* root = files.File(i);
            if (root->Holding()) heldBytes += uint64_t{root->held->shadowClusters} * root->file->clusterSize;
        }
        if (heldBytes > TbCacheBound()) SettleReset();
        return bksCommitSystemTransaction();
    }
    bksAbortSystemTransaction();
    for (uint32_t i = 0; i < files.GetCount(); ++i) {
        if (i < done)
            files.File(i)->_Discard();
        else
            files.File(i)->AbortLevel(nested);
    }
    if (inPlace) {
        // Part of the commit may be in the data files. The complete recovery file stays on disk
        // and is replayed at the next open; until then the database refuses every access.
        failedCode = r;
    }
    LogEvent("ERROR: Commit aborted, ret = " + std::to_string(r) + "\n");
    return r;
}

void FileTransactionManager::Abort(int nested) {
    if (backup_state == BACKUP_CLOSING) ODAX_assert("backup_state != BACKUP_CLOSING", "src/ftrans", 1857);
    if (level == 0) return;
    // The transactions gathered in the open group were committed to their callers: no Abort of
    // theirs reaches them (a caller may abort after a Commit that failed).
    if (groupOpen && level == 1) return;
    AbortTop(nested);
}

void FileTransactionManager::AbortTop(int nested) {
    // What the files hold back belongs to the level being aborted or, for a level that shares
    // its changes, to the level below, exactly as if it had been written at once.
    // A level below that cannot receive them must never commit.
    if (const int s = SettleFiles(); s != 0 && level > 1 && failedCode == 0) failedCode = s;
    if (backup_state == BACKUP_RUNNING && level == 2) nested = 1;
    if (groupOpen && level == 2) nested = 1;
    for (uint32_t i = 0; i < files.GetCount(); ++i) files.File(i)->AbortLevel(nested);
    --level;
    if (level == 0) {
        groupOpen = false;
        groupCount = 0;
    }
    for (uint32_t i = 0; i < files.GetCount(); ++i)
        if (TransactionCallback* cb = files.File(i)->callback) cb->Aborted();
}

OperationLog::~OperationLog() = default;

bool FileTransactionManager::LogsOperations(const FileTransaction* root) const {
    return root->operations && root->held && recoveryMode == 1 && backup_state == BACKUP_NONE &&
           !recoveryName.empty();
}

int FileTransactionManager::SetOperationLog(tbh_t* file, OperationLog* source) {
    uint32_t index = 0;
    if (!file || FindFile(file, &index) != 0) return -1;
    FileTransaction* root = files.File(index);
    if (source) {
        if (!root->held) {
            root->held = new (std::nothrow) FileTransaction(this, file, 64, root);
            if (!root->held) {
                OdCallMemoryHandler(sizeof(FileTransaction));
                return OdERR_OUT_OF_MEMORY;
            }
        }
        root->operations = source;
        return 0;
    }
    // Images again: nothing may stay held that only operations describe.
    root->operations = nullptr;
    if (root->Holding())
        if (const int r = SettleReset()) return r;
    return 0;
}

uint32_t FileTransactionManager::MemoryInUse(unsigned short flags, int) {
    // Asked once a record by the batches of maintenance and conversion: the records' pointers
    // are read where the list keeps them side by side from the first one, not copied out one
    // call at a time.
    const uint32_t count = files.GetCount();
    if (count == 0) return 0;
    const auto* records = static_cast<const unsigned char*>(files.Element(0));
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        FileTransaction* record = nullptr;
        std::memcpy(&record, records + std::size_t{i} * sizeof record, sizeof record);
        bytes += record->MemoryCount(flags);
    }
    return static_cast<uint32_t>(bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : bytes);
}

int FileTransactionManager::ExternalBackup(int start) {
    if (start) {
        if (backup_state != BACKUP_NONE) return FT_ERR_BACKUP_RUNNING;
        // A group of gathered transactions is made durable first; a transaction still open
        // refuses the backup.
        if (groupOpen && level == 1)
            if (const int g = CommitGroup()) return g;
        if (level != 0) return OdERR_INTERNAL;
        // The backup copies the data files as they are and the closing of a running backup
        // writes its own recovery file: nothing may be left that only the recovery file holds.
        if (const int s = SettleReset()) return s;
        backup_state = BACKUP_RUNNING;
        if (Begin(1) < 1) {
            backup_state = BACKUP_NONE;
            return FT_ERR_BACKUP_FAULT;
        }
        for (uint32_t i = 0; i < files.GetCount(); ++i) {
            const int r = vioBackup(files.File(i)->file->vh, 1, BKS_SHARE_READ | BKS_READ);
            if (r < 0) return r;
        }
        return 0;
    }
    if (backup_state != BACKUP_RUNNING) return FT_ERR_NO_BACKUP;
    if (level != 1) return OdERR_INTERNAL;
    for (uint32_t i = 0; i < files.GetCount(); ++i) {
        const int r = vioBackup(files.File(i)->file->vh, 0, 0);
        if (r < 0) return r;
    }
    const int r = Commit(1);
    backup_state = BACKUP_NONE;
    return r < 0 ? r : 0;
}
