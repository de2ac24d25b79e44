// The server's directory of connected clients (odservedclients.h).
#include <odremote/odservedclients.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odobjmgr.h>

// Finds the client behind a transaction by joining two maps, transaction to client number and
// client number to client record, with one mutex guarding both. A single process-wide instance is
// built on first use, and ServeFor hands it to a database's object manager.
OdServedClientDirectory& OdServedClientDirectory::Instance() {
    static OdServedClientDirectory directory;
    return directory;
}

void OdServedClientDirectory::ServeFor(OdBase* handle) {
    // A null handle, or one whose admin is not an OdLocalAdmin, is passed over silently.
    auto* admin = handle ? dynamic_cast<OdLocalAdmin*>(handle->GetAdmin()) : nullptr;
    if (OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr)
        objects->SetClientDirectory(this);
}

void OdServedClientDirectory::NoteClient(const OdStateClient& client) {
    std::lock_guard<std::mutex> lock(section);
    clients[client.number] = client;
}

void OdServedClientDirectory::ForgetClient(uint32_t number) {
    std::lock_guard<std::mutex> lock(section);
    clients.erase(number);
    // Transactions go with their client; otherwise a later client noted under the same number
    // would inherit them.
    for (auto it = transactions.begin(); it != transactions.end();) {
        if (it->second == number) it = transactions.erase(it);
        else ++it;
    }
}

void OdServedClientDirectory::AddTransaction(uint32_t transaction, uint32_t number) {
    if (transaction == 0) return;
    std::lock_guard<std::mutex> lock(section);
    transactions[transaction] = number;
}

void OdServedClientDirectory::RemoveTransaction(uint32_t transaction) {
    std::lock_guard<std::mutex> lock(section);
    transactions.erase(transaction);
}

bool OdServedClientDirectory::FindClient(uint32_t transaction, OdStateClient& client) const {
    if (transaction == 0) return false;
    std::lock_guard<std::mutex> lock(section);
    const auto owner = transactions.find(transaction);
    if (owner == transactions.end()) return false;
    const auto found = clients.find(owner->second);
    // A transaction can be added before its client is noted, so this miss is normal and leaves the
    // output untouched.
    if (found == clients.end()) return false;
    client = found->second;
    return true;
}
