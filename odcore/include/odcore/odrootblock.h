// The root block of a data file: the in-memory image of the file's first record (format versions,
// object-id high-water mark, dictionary and parent names with their times, the dictionary version
// record, a flag word, the block ids of the root-level records, the program version and a CRC-32)
// and the owner of the data file's block-file handle. It creates and opens the data file,
// registers the open in the database lock file, reads, checks and writes the root record, and
// hands out object ids in batches whose high-water mark is durable before any id of the batch is
// used: a process that ends without closing skips the ids it reserved, never reuses one.
//
// Root record of format 0x510, 498 bytes, little-endian:
//   0 formatVersion, 4 CRC-32 of bytes 8..497, 8 high-water mark (u32 block, u32 low, u16 high),
//   18 formatVersion, 22 compatVersion, 26/30/34 slots 1..3, 38 creationTime, 45 dictVersion
//   creation, 52 parentTime (7 bytes each), 59 flags, 61 structureVersion, 63 indexVersion,
//   65 revision, 67 dictName, dictServer, parentName (stored strings), typeManagerVersion,
//   dictVersion revisionTime, slots 4 and 5, programVersion; zero to the end.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/oddatafile.h>
#include <odcore/oddictversion.h>

#include <odstore/transact.h>
#include <odtypes/oddate.h>
#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>

class DODO;
class OdRootBlock;

inline constexpr uint32_t OdROOT_RECORD_SIZE = 498;
inline constexpr uint32_t OdROOT_READ_SIZE = 519;
inline constexpr uint32_t OdROOT_FORMAT = 0x510;

// major << 28 | (minor & 15) << 24 | release << 16 | build.
constexpr uint32_t OdPackVersion(uint32_t major, uint32_t minor, uint32_t release, uint32_t build) {
    return major << 28 | (minor & 15) << 24 | release << 16 | build;
}
inline constexpr uint32_t OdPROGRAM_VERSION = OdPackVersion(5, 0, 3, 80);   // 0x50030050
inline constexpr uint32_t OdNEWEST_READABLE = OdPackVersion(5, 1, 9, 49);   // 0x51090031

// Flag word of the root record.
enum : uint16_t {
    OdROOT_CREATED = 0x01,
    OdROOT_AUTHORIZATION = 0x02,
    OdROOT_SINGLEFILE = 0x04,
    OdROOT_MASTERDICT = 0x08,
    OdROOT_PARENT = 0x10,
    OdROOT_DICTIONARY = 0x40,
    OdROOT_REORG_OPEN = 0x2000,
    OdROOT_REINDEX_OPEN = 0x4000,
    OdROOT_UPDATE_OPEN = 0x8000,
};

// Result codes of the root block.
inline constexpr int OdERR_ROOT_INTERNAL = -2998;
inline constexpr int OdERR_ROOT_OLDVERSION = -2038;
inline constexpr int OdERR_ROOT_NEWER = -2601;
inline constexpr int OdERR_ROOT_CHECKSUM = -2602;
inline constexpr int OdERR_ROOT_REINDEX = -2603;
inline constexpr int OdERR_ROOT_NAMES = -2076;
inline constexpr int OdERR_ROOT_DICTFILE = -2095;
inline constexpr int OdERR_ROOT_STATUSFILE = -2216;
inline constexpr int OdWARN_ROOT_OLDFORMAT = 333;

// Keeps the root block consistent when a file transaction of the data file is aborted: the
// record brought back by the abort never lowers the high-water mark below ids handed out.
class ODCORE_EXPORT RootBlockTransactionCallback : public TransactionCallback {
public:
    RootBlockTransactionCallback(OdRootBlock* root, TransactionCallback* chained);
    ~RootBlockTransactionCallback() override;
    int Started() override;
    int Committed() override;
    int Aborted() override;

    OdRootBlock* root;  // not owned
};

class ODCORE_EXPORT OdRootBlock {
public:
    explicit OdRootBlock(OdDataFileOwner* base);
    // Closes and deletes a still-open file handle without writing and without the lock file.
    ~OdRootBlock();

    // Creates the data file and writes the first root record.
    int Create(uint32_t dictFormat, uint16_t typeManagerVersion, uint16_t locationFlags,
               OdRootBlock* model);
    // Opens an existing data file and reads its root record.
    int Open(uint16_t locationFlags);
    // Reads and checks the root record; mark receives the stored high-water mark.
    int Read(OdObjId& mark);
    // Writes the fields with the high-water mark.
    int Write(const OdObjId& mark);
    int Save();
    // Writes the exact next id when ids are reserved, closes the file and removes this open from
    // the lock file. The close's error, else -2702 when the lock-file entry could not be removed.
    int Close();
    int FetchSurrs(OdObjId& first, int16_t count);
    int ReturnSurrs(OdObjId& first, int16_t count);
    int SetFirstUserSurr(const OdObjId& id);
    int Flush();
    void SetTransactionCallback(TransactionCallback* chained);

    static uint32_t GetNumSlots() { return 6; }
    uint32_t* GetSlot(uint32_t index) { return index < 6 ? &recordSlot[index] : nullptr; }
    int IsRootRecord(uint32_t blockId) const;
    uint32_t GetRootRecordId() const { return recordSlot[0]; }
    uint32_t GetBaseDirectoryId() const { return recordSlot[1]; }
    int SetBaseDirectoryId(uint32_t id);
    uint32_t GetRevisionLogId() const { return recordSlot[2]; }
    int SetRevisionLogId(uint32_t id) {
        recordSlot[2] = id;
        return 0;
    }
    void GetDictionary(OdString& name, OdString& server) const {
        name = dictName;
        server = dictServer;
    }
    int SetDictionary(const OdString& name, const OdString& server);
    int GetFileInfo(uint32_t& clusterSize, uint16_t& recordHeaderSize);
    bool IsOpen() const { return file != nullptr; }
    DODO* GetFile() const { return file; }
    // Whether Create made the file as the target of a reorganisation (extension "reo"). A
    // reorganisation swaps its root blocks while it runs; this tells the target apart.
    bool IsReorgTarget() const { return reorgTarget; }

    // Encodes the fields as a record of formatVersion into the 498-byte buffer: the bytes used,
    // or -2076 when the names do not fit.
    int Encode(unsigned char* buffer, const OdObjId& mark) const;
    // Decodes a record buffer (at least 519 bytes, zero-padded) and runs the checks of Read. A
    // record of a layout older than the current one without dictionary name counts as a
    // dictionary (0x40); a current record is the kind its flag word says.
    int Decode(const unsigned char* buffer, OdObjId& mark);

    int RegisterInLockFile();
    int UnregisterFromLockFile();

    OdDataFileOwner* base;  // not owned
    DODO* file = nullptr;
    OdString path;
    uint32_t formatVersion = 0;
    uint32_t compatVersion = 0;
    OdString dictName;
    OdString dictServer;
    OdObjId nextObjId;
    int16_t reserve = 0;
    uint16_t flags = 0;
    OdDateTime creationTime;
    OdDateTime parentTime;
    OdString parentName;
    uint16_t typeManagerVersion = 5;
    OdDictVersInfo dictVersion;
    uint32_t recordSlot[6] = {0, 0, 0, 0, 0, 0};
    uint32_t programVersion = 0;
    uint32_t checksum = 0;
    bool reorgTarget = false;

    OdRootBlock(const OdRootBlock&) = delete;
    OdRootBlock& operator=(const OdRootBlock&) = delete;

private:
    int AccessMode(bool creating) const;
    void DeleteFile();
};
