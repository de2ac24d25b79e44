// Descriptions, objects and sets by type name; the internal and tool classes of a dictionary.
#include <odcore/odtypename.h>

#include <odcore/odallset.h>
#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobject.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odondset.h>
#include <odcore/odset.h>

namespace {

// Turns a type name plus an optional suffix into a description from the base's dictionary, and
// creates objects, references and sets from what it finds. The look-ups share one path: a base
// without a dictionary, an unknown name or a description of another kind gives a null result. The
// makers of object sets and on-demand sets go further: when the set's name is missing they build a
// description with a factory, register it in memory and then create the instance, so a later
// request meets it in the look-up.
constexpr int kNotFound = -2003;  // the dictionary knows no description of that name

OdClassDict* DictionaryOf(OdBase* base) { return base ? base->GetDictionary() : nullptr; }

OdMetaType* Lookup(OdBase* base, const OdString& name) {
    OdClassDict* dict = DictionaryOf(base);
    if (!dict) return nullptr;
    OdMetaType* desc = nullptr;
    if (dict->Get(desc, name) != 0) return nullptr;
    return desc;
}

// Builds names such as PersonIndirectCSet from Person, Indirect and OdCSET. The type must be one
// of the three set types, since OdSetSuffix answers null for others; callers check or map it
// first.
OdString Suffixed(const OdString& name, const char* middle, OdSetType type) {
    OdString result = name;
    if (middle) result += OdString(middle);
    result += OdString(OdSetSuffix(type));
    return result;
}

bool IsSetType(OdSetType type) { return type >= OdCSET && type <= OdHSET; }

// The set type of a set description made by name: 1 and 3 as asked, any other value 2.
OdSetType MadeSetType(OdSetType type) { return type == OdCSET || type == OdHSET ? type : OdLSET; }

// A description made here outside a modify phase stays in memory: linked, prepared and added
// to the dictionary's application list under a free class id, never stored. The description is
// discarded when a step fails.
OdMetaType* AddTransientDescription(OdClassDict* dict, OdMetaType* desc,
                                    bool (*rightKind)(OdMetaType*)) {
    if (!desc) return nullptr;
    OdBindToDictionary(desc, dict);
    OdMetaClasses& list = dict->GetAppClasses();
    OdClassId id = desc->GetDescId();
    // Each step runs only if the ones before it succeeded, so a description of the wrong kind
    // takes no class id and does not reach the list.
    bool ok = rightKind(desc);
    // A description that already carries an id keeps it; only one with OdNoClassId is given a free
    // one.
    if (ok && id == OdNoClassId) {
        ok = list.NextFreeClassId(id) == 0;
        if (ok) desc->SetDescId(id);
    }
    // Link and Prepare succeed with zero or a positive value, AddDesc only with zero. Adding comes
    // last, so the list receives no description that failed to link or prepare.
    ok = ok && desc->Link(0) >= 0 && desc->Prepare() >= 0 && list.AddDesc(desc) == 0;
    if (!ok) {
        if (!desc->handle) OdMetaClasses::DiscardDescription(desc);
        return nullptr;
    }
    if (desc->handle) desc->handle->transient = true;
    return desc;
}

}  // namespace

const char* OdSetSuffix(OdSetType type) {
    switch (type) {
        case OdCSET: return "CSet";
        case OdLSET: return "LSet";
        case OdHSET: return "HSet";
        default: return nullptr;
    }
}

// ---- look-ups ----------------------------------------------------------------------------------

OdMetaType* GetMetaType(OdBase* base, const OdString& name) { return Lookup(base, name); }

OdMetaClass* GetMetaClass(OdBase* base, const OdString& name) {
    OdMetaType* desc = Lookup(base, name);
    return desc ? desc->AsMetaClass() : nullptr;
}

OdMetaPersClass* GetMetaPersClass(OdBase* base, const OdString& name) {
    OdMetaType* desc = Lookup(base, name);
    return desc ? desc->AsMetaPersClass() : nullptr;
}

OdMetaNonPersClass* GetMetaNonPersClass(OdBase* base, const OdString& name) {
    OdMetaType* desc = Lookup(base, name);
    return desc ? desc->AsMetaNonPersClass() : nullptr;
}

// On-demand descriptions are filed under the class name plus OnDemand: a request for Person looks
// up PersonOnDemand.
OdMetaOnDemand* GetMetaOnDemand(OdBase* base, const OdString& name) {
    OdString full = name;
    full += OdString("OnDemand");
    OdMetaType* desc = Lookup(base, full);
    return desc ? desc->AsMetaOnDemand() : nullptr;
}

OdMetaPersClassSet* GetMetaPersClassSet(OdBase* base, const OdString& name, OdSetType type) {
    // The type is checked before the name is built, because Suffixed needs a suffix to append.
    if (!IsSetType(type)) return nullptr;
    OdMetaType* desc = Lookup(base, Suffixed(name, "Indirect", type));
    return desc ? desc->AsMetaPersClassSet() : nullptr;
}

OdMetaNonPersClassSet* GetMetaNonPersClassSet(OdBase* base, const OdString& name,
                                              OdSetType type) {
    if (!IsSetType(type)) return nullptr;
    OdMetaType* desc = Lookup(base, Suffixed(name, nullptr, type));
    return desc ? desc->AsMetaNonPersClassSet() : nullptr;
}

OdMetaOnDemandSet* GetMetaOnDemandSet(OdBase* base, const OdString& name, OdSetType type) {
    if (!IsSetType(type)) return nullptr;
    OdMetaType* desc = Lookup(base, Suffixed(name, "OnDemand", type));
    return desc ? desc->AsMetaOnDemandSet() : nullptr;
}

OdClassId GetClassId(OdBase* base, const OdString& name) {
    OdMetaType* desc = Lookup(base, name);
    if (!desc) return OdNoClassId;
    // The id is read through the handle, so a description without one gives OdNoClassId, the same
    // answer as an unknown name.
    const OdClassId* id = desc->handle ? desc->handle->GetDescId() : nullptr;
    return id ? *id : OdNoClassId;
}

long GetMemberPos(OdMetaClass* cls, const OdString& name) {
    if (!cls) return -1;
    OdMember* member = nullptr;
    // Positions count from 0 in GetMember's order, and its first nonzero answer ends the search. A
    // null class and a name that is not found both give -1.
    for (long i = 0; cls->GetMember(member, i, OdSTART) == 0; ++i)
        if (member && member->membername == name) return i;
    return -1;
}

OdMetaType* GetMetaType(OdBase* base, OdClassId& id) {
    OdClassDict* dict = DictionaryOf(base);
    if (!dict) return nullptr;
    OdMetaType* desc = nullptr;
    if (dict->GetDescByClassId(desc, id) != 0) return nullptr;
    return desc;
}

// ---- internal and tool classes -----------------------------------------------------------------

bool OdMetaClass::InternalClassDesc() const {
    const uint16_t number = descid.GetClass();
    // Both ends belong to the range: 71 and 89 are internal, 70 and 90 are not.
    return number >= 71 && number <= 89;
}

// Defined by exclusion, so a change to one of the three other tests also moves classes in or out
// of this group.
bool OdMetaClass::ToolClassDesc() const {
    return !UserClassDesc() && !InternalClassDesc() && !MetaClassDesc();
}

// ---- creation by name --------------------------------------------------------------------------

OdObject* OdObject::Make(OdBase* base, const OdString& className) {
    OdMetaPersClass* cls = GetMetaPersClass(base, className);
    if (!cls) return nullptr;
    OdPtr2SurrTuple* tuple = nullptr;
    // MakeObject answers an untyped address, which for a class with an adjusted address is not
    // where its OdObject part starts. GetObject converts it, so the address must not be cast
    // directly.
    void* made = cls->MakeObject(base, nullptr, tuple, nullptr);
    return made ? cls->GetObject(made) : nullptr;
}

OdOnDemand* OdOnDemand::Make(OdBase* base, const OdString& className) {
    OdMetaOnDemand* type = GetMetaOnDemand(base, className);
    if (!type) return nullptr;
    OdPtr2SurrTuple* tuple = nullptr;
    // The maker answers the reference itself (moved to its OdOnDemand part where the class
    // needs it).
    return static_cast<OdOnDemand*>(type->MakeObject(base, nullptr, tuple, nullptr));
}

OdObjectSet* OdObjectSet::Make(OdBase* base, const OdString& className, OdSetType type) {
    // Any set type but 1 and 3 asks for a list set; a second request finds what the first made.
    const OdSetType setType = MadeSetType(type);
    OdMetaType* desc = GetMetaPersClassSet(base, className, setType);
    if (!desc) {
        OdClassDict* dict = DictionaryOf(base);
        if (!dict) return nullptr;
        const OdString setName = Suffixed(className, "Indirect", setType);
        OdMetaSetFactory factory(OdNoClassId, setType, OdINDIRECT, OdFACTORY_PERS_CLASS,
                                 className, setName);
        // The check confirms that the factory built a set of persistent objects before it is
        // registered, because the cast of the made instance below relies on that kind.
        desc = AddTransientDescription(dict, factory.Make(dict), [](OdMetaType* made) {
            return made->AsMetaPersClassSet() != nullptr;
        });
        if (!desc) return nullptr;
    }
    OdPtr2SurrTuple* tuple = nullptr;
    return static_cast<OdObjectSet*>(desc->MakeObject(base, nullptr, tuple, nullptr));
}

OdOnDemandSet* OdOnDemandSet::Make(OdBase* base, const OdString& className, OdSetType type) {
    const OdSetType setType = MadeSetType(type);
    OdMetaType* desc = GetMetaOnDemandSet(base, className, setType);
    if (!desc) {
        OdClassDict* dict = DictionaryOf(base);
        if (!dict) return nullptr;
        // The element description first: made only when the dictionary does not know its name
        // (another answer of the look-up makes nothing; the set description's link decides).
        OdString refName = className;
        refName += OdString("OnDemand");
        OdMetaType* element = nullptr;
        // The element has to be known before the set that refers to it is linked. For Person and
        // OdCSET the element is PersonOnDemand and the set PersonOnDemandCSet.
        if (dict->Get(element, refName) == kNotFound) {
            OdMetaOnDemandFactory factory(OdNoClassId, className);
            if (!AddTransientDescription(dict, factory.Make(dict), [](OdMetaType* made) {
                    return made->AsMetaOnDemand() != nullptr;
                }))
                return nullptr;
        }
        OdMetaSetFactory factory(OdNoClassId, setType, OdDIRECT, OdFACTORY_ONDEMAND, className,
                                 Suffixed(className, "OnDemand", setType));
        desc = AddTransientDescription(dict, factory.Make(dict), [](OdMetaType* made) {
            return made->AsMetaOnDemandSet() != nullptr;
        });
        if (!desc) return nullptr;
    }
    OdPtr2SurrTuple* tuple = nullptr;
    void* made = desc->MakeObject(base, nullptr, tuple, nullptr);
    // The untyped address is first taken as an OdObjectSet, since dynamic_cast cannot start from a
    // void pointer. A null address stays null through both casts.
    auto* set = dynamic_cast<OdOnDemandSet*>(static_cast<OdObjectSet*>(made));
    // A compiled set class of another family is not handed out as an on-demand set.
    if (made && !set) desc->DestroyObject(made);
    return set;
}

OdAllSet* OdAllSet::Make(OdBase* base, const OdString& className) {
    OdMetaPersClass* cls = GetMetaPersClass(base, className);
    return cls ? cls->MakeAllSet(base) : nullptr;
}

// Finds sets of basic types and of non-persistent classes, both named without a middle part, such
// as PersonLSet. Unlike the object and on-demand set makers, it rejects an unknown set type
// instead of taking a list set, and it adds no description when the name is missing.
OdSet* OdSet::Make(OdBase* base, const OdString& name, OdSetType type) {
    if (!IsSetType(type)) return nullptr;
    OdMetaType* desc = Lookup(base, Suffixed(name, nullptr, type));
    if (!desc || !(desc->AsMetaTypeSet() || desc->AsMetaNonPersClassSet())) return nullptr;
    OdPtr2SurrTuple* tuple = nullptr;
    return static_cast<OdSet*>(desc->MakeObject(base, nullptr, tuple, nullptr));
}
