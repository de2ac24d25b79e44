#pragma once
// Worker threads of the engine. A subclass supplies Init, Work and Cleanup; Start runs them on a
// new operating-system thread through a thin implementation object. A thread object made with
// delete-when-done deletes itself when its run ends; its owner waits on a resources counter.

#include <atomic>
#include <cstdint>

#include <pthread.h>

#include <odsys/odsys_export.h>

class Thread;
class OdSynchroObj;
class OdResourceWatcher;

// The operating-system side of one thread. The base operations only set the status.
class ODSYS_EXPORT _Thread {
public:
    explicit _Thread(Thread* owner) : thread(owner) {}
    virtual ~_Thread();

    virtual int Terminate();  // status 5; 0
    virtual int Create();     // 0
    virtual int Suspend();    // status 2; 0
    virtual int Resume();     // status 1; 0
    virtual int Giveup();     // 0
    // Not available: -2999.
    virtual int GetOSThreadInfo(void* a, void* b, void* c);

    Thread* GetThread() const { return thread; }

protected:
    Thread* thread;
};

// A POSIX thread. Suspending, resuming and terminating another thread have no safe form here:
// those calls fail with ENOTSUP, set status 6 and return the code.
class ODSYS_EXPORT Win32Thread : public _Thread {
public:
    explicit Win32Thread(Thread* owner) : _Thread(owner) {}
    ~Win32Thread() override;

    int Terminate() override;
    int Create() override;
    int Suspend() override;
    int Resume() override;
    int Giveup() override;  // yields the processor; 0

    int32_t GetLastError() const { return lastError; }

private:
    int Fail(const char* text, int code);

    int32_t lastError = 0;
    int32_t supportMarker = 0;  // -1 when threads are not supported
    pthread_t handle{};
};

class ODSYS_EXPORT Thread {
public:
    enum : int32_t {
        StatusRunning = 1,
        StatusSuspended = 2,
        StatusFinished = 4,
        StatusAborted = 5,
        StatusFailed = 6,
        StatusNew = 7,
    };

    // Status new, everything else 0. Names are kept by pointer.
    Thread(const char* name, const char* secondName, int deleteWhenDone);
    // The same, then Start(argument). The run may begin before the constructor returns, so only
    // a class whose Work is this class's own may start from here; subclasses call Start.
    Thread(const char* name, void* argument, const char* secondName, int deleteWhenDone);
    virtual ~Thread();

    virtual int Work(void* argument);     // 0
    virtual void Init(void* argument);
    virtual void Cleanup(void* argument);

    // Starts a run when the status is new, finished or aborted: 0 when the thread runs (or was not
    // startable); OdERR_OUT_OF_MEMORY when its system object cannot be made (nothing started, the
    // status unchanged); the system's error code when creating the thread failed.
    int Start(void* argument);
    int Abort();
    int Suspend();
    int Block(OdSynchroObj* object);
    int Giveup();
    int Continue();
    // -2999 with an implementation object, -1 without.
    int GetOSThreadInfo(void* a, void* b, void* c);
    // Not available: asserts and returns 0. Callers wait through resources counters.
    int WaitForThreadExit(int timeout);

    int32_t GetStatus() const { return status.load(); }
    void SetStatus(int32_t s) { status.store(s); }
    int32_t GetResult() const { return result.load(); }
    const char* GetName() const { return name; }
    const char* GetSecondName() const { return secondName; }
    void* GetArgument() const { return argument; }

    // The counter of running threads that the owner waits on; a subclass sets it after
    // construction. The thread counts itself in before Start returns and out at its end, once
    // its objects of thread storage are destroyed (after Cleanup and the delete-when-done).
    OdResourceWatcher* resources = nullptr;
    // The object that the thread is blocked on; force-released by Abort and the destructor.
    OdSynchroObj* blockedOn = nullptr;

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

private:
    friend class Win32Thread;
    static void* Trampoline(void* startBlock);

    _Thread* implementation = nullptr;
    std::atomic<int32_t> status{StatusNew};
    std::atomic<int32_t> result{0};
    void* argument = nullptr;
    const char* name;
    const char* secondName;
    int32_t reserved = 0;
    int deleteWhenDone;
};

// A command object; the base does nothing and returns -2.
class ODSYS_EXPORT CmdObj {
public:
    virtual ~CmdObj();
    virtual int ProcessCmd(_Thread* thread);
};

// Test seam: asked by every Start before it makes the thread's system object; true makes that
// allocation fail as when memory is out. Null (the default): no hook. Process-wide; nothing
// outside the tests installs it. Returns the hook installed before.
using ThreadStartAllocationHook = bool (*)(const Thread* thread);
ODSYS_EXPORT ThreadStartAllocationHook SetThreadStartAllocationHook(ThreadStartAllocationHook hook);

// Module information of odsys: each output pointer is optional.
extern "C" ODSYS_EXPORT void _GETODSMPINFO(char** toolchain, int* toolchainVersion,
                                           char** description, char** buildDate,
                                           char** moduleName);
