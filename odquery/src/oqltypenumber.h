// The process-wide counter that numbers query types.
#pragma once

#include <cstdint>

// The next number (starting at 1).
int32_t OqlNextTypeNumber();
// Sets the number the next type receives (the static types restart the numbering).
void OqlSetNextTypeNumber(int32_t next);
