// The server end of the message layer, the worker threads of the clients and the server's request
// loop (DoWork), and the server's connection factory.
#include <odremote/odclient.h>
#include <odremote/odcsfac.h>
#include <odremote/odservadmin.h>
#include <odremote/oddbmgr.h>
#include <odremote/odexcpts.h>
#include <odremote/odmainserver.h>
#include <odremote/odservicecodes.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odcomregmgr.h>
#include <odcore/odexcept.h>
#include <odcore/odinit.h>
#include <odcore/odchecker.h>
#include <odcore/odmeta.h>
#include <odcore/odtransaction.h>

#include <odbasics/oderror.h>
#include <odbasics/odstream.h>
#include <odsys/odthreadmgr.h>
#include <odsys/smp_io.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

thread_local OdProcess* currentProcess = nullptr;

constexpr int kLinkBroken = -2506;
constexpr int kProtocolError = -2503;
constexpr int kNotAvailable = -2516;
constexpr int kNoRight = -2310;

// A class storage the registry did not hand out: -2310 when the class is there and the client
// may not read it (what the class's own access test answers a read), else -2516.
int RefusedStorage(OdBase* base, const OdString& name) {
    auto* admin = base ? dynamic_cast<OdLocalAdmin*>(base->GetAdmin()) : nullptr;
    if (!admin || !admin->AuthorizationEnabled()) return kNotAvailable;
    unsigned long number = 0;
    OdLocalAdmin::ClassNumberFromServedName(name, number);
    if (number > 0xFFFF) return kNotAvailable;
    MTXChecker reader("OdCommServer::GetServiceId", 0, base);
    OdMetaType* desc = nullptr;
    OdMetaTypeHandle* handle = nullptr;
    if (admin->NewestClassDesc(static_cast<uint16_t>(number), desc, handle) != 0 || !desc ||
        !desc->AsMetaPersClass())
        return kNotAvailable;
    return OdComRegMayReadServedClass(*admin, name) ? kNotAvailable : kNoRight;
}

// The text of a code, with a prefix when one is given.
struct ErrorText {
    ErrorText(int code, const char* prefix = nullptr) { OdError(buffer, prefix, code, 1); }
    char buffer[256] = "";
};

}  // namespace

OdProcess** OdGetCurrentProcess() { return &currentProcess; }

// ---- the server's factory ------------------------------------------------------------------------

OdBaseConnection* OdServerCommFactory::MakeConnection(OdBase*) {
    ODAX_assert("0 && \"a server's handle does not connect\"", "odremote/odworker", __LINE__);
    return nullptr;
}
OdServerCommFactory::OdServerCommFactory() = default;

OdServerCommFactory::~OdServerCommFactory() {
    if (served && served->GetOdCRMgr() == registry.get()) served->SetOdCRMgr(nullptr);
}

void OdServerCommFactory::Serve(OdBase* database) {
    if (!database || served) return;
    served = database;
    registry = std::make_unique<OdComRegMgr>(database);
    database->SetOdCRMgr(registry.get());
}

OdLocalBucket* OdServerCommFactory::MakeServBucket(OdLocalBucket*) { return nullptr; }
OdAdmin* OdServerCommFactory::MakeServAdmin(OdBase* database, uint16_t count) {
    if (!database || !database->GetFileOwner()) return nullptr;
    return new OdServAdmin(database->GetFileOwner(), database, count);
}
OdExcept* OdServerCommFactory::MakeExcept(OdBase* database) { return new OdServerExcept(database); }
void OdServerCommFactory::GetStorageType(OdString& type) { type = OdString("ODAX"); }

// ---- OdCommServer ------------------------------------------------------------------------------------

namespace odremote {

OdCommServer::OdCommServer(OdTypeMgr*, Communication* channel) : OdClientServerComm(nullptr) {
    SetChannel(channel);
    dispatcher = new OdServerEventDispatcher;
    SetNotificationHandler(dispatcher);
}

OdCommServer::~OdCommServer() {
    SetNotificationHandler(nullptr);
    delete dispatcher;
}

int OdCommServer::FlushAllPipes() {
    if (Job()) return 0;
    uint16_t id = 0;
    if (PeekMessage(&id) == 0) {
        if (OdCommNotificationHandler* handler = NotificationHandler()) handler->Handle(this);
        else EndReading();
    }
    return 0;
}

int OdCommServer::ReadMessage(uint16_t* id) {
    int kind = 0;
    return ReceiveMessage(id, true, kind);
}

uint16_t OdCommServer::GetPartnerVersion() const {
    auto* client = dynamic_cast<OdClient*>(currentProcess);
    return client ? client->ClientVersion() : 0;
}

uint16_t OdCommServer::GetPartnerProtocolType() const {
    auto* client = dynamic_cast<OdClient*>(currentProcess);
    return client ? client->ClientType() : 1;
}

int OdCommServer::GetService(uint32_t id, OdComReg*& object) {
    object = nullptr;
    OdComRegMgr* registry = base ? base->GetOdCRMgr() : nullptr;
    if (!registry) return kNotAvailable;
    // Requests outside a transaction all come from the registry's client "none": an id is
    // served to a client only when the registry named it for that very client.
    auto* client = dynamic_cast<OdClient*>(currentProcess);
    if (id != OdSERVICE_ID_REGISTRATION && client && !client->WasGiven(id)) return kNotAvailable;
    return registry->GetService(id, object);
}

int OdCommServer::GetServiceId(uint16_t kind, const OdString& name1, const OdString& name2,
                               uint32_t& id) {
    OdComRegMgr* registry = base ? base->GetOdCRMgr() : nullptr;
    int r = registry ? registry->GetServiceId(kind, name1, name2, id) : kNotAvailable;
    if (r == kNotAvailable && kind == OdSERVICE_BUCKET) r = RefusedStorage(base, name1);
    if (r == 0 && id != 0)
        if (auto* client = dynamic_cast<OdClient*>(currentProcess)) client->Give(id);
    return r;
}

OdProcess** OdCommServer::GetCurrentProcess() { return &currentProcess; }

namespace {
thread_local bool replied = false;
}  // namespace

int OdCommServer::WriteReply(int returnCode) {
    replied = true;
    return OdClientServerComm::WriteReply(returnCode);
}

bool OdCommServer::TakeReplied() {
    const bool was = replied;
    replied = false;
    return was;
}

}  // namespace odremote

// ---- worker threads ----------------------------------------------------------------------------------

odremote::OdClientWorkerThread::OdClientWorkerThread(odremote::OdMainServer* s, OdClient* c,
                                           OdResourceWatcher* watcher)
    : Thread("Client", "odremote::OdMainServer", 1), server(s), channel(c->channel), client(c) {
    resources = watcher;
}

odremote::OdClientWorkerThread::~OdClientWorkerThread() { delete[] partnerName; }

void odremote::OdClientWorkerThread::Init(void*) {
    InitODAXThread();
    partnerName = new char[300];
    std::snprintf(partnerName, 300, "%s", "<dead client>");
    if (channel && channel->IsConnected()) channel->NamePartner(partnerName, 300);
    smp_debug* debugger = GetDebugger();
    if (debugger && debugger->level != 0) {
        if (smp_io* console = server->console)
            *console << static_cast<void*>(this) << " ODAX-ing for " << partnerName << endl;
    }
    // Counted in the record by its maker, before the start.
}

int odremote::OdClientWorkerThread::Work(void*) {
    int answer = 0;
    OdProcess* record = client;
    while (channel && answer == 0) answer = server->DoWork(&record);
    return 1;
}

void odremote::OdClientWorkerThread::Cleanup(void*) {
    smp_debug* debugger = GetDebugger();
    if (debugger && debugger->level != 0) {
        if (smp_io* console = server->console)
            *console << static_cast<void*>(this) << " Cleanup for " << partnerName << endl;
    }
    delete[] partnerName;
    partnerName = nullptr;
    DeinitODAXThread();
}

// ---- the request loop ----------------------------------------------------------------------------

int odremote::OdMainServer::DoWork(OdProcess** recordCell) {
    auto* record = recordCell ? dynamic_cast<OdClient*>(*recordCell) : nullptr;
    if (!record) return kLinkBroken;
    currentProcess = record;
    OdRoot* root = *OdRoot::RootCell();
    const OdTransaction* remembered = root ? root->CurrentTransaction() : nullptr;
    const int16_t v = GetVerbose();
    OdServCons* out = v != 0 ? Console() : nullptr;
    const long pid = static_cast<long>(record->pid);
    const char* name = "?";
    if (v > 1) {
        const char* info = record->GetProcessInfo();
        name = info && *info ? info : "unknown";
    }

    int result = 0;
    const int step = record->HowToAdjustThreadCount();
    if (step == -1) {
        result = kLinkBroken;
    } else if (step == 1) {
        auto* thread = new (std::nothrow) odremote::OdClientWorkerThread(this, record, WorkerWatcher());
        // The planned count has moved already; a thread that does not start is simply missing
        // until the next request moves the count again. A new thread is counted in the record
        // before it starts, so that this thread's end cannot take the record from under it.
        if (thread) {
            record->IncThreadCount();
            if (thread->Start(nullptr) != 0) {
                record->DecThreadCount();
                delete thread;
            }
        }
    }
    odremote::OdCommServer* comm = record->Comm();
    uint16_t id = 0;
    bool inOneSection = false;
    OdThreadMgr* kernelThreads = OdRoot::ThreadMgr();
    if (result == 0) {
        result = comm->ReadMessage(&id);
        if (kernelThreads && kernelThreads->HasOneCS()) {
            kernelThreads->BeginCriticalSection(OdCSMainServer, "DoWork");
            inOneSection = true;
        }
    }
    OdCommJob* job = odremote::OdCommunication::Job();
    if (result == 0 && job && root) {
        // The header's transaction field is a number in this client's own table: the client
        // object looks it up per request; nothing from the wire is taken as an address here.
    }
    if (v > 8 && result == 0 && job) {
        char dump[512] = "";
        job->Dump(dump, sizeof dump);
        if (out) out->printf("[%ld] %s\n", pid, dump);
    }

    int answer = 0;
    if (result == kLinkBroken) {
        if (out) {
            if (v < 2) out->printf("[%ld]: DisConnect ", pid);
            else out->printf("[%ld] %s : DisConnect ", pid, name);
        }
        answer = kLinkBroken;
    } else if (result == kProtocolError) {
        if (out) {
            if (v < 2) out->printf("[%ld]: Protocol Error ", pid);
            else out->printf("[%ld] %s : Protocol Error ", pid, name);
        }
        // A message whose header cannot be read names no id that a reply could reach: its
        // sender would wait for ever, so the client is sent away instead.
        uint16_t replyId = id;
        if (id == 0 || comm->StartWriting(&replyId, 0) != 0 ||
            comm->WriteReply(kProtocolError) == kLinkBroken)
            answer = kLinkBroken;
    } else if (result == 0) {
        uint16_t kind = 0;
        uint32_t objectId = 0;
        comm->GetComRegId(kind, objectId);
        const int16_t dbid = job ? job->dbid : 0;
        const uint16_t service = comm->Servicecode();
        if (kind == OdCR_EXCEPT) {
            comm->EndReading();
        } else {
            if (out) {
                if (v < 2)
                    out->printf("[%ld]: DB % 1d : 0x%4x ", pid, dbid, service);
                else
                    out->printf("[%ld] %s: DB % 1d : %s ", pid, name, dbid, ::ServiceName(service));
            }
            int replyCode = 0;
            odremote::OdCommServer::TakeReplied();
            const int e = record->HandleRequest(this, replyCode);
            // A request that could not be read is still answered, with the reason: the client
            // must not wait for a reply that never comes.
            if (e != 0 && e != kLinkBroken && !odremote::OdCommServer::TakeReplied()) {
                if (OdCommJob* left = odremote::OdCommunication::Job()) {
                    if (left->status == OdMSG_WRITING) comm->AbortWriting();
                    else comm->EndReading();
                }
                uint16_t replyId = id;
                if (comm->StartWriting(&replyId, 0) == 0 && comm->WriteReply(e) == kLinkBroken)
                    answer = kLinkBroken;
            }
            if (e == 0) {
                if (out) {
                    if (v < 3 || replyCode == 0) out->printf("--> %d ", replyCode);
                    else out->printf("--> %d %s ", replyCode, ErrorText(replyCode).buffer);
                }
            } else {
                if (v < 3) {
                    if (Console()) Console()->printf("--> %d ", e);
                } else if (out) {
                    out->printf(" --> %d %s ", e, ErrorText(e, "Serv-ERROR").buffer);
                }
                if (e == kLinkBroken) answer = kLinkBroken;
            }
        }
    } else if (out) {
        const uint16_t service = job ? job->sc : 0;
        const int16_t dbid = job ? job->dbid : 0;
        if (v < 2)
            out->printf("[%ld]: DB % 1d : 0x%4x --> %d", pid, dbid, service, result);
        else
            out->printf("[%ld] %s: DB % 1d : %s --> %d\n%s, Status=%s, Length=%ld", pid, name,
                        dbid, ::ServiceName(service), result, ErrorText(result).buffer,
                        odremote::OdCommStatusName(job ? job->status : 0),
                        static_cast<long>(job ? job->length : 0));
    }
    if (v > 0 && Console()) Console()->terminateLine();
    if (root) root->SetCurrentTransaction(remembered);
    if (inOneSection && kernelThreads && kernelThreads->HasOneCS())
        kernelThreads->EndCriticalSection(OdCSMainServer, "DoWork");
    // A message that the handler left half read or written is dropped with the request.
    if (OdCommJob* left = odremote::OdCommunication::Job()) {
        if (left->status == OdMSG_WRITING) comm->AbortWriting();
        else comm->EndReading();
    }
    currentProcess = nullptr;
    // The record may go with this thread: nothing of it is touched afterwards.
    if (answer == kLinkBroken) KillProcess(record->pid);
    return answer;
}
