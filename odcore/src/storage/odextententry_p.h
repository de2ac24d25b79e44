// The reference an extent entry names, decoded from the entry's stored key (object identity) and
// datum (class identity) as a cursor step of a local bucket delivers it.
#pragma once

#include <odbasics/codec.h>
#include <odtypes/odobjid.h>
#include <odtypes/odtypemgr.h>

#include <cstdint>

// The stored length of one value of type in the host's order (mode 1), 0 without type manager
// or for a type without one: the room a cursor step gives a key or datum of that type.
inline uint32_t OdStepRoom(const OdTypeMgr* types, char type) {
    const int32_t n = types ? types->DiskLenGet(type, nullptr, 1, 1, 8) : 0;
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

// The current stored forms (no older form switched on for the loads) are decoded in line as
// OdObjIdLoad and OdClassIdLoad decode them in mode 1: the 10 bytes of an object id (block, low
// word, high half), the 4 of a class id (class, version); with an older form switched on the
// loads are called.
inline OdRef OdExtentEntryRef(const unsigned char* key, const unsigned char* data) {
    constexpr uint8_t kHostOrder = 1;
    OdObjId id;
    OdClassId classId;
    if (!Getodloadv2objids() && !Getodloadv2odregs()) {
        id = OdObjId(ShortLoadOne(key + 8, kHostOrder), LongLoadOne(key + 4, kHostOrder),
                     LongLoadOne(key, kHostOrder));
        classId = OdClassId(ShortLoadOne(data, kHostOrder), ShortLoadOne(data + 2, kHostOrder));
    } else {
        OdObjIdLoad(&id, key, kHostOrder, 1);
        OdClassIdLoad(&classId, data, kHostOrder, 1);
    }
    return OdRef(id, 0, classId);
}
