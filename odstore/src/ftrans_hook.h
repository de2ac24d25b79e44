// Test hook of the outermost commit. A test installs a process-wide function that the commit calls
// at fixed points, to kill the process there or to make an in-place write fail. Nothing outside
// the tests installs it.
#pragma once

#include <odstore/odstore_export.h>

#include <cstdint>

enum FtCommitPoint : int {
    FT_POINT_SECTIONS_WRITTEN = 1,  // recovery sections written, complete flag not yet set
    FT_POINT_COMMIT_POINT = 2,      // complete recovery file synchronised; nothing written in place
    FT_POINT_IN_PLACE_WRITE = 3,    // before an in-place write of one shadow block (index: count)
    FT_POINT_IN_PLACE_DONE = 4,     // every file written in place (not synchronised yet)
    FT_POINT_DATA_SYNCED = 5,       // data files synchronised, recovery file not yet emptied
};

// Returns 0 to go on; a negative value makes an in-place write fail with that code.
using FtCommitHook = int (*)(int point, uint32_t index);

ODSTORE_EXPORT FtCommitHook FtSetCommitHook(FtCommitHook hook);
int FtCallCommitHook(int point, uint32_t index);
