// The order of object ids and references that the object manager's sorted lists keep, in line
// for their searches: the sign is that of OdObjId::operator!= and OdRef::operator!= (high word,
// low word, then the database number); the block number and the class id do not count.
#pragma once

#include <odtypes/odobjid.h>

inline int OrderOfIds(const OdObjId& a, const OdObjId& b) {
    if (a.GetHigh() != b.GetHigh()) return a.GetHigh() > b.GetHigh() ? 1 : -1;
    if (a.GetLow() != b.GetLow()) return a.GetLow() > b.GetLow() ? 1 : -1;
    return 0;
}

inline int OrderOfRefs(const OdRef& a, const OdRef& b) {
    if (const int r = OrderOfIds(a.GetObjId(), b.GetObjId())) return r;
    if (a.GetDatabase() != b.GetDatabase()) return a.GetDatabase() > b.GetDatabase() ? 1 : -1;
    return 0;
}

// The same order as one unsigned number: high word in bits 48-63, low word in bits 16-47,
// database number in bits 0-15. Two references compare as their keys do, and equal keys are
// equal references by OrderOfRefs.
inline uint64_t RefOrderKey(const OdRef& ref) {
    const OdObjId& id = ref.GetObjId();
    return (uint64_t{id.GetHigh()} << 48) | (uint64_t{id.GetLow()} << 16) | ref.GetDatabase();
}
