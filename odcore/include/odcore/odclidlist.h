// Lists of the base classes already handled while the base classes of a class are walked
// recursively, so that a base reached through several paths of multiple inheritance is handled
// once: OdClidList keeps class numbers (the storage manager's walk over stored reference data),
// OdClassIdentifierList whole class identities (gathering inherited members). Entries keep the
// order they were added in, without duplicates; both grow by 32 entries when full.
#pragma once

#include <odcore/odclassident.h>
#include <odcore/odcore_export.h>

#include <odtypes/odobjid.h>

#include <cstdint>

class ODCORE_EXPORT OdClidList {
public:
    // Empty, with room for 32 entries.
    OdClidList();
    ~OdClidList();

    // 1 when the class number of classId is listed, else 0 (versions are not compared).
    int Contains(const OdClassId& classId) const;
    // -1 when the class number is listed already; otherwise appends it and returns 0.
    int Add(const OdClassId& classId);

    int32_t GetCount() const { return count; }
    int32_t GetCapacity() const { return capacity; }
    // The class number at an index below GetCount().
    uint16_t At(int32_t index) const { return ids[index]; }

    OdClidList(const OdClidList&) = delete;
    OdClidList& operator=(const OdClidList&) = delete;

private:
    int32_t capacity;
    int32_t count = 0;
    uint16_t* ids;
};

class ODCORE_EXPORT OdClassIdentifierList {
public:
    OdClassIdentifierList();
    ~OdClassIdentifierList();

    // 1 when an equal identity (operator==: number, version, and schema of a user class) is
    // listed, else 0.
    int Contains(const OdClassIdentifier& identity) const;
    // -1 when an equal identity is listed already; otherwise appends it and returns 0.
    int Add(const OdClassIdentifier& identity);

    int32_t GetCount() const { return count; }
    int32_t GetCapacity() const { return capacity; }
    const OdClassIdentifier& At(int32_t index) const { return items[index]; }

    OdClassIdentifierList(const OdClassIdentifierList&) = delete;
    OdClassIdentifierList& operator=(const OdClassIdentifierList&) = delete;

private:
    int32_t capacity;
    int32_t count = 0;
    OdClassIdentifier* items;
};
