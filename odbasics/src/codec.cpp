/*
 * Converts arrays of 1, 2, 4 and 8-byte elements to and from the byte order that a mode byte
 * selects, and handles single values and blank-padded text fields. The array routines all go
 * through StoreElements, which copies or reverses each element and returns the bytes written; the
 * mode becomes a swap decision separately for integers and for floating point. The single-integer
 * routines use shifts instead, so their byte order does not depend on the host.
 */
#include <odbasics/codec.h>

#include <cstring>

namespace {

// Copies count elements of width bytes, reversing the bytes of each when swap is set. Works in
// place because each element goes through a local copy.
int32_t StoreElements(void* target, const void* source, uint32_t count, unsigned width,
                      bool swap) {
    const std::size_t bytes = static_cast<std::size_t>(count) * width;
    if (target == nullptr || source == nullptr || count == 0) return 0;
    if (!swap) {
        // memmove, since target and source may overlap or be the same.
        std::memmove(target, source, bytes);
        return static_cast<int32_t>(bytes);
    }
    auto* out = static_cast<unsigned char*>(target);
    const auto* in = static_cast<const unsigned char*>(source);
    // Sized for the widest element, a double; width must not exceed 8.
    unsigned char element[8];
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(element, in + static_cast<std::size_t>(i) * width, width);
        for (unsigned k = 0; k < width; ++k)
            out[static_cast<std::size_t>(i) * width + k] = element[width - 1 - k];
    }
    return static_cast<int32_t>(bytes);
}

bool IntegerSwap(uint8_t mode) { return CodecSwapsIntegers(mode); }
// The top bit is ignored: modes 0x02 and 0x82 both swap, 0x01 does not.
bool FloatSwap(uint8_t mode) { return (mode & 0x7F) == 2; }

}  // namespace

int32_t CharStore(void* target, const void* source, uint8_t, uint32_t count) {
    return StoreElements(target, source, count, 1, false);
}
int32_t ShortStore(void* target, const void* source, uint8_t mode, uint32_t count) {
    return StoreElements(target, source, count, 2, IntegerSwap(mode));
}
int32_t LongStore(void* target, const void* source, uint8_t mode, uint32_t count) {
    return StoreElements(target, source, count, 4, IntegerSwap(mode));
}
int32_t IntStore(void* target, const void* source, uint8_t mode, uint32_t count) {
    return StoreElements(target, source, count, 4, IntegerSwap(mode));
}
// Reversing bytes twice restores them, so loading is the same operation as storing.
int32_t IntLoad(void* target, const void* source, uint8_t mode, uint32_t count) {
    return StoreElements(target, source, count, 4, IntegerSwap(mode));
}
int32_t UnsignedStore(void* target, const void* source, uint8_t mode, uint32_t count) {
    return StoreElements(target, source, count, 4, IntegerSwap(mode));
}
int32_t UnsignedLoad(void* target, const void* source, uint8_t mode, uint32_t count) {
    return StoreElements(target, source, count, 4, IntegerSwap(mode));
}
int32_t FloatStore(void* target, const void* source, uint8_t mode, uint32_t count) {
    return StoreElements(target, source, count, 4, FloatSwap(mode));
}
int32_t DoubleStore(void* target, const void* source, uint8_t mode, uint32_t count) {
    return StoreElements(target, source, count, 8, FloatSwap(mode));
}

// Most significant byte first: 0x01020304 becomes 01 02 03 04.
int32_t stlong(int32_t value, char* target) {
    const auto v = static_cast<uint32_t>(value);
    for (int k = 0; k < 4; ++k) target[k] = static_cast<char>((v >> (24 - 8 * k)) & 0xFFu);
    return 4;
}
int32_t ldlong(const char* source) {
    uint32_t v = 0;
    // The cast keeps a byte of 0x80 or above from being sign-extended over the bytes already
    // gathered.
    for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(source[k]);
    return static_cast<int32_t>(v);
}
int32_t bksstlong(int32_t value, char* target) {
    const auto v = static_cast<uint32_t>(value);
    for (int k = 0; k < 4; ++k) target[k] = static_cast<char>((v >> (8 * k)) & 0xFFu);
    return 4;
}
int32_t bksldlong(const char* source) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(source[k]);
    return static_cast<int32_t>(v);
}

int32_t stfloat(float value, char* target) { return FloatStore(target, &value, 2, 1); }
float ldfloat(const char* source) {
    float value;
    FloatStore(&value, source, 2, 1);
    return value;
}
int32_t stdbl(double value, char* target) { return DoubleStore(target, &value, 2, 1); }
double lddbl(const char* source) {
    double value;
    DoubleStore(&value, source, 2, 1);
    return value;
}

// Fills exactly width bytes and writes no terminator: "ab" in width 4 gets two blanks, longer text
// is cut, null text gives all blanks.
int stchar(const char* text, char* field, int width) {
    if (field == nullptr || width <= 0) return 0;
    int i = 0;
    if (text != nullptr)
        for (; i < width && text[i] != '\0'; ++i) field[i] = text[i];
    for (; i < width; ++i) field[i] = ' ';
    return width;
}

int ldchar(const char* field, int width, char* text) {
    if (field == nullptr || text == nullptr || width <= 0) return 0;
    int i = 0;
    for (; i < width; ++i) {
        // The first blank ends the text, so a field holding "a b" loads as "a".
        if (field[i] == ' ') {
            text[i] = '\0';
            return i;
        }
        text[i] = field[i];
    }
    // No blank was found: all width bytes are copied without a terminator, so the caller must use
    // the returned length.
    return i;
}

#define OD_SIZE_ROUTINES(Name, bytes)                                                        \
    int32_t Name##SizeGet(const void*, uint8_t, uint8_t, uint32_t count) {                   \
        return static_cast<int32_t>(count * (bytes));                                        \
    }                                                                                        \
    int32_t Name##NullSizeGet(uint32_t count) { return static_cast<int32_t>(count * (bytes)); }

OD_SIZE_ROUTINES(Char, 1u)
OD_SIZE_ROUTINES(Short, 2u)
OD_SIZE_ROUTINES(Int, 4u)
OD_SIZE_ROUTINES(Long, 4u)
OD_SIZE_ROUTINES(Float, 4u)
OD_SIZE_ROUTINES(Double, 8u)

#undef OD_SIZE_ROUTINES
