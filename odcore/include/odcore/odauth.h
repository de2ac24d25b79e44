// Authorization checks shared by the maintenance entries and the user management.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class OdBase;

// The administrator check every maintenance and file entry makes first: 0 when authorization is
// off for base or the current user is the administrator (-1) or belongs to the administrator
// group (-2); else -2310 "no access right". -2002 for a null base.
ODCORE_EXPORT int OdCheckAdministrator(OdBase* base);

// ---- users, groups and passwords (src/storage/oduser*.cpp) ----------------------------------

class OdIndividual;
class OdUser;

// Results of the user management.
inline constexpr int OdERR_PASSWORD_INCORRECT = -2301;    // "password is incorrect"
inline constexpr int OdERR_USER_NOT_UNIQUE = -2302;       // "login name or userId is not unique"
inline constexpr int OdERR_ALREADY_MEMBER = -2303;        // "the user is already a member of this group"
inline constexpr int OdERR_AUTHORIZATION_OFF = -2304;     // "ODAX User Authorization not enabled"
inline constexpr int OdERR_AUTHORIZATION_ON = -2305;      // "ODAX User Authorization already enabled"
inline constexpr int OdERR_PASSWORD_REQUIRED = -2306;     // "password is required"
inline constexpr int OdERR_LOGIN_NAME_NOT_FOUND = -2307;  // "login name not found"
inline constexpr int OdERR_NOT_LOGGED_IN = -2308;         // "user is not logged in"

// The old stored form of a password: every block of 8 characters (bit 7 of each ignored)
// encrypted once with DES, the first block under a fixed key, each later one under the clear
// characters of the block before; each block written as 11 characters of "./0-9A-Za-z" and "$".
// "" gives "". It is not a password hash: it is only computed to recognise values stored in that
// form (see OdUpgradeLegacyPassword). OdAdmin::Crypt is the same on an OdString.
ODCORE_EXPORT std::string OdCryptString(const char* text);
// One DES encryption of a 64-bit block (the first byte of the block in the high bits) under a
// 64-bit key (parity bits ignored).
ODCORE_EXPORT uint64_t OdCryptDesEncryptBlock(uint64_t key, uint64_t block);
// Whether a stored password value has the old form (non-empty, whole groups of 12 characters of
// that alphabet each ending in "$"): such a value is never accepted as a verifier.
ODCORE_EXPORT bool OdIsLegacyPasswordValue(const OdString& stored);
// For a local log-in with the clear password only: when the individual's stored value has the old
// form and is the old form of password, it is replaced by a fresh verifier and the individual is
// stored (flat). 0 when replaced; -2301 when the stored value is not of the old form or does not
// match; -2002 when the password is over OdPASSWORD_MAX_LENGTH; the verifier's or the store's
// error (the stored value stays as it was then). A log-in of a client must never call this: a
// client always fails against an old value.
ODCORE_EXPORT int OdUpgradeLegacyPassword(OdIndividual& individual, const OdString& password);

// The one individual of base with that login name, loaded with one link count for the caller
// (Forget it). 0; -2307 when none has the name; -2302 when several have it; -2012 without
// database; the extent's errors. The extent is walked as the current user sees it.
ODCORE_EXPORT int OdFindIndividual(OdBase* base, const OdString& loginName,
                                   OdIndividual*& individual);
// The user (individual or group) of base with that id, as OdFindIndividual: -2307 when none has
// it.
ODCORE_EXPORT int OdFindUser(OdBase* base, int16_t userId, OdUser*& user);
// Whether the user with id userId belongs to the group with id groupId, directly or through
// groups it belongs to (cyclic memberships end): 1 or 0; a user is not a member of itself unless
// a membership says so; -2307 when there is no user userId; the extent's or a fetch's errors.
ODCORE_EXPORT int OdIsMemberOf(OdBase* base, int16_t userId, int16_t groupId);

// The rights of a user collected with those of its groups (OdUser::AccumulateRights): one entry
// per class id, newest class first, with the class-level bits and the attribute rights of the
// class in the order met. The client-side rights are built from these.
struct OdCollectedAttributeRight {
    uint16_t rights = 0;  // bits 0x0001 read, 0x0002 write, 0x0004 delete, 0x8000 outside range
    OdClassId scope;      // class that declares the member tested
    uint16_t memberpos = 0;
    char typeId = 0;
    OdString from;  // bounds as the type manager writes the values
    OdString to;
};
struct OdCollectedClassRight {
    OdClassId descId;     // (0, 0) stands for every class
    uint16_t rights = 0;  // read, write and delete bits granted on the whole class
    std::vector<OdCollectedAttributeRight> attributes;
};
using OdCollectedRights = std::list<OdCollectedClassRight>;

// ---- log-in of users and their rights (odlogin.cpp, odrights*.cpp; see odrights.h) ----
#include <odtypes/odstring.h>

#include <cstdint>

class OdLocalAdmin;


// What a server keeps of one connection's log-in: the client's number (its key in the buckets'
// rights records is number + 1) and, after a successful log-in, the user's name and id.
struct OdClientLogIn {
    uint32_t number = 0;
    OdString loginName;
    int16_t userId = 0;  // 0: nobody logged in
};

// Failed log-ins of a name are counted per database: after OdLOGIN_FREE_FAILURES failures in a
// row every further attempt of that name waits a delay that doubles with each failure (from
// OdLOGIN_FIRST_DELAY_MS up to OdLOGIN_MAX_DELAY_MS); an attempt inside the delay is refused
// without looking at the password. A success clears the count. Each failure is written to the
// debug output (name and count, never the password).
inline constexpr int OdLOGIN_FREE_FAILURES = 3;
inline constexpr int64_t OdLOGIN_FIRST_DELAY_MS = 1000;
inline constexpr int64_t OdLOGIN_MAX_DELAY_MS = 300000;
// The clock of the delays in milliseconds (monotonic). Returns the previous one; null restores
// the steady clock. Tests install their own, so that nothing waits.
using OdLogInClock = int64_t (*)();
ODCORE_EXPORT OdLogInClock OdSetLogInClock(OdLogInClock clock);

// The rights of the client of clientKey, collected again when invalidated since its log-in.
// 0 when they are in place; -2310 for a client that is not logged in; the collection's error.
ODCORE_EXPORT int OdLoadClientRights(OdLocalAdmin& admin, uint32_t clientKey);
