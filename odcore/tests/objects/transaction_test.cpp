// Transactions over several databases: registration, the level operations and their failures,
// the settings, the current transaction of a call, and several threads on one transaction.
#include <odcore/odchecker.h>
#include <odcore/odlockspec.h>
#include <odcore/odparams.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <odsys/odthreadmgr.h>
#include <odsys/rw_mutex.h>
#include <signal.h>

#include "test_datafile_util.h"
#include "transtest.h"

namespace {

using Step = int (OdTransaction::*)();

TEST_F(TransactionTest, WithoutResourcesEveryLevelOperationFails) {
    StartKernel(OdEXPLICIT_TRANSACTIONS);
    OdTransaction t("empty");
    const struct {
        const char* name;
        Step step;
    } steps[] = {{"Begin", &OdTransaction::Begin},
                 {"Commit", &OdTransaction::Commit},
                 {"Abort", &OdTransaction::Abort},
                 {"CheckPoint", &OdTransaction::CheckPoint}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ((t.*s.step)(), OdERR_NO_TRANS_RESOURCE);
        EXPECT_EQ(t.GetLevel(), 0);
    }
    EXPECT_EQ(t.Prepare(), 2);
}

TEST_F(TransactionTest, ReplacedCurrentTransactionIsBackAfterEveryExit) {
    StartKernel(OdEXPLICIT_TRANSACTIONS);
    OdTransaction previous("previous");
    OdTransaction empty("empty");
    root->SetCurrentTransaction(&previous);
    EXPECT_EQ(empty.Begin(), OdERR_NO_TRANS_RESOURCE);
    EXPECT_EQ(root->CurrentTransaction(), &previous);
    EXPECT_EQ(empty.Commit(), OdERR_NO_TRANS_RESOURCE);
    EXPECT_EQ(root->CurrentTransaction(), &previous);

    OdTransaction working("working");
    ASSERT_EQ(working.RegisterResource(Open("a"), nullptr), 0);
    EXPECT_EQ(working.Commit(), OdERR_NO_TRANS_LEVEL);
    EXPECT_EQ(root->CurrentTransaction(), &previous);
    EXPECT_EQ(working.Begin(), 1);
    EXPECT_EQ(root->CurrentTransaction(), &previous);
    EXPECT_EQ(working.Commit(), 0);
    EXPECT_EQ(root->CurrentTransaction(), &previous);
    root->SetCurrentTransaction(nullptr);
}

// A database answers the calling thread's current transaction while the kernel runs, else its
// own; its current resource is that transaction's resource for it. Checked against the root's
// answer on this thread and on another one, for every combination of a current and an own
// transaction, and once the kernel has stopped.
TEST_F(TransactionTest, ADatabaseAnswersTheThreadsCurrentTransactionElseItsOwn) {
    StartKernel(OdTHREAD_TRANSACTIONS);
    OdTransaction own("own");
    OdTransaction left("left");  // current when the kernel stops
    OdBase stopped;
    OpenedBase* a = Open("a");
    {
        OdTransaction current("current");
        OdTransaction other("other");
        ASSERT_EQ(current.RegisterResource(a, nullptr), 0);
        ASSERT_EQ(other.RegisterResource(a, nullptr), 0);
        const struct {
            const char* name;
            OdTransaction* current;
            OdTransaction* own;
        } cases[] = {{"neither", nullptr, nullptr},
                     {"own only", nullptr, &own},
                     {"current only", &current, nullptr},
                     {"current before own", &current, &own}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            root->SetCurrentTransaction(c.current);
            EXPECT_EQ(a->SetOwnTransaction(c.own), nullptr);
            OdTransaction* expected = c.current ? c.current : c.own;
            EXPECT_EQ(root->CurrentTransaction(), c.current);
            EXPECT_EQ(a->CurrentTransaction(), expected);
            EXPECT_EQ(a->CurrentTransactionResource(),
                      expected ? expected->GetResource(a) : nullptr);
            // Another thread sees its own current transaction, or the database's own.
            OdTransaction* seenThere[2] = {};
            OdTransactionResource* resourceThere = nullptr;
            std::thread([&] {
                seenThere[0] = a->CurrentTransaction();
                root->SetCurrentTransaction(&other);
                seenThere[1] = a->CurrentTransaction();
                resourceThere = a->CurrentTransactionResource();
                root->SetCurrentTransaction(nullptr);
            }).join();
            EXPECT_EQ(seenThere[0], c.own);
            EXPECT_EQ(seenThere[1], &other);
            EXPECT_EQ(resourceThere, other.GetResource(a));
            EXPECT_EQ(a->CurrentTransaction(), expected);
            EXPECT_EQ(a->SetOwnTransaction(nullptr), c.own);
        }
        root->SetCurrentTransaction(nullptr);
    }
    bases.clear();
    // With the kernel stopped the thread's record may still name a transaction: the database
    // answers its own.
    root->SetCurrentTransaction(&left);
    stopped.SetOwnTransaction(&own);
    while (DeinitODAX() > 0) {
    }
    ASSERT_EQ(*OdRoot::RootCell(), nullptr);
    EXPECT_EQ(stopped.CurrentTransaction(), &own);
    stopped.SetOwnTransaction(nullptr);
}

TEST_F(TransactionTest, AnotherTransactionIsRefusedUnlessCallsMayMakeItCurrent) {
    StartKernel(OdTHREAD_TRANSACTIONS);
    OdTransaction t("t");
    ASSERT_EQ(t.RegisterResource(Open("a"), nullptr), 0);
    EXPECT_EQ(t.Begin(), OdERR_NOT_CURRENT_TRANS);
    root->SetCurrentTransaction(&t);
    EXPECT_EQ(t.Begin(), 1);
    EXPECT_EQ(t.Abort(), 0);
    root->SetCurrentTransaction(nullptr);
}

TEST_F(TransactionTest, CommitAndAbortNeedAnOpenLevel) {
    StartKernel(OdEXPLICIT_TRANSACTIONS);
    OdTransaction t("t");
    ASSERT_EQ(t.RegisterResource(Open("a"), nullptr), 0);
    EXPECT_EQ(t.Commit(), OdERR_NO_TRANS_LEVEL);
    EXPECT_EQ(t.Abort(), OdERR_NO_TRANS_LEVEL);
    EXPECT_EQ(t.CheckPoint(), OdERR_NO_TRANS_LEVEL);
    EXPECT_EQ(t.GetLevel(), 0);
}

TEST_F(TransactionTest, BatchResourcesDoNotNestShadowResourcesDo) {
    StartKernel(OdEXPLICIT_TRANSACTIONS);
    OpenedBase* a = Open("a");
    RecordingStorage storage;  // outlives the resources that write through it
    OdTransaction batch("batch");
    ASSERT_EQ(batch.SetUseShadowIndexes(0), 0);
    ASSERT_EQ(batch.RegisterResource(a, nullptr), 0);
    batch.GetResource(a)->SetStorage(&storage);
    EXPECT_EQ(batch.Begin(), 1);
    EXPECT_EQ(batch.Begin(), OdERR_BATCH_NOT_NESTED);
    EXPECT_EQ(batch.GetLevel(), 1);
    EXPECT_EQ(batch.Commit(), 0);

    OdTransaction shadow("shadow");
    ASSERT_EQ(shadow.RegisterResource(a, nullptr), 0);
    EXPECT_EQ(shadow.Begin(), 1);
    EXPECT_EQ(shadow.Begin(), 2);
    EXPECT_EQ(shadow.GetResource(a)->GetLevel(), 2);
    EXPECT_EQ(shadow.CheckPoint(), 2);
    EXPECT_EQ(shadow.Commit(), 1);
    EXPECT_EQ(shadow.Abort(), 0);
}

TEST_F(TransactionTest, RegistrationTakesOnlyOpenDatabasesOnce) {
    StartKernel(OdEXPLICIT_TRANSACTIONS);
    OpenedBase* a = Open("a");
    OdTransaction t("t");
    ASSERT_EQ(t.RegisterResource(a, nullptr), 0);
    EXPECT_EQ(t.RegisterResource(a, nullptr), OdERR_TRANS_REGISTERED);
    EXPECT_EQ(t.GetResources().Count(), 1u);
    OdTransactionResource* listed = nullptr;
    EXPECT_EQ(a->GetTransactionResource(listed, 0), 0);
    ASSERT_EQ(listed, t.GetResource(a));
    EXPECT_EQ(listed->GetTransaction(), &t);
    EXPECT_EQ(listed->GetHandle().GetTransactionResource(), listed);
    EXPECT_EQ(listed->GetHandle().GetBase(), a);
    EXPECT_EQ(a->GetTransactionResource(listed, 1), -502);

    OdBase connected;
    ASSERT_EQ(connected.Connect(OdString("")), 0);
    const uint32_t items = root->GetTransResList()->Count();
    EXPECT_EQ(t.RegisterResource(&connected, nullptr), OdERR_BASE_GONE);
    EXPECT_EQ(t.RegisterResource(nullptr, nullptr), OdERR_BASE_GONE);
    EXPECT_EQ(t.GetResources().Count(), 1u);
    EXPECT_EQ(root->GetTransResList()->Count(), items);
}

TEST_F(TransactionTest, DeregisteringRemovesTheResourceEverywhere) {
    StartKernel(OdEXPLICIT_TRANSACTIONS);
    OpenedBase* a = Open("a");
    OpenedBase* b = Open("b");
    OdTransaction t("t");
    ASSERT_EQ(t.RegisterResource(a, nullptr), 0);
    EXPECT_EQ(t.DeregisterResource(b), OdERR_NO_TRANS_RESOURCE);
    OdTransactionResourceHandle holder;
    holder = t.GetResource(a);
    ASSERT_EQ(holder.GetTransaction(), &t);
    EXPECT_EQ(t.DeregisterResource(a), 0);
    EXPECT_EQ(t.GetResource(a), nullptr);
    OdTransactionResource* listed = nullptr;
    EXPECT_EQ(a->GetTransactionResource(listed, 0), -502);
    // The holder's item stays, cleared: it reads nothing.
    EXPECT_EQ(holder.GetTransactionResource(), nullptr);
    EXPECT_EQ(holder.GetTransaction(), nullptr);
    EXPECT_EQ(holder.GetBase(), nullptr);
}

TEST_F(TransactionTest, PrepareVotesZeroWithResources) {
    StartKernel(OdEXPLICIT_TRANSACTIONS);
    OdTransaction t("t");
    EXPECT_EQ(t.Prepare(), 2);
    ASSERT_EQ(t.RegisterResource(Open("a"), nullptr), 0);
    EXPECT_EQ(t.Prepare(), 0);
    OdTransaction batch("b");
    batch.SetUseShadowIndexes(0);
    ASSERT_EQ(batch.RegisterResource(Open("b"), nullptr), 0);
    EXPECT_EQ(batch.Prepare(), 0);
}

TEST_F(TransactionTest, SettingsWaitForLevelZeroAndReachEveryResource) {
    StartKernel(OdEXPLICIT_TRANSACTIONS);
    OpenedBase* a = Open("a");
    OpenedBase* b = Open("b");
    OdTransaction t("t");
    ASSERT_EQ(t.RegisterResource(a, nullptr), 0);
    ASSERT_EQ(t.RegisterResource(b, nullptr), 0);
    // A resource whose checkpoint was changed behind the transaction's back gets the
    // transaction's value again, although that value is unchanged.
    ASSERT_EQ(t.GetResource(b)->SetCheckPoint(9), 0);
    EXPECT_EQ(t.SetCheckPoint(0), 0);
    EXPECT_EQ(t.GetResource(b)->GetCheckPoint(), 0);
    EXPECT_EQ(t.SetRefreshOnAbort(1), 0);
    EXPECT_EQ(t.GetResource(a)->GetRefreshOnAbort(), 1);
    OdLockSpec lock(0x1014, OdFLAT);
    EXPECT_EQ(t.SetLockSpec(&lock), 0);
    ASSERT_NE(t.GetResource(b)->GetLockSpec(), nullptr);
    EXPECT_NE(t.GetResource(b)->GetLockSpec(), &lock);  // a copy

    ASSERT_EQ(t.Begin(), 1);
    EXPECT_EQ(t.SetCheckPoint(3), OdERR_TRANS_LEVEL_OPEN);
    EXPECT_EQ(t.SetRefreshOnAbort(0), OdERR_TRANS_LEVEL_OPEN);
    EXPECT_EQ(t.SetUseShadowIndexes(0), OdERR_TRANS_LEVEL_OPEN);
    EXPECT_EQ(t.GetResource(a)->SetCheckPoint(3), OdERR_TRANS_LEVEL_OPEN);
    EXPECT_EQ(t.SetLockSpec(nullptr), 0);  // allowed at any level
    EXPECT_EQ(t.GetResource(b)->GetLockSpec(), nullptr);
    EXPECT_EQ(t.Abort(), 0);
}

TEST_F(TransactionTest, SwitchingToBatchReplacesResourcesInReverseOrder) {
    StartKernel(OdEXPLICIT_TRANSACTIONS);
    OpenedBase* a = Open("a");
    OpenedBase* b = Open("b");
    OdTransaction t("t");
    ASSERT_EQ(t.RegisterResource(a, nullptr), 0);
    ASSERT_EQ(t.RegisterResource(b, nullptr), 0);
    OdTransactionResource* oldA = t.GetResource(a);
    oldA->SetUserWord(77);
    OdObjectSpace* space = oldA->GetObjectSpace();
    OdTransactionResourceHandle holder;
    holder = oldA;
    const uint32_t items = root->GetTransResList()->Count();

    ASSERT_EQ(t.SetUseShadowIndexes(0), 0);
    ASSERT_EQ(t.GetResources().Count(), 2u);
    OdTransactionResource* first = nullptr;
    OdTransactionResource* second = nullptr;
    t.GetResources().GetAt(0, first);
    t.GetResources().GetAt(1, second);
    EXPECT_EQ(first->GetBase(), b);
    EXPECT_EQ(second->GetBase(), a);
    EXPECT_EQ(first->IsShadow(), 0);
    EXPECT_EQ(second->IsShadow(), 0);
    EXPECT_EQ(second->GetUserWord(), 77u);
    EXPECT_EQ(second->GetObjectSpace(), space);
    EXPECT_EQ(second->GetTransaction(), &t);
    // The registry item that named the old resource names the new one.
    EXPECT_EQ(holder.GetTransactionResource(), second);
    EXPECT_EQ(holder.GetBase(), a);
    EXPECT_EQ(root->GetTransResList()->Count(), items);
    OdTransactionResource* listed = nullptr;
    ASSERT_EQ(a->GetTransactionResource(listed, 0), 0);
    EXPECT_EQ(listed, second);
    EXPECT_EQ(a->GetTransactionResource(listed, 1), -502);
    EXPECT_EQ(t.SetUseShadowIndexes(0), 0);  // unchanged: nothing replaced
    t.GetResources().GetAt(0, listed);
    EXPECT_EQ(listed, first);
}

TEST_F(TransactionTest, DestroyingTheCurrentTransactionLeavesNone) {
    StartKernel(OdEXPLICIT_TRANSACTIONS);
    OpenedBase* a = Open("a");
    auto* t = new OdTransaction("t");
    ASSERT_EQ(t->RegisterResource(a, nullptr), 0);
    OdTransactionResourceHandle holder;
    holder = t->GetResource(a);
    root->SetCurrentTransaction(t);
    delete t;
    EXPECT_EQ(root->CurrentTransaction(), nullptr);
    OdTransactionResource* listed = nullptr;
    EXPECT_EQ(a->GetTransactionResource(listed, 0), -502);
    EXPECT_EQ(holder.GetTransactionResource(), nullptr);
}

TEST_F(TransactionTest, ResourceWhoseDatabaseClosedLeavesNothingBehind) {
    StartKernel(OdEXPLICIT_TRANSACTIONS);
    OpenedBase* a = Open("a");
    OpenedBase* b = Open("b");
    OdTransaction t("t");
    ASSERT_EQ(t.RegisterResource(a, nullptr), 0);
    ASSERT_EQ(t.RegisterResource(b, nullptr), 0);
    OdTransactionResourceHandle holder;
    holder = t.GetResource(b);
    ASSERT_EQ(b->Close(), 0);
    // Closing took the database out of the transaction: only the first resource is left.
    EXPECT_EQ(holder.GetBase(), nullptr);
    EXPECT_EQ(t.GetResource(b), nullptr);
    EXPECT_EQ(t.GetResources().Count(), 1u);
    EXPECT_EQ(t.Begin(), 1);
    EXPECT_EQ(t.GetResource(a)->GetLevel(), 1);
    EXPECT_EQ(t.Commit(), 0);
}

// ---- the level operations over several resources ----

class ScriptedLevels : public TransactionTest {
protected:
    void SetUp() override {
        TransactionTest::SetUp();
        StartKernel(OdEXPLICIT_TRANSACTIONS);
        t = std::make_unique<ScriptedTransaction>(&log);
        for (const char* name : {"a", "b", "c"}) {
            OpenedBase* base = Open(name);
            ASSERT_EQ(t->RegisterResource(base, nullptr), 0);
            resources.push_back(t->Resource(base));
        }
    }
    void TearDown() override {
        t.reset();
        TransactionTest::TearDown();
    }
    CallLog log;
    std::unique_ptr<ScriptedTransaction> t;
    std::vector<ScriptedResource*> resources;
};

TEST_F(ScriptedLevels, FailedBeginAbortsTheResourcesBeforeItBackwards) {
    resources[2]->beginAnswer = -2001;
    EXPECT_EQ(t->Begin(), -2001);
    EXPECT_EQ(t->GetLevel(), 0);
    EXPECT_EQ(log, (CallLog{"begin a", "begin b", "begin c", "abort b", "abort a"}));
    for (ScriptedResource* r : resources) EXPECT_EQ(r->GetLevel(), 0);
}

TEST_F(ScriptedLevels, ResourceAtAnotherLevelIsAbortedToo) {
    ASSERT_EQ(t->Begin(), 1);
    log.clear();
    resources[2]->beginAnswer = 5;
    EXPECT_EQ(t->Begin(), OdERR_TRANS_LEVEL_DRIFT);
    EXPECT_EQ(t->GetLevel(), 1);
    EXPECT_EQ(log, (CallLog{"begin a", "begin b", "begin c", "abort c", "abort b", "abort a"}));
    EXPECT_EQ(resources[0]->GetLevel(), 1);
    EXPECT_EQ(resources[1]->GetLevel(), 1);
}

TEST_F(ScriptedLevels, FailedCommitStillCommitsTheOthers) {
    ASSERT_EQ(t->Begin(), 1);
    ASSERT_EQ(t->Begin(), 2);
    log.clear();
    resources[1]->commitAnswer = -2001;
    EXPECT_EQ(t->Commit(), -2001);
    EXPECT_EQ(t->GetLevel(), 1);
    EXPECT_EQ(log, (CallLog{"commit a", "commit b", "commit c"}));
    EXPECT_EQ(resources[0]->GetLevel(), 1);
    EXPECT_EQ(resources[2]->GetLevel(), 1);
    resources[1]->commitAnswer = 4;  // a level the transaction does not have
    EXPECT_EQ(t->Commit(), OdERR_TRANS_LEVEL_DRIFT);
    EXPECT_EQ(t->GetLevel(), 0);
}

// A resource's level step for a caller that holds its database's writer lock (BeginHeld,
// CommitHeld, AbortHeld given that database) takes the lock no second time and answers as the
// plain step; given no database, or another one, it takes the lock as the plain step does.
TEST_F(ScriptedLevels, HeldStepsTakeTheLockOnlyWhereTheCallerDoesNotHoldIt) {
    OdBase* a = bases[0].get();
    OdBase* b = bases[1].get();
    ScriptedResource* resource = resources[0];
    auto* lock = dynamic_cast<OdGenRW_Mutex*>(a->GetThreadMgr()->GetMutex());
    ASSERT_NE(lock, nullptr);
    int depth = -1;  // a's writer lock depth inside the level step
    resource->onBegin = [&] { depth = lock->GetWriterLevel(); };
    resource->onEnd = resource->onBegin;
    enum class Step { Begin, Commit, Abort };
    enum class Given { Own, None, Other, Plain };
    const auto run = [&](Step step, Given given) {
        OdBase* database = given == Given::Own ? a : given == Given::Other ? b : nullptr;
        switch (step) {
            case Step::Begin:
                return given == Given::Plain ? resource->Begin() : resource->BeginHeld(database);
            case Step::Commit:
                return given == Given::Plain ? resource->Commit() : resource->CommitHeld(database);
            case Step::Abort:
                return given == Given::Plain ? resource->Abort() : resource->AbortHeld(database);
        }
        return -1;
    };
    const struct {
        const char* what;
        Step step;
        Given given;
        bool held;      // the caller holds a's writer lock around the step
        int depth;      // the lock's depth inside the step
        int levelFrom;  // the level the step starts from
    } cases[] = {
        {"begin, held, own", Step::Begin, Given::Own, true, 1, 0},
        {"begin, held, none", Step::Begin, Given::None, true, 2, 0},
        {"begin, held, other", Step::Begin, Given::Other, true, 2, 0},
        {"begin, held, plain", Step::Begin, Given::Plain, true, 2, 0},
        {"begin, not held, none", Step::Begin, Given::None, false, 1, 0},
        {"begin, not held, other", Step::Begin, Given::Other, false, 1, 0},
        {"nested begin, held, own", Step::Begin, Given::Own, true, 1, 1},
        {"commit, held, own", Step::Commit, Given::Own, true, 1, 1},
        {"commit, held, none", Step::Commit, Given::None, true, 2, 1},
        {"commit, held, other", Step::Commit, Given::Other, true, 2, 1},
        {"commit, not held, none", Step::Commit, Given::None, false, 1, 1},
        {"nested commit, held, own", Step::Commit, Given::Own, true, 1, 2},
        {"commit without a level, held, own", Step::Commit, Given::Own, true, 1, 0},
        {"abort, held, own", Step::Abort, Given::Own, true, 1, 1},
        {"abort, held, none", Step::Abort, Given::None, true, 2, 1},
        {"abort, held, other", Step::Abort, Given::Other, true, 2, 1},
        {"abort, not held, other", Step::Abort, Given::Other, false, 1, 1},
        {"abort without a level, held, own", Step::Abort, Given::Own, true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The plain step from the same level, without the caller's hold, answers first.
        int answers[2] = {0, 0};
        int levels[2] = {0, 0};
        for (int pass = 0; pass < 2; ++pass) {
            while (resource->GetLevel() < c.levelFrom) ASSERT_GT(resource->Begin(), 0);
            depth = -1;
            if (pass == 0) {
                answers[0] = run(c.step, Given::Plain);
                EXPECT_EQ(depth, 1);
            } else {
                std::optional<MTXChecker> hold;
                if (c.held) hold.emplace("test", 1, a);
                answers[1] = run(c.step, c.given);
                EXPECT_EQ(depth, c.depth);
            }
            levels[pass] = resource->GetLevel();
            while (resource->GetLevel() > 0) ASSERT_GE(resource->Abort(), 0);
            EXPECT_EQ(lock->GetWriterLevel(), 0);
        }
        EXPECT_EQ(answers[1], answers[0]);
        EXPECT_EQ(levels[1], levels[0]);
    }
}

// ---- threads ----

TEST_F(TransactionTest, ThreadsShareOneTransactionLevelByLevel) {
    StartKernel(OdEXPLICIT_TRANSACTIONS);
    OpenedBase* a = Open("a");
    OpenedBase* b = Open("b");
    OdTransaction shared("shared");
    ASSERT_EQ(shared.RegisterResource(a, nullptr), 0);
    ASSERT_EQ(shared.RegisterResource(b, nullptr), 0);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                if (shared.Begin() <= 0) ++failures;
                if (shared.Commit() < 0) ++failures;
            }
            // Each call made the transaction current for itself only.
            if ((*OdRoot::RootCell())->CurrentTransaction() != nullptr) ++failures;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(shared.GetLevel(), 0);
    EXPECT_EQ(shared.GetResource(a)->GetLevel(), 0);
    EXPECT_EQ(shared.GetResource(b)->GetLevel(), 0);
}

TEST_F(TransactionTest, ThreadsRegisterAndHoldResourcesConcurrently) {
    StartKernel(OdEXPLICIT_TRANSACTIONS);
    OpenedBase* a = Open("a");
    OpenedBase* b = Open("b");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int round = 0; round < 100; ++round) {
                OdTransaction mine("mine");
                if (mine.RegisterResource(a, nullptr) != 0) ++failures;
                if (mine.RegisterResource(b, nullptr) != 0) ++failures;
                OdTransactionResourceHandle holder;
                holder = mine.GetResource(b);
                if (holder.GetTransaction() != &mine || holder.GetBase() != b) ++failures;
                if (mine.DeregisterResource(a) != 0) ++failures;
                // A resource that was never registered is looked up in the registry, which the
                // other threads change meanwhile.
                OdShadowTransaction loose(b, nullptr);
                OdTransactionResourceHandle none;
                none = &loose;
                if (none.GetTransactionResource() || none.GetBase()) ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    OdTransactionResource* listed = nullptr;
    EXPECT_EQ(a->GetTransactionResource(listed, 0), -502);
    EXPECT_EQ(b->GetTransactionResource(listed, 0), -502);
}

}  // namespace

namespace {

// With destroyHandleItems the registry deletes the items of removed resources.
class DestroyedItemsTest : public TransactionTest {
protected:
    void Start(unsigned short destroyItems) {
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(Write("odax.cfg", "").c_str()), 0);
        params.Append(OdString("destroyHandleItems"), OdString(destroyItems ? "1" : "0"), 0);
        ASSERT_EQ(InitODAX(OdEXPLICIT_TRANSACTIONS, params, 0), 1);
        root = *OdRoot::RootCell();
    }
    void TearDown() override {
        // The switch outlives the kernel: the next kernel of this process must not inherit it.
        bases.clear();
        while (DeinitODAX() > 0) {
        }
        Start(0);
        TransactionTest::TearDown();
    }
};

TEST_F(DestroyedItemsTest, RemovedResourcesLeaveNoItem) {
    Start(1);
    ASSERT_EQ(OdGetDestroyHandleItems(), 1);
    OpenedBase* a = Open("a");
    OpenedBase* b = Open("b");
    OdTransaction t("t");
    ASSERT_EQ(t.RegisterResource(a, nullptr), 0);
    ASSERT_EQ(t.RegisterResource(b, nullptr), 0);
    EXPECT_EQ(root->GetTransResList()->Count(), 2u);
    // Replacing the resources gives each replacement a fresh item.
    ASSERT_EQ(t.SetUseShadowIndexes(0), 0);
    EXPECT_EQ(root->GetTransResList()->Count(), 2u);
    OdTransactionResource* replaced = t.GetResource(a);
    EXPECT_EQ(replaced->IsShadow(), 0);
    OdTransactionResourceHandle holder;
    holder = replaced;
    EXPECT_EQ(holder.GetTransactionResource(), replaced);
    EXPECT_EQ(holder.GetBase(), a);
    holder = nullptr;
    ASSERT_EQ(t.DeregisterResource(a), 0);
    EXPECT_EQ(root->GetTransResList()->Count(), 1u);
}

}  // namespace

namespace {

// A level operation holds the transaction's section and takes each database's writer lock in
// turn; a thread that leaves the transaction with one of those databases (deregistering it, or
// closing it) must not hold that database's lock while it waits for the section. Thread 1 begins
// a level and stops inside the first database's begin until thread 2 has gone as far as it can
// into its own step; then both must finish. Each case runs in a child process the test kills
// when it does not finish in time, so a deadlock fails the test instead of hanging it.
TEST_F(TransactionTest, ALevelAndADatabaseLeavingTheTransactionNeverWaitForEachOther) {
    enum class Leaving { Deregister, Close };
    const struct {
        const char* what;
        Leaving how;
    } cases[] = {{"deregistering", Leaving::Deregister}, {"closing", Leaving::Close}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Child child([&](int toParent, int) {
            StartKernel(OdEXPLICIT_TRANSACTIONS);
            CallLog log;
            ScriptedTransaction t(&log);
            OpenedBase* a = Open("a");
            OpenedBase* b = Open("b");
            if (t.RegisterResource(a, nullptr) != 0 || t.RegisterResource(b, nullptr) != 0) return 2;
            auto* lockOfB = dynamic_cast<OdGenRW_Mutex*>(b->GetThreadMgr()->GetMutex());
            if (!lockOfB) return 3;

            std::mutex m;
            std::condition_variable changed;
            bool inside = false;
            t.Resource(a)->onBegin = [&] {
                {
                    std::lock_guard<std::mutex> hold(m);
                    inside = true;
                }
                changed.notify_all();
                // Thread 2 either holds b's lock now (and waits for the section) or waits for
                // the section without it; the second shows as nothing at all, hence the bound.
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                while (lockOfB->GetReaderCount() == 0 && lockOfB->GetWriterLevel() == 0 &&
                       std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
            };
            int begun = 0;
            std::thread levels([&] { begun = t.Begin(); });
            {
                std::unique_lock<std::mutex> wait(m);
                changed.wait(wait, [&] { return inside; });
            }
            const int left = c.how == Leaving::Deregister ? t.DeregisterResource(b) : b->Close();
            levels.join();
            if (begun != 1 || left != 0 || t.GetResource(b) != nullptr) return 4;
            WriteByte(toParent, 'd');
            return 0;
        });
        ASSERT_GT(child.pid, 0);
        const int done = ReadByte(child.fromChild, 10000);
        if (done != 'd') ::kill(child.pid, SIGKILL);
        EXPECT_EQ(done, 'd') << "the level and the leaving database waited for each other";
        EXPECT_EQ(child.Wait(), 0);
    }
}

}  // namespace
