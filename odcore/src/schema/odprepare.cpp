// Preparation of class descriptions: the member layout (one entry per stored member of the
// class and of its stored bases) with memory offsets and class-buffer positions, and the
// stored size of the class.
//
// Class buffer: a table of (numVarMembers + 1) u32 part offsets, then the fixed-size members in
// layout order, then the variable parts. A fixed member's bufpos is its byte position, a
// variable member's bufpos the position of its entry in the table.
#include <odcore/odclassdict.h>
#include <odcore/odidxdesc.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odondemand.h>
#include <odcore/odset.h>

#include <odbasics/oderror.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <new>
#include <vector>

#include "odgenericcontainer_p.h"
#include "odlayoutmark.h"
#include "odschemaerrors.h"

namespace {

constexpr int kEndOfSet = -2005;
constexpr int kNoPlace = -2099;        // a member could not be given a memory offset
constexpr int kPassedOnA = -2807;
constexpr int kPassedOnB = -5109;
constexpr uint32_t kPartEntrySize = 4;  // stored size of one u32 of the part table
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;
constexpr uint16_t kAttrAlwaysPlace = 0x01;
constexpr uint16_t kAttrAdjusted = 0x30;
constexpr uint16_t kAttrRepeatedBase = 0x40;
constexpr uint32_t kInheritNoMembers = 0x01;

bool IsPrepared(int32_t state) { return state == 2 || state == 4; }

uint32_t Align4(uint32_t n) { return (n + 3u) & ~3u; }
uint32_t Align8(uint32_t n) { return (n + 7u) & ~7u; }

}  // namespace

OdBase* OdMetaType::GetDictionary() const {
    OdBase* base = GetBase();
    return base ? base : dictBinding;
}

int OdMetaType::PrepareCommon() {
    odstoreform::LayoutChangeScope change;  // the link state, and the link it may run
    const int32_t s = linkState;
    if (s != 1 && s != 2 && s != 4 && s != 5) {
        if (Link(0) != 0) return OdERR_NOT_LINKED;
    }
    linkState = 4;
    return 0;
}

int OdMetaType::Prepare() { return PrepareCommon(); }

int OdMetaClass::ClassGuard() const {
    if (!GetDictionary()) return OdERR_TRANSIENT;
    return IsPrepared(linkState) ? 1 : 0;
}

void OdMetaClass::CountStoredSize(int32_t sizeKind, uint32_t storedSize) {
    if (sizeKind == 1) {
        fixedDiskSize += storedSize;
        diskSize += storedSize;
    } else if (sizeKind == 2) {
        storageKind = 2;
        ++numVarMembers;
    }
}

int OdMetaClass::PrepareClassSteps() {
    odstoreform::LayoutChangeScope change;  // the layout, its sizes and its entries' places
    int rc = PrepareCommon();
    if (rc != 0) return rc;
    rc = BuildMemberParams();
    if (rc != 0) {
        // A layout cut short is never kept: the next preparation builds it again.
        memberParams.Clear();
        return rc;
    }
    return AssignMemberOffsets();
}

int OdMetaClass::AddInheritedMemberParams() {
    // With several bases that share a base, the entries of a class are taken once: a run of
    // entries of one defining class is taken when that class was not taken before.
    const bool dedupe = GetNumInherit() > 1 && (classattr & kAttrRepeatedBase) != 0;
    std::vector<OdClassIdentifier> taken;
    const OdClassIdentifier* previous = nullptr;

    // The walks of this file fetch entry after entry by position from the start: the same
    // single seek as a step from the current entry, and the same current entry afterwards, but
    // without the debug check that every fetch from the current entry makes (a configuration
    // read, about 150 instructions: more than the fetch itself).
    OdInherit* rel = nullptr;
    int walk = 0;
    for (long at = 0; (walk = GetInherit(rel, at, OdSTART)) == 0; ++at) {
        int err = 0;
        OdMetaType* baseType = rel->linkedType ? rel->linkedType->GetClassPtr(err, 1) : nullptr;
        OdMetaClass* base = baseType ? baseType->AsMetaClass() : nullptr;
        if (!base) return OdERR_NOT_LINKED;
        const int rc = base->Prepare();
        if (rc != 0) return rc;
        if (rel->attr & kInheritNoMembers) continue;

        OdMemberParam* param = nullptr;
        for (long at = 0; base->GetMemberParam(param, at, OdSTART) == 0; ++at) {
            if (dedupe) {
                const OdClassIdentifier& defining = param->member->definingclass;
                bool take = previous && *previous == defining;
                if (!take) {
                    take = true;
                    for (const OdClassIdentifier& id : taken)
                        if (id == defining) take = false;
                    if (take) taken.push_back(defining);
                }
                if (!take) continue;
                previous = &param->member->definingclass;
            }
            OdMemberParam* copy = param->Clone();
            if (!copy) return OdERR_OUT_OF_MEMORY;
            const int app = AppendMemberParam(copy);
            if (app != 0) {
                copy->Forget();
                return app;
            }
            CountStoredSize(copy->GetSizeKind(), copy->GetDiskSize());
        }
    }
    return walk == kEndOfSet ? 0 : walk;
}

int OdMetaClass::BuildMemberParams() {
    if (linkState == 2 || memberParams.GetNum() != 0) return 0;
    ownsMemberParams = true;
    storageKind = 1;
    diskSize = kPartEntrySize;
    fixedDiskSize = 0;
    numVarMembers = 0;

    int rc = AddInheritedMemberParams();
    if (rc != 0) return rc;
    OdBase* dictionary = GetDictionary();
    if (!dictionary || !dictionary->IsDictionary()) {
        ODAX_assert("this->GetBase()!=0 && this->GetBase()->IsDictionary()", __FILE__, __LINE__);
        return OdERR_TRANSIENT;
    }

    const OdClassIdentifier self(descid.GetVersion(), descid.GetClass(), nullptr);
    OdMember* m = nullptr;
    for (long at = 0; GetMember(m, at, OdSTART) == 0; ++at) {
        m->definingclass = self;
        if (!m->GetDictionary()) m->dictBinding = dictionary;
        if (!m->IsStored()) continue;
        rc = m->Prepare();
        if (rc != 0) break;
        OdMemberParam* param = new (std::nothrow) OdMemberParam(m);
        if (!param) {
            rc = OdERR_OUT_OF_MEMORY;
            break;
        }
        rc = AppendMemberParam(param);
        if (rc != 0) {
            param->Forget();
            break;
        }
        CountStoredSize(m->sizekind, m->disksize);
    }
    if (storageKind == 2) diskSize = 0;
    return rc;
}

int OdMetaClass::AssignMemberOffsets() {
    // A compiled class with an adjusted object address is only placed where objects without
    // compiled code may be made, or when the class asks for it.
    if ((classattr & kAttrAlwaysPlace) == 0 && (classattr & kAttrAdjusted) != 0) {
        OdBase* dictionary = GetDictionary();
        OdClassDict* dict = dictionary ? dictionary->cast2OdClassDict() : nullptr;
        if (!dict || !dict->AllowsGenericAccess()) return 0;
    }
    uint32_t fixedPos = (numVarMembers + 1u) * kPartEntrySize;
    uint32_t varIndex = 0;
    bool wideMember = false;
    const OdClassIdentifier* previousClass = nullptr;
    int ordinal = 0;

    OdMemberParam* param = nullptr;
    int walk = 0;
    for (long at = 0; (walk = GetMemberParam(param, at, OdSTART)) == 0; ++at) {
        OdMember* md = param->member;
        if (!md) {
            ODAX_assert("md!=0", __FILE__, __LINE__);
            return OdERR_NOT_LINKED;
        }
        uint32_t offset = kNoOffset;
        if (!memberOffsetFn) {
            if (linkState == 1 || linkState == 4) offset = Align4(memSize);
            if (offset == kNoOffset) return kNoPlace;
            // Values that hold pointers need 8-byte alignment on this platform: a member whose
            // items are a multiple of 8 bytes long starts at a multiple of 8, and the class's
            // size is then rounded up to one, so that arrays and embedded copies stay aligned.
            const uint32_t items = md->NumArrItems ? md->NumArrItems : 1;
            if (md->memsize != 0 && (md->memsize / items) % 8 == 0) {
                offset = Align8(offset);
                wideMember = true;
            }
            if (offset >= memSize) memSize = offset + md->memsize;
        } else {
            ordinal = (previousClass && *previousClass == md->definingclass) ? ordinal + 1 : 0;
            previousClass = &md->definingclass;
            offset = static_cast<uint32_t>(memberOffsetFn(&md->definingclass, 0, ordinal, nullptr));
            // A member the class's offset function does not know has no place in the object.
            if (offset == kNoOffset) return kNoPlace;
        }
        param->memoffset = static_cast<int32_t>(offset);

        const int32_t kind = param->GetSizeKind();
        if (kind == 1) {
            param->bufpos = static_cast<int32_t>(fixedPos);
            fixedPos += param->GetDiskSize();
        } else if (kind == 2) {
            param->bufpos = static_cast<int32_t>(varIndex * kPartEntrySize);
            ++varIndex;
        }
    }
    if (wideMember) memSize = Align8(memSize);
    return walk == kEndOfSet ? 0 : walk;
}

int OdMetaNonPersClass::Prepare() {
    const int guard = ClassGuard();
    if (guard != 0) return guard < 0 ? guard : 0;
    odstoreform::LayoutChangeScope change;
    const int rc = PrepareClassSteps();
    linkState = rc == 0 ? 2 : 1;
    return rc;
}

int OdMetaPersClass::Prepare() {
    const int guard = ClassGuard();
    if (guard != 0) return guard < 0 ? guard : 0;
    odstoreform::LayoutChangeScope change;
    const int rc = PrepareClassSteps();
    if (rc != 0) {
        // Only linked again, never counted as prepared: a later request prepares it anew.
        if (linkState == 4) linkState = 1;
        if (rc == kNoPlace || rc == kPassedOnA || rc == kPassedOnB) return rc;
        return OdERR_NOT_LINKED;
    }
    // ---- index member paths (src/schema/odidxprepare.cpp) ----
    const int indexes = OdPrepareClassIndexes(this);
    linkState = indexes == 0 ? 2 : 1;
    return indexes;
}

// ---------------------------------------------------------------------------------------------
// Members: sizes in the object and in the stored form.

namespace {

uint32_t StoredLength(const OdTypeMgr* types, char typeId, uint32_t count) {
    const int32_t n = types ? types->DiskLenGet(typeId, nullptr, 1, count, 8) : -1;
    return n > 0 ? static_cast<uint32_t>(n) : 0u;
}

}  // namespace

int OdMember::Prepare() {
    OdBase* dictionary = GetDictionary();
    if (!dictionary || !dictionary->IsDictionary()) return OdERR_TRANSIENT;
    if (linkState == 2) return 0;
    if (linkState != 1) return OdERR_NOT_LINKED;
    odstoreform::LayoutChangeScope change;

    OdTypeMember* basic = AsTypeMember();
    OdMetaType* linked = nullptr;
    if (!basic) {
        linked = GetTypeDesc();
        if (!linked) return OdERR_CLASSDESC_NOT_FOUND;
        const bool byPointer = AsPersClassMember() && accmeth != 1;
        if (!byPointer && !IsPrepared(linked->linkState)) {
            const int rc = linked->Prepare();
            if (rc != 0) return rc;
        }
    }

    const OdTypeMgr* types = dictionary->GetTypeMgr();
    const uint32_t n = NumArrItems;
    const bool valueTakesItsOwnSize = AsNonPersClassMember() || AsOnDemandMember();
    if (!IsStored()) {
        sizekind = 3;
        disksize = 0;
    } else if (basic) {
        if (accmeth != 1) {
            sizekind = 1;
            disksize = StoredLength(types, OdT_OBJID, n) + StoredLength(types, OdT_CLASSID, n);
        } else if (OdTypeMgr::IsValidType(static_cast<char>(basic->typeId)) && types) {
            const char id = static_cast<char>(basic->typeId);
            sizekind = types->IsFixed(id) ? 1 : 2;
            disksize = sizekind == 1 ? StoredLength(types, id, n) : 0;
        }
    } else if (accmeth == 1 || valueTakesItsOwnSize) {
        sizekind = linked->storageKind;
        disksize = linked->diskSize * n;
    } else if (AsPersContainerMember()) {
        ODAX_assert("0", __FILE__, __LINE__);  // a persistent container is always embedded
        sizekind = 1;
        disksize = StoredLength(types, OdT_REF, n);
    } else if (AsPersClassMember()) {
        sizekind = 1;
        disksize = StoredLength(types, OdT_REF, n);
    } else {
        sizekind = 1;
        disksize = StoredLength(types, OdT_OBJID, n);
    }

    if (storageclass == 2) {
        memsize = 0;
    } else if (basic) {
        const char id = static_cast<char>(basic->typeId);
        if (OdTypeMgr::IsValidType(id) && types)
            memsize = accmeth == 1
                          ? (static_cast<uint32_t>(types->MemLenGet(id, 1)) & 0xFFFFu) * n
                          : static_cast<uint32_t>(sizeof(void*)) * n;
    } else if (valueTakesItsOwnSize || accmeth == 1) {
        memsize = linked->memSize * n;
    } else {
        memsize = static_cast<uint32_t>(sizeof(void*)) * n;
    }
    linkState = 2;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Containers, lazy references, sets and basic types.

int OdMetaPersContainer::Prepare() {
    if (ClassGuard() == 1) return 0;
    odstoreform::LayoutChangeScope change;
    const int rc = OdMetaPersClass::Prepare();
    if (rc != 0) return rc;
    if (!memberOffsetFn) {
        // A generic container's data block: the class part, padded to a multiple of 4 (the
        // generic header), then the representation of its set type, which holds pointers and
        // so starts at a multiple of 8.
        classpartsize = memSize;
        canonicHeaderSize = Align4(memSize);
        memSize = Align8(canonicHeaderSize) + odgeneric::RepresentationSize(_SetType);
    } else {
        classpartsize = 0;
    }
    storageKind = 2;
    diskSize = 0;
    linkState = 2;
    OdMetaType* element = GetLinkDesc();
    if (!element || IsPrepared(element->linkState)) return 0;
    return element->Prepare();
}

int OdMetaOnDemand::Prepare() {
    odstoreform::LayoutChangeScope change;
    const int rc = PrepareCommon();
    if (rc != 0) return rc;
    if (memSize == 0) {
        const OdCanonicMakers* generic = OdGetCanonicMakers();
        memSize = generic && generic->onDemandSize ? generic->onDemandSize : sizeof(OdOnDemand);
    }
    OdBase* dictionary = GetDictionary();
    storageKind = 1;
    diskSize = StoredLength(dictionary ? dictionary->GetTypeMgr() : nullptr, OdT_REF, 1);
    linkState = 2;
    return 0;
}

int OdMetaSet::Prepare() {
    if (IsPrepared(linkState)) return 0;
    odstoreform::LayoutChangeScope change;
    const int rc = PrepareCommon();
    if (rc != 0) return rc;
    if (memSize == 0) memSize = GetCanonicSize();
    storageKind = 2;
    diskSize = 0;
    linkState = 2;
    return 0;
}

int OdMetaBasicType::Prepare() {
    odstoreform::LayoutChangeScope change;
    const int rc = PrepareCommon();
    if (rc != 0) return rc;
    OdBase* dictionary = GetDictionary();
    const OdTypeMgr* types = dictionary ? dictionary->GetTypeMgr() : nullptr;
    const char id = static_cast<char>(typeId);
    if (memSize == 0 && types && OdTypeMgr::IsValidType(id))
        memSize = static_cast<uint32_t>(types->MemLenGet(id, 1)) & 0xFFFFu;
    storageKind = 2;
    diskSize = 0;
    linkState = 2;
    return 0;
}
