// Rights of logged-in users: the access test of the rights word, attribute conditions on stored
// objects, rights collected from individuals and groups into the buckets, inherited by classes
// opened later, invalidated and removed, and the administrator check.
#include <odcore/odallset.h>
#include <odcore/odbase.h>
#include <odcore/odclientrights.h>
#include <odcore/odlockspec.h>
#include <odcore/odobjmgr.h>
#include <odcore/odperslock.h>
#include <odcore/odquery.h>

#include <odtypes/odidxbounds.h>
#include <odtypes/odtypeentry.h>

#include "logintest.h"

#include <functional>
#include <memory>

namespace {

// A table drives OdRightsCheck, which answers 0 or OdERR_NO_RIGHT. Access 0 asks for reading, so a
// rights word holding only write is refused there: write does not imply read. A lock mode is first
// turned into an access word by OdLockModeAccess, and even the no-lock mode then needs the read
// right.
TEST(RightsWord, EachAccessKindNeedsItsRight) {
    struct Case {
        const char* what;
        uint16_t rights;
        uint16_t access;
        int result;
    };
    const Case cases[] = {
        {"reading with only write", OdRIGHT_WRITE, 0, OdERR_NO_RIGHT},
        {"storing with only write", OdRIGHT_WRITE, OdACCESS_WRITE, 0},
        {"storing with read and delete", OdRIGHT_READ | OdRIGHT_DELETE, OdACCESS_WRITE,
         OdERR_NO_RIGHT},
        {"a read lock with read", OdRIGHT_READ, OdLockModeAccess(0x0476), 0},
        {"a read lock with write", OdRIGHT_WRITE, OdLockModeAccess(0x0834), OdERR_NO_RIGHT},
        {"deleting with delete", OdRIGHT_DELETE, OdACCESS_DELETE, 0},
        {"an exclusive lock with read and write", OdRIGHT_READ | OdRIGHT_WRITE,
         OdLockModeAccess(0x8000), OdERR_NO_RIGHT},
        {"the no-lock mode reads", OdRIGHT_WRITE, OdLockModeAccess(0x03F7), OdERR_NO_RIGHT},
        {"the no-lock mode with read", OdRIGHT_READ, OdLockModeAccess(0x03F7), 0},
        {"an unset word", 0, 0, OdERR_NO_RIGHT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OdRightsCheck(c.rights, c.access), c.result);
    }
    // The three arguments count as flags for read, write and delete. A nonzero value such as 7
    // sets its right just as 1 does.
    EXPECT_EQ(OdRightsOf(1, 0, 7), OdRIGHT_READ | OdRIGHT_DELETE);
    EXPECT_TRUE(OdRightsIsComplete(OdRightsMerge(OdRIGHT_READ, 0xFFFE)));
    // 0x8002 carries bit 15 besides the write bit. The merge drops bit 15, so a marker on an
    // attribute right cannot slip into a collected rights word.
    EXPECT_EQ(OdRightsMerge(0, 0x8002), OdRIGHT_WRITE) << "only the three right bits merge";
}

// Stores four panels whose heights lie at, between and just past the bounds 10 and 20. Each test
// hangs attribute rights on a class right that grants nothing itself or only read, then compares
// what every panel gets, in the order of the stored heights.
class AttributeRights : public LogInTest {
protected:
    void SetUp() override {
        LogInTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function. Without this check
        // the panels would be stored on a database that may not be open.
        if (HasFatalFailure()) return;
        for (int32_t height : {10, 15, 20, 21}) {
            Panel* panel = New<Panel>();
            panel->height = height;
            ASSERT_EQ(panel->Store(OdFLAT), 0);
            // The reference is taken before Forget, because the pointer must not be used once the
            // hold on the panel is given up. The tests work with the references alone.
            panels.push_back(RefOf(panel));
            panel->Forget();
        }
    }
    // A right on Panel.height over [from, to] granting write.
    std::unique_ptr<OdAttributeRight> Right(const char* from, const char* to, uint16_t extra = 0,
                                            char type = static_cast<char>(OdT_LONG)) {
        auto right = std::make_unique<OdAttributeRight>();
        // The cast is needed because the operator promotes both 16-bit values to int. Through
        // extra a caller adds OdRIGHTS_OUTSIDE_RANGE, which turns the range round without changing
        // the granted bits.
        right->rights = static_cast<uint16_t>(OdRIGHT_WRITE | extra);
        right->descId = OdClassId(160, 1);
        right->scope = OdClassId(160, 1);
        right->memberpos = 0;
        right->typeId = type;
        // The bounds are given as text whatever the member's type is. The type id beside them
        // decides whether a condition can be built from them at all.
        right->from = OdString(from);
        right->to = OdString(to);
        return right;
    }
    // The rights each panel gets from the chain of entry.
    std::vector<uint16_t> Granted(OdClientClassRight& entry) {
        std::vector<uint16_t> granted;
        for (const OdRef& ref : panels) {
            // The word starts at 0 for each panel, so what one panel was granted cannot leak into
            // the answer for the next.
            uint16_t rights = 0;
            EXPECT_EQ(OdEvaluateAttributeRights(&base, entry.rightsQuery, ref, rights), 0);
            granted.push_back(rights);
        }
        return granted;
    }
    std::vector<OdRef> panels;  // heights 10, 15, 20, 21
};

// Both bounds belong to the range: with 10 to 20 the heights 10, 15 and 20 are granted and 21 is
// not. The outside form is the exact complement, so only 21 is granted and the bounds themselves
// stay out.
TEST_F(AttributeRights, ARangeGrantsAtItsBoundsAndOutsideItWithBit15) {
    const uint16_t w = OdRIGHT_WRITE;
    OdClientClassRight inside(1, 0);
    ASSERT_EQ(OdAddAttributeRight(&base, inside, *Right("10", "20")), 0);
    EXPECT_EQ(Granted(inside), (std::vector<uint16_t>{w, w, w, 0}));
    OdClientClassRight outside(1, 0);
    ASSERT_EQ(OdAddAttributeRight(&base, outside, *Right("10", "20", OdRIGHTS_OUTSIDE_RANGE)), 0);
    EXPECT_EQ(Granted(outside), (std::vector<uint16_t>{0, 0, 0, w}));
}

// A type id that fits no condition is not an error: the call answers 0 and the entry is chained
// with a null query. Evaluation must read that null as matching no object. Read as a missing
// restriction, it would grant write on all four panels.
TEST_F(AttributeRights, AnEntryWithoutConditionGrantsNothing) {
    OdClientClassRight entry(1, 0);
    ASSERT_EQ(OdAddAttributeRight(&base, entry, *Right("10", "20", 0, static_cast<char>(120))), 0);
    ASSERT_NE(entry.rightsQuery, nullptr) << "an invalid type id adds the entry";
    EXPECT_EQ(entry.rightsQuery->query, nullptr);
    EXPECT_EQ(Granted(entry), (std::vector<uint16_t>{0, 0, 0, 0}));
}

// A copy shares the conditions with its source through a use count instead of duplicating them.
// Deleting the source lowers the count from 2 to 1, and the condition has to live on for the copy
// to evaluate.
TEST_F(AttributeRights, ACopyKeepsItsConditionsAfterTheSourceIsGone) {
    auto* source = new OdClientClassRight(1, OdRIGHT_READ);
    ASSERT_EQ(OdAddAttributeRight(&base, *source, *Right("10", "20")), 0);
    // The second range covers the height the first leaves out. All four panels are granted only if
    // the copy took over the whole chain, not just its first entry.
    ASSERT_EQ(OdAddAttributeRight(&base, *source, *Right("21", "30", 0)), 0);
    OdRightsCondition* shared = source->rightsQuery->condition;
    // The copy keeps the rights but takes the client key passed here, 2 in place of 1. The caller
    // owns it and deletes it at the end.
    OdClientClassRight* copy = OdCopyClassRight(*source, 2);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->rights, OdRIGHT_READ);
    EXPECT_EQ(copy->clientKey, 2u);
    EXPECT_EQ(shared->Uses(), 2u);
    delete source;
    EXPECT_EQ(shared->Uses(), 1u);
    const uint16_t w = OdRIGHT_WRITE;
    EXPECT_EQ(Granted(*copy), (std::vector<uint16_t>{w, w, w, w}));
    delete copy;
}

// Users and rights of the class tests: "reader" reads panels through the group "readers",
// "writer" writes every class through a right on the root class, "looper" belongs to two groups
// that belong to each other, "boss" to the administrators' group.
class ClassRights : public LogInTest {
protected:
    // The panels are stored before authorization is switched on. The administrator, who is logged
    // in when the tests begin, has no right on class 160 and could not read them, as a later test
    // shows.
    void SetUp() override {
        LogInTest::SetUp();
        if (HasFatalFailure()) return;
        for (int32_t height : {1, 2, 3}) {
            Panel* panel = New<Panel>();
            panel->height = height;
            ASSERT_EQ(panel->Store(OdFLAT), 0);
            panel->Forget();
        }
        EnableAuthorization();
        if (HasFatalFailure()) return;
        OdGroup* administrators = StoredGroup(OdUSER_ADMIN_GROUP);
        ASSERT_NE(administrators, nullptr);
        readers = Group(10, "readers");
        Grant(readers, 160, OdRIGHT_READ);
        Individual(11, "reader", {readers});
        OdIndividual* writer = Individual(12, "writer", {});
        Grant(writer, 0, OdRIGHT_READ | OdRIGHT_WRITE);
        OdGroup* first = Group(13, "first");
        OdGroup* second = Group(14, "second", {first});
        // The loop can only be closed afterwards, since second needs first to exist. The appended
        // membership is a change in memory, so first is stored again to put it into the database.
        ASSERT_EQ(first->memberOf.Append(second), 0);
        ASSERT_EQ(first->Store(OdFLAT), 0);
        Grant(first, 160, OdRIGHT_READ);
        // The two groups grant different things on different classes. Deleting in class 161
        // therefore works for looper only if the collection goes on from first to second, and it
        // must also end although second leads back to first.
        Grant(second, 161, OdRIGHT_DELETE);
        Individual(15, "looper", {first});
        Individual(16, "boss", {administrators});
        // Each test starts on a freshly opened database with the administrator logged in, not one
        // of the users made above.
        ASSERT_EQ(Reopen("ODAXADM", "secret"), 0);
    }
    OdGroup* readers = nullptr;
};

// Looper is a direct member of first only, so its delete right on 161 comes by way of second.
// Class 162 shows that a class nobody granted stays closed.
TEST_F(ClassRights, ClassRightsComeFromTheUserAndItsGroups) {
    struct Case {
        const char* user;
        uint16_t classNumber;
        unsigned short access;
        int result;
    };
    const Case cases[] = {
        {"reader", 160, 0, 0},
        {"reader", 160, OdACCESS_WRITE, OdERR_NO_RIGHT},
        {"reader", 161, 0, OdERR_NO_RIGHT},
        {"looper", 160, 0, 0},
        {"looper", 161, OdACCESS_DELETE, 0},
        {"looper", 162, 0, OdERR_NO_RIGHT},
    };
    std::string loggedIn;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " on " + std::to_string(c.classNumber));
        // A new log-in happens only when the user changes. The later cases of the same user are
        // answered under the log-in already standing.
        if (loggedIn != c.user) {
            ASSERT_EQ(LogIn(c.user, "secret"), 0);
            loggedIn = c.user;
        }
        EXPECT_EQ(Access(c.classNumber, c.access), c.result);
    }
}

TEST_F(ClassRights, TheRootClassRightReachesClassesOpenedLaterButNotTheUserClasses) {
    ASSERT_EQ(LogIn("writer", "secret"), 0);
    // The bucket of Route opens only now: its right is inherited then.
    EXPECT_EQ(Access(162, OdACCESS_WRITE), 0);
    OdBucket* users = nullptr;
    ASSERT_EQ(Mgr()->GetBucket(OdClassId(75, 0), users, 1), 0);
    auto* local = dynamic_cast<OdLocalBucket*>(users);
    ASSERT_NE(local, nullptr);
    // The writer's right on the root class includes reading, yet reading class 75 is refused.
    // Otherwise a broad right on the root would also open the stored users and their rights.
    EXPECT_EQ(local->TestAccess(nullptr, 0, nullptr, nullptr), OdERR_NO_RIGHT);
}

// The administrators' group holds rights on the base classes of users and of rights only: the
// buckets of their derived classes, opened after the log-in, inherit them.
TEST_F(ClassRights, ARightOnABaseClassReachesItsDerivedClassesOpenedLater) {
    struct Case {
        const char* what;
        uint16_t classNumber;
        unsigned short access;
        int result;
    };
    const Case cases[] = {
        {"individuals, from users", 75, OdACCESS_WRITE, 0},
        {"groups, from users", 73, OdACCESS_DELETE, 0},
        {"class rights, from rights", 86, OdACCESS_WRITE, 0},
        {"attribute rights, from rights", 85, 0, 0},
        {"panels: no right given", 160, 0, OdERR_NO_RIGHT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bucket is fetched before the access test, but its record is looked up after it. A
        // class without any right ends up with no record, rather than with one whose bits are 0.
        OdLocalBucket* bucket = BucketOf(c.classNumber);
        ASSERT_NE(bucket, nullptr);
        EXPECT_EQ(Access(c.classNumber, c.access), c.result);
        EXPECT_EQ(bucket->FindClientRights(OdLOCAL_CLIENT_KEY) != nullptr, c.result == 0)
            << "a record of its own from then on";
    }
}

// Invalidating and logging out differ in what the next access finds. After the first the user is
// still known and the rights are collected anew, with the same result as before. After the second
// there is no user to collect from.
TEST_F(ClassRights, InvalidatedRightsAreCollectedAgainAndLogOutTakesThemAway) {
    ASSERT_EQ(LogIn("reader", "secret"), 0);
    ASSERT_EQ(Access(160, OdACCESS_WRITE), OdERR_NO_RIGHT);
    Local()->InvalidateRights();
    EXPECT_EQ(Access(160, 0), 0) << "collected again when next asked";
    EXPECT_EQ(Access(160, OdACCESS_WRITE), OdERR_NO_RIGHT);
    ASSERT_EQ(Local()->LogOut(nullptr), 0);
    EXPECT_EQ(Access(160, 0), OdERR_NO_RIGHT) << "nobody logged in: nothing granted";
}

TEST_F(ClassRights, AFailedLogInKeepsNoRightsOfTheNewUser) {
    ASSERT_EQ(LogIn("reader", "secret"), 0);
    ASSERT_EQ(Access(160, 0), 0);
    EXPECT_EQ(LogIn("writer", "guess"), OdERR_PASSWORD_INCORRECT);
    // Class 162 tells the two users apart: the writer would reach it through the root class, the
    // reader has nothing there. Success here would mean rights of the refused user had been kept.
    EXPECT_EQ(Access(162, OdACCESS_WRITE), OdERR_NO_RIGHT);
    EXPECT_EQ(Access(160, 0), 0) << "the earlier log-in stands";
}

TEST_F(ClassRights, AnExtentQueryDeliversOnlyWhatTheUserMayRead) {
    const OdClassId panel(160, 1);
    struct Case {
        const char* user;
        uint32_t delivered;
    };
    // The boss passes the administrator check but has no right on panels, so the query delivers
    // nothing to him instead of failing.
    const Case cases[] = {{"reader", 3}, {"looper", 3}, {"boss", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        ASSERT_EQ(LogIn(c.user, "secret"), 0);
        std::unique_ptr<OdAllSet> extent(OdAllSet::Make(&base, OdString("Panel")));
        ASSERT_NE(extent, nullptr);
        OdGenObjectSet result(&panel, &panel, OdINDIRECT, OdLSET, &base, 0);
        OdQuery q(&base, OdQUERY_PREFIX);
        // The stored heights are 1, 2 and 3, so the condition height below 100 holds for all of
        // them. The number delivered then depends on the rights alone.
        const int32_t limit = 100;
        ASSERT_EQ(q.PutMember(panel, 0, OdT_LONG, 1, &limit, OdCMPOP_LESS, 1, 0), 0);
        const int r = extent->Query(&q, &result, nullptr, nullptr);
        // Either answer is accepted, as the count that follows decides the case.
        EXPECT_TRUE(r == 0 || r == 2310) << r;
        EXPECT_EQ(result.GetNum(), c.delivered);
    }
}

// The writer does have rights on panels, so the refusal can only come from the transaction number
// 0. The rights word must stay 0 even though the calls fail.
TEST_F(ClassRights, TransactionZeroGetsNoRights) {
    ASSERT_EQ(LogIn("writer", "secret"), 0);
    OdLocalBucket* panels = BucketOf(160);
    ASSERT_NE(panels, nullptr);
    OdClassRightsSource* source = OdGetClassRightsSource();
    ASSERT_NE(source, nullptr);
    unsigned short rights = 0;
    void* query = nullptr;
    EXPECT_NE(source->Find(*panels, 0, rights, query), 0);
    EXPECT_NE(source->Compute(*panels, 0), 0);
    EXPECT_EQ(rights, 0);
}

TEST_F(ClassRights, OnlyAdministratorsPassTheMaintenanceCheck) {
    struct Case {
        const char* user;
        int result;
    };
    const Case cases[] = {
        {"ODAXADM", 0},
        {"boss", 0},
        {"reader", OdERR_NO_RIGHT},
        {"looper", OdERR_NO_RIGHT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        ASSERT_EQ(LogIn(c.user, "secret"), 0);
        // Membership in the administrators' group is enough, as the boss shows. The check depends
        // on who is logged in, so it fails again after the log-out.
        EXPECT_EQ(OdCheckAdministrator(&base), c.result);
    }
    ASSERT_EQ(Local()->LogOut(nullptr), 0);
    EXPECT_EQ(OdCheckAdministrator(&base), OdERR_NO_RIGHT) << "nobody logged in";
}

}  // namespace

namespace {

// What the administrator changes reaches a logged-in client: its records leave the buckets at
// once and are collected again from what is stored then.
TEST_F(ClassRights, ChangedRightsAndMembershipsReachLoggedInClients) {
    // The reader logs in as a separate client while the administrator stays logged in locally. The
    // records of both lie in the same buckets, told apart by their keys: client number 3 has key
    // 4.
    OdClientLogIn client;
    client.number = 3;
    const uint32_t key = client.number + 1;
    ASSERT_EQ(LogIn("reader", "secret", &client), 0);
    OdLocalBucket* panels = BucketOf(160);
    ASSERT_NE(panels, nullptr);
    // The client's bits on panels after collecting again; -1 without a record.
    auto collected = [&]() -> int {
        // Loading puts the record into the bucket, so each step of the table starts with one to
        // lose. A failed load returns its error code in place of the bits.
        if (const int r = OdLoadClientRights(*Local(), key); r != 0) return r;
        const OdClientClassRight* record = panels->FindClientRights(key);
        return record ? record->rights : -1;
    };
    ASSERT_EQ(collected(), OdRIGHT_READ);

    // This local hides the member of the same name, which was made before SetUp reopened the
    // database.
    OdGroup* readers = StoredGroup(10);
    ASSERT_NE(readers, nullptr);
    OdUser* reader = nullptr;
    ASSERT_EQ(OdFindUser(&base, 11, reader), 0);
    made.push_back(reader);
    OdRight* granted = nullptr;
    struct Case {
        const char* what;
        std::function<void()> change;
        int bits;
    };
    // The steps build on each other and must keep their order. The first one sets granted, which
    // the next two use through the captured reference. The read right from SetUp stays throughout,
    // so the bits go from read to read and write, to read and delete, back to read, and end
    // without a record.
    const Case cases[] = {
        {"a right given to the group",
         [&] {
             Grant(readers, 160, OdRIGHT_WRITE);
             granted = dynamic_cast<OdRight*>(made.back());
         },
         OdRIGHT_READ | OdRIGHT_WRITE},
        {"the bits of a right changed",
         [&] {
             granted->rights = OdRIGHT_DELETE;
             ASSERT_EQ(granted->Store(OdFLAT), 0);
         },
         OdRIGHT_READ | OdRIGHT_DELETE},
        {"a right deleted",
         [&] {
             // Find places the group's list on the right and Delete takes out that entry. The
             // group gives up its entry before the right itself is deleted, so it is not left
             // naming a deleted object.
             ASSERT_EQ(readers->rights.Find(granted), 0);
             ASSERT_EQ(readers->rights.Delete(), 0);
             ASSERT_EQ(granted->Delete(OdFLAT), 0);
             EXPECT_EQ(panels->FindClientRights(key), nullptr) << "the deletion alone";
             ASSERT_EQ(readers->Store(OdFLAT), 0);
         },
         OdRIGHT_READ},
        {"the membership ended",
         [&] {
             // The group was the reader's only source of rights on panels, so nothing is collected
             // any more and the result is -1, not 0.
             ASSERT_EQ(reader->RemoveFromGroup(readers), 0);
             ASSERT_EQ(reader->Store(OdFLAT), 0);
         },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(panels->FindClientRights(key), nullptr);
        c.change();
        // An ASSERT inside a change only leaves its lambda, so the failure has to be asked for
        // here before going on.
        if (HasFatalFailure()) return;
        // This must come before collected, which would put a new record into the bucket and hide
        // one that was never removed.
        EXPECT_EQ(panels->FindClientRights(key), nullptr) << "taken away at once";
        EXPECT_EQ(collected(), c.bits);
        EXPECT_EQ(Access(75, OdACCESS_WRITE), 0) << "the administrator's own come back too";
    }
}

}  // namespace
