#pragma once
// The life of a receiver's stored results: stored with the receiver once its evaluation has ended,
// released when the evaluation was cancelled, removed when a calculation starts over. A receiver
// owns its FReceiverResults through theResults; the results own their perturbation results through
// thePerturbResults, so storing and deleting through the receiver's reference takes them along.
//
// Database failures are reported with ReportDbError (source "calcsnd/calcsnd", the line of the
// failing step) and returned; the caller goes on with its next step.
#include <nobject/dictclasses.h>

struct FWindow;

// The source module under which these operations report database failures.
inline constexpr const char* kResultsSourceModule = "calcsnd/calcsnd";
// RemoveReceiverResults: the reference was still set after the removal.
inline constexpr int kResultsReferenceNotCleared = 1;

// Stores results with receiver (both in memory; receiver assigned to a run): results is assigned
// to the receiver's run when it is not yet, receiver.theResults is set to it, and the receiver is
// stored with depth 3, which stores the results and their perturbation results with it. The
// in-memory results are then released through the object manager (Forget) and results is null.
// 0 or the first failing status (reported); on a failure before the store the results are released
// all the same, so nothing of the receiver's half-made results stays in memory.
int StoreReceiverResults(FWindow* owner, FReceiver& receiver, FReceiverResults*& results);

// Releases the in-memory results of a receiver whose evaluation was cancelled (Forget) and sets
// results to null. A failure shows "Problem discarding results" under "Calculate Sound" and is
// returned; 0 otherwise (also for null results).
int DiscardReceiverResults(FWindow* owner, FReceiverResults*& results);

// Removes the stored results of receiver: deleted through its reference (depth 1), the reference
// cleared and the receiver stored with depth 3. A receiver without results is left as it is (0).
// 0; kResultsReferenceNotCleared when the reference is still set afterwards (the caller shows its
// internal check); a negative status (reported) of the failing step, the steps after it skipped.
int RemoveReceiverResults(FWindow* owner, FReceiver& receiver);
