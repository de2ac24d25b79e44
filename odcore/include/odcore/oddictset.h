// The dictionary's own sets. OdDictSet is the base of the set-valued members of class
// descriptions (members, base relations, member parameters, index descriptions and entries):
// an object set whose element list holds plain object pointers that the dictionary fills
// directly, without transactions, link counts or object-manager round trips. OdClassIdCSet is
// the value set of class ids that records a class's derived classes.
#pragma once

#include <odcore/odclassident.h>
#include <odcore/odcore_export.h>
#include <odcore/odobjset.h>
#include <odcore/odset.h>

class ODCORE_EXPORT OdDictSet : public OdObjectSet {
public:
    // Pointer elements (access method 2) in storage of the set kind, for the database; flag is
    // the storage's capacity; no transaction.
    OdDictSet(OdSetType type, OdBase* base, int flag);
    // Destroys the element list without touching the element objects.
    ~OdDictSet() override;

    // The element's object pointer, neither loaded nor counted (the requests are not used):
    // -2998 without list, -2005 on an empty set or outside it. A fetch from OdCURRENT writes a
    // debug trace.
    int baseGet(OdObject** obj, long pos, OdSeekMode mode, OdLockSpec* lock,
                OdWatchSpec* watch) override;
    // Nothing to give back: 0.
    int Unget(OdObject* obj, OdLockSpec* lock = nullptr, OdWatchSpec* watch = nullptr) override;
    // The pointer joins the list at the current position or at the end; the list's result.
    int Insert(OdObject* obj, int flag = 0) override;
    int Append(OdObject* obj, int flag = 0) override;
    // Delete, then Insert (the new element takes the current position).
    int Put(OdObject* obj, int flag = 0) override;
    // Lazy references have no place here: -2998.
    int Unget(OdOnDemand& ref, OdLockSpec* lock = nullptr, OdWatchSpec* watch = nullptr) override;
    int Insert(OdOnDemand& ref) override;
    int Append(OdOnDemand& ref) override;
    int Put(OdOnDemand& ref) override;
    // Removes the current element; the object is not touched.
    int Delete() override;
    // Forgets every element object once and empties the list: 0 (also for an empty set).
    int Clear() override;
};

class ODCORE_EXPORT OdClassIdCSet : public OdCSet {
public:
    // Kernel class 51, version 0.
    static const OdClassIdentifier ClassIdentifier;

    // Elements of one OdClassId each, held by value, no database.
    OdClassIdCSet();
    ~OdClassIdCSet() override;

    const OdClassIdentifier& GetClassIdentifier() const override;

    // Appends by value; the storage's result.
    int Append(const OdClassId& classId);
    // Copies the element at the current position: 0 or -2005.
    int Get(OdClassId& classId);
};
