// The data file's handle when what was read through it may be remembered against its change
// count (the record-block memo, the loaded extent entries). Private to src/storage.
#pragma once

#include <odcore/odbucket.h>

#include <odstore/blkfile.h>
#include <odstore/dodo.h>
#include <odstore/tbfile.h>

// Only a handle that holds the file's write lock sees every change of the file (another writer
// could move records unseen), and a reorganisation or conversion places records on its own
// terms: null then.
inline tbh_t* OdChangeTrackedFile(DODO* dataFile, uint16_t running) {
    if (running & OdRUNMODE_REWRITE) return nullptr;
    blkh_t* handle = dataFile ? dataFile->handle : nullptr;
    return handle && handle->file && handle->file->cache ? handle->file : nullptr;
}
