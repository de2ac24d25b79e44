// Object sort list.

#include <odstore/objsortlist.h>

#include <cstring>

// Keeps list elements in order by binary search, calling a member-function pointer on a comparator
// object. Search reports a position even on a miss, and SortedInsert relies on that as its
// insertion point. The base comparisons return 0, so they treat any two elements as equal.
int OdSortable::Compare(void*, void*) { return 0; }
int OdSortable::Compare1(void*, void*) { return 0; }
int OdSortable::Compare2(void*, void*) { return 0; }
OdSortable::~OdSortable() = default;

ObjectSortList::ObjectSortList() : OdLList(1, 0, nullptr) {}

ObjectSortList::~ObjectSortList() { delete owned; }

int ObjectSortList::Init(uint16_t elementSize, OdSortable* cmp, OdSortableCompare op,
                         int32_t capacity) {
    owned = nullptr;
    comparator = cmp;
    comparison = op;
    return OdLList::Init(elementSize, capacity > 0 ? static_cast<uint32_t>(capacity) : 0);
}

int ObjectSortList::Search(const void* key, uint32_t* position, void* out) {
    uint32_t lo = 0, hi = GetCount(), at = 0;
    int last = 0;
    bool found = false;
    // Without a comparator or comparison the loop is skipped, leaving position 0 and
    // ODVA_ERR_INDEX.
    while (lo < hi && comparator && comparison) {
        const uint32_t mid = lo + (hi - lo) / 2;
        last = (comparator->*comparison)(const_cast<void*>(key), Element(mid));
        if (last < 0) {
            hi = mid;
            at = mid;
        } else if (last > 0) {
            lo = mid + 1;
            // Key 25 in 10, 20, 30: mid 1 sets at to 2, then mid 2 keeps it there, before 30.
            at = mid + 1;
        } else {
            at = mid;
            found = true;
            break;
        }
    }
    if (position) *position = at;
    if (!found) return ODVA_ERR_INDEX;
    if (out) std::memcpy(out, Element(at), GetElementSize());
    return 0;
}

int ObjectSortList::SortedInsert(const void* element, uint32_t* position) {
    uint32_t at = 0;
    Search(element, &at, nullptr);
    Insert(at, element);
    if (position) *position = at;
    return 0;
}
