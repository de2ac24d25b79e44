// TLS 1.3 on the sockets of connections off the loopback (OpenSSL): the server identity, the
// handshakes and the reads and writes of a socket that runs TLS.
//
// A connection with one socket is read by the pipe's receiver thread and written by its sender
// thread at the same time; one SSL object must not be used by two threads at once, so every call
// into it holds the socket's TLS lock, and the threads wait for the descriptor without it.
#include <odnet/tls.h>

#include <odnet/netdefs.h>
#include <odnet/socket.h>

#include "nettrace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

// Guards serverContext. A reader that uses the context after unlocking must take its own reference
// first, as StartTls does.
std::mutex identityMutex;
SSL_CTX* serverContext = nullptr;

int64_t Now()
{
    // The steady clock does not jump when the system time is set, so deadlines built on it keep
    // their length.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The first error OpenSSL queued, as text; the queue is emptied.
std::string LastTlsError()
{
    // ERR_get_error takes the oldest entry, usually the nearest to the cause. Clearing the rest
    // keeps leftovers from showing up as the reason of a later failure on this thread.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "unknown TLS error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// ---- a socket BIO that never raises SIGPIPE ----
// OpenSSL's own socket BIO writes with write(), which kills a process whose partner went away;
// this one uses send with MSG_NOSIGNAL like the plain sockets.

int BioWrite(BIO* bio, const char* data, int size)
{
    // The retry flags must describe this call alone: SSL_get_error reads them to tell "wait and
    // try again" from a broken connection.
    BIO_clear_retry_flags(bio);
    ssize_t n;
    do {
        n = send(static_cast<int>(BIO_get_fd(bio, nullptr)), data, static_cast<size_t>(size),
                 MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int BioRead(BIO* bio, char* data, int size)
{
    BIO_clear_retry_flags(bio);
    ssize_t n;
    do {
        // A result of 0 means the partner closed. It is passed on without a retry flag, so that
        // OpenSSL treats it as the end of the stream.
        n = recv(static_cast<int>(BIO_get_fd(bio, nullptr)), data, static_cast<size_t>(size), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

int BioPuts(BIO* bio, const char* text)
{
    return BioWrite(bio, text, static_cast<int>(std::char_traits<char>::length(text)));
}

// Keeps the descriptor in the BIO's data pointer, converted through intptr_t, so nothing is
// allocated. BioRead and BioWrite fetch it back through BIO_get_fd, which arrives here as
// BIO_C_GET_FD.
long BioControl(BIO* bio, int command, long number, void* pointer)
{
    switch (command) {
    case BIO_C_SET_FD:
        BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(*static_cast<int*>(pointer))));
        BIO_set_init(bio, 1);
        return 1;
    case BIO_C_GET_FD: {
        const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
        if (pointer)
            *static_cast<int*>(pointer) = fd;
        return fd;
    }
    case BIO_CTRL_FLUSH:
        // Nothing is buffered here, but flushing must report success: OpenSSL flushes during the
        // handshake and takes 0 as a failure.
        return 1;
    default:
        (void)number;
        return 0;
    }
}

const BIO_METHOD* NoSignalSocketMethod()
{
    // Made once, on first use; the initialisation of a local static is thread-safe, so handshakes
    // on several threads share one method.
    static BIO_METHOD* method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK |
                                            BIO_TYPE_DESCRIPTOR,
                                        "odnet socket");
        if (made) {
            BIO_meth_set_write(made, BioWrite);
            BIO_meth_set_read(made, BioRead);
            BIO_meth_set_puts(made, BioPuts);
            BIO_meth_set_ctrl(made, BioControl);
        }
        return made;
    }();
    return method;
}

// Waits at most until the deadline for the descriptor to become readable (or writable); false
// when the time ran out or the wait failed.
bool WaitUntil(int fd, bool forOutput, int64_t deadline)
{
    pollfd entry{fd, static_cast<short>(forOutput ? POLLOUT : POLLIN), 0};
    for (;;) {
        // Worked out anew in each round, so a wait interrupted by signals does not grow beyond the
        // deadline. A deadline already reached gives false without polling.
        const int64_t left = deadline - Now();
        if (left <= 0)
            return false;
        const int rc = poll(&entry, 1, static_cast<int>(left));
        if (rc > 0)
            return (entry.revents & POLLNVAL) == 0;
        if (rc == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

bool IsAddressText(const char* host)
{
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, host, &v4) == 1 || inet_pton(AF_INET6, host, &v6) == 1;
}

}  // namespace

int OdNetTlsSetServerIdentity(const char* certificateFile, const char* keyFile,
                              std::string* reason)
{
    // Common exit for failures: gives the reason if one is wanted and frees the half-made context.
    // As serverContext is replaced only at the very end, a failed call leaves the former identity
    // in use.
    auto fail = [&](const std::string& why, SSL_CTX* context) {
        if (reason)
            *reason = why;
        if (context)
            SSL_CTX_free(context);
        return OdCOMM_ERR_NO_LINK;
    };
    if (!certificateFile || !*certificateFile || !keyFile || !*keyFile)
        return fail("no certificate or no key named", nullptr);
    ERR_clear_error();
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context)
        return fail(LastTlsError(), nullptr);
    SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
    // Sessions are never resumed: no tickets to send after the handshake.
    SSL_CTX_set_num_tickets(context, 0);
    if (SSL_CTX_use_certificate_chain_file(context, certificateFile) != 1)
        return fail(std::string("certificate ") + certificateFile + ": " + LastTlsError(), context);
    if (SSL_CTX_use_PrivateKey_file(context, keyFile, SSL_FILETYPE_PEM) != 1)
        return fail(std::string("private key ") + keyFile + ": " + LastTlsError(), context);
    if (SSL_CTX_check_private_key(context) != 1)
        return fail("the private key does not belong to the certificate", context);
    std::lock_guard<std::mutex> lock(identityMutex);
    if (serverContext)
        SSL_CTX_free(serverContext);
    serverContext = context;
    return 0;
}

void OdNetTlsClearServerIdentity()
{
    std::lock_guard<std::mutex> lock(identityMutex);
    if (serverContext)
        SSL_CTX_free(serverContext);
    serverContext = nullptr;
}

bool OdNetTlsServerReady()
{
    std::lock_guard<std::mutex> lock(identityMutex);
    return serverContext != nullptr;
}

// Judges by the socket's own address, not the partner's. A descriptor whose address can't be read
// counts as not loopback.
bool OdNetIsLoopbackSocket(int descriptor)
{
    sockaddr_storage own{};
    socklen_t length = sizeof own;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&own), &length) != 0)
        return false;
    if (own.ss_family == AF_UNIX)
        return true;
    if (own.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&own);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (own.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&own);
        return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr) != 0;
    }
    return false;
}

// ---- WINSocket: TLS -----------------------------------------------------------------------------

int WINSocket::StartTls(const char* host, const char* caFile, int seconds)
{
    if (handle < 0 || tls)
        return OdCOMM_ERR_NO_LINK;
    const bool server = host == nullptr;
    ERR_clear_error();
    SSL_CTX* context = nullptr;
    if (server) {
        std::lock_guard<std::mutex> lock(identityMutex);
        context = serverContext;
        if (context)
            SSL_CTX_up_ref(context);
    } else if (caFile && *caFile) {
        context = SSL_CTX_new(TLS_client_method());
        if (context) {
            SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
            // Makes a certificate that does not lead to the CA file fail the handshake itself, so
            // no data is exchanged with such a server.
            SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
            if (SSL_CTX_load_verify_locations(context, caFile, nullptr) != 1) {
                Socket::message("TLS: CA file %s: %s", caFile, LastTlsError().c_str());
                SSL_CTX_free(context);
                context = nullptr;
            }
        }
    } else {
        Socket::message("TLS: no tlsCAFile for %s", host);
    }
    if (!context)
        return OdCOMM_ERR_NO_LINK;
    SSL* made = SSL_new(context);
    SSL_CTX_free(context);  // the SSL object keeps its own reference
    BIO* bio = made ? BIO_new(NoSignalSocketMethod()) : nullptr;
    if (!bio) {
        SSL_free(made);
        return OdCOMM_ERR_NO_LINK;
    }
    int fd = handle;
    BIO_ctrl(bio, BIO_C_SET_FD, BIO_NOCLOSE, &fd);
    // From here the SSL object owns the BIO, and SSL_free releases both. One BIO serves both
    // directions.
    SSL_set_bio(made, bio, bio);
    // Partial writes let SSL_write return after part of the data, so TlsSend may report fewer
    // bytes than asked. The moving buffer mode lets a write that would block be repeated with the
    // same bytes from another address.
    SSL_set_mode(made, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (!server) {
        // The certificate must name the host as the caller named it: an address by its address.
        bool named;
        if (IsAddressText(host)) {
            named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(made), host) == 1;
        } else {
            // The first call sends the name to the server so that it can choose its certificate;
            // the second has the certificate checked against it. An address is only checked, not
            // sent.
            named = SSL_set_tlsext_host_name(made, host) == 1 && SSL_set1_host(made, host) == 1;
        }
        if (!named) {
            SSL_free(made);
            return OdCOMM_ERR_NO_LINK;
        }
    }
    // One deadline covers all rounds of the handshake: with 5 seconds, a wait of 3 leaves 2 for
    // the rest. Zero or a negative number fails as soon as the handshake has to wait.
    const int64_t deadline = Now() + int64_t{std::max(0, seconds)} * 1000;
    for (;;) {
        const int rc = server ? SSL_accept(made) : SSL_connect(made);
        if (rc == 1)
            break;
        const int error = SSL_get_error(made, rc);
        bool waited = false;
        if (error == SSL_ERROR_WANT_READ)
            waited = WaitUntil(handle, false, deadline);
        else if (error == SSL_ERROR_WANT_WRITE)
            waited = WaitUntil(handle, true, deadline);
        // Reached on a timeout and on errors that waiting can't cure, as waited then stays false.
        // The verify result is read before SSL_free because it lives in the SSL object.
        if (!waited) {
            Socket::message("TLS handshake failed: %s", LastTlsError().c_str());
            if (!server && SSL_get_verify_result(made) != X509_V_OK)
                Socket::message("TLS: %s",
                                X509_verify_cert_error_string(SSL_get_verify_result(made)));
            SSL_free(made);
            return OdCOMM_ERR_NO_LINK;
        }
    }
    // Only now can the reader and writer threads see the object; until here the handshake needed
    // no lock.
    std::lock_guard<std::mutex> lock(tlsLock);
    tls = made;
    return 0;
}

int WINSocket::TlsReceive(void* buffer, int size, int* count, bool peek)
{
    std::lock_guard<std::mutex> lock(tlsLock);
    if (!tls)
        return OdCOMM_ERR_NO_LINK;
    // SSL_get_error also looks at this thread's error queue, so an old entry could make a harmless
    // "would block" look like a broken link.
    ERR_clear_error();
    // A peek leaves the bytes in place for the next read. Neither call waits for the partner here
    // when the descriptor is non-blocking; the caller waits without the lock and calls again.
    const int n = peek ? SSL_peek(tls, buffer, size) : SSL_read(tls, buffer, size);
    if (n > 0) {
        if (count)
            *count = n;
        return 0;
    }
    switch (SSL_get_error(tls, n)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        return OdCOMM_ERR_WOULD_BLOCK;
    default:
        // The partner closed (with or without its close notice) or the record was damaged.
        ERR_clear_error();
        return OdCOMM_ERR_LINK_BROKEN;
    }
}

int WINSocket::TlsSend(const void* buffer, int size, int* count, bool* wantInput)
{
    std::lock_guard<std::mutex> lock(tlsLock);
    if (!tls)
        return OdCOMM_ERR_NO_LINK;
    ERR_clear_error();
    const int n = SSL_write(tls, buffer, size);
    if (n > 0) {
        if (count)
            *count = n;
        return 0;
    }
    switch (SSL_get_error(tls, n)) {
    case SSL_ERROR_WANT_READ:
        // Tells the caller to wait for input, not output, before it repeats the write. It is only
        // ever set to true here, so the caller clears it beforehand.
        if (wantInput)
            *wantInput = true;
        return OdCOMM_ERR_WOULD_BLOCK;
    case SSL_ERROR_WANT_WRITE:
        return OdCOMM_ERR_WOULD_BLOCK;
    default:
        ERR_clear_error();
        return OdCOMM_ERR_LINK_BROKEN;
    }
}

// Frees the SSL object with its BIO but leaves the descriptor open. It may be called again;
// TlsReceive and TlsSend answer OdCOMM_ERR_NO_LINK from then on.
void WINSocket::EndTls()
{
    std::lock_guard<std::mutex> lock(tlsLock);
    if (tls)
        SSL_free(tls);
    tls = nullptr;
}
