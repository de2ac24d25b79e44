// The calling thread's current transaction as the kernel keeps it in the thread's record: read
// in line by OdRoot::CurrentTransaction and by the databases' look-up, which an object read asks
// some twenty times.
#pragma once

#include <odsys/odtls.h>

class OdRoot;
class OdTransaction;

// The running kernel's root, or null (the cell OdRoot::RootCell answers; src/runtime/odinit.cpp).
// Hidden: the kernel's own, read without a call.
extern OdRoot* odRootCell __attribute__((visibility("hidden")));

// The thread's current transaction, or null; attaches a thread that has no record yet.
inline OdTransaction* OdThreadCurrentTransaction() {
    OdTLS* record = OdTLS::GetThreadLocalStorage();
    return record ? static_cast<OdTransaction*>(record->currentTransaction) : nullptr;
}
