// The dictionary's look-ups as an empty dictionary answers them; the stored dictionary overrides
// them.
#include <odcore/odclassdict.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>

#include <odbasics/oderror.h>

#include "odschemaerrors.h"

OdClassDict::OdClassDict() = default;
OdClassDict::~OdClassDict() = default;

OdClassDict* OdClassDict::GetMasterDict() { return nullptr; }

const OdClassId* OdClassDict::GetHandleClassId(OdMetaTypeHandle*) { return nullptr; }

int OdClassDict::FetchDescription(OdRef& ref, OdMetaType*& desc) {
    desc = nullptr;
    OdMgr* mgr = GetMgr();
    if (!mgr) return OdERR_TRANSIENT;
    OdObject* object = nullptr;
    const int rc = mgr->Get(object, ref, this, nullptr, nullptr);
    if (rc != 0) return rc;
    desc = dynamic_cast<OdMetaType*>(object);
    if (!desc) {
        if (object) object->Forget();
        return OdERR_CLASSDESC_NOT_FOUND;
    }
    return 0;
}

int OdClassDict::SearchDescription(const OdClassId&, OdMetaType*& desc) {
    desc = nullptr;
    return OdERR_CLASSDESC_NOT_FOUND;
}

void OdClassDict::UpdateEntryName(OdMetaTypeHandle*) {}

uint32_t OdClassDict::GetNumDescs() { return 0; }

int OdClassDict::AddBuiltinDescs(OdMetaTypeFactory* const*) { return OdERR_NOT_IMPLEMENTED; }

int OdClassDict::LinkLookup(OdMetaType*& desc, OdClassId& id, const OdString& name, int exact) {
    desc = nullptr;
    if (!classList) return OdERR_CLASSDESC_NOT_FOUND;
    OdMetaTypeHandle* found = nullptr;
    const bool byName = id == OdNoClassId;
    int rc = 0;
    if (byName) rc = classList->FindByName(found, name);
    else if (exact == 1) rc = classList->FindHandle(found, id);
    else rc = classList->GetCurrentHandle(found, id.GetClass());
    if (rc != 0) return rc;
    if (!found) return OdERR_CLASSDESC_NOT_FOUND;
    int err = 0;
    desc = found->GetClassPtr(err, 3);
    if (!desc) return err != 0 ? err : OdERR_CLASSDESC_NOT_FOUND;
    if (byName) id = desc->descid;
    return 0;
}

int OdClassDict::SplitClassName(const OdString& name, OdString& className, OdString& schemaName) {
    const int at = name.Find('@');
    if (at < 0) return OdERR_TYPENAME_NOT_QUALIFIED;
    const int length = name.Len();
    if (at == 0 || at == length - 1) return OdERR_ILLEGAL_PARAM;
    className = name.Left(static_cast<uint16_t>(at));
    schemaName = name.Right(static_cast<uint16_t>(length - at - 1));
    return 0;
}
