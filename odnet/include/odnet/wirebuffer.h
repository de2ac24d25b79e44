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
    void resize(size_t size)
    {
        if (size > room)
            Reserve(size);
        used = size;
    }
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
// written or cleared. The pieces are kept as the system's gathered write takes them (own bytes
// moved when they grow are followed by their pieces), so that a write from a piece's start
// takes them where they are.
class ODNET_EXPORT WireGather {
public:
    explicit WireGather(size_t reserve = 0) : own(reserve) {}

    bool empty() const { return total == 0; }
    size_t size() const { return total; }
    void clear()
    {
        own.clear();
        count = 0;
        total = 0;
    }
    void Copy(const unsigned char* from, size_t bytes)
    {
        if (bytes == 0)
            return;
        unsigned char* at = Grow(bytes);
        std::memcpy(at, from, bytes);
    }
    // Room for bytes of its own at the end, to be written by the caller before the gather is
    // written.
    unsigned char* Extend(size_t bytes) { return Grow(bytes); }
    // Slices shorter than this are copied: a piece of its own costs more than the copy. A fixed
    // block's slice (1,376 bytes by default) is referred to: copying it cost the sender more time
    // than the system spends on the extra pieces.
    static constexpr size_t ReferFrom = 1024;
    // Refers to the bytes (copies them when they are fewer than ReferFrom).
    void Refer(const unsigned char* from, size_t bytes)
    {
        if (bytes < ReferFrom) {
            Copy(from, bytes);
            return;
        }
        Add({const_cast<unsigned char*>(from), bytes});
        total += bytes;
    }
    // Packets of a header and a long slice each, in a row: count headers of headerBytes of its
    // own, the first to be written at the address answered and each next one headerBytes after
    // it (by the caller, before the gather is written), each followed by a referred slice of
    // sliceBytes (at least ReferFrom), the slices back to back from 'from'. The same pieces as
    // Extend and Refer per packet, at a fraction of the work per packet.
    unsigned char* ExtendReferring(size_t packets, size_t headerBytes, const unsigned char* from,
                                   size_t sliceBytes);
    // Appends the bytes from offset 'from' on to out.
    void CopyOut(size_t from, WireBuffer& out) const;
    // The pieces from offset 'from' on, copied into out.
    void Pieces(size_t from, std::vector<struct iovec>& out) const;
    // The pieces from offset 'from' on, as the system's gathered write takes them, and their
    // number (*pieceCount). They are the gather's own, valid until it changes, when 'from' starts
    // a piece; else they are copied into spare with the first one cut.
    const struct iovec* PiecesFrom(size_t from, std::vector<struct iovec>& spare,
                                   size_t* pieceCount) const;

private:
    // Pieces are added for every packet: the array only grows, and its pieces in use (count) are
    // kept apart from its size, so that neither adding nor clearing touches the rest.
    void Add(const struct iovec& piece)
    {
        if (count == pieces.size())
            pieces.resize(count < 64 ? 64 : count * 2);
        pieces[count++] = piece;
    }
    // bytes of its own at the end; they join the last piece when it ends where they begin.
    unsigned char* Grow(size_t bytes)
    {
        const size_t at = own.size();
        if (at + bytes > own.capacity())
            Reserve(at + bytes);
        own.resize(at + bytes);
        unsigned char* start = own.data() + at;
        total += bytes;
        // (A referred piece cannot end inside the own bytes, only at their very start.)
        if (at != 0 && count != 0) {
            struct iovec& last = pieces[count - 1];
            if (static_cast<unsigned char*>(last.iov_base) + last.iov_len == start) {
                last.iov_len += bytes;
                return start;
            }
        }
        Add({start, bytes});
        return start;
    }
    // Grows the own bytes to hold capacity bytes; the pieces that lay in them follow them.
    void Reserve(size_t capacity);
    // The first piece that holds offset 'from' (count when none does) and how many of its bytes
    // lie before it.
    size_t PieceAt(size_t from, size_t* skip) const
    {
        size_t at = 0;
        for (size_t index = 0; index < count; ++index) {
            const size_t end = at + pieces[index].iov_len;
            if (end > from) {
                *skip = from - at;
                return index;
            }
            at = end;
        }
        *skip = 0;
        return count;
    }
    WireBuffer own;
    std::vector<struct iovec> pieces;  // the first count are in use
    size_t count = 0;
    size_t total = 0;
};
