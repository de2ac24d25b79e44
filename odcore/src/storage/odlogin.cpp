// Log-in of users: the current user of the administration object, the look-up and password check
// of a log-in, the failed-attempt delays, the collection of a user's rights from its individual
// and groups, log-out and invalidation, and the administrator check (see odauth.h, odrights.h).
#include <odcore/odadmin.h>
#include <odcore/odallset.h>
#include <odcore/odauth.h>
#include <odcore/odbase.h>
#include <odcore/odclientrights.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odlockspec.h>
#include <odcore/odobjmgr.h>
#include <odcore/odondemand.h>
#include <odcore/odpassword.h>
#include <odcore/odperslock.h>
#include <odcore/odrights.h>

#include <odbasics/odstream.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>

// The log-ins of one database: who is logged in under which client key, whether their rights
// records are in place, and the failed attempts per login name.
class OdLogInRegistry {
public:
    struct Client {
        OdString loginName;
        int16_t userId = 0;
        bool rightsLoaded = false;
    };
    struct Failures {
        int count = 0;
        int64_t notBefore = 0;
    };

    std::mutex mutex;
    std::map<uint32_t, Client> clients;
    std::map<std::string, Failures> failures;
    // Counts the invalidations: rights collected while it changed may be stale and do not count.
    uint64_t generation = 0;
};

namespace {

constexpr int kIllegalParam = -2002;
constexpr int kNoMemory = -2030;
constexpr int kCommServed = 2;

int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<OdLogInClock> logInClock{&SteadyMilliseconds};

// A name as the debug output may show it: printable characters only, cut to 64.
std::string Printable(const OdString& name) {
    std::string shown = name.StrGet() ? name.StrGet() : "";
    if (shown.size() > 64) shown.resize(64);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return shown;
}

// The entry of a class number in the collection list, made at the head when missing.
OdClientClassRight* EntryOf(OdClientClassRight*& list, uint16_t classNumber) {
    for (OdClientClassRight* entry = list; entry; entry = entry->next)
        if (entry->classNumber == classNumber) return entry;
    auto* entry = new (std::nothrow) OdClientClassRight(0, 0);
    if (!entry) return nullptr;
    entry->classNumber = classNumber;
    entry->next = list;
    list = entry;
    return entry;
}

// The collected rights of a user as the chain of client class entries the buckets keep: one
// entry per class number, with the class bits and an attribute entry for each attribute right.
int ToClientEntries(OdBase* base, const OdCollectedRights& collected, OdClientClassRight*& list) {
    list = nullptr;
    for (const OdCollectedClassRight& from : collected) {
        OdClientClassRight* entry = EntryOf(list, from.descId.GetClass());
        if (!entry) return kNoMemory;
        entry->rights = OdRightsMerge(entry->rights, from.rights);
        for (const OdCollectedAttributeRight& attribute : from.attributes) {
            OdAttributeRight right;
            right.rights = attribute.rights;
            right.descId = from.descId;
            right.scope = attribute.scope;
            right.memberpos = attribute.memberpos;
            right.typeId = attribute.typeId;
            right.from = attribute.from;
            right.to = attribute.to;
            if (const int r = OdAddAttributeRight(base, *entry, right); r != 0) return r;
        }
    }
    return 0;
}

void DeleteList(OdClientClassRight* list) {
    while (list) {
        OdClientClassRight* next = list->next;
        list->next = nullptr;
        delete list;
        list = next;
    }
}

// The log-in of a client keeps its password only as long as this object lives.
class ClearOnExit {
public:
    explicit ClearOnExit(OdString& password) : password(password) {}
    ~ClearOnExit() { OdPasswordClear(password); }
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;

private:
    OdString& password;
};

}  // namespace

OdLogInClock OdSetLogInClock(OdLogInClock clock) {
    return logInClock.exchange(clock ? clock : &SteadyMilliseconds);
}

// ---- log-in ----

int OdLocalAdmin::LogIn(const OdString& loginName, OdString& password, OdClientLogIn* client) {
    ClearOnExit clearPassword(password);
    if (!base) return OdERR_NO_DATABASE;
    if (!logIns) logIns = std::make_shared<OdLogInRegistry>();
    const bool remote = client != nullptr;
    const std::string nameKey = loginName.StrGet() ? loginName.StrGet() : "";
    const int64_t now = logInClock.load()();
    {
        std::lock_guard<std::mutex> lock(logIns->mutex);
        auto it = logIns->failures.find(nameKey);
        if (it != logIns->failures.end() && now < it->second.notBefore) {
            OdDebugOutput(("log-in of \"" + Printable(loginName) +
                           "\" refused: repeated failures, delay not yet passed\n")
                              .c_str());
            return OdERR_LOGIN_FAILED;
        }
    }

    OdIndividual* individual = nullptr;
    int r = 0;
    {
        // The users are read whatever the rights of whoever asks: in this call only.
        OdPrivilegedScope privileged;
        r = OdFindIndividual(base, loginName, individual);
    }
    if (r == 0 && password.StrGet() && std::strlen(password.StrGet()) > OdPASSWORD_MAX_LENGTH)
        r = OdERR_PASSWORD_TOO_LONG;
    if (r == 0) {
        const OdString& stored = individual->password;
        if (OdPasswordIsVerifier(stored)) {
            if (!OdPasswordVerify(password, stored)) r = OdERR_PASSWORD_INCORRECT;
        } else if (remote) {
            // A value of the old reversible form never admits a client.
            r = OdERR_PASSWORD_INCORRECT;
        } else {
            // It admits a local log-in with the clear password once, and is replaced by a
            // verifier in the same step.
            OdPrivilegedScope privileged;
            r = OdUpgradeLegacyPassword(*individual, password);
        }
    }

    const uint32_t key = remote ? client->number + 1 : OdLOCAL_CLIENT_KEY;
    uint64_t collectedAt = 0;
    if (r == 0) {
        {
            std::lock_guard<std::mutex> lock(logIns->mutex);
            collectedAt = logIns->generation;
        }
        // The client's earlier records go first; the new ones count only when all are in place.
        OdDetachRights(*this, key);
        r = LoadRights(individual, key);
        if (r != 0) {
            OdDetachRights(*this, key);
            // An earlier log-in of the client stands: its rights are collected again.
            std::lock_guard<std::mutex> lock(logIns->mutex);
            auto earlier = logIns->clients.find(key);
            if (earlier != logIns->clients.end()) earlier->second.rightsLoaded = false;
        }
    }
    if (r == 0) {
        // A stronger cost setting than the stored verifier's: renew it (a failure keeps the
        // old verifier, which still verifies).
        if (OdPasswordNeedsRehash(individual->password)) {
            OdString verifier;
            if (OdPasswordMakeVerifier(password, verifier) == 0) {
                individual->password = verifier;
                // Only the password changes: the stored object alone, so that nobody's rights
                // are collected again for it.
                OdPrivilegedScope privileged;
                individual->OdObject::Store(OdFLAT);
            }
        }
        std::lock_guard<std::mutex> lock(logIns->mutex);
        logIns->failures.erase(nameKey);
        OdLogInRegistry::Client& entry = logIns->clients[key];
        entry.loginName = individual->loginName;
        entry.userId = individual->userId;
        // Rights changed while they were collected: they are collected again when next asked.
        entry.rightsLoaded = logIns->generation == collectedAt;
        if (!entry.rightsLoaded) OdDetachRights(*this, key);
        if (remote) {
            client->loginName = individual->loginName;
            client->userId = individual->userId;
        } else {
            currentUserName = individual->loginName;
            currentUserId = individual->userId;
            if (lockManager) lockManager->SetLoggedInUser(individual->userId);
        }
    }
    if (individual) individual->Forget();
    if (r == 0) return 0;

    if (r == OdERR_LOGIN_NAME_NOT_FOUND || r == OdERR_PASSWORD_INCORRECT ||
        r == OdERR_USER_NOT_UNIQUE || r == OdERR_PASSWORD_TOO_LONG) {
        int failures = 0;
        {
            std::lock_guard<std::mutex> lock(logIns->mutex);
            OdLogInRegistry::Failures& entry = logIns->failures[nameKey];
            failures = ++entry.count;
            if (failures >= OdLOGIN_FREE_FAILURES) {
                const int doublings = std::min(failures - OdLOGIN_FREE_FAILURES, 20);
                entry.notBefore =
                    now + std::min(OdLOGIN_FIRST_DELAY_MS << doublings, OdLOGIN_MAX_DELAY_MS);
            }
        }
        OdDebugOutput(("log-in of \"" + Printable(loginName) + "\" failed (" +
                       std::to_string(failures) + " in a row)\n")
                          .c_str());
        // A client learns nothing about which names exist.
        if (remote) r = OdERR_LOGIN_FAILED;
    }
    return r;
}

int OdLocalAdmin::LogIn(const OdString& loginName, const OdString& password,
                        OdClientLogIn* client) {
    OdString clear(password);  // LogIn clears its buffer
    return LogIn(loginName, clear, client);
}

int OdLocalAdmin::LogOut(OdClientLogIn* client) {
    const uint32_t key = client ? client->number + 1 : OdLOCAL_CLIENT_KEY;
    bool known = false;
    if (logIns) {
        std::lock_guard<std::mutex> lock(logIns->mutex);
        known = logIns->clients.erase(key) != 0;
    }
    OdDetachRights(*this, key);
    if (client) {
        client->loginName = OdString();
        client->userId = OdUSER_NONE;
    } else {
        currentUserName = OdString();
        currentUserId = OdUSER_NONE;
        if (lockManager) lockManager->SetLoggedInUser(OdUSER_NONE);
    }
    return known ? 0 : OdERR_NOT_LOGGED_IN;
}

int OdLocalAdmin::LoadRights(OdIndividual* individual, uint32_t clientKey) {
    if (!individual || clientKey == 0) return kIllegalParam;
    OdCollectedRights collected;
    int r = 0;
    {
        OdPrivilegedScope privileged;
        r = individual->AccumulateRights(collected);
    }
    OdClientClassRight* list = nullptr;
    if (r == 0) r = ToClientEntries(base, collected, list);
    if (r != 0) {
        DeleteList(list);
        return r;
    }
    return OdAttachRights(*this, list, clientKey);
}

void OdLocalAdmin::InvalidateRights() {
    if (!logIns) return;
    std::lock_guard<std::mutex> lock(logIns->mutex);
    ++logIns->generation;
    for (auto& [key, client] : logIns->clients) {
        OdDetachRights(*this, key);
        client.rightsLoaded = false;
    }
}

int OdLoadClientRights(OdLocalAdmin& admin, uint32_t clientKey) {
    OdLogInRegistry* registry = admin.GetLogIns();
    if (!registry) return OdERR_NO_RIGHT;
    int16_t userId = 0;
    uint64_t collectedAt = 0;
    {
        std::lock_guard<std::mutex> lock(registry->mutex);
        auto it = registry->clients.find(clientKey);
        if (it == registry->clients.end()) return OdERR_NO_RIGHT;
        if (it->second.rightsLoaded) return 0;
        userId = it->second.userId;
        collectedAt = registry->generation;
    }
    OdUser* user = nullptr;
    int r = 0;
    {
        OdPrivilegedScope privileged;
        r = OdFindUser(admin.GetBase(), userId, user);
    }
    // The user is gone, no longer unique or no individual: nothing is granted.
    auto* individual = dynamic_cast<OdIndividual*>(user);
    if (r != 0 || !individual) r = OdERR_NO_RIGHT;
    if (r == 0) r = admin.LoadRights(individual, clientKey);
    if (user) user->Forget();
    if (r != 0) {
        OdDetachRights(admin, clientKey);
        return r;
    }
    std::lock_guard<std::mutex> lock(registry->mutex);
    auto it = registry->clients.find(clientKey);
    if (it == registry->clients.end() || registry->generation != collectedAt) {
        // Logged out or invalidated meanwhile: what was collected does not stand.
        OdDetachRights(admin, clientKey);
        return OdERR_NO_RIGHT;
    }
    it->second.rightsLoaded = true;
    return 0;
}

// ---- the administrator check ----

int OdCheckAdministrator(OdBase* base) {
    if (!base) return kIllegalParam;
    OdAdmin* admin = base->GetAdmin();
    OdObjMgr* locks = admin ? admin->GetLockManager() : nullptr;
    if (!admin || !(admin->AuthorizationEnabled() || (locks && locks->IsAuthorizationEnabled())))
        return 0;
    // Deny by default: the administrators' own numbers, or an individual of the administrator
    // group (directly or through its groups).
    const int16_t user = OdCheckOutUserId(base);
    if (user == OdUSER_ADMINISTRATOR || user == OdUSER_ADMIN_GROUP) return 0;
    if (user == OdUSER_NONE || user == OdUSER_ANY) return OdERR_NO_RIGHT;
    int member = 0;
    {
        OdPrivilegedScope privileged;
        member = OdIsMemberOf(base, user, OdUSER_ADMIN_GROUP);
    }
    return member == 1 ? 0 : OdERR_NO_RIGHT;
}
