// Storing, releasing and removing a receiver's results (see nobject/resultsstore.h).
#include <nobject/resultsstore.h>

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>

namespace {

// Reports a failing status of the step at line; returns it.
int Reported(FWindow* owner, int status, int line) {
    if (status != 0) ReportDbError(owner, status, kResultsSourceModule, line);
    return status;
}

// Deletes the stored perturbation results that the results of reference own. The database's
// depth 1 deletes the results object alone, and a deeper delete would follow the perturbation
// results' references into the barriers; so they go one by one first.
int DeletePerturbationResults(FWindow* owner, FReceiverResultsOnDemand& reference) {
    FReceiverResults* results = nullptr;
    if (const int r = Reported(owner, reference.Get(results), __LINE__); r != 0) return r;
    int r = 0;
    const uint32_t count = results->thePerturbResults.GetNum();
    for (uint32_t position = 0; position < count && r == 0; ++position) {
        FPerturbVectorResultOnDemand element;
        r = Reported(owner, results->thePerturbResults.Get(element, static_cast<long>(position),
                                                           OdSTART),
                     __LINE__);
        if (r == 0 && element.IsValid()) r = Reported(owner, element.Delete(OdSHALLOW), __LINE__);
    }
    reference.Unget(results);
    return r;
}

}  // namespace

int StoreReceiverResults(FWindow* owner, FReceiver& receiver, FReceiverResults*& results) {
    if (results == nullptr) return 0;
    int r = 0;
    if (results->GetBase() == nullptr) r = Reported(owner, results->Assign(receiver.GetBase()), __LINE__);
    if (r == 0) r = Reported(owner, receiver.theResults.SetReference(results, 0), __LINE__);
    if (r == 0) r = Reported(owner, receiver.Store(OdDEEP), __LINE__);
    // The object manager knows the results now: they leave memory through it, never by a delete.
    const int released = DiscardReceiverResults(owner, results);
    return r != 0 ? r : released;
}

int DiscardReceiverResults(FWindow* owner, FReceiverResults*& results) {
    if (results == nullptr) return 0;
    const int r = results->Forget();
    results = nullptr;
    if (r < 0) {
        AskUser(owner, "Problem discarding results", "Calculate Sound", OdMB_OK);
        return r;
    }
    return 0;
}

int RemoveReceiverResults(FWindow* owner, FReceiver& receiver) {
    if (!receiver.theResults.IsValid()) return 0;
    if (const int r = DeletePerturbationResults(owner, receiver.theResults); r != 0) return r;
    if (const int r = Reported(owner, receiver.theResults.Delete(OdSHALLOW), __LINE__); r != 0)
        return r;
    if (const int r = Reported(owner, receiver.theResults.SetReference(nullptr, 0), __LINE__); r != 0)
        return r;
    if (const int r = Reported(owner, receiver.Store(OdDEEP), __LINE__); r != 0) return r;
    return receiver.theResults.IsValid() ? kResultsReferenceNotCleared : 0;
}
