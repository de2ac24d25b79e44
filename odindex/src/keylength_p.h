// The stored length of a variable key component, measured within the bytes a key holds: the
// service's key comparison and the order of a transaction's pending entries use it on keys cut
// at their last component or made by others, whose length words may announce more than follows.
#pragma once

#include <odindex/zivdefs.h>

#include <odbasics/memfile.h>
#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <cstdint>

namespace odindex {

// The type's stored length of component c at key, read from at most available bytes (and not
// beyond the component), as if zero bytes followed them; clamped to 0 .. c.length. The type
// measures a memory file holding the bytes, which never reads past its end.
inline int VariableComponentLength(const OdTypeMgr& types, const membdsc_t& c, const uint8_t* key,
                                   int available, uint8_t mode) {
    const int held = std::min<int>(available, c.length);
    if (held <= 0) return 0;
    constexpr int kPadding = 4;  // a length word and a code-set byte read as zeros past the end
    uint8_t scratch[255 + kPadding] = {};
    std::copy(key, key + held, scratch);
    MemFile bytes;
    if (bytes.Put(scratch, 0, held + kPadding) != held + kPadding) return 0;
    bytes.Seek(0, 0, nullptr);
    const int32_t length =
        types.DiskLenGetFromMemFile(static_cast<char>(c.type), &bytes, mode, c.count);
    return std::clamp<int32_t>(length, 0, c.length);
}

}  // namespace odindex
