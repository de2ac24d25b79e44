#pragma once
// Languages and scripts. A language installs itself in the language context when it is made; a
// script is only entered by OdLanguageContext::InstallScript.
#include <cstdint>

#include <odintl/odintl_export.h>

inline constexpr uint8_t OdLANG_NONE = 0;
inline constexpr uint8_t OdLANG_ENGLISH = 1;
inline constexpr uint8_t OdLANG_GERMAN = 2;
inline constexpr uint8_t OdLANG_FRENCH = 3;
inline constexpr uint8_t OdLANG_ITALIAN = 4;
inline constexpr uint8_t OdLANG_SPANISH = 5;
inline constexpr uint8_t OdLANG_DANISH = 6;
inline constexpr uint8_t OdLANG_DUTCH = 7;
inline constexpr uint8_t OdLANG_FAROESE = 8;
inline constexpr uint8_t OdLANG_FINNISH = 9;
inline constexpr uint8_t OdLANG_ICELANDIC = 10;
inline constexpr uint8_t OdLANG_IRISH = 11;
inline constexpr uint8_t OdLANG_NORWEGIAN = 12;
inline constexpr uint8_t OdLANG_PORTUGUESE = 13;
inline constexpr uint8_t OdLANG_SWEDISH = 14;
inline constexpr uint8_t OdLANG_DEFAULT = 255;  // in string and character interfaces: the default

inline constexpr uint8_t OdSCRIPT_LATIN = 1;

class ODINTL_EXPORT OdLanguage {
 public:
  // Stores id and the three attributes and installs the language (the name is not kept).
  OdLanguage(const char* name, uint8_t id, uint16_t attribute1, uint16_t attribute2,
             uint16_t attribute3);
  // Removes the language from the registry when it is still the one installed under its id.
  ~OdLanguage();
  OdLanguage(const OdLanguage&) = delete;
  OdLanguage& operator=(const OdLanguage&) = delete;

  uint8_t GetId() const { return m_id; }
  uint16_t GetAttribute(int index) const;  // index 0..2; 0 for any other index

 private:
  uint8_t m_id;
  uint16_t m_attributes[3];
};

class ODINTL_EXPORT OdScript {
 public:
  // Stores id and language; does not install the script.
  OdScript(const char* name, uint8_t id, OdLanguage* language);
  ~OdScript();
  OdScript(const OdScript&) = delete;
  OdScript& operator=(const OdScript&) = delete;

  uint8_t GetId() const { return m_id; }
  OdLanguage* GetLanguage() const { return m_language; }

 private:
  uint8_t m_id;
  OdLanguage* m_language;
};
