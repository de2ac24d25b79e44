// Whether the target of an on-demand reference is still there, asked without bringing it into
// memory: for callers that need no more of an object than its identity and would otherwise load
// it only to learn that it has not been deleted.
#pragma once

#include <odcore/odcore_export.h>

class OdOnDemand;

// 1 when the target is in memory in the reference's transaction or its class extent holds it
// (a delete takes the extent entry at once, also inside an open transaction); 0 when neither, and
// for an invalid or unbound reference, a foreign one, or a database without object manager: the
// caller then loads the target to learn why (deleted, moved, or an error).
ODCORE_EXPORT int OdTargetIsThere(OdOnDemand& reference);
