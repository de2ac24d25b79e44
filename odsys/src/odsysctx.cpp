// Set-up and tear-down of odsys's process-wide objects.

#include <odsys/odsysctx.h>
#include <odsys/odsynchro.h>

#include <mutex>

#include "odsyschain.h"
#include "odsysstreams.h"

namespace {

std::mutex contextMutex;
bool setUp = false;  // under contextMutex

}  // namespace

int ___OdExtendedContext(int setUpRequest)
{
    std::lock_guard<std::mutex> lock(contextMutex);
    if (setUpRequest) {
        if (setUp)
            return 0;
        OdSynchroChain::Restart();
        // The chain section joins the chain without a lock: it does not exist yet.
        OdSynchroChain::section.store(OdCritSect::Make("CS chain"));
        OdSetCritSectCritSect(OdMakeCritSectCritSect());
        OdSysMakeStreams();
        OdSynchroChain::tornDown.store(false);
        setUp = true;
    } else {
        if (!setUp)
            return 0;
        OdSysDeleteStreams();
        setUp = false;
        OdSynchroChain::tornDown.store(true);
        OdCritSect* deadLockLock = OdGetCritSectCritSect();
        OdSetCritSectCritSect(nullptr);
        delete deadLockLock;
        delete OdSynchroChain::section.exchange(nullptr);
    }
    return 0;
}
