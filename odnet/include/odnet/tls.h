// TLS 1.3 for connections off the loopback. A connection whose local address is on the loopback
// (127.0.0.0/8) or a Unix-domain socket stays plain; every other socket of a connection (both,
// with two sockets) runs a TLS handshake right after the TCP connect or accept, before any byte
// of the transport's own handshake.
//
// The server presents the certificate and key the process set with OdNetTlsSetServerIdentity;
// without them it refuses connections off the loopback. The client verifies the server's
// certificate against the CA file `tlsCAFile` of the configuration section [servers/<host>]
// (host as the caller named it) and the host name (or address) against the certificate; without
// a CA file, or when the verification fails, the connect ends with -2501 and no byte of the
// transport is sent.
#pragma once

#include <odnet/odnet_export.h>

#include <string>

// Loads the PEM certificate (chain) and private key that the server side presents. 0, or -2501
// with the reason (file missing or unreadable, key not matching the certificate).
ODNET_EXPORT int OdNetTlsSetServerIdentity(const char* certificateFile, const char* keyFile,
                                           std::string* reason);
// Forgets the server identity again.
ODNET_EXPORT void OdNetTlsClearServerIdentity();
// Whether a server identity is loaded.
ODNET_EXPORT bool OdNetTlsServerReady();
// Whether the socket's own address is on the loopback or the socket is a Unix-domain one.
ODNET_EXPORT bool OdNetIsLoopbackSocket(int descriptor);
