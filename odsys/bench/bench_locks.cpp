// Cost of the engine's locks against the standard library's: the thread manager's sections and
// whole-database holds, and the reader/writer mutex, beside std::recursive_mutex and
// std::shared_mutex; uncontended (1 thread) and shared by 2 to 8 threads.

#include <benchmark/benchmark.h>

#include <odsys/odsysctx.h>
#include <odsys/odthreadmgr.h>
#include <odsys/rw_mutex.h>

#include <mutex>
#include <shared_mutex>

namespace {

// Objects shared by every thread of a benchmark run; made once per process.
struct Shared {
    // Runs on the first call of Objects(), so the managers and the mutex exist before a benchmark
    // loop uses them.
    Shared()
    {
        ___OdExtendedContext(1);
        mgrAll = new OdThreadMgr(nullptr, OdThreadMgr::GetAllCS());
        mgrOne = new OdThreadMgr(nullptr, OdThreadMgr::GetOneCS());
        rw = OdRW_Mutex::Make();
    }
    std::recursive_mutex recursive;
    std::shared_mutex shared;
    // The two managers differ only in the level passed to their constructor. They stay allocated
    // for the life of the process, so a benchmark can keep the plain pointer.
    OdThreadMgr* mgrAll;
    OdThreadMgr* mgrOne;
    OdRW_Mutex* rw;
};

Shared& Objects()
{
    // Initialisation of a local static is thread-safe: when several threads arrive first together,
    // one constructs and the others wait. Benchmarks call this ahead of their loop, which keeps
    // construction out of the timing.
    static Shared objects;
    return objects;
}

void BM_StdRecursiveMutex(benchmark::State& state)
{
    auto& m = Objects().recursive;
    for (auto _ : state) {
        m.lock();
        // A compiler barrier that emits no instruction; it stands in for the protected work, so
        // the loop measures the lock and unlock pair alone.
        benchmark::ClobberMemory();
        m.unlock();
    }
}

void BM_ThreadMgrSection(benchmark::State& state)
{
    OdThreadMgr* mgr = Objects().mgrAll;
    for (auto _ : state) {
        // Every thread uses index 5, so from two threads on they compete for one section.
        mgr->BeginCriticalSection(5, "bench");
        benchmark::ClobberMemory();
        mgr->EndCriticalSection(5, "bench");
    }
}

// Each thread its own index: unrelated structures under level all.
void BM_ThreadMgrSectionPerThread(benchmark::State& state)
{
    OdThreadMgr* mgr = Objects().mgrAll;
    // Thread indexes start at 0, so 8 threads give 0 to 7; the modulo keeps the index below
    // SectionCount.
    const uint32_t index = static_cast<uint32_t>(state.thread_index()) % OdThreadMgr::SectionCount;
    for (auto _ : state) {
        mgr->BeginCriticalSection(index, "bench");
        benchmark::ClobberMemory();
        mgr->EndCriticalSection(index, "bench");
    }
}

// Same loop and indexes as BM_ThreadMgrSectionPerThread, so a difference between the two results
// comes from the manager's level.
void BM_ThreadMgrLevelOneSection(benchmark::State& state)
{
    OdThreadMgr* mgr = Objects().mgrOne;
    const uint32_t index = static_cast<uint32_t>(state.thread_index()) % OdThreadMgr::SectionCount;
    for (auto _ : state) {
        mgr->BeginCriticalSection(index, "bench");
        benchmark::ClobberMemory();
        mgr->EndCriticalSection(index, "bench");
    }
}

void BM_StdSharedMutexRead(benchmark::State& state)
{
    auto& m = Objects().shared;
    for (auto _ : state) {
        m.lock_shared();
        benchmark::ClobberMemory();
        m.unlock_shared();
    }
}

void BM_StdSharedMutexWrite(benchmark::State& state)
{
    auto& m = Objects().shared;
    for (auto _ : state) {
        m.lock();
        benchmark::ClobberMemory();
        m.unlock();
    }
}

void BM_OdGenRWRead(benchmark::State& state)
{
    OdRW_Mutex* m = Objects().rw;
    for (auto _ : state) {
        // The first argument is 0 for a read and 1 for a write, and EndRW must get the same value.
        m->StartRW(0, OdINFINITE);
        benchmark::ClobberMemory();
        m->EndRW(0);
    }
}

void BM_OdGenRWWrite(benchmark::State& state)
{
    OdRW_Mutex* m = Objects().rw;
    for (auto _ : state) {
        m->StartRW(1, OdINFINITE);
        benchmark::ClobberMemory();
        m->EndRW(1);
    }
}

// A nested read inside a held read: a lookup in the thread's records, no lock.
void BM_OdGenRWNestedRead(benchmark::State& state)
{
    OdRW_Mutex* m = Objects().rw;
    // Taken once outside the loop, so only the nested pair is timed.
    m->StartRW(0, OdINFINITE);
    for (auto _ : state) {
        m->StartRW(0, OdINFINITE);
        benchmark::ClobberMemory();
        m->EndRW(0);
    }
    // Balances the outer read; a hold left on the shared mutex would block BM_OdGenRWWrite, which
    // runs later.
    m->EndRW(0);
}

void BM_ThreadMgrReader(benchmark::State& state)
{
    OdThreadMgr* mgr = Objects().mgrAll;
    for (auto _ : state) {
        mgr->BeginReader("bench");
        benchmark::ClobberMemory();
        mgr->EndReader("bench");
    }
}

void BM_ThreadMgrWriter(benchmark::State& state)
{
    OdThreadMgr* mgr = Objects().mgrAll;
    for (auto _ : state) {
        mgr->BeginWriter("bench");
        benchmark::ClobberMemory();
        mgr->EndWriter("bench");
    }
}

}  // namespace

// Runs with 1, 2, 4 and 8 threads. Wall-clock time is used because a thread blocked on a lock
// consumes little CPU time.
#define LOCK_BENCHMARK(fn) BENCHMARK(fn)->ThreadRange(1, 8)->UseRealTime()

// Registration order groups the report: exclusive sections, then reads, then writes, each headed
// by its standard library baseline.
LOCK_BENCHMARK(BM_StdRecursiveMutex);
LOCK_BENCHMARK(BM_ThreadMgrSection);
LOCK_BENCHMARK(BM_ThreadMgrSectionPerThread);
LOCK_BENCHMARK(BM_ThreadMgrLevelOneSection);
LOCK_BENCHMARK(BM_StdSharedMutexRead);
LOCK_BENCHMARK(BM_OdGenRWRead);
LOCK_BENCHMARK(BM_OdGenRWNestedRead);
LOCK_BENCHMARK(BM_ThreadMgrReader);
LOCK_BENCHMARK(BM_StdSharedMutexWrite);
LOCK_BENCHMARK(BM_OdGenRWWrite);
LOCK_BENCHMARK(BM_ThreadMgrWriter);
