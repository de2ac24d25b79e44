// The local date and time.
#pragma once

#include <odbasics/odbasics_export.h>

#include <cstdint>

struct bdate {
    int16_t year;  // full year, e.g. 2024
    uint8_t month; // 1..12
    uint8_t day;   // 1..31
};

struct btime {
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    int32_t timezone;  // seconds west of UTC (standard time), as the C library keeps it
};

// Fill the record from the local clock.
ODBASICS_EXPORT void bksgetdate(bdate* date);
ODBASICS_EXPORT void bksgettime(btime* time);
