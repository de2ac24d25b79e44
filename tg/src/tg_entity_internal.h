#pragma once
// Entity helpers shared by the database and the DXF reader.
#include <cstdint>

// Releases a type data record of that type code with everything it owns (null: nothing).
void tg_purge_type_data(int16_t type, void* data);
