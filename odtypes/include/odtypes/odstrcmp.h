#pragma once
// The comparison routine of the string values: orders two texts of any code sets and languages
// by collation elements on several levels (letter, accent, case, ignorables), or matches the
// first text against the second as a pattern with the wildcards * and ?. OdString's Compare,
// Find and relational operators and the compare functions of the type table use it.
//
// A plain comparison allocates nothing: it is the inner loop of every sort and index search.
// Pattern matching backtracks over copies of iterators on the stack and allocates nothing either.
#include <cstdint>

#include <odtypes/odtypedefs.h>
#include <odtypes/odtypes_export.h>

class OdStringIterator;

// Compares text 1 with text 2 (each a pointer to 8-bit or 16-bit units by its code set; null
// reads as the empty text). length: number of elements read from each text (-1 no limit, 0
// returns 0). Without 0x10 in cmpOp the second text is a pattern and 0 means a match.
// outPrimary, when given with 0x80 in cmpOp, receives the primary result of the last position
// compared within the length limit. Returns negative, 0 or positive.
ODTYPES_EXPORT int OdStrCompare(uint8_t codeSet1, uint8_t language1, const void* text1,
                                uint8_t codeSet2, uint8_t language2, const void* text2,
                                uint16_t cmpOp, int16_t length = -1, int setScript = 1,
                                int32_t* outPrimary = nullptr);

// Digests of a text that every text comparing equal to it shares, whatever the compare
// operation: texts whose digests differ (OdStrMayBeEqual false) never compare equal, so a
// look-up can pass over them without comparing. letters digests the primary keys of the
// significant elements (the comparison of two texts not both of code set 0); bytes digests the
// bytes of a text of code set 0 (two such texts compare byte by byte).
struct OdStrDigest {
  uint64_t letters = 0;
  uint64_t bytes = 0;
  bool byteText = false;  // code set 0
};
// The digests of a text that may be either side of the comparison; as a pattern (asPattern) a
// text holding a wildcard (* or ?) has none: false, digest untouched.
ODTYPES_EXPORT bool OdStrEqualityDigest(uint8_t codeSet, uint8_t language, const void* text,
                                        bool asPattern, OdStrDigest& digest);
// Whether a text and a pattern of these digests may compare equal.
inline bool OdStrMayBeEqual(const OdStrDigest& text, const OdStrDigest& pattern) {
  return text.byteText && pattern.byteText ? text.bytes == pattern.bytes
                                           : text.letters == pattern.letters;
}

// Number of elements before the first * (or ? unless ignoreQuestion) of a text, -1 when none
// comes within the length limit (-1: none). outOffset receives the byte offset at which that
// wildcard starts (-1 when none). For code set 0 the same on the bytes 0x2A and 0x3F.
ODTYPES_EXPORT int OdStrWildcardPos(const void* text, uint8_t codeSet, uint8_t language,
                                    int ignoreQuestion, int16_t length = -1,
                                    int32_t* outOffset = nullptr, uint8_t byteOrder = 1);

// A number that grows with the text's place in the order, from its first count elements (code
// set 0: its first bytes). The index-bound estimates interpolate between such numbers.
ODTYPES_EXPORT double OdStrEstimate(OdStringIterator& iterator, int16_t count);

// The key of one collation element: script, letter and variant, then case (bits 5-6) and accent
// (bits 0-4) for letters of scripts below 20; script and order for everything else.
ODTYPES_EXPORT uint32_t OdStrElementKey(uint16_t order, uint8_t script);
