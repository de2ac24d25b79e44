// rkvcontour: turns a grid file into the contour lines of the configured levels, as a DXF file
// (command line, configuration and output in contour/contourprogram.h).
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "contour/contourprogram.h"

int main(int argc, char** argv)
{
    std::string error;
    int result;
    try {
        result = RunContourProgram(std::vector<std::string>(argv + 1, argv + argc), error, &std::cerr);
    } catch (const std::exception& e) {
        error = std::string("cannot contour: ") + e.what();
        result = 1;
    }
    if (result != 0)
        std::fprintf(stderr, "rkvcontour: %s\n", error.c_str());
    return result;
}
