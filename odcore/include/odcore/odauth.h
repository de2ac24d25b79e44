// Authorization checks shared by the maintenance entries and the user management.
#pragma once

#include <odcore/odcore_export.h>

class OdBase;

// The administrator check every maintenance and file entry makes first: 0 when authorization is
// off for base or the current user is the administrator (-1) or belongs to the administrator
// group (-2); else -2310 "no access right". -2002 for a null base.
ODCORE_EXPORT int OdCheckAdministrator(OdBase* base);

// ---- log-in of users and their rights (odlogin.cpp, odrights*.cpp; see odrights.h) ----
#include <odtypes/odstring.h>

#include <cstdint>

class OdLocalAdmin;

inline constexpr int OdERR_PASSWORD_INCORRECT = -2301;   // "password is incorrect"
inline constexpr int OdERR_LOGIN_NOT_UNIQUE = -2302;     // "login name or user id not unique"
inline constexpr int OdERR_AUTHORIZATION_OFF = -2304;    // "authorization not enabled"
inline constexpr int OdERR_LOGIN_NAME_UNKNOWN = -2307;   // "login name not found"
inline constexpr int OdERR_NOT_LOGGED_IN = -2308;        // "user is not logged in"
inline constexpr int OdERR_USER_LOGIN_FAILED = -2309;    // "login of user failed"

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

// Recognises a stored value of the old reversible form: true when stored is the old form of the
// clear password. None is installed until the old form's transformation is: until then such
// values admit nobody. Returns the previous one.
using OdLegacyPasswordCheck = bool (*)(const OdString& clearPassword, const OdString& stored);
ODCORE_EXPORT OdLegacyPasswordCheck OdSetLegacyPasswordCheck(OdLegacyPasswordCheck check);

// The rights of the client of clientKey, collected again when invalidated since its log-in.
// 0 when they are in place; -2310 for a client that is not logged in; the collection's error.
ODCORE_EXPORT int OdLoadClientRights(OdLocalAdmin& admin, uint32_t clientKey);
