// Search keys of extents and buckets: one component of a key in memory form (OdSrchSpec; arrays
// of it form compound keys, one record per component in the order of the index's components)
// and one key of a multiple look-up (OdSearchCriteria). Plain records: nothing they point to is
// owned.
#pragma once

#include <cstdint>

class OdSrchSpec {
public:
    char typeId = 0;         // type manager type id: 11 OdString, 15 OdObjId, 16 OdClassId, ...
    void* value = nullptr;   // the value in memory form
    uint32_t count = 1;      // values of that type at value
};

class OdSearchCriteria {
public:
    OdSrchSpec* specs = nullptr;  // the key's components
    uint16_t specCount = 0;
    uint16_t searchMode = 0;      // handed to the bucket's search unchanged
};
