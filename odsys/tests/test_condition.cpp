// Conditions, their logics and the resource counters.

#include <odsys/condition.h>

#include <future>
#include <memory>

#include "odsystestutil.h"

using namespace odsystest;

namespace {

WIN32Condition* AsLocking(Condition* c)
{
    return dynamic_cast<WIN32Condition*>(c);
}

struct LogicCase {
    const char* name;
    ConditionLogic* logic;
    int32_t start;
    int32_t afterSet;
    int32_t afterClear;
    bool waitsAtStart;
};

}  // namespace

TEST(ConditionLogicTest, StepsAndTestsOfEveryLogic)
{
    const int32_t closed = static_cast<int32_t>(0x80000000u);
    const LogicCase cases[] = {
        {"default", ConditionLogic::Instance(), 0, 1, -1, true},
        {"resource", __ResourceLogic::Instance(), 2, 1, 3, true},
        {"resource at 0", __ResourceLogic::Instance(), 0, -1, 1, false},
        {"reader count", ReaderCounter::Instance(), 1, 0, 2, true},
        {"lockable open", __LockableResourceLogic::Instance(), 2, 1, 3, true},
        // The closed mark survives both steps and is ignored by the test.
        {"lockable closed", __LockableResourceLogic::Instance(), closed | 1, closed | 0,
         closed | 2, true},
        {"lockable closed at 0", __LockableResourceLogic::Instance(), closed, closed | 0x7FFFFFFF,
         closed | 1, false},
    };
    for (const LogicCase& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t v = c.start;
        EXPECT_EQ(c.logic->SafeTest(&v), c.waitsAtStart);
        c.logic->SafeSet(&v);
        EXPECT_EQ(v, c.afterSet);
        v = c.start;
        c.logic->SafeClear(&v);
        EXPECT_EQ(v, c.afterClear);
    }
}

TEST(ConditionTest, DefaultLogicWaitBlocksUntilSetAndStaysOpenUntilClear)
{
    Condition* cond = Condition::MakeCondition("flag");
    ASSERT_NE(cond, nullptr);
    WIN32Condition* locking = AsLocking(cond);
    ASSERT_NE(locking, nullptr);

    std::atomic<bool> released{false};
    std::thread waiter([&] {
        cond->Wait(0);
        released = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return locking->GetWaiters() == 1; }));
    EXPECT_FALSE(released.load());
    EXPECT_EQ(cond->Set(), 1);
    waiter.join();
    EXPECT_TRUE(released.load());

    // With the value at 1 every later Wait returns at once.
    EXPECT_EQ(cond->Wait(0), 1);
    EXPECT_EQ(cond->Wait(0), 1);
    EXPECT_EQ(cond->Clear(), 0);
    EXPECT_EQ(cond->GetValue(), 0);
    delete cond;
}

TEST(ConditionTest, ClearRefusesWhileTheTopBitIsSet)
{
    OdLockableResourceWatcher counter;
    Condition* cond = counter.GetCondition();
    ASSERT_NE(cond, nullptr);
    EXPECT_EQ(counter.WaitForZero(), 0);  // closes the empty counter at once
    EXPECT_EQ(cond->Clear(), -1);
    EXPECT_EQ(static_cast<uint32_t>(cond->GetValue()), 0x80000000u);
}

TEST(ConditionTest, KeepLockedWaitReturnsWithTheLockHeld)
{
    Condition* cond = Condition::MakeCondition("kept");
    ASSERT_NE(cond, nullptr);
    cond->Set();
    EXPECT_EQ(cond->Wait(1), 1);
    // The lock is still ours: another thread's Set has to wait for Unlock.
    std::atomic<bool> setDone{false};
    std::thread setter([&] {
        cond->Set();
        setDone = true;
    });
    std::this_thread::yield();
    EXPECT_FALSE(setDone.load());
    EXPECT_EQ(cond->Unlock(), 1);
    setter.join();
    EXPECT_EQ(cond->GetValue(), 2);
    delete cond;
}

TEST(ConditionTest, GetInfoShowsTheReaderCount)
{
    Condition* cond = Condition::MakeCondition("RW_Readers");
    ASSERT_NE(cond, nullptr);
    cond->SetLogic(ReaderCounter::Instance());
    cond->Clear();
    cond->Clear();
    char info[256];
    cond->GetInfo(info, sizeof info);
    EXPECT_STREQ(info, "cond-val: 2");
    cond->GetInfo(nullptr, 10);  // no buffer: nothing
    delete cond;
}

TEST(ResourceWatcherTest, LastDecrementReleasesTheWaiter)
{
    OdResourceWatcher counter;
    WIN32Condition* locking = AsLocking(counter.GetCondition());
    ASSERT_NE(locking, nullptr);
    EXPECT_EQ(counter.IncrementCounter(), 1);
    EXPECT_EQ(counter.IncrementCounter(), 2);
    EXPECT_EQ(counter.IncrementCounter(), 3);

    auto done = std::async(std::launch::async, [&] { return counter.WaitForZero(); });
    ASSERT_TRUE(WaitUntil([&] { return locking->GetWaiters() == 1; }));
    EXPECT_EQ(counter.DecrementCounter(), 2);
    EXPECT_EQ(counter.DecrementCounter(), 1);
    // Still counting: the waiter cannot have left its wait.
    EXPECT_EQ(locking->GetWaiters(), 1);
    EXPECT_EQ(counter.DecrementCounter(), 0);
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(done.get(), 0);
}

TEST(ResourceWatcherTest, WaitForZeroOnAnEmptyCounterReturnsAtOnce)
{
    OdResourceWatcher counter;
    EXPECT_EQ(counter.WaitForZero(), 0);
    OdLockableResourceWatcher lockable;
    EXPECT_EQ(lockable.WaitForZero(), 0);
}

// Several threads waiting for the same count: one Set that makes the test fail for all of them
// releases every one (no waiter is left behind until some later Set).
TEST(ResourceWatcherTest, OneDecrementReleasesEveryWaiter)
{
    OdResourceWatcher counter;
    WIN32Condition* locking = AsLocking(counter.GetCondition());
    ASSERT_NE(locking, nullptr);
    counter.IncrementCounter();

    constexpr int Waiters = 4;
    std::vector<std::future<int>> waiters;
    for (int i = 0; i < Waiters; ++i)
        waiters.push_back(std::async(std::launch::async, [&] { return counter.WaitForZero(); }));
    ASSERT_TRUE(WaitUntil([&] { return locking->GetWaiters() == Waiters; }));
    EXPECT_EQ(counter.DecrementCounter(), 0);
    for (auto& w : waiters) {
        ASSERT_EQ(w.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(w.get(), 0);
    }
}

TEST(ResourceWatcherTest, LockableCounterClosesWhileItsOwnerWaitsAndReopensOnReset)
{
    OdLockableResourceWatcher counter;
    WIN32Condition* locking = AsLocking(counter.GetCondition());
    ASSERT_NE(locking, nullptr);
    EXPECT_EQ(counter.IncrementCounter(), 1);
    EXPECT_EQ(counter.IncrementCounter(), 2);

    auto done = std::async(std::launch::async, [&] { return counter.WaitForZero(); });
    ASSERT_TRUE(WaitUntil([&] { return locking->GetWaiters() == 1; }));
    EXPECT_EQ(counter.IncrementCounter(), -1);  // closed: nothing counted
    counter.DecrementCounter();
    EXPECT_EQ(locking->GetWaiters(), 1);
    counter.DecrementCounter();
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(done.get(), 0);

    // Closing does not end by itself when the count reaches 0.
    EXPECT_EQ(counter.IncrementCounter(), -1);
    EXPECT_EQ(counter.Reset(), 0);
    EXPECT_EQ(counter.IncrementCounter(), 1);
    EXPECT_EQ(counter.DecrementCounter(), 0);
}

// The owner of a condition may destroy it as soon as its Wait returns, while the Set that woke it
// may still be busy waking: every round ends with the last waiter deleting the condition right
// after its Wait, with one or several waiters woken by one Set.
TEST(ConditionTest, LastWaiterDestroysTheConditionRightAfterItsWake)
{
    for (int waiters : {1, 4}) {
        SCOPED_TRACE(waiters);
        for (int round = 0; round < 100; ++round) {
            Condition* cond = Condition::MakeCondition("gone");
            WIN32Condition* locking = AsLocking(cond);
            ASSERT_NE(locking, nullptr);
            std::atomic<int> left{waiters};
            std::atomic<int> seen{0};
            std::vector<std::thread> threads;
            for (int w = 0; w < waiters; ++w) {
                threads.emplace_back([&, cond] {
                    seen.fetch_add(cond->Wait(), std::memory_order_relaxed);
                    if (left.fetch_sub(1) == 1)
                        delete cond;
                });
            }
            // Every waiter sleeps before the Set, so the Set has them to wake.
            while (locking->GetWaiters() != waiters)
                std::this_thread::yield();
            EXPECT_EQ(cond->Set(), 1);
            for (auto& t : threads)
                t.join();
            EXPECT_EQ(seen.load(), waiters);
        }
    }
}

TEST(ConditionTest, TwoThreadsHandingTurnsBackAndForthLoseNoWakeUp)
{
    // Each Set comes while its partner is about to sleep, sleeping, or not yet there: a Set that
    // fell between a waiter's test and its sleep and were lost would leave both threads waiting.
    std::unique_ptr<Condition> ping(Condition::MakeCondition("ping"));
    std::unique_ptr<Condition> pong(Condition::MakeCondition("pong"));
    constexpr int Turns = 20000;
    std::thread partner([&] {
        for (int i = 0; i < Turns; ++i) {
            ping->Wait(0);
            ping->Clear();
            pong->Set();
        }
    });
    for (int i = 0; i < Turns; ++i) {
        ping->Set();
        pong->Wait(0);
        pong->Clear();
    }
    partner.join();
    EXPECT_EQ(ping->GetValue(), 0);
    EXPECT_EQ(pong->GetValue(), 0);
}
