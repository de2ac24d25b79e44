#pragma once
// The database's one-byte truth value: 0 false, any other byte true. Values made through the
// class hold 0 or 1. Stored as the byte itself.
#include <cstdint>

#include <odtypes/odtypes_export.h>

class ODTYPES_EXPORT OdBoolean {
 public:
  OdBoolean() = default;
  OdBoolean(const OdBoolean& other) = default;
  OdBoolean(int32_t value) : m_value(value != 0 ? 1 : 0) {}

  OdBoolean& operator=(const OdBoolean& other) = default;
  OdBoolean& operator=(int32_t value) {
    m_value = value != 0 ? 1 : 0;
    return *this;
  }

  bool IsTrue() const { return m_value != 0; }
  uint8_t GetByte() const { return m_value; }

  // Both true or both false.
  bool operator==(const OdBoolean& other) const { return IsTrue() == other.IsTrue(); }
  bool operator==(int32_t value) const { return IsTrue() == (value != 0); }
  // False before true.
  bool operator>(const OdBoolean& other) const { return IsTrue() && !other.IsTrue(); }
  bool operator<(const OdBoolean& other) const { return !(*this > other) && !(*this == other); }

 private:
  uint8_t m_value = 0;
};
