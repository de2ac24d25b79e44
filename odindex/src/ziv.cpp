// The multi-index manager of one index file.

#include <odindex/ziv.h>

#include "zivio_p.h"

#include <odstore/bks.h>
#include <odstore/dodo.h>
#include <odstore/ftrans.h>
#include <odsys/odmtobj.h>
#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

// ---- Transaction callback ----

ZIVTransactionCallback::ZIVTransactionCallback(ZIV* o, TransactionCallback* chained) : owner(o) {
    // The chained callback is stored in the base's field, and each override below ends in the base
    // method of the same name, so the manager's own work comes before whatever the base does.
    heldCallback = chained;
}

ZIVTransactionCallback::~ZIVTransactionCallback() = default;

int ZIVTransactionCallback::Started() {
    // The owner is null once the manager has closed its file or replaced this callback in
    // SetCallback. The object may outlive that moment, so each event tests the pointer and then
    // does no more than the base's part.
    if (owner) owner->OnStarted();
    return TransactionCallback::Started();
}

int ZIVTransactionCallback::Committed() {
    if (owner) owner->OnCommitted();
    return TransactionCallback::Committed();
}

int ZIVTransactionCallback::Settle() {
    // Both halves run even when the owner fails. A negative result of the owner wins over the
    // chained one, so a failure to write held nodes or the header reaches the caller of Settle.
    const int r = owner ? owner->OnSettle() : 0;
    const int chained = TransactionCallback::Settle();
    return r < 0 ? r : chained;
}

int ZIVTransactionCallback::Aborted() {
    if (owner) owner->OnAborted();
    return TransactionCallback::Aborted();
}

// ---- File ----

ZIV::ZIV(OdThreadMgr* t) : threads(t) {}

// Destroying an open manager goes through the full Close, so the header and final counts are still
// stored; the result of that Close is lost here. Call Close directly where a write error matters.
ZIV::~ZIV() {
    if (file) Close();
}

// Picks a node size whose record, overhead included, fills whole clusters. For size 1000, overhead
// 12, cluster 512 and key length 100: 1012 rounds up to 1024, giving n = 1012; then (1012 - 11) /
// 104 is 9, below 16, so n grows by 512 to 1524 (14) and to 2036 (19), which is returned. A
// cluster size of 0 leaves the size as it was passed.
uint16_t ZIV::RoundNodeSize(uint16_t size, uint16_t overhead, uint16_t cluster,
                            uint16_t keyLength) {
    if (cluster == 0) return size;
    uint32_t n = size;
    const uint32_t h = overhead, c = cluster;
    if ((h + n) % c != 0) n = ((h + n) / c + 1) * c - h;
    if (keyLength > 0) {
        while ((n - 11) / (uint32_t{keyLength} + 4) < 16 && n + c <= 0xFFFF) n += c;
    }
    // Rounding up near the top can leave the 16-bit range: size 65000 with no overhead and cluster
    // 4096 becomes 65536, which is cut to 65535 rather than wrapping to 0.
    return static_cast<uint16_t>(std::min<uint32_t>(n, 0xFFFF));
}

namespace {
// The kind byte of a record start the manager writes (kind 0 with the block layer's record bit):
// as a filter it passes over the typed records of a data file the manager shares.
constexpr uint8_t kUntypedRecord = 0x04;
}  // namespace

// Sets up the memory that Create and Open share, before the file is touched. On failure it leaves
// file null again, which is what both callers test to decide whether this manager is in use.
int ZIV::Prepare(DODO* share, OdTypeMgr* types) {
    file = new (std::nothrow) filemgm_t();
    if (!file) return IDX_ERR_NOMEM;
    // Bit 0x01 marks a process with more than one thread. OnSettle reads it to decide whether node
    // images may be lent or must be copied.
    file->mtFlags = OdIsSingleThreaded() ? 0 : 0x01;
    file->typeMgr = types;
    // The zeroed buffer matters to Create, which stores it as the header record before there is a
    // directory to point at.
    header = static_cast<unsigned char*>(std::calloc(1, ZIV_HEADER_INITIAL));
    file->dodo = new (std::nothrow) DODO();
    if (!header || !file->dodo) {
        Discard();
        return IDX_ERR_NOMEM;
    }
    headerSize = ZIV_HEADER_INITIAL;
    (void)share;
    return 0;
}

// Brings the manager back to its unopened state and frees what it holds, without writing to the
// file. Close must therefore have stored the counts first; the failure paths of Create and Open
// come here directly because nothing is left worth storing.
void ZIV::Discard() {
    levelStarts.clear();
    operations.clear();
    operationsComplete = true;
    replaying = false;
    sharedFile = false;
    delete operationLog;
    operationLog = nullptr;
    headerPending = false;
    headerBatched = false;
    underManager = false;
    if (slots) {
        for (uint16_t i = 0; i < slotCount; ++i) {
            delete slots[i].index;
            std::free(slots[i].name);
        }
    }
    delete[] slots;
    slots = nullptr;
    slotCount = 0;
    std::free(header);
    header = nullptr;
    headerSize = 0;
    if (file) {
        delete file->dodo;
        delete file;
    }
    file = nullptr;
    indexCount = openCount = 0;
    // The callback is forgotten but not deleted: SetCallback handed it to the DODO object.
    callback = nullptr;
}

int ZIV::ReadStatus() {
    BlkStateParam* sp = new (std::nothrow) BlkStateParam();
    if (!sp) return IDX_ERR_NOMEM;
    const int r = file->dodo->Status(sp);
    if (r >= 0) {
        // The storage format goes into each St and Ld call on the header, so it has to be known
        // before the header is read or written. The access flags decide later whether Close may
        // write, and the cluster size and record overhead feed RoundNodeSize.
        file->mode = sp->storageFormat;
        file->access = sp->modeFlags;
        file->clusterSize = sp->clusterSize;
        file->recOverhead = sp->recHdSize;
    }
    delete sp;
    return r < 0 ? r : 0;
}

// Enlarges the slot table and does nothing when it is already large enough. The slots move in
// memory, so a reference or pointer to an IndexSlot taken before the call is dead after it; slot
// numbers stay valid.
int ZIV::GrowTable(uint16_t wanted) {
    if (wanted <= slotCount) return 0;
    auto* fresh = new (std::nothrow) IndexSlot[wanted];
    if (!fresh) return IDX_ERR_NOMEM;
    for (uint16_t i = 0; i < slotCount; ++i) fresh[i] = slots[i];
    delete[] slots;
    slots = fresh;
    slotCount = wanted;
    return 0;
}

int ZIV::Create(const char* path, BlkCreateParam*& param, OdTypeMgr* types,
                TransactionManager* manager, DODO* share) {
    if (file) return IDX_ERR_NOT_OPEN;
    // Without parameters no file is created: the call goes to a temporary DODO with a null path
    // and the caller's param by reference, and this manager stays unopened.
    if (!param) {
        DODO scratch;
        return scratch.Create(nullptr, param, manager);
    }
    int r = Prepare(share, types);
    if (r < 0) return r;
    underManager = manager != nullptr;
    sharedFile = share != nullptr;
    const uint16_t saved = param->fileFlags;
    // The bit is set for the duration of the call and the caller's value is put back afterwards,
    // on failure too, so a param used again does not carry it along.
    param->fileFlags = static_cast<uint16_t>(param->fileFlags | 0x20);
    if (share)
        r = file->dodo->Share(*share, param->fileFlags, manager);
    else
        r = file->dodo->Create(path, param, manager);
    param->fileFlags = saved;
    if (r < 0) {
        Discard();
        return MapFileCode(r, true);
    }
    file->option = static_cast<uint8_t>(param->options);
    r = ReadStatus();
    uint32_t id = 0;
    if (r == 0) {
        BlkLock lock(file);
        // The header record is made first, still all zeros. WriteHeader can rewrite only an
        // existing record, and Open finds the header by its being the first record the manager
        // wrote, so the directory must not come before it.
        r = BlkNew(BlkHandle(file), &id, header, headerSize, 0);
        r = MapDirectoryCode(r, true);
    }
    if (r >= 0) {
        headerId = id;
        DirRec dir;
        r = dir.Create(file, &dirId, &dirSize);
        if (r >= 0) {
            dirCounter = 0;
            headerCounter = 0;
            indexCount = 0;
            r = GrowTable(1);
            if (r == 0) r = WriteHeader();
            // From dir.Create on, the directory object has to be finished in one of two ways:
            // removed when a later step failed, or written, which also brings back its size, count
            // and counter.
            if (r < 0)
                dir.Remove(file);
            else
                r = dir.Write(file, &dirSize, &indexCount, &dirCounter);
        }
    }
    if (r < 0) {
        // headerId is taken over once BlkNew has succeeded, so the record is deleted again when a
        // later step fails. This must happen before the DODO is closed, as the handle comes from
        // it.
        if (headerId) {
            BlkLock lock(file);
            BlkDelet(BlkHandle(file), headerId);
        }
        headerId = 0;
        file->dodo->Close();
        Discard();
        return MapFileCode(r, true);
    }
    return r;
}

int ZIV::Open(const char* path, BlkOpenParam*& param, uint16_t* indexes, OdTypeMgr* types,
              TransactionManager* manager, DODO* share) {
    if (file) return IDX_ERR_NOT_OPEN;
    if (!param) {
        DODO scratch;
        return scratch.Open(nullptr, param, manager);
    }
    int r = Prepare(share, types);
    if (r < 0) return r;
    underManager = manager != nullptr;
    // A shared file is remembered because StartOperationLog neither replays operations into one
    // nor keeps an operation log for it.
    sharedFile = share != nullptr;
    if (share)
        r = file->dodo->Share(*share, 0x20, manager);
    else
        r = file->dodo->Open(path, param, manager);
    if (r < 0) {
        Discard();
        return MapFileCode(r, false);
    }
    r = ReadStatus();
    file->option = 0;
    if (r == 0) {
        // The header is the first record the manager wrote. In a file of its own that is the
        // first record of the file; in a shared data file the data's typed records come first
        // (its root record at least), so only records of the manager's own untyped kind count.
        uint8_t kind = share ? kUntypedRecord : 0;
        uint32_t position = 0;
        BlkLock lock(file);
        r = BlkFirst(BlkHandle(file), 0, nullptr, nullptr, &kind, &position);
        if (r >= 0) headerId = position;
    }
    if (r >= 0) {
        // This has to come before the directory is read: the header holds the directory's id, size
        // and counter.
        r = ReadHeader();
    }
    if (r >= 0) {
        DirRec dir;
        uint16_t count = 0;
        r = dir.Read(file, dirId, dirSize, dirCounter, &count);
        if (r >= 0) {
            indexCount = count;
            // The directory was read for its entry count alone. The null arguments end the access
            // without taking back a size, count or counter.
            dir.Write(file, nullptr, nullptr, nullptr);
        }
    }
    // A file without indexes has no header entries, so ReadHeader made no slots; one is made here
    // so that the table exists.
    if (r >= 0 && slotCount == 0) r = GrowTable(1);
    if (r < 0) {
        file->dodo->Close();
        Discard();
        return MapFileCode(r, false);
    }
    openCount = 0;
    if (indexes) *indexes = indexCount;
    return 0;
}

int ZIV::Close() {
    if (!file) return IDX_ERR_NOT_OPEN;
    int held = 0;
    for (uint16_t i = 0; i < slotCount; ++i) {
        IndexSlot& s = slots[i];
        if (s.index) {
            // The count and counter move from the index into its slot before the index is deleted,
            // since WriteHeader below falls back on the slot's values when there is no index
            // object.
            s.entries = s.index->entries;
            s.counter = s.index->desc ? s.index->desc->counter : s.counter;
            const int c = s.index->Close();
            // The first nonzero result is kept, but the loop goes on, so one index that fails to
            // close does not keep the others open.
            if (held == 0) held = c;
            delete s.index;
            s.index = nullptr;
            s.savedIndex = nullptr;
            s.flag = 0;
        }
        std::free(s.name);
        s.name = nullptr;
    }
    // The counts are exact now: the header is stored without batched flags. A file opened
    // without write access was never changed: its header stays as it was read.
    DropBatched();
    int r = (file->access & BLK_WRITE) ? WriteHeader() : 0;
    if (r == 0 && held < 0) r = held;
    // The log is stopped while the file is still open and after the header was written, because
    // StopOperationLog needs the block handle to reach the transaction manager.
    StopOperationLog();
    // The callback can still be called after this object is gone. Clearing its owner turns later
    // events into calls of the base alone.
    if (callback) callback->owner = nullptr;
    callback = nullptr;
    const int c = file->dodo->Close();
    if (r == 0 && c < 0) r = c;
    // Everything is released whatever the result, so a Close that returns an error has still
    // closed the manager and a second call gets IDX_ERR_NOT_OPEN.
    Discard();
    return r;
}

int ZIV::Erase(const char* path) {
    // Whatever file this manager has open is closed first, whether or not the path names it, and
    // even when the path turns out to be null.
    if (file) Close();
    if (!path) return IDX_ERR_NOT_OPEN;
    return MapFileCode(bksdelet(path), false);
}

int ZIV::Flush() {
    if (!file) return IDX_ERR_NOT_OPEN;
    // Nodes held outside transactions are in the file once it is flushed; those held inside a
    // transaction wait for its settle, as before.
    if (file->holdOutsideTransactions)
        if (const int w = WriteHeldNodes(); w < 0) return w;
    // A failure to settle the header does not stop the flush of what is already in the file, but
    // it is the error that gets reported.
    const int h = SettleHeader();
    BlkLock lock(file);
    const int r = BlkFlush(BlkHandle(file));
    return h < 0 ? h : r;
}

int ZIV::TransactionLevel() {
    if (!file) return IDX_ERR_NOT_OPEN;
    // The cast selects the const overload, which does the reading and relies on an open file.
    // Without it this method would call itself without end.
    return std::as_const(*this).TransactionLevel();
}

// Takes over the chained callback: on both early failures it is deleted here, so the caller must
// not use it after an error. Under a transaction manager the index calls refuse to work until this
// has succeeded in setting a callback.
int ZIV::SetCallback(TransactionCallback* chained) {
    if (!file) {
        delete chained;
        return IDX_ERR_NOT_OPEN;
    }
    auto* cb = new (std::nothrow) ZIVTransactionCallback(this, chained);
    if (!cb) {
        delete chained;
        return IDX_ERR_NOMEM;
    }
    // An earlier callback is cut off from the manager, so that one transaction event is not
    // handled twice.
    if (callback) callback->owner = nullptr;
    callback = cb;
    file->dodo->SetCallback(cb);
    file->holdNodes = true;
    // This comes last because it may replay logged operations. The replay goes through ImOpen and
    // Insert, which Guarded turns away without a callback, and its own transaction needs the start
    // and abort events.
    return StartOperationLog();
}

// ---- Operations ----

FileTransactionManager* ZIV::Manager() const {
    // Null when the file has no handle or when its manager is of another class. The file then runs
    // without an operation log, and StartOperationLog treats that as success.
    const blkh_t* h = BlkHandle(file);
    return h && h->file ? dynamic_cast<FileTransactionManager*>(TbTransactionManager(h->file)) : nullptr;
}

int ZIV::TransactionLevel() const {
    // Read without the file's lock, as the level notifications (OnStarted, OnCommitted,
    // OnAborted) read it: only the manager's Begin, Commit and Abort change the level, and they
    // do not take that lock, so holding it here ordered nothing; it cost a lock and a release
    // at every insert and delete.
    return BlkTransactionLevel(BlkHandle(file));
}

bool ZIV::Logging(int level) const {
    // A replayed operation must not be logged again, so replaying switches logging off for
    // everything the replay calls.
    if (!operationLog || replaying) return false;
    // A negative level means the caller has not asked yet. Level 0 is work outside a transaction,
    // which has no commit to carry the operations.
    return (level < 0 ? TransactionLevel() : level) > 0;
}

int ZIVOperationLog::TakeOperations(std::vector<unsigned char>* out) {
    return owner ? owner->TakeOperations(out) : 0;
}

int ZIV::TakeOperations(std::vector<unsigned char>* out) {
    // The operations stand for the transaction only if none is missing and there is at least one.
    // A result of 0 tells the commit that it cannot rely on them.
    const bool complete = operationsComplete && !operations.empty() && !replaying;
    if (complete) {
        // The record takes the bytes as they are; the buffer it had comes back for the next
        // transaction's operations.
        if (out->empty())
            out->swap(operations);
        else
            out->insert(out->end(), operations.begin(), operations.end());
    }
    // The list is emptied and marked complete even when it was not handed over; otherwise one
    // operation that could not be logged would spoil the transactions that follow.
    operations.clear();
    operationsComplete = true;
    return complete ? 1 : 0;
}

void ZIV::LogOperation(uint8_t kind, uint16_t number, const uint8_t* key, int keyLength,
                       const uint8_t* datum, int dataLength) {
    // The key length has two bytes in the record and the datum length one. Input that does not
    // fit, or a length without its pointer, marks the whole list incomplete instead of storing a
    // record that could not be read back.
    if (keyLength < 0 || keyLength > 0xFFFF || dataLength < 0 || dataLength > 0xFF ||
        (keyLength > 0 && !key) || (dataLength > 0 && !datum)) {
        operationsComplete = false;
        return;
    }
    // kind, u16 index number, u16 key length, u8 datum length, key, datum (little-endian)
    const std::size_t at = operations.size();
    const std::size_t length =
        6 + static_cast<std::size_t>(keyLength) + static_cast<std::size_t>(dataLength);
    // A record of a key up to 255 bytes is assembled aside and appended in one piece, without
    // the zeros a resize would write first; a longer one is written in place.
    unsigned char record[6 + 255 + 255];
    // The buffer above holds the largest record built this way: 6 + 255 + 255 = 516 bytes, as the
    // datum length was limited to 255 on entry.
    const bool aside = keyLength <= 255;
    unsigned char* p = record;
    try {
        if (!aside) {
            operations.resize(at + length);
            p = operations.data() + at;
        }
        // As an example, an insert into index 300 with a 2-byte key and a 4-byte datum takes 12
        // bytes: the kind, 2C 01 for the number, 02 00 for the key length, 04 for the datum
        // length, then the key and the datum.
        p[0] = kind;
        p[1] = static_cast<unsigned char>(number);
        p[2] = static_cast<unsigned char>(number >> 8);
        p[3] = static_cast<unsigned char>(keyLength);
        p[4] = static_cast<unsigned char>(keyLength >> 8);
        p[5] = static_cast<unsigned char>(dataLength);
        if (keyLength > 0) std::memcpy(p + 6, key, static_cast<std::size_t>(keyLength));
        if (dataLength > 0)
            std::memcpy(p + 6 + keyLength, datum, static_cast<std::size_t>(dataLength));
        if (aside) operations.insert(operations.end(), record, record + length);
    } catch (const std::bad_alloc&) {
        // The old length is put back so that no half record stays behind the whole ones. The
        // operation itself has already changed the index, so the list no longer describes the
        // transaction.
        operations.resize(at);
        operationsComplete = false;
    }
}

int ZIV::StartOperationLog() {
    FileTransactionManager* tm = Manager();
    if (!tm) return 0;
    const blkh_t* h = BlkHandle(file);
    std::vector<unsigned char> ops;
    int r = 0;
    // Operations waiting for replay are taken before the log is set up, so the replay works on the
    // file as it was left and without this manager's log registered.
    if (tm->TakeReplayOperations(h->file->name, &ops) == 1) {
        // The file's changes since its last checkpoint exist only as these operations: they are
        // applied before anything else uses the file, and made durable.
        r = (file->access & BLK_WRITE) && !sharedFile ? ReplayOperations(ops) : FT_ERR_RECOVERY_CORRUPT;
        if (r < 0) {
            // The file stays as the last checkpoint left it, the log with it: nothing more is
            // written to it, its close included.
            file->access = static_cast<uint16_t>(file->access & ~BLK_WRITE);
            return r;
        }
        // Reached only after the replay has committed. Ending it earlier would give up the
        // operations while the file does not yet contain them.
        r = tm->FinishReplay();
        if (r < 0) return r;
    }
    // The log is kept for a writable file of the manager's own that nobody else has open, because
    // the list records just the changes made through this object. Calling SetCallback again finds
    // the log already set and leaves it.
    if (!operationLog && !sharedFile && file->Exclusive() && (file->access & BLK_WRITE)) {
        operationLog = new (std::nothrow) ZIVOperationLog(this);
        if (!operationLog) return IDX_ERR_NOMEM;
        r = tm->SetOperationLog(h->file, operationLog);
        if (r < 0) {
            delete operationLog;
            operationLog = nullptr;
            return r;
        }
    }
    return 0;
}

void ZIV::StopOperationLog() {
    if (!operationLog) return;
    // What the manager holds for the file is checkpointed before the log goes.
    if (FileTransactionManager* tm = Manager()) {
        const blkh_t* h = BlkHandle(file);
        tm->SetOperationLog(h->file, nullptr);
    }
    // The object is deleted after the call above, since the manager was given this very pointer.
    delete operationLog;
    operationLog = nullptr;
}

// Applies the logged records in order inside one transaction, so that either all of them reach the
// file or the abort takes them all back. Indexes are opened as the records name them and closed
// again at the end.
int ZIV::ReplayOperations(const std::vector<unsigned char>& ops) {
    FileTransactionManager* tm = Manager();
    if (!tm) return FT_ERR_RECOVERY_CORRUPT;
    if (tm->Begin(0) < 1) return FT_ERR_RECOVERY_CORRUPT;
    replaying = true;
    std::vector<int16_t> opened;  // slots this replay opened, closed again at its end
    mimcru_t* c = nullptr;
    // A cursor made with slot -1 has room for a 255-byte key and is bound to no index, so this one
    // serves every index the records name.
    int r = CruCreate(&c, -1);
    std::size_t at = 0;
    while (r == 0 && at < ops.size()) {
        // The fixed six bytes must be present before the lengths in them can be read; the test
        // further down then makes sure that key and datum lie inside the buffer as well.
        if (ops.size() - at < 6) {
            r = FT_ERR_RECOVERY_CORRUPT;
            break;
        }
        const unsigned char* p = ops.data() + at;
        const uint8_t kind = p[0];
        // The low byte comes first, as LogOperation wrote it: the bytes 2C 01 give 0x2C + 0x100 =
        // 300.
        const auto number = static_cast<uint16_t>(p[1] | (p[2] << 8));
        const int keyLength = p[3] | (p[4] << 8);
        const int dataLength = p[5];
        if (ops.size() - at - 6 < static_cast<std::size_t>(keyLength + dataLength) ||
            (kind != OP_INSERT && kind != OP_DELETE)) {
            r = FT_ERR_RECOVERY_CORRUPT;
            break;
        }
        const uint8_t* key = p + 6;
        const uint8_t* datum = key + keyLength;
        at += 6 + static_cast<std::size_t>(keyLength + dataLength);
        int16_t slot = -1;
        for (uint16_t i = 0; i < slotCount && slot < 0; ++i)
            if (slots[i].number == number && slots[i].index) slot = static_cast<int16_t>(i);
        if (slot < 0) {
            // The search above found no open slot with this number, so the open should return 0;
            // anything else, a missing index included, ends the replay.
            const int o = ImOpen(number, nullptr, nullptr, nullptr, &slot, ZIV_REPLAY_CACHE);
            if (o != 0) {
                r = FT_ERR_RECOVERY_CORRUPT;
                break;
            }
            opened.push_back(slot);
        }
        // An operation that does not apply to the file as the last checkpoint left it means the
        // log and the file do not belong together.
        if (kind == OP_INSERT) {
            r = Insert(slot, c, keyLength, key, dataLength, datum);
        } else {
            // A delete record carries no position. The key is searched first to place the cursor,
            // and the entry under the cursor is then deleted.
            r = Search(slot, c, keyLength, key, nullptr, 0);
            if (r == 0) r = Delete(c, 0);
        }
        // Positive results count as well: a key that is not found for a delete shows that the
        // records do not fit the file.
        if (r != 0) r = FT_ERR_RECOVERY_CORRUPT;
    }
    // The cursor goes before the indexes are closed, because detaching it calls the index it is
    // bound to.
    if (c) CruDelete(&c);
    if (r == 0) {
        const int done = tm->Commit(0);
        if (done != 0) r = done < 0 ? done : FT_ERR_RECOVERY_CORRUPT;
    } else {
        tm->Abort(0);
    }
    for (int16_t s : opened) {
        IndexSlot& sl = slots[s];
        if (!sl.index) continue;
        // As in Close, the slot keeps the count and counter after the index object is gone. The
        // slot's number stays too, so a later ImOpen finds these values.
        sl.entries = sl.index->entries;
        sl.counter = sl.index->desc ? sl.index->desc->counter : sl.counter;
        sl.index->Close();
        delete sl.index;
        sl.index = nullptr;
        sl.savedIndex = nullptr;
        std::free(sl.name);
        sl.name = nullptr;
        if (openCount) --openCount;
    }
    replaying = false;
    return r;
}

int ZIV::Sync() {
    if (!file) return IDX_ERR_NOT_OPEN;
    if (file->holdOutsideTransactions)
        if (const int w = WriteHeldNodes(); w < 0) return w;
    // With the flags and the batched marks gone, the header is stored with its counts declared
    // exact, and the next open takes them as they stand instead of counting again.
    for (uint16_t i = 0; i < slotCount; ++i) slots[i].flag = 0;
    DropBatched();
    return WriteHeader();
}

int ZIV::ShrinkMemory() {
    if (!file) return IDX_ERR_NOT_OPEN;
    for (uint16_t i = 0; i < slotCount; ++i)
        if (slots[i].index) slots[i].index->SetCacheSize(0);
    return 0;
}

int ZIV::Status(ZIVStatus* st) const {
    if (!file || !st) return IDX_ERR_NOT_OPEN;
    st->option = file->option;
    st->mode = file->mode;
    st->access = file->access;
    st->clusterSize = file->clusterSize;
    st->indexes = indexCount;
    st->opened = openCount;
    return 0;
}

// ---- Header record ----

int ZIV::WriteHeader() {
    if (!file) return IDX_ERR_NOT_OPEN;
    // Only slots in use are stored, packed one after another. The place of an entry in the record
    // is therefore not its slot number, and ReadHeader matches entries by index number.
    uint16_t n = 0;
    for (uint16_t i = 0; i < slotCount; ++i)
        if (slots[i].number != 0) ++n;
    const uint32_t need = ZIV_HEADER_FIXED + uint32_t{ZIV_HEADER_ENTRY} * n;
    // The buffer grows but does not shrink when an index is deleted. The bytes behind the last
    // entry are then leftovers, and the stored count n keeps readers from decoding them.
    if (need > headerSize) {
        auto* p = static_cast<unsigned char*>(std::realloc(header, need));
        if (!p) return IDX_ERR_NOMEM;
        std::memset(p + headerSize, 0, need - headerSize);
        header = p;
        headerSize = static_cast<uint16_t>(need);
    }
    const uint8_t mode = file->mode;
    St32(header, dirId, mode);
    St16(header + 4, dirSize, mode);
    St16(header + 6, dirCounter, mode);
    St16(header + 8, headerCounter, mode);
    St16(header + 10, n, mode);
    unsigned char* p = header + ZIV_HEADER_FIXED;
    for (uint16_t i = 0; i < slotCount; ++i) {
        const IndexSlot& s = slots[i];
        if (s.number == 0) continue;
        St16(p, s.number, mode);
        // An open index holds the current count; the slot's copy may lag behind it and is used for
        // closed indexes.
        St32(p + 2, s.index ? s.index->entries : s.entries, mode);
        St16(p + 6, s.counter, mode);
        // The 0x01 bit goes into the stored byte alone, not into s.flag. In the file it says that
        // the count may be out of date, and it makes ImOpen recount; in memory the live count is
        // right.
        p[8] = headerBatched && s.batched ? static_cast<uint8_t>(s.flag | 0x01) : s.flag;
        p += ZIV_HEADER_ENTRY;
    }
    int r;
    {
        BlkLock lock(file);
        r = BlkWrite(BlkHandle(file), headerId, header, headerSize, 0);
    }
    r = MapDirectoryCode(r, true);
    // A failed write leaves the header pending, so the next SettleHeader tries again.
    if (r >= 0) headerPending = false;
    return r;
}

// Writes the held nodes of all open indexes. It continues past a failure and returns the first
// nonzero result; with lend set the request to lend images is passed on to IO::WriteHeld.
int ZIV::WriteHeldNodes(bool lend) {
    int r = 0;
    for (uint16_t i = 0; i < slotCount; ++i) {
        IM* im = slots[i].index;
        if (!im || !im->desc) continue;
        const int w = IO::WriteHeld(im->desc, lend);
        if (r == 0) r = w;
    }
    return r;
}

// The marks say that the stored header flags a count as inexact. They are dropped together once
// the stored counts are exact, or just before they are stored as such.
void ZIV::DropBatched() {
    for (uint16_t i = 0; i < slotCount; ++i) slots[i].batched = false;
    headerBatched = false;
}

int ZIV::SettleHeader() {
    if (!headerPending && !headerBatched) return 0;
    const bool batched = headerBatched;
    // Clearing this first is what makes WriteHeader leave out the 0x01 bit, so the counts are
    // stored as exact.
    headerBatched = false;
    const int r = WriteHeader();
    if (r < 0) {
        // The file's header may still flag the batched counts: they stay batched.
        headerBatched = batched;
        headerPending = true;
        return r;
    }
    // With the slots' marks gone as well, the next change to an index stores its flag again before
    // further changes are held back.
    DropBatched();
    return r;
}

int ZIV::OnSettle() {
    if (!file) return 0;
    // Settled for the outermost commit, the held nodes lend their images to the file's
    // transaction instead of having them copied: the commit takes them in before anything
    // can change a node, and the nodes stay in the registry until OnCommitted or OnAborted
    // gives them back (ReturnKept). Where the registries are shared by threads (as they lock:
    // a thread manager and a file used by several threads) another thread could change a
    // node meanwhile: the images are copied.
    bool lend = false;
    if (!threads || !(file->mtFlags & 0x01)) {
        BlkLock lock(file);
        // Only an answer of 1 counts as leave to lend, and the answer is asked under the file's
        // lock. Any other answer means the images are copied.
        lend = BlkLendWrites(BlkHandle(file), 1) == 1;
    }
    const int r = WriteHeldNodes(lend);
    // Lending is switched off before the result is looked at, so that a failed write does not
    // leave it on for later writes that have nothing to do with this settle.
    if (lend) {
        BlkLock lock(file);
        BlkLendWrites(BlkHandle(file), 0);
    }
    if (r < 0) return r;
    // The header follows the nodes, so a failure while writing nodes leaves the header unsettled
    // and still marked as such.
    return SettleHeader();
}

int ZIV::ReadHeader() {
    if (!file) return IDX_ERR_NOT_OPEN;
    // Nodes held back must be in the file before another writer's change can make the cached
    // ones stale (and re-read).
    if (const int w = WriteHeldNodes(); w < 0) return w;
    if (const int w = SettleHeader(); w < 0) return w;
    uint32_t length = 0;
    int r;
    {
        BlkLock lock(file);
        // The first attempt uses the buffer as it is. If the record has grown, the warning brings
        // its real length, and a second read follows with a buffer of that size.
        r = BlkRead(BlkHandle(file), headerId, headerSize, header, &length, 0);
    }
    if (r == BLK_WARN_BUFFER) {
        // headerSize has 16 bits; a longer record could not be described by it and would be read
        // only in part.
        if (length > 0xFFFF) return IDX_ERR_BUFFER;
        auto* p = static_cast<unsigned char*>(std::realloc(header, length));
        if (!p) return IDX_ERR_NOMEM;
        header = p;
        headerSize = static_cast<uint16_t>(length);
        BlkLock lock(file);
        r = BlkRead(BlkHandle(file), headerId, headerSize, header, &length, 0);
    }
    // A record shorter than the buffer is normal, as the buffer may be larger than the few entries
    // stored. A record that is still too long after the second read is an error and is not tried
    // again.
    if (r == BLK_WARN_SHORTER) r = 0;
    if (r == BLK_WARN_BUFFER) r = IDX_ERR_BUFFER;
    r = MapDirectoryCode(r, false);
    if (r < 0) return r;
    // The smaller of the record's length and the buffer's size bounds the decoding; bytes behind
    // it are left from earlier use.
    const uint32_t valid = std::min<uint32_t>(length, headerSize);
    if (valid < ZIV_HEADER_FIXED) return IDX_ERR_BUFFER;
    const uint8_t mode = file->mode;
    const uint16_t n = Ld16(header + 10, mode);
    // The stored count must fit the record: nothing is decoded behind its end.
    if (ZIV_HEADER_FIXED + uint32_t{ZIV_HEADER_ENTRY} * n > valid) return IDX_ERR_BUFFER;
    dirId = Ld32(header, mode);
    dirSize = Ld16(header + 4, mode);
    dirCounter = Ld16(header + 6, mode);
    headerCounter = Ld16(header + 8, mode);
    if (slotCount < n) {
        r = GrowTable(n);
        if (r < 0) return r;
    }
    const unsigned char* p = header + ZIV_HEADER_FIXED;
    for (uint16_t e = 0; e < n; ++e, p += ZIV_HEADER_ENTRY) {
        const uint16_t number = Ld16(p, mode);
        const uint32_t entries = Ld32(p + 2, mode);
        const uint16_t counter = Ld16(p + 6, mode);
        const uint8_t flag = p[8];
        if (number == 0) continue;
        IndexSlot* slot = nullptr;
        for (uint16_t i = 0; i < slotCount && !slot; ++i)
            if (slots[i].number == number) slot = &slots[i];
        // An index seen for the first time takes an empty slot and the stored values as they are,
        // since there is nothing in memory to compare them with.
        if (!slot) {
            for (uint16_t i = 0; i < slotCount && !slot; ++i)
                if (slots[i].number == 0 && !slots[i].index) slot = &slots[i];
            if (!slot) return IDX_ERR_NO_INDEX;
            slot->number = number;
            slot->counter = counter;
            slot->entries = entries;
            slot->savedEntries = entries;
            slot->flag = flag;
            continue;
        }
        if (slot->index && slot->index->desc) {
            idxmgm_t* d = slot->index->desc;
            // Three counters are compared: the one in the file, the index's and the slot's. If the
            // index holds 5 and the file's 7 is picked as the newer, the generation becomes 7 and
            // the nodes cached under 5 are out of date. If the index's own is picked, its cache
            // stays in use.
            const uint16_t newer = NewerCounter(NewerCounter(counter, d->counter), slot->counter);
            if (newer != d->counter) {
                // Another writer changed the index: cached nodes are re-read on their next use.
                d->counter = newer;
                d->reg.generation = newer;
            }
            slot->index->entries = entries;
            slot->counter = newer;
        } else {
            slot->counter = NewerCounter(counter, slot->counter);
        }
        slot->entries = entries;
        // A flag is added but not taken away here: a header stored without it does not make a
        // count exact that was already known to be doubtful.
        slot->flag = static_cast<uint8_t>(slot->flag | flag);
    }
    return 0;
}

// ---- Indexes ----

int ZIV::ReadDirectory(DirRec& dir) {
    // Refreshes indexCount as a side effect. After a successful call, each caller ends with
    // WriteDirectory on every path, errors included, even when the directory was not changed.
    uint16_t count = 0;
    const int r = dir.Read(file, dirId, dirSize, dirCounter, &count);
    if (r >= 0) indexCount = count;
    return r;
}

int ZIV::WriteDirectory(DirRec& dir, int result) {
    // The write works on copies, so the members keep describing the stored directory if it fails.
    uint16_t size = dirSize, count = indexCount, counter = dirCounter;
    // A negative result from the caller means that its changes are to be dropped. Clearing dirty
    // marks the directory as unchanged before the access is ended.
    if (result < 0) dir.dirty = false;
    const int w = dir.Write(file, &size, &count, &counter);
    if (w >= 0) {
        dirSize = size;
        indexCount = count;
        dirCounter = counter;
    }
    return w;
}

int ZIV::ImCreate(const char* name, uint16_t nodeSize, uint16_t dupNodeSize, uint8_t flags,
                  uint8_t dataLength, uint16_t k, const membdsc_t* desc, int16_t* slot,
                  int16_t cacheSize, uint16_t number) {
    operationsComplete = false;  // the directory changes: no operation describes it
    if (!file || !name || !desc || k == 0) return IDX_ERR_NOT_OPEN;
    if (slot) *slot = -1;
    if (const int g = Guarded()) return g;
    int16_t s = -1;
    // A given number means that an existing index is made again, as OnAborted does it: it must go
    // into the slot that already carries the number. Number 0 asks for a new index in an empty
    // slot, with the table growing by one if there is none.
    if (number != 0) {
        for (uint16_t i = 0; i < slotCount; ++i)
            if (slots[i].number == number) s = static_cast<int16_t>(i);
        if (s < 0) return IDX_ERR_NO_INDEX;
    } else {
        for (uint16_t i = 0; i < slotCount && s < 0; ++i)
            if (slots[i].number == 0 && !slots[i].index) s = static_cast<int16_t>(i);
        if (s < 0) {
            // Slots are handed out as int16_t, so the table stops at 32767 of them.
            if (slotCount == 0x7FFF) return IDX_ERR_NO_INDEX;
            const int g = GrowTable(static_cast<uint16_t>(slotCount + 1));
            if (g < 0) return g;
            s = static_cast<int16_t>(slotCount - 1);
        }
    }
    DirRec dir;
    int r = ReadDirectory(dir);
    if (r < 0) return r;
    const uint16_t N = RoundNodeSize(nodeSize, file->recOverhead, file->clusterSize, desc[0].length);
    // Duplicate nodes are rounded to whole clusters only; the key length of 0 skips the rule that
    // makes room for a minimum of keys.
    const uint16_t M = RoundNodeSize(dupNodeSize, file->recOverhead, file->clusterSize, 0);
    DirEntry e;
    e.number = number;
    e.nodeSize = N;
    e.dupNodeSize = M;
    e.descCount = k;
    e.flags = flags;
    e.dataLength = dataLength;
    // A longer name is cut to DIR_NAME_MAX bytes. strncpy does not end such a name itself, so the
    // next line does.
    std::strncpy(e.name, name, DIR_NAME_MAX);
    e.name[DIR_NAME_MAX] = '\0';
    int pos = -1;
    // The entry is added before the index exists because the index needs its number, which is read
    // back from the entry below. The root is known only after IM::Create, so the entry is replaced
    // with the complete one then.
    r = dir.Add(e, k, desc, &pos);
    if (r < 0) {
        WriteDirectory(dir, r);
        return r;
    }
    {
        uint16_t none = 0;
        DirEntry added;
        dir.GetAt(pos, &added, &none, nullptr);
        e.number = added.number;
    }
    auto* im = new (std::nothrow) IM();
    bool created = false;
    if (!im) {
        r = IDX_ERR_NOMEM;
    } else {
        uint32_t root = 0;
        r = im->Create(file, threads, e.number, N, M, flags, dataLength, k, desc, &root, cacheSize);
        if (r == 0) {
            created = true;
            e.root = root;
            r = dir.ReplaceAt(pos, e, k, desc);
        }
    }
    if (r < 0) {
        // Undoes what was done so far: the records of the index if it was created, the object, and
        // the directory entry.
        if (created) im->Erase();
        delete im;
        im = nullptr;
        dir.RemoveAt(pos);
    }
    // The result passed is 0 even after a failure. The entry has been taken out again by RemoveAt,
    // and that is the state to be written, not one to be dropped.
    const int w = WriteDirectory(dir, 0);
    if (r == 0 && w < 0) {
        r = w;
        if (im) {
            im->Erase();
            delete im;
            im = nullptr;
        }
    }
    if (r < 0) return r;
    // The slot is filled only now, with the directory stored, so the failures above leave it as it
    // was. The reference is taken after GrowTable, which moves the slots.
    IndexSlot& sl = slots[s];
    sl.number = e.number;
    sl.counter = 0;
    sl.entries = 0;
    sl.savedEntries = 0;
    sl.index = im;
    // An index that no transaction start has seen has no saved object. OnAborted takes a null here
    // as the sign that the index has to be made again.
    sl.savedIndex = nullptr;
    std::free(sl.name);
    sl.name = strdup(e.name);
    sl.flag = 0;
    sl.batched = false;
    im->desc->counter = 0;
    im->desc->reg.generation = 0;
    r = WriteHeader();
    if (r < 0) return r;
    if (slot) *slot = s;
    ++openCount;
    return 0;
}

int ZIV::ImOpen(uint16_t number, const char* name, uint16_t* k, membdsc_t* desc, int16_t* slot,
                int16_t cacheSize) {
    if (slot) *slot = -1;
    if (!file) return IDX_ERR_NOT_OPEN;
    if (const int g = Guarded()) return g;
    int r;
    if (!file->Exclusive()) {
        // With other openers about, the directory and the counters may have changed since the last
        // read, so the header is read again before the directory is looked up.
        r = ReadHeader();
        if (r < 0) return r;
    }
    DirRec dir;
    r = ReadDirectory(dir);
    if (r < 0) return r;
    DirEntry e;
    // On entry k tells how many descriptors fit into desc; without desc the room is 0. The lookup
    // changes cap to the number needed, and a nonnegative result is the number of descriptors
    // delivered.
    uint16_t cap = desc && k ? *k : 0;
    auto get = [&](membdsc_t* into) {
        return name ? dir.GetByName(name, &e, &cap, into) : dir.GetByNumber(number, &e, &cap, into);
    };
    std::unique_ptr<membdsc_t[]> own;
    membdsc_t* use = desc;
    r = get(desc);
    if (r == IDX_ERR_POSITION) {
        WriteDirectory(dir, 0);
        return IDX_ERR_NO_INDEX;
    }
    // A caller that wants no descriptors still needs them read, because the index is opened with
    // them. For a key of three parts the first lookup fails with cap set to 3, and the second
    // fills a private array of three.
    if (!desc && r == IDX_ERR_BUFFER) {
        own.reset(new (std::nothrow) membdsc_t[cap ? cap : 1]);
        if (!own) {
            WriteDirectory(dir, 0);
            return IDX_ERR_NOMEM;
        }
        use = own.get();
        r = get(use);
    } else if (r == IDX_ERR_BUFFER) {
        if (k) *k = cap;
        WriteDirectory(dir, 0);
        return IDX_ERR_BUFFER;
    }
    if (r < 0) {
        WriteDirectory(dir, 0);
        return r;
    }
    const uint16_t count = static_cast<uint16_t>(r);
    if (k) *k = count;
    if (file->typeMgr) {
        for (uint16_t i = 0; i < count; ++i) {
            // A comparison function the caller supplied is kept. The type manager is asked only
            // for plain members of a valid type that have none.
            if (!(use[i].type & MEMB_GROUP) && !use[i].cmp &&
                OdTypeMgr::IsValidType(static_cast<char>(use[i].type)))
                use[i].cmp = file->typeMgr->CmpFuncPtrGet(static_cast<char>(use[i].type));
        }
    }
    int16_t s = -1;
    // ReadHeader may already have made a slot for this number, holding its stored count, counter
    // and flag; that one has to be used. An empty slot comes next, and growing the table last.
    for (uint16_t i = 0; i < slotCount && s < 0; ++i)
        if (slots[i].number == e.number) s = static_cast<int16_t>(i);
    if (s < 0) {
        for (uint16_t i = 0; i < slotCount && s < 0; ++i)
            if (slots[i].number == 0 && !slots[i].index) s = static_cast<int16_t>(i);
        if (s < 0) {
            r = GrowTable(static_cast<uint16_t>(slotCount + 1));
            if (r < 0) {
                WriteDirectory(dir, 0);
                return r;
            }
            s = static_cast<int16_t>(slotCount - 1);
        }
        slots[s].number = e.number;
    }
    IndexSlot& sl = slots[s];
    if (sl.index) {
        // Opening an index twice gives the same slot and a warning. The open count is not raised,
        // so one ImDelete or close settles it.
        r = IDX_WARN_OPEN;
    } else {
        auto* im = new (std::nothrow) IM();
        if (!im) {
            r = IDX_ERR_NOMEM;
        } else {
            r = im->Open(file, threads, e.number, e.nodeSize, e.dupNodeSize, e.flags, e.dataLength,
                         count, use, e.root, cacheSize);
            if (r < 0) {
                delete im;
            } else {
                // The index starts from the slot's counter, so the next ReadHeader finds no
                // difference unless another writer has made a change since.
                im->desc->counter = sl.counter;
                im->desc->reg.generation = sl.counter;
                // A flagged count may be wrong, so the entries are counted and the result stored
                // at once. If counting fails, the stored count is used and the flag stays set for
                // a later attempt.
                if (sl.flag && im->Recount() == 0) {
                    sl.flag = 0;
                    sl.entries = im->entries;
                    WriteHeader();
                } else {
                    im->entries = sl.entries;
                }
                sl.savedEntries = sl.entries;
                sl.index = im;
                sl.savedIndex = im;
                // The levels already running did not see this index when they began. Without the
                // note an abort would take it for one created inside the transaction and replace
                // it with an empty one.
                NoteOpenedInTransaction(s);
                if (!sl.name) sl.name = strdup(e.name);
            }
        }
    }
    const int w = WriteDirectory(dir, 0);
    if (r >= 0 && w < 0) r = w;
    if (r >= 0) {
        if (slot) *slot = s;
        if (r == 0) ++openCount;
    }
    return r;
}

int ZIV::ImDelete(int16_t* slot) {
    operationsComplete = false;
    if (!file || !slot) return IDX_ERR_NOT_OPEN;
    if (const int g = Guarded()) return g;
    const int16_t s = *slot;
    if (s < 0 || s >= slotCount || !slots[s].index) return IDX_ERR_NO_INDEX;
    IndexSlot& sl = slots[s];
    DirRec dir;
    int r = ReadDirectory(dir);
    if (r < 0) return r;
    int pos = -1;
    uint16_t none = 0;
    // No descriptors are wanted, just the entry's position, so any result other than a missing
    // entry will do here.
    if (dir.GetByNumber(sl.number, nullptr, &none, nullptr, &pos) == IDX_ERR_POSITION) {
        WriteDirectory(dir, 0);
        return IDX_ERR_NO_INDEX;
    }
    r = sl.index->Erase();
    if (r == IDX_ERR_NODE_FAILURE) r = IDX_ERR_COUNT_FLAGGED;
    if (r < 0) {
        WriteDirectory(dir, 0);
        return r;
    }
    delete sl.index;
    sl.index = nullptr;
    sl.savedIndex = nullptr;
    // The directory entry goes after the index's records are erased. If erasing fails, the entry
    // and the slot remain and the index can still be named.
    dir.RemoveAt(pos);
    // Number 0 makes the slot free for another index, and WriteHeader leaves it out.
    sl.number = 0;
    sl.counter = 0;
    sl.entries = sl.savedEntries = 0;
    sl.flag = 0;
    sl.batched = false;
    std::free(sl.name);
    sl.name = nullptr;
    r = WriteDirectory(dir, 0);
    const int h = WriteHeader();
    if (r == 0) r = h;
    if (r == 0) {
        *slot = -1;
        if (openCount) --openCount;
    }
    return r;
}

int ZIV::ImStatus(int16_t slot, int32_t* nameLength, char* name, im_stat_t* st, uint16_t* k,
                  membdsc_t* desc, int position) {
    if (!file) return IDX_ERR_NOT_OPEN;
    const bool wantName = nameLength && *nameLength != 0;
    // Position -1 means that the slot names the index. Without a request for the name everything
    // is in the open index, and the directory need not be read.
    if (!wantName && position == -1) {
        IM* im = nullptr;
        const int r = Check(slot, false, &im);
        if (r < 0) return r;
        return im->Status(st, k, desc);
    }
    DirRec dir;
    int r = ReadDirectory(dir);
    if (r < 0) return r;
    DirEntry e;
    uint16_t none = 0;
    int pos = position;
    if (position == -1) {
        if (slot < 0 || slot >= slotCount || slots[slot].number == 0) {
            WriteDirectory(dir, 0);
            return IDX_ERR_NO_INDEX;
        }
        r = dir.GetByNumber(slots[slot].number, &e, &none, nullptr, &pos);
    } else {
        r = dir.GetAt(position, &e, &none, nullptr);
    }
    if (r == IDX_ERR_POSITION) {
        WriteDirectory(dir, 0);
        return position == -1 ? IDX_ERR_NO_INDEX : IDX_ERR_POSITION;
    }
    if (wantName) {
        // nameLength brings the room in and takes the limited room out, not the length of the
        // name. With n = 10 a 6-byte name is copied with a zero behind it; with n = 4 just four
        // bytes are copied, without a zero.
        int32_t n = std::min<int32_t>(*nameLength, DIR_NAME_MAX);
        if (n < 0) n = 0;
        const int32_t len = static_cast<int32_t>(strnlen(e.name, DIR_NAME_MAX));
        const int32_t copy = std::min(n, len);
        if (name) {
            std::memcpy(name, e.name, static_cast<size_t>(copy));
            if (copy < n) name[copy] = '\0';
        }
        *nameLength = n;
    }
    int result = 0;
    // Asked by position, the answer comes from the directory entry alone, so the index need not be
    // open. By slot it must be, as the values come from the index object.
    if (position != -1) {
        if (st) {
            st->number = e.number;
            st->nodeSize = e.nodeSize;
            st->dupNodeSize = e.dupNodeSize;
            st->flags = e.flags;
            st->dataLength = e.dataLength;
        }
        if (k) {
            uint16_t cap = desc ? *k : 0;
            const int g = dir.GetAt(position, nullptr, &cap, desc);
            if (g < 0) result = IDX_WARN_DESCRIPTORS;
            *k = cap;
        }
    } else {
        IM* im = nullptr;
        result = Check(slot, false, &im);
        if (result == 0) result = im->Status(st, k, desc);
    }
    WriteDirectory(dir, 0);
    return result;
}

uint32_t ZIV::NumberOfEntries(int16_t slot) {
    if (!file || slot < 0 || slot >= slotCount) return 0;
    // When others have the file open the count is read afresh. A result of 0 stands for a failed
    // read or an unknown slot as well as for an empty index.
    if (!file->Exclusive() && ReadHeader() < 0) return 0;
    const IndexSlot& s = slots[slot];
    if (s.number == 0) return 0;
    return s.index ? s.index->entries : s.entries;
}

// Under a transaction manager the held nodes and counts depend on the settle and abort events.
// Without a callback these would not arrive, so work on the indexes is refused.
int ZIV::Guarded() const { return underManager && !callback ? IDX_ERR_NO_CALLBACK : 0; }

int ZIV::Check(int16_t slot, bool reading, IM** index) {
    if (!file) return IDX_ERR_NOT_OPEN;
    if (const int g = Guarded()) return g;
    if (slot < 0 || slot >= slotCount || !slots[slot].index) return IDX_ERR_NO_INDEX;
    // A shared file's flagged count marks the index as doubtful to readers. Operations that pass
    // reading as false, inserts and deletes among them, are let through.
    if (reading && !file->Exclusive() && slots[slot].flag) return IDX_ERR_COUNT_FLAGGED;
    *index = slots[slot].index;
    return 0;
}

int ZIV::IndexObject(int16_t slot, IM** index) {
    if (!index) return IDX_ERR_NOT_OPEN;
    return Check(slot, false, index);
}

void ZIV::Detach(mimcru_t* c, int16_t slot) {
    // Passing -1 as the slot detaches the cursor from whatever index it is on; passing its present
    // slot leaves its position alone.
    if (c->slot >= 0 && c->slot != slot) {
        if (c->slot < slotCount && slots[c->slot].index) slots[c->slot].index->CruReset(&c->im);
        // The position is cleared even if the old index has been closed meanwhile, so that the
        // cursor does not keep a leaf of one tree when it is used on another.
        c->im.tree.leaf = 0;
        c->im.tree.serial = 0;
        c->im.dup = idm_cru_t();
        c->im.dup.ForgetHeld();
        c->slot = -1;
    }
}

int ZIV::Attach(int16_t slot, mimcru_t* c, bool reading, IM** index) {
    if (!c) return IDX_ERR_NOT_OPEN;
    // The check comes before the detach, so a call with a bad slot leaves the cursor where it
    // stood. The new slot is not set here: callers bind the cursor once their operation has given
    // it a position.
    const int r = Check(slot, reading, index);
    if (r < 0) return r;
    Detach(c, slot);
    return 0;
}

int ZIV::NoteChange(int16_t slot, int level) {
    IndexSlot& s = slots[slot];
    ++headerCounter;
    s.entries = s.index->entries;
    s.counter = s.index->desc->counter;
    if (callback) {
        // Under a transaction the manager settles the file before the level changes.
        if (level < 0) level = TransactionLevel();
        if (level > 0) {
            headerPending = true;
            return 0;
        }
    }
    // Other openers read counts and counters from the file, so each change has to be stored there
    // at once.
    if (!file->Exclusive()) return WriteHeader();
    // Exclusive: no other opener reads the counts. The first change since the header was written
    // stores it with this count flagged, so that a file left without the final write is counted
    // again when it is next opened; later changes wait for SettleHeader.
    if (headerBatched && s.batched) {
        headerPending = true;
        return 0;
    }
    // Traced for 100 inserts outside a transaction: the first writes the header with this count
    // flagged, the other 99 just set headerPending, and the next SettleHeader stores the final
    // count without the flag.
    s.batched = true;
    headerBatched = true;
    const int r = WriteHeader();
    if (r < 0) {
        // Not known to be flagged in the file: the next change tries again.
        s.batched = false;
        headerPending = true;
    }
    return r;
}

int ZIV::Search(int16_t slot, mimcru_t* c, int keyLength, const uint8_t* key,
                const uint8_t* datum, int mode) {
    IM* im = nullptr;
    int r = Attach(slot, c, true, &im);
    if (r < 0) return r;
    r = im->Search(&c->im, keyLength, key, datum, mode);
    // A key that is not found still leaves the cursor with a position in this index, so it is
    // bound in that case too. After any other result it stays unbound if it came from another
    // slot.
    if (r == 0 || r == IDX_ERR_NOT_FOUND) c->slot = slot;
    // A successful search in mode 2 is booked as a change, with new counts and a header to store.
    if (r == 0 && mode == 2) {
        const int n = NoteChange(slot);
        if (n < 0) r = n;
    }
    return r;
}

int ZIV::First(int16_t slot, mimcru_t* c, int32_t* keyCap, uint8_t* key, int32_t* dataCap,
               uint8_t* data) {
    IM* im = nullptr;
    int r = Attach(slot, c, true, &im);
    if (r < 0) return r;
    r = im->First(&c->im, keyCap, key, dataCap, data);
    // The end results bind the cursor as well, so that Step can be called on it afterwards.
    if (r == 0 || r == IDX_ERR_NOT_FOUND || r == IDX_AFTER_LAST) c->slot = slot;
    return r;
}

int ZIV::Last(int16_t slot, mimcru_t* c, int32_t* keyCap, uint8_t* key, int32_t* dataCap,
              uint8_t* data) {
    IM* im = nullptr;
    int r = Attach(slot, c, true, &im);
    if (r < 0) return r;
    r = im->Last(&c->im, keyCap, key, dataCap, data);
    if (r == 0 || r == IDX_ERR_NOT_FOUND || r == IDX_BEFORE_FIRST) c->slot = slot;
    return r;
}

int ZIV::Step(mimcru_t* c, int mode, int32_t* n, int32_t* keyCap, uint8_t* key, int32_t* dataCap,
              uint8_t* data) {
    IM* im = nullptr;
    if (!c) return IDX_ERR_NOT_OPEN;
    // The index is the one the cursor was last bound to. A cursor not yet placed has slot -1,
    // which Check turns away.
    const int r = Check(c->slot, true, &im);
    if (r < 0) return r;
    return im->Step(&c->im, mode, n, keyCap, key, dataCap, data);
}

int ZIV::StepRun(mimcru_t* c, int mode, int32_t count, RunSink sink, void* context,
                 int32_t& made, int32_t& lastStep) {
    if (!c || mode != 1) {
        return StepEach(
            [&](int32_t* n, int32_t* keyCap, uint8_t* key, int32_t* dataCap, uint8_t* data) {
                return Step(c, mode, n, keyCap, key, dataCap, data);
            },
            count, sink, context, made, lastStep);
    }
    // A step that stays in the cursor's known leaf hands the entry's bytes to the sink where
    // they lie; any other goes the way of Step (StepEach's one step), which may make the leaf
    // known again for the steps after it.
    made = 0;
    lastStep = 0;
    while (made < count) {
        IM* im = nullptr;
        // Step takes its number of steps from this variable and may write to it, so it is set to 1
        // again for every round.
        lastStep = 1;
        // Nothing between the steps within a leaf touches the file or the slots (the sink fills
        // the caller's room): the slot checked once stands for each of them.
        if (Check(c->slot, true, &im) >= 0) {
            // With count 100 and 40 entries left in the leaf, this takes 40, the Step below
            // fetches number 41 from beyond the leaf, and the next round asks for the remaining
            // 59.
            const int32_t taken = im->StepRunInLeaf(&c->im, count - made, sink, context, made);
            made += taken;
            if (made == count) return 0;
        }
        uint8_t keyRoom[256], dataRoom[256];
        int32_t keyCap = sizeof keyRoom, dataCap = sizeof dataRoom;
        const int r = Step(c, mode, &lastStep, &keyCap, keyRoom, &dataCap, dataRoom);
        // The run ends here at the last entry as well as on an error. made then holds the number
        // of entries the sink has received.
        if (r != 0) return r;
        sink(context, made, keyRoom, keyCap, dataRoom, dataCap);
        ++made;
    }
    return 0;
}

// The results are filled in only when the cursor is on an open index; on an error they are left
// untouched. The tree is given out as an untyped pointer to the index object.
int ZIV::TreeMark(mimcru_t* c, const void*& tree, uint64_t& stamp, uint64_t& registry,
                  uint16_t& counter, int& keyLength, int& datumLength) {
    IM* im = nullptr;
    if (!c) return IDX_ERR_NOT_OPEN;
    const int r = Check(c->slot, true, &im);
    if (r < 0) return r;
    if (!im || !im->desc) return IDX_ERR_NOT_OPEN;
    tree = im;
    stamp = im->ChangeStamp();
    registry = im->RegistryChanges();
    counter = im->desc->counter;
    keyLength = im->desc->K();
    datumLength = im->desc->D;
    return 0;
}

int ZIV::StandOnEntry(mimcru_t* c, int keyLength, const uint8_t* key, int datumLength,
                      const uint8_t* datum, uint16_t counter) {
    IM* im = nullptr;
    if (!c) return IDX_ERR_NOT_OPEN;
    const int r = Check(c->slot, true, &im);
    if (r < 0) return r;
    return im ? im->StandOnEntry(&c->im, keyLength, key, datumLength, datum, counter) : IDX_ERR_NOT_OPEN;
}

int32_t ZIV::EntriesOfKnownLeaf(mimcru_t* c, IM::EntriesSink sink, void* context,
                                int32_t leaves) {
    IM* im = nullptr;
    // Failures are not told apart from a leaf that is not known: both give 0 entries, and the
    // caller has to be able to go on by ordinary steps.
    if (!c || Check(c->slot, true, &im) < 0 || !im) return 0;
    return im->EntriesOfKnownLeaf(&c->im, sink, context, leaves);
}

int ZIV::Insert(int16_t slot, mimcru_t* c, int keyLength, const uint8_t* key, int dataLength,
                const uint8_t* data) {
    IM* im = nullptr;
    int r = Attach(slot, c, false, &im);
    if (r < 0) return r;
    r = im->Insert(&c->im, keyLength, key, dataLength, data);
    // Asked once for the log and the header: an insert begins or ends no level.
    const int level = operationLog || callback ? TransactionLevel() : 0;
    if (operationLog) {
        // An index with duplicates keeps data in nodes the operation does not name; a failed
        // insert may have changed nodes all the same.
        // Once the transaction's operations are incomplete its commit logs nodes instead, and
        // every later operation would be appended only to be dropped: none is (the outermost
        // level's start, commit or abort and the commit's take clear the log and its flag).
        if (r != 0 || (im->desc->flags & IDX_FLAG_DUPLICATES))
            operationsComplete = false;
        else if (operationsComplete && Logging(level))
            LogOperation(OP_INSERT, slots[slot].number, key, keyLength, data, dataLength);
    }
    if (r == 0) {
        // A failed insert does not bind the cursor; if Attach has taken it off another index, it
        // stays unbound.
        c->slot = slot;
        r = NoteChange(slot, level);
    }
    return r;
}

int ZIV::Delete(mimcru_t* c, int mode) {
    IM* im = nullptr;
    if (!c) return IDX_ERR_NOT_OPEN;
    int r = Check(c->slot, false, &im);
    if (r < 0) return r;
    // The entry goes by its key: an index without duplicates holds one entry a key.
    // Asked once for the log and the header: a delete begins or ends no level.
    const int level = operationLog || callback ? TransactionLevel() : 0;
    const bool logged = operationLog && operationsComplete &&
                        !(im->desc->flags & IDX_FLAG_DUPLICATES) && Logging(level);
    uint8_t key[256];
    const int keyLength = c->im.tree.keyLen;
    // The key is copied before the delete, because the cursor may not hold the deleted entry's key
    // afterwards. The copy is skipped when nothing will be logged.
    if (logged && keyLength > 0) std::memcpy(key, c->im.tree.key, static_cast<std::size_t>(keyLength));
    r = im->Delete(&c->im, mode);
    if (operationLog) {
        if (r != 0 || (im->desc->flags & IDX_FLAG_DUPLICATES))
            operationsComplete = false;
        else if (logged)
            LogOperation(OP_DELETE, slots[c->slot].number, key, keyLength, nullptr, 0);
    }
    // The change is noted after the log entry, on the same level that was asked for at the start.
    if (r == 0) r = NoteChange(c->slot, level);
    return r;
}

// ---- Cursors ----

int ZIV::CruCreate(mimcru_t** cursor, int16_t slot) {
    if (!cursor) return IDX_ERR_NOT_OPEN;
    *cursor = nullptr;
    auto* c = new (std::nothrow) mimcru_t();
    if (!c) return IDX_ERR_NOMEM;
    int r;
    // Slot -1, or one beyond the indexes there are, gives a cursor for general use with room for
    // the longest key, 255 bytes. A valid slot lets the index set the cursor up for its own keys.
    if (slot == -1 || slot >= static_cast<int16_t>(indexCount) || slot >= slotCount) {
        c->im.tree.wide = 1;
        r = c->im.tree.Realloc(255);
    } else if (slot < 0 || !slots[slot].index) {
        r = IDX_ERR_NO_INDEX;
    } else {
        r = slots[slot].index->CruInit(&c->im, false);
    }
    if (r < 0) {
        delete c;
        return r == IDX_ERR_NO_INDEX ? r : IDX_ERR_NOMEM;
    }
    // Even a cursor prepared for one index begins unbound; its first successful search or
    // placement binds it.
    c->slot = -1;
    *cursor = c;
    return 0;
}

int ZIV::CruDelete(mimcru_t** cursor) {
    if (!cursor || !*cursor) return IDX_ERR_NOT_OPEN;
    // The index is told to reset its part of the cursor before the memory goes.
    Detach(*cursor, -1);
    delete *cursor;
    *cursor = nullptr;
    return 0;
}

int ZIV::CruCopy(mimcru_t* d, const mimcru_t* s) {
    if (!d || !s) return IDX_ERR_NOT_OPEN;
    if (d == s) return 0;
    // The target leaves its old index first, unless it is already on the source's. The copy can
    // then be made by the index both cursors share.
    Detach(d, s->slot);
    if (s->slot >= 0 && s->slot < slotCount && slots[s->slot].index) {
        slots[s->slot].index->CruCopy(&d->im, &s->im);
    } else {
        d->im.tree.Copy(s->im.tree);
        d->im.dup = s->im.dup;
    }
    d->slot = s->slot;
    return 0;
}

int ZIV::CruCompare(const mimcru_t* a, const mimcru_t* b) {
    if (!a || !b) return IDX_ERR_NOT_OPEN;
    if (a->slot != b->slot) return -1;
    // Two unbound cursors compare as equal whatever keys they hold, while cursors on different
    // slots give -1 in either order.
    if (a->slot < 0) return 0;
    if (a->slot >= slotCount || !slots[a->slot].index) return -1;
    return slots[a->slot].index->CruCompare(&a->im, &b->im);
}

int ZIV::CruKey(const mimcru_t* c, int32_t* keyLength, uint8_t* key) {
    if (!c) return IDX_ERR_NOT_OPEN;
    return c->im.tree.GetKey(keyLength, key);
}

// ---- Transaction events ----

void ZIV::DropLevelStarts(int32_t level) {
    while (!levelStarts.empty() && levelStarts.back().level >= level) levelStarts.pop_back();
}

void ZIV::NoteOpenedInTransaction(int16_t slot) {
    const IndexSlot& sl = slots[slot];
    for (LevelStart& start : levelStarts) {
        // The slot may be newer than the saved list. If a level began with three slots and the
        // index went into slot 4, the list grows to five, and slot 3 gets a null index with a
        // count of 0.
        if (start.slots.size() <= static_cast<std::size_t>(slot))
            start.slots.resize(static_cast<std::size_t>(slot) + 1, {nullptr, 0});
        start.slots[static_cast<std::size_t>(slot)] = {sl.index, sl.entries};
    }
}

int ZIV::OnStarted() {
    if (!file) return IDX_ERR_NOT_OPEN;
    // Called before the manager raises its level: the level of the start is the current one.
    const int32_t level = BlkTransactionLevel(BlkHandle(file));
    // Starts at this level or above are left from levels that have ended; they go first, so the
    // list stays in rising order of level.
    DropLevelStarts(level);
    // The mark lets an abort cut off just this level's operations. If the outer level has logged
    // 300 bytes and the nested one adds 80, aborting the nested one cuts the list back from 380 to
    // 300.
    LevelStart start{level, {}, operations.size()};
    if (level == 0) {
        // An outermost transaction starts with no operations of its own.
        operations.clear();
        operationsComplete = true;
        start.operationsMark = 0;
    }
    start.slots.reserve(slotCount);
    for (uint16_t i = 0; i < slotCount; ++i) {
        IndexSlot& s = slots[i];
        // The index pointer is kept with the count: on an abort it shows whether the slot still
        // holds the same index object or one that came later.
        start.slots.emplace_back(s.index, s.index ? s.index->entries : s.entries);
        if (!s.index) continue;
        s.savedEntries = s.index->entries;
        s.savedIndex = s.index;
    }
    levelStarts.push_back(std::move(start));
    return 0;
}

void ZIV::ReturnKeptNodes() {
    for (uint16_t i = 0; i < slotCount; ++i)
        if (slots[i].index && slots[i].index->desc) slots[i].index->desc->reg.ReturnKept();
}

int ZIV::OnCommitted() {
    if (!file) return IDX_ERR_NOT_OPEN;
    ReturnKeptNodes();
    const int32_t level = BlkTransactionLevel(BlkHandle(file));
    // When a nested commit brings the level from 2 to 1, the start recorded at 1 is dropped and
    // the outermost one at 0 stays, with its original counts, in case the outer transaction is
    // aborted.
    DropLevelStarts(level);
    // The outermost commit took the operations, or logged no record that needs them.
    if (level == 0) {
        operations.clear();
        operationsComplete = true;
    }
    return 0;
}

int ZIV::OnAborted() {
    if (!file) return IDX_ERR_NOT_OPEN;
    // Lent images are given back before the held nodes are dropped below, so both kinds are out of
    // the way before any index is made again or any header written.
    ReturnKeptNodes();
    // The manager settled the file before the abort; anything still held belongs to the
    // discarded level, and every cached node is made stale below.
    for (uint16_t i = 0; i < slotCount; ++i)
        if (slots[i].index && slots[i].index->desc) slots[i].index->desc->reg.DropHeld();
    // The level is already lowered: the start of the aborted level is the last one at or below.
    const int32_t level = BlkTransactionLevel(BlkHandle(file));
    const LevelStart* start = nullptr;
    for (const LevelStart& st : levelStarts)
        if (st.level <= level) start = &st;
    // The aborted level's operations go with it.
    if (start && start->operationsMark < operations.size()) operations.resize(start->operationsMark);
    if (level == 0) {
        operations.clear();
        operationsComplete = true;
    }
    if (start) {
        for (uint16_t i = 0; i < slotCount; ++i) {
            IndexSlot& s = slots[i];
            // The object must be the very one that was in the slot when the level began. An index
            // created since, or put in place of another, does not match and is treated as new.
            const bool known = i < start->slots.size() && s.index &&
                               start->slots[i].first == s.index;
            s.savedIndex = known ? s.index : nullptr;
            s.savedEntries = known ? start->slots[i].second : 0;
        }
    }
    // start may point into one of the entries removed here and must not be used after this line.
    // What is needed from it has been copied to the slots above.
    DropLevelStarts(level);
    int result = 0;
    for (uint16_t i = 0; i < slotCount; ++i) {
        IndexSlot& s = slots[i];
        if (!s.index || s.savedIndex) continue;
        // Created inside the aborted transaction: its records are gone. It is made again, empty,
        // under the same number and slot, with its whole key description.
        IM* old = s.index;
        idxmgm_t* d = old->desc;
        const uint16_t k = d->descCount;
        std::unique_ptr<membdsc_t[]> desc(new (std::nothrow) membdsc_t[k ? k : 1]);
        if (!desc) {
            result = IDX_ERR_NOMEM;
            continue;
        }
        // The description and the values below belong to the old index object and are copied out
        // before it is deleted.
        std::copy(d->desc, d->desc + k, desc.get());
        const uint16_t number = d->number, N = d->N, M = d->M;
        const uint8_t flags = d->flags, D = d->D;
        char* name = s.name;
        // The name is taken out of the slot because ImCreate frees whatever name it finds there,
        // and this one is still needed as its argument.
        s.name = nullptr;
        s.index = nullptr;
        old->Close();
        delete old;
        // ImCreate counts the index as opened again, so the total stays the same.
        if (openCount) --openCount;
        int16_t slot = -1;
        // Passing the old number makes ImCreate use the same slot, so slot numbers held by callers
        // stay good. It also marks the logged operations incomplete, because none of them
        // describes this step to an enclosing transaction.
        const int r = ImCreate(name ? name : "", N, M, flags, D, k, desc.get(), &slot,
                               ZIV_ABORT_CACHE, number);
        std::free(name);
        if (r < 0 && result == 0) result = r;
        if (r == 0) s.savedEntries = 0;
    }
    for (uint16_t i = 0; i < slotCount; ++i) {
        IndexSlot& s = slots[i];
        if (!s.index) continue;
        idxmgm_t* d = s.index->desc;
        s.entries = s.savedEntries;
        s.index->entries = s.savedEntries;
        // One more than either counter gives a generation that neither the slot nor the index has
        // used last: with 7 and 9 it becomes 10, and nodes cached up to now are read again. The
        // cast wraps 65535 to 0.
        const uint16_t counter = static_cast<uint16_t>(std::max(s.counter, d->counter) + 1);
        s.counter = counter;
        d->counter = counter;
        d->reg.generation = counter;
    }
    // The restored counts and new counters are stored even if an index could not be made again;
    // that earlier error is the one returned.
    const int h = WriteHeader();
    return result < 0 ? result : h;
}
