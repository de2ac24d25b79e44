// Footprints of objects that left their database. A transfer between databases (move, copy,
// check-out, check-in) records per object one OdFootPrint (where it was, where it is now) in the
// operation's OdFootPrintList; references to an object already transferred are rewritten from
// the list while the records are written. After a move the old record of each object is
// replaced by an OdPersistentFootPrint under the old identity: whoever loads the old reference
// later is told -2204 and handed the new reference (OdMgr::Get).
//
// A list belongs to one operation (or one workspace) and is not shared between threads.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odobject.h>

#include <odbasics/odvarray.h>
#include <odtypes/odobjid.h>

#include <cstdint>

class OdPtr2SurrTuple;

// Old and new reference of one transferred object. Copied by value.
class ODCORE_EXPORT OdFootPrint {
public:
    // Both references null.
    OdFootPrint() = default;
    OdFootPrint(const OdRef& oldRef, const OdRef& newRef) : oldRef(oldRef), newRef(newRef) {}

    OdRef oldRef;  // database number, object id and class id in the source
    OdRef newRef;  // the same in the destination
};

// The footprints of one operation in insertion order (an OdLList of OdFootPrint, initial room
// for 10). Find scans from the first footprint: a transfer of n objects costs up to n
// comparisons per reference.
class ODCORE_EXPORT OdFootPrintList : public OdLList {
public:
    OdFootPrintList();
    ~OdFootPrintList() override;

    // Appends a copy: 0 or the list's error (-501 out of memory).
    int Append(const OdFootPrint& footPrint);
    // Copies the footprint at position: 0, or -502 past the end.
    int Get(uint32_t position, OdFootPrint& footPrint) const;
    // The first footprint whose old reference equals oldRef (OdRef::operator==): 0 and, when
    // position is given, its position; -502 when there is none (position is not written).
    int Find(const OdRef& oldRef, uint32_t* position) const;
    // Find, then Get at the position found: the first non-zero result.
    int Get(const OdRef& oldRef, OdFootPrint& footPrint) const;
};

// The stored placeholder of a moved object: it keeps the old object identity and holds the
// reference the object has now. Kernel class 99 (version 0, no schema).
class ODCORE_EXPORT OdPersistentFootPrint : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;

    // A transient footprint; newRef null.
    OdPersistentFootPrint() = default;
    // The loading constructor of the kernel's factory table; newRef null (all fields zero).
    OdPersistentFootPrint(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    ~OdPersistentFootPrint() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

    // The byte offset of own member `member` (0: newRef) when identity is this class's; 0 for
    // any other identity. The int and pointer arguments are not used.
    static int32_t OdOffsets(const OdClassIdentifier* identity, int level, int member, void* sample);

    OdRef newRef;  // where the object that once had this identity lives now
};

// What the object manager does with an object it got: when it is a footprint, ref receives its
// new reference, the footprint is released (the link count the caller held), object becomes
// null and the result is -2204 ("object moved to another database"); any other object: 0.
ODCORE_EXPORT int OdTakeFootPrint(OdObject*& object, OdRef& ref);
