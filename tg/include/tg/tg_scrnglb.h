#pragma once
// Screen globals: the state through which one data area is drawn on one window. Each data area owns
// one record; the slot tables point at records that belong to the data area's table lists.
#include <cstdint>

#include "tg/tg_types.h"

struct TG_DATA_AREA;
struct TG_VPORT_TBL;
struct TG_LAYER_TBL;
struct TG_LTYPE_TBL;

constexpr int TG_MAX_SHAPES = 260;
constexpr int TG_MAX_ACTIVE_VPORTS = 16;
constexpr int TG_MAX_LAYERS = 256;
constexpr int TG_MAX_LTYPES = 48;
constexpr int TG_MAX_PATTERN = 13;

// Device and drawing-object handles of the drawing platform, kept opaque here.
using TG_HANDLE = void*;

struct TG_SCRN_GLB {
    TG_HANDLE hdc;                 // device context drawn on (the application's)
    TG_HANDLE hwnd;                // window drawn in (the application's)
    uint32_t colors[256];          // colour number -> RGB, red in the low byte
    TG_HANDLE pen;                 // current pen, made by the kernel
    TG_HANDLE old_pen;             // the pen the device context held before
    uint32_t pen_rgb;              // the colour the current pen was made in
    TG_DATA_AREA* area;            // the owning data area
    int16_t font_above;
    int16_t font_modes;
    int16_t block_color;
    int16_t block_layer;
    int16_t block_ltype;
    int16_t pen_state;
    int16_t vertical_text;
    int16_t current_layer;
    int16_t layer_count;
    int16_t ltype_count;
    int16_t color_override;        // 256 none
    int16_t fill_mode;
    int16_t fill_style;
    int16_t fill_color;
    int16_t chords;                // 64
    int16_t current_color;         // 7
    int16_t current_ltype;
    int16_t current_vport;
    int16_t dev_width, dev_height;
    int16_t dev_left, dev_top, dev_right, dev_bottom;
    int16_t pen_flags[TG_MAX_PATTERN];
    int16_t pattern_count;
    int16_t pens_on;
    int16_t vport_count;
    int16_t background;
    int16_t single_vport;          // -1 all
    int16_t screen_set_up;
    double aspect;                 // 1.0
    double stroke_elevation;
    double text_oblique;
    double extents[6];             // min x, y, z, max x, y, z: (0, 0, 0, 1, 1, 1)
    double text_rotation;
    double scale_factor;           // 1.0
    double size_scale;
    double pattern_length;
    double element_lengths[TG_MAX_PATTERN];
    char* shape_names[TG_MAX_SHAPES];
    TG_VPORT_TBL* vports[TG_MAX_ACTIVE_VPORTS];
    TG_LAYER_TBL* layers[TG_MAX_LAYERS];
    TG_LTYPE_TBL* ltypes[TG_MAX_LTYPES];
    LL_LIST* shapes[TG_MAX_SHAPES];
    LL_LIST* shapes2[TG_MAX_SHAPES];
    TG_MATRIX_2D text_matrix;
    TG_PNT_2D position_stack[4];
    uint8_t poly_closed;
    uint8_t text_matrix_on;
    uint8_t skip;
    uint8_t font_loaded;
    uint8_t block_color_set;
    uint8_t block_layer_set;
    uint8_t block_ltype_set;
    uint8_t inside_block;
    uint8_t nested_insert;
    TG_MATRIX_3D block_matrix;
    TG_PNT_3D block_base;
    TG_PNT_3D block_insert;
    uint8_t poly_flags[8];
    void* layer_names;             // the kernel's index of layer names to slots, made when drawing
    // The linetype a BYLAYER entity on each layer slot resolves to, noted while one drawing of the
    // entity list runs (TG_DRAW_IT): the tables do not change inside it, so each layer's linetype
    // name is looked for among the linetype slots once a pass instead of once an entity.
    uint8_t bylayer_noting;        // 1 inside TG_DRAW_IT
    int16_t pattern_loaded;        // 1 + the slot whose dashes the pattern holds, 0 none
    int16_t bylayer_ltypes[TG_MAX_LAYERS];  // per layer slot: 0 not noted, -1 no such linetype, else 1 + its slot
    // The last repaint mark TG_SET_VIEWPORT made inside the running TG_DRAW_IT: 1 + its viewport
    // slot (0 none yet) and its device rectangle (left, top, right, bottom). Every drawer makes its
    // viewport current again, and the same marks once more change nothing while no paint can run.
    int16_t pass_marked_vport;
    int16_t pass_marked_rect[4];
};

// A new record with the creation values, or null (not reported: the data area reports it).
TG_SCRN_GLB* TG_CREATE_SCRN_GLB();

// Releases the record; not the device context or window (they are the application's). The pen
// belongs to the device layer, which releases it before the record goes. Null is ignored. → 0.
int16_t TG_PURGE_SCRN_GLB(TG_SCRN_GLB* globals);
