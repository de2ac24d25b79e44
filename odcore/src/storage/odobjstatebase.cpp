// Object-state requests through the database handle: the n-th object of the administration.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odnote.h>

int OdBase::GetObjectInfo(OdObjectState& state, long n, const OdClientId* client) {
    if (!admin) return OdERR_NOT_OPENED;
    MTXChecker lock("OdBase::GetObjectInfo", 0, this);
    const OdClientId everyObject;
    return admin->GetObjectInfo(&state, n, client ? client : &everyObject);
}
