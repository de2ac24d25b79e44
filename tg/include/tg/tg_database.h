#pragma once
// The drawing database: a data area shaped like a DXF drawing, with its header of drawing variables,
// the symbol tables, the block definitions, the entity list and the screen globals.
//
// Ownership: a data area owns its header, lists, records, texts and screen globals. Records become the
// area's once appended to one of its lists or stored through an update function.
#include <cstddef>
#include <cstdint>

#include "tg/tg_entity.h"
#include "tg/tg_scrnglb.h"
#include "tg/tg_types.h"

// Update flags.
constexpr int16_t TG_ADD = 0;
constexpr int16_t TG_MODIFY = 1;
constexpr int16_t TG_DELETE = 2;

// Item data types of the table lists and the block list.
constexpr int16_t TG_TBL_VPORT = 3;
constexpr int16_t TG_TBL_LTYPE = 4;
constexpr int16_t TG_TBL_LAYER = 5;
constexpr int16_t TG_TBL_STYLE = 6;
constexpr int16_t TG_TBL_VIEW = 7;
constexpr int16_t TG_TBL_UCS = 8;
constexpr int16_t TG_TBL_DWGMGR = 9;
constexpr int16_t TG_TBL_APPID = 11;
constexpr int16_t TG_TBL_DIMSTYLE = 12;
constexpr int16_t TG_TYPE_BLOCK = 9;
constexpr int16_t TG_TYPE_BARE = 28;

// ---- Header: one field per drawing variable, in the ASCII order of the names --------------------
struct TG_HEADER {
    char* acadver;   // $ACADVER
    double angbase;   // $ANGBASE
    int16_t angdir;   // $ANGDIR
    int16_t attdia;   // $ATTDIA
    int16_t attmode;   // $ATTMODE
    int16_t attreq;   // $ATTREQ
    int16_t aunits;   // $AUNITS
    int16_t auprec;   // $AUPREC
    int16_t axismode;   // $AXISMODE
    TG_PNT_2D axisunit;   // $AXISUNIT
    int16_t blipmode;   // $BLIPMODE
    int16_t cecolor;   // $CECOLOR
    char* celtype;   // $CELTYPE
    double chamfera;   // $CHAMFERA
    double chamferb;   // $CHAMFERB
    char* clayer;   // $CLAYER
    int16_t coords;   // $COORDS
    int16_t dimalt;   // $DIMALT
    int16_t dimaltd;   // $DIMALTD
    double dimaltf;   // $DIMALTF
    char* dimapost;   // $DIMAPOST
    int16_t dimaso;   // $DIMASO
    double dimasz;   // $DIMASZ
    char* dimblk;   // $DIMBLK
    char* dimblk1;   // $DIMBLK1
    char* dimblk2;   // $DIMBLK2
    double dimcen;   // $DIMCEN
    int16_t dimclrd;   // $DIMCLRD
    int16_t dimclre;   // $DIMCLRE
    int16_t dimclrt;   // $DIMCLRT
    double dimdle;   // $DIMDLE
    double dimdli;   // $DIMDLI
    double dimexe;   // $DIMEXE
    double dimexo;   // $DIMEXO
    double dimgap;   // $DIMGAP
    double dimlfac;   // $DIMLFAC
    int16_t dimlim;   // $DIMLIM
    char* dimpost;   // $DIMPOST
    double dimrnd;   // $DIMRND
    int16_t dimsah;   // $DIMSAH
    double dimscale;   // $DIMSCALE
    int16_t dimse1;   // $DIMSE1
    int16_t dimse2;   // $DIMSE2
    int16_t dimsho;   // $DIMSHO
    int16_t dimsoxd;   // $DIMSOXD
    char* dimstyle;   // $DIMSTYLE
    int16_t dimtad;   // $DIMTAD
    double dimtfac;   // $DIMTFAC
    int16_t dimtih;   // $DIMTIH
    int16_t dimtix;   // $DIMTIX
    double dimtm;   // $DIMTM
    int16_t dimtofl;   // $DIMTOFL
    int16_t dimtoh;   // $DIMTOH
    int16_t dimtol;   // $DIMTOL
    double dimtp;   // $DIMTP
    double dimtsz;   // $DIMTSZ
    double dimtvp;   // $DIMTVP
    double dimtxt;   // $DIMTXT
    int16_t dimzin;   // $DIMZIN
    int16_t dragmode;   // $DRAGMODE
    int16_t dwgcodepage;   // $DWGCODEPAGE
    double elevation;   // $ELEVATION
    TG_PNT_3D extmax;   // $EXTMAX
    TG_PNT_3D extmin;   // $EXTMIN
    int16_t fastzoom;   // $FASTZOOM
    double filletrad;   // $FILLETRAD
    int16_t fillmode;   // $FILLMODE
    int16_t gridmode;   // $GRIDMODE
    TG_PNT_2D gridunit;   // $GRIDUNIT
    int16_t handling;   // $HANDLING
    char* handseed;   // $HANDSEED
    TG_PNT_3D insbase;   // $INSBASE
    int16_t limcheck;   // $LIMCHECK
    TG_PNT_2D limmax;   // $LIMMAX
    TG_PNT_2D limmin;   // $LIMMIN
    double ltscale;   // $LTSCALE
    int16_t lunits;   // $LUNITS
    int16_t luprec;   // $LUPREC
    int16_t maxactvp;   // $MAXACTVP
    char* menu;   // $MENU
    int16_t mirrtext;   // $MIRRTEXT
    int16_t orthomode;   // $ORTHOMODE
    int16_t osmode;   // $OSMODE
    int16_t pdmode;   // $PDMODE
    double pdsize;   // $PDSIZE
    double pelevation;   // $PELEVATION
    TG_PNT_3D pextmax;   // $PEXTMAX
    TG_PNT_3D pextmin;   // $PEXTMIN
    int16_t plimcheck;   // $PLIMCHECK
    TG_PNT_2D plimmax;   // $PLIMMAX
    TG_PNT_2D plimmin;   // $PLIMMIN
    int16_t plinegen;   // $PLINEGEN
    double plinewid;   // $PLINEWID
    int16_t psltscale;   // $PSLTSCALE
    char* pucsname;   // $PUCSNAME
    TG_PNT_3D pucsorg;   // $PUCSORG
    TG_PNT_3D pucsxdir;   // $PUCSXDIR
    TG_PNT_3D pucsydir;   // $PUCSYDIR
    int16_t qtextmode;   // $QTEXTMODE
    int16_t regenmode;   // $REGENMODE
    int16_t shadedge;   // $SHADEDGE
    int16_t shadedif;   // $SHADEDIF
    double sketchinc;   // $SKETCHINC
    int16_t skpoly;   // $SKPOLY
    double snapang;   // $SNAPANG
    TG_PNT_2D snapbase;   // $SNAPBASE
    int16_t snapisopair;   // $SNAPISOPAIR
    int16_t snapmode;   // $SNAPMODE
    int16_t snapstyle;   // $SNAPSTYLE
    TG_PNT_2D snapunit;   // $SNAPUNIT
    int16_t splframe;   // $SPLFRAME
    int16_t splinesegs;   // $SPLINESEGS
    int16_t splinetype;   // $SPLINETYPE
    int16_t surftab1;   // $SURFTAB1
    int16_t surftab2;   // $SURFTAB2
    int16_t surftype;   // $SURFTYPE
    int16_t surfu;   // $SURFU
    int16_t surfv;   // $SURFV
    double tdcreate;   // $TDCREATE
    double tdindwg;   // $TDINDWG
    double tdupdate;   // $TDUPDATE
    double tdusrtimer;   // $TDUSRTIMER
    double textsize;   // $TEXTSIZE
    char* textstyle;   // $TEXTSTYLE
    double thickness;   // $THICKNESS
    int16_t tilemode;   // $TILEMODE
    double tracewid;   // $TRACEWID
    char* ucsname;   // $UCSNAME
    TG_PNT_3D ucsorg;   // $UCSORG
    TG_PNT_3D ucsxdir;   // $UCSXDIR
    TG_PNT_3D ucsydir;   // $UCSYDIR
    int16_t unitmode;   // $UNITMODE
    int16_t useri1;   // $USERI1
    int16_t useri2;   // $USERI2
    int16_t useri3;   // $USERI3
    int16_t useri4;   // $USERI4
    int16_t useri5;   // $USERI5
    double userr1;   // $USERR1
    double userr2;   // $USERR2
    double userr3;   // $USERR3
    double userr4;   // $USERR4
    double userr5;   // $USERR5
    int16_t usrtimer;   // $USRTIMER
    TG_PNT_2D viewctr;   // $VIEWCTR
    TG_PNT_3D viewdir;   // $VIEWDIR
    double viewsize;   // $VIEWSIZE
    int16_t visretain;   // $VISRETAIN
    int16_t worldview;   // $WORLDVIEW
};

// How a header variable is stored.
enum TG_HEADER_KIND : int16_t { TG_HDR_TEXT, TG_HDR_INT, TG_HDR_REAL, TG_HDR_PNT2, TG_HDR_PNT3 };
struct TG_HEADER_VAR {
    const char* name;
    TG_HEADER_KIND kind;
    size_t offset;   // of the field in TG_HEADER
};
// The 148 variables in name order; count receives their number.
const TG_HEADER_VAR* TG_HEADER_VARIABLES(int16_t* count);
// The variable of that exact name, or null.
const TG_HEADER_VAR* TG_FIND_HEADER_VAR(const char* name);

TG_HEADER* TG_CREATE_HEADER();
int16_t TG_PURGE_HEADER(TG_HEADER* header);

// ---- Table records -------------------------------------------------------------------------------
struct TG_VPORT_TBL {
    char* name;                 // 2: "*ACTIVE"
    int16_t flags;              // 70
    TG_PNT_2D lower_left;       // 10, 20: (0, 0)
    TG_PNT_2D upper_right;      // 11, 21: (1, 1)
    TG_PNT_2D view_centre;      // 12, 22: (6.243341, 4.5)
    TG_PNT_2D snap_base;        // 13, 23
    TG_PNT_2D snap_spacing;     // 14, 24: (1, 1)
    TG_PNT_2D grid_spacing;     // 15, 25
    TG_PNT_3D view_direction;   // 16, 26, 36: (0, 0, 1)
    TG_PNT_3D view_target;      // 17, 27, 37
    double view_height;         // 40: 9
    double aspect;              // 41: 1.387409
    double lens;                // 42: 50
    double front_clip;          // 43
    double back_clip;           // 44
    double snap_rotation;       // 50
    double view_twist;          // 51
    int16_t status;             // 68
    int16_t id;                 // 69
    int16_t view_mode;          // 71
    int16_t circle_zoom;        // 72: 100
    int16_t fast_zoom;          // 73: 1
    int16_t ucs_icon;           // 74: 1
    int16_t snap_on;            // 75
    int16_t grid_on;            // 76
    int16_t snap_style;         // 77
    int16_t snap_isopair;       // 78
    // Viewing state, computed when the viewport is set up.
    TG_MATRIX_3D view_matrix;
    TG_PNT_3D eye;
    TG_PNT_3D box_lower;
    TG_PNT_3D box_upper;
    double xoffset, yoffset;
    double scale;               // 1
    double window[4];           // xmin, ymin, xmax, ymax: (0, 0, 1, 1)
    double xscale, yscale;      // 1, 1
    int16_t dev_rect[4];        // left, top, right, bottom
    int16_t dev_width, dev_height;
};

struct TG_LTYPE_TBL {
    char* name;            // 2: "CONTINUOUS"
    int16_t flags;         // 70: 64
    char* description;     // 3: "Solid Line"
    int16_t alignment;     // 72: 65
    int16_t dash_count;    // 73
    double length;         // 40, pattern length
    LL_LIST* dashes;       // 49: doubles, item type 81
};

struct TG_LAYER_TBL {
    char* name;            // 2: "0"
    int16_t flags;         // 70
    int16_t color;         // 62: 7
    char* ltype;           // 6: "CONTINUOUS"
};

struct TG_STYLE_TBL {
    char* name;            // 2: "STANDARD"
    int16_t flags;         // 70
    double height;         // 40
    double width;          // 41: 1
    double oblique;        // 50
    int16_t generation;    // 71
    double last_height;    // 42: 0.2
    char* font;            // 3: "txt"
    char* bigfont;         // 4
};

struct TG_VIEW_TBL {
    char* name;            // 2
    int16_t flags;         // 70
    double height;         // 40
    double width;          // 41
    TG_PNT_2D centre;      // 10, 20
    TG_PNT_3D direction;   // 11, 21, 31
    TG_PNT_3D target;      // 12, 22, 32
    double lens;           // 42
    double front_clip;     // 43
    double back_clip;      // 44
    double twist;          // 50
    int16_t view_mode;     // 71
};

struct TG_UCS_TBL {
    char* name;            // 2
    int16_t flags;         // 70
    TG_PNT_3D origin;      // 10, 20, 30
    TG_PNT_3D xaxis;       // 11, 21, 31
    TG_PNT_3D yaxis;       // 12, 22, 32
};

struct TG_APPID_TBL {
    char* name;            // 2
    int16_t flags;         // 70
};

struct TG_DIMSTYLE_TBL {
    char* name;            // 2
    int16_t flags;         // 70
    char* dimpost;         // 3
    char* dimapost;        // 4
    char* dimblk;          // 5
    char* dimblk1;         // 6
    char* dimblk2;         // 7
    double dimscale;       // 40
    double dimasz;         // 41
    double dimexo;         // 42
    double dimdli;         // 43
    double dimexe;         // 44
    double dimrnd;         // 45
    double dimdle;         // 46
    double dimtp;          // 47
    double dimtm;          // 48
    double dimtxt;         // 140
    double dimcen;         // 141
    double dimtsz;         // 142
    double dimaltf;        // 143
    double dimlfac;        // 144
    double dimtvp;         // 145
    double dimtfac;        // 146
    double dimgap;         // 147
    int16_t dimtol;        // 71
    int16_t dimlim;        // 72
    int16_t dimtih;        // 73
    int16_t dimtoh;        // 74
    int16_t dimse1;        // 75
    int16_t dimse2;        // 76
    int16_t dimtad;        // 77
    int16_t dimzin;        // 78
    int16_t dimalt;        // 170
    int16_t dimaltd;       // 171
    int16_t dimtofl;       // 172
    int16_t dimsah;        // 173
    int16_t dimtix;        // 174
    int16_t dimsoxd;       // 175
    int16_t dimclrd;       // 176
    int16_t dimclre;       // 177
    int16_t dimclrt;       // 178
};

TG_VPORT_TBL* TG_CREATE_VPORT_TBL();
TG_LTYPE_TBL* TG_CREATE_LTYPE_TBL();
TG_LAYER_TBL* TG_CREATE_LAYER_TBL();
TG_STYLE_TBL* TG_CREATE_STYLE_TBL();
TG_VIEW_TBL* TG_CREATE_VIEW_TBL();
TG_UCS_TBL* TG_CREATE_UCS_TBL();
TG_APPID_TBL* TG_CREATE_APPID_TBL();
TG_DIMSTYLE_TBL* TG_CREATE_DIMSTYLE_TBL();

// Null layer: nothing. Texts are replaced by copies; an empty or null text leaves the field null.
void TG_SET_LAYER_TBL(const char* name, int16_t flags, int16_t color, const char* ltype, TG_LAYER_TBL* layer);
// Takes over the dash list (doubles, item type 81), releasing the old one.
void TG_SET_LTYPE_TBL(const char* name, int16_t flags, const char* description, int16_t alignment,
                      int16_t dash_count, double length, LL_LIST* dashes, TG_LTYPE_TBL* ltype);

// Releases one table record of that item data type with its texts and lists.
void tg_purge_table_record(int16_t type, void* record);
// Releases every record of a table list and the list. → 0, or 1 when the list could not be released.
int16_t TG_PURGE_TABLES(LL_LIST* list);

// ---- Blocks -------------------------------------------------------------------------------------
struct TG_BLOCK {
    char* path;            // 1, external reference
    char* name;            // 2
    char* name2;           // 3
    char* layer;           // 8
    int16_t flags;         // 70
    TG_PNT_3D base;        // 10, 20, 30
    LL_LIST* entities;     // null until the first entity
};

TG_BLOCK* TG_CREATE_BLOCK_ENT();
// Null block: nothing. When the block holds an entity list, that list with its entities is released
// and the block takes a new header copying *entities (the items become the block's); with no given
// list the block's list becomes null. A block without a list keeps none.
void TG_SET_BLOCK_ENT(const char* path, const char* name, const char* name2, const char* layer, int16_t flags,
                      const TG_PNT_3D* base, const LL_LIST* entities, TG_BLOCK* block);
int16_t TG_PURGE_BLOCK(TG_BLOCK* block);
int16_t TG_PURGE_BLOCK_LIST(LL_LIST* list);

// ---- Data area ------------------------------------------------------------------------------------
struct TG_DATA_AREA {
    TG_HEADER* header;
    LL_LIST* appids;       // 11
    LL_LIST* dimstyles;    // 12
    LL_LIST* styles;       // 6
    LL_LIST* ltypes;       // 4
    LL_LIST* layers;       // 5
    LL_LIST* views;        // 7
    LL_LIST* ucss;         // 8
    LL_LIST* vports;       // 3
    LL_LIST* blocks;       // 9, TG_BLOCK
    LL_LIST* spare;
    LL_LIST* entities;     // item type = the entity's type code
    TG_SCRN_GLB* screen;
};

TG_DATA_AREA* TG_CREATE_DATA_AREA();
int16_t TG_PURGE_DATA_AREA(TG_DATA_AREA* area);

// Update functions (flag TG_ADD, TG_MODIFY or TG_DELETE). All return 0 for a null data area.
// Layer and linetype: MODIFY and DELETE return -1 for an index outside the slots in use or an empty
// slot; ADD returns -1 when the slots are full or the record is null.
int16_t TG_UPDATE_LAYER_TABLE(TG_DATA_AREA* area, int16_t flag, int16_t index, TG_LAYER_TBL* layer);
int16_t TG_UPDATE_LTYPE_TABLE(TG_DATA_AREA* area, int16_t flag, int16_t index, TG_LTYPE_TBL* ltype);
// VPORT: ADD → -1 when all 16 slots are in use; MODIFY and DELETE → 0 for an index outside the slots
// in use or an empty slot.
int16_t TG_UPDATE_VPORT_TABLE(TG_DATA_AREA* area, int16_t flag, int16_t index, TG_VPORT_TBL* vport);
// ADD → the new count, -1 when the list cannot take it. MODIFY and DELETE act on the index-th block
// (wrapping from the tail to the head) → index, or -1 for an index outside 0..count.
int16_t TG_UPDATE_BLOCK_LIST(TG_DATA_AREA* area, int16_t flag, int16_t index, TG_BLOCK* block);
// ADD → the new count, -1 when the list is full; MODIFY and DELETE find the entity by identity and
// return index.
int16_t TG_UPDATE_ENTITY_LIST(TG_DATA_AREA* area, int16_t flag, int16_t index, TG_ENTITY* entity);
