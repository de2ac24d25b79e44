// The logical channel: the interface through which the message layer sends and receives jobs
// (Communication, implemented by MXPipe in mxpipe.h), the base of the server-side users of a
// channel (OdCommUser), the record of connection texts (OdCommInfo) and the module information of
// the transport library.
//
// The static operations of Communication that make channels (Init, DeInit, Connect, Use,
// UseSimple, _Debug) live with the pipes; Resolve lives with the protocols.
#pragma once

#include <odnet/odnet_export.h>

#include <atomic>
#include <cstdint>

class Connection;
class Protocol;
class OdResourceWatcher;
class CommJob;
struct sockaddr_in;

// The object a channel calls from HandleNetworkInput (the server framework's client records).
class ODNET_EXPORT OdCommUser {
public:
    virtual int FlushAllPipes() { return 0; }
    virtual int HandleEvent() { return 0; }
    virtual ~OdCommUser();
};

class ODNET_EXPORT Communication {
public:
    // Channel states.
    enum : int32_t {
        StateOpen = 0,
        StateBroken = 1,  // closed by its own sender or receiver: the link broke
        StateClosed = 3,  // closed by the user, or never opened
        StateFour = 4,
        StateFive = 5,    // MarkAsClosed from the user leaves the sockets alone
    };
    // Lowest bit of the property flags: the channel sends variable packets.
    enum : int32_t { PropertyVariablePackets = 1 };
    // The id that the message layer gives to messages nobody asked for.
    enum : uint32_t { AsyncIDValue = 0xFFFF };

    // A time-out handler: (channel, direction 0 read / 1 write) -> 1 to time out the waiting
    // jobs, 0 to go on waiting.
    using TimeoutHandler = int (*)(Communication* channel, int direction);

    Communication();
    virtual ~Communication();  // state closed

    // ---- Virtual operations, in slot order --------------------------------------------------
    // Drops one logical use (the base does nothing).
    virtual void Release();
    // The connection's IsEqual; false without a connection.
    virtual bool IsEqual(const sockaddr_in* address, const Protocol* protocol);
    // Resolves the three names and asks IsEqual: 1 or 0, or the resolution error.
    virtual int IsMyPartner(const char* host, const char* service, const char* protocolName);
    // State is open.
    virtual bool IsConnected();
    // When connected, the write socket's NamePartner; else "???" and -2530.
    virtual int NamePartner(char* buffer, int size);
    // When connected, the read socket's partner-host text; else "not connected".
    virtual const char* NamePartnersHost();
    // -2501 in the base.
    virtual int Send(CommJob* job, int blocking);
    virtual int Receive(CommJob* job, int blocking);
    // State closed.
    virtual void ForceClose();
    // The network-input handler's HandleEvent, or 0 without one.
    virtual int HandleNetworkInput();
    // 3 when the link broke, 2 in state 4, else 0.
    virtual int GetStat();
    // -2999 in the base.
    virtual int SetProperty(int number, const char* text, int32_t value);
    virtual int GetProperty(int number, const char* text, int32_t* value);
    virtual int ControlCommand(int number, const char* text, int32_t value);
    // Ids run 1, 2, ..., 0xFFFE, then 2, 3, ...: never 0 or 0xFFFF, 1 only once.
    virtual uint32_t NextID();
    // 0xFFFF.
    virtual uint32_t AsyncID();

    // ---- Static operations ------------------------------------------------------------------
    // Sets up the pipe table (idempotent); 1 when its critical section cannot be made, else 0.
    static int Init();
    // Destroys every pipe and the table's critical sections.
    static void DeInit();
    // Client side: a pipe to host/service over the protocol, or with useOpenConnection a pipe
    // already open to that address. -2530 for a null argument (*channel null); -2030 when the
    // table is full or no pipe can be made; else the error of Connection::Connect.
    static int Connect(const char* host, const char* service, const char* protocolName,
                       Communication** channel);
    // Server side: a pipe with sender and receiver threads over an accepted connection (the pipe
    // owns it from now on). 0 with *channel null for a null connection; -2030; -2098 when the
    // pipe did not reach the open state.
    static int Use(Connection* connection, Communication** channel);
    // A pipe without threads, for an owner that reads and writes the connection itself.
    static int UseSimple(Connection* connection, Communication** channel);
    // Writes the pipe table with every pipe's jobs to the trace.
    static void _Debug();
    // Stores the limit and hands it to the connection; -2501 without a channel or connection.
    static int SetDefaultTimeout(Communication* channel, int32_t seconds);
    static OdResourceWatcher* ResourceWatcher(Communication* channel);
    // Finds the protocol (-2522), makes an address and resolves host and service into it;
    // *address is freed again on an error. 0 or the error.
    static int Resolve(const char* host, const char* service, const char* protocolName,
                       sockaddr_in** address, Protocol** protocol);
    // The text of a transport code.
    static const char* ErrorString(int code);

    // The descriptor of the socket the channel reads from (the partner's connection as the
    // operating system knows it, for asking who owns the other end); -1 without one.
    int ReadDescriptor() const;

    // ---- State (public for the transport's own classes) ---------------------------------------
    int32_t side = 0;               // 1 made by Connect (client side), 2 superuser line, else 0
    void* userPointer = nullptr;    // free for the channel's user
    int32_t timeLimit = 10;         // seconds
    TimeoutHandler timeoutHandler;  // DefaultTimeoutHandler at first
    OdCommUser* networkInputHandler = nullptr;
    Connection* connection = nullptr;
    uint32_t nextId = 1;
    int32_t useCount = 0;
    uint32_t jobsReceived = 0;
    uint32_t jobsSent = 0;
    uint32_t bytesReceived = 0;
    uint32_t bytesSent = 0;
    // Read by the pipe's threads and its users without a lock.
    std::atomic<int32_t> state{StateClosed};
    OdResourceWatcher* watcher = nullptr;
    std::atomic<int32_t> propertyFlags{0};

    // Traces "Connection with <partner>timed out for send|recv" and answers 0.
    static int DefaultTimeoutHandler(Communication* channel, int direction);

    Communication(const Communication&) = delete;
    Communication& operator=(const Communication&) = delete;
};

// Five owned texts (protocol name, host name, -, service name, -), all null at first.
class ODNET_EXPORT OdCommInfo {
public:
    OdCommInfo() = default;
    ~OdCommInfo();  // frees every text
    // Replaces text index (0..4) by a copy of value (null clears it).
    void SetText(int index, const char* value);
    const char* Text(int index) const { return (index >= 0 && index < 5) ? texts[index] : nullptr; }

    OdCommInfo(const OdCommInfo&) = delete;
    OdCommInfo& operator=(const OdCommInfo&) = delete;

private:
    char* texts[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
};

// Module information of odnet; each out pointer may be null.
extern "C" ODNET_EXPORT void _GETODDRIVERINFO(char** toolchain, int* version, char** description,
                                              char** buildDate, char** moduleName);
// Kept for callers of the library's interface; does nothing.
extern "C" ODNET_EXPORT void _SetCritSect(void* section);
