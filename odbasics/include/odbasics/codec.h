// Byte-order codecs and stored sizes of the basic types.
//
// Mode byte: the storage mode passed with every stored value. For the integer codecs its low four
// bits select the byte order, for the floating-point codecs its low seven bits: the value 2 means
// most-significant byte first (network order), produced by reversing the bytes of each element;
// any other value means host order, copied unchanged. The codecs ignore the other bits. Reversal
// is its own inverse, so a store routine also turns stored elements back into host values.
//
// Element codecs take (target, source, mode, count), count being the number of elements, and
// return the number of bytes written. Target and source may be the same buffer.
#pragma once

#include <odbasics/odbasics_export.h>

#include <cstdint>
#include <cstring>

// True when the mode asks the integer codecs to reverse the bytes of each element.
inline bool CodecSwapsIntegers(uint8_t mode) { return (mode & 0x0F) == 2; }

// One 2-byte or 4-byte integer read from (or written to) unaligned bytes, with the byte order of
// the mode: what ShortStore and LongStore do for a count of 1, inline for the per-element loops
// of the identity codecs. The pointers must not be null.
inline uint16_t ShortLoadOne(const void* source, uint8_t mode) {
    uint16_t v;
    std::memcpy(&v, source, sizeof v);
    return CodecSwapsIntegers(mode) ? __builtin_bswap16(v) : v;
}
inline uint32_t LongLoadOne(const void* source, uint8_t mode) {
    uint32_t v;
    std::memcpy(&v, source, sizeof v);
    return CodecSwapsIntegers(mode) ? __builtin_bswap32(v) : v;
}
inline void ShortStoreOne(void* target, uint16_t value, uint8_t mode) {
    if (CodecSwapsIntegers(mode)) value = __builtin_bswap16(value);
    std::memcpy(target, &value, sizeof value);
}
inline void LongStoreOne(void* target, uint32_t value, uint8_t mode) {
    if (CodecSwapsIntegers(mode)) value = __builtin_bswap32(value);
    std::memcpy(target, &value, sizeof value);
}

// 1-byte elements, copied; the mode is ignored.
ODBASICS_EXPORT int32_t CharStore(void* target, const void* source, uint8_t mode, uint32_t count);
// 2-byte elements.
ODBASICS_EXPORT int32_t ShortStore(void* target, const void* source, uint8_t mode, uint32_t count);
// 4-byte elements ("long" is a 32-bit value in every stored form).
ODBASICS_EXPORT int32_t LongStore(void* target, const void* source, uint8_t mode, uint32_t count);
ODBASICS_EXPORT int32_t IntStore(void* target, const void* source, uint8_t mode, uint32_t count);
ODBASICS_EXPORT int32_t IntLoad(void* target, const void* source, uint8_t mode, uint32_t count);
ODBASICS_EXPORT int32_t UnsignedStore(void* target, const void* source, uint8_t mode,
                                      uint32_t count);
ODBASICS_EXPORT int32_t UnsignedLoad(void* target, const void* source, uint8_t mode,
                                     uint32_t count);
// 4-byte and 8-byte floating-point elements; reversed when the low seven bits of the mode are 2.
ODBASICS_EXPORT int32_t FloatStore(void* target, const void* source, uint8_t mode, uint32_t count);
ODBASICS_EXPORT int32_t DoubleStore(void* target, const void* source, uint8_t mode,
                                    uint32_t count);

// One 32-bit value, most significant byte first. stlong returns the bytes written (4).
ODBASICS_EXPORT int32_t stlong(int32_t value, char* target);
ODBASICS_EXPORT int32_t ldlong(const char* source);
// One 32-bit value, least significant byte first, whatever the host.
ODBASICS_EXPORT int32_t bksstlong(int32_t value, char* target);
ODBASICS_EXPORT int32_t bksldlong(const char* source);
// One float or double, most significant byte first (FloatStore/DoubleStore with mode 2, count 1).
ODBASICS_EXPORT int32_t stfloat(float value, char* target);
ODBASICS_EXPORT float ldfloat(const char* source);
ODBASICS_EXPORT int32_t stdbl(double value, char* target);
ODBASICS_EXPORT double lddbl(const char* source);

// Copies at most width characters of text (stopping at its end; null counts as empty) and fills
// the rest of the field with blanks; no terminator is written. Returns width (0 when width <= 0).
ODBASICS_EXPORT int stchar(const char* text, char* field, int width);
// Copies characters of the field until width characters are copied or a blank is met; a
// terminator follows only when a blank stopped the copy. Returns the characters copied.
ODBASICS_EXPORT int ldchar(const char* field, int width, char* text);

// Stored sizes: count times the bytes per element (char 1, short 2, int 4, long 4, float 4,
// double 8). The SizeGet routines use only the count.
ODBASICS_EXPORT int32_t CharSizeGet(const void* value, uint8_t valueMode, uint8_t targetMode,
                                    uint32_t count);
ODBASICS_EXPORT int32_t ShortSizeGet(const void* value, uint8_t valueMode, uint8_t targetMode,
                                     uint32_t count);
ODBASICS_EXPORT int32_t IntSizeGet(const void* value, uint8_t valueMode, uint8_t targetMode,
                                   uint32_t count);
ODBASICS_EXPORT int32_t LongSizeGet(const void* value, uint8_t valueMode, uint8_t targetMode,
                                    uint32_t count);
ODBASICS_EXPORT int32_t FloatSizeGet(const void* value, uint8_t valueMode, uint8_t targetMode,
                                     uint32_t count);
ODBASICS_EXPORT int32_t DoubleSizeGet(const void* value, uint8_t valueMode, uint8_t targetMode,
                                      uint32_t count);
ODBASICS_EXPORT int32_t CharNullSizeGet(uint32_t count);
ODBASICS_EXPORT int32_t ShortNullSizeGet(uint32_t count);
ODBASICS_EXPORT int32_t IntNullSizeGet(uint32_t count);
ODBASICS_EXPORT int32_t LongNullSizeGet(uint32_t count);
ODBASICS_EXPORT int32_t FloatNullSizeGet(uint32_t count);
ODBASICS_EXPORT int32_t DoubleNullSizeGet(uint32_t count);
