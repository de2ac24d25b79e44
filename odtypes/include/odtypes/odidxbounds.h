#pragma once
// The lower and upper key of one index comparison, in the index's stored form, with their lengths
// and compare operations. The query optimiser makes it (the kernel's OdTreeBounds embeds it) and
// hands it to the bound evaluation of the type table (OdTypeMgr::EvalAndBound), which fills the
// keys; the same record carries the smallest and largest key of an index when the optimiser
// passes it as the key range. A null key means the walk is open on that side.
//
// Compare operations are 16-bit sets of bits: 1 equal, 2 less, 4 greater (3 less-or-equal,
// 5 greater-or-equal, 6 not-equal, 7 always); bit value 8 keeps a comparison out of every merging
// of bounds. Bounds are inclusive as the evaluation builds them: it leaves lowerOp 5 and upperOp 3.
//
// Ownership: the record never allocates or frees a key. Keys that the bound evaluation stores here
// are allocated with new[] (uint8_t) and belong to whoever embeds the record (a comparison element
// of a query tree), which frees them with delete[]; copies of the record in lists only borrow them.
#include <cstdint>

// The longest key, in bytes, that a bound may hold.
inline constexpr int32_t OdINDEX_MAX_KEYLEN = 254;

// Compare-operation bits of bounds and comparisons.
inline constexpr uint16_t OdCMPOP_EQUAL = 0x01;
inline constexpr uint16_t OdCMPOP_LESS = 0x02;
inline constexpr uint16_t OdCMPOP_GREATER = 0x04;
inline constexpr uint16_t OdCMPOP_NO_MERGE = 0x08;
inline constexpr uint16_t OdCMPOP_LESS_EQUAL = OdCMPOP_LESS | OdCMPOP_EQUAL;        // 3
inline constexpr uint16_t OdCMPOP_GREATER_EQUAL = OdCMPOP_GREATER | OdCMPOP_EQUAL;  // 5

class OdIdxBounds {
 public:
  OdIdxBounds() = default;

  uint8_t* lower = nullptr;                  // lower key in stored form; null: open at the bottom
  uint8_t* upper = nullptr;                  // upper key in stored form; null: open at the top
  uint8_t lowerLen = 0;                      // bytes of the lower key
  uint8_t upperLen = 0;                      // bytes of the upper key
  uint16_t lowerOp = OdCMPOP_GREATER_EQUAL;  // compare operation of the lower bound
  uint16_t upperOp = OdCMPOP_LESS_EQUAL;     // compare operation of the upper bound
};
