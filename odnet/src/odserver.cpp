// The server's process table, start-up, main loop and shut-down.
#include <odnet/odserver.h>

#include <odnet/connection.h>
#include <odnet/mxpipe.h>
#include <odnet/netdefs.h>
#include <odnet/socket.h>

#include "nettrace.h"

#include <odbasics/odconfig.h>
#include <odbasics/odmsgbox.h>
#include <odsys/condition.h>
#include <odsys/smp_io.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>

#include <malloc.h>

namespace {

std::atomic<uint32_t> pidCounter{1};
std::atomic<OdServer*> runningServer{nullptr};

smp_debug* ProcessTrace(int32_t bit) { return NetTrace(bit); }

}  // namespace

// ---- OdProcess ---------------------------------------------------------------------------------

OdProcess::OdProcess(Communication* c, OdServer* s, uint32_t id) : server(s), pid(id), channel(c)
{
    bksgettime(&created);
    bksgetdate(&createdDate);
}

OdProcess::~OdProcess()
{
    if (channel) {
        if (smp_debug* trace = ProcessTrace(OdNET_TRACE_PROCESS_DESTROY))
            *trace << "OdProcess::~OdProcess with UserPipe" << endl;
        channel->networkInputHandler = nullptr;
        server->DoDisconnect(channel);
        channel = nullptr;
    }
}

int OdProcess::FlushAllPipes()
{
    OdProcess* self = this;
    server->DoWork(&self);
    return 0;
}

int OdProcess::HandleEvent() { return state == StateDead ? 0 : Exec(server); }

int OdProcess::IncThreadCount()
{
    server->EnterCS("IncThreadCount");
    int count = ++runningThreads;
    server->LeaveCS("IncThreadCount");
    return count;
}

int OdProcess::DecThreadCount()
{
    server->EnterCS("DecThreadCount");
    if (runningThreads > 0)
        --runningThreads;
    int count = runningThreads;
    server->LeaveCS("DecThreadCount");
    return count;
}

int OdProcess::AdjustThreadCount(int16_t delta)
{
    const int limit = static_cast<int>(OdNetGetLimits().maxThreadsPerClient);
    server->EnterCS("AdjustThreadCount");
    int sum = int{requestedThreads} + delta;
    if (sum < 0)
        sum = 1;
    else if (sum > limit)
        sum = limit;
    requestedThreads = static_cast<uint8_t>(sum);
    server->LeaveCS("AdjustThreadCount");
    return sum;
}

int OdProcess::HowToAdjustThreadCount()
{
    if (plannedThreads == requestedThreads)
        return 0;
    server->EnterCS("HowToAdjustThreadCount");
    int step = 0;
    if (requestedThreads < plannedThreads) {
        step = -1;
        --plannedThreads;
    } else if (requestedThreads > plannedThreads) {
        step = 1;
        ++plannedThreads;
    }
    server->LeaveCS("HowToAdjustThreadCount");
    return step;
}

const char* OdProcess::NamePartnersHost()
{
    return channel ? channel->NamePartnersHost() : "not connected";
}

uint32_t OdProcess::GetMessagesR() const { return channel ? channel->jobsReceived : 0; }
uint32_t OdProcess::GetMessagesS() const { return channel ? channel->jobsSent : 0; }
uint32_t OdProcess::GetBytesR() const { return channel ? channel->bytesReceived : 0; }
uint32_t OdProcess::GetBytesS() const { return channel ? channel->bytesSent : 0; }

// ---- OdServer ----------------------------------------------------------------------------------

OdServer* OdServer::Running() { return runningServer.load(); }

namespace {

// A server's jobs arrive in buffers that the receiver threads of many pipes allocate and the
// serving threads free. Left to itself the C library raises its threshold for mapping a block on
// its own to the largest block freed so far (up to 32 MB) and keeps up to twice that free at the
// top of each of its heaps (one heap per thread, at most 8 per core): every wave of clients that
// sent large jobs left its buffers in those heaps (a server grew by 90 MB over eight waves of 100
// clients sending up to 1 MB each). Fixed thresholds bound it: blocks of 256 KB or more are
// mapped on their own and given back when freed, and a heap keeps at most 1 MB free at its top.
void KeepServerHeapsSmall()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 256 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    });
}

}  // namespace

OdServer::OdServer(const char* service, smp_io* consoleStream, const char* dir)
    : Server(consoleStream)
{
    if (smp_debug* trace = ProcessTrace(OdNET_TRACE_PROCESS_SETUP))
        *trace << "OdServer::OdServer" << endl;
    KeepServerHeapsSmall();
    std::snprintf(serviceName, sizeof serviceName, "%s", service ? service : "");
    std::snprintf(superuserName, sizeof superuserName, "%s%.62s", "_", serviceName);
    std::error_code ignored;
    directory = dir ? std::string(dir) : std::filesystem::current_path(ignored).string();

    int lastIndex = 0;
    Protocol::Get(0, &lastIndex);
    infos = new OdCommInfo[static_cast<size_t>(lastIndex) + 1];
    char computer[256] = "";
    OdGetHostname(computer, sizeof computer);

    bool superuserFailed = false;
    bool superuserListening = false;
    for (int i = 0; Protocol* protocol = Protocol::Get(i, nullptr); ++i) {
        int rc = DoListen(serviceName, protocol->Name(), serviceName, 0);
        if (rc != 0) {
            char text[256];
            std::snprintf(text, sizeof text, "Could not listen on %s/%s: %s (%d)", serviceName,
                          protocol->Name(), Communication::ErrorString(rc), rc);
            OdMessageBox(text, "ODAX Server", OdMB_OK);
            continue;
        }
        infos[infoCount].SetText(0, protocol->Name());
        infos[infoCount].SetText(1, computer);
        infos[infoCount].SetText(3, serviceName);
        ++infoCount;
        if (smp_debug* trace = ProcessTrace(OdNET_TRACE_PROCESS_SETUP))
            *trace << "Listening using protocol " << protocol->Name() << endl;
        if (superuserListening)
            continue;
        // One superuser line serves every protocol: it is local to this machine.
        rc = DoListenLocal(SuperuserPath().c_str(), superuserName);
        if (rc != 0) {
            char text[512];
            std::snprintf(text, sizeof text, "Could not listen on %s/%s: %s (%d)",
                          SuperuserPath().c_str(), "local", Communication::ErrorString(rc), rc);
            OdMessageBox(text, "ODAX Server", OdMB_OK);
            superuserFailed = true;
            break;
        }
        superuserListening = true;
    }
    if (superuserFailed || infoCount == 0)
        stopCounter = 1;
    processWatcher = new OdResourceWatcher;
}

OdServer::~OdServer()
{
    // No handshake may reach OnAccept once this part of the server is being taken down.
    StopHandshakes();
    if (console)
        *console << "All processes signaled, waiting for all processes terminating." << endl;
    if (processWatcher) {
        processWatcher->WaitForZero();
        delete processWatcher;
        processWatcher = nullptr;
    }
    if (console)
        *console << "All processes killed." << endl;
    delete[] infos;
    infos = nullptr;
    infoCount = 0;
    if (listeners)
        DoShutdownListeners();
    std::error_code ignored;
    std::filesystem::remove(SuperuserPath(), ignored);
}

std::string OdServer::SuperuserPath() const
{
    return (std::filesystem::path(directory) / superuserName).string();
}

std::string OdServer::HeapFilePath() const
{
    return (std::filesystem::path(directory) / "heapwalk.txt").string();
}

void OdServer::PrintMessage(const char* text)
{
    if (console)
        *console << "ODAX Server" << " : " << text << endl;
}

void OdServer::OnShutdownListener(void* tag)
{
    if (console)
        *console << "Shutting service " << static_cast<const char*>(tag) << " down." << endl;
}

bool OdServer::OnHandshake(Connection* connection, void* tag)
{
    if (tag != serviceName || connection->newPartner)
        return true;
    // A client of the old protocol sent no connection identifier: it learns why it is refused
    // and gets a moment to read it before the connection closes.
    connection->WriteAll(OdOLD_CLIENT_REJECTION, sizeof OdOLD_CLIENT_REJECTION);
    if (console)
        *console << "Rejecting ODAX 3.0 client: unable to handle 3.0 clients" << endl;
    WaitUnlessClosing(1000);
    return false;
}

Communication* OdServer::OnAccept(Connection* connection, void* tag)
{
    Communication* channel = nullptr;
    if (tag == serviceName) {
        channel = HandleListenRequest(connection);
    } else if (tag == superuserName) {
        channel = HandleSUListenRequest(connection);
    } else {
        if (smp_debug* trace = ProcessTrace(OdNET_TRACE_PROCESS_WRONG))
            *trace << "Something is wrong" << endl;
        Connection::FreeConnection(&connection);
        return nullptr;
    }
    if (channel) {
        if (smp_debug* trace = ProcessTrace(OdNET_TRACE_PROCESS_KILL))
            *trace << "accepting client on " << static_cast<const char*>(tag) << endl;
    }
    return channel;
}

Communication* OdServer::HandleListenRequest(Connection* connection)
{
    if (!connection->newPartner) {
        // A client of the old protocol: OnHandshake has already told it why (outside "Server
        // CS", which no network write may hold).
        Connection::FreeConnection(&connection);
        return nullptr;
    }
    CleanProcessTable();
    Communication* channel = nullptr;
    int rc = Communication::Use(connection, &channel);
    if (rc != 0) {
        if (console)
            *console << "Error when accepting client: " << Communication::ErrorString(rc) << endl;
        if (channel)
            channel->Release();
        else
            Connection::FreeConnection(&connection);
        return nullptr;
    }
    channel->networkInputHandler = nullptr;
    if (!FindNewSlot(channel, 0)) {
        channel->Release();
        return nullptr;
    }
    return channel;
}

Communication* OdServer::HandleSUListenRequest(Connection* connection)
{
    CleanProcessTable();
    Communication* channel = nullptr;
    if (Communication::UseSimple(connection, &channel) != 0 || !channel) {
        if (!channel)
            Connection::FreeConnection(&connection);
        return nullptr;
    }
    OdProcess* record = FindNewSlot(channel, 1);
    if (!record) {
        channel->Release();
        return nullptr;
    }
    channel->networkInputHandler = record;
    if (InsertCommunication(channel) == 0) {
        // No room to watch the line: it goes again.
        KillProcess(record->pid);
        return nullptr;
    }
    return channel;
}

OdProcess* OdServer::MakeNewProcess(Communication* channel, uint32_t pid)
{
    return new (std::nothrow) OdProcess(channel, this, pid);
}

OdProcess* OdServer::FindNewSlot(Communication* channel, int kind)
{
    if ((kind == 0 || kind == 1) && !channel) {
        PrintMessage("Internal error.");
        return nullptr;
    }
    EnterCS("FindNewSlot");
    uint32_t pid = pidCounter++;
    OdProcess** slot = std::find(std::begin(slots), std::end(slots), nullptr);
    if (slot == std::end(slots)) {
        LeaveCS("FindNewSlot");
        PrintMessage("Out of process slots.");
        return nullptr;
    }
    *slot = kind == 1 ? new (std::nothrow) OdSuProcess(channel, this, pid)
                      : MakeNewProcess(channel, pid);
    if (!*slot) {
        LeaveCS("FindNewSlot");
        PrintMessage("The process or its threads cannot be created.");
        return nullptr;
    }
    if (smp_debug* trace = ProcessTrace(OdNET_TRACE_PROCESS_SETUP))
        *trace << "new process slot " << static_cast<int>(slot - slots) << " (PID " << pid << ")"
               << endl;
    processWatcher->IncrementCounter();
    OdProcess* record = *slot;
    LeaveCS("FindNewSlot");
    return record;
}

OdProcess** OdServer::GetProcess(uint32_t pid)
{
    thread_local OdProcess* none = nullptr;
    for (OdProcess*& slot : slots) {
        if (slot && slot->pid == pid)
            return &slot;
    }
    none = nullptr;
    return &none;
}

void OdServer::KillProcess(uint32_t pid)
{
    OdProcess* removed = nullptr;
    EnterCS("KillProcess");
    OdProcess** slot = GetProcess(pid);
    if (*slot && (*slot)->DecThreadCount() == 0) {
        removed = *slot;
        *slot = nullptr;
    }
    LeaveCS("KillProcess");
    if (!removed)
        return;
    Communication* channel = removed->channel;
    if (channel)
        channel->ForceClose();
    delete removed;
    if (channel) {
        Server::DoDisconnect(channel);
        channel->Release();
    }
    processWatcher->DecrementCounter();
}

void OdServer::ReallyKillProcess(uint32_t pid)
{
    EnterCS("ReallyKillProcess");
    OdProcess* record = *GetProcess(pid);
    if (!record) {
        if (smp_debug* trace = ProcessTrace(OdNET_TRACE_PROCESS_KILL))
            *trace << "PID " << pid << " is not valid" << endl;
    } else {
        if (smp_debug* trace = ProcessTrace(OdNET_TRACE_PROCESS_KILL))
            *trace << "killing process PID " << pid << endl;
        if (record->channel)
            record->channel->ForceClose();
    }
    LeaveCS("ReallyKillProcess");
}

void OdServer::CloseCommunication(uint32_t pid)
{
    EnterCS("CloseCommunication");
    OdProcess* record = *GetProcess(pid);
    if (record && record->channel)
        record->channel->ForceClose();
    LeaveCS("CloseCommunication");
}

void OdServer::KillAllProcesses()
{
    EnterCS("KillAllProcesses");
    for (OdProcess* record : slots) {
        if (record && !record->channel)
            KillProcess(record->pid);
    }
    for (OdProcess* record : slots) {
        if (!record)
            continue;
        // A record that no thread serves would wait for ever for its threads to end it.
        if (!record->channel || record->channel->networkInputHandler ||
            record->ThreadCount() == 0)
            KillProcess(record->pid);
        else
            ReallyKillProcess(record->pid);
    }
    LeaveCS("KillAllProcesses");
}

void OdServer::CleanProcessTable()
{
    EnterCS("CleanProcessTable");
    for (OdProcess*& slot : slots) {
        if (!slot || slot->state != OdProcess::StateDead)
            continue;
        if (slot->deadChecks++ > 0) {
            PrintMessage("Found dead process.");
            OdProcess* record = slot;
            slot = nullptr;
            Communication* channel = record->channel;
            delete record;
            if (channel)
                channel->Release();
            processWatcher->DecrementCounter();
        }
    }
    LeaveCS("CleanProcessTable");
}

int OdServer::DoDisconnect(Communication* channel)
{
    OdProcess* record = channel ? static_cast<OdProcess*>(channel->networkInputHandler) : nullptr;
    if (!record) {
        if (smp_debug* trace = ProcessTrace(OdNET_TRACE_PROCESS_KILL))
            *trace << "Disconnecting without Process!" << endl;
        Server::DoDisconnect(channel);
        return 0;
    }
    if (smp_debug* trace = ProcessTrace(OdNET_TRACE_PROCESS_KILL))
        *trace << "Disconnecting PID " << record->pid << endl;
    KillProcess(record->pid);
    return 0;
}

void OdServer::ShutDown()
{
    ++stopCounter;
    if (console)
        *console << "Shutdown server." << endl;
    Wake();
}

int OdServer::OnAbortRequest()
{
    if (console)
        *console << "Control-C caught, aborting." << endl;
    ++stopCounter;
    Wake();
    return 1;
}

int OdServer::OnDebugRequest()
{
    smp_debug* debugger = GetDebugger();
    if (!debugger || debugger->level == 0)
        return 0;
    if (console)
        *console << "On Debug Request" << endl;
    Communication::_Debug();
    return 1;
}

void OdServer::WaitForEvent()
{
    if (ForceActiveCommunication(2) == OdCOMM_ERR_PARAMETER)
        ShutDown();
}

int OdServer::DoWork(OdProcess**)
{
    if (console)
        *console << "DoWork" << endl;
    return 0;
}

int OdServer::Command(const char* text, uint32_t pid)
{
    if (text && std::strcmp(text, "shutdown") == 0) {
        KillProcess(pid);
        ShutDown();
        return 0;
    }
    return -1;
}

int16_t OdServer::SetVerbose(int16_t, int16_t) { return 0; }

int OdServer::HeapFunc(int, const char*, uint32_t*, uint32_t*, uint32_t*) { return 0; }

int OdServer::GetCommInfos(OdCommInfo** out)
{
    if (out)
        *out = infos;
    return infoCount;
}

void OdServer::InstallHandlers() { runningServer.store(this); }

void OdServer::DeinstallHandlers()
{
    OdServer* expected = this;
    runningServer.compare_exchange_strong(expected, nullptr);
}

int OdServer::LiveRecords()
{
    EnterCS("LiveRecords");
    int count = static_cast<int>(std::count_if(std::begin(slots), std::end(slots),
                                               [](OdProcess* p) { return p != nullptr; }));
    LeaveCS("LiveRecords");
    return count;
}

void OdServer::Run()
{
    InstallHandlers();
    while (stopCounter == 0)
        WaitForEvent();
    if (smp_debug* trace = ProcessTrace(OdNET_TRACE_PROCESS_SETUP))
        *trace << "shutting down." << endl;
    // The handshakes still running end first (their lines are shut): one that finished after the
    // records were told to go would make a record that nobody tells, and the wait below would
    // last as long as that client stays.
    StopHandshakes();
    KillAllProcesses();
    // The threads of the client records end them on their own; they call back into the server,
    // so the server waits for them here, while all of it is still alive.
    if (processWatcher)
        processWatcher->WaitForZero();
    if (smp_debug* trace = ProcessTrace(OdNET_TRACE_PROCESS_SETUP))
        *trace << "all Processes killed" << endl;
    DeinstallHandlers();
}
