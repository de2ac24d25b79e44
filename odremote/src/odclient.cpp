// The server's client record: routing of requests, the authentication gate, and the services of
// the client object (connect, authenticate, echo, transactions, clients, thread count,
// properties, server configuration).
#include <odremote/odclient.h>

#include <odremote/oddbmgr.h>
#include <odremote/odservedclients.h>
#include <odremote/odmainserver.h>
#include <odremote/odremotebucket.h>
#include <odremote/odservicecodes.h>
#include <odremote/odsrvauth.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odremote/odauth.h>
#include <odremote/odcommjob.h>
#include <sodium.h>
#include <odcore/odchecker.h>
#include <odcore/odcomreg.h>
#include <odcore/odcomregmgr.h>
#include <odcore/odinit.h>
#include <odcore/odnote.h>
#include <odcore/odset.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>
#include <odcore/smartmemqueue.h>

#include <odbasics/memfile.h>
#include <odbasics/odstream.h>
#include <odtypes/odblob.h>
#include <odtypes/odtypemgr.h>

#include <memory>
#include "odsrvutil.h"

namespace {

// Results below go to the client in the reply, as a rule. kLinkBroken differs: Authenticate hands
// it back as its own return value, so it reaches the caller of HandleRequest and not the client.
constexpr int kLinkBroken = -2506;
constexpr int kNotAvailable = -2516;
constexpr int kVersionMismatch = -2509;
constexpr int kNotLoggedIn = -2308;
constexpr int kLoginFailed = -2309;
constexpr int kNoRight = -2310;
constexpr int kNoTransaction = -4004;
constexpr int kNotOpened = -2008;
constexpr int kLostData = -2504;
constexpr int kIllegalCall = -2998;
// Failed authentications after which a client is sent away.
constexpr int kMaxFailures = 3;



}  // namespace

// The client creates and owns its communication object, while the database table and the main
// server are merely pointed to. The process id becomes logIn.number, the key under which the
// served-clients directory knows this client and its transactions.
OdClient::OdClient(Communication* channel, OdDBMgr* t, OdTypeMgr* typeMgr, odremote::OdMainServer* server,
                   uint32_t pid)
    : OdProcess(channel, server, pid),
      table(t),
      comm(new odremote::OdCommServer(typeMgr, channel)),
      mainServer(server) {
    logIn.number = pid;
}

// Turns the password field of a log-in into clear text in one of two ways. If the authentication
// left a session key, the field is opened with that key and the message id. Without a key, the
// field is taken as it stands, provided the peer's identity carries a user id of 0 or more.
// Otherwise the log-in is refused with the value of kLoginFailed.
int OdClient::OpenLoginPassword(const OdString& field, uint16_t messageId, OdString& clear) {
    unsigned char key[32];
    if (OdAuthLoginKey(this, key) == 0) {
        std::string password;
        const int r = OdLoginOpen(key, messageId, odremote::TextOf(field), password);
        // The key is wiped before the result is looked at, so it leaves the stack on the failure
        // path as well.
        sodium_memzero(key, sizeof key);
        if (r != 0) return r;
        clear = OdString(password.c_str());
        sodium_memzero(password.data(), password.size());
        return 0;
    }
    std::string name;
    int role = 0;
    int64_t uid = -1;
    // PEER identities carry the peer's user id; SCRAM ones -1.
    if (OdAuthIdentity(this, name, role, uid) == 0 && uid >= 0) {
        clear = field;
        return 0;
    }
    return -2309;
}

// The order matters. CloseDB still uses comm and, through SetUser, writes the client's record in
// the directory again, so it must run before ForgetClient and before comm is deleted. Closing and
// dropping the entry happen inside the database manager's critical section, which is left before
// the rest is torn down.
OdClient::~OdClient() {
    {
        CSChecker section("OdClient::~OdClient", OdCSDBManager, OdRoot::ThreadMgr());
        if (entry) CloseDB(entry->GetId());
        delete entry;
        entry = nullptr;
    }
    transactions.clear();
    OdServedClientDirectory::Instance().ForgetClient(logIn.number);
    OdServerAuthForget(this);
    delete comm;
    comm = nullptr;
}

// The text lives in a buffer of the calling thread. The pointer stays good until the same thread
// calls this again, for whichever client, so a caller that needs it longer must copy it.
const char* OdClient::GetProcessInfo() {
    thread_local std::string text;
    text = odremote::TextOf(clientName);
    return text.c_str();
}

// Logs the user out and then gives up the entry. If id is not that of the open entry, handle is
// null: the log-out is skipped and the client keeps its user, but the request still goes on to
// OdCloseClientDB. A caller must hold what guards the entry, as the destructor does with the
// critical section.
int OdClient::CloseDB(int16_t id) {
    const int16_t verbose = mainServer ? mainServer->GetVerbose() : 0;
    // The base is fetched first because the log-out needs its administration, and because entry
    // may be null once the close is done.
    OdBase* handle = entry && entry->GetId() == id ? entry->GetBase() : nullptr;
    // The client's log-in to the database ends with its use of it: its rights records go.
    if (handle && logIn.userId != 0)
        if (auto* local = dynamic_cast<OdLocalAdmin*>(handle->GetAdmin())) local->LogOut(&logIn);
    if (handle) {
        logIn.userId = 0;
        logIn.loginName = OdString();
        SetUser(OdString(), -3);
    }
    const int result = OdCloseClientDB(table, entry, id, verbose);
    // A null entry is the sign that the database was really given up. Only then are the
    // transaction table emptied and the channel's base reset. The old handle is just compared
    // here, not followed, since the base may be gone.
    if (!entry) {
        ForgetGiven();
        transactions.clear();
        if (handle && comm->GetDatabase() == handle) comm->SetBase(nullptr);
    }
    return result;
}

// The user's name and number should be changed through here, so that the directory gets the new
// values at once.
void OdClient::SetUser(const OdString& name, int16_t id) {
    userName = name;
    userId = id;
    NoteInDirectory();
}

// Builds a whole new record from the present fields each time, so it has to be called again after
// one of them changes. A client counts as administrator either by its authentication (admin) or by
// the number of its database user.
void OdClient::NoteInDirectory() const {
    OdStateClient noted;
    noted.number = logIn.number;
    noted.name = clientName;
    noted.userName = userName;
    noted.user = userId;
    noted.administrator = admin || userId == OdUSER_ADMINISTRATOR;
    OdServedClientDirectory::Instance().NoteClient(noted);
}

// Answers a request that carries nothing but a result code. Unread parts of the request are given
// up by EndReading, so refusals can call this without having read the arguments.
int OdClient::Reply(int code) {
    // The request's own return field means nothing: only its end matters here.
    comm->EndReading();
    const int r = comm->StartWriting(nullptr, 0);
    if (r != 0) return r;
    return comm->WriteReply(code);
}

bool OdClient::BytesRemain() { return comm->GetLength() > 0; }

// Looks in this client's own table alone, so a number given to another client is not found here
// and yields null.
OdTransaction* OdClient::FindTransaction(uint32_t number) const {
    auto found = transactions.find(number);
    return found == transactions.end() ? nullptr : found->second;
}

// The list of client services that HandleRequest refuses without the admin flag. The default is
// false, so a new service that needs the right must be added here, or each authenticated client
// may call it.
bool OdClient::NeedsAdmin(uint16_t service) const {
    switch (service) {
        case OdSC_DELETE_DATABASE:
        case OdSC_RECOVER_DATABASE:
        case OdSC_REORG_DATABASE:
        case OdSC_CONVERT_DATABASE:
        case OdSC_UPDATE_DATABASE:
        case OdSC_REINDEX_DATABASE:
        case OdSC_VERSALL_DATABASE:
        case OdSC_EXTERNAL_BACKUP:
        case OdSC_DEFRAGMENT_DATABASE:
        case OdSC_COPY_DATABASE:
        case OdSC_REMOVE_DATABASE_LOCK_FILE:
        case OdSC_GET_CLIENT_NAMES:
        case OdSC_ADJUST_SERVER_THREADS:
        case OdSC_GET_SERVER_CONFIGURATION:
        case OdSC_SET_SERVER_CONFIGURATION:
            return true;
        default:
            return false;
    }
}

// ---- routing ---------------------------------------------------------------------------------------

int OdClient::HandleRequest(odremote::OdMainServer*, int& result) {
    result = 0;
    uint16_t kind = 0;
    uint32_t objectId = 0;
    int r = comm->GetComRegId(kind, objectId);
    if (r != 0) return r;
    const uint16_t service = comm->Servicecode();

    // Nothing but the conversation itself runs before the client is known.
    if (!authenticated && !(kind == OdCR_CLIENT && (service == OdSC_CONNECT ||
                                                    service == OdSC_AUTHENTICATE ||
                                                    service == OdSC_DISCONNECT))) {
        result = kNotLoggedIn;
        return Reply(result);
    }
    if (kind == OdCR_CLIENT && NeedsAdmin(service) && !admin) {
        result = kNoRight;
        return Reply(result);
    }
    // The header's transaction field names one of this client's own transactions, or none.
    if (OdCommJob* job = odremote::OdCommunication::Job(); job && job->transID != 0) {
        OdTransaction* transaction = FindTransaction(job->transID);
        if (!transaction) {
            result = kNoTransaction;
            return Reply(result);
        }
        if (OdRoot* root = *OdRoot::RootCell()) root->SetCurrentTransaction(transaction);
    }

    // The deferred writes of a transaction go to the client object, whatever they address.
    if (service == OdSC_CSTORE || service == OdSC_TRANSMIT_COLLECTION)
        return DeferredWrites(service, result);
    if (kind != OdCR_CLIENT) {
        // The served objects of the open database (administration, buckets, cursors).
        OdComReg* object = nullptr;
        // The object id is resolved by the communication object. A clean return with a null object
        // is treated like an unknown service, so the code below can rely on a real object.
        r = comm->GetService(objectId, object);
        if (r != 0 || !object) {
            result = r != 0 ? r : kNotAvailable;
            return Reply(result);
        }
        // A class storage is served by the executor of the bucket requests.
        if (auto* bucket = dynamic_cast<OdLocalBucket*>(object)) {
            OdServBucket served(bucket);
            return served.Serve(comm, result);
        }
        return object->Serve(comm, result);
    }

    switch (service) {
        case OdSC_ECHO: return Echo(result);
        case OdSC_CONNECT: return Connect(result);
        case OdSC_DISCONNECT:
            // A disconnect gets no reply: the request is read to its end and that is all.
            comm->EndReading();
            return 0;
        case OdSC_OPEN_DATABASE: return OpenDB(result);
        case OdSC_CLOSE_DATABASE: return CloseDatabase(result);
        case OdSC_CHECK_FOR_EVENT: return Reply(result = 0);
        case OdSC_BEGIN_TRANSACTION:
        case OdSC_COMMIT_TRANSACTION:
        case OdSC_ABORT_TRANSACTION: return Transactions(service, result);
        case OdSC_REGISTER_TRANSACTION: return Register(result);
        case OdSC_DEREGISTER_TRANSACTION: return Deregister(result);
        case OdSC_DELETE_DATABASE: return DeleteDB(result);
        case OdSC_RECOVER_DATABASE: return RecoverDB(result);
        case OdSC_REORG_DATABASE: return ReorgDB(result);
        case OdSC_CONVERT_DATABASE: return ConvertDB(result);
        case OdSC_UPDATE_DATABASE: return UpdateDB(result);
        case OdSC_REINDEX_DATABASE: return ReIndexDB(result);
        case OdSC_VERSALL_DATABASE: return VersAllDB(result);
        case OdSC_EXTERNAL_BACKUP: return ExternalBackup(result);
        case OdSC_DEFRAGMENT_DATABASE: return DefragmentDB(result);
        case OdSC_MAP_NAME: return MapName(result);
        case OdSC_IS_ODAX_FILE: return IsODAXFile(result);
        case OdSC_COPY_DATABASE: return CopyDB(result);
        case OdSC_GET_LOCK_FILE_INFO: return GetLFInfo(result);
        case OdSC_REMOVE_DATABASE_LOCK_FILE: return RemoveLF(result);
        case OdSC_GET_NUMBER_OF_CLIENTS: return NumClients(result);
        case OdSC_GET_CLIENT_NAMES: return ClientNames(result);
        case OdSC_ADJUST_SERVER_THREADS: return ThreadCount(result);
        case OdSC_AUTHENTICATE: return Authenticate(result);
        case OdSC_PROPERTIES: return Properties(result);
        case OdSC_GET_SERVER_CONFIGURATION:
        case OdSC_SET_SERVER_CONFIGURATION: return ServerConfiguration(service, result);
        default: return Reply(result = kNotAvailable);
    }
}

// ---- connect and authenticate -------------------------------------------------------------------------

int OdClient::Connect(int& result) {
    uint16_t version = 0;
    OdString name;
    int r = comm->GetData(&version, odremote::kTypeWord, 1);
    if (r == 0) r = comm->GetData(&name, odremote::kTypeString, 1);
    // The type is sent by versions above 7 only. Version 7 keeps the default 1, and older ones get
    // 0.
    uint16_t type = 1;
    if (r == 0 && version > 7) r = comm->GetData(&type, odremote::kTypeWord, 1);
    else if (version < 7) type = 0;
    int16_t handle = 0;
    if (r == 0 && version > 54) r = comm->GetData(&handle, odremote::kTypeShort, 1);
    if (r != 0) {
        comm->EndReading();
        return r;
    }
    comm->EndReading();
    // These are stored before the version is checked, so a client refused for its version has them
    // set too.
    clientVersion = version;
    clientType = type;
    clientName = name;
    connectionHandle = handle;

    r = comm->StartWriting(nullptr, 0);
    if (r != 0) return r;
    const uint16_t ownVersion = odremote::OdCommunication::OwnProtocolVersion();
    const uint16_t ownType = odremote::OdCommunication::GetProtocolType();
    if (version > 4) r = comm->PutData(&ownVersion, odremote::kTypeWord, 1);
    if (r == 0 && version > 7) r = comm->PutData(&ownType, odremote::kTypeWord, 1);
    result = 0;
    // A version that is too old still gets the full reply with kVersionMismatch, but the log-in
    // part below is skipped and the client stays as it was.
    if (version < OdMIN_CLIENT_VERSION) result = kVersionMismatch;
    else hostName = OdString(NamePartnersHost());
    if (r == 0 && version > 54) r = comm->PutData(&handle, odremote::kTypeShort, 1);
    if (r != 0) {
        comm->AbortWriting();
        return r;
    }
    if (result == 0) {
        // With native authentication, clients below version 1285 are tried as guests, and newer
        // ones get OdWARN_LOGIN_REQUIRED and must go on with Authenticate. A client already
        // authenticated keeps its state and gets 0.
        if (mainServer->NativeAuth()) {
            if (!authenticated) {
                if (version < 1285) {
                    result = OdServerGuestLogin();
                    if (result == 0) authenticated = true;
                } else {
                    result = OdWARN_LOGIN_REQUIRED;
                }
            }
        } else if (OdServerPeerIsOwnUser(channel)) {
            authenticated = true;
            admin = true;
        } else {
            result = kNotLoggedIn;
        }
    }
    return comm->WriteReply(result);
}

// Runs one round of the log-in conversation: a token and a done flag come in, and a token and a
// flag go back. A result of 0 with done still 0 leaves the client unauthenticated and waiting for
// its next token. Authentication and the admin flag are set together, and just when the check
// succeeds and is done.
int OdClient::Authenticate(int& result) {
    OdBlob token;
    uint32_t done = 0;
    int r = comm->GetData(&token, odremote::kTypeBlob, 1);
    if (r == 0) r = comm->GetData(&done, odremote::kTypeDWord, 1);
    comm->EndReading();
    if (r != 0) return r;
    bool dropClient = false;
    // Here the conversation is answered as finished, but authenticated is not touched: Connect has
    // already decided it.
    if (!mainServer->NativeAuth()) {
        result = 0;
        done = 1;
    } else if (authenticated) {
        // A second conversation on a known connection changes nothing.
        result = 0;
        done = 1;
    } else {
        bool isAdmin = false;
        result = OdServerAuthCheck(this, token, done, isAdmin);
        if (result == 0 && done) {
            authenticated = true;
            admin = isAdmin;
        } else if (result != 0) {
            result = kLoginFailed;
            done = 1;
            // A failed round sends an empty token and one common code, so the client does not
            // learn the check's own result.
            token = OdBlob();
            // The failures add up over the client's life. With the limit of 3, the first two are
            // answered and the client may try again; the third sets dropClient.
            if (++failures >= kMaxFailures) dropClient = true;
        }
        if (mainServer->GetVerbose() > 1 && done && mainServer->Console())
            mainServer->Console()->printf(result == 0 ? " Login successfull " : " Login denied ");
    }
    r = comm->StartWriting(nullptr, 0);
    if (r == 0) r = comm->PutData(&token, odremote::kTypeBlob, 1);
    if (r == 0) r = comm->PutData(&done, odremote::kTypeDWord, 1);
    if (r != 0) {
        comm->AbortWriting();
        return r;
    }
    r = comm->WriteReply(result);
    // The refusal is written first and the broken link reported afterwards, so the client still
    // gets its answer. kLinkBroken then replaces whatever the writing returned.
    return dropClient ? kLinkBroken : r;
}

// ---- echo, transactions ---------------------------------------------------------------------------------

int OdClient::Echo(int& result) {
    MemFile body(0, 64);
    uint32_t length = comm->GetLength();
    int r = length > 0 ? comm->GetDataMf(&body, length, 0) : 0;
    comm->EndReading();
    if (r != 0) return r;
    if (mainServer->GetVerbose() > 2 && mainServer->Console())
        mainServer->Console()->printf("Size=%lu", static_cast<unsigned long>(length));
    r = comm->StartWriting(nullptr, 0);
    if (r == 0 && length > 0) r = comm->PutDataMf(&body, length, 0);
    if (r != 0) {
        comm->AbortWriting();
        return r;
    }
    result = 0;
    return comm->WriteReply(0);
}

// Begins, commits or aborts the transaction that HandleRequest made current. Each operation holds
// the lock of the database just for its own branch, so the lock is released before the reply is
// written.
int OdClient::Transactions(uint16_t service, int& result) {
    comm->EndReading();
    OdRoot* root = *OdRoot::RootCell();
    OdTransaction* transaction = root ? root->CurrentTransaction() : nullptr;
    if (!transaction || !entry) {
        result = kNoTransaction;
    } else if (service == OdSC_COMMIT_TRANSACTION) {
        MTXChecker lock("OdClient::Commit", 1, entry->GetBase());
        result = transaction->Commit();
    } else if (service == OdSC_ABORT_TRANSACTION) {
        MTXChecker lock("OdClient::Abort", 1, entry->GetBase());
        // A dictionary refuses Begin only; commit and abort are chosen earlier and do not come to
        // this test.
        result = transaction->Abort();
    } else if (entry->GetBase()->IsDictionary()) {
        result = kIllegalCall;
    } else {
        MTXChecker lock("OdClient::Begin", 1, entry->GetBase());
        result = transaction->Begin();
    }
    int r = comm->StartWriting(nullptr, 0);
    return r != 0 ? r : comm->WriteReply(result);
}

// Creates a transaction on the open database and gives the client a number for it. The pointer is
// kept both in this client's table and in the entry's list, and Deregister has to take it out of
// both. On failure the transaction is deleted and the number sent is 0.
int OdClient::Register(int& result) {
    uint32_t clientWord = 0;
    const int r = comm->GetData(&clientWord, odremote::kTypeDWord, 1);
    comm->EndReading();
    if (r != 0) return r;
    uint32_t number = 0;
    if (!entry) {
        result = kNotOpened;
    } else {
        OdBase* handle = entry->GetBase();
        MTXChecker lock("Transaction::Register", 1, handle);
        auto* transaction = new OdTransaction(static_cast<const ::OdClient*>(this));
        result = transaction->RegisterResource(handle, nullptr);
        // Positive results count as success here; just a negative one undoes the registration.
        if (result >= 0) {
            // The client gets a small number of its own table, never an address.
            number = nextTransaction++;
            // 0 is left out when the counter wraps, because a 0 in the request header means no
            // transaction.
            if (nextTransaction == 0) nextTransaction = 1;
            transactions[number] = transaction;
            entry->Transactions().push_back(transaction);
            // The kernel learns whose transaction it is (its rights and user).
            NoteInDirectory();
            OdServedClientDirectory::Instance().AddTransaction(transaction->GetIdentity(),
                                                               logIn.number);
            // Watch events name the watching transaction to the client by its own word.
            if (OdTransactionResource* resource = transaction->GetResource(handle))
                resource->SetUserWord(clientWord);
        } else {
            delete transaction;
        }
    }
    int w = comm->StartWriting(nullptr, 0);
    if (w == 0) w = comm->PutData(&number, odremote::kTypeDWord, 1);
    if (w != 0) {
        comm->AbortWriting();
        return w;
    }
    return comm->WriteReply(result);
}

// Ends the transaction named in the request header: open levels are aborted, its cursors freed,
// its resource deregistered, and then it is removed from the lists and deleted. Number 0 is
// answered with success and nothing is done; a number without an open database gives
// kNoTransaction.
int OdClient::Deregister(int& result) {
    OdCommJob* job = odremote::OdCommunication::Job();
    const uint32_t number = job ? job->transID : 0;
    comm->EndReading();
    result = 0;
    OdTransaction* transaction = number ? FindTransaction(number) : nullptr;
    if (number != 0 && transaction && entry) {
        OdBase* handle = entry->GetBase();
        unsigned long freed = 0;
        MTXChecker lock("Transaction::DeRegister", 1, handle);
        OdRoot* root = *OdRoot::RootCell();
        const OdTransaction* previous = root ? root->SetCurrentTransaction(transaction) : nullptr;
        // Transactions may be nested, so this aborts level by level. The break on a failed abort
        // keeps the loop from running forever when the level no longer falls.
        while (transaction->GetLevel() > 0)
            if (transaction->Abort() < 0) break;
        if (OdTransactionResource* resource = transaction->GetResource(handle)) {
            resource->RefreshObjects();
            if (OdComRegMgr* registry = handle->GetOdCRMgr()) {
                // Cursors belonging to this transaction's resource are cleaned while the resource
                // still exists, that is, before DeregisterResource.
                const int cleaned = registry->Clean(OdCR_CURSOR, resource);
                if (cleaned > 0) freed += static_cast<unsigned long>(cleaned);
            }
        }
        if (root) root->SetCurrentTransaction(previous);
        entry->Clean(transaction);
        result = transaction->DeregisterResource(handle);
        auto& list = entry->Transactions();
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it == transaction) {
                list.erase(it);
                break;
            }
        }
        transactions.erase(number);
        // The directory is asked by the transaction's identity, so this must come before the
        // delete.
        OdServedClientDirectory::Instance().RemoveTransaction(transaction->GetIdentity());
        delete transaction;
        if (freed > 0 && mainServer->GetVerbose() > 2 && mainServer->Console())
            mainServer->Console()->printf("(%lu allset position%s freed) ", freed,
                                          freed > 1 ? "s" : "");
    } else if (number != 0) {
        result = kNoTransaction;
    }
    int r = comm->StartWriting(nullptr, 0);
    return r != 0 ? r : comm->WriteReply(result);
}

// ---- clients, thread count ---------------------------------------------------------------------------------

int OdClient::NumClients(int& result) {
    comm->EndReading();
    int16_t count = -1;
    {
        CSChecker section("OdClient::GetNumCls", OdCSDBManager, OdRoot::ThreadMgr());
        if (entry) count = static_cast<int16_t>(table->GetUserCount(entry->GetId()));
    }
    result = 0;
    int r = comm->StartWriting(nullptr, 0);
    if (r == 0) r = comm->PutData(&count, odremote::kTypeShort, 1);
    if (r != 0) {
        comm->AbortWriting();
        return r;
    }
    return comm->WriteReply(0);
}

// Finds one client by its position among the living clients on the same database, so a caller
// lists them by asking for 0, 1, 2 and so on until the result is -2005. The position can shift
// between two calls when clients come or go.
int OdClient::ClientNames(int& result) {
    int16_t index = 0;
    int r = comm->GetData(&index, odremote::kTypeShort, 1);
    comm->EndReading();
    if (r != 0) return r;
    OdString name;
    OdClientId id;
    result = -2005;
    OdBase* mine = entry ? entry->GetBase() : nullptr;
    // The server's own section is entered first and the database manager's inside it. The first
    // guards the slots, the second the entries of the other clients; code taking both should keep
    // this order.
    mainServer->EnterCS("OdClient::GetClNames");
    {
        CSChecker section("OdClient::GetClsNames", OdCSDBManager, OdRoot::ThreadMgr());
        int count = 0;
        for (int slot = 0; slot < OdSERVER_PROCESS_SLOTS; ++slot) {
            // The cast also passes over empty slots, since a null pointer stays null, and over
            // processes that are not clients.
            auto* other = dynamic_cast<OdClient*>(mainServer->slots[slot]);
            if (!other || other->state != StateAlive || !other->RunDoWork()) continue;
            OdBase* theirs = other->entry ? other->entry->GetBase() : nullptr;
            // With no database open, mine is null and matches the other clients that have none
            // either.
            if (theirs != mine) continue;
            // Index 2 with matches in slots 1, 4 and 9 gives counts 1, 2 and 3; only 3 is above 2,
            // so slot 9 is named.
            if (++count > index) {
                name = other->clientName;
                id.clientWord = other->pid;
                id.transactionWord = 0;
                result = 0;
                break;
            }
        }
    }
    mainServer->LeaveCS("OdClient::GetClNames");
    r = comm->StartWriting(nullptr, 0);
    if (r == 0) r = comm->PutData(&name, odremote::kTypeString, 1);
    if (r == 0) r = id.PutThis(comm);
    if (r != 0) {
        comm->AbortWriting();
        return r;
    }
    return comm->WriteReply(result);
}

int OdClient::ThreadCount(int& result) {
    uint16_t wanted = 0;
    int r = comm->GetData(&wanted, odremote::kTypeWord, 1);
    comm->EndReading();
    if (r != 0) return r;
    // A change of this client's own count, by at most the per-client limit.
    result = static_cast<uint16_t>(AdjustThreadCount(static_cast<int16_t>(wanted)));
    r = comm->StartWriting(nullptr, 0);
    return r != 0 ? r : comm->WriteReply(result);
}

// ---- properties -------------------------------------------------------------------------------------------

int OdClient::Properties(int& result) {
    result = -2099;
    OdBase* handle = entry ? entry->GetBase() : nullptr;
    // Without an open database the default type manager is used, so the values can still be read
    // and the client gets kNotOpened as a proper reply.
    OdTypeMgr* types = handle ? handle->GetTypeMgr() : OdTypeMgr::DefaultTypeMgr(nullptr);
    uint32_t operation = 0, count = 0;
    char type = 0;
    int r = comm->GetData(&operation, odremote::kTypeDWord, 1);
    if (r == 0) r = comm->GetData(&count, odremote::kTypeDWord, 1);
    if (r == 0) r = comm->GetData(&type, odremote::kTypeChar, 1);
    std::unique_ptr<OdSet> input;
    if (r == 0 && count != 0) {
        if (!OdTypeMgr::IsValidType(type) || !types) {
            r = kIllegalCall;
        } else {
            const int32_t size = types->MemLenGet(type, 1);
            // Every value takes at least one byte of the body.
            if (size <= 0 || count > comm->GetLength()) {
                r = kLostData;
            } else {
                const uint64_t bytes = uint64_t(size) * count;
                // The size in bytes picks the kind of set. The product is formed in 64 bits so it
                // cannot wrap. With 4-byte values, 15999 make 63996 bytes and use OdCSet, while
                // 16000 make 64000 and use OdLSet.
                if (bytes < 64000)
                    input.reset(new OdCSet(static_cast<uint16_t>(size), OdDIRECT, handle,
                                           static_cast<int>(count)));
                else
                    input.reset(new OdLSet(static_cast<uint16_t>(size), OdDIRECT, handle,
                                           static_cast<int>(count)));
                input->SetupForType(type);
                // One value serves as a buffer for all elements: it is filled from the message,
                // appended, and filled again. The loop ends at the first error, and the buffer is
                // released either way.
                void* value = types->Create(type, 1);
                for (uint32_t i = 0; r == 0 && i < count; ++i) {
                    r = comm->GetData(value, type, 1);
                    if (r == 0) r = input->baseAppend(value) < 0 ? -2030 : 0;
                }
                types->Delete(type, value, 1);
            }
        }
    }
    comm->EndReading();
    if (r != 0) return r;
    char outType = 0;
    OdSet* output = nullptr;
    const char* word = "unknown";
    if (!handle) {
        result = kNotOpened;
    } else {
        MTXChecker lock("DatabaseProperties", 1, handle);
        result = kNotAvailable;
        if (operation == 0x1071) {
            word = "echo";
            // The echo sends the input set itself back. It remains owned by input, which is why
            // the delete further down leaves it out.
            output = input.get();
            outType = type;
            result = 0;
        } else if (operation == 0x1072) {
            word = "check index";
            // The kernel answers for index services only: a check of a class's index is not
            // served.
            result = type == odremote::kTypeString && input && input->GetNum() == 2 ? kNotAvailable
                                                                      : kIllegalCall;
        } else if (operation == 0x1073) {
            word = "check index service";
            if (type == odremote::kTypeString && input && input->GetNum() == 1)
                result = handle->CheckIndexServiceAvailability(
                    *static_cast<OdString*>(input->Element(0)));
            else
                result = kIllegalCall;
        }
    }
    if (mainServer->GetVerbose() > 2 && mainServer->Console())
        mainServer->Console()->printf("%s ", word);
    const uint32_t outCount = output ? output->GetNum() : 0;
    r = comm->StartWriting(nullptr, 0);
    if (r == 0) r = comm->PutData(&outCount, odremote::kTypeDWord, 1);
    if (r == 0) r = comm->PutData(&outType, odremote::kTypeChar, 1);
    for (uint32_t i = 0; r == 0 && i < outCount; ++i) {
        void* element = output->Element(i);
        if (!element) {
            result = -2099;
            break;
        }
        r = comm->PutData(element, outType, 1);
    }
    if (output && output != input.get()) delete output;
    if (r != 0) {
        comm->AbortWriting();
        return r;
    }
    return comm->WriteReply(result);
}

// ---- server configuration -----------------------------------------------------------------------------------

int OdClient::ServerConfiguration(uint16_t service, int& result) {
    SmartMemQueue queue(const_cast<OdTypeMgr*>(comm->TypeMgr()));
    if (service == OdSC_GET_SERVER_CONFIGURATION) {
        comm->EndReading();
        result = OdReadServerConfiguration(&queue);
        int r = comm->StartWriting(nullptr, 0);
        // The body is sent only after a successful read; otherwise the reply carries the result
        // code alone.
        if (r == 0 && result == 0 && queue.Size() > 0)
            r = comm->PutDataMf(&queue, static_cast<uint32_t>(queue.Size()), 0);
        if (r != 0) {
            comm->AbortWriting();
            return r;
        }
        return comm->WriteReply(result);
    }
    uint32_t size = comm->GetLength();
    int r = size > 0 ? comm->GetDataMf(&queue, size, 0) : 0;
    comm->EndReading();
    if (r != 0) return r;
    // The queue has just been filled, so it is set back to its start for the configuration to be
    // read from the first byte.
    queue.Seek(0, 0, nullptr);
    result = OdReplaceServerConfiguration(&queue, admin);
    r = comm->StartWriting(nullptr, 0);
    return r != 0 ? r : comm->WriteReply(result);
}

// ---- deferred writes ----------------------------------------------------------------------------------

namespace {

// The request's stores and deletes, read and run one after the other inside the server
// transaction; the first failure (of reading or of an operation) ends them.
struct DeferredRequest {
    odremote::OdCommunication* c;
    bool deletes;  // Transmit Collection carries deletes before its stores
    OdRef last;
    int readError = 0;
};

// Called back by OdServerWrite with the request as context. A Transmit Collection message holds a
// count and entries to delete, then a count and entries to store, so both passes run. A CStore
// message has the second part alone and starts at pass 1. Since entries are read as they are run,
// the operations must follow the order of the message.
int RunDeferred(void* context) {
    auto* request = static_cast<DeferredRequest*>(context);
    odremote::OdCommunication* c = request->c;
    odremote::OdMainServer* server = odremote::OdMainServer::GetOdMainServerContext();
    const bool trace = server && server->Console() && server->GetVerbose() > 2;
    for (int pass = request->deletes ? 0 : 1; pass < 2; ++pass) {
        uint32_t count = 0;
        int r = c->GetData(&count, odremote::kTypeDWord, 1);
        if (r != 0) return request->readError = r;
        // A bucket id and a reference at least per entry.
        if (count > c->GetLength() / 12) return request->readError = -2504;
        if (trace && count != 0)
            server->Console()->printf(pass == 0 ? "Delete[%ld] " : "Store[%ld] ", long(count));
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t bucketId = 0;
            if ((r = c->GetData(&bucketId, odremote::kTypeDWord, 1)) != 0)
                return request->readError = r;
            OdComReg* object = nullptr;
            if ((r = c->GetService(bucketId, object)) != 0) return r;
            auto* bucket = dynamic_cast<OdLocalBucket*>(object);
            if (!bucket) return kNotAvailable;
            OdServBucket served(bucket);
            int result = 0;
            r = pass == 0 ? served.DeleteFromMessage(c, result)
                          : served.StoreFromMessage(c, request->last, result);
            // A reading error and a failed operation both end the run at once, because the
            // position in the message can no longer be relied on or the transaction has already
            // failed. Results of 0 or more let it go on.
            if (r != 0) return request->readError = r;
            if (result < 0) return result;
        }
    }
    return 0;
}

}  // namespace

// Runs the whole batch through OdServerWrite under the database lock, then replies once for all
// entries. Without an open database it is refused before anything is read.
int OdClient::DeferredWrites(uint16_t service, int& result) {
    OdBase* base = comm->GetDatabase();
    DeferredRequest request{comm, service == OdSC_TRANSMIT_COLLECTION, OdRef(), 0};
    if (!base) return Reply(result = kNotAvailable);
    {
        MTXChecker lock(request.deletes ? "OdClient::Transmit" : "OdClient::CStore", 1, base);
        result = OdServerWrite(base, clientVersion, RunDeferred, &request);
    }
    // After a failure, entries may be left unread in the message; the request is ended here before
    // the reply starts.
    comm->EndReading();
    int r = comm->StartWriting(nullptr, 0);
    if (r != 0) return r;
    // Only CStore returns a reference, the one StoreFromMessage left in last. Transmit Collection
    // is answered with the result alone, so the client must read the reply according to the
    // service it called.
    if (!request.deletes && (r = comm->PutData(&request.last, 17, 1)) != 0) return r;
    return comm->WriteReply(result);
}
