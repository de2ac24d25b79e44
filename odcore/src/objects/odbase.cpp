#include <odcore/odbase.h>

#include <odcore/odchecker.h>
#include <odcore/odconfigstore.h>
#include <odcore/odconnect.h>
#include <odcore/odexcept.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odinit.h>
#include <odcore/odtransaction.h>

#include <odbasics/oderror.h>
#include <odsys/odthreadmgr.h>
#include <odtypes/odtypemgr.h>

#include "odbasenames.h"

namespace {

// The handle's own manager: the kernel's level when it has more than its single section,
// otherwise the level without sections and lock.
uint32_t HandleLevel() {
    OdThreadMgr* kernel = OdRoot::ThreadMgr();
    if (!kernel) return OdThreadMgr::GetAllCS();
    const uint32_t level = kernel->GetConcurrencyLevel();
    return level > OdThreadMgr::GetOneCS() ? level : OdThreadMgr::GetNoneCS();
}

OdConfigStore* Config() {
    OdRoot* root = *OdRoot::RootCell();
    return root ? root->GetConfig() : nullptr;
}

// A setting of a remote connection: [servers/<server>] first, then the root section.
template <typename T>
void ServerSetting(const char* key, const OdString& server, T& value) {
    OdConfigStore* config = Config();
    if (!config) return;
    const OdString section[3] = {OdString("servers"), server, OdString()};
    if (config->Get(OdString(key), value, section) == 0) return;
    config->Get(OdString(key), value);
}

}  // namespace

OdBase::OdBase() {
    typeMgr = new OdTypeMgr(5);
    excMgr = new OdExcMgr(this);
    threadMgr = new OdThreadMgr(nullptr, HandleLevel());
}

OdBase::~OdBase() {
    if (state != OdINITIALIZED) DisConnect();
    // Closing deregistered the database from every transaction; what is left of the own
    // transaction goes with the handle.
    delete ownTransaction;
    ownTransaction = nullptr;
    delete excMgr;
    excMgr = nullptr;
    delete typeMgr;
    typeMgr = nullptr;
    delete threadMgr;
    threadMgr = nullptr;
}

OdRoot** OdBase::ODAX() { return OdRoot::RootCell(); }

int OdBase::SetClientName(const OdString& name) {
    clientName = name;
    return 0;
}

int OdBase::KindMask() const {
    if (IsMasterDict()) return OdKIND_MASTERDICT;
    if (IsDictionary()) return OdKIND_DICTIONARY;
    if (IsWorkspace()) return OdKIND_WORKSPACE;
    return OdKIND_BASE;
}

int OdBase::Connect(const OdString& serverName) {
    OdRoot* root = *ODAX();
    if (!root) return OdERR_NOT_INITIALIZED;
    MTXChecker lock("OdBase::Connect", 1, this);
    if (state == OdCONNECTED) return OdERR_ALREADY_CONNECTED;
    if (state == OdOPENED) return OdERR_ALREADY_OPENED;

    if (clientName.IsEmpty()) SetClientName(root->GetDefaultClientName());
    server = serverName;
    physicalServer = serverName;
    if (serverName.IsEmpty()) {
        physicalServer = OdString("LOCAL");
    } else if (OdConfigStore* config = Config()) {
        const OdString section[3] = {OdString("servers"), serverName, OdString()};
        config->Get(OdString("name"), physicalServer, section);
    }

    // Split "<protocol>$<server>" or "<protocol>@<host>"; a bare name speaks "ODAX".
    OdString protocol("ODAX");
    int separator = physicalServer.Find('$', 0, 0x10);
    if (separator < 0) separator = physicalServer.Find('@', 0, 0x10);
    if (separator >= 0) {
        const OdString word = physicalServer.Left(static_cast<uint16_t>(separator));
        if (!OdSameName(word, OdString("ODAX")) && IsDictionary()) {
            // Dictionaries always live on an ODAX server: the whole text names it.
            protocol = OdString("ODAX");
        } else {
            protocol = word;
            physicalServer = physicalServer.Copy(static_cast<uint16_t>(separator + 1));
        }
    }

    int result = 0;
    if (OdSameName(physicalServer, OdString("LOCAL")) && OdSameName(protocol, OdString("ODAX"))) {
        commMode = OdCM_LOCAL;
        delete except;
        except = new OdLocalExcept(this);
    } else {
        commMode = OdCM_CLIENT;
        if (!connectionFactory) {
            int error = 0;
            connectionFactory = OdGetConnectionFactory(protocol, error);
            if (error != 0) {
                delete connectionFactory;
                connectionFactory = nullptr;
                return error;
            }
        }
        if (OdSameName(clientName, OdString("client"))) ServerSetting("clientName", serverName, clientName);
        OdString service("odax");
        OdString protocolName("tcp");
        int32_t timeOut = 30;
        ServerSetting("service", serverName, service);
        ServerSetting("protocol", serverName, protocolName);
        ServerSetting("timeOut", serverName, timeOut);

        connection = connectionFactory->MakeConnection(this);
        result = connection ? connection->Connect(clientName, physicalServer, service, protocolName,
                                                  timeOut)
                            : OdERR_MODULE_ENTRY;
        if (result == 0) {
            except = connectionFactory->MakeExcept(this);
        } else {
            delete connection;
            connection = nullptr;
            delete connectionFactory;
            connectionFactory = nullptr;
        }
    }
    if (result == 0) state = OdCONNECTED;
    return result;
}

int OdBase::DisConnect() {
    if (state == OdOPENED) Close();
    MTXChecker lock("OdBase::DisConnect", 1, this);
    if (state == OdINITIALIZED) return OdERR_NOT_CONNECTED;
    state = OdINITIALIZED;
    delete connection;
    connection = nullptr;
    delete except;
    except = nullptr;
    delete connectionFactory;
    connectionFactory = nullptr;
    physicalServer = OdString();
    return 0;
}

int OdBase::Open(const OdString&, unsigned short, OdClassDict*, unsigned short) {
    return OdERR_NOT_IMPLEMENTED;
}

int OdBase::Close() {
    if (except) except->DisableFurtherEvents();
    MTXChecker lock("OdBase::Close", 1, this);
    if (state != OdOPENED) return OdERR_NOT_OPENED;
    OdRoot* root = *ODAX();
    const OdTransaction* previous = root ? root->SetCurrentTransaction(nullptr) : nullptr;
    // The administration object, the transaction resources and the storage transaction manager
    // of an open database are closed here once the opening of databases makes them.
    state = OdCONNECTED;
    if (root) {
        root->ReleaseBase(this);
        root->SetCurrentTransaction(previous);
    }
    return 0;
}

// ---- error mapping -----------------------------------------------------------------------------

void OdBase::RecordBaseError(int code) {
    if (lastBaseError == 0 || code == 0) lastBaseError = code;
}

int OdBase::MapOperationalErrorCodes(int code) {
    RecordBaseError(code);
    switch (code) {
        case -2018: return -2017;
        case -332: return -2032;
        case -331: case -326: case -325: return -2099;
        case -324: return -2017;
        case -322: return -2030;
        case -321: return -2032;
        case -314: return -2032;
        case -313: return -2034;
        case -305: return -2040;
        case 313: return 2034;
        default: return code;
    }
}

int OdBase::MapFileErrorCodes(int code) {
    RecordBaseError(code);
    switch (code) {
        case -2018: return -2017;
        case -333: return -2038;
        case -332: return -2039;
        case -322: return -2030;
        case -321: return -2032;
        case -317: return -2039;  // a file of the database that is no database file
        case -316: return -2032;
        case -314: return -2032;
        case -313: return -2034;
        case -312: return -2033;
        case -309: case -308: case -307: case -306: case -305: return -2032;
        case -304: case -303: case -302: return -2031;
        case -301: return -2035;
        case 313: return 2034;
        default: return code;
    }
}

// ---- what objects, references and sets ask of their database ----------------------------------

OdTransaction* OdBase::CurrentTransaction() const {
    OdRoot* root = *OdRoot::RootCell();
    OdTransaction* current = root ? root->CurrentTransaction() : nullptr;
    return current ? current : ownTransaction;
}

OdTransactionResource* OdBase::CurrentTransactionResource() const {
    OdTransaction* current = CurrentTransaction();
    return current ? current->GetResource(this) : nullptr;
}

int OdBase::GetTransactionResource(OdTransactionResource*& resource, int position) {
    CSChecker guard("OdBase::GetTransactionResource", OdCSOdMgr, this);
    if (position < 0) {
        resource = nullptr;
        return ODVA_ERR_INDEX;
    }
    return transactionResources.GetAt(static_cast<uint32_t>(position), resource);
}

int OdBase::AddTransactionResource(OdTransactionResource* resource) {
    CSChecker guard("OdBase::AddTransactionResource", OdCSOdMgr, this);
    return transactionResources.Append(resource);
}

int OdBase::RemoveTransactionResource(OdTransactionResource* resource) {
    CSChecker guard("OdBase::RemoveTransactionResource", OdCSOdMgr, this);
    return transactionResources.Remove(resource);
}

OdLockSpec* OdBase::GetDefaultLock() const {
    OdTransactionResource* resource = CurrentTransactionResource();
    return resource ? resource->GetLockSpec() : nullptr;
}

OdWatchSpec* OdBase::GetDefaultWatch() const {
    CSChecker guard("OdBase::SetDefaultWatch", OdCSDefaults, this);
    OdTransactionResource* resource = CurrentTransactionResource();
    OdWatchSpec* spec = resource ? resource->GetWatchSpec() : nullptr;
    if (spec) {
        // Each object that watches with the default becomes the target itself.
        spec->method = OdMethodRef();
        spec->watcherKey = 0;
    }
    return spec;
}

int OdBase::SetDefaultLock(OdLockSpec* spec) {
    OdTransactionResource* resource = CurrentTransactionResource();
    return resource ? resource->SetLockSpec(spec) : OdERR_NO_TRANS_RESOURCE;
}

int OdBase::SetDefaultWatch(OdWatchSpec* spec) {
    OdTransactionResource* resource = CurrentTransactionResource();
    return resource ? resource->SetWatchSpec(spec) : OdERR_NO_TRANS_RESOURCE;
}

// ---- handle transactions -----------------------------------------------------------------------

namespace {

bool HandleTransactions() {
    OdRoot* root = *OdRoot::RootCell();
    return root && root->GetTransactionBehavior() == OdHANDLE_TRANSACTIONS;
}

}  // namespace

OdTransaction* OdBase::SetCurrentTransaction(OdTransaction* transaction) {
    OdRoot* root = *ODAX();
    if (!root) return nullptr;
    return const_cast<OdTransaction*>(root->SetCurrentTransaction(transaction));
}

OdTransaction* OdBase::SetOwnTransaction(OdTransaction* transaction) {
    OdTransaction* previous = ownTransaction;
    ownTransaction = transaction;
    return previous;
}

OdTransaction* OdBase::OwnTransaction() {
    if (!ownTransaction) {
        ownTransaction = new OdTransaction();
        ownTransaction->RegisterResource(this, nullptr);
    }
    return ownTransaction;
}

void OdBase::ApplyTransProps(const OdTransProps* properties) {
    if (!properties) return;
    OdTransaction* transaction = CurrentTransaction();
    if (!transaction) return;
    transaction->SetUseShadowIndexes(properties->useShadowIndexes);
    transaction->SetRefreshOnAbort(properties->refreshOnAbort);
    transaction->SetCheckPoint(properties->checkPoint);
}

int OdBase::BeginTransaction(const OdTransProps* properties) {
    MTXChecker lock("OdBase::BeginTransaction", 1, this);
    if (!HandleTransactions()) return OdERR_WRONG_TRANS_API;
    OdTransactionResource* resource = CurrentTransactionResource();
    if (!resource) return OdERR_NO_TRANS_RESOURCE;
    const bool nested = resource->GetLevel() > 0;
    if (nested) {
        if (!resource->IsShadow()) return OdERR_BATCH_NOT_NESTED;
        if (properties && properties->useShadowIndexes == 0) return OdERR_NESTED_BATCH_IN_SHADOW;
    }
    ApplyTransProps(properties);
    // Applying may have replaced the resource (another kind at level 0).
    resource = CurrentTransactionResource();
    if (!resource) return OdERR_NO_TRANS_RESOURCE;
    int result = resource->Begin();
    if (result >= 0 && nested && properties &&
        (properties->refreshOnAbort != resource->GetRefreshOnAbort() ||
         properties->checkPoint != resource->GetCheckPoint()))
        result = OdWARN_NESTED_PROPS_IGNORED;
    return result;
}

int OdBase::CommitTransaction() {
    MTXChecker lock("OdBase::CommitTransaction", 1, this);
    if (!HandleTransactions()) return OdERR_WRONG_TRANS_API;
    OdTransactionResource* resource = CurrentTransactionResource();
    return resource ? resource->Commit() : OdERR_NO_TRANS_RESOURCE;
}

int OdBase::AbortTransaction() {
    MTXChecker lock("OdBase::AbortTransaction", 1, this);
    if (!HandleTransactions()) return OdERR_WRONG_TRANS_API;
    OdTransactionResource* resource = CurrentTransactionResource();
    return resource ? resource->Abort() : OdERR_NO_TRANS_RESOURCE;
}

int OdBase::TransactionLevel() {
    MTXChecker lock("OdBase::TransactionLevel", 0, this);
    if (!HandleTransactions()) return OdERR_WRONG_TRANS_API;
    OdTransactionResource* resource = CurrentTransactionResource();
    return resource ? resource->GetLevel() : 0;
}

int OdBase::QueueDelete(OdObject* object) {
    OdTransactionResource* resource = CurrentTransactionResource();
    return resource ? resource->DeleteObject(object) : OdERR_NO_TRANS_RESOURCE;
}

void OdBase::CheckForEvent() {
    MTXChecker lock("OdBase::CheckForEvent", 1, this);
    if (connection) connection->CheckForEvent();
}

int OdBase::_BeginTransaction() {
    if (HandleTransactions()) return BeginTransaction(nullptr);
    OdTransaction* transaction = CurrentTransaction();
    return transaction ? transaction->Begin() : OdERR_NO_TRANS_RESOURCE;
}

int OdBase::_CommitTransaction() {
    if (HandleTransactions()) return CommitTransaction();
    OdTransaction* transaction = CurrentTransaction();
    return transaction ? transaction->Commit() : OdERR_NO_TRANS_RESOURCE;
}

int OdBase::_AbortTransaction() {
    if (HandleTransactions()) return AbortTransaction();
    OdTransaction* transaction = CurrentTransaction();
    return transaction ? transaction->Abort() : OdERR_NO_TRANS_RESOURCE;
}

int OdBase::_TransactionLevel() {
    if (HandleTransactions()) return TransactionLevel();
    OdTransaction* transaction = CurrentTransaction();
    return transaction ? transaction->GetLevel() : OdERR_NO_TRANS_RESOURCE;
}

// Both belong to the administration object, which the storage manager creates when it opens the
// database; this handle never has one yet (Open answers -2999), so there is neither. An open
// dictionary is its own dictionary.
OdClassDict* OdBase::GetDictionary() const {
    if (state != OdOPENED) return nullptr;
    return const_cast<OdBase*>(this)->cast2OdClassDict();
}

OdMgr* OdBase::GetMgr() const { return nullptr; }
