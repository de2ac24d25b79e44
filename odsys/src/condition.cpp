// Conditions, their logics and the resource counters.

#include <odsys/condition.h>
#include <odsys/smp_io.h>

#include <climits>
#include <cstdio>
#include <new>
#include <system_error>
#include <thread>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr uint32_t TopBit = 0x80000000u;
constexpr uint32_t LowBits = 0x7FFFFFFFu;
constexpr int32_t TraceBit = 1 << 16;

uint32_t Bits(const int32_t* v) { return static_cast<uint32_t>(*v); }
void SetBits(int32_t* v, uint32_t bits) { *v = static_cast<int32_t>(bits); }

// Writes a failure of the condition's lock or wait to the debugger stream when its level asks
// for condition traces.
void Trace(const char* text, int code, bool withCode)
{
    smp_debug* dbg = GetDebugger();
    if (!dbg || (dbg->GetLevel() & TraceBit) == 0)
        return;
    *dbg << text;
    if (withCode)
        *dbg << code;
    *dbg << endl;
}

}  // namespace

// ---- Logics ------------------------------------------------------------------------------------

void ConditionLogic::SafeSet(int32_t* v) { SetBits(v, Bits(v) + 1u); }
void ConditionLogic::SafeClear(int32_t* v) { SetBits(v, Bits(v) - 1u); }
bool ConditionLogic::SafeTest(int32_t* v) { return *v == 0; }
ConditionLogic* ConditionLogic::Instance()
{
    static ConditionLogic logic;
    return &logic;
}

void __ResourceLogic::SafeSet(int32_t* v) { SetBits(v, Bits(v) - 1u); }
void __ResourceLogic::SafeClear(int32_t* v) { SetBits(v, Bits(v) + 1u); }
bool __ResourceLogic::SafeTest(int32_t* v) { return *v != 0; }
__ResourceLogic* __ResourceLogic::Instance()
{
    static __ResourceLogic logic;
    return &logic;
}

void __LockableResourceLogic::SafeSet(int32_t* v)
{
    SetBits(v, (Bits(v) & TopBit) | ((Bits(v) - 1u) & LowBits));
}
void __LockableResourceLogic::SafeClear(int32_t* v)
{
    SetBits(v, (Bits(v) & TopBit) | ((Bits(v) + 1u) & LowBits));
}
bool __LockableResourceLogic::SafeTest(int32_t* v) { return (Bits(v) & LowBits) != 0; }
__LockableResourceLogic* __LockableResourceLogic::Instance()
{
    static __LockableResourceLogic logic;
    return &logic;
}

void ReaderCounter::SafeSet(int32_t* v) { SetBits(v, Bits(v) - 1u); }
void ReaderCounter::SafeClear(int32_t* v) { SetBits(v, Bits(v) + 1u); }
bool ReaderCounter::SafeTest(int32_t* v) { return *v != 0; }
ReaderCounter* ReaderCounter::Instance()
{
    static ReaderCounter logic;
    return &logic;
}

// ---- Condition (no lock) ----------------------------------------------------------------------

Condition::Condition(const char* condName) : OdSynchroObj(condName), logic(ConditionLogic::Instance()) {}

Condition::~Condition() = default;

void Condition::ForceRelease() {}

int Condition::Set()
{
    logic->SafeSet(&value);
    return value;
}

int Condition::Clear()
{
    if (Bits(&value) & TopBit)
        return -1;
    logic->SafeClear(&value);
    return value;
}

int Condition::Wait(short, uint32_t)
{
    while (logic->SafeTest(&value))
        std::this_thread::yield();
    return value;
}

int Condition::Unlock() { return value; }

int Condition::Lock() { return value; }

void Condition::GetInfo(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    int v = Lock();
    Unlock();
    std::snprintf(buffer, static_cast<size_t>(size), "cond-val: %d", v);
}

int32_t Condition::GetValue()
{
    int v = Lock();
    Unlock();
    return v;
}

Condition* Condition::MakeCondition(const char* condName)
{
    return new (std::nothrow) WIN32Condition(condName);
}

// ---- WIN32Condition ---------------------------------------------------------------------------

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "a wake-up count is a plain 32-bit word to the system");

// Sleeps while word holds seen (returns at once when it no longer does; may return early).
void SleepWhile(std::atomic<uint32_t>& word, uint32_t seen)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr,
            nullptr, 0);
}

// Wakes every thread sleeping on word.
void WakeAll(std::atomic<uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
            nullptr, 0);
}

}  // namespace

WIN32Condition::WIN32Condition(const char* condName) : Condition(condName) {}

WIN32Condition::~WIN32Condition()
{
    // A waiter may destroy its condition as soon as its Wait returns, while the Set that woke it
    // is still inside notify_all: the condition goes only once that call is over. The wait is a
    // wake-up's length at most, as no waker blocks between its count and its release.
    while (waking.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

int WIN32Condition::Lock()
{
    try {
        mutex.lock();
    } catch (const std::system_error& e) {
        Trace("WaitForSingleObject failed with ", e.code().value(), true);
    }
    return value;
}

int WIN32Condition::Unlock()
{
    int v = value;
    mutex.unlock();
    return v;
}

int WIN32Condition::Set()
{
    Lock();
    logic->SafeSet(&value);
    const int v = value;
    // Every waiter tests again; those whose test still fails go back to sleep. They are woken
    // after the unlock, so that none wakes only to wait for the mutex the waker still holds. The
    // waker is counted under the lock: a waiter that returns and destroys the condition meanwhile
    // has taken the lock after it, and the destructor waits until the count is back to 0. After
    // that count nothing of the condition is touched.
    const bool wake = waiters > 0;
    if (wake) {
        waking.fetch_add(1, std::memory_order_relaxed);
        wakeUps.fetch_add(1, std::memory_order_relaxed);
    }
    mutex.unlock();
    if (wake) {
        WakeAll(wakeUps);
        waking.fetch_sub(1, std::memory_order_release);
    }
    return v;
}

int WIN32Condition::Clear()
{
    Lock();
    if (Bits(&value) & TopBit) {
        mutex.unlock();
        return -1;
    }
    logic->SafeClear(&value);
    int v = value;
    mutex.unlock();
    return v;
}

int WIN32Condition::Wait(short keepLocked, uint32_t)
{
    Lock();
    ++waiters;
    while (logic->SafeTest(&value)) {
        // The count is read under the mutex: a Set after the unlock has advanced it, and the wait
        // returns at once.
        const uint32_t seen = wakeUps.load(std::memory_order_relaxed);
        mutex.unlock();
        SleepWhile(wakeUps, seen);
        Lock();
    }
    --waiters;
    int v = value;
    if (!keepLocked)
        mutex.unlock();  // else the caller unlocks with Unlock
    return v;
}

int32_t WIN32Condition::GetWaiters()
{
    std::lock_guard<std::mutex> lock(mutex);
    return waiters;
}

// ---- Resource counters ------------------------------------------------------------------------

OdResourceWatcher::OdResourceWatcher() : cond(Condition::MakeCondition("ResourceWatcher"))
{
    if (cond)
        cond->SetLogic(__ResourceLogic::Instance());
}

OdResourceWatcher::~OdResourceWatcher()
{
    delete cond;
}

int OdResourceWatcher::IncrementCounter()
{
    return cond ? cond->Clear() : -1;
}

int OdResourceWatcher::DecrementCounter()
{
    return cond ? cond->Set() : -1;
}

int OdResourceWatcher::WaitForZero(uint32_t timeLimit)
{
    return cond ? cond->Wait(0, timeLimit) : 0;
}

OdLockableResourceWatcher::OdLockableResourceWatcher()
    : cond(Condition::MakeCondition("ResourceWatcher"))
{
    if (cond)
        cond->SetLogic(__LockableResourceLogic::Instance());
}

OdLockableResourceWatcher::~OdLockableResourceWatcher()
{
    delete cond;
}

int OdLockableResourceWatcher::IncrementCounter()
{
    return cond ? cond->Clear() : -1;
}

int OdLockableResourceWatcher::DecrementCounter()
{
    return cond ? cond->Set() : -1;
}

int OdLockableResourceWatcher::WaitForZero(uint32_t timeLimit)
{
    if (!cond)
        return 0;
    // Closed: IncrementCounter refuses from here on.
    cond->Lock();
    SetBits(&cond->value, Bits(&cond->value) | TopBit);
    cond->Unlock();
    int32_t v = cond->Wait(0, timeLimit);
    return static_cast<int>(static_cast<uint32_t>(v) & LowBits);
}

int OdLockableResourceWatcher::Reset()
{
    if (!cond)
        return 0;
    cond->Lock();
    SetBits(&cond->value, Bits(&cond->value) & LowBits);
    cond->Unlock();
    return 0;
}
