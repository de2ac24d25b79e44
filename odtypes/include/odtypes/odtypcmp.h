#pragma once
// The compare functions of the type table. Each compares count values element by element, as
// in-memory values (mode 8) or in their stored bytes (mode 1: host order; any other mode: the
// byte order the mode gives), and stops at the first non-zero result. length1 and length2 are
// the bytes available behind each pointer (0: count values, for strings no limit). status is
// set to 0, to 2101 when a buffer ends before count values were compared or a string had to be
// cut, or to -2999 for a cut string longer than 253 bytes. flags is the compare operation of the
// string and date compares.
#include <cstdint>

#include <odtypes/odtypes_export.h>

#define OD_DECLARE_TYPE_COMPARE(name)                                                       \
  ODTYPES_EXPORT int name(uint8_t mode, int32_t length1, const void* value1, int32_t length2, \
                          const void* value2, uint16_t flags, uint32_t count, int& status)

// Numbers: -1, 0 or 1.
OD_DECLARE_TYPE_COMPARE(CharCompare);      // signed 8-bit
OD_DECLARE_TYPE_COMPARE(ByteCompare);      // unsigned 8-bit
OD_DECLARE_TYPE_COMPARE(ShortCompare);     // signed 16-bit
OD_DECLARE_TYPE_COMPARE(WordCompare);      // unsigned 16-bit
OD_DECLARE_TYPE_COMPARE(IntCompare);       // signed 32-bit ("int", "enum")
OD_DECLARE_TYPE_COMPARE(UnsignedCompare);  // unsigned 32-bit
OD_DECLARE_TYPE_COMPARE(LongCompare);      // signed 32-bit
OD_DECLARE_TYPE_COMPARE(DwordCompare);     // unsigned 32-bit ("OdDWord", "BlockId")
// Floating point: -1 unless the first is greater than or equal to the second (a NaN gives -1).
OD_DECLARE_TYPE_COMPARE(FloatCompare);
OD_DECLARE_TYPE_COMPARE(DoubleCompare);
OD_DECLARE_TYPE_COMPARE(Int64Compare);    // signed 64-bit
OD_DECLARE_TYPE_COMPARE(BooleanCompare);  // false before true; any non-zero byte is true

// OdString values: the collation comparison with flags as the compare operation; stored values
// in the current or the older form, index keys of collation orders.
OD_DECLARE_TYPE_COMPARE(StringCompare);
// OdIString and OdCaseIString values by their sort keys; the second text may be a pattern.
OD_DECLARE_TYPE_COMPARE(OdIStringCompare);
OD_DECLARE_TYPE_COMPARE(OdCaseIStringCompare);

// Dates: in memory the field difference of OdDate's three-way comparison; stored -1, 0 or 1 with
// -1 wildcards in the second value's fields unless flags has 0x10.
OD_DECLARE_TYPE_COMPARE(DateCompare);
// Times: in memory OdTime's comparison; stored the three bytes unsigned.
OD_DECLARE_TYPE_COMPARE(TimeCompare);
// Date-times: in memory OdDateTime's comparison; stored the year signed, then five bytes signed.
OD_DECLARE_TYPE_COMPARE(DaTimeCompare);

#undef OD_DECLARE_TYPE_COMPARE
