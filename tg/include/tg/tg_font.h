#pragma once
// The stroke font "txt.dsc" of the kernel's data directory and its interpreter. The file is a
// sequence of 71-byte records (no header, little-endian): code 0 opens a shape (number, name, above,
// below, modes); codes 1 to 15 add a stroke command to the shape opened last.
#include <cstdint>

#include "tg/tg_scrnglb.h"

constexpr int TG_SHAPE_RECORD_SIZE = 71;
constexpr int TG_SHAPE_NAME_SIZE = 61;
// Subshape calls nest at most this deep (a shape that calls itself stops there).
constexpr int TG_MAX_SUBSHAPE_DEPTH = 16;

// A decoded record: the code and, for code 0, the header fields; for the other codes the argument
// bytes in args.
struct TG_SHAPE_RECORD {
    int16_t code;
    int16_t number;
    char name[TG_SHAPE_NAME_SIZE + 1];
    int16_t above;
    int16_t below;
    int16_t modes;
    uint8_t args[TG_SHAPE_RECORD_SIZE - 2];
};

// The first item of a shape list (data type 0): 16 bytes.
struct TG_SHAPE_HEADER {
    int16_t number;
    int16_t zero1;
    int16_t zero2;
    int16_t above;
    int16_t below;
    int16_t modes;
    int16_t spare[2];
};

// → 0 loaded, 1 the file cannot be opened. Names are stored only when keep_names is 1.
int16_t tg_load_shape_file(const char* path, LL_LIST* shapes[TG_MAX_SHAPES], char* names[TG_MAX_SHAPES],
                           int16_t keep_names);
void tg_parse_shape_record(TG_SHAPE_RECORD* parsed, const uint8_t raw[TG_SHAPE_RECORD_SIZE]);
// The argument record of a command (code 16: the header record), zeroed; null after reporting.
void* tg_create_shape_type(int16_t code);
// Loads the named font file from the data directory into the screen's shape tables. → 1 loaded
// (shape 0 present with a positive above), 0 otherwise.
uint8_t tg_load_text_font(const char* file, TG_SCRN_GLB* globals);
void tg_init_text_font(TG_SCRN_GLB* globals);
// Releases the shape lists and names of the tables (each entry becomes null).
void tg_free_shape_tables(LL_LIST* shapes[TG_MAX_SHAPES], char* names[TG_MAX_SHAPES]);

void TG_DRAW_SHAPE(TG_SCRN_GLB* globals, LL_LIST* shapes[TG_MAX_SHAPES], int16_t number, TG_PNT_3D* pen);
void tg_do_shape_command(TG_SCRN_GLB* globals, LL_LIST* shapes[TG_MAX_SHAPES], TG_PNT_3D* pen, int16_t code,
                         const uint8_t* args);
void tg_shape_pen_move(TG_SCRN_GLB* globals, const TG_PNT_2D* point);
// Strokes the arc (radians, counter-clockwise from start to end) from its start when reverse is 0 and
// from its end when it is 1, or moves to where it ends with the pen up.
void tg_shape_draw_arc(TG_SCRN_GLB* globals, const TG_ARC_2D* arc, int16_t reverse);

// Starts the next line of a wrapped text.
void tg_text_new_line(TG_SCRN_GLB* globals, TG_PNT_3D* pen, TG_PNT_3D* line_start, double height,
                      const TG_PNT_3D* direction);
