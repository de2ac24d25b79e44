// One stored value loaded from bytes that lie in one piece: the value load of a cache image
// (OdBufInfo::LoadValue) once it has found the bytes, shared with the direct load of a record's
// class part, which finds them once for the whole record. Private to odcore.
#pragma once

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

// OdLoadValueFromBytes for a type whose size routine is not one of OdSizeFromCountOnly's.
uint32_t OdLoadVariableValueFromBytes(const unsigned char* p, uint32_t avail, void* value,
                                      uint8_t type, const OdTypeMgr& tm, uint32_t count);

// Loads count values of type (a valid type id) into value from p, where avail bytes of the
// image's data remain (the value must lie within them): the bytes consumed, 0 when the value
// cannot be read. A number of a fixed width (the codec's own size routines, which look only at
// the count) is measured without the padded copy of the general way.
inline uint32_t OdLoadValueFromBytes(const unsigned char* p, uint32_t avail, void* value,
                                     uint8_t type, const OdTypeMgr& tm, uint32_t count) {
    const OdTypeEntry& row = tm.Entry(static_cast<char>(type));
    if (!OdSizeFromCountOnly(row.SizeGet))
        return OdLoadVariableValueFromBytes(p, avail, value, type, tm, count);
    const int64_t n = row.SizeGet(p, 1, 1, count);
    if (n <= 0 || n > avail) return 0;
    if (value && OdCopiesInMode1(row.Load)) {
        std::memcpy(value, p, static_cast<size_t>(n));
        return static_cast<uint32_t>(n);
    }
    if (row.Load(value, p, 1, count) != n) return 0;
    return static_cast<uint32_t>(n);
}
