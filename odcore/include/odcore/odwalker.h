// Visiting objects through their class descriptions, and acting on descriptions by kind.
//
// OdObjectWalker walks the stored members of an object in memory through the member layout of
// its class (OdMetaClass::memberParams) and hands every value to the handler of its kind. The
// visit is a double dispatch: the walker asks a member to Walk, the member asks its type
// description or the walker's handler of its kind, the type description asks the handler of its
// own kind. The base class descends into everything it meets; subclasses override handlers to
// do real work. Handler results: 0 success, negative error (ends the walk), positive warning.
// -2002 null argument or an object that is not persistent, -2006 a description the walk needs is
// missing; -2005 (end of a set or list) never leaves a class walk, an array or a set handler.
//
// The functors visit one description with the handler of its exact kind; every base handler
// forwards to the handler of the next more general kind, the most general does nothing.
#pragma once

#include <odcore/odcore_export.h>

#include <cstdint>
#include <unordered_set>

class OdTypeMgr;
class OdObject;
class OdOnDemand;
class OdSet;
class OdObjectSet;
class OdMember;
class OdMemberParam;
class OdClassMember;
class OdPersClassMember;
class OdNonPersClassMember;
class OdOnDemandMember;
class OdTypeMember;
class OdContainerMember;
class OdPersContainerMember;
class OdMetaType;
class OdMetaClass;
class OdMetaPersClass;
class OdMetaNonPersClass;
class OdMetaPersContainer;
class OdMetaOnDemand;
class OdMetaContainer;
class OdMetaSet;
class OdMetaClassSet;
class OdMetaPersClassSet;
class OdMetaNonPersClassSet;
class OdMetaTypeSet;
class OdMetaOnDemandSet;
class OdMetaContainerSet;
class OdMetaBasicType;
class OdIdxEntry;
class OdIdxMemberEntry;
class OdIdxClassEntry;
class OdIdxCompoundEntry;
class OdIdxFulltextEntry;
class OdIndexMP;

class ODCORE_EXPORT OdObjectWalker {
public:
    // The type manager validates the element types of value sets (null: value sets are not
    // visited); the range starts as 0..65535.
    explicit OdObjectWalker(OdTypeMgr* typeMgr = nullptr);
    OdObjectWalker(const OdObjectWalker&) = delete;
    OdObjectWalker& operator=(const OdObjectWalker&) = delete;
    virtual ~OdObjectWalker();

    // Member-layout entries first .. last-1 of a walked class are visited (inherited entries
    // count first).
    virtual void SetRange(unsigned short firstEntry, unsigned short lastEntry);
    // An object in memory at its start address: the class's Walk.
    virtual int operator()(OdMetaClass* cls, void* address);
    // A persistent object: -2002 unless cls is persistent; else the class walk from the
    // object's member base.
    virtual int operator()(OdMetaClass* cls, OdObject* object);

    // One member whose storage begins at address; arrays go element by element with the stride
    // memsize / NumArrItems, any non-zero result ends them (-2005 reported as 0).
    virtual int HandleMember(void* address, OdMember* member);
    virtual int HandleArrayElement(void* address, OdMember* member, unsigned long index);
    // A basic value of the type manager's type code (count 0: one value of a member).
    virtual int HandleBaseType(void* address, char typeCode, unsigned long count);
    // A pointer to a persistent object; the handler may put another object (or null) into the
    // slot, which the member then takes. The base walker descends once into every object it
    // meets during one walk (a cycle ends at the object met before).
    virtual int HandleOdObjectPtr(OdObject** slot, OdMetaPersClass* cls);
    virtual int HandleEmbeddedObject(void* address, OdMetaClass* cls);
    // A lazy reference: one without target gives 0 and loads nothing; else the target is loaded
    // without lock and watch, handed to HandleOdObjectPtr and released.
    virtual int HandleOnDemand(OdOnDemand* ref, OdMetaOnDemand* type);
    virtual int HandleTypeSet(OdSet* set, OdMetaTypeSet* type);
    virtual int HandleNonPersClassSet(OdSet* set, OdMetaNonPersClassSet* type);
    // Every element is visited; the element handler's results do not end the loop.
    virtual int HandlePersClassSet(OdObjectSet* set, OdMetaPersClassSet* type);
    // An on-demand set is an object set whose elements are fetched as references.
    virtual int HandleOnDemandSet(OdObjectSet* set, OdMetaOnDemandSet* type);
    virtual int HandlePersContainer(OdObject* container, OdMetaPersContainer* type);

    OdTypeMgr* GetTypeMgr() const { return typeMgr; }
    unsigned short GetFirst() const { return first; }
    unsigned short GetLast() const { return last; }

protected:
    // Forgets the objects met so far (the base walker's guard against cycles); the outermost
    // entry of a walk does it when it returns.
    void ClearVisited() { visited.clear(); }

private:
    class Scope;
    OdTypeMgr* typeMgr;
    unsigned short first = 0;
    unsigned short last = 0xFFFF;
    std::unordered_set<const void*> visited;  // objects the base handlers descended into
    int depth = 0;                            // nesting of the public entries
};

class ODCORE_EXPORT OdMetaTypeFunctor {
public:
    OdMetaTypeFunctor() = default;
    OdMetaTypeFunctor(const OdMetaTypeFunctor&) = delete;
    OdMetaTypeFunctor& operator=(const OdMetaTypeFunctor&) = delete;
    virtual ~OdMetaTypeFunctor();
    // The description's Accept with this functor; null does nothing.
    virtual void operator()(OdMetaType* type);
    virtual void HandleOdMetaType(OdMetaType*) {}
    virtual void HandleOdMetaClass(OdMetaClass* t);
    virtual void HandleOdMetaPersClass(OdMetaPersClass* t);
    virtual void HandleOdMetaNonPersClass(OdMetaNonPersClass* t);
    virtual void HandleOdMetaPersContainer(OdMetaPersContainer* t);
    virtual void HandleOdMetaOnDemand(OdMetaOnDemand* t);
    virtual void HandleOdMetaContainer(OdMetaContainer* t);
    virtual void HandleOdMetaSet(OdMetaSet* t);
    virtual void HandleOdMetaClassSet(OdMetaClassSet* t);
    virtual void HandleOdMetaPersClassSet(OdMetaPersClassSet* t);
    virtual void HandleOdMetaNonPersClassSet(OdMetaNonPersClassSet* t);
    virtual void HandleOdMetaTypeSet(OdMetaTypeSet* t);
    virtual void HandleOdMetaOnDemandSet(OdMetaOnDemandSet* t);
    // Container sets do not reach it (their Accept calls nothing).
    virtual void HandleOdMetaContainerSet(OdMetaContainerSet* t);
    virtual void HandleOdMetaBasicType(OdMetaBasicType* t);
};

class ODCORE_EXPORT OdMemberFunctor {
public:
    OdMemberFunctor() = default;
    OdMemberFunctor(const OdMemberFunctor&) = delete;
    OdMemberFunctor& operator=(const OdMemberFunctor&) = delete;
    virtual ~OdMemberFunctor();
    virtual void operator()(OdMember* member);
    virtual void HandleOdMember(OdMember*) {}
    virtual void HandleOdClassMember(OdClassMember* m);
    virtual void HandleOdPersClassMember(OdPersClassMember* m);
    virtual void HandleOdNonPersClassMember(OdNonPersClassMember* m);
    virtual void HandleOdOnDemandMember(OdOnDemandMember* m);
    virtual void HandleOdTypeMember(OdTypeMember* m);
    virtual void HandleOdContainerMember(OdContainerMember* m);
    virtual void HandleOdPersContainerMember(OdPersContainerMember* m);

    // The layout entry of the member handed over by OdMetaClass::ForEachMember.
    OdMemberParam* current = nullptr;
};

class ODCORE_EXPORT OdIdxEntryFunctor {
public:
    OdIdxEntryFunctor() = default;
    OdIdxEntryFunctor(const OdIdxEntryFunctor&) = delete;
    OdIdxEntryFunctor& operator=(const OdIdxEntryFunctor&) = delete;
    virtual ~OdIdxEntryFunctor();
    virtual void operator()(OdIdxEntry* entry);
    virtual void HandleOdIdxEntry(OdIdxEntry*) {}
    virtual void HandleOdIdxMemberEntry(OdIdxMemberEntry* e);
    virtual void HandleOdIdxClassEntry(OdIdxClassEntry* e);
    // Applies the functor to each component in order (never to HandleOdIdxEntry).
    virtual void HandleOdIdxCompoundEntry(OdIdxCompoundEntry* e);
    virtual void HandleOdIdxFulltextEntry(OdIdxFulltextEntry* e);

    // The index member path handed over by OdMetaPersClass::ForEachIndexEntry.
    OdIndexMP* current = nullptr;
};
