// Index member paths: construction, clones, binding to a class, key lengths, type codes, path
// names, and opening the index tree in the owner's bucket.
#include <odcore/odclassdict.h>
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>
#include <odcore/odmember.h>
#include <odcore/odmemberpath.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>

#include "odloaddesc.h"

#include <odbasics/oderror.h>
#include <odtypes/odtypemgr.h>

#include <atomic>
#include <cstdio>
#include <new>

// The path kinds share the class number of the base; the version tells them apart.
const OdClassIdentifier OdIndexCompoundMP::ClassIdentifier(1, 35, nullptr);
const OdClassIdentifier OdIndexMemberMP::ClassIdentifier(2, 35, nullptr);
const OdClassIdentifier OdIndexTypeMP::ClassIdentifier(3, 35, nullptr);
const OdClassIdentifier OdIndexRefMP::ClassIdentifier(4, 35, nullptr);
const OdClassIdentifier OdIndexClassMP::ClassIdentifier(5, 35, nullptr);
const OdClassIdentifier OdIndexFulltextMP::ClassIdentifier(6, 35, nullptr);

namespace {

constexpr int kNotFound = -2003;        // "could not find the specified class description"
constexpr int kNoIndex = -2020;         // "there is no index for this member"
constexpr int kIllegalCall = -2998;     // "internal error (illegal function call)"
// Cap for keys of a path that has no index entry yet; with an entry, GetMaxKeyLength takes the cap
// from there.
constexpr unsigned short kDefaultMaxKeyLength = 254;

// Process-wide table of bucket functions, null until OdSetIndexBucketAccess installs one. It is
// atomic so that it can be replaced while other threads load it.
std::atomic<const OdIndexBucketAccess*> bucketAccess{nullptr};


// The type manager of the dictionary behind a class handle (or of the class's own dictionary).
OdTypeMgr* TypesOf(OdMetaTypeHandle* h, OdMetaClass* cls) {
    // The handle's dictionary wins; the class is asked only when the handle is null or knows no
    // dictionary. The result is null when neither leads to one, so callers must check it.
    OdBase* dict = h ? h->GetDictionary() : nullptr;
    if (!dict && cls) dict = cls->GetDictionary();
    return dict ? dict->GetTypeMgr() : nullptr;
}

// Prefers the id held by the handle and falls back to the description's own descid when it has no
// handle. desc must not be null.
uint16_t ClassNumberOf(OdMetaType* desc) {
    if (desc->handle) return desc->handle->GetDescId()->GetClass();
    return desc->descid.GetClass();
}

}  // namespace

// Only the pointer is stored, so the table must outlive its use by the index paths. Storing null
// makes GetBucket answer OdERR_NOT_IMPLEMENTED again.
void OdSetIndexBucketAccess(const OdIndexBucketAccess* access) { bucketAccess.store(access); }
const OdIndexBucketAccess* OdGetIndexBucketAccess() { return bucketAccess.load(); }

// Compound paths are not made here. Null means either an unknown kind or no memory, and the caller
// can't tell the two apart from the result.
OdIndexMP* OdMakeIndexMP(int kind, OdMetaClass* owner, OdIndexMP* parent, unsigned long part,
                         OdMember* member) {
    switch (kind) {
        case OdIndexClassMPKind: return new (std::nothrow) OdIndexClassMP(owner, parent, part, member);
        case OdIndexRefMPKind: return new (std::nothrow) OdIndexRefMP(owner, parent, part, member);
        case OdIndexTypeMPKind: return new (std::nothrow) OdIndexTypeMP(owner, parent, part, member);
        case OdIndexFulltextMPKind:
            return new (std::nothrow) OdIndexFulltextMP(owner, parent, part, member);
        default: return nullptr;
    }
}

// ---- OdIndexMP ---------------------------------------------------------------------------------

OdIndexMP::OdIndexMP(OdMetaClass* cls, OdIndexMP* parent, unsigned long part)
    : classHandle(cls ? cls->handle : nullptr),
      parent(parent),
      partNumber(static_cast<uint32_t>(part)) {}

// memberPath belongs to this path alone, which is why OdIndexFulltextMP::Clone makes a copy of it
// instead of sharing the pointer.
OdIndexMP::~OdIndexMP() { delete memberPath; }

// The base has no way to read or write keys; path kinds that can do so override these four
// methods, and the others report OdERR_NOT_IMPLEMENTED.
int OdIndexMP::IndexBuffer(OdClassBuffer*, OdIndexDataStream&, OdObjDesc*, OdParameterList*) {
    return OdERR_NOT_IMPLEMENTED;
}
int OdIndexMP::IndexObject(OdObject*, OdIndexDataStream&, OdParameterList*) {
    return OdERR_NOT_IMPLEMENTED;
}
int OdIndexMP::UnindexInBase(OdBase*, OdIndexDataStream&) { return OdERR_NOT_IMPLEMENTED; }
int OdIndexMP::UnindexObject(OdObject*, OdIndexDataStream&) { return OdERR_NOT_IMPLEMENTED; }

// The result is a reference, so a path without an entry needs a string that outlives the call; the
// static one serves for that.
const OdString& OdIndexMP::GetIndexName() const {
    static const OdString empty;
    return idxEntry ? idxEntry->indexName : empty;
}

OdString OdIndexMP::GetServiceName() const {
    return idxEntry ? idxEntry->serviceName : OdString();
}

unsigned short OdIndexMP::GetMaxKeyLength() const {
    return idxEntry ? idxEntry->GetMaxKeyLength() : kDefaultMaxKeyLength;
}

unsigned long OdIndexMP::GetNumArrayItems() {
    OdMember* m = GetMember();
    return m ? m->NumArrItems : 0;
}

int OdIndexMP::SetParameters(OdParameterSet* params) {
    parameters = params;
    return 0;
}

// Class number 35 and index name "byName" give "00035_byName". Five digits hold the whole uint16_t
// range up to 65535, so the text and its terminator fit the buffer. A null name leaves just
// "00035_". The same class and name must give the same text each time, since OpenIndexTree finds
// an existing tree by it.
OdString OdIndexMP::TreeName(uint16_t classNumber, const OdString& indexName) {
    const char* name = indexName.StrGet();
    char number[8];
    std::snprintf(number, sizeof number, "%05u", static_cast<unsigned>(classNumber));
    OdString tree(number);
    tree += "_";
    tree += name ? name : "";
    return tree;
}

// Looks up the bucket by the owner's class id, and with a nonzero open also opens the index in it.
// When opening fails, the bucket is still returned and the error is in rc, so callers must check
// rc as well as the pointer.
OdBucket* OdIndexMP::GetBucket(OdBase* db, int& rc, unsigned short open) {
    OdMetaType* owner = OdLoadedDesc(ownerHandle);
    // Without a loaded owner, or one without a handle, the invalid class id is passed on, so the
    // dereference below has something to read and the access function decides on the result.
    const OdClassId* classId =
        owner && owner->handle ? owner->handle->GetDescId() : OdInvalidClassId();
    const OdIndexBucketAccess* access = bucketAccess.load();
    if (!access || !access->getBucket) {
        rc = OdERR_NOT_IMPLEMENTED;
        return nullptr;
    }
    rc = 0;
    OdBucket* bucket = access->getBucket(db, *classId, rc);
    // A table without isIndexOpened can't tell whether the index is open, so OpenIndex is then
    // called on each such request.
    if (bucket && open &&
        !(access->isIndexOpened && access->isIndexOpened(bucket, logicalIndexId)))
        rc = OpenIndex(db);
    return bucket;
}

// Opens the tree named after the owner's class number and the index name, and lets the access
// table fill logicalIndexId. Only a path without a parent gets that far.
int OdIndexMP::OpenIndexTree(OdBase* db) {
    // A path inside another one has no tree of its own and takes over the parent's id. The parent
    // must therefore be opened first, or the id copied here is not yet set.
    if (parent) {
        logicalIndexId = parent->logicalIndexId;
        return 0;
    }
    OdMetaType* owner = OdLoadedDesc(ownerHandle);
    if (!owner) return kNotFound;
    int rc = 0;
    // The 0 matters: with a nonzero value GetBucket would call OpenIndex, which leads back here.
    OdBucket* bucket = GetBucket(db, rc, 0);
    if (rc < 0) return rc;
    if (!bucket) return kNotFound;
    const OdIndexBucketAccess* access = bucketAccess.load();
    if (!access->openIndexTree) return OdERR_NOT_IMPLEMENTED;
    const OdString tree = TreeName(ClassNumberOf(owner), GetIndexName());
    const OdString service = GetServiceName();
    // The last argument is 0 for opening only and 1 for creating. The second call is made just for
    // kNoIndex; other errors go back to the caller without an attempt to create a tree.
    rc = access->openIndexTree(bucket, tree, service, this, logicalIndexId, 0);
    // An index that does not exist yet is created on first use.
    if (rc == kNoIndex) rc = access->openIndexTree(bucket, tree, service, this, logicalIndexId, 1);
    return rc;
}

// Carries over what the constructors do not set. Class, parent and part number come from the
// constructor of the copy; parameters and memberPath are left out, and OdIndexFulltextMP::Clone
// adds them itself.
void OdIndexMP::CopyInto(OdIndexMP* copy) const {
    copy->ownerHandle = ownerHandle;
    copy->logicalIndexId = logicalIndexId;
    copy->keyFlags = keyFlags;
    copy->orderFlags = orderFlags;
    copy->keyLength = keyLength;
    copy->idxEntry = idxEntry;
}

// The path keeps a handle and not the description, so the description is looked up at each call.
// Null means that none was obtained or that it is not a class.
OdMetaClass* OdIndexMP::ClassDesc() const {
    OdMetaType* desc = OdLoadedDesc(classHandle);
    return desc ? desc->AsMetaClass() : nullptr;
}

// ---- OdIndexCompoundMP -------------------------------------------------------------------------

OdIndexCompoundMP::OdIndexCompoundMP(OdMetaClass* cls, OdIndexMP* parent)
    : OdIndexMP(cls, parent, 0) {}

OdIndexCompoundMP::~OdIndexCompoundMP() { components.Clear(); }

// Each component is cloned with the new compound as its parent. Passing newParent instead would
// make the components take their logicalIndexId from the wrong path.
OdIndexMP* OdIndexCompoundMP::Clone(OdIndexMP* newParent) {
    OdMetaClass* cls = ClassDesc();
    if (!cls) return nullptr;
    auto* copy = new (std::nothrow) OdIndexCompoundMP(cls, newParent);
    if (!copy) return nullptr;
    CopyInto(copy);
    OdIndexMP* component = nullptr;
    for (long pos = 0; GetComponent(component, pos) == 0; ++pos) {
        OdIndexMP* cloned = component ? component->Clone(copy) : nullptr;
        if (copy->AppendComponent(cloned) != 0) {
            // A clone that the list did not take is still held here, so its reference must be
            // given up.
            if (cloned) cloned->Forget();
            break;
        }
    }
    return copy;
}

// Components are read side by side from the same class, so each is bound to cls itself, with this
// path as parent. The first component that fails ends the binding with its error.
int OdIndexCompoundMP::BindToClass(OdMetaClass* cls, OdIndexMP* newParent) {
    classHandle = cls ? cls->handle : nullptr;
    parent = newParent;
    OdIndexMP* component = nullptr;
    int rc = 0;
    for (long pos = 0; (rc = GetComponent(component, pos)) == 0; ++pos) {
        const int bound = component ? component->BindToClass(cls, this) : 0;
        if (bound != 0) return bound;
    }
    // Running past the last component is the normal end of the loop, so OdERR_END_OF_SET becomes
    // 0; other list errors are passed on.
    return rc == OdERR_END_OF_SET ? 0 : rc;
}

// The own tree must be opened before the components, because a component going through
// OpenIndexTree copies logicalIndexId from its parent.
int OdIndexCompoundMP::OpenIndex(OdBase* db) {
    int rc = OpenIndexTree(db);
    if (rc != 0) return rc;
    OdIndexMP* component = nullptr;
    for (long pos = 0; (rc = GetComponent(component, pos)) == 0; ++pos) {
        const int opened = component ? component->OpenIndex(db) : 0;
        if (opened != 0) return opened;
    }
    return rc == OdERR_END_OF_SET ? 0 : rc;
}

int OdIndexCompoundMP::GetComponent(OdIndexMP*& mp, long pos, OdSeekMode mode) {
    // With three components, position 2 is the last one and position 3 gives OdERR_END_OF_SET, the
    // signal on which the loops over components stop. The check covers OdSTART only; for other
    // modes the list judges the position.
    if (mode == OdSTART && (pos < 0 || static_cast<uint32_t>(pos) >= components.GetNum()))
        return OdERR_END_OF_SET;
    return components.Get(mp, pos, mode);
}

int OdIndexCompoundMP::AppendComponent(OdIndexMP* mp) {
    if (!mp) return OdERR_ILLEGAL_PARAM;
    return components.Append(mp);
}

// ---- member kinds ------------------------------------------------------------------------------

OdIndexMemberMP::OdIndexMemberMP(OdMetaClass* cls, OdIndexMP* parent, unsigned long part,
                                 OdMember* member)
    : OdIndexMP(cls, parent, part), member(member) {
    // A clone passes through here too, but CopyMemberInto then replaces memberFlags with those of
    // the source, so flags set later on, such as OdIDXMP_MEMBER_MISSING, are kept as well.
    if (member && member->GetClassIdentifier() == OdContainerMember::ClassIdentifier)
        memberFlags |= OdIDXMP_CONTAINER_MEMBER;
}

OdIndexMemberMP::~OdIndexMemberMP() = default;

namespace {

// The layout part of member in cls: 0 with the part; the look-up's error otherwise.
int FindPart(OdMetaClass* cls, OdMember* member, uint32_t& part) {
    // part is written only on success, so a binding that fails leaves the caller's partNumber as
    // it was.
    if (!cls || !member) return kNotFound;
    OdMemberParam* param = nullptr;
    const int rc = cls->memberParams.Find(param, member->GetMemberId());
    if (rc != 0) return rc;
    if (!param) return OdERR_END_OF_SET;
    part = static_cast<uint32_t>(param->bufpos);
    return 0;
}

}  // namespace

int OdIndexMemberMP::BindToClass(OdMetaClass* cls, OdIndexMP* newParent) {
    classHandle = cls ? cls->handle : nullptr;
    parent = newParent;
    const int rc = FindPart(cls, member, partNumber);
    // For a member marked as missing, a failed look-up counts as success and the old part number
    // stays. OdIndexClassMP::BindToClass makes no such exception.
    if (rc != 0 && (memberFlags & OdIDXMP_MEMBER_MISSING)) return 0;
    return rc;
}

// A container of basic values answers with the type of its elements, since those are what the keys
// hold. Other containers and embedded class members have no single type code and give
// OdIDXMP_NO_TYPE.
char OdIndexMemberMP::MemberTypeCode() {
    if (!member) return OdIDXMP_NO_TYPE;
    if (OdTypeMember* basic = member->AsTypeMember()) return static_cast<char>(basic->typeId);
    if (member->AsOnDemandMember()) return OdIDXMP_REF_TYPE;
    if (OdContainerMember* container = member->AsContainerMember()) {
        OdMetaContainer* desc = container->GetDesc();
        OdMetaTypeSet* values = desc ? desc->AsMetaTypeSet() : nullptr;
        if (values) return static_cast<char>(values->typeId);
    }
    return OdIDXMP_NO_TYPE;
}

// For a fixed-length type the limit counts array items, for others it is a length in bytes. With
// 10 items of 4 bytes each, a limit of 3 gives 12 and a limit of 0 gives all 40. For a type of
// variable length, 20 stays 20 and 0 becomes the maximum.
void OdIndexMemberMP::SetKeyLength(uint8_t limit) {
    OdTypeMgr* types = TypesOf(classHandle, ClassDesc());
    const char typeId = GetTypeCode();
    if (limit != 0 && limit == keyLength) return;
    if (!types || !OdTypeMgr::IsValidType(typeId)) return;
    uint32_t n = limit;
    const bool fixed = types->IsFixed(typeId) != 0;
    if (fixed) {
        const uint32_t items = member ? member->NumArrItems : 1;
        // No limit, or one beyond the array, means the whole array: a single 4-byte item with
        // limit 20 gives 4, not 80.
        if (n == 0 || items < n) n = items;
        const int32_t itemLength = types->DiskLenGet(typeId, nullptr, 1, 1, 8);
        n *= itemLength > 0 ? static_cast<uint32_t>(itemLength) : 0u;
    }
    const unsigned short maximum = GetMaxKeyLength();
    if (n == 0 || n > maximum) n = maximum;
    // The index entry may allow more than keyLength can hold, so a result of 300 is stored as 255;
    // a plain cast would wrap it to 44.
    keyLength = static_cast<uint8_t>(n > 0xFF ? 0xFF : n);
    // Replaces the full length from ComputeFixedLength, so that fixedLength agrees with a key that
    // was cut short.
    if (fixed) fixedLength = keyLength;
}

void OdIndexMemberMP::GetPathName(OdString& name) {
    name = member ? member->membername : OdString("");
}

void OdIndexMemberMP::CopyMemberInto(OdIndexMemberMP* copy) const {
    CopyInto(copy);
    copy->memberFlags = memberFlags;
}

// Called by the constructors with the length of the whole member, before a key limit applies. For
// an unknown or variable-length type, or without a member or type manager, fixedLength keeps its
// initial value; a negative length becomes 0.
void OdIndexMemberMP::ComputeFixedLength(OdMetaClass* cls, char typeId) {
    OdBase* dict = cls ? cls->GetDictionary() : nullptr;
    OdTypeMgr* types = dict ? dict->GetTypeMgr() : nullptr;
    if (!types || !member || !OdTypeMgr::IsValidType(typeId) || !types->IsFixed(typeId)) return;
    const int32_t length = types->DiskLenGetFromMemFile(typeId, nullptr, 1, member->NumArrItems);
    fixedLength = length > 0 ? static_cast<uint32_t>(length) : 0u;
}

OdIndexTypeMP::OdIndexTypeMP(OdMetaClass* cls, OdIndexMP* parent, unsigned long part,
                             OdMember* member)
    : OdIndexMemberMP(cls, parent, part, member) {
    ComputeFixedLength(cls, MemberTypeCode());
}
OdIndexTypeMP::~OdIndexTypeMP() = default;

OdIndexRefMP::OdIndexRefMP(OdMetaClass* cls, OdIndexMP* parent, unsigned long part,
                           OdMember* member)
    : OdIndexMemberMP(cls, parent, part, member) {
    // The type is given outright and not asked of MemberTypeCode, which would answer
    // OdIDXMP_NO_TYPE for a container of references.
    ComputeFixedLength(cls, OdIDXMP_REF_TYPE);
}
OdIndexRefMP::~OdIndexRefMP() = default;

OdIndexClassMP::OdIndexClassMP(OdMetaClass* cls, OdIndexMP* parent, unsigned long part,
                               OdMember* member)
    : OdIndexMemberMP(cls, parent, part, member) {}
OdIndexClassMP::~OdIndexClassMP() {
    // Gives back the reference that SetSubPath or Clone placed in subPath.
    if (subPath) subPath->Forget();
}

OdIndexFulltextMP::OdIndexFulltextMP(OdMetaClass* cls, OdIndexMP* parent, unsigned long part,
                                     OdMember* member)
    : OdIndexMemberMP(cls, parent, part, member) {}
OdIndexFulltextMP::~OdIndexFulltextMP() = default;

namespace {

// A fresh path of Kind for the class of source, with the member copy steps; null when the
// class description is gone or memory runs out.
template <class Kind>
Kind* CloneMemberPath(Kind* source, OdMetaClass* cls, OdIndexMP* parent,
                      void (OdIndexMemberMP::*copyFields)(OdIndexMemberMP*) const) {
    if (!cls) return nullptr;
    auto* copy = new (std::nothrow) Kind(cls, parent, source->partNumber, source->member);
    if (copy) (source->*copyFields)(copy);
    return copy;
}

}  // namespace

OdIndexMP* OdIndexTypeMP::Clone(OdIndexMP* newParent) {
    return CloneMemberPath(this, ClassDesc(), newParent, &OdIndexTypeMP::CopyMemberInto);
}

OdIndexMP* OdIndexRefMP::Clone(OdIndexMP* newParent) {
    return CloneMemberPath(this, ClassDesc(), newParent, &OdIndexRefMP::CopyMemberInto);
}

OdIndexMP* OdIndexClassMP::Clone(OdIndexMP* newParent) {
    OdIndexClassMP* copy =
        CloneMemberPath(this, ClassDesc(), newParent, &OdIndexClassMP::CopyMemberInto);
    // The sub-path's clone gets the new path as parent, so that the chain of parents stays within
    // the copy.
    if (copy && subPath) copy->subPath = subPath->Clone(copy);
    return copy;
}

OdIndexMP* OdIndexFulltextMP::Clone(OdIndexMP* newParent) {
    OdIndexFulltextMP* copy =
        CloneMemberPath(this, ClassDesc(), newParent, &OdIndexFulltextMP::CopyMemberInto);
    if (!copy) return nullptr;
    copy->fulltextFlags = fulltextFlags;
    copy->keyExtractor = keyExtractor;
    copy->parameters = parameters;
    if (memberPath) {
        copy->memberPath = new (std::nothrow) OdMemberPath(*memberPath);
        // A copy without its member path would not be equal to the source, so it is released and
        // the caller gets null.
        if (!copy->memberPath) {
            copy->Forget();
            return nullptr;
        }
    }
    return copy;
}

char OdIndexFulltextMP::GetTypeCode() {
    return (fulltextFlags & OdIDXMP_EXPLICIT) ? OdIDXMP_NO_TYPE : MemberTypeCode();
}

// ---- class paths -------------------------------------------------------------------------------

void OdIndexClassMP::SetSubPath(OdIndexMP* path) {
    // The path is taken over without a Remember, so the caller hands its reference to this object.
    // Setting the same path again must not release it, hence the comparison.
    if (subPath && subPath != path) subPath->Forget();
    subPath = path;
}

// Binding goes down the path step by step: this member is looked up in cls, then the sub-path is
// bound to the class the member holds, with this path as its parent.
int OdIndexClassMP::BindToClass(OdMetaClass* cls, OdIndexMP* newParent) {
    classHandle = cls ? cls->handle : nullptr;
    parent = newParent;
    const int rc = FindPart(cls, member, partNumber);
    if (rc != 0) return rc;
    if (!subPath) return 0;

    // The class the member holds, where the sub-path reads on.
    OdMetaClass* inner = nullptr;
    // member can't be null here, because FindPart has already refused a null member.
    OdMetaType* type = member->GetTypeDesc();
    if (member->AsPersClassMember()) {
        inner = type ? type->AsMetaPersClass() : nullptr;
    } else if (member->AsNonPersClassMember()) {
        inner = type ? type->AsMetaNonPersClass() : nullptr;
    } else if (OdContainerMember* holder = member->AsContainerMember()) {
        OdMetaContainer* container = holder->GetDesc();
        // Only a container with itemaccmeth 1 whose elements are classes supplies an inner class;
        // the rest leave inner null and end in kIllegalCall below.
        if (container && container->itemaccmeth == 1) {
            OdMetaType* element = container->GetLinkDesc();
            if (element && container->AsMetaPersClassSet())
                inner = element->AsMetaPersClass();
            else if (element && container->AsMetaNonPersClassSet())
                inner = element->AsMetaNonPersClass();
        }
    }
    if (!inner) return kIllegalCall;
    return subPath->BindToClass(inner, this);
}

// The limit is stored as given, with no conversion from items to bytes and no cap, unlike in
// OdIndexMemberMP::SetKeyLength.
void OdIndexClassMP::SetKeyLength(uint8_t limit) {
    if (subPath) keyLength = limit;
}

// The key type is that of the path's far end; nested class paths pass the question on until a path
// of another kind answers.
char OdIndexClassMP::GetTypeCode() { return subPath ? subPath->GetTypeCode() : OdIDXMP_NO_TYPE; }

// A member "address" with a sub-path "city" gives "address.city"; deeper paths add one more dotted
// name at each level.
void OdIndexClassMP::GetPathName(OdString& name) {
    OdIndexMemberMP::GetPathName(name);
    if (!subPath) return;
    OdString inner;
    subPath->GetPathName(inner);
    name += ".";
    name += inner;
}

int OdIndexClassMP::OpenIndex(OdBase* db) {
    const int rc = OpenIndexTree(db);
    // The sub-path comes second because, with this path as its parent, it takes over the
    // logicalIndexId that OpenIndexTree has just set.
    if (rc == 0 && subPath) subPath->OpenIndex(db);
    return rc;
}
