// The server configuration as a server hands it to a client or takes it from one. Replacing it is
// an administrator's request that keeps the keys naming code as they are, and a replaced
// configuration is not written back to its files.
#include <odcore/odcomregmgr.h>

#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odlockspec.h>

#include <odbasics/oderror.h>

#include "odcomregmgr_p.h"

namespace {

OdConfigStore* ProcessConfiguration() {
    OdRoot* root = OdComRegRoot();
    return root ? root->GetConfig() : nullptr;
}

}  // namespace

int OdReadServerConfiguration(SmartMemQueue* queue) {
    if (!queue) return OdERR_ILLEGAL_PARAM;
    OdConfigStore* config = ProcessConfiguration();
    if (!config) return OdERR_NOT_INITIALIZED;
    return config->ToMemQueue(queue);
}

int OdReplaceServerConfiguration(SmartMemQueue* queue, bool administrator) {
    if (!queue) return OdERR_ILLEGAL_PARAM;
    OdConfigStore* config = ProcessConfiguration();
    if (!config) return OdERR_NOT_INITIALIZED;
    if (!administrator) return OdERR_NO_RIGHT;
    // Not even an administrator's peer chooses the code this process loads.
    return config->FromMemQueueKeepingCode(queue);
}
