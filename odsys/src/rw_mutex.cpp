// The recursive reader/writer mutex.

#include <odsys/oddldcs.h>
#include <odsys/odtls.h>
#include <odsys/rw_mutex.h>

#include <odbasics/oderror.h>
#include <odbasics/odmsgbox.h>

#include <condition_variable>
#include <cstdio>
#include <new>
#include <thread>

#include "odsyschain.h"
#include "threadbreak.h"

namespace {

constexpr uint32_t ReadMask = 0xFFFFu;

uint32_t ReadDepth(uint32_t w) { return w & ReadMask; }
uint32_t WriteDepth(uint32_t w) { return w >> 16; }
uint32_t HoldWord(uint32_t read, uint32_t write) { return (read & ReadMask) | (write << 16); }

// The reader count: Clear counts a reader in, Set counts one out, Wait returns once the count is
// 0 (the reader-counter logic of a condition). Every outermost read of the engine counts itself
// in and out, so both are one atomic step on the count; the mutex and the wake-up serve only the
// writer that waits. Both steps are sequentially consistent, as are the waiter's count of itself
// and its look at the count: a Set that finds no waiter was ordered before the waiter's look,
// which then sees the count Set left; a Set that finds one takes the mutex before it wakes, and
// the waiter holds the mutex from its count until it sleeps, so the wake-up finds it asleep or
// the waiter sees the count. Lock and Unlock take the mutex around the value as the locking
// condition's do.
class ReaderCount final : public Condition {
public:
    ReaderCount() : Condition("RW_Readers") {}

    // A waiter may see the count at 0 before the Set that brought it there has woken it, and
    // return, and its thread may then destroy the mutex: the destructor waits for every Set
    // still under way, which touches nothing once it has counted itself out.
    ~ReaderCount() override
    {
        while (setting.load() != 0)
            std::this_thread::yield();
    }

    int Set() override
    {
        setting.fetch_add(1);
        const int32_t now = count.fetch_sub(1) - 1;
        if (now == 0 && waiters.load() > 0) {
            std::lock_guard<std::mutex> hold(mutex);
            drained.notify_all();
        }
        setting.fetch_sub(1);
        return now;
    }

    int Clear() override { return count.fetch_add(1) + 1; }

    // The writer that waits holds the exclusive section, and every count in (Clear) is made
    // inside it: once the writer sees the count at 0 no reader can come in before it leaves, so
    // a count already drained needs neither the mutex nor a wake-up.
    int Wait(short keepLocked, uint32_t) override
    {
        if (!keepLocked && count.load() == 0)
            return 0;
        std::unique_lock<std::mutex> hold(mutex);
        waiters.fetch_add(1);
        while (count.load() != 0)
            drained.wait(hold);
        waiters.fetch_sub(1);
        const int32_t now = count.load();
        if (keepLocked)
            hold.release();  // the caller unlocks with Unlock
        return now;
    }

    int Lock() override
    {
        mutex.lock();
        return count.load();
    }

    int Unlock() override
    {
        const int32_t now = count.load();
        mutex.unlock();
        return now;
    }

    // Threads inside Wait.
    int32_t GetWaiters() const { return waiters.load(); }

private:
    std::atomic<int32_t> count{0};
    std::atomic<int32_t> waiters{0};
    std::atomic<int32_t> setting{0};  // Sets under way
    std::mutex mutex;
    std::condition_variable drained;
};

}  // namespace

// ---- Interface --------------------------------------------------------------------------------

OdRW_Mutex::OdRW_Mutex() : OdSynchroObj("RW_Mutex") {}

OdRW_Mutex::~OdRW_Mutex() = default;

void OdRW_Mutex::ForceRelease() {}

int OdRW_Mutex::StartRW(int, uint32_t) { return 0; }

int OdRW_Mutex::EndRW(int) { return 0; }

void OdRW_Mutex::GetInfo(char* buffer, int size)
{
    if (buffer && size > 0)
        std::snprintf(buffer, static_cast<size_t>(size), "Owner:??; Wx:??; Rx:??");
}

OdRW_Mutex* OdRW_Mutex::Make(int* status)
{
    OdGenRW_Mutex* mutex = new (std::nothrow) OdGenRW_Mutex();
    if (mutex && !mutex->IsValid()) {
        delete mutex;
        mutex = nullptr;
    }
    if (status)
        *status = mutex ? 0 : -1;
    return mutex;
}

// ---- Implementation ---------------------------------------------------------------------------

OdGenRW_Mutex::OdGenRW_Mutex()
    : readers(new (std::nothrow) ReaderCount()), exclusive(OdCritSect::Make("RW_Exclusive"))
{
    // Only the mutex itself is in the chain: a forced release goes through the mutex, which
    // knows the thread's holds.
    if (readers)
        OdSynchroChain::Leave(readers);
    if (exclusive) {
        OdSynchroChain::Leave(exclusive);
        if (auto* detecting = dynamic_cast<OdDLDCritSect*>(exclusive))
            OdSynchroChain::Leave(detecting->GetInner());
    }
}

OdGenRW_Mutex::~OdGenRW_Mutex()
{
    delete exclusive;
    exclusive = nullptr;
    delete readers;
    readers = nullptr;
    writerLevel = 0;
    owner = 0;
}

int OdGenRW_Mutex::StartRW(int mode, uint32_t)
{
    if (!IsValid())
        return OdERR_INTERNAL;
    uint32_t* hold = OdTLSReaderWriterRecord(this);
    if (!hold)
        return OdERR_OUT_OF_MEMORY;
    uint32_t read = ReadDepth(*hold);
    uint32_t write = WriteDepth(*hold);

    if (mode == 0) {
        if (*hold == 0) {
            // A first read passes through the exclusive section: it waits for a writer, and
            // queues behind a writer that waits for the readers.
            ++waitingReaders;
            exclusive->Begin();
            --waitingReaders;
            readers->Clear();
            exclusive->Exit();
        }
        ++read;
    } else {
        if (write == 0) {
            const bool upgrade = read != 0;
            // An upgrading reader waits for the exclusive section while its read keeps any
            // writer that holds the section (or will take it first) waiting for the readers:
            // with another writer pending, the upgrade could never end. It is refused at once
            // and the read stays held. Plain writers hold no read: they queue safely. The
            // upgrade's look at the pending writers and its own count are one step: it counts
            // itself in only over a count of 0 that no other writer changed meanwhile.
            //
            // The upgrade marks its count (UpgradeMark) until it holds the exclusive section. A
            // plain writer that counts itself in while the mark is set would otherwise be able to
            // take the section first and wait for the readers, the upgrader's read among them,
            // while the upgrader waits for the section: it waits, holding nothing, until the mark
            // is cleared, and then queues on the section behind the upgrader. No other upgrade can
            // set the mark again meanwhile: the plain writer's count keeps the word from 0.
            if (upgrade) {
                int32_t pending = 0;
                if (!waitingWriters.compare_exchange_strong(pending, 1 | UpgradeMark))
                    return OdERR_RW_UPGRADE_DEADLOCK;
            } else if (waitingWriters.fetch_add(1) & UpgradeMark) {
                std::unique_lock<std::mutex> waiting(upgradeMutex);
                writersWaitingForUpgrade.fetch_add(1);
                upgradeTaken.wait(waiting,
                                  [this] { return !(waitingWriters.load() & UpgradeMark); });
                writersWaitingForUpgrade.fetch_sub(1);
            }
            if (upgrade) {
                int answer = OdMessageBox("IMPLICIT PROPAGATION READER->WRITER \n(CANCEL to Debug)",
                                          "ODAX RW_Mutex", OdMB_OKCANCEL | OdMB_SETFOREGROUND);
                if (answer == OdIDCANCEL)
                    OdBreakIntoDebugger();
            }
            exclusive->Begin();
            if (upgrade) {
                std::lock_guard<std::mutex> waking(upgradeMutex);
                waitingWriters.fetch_and(~UpgradeMark);
                upgradeTaken.notify_all();
            }
            // While it writes the thread is no reader: its own read is uncounted, and the wait
            // below ends when every other reader has left, whatever the box answered.
            if (upgrade)
                readers->Set();
            readers->Wait(0);
            --waitingWriters;
            owner = OdTLS::GetThreadLocalStorage()->threadId;
        }
        if (static_cast<int32_t>(write) != writerLevel.load())
            ODAX_assert("this->WriterLevel == ThreadWriterRecLevel", "src/rw_mutex", 263);
        ++write;
        ++writerLevel;
    }
    *hold = HoldWord(read, write);
    return 0;
}

int OdGenRW_Mutex::EndRW(int mode)
{
    if (!IsValid())
        return OdERR_INTERNAL;
    uint32_t* hold = OdTLSFindReaderWriterRecord(this);
    uint32_t read = hold ? ReadDepth(*hold) : 0;
    uint32_t write = hold ? WriteDepth(*hold) : 0;

    if (mode == 0) {
        // Ending a read that the thread does not hold would corrupt the count: refused.
        if (read == 0)
            return OdERR_INTERNAL;
        --read;
        if (read == 0 && write == 0)
            readers->Set();
    } else {
        if (write == 0)
            return OdERR_INTERNAL;
        --writerLevel;
        --write;
        if (static_cast<int32_t>(write) != writerLevel.load())
            ODAX_assert("this->WriterLevel == ThreadWriterRecLevel", "src/rw_mutex", 299);
        if (write == 0) {
            if (read != 0) {
                OdMessageBox("IMPLICIT LOWERING WRITER->READER", "ODAX RW_Mutex",
                             OdMB_OK | OdMB_SETFOREGROUND);
                // Still reading: counted again before the section opens for the next writer.
                readers->Clear();
            }
            owner = 0;
            exclusive->Exit();
        }
    }
    *hold = HoldWord(read, write);
    if (*hold == 0)
        OdTLSRemoveReaderWriterRecord(this);
    return 0;
}

void OdGenRW_Mutex::ForceRelease()
{
    uint32_t* hold = OdTLSFindReaderWriterRecord(this);
    if (!hold)
        return;
    uint32_t read = ReadDepth(*hold);
    uint32_t write = WriteDepth(*hold);
    while (read-- > 0)
        EndRW(0);
    while (write-- > 0)
        EndRW(1);
}

int32_t OdGenRW_Mutex::GetWritersWaitingForReaders() const
{
    return readers ? static_cast<const ReaderCount*>(readers)->GetWaiters() : 0;
}

void OdGenRW_Mutex::GetInfo(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    char condInfo[256] = "";
    char sectInfo[256] = "";
    if (readers)
        readers->GetInfo(condInfo, sizeof condInfo);
    if (exclusive)
        exclusive->GetInfo(sectInfo, sizeof sectInfo);
    std::snprintf(buffer, static_cast<size_t>(size),
                  "Owner:%ld; Wx:#%ld; Rx:%s; Cond:%s, wait_rd #%ld, wait_wr #%ld",
                  static_cast<long>(owner.load()), static_cast<long>(writerLevel.load()), condInfo,
                  sectInfo, static_cast<long>(waitingReaders.load()),
                  static_cast<long>(GetWaitingWriters()));
}
