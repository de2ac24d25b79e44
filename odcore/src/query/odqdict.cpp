// The query code's look-ups in the schema dictionary (see odqdict.h), through the dictionary's
// look-ups: application classes first, then the dictionary's own.
#include "odqdict.h"

#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>

#include <odbasics/oderror.h>
#include <odtypes/odstring.h>

namespace {

// Base chains deeper than this can only come from a damaged dictionary (a class that derives
// from itself); the walks stop there instead of looping.
constexpr int kMaxBaseDepth = 256;

// A relation to the root object class names no base of its own.
bool NamesRootObject(const OdInherit* relation) {
    return relation->classname == OdString("OdObject");
}

OdMetaClass* BaseOfRelation(OdMetaClass* cls, OdInherit* relation) {
    if (!relation || NamesRootObject(relation)) return nullptr;
    OdMetaTypeHandle* handle = relation->linkedType;
    if (!handle && relation->classname.Len() > 0)
        handle = odq::HandleOfName(cls->GetDictionary(), relation->classname);
    int err = 0;
    return odq::ClassOfHandle(handle, err);
}

int DerivesFromAt(OdMetaClass* cls, const OdClassId& baseId, int depth) {
    if (depth > kMaxBaseDepth) return 0;
    const long n = static_cast<long>(cls->GetNumInherit());
    for (long i = 0; i < n; ++i) {
        OdInherit* relation = nullptr;
        if (cls->GetInherit(relation, i, OdSTART) != 0) continue;
        OdMetaClass* base = BaseOfRelation(cls, relation);
        if (!base) continue;
        const OdClassId id = base->handle ? *base->handle->GetDescId() : OdNoClassId;
        if (id == baseId) return 1;
        if (DerivesFromAt(base, baseId, depth + 1)) return 1;
    }
    return 0;
}

}  // namespace

namespace odq {

OdClassDict* DictionaryOf(OdBase* base) {
    if (!base) return nullptr;
    if (OdClassDict* dict = base->GetDictionary()) return dict;
    return base->cast2OdClassDict();
}

OdMetaTypeHandle* HandleOfClassId(OdBase* base, const OdClassId& classId) {
    OdClassDict* dict = DictionaryOf(base);
    if (!dict) return nullptr;
    OdMetaTypeHandle* handle = nullptr;
    if (dict->GetHandleByVersion(handle, classId) == 0 && handle) return handle;
    if (dict->GetClassDesc(handle, classId.GetClass()) == 0 && handle) return handle;
    return nullptr;
}

OdMetaTypeHandle* HandleOfName(OdBase* base, const OdString& name) {
    OdClassDict* dict = DictionaryOf(base);
    if (!dict) return nullptr;
    OdMetaTypeHandle* handle = nullptr;
    if (dict->GetClassDesc(handle, name) == 0 && handle) return handle;
    return nullptr;
}

OdMetaClass* ClassOfHandle(OdMetaTypeHandle* handle, int& err, short mode) {
    err = 0;
    if (!handle || handle == &_OdNoMetaTypeHandle) return nullptr;
    OdMetaType* desc = handle->GetClassPtr(err, mode == 0 ? 1 : mode);
    return desc ? desc->AsMetaClass() : nullptr;
}

OdMetaClass* FirstBaseOf(OdMetaClass* cls) {
    if (!cls || cls->GetNumInherit() == 0) return nullptr;
    OdInherit* relation = nullptr;
    if (cls->GetInherit(relation, 0, OdSTART) != 0) return nullptr;
    return BaseOfRelation(cls, relation);
}

int DerivedHandleOf(OdMetaClass* cls, long position, OdMetaTypeHandle*& handle) {
    handle = nullptr;
    return cls->GetDerived(handle, position);
}

int DerivesFrom(OdMetaClass* cls, const OdClassId& baseId) {
    return cls ? DerivesFromAt(cls, baseId, 0) : 0;
}

}  // namespace odq
