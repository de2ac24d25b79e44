// Shared internals of odstore: little-endian field access, process-wide settings of the cluster
// files, the event-log helper and the file-size primitive of the recovery file.
#pragma once

#include <odstore/odstore_export.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

struct tbh_t;

namespace odstore {

inline void PutU16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void PutU32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline uint16_t GetU16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetU32(const unsigned char* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline void PutU64(unsigned char* p, uint64_t v) {
    PutU32(p, static_cast<uint32_t>(v));
    PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline uint64_t GetU64(const unsigned char* p) { return GetU32(p) | (uint64_t{GetU32(p + 4)} << 32); }

// The last component of a path (either separator), as a view into path: a commit asks it for
// every section it writes, where a copy or a search through a set of separators per character
// is most of the look.
inline std::string_view BaseNameView(const std::string& path) {
    std::size_t from = path.size();
    while (from > 0 && path[from - 1] != '/' && path[from - 1] != '\\') --from;
    return std::string_view(path).substr(from);
}
inline std::string BaseNameOf(const std::string& path) { return std::string(BaseNameView(path)); }

// The file-initialisation setting ("initializeFile"): -1 until the first cluster file is opened.
std::atomic<int32_t>& InitializeFileSetting();

// Writes one entry into the event log when it is enabled; flush closes the log file after it.
void LogEvent(const std::string& text, bool flush = false);
bool LogEnabled();

// Sets the size of a virtual file exactly (shrinking or extending): 0 or the mapped code.
int VioSetSize(int handle, uint64_t size);
// The size of a virtual file in bytes: 0 or the mapped code (size then unchanged).
int VioGetSize(int handle, uint64_t* size);
// Maps the whole of a virtual file read-only and shared: its bytes as the file holds them, every
// write of this process (through any descriptor) seen as it is made. The address, with the size
// mapped in *bytes; null with *bytes 0 for an empty file or a failure. The caller unmaps it.
// Bytes past the file's end, should it be cut later, must not be touched (the system signals
// such a touch).
const unsigned char* VioMapForReading(int handle, uint64_t* bytes);
// Copies count clusters from the handle's cache when every one of them is there (the cache
// holds exactly what the file holds): false otherwise, out then undefined.
bool TbCachedCopy(tbh_t* file, uint32_t first, uint32_t count, unsigned char* out);

// The cached copy of one cluster (what the file holds there), null when it is not cached. Good
// until the next operation on the handle.
const unsigned char* TbCachedCluster(tbh_t* file, uint32_t id);

// Cache slots in one piece for count clusters from first, for a write outside transactions that
// is laid out in place and then handed to TbWrite with this very pointer (which then writes the
// file from the slots and keeps them): null where the write needs a buffer of its own (no
// cache, a transaction level above the file, a failed manager, a range outside the file, a run
// that wraps in the cache, a source inside the cache). The slots hold no cluster until that write
// succeeds.
unsigned char* TbComposeSlots(tbh_t* file, uint32_t first, uint32_t count, const void* source);

// TbPeek for a caller that TbPeek answered on the same handle just before, with no other
// operation in between: the handle's state that TbPeek checks (a cache, the mode, the manager's
// level and failure) is the same, so only the range and the cache are asked. Null where TbPeek
// would be null; the caller then takes the path it takes without a cache.
const unsigned char* TbPeekFurther(tbh_t* file, uint32_t first, uint32_t count);

// The most bytes of cluster copies a handle's cache may hold: a sixteenth of the machine's
// memory, at least 16 MB and at most 1 GB, unless set. TbSetCacheBound sets it for the caches
// made from then on (0 returns to the default); tests use it to make a file outgrow its cache.
ODSTORE_EXPORT std::size_t TbCacheBound();
ODSTORE_EXPORT void TbSetCacheBound(std::size_t bytes);
// How a run's windows ahead are read (TbClusterCache::FillAhead): TbAheadThread on the
// read-ahead thread (the default), TbAheadAtOnce on the calling thread when queued (an order of
// reads and writes a test can tell), TbAheadNone not at all (each window is read when missed).
enum TbAheadMode { TbAheadThread = 0, TbAheadAtOnce = 1, TbAheadNone = 2 };
ODSTORE_EXPORT void TbSetAheadMode(TbAheadMode mode);
// Windows queued ahead in this process so far (tests tell whether a run queued any).
ODSTORE_EXPORT uint64_t TbAheadReadsQueued();

// Whether a scan's steps (BlkNext) read the clusters its cache lacks in place, from a read-only
// mapping of the file (TbReachInPlace, tbcache_p.h), once the run of misses is a scan's: on by
// default. Off, or with TbAheadNone, every such cluster is read into the cache (the reference of
// the tests).
ODSTORE_EXPORT void TbSetScansInPlace(bool on);
// Stretches of files that scans of this process found to read in place so far (tests tell
// whether a scan took that road).
ODSTORE_EXPORT uint64_t TbInPlaceStretches();

// Bytes of cluster copies the handle's cache holds room for (0 without a cache).
ODSTORE_EXPORT std::size_t TbCacheBytes(const tbh_t* file);

// Bytes of cache pages the caches of the process asked the system to commit ahead of their
// writes so far (TbPrefault, tbcache_p.h): for tests, which must know the prefaults ran.
ODSTORE_EXPORT std::size_t TbPrefaultedBytes();

// One piece of a gathered write.
struct VioPiece {
    const unsigned char* data;
    std::size_t size;
};
// Writes the pieces one after the other from offset on, in as few system calls as the system
// allows: 0 or the mapped code.
int VioWriteGathered(int handle, uint64_t offset, const VioPiece* pieces, std::size_t count);
// Forces the directory entry of a path to disk (fsync of its directory).
int SyncDirectoryOf(const char* path);

// Reads a flag / number of the process-wide configuration; false when missing or no config.
bool ConfigFlag(const char* key, const char* section, unsigned short& value);
bool ConfigNumber(const char* key, const char* section, int32_t& value);

}  // namespace odstore
