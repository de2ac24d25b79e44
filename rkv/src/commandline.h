// The command line of rkv: rkv --calc RUN [--active] [--recalculate] [--thirdoct] [--quiet].
#pragma once

#include <string>

struct FCalcCommand {
    std::string run;          // the run's directory
    bool active = false;      // only the active receivers (mode 2)
    bool recalculate = false; // receivers with results are calculated again
    bool thirdOctave = false; // write "thirdoct.csv" whatever the program directory holds
    bool quiet = false;       // no progress lines
};

// Reads the arguments after the program name; false with error set for anything else.
bool ParseCalcCommand(int argc, const char* const* argv, FCalcCommand& command, std::string& error);

// The whole command: opens the run, calculates it, closes it. The exit code is the calculation's
// result (0 complete, 1 completed with errors, 2 cancelled, 3 failed; 3 when the run cannot be
// opened).
int RunCalcCommand(const FCalcCommand& command);
