#pragma once
// Conditions: a 32-bit counter with a wait. What the set step, the clear step and the wait test do
// is a small stateless strategy object (the condition logic), so one class serves as completion
// flag, reader count and resource counter. On top: resource counters that let an owner wait until
// no resource is in use, optionally closed against new uses while it waits.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <odsys/odsynchro.h>
#include <odsys/odsys_export.h>

// Time limit meaning "no limit"; the time limits of conditions are not used.
inline constexpr uint32_t OdINFINITE = 0xFFFFFFFFu;

// The default logic: set adds one, clear subtracts one, a waiter waits while the value is 0.
// Each logic exists once per process (Instance) and is never owned by a condition.
class ODSYS_EXPORT ConditionLogic {
public:
    virtual void SafeSet(int32_t* value);
    virtual void SafeClear(int32_t* value);
    // True while a waiter has to go on waiting.
    virtual bool SafeTest(int32_t* value);

    static ConditionLogic* Instance();

protected:
    ~ConditionLogic() = default;
};

// Resource counter: set -1, clear +1, wait while not 0.
class ODSYS_EXPORT __ResourceLogic : public ConditionLogic {
public:
    void SafeSet(int32_t* value) override;
    void SafeClear(int32_t* value) override;
    bool SafeTest(int32_t* value) override;
    static __ResourceLogic* Instance();
};

// Lockable resource counter: the same on the low 31 bits; the top bit (closed) is kept.
class ODSYS_EXPORT __LockableResourceLogic : public ConditionLogic {
public:
    void SafeSet(int32_t* value) override;
    void SafeClear(int32_t* value) override;
    bool SafeTest(int32_t* value) override;
    static __LockableResourceLogic* Instance();
};

// Reader count of the reader/writer mutex: set -1, clear +1, wait while not 0.
class ODSYS_EXPORT ReaderCounter : public ConditionLogic {
public:
    void SafeSet(int32_t* value) override;
    void SafeClear(int32_t* value) override;
    bool SafeTest(int32_t* value) override;
    static ReaderCounter* Instance();
};

// A condition. The base class runs its steps without a lock and its Wait spins; the engine makes
// its conditions with MakeCondition, which gives the locking form.
class ODSYS_EXPORT Condition : public OdSynchroObj {
public:
    explicit Condition(const char* name);
    ~Condition() override;

    void ForceRelease() override;  // nothing
    // Applies the set step and wakes the waiters, which test again; returns the new value.
    virtual int Set();
    // Applies the clear step and returns the new value; -1 (value unchanged) while the top bit of
    // the value is set. Never wakes anybody.
    virtual int Clear();
    // Waits until the test says that the caller may go on. With keepLocked non-zero the condition
    // stays locked on return (the caller calls Unlock). Returns the value.
    virtual int Wait(short keepLocked = 0, uint32_t timeLimit = OdINFINITE);
    virtual int Unlock();
    // "cond-val: <value>", cut to size; nothing without a buffer.
    virtual void GetInfo(char* buffer, int size = 256);
    virtual int Lock();

    // The logic; the owner may replace it before first use.
    void SetLogic(ConditionLogic* newLogic) { logic = newLogic ? newLogic : ConditionLogic::Instance(); }
    ConditionLogic* GetLogic() const { return logic; }

    // The value, read under the condition's lock.
    int32_t GetValue();

    // A new locking condition, or null when allocation failed.
    static Condition* MakeCondition(const char* name);

protected:
    friend class OdLockableResourceWatcher;  // sets and clears the closed mark under the lock

    ConditionLogic* logic;
    int32_t value = 0;
};

// The locking condition: one mutex guards the value; waiters sleep on a wake-up count of their
// own (an atomic word they wait on), which every Set with waiters advances under the mutex. Every
// such Set wakes all waiters, and each tests again under the lock, so no wake-up is lost when
// several threads wait and the test fails for more than one of them. A Set without waiters wakes
// nobody; with waiters it wakes them after releasing the mutex, and a waiter may destroy the
// condition as soon as its Wait returns (the destructor lets the waker finish first). Sleeping on
// the word rather than on a condition variable spares each wake-up a system call: a waiter woken
// from a condition variable takes its mutex back marked as contended, so that its next unlock
// calls the system although nobody waits for it.
class ODSYS_EXPORT WIN32Condition : public Condition {
public:
    explicit WIN32Condition(const char* name);
    ~WIN32Condition() override;

    int Set() override;
    int Clear() override;
    int Wait(short keepLocked = 0, uint32_t timeLimit = OdINFINITE) override;
    int Unlock() override;
    int Lock() override;

    // Threads inside Wait (for observation).
    int32_t GetWaiters();

private:
    std::mutex mutex;
    std::atomic<uint32_t> wakeUps{0};  // advanced by every Set that finds waiters
    int32_t waiters = 0;
    std::atomic<int32_t> waking{0};  // Sets between their unlock and the end of their wake-up
};

// Counts resources in use (running threads, open jobs); the owner waits until the count is 0.
class ODSYS_EXPORT OdResourceWatcher {
public:
    OdResourceWatcher();
    ~OdResourceWatcher();

    // Count +1; returns the new count (-1 when there is no condition).
    int IncrementCounter();
    // Count -1 and a wake-up; returns the new count.
    int DecrementCounter();
    // Returns once the count is 0 (the time limit is not used); returns the count.
    int WaitForZero(uint32_t timeLimit = OdINFINITE);

    Condition* GetCondition() const { return cond; }

    OdResourceWatcher(const OdResourceWatcher&) = delete;
    OdResourceWatcher& operator=(const OdResourceWatcher&) = delete;

private:
    Condition* cond;
};

// A resource counter that WaitForZero closes: from then on IncrementCounter returns -1 and counts
// nothing, until Reset opens it again.
class ODSYS_EXPORT OdLockableResourceWatcher {
public:
    OdLockableResourceWatcher();
    ~OdLockableResourceWatcher();

    int IncrementCounter();
    int DecrementCounter();
    int WaitForZero(uint32_t timeLimit = OdINFINITE);
    // Opens the counter again; returns 0.
    int Reset();

    Condition* GetCondition() const { return cond; }

    OdLockableResourceWatcher(const OdLockableResourceWatcher&) = delete;
    OdLockableResourceWatcher& operator=(const OdLockableResourceWatcher&) = delete;

private:
    Condition* cond;
};
