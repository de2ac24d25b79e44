// The primitives of SCRAM-SHA-256 with Argon2id (libsodium): salted password, the derived keys,
// HMAC, Base64, nonces and the escaping of names in SCRAM attributes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace odscram {

using Key = std::array<unsigned char, 32>;

// Argon2id(password, salt of 16 bytes, ops, memKiB): false when the limits are out of bounds or
// the memory cannot be had.
bool SaltedPassword(const std::string& password, const unsigned char* salt, uint32_t ops,
                    uint32_t memKiB, Key& out);
Key Hmac(const unsigned char* key, size_t keyLength, const std::string& message);
Key Sha256(const unsigned char* bytes, size_t length);
// ClientKey = HMAC(salted, "Client Key"), StoredKey = SHA-256(ClientKey),
// ServerKey = HMAC(salted, "Server Key").
void DeriveKeys(const Key& salted, Key& clientKey, Key& storedKey, Key& serverKey);

std::string Base64(const unsigned char* bytes, size_t length);
// False for text that is not Base64 of the original variant.
bool FromBase64(const std::string& text, std::vector<unsigned char>& out);
// Base64 of 18 random bytes (24 printable characters without ',').
std::string Nonce();
void RandomBytes(unsigned char* bytes, size_t length);

// Name in a SCRAM attribute: ',' as "=2C", '=' as "=3D". Decode answers false for a bad escape.
std::string EncodeName(const std::string& name);
bool DecodeName(const std::string& text, std::string& name);

// Splits "a=1,b=2" into its attributes; false when one is not "<letter>=<value>".
bool Attributes(const std::string& text, std::vector<std::pair<char, std::string>>& out);

// Constant-time comparison of two keys.
bool Equal(const Key& a, const Key& b);

}  // namespace odscram
