#pragma once
// The layer names of a screen record's slot table, indexed for the drawers: every entity drawn asks
// for its layer by name, and a drawing holds tens of layers. The index is made on the first question
// after any layer name or slot changed anywhere, so it answers as a walk over the slots would.
#include "tg/tg_scrnglb.h"

// The first slot (0 to 255) holding a layer of that name, or -1 (also for a null name).
int tg_first_layer_slot(TG_SCRN_GLB* globals, const char* name);

// To be called by whatever changes a layer record's name or a layer slot: every index is made anew
// on its next question.
void tg_layer_names_changed();

// Releases the record's index (null is ignored).
void tg_drop_layer_names(TG_SCRN_GLB* globals);
