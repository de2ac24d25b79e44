#pragma once
// Sort keys of OdIString (caseInsensitive false) and OdCaseIString (true), the key comparison,
// the key form and the pattern matchers of the two, shared by the classes, their type-table rows
// and their compare functions. Exported for the module's tests only; no public header names them.
#include <cstdint>

#include <odtypes/odtypes_export.h>

namespace odtypes_detail {

// The key byte of a character; second receives 0, an accent number 1 to 5, or (above 8) an
// expanded second key.
ODTYPES_EXPORT uint8_t ISortKey(bool caseInsensitive, uint8_t c, uint8_t& second);

// Three-way key comparison of two texts (null is less than any text). A text whose mode has 0x80
// is in key form and compared as it is. count: characters, 0 no limit.
ODTYPES_EXPORT int IKeyCompare(bool caseInsensitive, const char* text1, uint8_t mode1, const char* text2,
                uint8_t mode2, uint32_t count);

// Writes the keys of a text (second keys above 8 where room remains; accents dropped). count 0:
// the whole text and its terminator; else at most count bytes, the terminator only when the text
// ends first. Returns the bytes written.
ODTYPES_EXPORT int32_t IToKeys(bool caseInsensitive, char* destination, const char* source, uint32_t count);
// Bytes the key form of one text takes, terminator included.
ODTYPES_EXPORT uint32_t IKeyLength(bool caseInsensitive, const char* text);

// OdCaseIString: a key form back to text (capital letters). Returns the bytes consumed.
ODTYPES_EXPORT int32_t CaseIFromKeys(char* destination, const char* source, uint32_t length);

// Pattern matchers: 1 for a match, 0 otherwise.
ODTYPES_EXPORT int IPlainMatch(const char* text, const char* pattern);
ODTYPES_EXPORT int IKeyedMatch(const char* text, bool textInKeyForm, const char* pattern);
// Position of the first *, ? or backslash, -1 when none.
ODTYPES_EXPORT int IFirstWildcard(const char* text);

}  // namespace odtypes_detail
