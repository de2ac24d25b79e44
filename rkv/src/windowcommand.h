// The command line of rkv's window: rkv [-i<ini>] [--screenshot FILE] [RUN...]. The headless
// calculation (rkv --calc ...) is commandline.h.
#pragma once

#include <string>
#include <vector>

struct FWindowCommand {
    std::vector<std::string> runs;  // the runs to open, each as a dropped file, in order
    std::string screenshot;         // a PNG of the main window is saved here, then the program ends
};

// True when the arguments after the program name ask for the headless calculation: any argument
// that starts with "--" other than "--screenshot" (the calculation's parser then judges them).
bool IsCalcCommandLine(int argc, const char* const* argv);

// Reads the window's arguments after the program name: "-i..." and "-I..." and any other argument
// starting with '-' are no runs (the settings file is the application's own scan); "--screenshot"
// takes the next argument. False with error set when "--screenshot" has no file.
bool ParseWindowCommand(int argc, const char* const* argv, FWindowCommand& command, std::string& error);

// The program's window (argv as the program got it): opens the runs; with a screenshot file it
// saves the main window once it is shown and ends. The exit code: 0, or 1 when the screenshot
// could not be saved.
int RunWindowCommand(int argc, char** argv, const FWindowCommand& command);
