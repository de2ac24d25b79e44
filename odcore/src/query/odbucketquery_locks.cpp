// What a bucket query needs for the results it decides without reading them: the lock and watch
// descriptions it places on them, and the read right it tests before delivering them (see
// odbucketquery_p.h).
#include <odcore/odadmin.h>
#include <odcore/odbucket.h>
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

void OdQueryReadRights::Ask() {
    if (asked) return;
    asked = true;
    classResult = bucket.TestAccess(nullptr, 0, &rightsQuery, &classRights);
}

bool OdQueryReadRights::AllReadable() {
    Ask();
    return classResult == 0 && !rightsQuery;
}

int OdQueryReadRights::Check(const OdRef& ref) {
    Ask();
    if (!rightsQuery) return classResult == OdERR_NO_RIGHT ? OdWARN_QUERY_INACCESSIBLE : classResult;
    // The rights depend on what the object holds.
    OdClassRightsSource* source = OdGetClassRightsSource();
    if (!source) return OdWARN_QUERY_INACCESSIBLE;
    unsigned short rights = classRights;
    const int evaluated = source->Evaluate(bucket, rightsQuery, ref, rights);
    if (evaluated != 0 && evaluated != OdWARN_QUERY_INACCESSIBLE) return evaluated;
    return (rights & OdRIGHT_READ) ? 0 : OdWARN_QUERY_INACCESSIBLE;
}
