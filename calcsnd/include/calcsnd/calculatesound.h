#pragma once
// Calculate Sound: the one entry of a sound calculation (the two menu commands, the batch
// calculation and the command line). It takes the calculation lock, installs the floating-point
// and system guards, empties the exceptions log, runs the calculation (soundcalc.h), reports the
// receivers that exceptions invalidated and any exception that left the run, and answers
//   0 complete, 1 completed with errors (receivers invalidated), 2 cancelled, 3 failed.
#include <calcsnd/soundcalc.h>

// "Exceptions during calculation:\n %d receiver%s invalidated."
std::string InvalidatedReceiversText(int32_t count);

int CalculateSound(FWindow* window, FRunDocument* document, int32_t mode,
                   const CalcBatchJob* batchJob, FSoundCalcSeams* seams = nullptr);
