// The batch log's wording of a calculation result.
#include <appsvc/batchjob.h>

// Words a run's log line from its name and result code. Any code outside the three listed cases
// counts as a failure: run "A" gives "Run A failed to complete."
std::string BatchRunLogLine(const std::string& runName, int calculationResult) {
    const char* outcome;
    switch (calculationResult) {
    case kCalcComplete:
        outcome = " complete.";
        break;
    case kCalcCompletedWithErrors:
        outcome = " completed with errors.";
        break;
    case kCalcCancelled:
        outcome = " cancelled.";
        break;
    default:
        outcome = " failed to complete.";
        break;
    }
    return "Run " + runName + outcome;
}
