#pragma once
// Counts of the database work the sound calculation asks for at its own call sites: records
// stored (run-time records, energies, a receiver's results), records deleted, set queries (the
// sorts of the energy list, the legs and the intersections) and sweeps of the run-time extent
// (the path records of a sub-segment where the records noted as stored cannot stand for them,
// all run-time records at the start and end of a run).
//
// Counting is off by default: a call site then costs one relaxed atomic load. A measuring program
// switches it on around the work it measures; the counts are process-wide.
#include <cstdint>

enum class FCalcDatabaseOperation { Store, Delete, Query, Sweep };

struct FCalcDatabaseCounts {
    uint64_t stores = 0;
    uint64_t deletes = 0;
    uint64_t queries = 0;
    uint64_t sweeps = 0;
};

// Switches counting on or off; both reset the counts to 0.
void EnableCalcDatabaseCounting(bool enabled);
bool CalcDatabaseCountingEnabled();
// The counts since counting was last switched.
FCalcDatabaseCounts CalcDatabaseCounts();
// One operation asked for at a call site (nothing while counting is off).
void CountCalcDatabaseOperation(FCalcDatabaseOperation operation);
