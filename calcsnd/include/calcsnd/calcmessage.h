#pragma once
// The calculation's messages: CalcBreak reports a failed internal check of the calculation,
// CalcMessage asks the user (a message box) or, in a batch run, writes the question to the batch
// log and gives the answer the batch job implies.
#include <appsvc/messagebox.h>

struct CalcBatchJob;

// The string-table id of the question whether receivers with results are calculated again.
inline constexpr int kMessageRecalculateReceivers = 26072;
// The question whether inactive selected receivers are calculated anyway.
inline constexpr int kMessageIncludeInactiveReceivers = 26088;
// The question whether the calculation goes on after an error in one receiver.
inline constexpr int kMessageReceiverError = 26089;

// Longest CalcBreak text, in characters.
inline constexpr std::size_t kCalcBreakTextLength = 255;

// Shows "<message>\nline <line> of <file>" (cut at 255 characters; null texts read as empty) with
// the caption "Calc break", buttons OK and Cancel and the stop icon, owned by window (or none).
// OK: returns, and the calculation goes on after the check. Cancel: throws FCalculationBreak
// (calcsnd/calcexception.h) with the text shown; the calculation commands end as failed on it.
void CalcBreak(FWindow* window, const char* message, const char* file, int line);

// Asks the user or answers for the batch job; returns 1 OK, 2 Cancel, 6 Yes or 7 No.
// Without batch job: the installed message box, owned by window, with text, caption and buttons
// (the box style: 0 OK only, 3 Yes/No/Cancel, icons as the odmsgbox flags).
// With a batch job (caption and buttons unused; nothing is shown):
//   messageId 26072: the text's first sentence (up to and including its first '.', or the whole
//   text without one), then "  Receivers with existing results will be " and "recalculated." when
//   the job's recalculate flag is set, else "skipped.", flushed as one entry to the job's log;
//   answers 6 when the flag is set, else 7.
//   messageId 26088: the first sentence is logged and flushed; answers 2 (the batch calculates no
//   receiver the user did not choose).
//   messageId 26089: the first sentence is logged and flushed; answers 2 when the job's second
//   flag (cancel on a receiver error) is set, else 1.
//   any other id: the whole text goes to the log and is flushed; answers 1.
// A job without log answers the same and writes nothing. A null text reads as empty.
int CalcMessage(FWindow* window, const char* text, const char* caption, unsigned int buttons,
                const CalcBatchJob* batchJob, int messageId);
