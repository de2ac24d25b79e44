// The map between in-memory objects and object ids: one tuple per loaded or newly created object,
// sorted by object id, with the object's address and the object manager's bookkeeping. The object
// manager keeps one map per database; a transaction resource keeps one in its object space, a
// reference-counted holder that several resources may share. Lookups are binary searches; the
// position of the last Search or Insert spares the search of a Remove that follows it.
#pragma once

#include <odcore/odcore_export.h>

#include <odbasics/odvarray.h>
#include <odtypes/odobjid.h>

#include <cstdint>
#include <memory>

class OdObject;
class OdMetaTypeHandle;

inline constexpr int OdERR_OBJECT_NOT_ASSIGNED = -2012;  // "object is not assigned"
// storedVersion of an object that has no stored record yet.
inline constexpr uint16_t OdNOT_STORED_VERSION = 0xFFFF;

// One object of the map; owned by the map.
class ODCORE_EXPORT OdPtr2SurrTuple {
public:
    OdPtr2SurrTuple(const OdObjId& id, OdObject* object) : id(id), object(object) {}

    OdObjId id;
    OdObject* object = nullptr;
    OdMetaTypeHandle* classHandle = nullptr;  // null: none cached
    uint16_t inWork = 0;                      // 1 while the manager loads, stores or moves it
    uint16_t storedVersion = OdNOT_STORED_VERSION;
    uint16_t properties = 0;
};

class ODCORE_EXPORT OdPtr2Surr : public SortList {
public:
    OdPtr2Surr();
    // Deletes every tuple.
    ~OdPtr2Surr() override;

    // Found: the tuple and status 0; not found: null, status -1 and the insertion position.
    // Returns the position and remembers it as the last position.
    int Search(const OdObjId& id, OdPtr2SurrTuple*& tuple, int& status);
    // The same answer without touching the last position.
    int IsInList(const OdObjId& id, OdPtr2SurrTuple*& tuple, int& status) const;
    // Makes a tuple for the pair, inserts it at its sorted place (after equal ids) and hands it
    // back; the place becomes the last position. 0, or the list's error (no tuple then).
    int Insert(const OdObjId& id, OdObject* object, OdPtr2SurrTuple*& tuple);
    // Removes and deletes the tuple of exactly this pair: 0, or -2012.
    int Remove(const OdObjId& id, OdObject* object);
    // Forgets every cached class handle; 0.
    int ClearClassHandles();
    // The tuple at a position, or null.
    OdPtr2SurrTuple* At(uint32_t position) const;
    int GetLastPosition() const { return lastPosition; }

private:
    // The position and tuple of exactly this pair: 0, or -2012 (tuple null).
    int FindPair(const OdObjId& id, OdObject* object, uint32_t& position,
                 OdPtr2SurrTuple*& tuple);
    // The binary search of the sorted list: the position of an equal id (order 0), or where the
    // id would go (order -1).
    uint32_t Place(const OdObjId& id, int& order) const;
    int lastPosition = -1;
    // The tuple of the last Remove, made over by the next Insert: a walk that loads an object,
    // lets it go and loads the next allocates no tuple per object.
    std::unique_ptr<OdPtr2SurrTuple> spare;
};

// A reference-counted map shared by transaction resources; the last Release deletes it.
class ODCORE_EXPORT OdObjectSpace {
public:
    OdObjectSpace() = default;
    virtual ~OdObjectSpace();
    OdObjectSpace(const OdObjectSpace&) = delete;
    OdObjectSpace& operator=(const OdObjectSpace&) = delete;

    uint16_t AddRef() { return ++users; }
    // 0 when not counted (nothing happens); otherwise the new count, deleting the space at 0.
    uint16_t Release();
    uint16_t GetUsers() const { return users; }

    OdPtr2Surr map;

private:
    uint16_t users = 0;
};
