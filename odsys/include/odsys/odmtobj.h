#pragma once
// Locks of shared objects (OdMTObj, taken in scopes with OdAutoSync), the process-wide threading
// mode and the two yield functions.

#include <atomic>

#include <odsys/odsys_export.h>

class OdCritSect;

// The lock of one shared object: a critical section made on first use, recursive for its owner
// and deadlock-detecting when that switch was on at the first Begin. A copy gets a lock of its own.
class ODSYS_EXPORT OdMTObj {
public:
    OdMTObj() = default;
    OdMTObj(const OdMTObj&) {}
    OdMTObj& operator=(const OdMTObj&) { return *this; }
    virtual ~OdMTObj();  // deletes the section

    void BeginCriticalSection();
    // The same as BeginCriticalSection; a long hold differs in the maker's name only.
    void BeginLongCriticalSection();
    void EndCriticalSection();

private:
    std::atomic<OdCritSect*> myCS{nullptr};
};

// Holds an object's section from construction to destruction; lives on the stack for one scope.
class ODSYS_EXPORT OdAutoSync {
public:
    explicit OdAutoSync(OdMTObj* object);
    virtual ~OdAutoSync();

    OdAutoSync(const OdAutoSync&) = delete;
    OdAutoSync& operator=(const OdAutoSync&) = delete;

private:
    OdMTObj* obj;
};

// Threading mode: 0 single-threaded, any other value multi-threaded; 1 at process start. Set at
// start-up before other threads run.
ODSYS_EXPORT void OdSetThreadingMode(unsigned short mode);
ODSYS_EXPORT unsigned short OdGetThreadingMode();
ODSYS_EXPORT bool OdIsSingleThreaded();

// Gives up the rest of the calling thread's time slice.
ODSYS_EXPORT void OdThreadSwitch();
// Sleeps the given number of milliseconds (none when not positive).
ODSYS_EXPORT void OdThreadSwitchWithDelay(int milliseconds);
