// Users, individuals and groups as stored objects: the rules of their first store (numbering,
// unique login names and ids, the default group), the deletion of the last individual, group
// memberships and passwords. A password member holds a verifier (odpassword.h), never the
// password; clear passwords pass through here only to be verified or turned into verifiers.
#include "oduser_p.h"

#include <odcore/odadmin.h>
#include <odcore/odauth.h>
#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odcompareobj.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odlockspec.h>
#include <odcore/odondemand.h>
#include <odcore/odpassword.h>

#include <odcore/odbuffer.h>
#include <odcore/odclassdict.h>
#include <odcore/odmeta.h>
#include <odcore/odrootblock.h>

#include <algorithm>
#include <map>
#include <vector>

#include "odreorg_p.h"

namespace {

thread_local int enablingDepth = 0;

// The users that may be stored while authorization is off.
bool MayStoreWithoutAuthorization(int16_t id) {
    return id == OdUSER_ADMINISTRATOR || id == OdUSER_ADMIN_GROUP ||
           (id == OdUSER_DEFAULT_GROUP && enablingDepth > 0);
}

// A fetch refused for want of rights reads as "no permission" of the user management.
int MapFetchError(int r) {
    return r == OdWARN_INACCESSIBLE_OBJECTS || r == OdERR_NO_RIGHT ? OdERR_NO_RIGHT : r;
}

// Whether the records of a class number hold users: OdUser's own class or one derived from it.
// The answer is remembered per class number for the length of one walk.
class UserClasses {
public:
    explicit UserClasses(OdClassDict* dictionary) : dictionary(dictionary) {}
    bool Holds(uint16_t classNumber) {
        const auto known = answers.find(classNumber);
        if (known != answers.end()) return known->second;
        const OdClassId& user = OdUser::ClassIdentifier.GetLocalClassId();
        bool holds = classNumber == user.GetClass();
        OdMetaType* found = nullptr;
        if (!holds && dictionary->GetDescById(found, classNumber) == 0 && found) {
            OdMetaClass* cls = found->AsMetaClass();
            OdMetaType* userDesc = nullptr;
            if (cls && dictionary->GetNewestDesc(userDesc, user.GetClass()) == 0 && userDesc)
                holds = cls->IsDerivedFrom(userDesc->descid) == 1;
        }
        answers.emplace(classNumber, holds);
        return holds;
    }

private:
    OdClassDict* dictionary;
    std::map<uint16_t, bool> answers;
};

// The users of a database open without its index file (the read-only look of a maintenance run
// at a database whose objects.idx is missing): the data file's records are read in file order,
// and each record of a user class is loaded from its position. Nothing is written, and no index
// is asked: the extent is what is missing.
int WalkUsersInDataFile(OdBase* base, const std::function<int(OdUser&)>& visit) {
    auto* local = dynamic_cast<OdLocalAdmin*>(base->GetAdmin());
    OdRootBlock* root = local ? local->GetRootBlock() : nullptr;
    DODO* file = root ? root->GetFile() : nullptr;
    OdClassDict* dictionary = base->GetDictionary();
    if (!file || !dictionary) return OdERR_NOT_ASSIGNED;
    UserClasses users(dictionary);
    OdRecordReader reader;
    const uint16_t headerLength = local->GetRecordHeaderLength();
    OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
    OdWatchSpec noWatch;
    uint32_t walking = 0;
    int r = OdFirstRecord(file, walking);
    if (r < 0) return r == OdBLK_END_OF_FILE ? 0 : r;
    for (uint32_t previous = walking;; previous = walking) {
        uint32_t position = 0;
        r = OdStepRecord(file, walking, position);
        if (r == OdBLK_END_OF_FILE) return 0;
        if (r < 0) return r;
        // A step that does not move forward would walk a damaged file for ever.
        if (position <= previous) return OdERR_BUFFER_CORRUPT;
        if (root->IsRootRecord(position)) continue;
        uint32_t total = 0;
        if ((r = reader.Read(file, position, total)) != 0) return r;
        uint16_t classNumber = 0, classVersion = 0;
        OdRef stored;
        if (!reader.Header(headerLength, total, classNumber, classVersion, stored)) continue;
        if (!users.Holds(classNumber)) continue;
        OdObjId id = stored.GetObjId();
        id.SetBlock(position);
        OdOnDemand reference(OdRef(id, 0, OdClassId(classNumber, classVersion)), base);
        OdObject* object = nullptr;
        r = reference.Get(object, &noLock, &noWatch);
        if (r != 0) return MapFetchError(r);
        auto* user = dynamic_cast<OdUser*>(object);
        const int answer = user ? visit(*user) : 0;
        object->Forget();
        if (answer != 0) return answer;
    }
}

}  // namespace

namespace oduser {

EnablingScope::EnablingScope() { ++enablingDepth; }
EnablingScope::~EnablingScope() { --enablingDepth; }
bool EnablingScope::Active() { return enablingDepth > 0; }

bool AuthorizationOn(const OdBase* base) {
    const OdAdmin* admin = base ? base->GetAdmin() : nullptr;
    return admin && admin->AuthorizationEnabled();
}

void InvalidateLogIns(OdBase* base) {
    auto* local = base ? dynamic_cast<OdLocalAdmin*>(base->GetAdmin()) : nullptr;
    if (local) local->InvalidateRights();
}

int WalkUsers(OdBase* base, const std::function<int(OdUser&)>& visit) {
    if (!base) return OdERR_NOT_ASSIGNED;
    if (base->OpenWithoutIndexFile()) return WalkUsersInDataFile(base, visit);
    OdUserAllSet extent(base);
    OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
    OdWatchSpec noWatch;
    OdObject* object = nullptr;
    int r = extent.Get(object, 0, OdSTART, &noLock, &noWatch);
    while (r == 0) {
        auto* user = dynamic_cast<OdUser*>(object);
        const int answer = user ? visit(*user) : 0;
        object->Forget();
        object = nullptr;
        if (answer != 0) return answer;
        r = extent.Get(object, 1, OdCURRENT, &noLock, &noWatch);
    }
    return r == OdERR_END_OF_SET ? 0 : MapFetchError(r);
}

}  // namespace oduser

// ---- users ----------------------------------------------------------------------------------

OdUser::OdUser(const OdString& login, int16_t id, const OdString& real)
    : userId(id), loginName(login), realName(real), memberOf(OdCSET), rights(OdCSET) {}

int OdUser::CheckNewUser() {
    const bool numbering = userId == 0;
    bool nameTaken = false;
    bool any = false;
    int16_t highest = 0;
    std::vector<int16_t> ids;
    int r = oduser::WalkUsers(GetBase(), [&](OdUser& user) {
        if (user.GetObjId() == GetObjId()) return 0;
        any = true;
        highest = std::max(highest, user.userId);
        ids.push_back(user.userId);
        if (user.loginName == loginName) nameTaken = true;
        return 0;
    });
    if (r < 0) return r;
    if (numbering) {
        if (!any) return OdERR_END_OF_SET;
        // Numbers follow the highest one stored; 1 stays the default group's.
        const int next = std::max<int>(highest, OdUSER_DEFAULT_GROUP) + 1;
        if (next > INT16_MAX) return OdERR_USER_NOT_UNIQUE;
        userId = static_cast<int16_t>(next);
    }
    if (nameTaken || std::find(ids.begin(), ids.end(), userId) != ids.end()) {
        if (numbering) userId = 0;
        return OdERR_USER_NOT_UNIQUE;
    }
    return 0;
}

int OdUser::Store(OdDepthMode depth) {
    OdBase* base = GetBase();
    if (!base || !IsIdentified()) return OdERR_NOT_ASSIGNED;
    if (!oduser::AuthorizationOn(base) && !MayStoreWithoutAuthorization(userId))
        return OdERR_AUTHORIZATION_OFF;
    MTXChecker writer("OdUser::Store", 1, base);
    const bool numbering = !IsStored() && userId == 0;
    int r = IsStored() ? 0 : CheckNewUser();
    if (r >= 0) r = OdObject::Store(depth);
    if (r < 0 && numbering) userId = 0;
    if (r >= 0) oduser::InvalidateLogIns(base);
    return r;
}

int OdUser::Delete(OdDepthMode depth) {
    const int r = OdObject::Delete(depth);
    if (r >= 0) oduser::InvalidateLogIns(GetBase());
    return r;
}

int OdUser::AddToGroup(OdGroup* group) {
    if (!group) return OdERR_NO_VALID_REFERENCE;
    MTXChecker writer("OdUser::AddToGroup", 1, GetBase());
    if (group->IsMember(this)) return 0;
    int r = group->AddMember(this);
    if (r != 0) return r;
    OdOnDemand reference(group, 0);
    r = memberOf.Append(reference);
    if (r < 0) group->DeleteMember(this);
    return r;
}

int OdUser::RemoveFromGroup(OdGroup* group) {
    if (!group) return OdERR_NO_VALID_REFERENCE;
    MTXChecker writer("OdUser::RemoveFromGroup", 1, GetBase());
    int r = memberOf.Find(group);
    if (r != 0) return r;
    r = group->DeleteMember(this);
    if (r == 0 || r == OdERR_KEY_NOT_FOUND) {
        // The group may not list the user (a membership half-made elsewhere): it leaves anyway.
        memberOf.Find(group);
        r = memberOf.Delete();
    }
    return r;
}

bool OdUser::IsInGroup(OdGroup* group) { return group && group->IsMember(this); }

// ---- groups ---------------------------------------------------------------------------------

OdGroup::OdGroup(const OdString& login, int16_t id, const OdString& real)
    : OdUser(login, id, real), members(OdCSET) {}

int OdGroup::AddMember(OdUser* user) {
    if (!user) return OdERR_NO_VALID_REFERENCE;
    if (IsMember(user)) return OdERR_ALREADY_MEMBER;
    OdOnDemand reference(user, 0);
    return members.Append(reference);
}

int OdGroup::DeleteMember(OdUser* user) {
    if (!user) return OdERR_NO_VALID_REFERENCE;
    MTXChecker writer("OdGroup::DeleteMember", 1, GetBase());
    const int r = members.Find(user);
    return r != 0 ? r : members.Delete();
}

bool OdGroup::IsMember(OdUser* user) { return user && members.Find(user) == 0; }

// ---- individuals ----------------------------------------------------------------------------

OdIndividual::OdIndividual(const OdString& login, int16_t id, const OdString& clear,
                           const OdString& real)
    : OdUser(login, id, real) {
    if (!clear.IsEmpty()) passwordError = OdPasswordMakeVerifier(clear, password);
}

bool OdIndividual::IsPassword(const OdString& clear) const {
    return OdPasswordVerify(clear, password);
}

int OdIndividual::SetPassword(const OdString& oldPassword, const OdString& newPassword) {
    if (static_cast<size_t>(newPassword.Len()) * newPassword.UnitSize() > OdPASSWORD_MAX_LENGTH)
        return OdERR_PASSWORD_TOO_LONG;
    if (!password.IsEmpty() && !IsPassword(oldPassword)) return OdERR_PASSWORD_INCORRECT;
    if (newPassword.IsEmpty()) {
        password = OdString();
        passwordError = 0;
        return 0;
    }
    OdString verifier;
    const int r = OdPasswordMakeVerifier(newPassword, verifier);
    if (r != 0) return r;
    password = verifier;
    passwordError = 0;
    return 0;
}

int OdIndividual::Store(OdDepthMode depth) {
    OdBase* base = GetBase();
    if (!base || !IsIdentified()) return OdERR_NOT_ASSIGNED;
    if (passwordError != 0) return passwordError;
    if (password.IsEmpty()) return OdERR_PASSWORD_REQUIRED;
    if (!oduser::AuthorizationOn(base) && !MayStoreWithoutAuthorization(userId))
        return OdERR_AUTHORIZATION_OFF;
    MTXChecker writer("OdIndividual::Store", 1, base);
    if (IsStored()) {
        const int stored = OdObject::Store(depth);
        if (stored >= 0) oduser::InvalidateLogIns(base);
        return stored;
    }

    // The checks come before the default group learns of the individual, so that a refused
    // individual never appears among its members.
    const bool numbering = userId == 0;
    int r = CheckNewUser();
    OdGroup* joined = nullptr;
    if (r >= 0 && memberOf.GetNum() == 0) {
        OdUser* found = nullptr;
        r = OdFindUser(base, OdUSER_DEFAULT_GROUP, found);
        if (r == OdERR_LOGIN_NAME_NOT_FOUND) r = OdERR_END_OF_SET;
        auto* group = r == 0 ? dynamic_cast<OdGroup*>(found) : nullptr;
        if (r == 0 && !group) r = OdERR_END_OF_SET;  // user 1 is no group
        if (r == 0) r = AddToGroup(group);
        if (r == 0) r = group->Store(OdFLAT);
        if (r >= 0) joined = group;
        else if (group) RemoveFromGroup(group);
        if (found && !joined) found->Forget();
    }
    if (r >= 0) r = OdObject::Store(depth);
    if (r < 0 && joined) {
        // The individual did not come: the group forgets it again.
        RemoveFromGroup(joined);
        joined->Store(OdFLAT);
    }
    if (joined) joined->Forget();
    if (r < 0 && numbering) userId = 0;
    if (r >= 0) oduser::InvalidateLogIns(base);
    return r;
}

int OdIndividual::Delete(OdDepthMode depth) {
    OdBase* base = GetBase();
    if (!base || !IsIdentified()) return OdERR_NOT_ASSIGNED;
    MTXChecker writer("OdIndividual::Delete", 1, base);
    int individuals = 0;
    int r = oduser::WalkUsers(base, [&](OdUser& user) {
        if (dynamic_cast<OdIndividual*>(&user)) ++individuals;
        return 0;
    });
    if (r < 0) return r;
    const bool last = individuals == 1 && IsStored();
    if (!last) {
        r = OdObject::Delete(depth);
        if (r >= 0) oduser::InvalidateLogIns(base);
        return r;
    }

    // The last individual takes every user and group with it, in one transaction.
    r = base->_BeginTransaction();
    if (r < 0) return r;
    r = OdObject::Delete(depth);
    if (r >= 0) {
        // Gathered first: inside a transaction the deletions wait for the commit, so the extent
        // still shows what was deleted.
        std::vector<OdUser*> others;
        r = oduser::WalkUsers(base, [&](OdUser& user) {
            if (!(user.GetObjId() == GetObjId())) {
                user.Remember();
                others.push_back(&user);
            }
            return 0;
        });
        for (OdUser* user : others) {
            if (r >= 0) r = user->OdObject::Delete(OdSHALLOW);
            user->Forget();
        }
    }
    const int end = r >= 0 ? base->_CommitTransaction() : base->_AbortTransaction();
    if (r >= 0 && end >= 0) oduser::InvalidateLogIns(base);
    return r >= 0 ? end : r;
}

// ---- the extent of the users ----------------------------------------------------------------

const OdClassIdentifier OdUserAllSet::ClassIdentifier(0, 76, nullptr);

OdUserAllSet::~OdUserAllSet() = default;

const OdClassIdentifier& OdUserAllSet::GetDescIdentifier() const {
    return OdUser::ClassIdentifier;
}

int OdUserAllSet::Get(OdUser*& user, long pos, OdSeekMode mode, OdLockSpec* lock,
                      OdWatchSpec* watch) {
    user = nullptr;
    OdObject* object = nullptr;
    const int r = OdAllSet::Get(object, pos, mode, lock, watch);
    if (r != 0) return r;
    user = dynamic_cast<OdUser*>(object);
    if (!user && object) {
        object->Forget();
        return OdERR_NOT_DERIVED;
    }
    return 0;
}
