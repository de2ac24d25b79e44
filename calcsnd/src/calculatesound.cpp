// Calculate Sound: the lock, the guards, the exceptions log and the result code around a run.
#include <calcsnd/calculatesound.h>

#include <calcsnd/calcexception.h>
#include <calcsnd/calcexceptionslog.h>
#include <calcsnd/calcmessage.h>
#include <calcsnd/functionlock.h>
#include <calcsnd/guards.h>

#include <appsvc/batchjob.h>

#include <cstdio>

// Runs one sound calculation and turns its outcome into a result code. All callers share the
// single static lock; CalculateSound takes it first and returns kCalcFailed when blocked, before
// touching the guards or the log. An exception that RunSoundCalculation throws is caught here and
// also ends as kCalcFailed.
FFunctionLock& CalculationLock() {
    static FFunctionLock lock;
    return lock;
}

std::string InvalidatedReceiversText(int32_t count) {
    char text[96];
    std::snprintf(text, sizeof text, "Exceptions during calculation:\n %d receiver%s invalidated.",
                  static_cast<int>(count), count == 1 ? "" : "s");
    return text;
}

int CalculateSound(FWindow* window, FRunDocument* document, int32_t mode,
                   const CalcBatchJob* batchJob, FSoundCalcSeams* seams) {
    FFunctionLocker locker(CalculationLock());
    if (locker.IsBlocked()) return kCalcFailed;
    // Declared after the locker, so it is destroyed before it, while the locker still exists.
    FCalculationGuards guards;

    int32_t invalid = 0;
    int code = kCalcFailed;
    try {
        ResetExceptionsLog();
        code = RunSoundCalculation(window, document, invalid, mode, batchJob, seams);
        if (invalid > 0) {
            // Only a complete run is downgraded: with 3 invalid receivers any other code stays as
            // it is, but the notice is shown in both cases.
            if (code == kCalcComplete) code = kCalcCompletedWithErrors;
            CalcMessage(window, InvalidatedReceiversText(invalid).c_str(), kCalculateSoundCaption, 0,
                        batchJob, 0);
        }
    } catch (const FCalculationBreak&) {
        // The user ended the calculation at an internal check: the check was the message.
        code = kCalcFailed;
    } catch (const FCalculationException& exception) {
        CalcMessage(window, exception.GetMessage(), kCalculateSoundCaption, 0, batchJob, 0);
        code = kCalcFailed;
    } catch (...) {
        // The caught object has no known type here, so a fixed text stands in for its message.
        CalcMessage(window, "Unknown exception during calculation", kCalculateSoundCaption, 0,
                    batchJob, 0);
        code = kCalcFailed;
    }
    return code;
}
