#include "odconfigconv.h"

#include <odbasics/oderror.h>

#include <cstring>

std::string OdConfigText(const OdString& s) { return std::string(s.StrGet()); }

int OdConfigTextToBool(const OdString& text, unsigned short& value) {
    const char* t = text.StrGet();
    if (std::strcmp(t, "0") == 0 || std::strcmp(t, "false") == 0) {
        value = 0;
        return 0;
    }
    if (std::strcmp(t, "1") == 0 || std::strcmp(t, "true") == 0) {
        value = 1;
        return 0;
    }
    return OdERR_CONFIG_WRONG_TYPE;
}

int OdConfigTextToLong(const OdString& text, int32_t& value) {
    const char* p = text.StrGet();
    if (!((*p >= '0' && *p <= '9') || *p == '-')) return OdERR_CONFIG_WRONG_TYPE;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    int64_t number = 0;
    for (;; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        else
            break;
        if (digit >= base) break;
        number = number * base + digit;
        if (number > int64_t{INT32_MAX} + 1) number = int64_t{INT32_MAX} + 1;
    }
    if (negative) number = -number;
    if (number > INT32_MAX) number = INT32_MAX;
    if (number < INT32_MIN) number = INT32_MIN;
    value = static_cast<int32_t>(number);
    return 0;
}

int OdConfigPathLength(const OdString* section, int max) {
    int n = 0;
    while (section && n < max && !section[n].IsEmpty()) ++n;
    return n;
}
