// Byte FIFO on a memory file: Put appends at the end, Get takes from the front. The offset-based
// operations of the memory file stay reachable as MemFile::Put and MemFile::Get.
#pragma once

#include <odbasics/memfile.h>
#include <odbasics/odbasics_export.h>

#include <cstdint>

inline constexpr int MEMQUEUE_ERR_EMPTY = -12001;      // nothing is queued
inline constexpr int MEMQUEUE_ERR_NOMEM = -12002;      // the buffer cannot grow
inline constexpr int MEMQUEUE_ERR_SHORT = -12003;      // fewer bytes queued than asked
inline constexpr int MEMQUEUE_ERR_COPY = -12004;       // the copy came out short
inline constexpr int MEMQUEUE_ERR_SHORTPUT = -12005;   // fewer bytes written than given
inline constexpr int MEMQUEUE_WARN_SHRINK = 12006;     // compacting: the buffer could not shrink

class ODBASICS_EXPORT MemQueue : public MemFile {
public:
    // An empty queue with 64-byte initial segments. With compacting set, every Get moves the
    // unread rest to the front; otherwise Get only advances the read offset.
    explicit MemQueue(uint16_t compacting = 0);

    // Appends length bytes. 0, MEMQUEUE_ERR_NOMEM or MEMQUEUE_ERR_SHORTPUT.
    int Put(const void* source, uint32_t length);

    // Takes length bytes from the front. 0; MEMQUEUE_ERR_EMPTY; MEMQUEUE_ERR_SHORT (nothing is
    // taken); MEMQUEUE_ERR_COPY; MEMQUEUE_WARN_SHRINK (the bytes have been delivered).
    int Get(void* target, uint32_t length);

    // The offset of the next unread byte (always 0 in compacting mode). An owner that wants to
    // read a non-compacting queue again sets it back to 0.
    int32_t ReadOffset() const { return readOffset; }
    void SetReadOffset(int32_t offset) { readOffset = offset < 0 ? 0 : offset; }
    uint16_t Compacting() const { return compacting; }

protected:
    int32_t readOffset = 0;
    uint16_t compacting = 0;
};
