#include <odbasics/odvarray.h>

#include <odbasics/oderror.h>

#include "odvarray_p.h"

#include <cstdlib>
#include <cstring>

namespace {

uint16_t MaxCountFor(uint16_t elementSize) {
    if (elementSize == 0) return 0;
    if (elementSize == 1) return 32767;
    return static_cast<uint16_t>(0xFFFFFFFFu / elementSize);
}

// Reallocates block to bytes (0 frees it). False after calling the memory handler; the block is
// then untouched.
bool Reallocate(unsigned char*& block, std::size_t bytes) {
    if (bytes == 0) {
        std::free(block);
        block = nullptr;
        return true;
    }
    void* p = std::realloc(block, bytes);
    if (p == nullptr) {
        OdCallMemoryHandler(bytes);
        return false;
    }
    block = static_cast<unsigned char*>(p);
    return true;
}

}  // namespace

OdCList::OdCList(uint16_t size, int initialCapacity, int* error) : OdVArray(size) {
    const int r = Init(size, initialCapacity > 0 ? static_cast<uint32_t>(initialCapacity) : 0);
    if (error) *error = r;
}

OdCList::OdCList(const OdCList& source) : OdVArray(source.elementSize) {
    Init(source.elementSize, 0);
    Copy(&source);
}

OdCList::~OdCList() {
    std::free(buffer);
    buffer = nullptr;
}

int OdCList::Init(uint16_t size, uint32_t initialCapacity) {
    count = 0;
    elementSize = size;
    std::free(buffer);
    buffer = nullptr;
    capacity = 0;
    maxCount = MaxCountFor(size);
    if (size == 0) return ODVA_ERR_ELEMSIZE;
    if (initialCapacity > maxCount) initialCapacity = maxCount;
    if (initialCapacity != 0) {
        if (!Reallocate(buffer, std::size_t{initialCapacity} * size)) return ODVA_ERR_NOMEM;
        capacity = static_cast<uint16_t>(initialCapacity);
    }
    return 0;
}

int OdCList::SizeSet(uint32_t newCapacity) {
    if (newCapacity == 0 || newCapacity <= capacity || newCapacity > maxCount)
        return ODVA_ERR_INDEX;
    if (!Reallocate(buffer, std::size_t{newCapacity} * elementSize)) return ODVA_ERR_NOMEM;
    capacity = static_cast<uint16_t>(newCapacity);
    return 0;
}

int OdCList::Clear() {
    std::free(buffer);
    buffer = nullptr;
    return Init(elementSize, 0);
}

int OdCList::Get(uint32_t index, void* target) const {
    if (index >= count || target == nullptr) return ODVA_ERR_INDEX;
    std::memcpy(target, buffer + std::size_t{index} * elementSize, elementSize);
    return 0;
}

void* OdCList::Element(uint32_t index) {
    if (index >= count) return nullptr;
    return buffer + std::size_t{index} * elementSize;
}

// Capacity doubles until it meets the maximum count.
int OdCList::Grow() {
    if (capacity >= maxCount) return ODVA_ERR_NOMEM;
    uint32_t step = capacity ? capacity : 1;
    while (step > 0 && uint32_t{capacity} + step > maxCount) step /= 2;
    if (step == 0) return ODVA_ERR_NOMEM;
    if (!Reallocate(buffer, (std::size_t{capacity} + step) * elementSize)) return ODVA_ERR_NOMEM;
    capacity = static_cast<uint16_t>(capacity + step);
    return 0;
}

int OdCList::Insert(uint32_t index, const void* source) {
    if (index > count || index >= maxCount) return ODVA_ERR_INDEX;
    const odbasics_detail::InsertedElement element(source, elementSize);
    if (element.Failed(source)) return ODVA_ERR_NOMEM;
    if (count >= capacity) {
        const int r = Grow();
        if (r != 0) return r;
    }
    unsigned char* at = buffer + std::size_t{index} * elementSize;
    std::memmove(at + elementSize, at, std::size_t{count - index} * elementSize);
    if (element.Data() != nullptr) std::memcpy(at, element.Data(), elementSize);
    ++count;
    return 0;
}

void* OdCList::PrepareInsert(uint32_t index) {
    if (Insert(index, nullptr) != 0) return nullptr;
    return Element(index);
}

int OdCList::Update(uint32_t index, const void* source) {
    if (index >= count || source == nullptr) return ODVA_ERR_INDEX;
    std::memcpy(buffer + std::size_t{index} * elementSize, source, elementSize);
    return 0;
}

int OdCList::Delete(uint32_t index, int shrink) {
    if (index >= count) return ODVA_ERR_INDEX;
    unsigned char* at = buffer + std::size_t{index} * elementSize;
    std::memmove(at, at + elementSize, std::size_t{count - index - 1} * elementSize);
    --count;
    if (shrink && capacity / 2 >= count) {
        const uint16_t half = static_cast<uint16_t>(capacity / 2);
        // A failed shrink keeps the larger block; the element is deleted either way.
        if (Reallocate(buffer, std::size_t{half} * elementSize)) capacity = half;
    }
    return 0;
}

int OdCList::Copy(const OdVArray* source) {
    if (source == nullptr || source->GetType() != 1) return ODVA_ERR_KIND;
    if (source == this) return 0;
    const auto* src = static_cast<const OdCList*>(source);
    const std::size_t bytes = std::size_t{src->capacity} * src->elementSize;
    if (!Reallocate(buffer, bytes)) return ODVA_ERR_NOMEM;
    elementSize = src->elementSize;
    capacity = src->capacity;
    count = src->count;
    if (bytes != 0) std::memcpy(buffer, src->buffer, bytes);
    return 0;
}
