// The object manager of one open database as persistent objects, references and sets use it: the
// map of in-memory objects of the current transaction resource, loading, storing, deleting and
// refreshing objects, and the lock and watch requests it forwards to the database's
// administration object. The storage manager implements these operations.
#pragma once

#include <odcore/odcallback.h>
#include <odcore/odcore_export.h>

#include <cstdint>

class OdBase;
class OdObject;
class OdObjId;
class OdRef;
class OdLockSpec;
class OdObjectState;
class OdPtr2SurrTuple;

class ODCORE_EXPORT OdMgr {
public:
    virtual ~OdMgr();

    // Critical section 11 of the database's thread manager.
    virtual void BeginCriticalSection() = 0;
    virtual void EndCriticalSection() = 0;

    // An object in memory comes with one more link count, otherwise it is read, activated and
    // comes with the count 1 of its construction; lock and watch are applied. -2204 with ref
    // replaced by the new reference when the stored record is a footprint.
    virtual int Get(OdObject*& object, OdRef& ref, OdBase* base, OdLockSpec* lock,
                    OdWatchSpec* watch) = 0;
    // Writes the object and, by depth, what it reaches. -2015, -2003, -2001 or the storage's error.
    virtual int Store(OdObject* object, OdDepthMode depth) = 0;
    // Deletes the stored object of the reference (-2204 as Get), or of the object.
    virtual int Delete(OdRef& ref, OdDepthMode depth, OdBase* base) = 0;
    virtual int DeleteObject(OdObject* object, OdDepthMode depth) = 0;
    // Re-reads an in-memory object into the same object; 0 when it is not in memory.
    virtual int Refresh(OdRef& ref) = 0;

    // Gives the object the next object id when it has none and enters it in the map.
    virtual int AssignObjId(OdObject* object, OdPtr2SurrTuple*& tuple) = 0;
    // Tells the administration object to forget the object and removes it from the map.
    virtual int Drop(OdObject* object) = 0;
    // Non-zero when an object with that id is in the map; object receives it.
    virtual int IsInMemory(const OdObjId& id, OdObject*& object, OdPtr2SurrTuple** tuple) const = 0;

    // Forwarded to the administration object; 0 or an error.
    virtual int Lock(OdRef& ref, OdLockSpec* spec) = 0;
    virtual int Unlock(OdRef& ref, OdLockSpec* spec) = 0;
    virtual int Watch(OdRef& ref, OdWatchSpec* spec) = 0;
    virtual int UnsetWatch(OdRef& ref, OdWatchSpec* spec) = 0;
    // Register and unregister a watch callback in the process registry, under section 11.
    virtual int RegisterCallback(OdWatchSpec* spec) = 0;
    virtual int UnregisterCallback(OdWatchSpec* spec) = 0;

    // The administration object's answers: non-zero when the reference is stored; the locks and
    // watches held on an object; opening (delta > 0) and closing (delta < 0) a collect phase.
    virtual int IsStored(const OdRef& ref) = 0;
    virtual int GetObjectInfo(OdRef& ref, OdObjectState& state) = 0;
    virtual int Collect(int modes, int delta) = 0;
};
