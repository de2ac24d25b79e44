// GatedThread threads and the per-thread record.

#include <odsys/condition.h>
#include <odsys/odthread.h>
#include <odsys/odtls.h>
#include <odsys/rw_mutex.h>

#include <odbasics/oderror.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>

#include "odsystestutil.h"

using namespace odsystest;

namespace {

// A thread whose run returns a set result, optionally after a gate opens, and reports its
// destruction.
class GatedThread : public Thread {
public:
    GatedThread(int32_t res, int deleteWhenDone, std::atomic<bool>* destroyedFlag = nullptr)
        : Thread("worker", "owner", deleteWhenDone), resultToGive(res), destroyed(destroyedFlag)
    {
    }
    ~GatedThread() override
    {
        if (destroyed)
            *destroyed = true;
    }
    void Init(void* arg) override { initArg = arg; }
    int Work(void* arg) override
    {
        workArg = arg;
        running = true;
        while (gate.load() == 0)
            std::this_thread::yield();
        return resultToGive;
    }
    void Cleanup(void*) override { cleaned = true; }

    std::atomic<int> gate{1};
    std::atomic<bool> running{false};
    std::atomic<bool> cleaned{false};
    void* initArg = nullptr;
    void* workArg = nullptr;

private:
    int32_t resultToGive;
    std::atomic<bool>* destroyed;
};

}  // namespace

TEST(ThreadTest, RunEndsFinishedWithTheResultOfWork)
{
    OdResourceWatcher running;
    GatedThread w(7, 0);
    w.resources = &running;
    int arg = 0;
    EXPECT_EQ(w.GetStatus(), Thread::StatusNew);
    ASSERT_EQ(w.Start(&arg), 0);
    EXPECT_EQ(running.WaitForZero(), 0);
    EXPECT_EQ(w.GetStatus(), Thread::StatusFinished);
    EXPECT_EQ(w.GetResult(), 7);
    EXPECT_TRUE(w.cleaned.load());
    EXPECT_EQ(w.initArg, &arg);
    EXPECT_EQ(w.workArg, &arg);

    // A finished thread runs again with a new implementation object.
    ASSERT_EQ(w.Start(nullptr), 0);
    EXPECT_EQ(running.WaitForZero(), 0);
    EXPECT_EQ(w.GetStatus(), Thread::StatusFinished);
}

TEST(ThreadTest, StartReturnsOnlyAfterTheThreadCountedItself)
{
    OdResourceWatcher running;
    GatedThread w(0, 0);
    w.gate = 0;
    w.resources = &running;
    ASSERT_EQ(w.Start(nullptr), 0);
    // Counted in before Start returned: the count cannot be 0 while the gate is shut.
    EXPECT_EQ(running.GetCondition()->GetValue(), 1);
    w.gate = 1;
    running.WaitForZero();
}

TEST(ThreadTest, DeleteWhenDoneObjectIsGoneWhenTheCounterDrops)
{
    OdResourceWatcher running;
    std::atomic<bool> destroyed{false};
    GatedThread* w = new GatedThread(7, 1, &destroyed);
    w->resources = &running;
    ASSERT_EQ(w->Start(nullptr), 0);
    EXPECT_EQ(running.WaitForZero(), 0);
    EXPECT_TRUE(destroyed.load());
}

// A thread's objects of thread storage are destroyed after its run has returned (the blocks and
// records it keeps for its next use go then). Its owner's counter drops only once they are gone:
// an owner that goes on at zero, as a server that then ends its process, never overtakes them.
TEST(ThreadTest, TheCounterDropsOnlyAfterTheThreadsObjectsOfThreadStorageAreGone)
{
    // 1: the thread's object is being destroyed; 2: it may finish; 3: it has finished.
    static std::atomic<int> stage{0};
    struct HeldAtTheThreadsEnd {
        ~HeldAtTheThreadsEnd()
        {
            stage.store(1);
            stage.notify_all();
            for (int s; (s = stage.load()) != 2;)
                stage.wait(s);
            stage.store(3);
        }
    };
    for (const int deleteWhenDone : {0, 1}) {
        SCOPED_TRACE(deleteWhenDone);
        class Keeper : public GatedThread {
        public:
            explicit Keeper(int deleteWhenDone) : GatedThread(0, deleteWhenDone) {}
            int Work(void*) override
            {
                static thread_local HeldAtTheThreadsEnd held;
                (void)held;
                return 0;
            }
        };
        stage = 0;
        OdResourceWatcher running;
        auto* w = new Keeper(deleteWhenDone);
        w->resources = &running;
        ASSERT_EQ(w->Start(nullptr), 0);
        for (int s; (s = stage.load()) != 1;)
            stage.wait(s);
        EXPECT_EQ(running.GetCondition()->GetValue(), 1) << "counted out before its storage went";
        stage.store(2);
        stage.notify_all();
        EXPECT_EQ(running.WaitForZero(), 0);
        EXPECT_EQ(stage.load(), 3);
        if (!deleteWhenDone)
            delete w;
    }
}

TEST(ThreadTest, StartOfARunningThreadDoesNothing)
{
    OdResourceWatcher running;
    GatedThread w(3, 0);
    w.gate = 0;
    w.resources = &running;
    ASSERT_EQ(w.Start(nullptr), 0);
    ASSERT_TRUE(WaitUntil([&] { return w.running.load(); }));
    EXPECT_EQ(w.GetStatus(), Thread::StatusRunning);
    EXPECT_EQ(w.Start(nullptr), 0);
    EXPECT_EQ(running.GetCondition()->GetValue(), 1);
    w.gate = 1;
    running.WaitForZero();
    EXPECT_EQ(w.GetResult(), 3);
}

// A start whose thread object cannot be made reports the failure and starts nothing: the
// status stays new and the counter untouched, so a later start runs the thread.
TEST(ThreadTest, AStartWithoutMemoryForItsThreadObjectFailsAndStartsNothing)
{
    OdResourceWatcher running;
    GatedThread w(5, 0);
    w.resources = &running;
    const ThreadStartAllocationHook before =
        SetThreadStartAllocationHook([](const Thread*) { return true; });
    const int failed = w.Start(nullptr);
    SetThreadStartAllocationHook(before);
    EXPECT_EQ(failed, OdERR_OUT_OF_MEMORY);
    EXPECT_EQ(w.GetStatus(), Thread::StatusNew);
    EXPECT_EQ(running.GetCondition()->GetValue(), 0);
    ASSERT_EQ(w.Start(nullptr), 0);
    EXPECT_EQ(running.WaitForZero(), 0);
    EXPECT_EQ(w.GetResult(), 5);
}

TEST(ThreadTest, OSThreadInfoIsNotAvailable)
{
    OdResourceWatcher running;
    GatedThread never(0, 0);
    EXPECT_EQ(never.GetOSThreadInfo(nullptr, nullptr, nullptr), -1);
    GatedThread started(0, 0);
    started.resources = &running;
    ASSERT_EQ(started.Start(nullptr), 0);
    running.WaitForZero();
    EXPECT_EQ(started.GetOSThreadInfo(nullptr, nullptr, nullptr), -2999);
}

// Suspending, resuming and terminating another thread have no safe form: they fail, and the
// failure is reported instead of being taken for success.
TEST(ThreadTest, SuspendResumeAndTerminateReportFailure)
{
    struct Op {
        const char* name;
        std::function<int(Thread&)> call;
    };
    const Op ops[] = {
        {"Suspend", [](Thread& t) { return t.Suspend(); }},
        {"Block", [](Thread& t) { return t.Block(nullptr); }},
        {"Continue", [](Thread& t) { return t.Continue(); }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        OdResourceWatcher running;
        GatedThread w(0, 0);
        w.gate = 0;
        w.resources = &running;
        ASSERT_EQ(w.Start(nullptr), 0);
        ASSERT_TRUE(WaitUntil([&] { return w.running.load(); }));
        EXPECT_EQ(op.call(w), ENOTSUP);
        EXPECT_EQ(w.GetStatus(), Thread::StatusFailed);
        w.gate = 1;
        running.WaitForZero();
    }

    // Abort returns 0, but its termination failed: the status says so.
    OdResourceWatcher running;
    GatedThread w(0, 0);
    w.gate = 0;
    w.resources = &running;
    ASSERT_EQ(w.Start(nullptr), 0);
    ASSERT_TRUE(WaitUntil([&] { return w.running.load(); }));
    EXPECT_EQ(w.Abort(), 0);
    EXPECT_EQ(w.GetStatus(), Thread::StatusFailed);
    w.gate = 1;
    running.WaitForZero();

    // Without an implementation object the calls do nothing.
    GatedThread idle(0, 0);
    EXPECT_EQ(idle.Suspend(), 0);
    EXPECT_EQ(idle.Continue(), 0);
    EXPECT_EQ(idle.Giveup(), 0);
}

TEST(ThreadTest, ModuleInformationOfOdsys)
{
    char* toolchain = nullptr;
    int version = 0;
    char* description = nullptr;
    char* date = nullptr;
    char* name = nullptr;
    _GETODSMPINFO(&toolchain, &version, &description, &date, &name);
    EXPECT_STREQ(description, "OS based threads 5.1.9.49 ");
    EXPECT_STREQ(date, "Aug 12 1999");
    EXPECT_STREQ(name, "odsys");
    EXPECT_NE(toolchain, nullptr);
    EXPECT_GT(version, 0);
    _GETODSMPINFO(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(ThreadLocalTest, AttachTwiceNeedsTwoDetaches)
{
    // A thread of its own, so that the record's life is the test's alone.
    std::thread([] {
        OdThreadAttach(nullptr);
        OdThreadAttach(nullptr);
        OdTLS* record = OdTLS::GetThreadLocalStorage();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->attachCount, 2);
        EXPECT_NE(record->threadId, 0);
        record->currentProcess = 42;
        OdThreadDetach(nullptr);
        EXPECT_EQ(OdTLS::GetThreadLocalStorage()->currentProcess, 42);
        OdThreadDetach(nullptr);
        // The record went; asking again makes a fresh one.
        OdTLS* fresh = OdTLS::GetThreadLocalStorage();
        EXPECT_EQ(fresh->currentProcess, 0);
        EXPECT_EQ(fresh->attachCount, 1);
    }).join();
}

TEST(ThreadLocalTest, ConditionIsMadeOnceAndRecordsAreKeptPerMutex)
{
    std::thread([] {
        Condition** first = TLSGetCondition();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(*first, nullptr);
        Condition* cond = *first;
        EXPECT_STREQ(cond->GetName(), "TLS Cond");
        EXPECT_EQ(*TLSGetCondition(), cond);

        OdRW_Mutex* a = reinterpret_cast<OdRW_Mutex*>(0x10);
        OdRW_Mutex* b = reinterpret_cast<OdRW_Mutex*>(0x20);
        EXPECT_EQ(OdTLSRemoveReaderWriterRecord(a), 1);
        uint32_t* holdA = OdTLSReaderWriterRecord(a);
        ASSERT_NE(holdA, nullptr);
        EXPECT_EQ(*holdA, 0u);
        *holdA = 0x00010002u;
        uint32_t* holdB = OdTLSReaderWriterRecord(b);
        EXPECT_NE(holdA, holdB);
        EXPECT_EQ(OdTLSReaderWriterRecord(a), holdA);
        EXPECT_EQ(*OdTLSReaderWriterRecord(a), 0x00010002u);
        EXPECT_EQ(OdTLSRemoveReaderWriterRecord(a), 0);
        EXPECT_EQ(OdTLSRemoveReaderWriterRecord(a), 1);
        EXPECT_EQ(OdTLSFindReaderWriterRecord(b), holdB);
        // The thread ends holding b's record and its condition: both go with the record.
    }).join();
}

TEST(ThreadLocalTest, SleepIsInSeconds)
{
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OdSleep(1), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_GE(OdGetNumberOfProcessors(), 1);
}
