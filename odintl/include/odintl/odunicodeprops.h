#pragma once
// Case properties of Unicode characters: the upper- and lower-case partner, the characters a case
// expansion adds, and language-specific replacements (the German AE, OE, UE and SS).
#include <cstdint>

#include <odintl/odintl_export.h>
#include <odintl/odintllists.h>

class OdUniPropTable;

class ODINTL_EXPORT OdUnicodeProps {
 public:
  // Registers one case pair in the table (see the .cpp for the rules): the record is entered under
  // `lower`; with a language a variant carrying `languageUpper` is attached; with an extra character
  // it is appended to the expansion; otherwise the partner record is entered under `upper`.
  OdUnicodeProps(OdUniPropTable* table, char16_t upper, char16_t lower, uint8_t language,
                 char16_t languageUpper, char16_t extra);
  ~OdUnicodeProps();
  OdUnicodeProps(const OdUnicodeProps&) = delete;
  OdUnicodeProps& operator=(const OdUnicodeProps&) = delete;

  char16_t GetUpper() const { return m_upper; }  // 0: none
  char16_t GetLower() const { return m_lower; }  // 0: none
  // Characters that follow the upper-case partner, or null when there are none.
  const OdWCharList* GetExtra() const { return m_extra.Count() ? &m_extra : nullptr; }
  // The record that replaces this one for the language id, or this record.
  const OdUnicodeProps* GetVariant(uint8_t languageId) const;

 private:
  OdUnicodeProps() = default;  // the empty partner record of an upper-case character
  char16_t m_upper = 0;
  char16_t m_lower = 0;
  OdWCharList m_extra;
  OdLanguageList m_languages;
  OdUnicodePropsList m_variants;
};

// One page of the property table: 256 records indexed by the low byte; it deletes its records.
class ODINTL_EXPORT OdUniPropPage {
 public:
  OdUniPropPage();
  virtual ~OdUniPropPage();
  OdUniPropPage(const OdUniPropPage&) = delete;
  OdUniPropPage& operator=(const OdUniPropPage&) = delete;

  OdUnicodeProps* m_props[256];
};

// 256 pages indexed by the high byte of the Unicode code; it deletes its pages.
class ODINTL_EXPORT OdUniPropTable {
 public:
  OdUniPropTable();
  virtual ~OdUniPropTable();
  OdUniPropTable(const OdUniPropTable&) = delete;
  OdUniPropTable& operator=(const OdUniPropTable&) = delete;

  // The record of a Unicode code, or null: two array lookups.
  const OdUnicodeProps* Get(char16_t code) const {
    const OdUniPropPage* page = m_pages[code >> 8];
    return page ? page->m_props[code & 0xFF] : nullptr;
  }
  // Enters a record under the code. With `replace` false an occupied slot is kept and false is
  // returned; with `replace` true an earlier, different record is deleted and replaced.
  bool Enter(char16_t code, OdUnicodeProps* props, bool replace);

  // The process-wide table built when the library is loaded.
  static const OdUniPropTable& Process();

 private:
  OdUniPropPage* m_pages[256];
};
