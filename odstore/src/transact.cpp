// The transaction interface's notification object and the abstract manager.

#include <odstore/transact.h>

// Each notification is passed on to heldCallback and returns its result, or 0 when there is none.
// This object owns heldCallback and deletes it on destruction.
TransactionCallback::~TransactionCallback() { delete heldCallback; }

int TransactionCallback::Started() { return heldCallback ? heldCallback->Started() : 0; }

int TransactionCallback::Committed() { return heldCallback ? heldCallback->Committed() : 0; }

int TransactionCallback::Aborted() { return heldCallback ? heldCallback->Aborted() : 0; }

int TransactionCallback::Settle() { return heldCallback ? heldCallback->Settle() : 0; }

TransactionManager::~TransactionManager() = default;
