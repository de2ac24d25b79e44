// The index services of a database's administration: the list of loaded services, loading a
// service's library by name (from an allow-list only), the sessions, the collect phases and the
// session transactions.
#include <odcore/odadmin.h>

#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odconfigstore.h>
#include <odcore/oddatafile.h>
#include <odcore/odindexservice.h>
#include <odcore/odinit.h>
#include <odcore/odmodule.h>
#include <odcore/odrootblock.h>
#include <odcore/odtransaction.h>

#include <odbasics/dllname.h>

#include "odbasenames.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>

namespace {

constexpr int kListEnd = -502;         // a position past the end of a list
constexpr int kNotAllowed = -2997;     // "call not allowed within that context"
constexpr int kNoDataFile = -2099;     // the indexes live in the data file, none is open
constexpr int kIllegalName = -2002;    // "a parameter has an illegal value"
constexpr int kEndOfSet = -2005;
constexpr int kListFull = -2030;

const OdString kZivName("ZIV-Index-Service");
const OdString kVerityName("verity");
const OdString kStubName("stub");

// The process-wide configuration value collectIndex: -2 until read, then 1 (non-zero) or 0.
std::atomic<int16_t> g_collectIndex{-2};

int16_t CollectIndex() {
    int16_t value = g_collectIndex.load();
    if (value != -2) return value;
    unsigned short configured = 1;
    OdRoot* root = *OdBase::ODAX();
    if (root && root->GetConfig()) root->GetConfig()->Get(OdString("collectIndex"), configured);
    int16_t expected = -2;
    g_collectIndex.compare_exchange_strong(expected, configured != 0 ? 1 : 0);
    return g_collectIndex.load();
}

// The root's module list is shared by every database of the process: finding a library's module,
// adding (loading) it and handing services in and out of it happen under this lock, whatever
// the kernel's threading mode.
std::mutex g_moduleMutex;

// Module parts of configured services that the program allows to be loaded.
std::mutex g_allowedMutex;
std::set<std::string>& AllowedModules() {
    static std::set<std::string> allowed;
    return allowed;
}

bool IsPlainModulePart(const std::string& part) {
    if (part.empty() || part.size() > 32) return false;
    for (char c : part) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool IsAllowedModule(const std::string& part) {
    std::lock_guard<std::mutex> lock(g_allowedMutex);
    return AllowedModules().count(part) != 0;
}

// The configured loadModule of a service, or empty.
std::string ConfiguredModule(const OdString& name) {
    OdRoot* root = *OdBase::ODAX();
    OdConfigStore* config = root ? root->GetConfig() : nullptr;
    if (!config || name.IsEmpty()) return {};
    const OdString section[5] = {OdString("services"), OdString("3rdParty"), OdString("indexes"),
                                 name, OdString()};
    OdString module;
    if (config->Get(OdString("loadModule"), module, section) != 0) return {};
    return OdNameText(module);
}

// The -2999 of a service that does not offer the step counts as done.
int Tolerant(int rc) { return rc == OdERR_NOT_IMPLEMENTED ? 0 : rc; }

// Registration of a service with the database's current transaction resource, so that the
// resource's commit and abort reach it; 0 when there is no resource.
int JoinResource(const OdBase* base, OdIndexService* service) {
    OdTransactionResource* resource = base ? base->CurrentTransactionResource() : nullptr;
    return resource ? resource->AddIndexService(service) : 0;
}

int LeaveResource(const OdBase* base, OdIndexService* service) {
    OdTransactionResource* resource = base ? base->CurrentTransactionResource() : nullptr;
    return resource ? resource->RemoveIndexService(service) : 0;
}

}  // namespace

int OdAllowIndexServiceModule(const OdString& modulePart) {
    const std::string part = OdNameText(modulePart);
    if (!IsPlainModulePart(part)) return kIllegalName;
    std::lock_guard<std::mutex> lock(g_allowedMutex);
    AllowedModules().insert(part);
    return 0;
}

// ---- OdIndexServiceList ------------------------------------------------------------------------

OdIndexServiceList::OdIndexServiceList()
    : OdCList(static_cast<uint16_t>(sizeof(OdIndexServiceListEntry*)), 4, nullptr) {}

OdIndexServiceList::~OdIndexServiceList() {
    for (uint32_t i = 0; i < GetCount(); ++i) delete EntryAt(i);
    Clear();
}

OdIndexServiceListEntry* OdIndexServiceList::EntryAt(uint32_t position) const {
    OdIndexServiceListEntry* entry = nullptr;
    return OdCList::Get(position, &entry) == 0 ? entry : nullptr;
}

int OdIndexServiceList::Add(const OdString& name, OdIndexService* service) {
    OdIndexService* listed = nullptr;
    if (Find(name, listed) >= 0) return OdERR_INDEX_SERVICE_LISTED;
    auto* entry = new OdIndexServiceListEntry{name, service};
    if (Insert(GetCount(), &entry) != 0) {
        delete entry;
        return kListFull;
    }
    return 0;
}

int OdIndexServiceList::Find(const OdString& name, OdIndexService*& service) const {
    service = nullptr;
    for (uint32_t i = 0; i < GetCount(); ++i) {
        OdIndexServiceListEntry* entry = EntryAt(i);
        if (entry && OdSameName(entry->name, name)) {
            service = entry->service;
            return static_cast<int>(i);
        }
    }
    return -1;
}

void OdIndexServiceList::GetService(uint32_t position, OdIndexService*& service) const {
    OdIndexServiceListEntry* entry = EntryAt(position);
    service = entry ? entry->service : nullptr;
}

void OdIndexServiceList::GetName(uint32_t position, OdString& name) const {
    OdIndexServiceListEntry* entry = EntryAt(position);
    name = entry ? entry->name : OdString();
}

int OdIndexServiceList::Remove(uint32_t position) {
    OdIndexServiceListEntry* entry = nullptr;
    const int rc = OdCList::Get(position, &entry);
    if (rc != 0) return rc;
    const int deleted = Delete(position, 0);
    if (deleted == 0) delete entry;
    return deleted;
}

// ---- OdAdmin: what an administration without services answers ---------------------------------

// An administration without services of its own (a database on a server) has none to give:
// no service and no error, so that preparing index paths goes on without one.
int OdAdmin::GetIndexService(const OdString&, OdIndexService*& service) {
    service = nullptr;
    return 0;
}
int OdAdmin::BeginSessionCollect() { return 0; }
int OdAdmin::EndSessionCollect() { return 0; }
int OdAdmin::CancelSessionCollect() { return 0; }
int OdAdmin::PrepareSessionTransaction(OdTransactionResource*) { return 0; }
int OdAdmin::BeginSessionTransaction(OdTransactionResource*) { return 0; }
int OdAdmin::CommitSessionTransaction(OdTransactionResource*) { return 0; }
int OdAdmin::AbortSessionTransaction(OdTransactionResource*) { return 0; }
int OdAdmin::DeleteSessionTransaction(OdTransactionResource*) { return 0; }

// ---- OdLocalAdmin: loading ---------------------------------------------------------------------

int OdLocalAdmin::OdIndexServiceLibraryName(const OdString& name, OdString& libraryName) {
    libraryName = OdString();
    if (OdSameName(name, kZivName)) {
        libraryName = OdString(static_cast<char*>(DllNameClass('x')));
        return 0;
    }
    if (OdSameName(name, kVerityName)) {
        libraryName = OdString(static_cast<char*>(DllNameClass('v')));
        return 0;
    }
    // The built-in stub has a name of its own that no library file carries.
    if (OdSameName(name, kStubName)) {
        libraryName = kStubName;
        return 0;
    }
    // A configured service: never a default library, only a module part the program allowed.
    const std::string part = ConfiguredModule(name);
    if (!IsPlainModulePart(part) || !IsAllowedModule(part)) return OdERR_INDEX_SERVICE_LOAD;
    const std::string file = std::string("o") + DllNameClass::second_char + part;
    libraryName = OdString(file.c_str());
    return 0;
}

int OdLocalAdmin::LoadIndexService(const OdString& name, OdIndexService*& service) {
    service = nullptr;
    OdString libraryName;
    if (OdIndexServiceLibraryName(name, libraryName) != 0) return OdERR_INDEX_SERVICE_LOAD;
    OdRoot* root = *OdBase::ODAX();
    if (!root) return OdERR_INDEX_SERVICE_LOAD;
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    auto* module = dynamic_cast<OdIndexServiceModule*>(root->FindLoadableModule(libraryName));
    if (!module) {
        module = new OdIndexServiceModule(name, libraryName);
        if (root->AddLoadableModule(module) != 0) {
            delete module;
            return OdERR_INDEX_SERVICE_LOAD;
        }
    }
    service = module->GetService();
    return service ? 0 : OdERR_INDEX_SERVICE_LOAD;
}

int OdLocalAdmin::UnloadIndexService(const OdString& name, OdIndexService* service) {
    OdString libraryName;
    if (OdIndexServiceLibraryName(name, libraryName) != 0) return OdERR_INDEX_SERVICE_UNLOAD;
    OdRoot* root = *OdBase::ODAX();
    if (!root) return OdERR_INDEX_SERVICE_UNLOAD;
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    auto* module = dynamic_cast<OdIndexServiceModule*>(root->FindLoadableModule(libraryName));
    if (!module) return OdERR_INDEX_SERVICE_UNLOAD;
    return module->UngetService(service) == 0 ? 0 : OdERR_INDEX_SERVICE_UNLOAD;
}

int OdLocalAdmin::GetIndexService(const OdString& name, OdIndexService*& service) {
    if (indexServices.Find(name, service) >= 0 && service) return 0;
    int rc = LoadIndexService(name, service);
    if (rc != 0) return rc;
    service->SetBase(base);
    rc = indexServices.Add(name, service);
    if (rc != 0) {
        UnloadIndexService(name, service);
        service = nullptr;
        return rc;
    }
    // A service loaded while a session collect runs joins it.
    if ((collectModes & SessionCollectBit) && service->CanCollect())
        rc = Tolerant(service->BeginTransaction(nullptr));
    return rc;
}

// ---- OdLocalAdmin: sessions --------------------------------------------------------------------

int OdLocalAdmin::OpenIndexSession(const OdString& name, OdIndexService*& service,
                                   unsigned short mode) {
    int rc = GetIndexService(name, service);
    if (rc != 0 || !service) return rc;
    if (service->IsSessionOpen()) return 0;
    DODO* blockFile = nullptr;
    if (flags & OdADMIN_SINGLE_FILE) {
        // Indexes kept in the data file are rebuilt in the reorganisation target. While the
        // run works on the target its root blocks are swapped, so the target is the root block
        // made as one, not the one that happens to be held as the second.
        const uint16_t running = owner ? owner->runningMode : 0;
        OdRootBlock* block = rootBlock.get();
        if ((running & 0x6) && reorgRootBlock && reorgRootBlock->IsReorgTarget())
            block = reorgRootBlock.get();
        if (!block || !block->GetFile()) return kNoDataFile;
        blockFile = block->GetFile();
    }
    OdIndexSessionContext context;
    context.database = base;
    context.blockFile = blockFile;
    context.createFlag = mode;
    {
        CSChecker guard("OdLocalAdmin::OpenIndexSession", OdCSLBucketIndex, base);
        rc = service->OpenSession(&context);
    }
    if (rc == 0) rc = JoinResource(base, service);
    return rc;
}

int OdLocalAdmin::CloseIndexSession(const OdString& name) {
    OdIndexService* service = nullptr;
    if (indexServices.Find(name, service) < 0 || !service) return OdERR_INDEX_SERVICE_CLOSE;
    if (service->IsSessionOpen()) service->CloseSession(nullptr);
    return LeaveResource(base, service);
}

int OdLocalAdmin::IsIndexSessionOpen(const OdString& name) const {
    OdIndexService* service = nullptr;
    if (indexServices.Find(name, service) < 0 || !service) return 0;
    return service->IsSessionOpen() ? 1 : 0;
}

int OdLocalAdmin::CloseIndexServices() {
    int result = 0;
    while (indexServices.GetCount() != 0) {
        OdIndexService* service = nullptr;
        OdString name;
        indexServices.GetService(0, service);
        indexServices.GetName(0, name);
        int rc = 0;
        if (service && service->IsSessionOpen()) {
            rc = service->CloseSession(nullptr);
            if (rc == 0) {
                // A service the resource never listed counts as deregistered.
                rc = LeaveResource(base, service);
                if (rc == kListEnd || rc == kEndOfSet) rc = 0;
            }
        }
        if (result == 0) result = rc;
        const int removed = indexServices.Remove(0);
        if (removed != 0) return result != 0 ? result : removed;
        if (service) {
            rc = UnloadIndexService(name, service);
            if (result == 0) result = rc;
        }
    }
    return result;
}

int OdLocalAdmin::FlushIndexServices() {
    for (uint32_t i = 0; i < indexServices.GetCount(); ++i) {
        OdIndexService* service = nullptr;
        indexServices.GetService(i, service);
        if (service && service->IsSessionOpen()) service->Flush();
    }
    return 0;
}

// ---- OdLocalAdmin: collects and session transactions -------------------------------------------

namespace {

using ServiceStep = int (OdIndexService::*)(OdTransactionResource*);
using ServiceTruth = int (OdIndexService::*)();

// The step on every listed service with an open session that answers the truth, in list order
// while no error occurred; -2999 counts as 0.
int VisitServices(const OdIndexServiceList& list, ServiceTruth truth, ServiceStep step,
                  OdTransactionResource* resource) {
    int result = 0;
    for (uint32_t i = 0; i < list.GetCount() && result == 0; ++i) {
        OdIndexService* service = nullptr;
        list.GetService(i, service);
        if (!service || !service->IsSessionOpen() || !(service->*truth)()) continue;
        result = Tolerant((service->*step)(resource));
    }
    return result;
}

}  // namespace

int OdLocalAdmin::BeginSessionCollect() {
    if (CollectIndex() != 1) return 0;
    if (collectModes & SessionCollectBit) return kNotAllowed;
    const int result = VisitServices(indexServices, &OdIndexService::CanCollect,
                                     &OdIndexService::BeginTransaction, nullptr);
    // The collect counts as begun also when a service failed, so that End or Cancel follows.
    collectModes |= SessionCollectBit;
    return result;
}

int OdLocalAdmin::EndSessionCollect() {
    if (CollectIndex() != 1) return 0;
    if (!(collectModes & SessionCollectBit)) return kNotAllowed;
    const int result = VisitServices(indexServices, &OdIndexService::CanCollect,
                                     &OdIndexService::CommitTransaction, nullptr);
    collectModes &= static_cast<uint16_t>(~SessionCollectBit);
    return result;
}

int OdLocalAdmin::CancelSessionCollect() {
    if (CollectIndex() != 1) return 0;
    if (!(collectModes & SessionCollectBit)) return kNotAllowed;
    const int result = VisitServices(indexServices, &OdIndexService::CanCollect,
                                     &OdIndexService::AbortTransaction, nullptr);
    collectModes &= static_cast<uint16_t>(~SessionCollectBit);
    return result;
}

int OdLocalAdmin::PrepareSessionTransaction(OdTransactionResource* resource) {
    return VisitServices(indexServices, &OdIndexService::HasTransactions,
                         &OdIndexService::PrepareTransaction, resource);
}

int OdLocalAdmin::BeginSessionTransaction(OdTransactionResource* resource) {
    return VisitServices(indexServices, &OdIndexService::HasTransactions,
                         &OdIndexService::BeginTransaction, resource);
}

int OdLocalAdmin::CommitSessionTransaction(OdTransactionResource* resource) {
    return VisitServices(indexServices, &OdIndexService::HasTransactions,
                         &OdIndexService::CommitTransaction, resource);
}

int OdLocalAdmin::AbortSessionTransaction(OdTransactionResource* resource) {
    return VisitServices(indexServices, &OdIndexService::HasTransactions,
                         &OdIndexService::AbortTransaction, resource);
}

int OdLocalAdmin::DeleteSessionTransaction(OdTransactionResource* resource) {
    return VisitServices(indexServices, &OdIndexService::HasTransactions,
                         &OdIndexService::DeleteTransaction, resource);
}
