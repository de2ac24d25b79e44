// SCRAM-SHA-256 primitives over libsodium.
#include "odscram.h"

#include <odremote/odusers.h>

#include <sodium.h>

namespace odscram {

// The limits are tested before libsodium is called, so a cost outside them never starts the hash.
// The salt's length is not passed, so the caller must supply 16 readable bytes. Use out only after
// true.
bool SaltedPassword(const std::string& password, const unsigned char* salt, uint32_t ops,
                    uint32_t memKiB, Key& out) {
    static_assert(crypto_pwhash_SALTBYTES == 16, "Argon2id salts are 16 bytes");
    if (ops < OdUSERS_MIN_OPS || ops > OdUSERS_MAX_OPS || memKiB < OdUSERS_MIN_MEM_KIB ||
        memKiB > OdUSERS_MAX_MEM_KIB)
        return false;
    // libsodium wants bytes: 65536 KiB become 67108864. Widening to size_t comes first, as a
    // 32-bit product would overflow from 4194304 KiB on.
    return crypto_pwhash(out.data(), out.size(), password.data(), password.size(), salt, ops,
                         size_t{memKiB} * 1024, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

Key Hmac(const unsigned char* key, size_t keyLength, const std::string& message) {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, key, keyLength);
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size());
    Key out;
    crypto_auth_hmacsha256_final(&state, out.data());
    // The state was derived from the key, so it is wiped before the stack space is reused.
    sodium_memzero(&state, sizeof state);
    return out;
}

Key Sha256(const unsigned char* bytes, size_t length) {
    Key out;
    crypto_hash_sha256(out.data(), bytes, length);
    return out;
}

void DeriveKeys(const Key& salted, Key& clientKey, Key& storedKey, Key& serverKey) {
    clientKey = Hmac(salted.data(), salted.size(), "Client Key");
    // Needs the finished clientKey, so it cannot move above the line before it.
    storedKey = Sha256(clientKey.data(), clientKey.size());
    serverKey = Hmac(salted.data(), salted.size(), "Server Key");
}

std::string Base64(const unsigned char* bytes, size_t length) {
    // The length includes the terminating zero: 18 bytes need 24 characters plus 1, so room is 25
    // and the string ends up with 24.
    const size_t room = sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL);
    std::string out(room, '\0');
    sodium_bin2base64(out.data(), room, bytes, length, sodium_base64_VARIANT_ORIGINAL);
    out.resize(room - 1);  // without the terminating zero
    return out;
}

bool FromBase64(const std::string& text, std::vector<unsigned char>& out) {
    // Large enough for any valid text: 24 characters give 21 bytes of room for 18 decoded ones.
    // The surplus is cut off once the real length is known.
    out.assign(text.size() / 4 * 3 + 3, 0);
    size_t length = 0;
    const char* end = nullptr;
    // With an end pointer given, libsodium may stop early at a foreign character and still
    // succeed, so the end must be compared with the end of the text.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return false;
    out.resize(length);
    return true;
}

void RandomBytes(unsigned char* bytes, size_t length) { randombytes_buf(bytes, length); }

std::string Nonce() {
    // 18 is a multiple of 3, so the Base64 text carries no '=' padding.
    unsigned char bytes[18];
    RandomBytes(bytes, sizeof bytes);
    return Base64(bytes, sizeof bytes);
}

std::string EncodeName(const std::string& name) {
    std::string out;
    // "a,b=c" becomes "a=2Cb=3Dc", which leaves no bare comma for Attributes to split at.
    for (char c : name) {
        if (c == ',')
            out += "=2C";
        else if (c == '=')
            out += "=3D";
        else
            out += c;
    }
    return out;
}

bool DecodeName(const std::string& text, std::string& name) {
    name.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            name += text[i];
            continue;
        }
        // An escape cut short at the end of the text gives a shorter string here and is refused.
        // Only upper-case hex digits match, so "=2c" fails too.
        const std::string escape = text.substr(i + 1, 2);
        if (escape == "2C")
            name += ',';
        else if (escape == "3D")
            name += '=';
        else
            return false;
        // Skips the two digits; the loop's own step skips the '='.
        i += 2;
    }
    return true;
}

bool Attributes(const std::string& text, std::vector<std::pair<char, std::string>>& out) {
    out.clear();
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string part = text.substr(start, comma - start);
        // Only the second character must be '=', so a value may hold further ones. Empty text and
        // a trailing comma both produce an empty part and fail; out may then hold the attributes
        // before it.
        if (part.size() < 2 || part[1] != '=' || !((part[0] >= 'a' && part[0] <= 'z') ||
                                                   (part[0] >= 'A' && part[0] <= 'Z')))
            return false;
        out.emplace_back(part[0], part.substr(2));
        start = comma + 1;
        if (comma == text.size()) break;
    }
    return !out.empty();
}

bool Equal(const Key& a, const Key& b) { return sodium_memcmp(a.data(), b.data(), a.size()) == 0; }

}  // namespace odscram
