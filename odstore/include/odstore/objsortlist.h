// A sorted list of fixed-size elements ordered by a comparison operation of a comparator object.
#pragma once

#include <odstore/odstore_export.h>

#include <odbasics/odvarray.h>

#include <cstdint>

// Comparator base: the three comparisons return 0 here; users override what they need.
class ODSTORE_EXPORT OdSortable {
public:
    virtual int Compare(void* a, void* b);
    virtual int Compare1(void* a, void* b);
    virtual int Compare2(void* a, void* b);
    virtual ~OdSortable();
};

using OdSortableCompare = int (OdSortable::*)(void*, void*);

class ODSTORE_EXPORT ObjectSortList : public OdLList {
public:
    ObjectSortList();
    ~ObjectSortList() override;

    using OdLList::Init;
    int Init(uint16_t elementSize, OdSortable* comparator, OdSortableCompare comparison,
             int32_t capacity);
    // 0 when an element compares equal to the key, -502 otherwise; *position (may be null) is
    // the equal element's index or the insertion index; the equal element is copied to out.
    int Search(const void* key, uint32_t* position, void* out);
    // Inserts at the position its search gives, before an equal element; always 0.
    int SortedInsert(const void* element, uint32_t* position);

    OdSortable* owned = nullptr;  // deleted by the destructor
    OdSortable* comparator = nullptr;
    OdSortableCompare comparison = nullptr;
};
