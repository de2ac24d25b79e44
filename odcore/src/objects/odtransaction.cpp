// Transactions as objects see them: making one current for an operation, and holding a
// transaction resource through the kernel root's registry.
#include <odcore/odtransaction.h>

#include <odcore/odbase.h>
#include <odcore/odinit.h>
#include <odcore/odobject.h>

#include "odtxnscope.h"

#include <atomic>

OdTransaction::~OdTransaction() = default;

uint32_t OdTransaction::NextIdentity() {
    static std::atomic<uint32_t> counter{0};
    uint32_t id = ++counter;
    while (id == 0) id = ++counter;  // 0 means "no transaction"
    return id;
}
OdTransactionResource::~OdTransactionResource() = default;

int OdTransaction::MakeCurrent(OdTransaction* transaction, OdTransaction** previous) {
    OdRoot* root = *OdRoot::RootCell();
    if (!root || root->GetTransactionBehavior() != OdEXPLICIT_TRANSACTIONS)
        return OdERR_NOT_CURRENT_TRANS;
    OdTransaction* before = root->CurrentTransaction();
    root->SetCurrentTransaction(transaction);
    if (previous) *previous = before;
    return 0;
}

OdTransaction* OdCurrentTransactionOf(const OdBase* base) {
    if (base) return base->CurrentTransaction();
    OdRoot* root = *OdRoot::RootCell();
    return root ? root->CurrentTransaction() : nullptr;
}

OdTransactionScope::OdTransactionScope(OdTransaction* transaction, const OdBase* base,
                                       bool evenWithoutTransaction) {
    if (!transaction && !evenWithoutTransaction) return;
    if (transaction == OdCurrentTransactionOf(base)) return;
    result = OdTransaction::MakeCurrent(transaction, &previous);
    switched = result == 0;
}

OdTransactionScope::~OdTransactionScope() { Restore(); }

void OdTransactionScope::Restore() {
    if (!switched) return;
    switched = false;
    OdRoot* root = *OdRoot::RootCell();
    if (root) root->SetCurrentTransaction(previous);
}

// ---- OdTransactionResourceHandle ---------------------------------------------------------------

OdTransactionResourceHandle& OdTransactionResourceHandle::operator=(
    OdTransactionResource* resource) {
    // A resource registered with the root carries its entry; the root keeps no list of
    // resources of its own in this library yet, so a resource without entry leaves the holder
    // empty.
    entry = resource ? resource->GetRegistryEntry() : nullptr;
    return *this;
}

OdTransactionResource* OdTransactionResourceHandle::GetTransactionResource() const {
    return entry ? entry->resource : nullptr;
}

OdTransaction* OdTransactionResourceHandle::GetTransaction() const {
    OdTransactionResource* resource = GetTransactionResource();
    return resource ? resource->GetTransaction() : nullptr;
}

OdBase* OdTransactionResourceHandle::GetBase() const {
    return entry ? entry->base.GetBase() : nullptr;
}
