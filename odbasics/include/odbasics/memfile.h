// Memory files: a growable byte buffer with a position, through which every stored record and
// every client/server message moves.
//
// The content is one contiguous heap block made of whole segments. A segment holds 2^shift bytes;
// a small file is one segment of its initial size, a file that outgrows one segment moves to the
// smallest power-of-two segment that holds it, up to 32,768 bytes, and beyond that grows in whole
// 32,768-byte segments (the heap block under a large file is reserved ahead, see SizeSet). Pointers handed out by Seek and GetSegment stay valid until the next size
// change. A memory file belongs to one thread at a time.
#pragma once

#include <odbasics/odbasics_export.h>

#include <cstdint>

// The memory file could not grow (the out-of-memory handler has been called).
inline constexpr int MEMFILE_ERR_NOMEM = -10001;

class ODBASICS_EXPORT MemFile {
public:
    // segmentSize is rounded down to a power of two (0 and 1 give 1-byte segments); a non-zero
    // initialSize is then set with SizeSet.
    explicit MemFile(int32_t initialSize = 0, int32_t segmentSize = 0);

    // Copying a memory file is not supported: reported through ODAX_assert, the copy is empty.
    MemFile(const MemFile& other);
    MemFile& operator=(const MemFile&) = delete;

    virtual ~MemFile();

    // Sets the logical size (flags are not used). 0, or MEMFILE_ERR_NOMEM when the memory could
    // not be had; the file then keeps its previous size and buffer. A negative size is refused
    // the same way.
    int SizeSet(int32_t size, uint16_t flags = 0);

    // Sets the position and returns the address of the byte there (flags are not used). Origin
    // 1 adds the current position to the offset, 2 counts back from the end, any other value
    // counts from the start. *length (a null pointer stands for 0) is cut to what the file holds
    // from the offset. When the window passes the end and the offset is at or past the end (or
    // before the start), the result is null, *length becomes 0 and the position stays.
    unsigned char* Seek(int32_t offset, uint16_t origin, uint32_t* length, uint16_t flags = 0);

    // Writes length bytes at offset, growing the file when needed. Result the count written
    // (0 when the file could not grow). The position does not move.
    int32_t Put(const unsigned char* source, int32_t offset, int32_t length);

    // Reads up to length bytes at offset, cut at the end. Result the count read.
    int32_t Get(unsigned char* target, int32_t offset, int32_t length) const;

    // Copies length bytes from this file's position (cut at the end) into target at
    // targetOffset, growing the target. Result the count written.
    int32_t Get(MemFile* target, uint32_t length, uint32_t targetOffset) const;

    // Copies from source at sourceOffset into this file at this file's position; length 0 means
    // the rest of the source. Result the count written.
    int32_t Put(MemFile* source, uint32_t length, uint32_t sourceOffset);

    // Moves a range inside the file (ranges may overlap), growing the file when the target range
    // passes the end. The source range is cut at the end. Result the length moved.
    int32_t Copy(int32_t targetOffset, int32_t sourceOffset, int32_t length);

    // Swaps the whole state of the two files.
    void Exchange(MemFile* other);

    // Address of segment index (buffer + index * segment size), null past the allocation.
    unsigned char* GetSegment(uint32_t index) const;

    // CRC-32 of a range; a length of all ones runs to the end of the file. The range stops at the
    // end of the file. The position does not move.
    uint32_t CheckSum(uint32_t offset, uint32_t length) const;

    // Bookkeeping read by the storage layer.
    int32_t Size() const { return size; }
    int32_t Position() const { return position; }
    uint16_t SegmentCount() const { return segCount; }
    int32_t SegmentSize() const { return int32_t{1} << segShift; }
    uint8_t SegmentShift() const { return segShift; }

protected:
    int32_t size = 0;          // logical size in bytes
    int32_t position = 0;      // current position, set by Seek
    uint16_t segCount = 0;     // allocated segments
    uint8_t segShift = 0;      // a segment holds 2^segShift bytes
    uint8_t initShift = 0;     // shift given at construction
    unsigned char* buffer = nullptr;  // segCount << segShift bytes, or null
    int64_t allocated = 0;            // bytes of the heap block under buffer, at least the above
};
