// A database of the object-manager tests whose users, groups and rights are stored objects,
// made the way an administrator makes them: authorization is switched on with the administrator
// "ODAXADM" (password "secret"), who is logged in and stores the other users and their rights;
// the database is then opened again with a scripted user-name function. The log-in clock is a
// counter of the test's own, so that no delay is ever waited for. The verifier of "secret" given
// to the other users is made once per process (each costs a deliberate fraction of a second).
#pragma once

#include <odcore/odadmin.h>
#include <odcore/odauth.h>
#include <odcore/odbucket.h>
#include <odcore/odinit.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odpassword.h>
#include <odcore/odrights.h>
#include <odcore/odrootblock.h>

#include <deque>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "objectstoretest.h"

namespace logintest {

inline int64_t clockNow = 0;
inline int64_t FakeClock() { return clockNow; }

// The user-name function: answers with the name and password set here.
inline std::string askedName;
inline std::string askedPassword;
inline int askedAnswer = 1;
inline std::deque<int> scriptedAnswers;  // answered first, one an ask, before askedAnswer
inline int asks = 0;
inline int Answer(OdString& user, OdString& password, int) {
    ++asks;
    if (!scriptedAnswers.empty()) {
        const int answer = scriptedAnswers.front();
        scriptedAnswers.pop_front();
        user = OdString(askedName.c_str());
        password = OdString(askedPassword.c_str());
        return answer;
    }
    user = OdString(askedName.c_str());
    password = OdString(askedPassword.c_str());
    return askedAnswer;
}
inline void NoPause(int) {}

// The verifier of "secret", made once.
inline const OdString& SecretVerifier() {
    static const OdString verifier = [] {
        OdString made;
        OdPasswordMakeVerifier(OdString("secret"), made);
        return made;
    }();
    return verifier;
}

}  // namespace logintest

class LogInTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        logintest::clockNow = 0;
        logintest::asks = 0;
        logintest::askedAnswer = 1;
        logintest::scriptedAnswers.clear();
        previousClock = OdSetLogInClock(&logintest::FakeClock);
        previousBackOff = OdBase::SetLogInBackOff(&logintest::NoPause);
        previousAsk = (*OdRoot::RootCell())->SetUserNameFunction(&logintest::Answer);
        OdInstallClientRightsSource();
    }
    void TearDown() override {
        ReleaseMade();
        OdSetLogInClock(previousClock);
        OdBase::SetLogInBackOff(previousBackOff);
        if (OdRoot* root = *OdRoot::RootCell()) root->SetUserNameFunction(previousAsk);
        ObjectStoreTest::TearDown();
    }

    OdLocalAdmin* Local() { return dynamic_cast<OdLocalAdmin*>(base.GetAdmin()); }

    // Stores a group or an individual (verifier: the stored password) that belongs to groups.
    template <class T>
    T* User(int16_t id, const char* name, std::initializer_list<OdGroup*> groups,
            const OdString& verifier = OdString()) {
        T* user = New<T>();
        user->userId = id;
        user->loginName = OdString(name);
        for (OdGroup* group : groups) EXPECT_EQ(user->memberOf.Append(group), 0);
        if constexpr (std::is_same_v<T, OdIndividual>) user->password = verifier;
        EXPECT_EQ(user->Store(OdFLAT), 0);
        made.push_back(user);
        return user;
    }
    OdIndividual* Individual(int16_t id, const char* name, std::initializer_list<OdGroup*> groups,
                             const OdString& verifier = logintest::SecretVerifier()) {
        return User<OdIndividual>(id, name, groups, verifier);
    }
    OdGroup* Group(int16_t id, const char* name, std::initializer_list<OdGroup*> groups = {}) {
        return User<OdGroup>(id, name, groups);
    }
    // Gives user a class right on a class number (0: every class).
    void Grant(OdUser* user, uint16_t classNumber, uint16_t bits) {
        auto* right = New<OdClassRight>();
        right->rights = bits;
        right->descId = OdClassId(classNumber, classNumber == 0 ? 0 : 1);
        right->pUser = user;
        ASSERT_EQ(right->Store(OdFLAT), 0);
        ASSERT_EQ(user->rights.Append(right), 0);
        ASSERT_EQ(user->Store(OdFLAT), 0);
        made.push_back(right);
    }
    // Switches authorization on as an administrator does: the administrator "ODAXADM" with
    // password "secret", the administrators' group (-2) and the default group (1, no rights) are
    // stored, and the administrator is logged in to store further users.
    void EnableAuthorization() {
        ASSERT_EQ(base.EnableAuthorization(OdString("secret"), 0, 0, 0), 0);
    }
    // The stored group of that id, loaded for the test (given back with the users made).
    OdGroup* StoredGroup(int16_t id) {
        OdUser* user = nullptr;
        EXPECT_EQ(OdFindUser(&base, id, user), 0) << id;
        auto* group = dynamic_cast<OdGroup*>(user);
        if (user) made.push_back(user);
        return group;
    }
    // Closes the database and opens it again, logging in as name with password: the open's
    // result.
    int Reopen(const char* name, const char* password) {
        ReleaseMade();
        if (const int r = base.Close(); r != 0) return r;
        logintest::askedName = name;
        logintest::askedPassword = password;
        return OpenDatabase();
    }
    OdLocalBucket* BucketOf(uint16_t classNumber) {
        OdBucket* bucket = nullptr;
        EXPECT_EQ(Mgr()->GetBucket(OdClassId(classNumber, 1), bucket, 1), 0);
        return dynamic_cast<OdLocalBucket*>(bucket);
    }
    int Access(uint16_t classNumber, unsigned short access) {
        OdLocalBucket* bucket = BucketOf(classNumber);
        return bucket ? bucket->TestAccess(nullptr, access, nullptr, nullptr) : -1;
    }
    int LogIn(const char* name, const char* password, OdClientLogIn* client = nullptr) {
        OdString typed(password);
        return Local()->LogIn(OdString(name), typed, client);
    }

    // Gives back the users and rights made so far (before the database closes).
    void ReleaseMade() {
        for (OdObject* object : made) object->Forget();
        made.clear();
    }

    std::vector<OdObject*> made;
    OdLogInClock previousClock = nullptr;
    OdBase::LogInBackOff previousBackOff = nullptr;
    OdUserNameFunction previousAsk = nullptr;
};
