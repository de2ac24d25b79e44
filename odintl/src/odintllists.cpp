// The list types of the internationalisation tables.
#include <odintl/odintllists.h>

namespace {
// Typed lists over OdCList, which is told only an element size: two bytes for characters, the size
// of a pointer for the rest. Each Append inserts at index count, the end, and passes the address
// of its parameter because Insert reads the element from memory. The pointer lists' destructors do
// not delete the objects pointed to.
constexpr uint16_t kPointerSize = static_cast<uint16_t>(sizeof(void*));
}

OdWCharList::OdWCharList() : OdCList(sizeof(char16_t), 0, nullptr) {}
OdWCharList::OdWCharList(const OdWCharList& other) : OdCList(other) {}
OdWCharList::~OdWCharList() = default;

int32_t OdWCharList::IndexOf(char16_t c) const {
  const char16_t* units = reinterpret_cast<const char16_t*>(buffer);
  // The first match wins, and an empty list skips the loop, so buffer is not read.
  for (uint32_t i = 0; i < count; ++i)
    if (units[i] == c) return static_cast<int32_t>(i);
  return -1;
}

int OdWCharList::Append(char16_t c) { return Insert(count, &c); }

OdLanguageList::OdLanguageList() : OdCList(kPointerSize, 0, nullptr) {}
OdLanguageList::~OdLanguageList() = default;
int OdLanguageList::Append(OdLanguage* language) { return Insert(count, &language); }

OdOrderingList::OdOrderingList() : OdCList(kPointerSize, 0, nullptr) {}
OdOrderingList::~OdOrderingList() = default;
int OdOrderingList::Append(OdOrdering* element) { return Insert(count, &element); }

OdUnicodePropsList::OdUnicodePropsList() : OdCList(kPointerSize, 0, nullptr) {}
OdUnicodePropsList::~OdUnicodePropsList() = default;
int OdUnicodePropsList::Append(OdUnicodeProps* props) { return Insert(count, &props); }
