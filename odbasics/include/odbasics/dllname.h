// Library names formed from one-letter module codes.
#pragma once

#include <odbasics/odbasics_export.h>

// Formats the name of a database library (without "lib" and ".so") from its module letter:
//   b odbasics, e odsys, i odintl, t odtypes, s odstore, k odcore, q odquery, x odindex,
//   p with variant number 1 odremote, c with variant number 1 odnet.
// Any other letter gives the family prefix, the letter and the variant (number in decimal, or
// the variant character), e.g. "odv" or "odg2".
class ODBASICS_EXPORT DllNameClass {
public:
    explicit DllNameClass(char letter, int variantNumber = 0)
        : moduleLetter(letter), variantChar(0), variantNumber(variantNumber) {}
    DllNameClass(char letter, char variant, int variantNumber)
        : moduleLetter(letter), variantChar(variant), variantNumber(variantNumber) {}

    // Formats the name into the object's buffer and returns the buffer.
    operator char*();

    // Second character of the family prefix ('d'); a client may change it before names are formed
    // to address a differently prefixed family of libraries.
    static char second_char;

    static constexpr int NameSize = 64;

private:
    char moduleLetter;
    char variantChar;
    int variantNumber;
    char name[NameSize] = {};
};
