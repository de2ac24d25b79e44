// Languages and scripts.
#include <odintl/odlangcontext.h>
#include <odintl/odlanguage.h>

// A language registers itself with the language context as it is constructed and is withdrawn on
// destruction, while a script is only withdrawn here, so its owner has to install it with a
// separate call.
OdLanguage::OdLanguage(const char* /*name*/, uint8_t id, uint16_t attribute1,
                       uint16_t attribute2, uint16_t attribute3)
    : m_id(id), m_attributes{attribute1, attribute2, attribute3} {
  OdLanguageContext::InstallLanguage(this);
}

OdLanguage::~OdLanguage() { OdLanguageContext::UninstallLanguage(this); }

uint16_t OdLanguage::GetAttribute(int index) const {
  return (index >= 0 && index < 3) ? m_attributes[index] : 0;
}

OdScript::OdScript(const char* /*name*/, uint8_t id, OdLanguage* language)
    : m_id(id), m_language(language) {}

OdScript::~OdScript() { OdLanguageContext::UninstallScript(this); }
