#pragma once
// Reading ASCII DXF files into a data area: opening, the group reader, the section finders, and the
// readers of the HEADER, TABLES, BLOCKS and ENTITIES sections.
//
// Every reader works on one stream, one group-code variable and one value buffer of TG_DXF_VALUE_SIZE
// characters that the caller owns: after a reader returns, the group that ended its work is still in
// them. A DXF file is outside input: malformed or truncated files end in a logged error and a clean
// return.
#include <cstdint>
#include <cstdio>

#include "tg/tg_database.h"
#include "tg/tg_entity.h"

// A line: its first 255 characters and the terminator; the rest of a longer line is passed over, so
// the groups after it stay in step.
constexpr int TG_DXF_VALUE_SIZE = 256;
// The reals buffer of TG_DXFI_GETNXT_HEADER_VAR holds this many values; further value groups of one
// variable are counted but not stored.
constexpr int TG_DXF_HEADER_REALS = 16;

// mode 0..5: "rt", "wt", "at", "r+t", "w+t", "a+t". Null after logging "NOFILE" for any other mode or
// when the file cannot be opened. Close with TG_CLOSE_FILE.
FILE* TG_DXF_OPEN(const char* path, int16_t mode);
// → 0 once the stream stands at its start, nonzero when that fails.
int16_t TG_DXF_BOF(FILE* stream);
// → 0 when a whole group was read into code and value; 1 at the end of the file or a read error.
int16_t TG_DXFI_READ_GRPVAL(FILE* stream, int16_t* code, char* value);

// A section starts at (0, SECTION) directly followed by (2, name); a group 2 anywhere else (a layer
// named "BLOCKS") starts nothing. HEADER, TABLES and ENTITIES compare the name's first 6, 6 and 8
// characters, BLOCKS the whole name.
// → 0 found (the stream stands after the name group), 1 null stream or failed rewind, 2 not found.
// from_current 0 rewinds first.
int16_t TG_DXFI_FIND_HEADER_SECTION(FILE* stream, int16_t from_current);
int16_t TG_DXFI_FIND_TABLE_SECTION(FILE* stream, int16_t from_current);
int16_t TG_DXFI_FIND_BLOCKS_SECTION(FILE* stream, int16_t from_current);
int16_t TG_DXFI_FIND_ENTITY_SECTION(FILE* stream, int16_t from_current);

// One header variable: name and text (TG_DXF_VALUE_SIZE each), integer, reals (TG_DXF_HEADER_REALS),
// kind (0 text, 1 real, 2 integer, -1 none) and the code kept between calls (negative: read the first
// code line). → the number of value groups (at most 32767), 0 when no further variable follows.
int16_t TG_DXFI_GETNXT_HEADER_VAR(FILE* stream, char* name, char* text, int32_t* ivalue, double* reals,
                                  int16_t* kind, int16_t* code);
// → the number of header variables stored (at most 32767); 0 for null arguments or no HEADER section.
int16_t TG_DXFI_GET_HEADER(FILE* stream, TG_HEADER* header);

// Section readers; each finds its own section from the start of the file.
int16_t tg_dxfi_read_header_section(FILE* stream, TG_HEADER* header);    // 1 nothing stored, else 0
int16_t tg_dxfi_read_tables_section(FILE* stream, TG_DATA_AREA* area);   // 0, 1 none or broken
void tg_dxfi_read_blocks_section(FILE* stream, TG_DATA_AREA* area);
// Resets the drawing extents of the screen globals and widens them by each entity entered into the
// entity list; an entity the full list refuses ("LISTFULL") ends the section and counts for nothing.
void tg_dxfi_read_entities_section(FILE* stream, TG_DATA_AREA* area);

// → 0 a table was read; 1 null stream or end of file; 2 none of that kind before ENDSEC; 3 (code 0)
// an unexpected entry between tables; 4 a table of unknown name.
int16_t TG_DXFI_LOAD_TABLES(FILE* stream, LL_LIST* list, int16_t table);
// Blocks start at (0, BLOCK) exactly (a BLOCK_RECORD is no block).
// → 0 when at least one block was read, else 1. A null or empty name reads every block.
int16_t TG_DXFI_LOAD_BLOCKS(FILE* stream, LL_LIST* list, const char* name);

// Reads the entity at the current group (a negative code reads a group first). → its type code,
// 0 for a kind that is not read (groups skipped), -1 null stream, -2 no group could be read, -3 the
// kind's reader failed.
int16_t tg_dxfi_get_entity(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);

// Readers of the kinds: → 0 read, -1 null entity, -2 a group could not be read, -3 a count of the
// entity would pass 16 bits (the entity is then refused).
int16_t TG_DXFI_GET_POINT(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t TG_DXFI_GET_LINE(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t TG_DXFI_GET_CIRCLE(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t TG_DXFI_GET_ARC(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t TG_DXFI_GET_TRACE(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t TG_DXFI_GET_SOLID(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t TG_DXFI_GET_SHAPE(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t TG_DXFI_GET_ATTDEF(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t TG_DXFI_GET_ATTRIB(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t TG_DXFI_GET_POLYLINE(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t TG_DXFI_GET_VERTEX(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t TG_DXFI_GET_3DLINE(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t TG_DXFI_GET_3DFACE(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t TG_DXFI_GET_INSERT(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t TG_DXFI_GET_VIEWPORT(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t tg_dxfi_get_text(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t tg_dxfi_get_dimension(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t tg_dxfi_get_ellipse(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t tg_dxfi_get_spline(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t tg_dxfi_get_lwpolyline(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t tg_dxfi_get_mline(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);
int16_t tg_dxfi_get_mtext(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value);

// Applies one group shared by all entities (5, 6, 8, 38, 39, 62, 210, 220, 230) to the entity; an
// empty value or another code changes nothing. Every kind takes them, the newer ones (LWPOLYLINE,
// MLINE, MTEXT, ELLIPSE, SPLINE) included, where a kind has no field of its own for the code.
void TG_DXFI_GET_B_GROUPS(TG_ENTITY* entity, int16_t code, const char* value);
