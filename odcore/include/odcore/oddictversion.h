// The dictionary version record: which state of its schema dictionary a database was last
// written with. Kept in the root record of every data file, in the server's database directory
// and in dictionaries; carried by the client/server layer.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/oddate.h>

#include <cstdint>

class ODCORE_EXPORT OdDictVersInfo {
public:
    // Both date-times all zero (every component 0), the three words 0.
    OdDictVersInfo();
    OdDictVersInfo(const OdDictVersInfo& other);
    ~OdDictVersInfo() = default;

    OdDictVersInfo& operator=(const OdDictVersInfo& other);
    // 1 when both date-times and the three words are equal, else 0.
    int operator==(const OdDictVersInfo& other) const;
    int operator!=(const OdDictVersInfo& other) const { return *this == other ? 0 : 1; }

    OdDateTime creation;       // creation of the dictionary
    OdDateTime revisionTime;   // last revision of the dictionary
    uint16_t revision = 0;
    uint16_t indexVersion = 0;
    uint16_t structureVersion = 0;
};

// The all-zero date-time (year, month, day, hour, minute and second 0).
ODCORE_EXPORT OdDateTime OdZeroDateTime();
