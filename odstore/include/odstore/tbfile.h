// Cluster files: fixed-size clusters behind a header area of max(512, cluster size) bytes.
// Cluster ids count from 1; id n starts at byte max(512, cluster size) + (n - 1) x cluster size.
//
// Header (little-endian): u16 flags (bit 0x1 always set, 0x40: magic follows), u32 cluster size,
// u32 remainder = max(512, cluster size) - cluster size, u32 magic (0xD8CFCDDC with flag 0x40,
// else 0), zero bytes to the end of the header area.
//
// The _Tb operations act on the file directly; the Tb operations go through the file's
// transaction record when the file is registered with a FileTransactionManager.
#pragma once

#include <odstore/odstore_export.h>

#include <cstdint>
#include <cstdio>
#include <string>

class FileTransaction;
class TransactionCallback;
struct TbClusterCache;
struct TbWriteRun;
class TransactionManager;

inline constexpr uint32_t TB_MAGIC = 0xD8CFCDDCu;
inline constexpr uint16_t TB_FLAG_CLUSTERFILE = 0x1;
inline constexpr uint16_t TB_FLAG_MAGIC = 0x40;

// Mode word of create and open: 0x1 read, 0x2 write, 0x4, 0x8 and the sharing bits 0x10/0x20/0x40
// as for bksopen, 0x100 exclusive when no sharing bit is given (otherwise others may read).
inline constexpr uint16_t TB_EXCLUSIVE = 0x100;

enum : int {
    TB_ERR_NOT_CLUSTER_FILE = -317,
    TB_ERR_EMPTY_HEADER = -321,
    TB_ERR_NO_MEMORY = -322,
    TB_ERR_CLUSTER_ZERO = -325,
    TB_ERR_RANGE = -326,
    TB_ERR_GROW_AT = -331,
    TB_ERR_AT_END = -398,
};

struct TbHeader {
    uint16_t flags = 0;
    uint32_t clusterSize = 0;
    uint32_t remainder = 0;
    uint32_t magic = 0;
};

// Handle of a cluster file.
struct ODSTORE_EXPORT tbh_t {
    int vh = -1;                         // virtual file handle
    uint32_t clusterSize = 0;
    uint32_t remainder = 0;
    uint32_t position = 0;               // cluster id of the last transfer (moved on by Tb ops)
    uint32_t lastCluster = 0;            // highest cluster id as last learned from the file
    uint16_t mode = 0;                   // open mode without sharing bits
    uint8_t exponent = 0;                // log2 of the cluster size
    uint8_t extraClusters = 0;           // remainder / cluster size
    FileTransaction* transaction = nullptr;  // root record when registered
    std::string name;
    uint16_t logLevel = 0;               // write-log level
    FILE* logStream = nullptr;           // write log, opened at the first logged write
    bool logTried = false;
    // Copies of clusters as they are in the file, kept only while this handle holds the file's
    // write lock (no other writer can change the file under it): _TbRead answers from it,
    // _Tbwrite keeps it in step. Owned by the handle.
    TbClusterCache* cache = nullptr;
    // Counts writes and discarded transaction levels: what was read through this handle may
    // differ once it moved.
    uint32_t changes = 0;
    // Writes waiting to reach the file as one (TbGatherWrites); null when they go at once.
    // Owned by the handle.
    TbWriteRun* gathered = nullptr;
};

// What TbStatus reports.
struct TbStatusInfo {
    uint32_t clusterSize = 0;
    uint32_t headerSize = 512;
    uint32_t lastCluster = 0;
    uint16_t mode = 0;
    uint8_t exponent = 0;
};

// ---- Direct operations ----

// Creates a new cluster file (readable and writable by its owner only). The cluster size must be
// a power of two of at least 2 (-307 otherwise). On failure *out is null and no file is left.
ODSTORE_EXPORT int _TbCreate(tbh_t** out, const char* path, uint16_t mode, uint32_t clusterSize,
                             uint16_t headerFlags);
// Opens a cluster file; cluster size and the header flags without 0x1 go out. A header whose
// cluster size is no power of two of at least 2 or whose remainder does not complete the header
// area gives -317; a header area shorter than 512 bytes gives -321.
ODSTORE_EXPORT int _TbOpen(tbh_t** out, const char* path, uint16_t mode, uint32_t* clusterSize,
                           uint16_t* headerFlags);
ODSTORE_EXPORT int _TbClose(tbh_t** file);
ODSTORE_EXPORT int _TbDelete(tbh_t** file);
// 0 for a cluster file, -317 for another file, -302 when it cannot be opened.
ODSTORE_EXPORT int _TbCheckFile(const char* path);
ODSTORE_EXPORT int _TbReadHeader(tbh_t* file, TbHeader* header);
ODSTORE_EXPORT int _TbWriteHeader(tbh_t* file, const TbHeader* header);
ODSTORE_EXPORT int _TbCheckRange(tbh_t* file, uint32_t first, uint32_t count);
ODSTORE_EXPORT int _TbRead(tbh_t* file, uint32_t first, uint32_t count, void* buffer);
ODSTORE_EXPORT int _Tbwrite(tbh_t* file, uint32_t first, uint32_t count, const void* buffer);
ODSTORE_EXPORT int _TbSeek(tbh_t* file, uint32_t first, uint32_t count);
// Grows the file by count clusters when *expected is the real next id; otherwise -331 and
// *expected becomes the real next id (count 0 and expected 0 ask without growing).
ODSTORE_EXPORT int _TbGrow(tbh_t* file, uint32_t* expected, uint32_t count);
ODSTORE_EXPORT int _TbFlush(tbh_t* file);
// Lets the writes of a file outside transactions wait in memory and reach it gathered: a write
// that goes on right behind the waiting clusters joins them (up to limit bytes); anything else
// that touches the file writes them first, in one call (any other write, a growth, a header
// transfer, a flush, a close or delete, a read the cache cannot answer), so every byte reaches
// the file in the order it was written, in fewer and larger writes. Cache and write log see each
// write when it is made. A waiting write that fails is reported by the operation that writes it
// out, and its clusters leave the cache: the file is known to hold every write only once a
// flush or close returned 0. limit 0 writes what waits and ends the gathering. 0; -1 for a file
// under transactions or no file; the waiting write's error when ending; TB_ERR_NO_MEMORY.
ODSTORE_EXPORT int TbGatherWrites(tbh_t* file, uint32_t limit);
// With off, TbGatherWrites starts no gathering in this process from then on (0, writes go at
// once): for tests that compare files written both ways. On by default.
ODSTORE_EXPORT void TbAllowGatheredWrites(bool on);

// ---- Operations under file transactions ----

ODSTORE_EXPORT int TbCreate(tbh_t** out, const char* path, uint16_t mode, uint32_t clusterSize,
                            uint16_t headerFlags, TransactionManager* manager);
ODSTORE_EXPORT int TbOpen(tbh_t** out, const char* path, uint16_t mode, uint32_t* clusterSize,
                          uint16_t* headerFlags, TransactionManager* manager);
ODSTORE_EXPORT int TbClose(tbh_t** file);
ODSTORE_EXPORT int TbDelete(tbh_t** file);
ODSTORE_EXPORT int TbIsFile(const char* path);
ODSTORE_EXPORT int TbRead(tbh_t* file, uint32_t first, uint32_t count, void* buffer);
ODSTORE_EXPORT int TbWrite(tbh_t* file, uint32_t first, uint32_t count, const void* buffer);
// TbWrite that may lend buffer to the transaction instead of copying it: only while the manager
// settles its files for the outermost commit (FileTransactionManager::SettlingOutermost), into a
// level that keeps its runs as written (a file that logs operations). The caller must leave the
// count clusters at buffer unchanged and in place until the commit or abort that follows has
// ended (its Committed or Aborted notification). Otherwise, and for any other file, TbWrite.
ODSTORE_EXPORT int TbWriteLent(tbh_t* file, uint32_t first, uint32_t count, const void* buffer);
ODSTORE_EXPORT int TbSeek(tbh_t* file, uint32_t first, uint32_t count);
ODSTORE_EXPORT int TbGrow(tbh_t* file, uint32_t* expected, uint32_t count);
ODSTORE_EXPORT int TbStatus(tbh_t* file, TbStatusInfo* status);
// The clusters first .. first + count - 1 as TbRead would deliver them, without a copy: a
// pointer into the handle's cache when all of them lie there in one piece and no transaction
// level has shadows of its own (the manager's level is 0); null otherwise, and the caller reads
// with TbRead. The pointer is good until the next operation on the handle.
ODSTORE_EXPORT const unsigned char* TbPeek(tbh_t* file, uint32_t first, uint32_t count);
// Hands the callback to the file's transaction record: 0; -1 for an unregistered file (the
// callback then stays the caller's).
ODSTORE_EXPORT int TbSetCallback(tbh_t* file, TransactionCallback* callback);
ODSTORE_EXPORT TransactionManager* TbTransactionManager(tbh_t* file);
ODSTORE_EXPORT int TbTransactionLevel(tbh_t* file);
// Makes what a registered file's held level holds (committed clusters an operation log stands
// for) reach the file and the disk, with the log started again, so that the file on disk holds
// every commit: before it is read by anything but its own handle (a copy). 0 when nothing is
// held, the level is not 0 (the commit that ends it settles), or the checkpoint's error.
ODSTORE_EXPORT int TbSettleHeld(tbh_t* file);
