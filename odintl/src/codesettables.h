#pragma once
// The built-in 8-bit code sets as arrays of 256 Unicode values, indexed by the code. Codes 0x00 to
// 0x7F map to themselves in all four sets.

#include <array>

namespace odintl_tables {

extern const std::array<char16_t, 256> kAnsiToUnicode;
extern const std::array<char16_t, 256> kMacToUnicode;
extern const std::array<char16_t, 256> kNextToUnicode;
extern const std::array<char16_t, 256> kOs2ToUnicode;

}  // namespace odintl_tables
