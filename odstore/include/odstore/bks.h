// The operating-system file layer: plain functions over POSIX files, directories and paths. Every
// operating-system error leaves this layer as a code of the block-file family (-301 to -316),
// produced by BsErr from errno.
//
// 64-bit positions and sizes travel as a 32-bit low part by value and a pointer to a 32-bit high
// part, which the functions read and update.
#pragma once

#include <odstore/odstore_export.h>

#include <cstdint>
#include <cstdio>

// Mode word of bksopen. Other bits are ignored here.
enum : int {
    BKS_READ = 0x1,
    BKS_WRITE = 0x2,
    BKS_APPEND = 0x4,        // position at the end after opening
    BKS_CREATE = 0x8,        // create a new file; fails when it exists
    BKS_SHARE_MASK = 0x70,
    BKS_SHARE_NONE = 0x10,   // any value but 0x20 and 0x40 means no sharing
    BKS_SHARE_READ = 0x20,   // others may read
    BKS_SHARE_ALL = 0x40,    // others may read and write
};

// Codes of the block-file family produced here.
enum : int {
    BKS_ERR_EXISTS = -301,
    BKS_ERR_NOT_FOUND = -302,
    BKS_ERR_PATH_NOT_FOUND = -303,
    BKS_ERR_TOO_MANY_FILES = -304,
    BKS_ERR_ACCESS = -305,
    BKS_ERR_HANDLE = -306,
    BKS_ERR_PARAMETER = -307,
    BKS_ERR_DEVICE = -308,
    BKS_ERR_WRITE_PROTECT = -309,
    BKS_ERR_OPEN_MODE = -310,
    BKS_ERR_DISK_FULL = -313,
    BKS_ERR_LOCK = -314,
    BKS_ERR_SAME_FILE = -315,  // source and target of a copy are one file
    BKS_ERR_DRIVE_LOCKED = -316,
};

// Sizes of the parts written by bkssplitpath and of the path written by bksmkpath, terminator
// included; longer parts are cut.
inline constexpr int BKS_MAX_DRIVE = 3;
inline constexpr int BKS_MAX_DIR = 4096;
inline constexpr int BKS_MAX_FNAME = 1024;
inline constexpr int BKS_MAX_EXT = 1024;
inline constexpr int BKS_MAX_PATH = 4096;

// ---- Files ----

// Opens a file. Returns the descriptor, or -1 with error set (0 on success). Sharing bits become
// open-file-description locks: no lock with 0x40, otherwise a write lock when the file is opened
// for writing and a read lock when it is opened for reading only. A lock held by another open
// file gives -305. New files are created readable and writable by their owner only.
ODSTORE_EXPORT int bksopen(const char* path, int mode, int& error);
ODSTORE_EXPORT int bksclose(int handle);
ODSTORE_EXPORT int bksXclose(int handle, const char* name);

// Bytes transferred at the current position, or -1.
ODSTORE_EXPORT int32_t bksread(int handle, void* buffer, int count);
ODSTORE_EXPORT int32_t bkswrite(int handle, const void* buffer, int count);

// Bytes transferred at the 64-bit offset (high part required), or -1. The file pointer does not
// move. A short count is not an error here.
ODSTORE_EXPORT int32_t bksXread(int handle, int32_t low, int32_t* high, void* buffer,
                                uint32_t count);
ODSTORE_EXPORT int32_t bksXwrite(int handle, int32_t low, int32_t* high, const void* buffer,
                                 uint32_t count);

// Moves the file pointer: whence 0 from the start, 1 from the current position, other values
// from the end. Returns the new position's low part (high part through the pointer), or -1.
ODSTORE_EXPORT int32_t bksXpos(int handle, int32_t low, int32_t* high, int whence);

// File size: low part returned, high part through the pointer (may be null). All ones on failure.
ODSTORE_EXPORT uint32_t bksXlen(int handle, uint32_t* high);

// Extends the file to the 64-bit size (null high: 0). -2 for a size below the current one (files
// never shrink here); with the file-initialisation setting above 0 the added space is filled with
// 'X' bytes in pieces of 51,200 (a failed or short write: -1), otherwise the end of file is set
// (a failed move: -1; a failed truncate: the mapped code). 0 on success.
ODSTORE_EXPORT int bksXchsize(int handle, int32_t low, int32_t* high);

// Forces the file's data and size to disk (fdatasync): 0 or the mapped code. Name and the last
// argument are not used.
ODSTORE_EXPORT int bksSyncBufOfFile(int& handle, const char* name, int unused);

// Modification time (seconds since 1970) of the file of a runtime-library file number.
ODSTORE_EXPORT int bksModificationTime(int fileNumber, int64_t& time);
ODSTORE_EXPORT int bksFileHandle(FILE* stream);

// 1: the virtual file layer releases files on flush.
ODSTORE_EXPORT int bksNeedsFlush();

// Hooks for a platform with file-system transactions; they do nothing and return 0.
ODSTORE_EXPORT int bksBeginSystemTransaction();
ODSTORE_EXPORT int bksCommitSystemTransaction();
ODSTORE_EXPORT int bksAbortSystemTransaction();

// ---- Names and directories ----

// access(2): mode 0 existence, 2 write, 4 read, 6 both. 0 or -1; a failure is traced.
ODSTORE_EXPORT int bksaccess(const char* path, uint32_t mode);
ODSTORE_EXPORT int bksdelet(const char* path);
// Copies a file, replacing an existing target. The copy is written beside the target under a
// temporary name, synced and renamed onto the target only when complete (directory synced), so
// the target is either what it was or the whole copy. 0; -315 when the target is the source
// (same device and inode, whatever the names: nothing is written); errors of the system.
ODSTORE_EXPORT int bkscopy(const char* from, const char* to);
// 1 when both paths name one existing file (same device and inode after links), else 0.
ODSTORE_EXPORT int bksSameFile(const char* first, const char* second);
// Syncs the directory that holds path, so that a rename or creation in it is durable. 0 or the
// system's error.
ODSTORE_EXPORT int bkssyncdir(const char* path);
// Renames a file; an existing target makes it fail (-301).
ODSTORE_EXPORT int bksrename(const char* from, const char* to);
// Creates a directory (owner only).
ODSTORE_EXPORT int bksmkdir(const char* path);
ODSTORE_EXPORT int bksrmdir(const char* path);
ODSTORE_EXPORT int bkschdir(const char* path);
ODSTORE_EXPORT char* bksgetcwd(char* buffer, uint32_t size);
ODSTORE_EXPORT int bksisdir(const char* path);
// 1 for a path that begins with a slash or a backslash or has ':' as its second character.
ODSTORE_EXPORT int bksIsAbsolutePath(const char* path);
// Absolute form of the path with "." and ".." removed, written into the buffer; null for a null
// path or when it does not fit.
ODSTORE_EXPORT char* bksabspath(const char* path, char* buffer, int size);
// Splits a path (both '/' and '\' separate) into drive (with its colon), directory (with its
// trailing separator), base name and extension (with its dot). Null part pointers are skipped;
// parts are cut to the BKS_MAX_* sizes.
ODSTORE_EXPORT void bkssplitpath(const char* path, char* drive, char* dir, char* name, char* ext);
// Joins the parts into path (at most BKS_MAX_PATH bytes), adding a colon after the drive, a
// separator after the directory and a dot before the extension where missing.
ODSTORE_EXPORT void bksmkpath(char* path, const char* drive, const char* dir, const char* name,
                              const char* ext);
// Replaces the template's trailing six X so that no such file exists; null when impossible.
ODSTORE_EXPORT char* bkstmpname(char* templ);

// ---- Errors and diagnostics ----

// Maps the calling thread's errno to a database code; stores errno through the pointer.
ODSTORE_EXPORT int BsErr(uint32_t* osError);
// printf-style message through the message-box hook when debug/access is set.
ODSTORE_EXPORT void RunTimeDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
