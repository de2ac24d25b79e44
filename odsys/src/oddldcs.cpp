// Deadlock-detecting critical sections and their report.

#include <odsys/oddldcs.h>
#include <odsys/odtls.h>

#include <odbasics/odconfig.h>
#include <odbasics/odmsgbox.h>
#include <odbasics/odstream.h>

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>
#include <vector>

#include "threadbreak.h"

namespace {

// Milliseconds every last Exit sleeps before the section is free; -2 until read.
std::atomic<int32_t> sleepTime{-2};

// Whether the system allows stack walks (set by the preparation of the stack traces).
std::atomic<bool> canStackWalk{false};

// The deadlock lock; odsys's set-up makes it. Before set-up (or after tear-down) a plain section
// of this file stands in, so the sections stay usable.
OdCritSect* DeadLockLock()
{
    // The shared lock is looked up afresh on each call, so sections made before set-up move over
    // to it once it exists.
    if (OdCritSect* cs = OdGetCritSectCritSect())
        return cs;
    // A function-local static is initialised once even when several threads arrive together, and
    // nothing deletes it, so it also serves sections that are left during shutdown.
    static OdCritSect* fallback = OdCritSect::MakeImplementation("DeadLockDetectionCS");
    return fallback;
}

void* P(int32_t id)
{
    // The step through uint32_t stops sign extension on 64-bit systems: an id of -1 becomes
    // 0xffffffff, not a pointer with all upper bits set.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(id)));
}

void* P(const void* object)
{
    return const_cast<void*>(object);
}

void ReadSleepTime()
{
    // The exchange from -2 to 0 lets one constructor read the setting; later ones find another
    // value and return. Without a config, or when Get fails, the 0 stays and Exit does not sleep.
    int32_t expected = -2;
    if (!sleepTime.compare_exchange_strong(expected, 0))
        return;
    if (OdConfig* config = DefaultConfig()) {
        const char* debugSection[] = {"debug", nullptr};
        int32_t ms = 0;
        if (config->Get("csSleepTime", ms, debugSection) == 0)
            sleepTime.store(ms);
    }
}

// Takes ownership of plain in both outcomes: the new section deletes it in its destructor, and if
// the allocation fails it is deleted here and null is returned.
OdCritSect* MakeDeadLockSection(const char* name, OdCritSect* plain)
{
    OdCritSect* wrapped = new (std::nothrow) OdDLDCritSect(name, plain);
    if (!wrapped)
        delete plain;
    return wrapped;
}

// The factory wraps its sections with this maker while the switch is on.
const bool makerInstalled = (OdSetDeadLockCritSectMaker(&MakeDeadLockSection), true);

}  // namespace

// ---- The section ------------------------------------------------------------------------------

OdDLDCritSect::OdDLDCritSect(const char* sectName, OdCritSect* plain)
    : OdCritSect(sectName), inner(plain)
{
    (void)makerInstalled;
    ReadSleepTime();
}

OdDLDCritSect::~OdDLDCritSect()
{
    delete inner;
    inner = nullptr;
}

int32_t OdDLDCritSect::GetOwningCount() const
{
    // atomic_ref<int32_t> needs a non-const reference, hence the cast; the count is only read.
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(owningCount)).load();
}

int32_t OdDLDCritSect::GetWaitCount() const
{
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(waitCount)).load();
}

// Answers whether waiting for this section would close a ring back to me. It follows owner, then
// the section that owner waits for, then that section's owner, and so on. Begin calls it with the
// deadlock lock held, because the links change under that lock and must stand still during the
// walk. The caller must not own the section already; Begin has handled re-entry before.
bool OdDLDCritSect::DetectCycle(OdTLS* me) const
{
    OdTLS* o = owner.load();
    if (!o)
        return false;
    OdDLDCritSect* waited = o->waitingFor.load();
    if (!waited)
        return false;
    // The two-thread case, settled without the vector: A holds S1, B holds S2 and waits for S1,
    // and A now wants S2. The owner of S2 is B, B waits for S1, and S1 belongs to A, which is me.
    if (waited->owner.load() == me)
        return true;
    // Threads already passed: a loop that does not lead through me ends the walk.
    std::vector<OdTLS*> visited;
    for (OdTLS* t = o; t;) {
        OdDLDCritSect* w = t->waitingFor.load();
        // A thread that waits for nothing can run on and release its sections, so the chain is no
        // deadlock.
        if (!w)
            return false;
        for (OdTLS* v : visited)
            if (v == t)
                return false;
        visited.push_back(t);
        t = w->owner.load();
        if (t == me)
            return true;
    }
    return false;
}

// The outermost Begin takes the deadlock lock twice: once to check the chain and publish the wait,
// and once to turn the wait into ownership. The blocking call on the inner section lies between
// the two.
void OdDLDCritSect::Begin()
{
    OdTLS* me = OdTLS::GetThreadLocalStorage();
    std::atomic_ref<int32_t> owning(owningCount);
    std::atomic_ref<int32_t> waiting(waitCount);
    // Reading owner without the lock is enough here, since only the calling thread stores its own
    // OdTLS there. Re-entry just raises the count: three nested Begins give a count of 3 but a
    // single inner->Begin, matched by the single inner->Exit of the third Exit.
    if (owner.load() == me) {
        owning.fetch_add(1);
        return;
    }
    waiting.fetch_add(1);
    OdCritSect* lock = DeadLockLock();
    lock->Begin();
    // The check and the store to waitingFor share one hold of the lock. If two threads close a
    // ring at the same time, the second one therefore sees the wait of the first and detects the
    // cycle.
    const bool cycle = DetectCycle(me);
    if (cycle)
        Report(me);
    me->waitingFor.store(this);
    // The lock must be free before the thread blocks below: the present owner needs it in Exit to
    // give the section up, so keeping it would stall both.
    lock->Exit();

    inner->Begin();

    // Getting here after a reported cycle means that the inner section was granted after all, so
    // the ring did not last.
    if (cycle)
        OdMessageBox("Deadlock falsely detected", "ODAX Critical Section",
                     OdMB_OK | OdMB_SETFOREGROUND);

    // The wait ends and ownership starts in one locked step, so a walk by another thread never
    // finds this thread both owning the section and waiting for it.
    lock->Begin();
    me->waitingFor.store(nullptr);
    owner.store(me);
    lock->Exit();
    waiting.fetch_sub(1);
    owning.fetch_add(1);
}

void OdDLDCritSect::Exit()
{
    OdTLS* me = OdTLS::GetThreadLocalStorage();
    // Leaving a section that the calling thread does not hold would corrupt it: ignored.
    if (owner.load() != me)
        return;
    std::atomic_ref<int32_t> owning(owningCount);
    // fetch_sub returns the old count, so 1 - 1 = 0 marks the outermost Exit; at any greater depth
    // the section stays owned.
    if (owning.fetch_sub(1) - 1 != 0)
        return;
    int32_t ms = sleepTime.load();
    // The sleep comes before the deadlock lock is taken, so it prolongs the hold on this section
    // without stopping other sections. The test also passes over the unread value -2.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    OdCritSect* lock = DeadLockLock();
    lock->Begin();
    // Clearing owner and leaving the inner section happen under one hold of the lock. The next
    // thread may return from inner->Begin at once but cannot record itself until the lock is free,
    // so its entry is not overwritten by this null.
    owner.store(nullptr);
    inner->Exit();
    lock->Exit();
}

// Gives the section up whatever the nesting depth, where Exit would go down by one level. A thread
// that is not the owner changes nothing.
void OdDLDCritSect::ForceRelease()
{
    OdTLS* me = OdTLS::GetThreadLocalStorage();
    if (owner.load() != me)
        return;
    std::atomic_ref<int32_t>(owningCount).store(0);
    OdCritSect* lock = DeadLockLock();
    lock->Begin();
    // The owner is cleared before the inner section is released; the other order could wipe out
    // the entry of the thread that gets in next.
    owner.store(nullptr);
    lock->Exit();
    inner->ForceRelease();
}

// Takes no lock itself. Report calls it under the deadlock lock, where the links are stable;
// elsewhere the text is a snapshot whose parts may stem from different moments. Text longer than
// the buffer is cut and still terminated.
void OdDLDCritSect::GetInfo(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    const char* sectName = name ? name : "";
    OdTLS* o = owner.load();
    if (!o) {
        std::snprintf(buffer, static_cast<size_t>(size), "%s: is available", sectName);
        return;
    }
    OdDLDCritSect* waited = o->waitingFor.load();
    if (!waited) {
        std::snprintf(buffer, static_cast<size_t>(size),
                      "%s: owning thread: 0x%x, owning count: %ld; wait count: %ld", sectName,
                      static_cast<unsigned>(o->threadId), static_cast<long>(GetOwningCount()),
                      static_cast<long>(GetWaitCount()));
    } else {
        std::snprintf(buffer, static_cast<size_t>(size),
                      "%s: owning thread: 0x%x, owning count: %ld; wait count: %ld; owner waiting "
                      "for %s",
                      sectName, static_cast<unsigned>(o->threadId),
                      static_cast<long>(GetOwningCount()), static_cast<long>(GetWaitCount()),
                      waited->GetName() ? waited->GetName() : "");
    }
}

// ---- The report -------------------------------------------------------------------------------

void OdDLDCritSect::Report(OdTLS* me)
{
    // The report goes through the console stream, whose sink is replaced by the file sink for the
    // time of the report; without a console a stream of our own stands in.
    smp_io* console = GetConsole();
    smp_io* local = nullptr;
    if (!console) {
        local = new (std::nothrow) smp_io();
        console = local;
    }
    if (console) {
        _smp_io* previous = console->GetImplementation();
        // The file sink is given the previous sink and passes its output on, so the report reaches
        // both. If the allocation fails, the report goes to the previous sink alone.
        deadlock_io* file = new (std::nothrow) deadlock_io(previous);
        if (file)
            console->SetImplementation(file);
        WriteWaitChain(*console, me);
        WriteStackTraces(*console, me);
        if (file) {
            // The old sink goes back before the file sink is deleted, or the console would keep a
            // pointer to a destroyed object.
            console->SetImplementation(previous);
            delete file;
        }
    }
    delete local;

    char info[1024];
    info[0] = '\0';
    GetInfo(info, sizeof info);
    OdDebugOutput(info);
    OdDebugOutput("\n");

    int answer = OdMessageBox("Deadlock detected\n(CANCEL to debug)", "ODAX Critical Section",
                              OdMB_OKCANCEL | OdMB_SETFOREGROUND);
    // With any other answer Report returns, and Begin goes on to the blocking wait.
    if (answer == OdIDCANCEL)
        OdBreakIntoDebugger();
}

// Writes the ring link by link, starting at this section's owner and ending at me. With A wanting
// S2, held by B, which waits for S1, held by A, it names B as the owner of S2, then S1 as what B
// waits for and A as its owner.
void OdDLDCritSect::WriteWaitChain(smp_io& out, OdTLS* me)
{
    out << "Thread " << P(me->threadId) << " wants critical section " << (name ? name : "")
        << " " << P(this) << " owned by ";
    OdTLS* t = owner.load();
    if (!t) {
        out << "nobody !!!!" << endl;
        return;
    }
    out << "thread " << P(t->threadId) << endl;
    std::vector<OdTLS*> visited;
    while (t != me) {
        for (OdTLS* v : visited) {
            if (v == t) {  // a loop that does not lead back to me: the chain is written
                out << endl;
                return;
            }
        }
        visited.push_back(t);
        out << "Thread " << P(t->threadId) << " is waiting for ";
        OdDLDCritSect* waited = t->waitingFor.load();
        if (!waited) {
            out << "nothing !!!" << endl;
            return;
        }
        out << (waited->GetName() ? waited->GetName() : "") << " " << P(waited) << " owned by ";
        t = waited->owner.load();
        if (!t) {
            out << "nobody !!!!" << endl;
            return;
        }
        out << "thread " << P(t->threadId) << endl;
    }
    out << endl;
}

// Follows the same links as WriteWaitChain, handing me first and then each further thread of the
// chain to OdTLSStackTrace, between one prepare and one terminate call.
void OdDLDCritSect::WriteStackTraces(smp_io& out, OdTLS* me)
{
    OdTLSPrepareStackTrace(out);
    OdTLSStackTrace(me, out);
    std::vector<OdTLS*> visited;
    for (OdTLS* t = owner.load(); t && t != me;) {
        for (OdTLS* v : visited)
            if (v == t)
                t = nullptr;
        if (!t)
            break;
        visited.push_back(t);
        OdTLSStackTrace(t, out);
        OdDLDCritSect* waited = t->waitingFor.load();
        if (!waited)
            break;
        t = waited->owner.load();
        out << endl;
    }
    out.flush();
    OdTLSTerminateStackTrace();
}

void OdTLSPrepareStackTrace(smp_io& console)
{
    struct utsname version{};
    if (uname(&version) != 0) {
        int code = errno;
        char text[512];
        // This form of strerror_r returns the message and need not put it into text, so the
        // returned pointer is the one to print.
        const char* message = strerror_r(code, text, sizeof text);
        if (message && *message) {
            console << "GetVersionEx" << ": " << message << "("
                    << reinterpret_cast<void*>(static_cast<uintptr_t>(code)) << ")" << endl;
        } else {
            console << "GetVersionEx" << " Error:" << static_cast<unsigned int>(code) << endl;
        }
        errno = 0;
        return;
    }
    // strtol stops at the first character that is not a digit, so a release such as "5.15.0" gives
    // 5.
    long major = std::strtol(version.release, nullptr, 10);
    if (major < 4) {
        console << "can NOT stackwalk!" << endl;
    } else {
        canStackWalk.store(true);
        console << "can stackwalk!" << endl;
    }
}

void OdTLSStackTrace(OdTLS*, smp_io&) {}

void OdTLSTerminateStackTrace() {}

// ---- The file sink ----------------------------------------------------------------------------

deadlock_io::deadlock_io(_smp_io* prev) : previous(prev)
{
    // O_APPEND keeps earlier reports in the file, O_NOFOLLOW refuses a symbolic link as the file
    // itself, and the mode 0600 applies only when the file is created.
    int fd = ::open("deadlock.txt", O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        // On success the stream owns the descriptor and fclose closes it; on failure it has to be
        // closed by hand.
        file = ::fdopen(fd, "a+");
        if (!file)
            ::close(fd);
    }
    // Without a file the object remains usable: writeOutput and flush then serve the previous sink
    // alone.
    if (!file) {
        if (previous) {
            previous->writeOutput("unable to open deadlock.txt for writing", -1);
            previous->flush();
        }
        return;
    }
    std::fputs("******** ODAX deadlock log ********\n", file);
    std::time_t now = std::time(nullptr);
    char stamp[32] = "";
    // ctime_r ends its text with a new-line, so the substitute is a bare new-line and the layout
    // stays the same.
    if (!ctime_r(&now, stamp))
        std::snprintf(stamp, sizeof stamp, "\n");
    std::fputs(stamp, file);
    std::fputs("\n******** traces ********\n", file);
}

// Closes the file only. The previous sink is borrowed, and Report puts it back into the console.
deadlock_io::~deadlock_io()
{
    if (file)
        std::fclose(file);
    file = nullptr;
}

void deadlock_io::writeOutput(const char* text, int length)
{
    if (!text)
        return;
    if (file) {
        std::size_t n = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
        std::fwrite(text, 1, n, file);
    }
    // The length is handed on as it came, so a negative one still means terminated text for the
    // next sink.
    if (previous)
        previous->writeOutput(text, length);
}

void deadlock_io::flush()
{
    if (file)
        std::fflush(file);
    if (previous)
        previous->flush();
}
