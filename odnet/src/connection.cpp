// Connections and their handshakes; the channel operations that go through a connection.
#include <odnet/connection.h>

#include <odnet/communication.h>
#include <odnet/netdefs.h>
#include <odnet/packet.h>
#include <odnet/tls.h>

#include "nettrace.h"

#include <odbasics/odconfig.h>

#include <cstdio>
#include <cstring>
#include <new>

#include <arpa/inet.h>

namespace {

// Opens, accepts and closes connections and agrees with the partner whether one or two sockets
// carry them. Connect runs TLS and ClientHandshake on the calling side; AcceptSocket and
// ServerHandshake, joined in Accept, are the answering side. With two sockets the client writes to
// the first and reads from the second, and the server does the reverse. A record owns its sockets
// until FreeConnection releases them. The Communication methods at the end pass a channel's calls
// on to its connection and have answers of their own for when there is none.
void Traced(const char* text, int code)
{
    if (smp_debug* trace = NetTrace())
        *trace << text << code << ")" << endl;
}

// Both sockets of an accepted or connected record get the handshake limit while it runs, and
// their previous limits back afterwards.
class HandshakeLimit {
public:
    // The guard holds the socket and not the record, so it restores the right one even after
    // ClientHandshake has changed readSocket. The socket must outlive the guard; Connect and
    // Accept see to that by freeing the record only after the handshake has returned.
    explicit HandshakeLimit(WINSocket* s) : socket(s), old(s ? s->timeLimit.load() : -1)
    {
        if (socket)
            socket->SetDefaultTimeout(OdNetGetLimits().handshakeSeconds);
    }
    ~HandshakeLimit()
    {
        if (socket)
            socket->timeLimit = old;
    }

private:
    WINSocket* socket;
    int32_t old;
};

// A connected socket whose own address is off the loopback runs TLS before anything else is
// sent on it, verifying the server against the CA file configured for the host.
int SecureClientSocket(WINSocket* socket, const char* host)
{
    if (!socket || socket->IsLocal() || OdNetIsLoopbackSocket(socket->Handle()))
        return 0;
    // Without a configuration the path stays empty and StartTls is called all the same: a missing
    // CA file does not turn into a plain connection here.
    char caFile[OdCONFIG_TEXT_SIZE] = "";
    char* text = caFile;
    if (OdConfig* config = DefaultConfig()) {
        const char* section[] = {"servers", host, nullptr};
        config->Get("tlsCAFile", text, section);
    }
    return socket->StartTls(host, caFile, OdNetGetLimits().handshakeSeconds);
}

// The server's side: an accepted socket off the loopback runs TLS with the process's identity
// (none loaded: the connection is refused).
int SecureServerSocket(WINSocket* socket)
{
    if (!socket || socket->IsLocal() || OdNetIsLoopbackSocket(socket->Handle()))
        return 0;
    return socket->StartTls(nullptr, nullptr, OdNetGetLimits().handshakeSeconds);
}

}  // namespace

namespace {

// The client's side of the handshake on a connected record; 0 or the error that ends the call.
// The record's sockets keep their own time limits afterwards.
int ClientHandshake(Connection* made, const char* host, const char* protocolName)
{
    // Covers the first socket only; the second gets a guard of its own once it exists.
    HandshakeLimit limit(made->readSocket);
    bool two = OdNetTwoSockets();
    // The own id is a wish. The partner's answer below decides whether a second socket is opened,
    // even when it differs from what was asked for.
    uint32_t ownId = two ? TwoSocketId() : OneSocketId();
    if (smp_debug* trace = NetTrace())
        *trace << (two ? "2soc-req " : "1soc-req ") << endl;
    int rc = made->WriteAll(&ownId, 4);
    if (rc != 0)
        Traced("Could not write ID (", rc);
    uint32_t partnerId = 0;
    rc = made->ReadAll(&partnerId, 4);
    if (rc != 0) {
        Traced("Could not get partners ID(", rc);
        return rc;
    }
    if (partnerId == OneSocketId()) {
        if (smp_debug* trace = NetTrace())
            *trace << "Connection: Server want to use one socket" << endl;
        return 0;
    }
    if (partnerId != TwoSocketId()) {
        if (smp_debug* trace = NetTrace())
            *trace << "Connection: Partner is no new server" << endl;
        return 0;
    }
    if (smp_debug* trace = NetTrace())
        *trace << "Connection: Server want to use two sockets" << endl;
    // One byte longer than what is read, and zeroed, so that the text has an end even when the
    // partner fills all OdCONNECTION_PORT_TEXT bytes.
    char portText[OdCONNECTION_PORT_TEXT + 1] = {};
    rc = made->ReadAll(portText, OdCONNECTION_PORT_TEXT);
    Socket* second = nullptr;
    if (rc == 0)
        rc = Socket::Connect(host, portText, protocolName, &second);
    if (rc == 0) {
        // The second socket runs a TLS handshake of its own before its id is sent, the order in
        // which ServerHandshake takes them. If that fails the socket is freed here, because the
        // record does not hold it yet.
        rc = SecureClientSocket(static_cast<WINSocket*>(second), host);
        if (rc != 0)
            Socket::FreeConnection(second);
    }
    if (rc != 0) {
        Traced("Could not connect second time (", rc);
        return rc;
    }
    // From now on the client reads from the second socket and writes to the first.
    made->readSocket = static_cast<WINSocket*>(second);
    HandshakeLimit secondLimit(made->readSocket);
    uint32_t again = TwoSocketId();
    int written = 0;
    // Written to the socket directly, as made->WriteAll would send on the first one. A partial
    // write moves done on: after 3 bytes the next call sends the last 1.
    for (int done = 0; done < 4 && rc == 0; done += written)
        rc = made->readSocket->Write(reinterpret_cast<char*>(&again) + done, 4 - done, 0, &written);
    if (rc != 0)
        Traced("Could not write ID (", rc);
    // On an error the record already holds both sockets, so the FreeConnection in Connect releases
    // both.
    return rc;
}

}  // namespace

// On an error the caller has nothing to free: *out is set only after the handshake succeeded.
// Until the record exists the socket is freed by itself, from then on through the record.
int Connection::Connect(const char* host, const char* service, const char* protocolName,
                        Connection** out)
{
    if (!out)
        return OdCOMM_ERR_PARAMETER;
    *out = nullptr;
    Socket* first = nullptr;
    int rc = Socket::Connect(host, service, protocolName, &first);
    if (rc != 0)
        return rc;
    rc = SecureClientSocket(static_cast<WINSocket*>(first), host);
    if (rc != 0) {
        Socket::FreeConnection(first);
        return rc;
    }
    Connection* made = new (std::nothrow) Connection;
    if (!made) {
        Socket::FreeConnection(first);
        return OdCOMM_ERR_OUT_OF_MEMORY;
    }
    made->kind = KindConnected;
    // One socket serves both directions until ClientHandshake puts a second one in for reading.
    made->readSocket = made->writeSocket = static_cast<WINSocket*>(first);
    made->newPartner = 1;
    rc = ClientHandshake(made, host, protocolName);
    if (rc != 0) {
        FreeConnection(&made);
        return rc;
    }
    *out = made;
    return 0;
}

namespace {

// A listening record over a listening socket made by open (kind 2, no write socket).
template <typename OpenSocket>
int ListeningRecord(Connection** out, OpenSocket open)
{
    // Checked before open is called, so that a missing out leaves no socket behind.
    if (!out)
        return OdCOMM_ERR_PARAMETER;
    *out = nullptr;
    Socket* listening = nullptr;
    int rc = open(&listening);
    if (rc != 0)
        return rc;
    Connection* made = new (std::nothrow) Connection;
    if (!made) {
        Socket::FreeConnection(listening);
        return OdCOMM_ERR_OUT_OF_MEMORY;
    }
    made->kind = Connection::KindListening;
    made->readSocket = static_cast<WINSocket*>(listening);
    *out = made;
    return 0;
}

}  // namespace

int Connection::Listen(const char* service, const char* protocolName, Connection** out)
{
    return ListeningRecord(out, [&](Socket** s) { return Socket::Listen(service, protocolName, s); });
}

int Connection::ListenLocal(const char* path, Connection** out)
{
    return ListeningRecord(out, [&](Socket** s) { return Socket::ListenLocal(path, s); });
}

// Only makes the record; ServerHandshake has to run on it before the transport uses it. An answer
// of 0 with *out null means that Accept gave no socket, so callers must test both.
int Connection::AcceptSocket(Connection* listening, Connection** out)
{
    if (!out)
        return OdCOMM_ERR_PARAMETER;
    *out = nullptr;
    if (!listening || !listening->readSocket)
        return OdCOMM_ERR_INVALID_SOCKET;
    Socket* accepted = nullptr;
    int rc = listening->readSocket->Accept(&accepted);
    if (rc != 0 || !accepted)
        return rc;
    Connection* made = new (std::nothrow) Connection;
    if (!made) {
        Socket::FreeConnection(accepted);
        return OdCOMM_ERR_OUT_OF_MEMORY;
    }
    made->kind = KindAccepted;
    made->readSocket = made->writeSocket = static_cast<WINSocket*>(accepted);
    *out = made;
    return 0;
}

// Takes the steps in the order ClientHandshake makes them: TLS, the client's id, the reply and,
// with two sockets, the port of a second listener, the second connection, its TLS and its id.
// After a failure the caller still owns the record and has to free it; sockets made here are freed
// here.
int Connection::ServerHandshake(Connection* c)
{
    if (!c || !c->readSocket)
        return OdCOMM_ERR_LINK_BROKEN;
    const int seconds = OdNetGetLimits().handshakeSeconds;
    int rc = SecureServerSocket(c->readSocket);
    if (rc != 0) {
        Traced("TLS handshake failed (", rc);
        return OdCOMM_ERR_LINK_BROKEN;
    }
    // The id is looked at before it is read, so that the first bytes of an old client, which are
    // no id, are left for the transport. The wait has its limit as an argument; the guard for the
    // reads and writes follows below.
    rc = c->readSocket->PeekID(seconds);
    c->firstWord = c->readSocket->firstWord;
    if (rc != 0) {
        if (smp_debug* trace = NetTrace())
            *trace << "Problem getting FirstBytes" << endl;
        // A broken link is passed on as such; every other failure is answered as a timeout.
        return rc == OdCOMM_ERR_LINK_BROKEN ? rc : OdCOMM_ERR_TIMEOUT;
    }
    HandshakeLimit limit(c->readSocket);
    if (c->firstWord == OneSocketId()) {
        uint32_t word = 0;
        if ((rc = c->ReadAll(&word, 4)) != 0)
            return rc;
        c->newPartner = 1;
        uint32_t reply = OneSocketId();
        rc = c->WriteAll(&reply, 4);
        if (rc != 0)
            Traced("Could not reply ID (", rc);
        return rc;
    }
    if (c->firstWord != TwoSocketId()) {
        if (smp_debug* trace = NetTrace())
            *trace << "old client " << endl;
        return 0;
    }
    uint32_t word = 0;
    if ((rc = c->ReadAll(&word, 4)) != 0)
        return rc;
    c->newPartner = 1;
    Socket* secondListener = nullptr;
    // The second listener uses the first socket's protocol, or tcp when that socket carries none.
    rc = Socket::Listen("", c->readSocket->protocol ? c->readSocket->protocol->Name() : "tcp",
                        &secondListener);
    if (rc != 0) {
        Traced("Error second accepting socket (", rc);
        // The client waits for an answer: the link is dropped so that it learns at once.
        return OdCOMM_ERR_LINK_BROKEN;
    }
    WINSocket* listener = static_cast<WINSocket*>(secondListener);
    uint32_t reply = TwoSocketId();
    char portText[OdCONNECTION_PORT_TEXT] = {};
    // The port is asked of the listener once it is bound. The whole zero-filled field is sent, not
    // just the digits, because the client reads exactly OdCONNECTION_PORT_TEXT bytes: port 40123
    // goes out as five digits and zeros.
    std::snprintf(portText, sizeof portText, "%d", listener->BoundPort());
    rc = c->WriteAll(&reply, 4);
    if (rc == 0)
        rc = c->WriteAll(portText, OdCONNECTION_PORT_TEXT);
    if (rc != 0) {
        Traced("Could not write ID (", rc);
        Socket::FreeConnection(listener);
        return rc;
    }
    // Only the first socket's peer host may make the second connection, and only within the
    // handshake's limit; any other connection to that port is closed.
    WINSocket* second = nullptr;
    for (;;) {
        int elapsed = 0;
        int ready = listener->WaitForInput(seconds, &elapsed);
        if (ready <= 0) {
            // No input in time becomes a timeout, and a negative answer is kept as it is. Either
            // way second stays null and the call ends below as a broken link; rc then shows only
            // in the trace.
            rc = ready == 0 ? OdCOMM_ERR_TIMEOUT : ready;
            break;
        }
        Socket* candidate = nullptr;
        rc = listener->Accept(&candidate);
        if (rc != 0 || !candidate) {
            // The wait reported input but there was nothing to accept, so it starts over.
            if (rc == OdCOMM_ERR_WOULD_BLOCK)
                continue;
            break;
        }
        WINSocket* s = static_cast<WINSocket*>(candidate);
        const OdAddress* first = c->readSocket->partner;
        // Only the addresses are compared, not the ports, since the client's second socket has a
        // port of its own choosing. When the first socket has no partner address, no candidate
        // matches.
        if (first && s->partner && s->partner->sin_addr.s_addr == first->sin_addr.s_addr) {
            second = s;
            break;
        }
        if (smp_debug* trace = NetTrace())
            *trace << "second connection from a stranger closed: " << s->NamePartnersHost()
                   << endl;
        Socket::FreeConnection(s);
    }
    // Released before the outcome is looked at, so that success and failure both close the port.
    Socket::FreeConnection(listener);
    if (!second) {
        Traced("Accepting 2nd time failed (", rc);
        return OdCOMM_ERR_LINK_BROKEN;
    }
    // The record does not hold the second socket yet, so each failure from here on has to free it.
    if (SecureServerSocket(second) != 0) {
        Traced("TLS handshake on the second socket failed (", OdCOMM_ERR_NO_LINK);
        Socket::FreeConnection(second);
        return OdCOMM_ERR_LINK_BROKEN;
    }
    // Set directly instead of through HandshakeLimit; only the successful path sets it to -1
    // again, as the others free the socket.
    second->SetDefaultTimeout(seconds);
    uint32_t secondId = 0;
    int got = 0;
    for (int done = 0; done < 4; done += got) {
        // Read from the socket itself, because c->ReadAll would take the bytes from the first one.
        rc = second->Read(reinterpret_cast<char*>(&secondId) + done, 4 - done, &got);
        if (rc != 0)
            break;
    }
    if (rc != 0 || secondId != TwoSocketId()) {
        Traced("Reading ID away failed (", rc);
        Socket::FreeConnection(second);
        return OdCOMM_ERR_LINK_BROKEN;
    }
    second->timeLimit = -1;
    // Comes last: up to here both pointers of an accepted record name the first socket, and
    // FreeConnection would not find the second.
    c->writeSocket = second;
    return 0;
}

int Connection::Accept(Connection* listening, Connection** out)
{
    int rc = AcceptSocket(listening, out);
    // rc is tested first: with a null out AcceptSocket has already answered an error, and *out is
    // not touched.
    if (rc != 0 || !*out)
        return rc;
    rc = ServerHandshake(*out);
    if (rc != 0) {
        // Also sets *out back to null, so that the caller gets no record whose handshake failed.
        FreeConnection(out);
        return rc;
    }
    return 0;
}

int Connection::FreeConnection(Connection** c)
{
    if (!c)
        return OdCOMM_ERR_PARAMETER;
    if (!*c)
        return 0;
    Connection* record = *c;
    // A one-socket record holds the same pointer twice and must free it once; a listening record
    // has no write socket. The result answered below is that of the read socket alone.
    if (record->writeSocket && record->writeSocket != record->readSocket)
        Socket::FreeConnection(record->writeSocket);
    int rc = record->readSocket ? Socket::FreeConnection(record->readSocket) : 0;
    record->owner = nullptr;
    record->readSocket = record->writeSocket = nullptr;
    delete record;
    *c = nullptr;
    return rc;
}

int Connection::Read(void* buffer, int size, int* count)
{
    if (!readSocket)
        return OdCOMM_ERR_LINK_BROKEN;
    return readSocket->Read(buffer, size, count);
}

int Connection::Write(const void* buffer, int size, int flag, int* count)
{
    if (!writeSocket)
        return OdCOMM_ERR_LINK_BROKEN;
    return writeSocket->Write(buffer, size, flag, count);
}

// Repeats Write until all bytes are taken: of 16 bytes with 10 written, the next call sends 6 from
// offset 10. After an error the caller does not learn how many bytes went out.
int Connection::WriteAll(const void* buffer, int size)
{
    const char* bytes = static_cast<const char*>(buffer);
    int done = 0;
    while (done < size) {
        int written = 0;
        int rc = Write(bytes + done, size - done, 0, &written);
        if (rc != 0)
            return rc;
        done += written;
    }
    return 0;
}

// The counterpart of WriteAll; after an error the buffer may be partly filled.
int Connection::ReadAll(void* buffer, int size)
{
    char* bytes = static_cast<char*>(buffer);
    int done = 0;
    while (done < size) {
        int got = 0;
        int rc = Read(bytes + done, size - done, &got);
        if (rc != 0)
            return rc;
        done += got;
    }
    return 0;
}

int Connection::PhysicalBlockSize()
{
    if (!writeSocket)
        return OdCOMM_ERR_LINK_BROKEN;
    return writeSocket->PhysicalBlockSize();
}

// A listening record has no write socket and therefore equals no address.
bool Connection::IsEqual(const OdAddress* address, const Protocol* protocol)
{
    return writeSocket && writeSocket->IsEqual(protocol, address);
}

int Connection::NamePartner(char* buffer, int size)
{
    if (!readSocket)
        return OdCOMM_ERR_NO_PARTNER;
    return readSocket->NamePartner(buffer, size);
}

const char* Connection::NamePartnersHost()
{
    return readSocket ? readSocket->NamePartnersHost() : "not connected";
}

int Connection::SetDefaultTimeout(int seconds)
{
    if (readSocket)
        readSocket->SetDefaultTimeout(seconds);
    if (writeSocket && writeSocket != readSocket)
        writeSocket->SetDefaultTimeout(seconds);
    return 0;
}

void Connection::Shutdown()
{
    if (readSocket)
        readSocket->Shutdown();
    if (writeSocket && writeSocket != readSocket)
        writeSocket->Shutdown();
}

// In a one-socket record this is also the socket that writes go through.
void Connection::ShutdownRead()
{
    if (readSocket)
        readSocket->Shutdown();
}

// ---- Channel operations that go through the connection -------------------------------------------

bool Communication::IsEqual(const sockaddr_in* address, const Protocol* protocol)
{
    return connection && connection->IsEqual(address, protocol);
}

// Answers 1 or 0, or the error code of Resolve, so the result must not be used as a plain truth
// value.
int Communication::IsMyPartner(const char* host, const char* service, const char* protocolName)
{
    OdAddress* address = nullptr;
    Protocol* protocol = nullptr;
    int rc = Resolve(host, service, protocolName, &address, &protocol);
    if (rc != 0)
        return rc;
    int answer = IsEqual(address, protocol) ? 1 : 0;
    // The address goes back through the protocol that made it; the protocol itself is not freed.
    protocol->FreeAddress(&address);
    return answer;
}

// Fills the buffer even when it answers an error, which lets DefaultTimeoutHandler ignore the
// result.
int Communication::NamePartner(char* buffer, int size)
{
    if (IsConnected() && connection && connection->writeSocket)
        return connection->writeSocket->NamePartner(buffer, size);
    if (buffer && size > 0)
        std::snprintf(buffer, static_cast<size_t>(size), "???");
    return OdCOMM_ERR_PARAMETER;
}

const char* Communication::NamePartnersHost()
{
    if (IsConnected() && connection)
        return connection->NamePartnersHost();
    return "not connected";
}

int Communication::ReadDescriptor() const
{
    return (connection && connection->readSocket) ? connection->readSocket->Handle() : -1;
}

// The limit is kept in the channel even when the answer is OdCOMM_ERR_NO_LINK for want of a
// connection.
int Communication::SetDefaultTimeout(Communication* channel, int32_t seconds)
{
    if (!channel)
        return OdCOMM_ERR_NO_LINK;
    channel->timeLimit = seconds;
    if (!channel->connection)
        return OdCOMM_ERR_NO_LINK;
    return channel->connection->SetDefaultTimeout(seconds);
}

// On success the caller owns *address and frees it with FreeAddress of the protocol answered.
// *protocol stays set when a later step fails, so only the result tells whether the address can be
// used.
int Communication::Resolve(const char* host, const char* service, const char* protocolName,
                           sockaddr_in** address, Protocol** protocol)
{
    if (!address || !protocol)
        return OdCOMM_ERR_PARAMETER;
    *address = nullptr;
    *protocol = Protocol::Find(protocolName);
    if (!*protocol)
        return OdCOMM_ERR_PROTOCOL;
    int rc = (*protocol)->MakeAddress(address);
    if (rc != 0)
        return rc;
    rc = (*protocol)->HostToAddress(host, *address);
    if (rc == 0)
        rc = (*protocol)->ServiceToAddress(service, *address);
    if (rc != 0)
        (*protocol)->FreeAddress(address);
    return rc;
}
