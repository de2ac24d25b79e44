// The points where objects, references and sets reach the schema dictionary. Descriptions are
// reached through their handles (loaded and prepared on demand). A handle by class identity comes
// from the database's dictionary (a stub for an identity it does not know yet); a database
// without one (an ordinary database before the storage manager opens it) finds none, and the
// callers cache the sentinel handle.
#include "odobjectlookup.h"

#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odclassident.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobject.h>

#include <odbasics/oderror.h>

namespace {
constexpr int OdERR_CLASSDESC_MISSING = -2003;  // "could not find the specified class description"
}  // namespace

OdMetaTypeHandle* OdLookUpMetaTypeHandle(const OdBase* base, const OdClassIdentifier& identity,
                                         const char* assertText, const char* source, int line,
                                         bool report) {
    if (!base) return &_OdNoMetaTypeHandle;  // -2012: no database to ask
    if (OdClassDict* dict = base->GetDictionary()) {
        OdMetaTypeHandle* handle = nullptr;
        if (dict->GetHandleByIdentifier(handle, &identity) == 0 && handle) return handle;
    }
    if (report) ODAX_assert(assertText, source, line);
    return &_OdNoMetaTypeHandle;
}

OdClassIdentifier OdIdentityOfHandle(OdMetaTypeHandle* handle) {
    // The schema is the association name of the handle's dictionary; handles without dictionary
    // name no schema.
    const OdClassId* id = handle->GetDescId();
    return OdClassIdentifier(id->GetVersion(), id->GetClass(), nullptr);
}

namespace {
// The prepared description behind a handle; null for the sentinel and on failure.
OdMetaType* PreparedDescription(OdMetaTypeHandle* handle) {
    if (!handle || handle == &_OdNoMetaTypeHandle) return nullptr;
    return handle->GetClassDesc();
}
}  // namespace

OdMetaPersClass* OdPersClassOfHandle(OdMetaTypeHandle* handle) {
    OdMetaType* desc = PreparedDescription(handle);
    return desc ? desc->AsMetaPersClass() : nullptr;
}

OdMetaType* OdDescriptionOfHandle(OdMetaTypeHandle* handle) {
    return handle && handle != &_OdNoMetaTypeHandle ? handle->loadedDesc : nullptr;
}

int OdIndexObjectMember(OdMetaPersClass* description, OdObject* object, const OdString& member,
                        OdParameterList* params, bool remove) {
    if (!description) return OdERR_NOT_IMPLEMENTED;
    return remove ? description->UnIndexMember(member, params, object)
                  : description->IndexMember(member, params, object);
}

OdMetaOnDemand* OdOnDemandDescOfHandle(OdMetaTypeHandle* handle) {
    OdMetaType* desc = PreparedDescription(handle);
    return desc ? desc->AsMetaOnDemand() : nullptr;
}

OdMetaType* OdDescriptionOfClassId(const OdBase* base, const OdClassId& id) {
    OdClassDict* dict = base ? base->GetDictionary() : nullptr;
    OdMetaType* desc = nullptr;
    if (!dict || dict->GetDescByClassId(desc, id) != 0) return nullptr;
    return desc;
}

OdMetaType* OdSetDescriptionOfHandle(OdMetaTypeHandle* handle) {
    OdMetaType* desc = PreparedDescription(handle);
    if (!desc) return nullptr;
    if (desc->AsMetaSet() || desc->AsMetaPersContainer()) return desc;
    return nullptr;
}

namespace {
// Adds the class behind handle and, recursively, every loaded derived class.
void AddWithDerived(OdDerivedList* list, OdMetaTypeHandle* handle, int depth) {
    // A derivation cycle can only come from a damaged dictionary; the depth bound stops it.
    if (!handle || depth > 256) return;
    list->Add(*handle->GetDescId());
    OdMetaType* desc = handle->loadedDesc;
    OdMetaClass* cls = desc ? desc->AsMetaClass() : nullptr;
    if (!cls) return;
    for (OdMetaTypeHandle* derivedHandle : cls->GetDerived())
        AddWithDerived(list, derivedHandle, depth + 1);
}
}  // namespace

int OdFillDerivedList(OdDerivedList* list, OdMetaType* description, const OdBase*) {
    if (!list || !description) return OdERR_ILLEGAL_PARAM;
    // The element class: the referred class of a lazy-reference description, the element of a
    // set or persistent container, else the described class itself.
    OdMetaTypeHandle* element = description->handle;
    if (OdMetaOnDemand* onDemand = description->AsMetaOnDemand()) element = onDemand->refHandle;
    else if (OdMetaClassSet* classSet = description->AsMetaClassSet())
        element = classSet->elementHandle;
    else if (OdMetaOnDemandSet* refSet = description->AsMetaOnDemandSet()) {
        OdMetaType* refType = refSet->GetLinkDesc();
        OdMetaOnDemand* onDemand = refType ? refType->AsMetaOnDemand() : nullptr;
        element = onDemand ? onDemand->refHandle : nullptr;
    } else if (OdMetaPersContainer* container = description->AsMetaPersContainer())
        element = container->elementHandle;
    if (!element) return OdERR_CLASSDESC_MISSING;
    AddWithDerived(list, element, 0);
    return 0;
}
