// The wire buffer: anonymous mappings, grown by remapping.
#include <odnet/wirebuffer.h>

#include <algorithm>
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
    const size_t wanted = (std::max(capacity, room * 2) + page - 1) / page * page;
    void* mapped = bytes ? mremap(bytes, room, wanted, MREMAP_MAYMOVE)
                         : mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                                -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    bytes = static_cast<unsigned char*>(mapped);
    room = wanted;
}

void WireBuffer::resize(size_t size)
{
    Reserve(size);
    used = size;
}

// ---- WireGather ----------------------------------------------------------------------------------

void WireGather::clear()
{
    own.clear();
    pieces.clear();
    total = 0;
}

void WireGather::Refer(const unsigned char* from, size_t count)
{
    if (count < ReferFrom) {
        Copy(from, count);
        return;
    }
    pieces.push_back({from, 0, count});
    total += count;
}

void WireGather::CopyOut(size_t from, WireBuffer& out) const
{
    EachFrom(from, [&](const unsigned char* bytes, size_t count) { out.append(bytes, count); });
}

void WireGather::Pieces(size_t from, std::vector<iovec>& out) const
{
    out.clear();
    EachFrom(from, [&](const unsigned char* bytes, size_t count) {
        out.push_back({const_cast<unsigned char*>(bytes), count});
    });
}
