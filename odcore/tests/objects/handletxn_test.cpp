// Transactions on the database handle: nesting, the properties of a nested begin, the behaviour
// check, the own transaction, the default requests and the internal transactions of maintenance.
#include <odcore/odlockspec.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>

#include <gtest/gtest.h>

#include "transtest.h"

namespace {

// These tests drive the transaction calls of a database handle and compare the level or code each
// one answers. The level, the kind (shadow or batch) and the default requests belong to a resource
// that a transaction holds for the database. Joined starts the kernel under one behaviour, opens a
// database and gives it its own transaction; without that step a begin finds no resource. The
// behaviour is given at kernel start, so a test that needs a second one lets its databases go and
// ends the kernel first.
class HandleTransactionTest : public TransactionTest {
protected:
    // A database with its own transaction, under the given behaviour.
    OpenedBase* Joined(OdTransactionBehavior behavior, const std::string& name = "db") {
        StartKernel(behavior);
        OpenedBase* base = Open(name);
        // Called for its effect: the first call makes the transaction and its resource for this
        // database.
        base->OwnTransaction();
        return base;
    }
};

TEST_F(HandleTransactionTest, LevelsRiseAndFallAndAnEmptyCommitFails) {
    OpenedBase* base = Joined(OdHANDLE_TRANSACTIONS);
    EXPECT_EQ(base->TransactionLevel(), 0);
    EXPECT_EQ(base->BeginTransaction(), 1);
    EXPECT_EQ(base->BeginTransaction(), 2);
    EXPECT_EQ(base->CommitTransaction(), 1);
    // Commit and abort each end one level and answer the one left: 2 falls to 1, then to 0.
    EXPECT_EQ(base->AbortTransaction(), 0);
    // With no level open both calls are refused, and the level stays 0 instead of going negative.
    EXPECT_EQ(base->CommitTransaction(), OdERR_NO_TRANS_LEVEL);
    EXPECT_EQ(base->AbortTransaction(), OdERR_NO_TRANS_LEVEL);
    EXPECT_EQ(base->TransactionLevel(), 0);
}

TEST_F(HandleTransactionTest, NestedBeginChecksItsProperties) {
    OpenedBase* base = Joined(OdHANDLE_TRANSACTIONS);
    ASSERT_EQ(base->BeginTransaction(), 1);

    // The values are useShadowIndexes, refreshOnAbort and checkPoint, in this order; a leading 0
    // asks for a batch.
    const OdTransProps batch{0, 0, 0};
    EXPECT_EQ(base->BeginTransaction(&batch), OdERR_NESTED_BATCH_IN_SHADOW);
    // The refused begin opened no level, so there is none to end for it.
    EXPECT_EQ(base->TransactionLevel(), 1);

    const OdTransProps refresh{1, 1, 0};
    // Unlike the refusal above, this is a warning: the level is open and must be ended like any
    // other.
    EXPECT_EQ(base->BeginTransaction(&refresh), OdWARN_NESTED_PROPS_IGNORED);
    EXPECT_EQ(base->TransactionLevel(), 2);

    const OdTransProps checkPoint{1, 0, 3};
    EXPECT_EQ(base->BeginTransaction(&checkPoint), OdWARN_NESTED_PROPS_IGNORED);
    EXPECT_EQ(base->TransactionLevel(), 3);

    // Without properties nothing is applied or compared.
    EXPECT_EQ(base->BeginTransaction(nullptr), 4);
    // Default properties agree with those of the running resource, so the begin answers plain 5
    // and no warning.
    const OdTransProps defaults{};
    EXPECT_EQ(base->BeginTransaction(&defaults), 5);
    // Five levels are open, the two begun with a warning included, so the aborts answer 4, 3, 2, 1
    // and 0.
    for (int level = 4; level >= 0; --level) EXPECT_EQ(base->AbortTransaction(), level);
}

// A begin without properties answers as one given the current resource's own: the same
// answer, level and resource kind, outermost and nested, shadow and batch.
TEST_F(HandleTransactionTest, BeginWithoutPropertiesAnswersAsWithTheResourcesOwn) {
    OpenedBase* base = Joined(OdHANDLE_TRANSACTIONS);
    struct Case {
        const char* what;
        std::vector<OdTransProps> begins;  // the levels begun before the begin compared
        bool commitFirst;                  // the levels committed again before it
    };
    const std::vector<Case> cases = {
        {"outermost shadow", {}, false},
        {"nested shadow", {{1, 0, 0}}, false},
        {"nested twice, refresh and checkpoint", {{1, 1, 3}, {1, 1, 3}}, false},
        {"nested in a batch", {{0, 0, 0}}, false},
        {"outermost after a batch", {{0, 0, 0}}, true},
        {"outermost after a refreshing shadow", {{1, 1, 2}}, true},
    };
    struct Outcome {
        int answer;
        int level;
        bool shadow;
    };
    const OdTransProps plain{1, 0, 0};
    const auto attempt = [&](const Case& c, bool withOwn) {
        // All cases share one database and its resource keeps properties between transactions. A
        // plain shadow begun and aborted first gives both attempts of a case the same starting
        // point.
        EXPECT_EQ(base->BeginTransaction(&plain), 1);
        EXPECT_EQ(base->AbortTransaction(), 0);
        for (const OdTransProps& props : c.begins) EXPECT_GE(base->BeginTransaction(&props), 1);
        // Ends every level one by one, so that the compared begin is an outermost one following a
        // finished transaction.
        if (c.commitFirst) {
            while (base->TransactionLevel() > 0) EXPECT_GE(base->CommitTransaction(), 0);
        }
        // Read after the preparing begins and before the compared one, since these are the
        // properties a begin without any should fall back on.
        OdTransactionResource* resource = base->CurrentTransactionResource();
        EXPECT_NE(resource, nullptr);
        OdTransProps own;
        if (resource) {
            own.useShadowIndexes = resource->IsShadow() ? 1 : 0;
            own.refreshOnAbort = resource->GetRefreshOnAbort();
            own.checkPoint = resource->GetCheckPoint();
        }
        Outcome outcome{};
        // The only point where the two attempts differ.
        outcome.answer = base->BeginTransaction(withOwn ? &own : nullptr);
        outcome.level = base->TransactionLevel();
        // Fetched again instead of reusing the earlier pointer, so that the kind is that of the
        // resource current after the begin.
        resource = base->CurrentTransactionResource();
        outcome.shadow = resource && resource->IsShadow();
        while (base->TransactionLevel() > 0) base->AbortTransaction();
        return outcome;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome without = attempt(c, false);
        const Outcome own = attempt(c, true);
        // In the batch case both begins are refused at level 1, so equal codes count as agreement
        // too.
        EXPECT_EQ(without.answer, own.answer);
        EXPECT_EQ(without.level, own.level);
        EXPECT_EQ(without.shadow, own.shadow);
    }
}

TEST_F(HandleTransactionTest, OutermostPropertiesChooseTheResourceKind) {
    OpenedBase* base = Joined(OdHANDLE_TRANSACTIONS);
    const OdTransProps batch{0, 0, 0};
    EXPECT_EQ(base->BeginTransaction(&batch), 1);
    ASSERT_NE(base->CurrentTransactionResource(), nullptr);
    EXPECT_FALSE(base->CurrentTransactionResource()->IsShadow());
    // A batch resource does not nest, whatever is asked for.
    EXPECT_EQ(base->BeginTransaction(), OdERR_BATCH_NOT_NESTED);
    EXPECT_EQ(base->BeginTransaction(&batch), OdERR_BATCH_NOT_NESTED);
    EXPECT_EQ(base->TransactionLevel(), 1);
    // The batch has to end first: only an outermost begin chooses the kind, so the shadow below
    // needs level 0.
    EXPECT_EQ(base->CommitTransaction(), 0);

    const OdTransProps shadow{1, 1, 0};
    EXPECT_EQ(base->BeginTransaction(&shadow), 1);
    EXPECT_TRUE(base->CurrentTransactionResource()->IsShadow());
    EXPECT_EQ(base->CurrentTransactionResource()->GetRefreshOnAbort(), 1);
    EXPECT_EQ(base->AbortTransaction(), 0);
}

TEST_F(HandleTransactionTest, EveryCallFailsUnderAnotherBehaviour) {
    for (OdTransactionBehavior behavior : {OdTHREAD_TRANSACTIONS, OdEXPLICIT_TRANSACTIONS}) {
        SCOPED_TRACE(behavior);
        // The behaviour's number in the name gives each round a database of its own.
        OpenedBase* base = Joined(behavior, "db" + std::to_string(behavior));
        EXPECT_EQ(base->BeginTransaction(), OdERR_WRONG_TRANS_API);
        const OdTransProps props{};
        EXPECT_EQ(base->BeginTransaction(&props), OdERR_WRONG_TRANS_API);
        EXPECT_EQ(base->CommitTransaction(), OdERR_WRONG_TRANS_API);
        EXPECT_EQ(base->AbortTransaction(), OdERR_WRONG_TRANS_API);
        // The level query answers the code as well, so a caller must not read a negative answer as
        // a level.
        EXPECT_EQ(base->TransactionLevel(), OdERR_WRONG_TRANS_API);
        // Asked through the transaction, since the handle answers only the code here: the refused
        // calls have left its level at 0.
        EXPECT_EQ(base->OwnTransaction()->GetResource(base)->GetLevel(), 0);
        // The opened databases are let go before the kernel they work in is ended.
        bases.clear();
        // Repeated until no use of the kernel is left, so that the next round can start it under
        // another behaviour.
        while (DeinitODAX() > 0) {
        }
    }
}

TEST_F(HandleTransactionTest, OwnTransactionIsMadeOnceAndCanBeTakenOver) {
    // Joined is not used here, because the state before the own transaction exists is part of the
    // test.
    StartKernel(OdHANDLE_TRANSACTIONS);
    OpenedBase* base = Open("db");
    // GetOwnTransaction only looks, whereas OwnTransaction below makes the transaction when there
    // is none.
    EXPECT_EQ(base->GetOwnTransaction(), nullptr);
    // Without a current transaction the handle has no resource yet.
    EXPECT_EQ(base->CurrentTransactionResource(), nullptr);
    EXPECT_EQ(base->BeginTransaction(), OdERR_NO_TRANS_RESOURCE);

    OdTransaction* own = base->OwnTransaction();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(base->OwnTransaction(), own);
    EXPECT_EQ(base->CurrentTransaction(), own);
    ASSERT_NE(own->GetResource(base), nullptr);
    OdTransactionResource* listed = nullptr;
    EXPECT_EQ(base->GetTransactionResource(listed, 0), 0);
    EXPECT_EQ(listed, own->GetResource(base));
    // Past the end: the list's error, and the resource reads null.
    EXPECT_NE(base->GetTransactionResource(listed, 1), 0);
    EXPECT_EQ(listed, nullptr);

    // Under handle transactions the thread's current transaction never changes.
    OdTransaction other;
    // The answer is null and not the previous transaction, so it cannot be used to restore
    // anything.
    EXPECT_EQ(base->SetCurrentTransaction(&other), nullptr);
    EXPECT_EQ(base->CurrentTransaction(), own);

    // Setting another own transaction hands the old one to the caller, who must delete it; the
    // unique_ptr does so here.
    std::unique_ptr<OdTransaction> taken(base->SetOwnTransaction(nullptr));
    EXPECT_EQ(taken.get(), own);
    EXPECT_EQ(base->GetOwnTransaction(), nullptr);
}

TEST_F(HandleTransactionTest, RemovingAnUnlistedResourceIsNoError) {
    OpenedBase* base = Joined(OdHANDLE_TRANSACTIONS);
    // A null pointer serves as the resource that is not in the list.
    OdShadowTransaction* stranger = nullptr;
    EXPECT_EQ(base->RemoveTransactionResource(stranger), 0);
    OdTransactionResource* first = nullptr;
    // The database's real resource must still be listed after the call.
    EXPECT_EQ(base->GetTransactionResource(first, 0), 0);
    EXPECT_NE(first, nullptr);
}

TEST_F(HandleTransactionTest, DefaultRequestsLiveInTheCurrentResource) {
    StartKernel(OdHANDLE_TRANSACTIONS);
    OpenedBase* base = Open("db");
    OdLockSpec lock;
    // The defaults are kept in the resource, so before the own transaction exists there is nowhere
    // to put them.
    EXPECT_EQ(base->SetDefaultLock(&lock), OdERR_NO_TRANS_RESOURCE);
    EXPECT_EQ(base->GetDefaultLock(), nullptr);
    base->OwnTransaction();
    EXPECT_EQ(base->SetDefaultLock(&lock), 0);
    ASSERT_NE(base->GetDefaultLock(), nullptr);
    EXPECT_NE(base->GetDefaultLock(), &lock);  // a copy
    // Null removes the default instead of storing an empty request.
    EXPECT_EQ(base->SetDefaultLock(nullptr), 0);
    EXPECT_EQ(base->GetDefaultLock(), nullptr);

    OdWatchSpec watch(3, OdSHALLOW);
    // Any non-zero key would do: mode and depth are carried into the stored request, but the key
    // comes back as 0.
    watch.watcherKey = 77;
    EXPECT_EQ(base->SetDefaultWatch(&watch), 0);
    OdWatchSpec* stored = base->GetDefaultWatch();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->watchMode, 3);
    EXPECT_EQ(stored->depthMode, OdSHALLOW);
    EXPECT_EQ(stored->watcherKey, 0u);  // each watching object becomes the target itself
}

TEST_F(HandleTransactionTest, QueuedDeletionOfAShadowResourceIsLeftToTheCaller) {
    OpenedBase* base = Joined(OdHANDLE_TRANSACTIONS);
    ASSERT_EQ(base->BeginTransaction(), 1);
    // The code answered is about the kind of the resource, even though no object is given.
    EXPECT_EQ(base->QueueDelete(nullptr), OdWARN_SHADOW_TRANS);
    EXPECT_EQ(base->CommitTransaction(), 0);
}

TEST_F(HandleTransactionTest, InternalTransactionsFollowTheBehaviour) {
    {
        OpenedBase* base = Joined(OdHANDLE_TRANSACTIONS);
        // Under handle transactions the internal calls count on the same level as the public ones,
        // as the two queries below show.
        EXPECT_EQ(base->_BeginTransaction(), 1);
        EXPECT_EQ(base->TransactionLevel(), 1);
        EXPECT_EQ(base->_TransactionLevel(), 1);
        EXPECT_EQ(base->_BeginTransaction(), 2);
        EXPECT_EQ(base->_AbortTransaction(), 1);
        EXPECT_EQ(base->_CommitTransaction(), 0);
        EXPECT_EQ(base->_CommitTransaction(), OdERR_NO_TRANS_LEVEL);
        bases.clear();
        while (DeinitODAX() > 0) {
        }
    }
    StartKernel(OdEXPLICIT_TRANSACTIONS);
    OpenedBase* base = Open("db");
    OdTransaction current("current");
    // Under explicit transactions the test itself has to register the database with a transaction
    // and make that one current on the root.
    ASSERT_EQ(current.RegisterResource(base, nullptr), 0);
    root->SetCurrentTransaction(&current);
    EXPECT_EQ(base->_BeginTransaction(), 1);
    EXPECT_EQ(current.GetLevel(), 1);
    EXPECT_EQ(base->_TransactionLevel(), 1);
    // The public call stays refused at the very moment the internal one answers 1.
    EXPECT_EQ(base->TransactionLevel(), OdERR_WRONG_TRANS_API);
    EXPECT_EQ(base->_CommitTransaction(), 0);
    EXPECT_EQ(base->_BeginTransaction(), 1);
    EXPECT_EQ(base->_AbortTransaction(), 0);
    EXPECT_EQ(current.GetLevel(), 0);
    // The transaction is a local of this test, so the root must drop its pointer before it is
    // destroyed.
    root->SetCurrentTransaction(nullptr);
}

}  // namespace
