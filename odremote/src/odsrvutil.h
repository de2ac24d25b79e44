// Small pieces that the client and server files of the library share.
#pragma once

#include <odtypes/odstring.h>

#include <string>

namespace odremote {

// Type ids of the type manager that request and reply bodies use.
inline constexpr char kTypeChar = 0;
inline constexpr char kTypeShort = 1;
inline constexpr char kTypeWord = 5;
inline constexpr char kTypeDWord = 6;
inline constexpr char kTypeByte = 10;
inline constexpr char kTypeString = 11;
inline constexpr char kTypeBlob = 18;
inline constexpr char kTypeDateTime = 19;

// The characters of a string.
inline std::string TextOf(const OdString& s) {
    OdString copy(s);
    const char* text = copy.StrGet();
    return text ? std::string(text, copy.Len()) : std::string();
}

}  // namespace odremote
