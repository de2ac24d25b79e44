#pragma once
// The calculation lock: one byte that keeps a second sound or contour calculation from starting
// while one runs (the progress dialogs pump window messages, so a menu command can arrive in the
// middle of a calculation). The program has one instance, CalculationLock(), free at start-up; the
// command enabling reads it to grey the calculation commands.
#include <cstdint>

class FFunctionLock {
public:
    FFunctionLock() = default;
    FFunctionLock(const FFunctionLock&) = delete;
    FFunctionLock& operator=(const FFunctionLock&) = delete;

    bool IsLocked() const { return state != 0; }
    void Lock() { state = 1; }
    void Unlock() { state = 0; }

private:
    uint8_t state = 0;
};

// Takes the lock for its scope when it is free; a guard that found it held takes nothing and
// releases nothing.
class FFunctionLocker {
public:
    explicit FFunctionLocker(FFunctionLock& lock) : lock(&lock) {
        if (!lock.IsLocked()) {
            lock.Lock();
            took = 1;
        }
    }
    ~FFunctionLocker() {
        if (took != 0) lock->Unlock();
    }
    FFunctionLocker(const FFunctionLocker&) = delete;
    FFunctionLocker& operator=(const FFunctionLocker&) = delete;

    // True when the lock was held by someone else: the command must not run.
    bool IsBlocked() const { return took == 0; }

private:
    uint8_t took = 0;
    FFunctionLock* lock;
};

// The program's calculation lock, shared by the sound and the contour calculations.
FFunctionLock& CalculationLock();
