// Value lists: ConvertToOdString and ConvertFromOdString of the rows, which turn an array of
// values into one text (each value's text followed by a separator) and back.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <odintl/odlangcontext.h>
#include <odtypes/odboolean.h>
#include <odtypes/oddate.h>
#include <odtypes/odint64.h>
#include <odtypes/odistring.h>
#include <odtypes/odstddate.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypedefs.h>

#include "odprintscan.h"
#include "odrows.h"

namespace odtypes_detail {

namespace {

// ---- the text being read -----------------------------------------------------------------------

// The remaining text of a list being read, as units (bytes of 8-bit texts, 16-bit units of
// 16-bit texts), with its separator: the last unit of the text ("," for an empty text).
class ListReader {
 public:
  // The units are a copy of the text, so cutting works on the reader alone and the caller's string
  // stays unchanged until GiveBack writes the rest into it.
  explicit ListReader(const OdString& text) : m_codeSet(text.GetCodeSet()), m_language(text.GetLanguage()) {
    const uint16_t n = text.Len();
    if (OdIs16BitCodeSet(m_codeSet)) {
      m_units.assign(text.WStrGet(), text.WStrGet() + n);
    } else {
      // Reading the bytes as unsigned keeps each unit within 0 to 0xFF. A plain char may be
      // signed, and byte 0x80 would then widen to 0xFF80 and match no one-byte separator.
      const auto* p = reinterpret_cast<const unsigned char*>(text.StrGet());
      m_units.assign(p, p + n);
    }
    // The separator is fixed here, before anything is cut, and stays the same while the units
    // shrink. A list must therefore end with its separator: "1,2," gives a comma.
    m_separator = m_units.empty() ? u',' : m_units.back();
  }

  // The first occurrence of the unit, or npos.
  size_t Find(char16_t unit) const {
    const size_t at = m_units.find(unit);
    return at;
  }
  // Removes the text up to and including the first separator; nothing without one.
  void CutElement() { CutThrough(m_separator); }
  void CutThrough(char16_t unit) {
    const size_t at = m_units.find(unit);
    if (at != std::u16string::npos) m_units.erase(0, at + 1);
  }
  // The text up to the separator (the whole rest without one).
  OdString Element() const {
    const size_t at = m_units.find(m_separator);
    return Text(m_units.substr(0, at == std::u16string::npos ? m_units.size() : at));
  }
  // The rest as an 8-bit text, for reading a leading number.
  std::string Eight() const {
    std::string s;
    // A plain cast would drop the high byte and could invent a digit: unit 0x0131 would become
    // 0x31, the character "1". The question mark ends a number instead.
    for (char16_t u : m_units) s += u < 0x80 ? static_cast<char>(u) : '?';
    return s;
  }
  // strtol stops at the first unit that is no digit, so "12,34," reads as 12 without looking for
  // the separator. A rest without a leading number, or an empty one, reads as 0, and a number too
  // large for long is clamped to its limits.
  long Long() const { return std::strtol(Eight().c_str(), nullptr, 10); }
  double Double() const { return std::strtod(Eight().c_str(), nullptr); }
  bool Empty() const { return m_units.empty(); }
  // Zero stands for an empty rest, so callers can compare the first unit without testing for
  // emptiness.
  char16_t First() const { return m_units.empty() ? 0 : m_units[0]; }
  OdString Rest() const { return Text(m_units); }

 private:
  OdString Text(const std::u16string& units) const {
    if (OdIs16BitCodeSet(m_codeSet)) {
      OdString s(units.c_str());
      s.SetCodeSet(m_codeSet);
      s.SetLanguage(m_language);
      return s;
    }
    std::string bytes;
    // In an 8-bit code set every unit came from one byte in the constructor, so the cast back
    // loses nothing.
    for (char16_t u : units) bytes += static_cast<char>(u);
    return RawText(bytes, m_codeSet, m_language);
  }

  std::u16string m_units;
  uint8_t m_codeSet;
  uint8_t m_language;
  char16_t m_separator = u',';
};

// Gives the reader's rest back to the caller's string, which the conversion consumes.
void GiveBack(const OdString* text, const ListReader& reader) {
  // The const is cast away because the conversion takes its input as const but shortens it all the
  // same. Without a text the reader worked on an empty one, and there is nothing to shorten.
  if (text) *const_cast<OdString*>(text) = reader.Rest();
}

// A failed allocation gives null instead of an exception, so a caller that appends has to test the
// pointer first.
OdString* NewList() { return new (std::nothrow) OdString(); }

// The comma follows every item, the last one included, because ListReader takes the last unit of a
// text as its separator. The values 1 and 2 become "1,2,".
void AppendItem(OdString& list, const std::string& item) {
  list += OdString(item.c_str());
  list += OdString(",");
}

// ---- the rows that print one number or text per value ------------------------------------------

template <typename T, typename Text>
OdString* ListOf(const void* value, uint32_t count, Text text) {
  OdString* list = NewList();
  // Null values give an empty list, while a null result means that the list could not be
  // allocated.
  if (!list || !value) return list;
  const auto* values = static_cast<const T*>(value);
  for (uint32_t i = 0; i < count; ++i) AppendItem(*list, text(values[i]));
  return list;
}

// Reads count values with read, one list element each; the caller's text keeps the rest. Where
// a text may name no value of the type read returns false, and the conversion fails as a whole
// (null) with the caller's text left as it was.
template <typename T, typename Read>
void* ReadCheckedList(const OdString* text, uint32_t count, Read read) {
  auto* values = static_cast<T*>(ValueCreate<T>(count));
  if (!values) return nullptr;
  ListReader reader(text ? *text : OdString());
  for (uint32_t i = 0; i < count; ++i) {
    // A failure releases the whole array, including the values already read, and returns before
    // GiveBack, which is what keeps the caller's text intact.
    if (!read(reader, values[i])) {
      ValueDelete<T>(values, count);
      return nullptr;
    }
    // The cut also follows the last value, so the rest starts at the next element: reading 2
    // values from "1,2,3," leaves "3,". When the list holds fewer than count elements, the
    // remaining reads see an empty text.
    reader.CutElement();
  }
  GiveBack(text, reader);
  return values;
}

// For types where any text gives some value: read returns nothing, and the wrapper reports success
// for it, so only a failed ValueCreate makes the result null.
template <typename T, typename Read>
void* ReadList(const OdString* text, uint32_t count, Read read) {
  return ReadCheckedList<T>(text, count, [&read](ListReader& r, T& v) {
    read(r, v);
    return true;
  });
}

// A day number of a list names a date only when it is an int32 whose date's year fits the
// 16-bit year: anything else would wrap into another date.
bool DayNumberOfList(long number, int32_t& dayNumber) {
  // The range is tested before the cast, since long may have 64 bits: 4294967297 would otherwise
  // turn into day 1.
  if (number < INT32_MIN || number > INT32_MAX) return false;
  dayNumber = static_cast<int32_t>(number);
  return true;
}

bool ReadDate(long number, OdDate& date) {
  // The limits are the day numbers of the first day of year -32768 and the last day of year 32767.
  // As static locals they are computed once, on the first call.
  static const int32_t first = OdDate(INT16_MIN, 1, 1).dayabs();
  static const int32_t last = OdDate(INT16_MAX, 12, 31).dayabs();
  int32_t n = 0;
  // The date is assigned only after all tests have passed, so a refused number leaves it
  // untouched.
  if (!DayNumberOfList(number, n) || n < first || n > last) return false;
  date = OdDate(n);
  return true;
}

bool ReadStdDate(long number, d_Date& date) {
  int32_t n = 0;
  if (!DayNumberOfList(number, n)) return false;
  // The date first gets a valid month and day, then the day number. Reading the number back
  // replaces fixed limits here: a number the date cannot hold comes back different and is refused.
  date = d_Date(0, static_cast<uint16_t>(1), static_cast<uint16_t>(1));
  date.setAbsDate(n);
  return date.getAbsDate() == n;
}

std::string Decimal(long long v) { return std::to_string(v); }

// Signed is the type the value is printed as. With uint16_t and int16_t the value 65535 is written
// as "-1", and IntegerFromList casts -1 back to 65535.
template <typename T, typename Signed>
OdString* IntegerToList(const void* value, uint32_t count) {
  return ListOf<T>(value, count, [](const T& v) { return Decimal(static_cast<Signed>(v)); });
}

template <typename T>
void* IntegerFromList(const OdString* text, uint32_t count) {
  // The cast keeps only the low bits that fit T, so a number outside its range wraps without
  // failing the conversion: 65537 read into a uint16_t gives 1.
  return ReadList<T>(text, count, [](ListReader& r, T& v) { v = static_cast<T>(r.Long()); });
}

// This does not go through ListOf because the text comes from OdString's own constructor for
// double. A float is widened first, so both types share that one form.
template <typename T>
OdString* FloatingToList(const void* value, uint32_t count) {
  OdString* list = NewList();
  if (!list || !value) return list;
  const auto* values = static_cast<const T*>(value);
  for (uint32_t i = 0; i < count; ++i) {
    *list += OdString(static_cast<double>(values[i]));
    *list += OdString(",");
  }
  return list;
}

template <typename T>
void* FloatingFromList(const OdString* text, uint32_t count) {
  return ReadList<T>(text, count, [](ListReader& r, T& v) { v = static_cast<T>(r.Double()); });
}

OdString* DateToList(const void* value, uint32_t count) {
  return ListOf<OdDate>(value, count, [](const OdDate& d) { return Decimal(d.dayabs()); });
}
void* DateFromList(const OdString* text, uint32_t count) {
  return ReadCheckedList<OdDate>(text, count,
                                 [](ListReader& r, OdDate& d) { return ReadDate(r.Long(), d); });
}

OdString* TimeToList(const void* value, uint32_t count) {
  // The time is written through its int32_t conversion and read back through the constructor from
  // int32_t. No number is refused, so ReadList is enough here.
  return ListOf<OdTime>(value, count, [](const OdTime& t) { return Decimal(static_cast<int32_t>(t)); });
}
void* TimeFromList(const OdString* text, uint32_t count) {
  return ReadList<OdTime>(text, count, [](ListReader& r, OdTime& t) { t = OdTime(static_cast<int32_t>(r.Long())); });
}

// A date and a time: the day number, ":", the seconds of the day. False for a day number that
// names no date.
template <typename Date, typename Time, typename MakeDate, typename MakeTime, typename Zero>
bool ReadDateAndTime(ListReader& r, Date& date, Time& time, MakeDate makeDate, MakeTime makeTime,
                     Zero zeroDate) {
  // The steps consume the text in order. For "5:3600,6:0," the number 5 ends at the colon, the cut
  // leaves "3600,6:0,", and 3600 is read as the time. The comma stays for the caller's CutElement,
  // which then leaves "6:0,".
  if (!makeDate(r.Long(), date)) return false;
  // An element without a colon keeps this zero time.
  time = makeTime(0);
  if (r.Find(u':') != std::u16string::npos) {
    // With nothing before the colon, Long gave 0 and makeDate built the date of day 0. This
    // replaces it with the zero date of the type, and it must be tested before the cut removes the
    // colon.
    if (r.First() == u':') date = zeroDate();
    r.CutThrough(u':');
    // A text that ends at the colon, such as "5:", is used up by the cut, and the time keeps its
    // zero.
    if (!r.Empty()) time = makeTime(static_cast<int32_t>(r.Long()));
  }
  return true;
}

OdString* DateTimeToList(const void* value, uint32_t count) {
  return ListOf<OdDateTime>(value, count, [](const OdDateTime& v) {
    return Decimal(v.date.dayabs()) + ":" + Decimal(static_cast<int32_t>(v.time));
  });
}
void* DateTimeFromList(const OdString* text, uint32_t count) {
  return ReadCheckedList<OdDateTime>(text, count, [](ListReader& r, OdDateTime& v) {
    return ReadDateAndTime(
        r, v.date, v.time, ReadDate, [](int32_t s) { return OdTime(s); },
        [] { return OdDate(0, 0, 0); });
  });
}

OdString* Int64ToList(const void* value, uint32_t count) {
  OdString* list = NewList();
  if (!list || !value) return list;
  const auto* values = static_cast<const OdInt64*>(value);
  for (uint32_t i = 0; i < count; ++i) {
    values[i].PrintToOdString(*list, "%S");
    *list += OdString(",");
  }
  return list;
}
void* Int64FromList(const OdString* text, uint32_t count) {
  // The number is read from the element's text and not with Long, because long has only 32 bits on
  // some platforms and would clamp larger values.
  return ReadList<OdInt64>(text, count, [](ListReader& r, OdInt64& v) { v.ScanFromOdString(r.Element(), "%S"); });
}

OdString* BoolToList(const void* value, uint32_t count) {
  return ListOf<OdBoolean>(value, count, [](const OdBoolean& b) { return std::string(b.GetByte() ? "1" : "0"); });
}
void* BoolFromList(const OdString* text, uint32_t count) {
  // Only the first unit counts: "1" and "10" are true, while "0", "TRUE" and an empty rest are
  // false.
  return ReadList<OdBoolean>(text, count, [](ListReader& r, OdBoolean& b) { b = r.First() == u'1' ? 1 : 0; });
}

// The zone's hours and minutes are taken off before the seconds are counted: 10:30:00 with zone
// hour 2 gives 8 * 3600 + 30 * 60 = 30600. The result is negative when the offset exceeds the
// time, as -3600 for 01:00 with the same zone.
int32_t LocalSeconds(const d_Time& t) { return (t.hour - t.zoneHour) * 3600 + (t.minute - t.zoneMinute) * 60 + t.second; }

OdString* StdDateToList(const void* value, uint32_t count) {
  return ListOf<d_Date>(value, count, [](const d_Date& d) { return Decimal(d.getAbsDate()); });
}
void* StdDateFromList(const OdString* text, uint32_t count) {
  return ReadCheckedList<d_Date>(text, count,
                                 [](ListReader& r, d_Date& d) { return ReadStdDate(r.Long(), d); });
}

OdString* StdTimeToList(const void* value, uint32_t count) {
  return ListOf<d_Time>(value, count, [](const d_Time& t) { return Decimal(LocalSeconds(t)); });
}
void* StdTimeFromList(const OdString* text, uint32_t count) {
  return ReadList<d_Time>(text, count, [](ListReader& r, d_Time& t) { t = d_Time(static_cast<int32_t>(r.Long())); });
}

OdString* StampToList(const void* value, uint32_t count) {
  return ListOf<d_Timestamp>(value, count, [](const d_Timestamp& v) {
    return Decimal(v.date.getAbsDate()) + ":" + Decimal(LocalSeconds(v.time));
  });
}
void* StampFromList(const OdString* text, uint32_t count) {
  // Zero seconds build the time from OdTime(0, 0, 0) and not from the number. That also covers an
  // element without a time, for which ReadDateAndTime asks for makeTime(0).
  return ReadCheckedList<d_Timestamp>(text, count, [](ListReader& r, d_Timestamp& v) {
    return ReadDateAndTime(
        r, v.date, v.time, ReadStdDate,
        [](int32_t s) { return s ? d_Time(s) : d_Time(OdTime(0, 0, 0)); },
        [] { return d_Date(0, static_cast<uint16_t>(0), static_cast<uint16_t>(0)); });
  });
}

OdString* IntervalToList(const void* value, uint32_t count) {
  return ListOf<d_Interval>(value, count, [](const d_Interval& iv) {
    const double v = iv.value;
    // A cast to long long is undefined for NaN and for values beyond its range, so both are
    // written as 0. Comparing v with itself is false only for NaN, and 9e18 lies just below the
    // limit of about 9.22e18. Fractions are cut towards zero: 2.9 becomes 2.
    const long long whole = v == v && v < 9e18 && v > -9e18 ? static_cast<long long>(v) : 0;
    return Decimal(whole);
  });
}
void* IntervalFromList(const OdString* text, uint32_t count) {
  // A float holds whole numbers exactly only up to 16777216, so larger ones may be rounded here.
  return ReadList<d_Interval>(text, count, [](ListReader& r, d_Interval& iv) { iv.value = static_cast<float>(r.Long()); });
}

// ---- the string rows ---------------------------------------------------------------------------

// The texts of the values as units of one code set, and the first code from 1 on that none of
// them holds; 0 when every code is taken (the list cannot be written).
char16_t FreeCode(const std::vector<std::u16string>& texts, char16_t last) {
  // Code 0 is left out because it is the result for "none free". The counter is wider than
  // char16_t so that it can pass any limit and end the loop.
  for (uint32_t code = 1; code <= last; ++code) {
    bool used = false;
    for (const auto& t : texts)
      if (t.find(static_cast<char16_t>(code)) != std::u16string::npos) {
        used = true;
        break;
      }
    if (!used) return static_cast<char16_t>(code);
  }
  return 0;
}

std::u16string UnitsOf(const OdString& s) {
  if (OdIs16BitCodeSet(s.GetCodeSet())) return std::u16string(s.WStrGet(), s.Len());
  // The bytes are read as unsigned, as in ListReader, so that FreeCode compares units from 0 to
  // 0xFF with its candidates.
  const auto* p = reinterpret_cast<const unsigned char*>(s.StrGet());
  return std::u16string(p, p + s.Len());
}

OdString UnitsText(const std::u16string& units, uint8_t codeSet, uint8_t language) {
  if (OdIs16BitCodeSet(codeSet)) {
    OdString s(units.c_str());
    s.SetCodeSet(codeSet);
    s.SetLanguage(language);
    return s;
  }
  std::string bytes;
  for (char16_t u : units) bytes += static_cast<char>(u);
  return RawText(bytes, codeSet, language);
}

// Builds the list in one code set: the strings converted to it, each followed by the separator.
OdString* TextsToList(const std::vector<std::u16string>& texts, uint8_t codeSet, uint8_t language) {
  // In an 8-bit code set the separator must fit into one byte, hence the limit 0xFF. The texts
  // "ab" and "c" hold no code 1, so the list becomes ab, 1, c, 1, and the reader finds the 1 as
  // its last unit.
  const char16_t separator = FreeCode(texts, OdIs16BitCodeSet(codeSet) ? 0xFFFE : 0xFF);
  if (!separator) return nullptr;  // every code occurs in the strings: no list can be written
  std::u16string list;
  for (const auto& t : texts) {
    // An empty string adds just its separator and so keeps its place in the list when it is read
    // back.
    list += t;
    list += separator;
  }
  return new (std::nothrow) OdString(UnitsText(list, codeSet, language));
}

OdString* StringToList(const void* value, uint32_t count) {
  const auto* values = static_cast<const OdString*>(value);
  // The first value decides the code set below, so there must be at least one.
  if (!values || count == 0) return NewList();
  // The whole list carries the code set and language of the first string. Other languages among
  // the values are not recorded.
  const uint8_t codeSet = values[0].GetCodeSet();
  const uint8_t language = values[0].GetLanguage();
  std::vector<std::u16string> texts;
  for (uint32_t i = 0; i < count; ++i) {
    // The conversion works on a copy, which leaves the caller's values in their own code sets.
    OdString s(values[i]);
    if (s.GetCodeSet() != codeSet) s.SetCodeSet(codeSet);
    texts.push_back(UnitsOf(s));
  }
  return TextsToList(texts, codeSet, language);
}

void* StringFromList(const OdString* text, uint32_t count) {
  return ReadList<OdString>(text, count, [](ListReader& r, OdString& s) { s = r.Element(); });
}

template <typename T>
OdString* IStringToList(const void* value, uint32_t count) {
  const auto* values = static_cast<const T*>(value);
  if (!values || count == 0) return NewList();
  std::vector<std::u16string> texts;
  for (uint32_t i = 0; i < count; ++i) {
    // A value without a text counts as an empty string, since strlen must not get a null pointer.
    const char* p = values[i].StrGet() ? values[i].StrGet() : "";
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    texts.emplace_back(u, u + std::strlen(p));
  }
  return TextsToList(texts, OdLanguageContext::GetNativeCodeSet(), OdLANG_NONE);
}

template <typename T>
void* IStringFromList(const OdString* text, uint32_t count) {
  // The element is a temporary that lives until the end of this statement, so the assignment has
  // to happen within it.
  return ReadList<T>(text, count, [](ListReader& r, T& v) { v = EightBit(r.Element()).c_str(); });
}

}  // namespace

// Sets just the two list conversions of the entry and leaves its other fields alone. A row not
// named here keeps the conversions it came with.
void FillValueList(OdTypeEntry& e, int row) {
  switch (row) {
    case OdT_CHAR:
      // Whether char is signed depends on the platform. Printing through signed char gives the
      // same list everywhere: the byte 200 is written as "-56".
      e.ConvertToOdString = IntegerToList<char, signed char>;
      e.ConvertFromOdString = IntegerFromList<char>;
      break;
    case OdT_BYTE:
      e.ConvertToOdString = IntegerToList<OdByte, signed char>;
      e.ConvertFromOdString = IntegerFromList<OdByte>;
      break;
    case OdT_SHORT:
    case OdT_WORD:
      e.ConvertToOdString = IntegerToList<uint16_t, int16_t>;
      e.ConvertFromOdString = IntegerFromList<uint16_t>;
      break;
    // Signed and unsigned 32-bit rows share one pair, so an unsigned value above 2147483647
    // appears as a negative number: 3000000000 is written as "-1294967296".
    case OdT_LONG:
    case OdT_DWORD:
    case OdT_BLOCKID:
    case OdT_INT:
    case OdT_UNSIGNED:
    case OdT_ENUM:
      e.ConvertToOdString = IntegerToList<uint32_t, int32_t>;
      e.ConvertFromOdString = IntegerFromList<uint32_t>;
      break;
    case OdT_DOUBLE:
      e.ConvertToOdString = FloatingToList<double>;
      e.ConvertFromOdString = FloatingFromList<double>;
      break;
    case OdT_FLOAT:
      e.ConvertToOdString = FloatingToList<float>;
      e.ConvertFromOdString = FloatingFromList<float>;
      break;
    case OdT_STRING:
    case kOlderStringRow:
      e.ConvertToOdString = StringToList;
      e.ConvertFromOdString = StringFromList;
      break;
    case OdT_ISTRING:
      e.ConvertToOdString = IStringToList<OdIString>;
      e.ConvertFromOdString = IStringFromList<OdIString>;
      break;
    case OdT_CASEISTRING:
      e.ConvertToOdString = IStringToList<OdCaseIString>;
      e.ConvertFromOdString = IStringFromList<OdCaseIString>;
      break;
    case OdT_DATE: e.ConvertToOdString = DateToList; e.ConvertFromOdString = DateFromList; break;
    case OdT_TIME: e.ConvertToOdString = TimeToList; e.ConvertFromOdString = TimeFromList; break;
    case OdT_DATETIME:
      e.ConvertToOdString = DateTimeToList;
      e.ConvertFromOdString = DateTimeFromList;
      break;
    case OdT_INT64: e.ConvertToOdString = Int64ToList; e.ConvertFromOdString = Int64FromList; break;
    case OdT_BOOL: e.ConvertToOdString = BoolToList; e.ConvertFromOdString = BoolFromList; break;
    case OdT_D_DATE: e.ConvertToOdString = StdDateToList; e.ConvertFromOdString = StdDateFromList; break;
    case OdT_D_TIME: e.ConvertToOdString = StdTimeToList; e.ConvertFromOdString = StdTimeFromList; break;
    case OdT_D_TIMESTAMP: e.ConvertToOdString = StampToList; e.ConvertFromOdString = StampFromList; break;
    case OdT_D_INTERVAL:
      e.ConvertToOdString = IntervalToList;
      e.ConvertFromOdString = IntervalFromList;
      break;
    default: break;  // identities and the blob have their own
  }
}

}  // namespace odtypes_detail
