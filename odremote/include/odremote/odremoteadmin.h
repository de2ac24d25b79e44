// The client's administration object of a database opened on a server (OdRemoteAdmin): every
// administration operation is one request of the administration family (0x3001 to 0x3050) to the
// database's served administration (kind 0xAA30) and its reply; forgets, unlocks and unset
// watches made during a collect phase are queued in the collect list (CollectList) and sent in
// one AdminSync request when the phase ends.
//
// Request steps: the communication of the handle's connection; StartWriting; addressed to the
// served administration with the service code; the request fields; WriteMessage; ReadMessage;
// the reply fields; EndReading, whose result (the reply's return code) is the operation's. A
// refusal without a body (for example -2308 before authentication) is the result as it is.
#pragma once

#include <odremote/odremote_export.h>

#include <odcore/odadmin.h>
#include <odcore/odcomreg.h>
#include <odremote/odservadmin.h>

#include <odtypes/oddate.h>
#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>
#include <vector>

struct OdClientLogIn;
class OdLockSpec;
struct OdWatchSpec;

namespace odremote {
class OdCommClient;
}

// One queued entry of the collect list.
struct CLEnt {
    OdRef ref;
    uint16_t mode = 0;   // lock or watch mode
    uint8_t kind = 0;    // 1 forget, 2 lock, 3 unlock, 4 watch, 5 unset watch
    uint8_t depth = 0;   // the depth mode
    uint32_t watchWord = 0;
    uint8_t lockFlag = 0;
};

// The queued entries in the order they were made.
class ODREMOTE_EXPORT CollectList {
public:
    void Append(const CLEnt& entry) { entries.push_back(entry); }
    void Clear() { entries.clear(); }
    bool Empty() const { return entries.empty(); }
    size_t Count() const { return entries.size(); }
    const std::vector<CLEnt>& Entries() const { return entries; }

private:
    std::vector<CLEnt> entries;
};

class ODREMOTE_EXPORT OdRemoteAdmin : public OdAdmin {
public:
    // The administration of the connected handle database; asks the server under which id it
    // serves the database's administration.
    OdRemoteAdmin(OdBase* database, uint16_t databaseId);
    // The administration served under serviceId, talking through the given communication (not
    // owned) instead of the handle's connection; nothing is asked of the server.
    OdRemoteAdmin(OdBase* database, uint16_t databaseId, odremote::OdCommClient* communication,
                  uint32_t serviceId);
    ~OdRemoteAdmin() override;

    // The registration under which the server serves this administration.
    const OdAdminRegistration& Registration() const { return registration; }

    // ---- the local sequences ----
    // Init, the kind check of the file against the handle (-2095, -2816, -2801), then the
    // dictionary binding; state 2, or 0 after Close on a failure.
    int Open(OdClassDict* dict, unsigned short create, OdBaseLocation location) override;
    // State 3, Deinit of the ids not handed out, the dictionary binding closed, state 4.
    int Close() override;
    int UpdateBucket(OdMetaPersClass*) override { return 0; }
    int OpenBucket(OdMetaPersClass* cls, unsigned short create) override;
    bool IsDictionary() const override;

    // ---- requests ----
    int LinkDictionary() override;
    int Init() override;
    int Deinit(OdObjId& batch, short count) override;
    int FetchSurrs(OdObjId& first, short count) override;
    int Sync() override;
    int ReallyForget(const OdRef& ref) override;
    int Lock(OdRef& ref, OdLockSpec* spec) override;
    int Unlock(const OdRef& ref, const OdLockSpec* spec) override;
    int Watch(OdRef& ref, OdWatchSpec* spec) override;
    int UnsetWatch(const OdRef& ref, const OdWatchSpec* spec) override;
    int StoreBaseDirectory(MemFile* record, unsigned short id) override;
    int LoadBaseDirectory(MemFile* record, unsigned short id) override;
    int LockBaseDirectory(unsigned short id) override;
    int StoreRawMemFile(MemFile* file, unsigned short number) override;
    int LoadRawMemFile(MemFile* file, unsigned short number) override;
    int ExamineRevLog(OdDictVersInfo& info) override;
    int GetDictVersInfo(OdDictVersInfo& info) override;
    int SetDictVersInfo(const OdDictVersInfo&) override { return OdERR_NOT_IMPLEMENTED; }
    int CreateDatabase(const OdString& name, const OdString& dictName, const OdString& third,
                       OdParameterList* parameters) override;
    int GetDBDictionary(OdString& name, OdString& server, OdDateTime& time) override;
    int SetDBDictionary(const OdString& name, const OdString& server,
                        const OdDateTime& time) override;
    uint16_t GetTypeMgrVersion() const override { return typeMgrVersion; }
    int GetObjectInfo(OdRef& ref, OdObjectState* state) override;
    int GetObjectInfo(OdObjectState* state, long n, const OdClientId* client) override;
    // Logs the client's user in on the server's database: the password sealed under the
    // connection's log-in key (SCRAM) or as it is (PEER); -2309 without sending on a connection
    // with neither. The current user name and id come from the reply.
    int LogIn(const OdString& name, const OdString& password, OdClientLogIn* client) override;
    // Only confirms the server's record of this client's log-in (-2304 before any LogIn, nothing
    // sent; -2310 when the server's differs).
    int SetCurrentUser(const OdString& name, int16_t id) override;
    int SetFirstUserSurr(OdObjId& id) override;
    int GetParentBase(OdString& name, OdDateTime& time) override;
    int SetParentBase(OdString& name, OdDateTime& time) override;
    int GetCreationTime(OdDateTime& time) override;
    int GetModifyTime(OdDateTime& time) override;
    int GetVersions(unsigned short& a, unsigned short& b, unsigned short& c) override;
    int SetVersions(unsigned short a, unsigned short b, unsigned short c, OdRevisionLog* rev,
                    OdUpdateLogs* upd) override;
    int GetRevision(unsigned short version, OdRevisionLogs& revs, OdUpdateLogs& upds) override;
    // The wanted records (the first, the second, either of them extended) in one request; 0
    // without a request when neither is given.
    int DatabaseFileInfo(OdFileInfo* first, OdFileInfo* second) override;
    int Begin(unsigned short) override { return OdERR_NOT_IMPLEMENTED; }
    int Commit(unsigned short) override { return OdERR_NOT_IMPLEMENTED; }
    int Abort(unsigned short) override { return OdERR_NOT_IMPLEMENTED; }
    int Prepare(unsigned short) override { return OdERR_NOT_IMPLEMENTED; }
    int CheckPoint(unsigned short) override { return OdERR_NOT_IMPLEMENTED; }
    int BeginModify(unsigned short) override { return OdERR_NOT_IMPLEMENTED; }
    int CommitModify(unsigned short) override { return OdERR_NOT_IMPLEMENTED; }
    int AbortModify(unsigned short) override { return OdERR_NOT_IMPLEMENTED; }

    CollectList* GetCollectList() const { return collectList; }
    uint16_t GetSecondDiskParameter() const { return secondDiskParameter; }
    uint32_t GetClusterSize() const { return clusterSize; }
    uint16_t GetFileKindFlags() const { return flags; }
    int GetState() const { return state; }

private:
    // Steps 1 and 2 of a request: the communication, a new message addressed to the served
    // administration with the code. 0 or the error (nothing left open).
    int Start(uint16_t code, odremote::OdCommClient*& c, uint16_t& id);
    // Steps 4 and 5: send and wait for the reply. A refusal without a body ends the reading
    // and is the result.
    int SendAndWait(odremote::OdCommClient* c, uint16_t id, bool& ended);
    // A request without reply fields.
    int Finish(odremote::OdCommClient* c, uint16_t id);
    // A failure while writing: the message is dropped.
    int Drop(odremote::OdCommClient* c, int error);
    // A lock or unlock, a watch or unset watch of one object.
    int LockRequest(uint16_t code, const OdRef& ref, const OdLockSpec& request);
    int WatchRequest(uint16_t code, const OdRef& ref, const OdWatchSpec& request);
    // The Login exchange with both string fields and the short.
    int LoginRequest(const OdString& name, const OdString& password, int16_t id);
    // The partner's protocol version (0 without a communication).
    uint16_t PartnerVersion();
    // The communication, null without one.
    odremote::OdCommClient* Comm();

    OdAdminRegistration registration;
    CollectList* collectList;
    odremote::OdCommClient* fixedComm = nullptr;
    OdString dictName;
    OdString dictServer;
    OdDateTime dictTime;
    uint16_t typeMgrVersion = 0;
    OdDateTime modifyTime;
    uint32_t clusterSize = 64;
    uint16_t secondDiskParameter = 14;
    uint16_t databaseId;
    bool loginAttempted = false;
};
