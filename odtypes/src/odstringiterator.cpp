/*
 * Walks a text unit by unit in its code set, language and byte order, and turns it into changed
 * characters or collation orders. The position is a raw pointer into memory the iterator normally
 * does not own; an optional overflow list holds extra characters that follow the current one.
 * Reading with operator* takes entries from that list first, and Next leaves the text position
 * alone until the list is used up, so one character can yield several results. Transform and
 * GetNextOrder both depend on pairing one read with one Next.
 */
#include <odtypes/odstringiterator.h>

#include <cstring>

#include <odintl/odintllists.h>
#include <odintl/odlanguage.h>
#include <odintl/odordering.h>
#include <odtypes/odstring.h>

#include "odintlaccess.h"

using namespace odtypes_detail;

OdChar OdToUpperOperation::Apply(const OdChar& c, OdStringIterator* source) const {
  return c.ToUpper(source);
}

OdChar OdToLowerOperation::Apply(const OdChar& c, OdStringIterator* source) const {
  return c.ToLower(source);
}

OdStringIterator::OdStringIterator() = default;

OdStringIterator::OdStringIterator(const OdStringIterator* other) {
  if (other) *this = *other;
}

// The buffer of an iterator built from an OdChar is not handed over: the copy merely points into
// it, so the source iterator has to outlive the copy.
OdStringIterator::OdStringIterator(const OdStringIterator& other)
    : m_position(other.m_position),
      m_codeSet(other.m_codeSet),
      m_language(other.m_language),
      m_script(other.m_script),
      m_overflow(other.m_overflow),
      m_overflowIndex(other.m_overflowIndex),
      m_overflowCodeSet(other.m_overflowCodeSet),
      m_byteOrder(other.m_byteOrder) {}

OdStringIterator::OdStringIterator(const OdString& string)
    : m_position(const_cast<char*>(string.StrGet())),
      m_codeSet(string.GetCodeSet()),
      m_language(string.GetLanguage()),
      m_byteOrder(8) {
  InitScript();
}

OdStringIterator::OdStringIterator(const char* text, uint8_t codeSet, uint8_t language,
                                   uint8_t byteOrder)
    : m_position(const_cast<char*>(text)),
      m_codeSet(Resolve8(codeSet)),
      m_language(ResolveLanguage(language)),
      m_byteOrder(byteOrder == 255 ? 1 : byteOrder) {
  InitScript();
}

OdStringIterator::OdStringIterator(const char16_t* text, uint8_t codeSet, uint8_t language,
                                   uint8_t byteOrder)
    : m_position(reinterpret_cast<char*>(const_cast<char16_t*>(text))),
      m_codeSet(Resolve16(codeSet)),
      m_language(ResolveLanguage(language)),
      m_byteOrder(byteOrder == 255 ? 1 : byteOrder) {
  InitScript();
}

OdStringIterator::OdStringIterator(const OdChar& c)
    : m_codeSet(c.GetCodeSet()), m_language(c.GetLanguage()), m_byteOrder(1) {
  // Four zeroed bytes: the assignment through target writes the character at the front, and the
  // bytes left at zero end the text for one-byte and two-byte units alike.
  m_ownBuffer = new char[4]();
  m_position = m_ownBuffer;
  OdChar target(m_ownBuffer, m_codeSet, m_language, 1);
  target = c;
  InitScript();
}

OdStringIterator::~OdStringIterator() { delete[] m_ownBuffer; }

OdStringIterator& OdStringIterator::operator=(const OdStringIterator& other) {
  if (this == &other) return *this;
  delete[] m_ownBuffer;
  m_ownBuffer = nullptr;
  m_position = other.m_position;
  m_codeSet = other.m_codeSet;
  m_language = other.m_language;
  m_script = other.m_script;
  m_overflow = other.m_overflow;
  m_overflowIndex = other.m_overflowIndex;
  m_overflowCodeSet = other.m_overflowCodeSet;
  m_byteOrder = other.m_byteOrder;
  return *this;
}

void OdStringIterator::InitScript() {
  m_script = OdLanguageContext::QueryCodeSet(m_codeSet)->GetScript(m_language);
}

OdStringIterator OdStringIterator::operator++(int) {
  OdStringIterator before(*this);
  Next();
  return before;
}

OdStringIterator OdStringIterator::operator--(int) {
  OdStringIterator before(*this);
  Prev();
  return before;
}

char16_t OdStringIterator::CurrentUnit() const { return ReadUnit(m_position, m_codeSet, m_byteOrder); }

OdChar OdStringIterator::operator*() {
  // Reading uses the entry up, so two reads in a row give two different entries.
  if (m_overflow && m_overflowIndex < m_overflow->Count())
    return OdChar(m_overflow->At(m_overflowIndex++), m_overflowCodeSet, m_language);
  if (!m_position) return OdChar(char16_t(0), m_codeSet, m_language);
  return OdChar(m_position, m_codeSet, m_language, m_byteOrder);
}

bool OdStringIterator::IsEOS() const {
  if (m_overflow) return false;
  return !m_position || CurrentUnit() == 0;
}

// After SetOverflow with two entries, Next stays put at index 0 and 1; at index 2 it drops the
// list and moves the text on.
void OdStringIterator::Next() {
  if (m_overflow) {
    if (m_overflowIndex < m_overflow->Count()) return;
    m_overflow = nullptr;
    m_overflowIndex = 0;
  }
  if (m_position) m_position += UnitSize();
}

void OdStringIterator::Prev() {
  if (m_position) m_position -= UnitSize();
}

// The list is kept by pointer and must live until Next drops it.
void OdStringIterator::SetOverflow(const OdWCharList* list, uint8_t codeSet) {
  m_overflow = list;
  m_overflowIndex = 0;
  m_overflowCodeSet = codeSet == OdCS_DEFAULT ? m_codeSet : codeSet;
}

// If Apply sets an overflow list on this iterator, the loop writes its entries as further units,
// so target may need more room than the source text takes.
void OdStringIterator::Transform(OdStringIterator& target, const OdCharOperation& operation) {
  while (!IsEOS()) {
    OdChar source = **this;
    OdChar result = operation.Apply(source, this);
    OdChar out = *target;
    out = result;
    Next();
    target.Next();
  }
  OdChar terminator = **this;
  OdChar out = *target;
  out = terminator;
  Next();
  target.Next();
}

uint16_t OdStringIterator::GetNextOrder(uint16_t /*flag*/, int setScript) {
  // A text of collation orders yields its units.
  if (m_codeSet == OdCS_ORDERING && !m_overflow) {
    const uint16_t order = CurrentUnit();
    if (order != 0) Next();
    return order;
  }
  // Tested before the read below, because that read advances the overflow index.
  const bool fromOverflow = m_overflow && m_overflowIndex < m_overflow->Count();
  if (!fromOverflow && !m_position) return 0;
  OdChar c = **this;
  if (c.GetCodeSet() == OdCS_ORDERING) {
    // An entry of an expansion is an order already.
    Next();
    return c.Code();
  }
  const uint8_t cs = Effective(m_codeSet);
  const OdCodeSet* codeSet = OdLanguageContext::QueryCodeSet(cs);
  const OdOrderingTable* table = codeSet->GetOrderingTable();
  // A code set without its own ordering table borrows the Unicode one, so codes are mapped to
  // Unicode before each lookup.
  const bool viaUnicode = table == nullptr;
  if (viaUnicode) table = OdLanguageContext::QueryCodeSet(OdCS_UNICODE)->GetOrderingTable();

  char16_t code = c.Code();
  if (code == 0) return 0;  // the end; the iterator stays on the terminator
  if (viaUnicode) code = MapCode(code, c.GetCodeSet() == OdCS_NONE ? cs : c.GetCodeSet(), OdCS_UNICODE);
  const OdOrdering* element = (code < 256 && table) ? table->Get(code) : nullptr;
  if (!element) {
    // Beyond the tables: the code is its own order.
    Next();
    if (setScript) m_script = kNoEntryScript;
    return code;
  }
  if (element->HasVariants())
    element = element->GetVariant(OdLanguageContext::QueryLanguage(c.GetLanguage()));

  // Contractions with the following characters (Spanish ch and ll, Danish aa).
  while (element->HasContractions()) {
    Next();
    if (IsEOS()) {
      // Steps back onto the last character that belongs to the element, so that the final Next
      // lands on the terminator and not behind it.
      Prev();
      break;
    }
    OdChar next = **this;
    char16_t nextCode = next.Code();
    if (viaUnicode) nextCode = MapCode(nextCode, cs, OdCS_UNICODE);
    const OdOrdering* contraction = element->GetContraction(nextCode);
    if (!contraction) {
      Prev();
      break;
    }
    element = contraction;
  }

  const uint16_t order = element->GetOrder();
  if (setScript) {
    const OdScript* script = element->GetScript();
    m_script = script ? script->GetId() : codeSet->GetScript(c.GetLanguage());
  }
  // The list has to be set before Next: the position then stays on this character while later
  // calls return the entries.
  if (const OdWCharList* expansion = element->GetExpansion()) SetOverflow(expansion, OdCS_ORDERING);
  Next();
  return order;
}
