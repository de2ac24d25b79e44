// The dictionary's look-ups as an empty dictionary answers them; the stored dictionary overrides
// them.
#include <odcore/odclassdict.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>

#include <odbasics/oderror.h>

#include <new>

#include "odschemaerrors.h"

OdClassDict::OdClassDict()
    : systemClasses(std::make_unique<OdMetaClasses>(this)),
      appClasses(std::make_unique<OdMetaClasses>(this)) {}

OdClassDict::~OdClassDict() {
    appClasses->Clear();
    systemClasses->Clear();
}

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

int OdClassDict::GetHandleByVersion(OdMetaTypeHandle*& handle, const OdClassId& descid) {
    handle = nullptr;
    if (appClasses->FindHandle(handle, descid) == 0) return 0;
    return systemClasses->FindHandle(handle, descid);
}

int OdClassDict::GetHandle(OdMetaTypeHandle*& handle, const OdClassId& descid) {
    // The look-up runs inside the section too: a stub added meanwhile may move the entries.
    std::lock_guard<std::mutex> lock(stubMutex);
    if (GetHandleByVersion(handle, descid) == 0) return 0;
    auto* stub = new (std::nothrow) OdMetaTypeHandle(descid, this);
    if (!stub) return OdERR_OUT_OF_MEMORY;
    const int rc = appClasses->AddHandle(stub, nullptr);
    if (rc != 0) {
        delete stub;
        handle = nullptr;
        return rc;
    }
    ++stubCount;
    handle = stub;
    return 0;
}

int OdClassDict::Get(OdMetaTypeHandle*& handle, unsigned long index, unsigned short versionIndex) {
    handle = nullptr;
    OdMetaClEntry* entry = nullptr;
    if (index >= appClasses->GetNumEntries() ||
        appClasses->GetEntry(static_cast<long>(index), entry) != 0)
        return OdERR_END_OF_SET;
    OdMetaTypeHandle* h = entry->newest;
    for (unsigned short step = 0; h && step < versionIndex; ++step) h = h->olderVersion;
    if (!h) return OdERR_END_OF_SET;
    handle = h;
    return 0;
}

int OdClassDict::GetByKind(OdMetaType*& desc, const OdClassId& kindId, OdSeekMode mode, short count) {
    desc = nullptr;
    if ((runningMode & OdRUNMODE_NO_KIND_ITERATION) != 0) return OdERR_INTERNAL;
    return appClasses->Seek(desc, kindId, mode, count);
}

int OdClassDict::DeleteDesc(const OdClassId&) { return OdERR_DISCONTINUED; }

int OdClassDict::Update() { return OdERR_NOT_IMPLEMENTED; }
