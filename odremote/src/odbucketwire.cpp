// The buffer owner of the buckets' requests.
#include "odbucketwire.h"

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odobjmgr.h>

namespace odremote::bucketwire {

void BufferOwner(OdBase* database, uint32_t& owner, int16_t& level) {
    OdAdmin* admin = database ? database->GetAdmin() : nullptr;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    owner = objects ? objects->CurrentTransaction() : 0;
    level = static_cast<int16_t>(objects ? objects->CurrentLevel() : 0);
}

}  // namespace odremote::bucketwire
