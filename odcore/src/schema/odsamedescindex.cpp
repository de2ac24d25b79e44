// Comparison of a stored index description, definition or entry with its new counterpart: the
// comparison of two versions of a persistent class asks which of its indexes must be rebuilt.
// The service an index lives in is not compared: moving an index alone changes nothing the
// keys depend on. Entries compare their flags and the member path they index.
#include <odcore/odclassident.h>
#include <odcore/odidxdesc.h>
#include <odcore/odparams.h>

#include "odsamedesc_p.h"

namespace {

// Decides whether two index descriptions are the same by descending from OdIndexDesc to its
// OdIdxDesc, then to the first entry, and from there through class sub-entries and compound
// components. Each level checks its own names or flags before going deeper, and the first result
// other than OdDESC_SAME is passed up as it is. Both sides must be of the same kind before a side
// is converted to its concrete entry type. OdIdxEntryNamesMember answers a separate question on a
// single entry: whether it refers to a given member.
constexpr uint16_t kEntryFlags = OdIDX_DESCENDING | OdIDX_COLLATE | OdIDX_UNIQUE;
constexpr uint16_t kSignificance = OdIDX_DESCENDING - 1;  // the bits below the flags

bool SameKind(const OdObject& a, const OdObject& b) {
    return a.GetClassIdentifier() == b.GetClassIdentifier();
}

uint32_t ParameterCount(const OdParameterSet* parameters) {
    return parameters ? parameters->GetNum() : 0;
}

int CompareParameters(const OdParameterSet* stored, const OdParameterSet* fresh) {
    // A missing set counts as zero parameters, so null and empty compare as the same. Past the
    // count check, a loop step implies that both sets exist.
    const uint32_t count = ParameterCount(stored);
    if (count != ParameterCount(fresh)) return OdDESC_CHANGED;
    for (uint32_t k = 0; k < count; ++k) {
        const OdString* storedName = nullptr;
        const OdString* storedValue = nullptr;
        const OdString* freshName = nullptr;
        const OdString* freshValue = nullptr;
        if (stored->Element(k, storedName, storedValue) != 0 ||
            fresh->Element(k, freshName, freshValue) != 0)
            return OdDESC_CHANGED;
        // Parameters are compared by position, so the same pairs in a different order count as
        // changed.
        if (*storedName != *freshName || *storedValue != *freshValue) return OdDESC_CHANGED;
    }
    return OdDESC_SAME;
}

int CompareSubEntries(OdIdxEntry* stored, OdIdxEntry* fresh) {
    // With at least one side null, pointer equality holds just when both are null; one missing
    // entry is a change.
    if (!stored || !fresh) return stored == fresh ? OdDESC_SAME : OdDESC_CHANGED;
    return stored->SameDescription(fresh);
}

int CompareComponents(OdIdxCompoundEntry& stored, OdIdxCompoundEntry& fresh) {
    if (stored.components.GetNum() != fresh.components.GetNum()) return OdDESC_CHANGED;
    for (uint32_t k = 0; k < stored.components.GetNum(); ++k) {
        OdIdxEntry* a = nullptr;
        OdIdxEntry* b = nullptr;
        stored.components.Get(a, static_cast<long>(k), OdSTART);
        fresh.components.Get(b, static_cast<long>(k), OdSTART);
        // The order of components matters: an index on (a, b) differs from one on (b, a). A
        // position that yields no entry stays null and is settled by CompareSubEntries.
        const int rc = CompareSubEntries(a, b);
        if (rc != OdDESC_SAME) return rc;
    }
    return OdDESC_SAME;
}

const OdString* MemberNameOf(OdIdxEntry* entry) {
    if (OdIdxMemberEntry* member = entry->AsIdxMemberEntry()) return &member->membername;
    if (OdIdxClassEntry* cls = entry->AsIdxClassEntry()) return &cls->membername;
    // Other kinds have no single name here; OdIdxEntryNamesMember relies on null to go on to the
    // compound case.
    return nullptr;
}

}  // namespace

int OdIdxEntry::SameDescription(OdIdxEntry* other) {
    if (!other || !SameKind(*this, *other)) return OdDESC_CHANGED;
    const uint16_t mine = significance & kSignificance;
    const uint16_t theirs = other->significance & kSignificance;
    // A zero on either side matches any value: 0 against 3 passes, 2 against 3 is a change.
    if (mine != theirs && mine != 0 && theirs != 0) return OdDESC_CHANGED;
    if ((significance & kEntryFlags) != (other->significance & kEntryFlags)) return OdDESC_CHANGED;

    if (OdIdxMemberEntry* member = AsIdxMemberEntry())
        return member->membername == other->AsIdxMemberEntry()->membername ? OdDESC_SAME
                                                                           : OdDESC_CHANGED;
    if (OdIdxClassEntry* cls = AsIdxClassEntry()) {
        OdIdxClassEntry* fresh = other->AsIdxClassEntry();
        if (cls->membername != fresh->membername) return OdDESC_CHANGED;
        // The path continues in the sub-entry, so a difference at any depth below the same member
        // name is still found.
        return CompareSubEntries(cls->pSubEntry, fresh->pSubEntry);
    }
    if (OdIdxCompoundEntry* compound = AsIdxCompoundEntry())
        return CompareComponents(*compound, *other->AsIdxCompoundEntry());
    if (OdIdxFulltextEntry* text = AsIdxFulltextEntry()) {
        OdIdxFulltextEntry* fresh = other->AsIdxFulltextEntry();
        if (text->membername != fresh->membername) return OdDESC_CHANGED;
        return CompareParameters(text->parameters, fresh->parameters);
    }
    // Entries of any other kind are the same once kind, significance and flags agree.
    return OdDESC_SAME;
}

int OdIdxDesc::SameDescription(OdIdxDesc* other) {
    if (!other || !SameKind(*this, *other)) return OdDESC_OTHER_TYPE;
    // Tested before the index name, so a pair that differs in both is reported as changed, not as
    // another type.
    if (linkname != other->linkname) return OdDESC_CHANGED;
    if (indexname != other->indexname) return OdDESC_OTHER_TYPE;
    OdIdxEntry* mine = nullptr;
    OdIdxEntry* theirs = nullptr;
    // A definition without a first entry cannot be compared and counts as changed, even when both
    // sides lack one.
    if (GetIdxEntry(mine, 0, OdSTART) != 0 || other->GetIdxEntry(theirs, 0, OdSTART) != 0 ||
        !mine || !theirs)
        return OdDESC_CHANGED;
    return mine->SameDescription(theirs);
}

int OdIndexDesc::SameDescription(OdIndexDesc* other) {
    if (!other || !SameKind(*this, *other) || indexname != other->indexname)
        return OdDESC_OTHER_TYPE;
    // Two descriptions that both lack a definition are the same; a definition on one side alone is
    // a change.
    if (!desc || !other->desc) return desc == other->desc ? OdDESC_SAME : OdDESC_CHANGED;
    return desc->SameDescription(other->desc);
}

bool OdIdxEntryNamesMember(OdIdxEntry* entry, const OdString& membername) {
    if (!entry) return false;
    if (const OdString* name = MemberNameOf(entry)) return *name == membername;
    OdIdxCompoundEntry* compound = entry->AsIdxCompoundEntry();
    if (!compound) return false;
    OdIdxEntry* component = nullptr;
    for (int rc = compound->components.Get(component, 0, OdSTART); rc == 0;
         rc = compound->components.Get(component, 1, OdCURRENT)) {
        // Components are checked one level deep, by their own member name; a null component is
        // skipped.
        const OdString* name = component ? MemberNameOf(component) : nullptr;
        if (name && *name == membername) return true;
    }
    return false;
}
