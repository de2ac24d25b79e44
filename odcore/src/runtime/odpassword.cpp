// Password verifiers: Argon2id through libsodium.

#include <odcore/odpassword.h>

#include <cstring>

#include <sodium.h>

#include <odtypes/odstring.h>

namespace {

// sodium_init is safe to call more than once; the first call picks the implementations.
bool SodiumReady() {
    // The static runs sodium_init once, and later calls reuse the result. libsodium returns 0 on
    // first success, 1 when already initialized and -1 on failure, hence the test for >= 0.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Len counts units, so 5 units of 2 bytes give 10 bytes.
size_t ByteLength(const OdString& text) {
    return static_cast<size_t>(text.Len()) * text.UnitSize();
}

// The cost of a verifier: libsodium's interactive limits, the same for making and re-checking.
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

constexpr char kArgon2idTag[] = "$argon2id$";

}  // namespace

int OdPasswordMakeVerifier(const OdString& password, OdString& verifier) {
    const size_t length = ByteLength(password);
    // Tested before hashing, so an overlong password costs no hash computation; OdPasswordVerify
    // applies the same limit.
    if (length > OdPASSWORD_MAX_LENGTH) return OdERR_PASSWORD_TOO_LONG;
    if (!SodiumReady()) return OdERR_PASSWORD_HASH_FAILED;
    char out[crypto_pwhash_STRBYTES];
    const char* bytes = length ? password.StrGet() : "";
    if (crypto_pwhash_str_alg(out, bytes, length, kOpsLimit, kMemLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return OdERR_PASSWORD_HASH_FAILED;
    }
    verifier = out;
    return 0;
}

bool OdPasswordIsVerifier(const OdString& verifier) {
    const size_t length = ByteLength(verifier);
    // sizeof counts the terminating null, so 1 is taken off: the tag has 10 characters.
    if (verifier.UnitSize() != 1 || length < sizeof kArgon2idTag - 1) return false;
    // crypto_pwhash_STRBYTES includes the terminator, so the text itself must be shorter. The
    // copies into stored below rely on this.
    if (length >= crypto_pwhash_STRBYTES) return false;
    return std::memcmp(verifier.StrGet(), kArgon2idTag, sizeof kArgon2idTag - 1) == 0;
}

bool OdPasswordVerify(const OdString& password, const OdString& verifier) {
    const size_t length = ByteLength(password);
    if (length > OdPASSWORD_MAX_LENGTH || !OdPasswordIsVerifier(verifier)) return false;
    if (!SodiumReady()) return false;
    // crypto_pwhash_str_verify wants a terminated string inside its own size.
    char stored[crypto_pwhash_STRBYTES] = {};
    std::memcpy(stored, verifier.StrGet(), ByteLength(verifier));
    const char* bytes = length ? password.StrGet() : "";
    return crypto_pwhash_str_verify(stored, bytes, length) == 0;
}

bool OdPasswordNeedsRehash(const OdString& verifier) {
    // Text that is not a verifier counts as needing a new hash, as does a verifier made with other
    // limits.
    if (!OdPasswordIsVerifier(verifier) || !SodiumReady()) return true;
    char stored[crypto_pwhash_STRBYTES] = {};
    std::memcpy(stored, verifier.StrGet(), ByteLength(verifier));
    return crypto_pwhash_str_needs_rehash(stored, kOpsLimit, kMemLimit) != 0;
}

void OdPasswordClear(OdString& password) {
    const size_t length = ByteLength(password);
    // Wiped before the assignment, which may release or replace the buffer. sodium_memzero is used
    // because the compiler may not drop it as a dead write.
    if (length) sodium_memzero(const_cast<char*>(password.StrGet()), length);
    password = "";
}
