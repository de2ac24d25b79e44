// Meta types: construction, copies and clones, static records, kind-specific links and sizes.
#include <odcore/odidxdesc.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>

#include "oddescrecordload.h"
#include "odlayoutmark.h"
#include "odloaddesc.h"
#include <odcore/odobjset.h>
#include <odcore/odset.h>

#include <odbasics/oderror.h>

#include <new>

namespace {
// The shared empty surrogate tuple of descriptions made from static records.
OdPtr2SurrTuple* emptyTuple = nullptr;

// Open description-record load scopes of the thread.
thread_local int descRecordLoads = 0;

// The creation time a description made by the load's maker starts with: zero inside a load
// scope (the record's value replaces it), else now.
OdDateTime InitialCreationTime() {
    return OdDescRecordLoadScope::Active() ? OdDateTime(OdDate(0, 0, 0), OdTime(0, 0, 0))
                                           : OdDateTime();
}

}  // namespace

// ---- OdDescRecordLoadScope ---------------------------------------------------------------------

OdDescRecordLoadScope::OdDescRecordLoadScope() { ++descRecordLoads; }
// A counter lets scopes nest: with two open, ending the inner one brings it from 2 to 1 and Active
// stays true. Being thread-local, it leaves descriptions made on other threads alone.
OdDescRecordLoadScope::~OdDescRecordLoadScope() { --descRecordLoads; }
bool OdDescRecordLoadScope::Active() { return descRecordLoads > 0; }

// ---- OdMetaType --------------------------------------------------------------------------------

OdMetaType::OdMetaType() = default;
OdMetaType::OdMetaType(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdObject(base, id, tuple), ctime(InitialCreationTime()) {}
OdMetaType::~OdMetaType() = default;

// The root of the Copy chain. An override calls its parent first, gives up when that returns null,
// and then adds its own fields. Handle, class id, link state and sizes are not carried over here.
OdMetaType* OdMetaType::Copy(OdMetaType* target) {
    if (!target) return nullptr;
    target->typeName = typeName;
    return target;
}

void OdMetaType::SetLinkName(const OdString&) {}



bool OdMetaType::IsCanonic() const { return false; }

const OdString* OdMetaType::GetLinkName() const { return nullptr; }

// By default a description links to nothing. Kinds that refer to another type override this and
// resolve their handle.
OdMetaType* OdMetaType::GetLinkDesc() { return nullptr; }

// Fills the description from its static record. The link state, disk size and storage kind go back
// to 0, since they cannot be kept once the record's values replace the old ones. A record without
// a name or class identifier leaves the present one in place.
int OdMetaType::ReadStaticDesc(const OdStaticClassDesc* record) {
    if (!record) return OdERR_ILLEGAL_PARAM;
    // Announced before any field changes, because plans kept for the class depend on its layout.
    odstoreform::LayoutChanged();
    if (record->className) typeName = record->className;
    constructFn = record->instanceMaker;
    memberOffsetFn = record->memberOffset;
    factoryRow = nullptr;
    if (record->classIdentifier) descid = record->classIdentifier->GetLocalClassId();
    linkState = 0;
    diskSize = 0;
    storageKind = 0;
    memSize = record->memSize;
    return 0;
}

// ---- OdMetaClass -------------------------------------------------------------------------------

OdMetaClass::OdMetaClass() = default;
OdMetaClass::OdMetaClass(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdMetaType(base, id, tuple) {}

OdMetaClass::~OdMetaClass() {
    // A class made later at this address must not find the plans kept for this one.
    odstoreform::LayoutChangeScope change;
    member.RemoveAll();
    // The flag records whether the layout entries belong to this class. If they do not, the list
    // just lets go of them, as it does with the members.
    if (ownsMemberParams)
        memberParams.Clear();
    else
        memberParams.RemoveAll();
    inherits.Clear();  // the inherit records belong to the class
}

// Members and inherit records are cloned, so the target does not share them with this class. A
// target that is not a class gets the name alone and is still returned.
OdMetaType* OdMetaClass::Copy(OdMetaType* target) {
    if (!OdMetaType::Copy(target)) return nullptr;
    OdMetaClass* cls = target->AsMetaClass();
    if (!cls) return target;
    cls->classtype = classtype;
    cls->classattr = classattr;
    OdMember* m = nullptr;
    // The first Get seeks to the start and the later ones move on by 1 from the current element,
    // until a non-zero code ends the loop.
    for (int rc = member.Get(m, 0, OdSTART); rc == 0; rc = member.Get(m, 1, OdCURRENT))
        if (OdMember* copy = m ? m->Clone() : nullptr) cls->member.Append(copy);
    OdInherit* in = nullptr;
    for (int rc = inherits.Get(in, 0, OdSTART); rc == 0; rc = inherits.Get(in, 1, OdCURRENT))
        if (OdInherit* copy = in ? in->Clone() : nullptr) cls->inherits.Append(copy);
    return target;
}

// Either flag 0x100 is set, or the class has no construct function and its lowest attribute bit is
// set. With classattr 1 the answer is true without a constructFn and false with one, unless the
// flag is there.
bool OdMetaClass::IsCanonic() const {
    return (canonicFlags & 0x100) != 0 || (constructFn == nullptr && (classattr & 1) != 0);
}

// Runs the base step first, then adds the inherit record and the members in the order of the
// static record. On a failure it stops, and whatever was appended before stays in the class.
int OdMetaClass::ReadStaticDesc(const OdStaticClassDesc* record) {
    int rc = OdMetaType::ReadStaticDesc(record);
    if (rc != 0) return rc;
    classtype = static_cast<int32_t>(record->classType);
    classattr = record->classAttr;
    // A null class name means that the record has no base class to add.
    if (record->inherit.className) {
        auto* in = new (std::nothrow) OdInherit();
        if (!in) return OdERR_OUT_OF_MEMORY;
        // Without a base there is nothing to assign the new record to, and it stays unassigned
        // until AssignAll.
        if (GetBase()) in->Assign(GetBase(), nullptr);
        in->ReadStaticDesc(&record->inherit);
        AppendInherit(in);
    }
    for (uint16_t i = 0; i < record->numMembers && rc == 0; ++i) {
        const OdStaticMemberDesc* memberRecord = record->members[i];
        if (!memberRecord || !memberRecord->maker) return OdERR_ILLEGAL_PARAM;
        // The record's own maker decides which kind of member is created; the cast then confirms
        // that it is a member at all.
        OdObject* made = memberRecord->maker(GetBase(), nullptr, emptyTuple, nullptr);
        auto* m = dynamic_cast<OdMember*>(made);
        if (!m) {
            // An object of another kind was still created by the maker, so it has to be given up
            // before returning.
            if (made) made->Forget();
            return OdERR_OUT_OF_MEMORY;
        }
        rc = m->ReadStaticDesc(memberRecord);
        if (rc == 0) rc = AppendMember(m);
        // A member that could not be read or appended is not in the list, so it is given up here.
        // The non-zero rc also ends the loop.
        if (rc != 0) m->Forget();
    }
    return rc;
}

// Assigns the class, then its two lists, then the elements in them. Elements that are assigned and
// have a non-zero low id keep their identity, so a repeated call does not give them a new one.
int OdMetaClass::AssignAll(OdBase* base) {
    int rc = Assign(base, nullptr);
    if (rc == 0) rc = member.Assign(base, nullptr);
    if (rc == 0) rc = inherits.Assign(base, nullptr);
    if (rc != 0) return rc;
    OdInherit* in = nullptr;
    for (rc = inherits.Get(in, 0, OdSTART); rc == 0; rc = inherits.Get(in, 1, OdCURRENT)) {
        if (in && (!in->IsAssigned() || in->GetObjId().GetLow() == 0)) {
            const int assigned = in->Assign(base, nullptr);
            if (assigned != 0) return assigned;
        }
    }
    // OdERR_END_OF_SET is the normal end of the walk. Any other code means that not all elements
    // were reached.
    if (rc != OdERR_END_OF_SET) return rc;
    OdMember* m = nullptr;
    for (rc = member.Get(m, 0, OdSTART); rc == 0; rc = member.Get(m, 1, OdCURRENT)) {
        if (m && (!m->IsAssigned() || m->GetObjId().GetLow() == 0)) {
            const int assigned = m->Assign(base, nullptr);
            if (assigned != 0) return assigned;
        }
    }
    return rc == OdERR_END_OF_SET ? 0 : rc;
}

int OdMetaClass::GetMember(OdMember*& result, long index, OdSeekMode mode) {
    return member.Get(result, index, mode);
}

// A change in a class also affects the classes derived from it, so the reset runs down through the
// derived handles. Those whose description is not loaded have no state to reset and are skipped.
// The test against this stops a class listed among its own derived ones from recursing.
void OdMetaClass::ResetLinkState() {
    odstoreform::LayoutChanged();
    linkState = 0;
    for (OdMetaTypeHandle* derivedHandle : derived)
        if (derivedHandle && derivedHandle->loadedDesc)
            if (OdMetaClass* cls = derivedHandle->loadedDesc->AsMetaClass())
                if (cls != this) cls->ResetLinkState();
}

int OdMetaClass::AppendMember(OdMember* newMember) {
    odstoreform::LayoutChangeScope change;  // the class layout is made from them
    if (!newMember) return OdERR_ILLEGAL_PARAM;
    const int32_t state = newMember->linkState;
    // A member in link state 1, 2 or 3 leaves the class's link state alone. Any other value, such
    // as 0, sends this class and its loaded derived classes back to 0.
    if (state != 1 && state != 2 && state != 3) ResetLinkState();
    return member.Append(newMember);
}

int OdMetaClass::RemoveMember(OdMember* oldMember) {
    odstoreform::LayoutChangeScope change;  // the class layout is made from them
    // By the object itself: members of a class being built have no identity yet.
    OdMember* m = nullptr;
    for (int rc = member.Get(m, 0, OdSTART); rc == 0; rc = member.Get(m, 1, OdCURRENT))
        if (m == oldMember) return member.Delete();
    return -2026;  // "object not found in set"
}

const void* OdMetaClass::GetMemberId(unsigned short index) {
    OdMember* m = nullptr;
    // The range is checked first, so an index equal to the number of members gives null without a
    // seek.
    if (index >= GetNumMember() || member.Get(m, index, OdSTART) != 0 || !m) return nullptr;
    return m->GetMemberId();
}

int OdMetaClass::GetInherit(OdInherit*& result, long index, OdSeekMode mode) {
    return inherits.Get(result, index, mode);
}

int OdMetaClass::AppendInherit(OdInherit* inherit) {
    odstoreform::LayoutChangeScope change;  // the class layout is made from them
    if (!inherit) return OdERR_ILLEGAL_PARAM;
    return inherits.Append(inherit);
}

int OdMetaClass::AppendMemberParam(OdMemberParam* param) {
    odstoreform::LayoutChangeScope change;
    return memberParams.Append(param);
}

int OdMetaClass::GetMemberParam(OdMemberParam*& result, long index, OdSeekMode mode) {
    return memberParams.Get(result, index, mode);
}

// Class ids up to and including 54 count as meta classes, and UserClassDesc takes 100 to 65300,
// both ends included. An id between the two ranges, such as 79, is neither.
bool OdMetaClass::MetaClassDesc() const { return descid.GetClass() <= 54; }

bool OdMetaClass::UserClassDesc() const {
    return descid.GetClass() >= 100 && descid.GetClass() <= 65300;
}

// ---- OdMetaPersClass ---------------------------------------------------------------------------

OdMetaPersClass::OdMetaPersClass() = default;
OdMetaPersClass::OdMetaPersClass(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdMetaClass(base, id, tuple), idxdescs(base), indexMPs(base) {}

OdMetaPersClass::~OdMetaPersClass() {
    idxdescs.Clear();
    indexMPs.Clear();  // the class's index member paths belong to it
}

// Index descriptions are cloned for the target like the members. The index member paths in
// indexMPs are not copied.
OdMetaType* OdMetaPersClass::Copy(OdMetaType* target) {
    if (!OdMetaClass::Copy(target)) return nullptr;
    OdMetaPersClass* cls = target->AsMetaPersClass();
    if (!cls) return target;
    OdIndexDesc* desc = nullptr;
    for (int rc = idxdescs.Get(desc, 0, OdSTART); rc == 0; rc = idxdescs.Get(desc, 1, OdCURRENT))
        if (OdIndexDesc* copy = desc ? desc->Clone() : nullptr) cls->idxdescs.Append(copy);
    return target;
}

// A failed allocation gives null instead of an exception, and the other Clone methods keep to the
// same rule.
OdMetaType* OdMetaPersClass::Clone() {
    auto* copy = new (std::nothrow) OdMetaPersClass();
    return copy ? Copy(copy) : nullptr;
}

int OdMetaPersClass::GetIdxDesc(OdIndexDesc*& result, long index, OdSeekMode mode) {
    return idxdescs.Get(result, index, mode);
}

int OdMetaPersClass::AppendIdxDesc(OdIndexDesc* desc) {
    if (!desc) return OdERR_ILLEGAL_PARAM;
    return idxdescs.Append(desc);
}

int OdMetaPersClass::GetIndexMP(OdIndexMP*& result, long index, OdSeekMode mode) {
    return indexMPs.Get(result, index, mode);
}

// ---- OdMetaNonPersClass ------------------------------------------------------------------------

OdMetaNonPersClass::OdMetaNonPersClass() { classattr |= OdCLASSATTR_NO_EXTENT; }
OdMetaNonPersClass::OdMetaNonPersClass(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdMetaClass(base, id, tuple) {
    // Sets the bit on top of what classattr holds at construction. ReadStaticDesc later replaces
    // the whole value with the record's attributes.
    classattr |= OdCLASSATTR_NO_EXTENT;
}
OdMetaNonPersClass::~OdMetaNonPersClass() = default;

OdMetaType* OdMetaNonPersClass::Clone() {
    auto* copy = new (std::nothrow) OdMetaNonPersClass();
    return copy ? Copy(copy) : nullptr;
}

// ---- OdMetaPersContainer -----------------------------------------------------------------------

OdMetaPersContainer::OdMetaPersContainer() = default;
OdMetaPersContainer::OdMetaPersContainer(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdMetaPersClass(base, id, tuple) {}
OdMetaPersContainer::~OdMetaPersContainer() = default;

OdMetaType* OdMetaPersContainer::Clone() {
    auto* copy = new (std::nothrow) OdMetaPersContainer();
    if (!copy) return nullptr;
    // Copy covers the class part; the fields of the container itself are added below. The element
    // handle is shared, not cloned, so both containers refer to the same element type.
    Copy(copy);
    copy->elementHandle = elementHandle;
    copy->linkname = linkname;
    copy->_SetType = _SetType;
    return copy;
}

// The link is kept as a handle and resolved at each call, so no description pointer is held here.
OdMetaType* OdMetaPersContainer::GetLinkDesc() { return OdLoadedDesc(elementHandle); }

// Any element with a handle is accepted, whatever its kind. A failure also clears an earlier link,
// so the container does not go on referring to the old element.
int OdMetaPersContainer::LinkWith(OdMetaType* element) {
    if (!element || !element->handle) {
        elementHandle = nullptr;
        return OdERR_LINK_WRONG_KIND;
    }
    elementHandle = element->handle;
    return 0;
}

// ---- OdMetaOnDemand ----------------------------------------------------------------------------

OdMetaOnDemand::OdMetaOnDemand() = default;
OdMetaOnDemand::OdMetaOnDemand(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdMetaType(base, id, tuple) {}
OdMetaOnDemand::~OdMetaOnDemand() = default;

OdMetaType* OdMetaOnDemand::Clone() {
    auto* copy = new (std::nothrow) OdMetaOnDemand();
    if (!copy) return nullptr;
    copy->typeName = typeName;
    copy->linkname = linkname;
    // The clone refers to the same class through the same handle; the referenced class is not
    // cloned.
    copy->refHandle = refHandle;
    return copy;
}

OdMetaType* OdMetaOnDemand::GetLinkDesc() { return OdLoadedDesc(refHandle); }

// ---- OdMetaContainer and the sets --------------------------------------------------------------

OdMetaContainer::OdMetaContainer() = default;
OdMetaContainer::OdMetaContainer(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdMetaType(base, id, tuple) {}
OdMetaContainer::~OdMetaContainer() = default;

OdMetaType* OdMetaContainer::Copy(OdMetaType* target) {
    if (!OdMetaType::Copy(target)) return nullptr;
    // A target of another kind keeps the copied name and is returned without the container fields.
    if (OdMetaContainer* container = target->AsMetaContainer()) {
        container->linkname = linkname;
        container->itemaccmeth = itemaccmeth;
    }
    return target;
}

OdMetaSet::OdMetaSet() = default;
OdMetaSet::OdMetaSet(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdMetaContainer(base, id, tuple) {}
OdMetaSet::~OdMetaSet() = default;

OdMetaType* OdMetaSet::Copy(OdMetaType* target) {
    if (!OdMetaContainer::Copy(target)) return nullptr;
    if (OdMetaSet* set = target->AsMetaSet()) set->settype = settype;
    return target;
}

uint32_t OdMetaSet::GetCanonicSize() {
    // The generic objects of the value-set kinds, or the kernel's value sets themselves while
    // no generic layer is installed.
    const OdCanonicMakers* generic = OdGetCanonicMakers();
    // settype picks the C, L or H set. A generic size of 0 counts as not given: settype 2 with
    // lSetSize 0 yields sizeof(OdLSet). An unknown settype yields 0, which callers must not take
    // for a real size.
    switch (settype) {
        case 1: return generic && generic->cSetSize ? generic->cSetSize : sizeof(OdCSet);
        case 2: return generic && generic->lSetSize ? generic->lSetSize : sizeof(OdLSet);
        case 3: return generic && generic->hSetSize ? generic->hSetSize : sizeof(OdHSet);
        default: return 0;
    }
}

OdMetaClassSet::OdMetaClassSet() = default;
OdMetaClassSet::OdMetaClassSet(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdMetaSet(base, id, tuple) {}
OdMetaClassSet::~OdMetaClassSet() = default;

OdMetaType* OdMetaClassSet::GetLinkDesc() { return OdLoadedDesc(elementHandle); }

// The kind is tested on the description that the handle gives, not on the pointer passed in, so an
// element without a loaded description is refused. A refusal also clears the earlier link. accept
// is a plain function pointer, so the lambdas passed to it cannot capture anything.
int OdMetaClassSet::LinkElementOfKind(OdMetaType* element, bool (*accept)(OdMetaType*)) {
    OdMetaType* loaded = element ? OdLoadedDesc(element->handle) : nullptr;
    if (!loaded || !accept(loaded)) {
        elementHandle = nullptr;
        return OdERR_LINK_WRONG_KIND;
    }
    elementHandle = element->handle;
    return 0;
}

namespace {
// Serves the set kinds that have a default constructor and an elementHandle. Copy brings over the
// name, link name, access method and set type, and the handle is then shared with the original.
template <class Set>
OdMetaType* CloneSet(Set* self) {
    auto* copy = new (std::nothrow) Set();
    if (!copy) return nullptr;
    self->Copy(copy);
    copy->elementHandle = self->elementHandle;
    return copy;
}
}  // namespace

OdMetaPersClassSet::OdMetaPersClassSet() = default;
OdMetaPersClassSet::OdMetaPersClassSet(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdMetaClassSet(base, id, tuple) {}
OdMetaPersClassSet::~OdMetaPersClassSet() = default;
OdMetaType* OdMetaPersClassSet::Clone() { return CloneSet(this); }
// The generic set of persistent objects is an object set.
uint32_t OdMetaPersClassSet::GetCanonicSize() {
    const OdCanonicMakers* generic = OdGetCanonicMakers();
    return generic && generic->objectSetSize ? generic->objectSetSize : sizeof(OdObjectSet);
}
int OdMetaPersClassSet::LinkWithElement(OdMetaType* element) {
    // Accepts persistent classes alone; OdMetaNonPersClassSet has the matching test for the
    // non-persistent ones.
    return LinkElementOfKind(element, [](OdMetaType* t) { return t->AsMetaPersClass() != nullptr; });
}

OdMetaNonPersClassSet::OdMetaNonPersClassSet() = default;
OdMetaNonPersClassSet::OdMetaNonPersClassSet(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdMetaClassSet(base, id, tuple) {}
OdMetaNonPersClassSet::~OdMetaNonPersClassSet() = default;
OdMetaType* OdMetaNonPersClassSet::Clone() { return CloneSet(this); }
int OdMetaNonPersClassSet::LinkWithElement(OdMetaType* element) {
    return LinkElementOfKind(element,
                             [](OdMetaType* t) { return t->AsMetaNonPersClass() != nullptr; });
}

OdMetaTypeSet::OdMetaTypeSet() = default;
OdMetaTypeSet::OdMetaTypeSet(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdMetaSet(base, id, tuple) {}
OdMetaTypeSet::~OdMetaTypeSet() = default;
OdMetaType* OdMetaTypeSet::Clone() {
    auto* copy = new (std::nothrow) OdMetaTypeSet();
    if (!copy) return nullptr;
    Copy(copy);
    // This kind carries a basic type id, which Copy does not know about, so it does not go through
    // CloneSet.
    copy->typeId = typeId;
    return copy;
}
int OdMetaTypeSet::LinkWithElement(OdMetaType* element) {
    OdMetaType* loaded = element ? OdLoadedDesc(element->handle) : nullptr;
    // The same rule as LinkElementOfKind, with a basic type required: the element must be loaded,
    // and a refusal clears the link.
    if (!loaded || !loaded->AsMetaBasicType()) {
        elementHandle = nullptr;
        return OdERR_LINK_WRONG_KIND;
    }
    elementHandle = element->handle;
    return 0;
}

OdMetaOnDemandSet::OdMetaOnDemandSet() = default;
OdMetaOnDemandSet::OdMetaOnDemandSet(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdMetaSet(base, id, tuple) {}
OdMetaOnDemandSet::~OdMetaOnDemandSet() = default;
OdMetaType* OdMetaOnDemandSet::Clone() { return CloneSet(this); }
OdMetaType* OdMetaOnDemandSet::GetLinkDesc() { return OdLoadedDesc(elementHandle); }
// The generic set of lazy references keeps OdOnDemand elements by value in a list.
uint32_t OdMetaOnDemandSet::GetCanonicSize() {
    // A missing generic layer and a size of 0 both fall back to the kernel's list set.
    const OdCanonicMakers* generic = OdGetCanonicMakers();
    return generic && generic->onDemandSetSize ? generic->onDemandSetSize : sizeof(OdLSet);
}

OdMetaContainerSet::OdMetaContainerSet() = default;
OdMetaContainerSet::OdMetaContainerSet(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdMetaSet(base, id, tuple) {}
OdMetaContainerSet::~OdMetaContainerSet() = default;
OdMetaType* OdMetaContainerSet::Clone() { return CloneSet(this); }
// Gives the description of the inner container, so a nested type is followed one level per call.
OdMetaType* OdMetaContainerSet::GetLinkDesc() { return OdLoadedDesc(elementHandle); }

OdMetaBasicType::OdMetaBasicType() = default;
OdMetaBasicType::OdMetaBasicType(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdMetaType(base, id, tuple) {}
OdMetaBasicType::~OdMetaBasicType() = default;
// Name and type id are all that is copied here; the clone has no handle from the original.
OdMetaType* OdMetaBasicType::Clone() {
    auto* copy = new (std::nothrow) OdMetaBasicType();
    if (!copy) return nullptr;
    copy->typeName = typeName;
    copy->typeId = typeId;
    return copy;
}
