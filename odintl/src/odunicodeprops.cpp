// Unicode case properties and their two-level table.
#include <odintl/odlangcontext.h>
#include <odintl/odlanguage.h>
#include <odintl/odunicodeprops.h>

#include <new>

OdUnicodeProps::OdUnicodeProps(OdUniPropTable* table, char16_t upper, char16_t lower,
                               uint8_t language, char16_t languageUpper, char16_t extra)
    : m_upper(upper) {
  // The record is found under its lower-case code.
  if (table) table->Enter(lower, this, false);

  if (language != 0) {
    // The language's replacement record lives only in this record's variant list; it is made
    // without the table so that it never enters or overwrites a slot of its own.
    auto* variant = new OdUnicodeProps(nullptr, languageUpper, lower, 0, 0, extra);
    if (m_languages.Append(OdLanguageContext::QueryLanguage(language)) == 0) {
      if (m_variants.Append(variant) != 0) {
        m_languages.Delete(m_languages.Count() - 1, 0);
        delete variant;
      }
    } else {
      delete variant;
    }
    extra = 0;
  }

  if (extra != 0) {
    m_extra.Append(extra);
    return;
  }
  if (lower != upper) {
    // The upper-case character carries its lower-case partner.
    if (table) {
      auto* partner = new OdUnicodeProps();
      partner->m_lower = lower;
      if (!table->Enter(upper, partner, true)) delete partner;
    }
  } else {
    m_lower = lower;  // its own partner both ways
  }
}

OdUnicodeProps::~OdUnicodeProps() {
  for (uint32_t i = 0; i < m_variants.Count(); ++i) delete m_variants.At(i);
}

const OdUnicodeProps* OdUnicodeProps::GetVariant(uint8_t languageId) const {
  const uint32_t n = m_languages.Count();
  for (uint32_t i = 0; i < n; ++i) {
    const OdLanguage* language = m_languages.At(i);
    if (language && language->GetId() == languageId) return m_variants.At(i);
  }
  return this;
}

OdUniPropPage::OdUniPropPage() {
  for (OdUnicodeProps*& p : m_props) p = nullptr;
}

OdUniPropPage::~OdUniPropPage() {
  for (OdUnicodeProps*& p : m_props) {
    delete p;
    p = nullptr;
  }
}

OdUniPropTable::OdUniPropTable() {
  for (OdUniPropPage*& p : m_pages) p = nullptr;
}

OdUniPropTable::~OdUniPropTable() {
  for (OdUniPropPage*& p : m_pages) {
    delete p;
    p = nullptr;
  }
}

bool OdUniPropTable::Enter(char16_t code, OdUnicodeProps* props, bool replace) {
  OdUniPropPage*& page = m_pages[code >> 8];
  if (!page) {
    page = new (std::nothrow) OdUniPropPage();
    if (!page) return false;
  }
  OdUnicodeProps*& slot = page->m_props[code & 0xFF];
  if (slot == props) return true;
  if (slot) {
    if (!replace) return false;
    delete slot;  // the table owns what it holds
  }
  slot = props;
  return true;
}
