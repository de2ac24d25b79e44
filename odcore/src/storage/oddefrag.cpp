// Defragmentation of a data file: conversion of an old free store, merging of its areas and
// compression of the file, each on request, then the cluster statistics.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odconfigstore.h>
#include <odcore/odexcept.h>
#include <odcore/odinit.h>
#include <odcore/odrootblock.h>

#include <odbasics/oderror.h>
#include <odstore/dodo.h>
#include <odsys/odmtobj.h>

#include <cstdio>

namespace {

// The kQuiet bits suppress the closing statistics, but only when no work bit is set.
enum : unsigned long {
    kConvert = 0x01,
    kMerge = 0x02,
    kCompress = 0x04,
    kWork = kConvert | kMerge | kCompress,
    kQuiet = 0x10 | 0x20 | 0x40,
};
constexpr uint32_t kCurrentFreeStore = 3;

// The result of Get is not examined: 128 stands when there is no root or configuration, or when
// Get leaves the value alone.
int32_t AdminCacheSize() {
    int32_t kilobytes = 128;
    OdRoot* root = *OdBase::ODAX();
    if (OdConfigStore* config = root ? root->GetConfig() : nullptr)
        config->Get(OdString("adminCacheSize"), kilobytes);
    return kilobytes;
}

// The two-call protocol of a free-store operation: the first call makes the state, the second
// works with the cache size set. The second call's result; the first's when it failed.
template <class State, class Call>
int RunTwice(DODO& file, Call call, int32_t kilobytes, State*& state) {
    // The state belongs to the caller, who frees it with FreeParam even after a failure; starting
    // from null lets the caller test whether there is one.
    state = nullptr;
    const int first = (file.*call)(state);
    if (first < 0 || !state) return first < 0 ? first : OdERR_OUT_OF_MEMORY;
    // Must be set between the two calls, since the state exists only after the first and the
    // second works with this size.
    state->transactionSize = static_cast<uint32_t>(kilobytes);
    return (file.*call)(state);
}

}  // namespace

// Runs the requested steps in the order convert, merge, compress. A step starts only while status
// is exactly 0, so a positive result also stops the later steps, yet still lets the statistics
// run. Without a root block only the cache size is reported and the result is 0.
int OdLocalAdmin::Defragment(unsigned long mode) {
    DODO* file = rootBlock ? rootBlock->GetFile() : nullptr;
    const int32_t kilobytes = AdminCacheSize();
    char text[128];
    std::snprintf(text, sizeof text, "Cache of : %ldKB used", static_cast<long>(kilobytes));
    ReportInfo(text, 0);
    if (base && base->GetExcept()) base->GetExcept()->Reset(0);
    int status = 0;

    if (file && (mode & kWork)) {
        if (mode & kConvert) {
            uint32_t version;
            {
                // The braces limit the lock to reading the version; it is released before the
                // conversion starts.
                OdAutoSync sync(file->GetMtObj());
                version = BlkGetVersion(file->handle);
            }
            // A file already at version 3 or above skips the conversion with status still 0, so a
            // requested merge goes ahead.
            if (version < kCurrentFreeStore) {
                ReportInfo("converting free store management", 0);
                BlkConvertState* state = nullptr;
                status = RunTwice(*file, &DODO::FSPConvert, kilobytes, state);
                if (state) file->FreeParam(state);
            }
        }
        if (status == 0 && (mode & kMerge)) {
            ReportInfo("merging free store management", 0);
            BlkMergeState* state = nullptr;
            status = RunTwice(*file, &DODO::FSPMerge, kilobytes, state);
            // The counts are read before FreeParam releases the state. With 12 former and 5
            // current areas, 7 are reported as merged.
            if (status >= 0 && state) {
                const long before = state->formerAreas;
                const long after = state->currentAreas;
                std::snprintf(text, sizeof text, "Former number of areas: %ld", before);
                ReportInfo(text, status);
                std::snprintf(text, sizeof text, "Number of merged areas: %ld", before - after);
                ReportInfo(text, status);
                std::snprintf(text, sizeof text, "Current number of areas: %ld", after);
                ReportInfo(text, status);
            }
            if (state) file->FreeParam(state);
        }
        if (status == 0 && (mode & kCompress)) {
            BlkCompressState* state = nullptr;
            status = RunTwice(*file, &DODO::FSPCompress, kilobytes, state);
            if (state) file->FreeParam(state);
        }
    }

    // Mode 0 gives statistics and 0x10 alone gives none, while 0x12 gives them again because it
    // includes the merge bit.
    const bool statistics = !(mode & kQuiet) || (mode & kWork);
    if (status >= 0 && file && file->handle && statistics) {
        BlkStateParam* fileStatus = nullptr;
        // The first call, with a null pointer, provides the parameter block; the second works on
        // that block, and its result becomes the method's return value.
        file->Status(fileStatus);
        if (fileStatus) {
            status = file->Status(fileStatus);
            std::snprintf(text, sizeof text, "clustersize of datafile: %u",
                          static_cast<unsigned>(fileStatus->clusterSize));
            ReportInfo(text, 0);
            std::snprintf(text, sizeof text, "number of used cluster: %lu",
                          static_cast<unsigned long>(fileStatus->highestUsed));
            ReportInfo(text, 0);
            std::snprintf(text, sizeof text, "number of free cluster: %lu",
                          static_cast<unsigned long>(fileStatus->freeClusters));
            ReportInfo(text, 0);
            std::snprintf(text, sizeof text, "number of total cluster: %lu",
                          static_cast<unsigned long>(fileStatus->dataClusters));
            ReportInfo(text, 0);
            file->FreeParam(fileStatus);
        }
    }
    return status;
}
