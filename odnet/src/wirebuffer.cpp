// The wire buffer: anonymous mappings, grown by remapping.
#include <odnet/wirebuffer.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

WireBuffer::~WireBuffer()
{
    if (bytes)
        munmap(bytes, room);
}

void WireBuffer::Reserve(size_t capacity)
{
    if (capacity <= room)
        return;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // At least doubles the room, then rounds up to whole pages. With 4096-byte pages, a first
    // request for 5000 gives 8192; one for 9000 after that gives 16384.
    const size_t wanted = (std::max(capacity, room * 2) + page - 1) / page * page;
    // mremap keeps the contents but may move them, so any pointer into the buffer is void after
    // growing.
    void* mapped = bytes ? mremap(bytes, room, wanted, MREMAP_MAYMOVE)
                         : mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                                -1, 0);
    // Thrown before bytes and room change, so the old mapping stays valid and owned.
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    bytes = static_cast<unsigned char*>(mapped);
    room = wanted;
}

// ---- WireGather ----------------------------------------------------------------------------------

void WireGather::Reserve(size_t capacity)
{
    // Kept as numbers and taken before growing, since the old address can't be used as a pointer
    // once the mapping has moved.
    const auto oldStart = reinterpret_cast<uintptr_t>(own.data());
    const uintptr_t oldEnd = oldStart + own.capacity();
    own.Reserve(capacity);
    const auto newStart = reinterpret_cast<uintptr_t>(own.data());
    if (newStart == oldStart)
        return;
    // A referred piece never lies in the old own bytes: they were this gather's while it was
    // added.
    for (size_t index = 0; index < count; ++index) {
        // A piece in the old range keeps its distance from the start: with the start moving from
        // 0x1000 to 0x9000, 0x1040 becomes 0x9040. Referred pieces stay as they are.
        const auto base = reinterpret_cast<uintptr_t>(pieces[index].iov_base);
        if (base >= oldStart && base < oldEnd)
            pieces[index].iov_base = reinterpret_cast<void*>(newStart + (base - oldStart));
    }
}

// Adds packets whose headers lie one after another in own while their payload is only referred to,
// so from must stay valid as long as the gather is used. For 3 packets of 8 and 1000 bytes it adds
// 24 own bytes and 3024 to total. The caller fills in the headers through the returned pointer
// before own can move.
unsigned char* WireGather::ExtendReferring(size_t packets, size_t headerBytes,
                                           const unsigned char* from, size_t sliceBytes)
{
    if (packets == 0)
        return nullptr;
    const size_t at = own.size();
    const size_t headers = packets * headerBytes;
    if (at + headers > own.capacity())
        Reserve(at + headers);
    if (count + 2 * packets > pieces.size())
        pieces.resize(std::max({size_t{64}, count * 2, count + 2 * packets}));
    own.resize(at + headers);
    unsigned char* const start = own.data() + at;
    unsigned char* head = start;
    auto* slice = const_cast<unsigned char*>(from);
    iovec* piece = pieces.data() + count;
    // The first header joins the last piece when that ends where it begins (as Grow does); the
    // others follow a referred slice.
    iovec* last = count != 0 ? piece - 1 : nullptr;
    // Without own bytes before it, a header has nothing to join, even if a referred piece happened
    // to end at its address.
    if (at != 0 && last && static_cast<unsigned char*>(last->iov_base) + last->iov_len == start)
        last->iov_len += headerBytes;
    else
        *piece++ = {start, headerBytes};
    *piece++ = {slice, sliceBytes};
    for (size_t k = 1; k < packets; ++k) {
        head += headerBytes;
        slice += sliceBytes;
        *piece++ = {head, headerBytes};
        *piece++ = {slice, sliceBytes};
    }
    count = static_cast<size_t>(piece - pieces.data());
    total += packets * (headerBytes + sliceBytes);
    return start;
}

void WireGather::CopyOut(size_t from, WireBuffer& out) const
{
    size_t skip = 0;
    // Only the first piece is entered partway; skip is back at 0 for those after it.
    for (size_t index = PieceAt(from, &skip); index < count; ++index, skip = 0)
        out.append(static_cast<const unsigned char*>(pieces[index].iov_base) + skip,
                   pieces[index].iov_len - skip);
}

void WireGather::Pieces(size_t from, std::vector<iovec>& out) const
{
    size_t pieceCount = 0;
    const iovec* first = PiecesFrom(from, out, &pieceCount);
    // PiecesFrom may have answered with the gather's own array; then it is copied, so that out
    // holds the result either way.
    if (first != out.data())
        out.assign(first, first + pieceCount);
}

const iovec* WireGather::PiecesFrom(size_t from, std::vector<iovec>& spare,
                                    size_t* pieceCount) const
{
    size_t skip = 0;
    const size_t index = PieceAt(from, &skip);
    *pieceCount = count - index;
    if (skip == 0)
        return pieces.data() + index;
    spare.assign(pieces.begin() + static_cast<std::ptrdiff_t>(index),
                 pieces.begin() + static_cast<std::ptrdiff_t>(count));
    // The copy is trimmed, never the gather itself. With pieces of 8 and 1000 bytes, from 100
    // gives the second one with skip 92 and 908 bytes left.
    spare[0].iov_base = static_cast<unsigned char*>(spare[0].iov_base) + skip;
    spare[0].iov_len -= skip;
    return spare.data();
}
