// The lock and watch entries a server transaction leaves in the object descriptors of a database.
#include <odcore/odadmin.h>
#include <odcore/odobjmgr.h>

class OdTransaction;

int OdCleanObjectLocks(OdAdmin* admin, OdTransaction* transaction) {
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    return objects && transaction ? objects->Clean(transaction) : 0;
}
