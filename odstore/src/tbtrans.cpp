// Cluster-file operations under file transactions: a registered file goes through its
// transaction record, any other file straight to the cluster file.

#include <odstore/tbfile.h>

#include <odstore/bks.h>
#include <odstore/ftrans.h>

#include <algorithm>

// Routes calls on a cluster file by one test: whether the handle carries a transaction record.
// Create and open attach the record by registering the handle with a FileTransactionManager, and
// close goes back through that manager. In between, reads, writes, seeks and grows go to the
// record if there is one and to the `_Tb` functions otherwise. The record and the handle each keep
// a position; the handle's own moves only at transaction level 0.
int TbCreate(tbh_t** out, const char* path, uint16_t mode, uint32_t clusterSize,
             uint16_t headerFlags, TransactionManager* manager) {
    int r = _TbCreate(out, path, mode, clusterSize, headerFlags);
    if (r != 0 || !manager) return r;
    // A manager of another kind is no error: the file stays open, unregistered, and later calls go
    // straight to it.
    auto* files = dynamic_cast<FileTransactionManager*>(manager);
    if (!files) return 0;
    r = files->Open(*out, 100);
    // A file that could not be registered is closed again, and the caller gets the registration
    // error, not the result of this close.
    if (r != 0) _TbClose(out);
    return r;
}

int TbOpen(tbh_t** out, const char* path, uint16_t mode, uint32_t* clusterSize,
           uint16_t* headerFlags, TransactionManager* manager) {
    int r = _TbOpen(out, path, mode, clusterSize, headerFlags);
    if (r != 0 || !manager) return r;
    auto* files = dynamic_cast<FileTransactionManager*>(manager);
    if (!files) return 0;
    r = files->Open(*out, 100);
    if (r != 0) _TbClose(out);
    return r;
}

int TbClose(tbh_t** file) {
    if (!file || !*file) return -1;
    if ((*file)->transaction) {
        // The manager and its backup state are fetched before Close, because afterwards the handle
        // may be gone.
        FileTransactionManager* manager = (*file)->transaction->manager;
        // While a backup runs the file stays registered and open; otherwise the manager closes
        // the file and destroys the handle.
        const bool keep = manager->IsExternalBackupRunning() != 0;
        const int r = manager->Close(*file);
        if (!keep) *file = nullptr;
        return r;
    }
    return _TbClose(file);
}

int TbDelete(tbh_t** file) { return _TbDelete(file); }

int TbIsFile(const char* path) { return _TbCheckFile(path); }

int TbRead(tbh_t* file, uint32_t first, uint32_t count, void* buffer) {
    if (!file) return -1;
    // Write mode alone is enough to read.
    if (!(file->mode & (BKS_READ | BKS_WRITE))) return BKS_ERR_ACCESS;
    int r = file->transaction ? file->transaction->_Read(buffer, first, count)
                              : _TbRead(file, first, count, buffer);
    if (r == TB_ERR_AT_END) r = TB_ERR_RANGE;
    if (r == 0) {
        if (file->transaction) {
            file->transaction->AdvancePosition(count);
            // Inside a transaction only the record's position advances; at level 0 both do. A
            // failed read moves neither.
            if (file->transaction->manager->GetLevel() == 0) file->position += count;
        } else {
            file->position += count;
        }
    }
    return r;
}

namespace {
// Shared body of both write calls. A failure sets the position back to 0 instead of leaving it:
// from position 5, writing 3 clusters gives 8 on success and 0 on error. `lend` reaches the record
// only, so it has no effect on an unregistered file.
int Write(tbh_t* file, uint32_t first, uint32_t count, const void* buffer, bool lend) {
    if (!file) return -1;
    if (!(file->mode & (BKS_READ | BKS_WRITE))) return BKS_ERR_ACCESS;
    // Counted before the write is tried, so failed writes count too.
    ++file->changes;
    int r = file->transaction ? file->transaction->_Write(buffer, first, count, lend)
                              : _Tbwrite(file, first, count, buffer);
    if (r == TB_ERR_AT_END) r = TB_ERR_RANGE;
    if (file->transaction) {
        if (r == 0)
            file->transaction->AdvancePosition(count);
        else
            file->transaction->SetPosition(0);
        if (file->transaction->manager->GetLevel() == 0)
            file->position = r == 0 ? file->position + count : 0;
    } else {
        file->position = r == 0 ? file->position + count : 0;
    }
    return r;
}
}  // namespace

int TbWrite(tbh_t* file, uint32_t first, uint32_t count, const void* buffer) {
    return Write(file, first, count, buffer, false);
}

int TbWriteLent(tbh_t* file, uint32_t first, uint32_t count, const void* buffer) {
    return Write(file, first, count, buffer, true);
}

int TbSeek(tbh_t* file, uint32_t first, uint32_t count) {
    if (!file) return -1;
    return file->transaction ? file->transaction->_Seek(first, count)
                             : _TbSeek(file, first, count);
}

int TbGrow(tbh_t* file, uint32_t* expected, uint32_t count) {
    if (!file) return -1;
    return file->transaction ? file->transaction->_Grow(expected, count)
                             : _TbGrow(file, expected, count);
}

int TbStatus(tbh_t* file, TbStatusInfo* status) {
    if (!file || !status) return -1;
    // The result of this seek is ignored, so a status is returned even when it fails.
    if (file->lastCluster == 0) TbSeek(file, 1, 1);
    status->clusterSize = file->clusterSize;
    status->headerSize = 512;
    status->lastCluster = file->lastCluster;
    // Inside a transaction the top level's last cluster replaces the file's. At level 0 with held
    // changes the larger one counts: 8 in the file and 10 held give 10.
    if (file->transaction && file->transaction->manager->GetLevel() > 0)
        status->lastCluster = file->transaction->Top()->lastCluster;
    else if (file->transaction && file->transaction->Holding())
        status->lastCluster = std::max(status->lastCluster, file->transaction->held->lastCluster);
    status->mode = file->mode;
    status->exponent = file->exponent;
    return 0;
}

int TbSetCallback(tbh_t* file, TransactionCallback* callback) {
    if (!file || !file->transaction) return -1;
    file->transaction->SetCallback(callback);
    return 0;
}

TransactionManager* TbTransactionManager(tbh_t* file) {
    if (!file || !file->transaction) return nullptr;
    return file->transaction->manager;
}

int TbTransactionLevel(tbh_t* file) {
    if (!file || !file->transaction) return 0;
    return file->transaction->manager->GetLevel();
}

// Returns 0 when nothing is held or a transaction is still open. Otherwise the whole manager
// settles, not just this file.
int TbSettleHeld(tbh_t* file) {
    if (!file || !file->transaction || !file->transaction->Holding()) return 0;
    FileTransactionManager* manager = file->transaction->manager;
    if (manager->GetLevel() != 0) return 0;
    return manager->SettleReset();
}
