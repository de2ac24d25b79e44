// The generic constructor, destructor, assignment and copy walkers and their free functions.
#include <odcore/odgeneric.h>
#include <odcore/odgenericwalkers.h>
#include <odcore/odbase.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odset.h>
#include <odcore/odbsarray.h>
#include <odcore/odbslist.h>
#include <odcore/odbstree.h>

#include <odbasics/oderror.h>
#include <odbasics/odmempool.h>
#include <odtypes/odtypemgr.h>

#include <cstring>
#include <memory>
#include <new>

#include "odgenericcontainer_p.h"

namespace {

// The source name given to the assertions raised through ReportInternal.
constexpr const char* kSource = "src/odcanon";

// Compiled value functions of an embedded class (factory row fields 6 to 9).
using ValueFn = void (*)(void* address, unsigned long count, int flag);
using ValueCopyFn = void (*)(void* dest, void* src, unsigned long count, int flag);
// The numbers index valueFunctions of the factory row, so their order is fixed by that array.
enum ValueField { kConstruct = 0, kDestroy = 1, kAssign = 2, kCopy = 3 };

// Null means "walk the members instead": for generic classes, for classes without a factory row,
// and for slots that are empty or hold the marker value 1, which is not an address that may be
// called.
void* CompiledValueFunction(OdMetaClass* cls, ValueField field) {
    if (!cls || cls->IsCanonic() || !cls->factoryRow) return nullptr;
    void* fn = cls->factoryRow->valueFunctions[field];
    if (!fn || fn == reinterpret_cast<void*>(static_cast<uintptr_t>(1))) return nullptr;
    return fn;
}

OdMetaType* Resolve(OdMetaTypeHandle* handle) { return handle ? handle->GetClassDesc() : nullptr; }

// Null when the element description cannot be had or is not a non-persistent class; the callers
// turn this into their own error code.
OdMetaNonPersClass* ElementClassOf(OdMetaNonPersClassSet* type) {
    OdMetaType* element = Resolve(type->elementHandle);
    return element ? element->AsMetaNonPersClass() : nullptr;
}

// The value 1 in a function field says that the generic walkers are responsible. Fields have to be
// tested with this before they are called.
bool IsMarker(const void* fn) { return fn == reinterpret_cast<void*>(static_cast<uintptr_t>(1)); }

bool SetTypeInRange(int32_t settype) { return settype >= 1 && settype <= 3; }

// A generic value set of the set type at place (allocated without place); null for another set
// type.
OdSet* MakeValueSet(void* place, OdMetaType* type, int32_t settype, uint16_t elementSize,
                    OdAccessMethod method, OdBase* base) {
    // With place the set is constructed there and the result is the same address; the walkers use
    // that form, so for them null can only mean an unsupported set type.
    switch (settype) {
        case 1:
            return place ? new (place) OdCanonicCSet(type, elementSize, method, base, 0)
                         : new (std::nothrow) OdCanonicCSet(type, elementSize, method, base, 0);
        case 2:
            return place ? new (place) OdCanonicLSet(type, elementSize, method, base, 0)
                         : new (std::nothrow) OdCanonicLSet(type, elementSize, method, base, 0);
        case 3:
            return place ? new (place) OdCanonicHSet(type, elementSize, method, base, 0)
                         : new (std::nothrow) OdCanonicHSet(type, elementSize, method, base, 0);
        default:
            return nullptr;
    }
}

// The element functions of a value set of embedded objects: the class's compiled value
// functions, the canonic marker for each of the first four it lacks.
void SetupForClass(OdSet* set, OdMetaClass* cls) {
    // The fifth function, the comparison, has no generic replacement and stays null when the class
    // does not supply one, while the first four become the marker.
    void* fns[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    if (cls && cls->factoryRow && !cls->IsCanonic())
        for (int i = 0; i < 5; ++i) fns[i] = cls->factoryRow->valueFunctions[i];
    for (int i = 0; i < 4; ++i)
        if (!fns[i]) fns[i] = reinterpret_cast<void*>(static_cast<uintptr_t>(1));
    set->fnConstruct = reinterpret_cast<OdTypeConstructFunc>(fns[0]);
    set->fnDestruct = reinterpret_cast<OdTypeDestructFunc>(fns[1]);
    set->fnAssign = reinterpret_cast<OdTypeAssignFunc>(fns[2]);
    set->fnCopy = reinterpret_cast<OdTypeCopyFunc>(fns[3]);
    set->fnCompare = reinterpret_cast<OdSetCompareFunc>(fns[4]);
}

// Takes over the element functions including any markers, so the destination treats its elements
// as the source does. Elements already in dest must be gone by then, since they were made under
// the old functions.
void CopySetupFields(OdSet* dest, const OdSet* src) {
    dest->fnConstruct = src->fnConstruct;
    dest->fnDestruct = src->fnDestruct;
    dest->fnAssign = src->fnAssign;
    dest->fnCopy = src->fnCopy;
    dest->fnCompare = src->fnCompare;
}

// The value of an element of a value set: in place, or the pointer in its slot.
void* ElementValue(OdSet* set, void* slot) {
    // The caller has to test the result: an indirect slot may hold null.
    return set->GetAccMethod() == OdDIRECT ? slot : *static_cast<void**>(slot);
}

// Value functions over a run of values with an explicit type manager; the free functions and the
// walkers that handle nested sets share them.
enum class Operation { kConstruct, kDestroy, kAssign, kCopy };

// Declared ahead of its definition because the two are mutually recursive: RunValues starts
// walkers, and their handlers come back to it for the elements of nested sets and containers.
int RunValues(Operation op, OdBase* base, OdTypeMgr* types, OdMetaType* type, void* dest,
              void* src, unsigned long count, int sameSource);

// The elements of a value set of embedded objects the set itself does not take down (its
// element functions stand for the generic ones) are destroyed through the class.
void DestroyEmbeddedElements(OdSet* set, OdMetaClass* cls, OdTypeMgr* types) {
    // Without the marker the class has a compiled destructor, and the elements are left to the
    // set's own Clear; destroying them here too would take them down twice.
    if (!set || !cls || !IsMarker(reinterpret_cast<void*>(set->fnDestruct))) return;
    for (uint32_t i = 0; i < set->GetNum(); ++i) {
        void* slot = set->Element(i);
        if (!slot) break;
        void* value = ElementValue(set, slot);
        // An indirect slot without a value has nothing to take down.
        if (!value) continue;
        RunValues(Operation::kDestroy, nullptr, types, cls, value, nullptr, 1, 0);
        // Indirect values are separate blocks, allocated with operator new in FillNonPersClassSet,
        // so they are freed after their destruction. The slot is cleared so that Clear does not
        // meet a dangling pointer.
        if (set->GetAccMethod() != OdDIRECT) {
            ::operator delete(value);
            *static_cast<void**>(slot) = nullptr;
        }
    }
}

// Raises the assertion and turns it into an error code in one step, so that callers can return the
// result directly.
int ReportInternal(const char* condition, int line) {
    ODAX_assert(condition, kSource, line);
    return OdERR_INTERNAL_DETAILS;
}

// The representation of a container object (its data block for a generic container).
OdBasicContainer* RepresentationOf(OdObject* container, OdMetaPersContainer* type) {
    // Asks the description for the address, which makes the same code work for compiled objects
    // and for generic data blocks.
    return static_cast<OdBasicContainer*>(type->GetContainerAddress(container));
}

// A compiled container builds and takes down its representation itself.
bool IsCompiled(OdMetaPersContainer* type) { return type->factoryRow != nullptr; }

// Destroys the elements of a container's representation; the storage stays.
void DestroyContainerElements(OdBasicContainer* rep, OdMetaType* element, OdTypeMgr* types) {
    // Begin hands over an iterator that has to be deleted, hence the unique_ptr. The values are
    // destroyed but stay in the container, so the caller must clear it right afterwards, before
    // anything reads them again.
    std::unique_ptr<OdBasicIterator> it(rep->Begin());
    for (; it && it->NotDone(); it->Next())
        if (void* value = it->Current())
            RunValues(Operation::kDestroy, nullptr, types, element, value, nullptr, 1, 0);
}

}  // namespace

// ---- OdCanonicConstructor ----------------------------------------------------------------------

OdCanonicConstructor::OdCanonicConstructor(OdBase* base, OdTypeMgr* typeMgr)
    : OdObjectWalker(typeMgr), database(base) {}

OdCanonicConstructor::~OdCanonicConstructor() = default;

// Basic-type members go straight to HandleBaseType with their array length, so a whole array is
// built by one call. The other kinds are left to the base walker, which calls the handlers below.
int OdCanonicConstructor::HandleMember(void* address, OdMember* member) {
    if (member && member->AsTypeMember())
        return HandleBaseType(address, static_cast<char>(member->AsTypeMember()->typeId),
                              member->NumArrItems);
    return OdObjectWalker::HandleMember(address, member);
}

// Fails for an unknown code, whereas the destructor walker ignores one. A type without a
// constructor function needs no work and counts as success.
int OdCanonicConstructor::HandleBaseType(void* address, char typeCode, unsigned long count) {
    OdTypeMgr* types = GetTypeMgr();
    if (!types || !OdTypeMgr::IsValidType(typeCode)) return OdERR_GENERIC_CREATE;
    if (OdTypeConstructFunc construct = types->ConstructorPtrGet(typeCode))
        construct(address, static_cast<uint32_t>(count ? count : 1));
    return 0;
}

// A pointer member starts out null, which is what the destructor and assignment walkers test
// before they give up a link.
int OdCanonicConstructor::HandleOdObjectPtr(OdObject** slot, OdMetaPersClass*) {
    if (slot) *slot = nullptr;
    return 0;
}

// A compiled constructor builds the whole value, so the walk must not descend into it as well;
// without one the base walker handles it. Destruction makes the same choice with the same test,
// which keeps the two in step.
int OdCanonicConstructor::HandleEmbeddedObject(void* address, OdMetaClass* cls) {
    OdMetaNonPersClass* value = cls ? cls->AsMetaNonPersClass() : nullptr;
    if (auto construct = reinterpret_cast<ValueFn>(CompiledValueFunction(value, kConstruct))) {
        construct(address, 1, 0);
        return 0;
    }
    return OdObjectWalker::HandleEmbeddedObject(address, cls);
}

int OdCanonicConstructor::HandleOnDemand(OdOnDemand* ref, OdMetaOnDemand* type) {
    // The address is raw memory within the block, so the reference is created by placement new and
    // no earlier value is released.
    if (ref) new (static_cast<void*>(ref)) OdCanonicOnDemand(type, database);
    return 0;
}

// Set types and codes are checked before the set counts as built. SetupForType comes last because
// it installs the element functions on the finished set.
int OdCanonicConstructor::HandleTypeSet(OdSet* set, OdMetaTypeSet* type) {
    if (!set || !type) return OdERR_GENERIC_NULL;
    OdTypeMgr* types = GetTypeMgr();
    const char code = static_cast<char>(type->typeId);
    if (!types || !OdTypeMgr::IsValidType(code)) return OdERR_GENERIC_CREATE;
    // The size of one element as the type manager states it; the copy constructor derives it in
    // the same way.
    const auto size = static_cast<uint16_t>(types->MemLenGet(code, 1));
    OdSet* made = MakeValueSet(set, type, type->settype, size,
                               static_cast<OdAccessMethod>(type->itemaccmeth), database);
    if (!made) return OdERR_GENERIC_CREATE;
    made->SetupForType(code);
    return 0;
}

int OdCanonicConstructor::HandleNonPersClassSet(OdSet* set, OdMetaNonPersClassSet* type) {
    if (!set || !type) return OdERR_GENERIC_NULL;
    // Embedded objects are stored in the slots themselves, which is why OdDIRECT is passed below
    // instead of the described access method.
    if (type->itemaccmeth != 1) return OdERR_GENERIC_CREATE;
    OdMetaNonPersClass* element = ElementClassOf(type);
    if (!element) return OdERR_GENERIC_NO_ELEMENT;
    OdSet* made = MakeValueSet(set, type, type->settype, static_cast<uint16_t>(element->memSize),
                               OdDIRECT, database);
    if (!made) return OdERR_GENERIC_CREATE;
    // Decides per function between compiled code and the marker, and so also who destroys the
    // elements later; see DestroyEmbeddedElements.
    SetupForClass(made, element);
    return 0;
}

int OdCanonicConstructor::HandlePersClassSet(OdObjectSet* set, OdMetaPersClassSet* type) {
    if (!set || !type) return OdERR_GENERIC_NULL;
    // Sets of persistent objects hold pointers, hence access method 2. The set type is checked
    // here because the constructor takes it unexamined from the description.
    if (type->itemaccmeth != 2 || !SetTypeInRange(type->settype)) return OdERR_GENERIC_CREATE;
    new (static_cast<void*>(set)) OdCanonicObjectSet(type, database, 0, nullptr);
    return 0;
}

int OdCanonicConstructor::HandleOnDemandSet(OdObjectSet* set, OdMetaOnDemandSet* type) {
    if (!set || !type) return OdERR_GENERIC_NULL;
    if (!SetTypeInRange(type->settype)) return OdERR_GENERIC_CREATE;
    new (static_cast<void*>(set)) OdCanonicOnDemandSet(type, database, 0);
    return 0;
}

// Builds the representation behind the members. It runs for a container whose data block exists,
// as the address is computed from the block.
int OdCanonicConstructor::HandlePersContainer(OdObject* container, OdMetaPersContainer* type) {
    if (!container || !type) return OdERR_GENERIC_NULL;
    // Returning success without any work is matched by the same test in the destructor walker.
    if (IsCompiled(type)) return 0;
    OdMetaType* element = odgeneric::ContainerElementOf(type);
    // Node and buffer sizes are derived from the element size, so 0 cannot be used.
    if (!element || element->memSize == 0) return OdERR_GENERIC_CREATE;
    void* rep = type->GetContainerAddress(container);
    OdBasicContainer* made = nullptr;
    switch (type->_SetType) {
        case 1: {
            // List and tree take their nodes from a pool made for exactly one node size, element
            // included. The pool has to exist before the representation that is constructed on it.
            auto* pool = new (std::nothrow) OdMemPool(OdBasicList::NodeSize(element->memSize));
            if (!pool) return OdERR_GENERIC_CREATE;
            auto* list = new (rep) OdBasicList(pool);
            // The header node is the first thing drawn from the pool. Without it the list is
            // unusable, so the list is destroyed first and then the pool it refers to.
            if (!list->GetHeader()) {  // the pool gave no node
                list->~OdBasicList();
                delete pool;
                return OdERR_GENERIC_CREATE;
            }
            made = list;
            break;
        }
        case 2: {
            auto* pool = new (std::nothrow) OdMemPool(OdBasicTree::NodeSize(element->memSize));
            if (!pool) return OdERR_GENERIC_CREATE;
            auto* tree = new (rep) OdBasicTree(pool);
            if (!tree->GetHeader()) {
                // The tree additionally needs its Cleanup before its destructor; the pool again
                // goes last.
                tree->Cleanup(1);
                tree->~OdBasicTree();
                delete pool;
                return OdERR_GENERIC_CREATE;
            }
            made = tree;
            break;
        }
        // An array keeps its elements in one buffer and needs no pool. It starts with capacity 0,
        // so room has to be requested before elements are added, as FillPersContainer does.
        case 3: made = new (rep) OdBasicArray(element->memSize, 0); break;
        // Another set type gets no representation; the destructor walker leaves such a container
        // alone as well.
        default: return 0;
    }
    // The one step common to the three kinds: the base is attached once the representation is
    // known to be complete.
    made->Assign(database);
    return 0;
}

// ---- OdCanonicDestructor -----------------------------------------------------------------------

OdCanonicDestructor::OdCanonicDestructor(OdTypeMgr* typeMgr) : OdObjectWalker(typeMgr) {}

OdCanonicDestructor::~OdCanonicDestructor() = default;

// Mirrors the constructor walker: an array of basic values is taken down by one call with its
// length.
int OdCanonicDestructor::HandleMember(void* address, OdMember* member) {
    if (member && member->AsTypeMember())
        return HandleBaseType(address, static_cast<char>(member->AsTypeMember()->typeId),
                              member->NumArrItems);
    return OdObjectWalker::HandleMember(address, member);
}

int OdCanonicDestructor::HandleBaseType(void* address, char typeCode, unsigned long count) {
    OdTypeMgr* types = GetTypeMgr();
    // A code the type manager does not know has nothing to take down (and no entry to ask).
    if (!types || !OdTypeMgr::IsValidType(typeCode)) return 0;
    // A type without a destructor function holds nothing that has to be released.
    if (OdTypeDestructFunc destruct = types->DestructorPtrGet(typeCode))
        destruct(address, static_cast<uint32_t>(count ? count : 1));
    return 0;
}

int OdCanonicDestructor::HandleOdObjectPtr(OdObject** slot, OdMetaPersClass*) {
    // The slot is cleared before Forget is called, so the member no longer refers to the object
    // while its link is being given up.
    if (!slot || !*slot) return 0;
    OdObject* object = *slot;
    *slot = nullptr;
    object->Forget();
    return 0;
}

int OdCanonicDestructor::HandleEmbeddedObject(void* address, OdMetaClass* cls) {
    OdMetaNonPersClass* value = cls ? cls->AsMetaNonPersClass() : nullptr;
    // Has to choose as the constructor walker did, so that a value built by compiled code is also
    // destroyed by it.
    if (auto destroy = reinterpret_cast<ValueFn>(CompiledValueFunction(value, kDestroy))) {
        destroy(address, 1, 0);
        return 0;
    }
    return OdObjectWalker::HandleEmbeddedObject(address, cls);
}

int OdCanonicDestructor::HandleOnDemand(OdOnDemand* ref, OdMetaOnDemand*) {
    // Ends the reference in place; the memory belongs to the surrounding block.
    if (ref) ref->~OdOnDemand();
    return 0;
}

// Values of an indirect set are separate allocations of the type manager and are returned to it
// here, with their slots cleared, before the set drops its slots. Direct values lie in the set's
// own storage and are left to Clear.
int OdCanonicDestructor::HandleTypeSet(OdSet* set, OdMetaTypeSet* type) {
    if (!set || !type) return OdERR_GENERIC_NULL;
    OdTypeMgr* types = GetTypeMgr();
    const char code = static_cast<char>(type->typeId);
    if (set->GetAccMethod() == OdINDIRECT && types && OdTypeMgr::IsValidType(code)) {
        for (uint32_t i = 0; i < set->GetNum(); ++i) {
            auto* slot = static_cast<void**>(set->Element(i));
            if (!slot) break;
            if (void* value = *slot) {
                *slot = nullptr;
                types->Delete(code, value, 1);
            }
        }
    }
    return DestroyValueSet(set, type);
}

int OdCanonicDestructor::HandleNonPersClassSet(OdSet* set, OdMetaNonPersClassSet* type) {
    if (!set || !type) return OdERR_GENERIC_NULL;
    // Has to precede DestroyValueSet, which clears the set and with it the slots through which the
    // elements are found.
    DestroyEmbeddedElements(set, ElementClassOf(type), GetTypeMgr());
    return DestroyValueSet(set, type);
}

int OdCanonicDestructor::HandlePersClassSet(OdObjectSet* set, OdMetaPersClassSet*) {
    // Destroys the set object only in place, since it is embedded in a data block.
    if (set) set->~OdObjectSet();
    return 0;
}

int OdCanonicDestructor::HandleOnDemandSet(OdObjectSet* set, OdMetaOnDemandSet*) {
    if (set) set->~OdObjectSet();
    return 0;
}

int OdCanonicDestructor::HandlePersContainer(OdObject* container, OdMetaPersContainer* type) {
    if (!container || !type) return OdERR_GENERIC_NULL;
    // Nothing was constructed here for a compiled container or another set type.
    if (IsCompiled(type) || type->_SetType < 1 || type->_SetType > 3) return 0;
    OdBasicContainer* rep = RepresentationOf(container, type);
    OdMetaType* element = odgeneric::ContainerElementOf(type);
    if (element) DestroyContainerElements(rep, element, GetTypeMgr());
    // The representation is taken down even without element description: its nodes and buffer
    // are memory of its own.
    OdMemPool* pool = nullptr;
    // The pool pointer is read while the representation still lives, because it cannot be asked
    // for after the destructor has run.
    if (type->_SetType == 1) {
        auto* list = static_cast<OdBasicList*>(rep);
        pool = list->GetPool();
        list->Clear();
        list->Cleanup();
        list->~OdBasicList();
    } else if (type->_SetType == 2) {
        auto* tree = static_cast<OdBasicTree*>(rep);
        pool = tree->GetPool();
        tree->Clear();
        tree->Cleanup(0);
        tree->~OdBasicTree();
    } else {
        auto* array = static_cast<OdBasicArray*>(rep);
        // Arrays have no pool, so pool stays null and the release below is skipped.
        array->Cleanup();
        array->~OdBasicArray();
    }
    // The nodes live in the pool, so it may go only after the list or tree has finished with them.
    // It was allocated by the constructor walker and is owned by the container.
    if (pool) {
        pool->DeallocateBuffers();
        delete pool;
    }
    // Reports a missing element description although the storage is gone by now: the elements were
    // dropped without their own destruction.
    return element ? 0 : OdERR_GENERIC_CREATE;
}

int OdCanonicDestructor::DestroyValueSet(OdSet* set, OdMetaType* type) {
    if (!set) return 0;
    // Clear runs before the destructor and also for a set type outside 1 to 3, for which the
    // destructor call is left out, as the constructor walkers never build such a set.
    set->Clear();
    OdMetaSet* setType = type ? type->AsMetaSet() : nullptr;
    if (setType && SetTypeInRange(setType->settype)) set->~OdSet();
    return 0;
}

// ---- the copying walkers -----------------------------------------------------------------------

OdCanonicCopyWalker::OdCanonicCopyWalker(OdTypeMgr* typeMgr, void* sourceStart,
                                         void* destinationStart)
    : OdObjectWalker(typeMgr), sourceStart(sourceStart), destinationStart(destinationStart) {}

OdCanonicCopyWalker::~OdCanonicCopyWalker() = default;

// Both starts have to change together, since destinations are computed from the distance between a
// source address and sourceStart.
void OdCanonicCopyWalker::SetStarts(void* source, void* destination) {
    sourceStart = source;
    destinationStart = destination;
}

// The reverse of Destination: the offset reached in the destination is applied to the source. With
// sourceStart 1000, destinationStart 5000 and currentDestination 5024 the offset is 24 and the
// slot lies at 1024. Valid only after HandleMember or HandleArrayElement has set
// currentDestination.
void* const* OdCanonicCopyWalker::CurrentSourceSlot() const {
    return reinterpret_cast<void* const*>(static_cast<char*>(sourceStart) +
                                          (static_cast<char*>(currentDestination) -
                                           static_cast<char*>(destinationStart)));
}

// The walk runs over the source alone, and the destination address follows by equal offset: with
// starts 1000 and 5000 a source value at 1016 goes to 5016. This requires that both blocks have
// the same layout and that source lies in the source block.
void* OdCanonicCopyWalker::Destination(const void* source) const {
    return static_cast<char*>(destinationStart) +
           (static_cast<const char*>(source) - static_cast<char*>(sourceStart));
}

int OdCanonicCopyWalker::HandleMember(void* source, OdMember* member) {
    if (!source || !member) return OdERR_GENERIC_NULL;
    // Basic members do not need currentDestination, because HandleBaseType computes its own
    // target. A code the type manager does not know is copied as raw bytes over the member's full
    // size.
    if (OdTypeMember* typed = member->AsTypeMember()) {
        const char code = static_cast<char>(typed->typeId);
        if (GetTypeMgr() && OdTypeMgr::IsValidType(code))
            return HandleBaseType(source, code, member->NumArrItems);
        std::memcpy(Destination(source), source, member->memsize);
        return 0;
    }
    // Set before the base walker dispatches: HandleOdObjectPtr is given a source slot, but takes
    // its target from this field.
    currentDestination = Destination(source);
    return OdObjectWalker::HandleMember(source, member);
}

int OdCanonicCopyWalker::HandleArrayElement(void* source, OdMember* member, unsigned long index) {
    // Moves the target on to this element; otherwise all pointers of an array would be written to
    // the first element's slot.
    currentDestination = Destination(source);
    return OdObjectWalker::HandleArrayElement(source, member, index);
}

// Copy construction asks for the copy function, assignment for the assignment function, since just
// the latter may expect a living value in the destination. A type that lacks the function asked
// for is copied byte by byte, with the length for all n values.
int OdCanonicCopyWalker::HandleBaseType(void* source, char typeCode, unsigned long count) {
    OdTypeMgr* types = GetTypeMgr();
    if (!types || !OdTypeMgr::IsValidType(typeCode)) return OdERR_GENERIC_CREATE;
    const auto n = static_cast<uint32_t>(count ? count : 1);
    void* dest = Destination(source);
    if (Copies()) {
        if (OdTypeCopyFunc copy = types->CopyPtrGet(typeCode)) {
            copy(dest, source, n, 0);
            return 0;
        }
    } else if (OdTypeAssignFunc assign = types->AssignmentPtrGet(typeCode)) {
        assign(dest, source, n, 0);
        return 0;
    }
    std::memcpy(dest, source, static_cast<size_t>(types->MemLenGet(typeCode, n)));
    return 0;
}

int OdCanonicCopyWalker::HandleEmbeddedObject(void* source, OdMetaClass* cls) {
    OdMetaNonPersClass* value = cls ? cls->AsMetaNonPersClass() : nullptr;
    // The fourth argument 1 corresponds to sameSource in the free functions; with a single value
    // it makes no difference.
    if (auto fn = reinterpret_cast<ValueCopyFn>(
            CompiledValueFunction(value, Copies() ? kCopy : kAssign))) {
        fn(Destination(source), source, 1, 1);
        return 0;
    }
    return OdObjectWalker::HandleEmbeddedObject(source, cls);
}

// Expects a destination that is empty and already has its element functions. Both callers see to
// that: assignment by clearing it, copy construction by building a new set.
int OdCanonicCopyWalker::AppendTypeSetElements(OdSet* dest, OdSet* src, OdMetaTypeSet* type) {
    OdTypeMgr* types = GetTypeMgr();
    const char code = static_cast<char>(type->typeId);
    // The cursor is remembered because the copy should stand on the same element as the source.
    const uint32_t position = src->GetCurrentPos();
    for (uint32_t i = 0; i < src->GetNum(); ++i) {
        void* slot = src->Element(i);
        if (!slot) break;
        if (src->GetAccMethod() == OdINDIRECT) {
            void* old = *static_cast<void**>(slot);
            // Indirect elements are duplicated, so that source and copy each own their values. A
            // null element stays a null slot, which keeps positions aligned.
            void* fresh = old ? types->Create(code, 1) : nullptr;
            if (fresh) {
                // A marker is no callable address, so such a set has its values copied as bytes,
                // just like one without a copy function.
                if (src->fnCopy && !IsMarker(reinterpret_cast<void*>(src->fnCopy)))
                    src->fnCopy(fresh, old, 1, 1);
                else
                    std::memcpy(fresh, old, static_cast<size_t>(types->MemLenGet(code, 1)));
            }
            // The value is created before its slot is requested, so it belongs to nobody if the
            // append fails and has to be deleted here.
            void* newSlot = dest->AppendElement();
            if (!newSlot) {
                if (fresh) types->Delete(code, fresh, 1);
                return ReportInternal("dest->baseAppend(&newElem) == 0", __LINE__);
            }
            *static_cast<void**>(newSlot) = fresh;
        } else if (dest->baseAppend(slot) != 0) {
            return ReportInternal("dest->baseAppend(elem) == 0", __LINE__);
        }
    }
    // A cursor at or beyond the end is not restored; this also covers an empty set, where no
    // position could be sought.
    if (position < dest->GetNum() && dest->Seek(static_cast<long>(position), OdSTART) != 0)
        return ReportInternal("dest->Seek(orgPos,OdSTART) == 0", __LINE__);
    return 0;
}

// Replaces the contents of dest by copies of the elements of src. The caller excludes dest == src,
// because the destination is emptied before the source is read.
int OdCanonicCopyWalker::FillNonPersClassSet(OdSet* dest, OdSet* src,
                                             OdMetaNonPersClassSet* type) {
    OdMetaNonPersClass* element = ElementClassOf(type);
    if (!element) return OdERR_GENERIC_MISMATCH;
    OdTypeMgr* types = GetTypeMgr();
    // Works with the old functions of dest, so it has to come before Clear removes the slots and
    // before CopySetupFields overwrites the functions.
    DestroyEmbeddedElements(dest, element, types);
    dest->Clear();
    dest->Assign(src->GetBase());
    CopySetupFields(dest, src);
    const uint32_t position = src->GetCurrentPos();
    int result = 0;
    for (uint32_t i = 0; i < src->GetNum() && result == 0; ++i) {
        void* slot = src->Element(i);
        if (!slot) break;
        void* value = ElementValue(src, slot);
        void* newSlot = dest->AppendElement();
        // The slot is appended first and the value is then built in it or hung onto it; an error
        // from the copy ends the loop with that result.
        if (!newSlot) return ReportInternal("dest->baseAppend(elem) == 0", __LINE__);
        if (src->GetAccMethod() == OdINDIRECT) {
            // A separate block per element, released again by DestroyEmbeddedElements. A null
            // source value gives a null slot.
            void* fresh = value ? ::operator new(element->memSize, std::nothrow) : nullptr;
            if (fresh) {
                std::memset(fresh, 0, element->memSize);
                result = RunValues(Operation::kCopy, src->GetBase(), types, element, fresh, value,
                                   1, 1);
            }
            *static_cast<void**>(newSlot) = fresh;
        } else {
            // The new slot is raw storage, so it is zeroed and then copy-constructed, not assigned
            // to.
            std::memset(newSlot, 0, element->memSize);
            result = RunValues(Operation::kCopy, src->GetBase(), types, element, newSlot, value,
                               1, 1);
        }
    }
    // After a failed copy the cursor is left alone and the first error is returned.
    if (result == 0 && position < dest->GetNum() &&
        dest->Seek(static_cast<long>(position), OdSTART) != 0)
        return ReportInternal("dest->Seek(orgPos,OdSTART) == 0", __LINE__);
    return result;
}

// The elements of a set of persistent objects are the in-memory objects of its element store;
// the destination ends up holding the same objects (one link count each).
int OdCanonicCopyWalker::FillPersClassSet(OdObjectSet* dest, OdObjectSet* src,
                                          OdMetaPersClassSet* type) {
    // Shares the conditions of the constructor walker, so assignment refuses the same descriptions
    // as construction.
    if (type->itemaccmeth != 2 || !SetTypeInRange(type->settype)) return OdERR_GENERIC_CREATE;
    OdSet* from = src->GetRep();
    if (!from || !dest->GetRep()) return OdERR_GENERIC_CREATE;
    // Must precede Clear, which would otherwise empty the very set that is about to be read.
    if (src == dest) return 0;
    dest->Clear();
    for (uint32_t i = 0; i < from->GetNum(); ++i) {
        auto* slot = static_cast<OdObject**>(from->Element(i));
        if (!slot || !*slot) continue;
        const int appended = dest->Append(*slot);
        // Only negative results of Append are errors; a positive one does not stop the copy.
        if (appended < 0) return appended;
    }
    if (dest->GetNum() != src->GetNum())
        return ReportInternal("pObjSet->GetNum() == dest->GetNum()", __LINE__);
    // A base that the destination already has is kept; only a set without one takes over the
    // source's.
    if (src->GetBase() && !dest->GetBase()) dest->Assign(src->GetBase(), nullptr);
    return 0;
}

int OdCanonicCopyWalker::FillOnDemandSet(OdObjectSet* dest, OdObjectSet* src,
                                         OdMetaOnDemandSet* type) {
    if (!SetTypeInRange(type->settype)) return OdERR_GENERIC_CREATE;
    OdSet* from = src->GetRep();
    OdSet* to = dest->GetRep();
    if (!from || !to) return OdERR_GENERIC_CREATE;
    if (src == dest) return 0;
    // References are objects living in the slots of the element store, so their destructors are
    // called here before Clear drops the slots.
    for (uint32_t i = 0; i < to->GetNum(); ++i)
        if (auto* ref = static_cast<OdOnDemand*>(to->Element(i))) ref->~OdOnDemand();
    to->Clear();
    for (uint32_t i = 0; i < from->GetNum(); ++i) {
        auto* ref = static_cast<OdOnDemand*>(from->Element(i));
        void* slot = to->AppendElement();
        if (!slot) return ReportInternal("dest->Put(dummy) == 0", __LINE__);
        // The appended slot is raw memory, hence placement new with the copy constructor instead
        // of an assignment.
        new (slot) OdOnDemand(*ref);
    }
    // Compares the sets themselves, not their element stores, as a check that the copy is
    // complete.
    if (dest->GetNum() != src->GetNum())
        return ReportInternal("pOndSet->GetNum() == dest->GetNum()", __LINE__);
    if (src->GetBase() && !dest->GetBase()) dest->Assign(src->GetBase(), nullptr);
    return 0;
}

// Replaces the elements of dest by copies of those of src. Both representations must already
// exist: assignment finds them in place, copy construction builds an empty one first.
int OdCanonicCopyWalker::FillPersContainer(OdBasicContainer* dest, OdBasicContainer* src,
                                           OdMetaPersContainer* type) {
    OdMetaType* element = odgeneric::ContainerElementOf(type);
    if (!element) return OdERR_GENERIC_CREATE;
    // Tested before the destination's elements are destroyed, since source and destination may be
    // the same container.
    if (dest == src) return 0;
    OdTypeMgr* types = GetTypeMgr();
    // The basic containers never take their elements down themselves.
    DestroyContainerElements(dest, element, types);
    dest->Clear();
    // An array hands out storage only up to its capacity: room for all at once.
    if (dest->GetKind() == OdBC_ARRAY && src->GetNum() != 0 &&
        dest->SetExpectedSize(src->GetNum()) != 0)
        return OdERR_GENERIC_CREATE;
    // Elements are inserted in the order in which the source's iterator delivers them.
    int result = 0;
    std::unique_ptr<OdBasicIterator> it(src->Begin());
    for (; it && result == 0 && it->NotDone(); it->Next()) {
        void* value = it->Current();
        if (!value) continue;
        void* place = nullptr;
        OdBasicNode* node = nullptr;
        // Insertion has three steps: PrepareInsert supplies storage, the value is copy-constructed
        // in it, and only then is the node linked and counted. A reader of the container thus
        // never meets an element without a value.
        result = dest->PrepareInsert(place, node, nullptr);
        if (result != 0) break;
        result = RunValues(Operation::kCopy, src->GetBase(), types, element, place, value, 1, 1);
        if (result == 0) {
            dest->PostInsert(node);
            dest->IncrLength(1);
        } else {
            // The value was not completed, so the node is given back without having been linked or
            // counted.
            dest->Delete(node);
        }
    }
    // Runs after a failure too, so the base is set whatever the result; the error is returned
    // afterwards.
    dest->Assign(src->GetBase());
    return result;
}

// ---- OdCanonicAssignment -----------------------------------------------------------------------

OdCanonicAssignment::OdCanonicAssignment(OdTypeMgr* typeMgr, void* sourceStart,
                                         void* destinationStart)
    : OdCanonicCopyWalker(typeMgr, sourceStart, destinationStart) {}

OdCanonicAssignment::~OdCanonicAssignment() = default;

int OdCanonicAssignment::HandleOdObjectPtr(OdObject**, OdMetaPersClass* cls) {
    if (!cls || !currentDestination) return OdERR_GENERIC_NULL;
    // The stored pointers themselves (address points of the member's class).
    void* const* source = CurrentSourceSlot();
    // Equal pointers end the work early: giving up the old link first could release the object
    // that is about to be linked again.
    void** dest = static_cast<void**>(currentDestination);
    if (*dest == *source) return 0;
    // The stored value is an address point, not necessarily the start of the object, so the class
    // converts it before the link count is touched.
    if (*dest) cls->GetObject(*dest)->Forget();
    *dest = *source;
    // The new object gains a link because source and destination both refer to it from now on.
    if (*dest) cls->GetObject(*dest)->Remember();
    return 0;
}

int OdCanonicAssignment::HandleOnDemand(OdOnDemand* ref, OdMetaOnDemand*) {
    if (!ref) return 0;
    auto* dest = static_cast<OdOnDemand*>(Destination(ref));
    if (dest == ref) return 0;
    // The assignment takes its value from a local copy, so the source reference is not itself the
    // operand.
    OdOnDemand copy(*ref);
    *dest = copy;
    return 0;
}

int OdCanonicAssignment::HandleTypeSet(OdSet* set, OdMetaTypeSet* type) {
    if (!set || !type) return OdERR_GENERIC_NULL;
    const char code = static_cast<char>(type->typeId);
    if (!GetTypeMgr() || !OdTypeMgr::IsValidType(code)) return OdERR_GENERIC_CREATE;
    auto* dest = static_cast<OdSet*>(Destination(set));
    if (dest == set) return 0;
    // Elements are moved between slots by size, so sets with different element sizes cannot be
    // assigned; dest is still unchanged at this point.
    if (dest->GetElemSize() != set->GetElemSize()) return OdERR_GENERIC_MISMATCH;
    if (dest->GetAccMethod() == OdINDIRECT)
        for (uint32_t i = 0; i < dest->GetNum(); ++i)
            if (auto* slot = static_cast<void**>(dest->Element(i)); slot && *slot) {
                // The old separate values are returned to the type manager before Clear, which
                // would drop the only pointers to them.
                GetTypeMgr()->Delete(code, *slot, 1);
                *slot = nullptr;
            }
    // The set is emptied first, then given the source's base and element functions, and only then
    // filled, so no element is ever handled by functions it was not made for.
    dest->Clear();
    dest->Assign(set->GetBase());
    CopySetupFields(dest, set);
    return AppendTypeSetElements(dest, set, type);
}

int OdCanonicAssignment::HandleNonPersClassSet(OdSet* set, OdMetaNonPersClassSet* type) {
    if (!set || !type) return OdERR_GENERIC_NULL;
    auto* dest = static_cast<OdSet*>(Destination(set));
    // FillNonPersClassSet empties the destination at once, so self-assignment has to be caught
    // here.
    if (dest == set) return 0;
    return FillNonPersClassSet(dest, set, type);
}

int OdCanonicAssignment::HandlePersClassSet(OdObjectSet* set, OdMetaPersClassSet* type) {
    if (!set || !type) return OdERR_GENERIC_NULL;
    // Self-assignment is caught in the fill function, after the description has been checked.
    return FillPersClassSet(static_cast<OdObjectSet*>(Destination(set)), set, type);
}

int OdCanonicAssignment::HandleOnDemandSet(OdObjectSet* set, OdMetaOnDemandSet* type) {
    if (!set || !type) return OdERR_GENERIC_NULL;
    return FillOnDemandSet(static_cast<OdObjectSet*>(Destination(set)), set, type);
}

int OdCanonicAssignment::HandlePersContainer(OdObject* container, OdMetaPersContainer* type) {
    if (!container || !type) return OdERR_GENERIC_NULL;
    OdBasicContainer* source = RepresentationOf(container, type);
    // The destination object (or block) lies where the source's does in the walk.
    auto* destination = static_cast<OdObject*>(Destination(container));
    if (!source) return OdERR_GENERIC_NULL;
    // Assignment expects a finished destination, so no representation is built here, unlike in the
    // copy constructor.
    return FillPersContainer(RepresentationOf(destination, type), source, type);
}

// ---- OdCanonicCopyConstructor ------------------------------------------------------------------

OdCanonicCopyConstructor::OdCanonicCopyConstructor(OdTypeMgr* typeMgr, void* sourceStart,
                                                   void* destinationStart)
    : OdCanonicCopyWalker(typeMgr, sourceStart, destinationStart) {}

OdCanonicCopyConstructor::~OdCanonicCopyConstructor() = default;

// The destination slot is raw memory and its old content means nothing, so no Forget is called:
// the slot is set to null, and a non-null source pointer is then stored and given a link of its
// own.
int OdCanonicCopyConstructor::HandleOdObjectPtr(OdObject**, OdMetaPersClass* cls) {
    if (!cls || !currentDestination) return OdERR_GENERIC_NULL;
    // The stored pointers themselves (address points of the member's class).
    void* const* source = CurrentSourceSlot();
    void** dest = static_cast<void**>(currentDestination);
    *dest = nullptr;
    if (*source) {
        *dest = *source;
        cls->GetObject(*dest)->Remember();
    }
    return 0;
}

int OdCanonicCopyConstructor::HandleOnDemand(OdOnDemand* ref, OdMetaOnDemand* type) {
    if (!ref) return 0;
    void* dest = Destination(ref);
    // Construction comes first because the assignment below needs a living reference with its type
    // handles; the assignment then brings in the value.
    new (dest) OdCanonicOnDemand(type, ref->GetBase());
    OdOnDemand copy(*ref);
    *static_cast<OdOnDemand*>(dest) = copy;
    return 0;
}

int OdCanonicCopyConstructor::HandleTypeSet(OdSet* set, OdMetaTypeSet* type) {
    if (!set || !type) return OdERR_GENERIC_NULL;
    OdTypeMgr* types = GetTypeMgr();
    const char code = static_cast<char>(type->typeId);
    if (!types || !OdTypeMgr::IsValidType(code)) return OdERR_GENERIC_CREATE;
    if (!SetTypeInRange(type->settype)) return OdERR_GENERIC_CREATE;
    // Builds the set over raw memory with the description's settings. Unlike in the constructor
    // walker, the element functions come from the source set, not from SetupForType.
    OdSet* dest = MakeValueSet(Destination(set), type, type->settype,
                               static_cast<uint16_t>(types->MemLenGet(code, 1)),
                               static_cast<OdAccessMethod>(type->itemaccmeth), set->GetBase());
    if (!dest) return OdERR_GENERIC_CREATE;
    CopySetupFields(dest, set);
    return AppendTypeSetElements(dest, set, type);
}

int OdCanonicCopyConstructor::HandleNonPersClassSet(OdSet* set, OdMetaNonPersClassSet* type) {
    if (!set || !type) return OdERR_GENERIC_NULL;
    // Checked before anything is constructed, so this error leaves the destination untouched.
    if (!ElementClassOf(type)) return OdERR_GENERIC_MISMATCH;
    // Copying a set is done in two steps, here and in the handlers below: a constructor walker
    // makes an empty one in the destination, then the fill function shared with assignment adds
    // the elements.
    OdCanonicConstructor empty(set->GetBase(), GetTypeMgr());
    void* dest = Destination(set);
    const int made = empty.HandleNonPersClassSet(static_cast<OdSet*>(dest), type);
    if (made != 0) return made;
    return FillNonPersClassSet(static_cast<OdSet*>(dest), set, type);
}

int OdCanonicCopyConstructor::HandlePersClassSet(OdObjectSet* set, OdMetaPersClassSet* type) {
    if (!set || !type) return OdERR_GENERIC_NULL;
    OdCanonicConstructor empty(set->GetBase(), GetTypeMgr());
    auto* dest = static_cast<OdObjectSet*>(Destination(set));
    const int made = empty.HandlePersClassSet(dest, type);
    // A failed construction ends here, as the fill function would work on a set that does not
    // exist.
    if (made != 0) return made;
    return FillPersClassSet(dest, set, type);
}

int OdCanonicCopyConstructor::HandleOnDemandSet(OdObjectSet* set, OdMetaOnDemandSet* type) {
    if (!set || !type) return OdERR_GENERIC_NULL;
    // The new set gets the source's base, so the fill function usually finds a base present and
    // does not assign one.
    OdCanonicConstructor empty(set->GetBase(), GetTypeMgr());
    auto* dest = static_cast<OdObjectSet*>(Destination(set));
    const int made = empty.HandleOnDemandSet(dest, type);
    if (made != 0) return made;
    return FillOnDemandSet(dest, set, type);
}

int OdCanonicCopyConstructor::HandlePersContainer(OdObject* container, OdMetaPersContainer* type) {
    if (!container || !type) return OdERR_GENERIC_NULL;
    OdBasicContainer* source = RepresentationOf(container, type);
    auto* destination = static_cast<OdObject*>(Destination(container));
    if (!source) return OdERR_GENERIC_NULL;
    // An empty representation first (the destination block has the source's layout).
    OdCanonicConstructor empty(source->GetBase(), GetTypeMgr());
    // For a compiled container this does nothing and returns 0; the representation built by its
    // own constructor is then filled.
    const int made = empty.HandlePersContainer(destination, type);
    if (made != 0) return made;
    return FillPersContainer(RepresentationOf(destination, type), source, type);
}

// ---- the free functions ------------------------------------------------------------------------

namespace {

int RunValues(Operation op, OdBase* base, OdTypeMgr* types, OdMetaType* type, void* dest,
              void* src, unsigned long count, int sameSource) {
    // Classes are tested first, then references, then basic types, and exactly one of the three
    // branches applies below. A persistent class sets both pers and cls, since construction and
    // destruction treat it as a class. Sets and containers of values are refused with
    // OdERR_GENERIC_NULL.
    OdMetaPersClass* pers = type->AsMetaPersClass();
    OdMetaClass* cls = pers ? pers : type->AsMetaClass();
    OdMetaOnDemand* ref = cls ? nullptr : type->AsMetaOnDemand();
    OdMetaBasicType* basic = (cls || ref) ? nullptr : type->AsMetaBasicType();
    if (!cls && !ref && !basic) return OdERR_GENERIC_NULL;
    const char code = basic ? static_cast<char>(basic->typeId) : 0;
    // Destruction is exempt: it tests the code itself and does nothing for an unknown one, as the
    // destructor walker does.
    if (basic && op != Operation::kDestroy && (!types || !OdTypeMgr::IsValidType(code)))
        return OdERR_GENERIC_CREATE;
    // Construction and destruction work on data blocks, assignment and copying of persistent
    // classes on objects (through their base addresses); each value the type's memory size on.
    const size_t stride = type->memSize;
    auto* d = static_cast<char*>(dest);
    auto* s = static_cast<char*>(src);
    int result = 0;
    // Stops at the first non-zero result and returns it; a count of 0 does nothing and succeeds.
    for (unsigned long i = 0; i < count && result == 0; ++i) {
        switch (op) {
            case Operation::kConstruct:
                if (cls) {
                    // A fresh walker per value, because a copying walker is tied to the two start
                    // addresses of its value.
                    OdCanonicConstructor walker(base, types);
                    result = walker(cls, static_cast<void*>(d));
                } else if (ref) {
                    if (d) new (d) OdCanonicOnDemand(ref, base);
                } else if (OdTypeConstructFunc fn = types->ConstructorPtrGet(code)) {
                    fn(d, 1);
                }
                break;
            case Operation::kDestroy:
                if (cls) {
                    OdCanonicDestructor walker(types);
                    result = walker(cls, static_cast<void*>(d));
                } else if (ref) {
                    if (d) reinterpret_cast<OdOnDemand*>(d)->~OdOnDemand();
                } else if (types && OdTypeMgr::IsValidType(code)) {
                    if (OdTypeDestructFunc fn = types->DestructorPtrGet(code)) fn(d, 1);
                }
                break;
            case Operation::kAssign:
            case Operation::kCopy: {
                const bool copies = op == Operation::kCopy;
                if (pers) {
                    auto* target = reinterpret_cast<OdObject*>(d);
                    auto* from = reinterpret_cast<OdObject*>(s);
                    // The walk and both starts use base addresses, so the offsets computed in
                    // Destination count from the beginning of each object's member data.
                    void* srcStart = from->GetBaseAddress();
                    void* dstStart = target->GetBaseAddress();
                    if (copies) {
                        OdCanonicCopyConstructor walker(types, srcStart, dstStart);
                        result = walker(cls, srcStart);
                    } else {
                        OdCanonicAssignment walker(types, srcStart, dstStart);
                        result = walker(cls, srcStart);
                    }
                } else if (cls) {
                    if (copies) {
                        OdCanonicCopyConstructor walker(types, s, d);
                        result = walker(cls, static_cast<void*>(s));
                    } else {
                        OdCanonicAssignment walker(types, s, d);
                        result = walker(cls, static_cast<void*>(s));
                    }
                } else if (ref) {
                    auto* from = reinterpret_cast<OdOnDemand*>(s);
                    // Only copying constructs the reference first; assignment relies on d already
                    // holding one.
                    if (copies) new (d) OdCanonicOnDemand(ref, from->GetBase());
                    OdOnDemand copy(*from);
                    *reinterpret_cast<OdOnDemand*>(d) = copy;
                } else {
                    // At most one of the two functions is set, depending on the operation; if the
                    // type supplies none, one value is copied as bytes.
                    OdTypeAssignFunc assign = copies ? nullptr : types->AssignmentPtrGet(code);
                    OdTypeCopyFunc copy = copies ? types->CopyPtrGet(code) : nullptr;
                    if (assign)
                        assign(d, s, 1, 0);
                    else if (copy)
                        copy(d, s, 1, 0);
                    else
                        std::memcpy(d, s, static_cast<size_t>(types->MemLenGet(code, 1)));
                }
                break;
            }
        }
        // With a memory size of 24 and a count of 3 the destinations lie at offsets 0, 24 and 48.
        // When sameSource is set the source stays at offset 0, so one value is spread over the
        // whole run; otherwise it advances in step.
        d += stride;
        if (!sameSource) s += stride;
    }
    return result;
}

// Construction and destruction may be asked for without a base and then use the default type
// manager. Assignment and copying refuse a null base instead.
OdTypeMgr* TypesOf(OdBase* base) {
    return base ? base->GetTypeMgr() : OdTypeMgr::DefaultTypeMgr(nullptr);
}

}  // namespace

// Builds count values side by side in memory that the caller provides and keeps. Returns the first
// error of the run, or 0.
int CanonicConstructor(OdBase* base, OdMetaType* type, void* place, unsigned long count) {
    if (!type || !place) return OdERR_GENERIC_NULL;
    return RunValues(Operation::kConstruct, base, TypesOf(base), type, place, nullptr, count, 0);
}

// Takes the values down in ascending order and does not free place, which remains the caller's.
int CanonicDestructor(OdBase* base, OdMetaType* type, void* place, unsigned long count) {
    if (!type || !place) return OdERR_GENERIC_NULL;
    return RunValues(Operation::kDestroy, base, TypesOf(base), type, place, nullptr, count, 0);
}

int CanonicAssignment(OdBase* base, OdMetaType* type, void* dest, void* src, unsigned long count,
                      int sameSource) {
    // A missing type has an error code of its own and is tested first, so it is reported even when
    // other arguments are null too.
    if (!type) return OdERR_GENERIC_NO_TYPE;
    if (!base || !dest || !src) return OdERR_GENERIC_NULL;
    return RunValues(Operation::kAssign, base, base->GetTypeMgr(), type, dest, src, count,
                     sameSource);
}

// The destination must be raw memory or a block without living values, since nothing in it is
// released; for living values CanonicAssignment is the counterpart.
int CanonicCopyConstructor(OdBase* base, OdMetaType* type, void* dest, void* src,
                           unsigned long count, int sameSource) {
    if (!type) return OdERR_GENERIC_NO_TYPE;
    if (!base || !dest || !src) return OdERR_GENERIC_NULL;
    return RunValues(Operation::kCopy, base, base->GetTypeMgr(), type, dest, src, count,
                     sameSource);
}
