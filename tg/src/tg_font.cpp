// The stroke font: loading "txt.dsc" into shape lists and executing a shape's stroke commands from a
// pen position through the viewport projection.
#include "tg/tg_font.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "tg/tg_arc2d.h"
#include "tg/tg_draw.h"
#include "tg/tg_geom2d.h"
#include "tg/tg_list.h"
#include "tg/tg_services.h"
#include "tg_draw_internal.h"
#include "tg_internal.h"

namespace {

// Used only to size the header record. Headers are listed under type 0, and the loader refuses 16
// as a stored command.
constexpr int16_t kHeaderCode = 16;

int16_t le16(const uint8_t* p)
{
    // Low byte first, whatever the host order: 0x2C 0x01 gives 300, and 0xFF 0xFF gives -1.
    return static_cast<int16_t>(static_cast<uint16_t>(p[0]) | static_cast<uint16_t>(p[1]) << 8);
}

// Bytes of the argument record of a command; -1 for codes that are not stored.
int argumentSize(int16_t code)
{
    switch (code) {
    case 1: return 4;
    case 2:
    case 3:
    case 6:
    case 8: return 2;
    case 4:
    case 5:
    case 11: return 1;
    case 9:
    case 14: return 3;
    case 13: return 7;
    // Unlike -1, a size of 0 means the command is stored, with null data.
    case 12:
    case 15: return 0;
    case kHeaderCode: return static_cast<int>(sizeof(TG_SHAPE_HEADER));
    default: return -1;
    }
}

void freeList(LL_LIST*& list)
{
    if (!list)
        return;
    while (list->head)
        std::free(LL_DELETE_LIST_ITEM(list, 0, 0));
    LL_PURGE_LIST(list);
    list = nullptr;
}

bool hasLowerCase(const char* s)
{
    for (; *s; ++s)
        if (*s >= 'a' && *s <= 'z')
            return true;
    return false;
}

// Angles in radians into [0, 2π), 2π counted as 0.
double normalAngle(double a)
{
    // fmod keeps the sign of its argument, so -π/2 stays negative and becomes 3π/2 by the
    // addition. The last test also catches a tiny negative angle that the addition rounds up to
    // 2π.
    a = std::fmod(a, TG_TWO_PI);
    if (a < 0.0)
        a += TG_TWO_PI;
    if (a >= TG_TWO_PI - tg_tol(TG_TWO_PI))
        a = 0.0;
    return a;
}

// An arc through the pen position P: its centre lies at radius from P opposite the start angle.
// Strokes it counter-clockwise (ccw) or clockwise from start to end and leaves the pen at its end.
void strokeArc(TG_SCRN_GLB* g, TG_PNT_3D* pen, double radius, double start, double end, bool ccw)
{
    start = normalAngle(start);
    end = normalAngle(end);
    // With the pen at (10, 0), radius 5 and start 0 the centre is (5, 0), and an end of π/2 leaves
    // the pen at (5, 5).
    double cx = pen->x - radius * std::cos(start), cy = pen->y - radius * std::sin(start);
    // The arc record runs counter-clockwise, so a clockwise stroke swaps its ends here and has
    // tg_shape_draw_arc reverse the points.
    TG_ARC_2D arc{cx, cy, radius, TG_UNIT_RADIANS, ccw ? start : end, ccw ? end : start};
    tg_shape_draw_arc(g, &arc, ccw ? 0 : 1);
    pen->x = cx + radius * std::cos(end);
    pen->y = cy + radius * std::sin(end);
}

void executeShape(TG_SCRN_GLB* g, LL_LIST* shapes[TG_MAX_SHAPES], int16_t number, TG_PNT_3D* pen, int depth);

// Runs one command and advances pen. Pen state, scale, position stack and skip flag live in g, so
// they carry over between commands and into and out of subshapes.
void doCommand(TG_SCRN_GLB* g, LL_LIST* shapes[TG_MAX_SHAPES], TG_PNT_3D* pen, int16_t code, const uint8_t* a,
               int depth)
{
    // Set by command 15. It swallows one command, whatever its code, so it is tested before
    // anything else.
    if (g->skip) {
        g->skip = 0;
        return;
    }
    double k = g->size_scale * g->scale_factor;
    // Offsets are signed bytes: 0xFE is -2. Use this only after a has been tested for null.
    auto s8 = [&](int i) { return static_cast<double>(static_cast<int8_t>(a[i])); };
    switch (code) {
    case 2: {
        // Sixteen directions, counter-clockwise from +x. They are not unit vectors: the larger
        // component is 1, so with k = 1, direction 2 and length 3 move the pen by (3, 3).
        static const double dirs[16][2] = {{1, 0},   {1, 0.5},   {1, 1},   {0.5, 1},   {0, 1},    {-0.5, 1},
                                           {-1, 1},  {-1, 0.5},  {-1, 0},  {-1, -0.5}, {-1, -1},  {-0.5, -1},
                                           {0, -1},  {0.5, -1},  {1, -1},  {1, -0.5}};
        if (!a || a[0] > 15)
            return;
        double l = a[1] * k;
        TG_PNT_2D end{pen->x + l * dirs[a[0]][0], pen->y + l * dirs[a[0]][1]};
        tg_shape_pen_move(g, &end);
        pen->x = end.x;
        pen->y = end.y;
        break;
    }
    case 3:
    case 8: {
        if (!a)
            return;
        TG_PNT_2D end{pen->x + k * s8(0), pen->y + k * s8(1)};
        tg_shape_pen_move(g, &end);
        pen->x = end.x;
        pen->y = end.y;
        break;
    }
    case 4:
        if (!a)
            return;
        if (a[0] == 5) {
            // Runs downwards so each slot is copied before it is overwritten. The stack holds four
            // positions, and a fifth push loses the oldest.
            for (int i = 3; i > 0; --i)
                g->position_stack[i] = g->position_stack[i - 1];
            g->position_stack[0] = {pen->x, pen->y};
        } else {
            pen->x = g->position_stack[0].x;
            pen->y = g->position_stack[0].y;
            for (int i = 0; i < 3; ++i)
                g->position_stack[i] = g->position_stack[i + 1];
            // The origin moves in at the bottom, so a fifth pop in a row puts the pen at (0, 0).
            g->position_stack[3] = {0.0, 0.0};
        }
        break;
    case 5:
        if (a)
            g->pen_state = a[0];
        break;
    case 6:
        if (!a)
            return;
        // 3 divides, other values multiply. The factor is not restored when a shape ends, so a
        // change made in a subshape stays in force for its caller.
        if (a[0] == 3) {
            if (a[1] != 0)   // a division by 0 leaves the scale as it is
                g->scale_factor /= a[1];
        } else {
            g->scale_factor *= a[1];
        }
        break;
    case 1: {
        if (!a)
            return;
        // The bytes are radius, start octant, octant count and direction, 0 being
        // counter-clockwise. {10, 0, 2, 0} with k = 1 and the pen at (10, 0) strokes a quarter
        // circle about the origin and ends at (0, 10).
        double r = a[0] * k;
        int n = a[2];
        double start = 45.0 * a[1] * TG_DEG_TO_RAD;
        double sweep = 45.0 * n * TG_DEG_TO_RAD;
        bool ccw = a[3] == 0;
        strokeArc(g, pen, r, start, ccw ? start + sweep : start - sweep, ccw);
        break;
    }
    case 13: {
        if (!a)
            return;
        int s = a[4], n = a[5];
        bool ccw = a[6] == 0;
        // The radius has two bytes, high first: 1 and 4 give 260. a[0] and a[1] add 256ths of an
        // octant to the angles, so 128 adds 22.5 degrees.
        double r = (a[2] * 256.0 + a[3]) * k;
        double start = (45.0 * s + a[0] * 45.0 / 256.0) * TG_DEG_TO_RAD;
        // The remainder keeps its sign in C++, so the clockwise case adds 8 and reduces again: s =
        // 1 and n = 3 give -2, then 6.
        int e = ccw ? (s + n) % 8 : ((s - n) % 8 + 8) % 8;
        double end = (45.0 * e + a[1] * 45.0 / 256.0) * TG_DEG_TO_RAD;
        strokeArc(g, pen, r, start, end, ccw);
        break;
    }
    case 9:
    case 14: {
        if (!a)
            return;
        double b = s8(2);
        TG_PNT_2D p{pen->x, pen->y};
        TG_PNT_2D e{pen->x + k * s8(0), pen->y + k * s8(1)};
        TG_PNT_2D m{(p.x + e.x) / 2.0, (p.y + e.y) / 2.0};
        // h is half the chord and q the bulge in drawing units. No bulge or no chord gives a
        // straight move, q equal to h a half circle about the chord's midpoint, and other values
        // an arc through three points.
        double h = TG_DISTANCE(&p, &m);
        double q = std::fabs(b) * k;
        if (std::fabs(b) <= TG_EPS || h <= TG_EPS) {
            tg_shape_pen_move(g, &e);
        } else if (std::fabs(h - q) <= q * TG_EPS + TG_EPS) {
            double a1 = std::atan2(p.y - m.y, p.x - m.x), a2 = std::atan2(e.y - m.y, e.x - m.x);
            bool ccw = b >= 0.0;
            TG_ARC_2D arc{m.x, m.y, h, TG_UNIT_RADIANS, normalAngle(ccw ? a1 : a2), normalAngle(ccw ? a2 : a1)};
            tg_shape_draw_arc(g, &arc, ccw ? 0 : 1);
        } else {
            // The point T at the bulge distance square to the chord: to the right of P→E for b ≥ 0.
            double ux = (e.x - p.x) / (2.0 * h), uy = (e.y - p.y) / (2.0 * h);
            // P (0, 0), E (8, 0), b = 2 and k = 1 give h = 4 and T = (4, -2), hence an arc of
            // radius 5 about (4, 3).
            double side = b >= 0.0 ? -1.0 : 1.0;
            TG_PNT_2D t{m.x + side * q * -uy, m.y + side * q * ux};
            TG_ARC_2D arc;
            if (TG_ARC_3PNTS(&p, &t, &e, &arc) == 0) {
                // The arc record runs counter-clockwise; stroke it from P.
                TG_PNT_2D c{arc.xc, arc.yc};
                double ap = normalAngle(std::atan2(p.y - c.y, p.x - c.x));
                // The second test covers angles on either side of the wrap at 0, such as 0.0000001
                // against 6.283185.
                bool fromStart = std::fabs(normalAngle(arc.start) - ap) <= 1e-6 ||
                                 std::fabs(std::fabs(normalAngle(arc.start) - ap) - TG_TWO_PI) <= 1e-6;
                tg_shape_draw_arc(g, &arc, fromStart ? 0 : 1);
            } else {
                // Without an arc through the three points, a straight move still brings the stroke
                // to E.
                tg_shape_pen_move(g, &e);
            }
        }
        pen->x = e.x;
        pen->y = e.y;
        break;
    }
    case 11:
        // The subshape starts at the current pen position and leaves the pen where it ends.
        if (a)
            executeShape(g, shapes, a[0], pen, depth + 1);
        break;
    case 15:
        // The next command runs only for vertical text in a font of modes 2; otherwise it is
        // skipped.
        if (!(g->font_modes == 2 && g->vertical_text))
            g->skip = 1;
        break;
    default: break;
    }
}

void executeShape(TG_SCRN_GLB* g, LL_LIST* shapes[TG_MAX_SHAPES], int16_t number, TG_PNT_3D* pen, int depth)
{
    // A bad number, a missing table or too deep a nesting draws nothing and reports nothing. The
    // depth limit is what ends a shape that calls itself.
    if (number < 0 || number >= TG_MAX_SHAPES || !shapes || depth > TG_MAX_SUBSHAPE_DEPTH)
        return;
    if (!g->shapes[number] || !shapes[number])
        return;
    for (LL_ITEM* it = shapes[number]->head; it; it = it->next) {
        if (it->type == 0)
            continue;   // the header record
        doCommand(g, shapes, pen, it->type, static_cast<const uint8_t*>(it->data), depth);
    }
}

} // namespace

void tg_parse_shape_record(TG_SHAPE_RECORD* parsed, const uint8_t raw[TG_SHAPE_RECORD_SIZE])
{
    // Zeroed first, so the fields belonging to the other kind of record read as 0. Code 0 marks a
    // header; other codes have their arguments from byte 2.
    std::memset(parsed, 0, sizeof *parsed);
    parsed->code = le16(raw);
    if (parsed->code == 0) {
        parsed->number = le16(raw + 2);
        std::memcpy(parsed->name, raw + 4, TG_SHAPE_NAME_SIZE);
        parsed->name[TG_SHAPE_NAME_SIZE] = '\0';   // a name without its zero byte ends here
        parsed->above = le16(raw + 65);
        parsed->below = le16(raw + 67);
        parsed->modes = le16(raw + 69);
    } else {
        std::memcpy(parsed->args, raw + 2, sizeof parsed->args);
    }
}

void* tg_create_shape_type(int16_t code)
{
    int size = argumentSize(code);
    // Null also for codes without arguments, so a caller must check the size to tell them from a
    // failed allocation.
    if (size <= 0)
        return nullptr;
    return tg_alloc(static_cast<size_t>(size), "tg_create_shape_type");
}

void tg_free_shape_tables(LL_LIST* shapes[TG_MAX_SHAPES], char* names[TG_MAX_SHAPES])
{
    // Either table may be null. Freed entries are nulled, so the tables can be loaded again.
    for (int i = 0; i < TG_MAX_SHAPES; ++i) {
        if (shapes)
            freeList(shapes[i]);
        if (names) {
            std::free(names[i]);
            names[i] = nullptr;
        }
    }
}

// Returns 1 when the file cannot be opened; a short last record just ends the reading. A header
// opens a shape, and the commands after it are added to that shape until the next header.
int16_t tg_load_shape_file(const char* path, LL_LIST* shapes[TG_MAX_SHAPES], char* names[TG_MAX_SHAPES],
                           int16_t keep_names)
{
    FILE* f = TG_OPEN_FILE(path, "rb");
    if (!f)
        return 1;
    int current = 0;
    uint8_t raw[TG_SHAPE_RECORD_SIZE];
    TG_SHAPE_RECORD rec;
    while (TG_READ_FILE(f, raw, TG_SHAPE_RECORD_SIZE) == TG_SHAPE_RECORD_SIZE) {
        tg_parse_shape_record(&rec, raw);
        if (rec.code == 0) {
            if (rec.number < 0 || rec.number >= TG_MAX_SHAPES) {
                current = -1;   // its commands are skipped with it
                continue;
            }
            current = rec.number;
            // A number seen before is replaced as a whole, so the later definition wins, also over
            // one from an earlier file.
            freeList(shapes[current]);
            shapes[current] = LL_CREATE_LIST();
            if (keep_names == 1 && names) {
                std::free(names[current]);
                names[current] = nullptr;
                if (!hasLowerCase(rec.name)) {
                    size_t n = std::strlen(rec.name);
                    if (char* copy = TG_CREATE_CHAR_ARRAY(static_cast<int16_t>(n))) {
                        std::memcpy(copy, rec.name, n + 1);
                        names[current] = copy;
                    }
                }
            }
            // The header goes in first, as type 0, because tg_load_text_font and tg_init_text_font
            // look for it at the head of the list.
            if (auto* h = static_cast<TG_SHAPE_HEADER*>(tg_create_shape_type(kHeaderCode))) {
                h->number = rec.number;
                h->above = rec.above;
                h->below = rec.below;
                h->modes = rec.modes;
                if (!LL_ADD_LIST_ITEM(shapes[current], 1, h, 0))
                    std::free(h);
            }
            continue;
        }
        if (current < 0 || !shapes[current])
            continue;
        int size = argumentSize(rec.code);
        if (size < 0 || rec.code == 7 || rec.code == 10 || rec.code == kHeaderCode)
            continue;
        void* data = nullptr;
        if (size > 0) {
            data = tg_create_shape_type(rec.code);
            if (!data)
                continue;
            std::memcpy(data, rec.args, static_cast<size_t>(size));
        }
        // The list takes over the data only when the add succeeds.
        if (!LL_ADD_LIST_ITEM(shapes[current], 1, data, rec.code))
            std::free(data);
    }
    TG_CLOSE_FILE(f);
    return 0;
}

uint8_t tg_load_text_font(const char* file, TG_SCRN_GLB* globals)
{
    if (!file || !globals)
        return 0;
    char path[128];
    if (!tg_data_file_path(file, sizeof path, path))
        return 0;
    // The loader reports success as 0, this function as 1. If a check below fails, the loaded
    // shapes stay in the tables.
    if (tg_load_shape_file(path, globals->shapes, globals->shape_names, 1) != 0)
        return 0;
    // The font needs shape 0: its header carries the font's above and modes.
    LL_LIST* zero = globals->shapes[0];
    if (!zero || !zero->head || zero->head->type != 0 || !zero->head->data)
        return 0;
    return static_cast<const TG_SHAPE_HEADER*>(zero->head->data)->above > 0 ? 1 : 0;
}

void tg_init_text_font(TG_SCRN_GLB* globals)
{
    // Needs the tables filled by tg_load_text_font. Without a shape 0 header the old above and
    // modes stay, but vertical text is switched off either way.
    LL_LIST* zero = globals ? globals->shapes[0] : nullptr;
    if (zero && zero->head && zero->head->type == 0 && zero->head->data) {
        auto* h = static_cast<const TG_SHAPE_HEADER*>(zero->head->data);
        globals->font_above = h->above;
        globals->font_modes = h->modes;
    }
    if (globals)
        globals->vertical_text = 0;
}

void TG_DRAW_SHAPE(TG_SCRN_GLB* globals, LL_LIST* shapes[TG_MAX_SHAPES], int16_t number, TG_PNT_3D* pen)
{
    if (!globals || !pen)
        return;
    // Scale, pen state, position stack and skip flag are used as they stand, so the caller sets
    // them up beforehand.
    executeShape(globals, shapes, number, pen, 0);
}

void tg_do_shape_command(TG_SCRN_GLB* globals, LL_LIST* shapes[TG_MAX_SHAPES], TG_PNT_3D* pen, int16_t code,
                         const uint8_t* args)
{
    if (!globals || !pen)
        return;
    doCommand(globals, shapes, pen, code, args, 0);
}

void tg_shape_pen_move(TG_SCRN_GLB* globals, const TG_PNT_2D* point)
{
    // The height comes from stroke_elevation, not from a pen's z. The caller updates its own pen
    // position.
    TG_PNT_3D p{point->x, point->y, globals->stroke_elevation};
    TG_PNT_2D q;
    tg_project_current(globals, &p, &q);
    if (globals->pen_state == 1)
        TG_LINE_TO(globals, q.x, q.y);
    else
        TG_MOVE_TO(globals, q.x, q.y);
}

void tg_shape_draw_arc(TG_SCRN_GLB* globals, const TG_ARC_2D* arc, int16_t reverse)
{
    LL_LIST* list = LL_CREATE_LIST();
    if (!list)
        return;
    int16_t count = 0;
    TG_ARCPNTS(arc, 8, list, &count);
    std::vector<TG_PNT_2D> pts;
    for (LL_ITEM* it = list->head; it; it = it->next)
        if (auto* p = static_cast<const TG_POLY_2D*>(it->data))
            pts.push_back({p->x, p->y});
    TG_PURGE_POLYGON(list);
    if (pts.empty())
        return;
    if (reverse)
        std::reverse(pts.begin(), pts.end());
    auto project = [&](const TG_PNT_2D& p) {
        TG_PNT_3D w{p.x, p.y, globals->stroke_elevation};
        TG_PNT_2D q;
        tg_project_current(globals, &w, &q);
        return q;
    };
    // With the pen up only the end of the stroke matters, which after the reversal is the last
    // point for both directions.
    if (globals->pen_state != 1) {
        TG_PNT_2D q = project(pts.back());
        TG_MOVE_TO(globals, q.x, q.y);
        return;
    }
    TG_PNT_2D q = project(pts.front());
    // Moves to the start first, so the arc is not joined to wherever the last output ended.
    TG_MOVE_TO(globals, q.x, q.y);
    for (size_t i = 1; i < pts.size(); ++i) {
        q = project(pts[i]);
        TG_LINE_TO(globals, q.x, q.y);
    }
}
