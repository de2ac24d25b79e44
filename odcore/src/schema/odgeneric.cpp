// Generic objects, references and sets of classes without compiled code, their makers and the
// table through which the kernel reaches them.
#include <odcore/odgeneric.h>
#include <odcore/odgenericwalkers.h>
#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odbsarray.h>
#include <odcore/odbslist.h>
#include <odcore/odbstree.h>

#include <odbasics/oderror.h>
#include <odtypes/odtypemgr.h>

#include <cstring>
#include <new>

#include "odgenericcontainer_p.h"

namespace {

constexpr const char* kSource = "src/odcanon";

// Null when there is no handle; callers test the result, as the handle itself may also yield no
// description.
OdMetaType* Resolve(OdMetaTypeHandle* handle) { return handle ? handle->GetClassDesc() : nullptr; }

OdClassIdentifier IdentityOf(OdMetaType* type) {
    OdClassIdentifier identity;
    CanonicClassIdentifier(type, identity);
    return identity;
}

// The type manager comes from the dictionary that holds the description, not from the base an
// object is made for. Null when the type has no dictionary.
OdTypeMgr* TypesOfDescription(OdMetaType* type) {
    OdBase* dictionary = type ? type->GetDictionary() : nullptr;
    return dictionary ? dictionary->GetTypeMgr() : nullptr;
}

// Constructs T at place, or allocates it; null when the allocation fails.
template <typename T, typename... Args>
T* Construct(void* place, Args&&... args) {
    // With a place the memory stays the caller's and nothing is allocated; without one the caller
    // owns the new object.
    if (place) return new (place) T(std::forward<Args>(args)...);
    return new (std::nothrow) T(std::forward<Args>(args)...);
}

// A generic object of T with its data block built, or null: an object without its block is
// never handed out (destroyed again; memory the maker allocated is freed, caller memory not).
template <typename T, typename Type, typename... Args>
T* ConstructWithBlock(void* place, Type* type, Args&&... args) {
    T* object = Construct<T>(place, std::forward<Args>(args)...);
    // BuildDataBlock needs a constructed object, so the block is built in this second step. On
    // failure data is still null, and the destructor run below finds no block to free.
    if (!object || object->BuildDataBlock(type) == 0) return object;
    if (place)
        object->~T();
    else
        delete object;
    return nullptr;
}

// A zero-filled block of size bytes (at least one) with the values of the class constructed on
// base: 0, -2014 when memory runs out, or the constructor walk's error (the block freed again).
int NewDataBlock(OdMetaClass* type, OdBase* base, OdTypeMgr* types, uint32_t size,
                 unsigned char*& block) {
    // A size of 0 still yields a one-byte block, so that a null block can stand for "no block" in
    // GetContainer and FreeDataBlock.
    block = new (std::nothrow) unsigned char[size ? size : 1];
    if (!block) return OdERR_NOT_CREATED;
    // Zeroed before the walk, so bytes that no constructor writes, such as padding, have a defined
    // value.
    std::memset(block, 0, size ? size : 1);
    OdCanonicConstructor walker(base, types);
    const int built = walker(type, static_cast<void*>(block));
    // Just negative results count as failure; block is reset so that the owner's data member does
    // not keep a freed address.
    if (built < 0) {
        delete[] block;
        block = nullptr;
        return built;
    }
    return 0;
}

// Takes the values of a data block down through the object's class description (when it can be
// had: otherwise the values are released without their own clean-up) and frees the block.
void FreeDataBlock(OdObject* object, unsigned char*& block) {
    // Covers objects whose block was never built or has already been freed, which makes a second
    // call harmless.
    if (!block) return;
    // The description is fetched through the object's handle, so this has to run while the
    // OdObject part is still alive. Both callers do it in their destructor bodies, before the base
    // destructor.
    if (OdMetaPersClass* type = object->GetMetaType()) {
        OdCanonicDestructor walker(TypesOfDescription(type));
        walker(type, static_cast<void*>(block));
    }
    delete[] block;
    block = nullptr;
}

}  // namespace

// ---- identities --------------------------------------------------------------------------------

int CanonicPadding(int size) {
    // The number of bytes that brings size up to a multiple of 4. For 10 the remainder is 2 and
    // the result 2; for 12 the remainder is 0 and so is the result, where 4 - 0 would add a
    // needless word.
    const int remainder = size % 4;
    return remainder == 0 ? 0 : 4 - remainder;
}

// Writes a result on each path: a missing type quietly gives _OdNoClassIdentifier, while a type
// whose dictionary is missing or is no class dictionary gives the same value and raises an
// assertion as well.
void CanonicClassIdentifier(OdMetaType* type, OdClassIdentifier& result) {
    if (!type) {
        result = _OdNoClassIdentifier;
        return;
    }
    OdBase* database = type->GetDictionary();
    OdClassDict* dict = database ? database->cast2OdClassDict() : nullptr;
    if (!dict) {
        ODAX_assert("(pDict = pMetaType_in->GetBase()->cast2OdClassDict()) != 0", kSource,
                    __LINE__);
        result = _OdNoClassIdentifier;
        return;
    }
    // Class number and version identify the class within its dictionary; the dictionary's logical
    // name is added because the same numbers can occur in another one.
    const OdClassId& id = type->GetDescId();
    result = OdClassIdentifier(id.GetVersion(), id.GetClass(), &dict->GetLogicalName());
}

// ---- OdCanonicObject ---------------------------------------------------------------------------

OdCanonicObject::OdCanonicObject(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple,
                                 OdMetaPersClass* type)
    : OdObject(base, id, tuple) {
    // The handle is what GetMetaType later resolves, and FreeDataBlock depends on that to take the
    // member values down.
    if (type && type->handle) SetMetaTypeHandle(type->handle);
}

OdCanonicObject::~OdCanonicObject() {
    // The member values are taken down whether or not the object ever got an identity: a new
    // object holds strings, sets and references as much as a loaded one.
    FreeDataBlock(this, data);
    dataSize = 0;
}

// The requested class does not matter: a generic object has no compiled base subobjects at other
// addresses, so the object's own address serves for each class.
void* OdCanonicObject::GetAddressPoint(const OdClassIdentifier&) const {
    return const_cast<OdCanonicObject*>(this);
}

// Called once on a freshly constructed object by ConstructWithBlock. Fields are set only after the
// block has been built, so a failed call leaves data null and dataSize untouched.
int OdCanonicObject::BuildDataBlock(OdMetaPersClass* type) {
    OdTypeMgr* types = TypesOfDescription(type);
    if (!type || !types) return OdERR_NOT_CREATED;
    const uint32_t size = type->memSize;
    // Size 0 is accepted for a class without members. When the first member can be fetched, a size
    // of 0 means the layout has not been computed, and constructing members would write past the
    // one-byte block.
    OdMemberParam* first = nullptr;
    if (size == 0 && type->GetMemberParam(first, 0, OdSTART) == 0 && first)
        return OdERR_NOT_CREATED;
    // Members are constructed for the object's own base, but with the type manager of the class's
    // dictionary.
    if (const int built = NewDataBlock(type, GetBase(), types, size, data); built != 0)
        return built;
    dataSize = size;
    CanonicClassIdentifier(type, classIdentifier);
    return 0;
}

// ---- OdCanonicPersContainer --------------------------------------------------------------------

OdCanonicPersContainer::OdCanonicPersContainer(OdMetaPersContainer* type, OdBase* base,
                                               OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdObject(base, id, tuple),
      classIdentifier(IdentityOf(type)),
      descIdentifier(IdentityOf(type ? type->GetLinkDesc() : nullptr)) {
    // Needed for the same reason as in OdCanonicObject: the destructor finds the description
    // through this handle.
    if (type && type->handle) SetMetaTypeHandle(type->handle);
}

OdCanonicPersContainer::~OdCanonicPersContainer() {
    // Members, elements and the representation with its node pool go through the description.
    FreeDataBlock(this, data);
    dataSize = 0;
    representationOffset = 0;
}

// The representation lies inside the data block, behind the members, so the pointer is valid no
// longer than the block. Null before BuildDataBlock has succeeded.
OdBasicContainer* OdCanonicPersContainer::GetContainer() const {
    return data ? reinterpret_cast<OdBasicContainer*>(data + representationOffset) : nullptr;
}

int OdCanonicPersContainer::BuildDataBlock(OdMetaPersContainer* type) {
    OdTypeMgr* types = TypesOfDescription(type);
    if (!type || !types) return OdERR_NOT_CREATED;
    // Depends on the installed maker table and the set type; 0 stands for a set type other than
    // list, tree or array, or for no table.
    const uint32_t representation = odgeneric::RepresentationSize(type->_SetType);
    if (representation == 0) {
        ODAX_assert("container_size != 0", kSource, __LINE__);
        return OdERR_NOT_CREATED;
    }
    // Checked before anything is allocated: elements live as values in the representation's
    // storage, so persistent classes and sets are refused as elements.
    if (!odgeneric::ContainerElementOf(type)) return OdERR_NOT_CREATED;
    // Only a description prepared as a generic container has room for its representation.
    const uint32_t offset = (type->canonicHeaderSize + 7u) & ~7u;
    // The header size is rounded up to a multiple of 8 above. A header of 20 bytes gives (20 + 7)
    // & ~7 = 24, so with a representation of 40 bytes memSize has to be at least 64.
    const uint32_t size = type->memSize;
    // A factory row or a member offset function marks a container with compiled code, whose layout
    // does not follow this rule.
    if (type->factoryRow || type->memberOffsetFn || size < offset + representation)
        return OdERR_NOT_CREATED;
    // The class walk constructs the members, then the representation (HandlePersContainer).
    if (const int built = NewDataBlock(type, GetBase(), types, size, data); built != 0)
        return built;
    dataSize = size;
    // GetContainer adds this offset to data, so it is stored together with the block it belongs
    // to.
    representationOffset = offset;
    return 0;
}

// ---- OdCanonicAllSet ---------------------------------------------------------------------------

OdCanonicAllSet::OdCanonicAllSet(OdMetaPersClass* type, OdBase* base)
    : OdAllSet(base, nullptr), descIdentifier(IdentityOf(type)) {
    // The extent binds to the bucket of the class its element handle names.
    if (type && type->handle) SetMetaTypeHandles(nullptr, type->handle);
}

OdCanonicAllSet::~OdCanonicAllSet() = default;

OdAllSet* OdMetaPersClass::MakeAllSet(OdBase* base) {
    // Classes flagged as having no extent get null, the same answer as when no maker table is
    // installed.
    if (classattr & OdCLASSATTR_NO_EXTENT) return nullptr;
    const OdCanonicMakers* generic = OdGetCanonicMakers();
    // The null place makes the maker allocate, so the caller receives a heap object.
    return generic && generic->makeAllSet ? generic->makeAllSet(this, base, nullptr) : nullptr;
}

// ---- references and sets -----------------------------------------------------------------------

OdCanonicOnDemand::OdCanonicOnDemand(OdMetaOnDemand* type, OdBase* base)
    : OdOnDemand(base),
      classIdentifier(IdentityOf(type)),
      descIdentifier(IdentityOf(type ? type->GetLinkDesc() : nullptr)) {
    // Two handles are passed: the one of the reference type itself and the one of the class it
    // refers to.
    if (type) SetMetaTypeHandles(type->handle, type->refHandle);
}

OdCanonicOnDemand::~OdCanonicOnDemand() = default;

OdCanonicObjectSet::OdCanonicObjectSet(OdMetaPersClassSet* type, OdBase* base, int capacity,
                                       OdTransaction* trans)
    : OdObjectSet(OdINDIRECT, static_cast<OdSetType>(type ? type->settype : 0), base, capacity,
                  trans),
      classIdentifier(IdentityOf(type)),
      descIdentifier(IdentityOf(type ? type->GetLinkDesc() : nullptr)) {
    if (type) SetMetaTypeHandles(type->handle, type->elementHandle);
}

OdCanonicObjectSet::~OdCanonicObjectSet() = default;

OdCanonicOnDemandSet::OdCanonicOnDemandSet(OdMetaOnDemandSet* type, OdBase* base, int capacity)
    : OdOnDemandSet(static_cast<OdSetType>(type ? type->settype : 0), base, capacity),
      classIdentifier(IdentityOf(type)),
      descIdentifier(IdentityOf(type ? type->GetLinkDesc() : nullptr)) {
    if (type) SetMetaTypeHandles(type->handle, type->elementHandle);
}

OdCanonicOnDemandSet::~OdCanonicOnDemandSet() = default;

// Defines constructor and destructor of one value set class. The variable part follows capacity
// directly, with no comma in between, so an extra base argument has to bring its own: the empty
// argument in the hash set's line makes "capacity , nullptr", and the other two add nothing.
#define OD_CANONIC_VALUE_SET(Name, Base, ...)                                                     \
    Name::Name(OdMetaType* type, uint16_t elementSize, OdAccessMethod method, OdBase* base,     \
               int capacity)                                                                     \
        : Base(elementSize, method, base, capacity __VA_ARGS__),                                \
          classIdentifier(IdentityOf(type)),                                                     \
          descIdentifier(IdentityOf(type ? type->GetLinkDesc() : nullptr)) {}                    \
    Name::~Name() = default;

OD_CANONIC_VALUE_SET(OdCanonicCSet, OdCSet)
OD_CANONIC_VALUE_SET(OdCanonicLSet, OdLSet)
OD_CANONIC_VALUE_SET(OdCanonicHSet, OdHSet, , nullptr)

#undef OD_CANONIC_VALUE_SET

// ---- makers ------------------------------------------------------------------------------------

void* CanonicMakeObject(OdMetaPersClass* type, OdBase* base, OdObjId* id,
                        OdPtr2SurrTuple*& tuple, void* place) {
    // Wrong kinds arrive here as null, because the table entries narrow the description with an
    // AsMeta call first.
    if (!type) return nullptr;
    return ConstructWithBlock<OdCanonicObject>(place, type, base, id, tuple, type);
}

void* CanonicMakePersContainer(OdMetaPersContainer* type, OdBase* base, OdObjId* id,
                               OdPtr2SurrTuple*& tuple, void* place) {
    // The link description names the element type; a container without one could not hold values,
    // so it is refused before construction.
    if (!type || !type->GetLinkDesc()) return nullptr;
    return ConstructWithBlock<OdCanonicPersContainer>(place, type, type, base, id, tuple);
}

void* CanonicMakeAllSet(OdMetaPersClass* type, OdBase* base, void* place) {
    if (!type) return nullptr;
    // No data block is involved, so plain construction is enough and null can only mean that
    // memory ran out.
    return Construct<OdCanonicAllSet>(place, type, base);
}

void* CanonicMakeOnDemand(OdMetaOnDemand* type, OdBase* base, void* place) {
    if (!type) return nullptr;
    return Construct<OdCanonicOnDemand>(place, type, base);
}

void* CanonicMakeObjectSet(OdMetaPersClassSet* type, OdBase* base, void* place) {
    if (!type) return nullptr;
    // Starts with capacity 0 and no transaction; the set grows as elements are added.
    return Construct<OdCanonicObjectSet>(place, type, base, 0, nullptr);
}

void* CanonicMakeOnDemandSet(OdMetaOnDemandSet* type, OdBase* base, void* place) {
    if (!type) return nullptr;
    return Construct<OdCanonicOnDemandSet>(place, type, base, 0);
}

namespace {

// Set types 1, 2 and 3 select the array, list and hash variants of the value set classes; another
// number gives null without touching place.
OdSet* MakeGenericValueSet(OdMetaType* type, int32_t settype, uint16_t elementSize,
                           OdAccessMethod method, OdBase* base, void* place) {
    switch (settype) {
        case 1: return Construct<OdCanonicCSet>(place, type, elementSize, method, base, 0);
        case 2: return Construct<OdCanonicLSet>(place, type, elementSize, method, base, 0);
        case 3: return Construct<OdCanonicHSet>(place, type, elementSize, method, base, 0);
        default: return nullptr;
    }
}

}  // namespace

void* CanonicMakeTypeSet(OdMetaTypeSet* type, OdBase* base, OdTypeMgr* typeMgr, void* place) {
    if (!type || !typeMgr) return nullptr;
    const char code = static_cast<char>(type->typeId);
    // The type manager is asked for the element length just below, so an unknown code has to be
    // turned away first.
    if (!OdTypeMgr::IsValidType(code)) return nullptr;
    OdSet* set = MakeGenericValueSet(type, type->settype,
                                     static_cast<uint16_t>(typeMgr->MemLenGet(code, 1)),
                                     static_cast<OdAccessMethod>(type->itemaccmeth), base, place);
    // The constructor received nothing but the element size; the element functions for the type
    // code are installed here, before the set can be used.
    if (set) set->SetupForType(code);
    return set;
}

void* CanonicMakeNonPersClassSet(OdMetaNonPersClassSet* type, OdBase* base, void* place) {
    // Embedded objects are held directly in the slots, and the constructor walker accepts nothing
    // but access method 1 as well.
    if (!type || type->itemaccmeth != 1) return nullptr;
    OdMetaType* element = Resolve(type->elementHandle);
    OdMetaNonPersClass* cls = element ? element->AsMetaNonPersClass() : nullptr;
    if (!cls) return nullptr;
    // Raw memory of the described size, at least one byte. The walker constructs the set in it by
    // placement new, so this function owns the memory until the walker succeeds.
    void* memory = place ? place : ::operator new(type->memSize ? type->memSize : 1, std::nothrow);
    if (!memory) return nullptr;
    // The constructor walker sets the set up for its element class.
    OdCanonicConstructor walker(base, TypesOfDescription(type));
    if (walker.HandleNonPersClassSet(static_cast<OdSet*>(memory), type) != 0) {
        // Memory passed in by the caller is left alone on failure; only the block allocated above
        // goes back.
        if (!place) ::operator delete(memory);
        return nullptr;
    }
    return memory;
}

// Builds one embedded value, in the caller's memory or in a new block.
void* CanonicMakeValue(OdMetaNonPersClass* type, OdBase* base, void* place) {
    if (!type) return nullptr;
    const uint32_t size = type->memSize ? type->memSize : 1;
    void* block = place ? place : ::operator new(size, std::nothrow);
    if (!block) return nullptr;
    // Only a block of its own is zeroed; the caller's memory is handed to the constructor walk as
    // it is.
    if (!place) std::memset(block, 0, size);
    if (CanonicConstructor(base, type, block, 1) != 0) {
        if (!place) ::operator delete(block);
        return nullptr;
    }
    return block;
}

int32_t CanonicMemberOffset(OdMetaClass* type) {
    // Answers -1 unless the link state is 1 or 4, so callers have to test for a negative value
    // before using the result as an offset.
    if (!type || (type->linkState != 1 && type->linkState != 4)) return -1;
    const auto size = static_cast<int>(type->memSize);
    // Rounds the size up to a multiple of 4: a class of 10 bytes gives 10 + 2 = 12, one of 12
    // bytes stays at 12.
    return size + CanonicPadding(size);
}

// ---- the table ---------------------------------------------------------------------------------

namespace {

// The entries of the table take a general OdMetaType and narrow it to the kind their maker needs.
// A null description and one of the wrong kind both become null here, and the maker answers null
// in turn.
void* MakeObjectEntry(OdMetaType* desc, OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple,
                      void* memory) {
    return CanonicMakeObject(desc ? desc->AsMetaPersClass() : nullptr, base, id, tuple, memory);
}
void* MakePersContainerEntry(OdMetaType* desc, OdBase* base, OdObjId* id,
                             OdPtr2SurrTuple*& tuple, void* memory) {
    return CanonicMakePersContainer(desc ? desc->AsMetaPersContainer() : nullptr, base, id, tuple,
                                    memory);
}
void* MakeValueEntry(OdMetaType* desc, OdBase* base, void* memory) {
    return CanonicMakeValue(desc ? desc->AsMetaNonPersClass() : nullptr, base, memory);
}
void* MakeOnDemandEntry(OdMetaType* desc, OdBase* base, void* memory) {
    return CanonicMakeOnDemand(desc ? desc->AsMetaOnDemand() : nullptr, base, memory);
}
void* MakeObjectSetEntry(OdMetaType* desc, OdBase* base, void* memory) {
    return CanonicMakeObjectSet(desc ? desc->AsMetaPersClassSet() : nullptr, base, memory);
}
void* MakeOnDemandSetEntry(OdMetaType* desc, OdBase* base, void* memory) {
    return CanonicMakeOnDemandSet(desc ? desc->AsMetaOnDemandSet() : nullptr, base, memory);
}
void* MakeNonPersClassSetEntry(OdMetaType* desc, OdBase* base, void* memory) {
    return CanonicMakeNonPersClassSet(desc ? desc->AsMetaNonPersClassSet() : nullptr, base,
                                      memory);
}
void* MakeTypeSetEntry(OdMetaType* desc, OdBase* base, OdTypeMgr* types, void* memory) {
    return CanonicMakeTypeSet(desc ? desc->AsMetaTypeSet() : nullptr, base, types, memory);
}
OdAllSet* MakeAllSetEntry(OdMetaType* desc, OdBase* base, void* memory) {
    return static_cast<OdAllSet*>(
        CanonicMakeAllSet(desc ? desc->AsMetaPersClass() : nullptr, base, memory));
}
// The base passed on supplies the type manager for the destruction; the values are taken down, but
// their memory is not freed here.
void DestroyValueEntry(OdBase* dict, OdMetaType* desc, void* object, int count) {
    CanonicDestructor(dict, desc, object, static_cast<unsigned long>(count));
}

}  // namespace

// Filled by position, so the order of functions and sizes has to match the fields of
// OdCanonicMakers. The sizes let code that knows nothing of the generic classes reserve room for
// them; RepresentationSize reads the list, tree and array sizes from here.
const OdCanonicMakers CanonicFactoryTable = {
    MakeObjectEntry,
    MakePersContainerEntry,
    MakeValueEntry,
    MakeOnDemandEntry,
    MakeObjectSetEntry,
    MakeOnDemandSetEntry,
    MakeNonPersClassSetEntry,
    MakeTypeSetEntry,
    DestroyValueEntry,
    sizeof(OdCanonicOnDemand),
    sizeof(OdCanonicObjectSet),
    sizeof(OdCanonicOnDemandSet),
    sizeof(OdCanonicCSet),
    sizeof(OdCanonicLSet),
    sizeof(OdCanonicHSet),
    sizeof(OdBasicList),
    sizeof(OdBasicTree),
    sizeof(OdBasicArray),
    MakeAllSetEntry,
};

namespace {
// The kernel finds the generic layer as soon as the library is loaded.
const bool tableInstalled = (OdSetCanonicMakers(&CanonicFactoryTable), true);
}  // namespace
