#pragma once
// The kernel's record of the key bounds of one index search. The query optimiser creates it and
// hands it to the bound evaluation of the type table (OdTypeMgr::EvalAndBound), which reads and
// writes the four fields below; the same record carries the smallest and largest key of an index
// when the optimiser passes it as the key range. A null pointer means the bound is not set.
//
// The kernel owns this record and every other field of it: odtypes uses only these four. Keys
// that the bound evaluation stores here are allocated with new[] (uint8_t) and belong to the
// record's owner, which frees them with delete[].
#include <cstdint>

// The longest key, in bytes, that a bound may hold.
inline constexpr int32_t OdINDEX_MAX_KEYLEN = 254;

class OdIdxBounds {
 public:
  OdIdxBounds() = default;

  uint8_t* lowerBound = nullptr;  // key in stored form
  uint8_t* upperBound = nullptr;  // key in stored form
  uint8_t lowerLength = 0;        // bytes of the lower key
  uint8_t upperLength = 0;        // bytes of the upper key
};
