// Printing and scanning of values: the numeric rows through checked printf and scanf formats,
// the string rows, the 64-bit integer, and the date and time rows through the date-time engine.
#include "odprintscan.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include <odintl/odlangcontext.h>
#include <odtypes/oddate.h>
#include <odtypes/odint64.h>
#include <odtypes/odistring.h>
#include <odtypes/odorder.h>
#include <odtypes/odstddate.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypedefs.h>

#include "odrows.h"

#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

namespace odtypes_detail {

// ---- helpers -----------------------------------------------------------------------------------

std::string EightBit(const OdString& s) {
  // The conversion works on a copy, so s keeps its own code set.
  if (!OdIs16BitCodeSet(s.GetCodeSet())) return s.StrGet();
  OdString copy(s);
  copy.SetCodeSet(OdCS_ANSI);
  return copy.StrGet();
}

// Labels the bytes with a code set and language by inserting them from an OdCS_NONE string. The
// text ends at the first NUL, as it passes through c_str().
OdString RawText(const std::string& bytes, uint8_t codeSet, uint8_t language) {
  OdString raw(OdCS_NONE, language);
  raw = bytes.c_str();
  OdString s(codeSet, language);
  s.Insert(raw, 0);
  return s;
}

namespace {

// DaTimeScan recognises a name by its first three characters, so these must stay distinct within
// each list. The position gives the month number less one.
const char* const kMonths[12] = {"Januar", "Februar", "March",     "April",   "May",      "June",
                                 "July",   "August",  "September", "October", "November", "December"};
const char* const kWeekdays[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                  "Friday", "Saturday", "Sunday"};
const char kIllegal[] = "illegal date/time format";

std::string Printf1(const char* format, int value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Reads an int of at most width characters (after blanks) at pos, as "%0<width>d" would.
bool ReadInt(const std::string& text, size_t pos, int width, int& value) {
  // Blanks do not count towards the width, a sign does: width 2 reads 12 from "1234" and -5 from
  // "-56". pos is not moved, since callers advance by the full column, and value is left alone
  // when there is no digit.
  size_t p = pos;
  while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  const size_t end = std::min(text.size(), p + static_cast<size_t>(width));
  bool negative = false;
  if (p < end && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
  long v = 0;
  bool digits = false;
  while (p < end && std::isdigit(static_cast<unsigned char>(text[p]))) {
    v = v * 10 + (text[p++] - '0');
    digits = true;
  }
  if (!digits) return false;
  value = static_cast<int>(negative ? -v : v);
  return true;
}

}  // namespace

// Decides whether the fields can be printed or kept as a date and time. The ranges are tested
// while the values are still ints, because the casts to 16 and 8 bits would wrap and could turn a
// wrong value into a valid one.
bool DaTimeValid(const DaTimeFields& f) {
  if (f.year < -32768 || f.year > 32767 || f.month < 1 || f.month > 12 || f.day < 1 ||
      f.day > 31)
    return false;
  // Clamping does for the time what the tests above do for the date: an hour of 256 would be cast
  // to 0, but clamped it becomes 127 and stays out of range.
  const OdDateTime v(OdDate(static_cast<int16_t>(f.year), static_cast<int8_t>(f.month),
                            static_cast<int8_t>(f.day)),
                     OdTime(static_cast<int8_t>(std::clamp(f.hour, -128, 127)),
                            static_cast<int8_t>(std::clamp(f.minute, -128, 127)),
                            static_cast<int8_t>(std::clamp(f.second, -128, 127))));
  return v.IsDaTime() != 0;
}

// Prints kIllegal in place of an invalid date and time. For an interval neither the check nor the
// weekday is wanted, as its fields are a duration and may be negative or above the usual limits.
std::string DaTimePrint(const DaTimeFields& f, const char* format, bool interval) {
  if (!interval && !DaTimeValid(f)) return kIllegal;
  std::string out;
  if (!format) return out;
  unsigned weekday = 0;
  if (!interval)
    weekday = OdDate(static_cast<int16_t>(f.year), static_cast<int8_t>(f.month),
                     static_cast<int8_t>(f.day))
                  .DayOfTheDate();
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    if (!p[1]) break;
    ++p;
    switch (*p) {
      case 'A':
      case 'a':
        if (weekday < 7) out += *p == 'A' ? std::string(kWeekdays[weekday]) : std::string(kWeekdays[weekday], 3);
        break;
      case 'B':
      case 'b':
        if (f.month >= 1 && f.month <= 12)
          out += *p == 'B' ? std::string(kMonths[f.month - 1]) : std::string(kMonths[f.month - 1], 3);
        break;
      case 'd': out += Printf1("%02.2d", f.day); break;
      case 'e': out += Printf1("%2.2d", f.day); break;
      case 'm': out += Printf1("%02.2d", f.month); break;
      case 'Y': out += Printf1("%04.4d", f.year); break;
      case 'y': out += Printf1("%02.2d", f.year % 100); break;
      case 'H': out += Printf1("%02.2d", f.hour); break;
      // Twelve-hour form: 13 prints as 01, while 12 stays 12 and 0 prints as 00. Interval hours
      // are not folded.
      case 'I': out += Printf1("%02.2d", !interval && f.hour > 12 ? f.hour - 12 : f.hour); break;
      case 'M': out += Printf1("%02.2d", f.minute); break;
      case 'S': out += Printf1("%02.2d", f.second); break;
      case 'P': out += f.hour > 11 ? "PM" : "AM"; break;
      case 'p': out += f.hour > 11 ? "pm" : "am"; break;
      default: out += *p; break;  // "%%" and any other letter
    }
  }
  return out;
}

// The format drives the scan over fixed columns: a number directive uses up two or four characters
// whether or not a number was found there. With "%H:%M" the text "09:30" gives 9 and 30, so a
// one-digit hour has to be padded. Fields the format does not name keep their defaults, and a
// result that is no valid date and time is replaced by the defaults as a whole.
DaTimeFields DaTimeScan(const std::string& text, const char* format, bool interval) {
  DaTimeFields f;
  // An interval without a day in its format has to come out as 0 days.
  if (interval) f.day = 0;
  const size_t n = text.size();
  size_t pos = 0;
  // Keeps pos within the text, so that compare and substr below get a valid start.
  auto advance = [&](size_t k) { pos = std::min(n, pos + k); };
  for (const char* p = format; p && *p && pos < n; ++p) {
    if (*p != '%') {
      advance(1);
      continue;
    }
    if (!p[1]) break;
    ++p;
    int v = 0;
    switch (*p) {
      case 'Y':
        if (ReadInt(text, pos, 4, v)) f.year = v;
        advance(4);
        break;
      case 'y':
        // Two digits mean the 1900s: 87 becomes 1987 and 05 becomes 1905.
        if (ReadInt(text, pos, 2, v)) f.year = v + 1900;
        advance(2);
        break;
      case 'm': if (ReadInt(text, pos, 2, v)) f.month = v; advance(2); break;
      case 'd':
      case 'e': if (ReadInt(text, pos, 2, v)) f.day = v; advance(2); break;
      case 'H':
      case 'I': if (ReadInt(text, pos, 2, v)) f.hour = v; advance(2); break;
      case 'M': if (ReadInt(text, pos, 2, v)) f.minute = v; advance(2); break;
      case 'S': if (ReadInt(text, pos, 2, v)) f.second = v; advance(2); break;
      case 'B':
      case 'b':
      case 'A':
      case 'a': {
        const bool months = *p == 'B' || *p == 'b';
        const char* const* names = months ? kMonths : kWeekdays;
        const int count = months ? 12 : 7;
        for (int i = 0; i < count; ++i) {
          // Three matching characters settle the name. A weekday is only stepped over, since the
          // date itself determines it. Without a match pos does not move.
          if (text.compare(pos, 3, names[i], 3) != 0) continue;
          if (months) f.month = i + 1;
          // Takes as much of the full name as the text has: "Sep 5" moves on by 3, "September 5"
          // by 9.
          size_t k = 0;
          while (pos + k < n && names[i][k] && text[pos + k] == names[i][k]) ++k;
          advance(k);
          break;
        }
        break;
      }
      case 'P':
      case 'p': {
        const std::string rest = text.substr(pos);
        const bool upper = *p == 'P';
        // 12 pm is noon and 12 am midnight: only the hours 1 to 11 move.
        if (rest == (upper ? "PM" : "pm")) {
          if (f.hour >= 1 && f.hour <= 11) f.hour += 12;
        } else if (rest == (upper ? "AM" : "am")) {
          if (f.hour == 12) f.hour = 0;
        }
        advance(2);
        break;
      }
      default: advance(1); break;
    }
  }
  if (!interval && !DaTimeValid(f)) f = DaTimeFields();
  return f;
}

namespace {

// ---- checked printf and scanf formats ----------------------------------------------------------

enum class Kind { Signed, Unsigned, Floating, Char, Text };

// A printed value keeps at most 511 characters, so a width or precision above 512 cannot change
// what is kept; bounding it first spares formatting (and allocating) a huge text to be cut.
std::string BoundedPrintNumber(const std::string& digits) {
  constexpr size_t kMaxDigits = 3;
  constexpr int kBound = 512;
  // Leading zeros are not counted, so "0008" passes unchanged as 8. An empty width or one of zeros
  // only comes back as it is.
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return digits;
  // The length is tested before stoi, which would throw on a number too big for an int. "600" and
  // "99999999999" both become "512".
  if (digits.size() - first > kMaxDigits || std::stoi(digits.substr(first)) > kBound)
    return std::to_string(kBound);
  return digits;
}

// Checks that the format holds exactly one conversion of the kind's letters (besides "%%"), with
// no '*' and no "%n", and rewrites its length modifier to fit the argument actually passed:
// long long for integers, double for floating point, char for %c, char* for %s. A format from
// outside can therefore never read or write past the one value.
bool CheckedFormat(const char* format, Kind kind, bool scan, std::string& out, char& letter) {
  // Copies literals and rebuilds each conversion from its parts; "%5hd" becomes "%5lld". On false,
  // out and letter may hold a partial result and must not be used.
  if (!format) return false;
  const char* letters = "";
  switch (kind) {
    case Kind::Signed:
    // An integer scan gets no c, because its argument is a pointer to long long, and %c writes a
    // single char.
    case Kind::Unsigned: letters = scan ? "diouxX" : "diouxXc"; break;
    case Kind::Floating: letters = "fFeEgGaA"; break;
    case Kind::Char: letters = "diouxXc"; break;
    case Kind::Text: letters = "s"; break;
  }
  out.clear();
  int conversions = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    if (p[1] == '%') {
      out += "%%";
      ++p;
      continue;
    }
    std::string spec = "%";
    ++p;
    if (!scan)
      while (*p && std::strchr("-+ #0'", *p)) spec += *p++;
    std::string width;
    while (std::isdigit(static_cast<unsigned char>(*p))) width += *p++;
    spec += scan ? width : BoundedPrintNumber(width);
    if (!scan && *p == '.') {
      spec += *p++;
      std::string precision;
      while (std::isdigit(static_cast<unsigned char>(*p))) precision += *p++;
      spec += BoundedPrintNumber(precision);
    }
    while (*p && std::strchr("hlLqjzt", *p)) ++p;
    // A * or an n ends here as well, because neither is in a letter list; so does a format that
    // breaks off after the %.
    if (!*p || !std::strchr(letters, *p)) return false;
    letter = *p;
    // A width above 1 would make sscanf store several characters into the single char of the
    // caller.
    if (letter == 'c' && scan && !width.empty() && width != "1") return false;
    if (std::strchr("diouxX", letter)) spec += "ll";
    // sscanf needs %lf for a double, while printf takes %f.
    if (scan && kind == Kind::Floating) spec += "l";
    spec += letter;
    out += spec;
    ++conversions;
  }
  // No conversion would leave the argument unused, and a second one would fetch an argument that
  // is not passed.
  return conversions == 1;
}

// Formats one argument with a checked format; the text holds at most `limit` characters.
template <typename Arg>
std::string FormatArg(const std::string& format, Arg arg, size_t limit) {
  // The first call only measures, so the buffer fits the output; the extra character takes the
  // NUL. A format error gives an empty text.
  const int n = std::snprintf(nullptr, 0, format.c_str(), arg);
  if (n < 0) return std::string();
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format.c_str(), arg);
  text.resize(std::min(static_cast<size_t>(n), limit));
  return text;
}

template <typename T>
constexpr Kind KindOf() {
  if constexpr (std::is_floating_point_v<T>) return Kind::Floating;
  else if constexpr (std::is_signed_v<T>) return Kind::Signed;
  else return Kind::Unsigned;
}

// One number as the letter wants it: signed conversions take the value sign-extended, unsigned
// ones its bits at the value's own width (as printf's length modifiers would).
template <typename T>
std::string FormatNumber(const std::string& format, char letter, T value) {
  if constexpr (std::is_floating_point_v<T>) {
    return FormatArg(format, static_cast<double>(value), 511);
  } else {
    using S = std::make_signed_t<T>;
    using U = std::make_unsigned_t<T>;
    // %c has no ll in the checked format, so the argument has to be an int.
    if (letter == 'c') return FormatArg(format, static_cast<int>(value), 511);
    // The casts to the value's own width come first: an int16_t of -1 prints as -1 with %d and as
    // ffff with %x, not as sixteen f's. A uint32_t of 4294967295 prints as -1 with %d.
    if (letter == 'd' || letter == 'i')
      return FormatArg(format, static_cast<long long>(static_cast<S>(value)), 511);
    return FormatArg(format, static_cast<unsigned long long>(static_cast<U>(value)), 511);
  }
}

// ---- numeric rows ------------------------------------------------------------------------------

template <typename T>
OdString& NumberPrint(OdString& out, const void* value, const char* format, uint32_t) {
  std::string checked;
  char letter = 0;
  if (!value || !CheckedFormat(format, KindOf<T>(), false, checked, letter)) {
    out = "";
    return out;
  }
  T v;
  // Copied with memcpy, so value need not be aligned for T.
  std::memcpy(&v, value, sizeof v);
  out = FormatNumber(checked, letter, v).c_str();
  return out;
}

// Returns value even if nothing was read; null comes back only for a null value. A refused format
// or a text without a number leaves the stored number unchanged.
template <typename T>
void* NumberScan(void* value, const OdString& in, const char* format, uint32_t) {
  if (!value) return nullptr;
  std::string checked;
  char letter = 0;
  if (!CheckedFormat(format, KindOf<T>(), true, checked, letter)) return value;
  const std::string text = EightBit(in);
  T v;
  std::memcpy(&v, value, sizeof v);
  if constexpr (std::is_floating_point_v<T>) {
    double d = 0;
    if (std::sscanf(text.c_str(), checked.c_str(), &d) == 1) v = static_cast<T>(d);
  } else if (letter == 'd' || letter == 'i') {
    long long d = 0;
    // The number is cut to the width of T: 70000 read into an int16_t becomes 4464.
    if (std::sscanf(text.c_str(), checked.c_str(), &d) == 1) v = static_cast<T>(d);
  } else {
    unsigned long long d = 0;
    if (std::sscanf(text.c_str(), checked.c_str(), &d) == 1) v = static_cast<T>(d);
  }
  std::memcpy(value, &v, sizeof v);
  return value;
}

// "char" and "OdByte": byte by byte; printable bytes with the format, others as "0x%02x".
template <typename T>
OdString& BytesPrint(OdString& out, const void* value, const char* format, uint32_t count) {
  // The format is applied to each byte in turn: "ab" with "%c," gives "a,b,". A byte that is not
  // printable ignores the format, so 10 gives "0x0a". With a refused format the result is empty.
  std::string checked;
  char letter = 0;
  const bool ok = CheckedFormat(format, Kind::Char, false, checked, letter);
  std::string text;
  const auto* bytes = static_cast<const T*>(value);
  for (uint32_t i = 0; ok && bytes && i < count; ++i) {
    const auto u = static_cast<unsigned char>(bytes[i]);
    const bool printable = std::isalnum(u) || std::ispunct(u) || u == ' ';
    if (printable)
      text += FormatNumber(checked, letter, bytes[i]);
    else
      text += FormatArg(std::string("0x%02x"), static_cast<unsigned>(u), 511);
  }
  out = text.c_str();
  return out;
}

template <typename T>
void* BytesScan(void* value, const OdString& in, const char* format, uint32_t count) {
  if (!value) return nullptr;
  std::string checked;
  char letter = 0;
  if (!CheckedFormat(format, Kind::Char, true, checked, letter)) return value;
  const std::string text = EightBit(in);
  auto* bytes = static_cast<T*>(value);
  // Element i reads from character i of the text, so "abc" with %c and a count of 2 fills 'a' and
  // 'b'. Elements beyond the end of the text, or without a match, keep their values.
  for (uint32_t i = 0; i < count && i < text.size(); ++i) {
    const char* from = text.c_str() + i;
    if (letter == 'c') {
      char c = 0;
      if (std::sscanf(from, checked.c_str(), &c) == 1) bytes[i] = static_cast<T>(c);
    } else if (letter == 'd' || letter == 'i') {
      long long d = 0;
      if (std::sscanf(from, checked.c_str(), &d) == 1) bytes[i] = static_cast<T>(d);
    } else {
      unsigned long long d = 0;
      if (std::sscanf(from, checked.c_str(), &d) == 1) bytes[i] = static_cast<T>(d);
    }
  }
  return value;
}

// ---- string rows -------------------------------------------------------------------------------

std::string FormatText(const char* format, const char* text) {
  std::string checked;
  char letter = 0;
  if (!CheckedFormat(format, Kind::Text, false, checked, letter)) return std::string();
  // The limit keeps the length within the 16 bits of OdString::Len().
  return FormatArg(checked, text, 0xFFF0);
}

// Replaces the first "%1M" .. "%4M" of the format by "%s"; returns the digit (2 without one).
int OrderDirective(const char* format, std::string& rewritten) {
  // "%3M" turns into "%s" and 3 is returned, so the rest can go through FormatText.
  rewritten = format ? format : "";
  for (size_t i = 0; i + 2 < rewritten.size(); ++i) {
    if (rewritten[i] == '%' && rewritten[i + 1] >= '1' && rewritten[i + 1] <= '4' &&
        rewritten[i + 2] == 'M') {
      const int which = rewritten[i + 1] - '0';
      rewritten.replace(i, 3, "%s");
      return which;
    }
    // Steps over "%%", so that "%%1M" is not taken for a directive.
    if (rewritten[i] == '%' && rewritten[i + 1] == '%') ++i;
  }
  return 2;
}

// Formats a string in 8 bits, because printf does, and then brings the result to a code set. The
// code set of the value picks the route: Unicode is converted first, collation orders are turned
// into characters or names, and other text keeps its own 8-bit set or goes to OdCS_ANSI. An empty
// value is passed on without applying the format; a null one leaves out unchanged.
OdString& StringPrint(OdString& out, const void* value, const char* format, uint32_t) {
  if (!value) return out;
  const OdString& v = *static_cast<const OdString*>(value);
  if (v.IsEmpty()) {
    out = v;
    return out;
  }
  const uint8_t codeSet = v.GetCodeSet();
  const uint8_t language = v.GetLanguage();
  if (codeSet == OdCS_UNICODE) {
    // The result takes the code set out already has; without one, the default set is used, and
    // after that the native one.
    uint8_t target = out.GetCodeSet();
    if (target == OdCS_NONE) target = OdString::GetDefaultCodeSet();
    if (target == OdCS_NONE || target == OdCS_DEFAULT)
      target = OdLanguageContext::GetNativeCodeSet();
    // A 16-bit target cannot pass through printf, so the text is built in OdCS_ANSI and converted
    // at the end.
    const uint8_t eight = OdIs16BitCodeSet(target) ? OdCS_ANSI : target;
    OdString converted(v);
    converted.SetCodeSet(eight);
    OdString result = RawText(FormatText(format, converted.StrGet()), eight, language);
    if (eight != target) result.SetCodeSet(target);
    out = result;
    return out;
  }
  if (codeSet == OdCS_ORDERING) {
    std::string rewritten;
    const int which = OrderDirective(format, rewritten);
    const char16_t* orders = v.WStrGet();
    const uint16_t n = v.Len();
    // Digits 1 and 2 format the whole string once; 3 and 4 format each order separately and join
    // the pieces, so "%3M, " repeats its comma after every description.
    if (which == 1 || which == 2) {
      std::string chars;
      for (uint16_t i = 0; i < n; ++i) {
        uint8_t c = 0;
        OdConvertOrderToChar(orders[i], c, 1);
        // Orders without a character give 0 and are dropped, since a NUL would cut the text at
        // c_str().
        if (c) chars += static_cast<char>(c);
      }
      const std::string text = FormatText(rewritten.c_str(), chars.c_str());
      if (which == 1) {
        // 8-bit text as it stands.
        const uint8_t cs = OdIs16BitCodeSet(out.GetCodeSet()) ? OdCS_NONE : out.GetCodeSet();
        out = RawText(text, cs, out.GetLanguage());
      } else {
        // Unlike digit 1, digit 2 treats the characters as OdCS_ANSI and converts them to the code
        // set of out.
        OdString result = RawText(text, OdCS_ANSI, out.GetLanguage());
        const uint8_t target = out.GetCodeSet();
        if (target != OdCS_ANSI && target != OdCS_NONE) result.SetCodeSet(target);
        out = result;
      }
      return out;
    }
    std::string text;
    for (uint16_t i = 0; i < n; ++i) {
      std::string piece;
      if (which == 3) {
        OdString description;
        OdConvertOrderToString(orders[i], description);
        piece = EightBit(description);
      } else {
        uint8_t c = 0;
        // Set anew for each order, since OdConvertOrderToChar writes it only for accented letters;
        // others fall back to the character itself.
        const char* name = nullptr;
        OdConvertOrderToChar(orders[i], c, 1, &name);
        if (name && *name)
          piece = name;
        else if (c)
          piece = std::string(1, static_cast<char>(c));
      }
      text += FormatText(rewritten.c_str(), piece.c_str());
    }
    out = RawText(text, OdCS_ANSI, out.GetLanguage());
    return out;
  }
  const std::string text = OdIs16BitCodeSet(codeSet) ? EightBit(v) : std::string(v.StrGet());
  const uint8_t cs = OdIs16BitCodeSet(codeSet) ? OdCS_ANSI : codeSet;
  out = RawText(FormatText(format, text.c_str()), cs, language);
  return out;
}

void* StringScan(void* value, const OdString& in, const char*, uint32_t) {
  if (!value) return nullptr;
  *static_cast<OdString*>(value) = in;
  return value;
}

template <typename T>
OdString& IStringPrint(OdString& out, const void* value, const char* format, uint32_t) {
  if (!value) return out;
  const T& v = *static_cast<const T*>(value);
  if (!v.StrGet() || !*v.StrGet()) {
    out = "";
    return out;
  }
  out = FormatText(format, v.StrGet()).c_str();
  return out;
}

template <typename T>
void* IStringScan(void* value, const OdString& in, const char*, uint32_t) {
  if (!value) return nullptr;
  *static_cast<T*>(value) = EightBit(in).c_str();
  return value;
}

// ---- date and time rows ------------------------------------------------------------------------

DaTimeFields FieldsOf(const OdDate& d, const OdTime& t) {
  DaTimeFields f;
  f.year = d.year;
  f.month = d.month;
  f.day = d.day;
  f.hour = t.hour;
  f.minute = t.minute;
  f.second = t.second;
  return f;
}

OdString& Assign(OdString& out, const std::string& text) {
  out = text.c_str();
  return out;
}

// The time half comes from a default OdTime, which has to be valid too, because DaTimePrint checks
// date and time together.
OdString& DatePrint(OdString& out, const void* value, const char* format, uint32_t) {
  if (!value) return out;
  return Assign(out, DaTimePrint(FieldsOf(*static_cast<const OdDate*>(value), OdTime()), format));
}
// The date is written in every case: a text that does not give a valid date leaves the
// DaTimeFields defaults in it. The scans for times and timestamps below work the same way.
void* DateScan(void* value, const OdString& in, const char* format, uint32_t) {
  if (!value) return nullptr;
  const DaTimeFields f = DaTimeScan(EightBit(in), format);
  auto& d = *static_cast<OdDate*>(value);
  d = OdDate(static_cast<int16_t>(f.year), static_cast<int8_t>(f.month), static_cast<int8_t>(f.day));
  return value;
}

OdString& TimePrint(OdString& out, const void* value, const char* format, uint32_t) {
  if (!value) return out;
  return Assign(out, DaTimePrint(FieldsOf(OdDate(), *static_cast<const OdTime*>(value)), format));
}
void* TimeScan(void* value, const OdString& in, const char* format, uint32_t) {
  if (!value) return nullptr;
  const DaTimeFields f = DaTimeScan(EightBit(in), format);
  *static_cast<OdTime*>(value) = OdTime(static_cast<int8_t>(f.hour), static_cast<int8_t>(f.minute),
                                        static_cast<int8_t>(f.second));
  return value;
}

OdString& DateTimePrint(OdString& out, const void* value, const char* format, uint32_t) {
  if (!value) return out;
  const auto& v = *static_cast<const OdDateTime*>(value);
  return Assign(out, DaTimePrint(FieldsOf(v.date, v.time), format));
}
void* DateTimeScan(void* value, const OdString& in, const char* format, uint32_t) {
  if (!value) return nullptr;
  const DaTimeFields f = DaTimeScan(EightBit(in), format);
  auto& v = *static_cast<OdDateTime*>(value);
  v.date = OdDate(static_cast<int16_t>(f.year), static_cast<int8_t>(f.month), static_cast<int8_t>(f.day));
  v.time = OdTime(static_cast<int8_t>(f.hour), static_cast<int8_t>(f.minute), static_cast<int8_t>(f.second));
  return value;
}

// The local reading of a standard time as date-time fields (seconds with the hundredths, cut).
void LocalTime(const d_Time& t, DaTimeFields& f) {
  f.hour = t.hour - t.zoneHour;
  f.minute = t.minute - t.zoneMinute;
  // A time of 59 seconds and 99 hundredths reads as 59, not 60.
  f.second = static_cast<int>(std::trunc(static_cast<float>(t.second) + static_cast<float>(t.hundredths) * 0.01f));
}

OdTime TimeOf(const DaTimeFields& f) {
  return OdTime(static_cast<int8_t>(f.hour), static_cast<int8_t>(f.minute), static_cast<int8_t>(f.second));
}

OdString& StdDatePrint(OdString& out, const void* value, const char* format, uint32_t) {
  if (!value) return out;
  const auto& d = *static_cast<const d_Date*>(value);
  DaTimeFields f;
  f.year = d.year;
  f.month = d.month;
  f.day = d.day;
  return Assign(out, DaTimePrint(f, format));
}
void* StdDateScan(void* value, const OdString& in, const char* format, uint32_t) {
  if (!value) return nullptr;
  const DaTimeFields f = DaTimeScan(EightBit(in), format);
  *static_cast<d_Date*>(value) = d_Date(static_cast<int16_t>(f.year), static_cast<uint16_t>(f.month),
                                        static_cast<uint16_t>(f.day));
  return value;
}

OdString& StdTimePrint(OdString& out, const void* value, const char* format, uint32_t) {
  if (!value) return out;
  DaTimeFields f;
  LocalTime(*static_cast<const d_Time*>(value), f);
  return Assign(out, DaTimePrint(f, format));
}
void* StdTimeScan(void* value, const OdString& in, const char* format, uint32_t) {
  if (!value) return nullptr;
  *static_cast<d_Time*>(value) = TimeOf(DaTimeScan(EightBit(in), format));
  return value;
}

OdString& StampPrint(OdString& out, const void* value, const char* format, uint32_t) {
  if (!value) return out;
  const auto& ts = *static_cast<const d_Timestamp*>(value);
  DaTimeFields f;
  f.year = ts.date.year;
  f.month = ts.date.month;
  f.day = ts.date.day;
  LocalTime(ts.time, f);
  return Assign(out, DaTimePrint(f, format));
}
void* StampScan(void* value, const OdString& in, const char* format, uint32_t) {
  if (!value) return nullptr;
  const DaTimeFields f = DaTimeScan(EightBit(in), format);
  const OdDateTime dt(OdDate(static_cast<int16_t>(f.year), static_cast<int8_t>(f.month),
                             static_cast<int8_t>(f.day)),
                      TimeOf(f));
  *static_cast<d_Timestamp*>(value) = dt;
  return value;
}

// Intervals print and scan as durations: days, hours, minutes and seconds without the checks of
// a date-time, so that any interval reads back.
OdString& IntervalPrint(OdString& out, const void* value, const char* format, uint32_t) {
  if (!value) return out;
  const double v = static_cast<const d_Interval*>(value)->value;
  // Its days are an int: an interval of more days has no printed form.
  if (!std::isfinite(v) || std::fabs(v) / 86400.0 >= static_cast<double>(INT32_MAX))
    return Assign(out, kIllegal);
  DaTimeFields f;
  {
    // Whole seconds are split with division and remainder: 93784.5 gives 1 day, 2 hours, 3 minutes
    // and 4 seconds, the half being cut. The remainder keeps the sign, so -90 gives minute -1 and
    // second -30.
    const auto s = static_cast<long long>(std::trunc(v));
    f.year = 0;
    f.month = 1;
    f.day = static_cast<int>(std::trunc(v / 86400.0));
    f.hour = static_cast<int>((s % 86400) / 3600);
    f.minute = static_cast<int>((s % 3600) / 60);
    f.second = static_cast<int>(std::trunc((v - static_cast<double>(s)) + static_cast<double>(s % 60)));
  }
  return Assign(out, DaTimePrint(f, format, true));
}
void* IntervalScan(void* value, const OdString& in, const char* format, uint32_t) {
  if (!value) return nullptr;
  // The last argument switches the validity check off; without it a scan of 40 days would be
  // thrown away and replaced by defaults.
  const DaTimeFields f = DaTimeScan(EightBit(in), format, true);
  *static_cast<d_Interval*>(value) =
      d_Interval(f.day, f.hour, f.minute, static_cast<float>(f.second));
  return value;
}

// ---- 64-bit integers ---------------------------------------------------------------------------

OdString& Int64Print(OdString& out, const void* value, const char* format, uint32_t) {
  // Appends to out, unlike NumberPrint, which replaces its contents.
  if (value) static_cast<const OdInt64*>(value)->PrintToOdString(out, format);
  return out;
}
void* Int64Scan(void* value, const OdString& in, const char* format, uint32_t) {
  if (!value) return nullptr;
  static_cast<OdInt64*>(value)->ScanFromOdString(in, format);
  return value;
}

}  // namespace

// ---- the rows ----------------------------------------------------------------------------------

void FillPrintScan(OdTypeEntry& e, int row) {
  // Sets just the two text functions and leaves the other entries of the row alone. The type given
  // to NumberPrint and NumberScan must have the size of the stored value, because both copy
  // sizeof(T) bytes.
  switch (row) {
    case OdT_CHAR: e.PrintToString = BytesPrint<char>; e.ScanFromString = BytesScan<char>; break;
    case OdT_BYTE: e.PrintToString = BytesPrint<OdByte>; e.ScanFromString = BytesScan<OdByte>; break;
    case OdT_SHORT: e.PrintToString = NumberPrint<int16_t>; e.ScanFromString = NumberScan<int16_t>; break;
    case OdT_WORD: e.PrintToString = NumberPrint<OdWord>; e.ScanFromString = NumberScan<OdWord>; break;
    case OdT_LONG:
    case OdT_INT:
    case OdT_ENUM: e.PrintToString = NumberPrint<int32_t>; e.ScanFromString = NumberScan<int32_t>; break;
    case OdT_DWORD:
    case OdT_BLOCKID:
    case OdT_UNSIGNED: e.PrintToString = NumberPrint<uint32_t>; e.ScanFromString = NumberScan<uint32_t>; break;
    case OdT_DOUBLE: e.PrintToString = NumberPrint<double>; e.ScanFromString = NumberScan<double>; break;
    case OdT_FLOAT: e.PrintToString = NumberPrint<float>; e.ScanFromString = NumberScan<float>; break;
    case OdT_STRING:
    case kOlderStringRow: e.PrintToString = StringPrint; e.ScanFromString = StringScan; break;
    case OdT_ISTRING: e.PrintToString = IStringPrint<OdIString>; e.ScanFromString = IStringScan<OdIString>; break;
    case OdT_CASEISTRING:
      e.PrintToString = IStringPrint<OdCaseIString>;
      e.ScanFromString = IStringScan<OdCaseIString>;
      break;
    case OdT_DATE: e.PrintToString = DatePrint; e.ScanFromString = DateScan; break;
    case OdT_TIME: e.PrintToString = TimePrint; e.ScanFromString = TimeScan; break;
    case OdT_DATETIME: e.PrintToString = DateTimePrint; e.ScanFromString = DateTimeScan; break;
    case OdT_D_DATE: e.PrintToString = StdDatePrint; e.ScanFromString = StdDateScan; break;
    case OdT_D_TIME: e.PrintToString = StdTimePrint; e.ScanFromString = StdTimeScan; break;
    case OdT_D_TIMESTAMP: e.PrintToString = StampPrint; e.ScanFromString = StampScan; break;
    case OdT_D_INTERVAL: e.PrintToString = IntervalPrint; e.ScanFromString = IntervalScan; break;
    case OdT_INT64: e.PrintToString = Int64Print; e.ScanFromString = Int64Scan; break;
    default: break;  // identities, blob and bool print through their own rows
  }
}

}  // namespace odtypes_detail

// ---- OdInt64 text forms ------------------------------------------------------------------------

namespace {

// Joins the two halves and negates in unsigned arithmetic, which also holds for the lowest value:
// its magnitude 2^63 does not fit a signed integer.
uint64_t Magnitude(const OdInt64& v, bool& negative) {
  const uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(v.GetHigh())) << 32) | v.GetLow();
  negative = v.GetHigh() < 0;
  return negative ? (~bits + 1) : bits;
}

std::string Digits(uint64_t v, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  // The body runs before the test, so that 0 still gives one digit.
  do {
    s.insert(s.begin(), digits[v % base]);
    v /= base;
  } while (v);
  return s;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Above every base in use, so that the caller's single test digit >= base refuses it.
  return 99;
}

// strchr also finds the closing NUL, hence the test of c first.
bool IsNumericDirective(char c) { return c && std::strchr("SdioxX", c) != nullptr; }

}  // namespace

// Writes the sign before the base prefix, so -255 gives "-0xff" with %x. An unknown directive is
// printed with its %, and "%%" gives both characters, which is what ScanFromOdString expects to
// find.
void OdInt64::PrintToOdString(OdString& out, const char* format) const {
  if (!format) format = "%S";
  std::string text;
  bool negative = false;
  const uint64_t magnitude = Magnitude(*this, negative);
  for (const char* p = format; *p; ++p) {
    if (*p != '%' || !p[1]) {
      text += *p;
      continue;
    }
    const char d = p[1];
    if (!IsNumericDirective(d)) {
      // "%" and the next character, which counts as a literal.
      text += '%';
      text += d;
      ++p;
      continue;
    }
    ++p;
    if (negative) text += '-';
    switch (d) {
      case 'o': text += "0" + Digits(magnitude, 8, false); break;
      case 'x': text += "0x" + Digits(magnitude, 16, false); break;
      case 'X': text += "0X" + Digits(magnitude, 16, true); break;
      default: text += Digits(magnitude, 10, false); break;
    }
  }
  OdString piece(out.GetCodeSet(), out.GetLanguage());
  piece = text.c_str();
  out += piece;
}

// Reads strictly: a literal that differs, a wrong base, a foreign character or an overflow stops
// the scan, and the result is -1. A text that really holds -1 gives the same value, so callers
// cannot tell the two apart. With several numeric directives the last one counts.
void OdInt64::ScanFromOdString(const OdString& in, const char* format) {
  if (!format) format = "%S";
  const std::string text = odtypes_detail::EightBit(in);
  size_t pos = 0;
  bool failed = false;
  uint64_t result = 0;
  bool negative = false;
  for (const char* p = format; *p && !failed; ++p) {
    if (*p != '%' || !IsNumericDirective(p[1])) {
      // A literal must stand in the text; "%" and another character are two literals.
      const int literals = *p == '%' && p[1] ? 2 : 1;
      for (int k = 0; k < literals && !failed; ++k, ++pos)
        if (pos >= text.size() || text[pos] != p[k]) failed = true;
      p += literals - 1;
      continue;
    }
    const char d = *++p;
    // It lets a number be followed by a literal, as in "%S;" with "12;". Without one the digits
    // must reach the end of the text.
    const char stop = p[1];  // the format's next character ends the digits
    negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    unsigned base = 10;
    // The text's prefix picks the base: "0x1f" is 31, "017" is 15. The 0 of an octal number is not
    // skipped and counts as a digit.
    if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
      base = 16;
      pos += 2;
    } else if (pos < text.size() && text[pos] == '0') {
      base = 8;
    }
    // %o and %x insist on the prefixes that PrintToOdString writes, while %S takes the number in
    // any of the three bases.
    if ((d == 'x' || d == 'X') && base != 16) failed = true;
    if ((d == 'd' || d == 'i') && base != 10) failed = true;
    if (d == 'o' && base != 8) failed = true;
    uint64_t v = 0;
    bool digits = false;
    while (!failed && pos < text.size() && !(stop && text[pos] == stop)) {
      const int digit = DigitValue(text[pos]);
      if (digit >= static_cast<int>(base)) {
        failed = true;
        break;
      }
      // Tested before the multiplication, so v cannot go above 0x7FFFFFFFFFFFFFFF or wrap.
      if (v > (0x7FFFFFFFFFFFFFFFULL - static_cast<uint64_t>(digit)) / base) {
        failed = true;
        break;
      }
      v = v * base + static_cast<uint64_t>(digit);
      digits = true;
      ++pos;
    }
    // A sign or prefix alone is no number.
    if (!digits) failed = true;
    result = negative ? ~v + 1 : v;
  }
  if (failed) result = ~0ULL;  // -1
  *this = OdInt64(static_cast<uint32_t>(result & 0xFFFFFFFFu), static_cast<int32_t>(static_cast<uint32_t>(result >> 32)));
}
