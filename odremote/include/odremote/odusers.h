// The server's accounts for SCRAM authentication: the file "odserver.users" in the server's
// directory, owner-readable only (a file that group or others may read is refused). One account a
// line, fields separated by ':':
//
//   name:role:salt:ops:memKiB:StoredKey:ServerKey
//
//   name       the account (no ':' and no control characters; at most 255 bytes)
//   role       "admin" or "user"
//   salt       16 random bytes, Base64
//   ops, memKiB  the Argon2id limits the salted password was made with
//   StoredKey  SHA-256(HMAC(SaltedPassword, "Client Key")), Base64
//   ServerKey  HMAC(SaltedPassword, "Server Key"), Base64
//
// where SaltedPassword = Argon2id(password, salt, ops, memKiB) of 32 bytes. The password itself is
// never stored.
#pragma once

#include <odremote/odremote_export.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* OdUSERS_FILE_NAME = "odserver.users";

// Argon2id limits of new accounts, and the bounds a client accepts from a server.
inline constexpr uint32_t OdUSERS_DEFAULT_OPS = 2;
inline constexpr uint32_t OdUSERS_DEFAULT_MEM_KIB = 64 * 1024;
inline constexpr uint32_t OdUSERS_MIN_OPS = 1;
inline constexpr uint32_t OdUSERS_MAX_OPS = 16;
inline constexpr uint32_t OdUSERS_MIN_MEM_KIB = 8;
inline constexpr uint32_t OdUSERS_MAX_MEM_KIB = 1024 * 1024;

struct OdScramAccount {
    std::string name;
    std::string role;  // "admin" or "user"
    std::array<unsigned char, 16> salt{};
    uint32_t opsLimit = OdUSERS_DEFAULT_OPS;
    uint32_t memLimitKiB = OdUSERS_DEFAULT_MEM_KIB;
    std::array<unsigned char, 32> storedKey{};
    std::array<unsigned char, 32> serverKey{};
};

class ODREMOTE_EXPORT OdUsersFile {
public:
    // Reads directory/odserver.users. 0 (a missing file gives no accounts); -2304 with the
    // reason in why when the file may be read by group or others, is no regular file, cannot
    // be read or has a malformed line (nothing is kept then).
    int Load(const std::string& directory, std::string* why = nullptr);
    // Writes the accounts to directory/odserver.users, mode 0600, through a temporary file that
    // replaces the old one only once it is complete and on disk. 0 or -2304 with the reason.
    int Save(const std::string& directory, std::string* why = nullptr) const;

    // Adds or replaces an account, deriving its keys from the password with a fresh salt.
    // 0; -2530 for a name that is not allowed, another role, or limits out of bounds; -2030
    // when Argon2id cannot get its memory.
    int Add(const std::string& name, const std::string& password, const std::string& role,
            uint32_t opsLimit = OdUSERS_DEFAULT_OPS, uint32_t memLimitKiB = OdUSERS_DEFAULT_MEM_KIB);
    // 0, or -2307 ("login name not found").
    int Remove(const std::string& name);
    // The account of that name, or null.
    const OdScramAccount* Find(const std::string& name) const;
    const std::vector<OdScramAccount>& Accounts() const { return accounts; }

    // Whether a name may be an account's.
    static bool ValidName(const std::string& name);

private:
    std::vector<OdScramAccount> accounts;
};
