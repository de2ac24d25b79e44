#pragma once
// Reordering a data area's entity list in place, for a caller that keeps the entities of a drawing
// in an order of its own (the run's drawing data after an Undo that rebuilt some objects only).
#include "tg/tg_database.h"

#include <cstdint>

// Puts the area's entity list in the order given. → 1 when the list holds exactly these entities,
// each once: its items are relinked in that order (nothing allocated, purged or counted anew).
// → 0 and the list unchanged otherwise (another entity listed, one missing, one given twice).
int16_t TG_REORDER_ENTITY_LIST(TG_DATA_AREA* area, TG_ENTITY* const* order, int32_t count);
