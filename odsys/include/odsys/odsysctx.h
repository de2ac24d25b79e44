#pragma once
// Set-up and tear-down of odsys's process-wide objects: the chain of synchronisation objects with
// its section, the deadlock lock, and the console and debugger streams.

#include <odsys/odsys_export.h>

// Non-zero sets odsys up (a second set-up does nothing), 0 tears it down (only when set up).
// Returns 0.
ODSYS_EXPORT int ___OdExtendedContext(int setUp);
