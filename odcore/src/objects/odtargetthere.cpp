// The presence test of a reference's target: the identity map of the reference's transaction,
// then the class extent. Locks as a load takes them: the database's reader lock and the object
// manager's section, then section 10 for the reference's own fields (copied out and let go
// before the manager is asked).
#include <odcore/odtargetthere.h>

#include <odcore/odondemand.h>

#include "odobjectguards.h"
#include "odtxnscope.h"

int OdTargetIsThere(OdOnDemand& reference) {
    OdBase* base = reference.GetBase();
    if (base == nullptr) return 0;
    OdTransactionScope txn(reference.GetResource().GetTransaction(), base, true);
    if (txn.Result() != 0) return 0;
    OdDatabaseGuard guard("OdTargetIsThere", 0, base);
    OdMgr* mgr = OdManagerOf(base);
    if (mgr == nullptr) return 0;
    OdRef ref;
    {
        OdKernelSection section("OdOnDemand::BeginCriticalSection", OdCSOnDemand);
        if (!reference.IsValid() || !reference.IsBound()) return 0;
        ref = reference.GetRef();
    }
    // A reference into another database is for that database to answer.
    if (ref.GetDatabase() != 0) return 0;
    OdObject* inMemory = nullptr;
    if (mgr->IsInMemory(ref.GetObjId(), inMemory, nullptr)) return 1;
    return mgr->IsStored(ref) != 0 ? 1 : 0;
}
