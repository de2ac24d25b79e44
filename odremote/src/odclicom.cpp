// The client end of the message layer: Connect with the authentication conversation, the receive
// loop that hands notifications to the dispatcher, the watcher thread and the kernel's connection
// object.
#include <odremote/odclicom.h>
#include <odremote/odctrans.h>
#include <odremote/odexcpts.h>
#include <odremote/oddbmgr.h>
#include <odremote/odremoteadmin.h>

#include <odremote/odcsfac.h>
#include <odremote/odservicecodes.h>

#include <odcore/odbase.h>
#include <odcore/odconfigstore.h>
#include <odcore/odexcept.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odinit.h>
#include <odcore/odparams.h>
#include <odcore/odtransaction.h>

#include <odbasics/odconfig.h>
#include <odbasics/oderror.h>
#include <odsys/condition.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include "odsrvutil.h"

#include <sodium.h>

namespace {

// Every client request takes the same path here: Begin opens a message and names the service,
// PutData calls fill it, SendAndWait sends it and waits for the reply, GetData calls read the
// values in wire order and EndReading gives the message back. Connect has to run first, since it
// makes the channel the rest depend on, and it also starts a watcher thread that reads messages
// under the asynchronous id beside the requests. The watcher and the client share a counter, which
// lets the client's destructor wait for the thread before it releases the channel. The kernel sees
// only the connection object, which owns one client, forwards calls to it and answers kLinkBroken
// once that client is gone.
constexpr int kNoLink = -2501;         // "no active communication link"
constexpr int kProtocolError = -2503;  // "communication protocol error"
constexpr int kLinkBroken = -2506;     // "communication link is broken"
constexpr int kVersionMismatch = -2509;
constexpr int kTimeout = -2510;        // "communication timeout"


// The process-wide connection handle every Connect sends: random at the first, then what the
// last reply returned.
std::mutex connectionHandleMutex;
// 0 means that no handle has been chosen yet. Reads and writes hold connectionHandleMutex, because
// several clients may connect at once. Should a server return 0, the next Connect draws a new
// random value.
int16_t connectionHandle = 0;

// The time-out handler of a client channel: the owner's exception manager decides.
int ClientTimeout(Communication* channel, int) {
    // Connect stores the client in networkInputHandler and the destructor clears it again, so a
    // time-out that comes while the client is being torn down finds null here and ends with 0.
    auto* communication =
        channel ? dynamic_cast<odremote::OdCommClient*>(channel->networkInputHandler) : nullptr;
    OdBase* database = communication ? communication->GetDatabase() : nullptr;
    OdExcMgr* manager = database ? database->GetExcMgr() : nullptr;
    if (!manager) return 0;
    const int answer = manager->Error(kTimeout);
    // Answers 2 to 5 become 1. Any other, such as 1 or 6, becomes 0, the same result as when no
    // exception manager can be reached.
    return answer >= 2 && answer <= 5 ? 1 : 0;
}

// Two sources are asked in turn and the later one wins: with 1 in the global parameters and 0 in
// the default configuration the result is false. With no entry in either, the value stays 0 and
// the packets are not asked for.
bool UseVariablePackets() {
    unsigned short value = 0;
    if (OdParameterList* global = GlobalParameters()) {
        // A separate variable takes the lookup's output, so a failed lookup cannot disturb the
        // value gathered so far.
        unsigned short found = 0;
        if (global->Find(OdString("useVariablePackets"), found) == 0) value = found;
    }
    if (OdConfig* config = DefaultConfig()) {
        unsigned short found = 0;
        if (config->Get("useVariablePackets", found, nullptr) == 0) value = found;
    }
    return value != 0;
}

bool IsLoopbackHost(const char* host) {
    if (!host) return false;
    const std::string text = host;
    return text == "localhost" || text.rfind("127.", 0) == 0;
}

// [servers/<host>] authPackage = SCRAM: the client does not offer PEER.
bool AsksForScram(const char* host) {
    OdRoot* root = *OdRoot::RootCell();
    // Without a root, a configuration store or a host there is no entry to read, and the answer is
    // false, which leaves PEER possible.
    OdConfigStore* config = root ? root->GetConfig() : nullptr;
    if (!config || !host) return false;
    OdString value;
    const OdString section[3] = {OdString("servers"), OdString(host), OdString()};
    if (config->Get(OdString("authPackage"), value, section) != 0) return false;
    // Just these two spellings count. "Scram" or any other value is treated as if the entry were
    // absent.
    return odremote::TextOf(value) == "SCRAM" || odremote::TextOf(value) == "scram";
}

}  // namespace

namespace odremote {

// ---- base bodies ------------------------------------------------------------------------------

#define OD_UNSERVED(line)                                                      \
    ODAX_assert("0 && \"not a request of this end\"", "odremote/odclicom", line); \
    return -1

// This body and the similar ones below raise an assertion with their own line number and, if that
// returns, give -1. Output parameters are left untouched, so a caller must not read them after a
// negative result.
int OdClientServerComm::Connect(const OdString&, const char*, const char*, const char*, long) {
    OD_UNSERVED(__LINE__);
}
int OdClientServerComm::OpenDatabase(const OdString&, int16_t&, uint16_t, OdString&, uint8_t,
                                     uint16_t, const OdString*, OdParameterList*) {
    OD_UNSERVED(__LINE__);
}
int OdClientServerComm::CloseDatabase(int16_t&) { OD_UNSERVED(__LINE__); }
int OdClientServerComm::DeleteDatabase(const OdString&, uint8_t) { OD_UNSERVED(__LINE__); }
int OdClientServerComm::ConvertDatabase(const OdString&, const OdString&, uint8_t) {
    OD_UNSERVED(__LINE__);
}
int OdClientServerComm::RecoverDatabase(const OdString&, uint8_t) { OD_UNSERVED(__LINE__); }
int OdClientServerComm::DefragmentDatabase(const OdString&, uint32_t) { OD_UNSERVED(__LINE__); }
int OdClientServerComm::ReorgDatabase(const OdString&, uint8_t) { OD_UNSERVED(__LINE__); }
int OdClientServerComm::UpdateDatabase(const OdString&) { OD_UNSERVED(__LINE__); }
int OdClientServerComm::ReIndexDatabase(const OdString&) { OD_UNSERVED(__LINE__); }
int OdClientServerComm::VersAllDatabase(const OdString&) { OD_UNSERVED(__LINE__); }
int OdClientServerComm::CopyDatabase(const OdString&, const OdString&) { OD_UNSERVED(__LINE__); }
int OdClientServerComm::MapDatabaseName(const OdString&, OdString&) { OD_UNSERVED(__LINE__); }
int OdClientServerComm::ExternalBackup(const OdString&, int) { OD_UNSERVED(__LINE__); }
int OdClientServerComm::IsODAXFile(const OdString&) { OD_UNSERVED(__LINE__); }
int OdClientServerComm::GetLFInfo(const OdString&, uint8_t, OdLockFileInfo*&) {
    OD_UNSERVED(__LINE__);
}
int OdClientServerComm::RemoveLF(const OdString&, uint8_t) { OD_UNSERVED(__LINE__); }
int OdClientServerComm::GetNumClients(int16_t&) { OD_UNSERVED(__LINE__); }
int OdClientServerComm::GetClientName(OdString&, OdClientId&, int16_t) { OD_UNSERVED(__LINE__); }
int OdClientServerComm::AdjustServerThreads(int16_t) { OD_UNSERVED(__LINE__); }
int OdClientServerComm::DatabaseProperties(uint32_t, char, OdSet*, OdSet*&) {
    OD_UNSERVED(__LINE__);
}
// Written out because the macro returns -1, which does not fit a pointer result.
OdProcess** OdClientServerComm::GetCurrentProcess() {
    ODAX_assert("0 && \"no process on this end\"", "odremote/odclicom", __LINE__);
    return nullptr;
}
// The two configuration requests return an error without an assertion, so calling them on an end
// that lacks them is an ordinary failure rather than a programming error.
int OdClientServerComm::GetServerConfiguration(OdConfigStore*) { return -2998; }
int OdClientServerComm::SetServerConfiguration(const OdConfigStore*) { return -2998; }

#undef OD_UNSERVED

// ---- OdCommClient -------------------------------------------------------------------------------

OdCommClient::OdCommClient(OdBase* owner) : OdClientServerComm(owner) {
    // The client owns the dispatcher, and the base class holds a second pointer to it as the
    // notification handler. The destructor therefore has to clear that pointer before it deletes
    // the object.
    dispatcher = new OdClientEventDispatcher;
    SetNotificationHandler(dispatcher);
    watcherCount = new OdResourceWatcher;
}

OdCommClient::~OdCommClient() {
    // sodium_memzero is used because a plain memset on an object about to die may be optimised
    // away, leaving the key in memory.
    sodium_memzero(loginKey, sizeof loginKey);
    if (Communication* channel = Channel()) {
        // Cleared before the close, so that a time-out raised from here on no longer reaches a
        // client that is half destroyed.
        channel->networkInputHandler = nullptr;
        channel->ForceClose();
        // The watcher's wait fails with the closed channel; it ends before the channel goes.
        watcherCount->WaitForZero();
        // Released only after the wait, since the watcher reads from this channel up to its last
        // turn. A client that never connected has no channel and skips the whole block.
        channel->Release();
        SetChannel(nullptr);
    }
    SetNotificationHandler(nullptr);
    delete dispatcher;
    delete watcherCount;
}

// Entering and leaving an exchange only check that a channel exists. Nothing is locked or counted,
// so on this end a missing LeaveExchange holds nothing back.
int OdCommClient::EnterExchange() { return Channel() ? 0 : kNoLink; }
int OdCommClient::LeaveExchange() { return Channel() ? 0 : kNoLink; }

// The client end offers no services to look up, so every id is answered with a protocol error and
// the output pointer stays as it was.
int OdCommClient::GetService(uint32_t, OdComReg*&) { return kProtocolError; }

// Returns 0 with a message open for reading, which the caller must finish with EndReading, or the
// first error that is not just an unreadable header. Notifications met on the way are dealt with
// inside the loop and never returned.
int OdCommClient::ReadMessage(uint16_t* id) {
    for (;;) {
        int kind = 0;
        const int r = ReceiveMessage(id, true, kind);
        if (r == kProtocolError || r == -2502) continue;  // an unreadable header: dropped
        if (r != 0) return r;
        // A message of kind 3 is handled on the thread that happens to be reading, so a handler
        // can run in the middle of another request's wait. Without a handler, EndReading must
        // still drop the message before the next receive.
        if (kind == 3) {
            if (OdCommNotificationHandler* handler = NotificationHandler()) handler->Handle(this);
            else EndReading();
            continue;
        }
        return 0;
    }
}

int OdCommClient::FlushAllPipes() {
    // A thread that already holds a message must not pick up another one, so the call does nothing
    // then.
    if (Job()) return 0;
    uint16_t id = static_cast<uint16_t>(AsyncID());
    // PeekMessage looks under the asynchronous id, the one the watcher reads too. At most one
    // message is handled per call, and finding none is no error.
    if (PeekMessage(&id) == 0) {
        if (OdCommNotificationHandler* handler = NotificationHandler()) handler->Handle(this);
        else EndReading();
    }
    return 0;
}

// On success the message is open and id holds the number that SendAndWait needs to find the reply.
// If StartWriting fails there is nothing to undo and its error is returned directly; a failure
// after that goes through Fail, which aborts the message.
int OdCommClient::Begin(uint16_t& id, uint16_t service, uint16_t kind) {
    id = 0;
    int r = StartWriting(&id, 0);
    if (r != 0) return r;
    r = PutComRegId(kind, 1);
    if (r != 0) return Fail(r);
    SetServiceCode(service);
    return 0;
}

// With a result of 0 the reply is still open: the caller reads its values and then calls
// EndReading, which delivers the server's return code. After any other result there is nothing
// left to read.
int OdCommClient::SendAndWait(uint16_t id) {
    int r = WriteMessage(0, &id);
    if (r != 0) return Fail(r);
    r = ReadMessage(&id);
    // A refusal without a body (not logged in, no right, a request the server could not read)
    // carries no reply values: its code is the request's result.
    if (r == 0 && RetCode() < 0 && GetLength() == 0) return EndReading();
    return r;
}

// Cleans up and hands the error back unchanged, so callers can write it as one return. Job tells
// whether this thread still has a message under construction that must be aborted.
int OdCommClient::Fail(int error) {
    if (Job()) AbortWriting();
    else LeaveExchange();
    return error;
}

int OdCommClient::Connect(const OdString& clientName, const char* host, const char* service,
                          const char* protocol, long timeLimit) {
    const uint16_t ownVersion = OwnProtocolVersion();
    Communication* channel = nullptr;
    int r = Communication::Connect(host, service, protocol, &channel);
    if (r != 0) return r;
    // The channel is stored before anything else can fail. Later errors just return, and the
    // destructor closes and releases it.
    SetChannel(channel);
    channel->networkInputHandler = this;
    channel->timeoutHandler = &ClientTimeout;
    channel->timeLimit = static_cast<int32_t>(timeLimit);
    Communication::SetDefaultTimeout(channel, static_cast<int32_t>(timeLimit));

    // Started once the channel is set, because its first step is to read from it. If the thread
    // cannot start, the object is deleted and the connection goes on without a watcher;
    // ReadMessage still hands over notifications it meets during a request.
    auto* watcher = new OdClientAsyncWatcher(this);
    if (watcher->Start(nullptr) != 0) delete watcher;

    int16_t handle;
    {
        std::lock_guard<std::mutex> lock(connectionHandleMutex);
        if (connectionHandle == 0) {
            std::srand(static_cast<unsigned>(std::time(nullptr)));
            connectionHandle = static_cast<int16_t>(std::rand());
            // The cast keeps 16 bits, so a random number such as 65536 becomes 0. As 0 stands for
            // "not chosen", it is replaced by 1.
            if (connectionHandle == 0) connectionHandle = 1;
        }
        // Copied under the lock and sent later, so the mutex is not held during network traffic.
        handle = connectionHandle;
    }
    uint16_t id = 0;
    r = Begin(id, OdSC_CONNECT);
    const uint16_t type = 0;
    // The server reads these fields in sequence: own version, client name, type, handle. Their
    // order and type codes are part of the protocol.
    if (r == 0) r = PutData(&ownVersion, 5, 1);
    if (r == 0) r = PutData(&clientName, 11, 1);
    if (r == 0) r = PutData(&type, 5, 1);
    if (r == 0) r = PutData(&handle, 1, 1);
    // When Begin failed it has already cleaned up and no message is open, so Fail is called only
    // if one still is.
    if (r != 0 && Job()) r = Fail(r);
    if (r == 0) r = SendAndWait(id);
    if (r == 0) {
        uint16_t version = 0;
        r = GetData(&version, 5, 1);
        if (r == 0) peerVersion = version;
        // The reply grows with the server's version and has to be read in order. Version 5 sends
        // its version alone and gets peer type 0, version 20 adds the peer type, and version 60
        // adds the connection handle as well. At exactly 7 no type is read and peerType keeps its
        // value.
        if (r == 0 && version > 7) {
            uint16_t peer = 0;
            r = GetData(&peer, 5, 1);
            if (r == 0) peerType = peer;
        } else if (r == 0 && version < 7) {
            peerType = 0;
        }
        if (r == 0 && version > 54) {
            int16_t returned = 0;
            r = GetData(&returned, 1, 1);
            if (r == 0) {
                std::lock_guard<std::mutex> lock(connectionHandleMutex);
                connectionHandle = returned;
            }
        }
        // EndReading runs in both cases, so the message is always given back. After clean reads
        // its result, the server's code, becomes r; after a failed read the comma expression keeps
        // the first error.
        r = r == 0 ? EndReading() : (EndReading(), r);
    }
    // Tested for warnings too, so a server that is too old is refused before any login is tried.
    if (r >= 0 && peerVersion < OdMIN_SERVER_VERSION) return kVersionMismatch;
    // In hexadecimal the accepted versions are 0x50C to 0x5FF and 0x604 upwards; 0x600 to 0x603
    // are left out on purpose by the gap between the two conditions.
    if (r == 0 && UseVariablePackets() &&
        (peerVersion > 1539 || (peerVersion >= 1292 && peerVersion <= 1535)))
        channel->SetProperty(1, nullptr, 1);
    // Servers from version 1285 (0x505) on take part in the login conversation, and its outcome
    // replaces the warning. With an older server the warning itself goes back to the caller.
    if (peerVersion > 1284 && r == OdWARN_LOGIN_REQUIRED) {
        // PEER rests on the server asking its own kernel who owns the other end of the connection,
        // which works only when both ends are on one machine.
        peerFirst = IsLoopbackHost(host) && !AsksForScram(host);
        r = Authenticate();
    }
    return r;
}

// Asks the server for the number of the bucket service with this kind and these two names.
// serviceId is written only after the value has been read, so a failed request leaves it alone;
// the final EndReading may still return a negative server code after that.
int OdCommClient::GetServiceId(uint16_t kind, const OdString& name1, const OdString& name2,
                               uint32_t& serviceId) {
    uint16_t id = 0;
    int r = Begin(id, OdSC_REGISTERING, OdCR_BUCKET);
    if (r == 0) r = PutData(&kind, 5, 1);
    if (r == 0) r = PutData(&name1, 11, 1);
    if (r == 0) r = PutData(&name2, 11, 1);
    if (r != 0) return Job() ? Fail(r) : r;
    r = SendAndWait(id);
    if (r != 0) return r;
    uint32_t value = 0;
    r = GetData(&value, 6, 1);
    if (r != 0) {
        EndReading();
        return r;
    }
    serviceId = value;
    return EndReading();
}

}  // namespace odremote

// ---- the watcher ---------------------------------------------------------------------------------

OdClientAsyncWatcher::OdClientAsyncWatcher(odremote::OdCommClient* c)
    : Thread("OdClientAsynWatcher", "Client", 1), communication(c) {
    // This is the counter the client's destructor waits on, which keeps the client alive until the
    // thread has ended.
    resources = c->watcherCount;
}

void OdClientAsyncWatcher::Init(void*) {}

int OdClientAsyncWatcher::Work(void*) {
    for (;;) {
        // Fetched anew on each turn, because ReadMessage receives the id by address and may change
        // it.
        uint16_t id = static_cast<uint16_t>(communication->AsyncID());
        // Any error ends the thread, and that is also how it stops in normal use: the destructor
        // closes the channel and the pending read fails.
        if (communication->ReadMessage(&id) != 0) break;
        if (odremote::OdCommNotificationHandler* handler = communication->NotificationHandler())
            handler->Handle(communication);
        else
            communication->EndReading();
    }
    return 0;
}

void OdClientAsyncWatcher::Cleanup(void*) {
    // The message the thread still holds goes with it.
    if (odremote::OdCommunication::Job()) communication->EndReading();
}

// ---- the kernel's connection -----------------------------------------------------------------------

OdClientServerConnection::OdClientServerConnection(OdBase* database)
    : communication(new odremote::OdCommClient(database)) {}

OdClientServerConnection::~OdClientServerConnection() { Disconnect(); }

// Deleting the client closes the channel and waits for the watcher. A second call, such as the
// destructor's, deletes null and is harmless. A database should be closed first, since
// CloseDatabase sends nothing once the client is gone.
int OdClientServerConnection::Disconnect() {
    delete communication;
    communication = nullptr;
    return 0;
}

int OdClientServerConnection::Connect(const OdString& clientName, const OdString& server,
                                      const OdString& service, const OdString& protocol,
                                      int32_t timeOut) {
    // The client is made in the constructor only, so after Disconnect this object cannot connect
    // again; a new one is needed.
    if (!communication) return kLinkBroken;
    return communication->Connect(clientName, odremote::TextOf(server).c_str(), odremote::TextOf(service).c_str(),
                                  odremote::TextOf(protocol).c_str(), timeOut);
}

void OdClientServerConnection::NoOperation() {
    if (communication) communication->NoOperation();
}

int OdClientServerConnection::GetHostname(char* buffer, int size) {
    if (!communication) return kLinkBroken;
    return odremote::OdCommunication::GetHostname(buffer, size);
}

// Here and in the convert, recover and reorganise calls, kind travels as one byte: values above
// 255 lose their upper bits, so 256 would arrive as 0.
int OdClientServerConnection::DeleteDatabase(const OdString& name, int kind) {
    return communication ? communication->DeleteDatabase(name, static_cast<uint8_t>(kind))
                         : kLinkBroken;
}
int OdClientServerConnection::ConvertDatabase(const OdString& name, const OdString& dictionary,
                                              int kind) {
    return communication
               ? communication->ConvertDatabase(name, dictionary, static_cast<uint8_t>(kind))
               : kLinkBroken;
}
int OdClientServerConnection::RecoverDatabase(const OdString& name, int kind) {
    return communication ? communication->RecoverDatabase(name, static_cast<uint8_t>(kind))
                         : kLinkBroken;
}
int OdClientServerConnection::DefragmentDatabase(const OdString& name, uint32_t mode) {
    return communication ? communication->DefragmentDatabase(name, mode) : kLinkBroken;
}
int OdClientServerConnection::ReorgDatabase(const OdString& name, int kind) {
    return communication ? communication->ReorgDatabase(name, static_cast<uint8_t>(kind))
                         : kLinkBroken;
}
int OdClientServerConnection::UpdateDatabase(const OdString& name) {
    return communication ? communication->UpdateDatabase(name) : kLinkBroken;
}
int OdClientServerConnection::ReIndexDatabase(const OdString& name) {
    return communication ? communication->ReIndexDatabase(name) : kLinkBroken;
}
int OdClientServerConnection::VersAllDatabase(const OdString& name) {
    return communication ? communication->VersAllDatabase(name) : kLinkBroken;
}
int OdClientServerConnection::CopyDatabase(const OdString& source, const OdString& target) {
    return communication ? communication->CopyDatabase(source, target) : kLinkBroken;
}
int OdClientServerConnection::GetServerConfiguration(OdConfigStore& config) {
    return communication ? communication->GetServerConfiguration(&config) : kLinkBroken;
}
int OdClientServerConnection::SetServerConfiguration(OdConfigStore& config) {
    return communication ? communication->SetServerConfiguration(&config) : kLinkBroken;
}
int OdClientServerConnection::ExternalBackup(const OdString& name, int mode) {
    return communication ? communication->ExternalBackup(name, mode) : kLinkBroken;
}

int OdClientServerConnection::OpenDatabase(OdBase* database, const OdString& name,
                                           unsigned short mode, unsigned short create,
                                           OdAdmin*& admin, TransactionManager*& transactions) {
    // Cleared first, so that both outputs are null on every failing path.
    admin = nullptr;
    transactions = nullptr;
    if (!communication || !database) return kLinkBroken;
    // The two flags are independent bits: creating a dictionary sets both, opening an ordinary
    // existing database sets neither.
    const uint8_t flags = static_cast<uint8_t>((create ? OdDB_CREATE : 0) |
                                               (database->IsDictionary() ? OdDB_DICTIONARY : 0));
    int16_t id = -1;
    OdString physical;
    const int r = communication->OpenDatabase(name, id, mode, physical, flags, 0, nullptr, nullptr);
    // Only negative results are failures. A positive one is a warning: the database is open, the
    // objects below are made, and the warning is passed on at the end.
    if (r < 0) return r;
    openId = id;
    admin = new OdRemoteAdmin(database, static_cast<uint16_t>(id));
    transactions = new OdCommTransMgr(communication, database, id);
    return r;
}

int OdClientServerConnection::CloseDatabase(OdBase*) {
    if (!communication || openId < 0) return 0;
    int16_t id = openId;
    // Reset before the request is sent, so a second close does nothing even when the first one
    // failed on the way. The id goes through a local copy because CloseDatabase takes it by
    // reference.
    openId = -1;
    return communication->CloseDatabase(id);
}

// ---- transactions on the server ----------------------------------------------------------------

int OdClientServerConnection::AnnounceResource(OdTransaction*, OdTransactionResource* resource) {
    if (!communication) return kLinkBroken;
    if (!resource) return OdERR_NO_TRANS_RESOURCE;
    const uint32_t clientWord = nextClientWord++;
    // When the counter wraps round to 0 it goes on with 1, so 0 is not handed out after a wrap.
    if (nextClientWord == 0) nextClientWord = 1;
    uint32_t handle = 0;
    const int r = communication->RegisterTransaction(clientWord, handle);
    if (r < 0) return r;
    // The server's handle is kept in the resource's user word, from which the begin, commit, abort
    // and end calls below take it. AnnounceResource therefore has to come before them.
    resource->SetUserWord(handle);
    return r;
}

int OdClientServerConnection::EndResource(OdTransactionResource* resource) {
    if (!communication) return kLinkBroken;
    if (!resource || resource->GetUserWord() == 0) return 0;  // never registered there
    const int r = communication->DeregisterTransaction(resource->GetUserWord());
    // Cleared only on success, so a failed deregistration keeps the handle and can be tried again,
    // while a repeated call after success returns 0 at once.
    if (r >= 0) resource->SetUserWord(0);
    return r;
}

int OdClientServerConnection::BeginLevel(OdTransactionResource* resource) {
    if (!communication) return kLinkBroken;
    if (!resource) return OdERR_NO_TRANS_RESOURCE;
    int level = 0;
    const int r = communication->BeginTransaction(resource->GetUserWord(), level);
    // One int carries both outcomes: a negative value is the error, anything else is the level the
    // server reported. A result of 0 with level 2 gives 2.
    return r < 0 ? r : level;
}

// Unlike BeginLevel, commit and abort pass the server's result on unchanged and report no level.
int OdClientServerConnection::CommitLevel(OdTransactionResource* resource) {
    if (!communication) return kLinkBroken;
    if (!resource) return OdERR_NO_TRANS_RESOURCE;
    return communication->CommitTransaction(resource->GetUserWord());
}

int OdClientServerConnection::AbortLevel(OdTransactionResource* resource) {
    if (!communication) return kLinkBroken;
    if (!resource) return OdERR_NO_TRANS_RESOURCE;
    return communication->AbortTransaction(resource->GetUserWord());
}

// ---- the client factory --------------------------------------------------------------------------

OdBaseConnection* OdClientCommFactory::MakeConnection(OdBase* database) {
    // The new connection has a client but no channel yet; requests can be sent only after its
    // Connect.
    return new OdClientServerConnection(database);
}

OdExcept* OdClientCommFactory::MakeExcept(OdBase* database) { return new OdClientExcept(database); }

void OdClientCommFactory::GetStorageType(OdString& type) { type = OdString("ODAX"); }

// C linkage keeps the name unmangled, so the function can be found by its plain name. Each call
// makes a new factory, and the argument has no influence on which.
extern "C" OdConnectionFactory* GetClientCommFactory(const OdString&) {
    return new OdClientCommFactory;
}

extern "C" OdConnectionFactory* GetServerCommFactory() { return new OdServerCommFactory; }
