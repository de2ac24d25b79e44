// TEXT and SHAPE entities drawn with the stroke font: the text matrix in viewport coordinates turns,
// shears and mirrors every stroke about the projected insertion point.
#include <cmath>
#include <cstring>

#include "tg/tg_color.h"
#include "tg/tg_draw.h"
#include "tg/tg_font.h"
#include "tg/tg_geom2d.h"
#include "tg/tg_geom3d.h"
#include "tg/tg_view.h"
#include "tg_draw_internal.h"
#include "tg_internal.h"

namespace {

// Bits of the text record's generation field; both can be set at once, and each then adds its own
// mirroring to the matrix.
constexpr int16_t kBackward = 2;
constexpr int16_t kUpsideDown = 4;

// The oblique shear factor: tan of the angle, whichever its sign.
double shearOf(double oblique)
{
    return std::tan(oblique * TG_DEG_TO_RAD);
}

// Text matrix about the projected insertion point o.
void buildTextMatrix(TG_SCRN_GLB* g, const TG_PNT_2D& o, double shear, bool upsideDown, bool backward,
                     double rotation)
{
    // Every step is added after those before it, so shear and mirroring act in the text's own
    // unrotated axes and the rotation comes last. This function raises text_matrix_on but never
    // clears it, so the caller has to do that first.
    TG_GETIDMATRIX2D(&g->text_matrix);
    if (shear != 0.0) {
        // The baseline is moved to y = 0 for the shear and then put back, which keeps points on
        // the baseline where they are.
        TG_TRANSLATEMATRIX2D(0.0, -o.y, &g->text_matrix);
        TG_SHEARMATRIX2D(0, shear, &g->text_matrix);
        TG_TRANSLATEMATRIX2D(0.0, o.y, &g->text_matrix);
        g->text_matrix_on = 1;
    }
    if (upsideDown) {
        TG_TRANSLATEMATRIX2D(-o.x, -o.y, &g->text_matrix);
        TG_REFLECTMATRIX2D(0, &g->text_matrix);
        TG_TRANSLATEMATRIX2D(o.x, o.y, &g->text_matrix);
        g->text_matrix_on = 1;
    }
    if (backward) {
        TG_TRANSLATEMATRIX2D(-o.x, -o.y, &g->text_matrix);
        TG_REFLECTMATRIX2D(1, &g->text_matrix);
        TG_TRANSLATEMATRIX2D(o.x, o.y, &g->text_matrix);
        g->text_matrix_on = 1;
    }
    if (std::fabs(rotation) > TG_EPS) {
        TG_ROTATIONMATRIX2D(rotation, &o, &g->text_matrix);
        g->text_matrix_on = 1;
    }
}

} // namespace

// Pen and line_start both end on the new line's start, so the wrap width is measured from there
// again. With height 2 and direction (0, -1, 0), a line that started at (10, 20, 0) is followed by
// one at (10, 17.5, 0).
void tg_text_new_line(TG_SCRN_GLB* globals, TG_PNT_3D* pen, TG_PNT_3D* line_start, double height,
                      const TG_PNT_3D* direction)
{
    double d = 1.25 * height;
    *pen = {line_start->x + d * direction->x, line_start->y + d * direction->y, line_start->z + d * direction->z};
    *line_start = *pen;
    TG_PNT_2D q;
    tg_project_current(globals, pen, &q);
    TG_MOVE_TO(globals, q.x, q.y);
}

// Returns 0 when drawn and also when the layer is not thawed, 2 for a null argument, 3 without a
// text record and 4 without a font.
int16_t tg_draw_text(TG_SCRN_GLB* globals, TG_ENTITY* entity)
{
    if (!globals || !entity)
        return 2;
    if (!TG_LAYER_THAWED(globals, entity))
        return 0;
    auto* t = static_cast<TG_TEXT_ENT*>(TG_GET_ENTITY_DATA(entity));
    if (!t)
        return 3;
    globals->text_matrix_on = 0;
    tg_apply_entity_style(globals, entity, true);
    if (!globals->font_loaded) {
        // Tried again on every text until the font can be read.
        if (tg_load_text_font("txt.dsc", globals)) {
            tg_init_text_font(globals);
            globals->font_loaded = 1;
        }
    }
    if (!globals->font_loaded)
        return 4;

    // Turns font units into drawing units: height 10 with font_above 20 gives 0.5. The test avoids
    // a division by zero.
    globals->size_scale = globals->font_above > 0 ? t->height / globals->font_above : 0.0;
    globals->scale_factor = t->width;
    globals->pen_state = 1;

    TG_PNT_3D p0 = t->insert;
    tg_ocs_to_world(entity->extrusion, &p0, 1);
    globals->stroke_elevation = p0.z;
    globals->text_rotation = t->rotation;
    globals->text_oblique = t->oblique;

    double len = TG_TEXT_ULEN(globals, t->text);
    TG_PNT_3D start = p0;
    if (t->hjust == 1)
        start.x -= len / 2.0;
    else if (t->hjust == 2)
        start.x -= len;

    double wrap = t->box_width;
    const TG_PNT_3D down{0.0, -1.0, 0.0};
    // Read as unsigned so that characters above 127 do not become negative indexes into shapes.
    const unsigned char* text = reinterpret_cast<const unsigned char*>(t->text);
    size_t n = text ? std::strlen(t->text) : 0;
    double shear = std::fabs(t->oblique) > TG_EPS ? shearOf(t->oblique) : 0.0;

    // The matrix is built anew for each viewport because its pivot is the insertion point as
    // projected there.
    tg_for_each_vport(globals, [&](const TG_VPORT_TBL* v) {
        globals->text_matrix_on = 0;
        TG_PNT_2D o;
        tg_project(globals, v, &p0, &o);
        TG_MOVE_TO(globals, o.x, o.y);
        buildTextMatrix(globals, o, shear, (t->generation & kUpsideDown) != 0, (t->generation & kBackward) != 0,
                        t->rotation);

        TG_PNT_3D pen = start;
        TG_PNT_3D lineStart = start;
        for (size_t i = 0; i < n; ++i) {
            int code = text[i];
            // The symbol codes lie just past the byte range: "%%d" becomes 256, "%%p" 257 and
            // "%%c" 258. The other two characters are stepped over.
            if (code == '%' && i + 2 < n && text[i + 1] == '%' &&
                (text[i + 2] == 'd' || text[i + 2] == 'p' || text[i + 2] == 'c')) {
                code = text[i + 2] == 'd' ? 256 : text[i + 2] == 'p' ? 257 : 258;
                i += 2;
            } else if (wrap > 0.0 && code == '\\' && i + 1 < n && text[i + 1] == 'P') {
                ++i;
                tg_text_new_line(globals, &pen, &lineStart, t->height, &down);
                continue;
            }
            if (!globals->shapes[code])
                continue;
            TG_DRAW_SHAPE(globals, globals->shapes, static_cast<int16_t>(code), &pen);
            // Tested after the shape is drawn, so the character that passes the width stays on its
            // line and the break can fall inside a word.
            if (wrap > 0.0 && TG_DISTANCESPACE(&pen, &lineStart) > wrap)
                tg_text_new_line(globals, &pen, &lineStart, t->height, &down);
        }
    });
    // The flag is shared through globals; left on, it would apply this text's matrix to strokes
    // drawn later.
    globals->text_matrix_on = 0;
    return 0;
}

// Returns 5 both for a layer that is not thawed and when no shape was drawn, 2 without an entity,
// and 3 without globals, a record or a name.
int16_t TG_DRAW_SHAPE_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity)
{
    if (!entity)
        return 2;
    if (!globals)
        return 3;
    if (!TG_LAYER_THAWED(globals, entity))
        return 5;
    auto* s = static_cast<TG_SHAPE_ENT*>(TG_GET_ENTITY_DATA(entity));
    if (!s || !s->name)
        return 3;
    globals->text_matrix_on = 0;
    tg_apply_entity_style(globals, entity, true);
    globals->scale_factor = s->xscale;
    globals->size_scale = s->size;
    globals->pen_state = 1;
    TG_PNT_3D p0 = s->insert;
    tg_ocs_to_world(entity->extrusion, &p0, 1);
    // The size is a divisor here, so a zero size gives no shear.
    double shear = std::fabs(s->oblique) > TG_EPS && s->size != 0.0 ? shearOf(s->oblique) / s->size : 0.0;

    bool drawn = false;
    tg_for_each_vport(globals, [&](const TG_VPORT_TBL* v) {
        TG_PNT_2D o;
        tg_project(globals, v, &p0, &o);
        TG_MOVE_TO(globals, o.x, o.y);
        buildTextMatrix(globals, o, shear, false, false, s->rotation);
        drawn = false;
        // The shapes are the font's: their names are known once the font is loaded.
        for (int i = 0; i < TG_MAX_SHAPES; ++i) {
            // The name has to match exactly, case included, and the slot must also hold a shape.
            if (!globals->shape_names[i] || std::strcmp(globals->shape_names[i], s->name) != 0 || !globals->shapes[i])
                continue;
            TG_PNT_3D pen = p0;
            TG_DRAW_SHAPE(globals, globals->shapes, static_cast<int16_t>(i), &pen);
            drawn = true;
        }
        globals->text_matrix_on = 0;
    });
    return drawn ? 0 : 5;
}
