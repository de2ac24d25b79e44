#pragma once
// Walking a set of stored objects from its start, as the tables do when they fill: each element
// loaded in turn, handed to the caller and released again.
#include <odcore/odobjset.h>

// Calls each(object, index, count) for every element of set (a set of references or a class
// extent) in set order (index the element's
// position, count the set's size); each answers false to stop. → the final status: 0 when stopped,
// -2005 at the end of the set, any other a database error the caller reports.
template <class Set, class Each>
int WalkSet(Set& set, Each each) {
    const long count = static_cast<long>(set.GetNum());
    int status = set.Seek(0, OdSTART);
    while (status == 0) {
        const long index = set.GetCurrentPos();
        OdObject* loaded = nullptr;
        status = set.Get(loaded, 0, OdCURRENT);
        if (status != 0) break;
        const bool more = each(loaded, index, count);
        set.Unget(loaded);
        if (!more) return 0;
        status = set.Seek(1, OdCURRENT);
    }
    return status;
}
