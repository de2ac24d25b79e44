// Member descriptions, member layout entries and base-class relations.
#include <odcore/odindexmp.h>
#include <odcore/odmember.h>

#include "odlayoutmark.h"
#include "odloaddesc.h"
#include <odcore/odmetahandle.h>

#include <odbasics/oderror.h>

#include <cstring>
#include <new>

namespace {
// Describes the members of a class: each kind fills itself from a static record, ties itself to a
// type, clones itself and picks the index path that suits it. Reading goes through the base
// version first, and the derived one then adds its link name or type id. A linked type is held as
// a handle and its description is fetched through LoadThrough when needed. Index paths start at
// OdMemberParam::Apply, pass through the member's CreateIndexMP, which chooses the kind, and end
// in MakePath, whose maker function is shared by all members. Base-class relations are kept beside
// this as a name, attributes and a class id.
OdIndexMPMaker indexMPMaker = nullptr;
}  // namespace

// Passing null brings back the default OdMakeIndexMP. A change affects only paths made afterwards.
void OdSetIndexMPMaker(OdIndexMPMaker maker) { indexMPMaker = maker; }

// ---- OdMember ----------------------------------------------------------------------------------

OdMember::OdMember() = default;
OdMember::OdMember(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdObject(base, id, tuple) {}
OdMember::~OdMember() = default;

// Copies only what all member kinds share. Fields such as linkedType and typeId belong to the
// derived kinds, so their Clone methods must add them after this returns; a new kind has to do the
// same.
OdMember* OdMember::Copy(OdMember* target) {
    if (!target) return nullptr;
    target->membername = membername;
    target->linkname = linkname;
    target->accmeth = accmeth;
    target->accspec = accspec;
    target->storageclass = storageclass;
    target->modifier = modifier;
    target->NumArrItems = NumArrItems;
    return target;
}

// Takes the result of a non-throwing allocation, so running out of memory turns into a null clone,
// which the Clone methods test for before they copy their own fields.
OdMember* OdMember::CloneInto(OdMember* fresh) { return fresh ? Copy(fresh) : nullptr; }

// These are the answers for kinds that do not override them: not canonic, no generic persistent
// object, no type description and no comparison.
bool OdMember::IsCanonic() { return false; }
bool OdMember::IsGenericPersObject() { return false; }
OdMetaType* OdMember::GetTypeDesc() { return nullptr; }
int OdMember::QueryCompare() { return OdERR_NOT_IMPLEMENTED; }

OdMetaType* OdMember::LoadThrough(OdMetaTypeHandle* h) { return OdLoadedDesc(h); }

// A null record is refused before anything changes. The layout change is announced ahead of the
// first field that is written.
int OdMember::ReadStaticDesc(const OdStaticMemberDesc* record) {
    if (!record) return OdERR_ILLEGAL_PARAM;
    odstoreform::LayoutChanged();
    // A record without a name leaves the present membername in place, while the numeric fields
    // below are overwritten in any case.
    if (record->name) membername = record->name;
    accmeth = record->accmeth;
    accspec = record->accspec;
    storageclass = record->storageclass;
    modifier = record->modifier;
    NumArrItems = record->numArrItems;
    return 0;
}

// The default for member kinds that offer no index path; callers of CreateIndexMP must expect
// null.
OdIndexMP* OdMember::CreateIndexMP(OdMetaClass*, OdIndexMP*, unsigned long, int) {
    return nullptr;
}

OdIndexMP* OdMember::MakePath(OdIndexMPKind kind, OdMetaClass* owner, OdIndexMP* parent,
                              unsigned long position, OdMember* member) {
    // An installed maker takes over completely: its result is returned even if it is null, without
    // falling back to OdMakeIndexMP.
    if (indexMPMaker) return indexMPMaker(kind, owner, parent, position, member);
    return OdMakeIndexMP(kind, owner, parent, position, member);
}

// ---- class members -----------------------------------------------------------------------------

OdClassMember::OdClassMember() = default;
OdClassMember::OdClassMember(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdMember(base, id, tuple) {}
OdClassMember::~OdClassMember() = default;

int OdClassMember::ReadStaticDesc(const OdStaticMemberDesc* record) {
    const int rc = OdMember::ReadStaticDesc(record);
    // The result has to be tested first, because 0 also proves that record is not null and can be
    // dereferenced.
    if (rc == 0 && record->linkName) linkname = record->linkName;
    return rc;
}

// Loads the description behind t's handle and lets accept judge that loaded description, not t
// itself. A null t, a failed load and a wrong kind all end in the same error.
int OdClassMember::LinkOfKind(OdMetaType* t, bool (*accept)(OdMetaType*)) {
    // The scope spans the whole function because linkedType is written on both outcomes.
    odstoreform::LayoutChangeScope change;  // linkedType
    OdMetaType* loaded = t ? LoadThrough(t->handle) : nullptr;
    if (!loaded || !accept(loaded)) {
        // A failed call also drops an earlier link, so the member does not go on pointing at its
        // former type.
        linkedType = nullptr;
        return OdERR_LINK_WRONG_KIND;
    }
    // The handle is stored instead of the description, so later users fetch the description
    // through LoadThrough.
    linkedType = t->handle;
    return 0;
}

OdPersClassMember::OdPersClassMember() = default;
OdPersClassMember::OdPersClassMember(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdClassMember(base, id, tuple) {}
OdPersClassMember::~OdPersClassMember() = default;

OdMember* OdPersClassMember::Clone() {
    // CloneInto returns the very object it was given, which is why the cast back to the derived
    // type holds. The clone refers to the same type handle as the original.
    auto* copy = static_cast<OdPersClassMember*>(CloneInto(new (std::nothrow) OdPersClassMember()));
    if (copy) copy->linkedType = linkedType;
    return copy;
}

bool OdPersClassMember::IsCanonic() {
    // Only access method 1 depends on the linked class; with another access method the answer is
    // false before the class description is requested.
    if (accmeth != 1 || !linkedType) return false;
    OdMetaType* cls = GetTypeDesc();
    return cls && cls->IsCanonic();
}

bool OdPersClassMember::IsGenericPersObject() {
    if (!linkedType || accmeth != 1) return false;
    OdMetaType* desc = GetTypeDesc();
    OdMetaClass* cls = desc ? desc->AsMetaClass() : nullptr;
    if (!cls) return false;
    // Two ways lead to true: the 0x100 flag, or a class with no construct function whose attribute
    // bit 0 is clear. Without flag and function, classattr 2 gives true, while 1 and 3 give false.
    return (cls->canonicFlags & 0x100) != 0 || (!cls->constructFn && (cls->classattr & 1) == 0);
}

int OdPersClassMember::SetLinkedType(OdMetaType* t) {
    return LinkOfKind(t, [](OdMetaType* d) { return d->AsMetaPersClass() != nullptr; });
}

OdIndexMP* OdPersClassMember::CreateIndexMP(OdMetaClass* owner, OdIndexMP* parent,
                                            unsigned long position, int kind) {
    // Kind 1 asks for full text and is decided before the access method is looked at. Otherwise
    // access method 1 gives a class path and any other value a reference path.
    if (kind == 1) return MakePath(OdIndexFulltextMPKind, owner, parent, position, this);
    return MakePath(accmeth == 1 ? OdIndexClassMPKind : OdIndexRefMPKind, owner, parent,
                    position, this);
}

OdNonPersClassMember::OdNonPersClassMember() = default;
OdNonPersClassMember::OdNonPersClassMember(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdClassMember(base, id, tuple) {}
OdNonPersClassMember::~OdNonPersClassMember() = default;

OdMember* OdNonPersClassMember::Clone() {
    auto* copy =
        static_cast<OdNonPersClassMember*>(CloneInto(new (std::nothrow) OdNonPersClassMember()));
    if (copy) copy->linkedType = linkedType;
    return copy;
}

int OdNonPersClassMember::SetLinkedType(OdMetaType* t) {
    return LinkOfKind(t, [](OdMetaType* d) { return d->AsMetaNonPersClass() != nullptr; });
}

OdIndexMP* OdNonPersClassMember::CreateIndexMP(OdMetaClass* owner, OdIndexMP* parent,
                                               unsigned long position, int kind) {
    // There is neither a full-text path nor a reference path for this kind of member: only access
    // method 1 with a kind other than 1 yields a path.
    if (kind == 1 || accmeth != 1) return nullptr;
    return MakePath(OdIndexClassMPKind, owner, parent, position, this);
}

// ---- basic-type members ------------------------------------------------------------------------

OdTypeMember::OdTypeMember() = default;
OdTypeMember::OdTypeMember(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdMember(base, id, tuple) {}
OdTypeMember::~OdTypeMember() = default;

OdMember* OdTypeMember::Clone() {
    auto* copy = static_cast<OdTypeMember*>(CloneInto(new (std::nothrow) OdTypeMember()));
    if (copy) copy->typeId = typeId;
    return copy;
}

int OdTypeMember::ReadStaticDesc(const OdStaticMemberDesc* record) {
    const int rc = OdMember::ReadStaticDesc(record);
    // Only the low eight bits are kept, as typeId is stored in one byte: a record value of 0x10B
    // becomes 0x0B, that is 11.
    if (rc == 0) typeId = static_cast<uint8_t>(record->typeId & 0xFF);
    return rc;
}

// Follows the same steps as OdClassMember::LinkOfKind, which is out of reach here because
// OdTypeMember derives from OdMember directly. Only basic types are accepted, and a failure clears
// the link.
int OdTypeMember::SetLinkedType(OdMetaType* t) {
    odstoreform::LayoutChangeScope change;  // linkedType
    OdMetaType* loaded = t ? LoadThrough(t->handle) : nullptr;
    if (!loaded || !loaded->AsMetaBasicType()) {
        linkedType = nullptr;
        return OdERR_LINK_WRONG_KIND;
    }
    linkedType = t->handle;
    return 0;
}

OdIndexMP* OdTypeMember::CreateIndexMP(OdMetaClass* owner, OdIndexMP* parent,
                                       unsigned long position, int kind) {
    // The access method plays no part here; kind alone decides between a full-text and a type
    // path.
    return MakePath(kind == 1 ? OdIndexFulltextMPKind : OdIndexTypeMPKind, owner, parent,
                    position, this);
}

// ---- lazy-reference members --------------------------------------------------------------------

OdOnDemandMember::OdOnDemandMember() = default;
OdOnDemandMember::OdOnDemandMember(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdMember(base, id, tuple) {}
OdOnDemandMember::~OdOnDemandMember() = default;

OdMember* OdOnDemandMember::Clone() {
    auto* copy = static_cast<OdOnDemandMember*>(CloneInto(new (std::nothrow) OdOnDemandMember()));
    if (copy) copy->linkedType = linkedType;
    return copy;
}

int OdOnDemandMember::ReadStaticDesc(const OdStaticMemberDesc* record) {
    const int rc = OdMember::ReadStaticDesc(record);
    if (rc != 0) return rc;
    // A freshly read record brings only a name for its type, so a link resolved earlier is dropped
    // and has to be set again. This happens only after the base has accepted the record.
    linkedType = nullptr;
    if (record->linkName) linkname = record->linkName;
    return 0;
}

OdIndexMP* OdOnDemandMember::CreateIndexMP(OdMetaClass* owner, OdIndexMP* parent,
                                           unsigned long position, int kind) {
    // Apart from full text, a lazy reference is indexed as a reference whatever its access method
    // is.
    return MakePath(kind == 1 ? OdIndexFulltextMPKind : OdIndexRefMPKind, owner, parent,
                    position, this);
}

// ---- container members -------------------------------------------------------------------------

OdContainerMember::OdContainerMember() = default;
OdContainerMember::OdContainerMember(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdMember(base, id, tuple) {}
OdContainerMember::~OdContainerMember() = default;

OdMember* OdContainerMember::Clone() {
    auto* copy =
        static_cast<OdContainerMember*>(CloneInto(new (std::nothrow) OdContainerMember()));
    if (copy) copy->linkedType = linkedType;
    return copy;
}

int OdContainerMember::ReadStaticDesc(const OdStaticMemberDesc* record) {
    const int rc = OdMember::ReadStaticDesc(record);
    if (rc != 0) return rc;
    // As with lazy references, the old link is cleared even if the record carries no link name;
    // linkname then keeps its value.
    linkedType = nullptr;
    if (record->linkName) linkname = record->linkName;
    return 0;
}

OdMetaContainer* OdContainerMember::GetDesc() {
    OdMetaType* desc = LoadThrough(linkedType);
    // Null stands for both a description that could not be loaded and a type that is not a
    // container.
    return desc ? desc->AsMetaContainer() : nullptr;
}

// True is the default answer, also for a null member. False comes only from a type member with
// typeId 11 or a container whose link name is one of the three listed sets.
bool OdContainerMember::IsNonStringSet(OdMember* member) {
    if (!member) return true;
    if (OdTypeMember* typeMember = member->AsTypeMember()) return typeMember->typeId != 11;
    if (member->AsContainerMember()) {
        const char* name = member->linkname.StrGet();
        if (!name) return true;
        for (const char* stringSet : {"OdStringLSet", "OdStringCSet", "OdStringHSet"})
            if (std::strcmp(name, stringSet) == 0) return false;
    }
    return true;
}

OdIndexMP* OdContainerMember::CreateIndexMP(OdMetaClass* owner, OdIndexMP* parent,
                                            unsigned long position, int kind) {
    OdMetaContainer* container = GetDesc();
    if (!container) return nullptr;
    const bool fulltext = kind == 1;
    // The path follows the element type of the container. A type set is taken first, without
    // regard to itemaccmeth; class sets with itemaccmeth 1 give a class path, persistent class
    // sets with 2 and on-demand sets with 1 a reference path. A non-persistent class set with
    // itemaccmeth 2 fits no branch and gives null.
    OdIndexMPKind pathKind;
    if (container->AsMetaTypeSet()) {
        pathKind = OdIndexTypeMPKind;
    } else if (container->itemaccmeth == 1 &&
               (container->AsMetaPersClassSet() || container->AsMetaNonPersClassSet())) {
        pathKind = OdIndexClassMPKind;
    } else if ((container->itemaccmeth == 2 && container->AsMetaPersClassSet()) ||
               (container->itemaccmeth == 1 && container->AsMetaOnDemandSet())) {
        pathKind = OdIndexRefMPKind;
    } else {
        return nullptr;
    }
    // Full text replaces the chosen kind only at this point, so a container that matched no branch
    // is refused for full text as well.
    return MakePath(fulltext ? OdIndexFulltextMPKind : pathKind, owner, parent, position, this);
}

OdPersContainerMember::OdPersContainerMember() = default;
OdPersContainerMember::OdPersContainerMember(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdContainerMember(base, id, tuple) {}
OdPersContainerMember::~OdPersContainerMember() = default;

OdMember* OdPersContainerMember::Clone() {
    auto* copy =
        static_cast<OdPersContainerMember*>(CloneInto(new (std::nothrow) OdPersContainerMember()));
    if (copy) copy->linkedType = linkedType;
    return copy;
}

OdIndexMP* OdPersContainerMember::CreateIndexMP(OdMetaClass*, OdIndexMP*, unsigned long,
                                                int kind) {
    // No index path exists for this container kind. A full-text request is answered quietly with
    // null, while any other kind is treated as a caller's mistake and raises the assertion before
    // null is returned.
    if (kind != 1) ODAX_assert("0", __FILE__, __LINE__);
    return nullptr;
}

OdMetaPersContainer* OdPersContainerMember::GetDesc() {
    OdMetaType* desc = LoadThrough(linkedType);
    return desc ? desc->AsMetaPersContainer() : nullptr;
}

// ---- OdMemberParam -----------------------------------------------------------------------------

OdMemberParam::OdMemberParam(OdMember* member) : member(member) {}
OdMemberParam::~OdMemberParam() = default;

// A layout entry may exist without a member; it then reports size kind 4 and sizes of 0.
int32_t OdMemberParam::GetSizeKind() const { return member ? member->sizekind : 4; }
uint32_t OdMemberParam::GetDiskSize() const { return member ? member->disksize : 0; }
uint32_t OdMemberParam::GetMemSize() const { return member ? member->memsize : 0; }

// The offset comes by pointer so that a missing one can be told from 0. The value is stored
// without a range check.
int OdMemberParam::SetOffset(const int32_t* offset) {
    if (!offset) return OdERR_ILLEGAL_PARAM;
    memoffset = *offset;
    return 0;
}

OdMemberParam* OdMemberParam::Clone() {
    // The copy describes the same member object; only the entry is duplicated, not the member.
    auto* copy = new (std::nothrow) OdMemberParam(member);
    if (!copy) return nullptr;
    copy->memoffset = memoffset;
    copy->flags = flags;
    return copy;
}

int OdMemberParam::IsFor(const void* memberId) const {
    // Ids are compared by address, not by content. An entry without a member matches nothing, not
    // even a null id.
    return member && member->GetMemberId() == memberId ? 1 : 0;
}

OdIndexMP* OdMemberParam::Apply(OdMetaClass* owner, OdIndexMP* parent, int kind) {
    if (!member) return nullptr;
    // The entry supplies its buffer position, which the member does not know, and leaves the
    // choice of path to the member's own kind.
    return member->CreateIndexMP(owner, parent, static_cast<unsigned long>(bufpos), kind);
}

// ---- OdInherit ---------------------------------------------------------------------------------

OdInherit::OdInherit() = default;
OdInherit::OdInherit(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdObject(base, id, tuple) {}
OdInherit::~OdInherit() = default;

// Carries over the attributes and the base's name, but not linkedType, so the clone has to go
// through Link before its base can be used, as OdMasterDict::CollectCrossSchemaBases does with
// each relation.
OdInherit* OdInherit::Clone() {
    auto* copy = new (std::nothrow) OdInherit();
    if (!copy) return nullptr;
    copy->attr = attr;
    copy->classname = classname;
    return copy;
}


int OdInherit::ReadStaticDesc(const OdStaticInherit* record) {
    if (!record) return OdERR_ILLEGAL_PARAM;
    attr = record->attr;
    // The id taken is the local one. Without an identifier or a class name in the record, the
    // corresponding field keeps its value.
    if (record->baseIdentifier) LinkOdReg = record->baseIdentifier->GetLocalClassId();
    // The name is stored as it stands, including a schema part if there is one; the master
    // dictionary later splits it to find the sub-schema of the base.
    if (record->className) classname = record->className;
    return 0;
}
