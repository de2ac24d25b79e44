#include <odbasics/odvarray.h>

#include <odbasics/memfile.h>
#include <odbasics/oderror.h>

#include "odvarray_p.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Byte offsets in the MemFile are 32-bit.
bool FitsBytes(uint64_t elements, uint16_t elementSize) {
    return elements * elementSize <= static_cast<uint64_t>(INT32_MAX);
}

// The list's own MemFile; null after calling the memory handler when it cannot be had.
MemFile* NewStorage(int32_t initialBytes) {
    auto* file = new (std::nothrow) MemFile(initialBytes, 0);
    if (file == nullptr) OdCallMemoryHandler(sizeof(MemFile));
    return file;
}

}  // namespace

OdLList::OdLList(uint16_t size, uint32_t initialCapacity, int* error)
    : OdVArray(size),
      storage(NewStorage(FitsBytes(initialCapacity, size)
                             ? static_cast<int32_t>(uint64_t{initialCapacity} * size)
                             : 0)) {
    const int r = Init(size, initialCapacity);
    if (error) *error = r;
}

OdLList::OdLList(const OdLList& source) : OdVArray(source.elementSize), storage(NewStorage(0)) {
    Init(source.elementSize, 0);
    Copy(&source);
}

OdLList::~OdLList() {
    delete storage;
    storage = nullptr;
}

// Sizes the MemFile to newCapacity elements. ODVA_ERR_NOMEM when the MemFile cannot grow.
int OdLList::ResizeStorage(uint32_t newCapacity) {
    if (storage == nullptr) return ODVA_ERR_NOMEM;
    if (!FitsBytes(newCapacity, elementSize)) return ODVA_ERR_NOMEM;
    const auto bytes = static_cast<int32_t>(uint64_t{newCapacity} * elementSize);
    return storage->SizeSet(bytes) == 0 ? 0 : ODVA_ERR_NOMEM;
}

int OdLList::Init(uint16_t size, uint32_t newCapacity) {
    count = 0;
    elementSize = size;
    if (storage == nullptr) {
        capacity = 0;
        return ODVA_ERR_NOMEM;
    }
    const uint32_t oldCapacity = capacity;
    capacity = newCapacity;
    if (size != 0 && (oldCapacity != 0 || newCapacity != 0)) {
        if (ResizeStorage(newCapacity) != 0) {
            // Without the memory the list stays empty and without reserved elements.
            capacity = 0;
            storage->SizeSet(0);
            return ODVA_ERR_NOMEM;
        }
    }
    return 0;
}

int OdLList::SizeSet(uint32_t newCapacity) {
    if (newCapacity == 0 || newCapacity <= capacity) return ODVA_ERR_INDEX;
    const int r = ResizeStorage(newCapacity);
    if (r == 0) capacity = newCapacity;
    return r;
}

int OdLList::Clear() {
    return Init(elementSize, 0);
}

int OdLList::Get(uint32_t index, void* target) const {
    if (index >= count || target == nullptr) return ODVA_ERR_INDEX;
    const auto offset = static_cast<int32_t>(uint64_t{index} * elementSize);
    storage->Get(static_cast<unsigned char*>(target), offset, elementSize);
    return 0;
}

void* OdLList::Element(uint32_t index) {
    if (index >= count) return nullptr;
    const auto offset = static_cast<int32_t>(uint64_t{index} * elementSize);
    return storage->Seek(offset, 0, nullptr, 0);
}

int OdLList::Insert(uint32_t index, const void* source) {
    if (index > count || count == 0xFFFFFFFFu) return ODVA_ERR_INDEX;
    const odbasics_detail::InsertedElement element(source, elementSize);
    if (element.Failed(source)) return ODVA_ERR_NOMEM;
    if (count >= capacity) {
        if (ResizeStorage(capacity + 1) != 0) {
            // The MemFile keeps its size; so does the capacity.
            return ODVA_ERR_NOMEM;
        }
        ++capacity;
    }
    const auto at = static_cast<int32_t>(uint64_t{index} * elementSize);
    const auto tail = static_cast<int32_t>(uint64_t{count - index} * elementSize);
    if (tail > 0) storage->Copy(at + elementSize, at, tail);
    if (element.Data() != nullptr) storage->Put(element.Data(), at, elementSize);
    ++count;
    return 0;
}

void* OdLList::PrepareInsert(uint32_t index) {
    if (Insert(index, nullptr) != 0) return nullptr;
    return Element(index);
}

int OdLList::Update(uint32_t index, const void* source) {
    if (index >= count || source == nullptr) return ODVA_ERR_INDEX;
    const auto at = static_cast<int32_t>(uint64_t{index} * elementSize);
    storage->Put(static_cast<const unsigned char*>(source), at, elementSize);
    return 0;
}

int OdLList::Delete(uint32_t index, int shrink) {
    if (index >= count) return ODVA_ERR_INDEX;
    const auto at = static_cast<int32_t>(uint64_t{index} * elementSize);
    const auto tail = static_cast<int32_t>(uint64_t{count - index - 1} * elementSize);
    if (tail > 0) storage->Copy(at, at + elementSize, tail);
    --count;
    if (shrink) {
        const uint32_t smaller = capacity - std::min<uint32_t>(capacity, 10);
        // A failed shrink keeps the larger MemFile; the element is deleted either way.
        if (smaller >= count && ResizeStorage(smaller) == 0) capacity = smaller;
    }
    return 0;
}

int OdLList::Copy(const OdVArray* source) {
    if (source == nullptr || source->GetType() != 2) return ODVA_ERR_KIND;
    if (source == this) return 0;
    const auto* src = static_cast<const OdLList*>(source);
    if (storage == nullptr) return ODVA_ERR_NOMEM;
    if (!FitsBytes(src->count, src->elementSize)) return ODVA_ERR_NOMEM;
    const int32_t srcBytes = src->storage ? src->storage->Size() : 0;
    const auto need =
        std::max(static_cast<int32_t>(uint64_t{src->count} * src->elementSize), srcBytes);
    if (storage->SizeSet(need) != 0) return ODVA_ERR_NOMEM;
    // The copy always starts at offset 0, whatever position earlier calls left in the MemFile.
    if (srcBytes > 0) storage->Put(src->storage->GetSegment(0), 0, srcBytes);
    count = src->count;
    elementSize = src->elementSize;
    capacity = src->capacity;
    return 0;
}

int OdLList::Import(uint32_t n, MemFile* source) {
    if (source == nullptr || storage == nullptr) return ODVA_ERR_NOMEM;
    if (n == 0) return 0;
    if (!FitsBytes(uint64_t{count} + n, elementSize)) return ODVA_ERR_NOMEM;
    const auto bytes = static_cast<int32_t>(uint64_t{n} * elementSize);

    // The source must hold n elements from its position; Seek (0, from the current position)
    // leaves that position where it is.
    uint32_t available = static_cast<uint32_t>(bytes);
    if (source->Seek(0, 1, &available, 0) == nullptr || available != static_cast<uint32_t>(bytes))
        return ODVA_ERR_NOMEM;
    const int32_t from = source->Position();

    const uint32_t oldCapacity = capacity;
    if (uint64_t{count} + n > capacity) {
        const uint64_t grown = uint64_t{capacity} + count + n;
        if (grown > 0xFFFFFFFFu || ResizeStorage(static_cast<uint32_t>(grown)) != 0) {
            capacity = oldCapacity;
            return ODVA_ERR_NOMEM;
        }
        capacity = static_cast<uint32_t>(grown);
    }
    const auto at = static_cast<int32_t>(uint64_t{count} * elementSize);
    if (storage->Size() < at + bytes && storage->SizeSet(at + bytes) != 0) {
        capacity = oldCapacity;
        ResizeStorage(oldCapacity);
        return ODVA_ERR_NOMEM;
    }
    // Take the addresses only now: growing our MemFile moves it, also when it is the source.
    const unsigned char* src = source->GetSegment(0) + from;
    unsigned char* dst = storage->GetSegment(0) + at;
    std::memmove(dst, src, static_cast<std::size_t>(bytes));
    count += n;
    return 0;
}

SortList::SortList(uint16_t size, OdVArrayCompareFn compare, uint32_t initialCapacity)
    : OdLList(size, 0, nullptr) {
    Init(size, compare, initialCapacity);
}

SortList::SortList(const SortList& source) : OdLList(source) {
    compareFunction = source.compareFunction;
}

SortList::~SortList() = default;

int SortList::Init(uint16_t size, OdVArrayCompareFn compare, uint32_t initialCapacity) {
    compareFunction = compare;
    return OdLList::Init(size, initialCapacity);
}
