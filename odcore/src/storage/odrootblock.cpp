// The root block of a data file.
#include <odcore/odrootblock.h>

#include "oddatafile_p.h"

#include <odcore/oddblocation.h>
#include <odcore/odlockfile.h>

#include <odbasics/checksum.h>
#include <odbasics/codec.h>
#include <odstore/blkfile.h>
#include <odstore/dodo.h>
#include <odsys/odmtobj.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps the root record of a data file in step with the state in memory: format, dictionary names,
// record slots, versions and the next object id. Create or Open must come first; Open fills the
// members through Read and Decode, and changes go back through Encode and Write. Object ids are
// handed out from a reserve in memory, while the record holds a mark at the end of that reserve,
// so ids are not issued twice after a crash. Close writes the exact next id, and the transaction
// callback restores the mark after an abort.
uint32_t Le32(const unsigned char* p) {
    uint32_t v = 0;
    LongStore(&v, p, 1, 1);
    return v;
}

// The store routine also serves for reading, because swapping between disk and host byte order is
// its own inverse.
uint16_t Le16(const unsigned char* p) {
    uint16_t v = 0;
    ShortStore(&v, p, 1, 1);
    return v;
}

// Any failure of stat counts as absent, including a directory that may not be searched.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Sequential writer over the 498-byte record.
struct Encoder {
    // The caller's buffer, not owned; it must hold OdROOT_RECORD_SIZE bytes.
    unsigned char* b;
    // Offset of the next free byte, and at the end the length used.
    uint32_t p = 0;
    // Once set it stays set and later puts write nothing, so one test after the last field is
    // enough.
    bool overflow = false;

    void Put32(uint32_t v) { Raw(4, [&](unsigned char* d) { LongStore(d, &v, 1, 1); }); }
    void Put16(uint16_t v) { Raw(2, [&](unsigned char* d) { ShortStore(d, &v, 1, 1); }); }
    void PutDateTime(const OdDateTime& v) {
        Raw(7, [&](unsigned char* d) { OdDateTimeStore(d, &v, 1, 1); });
    }
    void PutObjId(const OdObjId& v) { Raw(10, [&](unsigned char* d) { OdObjIdStore(d, &v, 1, 1); }); }
    // The disk length is asked for first, since Raw must know the size before it writes. A length
    // of 0 or less spoils the whole record.
    void PutString(const OdString& v) {
        const OdTypeMgr& tm = OdStorageTypeMgr();
        const int32_t n = tm.DiskLenGet(OdT_STRING, &v, 1, 1, 8);
        if (n <= 0) {
            overflow = true;
            return;
        }
        Raw(static_cast<uint32_t>(n),
            [&](unsigned char* d) { tm.Store(OdT_STRING, d, &v, 1, 1); });
    }
    // The count n must equal what the write callback stores, because the limit is tested before
    // the call. At offset 495 of 498 a 4-byte value would end at 499, so nothing is written and
    // overflow is set.
    template <class F>
    void Raw(uint32_t n, F write) {
        if (overflow || p + n > OdROOT_RECORD_SIZE) {
            overflow = true;
            return;
        }
        write(b + p);
        p += n;
    }
};

// Sequential reader over the zero-padded 519-byte buffer.
struct Decoder {
    const unsigned char* b;
    uint32_t p = 0;
    // Sticky like the encoder's flag: after one failed read the numeric getters return 0, the
    // others leave their target alone, and the offset stands still.
    bool bad = false;

    uint32_t Get32() {
        if (!Fits(4)) return 0;
        p += 4;
        return Le32(b + p - 4);
    }
    uint16_t Get16() {
        if (!Fits(2)) return 0;
        p += 2;
        return Le16(b + p - 2);
    }
    void GetDateTime(OdDateTime& v) {
        if (!Fits(7)) return;
        OdDateTimeLoad(&v, b + p, 1, 1);
        p += 7;
    }
    void GetObjId(OdObjId& v) {
        if (!Fits(10)) return;
        OdObjIdLoad(&v, b + p, 1, 1);
        p += 10;
    }
    // Two bytes must be there before the length can be determined. The text is loaded into a local
    // string first, so v keeps its old value unless the load consumes exactly the announced
    // length.
    void GetString(OdString& v) {
        const OdTypeMgr& tm = OdStorageTypeMgr();
        if (!Fits(2)) return;
        const int32_t n = tm.DiskLenGet(OdT_STRING, b + p, 1, 1, 1);
        if (n < 6 || !Fits(static_cast<uint32_t>(n))) {
            bad = true;
            return;
        }
        OdString s;
        if (tm.Load(OdT_STRING, &s, b + p, 1, 1) != n) {
            bad = true;
            return;
        }
        v = s;
        p += static_cast<uint32_t>(n);
    }
    void Skip(uint32_t n) {
        if (Fits(n)) p += n;
    }
    // At offset 517 of 519 a 4-byte read would end at 521, so bad is set. A later read of a single
    // byte fails too, although it would fit.
    bool Fits(uint32_t n) {
        if (bad || p + n > OdROOT_READ_SIZE) {
            bad = true;
            return false;
        }
        return true;
    }
};

}  // namespace

// ---- the transaction callback ----

RootBlockTransactionCallback::RootBlockTransactionCallback(OdRootBlock* rootBlock,
                                                           TransactionCallback* chained)
    : root(rootBlock) {
    // The chained callback goes into the base-class member; each notification below also calls the
    // base-class version.
    heldCallback = chained;
}

RootBlockTransactionCallback::~RootBlockTransactionCallback() = default;

int RootBlockTransactionCallback::Started() {
    TransactionCallback::Started();
    return 0;
}

int RootBlockTransactionCallback::Committed() {
    TransactionCallback::Committed();
    return 0;
}

// With nextObjId at 140 and 60 ids in reserve the mark is 200. If the abort restored a record
// saying 100, ids from 100 on would be issued again after the next open, so 200 is written back.
int RootBlockTransactionCallback::Aborted() {
    if (root && root->file) {
        // The abort brought back an older record: put back what this process has handed out.
        const OdString name = root->dictName;
        // Read overwrites both names with those of the restored record, so copies are taken before
        // it runs.
        const OdString server = root->dictServer;
        OdObjId mark = root->nextObjId;
        mark += root->reserve;
        OdObjId stored;
        // The stored mark goes into a local variable; nextObjId must keep its value in memory.
        if (root->Read(stored) == 0) {
            const bool namesDiffer = std::strcmp(root->dictName.StrGet(), name.StrGet()) != 0 ||
                                     std::strcmp(root->dictServer.StrGet(), server.StrGet()) != 0;
            if (namesDiffer || !(stored == mark)) {
                root->dictName = name;
                root->dictServer = server;
                root->Write(mark);
            }
        }
    }
    // The base class hears of the abort last, when the record has been put right.
    TransactionCallback::Aborted();
    return 0;
}

// ---- the root block ----

OdRootBlock::OdRootBlock(OdDataFileOwner* owner) : base(owner), path(owner ? owner->physicalName : OdString()) {
    // A starting value for new files; Open replaces it when the record carries a creation time.
    creationTime.Now();
    parentTime = OdZeroDateTime();
}

// Nothing is written here and the lock file is not touched: Close must run before to give back
// reserved ids and remove the entry.
OdRootBlock::~OdRootBlock() { DeleteFile(); }

void OdRootBlock::DeleteFile() {
    delete file;  // closes the block file when still open
    // The null pointer is what the other methods test to see whether the file is open.
    file = nullptr;
}

// Covers the root record itself in slot 0 as well as the records it refers to.
int OdRootBlock::IsRootRecord(uint32_t blockId) const {
    for (uint32_t slot : recordSlot)
        if (slot == blockId) return 1;
    return 0;
}

// The slot changes in memory first and keeps the new value even when saving fails.
int OdRootBlock::SetBaseDirectoryId(uint32_t id) {
    recordSlot[1] = id;
    return Save();
}

int OdRootBlock::SetDictionary(const OdString& name, const OdString& server) {
    dictName = name;
    dictServer = server;
    return Save();
}

// Writes nextObjId plus the reserve, for example 140 + 60 = 200. Writing 140 alone would lower the
// mark below ids this process may still hand out without another write.
int OdRootBlock::Save() {
    OdObjId mark = nextObjId;
    mark += reserve;
    return Write(mark);
}

// The pair of exclusive and relaxed is tested first and wins over read-only. Relaxed without
// either of the others falls through to the last return.
int OdRootBlock::AccessMode(bool creating) const {
    const uint16_t open = base->openMode;
    if ((open & (OdOPEN_EXCLUSIVE | OdOPEN_RELAXED)) == (OdOPEN_EXCLUSIVE | OdOPEN_RELAXED))
        return creating ? 0x3 : 0x4003;
    if (open & OdOPEN_READONLY) {
        if (open & OdOPEN_RELAXED) return 0x4001;
        return creating ? 0x101 : 0x181;
    }
    return 0x183;
}

// Creates the file and writes its first root record. File parameters start from defaults, take the
// model's values when its status can be read, and finally yield to configuration settings. On
// failure after the file object exists, the block is closed again.
int OdRootBlock::Create(uint32_t dictFormat, uint16_t tmVersion, uint16_t locationFlags,
                        OdRootBlock* model) {
    if (file) return OdERR_ROOT_INTERNAL;
    // Zero selects the current format and therefore passes the range test that follows.
    if (dictFormat == 0) dictFormat = OdROOT_FORMAT;
    if (dictFormat < 11) return OdERR_ROOT_INTERNAL;
    locationFlags |= OdBaseLocation::KindKnown;
    int r = OdBaseLocation::MakeDataFileName(locationFlags, path, base->logicalName, base->physicalName);
    if (r != 0) return base->MapFileErrorCodes(r);
    // Forming the name decides the kind of a reorganisation target (its physical name exists):
    // the target of a single-file database is a single file with typed records again.
    const bool single = (locationFlags & OdBaseLocation::ExpectedFile) != 0;
    reorgTarget = (locationFlags & OdBaseLocation::AlternateStore) != 0;
    if (single) flags |= OdROOT_SINGLEFILE;
    // A master dictionary gets only its own flag, even when isDictionary is set as well.
    if (base->isMasterDictionary) flags |= OdROOT_MASTERDICT;
    else if (base->isDictionary) flags |= OdROOT_DICTIONARY;
    if (parentName.Len()) flags |= OdROOT_PARENT;

    r = OdBaseLocation::MakeDirectory(locationFlags, base->physicalName);
    if (r != 0) return base->MapFileErrorCodes(r);
    // A reorganisation target left by a run that was killed is never part of the database (the
    // run holds the database exclusively): the new run starts it again.
    if (reorgTarget && path.StrGet()) {
        // lstat does not follow links, so only a regular file is removed; a symbolic link or
        // directory under that name stays.
        struct stat left {};
        if (::lstat(path.StrGet(), &left) == 0 && S_ISREG(left.st_mode)) ::unlink(path.StrGet());
    }
    flags |= OdROOT_CREATED;

    auto* param = new (std::nothrow) BlkCreateParam();
    if (!param) return OdERR_ROOT_INTERNAL;
    param->version = 3;
    param->clusterSize = 64;
    param->storageFormat = 1;
    param->initialSize = 20;
    param->growSize = 128;
    param->modeFlags = static_cast<uint16_t>(AccessMode(true));
    param->options = 0;
    param->compression = 0;
    param->fileFlags = single ? 0x50 : 0;

    if (model && model->file) {
        BlkStateParam* state = new (std::nothrow) BlkStateParam();
        if (state && model->file->Status(state) == 0) {
            param->version = state->version;
            param->clusterSize = state->clusterSize;
            param->storageFormat = state->storageFormat;
            uint32_t clusters = state->dataClusters;
            // The minimum keeps the unsigned subtraction from wrapping when more free clusters
            // than data clusters are reported.
            if (state->version > 2) clusters -= std::min(clusters, state->freeClusters);
            // Sizes follow the space in use: 80000 clusters of 64 bytes give 10001 units of 512,
            // so init is 625, made even as 626, and grow is 312. The limits below raise init to at
            // least 20 and hold grow between 128 and 500.
            const uint32_t used = clusters * state->clusterSize / 512 + 1;
            uint32_t init = used / 16, grow = used / 32;
            if (init & 1) ++init;
            if (grow & 1) ++grow;
            init = std::max<uint32_t>(init, 20);
            grow = std::min<uint32_t>(std::max<uint32_t>(grow, 128), 500);
            // The field has 16 bits: without the cap a size of 65536 would be cut to 0.
            param->initialSize = static_cast<uint16_t>(std::min<uint32_t>(init, 0xFFFF));
            param->growSize = static_cast<uint16_t>(grow);
        }
        delete state;
    }

    int32_t value = 0;
    // Zero and negative settings are ignored, and small ones are raised to 64.
    if (OdDbConfigLong("dataClusterSize", base->logicalName, value) && value > 0)
        param->clusterSize = static_cast<uint32_t>(std::max<int32_t>(value, 64));
    value = 0;
    if (OdDbConfigLong("enableFixedSizeOptimization", base->logicalName, value) && value != 0)
        param->options |= 0x01;
    // Assigning 0 within the argument keeps the number of the previous setting from carrying over.
    if (OdDbConfigLong("fileFormat", base->logicalName, value = 0, &base->logicalDictName))
        param->version = static_cast<uint32_t>(value);
    if (OdDbConfigLong("dataInitSize", base->logicalName, value = 0, &base->logicalDictName))
        param->initialSize = static_cast<uint16_t>(value);
    if (OdDbConfigLong("dataGrowSize", base->logicalName, value = 0, &base->logicalDictName))
        param->growSize = static_cast<uint16_t>(value);
    param->compression = 0;

    file = new (std::nothrow) DODO();
    if (!file) {
        delete param;
        return OdERR_ROOT_INTERNAL;
    }
    // Read and Write combine this byte into the record kind, so it must be set before the first
    // Write.
    file->flagByte = single ? 0x10 : 0;
    // A reorganisation target stays outside the database's file transactions: it is no part of
    // the database until the finished run renames it into place (synced first), and a run that
    // is killed leaves it to be started again. Under the recovery file the transactions could
    // not even take it: a replay finds only the database's own files. The target of a
    // single-file database stays with them: its index session shares the target's block file,
    // which needs the transactions' callback.
    r = file->Create(path.StrGet(), param,
                     reorgTarget && !single ? nullptr : base->internalTransaction);
    delete param;
    if (r != 0) {
        // Without this a later Create or Open would find file set and refuse.
        DeleteFile();
        return base->MapFileErrorCodes(r);
    }
    // Moves past the starting id. With no reserve the mark is exactly nextObjId, and since slot 0
    // is still 0 in a new block, Write allocates the record.
    ++nextObjId;
    reserve = 0;
    formatVersion = OdROOT_FORMAT;
    programVersion = OdPROGRAM_VERSION;
    typeManagerVersion = tmVersion;
    r = Write(nextObjId);
    if (r != 0) DeleteFile();
    return r;
}

// The refusals that need no file come first, then the lock file entry, then the file itself and
// its root record. From the registration on, each failing path must remove the entry again.
int OdRootBlock::Open(uint16_t locationFlags) {
    if (file) return OdERR_ROOT_INTERNAL;
    int r = OdBaseLocation::MakeDataFileName(locationFlags, path, base->logicalName, base->physicalName);
    if (r != 0) return base->MapFileErrorCodes(r);
    if (locationFlags & OdBaseLocation::ExpectedFile) {
        flags |= OdROOT_SINGLEFILE;
        // Only the combination of both bits is refused for a single file; either one alone passes.
        if ((base->runningMode & (OdRUN_REWRITE | OdRUN_REINDEX)) == (OdRUN_REWRITE | OdRUN_REINDEX))
            return OdERR_ROOT_REINDEX;
    }
    const std::string text = path.StrGet();
    if (!text.empty() && text.back() == '_') return OdERR_ROOT_DICTFILE;
    // The directory keeps its separator: /data/a.dat leads to /data/odax.sts. A path without a
    // separator looks in the current directory.
    const size_t cut = text.find_last_of("/\\");
    const std::string status = (cut == std::string::npos ? std::string() : text.substr(0, cut + 1)) + "odax.sts";
    if (Exists(status)) return OdERR_ROOT_STATUSFILE;

    int mode = AccessMode(false);
    uint32_t options = 0;
    int32_t value = 0;
    if (OdDbConfigLong("enableFixedSizeOptimization", base->logicalName, value) && value != 0)
        options |= 0x01;

    r = RegisterInLockFile();
    if (r != 0) return r;

    file = new (std::nothrow) DODO();
    if (!file) {
        UnregisterFromLockFile();
        return OdERR_ROOT_INTERNAL;
    }
    file->flagByte = 0x10;
    // Replaces the lowest two bits by 1: 0x183 becomes 0x181, the value AccessMode gives for a
    // plain read-only open.
    if (base->runningMode & OdRUN_OLDFORMAT) mode = (mode & ~3) | 1;
    auto* param = new (std::nothrow) BlkOpenParam();
    if (!param) {
        DeleteFile();
        UnregisterFromLockFile();
        return OdERR_ROOT_INTERNAL;
    }
    param->compression = 0;
    param->modeFlags = static_cast<uint16_t>(mode);
    param->options = options;
    r = file->Open(text.c_str(), param, base->internalTransaction);
    delete param;
    // The old-format warning counts as opened only in a run that asked for old formats; otherwise
    // the file is closed below.
    if (r == 0 || (r == OdWARN_ROOT_OLDFORMAT && (base->runningMode & OdRUN_OLDFORMAT))) {
        reserve = 0;
        // An empty slot 0 makes Read search for the first record instead of using a remembered
        // block id.
        recordSlot[0] = 0;
        // The stored mark becomes the next id. If an earlier process ended without Close, the ids
        // left in its reserve are skipped, not reused.
        const int read = Read(nextObjId);
        if (read != 0) r = read;
        // Must follow Read, which replaces the flag word and may clear OdRUN_OLDFORMAT when the
        // file turns out to be current.
        if (base->runningMode & OdRUN_OLDFORMAT) flags |= OdROOT_CREATED;
        if (r < 0) {
            // A record that cannot be used leaves the root block closed.
            DeleteFile();
            UnregisterFromLockFile();
        }
        return r;
    }
    DeleteFile();
    // Only this open's own entry leaves the lock file; other opens stay recorded.
    UnregisterFromLockFile();
    return base->MapFileErrorCodes(r);
}

// Fills the members from the record but returns the id mark only through the parameter, so the
// abort callback can compare it with its own.
int OdRootBlock::Read(OdObjId& mark) {
    if (!file || !file->handle) return base->MapOperationalErrorCodes(OdERR_ROOT_INTERNAL);
    unsigned char buffer[OdROOT_READ_SIZE];
    // A shorter record is accepted below, and the bytes it lacks must then read as zero.
    std::memset(buffer, 0, sizeof buffer);
    int r = 0;
    {
        // The lock covers only the block access; decoding works on the local buffer after it is
        // released.
        OdAutoSync sync(file->GetMtObj());
        uint32_t length = 0;
        uint8_t kind = static_cast<uint8_t>(file->flagByte | 0x04);
        if (recordSlot[0] == 0) {
            uint32_t position = 0;
            r = BlkFirst(file->handle, OdROOT_READ_SIZE, buffer, &length, &kind, &position);
            if (r == 0 || r == BLK_WARN_SHORTER) {
                // Remembering the position lets later reads and writes go straight to the same
                // block.
                recordSlot[0] = position;
                file->reserved = position;
            }
        } else {
            r = BlkRead(file->handle, recordSlot[0], OdROOT_READ_SIZE, buffer, &length, kind);
        }
    }
    if (r != 0 && r != BLK_WARN_SHORTER) return base->MapOperationalErrorCodes(r);
    return base->MapOperationalErrorCodes(Decode(buffer, mark));
}

// Parses the record into the members and settles whether this run may use it. The order of fields
// must match Encode for layouts from 11 on. The mark is set before any test, so the caller
// receives it even with an error.
int OdRootBlock::Decode(const unsigned char* b, OdObjId& mark) {
    int r = 0;
    // A reference into the owner: bits cleared or set here steer what Open does next and whether
    // Close writes.
    uint16_t& running = base->runningMode;
    Decoder d{b};
    const uint32_t first = d.Get32();
    // With a checksum the format is at offset 0, the checksum at 4 and the id at 8; in older
    // records the id follows the format directly at 4.
    const bool hasChecksum = first > 0x50F;
    const uint32_t stored = hasChecksum ? d.Get32() : 0;
    OdObjId m;
    d.GetObjId(m);
    mark = m;
    const uint32_t v = d.Get32();
    formatVersion = first;
    bool parse = true;

    if (first == OdROOT_FORMAT && v == OdROOT_FORMAT && (running & OdRUN_OLDFORMAT))
        running &= static_cast<uint16_t>(~(OdRUN_OLDFORMAT | OdRUN_REWRITE));
    if ((running & OdRUN_DICTCONVERT) && base->isDictionary && first < 11) {
        r = OdERR_ROOT_INTERNAL;
        running |= OdRUN_OPENFAILED;
    }
    // The format is stored on both sides of the id, and differing copies mean the remaining fields
    // cannot be interpreted.
    if (first != v) {
        r = OdERR_ROOT_OLDVERSION;
        parse = false;
    }
    uint32_t layout = v;
    if (parse && v >= 11) {
        compatVersion = d.Get32();
        // A newer record is still readable when its compatibility version does not exceed the
        // current format; it is then parsed by the current layout and any later additions are
        // ignored.
        if (v > OdROOT_FORMAT) {
            if (compatVersion > OdROOT_FORMAT) {
                r = OdERR_ROOT_NEWER;
                parse = false;
            }
            layout = OdROOT_FORMAT;
        }
    }
    if (parse) {
        if (layout < 11) {
            d.Skip(4);
            d.Skip(4);
            recordSlot[1] = d.Get32();
            d.GetString(dictName);
            d.GetString(dictServer);
            flags = d.Get16();
            // Layout 8 has its creation time before the version numbers, layouts 9 and 10 after
            // them, so each needs its own read.
            if (layout == 8) d.GetDateTime(creationTime);
            dictVersion.structureVersion = d.Get16();
            dictVersion.indexVersion = d.Get16();
            dictVersion.revision = d.Get16();
            if (layout > 8) {
                d.GetDateTime(creationTime);
                d.GetDateTime(dictVersion.creation);
                d.GetDateTime(parentTime);
                d.GetString(parentName);
            }
            typeManagerVersion = 3;
        } else {
            recordSlot[1] = d.Get32();
            recordSlot[2] = d.Get32();
            recordSlot[3] = d.Get32();
            d.GetDateTime(creationTime);
            d.GetDateTime(dictVersion.creation);
            d.GetDateTime(parentTime);
            flags = d.Get16();
            dictVersion.structureVersion = d.Get16();
            dictVersion.indexVersion = d.Get16();
            dictVersion.revision = d.Get16();
            d.GetString(dictName);
            d.GetString(dictServer);
            d.GetString(parentName);
            if (layout > 13) {
                typeManagerVersion = d.Get16();
                d.GetDateTime(dictVersion.revisionTime);
            } else {
                // These records do not store the version: layout 11 implies 3, layouts 12 and 13
                // imply 4.
                typeManagerVersion = layout < 12 ? 3 : 4;
            }
            // Later layouts only append fields, so each threshold adds to what was read before.
            if (layout > 0x50E) {
                recordSlot[4] = d.Get32();
                recordSlot[5] = d.Get32();
            }
            if (layout > 0x50F) programVersion = d.Get32();
        }
        // One test covers all fields because the flag is sticky; an error found earlier keeps its
        // own code.
        if (d.bad && r == 0) r = OdERR_ROOT_CHECKSUM;  // a malformed record
    }
    // Formats below 0x500 need a conversion run, or a read-only open together with the
    // configuration setting.
    if (r == 0 && first < 0x500 && !(running & OdRUN_CONVERSION)) {
        int32_t allow = 0;
        const bool allowed = (base->openMode & OdOPEN_READONLY) &&
                             OdDbConfigLong("allowODAX40DatabaseFormat", base->logicalName, allow,
                                            nullptr, false) &&
                             allow != 0;
        if (!allowed) {
            r = OdERR_ROOT_OLDVERSION;
            running |= OdRUN_OPENFAILED;
        }
    }
    if (hasChecksum) {
        checksum = stored;
        if (parse && programVersion > OdNEWEST_READABLE) r = OdERR_ROOT_NEWER;
        // A rewrite mends the record; a read-only look may read past it, never a writer.
        const bool pastChecksum = (running & OdRUN_REWRITE) ||
                                  ((running & OdRUN_PAST_CHECKSUM) &&
                                   (base->openMode & OdOPEN_READONLY));
        // The sum covers 490 bytes from offset 8, zero padding included, and leaves out the format
        // and the checksum itself. A mismatch replaces any earlier result.
        if (CalcCheckSum(b + 8, OdROOT_RECORD_SIZE - 8, nullptr) != stored && !pastChecksum)
            r = OdERR_ROOT_CHECKSUM;
    }
    // Nothing is left to convert when format and type manager version are both current, so the
    // run's conversion bits are dropped.
    if (first == OdROOT_FORMAT && v == OdROOT_FORMAT && (running & OdRUN_DICTCONVERT) &&
        typeManagerVersion == 5)
        running &= static_cast<uint16_t>(~(OdRUN_DICTCONVERT | OdRUN_REINDEX | OdRUN_REWRITE));
    if (r >= 0) {
        // Raised in memory only; the rewriting run stores it when Close writes the record.
        if (typeManagerVersion < 5 &&
            (running & (OdRUN_DICTCONVERT | OdRUN_REWRITE)) == (OdRUN_DICTCONVERT | OdRUN_REWRITE))
            typeManagerVersion = 5;
        // Older layouts did not always mark a dictionary in the flag word: there a file without
        // dictionary name is one. A record of the current layout states its kind itself (Create
        // marks every dictionary), so a plain database that was never given a dictionary name
        // stays plain, and writing it back never turns it into a dictionary.
        if (!(flags & OdROOT_DICTIONARY) && dictName.Len() == 0 && layout < OdROOT_FORMAT)
            flags |= OdROOT_DICTIONARY;
        // The flag follows the name in both directions, whatever the record said.
        if (parentName.Len()) flags |= OdROOT_PARENT;
        else flags &= static_cast<uint16_t>(~OdROOT_PARENT);
        base->UpdateTypeMgrVersion(typeManagerVersion);
    }
    return r;
}

// Returns the bytes used, or an error when the fields do not fit. The thresholds for optional
// fields must stay equal to those in Decode.
int OdRootBlock::Encode(unsigned char* buffer, const OdObjId& mark) const {
    // The checksum runs over the unused tail as well, so that tail needs a defined content.
    std::memset(buffer, 0, OdROOT_RECORD_SIZE);
    const uint32_t fmt = formatVersion;
    Encoder e{buffer};
    e.Put32(fmt);
    if (fmt > 0x50F) e.Put32(0);  // the checksum, filled in last
    e.PutObjId(mark);
    e.Put32(fmt);
    e.Put32(compatVersion ? compatVersion : OdROOT_FORMAT);
    e.Put32(recordSlot[1]);
    e.Put32(recordSlot[2]);
    e.Put32(recordSlot[3]);
    e.PutDateTime(creationTime);
    e.PutDateTime(dictVersion.creation);
    e.PutDateTime(parentTime);
    e.Put16(flags);
    e.Put16(dictVersion.structureVersion);
    e.Put16(dictVersion.indexVersion);
    e.Put16(dictVersion.revision);
    e.PutString(dictName);
    e.PutString(dictServer);
    e.PutString(parentName);
    if (fmt > 13) {
        e.Put16(typeManagerVersion);
        e.PutDateTime(dictVersion.revisionTime);
    }
    if (fmt > 0x50E) {
        e.Put32(recordSlot[4]);
        e.Put32(recordSlot[5]);
    }
    if (fmt > 0x50F) e.Put32(programVersion);
    // Names are the part of the record with variable length, so running out of room is reported as
    // a names error.
    if (e.overflow) return OdERR_ROOT_NAMES;
    if (fmt > 0x50F) {
        const uint32_t crc = CalcCheckSum(buffer + 8, OdROOT_RECORD_SIZE - 8, nullptr);
        LongStore(buffer + 4, &crc, 1, 1);
    }
    return static_cast<int>(e.p);
}

// A read-only open reports success without writing, so ids fetched there advance in memory only.
// Otherwise the record is lifted out of certain old formats before it is encoded.
int OdRootBlock::Write(const OdObjId& mark) {
    if (base->openMode & OdOPEN_READONLY) return 0;
    if (!file || !file->handle) return base->MapOperationalErrorCodes(OdERR_ROOT_INTERNAL);
    // Formats up to 12 are rewritten as the current one; 13 keeps its number and its shorter set
    // of fields.
    if (formatVersion <= 12) {
        formatVersion = OdROOT_FORMAT;
        compatVersion = OdROOT_FORMAT;
    }
    if (typeManagerVersion == 0) typeManagerVersion = 5;
    if (formatVersion == 0x50F) {
        formatVersion = OdROOT_FORMAT;
        compatVersion = OdROOT_FORMAT;
        programVersion = OdPROGRAM_VERSION;
    }
    unsigned char buffer[OdROOT_RECORD_SIZE];
    const int used = Encode(buffer, mark);
    if (used < 0) return base->MapOperationalErrorCodes(used);
    // Taken from the encoded buffer, so the member equals what goes to disk.
    if (formatVersion > 0x50F) checksum = Le32(buffer + 4);
    int r = 0;
    {
        OdAutoSync sync(file->GetMtObj());
        const uint8_t kind = static_cast<uint8_t>(file->flagByte | 0x04);
        // The first write allocates the block and records its id; later writes replace that same
        // block.
        if (recordSlot[0] == 0) {
            uint32_t id = 0;
            r = BlkNew(file->handle, &id, buffer, OdROOT_RECORD_SIZE, kind);
            if (r == 0) {
                recordSlot[0] = id;
                file->reserved = id;
            }
        } else {
            r = BlkWrite(file->handle, recordSlot[0], buffer, OdROOT_RECORD_SIZE, kind);
        }
    }
    return base->MapOperationalErrorCodes(r);
}

int OdRootBlock::Close() {
    if (!file) return 0;
    const uint16_t running = base->runningMode;
    // A write is due when ids are left over or the run changes the file. OdRUN_OPENFAILED holds
    // back only the second reason. With next id 140 and mark 200, writing 140 returns the 60
    // unused ids.
    if (reserve > 0 ||
        ((running & (OdRUN_REWRITE | OdRUN_OLDFORMAT | OdRUN_CONVERSION)) && !(running & OdRUN_OPENFAILED))) {
        if (running & OdRUN_OLDFORMAT) formatVersion = OdROOT_FORMAT;
        // The exact next id: ids still reserved are given back.
        if (Write(nextObjId) == 0) reserve = 0;
    }
    int r = file->Close();
    DeleteFile();
    // An entry left in the lock file would refuse later opens: its failure is reported.
    const int unregistered = UnregisterFromLockFile();
    // An error from closing the file takes precedence over one from the lock file.
    if (r == 0 && unregistered != 0) return unregistered;
    return base->MapOperationalErrorCodes(r);
}

// Hands out count consecutive ids starting at first. The record is written only when the reserve
// runs short, so single fetches cost about one write per 100 ids.
int OdRootBlock::FetchSurrs(OdObjId& first, int16_t count) {
    if (count < 1) return OdERR_ROOT_INTERNAL;
    if (reserve < count) {
        // With 10 in reserve and 30 wanted, 90 more are taken: the mark moves to nextObjId + 100
        // and 70 remain afterwards. A request for 250 with an empty reserve takes exactly 250.
        const int16_t extra = static_cast<int16_t>(std::max<int>(count, 100) - reserve);
        OdObjId mark = nextObjId;
        mark += static_cast<short>(reserve + extra);
        const int r = Write(mark);
        // The mark must be written before any id leaves; on failure reserve and nextObjId are
        // unchanged.
        if (r != 0) return r;
        reserve = static_cast<int16_t>(reserve + extra);
    }
    reserve = static_cast<int16_t>(reserve - count);
    first = nextObjId;
    nextObjId += count;
    return 0;
}

// Only the batch issued last can be taken back: with nextObjId at 140, returning 10 ids from 130
// sets it to 130 and clears first. Any other batch is left alone, also with result 0. The mark on
// disk stays valid because nextObjId plus reserve does not change.
int OdRootBlock::ReturnSurrs(OdObjId& first, int16_t count) {
    if (count >= 1) {
        OdObjId end = first;
        end += count;
        if (end == nextObjId) {
            reserve = static_cast<int16_t>(reserve + count);
            nextObjId = first;
            first = OdObjId();
        }
    }
    return 0;
}

int OdRootBlock::SetFirstUserSurr(const OdObjId& id) {
    nextObjId = id;
    // Ids reserved after the old position have no meaning for the new one.
    reserve = 0;
    return Write(nextObjId);
}

// Without an open file there is nothing to flush, which counts as success.
int OdRootBlock::Flush() {
    if (!file || !file->handle) return 0;
    OdAutoSync sync(file->GetMtObj());
    return base->MapOperationalErrorCodes(BlkFlush(file->handle));
}

// Takes ownership of chained in every case: it is deleted when no callback can be installed, so
// the caller must not use it afterwards.
void OdRootBlock::SetTransactionCallback(TransactionCallback* chained) {
    if (!file) {
        delete chained;
        return;
    }
    auto* callback = new (std::nothrow) RootBlockTransactionCallback(this, chained);
    if (!callback) {
        delete chained;
        return;
    }
    file->SetCallback(callback);
}

// Both results are left untouched when the status cannot be read.
int OdRootBlock::GetFileInfo(uint32_t& clusterSize, uint16_t& recordHeaderSize) {
    if (!file) return OdERR_ROOT_INTERNAL;
    BlkStateParam* state = new (std::nothrow) BlkStateParam();
    if (!state) return OdERR_ROOT_INTERNAL;
    const int r = file->Status(state);
    if (r == 0) {
        clusterSize = state->clusterSize;
        recordHeaderSize = state->recHdSize;
    }
    delete state;
    return base->MapOperationalErrorCodes(r);
}

namespace {

// Registering and unregistering both describe the open through this function, so the owner's names
// and modes should not change between the two.
OdLockFileOpen MakeOpen(OdDataFileOwner* base, const OdString& path) {
    OdLockFileOpen open;
    open.dataFile = path;
    open.logicalName = base->logicalName;
    open.physicalName = base->physicalName;
    open.openMode = static_cast<int16_t>(base->openMode);
    open.communicationMode = base->communicationMode;
    base->GetHostName(open.hostName);
    return open;
}

}  // namespace

int OdRootBlock::RegisterInLockFile() {
    int32_t create = 0;
    OdDbConfigLong("createLockFile", base->logicalName, create);
    // Without the setting no entry is made, and the open goes on as if registered.
    if (create == 0) return 0;
    return OdLockFileRegister(MakeOpen(base, path));
}

// Runs whatever createLockFile says, also after opens that made no entry.
int OdRootBlock::UnregisterFromLockFile() { return OdLockFileUnregister(MakeOpen(base, path)); }
