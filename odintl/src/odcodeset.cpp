// Code sets and the mapping of codes between them through Unicode.
#include <odintl/odcodeset.h>
#include <odintl/odlangcontext.h>
#include <odintl/odlanguage.h>
#include <odintl/odmapping.h>
#include <odintl/odunicodeprops.h>

// Converts character codes between code sets with Unicode as the middle step: the source set's
// table yields a Unicode value, and this set's table turns that into its own code. Case property
// lookups take the same route to Unicode, then read the process-wide table. MapFrom finds the
// source set by id in the registry, so a set must be installed before others can map from it.
OdCodeSet::OdCodeSet(const char* /*name*/, uint8_t id, OdScript* script,
                     OdMappingTable* toUnicode, OdMappingTable* fromUnicode,
                     OdOrderingTable* ordering)
    : m_id(id),
      m_script(script),
      m_toUnicode(toUnicode),
      m_fromUnicode(fromUnicode),
      m_ordering(ordering) {
  OdLanguageContext::InstallCodeSet(this);
}

// Leaves the registry untouched, so LazyCodeSets can enter its sets itself, and only into empty
// slots.
OdCodeSet::OdCodeSet(NoInstall, uint8_t id, OdScript* script, OdMappingTable* toUnicode,
                     OdMappingTable* fromUnicode, OdOrderingTable* ordering)
    : m_id(id),
      m_script(script),
      m_toUnicode(toUnicode),
      m_fromUnicode(fromUnicode),
      m_ordering(ordering) {}

OdCodeSet::~OdCodeSet() { OdLanguageContext::UninstallCodeSet(this); }

uint8_t OdCodeSet::GetScript(uint8_t /*code*/) const { return m_script ? m_script->GetId() : 0; }

char16_t OdCodeSet::MapFrom(char16_t code, uint8_t sourceSet) const {
  if (sourceSet == m_id) return code;
  char16_t unicode = code;
  // QueryCodeSet falls back to the native set for an id with nothing installed, so such codes are
  // read as native ones.
  if (sourceSet != OdCS_UNICODE) {
    // A source without a to-Unicode table (None, Ordering) passes its codes on as they are.
    const OdMappingTable* toUnicode = OdLanguageContext::QueryCodeSet(sourceSet)->GetToUnicode();
    if (toUnicode) unicode = toUnicode->Map(code);
  }
  if (m_id == OdCS_UNICODE) return unicode;
  // Without a table, an 8-bit set returns 0xE9 unchanged but gives OdUNMAPPABLE for 0x0141.
  if (m_fromUnicode) return m_fromUnicode->Map(unicode);
  // A code set without a from-Unicode table keeps what fits its units.
  return (!OdIs16BitCodeSet(m_id) && unicode > 0xFF) ? OdUNMAPPABLE : unicode;
}

const OdUnicodeProps* OdCodeSet::GetUnicodeProps(char16_t code, uint8_t language) const {
  char16_t unicode = code;
  if (m_id != OdCS_UNICODE)
    unicode = OdLanguageContext::QueryCodeSet(OdCS_UNICODE)->MapFrom(code, m_id);
  // Null means the character has no case record, as for digits.
  const OdUnicodeProps* props = OdUniPropTable::Process().Get(unicode);
  return props ? props->GetVariant(language) : nullptr;
}

OdNoCodeSet::OdNoCodeSet() : OdCodeSet("None", OdCS_NONE, nullptr, nullptr, nullptr, nullptr) {}
OdNoCodeSet::OdNoCodeSet(NoInstall)
    : OdCodeSet(NoInstall{}, OdCS_NONE, nullptr, nullptr, nullptr, nullptr) {}
uint8_t OdNoCodeSet::GetScript(uint8_t /*code*/) const { return 0; }
char16_t OdNoCodeSet::MapFrom(char16_t code, uint8_t /*sourceSet*/) const { return code; }

OdOrderCodeSet::OdOrderCodeSet()
    : OdCodeSet("Ordering", OdCS_ORDERING, nullptr, nullptr, nullptr, nullptr) {}
OdOrderCodeSet::OdOrderCodeSet(NoInstall)
    : OdCodeSet(NoInstall{}, OdCS_ORDERING, nullptr, nullptr, nullptr, nullptr) {}
// The low seven bits are the script id: 0x85 gives 5.
uint8_t OdOrderCodeSet::GetScript(uint8_t code) const { return code & 0x7F; }
char16_t OdOrderCodeSet::MapFrom(char16_t code, uint8_t /*sourceSet*/) const { return code; }
