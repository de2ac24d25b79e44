// The lock and watch descriptions the index road of a bucket query places on results it decides
// without reading them (see odbucketquery_p.h).
#include <odcore/odadmin.h>
#include <odcore/odlockspec.h>
#include <odcore/odobjmgr.h>

#include "odbucketquery_p.h"

void OdMakeQueryLockDescs(OdAdmin* admin, const OdLockSpec* lock, const OdWatchSpec* watch,
                          OdLockDesc*& lockDesc, OdWatchDesc*& watchDesc) {
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    const uint32_t transaction = objects ? objects->CurrentTransaction() : 0;
    const int16_t user = objects ? objects->CurrentUser() : OdUSER_ANY;
    lockDesc = lock ? new OdLockDesc(lock, transaction, user) : nullptr;
    watchDesc = watch ? new OdWatchDesc(watch, transaction) : nullptr;
}
