// Class rights as the served-object registry asks them (through the installed rights source, as
// the class storages' own access test does, leaving out the class locks, which decide accesses
// and not whether a storage is handed out).
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odclassident.h>
#include <odcore/odcomregmgr.h>
#include <odcore/odinit.h>
#include <odcore/odlockspec.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobjmgr.h>
#include <odcore/odtransaction.h>

#include "odcomregmgr_p.h"

OdRoot* OdComRegRoot() {
    OdRoot** cell = OdBase::ODAX();
    return cell ? *cell : nullptr;
}

OdTransaction* OdComRegCallingTransaction() {
    OdRoot* root = OdComRegRoot();
    return root ? root->CurrentTransaction() : nullptr;
}

bool OdComRegMayReadClass(OdLocalBucket& bucket) {
    OdAdmin* admin = bucket.GetAdmin();
    if (!admin || !admin->AuthorizationEnabled()) return true;
    OdMetaTypeHandle* handle = bucket.GetClassHandle();
    const OdClassId* id = handle ? handle->GetDescId() : nullptr;
    if (id && IsSystemClassId(id)) return true;
    OdClassRightsSource* source = OdGetClassRightsSource();
    if (!source) return false;
    OdTransaction* transaction = OdComRegCallingTransaction();
    OdObjMgr* objects = admin->GetLockManager();
    const uint32_t owner = transaction ? transaction->GetIdentity()
                                       : (objects ? objects->CurrentTransaction() : 0);
    unsigned short rights = 0;
    void* query = nullptr;
    if (source->Find(bucket, owner, rights, query) != 0) {
        if (source->Compute(bucket, owner) != 0) return false;
        if (source->Find(bucket, owner, rights, query) != 0) return false;
    }
    return (rights & OdRIGHT_READ) != 0 || query != nullptr;
}

// A storage of the class without a database stands in for the rights source: it is never
// registered, opens nothing and is gone at once.
bool OdComRegMayReadServedClass(OdLocalAdmin& admin, const OdString& name) {
    if (!admin.AuthorizationEnabled()) return true;
    unsigned long number = 0;
    OdLocalAdmin::ClassNumberFromServedName(name, number);
    if (number > 0xFFFF) return false;
    OdMetaType* desc = nullptr;
    OdMetaTypeHandle* handle = nullptr;
    if (admin.NewestClassDesc(static_cast<uint16_t>(number), desc, handle) != 0) return false;
    OdMetaPersClass* cls = desc ? desc->AsMetaPersClass() : nullptr;
    if (!cls) return false;
    // A storage that is open already carries the rights records attached to it at the log-in
    // (a right on the class itself among them); a probe knows only what it inherits.
    OdBucket* open = nullptr;
    OdMgr* objects = admin.GetObjectManager();
    if (objects && objects->GetBucket(cls->GetDescId(), open, 0) == 0)
        if (auto* local = dynamic_cast<OdLocalBucket*>(open)) return OdComRegMayReadClass(*local);
    OdLocalBucket probe(cls, nullptr, &admin, nullptr, 0);
    return OdComRegMayReadClass(probe);
}

