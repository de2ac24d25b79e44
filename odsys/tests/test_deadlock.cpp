// Deadlock-detecting sections and the deadlock report.

#include <odsys/oddldcs.h>
#include <odsys/odtls.h>

#include <sys/stat.h>

#include <condition_variable>
#include <future>

#include "odsystestutil.h"

using namespace odsystest;

namespace {

// The tests compare whole box texts with these strings, so a change in wording, line break or case
// makes the counts come out as 0.
const char* const Detected = "Deadlock detected\n(CANCEL to debug)";
const char* const FalselyDetected = "Deadlock falsely detected";

// Test stand-in for the plain section: counts its entries and exits, and can be told to let
// every waiter through (so that a test can end a real deadlock).
class TestInner : public OdCritSect {
public:
    TestInner() : OdCritSect("inner") {}

    // Recursive for the owner, whose second Begin just raises depth. Another thread sleeps until
    // depth is back to 0 and then takes ownership at depth 1.
    void Begin() override
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++begins;
        if (owner == std::this_thread::get_id()) {
            ++depth;
            return;
        }
        // Counted under the mutex that the wait gives up, so a test that reads a nonzero count
        // through Waiters() knows those threads have already reached the wait.
        ++waiters;
        changed.wait(lock, [&] { return aborted || depth == 0; });
        --waiters;
        // A thread let through by Abort returns without becoming owner, so several threads may be
        // past Begin at the same time.
        if (aborted)
            return;
        owner = std::this_thread::get_id();
        depth = 1;
    }
    // The call is counted even if nothing is released. After Abort, or from a thread that is not
    // the owner, the state stays as it is, so threads let through by Abort can still run their
    // normal Exit calls.
    void Exit() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++exits;
        if (aborted || owner != std::this_thread::get_id())
            return;
        if (--depth == 0) {
            owner = std::thread::id();
            changed.notify_all();
        }
    }
    // Permanent: nothing sets the flag back, so later Begin calls that would have to wait return
    // at once too.
    void Abort()
    {
        std::lock_guard<std::mutex> lock(mutex);
        aborted = true;
        changed.notify_all();
    }
    int Waiters()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return waiters;
    }

    std::atomic<int> begins{0};
    std::atomic<int> exits{0};

private:
    std::mutex mutex;
    std::condition_variable changed;
    // A default id stands for no owner, since it compares unequal to the id of any running thread.
    std::thread::id owner;
    int depth = 0;
    int waiters = 0;
    bool aborted = false;
};

// Gives a test an enabled detection switch, an own current directory for the report and a recorder
// for boxes. The switch and the directory belong to the whole process, so both are put back
// afterwards.
class DeadlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ___OdExtendedContext(1);
        saved = *OdGetDeadLockDetectionEnabled();
        *OdGetDeadLockDetectionEnabled() = 1;
        // The report is opened by its bare name, so moving into the temporary directory decides
        // where deadlock.txt lands and keeps one test's report away from the next.
        previousDir = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
    }
    void TearDown() override
    {
        // Must come before the fixture's members are destroyed, so that the process no longer
        // stands in dir when dir goes away.
        std::filesystem::current_path(previousDir);
        *OdGetDeadLockDetectionEnabled() = saved;
    }

    std::filesystem::path Report() const { return dir.path() / "deadlock.txt"; }

    static std::string Hex(const void* p)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
        return buf;
    }
    // The step through uint32_t stops sign extension: an id of -1 gives 0xffffffff, not sixteen f
    // digits where long has 64 bits.
    static std::string Hex(int32_t id)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(static_cast<uint32_t>(id)));
        return buf;
    }

    TempDir dir;
    std::filesystem::path previousDir;
    int32_t saved = 0;
    BoxRecorder boxes;
};

}  // namespace

TEST_F(DeadlockTest, FactoryWrapsSectionsOnlyWhileTheSwitchIsOn)
{
    OdCritSect* detecting = OdCritSect::Make("X");
    auto* dld = dynamic_cast<OdDLDCritSect*>(detecting);
    ASSERT_NE(dld, nullptr);
    EXPECT_STREQ(dld->GetInner()->GetName(), "X");
    delete detecting;

    *OdGetDeadLockDetectionEnabled() = 0;
    OdCritSect* plain = OdCritSect::Make("X");
    EXPECT_EQ(dynamic_cast<OdDLDCritSect*>(plain), nullptr);
    char info[256];
    plain->GetInfo(info, sizeof info);
    EXPECT_STREQ(info, "X: owning count: 0; wait count: 0");
    delete plain;
}

TEST_F(DeadlockTest, NestedEntriesEnterTheInnerSectionOnce)
{
    auto* inner = new TestInner();
    OdDLDCritSect cs("X", inner);
    cs.Begin();
    cs.Begin();
    cs.Begin();
    EXPECT_EQ(cs.GetOwningCount(), 3);
    EXPECT_EQ(cs.GetOwner(), OdTLS::GetThreadLocalStorage());
    EXPECT_EQ(inner->begins.load(), 1);
    // Two exits take the count from 3 to 1, so the inner section must still be held; the third
    // brings it to 0 and leaves the inner section.
    cs.Exit();
    cs.Exit();
    EXPECT_EQ(inner->exits.load(), 0);
    EXPECT_NE(cs.GetOwner(), nullptr);
    cs.Exit();
    EXPECT_EQ(inner->exits.load(), 1);
    EXPECT_EQ(cs.GetOwner(), nullptr);
    EXPECT_EQ(cs.GetOwningCount(), 0);

    // A thread that does not hold the section cannot leave it.
    cs.Exit();
    EXPECT_EQ(inner->exits.load(), 1);
    EXPECT_EQ(cs.GetOwningCount(), 0);
}

TEST_F(DeadlockTest, GetInfoTellsFreeHeldAndWaitingOwner)
{
    OdDLDCritSect cs("X", new TestInner());
    char info[256];
    cs.GetInfo(info, sizeof info);
    EXPECT_STREQ(info, "X: is available");
    cs.Begin();
    cs.GetInfo(info, sizeof info);
    char expected[256];
    std::snprintf(expected, sizeof expected, "X: owning thread: 0x%x, owning count: 1; wait count: 0",
                  static_cast<unsigned>(OdTLS::GetThreadLocalStorage()->threadId));
    EXPECT_STREQ(info, expected);
    // Six bytes hold five characters and the terminator, so the text is cut to "X: ow".
    char small[6];
    cs.GetInfo(small, sizeof small);
    EXPECT_STREQ(small, "X: ow");
    cs.Exit();
}

TEST_F(DeadlockTest, ReleaseAllForcesTheCallersHoldsOnly)
{
    auto* inner = new TestInner();
    OdDLDCritSect cs("X", inner);
    cs.Begin();
    cs.Begin();
    // Joined at once, so the foreign call is over before the count is read.
    std::thread([&] { cs.ForceRelease(); }).join();  // not the owner: nothing
    EXPECT_EQ(cs.GetOwningCount(), 2);
    // Called on the owning thread with a count of 2: one call drops both entries, without a
    // matching Exit for either.
    ReleaseAllSynchronizationObjects();
    EXPECT_EQ(cs.GetOwner(), nullptr);
    EXPECT_EQ(cs.GetOwningCount(), 0);
}

TEST_F(DeadlockTest, WaitingForAnOwnerThatWaitsForNothingIsNoDeadlock)
{
    OdCritSect* x = OdCritSect::Make("X");
    auto* dld = dynamic_cast<OdDLDCritSect*>(x);
    ASSERT_NE(dld, nullptr);
    x->Begin();
    std::thread other([&] {
        x->Begin();
        x->Exit();
    });
    // The other thread has to be waiting before the info is read, or the text could still show a
    // wait count of 0.
    ASSERT_TRUE(WaitUntil([&] { return dld->GetWaitCount() == 1; }));
    char info[256];
    x->GetInfo(info, sizeof info);
    EXPECT_NE(std::string(info).find("wait count: 1"), std::string::npos) << info;
    x->Exit();
    other.join();
    // Looked at after the join, when the other thread's Begin, where a report would be made, has
    // surely finished.
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(std::filesystem::exists(Report()));
    delete x;
}

// A holds X and waits for Y while B holds Y; B now asks for X: the cycle is reported in
// deadlock.txt and a box, and B then waits like any other waiter. Here the box lets B give Y up,
// so A goes on, frees X, and B's wait ends after all ("falsely detected").
TEST_F(DeadlockTest, CycleOfTwoThreadsIsReported)
{
    OdCritSect* x = OdCritSect::Make("X");
    OdCritSect* y = OdCritSect::Make("Y");
    auto* dx = dynamic_cast<OdDLDCritSect*>(x);
    auto* dy = dynamic_cast<OdDLDCritSect*>(y);
    ASSERT_NE(dx, nullptr);
    ASSERT_NE(dy, nullptr);

    std::atomic<OdTLS*> aRecord{nullptr};
    std::atomic<int32_t> aId{0};
    std::atomic<int32_t> bId{0};
    std::atomic<bool> aHoldsX{false};
    std::atomic<bool> bHoldsY{false};
    boxes.OnBox([&](const std::string& text) {
        // The second box, "falsely detected", comes through this handler too; without the test Y
        // would be exited twice.
        if (text == Detected)
            y->Exit();  // B, inside its report, gives Y up
    });

    std::thread a([&] {
        aRecord = OdTLS::GetThreadLocalStorage();
        aId = aRecord.load()->threadId;
        x->Begin();
        aHoldsX = true;
        while (!bHoldsY.load())
            std::this_thread::yield();
        y->Begin();
        y->Exit();
        x->Exit();
    });
    std::thread b([&] {
        bId = OdTLS::GetThreadLocalStorage()->threadId;
        while (!aHoldsX.load())
            std::this_thread::yield();
        y->Begin();
        bHoldsY = true;
        // B asks for X only once A is recorded as waiting for Y. If B went first, A would be the
        // one to close the cycle, and the report would start from the wrong thread.
        ASSERT_TRUE(WaitUntil([&] { return aRecord.load()->waitingFor.load() == dy; }));
        // The walk goes from X to its owner A, from A to Y, and from Y back to B, which closes the
        // cycle. Y was given up in the box, so B has just X left to exit.
        x->Begin();
        x->Exit();
    });
    a.join();
    b.join();

    ASSERT_EQ(boxes.Count(Detected), 1u);
    EXPECT_EQ(boxes.Count(FalselyDetected), 1u);
    for (const auto& box : boxes.Boxes())
        EXPECT_EQ(box.caption, "ODAX Critical Section");
    EXPECT_EQ(dx->GetOwner(), nullptr);
    EXPECT_EQ(dy->GetOwner(), nullptr);

    ASSERT_TRUE(std::filesystem::exists(Report()));
    struct stat st{};
    ASSERT_EQ(::stat(Report().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string text = ReadFile(Report());
    const std::string banner = "******** ODAX deadlock log ********\n";
    // Searching backwards from position 0 can match at the very start and nowhere else, which
    // makes this a prefix test.
    ASSERT_EQ(text.rfind(banner, 0), 0u) << text;
    // The local time in the form of ctime: 24 characters and a new-line.
    ASSERT_GT(text.size(), banner.size() + 25);
    EXPECT_EQ(text[banner.size() + 24], '\n');
    const std::string traces = text.substr(banner.size() + 25);
    // The chain starts with the thread that found the cycle and follows the owners until it is
    // back at that thread. Ids and addresses are taken from this run.
    const std::string chain = "\n******** traces ********\n"
                              "Thread " + Hex(bId.load()) +
                              " wants critical section X " + Hex(x) + " owned by thread " +
                              Hex(aId.load()) + "\n" +
                              "Thread " + Hex(aId.load()) + " is waiting for Y " +
                              Hex(y) + " owned by thread " + Hex(bId.load()) +
                              "\n\n";
    EXPECT_EQ(traces.rfind(chain, 0), 0u) << text;
    EXPECT_NE(traces.find("stackwalk!\n"), std::string::npos);

    // A second report appends to the file.
    delete x;
    delete y;
}

// A and B are deadlocked on X and Y; a third thread C that then asks for X meets a loop of owners
// that does not lead through itself. The walk ends, C reports nothing and waits.
TEST_F(DeadlockTest, WalkEndsOnALoopThatDoesNotReachTheWaiter)
{
    // The raw pointers let the test see who sleeps in the inner sections and end a deadlock that
    // no box handler resolves here.
    auto* innerX = new TestInner();
    auto* innerY = new TestInner();
    OdDLDCritSect x("X", innerX);
    OdDLDCritSect y("Y", innerY);

    std::atomic<OdTLS*> aRecord{nullptr};
    std::atomic<bool> aHoldsX{false};
    std::atomic<bool> bHoldsY{false};
    std::thread a([&] {
        aRecord = OdTLS::GetThreadLocalStorage();
        x.Begin();
        aHoldsX = true;
        while (!bHoldsY.load())
            std::this_thread::yield();
        y.Begin();
        y.Exit();
        x.Exit();
    });
    std::thread b([&] {
        while (!aHoldsX.load())
            std::this_thread::yield();
        y.Begin();
        bHoldsY = true;
        while (!aRecord.load() || aRecord.load()->waitingFor.load() != &y)
            std::this_thread::yield();
        x.Begin();
        x.Exit();
        y.Exit();
    });
    // B reported the cycle and waits for X's inner section.
    ASSERT_TRUE(WaitUntil([&] { return innerX->Waiters() == 1; }));
    // B reaches the inner wait after its report, so the count is final for B by now.
    EXPECT_EQ(boxes.Count(Detected), 1u);

    // C's walk runs from X to A, Y, B and back to X, again and again without meeting C, so it
    // needs an end other than finding itself.
    std::thread c([&] {
        x.Begin();
        x.Exit();
    });
    // Kept in a variable and checked with EXPECT, so a failure still reaches Abort and the joins.
    // Returning here would destroy joinable threads, which terminates the program.
    const bool cWaits = WaitUntil([&] { return innerX->Waiters() == 2; });
    EXPECT_TRUE(cWaits);
    EXPECT_EQ(boxes.Count(Detected), 1u);  // C found no cycle through itself
    // B and C; A waits for Y and is not counted here.
    EXPECT_EQ(x.GetWaitCount(), 2);

    // End the deadlock: every inner wait returns.
    innerX->Abort();
    // A slept in this one, B and C in the other. Their remaining Exit calls find the inner
    // sections aborted and change nothing there.
    innerY->Abort();
    a.join();
    b.join();
    c.join();
}

TEST_F(DeadlockTest, ReportSinkFallsBackWhenTheFileCannotBeOpened)
{
    std::filesystem::create_directory(Report());  // a directory where the file should be
    CaptureSink previous;
    {
        // The sink keeps using previous after construction, so previous is declared outside the
        // block and outlives it.
        deadlock_io sink(&previous);
        EXPECT_FALSE(sink.IsOpen());
        EXPECT_EQ(previous.Text(), "unable to open deadlock.txt for writing");
        // A length of -1 writes the string up to its terminator. The failure message has no
        // new-line, so "abc" follows it directly.
        sink.writeOutput("abc", -1);
    }
    EXPECT_EQ(previous.Text(), "unable to open deadlock.txt for writingabc");
}

TEST_F(DeadlockTest, ReportSinkNeverFollowsAPlantedLink)
{
    const std::filesystem::path victim = dir.path() / "victim";
    {
        std::ofstream out(victim, std::ios::binary);
        out << "precious";
    }
    // The link has the report's name and leads to an existing file that could be written, so
    // opening by name alone would succeed and change victim.
    std::filesystem::create_symlink(victim, Report());
    CaptureSink previous;
    {
        deadlock_io sink(&previous);
        EXPECT_FALSE(sink.IsOpen());
        sink.writeOutput("abc", -1);
    }
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_EQ(previous.Text(), "unable to open deadlock.txt for writingabc");
}

TEST_F(DeadlockTest, ReportSinkWritesTheFileAndPassesTextOn)
{
    CaptureSink previous;
    {
        deadlock_io sink(&previous);
        ASSERT_TRUE(sink.IsOpen());
        // With an explicit length the first 5 characters are written, "hello", and the rest is
        // dropped.
        sink.writeOutput("hello world", 5);
        sink.flush();
    }
    EXPECT_EQ(previous.Text(), "hello");  // the banner goes to the file only
    const std::string text = ReadFile(Report());
    EXPECT_EQ(text.rfind("******** ODAX deadlock log ********\n", 0), 0u);
    // Compared from the end because the time before it varies: 26 characters of heading with its
    // two new-lines, plus 5 for "hello", make 31.
    EXPECT_EQ(text.substr(text.size() - 31), "\n******** traces ********\nhello");
}
