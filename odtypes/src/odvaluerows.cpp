// Type-table rows of the date and time values, the 64-bit integer and the boolean.
#include <cstring>
#include <string>

#include <odbasics/codec.h>
#include <odtypes/odboolean.h>
#include <odtypes/oddate.h>
#include <odtypes/odint64.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypcmp.h>

#include "odrows.h"

using namespace odtypes_detail;

namespace {

// ---- 64-bit integers: the low word, then the high word ----------------------------------------

int32_t Int64Store(void* destination, const OdInt64* source, uint8_t mode, uint32_t count) {
  auto* out = static_cast<unsigned char*>(destination);
  for (uint32_t i = 0; i < count; ++i, out += 8) {
    const uint32_t low = source[i].GetLow();
    const int32_t high = source[i].GetHigh();
    // The mode is applied to each half on its own, so the low word stays in front whatever the
    // mode is.
    LongStore(out, &low, mode, 1);
    LongStore(out + 4, &high, mode, 1);
  }
  // The result is the number of bytes written, 8 for each value: 24 for three.
  return static_cast<int32_t>(8 * count);
}

int32_t Int64Load(OdInt64* destination, const void* source, uint8_t mode, uint32_t count) {
  const auto* in = static_cast<const unsigned char*>(source);
  for (uint32_t i = 0; i < count; ++i, in += 8) {
    // Both halves are collected in locals first, because OdInt64 is built from the complete pair.
    uint32_t low = 0;
    int32_t high = 0;
    LongStore(&low, in, mode, 1);
    LongStore(&high, in + 4, mode, 1);
    destination[i] = OdInt64(low, high);
  }
  return static_cast<int32_t>(8 * count);
}

// ---- booleans ----------------------------------------------------------------------------------

OdString& BooleanPrint(OdString& out, const void* value, const char*, uint32_t) {
  if (!value) return out;
  OdString text(OdCS_DEFAULT, OdLANG_DEFAULT);
  // The value is read as one byte, and any nonzero byte prints as TRUE.
  text = *static_cast<const uint8_t*>(value) ? "TRUE" : "FALSE";
  out = text;
  return out;
}

void* BooleanScan(void* value, const OdString& in, const char*, uint32_t) {
  if (!value) return nullptr;
  OdString copy(in);
  // StrGet reads 8-bit text, so a 16-bit text is converted first, in a copy because the input is
  // const.
  if (OdIs16BitCodeSet(copy.GetCodeSet())) copy.SetCodeSet(OdCS_ANSI);
  const std::string text = copy.StrGet();
  // The match is exact, with no trimming and no other mixtures of case: "True" or " 1" gives
  // false. Text that is not recognized is no error, and the value is still set.
  const bool yes = text == "T" || text == "t" || text == "TRUE" || text == "true" || text == "1";
  *static_cast<OdBoolean*>(value) = yes ? 1 : 0;
  return value;
}

}  // namespace

namespace odtypes_detail {

OdTypeEntry DateRow() {
  return FixedValueRow<OdDate, OdT_DATE, 4>("OdDate", StoreRow<OdDate, OdDateStore>,
                                            LoadRow<OdDate, OdDateLoad>, DateCompare,
                                            "%a %e.%b %Y");
}
OdTypeEntry TimeRow() {
  return FixedValueRow<OdTime, OdT_TIME, 3>("OdTime", StoreRow<OdTime, OdTimeStore>,
                                            LoadRow<OdTime, OdTimeLoad>, TimeCompare,
                                            "%I:%M:%S %p");
}
OdTypeEntry DateTimeRow() {
  // The 7 is the sum of the 4 of the date row and the 3 of the time row, and the format joins
  // their two formats in the same order.
  return FixedValueRow<OdDateTime, OdT_DATETIME, 7>(
      "OdDateTime", StoreRow<OdDateTime, OdDateTimeStore>, LoadRow<OdDateTime, OdDateTimeLoad>,
      DaTimeCompare, "%a %e.%b %Y %I:%M:%S %p");
}
OdTypeEntry Int64Row() {
  // The 8 must match what Int64Store and Int64Load move for each value.
  return FixedValueRow<OdInt64, OdT_INT64, 8>("OdInt64", StoreRow<OdInt64, Int64Store>,
                                              LoadRow<OdInt64, Int64Load>, Int64Compare, "%S");
}
OdTypeEntry BooleanRow() {
  // CharStore serves both directions, as a boolean takes a single byte. The two functions assigned
  // afterwards replace the general print and scan, and they ignore the format, so "noop" has no
  // effect on them.
  OdTypeEntry e =
      FixedValueRow<OdBoolean, OdT_BOOL, 1>("bool", CharStore, CharStore, BooleanCompare, "noop");
  e.PrintToString = BooleanPrint;
  e.ScanFromString = BooleanScan;
  return e;
}

}  // namespace odtypes_detail
