// Authentication of a client to the database server. Client and server pass one record, the
// AuthBlob, back and forth inside "Authenticate" requests and replies until both are done; each
// step is OdAuthGet on the client and OdAuthCheck on the server. The first byte of the token
// names the package of the exchange:
//
//   'P' PEER   the client sends "PEER"; the server learns the user id that owns the peer's
//              loopback socket from the kernel (NETLINK_SOCK_DIAG, SO_PEERCRED on a Unix-domain
//              socket) and accepts its own user id, root and the names of nativeUsers. One step.
//   'S' SCRAM  SCRAM-SHA-256 (RFC 5802, 7677) with Argon2id as the salted-password function,
//              against the accounts of "odserver.users" (odusers.h). Steps, token = 'S' + text:
//                client  n,,n=<name>,r=<client nonce>
//                server  r=<client nonce><server nonce>,s=<salt>,i=<ops limit>,m=<KiB>
//                client  c=biws,r=<nonce>,p=<ClientProof>
//                server  v=<ServerSignature>     (done; the client checks the signature)
//              No password or password equivalent crosses the wire.
//
// Each side keeps the state of an exchange as a context in a table of its own, under a random
// 64-bit number that travels in its ContextHandleLow/High fields (credential handles stay 0). A
// step finds its context there: an unknown handle, or on the server a context of another client,
// fails with -2309. A context is freed when its side is done or fails (on the server also when
// the client ends, OdAuthForgetClient, or starts another exchange). A TokenLength above 1,024 or beyond the blob fails with
// -2309. Several exchanges may run on several threads at once.
//
// AuthBlob (all fields 32-bit little-endian integers, type id 2, except the token):
//    #  field                        offset
//    0  AuthBlob version                  0   1
//    1  AuthBlob type                     4   1
//    2  TokenLength                       8   bytes of the token in TokenBuffer
//    3  ClientNewConversation            12   1 until the client's first step
//    4  ClientHaveCredentialHandle       16
//    5  ClientHaveContextHandle          20
//    6  ClientCredentialHandleLow        24   0
//    7  ClientCredentialHandleHigh       28   0
//    8  ClientContextHandleLow           32   the client's context number, low half
//    9  ClientContextHandleHigh          36   high half
//   10  ServerNewConversation            40   1 until the server's first step
//   11  ServerHaveCredentialHandle       44
//   12  ServerHaveContextHandle          48
//   13  ServerCredentialHandleLow        52   0
//   14  ServerCredentialHandleHigh       56   0
//   15  ServerContextHandleLow           60   the server's context number, low half
//   16  ServerContextHandleHigh          64   high half
//   17  TokenBuffer                      68   TokenLength bytes (type id 10), room for 1,024
#pragma once

#include <odremote/odremote_export.h>

#include <odtypes/odblob.h>
#include <odtypes/odstring.h>

#include <cstdint>
#include <string>
#include <vector>

class OdTypeMgr;

// Results.
inline constexpr int OdAUTH_LOGIN_REQUIRED = 2308;  // "login required": authentication is available
inline constexpr int OdAUTH_ERR_NOT_ENABLED = -2304;  // "ODAX User Authorization not enabled"
inline constexpr int OdAUTH_ERR_FAILED = -2309;       // "login of user failed"

inline constexpr uint32_t OdAUTH_HEADER_SIZE = 68;
inline constexpr uint32_t OdAUTH_MAX_TOKEN = 1024;

// One row of the blob's field table. A field of size 0 takes its size from the value of the
// field sizeField (only TokenBuffer: TokenLength).
struct OdAuthField {
    const char* name;
    uint32_t offset;
    char type;
    uint32_t size;
    int sizeField;
};

// The record's description: the 18 rows in order.
ODREMOTE_EXPORT const OdAuthField* OdAuthBlobFields(int* count);

// Access to the fields of an AuthBlob held in an OdBlob, by field name through the table.
class ODREMOTE_EXPORT AuthBlob {
public:
    // typeMgr null: the process default.
    AuthBlob(OdBlob& blob, const OdTypeMgr* typeMgr);

    // A new blob: 68 header bytes and a token area of tokenRoom bytes, all zero, then version 1,
    // type 1, TokenLength tokenRoom and both NewConversation flags 1. 0.
    int Make(uint32_t tokenRoom);
    // A 32-bit field: 0; -2309 for an unknown name or a field beyond the blob.
    int Get(const char* field, int32_t& value) const;
    int Set(const char* field, int32_t value);
    // The token (TokenBuffer, TokenLength bytes): -2309 when TokenLength is above 1,024 or the
    // token reaches beyond the blob.
    int GetToken(std::vector<unsigned char>& token) const;
    // Stores the token and TokenLength; -2309 when it does not fit into the blob.
    int SetToken(const std::vector<unsigned char>& token);
    // The dump of the debug switch: the caption, "%s: 0x%x\n" per 32-bit field, then
    // "TokenBuffer : " and " %c[%2.2X]" per token byte ('?' for what is not printable), a
    // "\n    " before every eighth byte from the first, and a closing "\n".
    std::string Dump(const char* caption) const;

    OdBlob& Blob() const { return blob; }

private:
    const OdAuthField* Find(const char* field) const;
    OdBlob& blob;
    const OdTypeMgr* typeMgr;
};

// The process-wide authentication object, made by the first OdAuthAcquire and destroyed when the
// library is unloaded. Its steps keep no state of their own between two calls: a side's state is
// its context in that side's table (see above).
class ODREMOTE_EXPORT OdAuth {
public:
    OdAuth() = default;
    virtual ~OdAuth();

    // Prepares the packages (the cryptographic library; the token area of 1,024 bytes): 1, or 0
    // after writing "Error: %s --> 0x%x\n" to the debug sink.
    int LoadPackage();
    // Frees every context of both sides.
    void UnloadPackage();
    // The client and the server step (OdAuthGet, OdAuthCheckClient): 0, or -1 after writing the
    // error; the failing side's context is freed.
    int Get(const OdTypeMgr* typeMgr, const OdString* user, const OdString* password,
            const OdString* domain, OdBlob& blob, int& done);
    int Check(const OdTypeMgr* typeMgr, OdBlob& blob, int& done, const void* client,
              int descriptor);
    bool Loaded() const { return loaded; }

    // The process's object, null before the first OdAuthAcquire.
    static OdAuth* Instance();

    int32_t useCount = 1;
    int32_t unused[2] = {0, 0};
    uint32_t maxTokenSize = 0;  // both set by LoadPackage
    uint32_t maxTokenSizeAgain = 0;
    // Key nativeAuthentication of section "debug": each step dumps the blob before and after
    // ("Get1"/"Get2", "Check1"/"Check2") to the debug sink.
    bool debug = false;

protected:
    bool loaded = false;
};

// Writes "Error: <text> --> 0x<code>\n" to the debug sink.
ODREMOTE_EXPORT void AuthError(const char* text, int code);

// The first call makes the process-wide authentication object and prepares the packages
// (reading the debug switch, key nativeAuthentication of section "debug"); later calls count one
// more user. 2308, or -2304 when the packages cannot be prepared (also on later calls then).
ODREMOTE_EXPORT int OdAuthAcquire();
// One user less; the object stays until the library is unloaded.
ODREMOTE_EXPORT void OdAuthRelease();

// The client step. user and password name the account for SCRAM; domain names the package:
// "PEER" asks for PEER, anything else (or none) for SCRAM. An empty blob starts an exchange.
// 0 (done set once the client has nothing more to do and, for SCRAM, has checked the server's
// signature); -2304 without the authentication object (done set); -2309 when the step fails.
ODREMOTE_EXPORT int OdAuthGet(const OdTypeMgr* typeMgr, const OdString* user,
                              const OdString* password, const OdString* domain, OdBlob& blob,
                              int& done);

// The server step for the client of the calling thread's current message (its channel names the
// client; its connection's socket is the one PEER asks about). Results as OdAuthGet.
ODREMOTE_EXPORT int OdAuthCheck(const OdTypeMgr* typeMgr, OdBlob& blob, int& done);
// The server step for an explicit client key and socket descriptor (-1: none, PEER fails).
ODREMOTE_EXPORT int OdAuthCheckClient(const OdTypeMgr* typeMgr, OdBlob& blob, int& done,
                                      const void* client, int descriptor);

// Runs both steps in this process for the account "Guest" with an empty password until done:
// 0 only when such an account was added to the server's accounts; -2309 otherwise; -2304
// without the authentication object.
ODREMOTE_EXPORT int OdAuthGuestLogin();

// ---- the server's side ----------------------------------------------------------------------

// Roles of an authenticated client.
enum : int {
    OdAUTH_ROLE_USER = 0,
    OdAUTH_ROLE_ADMIN = 1,
};

struct OdAuthServerSettings {
    // The server's directory: "odserver.users" is read from it.
    std::string directory;
    // User names PEER accepts besides the server's own user and root, and those of them (or
    // others) that get the role admin (the server's own user and root always do).
    std::vector<std::string> nativeUsers;
    std::vector<std::string> adminUsers;
};

// Reads the server's accounts and keeps the settings for the server steps. 0; -2304 when the
// accounts file cannot be used (readable by group or others, not a regular file, unreadable,
// malformed), with the reason in *why when given. A missing file means no accounts.
ODREMOTE_EXPORT int OdAuthConfigureServer(const OdAuthServerSettings& settings,
                                          std::string* why = nullptr);

// Who a client is after its exchange succeeded: 0 with name, role and user id (the account's
// uid for PEER, -1 for SCRAM); -2308 when the client has not authenticated.
ODREMOTE_EXPORT int OdAuthIdentity(const void* client, std::string& name, int& role,
                                   int64_t& userId);
// Frees the client's open contexts and its identity (the client ended).
ODREMOTE_EXPORT void OdAuthForgetClient(const void* client);

// The log-in key of a SCRAM exchange, HMAC-SHA-256(ClientKey, "odremote login key" +
// AuthMessage), which both ends derive when it succeeds and keep for the connection. Server:
// the key of the client's exchange; client: the key of the last exchange the calling thread
// finished (taken once). 0 with the key; -2309 when there is none (PEER, guest, no exchange).
ODREMOTE_EXPORT int OdAuthLoginKey(const void* client, unsigned char key[32]);
ODREMOTE_EXPORT int OdAuthTakeLoginKey(unsigned char key[32]);

// The password field of a log-in on a SCRAM connection: the password sealed with
// XChaCha20-Poly1305 under the log-in key, a random nonce and the message id as associated
// data, as Base64 of nonce (24 bytes) and ciphertext. 0, or -2309 when the seal does not open
// (another key, another message id, altered or cut bytes).
ODREMOTE_EXPORT int OdLoginSeal(const unsigned char key[32], uint16_t messageId,
                                const std::string& password, std::string& sealed);
ODREMOTE_EXPORT int OdLoginOpen(const unsigned char key[32], uint16_t messageId,
                                const std::string& sealed, std::string& password);

// The user id that owns the peer of a connected loopback TCP socket (NETLINK_SOCK_DIAG) or of a
// Unix-domain socket (SO_PEERCRED): 0 with uid; -2309 when the socket is not a loopback or
// Unix-domain connection or the kernel does not tell.
ODREMOTE_EXPORT int OdAuthPeerUid(int descriptor, int64_t& uid);

// An exchange as the client runs it: round trip sends the blob with the client's done flag and
// answers the server's result with the server's done flag. Runs OdAuthGet until the server is
// done and then once more, when the client is not yet done, to check the server's final
// signature. 0 or the first failure.
class ODREMOTE_EXPORT OdAuthTransport {
public:
    virtual ~OdAuthTransport();
    virtual int RoundTrip(OdBlob& blob, int clientDone, int& serverDone) = 0;
};
ODREMOTE_EXPORT int OdAuthRunExchange(const OdTypeMgr* typeMgr, const OdString* user,
                                      const OdString* password, const OdString* domain,
                                      OdAuthTransport& transport);
