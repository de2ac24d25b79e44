// Base and derived classes of a description, deletion marks and their dependencies, and the
// construction and destruction of objects through a description.
#include <odcore/odclassdict.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>

#include "odlayoutmark.h"
#include "odloaddesc.h"
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odset.h>

#include <odbasics/oderror.h>

#include <algorithm>
#include <atomic>

namespace {

constexpr int kNotFound = -2003;  // "could not find the specified class description"

// Only the pointer is kept, so the table behind it must outlive every call that makes or destroys
// objects through a description. While it is null, a description without constructFn makes no
// object, except that a basic type hands back the caller's memory.
std::atomic<const OdCanonicMakers*> canonicMakers{nullptr};

// Goes through GetClassDesc, so the call may load, link and prepare the class as a side effect.
// Null stands for a null handle, a failed load and a description that is not a class alike.
OdMetaClass* ClassOf(OdMetaTypeHandle* handle) {
    OdMetaType* desc = handle ? handle->GetClassDesc() : nullptr;
    return desc ? desc->AsMetaClass() : nullptr;
}

// addr moved back by the offset of the description when cls has an adjusted address; a null
// address or a missing class leaves it as it is.
void* AdjustForClass(void* addr, OdMetaType* cls, int16_t offset) {
    // With an offset of 16, an adjusted class turns address 0x1010 into 0x1000.
    OdMetaPersClass* pers = cls ? cls->AsMetaPersClass() : nullptr;
    if (!addr || !pers || !pers->HasAdjustedAddress()) return addr;
    return static_cast<char*>(addr) - offset;
}


}  // namespace

void OdSetCanonicMakers(const OdCanonicMakers* makers) { canonicMakers.store(makers); }

const OdCanonicMakers* OdGetCanonicMakers() { return canonicMakers.load(); }

// ---- deletion marks ----------------------------------------------------------------------------

int OdMetaType::MarkDeleted() {
    // 1 is returned only by the call that sets the mark. Detach relies on this to update the base
    // classes once.
    if (attr & OdATTR_DELETED) return 0;
    attr = static_cast<uint16_t>(attr | OdATTR_DELETED);
    return 1;
}

// Returns 1 with dep set, 0 when nothing deleted is in the way, or kNotFound when the linked
// description cannot be reached. dep is written only in the first case. Type sets and basic types
// are answered without a look-up.
int OdMetaType::FindDeletedDependency(OdMetaType*& dep) {
    if (AsMetaTypeSet() || AsMetaBasicType()) return 0;
    OdMetaType* linked = GetLinkDesc();
    if (!linked) return kNotFound;
    if (!linked->IsMarkedDeleted()) return 0;
    dep = linked;
    return 1;
}

int OdMetaClass::Detach() {
    const int marked = MarkDeleted();
    if (!marked) return 0;
    OdInherit* relation = nullptr;
    for (long i = 0; GetInherit(relation, i, OdSTART) == 0; ++i) {
        OdMetaClass* base = relation ? ClassOf(relation->linkedType) : nullptr;
        if (!base || base == this) continue;
        // A base of either kind is flagged as modified, but only a persistent one has its derived
        // list edited below.
        base->attr = static_cast<uint16_t>(base->attr | OdATTR_MODIFIED);
        if (!base->AsMetaPersClass()) continue;
        auto& list = base->derived;
        // Takes out every entry equal to this handle and keeps the order of the others; a handle
        // that is not listed changes nothing.
        list.erase(std::remove(list.begin(), list.end(), handle), list.end());
    }
    return marked;
}

// Looks at the bases first, then the member types, then, for a persistent container, the linked
// description. The first hit ends the search, and so does the first description that cannot be
// resolved, even if a later one is marked deleted.
int OdMetaClass::FindDeletedDependency(OdMetaType*& dep) {
    OdInherit* relation = nullptr;
    for (long i = 0; GetInherit(relation, i, OdSTART) == 0; ++i) {
        if (!relation) continue;
        OdMetaType* base = relation->linkedType ? relation->linkedType->GetClassDesc() : nullptr;
        if (!base) return kNotFound;
        if (base->IsMarkedDeleted()) {
            dep = base;
            return 1;
        }
    }
    OdMember* m = nullptr;
    // Each step moves on from the set's current member, so nothing in the loop body may reposition
    // that cursor.
    for (int rc = GetMember(m, 0, OdSTART); rc == 0; rc = GetMember(m, 1, OdCURRENT)) {
        if (!m) continue;
        OdMetaType* type = m->GetTypeDesc();
        if (!type) {
            // A missing type description is accepted for a basic-typed member and for one whose
            // modifier has bit 4 set: modifier 6 is passed over, modifier 3 ends with kNotFound.
            if (!m->AsTypeMember() && (m->modifier & 4) == 0) return kNotFound;
            continue;
        }
        if (type->IsMarkedDeleted()) {
            dep = type;
            return 1;
        }
    }
    if (AsMetaPersContainer()) return OdMetaType::FindDeletedDependency(dep);
    return 0;
}

// ---- derivation --------------------------------------------------------------------------------

namespace {

// Base chains deeper than this only come from a damaged dictionary whose classes derive from each
// other in a circle; the walk stops there instead of exhausting the stack.
constexpr int kMaxBaseDepth = 256;

// Depth-first walk that compares each base before going into that base's own bases. If A derives
// from B and B from C, asking A for C compares B at depth 0 and finds C at depth 1.
int IsDerivedFromAt(OdMetaClass* cls, const OdClassId& id, int depth) {
    if (depth > kMaxBaseDepth) return 0;
    OdInherit* relation = nullptr;
    for (long i = 0; cls->GetInherit(relation, i, OdSTART) == 0; ++i) {
        OdMetaClass* base = relation ? ClassOf(relation->linkedType) : nullptr;
        if (!base || base == cls) continue;
        // A base without a handle is compared as the invalid id, so it matches only a caller who
        // asks for that id.
        const OdClassId* baseId = base->handle ? base->handle->GetDescId() : OdInvalidClassId();
        if (*baseId == id) return 1;
        if (IsDerivedFromAt(base, id, depth + 1)) return 1;
    }
    return 0;
}

}  // namespace

int OdMetaClass::IsDerivedFrom(const OdClassId& id) { return IsDerivedFromAt(this, id, 0); }

int OdMetaClass::GetDerived(OdMetaTypeHandle*& result, long index) {
    // Valid positions run from 0 to size - 1: with three derived classes, index 3 gives
    // OdERR_END_OF_SET and result keeps its old value.
    if (index < 0 || static_cast<size_t>(index) >= derived.size()) return OdERR_END_OF_SET;
    result = derived[static_cast<size_t>(index)];
    return 0;
}

int OdMetaClass::GetDerived(OdMetaClass*& result, long index) {
    OdMetaTypeHandle* h = nullptr;
    const int rc = GetDerived(h, index);
    if (rc != 0) return rc;
    result = ClassOf(h);
    // kNotFound means the entry exists but its class could not be resolved. A caller walking the
    // list must tell this from OdERR_END_OF_SET, which means there are no more entries.
    return result ? 0 : kNotFound;
}

int OdMetaClass::RemoveInherit(OdInherit* inherit) {
    odstoreform::LayoutChangeScope change;  // the class layout is made from them
    OdInherit* relation = nullptr;
    for (int rc = inherits.Get(relation, 0, OdSTART); rc == 0;
         rc = inherits.Get(relation, 1, OdCURRENT)) {
        // Matched by address, not by content: an equal relation held in another object is not
        // removed.
        if (relation != inherit) continue;
        // Delete acts on the current entry, which the Get above has just set, so no other access
        // to the set may come between them.
        const int removed = inherits.Delete();
        // Given up only once it is out of the set; after a failed Delete the set still holds it.
        if (removed == 0) inherit->Forget();
        return removed;
    }
    return -2026;  // "object not found in set"
}

int OdMetaClass::CollectDerivedIds() {
    // Rebuilt from the handles each time, so repeated stores do not pile up duplicate ids.
    derivedIds.Clear();
    OdBase* own = GetDictionary();
    for (OdMetaTypeHandle* h : derived) {
        // A class kept in memory only is never stored, and neither is its id here.
        if (!h || h->transient || h->GetDictionary() != own) continue;
        const OdClassId* id = h->GetDescId();
        if (!id || id->GetClass() == 0) continue;
        const int rc = derivedIds.Append(*id);
        if (rc != 0) return rc;
    }
    return 0;
}

int OdMetaClass::Store(OdDepthMode depth) {
    // The ids must be brought up to date before the description is stored; if that fails, nothing
    // is stored.
    const int rc = CollectDerivedIds();
    if (rc != 0) return rc;
    return OdMetaType::Store(depth);
}

void OdMetaClass::RestoreDerived() {
    // Cleared before the dictionary is looked up, so without a dictionary the list ends up empty
    // rather than stale.
    derived.clear();
    OdBase* base = GetDictionary();
    OdClassDict* dict = base ? base->cast2OdClassDict() : nullptr;
    if (!dict) {
        ODAX_assert("pLocalDict != 0", "src\\ododcl", __LINE__);
        return;
    }
    const uint32_t count = derivedIds.GetNum();
    for (uint32_t i = 0; i < count; ++i) {
        OdClassId id;
        // A failed read ends the loop but keeps the handles restored so far.
        if (derivedIds.Seek(static_cast<long>(i), OdSTART) != 0 || derivedIds.Get(id) != 0) break;
        OdMetaTypeHandle* h = nullptr;
        // An id the dictionary has no handle for is skipped, so the next CollectDerivedIds leaves
        // it out too.
        if (dict->GetHandle(h, id) == 0 && h) derived.push_back(h);
    }
}

int OdMetaClass::Activate() {
    // Succeeds even when RestoreDerived found no dictionary.
    RestoreDerived();
    return 0;
}

// ---- objects -----------------------------------------------------------------------------------

void* OdMetaType::MakeObject(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple, void* memory) {
    // A basic type needs no construction: the caller's memory is the object, and null comes back
    // if none was given.
    if (!constructFn && AsMetaBasicType()) return memory;
    if (!constructFn) {
        OdBase* dictBase = GetDictionary();
        OdClassDict* dict = dictBase ? dictBase->cast2OdClassDict() : nullptr;
        const OdCanonicMakers* makers = canonicMakers.load();
        // Without a compiled constructor, an object can be made only if the dictionary permits
        // generic access and makers are registered.
        if (!dict || !dict->AllowsGenericAccess() || !makers) return nullptr;
        if (AsMetaPersClass()) {  // persistent classes and persistent containers
            auto make = AsMetaPersContainer() ? makers->makePersContainer : makers->makeObject;
            return make ? make(this, base, id, tuple, memory) : nullptr;
        }
        if (AsMetaNonPersClass())
            return makers->makeValue ? makers->makeValue(this, base, memory) : nullptr;
        if (AsMetaOnDemand())
            return makers->makeOnDemand ? makers->makeOnDemand(this, base, memory) : nullptr;
        if (AsMetaPersClassSet())
            return makers->makeObjectSet ? makers->makeObjectSet(this, base, memory) : nullptr;
        if (AsMetaOnDemandSet())
            return makers->makeOnDemandSet ? makers->makeOnDemandSet(this, base, memory) : nullptr;
        if (AsMetaNonPersClassSet())
            return makers->makeNonPersClassSet ? makers->makeNonPersClassSet(this, base, memory)
                                               : nullptr;
        if (AsMetaTypeSet())
            return makers->makeTypeSet
                       ? makers->makeTypeSet(this, base, dict->GetTypeMgr(), memory)
                       : nullptr;
        return nullptr;  // abstract kinds and container sets have no generic maker
    }

    OdObject* made = constructFn(base, id, tuple, memory);
    // Handles are attached only in link states 2 and 4; in other states the new object is returned
    // as constructed, with no address adjustment.
    if (!made || (linkState != 2 && linkState != 4)) return made;
    if (OdMetaPersClass* cls = AsMetaPersClass()) {
        // GetObject finds the OdObject part that takes the handle, while the caller still receives
        // the address from constructFn.
        if (OdObject* object = cls->GetObject(made)) object->SetMetaTypeHandle(handle);
    } else if (OdMetaOnDemand* ref = AsMetaOnDemand()) {
        // Here the adjusted address is both used for the handles and returned, so it can differ
        // from what constructFn gave.
        auto* od = static_cast<OdOnDemand*>(
            AdjustForClass(made, OdLoadedDesc(ref->refHandle), addrPointOffset));
        od->SetMetaTypeHandles(handle, ref->refHandle);
        return od;
    } else if (OdMetaPersClassSet* set = AsMetaPersClassSet()) {
        auto* objSet = static_cast<OdObjectSet*>(
            AdjustForClass(made, OdLoadedDesc(set->elementHandle), addrPointOffset));
        objSet->SetMetaTypeHandles(handle, set->elementHandle);
        return objSet;
    } else if (OdMetaOnDemandSet* set = AsMetaOnDemandSet()) {
        // The referenced class is two steps away, from set to element reference to class. If
        // either is missing, the address stays unadjusted.
        OdMetaType* element = OdLoadedDesc(set->elementHandle);
        OdMetaOnDemand* elementRef = element ? element->AsMetaOnDemand() : nullptr;
        OdMetaType* referenced = elementRef ? OdLoadedDesc(elementRef->refHandle) : nullptr;
        auto* objSet =
            static_cast<OdObjectSet*>(AdjustForClass(made, referenced, addrPointOffset));
        objSet->SetMetaTypeHandles(handle, set->elementHandle);
        return objSet;
    }
    return made;
}

int OdMetaType::DestroyObject(void* object) {
    // A compiled destructor takes precedence over all the cases by kind below.
    if (destructFn && object) {
        destructFn(object);
        return 0;
    }
    if (!object) return 0;
    // Whether generic access is allowed or not, an object whose description is known is taken
    // down by its own destructor: releasing the memory alone would leak what it holds.
    if (OdMetaPersClass* cls = AsMetaPersClass()) {
        delete cls->GetObject(object);
    } else if (AsMetaNonPersClass()) {
        const OdCanonicMakers* makers = canonicMakers.load();
        OdBase* dict = GetDictionary();
        // Runs before the memory is released, because it works on the value still held there.
        if (makers && makers->destroyValue) makers->destroyValue(dict, this, object, 1);
        ::operator delete(object);
    } else if (AsMetaOnDemand()) {
        delete static_cast<OdOnDemand*>(object);
    } else if (AsMetaPersClassSet() || AsMetaOnDemandSet()) {
        delete static_cast<OdObjectSet*>(object);
    } else if (AsMetaTypeSet() || AsMetaNonPersClassSet()) {
        auto* set = static_cast<OdSet*>(object);
        set->Clear();
        delete set;
    } else {
        ::operator delete(object);
    }
    return 0;
}
