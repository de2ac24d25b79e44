// Scope guards of the kernel's locks, the numbers of the kernel's critical sections and two small
// process utilities.
#pragma once

#include <odcore/odcore_export.h>

#include <cstdint>

class OdBase;
class OdThreadMgr;

// Numbered critical sections of a thread manager. At concurrency level 4 every number enters the
// one section "OdCSTheOnlyOne"; at level 0 none exists.
enum OdCriticalSectionNumber : uint32_t {
    OdCSRootObject = 0,
    OdCSLoadCD = 1,
    OdCSCallbackMgr = 2,
    OdCSCrypt = 3,
    OdCSBuildQTree = 4,
    OdCSIndObj = 5,
    OdCSReg = 6,
    OdCSLBucketIndex = 7,
    OdCSBufferColl = 8,
    OdCSObjMgr = 9,
    OdCSOnDemand = 10,
    OdCSOdMgr = 11,
    OdCSOdObject = 12,
    OdCSAdmin = 13,
    OdCSDefaults = 14,
    OdCSMainServer = 15,
    OdCSDBManager = 16,
    OdCSBucketMap = 17,
    OdCSCompareObject = 18,
    OdCSOql = 19,
    OdCSTransIDX = 20,
};

// The thread manager of a database handle (null for a null handle).
ODCORE_EXPORT OdThreadMgr* OdBaseThreadMgr(const OdBase* database);

// Holds the reader/writer lock of a thread manager for the guard's lifetime. Mode 0 reads, any
// other mode writes. A null database (or a database without a manager) gives a guard that takes
// and releases nothing. A write refused because it would deadlock (a reading thread while another
// writer is pending) is not held: Status() answers -2056 and the guard releases nothing.
class ODCORE_EXPORT MTXChecker {
public:
    MTXChecker(const char* traceName, int mode, const OdBase* database);
    MTXChecker(const char* traceName, int mode, const OdThreadMgr* threadMgr);
    ~MTXChecker();

    MTXChecker(const MTXChecker&) = delete;
    MTXChecker& operator=(const MTXChecker&) = delete;

    // 0 while the hold is taken, or the refusal's code.
    int Status() const { return status; }

private:
    void Begin();

    const char* traceName;
    int mode;
    OdThreadMgr* threadMgr;
    int status = 0;
};

// Holds one numbered critical section of a thread manager for the guard's lifetime.
class ODCORE_EXPORT CSChecker {
public:
    CSChecker(const char* traceName, uint32_t section, const OdBase* database);
    CSChecker(const char* traceName, uint32_t section, const OdThreadMgr* threadMgr);
    ~CSChecker();

    CSChecker(const CSChecker&) = delete;
    CSChecker& operator=(const CSChecker&) = delete;

private:
    const char* traceName;
    OdThreadMgr* threadMgr;
    uint32_t section;
};

// Stores the value in the process-wide word and returns the previous one. Nothing reads it.
ODCORE_EXPORT uint32_t UseCS(uint32_t value);

// Address of the current-process field of the calling thread's thread-local record.
ODCORE_EXPORT int32_t* GetThreadLocalCurrentProcess();
