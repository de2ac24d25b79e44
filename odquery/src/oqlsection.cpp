/*
 * Holds one process-wide lock for an object's lifetime, inside the thread manager's critical
 * section when there is a manager.
 */
#include "oqlsection.h"

#include <odcore/odchecker.h>
#include <odcore/odinit.h>

#include <odsys/odthreadmgr.h>

#include <mutex>

namespace {
// Recursive, so a thread can lock it again in a nested section.
std::recursive_mutex& LibraryLock() {
    static std::recursive_mutex lock;
    return lock;
}
}  // namespace

OqlSection::OqlSection(const char* caller) : caller(caller), threads(nullptr) {
    if (*OdRoot::RootCell()) threads = OdRoot::ThreadMgr();
    if (threads) threads->BeginCriticalSection(OdCSOql, caller);
    LibraryLock().lock();
}

// Releases in reverse order of acquisition.
OqlSection::~OqlSection() {
    LibraryLock().unlock();
    if (threads) threads->EndCriticalSection(OdCSOql, caller);
}
