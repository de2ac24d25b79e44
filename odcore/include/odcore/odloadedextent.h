// The entries of a class extent read in one walk, for a run of look-ups of many of its objects
// (a dictionary's full open brings the reference of every member it loads up to date through
// the all-objects extent): each look-up is a bisection here instead of a descent of the index.
//
// The entries hold only for the data file's handle and its change count at the walk (every
// write and every discarded transaction level counts; see tbh_t::changes) and for the
// transaction resource that walked (an index shows a resource the entries of its own open
// levels); the bucket drops them when it enters or removes an extent entry itself. The owner
// uses it under its extent's section.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odobjid.h>

#include <cstdint>
#include <vector>

class ODCORE_EXPORT OdLoadedExtent {
public:
    // Takes the entries of a walk in the extent's order (identity order) as read on file while it
    // reported changes, by resource.
    void Load(std::vector<OdRef> walked, const void* file, uint32_t changes, const void* resource);
    void Clear();
    bool IsLoaded() const { return loaded; }
    // Whether the entries still answer for a look-up on file at changes by resource.
    bool Holds(const void* onFile, uint32_t changesNow, const void* by) const {
        return loaded && onFile == file && changesNow == changes && by == resource;
    }
    // The first entry of id's identity (the block word is no part of it), or null.
    const OdRef* Find(const OdObjId& id) const;

private:
    static uint64_t KeyOf(const OdObjId& id) { return uint64_t{id.GetHigh()} << 32 | id.GetLow(); }

    std::vector<OdRef> entries;
    bool loaded = false;
    const void* file = nullptr;
    uint32_t changes = 0;
    const void* resource = nullptr;
};
