// Console abort handlers.

#include <odsys/abort.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "odsystestutil.h"

using namespace odsystest;

namespace {

std::mutex callsMutex;
std::vector<std::string> calls;

int Pass(void* arg)
{
    std::lock_guard<std::mutex> lock(callsMutex);
    calls.push_back(static_cast<const char*>(arg));
    return 0;
}

int Take(void* arg)
{
    std::lock_guard<std::mutex> lock(callsMutex);
    calls.push_back(static_cast<const char*>(arg));
    return 1;
}

std::vector<std::string> Calls()
{
    std::lock_guard<std::mutex> lock(callsMutex);
    return calls;
}

class AbortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ___OdExtendedContext(1);
        std::lock_guard<std::mutex> lock(callsMutex);
        calls.clear();
    }
};

}  // namespace

TEST_F(AbortTest, HandlersAreCalledInOrderUntilOneTakesTheEvent)
{
    char first[] = "first", second[] = "second", third[] = "third";
    OdAddAbortionHandler(&Pass, first);
    OdAddAbortionHandler(&Take, second);
    OdAddAbortionHandler(&Take, third);
    EXPECT_EQ(OdAbortionHandlerUses(), 3);
    EXPECT_TRUE(OdConsoleControlHandler(OdCTRL_C_EVENT));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"first", "second"}));

    // Only the interrupt reaches the handlers.
    for (uint32_t type : {1u, 2u, 5u, 6u})
        EXPECT_FALSE(OdConsoleControlHandler(type)) << type;
    EXPECT_EQ(Calls().size(), 2u);

    OdRemoveAbortionHandler(&Take, second);
    EXPECT_TRUE(OdConsoleControlHandler(OdCTRL_C_EVENT));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"first", "second", "first", "third"}));
    OdRemoveAbortionHandler(&Take, third);
    OdRemoveAbortionHandler(&Pass, first);
    EXPECT_EQ(OdAbortionHandlerUses(), 0);
}

TEST_F(AbortTest, UsesAreCountedByPairsAndTheLastRemoveDeletesTheList)
{
    char arg[] = "x";
    OdAddAbortionHandler(&Pass, arg);
    EXPECT_EQ(OdAbortionHandlerUses(), 1);
    OdAddAbortionHandler(nullptr, nullptr);  // a null handler only takes a use
    EXPECT_EQ(OdAbortionHandlerUses(), 2);
    OdRemoveAbortionHandler(&Take, arg);  // never added: still gives back a use
    EXPECT_EQ(OdAbortionHandlerUses(), 1);
    EXPECT_FALSE(OdConsoleControlHandler(OdCTRL_C_EVENT));  // the one handler passes it on
    EXPECT_EQ(Calls(), (std::vector<std::string>{"x"}));
    OdRemoveAbortionHandler(&Pass, arg);
    EXPECT_EQ(OdAbortionHandlerUses(), 0);
    // Without a list an interrupt is not handled.
    EXPECT_FALSE(OdConsoleControlHandler(OdCTRL_C_EVENT));
    EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(AbortTest, InterruptSignalReachesTheHandlersAndTheProcessGoesOn)
{
    char arg[] = "signal";
    OdAddAbortionHandler(&Take, arg);
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    EXPECT_TRUE(WaitUntil([] { return Calls().size() == 1; }));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"signal"}));
    OdRemoveAbortionHandler(&Take, arg);
}

TEST_F(AbortTest, InterruptNobodyTakesEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            char arg[] = "pass";
            OdAddAbortionHandler(&Pass, arg);
            ::kill(::getpid(), SIGINT);
            for (;;)
                ::pause();
        },
        ::testing::KilledBySignal(SIGINT), "");
}

// A thread that existed before the first handler was added must not receive the interrupt in
// its default form: the handlers run and the process goes on.
TEST_F(AbortTest, InterruptReachesTheHandlersWhenThreadsExistedBefore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<bool> stop{false};
            std::thread earlier([&stop] {
                while (!stop.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            char arg[] = "taken";
            OdAddAbortionHandler(&Take, arg);
            ::kill(::getpid(), SIGINT);
            const bool taken = WaitUntil([] { return Calls().size() == 1; });
            stop.store(true);
            earlier.join();
            std::exit(taken ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// SIGINT is blocked here for the signal thread; a forked child has no such thread and gets the
// interrupt unblocked, as a program it executes expects.
TEST_F(AbortTest, ForkedChildrenGetTheInterruptUnblocked)
{
    sigset_t mask;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
    EXPECT_EQ(sigismember(&mask, SIGINT), 1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sigset_t inChild;
        sigprocmask(SIG_BLOCK, nullptr, &inChild);
        ::_exit(sigismember(&inChild, SIGINT) == 0 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
