// The process-wide date, time, date-time and interval formats with which query literals of those
// types are tested and built, and with which program values are written into query texts.
//
//   format        default               directives  type ids
//   date          "%m/%d/%Y"            3           12 OdDate, 22 d_Date
//   time          "%H:%M:%S"            3           13 OdTime, 23 d_Time
//   date-time     "%m/%d/%Y %H:%M:%S"   6           19 OdDateTime, 24 d_Timestamp
//   interval      "%d %H:%M:%S"         4           25 d_Interval
//
// A replacement is accepted only with as many "%" directives as the default and only the
// characters blank % - . / : H M S Y d e m y. Validation codes: 0 accepted, 1 another number of
// directives, 2 a character outside the set, 3 the default has no directive.
//
// Every thread sees the same four settings. Each is guarded by a lock of its own and Get hands
// out a copy, so Set and Reset never free a text another thread is reading.
#pragma once

#include <odquery/odquery_export.h>

#include <odtypes/odstring.h>

#include <cstdint>
#include <memory>
#include <mutex>

class ODQUERY_EXPORT OdOqlFormat {
public:
    explicit OdOqlFormat(const char* defaultFormat);
    ~OdOqlFormat();
    OdOqlFormat(const OdOqlFormat&) = delete;
    OdOqlFormat& operator=(const OdOqlFormat&) = delete;

    // A copy of the replacement when one is set, else of the default.
    OdString Get() const;
    // Validate; on 0 the format becomes the replacement. The validation code; a rejected format
    // leaves the setting as it was.
    int Set(const OdString& format);
    // Back to the default.
    void Reset();
    // The validation code of format (see above).
    int Validate(const OdString& format);
    // The number of "%" characters; 0 for an empty text.
    static int CountDirectives(const OdString& format);
    const OdString& GetDefault() const { return Default; }

private:
    int ValidateLocked(const OdString& format);

    mutable std::mutex Lock;
    int32_t DirectiveCount;
    OdString Default;
    std::unique_ptr<OdString> Current;  // null while the default is in force
};

// The four process-wide settings.
ODQUERY_EXPORT OdOqlFormat& OdOqlDateFormat();
ODQUERY_EXPORT OdOqlFormat& OdOqlTimeFormat();
ODQUERY_EXPORT OdOqlFormat& OdOqlDateTimeFormat();
ODQUERY_EXPORT OdOqlFormat& OdOqlIntervalFormat();
