/*
 * Turns collation orders, the 16-bit sort numbers of characters, back into something readable: a
 * description, a single 8-bit character or a TeX-style name. The number ranges decide what an
 * order is: space, symbol, digit, letter or Han character, and both converters test them in a
 * sequence that leaves letters as the remainder. Symbols are looked up in a table, digits are
 * computed, and letters are taken apart into bit fields for case, accent, letter and variant.
 */
#include <odtypes/odorder.h>

#include <cstdio>
#include <string>

#include <odintl/odordering.h>
#include <odbasics/oderror.h>
#include <odtypes/odstring.h>

#include "odintlaccess.h"

namespace {

struct SymbolName {
  uint16_t number;
  const char* name;
  char representative;  // the character OdConvertOrderToChar gives; '.' for the other names
};

// Names of the symbol numbers (order - 80) of the built-in collation.
constexpr SymbolName kSymbols[] = {
    {32, "_", '_'},
    {34, "macron sign", '.'},
    {35, "soft hyphen", '.'},
    {36, "-", '-'},
    {37, ",", ','},
    {38, ";", ';'},
    {39, ":", ':'},
    {40, "!", '!'},
    {41, "inverted exclamation mark", '.'},
    {42, "?", '?'},
    {44, "solidus", '.'},
    {46, "full stop", '.'},
    {49, "middle dot", '.'},
    {50, "cedilla", '.'},
    {52, "apostrophe", '\''},
    {55, "\"", '"'},
    {58, "left pointing double angle quotation mark", '.'},
    {59, "right pointing double angle quotation mark", '.'},
    {60, "(", '('},
    {62, ")", ')'},
    {64, "[", '['},
    {65, "]", ']'},
    {66, "{", '{'},
    {67, "}", '}'},
    {68, "section sign", '.'},
    {69, "pilcrow sign", '.'},
    {70, "copyright sign", '.'},
    {71, "registered sign", '.'},
    {73, "@", '@'},
    {74, "currency sign", '.'},
    {75, "cent sign", '.'},
    {76, "$", '$'},
    {77, "pound sign", '.'},
    {78, "yen sign", '.'},
    {79, "*", '*'},
    {80, "reverse solidus", '.'},
    {81, "&", '&'},
    {82, "#", '#'},
    {83, "%", '%'},
    {85, "+", '+'},
    {87, "plus minus sign", '.'},
    {88, "'", '\''},
    {89, "`", '`'},
    {91, "^", '^'},
    {94, "diaeresis", '.'},
    {96, "~", '~'},
    {98, "division sign", '.'},
    {99, "multiplication sign", '.'},
    {101, "<", '<'},
    {103, "=", '='},
    {105, ">", '>'},
    {106, "not sign", '.'},
    {107, "|", '|'},
    {108, "broken bar", '.'},
    {109, "degree sign", '.'},
    {110, "micron sign", '.'},
    {139, "inverted question mark", '.'},
};

// The numbers in the table have gaps, so callers must expect null.
const SymbolName* FindSymbol(uint16_t number) {
  for (const SymbolName& s : kSymbols)
    if (s.number == number) return &s;
  return nullptr;
}

// Indexed by the accent field of a letter order; index 0 means no accent, and 8 is the last with a
// name.
constexpr const char* kAccentNames[] = {"",      "peculiar",  "accent acute", "accent grave",
                                        "accent circumflex", "tilde", "diaeresis", "ring above",
                                        "stroke"};

// TeX-style names of the codes 0xC0..0xFF of code set 1.
constexpr const char* kTexNames[64] = {
    "\\`A", "\\'A", "\\^A", "\\~A", "\\\"A", "\\AA", "\\AE", "\\,C",
    "\\`E", "\\'E", "\\^E", "\\\"E", "\\`I", "\\'I", "\\^I", "\\\"I",
    "\\-D", "\\~N", "\\`O", "\\'O", "\\^O", "\\~O", "\\\"O", "",
    "\\-O", "\\`U", "\\'U", "\\^U", "\\\"U", "\\'Y", "\\TH", "\\ss",
    "\\`a", "\\'a", "\\^a", "\\~a", "\\\"a", "\\aa", "\\ae", "\\,c",
    "\\`e", "\\'e", "\\^e", "\\\"e", "\\`i", "\\'i", "\\^i", "\\\"i",
    "\\-d", "\\~n", "\\`o", "\\'o", "\\^o", "\\~o", "\\\"o", "",
    "\\-o", "\\`u", "\\'u", "\\^u", "\\\"u", "\\'y", "\\th", "\\\"y",
};

bool IsDigitOrder(uint16_t order) { return order >= OdORDER_DIGIT_FIRST && order <= OdORDER_DIGIT_LAST; }
bool IsSymbolOrder(uint16_t order) {
  return order >= OdORDER_SYMBOL_FIRST && order <= OdORDER_SYMBOL_LAST;
}

}  // namespace

int OdExtractSymbolFromOrder(uint16_t order, uint16_t& symbol) {
  if (!IsSymbolOrder(order)) return OdERR_ILLEGAL_PARAM;
  symbol = static_cast<uint16_t>(order - OdORDER_SYMBOL_FIRST);
  return 0;
}

// Each digit spans ten orders, and the lowest bit marks the variant. Given an even
// OdORDER_DIGIT_FIRST, an offset of 30 is digit 3 plain and 31 is digit 3 with variant 1. Outside
// the digit range the outputs stay untouched.
int OdExtractDigitFromOrder(uint16_t order, uint16_t& digit, uint16_t& variant) {
  if (!IsDigitOrder(order)) return OdERR_ILLEGAL_PARAM;
  digit = static_cast<uint16_t>(((order & ~1u) - OdORDER_DIGIT_FIRST) / 10);
  variant = order & 1u;
  return 0;
}

int OdConvertOrderToString(uint16_t order, OdString& text) {
  std::string out;
  char buffer[64];
  if (order >= OdORDER_HAN_FIRST) {
    std::snprintf(buffer, sizeof buffer, "HAN character %x\n", order);
    out = buffer;
  } else if (order < OdORDER_SYMBOL_FIRST) {
    out = "space";
  } else if (IsSymbolOrder(order)) {
    out = "symbol ";
    if (const SymbolName* s = FindSymbol(static_cast<uint16_t>(order - OdORDER_SYMBOL_FIRST)))
      out += s->name;
  } else if (IsDigitOrder(order)) {
    uint16_t digit = 0, variant = 0;
    OdExtractDigitFromOrder(order, digit, variant);
    out = "digit " + std::to_string(digit);
    if (variant) out += " with expand";
  } else {
    // Fields from high to low: two bits of case, five of accent, five of letter, two of variant.
    const unsigned caseField = (order >> 12) & 3;
    const unsigned accent = (order >> 7) & 31;
    const unsigned letter = (order >> 2) & 31;
    const unsigned variant = order & 3;
    out = caseField == 0 ? "upper " : "lower ";
    out += "letter ";
    // Letter 3 gives 65, an A, and 28 gives 90, a Z; adding 32 turns them into lower case.
    out += static_cast<char>(letter + 62 + (caseField == 0 ? 0 : 32));
    if (accent != 0) {
      out += " with ";
      if (accent <= 8) out += kAccentNames[accent];
    }
    if (variant != 0) out += " with extension";
  }
  text = out.c_str();
  return 0;
}

// Gives 127 for a Han character and 0 for a symbol without a table entry. The name is written only
// for an accented letter with findAccented set, so the caller must give *name a start value.
int OdConvertOrderToChar(uint16_t order, uint8_t& c, int findAccented, const char** name) {
  if (order >= OdORDER_HAN_FIRST) {
    c = 127;
  } else if (order < OdORDER_SYMBOL_FIRST) {
    c = 0x20;
  } else if (IsDigitOrder(order)) {
    uint16_t digit = 0, variant = 0;
    OdExtractDigitFromOrder(order, digit, variant);
    c = static_cast<uint8_t>(0x30 + digit);
  } else if (IsSymbolOrder(order)) {
    const SymbolName* s = FindSymbol(static_cast<uint16_t>(order - OdORDER_SYMBOL_FIRST));
    c = s ? static_cast<uint8_t>(s->representative) : 0;
  } else {
    const unsigned caseField = (order >> 12) & 3;
    const unsigned accent = (order >> 7) & 31;
    const unsigned letter = (order >> 2) & 31;
    c = static_cast<uint8_t>(letter + 62 + (caseField != 0 ? 32 : 0));
    if (accent != 0 && findAccented) {
      // Works backwards: each upper code is converted to its order until one equals the order
      // asked for. If none does, the plain letter set above stays.
      for (unsigned code = 0x80; code <= 0xFF; ++code) {
        if (odtypes_detail::PlainOrder(static_cast<char16_t>(code), OdCS_ANSI) == order) {
          c = static_cast<uint8_t>(code);
          break;
        }
      }
      // For 0xC4 the index is 4, the name of A with diaeresis. A plain letter or a code below 0xC0
      // gets an empty name.
      if (name) *name = c >= 0xC0 ? kTexNames[c - 0xC0] : "";
    }
  }
  return 0;
}
