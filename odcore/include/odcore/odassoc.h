// Factory associations of applications and the kernel's version information.
#pragma once

#include <odcore/odcore_export.h>

#include <cstdint>

class OdString;
class OdFactoryTab;
class OdDateTime;

// Registers an application's class factory table under its dictionary name with the time its
// schema was built. The kernel's own association (no name, no table, no time) is made when the
// library is loaded, so it is always the first of the process list.
class ODCORE_EXPORT OdAssoc {
public:
    // buildTime "YYYY-MM-DD hh:mm:ss" (any separators), may be null (all time fields 0).
    OdAssoc(const OdString* name, OdFactoryTab* factoryTable, const char* buildTime);
    ~OdAssoc();  // removes the association from the list

    static OdAssoc* GetFirstAssoc();
    OdAssoc* GetNext() const { return next; }

    OdAssoc* next = nullptr;
    const OdString* name;
    OdFactoryTab* factoryTable;
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;

    OdAssoc(const OdAssoc&) = delete;
    OdAssoc& operator=(const OdAssoc&) = delete;

private:
    void Register();
};

// Compiler text, compiler number, version text "ODAX 5.1.9.49 " and build date "Aug 12 1999";
// each out pointer may be null.
ODCORE_EXPORT void GetOdVersionInfo(char** compiler, uint32_t* compilerNumber, char** version,
                                    char** buildDate);

// ---- finding the factory table of a dictionary (odassocfind.cpp) ----
// The factory table registered under name in the association list from first on: the table of
// the first association of that name. The tables of every association of that name are chained
// through the link field of each table's end row, in list order, so that one walk over the
// result reaches them all. Without any association (first null): a static empty table and error
// 0. An empty name: error -2002 and null. With stamp given, the first association of that name
// whose build time differs ends the walk with error -2073. Null when no name matches. error
// (may be null) receives the error, 0 when none.
ODCORE_EXPORT OdFactoryTab* OdAssocFindName(OdAssoc* first, const OdString& name,
                                            const OdDateTime* stamp, int* error);

// ---- association names (odassocfind.cpp) ----
// Whether two association (schema) names name the same association: equal texts, or equal but
// for one path separator ('/' or '\\') that ends the longer, as a dictionary's drive-and-
// directory name ("dict/") ends while the name an application registers ("dict") does not.
ODCORE_EXPORT bool OdSameAssocName(const OdString& first, const OdString& second);
