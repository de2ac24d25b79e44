// Removing a receiver's previous results with the calculation's internal check (see
// calcsnd/calcresults.h).
#include <calcsnd/calcresults.h>

#include <calcsnd/calcmessage.h>

#include <nobject/resultsstore.h>

int RemovePreviousResults(FWindow* window, FReceiver& receiver) {
    const int r = RemoveReceiverResults(window, receiver);
    if (r == kResultsReferenceNotCleared)
        CalcBreak(window, kResultsNotClearedCheck, kResultsSourceModule, __LINE__);
    return r;
}
