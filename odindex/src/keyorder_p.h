// Key order of the commonest key description, one component of unsigned bytes, without the
// general walk over descriptors: every node search compares some ten keys per level.
#pragma once

#include <odindex/idxmgm.h>
#include <odindex/tm.h>
#include <odindex/zivdefs.h>

#include "zivio_p.h"

#include <odtypes/odobjid.h>
#include <odtypes/odtypcmp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace odindex {

constexpr int kObjIdKeyLength = 10;  // a stored object identity: block, low and high words

// A component compared as plain unsigned bytes in ascending order.
inline bool PlainBytes(const membdsc_t& c) {
    return !(c.type & MEMB_GROUP) && c.cmp == &ByteCompare &&
           !(c.flags & (MEMB_VARIABLE | MEMB_DESCENDING));
}

// A component of one signed 64-bit integer that both keys hold whole (l1 and l2 bytes of it).
inline bool WholeInt64(const membdsc_t& c, int l1, int l2) {
    return c.cmp == &Int64Compare && c.count == 1 && l1 >= 8 && l2 >= 8;
}

// -1, 0 or 1 as the type's compare orders two such values: the high words (signed), then the low
// words (unsigned), each word (low first) in the byte order of mode.
inline int CompareInt64(const uint8_t* a, const uint8_t* b, uint8_t mode) {
    const auto h1 = static_cast<int32_t>(Ld32(a + 4, mode));
    const auto h2 = static_cast<int32_t>(Ld32(b + 4, mode));
    if (h1 != h2) return h1 < h2 ? -1 : 1;
    const uint32_t w1 = Ld32(a, mode), w2 = Ld32(b, mode);
    return w1 < w2 ? -1 : (w1 > w2 ? 1 : 0);
}

// A component of one signed 32-bit integer that both keys hold whole (l1 and l2 bytes of it).
inline bool WholeInt32(const membdsc_t& c, int l1, int l2) {
    return c.cmp == &LongCompare && c.count == 1 && l1 >= 4 && l2 >= 4;
}

// -1, 0 or 1 as the type's compare orders two such values, each in the byte order of mode.
inline int CompareInt32(const uint8_t* a, const uint8_t* b, uint8_t mode) {
    const auto v1 = static_cast<int32_t>(Ld32(a, mode));
    const auto v2 = static_cast<int32_t>(Ld32(b, mode));
    return v1 < v2 ? -1 : (v1 > v2 ? 1 : 0);
}

// A key of one signed 32-bit integer in ascending order, of a fixed length (a member index on a
// long, such as the application's codes).
inline bool Int32Key(const membdsc_t* d, int count) {
    return d && count == 1 && !(d[0].type & MEMB_GROUP) && d[0].cmp == &LongCompare &&
           d[0].count == 1 && d[0].length == 4 && !(d[0].flags & (MEMB_VARIABLE | MEMB_DESCENDING));
}

// A component of one signed 64-bit integer in ascending order, of a fixed length.
inline bool PlainInt64(const membdsc_t& c) {
    return !(c.type & MEMB_GROUP) && c.cmp == &Int64Compare && c.count == 1 && c.length == 8 &&
           !(c.flags & (MEMB_VARIABLE | MEMB_DESCENDING));
}

// How many 64-bit integers a key of this description is, when it is nothing else: one such
// component, or a group header spanning only such components (the index service's number keys
// and their compounds); 0 for every other description.
inline int Int64Parts(const membdsc_t* d, int count) {
    if (!d || count < 1) return 0;
    if (count == 1) return PlainInt64(d[0]) ? 1 : 0;
    if (!(d[0].type & MEMB_GROUP) || d[0].flags != count || d[0].length != 8 * (count - 1))
        return 0;
    return std::all_of(d + 1, d + count, [](const membdsc_t& c) { return PlainInt64(c); })
               ? count - 1
               : 0;
}

// A component of one stored object identity in ascending order (the extent's key): ten bytes,
// the block word (bytes 0..3) not part of the order.
inline bool PlainObjId(const membdsc_t& c) {
    return !(c.type & MEMB_GROUP) && c.cmp == &OdObjId::Compare && c.count == 1 &&
           c.length == kObjIdKeyLength && !(c.flags & (MEMB_VARIABLE | MEMB_DESCENDING));
}

// Whether a key description is one such identity.
inline bool ObjIdKey(const membdsc_t* d, int count) {
    return d && count == 1 && PlainObjId(d[0]);
}

// The 48-bit number of a stored identity's high and low words (bytes 4..9, little-endian):
// identities order as these numbers.
inline uint64_t ObjIdNumber(const uint8_t* at) {
    uint64_t x = 0;
    std::memcpy(&x, at + 4, 6);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = __builtin_bswap64(x) >> 16;
#endif
    return x;
}

// Two whole stored identities as the type's compare orders them (and with its answer, the
// difference of the most significant byte that differs): bytes 4..9 are one little-endian
// number, the identity's high and low words.
inline int CompareObjIds(const uint8_t* a, const uint8_t* b) {
    const uint64_t x = ObjIdNumber(a), y = ObjIdNumber(b);
    if (x == y) return 0;
    const int shift = (63 - __builtin_clzll(x ^ y)) & ~7;
    return static_cast<int>((x >> shift) & 0xFF) - static_cast<int>((y >> shift) & 0xFF);
}

// Two keys of parts whole 64-bit integers in the byte order of mode, component by component as
// the general walk over the descriptors orders them.
inline int CompareInt64Parts(const uint8_t* a, const uint8_t* b, int parts, uint8_t mode) {
    for (int i = 0; i < parts; ++i) {
        if (const int r = CompareInt64(a + 8 * i, b + 8 * i, mode); r != 0) return r;
    }
    return 0;
}

// -1, 0 or 1 as the first n bytes of a and b compare unsigned (n > 0).
inline int CompareBytes(const uint8_t* a, const uint8_t* b, int n) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (n == 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (n > 8) {
        // Longer keys mostly differ in their first eight bytes: those as a number first.
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
        a += 8;
        b += 8;
        n -= 8;
    }
#endif
    const int d = std::memcmp(a, b, static_cast<size_t>(n));
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// The bytes a stored key of an index and a key are compared by when their order is one of
// plain bytes (a single component of unsigned bytes: the bytes both hold, at most its count),
// else 0. Inline for the node search, which asks at every node it visits.
inline int PlainLength(const idxmgm_t* index, int storedLength, int keyLength) {
    if (index->descCount != 1 || !index->desc || !PlainBytes(index->desc[0]) || storedLength <= 0 ||
        keyLength <= 0)
        return 0;
    const membdsc_t& c = index->desc[0];
    return std::min({static_cast<int>(c.length), storedLength, keyLength, static_cast<int>(c.count)});
}

// Stored keys of an index (all of one length) compared with one key: TM::CompareKeys, decided
// once to be a comparison of bytes when the key description allows it.
class KeyProbe {
public:
    KeyProbe(const idxmgm_t* index, int storedLength, int keyLength, const uint8_t* key)
        : index(index), storedLength(storedLength), keyLength(keyLength), key(key) {
        if (const int n = PlainLength(index, storedLength, keyLength); n > 0) {
            plain = n;
        } else if (ObjIdKey(index->desc, index->descCount) && storedLength >= kObjIdKeyLength &&
                   keyLength >= kObjIdKeyLength) {
            // Both keys hold a whole identity: compared as one number, without the walk.
            objId = true;
        } else if (const int parts = Int64Parts(index->desc, index->descCount);
                   parts > 0 && storedLength >= 8 * parts && keyLength >= 8 * parts) {
            // Both keys hold every integer whole: compared as numbers, without the walk.
            int64Parts = parts;
            mode = index->file ? index->file->mode : 1;
        } else if (Int32Key(index->desc, index->descCount) && storedLength >= 4 && keyLength >= 4) {
            // Both keys hold the one 32-bit integer whole: compared as numbers, without the walk.
            int32 = true;
            mode = index->file ? index->file->mode : 1;
        }
    }
    // Bytes compared when the comparison is one of bytes, else 0.
    int Plain() const { return plain; }
    // Whether a comparison walks the key description (no shortcut of bytes or numbers applies).
    bool General() const { return plain == 0 && int64Parts == 0 && !objId && !int32; }
    const uint8_t* Key() const { return key; }
    // -1, 0 or 1 as the stored key at stored sorts before, with or after the key.
    int operator()(const uint8_t* stored) const {
        if (plain > 0) return CompareBytes(stored, key, plain);
        if (int64Parts > 0) return CompareInt64Parts(stored, key, int64Parts, mode);
        if (int32) return CompareInt32(stored, key, mode);
        if (objId) return CompareObjIds(stored, key);
        return TM::CompareKeys(index, storedLength, stored, keyLength, key);
    }

private:
    const idxmgm_t* index;
    int storedLength;
    int keyLength;
    const uint8_t* key;
    int plain = 0;  // bytes compared when the comparison is one of bytes
    int int64Parts = 0;  // integers compared when the keys are whole 64-bit integers
    uint8_t mode = 1;    // the file's byte order of those integers
    bool objId = false;  // both keys are whole stored object identities
    bool int32 = false;  // both keys hold their one 32-bit integer whole
};

}  // namespace odindex
