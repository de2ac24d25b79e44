#pragma once
// Mapping tables between the codes of an 8-bit code set and Unicode. The to-Unicode direction is
// one 256-entry table; the from-Unicode direction is a two-level table of 256 pages of 256 entries,
// with pages made only where characters exist. Every mapping is two array lookups.
#include <cstdint>

#include <odintl/odintl_export.h>

class OdDoubleMappingTable;

// The code that a Unicode character without a place in an 8-bit code set maps to.
inline constexpr char16_t OdUNMAPPABLE = 127;

class ODINTL_EXPORT OdMappingTable {
 public:
  virtual char16_t Map(char16_t code) const = 0;
  virtual ~OdMappingTable() = default;
};

// 256 entries, indexed by the low byte of the code (the high byte is ignored).
class ODINTL_EXPORT OdSimpleMappingTable : public OdMappingTable {
 public:
  // Every entry set to the given value.
  explicit OdSimpleMappingTable(char16_t fill = OdUNMAPPABLE);
  // Entry i becomes values[i]; each value is also entered in the reverse table (when given), the
  // higher code winning when two codes share a Unicode value.
  OdSimpleMappingTable(const char16_t* values, OdDoubleMappingTable* reverse);

  // Fills the table from 256 values as the constructor above does; 0, or -501 when a reverse
  // page could not be allocated (those characters then stay unmappable).
  int Load(const char16_t* values, OdDoubleMappingTable* reverse);

  char16_t Map(char16_t code) const override { return m_entries[code & 0xFF]; }
  void Set(uint8_t index, char16_t value) { m_entries[index] = value; }

 private:
  char16_t m_entries[256];
};

// One page of a double table: owns 256 entries that start as 127.
class ODINTL_EXPORT OdMapping {
 public:
  OdMapping();
  virtual ~OdMapping();
  OdMapping(const OdMapping&) = delete;
  OdMapping& operator=(const OdMapping&) = delete;

  OdSimpleMappingTable* Table() const { return m_table; }

 private:
  OdSimpleMappingTable* m_table;
};

class ODINTL_EXPORT OdDoubleMappingTable : public OdMappingTable {
 public:
  OdDoubleMappingTable();
  ~OdDoubleMappingTable() override;
  OdDoubleMappingTable(const OdDoubleMappingTable&) = delete;
  OdDoubleMappingTable& operator=(const OdDoubleMappingTable&) = delete;

  // No page for the high byte gives 127; else the page's entry at the low byte.
  char16_t Map(char16_t code) const override {
    const OdMapping* page = m_pages[code >> 8];
    return page ? page->Table()->Map(code) : OdUNMAPPABLE;
  }
  // Enters code as the image of the Unicode value, making its page when needed. Returns 0, or
  // -501 when the page could not be allocated.
  int Set(char16_t unicode, char16_t code);
  // The page array, indexed by the high byte (null entries: no page).
  OdMapping** Pages() { return m_pages; }

 private:
  OdMapping* m_pages[256];
};
