// CRC-32 of the recovery file: the sum of odbasics' CalcCheckSum (reflected polynomial
// 0xEDB88320, start value all ones, result inverted, a previous sum continues it) over lengths
// beyond 32 bits, with runs of 64 bytes and more folded by carry-less multiplication where the
// processor has it, since every byte of every commit passes through it.
#pragma once

#include <odstore/odstore_export.h>

#include <cstdint>

namespace odstore {

// CRC-32 of length bytes continuing previous (0 starts a new sum); null data or length 0 gives
// previous back.
ODSTORE_EXPORT uint32_t Crc32Wide(const unsigned char* data, uint64_t length, uint32_t previous);

// The sum of two pieces joined, from the sum of the first, the sum of the second (started
// afresh) and the length of the second: what Crc32Wide of the first continued over the second
// gives, without the bytes. The recovery file's header comes first in its sum, so a header
// that announces more sections is summed again and joined to the sum of the sections kept.
ODSTORE_EXPORT uint32_t Crc32Combine(uint32_t first, uint32_t second, uint64_t secondLength);

}  // namespace odstore
