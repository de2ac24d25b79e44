// Library names from module letters.

#include <odbasics/dllname.h>

#include <cstdio>

// Shared by all objects: a change alters the second letter of each name built afterwards.
char DllNameClass::second_char = 'd';

namespace {

struct KnownModule {
    char letter;
    int variantNumber;
    const char* body;
};

// The libraries of the system, by letter and variant number.
constexpr KnownModule knownModules[] = {
    {'b', 0, "basics"}, {'e', 0, "sys"},    {'i', 0, "intl"},   {'t', 0, "types"},
    {'s', 0, "store"},  {'k', 0, "core"},   {'q', 0, "query"},  {'x', 0, "index"},
    {'p', 1, "remote"}, {'c', 1, "net"},
};

}  // namespace

// The result points into the object's own name buffer, so the next conversion of the same object
// overwrites it.
DllNameClass::operator char*()
{
    for (const KnownModule& m : knownModules) {
        // With variant number 0, a variant character bypasses the table: b alone gives "odbasics",
        // b with character x gives "odbx".
        if (m.letter == moduleLetter && m.variantNumber == variantNumber &&
            (variantNumber != 0 || variantChar == 0)) {
            std::snprintf(name, sizeof name, "o%c%s", second_char, m.body);
            return name;
        }
    }
    if (variantNumber != 0)
        std::snprintf(name, sizeof name, "o%c%c%d", second_char, moduleLetter, variantNumber);
    else if (variantChar != 0)
        std::snprintf(name, sizeof name, "o%c%c%c", second_char, moduleLetter, variantChar);
    else
        std::snprintf(name, sizeof name, "o%c%c", second_char, moduleLetter);
    return name;
}
