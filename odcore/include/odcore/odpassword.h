// Password verifiers of the user management.
//
// A stored password is never the password: it is an Argon2id verifier as libsodium's
// crypto_pwhash_str writes it ("$argon2id$v=19$m=...,t=...,p=...$<salt>$<hash>"), with a random
// salt, the cost parameters and the algorithm tag in the string. Verification runs in constant
// time. Only clear text is ever verified; a verifier presented as a password fails like any
// other wrong password.
#pragma once

#include <cstddef>

#include <odcore/odcore_export.h>

class OdString;

// The longest password accepted, in bytes; longer ones are refused with OdERR_PASSWORD_TOO_LONG.
inline constexpr size_t OdPASSWORD_MAX_LENGTH = 1024;
inline constexpr int OdERR_PASSWORD_TOO_LONG = -2002;  // "illegal parameter"
// The verifier could not be made (the library failed or memory ran out).
inline constexpr int OdERR_PASSWORD_HASH_FAILED = -2999;

// Makes a fresh verifier of password (random salt) into verifier. 0; OdERR_PASSWORD_TOO_LONG;
// OdERR_PASSWORD_HASH_FAILED (verifier unchanged then).
ODCORE_EXPORT int OdPasswordMakeVerifier(const OdString& password, OdString& verifier);
// Whether password is the one verifier was made from. False for a password over the limit, an
// empty or malformed verifier, or a verifier presented as the password.
ODCORE_EXPORT bool OdPasswordVerify(const OdString& password, const OdString& verifier);
// Whether verifier is an Argon2id verifier of this library (its algorithm tag).
ODCORE_EXPORT bool OdPasswordIsVerifier(const OdString& verifier);
// Whether verifier should be made again with the current cost parameters (also for anything
// that is not a verifier of ours).
ODCORE_EXPORT bool OdPasswordNeedsRehash(const OdString& verifier);
// Overwrites the characters of a password held in memory (before it is released).
ODCORE_EXPORT void OdPasswordClear(OdString& password);
