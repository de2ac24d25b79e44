// Result handles: ownership, copies, kind tests, casts and element access.
#include <odquery/odoqlhandle.h>

#include <odquery/odextractset.h>
#include <odquery/oqlvlist.h>

#include <odcore/odallset.h>
#include <odcore/odbase.h>
#include <odcore/odbasiccontainer.h>
#include <odcore/odmeta.h>
#include <odcore/odobject.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odondset.h>
#include <odcore/odptr2surr.h>
#include <odcore/odset.h>

#include <odtypes/odtypemgr.h>

namespace {

// Wraps query results, from single objects, lazy references and basic values to sets and
// containers, in handles with a common interface. The base class answers null, zero or an error
// code for what a kind does not support, and the subclasses override what they can serve.
// GetElement hands out an element as a new handle, which is to go back through UngetElement of the
// same parent, because the kinds differ in how they release it. The flag autoDelete decides
// whether a handle's destructor releases the value behind it, and ShareValue moves that duty to a
// keeper.
const OdString& NameOr(const OdString* name) {
    static const OdString noName("no_name");
    return name ? *name : noName;
}

constexpr int kIllegalObject = -3011;  // "OQL handle points to illegal object"
constexpr int kNoDesc = -3012;         // "no description in OQL handle"
constexpr int kProjection = -3027;     // "error in projection of result-set"
constexpr int kIllegalType = -3029;    // "illegeal type in projection of result-set "
constexpr int kNotImplemented = -2999;
// Answered by SingleElement and by the basic container for an index that has no element, so a
// caller can count upwards until it appears.
constexpr int kSeekEnd = -2005;

// A kernel answer as a status: the link count some operations answer on success is 0.
int Status(int answer) { return answer > 0 ? 0 : answer; }

}  // namespace

// ---- association -------------------------------------------------------------------------------

OdQueryCreatorAssociation::~OdQueryCreatorAssociation() {
    if (!List || !Element) return;
    // The element may have left the list already, and then it is not this object's to delete. Find
    // has to answer the very same pointer, not just some element.
    if (List->Find(Element) != Element) return;
    // Unlinking comes before the delete so that the list does not keep a pointer to freed memory.
    List->Unlink(Element);
    delete Element;
}

// ---- base ---------------------------------------------------------------------------------------

OdOqlHandle::~OdOqlHandle() {
    // Runs after the subclass destructor, so an owned set or container is gone before its
    // association is deleted.
    if (autoDelete) delete association;
}

// A kind that does not override this cannot be shared: ShareValue takes the nullptr as failure.
OdOqlHandle* OdOqlHandle::Clone() { return nullptr; }
int OdOqlHandle::Print(OdOqlConsole&) { return kNotImplemented; }
int OdOqlHandle::CreateExtractionSet(OdExtractionSet*&, long) { return kIllegalType; }
int OdOqlHandle::GetElement(OdOqlHandle*&, long) { return kNotImplemented; }
int OdOqlHandle::UngetElement(OdOqlHandle*) { return kNotImplemented; }
// A single value counts as one element, which fits SingleElement with its one valid index 0.
long OdOqlHandle::GetNum() { return 1; }
void* OdOqlHandle::GetVoidPtr() { return nullptr; }
OdObject* OdOqlHandle::cast2OdObject() { return nullptr; }
OdOnDemand* OdOqlHandle::cast2OdOnDemand() { return nullptr; }
OdObjectSet* OdOqlHandle::cast2OdObjectSet() { return nullptr; }
OdAllSet* OdOqlHandle::cast2OdAllSet() { return nullptr; }
OdSet* OdOqlHandle::cast2OdSet() { return nullptr; }
OdOnDemandSet* OdOqlHandle::cast2OdOnDemandSet() { return nullptr; }
OdBasicContainer* OdOqlHandle::cast2OdBasicContainer() { return nullptr; }
OdOqlObjectHandle* OdOqlHandle::asObjectHandle() { return nullptr; }
OdOqlNPObjectHandle* OdOqlHandle::asNPObjectHandle() { return nullptr; }
OdOqlBaseTypeHandle* OdOqlHandle::asBaseTypeHandle() { return nullptr; }
OdOqlOnDemandHandle* OdOqlHandle::asOnDemandHandle() { return nullptr; }
OdOqlObjectSetHandle* OdOqlHandle::asObjectSetHandle() { return nullptr; }
OdOqlAllSetHandle* OdOqlHandle::asAllSetHandle() { return nullptr; }
OdOqlSetHandle* OdOqlHandle::asSetHandle() { return nullptr; }
OdOqlOnDemandSetHandle* OdOqlHandle::asOnDemandSetHandle() { return nullptr; }
OdOqlBasicContainerHandle* OdOqlHandle::asBasicContainerHandle() { return nullptr; }
uint16_t OdOqlHandle::isOdObject() { return 0; }
uint16_t OdOqlHandle::isOdOnDemand() { return 0; }
uint16_t OdOqlHandle::isOdObjectSet() { return 0; }
uint16_t OdOqlHandle::isOdAllSet() { return 0; }
uint16_t OdOqlHandle::isOdSet() { return 0; }
uint16_t OdOqlHandle::isOdOnDemandSet() { return 0; }
uint16_t OdOqlHandle::isOdBasicContainer() { return 0; }
uint16_t OdOqlHandle::isBaseType() { return 0; }
uint16_t OdOqlHandle::isCollection() { return 0; }
uint16_t OdOqlHandle::isNonPersistentObject() { return 0; }
OdMetaType* OdOqlHandle::GetDesc() { return nullptr; }
char OdOqlHandle::GetTypeId() { return 100; }
// Changes only the flag. For handles that count references, switching it on takes none, so the
// destructor would then give back a reference that the constructor did not take.
void OdOqlHandle::AutoDeleteResultValue(uint16_t on) { autoDelete = on; }

// The extra reference belongs to the caller. UngetElement of a lazy-reference set notices it in
// the link count and then keeps the element alive.
int OdOqlHandle::RememberObject() {
    OdObject* object = cast2OdObject();
    return object ? object->Remember() : 0;
}

// The first call on an owning handle creates the keeper; later calls find it and just clone.
// Ownership moves as a whole, flag and association together, so that two destructors do not
// release the same value.
OdOqlHandle* OdOqlHandle::ShareValue(OdOqlHandle* handle) {
    if (!handle) return nullptr;
    if (!handle->keeper && handle->autoDelete) {
        OdOqlHandle* owner = handle->Clone();
        // Nothing has been changed at this point, so after a failed clone the handle still owns
        // its value.
        if (!owner) return nullptr;
        // The keeper takes over what the handle owned; the handle only looks from now on.
        owner->autoDelete = handle->autoDelete;
        owner->association = handle->association;
        handle->autoDelete = 0;
        handle->association = nullptr;
        handle->keeper.reset(owner);
    }
    return handle->Clone();
}

// The pointer is cleared after the delete, so that the destructor, or a second call, meets nullptr
// and does nothing.
void OdOqlHandle::ReleaseAssociation() {
    delete association;
    association = nullptr;
}

// The element of a single value is a clone of the handle itself. For another index out is left as
// it was.
int OdOqlHandle::SingleElement(OdOqlHandle*& out, long index) {
    if (index != 0) return kSeekEnd;
    out = Clone();
    return 0;
}

// ---- persistent object --------------------------------------------------------------------------

OdOqlObjectHandle::OdOqlObjectHandle(OdObject* object, OdMetaType* desc, OdBase* base,
                                     uint16_t autoDelete)
    : OdOqlRowHandle(base, autoDelete), object(object), desc(desc) {
    // Taken only by an owning handle and paired with the Forget in the destructor; a handle that
    // merely looks on neither takes nor gives back a reference.
    if (object && autoDelete) object->Remember();
}

OdOqlObjectHandle::OdOqlObjectHandle(OdObject* object, OdBase* base, uint16_t autoDelete)
    : OdOqlObjectHandle(object, object ? object->GetMetaType() : nullptr, base, autoDelete) {}

// Copies the pointer without a Remember. The copy must therefore not be an owner, or its
// destructor would Forget a reference that nobody took for it.
OdOqlObjectHandle::OdOqlObjectHandle(const OdOqlObjectHandle& other)
    : OdOqlRowHandle(other), object(other.object), desc(other.desc) {}

OdOqlObjectHandle::~OdOqlObjectHandle() {
    if (autoDelete && object) object->Forget();
}

OdOqlHandle* OdOqlObjectHandle::Clone() { return new OdOqlObjectHandle(*this); }

int OdOqlObjectHandle::GetElement(OdOqlHandle*& out, long index) {
    return SingleElement(out, index);
}

int OdOqlObjectHandle::UngetElement(OdOqlHandle* element) {
    delete element;
    return 0;
}

void* OdOqlObjectHandle::GetVoidPtr() { return object ? object->GetBaseAddress() : nullptr; }

int OdOqlObjectHandle::CreateExtractionSet(OdExtractionSet*& out, long expectedNum) {
    if (!desc) return kNoDesc;
    // The set is stored in out before Prepare runs, so the caller holds it, and has to dispose of
    // it, even when Prepare answers an error.
    out = new OdExtractObjectSet(base);
    return out->Prepare(this, expectedNum);
}

// ---- non-persistent object ----------------------------------------------------------------------

OdOqlNPObjectHandle::OdOqlNPObjectHandle(void* buffer, uint16_t size, OdMetaType* desc,
                                         OdBase* base, uint16_t autoDelete)
    : OdOqlRowHandle(base, autoDelete), buffer(buffer), desc(desc), size(size) {}

// Both handles point to the same buffer afterwards; the members are not duplicated, so the copy is
// valid only as long as the buffer's owner keeps it.
OdOqlNPObjectHandle::OdOqlNPObjectHandle(const OdOqlNPObjectHandle& other)
    : OdOqlRowHandle(other), buffer(other.buffer), desc(other.desc), size(other.size) {}

OdOqlNPObjectHandle::~OdOqlNPObjectHandle() {
    if (!autoDelete || !buffer) return;
    // The buffer was made by its class (MakeObject): its members are destroyed with it.
    if (desc)
        desc->DestroyObject(buffer);
    else
        ::operator delete(buffer);
}

OdOqlHandle* OdOqlNPObjectHandle::Clone() { return new OdOqlNPObjectHandle(*this); }

int OdOqlNPObjectHandle::GetElement(OdOqlHandle*& out, long index) {
    return SingleElement(out, index);
}

int OdOqlNPObjectHandle::UngetElement(OdOqlHandle* element) {
    delete element;
    return 0;
}

int OdOqlNPObjectHandle::CreateExtractionSet(OdExtractionSet*& out, long expectedNum) {
    if (!desc) return kNoDesc;
    // The description decides the kind of set, as a buffer in memory may hold an instance of a
    // persistent class as well. With neither kind of class, out stays untouched.
    if (desc->AsMetaPersClass())
        out = new OdExtractPersSet(base);
    else if (desc->AsMetaNonPersClass())
        out = new OdExtractNonPersSet(base);
    else
        return kProjection;
    return out->Prepare(this, expectedNum);
}

// ---- lazy reference -----------------------------------------------------------------------------

OdOqlOnDemandHandle::OdOqlOnDemandHandle(OdOnDemand* reference, OdMetaOnDemand* desc,
                                         OdBase* base, uint16_t autoDelete)
    : OdOqlRowHandle(base, autoDelete), reference(reference), desc(desc) {
    // Counts references on the lazy reference itself, not on the object it leads to; the
    // destructor's Forget is the counterpart.
    if (reference && autoDelete) reference->Remember();
}

OdOqlOnDemandHandle::OdOqlOnDemandHandle(const OdOqlOnDemandHandle& other)
    : OdOqlRowHandle(other), reference(other.reference), desc(other.desc) {}

OdOqlOnDemandHandle::~OdOqlOnDemandHandle() {
    if (autoDelete && reference) reference->Forget();
}

OdOqlHandle* OdOqlOnDemandHandle::Clone() { return new OdOqlOnDemandHandle(*this); }

OdMetaType* OdOqlOnDemandHandle::GetDesc() { return desc; }

int OdOqlOnDemandHandle::GetElement(OdOqlHandle*& out, long index) {
    return SingleElement(out, index);
}

int OdOqlOnDemandHandle::UngetElement(OdOqlHandle* element) {
    delete element;
    return 0;
}

void* OdOqlOnDemandHandle::GetVoidPtr() {
    if (!reference) return nullptr;
    OdObject* object = nullptr;
    if (reference->Get(object, nullptr, nullptr, 1) != 0 || !object) return nullptr;
    return object->GetBaseAddress();
}

int OdOqlOnDemandHandle::CreateExtractionSet(OdExtractionSet*& out, long expectedNum) {
    // The check comes first so that no extraction set is allocated for a handle without a
    // description.
    if (!desc) return kNoDesc;
    out = new OdExtractOnDemandSet(base);
    return out->Prepare(this, expectedNum);
}

// ---- object sets --------------------------------------------------------------------------------

OdOqlObjectSetBase::OdOqlObjectSetBase(OdObjectSet* set, OdMetaType* desc, OdBase* base,
                                       uint16_t autoDelete, OdQueryCreatorAssociation* association)
    : OdOqlRowHandle(base, autoDelete, association), set(set), desc(desc) {}

OdOqlObjectSetBase::OdOqlObjectSetBase(const OdOqlObjectSetBase& other)
    : OdOqlRowHandle(other), set(other.set), desc(other.desc) {
    association = other.association;  // a container's copy keeps the link (it never owns it)
}

OdOqlObjectSetBase::~OdOqlObjectSetBase() {
    // The pointer is shared with copies of this handle, so they must not be used for element
    // access once the owner is gone.
    if (autoDelete) delete set;
}

long OdOqlObjectSetBase::GetNum() { return set ? static_cast<long>(set->GetNum()) : 0; }

// A failing Get passes its status on and leaves out alone. On success the new handle is an owner,
// unlike the elements that a value set hands out.
int OdOqlObjectSetBase::GetElement(OdOqlHandle*& out, long index) {
    if (!set) return kIllegalObject;
    OdObject* object = nullptr;
    const int status = set->Get(object, index, OdSTART, nullptr, nullptr);
    if (status != 0) return status;
    // The fetch took one reference; the owning handle takes its own, so the fetched one is
    // given back when the element returns (UngetElement).
    out = new OdOqlObjectHandle(object, object ? object->GetBase() : nullptr, 1);
    return 0;
}

int OdOqlObjectSetBase::UngetElement(OdOqlHandle* element) {
    if (!set) return kIllegalObject;
    if (!element) return 0;
    // Gives back the reference of the fetch, and the delete that follows gives back the handle's
    // own. An object with link count 1 goes to 2 by the fetch and 3 by the handle in GetElement,
    // then to 2 and back to 1 here. The handle has to live until Unget has its object.
    const int status = set->Unget(element->cast2OdObject(), nullptr, nullptr);
    delete element;
    // Unget may answer the remaining link count, so 2 becomes 0 for the caller while a negative
    // code is passed on unchanged.
    return Status(status);
}

OdOqlObjectSetHandle::OdOqlObjectSetHandle(OdObjectSet* set, OdMetaType* desc, OdBase* base,
                                           uint16_t autoDelete,
                                           OdQueryCreatorAssociation* association)
    : OdOqlObjectSetBase(set, desc, base, autoDelete, association) {}

OdOqlHandle* OdOqlObjectSetHandle::Clone() { return new OdOqlObjectSetHandle(*this); }

int OdOqlObjectSetHandle::CreateExtractionSet(OdExtractionSet*& out, long expectedNum) {
    if (!desc) return kNoDesc;
    OdMetaType* element = desc->GetLinkDesc();
    auto* extraction = new OdExtractOnDemandSet(base);
    out = extraction;
    // Uses the same extraction class as a set of lazy references but starts from the persistent
    // element class. A set without a linked description passes nullptr on and leaves the answer to
    // MakeSet.
    return extraction->MakeSet(element ? element->AsMetaPersClass() : nullptr, expectedNum);
}

OdOqlAllSetHandle::OdOqlAllSetHandle(OdAllSet* extent, OdBase* base, uint16_t autoDelete,
                                     OdQueryCreatorAssociation* association)
    : OdOqlObjectSetBase(extent, nullptr, base, autoDelete, association) {}

OdOqlHandle* OdOqlAllSetHandle::Clone() { return new OdOqlAllSetHandle(*this); }

// The cast holds because the constructor accepts nothing but an OdAllSet for the shared field set.
OdAllSet* OdOqlAllSetHandle::cast2OdAllSet() { return static_cast<OdAllSet*>(set); }

OdOqlOnDemandSetHandle::OdOqlOnDemandSetHandle(OdOnDemandSet* set, OdMetaType* desc,
                                               OdBase* base, uint16_t autoDelete,
                                               OdQueryCreatorAssociation* association)
    : OdOqlObjectSetBase(set, desc, base, autoDelete, association) {}

OdOqlHandle* OdOqlOnDemandSetHandle::Clone() { return new OdOqlOnDemandSetHandle(*this); }

OdOnDemandSet* OdOqlOnDemandSetHandle::cast2OdOnDemandSet() {
    return static_cast<OdOnDemandSet*>(set);
}

// Differs from the base version in that the element handle may survive the call. The caller must
// not assume that it has been deleted.
int OdOqlOnDemandSetHandle::UngetElement(OdOqlHandle* element) {
    if (!set) return kIllegalObject;
    if (!element) return 0;
    OdObject* object = element->cast2OdObject();
    if (!object) return 0;  // nothing to give back; the element is left alone
    const int status = Status(set->Unget(object, nullptr, nullptr));
    // The count is read after Unget. If fetch and handle hold the only two references, Unget
    // leaves 1 and deleting the element gives up the last. With one RememberObject on top, 3
    // becomes 2, so Forget brings it to 1 and the handle is not deleted.
    if (object->GetLinkCount() > 1) {
        // Somebody took a reference of their own (RememberObject): the element stays usable.
        object->Forget();
    } else {
        delete element;
    }
    return status;
}

int OdOqlOnDemandSetHandle::CreateExtractionSet(OdExtractionSet*& out, long expectedNum) {
    if (!desc) return kNoDesc;
    OdMetaType* element = desc->GetLinkDesc();
    auto* extraction = new OdExtractOnDemandSet(base);
    out = extraction;
    // Here the element description has to be that of a lazy reference, where the plain object set
    // asks for a persistent class; another kind arrives in MakeSet as nullptr.
    return extraction->MakeSet(element ? element->AsMetaOnDemand() : nullptr, expectedNum);
}

// ---- basic container ----------------------------------------------------------------------------

OdOqlBasicContainerHandle::OdOqlBasicContainerHandle(OdBasicContainer* container,
                                                     OdMetaType* desc, OdBase* base,
                                                     uint16_t autoDelete,
                                                     OdQueryCreatorAssociation* association)
    : OdOqlRowHandle(base, autoDelete, association), container(container), desc(desc) {}

OdOqlBasicContainerHandle::OdOqlBasicContainerHandle(const OdOqlBasicContainerHandle& other)
    : OdOqlRowHandle(other), container(other.container), desc(other.desc) {
    association = other.association;
}

OdOqlBasicContainerHandle::~OdOqlBasicContainerHandle() {
    if (autoDelete) delete container;
}

OdOqlHandle* OdOqlBasicContainerHandle::Clone() { return new OdOqlBasicContainerHandle(*this); }

long OdOqlBasicContainerHandle::GetNum() {
    return container ? static_cast<long>(container->GetNum()) : 0;
}

int OdOqlBasicContainerHandle::Print(OdOqlConsole&) {
    return desc ? kNotImplemented : kNoDesc;
}

int OdOqlBasicContainerHandle::PrintRows(OdOqlConsole&, OdObjectForm&) { return kNotImplemented; }

int OdOqlBasicContainerHandle::CreateExtractionSet(OdExtractionSet*&, long) {
    return kNotImplemented;
}

int OdOqlBasicContainerHandle::GetElement(OdOqlHandle*& out, long index) {
    if (!container) return kIllegalObject;
    // The sign is tested first, since a negative index would turn into a huge number in the
    // unsigned comparison. With 3 elements the indexes 0 to 2 pass and 3 answers kSeekEnd.
    if (index < 0 || static_cast<unsigned long>(index) >= container->GetNum()) return kSeekEnd;
    OdBasicIterator* it = container->Begin();
    if (!it) return kIllegalObject;
    // Begin already stands on the first element, so index 0 needs no step and index 2 advances by
    // 2.
    int status = index > 0 ? it->Advance(index) : 0;
    // The cast has no check at run time: the container must hold pointers to OdOnDemand.
    auto* reference = status == 0 && it->NotDone() ? static_cast<OdOnDemand*>(it->Current())
                                                   : nullptr;
    // The iterator is this method's to delete. Doing it here, before the status is examined,
    // covers all the returns below.
    delete it;
    if (!reference) return kSeekEnd;
    OdObject* object = nullptr;
    status = reference->Get(object, nullptr, nullptr, 1);
    if (status != 0) return status;
    if (!object) return kIllegalObject;
    // The load took one reference; the owning handle keeps it as its own.
    out = new OdOqlObjectHandle(object, object->GetBase(), 1);
    // Has to follow the construction of the handle. The count goes from 1 to 2 by the handle and
    // back to 1; the other way round it could reach zero while the object is still needed.
    object->Forget();
    return 0;
}

// No Unget on the container is needed, because GetElement has already given back the reference of
// the load and the handle holds just its own.
int OdOqlBasicContainerHandle::UngetElement(OdOqlHandle* element) {
    if (!container) return kIllegalObject;
    delete element;
    return 0;
}

// ---- value set ----------------------------------------------------------------------------------

OdOqlSetHandle::OdOqlSetHandle(OdSet* set, OdMetaType* desc, OdBase* base, const OdString* name,
                               uint16_t autoDelete)
    : OdOqlHandle(base, autoDelete), set(set), desc(desc), name(NameOr(name)) {}

OdOqlSetHandle::OdOqlSetHandle(const OdOqlSetHandle& other)
    : OdOqlHandle(other), set(other.set), desc(other.desc), name(other.name) {}

OdOqlSetHandle::~OdOqlSetHandle() {
    if (autoDelete) delete set;
}

OdOqlHandle* OdOqlSetHandle::Clone() { return new OdOqlSetHandle(*this); }

long OdOqlSetHandle::GetNum() { return set ? static_cast<long>(set->GetNum()) : 0; }

// Answers nullptr for sets of basic types and also when the linked description does not fit the
// kind of set, as the conversions double as checks.
OdMetaType* OdOqlSetHandle::ElementClass() const {
    OdMetaClassSet* classSet = desc ? desc->AsMetaClassSet() : nullptr;
    if (!classSet) return nullptr;
    OdMetaType* element = classSet->GetLinkDesc();
    if (!element) return nullptr;
    if (classSet->AsMetaPersClassSet()) return element->AsMetaPersClass();
    if (classSet->AsMetaNonPersClassSet()) return element->AsMetaNonPersClass();
    return nullptr;
}

int OdOqlSetHandle::GetElement(OdOqlHandle*& out, long index) {
    if (!set) return kIllegalObject;
    // Basic values and class instances are allocated in different ways, so they take separate
    // branches. Basic values need the type manager of a database, and without one the call fails
    // before anything is allocated.
    if (OdMetaTypeSet* typeSet = desc ? desc->AsMetaTypeSet() : nullptr) {
        const char typeId = static_cast<char>(typeSet->typeId);
        OdTypeMgr* types = base ? base->GetTypeMgr() : nullptr;
        if (!types) return kIllegalObject;
        void* value = types->Create(typeId, 1);
        if (!value) return -2014;
        int status = set->Seek(index, OdSTART);
        if (status != 0) {
            // The value was created before the seek, so a bad index has to free it here. The class
            // branch seeks first and needs no such step.
            types->Delete(typeId, value, 1);
            return status;
        }
        status = set->baseGet(value);
        // The last argument leaves the element without ownership. Its value is freed when it comes
        // back through UngetElement, which switches the flag on; deleting the handle directly
        // would leave the value allocated.
        out = new OdOqlBaseTypeHandle(value, typeId, base, &name, 0);
        return status;
    }
    if (desc && desc->AsMetaClassSet()) {
        OdMetaType* element = ElementClass();
        if (!element) return kProjection;
        const uint16_t size = set->GetElemSize();
        int status = set->Seek(index, OdSTART);
        if (status != 0) return status;
        // The copy is made by its class so that its members are destroyed with it.
        OdPtr2SurrTuple* tuple = nullptr;
        void* buffer = element->MakeObject(nullptr, nullptr, tuple, nullptr);
        if (!buffer) return -2014;
        status = set->baseGet(buffer);
        if (status != 0) {
            // The buffer came from MakeObject of the same description, so it goes back through
            // DestroyObject and not through a plain delete.
            element->DestroyObject(buffer);
            return status;
        }
        out = new OdOqlNPObjectHandle(buffer, size, element, base, 0);
        return 0;
    }
    return kNoDesc;
}

int OdOqlSetHandle::UngetElement(OdOqlHandle* element) {
    if (!set) return kIllegalObject;
    if (!element) return 0;
    // These are the two kinds GetElement makes here, both without ownership. The flag must be set
    // before the delete, since the destructor reads it to decide whether to free the value.
    if (element->isBaseType() || element->isNonPersistentObject())
        element->AutoDeleteResultValue(1);
    delete element;
    return 0;
}

int OdOqlSetHandle::CreateExtractionSet(OdExtractionSet*& out, long expectedNum) {
    if (!desc) return kNoDesc;
    if (OdMetaTypeSet* typeSet = desc->AsMetaTypeSet()) {
        auto* extraction = new OdExtractTypeSet(base);
        out = extraction;
        return extraction->MakeSet(static_cast<char>(typeSet->typeId), name, expectedNum);
    }
    OdMetaClassSet* classSet = desc->AsMetaClassSet();
    if (!classSet) return kNoDesc;
    // Class sets are sorted into persistent and non-persistent ones, and another kind of class set
    // is refused before out is written.
    OdExtractClassSet* extraction = nullptr;
    if (classSet->AsMetaPersClassSet())
        extraction = new OdExtractPersSet(base);
    else if (classSet->AsMetaNonPersClassSet())
        extraction = new OdExtractNonPersSet(base);
    else
        return kIllegalType;
    out = extraction;
    // Without a set the element size is given as 0, so an extraction can be requested from the
    // description alone.
    return extraction->MakeSet(ElementClass(), set ? set->GetElemSize() : 0, expectedNum);
}

// ---- basic value --------------------------------------------------------------------------------

OdOqlBaseTypeHandle::OdOqlBaseTypeHandle(void* value, char typeId, OdBase* base,
                                         const OdString* name, uint16_t autoDelete)
    : OdOqlHandle(base, autoDelete), value(value), typeId(typeId), name(NameOr(name)) {}

OdOqlBaseTypeHandle::OdOqlBaseTypeHandle(const OdOqlBaseTypeHandle& other)
    : OdOqlHandle(other), value(other.value), typeId(other.typeId), name(other.name) {}

OdOqlBaseTypeHandle::~OdOqlBaseTypeHandle() {
    // Value and typeId belong together: Delete has to get the id under which the value was
    // created.
    if (!autoDelete || !value) return;
    OdTypeMgr* types = base ? base->GetTypeMgr() : nullptr;
    if (types) {
        types->Delete(typeId, value, 1);
    } else {
        // Without a database the value came from a type manager of its own kind.
        OdTypeMgr().Delete(typeId, value, 1);
    }
}

OdOqlHandle* OdOqlBaseTypeHandle::Clone() { return new OdOqlBaseTypeHandle(*this); }

int OdOqlBaseTypeHandle::GetElement(OdOqlHandle*& out, long index) {
    return SingleElement(out, index);
}

int OdOqlBaseTypeHandle::UngetElement(OdOqlHandle* element) {
    delete element;
    return 0;
}

int OdOqlBaseTypeHandle::CreateExtractionSet(OdExtractionSet*& out, long expectedNum) {
    // There is no check for a description as in the other kinds, because a basic value is
    // described by its typeId alone.
    out = new OdExtractTypeSet(base);
    return out->Prepare(this, expectedNum);
}
