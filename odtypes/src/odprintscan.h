#pragma once
// Printing and scanning of values (private to odtypes): the date-time engine shared by the date
// and time rows, the checked printf/scanf formats of the numeric and string rows, and the filler
// that puts the print and scan operations into the rows of the type table.
#include <cstdint>
#include <string>

#include <odtypes/odtypeentry.h>

class OdString;

namespace odtypes_detail {

// The fields that the date-time printer and scanner work on.
struct DaTimeFields {
  int year = 0;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// A valid date-time: a day of its month and a time of day within the field widths.
bool DaTimeValid(const DaTimeFields& f);
// The text of the fields under the format; "illegal date/time format" for invalid fields.
// interval: the fields are a duration: no check, and %I prints the hour as it is.
std::string DaTimePrint(const DaTimeFields& f, const char* format, bool interval = false);
// Scans the text with the format into fields that start as year 0, month 1, day 1, 00:00:00;
// fields that do not form a valid date-time come back as those start values (not so for an
// interval).
DaTimeFields DaTimeScan(const std::string& text, const char* format, bool interval = false);

// An 8-bit copy of the string's text (16-bit texts converted to code set 1).
std::string EightBit(const OdString& s);
// A string of the code set and language holding exactly the given 8-bit bytes.
OdString RawText(const std::string& bytes, uint8_t codeSet, uint8_t language);

// Puts the print and scan operations of the row into the entry.
void FillPrintScan(OdTypeEntry& entry, int row);

}  // namespace odtypes_detail
