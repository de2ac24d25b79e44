// Result codes of the schema descriptions and their handles.
#pragma once

inline constexpr int OdERR_CLASSDESC_NOT_FOUND = -2003;  // "could not find the specified class description"
inline constexpr int OdERR_NOT_LINKED = -2006;           // "class description has not been linked"
inline constexpr int OdERR_TRANSIENT = -2012;            // the object belongs to no open database
inline constexpr int OdERR_NO_DICTIONARY = -2015;        // "the dictionary does not exist"
inline constexpr int OdERR_HANDLE_INVALID = -2017;       // "object already deleted or not stored"
inline constexpr int OdERR_TYPENAME_NOT_QUALIFIED = -2803;  // "Typename is not unique and/or not qualified"
inline constexpr int OdERR_DISCONTINUED = -2996;  // "the method is discontinued"
