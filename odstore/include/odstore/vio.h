// Virtual file handles: small integer handles for files, with at most a configurable number of
// operating-system files open behind them. When the cap is reached the file opened longest ago is
// released and reopened at its old position on its next use. A file opened with a sharing lock
// (any sharing but BKS_SHARE_ALL) is never released that way: its descriptor carries the lock and
// stays open until vioClose or vioBackup; such files may open beyond the cap. Every handle carries a cluster size
// (a power of two) for the cluster calls. The handle table is process-wide and guarded by one
// mutex; every call is atomic with respect to the others.
#pragma once

#include <odstore/odstore_export.h>

#include <cstdint>

// Sets the cap on open operating-system files (initially 255); returns the previous cap.
ODSTORE_EXPORT int vioSetMaxOpenFiles(int cap);
// Opens a file with a bksopen mode; returns the handle (0 or more) or a negative code. Reopens
// use the mode without the create bit.
ODSTORE_EXPORT int vioOpen(const char* path, int mode);
// Closes the file and frees the handle: the close result, -1 for a missing handle.
ODSTORE_EXPORT int vioClose(int handle);
// Releases up to count operating-system files without a lock, oldest first: the last result, 0
// when none is open, -1 when every open one holds a lock.
ODSTORE_EXPORT int vioRelease(int count);
// Releases the handle's operating-system file (bksNeedsFlush) unless it holds a lock: the close
// result or 0.
ODSTORE_EXPORT int vioFlush(int handle);
// The stored path, or null for a missing handle.
ODSTORE_EXPORT const char* vioGetFilename(int handle);
// Current position (low 32 bits); a released file's saved position; -1 for a missing handle.
ODSTORE_EXPORT int32_t vioTell(int handle);
// Bytes transferred at the current position, or -1 (a negative code when a reopen fails).
ODSTORE_EXPORT int32_t vioRead(int handle, char* buffer, uint32_t count);
ODSTORE_EXPORT int32_t vioWrite(int handle, const char* buffer, uint32_t count);
ODSTORE_EXPORT int32_t vioXLseek(int handle, int32_t low, int32_t* high, int whence);
// File size (low part; high part through the pointer); the file pointer ends at the end.
ODSTORE_EXPORT uint32_t vioXFilesize(int handle, uint32_t* high);
ODSTORE_EXPORT int vioXChsize(int handle, int32_t low, int32_t* high);
// Complete transfer at the 64-bit position (advanced by count): 0; otherwise the mapped code of
// the operating-system error (-1 when there was none), the position unchanged.
ODSTORE_EXPORT int vioXRead(int handle, uint32_t* low, uint32_t* high, char* buffer,
                            uint32_t count);
ODSTORE_EXPORT int vioXWrite(int handle, uint32_t* low, uint32_t* high, const char* buffer,
                             uint32_t count);
// Forces the file's data to disk.
ODSTORE_EXPORT int vioSyncBuf(int handle);
// Backup mode: on non-zero saves the reopen mode and puts mode in its place, on 0 restores the
// saved mode; then releases the file. The release result, -1 for a missing handle.
ODSTORE_EXPORT int vioBackup(int handle, int on, int mode);
// Sets the cluster size to the lowest set bit of size and returns it; size 0 returns the current
// exponent unchanged; 0 for a missing handle.
ODSTORE_EXPORT uint32_t vioSetClusterSize(int handle, uint32_t size);
// count when count whole clusters moved at the cluster's offset; any other value is a failure.
ODSTORE_EXPORT int32_t vioCRead(int handle, uint32_t cluster, char* buffer, uint32_t count);
ODSTORE_EXPORT int32_t vioCWrite(int handle, uint32_t cluster, const char* buffer, uint32_t count);
// Moves the file pointer to the cluster: the cluster, or 0 on failure.
ODSTORE_EXPORT uint32_t vioCPos(int handle, uint32_t cluster);
// bksXchsize for clusters x cluster size bytes.
ODSTORE_EXPORT int vioCChSize(int handle, uint32_t clusters);
// Size in whole clusters; 0 for a missing handle. The file pointer ends at the end.
ODSTORE_EXPORT uint32_t vioCFilesize(int handle);
