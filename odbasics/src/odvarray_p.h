// Shared by the list classes of odvarray.h: a private copy of an element about to be inserted.
#pragma once

#include <odbasics/odvarray.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace odbasics_detail {

// The caller's element may lie inside the list itself (Insert(i, Element(k))): moving or growing
// the storage would then move or free it under the copy. The element is copied aside first: on
// the stack for the usual small elements, on the heap otherwise.
class InsertedElement {
public:
    InsertedElement(const void* source, std::size_t size) {
        if (source == nullptr) return;
        unsigned char* to = m_local;
        if (size > sizeof m_local) {
            m_heap.reset(new (std::nothrow) unsigned char[size]);
            to = m_heap.get();
        }
        if (to == nullptr) return;
        std::memcpy(to, source, size);
        m_data = to;
    }
    InsertedElement(const InsertedElement&) = delete;
    InsertedElement& operator=(const InsertedElement&) = delete;

    // False when a large element could not be copied for lack of memory.
    bool Failed(const void* source) const { return source != nullptr && m_data == nullptr; }
    // The copy, or null when no element was given.
    const unsigned char* Data() const { return m_data; }

private:
    unsigned char m_local[256];
    std::unique_ptr<unsigned char[]> m_heap;
    const unsigned char* m_data = nullptr;
};

// The binary search of the sorted lists over count elements, elementAt(i) giving element i.
// Stops at the first element that compares equal; *index is then its place, else the place a
// key would be inserted at. Result: the last compare result (0 found).
template <typename ElementAt>
int BinarySearch(const OdVArray* list, OdVArrayCompareFn compare, const void* key, uint32_t count,
                 uint32_t* index, ElementAt elementAt) {
    // Signed 64-bit bounds: hi may fall to -1 without wrapping.
    int64_t lo = 0;
    int64_t hi = int64_t{count} - 1;
    int64_t mid = 0;
    int r = 0;
    do {
        mid = (lo + hi) / 2;
        r = compare(list, key, elementAt(static_cast<uint32_t>(mid)));
        if (r < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    } while (r != 0 && lo <= hi);
    if (r > 0) ++mid;
    *index = static_cast<uint32_t>(mid);
    return r;
}

}  // namespace odbasics_detail
