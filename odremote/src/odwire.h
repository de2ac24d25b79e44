// The fixed-width fields of message headers, and bounded windows of a memory file.
#pragma once

#include <odbasics/codec.h>
#include <odbasics/memfile.h>

#include <algorithm>
#include <cstdint>

namespace odwire {

// Header fields in the codecs' host order (mode 1), which is the wire's little-endian order on
// every platform this engine builds for.
inline void Put16(unsigned char* p, uint16_t v) { ShortStore(p, &v, 1, 1); }
inline void Put32(unsigned char* p, uint32_t v) { LongStore(p, &v, 1, 1); }
inline uint16_t Get16(const unsigned char* p) {
    uint16_t v = 0;
    ShortStore(&v, p, 1, 1);
    return v;
}
inline uint32_t Get32(const unsigned char* p) {
    uint32_t v = 0;
    LongStore(&v, p, 1, 1);
    return v;
}

// The address of count bytes at offset when the file holds all of them; else null. The file's
// own position moves to offset (it is not used by the message layer).
inline unsigned char* At(MemFile* file, uint32_t offset, uint32_t count) {
    if (!file || offset > static_cast<uint32_t>(INT32_MAX)) return nullptr;
    if (count == 0) count = 1;  // a window of nothing still needs a valid address
    uint32_t available = count;
    unsigned char* p = file->Seek(static_cast<int32_t>(offset), 0, &available);
    return (p && available >= count) ? p : nullptr;
}

}  // namespace odwire
