// The transaction frame of the object manager's store and delete workers (and of the transfer
// worker): what BeginFrame began and EndFrame has to end. Private to src/storage/odmgr*.cpp.
#pragma once

#include <odcore/odmgr.h>

class OdTransactionResource;

struct OdMgr::WorkerFrame {
    bool internal = false;  // the internal file transaction was begun
    bool nested = false;    // a nested transaction level was begun
    bool collect = false;   // the session collect of the administration runs
    bool countStore = false;
    bool session = false;   // written in a batch commit's session, which a failure aborts whole
    OdTransactionResource* resource = nullptr;
};
