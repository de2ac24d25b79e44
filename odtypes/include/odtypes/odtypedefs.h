#pragma once
// Fixed-width names of the numeric value types of the type table (type ids 5, 6, 10 and 14).
#include <cstdint>

using OdByte = uint8_t;
using OdWord = uint16_t;
using OdDWord = uint32_t;
using BlockId = uint32_t;

// Code-set and language ids (OdCS_..., OdLANG_..., 255 = the process default) and the 8-bit /
// 16-bit test come from odintl.
#include <odintl/odcodeset.h>
#include <odintl/odlanguage.h>

// Compare operation flags of string comparisons.
inline constexpr uint16_t OdCMP_PLAIN = 0x10;          // no wildcards
inline constexpr uint16_t OdCMP_IGNORE_CASE = 0x20;
inline constexpr uint16_t OdCMP_IGNORE_ACCENT = 0x40;
inline constexpr uint16_t OdCMP_SKIP_SPACES = 0x80;
inline constexpr uint16_t OdCMP_STRICT = 0x100;
inline constexpr uint16_t OdCMP_SKIP_SYMBOLS = 0x200;
inline constexpr uint16_t OdCMP_DEFAULT = 0xFFFF;      // the process default compare operation
