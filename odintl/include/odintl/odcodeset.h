#pragma once
// Code sets: how the bytes or 16-bit units of a text are read. Ids up to 224 are 8-bit code sets,
// ids from 225 up 16-bit ones. A code set maps codes of any other installed code set into its own
// through Unicode, and finds the case properties of its characters.
#include <cstdint>

#include <odintl/odintl_export.h>

class OdScript;
class OdMappingTable;
class OdOrderingTable;
class OdUnicodeProps;

inline constexpr uint8_t OdCS_NONE = 0;
inline constexpr uint8_t OdCS_ANSI = 1;
inline constexpr uint8_t OdCS_MAC = 2;
inline constexpr uint8_t OdCS_NEXT = 4;
inline constexpr uint8_t OdCS_OS2 = 5;
inline constexpr uint8_t OdCS_UNICODE = 253;
inline constexpr uint8_t OdCS_ORDERING = 254;
inline constexpr uint8_t OdCS_DEFAULT = 255;  // in string and character interfaces: the default
inline constexpr uint8_t OdCS_8BIT_LAST = 224;

// True for the ids of 16-bit code sets (above 224).
constexpr bool OdIs16BitCodeSet(uint8_t id) { return id > OdCS_8BIT_LAST; }
// Bytes of one unit of a text in the code set: 1 or 2.
constexpr int OdCodeSetUnitSize(uint8_t id) { return OdIs16BitCodeSet(id) ? 2 : 1; }

class ODINTL_EXPORT OdCodeSet {
 public:
  // Stores the fields and installs the code set, replacing an earlier one of the same id. The name
  // is not kept. Tables and script are not owned.
  OdCodeSet(const char* name, uint8_t id, OdScript* script, OdMappingTable* toUnicode,
            OdMappingTable* fromUnicode, OdOrderingTable* ordering);
  // Removes the code set from the registry when it is still the one installed under its id.
  virtual ~OdCodeSet();
  OdCodeSet(const OdCodeSet&) = delete;
  OdCodeSet& operator=(const OdCodeSet&) = delete;

  // The script id of a character: the set's script, whatever the code.
  virtual uint8_t GetScript(uint8_t code) const;
  // A code of the code set `sourceSet`, mapped into this code set through Unicode. Unicode
  // characters that an 8-bit set lacks become 127.
  virtual char16_t MapFrom(char16_t code, uint8_t sourceSet) const;

  // Case properties of a code of this set (mapped to Unicode first unless this is Unicode), the
  // variant for the language id; null when the character has none.
  const OdUnicodeProps* GetUnicodeProps(char16_t code, uint8_t language) const;

  uint8_t GetId() const { return m_id; }
  const OdScript* GetScriptObject() const { return m_script; }
  const OdMappingTable* GetToUnicode() const { return m_toUnicode; }
  const OdMappingTable* GetFromUnicode() const { return m_fromUnicode; }
  // The collation table, or null (the set is then read through Unicode).
  const OdOrderingTable* GetOrderingTable() const { return m_ordering; }

 protected:
  struct NoInstall {};
  // The same without installing (the lazily built None and Ordering sets install themselves only
  // into an empty slot).
  OdCodeSet(NoInstall, uint8_t id, OdScript* script, OdMappingTable* toUnicode,
            OdMappingTable* fromUnicode, OdOrderingTable* ordering);

 private:
  uint8_t m_id;
  OdScript* m_script;
  OdMappingTable* m_toUnicode;
  OdMappingTable* m_fromUnicode;
  OdOrderingTable* m_ordering;
};

// Code set 0: uninterpreted bytes.
class ODINTL_EXPORT OdNoCodeSet : public OdCodeSet {
 public:
  OdNoCodeSet();
  uint8_t GetScript(uint8_t code) const override;                    // 0
  char16_t MapFrom(char16_t code, uint8_t sourceSet) const override;  // unchanged

 protected:
  explicit OdNoCodeSet(NoInstall);
  friend class OdLanguageContext;
};

// Code set 254: texts of 16-bit collation orders.
class ODINTL_EXPORT OdOrderCodeSet : public OdCodeSet {
 public:
  OdOrderCodeSet();
  uint8_t GetScript(uint8_t code) const override;                    // low 7 bits of the code
  char16_t MapFrom(char16_t code, uint8_t sourceSet) const override;  // unchanged

 protected:
  explicit OdOrderCodeSet(NoInstall);
  friend class OdLanguageContext;
};
