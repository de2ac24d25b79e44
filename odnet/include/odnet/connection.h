// The physical connection to one partner: one socket for both directions, or two (the client
// writes on the first and reads from the second), with the connection-identifier handshake of
// packet.h on both sides.
//
// Handshake (every step waits at most OdNetLimits::handshakeSeconds):
//   client: connect; write OneSocketId or TwoSocketId (configuration key twoSockets); read the
//     server's identifier. TwoSocketId: read 40 bytes, the decimal port of the server's second
//     listening socket as a NUL-terminated text, connect there and write TwoSocketId on it.
//   server: peek 4 bytes. An identifier is read; OneSocketId is answered with OneSocketId;
//     TwoSocketId with TwoSocketId and the 40-byte port text of a second listener, which accepts
//     one connection from the first socket's peer host (others are closed) and reads its
//     TwoSocketId. Anything else is an old client: nothing is read or written.
#pragma once

#include <odnet/odnet_export.h>
#include <odnet/socket.h>

#include <cstdint>

class ODNET_EXPORT Connection {
public:
    enum : int32_t { KindConnected = 1, KindListening = 2, KindAccepted = 3 };

    int32_t kind = 0;
    int32_t newPartner = 0;          // 1 once the partner sent or answered an identifier
    WINSocket* readSocket = nullptr;   // for a listening connection the listening socket
    WINSocket* writeSocket = nullptr;  // same as readSocket unless two sockets are used
    Communication* owner = nullptr;
    uint32_t firstWord = 0;          // the 4 bytes peeked from an accepted socket

    // Opens a socket to host/service and runs the client handshake. -2530 for a null out pointer;
    // -2030 when no record can be made; else the socket's or the handshake's error.
    static int Connect(const char* host, const char* service, const char* protocolName,
                       Connection** connection);
    // A listening connection (kind 2). -2530 for a null out pointer.
    static int Listen(const char* service, const char* protocolName, Connection** connection);
    // A listening connection on a Unix-domain path (see Socket::ListenLocal).
    static int ListenLocal(const char* path, Connection** connection);
    // Accepts on a listening connection and runs the server handshake; a handshake that ends
    // with -2506 frees the record. -2530, -2521 without a listening socket, -2030. When the
    // accept yields no socket its result is returned and no record is made.
    static int Accept(Connection* listening, Connection** connection);
    // The two halves of Accept, so that a server can run the handshake off its main thread:
    // AcceptSocket only accepts (kind 3, no handshake); ServerHandshake runs it.
    static int AcceptSocket(Connection* listening, Connection** connection);
    static int ServerHandshake(Connection* connection);
    // Frees the sockets and the record and nulls the pointer; -2530 for null.
    static int FreeConnection(Connection** connection);

    // The read socket's Read; -2506 without one.
    int Read(void* buffer, int size, int* count);
    // The write socket's Write; -2506 without one.
    int Write(const void* buffer, int size, int flag, int* count);
    // Writes all size bytes (looping over partial writes); 0 or the first error.
    int WriteAll(const void* buffer, int size);
    // Reads exactly size bytes from the read socket; 0 or the first error.
    int ReadAll(void* buffer, int size);
    int PhysicalBlockSize();
    bool IsEqual(const OdAddress* address, const Protocol* protocol);
    int NamePartner(char* buffer, int size);
    const char* NamePartnersHost();
    // Sets the time limit of the read socket and, when it differs, of the write socket; 0.
    int SetDefaultTimeout(int seconds);
    int Select() { return 0; }
    // Wakes every thread waiting on the connection's sockets (they answer -2506).
    void Shutdown();
    void ShutdownRead();
};
