// Internals of the configuration access, shared with the tests.
#pragma once

#include <odbasics/odbasics_export.h>

// Forgets that the memory-check hook was resolved, so that the next OdaxCheckMemory reads the
// configuration again. The installed function is kept.
ODBASICS_EXPORT void OdResetMemoryCheckHook();
