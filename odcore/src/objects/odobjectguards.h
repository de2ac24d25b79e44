// Scope guards shared by objects, references and sets: the object manager's critical section 11
// (when the database has a manager), the database guard of references (reader or writer lock,
// then section 11), and the process-wide sections 10 (references) and 12 (objects).
#pragma once

#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odinit.h>
#include <odcore/odmgr.h>
#include <odcore/odset.h>

inline OdMgr* OdManagerOf(const OdBase* base) { return base ? base->GetMgr() : nullptr; }

class OdManagerSection {
public:
    explicit OdManagerSection(OdMgr* mgr) : mgr(mgr) {
        if (mgr) mgr->BeginCriticalSection();
    }
    ~OdManagerSection() {
        if (mgr) mgr->EndCriticalSection();
    }
    OdManagerSection(const OdManagerSection&) = delete;
    OdManagerSection& operator=(const OdManagerSection&) = delete;

private:
    OdMgr* mgr;
};

// The database's lock (mode 0 reader, else writer) and its manager's section, both only when the
// database has an object manager.
class OdDatabaseGuard {
public:
    OdDatabaseGuard(const char* trace, int mode, const OdBase* base)
        : lock(trace, mode, OdManagerOf(base) ? base : nullptr), section(OdManagerOf(base)) {}

private:
    MTXChecker lock;
    OdManagerSection section;
};

// A numbered section of the kernel's thread manager (10 references, 12 objects).
class OdKernelSection {
public:
    OdKernelSection(const char* trace, OdCriticalSectionNumber number)
        : guard(trace, number, OdRoot::ThreadMgr()) {}

private:
    CSChecker guard;
};

// The critical section of a value set (the element storage of an object set) for a scope.
class OdSetSection {
public:
    explicit OdSetSection(OdSet* rep) : rep(rep) { rep->BeginCriticalSection(); }
    ~OdSetSection() { rep->EndCriticalSection(); }
    OdSetSection(const OdSetSection&) = delete;
    OdSetSection& operator=(const OdSetSection&) = delete;

private:
    OdSet* rep;
};
