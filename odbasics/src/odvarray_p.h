// Shared by the list classes of odvarray.h: a private copy of an element about to be inserted.
#pragma once

#include <cstddef>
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

}  // namespace odbasics_detail
