// A run-time module without a set-up entry.
extern "C" __attribute__((visibility("default"))) int _GetAnswer()
{
    return 42;
}
