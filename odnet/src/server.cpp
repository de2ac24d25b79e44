// The server framework: listeners, accepted channels, the socket table and its polling.
#include <odnet/server.h>

#include <odnet/netdefs.h>
#include <odnet/socket.h>

#include "nettrace.h"

#include <odsys/abort.h>
#include <odsys/odsynchro.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

smp_debug* ServerTrace(int32_t bit) { return NetTrace(bit); }

// Passes the answer of OnAbortRequest on unchanged; a null argument gives 0.
int ServerAbortHandler(void* argument)
{
    Server* server = static_cast<Server*>(argument);
    if (!server)
        return 0;
    int result = server->OnAbortRequest();
    if (smp_debug* trace = ServerTrace(OdNET_TRACE_SERVER_ACCEPT))
        *trace << "Server Abort Request returned " << result << endl;
    return result;
}

// The partner's IPv4 address in network byte order, or 0 when there is no partner address.
// ConnectionsOf compares it as a key.
uint32_t PeerHost(Connection* connection)
{
    if (!connection || !connection->readSocket || !connection->readSocket->partner)
        return 0;
    return connection->readSocket->partner->sin_addr.s_addr;
}

}  // namespace

AccepterItem::~AccepterItem() { delete channel; }

// ---- CommAccepter ------------------------------------------------------------------------------

CommAccepter::CommAccepter(Server* s, AccepterItem* i) : server(s), item(i)
{
    connection = item->listening;
    if (connection) {
        connection->writeSocket = connection->readSocket;
        // DoShutdownListeners finds the accepter again through this pointer, as ListenWith does
        // not store it in the item.
        connection->readSocket->owner = this;
    }
    state = StateOpen;
}

CommAccepter::~CommAccepter()
{
    // The listening connection belongs to the accepter item.
    connection = nullptr;
}

// Takes one waiting connection per call: 0 means nothing was taken, 2 that one was kept or
// refused. A network connection gets its handshake in a thread of its own, so a slow peer does not
// hold up the polling.
int CommAccepter::HandleNetworkInput()
{
    if (!item || !item->listening)
        return 0;
    Connection* accepted = nullptr;
    int rc = Connection::AcceptSocket(item->listening, &accepted);
    // Both are tested because running out of descriptors maps to 0 for an accept (see MapError)
    // and leaves no connection.
    if (rc != 0 || !accepted) {
        if (rc != OdCOMM_ERR_WOULD_BLOCK) {
            if (smp_debug* trace = ServerTrace(OdNET_TRACE_SERVER_SETUP))
                *trace << "could not listen (" << Socket::ErrorString(rc) << ")" << endl;
        }
        return 0;
    }
    if (accepted->readSocket->IsLocal()) {
        // The control line is for this server's own user and root alone.
        int64_t user = accepted->readSocket->PartnerUserId();
        // PartnerUserId gives -1 when the credentials cannot be read. In 64 bits no real user id
        // equals -1, so such a partner is refused too.
        if (user != 0 && user != static_cast<int64_t>(geteuid())) {
            if (smp_debug* trace = ServerTrace(OdNET_TRACE_SERVER_ACCEPT))
                *trace << "rejected request from " << accepted->NamePartnersHost() << endl;
            Connection::FreeConnection(&accepted);
            return 2;
        }
        server->Accepted(accepted, item);
        return 2;
    }
    const OdNetLimits limits = OdNetGetLimits();
    const uint32_t host = PeerHost(accepted);
    bool refuse = false;
    {
        // ConnectionsOf needs Server CS and locks handshakeMutex inside it, which sets the lock
        // order. The section is therefore left before handshakeMutex is taken below.
        server->EnterCS("Listener::Work");
        // The new connection is not counted yet, hence >=: with a limit of 4 the fifth from one
        // host is refused.
        refuse = server->ConnectionsOf(host) >= limits.maxConnectionsPerHost;
        server->LeaveCS("Listener::Work");
    }
    std::unique_lock<std::mutex> lock(server->handshakeMutex);
    // StopHandshakes sets closing under this mutex, so no handshake starts after it has shut down
    // the listed ones.
    if (refuse || server->closing ||
        server->runningHandshakes >= static_cast<int32_t>(limits.maxPendingAccepts)) {
        lock.unlock();
        if (smp_debug* trace = ServerTrace(OdNET_TRACE_SERVER_ACCEPT))
            *trace << "rejected request from " << accepted->NamePartnersHost() << endl;
        Connection::FreeConnection(&accepted);
        return 2;
    }
    ++server->runningHandshakes;
    server->handshaking.emplace_back(accepted, host);
    lock.unlock();
    // The thread gets the two pointers, not the accepter. Both targets must outlive it; the
    // destructor sees to this by calling StopHandshakes before it closes the listeners.
    Server* owner = server;
    AccepterItem* listener = item;
    try {
        std::thread([owner, accepted, listener] { owner->RunHandshake(accepted, listener); })
            .detach();
    } catch (...) {
        // No thread runs, so the entry and the count are taken back here. A count left raised
        // would make StopHandshakes wait for ever.
        std::lock_guard<std::mutex> relock(server->handshakeMutex);
        --server->runningHandshakes;
        auto& list = server->handshaking;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const auto& entry) { return entry.first == accepted; }),
                   list.end());
        Connection::FreeConnection(&accepted);
    }
    return 2;
}

// ---- Server ------------------------------------------------------------------------------------

Server::Server(smp_io* c) : console(c)
{
    serverCS = OdCritSect::Make("Server CS");
    if (!serverCS) {
        if (smp_debug* trace = ServerTrace(OdNET_TRACE_SERVER_SETUP))
            *trace << "Could not make CS" << endl;
    }
    channels = new (std::nothrow) OdLinkedList;
    listeners = new (std::nothrow) OdLinkedList;
    if (!channels || !listeners) {
        if (smp_debug* trace = ServerTrace(OdNET_TRACE_SERVER_SETUP))
            *trace << "Could not make lists" << endl;
    }
    // Non-blocking, so neither Wake nor the draining read in ForceActiveCommunication can hang.
    wakeDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    OdAddAbortionHandler(&ServerAbortHandler, this);
}

Server::~Server()
{
    // The order matters: first no abort may reach a server half taken down, then the handshake
    // threads must end, because they use the channel list and the accepter items. Virtual calls
    // made from here reach Server's own versions, so a derived class that needs its OnDisconnect
    // or OnShutdownListener must close down earlier itself.
    OdRemoveAbortionHandler(&ServerAbortHandler, this);
    StopHandshakes();
    if (listeners)
        DoShutdownListeners();
    if (channels)
        DoDisconnectAll();
    delete serverCS;
    serverCS = nullptr;
    if (wakeDescriptor >= 0)
        ::close(wakeDescriptor);
    console = nullptr;
}

// Shutting the connections down makes a blocked handshake fail early. The wait gives up the mutex,
// which lets RunHandshake strike out its entry and count down.
void Server::StopHandshakes()
{
    std::unique_lock<std::mutex> lock(handshakeMutex);
    closing = true;
    for (auto& entry : handshaking)
        entry.first->Shutdown();
    handshakeDone.notify_all();
    handshakeDone.wait(lock, [&] { return runningHandshakes == 0; });
}

// A sleep that shutdown can cut short: true once closing is set, false when the time has passed.
bool Server::WaitUnlessClosing(int milliseconds)
{
    std::unique_lock<std::mutex> lock(handshakeMutex);
    return handshakeDone.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [&] { return closing.load(); });
}

// Makes the eventfd readable, so a running poll returns and the next round copies the changed
// table.
void Server::Wake()
{
    if (wakeDescriptor >= 0) {
        uint64_t one = 1;
        ssize_t ignored = ::write(wakeDescriptor, &one, sizeof one);
        (void)ignored;
    }
}

// Counts channels and running handshakes alike: two channels and one handshake from a host give 3.
// The caller must hold Server CS for the walk over the channels.
uint32_t Server::ConnectionsOf(uint32_t host)
{
    uint32_t count = 0;
    for (OdLinkedListItem* i = channels ? channels->GetHead() : nullptr; i; i = i->GetNext()) {
        Communication* channel = static_cast<ConnectionItem*>(i)->channel;
        Connection* c = channel ? channel->connection : nullptr;
        if (c && PeerHost(c) == host)
            ++count;
    }
    std::lock_guard<std::mutex> lock(handshakeMutex);
    for (const auto& entry : handshaking) {
        if (entry.second == host)
            ++count;
    }
    return count;
}

void Server::RunHandshake(Connection* connection, AccepterItem* item)
{
    int rc = Connection::ServerHandshake(connection);
    bool keep = rc == 0 && !closing && OnHandshake(connection, item->listenTag);
    {
        std::lock_guard<std::mutex> lock(handshakeMutex);
        auto& list = handshaking;
        // Struck out before the connection can be freed, since StopHandshakes calls Shutdown on
        // the listed ones. The lock ends before Accepted, which takes Server CS.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const auto& entry) { return entry.first == connection; }),
                   list.end());
    }
    if (keep && !closing)
        Accepted(connection, item);
    else
        Connection::FreeConnection(&connection);
    std::lock_guard<std::mutex> lock(handshakeMutex);
    // Must stay the last step: at zero the destructor goes on and deletes what this thread used.
    // Notifying under the lock keeps the condition variable alive during the call.
    --runningHandshakes;
    handshakeDone.notify_all();
}

void Server::Accepted(Connection* connection, AccepterItem* item)
{
    // Fetched first, because a refusing OnAccept may have freed the connection before the trace is
    // written.
    char partner[300] = "";
    if (connection->NamePartner(partner, sizeof partner) != 0) {
        if (smp_debug* trace = ServerTrace(OdNET_TRACE_SERVER_PARTNER))
            *trace << "could not name partner" << endl;
    }
    EnterCS("Listener::Work");
    // OnAccept takes over the connection in both cases; when it returns nullptr it must have freed
    // it, as nothing here does.
    Communication* channel = OnAccept(connection, item->listenTag);
    if (channel) {
        if (smp_debug* trace = ServerTrace(OdNET_TRACE_SERVER_ACCEPT))
            *trace << "accepted request from " << partner << endl;
        if (channels)
            channels->Append(new ConnectionItem(channel, item, item->listenTag));
    } else {
        if (smp_debug* trace = ServerTrace(OdNET_TRACE_SERVER_ACCEPT))
            *trace << "rejected request from " << partner << endl;
    }
    LeaveCS("Listener::Work");
}

bool Server::OnHandshake(Connection*, void*) { return true; }

namespace {

template <typename OpenListener>
int ListenWith(Server* server, void* tag, OpenListener open)
{
    AccepterItem* item = new (std::nothrow) AccepterItem(tag);
    if (!item)
        return OdCOMM_ERR_OUT_OF_MEMORY;
    int rc = open(&item->listening);
    if (rc != 0) {
        delete item;
        return rc;
    }
    CommAccepter* accepter = new (std::nothrow) CommAccepter(server, item);
    if (!accepter) {
        // Freed by hand on the failing paths, because the accepter's destructor leaves the
        // connection alone.
        Connection::FreeConnection(&item->listening);
        delete item;
        return OdCOMM_ERR_OUT_OF_MEMORY;
    }
    // Held over both steps, so table and list change together. InsertCommunication enters the
    // section again, so OdCritSect must let the same thread in twice.
    server->EnterCS("DoListen");
    if (server->InsertCommunication(accepter) == 0) {
        server->LeaveCS("DoListen");
        Connection::FreeConnection(&item->listening);
        delete accepter;
        delete item;
        return OdCOMM_ERR_NO_CONNECTIONS;
    }
    server->listeners->Append(item);
    server->LeaveCS("DoListen");
    return 0;
}

}  // namespace

int Server::DoListen(const char* service, const char* protocolName, void* tag, int)
{
    if (!listeners)
        return OdCOMM_ERR_OUT_OF_MEMORY;
    return ListenWith(this, tag, [&](Connection** c) {
        return Connection::Listen(service, protocolName, c);
    });
}

int Server::DoListenLocal(const char* path, void* tag)
{
    if (!listeners)
        return OdCOMM_ERR_OUT_OF_MEMORY;
    return ListenWith(this, tag, [&](Connection** c) { return Connection::ListenLocal(path, c); });
}

int Server::DoShutdownListeners()
{
    EnterCS("DoShutdownListeners");
    if (smp_debug* trace = ServerTrace(OdNET_TRACE_SERVER_DISCONNECT))
        *trace << "Server::DoShutdownListeners" << endl;
    int closed = 0;
    while (listeners && !listeners->IsEmpty()) {
        AccepterItem* item = static_cast<AccepterItem*>(listeners->GetHead());
        listeners->RemoveFirst();
        OnShutdownListener(item->listenTag);
        // Read now, because the pointer lives in the socket and is lost with it.
        Communication* accepter =
            item->listening && item->listening->readSocket ? item->listening->readSocket->owner
                                                           : nullptr;
        // Out of the table before it is freed, or the next round would poll a dangling pointer.
        if (item->listening)
            RemoveSocket(item->listening->readSocket);
        Connection::FreeConnection(&item->listening);
        delete item;
        delete accepter;
        ++closed;
    }
    delete listeners;
    listeners = nullptr;
    LeaveCS("DoShutdownListeners");
    return closed;
}

void Server::OnShutdownListener(void*) {}

Communication* Server::OnAccept(Connection* connection, void*)
{
    Connection::FreeConnection(&connection);
    return nullptr;
}

void Server::OnDisconnect(Communication*, void*) {}

// A channel that is not in the list is left untouched; the answer is 1 either way. The loop must
// stop after the deletion, since i points to the deleted item.
int Server::DoDisconnect(Communication* channel)
{
    EnterCS("DoDisconnect");
    if (smp_debug* trace = ServerTrace(OdNET_TRACE_SERVER_DISCONNECT))
        *trace << "Server::DoDisconnect" << endl;
    for (OdLinkedListItem* i = channels ? channels->GetHead() : nullptr; i; i = i->GetNext()) {
        ConnectionItem* item = static_cast<ConnectionItem*>(i);
        if (item->channel != channel)
            continue;
        OnDisconnect(channel, item->listenTag);
        channel->ForceClose();
        RemoveCommunication(channel);
        channels->DeleteItem(item);
        break;
    }
    LeaveCS("DoDisconnect");
    return 1;
}

int Server::DoDisconnectAll()
{
    EnterCS("DoDisconnectAll");
    if (smp_debug* trace = ServerTrace(OdNET_TRACE_SERVER_DISCONNECT))
        *trace << "Server::DoDisconnectAll" << endl;
    int count = 0;
    while (channels && !channels->IsEmpty()) {
        ConnectionItem* item = static_cast<ConnectionItem*>(channels->GetHead());
        OnDisconnect(item->channel, item->listenTag);
        item->channel->ForceClose();
        RemoveCommunication(item->channel);
        channels->DeleteFirst();
        ++count;
    }
    delete channels;
    channels = nullptr;
    LeaveCS("DoDisconnectAll");
    return count;
}

int Server::OnAbortRequest() { return 0; }
int Server::OnDebugRequest() { return 0; }

// Enters the channel's sockets in the poll table with the channel as owner, by which
// ForceActiveCommunication finds the handler. Returns the slots taken: 1 for a shared socket, 2
// for separate ones, 0 without a connection or room.
int Server::InsertCommunication(Communication* channel)
{
    Connection* c = channel ? channel->connection : nullptr;
    if (!c)
        return 0;
    EnterCS("InsertCommunication");
    int needed = (c->readSocket ? 1 : 0) + (c->writeSocket && c->writeSocket != c->readSocket);
    int inserted = 0;
    // A full table refuses the channel as a whole rather than writing past its end.
    if (socketCount + needed <= SocketTableSize) {
        if (c->readSocket) {
            c->readSocket->owner = channel;
            inserted += InsertSocket(c->readSocket);
        }
        if (c->writeSocket && c->writeSocket != c->readSocket) {
            c->writeSocket->owner = channel;
            inserted += InsertSocket(c->writeSocket);
        }
    }
    LeaveCS("InsertCommunication");
    Wake();
    return inserted;
}

int Server::RemoveCommunication(Communication* channel)
{
    Connection* c = channel ? channel->connection : nullptr;
    if (!c)
        return 0;
    EnterCS("RemoveCommunication");
    int removed = 0;
    if (c->readSocket) {
        c->readSocket->owner = nullptr;
        removed += RemoveSocket(c->readSocket);
    }
    if (c->writeSocket && c->writeSocket != c->readSocket) {
        c->writeSocket->owner = nullptr;
        removed += RemoveSocket(c->writeSocket);
    }
    LeaveCS("RemoveCommunication");
    return removed;
}

// Gives the slot's address, so RemoveSocket can overwrite it. This and the next two methods lock
// nothing; callers hold Server CS.
Socket** Server::FindSocket(Socket* socket)
{
    if (!socket)
        return nullptr;
    for (int i = 0; i < socketCount; ++i) {
        if (socketTable[i] == socket)
            return &socketTable[i];
    }
    return nullptr;
}

int Server::InsertSocket(Socket* socket)
{
    if (socketCount >= SocketTableSize)
        return 0;
    socketTable[socketCount++] = socket;
    return 1;
}

int Server::RemoveSocket(Socket* socket)
{
    Socket** entry = FindSocket(socket);
    if (!entry)
        return 0;
    // The last entry fills the gap and the table stays dense: with 5 entries and slot 1 removed,
    // slot 4 moves to slot 1 and the count is 4.
    --socketCount;
    *entry = socketTable[socketCount];
    socketTable[socketCount] = nullptr;
    return 1;
}

// One polling round over a copy of the table, so other threads can insert sockets while it waits.
// Ready sockets are served first, then channels with an invalid descriptor are dropped.
int Server::ForceActiveCommunication(int seconds)
{
    Socket* watched[SocketTableSize];
    int count;
    EnterCS("ForceActiveCommunication");
    count = socketCount;
    std::copy(socketTable, socketTable + count, watched);
    LeaveCS("ForceActiveCommunication");

    Socket* ready[SocketTableSize];
    int number = 0;
    int result = Socket::ActionPending(watched, count, ready, &number, seconds, wakeDescriptor);
    // One read resets the counter, however many wakes it holds; undrained, it would end the next
    // poll at once.
    if (wakeDescriptor >= 0) {
        uint64_t drained;
        ssize_t ignored = ::read(wakeDescriptor, &drained, sizeof drained);
        (void)ignored;
    }
    // The ready sockets are served without holding "Server CS": a superuser line writes its
    // replies from here. Only this thread changes the socket table's channels, so a socket that
    // is still in the table still has its channel.
    for (int i = number - 1; i >= 0; --i) {
        EnterCS("ForceActiveCommunication");
        // Looked up anew each time, because an earlier handler in this loop may have removed the
        // socket.
        Communication* owner = FindSocket(ready[i]) ? ready[i]->owner : nullptr;
        LeaveCS("ForceActiveCommunication");
        if (!owner)
            continue;
        int answer;
        // An answer of 1 asks for another call at once. The owner is still used after its last
        // answer, so a handler must not delete its own channel.
        do {
            answer = owner->HandleNetworkInput();
        } while (answer == 1);
        if ((answer == 2 || answer == -1) && owner->networkInputHandler)
            owner->networkInputHandler->FlushAllPipes();
    }
    if (result == OdCOMM_ERR_INVALID_SOCKET) {
        EnterCS("ForceActiveCommunication");
        // ActionPending does not tell which descriptor was bad, so each is asked without waiting.
        // Going down suits RemoveSocket, whose moved entry has then been looked at already.
        // DoDisconnect may take out two sockets, so a slot reached later can be null.
        for (int i = socketCount - 1; i >= 0; --i) {
            Socket* socket = socketTable[i];
            int elapsed = 0;
            if (socket && socket->WaitForInput(0, &elapsed) == OdCOMM_ERR_INVALID_SOCKET &&
                socket->owner)
                DoDisconnect(socket->owner);
        }
        LeaveCS("ForceActiveCommunication");
    }
    return result;
}

// Entries nest, so each one needs its own LeaveCS. Without a critical section nothing is locked.
void Server::EnterCS(const char*)
{
    if (serverCS)
        serverCS->Begin();
}

void Server::LeaveCS(const char*)
{
    if (serverCS)
        serverCS->Exit();
}
