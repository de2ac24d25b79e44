// Stream buffers: the narrow interface a basic type's storage handler writes and reads a member's
// value through. It moves the value in the type manager's stored form (count 1) at the buffer's
// current position, and only in the form that matches the member's basic type: a string (type
// 11), a byte array (type 18: u32 total, u32 n, the n bytes) or a one-byte boolean (the type
// manager's bool type).
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odboolean.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odstring.h>

#include <cstdint>

class OdBuffer;

// The type code of boolean members: the type manager's one-byte bool.
inline constexpr uint8_t OdSTREAM_BOOLEAN_TYPE = static_cast<uint8_t>(OdT_BOOL);
inline constexpr int OdERR_STREAM_TYPE = -2037;       // the member's type does not match
inline constexpr int OdERR_STREAM_NOT_IMPL = -2999;   // "not yet implemented"
inline constexpr int OdERR_STREAM_CAPACITY = -2002;   // the destination is too small

class ODCORE_EXPORT OdStreamBuffer {
public:
    // type: the member's basic type code. Neither pointer is owned.
    OdStreamBuffer(OdBuffer* buffer, uint8_t type);
    OdStreamBuffer(const OdStreamBuffer& other) = default;
    virtual ~OdStreamBuffer();

    int Put(const OdString& s);
    int Put(OdBoolean b);
    int Put(const bool* b);                               // -2999
    int Put(const unsigned char* data, unsigned long n);  // -2999
    int FlushedPut(const OdString& s);
    int FlushedPut(OdBoolean b);
    int FlushedPut(const unsigned char* data, unsigned long n);
    int FlushedPut(const bool* b);                        // -2999
    int Flush() { return 0; }

    int Get(OdString& s);
    int Get(OdBoolean& b);
    // The stored length of the byte array at the position (8 + its bytes); the position stays.
    int GetLen(unsigned long& n);
    // n in: the destination's capacity; out: the bytes copied. A destination smaller than the
    // array: -2002, n := the bytes needed, nothing copied and the position unchanged.
    int Get(unsigned char* data, unsigned long& n);

    OdStreamBuffer& operator=(const OdStreamBuffer&) = delete;

    OdBuffer* buffer;
    uint8_t type;
};
