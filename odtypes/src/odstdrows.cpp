// Type-table rows of the standard date, time, time-stamp and interval values.
#include <odbasics/codec.h>
#include <odtypes/odstddate.h>

#include "odrows.h"

namespace odtypes_detail {

namespace {

template <typename T, int32_t (*StoreFn)(void*, const T*, uint8_t, uint32_t)>
int32_t StoreRow(void* destination, const void* source, uint8_t mode, uint32_t count) {
  if (!destination || (!source && count)) return OdERR_ILLEGAL_PARAM;
  return StoreFn(destination, static_cast<const T*>(source), mode, count);
}

template <typename T, int32_t (*LoadFn)(T*, const void*, uint8_t, uint32_t)>
int32_t LoadRow(void* destination, const void* source, uint8_t mode, uint32_t count) {
  if (!source || (!destination && count)) return OdERR_ILLEGAL_PARAM;
  return LoadFn(static_cast<T*>(destination), source, mode, count);
}

template <typename T, int Row, int32_t Size>
OdTypeEntry StdRow(const char* name, OdTypeStoreFunc store, OdTypeLoadFunc load,
                   OdTypeCmpFunc compare, const char* format) {
  return OdTypeEntry{name,
                     ValueCreate<T>,
                     ValueDelete<T>,
                     store,
                     load,
                     FixedNullSize<Size>,
                     FixedSize<Size>,
                     FixedMemFileSize<Size>,
                     compare,
                     BoundsNotBuilt,
                     nullptr,
                     nullptr,
                     ValueConstruct<T>,
                     ValueDestruct,
                     ValueAssign<T>,
                     ValueCopy<T>,
                     FixedTranslateOf<Row>,
                     format,
                     nullptr,
                     nullptr,
                     static_cast<uint16_t>(sizeof(T)),
                     1};
}

}  // namespace

OdTypeEntry StdDateRow() {
  return StdRow<d_Date, OdT_D_DATE, 4>("d_Date", StoreRow<d_Date, d_DateStore>,
                                       LoadRow<d_Date, d_DateLoad>, d_DateCompare, "%a %b %e");
}

OdTypeEntry StdTimeRow() {
  return StdRow<d_Time, OdT_D_TIME, 6>("d_Time", StoreRow<d_Time, d_TimeStore>,
                                       LoadRow<d_Time, d_TimeLoad>, d_TimeCompare, "%I:%M:%S %p");
}

OdTypeEntry StdTimestampRow() {
  return StdRow<d_Timestamp, OdT_D_TIMESTAMP, 10>(
      "d_Timestamp", StoreRow<d_Timestamp, d_TimestampStore>,
      LoadRow<d_Timestamp, d_TimestampLoad>, d_TimestampCompare, "%a %b %e %I:%M:%S %p");
}

// The interval is one float: sizes, comparison and Translate are those of the float row.
OdTypeEntry StdIntervalRow() {
  OdTypeEntry e = StdRow<d_Interval, OdT_D_INTERVAL, 4>("d_Interval", FloatStore, FloatStore,
                                                        FloatCompare,
                                                        "%e days, %I hours, %M minutes, %S seconds");
  e.Translate = FixedTranslateOf<OdT_FLOAT>;
  return e;
}

void CompleteRow(OdTypeEntry& entry, int row) {
  FillBounds(entry, row);
  FillPrintScan(entry, row);
  FillValueList(entry, row);
}

}  // namespace odtypes_detail
