// libFuzzer target: a grid file of arbitrary bytes read the three ways the system reads one: the plan
// view's reader of the kind and the zone outline, the contouring program's load of the grid and its
// subgrids, and the tracing of contour lines over what was loaded. The readers take a path, so each
// input is written to a private file first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "calcsnd/gridfile.h"
#include "contour/contourgrid.h"
#include "contour/contourtracer.h"

namespace {

std::string& inputPath()
{
    static std::string path;
    return path;
}

void removeInput()
{
    if (!inputPath().empty())
        ::unlink(inputPath().c_str());
}

bool setUp()
{
    char tmpl[] = "/tmp/grid_fuzz_XXXXXX";
    int fd = ::mkstemp(tmpl);
    if (fd < 0)
        return false;
    ::close(fd);
    inputPath() = tmpl;
    std::atexit(removeInput);
    return true;
}

bool writeInput(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(inputPath().c_str(), "wb");
    if (!f)
        return false;
    bool good = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && good;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    if (!ready || !writeInput(data, size))
        return 0;
    {
        RKVGridReader reader(inputPath());
        reader.Read();
        for (int32_t k = 0; k < reader.ZoneCount(); ++k)
            if (reader.ZoneX()[k] != reader.ZoneX()[k] || reader.ZoneY()[k] != reader.ZoneY()[k])
                break;
    }
    ContourGrid grid;
    std::string error;
    if (grid.Load(inputPath(), error))
        TraceContours(grid, {45.0, 55.0, 65.0});
    return 0;
}
