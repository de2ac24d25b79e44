// Comparison of a stored description with a new description of the same type: what the
// dictionary runs when a class it holds is added again, to tell an unchanged class from a new
// version and to collect the kind of change. Every comparison runs the rule of its parent kind
// first (kind and name), then its own checks, and ORs what differs into the caller's flag word.
// Classes also compare their base relations and members pair by pair, and persistent classes
// their index descriptions; the indexes and extents a change touches are written to the
// dictionary's update log. Members, relations and index descriptions compare in
// odsamedescmember.cpp and odsamedescindex.cpp.
#include <odcore/odclassdict.h>
#include <odcore/odclassident.h>
#include <odcore/odidxdesc.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odrevlog.h>

#include <vector>

#include "odsamedesc_p.h"

namespace {

constexpr uint16_t kNoExtent = 4;
const OdString kBuiltinIndexService("ZIV-Index-Service");

template <typename Element, typename Set>
std::vector<Element*> Elements(Set& set) {
    std::vector<Element*> out;
    Element* e = nullptr;
    for (int rc = set.Get(e, 0, OdSTART); rc == 0; rc = set.Get(e, 1, OdCURRENT)) out.push_back(e);
    return out;
}

// Position of the member of that name, or -1.
long FindMember(const std::vector<OdMember*>& members, const OdString& name) {
    for (size_t k = 0; k < members.size(); ++k)
        if (members[k] && members[k]->membername == name) return static_cast<long>(k);
    return -1;
}

// A stored member that changed or disappeared: every index of the stored class whose definition
// names it is to be rebuilt (changed) or dropped (removed).
void LogIndexesOfMember(OdMetaPersClass& stored, const OdMember& member, bool removed,
                        unsigned short& own) {
    for (OdIndexDesc* index : Elements<OdIndexDesc>(stored.idxdescs)) {
        OdIdxDesc* definition = index ? index->GetDesc() : nullptr;
        OdIdxEntry* entry = nullptr;
        if (!definition || definition->GetIdxEntry(entry, 0, OdSTART) != 0 || !entry) continue;
        if (!OdIdxEntryNamesMember(entry, member.membername)) continue;
        own |= OdCHANGE_INDEXES;
        OdAppendComparisonLog(&stored, removed ? OdUPDATE_DROP_INDEX : OdUPDATE_REBUILD_INDEX,
                              OdLoggedServiceName(definition), index->indexname);
    }
}

// The members of the two classes, walked with a position in each: a pair that is no longer
// the same member is looked for by name, so an inserted, moved or removed member shifts the
// walk instead of making every later pair differ. A removed member stays at its position and
// meets the next new member too; its indexes are logged once.
int CompareMembers(OdMetaClass& stored, OdMetaClass& fresh, unsigned short& flags) {
    const std::vector<OdMember*> old = Elements<OdMember>(stored.member);
    const std::vector<OdMember*> now = Elements<OdMember>(fresh.member);
    OdMetaPersClass* persistent = stored.AsMetaPersClass();
    std::vector<bool> logged(old.size(), false);
    size_t i = 0;
    for (size_t j = 0; i < old.size() && j < now.size(); ++j) {
        OdMember* storedMember = old[i];
        unsigned short own = 0;
        const int rc = storedMember->SameDescription(now[j], own);
        if (rc < 0) {
            flags |= own;
            return rc;
        }
        const size_t position = i;
        bool changed = false;
        bool removed = false;
        if (rc == OdDESC_OTHER_TYPE) {
            own |= OdCHANGE_LAYOUT;
            const long moved = FindMember(old, now[j]->membername);
            if (moved >= 0) i = static_cast<size_t>(moved);
            removed = FindMember(now, storedMember->membername) < 0;
        } else {
            changed = own != 0;
            ++i;
        }
        if ((changed || removed) && persistent && !logged[position]) {
            logged[position] = true;
            LogIndexesOfMember(*persistent, *storedMember, removed, own);
        }
        flags |= own;
    }
    return 0;
}

// Base relations pairwise by position.
int CompareInherits(OdMetaClass& stored, OdMetaClass& fresh, unsigned short& flags) {
    const std::vector<OdInherit*> old = Elements<OdInherit>(stored.inherits);
    const std::vector<OdInherit*> now = Elements<OdInherit>(fresh.inherits);
    for (size_t k = 0; k < old.size() && k < now.size(); ++k) {
        unsigned short own = 0;
        const int rc = old[k]->SameDescription(now[k], own);
        if (rc == OdDESC_OTHER_TYPE) own |= OdCHANGE_BASES | OdCHANGE_LAYOUT | OdCHANGE_INDEXES;
        flags |= own;
        if (rc < 0) return rc;
    }
    return 0;
}

int CompareClass(OdMetaClass& stored, OdMetaClass& fresh, unsigned short& flags) {
    const bool storedHasExtent = (stored.classattr & kNoExtent) == 0;
    const bool freshHasExtent = (fresh.classattr & kNoExtent) == 0;
    if (storedHasExtent != freshHasExtent) {
        flags |= OdCHANGE_INDEXES;
        OdAppendComparisonLog(&stored, storedHasExtent ? OdUPDATE_DROP_EXTENT : OdUPDATE_CREATE_EXTENT,
                              OdString(), OdString());
    }
    if (stored.GetNumInherit() != fresh.GetNumInherit()) flags |= OdCHANGE_BASES;
    if (stored.GetNumMember() != fresh.GetNumMember()) flags |= OdCHANGE_LAYOUT;
    if (const int rc = CompareInherits(stored, fresh, flags); rc < 0) return rc;
    return CompareMembers(stored, fresh, flags);
}

OdIndexDesc* FindIndex(const std::vector<OdIndexDesc*>& indexes, const OdString& name) {
    for (OdIndexDesc* index : indexes)
        if (index && index->indexname == name) return index;
    return nullptr;
}

// Index descriptions by name: added ones are created, changed ones rebuilt (dropped first from a
// service they leave), vanished ones dropped. An index whose definitions differ only in service
// compares as unchanged: moving it alone is no change.
void CompareIndexes(OdMetaPersClass& stored, OdMetaPersClass& fresh, unsigned short& flags) {
    const std::vector<OdIndexDesc*> old = Elements<OdIndexDesc>(stored.idxdescs);
    const std::vector<OdIndexDesc*> now = Elements<OdIndexDesc>(fresh.idxdescs);
    for (OdIndexDesc* index : now) {
        if (!index) continue;
        const OdString service = OdLoggedServiceName(index->GetDesc());
        OdIndexDesc* namesake = FindIndex(old, index->indexname);
        if (!namesake) {
            flags |= OdCHANGE_INDEXES;
            OdAppendComparisonLog(&stored, OdUPDATE_CREATE_INDEX, service, index->indexname);
            continue;
        }
        if (namesake->SameDescription(index) == OdDESC_SAME) continue;
        flags |= OdCHANGE_INDEXES;
        const OdString storedService = OdLoggedServiceName(namesake->GetDesc());
        if (storedService != service)
            OdAppendComparisonLog(&stored, OdUPDATE_DROP_INDEX, storedService, index->indexname);
        OdAppendComparisonLog(&stored, OdUPDATE_REBUILD_INDEX, service, index->indexname);
    }
    for (OdIndexDesc* index : old) {
        if (!index || FindIndex(now, index->indexname)) continue;
        flags |= OdCHANGE_INDEXES;
        OdAppendComparisonLog(&stored, OdUPDATE_DROP_INDEX, OdLoggedServiceName(index->GetDesc()),
                              index->indexname);
    }
}

bool ClassIdUnset(OdMetaClassSet* set) { return set->LinkOdReg == OdNoClassId; }

// Sets and their kinds (the container rule, then the set rule, then the element kind's).
void CompareContainer(OdMetaContainer& stored, OdMetaContainer& fresh, unsigned short& flags) {
    if (stored.itemaccmeth != fresh.itemaccmeth) flags |= OdCHANGE_ACCESS;
    OdMetaSet* set = stored.AsMetaSet();
    if (!set) return;
    if (set->settype != fresh.AsMetaSet()->settype) flags |= OdCHANGE_ACCESS;
    const bool linkNameDiffers = stored.linkname != fresh.linkname;
    if (OdMetaClassSet* classes = stored.AsMetaClassSet()) {
        const bool byValue = classes->itemaccmeth == 1;
        if (linkNameDiffers) flags |= byValue ? OdCHANGE_LAYOUT : OdCHANGE_ACCESS;
        OdMetaClassSet* other = fresh.AsMetaClassSet();
        // A set that cannot be linked keeps what was found so far.
        if (byValue && OdLinkPair(classes, other, ClassIdUnset) == 0 &&
            !(classes->LinkOdReg == other->LinkOdReg))
            flags |= OdCHANGE_LAYOUT;
    } else if (OdMetaTypeSet* values = stored.AsMetaTypeSet()) {
        if (values->typeId != fresh.AsMetaTypeSet()->typeId) flags |= OdCHANGE_LAYOUT;
    } else if (stored.AsMetaOnDemandSet()) {
        if (linkNameDiffers) flags |= OdCHANGE_ACCESS;
    } else if (stored.AsMetaContainerSet()) {
        if (linkNameDiffers) flags |= OdCHANGE_LAYOUT;
    }
}

}  // namespace

int OdMetaType::SameDescription(OdMetaType* other, unsigned short& flags) {
    const unsigned short onEntry = flags;
    if (!other) return OdDESC_OTHER_TYPE;
    if (!(GetClassIdentifier() == other->GetClassIdentifier())) return OdDESC_OTHER_TYPE;
    if (!(GetTypeName() == other->GetTypeName())) return OdDESC_OTHER_TYPE;

    if (OdMetaClass* cls = AsMetaClass()) {
        OdMetaClass& fresh = *other->AsMetaClass();
        if (const int rc = CompareClass(*cls, fresh, flags); rc < 0) return rc;
        if (OdMetaPersClass* persistent = AsMetaPersClass())
            CompareIndexes(*persistent, *other->AsMetaPersClass(), flags);
        if (OdMetaPersContainer* box = AsMetaPersContainer())
            if (box->linkname != other->AsMetaPersContainer()->linkname) flags |= OdCHANGE_LAYOUT;
    } else if (OdMetaOnDemand* ref = AsMetaOnDemand()) {
        if (ref->linkname != other->AsMetaOnDemand()->linkname) flags |= OdCHANGE_LAYOUT;
    } else if (OdMetaContainer* box = AsMetaContainer()) {
        CompareContainer(*box, *other->AsMetaContainer(), flags);
    } else if (OdMetaBasicType* basic = AsMetaBasicType()) {
        if (basic->typeId != other->AsMetaBasicType()->typeId) flags |= OdCHANGE_LAYOUT;
    }
    return OdFrameResult(OdDESC_SAME, onEntry, flags);
}

int OdMetaClass::SameInheritance(OdMetaClass* other) {
    if (!other) return OdDESC_OTHER_TYPE;
    if (GetNumInherit() != other->GetNumInherit()) return OdDESC_CHANGED;
    const std::vector<OdInherit*> old = Elements<OdInherit>(inherits);
    const std::vector<OdInherit*> now = Elements<OdInherit>(other->inherits);
    for (size_t k = 0; k < old.size() && k < now.size(); ++k) {
        const int rc = old[k]->SameInheritance(now[k]);
        if (rc != OdDESC_SAME) return rc;
    }
    return OdDESC_SAME;
}

// ---- update logs -------------------------------------------------------------------------------

void OdAppendComparisonLog(OdMetaType* stored, uint16_t action, const OdString& service,
                           const OdString& index) {
    OdBase* base = stored ? stored->GetDictionary() : nullptr;
    OdClassDict* dict = base ? base->cast2OdClassDict() : nullptr;
    if (!dict) return;
    const OdString logged = service == kBuiltinIndexService ? OdString() : service;
    dict->AppendUpdateLog(
        OdUpdateLogEntry(action, stored->descid.GetClass(), logged, index, OdUNNUMBERED_REVISION));
}

OdString OdLoggedServiceName(const OdIdxDesc* definition) {
    if (!definition || definition->serviceName == kBuiltinIndexService) return OdString();
    return definition->serviceName;
}

void OdClassDict::AppendUpdateLog(const OdUpdateLogEntry& entry) {
    GetAppClasses().AppendUpdateLog(entry);
}

int OdMetaClasses::AppendUpdateLog(const OdUpdateLogEntry& entry) {
    constexpr unsigned long kInitialCapacity = 10;
    if (!updateLogs) updateLogs = std::make_unique<OdUpdateLogs>(kInitialCapacity);
    return updateLogs->Append(entry);
}
