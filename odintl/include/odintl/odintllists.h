#pragma once
// The lists of the internationalisation tables: contiguous lists (OdCList) of 16-bit characters or
// collation orders, and of pointers to languages, collation elements and Unicode properties. The
// pointer lists own nothing; the elements they point at are static objects of the library, except
// the language variants of Unicode properties, which their record deletes.
#include <cstdint>

#include <odbasics/odvarray.h>
#include <odintl/odintl_export.h>

class OdLanguage;
class OdOrdering;
class OdUnicodeProps;

// List of 16-bit units: characters of a case expansion, characters that form contractions, or
// the collation orders of an expansion.
class ODINTL_EXPORT OdWCharList : public OdCList {
 public:
  OdWCharList();
  OdWCharList(const OdWCharList& other);
  OdWCharList& operator=(const OdWCharList&) = delete;
  ~OdWCharList() override;

  uint32_t Count() const { return GetCount(); }
  // The unit at index i; 0 past the end. A plain array access.
  char16_t At(uint32_t i) const {
    return i < count ? reinterpret_cast<const char16_t*>(buffer)[i] : char16_t(0);
  }
  // Position of the first unit equal to c, or -1.
  int32_t IndexOf(char16_t c) const;
  int Append(char16_t c);
};

// Pointer lists; their element size is the size of a pointer.
class ODINTL_EXPORT OdLanguageList : public OdCList {
 public:
  OdLanguageList();
  OdLanguageList(const OdLanguageList&) = delete;
  OdLanguageList& operator=(const OdLanguageList&) = delete;
  ~OdLanguageList() override;

  uint32_t Count() const { return GetCount(); }
  // The pointer at index i; null past the end. A plain array access.
  OdLanguage* At(uint32_t i) const {
    return i < count ? reinterpret_cast<OdLanguage* const*>(buffer)[i] : nullptr;
  }
  int Append(OdLanguage* language);
};

class ODINTL_EXPORT OdOrderingList : public OdCList {
 public:
  OdOrderingList();
  OdOrderingList(const OdOrderingList&) = delete;
  OdOrderingList& operator=(const OdOrderingList&) = delete;
  ~OdOrderingList() override;

  uint32_t Count() const { return GetCount(); }
  // The pointer at index i; null past the end. A plain array access.
  OdOrdering* At(uint32_t i) const {
    return i < count ? reinterpret_cast<OdOrdering* const*>(buffer)[i] : nullptr;
  }
  int Append(OdOrdering* element);
};

class ODINTL_EXPORT OdUnicodePropsList : public OdCList {
 public:
  OdUnicodePropsList();
  OdUnicodePropsList(const OdUnicodePropsList&) = delete;
  OdUnicodePropsList& operator=(const OdUnicodePropsList&) = delete;
  ~OdUnicodePropsList() override;

  uint32_t Count() const { return GetCount(); }
  // The pointer at index i; null past the end. A plain array access.
  OdUnicodeProps* At(uint32_t i) const {
    return i < count ? reinterpret_cast<OdUnicodeProps* const*>(buffer)[i] : nullptr;
  }
  int Append(OdUnicodeProps* props);
};
