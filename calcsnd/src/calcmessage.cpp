// CalcBreak and CalcMessage (see calcsnd/calcmessage.h).
#include <calcsnd/calcmessage.h>

#include <calcsnd/calcexception.h>
#include <calcsnd/calcstream.h>

#include <appsvc/batchjob.h>

#include <cstdio>
#include <string>

// Carries the messages of a calculation either to the user or, in a batch job, to the job's log
// with a preset answer. CalcBreak takes no job and so asks in both cases; Cancel becomes a thrown
// FCalculationBreak, and after any other answer it returns normally. CalcMessage asks through
// AskUser only when batchJob is null.
void CalcBreak(FWindow* window, const char* message, const char* file, int line) {
    char text[kCalcBreakTextLength + 1];
    std::snprintf(text, sizeof text, "%s\nline %d of %s", message ? message : "", line,
                  file ? file : "");
    const int answer =
        AskUser(window, text, "Calc break", OdMB_OKCANCEL | OdMB_ICONERROR);
    if (answer == kAnswerCancel) throw FCalculationBreak(text);
}

namespace {

// The text up to and including its first '.', or the whole text without one.
std::string FirstSentence(const std::string& text) {
    const std::size_t period = text.find('.');
    // The period is kept: "Results exist. Recalculate?" becomes "Results exist.", which drops the
    // question nobody is there to answer.
    return period == std::string::npos ? text : text.substr(0, period + 1);
}

}  // namespace

int CalcMessage(FWindow* window, const char* text, const char* caption, unsigned int buttons,
                const CalcBatchJob* batchJob, int messageId) {
    const std::string question = text ? text : "";
    if (batchJob == nullptr) return AskUser(window, question, caption ? caption : "", buttons);

    // A job without a log gets the same answers, just unrecorded.
    debugstream* log = batchJob->log;
    if (messageId == kMessageRecalculateReceivers) {
        const bool recalculate = batchJob->recalculate != 0;
        if (log != nullptr)
            *log << FirstSentence(question) << "  Receivers with existing results will be "
                 << (recalculate ? "recalculated." : "skipped.") << debugflush;
        return recalculate ? kAnswerYes : kAnswerNo;
    }
    // Inactive receivers get Cancel whatever the job's flags are; for a receiver error a nonzero
    // secondFlag gives Cancel and zero gives OK.
    if (messageId == kMessageIncludeInactiveReceivers || messageId == kMessageReceiverError) {
        if (log != nullptr) *log << FirstSentence(question) << debugflush;
        if (messageId == kMessageIncludeInactiveReceivers) return kAnswerCancel;
        return batchJob->secondFlag != 0 ? kAnswerCancel : kAnswerOk;
    }
    if (log != nullptr) *log << question << debugflush;
    return kAnswerOk;
}
