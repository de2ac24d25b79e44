// rkvdemo DIRECTORY: writes the demonstration run that rkv --calc calculates.
#include "demorun.h"

#include <cstring>
#include <iostream>

namespace {
const char kUsage[] =
    "usage: rkvdemo DIRECTORY\n"
    "writes the demonstration run into DIRECTORY (a name starting with '-' is given as ./NAME)\n";
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << kUsage;
        return 2;
    }
    const char* argument = argv[1];
    if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
        std::cout << kUsage;
        return 0;
    }
    // An option is never taken for a directory to write the run into.
    if (argument[0] == '-') {
        std::cerr << "rkvdemo: unknown option " << argument << "\n" << kUsage;
        return 2;
    }
    const int r = WriteDemoRun(argument);
    if (r != 0) std::cerr << "rkvdemo: cannot write the run (" << r << ")\n";
    return r == 0 ? 0 : 1;
}
