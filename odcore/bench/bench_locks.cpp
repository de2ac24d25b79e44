// Grants and releases 10^6 lock requests over 10^4 objects from 8 owners through the client
// object manager, beside Berkeley DB's lock manager (lock_get/lock_put without waiting) on the
// same request stream. Each owner keeps its last 16 grants and releases the oldest when it takes
// a new one; one request in ten asks for a write lock, the rest for a read lock, so some requests
// are refused on both sides. One iteration per run; the time and the refusals are counters.

#include <benchmark/benchmark.h>

#include <odcore/odobjmgr.h>

#include <db.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace {

// Replays one prepared stream of lock requests against two lock managers and reports, for each,
// the time, the rate and the refusals. Both benchmarks read the same constant vector and keep a
// queue of grants per owner; a request enters its owner's queue only when it was granted, so a
// release has a grant to match. The clock covers the replay and the final release of what is still
// held, while setting up and closing the managers falls outside it.
constexpr uint32_t kRequests = 1000000;
constexpr uint32_t kObjects = 10000;
constexpr uint32_t kOwners = 8;
constexpr size_t kHeld = 16;

struct Request {
    uint32_t owner;
    uint32_t object;
    bool write;
};

// The lambda runs on the first call and its result is kept. Both benchmarks call this before
// starting their clock, so building the stream is not timed, and the fixed seed makes both replay
// the same requests.
const std::vector<Request>& Stream() {
    static const std::vector<Request> stream = [] {
        std::mt19937 random(20261213);
        std::uniform_int_distribution<uint32_t> object(1, kObjects);
        std::uniform_int_distribution<int> kind(0, 9);
        std::vector<Request> requests(kRequests);
        // Owners take turns: i = 0 is owner 1, i = 7 owner 8, i = 8 owner 1 again. Owner 0 does
        // not occur, so slot 0 of the per-owner containers stays empty. The braces fix the order
        // of evaluation: the object is drawn before the kind.
        for (uint32_t i = 0; i < kRequests; ++i)
            requests[i] = {i % kOwners + 1, object(random), kind(random) == 0};
        return requests;
    }();
    return stream;
}

void ReportRun(benchmark::State& state, double seconds, uint64_t refused) {
    state.counters["seconds"] = seconds;
    state.counters["requests/s"] = kRequests / seconds;
    state.counters["refused"] = static_cast<double>(refused);
}

void OdObjMgrLocks(benchmark::State& state) {
    const std::vector<Request>& stream = Stream();
    for (auto _ : state) {
        OdObjMgr manager(nullptr);
        std::vector<std::deque<Request>> held(kOwners + 1);
        uint64_t refused = 0;
        // Rebuilds the reference and the lock description from the request alone, so the queues
        // need to hold no more than requests. The values must stay the same as those given to
        // RegisterClient below.
        auto release = [&manager](const Request& r) {
            OdLockDesc lock(r.write ? OdLOCK_WRITE : OdLOCK_READ, OdFLAT, r.owner);
            manager.UnLockWatchTree(OdRef(OdObjId(0, r.object), 0, OdClassId(60, 0)), &lock,
                                    nullptr, nullptr, 1);
        };
        auto start = std::chrono::steady_clock::now();
        for (const Request& r : stream) {
            std::deque<Request>& mine = held[r.owner];
            // The release comes before the new request is tried. If that request is then refused
            // the owner is left with 15 grants, and its next request releases nothing.
            if (mine.size() == kHeld) {
                release(mine.front());
                mine.pop_front();
            }
            OdLockDesc lock(r.write ? OdLOCK_WRITE : OdLOCK_READ, OdFLAT, r.owner);
            OdObjDesc* descriptor = nullptr;
            int result = manager.RegisterClient(OdRef(OdObjId(0, r.object), 0, OdClassId(60, 0)),
                                                r.owner, descriptor, &lock, nullptr, 0, 0,
                                                nullptr, nullptr);
            if (result < 0)
                ++refused;
            else
                mine.push_back(r);
        }
        // Gives back what is still held, at most 8 * 16 = 128 grants, inside the timed part as on
        // the other side.
        for (auto& mine : held)
            for (const Request& r : mine) release(r);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // With every grant released the manager should hold no descriptor; a remaining one marks
        // the run as failed.
        if (manager.GetDescCount() != 0) state.SkipWithError("descriptors left behind");
        ReportRun(state, seconds, refused);
    }
}

void BerkeleyDbLocks(benchmark::State& state) {
    const std::vector<Request>& stream = Stream();
    for (auto _ : state) {
        DB_ENV* env = nullptr;
        if (db_env_create(&env, 0) != 0) {
            state.SkipWithError("db_env_create");
            return;
        }
        // The limits must be set before the environment is opened. 4 * 8 * 16 + 1000 = 1512 locks
        // leaves room above the 128 that can be held at once.
        env->set_lk_max_locks(env, 4 * kOwners * kHeld + 1000);
        env->set_lk_max_objects(env, kObjects + 1000);
        env->set_lk_max_lockers(env, 100);
        if (env->open(env, nullptr, DB_CREATE | DB_PRIVATE | DB_INIT_LOCK, 0) != 0) {
            // A DB_ENV handle has to be closed even when its open failed.
            env->close(env, 0);
            state.SkipWithError("DB_ENV->open");
            return;
        }
        uint32_t lockers[kOwners + 1] = {};
        // The library hands out the locker numbers, so this array maps owners 1 to 8 to them.
        for (uint32_t o = 1; o <= kOwners; ++o) env->lock_id(env, &lockers[o]);
        struct Held {
            DB_LOCK lock;
        };
        std::vector<std::deque<Held>> held(kOwners + 1);
        uint64_t refused = 0;
        auto start = std::chrono::steady_clock::now();
        for (const Request& r : stream) {
            std::deque<Held>& mine = held[r.owner];
            if (mine.size() == kHeld) {
                env->lock_put(env, &mine.front().lock);
                mine.pop_front();
            }
            // The lock manager identifies an object by the bytes of the key, here the four of this
            // copy; DBT takes a pointer to non-const data, which r cannot give.
            uint32_t object = r.object;
            DBT key{};
            key.data = &object;
            key.size = sizeof object;
            Held grant{};
            int result = env->lock_get(env, lockers[r.owner], DB_LOCK_NOWAIT, &key,
                                       r.write ? DB_LOCK_WRITE : DB_LOCK_READ, &grant.lock);
            if (result != 0)
                ++refused;
            else
                mine.push_back(grant);
        }
        for (auto& mine : held)
            for (Held& h : mine) env->lock_put(env, &h.lock);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A locker can be freed once it holds no locks, hence after the queues are drained.
        for (uint32_t o = 1; o <= kOwners; ++o) env->lock_id_free(env, lockers[o]);
        env->close(env, 0);
        ReportRun(state, seconds, refused);
    }
}

BENCHMARK(OdObjMgrLocks)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BerkeleyDbLocks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
