// Comparison of a stored member or base relation with its new counterpart. A member compares
// its access, storage and size first, then what its kind refers to; members that refer to a
// type description (lazy references, containers, persistent containers) compare those
// descriptions too, which needs both members linked. A base relation compares its attributes
// and then its base classes, and passes on the change flags the dictionary recorded on the
// stored base, so that a change of a base class counts as a change of the classes derived from
// it.
#include <odcore/odclassdict.h>
#include <odcore/odclassident.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>

#include "odsamedesc_p.h"
#include "odschemaerrors.h"

namespace {

constexpr int32_t kByValue = 1;
constexpr int32_t kNoRoom = 2;
constexpr uint32_t kModifierLayout = 0x100 | 0x4;   // array, transient
constexpr uint32_t kModifierAccess = 0x8 | 0x20;    // stored with the owner, and bit 32
constexpr uint32_t kRelationRepeated = 0x40;
constexpr uint16_t kChangeByteMark = 0x40;          // the modified mark in the change byte

bool Differ(uint32_t a, uint32_t b, uint32_t mask) { return (a & mask) != (b & mask); }

// What every member kind compares.
void CompareCommon(const OdMember& stored, const OdMember& fresh, unsigned short& flags) {
    if (stored.accmeth != fresh.accmeth) flags |= OdCHANGE_ACCESS;
    if (stored.storageclass != fresh.storageclass &&
        (stored.storageclass == kNoRoom || fresh.storageclass == kNoRoom))
        flags |= OdCHANGE_LAYOUT;
    if (Differ(stored.modifier, fresh.modifier, kModifierLayout)) flags |= OdCHANGE_LAYOUT;
    if (Differ(stored.modifier, fresh.modifier, kModifierAccess)) flags |= OdCHANGE_ACCESS;
    if (stored.NumArrItems != fresh.NumArrItems) flags |= OdCHANGE_LAYOUT;
}

bool ClassIdUnset(OdClassMember* m) { return m->LinkOdReg == OdNoClassId; }

// Members whose type description is reached through a handle.
template <typename Member>
bool TypeUnlinked(Member* m) {
    return m->LinkOdReg == OdNoClassId || m->linkedType == nullptr;
}

// The type descriptions of both members compared with the same flag word: -2003 when one does
// not load.
int CompareTypes(OdMetaType* stored, OdMetaType* fresh, unsigned short& flags) {
    if (!stored || !fresh) return OdERR_CLASSDESC_NOT_FOUND;
    return stored->SameDescription(fresh, flags);
}

OdMetaType* OnDemandOf(OdMember* m) {
    OdMetaType* t = m->GetTypeDesc();
    return t && t->AsMetaOnDemand() ? t : nullptr;
}

// A container member holding a set of embedded objects: the element class the set is linked to
// must still be the one the dictionary holds under its class id and name; a newer version there
// makes the member another type (the stored records hold the old layout).
bool ElementClassReplaced(OdContainerMember& stored, unsigned short& flags) {
    OdMetaContainer* container = stored.GetDesc();
    OdMetaNonPersClassSet* set = container ? container->AsMetaNonPersClassSet() : nullptr;
    if (!set || set->Link(0) != 0) return false;
    OdMetaType* element = set->GetLinkDesc();
    OdBase* base = stored.GetDictionary();
    OdClassDict* dict = base ? base->cast2OdClassDict() : nullptr;
    if (!element || !dict) return false;
    OdMetaType* held = nullptr;
    OdClassId id = element->descid;
    if (dict->ResolveDesc(held, id, element->GetTypeName(), 0) != 0 || !held) return false;
    return element->SameDescription(held, flags) == OdDESC_CHANGED;
}

// Members whose type description is reached through a handle: the link name, then (both
// linked) the two type descriptions.
template <typename Member, typename TypeOf>
int CompareReferencedTypes(Member& stored, Member& fresh, unsigned short linkNameFlag,
                           unsigned short& flags, TypeOf typeOf) {
    if (stored.linkname != fresh.linkname) flags |= linkNameFlag;
    if (const int rc = OdLinkPair(&stored, &fresh, TypeUnlinked<Member>); rc != 0) return rc;
    return CompareTypes(typeOf(stored), typeOf(fresh), flags);
}

int CompareContainerMember(OdContainerMember& stored, OdContainerMember& fresh,
                           unsigned short& flags) {
    if (!TypeUnlinked(&stored) || stored.Link(0) == 0) {
        if (ElementClassReplaced(stored, flags)) return OdDESC_OTHER_TYPE;
    }
    return CompareReferencedTypes(stored, fresh, OdCHANGE_LAYOUT, flags,
                                  [](OdContainerMember& m) { return m.GetTypeDesc(); });
}

void CompareClassMember(OdClassMember& stored, OdClassMember& fresh, unsigned short& flags) {
    const bool byValue = stored.accmeth == kByValue;
    if (stored.linkname != fresh.linkname) flags |= byValue ? OdCHANGE_LAYOUT : OdCHANGE_ACCESS;
    // A member that cannot be linked keeps what was found so far.
    if (byValue && OdLinkPair(&stored, &fresh, ClassIdUnset) == 0 &&
        !(stored.LinkOdReg == fresh.LinkOdReg))
        flags |= OdCHANGE_LAYOUT;
}

// The change byte of a base class (the high byte of its attr word): the comparison flags the
// dictionary recorded when it last took a new version of the base. The byte also carries the
// modified mark and the dictionary's "new class" flag; neither is a change of the base's
// layout, so neither is passed on (a class derived from a base made in the same modify phase
// would otherwise never compare as unchanged).
unsigned short ChangeByte(const OdMetaType& base) {
    constexpr unsigned short kComparisonFlags =
        OdCHANGE_ACCESS | OdCHANGE_LAYOUT | OdCHANGE_INDEXES | OdCHANGE_BASES;
    return static_cast<unsigned short>((base.attr >> 8) & 0xFF & ~kChangeByteMark &
                                       kComparisonFlags);
}

bool BaseUnlinked(OdInherit* relation) { return relation->linkedType == nullptr; }

OdMetaClass* BaseClassOf(OdInherit* relation) {
    OdMetaType* base = relation->linkedType ? relation->linkedType->GetClassDesc() : nullptr;
    return base ? base->AsMetaClass() : nullptr;
}

}  // namespace

int OdMember::SameDescription(OdMember* other, unsigned short& flags) {
    const unsigned short onEntry = flags;
    if (!other || !(GetClassIdentifier() == other->GetClassIdentifier()) ||
        membername != other->membername)
        return OdDESC_OTHER_TYPE;
    CompareCommon(*this, *other, flags);
    int rc = OdDESC_SAME;
    if (OdClassMember* cls = AsClassMember()) {
        CompareClassMember(*cls, *other->AsClassMember(), flags);
    } else if (OdTypeMember* value = AsTypeMember()) {
        if (value->typeId != other->AsTypeMember()->typeId) flags |= OdCHANGE_LAYOUT;
    } else if (OdOnDemandMember* ref = AsOnDemandMember()) {
        rc = CompareReferencedTypes(*ref, *other->AsOnDemandMember(), OdCHANGE_ACCESS, flags,
                                    [](OdOnDemandMember& m) { return OnDemandOf(&m); });
    } else if (OdPersContainerMember* box = AsPersContainerMember()) {
        rc = CompareReferencedTypes(
            *box, *other->AsPersContainerMember(), OdCHANGE_LAYOUT, flags,
            [](OdPersContainerMember& m) { return static_cast<OdMetaType*>(m.GetDesc()); });
    } else if (OdContainerMember* container = AsContainerMember()) {
        rc = CompareContainerMember(*container, *other->AsContainerMember(), flags);
    }
    if (rc < 0 || rc == OdDESC_OTHER_TYPE) return rc;
    return OdFrameResult(rc, onEntry, flags);
}

int OdInherit::SameDescription(OdInherit* other, unsigned short& flags) {
    const unsigned short onEntry = flags;
    if (!other || !(GetClassIdentifier() == other->GetClassIdentifier()) ||
        classname != other->classname)
        return OdDESC_OTHER_TYPE;
    if ((attr & ~kRelationRepeated) != (other->attr & ~kRelationRepeated))
        flags |= OdCHANGE_LAYOUT | OdCHANGE_INDEXES;
    // Bases that cannot be linked are not compared.
    if (OdLinkPair(this, other, BaseUnlinked) != 0) return OdFrameResult(OdDESC_SAME, onEntry, flags);
    OdMetaClass* storedBase = BaseClassOf(this);
    OdMetaClass* freshBase = BaseClassOf(other);
    if (!storedBase || !freshBase) return OdERR_CLASSDESC_NOT_FOUND;
    if (!(*linkedType->GetDescId() == *other->linkedType->GetDescId())) {
        flags |= OdCHANGE_BASES;
    } else if (storedBase == freshBase) {
        flags |= ChangeByte(*storedBase);
    } else {
        const int rc = storedBase->SameDescription(freshBase, flags);
        if (rc < 0) return rc;
        flags |= rc == OdDESC_OTHER_TYPE ? OdCHANGE_BASES : ChangeByte(*storedBase);
    }
    return OdFrameResult(OdDESC_SAME, onEntry, flags);
}

int OdInherit::SameInheritance(OdInherit* other) {
    if (!other || !(GetClassIdentifier() == other->GetClassIdentifier())) return OdDESC_OTHER_TYPE;
    if (attr != other->attr || classname != other->classname) return OdDESC_CHANGED;
    OdMetaClass* storedBase = BaseClassOf(this);
    OdMetaClass* freshBase = BaseClassOf(other);
    if (!storedBase || !freshBase) return OdERR_CLASSDESC_NOT_FOUND;
    return storedBase->SameInheritance(freshBase);
}
