// The dictionary's look-ups as an empty dictionary answers them; the stored dictionary overrides
// them.
#include <odcore/odclassdict.h>
#include <odcore/odmeta.h>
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
