// Construction, destruction, assignment and copying of values known only from their description:
// four walkers over the member layout (OdObjectWalker subclasses) and four free functions that
// apply them to a run of values. They build and take down the data blocks of generic objects
// (odgeneric.h) and the values of embedded classes without compiled code.
//
// The copying walkers walk the source; the destination of every source address is
//   source address - source start + destination start,
// so source and destination must have the same layout. Basic values go through the walker's
// type manager (per-type functions where it has them, plain bytes otherwise); arrays of basic
// values are handled in one call per member. A class marked canonic, or one without compiled
// value functions in its factory row (fields 6 to 9; 1 counts as none), is walked member by
// member. Nothing is undone on error: values handled before it stay as they are.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odwalker.h>

class OdBase;
class OdBasicContainer;
class OdMetaType;

// Result codes of the generic value functions.
inline constexpr int OdERR_GENERIC_NULL = -2002;       // no database, destination or source; a
                                                       // type of no handled kind
inline constexpr int OdERR_GENERIC_NO_TYPE = -2003;    // a copying function without type
inline constexpr int OdERR_GENERIC_NO_ELEMENT = -2006; // element class of an embedded set missing
inline constexpr int OdERR_GENERIC_CREATE = -2014;     // invalid type code, access method, set type
inline constexpr int OdERR_GENERIC_MISMATCH = -2099;   // sets of different element sizes

// Constructs the values in zero-filled memory; lazy references and sets it makes belong to base.
class ODCORE_EXPORT OdCanonicConstructor : public OdObjectWalker {
public:
    OdCanonicConstructor(OdBase* base, OdTypeMgr* typeMgr);
    ~OdCanonicConstructor() override;

    // A basic-type member: one HandleBaseType with its item count; others the base walk.
    int HandleMember(void* address, OdMember* member) override;
    // -2014 for a code the type manager does not know; the per-type constructor for count values
    // (0 counts as 1).
    int HandleBaseType(void* address, char typeCode, unsigned long count) override;
    // Stores null.
    int HandleOdObjectPtr(OdObject** slot, OdMetaPersClass* cls) override;
    int HandleEmbeddedObject(void* address, OdMetaClass* cls) override;
    int HandleOnDemand(OdOnDemand* ref, OdMetaOnDemand* type) override;
    int HandleTypeSet(OdSet* set, OdMetaTypeSet* type) override;
    int HandleNonPersClassSet(OdSet* set, OdMetaNonPersClassSet* type) override;
    int HandlePersClassSet(OdObjectSet* set, OdMetaPersClassSet* type) override;
    int HandleOnDemandSet(OdObjectSet* set, OdMetaOnDemandSet* type) override;
    // The empty representation of a generic container (container is its data block) by the
    // description's set type: 1 an OdBasicList, 2 an OdBasicTree, each on a new node pool sized
    // for the element and owned by the representation from then on; 3 an OdBasicArray; another
    // set type, or a compiled container (which builds its own), nothing (0). -2014 for an
    // element type a generic container cannot hold or when the pool cannot be had.
    int HandlePersContainer(OdObject* container, OdMetaPersContainer* type) override;

    OdBase* GetDatabase() const { return database; }

private:
    OdBase* database;
};

// Destroys values in place; the memory stays. Objects pointed to are forgotten once.
class ODCORE_EXPORT OdCanonicDestructor : public OdObjectWalker {
public:
    explicit OdCanonicDestructor(OdTypeMgr* typeMgr);
    ~OdCanonicDestructor() override;

    int HandleMember(void* address, OdMember* member) override;
    int HandleBaseType(void* address, char typeCode, unsigned long count) override;
    int HandleOdObjectPtr(OdObject** slot, OdMetaPersClass* cls) override;
    int HandleEmbeddedObject(void* address, OdMetaClass* cls) override;
    int HandleOnDemand(OdOnDemand* ref, OdMetaOnDemand* type) override;
    int HandleTypeSet(OdSet* set, OdMetaTypeSet* type) override;
    int HandleNonPersClassSet(OdSet* set, OdMetaNonPersClassSet* type) override;
    int HandlePersClassSet(OdObjectSet* set, OdMetaPersClassSet* type) override;
    int HandleOnDemandSet(OdObjectSet* set, OdMetaOnDemandSet* type) override;
    // Destroys every element of a generic container's representation, then the representation
    // (memory kept) and its node pool (nothing for a compiled container). Without element
    // description the elements get no destructor calls, the representation still goes, and the
    // result is -2014.
    int HandlePersContainer(OdObject* container, OdMetaPersContainer* type) override;
    // Clears the set, then runs its destructor (memory kept) for set types 1 to 3.
    virtual int DestroyValueSet(OdSet* set, OdMetaType* type);
};

// The shared part of the two copying walkers: source and destination starts and the destination
// of the member being handled.
class ODCORE_EXPORT OdCanonicCopyWalker : public OdObjectWalker {
public:
    OdCanonicCopyWalker(OdTypeMgr* typeMgr, void* sourceStart, void* destinationStart);
    ~OdCanonicCopyWalker() override;

    // A basic-type member: its value (or, with a code the type manager does not know, its bytes)
    // in one call; others set the current destination, then the base walk.
    int HandleMember(void* source, OdMember* member) override;
    // Each array element sets the current destination first.
    int HandleArrayElement(void* source, OdMember* member, unsigned long index) override;
    // The per-type assignment (or copy) for count values, else the bytes; -2014 for an unknown
    // code.
    int HandleBaseType(void* source, char typeCode, unsigned long count) override;
    int HandleEmbeddedObject(void* source, OdMetaClass* cls) override;

    void SetStarts(void* sourceStart, void* destinationStart);
    // The destination of a source address.
    void* Destination(const void* source) const;

protected:
    // Assignment walkers use the assign function, copy walkers the copy function (field 8 or 9
    // of the factory row, the type manager's AssignmentPtrGet or CopyPtrGet).
    virtual bool Copies() const = 0;
    // The source value of the current destination (a stored pointer for pointer members).
    void* const* CurrentSourceSlot() const;
    // Appends copies of the elements of a value set of basic values to dest.
    int AppendTypeSetElements(OdSet* dest, OdSet* src, OdMetaTypeSet* type);
    // Replaces the elements of dest with those of src (both of embedded objects).
    int FillNonPersClassSet(OdSet* dest, OdSet* src, OdMetaNonPersClassSet* type);
    int FillPersClassSet(OdObjectSet* dest, OdObjectSet* src, OdMetaPersClassSet* type);
    int FillOnDemandSet(OdObjectSet* dest, OdObjectSet* src, OdMetaOnDemandSet* type);
    // Replaces the elements of a container's representation with copies of the source's, in
    // order; the destination takes the source's database. -2014 without element description,
    // the error of reserving an element or of copying one (the elements copied before stay).
    int FillPersContainer(OdBasicContainer* dest, OdBasicContainer* src, OdMetaPersContainer* type);

    void* sourceStart;
    void* destinationStart;
    void* currentDestination = nullptr;
};

// Assigns values to existing values of the same layout.
class ODCORE_EXPORT OdCanonicAssignment : public OdCanonicCopyWalker {
public:
    OdCanonicAssignment(OdTypeMgr* typeMgr, void* sourceStart, void* destinationStart);
    ~OdCanonicAssignment() override;

    // Both values then share the object: the old destination object is forgotten, the source
    // object remembered (nothing when they are the same).
    int HandleOdObjectPtr(OdObject** slot, OdMetaPersClass* cls) override;
    int HandleOnDemand(OdOnDemand* ref, OdMetaOnDemand* type) override;
    // -2014 for an unknown element code, -2099 for another element size (destination unchanged).
    int HandleTypeSet(OdSet* set, OdMetaTypeSet* type) override;
    // -2099 without element class.
    int HandleNonPersClassSet(OdSet* set, OdMetaNonPersClassSet* type) override;
    // -2014 unless item access method 2 and set type 1 to 3.
    int HandlePersClassSet(OdObjectSet* set, OdMetaPersClassSet* type) override;
    // -2014 unless set type 1 to 3.
    int HandleOnDemandSet(OdObjectSet* set, OdMetaOnDemandSet* type) override;
    // The destination container's elements are destroyed and replaced by copies of the source's.
    int HandlePersContainer(OdObject* container, OdMetaPersContainer* type) override;

protected:
    bool Copies() const override { return false; }
};

// Constructs values as copies of values of the same layout.
class ODCORE_EXPORT OdCanonicCopyConstructor : public OdCanonicCopyWalker {
public:
    OdCanonicCopyConstructor(OdTypeMgr* typeMgr, void* sourceStart, void* destinationStart);
    ~OdCanonicCopyConstructor() override;

    // The destination takes the source pointer and remembers its object.
    int HandleOdObjectPtr(OdObject** slot, OdMetaPersClass* cls) override;
    int HandleOnDemand(OdOnDemand* ref, OdMetaOnDemand* type) override;
    int HandleTypeSet(OdSet* set, OdMetaTypeSet* type) override;
    // The other sets: an empty destination made by the constructor walker, then filled as the
    // assignment does.
    int HandleNonPersClassSet(OdSet* set, OdMetaNonPersClassSet* type) override;
    int HandlePersClassSet(OdObjectSet* set, OdMetaPersClassSet* type) override;
    int HandleOnDemandSet(OdObjectSet* set, OdMetaOnDemandSet* type) override;
    // An empty representation made by the constructor walker, then filled with copies.
    int HandlePersContainer(OdObject* container, OdMetaPersContainer* type) override;

protected:
    bool Copies() const override { return true; }
};

// ---- the free functions: count values of type, each the type's memory size apart. The type is
// narrowed once: persistent class (place holds objects), other class (place holds blocks), lazy
// reference, basic type; anything else -2002. 0 or the first error. ----

// The type manager is base's, or the process default without base.
ODCORE_EXPORT int CanonicConstructor(OdBase* base, OdMetaType* type, void* place,
                                     unsigned long count);
ODCORE_EXPORT int CanonicDestructor(OdBase* base, OdMetaType* type, void* place,
                                    unsigned long count);
// sameSource not 0: every destination value is made from the one source value. -2002 for a
// null base, destination or source; -2003 for a null type.
ODCORE_EXPORT int CanonicAssignment(OdBase* base, OdMetaType* type, void* dest, void* src,
                                    unsigned long count, int sameSource);
ODCORE_EXPORT int CanonicCopyConstructor(OdBase* base, OdMetaType* type, void* dest, void* src,
                                         unsigned long count, int sameSource);
