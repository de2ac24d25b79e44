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

    // Appends the pointer whatever the subclass's virtual Append does (the dictionary's own
    // way of filling its sets): the list's result, -2998 without list.
    int DictAppend(OdObject* obj);
    // Empties the list without touching the element objects: 0, -2998 without list.
    int RemoveAll();
};

class OdMember;
class OdInherit;
class OdMemberParam;
class OdIndexDesc;
class OdIndexMP;
class OdIdxEntry;
class OdMetaTypeHandle;

// The typed dictionary sets: one per element class, all of set kind 1 (OdCSET) with flag 0.
// Their typed Append goes straight to the list (DictAppend); Get is baseGet without lock and
// watch. The virtual Append of an object is the object set's own (with flag 1) for the stored
// sets, and -2998 for the transient ones (member parameters, index member paths) and for class
// sets; the virtual Append of a lazy reference is -2998 everywhere.
#define OD_DICT_SET_COMMON(Name, Element)                                          \
public:                                                                             \
    static const OdClassIdentifier ClassIdentifier;                                 \
    explicit Name(OdBase* base = nullptr);                                          \
    ~Name() override;                                                               \
    const OdClassIdentifier& GetClassIdentifier() const override;                   \
    const OdClassIdentifier& GetDescIdentifier() const override;                    \
    using OdDictSet::Append;                                                        \
    int Append(Element* element);                                                   \
    int Get(Element*& element, long pos = 0, OdSeekMode mode = OdCURRENT);          \
    int Append(OdObject* obj, int flag = 0) override;                               \
    int Append(OdOnDemand& ref) override;

class ODCORE_EXPORT OdMemberCSetIndirect : public OdDictSet {
    OD_DICT_SET_COMMON(OdMemberCSetIndirect, OdMember)
};

class ODCORE_EXPORT OdInheritCSetIndirect : public OdDictSet {
    OD_DICT_SET_COMMON(OdInheritCSetIndirect, OdInherit)
};

class ODCORE_EXPORT OdMemberParamCSetIndirect : public OdDictSet {
    OD_DICT_SET_COMMON(OdMemberParamCSetIndirect, OdMemberParam)
public:
    // Walks from position 0 for the entry of the member whose identifier is key (what
    // OdMetaClass::GetMemberId answers): 0 with the match in param; -2005 at the end (param
    // then holds the last element fetched, null for an empty set).
    int Find(OdMemberParam*& param, const void* key);
};

class ODCORE_EXPORT OdIndexDescCSetIndirect : public OdDictSet {
    OD_DICT_SET_COMMON(OdIndexDescCSetIndirect, OdIndexDesc)
};

class ODCORE_EXPORT OdIndexMPCSetIndirect : public OdDictSet {
    OD_DICT_SET_COMMON(OdIndexMPCSetIndirect, OdIndexMP)
public:
    // The last path (walking from the end) that belongs to the class of handle and whose index
    // service is serviceName; an empty name becomes "ZIV-Index-Service" (the caller's string
    // is changed). 0 with the match in path, or 0 with path unchanged when none matches; a
    // failing Get ends the walk with its code.
    int Find(OdIndexMP*& path, OdMetaTypeHandle*& handle, OdString& serviceName);
};

class ODCORE_EXPORT OdIdxEntryCSetIndirect : public OdDictSet {
    OD_DICT_SET_COMMON(OdIdxEntryCSetIndirect, OdIdxEntry)
};

class OdMetaClass;
class ODCORE_EXPORT OdMetaClassCSetIndirect : public OdDictSet {
public:
    static const OdClassIdentifier ClassIdentifier;
    explicit OdMetaClassCSetIndirect(OdBase* base = nullptr);
    ~OdMetaClassCSetIndirect() override;
    const OdClassIdentifier& GetClassIdentifier() const override;
    const OdClassIdentifier& GetDescIdentifier() const override;
    int Append(OdObject* obj, int flag = 0) override;  // -2998
    int Append(OdOnDemand& ref) override;              // -2998
};
#undef OD_DICT_SET_COMMON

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
