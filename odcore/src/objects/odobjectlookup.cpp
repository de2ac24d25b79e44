// The points where objects, references and sets reach the schema dictionary. The dictionary
// (its class lists, descriptions and index definitions) is not part of this library yet: a
// database has no dictionary (OdBase::GetDictionary answers null), so every look-up fails and
// the callers cache the sentinel handle.
#include "odobjectlookup.h"

#include <odcore/odbase.h>
#include <odcore/odclassident.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobject.h>

#include <odbasics/oderror.h>

OdMetaTypeHandle* OdLookUpMetaTypeHandle(const OdBase* base, const OdClassIdentifier&,
                                         const char* assertText, const char* source, int line,
                                         bool report) {
    if (!base) return &_OdNoMetaTypeHandle;  // -2012: no database to ask
    // No dictionary answers for the identity.
    if (report) ODAX_assert(assertText, source, line);
    return &_OdNoMetaTypeHandle;
}

OdClassIdentifier OdIdentityOfHandle(OdMetaTypeHandle* handle) {
    // The schema is the association name of the handle's dictionary; handles without dictionary
    // name no schema.
    const OdClassId* id = handle->GetDescId();
    return OdClassIdentifier(id->GetVersion(), id->GetClass(), nullptr);
}

OdMetaPersClass* OdPersClassOfHandle(OdMetaTypeHandle*) { return nullptr; }

OdMetaType* OdDescriptionOfHandle(OdMetaTypeHandle* handle) {
    return handle && handle != &_OdNoMetaTypeHandle ? handle->loadedDesc : nullptr;
}

int OdIndexObjectMember(OdMetaPersClass*, OdObject*, const OdString&, OdParameterList*, bool) {
    // Reached only with a persistent-class description, which needs the dictionary.
    return OdERR_NOT_IMPLEMENTED;
}

OdMetaOnDemand* OdOnDemandDescOfHandle(OdMetaTypeHandle*) { return nullptr; }

OdMetaType* OdDescriptionOfClassId(const OdBase*, const OdClassId&) { return nullptr; }

OdMetaType* OdSetDescriptionOfHandle(OdMetaTypeHandle*) { return nullptr; }

int OdFillDerivedList(OdDerivedList*, OdMetaType*, const OdBase*) { return OdERR_NOT_IMPLEMENTED; }
