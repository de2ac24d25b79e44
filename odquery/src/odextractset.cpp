// Extraction sets: gathering the member values of a projection into a new container.
#include <odquery/odextractset.h>

#include <odquery/odoqlhandle.h>
#include <odquery/odresultdesc.h>

#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odmeta.h>
#include <odcore/odobject.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odondset.h>
#include <odcore/odptr2surr.h>
#include <odcore/odset.h>
#include <odtypes/odtypemgr.h>

namespace {

constexpr int kIllegalType = -3002;    // "illegal type"
constexpr int kProjection = -3027;     // "error in projection of result-set"
constexpr int kNotPrepared = -3031;    // "error creating projection of result-set"
constexpr int kNotCreated = -2014;     // "the requested object could not be created"
constexpr int kNotImplemented = -2999;

}  // namespace

// A null base is accepted and leaves the dictionary null as well; the description lookups in the
// MakeSet methods then receive that null.
OdExtractionSet::OdExtractionSet(OdBase* base)
    : base(base), dictionary(base ? base->GetDictionary() : nullptr) {}

// MakeContainer fills both fields together, so a container is destroyed through the same
// description that made it; the bare pointer alone does not tell its type. Each MakeHandle below
// calls HandedOver once the new handle has been built on the set.
OdExtractionSet::~OdExtractionSet() {
    if (containerDesc && container) containerDesc->DestroyObject(container);
}

// Makes an instance of desc and records it for the destructor. On failure made is null, the
// recorded fields are untouched and the result is -2014. The MakeSet methods set prepared only
// after success, so a failed preparation can be tried again.
int OdExtractionSet::MakeContainer(OdMetaType* desc, void*& made) {
    made = nullptr;
    if (!desc) return kNotCreated;
    OdPtr2SurrTuple* tuple = nullptr;
    made = desc->MakeObject(base, nullptr, tuple, nullptr);
    if (!made && desc->AsMetaTypeSet()) {
        // A set of basic values needs no compiled class: where the database's dictionary makes
        // no objects without one (a program's own dictionary), the generic maker makes it.
        const OdCanonicMakers* makers = OdGetCanonicMakers();
        OdTypeMgr* types = base ? base->GetTypeMgr() : nullptr;
        if (makers && makers->makeTypeSet && types)
            made = makers->makeTypeSet(desc, base, types, nullptr);
    }
    if (!made) return kNotCreated;
    // Recorded only once the container exists, so that the destructor does not find a description
    // paired with a failed creation.
    containerDesc = desc;
    container = made;
    return 0;
}

// ---- object set ---------------------------------------------------------------------------------

int OdExtractObjectSet::MakeSet(OdMetaPersClass* cls, long) {
    // The first successful preparation wins: a later call returns 0 without looking at cls, even
    // when it names another class.
    if (prepared) return 0;
    if (!cls) return kProjection;
    OdMetaPersClassSet* desc = nullptr;
    const int status = GetPersClassSetDesc(dictionary, desc, cls->GetTypeName());
    if (status != 0) return status;
    void* made = nullptr;
    if (const int r = MakeContainer(desc, made)) return r;
    // The cast from void* has no run-time check; it relies on desc having come from the lookup of
    // object-set descriptions.
    set = static_cast<OdObjectSet*>(made);
    prepared = 1;
    return 0;
}

// The first value is only a sample: its class decides which set is made, and nothing is appended
// here. To have it in the result, pass it to Add as well. A value whose description is not a
// persistent class gives -3027.
int OdExtractObjectSet::Prepare(OdOqlHandle* first, long expectedNum) {
    if (prepared) return 0;
    OdMetaType* desc = first ? first->GetDesc() : nullptr;
    OdMetaPersClass* cls = desc ? desc->AsMetaPersClass() : nullptr;
    if (!cls) return kProjection;
    return MakeSet(cls, expectedNum);
}

namespace {

// Appends every object of source to target, giving each back to source; null objects are
// appended only when keepNull.
int AppendObjects(OdObjectSet* target, OdObjectSet* source, bool keepNull) {
    int status = 0;
    for (long position = 0; status == 0; ++position) {
        OdObject* object = nullptr;
        // A nonzero Get ends the loop and its code is not passed on; the returned status comes
        // from Append alone. With source members A, null, B the target gains three entries when
        // keepNull is true, and only A and B when it is false.
        if (source->Get(object, position, OdSTART, nullptr, nullptr) != 0) break;
        if (object || keepNull) status = target->Append(object, 1);
        // Runs before the loop tests status again, so an object is given back even when its Append
        // failed.
        if (object) source->Unget(object, nullptr, nullptr);
    }
    return status;
}

}  // namespace

// Flattens one projected value into the set: an object or a loaded reference adds one entry, while
// a set adds its members rather than itself. Prepare or MakeSet must have succeeded first, because
// set is dereferenced without a further test.
int OdExtractObjectSet::Add(OdOqlHandle* value) {
    if (!prepared) return kNotPrepared;
    if (!value) return kIllegalType;
    if (value->isOdObject()) return set->Append(value->cast2OdObject(), 1);
    if (value->isOdOnDemand()) {
        OdOnDemand* reference = value->cast2OdOnDemand();
        // A reference handle without a reference adds nothing and counts as success.
        if (!reference) return 0;
        OdObject* object = nullptr;
        int status = reference->Get(object, nullptr, nullptr, 1);
        if (status != 0) return status;
        status = set->Append(object, 1);
        // The set holds the object now; the load's own reference goes back.
        if (object) reference->Unget(object);
        return status;
    }
    // Null members are kept, so the result gains an entry for each position read from the source.
    if (value->isOdObjectSet()) return AppendObjects(set, value->cast2OdObjectSet(), true);
    if (value->isOdOnDemandSet()) return AppendObjects(set, value->cast2OdOnDemandSet(), true);
    return kIllegalType;
}

// Passes the set on in a new handle. The handle has to be built before set is cleared; a second
// call then finds no set and returns null.
OdOqlHandle* OdExtractObjectSet::MakeHandle() {
    if (!set) return nullptr;
    OdMetaType* desc = set->GetMetaType();
    auto* handle = new OdOqlObjectSetHandle(set, desc ? desc->AsMetaPersClassSet() : nullptr,
                                            base, 1, nullptr);
    HandedOver();
    set = nullptr;
    return handle;
}

// ---- lazy-reference set -------------------------------------------------------------------------

int OdExtractOnDemandSet::MakeSet(OdMetaPersClass* cls, long) {
    if (prepared) return 0;
    if (!cls) return kProjection;
    OdMetaOnDemandSet* desc = nullptr;
    // The description of a set of lazy references is found by the name of the class they refer to,
    // which is why cls is that class and not the reference type.
    const int status = GetOnDemandSetDesc(dictionary, desc, cls->GetTypeName());
    if (status != 0) return status;
    void* made = nullptr;
    if (const int r = MakeContainer(desc, made)) return r;
    set = static_cast<OdOnDemandSet*>(made);
    prepared = 1;
    return 0;
}

// Reduces a reference description to the class it links to and leaves the rest to the overload
// above. A link that is missing or is not a persistent class arrives there as null and gives
// -3027.
int OdExtractOnDemandSet::MakeSet(OdMetaOnDemand* desc, long expectedNum) {
    if (prepared) return 0;
    if (!desc) return kProjection;
    OdMetaType* cls = desc->GetLinkDesc();
    return MakeSet(cls ? cls->AsMetaPersClass() : nullptr, expectedNum);
}

// The sample has to be described as a lazy reference here; otherwise the result is -3027, although
// Add also takes objects once the set is prepared.
int OdExtractOnDemandSet::Prepare(OdOqlHandle* first, long expectedNum) {
    if (prepared) return 0;
    OdMetaType* desc = first ? first->GetDesc() : nullptr;
    OdMetaOnDemand* reference = desc ? desc->AsMetaOnDemand() : nullptr;
    if (!reference) return kProjection;
    return MakeSet(reference, expectedNum);
}

// The first cast that yields a pointer decides, and a handle for which all four yield null ends in
// -3002. References are appended as references, without the explicit load that
// OdExtractObjectSet::Add performs.
int OdExtractOnDemandSet::Add(OdOqlHandle* value) {
    if (!prepared) return kNotPrepared;
    if (!value) return kIllegalType;
    if (OdObject* object = value->cast2OdObject()) return set->Append(object, 1);
    if (OdOnDemand* reference = value->cast2OdOnDemand()) return set->Append(*reference);
    // Null objects are left out here, whereas OdExtractObjectSet::Add keeps them.
    if (OdObjectSet* source = value->cast2OdObjectSet()) return AppendObjects(set, source, false);
    if (OdOnDemandSet* source = value->cast2OdOnDemandSet()) {
        int status = 0;
        for (long position = 0; status == 0; ++position) {
            OdOnDemand reference;
            // As in AppendObjects, a nonzero Get ends the copy and is not reported; only a failing
            // Append is.
            if (source->Get(reference, position, OdSTART, nullptr, nullptr) != 0) break;
            status = set->Append(reference);
            source->Unget(reference, nullptr, nullptr);
        }
        return status;
    }
    return kIllegalType;
}

OdOqlHandle* OdExtractOnDemandSet::MakeHandle() {
    if (!set) return nullptr;
    OdMetaType* desc = set->GetMetaType();
    auto* handle = new OdOqlOnDemandSetHandle(set, desc ? desc->AsMetaOnDemandSet() : nullptr,
                                              set->GetBase(), 1, nullptr);
    HandedOver();
    set = nullptr;
    return handle;
}

// ---- value sets ---------------------------------------------------------------------------------

OdOqlHandle* OdExtractSet::MakeHandle() {
    if (!set) return nullptr;
    auto* handle = new OdOqlSetHandle(set, set->GetMetaType(), set->GetBase(), &name, 1);
    HandedOver();
    set = nullptr;
    return handle;
}

int OdExtractTypeSet::MakeSet(char typeId, const OdString& setName, long) {
    if (prepared) return 0;
    name = setName;
    OdMetaTypeSet* desc = nullptr;
    const int status = GetTypeSetDesc(dictionary, desc, typeId);
    if (status != 0) return status;
    void* made = nullptr;
    if (const int r = MakeContainer(desc, made)) return r;
    set = static_cast<OdSet*>(made);
    prepared = 1;
    return 0;
}

// Takes both the element type and the name from the first value, which must be a basic value;
// otherwise the result is -3027.
int OdExtractTypeSet::Prepare(OdOqlHandle* first, long expectedNum) {
    if (prepared) return 0;
    OdOqlBaseTypeHandle* value = first ? first->asBaseTypeHandle() : nullptr;
    if (!value) return kProjection;
    return MakeSet(value->GetTypeId(), value->GetName(), expectedNum);
}

// A handle with no data adds nothing and returns 0, whereas a missing or non-basic handle is an
// error.
int OdExtractTypeSet::AddValue(OdOqlHandle* value) {
    if (!prepared) return kNotPrepared;
    if (!value || !value->isBaseType()) return kProjection;
    void* data = value->GetVoidPtr();
    return data ? set->baseAppend(data) : 0;
}

// Accepts a basic value or a set of them; a null handle or another kind of value is skipped with
// 0. Set elements are taken in index order until GetElement returns nonzero.
int OdExtractTypeSet::Add(OdOqlHandle* value) {
    if (!prepared) return kNotPrepared;
    if (!value) return 0;
    if (value->isBaseType()) return AddValue(value->asBaseTypeHandle());
    if (!value->isOdSet()) return 0;
    int status = 0;
    for (long index = 0; status == 0; ++index) {
        OdOqlHandle* element = nullptr;
        if (value->GetElement(element, index) != 0) break;
        // An element that is not basic stops the copy with -3002. Elements appended before it stay
        // in the set, and the offending one is still given back below.
        status = element->isBaseType() ? AddValue(element) : kIllegalType;
        value->UngetElement(element);
    }
    return status;
}

int OdExtractClassSet::Prepare(OdOqlHandle* first, long expectedNum) {
    if (prepared) return 0;
    OdMetaType* desc = first ? first->GetDesc() : nullptr;
    OdOqlNPObjectHandle* object = first ? first->asNPObjectHandle() : nullptr;
    if (!desc || !desc->AsMetaClass() || !object) return kProjection;
    return MakeSet(desc, object->GetSize(), expectedNum);
}

int OdExtractNonPersSet::FindSetDesc(OdMetaType*& desc, const OdString& className) {
    // A local of the exact type is needed because the lookup fills its pointer by reference, and
    // an OdMetaType* cannot be bound to that reference.
    OdMetaNonPersClassSet* found = nullptr;
    const int status = GetNonPersClassSetDesc(dictionary, found, className);
    desc = found;
    return status;
}

int OdExtractNonPersSet::MakeSet(OdMetaType* cls, uint16_t, long) {
    if (prepared) return 0;
    if (!cls) return kProjection;
    OdMetaType* desc = nullptr;
    const int status = FindSetDesc(desc, cls->GetTypeName());
    if (status != 0) return status;
    // FindSetDesc hands back a general description, so its kind is checked before the new
    // container is cast to OdSet.
    if (!desc || !desc->AsMetaNonPersClassSet()) return kNotCreated;
    void* made = nullptr;
    if (const int r = MakeContainer(desc, made)) return r;
    set = static_cast<OdSet*>(made);
    prepared = 1;
    return 0;
}

int OdExtractNonPersSet::Add(OdOqlHandle* value) {
    if (!prepared) return kNotPrepared;
    if (!value) return kProjection;
    if (value->isNonPersistentObject()) {
        void* buffer = value->GetVoidPtr();
        return buffer ? set->baseAppend(buffer) : 0;
    }
    if (!value->isOdSet()) return kProjection;
    OdSet* source = value->cast2OdSet();
    OdMetaType* sourceDesc = source ? source->GetMetaType() : nullptr;
    OdMetaType* element = sourceDesc ? sourceDesc->GetLinkDesc() : nullptr;
    if (!element) return kNotCreated;
    OdPtr2SurrTuple* tuple = nullptr;
    // One scratch element, made from the source's own element description, carries every member
    // across. It belongs to this method, so the loop has no return inside it and leads to
    // DestroyObject on success and failure alike.
    void* object = element->MakeObject(base, nullptr, tuple, nullptr);
    if (!object) return kNotCreated;
    int status = 0;
    // A nonzero Seek is the normal end. With three members, positions 0, 1 and 2 are copied, Seek
    // fails at 3 and the result is 0; an error from baseGet or baseAppend ends the loop earlier
    // and is returned.
    for (long position = 0; status == 0 && source->Seek(position, OdSTART) == 0; ++position) {
        status = source->baseGet(object);
        if (status == 0) status = set->baseAppend(object);
    }
    element->DestroyObject(object);
    return status;
}

int OdExtractPersSet::FindSetDesc(OdMetaType*& desc, const OdString& className) {
    OdMetaPersClassSet* found = nullptr;
    const int status = GetPersClassSetDesc(dictionary, found, className);
    desc = found;
    return status;
}

int OdExtractPersSet::MakeSet(OdMetaType* cls, uint16_t, long) {
    if (prepared) return 0;
    if (!cls) return kProjection;
    OdMetaType* desc = nullptr;
    const int status = FindSetDesc(desc, cls->GetTypeName());
    if (status != 0) return status;
    if (!desc || !desc->AsMetaPersClassSet()) return kNotCreated;
    if (const int r = MakeContainer(desc, persSet)) return r;
    prepared = 1;
    return 0;
}

int OdExtractPersSet::Add(OdOqlHandle*) { return kNotImplemented; }
