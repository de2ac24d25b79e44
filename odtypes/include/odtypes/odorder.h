#pragma once
// Decoders of collation orders: the parts of a symbol or digit order, a description text and a
// representative character of code set 1. Orders outside the decoded class give -2002.
#include <cstdint>

#include <odtypes/odtypes_export.h>

class OdString;

// 0 and symbol = order - 80 for 80 <= order <= 16127; else -2002.
ODTYPES_EXPORT int OdExtractSymbolFromOrder(uint16_t order, uint16_t& symbol);
// 0, digit and variant (the superscript bit) for 0x3F00 <= order <= 0x3FFF; else -2002.
ODTYPES_EXPORT int OdExtractDigitFromOrder(uint16_t order, uint16_t& digit, uint16_t& variant);
// A description of the order ("upper letter A with accent grave"); always 0.
ODTYPES_EXPORT int OdConvertOrderToString(uint16_t order, OdString& text);
// A representative character of code set 1. With findAccented, an accented letter is searched
// among the codes 0x80..0xFF of code set 1, and name (when given) receives its TeX-style name
// ("\'A"), or an empty text when the character has none. Always 0.
ODTYPES_EXPORT int OdConvertOrderToChar(uint16_t order, uint8_t& c, int findAccented,
                                        const char** name = nullptr);
