// The database server's main object: settings, console commands, external backups and the
// thread status report.
#include <odremote/odmainserver.h>

#include <odremote/odclient.h>
#include <odremote/oddbmgr.h>
#include <odremote/odsrvauth.h>

#include "odkernelcell.h"

#include <odcore/odbase.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odregistry.h>

#include <odbasics/odstream.h>
#include <odnet/connection.h>
#include <odnet/server.h>
#include <odnet/socket.h>
#include <odsys/condition.h>
#include <odsys/odsynchro.h>
#include <odsys/odthreadmgr.h>
#include <odsys/smp_io.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include "odsrvutil.h"

namespace {

// Brings the database server up, serves its console and takes it down again. The constructor
// publishes the object through this pointer, passes the listening endpoints to the kernel, applies
// the settings and starts native authentication; the destructor first waits for the client threads
// that use those parts. MakeNewProcess turns a channel into a client record with a worker thread,
// or a missing channel into an external-backup record. The backup commands find such records in
// slots, which they walk between EnterCS and LeaveCS.
std::atomic<odremote::OdMainServer*> serverContext{nullptr};

// State 4 is also what the constructor passes when it has no configuration store at all.
const char* ConfigStateText(int32_t state) {
    switch (state) {
        case 0: return "ok";
        case 1: return "inactive";
        case 2: return "not found";
        case 3: return "syntax error";
        case 4: return "none";
        default: return "unknown state";
    }
}


// A setting of [servers/odserver], else of the top level: 0 when found.
template <typename T>
int ServerSetting(OdConfigStore* config, const char* key, T& value) {
    // Without a store value is left alone, so callers set their default before the call.
    if (!config) return -1;
    const OdString section[3] = {OdString("servers"), OdString("odserver"), OdString()};
    if (config->Get(OdString(key), value, section) == 0) return 0;
    return config->Get(OdString(key), value);
}

// Printed line by line by the help command; it is not tied to the tests in Command, so a new
// command has to be added in both places.
const char* const kHelp[] = {
    "valid commands :\n",
    "    shutdown\n",
    "    verbose\n",
    "    verbose=xxx\n",
    "    debug\n",
    "    debug=0x7fffffff\n",
    "    BeginExternalBackup=<database>\n",
    "    EndExternalBackup=<database>\n",
    "    IsExternalBackupRunning=<database>\n",
    "    semaphores | listsem - list semaphores\n",
    "    bases - list open bases\n",
};

}  // namespace

// Null before a server is constructed and again after its destructor has cleared the pointer.
odremote::OdMainServer* odremote::OdMainServer::GetOdMainServerContext() { return serverContext.load(); }

extern "C" int OdInitFunc(int flag) {
    ___OdCommContext(flag);
    return 0;
}

// Formats into a fixed buffer, so a text of more than 1023 characters is cut. Without a console
// nothing is done.
void odremote::OdMainServer::Line(bool flush, const char* format, ...) {
    if (!serverConsole) return;
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    *serverConsole << text;
    serverConsole->terminateLine();
    if (flush) serverConsole->flush();
}

odremote::OdMainServer::OdMainServer(const OdString& service, OdTypeMgr* types, OdServCons* console,
                           OdConfigStore* config, const char* directory)
    : OdServer(odremote::TextOf(service).c_str(), GetConsole(), directory),
      typeMgr(types),
      serverConsole(console) {
    // From here on GetOdMainServerContext finds this object, even while the rest of the
    // constructor still runs.
    serverContext.store(this);
    // The kernel writes the server's endpoints into the lock files of the databases it opens.
    std::vector<odremote::OdServerEndpoint> endpoints;
    OdCommInfo* listening = nullptr;
    const int count = OdServer::GetCommInfos(&listening);
    for (int i = 0; i < count && listening; ++i) {
        // A missing text becomes an empty string, since std::string must not be built from a null
        // pointer.
        auto text = [&](int index) {
            const char* t = listening[i].Text(index);
            return std::string(t ? t : "");
        };
        // Texts 0, 1 and 3 become protocol, host and service; text 2 is not passed on.
        endpoints.push_back({text(0), text(1), text(3)});
    }
    kernelCell = odremote::OdEnterKernelServerCell(endpoints);
    table = new OdDBMgr(OdString());
    if (config) {
        Line(false, "Using config file %s (%s).", odremote::TextOf(config->GetFileName()).c_str(),
             ConfigStateText(config->GetState()));
    } else {
        Line(false, "Using config file %s (%s).", "", ConfigStateText(4));
    }
    Line(false, "Using [%s\\%s] section.", "servers", "odserver");

    int32_t level = 0;
    ServerSetting(config, "verboseMode", level);
    // The sign is dropped because SetVerbose does not store a negative level: a setting of -3
    // becomes level 3.
    SetVerbose(static_cast<int16_t>(level < 0 ? -level : level), 1);

    int32_t debugLevel = 0;
    // The debugger's level is touched only when the setting exists; otherwise it keeps the value
    // it had.
    if (ServerSetting(config, "debug", debugLevel) == 0) {
        if (smp_debug* debugger = GetDebugger()) debugger->level = debugLevel;
        Line(true, "Debug mode set to 0x%x.", static_cast<unsigned>(debugLevel));
    }
    if (int32_t* deadlock = OdGetDeadLockDetectionEnabled(); deadlock && *deadlock)
        Line(true, "Deadlock detection enabled.");

    unsigned short enable = 1;
    // This setting has no silent default: a missing store or key leads to ShutDown. The
    // constructor still carries on to its end, and with enable at 1 it goes through the
    // authentication start below, too. The store is tested first so that a null one is not
    // dereferenced.
    if (!config || config->Get(OdString("enableNativeAuth"), enable) != 0) {
        enable = 1;
        Line(false, "Native auth setting not given.");
        Line(false, "Server will terminate.");
        ShutDown();
    }
    if (enable == 0) {
        nativeAuth = 0;
    } else {
        const int r = OdServerAuthStart(config, Directory());
        nativeAuth = 1;
        // OdWARN_LOGIN_REQUIRED is the one result that counts as success here; any other leads to
        // ShutDown.
        if (r == OdWARN_LOGIN_REQUIRED) {
            Line(false, "Native authentication methods will be used.");
        } else {
            Line(false, "Access to native authentication methods failed. (%d)", r);
            Line(false, "Server will terminate.");
            ShutDown();
        }
    }
    Line(false, "Running on service %s.", odremote::TextOf(service).c_str());
    OdThreadMgr* kernelThreads = OdRoot::ThreadMgr();
    Line(true, "Concurrency level is %lu.",
         static_cast<unsigned long>(kernelThreads ? kernelThreads->GetConcurrencyLevel() : 0));
    workerWatcher = new OdResourceWatcher;
}

odremote::OdMainServer::~OdMainServer() {
    Line(true, "Waiting for client threads to be finished.");
    // Has to come before the deletions below: the clients of these threads were given table, and
    // the threads were given workerWatcher.
    workerWatcher->WaitForZero();
    Line(true, "All client threads terminated.");
    delete workerWatcher;
    workerWatcher = nullptr;
    delete table;
    table = nullptr;
    odremote::OdLeaveKernelServerCell(kernelCell);
    kernelCell = nullptr;
    odremote::OdMainServer* self = this;
    // Clears the pointer only if it still names this object, so another server that has registered
    // itself since stays published. The copy in self is needed because a failed exchange
    // overwrites its first argument.
    serverContext.compare_exchange_strong(self, nullptr);
    OdServerAuthStop();
}

// The level picks between reporting and storing: -1 prints the thread status and changes nothing,
// 0 to 42 is stored, and 43 or more does both. The previous level is returned in each case.
int16_t odremote::OdMainServer::SetVerbose(int16_t level, int16_t announce) {
    const int16_t previous = verbose.load();
    if (level < 0 || level > 42) PrintThreadStatus();
    if (level >= 0) {
        verbose.store(level);
        if (announce) Line(true, "Verbose mode set to %d.", level);
    }
    return previous;
}

OdProcess* odremote::OdMainServer::MakeNewProcess(Communication* channel, uint32_t pid) {
    // No channel means an external-backup record, which gets no thread. BeginExternalBackup
    // depends on this when it asks for a slot with a null channel and casts what it gets.
    if (!channel) return new (std::nothrow) OdExternalBackupClient(table, this, pid);
    auto* client = new (std::nothrow) OdClient(channel, table, typeMgr, this, pid);
    if (!client) return nullptr;
    auto* thread = new (std::nothrow) odremote::OdClientWorkerThread(this, client, workerWatcher);
    // The thread is counted in its record before it starts (the caller holds "Server CS"): a
    // record without a counted thread is one a stop deletes at once, and this one's thread is
    // about to serve it.
    if (thread) client->IncThreadCount();
    if (!thread || thread->Start(nullptr) != 0) {
        delete thread;
        // The record never had a thread: it must not close the channel, which the framework
        // still owns and releases itself.
        client->channel = nullptr;
        delete client;
        return nullptr;
    }
    return client;
}

// ---- console commands ----------------------------------------------------------------------------

int odremote::OdMainServer::Command(const char* text, uint32_t pid) {
    // A null text is handled like an empty one: it matches no command, so it ends in the "not
    // supported" branch with -1.
    if (!text) text = "";
    int handled = 0;
    // Matches the word anywhere in the text, so the order of the tests below matters: "verbose="
    // has to be tried before "verbose" and "debug=" before "debug", or the setting forms would
    // only print the current value.
    auto contains = [&](const char* word) { return std::strstr(text, word) != nullptr; };
    // Takes everything after the first equals sign: "BeginExternalBackup=sales" gives "sales", and
    // a text without the sign gives an empty string.
    auto value = [&]() {
        const char* equals = std::strchr(text, '=');
        return equals ? equals + 1 : "";
    };
    if (std::strcmp(text, "shutdown") == 0) {
        OdServer::Command(text, pid);
    } else if (std::strcmp(text, "semaphores") == 0 || std::strcmp(text, "listsem") == 0) {
        PrintThreadStatus();
    } else if (std::strcmp(text, "bases") == 0) {
        if (OdRoot* root = *OdRoot::RootCell()) root->ShowLinkCounts();
    } else if (contains("verbose=")) {
        // Base 0 accepts decimal, hexadecimal and octal: "verbose=0x10" stores 16 and
        // "verbose=010" stores 8. The level is stored directly, so unlike in SetVerbose a value
        // above 42 prints no thread status.
        verbose.store(static_cast<int16_t>(std::strtol(value(), nullptr, 0)));
        if (serverConsole) serverConsole->printf("Verbose Mode is now %d\n", verbose.load());
    } else if (contains("verbose")) {
        if (serverConsole) serverConsole->printf("Verbose Mode is %d\n", verbose.load());
    } else if (contains("debug=")) {
        const int32_t level = static_cast<int32_t>(std::strtol(value(), nullptr, 0));
        if (smp_debug* debugger = GetDebugger()) debugger->level = level;
        if (serverConsole) serverConsole->printf("Debug Mode is now 0x%x\n", static_cast<unsigned>(level));
    } else if (contains("debug")) {
        smp_debug* debugger = GetDebugger();
        if (serverConsole)
            serverConsole->printf("Debug Mode is 0x%x\n",
                                  static_cast<unsigned>(debugger ? debugger->level : 0));
    } else if (contains("BeginExternalBackup=")) {
        int error = 0;
        if (BeginExternalBackup(value(), error)) {
            if (serverConsole)
                serverConsole->printf("external backup is enabled now for database %s\n", value());
        } else if (serverConsole) {
            serverConsole->printf("external backup could not be enabled for database %s : (%d)\n",
                                  value(), error);
        }
    } else if (contains("EndExternalBackup=")) {
        int error = 0;
        if (EndExternalBackup(value(), error)) {
            if (serverConsole)
                serverConsole->printf("external backup is disabled now for database %s\n", value());
        } else if (serverConsole) {
            serverConsole->printf(
                "external backup could not be disabled for database %s : (%d)\n", value(), error);
        }
    } else if (contains("IsExternalBackupRunning=")) {
        const bool running = IsExternalBackupRunning(value());
        if (serverConsole)
            serverConsole->printf("external backup is %s for database %s\n",
                                  running ? "enabled" : "disabled", value());
    } else if (std::strcmp(text, "help") == 0) {
        if (serverConsole)
            for (const char* line : kHelp) *serverConsole << line;
    } else {
        if (serverConsole) serverConsole->printf("command '%s' is not supported, use 'help'", text);
        handled = -1;
    }
    if (serverConsole) {
        serverConsole->terminateLine();
        serverConsole->flush();
    }
    return handled;
}

// ---- external backups ------------------------------------------------------------------------------

bool odremote::OdMainServer::BeginExternalBackup(const char* name, int& error) {
    error = 0;
    EnterCS("BeginExternalBackup");
    // This call enters the critical section a second time on the same thread, so EnterCS has to
    // allow nesting.
    if (IsExternalBackupRunning(name)) {
        LeaveCS("BeginExternalBackup");
        error = -2065;  // "backup already running"
        return false;
    }
    auto* record = static_cast<OdExternalBackupClient*>(FindNewSlot(nullptr, 2));
    LeaveCS("BeginExternalBackup");
    if (!record) return false;
    // Runs after the critical section has been left, so other users of slots are not held up while
    // the backup starts.
    error = record->BeginBackup(name);
    if (error == 0) return true;
    // A record whose backup did not start is removed again, so that it does not stay behind in
    // slots.
    KillProcess(record->pid);
    return false;
}

bool odremote::OdMainServer::EndExternalBackup(const char* name, int& error) {
    error = 0;
    EnterCS("EndExternalBackup");
    for (OdProcess* record : slots) {
        // The info text serves as the type tag: the cast below is valid only because
        // "ExternalBackup" marks OdExternalBackupClient records, so the two must be changed
        // together.
        if (!record || std::strcmp(record->GetProcessInfo(), "ExternalBackup") != 0) continue;
        // Each backup record is tried in turn until one accepts the name; a refusal moves on to
        // the next and leaves its code in error.
        error = static_cast<OdExternalBackupClient*>(record)->EndBackup(name);
        if (error == 0) {
            // The pid is copied while the critical section still protects the record, because the
            // record may be gone once it is left.
            const uint32_t pid = record->pid;
            LeaveCS("EndExternalBackup");
            KillProcess(pid);
            return true;
        }
    }
    LeaveCS("EndExternalBackup");
    return false;
}

// Compares the name with each backup record in slots and stops at the first that is running it;
// callers may already hold the critical section, as BeginExternalBackup does.
bool odremote::OdMainServer::IsExternalBackupRunning(const char* name) {
    EnterCS("IsExternalBackupRunning");
    bool running = false;
    for (OdProcess* record : slots) {
        if (record && std::strcmp(record->GetProcessInfo(), "ExternalBackup") == 0 &&
            static_cast<OdExternalBackupClient*>(record)->IsBackupRunning(name)) {
            running = true;
            break;
        }
    }
    LeaveCS("IsExternalBackupRunning");
    return running;
}

// ---- thread status -------------------------------------------------------------------------------

void odremote::OdMainServer::PrintThreadStatus() {
    OdRoot* root = *OdBase::ODAX();
    smp_io* out = GetConsole();
    if (!root || !out) return;
    *out << "Thread Status Report :\n";
    OdBaseList* bases = root->GetBaseList();
    struct Pass {
        const char* title;
        bool (*matches)(OdBase*);
    };
    // Each pass walks the whole list of bases, which groups the report by kind. A master
    // dictionary is kept out of the first two passes and listed by the third, even if it also
    // counts as a dictionary.
    const Pass passes[] = {
        {"Thread Status Report for Database(",
         [](OdBase* b) { return !b->IsDictionary() && !b->IsWorkspace() && !b->IsMasterDict(); }},
        {"Thread Status Report for Dictionary(",
         [](OdBase* b) { return b->IsDictionary() && !b->IsMasterDict(); }},
        {"Thread Status Report for MasterDict(", [](OdBase* b) { return b->IsMasterDict() != 0; }},
        {"Thread Status Report for Workspace(", [](OdBase* b) { return b->IsWorkspace() != 0; }},
    };
    for (const Pass& pass : passes) {
        for (OdBaseListItem* item = bases ? bases->Head() : nullptr; item;
             item = OdBaseList::Next(item)) {
            OdBase* handle = item->handle;
            if (!handle || !pass.matches(handle)) continue;
            *out << pass.title << odremote::TextOf(handle->GetDbName()).c_str() << ")\n";
            // A base without a thread manager still gets its title line, with no status below it.
            if (OdThreadMgr* threads = handle->GetThreadMgr()) threads->PrintStatus();
        }
    }
    *out << "Thread Status Report for GLOBAL\n";
    if (OdThreadMgr* threads = OdRoot::ThreadMgr()) threads->PrintStatus();
    out->flush();
}

// Returns the port of the first listener whose socket is not local, or 0 when there is none: with
// a local socket first and then one bound to port 2000, the result is 2000. The list is walked
// inside the critical section.
int odremote::OdMainServer::ListeningPort() {
    int port = 0;
    EnterCS("ListeningPort");
    for (auto* item = listeners ? static_cast<AccepterItem*>(listeners->GetHead()) : nullptr;
         item; item = static_cast<AccepterItem*>(item->GetNext())) {
        WINSocket* socket = item->listening ? item->listening->readSocket : nullptr;
        if (socket && !socket->IsLocal()) {
            port = socket->BoundPort();
            break;
        }
    }
    LeaveCS("ListeningPort");
    return port;
}

// Values outside 1 to 5 give "OdCS_NONE". The texts are literals, so callers must not free them.
const char* odremote::OdCommStatusName(int32_t status) {
    switch (status) {
        case 1: return "OdCS_STARTREADING";
        case 2: return "OdCS_READ";
        case 3: return "OdCS_WRITE";
        case 4: return "OdCS_ERROR";
        case 5: return "OdCS_TIMEDOUT";
        default: return "OdCS_NONE";
    }
}
