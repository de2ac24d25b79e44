#pragma once
// Services used inside the kernel only: error logs, message file, data file paths, allocation and the
// tolerance helpers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tg/tg_types.h"

// Looks the keyword up in the message file "TGMSG.DAT" and appends its text, the location and the
// number to the error log "TGERR.DAT" (both in MSG of the data directory). Silent when a file cannot
// be opened or the keyword is unknown.
void tg_report_error(const char* keyword, int16_t number, const char* location);

// Appends "Memory Error: <location>" to "tgerr.dat" in the data directory.
void tg_report_memory_error(const char* location);

// Opens MSG/<name> of the data directory (the bare name when the directory is empty) in text mode.
FILE* tg_open_message_file(const char* name, const char* mode);

// Writes the data directory into buffer (size bytes) and appends name when the whole path with its
// terminator fits; with a null name only the directory. → 1 when the path is complete, else 0.
int tg_data_file_path(const char* name, size_t size, char* buffer);

// Zeroed heap memory; on failure reports the memory error of location and returns null. A block
// of up to 512 bytes may be one the thread gave back through tg_release.
void* tg_alloc(size_t size, const char* location);

// Gives a block of the C library's heap back (null: nothing): one of up to 512 usable bytes is
// kept in the thread's cache for the next tg_alloc of its size class, within the cache's bounds;
// any other goes to std::free. Every kernel block may come here, whoever made it.
void tg_release(void* block);

// Test hook: makes the allocation after `count` more succeed fail (negative: never fail).
void tg_test_fail_allocation_after(int count);

// Tolerance band of a value: 1e-7·|v| + 1e-7.
inline double tg_tol(double v)
{
    return TG_EPS * std::fabs(v) + TG_EPS;
}

inline bool tg_zero(double v)
{
    return std::fabs(v) <= TG_EPS;
}

// |x - v| within the band of v.
inline bool tg_equal(double x, double v)
{
    return std::fabs(x - v) <= tg_tol(v);
}

// Brings a huge value near the range of one period first, so that period-by-period reduction loops
// end (non-finite values are left to the caller's arithmetic).
inline double tg_prereduce(double a, double period)
{
    if (std::isfinite(a) && std::fabs(a) > 1e6 * period)
        a = std::fmod(a, period);
    return a;
}

// The offset (ox, oy) of a point at distance along the direction angle (radians, any turn): the
// angle is brought into [0, 2π) and its quadrant's axis taken as the base, so that angles on an
// axis give exact offsets.
void tg_polar_offset(double angle, double distance, double* ox, double* oy);
