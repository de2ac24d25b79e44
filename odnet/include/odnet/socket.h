// Protocols and sockets: the protocol table with its one protocol IPProto ("tcp"), which turns host
// and service names into internet addresses and back, and the socket with its one implementation
// WINSocket over POSIX sockets. Also the start-up and shut-down of the transport's network with
// its nesting count (___OdCommContext).
//
// Every socket descriptor is non-blocking; a read, write, connect or accept waits with poll for at
// most the socket's time limit (a socket without a limit of its own waits the handshake limit of
// OdNetLimits), so no call blocks without a limit. A read or write that runs out of time answers
// -2525; Shutdown from another thread wakes a waiting read with -2506.
#pragma once

#include <odnet/odnet_export.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include <netinet/in.h>
#include <sys/types.h>

class Communication;
class Socket;
struct ssl_st;

// An address of the tcp protocol: family, port and IPv4 address (port and address in network
// order).
using OdAddress = sockaddr_in;

// An entry of the protocol table. The base converts nothing.
class ODNET_EXPORT Protocol {
public:
    Protocol(const char* name, const char* device, int32_t family, int32_t protocolNumber,
             int32_t addressSize, int32_t socketType, int32_t mtu);
    virtual ~Protocol();

    virtual int HostToAddress(const char* name, OdAddress* address);
    virtual int ServiceToAddress(const char* name, OdAddress* address);
    virtual int AddressToHost(const OdAddress* address, char* buffer, int size);
    virtual int AddressToService(const OdAddress* address, char* buffer, int size);
    virtual int AddressToPort(const OdAddress* address, char* buffer, int size);
    virtual int NamePartner(const OdAddress* address, char* buffer, int size);
    // Base: 1 (failure).
    virtual int MakeAddress(OdAddress** address);
    virtual int FreeAddress(OdAddress** address);
    virtual int InitializeAddress(OdAddress* address);
    // Base: false.
    virtual bool IsEqual(const OdAddress* first, const OdAddress* second);
    // Base: -2531.
    virtual int AdvertiseService();
    virtual int ShutdownService();
    virtual int QueryService();
    // Base: 0.
    virtual int HasAdvertising();
    virtual int UnderstandsOption(int level, int option);

    // The entry whose name equals name without regard to case; null for none.
    static Protocol* Find(const char* name);
    // The entry in slot index (null for an empty slot or an index outside the table); *count
    // receives the table's count - 1.
    static Protocol* Get(int index, int* count);
    // The host name of this machine; 0.
    static int GetHostname(char* buffer, int size);

    const char* Name() const { return name; }
    int32_t family;
    int32_t protocolNumber;
    int32_t addressSize;
    int32_t socketType;  // 1 stream
    int32_t mtu;
    int32_t reserved = 0;

private:
    const char* name;
    const char* device;
};

// The internet protocol over TCP, "tcp". Services resolve through the services database, else:
// "" port 0 (any), a number (decimal, 0x hexadecimal, 0 octal), "_" and a number (that number + 1),
// "odax" 6001, "_odax" 6002, "zelt" 6066; anything else -2513.
class ODNET_EXPORT IPProto : public Protocol {
public:
    IPProto();

    // -2530 for null; a name beginning with a digit must be four dotted numbers (0..255), any
    // other is looked up; "localhost" that does not resolve is 127.0.0.1; else -2512.
    int HostToAddress(const char* name, OdAddress* address) override;
    int ServiceToAddress(const char* name, OdAddress* address) override;
    // "localhost" for 0.0.0.1, else "a.b.c.d"; -2530 when the buffer is too short.
    int AddressToHost(const OdAddress* address, char* buffer, int size) override;
    int AddressToService(const OdAddress* address, char* buffer, int size) override;
    int AddressToPort(const OdAddress* address, char* buffer, int size) override;
    // "service@host/tcp"; 1 when the buffer is too short.
    int NamePartner(const OdAddress* address, char* buffer, int size) override;
    int MakeAddress(OdAddress** address) override;
    int FreeAddress(OdAddress** address) override;
    int InitializeAddress(OdAddress* address) override;
    // Equal when family, host address and port are equal.
    bool IsEqual(const OdAddress* first, const OdAddress* second) override;
    int UnderstandsOption(int level, int option) override;  // level 6 (TCP)
};

// Start-up (non-zero) and shut-down (0) of the network, nested by a count shared with
// Communication::Init. The first start-up reads sleepTime, twoSockets and the limits of
// OdNetLimits from the configuration and sets up the pipe table; the last shut-down destroys the
// pipes. Returns 0.
extern "C" ODNET_EXPORT int ___OdCommContext(int flag);
// The nesting count of the transport.
ODNET_EXPORT int OdCommContextCount();
// The sleep interval in milliseconds (configuration key sleepTime, default 10).
ODNET_EXPORT int32_t OdNetSleepInterval();
// Whether a client asks for two sockets (configuration key twoSockets, read at start-up).
ODNET_EXPORT bool OdNetTwoSockets();
// Overrides the twoSockets setting until the next start-up reads it again.
ODNET_EXPORT void OdNetSetTwoSockets(bool twoSockets);
// The address that listening sockets bind to: "127.0.0.1" until a server names another (a host
// name or a dotted address; null or empty restores the loopback).
ODNET_EXPORT void OdNetSetListenAddress(const char* host);
ODNET_EXPORT std::string OdNetListenAddress();

// Names of the protocols, separated by blanks ("tcp"), or "none".
extern "C" ODNET_EXPORT void _GetOdProtocol(char** text);
// The host name, in a process-wide buffer of 256 bytes.
extern "C" ODNET_EXPORT void _GetOdHostname(char** text);

class ODNET_EXPORT Socket {
public:
    Socket() = default;
    virtual ~Socket();

    // ---- Virtual operations, in slot order (the base answers -2501 or 0) --------------------
    virtual int Accept(Socket** accepted);
    // Reads what is there, up to size bytes, waiting at most the time limit. 0 with *count > 0;
    // -2506 when the partner closed or Shutdown was called; -2525 when the time ran out.
    virtual int Read(void* buffer, int size, int* count);
    // Writes what the system takes (the caller loops), waiting at most 4 x the time limit for
    // room. 0 with *count > 0; -2525 when the time ran out; -2506 when the link broke.
    // flag WriteNoWait: -2525 at once when there is no room.
    virtual int Write(const void* buffer, int size, int flag, int* count);
    static constexpr int WriteNoWait = 1;
    virtual int Block(int blocking);
    virtual int PhysicalBlockSize();
    // Stores the time limit in seconds (-2 means 30, -1 none); returns the old limit.
    virtual int SetDefaultTimeout(int seconds);
    // 1 when readable (writable) within seconds, 0 when the time ran out, or an error.
    virtual int WaitForInput(int seconds, int* elapsed);
    virtual int WaitForOutputPossible(int seconds, int* elapsed);
    // The socket's protocol is protocol and its partner address equals address.
    virtual bool IsEqual(const Protocol* protocol, const OdAddress* address);
    virtual int GetPartner(OdAddress** address);
    virtual int GetProtocol(Protocol** protocol);
    // "?" first, then the protocol's NamePartner of the partner address; -2530 for null.
    virtual int NamePartner(char* buffer, int size);
    // "tcp:<host>" (made once and kept), "not connected" without a protocol, "unknown" without
    // an address.
    virtual const char* NamePartnersHost();
    virtual int Close();
    virtual int Listen(const char* service, const char* protocolName);
    virtual int Connect(const char* host, const char* service, const char* protocolName);

    // ---- Static operations ------------------------------------------------------------------
    // -2530 for a null argument; else a new WINSocket that listens / is connected (*socket null
    // on an error).
    static int Listen(const char* service, const char* protocolName, Socket** socket);
    static int Connect(const char* host, const char* service, const char* protocolName,
                       Socket** socket);
    // A socket listening on a Unix-domain path, created 0600 (an existing socket file there is
    // replaced); for the superuser line.
    static int ListenLocal(const char* path, Socket** socket);
    // Clears the owner and destroys the socket; -2521 for null.
    static int FreeConnection(Socket* socket);
    static const char* ErrorString(int code);
    // Formats a text to the trace; returns its length.
    static int message(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Waits at most seconds (-1: no limit) until one of the sockets (or wakeDescriptor, when not
    // -1) is readable or has an error; the ready sockets go into ready in their order and *number
    // counts them. 0 when something was ready (also only the wake descriptor: *number 0),
    // -2510 when the time ran out, -2521 when a socket is invalid, -2530 for null arrays.
    static int ActionPending(Socket** sockets, int count, Socket** ready, int* number, int seconds,
                             int wakeDescriptor = -1);

    uint32_t firstWord = 0;         // 4 bytes peeked from an accepted socket
    Communication* owner = nullptr;
    // Seconds; -1 none. Atomic: a user may change it while the receiver thread reads the socket.
    std::atomic<int32_t> timeLimit{-1};
    Protocol* protocol = nullptr;
    OdAddress* partner = nullptr;

    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

protected:
    char* partnerHostText = nullptr;
};

class ODNET_EXPORT WINSocket : public Socket {
public:
    WINSocket() = default;
    ~WINSocket() override;

    int Accept(Socket** accepted) override;
    int Read(void* buffer, int size, int* count) override;
    int Write(const void* buffer, int size, int flag, int* count) override;
    int Block(int blocking) override;
    int PhysicalBlockSize() override { return mtu; }
    int SetDefaultTimeout(int seconds) override;
    int WaitForInput(int seconds, int* elapsed) override;
    int WaitForOutputPossible(int seconds, int* elapsed) override;
    const char* NamePartnersHost() override;
    int Close() override;
    int Listen(const char* service, const char* protocolName) override;
    int Connect(const char* host, const char* service, const char* protocolName) override;

    // Reads up to size bytes that are there now, without waiting: 0 with *count > 0, -2525 when
    // nothing is there, -2506 when the partner closed.
    int ReadAvailable(void* buffer, int size, int* count);
    // Peeks the first 4 bytes into firstWord, waiting at most seconds.
    int PeekID(int seconds);
    // Wakes a thread that waits in Read (it answers -2506) without giving the descriptor away;
    // Close does that later.
    void Shutdown();
    // The user id of a Unix-domain partner (SO_PEERCRED); -1 when there is none.
    int64_t PartnerUserId();
    // The port this socket is bound to (host order), 0 when unknown.
    int BoundPort();

    // Takes over a connected or listening Unix-domain descriptor.
    void AdoptLocal(int descriptor);

    int Handle() const { return handle; }
    bool IsLocal() const { return local; }

    // Runs the TLS handshake on the connected socket (odnet/tls.h): as the server with the
    // process's identity when host is null, else as a client that verifies the certificate
    // against caFile and host. Waits at most seconds. 0; -2501 when it fails (no byte of the
    // transport was sent). Reads and writes go through TLS from then on.
    int StartTls(const char* host, const char* caFile, int seconds);
    bool IsTls() const { return tls != nullptr; }
    // Writes what the system takes of count pieces, in order, in one call where it can (the
    // caller loops); waits for room and answers like Write. A plain socket only (not TLS).
    int WriteGathered(const struct iovec* pieces, int count, int flag, int* written);
    // Reads into count pieces, in order, what one call of the system gives (at least one byte),
    // waiting like Read; answers like Read. A plain socket only (not TLS).
    int ReadScattered(const struct iovec* pieces, int count, int* got);
    // The same when the caller knows the pieces' bytes in all (room), which it need not add up.
    int ReadScattered(const struct iovec* pieces, int count, int* got, size_t room);
    // How long Read and ReadScattered keep asking an empty plain socket before they sleep in
    // poll (0, the default: they sleep at once). A reader that expects bytes soon (replies due)
    // so saves its own wake-up, which lies on the path of every packet it reads; the time is
    // spent only when the socket is empty, at most once per wait. Set by the reading thread.
    void SpinBeforeWaiting(int microseconds)
    {
        spinMicros.store(microseconds, std::memory_order_relaxed);
    }

    int32_t mtu = 1400;

private:
    // One read (or peek) or write of TLS data: 0 with *count, -2525 when the socket must be
    // waited for (a write that needs input first says so in *wantInput), -2506 when the link
    // broke or the partner closed.
    int TlsReceive(void* buffer, int size, int* count, bool peek);
    int TlsSend(const void* buffer, int size, int* count, bool* wantInput);
    void EndTls();

    int CreatePhysical(Protocol* protocol);
    int SetDefaultOptions();
    int WaitMilliseconds(bool forOutput, int milliseconds);
    // The read loop of Read and ReadScattered: attempt() reads once what is there (-2525 when
    // nothing is); waits for input within the time limit.
    template <typename Attempt>
    int ReceiveWaiting(Attempt attempt);
    // What ReadScattered and WriteGathered check first (*moved set to 0): 0 to go on, 1 when
    // there is nothing to move, else the error.
    int PiecesCheck(int count, int* moved) const;
    // The write loop of Write and WriteGathered: attempt() sends once (bytes sent, or -1 with
    // errno, setting wantInput when a TLS write waits for input); waits for room as they say.
    template <typename Attempt>
    int SendWaiting(Attempt attempt, int flag, int* count);
    int TimedWait(bool forOutput, int seconds, int* elapsed);
    int LimitMilliseconds(int factor) const;

    int handle = -1;
    bool local = false;  // a Unix-domain socket
    ssl_st* tls = nullptr;  // the TLS session, null on a plain socket
    // The last read took less than it had room for: the socket was empty after it.
    std::atomic<bool> drained{false};
    std::atomic<int> spinMicros{0};  // see SpinBeforeWaiting
    std::mutex tlsLock;     // held for every call into the session
};
