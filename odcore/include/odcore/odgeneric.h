// Generic (canonic) objects: the in-memory form of objects, lazy references and sets of classes
// that are not compiled into the program. Member values lie in a data block laid out from the
// class description alone (each layout entry at the class's memory size so far, rounded up to a
// multiple of 4), so walkers, buffer readers and writers, index extractors and the member
// accessor work on them through GetBaseAddress as on compiled objects. One generic class per
// kind of value, parametrised by the description it is made for; each keeps the identity of
// what it stands for (CanonicClassIdentifier).
//
// The kernel reaches the makers through CanonicFactoryTable, which this library installs when it
// is loaded (OdSetCanonicMakers): OdMetaType::MakeObject calls them for a description without
// compiled maker when its dictionary allows generic access. Construction, destruction,
// assignment and copying of the values inside a block are the generic walkers of
// odgenericwalkers.h.
#pragma once

#include <odcore/odallset.h>
#include <odcore/odcore_export.h>
#include <odcore/odmeta.h>
#include <odcore/odobject.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odondset.h>
#include <odcore/odset.h>

#include <cstdint>

class OdMetaPersClass;
class OdMetaPersContainer;
class OdMetaNonPersClass;
class OdBasicContainer;
class OdMetaOnDemand;
class OdMetaPersClassSet;
class OdMetaOnDemandSet;
class OdMetaTypeSet;
class OdMetaNonPersClassSet;
class OdMetaClass;
class OdTypeMgr;

// "the requested object could not be created"
inline constexpr int OdERR_NOT_CREATED = -2014;

// The number of bytes that round size up to a multiple of 4 (0 for a multiple of 4).
ODCORE_EXPORT int CanonicPadding(int size);
// The identity of the described class: its class id with the name of its dictionary as schema.
// A null description gives the invalid identity (class 0, version 0, no schema); a description
// whose database is no dictionary is an internal error (reported, invalid identity).
ODCORE_EXPORT void CanonicClassIdentifier(OdMetaType* type, OdClassIdentifier& result);

// The generic form of an object of a persistent class. The data block is owned; all member
// offsets of the description count from it.
class ODCORE_EXPORT OdCanonicObject : public OdObject {
public:
    // The OdObject load constructor; no data block yet (CanonicMakeObject builds it). The
    // object takes the description's handle.
    OdCanonicObject(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple, OdMetaPersClass* type);
    // Destroys the member values through the description (when it can be had), also for an
    // object that never got an identity, then frees the block.
    ~OdCanonicObject() override;
    OdCanonicObject(const OdCanonicObject&) = delete;
    OdCanonicObject& operator=(const OdCanonicObject&) = delete;

    const OdClassIdentifier& GetClassIdentifier() const override { return classIdentifier; }
    void* GetBaseAddress() override { return data; }
    // The object itself, for any identity.
    void* GetAddressPoint(const OdClassIdentifier& identity) const override;
    void* GetStartAddress() override { return data; }

    // Builds the data block from the description: a zero-filled block of the class's memory
    // size with its members constructed. 0; -2014 without type manager, for a memory size of 0
    // with members, or when the block cannot be had; the constructor walk's error (the block
    // is freed again). On failure data and data size are 0.
    int BuildDataBlock(OdMetaPersClass* type);
    uint32_t GetDataSize() const { return dataSize; }
    void* GetData() const { return data; }

private:
    uint32_t dataSize = 0;
    unsigned char* data = nullptr;
    OdClassIdentifier classIdentifier;
};

// The generic form of an object of a persistent container class: the class's own members
// followed by the container of elements, both in one owned data block:
//
//   offset                         size                    contents
//   0                              classpartsize           the class part (generic layout)
//   classpartsize                  CanonicPadding of it    padding to a multiple of 4; together
//                                                          the header, canonicHeaderSize bytes
//   canonicHeaderSize rounded to 8 the representation      OdBasicList (set type 1), OdBasicTree
//                                                          (2) or OdBasicArray (3)
//
// The data size is the description's memory size. Elements are values of the element type
// (an embedded class, a basic type or a lazy reference) in the representation's own storage;
// list and tree nodes come from a node pool that belongs to the representation. A generic
// container keeps no representation address or node pool of its own: GetRepAddress stays null,
// and the description finds the representation behind the header
// (OdMetaPersContainer::GetContainerAddress of the data block).
class ODCORE_EXPORT OdCanonicPersContainer : public OdObject {
public:
    // The OdObject load constructor and the identities of the container and element classes;
    // no data block yet (CanonicMakePersContainer builds it). The object takes the
    // description's handle.
    OdCanonicPersContainer(OdMetaPersContainer* type, OdBase* base, OdObjId* id,
                           OdPtr2SurrTuple*& tuple);
    // Takes down the class members, the elements and the representation with its node pool
    // through the description (when it can be had), then frees the block.
    ~OdCanonicPersContainer() override;
    OdCanonicPersContainer(const OdCanonicPersContainer&) = delete;
    OdCanonicPersContainer& operator=(const OdCanonicPersContainer&) = delete;

    const OdClassIdentifier& GetClassIdentifier() const override { return classIdentifier; }
    // The identity of the element class.
    virtual const OdClassIdentifier& GetDescIdentifier() const { return descIdentifier; }
    void* GetBaseAddress() override { return data; }
    void* GetStartAddress() override { return data; }

    // Builds the data block: zero-filled, the class members constructed, then the empty
    // representation of the set type. 0; -2014 without type manager, for an element type that
    // cannot be held (none, a persistent class, a set), a description not prepared as a generic
    // container, a set type outside 1..3 (also reported as an internal error), or when memory
    // runs out; the constructor walk's error. On failure data and data size are 0.
    int BuildDataBlock(OdMetaPersContainer* type);
    uint32_t GetDataSize() const { return dataSize; }
    void* GetData() const { return data; }
    // The representation inside the block; null without block.
    OdBasicContainer* GetContainer() const;

private:
    unsigned char* data = nullptr;
    uint32_t dataSize = 0;
    uint32_t representationOffset = 0;
    OdClassIdentifier classIdentifier;
    OdClassIdentifier descIdentifier;
};

// The generic lazy reference: a plain OdOnDemand with the identities of its type and target.
class ODCORE_EXPORT OdCanonicOnDemand : public OdOnDemand {
public:
    OdCanonicOnDemand(OdMetaOnDemand* type, OdBase* base);
    ~OdCanonicOnDemand() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return classIdentifier; }
    const OdClassIdentifier& GetDescIdentifier() const override { return descIdentifier; }

private:
    OdClassIdentifier classIdentifier;
    OdClassIdentifier descIdentifier;
};

// The generic set of persistent objects (elements by pointer).
class ODCORE_EXPORT OdCanonicObjectSet : public OdObjectSet {
public:
    OdCanonicObjectSet(OdMetaPersClassSet* type, OdBase* base, int capacity,
                       OdTransaction* trans);
    ~OdCanonicObjectSet() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return classIdentifier; }
    const OdClassIdentifier& GetDescIdentifier() const override { return descIdentifier; }

private:
    OdClassIdentifier classIdentifier;
    OdClassIdentifier descIdentifier;
};

// The generic set of lazy references (whole references in its element store).
class ODCORE_EXPORT OdCanonicOnDemandSet : public OdOnDemandSet {
public:
    OdCanonicOnDemandSet(OdMetaOnDemandSet* type, OdBase* base, int capacity);
    ~OdCanonicOnDemandSet() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return classIdentifier; }
    const OdClassIdentifier& GetDescIdentifier() const override { return descIdentifier; }

private:
    OdClassIdentifier classIdentifier;
    OdClassIdentifier descIdentifier;
};

// Generic value sets of basic values or embedded objects, set types 1, 2 and 3.
class ODCORE_EXPORT OdCanonicCSet : public OdCSet {
public:
    OdCanonicCSet(OdMetaType* type, uint16_t elementSize, OdAccessMethod method, OdBase* base,
                  int capacity);
    ~OdCanonicCSet() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return classIdentifier; }
    const OdClassIdentifier& GetDescIdentifier() const override { return descIdentifier; }

private:
    OdClassIdentifier classIdentifier;
    OdClassIdentifier descIdentifier;
};

class ODCORE_EXPORT OdCanonicLSet : public OdLSet {
public:
    OdCanonicLSet(OdMetaType* type, uint16_t elementSize, OdAccessMethod method, OdBase* base,
                  int capacity);
    ~OdCanonicLSet() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return classIdentifier; }
    const OdClassIdentifier& GetDescIdentifier() const override { return descIdentifier; }

private:
    OdClassIdentifier classIdentifier;
    OdClassIdentifier descIdentifier;
};

class ODCORE_EXPORT OdCanonicHSet : public OdHSet {
public:
    OdCanonicHSet(OdMetaType* type, uint16_t elementSize, OdAccessMethod method, OdBase* base,
                  int capacity);
    ~OdCanonicHSet() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return classIdentifier; }
    const OdClassIdentifier& GetDescIdentifier() const override { return descIdentifier; }

private:
    OdClassIdentifier classIdentifier;
    OdClassIdentifier descIdentifier;
};

// The generic extent of a persistent class (compiled or not): an OdAllSet whose element class is
// the described class. It keeps that class's identity only: GetClassIdentifier stays the object
// set's, GetDescIdentifier answers the described class.
class ODCORE_EXPORT OdCanonicAllSet : public OdAllSet {
public:
    // An unbound extent of the class in base, seen through base's current transaction.
    OdCanonicAllSet(OdMetaPersClass* type, OdBase* base);
    ~OdCanonicAllSet() override;
    const OdClassIdentifier& GetDescIdentifier() const override { return descIdentifier; }

private:
    OdClassIdentifier descIdentifier;
};

// ---- makers: each returns the made object or null. place is memory of the caller (null: the
// maker allocates); what a maker allocated it frees again on failure, caller memory never. ----

// An OdCanonicObject with its data block built; null (the object destroyed) when the block
// cannot be built.
ODCORE_EXPORT void* CanonicMakeObject(OdMetaPersClass* type, OdBase* base, OdObjId* id,
                                      OdPtr2SurrTuple*& tuple, void* place);
// An OdCanonicAllSet of the class; null for null.
ODCORE_EXPORT void* CanonicMakeAllSet(OdMetaPersClass* type, OdBase* base, void* place);
ODCORE_EXPORT void* CanonicMakeOnDemand(OdMetaOnDemand* type, OdBase* base, void* place);
ODCORE_EXPORT void* CanonicMakeObjectSet(OdMetaPersClassSet* type, OdBase* base, void* place);
ODCORE_EXPORT void* CanonicMakeOnDemandSet(OdMetaOnDemandSet* type, OdBase* base, void* place);
// An OdCanonicPersContainer with its data block built; null when the element type cannot be
// resolved or the block cannot be built (the object is destroyed then).
ODCORE_EXPORT void* CanonicMakePersContainer(OdMetaPersContainer* type, OdBase* base, OdObjId* id,
                                             OdPtr2SurrTuple*& tuple, void* place);
// A value set of basic values by the description's settype (1 C, 2 L, 3 H) with the element
// size of the type manager, set up for the element type code. Null without type manager, for
// a type code it does not know and for another set type.
ODCORE_EXPORT void* CanonicMakeTypeSet(OdMetaTypeSet* type, OdBase* base, OdTypeMgr* typeMgr,
                                       void* place);
// A value set of embedded objects held in place (item access method 1 only), element size the
// element class's memory size. Null for another access method, a missing element class or
// another set type.
ODCORE_EXPORT void* CanonicMakeNonPersClassSet(OdMetaNonPersClassSet* type, OdBase* base,
                                               void* place);
// A bare data block of an embedded class with its members constructed (allocated with
// ::operator new when place is null); null when the construction fails.
ODCORE_EXPORT void* CanonicMakeValue(OdMetaNonPersClass* type, OdBase* base, void* place);
// The offset of the next member in the generic layout: the class's memory size so far rounded
// up to a multiple of 4, for a class in link state 1 or 4; -1 otherwise and for null.
ODCORE_EXPORT int32_t CanonicMemberOffset(OdMetaClass* type);

// The table of generic makers and sizes the library installs.
ODCORE_EXPORT extern const OdCanonicMakers CanonicFactoryTable;
