#pragma once
// Colours, layers and linetypes of the screen: starting the graphics of a data area's screen
// globals, the colour model, the pens, and the current colour, layer and linetype with its dash
// pattern, inside and outside blocks.
#include <cstdint>

#include "tg/tg_scrnglb.h"

struct TG_ENTITY;

// Starts the graphics of the record once (the pens-on flag makes later calls do nothing): display
// aspect factor by display mode, device size, colour table.
void TG_INIT_GRAPHICS(TG_SCRN_GLB* globals, int16_t display_mode);
// Device width and height := the window's client size.
void TG_SET_SCREEN_METRICS(TG_SCRN_GLB* globals);
// Right and bottom edge of the window's client rectangle (0 without a window).
int32_t TG_GETMAXX(TG_SCRN_GLB* globals);
int32_t TG_GETMAXY(TG_SCRN_GLB* globals);

// The colour as fractions 0 to 1.
void TG_GET_RGB_COLOR(int16_t color, float* red, float* green, float* blue);
// The colour's number in the 16-colour palette of the old display adapters.
int16_t TG_GET_DOS_COLOR(int16_t color);

void TG_SET_CURRENT_COLOR(TG_SCRN_GLB* globals, int16_t color);
void TG_SET_BKCOLOR(TG_SCRN_GLB* globals, int16_t color);
// 1 when the entity's layer is in the layer slots and its first such layer has flags 0.
uint8_t TG_LAYER_THAWED(TG_SCRN_GLB* globals, const TG_ENTITY* entity);
void TG_SET_CURRENT_LAYER(TG_SCRN_GLB* globals, const char* layer);
// → the name of the linetype current before the call (null for a null name).
const char* TG_SET_CURRENT_LINESTYLE(TG_SCRN_GLB* globals, const char* ltype);
void TG_SETFILLSTYLE(TG_SCRN_GLB* globals, int16_t style, int16_t color);
// → the previous conic chord count.
int16_t TG_SET_CONIC_CHORDS(TG_SCRN_GLB* globals, int16_t count);
// The estimated drawn length of a text, from "$DIMTXT".
double TG_TEXT_ULEN(TG_SCRN_GLB* globals, const char* text);

// Internal steps, exported for the renderer.
void tg_create_pen(TG_SCRN_GLB* globals, int16_t color);
// Selects the replaced pen back, deletes the current pen and clears the field.
void tg_release_pen(TG_SCRN_GLB* globals);
void tg_select_linetype(TG_SCRN_GLB* globals, const char* name);
void tg_load_line_pattern(TG_SCRN_GLB* globals, int16_t slot);
// The device colour of a colour number: the table entry for 0 to 255 (below 10 as the table holds
// it after the background exchange); any other number is brought into range first.
uint32_t tg_color_ref(const TG_SCRN_GLB* globals, int16_t color);
