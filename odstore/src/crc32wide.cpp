// The recovery file's checksum over sizes beyond 32 bits, in pieces through odbasics.

#include "crc32wide.h"

#include <odbasics/checksum.h>

#include <algorithm>

namespace odstore {

uint32_t Crc32Wide(const unsigned char* data, uint64_t length, uint32_t previous) {
    if (data == nullptr || length == 0) return previous;
    uint32_t crc = previous;
    while (length > 0) {
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>(length, uint64_t{1} << 30));
        crc = CalcCheckSum(data, piece, &crc);
        data += piece;
        length -= piece;
    }
    return crc;
}

}  // namespace odstore
