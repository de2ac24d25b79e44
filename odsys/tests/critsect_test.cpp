// Critical sections, the factory with its deadlock-detection hook, the chain of synchronisation
// objects and the module set-up and tear-down.

#include <gtest/gtest.h>

#include <odsys/odsynchro.h>
#include <odsys/odsysctx.h>
#include <odsys/smp_io.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "odsystestutil.h"

using namespace odsystest;

namespace {

std::string Info(OdCritSect& cs, int size = 256) {
    std::string buffer(static_cast<size_t>(size), '\x7f');
    cs.GetInfo(buffer.data(), size);
    return std::string(buffer.c_str());
}

class CritSectTest : public ::testing::Test {
protected:
    SysContext context;
};

TEST_F(CritSectTest, NamedSectionIsRecursiveAndReportsZeroCounts) {
    std::unique_ptr<OdCritSect> cs(OdCritSect::Make("Buffer pool"));
    ASSERT_NE(cs, nullptr);
    EXPECT_STREQ(cs->GetName(), "Buffer pool");
    EXPECT_EQ(Info(*cs), "Buffer pool: owning count: 0; wait count: 0");

    // Three nested holds by this thread never block.
    cs->Begin();
    cs->Begin();
    cs->Begin();
    EXPECT_EQ(Info(*cs), "Buffer pool: owning count: 0; wait count: 0");

    Worker other;
    auto entered = other.Run([&] { cs->Begin(); });
    EXPECT_FALSE(Ready(entered, kShortWait));
    cs->Exit();
    cs->Exit();
    EXPECT_FALSE(Ready(entered, kShortWait)) << "released before the last Exit";
    cs->Exit();
    EXPECT_TRUE(Ready(entered, kLongWait));
    EXPECT_TRUE(other.RunAndWait([&] { cs->Exit(); }));
}

// Threads fighting over one section, each entering it twice (nested) per round, never overlap
// inside it and none is left asleep: the plain and the deadlock-detecting kind alike.
TEST_F(CritSectTest, ContendedSectionAdmitsOneThreadAtATimeAndWakesEveryWaiter) {
    for (const bool detecting : {false, true}) {
        SCOPED_TRACE(detecting ? "deadlock-detecting" : "plain");
        *OdGetDeadLockDetectionEnabled() = detecting ? 1 : 0;
        std::unique_ptr<OdCritSect> cs(OdCritSect::Make("contended"));
        *OdGetDeadLockDetectionEnabled() = 0;
        ASSERT_NE(cs, nullptr);

        constexpr int kThreads = 4;
        constexpr int kRounds = 5000;
        long long total = 0;  // changed only inside the section
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        std::vector<std::promise<void>> done(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < kRounds; ++round) {
                    cs->Begin();
                    cs->Begin();
                    if (inside.fetch_add(1) != 0)
                        overlapped = true;
                    total = total + 1;
                    inside.fetch_sub(1);
                    cs->Exit();
                    if (round % 7 == 0)
                        std::this_thread::yield();
                    cs->Exit();
                }
                done[static_cast<size_t>(t)].set_value();
            });
        }
        bool finished = true;
        for (auto& d : done)
            finished = finished && d.get_future().wait_for(kLongWait) == std::future_status::ready;
        if (!finished) {
            // A thread left asleep: keep the section alive for it and give up.
            for (auto& thread : threads)
                thread.detach();
            cs.release();
            FAIL() << "a thread never entered the section";
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_FALSE(overlapped.load());
        EXPECT_EQ(total, static_cast<long long>(kThreads) * kRounds);

        // Free again: another thread enters at once.
        Worker other;
        EXPECT_TRUE(other.RunAndWait([&] { cs->Begin(); cs->Exit(); }));
    }
}

TEST_F(CritSectTest, GetInfoIsCutToTheBufferAndSkipsANullBuffer) {
    std::unique_ptr<OdCritSect> cs(OdCritSect::Make("CS name"));
    EXPECT_EQ(Info(*cs, 8), "CS name");
    EXPECT_EQ(Info(*cs, 1), "");
    cs->GetInfo(nullptr, 100);
    cs->GetInfo(nullptr, 0);
}

TEST_F(CritSectTest, ForceReleaseDropsEveryHoldOfTheOwnerOnly) {
    std::unique_ptr<OdCritSect> cs(OdCritSect::Make("forced"));
    Worker owner;
    Worker other;

    // A thread that does not own the section can neither force it free nor leave it.
    ASSERT_TRUE(owner.RunAndWait([&] { cs->Begin(); cs->Begin(); }));
    cs->ForceRelease();
    cs->Exit();
    auto entered = other.Run([&] { cs->Begin(); });
    EXPECT_FALSE(Ready(entered, kShortWait));

    // The owner's ForceRelease drops both of its holds at once.
    ASSERT_TRUE(owner.RunAndWait([&] { cs->ForceRelease(); }));
    EXPECT_TRUE(Ready(entered, kLongWait));
    EXPECT_TRUE(other.RunAndWait([&] { cs->Exit(); }));
}

// The identity a thread keeps is its own: each thread, on its first ask and after, gets what
// the system answers for it, and no two threads share one.
TEST_F(CritSectTest, KeptThreadIdentityIsThatOfTheAskingThread) {
    constexpr int kThreads = 4;
    std::vector<std::thread::id> kept(kThreads + 1);
    std::vector<int> agrees(kThreads + 1, 0);
    auto ask = [&](int slot) {
        const std::thread::id first = OdCurrentThreadId();
        const std::thread::id again = OdCurrentThreadId();
        kept[static_cast<size_t>(slot)] = first;
        agrees[static_cast<size_t>(slot)] =
            first == std::this_thread::get_id() && again == first ? 1 : 0;
    };
    std::vector<std::thread> threads;
    for (int i = 1; i <= kThreads; ++i) threads.emplace_back(ask, i);
    for (std::thread& t : threads) t.join();
    ask(0);
    for (int i = 0; i <= kThreads; ++i) {
        EXPECT_EQ(agrees[static_cast<size_t>(i)], 1) << "thread " << i;
        for (int j = 0; j < i; ++j)
            EXPECT_NE(kept[static_cast<size_t>(i)], kept[static_cast<size_t>(j)]) << i << ", " << j;
    }
}

// A child of fork runs on the thread that forked. It asks the system for its identity again,
// which is the one the section's owner field carries: the holds the forking thread took count as
// the child's own, nest, and are given back by its Exits (as with the system's answer each time).
TEST_F(CritSectTest, ChildOfForkAsksForItsIdentityAgainAndKeepsTheForkingThreadsHolds) {
    std::unique_ptr<OdCritSect> cs(OdCritSect::MakeImplementation("forked"));
    ASSERT_EQ(OdCurrentThreadId(), std::this_thread::get_id());
    cs->Begin();
    cs->Begin();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int faults = 0;
        if (odThreadSelf != 0) faults |= 1;  // the parent's copy was not forgotten
        // The child's first use of its identity is an Exit of an inherited hold; a Begin then
        // nests on the other, and the last Exit leaves the section free, so that another thread
        // of the child enters it.
        cs->Exit();
        cs->Begin();
        cs->Exit();
        cs->Exit();
        if (OdCurrentThreadId() != std::this_thread::get_id()) faults |= 2;
        std::promise<void> entered;
        std::future<void> done = entered.get_future();
        std::thread([&] {
            cs->Begin();
            cs->Exit();
            entered.set_value();
        }).detach();
        if (!Ready(done, kLongWait)) faults |= 4;
        ::_exit(faults);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    cs->Exit();
    cs->Exit();
}

TEST_F(CritSectTest, BaseSectionDoesNothing) {
    OdCritSect cs("embedded");
    Worker other;
    cs.Begin();
    EXPECT_TRUE(other.RunAndWait([&] { cs.Begin(); cs.Exit(); }));
    cs.ForceRelease();
    cs.Exit();
    EXPECT_EQ(Info(cs), "embedded: owning count: 0; wait count: 0");
}

// A stand-in for the deadlock-detecting wrapper: counts the sections it wraps.
struct WrappedSection : OdCritSect {
    WrappedSection(const char* n, OdCritSect* p) : OdCritSect(n), plain(p) { ++made; }
    ~WrappedSection() override { delete plain; }
    void Begin() override { plain->Begin(); }
    void Exit() override { plain->Exit(); }
    OdCritSect* plain;
    static int made;
};
int WrappedSection::made = 0;

OdCritSect* MakeWrapped(const char* name, OdCritSect* plain) {
    return new WrappedSection(name, plain);
}
OdCritSect* FailToWrap(const char*, OdCritSect* plain) {
    delete plain;
    return nullptr;
}

class DeadLockSwitch {
public:
    explicit DeadLockSwitch(OdDeadLockCritSectMaker maker)
        : previousMaker_(OdSetDeadLockCritSectMaker(maker)) {}
    ~DeadLockSwitch() {
        *OdGetDeadLockDetectionEnabled() = 0;
        OdSetDeadLockCritSectMaker(previousMaker_);
    }

private:
    OdDeadLockCritSectMaker previousMaker_;
};

TEST_F(CritSectTest, FactoryWrapsOnlyWhileTheSwitchIsOn) {
    EXPECT_EQ(*OdGetDeadLockDetectionEnabled(), 0);
    DeadLockSwitch guard(&MakeWrapped);
    WrappedSection::made = 0;

    std::unique_ptr<OdCritSect> before(OdCritSect::Make("before"));
    EXPECT_EQ(dynamic_cast<WrappedSection*>(before.get()), nullptr);

    *OdGetDeadLockDetectionEnabled() = 1;
    struct Case {
        OdCritSect* (*maker)(const char*);
        bool wrapped;
    } cases[] = {
        {&OdCritSect::Make, true},
        {&OdCritSect::MakeLight, true},
        {&OdCritSect::MakeImplementation, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<OdCritSect> cs(c.maker("made"));
        ASSERT_NE(cs, nullptr);
        auto* wrapper = dynamic_cast<WrappedSection*>(cs.get());
        EXPECT_EQ(wrapper != nullptr, c.wrapped);
        EXPECT_STREQ(cs->GetName(), "made");
        if (wrapper) {
            EXPECT_NE(dynamic_cast<Win32CritSect*>(wrapper->plain), nullptr);
            EXPECT_STREQ(wrapper->plain->GetName(), "made");
        }
    }
    EXPECT_EQ(WrappedSection::made, 2);

    // The deadlock lock itself is never wrapped.
    std::unique_ptr<OdCritSect> lock(OdMakeCritSectCritSect());
    EXPECT_EQ(dynamic_cast<WrappedSection*>(lock.get()), nullptr);
    EXPECT_STREQ(lock->GetName(), "DeadLockDetectionCS");
}

TEST_F(CritSectTest, FactoryGivesNullWhenTheWrapperFails) {
    DeadLockSwitch guard(&FailToWrap);
    *OdGetDeadLockDetectionEnabled() = 1;
    EXPECT_EQ(OdCritSect::Make("lost"), nullptr);
}

TEST_F(CritSectTest, ReleaseAllFreesWhatTheCallingThreadHolds) {
    std::unique_ptr<OdCritSect> a(OdCritSect::Make("a"));
    std::unique_ptr<OdCritSect> b(OdCritSect::Make("b"));
    std::unique_ptr<OdCritSect> c(OdCritSect::Make("c"));
    Worker holder;
    Worker other;
    ASSERT_TRUE(holder.RunAndWait([&] {
        a->Begin();
        a->Begin();
        b->Begin();
    }));
    c->Begin();  // held by this thread, not the holder

    ASSERT_TRUE(holder.RunAndWait([&] { ReleaseAllSynchronizationObjects(); }));
    EXPECT_TRUE(other.RunAndWait([&] {
        a->Begin();
        b->Begin();
        b->Exit();
        a->Exit();
    }));
    auto enteredC = other.Run([&] { c->Begin(); });
    EXPECT_FALSE(Ready(enteredC, kShortWait)) << "another thread's hold was released";
    c->Exit();
    EXPECT_TRUE(Ready(enteredC, kLongWait));
    EXPECT_TRUE(other.RunAndWait([&] { c->Exit(); }));

    // The walk holds the chain section; a thread holding nothing releases nothing.
    ReleaseAllSynchronizationObjects();
}

}  // namespace

// Set-up and tear-down, outside the per-test set-up of the fixture above.
TEST(OdsysContextTest, SecondSetUpChangesNothingAndTearDownNeedsASetUp) {
    EXPECT_EQ(___OdExtendedContext(0), 0);  // tear-down without set-up does nothing
    EXPECT_EQ(GetConsole(), nullptr);
    EXPECT_EQ(OdGetCritSectCritSect(), nullptr);

    EXPECT_EQ(___OdExtendedContext(1), 0);
    smp_io* console = GetConsole();
    smp_debug* debugger = Debugger(nullptr);
    OdCritSect* lock = OdGetCritSectCritSect();
    ASSERT_NE(console, nullptr);
    ASSERT_NE(debugger, nullptr);
    ASSERT_NE(lock, nullptr);
    EXPECT_STREQ(lock->GetName(), "DeadLockDetectionCS");
    EXPECT_EQ(debugger->GetLevel(), 0);

    EXPECT_EQ(___OdExtendedContext(1), 0);
    EXPECT_EQ(GetConsole(), console);
    EXPECT_EQ(Debugger(nullptr), debugger);
    EXPECT_EQ(OdGetCritSectCritSect(), lock);

    EXPECT_EQ(___OdExtendedContext(0), 0);
    EXPECT_EQ(GetConsole(), nullptr);
    EXPECT_EQ(GetDebugger(), nullptr);
    EXPECT_EQ(OdGetCritSectCritSect(), nullptr);
    EXPECT_EQ(___OdExtendedContext(0), 0);
}

TEST(OdsysContextTest, ObjectsOfAnEarlierSetUpNeverTouchTheNewChain) {
    ___OdExtendedContext(1);
    auto* early = OdCritSect::Make("early");       // in the first chain
    auto* neighbour = OdCritSect::Make("neighbour");
    ___OdExtendedContext(0);
    delete neighbour;                              // after tear-down: leaves no chain
    auto* late = OdCritSect::Make("late");         // after tear-down: joins no chain

    ___OdExtendedContext(1);
    std::unique_ptr<OdCritSect> fresh(OdCritSect::Make("fresh"));
    delete early;  // its links point into the old chain; the new one must stay whole
    delete late;

    Worker holder;
    Worker other;
    ASSERT_TRUE(holder.RunAndWait([&] { fresh->Begin(); fresh->Begin(); }));
    ASSERT_TRUE(holder.RunAndWait([&] { ReleaseAllSynchronizationObjects(); }));
    EXPECT_TRUE(other.RunAndWait([&] { fresh->Begin(); fresh->Exit(); }));
    fresh.reset();
    ___OdExtendedContext(0);
}
