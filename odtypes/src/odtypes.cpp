// Stored forms of the string values: the current form of OdString (L, code set, language, text,
// 0x00, 0xFF), its index-key form of collation orders, the reading of the older form, and the
// stored and key forms of OdIString and OdCaseIString.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <odbasics/codec.h>
#include <odbasics/memfile.h>
#include <odbasics/oderror.h>
#include <odtypes/odistring.h>
#include <odtypes/odstring.h>
#include <odtypes/odstringiterator.h>
#include <odtypes/odtypcmp.h>

#include "odintlaccess.h"
#include "odisortkey.h"
#include "odrows.h"

using namespace odtypes_detail;

// Builds strings from stored text (friend of OdString).
struct OdStringAccess {
  // A string of the code set and language holding `bytes` bytes of text (units in host order).
  static void Set(OdString& s, const unsigned char* text, uint32_t bytes, uint8_t codeSet,
                  uint8_t language) {
    const unsigned unit = OdIs16BitCodeSet(codeSet) ? 2u : 1u;
    bytes -= bytes % unit;
    s.m_codeSet = codeSet;
    s.m_language = language;
    if (bytes > 0xFFFFu - unit) bytes = 0xFFFFu - unit;
    // A string read again and again (the value holder of a scan) keeps its text area when the
    // new text fits: its size is then the new text's, the area stays as it was allocated.
    if (s.m_text && bytes + unit <= s.m_size) {
      std::memcpy(s.m_text, text, bytes);
      std::memset(s.m_text + bytes, 0, unit);
      s.m_size = static_cast<uint16_t>(bytes + unit);
      return;
    }
    char* buffer = new (std::nothrow) char[bytes + unit]();
    if (!buffer) {
      OdCallMemoryHandler(bytes + unit);
      s.Take(nullptr, 0);
      return;
    }
    std::memcpy(buffer, text, bytes);
    s.Take(buffer, static_cast<uint16_t>(bytes + unit));
  }
};

int OdOlderStringCompare(uint8_t mode, int32_t length1, const void* value1, int32_t length2,
                         const void* value2, uint16_t flags, uint32_t count, int& status);

namespace {

uint16_t U16(const unsigned char* p, uint8_t mode) { return ShortLoadOne(p, mode); }
void PutU16(unsigned char* p, uint16_t v, uint8_t mode) { ShortStore(p, &v, mode, 1); }

// The code set written for a value under the 0x20 and 0x40 bits of the mode. A 16-bit text keeps
// its code set: code set 0 would make its units read as bytes.
uint8_t AdjustedCodeSet(uint8_t codeSet, uint8_t mode) {
  if (codeSet == OdCS_ORDERING) return codeSet;
  if ((mode & 0x20) && codeSet != OdCS_NONE && !OdIs16BitCodeSet(codeSet)) return OdCS_NONE;
  if ((mode & 0x40) && codeSet == OdCS_NONE) return OdLanguageContext::GetNativeCodeSet();
  return codeSet;
}

bool KeyCodeSet(uint8_t codeSet) { return codeSet != OdCS_NONE && codeSet != OdCS_ORDERING; }

// Text area of a string in the current form: the size plus one byte for 8-bit code sets, the
// size itself for 16-bit ones; 2 for a string without text.
uint32_t TextArea(const OdString& s) {
  if (s.GetSize() == 0) return 2;
  return OdIs16BitCodeSet(s.GetCodeSet()) ? s.GetSize() : s.GetSize() + 1u;
}

uint32_t KeyFactor(uint8_t codeSet) { return OdIs16BitCodeSet(codeSet) ? 2u : 4u; }

// L is a 16-bit field: a value whose text area needs more (an 8-bit text of 65,532 bytes or more,
// a 16-bit text of 32,766 units or more) has no stored form and is refused, never cut.
constexpr uint32_t kMaxStoredL = 0xFFFFu;
bool FitsStoredForm(const OdString& s) { return TextArea(s) + 2 <= kMaxStoredL; }

// A key is cut where its L would pass the 16-bit field.
constexpr int32_t kMaxKeyRoom = static_cast<int32_t>(kMaxStoredL) + 2;

// Writes one string in the current form; returns the bytes written (L + 2).
uint32_t StoreCurrent(unsigned char* out, const OdString& s, uint8_t mode) {
  const uint32_t area = TextArea(s);
  const uint8_t codeSet = AdjustedCodeSet(s.GetCodeSet(), mode);
  const uint16_t L = static_cast<uint16_t>(area + 2);
  PutU16(out, L, mode);
  out[2] = codeSet;
  out[3] = s.GetLanguage();
  const uint32_t textBytes = area - 2;
  if (OdIs16BitCodeSet(s.GetCodeSet()))
    ShortStore(out + 4, s.StrGet(), mode, textBytes / 2);
  else
    std::memcpy(out + 4, s.StrGet(), textBytes);
  out[4 + textBytes] = 0x00;
  out[5 + textBytes] = 0xFF;
  return L + 2u;
}

// The key of one text of collation orders after a 4-byte header, within room bytes (at least
// 5). stored: the text is read within `textBytes`. Returns L + 2.
uint32_t BuildKey(unsigned char* out, int32_t room, const char* text, int32_t textBytes,
                  uint8_t codeSet, uint8_t language, uint8_t byteOrder, uint8_t mode) {
  // A terminated copy, so the iterator never reads past the text.
  const unsigned unit = OdIs16BitCodeSet(codeSet) ? 2u : 1u;
  std::vector<char> copy(static_cast<size_t>(std::max(textBytes, 0)) + 2, 0);
  if (textBytes > 0) std::memcpy(copy.data(), text, static_cast<size_t>(textBytes));
  OdStringIterator it = unit == 2 ? OdStringIterator(reinterpret_cast<const char16_t*>(copy.data()),
                                                     Effective(codeSet), language, byteOrder)
                                  : OdStringIterator(copy.data(), Effective(codeSet), language,
                                                     byteOrder);
  int32_t n = 4;
  bool ended = false;
  bool cut = false;
  int state = -1;
  while (n + 2 <= room) {
    const uint16_t order = it.GetNextOrder(0, 1);
    if (order == 0) {
      ended = true;
      break;
    }
    if (state < 0) {
      state = it.GetScript();
    } else if (it.GetScript() != state) {
      cut = true;  // the collation state changed: the key stops here
      break;
    }
    PutU16(out + n, order, mode);
    n += 2;
  }
  if (ended && n + 2 <= room) {
    out[n++] = 0x00;
    out[n++] = 0xFF;
  } else if (!ended) {
    cut = true;
  }
  uint8_t flags = static_cast<uint8_t>(state < 0 ? it.GetScript() : state) & 0x7F;
  if (cut) flags |= 0x80;
  PutU16(out, static_cast<uint16_t>(n - 2), mode);
  out[2] = OdCS_ORDERING;
  out[3] = flags;
  return static_cast<uint32_t>(n);
}

// One stored value in the current form, read within avail bytes. False when it does not fit.
struct StoredValue {
  uint16_t L = 0;
  uint8_t codeSet = 0;
  uint8_t language = 0;
  const unsigned char* text = nullptr;
  int32_t textBytes = 0;
};

bool ReadValue(const unsigned char* p, int64_t avail, uint8_t mode, StoredValue& v) {
  if (avail < 6) return false;
  v.L = U16(p, mode);
  if (v.L < 4 || int64_t{v.L} + 2 > avail) return false;
  v.codeSet = p[2];
  v.language = p[3];
  v.text = p + 4;
  v.textBytes = v.L - 4;
  return true;
}

bool OlderForm(const unsigned char* p, int64_t avail, uint8_t mode) {
  if (avail < 2) return false;
  const uint16_t L = U16(p, mode);
  return L >= 1 && int64_t{L} + 2 <= avail && p[L + 1] == 0;
}

// Reads count values in the current form (or the older form) within avail bytes (-1: trusted).
int32_t LoadStrings(OdString* out, const unsigned char* in, uint8_t mode, uint32_t count,
                    int64_t avail) {
  const int64_t limit = avail < 0 ? INT64_MAX : avail;
  if (count && OlderForm(in, limit, mode)) {
    const uint16_t total = U16(in, mode);
    const unsigned char* p = in + 2;
    const unsigned char* end = p + total;
    for (uint32_t i = 0; i < count; ++i) {
      const unsigned char* zero = p < end ? static_cast<const unsigned char*>(
                                                std::memchr(p, 0, static_cast<size_t>(end - p)))
                                          : nullptr;
      if (!zero) return OdERR_ILLEGAL_PARAM;
      out[i] = OdString(OdCS_NONE, OdLANG_NONE);
      OdStringAccess::Set(out[i], p, static_cast<uint32_t>(zero - p), OdCS_NONE, OdLANG_NONE);
      p = zero + 1;
    }
    return total + 2;
  }
  int64_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    StoredValue v;
    if (!ReadValue(in + offset, limit - offset, mode, v)) return OdERR_ILLEGAL_PARAM;
    if (OdIs16BitCodeSet(v.codeSet)) {
      std::vector<unsigned char> host(static_cast<size_t>(v.textBytes) + 2, 0);
      ShortStore(host.data(), v.text, mode, static_cast<uint32_t>(v.textBytes) / 2);
      // The stored text area ends with 0x00 0xFF, which is no part of the text.
      OdStringAccess::Set(out[i], host.data(), static_cast<uint32_t>(v.textBytes) - 0, v.codeSet,
                          v.language);
    } else {
      OdStringAccess::Set(out[i], v.text, static_cast<uint32_t>(v.textBytes), v.codeSet,
                          v.language);
    }
    offset += v.L + 2;
  }
  return static_cast<int32_t>(offset);
}

int32_t StringStore(void* destination, const void* source, uint8_t mode, uint32_t count) {
  if (!destination || (!source && count)) return OdERR_ILLEGAL_PARAM;
  auto* out = static_cast<unsigned char*>(destination);
  const auto* strings = static_cast<const OdString*>(source);
  for (uint32_t i = 0; i < count; ++i) {
    const bool key = (mode & 0x80) && KeyCodeSet(AdjustedCodeSet(strings[i].GetCodeSet(), mode));
    if (!key && !FitsStoredForm(strings[i])) return OdERR_ILLEGAL_PARAM;
  }
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const OdString& s = strings[i];
    const uint8_t codeSet = AdjustedCodeSet(s.GetCodeSet(), mode);
    if ((mode & 0x80) && KeyCodeSet(codeSet)) {
      const int32_t room = static_cast<int32_t>(
          std::min<uint32_t>(TextArea(s) * KeyFactor(s.GetCodeSet()) + 4, kMaxKeyRoom));
      n += BuildKey(out + n, room, s.StrGet(), s.GetSize() ? s.GetSize() - s.UnitSize() : 0,
                    s.GetCodeSet(), s.GetLanguage(), 1, mode);
    } else {
      n += StoreCurrent(out + n, s, mode);
    }
  }
  return static_cast<int32_t>(n);
}

int32_t StringLoad(void* destination, const void* source, uint8_t mode, uint32_t count) {
  if (!source || (!destination && count)) return OdERR_ILLEGAL_PARAM;
  return LoadStrings(static_cast<OdString*>(destination),
                     static_cast<const unsigned char*>(source), mode, count, -1);
}

int32_t StringNullSize(uint32_t count) { return static_cast<int32_t>(6 * count); }

int32_t StringSize(const void* value, uint8_t valueMode, uint8_t targetMode, uint32_t count) {
  if (!value) return count ? OdERR_ILLEGAL_PARAM : 0;
  uint32_t total = 0;
  if (valueMode & 0x08) {
    const auto* strings = static_cast<const OdString*>(value);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t area = TextArea(strings[i]);
      const uint8_t codeSet = AdjustedCodeSet(strings[i].GetCodeSet(), targetMode);
      if ((targetMode & 0x80) && KeyCodeSet(codeSet)) {
        total += std::min<uint32_t>(area * KeyFactor(codeSet) + 4, kMaxKeyRoom);
        continue;
      }
      if (!FitsStoredForm(strings[i])) return OdERR_ILLEGAL_PARAM;
      total += area + 4;
      if (total > INT32_MAX) return OdERR_ILLEGAL_PARAM;
    }
    return static_cast<int32_t>(total);
  }
  const auto* p = static_cast<const unsigned char*>(value);
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t L = U16(p, valueMode);
    if (!(targetMode & 0x80) && L >= 1 && p[L + 1] == 0) return static_cast<int32_t>(total + L + 2);
    // An empty prefix has no code set byte after it (nor anything to scale): it is not read.
    const uint8_t codeSet = L ? AdjustedCodeSet(p[2], targetMode) : 0;
    const uint32_t factor = L && (targetMode & 0x80) && KeyCodeSet(codeSet) ? KeyFactor(codeSet) : 1;
    total += L * factor + 2;
    p += L + 2;
  }
  return static_cast<int32_t>(total);
}

int32_t StringMemFileSize(MemFile* file, uint8_t mode, uint32_t count) {
  if (!file) return 0;
  int32_t offset = file->Position();
  uint32_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    unsigned char header[4] = {};
    if (file->Get(header, offset, 4) < 4) break;
    const uint16_t L = U16(header, mode);
    unsigned char last = 0xFF;
    if (L >= 1 && file->Get(&last, offset + L + 1, 1) == 1 && last == 0 && !(mode & 0x80))
      return static_cast<int32_t>(total + L + 2);
    const uint8_t codeSet = AdjustedCodeSet(header[2], mode);
    const uint32_t factor = (mode & 0x80) && KeyCodeSet(codeSet) ? KeyFactor(codeSet) : 1;
    total += L * factor + 2;
    offset += L + 2;
  }
  return static_cast<int32_t>(total);
}

int32_t StringTranslate(void* destination, uint8_t destinationMode, int32_t destinationLength,
                        const void* source, uint8_t sourceMode, int32_t sourceLength,
                        uint32_t count) {
  if (!destination || !source || destinationLength < 0 || sourceLength < 0)
    return OdERR_ILLEGAL_PARAM;
  const bool toMemory = destinationMode & 0x08;
  const bool fromMemory = sourceMode & 0x08;
  const auto* in = static_cast<const unsigned char*>(source);
  auto* out = static_cast<unsigned char*>(destination);

  // 1. The source's code set and language.
  uint8_t codeSet = 0;
  uint8_t language = 0;
  bool older = false;
  if (fromMemory) {
    if (count) {
      codeSet = static_cast<const OdString*>(source)->GetCodeSet();
      language = static_cast<const OdString*>(source)->GetLanguage();
    }
  } else {
    if (sourceLength < 2) return OdERR_ILLEGAL_PARAM;
    older = OlderForm(in, sourceLength, sourceMode);
    if (!older && sourceLength >= 4) {
      codeSet = in[2];
      language = in[3];
    }
  }

  // 2. To memory.
  if (toMemory) {
    auto* strings = static_cast<OdString*>(destination);
    if (fromMemory) {
      const auto* from = static_cast<const OdString*>(source);
      for (uint32_t i = 0; i < count; ++i) strings[i] = from[i];
      return static_cast<int32_t>(count * sizeof(OdString));
    }
    const bool keySource = sourceMode & 0x80;
    const bool cutKey = keySource && !older && sourceLength >= 2 &&
                        int64_t{U16(in, sourceMode)} + 2 > sourceLength;
    if (!cutKey) return LoadStrings(strings, in, sourceMode, count, sourceLength);
    // A key cut by the source length: the values that fit, the rest empty.
    int32_t offset = 0;
    int32_t result = 0;
    uint8_t lastCodeSet = codeSet, lastLanguage = language;
    for (uint32_t i = 0; i < count; ++i) {
      if (sourceLength - offset > 5) {
        const unsigned char* p = in + offset;
        const uint16_t L = U16(p, sourceMode);
        const int32_t available = std::min<int32_t>(L - 4 > 0 ? L - 4 : 0, sourceLength - offset - 4);
        lastCodeSet = p[2];
        lastLanguage = p[3] & 0x7F;
        std::vector<unsigned char> host(static_cast<size_t>(std::max(available, 0)) + 2, 0);
        if (OdIs16BitCodeSet(lastCodeSet))
          ShortStore(host.data(), p + 4, sourceMode, static_cast<uint32_t>(available) / 2);
        else
          std::memcpy(host.data(), p + 4, static_cast<size_t>(available));
        // A complete key ends with 0x00 0xFF, which is no part of the text.
        int32_t textBytes = available;
        if (L + 2 <= sourceLength - offset && textBytes >= 2) textBytes -= 2;
        OdStringAccess::Set(strings[i], host.data(), static_cast<uint32_t>(textBytes),
                            lastCodeSet, lastLanguage);
        result += L + 2;
        offset += L + 2;
      } else {
        strings[i] = OdString(lastCodeSet, lastLanguage);
        result += 6;
      }
    }
    return result;
  }

  // 3. Memory to a stored form without key form.
  if (fromMemory && !(destinationMode & 0x80)) {
    const int32_t needed = StringSize(source, sourceMode, destinationMode, count);
    if (needed < 0 || needed > destinationLength) return OdERR_ILLEGAL_PARAM;
    std::memset(out, 0, static_cast<size_t>(destinationLength));
    return StringStore(out, source, destinationMode, count);
  }

  // 4. Stored source or key form asked for.
  if (!(destinationMode & 0x80) && destinationMode != sourceMode) {
    ODAX_assert("\"format combination not supported\" && 0", "src/odtypes", 1399);
    return 0;
  }
  const uint8_t writeCodeSet = AdjustedCodeSet(codeSet, destinationMode);

  // 5. Keys of collation orders.
  if ((destinationMode & 0x80) && !older && KeyCodeSet(writeCodeSet)) {
    int32_t n = 0;
    int32_t offset = 0;
    for (uint32_t i = 0; i < count && destinationLength - n >= 5; ++i) {
      if (fromMemory) {
        const OdString& s = static_cast<const OdString*>(source)[i];
        const int32_t room = std::min(destinationLength - n, kMaxKeyRoom);
        n += static_cast<int32_t>(BuildKey(out + n, room, s.StrGet(),
                                           s.GetSize() ? s.GetSize() - s.UnitSize() : 0,
                                           s.GetCodeSet(), s.GetLanguage(), 1, destinationMode));
      } else {
        if (sourceLength - offset < 6) break;  // the stored source is exhausted
        const unsigned char* p = in + offset;
        const uint16_t L = U16(p, sourceMode);
        int32_t textBytes = std::min<int32_t>(L >= 4 ? L - 4 : 0, sourceLength - offset - 4);
        std::vector<unsigned char> host(static_cast<size_t>(std::max(textBytes, 0)) + 2, 0);
        if (OdIs16BitCodeSet(p[2]))
          ShortStore(host.data(), p + 4, sourceMode, static_cast<uint32_t>(textBytes) / 2);
        else
          std::memcpy(host.data(), p + 4, static_cast<size_t>(textBytes));
        n += static_cast<int32_t>(BuildKey(out + n, std::min(destinationLength - n, kMaxKeyRoom),
                                           reinterpret_cast<const char*>(host.data()), textBytes,
                                           p[2], p[3], 1, destinationMode));
        offset += L + 2;
      }
    }
    return n;
  }

  // 6. A source in the older form.
  if (older) {
    const uint16_t total = U16(in, sourceMode);
    std::memset(out, 0, static_cast<size_t>(destinationLength));
    if (destinationLength < 4) return OdERR_ILLEGAL_PARAM;
    PutU16(out, static_cast<uint16_t>(total + 3), destinationMode);
    out[2] = writeCodeSet;
    out[3] = 0;
    const int32_t textRoom = std::min<int32_t>(total, destinationLength - 4);
    std::memcpy(out + 4, in + 2, static_cast<size_t>(std::min<int32_t>(textRoom, sourceLength - 2)));
    if (4 + total < destinationLength) out[4 + total] = 0xFF;
    return std::min(destinationLength, sourceLength + 2);
  }

  // 7. A memory source into a key form of code set 0 or 254: its stored form, copied as below.
  std::vector<unsigned char> temporary;
  const unsigned char* from = in;
  int32_t fromLength = sourceLength;
  if (fromMemory) {
    const int32_t size = StringSize(source, sourceMode, destinationMode, count);
    if (size < 0) return size;
    temporary.assign(static_cast<size_t>(size), 0);
    StringStore(temporary.data(), source, destinationMode, count);
    from = temporary.data();
    fromLength = size;
  }
  // 8. Stored to stored.
  const int32_t n = std::min(destinationLength, fromLength);
  if (fromLength < destinationLength) std::memset(out, 0, static_cast<size_t>(destinationLength));
  std::memmove(out, from, static_cast<size_t>(n));
  if (n > 2) out[2] = writeCodeSet;
  return n;
}

// ---- OdIString and OdCaseIString ---------------------------------------------------------------

template <bool C>
using IStr = OdIStringT<C>;

// The texts' total of an array is a 16-bit field: an array whose texts pass it has no stored form.
template <bool C>
uint64_t ITextTotal(const IStr<C>* values, uint32_t count) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) total += values[i].Len() + 1u;
  return total;
}

template <bool C>
int32_t IStore(void* destination, const void* source, uint8_t mode, uint32_t count) {
  if (!destination || (!source && count)) return OdERR_ILLEGAL_PARAM;
  auto* out = static_cast<unsigned char*>(destination);
  const auto* values = static_cast<const IStr<C>*>(source);
  if (ITextTotal<C>(values, count) > 0xFFFFu) return OdERR_ILLEGAL_PARAM;
  const bool kind1 = C ? mode >= 16 : (mode & 0x80) != 0;
  out[0] = kind1 ? 1 : 64;
  uint32_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const char* text = values[i].StrGet() ? values[i].StrGet() : "";
    const size_t n = std::strlen(text) + 1;
    std::memcpy(out + 3 + total, text, n);
    total += static_cast<uint32_t>(n);
  }
  PutU16(out + 1, static_cast<uint16_t>(total), mode);
  return static_cast<int32_t>(total + 3);
}

// Reads count texts; avail bounds the stored bytes (-1: a trusted source of the stored total).
template <bool C>
int32_t ILoadWithin(void* destination, const void* source, uint8_t mode, uint32_t count,
                    int64_t avail) {
  if (!source || (!destination && count)) return OdERR_ILLEGAL_PARAM;
  if (avail >= 0 && avail < 3) return OdERR_ILLEGAL_PARAM;
  const auto* in = static_cast<const unsigned char*>(source);
  auto* values = static_cast<IStr<C>*>(destination);
  const uint16_t total = U16(in + 1, mode);
  if (avail >= 0 && int64_t{total} + 3 > avail) return OdERR_ILLEGAL_PARAM;
  const char* p = reinterpret_cast<const char*>(in + 3);
  const char* end = p + total;
  for (uint32_t i = 0; i < count; ++i) {
    const char* zero = p < end ? static_cast<const char*>(std::memchr(p, 0, end - p)) : nullptr;
    if (!zero) return OdERR_ILLEGAL_PARAM;
    values[i] = p;
    // Sort keys stay marked as such, so they keep comparing as keys.
    if (in[0] & 0x80) values[i].SetMode(OdISTR_KEYFORM);
    p = zero + 1;
  }
  return total + 3;
}

template <bool C>
int32_t ILoad(void* destination, const void* source, uint8_t mode, uint32_t count) {
  return ILoadWithin<C>(destination, source, mode, count, -1);
}

template <bool C>
int32_t INullSize(uint32_t count) {
  return static_cast<int32_t>(count + 3);
}

// Key-form size of stored texts.
template <bool C>
uint32_t StoredKeySize(const unsigned char* in, uint8_t mode) {
  const uint16_t total = U16(in + 1, mode);
  if (in[0] & 0x80) return total;
  uint32_t n = 0;
  const char* p = reinterpret_cast<const char*>(in + 3);
  const char* end = p + total;
  while (p < end) {
    const char* zero = static_cast<const char*>(std::memchr(p, 0, end - p));
    if (!zero) break;
    n += IKeyLength(C, p);
    p = zero + 1;
  }
  return n;
}

template <bool C>
int32_t ISize(const void* value, uint8_t valueMode, uint8_t targetMode, uint32_t count) {
  if (!value) return count ? OdERR_ILLEGAL_PARAM : 0;
  if (valueMode & 0x08) {
    const auto* values = static_cast<const IStr<C>*>(value);
    uint64_t n = 0;
    for (uint32_t i = 0; i < count; ++i)
      n += targetMode & 0x80 ? IKeyLength(C, values[i].StrGet()) : values[i].Len() + 1u;
    if (n > 0xFFFFu) return OdERR_ILLEGAL_PARAM;
    return static_cast<int32_t>(n + 3);
  }
  const auto* in = static_cast<const unsigned char*>(value);
  if (targetMode & 0x80) return static_cast<int32_t>(StoredKeySize<C>(in, valueMode) + 3);
  return U16(in + 1, valueMode) + 3;
}

template <bool C>
int32_t IMemFileSize(MemFile* file, uint8_t mode, uint32_t) {
  if (!file) return 0;
  unsigned char header[3] = {};
  const int32_t at = file->Position();
  if (file->Get(header, at, 3) < 3) return 0;
  const uint16_t total = U16(header + 1, mode);
  if (!(mode & 0x80) || (header[0] & 0x80)) return total + 3;
  std::vector<unsigned char> value(static_cast<size_t>(total) + 3, 0);
  if (file->Get(value.data(), at, total + 3) < total + 3) return total + 3;
  return static_cast<int32_t>(StoredKeySize<C>(value.data(), mode) + 3);
}

template <bool C>
int32_t ITranslate(void* destination, uint8_t destinationMode, int32_t destinationLength,
                   const void* source, uint8_t sourceMode, int32_t sourceLength, uint32_t count) {
  if (!destination || !source || destinationLength < 0 || sourceLength < 0)
    return OdERR_ILLEGAL_PARAM;
  auto* out = static_cast<unsigned char*>(destination);
  const auto* in = static_cast<const unsigned char*>(source);
  const bool toMemory = destinationMode & 0x08;
  const bool fromMemory = sourceMode & 0x08;
  if ((destinationMode & 0x80) && !toMemory) {
    if (destinationLength < 4) return OdERR_ILLEGAL_PARAM;
    if (fromMemory) {
      // Sort keys of the text within the destination, and their terminator.
      const auto* values = static_cast<const IStr<C>*>(source);
      const char* text = count && values[0].StrGet() ? values[0].StrGet() : "";
      int32_t n = 0;
      if (count && (values[0].GetMode() & OdISTR_KEYFORM)) {
        n = static_cast<int32_t>(
            std::min<size_t>(std::strlen(text), std::min<int32_t>(destinationLength - 4, 0xFFFE)));
        std::memcpy(out + 3, text, static_cast<size_t>(n));
      } else {
        n = IToKeys(C, reinterpret_cast<char*>(out + 3), text,
                    static_cast<uint32_t>(std::min<int32_t>(destinationLength - 4, 0xFFFE)));
        if (n > 0 && out[3 + n - 1] == 0) --n;
      }
      out[3 + n] = 0;
      out[0] = 192;
      PutU16(out + 1, static_cast<uint16_t>(n + 1), destinationMode);
      return n + 4;
    }
    if (sourceLength < 3) return OdERR_ILLEGAL_PARAM;
    if (in[0] & 0x80) {
      // Already sort keys: copied.
      const int32_t n = std::min(destinationLength, sourceLength);
      if (sourceLength < destinationLength)
        std::memset(out, 0, static_cast<size_t>(destinationLength));
      std::memmove(out, in, static_cast<size_t>(n));
      return n;
    }
    // Each stored text byte turned into its key, within the destination.
    const int32_t total = std::min<int32_t>(U16(in + 1, sourceMode), sourceLength - 3);
    std::memset(out, 0, static_cast<size_t>(destinationLength));
    // The keys' total is a 16-bit field too.
    const int32_t end = std::min<int32_t>(destinationLength, 0xFFFF + 3);
    int32_t n = 3;
    for (int32_t i = 0; i < total && n < end; ++i) {
      const auto c = in[3 + i];
      if (c == 0) {
        out[n++] = 0;
        continue;
      }
      uint8_t second = 0;
      out[n++] = ISortKey(C, c, second);
      if (second > 8 && n < end) out[n++] = second;
    }
    // The key-form mark: bits 6 and 7 of the kind byte.
    out[0] = static_cast<unsigned char>(in[0] | 0xC0);
    PutU16(out + 1, static_cast<uint16_t>(n - 3), destinationMode);
    return n;
  }
  // Stored bytes from a file or a peer: the stored total is checked against the bytes given.
  if (toMemory && !fromMemory) {
    if (sourceLength < 3) return OdERR_ILLEGAL_PARAM;
    return ILoadWithin<C>(destination, source, sourceMode, count, sourceLength);
  }
  // The memory values' texts must fit the destination, not only the empty form.
  if (fromMemory && !toMemory) {
    const int32_t needed = ISize<C>(source, sourceMode, destinationMode & 0x0F, count);
    if (needed < 0 || needed > destinationLength) return OdERR_ILLEGAL_PARAM;
  }
  return OdFixedTranslate(OdTypeTable()[C ? OdT_CASEISTRING : OdT_ISTRING], destination,
                          destinationMode, destinationLength, source, sourceMode, sourceLength,
                          count);
}

template <bool C>
void* ICreate(uint32_t count) {
  return ValueCreate<IStr<C>>(count);
}

template <bool C>
void IDestruct(void* value, uint32_t count) {
  auto* p = static_cast<IStr<C>*>(value);
  for (uint32_t i = 0; p && i < count; ++i) p[i].~IStr<C>();
}

template <bool C>
void IAssign(void* destination, const void* source, uint32_t count, int broadcast) {
  auto* out = static_cast<IStr<C>*>(destination);
  const auto* in = static_cast<const IStr<C>*>(source);
  if (!out || !in) return;
  for (uint32_t i = 0; i < count; ++i) out[i] = in[broadcast ? 0 : i];
}

template <bool C>
void ICopy(void* destination, const void* source, uint32_t count, int broadcast) {
  auto* out = static_cast<IStr<C>*>(destination);
  const auto* in = static_cast<const IStr<C>*>(source);
  if (!out || !in) return;
  for (uint32_t i = 0; i < count; ++i) new (out + i) IStr<C>(in[broadcast ? 0 : i]);
}

template <bool C>
OdTypeEntry IRow(const char* name, OdTypeCmpFunc compare) {
  return OdTypeEntry{name,
                     ICreate<C>,
                     ValueDelete<IStr<C>>,
                     IStore<C>,
                     ILoad<C>,
                     INullSize<C>,
                     ISize<C>,
                     IMemFileSize<C>,
                     compare,
                     BoundsNotBuilt,
                     nullptr,
                     nullptr,
                     ValueConstruct<IStr<C>>,
                     IDestruct<C>,
                     IAssign<C>,
                     ICopy<C>,
                     ITranslate<C>,
                     "%s",
                     nullptr,
                     nullptr,
                     static_cast<uint16_t>(sizeof(IStr<C>)),
                     0};
}

}  // namespace

namespace odtypes_detail {

void FillStringRow(OdTypeEntry& e, bool older) {
  e.Load = StringLoad;
  e.NullSizeGet = StringNullSize;
  if (older) {
    e.Compare = OdOlderStringCompare;
    return;
  }
  e.Store = StringStore;
  e.NullSizeGet = StringNullSize;
  e.SizeGet = StringSize;
  e.SizeGetFromMemFile = StringMemFileSize;
  e.Compare = StringCompare;
  e.Translate = StringTranslate;
}

OdTypeEntry IStringRow() { return IRow<false>("OdIString", OdIStringCompare); }
OdTypeEntry CaseIStringRow() { return IRow<true>("OdCaseIString", OdCaseIStringCompare); }

}  // namespace odtypes_detail
