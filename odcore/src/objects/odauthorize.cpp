// The database handle's side of user authorization: whether it is on, switching it on with the
// administrator and the groups, and the current user.
#include <odcore/odadmin.h>
#include <odcore/odallset.h>
#include <odcore/odauth.h>
#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odinit.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odlockspec.h>
#include <odcore/odpassword.h>
#include <odcore/odrights.h>
#include <odcore/odtransaction.h>

#include "oduser_p.h"

#include <initializer_list>

namespace {

// Running-mode bits of the maintenance runs that open without log-in (reorganisation,
// reindexing).
constexpr uint16_t kMaintenanceRunning = 0x0002 | 0x0040;
constexpr int kNestedTransaction = -4012;  // "attempt to use nested transaction, ..."

// Releases the objects EnableAuthorization and CreateDefaultGroup made in memory.
void ForgetAll(std::initializer_list<OdObject*> objects) {
    for (OdObject* object : objects)
        if (object) object->Forget();
}

// Assigns the objects in order: the first error.
int AssignAll(OdBase* base, OdTransaction* trans, std::initializer_list<OdObject*> objects) {
    for (OdObject* object : objects)
        if (const int r = object->Assign(base, trans); r != 0) return r;
    return 0;
}

int AppendRight(OdUser& user, OdRight* right) {
    OdOnDemand reference(right, 0);
    return user.rights.Append(reference);
}

}  // namespace

int OdBase::AuthorizationEnabled() {
    if (IsMasterDict()) return 0;
    if (GetRunningMode() & kMaintenanceRunning) return 0;
    if (GetState() != OdOPENED) return OdERR_NOT_OPENED;
    OdUserAllSet extent(this);
    int r = extent.Seek(0, OdSTART);
    if (r == OdERR_END_OF_SET) r = 0;
    if (r == -2020 && IsDictionary()) {
        // A dictionary has no user classes: it answers 0 when its descriptions can be read.
        OdMetaTypeAllSet descriptions;
        int d = descriptions._Assign(this, nullptr);
        if (d == 0) d = descriptions.Seek(0, OdSTART);
        return d == 0 || d == OdERR_END_OF_SET ? 0 : r;
    }
    if (r < 0) return r;
    if (extent.GetNum() == 0) return 0;
    int found = 0;
    OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
    OdWatchSpec noWatch;
    OdObject* object = nullptr;
    r = extent.Get(object, 0, OdSTART, &noLock, &noWatch);
    while (r == 0) {
        found = dynamic_cast<OdIndividual*>(object) ? 1 : 0;
        object->Forget();
        if (found) break;
        r = extent.Get(object, 1, OdCURRENT, &noLock, &noWatch);
    }
    if (found) return 1;
    return r == OdERR_END_OF_SET ? 0 : r;
}

int OdBase::EnableAuthorization(const OdString& password, unsigned short read,
                                unsigned short write, unsigned short del) {
    MTXChecker writer("OdBase::EnableAuthorization", 1, this);
    OdAdmin* administration = GetAdmin();
    if (!administration || GetState() != OdOPENED) return OdERR_NOT_OPENED;
    if (administration->AuthorizationEnabled()) return OdERR_AUTHORIZATION_ON;
    if (password.IsEmpty()) return OdERR_PASSWORD_REQUIRED;
    if (static_cast<size_t>(password.Len()) * password.UnitSize() > OdPASSWORD_MAX_LENGTH)
        return OdERR_PASSWORD_TOO_LONG;

    OdRoot* root = ODAX() ? *ODAX() : nullptr;
    const OdTransactionBehavior behaviour =
        root ? root->GetTransactionBehavior() : OdHANDLE_TRANSACTIONS;
    OdTransaction* transaction = nullptr;
    const OdTransaction* previous = nullptr;
    bool swapped = false;
    if (behaviour != OdHANDLE_TRANSACTIONS) {
        transaction = CurrentTransaction();
        if (transaction && transaction->GetUseShadowIndexes() == 0 && transaction->GetLevel() > 0)
            return kNestedTransaction;
        if (behaviour == OdTHREAD_TRANSACTIONS && root) {
            previous = root->SetCurrentTransaction(transaction);
            swapped = true;
        }
    }
    OdTransaction* passed = behaviour == OdEXPLICIT_TRANSACTIONS ? transaction : nullptr;

    auto* group = new OdGroup(OdString("ODAXADMGROUP"), OdUSER_ADMIN_GROUP,
                              OdString("The ODAX Administrator Group"));
    auto* administrator = new OdIndividual(OdString("ODAXADM"), OdUSER_ADMINISTRATOR, password,
                                           OdString("The ODAX Administrator"));
    auto* onRights = new OdClassRight(group, OdRight::ClassIdentifier.GetLocalClassId(), 1, 1, 1);
    auto* onUsers = new OdClassRight(group, OdUser::ClassIdentifier.GetLocalClassId(), 1, 1, 1);

    int r = AssignAll(this, passed, {static_cast<OdObject*>(administrator), group, onRights, onUsers});
    if (r == 0) r = AppendRight(*group, onRights);
    if (r == 0) r = AppendRight(*group, onUsers);
    if (r == 0) r = administrator->AddToGroup(group);
    // Each object is stored by itself: the rights and the group first, so that the
    // administrator's memberships name stored objects.
    if (r >= 0) r = onRights->Store(OdFLAT);
    if (r >= 0) r = onUsers->Store(OdFLAT);
    if (r >= 0) r = group->Store(OdFLAT);
    if (r >= 0) r = administrator->Store(OdFLAT);
    // The default group is part of switching on: it is stored before the switch, while no
    // class rights are in force yet, by this step alone.
    if (r >= 0) {
        oduser::EnablingScope enabling;
        r = CreateDefaultGroup(read, write, del);
    }
    // Stores that wait in an open transaction level reach the data file with its commit: the
    // switch is written with them then, and taken back when that level aborts instead.
    if (r >= 0)
        r = administration->SetAuthorizationEnabledAfter(
            administrator->GetResource().GetTransactionResource());
    // The administrator just made with this password is the one logged in, with its rights
    // loaded like any other log-in's; an administration object without log-ins of its own (a
    // client's) only records the user.
    if (r >= 0) {
        if (auto* local = dynamic_cast<OdLocalAdmin*>(administration)) {
            OdInstallClientRightsSource();
            OdString clear(password);  // LogIn clears its copy
            r = local->LogIn(administrator->loginName, clear, nullptr);
        } else {
            r = administration->SetCurrentUser(administrator->loginName, administrator->userId);
        }
    }

    if (swapped) root->SetCurrentTransaction(previous);
    ForgetAll({static_cast<OdObject*>(onUsers), onRights, administrator, group});
    return r;
}

int OdBase::CreateDefaultGroup(unsigned short read, unsigned short write, unsigned short del) {
    OdRoot* root = ODAX() ? *ODAX() : nullptr;
    const bool explicitTransactions =
        root && root->GetTransactionBehavior() == OdEXPLICIT_TRANSACTIONS;
    OdTransaction* passed = explicitTransactions ? CurrentTransaction() : nullptr;
    auto* group = new OdGroup(OdString("OdDefault"), OdUSER_DEFAULT_GROUP,
                              OdString("Default Group for all ODAX Users"));
    auto* everything = new OdClassRight(group, OdClassId(0, 0), read, write, del);
    int r = AssignAll(this, passed, {static_cast<OdObject*>(group), everything});
    if (r == 0) r = AppendRight(*group, everything);
    if (r >= 0) r = everything->Store(OdFLAT);
    if (r >= 0) r = group->Store(OdFLAT);
    ForgetAll({static_cast<OdObject*>(everything), group});
    return r;
}

int OdBase::GetCurrentUser(OdString& loginName, int16_t& userId) {
    OdAdmin* administration = GetAdmin();
    if (!administration) return OdERR_NOT_OPENED;
    return administration->GetCurrentUser(loginName, userId);
}

int OdBase::GetCurrentUser(int16_t& userId) {
    OdAdmin* administration = GetAdmin();
    if (!administration) return OdERR_NOT_OPENED;
    return administration->GetCurrentUser(userId);
}
