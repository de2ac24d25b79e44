#include <odbasics/memfile.h>

#include <odbasics/checksum.h>
#include <odbasics/oderror.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define OD_POISON_KEPT(block, bytes) ASAN_POISON_MEMORY_REGION(block, static_cast<size_t>(bytes))
#define OD_UNPOISON_KEPT(block, bytes) \
    ASAN_UNPOISON_MEMORY_REGION(block, static_cast<size_t>(bytes))
#else
#define OD_POISON_KEPT(block, bytes) ((void)(block), (void)(bytes))
#define OD_UNPOISON_KEPT(block, bytes) ((void)(block), (void)(bytes))
#endif

namespace {

// A segment never grows past 2^15 bytes by itself.
constexpr uint8_t kMaxGrowShift = 15;
// Largest shift a segment size given at construction can have (the size is an int32_t).
constexpr uint8_t kMaxInitShift = 30;
// The segment count is 16-bit.
constexpr int64_t kMaxSegments = 0xFFFF;

uint8_t ShiftOf(int32_t segmentSize) {
    uint8_t shift = 0;
    int64_t s = segmentSize;
    while (s > 1 && shift < kMaxInitShift) {
        s /= 2;
        ++shift;
    }
    return shift;
}

int64_t SegmentsFor(int64_t bytes, uint8_t shift) {
    const int64_t seg = int64_t{1} << shift;
    return (bytes + seg - 1) / seg;
}

// The heap blocks of large files (past one largest segment) are kept by the thread that frees
// them, a few and a bounded sum of bytes, and taken again by the next large file of that thread
// that grows into the size. A query builds and drops lists of tens of kilobytes on every run:
// given back to the heap, such a block lies on its top, malloc trims the top with every run and
// grows it again with the next, and under load each trim waits milliseconds for the other
// processors to drop the unmapped pages. Blocks come from and go back to malloc, so a file may
// be freed by another thread than the one that grew it; a thread's kept blocks are freed when the
// thread ends, and a block given back after that goes straight to the heap. Under
// AddressSanitizer a kept block is poisoned until it is taken again.
constexpr int64_t kKeptLargest = int64_t{4} << 20;  // bytes of one kept block, at most
constexpr int64_t kKeptTotal = int64_t{4} << 20;    // bytes a thread keeps, at most
constexpr int kKeptSlots = 4;

struct KeptBlocks {
    void* block[kKeptSlots];
    int64_t bytes[kKeptSlots];
    int64_t total;
    uint8_t state;  // 0 unopened, 1 open, 2 closed (the thread is ending)
};
thread_local KeptBlocks keptBlocks __attribute__((tls_model("initial-exec")));

struct KeptCloser {
    ~KeptCloser() {
        keptBlocks.state = 2;
        for (int i = 0; i < kKeptSlots; ++i) {
            if (!keptBlocks.block[i]) continue;
            OD_UNPOISON_KEPT(keptBlocks.block[i], keptBlocks.bytes[i]);
            std::free(keptBlocks.block[i]);
            keptBlocks.block[i] = nullptr;
        }
        keptBlocks.total = 0;
    }
};

// Gives a file's block of the given bytes back: kept when it is large and the thread has room
// (a smaller kept block makes room for a larger one), else freed.
void GiveBlock(void* block, int64_t bytes) {
    if (!block) return;
    if (bytes <= (int64_t{1} << kMaxGrowShift) || bytes > kKeptLargest || keptBlocks.state == 2) {
        std::free(block);
        return;
    }
    if (keptBlocks.state == 0) {
        static thread_local KeptCloser closer;
        (void)closer;
        keptBlocks.state = 1;
    }
    int slot = 0;  // a free slot, else the one of the smallest block
    for (int i = 0; i < kKeptSlots; ++i) {
        if (!keptBlocks.block[i]) {
            slot = i;
            break;
        }
        if (keptBlocks.bytes[i] < keptBlocks.bytes[slot]) slot = i;
    }
    if (keptBlocks.block[slot]) {
        // Every slot holds a block: the smallest goes for a larger one, else the new one goes.
        if (keptBlocks.bytes[slot] >= bytes) {
            std::free(block);
            return;
        }
        OD_UNPOISON_KEPT(keptBlocks.block[slot], keptBlocks.bytes[slot]);
        std::free(keptBlocks.block[slot]);
        keptBlocks.total -= keptBlocks.bytes[slot];
        keptBlocks.block[slot] = nullptr;
    }
    if (keptBlocks.total + bytes > kKeptTotal) {
        std::free(block);
        return;
    }
    OD_POISON_KEPT(block, bytes);
    keptBlocks.block[slot] = block;
    keptBlocks.bytes[slot] = bytes;
    keptBlocks.total += bytes;
}

// The smallest kept block of at least need bytes and at most twice that (its bytes to *bytes),
// or null.
void* TakeBlock(int64_t need, int64_t* bytes) {
    int slot = -1;
    for (int i = 0; i < kKeptSlots; ++i) {
        const int64_t bytesThere = keptBlocks.bytes[i];
        if (!keptBlocks.block[i] || bytesThere < need || bytesThere > 2 * need) continue;
        if (slot < 0 || keptBlocks.bytes[i] < keptBlocks.bytes[slot]) slot = i;
    }
    if (slot < 0) return nullptr;
    void* block = keptBlocks.block[slot];
    *bytes = keptBlocks.bytes[slot];
    OD_UNPOISON_KEPT(block, *bytes);
    keptBlocks.block[slot] = nullptr;
    keptBlocks.total -= *bytes;
    return block;
}

}  // namespace

MemFile::MemFile(int32_t initialSize, int32_t segmentSize)
    : segShift(ShiftOf(segmentSize)), initShift(segShift) {
    if (initialSize != 0) SizeSet(initialSize);
}

MemFile::MemFile(const MemFile& other) : segShift(other.initShift), initShift(other.initShift) {
    ODAX_assert("0", "src/memfile", 105);
}

MemFile::~MemFile() {
    GiveBlock(buffer, allocated);
}

int MemFile::SizeSet(int32_t newSize, uint16_t /*flags*/) {
    if (newSize < 0) return MEMFILE_ERR_NOMEM;
    if (newSize == 0) {
        GiveBlock(buffer, allocated);
        buffer = nullptr;
        allocated = 0;
        segShift = initShift;
        size = 0;
        segCount = 0;
        return 0;
    }

    // Growing within the last segment the file has, with the segment size settled: the steps
    // below would keep the segments and the block, so only the size changes.
    if (buffer != nullptr && newSize >= size && segCount > 0 &&
        (segCount == 1 || segShift >= kMaxGrowShift) &&
        newSize <= (int64_t{segCount} << segShift) &&
        newSize > (int64_t{segCount - 1} << segShift)) {
        size = newSize;
        return 0;
    }

    uint8_t shift = segShift;
    int64_t n = SegmentsFor(newSize, shift);

    // Shrinking into one segment: fall back towards the initial segment size.
    if (newSize < size && n <= 1 && shift > initShift) {
        shift = initShift;
        n = SegmentsFor(newSize, shift);
    }
    // Growing past one segment: double the segment size while it stays at most 32 KB.
    while (n > 1 && shift < kMaxGrowShift) {
        ++shift;
        n = (n + 1) / 2;
    }

    const int64_t newAlloc = n << shift;
    if (n > kMaxSegments) {
        OdCallMemoryHandler(static_cast<unsigned long>(newAlloc));
        return MEMFILE_ERR_NOMEM;
    }

    // Past one largest segment the block is reserved half as large again as asked, so that a
    // file growing segment by segment is moved a logarithmic number of times, not once per
    // segment; it is given back when the file falls below a quarter of the reserve. Small files
    // keep blocks of exactly their segments.
    int64_t reserve = newAlloc;
    const bool grows = buffer == nullptr || newAlloc > allocated;
    const bool fallsFar = buffer != nullptr && newAlloc < allocated / 4;
    if (grows && newAlloc > (int64_t{1} << kMaxGrowShift))
        reserve = std::min(std::max(newAlloc, allocated + allocated / 2),
                           kMaxSegments << kMaxGrowShift);
    const bool small = newAlloc <= (int64_t{1} << kMaxGrowShift);
    // A kept block that holds the reserve takes the content instead of a move by realloc.
    int64_t keptBytes = 0;
    void* kept = grows && !small ? TakeBlock(reserve, &keptBytes) : nullptr;
    if (kept) {
        // The whole old block, as realloc would move it: bytes past the size stay too.
        if (buffer && allocated > 0)
            std::memcpy(kept, buffer, static_cast<std::size_t>(std::min(allocated, keptBytes)));
        GiveBlock(buffer, allocated);
        buffer = static_cast<unsigned char*>(kept);
        allocated = keptBytes;
    } else if (grows || fallsFar || (small && newAlloc != allocated)) {
        void* block = std::realloc(buffer, static_cast<std::size_t>(reserve));
        if (block == nullptr && reserve > newAlloc) {
            reserve = newAlloc;
            block = std::realloc(buffer, static_cast<std::size_t>(reserve));
        }
        if (block == nullptr) {
            // The file keeps its previous size, buffer and segment bookkeeping.
            OdCallMemoryHandler(static_cast<unsigned long>(newAlloc));
            return MEMFILE_ERR_NOMEM;
        }
        buffer = static_cast<unsigned char*>(block);
        allocated = reserve;
    }
    segShift = shift;
    segCount = static_cast<uint16_t>(n);
    size = newSize;
    return 0;
}

unsigned char* MemFile::Seek(int32_t offset, uint16_t origin, uint32_t* length,
                             uint16_t /*flags*/) {
    int64_t off = offset;
    if (origin == 1)
        off += position;
    else if (origin == 2)
        off = int64_t{size} - offset;

    int64_t len = length ? *length : 0;
    if (off < 0 || off + len > size) {
        if (off < 0 || off >= size) {
            if (length) *length = 0;
            return nullptr;
        }
        len = size - off;
        *length = static_cast<uint32_t>(len);
    }
    position = static_cast<int32_t>(off);
    return buffer ? buffer + off : nullptr;
}

int32_t MemFile::Put(const unsigned char* source, int32_t offset, int32_t length) {
    if (offset < 0 || length <= 0 || source == nullptr) return 0;
    const int64_t end = int64_t{offset} + length;
    if (end > INT32_MAX) return 0;
    if (end > size && SizeSet(static_cast<int32_t>(end)) != 0) return 0;
    std::memmove(buffer + offset, source, static_cast<std::size_t>(length));
    return length;
}

int32_t MemFile::Get(unsigned char* target, int32_t offset, int32_t length) const {
    if (offset < 0 || length <= 0 || target == nullptr || offset >= size) return 0;
    const int32_t n = std::min(length, size - offset);
    std::memmove(target, buffer + offset, static_cast<std::size_t>(n));
    return n;
}

int32_t MemFile::Get(MemFile* target, uint32_t length, uint32_t targetOffset) const {
    if (target == nullptr || position >= size || targetOffset > INT32_MAX) return 0;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(length, int64_t{size} - position));
    if (target == this)
        return const_cast<MemFile*>(this)->Copy(static_cast<int32_t>(targetOffset), position, n);
    return target->Put(buffer + position, static_cast<int32_t>(targetOffset), n);
}

int32_t MemFile::Put(MemFile* source, uint32_t length, uint32_t sourceOffset) {
    if (source == nullptr || sourceOffset >= static_cast<uint32_t>(source->size)) return 0;
    const int64_t rest = int64_t{source->size} - sourceOffset;
    const int32_t n = static_cast<int32_t>(length == 0 ? rest : std::min<int64_t>(length, rest));
    if (source == this) return Copy(position, static_cast<int32_t>(sourceOffset), n);
    return Put(source->buffer + sourceOffset, position, n);
}

int32_t MemFile::Copy(int32_t targetOffset, int32_t sourceOffset, int32_t length) {
    if (targetOffset < 0 || sourceOffset < 0 || length <= 0) return 0;
    if (targetOffset == sourceOffset) return length;
    if (sourceOffset >= size) return 0;
    length = std::min(length, size - sourceOffset);
    const int64_t end = int64_t{targetOffset} + length;
    if (end > INT32_MAX) return 0;
    if (end > size && SizeSet(static_cast<int32_t>(end)) != 0) return 0;
    std::memmove(buffer + targetOffset, buffer + sourceOffset, static_cast<std::size_t>(length));
    return length;
}

void MemFile::Exchange(MemFile* other) {
    if (other == nullptr || other == this) return;
    std::swap(size, other->size);
    std::swap(position, other->position);
    std::swap(segCount, other->segCount);
    std::swap(segShift, other->segShift);
    std::swap(initShift, other->initShift);
    std::swap(buffer, other->buffer);
    std::swap(allocated, other->allocated);
}

unsigned char* MemFile::GetSegment(uint32_t index) const {
    if (buffer == nullptr || index >= segCount) return nullptr;
    return buffer + (static_cast<std::size_t>(index) << segShift);
}

uint32_t MemFile::CheckSum(uint32_t offset, uint32_t length) const {
    if (offset >= static_cast<uint32_t>(size)) return 0;
    const uint32_t rest = static_cast<uint32_t>(size) - offset;
    const uint32_t n = (length == 0xFFFFFFFFu) ? rest : std::min(length, rest);
    const uint32_t start = 0;
    return CalcCheckSum(buffer + offset, n, &start);
}
