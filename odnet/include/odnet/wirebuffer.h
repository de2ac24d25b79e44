// Bytes on their way to or from the wire: a growable buffer whose memory is mapped from the
// system on its own and given back whole when the buffer goes. A pipe's read-ahead and gathering
// buffers live here rather than in the heap of the thread that made them, where freed memory
// stays with that thread's heap after the pipe ended.
#pragma once

#include <odnet/odnet_export.h>

#include <cstddef>

class ODNET_EXPORT WireBuffer {
public:
    WireBuffer() = default;
    explicit WireBuffer(size_t capacity) { Reserve(capacity); }
    ~WireBuffer();
    WireBuffer(const WireBuffer&) = delete;
    WireBuffer& operator=(const WireBuffer&) = delete;

    unsigned char* data() { return bytes; }
    const unsigned char* data() const { return bytes; }
    size_t size() const { return used; }
    size_t capacity() const { return room; }
    bool empty() const { return used == 0; }
    void clear() { used = 0; }
    // New bytes are not cleared (whatever was there before stays until written over).
    void resize(size_t size);
    void append(const unsigned char* from, size_t count);
    // Keeps capacity; throws std::bad_alloc when the system has no memory for it.
    void Reserve(size_t capacity);

private:
    unsigned char* bytes = nullptr;
    size_t used = 0;
    size_t room = 0;
};
