// Virtual file handles over the operating-system file layer, with a cap on open files.

#include <odstore/vio.h>

#include <odstore/bks.h>

#include "odstore_p.h"

#include <odbasics/oderror.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A handle is an index into a process-wide table, and its descriptor may be closed and reopened
// while the handle stays valid. InUse marks a slot that belongs to a handle, OsOpen one whose
// descriptor is open at the moment. Calls that need the descriptor take the lock, let Ensure
// reopen the file if necessary, and then work on it. ReleaseEntry is the opposite step: it saves
// the position and closes the descriptor, keeping name and mode for the reopen.
enum : uint16_t { InUse = 0x1, OsOpen = 0x4 };

// `older` and `newer` serve two lists: the open files while the descriptor is open, and the free
// slots once the handle is closed. A handle in use whose file is closed is in neither list, with
// both links at -1.
struct Entry {
    std::string name;
    uint16_t flags = 0;
    uint16_t exponent = 0;
    int osHandle = -1;
    int reopenMode = 0;
    int savedMode = 0;
    // 0xFFFFFFFF means that the position could not be read; a reopen then stays at the start of
    // the file.
    uint32_t savedPosition = 0;
    int older = -1;
    int newer = -1;
};

// The list from oldest to newest follows the order in which descriptors were opened, not last
// used. A needFlush of -1 means that the setting has not been read yet.
struct State {
    std::vector<Entry> table;
    int freeFirst = -1;
    int freeLast = -1;
    int freeCount = 0;
    int oldest = -1;
    int newest = -1;
    int openCount = 0;
    int cap = 255;
    int needFlush = -1;
};

// The table, its lists and counters are process-wide; one mutex guards them all.
std::recursive_mutex tableMutex;
State state;

using Lock = std::lock_guard<std::recursive_mutex>;

bool Missing(int handle) {
    return handle < 0 || state.table.empty() ||
           static_cast<std::size_t>(handle) >= state.table.size() ||
           !(state.table[static_cast<std::size_t>(handle)].flags & InUse);
}

// Does no range check, so callers test the handle with Missing first. The reference becomes
// invalid when vioOpen grows the table.
Entry& At(int handle) { return state.table[static_cast<std::size_t>(handle)]; }

void AppendOpen(int index) {
    Entry& e = At(index);
    e.older = state.newest;
    e.newer = -1;
    if (state.newest >= 0)
        At(state.newest).newer = index;
    else
        state.oldest = index;
    state.newest = index;
}

// The tests against oldest and newest make this harmless for an entry that is not linked: its
// links are -1, but it is neither end of the list, so nothing changes.
void UnlinkOpen(int index) {
    Entry& e = At(index);
    if (e.older >= 0)
        At(e.older).newer = e.newer;
    else if (state.oldest == index)
        state.oldest = e.newer;
    if (e.newer >= 0)
        At(e.newer).older = e.older;
    else if (state.newest == index)
        state.newest = e.older;
    e.older = e.newer = -1;
}

// The entry counts as closed afterwards even if the close reports an error. A file that is already
// closed gives 0.
int ReleaseEntry(int index) {
    Entry& e = At(index);
    if (!(e.flags & OsOpen)) return 0;
    // The position belongs to the descriptor, so it has to be read before the close.
    const off_t pos = ::lseek(e.osHandle, 0, SEEK_CUR);
    e.savedPosition = pos < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(pos);
    const int r = bksXclose(e.osHandle, e.name.c_str());
    e.osHandle = -1;
    --state.openCount;
    UnlinkOpen(index);
    e.flags &= static_cast<uint16_t>(~OsOpen);
    return r;
}

// A descriptor that carries the file's sharing lock stays open as long as the handle: closing it
// would drop the lock (locks belong to the open file description), and another process could
// open the file for writing before the reopen.
bool HoldsLock(const Entry& e) { return (e.reopenMode & BKS_SHARE_MASK) != BKS_SHARE_ALL; }

// Releases the oldest open file that holds no lock: its close result, -1 when there is none.
int ReleaseOldest() {
    int index = state.oldest;
    while (index >= 0) {
        Entry& e = At(index);
        // Fetched before UnlinkOpen, which resets the link to -1 and would end the walk early.
        const int newer = e.newer;
        if (!(e.flags & OsOpen))
            UnlinkOpen(index);
        else if (!HoldsLock(e))
            return ReleaseEntry(index);
        index = newer;
    }
    return -1;
}

// Makes sure the handle's file is open. false with code set when it is not. At the cap the oldest
// releasable file goes first; when every open file holds a lock, this one opens beyond the cap.
bool Ensure(int handle, int& code) {
    if (Missing(handle)) {
        code = -1;
        return false;
    }
    Entry& e = At(handle);
    if (e.flags & OsOpen) return true;
    bool releasedAll = false;
    // With a cap of 2 and two unlocked files open, the first pass releases the older one and the
    // second pass opens this one. If both hold locks, the first pass sets releasedAll and the
    // second opens a third descriptor.
    for (;;) {
        int error = 0;
        if (state.openCount < state.cap || releasedAll) {
            const int fd = bksopen(e.name.c_str(), e.reopenMode, error);
            if (fd >= 0) {
                if (e.savedPosition != 0 && e.savedPosition != 0xFFFFFFFFu)
                    ::lseek(fd, static_cast<off_t>(e.savedPosition), SEEK_SET);
                e.osHandle = fd;
                e.flags |= OsOpen;
                ++state.openCount;
                AppendOpen(handle);
                return true;
            }
            // The system's own limit can be reached below the cap; then another file is released
            // and the open is tried again, until nothing is left to release.
            if (error != BKS_ERR_TOO_MANY_FILES || releasedAll) {
                e.osHandle = -1;
                code = error;
                return false;
            }
        }
        const int r = ReleaseOldest();
        if (r == -1) {
            releasedAll = true;
        } else if (r != 0) {
            e.osHandle = -1;
            code = r;
            return false;
        }
    }
}

// Asks the configuration once and keeps the answer, which also survives the table reset in
// vioClose.
void ReadNeedFlush() {
    if (state.needFlush >= 0) return;
    unsigned short flag = 0;
    odstore::ConfigFlag("needFlush", nullptr, flag);
    state.needFlush = flag ? 1 : 0;
}

// Flushing here means closing the descriptor, so that the next access reopens the file. The caller
// already holds the mutex. Files with a sharing lock are left open.
int FlushLocked(int handle) {
    if (Missing(handle)) return -1;
    if (!bksNeedsFlush() || HoldsLock(At(handle))) return 0;
    return ReleaseEntry(handle);
}

}  // namespace

// Closes nothing by itself: a lower cap takes effect when files are next opened or reopened.
int vioSetMaxOpenFiles(int cap) {
    Lock lock(tableMutex);
    const int previous = state.cap;
    state.cap = cap;
    return previous;
}

int vioOpen(const char* path, int mode) {
    Lock lock(tableMutex);
    int error = 0;
    int fd;
    if (state.openCount >= state.cap) {
        // The result is ignored: when every open file holds a lock, the new one is opened beyond
        // the cap.
        ReleaseOldest();
        fd = bksopen(path, mode, error);
    } else {
        fd = bksopen(path, mode, error);
        if (fd < 0 && error == BKS_ERR_TOO_MANY_FILES) {
            ReleaseOldest();
            fd = bksopen(path, mode, error);
        }
    }
    if (fd < 0) return error;

    int index;
    try {
        // Slots are taken from the front of the free list, while vioClose adds at the back, so the
        // slot that has been free longest is reused first. If handle 2 and then handle 0 were
        // closed, the next open returns 2.
        if (state.freeFirst >= 0) {
            index = state.freeFirst;
            Entry& e = At(index);
            state.freeFirst = e.newer;
            if (state.freeFirst >= 0)
                At(state.freeFirst).older = -1;
            else
                state.freeLast = -1;
            --state.freeCount;
            e.name = path;
        } else {
            Entry entry;
            entry.name = path;
            state.table.push_back(std::move(entry));
            index = static_cast<int>(state.table.size() - 1);
        }
    } catch (const std::bad_alloc&) {
        OdCallMemoryHandler(sizeof(Entry));
        // No entry refers to this descriptor yet, so nothing else would close it.
        bksclose(fd);
        return -322;  // memory exhausted
    }
    Entry& e = At(index);
    e.flags = InUse | OsOpen;
    e.exponent = 0;
    e.osHandle = fd;
    // Without the create bit, so that reopening after a release does not ask for creation again.
    e.reopenMode = mode & ~BKS_CREATE;
    e.savedMode = 0;
    e.savedPosition = 0;
    e.older = e.newer = -1;
    AppendOpen(index);
    ++state.openCount;
    return index;
}

// The handle is given up even when closing the descriptor fails; the error is only reported.
int vioClose(int handle) {
    Lock lock(tableMutex);
    if (Missing(handle)) return -1;
    const int r = ReleaseEntry(handle);
    Entry& e = At(handle);
    e.name.clear();
    e.name.shrink_to_fit();
    e.flags = 0;
    e.older = state.freeLast;
    e.newer = -1;
    if (state.freeLast >= 0)
        At(state.freeLast).newer = handle;
    else
        state.freeFirst = handle;
    state.freeLast = handle;
    ++state.freeCount;
    // Once every slot is free the table is dropped, and handles start at 0 again. The cap and the
    // flush setting are carried over.
    if (static_cast<std::size_t>(state.freeCount) == state.table.size()) {
        const int cap = state.cap;
        const int needFlush = state.needFlush;
        state = State{};
        state.cap = cap;
        state.needFlush = needFlush;
    }
    return r;
}

// Returns the result of the last attempt. With one releasable and one locked file, a count of 2
// gives -1, although the first file was closed.
int vioRelease(int count) {
    Lock lock(tableMutex);
    int r = 0;
    for (int i = 0; i < count && state.openCount > 0; ++i) r = ReleaseOldest();
    return r;
}

int vioFlush(int handle) {
    Lock lock(tableMutex);
    return FlushLocked(handle);
}

// The pointer leads into the table entry: closing the handle, or an open that grows the table, can
// invalidate it.
const char* vioGetFilename(int handle) {
    Lock lock(tableMutex);
    if (Missing(handle)) return nullptr;
    return At(handle).name.c_str();
}

int32_t vioTell(int handle) {
    Lock lock(tableMutex);
    if (Missing(handle)) return -1;
    Entry& e = At(handle);
    // Answers from the saved position without reopening the file. The marker 0xFFFFFFFF turns into
    // -1, the same result as a failed lseek.
    if (!(e.flags & OsOpen)) return static_cast<int32_t>(e.savedPosition);
    const off_t pos = ::lseek(e.osHandle, 0, SEEK_CUR);
    return pos < 0 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(pos));
}

int32_t vioRead(int handle, char* buffer, uint32_t count) {
    Lock lock(tableMutex);
    ReadNeedFlush();
    // Closes the file so that Ensure reopens it at the saved position just before the read.
    if (state.needFlush > 0) FlushLocked(handle);
    int code;
    if (!Ensure(handle, code)) return code;
    return bksread(At(handle).osHandle, buffer, static_cast<int>(count));
}

int32_t vioWrite(int handle, const char* buffer, uint32_t count) {
    Lock lock(tableMutex);
    int code;
    if (!Ensure(handle, code)) return code;
    return bkswrite(At(handle).osHandle, buffer, static_cast<int>(count));
}

int32_t vioXLseek(int handle, int32_t low, int32_t* high, int whence) {
    Lock lock(tableMutex);
    int code;
    if (!Ensure(handle, code)) return -1;
    return bksXpos(At(handle).osHandle, low, high, whence);
}

// Leaves the file position at the end of the file. If the file cannot be opened, the error code is
// returned in place of the low word, with the high word at 0.
uint32_t vioXFilesize(int handle, uint32_t* high) {
    Lock lock(tableMutex);
    int code;
    if (!Ensure(handle, code)) {
        if (high) *high = 0;
        return static_cast<uint32_t>(code);
    }
    const int fd = At(handle).osHandle;
    const uint32_t low = bksXlen(fd, high);
    ::lseek(fd, 0, SEEK_END);
    return low;
}

int vioXChsize(int handle, int32_t low, int32_t* high) {
    Lock lock(tableMutex);
    int code;
    if (!Ensure(handle, code)) return code;
    return bksXchsize(At(handle).osHandle, low, high);
}

// The offset is passed as two 32-bit words and advances only after a complete transfer, so a
// failed call can be repeated with the same words.
static int Transfer(int handle, uint32_t* low, uint32_t* high, char* buffer, uint32_t count,
                    bool write) {
    Lock lock(tableMutex);
    int code;
    if (!Ensure(handle, code)) return code;
    if (!low || !high) return -1;
    int32_t h = static_cast<int32_t>(*high);
    // A short transfer need not set errno; clearing it keeps an earlier error from being reported
    // as the cause, and the result is then -1.
    errno = 0;
    const int32_t n = write
        ? bksXwrite(At(handle).osHandle, static_cast<int32_t>(*low), &h, buffer, count)
        : bksXread(At(handle).osHandle, static_cast<int32_t>(*low), &h, buffer, count);
    if (n < 0 || static_cast<uint32_t>(n) != count) {
        const int r = BsErr(nullptr);
        return r ? r : -1;
    }
    const uint32_t before = *low;
    *low += count;
    // Carry into the high word: 0xFFFFFF00 plus 0x200 wraps to 0x100, which is less than before.
    if (*low < before) ++*high;
    return 0;
}

int vioXRead(int handle, uint32_t* low, uint32_t* high, char* buffer, uint32_t count) {
    return Transfer(handle, low, high, buffer, count, false);
}

int vioXWrite(int handle, uint32_t* low, uint32_t* high, const char* buffer, uint32_t count) {
    return Transfer(handle, low, high, const_cast<char*>(buffer), count, true);
}

int vioSyncBuf(int handle) {
    Lock lock(tableMutex);
    int code;
    if (!Ensure(handle, code)) return code;
    int fd = At(handle).osHandle;
    return bksSyncBufOfFile(fd, nullptr, 0);
}

// Switches the mode for later reopens and closes the file, so that the next access uses it. This
// closes files with a sharing lock too. Calls must come in pairs, because there is room for one
// saved mode only.
int vioBackup(int handle, int on, int mode) {
    Lock lock(tableMutex);
    if (Missing(handle)) return -1;
    Entry& e = At(handle);
    if (on) {
        e.savedMode = e.reopenMode;
        e.reopenMode = mode;
    } else {
        e.reopenMode = e.savedMode;
    }
    return ReleaseEntry(handle);
}

uint32_t vioSetClusterSize(int handle, uint32_t size) {
    Lock lock(tableMutex);
    int code;
    if (!Ensure(handle, code)) return 0;
    Entry& e = At(handle);
    // Size 0 is a query and returns the exponent, not a size in bytes.
    if (size == 0) return e.exponent;
    // The size must be a power of two: 64 gives exponent 6. For other values the lowest set bit
    // counts, so 96 gives 5 and the call returns 32.
    e.exponent = static_cast<uint16_t>(__builtin_ctz(size));
    return 1u << e.exponent;
}

static int32_t ClusterTransfer(int handle, uint32_t cluster, char* buffer, uint32_t count,
                               bool write) {
    Lock lock(tableMutex);
    if (!write) {
        ReadNeedFlush();
        if (state.needFlush > 0) FlushLocked(handle);
    }
    int code;
    if (!Ensure(handle, code)) return code;
    Entry& e = At(handle);
    // Clusters count from 0 here. Widening before the shift keeps large offsets whole: cluster
    // 0x4000000 with exponent 6 lies at 4 GiB, which is high word 1 and low word 0.
    const uint64_t offset = uint64_t{cluster} << e.exponent;
    const uint64_t bytes = uint64_t{count} << e.exponent;
    // The transfer functions return the byte count as a signed 32-bit number, so larger requests
    // are refused.
    if (bytes > 0x7FFFFFFFu) return -1;
    int32_t high = static_cast<int32_t>(offset >> 32);
    const auto low = static_cast<int32_t>(static_cast<uint32_t>(offset));
    errno = 0;
    const int32_t n = write ? bksXwrite(e.osHandle, low, &high, buffer, static_cast<uint32_t>(bytes))
                            : bksXread(e.osHandle, low, &high, buffer, static_cast<uint32_t>(bytes));
    if (n >= 0 && static_cast<uint64_t>(n) == bytes) return static_cast<int32_t>(count);
    if (n < 0) return -1;
    // A short transfer reports whole clusters only: 200 bytes with exponent 6 give 3.
    return static_cast<int32_t>(static_cast<uint32_t>(n) >> e.exponent);
}

int32_t vioCRead(int handle, uint32_t cluster, char* buffer, uint32_t count) {
    return ClusterTransfer(handle, cluster, buffer, count, false);
}

int32_t vioCWrite(int handle, uint32_t cluster, const char* buffer, uint32_t count) {
    return ClusterTransfer(handle, cluster, const_cast<char*>(buffer), count, true);
}

uint32_t vioCPos(int handle, uint32_t cluster) {
    Lock lock(tableMutex);
    int code;
    if (!Ensure(handle, code)) return 0;
    Entry& e = At(handle);
    const off_t pos = ::lseek(e.osHandle, static_cast<off_t>(uint64_t{cluster} << e.exponent), SEEK_SET);
    if (pos < 0 || static_cast<int32_t>(static_cast<uint32_t>(pos)) < 0) return 0;
    return cluster;
}

int vioCChSize(int handle, uint32_t clusters) {
    Lock lock(tableMutex);
    int code;
    if (!Ensure(handle, code)) return code;
    Entry& e = At(handle);
    const uint64_t size = uint64_t{clusters} << e.exponent;
    int32_t high = static_cast<int32_t>(size >> 32);
    return bksXchsize(e.osHandle, static_cast<int32_t>(static_cast<uint32_t>(size)), &high);
}

// Moves the file position to the end. A partial last cluster is not counted: 130 bytes with
// exponent 6 give 2.
uint32_t vioCFilesize(int handle) {
    Lock lock(tableMutex);
    int code;
    if (!Ensure(handle, code)) return 0;
    Entry& e = At(handle);
    const off_t size = ::lseek(e.osHandle, 0, SEEK_END);
    if (size < 0) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(size) >> e.exponent);
}

namespace odstore {

int VioSetSize(int handle, uint64_t size) {
    Lock lock(tableMutex);
    int code;
    if (!Ensure(handle, code)) return code;
    if (::ftruncate(At(handle).osHandle, static_cast<off_t>(size)) != 0) {
        const int r = BsErr(nullptr);
        return r ? r : -1;
    }
    return 0;
}

// Uses fstat and so leaves the file position alone, unlike vioXFilesize.
int VioGetSize(int handle, uint64_t* size) {
    Lock lock(tableMutex);
    int code;
    if (!Ensure(handle, code)) return code;
    struct stat st;
    if (::fstat(At(handle).osHandle, &st) != 0) {
        const int r = BsErr(nullptr);
        return r ? r : -1;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return 0;
}

// The mapping stays valid after the descriptor is closed or released; the caller unmaps it with
// the size from *bytes. An empty file gives nullptr, as a mapping of length zero is not possible.
const unsigned char* VioMapForReading(int handle, uint64_t* bytes) {
    Lock lock(tableMutex);
    *bytes = 0;
    int code;
    if (!Ensure(handle, code)) return nullptr;
    const int fd = At(handle).osHandle;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size <= 0 ||
        static_cast<uint64_t>(st.st_size) > std::numeric_limits<std::size_t>::max())
        return nullptr;
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return nullptr;
    *bytes = size;
    return static_cast<const unsigned char*>(map);
}

// Writes the pieces one after another from offset on, without moving the file position. After an
// error, part of the data may already be in the file.
int VioWriteGathered(int handle, uint64_t offset, const VioPiece* pieces, std::size_t count) {
    Lock lock(tableMutex);
    int code;
    if (!Ensure(handle, code)) return code;
    const int fd = At(handle).osHandle;
    // One system call per IOV_MAX pieces; a short transfer continues where it stopped. A write
    // of a few pieces (a commit of a few runs) takes its vector from the stack.
    constexpr std::size_t kStackPieces = 32;
    iovec onStack[kStackPieces];
    std::vector<iovec> onHeap;
    iovec* vec = onStack;
    std::size_t room = kStackPieces;
    if (count > kStackPieces) {
        try {
            onHeap.resize(std::min<std::size_t>(count, IOV_MAX));
        } catch (const std::bad_alloc&) {
            OdCallMemoryHandler(std::min<std::size_t>(count, IOV_MAX) * sizeof(iovec));
            return -322;  // memory exhausted
        }
        vec = onHeap.data();
        room = onHeap.size();
    }
    std::size_t next = 0;
    std::size_t skip = 0;  // bytes of pieces[next] already written
    while (next < count) {
        std::size_t used = 0;
        for (std::size_t i = next; i < count && used < room; ++i) {
            const std::size_t from = i == next ? skip : 0;
            // Empty pieces, and a first piece that is already written, take no place in the
            // vector. If nothing is left to put in, the write is complete.
            if (pieces[i].size == from) continue;
            vec[used++] = {const_cast<unsigned char*>(pieces[i].data) + from, pieces[i].size - from};
        }
        if (used == 0) break;
        const ssize_t n = ::pwritev(fd, vec, static_cast<int>(used), static_cast<off_t>(offset));
        if (n < 0) {
            // Nothing was written, so next, skip and offset still hold and the same vector is
            // built again.
            if (errno == EINTR) continue;
            const int r = BsErr(nullptr);
            return r ? r : -1;
        }
        // Without this exit, a write that makes no progress would repeat forever.
        if (n == 0) return BKS_ERR_DISK_FULL;
        offset += static_cast<uint64_t>(n);
        std::size_t left = static_cast<std::size_t>(n);
        // Passes over the finished pieces. With sizes 100, 50 and 80 and 120 bytes written, the
        // first is done and 20 bytes remain, so the next call starts 20 bytes into the second.
        while (next < count && left >= pieces[next].size - skip) {
            left -= pieces[next].size - skip;
            skip = 0;
            ++next;
        }
        // Added, not assigned, because one piece may take several short writes.
        skip += left;
    }
    return 0;
}

}  // namespace odstore
