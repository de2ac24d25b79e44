/*
 * Finds the client library for a protocol, loads it and asks it for a connection factory; the
 * base-class methods beside it mostly just refuse the request. The lookup needs an initialized
 * root with a library manager, which holds the modules by file name. The first step that fails
 * ends it with a null factory and the reason in error.
 */
#include <odcore/odconnect.h>

#include <odcore/odbase.h>
#include <odcore/odinit.h>
#include <odcore/odmodule.h>

#include "odbasenames.h"

#include <odbasics/dllname.h>
#include <odbasics/oderror.h>
#include <odbasics/odloader.h>

OdCommunication::~OdCommunication() = default;
OdConnectionFactory::~OdConnectionFactory() = default;
OdBaseConnection::~OdBaseConnection() = default;

namespace {
constexpr int kNotServed = -2999;  // "not yet implemented"
}  // namespace

int OdBaseConnection::AnnounceResource(OdTransaction*, OdTransactionResource*) { return kNotServed; }
int OdBaseConnection::EndResource(OdTransactionResource*) { return kNotServed; }
int OdBaseConnection::BeginLevel(OdTransactionResource*) { return kNotServed; }
int OdBaseConnection::CommitLevel(OdTransactionResource*) { return kNotServed; }
int OdBaseConnection::AbortLevel(OdTransactionResource*) { return kNotServed; }
// Both out parameters are nulled before the refusal, so a caller never goes on with stale
// pointers.
int OdBaseConnection::OpenDatabase(OdBase*, const OdString&, unsigned short, unsigned short,
                                   OdAdmin*& admin, TransactionManager*& transactions) {
    admin = nullptr;
    transactions = nullptr;
    return kNotServed;
}
// Closing answers 0 although opening is refused with -2999, so cleaning up after a refused open
// adds no second error.
int OdBaseConnection::CloseDatabase(OdBase*) { return 0; }

OdLocalBucket* OdConnectionFactory::MakeServBucket(OdLocalBucket*) {
    ODAX_assert("0 && \"unimplemented OdConnectionFactory::MakeServBucket called\"",
                "src/odcomfac", 158);
    return nullptr;
}

OdAdmin* OdConnectionFactory::MakeServAdmin(OdBase*, uint16_t) {
    ODAX_assert("0 && \"unimplemented OdConnectionFactory::MakeServAdmin called\"",
                "src/odcomfac", 165);
    return nullptr;
}

OdConnectionFactory* OdGetConnectionFactory(const OdString& protocol, int& error) {
    error = 0;
    OdRoot* root = *OdBase::ODAX();
    if (!root || !root->GetDllManager()) {
        error = OdERR_NOT_INITIALIZED;
        return nullptr;
    }
    const bool odax = OdSameName(protocol, OdString("ODAX"));
    // Library and entry name hang on the same flag and must stay paired: ODAX takes 'p' with
    // GetClientCommFactory, any other protocol 'g' with GetGatewayClientFactory.
    DllNameClass name = odax ? DllNameClass('p', 1) : DllNameClass('g');
    const char* entryName = odax ? "GetClientCommFactory" : "GetGatewayClientFactory";
    const OdString fileName(static_cast<char*>(name));

    OdDllManager* manager = root->GetDllManager();
    OdLoadableModule* module = manager->GetLoadable(fileName);
    if (!module) {
        module = new OdConnectionFactoryModule(fileName);
        // Registered before Load runs, so a module that fails to load is already with the manager
        // and is not deleted here.
        manager->RegisterDll(module);
    }
    error = module->Load();
    if (error != 0) return nullptr;

    void* entry = nullptr;
    error = OdDynamicLoader::GetEntryPoint(entryName, module->GetHandle(), entry);
    if (error != 0) return nullptr;
    // The cast is unchecked: the exported function must really have this signature, or the call is
    // undefined.
    OdConnectionFactory* factory = reinterpret_cast<OdGetClientCommFactoryEntry>(entry)(protocol);
    // A library that answers without a factory cannot connect; report it instead of letting the
    // handle use a null factory.
    if (!factory) error = OdERR_MODULE_ENTRY;
    return factory;
}
