// Transactions: registration of databases through resources, the level operations over all
// resources, the settings passed on to them; the root's registry of resources and the holders
// bound to its items; making a transaction current for one call.
#include <odcore/odtransaction.h>

#include <odcore/odbase.h>
#include <odcore/odcallback.h>
#include <odcore/odchecker.h>
#include <odcore/odconnect.h>
#include <odcore/odinit.h>
#include <odcore/odlockspec.h>
#include <odcore/odobject.h>
#include <odcore/odtransres.h>

#include "odtxnscope.h"

#include <atomic>
#include <new>

namespace {

// The transaction whose resource the calling thread is taking out (see RemoveResource).
thread_local OdTransaction* t_workingTransaction = nullptr;
thread_local const OdTransactionResource* t_resourceBeingRemoved = nullptr;

// Makes a transaction the calling thread's current one for one call, when it is not already, and
// puts the previous one back when the call ends, on every path.
class CurrentForCall {
public:
    explicit CurrentForCall(OdTransaction* transaction) {
        OdRoot* root = *OdRoot::RootCell();
        if (root && root->CurrentTransaction() == transaction) return;
        result = OdTransaction::MakeCurrent(transaction, &previous);
        switched = result == 0;
    }
    ~CurrentForCall() {
        OdRoot* root = *OdRoot::RootCell();
        if (switched && root) root->SetCurrentTransaction(previous);
    }
    int Result() const { return result; }

    CurrentForCall(const CurrentForCall&) = delete;
    CurrentForCall& operator=(const CurrentForCall&) = delete;

private:
    OdTransaction* previous = nullptr;
    bool switched = false;
    int result = 0;
};

bool IsServerBase(const OdBase* base) { return base && base->GetCommMode() == OdCM_CLIENT; }

}  // namespace

// ---- OdTransResListItem / OdTransResList -------------------------------------------------------

OdTransResListItem::OdTransResListItem(OdTransactionResource* resource) { Rebind(resource); }

OdTransResListItem::~OdTransResListItem() = default;

void OdTransResListItem::Rebind(OdTransactionResource* newResource) {
    resource = newResource;
    transaction = newResource ? newResource->GetTransaction() : nullptr;
    base = newResource ? newResource->GetBase() : nullptr;
}

OdTransResList::~OdTransResList() { items.Clear(); }

OdTransResListItem* OdTransResList::Find(const OdTransactionResource* resource) const {
    if (!resource) return nullptr;
    for (OdLinkedListItem* item = items.GetHead(); item; item = item->GetNext()) {
        auto* entry = static_cast<OdTransResListItem*>(item);
        if (entry->resource == resource) return entry;
    }
    return nullptr;
}

int OdTransResList::Add(OdTransactionResource* resource) {
    if (!resource) return OdERR_NOT_IN_LIST;
    if (Find(resource)) return OdERR_ENTRY_EXISTS;
    items.Append(new OdTransResListItem(resource));
    return 0;
}

int OdTransResList::Remove(OdTransactionResource* resource) {
    OdTransResListItem* item = Find(resource);
    if (!item) return OdERR_NOT_IN_LIST;
    return items.DeleteItem(item);
}

int OdTransResList::Detach(OdTransactionResource* resource) {
    OdTransResListItem* item = Find(resource);
    if (!item) return OdERR_NOT_IN_LIST;
    item->Rebind(nullptr);
    return 0;
}

uint32_t OdTransResList::Count() const {
    uint32_t count = 0;
    for (OdLinkedListItem* item = items.GetHead(); item; item = item->GetNext()) ++count;
    return count;
}

// ---- the root's registry -----------------------------------------------------------------------

int OdRoot::AddTransRes(OdTransactionResource* resource) {
    CSChecker guard("OdRoot::AddTransRes", OdCSRootObject, ThreadMgr());
    return transResources->Add(resource);
}

int OdRoot::RemoveTransRes(OdTransactionResource* resource) {
    CSChecker guard("OdRoot::RemoveTransRes", OdCSRootObject, ThreadMgr());
    if (OdGetDestroyHandleItems()) return transResources->Remove(resource);
    return transResources->Detach(resource);
}

// ---- OdTransactionResourceHandle ---------------------------------------------------------------

OdTransactionResourceHandle& OdTransactionResourceHandle::operator=(
    const OdTransactionResource* resource) {
    entry = nullptr;
    if (!resource) return *this;
    if (OdTransResListItem* own = resource->GetHandle().GetItem()) {
        entry = own;
        return *this;
    }
    OdRoot* root = *OdRoot::RootCell();
    if (!root || !root->GetTransResList()) return *this;
    // Other threads add and remove items while this one looks.
    CSChecker guard("OdTransactionResourceHandle::operator=", OdCSRootObject, OdRoot::ThreadMgr());
    entry = root->GetTransResList()->Find(resource);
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

// ---- current transaction -----------------------------------------------------------------------

int OdTransaction::MakeCurrent(OdTransaction* transaction, OdTransaction** previous) {
    OdRoot* root = *OdRoot::RootCell();
    if (!root || root->GetTransactionBehavior() != OdEXPLICIT_TRANSACTIONS)
        return OdERR_NOT_CURRENT_TRANS;
    OdTransaction* before = root->CurrentTransaction();
    root->SetCurrentTransaction(transaction);
    if (previous) *previous = before;
    return 0;
}

OdTransaction* OdTransaction::WorkingTransaction() { return t_workingTransaction; }

const OdTransactionResource* OdTransaction::ResourceBeingRemoved() {
    return t_resourceBeingRemoved;
}

OdTransaction* OdCurrentTransactionOf(const OdBase* base) {
    if (base) return base->CurrentTransaction();
    OdRoot* root = *OdRoot::RootCell();
    return root ? root->CurrentTransaction() : nullptr;
}

void OdTransactionScope::Switch(OdTransaction* transaction) {
    result = OdTransaction::MakeCurrent(transaction, &previous);
    switched = result == 0;
}

void OdTransactionScope::SwitchBack() {
    switched = false;
    OdRoot* root = *OdRoot::RootCell();
    if (root) root->SetCurrentTransaction(previous);
}

// ---- OdTransaction: life -----------------------------------------------------------------------

uint32_t OdTransaction::NextIdentity() {
    static std::atomic<uint32_t> counter{0};
    uint32_t id = ++counter;
    while (id == 0) id = ++counter;  // 0 means "no transaction"
    return id;
}

OdTransaction::OdTransaction(const char* name) : name(name ? name : "") {}

OdTransaction::OdTransaction(const OdClient* client) : client(client) {}

OdTransaction::~OdTransaction() {
    delete lockSpec;
    lockSpec = nullptr;
    delete watchSpec;
    watchSpec = nullptr;
    // Each resource leaves the list before it is destroyed, so that a resource whose database has
    // gone (and which therefore cannot take itself out) leaves nothing behind.
    while (resources.Count() > 0) {
        OdTransactionResource* resource = nullptr;
        const uint32_t last = resources.Count() - 1;
        resources.GetAt(last, resource);
        resources.Delete(last, 0);
        delete resource;
    }
    OdRoot* root = *OdRoot::RootCell();
    if (root && root->CurrentTransaction() == this) root->SetCurrentTransaction(nullptr);
    level = -1;
}

// ---- OdTransaction: levels ---------------------------------------------------------------------

int OdTransaction::Begin() {
    OdAutoSync sync(this);
    if (level >= 1 && useShadowIndexes == 0) return OdERR_BATCH_NOT_NESTED;
    CurrentForCall current(this);
    if (current.Result() != 0) return current.Result();
    // Every exit from here on puts a replaced current transaction back (the scope's destructor).
    if (resources.Count() == 0) return OdERR_NO_TRANS_RESOURCE;
    ++level;
    int result = 0;
    for (uint32_t i = 0; i < resources.Count(); ++i) {
        OdTransactionResource* resource = nullptr;
        if (resources.GetAt(i, resource) != 0 || !resource) break;
        result = resource->Begin();
        if (result > 0 && result != level) {
            resource->Abort();
            result = OdERR_TRANS_LEVEL_DRIFT;
        }
        if (result < 0) {
            for (uint32_t j = i; j-- > 0;) {
                OdTransactionResource* begun = nullptr;
                if (resources.GetAt(j, begun) == 0 && begun) begun->Abort();
            }
            --level;
            break;
        }
    }
    return result;
}

int OdTransaction::Prepare() {
    OdAutoSync sync(this);
    int result = 2;
    for (uint32_t i = 0; i < resources.Count(); ++i) {
        OdTransactionResource* resource = nullptr;
        const int vote = (resources.GetAt(i, resource) == 0 && resource) ? resource->Prepare() : 1;
        if (vote != 2) result = vote;
        if (result == 1) break;
    }
    return result;
}

int OdTransaction::Commit() { return EndLevel(LevelStep::Commit); }
int OdTransaction::Abort() { return EndLevel(LevelStep::Abort); }
int OdTransaction::CheckPoint() { return EndLevel(LevelStep::CheckPoint); }

int OdTransaction::EndLevel(LevelStep which) {
    OdAutoSync sync(this);
    CurrentForCall current(this);
    if (current.Result() != 0) return current.Result();
    if (resources.Count() == 0) return OdERR_NO_TRANS_RESOURCE;
    if (level < 1) return OdERR_NO_TRANS_LEVEL;
    if (which != LevelStep::CheckPoint) --level;
    int last = 0;
    int error = 0;
    for (uint32_t i = 0; i < resources.Count(); ++i) {
        OdTransactionResource* resource = nullptr;
        if (resources.GetAt(i, resource) != 0 || !resource) break;
        switch (which) {
        case LevelStep::Commit: last = resource->Commit(); break;
        case LevelStep::Abort: last = resource->Abort(); break;
        case LevelStep::CheckPoint: last = resource->CheckPoint(); break;
        }
        if (last > 0 && last != level) last = OdERR_TRANS_LEVEL_DRIFT;
        if (last < 0) error = last;
    }
    // A resource whose commit failed keeps its level open (and what it queued): so does the
    // transaction, so that the caller can commit again or abort.
    if (which == LevelStep::Commit && error != 0) {
        for (uint32_t i = 0; i < resources.Count(); ++i) {
            OdTransactionResource* resource = nullptr;
            if (resources.GetAt(i, resource) == 0 && resource && resource->GetLevel() > level) {
                ++level;
                break;
            }
        }
    }
    return error != 0 ? error : last;
}

// ---- OdTransaction: resources ------------------------------------------------------------------

OdTransactionResource* OdTransaction::GetResource(const OdBase* base) const {
    return base ? resources.FindByBase(base) : nullptr;
}

OdTransactionResource* OdTransaction::MakeResource(OdBase* base,
                                                   OdObjectSpace* objectSpace) const {
    OdTransactionResource* resource = nullptr;
    if (useShadowIndexes != 0)
        resource = new (std::nothrow) OdShadowTransaction(base, objectSpace);
    else
        resource = new (std::nothrow) OdBatchTransaction(base, objectSpace);
    if (!resource) return nullptr;
    resource->SetRefreshOnAbort(refreshOnAbort);
    resource->SetCheckPoint(checkPoint);
    resource->SetLockSpec(lockSpec);
    resource->SetWatchSpec(watchSpec);
    return resource;
}

int OdTransaction::RegisterResource(OdBase* base, OdObjectSpace* objectSpace) {
    OdAutoSync sync(this);
    if (GetResource(base)) return OdERR_TRANS_REGISTERED;
    OdTransactionResource* resource = MakeResource(base, objectSpace);
    if (!resource) return OdERR_NO_TRANS_RESOURCE;
    const int rc = AddResource(resource);
    if (rc != 0) delete resource;
    return rc;
}

int OdTransaction::AddResource(OdTransactionResource* resource) {
    if (!resource) return OdERR_NO_TRANS_RESOURCE;
    int rc = 0;
    OdBase* base = resource->GetBase();
    if (resources.Contains(resource) || (base && GetResource(base))) rc = OdERR_TRANS_REGISTERED;
    if (!base || base->GetState() != OdOPENED) rc = OdERR_BASE_GONE;
    if (rc != 0) return rc;
    if ((rc = resources.Append(resource)) != 0) return rc;
    resource->SetTransaction(this);
    base->AddTransactionResource(resource);
    if (OdRoot* root = *OdRoot::RootCell()) {
        root->AddTransRes(resource);
        resource->GetHandle() = resource;
    }
    if (IsServerBase(base)) {
        OdBaseConnection* connection = base->GetConnection();
        rc = connection ? connection->AnnounceResource(this, resource) : OdERR_NOT_CONNECTED;
    }
    return rc;
}

// The transaction's section is taken before the database's lock, as the level operations do
// (section, then each resource's writer lock): the other order lets a level operation and a
// deregistration of one transaction wait for each other for ever.
int OdTransaction::DeregisterResource(OdBase* base) {
    OdAutoSync sync(this);
    MTXChecker lock("OdTransaction::DeregisterResource", 0, base);
    OdTransactionResource* resource = GetResource(base);
    if (!resource) return OdERR_NO_TRANS_RESOURCE;
    return RemoveResource(resource, 1);
}

int OdTransaction::RemoveResource(OdTransactionResource* resource, int deleting) {
    if (!resource) return OdERR_NO_TRANS_RESOURCE;
    OdBase* base = resource->GetBase();
    if (!base) {
        // The database has gone: nothing of it can be told. A resource on its way out still
        // leaves this transaction and the registry, so that neither keeps a dangling pointer.
        if (!deleting) {
            OdAutoSync sync(this);
            resources.Remove(resource);
            resource->SetTransaction(nullptr);
            if (OdRoot* root = *OdRoot::RootCell()) root->RemoveTransRes(resource);
        }
        return OdERR_BASE_GONE;
    }
    OdAutoSync sync(this);
    MTXChecker lock("OdTransaction::DeregisterResource", 0, base);
    OdTransaction* previousWorking = t_workingTransaction;
    const OdTransactionResource* previousRemoved = t_resourceBeingRemoved;
    t_workingTransaction = this;
    t_resourceBeingRemoved = resource;
    int answer = 0;
    if (IsServerBase(base) && base->GetState() == OdOPENED && resource->GetCleanUp()) {
        OdBaseConnection* connection = base->GetConnection();
        answer = connection ? connection->EndResource(resource) : OdERR_NOT_CONNECTED;
    }
    int result = 0;
    if (answer == 0 || !deleting) {
        resource->SetTransaction(nullptr);
        base->RemoveTransactionResource(resource);
        if (OdRoot* root = *OdRoot::RootCell()) root->RemoveTransRes(resource);
        resources.Remove(resource);
        if (answer < 0) result = answer;
    } else {
        result = answer;
    }
    // The resource no longer names this transaction, but its end still cleans the object manager
    // for it (the locks and objects it took there): it finds the transaction as the one being
    // worked on, so that is restored only after the resource is gone.
    if (result == 0 && deleting) delete resource;
    t_workingTransaction = previousWorking;
    t_resourceBeingRemoved = previousRemoved;
    return result;
}

// ---- OdTransaction: settings -------------------------------------------------------------------

int OdTransaction::SetUseShadowIndexes(unsigned short value) {
    if (level >= 1) return OdERR_TRANS_LEVEL_OPEN;
    if (value == useShadowIndexes) return 0;
    OdAutoSync sync(this);
    useShadowIndexes = value;
    OdRoot* root = *OdRoot::RootCell();
    // Replaced from the last to the first; each new resource is appended, so the order reverses.
    for (uint32_t remaining = resources.Count(); remaining > 0; --remaining) {
        OdTransactionResource* old = nullptr;
        if (resources.GetAt(remaining - 1, old) != 0 || !old) continue;
        OdBase* base = old->GetBase();
        OdTransactionResource* replacement = MakeResource(base, old->GetObjectSpace());
        if (!replacement) return OdERR_NO_TRANS_RESOURCE;
        replacement->SetTransaction(this);
        replacement->SetUserWord(old->GetUserWord());
        OdTransResListItem* item = old->GetHandle().GetItem();
        old->SetCleanUp(0);  // its end must not clean the object manager for this transaction
        delete old;          // leaves the list, the database and the registry
        resources.Remove(old);
        resources.Append(replacement);
        if (base) base->AddTransactionResource(replacement);
        if (!root) continue;
        if (item && !OdGetDestroyHandleItems()) {
            CSChecker guard("OdTransaction::SetUseShadowIndexes", OdCSRootObject,
                            OdRoot::ThreadMgr());
            item->Rebind(replacement);
            replacement->GetHandle().Bind(item);
        } else if (item) {
            // The old item was deleted with its resource: the replacement gets a new one.
            root->AddTransRes(replacement);
            replacement->GetHandle() = replacement;
        }
    }
    return 0;
}

int OdTransaction::SetRefreshOnAbort(unsigned short value) {
    if (level >= 1) return OdERR_TRANS_LEVEL_OPEN;
    if (value == refreshOnAbort) return 0;
    OdAutoSync sync(this);
    refreshOnAbort = value;
    for (uint32_t i = 0; i < resources.Count(); ++i) {
        OdTransactionResource* resource = nullptr;
        if (resources.GetAt(i, resource) == 0 && resource) resource->SetRefreshOnAbort(value);
    }
    return 0;
}

int OdTransaction::SetCheckPoint(unsigned short value) {
    if (level >= 1) return OdERR_TRANS_LEVEL_OPEN;
    OdAutoSync sync(this);
    checkPoint = value;
    for (uint32_t i = 0; i < resources.Count(); ++i) {
        OdTransactionResource* resource = nullptr;
        if (resources.GetAt(i, resource) == 0 && resource) resource->SetCheckPoint(value);
    }
    return 0;
}

int OdTransaction::SetLockSpec(const OdLockSpec* spec) {
    OdAutoSync sync(this);
    OdLockSpec* copy = spec ? new OdLockSpec(*spec) : nullptr;
    delete lockSpec;
    lockSpec = copy;
    for (uint32_t i = 0; i < resources.Count(); ++i) {
        OdTransactionResource* resource = nullptr;
        if (resources.GetAt(i, resource) == 0 && resource) resource->SetLockSpec(copy);
    }
    return 0;
}

int OdTransaction::SetWatchSpec(const OdWatchSpec* spec) {
    OdAutoSync sync(this);
    OdWatchSpec* copy = spec ? new OdWatchSpec(*spec) : nullptr;
    delete watchSpec;
    watchSpec = copy;
    for (uint32_t i = 0; i < resources.Count(); ++i) {
        OdTransactionResource* resource = nullptr;
        if (resources.GetAt(i, resource) == 0 && resource) resource->SetWatchSpec(copy);
    }
    return 0;
}
