// Object descriptors: grants and refusals of locks, counts and parents of entries, the strongest
// lock, accesses, registrations, watches and their notes, and nested transaction levels.
#include <odcore/odbuffer.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// References made here share class 60 and differ only in the low word of the object number, so
// Ref(1) and Ref(2) name two objects of one class.
OdRef Ref(uint32_t low) { return OdRef(OdObjId(0, low), 0, OdClassId(60, 0)); }

// Counts the class-level registrations, as the object manager's class counters would.
class CountingClassLocks : public OdClassLockRegistry {
public:
    int RegisterObjectLock(OdObjectDesc&, const OdLockDesc& lock) override {
        // The refusal comes before the count, so a refused lock leaves perSlot as it was and Total
        // can be compared before and after.
        if (refuse) return OdERR_CLASS_LOCK_REFUSED;
        ++perSlot[OdLockModeToSlot(lock.mode)];
        return 0;
    }
    int UnRegisterObjectLock(OdObjectDesc&, const OdLockDesc& lock) override {
        // Nothing stops a slot at zero: a release without a matching registration drives it
        // negative and shows up as a wrong Total.
        --perSlot[OdLockModeToSlot(lock.mode)];
        return 0;
    }
    // The sum is over lock entries, not requests: a descriptor that counts an equal request twice
    // in one entry still adds 1 here.
    int Total() const {
        int n = 0;
        for (int c : perSlot) n += c;
        return n;
    }
    int perSlot[OdNUMLOCKMODES] = {};
    bool refuse = false;
};

struct Note {
    uint32_t owner;
    uint16_t kind;
    // Held as a bare address and compared as one; the recorder neither reads nor owns what it
    // points to.
    const void* data;
};

class RecordingSink : public OdWatchNoteSink {
public:
    int Watch(uint32_t owner, const OdRef&, const OdRef&, uint16_t kind, OdDepthMode,
              uint16_t, const OdWatchSpec&, const void* data) override {
        // Keeps just what the tests compare. The two references, the depth and the watch's own
        // specification are dropped, so a test that needs them must extend Note first.
        notes.push_back({owner, kind, data});
        return 0;
    }
    std::vector<Note> notes;
};

class ObjDescTest : public testing::Test {
protected:
    ObjDescTest() {
        // The body runs after all members are built, so desc already exists when the manager gets
        // its two hooks. Lock counts and notes therefore depend on the manager being asked at the
        // time of the call.
        manager.SetClassLocks(&classLocks);
        manager.SetNoteSink(&sink);
    }

    // Registers owner t on desc with a lock of mode (flat), no watch.
    int RegisterLock(uint32_t t, uint16_t mode, uint16_t access = 0) {
        OdLockDesc lock(mode, OdFLAT, t);
        // Register takes the address of the pointer because it may set it to null when an equal
        // entry is already held. The helper drops that answer and passes on the return code only;
        // tests that need the pointer call Register themselves.
        OdLockDesc* arg = &lock;
        return desc.Register(t, &arg, nullptr, access, 0, nullptr, nullptr);
    }
    // A fresh descriptor with the same mode, depth and owner is enough to find the entry. The
    // result is the count left on it: 1 after the first of two releases, 0 when the entry goes,
    // OdERR_UNLOCK_FAILED when there is none.
    int Release(uint32_t t, uint16_t mode) {
        OdLockDesc lock(mode, OdFLAT, t);
        return desc.Unlock(&lock, nullptr, 1);
    }

    // The order of these members matters: the manager is given the addresses of classLocks and
    // sink, and desc that of the manager. Members are destroyed in reverse order, so each outlives
    // whatever points to it.
    CountingClassLocks classLocks;
    RecordingSink sink;
    OdObjMgr manager{nullptr};
    OdObjectDesc desc{Ref(1), nullptr, &manager};
};

TEST_F(ObjDescTest, SharedReadersThenAWriterIsRefused) {
    EXPECT_EQ(RegisterLock(1, OdLOCK_READ), 0);
    EXPECT_EQ(RegisterLock(2, OdLOCK_READ), 0);
    // Of two equally strong locks the first granted is reported as the strongest. Once owner 1
    // lets go, the answer has to be found again among the remaining entries, which gives owner 2.
    EXPECT_EQ(desc.GetMaxLockOwner(), 1u);
    EXPECT_EQ(RegisterLock(3, OdLOCK_WRITE), OdERR_LOCK_REFUSED);
    EXPECT_EQ(desc.FindClientInfo(3), nullptr);  // the refusal left nothing behind
    EXPECT_EQ(Release(1, OdLOCK_READ), 0);
    EXPECT_EQ(desc.GetMaxLockOwner(), 2u);
    EXPECT_EQ(desc.GetMaxLock().mode, OdLOCK_READ);
    // Two reads granted less one released leaves 1; the refused write must not have reached the
    // class counts.
    EXPECT_EQ(classLocks.Total(), 1);
}

TEST_F(ObjDescTest, TheSameRequestTwiceCountsOneEntry) {
    OdLockDesc first(OdLOCK_WRITE, OdFLAT, 1);
    OdLockDesc* arg = &first;
    ASSERT_EQ(desc.Register(1, &arg, nullptr, 0, 0, nullptr, nullptr), 0);
    // A new entry leaves the caller's pointer alone; only a repeated request clears it, which is
    // how the caller tells the two apart when both return 0.
    EXPECT_EQ(arg, &first);
    OdLockDesc second(OdLOCK_WRITE, OdFLAT, 1);
    arg = &second;
    ASSERT_EQ(desc.Register(1, &arg, nullptr, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(arg, nullptr);  // held already: a deep walk stops here
    ASSERT_NE(desc.LockAt(0), nullptr);
    EXPECT_EQ(desc.LockAt(1), nullptr);
    EXPECT_EQ(desc.LockAt(0)->count, 2u);
    // The class level hears of the entry once, when it is made, and again when its count falls
    // from 1 to 0. The first release below therefore leaves the total at 1.
    EXPECT_EQ(classLocks.Total(), 1);
    EXPECT_EQ(Release(1, OdLOCK_WRITE), 1);
    EXPECT_EQ(Release(1, OdLOCK_WRITE), 0);
    EXPECT_FALSE(desc.HasLocks());
    EXPECT_EQ(desc.GetMaxLock().mode, OdLOCK_NONE);
    EXPECT_EQ(classLocks.Total(), 0);
    EXPECT_EQ(Release(1, OdLOCK_WRITE), OdERR_UNLOCK_FAILED);
}

TEST_F(ObjDescTest, ADeepLockStaysWhileAParentReachesIt) {
    OdObjectDesc origin(Ref(100), nullptr, &manager);
    OdObjectDesc a1(Ref(2), nullptr, &manager);
    OdObjectDesc a2(Ref(3), nullptr, &manager);
    OdLockDesc deep(OdLOCK_READ, OdDEEP, 1);
    // An origin other than desc marks the lock as one that merely reaches desc through its
    // parents, so it must vanish with the last of them.
    deep.origin = &origin;
    OdLockDesc* arg = &deep;
    ASSERT_EQ(desc.LockWatch(&arg, nullptr, &a1), 0);
    // The pointer is set again before each call, since the call before may have cleared it.
    arg = &deep;
    ASSERT_EQ(desc.LockWatch(&arg, nullptr, &a2), 0);
    EXPECT_EQ(arg, nullptr);  // only the parent was added
    EXPECT_EQ(desc.LockAt(0)->ParentCount(), 2);
    // Two parents hold the entry. Taking a1 away leaves a2, so the entry stays and the code says
    // only that the parents changed; taking a2 away removes it and gives 0.
    EXPECT_EQ(desc.Unlock(&deep, &a1, 0), OdLOCK_PARENT_CHANGED);
    EXPECT_TRUE(desc.HasLocks());
    EXPECT_EQ(desc.Unlock(&deep, &a2, 0), 0);
    EXPECT_FALSE(desc.HasLocks());

    // An entry the object holds in its own right stays when a parent lets go.
    OdLockDesc own(OdLOCK_READ, OdDEEP, 1);
    arg = &own;
    ASSERT_EQ(desc.LockWatch(&arg, nullptr, &a1), 0);
    // The origin was left unset, so LockWatch wrote desc into the caller's descriptor. That is
    // what makes the entry desc's own, and why losing its only parent a1 does not remove it; the
    // release without a parent does.
    EXPECT_EQ(own.origin, &desc);
    EXPECT_EQ(desc.Unlock(&own, &a1, 0), OdLOCK_PARENT_CHANGED);
    EXPECT_TRUE(desc.HasLocks());
    EXPECT_EQ(desc.Unlock(&own, nullptr, 1), 0);
}

TEST_F(ObjDescTest, SoleExclusiveNeedsTheObjectToItself) {
    ASSERT_EQ(desc.Register(2, nullptr, nullptr, 0, 1, nullptr, nullptr), 0);  // merely loaded
    // Owner 2 holds no lock, yet its registration alone is enough to refuse the sole lock to
    // anyone else. Owner 2 itself gets it, and OdLOCK_ALREADY_LOADED is then a grant, as the
    // strongest lock shows.
    EXPECT_EQ(RegisterLock(1, OdLOCK_EXCLUSIVE_SOLE), OdERR_NO_ACCESS);
    EXPECT_EQ(RegisterLock(2, OdLOCK_EXCLUSIVE_SOLE), OdLOCK_ALREADY_LOADED);
    EXPECT_EQ(desc.GetMaxLock().mode, OdLOCK_EXCLUSIVE_SOLE);
}

TEST_F(ObjDescTest, AccessAgainstTheLocksOfOthers) {
    ASSERT_EQ(RegisterLock(1, OdLOCK_READ), 0);
    EXPECT_EQ(desc.CheckAccess(2, OdACCESS_WRITE), OdERR_NO_ACCESS);
    EXPECT_EQ(desc.CheckAccess(2, OdACCESS_READ), 0);
    // The holder's own read lock does not stand in its way: only locks of other transactions count
    // against an access.
    EXPECT_EQ(desc.CheckAccess(1, OdACCESS_WRITE), 0);
    ASSERT_EQ(Release(1, OdLOCK_READ), 0);
    ASSERT_EQ(RegisterLock(1, OdLOCK_READ_SHARED), 0);
    // The same owner with a shared read instead of a read lets transaction 2 write, so the lock
    // mode decides here and not the mere presence of a lock.
    EXPECT_EQ(desc.CheckAccess(2, OdACCESS_WRITE), 0);
    // A write access of another registration is refused by the check before any grant.
    EXPECT_EQ(RegisterLock(3, OdLOCK_READ_SHARED, OdACCESS_DELETE), OdERR_NO_ACCESS);

    desc.flags |= OdDESC_DELETED;
    EXPECT_EQ(desc.CheckAccess(2, OdACCESS_READ), OdERR_OBJECT_DELETED);
    EXPECT_EQ(desc.CheckAccess(1, OdACCESS_DELETE), OdERR_OBJECT_DELETED);
    // The deleted flag stays set; the aborted flag beside it cancels its effect. Code that tests
    // for deletion must look at both.
    desc.flags |= OdDESC_ABORTED;  // the delete was rolled back
    EXPECT_EQ(desc.CheckAccess(2, OdACCESS_READ), 0);
}

// The access rule written out in full: the strongest lock's answer, then every entry's, with
// the user of the manager (a persistent lock is the user's, whatever the transaction).
int AccessByTheFullRule(const OdObjectDesc& d, const OdObjMgr& manager, uint32_t t,
                        uint16_t access) {
    // Deletion answers only for accesses that include read or delete. An access with neither bit
    // goes on to the locks even on a deleted object.
    if ((d.flags & OdDESC_DELETED) && (access & (OdACCESS_DELETE | OdACCESS_READ)) &&
        !(d.flags & OdDESC_ABORTED))
        return OdERR_OBJECT_DELETED;
    const int16_t user = manager.CurrentUser();
    const OdMaxLock& strongest = d.GetMaxLock();
    // The answer has three values: -1 refuses, 1 grants at once without a look at the entries, and
    // anything else leaves the decision to the loop below.
    const int r = strongest.AsEntry().CheckAccess(access, t, user);
    if (r == -1) return OdERR_NO_ACCESS;
    if (r == 1) return 0;
    // LockAt gives null past the last entry, which ends the loop. One refusal is enough, a grant
    // from a single entry settles nothing, and with no entries the access is allowed.
    for (int i = 0; d.LockAt(i); ++i)
        if (d.LockAt(i)->CheckAccess(access, t, user) == -1) return OdERR_NO_ACCESS;
    return 0;
}

// Every access kind of every transaction against the descriptor's locks as they stand after
// each history: none ever, loads alone, locks held, locks given back (the strongest lock reset),
// a holder beside another reader, a persistent lock of another user, deleted and rolled back.
// A descriptor of its own for each history, with its manager and class lock counts.
struct History {
    // No note sink is set, because none of the histories places a watch. The members follow the
    // same order as in the fixture, for the same reason.
    History() { manager.SetClassLocks(&classLocks); }
    int RegisterLock(uint32_t t, uint16_t mode) {
        OdLockDesc lock(mode, OdFLAT, t);
        OdLockDesc* arg = &lock;
        return desc.Register(t, &arg, nullptr, 0, 0, nullptr, nullptr);
    }
    int Release(uint32_t t, uint16_t mode) {
        OdLockDesc lock(mode, OdFLAT, t);
        return desc.Unlock(&lock, nullptr, 1);
    }
    CountingClassLocks classLocks;
    OdObjMgr manager{nullptr};
    OdObjectDesc desc{Ref(1), nullptr, &manager};
};

TEST(ObjDescAccess, AnswersAsTheFullRuleWhateverTheLocksLeft) {
    struct Case {
        const char* history;
        // A plain function pointer takes only lambdas without captures, so a history gets
        // everything it works on through its argument.
        void (*make)(History&);
    };
    const Case cases[] = {
        {"nothing", [](History&) {}},
        {"loaded by 2 and 0",
         [](History& f) {
             // Registering without a lock makes client infos only, so the lock table stays empty
             // while the object has two clients.
             f.desc.Register(2, nullptr, nullptr, 0, 1, nullptr, nullptr);
             f.desc.Register(0, nullptr, nullptr, 0, 1, nullptr, nullptr);
         }},
        {"read lock of 1", [](History& f) { f.RegisterLock(1, OdLOCK_READ); }},
        {"write lock of 1 given back",
         [](History& f) {
             // Leaves a table that once held a lock and is empty again, which must answer like the
             // one that never held any.
             f.RegisterLock(1, OdLOCK_WRITE);
             f.Release(1, OdLOCK_WRITE);
         }},
        {"read locks of 1 and 2",
         [](History& f) {
             f.RegisterLock(1, OdLOCK_READ);
             f.RegisterLock(2, OdLOCK_READ);
         }},
        {"shared read of 3, the read of 1 given back",
         [](History& f) {
             f.RegisterLock(3, OdLOCK_READ_SHARED);
             f.RegisterLock(1, OdLOCK_READ);
             f.Release(1, OdLOCK_READ);
         }},
        {"persistent write of user 7",
         [](History& f) {
             // The lock carries user 7 besides transaction 1. The loop below logs in as user -3
             // and then as 7, so the lock is met once by a stranger and once by its own user.
             OdLockDesc lock(OdLOCK_WRITE, OdFLAT, 1, 7);
             lock.persistent = 1;
             OdLockDesc* arg = &lock;
             f.desc.Register(1, &arg, nullptr, 0, 0, nullptr, nullptr);
         }},
        {"deleted", [](History& f) { f.desc.flags |= OdDESC_DELETED; }},
        {"deleted and rolled back",
         [](History& f) { f.desc.flags |= OdDESC_DELETED | OdDESC_ABORTED; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.history);
        // Each history starts from a new descriptor, so no lock or flag carries over to the next.
        // Per history there are 2 users, 4 transactions and 8 accesses, 64 comparisons in all.
        History fresh;
        c.make(fresh);
        for (int16_t user : {int16_t{-3}, int16_t{7}}) {
            fresh.manager.SetLoggedInUser(user);
            for (uint32_t t = 0; t < 4; ++t) {
                // The values 0 to 7 are all combinations of the three lowest access bits, so mixed
                // accesses and the empty one are compared too.
                for (uint16_t access = 0; access < 8; ++access) {
                    SCOPED_TRACE(testing::Message() << "user " << user << " transaction " << t
                                                    << " access " << access);
                    EXPECT_EQ(fresh.desc.CheckAccess(t, access),
                              AccessByTheFullRule(fresh.desc, fresh.manager, t, access));
                }
            }
        }
    }
}

TEST_F(ObjDescTest, RightsDenyByDefaultWithAuthorization) {
    manager.SetAuthorizationEnabled(true);
    // No client info yet: no right, transaction 0 included.
    EXPECT_EQ(RegisterLock(1, OdLOCK_READ), OdERR_NO_RIGHT);
    EXPECT_EQ(RegisterLock(0, OdLOCK_READ), OdERR_NO_RIGHT);
    OdClientInfo* info = nullptr;
    // A registration without a lock passes even with no rights, and its last argument hands back
    // the client info. This has to come first, because the rights are stored there.
    ASSERT_EQ(desc.Register(1, nullptr, nullptr, 0, 1, nullptr, &info), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(RegisterLock(1, OdLOCK_READ), OdERR_NO_RIGHT);  // rights word unset
    info->SetRights(OdRIGHT_READ);
    EXPECT_EQ(RegisterLock(1, OdLOCK_READ), OdLOCK_ALREADY_LOADED);
    EXPECT_EQ(RegisterLock(1, OdLOCK_WRITE), OdERR_NO_RIGHT);
    info->SetRights(OdRIGHT_READ | OdRIGHT_WRITE);
    EXPECT_EQ(RegisterLock(1, OdLOCK_WRITE), OdLOCK_ALREADY_LOADED);
    // A later transaction 0 on a registered object gets no rights of its own.
    ASSERT_EQ(desc.Register(0, nullptr, nullptr, 0, 1, nullptr, &info), 0);
    // The call above moved info from transaction 1 to transaction 0, so this asks about the new
    // client, not about the one given rights earlier.
    EXPECT_FALSE(info->HasRights());
}

TEST_F(ObjDescTest, RegistrationsLoadsAndTheNoTransactionClient) {
    EXPECT_EQ(desc.Register(1, nullptr, nullptr, 0, 1, nullptr, nullptr), 0);
    EXPECT_EQ(desc.Register(1, nullptr, nullptr, 0, 1, nullptr, nullptr),
              OdLOCK_ALREADY_LOADED);
    EXPECT_EQ(desc.Register(0, nullptr, nullptr, 0, 1, nullptr, nullptr), 0);
    ASSERT_NE(desc.ClientInfoAt(1), nullptr);
    // Transaction 0 joined last and stands behind 1.
    EXPECT_EQ(desc.ClientInfoAt(0)->transaction, 1u);
    EXPECT_EQ(desc.ClientInfoAt(1)->transaction, 0u);
    EXPECT_EQ(desc.ClientInfoAt(2), nullptr);
    // Transaction 1 was loaded twice, so it takes two calls to remove it; after the first, both
    // client infos are still there.
    EXPECT_EQ(desc.Unregister(1, 1), 0);
    EXPECT_TRUE(desc.HasClients(2));
    // The last loaded registration of 1 goes, and with it the lone client info of 0.
    EXPECT_EQ(desc.Unregister(1, 1), 0);
    EXPECT_FALSE(desc.HasClients(1));
    EXPECT_EQ(desc.Unregister(1, 1), OdERR_NO_CLIENT_ENTRY);
}

TEST_F(ObjDescTest, RemoveClientReleasesTheClassCountsOfItsLocks) {
    ASSERT_EQ(RegisterLock(1, OdLOCK_READ), 0);
    ASSERT_EQ(RegisterLock(2, OdLOCK_READ), 0);
    OdLockDesc deep(OdLOCK_READ_SHARED, OdDEEP, 1);
    OdLockDesc* arg = &deep;
    ASSERT_EQ(desc.LockWatch(&arg, nullptr, nullptr), 0);
    // Owner 1 has two entries, since the deep shared read matches its flat read in neither mode
    // nor depth, and owner 2 has one. Removing client 1 drops both of its entries at once: 3 less
    // 2 leaves 1.
    EXPECT_EQ(classLocks.Total(), 3);
    EXPECT_EQ(desc.RemoveClient(1), 0);
    EXPECT_EQ(classLocks.Total(), 1);
    EXPECT_EQ(desc.GetMaxLockOwner(), 2u);
    EXPECT_EQ(desc.RemoveClient(1), OdERR_NO_CLIENT_ENTRY);
    EXPECT_EQ(desc.RemoveClient(2), 0);
    EXPECT_EQ(classLocks.Total(), 0);
    EXPECT_EQ(desc.GetMaxLock().mode, OdLOCK_NONE);
}

TEST_F(ObjDescTest, AClassLevelRefusalChangesNothing) {
    classLocks.refuse = true;
    EXPECT_EQ(RegisterLock(1, OdLOCK_READ), OdERR_CLASS_LOCK_REFUSED);
    // A refusal at class level must undo or forgo the local part too: neither a lock entry nor a
    // client info may remain for owner 1.
    EXPECT_FALSE(desc.HasLocks());
    EXPECT_FALSE(desc.HasClients(1));
}

TEST_F(ObjDescTest, WatchesAreCountedAndReleasedByBestMatch) {
    OdWatchSpec spec(OdWATCH_STORE, OdFLAT);
    spec.watcherKey = 5;
    OdWatchDesc watch(&spec, 1);
    OdWatchDesc* arg = &watch;
    ASSERT_EQ(desc.LockWatch(nullptr, &arg, nullptr), 0);
    arg = &watch;
    ASSERT_EQ(desc.LockWatch(nullptr, &arg, nullptr), 0);
    EXPECT_EQ(arg, nullptr);
    EXPECT_EQ(desc.WatchAt(0)->count, 2u);
    // Another callback id, but the only entry of that mode, depth and owner: taken.
    OdWatchDesc other = watch;
    other.callbackId = 99;
    // The repeated request made one entry with count 2. The first unset brings it to 1 and reports
    // the change, the second removes the entry and gives 0, and a third finds nothing.
    EXPECT_EQ(desc.UnsetWatch(&other, nullptr, 1), OdLOCK_COUNT_CHANGED);
    EXPECT_EQ(desc.UnsetWatch(&other, nullptr, 1), 0);
    EXPECT_FALSE(desc.HasWatches());
    EXPECT_EQ(desc.UnsetWatch(&other, nullptr, 1), OdERR_UNWATCH_FAILED);
}

TEST_F(ObjDescTest, NotesGoToMatchingWatchesOnly) {
    OdWatchSpec storeData(3, OdFLAT);
    OdWatchSpec storeOnly(OdWATCH_STORE, OdFLAT);
    OdWatchSpec deletes(OdWATCH_DELETE, OdFLAT);
    OdWatchDesc w1(&storeData, 1), w2(&storeOnly, 2), w3(&deletes, 3);
    for (OdWatchDesc* w : {&w1, &w2, &w3}) {
        OdWatchDesc* arg = w;
        ASSERT_EQ(desc.LockWatch(nullptr, &arg, nullptr), 0);
    }
    int data = 0;
    EXPECT_EQ(desc.NotifyWatchers(OdWATCH_STORE, &data, 0, 0, OdFLAT, OdLOCK_WRITE_IMPLICIT), 0);
    EXPECT_TRUE(sink.notes.empty());  // implicit locks never notify
    desc.NotifyWatchers(OdWATCH_STORE, &data, 7, 0, OdFLAT, OdLOCK_NONE);
    ASSERT_TRUE(sink.notes.empty());  // filter 7 owns no watch
    manager.SetCurrentTransaction(9);
    desc.NotifyWatchers(OdWATCH_STORE, &data, 0, 2, OdFLAT, OdLOCK_NONE);
    ASSERT_EQ(sink.notes.size(), 1u);  // owner 2 excluded, owner 3 watches deletes
    EXPECT_EQ(sink.notes[0].owner, 1u);
    // A note carries the mode the watch was set with and not the event's: the first watch gets its
    // 3 and the data address, the store-only watch further down gets OdWATCH_STORE and null.
    EXPECT_EQ(sink.notes[0].kind, 3);
    EXPECT_EQ(sink.notes[0].data, &data);
    sink.notes.clear();
    desc.NotifyWatchers(OdWATCH_STORE, &data, 2, 0, OdFLAT, OdLOCK_NONE);
    ASSERT_EQ(sink.notes.size(), 1u);
    EXPECT_EQ(sink.notes[0].kind, OdWATCH_STORE);
    EXPECT_EQ(sink.notes[0].data, nullptr);
}

TEST_F(ObjDescTest, NestedWriteTakesAndCommitReleasesTheImplicitLock) {
    manager.SetCurrentTransaction(1);
    ASSERT_EQ(RegisterLock(1, OdLOCK_READ_SHARED, OdACCESS_READ), 0);
    OdObjDesc* level1 = desc.GetTop()->PushLevel(1);
    ASSERT_NE(level1, &desc);
    EXPECT_EQ(level1->GetLevel(), 1);
    EXPECT_EQ(level1->GetObjectDesc(), &desc);
    // A write on the nested level is checked against the base descriptor and leaves an implicit
    // write lock there, now stronger than the shared read.
    EXPECT_EQ(level1->CheckAccess(1, OdACCESS_WRITE), 0);
    EXPECT_EQ(desc.GetMaxLock().mode, OdLOCK_WRITE_IMPLICIT);
    EXPECT_EQ(level1->CheckAccess(1, OdACCESS_WRITE), 0);  // nothing new
    EXPECT_EQ(level1->CheckAccess(1, OdACCESS_READ), 0);
    // Entry 0 is the shared read and entry 1 the implicit write; the repeated write and the read
    // added no third.
    EXPECT_EQ(desc.LockAt(2), nullptr);
    EXPECT_EQ(level1->CheckAccess(1, OdACCESS_DELETE), 0);
    EXPECT_EQ(desc.GetMaxLock().mode, OdLOCK_DELETE_IMPLICIT);
    level1->properties = 0x40;
    // The arguments are the level to end at and 1 for commit. Go on with the returned descriptor:
    // level1 is no longer linked above desc, and its properties have moved down.
    OdObjDesc* after = level1->EndLevel(0, 1);
    EXPECT_EQ(after, &desc);
    EXPECT_EQ(desc.upper, nullptr);
    EXPECT_EQ(desc.properties, 0x40);
    EXPECT_EQ(desc.GetMaxLock().mode, OdLOCK_READ_SHARED);  // both implicit locks released
    EXPECT_EQ(desc.LockAt(1), nullptr);
}

TEST_F(ObjDescTest, AbortDropsTheLevelWithoutItsProperties) {
    manager.SetCurrentTransaction(1);
    OdObjDesc* level1 = desc.PushLevel(1);
    ASSERT_EQ(level1->CheckAccess(1, OdACCESS_WRITE), 0);
    level1->properties = 0x40;
    // With 0 as the second argument the level is given up: its properties are not carried down,
    // and the implicit lock, the only one here, goes with it.
    EXPECT_EQ(level1->EndLevel(0, 0), &desc);
    EXPECT_EQ(desc.properties, 0);
    EXPECT_FALSE(desc.HasLocks());
}

TEST_F(ObjDescTest, AnotherReaderKeepsANestedWriteOut) {
    ASSERT_EQ(RegisterLock(2, OdLOCK_READ), 0);
    OdObjDesc* level1 = desc.PushLevel(1);
    EXPECT_EQ(level1->CheckAccess(1, OdACCESS_WRITE), OdERR_NO_ACCESS);
    // The refused write must not leave the granted flag set, or the level would claim a grant it
    // never got.
    EXPECT_EQ(level1->flags & OdDESC_WRITE_GRANTED, 0);
    EXPECT_EQ(level1->EndLevel(0, 0), &desc);
}

TEST_F(ObjDescTest, CommitRelabelsThenAbsorbsLevels) {
    manager.SetCurrentTransaction(1);
    OdObjDesc* level1 = desc.PushLevel(1);
    ASSERT_EQ(level1->CheckAccess(1, OdACCESS_WRITE), 0);
    OdObjDesc* level3 = level1->PushLevel(3);
    EXPECT_EQ(level3->CheckAccess(1, OdACCESS_WRITE), 0);  // copied from level 1
    // No descriptor stands at level 2, so this one is simply relabelled from 3 to 2 and the same
    // pointer comes back.
    OdObjDesc* now = level3->EndLevel(2, 1);
    EXPECT_EQ(now, level3);
    EXPECT_EQ(now->GetLevel(), 2);
    now = now->EndLevel(1, 1);  // absorbs level 1
    EXPECT_EQ(now->GetLevel(), 1);
    EXPECT_EQ(now->GetLower(), &desc);
    EXPECT_EQ(desc.upper, now);
    // The result is still a nested level, so the implicit lock must stay. Only the commit to level
    // 0 below releases it.
    EXPECT_TRUE(desc.HasLocks());
    now = now->EndLevel(0, 1);
    EXPECT_EQ(now, &desc);
    EXPECT_FALSE(desc.HasLocks());
}

TEST(ObjDescKeys, KeyRegistrationsCopyAndClear) {
    OdKeyRegs source;
    OdKeyRegs target;
    target = source;
    EXPECT_EQ(target.GetFile(), nullptr);
    const unsigned char bytes[] = {1, 2, 3};
    // Provide supplies the file that GetFile reported as null before, so an empty registration
    // needs none until something is written.
    source.Provide()->Put(bytes, 0, 3);
    target = source;
    ASSERT_NE(target.Rewind(), nullptr);
    EXPECT_EQ(target.GetFile()->Size(), 3);
    OdKeyRegs empty;
    // Assigning an empty source must drop the three bytes copied before; keeping them would leave
    // stale keys in the target.
    target = empty;
    EXPECT_EQ(target.GetFile(), nullptr);
}

TEST(ObjDescFlags, NeedsRead) {
    OdObjectDesc desc(Ref(1), nullptr, nullptr);
    EXPECT_TRUE(desc.NeedsRead());
    desc.flags = OdDESC_REFS_READ | OdDESC_KEYS_REGISTERED;
    EXPECT_FALSE(desc.NeedsRead());
    desc.SetGeneration(4);
    // The mark is for 3 while the descriptor's generation is 4, so it changes nothing. Below, with
    // the references flagged as changed and a mark for 4, the object has to be read again.
    desc.MarkAborted(3);
    EXPECT_FALSE(desc.NeedsRead());
    desc.flags |= OdDESC_REFS_CHANGED;
    desc.MarkAborted(4);
    EXPECT_TRUE(desc.NeedsRead());
}

}  // namespace

namespace {

// Record buffers and lock tables are used side by side by the object manager: one translation
// unit includes both, and a deleted object has one answer.
TEST(DeletedObjectCode, RecordsAndLockTablesShareOneCode) {
    // Fixes the number at compile time, so a changed value stops the build before any test runs.
    static_assert(OdERR_OBJECT_DELETED == -2017);
    OdObjectDesc desc(Ref(7), nullptr, nullptr);
    desc.flags |= OdDESC_DELETED;
    EXPECT_EQ(desc.CheckAccess(1, OdACCESS_READ), OdERR_OBJECT_DELETED);
}

}  // namespace
