#pragma once
// Collation elements and the tables that give the element of a code. An element carries its
// 16-bit collation order and, where a language tailors the character, the variants that replace
// it, the contractions it forms with a following character, and the orders of an expansion.
//
// Collation order ranges (16-bit):
//   0                 end of text
//   1 .. 0x4F         space or control
//   0x50 .. 0x3EFF    symbol (symbol number = order - 80)
//   0x3F00 .. 0x3FFF  digit ((order & ~1) - 0x3F00) / 10, bit 0 marks a variant (superscript)
//   0x4000 .. 0x7FFF  letter: bits 12-13 case, 7-11 accent, 2-6 letter, 0-1 variant
//   0x8000 .. 0xFFFF  Han
#include <cstdint>

#include <odintl/odintl_export.h>
#include <odintl/odintllists.h>

class OdLanguage;
class OdScript;
class OdOrderingTable;

inline constexpr uint16_t OdORDER_END = 0;
inline constexpr uint16_t OdORDER_SPACE_LAST = 79;
inline constexpr uint16_t OdORDER_SYMBOL_FIRST = 80;
inline constexpr uint16_t OdORDER_SYMBOL_LAST = 16127;
inline constexpr uint16_t OdORDER_DIGIT_FIRST = 0x3F00;
inline constexpr uint16_t OdORDER_DIGIT_LAST = 0x3FFF;
inline constexpr uint16_t OdORDER_LETTER_FIRST = 0x4000;
inline constexpr uint16_t OdORDER_LETTER_LAST = 0x7FFF;
inline constexpr uint16_t OdORDER_HAN_FIRST = 0x8000;

// Letter field values.
inline constexpr uint16_t OdCASE_UPPER = 0;
inline constexpr uint16_t OdCASE_UPPER_LOWER = 1;
inline constexpr uint16_t OdCASE_LOWER_UPPER = 2;
inline constexpr uint16_t OdCASE_LOWER = 3;
enum OdAccent : uint16_t {
  OdACCENT_NONE = 0,
  OdACCENT_PECULIAR = 1,
  OdACCENT_ACUTE = 2,
  OdACCENT_GRAVE = 3,
  OdACCENT_CIRCUMFLEX = 4,
  OdACCENT_TILDE = 5,
  OdACCENT_DIAERESIS = 6,
  OdACCENT_RING = 7,
  OdACCENT_STROKE = 8,
};

// The order of a letter: letter 3..28 are A..Z, 29..31 come after Z.
constexpr uint16_t OdLetterOrder(uint16_t caseField, uint16_t accent, uint16_t letter,
                                 uint16_t variant = 0) {
  return static_cast<uint16_t>(0x4000 | (caseField & 3) << 12 | (accent & 31) << 7 |
                               (letter & 31) << 2 | (variant & 3));
}

class ODINTL_EXPORT OdOrdering {
 public:
  OdOrdering();
  explicit OdOrdering(uint16_t order);
  ~OdOrdering();
  OdOrdering(const OdOrdering&) = delete;
  OdOrdering& operator=(const OdOrdering&) = delete;

  uint16_t GetOrder() const { return m_order; }
  void SetOrder(uint16_t order) { m_order = order; }

  // The element that replaces this one for the language, or this element. Plain list walk,
  // no allocation.
  const OdOrdering* GetVariant(const OdLanguage* language) const;
  const OdOrdering* GetVariant(uint8_t languageId) const;
  bool HasVariants() const { return m_variantFlag != 0; }

  // The element that this one forms with the following character, or null.
  const OdOrdering* GetContraction(char16_t next) const;
  bool HasContractions() const { return m_contractFlag != 0; }

  // The collation orders that follow this element's order, or null when there are none.
  const OdWCharList* GetExpansion() const { return m_expandFlag ? &m_expansion : nullptr; }

  // The script that replaces the code set's script for the character, or null.
  const OdScript* GetScript() const { return m_script; }
  // Page elements of a double table lead to their sub-table.
  OdOrderingTable* GetSubTable() const { return m_subTable; }

  // Building (load time, or a client that adds its own elements).
  int AddVariant(OdLanguage* language, OdOrdering* element);
  int AddContraction(char16_t next, OdOrdering* element);
  int AddExpansion(uint16_t order);
  void SetScript(OdScript* script) { m_script = script; }
  void SetSubTable(OdOrderingTable* table) { m_subTable = table; }

 private:
  uint16_t m_contractFlag = 0;
  OdWCharList m_contractChars;
  OdOrderingList m_contractElements;
  uint16_t m_variantFlag = 0;
  OdLanguageList m_variantLanguages;
  OdOrderingList m_variantElements;
  uint16_t m_order = 0;
  uint16_t m_expandFlag = 0;
  OdWCharList m_expansion;
  OdScript* m_script = nullptr;
  OdOrderingTable* m_subTable = nullptr;
};

class ODINTL_EXPORT OdOrderingTable {
 public:
  virtual const OdOrdering* Get(char16_t code) const = 0;
  virtual ~OdOrderingTable() = default;
};

// 256 element pointers indexed by the low byte of the code.
class ODINTL_EXPORT OdSimpleOrderingTable : public OdOrderingTable {
 public:
  OdSimpleOrderingTable();
  const OdOrdering* Get(char16_t code) const override { return m_elements[code & 0xFF]; }
  void Set(uint8_t index, OdOrdering* element) { m_elements[index] = element; }

 private:
  OdOrdering* m_elements[256];
};

// 256 page elements indexed by the high byte; each leads to the sub-table of its page. A page
// without an element (or without a sub-table) gives null.
class ODINTL_EXPORT OdDoubleOrderingTable : public OdOrderingTable {
 public:
  OdDoubleOrderingTable();
  const OdOrdering* Get(char16_t code) const override {
    const OdOrdering* page = m_pages[code >> 8];
    const OdOrderingTable* sub = page ? page->GetSubTable() : nullptr;
    return sub ? sub->Get(code) : nullptr;
  }
  void SetPage(uint8_t highByte, OdOrdering* pageElement) { m_pages[highByte] = pageElement; }

 private:
  OdOrdering* m_pages[256];
};
