#pragma once

#include <iosfwd>

// The engine's trace output: an output text stream that the caller of the engine sets (null for no
// trace). Every engine module writes its trace lines to it when it is set; the engine never owns it.
extern std::ostream* acousticDebugStream;
