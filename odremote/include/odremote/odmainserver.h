// The database server: OdMainServer over odnet's OdServer (settings, console commands, external
// backups, one client record with its worker threads per accepted client) and the worker threads
// that read each client's requests (OdClientWorkerThread, OdMainServer::DoWork).
//
// Console commands (Command; the first rule that matches wins; "contains" means the word stands
// anywhere in the text; a value is the text after the first "="):
//   exactly "shutdown"                the caller's record ends and the server shuts down
//   exactly "semaphores" / "listsem"  PrintThreadStatus
//   exactly "bases"                   the kernel root's link counts
//   contains "verbose=" / "verbose"   sets (strtol, base 0) / reports the verbose level
//   contains "debug=" / "debug"       sets / reports the debugger level word
//   contains "BeginExternalBackup=", "EndExternalBackup=", "IsExternalBackupRunning="
//   exactly "help"                    the list of commands
//   anything else                     "command '<text>' is not supported, use 'help'", -1
#pragma once

#include <odremote/odremote_export.h>

#include <odnet/odserver.h>
#include <odsys/odthread.h>
#include <odtypes/odstring.h>

#include <atomic>
#include <cstdint>

class OdTypeMgr;
class OdServCons;
class OdConfigStore;
class OdDBMgr;
class OdClient;
class OdResourceWatcher;

// In namespace odremote: the kernel names its own view of the server ::OdMainServer
// (odcore/odlockfile.h); the server puts such an object into the kernel's cell (odkernelcell.h).
namespace odremote {

class OdKernelServerCell;

class ODREMOTE_EXPORT OdMainServer : public OdServer {
public:
    // Listens on the service (odnet), registers the server with the kernel, makes the table of
    // open databases, reads the settings of [servers/odserver] and reports each on the console.
    // directory: where the superuser line lies (null: the working directory).
    OdMainServer(const OdString& service, OdTypeMgr* typeMgr, OdServCons* console,
                 OdConfigStore* config, const char* directory = nullptr);
    // Waits for every worker thread, then takes the table and the kernel registration down.
    ~OdMainServer() override;

    OdProcess* MakeNewProcess(Communication* channel, uint32_t pid) override;
    int DoWork(OdProcess** record) override;
    int16_t SetVerbose(int16_t level, int16_t announce) override;
    int16_t GetVerbose() override { return verbose.load(); }
    int Command(const char* text, uint32_t pid) override;

    // The external backups of the console: 0 or an error in error (-2065 when one runs).
    bool BeginExternalBackup(const char* name, int& error);
    bool EndExternalBackup(const char* name, int& error);
    bool IsExternalBackupRunning(const char* name);
    // The thread status of every open database and of the kernel, on the kernel's console.
    void PrintThreadStatus();

    // The port the service listens on (the first listener of the network), 0 when none.
    int ListeningPort();

    OdDBMgr* Table() const { return table; }
    OdTypeMgr* TypeMgr() const { return typeMgr; }
    OdServCons* Console() const { return serverConsole; }
    // 1 while clients must authenticate natively.
    int NativeAuth() const { return nativeAuth; }
    OdResourceWatcher* WorkerWatcher() const { return workerWatcher; }

    // The server the kernel's context cell holds, null when none runs.
    static OdMainServer* GetOdMainServerContext();

private:
    // One console line (printf, then the line's end), flushed when asked.
    void Line(bool flush, const char* format, ...) __attribute__((format(printf, 3, 4)));

    OdTypeMgr* typeMgr;
    OdServCons* serverConsole;
    OdDBMgr* table = nullptr;
    std::atomic<int16_t> verbose{0};
    int nativeAuth = 0;
    OdResourceWatcher* workerWatcher = nullptr;
    OdKernelServerCell* kernelCell = nullptr;
};

// One worker thread of a client: runs the server's DoWork until the link breaks. Its maker counts
// it in the client's record (IncThreadCount) before starting it; DoWork's end of the record
// (KillProcess) counts it out.
class ODREMOTE_EXPORT OdClientWorkerThread : public Thread {
public:
    OdClientWorkerThread(OdMainServer* server, OdClient* client, OdResourceWatcher* watcher);
    ~OdClientWorkerThread() override;
    int Work(void* argument) override;
    void Init(void* argument) override;
    void Cleanup(void* argument) override;

private:
    OdMainServer* server;
    Communication* channel;
    OdClient* client;
    char* partnerName = nullptr;
};

// The name of a message status word in log lines.
ODREMOTE_EXPORT const char* OdCommStatusName(int32_t status);

}  // namespace odremote

// Passes the flag to the transport's context: 1 starts the network for a host, 0 ends it. 0.
extern "C" ODREMOTE_EXPORT int OdInitFunc(int flag);
