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

// True when address lies in the file's bytes, which growing the file may move.
bool InStorage(const MemFile* file, const void* address) {
    const unsigned char* first = file ? file->GetSegment(0) : nullptr;
    if (first == nullptr) return false;
    const auto at = reinterpret_cast<uintptr_t>(address);
    const auto begin = reinterpret_cast<uintptr_t>(first);
    return at >= begin && at - begin < static_cast<uintptr_t>(file->Size());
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

// Sizes the MemFile to the free places in front and newCapacity elements. ODVA_ERR_NOMEM when
// the MemFile cannot grow.
int OdLList::ResizeStorage(uint32_t newCapacity) {
    if (storage == nullptr) return ODVA_ERR_NOMEM;
    if (!FitsBytes(uint64_t{head} + newCapacity, elementSize)) return ODVA_ERR_NOMEM;
    const auto bytes = static_cast<int32_t>((uint64_t{head} + newCapacity) * elementSize);
    return storage->SizeSet(bytes) == 0 ? 0 : ODVA_ERR_NOMEM;
}

void OdLList::Recentre() {
    if (head == 0 || head <= count) return;
    if (count > 0) storage->Copy(0, OffsetOf(0), static_cast<int32_t>(uint64_t{count} * elementSize));
    head = 0;
    // Gives the places in front back; a MemFile that cannot shrink stays larger.
    ResizeStorage(capacity);
}

int OdLList::Init(uint16_t size, uint32_t newCapacity) {
    count = 0;
    head = 0;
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
    storage->Get(static_cast<unsigned char*>(target), OffsetOf(index), elementSize);
    return 0;
}

// The search of OdVArray step for step, on the elements addressed in place: they lie one after
// the other from the first, and the compare function changes nothing in the list.
int OdLList::Search(const void* key, uint32_t* index, void* target) {
    // An empty list and one without a compare function answer as every list does.
    if (count == 0 || compareFunction == nullptr) return OdVArray::Search(key, index, target);
    uint32_t local = 0;
    if (index == nullptr) index = &local;
    const unsigned char* first = storage->GetSegment(0) + OffsetOf(0);
    const int r = odbasics_detail::BinarySearch(
        this, compareFunction, key, count, index,
        [first, size = elementSize](uint32_t i) { return first + std::size_t{i} * size; });
    if (r != 0) return ODVA_ERR_INDEX;
    if (target != nullptr) Get(*index, target);
    return 0;
}

void* OdLList::Element(uint32_t index) {
    if (index >= count) return nullptr;
    return storage->Seek(OffsetOf(index), 0, nullptr, 0);
}

int OdLList::Insert(uint32_t index, const void* source) {
    if (index > count || count == 0xFFFFFFFFu) return ODVA_ERR_INDEX;
    if (index == count && source != nullptr && !InStorage(storage, source)) {
        // An element from outside the list goes to the end at once: growing cannot move it.
        if (count >= capacity) {
            if (ResizeStorage(capacity + 1) != 0) return ODVA_ERR_NOMEM;
            ++capacity;
        }
        storage->Put(static_cast<const unsigned char*>(source), OffsetOf(index), elementSize);
        ++count;
        return 0;
    }
    const odbasics_detail::InsertedElement element(source, elementSize);
    if (element.Failed(source)) return ODVA_ERR_NOMEM;
    if (count >= capacity) {
        if (ResizeStorage(capacity + 1) != 0) {
            // The MemFile keeps its size; so does the capacity.
            return ODVA_ERR_NOMEM;
        }
        ++capacity;
    }
    // The shorter side moves: the elements before the place one place to the front when there
    // is a free place there, else the elements from the place one place to the back.
    const uint32_t before = index;
    const uint32_t after = count - index;
    if (head == 0 && before < after && count >= kMinFrontRoom) OpenFrontRoom();
    if (head > 0 && before < after) {
        const int32_t from = OffsetOf(0);
        --head;
        if (before > 0)
            storage->Copy(from - elementSize, from, static_cast<int32_t>(uint64_t{before} * elementSize));
    } else if (after > 0) {
        const int32_t at = OffsetOf(index);
        storage->Copy(at + elementSize, at, static_cast<int32_t>(uint64_t{after} * elementSize));
    }
    if (element.Data() != nullptr) storage->Put(element.Data(), OffsetOf(index), elementSize);
    ++count;
    return 0;
}

// Moves the elements back by half their count, so that the next insertions in the front half
// each move only the elements before their place (repeated insertions at the front would
// otherwise move the whole list every time). Without the memory the list stays as it is.
void OdLList::OpenFrontRoom() {
    const uint32_t room = count / 2;
    if (!FitsBytes(uint64_t{room} + capacity, elementSize)) return;
    const auto bytes = static_cast<int32_t>((uint64_t{room} + capacity) * elementSize);
    if (storage->Size() < bytes && storage->SizeSet(bytes) != 0) return;
    storage->Copy(static_cast<int32_t>(uint64_t{room} * elementSize), 0,
                  static_cast<int32_t>(uint64_t{count} * elementSize));
    head = room;
}

void* OdLList::PrepareInsert(uint32_t index) {
    if (Insert(index, nullptr) != 0) return nullptr;
    return Element(index);
}

int OdLList::Update(uint32_t index, const void* source) {
    if (index >= count || source == nullptr) return ODVA_ERR_INDEX;
    storage->Put(static_cast<const unsigned char*>(source), OffsetOf(index), elementSize);
    return 0;
}

int OdLList::Delete(uint32_t index, int shrink) {
    if (index >= count) return ODVA_ERR_INDEX;
    // The shorter side closes the gap: the elements before it one place to the back (the list
    // then starts one place later; the MemFile keeps room for the capacity behind it), else the
    // elements after it one place to the front.
    const uint32_t before = index;
    const uint32_t after = count - index - 1;
    bool frontMoved = false;
    if (before < after && FitsBytes(uint64_t{head} + 1 + capacity, elementSize)) {
        const auto bytes = static_cast<int32_t>((uint64_t{head} + 1 + capacity) * elementSize);
        if (storage->Size() >= bytes || storage->SizeSet(bytes) == 0) {
            const int32_t from = OffsetOf(0);
            if (before > 0)
                storage->Copy(from + elementSize, from,
                              static_cast<int32_t>(uint64_t{before} * elementSize));
            ++head;
            frontMoved = true;
        }
    }
    if (!frontMoved && after > 0) {
        const int32_t at = OffsetOf(index);
        storage->Copy(at, at + elementSize, static_cast<int32_t>(uint64_t{after} * elementSize));
    }
    --count;
    Recentre();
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
    const uint32_t places = std::max(src->count, src->capacity);
    if (!FitsBytes(places, src->elementSize)) return ODVA_ERR_NOMEM;
    const auto need = static_cast<int32_t>(uint64_t{places} * src->elementSize);
    const auto used = static_cast<int32_t>(uint64_t{src->count} * src->elementSize);
    if (storage->SizeSet(need) != 0) return ODVA_ERR_NOMEM;
    // The copy always starts at offset 0, whatever position earlier calls left in the MemFile.
    if (used > 0 && src->storage)
        storage->Put(src->storage->GetSegment(0) + src->OffsetOf(0), 0, used);
    head = 0;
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
    if (!FitsBytes(uint64_t{head} + count + n, elementSize)) {
        capacity = oldCapacity;
        ResizeStorage(oldCapacity);
        return ODVA_ERR_NOMEM;
    }
    const int32_t at = OffsetOf(count);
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

int OdLList::Append(uint32_t n, const void* source) {
    if (n == 0) return 0;
    if (source == nullptr || uint64_t{count} + n > 0xFFFFFFFFu) return ODVA_ERR_INDEX;
    if (storage == nullptr || !FitsBytes(uint64_t{head} + count + n, elementSize))
        return ODVA_ERR_NOMEM;
    // An insertion grows the capacity by one place only when the list is full: n of them leave
    // room for count + n at least.
    if (count + n > capacity) {
        if (ResizeStorage(count + n) != 0) return ODVA_ERR_NOMEM;
        capacity = count + n;
    }
    const uint64_t bytes = uint64_t{n} * elementSize;
    if (storage->Put(static_cast<const unsigned char*>(source), OffsetOf(count),
                     static_cast<int32_t>(bytes)) != static_cast<int32_t>(bytes))
        return ODVA_ERR_NOMEM;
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
