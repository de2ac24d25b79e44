#pragma once
// Owned texts of the drawing database: zero-terminated copies made with TG_CREATE_CHAR_ARRAY and
// given back with tg_release.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <malloc.h>

#include "tg/tg_services.h"
#include "tg_internal.h"

// A copy of text, or null for a null or empty text or when memory runs out. Texts longer than
// 32767 characters (the kernel's 16-bit lengths) are cut there.
inline char* tg_copy_text(const char* text)
{
    if (!text || !*text)
        return nullptr;
    size_t n = std::strlen(text);
    if (n > INT16_MAX)
        n = INT16_MAX;
    char* copy = TG_CREATE_CHAR_ARRAY(static_cast<int16_t>(n));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

// Releases the old text of the field and stores a copy of text (null for a null or empty text).
// A field that already holds the same text keeps it: entities are mostly set to the texts they were
// made with ("BYLAYER", "STANDARD"), and the copy would only be freed and made again. A new text
// that fits the old one's block is written over it: a new entity's layer "0" is replaced by its
// real layer at once, and a block of the smallest size holds most layer names.
inline void tg_replace_text(char** field, const char* text)
{
    if (*field && text && *text) {
        if (std::strcmp(*field, text) == 0)
            return;
        const size_t n = std::strlen(text);
        if (n < malloc_usable_size(*field) && n <= INT16_MAX) {
            std::memmove(*field, text, n + 1);
            return;
        }
    }
    char* copy = tg_copy_text(text);
    tg_release(*field);
    *field = copy;
}

inline void tg_free_text(char** field)
{
    tg_release(*field);
    *field = nullptr;
}
