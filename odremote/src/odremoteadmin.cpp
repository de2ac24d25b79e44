// The client's administration of a database on a server: requests and the collect list.
#include <odremote/odremoteadmin.h>

#include <odremote/odclicom.h>
#include <odremote/odremotebucket.h>
#include <odremote/odservicecodes.h>

#include "odadminwire.h"

#include <odbasics/memfile.h>
#include <odcore/odauth.h>
#include <odcore/odbase.h>
#include <odcore/odcallback.h>
#include <odcore/odchecker.h>
#include <odcore/oddictversion.h>
#include <odcore/odlockspec.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobjstate.h>
#include <odcore/odparamobj.h>
#include <odcore/odparams.h>
#include <odcore/odrevlog.h>

#include <memory>

using namespace odremote::adminwire;
using odremote::kTypeChar;
using odremote::kTypeDateTime;
using odremote::kTypeDWord;
using odremote::kTypeShort;
using odremote::kTypeString;
using odremote::kTypeWord;

namespace {

constexpr int kNoLink = -2506;
// Returned before anything is written when the partner's version is too low for the request.
constexpr int kVersionMismatch = -2509;
constexpr int kNoLogInYet = -2304;
constexpr int kNoRight = -2310;

// Reading a reply: the first failure of a field, then EndReading; its code unless a field
// failed.
int EndWith(odremote::OdCommunication* c, int fieldResult) {
    // EndReading has to run even after a failed field, or the reply would stay open; the field's
    // error still wins, so -5 from a field and 0 from EndReading gives -5.
    const int ended = c->EndReading();
    return fieldResult != 0 ? fieldResult : ended;
}

}  // namespace

OdRemoteAdmin::OdRemoteAdmin(OdBase* database, uint16_t id)
    : OdAdmin(database), registration(database, nullptr), collectList(new CollectList),
      databaseId(id) {
    // In this form Comm asks the registration for the communication at each request.
    registration.GetRegistration();
}

OdRemoteAdmin::OdRemoteAdmin(OdBase* database, uint16_t id, odremote::OdCommClient* communication,
                             uint32_t served)
    : OdAdmin(database), registration(database, nullptr), collectList(new CollectList),
      fixedComm(communication), databaseId(id) {
    // Here the caller supplies both the communication and the registration id, so no registration
    // is requested.
    registration.SetId(served);
}

OdRemoteAdmin::~OdRemoteAdmin() {
    // Entries still collected are discarded unsent; whoever needs them at the server calls Sync
    // first. The null set next is what Sync tests for.
    delete collectList;
    collectList = nullptr;
    if (objectManager) objectManager->CloseBuckets();
}

odremote::OdCommClient* OdRemoteAdmin::Comm() {
    if (fixedComm) return fixedComm;
    // A null or a communication that is not a client one gives null, which Start turns into
    // kNoLink.
    return dynamic_cast<odremote::OdCommClient*>(registration.GetCommunication());
}

uint16_t OdRemoteAdmin::PartnerVersion() {
    odremote::OdCommClient* c = Comm();
    // Without a link the version is 0, so the version checks made before Start refuse the request,
    // and the collecting calls go on to Start, which reports kNoLink.
    return c ? c->GetPartnerVersion() : 0;
}

int OdRemoteAdmin::Start(uint16_t code, odremote::OdCommClient*& c, uint16_t& id) {
    // On 0 a message is open and addressed: the caller adds its fields and then sends it or hands
    // it to Drop. After an error the caller only returns the code.
    c = Comm();
    if (!c) return kNoLink;
    id = 0;
    int r = c->StartWriting(&id, 0);
    if (r != 0) return r;
    c->SetDatabaseId(static_cast<int16_t>(databaseId));
    if ((r = registration.SetServiceId(c, code)) != 0) return Drop(c, r);
    return 0;
}

int OdRemoteAdmin::Drop(odremote::OdCommClient* c, int error) {
    // Returns the error it was given, so a caller can abort and return in one statement; the abort
    // is left out when there is no current job.
    if (odremote::OdCommunication::Job()) c->AbortWriting();
    return error;
}

int OdRemoteAdmin::SendAndWait(odremote::OdCommClient* c, uint16_t id, bool& ended) {
    // ended tells the caller that the reply is already closed: it must then neither read fields
    // nor call EndReading, even if the returned code is 0.
    ended = false;
    int r = c->WriteMessage(0, &id);
    if (r != 0) return Drop(c, r);
    if ((r = c->ReadMessage(&id)) != 0) return r;
    // A negative return code with an empty body is a bare refusal with no fields to read. With a
    // body the reply stays open, and the caller decides what to read.
    if (c->RetCode() < 0 && c->GetLength() == 0) {
        ended = true;
        return c->EndReading();
    }
    return 0;
}

int OdRemoteAdmin::Finish(odremote::OdCommClient* c, uint16_t id) {
    bool ended = false;
    int r = SendAndWait(c, id, ended);
    if (r != 0 || ended) return r;
    return c->EndReading();
}

// ---- open and close ------------------------------------------------------------------------------

bool OdRemoteAdmin::IsDictionary() const {
    return base && (base->IsDictionary() || base->IsMasterDict());
}

int OdRemoteAdmin::Open(OdClassDict* dict, unsigned short, OdBaseLocation) {
    // Init comes first because its reply brings the database's kind, which is then compared with
    // the way the base was opened on this side.
    int r = Init();
    if (r == 0 && base) {
        const uint16_t kind = GetFlags();
        if (base->IsMasterDict()) {
            if (!(kind & OdADMIN_MASTER_DICT))
                r = (kind & OdADMIN_DICTIONARY) ? OdERR_OPENS_AS_DICTIONARY : OdERR_OPENS_AS_PLAIN;
        } else if (base->IsDictionary()) {
            // The master bit outranks the dictionary bit: a database with both, opened as a plain
            // dictionary, reports OdERR_OPENS_AS_MASTER.
            if (kind & OdADMIN_MASTER_DICT) r = OdERR_OPENS_AS_MASTER;
            else if (!(kind & OdADMIN_DICTIONARY)) r = OdERR_OPENS_AS_PLAIN;
        } else if (kind & OdADMIN_MASTER_DICT) {
            r = OdERR_OPENS_AS_MASTER;
        } else if (kind & OdADMIN_DICTIONARY) {
            r = OdERR_OPENS_AS_DICTIONARY;
        }
    }
    if (r >= 0) {
        OdClassDict* opened = dict;
        r = OpenDictionary(opened);
    }
    if (r < 0) {
        Close();
        // Close leaves state at 4, so the 0 has to be set after it.
        state = 0;
        return r;
    }
    state = 2;
    return r;
}

int OdRemoteAdmin::Close() {
    // State 3 goes in before anything else: ReallyForget returns at once while it holds, so
    // objects let go during the closing send no requests.
    state = 3;
    OdObjId batch = nextObjId;
    const short count = remaining > 0 ? remaining : 0;
    // Unused object ids go back to the server as a first id and a count; CloseDictionary runs even
    // if that fails, and the earlier of two errors is returned.
    const int first = Deinit(batch, count);
    const int second = CloseDictionary();
    state = 4;
    return first != 0 ? first : second;
}

int OdRemoteAdmin::OpenBucket(OdMetaPersClass* cls, unsigned short create) {
    if (!cls || !objectManager) return OdERR_NO_DATABASE;
    const OdClassId* id = cls->handle ? cls->handle->GetDescId() : &cls->descid;
    auto bucket = fixedComm ? std::make_unique<OdRemoteBucket>(base, *id, this,
                                                               static_cast<int16_t>(databaseId),
                                                               fixedComm, 0)
                            : std::make_unique<OdRemoteBucket>(base, cls, this,
                                                               static_cast<int16_t>(databaseId));
    // The class's index file is opened on the server before the kernel uses the bucket.
    const int r = bucket->OpenIndexFile(create ? 1 : 0);
    // On a failure the unique_ptr deletes the bucket, which the object manager has not seen yet.
    if (r < 0) return r;
    const int registered = objectManager->RegisterBucket(*id, bucket.get());
    if (registered == 0) {
        bucket.release();  // the object manager owns it now
        return r;
    }
    // Another thread registered the class first: its bucket stays, this one goes.
    return registered == OdERR_ENTRY_EXISTS ? r : registered;
}

// ---- the administration requests -----------------------------------------------------------------

int OdRemoteAdmin::LinkDictionary() {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_ADMIN_LINK_DICT, c, id);
    return r != 0 ? r : Finish(c, id);
}

int OdRemoteAdmin::Init() {
    remaining = 0;
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    uint32_t cluster = 64;
    int r = Start(OdSC_ADMIN_INIT, c, id);
    bool ended = false;
    // Set once the server has sent its own type manager version, which the fallback below must not
    // overwrite.
    bool tail = false;
    if (r == 0) r = SendAndWait(c, id, ended);
    if (r == 0 && !ended) {
        uint32_t format = 0, second = 0;
        OdDate date(0, 0, 0);
        uint16_t header = 14;
        int f = 0;
        // The fields come in this fixed order. The four version and parameter members are set only
        // when the whole group was read; dictName and dictServer are read straight into the
        // members.
        if ((f = Get(c, format, kTypeDWord)) == 0 && (f = Get(c, second, kTypeDWord)) == 0 &&
            (f = Get(c, date, kTypeDate)) == 0 && (f = Get(c, cluster, kTypeDWord)) == 0 &&
            (f = Get(c, header, kTypeWord)) == 0 && (f = Get(c, dictName, kTypeString)) == 0 &&
            (f = Get(c, dictServer, kTypeString)) == 0) {
            formatVersion = format;
            secondVersion = second;
            versionDate = date;
            secondDiskParameter = header;
            uint16_t kind = flags;
            // A server may end its reply here or after the kind word, so each further field is
            // tried only while bytes remain, and its member otherwise keeps its value.
            if (c->GetLength() > 0 && (f = Get(c, kind, kTypeWord)) == 0) flags = kind;
            if (f == 0 && c->GetLength() > 0) f = Get(c, dictTime, kTypeDateTime);
            if (f == 0 && c->GetPartnerVersion() >= kInitTailVersion && c->GetLength() > 0) {
                if ((f = Get(c, typeMgrVersion, kTypeWord)) == 0) tail = true;
                if (f == 0) f = Get(c, modifyTime, kTypeDateTime);
            }
        }
        r = EndWith(c, f);
    }
    // Without the server's word the version follows the format: format 12 gives 4, format 11 gives
    // 3.
    if (!tail) typeMgrVersion = formatVersion > 11 ? 4 : 3;
    // A failed request or a cluster size of 0 falls back to 64, and the object manager is set up
    // with it even after a failure.
    if (r != 0 || cluster == 0) cluster = 64;
    clusterSize = cluster;
    if (objectManager) objectManager->Init(cluster, 0);
    if (r == 0) state = 1;
    return r;
}

int OdRemoteAdmin::Deinit(OdObjId& batch, short count) {
    // Close passes 0 when no ids are left, and then no request is made.
    if (count < 1) return 0;
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_ADMIN_DEINIT, c, id);
    if (r != 0) return r;
    // The dictionary name, server and time that SetDBDictionary changed only locally travel here,
    // behind the ids.
    if ((r = Put(c, batch, kTypeObjId)) != 0 || (r = Put(c, count, kTypeShort)) != 0 ||
        (r = Put(c, dictName, kTypeString)) != 0 || (r = Put(c, dictServer, kTypeString)) != 0 ||
        (r = Put(c, dictTime, kTypeDateTime)) != 0)
        return Drop(c, r);
    return Finish(c, id);
}

int OdRemoteAdmin::FetchSurrs(OdObjId& first, short count) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_ADMIN_FETCH, c, id);
    if (r != 0) return r;
    if ((r = Put(c, count, kTypeShort)) != 0) return Drop(c, r);
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    // Only the first id of the range comes back; nextObjId and remaining are not touched here.
    return EndWith(c, Get(c, first, kTypeObjId));
}

int OdRemoteAdmin::ReallyForget(const OdRef& ref) {
    CSChecker section("OdRemoteAdmin::ReallyForget", OdCSAdmin, base);
    if (state == 3) return 0;
    // In collectModes the value 1 gathers forgets, 2 unlocks and 4 removed watches, as entries of
    // kind 1, 3 and 5. A collected call returns 0 at once; an error shows only when Sync sends it.
    if ((collectModes & 1) && PartnerVersion() >= kCollectVersion) {
        CLEnt entry;
        entry.ref = ref;
        entry.kind = 1;
        collectList->Append(entry);
        return 0;
    }
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_ADMIN_FORGET, c, id);
    if (r != 0) return r;
    if ((r = Put(c, ref, kTypeRef)) != 0) return Drop(c, r);
    // Whether this partner answers a forget decides the path: waiting for an answer that is not
    // coming would block the caller.
    if (ForgetsAnswered(c)) return Finish(c, id);
    // Without an answer, 0 means only that the request was written, not that the server carried it
    // out.
    r = c->WriteMessage(0, &id);
    return r != 0 ? Drop(c, r) : 0;
}

int OdRemoteAdmin::Lock(OdRef& ref, OdLockSpec* spec) {
    // A lock is sent at once even when unlocks are collected, so the result is the server's own. A
    // null spec stands for a default one.
    return LockRequest(OdSC_ADMIN_LOCK, ref, spec ? *spec : OdLockSpec());
}

int OdRemoteAdmin::LockRequest(uint16_t code, const OdRef& ref, const OdLockSpec& request) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(code, c, id);
    if (r != 0) return r;
    const char flag = static_cast<char>(request.persistent);
    // Lock and Unlock share this form and differ in the service code only. The flag goes only to
    // partners that know it, since an extra byte would not be expected.
    if ((r = Put(c, ref, kTypeRef)) != 0 || (r = Put(c, request.mode, kTypeWord)) != 0 ||
        (r = c->PutDepthMode(request.depth)) != 0 ||
        (c->GetPartnerVersion() >= kLockFlagVersion && (r = Put(c, flag, kTypeChar)) != 0))
        return Drop(c, r);
    return Finish(c, id);
}

int OdRemoteAdmin::Unlock(const OdRef& ref, const OdLockSpec* spec) {
    CSChecker section("OdRemoteAdmin::Unlock", OdCSAdmin, base);
    const OdLockSpec request = spec ? *spec : OdLockSpec();
    if ((collectModes & 2) && PartnerVersion() >= kCollectVersion) {
        CLEnt entry;
        entry.ref = ref;
        entry.kind = 3;
        entry.mode = request.mode;
        // The collected form keeps the depth in a single byte, where LockRequest lets PutDepthMode
        // choose the width.
        entry.depth = static_cast<uint8_t>(request.depth);
        entry.lockFlag = request.persistent;
        collectList->Append(entry);
        return 0;
    }
    return LockRequest(OdSC_ADMIN_UNLOCK, ref, request);
}

int OdRemoteAdmin::Watch(OdRef& ref, OdWatchSpec* spec) {
    return WatchRequest(OdSC_ADMIN_WATCH, ref, spec ? *spec : OdWatchSpec());
}

int OdRemoteAdmin::WatchRequest(uint16_t code, const OdRef& ref, const OdWatchSpec& request) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(code, c, id);
    if (r != 0) return r;
    // Key, mode, depth is the order for all versions here, unlike the lock and watch record of
    // PutData.
    if ((r = Put(c, ref, kTypeRef)) != 0 || (r = Put(c, request.watcherKey, kTypeDWord)) != 0 ||
        (r = Put(c, request.watchMode, kTypeWord)) != 0 ||
        (r = c->PutDepthMode(request.depthMode)) != 0)
        return Drop(c, r);
    return Finish(c, id);
}

int OdRemoteAdmin::UnsetWatch(const OdRef& ref, const OdWatchSpec* spec) {
    CSChecker section("OdRemoteAdmin::UnsetWatch", OdCSAdmin, base);
    const OdWatchSpec request = spec ? *spec : OdWatchSpec();
    if ((collectModes & 4) && PartnerVersion() >= kCollectVersion) {
        CLEnt entry;
        entry.ref = ref;
        entry.kind = 5;
        entry.mode = request.watchMode;
        entry.depth = static_cast<uint8_t>(request.depthMode);
        entry.watchWord = request.watcherKey;
        collectList->Append(entry);
        return 0;
    }
    return WatchRequest(OdSC_ADMIN_UNSET_WATCH, ref, request);
}

int OdRemoteAdmin::Sync() {
    CSChecker section("OdRemoteAdmin::Sync", OdCSAdmin, base);
    if (!collectList || collectList->Empty()) return 0;
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_ADMIN_SYNC, c, id);
    if (r != 0) {
        // The list is emptied on failure as well, here and after the loop, so a later Sync does
        // not send these entries again.
        collectList->Clear();
        return r;
    }
    const int32_t count = static_cast<int32_t>(collectList->Count());
    // Stays true while each entry is a forget; a single unlock or watch entry makes Sync wait for
    // an answer.
    bool onlyForgets = true;
    r = Put(c, count, kTypeLong);
    for (const CLEnt& entry : collectList->Entries()) {
        if (r != 0) break;
        const char kind = static_cast<char>(entry.kind);
        // Each entry opens with reference and kind; a forget ends there.
        if ((r = Put(c, entry.ref, kTypeRef)) != 0 || (r = Put(c, kind, kTypeChar)) != 0) break;
        if (entry.kind == 1) continue;
        onlyForgets = false;
        const char depth = static_cast<char>(entry.depth);
        if (entry.kind == 2 || entry.kind == 3) {
            const char flag = static_cast<char>(entry.lockFlag);
            // Depth goes before mode here, the reverse of LockRequest; the two forms must not be
            // mixed up.
            if ((r = Put(c, depth, kTypeChar)) != 0 || (r = Put(c, entry.mode, kTypeWord)) != 0 ||
                (c->GetPartnerVersion() >= kLockFlagVersion && (r = Put(c, flag, kTypeChar)) != 0))
                break;
        } else if (entry.kind == 4 || entry.kind == 5) {
            // Depth, mode, key: again the reverse of WatchRequest.
            if ((r = Put(c, depth, kTypeChar)) != 0 || (r = Put(c, entry.mode, kTypeWord)) != 0 ||
                (r = Put(c, entry.watchWord, kTypeDWord)) != 0)
                break;
        } else {
            // An unknown kind gives up the whole request, not just the entry, because Drop aborts
            // the message below.
            r = kIllegalOpcode;
        }
    }
    collectList->Clear();
    if (r != 0) return Drop(c, r);
    const bool answered = !onlyForgets || ForgetsAnswered(c);
    if (answered) return Finish(c, id);
    r = c->WriteMessage(0, &id);
    return r != 0 ? Drop(c, r) : 0;
}

int OdRemoteAdmin::StoreBaseDirectory(MemFile* record, unsigned short number) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_STORE_BASE_DIR, c, id);
    if (r != 0) return r;
    const uint16_t word = number;
    // A null record is stored as a length of 0; PutDataMf does not look at its source then.
    const uint32_t size = record ? static_cast<uint32_t>(record->Size()) : 0;
    if ((r = Put(c, word, kTypeWord)) != 0 || (r = c->PutDataMf(record, size, 0)) != 0)
        return Drop(c, r);
    return Finish(c, id);
}

int OdRemoteAdmin::LoadBaseDirectory(MemFile* record, unsigned short number) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_LOAD_BASE_DIR, c, id);
    if (r != 0) return r;
    const uint16_t word = number;
    if ((r = Put(c, word, kTypeWord)) != 0) return Drop(c, r);
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    uint32_t size = 0;
    // Without a record the body stays unread and EndReading just closes the reply.
    return EndWith(c, record ? c->GetDataMf(record, size, 0) : 0);
}

int OdRemoteAdmin::LockBaseDirectory(unsigned short number) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_LOCK_BASE_DIR, c, id);
    if (r != 0) return r;
    const uint16_t word = number;
    if ((r = Put(c, word, kTypeWord)) != 0) return Drop(c, r);
    return Finish(c, id);
}

int OdRemoteAdmin::StoreRawMemFile(MemFile* file, unsigned short number) {
    if (PartnerVersion() < kRawDataVersion) return kVersionMismatch;
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_STORE_RAW_DATA, c, id);
    if (r != 0) return r;
    const uint16_t word = number;
    const uint32_t size = file ? static_cast<uint32_t>(file->Size()) : 0;
    if ((r = Put(c, word, kTypeWord)) != 0 || (r = c->PutDataMf(file, size, 0)) != 0)
        return Drop(c, r);
    return Finish(c, id);
}

int OdRemoteAdmin::LoadRawMemFile(MemFile* file, unsigned short number) {
    if (PartnerVersion() < kRawDataVersion) return kVersionMismatch;
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_LOAD_RAW_DATA, c, id);
    if (r != 0) return r;
    const uint16_t word = number;
    if ((r = Put(c, word, kTypeWord)) != 0) return Drop(c, r);
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    uint32_t size = 0;
    // With a negative return code the body is not taken as the stored data; EndWith then closes
    // the reply.
    const int f = (c->RetCode() >= 0 && file) ? c->GetDataMf(file, size, 0) : 0;
    return EndWith(c, f);
}

int OdRemoteAdmin::ExamineRevLog(OdDictVersInfo& info) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_ADMIN_3050, c, id);
    if (r != 0) return r;
    if ((r = Put(c, info.revision, kTypeWord)) != 0 ||
        (r = Put(c, info.structureVersion, kTypeWord)) != 0 ||
        (r = Put(c, info.indexVersion, kTypeWord)) != 0 ||
        (r = Put(c, info.creation, kTypeDateTime)) != 0 ||
        (r = Put(c, info.revisionTime, kTypeDateTime)) != 0)
        return Drop(c, r);
    return Finish(c, id);
}

int OdRemoteAdmin::GetDictVersInfo(OdDictVersInfo& info) {
    // The times are the ones Init received; only the version words are asked for, and GetVersions
    // delivers structure, index and revision in that order.
    info.creation = dictTime;
    info.revisionTime = modifyTime;
    unsigned short a = 0, b = 0, v = 0;
    GetVersions(a, b, v);
    info.revision = v;
    info.indexVersion = b;
    info.structureVersion = a;
    return 1;
}

int OdRemoteAdmin::CreateDatabase(const OdString& name, const OdString& dictionary,
                                  const OdString& third, OdParameterList* parameters) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_CREATE_DATABASE, c, id);
    if (r != 0) return r;
    if ((r = Put(c, name, kTypeString)) != 0 || (r = Put(c, dictionary, kTypeString)) != 0 ||
        (r = Put(c, third, kTypeString)) != 0)
        return Drop(c, r);
    // Older partners get no parameters at all; newer ones always get a list, empty when the caller
    // has none.
    if (c->GetPartnerVersion() >= kParametersVersion) {
        OdParameterList none;
        if ((r = c->PutData(parameters ? parameters : &none)) != 0) return Drop(c, r);
    }
    return Finish(c, id);
}

int OdRemoteAdmin::GetDBDictionary(OdString& name, OdString& server, OdDateTime& time) {
    name = dictName;
    server = dictServer;
    time = dictTime;
    return 0;
}

int OdRemoteAdmin::SetDBDictionary(const OdString& name, const OdString& server,
                                   const OdDateTime& time) {
    dictName = name;
    dictServer = server;
    dictTime = time;
    return 0;
}

int OdRemoteAdmin::GetObjectInfo(OdRef& ref, OdObjectState* record) {
    if (!record) return OdERR_NOT_IMPLEMENTED;
    const int32_t kind = record->GetKind();
    // Only these two kinds need the newer partner; other kinds are sent to any version.
    if ((kind == OdOBJSTATE_OBJECTINFO || kind == OdOBJSTATE_WATCHLIST) &&
        PartnerVersion() < kObjectInfoVersion)
        return kNotAvailable;
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_GET_OBJECT_INFO, c, id);
    if (r != 0) return r;
    if ((r = Put(c, ref, kTypeRef)) != 0 || (r = Put(c, kind, kTypeLong)) != 0) return Drop(c, r);
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    return EndWith(c, record->GetThis(c));
}

int OdRemoteAdmin::GetObjectInfo(OdObjectState*, long, const OdClientId*) {
    if (PartnerVersion() < kClientInfoVersion) return kNotAvailable;
    // The by-client form needs the client id's wire form, which this client does not write.
    return OdERR_NOT_IMPLEMENTED;
}

int OdRemoteAdmin::LoginRequest(const OdString& name, const OdString& password, int16_t user) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_LOGIN, c, id);
    if (r != 0) return r;
    OdString field;
    // A user other than 0 switches the current user and sends the name in the password's place. A
    // log-in gets its field from LoginPasswordField, which needs the message id and so must come
    // after Start.
    if (user != 0) {
        field = name;
    } else if ((r = c->LoginPasswordField(id, password, field)) != 0) {
        return Drop(c, r);
    }
    if ((r = Put(c, name, kTypeString)) != 0 || (r = Put(c, field, kTypeString)) != 0 ||
        (c->GetPartnerVersion() >= kLoginShortVersion && (r = Put(c, user, kTypeShort)) != 0))
        return Drop(c, r);
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    // Partners that send no user back leave the name asked for and id 0.
    OdString currentName = name;
    uint16_t currentId = 0;
    int f = 0;
    if (c->GetPartnerVersion() >= kLockFlagVersion) {
        if ((f = Get(c, currentName, kTypeString)) == 0) f = Get(c, currentId, kTypeWord);
    }
    r = EndWith(c, f);
    if (f == 0) {
        // Name and id change under one lock, so a reader that takes it does not see the name of
        // one user with the id of another.
        std::lock_guard<std::mutex> lock(userSection);
        currentUserName = currentName;
        currentUserId = static_cast<int16_t>(currentId);
    }
    return r;
}

int OdRemoteAdmin::LogIn(const OdString& name, const OdString& password, OdClientLogIn*) {
    if (PartnerVersion() < kLoginVersion) return kNotAvailable;
    // Set before the request, so SetCurrentUser passes its first check after a log-in that failed
    // too.
    loginAttempted = true;
    return LoginRequest(name, password, 0);
}

int OdRemoteAdmin::SetCurrentUser(const OdString& name, int16_t user) {
    if (!loginAttempted) return kNoLogInYet;
    if (PartnerVersion() < kLoginShortVersion) return kNotAvailable;
    // No user has the id 0, and a Login with it would be a log-in without a password.
    if (user == 0) return kNoRight;
    return LoginRequest(name, OdString(), user);
}

int OdRemoteAdmin::SetFirstUserSurr(OdObjId& first) {
    if (PartnerVersion() < kSurrogateVersion) return kVersionMismatch;
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_SET_SURROGATE, c, id);
    if (r != 0) return r;
    if ((r = Put(c, first, kTypeObjId)) != 0) return Drop(c, r);
    return Finish(c, id);
}

int OdRemoteAdmin::GetParentBase(OdString& name, OdDateTime& time) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_GET_PARENT, c, id);
    if (r != 0) return r;
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    int f = Get(c, name, kTypeString);
    if (f == 0) f = Get(c, time, kTypeDateTime);
    return EndWith(c, f);
}

int OdRemoteAdmin::SetParentBase(OdString& name, OdDateTime& time) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_SET_PARENT, c, id);
    if (r != 0) return r;
    if ((r = Put(c, name, kTypeString)) != 0 || (r = Put(c, time, kTypeDateTime)) != 0)
        return Drop(c, r);
    return Finish(c, id);
}

int OdRemoteAdmin::GetCreationTime(OdDateTime& time) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_GET_CREATION, c, id);
    if (r != 0) return r;
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    return EndWith(c, Get(c, time, kTypeDateTime));
}

int OdRemoteAdmin::GetModifyTime(OdDateTime& time) {
    // Answers with the time Init received, without a request.
    time = modifyTime;
    return 0;
}

int OdRemoteAdmin::GetVersions(unsigned short& a, unsigned short& b, unsigned short& v) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_GET_VERSIONS, c, id);
    if (r != 0) return r;
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    uint16_t words[3] = {0, 0, 0};
    const int f = c->GetData(words, kTypeWord, 3);
    // All three words are read in one call, so a, b and v change together or keep their values.
    if (f == 0) {
        a = words[0];
        b = words[1];
        v = words[2];
    }
    return EndWith(c, f);
}

namespace {

int PutUpdates(odremote::OdCommunication* c, const OdUpdateLogs& list) {
    // The head comes first, then the entries in list order; the loop stops at the first failure.
    int r = PutListHead(c, list);
    for (uint32_t i = 0; r == 0 && i < list.GetNum(); ++i) r = PutUpdateEntry(c, *list.Element(i));
    return r;
}

}  // namespace

int OdRemoteAdmin::SetVersions(unsigned short a, unsigned short b, unsigned short v,
                               OdRevisionLog* rev, OdUpdateLogs* upd) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_SET_VERSIONS, c, id);
    if (r != 0) return r;
    const uint16_t version = c->GetPartnerVersion();
    const uint16_t words[3] = {a, b, v};
    // A revision alone gives 1, updates alone 2, both 3.
    const uint8_t presence = static_cast<uint8_t>((rev ? 1 : 0) | (upd ? 2 : 0));
    // Order in the message: version words, presence byte, updates, then the revision, each of the
    // last three only for a partner new enough; an old one gets just the three words.
    if ((r = c->PutData(words, kTypeWord, 3)) != 0 ||
        (version >= kPresenceVersion && (r = Put(c, presence, kTypeByte)) != 0) ||
        (upd && version >= kInitTailVersion && (r = PutUpdates(c, *upd)) != 0))
        return Drop(c, r);
    if (rev && version >= kRevisionEntryVersion) {
        if ((r = PutRevisionEntry(c, *rev)) != 0) return Drop(c, r);
    }
    return Finish(c, id);
}

int OdRemoteAdmin::GetRevision(unsigned short from, OdRevisionLogs& revs, OdUpdateLogs& upds) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_ADMIN_3019, c, id);
    if (r != 0) return r;
    const uint16_t word = from;
    if ((r = Put(c, word, kTypeWord)) != 0) return Drop(c, r);
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    uint32_t count = 0;
    // Revisions come before updates, each list with its own head and count. After a failed field
    // the later loops are skipped, and entries already appended stay in the caller's lists.
    int f = GetListHead(c, revs, count);
    for (uint32_t i = 0; f == 0 && i < count; ++i) {
        OdRevisionLog entry;
        if ((f = GetRevisionEntry(c, entry)) == 0) f = revs.Append(entry);
    }
    if (f == 0) f = GetListHead(c, upds, count);
    for (uint32_t i = 0; f == 0 && i < count; ++i) {
        OdUpdateLogEntry entry;
        if ((f = GetUpdateEntry(c, entry)) == 0) f = upds.Append(entry);
    }
    return EndWith(c, f);
}

int OdRemoteAdmin::DatabaseFileInfo(OdFileInfo* first, OdFileInfo* second) {
    uint32_t wanted = 0;
    // The low four bits describe first, the next four second: record type 2 in first and another
    // type in second gives 0x03 | 0x10 = 0x13.
    if (first) wanted |= 0x01 | (first->RecordType() == 2 ? 0x02 : 0);
    if (second) wanted |= 0x10 | (second->RecordType() == 2 ? 0x20 : 0);
    if (wanted == 0) return 0;
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_DATABASE_FILE_INFO, c, id);
    if (r != 0) return r;
    if ((r = Put(c, wanted, kTypeDWord)) != 0) return Drop(c, r);
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    // The record for first is read before the one for second; a null pointer set no bits and has
    // nothing to read.
    int f = first ? static_cast<int>(first->GetThis(c)) : 0;
    if (f == 0 && second) f = static_cast<int>(second->GetThis(c));
    return EndWith(c, f);
}
