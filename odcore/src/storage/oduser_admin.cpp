// The administration object's side of user authorization: the current user of this process and
// the authorization flag, kept in memory and, for a database on its own data file, in the root
// record.
#include <odcore/odadmin.h>
#include <odcore/odauth.h>
#include <odcore/odbase.h>
#include <odcore/odlockspec.h>
#include <odcore/odobjmgr.h>
#include <odcore/odrootblock.h>
#include <odcore/odtransaction.h>

int OdAdmin::SetCurrentUser(const OdString& name, int16_t id) {
    if (!AuthorizationEnabled()) return OdERR_AUTHORIZATION_OFF;
    // A served database learns its clients' users from their log-ins only.
    if (base && base->GetCommMode() == OdCM_SERVER) return OdERR_NO_RIGHT;
    std::lock_guard<std::mutex> guard(userSection);
    currentUserName = name;
    currentUserId = id;
    // The lock manager's locks and check-outs carry the user.
    if (lockManager) lockManager->SetLoggedInUser(id);
    return 0;
}

int OdAdmin::GetCurrentUser(OdString& name, int16_t& id) const {
    std::lock_guard<std::mutex> guard(userSection);
    if (!AuthorizationEnabled()) {
        name = currentUserName;
        id = currentUserId;
        return 0;
    }
    if (currentUserId == OdUSER_NONE || currentUserId == OdUSER_ANY) {
        name = OdString();
        id = OdUSER_NONE;
        return OdERR_NOT_LOGGED_IN;
    }
    name = currentUserName;
    id = currentUserId;
    return 0;
}

int OdAdmin::LogIn(const OdString&, const OdString&, OdClientLogIn*) { return OdERR_LOGIN_FAILED; }

int OdAdmin::GetCurrentUser(int16_t& id) const {
    OdString name;
    return GetCurrentUser(name, id);
}

int OdAdmin::ClearCurrentUser() {
    std::lock_guard<std::mutex> guard(userSection);
    currentUserName = OdString();
    currentUserId = OdUSER_NONE;
    if (lockManager) lockManager->SetLoggedInUser(OdUSER_NONE);
    return 0;
}

int OdAdmin::SetAuthorizationEnabled() {
    flags |= OdADMIN_AUTHORIZATION;
    if (lockManager) lockManager->SetAuthorizationEnabled(true);
    return 0;
}

int OdLocalAdmin::SetAuthorizationEnabled() {
    OdRootBlock* root = GetRootBlock();
    if (root && !(root->flags & OdROOT_AUTHORIZATION)) {
        root->flags |= OdROOT_AUTHORIZATION;
        const int r = root->Save();
        if (r < 0) {
            root->flags = static_cast<uint16_t>(root->flags & ~OdROOT_AUTHORIZATION);
            return r;
        }
    }
    return OdAdmin::SetAuthorizationEnabled();
}

int OdAdmin::SetAuthorizationEnabledAfter(const OdTransactionResource* resource) {
    // Stores at an open level reach the data file only with the outermost commit: a flag
    // written before would outlive an abort, or a process that ends first, and refuse every
    // later log-in for want of the administrator.
    if (!resource || resource->GetLevel() <= 0) return SetAuthorizationEnabled();
    flags |= OdADMIN_AUTHORIZATION;
    if (lockManager) lockManager->SetAuthorizationEnabled(true);
    pendingAuthorization = resource;
    pendingAuthorizationLevel = resource->GetLevel();
    return 0;
}

int OdAdmin::TransactionLevelEnded(const OdTransactionResource* resource, int level,
                                   bool committed) {
    if (!resource || resource != pendingAuthorization || level >= pendingAuthorizationLevel)
        return 0;
    if (committed && level > 0) {
        // Committed into the enclosing level: the users wait there now.
        pendingAuthorizationLevel = level;
        return 0;
    }
    pendingAuthorization = nullptr;
    pendingAuthorizationLevel = 0;
    if (!committed) {
        WithdrawAuthorization();
        return 0;
    }
    // The flag is on in memory already; this writes the root record as well.
    const int r = SetAuthorizationEnabled();
    if (r < 0) WithdrawAuthorization();
    return r;
}

void OdAdmin::WithdrawAuthorization() {
    flags = static_cast<uint16_t>(flags & ~OdADMIN_AUTHORIZATION);
    if (lockManager) lockManager->SetAuthorizationEnabled(false);
    // Back to how it was before the switch: the "any user" of a database without authorization.
    std::lock_guard<std::mutex> guard(userSection);
    currentUserName = OdString();
    currentUserId = OdUSER_ANY;
    if (lockManager) lockManager->SetLoggedInUser(OdUSER_ANY);
}

void OdLocalAdmin::WithdrawAuthorization() {
    LogOut(nullptr);
    OdAdmin::WithdrawAuthorization();
}
