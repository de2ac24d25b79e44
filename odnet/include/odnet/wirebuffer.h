// Bytes on their way to or from the wire: a growable buffer whose memory is mapped from the
// system on its own and given back whole when the buffer goes. A pipe's read-ahead and gathering
// buffers live here rather than in the heap of the thread that made them, where freed memory
// stays with that thread's heap after the pipe ended.
#pragma once

#include <odnet/odnet_export.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include <sys/uio.h>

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
    void append(const unsigned char* from, size_t count)
    {
        if (count == 0)
            return;
        if (count > room - used)
            Reserve(used + count);
        std::memcpy(bytes + used, from, count);
        used += count;
    }
    // Keeps capacity; throws std::bad_alloc when the system has no memory for it.
    void Reserve(size_t capacity);

private:
    unsigned char* bytes = nullptr;
    size_t used = 0;
    size_t room = 0;
};

// Packets gathered for one write: short pieces (headers, filler, short slices) are copied into
// bytes of its own, long slices of a job's bytes are referred to where they are, so that a large
// job is not copied on its way to the socket. A referred-to job must stay until the gather is
// written or cleared.
class ODNET_EXPORT WireGather {
public:
    explicit WireGather(size_t reserve = 0) : own(reserve) {}

    bool empty() const { return total == 0; }
    size_t size() const { return total; }
    void clear();
    void Copy(const unsigned char* from, size_t count)
    {
        if (count == 0)
            return;
        const size_t at = own.size();
        own.append(from, count);
        if (!pieces.empty() && !pieces.back().at && pieces.back().offset + pieces.back().size == at)
            pieces.back().size += count;
        else
            pieces.push_back({nullptr, at, count});
        total += count;
    }
    // Room for count bytes of its own at the end, to be written by the caller before the gather
    // is written (no piece is referred to meanwhile: the room may move).
    unsigned char* Extend(size_t count)
    {
        const size_t at = own.size();
        own.resize(at + count);
        if (!pieces.empty() && !pieces.back().at && pieces.back().offset + pieces.back().size == at)
            pieces.back().size += count;
        else
            pieces.push_back({nullptr, at, count});
        total += count;
        return own.data() + at;
    }
    // Slices shorter than this are copied: a piece of its own costs more than the copy. A fixed
    // block's slice (1,376 bytes by default) is referred to: copying it cost the sender more time
    // than the system spends on the extra pieces.
    static constexpr size_t ReferFrom = 1024;
    // Refers to the bytes (copies them when they are fewer than ReferFrom).
    void Refer(const unsigned char* from, size_t count);
    // Appends the bytes from offset 'from' on to out.
    void CopyOut(size_t from, WireBuffer& out) const;
    // The pieces from offset 'from' on, as the system's gathered write takes them.
    void Pieces(size_t from, std::vector<struct iovec>& out) const;

private:
    struct Piece {
        const unsigned char* at;  // null: own bytes at offset
        size_t offset;
        size_t size;
    };
    // Calls visit(bytes, count) for each piece from offset 'from' on.
    template <typename Visit>
    void EachFrom(size_t from, Visit visit) const
    {
        size_t at = 0;
        for (const Piece& piece : pieces) {
            const size_t end = at + piece.size;
            if (end > from) {
                const size_t skip = from > at ? from - at : 0;
                visit((piece.at ? piece.at : own.data() + piece.offset) + skip, piece.size - skip);
            }
            at = end;
        }
    }
    WireBuffer own;
    std::vector<Piece> pieces;
    size_t total = 0;
};
