#pragma once
// Synchronisation objects of the engine: the common base with its process-wide chain, the named
// critical section as the rest of the engine sees it, the plain (operating-system) section and the
// factory that makes them.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include <odsys/odsys_export.h>

#include <pthread.h>

// The calling thread's identity, kept after its first ask. Initial-exec, as the thread's record
// (odtls.h): odsys is loaded with the program, and a section's every Begin and Exit compares its
// owner with the caller. 0 until the thread first asks. A child of fork asks again (odsys clears
// the forking thread's copy in the child).
extern ODSYS_EXPORT __thread pthread_t odThreadSelf __attribute__((tls_model("initial-exec")));

// Asks the system for the calling thread's identity and keeps it in odThreadSelf.
ODSYS_EXPORT pthread_t OdAskThreadSelf();

// The calling thread's identity: equal to std::this_thread::get_id(), without a call into the
// system once the thread has asked.
inline std::thread::id OdCurrentThreadId()
{
    const pthread_t self = odThreadSelf;
    return std::thread::id(self ? self : OdAskThreadSelf());
}

// Base of every synchronisation object of odsys. Every object joins one process-wide chain (newest
// first) while odsys is set up, so that a thread can force the release of everything it holds.
class ODSYS_EXPORT OdSynchroObj {
public:
    // The name is kept by pointer, not copied: it must live as long as the object.
    explicit OdSynchroObj(const char* name);
    virtual ~OdSynchroObj();

    // Releases whatever the calling thread holds on this object; the base holds nothing.
    virtual void ForceRelease();

    const char* GetName() const { return name; }

    OdSynchroObj(const OdSynchroObj&) = delete;
    OdSynchroObj& operator=(const OdSynchroObj&) = delete;

protected:
    const char* name;

private:
    friend struct OdSynchroChain;
    OdSynchroObj* next = nullptr;
    OdSynchroObj* previous = nullptr;
    // The chain generation the object joined (0: not in a chain). A set-up starts a new generation,
    // so objects of an earlier one never touch the new chain.
    uint32_t chainGeneration = 0;
};

// The critical section as the engine sees it. The base class is concrete and its operations do
// nothing; the kernel embeds such sections in records where no locking is wanted.
class ODSYS_EXPORT OdCritSect : public OdSynchroObj {
public:
    explicit OdCritSect(const char* name);
    ~OdCritSect() override;

    void ForceRelease() override;
    // Enters the section, waiting while another thread holds it; the holder may enter again.
    virtual void Begin();
    // Leaves one hold.
    virtual void Exit();
    // Writes a one-line state text, cut to size; nothing without a buffer.
    virtual void GetInfo(char* buffer, int size);

    // The factory of the engine: a plain section, or a deadlock-detecting one over it while the
    // deadlock-detection switch is on. Returns null when allocation fails.
    static OdCritSect* Make(const char* name);
    // The same as Make.
    static OdCritSect* MakeLight(const char* name);
    // Always a plain section, never deadlock-detecting.
    static OdCritSect* MakeImplementation(const char* name);

protected:
    // Nested holds of the owning thread and threads waiting to enter; only the deadlock-detecting
    // kind keeps them, both are 0 otherwise.
    int32_t owningCount = 0;
    int32_t waitCount = 0;
};

// The plain section: recursive for its owning thread. Its owning and wait counts stay 0.
class ODSYS_EXPORT Win32CritSect : public OdCritSect {
public:
    explicit Win32CritSect(const char* name);
    ~Win32CritSect() override;

    void ForceRelease() override;
    void Begin() override;
    void Exit() override;

private:
    // The lock word: 0 free, 1 held, 2 held with threads (possibly) sleeping on it. The section
    // counts its own nesting, so the word is taken once per outermost hold and needs no owner.
    std::atomic<int32_t> state{0};
    std::atomic<std::thread::id> owner{};
    // Number of holds of the owner; changed only by the owner while it holds the section.
    int32_t depth = 0;
};

// Maker of a deadlock-detecting section over a plain one. It takes the plain section over in every
// case; it returns null when it could not make the wrapper (the plain section is then gone).
typedef OdCritSect* (*OdDeadLockCritSectMaker)(const char* name, OdCritSect* plain);

// Installs the maker that OdCritSect::Make uses while the deadlock-detection switch is on and
// returns the previous one. Without a maker the factory gives plain sections.
ODSYS_EXPORT OdDeadLockCritSectMaker OdSetDeadLockCritSectMaker(OdDeadLockCritSectMaker maker);

// Address of the process-wide deadlock-detection switch (0 at process start, 1 = on). It is read at
// each Make; sections made earlier keep their kind.
ODSYS_EXPORT int32_t* OdGetDeadLockDetectionEnabled();

// A new plain section named "DeadLockDetectionCS".
ODSYS_EXPORT OdCritSect* OdMakeCritSectCritSect();
// The deadlock lock in use (null while odsys is not set up).
ODSYS_EXPORT OdCritSect* OdGetCritSectCritSect();

// Force-releases, for the calling thread, every object of the chain.
ODSYS_EXPORT void ReleaseAllSynchronizationObjects();
