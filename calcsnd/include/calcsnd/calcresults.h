#pragma once
// The calculation's side of removing a receiver's previous results: the removal of the run data
// model (nobject/resultsstore.h) followed by the calculation's internal check that the receiver's
// reference to its results is clear.
#include <appsvc/messagebox.h>

class FReceiver;

// The text of the internal check shown when the reference is still set after the removal.
inline constexpr const char* kResultsNotClearedCheck = "ondemand to receiver results not cleared";

// RemoveReceiverResults(window, receiver); when the reference is still set afterwards, CalcBreak
// with kResultsNotClearedCheck (OK goes on; Cancel throws FCalculationBreak). Returns what the
// removal returned: 0, kResultsReferenceNotCleared, or a negative status already reported.
int RemovePreviousResults(FWindow* window, FReceiver& receiver);
