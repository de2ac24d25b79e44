// Counts of the calculation's database work (see dbcounts.h).
#include <calcsnd/dbcounts.h>

#include <atomic>

namespace {

// Counts four kinds of database operation in process-wide atomics while counting is switched on.
// Enabling and disabling both zero the counts, so read them before switching off. The relaxed
// accesses lose no increment but impose no order, so a snapshot taken during work may mix moments.
std::atomic<bool> counting{false};
std::atomic<uint64_t> counts[4];

std::atomic<uint64_t>& Slot(FCalcDatabaseOperation operation) {
    // The operation's numeric value is the index and must stay within 0 to 3.
    return counts[static_cast<int>(operation)];
}

}  // namespace

void EnableCalcDatabaseCounting(bool enabled) {
    counting.store(false, std::memory_order_relaxed);
    for (std::atomic<uint64_t>& count : counts)
        count.store(0, std::memory_order_relaxed);
    counting.store(enabled, std::memory_order_relaxed);
}

bool CalcDatabaseCountingEnabled() {
    return counting.load(std::memory_order_relaxed);
}

FCalcDatabaseCounts CalcDatabaseCounts() {
    FCalcDatabaseCounts result;
    result.stores = Slot(FCalcDatabaseOperation::Store).load(std::memory_order_relaxed);
    result.deletes = Slot(FCalcDatabaseOperation::Delete).load(std::memory_order_relaxed);
    result.queries = Slot(FCalcDatabaseOperation::Query).load(std::memory_order_relaxed);
    result.sweeps = Slot(FCalcDatabaseOperation::Sweep).load(std::memory_order_relaxed);
    return result;
}

void CountCalcDatabaseOperation(FCalcDatabaseOperation operation) {
    if (counting.load(std::memory_order_relaxed))
        Slot(operation).fetch_add(1, std::memory_order_relaxed);
}
