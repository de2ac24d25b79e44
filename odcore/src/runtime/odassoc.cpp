#include <odcore/odassoc.h>

#include <cstdio>
#include <cstring>

namespace {

OdAssoc*& Head() {
    static OdAssoc* head = nullptr;
    return head;
}

// Two or four decimal digits at a position of the build time text; a text that ends early gives
// 0 for the fields it does not reach.
int Digits(const char* text, std::size_t length, std::size_t pos, std::size_t count) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (pos + i >= length) return 0;
        value = value * 10 + (text[pos + i] - '0');
    }
    return value;
}

// The kernel's own association: no name, no table, no time; first in the list while the library
// is loaded.
OdAssoc g_kernelAssoc(nullptr, nullptr, nullptr);

char g_versionText[64];

}  // namespace

OdAssoc::OdAssoc(const OdString* name, OdFactoryTab* factoryTable, const char* buildTime)
    : name(name), factoryTable(factoryTable) {
    if (buildTime) {
        const std::size_t length = std::strlen(buildTime);
        year = static_cast<uint16_t>(Digits(buildTime, length, 0, 4));
        month = static_cast<uint8_t>(Digits(buildTime, length, 5, 2));
        day = static_cast<uint8_t>(Digits(buildTime, length, 8, 2));
        hour = static_cast<uint8_t>(Digits(buildTime, length, 11, 2));
        minute = static_cast<uint8_t>(Digits(buildTime, length, 14, 2));
        second = static_cast<uint8_t>(Digits(buildTime, length, 17, 2));
    }
    Register();
}

void OdAssoc::Register() {
    OdAssoc** link = &Head();
    while (*link) {
        if (*link == this) return;
        link = &(*link)->next;
    }
    next = nullptr;
    *link = this;
}

OdAssoc::~OdAssoc() {
    for (OdAssoc** link = &Head(); *link; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
    next = nullptr;
}

OdAssoc* OdAssoc::GetFirstAssoc() { return Head(); }

void GetOdVersionInfo(char** compiler, uint32_t* compilerNumber, char** version, char** buildDate) {
    static char compilerText[] = "g++ " __VERSION__;
    static char dateText[] = "Aug 12 1999";
    if (compiler) *compiler = compilerText;
    if (compilerNumber)
        *compilerNumber = static_cast<uint32_t>(__GNUC__ * 10000 + __GNUC_MINOR__ * 100 +
                                                __GNUC_PATCHLEVEL__);
    if (version) {
        std::snprintf(g_versionText, sizeof g_versionText, "%s %s ", "ODAX", "5.1.9.49");
        *version = g_versionText;
    }
    if (buildDate) *buildDate = dateText;
}
