// The served administration of a database: the handlers of the administration requests.
#include <odremote/odservadmin.h>

#include <odremote/odclient.h>
#include <odremote/odcommunication.h>
#include <odremote/oddbmgr.h>
#include <odremote/odmainserver.h>
#include <odremote/odservicecodes.h>

#include "odadminwire.h"

#include <odbasics/memfile.h>
#include <odbasics/odstream.h>
#include <odcore/odauth.h>
#include <odcore/odbase.h>
#include <odcore/odcallback.h>
#include <odcore/odchecker.h>
#include <odcore/oddictversion.h>
#include <odcore/odlockspec.h>
#include <odcore/odmgr.h>
#include <odcore/odobjstate.h>
#include <odcore/odparamobj.h>
#include <odcore/odparams.h>
#include <odcore/odrevlog.h>
#include <odcore/odrights.h>
#include <odtypes/oddate.h>
#include <odtypes/odobjid.h>

#include <memory>

using namespace odremote::adminwire;
using odremote::kTypeChar;
using odremote::kTypeDateTime;
using odremote::kTypeDWord;
using odremote::kTypeShort;
using odremote::kTypeString;
using odremote::kTypeWord;

namespace {

constexpr int kNotImplemented = -2999;
constexpr int kNotLoggedIn = -2308;
constexpr int kNoRight = -2310;
constexpr int kLogInRefused = -2309;

// Collect-list entry kinds.
constexpr char kForget = 1;
// These four kinds must stay consecutive, since Sync recognises them by the range from kLock to
// kUnsetWatch. They also share the depth and mode fields that a forget entry does not have.
constexpr char kLock = 2;
constexpr char kUnlock = 3;
constexpr char kWatch = 4;
constexpr char kUnsetWatch = 5;

// The client being served on this thread, or null.
OdClient* CurrentClient() {
    OdProcess** cell = OdGetCurrentProcess();
    // Null comes back in two cases: the thread has no process cell, or its current process is not
    // an OdClient. Callers have to handle both as "no client".
    return cell ? dynamic_cast<OdClient*>(*cell) : nullptr;
}

odremote::OdMainServer* MainServer() { return odremote::OdMainServer::GetOdMainServerContext(); }

// Without a server the level is 0, so every trace test of the form "greater than n" fails and
// nothing is printed.
int16_t Verbose() {
    odremote::OdMainServer* server = MainServer();
    return server ? server->GetVerbose() : 0;
}

// A depth outside 1 to 3, such as the flat 0 that Forget passes, adds no suffix to the trace.
const char* DepthSuffix(int depth) {
    switch (depth) {
        case 1: return ";SHALLOW";
        case 2: return ";NO_ONDEMAND";
        case 3: return ";DEEP";
        default: return "";
    }
}

}  // namespace

// Builds the local administration first and then hooks this object into request dispatch. The
// registered function captures this, so the object must stay at its address for as long as it is
// registered.
OdServAdmin::OdServAdmin(OdDataFileOwner* owner, OdBase* database, unsigned short count)
    : OdLocalAdmin(owner, database, count),
      registration(database, [this](::OdClientServerComm* c, int& result) {
          return Serve(c, result);
      }) {
    // The buckets of a served database test every access against the rights the kernel keeps
    // per client: those of the client's log-in, none while it has not logged in.
    OdInstallClientRightsSource();
    // Done last, so that requests can reach Serve only after the rights source has been installed.
    registration.Register();
}

// Unregistering comes before the members and the base are torn down, because the registered
// function still points to this object.
OdServAdmin::~OdServAdmin() { registration.UnRegister(); }

// Prints one reference to the server's console when the level is above 2. Object 0-12 in block 3
// with class 100 and depth 3 appears as "[0-12#3,100;DEEP] "; with class 0 the ",100" is left out.
void OdServAdmin::TraceRef(const OdRef& ref, int depth) {
    if (Verbose() <= 2) return;
    odremote::OdMainServer* server = MainServer();
    if (!server || !server->Console()) return;
    const OdObjId& id = ref.GetObjId();
    const uint16_t cls = ref.GetClassId().GetClass();
    if (cls != 0)
        server->Console()->printf("[%d-%ld#%ld,%d%s] ", int(id.GetHigh()), long(id.GetLow()),
                                  long(id.GetBlock()), int(cls), DepthSuffix(depth));
    else
        server->Console()->printf("[%d-%ld#%ld%s] ", int(id.GetHigh()), long(id.GetLow()),
                                  long(id.GetBlock()), DepthSuffix(depth));
}

// Under a served client the answer comes from that client's log-in, not from the local
// administration. Name and id are filled in even when the code is kNotLoggedIn, which is returned
// when the id is still OdUSER_ANY.
int OdServAdmin::GetCurrentUser(OdString& name, int16_t& id) const {
    OdClient* client = CurrentClient();
    if (!client) return OdLocalAdmin::GetCurrentUser(name, id);
    name = client->UserName();
    id = client->UserId();
    return id == OdUSER_ANY ? kNotLoggedIn : 0;
}

int OdServAdmin::GetCurrentUser(int16_t& id) const {
    OdString name;
    return GetCurrentUser(name, id);
}

// Writes a reply that has no fields, only the code. The handlers call it after EndReading, when
// the request has been taken in completely.
int OdServAdmin::Answer(odremote::OdCommunication* c, int code) {
    int r = c->StartWriting(nullptr, 0);
    return r != 0 ? r : c->WriteReply(code);
}

// Dispatches one request by its service code. The handlers keep two codes apart: result is the
// outcome of the operation and normally travels in the reply, while the return value mainly tells
// whether reading and writing went well. A service not listed returns kNotAvailable with nothing
// read from the request.
int OdServAdmin::Serve(::OdClientServerComm* communication, int& result) {
    result = 0;
    auto* c = dynamic_cast<odremote::OdCommunication*>(communication);
    if (!c) return kNotAvailable;
    switch (c->Servicecode()) {
        case OdSC_ADMIN_INIT: return Init(c, result);
        case OdSC_ADMIN_DEINIT: return Deinit(c, result);
        case OdSC_ADMIN_FETCH: return Fetch(c, result);
        case OdSC_ADMIN_FORGET: return Forget(c, result);
        case OdSC_ADMIN_LOCK: return LockOrUnlock(c, true, result);
        case OdSC_ADMIN_UNLOCK: return LockOrUnlock(c, false, result);
        case OdSC_ADMIN_WATCH: return WatchOrUnset(c, true, result);
        case OdSC_ADMIN_UNSET_WATCH: return WatchOrUnset(c, false, result);
        case OdSC_ADMIN_SYNC: return Sync(c, result);
        case OdSC_STORE_BASE_DIR:
        case OdSC_LOAD_BASE_DIR:
        case OdSC_LOCK_BASE_DIR: return BaseDirectory(c, c->Servicecode(), result);
        case OdSC_GET_OBJECT_INFO: return ObjectInfo(c, result);
        case OdSC_STORE_DICTIONARY_STUB:
        case OdSC_LOAD_DICTIONARY_STUB:
        case OdSC_STORE_RAW_DATA:
        case OdSC_LOAD_RAW_DATA: return RawData(c, c->Servicecode(), result);
        case OdSC_ADMIN_LINK_DICT: return LinkDict(c, result);
        case OdSC_CREATE_DATABASE: return CreateDB(c, result);
        case OdSC_LOGIN: return Login(c, result);
        case OdSC_SET_SURROGATE: return FirstSurrogate(c, result);
        case OdSC_GET_PARENT: return Parent(c, false, result);
        case OdSC_SET_PARENT: return Parent(c, true, result);
        case OdSC_GET_CREATION: return Creation(c, result);
        case OdSC_GET_VERSIONS: return Versions(c, result);
        case OdSC_SET_VERSIONS: return SetVersionsRequest(c, result);
        case OdSC_ADMIN_3019: return Revision(c, result);
        case OdSC_ADMIN_3050: return RevLog(c, result);
        case OdSC_DATABASE_FILE_INFO: return FileInfo(c, result);
        default: return kNotAvailable;
    }
}

// Sends the client the basic data of the database. All values are first copied into locals inside
// the critical section and written after it has ended, so a slow connection does not hold the
// section.
int OdServAdmin::Init(odremote::OdCommunication* c, int& result) {
    int r = c->EndReading();
    if (r < 0) return r;
    uint16_t typeMgrVersion = 0;
    OdDateTime modified;
    uint32_t cluster = 0;
    uint16_t header = 0;
    OdString dictName, dictServer;
    OdDateTime dictTime;
    unsigned long format = 0, second = 0;
    OdDate date(0, 0, 0);
    {
        CSChecker section("OdServAdmin::InitVersion", OdCSAdmin, GetDatabase());
        typeMgrVersion = GetTypeMgrVersion();
        GetModifyTime(modified);
        GetDiskParms(cluster, header);
        // A zero cluster or header size is replaced before sending, so the client always receives
        // usable numbers: 64 and 14.
        if (cluster == 0) cluster = 64;
        if (header == 0) header = 14;
        GetDBDictionary(dictName, dictServer, dictTime);
        GetDBVersion(format, second, date);
    }
    result = 0;
    // unsigned long is 8 bytes wide on some platforms, but the wire field has 4, hence the copies
    // of fixed width.
    const uint32_t format32 = static_cast<uint32_t>(format);
    const uint32_t second32 = static_cast<uint32_t>(second);
    const uint16_t kindFlags = GetFlags();
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    if ((r = Put(c, format32, kTypeDWord)) != 0 || (r = Put(c, second32, kTypeDWord)) != 0 ||
        (r = Put(c, date, kTypeDate)) != 0 || (r = Put(c, cluster, kTypeDWord)) != 0 ||
        (r = Put(c, header, kTypeWord)) != 0 || (r = Put(c, dictName, kTypeString)) != 0 ||
        (r = Put(c, dictServer, kTypeString)) != 0 || (r = Put(c, kindFlags, kTypeWord)) != 0 ||
        (r = Put(c, dictTime, kTypeDateTime)) != 0)
        return r;
    // Older partners do not expect these two fields, so for them the reply ends with the
    // dictionary time. New fields belong behind a version test of their own.
    if (c->GetPartnerVersion() >= kInitTailVersion) {
        if ((r = Put(c, typeMgrVersion, kTypeWord)) != 0 ||
            (r = Put(c, modified, kTypeDateTime)) != 0)
            return r;
    }
    return c->WriteReply(result);
}

// Stores the dictionary's name, server and time, then gives back the client's batch of object ids
// through the local Deinit. The request is read completely before any lock is taken.
int OdServAdmin::Deinit(odremote::OdCommunication* c, int& result) {
    OdObjId batch;
    int16_t count = 0;
    OdString name, server;
    OdDateTime time;
    int r = 0;
    if ((r = Get(c, batch, kTypeObjId)) != 0 || (r = Get(c, count, kTypeShort)) != 0 ||
        (r = Get(c, name, kTypeString)) != 0 || (r = Get(c, server, kTypeString)) != 0 ||
        (r = Get(c, time, kTypeDateTime)) != 0)
        return r;
    if ((r = c->EndReading()) < 0) return r;
    {
        // The mutex is taken before the critical section, the same order as in Fetch; turning it
        // round in one place would risk a deadlock. Both are released before the answer is
        // written.
        MTXChecker lock("OdServAdmin::DeinitVersion", 1, GetDatabase());
        CSChecker section("OdServAdmin::DeinitVersion", OdCSAdmin, GetDatabase());
        result = SetDBDictionary(name, server, time);
        // Skipped when the dictionary data could not be stored, so result keeps that first error.
        if (result == 0) result = OdLocalAdmin::Deinit(batch, count);
    }
    return Answer(c, result);
}

// Hands the client a batch of object ids: count comes in, the first id goes out. The id is written
// in front of the code even if FetchSurrs failed, so the client has to look at the code before
// using it.
int OdServAdmin::Fetch(odremote::OdCommunication* c, int& result) {
    int16_t count = 0;
    int r = Get(c, count, kTypeShort);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    OdObjId first;
    {
        MTXChecker lock("OdServAdmin::FetchSurrogates", 1, GetDatabase());
        CSChecker section("OdServAdmin::FetchSurrogates", OdCSAdmin, GetDatabase());
        result = FetchSurrs(first, count);
    }
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    if ((r = Put(c, first, kTypeObjId)) != 0) return r;
    return c->WriteReply(result);
}

int OdServAdmin::Forget(odremote::OdCommunication* c, int& result) {
    OdRef ref;
    int r = Get(c, ref, kTypeRef);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    TraceRef(ref, 0);
    {
        MTXChecker lock("OdServAdmin::ForgetObject", 0, GetDatabase());
        OdMgr* manager = GetObjectManager();
        // ReallyForget runs inside the object manager's critical section when there is a manager.
        // Begin and End must stay paired around it.
        if (manager) manager->BeginCriticalSection();
        ReallyForget(ref);
        if (manager) manager->EndCriticalSection();
    }
    result = 0;
    // Some partners get no reply to a forget. Writing one to them would put a message on the
    // connection that they do not wait for.
    return ForgetsAnswered(c) ? Answer(c, 0) : 0;
}

// One handler for both directions, since the requests have the same fields: reference, mode, depth
// and, from newer partners, the persistent flag. The lock argument picks the operation and the
// name given to the mutex check.
int OdServAdmin::LockOrUnlock(odremote::OdCommunication* c, bool lock, int& result) {
    OdRef ref;
    OdLockSpec spec;
    OdDepthMode depth = OdFLAT;
    char flag = 0;
    int r = 0;
    if ((r = Get(c, ref, kTypeRef)) != 0 || (r = Get(c, spec.mode, kTypeWord)) != 0 ||
        (r = c->GetDepthMode(depth)) != 0)
        return r;
    // From an older partner the flag is not read and stays 0, so its locks are handled as not
    // persistent.
    if (c->GetPartnerVersion() >= kLockFlagVersion && (r = Get(c, flag, kTypeChar)) != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    spec.depth = depth;
    spec.persistent = static_cast<uint8_t>(flag);
    TraceRef(ref, depth);
    {
        MTXChecker guard(lock ? "OdServAdmin::LockObject" : "OdServAdmin::UnlockObject", 0,
                         GetDatabase());
        result = lock ? Lock(ref, &spec) : Unlock(ref, &spec);
    }
    return Answer(c, result);
}

// The field order differs from that of a lock request: the watcher key stands between the
// reference and the mode. No version test is needed, as the layout is the same for every partner.
int OdServAdmin::WatchOrUnset(odremote::OdCommunication* c, bool watch, int& result) {
    OdRef ref;
    OdWatchSpec spec;
    uint32_t word = 0;
    OdDepthMode depth = OdFLAT;
    int r = 0;
    if ((r = Get(c, ref, kTypeRef)) != 0 || (r = Get(c, word, kTypeDWord)) != 0 ||
        (r = Get(c, spec.watchMode, kTypeWord)) != 0 || (r = c->GetDepthMode(depth)) != 0)
        return r;
    if ((r = c->EndReading()) < 0) return r;
    spec.depthMode = depth;
    spec.watcherKey = word;
    TraceRef(ref, depth);
    {
        MTXChecker guard(watch ? "OdServAdmin::WatchObject" : "OdServAdmin::UnsetWatchObject", 0,
                         GetDatabase());
        result = watch ? Watch(ref, &spec) : UnsetWatch(ref, &spec);
    }
    return Answer(c, result);
}

// Works through a collected list of forgets, locks and watches in a single request. The operations
// run in the order received, under one mutex, while their entries are still being read.
int OdServAdmin::Sync(odremote::OdCommunication* c, int& result) {
    int32_t count = 0;
    int r = Get(c, count, kTypeLong);
    if (r != 0) return r;
    // Each entry takes at least its reference and kind.
    if (count < 0 || uint64_t(count) > c->GetLength()) {
        c->EndReading();
        result = -2504;
        return Answer(c, result);
    }
    // Stays true for an empty list as well. It decides at the end whether the client expects an
    // answer.
    bool onlyForgets = true;
    const bool tags = Verbose() > 4;
    odremote::OdMainServer* server = MainServer();
    auto print = [&](const char* separator, const char* text) {
        if (tags && server && server->Console()) server->Console()->printf("%s%s", separator, text);
    };
    result = 0;
    {
        MTXChecker lock("OdServAdmin::sync", 0, GetDatabase());
        OdRef previous;
        bool first = true;
        for (int32_t i = 0; i < count && r == 0; ++i) {
            OdRef ref;
            char kind = 0;
            if ((r = Get(c, ref, kTypeRef)) != 0 || (r = Get(c, kind, kTypeChar)) != 0) break;
            // Several entries in a row may concern the same object; the trace then prints the
            // reference once and joins the tags with commas, as in "Lk,Wtch". The test on first is
            // needed because previous is still a default reference at the start.
            const bool same = !first && ref == previous;
            if (!same && Verbose() > 3) TraceRef(ref, 0);
            const char* separator = first ? "" : same ? "," : "; ";
            first = false;
            previous = ref;
            int call = 0;
            if (kind == kForget) {
                print(separator, "F");
                call = ReallyForget(ref);
            } else if (kind >= kLock && kind <= kUnsetWatch) {
                onlyForgets = false;
                char depth = 0;
                uint16_t mode = 0;
                // Depth and mode follow for every kind except a forget. All fields of an entry
                // must be read, even unused ones, or the next entry would start at the wrong byte.
                if ((r = Get(c, depth, kTypeChar)) != 0 || (r = Get(c, mode, kTypeWord)) != 0) break;
                OdLockSpec lockSpec(mode, static_cast<OdDepthMode>(depth));
                OdWatchSpec watchSpec(mode, static_cast<OdDepthMode>(depth));
                if (kind == kLock || kind == kUnlock) {
                    char flag = 0;
                    // The same version rule as in LockOrUnlock: the flag is part of an entry only
                    // for partners from kLockFlagVersion on.
                    if (c->GetPartnerVersion() >= kLockFlagVersion &&
                        (r = Get(c, flag, kTypeChar)) != 0)
                        break;
                    lockSpec.persistent = static_cast<uint8_t>(flag);
                    print(separator, kind == kLock ? "Lk" : "ULk");
                    call = kind == kLock ? Lock(ref, &lockSpec) : Unlock(ref, &lockSpec);
                } else {
                    uint32_t word = 0;
                    if ((r = Get(c, word, kTypeDWord)) != 0) break;
                    watchSpec.watcherKey = word;
                    print(separator, kind == kWatch ? "Wtch" : "UWtch");
                    call = kind == kWatch ? Watch(ref, &watchSpec) : UnsetWatch(ref, &watchSpec);
                }
            } else {
                onlyForgets = false;
                print(separator, "?");
                // The length of an unknown entry cannot be told, so nothing after it can be read
                // and the loop ends here.
                call = kIllegalOpcode;
                if (result == 0) result = call;
                break;
            }
            // Only the first failure is kept, and the loop goes on: a refused lock does not stop
            // the later entries from being carried out.
            if (call != 0 && result == 0) result = call;
        }
    }
    // Also reached after a broken or unknown entry, and ends the reading of whatever is left of
    // the request.
    c->EndReading();
    if (r != 0 && result == 0) result = r;
    // A list of nothing but forgets follows the rule of Forget and stays unanswered for partners
    // that do not wait. A read error is always answered, whatever the entries were.
    if (onlyForgets && r == 0 && !ForgetsAnswered(c)) return 0;
    return Answer(c, result);
}

// Serves three requests that all begin with the directory id: store also brings a file, load sends
// one back, and lock moves no data.
int OdServAdmin::BaseDirectory(odremote::OdCommunication* c, uint16_t service, int& result) {
    uint16_t id = 0;
    int r = Get(c, id, kTypeWord);
    if (r != 0) return r;
    MemFile file;
    if (service == OdSC_STORE_BASE_DIR) {
        uint32_t size = 0;
        // The file is received completely before the mutex is taken, so other users do not wait
        // for the transfer.
        if ((r = c->GetDataMf(&file, size, 0)) != 0) return r;
    }
    if ((r = c->EndReading()) < 0) return r;
    {
        MTXChecker lock(service == OdSC_STORE_BASE_DIR   ? "OdServAdmin::StoreBaseDir"
                        : service == OdSC_LOAD_BASE_DIR ? "OdServAdmin::LoadBaseDir"
                                                        : "OdServAdmin::LockBaseDir",
                        1, GetDatabase());
        if (service == OdSC_STORE_BASE_DIR) result = StoreBaseDirectory(&file, id);
        else if (service == OdSC_LOAD_BASE_DIR) result = LoadBaseDirectory(&file, id);
        else result = GetDatabase() ? GetDatabase()->LockBaseDirectory(id) : LockBaseDirectory(id);
    }
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    // On a load the file precedes the code whatever the result is, so the client must read it in
    // either case.
    if (service == OdSC_LOAD_BASE_DIR &&
        (r = c->PutDataMf(&file, static_cast<uint32_t>(file.Size()), 0)) != 0)
        return r;
    return c->WriteReply(result);
}

int OdServAdmin::ObjectInfo(odremote::OdCommunication* c, int& result) {
    OdRef ref;
    int32_t kind = 0;
    int r = 0;
    if ((r = Get(c, ref, kTypeRef)) != 0 || (r = Get(c, kind, kTypeLong)) != 0) return r;
    // Tested before the low 16 bits are looked at: 0x10001 is refused here even though its low
    // part is 1.
    if (kind & 0x10000) {
        // The by-client form needs the client id's wire form, which this server does not read.
        c->EndReading();
        // No reply is written on this path; the code goes back to the caller as both result and
        // return value. The default case of the switch below does the same.
        result = kNotImplemented;
        return result;
    }
    if ((r = c->EndReading()) < 0) return r;
    std::unique_ptr<OdObjectState> state;
    // The low 16 bits choose the state object, which both collects the answer in GetObjectInfo and
    // writes itself to the reply.
    switch (kind & 0xFFFF) {
        case OdOBJSTATE_MAXLOCK: state = std::make_unique<OdObjStateMaxLock>(); break;
        case OdOBJSTATE_OBJECTINFO: state = std::make_unique<OdObjStateObjectInfo>(); break;
        case OdOBJSTATE_LOCKLIST: state = std::make_unique<OdObjStateLockList>(); break;
        case OdOBJSTATE_WATCHLIST: state = std::make_unique<OdObjStateWatchList>(); break;
        default: result = kNotImplemented; return result;
    }
    {
        MTXChecker lock("OdServAdmin::GetObjInfo", 0, GetDatabase());
        result = GetObjectInfo(ref, state.get());
    }
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    if ((r = state->PutThis(c)) != 0) {
        // The reply is already partly written at this point, so it is abandoned instead of being
        // finished with a code.
        c->AbortWriting();
        return r;
    }
    return c->WriteReply(result);
}

int OdServAdmin::RawData(odremote::OdCommunication* c, uint16_t service, int& result) {
    // The dictionary stub requests carry no number and always mean number 3. The general requests
    // read theirs from the wire, so a stub load equals a raw load of number 3.
    uint16_t number = 3;
    int r = 0;
    const bool stub = service == OdSC_STORE_DICTIONARY_STUB || service == OdSC_LOAD_DICTIONARY_STUB;
    const bool store = service == OdSC_STORE_DICTIONARY_STUB || service == OdSC_STORE_RAW_DATA;
    if (!stub && (r = Get(c, number, kTypeWord)) != 0) return r;
    MemFile file;
    if (store) {
        uint32_t size = 0;
        if ((r = c->GetDataMf(&file, size, 0)) != 0) return r;
    }
    if ((r = c->EndReading()) < 0) return r;
    result = store ? StoreRawMemFile(&file, number) : LoadRawMemFile(&file, number);
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    // Unlike the base directory, a failed load sends no file: a negative result is followed by the
    // code alone.
    if (!store && result >= 0 &&
        (r = c->PutDataMf(&file, static_cast<uint32_t>(file.Size()), 0)) != 0)
        return r;
    return c->WriteReply(result);
}

// The request has no fields, so reading only has to be closed before the dictionary is linked
// under the mutex.
int OdServAdmin::LinkDict(odremote::OdCommunication* c, int& result) {
    int r = c->EndReading();
    if (r < 0) return r;
    {
        MTXChecker lock("OdServAdmin::DictLink", 1, GetDatabase());
        result = LinkDictionary();
    }
    return Answer(c, result);
}

int OdServAdmin::CreateDB(odremote::OdCommunication* c, int& result) {
    OdString name, dictionary, third;
    int r = 0;
    if ((r = Get(c, name, kTypeString)) != 0 || (r = Get(c, dictionary, kTypeString)) != 0 ||
        (r = Get(c, third, kTypeString)) != 0)
        return r;
    // Stays null for partners that send no parameters, and CreateDatabase then receives a null
    // pointer. The list is read before the rights are tested, so even a refused request has been
    // taken in completely.
    std::unique_ptr<OdParameterList> parameters;
    if (c->GetPartnerVersion() >= kParametersVersion) {
        parameters = std::make_unique<OdParameterList>();
        if ((r = c->GetData(parameters.get())) != 0) return r;
    }
    if ((r = c->EndReading()) < 0) return r;
    OdClient* client = CurrentClient();
    if (client && !client->IsAdmin()) {
        // Creating a database is a maintenance right of the server's administrators.
        result = kNoRight;
    } else if (!IsDictionary()) {
        // Only a dictionary creates databases; asked of a plain one, it answers as its open would.
        result = OdERR_OPENS_AS_PLAIN;
    } else {
        result = CreateDatabase(name, dictionary, third, parameters.get());
    }
    return Answer(c, result);
}

// Has two forms. An id other than 0 asks whether this client is already logged in as that user; an
// id of 0, also assumed for partners that send none, performs a log-in with the sealed password.
// Either way newer partners are told who the client currently is.
int OdServAdmin::Login(odremote::OdCommunication* c, int& result) {
    OdString name, password;
    int16_t id = 0;
    int r = 0;
    if ((r = Get(c, name, kTypeString)) != 0 || (r = Get(c, password, kTypeString)) != 0) return r;
    if (c->GetPartnerVersion() >= kLoginShortVersion && (r = Get(c, id, kTypeShort)) != 0) return r;
    // The seal of the password names the request's message id: taken while the request is
    // still the thread's current message.
    const OdCommJob* request = odremote::OdCommunication::Job();
    const bool haveRequest = request != nullptr;
    const uint16_t messageId = haveRequest ? request->msgId : 0;
    if ((r = c->EndReading()) < 0) return r;
    OdClient* client = CurrentClient();
    if (!client) {
        result = kNotAvailable;
    } else if (id != 0) {
        // Only confirms what this client's log-in already is.
        OdClientLogIn& record = client->LogInRecord();
        // All three must hold: a log-in exists, its id is the one asked for, and the name matches.
        // The password is not looked at in this form and the record is not changed.
        result = (record.userId != 0 && record.userId == id && record.loginName == name) ? 0
                                                                                         : kNoRight;
    } else {
        OdString clear;
        // The password can be opened only with the message id saved above. Without a current
        // request the log-in is refused, and LogIn is not called.
        result = haveRequest ? client->OpenLoginPassword(password, messageId, clear)
                             : kLogInRefused;
        if (result == 0) {
            MTXChecker lock("OdServAdmin::Login", 1, GetDatabase());
            result = LogIn(name, clear, &client->LogInRecord());
        }
        // The client takes over its new name and id only after a full success. Three different
        // failures are folded into one code, so the reply does not tell them apart.
        if (result == 0) {
            client->SetUser(client->LogInRecord().loginName, client->LogInRecord().userId);
        } else if (result == -2307 || result == -2302 || result == -2301) {
            result = kLogInRefused;
        }
    }
    // Read after the attempt, so a successful log-in reports the new user, while a failed one
    // reports what the client object still holds.
    OdString currentName;
    int16_t currentId = OdUSER_ANY;
    if (client) {
        currentName = client->UserName();
        currentId = client->UserId();
    }
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    if (c->GetPartnerVersion() >= kLockFlagVersion) {
        // The signed id travels as an unsigned word with the same bits; an id of -1 would go out
        // as 65535.
        const uint16_t word = static_cast<uint16_t>(currentId);
        if ((r = Put(c, currentName, kTypeString)) != 0 || (r = Put(c, word, kTypeWord)) != 0)
            return r;
    }
    return c->WriteReply(result);
}

// Sets the first object id for users. It takes only the admin critical section, not the mutex that
// Fetch takes as well.
int OdServAdmin::FirstSurrogate(odremote::OdCommunication* c, int& result) {
    OdObjId id;
    int r = Get(c, id, kTypeObjId);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    {
        CSChecker section("OdServAdmin::SetFirstUserSurr", OdCSAdmin, GetDatabase());
        result = SetFirstUserSurr(id);
    }
    return Answer(c, result);
}

// Reads or changes the name and time of the parent database. For a set they are fields of the
// request, for a get they are fields of the reply, and the same two locals serve both.
int OdServAdmin::Parent(odremote::OdCommunication* c, bool set, int& result) {
    OdString name;
    OdDateTime time;
    int r = 0;
    if (set && ((r = Get(c, name, kTypeString)) != 0 || (r = Get(c, time, kTypeDateTime)) != 0))
        return r;
    if ((r = c->EndReading()) < 0) return r;
    {
        MTXChecker lock(set ? "OdServAdmin::SetParent" : "OdServAdmin::GetParent", set ? 1 : 0,
                        GetDatabase());
        result = set ? SetParentBase(name, time) : GetParentBase(name, time);
    }
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    if (!set && ((r = Put(c, name, kTypeString)) != 0 || (r = Put(c, time, kTypeDateTime)) != 0))
        return r;
    return c->WriteReply(result);
}

// The time is written even if it could not be determined; it is then whatever GetCreationTime left
// in the local, and the code behind it tells the client so.
int OdServAdmin::Creation(odremote::OdCommunication* c, int& result) {
    int r = c->EndReading();
    if (r < 0) return r;
    OdDateTime time;
    {
        MTXChecker lock("OdServAdmin::GetCreationTime", 0, GetDatabase());
        result = GetCreationTime(time);
    }
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    if ((r = Put(c, time, kTypeDateTime)) != 0) return r;
    return c->WriteReply(result);
}

int OdServAdmin::Versions(odremote::OdCommunication* c, int& result) {
    int r = c->EndReading();
    if (r < 0) return r;
    unsigned short a = 0, b = 0, v3 = 0;
    {
        MTXChecker lock("OdServAdmin::GetVersions", 0, GetDatabase());
        result = GetVersions(a, b, v3);
    }
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    // Gathered in an array so that the three go out with one call, in the order in which
    // SetVersionsRequest reads them.
    const uint16_t words[3] = {a, b, v3};
    if ((r = c->PutData(words, kTypeWord, 3)) != 0) return r;
    return c->WriteReply(result);
}


int OdServAdmin::SetVersionsRequest(odremote::OdCommunication* c, int& result) {
    uint16_t words[3] = {0, 0, 0};
    int r = c->GetData(words, kTypeWord, 3);
    if (r != 0) return r;
    const uint16_t version = c->GetPartnerVersion();
    // Partners that send no presence byte are treated as if both bits were set, so for them the
    // remaining length and their version decide what is read. Bit 2 stands for the update list and
    // bit 1 for the revision entry: a value of 2 means updates without a revision.
    uint8_t presence = 3;
    if (version >= kPresenceVersion && (r = Get(c, presence, kTypeByte)) != 0) return r;
    OdUpdateLogs updates(4);
    OdRevisionLog revision;
    bool haveRevision = false;
    // The length is tested first because the tail is optional: a request that ends after the three
    // words is complete. The update list has to be read before the revision entry, as that is
    // their order on the wire.
    if (c->GetLength() > 0 && version >= kInitTailVersion && (presence & 2)) {
        uint32_t count = 0;
        if ((r = GetListHead(c, updates, count)) != 0) return r;
        for (uint32_t i = 0; i < count; ++i) {
            OdUpdateLogEntry entry;
            if ((r = GetUpdateEntry(c, entry)) != 0) return r;
            if ((r = updates.Append(entry)) != 0) return r;
        }
    }
    if (c->GetLength() > 0 && version >= kRevisionEntryVersion && (presence & 1)) {
        if ((r = GetRevisionEntry(c, revision)) != 0) return r;
        haveRevision = true;
    }
    if ((r = c->EndReading()) < 0) return r;
    {
        MTXChecker lock("OdServAdmin::SetVersions", 1, GetDatabase());
        // A missing revision is passed as a null pointer, while the update list is always passed,
        // if need be empty.
        result = SetVersions(words[0], words[1], words[2], haveRevision ? &revision : nullptr,
                             &updates);
    }
    return Answer(c, result);
}

// Answers with two lists, first the revisions and then the updates. Each starts with its head,
// followed by its entries.
int OdServAdmin::Revision(odremote::OdCommunication* c, int& result) {
    uint16_t from = 0;
    int r = Get(c, from, kTypeWord);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    OdRevisionLogs revisions(4);
    OdUpdateLogs updates(4);
    {
        MTXChecker lock("OdServAdmin::GetRevision", 1, GetDatabase());
        result = GetRevision(from, revisions, updates);
    }
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    if ((r = PutListHead(c, revisions)) != 0) return r;
    // Entries go out from last to first: with three of them the indexes are 2, 1, 0. Testing
    // before decrementing keeps the unsigned index from wrapping below zero and makes an empty
    // list write nothing.
    for (uint32_t i = revisions.GetNum(); i-- > 0;)
        if ((r = PutRevisionEntry(c, *revisions.Element(i))) != 0) return r;
    if ((r = PutListHead(c, updates)) != 0) return r;
    for (uint32_t i = updates.GetNum(); i-- > 0;)
        if ((r = PutUpdateEntry(c, *updates.Element(i))) != 0) return r;
    return c->WriteReply(result);
}

// The five fields must be read in exactly this order, versions before times. The info is only
// passed to ExamineRevLog; the client gets just the code.
int OdServAdmin::RevLog(odremote::OdCommunication* c, int& result) {
    OdDictVersInfo info;
    int r = 0;
    if ((r = Get(c, info.revision, kTypeWord)) != 0 ||
        (r = Get(c, info.structureVersion, kTypeWord)) != 0 ||
        (r = Get(c, info.indexVersion, kTypeWord)) != 0 ||
        (r = Get(c, info.creation, kTypeDateTime)) != 0 ||
        (r = Get(c, info.revisionTime, kTypeDateTime)) != 0)
        return r;
    if ((r = c->EndReading()) < 0) return r;
    {
        MTXChecker lock("OdServAdmin::ExamineRevLog", 0, GetDatabase());
        result = ExamineRevLog(info);
    }
    return Answer(c, result);
}

// Returns information on up to two files, chosen by bits in one number. Only the parts asked for
// are written, so the client must read the reply according to the bits it sent.
int OdServAdmin::FileInfo(odremote::OdCommunication* c, int& result) {
    uint32_t wanted = 0;
    int r = Get(c, wanted, kTypeDWord);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    // A null pointer means the part was not asked for. The extended bit has no effect without the
    // want bit.
    auto make = [](bool want, bool extended) -> std::unique_ptr<OdFileInfo> {
        if (!want) return nullptr;
        if (extended) return std::make_unique<OdFileInfoExtended>();
        return std::make_unique<OdFileInfo>();
    };
    // The low four bits describe the first file and the next four the second. For example, 0x31
    // asks for a plain first and an extended second, while 0x02 alone asks for nothing.
    std::unique_ptr<OdFileInfo> first = make(wanted & 0x01, wanted & 0x02);
    std::unique_ptr<OdFileInfo> second = make(wanted & 0x10, wanted & 0x20);
    {
        MTXChecker lock("OdServAdmin::DatabaseFileInfo", 0, GetDatabase());
        result = DatabaseFileInfo(first.get(), second.get());
    }
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    if ((first && (r = static_cast<int>(first->PutThis(c))) != 0) ||
        (second && (r = static_cast<int>(second->PutThis(c))) != 0)) {
        // As in ObjectInfo, a reply that broke off in the middle of a part is dropped, and the
        // code of the failed write is returned.
        c->AbortWriting();
        return r;
    }
    return c->WriteReply(result);
}
