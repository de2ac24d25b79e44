// One stored value loaded from bytes that lie in one piece: the value load of a cache image
// (OdBufInfo::LoadValue) once it has found the bytes, shared with the direct load of a record's
// class part, which finds them once for the whole record. Private to odcore.
#pragma once

#include <odcore/odcore_export.h>

#include <odbasics/codec.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <cstdint>
#include <cstring>

// The size routines of the fixed-width numbers, which never read the value they measure.
inline bool OdSizeFromCountOnly(OdTypeSizeFunc size) {
    return size == &LongSizeGet || size == &ShortSizeGet || size == &DoubleSizeGet ||
           size == &IntSizeGet || size == &FloatSizeGet || size == &CharSizeGet;
}

// The codec's loads of those numbers, which in mode 1 (the stored order is the host's) copy
// the bytes as they are.
inline bool OdCopiesInMode1(OdTypeLoadFunc load) {
    return load == &LongStore || load == &ShortStore || load == &DoubleStore ||
           load == &IntLoad || load == &UnsignedLoad || load == &FloatStore || load == &CharStore;
}

// OdLoadValueFromBytes for a type whose size routine is not one of OdSizeFromCountOnly's
// (exported for the tests of the loads in line below).
ODCORE_EXPORT uint32_t OdLoadVariableValueFromBytes(const unsigned char* p, uint32_t avail, void* value,
                                      uint8_t type, const OdTypeMgr& tm, uint32_t count);

// What OdLoadValueFromBytes judges of a type row: whether its size routine is one of
// OdSizeFromCountOnly's and its load one of OdCopiesInMode1's, and the size such a routine
// gave for a count (it looks at nothing else). The verdict depends on those two routines and
// the count alone, so a caller that loads value after value (the direct read of a class part)
// keeps it for the routines and count it was judged for and judges again whenever a row names
// others or another count is asked. Made empty with OdValueRowVerdict{} (no member
// initialisers: a plan kept in a thread's slots holds verdicts and is zero at the thread's start
// without a constructor).
struct OdValueRowVerdict {
    OdTypeSizeFunc size;
    OdTypeLoadFunc load;
    bool countOnly;
    bool copies;
    uint32_t count;  // the count width was measured for (countOnly only)
    int64_t width;   // size's answer for count, 0 before it was asked

    const OdValueRowVerdict& Of(const OdTypeEntry& row, uint32_t n) {
        if (row.SizeGet != size || row.Load != load || !size) {
            size = row.SizeGet;
            load = row.Load;
            countOnly = OdSizeFromCountOnly(row.SizeGet);
            copies = OdCopiesInMode1(row.Load);
            width = 0;
        }
        if (countOnly && (width == 0 || count != n)) {
            count = n;
            width = row.SizeGet(nullptr, 1, 1, n);
        }
        return *this;
    }
};

// Copies n bytes (the fixed widths of numbers in line).
inline void OdCopyValueBytes(void* value, const unsigned char* p, int64_t n) {
    switch (n) {
        case 2: std::memcpy(value, p, 2); break;
        case 4: std::memcpy(value, p, 4); break;
        case 8: std::memcpy(value, p, 8); break;
        default: std::memcpy(value, p, static_cast<size_t>(n)); break;
    }
}

// OdLoadValueFromBytes with the row's verdict at hand (judged for this very row and count).
inline uint32_t OdLoadValueFromBytesJudged(const unsigned char* p, uint32_t avail, void* value,
                                           uint8_t type, const OdTypeMgr& tm, uint32_t count,
                                           const OdTypeEntry& row,
                                           const OdValueRowVerdict& verdict) {
    if (!verdict.countOnly) return OdLoadVariableValueFromBytes(p, avail, value, type, tm, count);
    const int64_t n = verdict.width;
    if (n <= 0 || n > avail) return 0;
    if (value && verdict.copies) {
        OdCopyValueBytes(value, p, n);
        return static_cast<uint32_t>(n);
    }
    if (row.Load(value, p, 1, count) != n) return 0;
    return static_cast<uint32_t>(n);
}

// Loads count values of type (a valid type id) into value from p, where avail bytes of the
// image's data remain (the value must lie within them): the bytes consumed, 0 when the value
// cannot be read. A number of a fixed width (the codec's own size routines, which look only at
// the count) is measured without the padded copy of the general way. The row is
// judged afresh (OdLoadValueFromBytesJudged takes a verdict kept by the caller).
inline uint32_t OdLoadValueFromBytes(const unsigned char* p, uint32_t avail, void* value,
                                     uint8_t type, const OdTypeMgr& tm, uint32_t count) {
    const OdTypeEntry& row = tm.Entry(static_cast<char>(type));
    OdValueRowVerdict fresh{};
    return OdLoadValueFromBytesJudged(p, avail, value, type, tm, count, row,
                                      fresh.Of(row, count));
}
