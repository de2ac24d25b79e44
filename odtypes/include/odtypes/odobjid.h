#pragma once
// Identities of stored things: OdObjId names one stored object (a 48-bit number high:low, plus a
// block word that is not part of the identity), OdClassId one persistent class in one version,
// OdRef a reference to a stored object in a database with its class.
//
// Stored forms (each field by the mode's byte order): OdObjId 10 bytes (block, low, high),
// OdClassId 4 bytes (class, version), OdRef 14 bytes (block, low, high, database, class; the
// version is not stored). While a load switch is on, Load reads the older version-2 forms.
#include <cstdint>

#include <odtypes/odtypes_export.h>

class OdString;

class ODTYPES_EXPORT OdObjId {
 public:
  OdObjId() = default;
  OdObjId(uint16_t high, uint32_t low, uint32_t block = 0) : m_block(block), m_low(low), m_high(high) {}

  uint32_t GetBlock() const { return m_block; }
  uint32_t GetLow() const { return m_low; }
  uint16_t GetHigh() const { return m_high; }
  void SetBlock(uint32_t block) { m_block = block; }
  void SetLow(uint32_t low) { m_low = low; }
  void SetHigh(uint16_t high) { m_high = high; }

  // Low and high parts equal (the block word is ignored).
  bool operator==(const OdObjId& other) const {
    return m_low == other.m_low && m_high == other.m_high;
  }
  // Three-way: 0 when equal, else 1 or -1 by the high part, then the low part (unsigned).
  int operator!=(const OdObjId& other) const;
  // One up or down in the low part, carrying into or borrowing from the high part.
  OdObjId& operator++();
  OdObjId& operator--();
  // Adds the sign-extended n to the low part, carrying or borrowing on wrap.
  OdObjId& operator+=(short n);
  // Low and high parts all ones, block word 0.
  void SetHighestValue();

  // Text form with "(%H-%L#%B)".
  void PrintToOdString(OdString& out) const;
  void ScanFromOdString(const OdString& in);

  // Compare function of the type table (the lengths and flags are not used).
  static int Compare(uint8_t mode, int32_t length1, const void* value1, int32_t length2,
                     const void* value2, uint16_t flags, uint32_t count, int& status);

 private:
  uint32_t m_block = 0;
  uint32_t m_low = 0;
  uint16_t m_high = 0;
};

class ODTYPES_EXPORT OdClassId {
 public:
  OdClassId() = default;
  OdClassId(uint16_t classNumber, uint16_t version) : m_class(classNumber), m_version(version) {}

  uint16_t GetClass() const { return m_class; }
  uint16_t GetVersion() const { return m_version; }
  void SetClass(uint16_t classNumber) { m_class = classNumber; }
  void SetVersion(uint16_t version) { m_version = version; }

  bool operator==(const OdClassId& other) const {
    return m_class == other.m_class && m_version == other.m_version;
  }
  // Three-way: class number first, then version, unsigned.
  int operator!=(const OdClassId& other) const;
  bool operator>(const OdClassId& other) const { return (*this != other) > 0; }

  // Text form with "(%Cv%V)".
  void PrintToOdString(OdString& out) const;
  void ScanFromOdString(const OdString& in);

  static int Compare(uint8_t mode, int32_t length1, const void* value1, int32_t length2,
                     const void* value2, uint16_t flags, uint32_t count, int& status);

 private:
  uint16_t m_class = 0;
  uint16_t m_version = 0;
};

class ODTYPES_EXPORT OdRef {
 public:
  OdRef() = default;
  OdRef(const OdObjId& id, uint16_t database, const OdClassId& classId)
      : m_id(id), m_database(database), m_classId(classId) {}

  const OdObjId& GetObjId() const { return m_id; }
  uint16_t GetDatabase() const { return m_database; }
  const OdClassId& GetClassId() const { return m_classId; }

  OdRef& operator=(const OdRef& other) = default;
  // Replaces the identity only.
  OdRef& operator=(const OdObjId& id) {
    m_id = id;
    return *this;
  }
  // Replaces the class identity only.
  OdRef& operator=(const OdClassId& classId) {
    m_classId = classId;
    return *this;
  }
  // Sets the database number.
  OdRef& operator=(uint16_t database) {
    m_database = database;
    return *this;
  }

  // Identities and database numbers equal; the class identity is not compared.
  bool operator==(const OdRef& other) const {
    return m_id == other.m_id && m_database == other.m_database;
  }
  // Three-way: the identity first, then the database number (unsigned).
  int operator!=(const OdRef& other) const;

  // Text form with "(%D:%H-%L#%B, %C)".
  void PrintToOdString(OdString& out) const;
  void ScanFromOdString(const OdString& in);

  // Stored values compare by database number, then high part, then low part.
  static int Compare(uint8_t mode, int32_t length1, const void* value1, int32_t length2,
                     const void* value2, uint16_t flags, uint32_t count, int& status);

 private:
  OdObjId m_id;
  uint16_t m_database = 0;
  OdClassId m_classId;
};

// One entry of the registration table of version-2 class numbers.
struct OdV2ClassEntry {
  uint32_t oldClass;  // the version-2 class number (its low 16 bits are matched)
  OdClassId classId;  // the class and version it stands for now
};

extern "C" {
// Load switches for the version-2 stored forms (process-wide, all 0 at start).
ODTYPES_EXPORT void Setodloadv2objids(int on);
ODTYPES_EXPORT int Getodloadv2objids();
ODTYPES_EXPORT void Setodloadv2odregs(int on);
ODTYPES_EXPORT int Getodloadv2odregs();
ODTYPES_EXPORT void Setodloadv2refs(int on);
ODTYPES_EXPORT int Getodloadv2refs();
// Version-2 references stored without a database number.
ODTYPES_EXPORT void Setodv21refs(int on);
ODTYPES_EXPORT int Getodv21refs();
// The registration table: count entries of OdV2ClassEntry (not owned; null for none).
ODTYPES_EXPORT void Setodloadv2odregtab(const void* table, int32_t count);
}

// Stored forms: count values one after another; each returns the bytes written or read.
ODTYPES_EXPORT int32_t OdObjIdStore(void* destination, const OdObjId* source, uint8_t mode,
                                    uint32_t count);
ODTYPES_EXPORT int32_t OdObjIdLoad(OdObjId* destination, const void* source, uint8_t mode,
                                   uint32_t count);
ODTYPES_EXPORT int32_t OdClassIdStore(void* destination, const OdClassId* source, uint8_t mode,
                                      uint32_t count);
ODTYPES_EXPORT int32_t OdClassIdLoad(OdClassId* destination, const void* source, uint8_t mode,
                                     uint32_t count);
ODTYPES_EXPORT int32_t OdRefStore(void* destination, const OdRef* source, uint8_t mode,
                                  uint32_t count);
// A loaded reference keeps the version of the destination's class identity (it is not stored).
ODTYPES_EXPORT int32_t OdRefLoad(OdRef* destination, const void* source, uint8_t mode,
                                 uint32_t count);
