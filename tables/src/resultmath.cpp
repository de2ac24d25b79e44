// The arithmetic of the result tables (see resultmath.h).
#include <tables/resultmath.h>

// ---- levels ----

// ---- costs ----
