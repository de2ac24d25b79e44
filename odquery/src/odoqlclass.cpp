// Class types from the classes of a database's dictionary.
#include <odquery/odoqlconsole.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odsymtab.h>

#include <odcore/odclassdict.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>

#include "oqltext.h"

namespace {

// Turns the class descriptions of a database dictionary into class types for queries. SetMetaClass
// takes one description, registers the type in the symbol table under the class name and then adds
// a field for each dictionary member whose type can be resolved. That resolution goes through
// ClassTypeOf, which asks the symbol table first and otherwise creates the type, so building one
// class can build the classes it refers to. Base and derived classes are not kept here: they are
// read from MetaClass on each call and mapped through ClassTypeOf as well.
OdMetaType* DescOf(OdMetaTypeHandle* handle) { return handle ? handle->GetClassDesc() : nullptr; }

// The persistent class a lazy-reference description refers to.
OdMetaPersClass* ReferencedClass(OdMetaType* desc) {
    // A null is passed on from step to step, so a description that is no lazy reference, a missing
    // handle and a target that is not a persistent class all end as nullptr.
    OdMetaOnDemand* ref = desc ? desc->AsMetaOnDemand() : nullptr;
    OdMetaType* target = ref ? DescOf(ref->refHandle) : nullptr;
    return target ? target->AsMetaPersClass() : nullptr;
}

// The type description a member links to: through its handle, else loaded by the member.
OdMetaType* LinkedDesc(OdMember* member, OdMetaTypeHandle* handle) {
    OdMetaType* desc = DescOf(handle);
    return desc ? desc : member->GetTypeDesc();
}

// D(a, b): 1 when b is a or derived from a, directly or further down.
int Derives(OdMetaClass* a, OdMetaClass* b) {
    // A null on either side answers 0, even when both are null. The search goes depth first: with
    // B derived from A and C from B, Derives(A, C) meets B, sees that it is not C, and the inner
    // Derives(B, C) answers 1.
    if (!a || !b) return 0;
    if (a == b) return 1;
    const long count = static_cast<long>(a->GetDerived().size());
    for (long i = 0; i < count; ++i) {
        OdMetaClass* x = nullptr;
        if (a->GetDerived(x, i) != 0) break;
        if (x == b || Derives(x, b)) return 1;
    }
    return 0;
}

OdMetaClass* MetaOf(OdOqlType* type) {
    OdOqlClass* cls = type ? type->AsClass() : nullptr;
    return cls ? cls->GetMetaClass() : nullptr;
}

}  // namespace

OdOqlClass::OdOqlClass(OdSymTab* symTab)
    : OdOqlStruct(0), Complete(0), MetaClass(nullptr), SymTab(symTab) {}

OdOqlClass::~OdOqlClass() = default;

int OdOqlClass::SetMetaClass(OdMetaClass* meta) {
    if (!meta) return -2002;
    MetaClass = meta;
    // KindName is the bare class name and serves as the symbol table key, while Name gets "()"
    // appended: a class Person has "Person" and "Person()".
    KindName = meta->typeName;
    Name = meta->typeName;
    Name << "()";
    // Registered before the members are built: a class that refers to itself, directly or
    // through other classes, finds this type and the building ends.
    if (SymTab) SymTab->FindOrInsert(OqlBytes(KindName).c_str(), this, 0);
    BuildMembers();
    // Until this line Complete is 0, so a type found in the symbol table during the recursion may
    // still lack some of its members.
    Complete = 1;
    return 0;
}

OdOqlType* OdOqlClass::MemberTypeOf(OdMember* member) {
    auto reached = [this](OdMetaClass* meta) {
        OdOqlClass* cls = ClassTypeOf(meta);
        if (cls) Referenced.push_back(cls);
        return cls;
    };
    if (OdPersClassMember* m = member->AsPersClassMember()) {
        OdMetaType* desc = LinkedDesc(member, m->linkedType);
        return reached(desc ? desc->AsMetaPersClass() : nullptr);
    }
    if (OdNonPersClassMember* m = member->AsNonPersClassMember()) {
        OdMetaType* desc = LinkedDesc(member, m->linkedType);
        return reached(desc ? desc->AsMetaNonPersClass() : nullptr);
    }
    if (OdTypeMember* m = member->AsTypeMember()) {
        // Must start as nullptr: the answer of GetTypeOf is ignored, and a null type is what tells
        // BuildMembers to leave the member out.
        OdOqlType* type = nullptr;
        const char typeId = static_cast<char>(m->typeId);
        OdOqlStaticTypes::GetTypeOf(typeId, type);
        return type;
    }
    // A lazy reference gets the type of the class it refers to, not a reference type, so a query
    // sees the target's members directly. Sets of lazy references are treated the same way below.
    if (OdOnDemandMember* m = member->AsOnDemandMember())
        return reached(ReferencedClass(LinkedDesc(member, m->linkedType)));
    if (OdContainerMember* m = member->AsContainerMember()) {
        OdMetaType* container = LinkedDesc(member, m->linkedType);
        if (!container) return nullptr;
        OdOqlType* element = nullptr;
        if (OdMetaPersClassSet* set = container->AsMetaPersClassSet()) {
            OdMetaType* e = DescOf(set->elementHandle);
            element = reached(e ? e->AsMetaPersClass() : nullptr);
        } else if (OdMetaNonPersClassSet* set = container->AsMetaNonPersClassSet()) {
            OdMetaType* e = DescOf(set->elementHandle);
            element = reached(e ? e->AsMetaNonPersClass() : nullptr);
        } else if (OdMetaTypeSet* set = container->AsMetaTypeSet()) {
            const char typeId = static_cast<char>(set->typeId);
            OdOqlStaticTypes::GetTypeOf(typeId, element);
        } else if (OdMetaOnDemandSet* set = container->AsMetaOnDemandSet()) {
            element = reached(ReferencedClass(DescOf(set->elementHandle)));
        }
        OdOqlTypeSys* typeSys = SymTab ? SymTab->GetTypeSys() : nullptr;
        return element && typeSys ? typeSys->NewSet(element) : nullptr;
    }
    return nullptr;
}

void OdOqlClass::BuildMembers() {
    OdOqlTypeSys* typeSys = SymTab ? SymTab->GetTypeSys() : nullptr;
    if (!typeSys || !MetaClass) return;
    for (long i = 0;; ++i) {
        OdMember* member = nullptr;
        if (MetaClass->GetMember(member, i, OdSTART) != 0 || !member) break;
        OdOqlType* type = MemberTypeOf(member);
        if (!type) continue;  // left out; the positions keep counting it
        // The dictionary position i is handed on, not a count of the fields made: if member 1 of
        // 0, 1, 2 has no type, the fields are made with 0 and 2.
        OdOqlMember* field = typeSys->NewMember(type, member, static_cast<int>(i));
        if (field) AddBaseType(field, 1);
    }
}

OdOqlClass* OdOqlClass::ClassTypeOf(OdMetaClass* meta) {
    if (!meta) return nullptr;
    if (SymTab) {
        // A hit ends the search even if the symbol is not a class; the answer is then nullptr and
        // no second type is made under that name.
        if (OdSymbol* symbol = SymTab->Find(OqlBytes(meta->typeName).c_str(), 0))
            return symbol->type ? symbol->type->AsClass() : nullptr;
    }
    OdOqlTypeSys* typeSys = SymTab ? SymTab->GetTypeSys() : nullptr;
    if (!typeSys) return nullptr;
    OdOqlClass* cls = typeSys->NewClass(SymTab);
    if (!cls || cls->SetMetaClass(meta) != 0) return nullptr;
    return cls;
}

OdClassId OdOqlClass::GetClassId() {
    if (MetaClass && MetaClass->handle) return *MetaClass->handle->GetDescId();
    return *OdInvalidClassId();
}

// An own field hides one of the same name in a base. The bases are then tried in order, each with
// its own bases, and the first answer wins.
OdOqlType* OdOqlClass::GetMemberType(const char* name) {
    if (OdOqlTuple* field = FindField(name)) return field->GetBaseType(0);
    OdOqlType* answer = nullptr;
    for (int i = 0; !answer && i < GetNumBaseClasses(); ++i) {
        OdOqlType* base = GetBaseClass(i);
        if (base) answer = base->GetMemberType(name);
    }
    return answer;
}

// Unlike GetMemberType, this follows the first base only. On success classId is this class and
// definingClassId the class that has the field; on -1 definingClassId is left as the caller passed
// it.
int OdOqlClass::LocateMember(const char* name, OdClassId& classId, OdClassId& definingClassId,
                             int& memberIndex) {
    memberIndex = -1;
    classId = GetClassId();
    OdOqlClass* searched = this;
    // Bounded by the depth of the first-base chain; a chain that came back to a class met
    // before would be a damaged dictionary.
    for (int depth = 0; searched && depth < 1024; ++depth) {
        if (OdOqlTuple* field = searched->FindField(name)) {
            definingClassId = searched->GetClassId();
            if (OdOqlMember* member = field->AsMember()) memberIndex = member->MemberIndex;
            return 0;
        }
        OdOqlType* base = searched->GetBaseClass(0);
        searched = base ? base->AsClass() : nullptr;
    }
    return -1;
}

// Adds to position, so the caller sets its start value. Base members count first: if the base has
// 3 members and not this one, it adds 3 and answers 1, and an own member at index 1 makes it 4.
// The answer is 0 when found, 1 when not, and -1 for a field that is no member.
int OdOqlClass::GetMemberPosition(const char* name, int& position) {
    int r = 1;
    OdOqlType* base = GetBaseClass(0);
    // Members of the root class OdObject are not counted. The parenthesis in the compared text
    // keeps a class whose name merely begins with OdObject from matching.
    if (base && base != this && OqlBytes(base->Name).rfind("OdObject(", 0) != 0)
        r = base->GetMemberPosition(name, position);
    if (r > 0) {
        OdOqlTuple* field = FindField(name);
        if (field && field->AsMember()) {
            position += field->AsMember()->MemberIndex;
            r = 0;
        } else if (field) {
            r = -1;
        } else if (MetaClass) {
            position += static_cast<int>(MetaClass->GetNumMember());
        }
    }
    return r;
}

int OdOqlClass::GetNumBaseClasses() {
    return MetaClass ? static_cast<int>(MetaClass->GetNumInherit()) : 0;
}

OdOqlType* OdOqlClass::GetBaseClass(int i) {
    if (!MetaClass) return nullptr;
    OdInherit* relation = nullptr;
    if (MetaClass->GetInherit(relation, i, OdSTART) != 0 || !relation) return nullptr;
    OdMetaType* desc = DescOf(relation->linkedType);
    if (!desc) {
        // A relation not bound yet: the base by its name in the class's dictionary.
        OdBase* base = MetaClass->GetDictionary();
        OdClassDict* dict = base ? base->cast2OdClassDict() : nullptr;
        if (dict && dict->Get(desc, relation->classname) != 0) desc = nullptr;
    }
    return ClassTypeOf(desc ? desc->AsMetaClass() : nullptr);
}

int OdOqlClass::GetNumDerivedClasses() {
    return MetaClass ? static_cast<int>(MetaClass->GetDerived().size()) : 0;
}

// Not a plain lookup: a derived class not yet in the symbol table gets its type created,
// registered and built here.
OdOqlType* OdOqlClass::GetDerivedClass(int i) {
    if (!MetaClass) return nullptr;
    OdMetaClass* derived = nullptr;
    if (MetaClass->GetDerived(derived, i) != 0) return nullptr;
    return ClassTypeOf(derived);
}

int OdOqlClass::IsBaseClassOf(OdOqlType* other) {
    if (!other || !other->IsClass()) return 0;
    return Derives(MetaClass, MetaOf(other));
}

int OdOqlClass::IsDerivedFrom(OdOqlType* other) {
    if (!other || !other->IsClass()) return 0;
    return Derives(MetaOf(other), MetaClass);
}

// Looks one level deep, at the types directly under each member, and stops at the first one
// compatible with the type error.
int OdOqlClass::IsWellTyped() {
    OdOqlType* error = OdOqlStaticTypes::Basic(OdOQL_TYPEERROR);
    for (int32_t i = 0; i < GetNumBaseTypes(); ++i) {
        OdOqlType* part = GetBaseType(i);
        if (!part || !part->IsMember()) continue;
        for (int32_t k = 0; k < part->GetNumBaseTypes(); ++k) {
            OdOqlType* memberType = part->GetBaseType(k);
            if (memberType && memberType->IsCompatible(error)) return 0;
        }
    }
    return 1;
}

void OdOqlClass::PrintOn(OdOqlConsole& console) {
    console << "class type  ";
    PrintBase(console);
    console << "   classDesc: ";
    endl(console);
}
