// The object walker, the Walk of every description kind and the description functors.
#include <odcore/odbasiccontainer.h>
#include <odcore/odcallback.h>
#include <odcore/odidxdesc.h>
#include <odcore/odlockspec.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odset.h>
#include <odcore/odwalker.h>

#include <odtypes/odtypemgr.h>

#include <memory>

namespace {

// Walks the data of an object by following its class descriptions. A description's Walk works out
// where its data lies and hands it to the walker's handler for that kind; the handler calls Walk
// again on the members, elements or objects it finds, so the two recurse in turns down to the
// basic values, where HandleBaseType here just reports success. Objects reached through pointers
// are remembered until the outermost walk returns, which ends cycles and visits a shared object
// once. Negative results report failures, but the loops over members and sets turn the end-of-set
// code into success.
constexpr int kNullArgument = -2002;
constexpr int kEndOfSet = -2005;
constexpr int kMissingDesc = -2006;

OdMetaType* Resolve(OdMetaTypeHandle* handle) { return handle ? handle->GetClassDesc() : nullptr; }

// The start of a lazy reference or set held at address: moved back by the type's address-point
// offset when the class it names has virtual or multiple bases.
void* AdjustFor(void* address, OdMetaType* type, OdMetaTypeHandle* classHandle) {
    // A handle that does not resolve, or that names something other than a class, leaves the
    // address as it is.
    OdMetaType* named = Resolve(classHandle);
    OdMetaClass* cls = named ? named->AsMetaClass() : nullptr;
    if (cls && (cls->classattr & 0x30) != 0)
        return static_cast<char*>(address) - type->addrPointOffset;
    return address;
}

// The class an on-demand set's elements refer to.
OdMetaTypeHandle* ReferencedClassOf(OdMetaTypeHandle* elementHandle) {
    // Takes two steps: the element handle leads to the on-demand description, and its refHandle to
    // the class. Null at either step gives null, which AdjustFor accepts.
    OdMetaType* element = Resolve(elementHandle);
    OdMetaOnDemand* ref = element ? element->AsMetaOnDemand() : nullptr;
    return ref ? ref->refHandle : nullptr;
}

OdLockSpec NoLock() { return OdLockSpec(OdNO_LOCK_MODE, OdFLAT); }

// A set element as a handler takes it: in place, or the pointer stored in the element.
void* ElementValue(OdSet* set, void* element) {
    return set->GetAccMethod() == OdDIRECT ? element : *static_cast<void**>(element);
}

}  // namespace

// The outermost entry of a walk forgets the objects met when it returns.
class OdObjectWalker::Scope {
public:
    // Scopes nest: operator() raises the depth to 1 and a pointer followed inside it to 2. Only
    // the return to 0 clears the visited objects, so an inner handler cannot forget what the outer
    // walk has met.
    explicit Scope(OdObjectWalker* w) : walker(w) { ++walker->depth; }
    ~Scope() {
        if (--walker->depth == 0) walker->ClearVisited();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    OdObjectWalker* walker;
};

// ---- OdObjectWalker -------------------------------------------------------------------------

OdObjectWalker::OdObjectWalker(OdTypeMgr* typeMgr) : typeMgr(typeMgr) {}

OdObjectWalker::~OdObjectWalker() = default;

void OdObjectWalker::SetRange(unsigned short firstEntry, unsigned short lastEntry) {
    first = firstEntry;
    last = lastEntry;
}

int OdObjectWalker::operator()(OdMetaClass* cls, void* address) {
    if (!cls) return kNullArgument;
    Scope scope(this);
    return cls->Walk(address, this);
}

int OdObjectWalker::operator()(OdMetaClass* cls, OdObject* object) {
    // Only persistent classes are accepted here, because the object's address has to be turned
    // into the base its member offsets count from.
    OdMetaPersClass* pers = cls ? cls->AsMetaPersClass() : nullptr;
    if (!pers) return kNullArgument;
    Scope scope(this);
    if (object) visited.insert(object);  // a pointer back to it ends there
    return pers->Walk(pers->GetMemberBase(object), this);
}

int OdObjectWalker::HandleMember(void* address, OdMember* member) {
    if (!address || !member) return kNullArgument;
    // Without the 0x100 flag the member is walked as one value; with it, the items are walked one
    // by one.
    if ((member->modifier & 0x100) == 0) return member->Walk(address, this);
    // A count of 0 is taken as 1, which also keeps the division below valid. With memsize 24 and 3
    // items the stride is 8, so the items lie at offsets 0, 8 and 16.
    const unsigned long items = member->NumArrItems ? member->NumArrItems : 1;
    const unsigned long stride = member->memsize / items;
    int result = 0;
    for (unsigned long i = 0; i < items && result == 0; ++i)
        result = HandleArrayElement(static_cast<char*>(address) + i * stride, member, i);
    // Any nonzero result stops the loop. The end-of-set code therefore lets a handler leave an
    // array early without reporting an error.
    return result == kEndOfSet ? 0 : result;
}

int OdObjectWalker::HandleArrayElement(void* address, OdMember* member, unsigned long) {
    if (!address || !member) return kNullArgument;
    return member->Walk(address, this);
}

int OdObjectWalker::HandleBaseType(void*, char, unsigned long) { return 0; }

// Takes the address of the pointer rather than the pointer, so that a handler can replace the
// object; OdClassMember::Walk looks for such a change afterwards. A null pointer counts as
// success.
int OdObjectWalker::HandleOdObjectPtr(OdObject** slot, OdMetaPersClass* cls) {
    if (!slot || !cls) return kNullArgument;
    if (!*slot) return 0;
    Scope scope(this);
    if (!visited.insert(*slot).second) return 0;  // met before in this walk: a cycle ends here
    return cls->Walk(cls->GetMemberBase(*slot), this);
}

int OdObjectWalker::HandleEmbeddedObject(void* address, OdMetaClass* cls) {
    if (!address || !cls) return kNullArgument;
    // An embedded object is part of its owner's memory, so it is not entered among the visited
    // objects.
    return cls->Walk(address, this);
}

int OdObjectWalker::HandleOnDemand(OdOnDemand* ref, OdMetaOnDemand* type) {
    if (!ref || !type) return kNullArgument;
    // A reference that is not valid is passed over as success, before its class is resolved or
    // anything is loaded.
    if (!ref->IsValid()) return 0;
    OdMetaType* target = Resolve(type->refHandle);
    OdMetaPersClass* cls = target ? target->AsMetaPersClass() : nullptr;
    if (!cls) return kMissingDesc;
    Scope scope(this);
    OdLockSpec noLock = NoLock();
    OdWatchSpec noWatch;
    OdObject* object = nullptr;
    const int loaded = ref->Get(object, &noLock, &noWatch, 1);
    if (loaded < 0) return loaded;
    const int handled = HandleOdObjectPtr(&object, cls);
    // Pairs with the successful Get above and runs whatever the handler answered. The handler's
    // result is reported first, and a failed release only when the handler returned 0.
    const int released = ref->Unget(object, &noLock, &noWatch);
    if (handled != 0) return handled;
    return released < 0 ? released : 0;
}

int OdObjectWalker::HandleTypeSet(OdSet* set, OdMetaTypeSet* type) {
    if (!set || !type) return kNullArgument;
    // Without a type manager, sets of basic types are skipped and the walk goes on.
    if (!typeMgr) return 0;
    const char code = static_cast<char>(type->typeId);
    if (!OdTypeMgr::IsValidType(code)) return kMissingDesc;
    int result = 0;
    for (uint32_t i = 0; result == 0; ++i) {
        void* element = set->Element(i);
        // The first null element marks the end of the set, so the loop needs no count.
        if (!element) break;
        result = HandleBaseType(ElementValue(set, element), code, 1);
    }
    return result == kEndOfSet ? 0 : result;
}

int OdObjectWalker::HandleNonPersClassSet(OdSet* set, OdMetaNonPersClassSet* type) {
    if (!set || !type) return kNullArgument;
    OdMetaType* element = Resolve(type->elementHandle);
    OdMetaNonPersClass* cls = element ? element->AsMetaNonPersClass() : nullptr;
    if (!cls) return kMissingDesc;
    if (set->GetNum() == 0) return 0;
    int result = 0;
    for (uint32_t i = 0; result == 0; ++i) {
        void* value = set->Element(i);
        if (!value) break;
        // Elements are handled like embedded objects, whether they lie in the set or are reached
        // through a stored pointer.
        result = HandleEmbeddedObject(ElementValue(set, value), cls);
    }
    return result == kEndOfSet ? 0 : result;
}

int OdObjectWalker::HandlePersClassSet(OdObjectSet* set, OdMetaPersClassSet* type) {
    if (!set || !type) return kNullArgument;
    OdMetaType* element = Resolve(type->elementHandle);
    OdMetaPersClass* cls = element ? element->AsMetaPersClass() : nullptr;
    if (!cls) return kMissingDesc;
    Scope scope(this);
    OdLockSpec noLock = NoLock();
    OdWatchSpec noWatch;
    int got = 0;
    for (long pos = 0;; ++pos) {
        OdObject* object = nullptr;
        got = set->Get(object, pos, OdSTART, &noLock, &noWatch);
        // Only a negative answer of Get ends the loop: the end-of-set code becomes success below,
        // and any other code is returned to the caller.
        if (got < 0) break;
        HandleOdObjectPtr(&object, cls);  // an element's result does not end the walk
        // Each element is released before the next is fetched, so the walk holds one element of
        // this set at a time.
        set->Unget(object, &noLock, &noWatch);
    }
    return got == kEndOfSet ? 0 : got;
}

int OdObjectWalker::HandleOnDemandSet(OdObjectSet* set, OdMetaOnDemandSet* type) {
    if (!set || !type) return kNullArgument;
    OdMetaType* element = Resolve(type->elementHandle);
    OdMetaOnDemand* refType = element ? element->AsMetaOnDemand() : nullptr;
    if (!refType) return kMissingDesc;
    Scope scope(this);
    OdLockSpec noLock = NoLock();
    OdWatchSpec noWatch;
    // One reference serves all positions; it is released with Unget before the next Get fills it
    // again. As with object sets, an element's result does not end the loop.
    OdOnDemand ref;
    int got = 0;
    for (long pos = 0;; ++pos) {
        got = set->Get(ref, pos, OdSTART, &noLock, &noWatch);
        if (got < 0) break;
        HandleOnDemand(&ref, refType);
        set->Unget(ref, &noLock, &noWatch);
    }
    return got == kEndOfSet ? 0 : got;
}

int OdObjectWalker::HandlePersContainer(OdObject* container, OdMetaPersContainer* type) {
    if (!container || !type) return kNullArgument;
    OdMetaType* element = Resolve(type->elementHandle);
    if (!element) return kMissingDesc;
    auto* basic = static_cast<OdBasicContainer*>(type->GetContainerAddress(container));
    // The container is a part inside the object, at an address that depends on how its class was
    // set up.
    if (!basic) return kNullArgument;
    std::unique_ptr<OdBasicIterator> it(basic->Begin());
    int result = 0;
    while (it && result == 0 && it->NotDone()) {
        // The element's own description decides how it is walked, so basic values, objects and
        // references share this loop. The first nonzero result ends it and is returned unchanged.
        result = element->Walk(it->Current(), this);
        it->Next();
    }
    return result;
}

// ---- Walk of the description kinds ------------------------------------------------------------

int OdMetaType::Walk(void*, OdObjectWalker*) { return kMissingDesc; }

int OdMetaClass::Walk(void* address, OdObjectWalker* walker) {
    if (!walker) return kNullArgument;
    int result = 0;
    // The range includes GetFirst and excludes GetLast, and it applies again to each class the
    // same walker enters, not just to the outermost one. A range past the last entry ends where
    // GetMemberParam finds none.
    for (unsigned i = walker->GetFirst(); i < walker->GetLast(); ++i) {
        OdMemberParam* entry = nullptr;
        if (GetMemberParam(entry, static_cast<long>(i), OdSTART) != 0 || !entry) break;
        result = entry->Walk(address, walker);
        // Only negative results stop here; a positive one lets the next member run, whose result
        // then replaces it.
        if (result < 0) break;
    }
    return result == kEndOfSet ? 0 : result;
}

int OdMetaPersContainer::Walk(void* address, OdObjectWalker* walker) {
    // Members come before elements, and any nonzero result skips the elements. This call also
    // rejects a null walker, so the walker can be used below without a further check.
    const int result = OdMetaClass::Walk(address, walker);
    if (result != 0) return result;
    return walker->HandlePersContainer(GetObject(address), this);
}

int OdMetaOnDemand::Walk(void* address, OdObjectWalker* walker) {
    if (!walker) return kNullArgument;
    // The address is corrected before the cast, so handlers receive the start of the reference
    // itself. The class sets below do the same with the class their elements name.
    return walker->HandleOnDemand(static_cast<OdOnDemand*>(AdjustFor(address, this, refHandle)),
                                  this);
}

int OdMetaTypeSet::Walk(void* address, OdObjectWalker* walker) {
    if (!walker) return kNullArgument;
    return walker->HandleTypeSet(static_cast<OdSet*>(address), this);
}

int OdMetaPersClassSet::Walk(void* address, OdObjectWalker* walker) {
    if (!walker) return kNullArgument;
    return walker->HandlePersClassSet(
        static_cast<OdObjectSet*>(AdjustFor(address, this, elementHandle)), this);
}

int OdMetaNonPersClassSet::Walk(void* address, OdObjectWalker* walker) {
    if (!walker) return kNullArgument;
    return walker->HandleNonPersClassSet(
        static_cast<OdSet*>(AdjustFor(address, this, elementHandle)), this);
}

int OdMetaOnDemandSet::Walk(void* address, OdObjectWalker* walker) {
    if (!walker) return kNullArgument;
    return walker->HandleOnDemandSet(
        static_cast<OdObjectSet*>(AdjustFor(address, this, ReferencedClassOf(elementHandle))),
        this);
}

// Sets of containers are passed over with success, so they do not stop the walk of the class that
// holds them.
int OdMetaContainerSet::Walk(void*, OdObjectWalker*) { return 0; }

int OdMetaBasicType::Walk(void* address, OdObjectWalker* walker) {
    if (!walker) return kNullArgument;
    return walker->HandleBaseType(address, static_cast<char>(typeId), 0);
}

int OdMember::Walk(void* address, OdObjectWalker* walker) {
    OdMetaType* type = GetTypeDesc();
    if (!type) return kMissingDesc;
    return type->Walk(address, walker);
}

int OdTypeMember::Walk(void* address, OdObjectWalker* walker) {
    if (!walker) return kNullArgument;
    return walker->HandleBaseType(address, static_cast<char>(typeId), 0);
}

int OdClassMember::Walk(void* address, OdObjectWalker* walker) {
    if (!walker) return kNullArgument;
    OdMetaType* type = GetTypeDesc();
    if (!type) return kMissingDesc;
    // Any access method but 2 means the object lies in the member itself; with 2 the member holds
    // a pointer to a persistent object.
    if (accmeth != 2) {
        OdMetaClass* cls = type->AsMetaClass();
        if (!cls) return kMissingDesc;
        return walker->HandleEmbeddedObject(address, cls);
    }
    OdMetaPersClass* cls = type->AsMetaPersClass();
    if (!cls) return kMissingDesc;
    void*& stored = *static_cast<void**>(address);
    // The member stores the address point, not the OdObject pointer. The handler gets a converted
    // local copy, and the member changes only if the handler returned 0 and left a different
    // object.
    OdObject* before = stored ? cls->GetObject(stored) : nullptr;
    OdObject* object = before;
    const int result = walker->HandleOdObjectPtr(&object, cls);
    if (result == 0 && object != before) {
        if (!object) {
            stored = nullptr;
        } else {
            const uint16_t number = cls->descid.GetClass();
            // The bounds themselves take the other branch: 100 and 65300 ask for the address point
            // of the declared class by its version and number, while 99 and 65301 use
            // ClassIdentifier.
            if (number < 100 || number > 65300)
                stored = object->GetAddressPoint(OdObject::ClassIdentifier);
            else
                stored = object->GetAddressPoint(OdClassIdentifier(
                    cls->descid.GetVersion(), cls->descid.GetClass(), nullptr));
        }
    }
    return result;
}

int OdMemberParam::Walk(void* objectAddress, OdObjectWalker* walker) {
    if (!walker) return kNullArgument;
    // The offset counts from the address GetMemberBase gives for persistent classes, so an
    // uncorrected object pointer would shift the members of a class with an adjusted address.
    return walker->HandleMember(static_cast<char*>(objectAddress) + memoffset, member);
}

// ---- addresses of persistent classes ------------------------------------------------------------

void* OdMetaPersClass::GetMemberBase(OdObject* object) {
    if (!object) return nullptr;
    char* base = static_cast<char*>(object->GetBaseAddress());
    // With an offset of 16, a base address of 1000 gives 1016 for a class with an adjusted address
    // and 1000 otherwise.
    return HasAdjustedAddress() ? base + addrPointOffset : base;
}

OdObject* OdMetaPersClass::GetObject(void* addr) {
    if (!addr) return nullptr;
    if (!HasAdjustedAddress()) return static_cast<OdObject*>(addr);
    // A cast function takes precedence over the plain offset. Without one, the subtraction undoes
    // the addition made in GetMemberBase.
    if (castFn) return castFn(addr);
    return reinterpret_cast<OdObject*>(static_cast<char*>(addr) - addrPointOffset);
}

void* OdMetaPersContainer::GetContainerAddress(OdObject* object) {
    if (!object) return nullptr;
    if (factoryRow) return object->GetRepAddress();
    // Without a factory row the container follows the header, whose size is rounded up to a
    // multiple of 8: 20 gives 27 and then 24, while 24 stays 24.
    const uintptr_t header = (static_cast<uintptr_t>(canonicHeaderSize) + 7u) & ~uintptr_t{7};
    return reinterpret_cast<char*>(object) + header;
}
