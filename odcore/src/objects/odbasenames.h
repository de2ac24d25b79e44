// Text helpers of the database handle and the registry: names compared as the bytes of their
// 8-bit text, exactly or ignoring ASCII case.
#pragma once

#include <odtypes/odstring.h>

#include <strings.h>

#include <string>

// The name as a byte string in the default 8-bit code set.
inline std::string OdNameText(const OdString& name) {
    if (name.UnitSize() == 1) {
        const char* text = name.StrGet();
        return text ? std::string(text, name.Len()) : std::string();
    }
    OdString copy(name);
    copy.SetCodeSet(OdString::GetDefault8CodeSet());
    const char* text = copy.StrGet();
    return text ? std::string(text, copy.Len()) : std::string();
}

inline bool OdSameName(const OdString& a, const OdString& b) { return OdNameText(a) == OdNameText(b); }

inline bool OdSameNameNoCase(const OdString& a, const OdString& b) {
    const std::string x = OdNameText(a);
    const std::string y = OdNameText(b);
    return x.size() == y.size() && strcasecmp(x.c_str(), y.c_str()) == 0;
}
