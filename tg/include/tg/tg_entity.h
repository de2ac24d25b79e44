#pragma once
// Entities of a drawing: the common entity record, the type codes and the type data record of each
// entity kind, with their constructors, setters and release functions.
//
// Ownership: an entity owns its texts (handle, layer, linetype), its type data with everything listed
// below for its kind, and its extended data. Once entered into a data area's entity list, a block, a
// polyline's vertex list or an insert's attribute list it belongs to that owner.
#include <cstdint>

#include "tg/tg_types.h"

// ---- Type codes ------------------------------------------------------------------------------
constexpr int16_t TG_POINT = 1;
constexpr int16_t TG_LINE = 2;
constexpr int16_t TG_CIRCLE = 3;
constexpr int16_t TG_ARC = 4;
constexpr int16_t TG_TRACE = 5;
constexpr int16_t TG_SOLID = 6;
constexpr int16_t TG_TEXT = 7;
constexpr int16_t TG_SHAPE = 8;
constexpr int16_t TG_ATTDEF = 11;
constexpr int16_t TG_ATTRIB = 12;
constexpr int16_t TG_POLYLINE = 13;
constexpr int16_t TG_VERTEX = 14;
constexpr int16_t TG_3DLINE = 16;
constexpr int16_t TG_3DFACE = 17;
constexpr int16_t TG_DIMENSION = 18;
constexpr int16_t TG_INSERT = 23;
constexpr int16_t TG_VIEWPORT = 26;
constexpr int16_t TG_IMAGE = 27;
constexpr int16_t TG_ELLIPSE = 29;
constexpr int16_t TG_SPLINE = 35;

// Item data types of extended data lists: numbers (double), small records, texts.
constexpr int16_t TG_TYPE_XNUMBER = 81;
constexpr int16_t TG_TYPE_XRECORD = 82;
constexpr int16_t TG_TYPE_TEXT = 101;

// ---- The entity record -------------------------------------------------------------------------
struct TG_ENTITY {
    int16_t type;         // type code, 0 until set
    char* handle;         // group 5
    char* layer;          // group 8, "0"
    char* ltype;          // group 6, "BYLAYER"
    double extents[6];    // min x, y, z, max x, y, z; empty: min 1.7e200, max -1.7e200
    double elevation;     // 38
    double thickness;     // 39
    int16_t color;        // 62: 256 by layer, 0 by block, 1..255 a colour
    int16_t flag2;        // kept and copied, no meaning to the kernel
    double extrusion[3];  // 210, 220, 230: (0, 0, 1)
    void* data;           // type data record of the kind
    LL_LIST* xdata;       // extended data: items 81 numbers, 82 records, 101 texts (all owned)
    // The drawers' note of the layer slot found for the layer name: good while layer_index equals
    // the generation of the screen record's layer-name index it came from (0: none). Whatever
    // replaces the layer text sets layer_index to 0; a zeroed entity has no note.
    mutable unsigned long long layer_index;
    mutable int layer_slot;
};

// ---- Type data records ---------------------------------------------------------------------------
struct TG_PNT_ENT {
    TG_PNT_3D point;   // 10, 20, 30
    double angle;      // 50, X-axis angle
};

// LINE and 3DLINE.
struct TG_LINE_ENT {
    TG_PNT_3D start;   // 10, 20, 30
    TG_PNT_3D end;     // 11, 21, 31
};

struct TG_CIRCLE_ENT {
    TG_PNT_3D centre;
    double radius;     // 40
};

struct TG_ARC_ENT {
    TG_PNT_3D centre;
    double radius;     // 40
    double start;      // 50, degrees
    double end;        // 51, degrees
};

// TRACE and SOLID: corners 1..4 from 10..13 / 20..23 / 30..33.
struct TG_SOLID_ENT {
    TG_PNT_3D corner[4];
};

struct TG_3DFACE_ENT {
    TG_PNT_3D corner[4];
    int16_t flags;     // 70, invisible edges
};

// TEXT (and MTEXT, read as TEXT).
struct TG_TEXT_ENT {
    TG_PNT_3D insert;      // 10, 20, 30
    double height;         // 40
    char* text;            // 1
    double rotation;       // 50
    double width;          // 41: 1
    double oblique;        // 51
    char* style;           // 7: "STANDARD"
    int16_t generation;    // 71
    int16_t hjust;         // 72
    int16_t vjust;         // 73
    TG_PNT_3D align;       // 11, 21, 31
    double box_width;      // 41 of an MTEXT: 0
};

struct TG_SHAPE_ENT {
    TG_PNT_3D insert;   // 10, 20, 30
    double size;        // 40
    char* name;         // 2
    double rotation;    // 50
    double xscale;      // 41: 1
    double oblique;     // 51
};

struct TG_ATTDEF_ENT {
    TG_PNT_3D insert;      // 10, 20, 30
    double height;         // 40
    char* value;           // 1, default value
    char* prompt;          // 3
    char* tag;             // 2
    int16_t flags;         // 70
    int16_t length;        // 73, field length
    double rotation;       // 50
    double width;          // 41: 1
    double oblique;        // 51
    char* style;           // 7
    int16_t generation;    // 71
    int16_t hjust;         // 72
    int16_t vjust;         // 74
    TG_PNT_3D align;       // 11, 21, 31
};

struct TG_ATTRIB_ENT {
    TG_PNT_3D insert;      // 10, 20, 30
    double height;         // 40
    char* value;           // 1
    char* tag;             // 2
    int16_t flags;         // 70
    int16_t length;        // 73
    double rotation;       // 50
    double width;          // 41: 1
    double oblique;        // 51
    char* style;           // 7
    int16_t generation;    // 71
    int16_t hjust;         // 72
    int16_t vjust;         // 74
    TG_PNT_3D align;       // 11, 21, 31
};

// POLYLINE (and LWPOLYLINE, MLINE read as POLYLINE).
struct TG_POLYLINE_ENT {
    int16_t follow;         // 66, vertices follow
    TG_PNT_3D elevation;    // 10, 20, 30
    int16_t flags;          // 70 (bit 1 closed)
    double start_width;     // 40
    double end_width;       // 41
    int16_t m_count;        // 71
    int16_t n_count;        // 72
    int16_t m_density;      // 73
    int16_t n_density;      // 74
    int16_t curve_type;     // 75
    LL_LIST* vertices;      // VERTEX entities (TG_ENTITY), item type 14
};

struct TG_VERTEX_ENT {
    TG_PNT_3D point;       // 10, 20, 30
    double start_width;    // 40
    double end_width;      // 41
    double bulge;          // 42
    int16_t flags;         // 70
    double tangent;        // 50
    int16_t face[4];       // 71..74
};

struct TG_DIM_ENT {
    char* text;            // 1
    char* block;           // 2
    char* style;           // 3
    TG_PNT_3D defpoint;    // 10, 20, 30
    TG_PNT_3D textmid;     // 11, 21, 31
    TG_PNT_3D clone;       // 12, 22, 32
    TG_PNT_3D def[4];      // 13..16 / 23..26 / 33..36
    double leader;         // 40
    double rotation;       // 50
    double hdir;           // 51
    double oblique;        // 52
    double text_rotation;  // 53
    int16_t dimtype;       // 70
};

struct TG_INSERT_ENT {
    int16_t follow;        // 66, attributes follow
    char* block;           // 2
    TG_PNT_3D insert;      // 10, 20, 30
    double xscale;         // 41: 1
    double yscale;         // 42: 1
    double zscale;         // 43: 1
    double rotation;       // 50
    int16_t columns;       // 70: 1
    int16_t rows;          // 71: 1
    double column_spacing; // 44
    double row_spacing;    // 45
    LL_LIST* attribs;      // ATTRIB entities (TG_ENTITY), item type 12
};

struct TG_VIEWPORT_ENT {
    TG_PNT_3D centre;      // 10, 20, 30
    double width;          // 40
    double height;         // 41
    int16_t status;        // 68
    int16_t id;            // 69
    char app[5];           // first 4 characters of 1001
    char xname[7];         // first 6 characters of 1000
    int16_t xversion;      // first 1070
    TG_PNT_3D target;      // first 1010, 1020, 1030
    TG_PNT_3D direction;   // second 1010, 1020, 1030
    double reals1[7];      // 1040 numbers 1..7: twist, view height, centre x, y, lens, front, back clip
    int16_t ints[8];       // 1070 numbers 2..9: view mode, circle zoom, fast zoom, UCS icon, snap, grid,
                           // snap style, snap isometric pair
    double reals2[7];      // 1040 numbers 8..14: snap angle, snap base x, y, snap spacing x, y,
                           // grid spacing x, y
    int16_t hidden;        // 1070 number 10, hidden in plot
    LL_LIST* frozen;       // frozen layer names, texts, item type 101 (1003)
};

// A decoded PCX image: header and palette fields and up to 800 row buffers.
constexpr int TG_PCX_MAX_ROWS = 800;
struct TG_PCX_AREA {
    uint8_t manufacturer;
    uint8_t version;
    uint8_t encoding;
    uint8_t bits_per_pixel;
    int16_t xmin, ymin, xmax, ymax;
    int16_t hres, vres;
    uint8_t palette16[48];
    uint8_t planes;
    int16_t bytes_per_line;
    int16_t palette_info;
    uint8_t palette256[768];
    int16_t row_count;
    uint8_t* rows[TG_PCX_MAX_ROWS];
};

struct TG_IMAGE_ENT {
    int16_t kind;          // 100..103 a PCX image
    char name[129];        // 128 characters, blank-filled
    double scale;          // 1
    double spare;
    double box[6];         // a 3-D box
    TG_PCX_AREA* pcx;      // the decoded image
};

struct TG_ELLIPSE_ENT {
    TG_PNT_3D centre;      // 10, 20, 30
    TG_PNT_3D major;       // 11, 21, 31, relative to the centre
    double ratio;          // 40
    double start;          // 41
    double end;            // 42
    double spare;
};

struct TG_SPLINE_ENT {
    int16_t control_count;   // 73
    int16_t fit_count;       // 74
    int16_t degree;          // 71
    int16_t knot_count;      // 72
    int16_t flags;           // 70
    LL_LIST* control;        // TG_POLY_3D, item type 63
    LL_LIST* fit;            // TG_POLY_3D, item type 63
    LL_LIST* knots;          // doubles, item type 81
    LL_LIST* weights;        // doubles, item type 81
};

// ---- Entities ---------------------------------------------------------------------------------
TG_ENTITY* TG_CREATE_ENTITY();
// Releases the entity's old extended data and old type data (by its old type), then sets the type and
// takes the given ones. Texts are replaced by copies (an empty or null text leaves the field null).
// A null extents box leaves the entity's extents as they are.
void TG_SET_ENTITY(int16_t type, const char* handle, const char* layer, const char* ltype, double elevation,
                   double thickness, int16_t color, int16_t flag2, double ex, double ey, double ez,
                   const double* extents, LL_LIST* xdata, void* data, TG_ENTITY* entity);
int16_t TG_GET_ENTITY_TYPE(const TG_ENTITY* entity);
void* TG_GET_ENTITY_DATA(const TG_ENTITY* entity);

// ---- Type data constructors (null after reporting the memory error) --------------------------------
TG_PNT_ENT* TG_CREATE_PNT_ENT();
TG_LINE_ENT* TG_CREATE_LINE_ENT();
TG_LINE_ENT* TG_CREATE_3DLINE_ENT();
TG_CIRCLE_ENT* TG_CREATE_CIRCLE_ENT();
TG_ARC_ENT* TG_CREATE_ARC_ENT();
TG_SOLID_ENT* TG_CREATE_TRACE_ENT();
TG_SOLID_ENT* TG_CREATE_SOLID_ENT();
TG_3DFACE_ENT* TG_CREATE_3DFACE_ENT();
TG_SHAPE_ENT* TG_CREATE_SHAPE_ENT();
TG_ATTDEF_ENT* TG_CREATE_ATTDEF_ENT();
TG_ATTRIB_ENT* TG_CREATE_ATTRIB_ENT();
TG_POLYLINE_ENT* TG_CREATE_POLYLINE_ENT();
TG_VERTEX_ENT* TG_CREATE_VERTEX_ENT();
TG_DIM_ENT* TG_CREATE_DIM_ENT();
TG_INSERT_ENT* TG_CREATE_INSERT_ENT();
TG_VIEWPORT_ENT* TG_CREATE_VIEWPORT_ENT();
TG_IMAGE_ENT* TG_CREATE_IMAGE_ENT();
TG_PCX_AREA* TG_CREATE_PCX_AREA();
TG_TEXT_ENT* tg_create_text();
TG_ELLIPSE_ENT* tg_create_ellipse();
TG_SPLINE_ENT* tg_create_spline();   // with its four lists

// ---- Type data setters -------------------------------------------------------------------------
void TG_SET_PNT_ENT(double x, double y, double z, double angle, TG_PNT_ENT* point);
void TG_SET_LINE_ENT(double x1, double y1, double z1, double x2, double y2, double z2, TG_LINE_ENT* line);
void TG_SET_CIRCLE_ENT(double x, double y, double z, double radius, TG_CIRCLE_ENT* circle);
void TG_SET_ARC_ENT(double x, double y, double z, double radius, double start, double end, TG_ARC_ENT* arc);
void TG_SET_SOLID_ENT(const TG_PNT_3D* c1, const TG_PNT_3D* c2, const TG_PNT_3D* c3, const TG_PNT_3D* c4,
                      TG_SOLID_ENT* solid);
void TG_SET_TEXT_ENT(const TG_PNT_3D* insert, double height, const char* text, double rotation, double width,
                     double oblique, const char* style, int16_t generation, int16_t hjust, int16_t vjust,
                     const TG_PNT_3D* align, TG_TEXT_ENT* record);
// The insert's own attribute list is not changed; when it has one, its header is copied into
// *attribs (when that is not null).
void TG_SET_INSERT_ENT(int16_t follow, int16_t columns, int16_t rows, const char* block,
                       const TG_PNT_3D* insert, double xscale, double yscale, double zscale, double rotation,
                       double column_spacing, double row_spacing, LL_LIST* attribs, TG_INSERT_ENT* record);

// ---- Release (all accept null and return 0) ---------------------------------------------------
int16_t TG_PURGE_ENTITY_DATA(TG_ENTITY* entity);
int16_t TG_PURGE_ENTITY(TG_ENTITY* entity);
int16_t TG_PURGE_ENTITY_LIST(LL_LIST* list);
int16_t TG_PURGE_EXTENDED_DATA(LL_LIST* list);
// Releases the row buffers of a PCX area (the area itself stays).
int16_t TG_PURGE_PCX_IMAGE(TG_PCX_AREA* pcx);
