#pragma once
// Helpers shared by the DXF section readers.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tg/tg_types.h"

// The value's decimal number: leading blanks and a sign allowed, anything after the number ignored.
// No number, an out-of-range or a non-finite value reads as 0 (NaN and infinity never enter a
// drawing).
double tg_dxf_real(const char* value);
// The value's decimal integer (leading blanks, a sign, anything after the digits ignored; no digits
// giving 0), held at the limits of 32 bits.
int32_t tg_dxf_int32(const char* value);
// The same, held at the limits of 16 bits.
int16_t tg_dxf_int16(const char* value);

// The value starts with the first n characters of name.
inline bool tg_dxf_starts(const char* value, const char* name, size_t n)
{
    return std::strncmp(value, name, n) == 0;
}

// The value is name, trailing blanks aside.
inline bool tg_dxf_is(const char* value, const char* name)
{
    size_t n = std::strlen(name);
    if (std::strncmp(value, name, n) != 0)
        return false;
    for (const char* p = value + n; *p; ++p)
        if (*p != ' ' && *p != '\t')
            return false;
    return true;
}

// The stream has reached its end or failed: no further group can be read.
inline bool tg_dxf_ended(FILE* stream)
{
    return std::feof(stream) || std::ferror(stream);
}

// Reads one line into buffer (256): its first 255 characters, the rest of a longer line passed over;
// trailing CR and LF removed. → false at the end of the file or on a read error.
bool tg_dxf_read_line(FILE* stream, char* buffer);

// Reads groups up to the next group with code 0 (at least one). → false when a group cannot be read.
bool tg_dxf_skip_to_zero(FILE* stream, int16_t* code, char* value);

// Appends a record to a list. → false when the list is missing, full (16-bit count; "LISTFULL" is
// logged) or the item cannot be made (a memory error is logged).
bool tg_dxf_append(LL_LIST* list, void* data, int16_t type);
