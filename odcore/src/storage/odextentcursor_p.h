// The extent cursor of a bucket for the length of a scope (the class conversion and the bulk
// deletion of the object manager, the extent conversion of a bucket), and the entries of an
// extent read in one walk (the check, the reorganisation).
// Private to src/storage.
#pragma once

#include <odcore/odbucket.h>

#include <odbasics/oderror.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

class OdExtentCursor {
public:
    explicit OdExtentCursor(OdBucket* bucket)
        : bucket(bucket), cursor(bucket->CreateCru(OdEXTENT_INDEX)) {}
    ~OdExtentCursor() {
        if (cursor) bucket->DeleteCru(cursor);
    }
    OdExtentCursor(const OdExtentCursor&) = delete;
    OdExtentCursor& operator=(const OdExtentCursor&) = delete;
    // Null when the bucket could not make one.
    OdPositionSpec* Get() const { return cursor; }

private:
    OdBucket* bucket;
    OdPositionSpec* cursor;
};

// Hands every entry of an extent to visit in the walk's order (identity order). False when the
// walk fails before the end.
template <typename Visit>
bool OdWalkExtent(OdBucket* extentBucket, Visit&& visit) {
    OdExtentCursor cursor(extentBucket);
    if (!cursor.Get()) return false;
    OdRef entry;
    int step = extentBucket->SeekRead(cursor.Get(), 0, 0, entry, nullptr, nullptr, 0);
    while (step >= 0) {
        visit(entry);
        step = extentBucket->SeekRead(cursor.Get(), 1, 1, entry, nullptr, nullptr, 0);
    }
    return step == OdERR_END_OF_SET;
}

// An object's identity as one key.
inline uint64_t OdIdentityKey(uint32_t high, uint32_t low) { return uint64_t{high} << 32 | low; }

// The record position of every extent entry by identity, from one walk of the extent (the first
// entry of an identity, as a look-up finds it); with inOrder, also every entry in the walk's
// order. False when the walk fails before the end.
inline bool OdReadExtentBlocks(OdBucket* extentBucket,
                               std::unordered_map<uint64_t, uint32_t>& blocks,
                               std::vector<OdRef>* inOrder = nullptr) {
    return OdWalkExtent(extentBucket, [&](const OdRef& entry) {
        const OdObjId& id = entry.GetObjId();
        blocks.try_emplace(OdIdentityKey(id.GetHigh(), id.GetLow()), id.GetBlock());
        if (inOrder) inOrder->push_back(entry);
    });
}
