/*
 * Reads the entities section of a DXF file into entity objects and widens the screen's extents by
 * those it adds. The section loop hands a new entity to the dispatcher, which finds the kind by
 * name in a table and calls its reader; a shared frame there makes the data record, lets the
 * reader fill it and attaches it only on success. One group code and value pair is passed through
 * all of this. A successful reader leaves in it the code 0 group that follows the entity, and the
 * dispatcher starts from that group, so nothing may read past it.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tg/tg_dxf.h"
#include "tg/tg_list.h"
#include "tg/tg_services.h"
#include "tg_dxf_internal.h"
#include "tg_entity_internal.h"
#include "tg_internal.h"
#include "tg_layer_names.h"
#include "tg_text.h"

namespace {

constexpr const char* kEntitiesLocation = "tg_dxfi_read_entities_section";

// Entity field setters: an empty value leaves the field alone.
void real(double& field, const char* value)
{
    // The value is dereferenced unchecked, so it must not be null. With an empty string the field
    // keeps what the record was created with or an earlier group set.
    if (*value)
        field = tg_dxf_real(value);
}

void integer(int16_t& field, const char* value)
{
    if (*value)
        field = tg_dxf_int16(value);
}

void text(char*& field, const char* value)
{
    if (*value)
        tg_replace_text(&field, value);
}

// Style group 7: an empty value names the standard style.
void style(char*& field, const char* value)
{
    tg_replace_text(&field, *value ? value : "STANDARD");
}

// Point groups base, base + 10, base + 20 (x, y, z).
bool point(TG_PNT_3D& p, int16_t code, int16_t base, const char* value)
{
    // With base 11 the codes 11, 21 and 31 set x, y and z; other codes return false so that the
    // caller can try its other fields.
    if (code == base)
        real(p.x, value);
    else if (code == base + 10)
        real(p.y, value);
    else if (code == base + 20)
        real(p.z, value);
    else
        return false;
    // Also reached when the value was empty: the group still counts as taken and is not offered to
    // the common groups.
    return true;
}

// The kind's data record, held until the entity is complete; released when it is not.
struct Pending {
    int16_t type;
    void* data;
    // Runs on every way out of readEntity once the record exists, which is why an early return in
    // a fill needs no clean-up of the record. After attach it passes a null pointer.
    ~Pending() { tg_purge_type_data(type, data); }
    // Hands ownership to the entity; clearing data keeps the destructor from releasing a record
    // the entity now holds.
    void attach(TG_ENTITY* entity)
    {
        entity->data = data;
        data = nullptr;
    }
};

// Starts a reader: reads the group after the entity name, releases the entity's old type data and
// sets its type. → 0, or -2 when no group could be read.
int16_t begin(FILE* stream, TG_ENTITY* entity, int16_t type, int16_t* code, char* value)
{
    // Read first, so that a failure here leaves the entity as it was.
    if (TG_DXFI_READ_GRPVAL(stream, code, value) != 0)
        return -2;
    // The old data goes while type still names the old kind, since a record has to be released
    // under its own type.
    TG_PURGE_ENTITY_DATA(entity);
    entity->type = type;
    return 0;
}

// The frame of every reader: checks the arguments, starts the entity, makes the kind's record by
// create (when that fails the entity's groups are passed over) and lets fill read the groups into
// it. fill → 0, -2 when a group could not be read, -3 when a part could not be held; the record is
// attached to the entity on 0 and released otherwise.
template <class Create, class Fill>
int16_t readEntity(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value, int16_t type, Create create,
                   Fill fill)
{
    // The order of the checks decides the code: a missing stream or buffer gives -2 even if the
    // entity is null too, and a null entity alone gives -1.
    if (!stream || !code || !value)
        return -2;
    if (!entity)
        return -1;
    if (int16_t rc = begin(stream, entity, type, code, value); rc != 0)
        return rc;
    auto* rec = create();
    // After a successful skip the stream stands at the next entity, so -3 lets the caller carry on
    // there; -2 says that even the skip could not be done.
    if (!rec)
        return tg_dxf_skip_to_zero(stream, code, value) ? -3 : -2;
    Pending pending{type, rec};
    if (int16_t rc = fill(rec); rc != 0)
        return rc;
    pending.attach(entity);
    return 0;
}

// The simple kinds: the record is made by create, its groups applied by apply (→ false for a group
// the kind has no field for) up to the next group with code 0.
template <class Rec, class Create, class Apply>
int16_t readSimple(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value, int16_t type, Create create,
                   Apply apply)
{
    return readEntity(stream, entity, code, value, type, create, [&](Rec* rec) {
        // On entry the pair already holds the first group after the entity name, read by begin. On
        // exit it holds the code 0 group that names the next record.
        while (*code != 0) {
            // The kind's own fields get the first chance, because a code can mean different things
            // by kind; only what apply refuses goes to the common groups. In a LINE, 10 sets the
            // start point while 8 falls through to the layer.
            if (!apply(rec, *code, value))
                TG_DXFI_GET_B_GROUPS(entity, *code, value);
            if (TG_DXFI_READ_GRPVAL(stream, code, value) != 0)
                return -2;
        }
        return 0;
    });
}

// Width carry-over of polyline vertices: two running widths, starting as the polyline's defaults.
struct RunningWidths {
    double start;
    double end;
    // Fills in the widths a vertex did not give, so the vertices must be passed in file order.
    // With defaults 1 and 1, a vertex giving 2 and 3 keeps them and makes them the running pair,
    // and a next vertex giving none gets 2 and 3.
    void apply(TG_VERTEX_ENT* v, bool has40, bool has41)
    {
        if (has40 && has41) {
            start = v->start_width;
            end = v->end_width;
        } else if (has40) {
            // A start width alone makes the segment equally wide at both ends, and that width
            // becomes the end width for a later vertex that gives none.
            v->end_width = v->start_width;
            end = v->start_width;
        } else if (has41) {
            // With an end width alone the vertex starts at the running start width. The end width
            // then becomes both running widths: running start 2 and a given end of 6 store 2 and
            // 6, and a following vertex without widths gets 6 and 6.
            v->start_width = start;
            start = end = v->end_width;
        } else {
            v->start_width = start;
            v->end_width = end;
        }
    }
};

// The two flags record that a width group was present, even one with an empty value, since the
// record alone cannot tell a given width from a created one.
bool applyVertex(TG_VERTEX_ENT* r, int16_t c, const char* v, bool* has40, bool* has41)
{
    if (point(r->point, c, 10, v))
        return true;
    switch (c) {
    case 40: real(r->start_width, v); *has40 = true; return true;
    case 41: real(r->end_width, v); *has41 = true; return true;
    case 42: real(r->bulge, v); return true;
    case 70: integer(r->flags, v); return true;
    case 50: real(r->tangent, v); return true;
    case 71: integer(r->face[0], v); return true;
    case 72: integer(r->face[1], v); return true;
    case 73: integer(r->face[2], v); return true;
    case 74: integer(r->face[3], v); return true;
    default: return false;
    }
}

// A VERTEX, noting whether it had its own widths.
int16_t readVertex(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value, bool* has40, bool* has41)
{
    *has40 = *has41 = false;
    return readSimple<TG_VERTEX_ENT>(stream, entity, code, value, TG_VERTEX, TG_CREATE_VERTEX_ENT,
                                     [&](TG_VERTEX_ENT* r, int16_t c, const char* v) {
                                         return applyVertex(r, c, v, has40, has41);
                                     });
}

// A new VERTEX entity at (x, y, z), or null.
TG_ENTITY* newVertex(double x, double y, double z)
{
    TG_ENTITY* e = TG_CREATE_ENTITY();
    // The record is tried only when the entity exists, so a null v covers both failures; in the
    // first case the purge is called with null.
    TG_VERTEX_ENT* v = e ? TG_CREATE_VERTEX_ENT() : nullptr;
    if (!v) {
        TG_PURGE_ENTITY(e);
        return nullptr;
    }
    v->point = {x, y, z};
    e->type = TG_VERTEX;
    e->data = v;
    return e;
}

// Appends a vertex entity to a polyline's list; a vertex that cannot be held is released.
bool appendVertex(TG_POLYLINE_ENT* poly, TG_ENTITY* vertex)
{
    // Takes ownership of the vertex whatever the result, so the caller must not touch it after a
    // false. A null vertex also gives false, which lets a failed newVertex be passed straight in.
    if (vertex && tg_dxf_append(poly->vertices, vertex, TG_VERTEX))
        return true;
    TG_PURGE_ENTITY(vertex);
    return false;
}

// A polyline record with its (empty) vertex list, or null.
TG_POLYLINE_ENT* createPolylineWithList()
{
    // Made for the readers that append vertices without checking for a list; TG_DXFI_GET_POLYLINE
    // instead makes its list when the first VERTEX turns up.
    TG_POLYLINE_ENT* poly = TG_CREATE_POLYLINE_ENT();
    if (poly && !(poly->vertices = LL_CREATE_LIST())) {
        // The record is not yet in a Pending, so it has to be released here by hand.
        tg_purge_type_data(TG_POLYLINE, poly);
        poly = nullptr;
    }
    return poly;
}

// Insertion point from 10, 20, 30 and alignment point from 11, 21, 31. Vertical justification is
// group 73 here, unlike in applyAttribute.
bool applyText(TG_TEXT_ENT* r, int16_t c, const char* v)
{
    if (point(r->insert, c, 10, v) || point(r->align, c, 11, v))
        return true;
    switch (c) {
    case 40: real(r->height, v); return true;
    case 1: text(r->text, v); return true;
    case 50: real(r->rotation, v); return true;
    case 41: real(r->width, v); return true;
    case 51: real(r->oblique, v); return true;
    case 7: style(r->style, v); return true;
    case 71: integer(r->generation, v); return true;
    case 72: integer(r->hjust, v); return true;
    case 73: integer(r->vjust, v); return true;
    default: return false;
    }
}

// Shared by ATTDEF and ATTRIB, whose records have these fields under the same names. Group 73 is
// the field length here, so vertical justification moves to 74; the TEXT mapping cannot be reused.
template <class Att>
bool applyAttribute(Att* r, int16_t c, const char* v)
{
    if (point(r->insert, c, 10, v) || point(r->align, c, 11, v))
        return true;
    switch (c) {
    case 40: real(r->height, v); return true;
    case 1: text(r->value, v); return true;
    case 2: text(r->tag, v); return true;
    case 70: integer(r->flags, v); return true;
    case 73: integer(r->length, v); return true;
    case 50: real(r->rotation, v); return true;
    case 41: real(r->width, v); return true;
    case 51: real(r->oblique, v); return true;
    case 7: style(r->style, v); return true;
    case 71: integer(r->generation, v); return true;
    case 72: integer(r->hjust, v); return true;
    case 74: integer(r->vjust, v); return true;
    default: return false;
    }
}

// The MTEXT text filter: alignment escapes set the vertical justification, three symbol escapes
// become the kernel's special text codes, other Unicode escapes are dropped; everything else is kept.
// The text is kept to the kernel's 16-bit text length.
constexpr size_t kMaxText = INT16_MAX;

// Reads four characters without looking for the end of the string, so the caller must know they
// are there. Only p is folded to upper case; code has to be upper case already, as in "00b0"
// matching "00B0".
bool hexIs(const char* p, const char* code)
{
    for (int i = 0; i < 4; ++i) {
        char a = p[i];
        if (a >= 'a' && a <= 'f')
            a = static_cast<char>(a - 'a' + 'A');
        if (a != code[i])
            return false;
    }
    return true;
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Appends one group's text to what earlier groups left in out, so a long text is built up over
// several calls.
void appendMtext(TG_TEXT_ENT* r, std::string_view chunk, std::string& out)
{
    size_t n = chunk.size();
    for (size_t i = 0; i < n && out.size() < kMaxText; ++i) {
        char c = chunk[i];
        // A backslash at the very end of the chunk, or one before a letter not handled here, is
        // copied like any character. "\P" therefore stays in the text, where tg_draw_text turns it
        // into a line break if there is a box width.
        if (c == '\\' && i + 1 < n) {
            char k = chunk[i + 1];
            if (k == '\\') {   // a literal backslash: kept, and not the start of an escape
                out += "\\\\";
                ++i;
                continue;
            }
            // Matches forms such as "\A1;". The digit is stored plus one, so 0, 1 and 2 become
            // justification 1, 2 and 3, and the fourth character is stepped over whatever it is.
            if (k == 'A' && i + 3 < n && chunk[i + 2] >= '0' && chunk[i + 2] <= '9') {
                r->vjust = static_cast<int16_t>(chunk[i + 2] - '0' + 1);
                i += 3;
                continue;
            }
            // Needs all seven characters, as in "\U+00B0", with four hex digits; anything shorter
            // or malformed is kept as plain text.
            if (k == 'U' && i + 6 < n && chunk[i + 2] == '+' && isHex(chunk[i + 3]) && isHex(chunk[i + 4]) &&
                isHex(chunk[i + 5]) && isHex(chunk[i + 6])) {
                const char* hex = chunk.data() + i + 3;
                if (hexIs(hex, "2205"))
                    out += "%%c";
                else if (hexIs(hex, "00B0"))
                    out += "%%d";
                else if (hexIs(hex, "00B1"))
                    out += "%%p";
                // Six here and one from the loop step over the seven characters, whether or not a
                // symbol was written.
                i += 6;
                continue;
            }
        }
        out += c;
    }
    // A symbol adds three characters at once and "\\" two, so the loop can overshoot: from 32766 a
    // symbol gives 32769, cut back to 32767.
    if (out.size() > kMaxText)
        out.resize(kMaxText);
}

void attachment(TG_TEXT_ENT* r, int16_t a)
{
    // Attachment points run row by row from 1 to 9. The first number is the horizontal
    // justification (0, 1, 2 along a row), the second the vertical one (3, 2, 1 down the rows): 1
    // gives 0 and 3, 5 gives 1 and 2, 9 gives 2 and 1. Other numbers change nothing.
    static const int16_t kJust[9][2] = {{0, 3}, {1, 3}, {2, 3}, {0, 2}, {1, 2}, {2, 2}, {0, 1}, {1, 1}, {2, 1}};
    if (a >= 1 && a <= 9) {
        r->hjust = kJust[a - 1][0];
        r->vjust = kJust[a - 1][1];
    }
}

// True for the name of a VERTEX record, not of a polyline: it tells the polyline reader whether
// another vertex follows.
bool isPolyline(const char* value)
{
    return tg_dxf_starts(value, "VERTEX", 6);
}

// Minima are in box[0] to box[2] and maxima in box[3] to box[5], with axis 0, 1 or 2. Both sides
// are tested, since the first value has to replace both starting bounds.
void widen(double* box, double v, int axis)
{
    box[axis] = TG_RMIN(v, box[axis]);
    box[axis + 3] = TG_RMAX(v, box[axis + 3]);
}

void widenXY(double* box, double x, double y)
{
    widen(box, x, 0);
    widen(box, y, 1);
}

// Works on the coordinates as stored in the record, without applying the extrusion. Kinds without
// a case, such as arcs, inserts and splines, leave the box alone. Only the four-cornered kinds
// widen z, so without them the z bounds keep their starting values.
void widenExtents(double* box, const TG_ENTITY* e)
{
    switch (e->type) {
    case TG_POINT: {
        auto* p = static_cast<const TG_PNT_ENT*>(e->data);
        widenXY(box, p->point.x, p->point.y);
        break;
    }
    case TG_LINE:
    case TG_3DLINE: {
        auto* l = static_cast<const TG_LINE_ENT*>(e->data);
        widenXY(box, l->start.x, l->start.y);
        widenXY(box, l->end.x, l->end.y);
        break;
    }
    case TG_CIRCLE: {
        auto* c = static_cast<const TG_CIRCLE_ENT*>(e->data);
        // Two opposite corners of the enclosing square are enough: centre (5, 5) with radius 2
        // adds (3, 3) and (7, 7).
        widenXY(box, c->centre.x - c->radius, c->centre.y - c->radius);
        widenXY(box, c->centre.x + c->radius, c->centre.y + c->radius);
        break;
    }
    case TG_TEXT: {
        auto* t = static_cast<const TG_TEXT_ENT*>(e->data);
        // Only the insertion point counts, not the room the characters take.
        widenXY(box, t->insert.x, t->insert.y);
        break;
    }
    case TG_POLYLINE: {
        auto* p = static_cast<const TG_POLYLINE_ENT*>(e->data);
        // The list is null for a polyline that was followed by no VERTEX. Vertex points alone are
        // counted, so an arc bulging past them does not widen the box.
        if (p->vertices)
            for (LL_ITEM* it = p->vertices->head; it; it = it->next) {
                auto* v = static_cast<const TG_VERTEX_ENT*>(static_cast<TG_ENTITY*>(it->data)->data);
                if (v)
                    widenXY(box, v->point.x, v->point.y);
            }
        break;
    }
    case TG_TRACE:
    case TG_SOLID:
    case TG_3DFACE: {
        // SOLID and 3DFACE records begin with the same four corners.
        auto* s = static_cast<const TG_SOLID_ENT*>(e->data);
        for (const TG_PNT_3D& c : s->corner) {
            widen(box, c.x, 0);
            widen(box, c.y, 1);
            widen(box, c.z, 2);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

// ---- Common groups -----------------------------------------------------------------------------

void TG_DXFI_GET_B_GROUPS(TG_ENTITY* entity, int16_t code, const char* value)
{
    // An empty value is ignored, so the entity keeps its present setting.
    if (!entity || !value || !*value)
        return;
    // The fallback for groups a kind's reader does not take itself; codes not listed here are
    // dropped without an error. The extrusion arrives one component at a time, so it is complete
    // only after 210, 220 and 230.
    switch (code) {
    case 5: tg_replace_text(&entity->handle, value); break;
    case 6: tg_replace_text(&entity->ltype, value); break;
    case 8: tg_replace_entity_layer(entity, value); break;
    case 38: entity->elevation = tg_dxf_real(value); break;
    case 39: entity->thickness = tg_dxf_real(value); break;
    case 62: entity->color = tg_dxf_int16(value); break;
    case 210: entity->extrusion[0] = tg_dxf_real(value); break;
    case 220: entity->extrusion[1] = tg_dxf_real(value); break;
    case 230: entity->extrusion[2] = tg_dxf_real(value); break;
    default: break;
    }
}

// ---- Simple kinds --------------------------------------------------------------------------------

int16_t TG_DXFI_GET_POINT(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    return readSimple<TG_PNT_ENT>(stream, entity, code, value, TG_POINT, TG_CREATE_PNT_ENT,
                                  [](TG_PNT_ENT* r, int16_t c, const char* v) {
                                      if (point(r->point, c, 10, v))
                                          return true;
                                      // Group 50 is the one extra field of a point; everything
                                      // else is left to the common groups.
                                      if (c != 50)
                                          return false;
                                      real(r->angle, v);
                                      return true;
                                  });
}

namespace {
// Serves LINE and 3DLINE, which share a record type. The two code sets do not overlap, so at most
// one of the calls takes a group.
bool applyLine(TG_LINE_ENT* r, int16_t c, const char* v)
{
    return point(r->start, c, 10, v) || point(r->end, c, 11, v);
}

// Corner i takes the codes 10 + i, 20 + i and 30 + i, so the third corner (i = 2) is read from 12,
// 22 and 32.
bool applySolid(TG_SOLID_ENT* r, int16_t c, const char* v)
{
    for (int i = 0; i < 4; ++i)
        if (point(r->corner[i], c, static_cast<int16_t>(10 + i), v))
            return true;
    return false;
}
} // namespace

int16_t TG_DXFI_GET_LINE(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    return readSimple<TG_LINE_ENT>(stream, entity, code, value, TG_LINE, TG_CREATE_LINE_ENT,
                                   applyLine);
}

int16_t TG_DXFI_GET_3DLINE(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    // Differs from LINE only in its type and create function; the type decides how the record is
    // released later.
    return readSimple<TG_LINE_ENT>(stream, entity, code, value, TG_3DLINE, TG_CREATE_3DLINE_ENT,
                                   applyLine);
}

int16_t TG_DXFI_GET_CIRCLE(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    return readSimple<TG_CIRCLE_ENT>(stream, entity, code, value, TG_CIRCLE, TG_CREATE_CIRCLE_ENT,
                                     [](TG_CIRCLE_ENT* r, int16_t c, const char* v) {
                                         if (point(r->centre, c, 10, v))
                                             return true;
                                         if (c != 40)
                                             return false;
                                         real(r->radius, v);
                                         return true;
                                     });
}

int16_t TG_DXFI_GET_ARC(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    return readSimple<TG_ARC_ENT>(stream, entity, code, value, TG_ARC, TG_CREATE_ARC_ENT,
                                  [](TG_ARC_ENT* r, int16_t c, const char* v) {
                                      if (point(r->centre, c, 10, v))
                                          return true;
                                      // Both angles are stored as read, with no conversion or
                                      // ordering.
                                      switch (c) {
                                      case 40: real(r->radius, v); return true;
                                      case 50: real(r->start, v); return true;
                                      case 51: real(r->end, v); return true;
                                      default: return false;
                                      }
                                  });
}

int16_t TG_DXFI_GET_TRACE(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    return readSimple<TG_SOLID_ENT>(stream, entity, code, value, TG_TRACE, TG_CREATE_TRACE_ENT,
                                    applySolid);
}

int16_t TG_DXFI_GET_SOLID(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    return readSimple<TG_SOLID_ENT>(stream, entity, code, value, TG_SOLID, TG_CREATE_SOLID_ENT,
                                    applySolid);
}

int16_t TG_DXFI_GET_3DFACE(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    return readSimple<TG_3DFACE_ENT>(stream, entity, code, value, TG_3DFACE, TG_CREATE_3DFACE_ENT,
                                     [](TG_3DFACE_ENT* r, int16_t c, const char* v) {
                                         // Same corner codes as applySolid, but on another record
                                         // type and with the flags of group 70 besides.
                                         for (int i = 0; i < 4; ++i)
                                             if (point(r->corner[i], c, static_cast<int16_t>(10 + i), v))
                                                 return true;
                                         if (c != 70)
                                             return false;
                                         integer(r->flags, v);
                                         return true;
                                     });
}

int16_t tg_dxfi_get_text(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    return readSimple<TG_TEXT_ENT>(stream, entity, code, value, TG_TEXT, tg_create_text, applyText);
}

int16_t TG_DXFI_GET_SHAPE(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    return readSimple<TG_SHAPE_ENT>(stream, entity, code, value, TG_SHAPE, TG_CREATE_SHAPE_ENT,
                                    [](TG_SHAPE_ENT* r, int16_t c, const char* v) {
                                        if (point(r->insert, c, 10, v))
                                            return true;
                                        switch (c) {
                                        case 40: real(r->size, v); return true;
                                        // TG_DRAW_SHAPE_ENTITY looks this name up among the font's
                                        // shape names; an entity left without one is not drawn.
                                        case 2: text(r->name, v); return true;
                                        case 50: real(r->rotation, v); return true;
                                        case 41: real(r->xscale, v); return true;
                                        case 51: real(r->oblique, v); return true;
                                        default: return false;
                                        }
                                    });
}

int16_t TG_DXFI_GET_ATTDEF(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    return readSimple<TG_ATTDEF_ENT>(stream, entity, code, value, TG_ATTDEF, TG_CREATE_ATTDEF_ENT,
                                     [](TG_ATTDEF_ENT* r, int16_t c, const char* v) {
                                         // The prompt is the one field that an ATTRIB lacks, so it
                                         // is taken here before the shared groups.
                                         if (c == 3) {
                                             text(r->prompt, v);
                                             return true;
                                         }
                                         return applyAttribute(r, c, v);
                                     });
}

// Called through the kind table for an ATTRIB on its own and directly by TG_DXFI_GET_INSERT for
// those that follow an insert.
int16_t TG_DXFI_GET_ATTRIB(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    return readSimple<TG_ATTRIB_ENT>(stream, entity, code, value, TG_ATTRIB, TG_CREATE_ATTRIB_ENT,
                                     applyAttribute<TG_ATTRIB_ENT>);
}

int16_t TG_DXFI_GET_VERTEX(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    // A VERTEX outside a polyline has no neighbours to inherit widths from, so the two flags are
    // not used.
    bool has40 = false, has41 = false;
    return readVertex(stream, entity, code, value, &has40, &has41);
}

int16_t tg_dxfi_get_dimension(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    return readSimple<TG_DIM_ENT>(stream, entity, code, value, TG_DIMENSION, TG_CREATE_DIM_ENT,
                                  [](TG_DIM_ENT* r, int16_t c, const char* v) {
                                      if (point(r->defpoint, c, 10, v) || point(r->textmid, c, 11, v) ||
                                          point(r->clone, c, 12, v))
                                          return true;
                                      // The four definition points follow on from base 13: def[0]
                                      // takes 13, 23, 33 and def[3] takes 16, 26, 36.
                                      for (int i = 0; i < 4; ++i)
                                          if (point(r->def[i], c, static_cast<int16_t>(13 + i), v))
                                              return true;
                                      switch (c) {
                                      case 1: text(r->text, v); return true;
                                      case 2: text(r->block, v); return true;
                                      case 3: text(r->style, v); return true;
                                      case 40: real(r->leader, v); return true;
                                      // Group 1 wins in either order: after it, 42 finds a text
                                      // and does nothing; before it, 42 stores "12.5", say, and
                                      // group 1 replaces that.
                                      case 42:
                                          // The measurement stands in for a missing text.
                                          if (!r->text)
                                              text(r->text, v);
                                          return true;
                                      case 50: real(r->rotation, v); return true;
                                      case 51: real(r->hdir, v); return true;
                                      case 52: real(r->oblique, v); return true;
                                      case 53: real(r->text_rotation, v); return true;
                                      case 70: integer(r->dimtype, v); return true;
                                      default: return false;
                                      }
                                  });
}

int16_t tg_dxfi_get_ellipse(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    return readSimple<TG_ELLIPSE_ENT>(stream, entity, code, value, TG_ELLIPSE,
                                      tg_create_ellipse, [](TG_ELLIPSE_ENT* r, int16_t c, const char* v) {
                                          // The second point, from 11, 21 and 31, is stored as
                                          // read and not added to the centre.
                                          if (point(r->centre, c, 10, v) || point(r->major, c, 11, v))
                                              return true;
                                          switch (c) {
                                          case 40: real(r->ratio, v); return true;
                                          case 41: real(r->start, v); return true;
                                          case 42: real(r->end, v); return true;
                                          default: return false;
                                          }
                                      });
}

// ---- Kinds with lists ----------------------------------------------------------------------------

int16_t TG_DXFI_GET_POLYLINE(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    // Control passes through the polyline's own groups first and then through the VERTEX records
    // that follow. Whether vertices are read depends on the next record's name; the value of group
    // 66 is kept but not consulted.
    return readEntity(stream, entity, code, value, TG_POLYLINE, TG_CREATE_POLYLINE_ENT, [&](TG_POLYLINE_ENT* poly) {
        // Once refused is set the result is -3, but reading goes on so that the stream still ends
        // at the next entity rather than amid the vertices.
        bool hasStart = false, hasEnd = false, refused = false;
        for (;;) {
            if (*code != 0) {
                if (!point(poly->elevation, *code, 10, value)) {
                    switch (*code) {
                    case 66: integer(poly->follow, value); break;
                    case 70: integer(poly->flags, value); break;
                    case 40: real(poly->start_width, value); hasStart = true; break;
                    case 41: real(poly->end_width, value); hasEnd = true; break;
                    case 71: integer(poly->m_count, value); break;
                    case 72: integer(poly->n_count, value); break;
                    case 73: integer(poly->m_density, value); break;
                    case 74: integer(poly->n_density, value); break;
                    case 75: integer(poly->curve_type, value); break;
                    default: TG_DXFI_GET_B_GROUPS(entity, *code, value); break;
                    }
                }
                if (TG_DXFI_READ_GRPVAL(stream, code, value) != 0)
                    return -2;
                continue;
            }
            // Any record other than VERTEX ends the polyline here, which then has no vertex list
            // at all.
            if (!isPolyline(value))
                break;
            // The vertices, up to SEQEND or another entity.
            if (!poly->vertices) {
                // A default start width without an end width means a constant width: 40 = 2 with
                // no 41 gives 2 and 2. This must come before the running widths are set up from
                // the pair.
                if (hasStart && !hasEnd)
                    poly->end_width = poly->start_width;
                poly->vertices = LL_CREATE_LIST();
                if (!poly->vertices)
                    refused = true;
            }
            RunningWidths widths{poly->start_width, poly->end_width};
            // Each pass consumes one VERTEX and leaves the next record's name in the pair. The
            // loop ends at SEQEND without consuming it; the kind table has no such name, so the
            // dispatcher then passes over it.
            while (*code == 0 && isPolyline(value)) {
                TG_ENTITY* vertex = TG_CREATE_ENTITY();
                if (!vertex) {
                    refused = true;
                    if (!tg_dxf_skip_to_zero(stream, code, value))
                        return -2;
                    continue;
                }
                bool has40 = false, has41 = false;
                // A -2 means the stream itself failed and ends everything. Any other error lost
                // just this vertex, with the pair already at the next record.
                int16_t rc = readVertex(stream, vertex, code, value, &has40, &has41);
                if (rc != 0) {
                    TG_PURGE_ENTITY(vertex);
                    if (rc == -2)
                        return -2;
                    refused = true;
                    continue;
                }
                // Applied before the refused test, while the vertex still exists; its widths may
                // be what the following vertices inherit.
                widths.apply(static_cast<TG_VERTEX_ENT*>(vertex->data), has40, has41);
                if (refused)
                    TG_PURGE_ENTITY(vertex);
                else if (!appendVertex(poly, vertex))
                    refused = true;
            }
            break;
        }
        return refused ? -3 : 0;
    });
}

int16_t TG_DXFI_GET_INSERT(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    // The outer loop takes the insert's groups, then any attributes, then the groups of a SEQEND,
    // and leaves at the first code 0 group that is neither an ATTRIB nor follows one as SEQEND. As
    // with polylines, group 66 is stored but does not decide whether attributes are read.
    return readEntity(stream, entity, code, value, TG_INSERT, TG_CREATE_INSERT_ENT, [&](TG_INSERT_ENT* ins) {
        bool refused = false;
        for (;;) {
            if (*code != 0) {
                if (!point(ins->insert, *code, 10, value)) {
                    switch (*code) {
                    case 66: integer(ins->follow, value); break;
                    case 2: text(ins->block, value); break;
                    case 41: real(ins->xscale, value); break;
                    case 42: real(ins->yscale, value); break;
                    case 43: real(ins->zscale, value); break;
                    case 50: real(ins->rotation, value); break;
                    case 70: integer(ins->columns, value); break;
                    case 71: integer(ins->rows, value); break;
                    case 44: real(ins->column_spacing, value); break;
                    case 45: real(ins->row_spacing, value); break;
                    default: TG_DXFI_GET_B_GROUPS(entity, *code, value); break;
                    }
                }
                if (TG_DXFI_READ_GRPVAL(stream, code, value) != 0)
                    return -2;
                continue;
            }
            if (!tg_dxf_starts(value, "ATTRIB", 6))
                break;
            // The list is made only when a first attribute is met, so it stays null for a plain
            // insert.
            if (!ins->attribs && !(ins->attribs = LL_CREATE_LIST()))
                refused = true;
            while (*code == 0 && tg_dxf_starts(value, "ATTRIB", 6)) {
                TG_ENTITY* att = TG_CREATE_ENTITY();
                if (!att) {
                    refused = true;
                    if (!tg_dxf_skip_to_zero(stream, code, value))
                        return -2;
                    continue;
                }
                int16_t rc = TG_DXFI_GET_ATTRIB(stream, att, code, value);
                if (rc != 0) {
                    TG_PURGE_ENTITY(att);
                    if (rc == -2)
                        return -2;
                    refused = true;
                    continue;
                }
                // Without a list, or after a failed append, later attributes are still read to
                // move the stream on, but are released at once. An appended one belongs to the
                // list.
                if (refused || !tg_dxf_append(ins->attribs, att, TG_ATTRIB)) {
                    TG_PURGE_ENTITY(att);
                    refused = true;
                }
            }
            // The groups of the SEQEND record (its handle and layer) also go to the insert; any other
            // entity that ended the attributes starts on its own.
            if (!tg_dxf_starts(value, "SEQEND", 6))
                break;
            // Moves past the SEQEND name so that the top of the outer loop sees that record's
            // groups; the code 0 group after them is tested like the first one.
            if (TG_DXFI_READ_GRPVAL(stream, code, value) != 0)
                return -2;
        }
        return refused ? -3 : 0;
    });
}

int16_t TG_DXFI_GET_VIEWPORT(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    return readEntity(stream, entity, code, value, TG_VIEWPORT, TG_CREATE_VIEWPORT_ENT, [&](TG_VIEWPORT_ENT* vp) {
        // The groups 1010, 1040 and 1070 repeat with the same code, so only their position tells
        // which field they fill. Each counter holds how many of its kind have been seen.
        int points1010 = 0, reals1040 = 0, ints1070 = 0;
        // The point that the coming 1020 and 1030 groups belong to; null before the first 1010 and
        // after a third.
        TG_PNT_3D* xpoint = nullptr;
        bool refused = false;
        while (*code != 0) {
            if (*code == 1003) {
                // A run of frozen layer names; the group that ends it is not looked at further, unless
                // it ends the entity.
                while (*code == 1003) {
                    if (!vp->frozen && !(vp->frozen = LL_CREATE_LIST()))
                        refused = true;
                    // The value buffer is overwritten by the next read, so the list needs its own
                    // copy of the name. The copy belongs to the list once appended and is freed
                    // here if that fails.
                    char* name = refused ? nullptr : tg_copy_text(value);
                    if (name && !tg_dxf_append(vp->frozen, name, TG_TYPE_TEXT)) {
                        std::free(name);
                        refused = true;
                    }
                    if (TG_DXFI_READ_GRPVAL(stream, code, value) != 0)
                        return -2;
                }
                if (*code == 0)
                    break;
            } else if (!point(vp->centre, *code, 10, value)) {
                switch (*code) {
                case 40: real(vp->width, value); break;
                case 41: real(vp->height, value); break;
                case 68: integer(vp->status, value); break;
                case 69: integer(vp->id, value); break;
                // Cuts the value to four characters. strncpy writes no terminator for a longer
                // one, so it is added by hand; the same holds for the six characters of group
                // 1000.
                case 1001: std::strncpy(vp->app, value, 4); vp->app[4] = '\0'; break;
                case 1000: std::strncpy(vp->xname, value, 6); vp->xname[6] = '\0'; break;
                case 1010:
                    ++points1010;
                    // The first 1010 starts the target and the second the direction; further ones
                    // set the pointer to null so that their y and z do not overwrite the
                    // direction.
                    xpoint = points1010 == 1 ? &vp->target : points1010 == 2 ? &vp->direction : nullptr;
                    if (points1010 > 2)
                        points1010 = 3;
                    if (xpoint)
                        real(xpoint->x, value);
                    break;
                case 1020: if (xpoint) real(xpoint->y, value); break;
                case 1030: if (xpoint) real(xpoint->z, value); break;
                case 1040:
                    // The first seven reals fill reals1 and the next seven reals2, so the tenth
                    // (index 9) lands in reals2[2]. Later ones are ignored, and the counter stops
                    // at 14.
                    if (reals1040 < 7)
                        real(vp->reals1[reals1040], value);
                    else if (reals1040 < 14)
                        real(vp->reals2[reals1040 - 7], value);
                    if (reals1040 < 14)
                        ++reals1040;
                    break;
                case 1070:
                    // The first integer is xversion, the second to ninth fill ints[0] to ints[7],
                    // and the tenth is hidden. Stopping the counter at 10 keeps the rest out.
                    if (ints1070 == 0)
                        integer(vp->xversion, value);
                    else if (ints1070 <= 8)
                        integer(vp->ints[ints1070 - 1], value);
                    else if (ints1070 == 9)
                        integer(vp->hidden, value);
                    if (ints1070 < 10)
                        ++ints1070;
                    break;
                default: TG_DXFI_GET_B_GROUPS(entity, *code, value); break;
                }
            }
            if (TG_DXFI_READ_GRPVAL(stream, code, value) != 0)
                return -2;
        }
        return refused ? -3 : 0;
    });
}

int16_t tg_dxfi_get_spline(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    return readEntity(stream, entity, code, value, TG_SPLINE, tg_create_spline, [&](TG_SPLINE_ENT* sp) {
        // A point arrives as three separate groups, so x and y wait here until the z group
        // completes it. Control and fit points have their own pair.
        double cx = 0, cy = 0, fx = 0, fy = 0;
        int32_t knotIndex = 0;
        bool refused = false;
        auto addPoint = [&](LL_LIST* list, double x, double y, const char* v) {
            TG_POLY_3D* p = TG_CREATE_POLY_3D();
            if (!p) {
                refused = true;
                return;
            }
            // Points are numbered from 1 by the present length of the list: the third one added
            // finds a count of 2 and gets 3.
            TG_SET_POLY_3D(x, y, tg_dxf_real(v), static_cast<int16_t>(list->count + 1), p);
            if (!tg_dxf_append(list, p, TG_TYPE_POLY_3D)) {
                std::free(p);
                refused = true;
            }
        };
        auto addNumber = [&](LL_LIST* list, const char* v) {
            // Each number is allocated on its own and belongs to the list once appended; a refused
            // one is freed here.
            double* d = TG_CREATE_RNUMBER();
            if (!d) {
                refused = true;
                return;
            }
            *d = tg_dxf_real(v);
            if (!tg_dxf_append(list, d, TG_TYPE_RNUMBER)) {
                std::free(d);
                refused = true;
            }
        };
        while (*code != 0) {
            switch (*code) {
            case 70: integer(sp->flags, value); break;
            case 71: integer(sp->degree, value); break;
            // Has to come before the knots in the file, since group 40 compares its position with
            // this count.
            case 72: integer(sp->knot_count, value); break;
            case 73: integer(sp->control_count, value); break;
            case 74: integer(sp->fit_count, value); break;
            case 10: real(cx, value); break;
            case 20: real(cy, value); break;
            case 30: if (!refused) addPoint(sp->control, cx, cy, value); break;
            case 11: real(fx, value); break;
            case 21: real(fy, value); break;
            case 31: if (!refused) addPoint(sp->fit, fx, fy, value); break;
            case 40:
                // The first knot is not kept, nor any past the knot count.
                if (knotIndex >= 1 && knotIndex < sp->knot_count && !refused)
                    addNumber(sp->knots, value);
                // Counts every knot group, kept or not, because the test goes by position in the
                // file. The cap is enough, as knot_count is itself a 16-bit number.
                if (knotIndex < INT16_MAX)
                    ++knotIndex;
                break;
            case 41: if (!refused) addNumber(sp->weights, value); break;
            default:
                TG_DXFI_GET_B_GROUPS(entity, *code, value);
                break;
            }
            if (TG_DXFI_READ_GRPVAL(stream, code, value) != 0)
                return -2;
        }
        if (refused)
            return -3;
        // Done after the loop because the knot test needs the count as the file gave it. 8 becomes
        // 6, and counts below 2 become 0 rather than negative.
        sp->knot_count = static_cast<int16_t>(sp->knot_count >= 2 ? sp->knot_count - 2 : 0);
        return 0;
    });
}

int16_t tg_dxfi_get_lwpolyline(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    return readEntity(stream, entity, code, value, TG_POLYLINE, createPolylineWithList, [&](TG_POLYLINE_ENT* poly) {
        // The vertex being read stays outside the list until its last group is known, which is
        // when the next group 10 or the end of the entity arrives. Until then this function owns
        // it; cv is its record.
        TG_ENTITY* current = nullptr;
        TG_VERTEX_ENT* cv = nullptr;
        bool has40 = false, has41 = false, refused = false;
        RunningWidths widths{0, 0};
        // Settles the widths of the vertex being read and hands it to the list; does nothing when
        // there is none, so it can be called before the first vertex.
        auto complete = [&]() {
            if (!current)
                return;
            // The defaults are taken when the first vertex is finished, not at the start, so a
            // group 43 read by then counts: 43 = 0.5 gives 0.5 and 0.5 to vertices without widths
            // of their own.
            if (poly->vertices->count == 0)
                widths = {poly->start_width, poly->end_width};
            widths.apply(cv, has40, has41);
            if (refused)
                TG_PURGE_ENTITY(current);
            else if (!appendVertex(poly, current))
                refused = true;
            // Ownership has passed to the list, or the vertex is gone; a pointer left here would
            // be purged a second time if a later read failed.
            current = nullptr;
            cv = nullptr;
        };
        while (*code != 0) {
            switch (*code) {
            case 10:
                complete();
                // Starts with y and z at 0; a group 20 fills in y afterwards. If no vertex can be
                // made, cv is null and the groups meant for it are ignored.
                current = newVertex(tg_dxf_real(value), 0, 0);
                if (!current)
                    refused = true;
                cv = current ? static_cast<TG_VERTEX_ENT*>(current->data) : nullptr;
                has40 = has41 = false;
                break;
            case 20: if (cv) real(cv->point.y, value); break;
            case 38: if (cv) real(cv->point.z, value); break;
            case 40: if (cv) { real(cv->start_width, value); has40 = true; } break;
            case 41: if (cv) { real(cv->end_width, value); has41 = true; } break;
            case 42: if (cv) real(cv->bulge, value); break;
            case 43: real(poly->start_width, value); real(poly->end_width, value); break;
            case 70: integer(poly->flags, value); break;
            default:
                TG_DXFI_GET_B_GROUPS(entity, *code, value);
                break;
            }
            if (TG_DXFI_READ_GRPVAL(stream, code, value) != 0) {
                // This vertex is not in the list yet, so releasing the polyline record would not
                // reach it.
                TG_PURGE_ENTITY(current);
                return -2;
            }
        }
        // No further group 10 follows the last vertex, so it has to be finished here.
        complete();
        return refused ? -3 : 0;
    });
}

int16_t tg_dxfi_get_mline(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    // The result is an ordinary polyline through the points of groups 11, 21 and 31. The 10, 20,
    // 30 point is handed to the common groups, which have no field for it.
    return readEntity(stream, entity, code, value, TG_POLYLINE, createPolylineWithList, [&](TG_POLYLINE_ENT* poly) {
        double x = 0, y = 0;
        bool refused = false;
        while (*code != 0) {
            switch (*code) {
            case 11: real(x, value); break;
            case 21: real(y, value); break;
            case 31:
                // Group 31 completes a vertex from the x and y kept so far. After a first failure
                // no more are made, but the groups are still read to the end.
                if (!refused && !appendVertex(poly, newVertex(x, y, tg_dxf_real(value))))
                    refused = true;
                break;
            default:
                TG_DXFI_GET_B_GROUPS(entity, *code, value);
                break;
            }
            if (TG_DXFI_READ_GRPVAL(stream, code, value) != 0)
                return -2;
        }
        return refused ? -3 : 0;
    });
}

int16_t tg_dxfi_get_mtext(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    return readEntity(stream, entity, code, value, TG_TEXT, tg_create_text, [&](TG_TEXT_ENT* t) {
        // Stays in place only when the direction has neither an x nor a y part; otherwise it is
        // replaced below by a point beside the insertion point.
        t->align = {1.0, 0.0, 0.0};
        TG_PNT_3D direction{1.0, 0.0, 0.0};
        bool hasDirection = false;
        std::string content;
        while (*code != 0) {
            if (point(t->insert, *code, 10, value)) {
            } else if (point(direction, *code, 11, value)) {
                // A z part alone does not count as a given direction, and neither does an empty
                // value, so the rotation of group 50 then survives.
                if ((*code == 11 || *code == 21) && *value)
                    hasDirection = true;
            } else {
                switch (*code) {
                case 40: real(t->height, value); break;
                case 41: real(t->box_width, value); break;
                case 50: real(t->rotation, value); break;
                case 7: style(t->style, value); break;
                case 1:
                // Both codes append in file order, so the pieces of a long text join up as they
                // stand in the file.
                case 3: appendMtext(t, value, content); break;
                case 71:
                    if (*value)
                        attachment(t, tg_dxf_int16(value));
                    break;
                default:
                    TG_DXFI_GET_B_GROUPS(entity, *code, value);
                    break;
                }
            }
            if (TG_DXFI_READ_GRPVAL(stream, code, value) != 0)
                return -2;
        }
        if (!content.empty()) {
            // The cast cannot overflow because appendMtext keeps the content within INT16_MAX. An
            // empty content leaves the text as the record was created.
            t->text = TG_CREATE_CHAR_ARRAY(static_cast<int16_t>(content.size()));
            if (!t->text)
                return -3;
            // The extra byte copies the terminator that std::string keeps after its last
            // character.
            std::memcpy(t->text, content.data(), content.size() + 1);
        }
        if (std::fabs(direction.x) + std::fabs(direction.y) > 0.0) {
            // The rotation follows the direction only when the file gave one: counter-clockwise from the
            // x axis, 0 to 360 degrees. Without it group 50 stands.
            if (hasDirection) {
                // atan2 gives -180 to 180 degrees, so negative angles are raised by a full turn:
                // direction (0, -1) gives -90 and is stored as 270.
                double angle = std::atan2(direction.y, direction.x) * TG_RAD_TO_DEG;
                if (angle < 0.0)
                    angle += 360.0;
                // A tiny negative angle plus 360 can round to exactly 360, which is stored as 0 to
                // stay within the range.
                if (angle >= 360.0)
                    angle = 0.0;
                t->rotation = angle;
            }
            // The direction becomes a point: insertion (5, 5, 0) with the default direction gives
            // (6, 5, 0).
            t->align = {t->insert.x + direction.x, t->insert.y + direction.y, t->insert.z + direction.z};
        }
        return 0;
    });
}

// ---- Dispatcher and section -------------------------------------------------------------------------

namespace {

using Reader = int16_t (*)(FILE*, TG_ENTITY*, int16_t*, char*);

struct EntityKind {
    const char* name;
    // Has to equal the number of characters in name, since it is passed along with it to the
    // comparison.
    size_t length;
    int16_t type;
    Reader reader;
};

// The type is what the dispatcher returns and what the list item is tagged with, so it must be the
// one the reader gives the entity. That is why LWPOLYLINE and MLINE are entered as TG_POLYLINE,
// and MTEXT as TG_TEXT.
const EntityKind kKinds[] = {
    {"LINE", 4, TG_LINE, TG_DXFI_GET_LINE},
    {"POINT", 5, TG_POINT, TG_DXFI_GET_POINT},
    {"CIRCLE", 6, TG_CIRCLE, TG_DXFI_GET_CIRCLE},
    {"ARC", 3, TG_ARC, TG_DXFI_GET_ARC},
    {"TRACE", 5, TG_TRACE, TG_DXFI_GET_TRACE},
    {"SOLID", 5, TG_SOLID, TG_DXFI_GET_SOLID},
    {"TEXT", 4, TG_TEXT, tg_dxfi_get_text},
    {"SHAPE", 5, TG_SHAPE, TG_DXFI_GET_SHAPE},
    {"INSERT", 6, TG_INSERT, TG_DXFI_GET_INSERT},
    {"ATTDEF", 6, TG_ATTDEF, TG_DXFI_GET_ATTDEF},
    {"ATTRIB", 6, TG_ATTRIB, TG_DXFI_GET_ATTRIB},
    {"POLYLINE", 8, TG_POLYLINE, TG_DXFI_GET_POLYLINE},
    {"VERTEX", 6, TG_VERTEX, TG_DXFI_GET_VERTEX},
    {"3DLINE", 6, TG_3DLINE, TG_DXFI_GET_3DLINE},
    {"3DFACE", 6, TG_3DFACE, TG_DXFI_GET_3DFACE},
    {"DIMENSION", 9, TG_DIMENSION, tg_dxfi_get_dimension},
    {"VIEWPORT", 8, TG_VIEWPORT, TG_DXFI_GET_VIEWPORT},
    {"ELLIPSE", 7, TG_ELLIPSE, tg_dxfi_get_ellipse},
    {"LWPOLYLINE", 10, TG_POLYLINE, tg_dxfi_get_lwpolyline},
    {"MLINE", 5, TG_POLYLINE, tg_dxfi_get_mline},
    {"MTEXT", 5, TG_TEXT, tg_dxfi_get_mtext},
    {"SPLINE", 6, TG_SPLINE, tg_dxfi_get_spline},
};

const EntityKind* entityKind(const char* value)
{
    // The first entry that matches wins, so the table's order matters for names that could match
    // more than one.
    for (const EntityKind& k : kKinds)
        if (tg_dxf_starts(value, k.name, k.length))
            return &k;
    return nullptr;
}

} // namespace

// Returns the kind's type when an entity was read, 0 when a record was passed over and a negative
// number on failure. In the first two cases the pair holds the next code 0 group, ready for
// another call.
int16_t tg_dxfi_get_entity(FILE* stream, TG_ENTITY* entity, int16_t* code, char* value)
{
    if (!stream || !code || !value)
        return -1;
    // A negative code means that no group has been read yet; later calls start from the one left
    // by the previous call.
    if (*code < 0 && TG_DXFI_READ_GRPVAL(stream, code, value) != 0)
        return -2;
    if (*code == 0) {
        if (const EntityKind* kind = entityKind(value)) {
            if (!entity)
                return -3;
            // All reader errors become -3 here, so the caller cannot tell a failed read from a
            // lack of memory and has to check the stream for its end itself.
            return kind->reader(stream, entity, code, value) == 0 ? kind->type : -3;
        }
    }
    // A kind that is not read: its groups are passed over.
    return tg_dxf_skip_to_zero(stream, code, value) ? 0 : -2;
}

void tg_dxfi_read_entities_section(FILE* stream, TG_DATA_AREA* area)
{
    if (!area || !area->screen)
        return;
    double* box = area->screen->extents;
    // Each minimum starts above and each maximum below any usual coordinate, so the first entity
    // sets both. This comes before the stream is tested: with no section the bounds stay inverted,
    // which marks them as empty.
    for (int i = 0; i < 3; ++i) {
        box[i] = 1.7e200;
        box[i + 3] = -1.7e200;
    }
    if (!stream || TG_DXFI_FIND_ENTITY_SECTION(stream, 0) != 0) {
        tg_report_error("NOENTITIES", 0, kEntitiesLocation);
        return;
    }
    // Makes the first call of the dispatcher read a group for itself.
    int16_t code = -1;
    char value[TG_DXF_VALUE_SIZE] = "";
    for (;;) {
        TG_ENTITY* entity = TG_CREATE_ENTITY();
        if (!entity)
            return;
        // Code and value must outlive the loop pass, because they carry the name of the next
        // entity from one call to the next.
        int16_t type = tg_dxfi_get_entity(stream, entity, &code, value);
        if (type > 0) {
            // From here on the list owns the entity; in the other branches it is purged in the
            // same pass.
            if (!tg_dxf_append(area->entities, entity, type)) {
                // The entity list is full: the rest of the section is not read, and what was
                // refused does not count towards the extents.
                TG_PURGE_ENTITY(entity);
                return;
            }
            widenExtents(box, entity);
        } else {
            // A type of 0 is a record that was merely passed over and is not reported. After an
            // error the loop goes on, so one bad entity does not cost the rest of the section.
            if (type < 0)
                tg_report_error("UNKENTITY", 0, kEntitiesLocation);
            TG_PURGE_ENTITY(entity);
        }
        // Tested after the entity has been stored, so the last one before the end of the file is
        // not lost. Without this test a stream that ends without a closing record would keep the
        // loop running.
        if (tg_dxf_ended(stream))
            return;
        // The name is only looked at here; any other record stays in the pair and is read by the
        // next pass.
        if (code == 0 && (tg_dxf_starts(value, "ENDSEC", 6) || tg_dxf_starts(value, "ENDEOF", 6) ||
                          tg_dxf_starts(value, "EOF", 3)))
            return;
    }
}
