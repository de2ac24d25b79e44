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
