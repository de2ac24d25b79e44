// A tiny run-time module for the loader tests: it exports one entry, _GetService.

extern "C" __attribute__((visibility("default"))) int _GetService()
{
    return 42;
}
