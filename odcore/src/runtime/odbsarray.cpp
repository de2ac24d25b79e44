/*
 * Stores fixed-size elements in one zeroed block marked by start, usedEnd and bufferEnd. An append
 * takes two calls: PrepareInsert hands out the slot at usedEnd, and IncrLength then moves usedEnd
 * past it. When the block is full, the caller makes room with SetExpectedSize, which carries the
 * elements over, or with AllocateNewBuffer, which starts an empty block and leaves the old one to
 * the caller. Element addresses double as node pointers, so iterators are byte positions that a
 * new block makes stale.
 */
#include <odcore/odbsarray.h>

#include <cstdlib>
#include <cstring>
#include <new>

OdBasicArray::OdBasicArray(unsigned int elementSize, uint32_t count) : elementSize(elementSize) {
    kind = OdBC_ARRAY;
    if (count) AllocateBuffer(count);
}

OdBasicArray::~OdBasicArray() { Cleanup(); }

uint32_t OdBasicArray::GetCapacity() const {
    return elementSize ? static_cast<uint32_t>((bufferEnd - start) / elementSize) : 0;
}

// Sets up a new block without freeing the old one, so a caller that still needs the old one must
// save start first. With 24-byte elements the first block is 170 * 24 = 4080 bytes, and the next
// has room for 340 elements unless count asks for more.
int OdBasicArray::AllocateBuffer(uint32_t count) {
    if (elementSize == 0) return -1;
    const uint32_t capacity = GetCapacity();
    uint64_t bytes;
    if (capacity == 0)
        bytes = elementSize < 4096 ? 4096 / elementSize * elementSize : elementSize;
    else
        bytes = uint64_t{2} * capacity * elementSize;
    if (count != 0 && bytes < uint64_t{count} * elementSize) bytes = uint64_t{count} * elementSize;
    if (bytes > SIZE_MAX / 2) return -1;
    auto* buffer = static_cast<unsigned char*>(std::calloc(1, static_cast<std::size_t>(bytes)));
    if (!buffer) return -1;
    start = buffer;
    usedEnd = buffer;
    bufferEnd = buffer + bytes;
    return 0;
}

OdBasicIterator* OdBasicArray::AllocateNewBuffer(uint32_t count) {
    if (AllocateBuffer(count) != 0) return nullptr;
    return new (std::nothrow) OdBAIterator(this, start);
}

// The iterator must stand on the first byte of a block, since its address goes straight to free.
void OdBasicArray::DeallocateBuffer(OdBasicIterator* iterator) {
    if (!iterator || !iterator->Current()) return;
    void* buffer = iterator->Current();
    if (buffer == start) {
        // The container's own buffer: forget it as well.
        start = usedEnd = bufferEnd = nullptr;
    }
    std::free(buffer);
}

void OdBasicArray::Cleanup() {
    std::free(start);
    start = usedEnd = bufferEnd = nullptr;
}

int OdBasicArray::PrepareInsert(void*& element, OdBasicNode*& node, OdBasicNode* position) {
    // Also taken before the first allocation, when both pointers are null.
    if (usedEnd == bufferEnd) return 2;
    if (position && reinterpret_cast<unsigned char*>(position) != usedEnd) return 1;
    element = usedEnd;
    node = reinterpret_cast<OdBasicNode*>(usedEnd);
    return 0;
}

void OdBasicArray::IncrLength(uint32_t count) {
    // A count beyond the free slots is cut down to them, so usedEnd stays within the block: with 3
    // slots left, a count of 5 adds 3.
    const uint64_t room = elementSize ? static_cast<uint64_t>(bufferEnd - usedEnd) / elementSize : 0;
    usedEnd += (count > room ? room : count) * elementSize;
}

int OdBasicArray::SetExpectedSize(uint32_t count) {
    if (count <= GetCapacity()) return 0;
    // The elements held move into the larger buffer: a size announced after some elements were
    // appended must not lose them (nor the old buffer).
    unsigned char* oldStart = start;
    const std::size_t used = static_cast<std::size_t>(usedEnd - start);
    if (AllocateBuffer(count) != 0) return -1;
    if (used != 0) std::memcpy(start, oldStart, used);
    // AllocateBuffer has set usedEnd back to start, so the used length has to be restored.
    usedEnd = start + used;
    std::free(oldStart);
    return 0;
}

int OdBasicArray::Delete(OdBasicNode*) { return 0; }
int OdBasicArray::Delete(OdBasicIterator*) { return 0; }

void* OdBasicArray::Get(OdBasicNode* node) const { return node; }

uint32_t OdBasicArray::GetNum() const {
    return elementSize ? static_cast<uint32_t>((usedEnd - start) / elementSize) : 0;
}

int OdBasicArray::Clear() {
    Cleanup();
    return 0;
}

OdBasicIterator* OdBasicArray::Begin() const { return new (std::nothrow) OdBAIterator(this, start); }
OdBasicIterator* OdBasicArray::End() const { return new (std::nothrow) OdBAIterator(this, usedEnd); }

OdBasicIterator* OdBasicArray::IteratorAt(OdBasicNode* node) const {
    return new (std::nothrow) OdBAIterator(this, reinterpret_cast<unsigned char*>(node));
}

// ---- iterator ----------------------------------------------------------------------------------

int OdBAIterator::Next() {
    // From the last element this steps to usedEnd and still returns 0; only the next call returns
    // 1.
    if (!position || position >= array->GetUsedEnd()) return 1;
    position += elementSize;
    return 0;
}

int OdBAIterator::Prev() {
    if (!position || position <= array->GetStart()) return 1;
    position -= elementSize;
    return 0;
}

int OdBAIterator::Reset() {
    position = array->GetStart();
    return 0;
}

bool OdBAIterator::NotDone() const { return position && position < array->GetUsedEnd(); }

int OdBAIterator::Advance(long n) {
    const int64_t offset = static_cast<int64_t>(n) * elementSize;
    const int64_t from = position - array->GetStart();
    const int64_t target = from + offset;
    // An offset equal to the used length is allowed, as that is the End position. On 1 the
    // position is unchanged.
    if (target < 0 || target > array->GetUsedEnd() - array->GetStart()) return 1;
    position = array->GetStart() + target;
    return 0;
}

uint32_t OdBAIterator::Difference(OdBasicIterator* a, OdBasicIterator* b) {
    if (!a || !b || elementSize == 0) return 0;
    auto* pa = static_cast<unsigned char*>(a->Current());
    auto* pb = static_cast<unsigned char*>(b->Current());
    const int64_t d = pa > pb ? pa - pb : pb - pa;
    return static_cast<uint32_t>(d / elementSize);
}

OdBasicIterator* OdBAIterator::Clone() const { return new (std::nothrow) OdBAIterator(array, position); }

OdBasicContainer* OdBAIterator::AssociatedContainer() const {
    return const_cast<OdBasicArray*>(array);
}
