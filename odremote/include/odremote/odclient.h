// The server's record of one connected client (OdClient) with the server end of its message layer
// (OdCommServer), the routing of its requests and the handlers of the client object's services
// and of the database services.
//
// Until the client has authenticated (when the server asks for it), only Connect, Authenticate and
// Disconnect are served; every other request is answered -2308 with an empty body and nothing
// runs. Three failed authentications end the client. Maintenance services and the server-wide
// ones need the role "admin" (-2310, nothing touched). Registered transactions are numbers in the
// client's own table, never addresses.
#pragma once

#include <odremote/odclicom.h>
#include <odremote/odremote_export.h>

#include <odcore/odauth.h>
#include <odnet/odserver.h>
#include <odtypes/odstring.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

class OdDBMgr;
class OdClientDBEntry;
class OdServerEventDispatcher;
class OdTypeMgr;
class OdTransaction;
class OdBase;

namespace odremote {

class OdMainServer;

// The server end of the message layer over one client's channel.
class ODREMOTE_EXPORT OdCommServer : public OdClientServerComm {
public:
    OdCommServer(OdTypeMgr* typeMgr, Communication* channel);
    ~OdCommServer() override;

    // The database handle the served objects work for (null until the client opens one).
    void SetBase(OdBase* handle) { base = handle; }
    OdBase* GetDatabase() const override { return base; }

    int FlushAllPipes() override;
    // The blocking receive of the next request for id (0 or null: any).
    int ReadMessage(uint16_t* id) override;
    uint16_t GetPartnerVersion() const override;
    uint16_t GetPartnerProtocolType() const override;
    int EnterExchange() override { return 0; }
    int LeaveExchange() override { return 0; }
    int NoOperation() override { return 0; }
    int GetService(uint32_t id, OdComReg*& object) override;
    int GetServiceId(uint16_t kind, const OdString& name1, const OdString& name2,
                     uint32_t& id) override;
    OdProcess** GetCurrentProcess() override;
    // Sends the reply and notes for the calling thread that the request has one.
    int WriteReply(int returnCode) override;
    // Whether the calling thread's request has been answered; clears the note.
    static bool TakeReplied();

private:
    OdBase* base = nullptr;
    OdServerEventDispatcher* dispatcher = nullptr;
};

}  // namespace odremote

class ODREMOTE_EXPORT OdClient : public OdProcess {
public:
    OdClient(Communication* channel, OdDBMgr* table, OdTypeMgr* typeMgr, odremote::OdMainServer* server,
             uint32_t pid);
    // Closes the open database (its transactions aborted and cleaned), then the layer.
    ~OdClient() override;

    // Routes the current request and writes its reply: the exchange status (a failed read or
    // write, -2506 to end the client); the handler's result in result.
    int HandleRequest(odremote::OdMainServer* server, int& result);
    int CloseDB(int16_t id);
    const char* GetProcessInfo() override;

    odremote::OdCommServer* Comm() const { return comm; }
    uint16_t ClientVersion() const { return clientVersion; }
    uint16_t ClientType() const { return clientType; }
    OdClientDBEntry* Entry() const { return entry; }
    bool Authenticated() const { return authenticated; }
    bool IsAdmin() const { return admin; }
    const OdString& ClientName() const { return clientName; }

    // The served ids the registry named for this client (its answers to 0x2001 and the cursors
    // made for it); only these are served to it.
    void Give(uint32_t id) {
        std::lock_guard<std::mutex> lock(givenSection);
        given.insert(id);
    }
    bool WasGiven(uint32_t id) const {
        std::lock_guard<std::mutex> lock(givenSection);
        return given.count(id) != 0;
    }
    void ForgetGiven() {
        std::lock_guard<std::mutex> lock(givenSection);
        given.clear();
    }

    // The client's log-in to its database (the kernel's per-client record and rights key) and
    // the user name and id the administration answers for it (-3: nobody).
    OdClientLogIn& LogInRecord() { return logIn; }
    const OdString& UserName() const { return userName; }
    int16_t UserId() const { return userId; }
    // Also tells the server's client directory (odservedclients.h), which the kernel asks for
    // the user and the rights of this client's transactions.
    void SetUser(const OdString& name, int16_t id);
    // The password of a Login request from its field: on a connection that authenticated with
    // SCRAM the field is sealed under the connection's log-in key with the request's message id
    // (messageId: taken before the request's reading ends); on a PEER connection it is the
    // password as it is. 0 with clear; -2309 for a seal that does not open, and for a connection
    // with neither.
    int OpenLoginPassword(const OdString& field, uint16_t messageId, OdString& clear);

private:
    // Handlers of the client object (odclient.cpp).
    int Connect(int& result);
    int Authenticate(int& result);
    int Echo(int& result);
    // CStore (0x4014) and Transmit Collection (0x4018): every store and delete of the request in
    // one server transaction under the database's writer lock; any failure aborts them all.
    int DeferredWrites(uint16_t service, int& result);
    int Transactions(uint16_t service, int& result);
    int Register(int& result);
    int Deregister(int& result);
    int NumClients(int& result);
    int ClientNames(int& result);
    int ThreadCount(int& result);
    int Properties(int& result);
    int ServerConfiguration(uint16_t service, int& result);
    // Handlers of the database services (odclientdb.cpp).
    int OpenDB(int& result);
    int CloseDatabase(int& result);
    int DeleteDB(int& result);
    int RecoverDB(int& result);
    int ReorgDB(int& result);
    int ConvertDB(int& result);
    int UpdateDB(int& result);
    int ReIndexDB(int& result);
    int VersAllDB(int& result);
    int DefragmentDB(int& result);
    int CopyDB(int& result);
    int ExternalBackup(int& result);
    int GetLFInfo(int& result);
    int RemoveLF(int& result);
    int MapName(int& result);
    int IsODAXFile(int& result);
    // A maintenance service: reads its request (name, flags, rate, argument as the service
    // has them), holds the database exclusively, runs the kernel's maintenance on it, gives it
    // back and answers the names. kind picks the operation.
    int Maintenance(uint16_t service, int& result);

    // Ends reading and answers with an empty body.
    int Reply(int code);
    // Notes this client's number, name and log-in in the server's client directory.
    void NoteInDirectory() const;
    // The names block of a handle (the open reply's form leaves the physical name out).
    int PutNames(OdBase* handle, bool withPhysical, bool always = false);
    // Whether the request reads on: bytes remain in the body.
    bool BytesRemain();
    // The transaction a message header names, null when it is not one of this client's.
    OdTransaction* FindTransaction(uint32_t number) const;
    bool NeedsAdmin(uint16_t service) const;

    OdDBMgr* table;
    OdClientDBEntry* entry = nullptr;
    odremote::OdCommServer* comm;
    odremote::OdMainServer* mainServer;
    OdString clientName;
    uint16_t clientVersion = 0;
    uint16_t clientType = 1;
    OdString userName;
    int16_t userId = -3;
    OdClientLogIn logIn;
    mutable std::mutex givenSection;
    std::set<uint32_t> given;
    int16_t connectionHandle = 0;
    OdString hostName;
    // Authentication of this client.
    bool authenticated = false;
    bool admin = false;
    int failures = 0;
    // Registered transactions by the number the client was given.
    std::map<uint32_t, OdTransaction*> transactions;
    uint32_t nextTransaction = 1;
};
