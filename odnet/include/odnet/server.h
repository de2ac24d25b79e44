// The server framework: listeners on named services, the accepted channels, and a table of sockets
// that the server's main thread polls (listening sockets and superuser lines; the threaded client
// pipes serve themselves). A console break becomes a call of OnAbortRequest.
//
// Accepting: the main thread only takes the new socket off the listening one. The connection
// handshake runs on a short-lived thread of its own, bounded by OdNetLimits::handshakeSeconds, so
// a peer that connects and sends nothing stalls nobody; at most maxPendingAccepts handshakes run
// at once and at most maxConnectionsPerHost connections of one peer host live at once, further
// connections are closed at once. A Unix-domain listener (the superuser line) accepts only peers
// running as this process's user or as root, on the main thread, without a handshake.
//
// Locks: the re-entrant critical section "Server CS" guards the lists, the socket table and
// everything the derived server keeps in its tables. The wait for ready sockets and every network
// write run outside it.
#pragma once

#include <odnet/communication.h>
#include <odnet/connection.h>
#include <odnet/odnet_export.h>

#include <odbasics/odlinkedlist.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class OdCritSect;
class smp_io;
class Server;

class ODNET_EXPORT AccepterItem : public OdLinkedListItem {
public:
    explicit AccepterItem(void* tag) : listenTag(tag) {}
    ~AccepterItem() override;

    Connection* listening = nullptr;
    int32_t reserved = 0;
    Communication* channel = nullptr;  // deleted with the item when set
    void* listenTag;
};

class ODNET_EXPORT ConnectionItem : public OdLinkedListItem {
public:
    ConnectionItem(Communication* c, AccepterItem* a, void* tag)
        : channel(c), accepter(a), listenTag(tag) {}

    Communication* channel;
    AccepterItem* accepter;
    void* listenTag;
};

// A channel that stands for one listening connection, so that the listening socket can sit in the
// socket table.
class ODNET_EXPORT CommAccepter : public Communication {
public:
    CommAccepter(Server* server, AccepterItem* item);
    ~CommAccepter() override;
    // Accepts one connection and hands it on (see the head of this file); 2, or 0 when nothing
    // could be accepted.
    int HandleNetworkInput() override;

    Server* server;
    AccepterItem* item;
};

class ODNET_EXPORT Server {
public:
    static constexpr int SocketTableSize = 256;

    // Makes "Server CS", the lists and the socket table and registers the console abort handler.
    explicit Server(smp_io* console);
    // Removes the abort handler, closes the listeners, disconnects the accepted channels (after
    // waking and waiting for the handshakes still running).
    virtual ~Server();

    // Listens on service through the protocol; the listening socket joins the socket table. 0,
    // -2030, or the error of Connection::Listen (then nothing is left behind).
    virtual int DoListen(const char* service, const char* protocolName, void* tag, int unused);
    // Closes every listener (OnShutdownListener for each); the number closed.
    virtual int DoShutdownListeners();
    virtual void OnShutdownListener(void* tag);
    // Decides about a handshaken connection, inside "Server CS": a channel keeps it, null rejects
    // it (the hook frees or keeps the connection itself). The base rejects and frees it.
    virtual Communication* OnAccept(Connection* connection, void* tag);
    virtual void OnDisconnect(Communication* channel, void* tag);
    // Inside "Server CS": OnDisconnect, ForceClose, RemoveCommunication and the item goes; 1.
    virtual int DoDisconnect(Communication* channel);
    virtual int DoDisconnectAll();
    virtual int OnAbortRequest();
    virtual int OnDebugRequest();
    // The channel's sockets leave (join) the socket table; the number removed (inserted). A full
    // table refuses the channel: 0 inserted.
    virtual int RemoveCommunication(Communication* channel);
    virtual int InsertCommunication(Communication* channel);
    // Waits at most seconds for ready sockets and serves them, the later in the table first: a
    // channel is asked HandleNetworkInput again while it answers 1; 2 or -1 call its handler's
    // FlushAllPipes. 0 when something was ready, -2510 when the time ran out, or the wait's error
    // (-2521 disconnects every channel whose socket became invalid).
    virtual int ForceActiveCommunication(int seconds);
    virtual void EnterCS(const char* caller);
    virtual void LeaveCS(const char* caller);

    // Called on the handshake thread, outside "Server CS", before OnAccept: false refuses the
    // connection (the framework frees it). The base accepts everything.
    virtual bool OnHandshake(Connection* connection, void* tag);

    // Listens on a Unix-domain path instead of a service; the socket joins the socket table.
    int DoListenLocal(const char* path, void* tag);

    Socket** FindSocket(Socket* socket);
    // Appends the socket (1), or 0 when the table is full.
    int InsertSocket(Socket* socket);
    int RemoveSocket(Socket* socket);
    int SocketCount() const { return socketCount; }
    Socket* SocketAt(int index) const { return socketTable[index]; }

    // Wakes the main thread's wait at once.
    void Wake();
    // Waits at most milliseconds, or until the server begins to close; true when it closes.
    bool WaitUnlessClosing(int milliseconds);

    smp_io* console;
    OdCritSect* serverCS = nullptr;
    OdLinkedList* channels = nullptr;   // of ConnectionItem
    OdLinkedList* listeners = nullptr;  // of AccepterItem

protected:
    // Stops the handshakes still running (their connections are shut) and waits for them.
    void StopHandshakes();

private:
    friend class CommAccepter;
    void RunHandshake(Connection* connection, AccepterItem* item);
    void Accepted(Connection* connection, AccepterItem* item);
    // Live connections (accepted channels and running handshakes) of a peer host; under the CS.
    uint32_t ConnectionsOf(uint32_t host);

    Socket* socketTable[SocketTableSize] = {};
    int32_t socketCount = 0;
    int wakeDescriptor = -1;

    std::mutex handshakeMutex;
    std::condition_variable handshakeDone;
    std::vector<std::pair<Connection*, uint32_t>> handshaking;  // connection, peer host
    int32_t runningHandshakes = 0;
    std::atomic<bool> closing{false};
};
