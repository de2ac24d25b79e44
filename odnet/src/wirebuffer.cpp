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

void WireBuffer::append(const unsigned char* from, size_t count)
{
    if (count == 0)
        return;
    const size_t at = used;
    resize(used + count);
    std::memcpy(bytes + at, from, count);
}
