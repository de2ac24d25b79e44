// Collation elements and ordering tables.
#include <odintl/odlanguage.h>
#include <odintl/odordering.h>

// Picks the collation element that applies to a character, given a language or the character that
// follows. Variants and contractions are kept in pairs of parallel lists: the position of the key
// in one list selects the element in the other. The flags are set by the first successful addition
// and let plain elements skip the search.
OdOrdering::OdOrdering() = default;
OdOrdering::OdOrdering(uint16_t order) : m_order(order) {}
OdOrdering::~OdOrdering() = default;

const OdOrdering* OdOrdering::GetVariant(const OdLanguage* language) const {
  if (!m_variantFlag || !language) return this;
  const uint32_t n = m_variantLanguages.Count();
  // The first match wins, so a second variant added for the same language is not reached.
  for (uint32_t i = 0; i < n; ++i)
    if (m_variantLanguages.At(i) == language) return m_variantElements.At(i);
  return this;
}

const OdOrdering* OdOrdering::GetVariant(uint8_t languageId) const {
  if (!m_variantFlag) return this;
  const uint32_t n = m_variantLanguages.Count();
  for (uint32_t i = 0; i < n; ++i) {
    const OdLanguage* language = m_variantLanguages.At(i);
    // Compares ids, not objects, so another language object with the same id matches here but not
    // in the overload that takes a pointer.
    if (language && language->GetId() == languageId) return m_variantElements.At(i);
  }
  return this;
}

const OdOrdering* OdOrdering::GetContraction(char16_t next) const {
  if (!m_contractFlag) return nullptr;
  const int32_t i = m_contractChars.IndexOf(next);
  // Null tells the caller that nothing contracts, whereas GetVariant falls back to the element
  // itself.
  return i < 0 ? nullptr : m_contractElements.At(static_cast<uint32_t>(i));
}

int OdOrdering::AddVariant(OdLanguage* language, OdOrdering* element) {
  if (!language || !element) return -502;
  int rc = m_variantLanguages.Append(language);
  if (rc != 0) return rc;
  rc = m_variantElements.Append(element);
  if (rc != 0) {
    m_variantLanguages.Delete(m_variantLanguages.Count() - 1, 0);  // keep the lists parallel
    return rc;
  }
  m_variantFlag = 1;
  return 0;
}

int OdOrdering::AddContraction(char16_t next, OdOrdering* element) {
  if (!element) return -502;
  int rc = m_contractChars.Append(next);
  if (rc != 0) return rc;
  rc = m_contractElements.Append(element);
  if (rc != 0) {
    m_contractChars.Delete(m_contractChars.Count() - 1, 0);
    return rc;
  }
  m_contractFlag = 1;
  return 0;
}

int OdOrdering::AddExpansion(uint16_t order) {
  const int rc = m_expansion.Append(order);
  if (rc == 0) m_expandFlag = 1;
  return rc;
}

OdSimpleOrderingTable::OdSimpleOrderingTable() {
  for (OdOrdering*& e : m_elements) e = nullptr;
}

OdDoubleOrderingTable::OdDoubleOrderingTable() {
  for (OdOrdering*& e : m_pages) e = nullptr;
}
