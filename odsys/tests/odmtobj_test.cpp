// Object locks, scope locks, the threading mode and yielding.

#include <gtest/gtest.h>

#include <odsys/odmtobj.h>
#include <odsys/odsynchro.h>

#include <atomic>
#include <vector>

#include "../../odbasics/tests/memconfig.h"
#include "odsystestutil.h"

using namespace odsystest;

namespace {

// Each test runs between the set-up and the tear-down of odsys, which the context member performs
// in its constructor and destructor.
class OdMTObjTest : public ::testing::Test {
protected:
    SysContext context;
};

TEST_F(OdMTObjTest, AutoSyncNestsForItsThreadAndExcludesOthers) {
    OdMTObj object;
    // Declared after the object, so it is destroyed first: its destructor joins the thread before
    // the object that the task locks goes away.
    Worker other;
    std::future<void> entered;
    {
        OdAutoSync outer(&object);
        {
            OdAutoSync inner(&object);  // the same thread nests without blocking
            // The long form counts as one more level of the same section and is closed by the
            // ordinary end. The depth is now three: outer, inner and this one.
            object.BeginLongCriticalSection();
            entered = other.Run([&] { OdAutoSync sync(&object); });
            object.EndCriticalSection();
        }
        // Two of the three levels have been closed, but outer still holds the section, so the
        // worker must still be waiting.
        EXPECT_FALSE(Ready(entered, kShortWait));
    }
    EXPECT_TRUE(Ready(entered, kLongWait));
}

TEST_F(OdMTObjTest, EndWithoutBeginAndNullObjectsDoNothing) {
    OdMTObj object;
    object.EndCriticalSection();
    { OdAutoSync none(nullptr); }
    // The unmatched end left no lock behind and no debt: another thread enters at once, and a
    // section taken here still excludes it.
    Worker other;
    // The first lock ever taken on this object comes from another thread, after an end that had no
    // begin.
    std::future<void> first = other.Run([&] { OdAutoSync sync(&object); });
    EXPECT_TRUE(Ready(first, kLongWait));
    // Repeats the unmatched end on an object that has been locked and released before. The first
    // one came before any begin.
    object.EndCriticalSection();
    std::future<void> entered;
    {
        OdAutoSync held(&object);
        entered = other.Run([&] { OdAutoSync sync(&object); });
        EXPECT_FALSE(Ready(entered, kShortWait));
    }
    EXPECT_TRUE(Ready(entered, kLongWait));
}

TEST_F(OdMTObjTest, ThreadsRacingOnAFreshObjectShareOneSection) {
    for (int round = 0; round < 20; ++round) {
        // A new object for each round, because the race of interest is the very first begin. If
        // two threads each made a section of their own, both could be inside at once.
        OdMTObj object;
        constexpr int kThreads = 8;
        std::atomic<int> ready{0};
        std::atomic<int> inside{0};
        std::atomic<bool> overlap{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                ready.fetch_add(1);
                // A start barrier: no thread goes on before all eight have arrived, so that their
                // first begins fall close together.
                while (ready.load() < kThreads)
                    std::this_thread::yield();
                for (int i = 0; i < 50; ++i) {
                    OdAutoSync sync(&object);
                    // fetch_add returns the count before the addition, so anything but 0 means
                    // that another thread is inside the section as well.
                    if (inside.fetch_add(1) != 0)
                        overlap.store(true);
                    // Yielding while inside gives the other threads a chance to run, which makes a
                    // missing exclusion more likely to show.
                    std::this_thread::yield();
                    inside.fetch_sub(1);
                }
            });
        }
        // All threads are joined before the assertion, which may leave the function while they
        // would still refer to its locals.
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_FALSE(overlap.load()) << "round " << round;
    }
}

TEST_F(OdMTObjTest, SectionIsDeadlockDetectingWhenTheSwitchWasOnAtFirstBegin) {
    // Static because the maker has to be a plain function pointer, and a lambda that captures
    // cannot become one. The count outlives the test, hence the reset.
    static int wrapped;
    wrapped = 0;
    auto maker = +[](const char* name, OdCritSect* plain) -> OdCritSect* {
        ++wrapped;
        EXPECT_STREQ(name, "?");
        struct Wrapper : OdCritSect {
            Wrapper(const char* n, OdCritSect* p) : OdCritSect(n), inner(p) {}
            // The maker receives ownership of the plain section, so the wrapper deletes it along
            // with itself.
            ~Wrapper() override { delete inner; }
            void Begin() override { inner->Begin(); }
            void Exit() override { inner->Exit(); }
            OdCritSect* inner;
        };
        return new Wrapper(name, plain);
    };
    OdDeadLockCritSectMaker previous = OdSetDeadLockCritSectMaker(maker);

    OdMTObj before;
    before.BeginCriticalSection();  // made while the switch is off
    *OdGetDeadLockDetectionEnabled() = 1;
    before.EndCriticalSection();
    // The switch is on by now, but this object already has its section from the first begin. It
    // keeps that one, and the maker is not called.
    before.BeginCriticalSection();
    before.EndCriticalSection();
    EXPECT_EQ(wrapped, 0);

    OdMTObj after;
    after.BeginCriticalSection();
    after.BeginLongCriticalSection();
    after.EndCriticalSection();
    after.EndCriticalSection();
    // Two nested begins but one wrapper: the section is made at the first begin and reused by the
    // second.
    EXPECT_EQ(wrapped, 1);

    *OdGetDeadLockDetectionEnabled() = 0;
    // The maker and the switch are global, so both are put back for the tests that follow.
    OdSetDeadLockCritSectMaker(previous);
}

TEST_F(OdMTObjTest, MissingSectionRaisesTheAssertion) {
    OdMemConfig config;
    config.Set("debug/assertMode", "7");  // report on the debug sink and go on
    OdMemConfigInstall installed(config);
    OdDeadLockCritSectMaker previous =
        OdSetDeadLockCritSectMaker(+[](const char*, OdCritSect* plain) -> OdCritSect* {
            // The plain section belongs to the maker even when it returns nothing, so it must be
            // freed here.
            delete plain;
            return nullptr;
        });
    *OdGetDeadLockDetectionEnabled() = 1;
    DebugCapture debug;

    // Pairs each way of beginning with the line number its assertion is expected to report. These
    // numbers must follow when the asserting lines in the object's source move.
    struct Case {
        void (OdMTObj::*begin)();
        const char* line;
    } cases[] = {{&OdMTObj::BeginCriticalSection, "40"}, {&OdMTObj::BeginLongCriticalSection, "30"}};
    for (const Case& c : cases) {
        OdMTObj object;
        (object.*c.begin)();
        // With no section made, the end has nothing to leave and must simply return.
        object.EndCriticalSection();
        // Joined returns everything since the capture began, so the second pass sees the first
        // report as well as its own.
        std::string report = debug.Joined();
        EXPECT_NE(report.find("(this->myCS != 0)"), std::string::npos) << report;
        EXPECT_NE(report.find("src/odmtobj"), std::string::npos) << report;
        EXPECT_NE(report.find(c.line), std::string::npos) << report;
    }

    *OdGetDeadLockDetectionEnabled() = 0;
    OdSetDeadLockCritSectMaker(previous);
}

TEST(ThreadingModeTest, MultiThreadedAtStartAndSettable) {
    // Relies on the mode being untouched so far in this process, which is why the test puts 1 back
    // at its end.
    EXPECT_EQ(OdGetThreadingMode(), 1);
    EXPECT_FALSE(OdIsSingleThreaded());
    OdSetThreadingMode(0);
    EXPECT_TRUE(OdIsSingleThreaded());
    // The value is kept as given, not reduced to 0 or 1, and a non-zero one such as 7 counts as
    // multi-threaded.
    OdSetThreadingMode(7);
    EXPECT_EQ(OdGetThreadingMode(), 7);
    EXPECT_FALSE(OdIsSingleThreaded());
    OdSetThreadingMode(1);
}

TEST(ThreadingModeTest, YieldAndDelayReturn) {
    OdThreadSwitch();
    auto start = std::chrono::steady_clock::now();
    OdThreadSwitchWithDelay(20);
    // Only the lower bound is checked, since a loaded machine may wake the thread much later. The
    // steady clock is not affected by changes of the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    // Zero and negative delays have no time to check. They must merely return.
    OdThreadSwitchWithDelay(0);
    OdThreadSwitchWithDelay(-5);
}

}  // namespace
