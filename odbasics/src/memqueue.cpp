#include <odbasics/memqueue.h>

#include <cstdint>

MemQueue::MemQueue(uint16_t compactingMode) : MemFile(0, 64), compacting(compactingMode) {}

int MemQueue::Put(const void* source, uint32_t length) {
    if (length == 0) return 0;
    if (source == nullptr || int64_t{size} + length > INT32_MAX) return MEMQUEUE_ERR_NOMEM;
    const int32_t end = size;
    if (SizeSet(static_cast<int32_t>(int64_t{size} + length)) != 0) return MEMQUEUE_ERR_NOMEM;
    const int32_t written =
        MemFile::Put(static_cast<const unsigned char*>(source), end, static_cast<int32_t>(length));
    if (written != static_cast<int32_t>(length)) return MEMQUEUE_ERR_SHORTPUT;
    return 0;
}

int MemQueue::Get(void* target, uint32_t length) {
    // A read offset at or past the end (the owner may have emptied the file) means empty.
    if (readOffset >= size) return MEMQUEUE_ERR_EMPTY;
    const int64_t unread = int64_t{size} - readOffset;
    if (unread < length) return MEMQUEUE_ERR_SHORT;
    if (length == 0) return 0;
    if (target == nullptr) return MEMQUEUE_ERR_COPY;

    const int32_t n = static_cast<int32_t>(length);
    if (MemFile::Get(static_cast<unsigned char*>(target), readOffset, n) != n)
        return MEMQUEUE_ERR_COPY;

    if (compacting) {
        const int32_t rest = static_cast<int32_t>(unread - n);
        if (rest > 0 && Copy(0, readOffset + n, rest) != rest) return MEMQUEUE_ERR_COPY;
        readOffset = 0;
        if (SizeSet(rest) != 0) {
            // The unread bytes are at the front; only the shrink failed, so the logical size
            // must still drop to what is left.
            size = rest;
            return MEMQUEUE_WARN_SHRINK;
        }
        return 0;
    }
    readOffset += n;
    return 0;
}
