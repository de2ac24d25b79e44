// rkv's entry point.
#include "commandline.h"

#include <iostream>

int main(int argc, char** argv) {
    FCalcCommand command;
    std::string error;
    if (!ParseCalcCommand(argc - 1, argv + 1, command, error)) {
        std::cerr << "rkv: " << error << "\n"
                  << "usage: rkv --calc RUN [--active] [--recalculate] [--thirdoct] [--quiet]\n";
        return 3;
    }
    return RunCalcCommand(command);
}
