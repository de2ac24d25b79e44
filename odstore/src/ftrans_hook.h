// Test hook of the outermost commit. A test installs a process-wide function that the commit calls
// at fixed points, to kill the process there or to make an in-place write fail. Nothing outside
// the tests installs it.
#pragma once

#include <odstore/odstore_export.h>

#include <cstdint>

enum FtCommitPoint : int {
    FT_POINT_SECTIONS_WRITTEN = 1,  // the commit's log record written whole, not synchronised
    FT_POINT_COMMIT_POINT = 2,      // the record synchronised; nothing written in place
    FT_POINT_IN_PLACE_WRITE = 3,    // before an in-place write of one shadow block (index: count)
    FT_POINT_IN_PLACE_DONE = 4,     // every file written in place (not synchronised yet)
    FT_POINT_DATA_SYNCED = 5,       // data files synchronised, the log not yet started again
    FT_POINT_LOG_RESTARTED = 6,     // the header's new base synchronised: the log holds nothing
    FT_POINT_LOG_GROWN = 7,         // the log extended with zeros, its record not yet written
    FT_POINT_CHECKPOINT_LOGGED = 8, // a checkpoint's images synchronised, nothing written in place
};

// Returns 0 to go on; a negative value makes an in-place write, or at FT_POINT_SECTIONS_WRITTEN
// the record's sync, fail with that code.
using FtCommitHook = int (*)(int point, uint32_t index);

ODSTORE_EXPORT FtCommitHook FtSetCommitHook(FtCommitHook hook);
int FtCallCommitHook(int point, uint32_t index);
