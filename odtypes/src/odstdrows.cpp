// Type-table rows of the standard date, time, time-stamp and interval values.
#include <odbasics/codec.h>
#include <odtypes/odstddate.h>

#include "odrows.h"

namespace odtypes_detail {

OdTypeEntry StdDateRow() {
  return FixedValueRow<d_Date, OdT_D_DATE, 4>("d_Date", StoreRow<d_Date, d_DateStore>,
                                              LoadRow<d_Date, d_DateLoad>, d_DateCompare,
                                              "%a %b %e");
}

OdTypeEntry StdTimeRow() {
  return FixedValueRow<d_Time, OdT_D_TIME, 6>("d_Time", StoreRow<d_Time, d_TimeStore>,
                                              LoadRow<d_Time, d_TimeLoad>, d_TimeCompare,
                                              "%I:%M:%S %p");
}

OdTypeEntry StdTimestampRow() {
  return FixedValueRow<d_Timestamp, OdT_D_TIMESTAMP, 10>(
      "d_Timestamp", StoreRow<d_Timestamp, d_TimestampStore>, LoadRow<d_Timestamp, d_TimestampLoad>,
      d_TimestampCompare, "%a %b %e %I:%M:%S %p");
}

// The interval is one float: sizes, comparison and Translate are those of the float row.
OdTypeEntry StdIntervalRow() {
  OdTypeEntry e = FixedValueRow<d_Interval, OdT_D_INTERVAL, 4>(
      "d_Interval", FloatStore, FloatStore, FloatCompare,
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
