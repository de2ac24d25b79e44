// Class identity across databases: a local class id (class number and version) plus the name of
// the schema that defines the class. Class numbers 100 to 65300 are user classes, whose identity
// includes the schema; every other number is a system class, the same in every schema.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odobjid.h>

#include <cstdint>

class OdString;

// Bounds of the user class numbers (both included).
inline constexpr uint16_t OdFIRST_USER_CLASS = 100;
inline constexpr uint16_t OdLAST_USER_CLASS = 65300;
// The highest class number of the kernel's own system classes (the parameter set's).
inline constexpr uint16_t OdLAST_SYSTEM_CLASS = 54;

// Non-zero for a user class number (100 to 65300).
ODCORE_EXPORT int IsUserClassId(unsigned short classNumber);
ODCORE_EXPORT int IsUserClassId(const OdClassId* classId);
// Non-zero when the class number is not above that of the parameter set (54): a class of the
// kernel itself, which may be assigned against the transaction behaviour.
ODCORE_EXPORT int IsSystemClassId(const OdClassId* classId);
// ---- the other class-id ranges of a dictionary (odclassdictopen.cpp) ----
// Non-zero for the kernel's users, groups, individuals and rights (71 to 89).
ODCORE_EXPORT int IsInternalClassId(const OdClassId* classId);
// Non-zero for the kernel's other persistent classes: every id that is no system, internal or
// user id (so also every id above 65300).
ODCORE_EXPORT int IsToolClassId(const OdClassId* classId);
// Non-zero for the further application ids 65501 to 65534.
ODCORE_EXPORT int IsReservedUserClassId(const OdClassId* classId);

class ODCORE_EXPORT OdClassIdentifier {
public:
    // Class number 0, version 0, no schema.
    OdClassIdentifier() = default;
    OdClassIdentifier(const OdClassIdentifier&) = default;
    // Note the order: the version comes first, then the class number. The schema name is not
    // owned and must outlive the identity (null: made without a dictionary).
    OdClassIdentifier(unsigned short version, unsigned short classNumber, const OdString* schema)
        : localClassId(classNumber, version), schema(schema) {}
    // Releases nothing: the schema name belongs to its dictionary.
    ~OdClassIdentifier() = default;

    // Copies the schema pointer and the local class id.
    OdClassIdentifier& operator=(const OdClassIdentifier&) = default;

    const OdClassId& GetLocalClassId() const { return localClassId; }
    // The schema name; without a schema a shared empty string, never null.
    const OdString& GetSchemaName() const;
    const OdString* GetSchema() const { return schema; }

    // Same class number and version and, for a user class, the same schema (SameClass).
    bool operator==(const OdClassIdentifier& other) const;
    bool operator!=(const OdClassIdentifier& other) const { return !(*this == other); }
    // As operator== without comparing the versions.
    bool EqualWithoutVersion(const OdClassIdentifier& other) const;
    // The schema comparison alone: 1 when both hold the same schema-name object (none on both
    // sides included) or their names are equal texts (a missing schema counts as the empty
    // name); else 0.
    int16_t SameClass(const OdClassIdentifier& other) const;

private:
    OdClassId localClassId;
    const OdString* schema = nullptr;
};

// The identity of "no class" (class number 0, version 0, no schema): what references, sets and
// value sets of no particular class answer.
ODCORE_EXPORT extern const OdClassIdentifier _OdNoClassIdentifier;
