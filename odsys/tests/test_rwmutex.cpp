// The recursive reader/writer mutex.

#include <odbasics/oderror.h>
#include <odsys/odtls.h>
#include <odsys/rw_mutex.h>

#include <barrier>
#include <future>
#include <memory>

#include "odsystestutil.h"

using namespace odsystest;

namespace {

const char* const Upgrade = "IMPLICIT PROPAGATION READER->WRITER \n(CANCEL to Debug)";
const char* const Lowering = "IMPLICIT LOWERING WRITER->READER";

class RWMutexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ___OdExtendedContext(1);
        int status = -5;
        OdRW_Mutex* m = OdRW_Mutex::Make(&status);
        ASSERT_EQ(status, 0);
        mutex = dynamic_cast<OdGenRW_Mutex*>(m);
        ASSERT_NE(mutex, nullptr);
    }
    void TearDown() override { delete mutex; }

    OdGenRW_Mutex* mutex = nullptr;
    BoxRecorder boxes;
};

// A thread that takes one hold, reports it, and ends it when released.
class Holder {
public:
    Holder(OdGenRW_Mutex* m, int mode) : mutex(m)
    {
        worker = std::thread([this, mode] {
            mutex->StartRW(mode);
            holding = true;
            while (!release.load())
                std::this_thread::yield();
            mutex->EndRW(mode);
            holding = false;
        });
    }
    ~Holder()
    {
        release = true;
        if (worker.joinable())
            worker.join();
    }
    void Release()
    {
        release = true;
        worker.join();
    }

    std::atomic<bool> holding{false};

private:
    OdGenRW_Mutex* mutex;
    std::atomic<bool> release{false};
    std::thread worker;
};

}  // namespace

// Thread 1 reads; thread 2 asks to write and waits; thread 3 asks to read and waits behind the
// writer; thread 1 ends: thread 2 writes; thread 2 ends: thread 3 reads.
TEST_F(RWMutexTest, WriterWaitsForReadersAndGoesBeforeLaterReaders)
{
    Holder t1(mutex, 0);
    ASSERT_TRUE(WaitUntil([&] { return t1.holding.load(); }));
    EXPECT_EQ(mutex->GetReaderCount(), 1);

    Holder t2(mutex, 1);
    ASSERT_TRUE(WaitUntil([&] { return mutex->GetWritersWaitingForReaders() == 1; }));
    EXPECT_EQ(mutex->GetWaitingWriters(), 1);
    EXPECT_FALSE(t2.holding.load());
    EXPECT_EQ(mutex->GetOwner(), 0);

    Holder t3(mutex, 0);
    ASSERT_TRUE(WaitUntil([&] { return mutex->GetWaitingReaders() == 1; }));
    EXPECT_FALSE(t3.holding.load());

    t1.Release();
    ASSERT_TRUE(WaitUntil([&] { return t2.holding.load(); }));
    EXPECT_NE(mutex->GetOwner(), 0);
    EXPECT_EQ(mutex->GetWriterLevel(), 1);
    EXPECT_EQ(mutex->GetWaitingWriters(), 0);
    EXPECT_EQ(mutex->GetReaderCount(), 0);
    EXPECT_FALSE(t3.holding.load());  // still queued on the writer's exclusive section

    t2.Release();
    ASSERT_TRUE(WaitUntil([&] { return t3.holding.load(); }));
    EXPECT_EQ(mutex->GetOwner(), 0);
    EXPECT_EQ(mutex->GetWriterLevel(), 0);
    EXPECT_EQ(mutex->GetReaderCount(), 1);
    EXPECT_EQ(mutex->GetWaitingReaders(), 0);

    t3.Release();
    EXPECT_EQ(mutex->GetReaderCount(), 0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(RWMutexTest, NestedReadsAreCountedOnce)
{
    mutex->StartRW(0);
    mutex->StartRW(0);
    EXPECT_EQ(mutex->GetReaderCount(), 1);
    EXPECT_EQ(*OdTLSFindReaderWriterRecord(mutex), 2u);
    mutex->EndRW(0);
    EXPECT_EQ(mutex->GetReaderCount(), 1);
    mutex->EndRW(0);
    EXPECT_EQ(mutex->GetReaderCount(), 0);
    // The hold word returned to 0: the record is gone.
    EXPECT_EQ(OdTLSFindReaderWriterRecord(mutex), nullptr);
}

TEST_F(RWMutexTest, ReadersShareAndNestedWritesDoNotBlock)
{
    Holder other(mutex, 0);
    ASSERT_TRUE(WaitUntil([&] { return other.holding.load(); }));
    mutex->StartRW(0);
    EXPECT_EQ(mutex->GetReaderCount(), 2);
    mutex->EndRW(0);
    other.Release();

    mutex->StartRW(1);
    mutex->StartRW(1);
    EXPECT_EQ(mutex->GetWriterLevel(), 2);
    EXPECT_EQ(*OdTLSFindReaderWriterRecord(mutex), 0x00020000u);
    mutex->EndRW(1);
    mutex->EndRW(1);
    EXPECT_EQ(mutex->GetWriterLevel(), 0);
    EXPECT_EQ(mutex->GetOwner(), 0);
}

// Every order of a read and a write nested on one thread: the boxes that report the implicit
// changes, and a reader count that follows exactly whether the thread is a reader (it reads and
// does not write) at each step.
TEST_F(RWMutexTest, ReaderCountStaysExactAcrossUpgradesAndLowerings)
{
    struct Step {
        int start;  // 1: StartRW, 0: EndRW
        int mode;
        int32_t count;
    };
    struct Case {
        const char* name;
        Step steps[4];
        size_t upgrades;
        size_t lowerings;
    };
    const Case cases[] = {
        {"read, write, end read, end write", {{1, 0, 1}, {1, 1, 0}, {0, 0, 0}, {0, 1, 0}}, 1, 0},
        {"read, write, end write, end read", {{1, 0, 1}, {1, 1, 0}, {0, 1, 1}, {0, 0, 0}}, 1, 1},
        {"write, read, end read, end write", {{1, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}}, 0, 0},
        {"write, read, end write, end read", {{1, 1, 0}, {1, 0, 0}, {0, 1, 1}, {0, 0, 0}}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxRecorder recorder;
        for (const Step& s : c.steps) {
            if (s.start)
                EXPECT_EQ(mutex->StartRW(s.mode), 0);
            else
                EXPECT_EQ(mutex->EndRW(s.mode), 0);
            EXPECT_EQ(mutex->GetReaderCount(), s.count);
        }
        EXPECT_EQ(recorder.Count(Upgrade), c.upgrades);
        EXPECT_EQ(recorder.Count(Lowering), c.lowerings);
        for (const auto& box : recorder.Boxes())
            EXPECT_EQ(box.caption, "ODAX RW_Mutex");
        EXPECT_EQ(mutex->GetOwner(), 0);
        EXPECT_EQ(mutex->GetWriterLevel(), 0);
        EXPECT_EQ(OdTLSFindReaderWriterRecord(mutex), nullptr);

        // The mutex is free for a writer of another thread afterwards.
        auto writer = std::async(std::launch::async, [&] {
            mutex->StartRW(1);
            mutex->EndRW(1);
            return true;
        });
        ASSERT_EQ(writer.wait_for(10s), std::future_status::ready);
    }
}

// An upgrade waits until the thread's own read is the only one left, whatever the box answers.
TEST_F(RWMutexTest, UpgradeWaitsForTheOtherReadersWhateverTheAnswer)
{
    for (int answer : {OdIDOK, OdIDCANCEL}) {
        SCOPED_TRACE(answer);
        BoxRecorder recorder;
        recorder.SetAnswer(answer);
        Holder other(mutex, 0);
        ASSERT_TRUE(WaitUntil([&] { return other.holding.load(); }));

        std::atomic<bool> writing{false};
        std::atomic<bool> done{false};
        std::thread upgrader([&] {
            mutex->StartRW(0);
            mutex->StartRW(1);
            writing = true;
            while (!done.load())
                std::this_thread::yield();
            mutex->EndRW(1);
            mutex->EndRW(0);
        });
        ASSERT_TRUE(WaitUntil([&] { return mutex->GetWritersWaitingForReaders() == 1; }));
        EXPECT_FALSE(writing.load());
        EXPECT_EQ(mutex->GetReaderCount(), 1);  // the other reader only
        EXPECT_EQ(recorder.Count(Upgrade), 1u);

        other.Release();
        ASSERT_TRUE(WaitUntil([&] { return writing.load(); }));
        EXPECT_EQ(mutex->GetReaderCount(), 0);
        EXPECT_NE(mutex->GetOwner(), 0);
        done = true;
        upgrader.join();
        EXPECT_EQ(mutex->GetReaderCount(), 0);
        EXPECT_EQ(mutex->GetOwner(), 0);
    }
}

// A reader that asks to write while another writer is pending (an upgrading reader, or a plain
// writer waiting for the readers) would wait for ever: it is refused at once, keeps its read, and
// the pending writer gets in once the refused reader has ended its read.
TEST_F(RWMutexTest, AnUpgradeThatWouldDeadlockIsRefusedAndKeepsTheRead)
{
    for (const bool firstUpgrades : {true, false}) {
        SCOPED_TRACE(firstUpgrades ? "two upgrading readers" : "an upgrade against a writer");
        std::atomic<bool> secondReading{false};
        std::atomic<bool> askToWrite{false};
        std::atomic<int> secondAnswer{1};
        std::atomic<bool> endRead{false};
        std::atomic<bool> firstWriting{false};
        std::thread second([&] {
            mutex->StartRW(0);
            secondReading = true;
            while (!askToWrite.load())
                std::this_thread::yield();
            secondAnswer = mutex->StartRW(1);
            while (!endRead.load())
                std::this_thread::yield();
            mutex->EndRW(0);
        });
        ASSERT_TRUE(WaitUntil([&] { return secondReading.load(); }));
        std::thread first([&] {
            if (firstUpgrades)
                mutex->StartRW(0);
            EXPECT_EQ(mutex->StartRW(1), 0);
            firstWriting = true;
            mutex->EndRW(1);
            if (firstUpgrades)
                mutex->EndRW(0);
        });
        ASSERT_TRUE(WaitUntil([&] { return mutex->GetWritersWaitingForReaders() == 1; }));

        askToWrite = true;
        ASSERT_TRUE(WaitUntil([&] { return secondAnswer.load() != 1; }));
        EXPECT_EQ(secondAnswer.load(), OdERR_RW_UPGRADE_DEADLOCK);
        EXPECT_EQ(mutex->GetReaderCount(), 1) << "the refused reader still reads";
        EXPECT_FALSE(firstWriting.load());

        endRead = true;
        second.join();
        ASSERT_TRUE(WaitUntil([&] { return firstWriting.load(); }));
        first.join();
        EXPECT_EQ(mutex->GetReaderCount(), 0);
        EXPECT_EQ(mutex->GetOwner(), 0);
        EXPECT_EQ(mutex->GetWaitingWriters(), 0);
    }
}

TEST_F(RWMutexTest, LoneReaderUpgradesAtOnceAfterOk)
{
    mutex->StartRW(0);
    mutex->StartRW(1);
    EXPECT_EQ(boxes.Count(Upgrade), 1u);
    EXPECT_EQ(boxes.Boxes().front().style & OdMB_BUTTONMASK, static_cast<unsigned>(OdMB_OKCANCEL));
    EXPECT_EQ(mutex->GetWriterLevel(), 1);
    mutex->EndRW(1);
    mutex->EndRW(0);
    EXPECT_EQ(mutex->GetReaderCount(), 0);
}

TEST_F(RWMutexTest, GetInfoOfAFreeMutex)
{
    char info[256];
    mutex->GetInfo(info, sizeof info);
    EXPECT_STREQ(info,
                 "Owner:0; Wx:#0; Rx:cond-val: 0; Cond:RW_Exclusive: owning count: 0; wait "
                 "count: 0, wait_rd #0, wait_wr #0");
    OdRW_Mutex base;
    base.GetInfo(info, sizeof info);
    EXPECT_STREQ(info, "Owner:??; Wx:??; Rx:??");
    EXPECT_EQ(base.StartRW(1), 0);
    EXPECT_STREQ(base.GetName(), "RW_Mutex");
}

TEST_F(RWMutexTest, ForceReleaseEndsEveryHoldOfTheCallingThread)
{
    mutex->StartRW(0);
    mutex->StartRW(0);
    mutex->StartRW(1);
    mutex->StartRW(1);
    mutex->ForceRelease();
    EXPECT_EQ(mutex->GetReaderCount(), 0);
    EXPECT_EQ(mutex->GetWriterLevel(), 0);
    EXPECT_EQ(mutex->GetOwner(), 0);
    EXPECT_EQ(OdTLSFindReaderWriterRecord(mutex), nullptr);

    // Through the chain as well.
    mutex->StartRW(0);
    ReleaseAllSynchronizationObjects();
    EXPECT_EQ(mutex->GetReaderCount(), 0);
    auto writer = std::async(std::launch::async, [&] {
        mutex->StartRW(1);
        mutex->EndRW(1);
        return true;
    });
    ASSERT_EQ(writer.wait_for(10s), std::future_status::ready);
}

TEST_F(RWMutexTest, EndingAHoldThatIsNotHeldChangesNothing)
{
    EXPECT_LT(mutex->EndRW(0), 0);
    EXPECT_LT(mutex->EndRW(1), 0);
    mutex->StartRW(0);
    EXPECT_LT(mutex->EndRW(1), 0);
    EXPECT_EQ(mutex->GetReaderCount(), 1);
    EXPECT_EQ(mutex->GetWriterLevel(), 0);
    mutex->EndRW(0);
    EXPECT_EQ(mutex->GetReaderCount(), 0);
}

// The thread's hold records are reused from one mutex to the next: a record released on one
// mutex must carry neither its hold nor its mutex to the hold that takes it next.
TEST_F(RWMutexTest, HoldRecordsPassedBetweenMutexesKeepEachHoldApart)
{
    int status = -5;
    std::unique_ptr<OdRW_Mutex> second(OdRW_Mutex::Make(&status));
    ASSERT_EQ(status, 0);
    OdRW_Mutex* mutexes[2] = {mutex, second.get()};
    auto hold = [&](int which) -> uint32_t {
        const uint32_t* word = OdTLSFindReaderWriterRecord(mutexes[which]);
        return word ? *word : 0;
    };
    struct Step {
        const char* what;
        int which;  // the mutex of the step
        bool start;
        int mode;   // 0 read, 1 write
        int result;
        uint32_t first, second;  // hold words afterwards (0: no record)
    };
    const Step steps[] = {
        {"read the first", 0, true, 0, 0, 1u, 0u},
        {"end it: its record is released", 0, false, 0, 0, 0u, 0u},
        {"read the second with the released record", 1, true, 0, 0, 0u, 1u},
        {"the first holds nothing", 0, false, 0, OdERR_INTERNAL, 0u, 1u},
        {"read the first again beside it", 0, true, 0, 0, 1u, 1u},
        {"end the second", 1, false, 0, 0, 1u, 0u},
        {"the second holds nothing any more", 1, false, 0, OdERR_INTERNAL, 1u, 0u},
        {"write the second with a reused record", 1, true, 1, 0, 1u, 0x00010000u},
        {"end the first", 0, false, 0, 0, 0u, 0x00010000u},
        {"write the first as well", 0, true, 1, 0, 0x00010000u, 0x00010000u},
        {"end the second's write", 1, false, 1, 0, 0x00010000u, 0u},
        {"end the first's write", 0, false, 1, 0, 0u, 0u},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        OdRW_Mutex* m = mutexes[step.which];
        EXPECT_EQ(step.start ? m->StartRW(step.mode) : m->EndRW(step.mode), step.result);
        EXPECT_EQ(hold(0), step.first);
        EXPECT_EQ(hold(1), step.second);
    }
    EXPECT_EQ(mutex->GetReaderCount(), 0);
    EXPECT_EQ(mutex->GetWriterLevel(), 0);
    EXPECT_EQ(OdTLSFindReaderWriterRecord(mutex), nullptr);
    EXPECT_EQ(OdTLSFindReaderWriterRecord(second.get()), nullptr);
}

// Readers that come and go in every interleaving with writers that wait for them: the reader
// count is stepped without a lock, and a writer waits on it until the last reader has left. No
// reader is inside while a writer is, every writer is woken (a lost wake-up or a lost step of
// the count would leave a writer waiting for ever), and the count ends at 0.
TEST_F(RWMutexTest, WritersWaitingForReadersThatComeAndGoAreAllWokenInTurn)
{
    constexpr int kReaders = 4, kReads = 3000, kWriters = 2, kWrites = 300;
    std::atomic<int> readersInside{0}, writersInside{0}, overlaps{0};
    auto reader = [&] {
        for (int i = 0; i < kReads; ++i) {
            mutex->StartRW(0);
            readersInside.fetch_add(1);
            if (writersInside.load() != 0)
                overlaps.fetch_add(1);
            if (i % 7 == 0) {  // a nested read counts once
                mutex->StartRW(0);
                mutex->EndRW(0);
            }
            readersInside.fetch_sub(1);
            mutex->EndRW(0);
        }
    };
    auto writer = [&] {
        for (int i = 0; i < kWrites; ++i) {
            mutex->StartRW(1);
            if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0)
                overlaps.fetch_add(1);
            writersInside.fetch_sub(1);
            mutex->EndRW(1);
        }
    };
    std::vector<std::future<void>> running;
    for (int i = 0; i < kReaders; ++i)
        running.push_back(std::async(std::launch::async, reader));
    for (int i = 0; i < kWriters; ++i)
        running.push_back(std::async(std::launch::async, writer));
    for (auto& one : running)
        one.get();  // a writer never woken hangs here: the test's time limit reports it
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(mutex->GetReaderCount(), 0);
    EXPECT_EQ(mutex->GetWritersWaitingForReaders(), 0);
    EXPECT_EQ(mutex->GetWriterLevel(), 0);
    EXPECT_EQ(mutex->GetOwner(), 0);
}

// A reader upgrades; inside its box (after it has counted itself among the pending writers and
// before it asks for the exclusive section) a plain writer asks to write. The plain writer must
// wait for the upgrade without taking the section: had it taken it, it would wait for the
// upgrader's read while the upgrader waits for the section. The upgrade then writes first, with
// no other write between its read and its write, and the plain writer after it. The upgrader runs
// on a thread of its own, so that a writer seen waiting for the readers (the fault) can be undone:
// the box ends the read (its record becomes the thread's spare) and takes it again (the same
// record), and the failed test ends instead of hanging.
TEST_F(RWMutexTest, PlainWriterAskingDuringAnUpgradeWaitsForItAndWritesAfterIt)
{
    std::atomic<int> writes{0}, upgradeWrite{0}, plainWrite{0};
    std::future<void> plain;
    boxes.OnBox([&](const std::string& text) {
        if (text != Upgrade)
            return;
        EXPECT_EQ(mutex->GetWaitingWriters(), 1);
        plain = std::async(std::launch::async, [&] {
            EXPECT_EQ(mutex->StartRW(1), 0);
            plainWrite = ++writes;
            EXPECT_EQ(mutex->GetReaderCount(), 0);
            mutex->EndRW(1);
        });
        ASSERT_TRUE(WaitUntil([&] {
            return mutex->GetWritersWaitingForUpgrade() == 1 ||
                   mutex->GetWritersWaitingForReaders() == 1;
        }));
        EXPECT_EQ(mutex->GetWaitingWriters(), 2);
        EXPECT_EQ(mutex->GetOwner(), 0);
        if (mutex->GetWritersWaitingForReaders() != 0) {
            ADD_FAILURE() << "the plain writer took the section before the upgrade";
            mutex->EndRW(0);
            mutex->StartRW(0);
        }
    });
    std::thread upgrader([&] {
        ASSERT_EQ(mutex->StartRW(0), 0);
        ASSERT_EQ(mutex->StartRW(1), 0);
        upgradeWrite = ++writes;
        EXPECT_EQ(mutex->GetWriterLevel(), 1);
        EXPECT_EQ(mutex->GetReaderCount(), 0);
        mutex->EndRW(1);
        EXPECT_EQ(mutex->EndRW(0), 0);
    });
    upgrader.join();
    ASSERT_TRUE(plain.valid());
    plain.get();  // a plain writer never woken from its wait hangs here: the time limit reports it
    EXPECT_EQ(upgradeWrite.load(), 1);
    EXPECT_EQ(plainWrite.load(), 2);
    EXPECT_EQ(boxes.Count(Upgrade), 1u);
    EXPECT_EQ(boxes.Count(Lowering), 1u);
    EXPECT_EQ(mutex->GetWaitingWriters(), 0);
    EXPECT_EQ(mutex->GetWritersWaitingForUpgrade(), 0);
    EXPECT_EQ(mutex->GetReaderCount(), 0);
    EXPECT_EQ(mutex->GetOwner(), 0);
}

// Four threads meet at a barrier before every round and after it, so that their holds start
// together, and each takes one hold chosen from a fixed sequence. Plain rounds mix reads, nested
// reads, writes and writes that nest a write and a read; upgrade rounds mix reads and reads that
// upgrade, and every other one plain writes too (a plain writer that asks after an upgrade has
// counted itself must not take the exclusive section before it). Who is inside is counted and
// checked at every step; between rounds the mutex must be free again; in every upgrade round the
// upgrades not taken must be refused with -2056 only, and one at least must be taken when no plain
// writer was in the round (a plain writer counted first refuses them all).
TEST_F(RWMutexTest, RoundsOfHoldsStartedTogetherKeepReadersAndWritersApart)
{
    constexpr int kThreads = 4, kRounds = 1500;
    std::atomic<int> readersInside{0}, writersInside{0}, faults{0};
    std::atomic<int> upgraders{0}, upgradesTaken{0}, upgradesRefused{0}, otherAnswers{0};
    std::atomic<int> plainWriters{0};
    auto action = [](int round, int thread) {
        uint32_t x = static_cast<uint32_t>(round * 7919 + thread * 104729) * 2654435761u;
        return static_cast<int>((x >> 16) % 4);
    };
    auto upgradeRound = [](int round) { return round % 3 == 2; };
    auto plainWritesInUpgradeRound = [](int round) { return round % 6 == 5; };
    auto read = [&] {
        mutex->StartRW(0);
        readersInside.fetch_add(1);
        if (writersInside.load() != 0)
            faults.fetch_add(1);
    };
    auto endRead = [&] {
        if (writersInside.load() != 0)
            faults.fetch_add(1);
        readersInside.fetch_sub(1);
        mutex->EndRW(0);
    };
    auto enterWrite = [&] {
        if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0)
            faults.fetch_add(1);
    };
    auto leaveWrite = [&] {
        if (writersInside.load() != 1 || readersInside.load() != 0)
            faults.fetch_add(1);
        writersInside.fetch_sub(1);
    };
    int checkedRound = 0;
    auto betweenRounds = [&]() noexcept {
        const int round = checkedRound++;
        if (mutex->GetReaderCount() != 0 || mutex->GetWriterLevel() != 0 || mutex->GetOwner() != 0 ||
            mutex->GetWaitingWriters() != 0 || mutex->GetWaitingReaders() != 0 ||
            mutex->GetWritersWaitingForReaders() != 0)
            faults.fetch_add(1);
        const int asked = upgraders.exchange(0);
        const int taken = upgradesTaken.exchange(0);
        const int refused = upgradesRefused.exchange(0);
        const int plain = plainWriters.exchange(0);
        if (taken + refused != asked || (asked > 0 && taken == 0 && plain == 0))
            faults.fetch_add(1);
        EXPECT_EQ(faults.load(), 0) << "round " << round;
    };
    std::barrier start(kThreads);
    std::barrier end(kThreads, betweenRounds);
    auto run = [&](int thread) {
        for (int round = 0; round < kRounds; ++round) {
            const int what = action(round, thread);
            start.arrive_and_wait();
            if (upgradeRound(round) && what == 1 && plainWritesInUpgradeRound(round)) {
                plainWriters.fetch_add(1);
                mutex->StartRW(1);
                enterWrite();
                leaveWrite();
                mutex->EndRW(1);
            } else if (upgradeRound(round)) {
                read();
                if (what >= 2) {
                    upgraders.fetch_add(1);
                    const int answer = mutex->StartRW(1);
                    if (answer == 0) {
                        readersInside.fetch_sub(1);
                        enterWrite();
                        upgradesTaken.fetch_add(1);
                        leaveWrite();
                        readersInside.fetch_add(1);
                        mutex->EndRW(1);
                    } else if (answer == OdERR_RW_UPGRADE_DEADLOCK) {
                        upgradesRefused.fetch_add(1);
                    } else {
                        otherAnswers.fetch_add(1);
                    }
                }
                endRead();
            } else if (what <= 1) {
                read();
                if (what == 1) {
                    mutex->StartRW(0);
                    mutex->EndRW(0);
                }
                endRead();
            } else {
                mutex->StartRW(1);
                enterWrite();
                if (what == 3) {
                    mutex->StartRW(1);
                    mutex->StartRW(0);
                    if (mutex->GetWriterLevel() != 2 || mutex->GetReaderCount() != 0)
                        faults.fetch_add(1);
                    mutex->EndRW(0);
                    mutex->EndRW(1);
                }
                leaveWrite();
                mutex->EndRW(1);
            }
            end.arrive_and_wait();
        }
    };
    std::vector<std::future<void>> running;
    for (int t = 0; t < kThreads; ++t)
        running.push_back(std::async(std::launch::async, run, t));
    for (auto& one : running)
        one.get();  // a hold never granted hangs here: the test's time limit reports it
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(otherAnswers.load(), 0);
    EXPECT_EQ(checkedRound, kRounds);
}

// With deadlock detection on, the exclusive section is a deadlock-detecting one; a forced release
// through the chain still ends the write through the mutex, which keeps its state consistent.
TEST(RWMutexDeadlockTest, ReleaseAllEndsAWriteOnADeadlockDetectingSection)
{
    ___OdExtendedContext(1);
    const int32_t saved = *OdGetDeadLockDetectionEnabled();
    *OdGetDeadLockDetectionEnabled() = 1;
    auto* mutex = dynamic_cast<OdGenRW_Mutex*>(OdRW_Mutex::Make());
    *OdGetDeadLockDetectionEnabled() = saved;
    ASSERT_NE(mutex, nullptr);
    char info[256];
    mutex->GetInfo(info, sizeof info);
    EXPECT_NE(std::string(info).find("Cond:RW_Exclusive: is available"), std::string::npos) << info;

    mutex->StartRW(1);
    mutex->StartRW(1);
    mutex->StartRW(0);
    ReleaseAllSynchronizationObjects();
    EXPECT_EQ(mutex->GetWriterLevel(), 0);
    EXPECT_EQ(mutex->GetOwner(), 0);
    EXPECT_EQ(mutex->GetReaderCount(), 0);
    auto writer = std::async(std::launch::async, [&] {
        mutex->StartRW(1);
        mutex->EndRW(1);
        return true;
    });
    ASSERT_EQ(writer.wait_for(10s), std::future_status::ready);
    delete mutex;
}
