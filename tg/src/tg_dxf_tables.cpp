/*
 * Loads the table records and block definitions of a DXF stream into the lists of a drawing area.
 * The TABLES section is read once per table kind: each pass finds the section again, and
 * TG_DXFI_LOAD_TABLES picks out one kind, whose groups go through applyRecord into the setter for
 * that record. Blocks are read in sequence, with tg_dxfi_get_entity handing back the group that
 * ended each entity. A record, entity or block belongs to this code until tg_dxf_append succeeds,
 * and is purged otherwise. Both loaders expect the stream to stand inside their section already.
 */
#include <cstdlib>
#include <cstring>

#include "tg/tg_dxf.h"
#include "tg/tg_list.h"
#include "tg/tg_services.h"
#include "tg_dxf_internal.h"
#include "tg_internal.h"
#include "tg_layer_names.h"
#include "tg_text.h"

namespace {

constexpr const char* kTablesLocation = "tg_dxfi_read_tables_section";

// The match covers length characters, so length has to equal the length of name.
struct TableKind {
    const char* name;
    size_t length;
    int16_t code;
};

// No name here is the beginning of another, so the order does not affect the prefix match. A new
// kind also needs a case in createRecord and applyRecord, and a row in the passes of
// tg_dxfi_read_tables_section.
const TableKind kTableKinds[] = {
    {"VPORT", 5, TG_TBL_VPORT},   {"LTYPE", 5, TG_TBL_LTYPE},    {"LAYER", 5, TG_TBL_LAYER},
    {"STYLE", 5, TG_TBL_STYLE},   {"VIEW", 4, TG_TBL_VIEW},      {"UCS", 3, TG_TBL_UCS},
    {"DWGMGR", 6, TG_TBL_DWGMGR}, {"APPID", 5, TG_TBL_APPID},    {"DIMSTYLE", 8, TG_TBL_DIMSTYLE},
};

// Null stands for a name that is not listed, which TG_DXFI_LOAD_TABLES answers with 4.
const TableKind* tableKind(const char* value)
{
    for (const TableKind& k : kTableKinds)
        if (tg_dxf_starts(value, k.name, k.length))
            return &k;
    return nullptr;
}

// Field setters of the table records: numbers store 0 for an empty value; texts take a copy of the
// value also when it is empty, unless the field is one that an empty value clears.
void setReal(double& field, const char* value)
{
    field = tg_dxf_real(value);
}

void setInt(int16_t& field, const char* value)
{
    field = tg_dxf_int16(value);
}

void setText(char*& field, const char* value, bool emptyIsNull = false)
{
    if (*value == '\0' && emptyIsNull) {
        tg_free_text(&field);
        return;
    }
    // The copy is made before the old text is released, so value may point into the field's own
    // text. If memory runs out the field becomes null instead of keeping the old text.
    char* copy = TG_CREATE_CHAR_ARRAY(static_cast<int16_t>(std::strlen(value)));
    if (copy)
        std::strcpy(copy, value);
    std::free(field);
    field = copy;
}

// A point's coordinates lie 10 codes apart: base 11 takes x from 11 and y from 21. False means the
// code is not part of this point, and p is unchanged.
bool setPoint2(TG_PNT_2D& p, int16_t code, int16_t base, const char* value)
{
    if (code == base)
        setReal(p.x, value);
    else if (code == base + 10)
        setReal(p.y, value);
    else
        return false;
    return true;
}

bool setPoint3(TG_PNT_3D& p, int16_t code, int16_t base, const char* value)
{
    if (code == base + 20) {
        setReal(p.z, value);
        return true;
    }
    // z was handled above at base + 20, so base 16 covers 16, 26 and 36. x and y go through a 2D
    // copy that is written back once setPoint2 has accepted the code.
    TG_PNT_2D q{p.x, p.y};
    if (!setPoint2(q, code, base, value))
        return false;
    p.x = q.x;
    p.y = q.y;
    return true;
}

void applyVport(TG_VPORT_TBL* r, int16_t c, const char* v)
{
    // The chain stops at the first point that claims the code. These bases use 10 to 17, 20 to 27,
    // 36 and 37, none of which occurs in the switch below.
    if (setPoint2(r->lower_left, c, 10, v) || setPoint2(r->upper_right, c, 11, v) ||
        setPoint2(r->view_centre, c, 12, v) || setPoint2(r->snap_base, c, 13, v) ||
        setPoint2(r->snap_spacing, c, 14, v) || setPoint2(r->grid_spacing, c, 15, v) ||
        setPoint3(r->view_direction, c, 16, v) || setPoint3(r->view_target, c, 17, v))
        return;
    switch (c) {
    case 2: setText(r->name, v); break;
    case 70: setInt(r->flags, v); break;
    case 40: setReal(r->view_height, v); break;
    case 41: setReal(r->aspect, v); break;
    case 42: setReal(r->lens, v); break;
    case 43: setReal(r->front_clip, v); break;
    case 44: setReal(r->back_clip, v); break;
    case 50: setReal(r->snap_rotation, v); break;
    case 51: setReal(r->view_twist, v); break;
    case 68: setInt(r->status, v); break;
    case 69: setInt(r->id, v); break;
    case 71: setInt(r->view_mode, v); break;
    case 72: setInt(r->circle_zoom, v); break;
    case 73: setInt(r->fast_zoom, v); break;
    case 74: setInt(r->ucs_icon, v); break;
    case 75: setInt(r->snap_on, v); break;
    case 76: setInt(r->grid_on, v); break;
    case 77: setInt(r->snap_style, v); break;
    case 78: setInt(r->snap_isopair, v); break;
    default: break;
    }
}

// → false when a dash could not be kept (its list is full or memory ran out).
bool applyLtype(TG_LTYPE_TBL* r, int16_t c, const char* v)
{
    switch (c) {
    case 2: setText(r->name, v); break;
    case 70: setInt(r->flags, v); break;
    case 3: setText(r->description, v, true); break;
    case 72: setInt(r->alignment, v); break;
    case 73: setInt(r->dash_count, v); break;
    case 40: setReal(r->length, v); break;
    case 49: {
        // The dash list is made at the first dash, if the record has none yet.
        if (!r->dashes && !(r->dashes = LL_CREATE_LIST()))
            return false;
        double* d = TG_CREATE_RNUMBER();
        if (!d)
            return false;
        *d = tg_dxf_real(v);
        // The number is ours until the list has taken it, so a refused append must free it here.
        if (!tg_dxf_append(r->dashes, d, TG_TYPE_RNUMBER)) {
            std::free(d);
            return false;
        }
        break;
    }
    default: break;
    }
    return true;
}

void applyLayer(TG_LAYER_TBL* r, int16_t c, const char* v)
{
    switch (c) {
    case 2:
        setText(r->name, v);
        // Sent once the new name is in the record; changes of the other layer fields do not send
        // it.
        tg_layer_names_changed();
        break;
    case 70: setInt(r->flags, v); break;
    case 62: setInt(r->color, v); break;
    case 6: setText(r->ltype, v, true); break;
    default: break;
    }
}

void applyStyle(TG_STYLE_TBL* r, int16_t c, const char* v)
{
    switch (c) {
    // Unlike the names of the other tables, an empty style name is stored as null, so code that
    // uses it has to allow for that.
    case 2: setText(r->name, v, true); break;
    case 70: setInt(r->flags, v); break;
    case 40: setReal(r->height, v); break;
    case 41: setReal(r->width, v); break;
    case 50: setReal(r->oblique, v); break;
    case 71: setInt(r->generation, v); break;
    case 42: setReal(r->last_height, v); break;
    case 3: setText(r->font, v, true); break;
    case 4: setText(r->bigfont, v, true); break;
    default: break;
    }
}

void applyView(TG_VIEW_TBL* r, int16_t c, const char* v)
{
    // direction takes 11, 21 and 31, target 12, 22 and 32, which keeps them clear of the codes in
    // the switch.
    if (setPoint2(r->centre, c, 10, v) || setPoint3(r->direction, c, 11, v) || setPoint3(r->target, c, 12, v))
        return;
    switch (c) {
    case 2: setText(r->name, v); break;
    case 70: setInt(r->flags, v); break;
    case 40: setReal(r->height, v); break;
    case 41: setReal(r->width, v); break;
    case 42: setReal(r->lens, v); break;
    case 43: setReal(r->front_clip, v); break;
    case 44: setReal(r->back_clip, v); break;
    case 50: setReal(r->twist, v); break;
    case 71: setInt(r->view_mode, v); break;
    default: break;
    }
}

void applyUcs(TG_UCS_TBL* r, int16_t c, const char* v)
{
    // The axes are stored as read, without being brought to unit length.
    if (setPoint3(r->origin, c, 10, v) || setPoint3(r->xaxis, c, 11, v) || setPoint3(r->yaxis, c, 12, v))
        return;
    if (c == 2)
        setText(r->name, v);
    else if (c == 70)
        setInt(r->flags, v);
}

void applyAppid(TG_APPID_TBL* r, int16_t c, const char* v)
{
    if (c == 2)
        setText(r->name, v);
    else if (c == 70)
        setInt(r->flags, v);
}

void applyDimstyle(TG_DIMSTYLE_TBL* r, int16_t c, const char* v)
{
    // The codes are grouped by type: texts 2 to 7, reals 40 to 48 and 140 to 147, integers 70 to
    // 78 and 170 to 178. An empty text is kept as an empty string, not as null.
    switch (c) {
    case 2: setText(r->name, v); break;
    case 70: setInt(r->flags, v); break;
    case 3: setText(r->dimpost, v); break;
    case 4: setText(r->dimapost, v); break;
    case 5: setText(r->dimblk, v); break;
    case 6: setText(r->dimblk1, v); break;
    case 7: setText(r->dimblk2, v); break;
    case 40: setReal(r->dimscale, v); break;
    case 41: setReal(r->dimasz, v); break;
    case 42: setReal(r->dimexo, v); break;
    case 43: setReal(r->dimdli, v); break;
    case 44: setReal(r->dimexe, v); break;
    case 45: setReal(r->dimrnd, v); break;
    case 46: setReal(r->dimdle, v); break;
    case 47: setReal(r->dimtp, v); break;
    case 48: setReal(r->dimtm, v); break;
    case 140: setReal(r->dimtxt, v); break;
    case 141: setReal(r->dimcen, v); break;
    case 142: setReal(r->dimtsz, v); break;
    case 143: setReal(r->dimaltf, v); break;
    case 144: setReal(r->dimlfac, v); break;
    case 145: setReal(r->dimtvp, v); break;
    case 146: setReal(r->dimtfac, v); break;
    case 147: setReal(r->dimgap, v); break;
    case 71: setInt(r->dimtol, v); break;
    case 72: setInt(r->dimlim, v); break;
    case 73: setInt(r->dimtih, v); break;
    case 74: setInt(r->dimtoh, v); break;
    case 75: setInt(r->dimse1, v); break;
    case 76: setInt(r->dimse2, v); break;
    case 77: setInt(r->dimtad, v); break;
    case 78: setInt(r->dimzin, v); break;
    case 170: setInt(r->dimalt, v); break;
    case 171: setInt(r->dimaltd, v); break;
    case 172: setInt(r->dimtofl, v); break;
    case 173: setInt(r->dimsah, v); break;
    case 174: setInt(r->dimtix, v); break;
    case 175: setInt(r->dimsoxd, v); break;
    case 176: setInt(r->dimclrd, v); break;
    case 177: setInt(r->dimclre, v); break;
    case 178: setInt(r->dimclrt, v); break;
    default: break;
    }
}

void* createRecord(int16_t kind)
{
    // A kind without a case, such as TG_TBL_DWGMGR, gives null, so callers must allow for having
    // no record.
    switch (kind) {
    case TG_TBL_VPORT: return TG_CREATE_VPORT_TBL();
    case TG_TBL_LTYPE: return TG_CREATE_LTYPE_TBL();
    case TG_TBL_LAYER: return TG_CREATE_LAYER_TBL();
    case TG_TBL_STYLE: return TG_CREATE_STYLE_TBL();
    case TG_TBL_VIEW: return TG_CREATE_VIEW_TBL();
    case TG_TBL_UCS: return TG_CREATE_UCS_TBL();
    case TG_TBL_APPID: return TG_CREATE_APPID_TBL();
    case TG_TBL_DIMSTYLE: return TG_CREATE_DIMSTYLE_TBL();
    default: return nullptr;
    }
}

// → false when the record refuses the group (a dash list that cannot grow).
bool applyRecord(int16_t kind, void* r, int16_t c, const char* v)
{
    // The casts rely on r having been made by createRecord for the same kind. Linetypes are the
    // one kind that can refuse a group.
    switch (kind) {
    case TG_TBL_VPORT: applyVport(static_cast<TG_VPORT_TBL*>(r), c, v); break;
    case TG_TBL_LTYPE: return applyLtype(static_cast<TG_LTYPE_TBL*>(r), c, v);
    case TG_TBL_LAYER: applyLayer(static_cast<TG_LAYER_TBL*>(r), c, v); break;
    case TG_TBL_STYLE: applyStyle(static_cast<TG_STYLE_TBL*>(r), c, v); break;
    case TG_TBL_VIEW: applyView(static_cast<TG_VIEW_TBL*>(r), c, v); break;
    case TG_TBL_UCS: applyUcs(static_cast<TG_UCS_TBL*>(r), c, v); break;
    case TG_TBL_APPID: applyAppid(static_cast<TG_APPID_TBL*>(r), c, v); break;
    case TG_TBL_DIMSTYLE: applyDimstyle(static_cast<TG_DIMSTYLE_TBL*>(r), c, v); break;
    default: break;
    }
    return true;
}

// Appends a finished record, or releases it when it is broken or the list is full.
void finishRecord(LL_LIST* list, const TableKind& kind, void* record, bool broken)
{
    // Without a record its groups were read and dropped, and there is nothing to append.
    if (!record)
        return;
    // After a successful append the list holds the record. A broken linetype is released whole
    // rather than kept with part of its dashes.
    if (broken || !tg_dxf_append(list, record, kind.code))
        tg_purge_table_record(kind.code, record);
}

// Reads the records of one table, up to its ENDTAB.
void readTableRecords(FILE* stream, LL_LIST* list, const TableKind& kind)
{
    int16_t code = 0;
    char value[TG_DXF_VALUE_SIZE];
    // Passes over what is left of the table's opening groups up to the first record. ENDTAB at
    // this point means an empty table.
    for (;;) {
        if (TG_DXFI_READ_GRPVAL(stream, &code, value) != 0)
            return;
        if (code != 0)
            continue;
        if (tg_dxf_starts(value, "ENDTAB", 6))
            return;
        if (tg_dxf_starts(value, kind.name, kind.length))
            break;
    }
    void* record = createRecord(kind.code);
    bool broken = false;
    for (;;) {
        // The file ended inside a record: that one is dropped, those appended earlier stay, and
        // the caller meets the end at its own next read.
        if (TG_DXFI_READ_GRPVAL(stream, &code, value) != 0) {
            tg_purge_table_record(kind.code, record);
            return;
        }
        // A record has no end mark of its own; the next record or ENDTAB completes it. With layers
        // A and B, the second LAYER group appends A and ENDTAB appends B.
        if (code == 0) {
            if (tg_dxf_starts(value, "ENDTAB", 6)) {
                finishRecord(list, kind, record, broken);
                return;
            }
            if (tg_dxf_starts(value, kind.name, kind.length)) {
                finishRecord(list, kind, record, broken);
                record = createRecord(kind.code);
                broken = false;
            }
            continue;
        }
        // broken stays set until the next record begins. The groups in between are still read,
        // which keeps the stream in step.
        if (record && !applyRecord(kind.code, record, code, value))
            broken = true;
    }
}

} // namespace

int16_t TG_DXFI_LOAD_TABLES(FILE* stream, LL_LIST* list, int16_t table)
{
    // Result 0 means read, 1 no stream or an early end of the file, 2 table not found, 3 an
    // unexpected 0 group, 4 an unknown table name. With table 0 the loop runs on to ENDSEC and
    // puts records of different kinds into the one list.
    if (!stream)
        return 1;
    bool read = false;
    int16_t code = 0;
    char value[TG_DXF_VALUE_SIZE];
    for (;;) {
        if (TG_DXFI_READ_GRPVAL(stream, &code, value) != 0)
            return 1;
        if (code != 0)
            continue;
        // readTableRecords consumes the ENDTAB of the table it loads, so one met here mostly
        // closes a table passed over. Looking for LAYER among LTYPE, LAYER and STYLE, the ENDTAB
        // of LTYPE is skipped because read is false, and that of STYLE ends the search.
        if (tg_dxf_starts(value, "ENDTAB", 6)) {
            if (table != 0 && read)
                break;
            continue;
        }
        if (tg_dxf_starts(value, "ENDSEC", 6))
            break;
        if (std::strcmp(value, "TABLE") == 0) {
            const TableKind* kind = nullptr;
            bool named = false;
            // The name is looked for in the two groups after TABLE, and the first group 2 decides.
            // If neither is a group 2, kind stays null and the table is passed over.
            for (int i = 0; i < 2; ++i) {
                if (TG_DXFI_READ_GRPVAL(stream, &code, value) != 0)
                    return 1;
                if (code == 2 && !named) {
                    named = true;
                    kind = tableKind(value);
                    if (!kind)
                        return 4;
                }
            }
            if (kind && (kind->code == table || table == 0)) {
                // When one table is asked for, a null list stores nothing but the table still
                // counts as read, so the call tells whether it is present.
                if (kind->code != TG_TBL_DWGMGR && list)
                    readTableRecords(stream, list, *kind);
                read = true;
            }
            continue;
        }
        // With one table wanted, the records of the tables passed over arrive here and are
        // ignored.
        if (table == 0)
            return 3;
    }
    return read ? 0 : 2;
}

int16_t tg_dxfi_read_tables_section(FILE* stream, TG_DATA_AREA* area)
{
    if (!stream || !area)
        return 1;
    struct Pass {
        int16_t code;
        LL_LIST* list;
    };
    // One pass per kind fills the lists in this order, whatever order the tables have in the file.
    const Pass passes[] = {{TG_TBL_VPORT, area->vports}, {TG_TBL_LTYPE, area->ltypes},
                           {TG_TBL_LAYER, area->layers}, {TG_TBL_STYLE, area->styles},
                           {TG_TBL_VIEW, area->views},   {TG_TBL_UCS, area->ucss},
                           {TG_TBL_APPID, area->appids}, {TG_TBL_DIMSTYLE, area->dimstyles}};
    for (const Pass& pass : passes) {
        if (TG_DXFI_FIND_TABLE_SECTION(stream, 0) != 0)
            return 1;
        switch (TG_DXFI_LOAD_TABLES(stream, pass.list, pass.code)) {
        case 1:
            // The file ended before the section did. Records loaded by earlier passes stay in
            // their lists.
            tg_report_error("ABEND", 0, kTablesLocation);
            return 1;
        case 2:
            // A drawing without one of the four basic tables gets its default record.
            if (pass.code <= TG_TBL_STYLE) {
                // The test above depends on VPORT, LTYPE, LAYER and STYLE having the lowest codes.
                // The default record is what createRecord returns, with no group applied.
                void* record = createRecord(pass.code);
                if (record && !tg_dxf_append(pass.list, record, pass.code))
                    tg_purge_table_record(pass.code, record);
            }
            break;
        // Results 3 and 4 are logged, and the remaining passes still run.
        case 3:
            tg_report_error("UNKGROUP", 0, kTablesLocation);
            break;
        case 4:
            tg_report_error("UNKTABLE", 0, kTablesLocation);
            break;
        default:
            break;
        }
    }
    return 0;
}

// ---- BLOCKS -------------------------------------------------------------------------------------

namespace {

bool endsBlock(const char* value)
{
    // A missing ENDBLK is tolerated: the end of the section closes the block too, and its group
    // stays in value for TG_DXFI_LOAD_BLOCKS to see.
    return tg_dxf_starts(value, "ENDSEC", 6) || tg_dxf_starts(value, "ENDEOF", 6) ||
           tg_dxf_starts(value, "ENDBLK", 6);
}

// Reads one block from the group after (0, BLOCK) up to its end group, which stays in code and value.
// → true when the reading may go on (the block appended or refused), false when the file ended.
bool readBlock(FILE* stream, LL_LIST* list, int16_t* code, char* value)
{
    // If no block could be made, the loop runs all the same: entities and groups are read and
    // dropped so that the stream still reaches the block's end.
    TG_BLOCK* block = TG_CREATE_BLOCK_ENT();
    if (TG_DXFI_READ_GRPVAL(stream, code, value) != 0) {
        TG_PURGE_BLOCK(block);
        return false;
    }
    bool entitiesFull = false;
    for (;;) {
        if (*code == 0) {
            if (endsBlock(value)) {
                // True is returned for a refused block as well, so callers compare list->count to
                // learn whether it was kept.
                if (block && !tg_dxf_append(list, block, TG_TYPE_BLOCK))
                    TG_PURGE_BLOCK(block);
                return true;
            }
            TG_ENTITY* entity = TG_CREATE_ENTITY();
            if (!entity) {
                // With no entity to fill, its groups are skipped and the 0 group after them is
                // examined as usual.
                if (!tg_dxf_skip_to_zero(stream, code, value)) {
                    TG_PURGE_BLOCK(block);
                    return false;
                }
                continue;
            }
            // On entry value holds the entity's type name; on return code and value hold the group
            // that ended it, such as the next entity or ENDBLK.
            int16_t type = tg_dxfi_get_entity(stream, entity, code, value);
            if (type > 0 && block && !entitiesFull) {
                // If the list cannot be made, tg_dxf_append gets null and fails just as for a full
                // list. From then on entities are read and released, and the block keeps those it
                // has.
                if (!block->entities)
                    block->entities = LL_CREATE_LIST();
                if (!tg_dxf_append(block->entities, entity, type)) {
                    entitiesFull = true;
                    TG_PURGE_ENTITY(entity);
                }
            } else {
                TG_PURGE_ENTITY(entity);
            }
            // A negative type alone does not end the block; the stream must also have ended or
            // failed.
            if (type < 0 && tg_dxf_ended(stream)) {
                TG_PURGE_BLOCK(block);
                return false;
            }
            continue;   // the group that ended the entity is examined without reading a new one
        }
        if (block) {
            // These are the block's own groups, ahead of its first entity. An empty text keeps the
            // field as it was, while an empty number is stored as 0.
            switch (*code) {
            case 1: if (*value) tg_replace_text(&block->path, value); break;
            case 2: if (*value) tg_replace_text(&block->name, value); break;
            case 3: if (*value) tg_replace_text(&block->name2, value); break;
            case 8: if (*value) tg_replace_text(&block->layer, value); break;
            case 70: block->flags = tg_dxf_int16(value); break;
            case 10: block->base.x = tg_dxf_real(value); break;
            case 20: block->base.y = tg_dxf_real(value); break;
            case 30: block->base.z = tg_dxf_real(value); break;
            default: break;
            }
        }
        if (TG_DXFI_READ_GRPVAL(stream, code, value) != 0) {
            TG_PURGE_BLOCK(block);
            return false;
        }
    }
}

bool isBlockStart(int16_t code, const char* value)
{
    // Exactly BLOCK: a BLOCK_RECORD is a table record, not a block.
    return code == 0 && tg_dxf_is(value, "BLOCK");
}

} // namespace

int16_t TG_DXFI_LOAD_BLOCKS(FILE* stream, LL_LIST* list, const char* name)
{
    if (!stream || !list)
        return 1;
    int16_t code = 0;
    char value[TG_DXF_VALUE_SIZE];
    int32_t read = 0;
    if (!name || !*name) {
        for (;;) {
            if (TG_DXFI_READ_GRPVAL(stream, &code, value) != 0)
                return 1;
            if (code == 0 && tg_dxf_starts(value, "ENDSEC", 6))
                break;
            if (!isBlockStart(code, value))
                continue;
            int16_t before = list->count;
            bool more = readBlock(stream, list, &code, value);
            if (list->count > before)
                ++read;
            // The file ended inside a block, which was dropped; blocks kept before it still make
            // the call a success.
            if (!more)
                return read ? 0 : 1;
            // A block that the section's end closed ends the section as well.
            if (tg_dxf_starts(value, "ENDSEC", 6) || tg_dxf_starts(value, "ENDEOF", 6))
                break;
        }
        return read ? 0 : 1;
    }

    // Find the position of the named block: the number of BLOCK groups up to it.
    size_t n = std::strlen(name);
    // Two passes are needed because the name comes after the BLOCK group, while readBlock must
    // start right behind that group. Counting begins where the caller left the stream, so this has
    // to be the start of the BLOCKS section, from which the second pass counts again.
    int32_t position = 0;
    bool found = false;
    while (!found) {
        if (TG_DXFI_READ_GRPVAL(stream, &code, value) != 0)
            return 1;
        if (code == 0 && tg_dxf_starts(value, "ENDSEC", 6))
            return 1;
        if (!isBlockStart(code, value))
            continue;
        ++position;
        for (;;) {
            if (TG_DXFI_READ_GRPVAL(stream, &code, value) != 0)
                return 1;
            if (code == 2 && tg_dxf_starts(value, name, n)) {
                found = true;
                break;
            }
            if (tg_dxf_starts(value, "ENDBLK", 6))
                break;
        }
    }
    if (TG_DXFI_FIND_BLOCKS_SECTION(stream, 0) != 0)
        return 1;
    int32_t seen = 0;
    for (;;) {
        if (TG_DXFI_READ_GRPVAL(stream, &code, value) != 0)
            return 1;
        // seen rises at block starts alone. For position 3 the first two make it 1 and 2, and the
        // third ends the loop with the stream where readBlock begins.
        if (isBlockStart(code, value) && ++seen == position)
            break;
    }
    int16_t before = list->count;
    // The result is not needed: a block refused or cut off by the end of the file leaves the count
    // as it was.
    readBlock(stream, list, &code, value);
    return list->count > before ? 0 : 1;
}

void tg_dxfi_read_blocks_section(FILE* stream, TG_DATA_AREA* area)
{
    if (!stream || !area || !area->blocks)
        return;
    // A file without a BLOCKS section is accepted, and the loader's result is dropped, so the
    // contents of area->blocks are the sole sign of what was read.
    if (TG_DXFI_FIND_BLOCKS_SECTION(stream, 0) == 0)
        TG_DXFI_LOAD_BLOCKS(stream, area->blocks, nullptr);
}
