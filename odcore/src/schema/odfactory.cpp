// Description factories.
#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odidxdesc.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>

#include <new>
#include <vector>

namespace {
// Assigns what a factory made to the dictionary; without one it stays transient.
void AssignTo(OdObject* object, OdClassDict* dict) {
    // Accepts a null object as well as a null dictionary, doing nothing in either case.
    if (object && dict) object->Assign(dict, nullptr);
}
}  // namespace

// ---- meta-type factories -----------------------------------------------------------------------

OdMetaTypeFactory::OdMetaTypeFactory(const OdClassId& classId, const OdString& typeName)
    : classId(classId), typeName(typeName) {}
OdMetaTypeFactory::~OdMetaTypeFactory() = default;

// Create runs first and may already assign the description to the dictionary; the class id and the
// type name are set only afterwards. Code in a Create must therefore use the factory's own classId
// and typeName, not the description's.
OdMetaType* OdMetaTypeFactory::Make(OdClassDict* dict) {
    OdMetaType* desc = Create(dict);
    if (!desc) return nullptr;
    desc->descid = classId;
    desc->typeName = typeName;
    return desc;
}

// Storing OdFACTORY_CLASS_TYPE as the element type id marks the elements as classes, which makes
// Create choose the set by elementKind. The other constructor stores a real type id and so leads
// to an OdMetaTypeSet.
OdMetaSetFactory::OdMetaSetFactory(const OdClassId& classId, OdSetType setType,
                                   OdAccessMethod accessMethod, unsigned long elementKind,
                                   const OdString& elementName, const OdString& typeName)
    : OdMetaTypeFactory(classId, typeName), accessMethod(accessMethod), setType(setType),
      elementKind(elementKind), elementName(elementName),
      elementTypeId(static_cast<uint8_t>(OdFACTORY_CLASS_TYPE)) {}

OdMetaSetFactory::OdMetaSetFactory(const OdClassId& classId, OdSetType setType,
                                   char elementTypeId, const OdString&, const OdString& typeName)
    : OdMetaTypeFactory(classId, typeName), accessMethod(OdDIRECT), setType(setType),
      elementKind(0), elementTypeId(static_cast<uint8_t>(elementTypeId)) {}

OdMetaSetFactory::~OdMetaSetFactory() = default;

OdMetaType* OdMetaSetFactory::Create(OdClassDict* dict) {
    OdMetaSet* set = nullptr;
    if (elementTypeId == static_cast<uint8_t>(OdFACTORY_CLASS_TYPE)) {
        if (elementKind == OdFACTORY_ONDEMAND) {
            set = new (std::nothrow) OdMetaOnDemandSet();
            if (set) {
                set->itemaccmeth = 1;
                // For elements of class "Foo" the link name is "FooOnDemand", the same name
                // OdMetaOnDemandFactory gives its description of that class.
                set->SetLinkName(elementName + OdString("OnDemand"));
            }
        } else if (elementKind == OdFACTORY_NONPERS_CLASS) {
            set = new (std::nothrow) OdMetaNonPersClassSet();
            if (set) {
                set->itemaccmeth = 1;
                set->SetLinkName(elementName);
            }
        } else if (elementKind == OdFACTORY_PERS_CLASS) {
            set = new (std::nothrow) OdMetaPersClassSet();
            if (set) {
                set->itemaccmeth = 2;
                set->SetLinkName(elementName);
            }
        }
    } else {
        auto* typeSet = new (std::nothrow) OdMetaTypeSet();
        if (typeSet) {
            typeSet->typeId = elementTypeId;
            typeSet->itemaccmeth = 1;
        }
        set = typeSet;
    }
    // Covers a failed allocation as well as an elementKind that none of the branches knows.
    if (!set) return nullptr;
    set->settype = setType;
    AssignTo(set, dict);
    return set;
}

// The description is named "FooOnDemand" for class "Foo", while its link name, set in Create,
// stays plain "Foo".
OdMetaOnDemandFactory::OdMetaOnDemandFactory(const OdClassId& classId, const OdString& className)
    : OdMetaTypeFactory(classId, className + OdString("OnDemand")), referencedClass(className) {}
OdMetaOnDemandFactory::~OdMetaOnDemandFactory() = default;

OdMetaType* OdMetaOnDemandFactory::Create(OdClassDict* dict) {
    auto* desc = new (std::nothrow) OdMetaOnDemand();
    if (!desc) return nullptr;
    desc->SetLinkName(referencedClass);
    AssignTo(desc, dict);
    return desc;
}

// The three factory lists are kept as pointers, not copied, and the destructor does not free them.
// They must stay valid for as long as Make may be called.
OdClassFactory::OdClassFactory(const OdClassId& classId, unsigned long kind, int32_t classType,
                               const OdString& name, unsigned long attributes,
                               unsigned short numInherits, OdInheritFactory** inherits,
                               unsigned short numMembers, OdMemberFactory** members,
                               unsigned short numIndexes, OdIndexFactory** indexes)
    : OdMetaTypeFactory(classId, name), kind(kind), classType(classType), attributes(attributes),
      numInherits(numInherits), inherits(inherits), numMembers(numMembers), members(members),
      numIndexes(numIndexes), indexes(indexes) {}
OdClassFactory::~OdClassFactory() = default;

// Makes the class and all its parts or nothing: one listed factory that yields null undoes the
// whole attempt. Bit 2 of kind selects a non-persistent class, and for such a class the index list
// is not looked at.
OdMetaType* OdClassFactory::Create(OdClassDict* dict) {
    const bool nonPersistent = (kind & 2) != 0;
    OdMetaClass* cls = nullptr;
    if (nonPersistent) cls = new (std::nothrow) OdMetaNonPersClass();
    else cls = new (std::nothrow) OdMetaPersClass();
    if (!cls) return nullptr;

    // What was made so far, destroyed when a listed factory makes nothing. The members are not
    // destroyed with their class, the inherit records and index descriptions are.
    std::vector<OdMember*> madeMembers;
    auto fail = [&]() -> OdMetaType* {
        for (OdMember* m : madeMembers) m->Forget();
        cls->Forget();
        return nullptr;
    };

    if (!nonPersistent) {
        OdMetaPersClass* pers = cls->AsMetaPersClass();
        for (unsigned short i = 0; i < numIndexes; ++i) {
            // A null list or a null entry counts as a failed factory. With numIndexes 2 and a null
            // second entry, the first index is made and attached, then fail gives it up with the
            // class.
            OdIndexDesc* index = indexes && indexes[i] ? indexes[i]->Make(dict) : nullptr;
            if (!index) return fail();
            pers->AppendIdxDesc(index);
        }
    }
    cls->classtype = classType;
    // Only the low three bits come from the factory. A classattr of 0x29 with attributes 0x0E
    // gives 0x28 | 0x06 = 0x2E.
    cls->classattr = static_cast<uint16_t>((cls->classattr & ~7u) | (attributes & 7u));
    for (unsigned short i = 0; i < numInherits; ++i) {
        OdInherit* in = inherits && inherits[i] ? inherits[i]->Make(dict) : nullptr;
        if (!in) return fail();
        cls->AppendInherit(in);
    }
    for (unsigned short i = 0; i < numMembers; ++i) {
        OdMember* m = members && members[i] ? members[i]->Make(dict) : nullptr;
        if (!m) return fail();
        madeMembers.push_back(m);
        cls->AppendMember(m);
    }
    // The parts were assigned one by one in their own Make. The class follows last, when its lists
    // are complete and no listed factory can fail any more.
    if (dict) cls->AssignAll(dict);
    return cls;
}

// ---- part factories ----------------------------------------------------------------------------

OdMemberFactory::OdMemberFactory(int32_t accessSpecifier, int32_t storageClass,
                                 unsigned long modifier, unsigned long memberKind,
                                 const OdString& typeName, int32_t accessMethod,
                                 OdString memberName, unsigned long numArrItems)
    : memberName(std::move(memberName)), accessMethod(accessMethod),
      accessSpecifier(accessSpecifier), storageClass(storageClass), modifier(modifier),
      numArrItems(numArrItems), memberKind(memberKind), typeName(typeName),
      typeId(static_cast<uint8_t>(OdFACTORY_CLASS_TYPE)) {}

// For members of a basic type: there is no class name to link to, the access is direct, and
// memberKind is a plain 0 because Make does not read it for such a type id.
OdMemberFactory::OdMemberFactory(int32_t accessSpecifier, int32_t storageClass,
                                 unsigned long modifier, char typeId, const OdString& memberName,
                                 unsigned long numArrItems)
    : memberName(memberName), accessMethod(OdDIRECT), accessSpecifier(accessSpecifier),
      storageClass(storageClass), modifier(modifier), numArrItems(numArrItems), memberKind(0),
      typeId(static_cast<uint8_t>(typeId)) {}

OdMemberFactory::~OdMemberFactory() = default;

// The type id decides first: OdFACTORY_CLASS_TYPE leads to a member class chosen by memberKind,
// another id to an OdTypeMember carrying that id. Null means an unknown kind or no memory, and
// OdClassFactory::Create then drops the class.
OdMember* OdMemberFactory::Make(OdClassDict* dict) {
    OdMember* m = nullptr;
    if (typeId == static_cast<uint8_t>(OdFACTORY_CLASS_TYPE)) {
        switch (memberKind) {
            case OdFACTORY_ONDEMAND: m = new (std::nothrow) OdOnDemandMember(); break;
            case OdFACTORY_NONPERS_CLASS: m = new (std::nothrow) OdNonPersClassMember(); break;
            case OdFACTORY_PERS_CLASS: m = new (std::nothrow) OdPersClassMember(); break;
            case OdFACTORY_CONTAINER: m = new (std::nothrow) OdContainerMember(); break;
            default: return nullptr;  // no member of that kind
        }
        if (m) m->linkname = typeName;
    } else {
        auto* typeMember = new (std::nothrow) OdTypeMember();
        if (typeMember) typeMember->typeId = typeId;
        m = typeMember;
    }
    if (!m) return nullptr;
    m->membername = memberName;
    m->accmeth = accessMethod;
    m->accspec = accessSpecifier;
    m->storageclass = storageClass;
    constexpr uint32_t arrayBit = 0x100;
    // Either sign makes an array: a count of 5 without the bit sets the bit and stores 5, while
    // the bit with a count of 0 stores 0. With neither, the bit is cleared and the count is 1.
    if ((modifier & arrayBit) != 0 || numArrItems != 0) {
        m->modifier |= arrayBit;
        m->NumArrItems = static_cast<uint32_t>(numArrItems);
    } else {
        m->modifier &= ~arrayBit;
        m->NumArrItems = 1;
    }
    // Bit 0x100 is left out of the mask so that the array decision above survives. With modifier
    // 0x201 and 4 items, 0x100 is already set on the member and 0x201 is added, giving 0x301 in
    // these bits.
    constexpr uint32_t takenBits = 0xFF | 0x200;
    m->modifier = (m->modifier & ~takenBits) | (static_cast<uint32_t>(modifier) & takenBits);
    AssignTo(m, dict);
    return m;
}

OdInheritFactory::OdInheritFactory(unsigned long attributes, const OdString& baseClassName)
    : attributes(attributes), baseClassName(baseClassName) {}
OdInheritFactory::~OdInheritFactory() = default;

OdInherit* OdInheritFactory::Make(OdClassDict* dict) {
    auto* in = new (std::nothrow) OdInherit();
    if (!in) return nullptr;
    in->classname = baseClassName;
    // Takes over the lowest bit alone: attributes 3 sets it, attributes 2 clears it, and the other
    // bits of attr keep their values.
    in->attr = (in->attr & ~1u) | static_cast<uint32_t>(attributes & 1u);
    AssignTo(in, dict);
    return in;
}

OdIndexFactory::OdIndexFactory(OdString indexName, OdString className, unsigned short count,
                               OdIndexMemberFactory** memberFactories)
    : indexName(std::move(indexName)), className(std::move(className)), count(count),
      memberFactories(memberFactories) {}

// Ends the factory's hold on the definition it kept since the first successful build.
OdIndexFactory::~OdIndexFactory() {
    if (shared) shared->Forget();
}

// The index definition is built once and kept in shared; each call then makes a new OdIndexDesc
// linked to it. The definition is assigned to the dictionary of the call that built it, and later
// calls assign just their own OdIndexDesc.
OdIndexDesc* OdIndexFactory::Make(OdClassDict* dict) {
    if (!shared) {
        if (count == 0 || !memberFactories) return nullptr;
        auto* definition = new (std::nothrow) OdIdxDesc();
        if (!definition) return nullptr;
        definition->linkname = className;
        definition->indexname = indexName;
        OdIdxEntry* entry = nullptr;
        // One member factory supplies the entry directly; two or more are gathered, in list order,
        // under a compound entry.
        if (count < 2) {
            entry = memberFactories[0] ? memberFactories[0]->Make(dict) : nullptr;
        } else {
            auto* compound = new (std::nothrow) OdIdxCompoundEntry();
            entry = compound;
            for (unsigned short i = 0; compound && i < count; ++i) {
                OdIdxEntry* part = memberFactories[i] ? memberFactories[i]->Make(dict) : nullptr;
                if (!part) {
                    compound->Forget();
                    // Nulling entry sends an incomplete compound to the same exit as a failed
                    // allocation, where the definition is given up too.
                    entry = nullptr;
                    break;
                }
                compound->AppendComponent(part);
            }
        }
        if (!entry) {
            definition->Forget();
            return nullptr;
        }
        AssignTo(entry, dict);
        definition->AppendIdxEntry(entry);
        AssignTo(definition, dict);
        // Set only when the definition is complete, so a failed build leaves shared null and the
        // next call starts afresh.
        shared = definition;
    }
    auto* index = new (std::nothrow) OdIndexDesc();
    if (!index) return nullptr;
    index->indexname = indexName;
    index->SetDesc(shared);
    AssignTo(index, dict);
    return index;
}

// Keeps the pointer to the caller's names, so that array must remain valid until the last Make.
OdIndexMemberFactory::OdIndexMemberFactory(unsigned short count, const OdString* names,
                                           unsigned short significance)
    : count(count), names(names), significance(significance) {}
OdIndexMemberFactory::~OdIndexMemberFactory() = default;

// Turns a path of names into a chain and returns its head. For the names a, b, c the member entry
// is c, a class entry b takes it as its sub entry, and a class entry a takes b and is returned.
// With a single name the loop starts at -1 and the member entry is itself the head.
OdIdxEntry* OdIndexMemberFactory::Make(OdClassDict* dict) {
    if (count == 0 || !names) return nullptr;
    auto* last = new (std::nothrow) OdIdxMemberEntry();
    if (!last) return nullptr;
    last->membername = names[count - 1];
    last->significance = significance;  // the whole flag word
    AssignTo(last, dict);
    OdIdxEntry* top = last;
    // Build from the member entry upwards: each class entry takes the path below it.
    for (int i = count - 2; i >= 0; --i) {
        auto* classEntry = new (std::nothrow) OdIdxClassEntry();
        if (!classEntry) {
            // At this point top is the head of the chain built so far, not necessarily the member
            // entry.
            top->Forget();
            return nullptr;
        }
        classEntry->membername = names[i];
        AssignTo(classEntry, dict);
        classEntry->SetSubEntry(top);
        top = classEntry;
    }
    return top;
}
