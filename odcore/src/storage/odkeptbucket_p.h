// The bucket of a class number as a load finds it, kept by each thread: the bucket map's mark
// moves with every bucket registered, every map of buckets closed and every object manager
// destroyed, so that a bucket found under one value of the mark is the map's answer for the same
// manager and number while the mark stands (src/storage/odmgr.cpp, odmgrobjects.cpp). Private to
// odcore's storage code and its tests.
#pragma once

#include <odcore/odcore_export.h>

#include <atomic>
#include <cstdint>

namespace odbucketmap {

// The mark's cell; never goes back, never 0.
extern std::atomic<uint64_t> mapMark;

inline uint64_t MapMark() { return mapMark.load(std::memory_order_acquire); }

// Every bucket kept before is looked up again at its next use. Called under the map's section,
// before a change that can take a bucket away and after every change.
inline void MapChanged() { mapMark.fetch_add(1, std::memory_order_acq_rel); }

}  // namespace odbucketmap

// Kept buckets on (the default) or off, for every thread: off, every load and store asks the map.
ODCORE_EXPORT void OdSetKeptBucket(bool on);
// The loads and stores of the calling thread whose bucket the kept one gave so far.
ODCORE_EXPORT uint64_t OdKeptBucketAnswers();
