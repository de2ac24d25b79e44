#pragma once
// One batch calculation as the sound calculation sees it: the flags of the batch dialog and the log
// (a diagnostic stream attached to the batch dialog's list view). In an interactive run there is
// no batch job (null).
#include <cstdint>
#include <string>

class debugstream;

struct CalcBatchJob {
    // Non-zero: receivers that already have results are calculated again.
    uint8_t recalculate = 0;
    // The batch dialog's second switch.
    uint8_t secondFlag = 0;
    // Where the calculation writes its log lines; not owned, may be null.
    debugstream* log = nullptr;
};

// Results of a sound calculation.
inline constexpr int kCalcComplete = 0;
inline constexpr int kCalcCompletedWithErrors = 1;
inline constexpr int kCalcCancelled = 2;
inline constexpr int kCalcFailed = 3;

// The batch log's line for one run: "Run ", the run's name and " complete." (0),
// " completed with errors." (1), " cancelled." (2) or " failed to complete." (3 and any other code).
std::string BatchRunLogLine(const std::string& runName, int calculationResult);
