// Internals of the error texts and the assertion routine, shared with the tests.
#pragma once

#include <odbasics/odbasics_export.h>

// The table text of a code, or null when the table lacks it.
const char* OdErrorTableText(int code);

// Forgets the cached assertion mode, so that the next ODAX_assert reads debug/assertMode again.
ODBASICS_EXPORT void OdResetAssertMode();
