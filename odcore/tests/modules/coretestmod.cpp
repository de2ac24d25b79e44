// A small run-time module for the kernel's module tests: its set-up entry appends each call as
// "<attach>,<reserved>" to the file named by ODCORE_TEST_INITLOG, so that calls made while the
// library is being unloaded can be counted afterwards. ODCORE_TEST_INITRESULT sets its result.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int _OdInitDll(int attach, int reserved)
{
    if (const char* path = std::getenv("ODCORE_TEST_INITLOG")) {
        if (std::FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%d,%d\n", attach, reserved);
            std::fclose(f);
        }
    }
    const char* result = std::getenv("ODCORE_TEST_INITRESULT");
    return result && attach == 1 ? std::atoi(result) : 0;
}
