#pragma once
// The layer names of a screen record's slot table, indexed for the drawers: every entity drawn asks
// for its layer by name, and a drawing holds tens of layers. The index is made on the first question
// after any layer name or slot changed anywhere, so it answers as a walk over the slots would.
#include "tg/tg_entity.h"
#include "tg/tg_scrnglb.h"

// The first slot (0 to 255) holding a layer of that name, or -1 (also for a null name).
int tg_first_layer_slot(TG_SCRN_GLB* globals, const char* name);

// The first slot holding the entity's layer, as tg_first_layer_slot(globals, entity->layer)
// answers, noted in the entity: while the index stands, the next question about the same entity
// reads the note without touching the layer text.
int tg_entity_layer_slot(TG_SCRN_GLB* globals, const TG_ENTITY* entity);

// Replaces the entity's layer text (a copy of text, null for a null or empty text) and drops its
// note of the slot.
void tg_replace_entity_layer(TG_ENTITY* entity, const char* text);

// To be called by whatever changes a layer record's name or a layer slot: every index is made anew
// on its next question.
void tg_layer_names_changed();

// Releases the record's index (null is ignored).
void tg_drop_layer_names(TG_SCRN_GLB* globals);
