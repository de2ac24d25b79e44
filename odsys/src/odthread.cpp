// Worker threads on POSIX threads, and the module information of odsys.

#include <odsys/condition.h>
#include <odsys/odthread.h>
#include <odsys/odtls.h>
#include <odsys/smp_io.h>

#include <odbasics/dllname.h>
#include <odbasics/odloader.h>
#include <odbasics/oderror.h>

#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <thread>

namespace {

constexpr int32_t TraceCalls = 1 << 23;  // Thread::Init/Work/Cleanup/Start/Abort
constexpr int32_t TraceRuns = 1 << 8;    // the thread entry and failed system calls

smp_debug* Tracer(int32_t bit)
{
    smp_debug* dbg = GetDebugger();
    return (dbg && (dbg->GetLevel() & bit) != 0) ? dbg : nullptr;
}

void TraceCall(const char* text, const void* self)
{
    if (smp_debug* dbg = Tracer(TraceCalls))
        *dbg << text << const_cast<void*>(self) << endl;
}

void TraceRun(const Thread* t, const char* text, bool blank = true)
{
    if (smp_debug* dbg = Tracer(TraceRuns)) {
        *dbg << (blank ? "Thread " : "Thread") << const_cast<Thread*>(t) << ","
             << (t->GetName() ? t->GetName() : "") << text << endl;
    }
}

// Handed from Start to the new thread on the creator's stack; the new thread reads the thread
// pointer first and sets the flag last, and touches the block no more after that.
struct StartBlock {
    Thread* thread;
    std::atomic<int> started;
};

std::atomic<ThreadStartAllocationHook> startAllocationHook{nullptr};

// Counts a thread out of its owner's counter when the thread's objects of thread storage are
// gone. Their destructors (the blocks and records a thread keeps for its next use, its record)
// run after the run has returned; an owner that goes on when the count drops, as a server that
// ends its process once its workers are counted out, must not overtake them. Made first in the
// thread, it goes last: a thread's objects are destroyed in the reverse order of their making.
struct CountOutAtThreadEnd {
    OdResourceWatcher* counter = nullptr;
    ~CountOutAtThreadEnd()
    {
        if (counter)
            counter->DecrementCounter();
    }
};

}  // namespace

// ---- _Thread ----------------------------------------------------------------------------------

_Thread::~_Thread() = default;

int _Thread::Terminate()
{
    thread->SetStatus(Thread::StatusAborted);
    return 0;
}

int _Thread::Create() { return 0; }

int _Thread::Suspend()
{
    thread->SetStatus(Thread::StatusSuspended);
    return 0;
}

int _Thread::Resume()
{
    thread->SetStatus(Thread::StatusRunning);
    return 0;
}

int _Thread::Giveup() { return 0; }

int _Thread::GetOSThreadInfo(void*, void*, void*) { return OdERR_NOT_IMPLEMENTED; }

// ---- Win32Thread ------------------------------------------------------------------------------

Win32Thread::~Win32Thread() = default;

int Win32Thread::Fail(const char* text, int code)
{
    if (smp_debug* dbg = Tracer(TraceRuns)) {
        *dbg << text << reinterpret_cast<void*>(static_cast<uintptr_t>(handle)) << " (" << code
             << ")" << endl;
    }
    thread->SetStatus(Thread::StatusFailed);
    lastError = code;
    return code;
}

int Win32Thread::Create()
{
    thread->SetStatus(Thread::StatusNew);
    supportMarker = 0;  // POSIX threads are always there

    StartBlock block{thread, {0}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&handle, &attr, &Thread::Trampoline, &block);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        if (smp_debug* dbg = Tracer(TraceRuns))
            *dbg << "Couldn't create thread (" << rc << ")" << endl;
        thread->SetStatus(Thread::StatusFailed);
        lastError = rc;
        return rc;
    }
    // The new thread has attached itself and counted itself in its resources when the flag is set.
    while (block.started.load(std::memory_order_acquire) == 0)
        sched_yield();
    return 0;
}

int Win32Thread::Terminate()
{
    thread->SetStatus(Thread::StatusAborted);
    return Fail("Couldn't terminate thread ", ENOTSUP);
}

int Win32Thread::Suspend()
{
    thread->SetStatus(Thread::StatusSuspended);
    return Fail("Couldn't suspend thread ", ENOTSUP);
}

int Win32Thread::Resume()
{
    return Fail("Couldn't resume thread ", ENOTSUP);
}

int Win32Thread::Giveup()
{
    sched_yield();
    return 0;
}

// ---- Thread -----------------------------------------------------------------------------------

Thread::Thread(const char* threadName, const char* second, int deleteDone)
    : name(threadName), secondName(second), deleteWhenDone(deleteDone)
{
}

Thread::Thread(const char* threadName, void* arg, const char* second, int deleteDone)
    : name(threadName), secondName(second), deleteWhenDone(deleteDone)
{
    Start(arg);
}

Thread::~Thread()
{
    int32_t s = status.load();
    if ((s == StatusRunning || s == StatusSuspended) && implementation)
        Abort();
    if (blockedOn) {
        blockedOn->ForceRelease();
        blockedOn = nullptr;
    }
    delete implementation;
    implementation = nullptr;
}

int Thread::Work(void*)
{
    TraceCall("Thread::Work ", this);
    return 0;
}

void Thread::Init(void*)
{
    TraceCall("Thread::Init ", this);
}

void Thread::Cleanup(void*)
{
    TraceCall("Thread::Cleanup ", this);
}

int Thread::Start(void* arg)
{
    TraceCall("Thread::Start ", this);
    int32_t s = status.load();
    if (s != StatusNew && s != StatusFinished && s != StatusAborted)
        return 0;
    argument = arg;
    const ThreadStartAllocationHook failHook = startAllocationHook.load(std::memory_order_acquire);
    _Thread* impl = failHook && failHook(this) ? nullptr : new (std::nothrow) Win32Thread(this);
    if (!impl)
        return OdERR_OUT_OF_MEMORY;
    // The earlier run's object has no more work: its thread was detached when it was made.
    delete implementation;
    implementation = impl;
    return impl->Create();
}

ThreadStartAllocationHook SetThreadStartAllocationHook(ThreadStartAllocationHook hook)
{
    return startAllocationHook.exchange(hook, std::memory_order_acq_rel);
}

int Thread::Abort()
{
    TraceCall("Thread::Abort ", this);
    if (implementation)
        implementation->Terminate();
    if (blockedOn) {
        blockedOn->ForceRelease();
        blockedOn = nullptr;
    }
    return 0;
}

int Thread::Suspend()
{
    return implementation ? implementation->Suspend() : 0;
}

int Thread::Block(OdSynchroObj*)
{
    return implementation ? implementation->Suspend() : 0;
}

int Thread::Giveup()
{
    return implementation ? implementation->Giveup() : 0;
}

int Thread::Continue()
{
    return implementation ? implementation->Resume() : 0;
}

int Thread::GetOSThreadInfo(void* a, void* b, void* c)
{
    return implementation ? implementation->GetOSThreadInfo(a, b, c) : -1;
}

int Thread::WaitForThreadExit(int)
{
    ODAX_assert("0", "src/odthread", 201);
    return 0;
}

void* Thread::Trampoline(void* startBlock)
{
    StartBlock* block = static_cast<StartBlock*>(startBlock);
    Thread* self = block->thread;
    static thread_local CountOutAtThreadEnd countOut;

    // The library's thread attach: the new thread writes the console through a buffer of its own.
    _smp_io::AttachThread();
    OdThreadAttach(nullptr);
    TraceRun(self, " : CplusplusTrampoline started");
    OdResourceWatcher* counter = self->resources;
    if (counter) {
        counter->IncrementCounter();
        countOut.counter = counter;
        TraceRun(self, " : Trampoline, resources->IncrementCounter");
    }
    block->started.store(1, std::memory_order_release);  // the creator may go on from here

    self->status.store(StatusRunning);
    void* arg = self->argument;
    self->Init(arg);
    TraceRun(self, " : Trampoline, Work started ...");
    int32_t res = self->Work(arg);
    self->result.store(res);
    TraceRun(self, " : Trampoline, Work done");
    if (smp_debug* dbg = Tracer(TraceRuns)) {
        *dbg << "Thread " << static_cast<void*>(self) << "," << (self->name ? self->name : "")
             << " : Trampoline, Result = "
             << reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(res)))
             << endl;
    }
    self->Cleanup(arg);
    TraceRun(self, " : Trampoline, Cleanup done");
    self->status.store(StatusFinished);
    TraceRun(self, " : Trampoline, Status set");
    TraceRun(self, " : Trampoline, OdThreadDetach done", false);
    if (self->deleteWhenDone) {
        TraceRun(self, " : Trampoline, delete before...");
        delete self;
        if (smp_debug* dbg = Tracer(TraceRuns))
            *dbg << "Thread " << static_cast<void*>(self) << " : Trampoline, delete done" << endl;
    }
    OdThreadDetach(nullptr);
    // The counter drops when this thread's objects of thread storage are gone (countOut).
    return reinterpret_cast<void*>(static_cast<intptr_t>(res));
}

// ---- CmdObj -----------------------------------------------------------------------------------

CmdObj::~CmdObj() = default;

int CmdObj::ProcessCmd(_Thread*) { return -2; }

// ---- Module information -----------------------------------------------------------------------

extern "C" void _GETODSMPINFO(char** toolchain, int* toolchainVersion, char** description,
                              char** buildDate, char** moduleName)
{
    static OdModuleInfoTexts texts;
    DllNameClass own('e');
    OdFillModuleInfo(texts, "OS based threads", static_cast<char*>(own),
                     __GNUC__ * 100 + __GNUC_MINOR__, toolchain, toolchainVersion, description,
                     buildDate, moduleName);
}
