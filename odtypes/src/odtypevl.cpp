// Index bounds and selectivity: the bound evaluation (EvalAndBound) of every row of the type
// table. Each fills the kernel's OdIdxBounds with copies of the comparison value (stored form)
// and estimates the fraction of index keys that satisfy the condition.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <odbasics/codec.h>
#include <odbasics/oderror.h>
#include <odtypes/oddate.h>
#include <odtypes/odidxbounds.h>
#include <odtypes/odstrcmp.h>
#include <odtypes/odstring.h>
#include <odtypes/odstringiterator.h>
#include <odtypes/odtypedefs.h>

#include "odisortkey.h"
#include "odrows.h"

namespace odtypes_detail {

namespace {

// The relation bits combine: 3 is less-or-equal, 5 is greater-or-equal and 6 is not-equal. The
// estimates add up one part for each bit that is set.
constexpr uint16_t kEqual = 1;
constexpr uint16_t kLess = 2;
constexpr uint16_t kGreater = 4;
// Written back into the caller's op by the evaluations that find a wildcard, to report that the
// value was a pattern.
constexpr uint16_t kWildcard = 8;
// The cleared bits are exactly 0x7FF0, the comparison options. StringBound must save them before
// it applies this mask.
constexpr uint16_t kKeep = 0x800F;  // the relation bits and bit 15

// Allocates the copy with new[] and hands it to the bounds structure. At least one byte is
// allocated, so an empty value still gives a non-null key, and null means only that memory ran
// out. Callers set the length after checking for that.
uint8_t* CopyKey(const void* bytes, size_t n) {
  auto* key = new (std::nothrow) uint8_t[n ? n : 1];
  if (!key) {
    OdCallMemoryHandler(static_cast<unsigned long>(n));
    return nullptr;
  }
  if (n) std::memcpy(key, bytes, n);
  return key;
}

// Lengths are kept in one byte. Clamping records a key of 300 bytes as 255, where a plain cast
// would wrap to 44 and make it look short.
uint8_t LengthByte(size_t n) { return static_cast<uint8_t>(std::min<size_t>(n, 255)); }

// Copies of the value as lower bound (unless set or less-than is asked) and as upper bound
// (unless set or greater-than is asked).
void SetBounds(OdIdxBounds* bounds, uint16_t op, const void* value, size_t n) {
  if (!bounds || !value) return;
  // Equality alone sets both ends to the same bytes, less-or-equal sets only the upper end, and
  // not-equal sets neither. An end that is already there is kept, so an earlier condition on the
  // same index is not overwritten and its key is not leaked.
  if (!bounds->lower && !(op & kLess)) {
    bounds->lower = CopyKey(value, n);
    if (bounds->lower) bounds->lowerLen = LengthByte(n);
  }
  if (!bounds->upper && !(op & kGreater)) {
    bounds->upper = CopyKey(value, n);
    if (bounds->upper) bounds->upperLen = LengthByte(n);
  }
}

// The key range's smallest and largest key when both are there with at least `size` bytes.
bool RangeKeys(const OdIdxBounds* range, int32_t size, const uint8_t*& lo, const uint8_t*& hi) {
  // The out parameters are written only on success, so callers must not use them after false. The
  // size check covers the fixed number of bytes that the decoders read without looking at a
  // length.
  if (!range || !range->lower || !range->upper) return false;
  if (range->lowerLen < size || range->upperLen < size) return false;
  lo = range->lower;
  hi = range->upper;
  return true;
}

// The count of the numeric rule for the value range [a, b] within the key range [lo, hi], with
// `unit` the width of one key.
double Count(uint16_t op, double lo, double hi, double a, double b, double unit) {
  // The parts can be added because they do not overlap. For keys 1 to 10, unit 1 and a = b = 4,
  // greater gives 10 - 4 = 6, less gives 4 - 1 = 3 and equal gives 1, together all 10 keys.
  double count = 0;
  if (op & kGreater) {
    // When the value lies wholly below the range, the subtrahend becomes lo - unit so that all
    // keys count: for keys 5 to 10 and b = 2 the result is 10 - 4 = 6. A value above the range
    // gives a negative number, which the test drops.
    const double g = hi - (lo > b ? lo - unit : b);
    if (g > 0) count += g;
  }
  if (op & kLess) {
    // The mirror case: a value above the largest key makes the part hi + unit - lo, the whole
    // range.
    const double l = (hi >= a ? a : hi + unit) - lo;
    if (l > 0) count += l;
  }
  if (op & kEqual) {
    // Width of the overlap of the two closed ranges. Values 3 to 7 against keys 5 to 10 give 1 + 7
    // - 5 = 3, for 5, 6 and 7; ranges that do not meet give 0 or less.
    const double e = unit + std::min(b, hi) - std::max(lo, a);
    if (e > 0) count += e;
  }
  return count;
}

// A single value is a range with both ends equal. Less than 4 within 1 to 10 gives 3 / 10 = 0.3. A
// range whose ends are reversed far enough to have no width returns 0 instead of dividing.
double Estimate(uint16_t op, double lo, double hi, double v) {
  const double range = hi - lo + 1;
  return range > 0 ? Count(op, lo, hi, v, v, 1) / range : 0.0;
}

// ---- numbers -----------------------------------------------------------------------------------

template <typename T, int32_t (*Codec)(void*, const void*, uint8_t, uint32_t)>
double Decode(const void* p, uint8_t mode) {
  // Key bytes can start at any address and in the byte order named by mode, so the codec converts
  // them into a proper local T before the cast.
  T v{};
  Codec(&v, p, mode, 1);
  return static_cast<double>(v);
}

template <typename T, int32_t (*Codec)(void*, const void*, uint8_t, uint32_t)>
double NumberBound(OdIdxBounds* range, uint16_t& op, const void* value, uint8_t mode,
                   uint32_t count, OdIdxBounds* bounds) {
  if (!value) return 0.0;
  // The bounds come first, so the caller gets them even when there is no key range and the
  // estimate is 0. They copy all count elements, while the estimate below reads only the first.
  SetBounds(bounds, op, value, sizeof(T) * static_cast<size_t>(count));
  const uint8_t* lo = nullptr;
  const uint8_t* hi = nullptr;
  if (!RangeKeys(range, sizeof(T), lo, hi)) return 0.0;
  return Estimate(op, Decode<T, Codec>(lo, mode), Decode<T, Codec>(hi, mode),
                  Decode<T, Codec>(value, mode));
}

// Rows whose values map to one number; without a key range lo and hi count as 0.
template <int32_t Size, double (*Number)(const uint8_t*, uint8_t), bool MaskOp, bool ZeroRange>
double MappedBound(OdIdxBounds* range, uint16_t& op, const void* value, uint8_t mode,
                   uint32_t count, OdIdxBounds* bounds) {
  // op is the caller's variable, so the option bits are gone for the caller too once this has run.
  if (MaskOp) op &= kKeep;
  if (!value) return 0.0;
  SetBounds(bounds, op, value, static_cast<size_t>(Size) * count);
  const uint8_t* lo = nullptr;
  const uint8_t* hi = nullptr;
  // With ZeroRange and no key range the index is treated as holding the single number 0. A value
  // of 5 then gives 1.0 for less and 0.0 for greater.
  double l = 0, h = 0;
  if (RangeKeys(range, Size, lo, hi)) {
    l = Number(lo, mode);
    h = Number(hi, mode);
  } else if (!ZeroRange) {
    return 0.0;
  }
  return Estimate(op, l, h, Number(static_cast<const uint8_t*>(value), mode));
}

// Only bytes 4 to 9 of the 10-byte key enter the number, so ids that differ in the first four
// bytes alone get the same estimate.
double ObjIdNumber(const uint8_t* p, uint8_t mode) {
  uint32_t low = 0;
  uint16_t high = 0;
  LongStore(&low, p + 4, mode, 1);
  ShortStore(&high, p + 8, mode, 1);
  return static_cast<double>(high) * 65535.0 + low;
}

// Seconds since midnight: 1, 2, 3 gives 3723. The mode is not needed, because single bytes have no
// byte order.
double TimeNumber(const uint8_t* p, uint8_t) {
  const auto h = static_cast<int8_t>(p[0]), m = static_cast<int8_t>(p[1]), s = static_cast<int8_t>(p[2]);
  return (h * 60.0 + m) * 60.0 + s;
}

// The low half comes first and is unsigned, while the high half carries the sign: -1 and
// 0xFFFFFFFF give -4294967296 + 4294967295 = -1. Beyond 53 bits the double rounds, which costs an
// estimate nothing noticeable.
double Int64Number(const uint8_t* p, uint8_t mode) {
  uint32_t low = 0;
  int32_t high = 0;
  LongStore(&low, p, mode, 1);
  LongStore(&high, p + 4, mode, 1);
  return static_cast<double>(high) * 4294967296.0 + low;
}

double DateTimeNumber(const uint8_t* p, uint8_t mode) {
  int16_t year = 0;
  ShortStore(&year, p, mode, 1);
  const auto month = static_cast<int8_t>(p[2]), day = static_cast<int8_t>(p[3]);
  const auto hour = static_cast<int8_t>(p[4]), minute = static_cast<int8_t>(p[5]);
  // Counts as if each month had 31 days. That keeps the order of dates, and 31 December and 1
  // January are still one day apart, but 30 April and 1 May are two. The seventh key byte is not
  // used, so values that differ only there share one number.
  return (((static_cast<double>(year) * 12 + month) * 31 + day) * 24 + hour) * 60 + minute;
}

double BoolBound(OdIdxBounds* range, uint16_t& op, const void* value, uint8_t, uint32_t count,
                 OdIdxBounds* bounds) {
  // SetBounds checks the value for null itself, so no test is needed before it. A boolean takes
  // one byte, hence count as the size.
  SetBounds(bounds, op, value, count);
  // With two possible values the estimate is a flat half whatever the relation; only the presence
  // of a range is looked at, not its keys.
  return range ? 0.5 : 0.0;
}

// Sets no bounds and reports all keys as matching, so this row offers no narrowing of an index
// scan.
double ClassIdBound(OdIdxBounds*, uint16_t&, const void*, uint8_t, uint32_t, OdIdxBounds*) {
  return 1.0;
}

double RefBound(OdIdxBounds*, uint16_t& op, const void* value, uint8_t mode, uint32_t count,
                OdIdxBounds* bounds) {
  op &= kKeep;
  if (!value) return 0.0;
  const auto* p = static_cast<const uint8_t*>(value);
  uint32_t low = 0;
  uint16_t high = 0, database = 0;
  LongStore(&low, p + 4, mode, 1);
  ShortStore(&high, p + 8, mode, 1);
  ShortStore(&database, p + 10, mode, 1);
  // The estimate is measured against the whole space of references and not against the keys in the
  // index, so range is not used. The three parts add up to exactly this space: number, space -
  // (number + 1) and 1. Equality alone therefore comes out near zero, about 5.4e-20.
  const double space = 4294967295.0 * 4294967295.0;
  const double number = (database * 65535.0 + high) * 4294967295.0 + low;
  double estimate = 0;
  if (op & kLess) estimate += number;
  if (op & kGreater) estimate += space - (number + 1);
  if (op & kEqual) estimate += 1;
  SetBounds(bounds, op, value, 14 * static_cast<size_t>(count));
  return estimate / space;
}

// ---- OdDate ------------------------------------------------------------------------------------

struct DateParts {
  int year, month, day;
};

// The month and day go through int8_t so that a stored byte 0xFF reads as -1, the wildcard mark
// that the date evaluations test for. Without the cast it would read as 255.
DateParts ReadDate(const uint8_t* p, uint8_t mode) {
  int16_t year = 0;
  ShortStore(&year, p, mode, 1);
  return {year, static_cast<int8_t>(p[2]), static_cast<int8_t>(p[3])};
}

// Overwrites the first four bytes of an existing key in the layout ReadDate expects, so the key
// must have at least that many.
void WriteDate(uint8_t* p, const DateParts& d, uint8_t mode) {
  const auto year = static_cast<int16_t>(d.year);
  ShortStore(p, &year, mode, 1);
  p[2] = static_cast<uint8_t>(static_cast<int8_t>(d.month));
  p[3] = static_cast<uint8_t>(static_cast<int8_t>(d.day));
}

// Turns a date into a running day count, on which differences are real numbers of days, unlike the
// 31-day months used by the other date types here.
int32_t DayNumber(const DateParts& d) {
  return OdDate(static_cast<int16_t>(d.year), static_cast<int8_t>(d.month), static_cast<int8_t>(d.day))
      .dayabs();
}

double DateBound(OdIdxBounds* range, uint16_t& op, const void* value, uint8_t mode,
                 uint32_t count, OdIdxBounds* bounds) {
  op &= kKeep;
  if (!value) return 0.0;
  // These copies still hold the -1 marks if the value has any; they are widened in place further
  // down once the real ends are known.
  SetBounds(bounds, op, value, 4 * static_cast<size_t>(count));
  const DateParts v = ReadDate(static_cast<const uint8_t*>(value), mode);
  DateParts lower = v, upper = v;
  // Any part may be -1, and the value then stands for a span of dates. For 1999, -1, -1 the span
  // is 1 January to 31 December 1999, provided day number 0 lies in an earlier year.
  if (v.year == -1 || v.month == -1 || v.day == -1) {
    op |= kWildcard;
    const OdDate first(0);  // the date of day number 0
    if (v.year == -1) {
      lower.year = first.year;
      // The upper year stays one below the int16_t maximum, so the year after it, which the month
      // length below can reach from December, still fits.
      upper.year = 32766;
    }
    if (v.month == -1) {
      // In the very first year, months before that of day number 0 do not exist, so the lower end
      // starts at that month.
      lower.month = lower.year == first.year ? std::max<int>(1, first.month) : 1;
      upper.month = 12;
    }
    if (v.day == -1) {
      lower.day = 1;
      // The length of the upper month is the distance between two firsts of a month, which takes
      // care of leap years. For December the second date has month 13, so this counts on OdDate
      // reading it as the following January.
      const int32_t start = DayNumber({upper.year, upper.month, 1});
      upper.day = DayNumber({upper.year, upper.month + 1, 1}) - start;
    }
    // An end can be null when the relation leaves it open or the copy failed, and one that was set
    // before may have another length, hence both tests.
    if (bounds && bounds->lower && bounds->lowerLen >= 4) WriteDate(bounds->lower, lower, mode);
    if (bounds && bounds->upper && bounds->upperLen >= 4) WriteDate(bounds->upper, upper, mode);
  }
  const uint8_t* lo = nullptr;
  const uint8_t* hi = nullptr;
  if (!RangeKeys(range, 4, lo, hi)) return 0.0;
  const double l = DayNumber(ReadDate(lo, mode)), h = DayNumber(ReadDate(hi, mode));
  const double size = h - l + 1;
  // Less is counted from the lower date and greater from the upper one, so a pattern's own span
  // belongs to neither and is counted by equal.
  return size > 0 ? Count(op, l, h, DayNumber(lower), DayNumber(upper), 1) / size : 0.0;
}

// ---- d_Date, d_Time, d_Timestamp ---------------------------------------------------------------

double StdDateIndex(const DateParts& d) { return ((d.year + 40000.0) * 12 + d.month) * 31 + d.day; }

double StdCount(uint16_t op, double index, double lo, double size) {
  // v is the 1-based position of the value in the range. With lo = 1, size = 10 and index = 4 it
  // is 4, so 3 keys lie below, 6 above and 1 is equal. A negative sum, as for less with a value
  // below the range, is returned as 0.
  const double v = index - lo + 1;
  double count = 0;
  if (op & kLess) count += v - 1;
  if (op & kGreater) count += size - v;
  if (op & kEqual) count += 1;
  return count < 0 ? 0 : count;
}

double StdDateBound(OdIdxBounds* range, uint16_t& op, const void* value, uint8_t mode,
                    uint32_t count, OdIdxBounds* bounds) {
  op &= kKeep;
  if (!value) return 0.0;
  const uint8_t* lo = nullptr;
  const uint8_t* hi = nullptr;
  double l = 0, h = 0;
  if (RangeKeys(range, 4, lo, hi)) {
    l = StdDateIndex(ReadDate(lo, mode));
    h = StdDateIndex(ReadDate(hi, mode));
  }
  const double size = h - l + 1;
  SetBounds(bounds, op, value, 4 * static_cast<size_t>(count));
  DateParts v = ReadDate(static_cast<const uint8_t*>(value), mode);
  // Rewrites the wildcard parts of a bound with the smallest or largest signed value of the field.
  // The lower bound then sorts before, and the upper bound after, whatever real year, month or day
  // stands there.
  auto widen = [&](uint8_t* key, uint8_t length, bool upper) {
    if (!key || length < 4) return;
    if (v.year == -1) {
      // These are the int16_t limits, 32767 and -32768; the month and day below use 127 and 0x80,
      // which is -128 as a signed byte.
      const uint16_t year = upper ? 0x7FFF : 0x8000;
      ShortStore(key, &year, mode, 1);
    }
    if (v.month == -1) key[2] = upper ? 127 : 0x80;
    if (v.day == -1) key[3] = upper ? 127 : 0x80;
  };
  // Must run before the -1 marks in v are replaced below: the lambda holds v by reference and
  // would find no wildcards afterwards.
  if (bounds) {
    widen(bounds->lower, bounds->lowerLen, false);
    widen(bounds->upper, bounds->upperLen, true);
  }
  const bool yearWild = v.year == -1;
  if (yearWild) v.year = 0;
  // For the estimate alone, an open month or day counts as the last one of its span, so 1999, -1,
  // -1 is placed at 31 December 1999.
  if (v.month == -1) v.month = 12;
  if (v.day == -1) v.day = 31;
  // An open year can match anywhere in the index, so the whole range is counted and the fraction
  // becomes 1.0 for each relation.
  const double n = yearWild ? size : StdCount(op, StdDateIndex(v), l, size);
  return size > 0 ? std::max(n, 0.0) / size : 0.0;
}

// Seconds since midnight from bytes 2, 3 and 4 of the 6-byte key; the remaining bytes do not enter
// the estimate.
double StdTimeIndex(const uint8_t* p) {
  return (static_cast<int8_t>(p[2]) * 60.0 + static_cast<int8_t>(p[3])) * 60.0 + static_cast<int8_t>(p[4]);
}

double StdTimeBound(OdIdxBounds* range, uint16_t& op, const void* value, uint8_t,
                    uint32_t count, OdIdxBounds* bounds) {
  op &= kKeep;
  if (!value) return 0.0;
  SetBounds(bounds, op, value, 6 * static_cast<size_t>(count));
  const uint8_t* lo = nullptr;
  const uint8_t* hi = nullptr;
  double l = 0, h = 0;
  if (RangeKeys(range, 6, lo, hi)) {
    l = StdTimeIndex(lo);
    h = StdTimeIndex(hi);
  }
  // Without a key range both ends are 0 and the size is 1, so the division is still defined and
  // the result is a rough guess against a single key.
  const double size = h - l + 1;
  return size > 0 ? StdCount(op, StdTimeIndex(static_cast<const uint8_t*>(value)), l, size) / size : 0.0;
}

double StampIndex(const uint8_t* p, uint8_t mode) {
  const DateParts d = ReadDate(p, mode);
  // The date fills the first four bytes, the hour is byte 6 and the minute byte 7. The scale is
  // seconds but the seconds are left out, so two stamps within the same minute have the same
  // index.
  return ((StdDateIndex(d) * 24 + static_cast<int8_t>(p[6])) * 60 + static_cast<int8_t>(p[7])) * 60;
}

double StampBound(OdIdxBounds* range, uint16_t& op, const void* value, uint8_t mode,
                  uint32_t count, OdIdxBounds* bounds) {
  op &= kKeep;
  if (!value) return 0.0;
  const uint8_t* lo = nullptr;
  const uint8_t* hi = nullptr;
  double l = 0, h = 0;
  if (RangeKeys(range, 10, lo, hi)) {
    l = StampIndex(lo, mode);
    h = StampIndex(hi, mode);
  }
  // Because indexes move in steps of 60, equal counts 1 out of a size in seconds: a range of one
  // hour has size 3601.
  const double size = h - l + 1;
  const double n = StdCount(op, StampIndex(static_cast<const uint8_t*>(value), mode), l, size);
  SetBounds(bounds, op, value, 10 * static_cast<size_t>(count));
  return size > 0 ? n / size : 0.0;
}

// ---- OdIString and OdCaseIString ---------------------------------------------------------------

// The first four key bytes after the 3-byte header as a big-endian number, zero-padded.
double KeyPrefix(const uint8_t* key, size_t keyBytes) {
  uint32_t v = 0;
  // Missing bytes enter as 0, so the two bytes 0x41 0x42 give 0x41420000 and a short key never
  // ranks above a longer one with the same beginning.
  for (size_t i = 0; i < 4; ++i) v = v << 8 | (i < keyBytes ? key[i] : 0);
  return v;
}

template <bool C>
double IStringBound(OdIdxBounds* range, uint16_t& op, const void* value, uint8_t mode,
                    uint32_t, OdIdxBounds* bounds) {
  op &= kKeep;
  if (!value) return 0.0;
  const auto* in = static_cast<const uint8_t*>(value);
  uint16_t total = 0;
  // The stored form is a kind byte, a 16-bit length in the byte order of mode, then the text.
  ShortStore(&total, in + 1, mode, 1);
  // The first text, bounded by the total.
  const auto* text = reinterpret_cast<const char*>(in + 3);
  const std::string first(text, strnlen(text, total));
  // A set top bit means that the text already is a sort key. It is then neither searched for
  // wildcards nor converted again. The kind 192 given to the bounds below has this bit too, so a
  // bound can itself be passed in as a value.
  const bool keyForm = in[0] & 0x80;
  const int wildcard = keyForm ? -1 : IFirstWildcard(first.c_str());
  // A pattern that begins with a wildcard fixes no beginning, so no bounds are set and all keys
  // are expected to match.
  if (wildcard == 0) {
    op |= kWildcard;
    return 1.0;
  }
  // Only the text before the first wildcard limits the search: with the wildcard at position 3,
  // the first three bytes make the key.
  const std::string prefix = wildcard > 0 ? first.substr(0, static_cast<size_t>(wildcard)) : first;
  std::string key;
  if (keyForm) {
    key = prefix;
  } else {
    std::vector<char> buffer(IKeyLength(C, prefix.c_str()) + 1, 0);
    const int32_t n = IToKeys(C, buffer.data(), prefix.c_str(), 0);
    // A negative result counts as an empty key. The trailing zero bytes are then removed because
    // they would otherwise stand between the prefix and the 0xFF that is added to an upper bound.
    key.assign(buffer.data(), static_cast<size_t>(std::max(n, 0)));
    while (!key.empty() && key.back() == 0) key.pop_back();
  }
  if (wildcard > 0) op |= kWildcard;

  // Bounds: kind 192, u16 key length + 1, the key and a 0 byte.
  auto makeBound = [&](bool upper) {
    std::string k = key;
    // Keys that go on after the prefix sort behind the prefix alone, so the upper end of a pattern
    // needs a high byte after it to take them in.
    if (upper && wildcard > 0) k += static_cast<char>(0xFF);
    // Four bytes are set aside for the kind, the two length bytes and the closing 0, which keeps
    // the finished bound within the longest index key.
    const size_t room = static_cast<size_t>(OdINDEX_MAX_KEYLEN) - 4;
    if (k.size() > room) k.resize(room);
    std::vector<uint8_t> b(k.size() + 4, 0);
    b[0] = 192;
    // The length counts the closing 0 byte but not the header: a key of 5 bytes makes a bound of 9
    // bytes with length 6.
    const auto length = static_cast<uint16_t>(k.size() + 1);
    ShortStore(b.data() + 1, &length, mode, 1);
    std::memcpy(b.data() + 3, k.data(), k.size());
    return b;
  };
  // Follows the same rule as SetBounds, which cannot be used here because the two ends may differ
  // in their bytes.
  if (bounds && !bounds->lower && !(op & kLess)) {
    const auto b = makeBound(false);
    bounds->lower = CopyKey(b.data(), b.size());
    if (bounds->lower) bounds->lowerLen = LengthByte(b.size());
  }
  if (bounds && !bounds->upper && !(op & kGreater)) {
    const auto b = makeBound(true);
    bounds->upper = CopyKey(b.data(), b.size());
    if (bounds->upper) bounds->upperLen = LengthByte(b.size());
  }

  if (!range || !range->lower || !range->upper || range->lowerLen < 3 ||
      range->upperLen < 3)
    return 0.0;
  // The header is skipped on both keys. The subtraction is unsigned, so the check for at least 3
  // bytes above must come first.
  const double lo = KeyPrefix(range->lower + 3, range->lowerLen - 3u);
  const double hi = KeyPrefix(range->upper + 3, range->upperLen - 3u);
  const double size = hi - lo + 1;
  const auto* k = reinterpret_cast<const uint8_t*>(key.data());
  double v = KeyPrefix(k, key.size());
  double e = v;
  // A key shorter than the four compared bytes stands for a span of numbers: the single byte 0x41
  // runs from 0x41000000 to 0x41FF0000. With four bytes or more, both ends are the same.
  if (key.size() < 4) {
    std::vector<uint8_t> padded(k, k + key.size());
    padded.push_back(0xFF);
    e = KeyPrefix(padded.data(), padded.size());
  }
  // Values outside the range are pulled to one step beyond its ends. A value above hi then makes
  // the greater part hi - e = -1, which the last line turns into 0.
  v = std::clamp(v, lo - 1, hi + 1);
  e = std::clamp(e, lo - 1, hi + 1);
  double count = 0;
  if (op & kLess) count += v - lo + 1;
  if (op & kGreater) count += size + lo - e - 1;
  if (op & kEqual) count += e - v + 1;
  return size > 0 ? std::max(count, 0.0) / size : 0.0;
}

// ---- OdString ----------------------------------------------------------------------------------

struct Key {
  std::vector<uint8_t> bytes;  // L, code set, flags/language, text or orders, 0x00 0xFF
  uint8_t mode = 1;
  // Byte 2 holds the code set. Text without one is compared byte by byte; with any other the
  // characters are 16-bit orders, so unit() is 2.
  bool orders() const { return bytes.size() > 2 && bytes[2] != OdCS_NONE; }
  size_t unit() const { return orders() ? 2 : 1; }
  // Number of characters (orders or bytes) between the header and the 0x00 0xFF ending.
  size_t count() const { return bytes.size() < 6 ? 0 : (bytes.size() - 6) / unit(); }
  // The index must be below count(); nothing checks it here. Orders are converted from the byte
  // order of the key on each read, so callers always compare native numbers.
  uint16_t at(size_t i) const {
    if (!orders()) return bytes[4 + i];
    uint16_t o = 0;
    ShortStore(&o, bytes.data() + 4 + 2 * i, mode, 1);
    return o;
  }
  void set(size_t i, uint16_t o) {
    if (!orders())
      bytes[4 + i] = static_cast<uint8_t>(o);
    else
      ShortStore(bytes.data() + 4 + 2 * i, &o, mode, 1);
  }
  // The length word does not count its own two bytes. A plain key of three characters has 4 + 3 +
  // 2 = 9 bytes, so L is 7. It has to be called after each change of size.
  void fixLength() {
    const auto L = static_cast<uint16_t>(bytes.size() - 2);
    ShortStore(bytes.data(), &L, mode, 1);
  }
};

// True for the orders 0x4000 to 0x7FFF. Only these carry the case and accent bits that the masks
// further down work on.
bool Letter(uint16_t o) { return (o & 0x4000) && !(o & 0x8000); }

// The key form of a string (destination mode with 0x80), always ending with 0x00 0xFF.
Key KeyOf(const OdString& s, uint8_t mode) {
  Key key;
  const OdTypeEntry& row = OdTypeTable()[OdT_STRING];
  // Takes away the memory bit and asks for the key form, whatever form the value itself came in.
  const uint8_t keyMode = static_cast<uint8_t>((mode & ~0x08) | 0x80);
  key.mode = keyMode & 0x0F;
  const int32_t size = row.SizeGet(&s, 8, keyMode, 1);
  // Six bytes are the header and the ending, so anything smaller, including a negative error code,
  // gives a key without bytes, whose count() is 0.
  if (size < 6) return key;
  // The two extra bytes lie outside the size given to Translate, so the conversion cannot write
  // into them.
  key.bytes.assign(static_cast<size_t>(size) + 2, 0);
  const int32_t n = row.Translate(key.bytes.data(), keyMode, size, &s, 8, 0, 1);
  // A failed or very short conversion keeps just the 4-byte header, and the ending is then added
  // below as for a cut key.
  key.bytes.resize(n > 4 ? static_cast<size_t>(n) : 4);
  const size_t b = key.bytes.size();
  if (!(b >= 6 && key.bytes[b - 2] == 0x00 && key.bytes[b - 1] == 0xFF)) {
    // A key stopped by a change of the collation state: it still ends the usual way.
    if ((b - 4) % key.unit()) key.bytes.resize(b - 1);
    key.bytes.push_back(0x00);
    key.bytes.push_back(0xFF);
  }
  // Needed even when the ending was there already, since the resize above may have changed the
  // size the length word was written for.
  key.fixLength();
  return key;
}

// A key read from an index (range keys), within its length.
Key KeyFromBytes(const uint8_t* p, size_t n, uint8_t mode) {
  Key key;
  key.mode = mode & 0x0F;
  // Less than a full header cannot be read as a key, so the result has no characters and the
  // estimate compares it as an empty string.
  if (!p || n < 4) return key;
  key.bytes.assign(p, p + n);
  const size_t b = key.bytes.size();
  if (!(b >= 6 && key.bytes[b - 2] == 0x00 && key.bytes[b - 1] == 0xFF)) {
    // A recorded length is at most 255 and can end in the middle of an order. With 9 bytes of
    // orders, 5 follow the header, so the last one is dropped and two whole orders remain.
    if ((b - 4) % key.unit()) key.bytes.resize(b - 1);
    key.bytes.push_back(0x00);
    key.bytes.push_back(0xFF);
  }
  return key;
}

// Cuts a key to the longest bound; true when it was cut.
bool CutKey(Key& key) {
  if (key.bytes.size() <= static_cast<size_t>(OdINDEX_MAX_KEYLEN)) return false;
  size_t keep = static_cast<size_t>(OdINDEX_MAX_KEYLEN);
  // The characters between header and ending must stay whole, so with 2-byte orders an odd
  // remainder costs one more byte.
  if ((keep - 6) % key.unit()) --keep;
  key.bytes.resize(keep);
  // The ending replaces the last two bytes kept, so the cut key is exactly keep bytes long and
  // at() and count() go on working.
  key.bytes[keep - 2] = 0x00;
  key.bytes[keep - 1] = 0xFF;
  key.fixLength();
  return true;
}

// Raises the key's last character to the highest order, so that every key with that beginning
// sorts below it; with `append` the highest order is added after the last character instead.
void Highest(Key& key, bool append) {
  // For orders the top is 0xFFFE, for plain bytes 0xFF.
  const uint16_t top = key.orders() ? 0xFFFE : 0xFF;
  if (append) {
    // The new character goes in front of the two ending bytes. For a plain key of two characters
    // the position is 6; after the insert count() is 3, so the set() below addresses the new slot,
    // index 2.
    const size_t at = key.bytes.size() - 2;
    key.bytes.insert(key.bytes.begin() + static_cast<long>(at), key.unit(), 0);
    key.set(key.count() - 1, top);
    key.fixLength();
  } else if (key.count() > 0) {
    key.set(key.count() - 1, top);
  }
}

// The case and accent adjustments of letter orders in a bound.
void AdjustLetters(Key& key, uint16_t cmpOp, bool upper) {
  if (!key.orders() || (key.bytes[3] & 0x7F) >= 20) return;
  for (size_t i = 0; i < key.count(); ++i) {
    uint16_t o = key.at(i);
    // Only letters have these bits. The 0xFFFE put in by Highest has bit 15 set, so it fails this
    // test and remains the top order, whichever options are given.
    if (!Letter(o)) continue;
    if (cmpOp & OdCMP_IGNORE_CASE) o = upper ? (o & ~0x3000) : (o | 0x3000);
    if (cmpOp & OdCMP_IGNORE_ACCENT) o = upper ? (o | 0x0F80) : (o & ~0x0F80);
    key.set(i, o);
  }
}

std::vector<uint16_t> MaskedOrders(const Key& key) {
  std::vector<uint16_t> v(key.count());
  for (size_t i = 0; i < v.size(); ++i) {
    uint16_t o = key.at(i);
    // 0x3F80 is the case bits 0x3000 and the accent bits 0x0F80 together. Clearing both makes the
    // estimate see variants of a letter as one character; the bounds themselves are not touched,
    // as this works on a copy.
    if (key.orders() && Letter(o)) o &= static_cast<uint16_t>(~0x3F80);
    v[i] = o;
  }
  return v;
}

// The estimate number of the characters from position on.
double Number(const std::vector<uint16_t>& chars, size_t from, bool orders) {
  // Skipping the first characters lets the number describe the part in which the keys differ. The
  // text is rebuilt with a terminating 0, and its length is clamped to 0x7FFF because the estimate
  // takes an int16_t.
  if (orders) {
    std::vector<char16_t> text;
    for (size_t i = from; i < chars.size(); ++i) text.push_back(chars[i]);
    text.push_back(0);
    OdStringIterator it(text.data(), OdCS_ORDERING, 0, 1);
    return OdStrEstimate(it, static_cast<int16_t>(std::min<size_t>(text.size(), 0x7FFF)));
  }
  std::string text;
  for (size_t i = from; i < chars.size(); ++i) text += static_cast<char>(chars[i]);
  OdStringIterator it(text.c_str(), OdCS_NONE, 0, 1);
  return OdStrEstimate(it, static_cast<int16_t>(std::min<size_t>(text.size(), 0x7FFF)));
}

// Compares unsigned orders one by one; a string that is the beginning of another sorts before it.
int Lexical(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end())
             ? -1
             : (a == b ? 0 : 1);
}

double StringBound(OdIdxBounds* range, uint16_t& op, const void* value, uint8_t mode,
                   uint32_t, OdIdxBounds* bounds) {
  // The options must be taken out before the mask on the next line clears them from op.
  const uint16_t cmpOp = op & 0x7FF0;
  op &= kKeep;
  if (!value) return 0.0;
  OdString v;
  // A value in memory is copied as an OdString, a stored one has to be loaded first. If loading
  // fails, the function leaves without bounds and with an estimate of 0.
  if (mode & 0x08) {
    v = *static_cast<const OdString*>(value);
  } else if (OdTypeTable()[OdT_STRING].Load(&v, value, mode, 1) < 0) {
    return 0.0;
  }
  const uint16_t length = v.Len();
  int wildcard = -1;
  int32_t offset = -1;
  // A plain comparison takes wildcard characters literally, so the search is skipped and the whole
  // text makes the key.
  if (!(cmpOp & OdCMP_PLAIN)) {
    wildcard = OdStrWildcardPos(v.StrGet(), v.GetCodeSet(), v.GetLanguage(), 0, -1, &offset);
    if (wildcard < 0 && v.GetCodeSet() == OdCS_ORDERING && (v.GetLanguage() & 0x80)) {
      wildcard = length;  // a cut key reads as a pattern ending at its end
      offset = static_cast<int32_t>(length * v.UnitSize());
    }
    if (wildcard >= 0) op |= kWildcard;
  }
  // Nothing stands before the wildcard, so there is no beginning to search for: no bounds are made
  // and all keys count.
  if (wildcard == 0) return 1.0;

  // The wildcard offset is in bytes and Copy is given characters: offset 6 with 2-byte units keeps
  // the first 3.
  const OdString text = wildcard > 0 ? v.Copy(0, static_cast<short>(offset / static_cast<int32_t>(v.UnitSize()))) : v;
  const Key valueKey = KeyOf(text, mode);
  // Stands in for the upper end of the estimate when no upper bound is built below, so the value
  // then counts as a single point.
  Key upperKey = valueKey;
  bool upperBuilt = false;
  if (bounds && !bounds->lower && !(op & kLess)) {
    Key lower = valueKey;
    // Cutting the lower bound needs no correction afterwards, because a shorter beginning sorts no
    // higher than the full key.
    CutKey(lower);
    AdjustLetters(lower, cmpOp, false);
    if (lower.bytes.size() > static_cast<size_t>(OdINDEX_MAX_KEYLEN))
      ODAX_assert("actualLen <= OdINDEX_MAX_KEYLEN", "src/odtypevl", 677);
    bounds->lower = CopyKey(lower.bytes.data(), lower.bytes.size());
    if (bounds->lower) bounds->lowerLen = LengthByte(lower.bytes.size());
  }
  if (bounds && !bounds->upper && !(op & kGreater)) {
    Key upper = valueKey;
    // A pattern needs an extra top character, so that all keys continuing the prefix fall below
    // the bound. The skip options, which have no such prefix to extend, raise the last character
    // instead.
    if (wildcard > 0) {
      Highest(upper, true);
    } else if (cmpOp & (OdCMP_SKIP_SPACES | OdCMP_SKIP_SYMBOLS)) {
      Highest(upper, false);
    }
    // A cut upper bound still has to sort above every key with its beginning.
    if (CutKey(upper) && wildcard <= 0 && !(cmpOp & (OdCMP_SKIP_SPACES | OdCMP_SKIP_SYMBOLS)))
      Highest(upper, false);
    // Comes after the cut and the raising, so the adjustment sees the characters that the bound
    // really ends up with. It changes bits within orders and not the size.
    AdjustLetters(upper, cmpOp, true);
    if (upper.bytes.size() > static_cast<size_t>(OdINDEX_MAX_KEYLEN))
      ODAX_assert("actualLen <= OdINDEX_MAX_KEYLEN", "src/odtypevl", 771);
    bounds->upper = CopyKey(upper.bytes.data(), upper.bytes.size());
    if (bounds->upper) bounds->upperLen = LengthByte(upper.bytes.size());
    upperKey = upper;
    upperBuilt = true;
  }

  // The test stands after the bounds, so an empty value still gets them although all keys are
  // expected to match.
  if (length == 0) return 1.0;
  if (!range || !range->lower || !range->upper) return 0.0;
  // The range keys come from the index with their one-byte lengths, so they may be cut and are
  // given a proper ending before they are compared.
  const Key loKey = KeyFromBytes(range->lower, range->lowerLen, mode);
  const Key hiKey = KeyFromBytes(range->upper, range->upperLen, mode);
  const bool orders = valueKey.orders();
  const std::vector<uint16_t> a = MaskedOrders(valueKey);
  const std::vector<uint16_t> u = upperBuilt ? MaskedOrders(upperKey) : a;
  const std::vector<uint16_t> l = MaskedOrders(loKey);
  const std::vector<uint16_t> h = MaskedOrders(hiKey);
  // The common beginning of all four strings says nothing about the share. For keys "abca" to
  // "abcz" and the value "abcm", i becomes 3 and only the last characters are turned into numbers.
  const size_t limit = std::min({a.size(), u.size(), l.size(), h.size()});
  size_t i = 0;
  while (i < limit && a[i] == u[i] && a[i] == l[i] && a[i] == h[i]) ++i;
  // The width of one key on the scale of the estimate numbers, which differs between orders and
  // plain bytes. It plays the part that 1 plays for integers.
  const double base = orders ? 0x100000 : 128;
  const double na = Number(a, i, orders), nb = Number(u, i, orders);
  const double nl = Number(l, i, orders), nh = Number(h, i, orders);
  double count = Count(op, nl, nh, na, nb, base);
  // When the numbers tie at an end of the range, the character order decides, and a value on the
  // inner side of that end, or equal to it, is credited with one key width instead of nothing.
  if (count == 0) {
    if ((op & kLess) && nl == nb && Lexical(u, l) >= 0) count += base;
    if ((op & kGreater) && nh == na && Lexical(h, a) <= 0 ) count += base;
  }
  const double size = nh - nl + base;
  // The parts can add up to more than the range, hence the cap at 1.0.
  return size > 0 ? std::min(count / size, 1.0) : 0.0;
}

}  // namespace

// Sets only the EvalAndBound slot. The template arguments have to match the stored form of the
// row, since they fix how many bytes of a key are copied and decoded.
void FillBounds(OdTypeEntry& e, int row) {
  switch (row) {
    // Char is read as signed and byte as unsigned although both use the same codec; with the wrong
    // type, keys from 128 upwards would land on the wrong side of the range.
    case OdT_CHAR: e.EvalAndBound = NumberBound<int8_t, CharStore>; break;
    case OdT_BYTE: e.EvalAndBound = NumberBound<uint8_t, CharStore>; break;
    case OdT_SHORT: e.EvalAndBound = NumberBound<int16_t, ShortStore>; break;
    case OdT_WORD: e.EvalAndBound = NumberBound<uint16_t, ShortStore>; break;
    case OdT_LONG: e.EvalAndBound = NumberBound<int32_t, LongStore>; break;
    case OdT_DWORD:
    case OdT_BLOCKID: e.EvalAndBound = NumberBound<uint32_t, LongStore>; break;
    case OdT_INT:
    // These rows have separate store and load functions in the table, so decoding a stored key
    // takes the load one.
    case OdT_ENUM: e.EvalAndBound = NumberBound<int32_t, IntLoad>; break;
    case OdT_UNSIGNED: e.EvalAndBound = NumberBound<uint32_t, UnsignedLoad>; break;
    case OdT_DOUBLE: e.EvalAndBound = NumberBound<double, DoubleStore>; break;
    case OdT_FLOAT:
    // The interval is estimated as a plain 4-byte float, with the same function as the float row.
    case OdT_D_INTERVAL: e.EvalAndBound = NumberBound<float, FloatStore>; break;
    case OdT_STRING:
    // Both string rows share one evaluation, which loads stored values through the OdT_STRING row.
    case kOlderStringRow: e.EvalAndBound = StringBound; break;
    case OdT_DATE: e.EvalAndBound = DateBound; break;
    // The arguments are the key size in bytes, the number function, whether the option bits of op
    // are cleared, and whether a missing key range counts as 0 to 0.
    case OdT_TIME: e.EvalAndBound = MappedBound<3, TimeNumber, true, true>; break;
    case OdT_OBJID: e.EvalAndBound = MappedBound<10, ObjIdNumber, false, true>; break;
    case OdT_CLASSID: e.EvalAndBound = ClassIdBound; break;
    case OdT_REF: e.EvalAndBound = RefBound; break;
    case OdT_DATETIME: e.EvalAndBound = MappedBound<7, DateTimeNumber, true, true>; break;
    case OdT_ISTRING: e.EvalAndBound = IStringBound<false>; break;
    case OdT_CASEISTRING: e.EvalAndBound = IStringBound<true>; break;
    case OdT_D_DATE: e.EvalAndBound = StdDateBound; break;
    case OdT_D_TIME: e.EvalAndBound = StdTimeBound; break;
    case OdT_D_TIMESTAMP: e.EvalAndBound = StampBound; break;
    // Leaves op unchanged and, unlike the other mapped rows, returns 0.0 at once when there is no
    // key range.
    case OdT_INT64: e.EvalAndBound = MappedBound<8, Int64Number, false, false>; break;
    case OdT_BOOL: e.EvalAndBound = BoolBound; break;
    default: break;  // the blob has its own
  }
}

}  // namespace odtypes_detail
