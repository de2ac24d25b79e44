// rkv's entry point: the program's window, the headless calculation of a run (rkv --calc), or an
// object query on a run (rkv --query).
#include "commandline.h"
#include "querycommand.h"
#include "windowcommand.h"

#include <cstdlib>
#include <iostream>

namespace {

constexpr const char* kUsage =
    "usage: rkv [-i<settings file>] [--screenshot FILE] [RUN...]\n"
    "       rkv --calc RUN [--active] [--recalculate] [--thirdoct] [--quiet]\n"
    "       rkv --query RUN QUERY [--int N|--float X|--string TEXT|--date M/D/Y]...\n";

// True when the toolkit has somewhere to show the window.
bool HasDisplay() {
    // A variable that is set but empty counts as missing. QT_QPA_PLATFORM is accepted because Qt
    // can be told to use a platform, such as offscreen, that needs no display server.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

}  // namespace

// Tries the query form first, then the calculation, and takes anything else as a window command.
// The parsers get the arguments without the program name, and arguments they refuse end with exit
// code 3 and the usage text.
int main(int argc, char** argv) {
    if (IsQueryCommandLine(argc - 1, argv + 1)) {
        FQueryCommand command;
        std::string error;
        if (!ParseQueryCommand(argc - 1, argv + 1, command, error)) {
            std::cerr << "rkv: " << error << "\n" << kUsage;
            return 3;
        }
        return RunQueryCommand(command);
    }
    if (IsCalcCommandLine(argc - 1, argv + 1)) {
        FCalcCommand command;
        std::string error;
        if (!ParseCalcCommand(argc - 1, argv + 1, command, error)) {
            std::cerr << "rkv: " << error << "\n" << kUsage;
            return 3;
        }
        return RunCalcCommand(command);
    }
    FWindowCommand command;
    std::string error;
    if (!ParseWindowCommand(argc - 1, argv + 1, command, error)) {
        std::cerr << "rkv: " << error << "\n" << kUsage;
        return 3;
    }
    // Tested after parsing, so a mistyped argument is reported as such even on a machine without a
    // display.
    if (!HasDisplay()) {
        std::cerr << "rkv: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
                     "set); rkv --calc RUN calculates a run without one\n";
        return 3;
    }
    // The window command gets the original argc and argv as well as the parsed command.
    return RunWindowCommand(argc, argv, command);
}
