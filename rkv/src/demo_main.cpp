// rkvdemo DIRECTORY: writes the demonstration run that rkv --calc calculates.
#include "demorun.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: rkvdemo DIRECTORY\n";
        return 2;
    }
    const int r = WriteDemoRun(argv[1]);
    if (r != 0) std::cerr << "rkvdemo: cannot write the run (" << r << ")\n";
    return r == 0 ? 0 : 1;
}
