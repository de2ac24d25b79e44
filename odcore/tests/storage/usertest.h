// The user-management tests' database: the object-store test database (its dictionary in memory
// carries the kernel's user and right classes), created fresh for each test, with helpers that
// read the stored users back from the database rather than from the objects in memory.
#pragma once

#include <odcore/odadmin.h>
#include <odcore/odauth.h>
#include <odcore/odbucket.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odlockspec.h>

#include <map>
#include <string>

#include "objectstoretest.h"

class UserTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        previousSource = OdSetClassRightsSource(&allRights);
    }
    void TearDown() override {
        OdSetClassRightsSource(previousSource);
        ObjectStoreTest::TearDown();
    }

    // The class rights of a logged-in administrator: everything, on every class.
    class AllRights : public OdClassRightsSource {
    public:
        int Find(OdLocalBucket&, uint32_t, unsigned short& rights, void*& query) override {
            rights = 0x7;
            query = nullptr;
            return 0;
        }
        int Compute(OdLocalBucket&, uint32_t) override { return 0; }
        int Evaluate(OdLocalBucket&, void*, const OdRef&, unsigned short&) override { return 0; }
    };

    // Switches authorization on without making any user (no administrator, no password).
    void SwitchAuthorizationOn() { ASSERT_EQ(base.GetAdmin()->SetAuthorizationEnabled(), 0); }

    // A new object of the database, assigned (the caller Forgets it).
    template <class T, class... Args>
    T* Make(Args&&... args) {
        auto* object = new T(std::forward<Args>(args)...);
        EXPECT_EQ(object->Assign(&base), 0);
        return object;
    }
    OdGroup* MakeGroup(const char* login, int16_t id) {
        return Make<OdGroup>(OdString(login), id, OdString(login));
    }

    // What the database holds: login name -> user id of every stored user.
    std::map<std::string, int> StoredUsers() {
        std::map<std::string, int> users;
        OdUserAllSet extent(&base);
        OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
        OdWatchSpec noWatch;
        OdUser* user = nullptr;
        for (int r = extent.Get(user, 0, OdSTART, &noLock, &noWatch); r == 0;
             r = extent.Get(user, 1, OdCURRENT, &noLock, &noWatch)) {
            users[user->loginName.StrGet()] = user->userId;
            user->Forget();
        }
        return users;
    }

    // The stored user with that id, loaded (the caller Forgets it); fails the test without one.
    template <class T = OdUser>
    T* Stored(int16_t id) {
        OdUser* user = nullptr;
        EXPECT_EQ(OdFindUser(&base, id, user), 0) << id;
        auto* typed = dynamic_cast<T*>(user);
        EXPECT_NE(typed, nullptr) << id;
        if (!typed && user) user->Forget();
        return typed;
    }

    AllRights allRights;
    OdClassRightsSource* previousSource = nullptr;
};
