// The query library's critical section: section 19 ("OdCSOql") of the kernel's thread manager
// while the kernel runs, and beneath it a re-entrant lock of the library itself, so that the
// shared state (static types, the type-number counter, type lists) stays guarded in a process
// where the kernel has not been started (types and symbols need no database). Both may be
// entered again by the thread that holds them. Order: the kernel's section, then the library's.
#pragma once

class OdThreadMgr;

class OqlSection {
public:
    // caller names the holder for the thread manager's status report.
    explicit OqlSection(const char* caller);
    ~OqlSection();
    OqlSection(const OqlSection&) = delete;
    OqlSection& operator=(const OqlSection&) = delete;

private:
    const char* caller;
    OdThreadMgr* threads;  // the manager entered, null when the kernel did not run
};
