// Console abort handlers on a SIGINT signal thread.

#include <odsys/abort.h>
#include <odsys/odsynchro.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <new>

namespace {

// The list, its lock and its uses live from the first add to the last remove. The pointers
// themselves are guarded by stateMutex, which adding, removing and the walk hold.
std::mutex stateMutex;
OdLinkedList* handlerList = nullptr;
OdCritSect* listLock = nullptr;
int32_t useCount = 0;

std::atomic<bool> inHandler{false};
std::once_flag signalThreadOnce;

void* SignalThread(void*)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0)
            continue;
        if (sig != SIGINT)
            continue;
        if (OdConsoleControlHandler(OdCTRL_C_EVENT))
            continue;
        // Nobody took the interrupt: end the process as the default action does.
        signal(SIGINT, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        raise(SIGINT);
    }
    return nullptr;
}

// Blocks SIGINT for the calling thread (and the threads it starts from now on) and starts the
// signal thread once per process; it is never stopped. Without a handler that takes it, the
// signal thread ends the process as the default action would.
void InstallControlHandler()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::call_once(signalThreadOnce, [] {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        pthread_create(&thread, &attr, &SignalThread, nullptr);
        pthread_attr_destroy(&attr);
    });
}

// An interrupt must reach the signal thread whichever thread exists: SIGINT is blocked in the
// thread that loads this library, before the program starts others, so that every later thread
// inherits the block, and the signal thread exists from then on.
// A child made by fork has no signal thread: it gets SIGINT back unblocked, so that it (and a
// program it executes) can be interrupted as by default.
void UnblockInterruptInChild()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

struct BlockInterruptAtStartUp {
    BlockInterruptAtStartUp()
    {
        InstallControlHandler();
        pthread_atfork(nullptr, nullptr, &UnblockInterruptInChild);
    }
} blockInterruptAtStartUp;

// Takes a use: makes list and lock when neither exists. Returns the use count (0: failure).
int32_t TakeUse()
{
    std::lock_guard<std::mutex> state(stateMutex);
    if (!handlerList && !listLock) {
        handlerList = new (std::nothrow) OdLinkedList();
        listLock = OdCritSect::MakeImplementation("AbortionHandler");
        if (!handlerList || !listLock) {
            delete handlerList;
            delete listLock;
            handlerList = nullptr;
            listLock = nullptr;
            return 0;
        }
        useCount = 1;
        InstallControlHandler();
        return useCount;
    }
    listLock->Begin();
    int32_t uses = ++useCount;
    listLock->Exit();
    return uses;
}

void GiveBackUse()
{
    std::lock_guard<std::mutex> state(stateMutex);
    if (!listLock)
        return;
    listLock->Begin();
    int32_t uses = --useCount;
    listLock->Exit();
    if (uses <= 0) {
        delete handlerList;
        delete listLock;
        handlerList = nullptr;
        listLock = nullptr;
        useCount = 0;
    }
}

}  // namespace

void OdAddAbortionHandler(OdAbortionHandler handler, void* argument)
{
    if (TakeUse() == 0)
        return;
    if (!handler)
        return;
    AbortItem* item = new (std::nothrow) AbortItem(handler, argument);
    if (!item)
        return;
    std::lock_guard<std::mutex> state(stateMutex);
    listLock->Begin();
    handlerList->Append(item);
    listLock->Exit();
}

void OdRemoveAbortionHandler(OdAbortionHandler handler, void* argument)
{
    {
        std::lock_guard<std::mutex> state(stateMutex);
        if (listLock) {
            listLock->Begin();
            for (OdLinkedListItem* i = handlerList->GetHead(); i; i = i->GetNext()) {
                AbortItem* item = static_cast<AbortItem*>(i);
                if (item->handler == handler && item->argument == argument) {
                    handlerList->DeleteItem(item);
                    break;
                }
            }
            listLock->Exit();
        }
    }
    GiveBackUse();
}

bool OdConsoleControlHandler(uint32_t controlType)
{
    if (controlType != OdCTRL_C_EVENT)
        return false;
    bool expected = false;
    if (!inHandler.compare_exchange_strong(expected, true))
        return true;  // an interrupt during the walk
    bool handled = false;
    {
        // The walk holds the list's state, so the list cannot be deleted under it; adding and
        // removing wait for the walk, and a handler must not add or remove handlers itself.
        std::lock_guard<std::mutex> state(stateMutex);
        if (handlerList && listLock) {
            listLock->Begin();
            for (OdLinkedListItem* i = handlerList->GetHead(); i && !handled; i = i->GetNext()) {
                AbortItem* item = static_cast<AbortItem*>(i);
                if (item->handler(item->argument) != 0)
                    handled = true;
            }
            listLock->Exit();
        }
    }
    inHandler.store(false);
    return handled;
}

int32_t OdAbortionHandlerUses()
{
    std::lock_guard<std::mutex> state(stateMutex);
    return handlerList ? useCount : 0;
}
