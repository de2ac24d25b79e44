// Result codes, byte order and the process-wide limits of the socket transport (odnet).
//
// Every 32-bit integer on the wire is little-endian: H2N gives the value whose bytes in memory are
// the little-endian bytes of the argument, N2H the inverse (both the identity on this platform's
// little-endian hosts). The texts of the codes are those of odbasics' error table (OdError).
#pragma once

#include <odnet/odnet_export.h>

#include <cstdint>

// Transport result codes (0 success, negative errors).
enum : int {
    OdCOMM_OK = 0,
    OdCOMM_ERR_OUT_OF_MEMORY = -2030,   // "out of memory"
    OdCOMM_ERR_RESOURCE_LIMIT = -2098,  // a pipe did not reach the open state
    OdCOMM_ERR_NO_LINK = -2501,         // "no active communication link"
    // Codes of the message layer above the transport (odremote).
    OdCOMM_ERR_STATUS = -2502,          // "invalid communication status"
    OdCOMM_ERR_PROTOCOL_MSG = -2503,    // "communication protocol error"
    OdCOMM_ERR_LOST_DATA = -2504,       // "lost data in communication"
    OdCOMM_ERR_EMPTY = -2505,           // "empty packet received"
    OdCOMM_ERR_LINK_BROKEN = -2506,     // "communication link is broken"
    OdCOMM_ERR_VERSION = -2509,         // "mismatch in communication protocol version"
    OdCOMM_ERR_TIMEOUT = -2510,         // "communication timeout"
    OdCOMM_ERR_UNREACHABLE = -2511,     // "host not reachable, no connection established"
    OdCOMM_ERR_HOST = -2512,            // "failed to resolve host name (see 'hosts' file)"
    OdCOMM_ERR_SERVICE = -2513,         // "failed to resolve service name (see 'services' file)"
    OdCOMM_ERR_CREATE_SOCKET = -2514,   // "could not create socket"
    OdCOMM_ERR_NO_SERVICE = -2516,      // "this communication service is not available"
    OdCOMM_ERR_NO_CONNECTIONS = -2520,  // "no more physical connections available"
    OdCOMM_ERR_INVALID_SOCKET = -2521,  // "socket handle invalid"
    OdCOMM_ERR_PROTOCOL = -2522,        // "the protocol specified is not available"
    OdCOMM_ERR_NO_PARTNER = -2523,      // "there is no partner (no running server ?)"
    OdCOMM_ERR_NETWORK = -2524,         // "unexpected error from network"
    OdCOMM_ERR_WOULD_BLOCK = -2525,     // "operation would block" (also: the time limit passed)
    OdCOMM_ERR_INTERRUPTED = -2526,     // "the mode specified is not available"
    OdCOMM_ERR_MODE = -2527,            // "the mode specified is not available"
    OdCOMM_ERR_ADDRESS = -2528,         // "the address specified is not valid"
    OdCOMM_ERR_TOO_LARGE = -2529,       // "message is to large"
    OdCOMM_ERR_PARAMETER = -2530,       // "invalid parameter"
    OdCOMM_ERR_NO_ADVERTISING = -2531,  // "service advertising not available"
    OdCOMM_ERR_ADDRESS_IN_USE = -2532,  // "the address specified is already in use"
    OdCOMM_ERR_NOT_IMPLEMENTED = -2999, // a channel operation the channel does not offer
};

// Host to network (little-endian) order and back.
ODNET_EXPORT uint32_t H2N(uint32_t value);
ODNET_EXPORT uint32_t N2H(uint32_t value);

// Process-wide limits that protect a process from its peers, read from the top level of the
// configuration when the transport starts (___OdCommContext) and set again by OdNetSetLimits.
struct OdNetLimits {
    // Largest job a peer may announce (key maxMessageSize); a larger one drops the channel
    // before any buffer is allocated.
    uint32_t maxMessageSize = 64u * 1024u * 1024u;
    // Live connections a server keeps from one peer host (key maxConnectionsPerHost).
    uint32_t maxConnectionsPerHost = 256;
    // Worker threads a server grants one client (key maxThreadsPerClient, at most 255).
    uint32_t maxThreadsPerClient = 255;
    // Connections a server shakes hands with at the same time (key maxPendingAccepts); further
    // connections are closed at once until one finishes.
    uint32_t maxPendingAccepts = 64;
    // Time limit in seconds of every handshake step and of a socket without a time limit of its
    // own (key handshakeTimeout).
    int32_t handshakeSeconds = 10;
};

// The limits in force (a copy).
ODNET_EXPORT OdNetLimits OdNetGetLimits();
// Replaces the limits (zero or negative members are taken as their defaults).
ODNET_EXPORT void OdNetSetLimits(const OdNetLimits& limits);
// Reads the limits from the configuration (missing keys keep the defaults).
ODNET_EXPORT void OdNetReadLimits();

// Trace bits of the transport in the debugger stream's level word; a line is written only when
// its bit is set.
enum : int32_t {
    OdNET_TRACE_TRANSPORT = 0x100000,  // pipes, packets, sockets and handshakes
    OdNET_TRACE_SERVER_SETUP = 0x10000,
    OdNET_TRACE_SERVER_PARTNER = 0x20000,
    OdNET_TRACE_SERVER_ACCEPT = 0x40000,
    OdNET_TRACE_SERVER_DISCONNECT = 0x80000,
    OdNET_TRACE_PROCESS_DESTROY = 0x1000000,
    OdNET_TRACE_PROCESS_WRONG = 0x2000000,
    OdNET_TRACE_PROCESS_KILL = 0x4000000,
    OdNET_TRACE_PROCESS_SETUP = 0x8000000,
};
