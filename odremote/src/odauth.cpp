// Authentication: the AuthBlob record, the process-wide authentication object, the client and
// server steps of the PEER and SCRAM packages with their context tables, and the guest login.
#include <odremote/odauth.h>

#include <odremote/odcommunication.h>
#include <odremote/odusers.h>

#include "odscram.h"

#include <odbasics/odconfig.h>
#include <odbasics/odstream.h>
#include <odnet/communication.h>
#include <odtypes/odtypemgr.h>

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <pwd.h>
#include <unistd.h>

namespace {

constexpr char kLong = 2;
constexpr char kBytes = 10;
// Result of the internal steps. OdAuthGet and OdAuthCheckClient turn a nonzero result into
// OdAUTH_ERR_FAILED, so this value does not reach their callers.
constexpr int kStepFailed = -1;
constexpr int kNotLoggedIn = -2308;

// ---- the field table ----------------------------------------------------------------------------

enum Field {
    // The values index kFields, so both must keep the same order. The client's seven fields and
    // the server's seven also run in the same order, which lets ReadSide and WriteSide address
    // either side as a base plus a distance: kClientNew + 5 is kClientContextLow, kServerNew + 5
    // is kServerContextLow.
    kVersion,
    kType,
    kTokenLength,
    kClientNew,
    kClientHaveCredential,
    kClientHaveContext,
    kClientCredentialLow,
    kClientCredentialHigh,
    kClientContextLow,
    kClientContextHigh,
    kServerNew,
    kServerHaveCredential,
    kServerHaveContext,
    kServerCredentialLow,
    kServerCredentialHigh,
    kServerContextLow,
    kServerContextHigh,
    kTokenBuffer,
    kFieldCount
};

// Name, byte offset, type id, byte size, and the index of the field that holds the length (-1 for
// none). Seventeen 4-byte values fill bytes 0 to 67, so the token starts at 68; its own size is 0
// because TokenLength gives it.
const OdAuthField kFields[kFieldCount] = {
    {"AuthBlob version", 0, kLong, 4, -1},
    {"AuthBlob type", 4, kLong, 4, -1},
    {"TokenLength", 8, kLong, 4, -1},
    {"ClientNewConversation", 12, kLong, 4, -1},
    {"ClientHaveCredentialHandle", 16, kLong, 4, -1},
    {"ClientHaveContextHandle", 20, kLong, 4, -1},
    {"ClientCredentialHandleLow", 24, kLong, 4, -1},
    {"ClientCredentialHandleHigh", 28, kLong, 4, -1},
    {"ClientContextHandleLow", 32, kLong, 4, -1},
    {"ClientContextHandleHigh", 36, kLong, 4, -1},
    {"ServerNewConversation", 40, kLong, 4, -1},
    {"ServerHaveCredentialHandle", 44, kLong, 4, -1},
    {"ServerHaveContextHandle", 48, kLong, 4, -1},
    {"ServerCredentialHandleLow", 52, kLong, 4, -1},
    {"ServerCredentialHandleHigh", 56, kLong, 4, -1},
    {"ServerContextHandleLow", 60, kLong, 4, -1},
    {"ServerContextHandleHigh", 64, kLong, 4, -1},
    {"TokenBuffer", 68, kBytes, 0, kTokenLength},
};

const char* Name(Field field) { return kFields[field].name; }

// A null type manager means the default one, so an AuthBlob can be built without naming one.
const OdTypeMgr* Types(const OdTypeMgr* typeMgr) {
    return typeMgr ? typeMgr : OdTypeMgr::DefaultTypeMgr(nullptr);
}

}  // namespace

// The table is static: the caller neither frees the pointer nor has to copy it. count may be null.
const OdAuthField* OdAuthBlobFields(int* count) {
    if (count) *count = kFieldCount;
    return kFields;
}

// ---- AuthBlob -----------------------------------------------------------------------------------

AuthBlob::AuthBlob(OdBlob& blob, const OdTypeMgr* typeMgr) : blob(blob), typeMgr(Types(typeMgr)) {}

// Matches the exact, case-sensitive name; a null or unknown name gives null, which Get and Set
// answer with OdAUTH_ERR_FAILED.
const OdAuthField* AuthBlob::Find(const char* field) const {
    for (const OdAuthField& f : kFields)
        if (field && std::strcmp(f.name, field) == 0) return &f;
    return nullptr;
}

// Sizes the blob once for the whole exchange: SetToken does not grow it, so tokenRoom has to cover
// the longest token of either side. Both sides start with their NewConversation flag at 1, which
// is what sends the first client step and the first server step into their opening branches.
int AuthBlob::Make(uint32_t tokenRoom) {
    blob.Expand(static_cast<int32_t>(OdAUTH_HEADER_SIZE + tokenRoom));
    // Clears the handle fields too, so a fresh record claims no credential and no context.
    std::memset(blob.Data(), 0, OdAUTH_HEADER_SIZE + tokenRoom);
    Set(Name(kVersion), 1);
    Set(Name(kType), 1);
    Set(Name(kTokenLength), static_cast<int32_t>(tokenRoom));
    Set(Name(kClientNew), 1);
    Set(Name(kServerNew), 1);
    return 0;
}

// Reads one 4-byte field by name. On failure value is left as it was, so callers initialise it
// first. The token field has another type and is refused here; GetToken reads that one.
int AuthBlob::Get(const char* field, int32_t& value) const {
    const OdAuthField* f = Find(field);
    if (!f || f->type != kLong) return OdAUTH_ERR_FAILED;
    // Seek gives null when the range cannot be had, so a record cut short by the peer fails here
    // before a byte is read.
    const unsigned char* p = blob.Seek(static_cast<int32_t>(f->offset), static_cast<int32_t>(f->size));
    if (!p) return OdAUTH_ERR_FAILED;
    typeMgr->Load(kLong, &value, p, 1, 1);
    return 0;
}

int AuthBlob::Set(const char* field, int32_t value) {
    const OdAuthField* f = Find(field);
    if (!f || f->type != kLong) return OdAUTH_ERR_FAILED;
    unsigned char* p = blob.Seek(static_cast<int32_t>(f->offset), static_cast<int32_t>(f->size));
    if (!p) return OdAUTH_ERR_FAILED;
    typeMgr->Store(kLong, p, &value, 1, 1);
    return 0;
}

// Copies out the token that TokenLength describes. With the token at offset 68, a length of 10
// needs a blob of at least 78 bytes; one of 77 is refused.
int AuthBlob::GetToken(std::vector<unsigned char>& token) const {
    const OdAuthField& f = kFields[kTokenBuffer];
    int32_t length = 0;
    if (Get(kFields[f.sizeField].name, length) != 0) return OdAUTH_ERR_FAILED;
    // A peer's length is believed only within the token area's limit and the blob's bytes.
    if (length < 0 || static_cast<uint32_t>(length) > OdAUTH_MAX_TOKEN ||
        int64_t{f.offset} + length > blob.Length())
        return OdAUTH_ERR_FAILED;
    token.assign(static_cast<size_t>(length), 0);
    if (length > 0) std::memcpy(token.data(), blob.Data() + f.offset, static_cast<size_t>(length));
    return 0;
}

// Stores a token in the room Make left and then its length. A token that does not fit is an error
// and changes nothing.
int AuthBlob::SetToken(const std::vector<unsigned char>& token) {
    const OdAuthField& f = kFields[kTokenBuffer];
    if (token.size() > OdAUTH_MAX_TOKEN || int64_t{f.offset} + int64_t(token.size()) > blob.Length())
        return OdAUTH_ERR_FAILED;
    if (!token.empty()) std::memcpy(blob.Data() + f.offset, token.data(), token.size());
    // The length comes after the bytes; GetToken goes by it, so an empty token still has to pass
    // here to replace the length of the token before.
    return Set(kFields[f.sizeField].name, static_cast<int32_t>(token.size()));
}

// Text form of the record for the debug output: long fields in hexadecimal, the token eight bytes
// a row, each as its character and its code.
std::string AuthBlob::Dump(const char* caption) const {
    std::string out = caption ? caption : "";
    char line[128];
    for (int i = 0; i < kFieldCount; ++i) {
        const OdAuthField& f = kFields[i];
        if (f.type == kLong) {
            int32_t value = 0;
            // The result is not needed: a field that cannot be read prints as 0x0.
            Get(f.name, value);
            std::snprintf(line, sizeof line, "%s: 0x%x\n", f.name, static_cast<unsigned>(value));
            out += line;
            continue;
        }
        std::vector<unsigned char> token;
        GetToken(token);
        std::snprintf(line, sizeof line, "%s : ", f.name);
        out += line;
        for (size_t n = 0; n < token.size(); ++n) {
            if (n % 8 == 0) out += "\n    ";
            const unsigned char c = token[n];
            // Bytes outside printable ASCII show as '?'. The byte 0x50 prints as " P[50]", the
            // byte 0x00 as " ?[00]".
            std::snprintf(line, sizeof line, " %c[%2.2X]", (c >= 0x20 && c < 0x7F) ? c : '?', c);
            out += line;
        }
        out += "\n";
    }
    return out;
}

// ---- process-wide state -------------------------------------------------------------------------

namespace {

enum class Package { Peer, Scram };

// The state of one side of an exchange between two steps.
struct ClientContext {
    // Checked when the exchange goes on: a context that is not SCRAM has no second step.
    Package package = Package::Scram;
    int state = 0;  // SCRAM: 1 sent client-first, 2 sent client-final
    // Kept from the first step to the second, because the salt and limits needed to derive keys
    // arrive with the server's answer.
    std::string password;
    std::string nonce;
    // The client-first message without its channel-binding header, kept word for word since it
    // opens the AuthMessage both ends sign.
    std::string firstBare;
    // What the server must answer with; worked out by ClientFinal and compared in the last step.
    odscram::Key serverSignature{};
    odscram::Key loginKey{};
    // Wipes the secrets before their memory is given back, on whichever path the context ends:
    // finished, failed or abandoned.
    ~ClientContext() {
        sodium_memzero(password.data(), password.size());
        sodium_memzero(serverSignature.data(), serverSignature.size());
        sodium_memzero(loginKey.data(), loginKey.size());
    }
};

struct ServerContext {
    // The key of the connection that began the exchange. ServerStep lets no other client continue
    // it, and OdAuthForgetClient finds the contexts to drop by it. It is compared as an address
    // and not followed.
    const void* client = nullptr;
    // ServerFinal demands this beside a matching proof, so a name without an account cannot log
    // in.
    bool known = false;  // the name is an account's
    std::string name;
    std::string role;
    std::string firstBare;
    // The answer exactly as sent, because the client signs those bytes and the server has to
    // rebuild the same AuthMessage.
    std::string serverFirst;
    std::string nonce;  // client's and server's
    std::string gs2;    // the client's channel-binding header
    // Copied from the account at the first step, so accounts replaced by OdAuthConfigureServer in
    // between do not change an exchange under way.
    odscram::Key storedKey{};
    odscram::Key serverKey{};
    ~ServerContext() {
        sodium_memzero(storedKey.data(), storedKey.size());
        sodium_memzero(serverKey.data(), serverKey.size());
    }
};

struct Identity {
    std::string name;
    int role = OdAUTH_ROLE_USER;
    // Set by PEER to the uid of the other process; it stays -1 after a SCRAM login.
    int64_t userId = -1;
    // SCRAM: the log-in key both ends derive at the end of the exchange.
    bool hasLoginKey = false;
    odscram::Key loginKey{};
};

// The log-in key of a SCRAM exchange: HMAC(ClientKey, "odremote login key" + AuthMessage).
odscram::Key LoginKey(const odscram::Key& clientKey, const std::string& authMessage) {
    // Both ends can reach the same key without sending it: the client derives ClientKey from the
    // password, the server recovers it from the proof. The AuthMessage holds both nonces, so the
    // key differs from one login to the next.
    return odscram::Hmac(clientKey.data(), clientKey.size(), "odremote login key" + authMessage);
}

// The log-in key of the last SCRAM exchange this thread finished as a client.
thread_local bool finishedKeyValid = false;
// Filled by the last client step and taken by OdAuthTakeLoginKey, which therefore has to run on
// the same thread.
thread_local odscram::Key finishedKey{};

// The object with the tables of both sides and the server's accounts and settings.
struct AuthState : OdAuth {
    // Guards the tables, accounts and settings below. Steps hold it for short lookups and changes
    // and do their key derivation outside it.
    std::mutex mutex;
    std::map<uint64_t, std::unique_ptr<ClientContext>> clients;
    std::map<uint64_t, std::unique_ptr<ServerContext>> servers;
    // Who each client proved to be, keyed by the client's address. An entry outlives its exchange
    // until OdAuthForgetClient removes it or a later login replaces it.
    std::map<const void*, Identity> identities;
    OdUsersFile users;
    OdAuthServerSettings settings;
    bool configured = false;
    odscram::Key decoyKey{};  // makes salts for names without an account
};

// Made by the first OdAuthAcquire; lives until the library is unloaded.
std::unique_ptr<AuthState>& State() {
    // A function-local static is made on first use, so callers during the start of the program do
    // not depend on the order of initialisation. Access it under StateMutex.
    static std::unique_ptr<AuthState> state;
    return state;
}
std::mutex& StateMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns the pointer after the lock is released. That holds because the state, once made, is not
// replaced or destroyed by OdAuthRelease. The mutex is not recursive, so code that already holds
// StateMutex must not call this.
AuthState* Live() {
    std::lock_guard<std::mutex> lock(StateMutex());
    return State().get();
}

template <typename Table>
uint64_t NewHandle(const Table& table) {
    // Draws random 64-bit values until one is free. Zero is left out because WriteSide uses it for
    // "no context". The caller holds the state's mutex until the entry is in, or two threads could
    // settle on the same handle.
    for (;;) {
        uint64_t handle = 0;
        odscram::RandomBytes(reinterpret_cast<unsigned char*>(&handle), sizeof handle);
        if (handle != 0 && table.find(handle) == table.end()) return handle;
    }
}

// Joins the two signed halves of a handle. Each goes through uint32_t first, as a negative low
// half would otherwise extend its sign over the high one: high 2 and low -1 give 0x2FFFFFFFF.
uint64_t HandleOf(int32_t low, int32_t high) {
    return (uint64_t{static_cast<uint32_t>(high)} << 32) | static_cast<uint32_t>(low);
}

// The token's text after its package letter with from = 1; a token that is nothing but the letter
// gives an empty string.
std::string Text(const std::vector<unsigned char>& token, size_t from) {
    return from < token.size() ? std::string(token.begin() + static_cast<long>(from), token.end())
                               : std::string();
}

// Puts the package letter before the message. ServerStep chooses the package by that first byte:
// 'S' opens a SCRAM message, and 'P' with "EER" makes the whole PEER token.
std::vector<unsigned char> Token(char package, const std::string& text) {
    std::vector<unsigned char> token;
    token.push_back(static_cast<unsigned char>(package));
    token.insert(token.end(), text.begin(), text.end());
    return token;
}

void DebugDump(AuthState* state, const AuthBlob& blob, const char* caption) {
    if (state && state->debug) OdDebugOutput(blob.Dump(caption).c_str());
}

bool Listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string UserName(int64_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r may succeed without finding an entry, which it reports by a null result, so both
    // are tested. The string is copied on return, before the local buffer it points into goes
    // away.
    if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
    // A uid without a name becomes its digits, such as "1000", and is looked up in the settings'
    // lists in that form.
    return std::to_string(uid);
}

// The part of one side's record a step needs: whether the conversation is new, and the handle of
// its context.
struct Fields {
    int32_t isNew = 0, haveContext = 0, low = 0, high = 0;
};

int ReadSide(const AuthBlob& blob, bool client, Fields& f) {
    // Distances from the side's first field: 2 is HaveContextHandle, 5 and 6 are the low and high
    // halves of the context handle.
    const int base = client ? kClientNew : kServerNew;
    // Only the record of version 1, type 1 is known.
    int32_t version = 0;
    int32_t type = 0;
    if (blob.Get(Name(kVersion), version) || blob.Get(Name(kType), type) || version != 1 ||
        type != 1)
        return kStepFailed;
    if (blob.Get(Name(static_cast<Field>(base)), f.isNew) ||
        blob.Get(Name(static_cast<Field>(base + 2)), f.haveContext) ||
        blob.Get(Name(static_cast<Field>(base + 5)), f.low) ||
        blob.Get(Name(static_cast<Field>(base + 6)), f.high))
        return kStepFailed;
    return 0;
}

// Writes a side's flags and handles: a live context under handle, or none (0).
int WriteSide(AuthBlob& blob, bool client, uint64_t handle) {
    const int base = client ? kClientNew : kServerNew;
    // From here on the side is no longer new, so its next step has to find a context by handle.
    int rc = blob.Set(Name(static_cast<Field>(base)), 0);
    // The credential flag follows the context flag, while the credential handle itself stays 0.
    // ReadSide does not look at either.
    rc |= blob.Set(Name(static_cast<Field>(base + 1)), handle ? 1 : 0);
    rc |= blob.Set(Name(static_cast<Field>(base + 2)), handle ? 1 : 0);
    rc |= blob.Set(Name(static_cast<Field>(base + 3)), 0);
    rc |= blob.Set(Name(static_cast<Field>(base + 4)), 0);
    // The reverse of HandleOf: 0x200000005 is stored as low 5 and high 2.
    rc |= blob.Set(Name(static_cast<Field>(base + 5)), static_cast<int32_t>(handle & 0xFFFFFFFFu));
    rc |= blob.Set(Name(static_cast<Field>(base + 6)), static_cast<int32_t>(handle >> 32));
    return rc ? kStepFailed : 0;
}

// ---- the client's SCRAM steps -------------------------------------------------------------------

bool ClientFinal(ClientContext& ctx, const std::string& serverFirst, std::string& out) {
    // Answers the server's first message with the proof. The order r, s, i, m is fixed and a
    // further attribute is refused. Besides the message in out, it leaves in the context what the
    // last step needs: the signature to expect and the log-in key.
    std::vector<std::pair<char, std::string>> attributes;
    if (!odscram::Attributes(serverFirst, attributes) || attributes.size() != 4 ||
        attributes[0].first != 'r' || attributes[1].first != 's' || attributes[2].first != 'i' ||
        attributes[3].first != 'm')
        return false;
    // The server appends its own part to the client's nonce. A nonce that does not begin with ours
    // belongs to another exchange, and one of equal length lacks the server's part.
    const std::string& nonce = attributes[0].second;
    // The server's nonce must extend ours.
    if (nonce.size() <= ctx.nonce.size() || nonce.compare(0, ctx.nonce.size(), ctx.nonce) != 0)
        return false;
    std::vector<unsigned char> salt;
    uint32_t ops = 0;
    uint32_t memKiB = 0;
    try {
        // Nine digits reach 999999999 at most, which fits uint32_t, so the casts below cut nothing
        // off. Text that is empty or does not start with a number makes stoul throw.
        if (attributes[2].second.size() > 9 || attributes[3].second.size() > 9) return false;
        ops = static_cast<uint32_t>(std::stoul(attributes[2].second));
        memKiB = static_cast<uint32_t>(std::stoul(attributes[3].second));
    } catch (...) {
        return false;
    }
    if (!odscram::FromBase64(attributes[1].second, salt) || salt.size() != 16) return false;
    odscram::Key salted;
    // The limits come from the server: SaltedPassword refuses any outside the accepted bounds.
    if (!odscram::SaltedPassword(ctx.password, salt.data(), ops, memKiB, salted)) return false;
    odscram::Key clientKey, storedKey, serverKey;
    odscram::DeriveKeys(salted, clientKey, storedKey, serverKey);
    const std::string withoutProof = "c=biws,r=" + nonce;
    // Both ends must build this from the very same bytes: client-first without its header,
    // server-first, and client-final up to the proof. One differing byte gives other signatures
    // and the login fails.
    const std::string authMessage = ctx.firstBare + "," + serverFirst + "," + withoutProof;
    const odscram::Key signature = odscram::Hmac(storedKey.data(), storedKey.size(), authMessage);
    odscram::Key proof;
    // Hides ClientKey under a signature that needs StoredKey to compute. For one byte, 0x5A ^ 0x0F
    // = 0x55 is sent; ServerFinal undoes it with 0x55 ^ 0x0F = 0x5A.
    for (size_t i = 0; i < proof.size(); ++i) proof[i] = clientKey[i] ^ signature[i];
    // Computed now because serverKey and the AuthMessage end with this function.
    ctx.serverSignature = odscram::Hmac(serverKey.data(), serverKey.size(), authMessage);
    ctx.loginKey = LoginKey(clientKey, authMessage);
    out = withoutProof + ",p=" + odscram::Base64(proof.data(), proof.size());
    // The salted password yields the other keys, so neither it nor ClientKey is left on the stack.
    sodium_memzero(salted.data(), salted.size());
    sodium_memzero(clientKey.data(), clientKey.size());
    return true;
}

// Proves the server to the client: without the account's ServerKey it could not sign this
// AuthMessage. The length is checked before the copy, as got holds exactly 32 bytes.
bool ServerSignatureMatches(const ClientContext& ctx, const std::string& serverFinal) {
    if (serverFinal.compare(0, 2, "v=") != 0) return false;
    std::vector<unsigned char> signature;
    if (!odscram::FromBase64(serverFinal.substr(2), signature) || signature.size() != 32)
        return false;
    odscram::Key got;
    std::copy(signature.begin(), signature.end(), got.begin());
    return odscram::Equal(got, ctx.serverSignature);
}

int ClientStep(AuthState* state, const OdTypeMgr* typeMgr, const OdString* user,
               const OdString* password, const OdString* domain, OdBlob& blob, int& done) {
    AuthBlob record(blob, typeMgr);
    if (blob.Length() == 0)
        record.Make(OdAUTH_MAX_TOKEN);
    else
        DebugDump(state, record, "Get1\n");
    // On a new record the token is just the zeroed room Make left; it is read but not used in the
    // opening branch.
    std::vector<unsigned char> token;
    Fields side;
    if (record.GetToken(token) != 0 || ReadSide(record, true, side) != 0) return kStepFailed;

    std::unique_ptr<ClientContext> ctx;
    std::vector<unsigned char> out;
    bool finished = false;
    if (side.isNew == 1) {
        ctx = std::make_unique<ClientContext>();
        // The domain selects the package: "PEER" asks for the operating system's word on the user,
        // and anything else, a null domain included, means SCRAM.
        const bool peer = domain && domain->StrGet() && std::strcmp(domain->StrGet(), "PEER") == 0;
        if (peer) {
            ctx->package = Package::Peer;
            out = Token('P', "EER");
            // PEER sends one token and expects no answer to check, so the client is done at once
            // and no context is stored.
            finished = true;
        } else {
            const std::string name = user && user->StrGet() ? user->StrGet() : "";
            // SCRAM needs a name. An empty password is allowed, which the guest login relies on.
            if (name.empty()) return kStepFailed;
            ctx->password = password && password->StrGet() ? password->StrGet() : "";
            ctx->nonce = odscram::Nonce();
            ctx->firstBare = "n=" + odscram::EncodeName(name) + ",r=" + ctx->nonce;
            ctx->state = 1;
            out = Token('S', "n,," + ctx->firstBare);
        }
    } else {
        if (side.haveContext != 1) return kStepFailed;
        const uint64_t handle = HandleOf(side.low, side.high);
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            auto found = state->clients.find(handle);
            if (found == state->clients.end()) return kStepFailed;
            // The step takes the context out of the table and owns it. A handle therefore serves
            // for one step, and the lock need not be held while Argon2id runs.
            ctx = std::move(found->second);
            state->clients.erase(found);
        }
        // From here on a failure frees the context (it is no longer in the table).
        if (ctx->package != Package::Scram || token.empty() || token[0] != 'S') return kStepFailed;
        const std::string text = Text(token, 1);
        if (ctx->state == 1) {
            std::string final;
            // Needs the password kept since the first step; on success the context waits in state
            // 2 for the server's signature.
            if (!ClientFinal(*ctx, text, final)) return kStepFailed;
            ctx->state = 2;
            out = Token('S', final);
        } else if (ctx->state == 2) {
            if (!ServerSignatureMatches(*ctx, text)) return kStepFailed;
            // Published only after the server's signature has matched, so the key is shared with a
            // server that holds the account's keys.
            finishedKey = ctx->loginKey;
            finishedKeyValid = true;
            finished = true;
        } else {
            return kStepFailed;
        }
    }
    uint64_t handle = 0;
    if (!finished) {
        std::lock_guard<std::mutex> lock(state->mutex);
        // A context that goes on gets a new handle at each step; a finished one keeps handle 0 and
        // is freed with ctx.
        handle = NewHandle(state->clients);
        state->clients[handle] = std::move(ctx);
    }
    if (record.SetToken(out) != 0 || WriteSide(record, true, handle) != 0) {
        if (handle) {
            std::lock_guard<std::mutex> lock(state->mutex);
            // The peer will not learn this handle, so the context would stay in the table for
            // good.
            state->clients.erase(handle);
        }
        return kStepFailed;
    }
    // Written on success only; after a failure the caller's value is unchanged and says nothing.
    done = finished ? 1 : 0;
    DebugDump(state, record, "Get2\n");
    return 0;
}

// ---- the server's steps -------------------------------------------------------------------------

void SetIdentity(AuthState* state, const void* client, Identity identity) {
    // A second login of the same client replaces its earlier identity, the log-in key included.
    std::lock_guard<std::mutex> lock(state->mutex);
    state->identities[client] = std::move(identity);
}

int PeerStep(AuthState* state, const std::vector<unsigned char>& token, const void* client,
             int descriptor) {
    if (token != Token('P', "EER")) return kStepFailed;
    int64_t uid = -1;
    // The uid comes from the connection's descriptor, not from the token, which names nobody.
    if (OdAuthPeerUid(descriptor, uid) != 0) return kStepFailed;
    const int64_t own = static_cast<int64_t>(::geteuid());
    const std::string name = UserName(uid);
    std::vector<std::string> native, admins;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Copied so that the lists can be searched without the lock while OdAuthConfigureServer
        // may be replacing the settings.
        native = state->settings.nativeUsers;
        admins = state->settings.adminUsers;
    }
    // The server's own user and root are let in without being listed. adminUsers alone does not
    // admit anyone: a user found there but not in nativeUsers is refused here, before the role is
    // chosen.
    if (uid != own && uid != 0 && !Listed(native, name)) return kStepFailed;
    Identity identity;
    identity.name = name;
    identity.userId = uid;
    identity.role = (uid == own || uid == 0 || Listed(admins, name)) ? OdAUTH_ROLE_ADMIN
                                                                     : OdAUTH_ROLE_USER;
    SetIdentity(state, client, identity);
    return 0;
}

// Parses client-first, looks up the account and composes server-first. For "n,,n=ann,r=abc" it
// keeps the header "n,,", the bare part "n=ann,r=abc" and a nonce that starts with "abc".
bool ServerFirst(AuthState* state, const std::string& clientFirst, ServerContext& ctx) {
    // gs2 header: "n,," (no channel binding) or "y,," (the client could bind but thinks the
    // server cannot); an authorization identity is not supported.
    if (clientFirst.compare(0, 3, "n,,") != 0 && clientFirst.compare(0, 3, "y,,") != 0)
        return false;
    ctx.gs2 = clientFirst.substr(0, 3);
    ctx.firstBare = clientFirst.substr(3);
    std::vector<std::pair<char, std::string>> attributes;
    if (!odscram::Attributes(ctx.firstBare, attributes) || attributes.size() != 2 ||
        attributes[0].first != 'n' || attributes[1].first != 'r' || attributes[1].second.empty())
        return false;
    if (!odscram::DecodeName(attributes[0].second, ctx.name) || ctx.name.empty()) return false;
    // The server's own random part keeps a recorded proof from fitting a later exchange, even if
    // the client repeats its nonce.
    ctx.nonce = attributes[1].second + odscram::Nonce();
    std::array<unsigned char, 16> salt{};
    uint32_t ops = OdUSERS_DEFAULT_OPS;
    uint32_t memKiB = OdUSERS_DEFAULT_MEM_KIB;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Find returns a pointer into the accounts, which a reconfiguration replaces, so what is
        // needed is copied before the lock is released.
        const OdScramAccount* account = state->configured ? state->users.Find(ctx.name) : nullptr;
        if (account) {
            ctx.known = true;
            ctx.role = account->role;
            salt = account->salt;
            ops = account->opsLimit;
            memKiB = account->memLimitKiB;
            ctx.storedKey = account->storedKey;
            ctx.serverKey = account->serverKey;
        } else {
            // A name without an account gets a salt of its own that stays the same, so that
            // the answer does not tell which names exist; its proof can never match.
            const odscram::Key decoy =
                odscram::Hmac(state->decoyKey.data(), state->decoyKey.size(), ctx.name);
            // The salt is the first 16 of the 32 bytes of the HMAC. It depends on the name and on
            // decoyKey, so asking twice for a name gives the same salt while the process runs.
            std::copy(decoy.begin(), decoy.begin() + 16, salt.begin());
        }
    }
    ctx.serverFirst = "r=" + ctx.nonce + ",s=" + odscram::Base64(salt.data(), salt.size()) +
                      ",i=" + std::to_string(ops) + ",m=" + std::to_string(memKiB);
    return true;
}

// Checks the client's proof and signs the answer. The stored data cannot produce a proof by
// itself: the server recovers ClientKey, hashes it and compares the hash with StoredKey.
bool ServerFinal(const ServerContext& ctx, const std::string& clientFinal, std::string& out,
                 odscram::Key& loginKey) {
    std::vector<std::pair<char, std::string>> attributes;
    if (!odscram::Attributes(clientFinal, attributes) || attributes.size() != 3 ||
        attributes[0].first != 'c' || attributes[1].first != 'r' || attributes[2].first != 'p')
        return false;
    // The client repeats the header it opened with and the full nonce. A header altered on the
    // way, "y,," for "n,," say, shows up here.
    if (attributes[0].second != odscram::Base64(reinterpret_cast<const unsigned char*>(
                                                    ctx.gs2.data()),
                                                ctx.gs2.size()) ||
        attributes[1].second != ctx.nonce)
        return false;
    std::vector<unsigned char> proof;
    if (!odscram::FromBase64(attributes[2].second, proof) || proof.size() != 32) return false;
    // The proof is the last attribute, so cutting at the last ",p=" leaves exactly the part the
    // client signed.
    const size_t cut = clientFinal.rfind(",p=");
    const std::string authMessage =
        ctx.firstBare + "," + ctx.serverFirst + "," + clientFinal.substr(0, cut);
    const odscram::Key signature =
        odscram::Hmac(ctx.storedKey.data(), ctx.storedKey.size(), authMessage);
    odscram::Key clientKey;
    for (size_t i = 0; i < clientKey.size(); ++i) clientKey[i] = proof[i] ^ signature[i];
    const odscram::Key stored = odscram::Sha256(clientKey.data(), clientKey.size());
    const bool match = odscram::Equal(stored, ctx.storedKey);
    // Taken before clientKey is wiped, and only for a proof that matched.
    if (match) loginKey = LoginKey(clientKey, authMessage);
    sodium_memzero(clientKey.data(), clientKey.size());
    if (!match || !ctx.known) return false;
    const odscram::Key serverSignature =
        odscram::Hmac(ctx.serverKey.data(), ctx.serverKey.size(), authMessage);
    out = "v=" + odscram::Base64(serverSignature.data(), serverSignature.size());
    return true;
}

// Runs one server step on the record: a new conversation is dispatched by the token's package
// letter, a running one is found by its handle and must be SCRAM. An empty token is refused first,
// so token[0] can be read below.
int ServerStep(AuthState* state, const OdTypeMgr* typeMgr, OdBlob& blob, int& done,
               const void* client, int descriptor) {
    AuthBlob record(blob, typeMgr);
    DebugDump(state, record, "Check1\n");
    std::vector<unsigned char> token;
    Fields side;
    if (record.GetToken(token) != 0 || ReadSide(record, false, side) != 0 || token.empty())
        return kStepFailed;

    std::unique_ptr<ServerContext> ctx;
    std::vector<unsigned char> out;
    bool finished = false;
    if (side.isNew == 1) {
        if (token[0] == 'P') {
            // PeerStep has stored the identity itself; out stays empty since PEER has no answer.
            if (PeerStep(state, token, client, descriptor) != 0) return kStepFailed;
            finished = true;
        } else if (token[0] == 'S') {
            ctx = std::make_unique<ServerContext>();
            ctx->client = client;
            if (!ServerFirst(state, Text(token, 1), *ctx)) return kStepFailed;
            out = Token('S', ctx->serverFirst);
        } else {
            return kStepFailed;
        }
    } else {
        if (side.haveContext != 1) return kStepFailed;
        const uint64_t handle = HandleOf(side.low, side.high);
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            auto found = state->servers.find(handle);
            // Another client's context stays where it is: that exchange is not ours to end.
            if (found == state->servers.end() || found->second->client != client)
                return kStepFailed;
            // Removed before the proof is looked at: a wrong proof ends the exchange, and another
            // try has to begin again with a new nonce.
            ctx = std::move(found->second);
            state->servers.erase(found);
        }
        if (token[0] != 'S') return kStepFailed;
        std::string final;
        odscram::Key loginKey{};
        if (!ServerFinal(*ctx, Text(token, 1), final, loginKey)) return kStepFailed;
        Identity identity;
        identity.hasLoginKey = true;
        identity.loginKey = loginKey;
        sodium_memzero(loginKey.data(), loginKey.size());
        identity.name = ctx->name;
        // Any role text other than "admin" gives the lesser role.
        identity.role = ctx->role == "admin" ? OdAUTH_ROLE_ADMIN : OdAUTH_ROLE_USER;
        SetIdentity(state, client, identity);
        out = Token('S', final);
        finished = true;
    }
    uint64_t handle = 0;
    if (!finished) {
        std::lock_guard<std::mutex> lock(state->mutex);
        // A client runs one exchange at a time: a new one replaces any it left open, so that a
        // client cannot pile up contexts on the server.
        for (auto it = state->servers.begin(); it != state->servers.end();) {
            // Removing the old contexts, choosing the handle and adding the new one happen under
            // one lock, so two steps of the same client cannot both leave a context behind.
            if (it->second->client == client)
                it = state->servers.erase(it);
            else
                ++it;
        }
        handle = NewHandle(state->servers);
        state->servers[handle] = std::move(ctx);
    }
    if (record.SetToken(out) != 0 || WriteSide(record, false, handle) != 0) {
        if (handle) {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->servers.erase(handle);
        }
        return kStepFailed;
    }
    // Set after the record has been written, so done = 1 comes with an answer ready to send.
    done = finished ? 1 : 0;
    DebugDump(state, record, "Check2\n");
    return 0;
}

// The server steps of an in-process login; the transport object itself is the client's key, so
// that logins on several threads stay apart.
class InProcessTransport : public OdAuthTransport {
public:
    explicit InProcessTransport(const OdTypeMgr* typeMgr) : typeMgr(typeMgr) {}
    // Passes the blob straight to the server step instead of over a connection. The descriptor is
    // -1 because there is no peer process to ask about.
    int RoundTrip(OdBlob& blob, int, int& serverDone) override {
        return OdAuthCheckClient(typeMgr, blob, serverDone, this, -1);
    }
    const OdTypeMgr* typeMgr;
};

}  // namespace

// ---- exported entries ---------------------------------------------------------------------------

OdAuth::~OdAuth() = default;

OdAuth* OdAuth::Instance() { return Live(); }

int OdAuth::LoadPackage() {
    // A second call keeps the decoyKey of the first, and with it the salts given to names without
    // an account.
    if (loaded) return 1;
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0) {
        AuthError("Initializing package", -1);
        return 0;
    }
    // The cast holds because OdAuthAcquire makes an AuthState, not a plain OdAuth.
    auto* self = static_cast<AuthState*>(this);
    odscram::RandomBytes(self->decoyKey.data(), self->decoyKey.size());
    maxTokenSize = maxTokenSizeAgain = OdAUTH_MAX_TOKEN;
    loaded = true;
    return 1;
}

void OdAuth::UnloadPackage() {
    auto* self = static_cast<AuthState*>(this);
    // Ends the exchanges under way on both sides; their next step finds no context and fails.
    // Identities, accounts and settings stay.
    std::lock_guard<std::mutex> lock(self->mutex);
    self->clients.clear();
    self->servers.clear();
}

int OdAuth::Get(const OdTypeMgr* typeMgr, const OdString* user, const OdString* password,
                const OdString* domain, OdBlob& blob, int& done) {
    const bool peer = domain && domain->StrGet() && std::strcmp(domain->StrGet(), "PEER") == 0;
    // Tested here as well as at acquire, because a state whose package did not start is still kept
    // and reachable through Live.
    if (!typeMgr || !loaded ||
        ClientStep(static_cast<AuthState*>(this), typeMgr, user, password, domain, blob, done) !=
            0) {
        AuthError(peer ? "PEER client step" : "SCRAM client step", OdAUTH_ERR_FAILED);
        return kStepFailed;
    }
    return 0;
}

int OdAuth::Check(const OdTypeMgr* typeMgr, OdBlob& blob, int& done, const void* client,
                  int descriptor) {
    if (!typeMgr || !loaded ||
        ServerStep(static_cast<AuthState*>(this), typeMgr, blob, done, client, descriptor) != 0) {
        AuthError("server step", OdAUTH_ERR_FAILED);
        return kStepFailed;
    }
    return 0;
}

void AuthError(const char* text, int code) {
    char line[256];
    std::snprintf(line, sizeof line, "Error: %s --> 0x%x\n", text ? text : "",
                  static_cast<unsigned>(code));
    OdDebugOutput(line);
}

int OdAuthAcquire() {
    std::lock_guard<std::mutex> lock(StateMutex());
    std::unique_ptr<AuthState>& state = State();
    if (state) {
        ++state->useCount;
        // A start that failed is not tried again: later calls get the same OdAUTH_ERR_NOT_ENABLED.
        return state->Loaded() ? OdAUTH_LOGIN_REQUIRED : OdAUTH_ERR_NOT_ENABLED;
    }
    state = std::make_unique<AuthState>();
    if (OdConfig* config = DefaultConfig()) {
        unsigned short debug = 0;
        const char* section[] = {"debug", nullptr};
        // The debug switch is read once, when the state is made; a changed configuration has no
        // effect afterwards.
        if (config->Get("nativeAuthentication", debug, section) == 0) state->debug = debug != 0;
    }
    return state->LoadPackage() ? OdAUTH_LOGIN_REQUIRED : OdAUTH_ERR_NOT_ENABLED;
}

void OdAuthRelease() {
    std::lock_guard<std::mutex> lock(StateMutex());
    // Lowers the count and stops at zero. The state itself stays, which keeps pointers handed out
    // by Live usable.
    if (State() && State()->useCount > 0) --State()->useCount;
}

int OdAuthGet(const OdTypeMgr* typeMgr, const OdString* user, const OdString* password,
              const OdString* domain, OdBlob& blob, int& done) {
    AuthState* state = Live();
    if (!state) {
        // done is 1 so that a caller looping until done stops even when there is no
        // authentication.
        done = 1;
        return OdAUTH_ERR_NOT_ENABLED;
    }
    return state->Get(typeMgr, user, password, domain, blob, done) == 0 ? 0 : OdAUTH_ERR_FAILED;
}

int OdAuthCheckClient(const OdTypeMgr* typeMgr, OdBlob& blob, int& done, const void* client,
                      int descriptor) {
    AuthState* state = Live();
    if (!state) {
        done = 1;
        return OdAUTH_ERR_NOT_ENABLED;
    }
    return state->Check(typeMgr, blob, done, client, descriptor) == 0 ? 0 : OdAUTH_ERR_FAILED;
}

// The server step for the job this thread is serving. Its channel is the client key, so the
// identity has to be asked for and forgotten with that same pointer.
int OdAuthCheck(const OdTypeMgr* typeMgr, OdBlob& blob, int& done) {
    const OdCommJob* job = odremote::OdCommunication::Job();
    Communication* channel = job ? job->channel : nullptr;
    const int descriptor = channel ? channel->ReadDescriptor() : -1;
    return OdAuthCheckClient(typeMgr, blob, done, channel, descriptor);
}

OdAuthTransport::~OdAuthTransport() = default;

namespace {

// Frees the client's context an abandoned exchange left in the table.
void AbandonClientContext(const OdTypeMgr* typeMgr, OdBlob& blob) {
    // The record still carries the handle of the last client step that succeeded. If a failed step
    // has already taken that context out, the erase finds nothing and does no harm.
    AuthState* state = Live();
    if (!state || blob.Length() == 0) return;
    AuthBlob record(blob, typeMgr);
    Fields side;
    if (ReadSide(record, true, side) != 0 || side.haveContext != 1) return;
    std::lock_guard<std::mutex> lock(state->mutex);
    state->clients.erase(HandleOf(side.low, side.high));
}

}  // namespace

// Drives both ends to the finish. SCRAM: round 0 carries client-first and server-first; round 1
// carries the proof, the server reports done, and one more client step checks its signature. PEER:
// both ends are done in round 0. Success needs both.
int OdAuthRunExchange(const OdTypeMgr* typeMgr, const OdString* user, const OdString* password,
                      const OdString* domain, OdAuthTransport& transport) {
    OdBlob blob;
    int clientDone = 0;
    // PEER takes one round, SCRAM two; anything longer is not an exchange of ours.
    for (int round = 0; round < 4; ++round) {
        int rc = OdAuthGet(typeMgr, user, password, domain, blob, clientDone);
        if (rc != 0) return rc;
        int serverDone = 0;
        rc = transport.RoundTrip(blob, clientDone, serverDone);
        if (rc == 0 && serverDone && !clientDone) {
            // The server is done: its final token carries the signature the client checks.
            rc = OdAuthGet(typeMgr, user, password, domain, blob, clientDone);
            // The client must finish on the server's last token; if it wants to go on, the two
            // ends disagree about the exchange.
            if (rc == 0 && !clientDone) rc = OdAUTH_ERR_FAILED;
        }
        // A finished client has no context left to answer with, so a server that still waits can
        // get nothing more.
        if (rc == 0 && !serverDone && clientDone) rc = OdAUTH_ERR_FAILED;
        if (rc != 0) {
            AbandonClientContext(typeMgr, blob);
            return rc;
        }
        if (serverDone) return 0;
    }
    AbandonClientContext(typeMgr, blob);
    return OdAUTH_ERR_FAILED;
}

int OdAuthGuestLogin() {
    AuthState* state = Live();
    if (!state || !state->Loaded()) return OdAUTH_ERR_NOT_ENABLED;
    const OdTypeMgr* typeMgr = OdTypeMgr::DefaultTypeMgr(nullptr);
    const OdString user("Guest");
    const OdString password("");
    // Both ends run here in this process. With a null domain the exchange is SCRAM, so "Guest" is
    // checked against the accounts like any other name.
    InProcessTransport transport(typeMgr);
    const int rc = OdAuthRunExchange(typeMgr, &user, &password, nullptr, transport);
    // The transport's address was the client key and may soon be used by another object, which
    // must not find this identity under it.
    OdAuthForgetClient(&transport);
    return rc;
}

int OdAuthConfigureServer(const OdAuthServerSettings& settings, std::string* why) {
    AuthState* state = Live();
    if (!state || !state->Loaded()) {
        if (why) *why = "authentication is not available";
        return OdAUTH_ERR_NOT_ENABLED;
    }
    // Loaded into a local, outside the lock: a file that is refused leaves the former accounts and
    // settings in force, and logins do not wait for the disk.
    OdUsersFile users;
    if (int rc = users.Load(settings.directory, why)) return rc;
    std::lock_guard<std::mutex> lock(state->mutex);
    state->users = std::move(users);
    state->settings = settings;
    // Until this is set ServerFirst looks up no account, so SCRAM logins fail while PEER still
    // admits the server's own user and root.
    state->configured = true;
    return 0;
}

// Copies the identity out under the lock, as another thread may replace or erase it. Without one
// the three outputs are left alone.
int OdAuthIdentity(const void* client, std::string& name, int& role, int64_t& userId) {
    AuthState* state = Live();
    if (!state) return kNotLoggedIn;
    std::lock_guard<std::mutex> lock(state->mutex);
    auto found = state->identities.find(client);
    if (found == state->identities.end()) return kNotLoggedIn;
    name = found->second.name;
    role = found->second.role;
    userId = found->second.userId;
    return 0;
}

int OdAuthLoginKey(const void* client, unsigned char key[32]) {
    AuthState* state = Live();
    if (!state) return kNotLoggedIn;
    std::lock_guard<std::mutex> lock(state->mutex);
    auto found = state->identities.find(client);
    // A client that logged in through PEER has an identity but no log-in key and gets the same
    // error as one without an identity.
    if (found == state->identities.end() || !found->second.hasLoginKey) return -2309;
    std::copy(found->second.loginKey.begin(), found->second.loginKey.end(), key);
    return 0;
}

// Hands the key over once: it is wiped here, and a second call fails until this thread finishes
// another SCRAM exchange as a client.
int OdAuthTakeLoginKey(unsigned char key[32]) {
    if (!finishedKeyValid) return -2309;
    std::copy(finishedKey.begin(), finishedKey.end(), key);
    sodium_memzero(finishedKey.data(), finishedKey.size());
    finishedKeyValid = false;
    return 0;
}

int OdLoginSeal(const unsigned char key[32], uint16_t messageId, const std::string& password,
                std::string& sealed) {
    if (sodium_init() < 0) return -2309;
    // The message id, low byte first (0x0102 gives 02 01), is authenticated but not sent. A
    // password sealed for one message therefore does not open under another id.
    const unsigned char ad[2] = {uint8_t(messageId), uint8_t(messageId >> 8)};
    // Nonce, ciphertext and tag in one buffer: an 8-byte password takes 24 + 8 + 16 = 48 bytes,
    // which are 64 Base64 characters.
    std::vector<unsigned char> out(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + password.size() +
                                   crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned char* nonce = out.data();
    // A fresh random nonce for each call: the same key may seal more than one password, and a
    // nonce must not repeat under one key.
    randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &length,
        reinterpret_cast<const unsigned char*>(password.data()), password.size(), ad, sizeof ad,
        nullptr, nonce, key);
    sealed = odscram::Base64(out.data(), out.size());
    sodium_memzero(out.data(), out.size());
    return 0;
}

int OdLoginOpen(const unsigned char key[32], uint16_t messageId, const std::string& sealed,
                std::string& password) {
    if (sodium_init() < 0) return -2309;
    std::vector<unsigned char> in;
    // At least nonce and tag must be there, 24 + 16 = 40 bytes; exactly 40 is a sealed empty
    // password. The check also keeps the subtraction below from wrapping.
    if (!odscram::FromBase64(sealed, in) ||
        in.size() < crypto_aead_xchacha20poly1305_ietf_NPUBBYTES +
                        crypto_aead_xchacha20poly1305_ietf_ABYTES)
        return -2309;
    const unsigned char ad[2] = {uint8_t(messageId), uint8_t(messageId >> 8)};
    const size_t cipherLength = in.size() - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    std::vector<unsigned char> clear(cipherLength);
    unsigned long long length = 0;
    // Fails when the key, the message id or any sealed byte differs; password is then left
    // untouched.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            clear.data(), &length, nullptr, in.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
            cipherLength, ad, sizeof ad, in.data(), key) != 0)
        return -2309;
    // clear has room for the tag as well, so length, not the buffer's size, gives the end of the
    // password.
    password.assign(reinterpret_cast<const char*>(clear.data()), static_cast<size_t>(length));
    sodium_memzero(clear.data(), clear.size());
    return 0;
}

// To be called before the client's address can be used again, or a new client at that address
// would inherit the identity. Open server contexts of the client go too.
void OdAuthForgetClient(const void* client) {
    AuthState* state = Live();
    if (!state) return;
    std::lock_guard<std::mutex> lock(state->mutex);
    state->identities.erase(client);
    for (auto it = state->servers.begin(); it != state->servers.end();) {
        if (it->second->client == client)
            it = state->servers.erase(it);
        else
            ++it;
    }
}
