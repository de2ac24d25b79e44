// Empty copies of a database: a new database of the same dictionary that knows the same other
// databases, hands out object ids above the ones of the database it was made from and has the
// same users. Clone makes one and lets it go; workspaces are made the same way and keep it open
// a little longer.
#include <odcore/odbase.h>

#include <odcore/odadmin.h>
#include <odcore/odlockspec.h>
#include <odcore/odchecker.h>
#include <odcore/odclassdict.h>
#include <odcore/odexcept.h>
#include <odcore/odfootprint.h>
#include <odcore/odinit.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odmgr.h>
#include <odcore/odpassword.h>

#include "odbasenames.h"
#include "odstorednames.h"

namespace {

constexpr unsigned short kDirectoryNoLock = 0x03F7;
// Transfer flags of a user or right copied into the new database: keep its identity and its
// database number, and leave the object in memory with this database (a copy).
constexpr unsigned short kCopyUser = 0x0001 | 0x0040 | 0x0080;
constexpr int kEndOfSet = -2005;

OdRoot* Root() {
    OdRoot** cell = OdBase::ODAX();
    return cell ? *cell : nullptr;
}

// The server a copy is made on: this database's (1), this process (0), else the dictionary's.
OdString CopyServer(const OdBase& base, OdCreateLocation where, OdClassDict* dictionary) {
    if (where == OdCREATE_ON_SERVER) return base.GetServer();
    if (where == OdCREATE_LOCAL) return OdString("LOCAL");
    return dictionary ? dictionary->GetServer() : OdString("LOCAL");
}

// A user's stored password reaches another database only as a verifier of ours: any other value
// (the old form, something damaged) is emptied there, so that the user cannot log in with it.
int KeepVerifiersOnly(OdBase* copy) {
    OdUserAllSet users(copy);
    const long count = static_cast<long>(users.GetNum());
    int r = 0;
    for (long i = 0; i < count && r >= 0; ++i) {
        OdUser* user = nullptr;
        r = users.Get(user, i, OdSTART);
        if (r < 0 || !user) break;
        if (auto* individual = dynamic_cast<OdIndividual*>(user);
            individual && !individual->password.IsEmpty() &&
            !OdPasswordIsVerifier(individual->password)) {
            individual->password = OdString();
            r = individual->OdObject::Store(OdFLAT);
        }
        users.Unget(user);
    }
    return r == kEndOfSet ? 0 : r;
}

// Copies object into the new database, flat: the identity is kept, so the references among
// users, groups and rights stay right without loading what they name.
int CopyFlat(OdObject* object, OdMgr* target, OdFootPrintList& footprints) {
    return target->Transfer(object, OdFLAT, &footprints, kCopyUser, nullptr, nullptr);
}

// Copies the rights of a user: 0 or the first error.
int CopyRights(OdUser* user, OdMgr* target, OdFootPrintList& footprints) {
    OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
    OdWatchSpec noWatch;
    int r = 0;
    for (long pos = 0; r >= 0; ++pos) {
        OdObject* right = nullptr;
        r = user->rights.Get(right, pos, OdSTART, &noLock, &noWatch);
        if (r != 0 || !right) break;
        r = CopyFlat(right, target, footprints);
        // A loaded right holds its owner through its pointer member: both go back together
        // unless someone else holds the owner.
        if (right->ForgetCycle(OdNO_ONDEMAND) < 0) right->Forget();
    }
    return r == kEndOfSet ? 0 : r;
}

// Copies every user, group and right of from into the new database; the first error.
int CopyUsers(OdBase* from, OdBase* copy) {
    OdMgr* target = copy->GetMgr();
    if (!target) return OdERR_NOT_OPENED;
    OdFootPrintList footprints;
    OdUserAllSet users(from);
    const long count = static_cast<long>(users.GetNum());
    int r = 0;
    for (long i = 0; i < count && r >= 0; ++i) {
        OdUser* user = nullptr;
        r = users.Get(user, i, OdSTART);
        if (r < 0 || !user) break;
        r = CopyFlat(user, target, footprints);
        if (r >= 0) r = CopyRights(user, target, footprints);
        users.Unget(user);
    }
    if (r == kEndOfSet) r = 0;
    if (r >= 0) {
        const int kept = KeepVerifiersOnly(copy);
        if (kept < 0) r = kept;
    }
    return r;
}

// Removes a database made by CreateCopy that did not come out right.
void DeleteDatabase(const OdString& server, const OdString& name) {
    OdBase remover;
    if (remover.Connect(server) != 0) return;
    remover.Delete(name, 0);
    remover.DisConnect();
}

}  // namespace

int OdBase::Clone(const OdString& name, OdCreateLocation where, OdParameterList* parameters) {
    MTXChecker lock("OdBase::Clone", 1, this);
    OdBase* copy = nullptr;
    int r = CreateCopy(name, where, &copy, parameters);
    if (r >= 0) {
        const int released = ReleaseCopy(&copy);
        if (released != 0) r = released;
    }
    return r;
}

int OdBase::CreateCopy(const OdString& name, OdCreateLocation where, OdBase** newHandle,
                       OdParameterList* parameters) {
    if (!newHandle) return OdERR_ILLEGAL_PARAM;
    *newHandle = nullptr;
    if (except) except->EnableFurtherEvents();
    if (state != OdOPENED || !admin) return OdERR_NOT_OPENED;
    OdClassDict* dictionary = GetDictionary();
    if (!dictionary) return OdERR_NO_DATABASE;
    if (name.IsEmpty()) return OdERR_ILLEGAL_PARAM;
    OdRoot* root = Root();
    if (!root) return OdERR_NOT_INITIALIZED;

    const OdCreateLocation dictionaryLocation =
        (where == OdCREATE_LOCAL || (where == OdCREATE_ON_SERVER && commMode == OdCM_LOCAL))
            ? OdCREATE_LOCAL
            : OdCREATE_ON_SERVER;
    int r = dictionary->CreateDatabase(name, dictionaryLocation, parameters);
    // Nothing was made: whatever holds that name stays as it is.
    if (r < 0) return r;
    const OdString server = CopyServer(*this, where, dictionary);

    OdBase* copy = nullptr;
    int s = 0;
    r = root->GetBase(server, name, 0, copy, 2, dictionary);
    if (r < 0) {
        // The handle that did not open is the caller's to give back.
        root->UngetBase(copy);
        copy = nullptr;
    } else {
        r = baseDirectory.SaveToBase(copy, kDirectoryNoLock);
        if (r == 0) r = copy->GetBaseDirectory().LoadFromBase(copy, kDirectoryNoLock);
        OdObjId first = admin->GetNextSurr();
        OdAdmin* copyAdmin = copy->GetAdmin();
        s = copyAdmin ? copyAdmin->SetFirstUserSurr(first) : OdERR_NOT_OPENED;
        // Password verifiers go only where this process already sends its own requests.
        const bool trusted =
            IsTrustedServer(server, *this) || OdSameName(server, dictionary->GetServer());
        if (r >= 0 && trusted) {
            r = CopyUsers(this, copy);
            // The users copied are enforced there as here.
            if (r >= 0 && admin->AuthorizationEnabled() && copyAdmin)
                r = copyAdmin->SetAuthorizationEnabled();
        }
    }
    if (r < 0 || s < 0) {
        // The new handle goes back first: a database still open cannot be deleted.
        if (copy) ReleaseCopy(&copy);
        DeleteDatabase(server, name);
        return r < 0 ? r : s;
    }
    *newHandle = copy;
    return s;
}

int OdBase::ReleaseCopy(OdBase** newHandle) {
    if (!newHandle || !*newHandle) return 0;
    OdRoot* root = Root();
    const int r = root ? root->UngetBase(*newHandle) : 0;
    *newHandle = nullptr;
    return r > 0 ? 0 : r;
}
