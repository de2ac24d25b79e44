// 8-bit code set mapping tables.
#include <odintl/odmapping.h>

#include <new>

// Holds the tables that map an 8-bit code set to Unicode and back. The forward table is a flat
// array of 256 values, and loading it can fill the reverse table in the same pass. The reverse
// table splits a character into a page number and an entry, and makes a page only when a character
// first needs it.
OdSimpleMappingTable::OdSimpleMappingTable(char16_t fill) {
  for (char16_t& e : m_entries) e = fill;
}

OdSimpleMappingTable::OdSimpleMappingTable(const char16_t* values, OdDoubleMappingTable* reverse)
    : OdSimpleMappingTable(OdUNMAPPABLE) {
  Load(values, reverse);
}

int OdSimpleMappingTable::Load(const char16_t* values, OdDoubleMappingTable* reverse) {
  int rc = 0;
  // Ascending, so that of two codes with the same Unicode value the higher one wins in reverse.
  for (int i = 0; i < 256; ++i) {
    m_entries[i] = values[i];
    // A failed reverse entry does not end the loop, so the forward table is complete even when
    // -501 is returned.
    if (reverse && reverse->Set(values[i], static_cast<char16_t>(i)) != 0) rc = -501;
  }
  return rc;
}

OdMapping::OdMapping() : m_table(new (std::nothrow) OdSimpleMappingTable(OdUNMAPPABLE)) {}
OdMapping::~OdMapping() { delete m_table; }

OdDoubleMappingTable::OdDoubleMappingTable() {
  for (OdMapping*& p : m_pages) p = nullptr;
}

OdDoubleMappingTable::~OdDoubleMappingTable() {
  for (OdMapping*& p : m_pages) {
    delete p;
    p = nullptr;
  }
}

int OdDoubleMappingTable::Set(char16_t unicode, char16_t code) {
  OdMapping*& page = m_pages[unicode >> 8];
  if (!page) {
    OdMapping* made = new (std::nothrow) OdMapping();
    // The page is stored only once its inner table exists, so a later call can retry after a
    // failure.
    if (!made || !made->Table()) {
      delete made;
      return -501;
    }
    page = made;
  }
  page->Table()->Set(static_cast<uint8_t>(unicode & 0xFF), code);
  return 0;
}
