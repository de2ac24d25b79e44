// The database server's transport side: OdServer listens on its service through every protocol
// and on its superuser line, keeps a table of 1,024 process slots (a client record OdProcess per
// accepted client, an OdSuProcess per superuser line), moves each client's thread count towards
// the requested one, and runs the main loop. The database server derives from OdServer and
// overrides MakeNewProcess, DoWork, Command, HeapFunc and the verbose level.
//
// The superuser line is not open to the network: it listens on a Unix-domain socket named after
// the superuser service ("_" and the service name) in the server's directory, created 0600, and
// accepts only this process's user and root. HeapFunc gets a fixed file in that directory
// ("heapwalk.txt"), never a name from the wire.
//
// Rejection record of a client of the old protocol (22 bytes, then the connection is closed):
//   offset  size  field
//        0     2  magic 0xFACE
//        2     2  message id 1
//        4     4  total length 22
//        8     4  served object id 0
//       12     2  return code -2509
//       14     8  database id, class registration id, service code and two bytes: all 0
//   bytes: CE FA 01 00 16 00 00 00 00 00 00 00 33 F6 00 00 00 00 00 00 00 00
//
// Superuser request (1,024 bytes): offset 0 the command code as decimal text, 4 the first
// argument (a number, or for command 512 the whole command text), 12 the second argument (a
// number, a level or a text). Replies are 1,024-byte records; their layouts stand beside
// OdSuProcess below.
#pragma once

#include <odnet/communication.h>
#include <odnet/odnet_export.h>
#include <odnet/server.h>

#include <odbasics/odclock.h>

#include <atomic>
#include <cstdint>
#include <string>

class OdServer;
class OdResourceWatcher;

inline constexpr int OdSERVER_PROCESS_SLOTS = 1024;
inline constexpr int OdSU_RECORD_SIZE = 1024;
inline constexpr unsigned char OdOLD_CLIENT_REJECTION[22] = {
    0xCE, 0xFA, 0x01, 0x00, 0x16, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x33, 0xF6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

class ODNET_EXPORT OdProcess : public OdCommUser {
public:
    enum : int32_t { StateAlive = 0, StateDead = 1 };

    OdProcess(Communication* channel, OdServer* server, uint32_t pid);

    // Calls the server's DoWork with the record; 0.
    int FlushAllPipes() override;
    // 0 when dead, else Exec.
    int HandleEvent() override;
    // With a channel: its handler is cleared and the server's DoDisconnect called.
    ~OdProcess() override;
    virtual int RunDoWork() { return 1; }
    virtual int Exec(OdServer*) { return 0; }
    virtual const char* GetProcessInfo() { return "Generic User"; }

    uint8_t ThreadCount() const { return runningThreads; }
    uint8_t RequestedThreadCount() const { return requestedThreads; }
    // One up or down under "Server CS" (down stops at 0); the new count.
    int IncThreadCount();
    int DecThreadCount();
    // requested + delta: below 0 gives 1, above the per-client limit (at most 255) the limit, 0
    // stays 0; the new requested count.
    int AdjustThreadCount(int16_t delta);
    // 0 when planned equals requested; else -1 (a thread ends) or 1 (a thread starts) and planned
    // moves one step.
    int HowToAdjustThreadCount();
    bool CheckAlive() const { return state == StateAlive; }
    const char* NamePartnersHost();
    uint32_t GetMessagesR() const;
    uint32_t GetMessagesS() const;
    uint32_t GetBytesR() const;
    uint32_t GetBytesS() const;

    uint8_t runningThreads = 0;
    uint8_t plannedThreads = 1;
    uint8_t requestedThreads = 1;
    uint8_t deadChecks = 0;
    OdServer* server;
    int32_t state = StateAlive;
    uint32_t pid;
    Communication* channel;
    btime created{};
    bdate createdDate{};
};

// Reply records of the superuser line (1,024 bytes, words little-endian).
// Text record (command 1): offset 0 "32" (a line follows) or "64" (end), 4 the line.
// Numeric record (command 259):
//   offset  size  field
//        0     4  slot
//        4     4  PID
//        8    24  creation year, month, day, hour, minute, second (4 bytes each)
//       32     4  running thread count
//       36     4  requested thread count
//       40     4  jobs received
//       44     4  jobs sent
//       48     4  bytes received
//       52     4  bytes sent
//       56     4  record type: 2 a record follows, 0 end of the list
//       60     4  offset of the information text: 68
//       64     4  offset of the partner text: 69 + length of the information text
//       68        information text and partner text, each with its zero byte
// Heap record (command 256, types 1 to 4): three 32-bit counts at 0, 4 and 8.
class ODNET_EXPORT OdSuProcess : public OdProcess {
public:
    OdSuProcess(Communication* channel, OdServer* server, uint32_t pid);

    // When dead: KillProcess of its own PID; 0.
    int FlushAllPipes() override;
    int RunDoWork() override { return 0; }
    // Reads what came of a request and runs it once all 1,024 bytes are in: 0 handled or
    // incomplete, 2 the line closed, -1 writing a list failed.
    int Exec(OdServer* server) override;
    const char* GetProcessInfo() override { return "Superuser"; }

    // 0 a whole request is in the buffer; -2525 the rest comes later; -2506 broken or stopping.
    int ReadRequest(const std::atomic<int32_t>& stopCounter);

    unsigned char request[OdSU_RECORD_SIZE] = {};
    uint32_t filled = 0;

private:
    int Run(OdServer* server);
    int WriteRecord(const unsigned char* record, OdServer* server);
    int ListAllProcesses(OdServer* server);
    int NewListAllProcesses(OdServer* server);
    void KillOther(OdServer* server, uint32_t otherPid);
};

class ODNET_EXPORT OdServer : public Server {
public:
    // Listens on service through every protocol and on the superuser line in directory (null:
    // the working directory); a listener that fails shows a message box and stops the server
    // before it runs.
    OdServer(const char* service, smp_io* console, const char* directory = nullptr);
    // Waits until every record is gone (the process watcher reaches 0).
    ~OdServer() override;

    // ---- Overrides of Server ----------------------------------------------------------------
    void OnShutdownListener(void* tag) override;
    Communication* OnAccept(Connection* connection, void* tag) override;
    // Refuses a client of the old protocol with the rejection record.
    bool OnHandshake(Connection* connection, void* tag) override;
    void OnDisconnect(Communication* channel, void* tag) override {}
    int DoDisconnect(Communication* channel) override;
    int OnAbortRequest() override;
    int OnDebugRequest() override;

    // ---- Virtual operations of the server ---------------------------------------------------
    virtual Communication* HandleListenRequest(Connection* connection);
    virtual Communication* HandleSUListenRequest(Connection* connection);
    virtual OdProcess* MakeNewProcess(Communication* channel, uint32_t pid);
    // The base sets nothing and returns 0.
    virtual int HeapFunc(int type, const char* fileName, uint32_t* first, uint32_t* second,
                         uint32_t* third);
    virtual int DoWork(OdProcess** record);
    virtual void ShutDown();
    virtual void WaitForEvent();
    virtual void InstallHandlers();
    virtual void DeinstallHandlers();
    virtual int GetCommInfos(OdCommInfo** infos);
    virtual int16_t SetVerbose(int16_t level, int16_t announce);
    // "shutdown" kills the caller's record and shuts the server down (0); else -1.
    virtual int Command(const char* text, uint32_t pid);
    virtual int16_t GetVerbose() { return 0; }

    // ---- Process table ----------------------------------------------------------------------
    // The slot holding the record of pid, or a cell holding null.
    OdProcess** GetProcess(uint32_t pid);
    // Kind 0 client, 1 superuser line, 2 internal client without a channel. Caller holds
    // "Server CS".
    OdProcess* FindNewSlot(Communication* channel, int kind);
    void KillProcess(uint32_t pid);
    void ReallyKillProcess(uint32_t pid);
    void KillAllProcesses();
    void CloseCommunication(uint32_t pid);
    void CleanProcessTable();
    void Run();
    // "ODAX Server : <text>" on the console.
    void PrintMessage(const char* text);

    // The running server of the process (InstallHandlers), or null.
    static OdServer* Running();

    const char* ServiceName() const { return serviceName; }
    const char* SuperuserServiceName() const { return superuserName; }
    const std::string& Directory() const { return directory; }
    // Path of the superuser line's socket and of the heap report.
    std::string SuperuserPath() const;
    std::string HeapFilePath() const;
    int32_t StopCounter() const { return stopCounter.load(); }
    int LiveRecords();

    OdProcess* slots[OdSERVER_PROCESS_SLOTS] = {};
    std::atomic<int32_t> stopCounter{0};

protected:
    char serviceName[64] = {};
    char superuserName[64] = {};
    int32_t infoCount = 0;
    OdCommInfo* infos = nullptr;
    std::string directory;
    OdResourceWatcher* processWatcher = nullptr;
};
