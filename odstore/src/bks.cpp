// The operating-system file layer on POSIX.

#include <odstore/bks.h>

#include "odstore_p.h"

#include <odbasics/odconfig.h>
#include <odbasics/odmsgbox.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


// -1 not yet read, else the sequential-scan attribute.
std::atomic<int> sequentialScan{-1};

constexpr uint32_t FillPiece = 51200;

// The bytes a growth writes, one piece made once for every growth and never written to after;
// never freed either, so that a growth while statics are destroyed at exit still finds it.
const unsigned char* FillBytes() {
    // The initialiser of a function-local static runs once even when several threads make their
    // first growth together, so they all get the same piece.
    static const unsigned char* const fill = [] {
        auto* bytes = new unsigned char[FillPiece];
        std::memset(bytes, 0x58, FillPiece);
        return bytes;
    }();
    return fill;
}

// Both halves pass through uint32_t so that a low part with its top bit set does not spread its
// sign over the high part: low -1 with *high 1 gives 0x1FFFFFFFF. A null high counts as 0.
int64_t Join(int32_t low, const int32_t* high) {
    const uint64_t h = high ? static_cast<uint32_t>(*high) : 0u;
    return static_cast<int64_t>((h << 32) | static_cast<uint32_t>(low));
}

// Works on the text alone, without asking the file system: "a.db" gives ".", "/a.db" gives "/" and
// "/x/a.db" gives "/x".
std::string ParentOf(const char* path) {
    std::string p(path);
    const auto slash = p.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// size counts the terminating zero and must be at least 1. Longer text is cut silently to size - 1
// bytes, and a null target means the caller does not want this part.
void CopyCut(char* target, const std::string& text, int size) {
    if (!target) return;
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

}  // namespace

namespace odstore {

// Handed out by reference so that callers can both read and set it. bksXchsize writes fill bytes
// for values above 0; the initial -1 and 0 both select growth without writing.
std::atomic<int32_t>& InitializeFileSetting() {
    static std::atomic<int32_t> setting{-1};
    return setting;
}

bool ConfigFlag(const char* key, const char* section, unsigned short& value) {
    OdConfig* config = DefaultConfig();
    if (!config) return false;
    const char* path[] = {section, nullptr};
    return config->Get(key, value, section ? path : nullptr) == 0;
}

bool ConfigNumber(const char* key, const char* section, int32_t& value) {
    OdConfig* config = DefaultConfig();
    if (!config) return false;
    const char* path[] = {section, nullptr};
    return config->Get(key, value, section ? path : nullptr) == 0;
}

// A new or renamed name lives in its directory, so syncing the file alone does not make the name
// durable. This syncs the parent directory instead.
int SyncDirectoryOf(const char* path) {
    const std::string dir = ParentOf(path);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return BsErr(nullptr);
    int r = 0;
    // The code is taken before the close, which may overwrite errno.
    if (::fsync(fd) != 0) r = BsErr(nullptr);
    ::close(fd);
    return r;
}

}  // namespace odstore

// Works from errno, so call it directly after the failed call, before anything else can change the
// value. osError may be null and otherwise receives the raw errno. Values without a case come back
// negated: ENOTEMPTY, 39 on Linux, becomes -39.
int BsErr(uint32_t* osError) {
    const int e = errno;
    if (osError) *osError = static_cast<uint32_t>(e);
    switch (e) {
    case 0: return 0;
    case EEXIST: return BKS_ERR_EXISTS;
    case ENOENT:
    case ENAMETOOLONG:
    case EILSEQ: return BKS_ERR_NOT_FOUND;
    case ENOTDIR: return BKS_ERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return BKS_ERR_TOO_MANY_FILES;
    case EACCES:
    case EPERM:
    case ETXTBSY:
    case EBUSY:
    case EISDIR:
    case ELOOP: return BKS_ERR_ACCESS;
    case EBADF: return BKS_ERR_HANDLE;
    case EINVAL: return BKS_ERR_PARAMETER;
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENETDOWN:
    case ENETUNREACH:
    case ENOMEDIUM:
    case EREMOTEIO:
    case ESTALE:
    case EHOSTUNREACH: return BKS_ERR_DEVICE;
    case EROFS: return BKS_ERR_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return BKS_ERR_DISK_FULL;
    case EDEADLK:
    case ENOLCK: return BKS_ERR_LOCK;
    default: return -e;
    }
}

// The setting is asked for at each call, and nothing is formatted while it is off or absent.
// Callers work out their error code first, since the configuration lookup and the message box may
// change errno.
void RunTimeDebug(const char* format, ...) {
    unsigned short access = 0;
    if (!odstore::ConfigFlag("access", "debug", access) || !access) return;
    char text[300];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);  // longer texts are cut
    va_end(args);
    OdMessageBox(text, "ODAX RunTime Debugging", OdMB_TASKMODAL | OdMB_SETFOREGROUND);
}

// Returns a descriptor, or -1 with the reason in error. At least one of BKS_READ and BKS_WRITE is
// required; creating, sharing and appending only modify that access.
int bksopen(const char* path, int mode, int& error) {
    error = 0;
    const int access = mode & (BKS_READ | BKS_WRITE);
    if (access == 0) {
        error = BKS_ERR_OPEN_MODE;
        return -1;
    }
    if (!path) {
        error = BKS_ERR_NOT_FOUND;
        return -1;
    }
    int flags = O_CLOEXEC;
    flags |= access == (BKS_READ | BKS_WRITE) ? O_RDWR : (access == BKS_WRITE ? O_WRONLY : O_RDONLY);
    // O_EXCL refuses an existing file with BKS_ERR_EXISTS. It also guarantees that the unlink
    // after a failed lock removes only a file made by this very call.
    if (mode & BKS_CREATE) flags |= O_CREAT | O_EXCL;

    // The setting is read at the first open and then kept for the process, so a later change of
    // the configuration has no effect on the read-ahead advice.
    if (sequentialScan.load() < 0 && DefaultConfig()) {
        unsigned short flag = 0;
        odstore::ConfigFlag("useSequentialScan", nullptr, flag);
        sequentialScan.store(flag ? 1 : 0);
    } else if (sequentialScan.load() < 0) {
        // No configuration at the first open: the attribute stays off for the process.
        sequentialScan.store(0);
    }

    // The permissions matter only when the file is created: read and write for the owner, nobody
    // else.
    const int fd = ::open(path, flags, 0600);
    if (fd < 0) {
        uint32_t os = 0;
        error = BsErr(&os);
        // A missing directory is told apart from a missing file.
        if (os == ENOENT) {
            struct stat st;
            // ENOENT fits both cases: for "/x/a.db" the code becomes path-not-found when "/x" is
            // missing or no directory, and stays BKS_ERR_NOT_FOUND when only the file is missing.
            if (::stat(ParentOf(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                error = BKS_ERR_PATH_NOT_FOUND;
        }
        RunTimeDebug("bksopen '%s' with mode %d failed (%d --> %d)", path, mode & ~BKS_SHARE_MASK,
                     static_cast<int>(os), error);
        return -1;
    }
    // Sharing: an open-file-description lock over the whole file.
    if ((mode & BKS_SHARE_MASK) != BKS_SHARE_ALL) {
        // The zeroed start and length cover the file to its end however far it grows, and this
        // kind of lock requires a zero l_pid. The lock belongs to this open, so a second open in
        // the same process conflicts with it too. It binds only those who also lock: an open with
        // BKS_SHARE_ALL skips it.
        struct flock lock;
        std::memset(&lock, 0, sizeof lock);
        // Readers share the file with each other, while a writer needs it alone.
        lock.l_type = (access & BKS_WRITE) ? F_WRLCK : F_RDLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
            // Kept because the close and the unlink may change errno; it is put back for BsErr.
            const int e = errno;
            ::close(fd);
            if (mode & BKS_CREATE) ::unlink(path);
            errno = e;
            uint32_t os = 0;
            // The lock request does not wait, and EAGAIN or EACCES means somebody else holds the
            // file. BsErr has no case for EAGAIN, so it is turned into BKS_ERR_ACCESS here.
            error = (e == EAGAIN || e == EACCES) ? BKS_ERR_ACCESS : BsErr(&os);
            RunTimeDebug("bksopen '%s' with mode %d failed (%d --> %d)", path,
                         mode & ~BKS_SHARE_MASK, e, error);
            return -1;
        }
    }
    ::posix_fadvise(fd, 0, 0, sequentialScan.load() > 0 ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_RANDOM);
    // Moves the position once, unlike O_APPEND: later bkswrite calls continue from wherever the
    // position then is, and bksXwrite ignores it.
    if (mode & BKS_APPEND) ::lseek(fd, 0, SEEK_END);
    return fd;
}

int bksclose(int handle) {
    if (::close(handle) != 0) return BsErr(nullptr);
    return 0;
}

int bksXclose(int handle, const char*) { return bksclose(handle); }

// Makes a single read at the current file position, so the result may be less than count; 0 means
// the end of the file.
int32_t bksread(int handle, void* buffer, int count) {
    if (count < 0) return -1;
    const ssize_t n = ::read(handle, buffer, static_cast<std::size_t>(count));
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

int32_t bkswrite(int handle, const void* buffer, int count) {
    if (count < 0) return -1;
    const ssize_t n = ::write(handle, buffer, static_cast<std::size_t>(count));
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

// Reads at an explicit offset and leaves the file position alone. The limit on count keeps the
// result within int32_t. Short reads are continued, so fewer than count bytes come back only at
// the end of the file.
int32_t bksXread(int handle, int32_t low, int32_t* high, void* buffer, uint32_t count) {
    if (!high || count > 0x7FFFFFFFu) return -1;
    int64_t offset = Join(low, high);
    uint32_t done = 0;
    auto* p = static_cast<unsigned char*>(buffer);
    while (done < count) {
        const ssize_t n = ::pread(handle, p + done, count - done, offset + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return static_cast<int32_t>(done);
}

// The counterpart of bksXread: if 60 of 100 bytes are taken, the next turn writes the other 40 at
// offset + 60. After -1, part of the data may already be in the file.
int32_t bksXwrite(int handle, int32_t low, int32_t* high, const void* buffer, uint32_t count) {
    if (!high || count > 0x7FFFFFFFu) return -1;
    int64_t offset = Join(low, high);
    uint32_t done = 0;
    const auto* p = static_cast<const unsigned char*>(buffer);
    while (done < count) {
        const ssize_t n = ::pwrite(handle, p + done, count - done, offset + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return static_cast<int32_t>(done);
}

// A null high with low -10 and whence 2 goes to 10 bytes before the end; with high given, the two
// parts form one 64-bit distance. The result carries the low 32 bits, so position 3000000000 reads
// as -1294967296.
int32_t bksXpos(int handle, int32_t low, int32_t* high, int whence) {
    int64_t offset = Join(low, high);
    if (!high) offset = low;  // without a high part the low part is a signed distance
    const int w = whence == 0 ? SEEK_SET : (whence == 1 ? SEEK_CUR : SEEK_END);
    const off_t pos = ::lseek(handle, offset, w);
    if (pos < 0) return -1;
    if (high) *high = static_cast<int32_t>(static_cast<uint64_t>(pos) >> 32);
    return static_cast<int32_t>(static_cast<uint32_t>(pos));
}

// Failure sets both halves to all ones, which no real length gives, as file sizes are never
// negative.
uint32_t bksXlen(int handle, uint32_t* high) {
    struct stat st;
    if (::fstat(handle, &st) != 0) {
        if (high) *high = 0xFFFFFFFFu;
        return 0xFFFFFFFFu;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    if (high) *high = static_cast<uint32_t>(size >> 32);
    return static_cast<uint32_t>(size);
}

// Only grows a file: a smaller size is refused with -2 and an equal one is a success without any
// change. Both ways of growing leave the file position at the new end.
int bksXchsize(int handle, int32_t low, int32_t* high) {
    const auto wanted = static_cast<uint64_t>(Join(low, high));
    struct stat st;
    if (::fstat(handle, &st) != 0) return BsErr(nullptr);
    const auto current = static_cast<uint64_t>(st.st_size);
    if (wanted < current) return -2;
    if (wanted == current) return 0;
    // Extending with ftruncate writes no data, and the new range reads as zeros. Disk space is
    // then generally claimed only when the range is written, so a full disk may show up at that
    // later write.
    if (odstore::InitializeFileSetting().load() <= 0) {
        if (::lseek(handle, static_cast<off_t>(wanted), SEEK_SET) < 0) return -1;
        if (::ftruncate(handle, static_cast<off_t>(wanted)) != 0) return BsErr(nullptr);
        return 0;
    }
    const unsigned char* fill = FillBytes();
    uint64_t at = current;
    while (at < wanted) {
        // Growing from 1000 to 110000 bytes writes pieces of 51200, 51200 and 6600.
        const auto piece = static_cast<std::size_t>(std::min<uint64_t>(FillPiece, wanted - at));
        ssize_t n;
        do {
            n = ::pwrite(handle, fill, piece, static_cast<off_t>(at));
        } while (n < 0 && errno == EINTR);
        // A short write ends the growth as a failure, and the bytes already added stay in the
        // file.
        if (n != static_cast<ssize_t>(piece)) return -1;
        at += piece;
    }
    ::lseek(handle, static_cast<off_t>(wanted), SEEK_SET);
    return 0;
}

int bksSyncBufOfFile(int& handle, const char*, int) {
    // The data and what reading it back needs (the size among it); times are not waited for.
    if (::fdatasync(handle) != 0) return BsErr(nullptr);
    return 0;
}

// Whole seconds only, so two changes within the same second give the same time. On failure time is
// left untouched.
int bksModificationTime(int fileNumber, int64_t& time) {
    struct stat st;
    if (::fstat(fileNumber, &st) != 0) return BsErr(nullptr);
    time = static_cast<int64_t>(st.st_mtime);
    return 0;
}

int bksFileHandle(FILE* stream) { return stream ? ::fileno(stream) : -1; }

int bksNeedsFlush() { return 1; }
int bksBeginSystemTransaction() { return 0; }
int bksCommitSystemTransaction() { return 0; }
int bksAbortSystemTransaction() { return 0; }

// Only the read (4) and write (2) bits are passed on, and with neither set the test is for
// existence alone. The detailed code goes to the debug message; callers just get 0 or -1.
int bksaccess(const char* path, uint32_t mode) {
    if (path && ::access(path, static_cast<int>(mode & 6)) == 0) return 0;
    if (!path) errno = ENOENT;
    uint32_t os = 0;
    const int code = BsErr(&os);
    RunTimeDebug("bksaccess '%s' with mode %d failed (%d --> %d)", path ? path : "",
                 static_cast<int>(mode), static_cast<int>(os), code);
    return -1;
}

int bksdelet(const char* path) {
    if (::unlink(path) != 0) return BsErr(nullptr);
    return 0;
}

// Device and inode together identify a file, and links are followed. 0 also covers the case where
// either path cannot be examined.
int bksSameFile(const char* first, const char* second) {
    struct stat a, b;
    if (!first || !second || ::stat(first, &a) != 0 || ::stat(second, &b) != 0) return 0;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino ? 1 : 0;
}

int bkscopy(const char* from, const char* to) {
    const int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return BsErr(nullptr);
    // A target that is the source under another name (a link, "./", a second mount) would be
    // emptied before it is read: refused before anything is written.
    struct stat source, target;
    // A target that does not exist fails the stat, which simply means there is nothing to collide
    // with.
    if (::fstat(in, &source) == 0 && ::stat(to, &target) == 0 && source.st_dev == target.st_dev &&
        source.st_ino == target.st_ino) {
        ::close(in);
        return BKS_ERR_SAME_FILE;
    }
    // The copy is written under a name of its own beside the target and renamed onto it only
    // when complete and synced: a failed or killed copy never leaves a part under the target's
    // name, and an existing target stays whole until then.
    std::string part = std::string(to) + ".XXXXXX";
    // The call replaces the X letters inside part, so the rename and the unlink below use the real
    // name. Being in the target's directory keeps the rename within one file system.
    const int out = ::mkostemp(part.data(), O_CLOEXEC);
    if (out < 0) {
        const int r = BsErr(nullptr);
        ::close(in);
        return r;
    }
    std::vector<char> buffer(65536);
    int r = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            r = BsErr(nullptr);
            break;
        }
        if (n == 0) break;
        if (bkswrite(out, buffer.data(), static_cast<int>(n)) != n) {
            r = BsErr(nullptr);
            if (r == 0) r = BKS_ERR_DISK_FULL;
            break;
        }
    }
    // Must come before the rename: otherwise a crash could leave the target's name on data that
    // never reached the disk.
    if (r == 0 && ::fsync(out) != 0) r = BsErr(nullptr);
    ::close(in);
    // Some file systems report a failed write only at close, so its result counts, but an earlier
    // error is kept.
    if (::close(out) != 0 && r == 0) r = BsErr(nullptr);
    if (r == 0 && ::rename(part.c_str(), to) != 0) r = BsErr(nullptr);
    if (r != 0) {
        ::unlink(part.c_str());
        return r;
    }
    // An error from here comes after the rename: the target already holds the new content, only
    // the durability of its name is unconfirmed.
    return odstore::SyncDirectoryOf(to);
}

int bkssyncdir(const char* path) { return path ? odstore::SyncDirectoryOf(path) : BKS_ERR_PARAMETER; }

// Never replaces an existing target, which gives BKS_ERR_EXISTS instead.
int bksrename(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the no-replace rename: a hard link refuses an existing target.
        if (::link(from, to) != 0) return BsErr(nullptr);
        // Between the link and this unlink the file has both names. If the unlink fails, both
        // remain and the error is returned.
        if (::unlink(from) != 0) return BsErr(nullptr);
        return 0;
    }
    return BsErr(nullptr);
}

int bksmkdir(const char* path) {
    if (::mkdir(path, 0700) != 0) return BsErr(nullptr);
    return 0;
}

int bksrmdir(const char* path) {
    if (::rmdir(path) == 0) return 0;
    uint32_t os = 0;
    const int code = BsErr(&os);
    RunTimeDebug("bksrmdir '%s' failed (%d --> %d)", path, static_cast<int>(os), code);
    return code;
}

// The working directory belongs to the whole process, so this changes how relative paths resolve
// in every thread. The debug message is sent on success as well, with both codes 0.
int bkschdir(const char* path) {
    int code = 0;
    uint32_t os = 0;
    if (::chdir(path) != 0) code = BsErr(&os);
    RunTimeDebug("bkschdir '%s' %s (%d --> %d)", path, code ? "failed" : "ok",
                 static_cast<int>(os), code);
    return code;
}

char* bksgetcwd(char* buffer, uint32_t size) {
    if (!buffer || size == 0) return buffer;
    if (!::getcwd(buffer, size)) buffer[0] = '\0';
    return buffer;
}

int bksisdir(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

// Just the first two characters decide, so "c:x" counts as absolute.
int bksIsAbsolutePath(const char* path) {
    if (!path || !path[0]) return 0;
    if (IsSeparator(path[0])) return 1;
    return path[1] == ':' ? 1 : 0;
}

// Resolves by text, so the path need not exist and links are not followed: with "/x" as working
// directory, "a\..\b" becomes "/x/b".
char* bksabspath(const char* path, char* buffer, int size) {
    if (!path) return nullptr;
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(p.empty() ? "." : p, ec);
    if (ec) return nullptr;
    std::string text = abs.lexically_normal().string();
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    // A result that does not fit with its terminating zero is refused, not cut, and the buffer
    // stays unchanged.
    if (!buffer || size <= 0 || text.size() + 1 > static_cast<std::size_t>(size)) return nullptr;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

// "c:\dir\a.tar.gz" splits into "c:", "\dir\", "a.tar" and ".gz". The directory keeps its last
// separator and the extension its dot, so bksmkpath can join the parts again without adding any.
void bkssplitpath(const char* path, char* drive, char* dir, char* name, char* ext) {
    std::string p = path ? path : "";
    std::string d, di, n, e;
    if (p.size() >= 2 && p[1] == ':') {
        d = p.substr(0, 2);
        p = p.substr(2);
    }
    const auto slash = p.find_last_of("/\\");
    if (slash != std::string::npos) {
        di = p.substr(0, slash + 1);
        p = p.substr(slash + 1);
    }
    // Searched after the directory is taken off, so a dot in a directory name does not count.
    // ".profile" gives an empty name and the extension ".profile".
    const auto dot = p.find_last_of('.');
    if (dot != std::string::npos) {
        n = p.substr(0, dot);
        e = p.substr(dot);
    } else {
        n = p;
    }
    CopyCut(drive, d, BKS_MAX_DRIVE);
    CopyCut(dir, di, BKS_MAX_DIR);
    CopyCut(name, n, BKS_MAX_FNAME);
    CopyCut(ext, e, BKS_MAX_EXT);
}

// Adds only the separators that are missing: "c", "\dir", "a" and "txt" give "c:\dir/a.txt". path
// must have room for BKS_MAX_PATH bytes.
void bksmkpath(char* path, const char* drive, const char* dir, const char* name, const char* ext) {
    if (!path) return;
    std::string out;
    if (drive && drive[0]) {
        out += drive;
        if (out.back() != ':') out += ':';
    }
    if (dir && dir[0]) {
        out += dir;
        if (!IsSeparator(out.back())) out += '/';
    }
    if (name) out += name;
    if (ext && ext[0]) {
        if (ext[0] != '.') out += '.';
        out += ext;
    }
    CopyCut(path, out, BKS_MAX_PATH);
}

// Fills the six X letters in place. The name is found unused but not created, so the caller still
// has to create it, for which BKS_CREATE refuses a name taken meanwhile.
char* bkstmpname(char* templ) {
    if (!templ) return nullptr;
    const std::size_t len = std::strlen(templ);
    if (len < 6 || std::strcmp(templ + len - 6, "XXXXXX") != 0) return nullptr;
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::mt19937 random(device());
    std::uniform_int_distribution<int> pick(0, 35);
    for (int attempt = 0; attempt < 10000; ++attempt) {
        for (std::size_t i = len - 6; i < len; ++i) templ[i] = letters[pick(random)];
        struct stat st;
        // lstat does not follow links, so a link to nowhere counts as taken. Errors other than
        // ENOENT do not prove the name free, and another one is tried.
        if (::lstat(templ, &st) != 0 && errno == ENOENT) return templ;
    }
    // Restores the pattern so that the caller can use the same template again.
    std::memcpy(templ + len - 6, "XXXXXX", 6);
    return nullptr;
}
