// The client connection of a database handle to a database server, and the request operations
// that both ends of the message layer share.
//
// odremote::OdClientServerComm: the message layer with the database-level requests as virtual
//   operations; the bases assert and answer -1 (the server configuration -2998 without assertion).
// OdCommClient: the client end over one channel: Connect (the Connect exchange and the
//   authentication conversation), the watcher thread "OdClientAsynWatcher" for messages nobody
//   asked for, and every database request (odclireq.cpp has their bodies).
// OdClientServerConnection: the kernel's connection object of one handle; owns an OdCommClient.
//
// Request exchange: StartWriting (new id) -> header kind 0xAA10, id 1, service code -> request
// values -> WriteMessage -> ReadMessage (id) -> reply values -> EndReading, whose result (the
// reply's return code) is the request's result; a failing step ends it with LeaveExchange.
#pragma once

#include <odremote/odcommunication.h>
#include <odremote/odremote_export.h>

#include <odcore/odconnect.h>
#include <odsys/odthread.h>
#include <odtypes/odstring.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

class OdBase;
class OdBlob;
class OdConfigStore;
class OdLockFileInfo;
class OdParameterList;
class OdSet;
class OdClientId;
class OdResourceWatcher;
class OdProcess;

// Served-object kinds of the message header.
inline constexpr uint16_t OdCR_CLIENT = 0xAA10;
inline constexpr uint16_t OdCR_BUCKET = 0xAA20;
inline constexpr uint16_t OdCR_ADMIN = 0xAA30;
inline constexpr uint16_t OdCR_DEFERRED = 0xAA40;
inline constexpr uint16_t OdCR_CURSOR = 0xAA50;
inline constexpr uint16_t OdCR_EXCEPT = 0xAA60;
inline constexpr uint16_t OdCR_EVENT = 0xAA70;

// The protocol versions the ends refuse below.
inline constexpr uint16_t OdMIN_SERVER_VERSION = 65;
inline constexpr uint16_t OdMIN_CLIENT_VERSION = 1280;

class OdClientAsyncWatcher;
class OdClientEventDispatcher;

namespace odremote {

class ODREMOTE_EXPORT OdClientServerComm : public OdCommunication {
public:
    explicit OdClientServerComm(OdBase* owner) : OdCommunication(owner) {}

    virtual int Connect(const OdString& clientName, const char* host, const char* service,
                        const char* protocol, long timeLimit);
    virtual int OpenDatabase(const OdString& name, int16_t& id, uint16_t openMode,
                             OdString& physicalName, uint8_t openFlags, uint16_t unused,
                             const OdString* dictionary, OdParameterList* parameters);
    virtual int CloseDatabase(int16_t& id);
    virtual int DeleteDatabase(const OdString& name, uint8_t value);
    virtual int ConvertDatabase(const OdString& name, const OdString& dictionary, uint8_t flags);
    virtual int RecoverDatabase(const OdString& name, uint8_t flags);
    virtual int DefragmentDatabase(const OdString& name, uint32_t argument);
    virtual int ReorgDatabase(const OdString& name, uint8_t flags);
    virtual int UpdateDatabase(const OdString& name);
    virtual int ReIndexDatabase(const OdString& name);
    virtual int VersAllDatabase(const OdString& name);
    virtual int CopyDatabase(const OdString& source, const OdString& target);
    virtual int MapDatabaseName(const OdString& name, OdString& mapped);
    virtual int ExternalBackup(const OdString& name, int mode);
    virtual int IsODAXFile(const OdString& name);
    virtual int GetLFInfo(const OdString& name, uint8_t value, OdLockFileInfo*& info);
    virtual int RemoveLF(const OdString& name, uint8_t value);
    virtual int GetNumClients(int16_t& count);
    virtual int GetClientName(OdString& name, OdClientId& client, int16_t index);
    virtual int AdjustServerThreads(int16_t count);
    virtual OdProcess** GetCurrentProcess();
    virtual int GetServerConfiguration(OdConfigStore* config);
    virtual int SetServerConfiguration(const OdConfigStore* config);
    virtual int DatabaseProperties(uint32_t operation, char type, OdSet* input, OdSet*& output);
};

class ODREMOTE_EXPORT OdCommClient : public OdClientServerComm {
public:
    explicit OdCommClient(OdBase* owner);
    // Closes and releases the channel (which ends the watcher), then the dispatcher.
    ~OdCommClient() override;

    // ---- the message layer's hooks ----
    int ReadMessage(uint16_t* id) override;
    uint16_t GetPartnerVersion() const override { return peerVersion; }
    uint16_t GetPartnerProtocolType() const override { return peerType; }
    // The server handle of the owner's current transaction resource (its user word).
    uint32_t CurrentTransactionId() override;
    int EnterExchange() override;
    int LeaveExchange() override;
    int NoOperation() override { return 0; }
    int FlushAllPipes() override;
    // -2503: a client serves nothing.
    int GetService(uint32_t id, OdComReg*& object) override;
    // The id under which the server serves an object of that kind and names ("Registering").
    int GetServiceId(uint16_t kind, const OdString& name1, const OdString& name2,
                     uint32_t& id) override;

    // ---- requests ----
    int Connect(const OdString& clientName, const char* host, const char* service,
                const char* protocol, long timeLimit) override;
    int OpenDatabase(const OdString& name, int16_t& id, uint16_t openMode, OdString& physicalName,
                     uint8_t openFlags, uint16_t unused, const OdString* dictionary,
                     OdParameterList* parameters) override;
    int CloseDatabase(int16_t& id) override;
    int DeleteDatabase(const OdString& name, uint8_t value) override;
    int ConvertDatabase(const OdString& name, const OdString& dictionary, uint8_t flags) override;
    int RecoverDatabase(const OdString& name, uint8_t flags) override;
    int DefragmentDatabase(const OdString& name, uint32_t argument) override;
    int ReorgDatabase(const OdString& name, uint8_t flags) override;
    int UpdateDatabase(const OdString& name) override;
    int ReIndexDatabase(const OdString& name) override;
    int VersAllDatabase(const OdString& name) override;
    int CopyDatabase(const OdString& source, const OdString& target) override;
    int MapDatabaseName(const OdString& name, OdString& mapped) override;
    int ExternalBackup(const OdString& name, int mode) override;
    int IsODAXFile(const OdString& name) override;
    int GetLFInfo(const OdString& name, uint8_t value, OdLockFileInfo*& info) override;
    int RemoveLF(const OdString& name, uint8_t value) override;
    int GetNumClients(int16_t& count) override;
    int GetClientName(OdString& name, OdClientId& client, int16_t index) override;
    int AdjustServerThreads(int16_t count) override;
    int GetServerConfiguration(OdConfigStore* config) override;
    int SetServerConfiguration(const OdConfigStore* config) override;
    int DatabaseProperties(uint32_t operation, char type, OdSet* input, OdSet*& output) override;

    // ---- transactions of the connection ----
    int RegisterTransaction(uint32_t clientWord, uint32_t& serverHandle);
    int DeregisterTransaction(uint32_t serverHandle);
    int BeginTransaction(uint32_t serverHandle, int& result);
    int CommitTransaction(uint32_t serverHandle);
    int AbortTransaction(uint32_t serverHandle);
    // The client word a server transaction of this connection was registered with; 0 for a
    // handle it does not know (a watch event names the watching transaction by it).
    uint32_t ClientWordOf(uint32_t serverHandle) const;
    // The echo service: the body comes back as it went. 0 or an error.
    int Echo(const void* body, uint32_t size, MemFile* answer);

    // Step 9 of Connect: the authentication conversation (PEER first on the loopback unless
    // [servers/<host>] authPackage = SCRAM; SCRAM with the kernel's user-name function). 0 or an
    // error.
    int Authenticate();
    // One "Authenticate" exchange of the conversation: the client's blob out, the server's in.
    int AuthenticateStep(OdBlob& blob, int clientDone, int& serverDone);

    // The password field of a Login request with the message id: sealed under the log-in key
    // of a SCRAM connection, the password itself on a PEER connection. 0; -2309 on a connection
    // that authenticated with neither (nothing may be sent then).
    int LoginPasswordField(uint16_t messageId, const OdString& password, OdString& field) const;
    // How the connection authenticated: 0 not (or guest), 1 PEER, 2 SCRAM with a log-in key.
    int AuthenticatedBy() const { return authenticatedBy; }

    // The server's protocol version for a test of the gates; 0 until Connect.
    void SetPartnerVersion(uint16_t version) { peerVersion = version; }
    void SetPartnerProtocolType(uint16_t type) { peerType = type; }

private:
    // Steps 1 and 2 of an exchange: a new message addressed to the client object.
    int Begin(uint16_t& id, uint16_t service, uint16_t kind = OdCR_CLIENT);
    // Steps 4, 5: send and wait for the reply.
    int SendAndWait(uint16_t id);
    // The failure of a step: LeaveExchange, the step's error.
    int Fail(int error);
    // The names block of a reply into the owner handle.
    int ReadNames(bool withPhysical);
    // An exchange with one name and the names block in the reply.
    int NameRequest(uint16_t service, const OdString& name, const uint8_t* byteValue,
                    const uint32_t* pendingRate, const uint32_t* argument);
    uint32_t PendingRate() const;
    int TransactionRequest(uint16_t service, uint32_t serverHandle, int* result);

    uint16_t peerVersion = 0;
    uint16_t peerType = 1;
    // PEER is tried first: the server is on the loopback and its settings do not ask for SCRAM.
    bool peerFirst = false;
    int authenticatedBy = 0;
    unsigned char loginKey[32] = {};
    OdClientEventDispatcher* dispatcher = nullptr;
    // Client words of the registered server transactions by their handles.
    mutable std::mutex wordsSection;
    std::map<uint32_t, uint32_t> clientWords;
    // Counts the watcher thread while it runs: the destructor waits for it after closing the
    // channel, so that the thread never outlives what it reads from.
    OdResourceWatcher* watcherCount = nullptr;

    friend class ::OdClientAsyncWatcher;
};

}  // namespace odremote

// The watcher thread of a client connection: reads the messages nobody asked for.
class ODREMOTE_EXPORT OdClientAsyncWatcher : public Thread {
public:
    explicit OdClientAsyncWatcher(odremote::OdCommClient* communication);
    int Work(void* argument) override;
    void Init(void* argument) override;
    void Cleanup(void* argument) override;

private:
    odremote::OdCommClient* communication;
    int16_t openId = -1;  // the database opened on the server, -1 none
    uint32_t nextClientWord = 1;  // names the handle's transactions towards the server
};

// The kernel's connection of one database handle.
class ODREMOTE_EXPORT OdClientServerConnection : public OdBaseConnection {
public:
    explicit OdClientServerConnection(OdBase* database);
    ~OdClientServerConnection() override;

    int Connect(const OdString& clientName, const OdString& server, const OdString& service,
                const OdString& protocol, int32_t timeOut) override;
    int Disconnect();

    int DeleteDatabase(const OdString& physicalName, int kind) override;
    int ConvertDatabase(const OdString& physicalName, const OdString& dictionary,
                        int kind) override;
    int RecoverDatabase(const OdString& physicalName, int kind) override;
    int DefragmentDatabase(const OdString& physicalName, uint32_t mode) override;
    int ReorgDatabase(const OdString& physicalName, int kind) override;
    int UpdateDatabase(const OdString& physicalName) override;
    int ReIndexDatabase(const OdString& physicalName) override;
    int VersAllDatabase(const OdString& physicalName) override;
    int CopyDatabase(const OdString& source, const OdString& destination) override;
    int GetServerConfiguration(OdConfigStore& config) override;
    int SetServerConfiguration(OdConfigStore& config) override;
    int ExternalBackup(const OdString& name, int mode) override;
    // Opens the database on the server (a dictionary handle opens a dictionary) and makes its
    // OdRemoteAdmin and OdCommTransMgr; CloseDatabase closes it there.
    int OpenDatabase(OdBase* database, const OdString& name, unsigned short mode,
                     unsigned short create, OdAdmin*& admin,
                     TransactionManager*& transactions) override;
    int CloseDatabase(OdBase* database) override;
    // The server's side of the handle's transaction resources: Announce registers a server
    // transaction (0x1013) and keeps its handle in the resource's user word, which the message
    // layer then sends as the transaction id of the handle's requests; End deregisters it
    // (0x1014); the level steps are 0x1010-0x1012 on it and answer the server's level.
    int AnnounceResource(OdTransaction* transaction, OdTransactionResource* resource) override;
    int EndResource(OdTransactionResource* resource) override;
    int BeginLevel(OdTransactionResource* resource) override;
    int CommitLevel(OdTransactionResource* resource) override;
    int AbortLevel(OdTransactionResource* resource) override;
    ::OdClientServerComm* GetCommunication() override { return communication; }

    odremote::OdCommClient* Client() const { return communication; }
    void NoOperation();
    int GetHostname(char* buffer, int size);

private:
    odremote::OdCommClient* communication;
    int16_t openId = -1;  // the database opened on the server, -1 none
    uint32_t nextClientWord = 1;  // names the handle's transactions towards the server
};

// The connection factory of clients: connections for database handles, client exception objects.
class ODREMOTE_EXPORT OdClientCommFactory : public OdConnectionFactory {
public:
    OdBaseConnection* MakeConnection(OdBase* database) override;
    OdExcept* MakeExcept(OdBase* database) override;
    void GetStorageType(OdString& type) override;
};

#include <odremote/odentries.h>
