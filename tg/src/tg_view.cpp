/*
 * Turns viewport settings into the numbers that place world points on the device, and converts
 * points in both directions. The setters only store centre, height, direction or boundary;
 * tg_compute_vport_view derives the view matrix, view box, device rectangle, scale and offsets
 * from them and has to run before a change shows. Projection then goes from world to view plane to
 * viewport units, and the TG_GET functions add the position of the current viewport, with y turned
 * downward. The slots of the screen globals point to records of the drawing's viewport table and
 * do not own them.
 */
#include "tg/tg_view.h"

#include <algorithm>
#include <cmath>

#include "tg/tg_color.h"
#include "tg/tg_draw.h"
#include "tg/tg_geom3d.h"
#include "tg_draw_internal.h"
#include "tg_internal.h"

namespace {

// Gives null for missing globals, a slot outside the array or an empty slot, so callers have one
// test to make.
TG_VPORT_TBL* slotRecord(TG_SCRN_GLB* g, int16_t slot)
{
    if (!g || slot < 0 || slot >= TG_MAX_ACTIVE_VPORTS)
        return nullptr;
    return g->vports[slot];
}

// Rounding for the device: toward zero, plus one when the fraction exceeds a half (with its band).
int32_t roundDevice(double u)
{
    int32_t i = tg_trunc32(u);
    // The fraction keeps the sign of u, so only positive values are ever rounded up: 2.6 becomes 3
    // and 2.5 stays 2, while -2.6 becomes -2.
    double frac = u - static_cast<double>(i);
    if (frac > 0.5 + tg_tol(0.5) && i < INT32_MAX)
        ++i;
    return i;
}

int32_t addClamped(int32_t a, int32_t b)
{
    // Added in 64 bits, because far-off points can exceed the 32-bit range; the result stops at
    // the limits instead of changing sign.
    int64_t s = static_cast<int64_t>(a) + b;
    return s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : static_cast<int32_t>(s);
}

int32_t applyAspect(const TG_SCRN_GLB* g, int32_t y)
{
    if (g->aspect != 1.0)
        return tg_trunc32(static_cast<double>(y) * g->aspect);
    return y;
}

} // namespace

void tg_project(const TG_SCRN_GLB* g, const TG_VPORT_TBL* v, const TG_PNT_3D* p, TG_PNT_2D* out)
{
    TG_PNT_3D w = *p;
    // While a block is drawn its points are in block coordinates and must reach world coordinates
    // before the view is applied.
    if (g->inside_block) {
        TG_PNT_3D b;
        TG_TRANSFORMPNT3D(&g->block_matrix, &w, &b);
        w = b;
    }
    TG_PNT_3D q;
    TG_PERSPECTIVE(&w, &v->eye, &v->view_matrix, &q);
    // One scale serves both axes, so circles stay round. The result is relative to the viewport
    // and still grows upward.
    out->x = v->scale * q.x + v->xoffset;
    out->y = v->scale * q.y + v->yoffset;
}

void tg_project_current(const TG_SCRN_GLB* g, const TG_PNT_3D* p, TG_PNT_2D* out)
{
    const TG_VPORT_TBL* v = tg_current_vport(g);
    if (!v) {
        *out = {0.0, 0.0};
        return;
    }
    tg_project(g, v, p, out);
}

void tg_build_view_matrix(const TG_SPHER* eye, TG_MATRIX_3D* matrix)
{
    TG_MATRIX_3D b;
    TG_GETIDMATRIX3D(&b);
    // Theta and phi of zero need their own branch: the general matrix below would send world x to
    // minus y on the view plane and world y to x, a picture turned by a quarter.
    if (std::fabs(eye->theta) <= TG_EPS && std::fabs(eye->phi) <= TG_EPS) {
        // Straight down: x stays to the right and y upward.
        TG_PNT_3D at;
        TG_SPHERTORECT(eye, &at);
        TG_TRANSLATEMATRIX3D(-at.x, -at.y, -at.z, &b);
        TG_REFLECTMATRIX3D(2, &b);
    } else {
        double s1 = std::sin(eye->theta), c1 = std::cos(eye->theta);
        double s2 = std::sin(eye->phi), c2 = std::cos(eye->phi);
        // Points are row vectors here: the first two columns give the view plane's x and y, the
        // third the depth away from the eye. The world origin gets the depth rho.
        double rows[4][4] = {{-s1, -c2 * c1, -s2 * c1, 0.0},
                             {c1, -c2 * s1, -s2 * s1, 0.0},
                             {0.0, s2, -c2, 0.0},
                             {0.0, 0.0, eye->rho, 1.0}};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                b.m[i][j] = rows[i][j];
    }
    // The result is combined with what matrix already holds, so the caller has to set it to
    // identity first.
    TG_MAT44MULT(&b, matrix);
}

void tg_compute_view_box(TG_SCRN_GLB* globals, TG_VPORT_TBL* vport)
{
    double z1 = 0.0, z2 = 0.0;
    const double* ext = globals->extents;
    // The z range of the extents counts only when it holds one: a DXF drawing without 3-D entities
    // leaves it empty (minimum above maximum), which would make the view box endless.
    bool creation = std::fabs(ext[5] - 1.0) <= TG_EPS && std::fabs(ext[2]) <= TG_EPS;
    bool valid = std::isfinite(ext[2]) && std::isfinite(ext[5]) && ext[2] <= ext[5] && std::fabs(ext[2]) < 1e100 &&
                 std::fabs(ext[5]) < 1e100;
    if (!creation && valid) {
        z1 = ext[2];
        z2 = ext[5];
    }
    // The two corners are opposite ends of the box, one with the lowest z and one with the
    // highest. Window, eye and view matrix must be up to date before this call.
    TG_LINE_3D seg{{vport->window[0], vport->window[1], z1}, {vport->window[2], vport->window[3], z2}};
    TG_LINE_3D box;
    TG_BOX_LINE3D(&seg, &box);
    TG_PERSPECTIVE(&box.start, &vport->eye, &vport->view_matrix, &vport->box_lower);
    TG_PERSPECTIVE(&box.end, &vport->eye, &vport->view_matrix, &vport->box_upper);
}

// Derives a viewport's whole view from its stored settings. The order matters: eye and matrix come
// first, then window and view box, then the device rectangle, and finally scale and offsets, which
// need both the box and the rectangle.
void tg_compute_vport_view(TG_SCRN_GLB* globals, int16_t slot, int16_t clear)
{
    TG_VPORT_TBL* r = slotRecord(globals, slot);
    if (!r)
        return;
    // The view is computed with target and eye on the plane z = 0; the real height is put back
    // into both at the end.
    double target_z = r->view_target.z;
    r->view_target.z = 0.0;
    r->eye = {r->view_target.x, r->view_target.y, 0.0};

    TG_SPHER sph;
    TG_RECTTOSPHER(&r->view_direction, &sph);
    sph.theta = tg_prereduce(sph.theta, TG_TWO_PI);
    while (sph.theta > TG_TWO_PI + tg_tol(TG_TWO_PI))
        sph.theta -= TG_TWO_PI;
    // The eye sits at a fixed, very large distance, so the length of the view direction has no
    // influence and the perspective is close to a parallel view.
    sph.rho = 1000000.0;

    TG_GETIDMATRIX3D(&r->view_matrix);
    tg_build_view_matrix(&sph, &r->view_matrix);

    // The aspect ratio is width over height.
    double half_h = r->view_height / 2.0;
    // With height 9 and aspect 1.387409 the half width is 6.2433, so a view centred on (6.243341,
    // 4.5) covers about 0 to 12.487 in x and 0 to 9 in y.
    double half_w = r->view_height * r->aspect / 2.0;
    r->window[0] = r->view_centre.x - half_w;
    r->window[1] = r->view_centre.y - half_h;
    r->window[2] = r->view_centre.x + half_w;
    r->window[3] = r->view_centre.y + half_h;

    tg_compute_view_box(globals, r);

    // The twist is added after the view box is computed, so turning the view does not change its
    // scale.
    if (r->view_twist != 0.0) {
        TG_LINE_3D none{};
        TG_ROTATIONMATRIX3D(2, r->view_twist, &none, &r->view_matrix);
    }

    double w = globals->dev_width, h = globals->dev_height;
    // The boundary is given as fractions with y upward, while device y runs downward, hence 1 - y
    // and upper_right for the top. At a device height of 600, fractions from 0 to 0.5 give the
    // bottom 600 and the top 300.
    r->dev_rect[0] = tg_trunc16(w * r->lower_left.x);
    r->dev_rect[1] = tg_trunc16(h * (1.0 - r->upper_right.y));
    r->dev_rect[2] = tg_trunc16(w * r->upper_right.x);
    r->dev_rect[3] = tg_trunc16(h * (1.0 - r->lower_left.y));
    r->dev_width = static_cast<int16_t>(std::abs(r->dev_rect[2] - r->dev_rect[0]));
    r->dev_height = static_cast<int16_t>(std::abs(r->dev_rect[3] - r->dev_rect[1]));

    // Clearing fills the device rectangle, so it cannot be done before the lines above.
    if (clear == 1)
        TG_CLEAR_VIEWPORT(globals, slot);

    r->xscale = r->dev_width / std::fabs(r->box_upper.x - r->box_lower.x);
    r->yscale = r->dev_height / std::fabs(r->box_upper.y - r->box_lower.y);
    // The smaller scale lets the box fit both ways. With 800 by 600 pixels and a box of 10 by 10
    // the scales are 80 and 60; 60 is used, and the offsets below centre the box, here from 100 to
    // 700 in x.
    r->scale = r->xscale < r->yscale ? r->xscale : r->yscale;
    double cx = (r->box_lower.x + r->box_upper.x) / 2.0;
    double cy = (r->box_lower.y + r->box_upper.y) / 2.0;
    r->xoffset = r->dev_width / 2.0 - r->scale * cx;
    r->yoffset = r->dev_height / 2.0 - r->scale * cy;

    r->view_target.z = target_z;
    r->eye.z = target_z;
}

void tg_init_vport_view(TG_SCRN_GLB* globals, int16_t slot)
{
    tg_compute_vport_view(globals, slot, 1);
}

// Recomputes the view without clearing, so what is already drawn in the viewport stays.
void tg_refresh_vport_view(TG_SCRN_GLB* globals, int16_t slot)
{
    tg_compute_vport_view(globals, slot, 0);
}

// Keeps only box, scales and offsets. Eye, matrix and window are not part of it, so restoring
// gives a matching view only if those did not change in between.
TG_VIEW_SAVE tg_save_vport_view(const TG_VPORT_TBL* vport)
{
    TG_VIEW_SAVE s{};
    if (!vport)
        return s;
    s.box_lower = vport->box_lower;
    s.box_upper = vport->box_upper;
    s.xscale = vport->xscale;
    s.yscale = vport->yscale;
    s.scale = vport->scale;
    s.xoffset = vport->xoffset;
    s.yoffset = vport->yoffset;
    return s;
}

void tg_restore_vport_view(const TG_VIEW_SAVE* save, TG_VPORT_TBL* vport)
{
    if (!save || !vport)
        return;
    vport->box_lower = save->box_lower;
    vport->box_upper = save->box_upper;
    vport->xscale = save->xscale;
    vport->yscale = save->yscale;
    vport->scale = save->scale;
    vport->xoffset = save->xoffset;
    vport->yoffset = save->yoffset;
}

// Paints the background, puts the active viewports of the drawing into the slots and computes
// their views. This happens once: a second call returns 1 at once until screen_set_up is reset.
// Without a viewport table the result is 0 and a later call tries again.
int16_t TG_SET_UP_SCREEN(TG_DATA_AREA* area)
{
    if (!area || !area->screen)
        return 0;
    TG_SCRN_GLB* g = area->screen;
    if (g->screen_set_up == 1)
        return 1;
    g->screen_set_up = 0;
    TG_SET_BKCOLOR(g, g->background);
    TG_FILL_RECTANGLE(g, g->dev_left, g->dev_top, g->dev_right, g->dev_bottom);
    if (const TG_HEADER* h = area->header)
        TG_SET_WORLD_COORDINATES(g, h->limmin.x, h->limmin.y, h->limmax.x, h->limmax.y);
    if (area->vports) {
        g->vport_count = 0;
        int count = area->vports->count;
        LL_ITEM* it = area->vports->head;
        for (int i = 0; i < count && it; ++i, it = it->next) {
            // Active viewports beyond the last slot are left out.
            if (g->vport_count >= TG_MAX_ACTIVE_VPORTS)
                break;
            auto* v = static_cast<TG_VPORT_TBL*>(it->data);
            if (!v)
                continue;
            if (v->status == 1) {
                int16_t slot = g->vport_count++;
                // The slot must be filled before the next call, which finds the record through it.
                // The record still belongs to the table, so the table must outlive its use here.
                g->vports[slot] = v;
                tg_init_vport_view(g, slot);
            } else {
                // Other status values are brought to 0, so that afterwards a record is either
                // active or not.
                v->status = 0;
            }
        }
        g->screen_set_up = 1;
    }
    return g->screen_set_up;
}

// Makes slot 0 show the given rectangle, whose corners may come in any order. Only height, aspect
// and centre are stored; the view has to be recomputed to use them.
void TG_SET_WORLD_COORDINATES(TG_SCRN_GLB* globals, double xmin, double ymin, double xmax, double ymax)
{
    TG_VPORT_TBL* r = slotRecord(globals, 0);
    if (!r)
        return;
    double w = std::fabs(xmax - xmin), h = std::fabs(ymax - ymin);
    r->view_height = h;
    // A rectangle without height keeps the former aspect, as there is nothing to divide by.
    if (h > 0.0)
        r->aspect = w / h;
    r->view_centre = {(xmin + xmax) / 2.0, (ymin + ymax) / 2.0};
}

// Writes to the drawing header only. The view box is computed from the extents in the screen
// globals, which this does not touch.
void TG_SET_DWG_EXTENTS(TG_SCRN_GLB* globals, const TG_PNT_3D* minimum, const TG_PNT_3D* maximum)
{
    if (!globals || !globals->area || !globals->area->header || !minimum || !maximum)
        return;
    globals->area->header->extmin = *minimum;
    globals->area->header->extmax = *maximum;
}

void TG_SET_DWG_LIMITS(TG_SCRN_GLB* globals, const TG_PNT_2D* minimum, const TG_PNT_2D* maximum)
{
    if (!globals || !globals->area || !globals->area->header || !minimum || !maximum)
        return;
    globals->area->header->limmin = *minimum;
    globals->area->header->limmax = *maximum;
}

// Stores the rectangle as the new view of a slot: 0 to 20 by 0 to 10 gives height 10, aspect 2 and
// centre (10, 5). The scale follows with the next view computation. The slot is returned, and 0
// also when viewport or rectangle is missing.
int16_t TG_ZOOM_VPORT(TG_SCRN_GLB* globals, int16_t slot, const TG_RECT_2D* rect)
{
    TG_VPORT_TBL* r = slotRecord(globals, slot);
    if (!r || !rect)
        return 0;
    double w = std::fabs(rect->xmax - rect->xmin), h = std::fabs(rect->ymax - rect->ymin);
    r->view_height = h;
    if (h > 0.0)
        r->aspect = w / h;
    r->view_centre = {(rect->xmin + rect->xmax) / 2.0, (rect->ymin + rect->ymax) / 2.0};
    globals->single_vport = -1;
    return slot;
}

// The corners are fractions of the device area, measured from its lower left; the device rectangle
// is worked out from them in tg_compute_vport_view.
void TG_SET_VPORT_BDRY(double llx, double lly, double urx, double ury, TG_VPORT_TBL* vport)
{
    if (!vport)
        return;
    vport->lower_left = {llx, lly};
    vport->upper_right = {urx, ury};
}

void TG_SET_VPORT_LOC(TG_SCRN_GLB* globals, int16_t slot, const TG_PNT_2D* lower_left,
                      const TG_PNT_2D* upper_right)
{
    TG_VPORT_TBL* r = slotRecord(globals, slot);
    if (!r || !lower_left || !upper_right)
        return;
    TG_SET_VPORT_BDRY(lower_left->x, lower_left->y, upper_right->x, upper_right->y, r);
}

int16_t TG_SET_VPORT_STATUS(int16_t status, TG_VPORT_TBL* vport)
{
    if (!vport)
        return -1;
    // The old status is returned so that the caller can put it back later. A missing record gives
    // -1.
    int16_t previous = vport->status;
    vport->status = status;
    return previous;
}

void TG_SET_VPORT_VIEW(double dx, double dy, double dz, double tx, double ty, double tz, double lens,
                       TG_VPORT_TBL* vport)
{
    if (!vport)
        return;
    // The direction may have any length, and a zero direction ends up as the view straight down.
    vport->view_direction = {dx, dy, dz};
    vport->view_target = {tx, ty, tz};
    vport->lens = lens;
}

// Makes a slot the current viewport and marks its rectangle as the window's only area to paint.
void TG_SET_VIEWPORT(TG_SCRN_GLB* globals, int16_t slot)
{
    TG_VPORT_TBL* r = slotRecord(globals, slot);
    if (!r || !tg_current_vport(globals))
        return;
    double w = globals->dev_width, h = globals->dev_height;
    const double left = w * r->lower_left.x, top = h * (1.0 - r->upper_right.y), right = w * r->upper_right.x,
                 bottom = h * (1.0 - r->lower_left.y);
    // Inside one drawing of the entity list (no paint runs until it ends) the window already holds
    // the marks of the viewport made current last: making them again for the same viewport and
    // rectangle would leave the window as it is.
    const int16_t rect[4] = {tg_trunc16(left), tg_trunc16(top), tg_trunc16(right), tg_trunc16(bottom)};
    const bool inPass = globals->bylayer_noting != 0;
    // The slot is remembered plus one, so the zero in freshly created globals means that nothing
    // is marked and cannot be taken for slot 0.
    if (inPass && globals->current_vport == slot && globals->pass_marked_vport == slot + 1 &&
        std::equal(rect, rect + 4, globals->pass_marked_rect))
        return;
    // Drops the marks of the previous viewport first; otherwise the new rectangle would be added
    // to them and both areas would be painted.
    gdi::ValidateRect(tg_wnd(globals), nullptr);
    globals->current_vport = slot;
    TG_SET_DEVICE_VIEWPORT(globals, left, top, right, bottom);
    if (inPass) {
        globals->pass_marked_vport = static_cast<int16_t>(slot + 1);
        std::copy(rect, rect + 4, globals->pass_marked_rect);
    }
}

void TG_SET_DEVICE_VIEWPORT(TG_SCRN_GLB* globals, double left, double top, double right, double bottom)
{
    gdi::RECT r{tg_trunc16(left), tg_trunc16(top), tg_trunc16(right), tg_trunc16(bottom)};
    // The last argument leaves the background alone, so the existing drawing is not erased before
    // painting.
    if (globals)
        gdi::InvalidateRect(tg_wnd(globals), &r, false);
}

void TG_CLEAR_VIEWPORT(TG_SCRN_GLB* globals, int16_t slot)
{
    TG_VPORT_TBL* r = slotRecord(globals, slot);
    if (!r)
        return;
    // Sets the fill style and leaves it that way; the rectangle is the one from the last view
    // computation.
    TG_SETFILLSTYLE(globals, 1, globals->background);
    TG_FILL_RECTANGLE(globals, r->dev_rect[0], r->dev_rect[1], r->dev_rect[2], r->dev_rect[3]);
}

// Rounds the offset, whereas TG_GET_SCREEN_X cuts off the fraction: with a left edge of 100, u =
// 10.7 gives 111 here and 110 there.
int32_t TG_GET_VPORT_X(TG_SCRN_GLB* globals, double u)
{
    const TG_VPORT_TBL* v = globals ? tg_current_vport(globals) : nullptr;
    if (!v)
        return 0;
    return addClamped(v->dev_rect[0], roundDevice(u));
}

int32_t TG_GET_VPORT_Y(TG_SCRN_GLB* globals, double v)
{
    const TG_VPORT_TBL* r = globals ? tg_current_vport(globals) : nullptr;
    if (!r)
        return 0;
    int32_t rv = roundDevice(v);
    // v counts upward from the bottom edge, so it is subtracted: bottom 600 and v = 10.7 give 589.
    // The smallest 32-bit number has no positive counterpart and is replaced by the largest.
    return applyAspect(globals, addClamped(r->dev_rect[3], rv == INT32_MIN ? INT32_MAX : -rv));
}

int32_t TG_GET_SCREEN_X(TG_SCRN_GLB* globals, double u)
{
    const TG_VPORT_TBL* v = globals ? tg_current_vport(globals) : nullptr;
    if (!v)
        return 0;
    return tg_trunc32(v->dev_rect[0] + u);
}

int32_t TG_GET_SCREEN_Y(TG_SCRN_GLB* globals, double v)
{
    const TG_VPORT_TBL* r = globals ? tg_current_vport(globals) : nullptr;
    if (!r)
        return 0;
    return applyAspect(globals, tg_trunc32(r->dev_rect[3] - v));
}

// Gives the device positions of both ends as x, y, x, y, without sorting them into left and right
// or top and bottom. Scale and offsets come from vport but the position from the current viewport,
// so vport should be the current one. The result is 0 in all cases.
int16_t TG_GET_DEVICE_WINDOW(TG_SCRN_GLB* globals, const TG_VPORT_TBL* vport, const TG_LINE_3D* segment,
                             int16_t rect[4])
{
    if (!globals || !vport || !segment || !rect)
        return 0;
    const TG_PNT_3D* ends[2] = {&segment->start, &segment->end};
    for (int i = 0; i < 2; ++i) {
        TG_PNT_3D q;
        TG_PERSPECTIVE(ends[i], &vport->eye, &vport->view_matrix, &q);
        double u = vport->scale * q.x + vport->xoffset;
        double v = vport->scale * q.y + vport->yoffset;
        rect[2 * i] = tg_trunc16(TG_GET_SCREEN_X(globals, u));
        rect[2 * i + 1] = tg_trunc16(TG_GET_SCREEN_Y(globals, v));
    }
    return 0;
}

int16_t TG_GET_WORLD_PNT(TG_SCRN_GLB* globals, int16_t x, int16_t y, double* wx, double* wy)
{
    if (!globals)
        return 1;
    const TG_VPORT_TBL* r = tg_current_vport(globals);
    if (!r || !wx || !wy)
        return 1;
    double u = x - r->dev_rect[0];
    double v = r->dev_rect[3] - y;
    // The depth of the world origin from the view matrix, by which the projection divides;
    // multiplying by it undoes that.
    double d = r->view_matrix.m[3][2];
    *wx = ((u - r->xoffset) / r->scale) * d + r->eye.x;
    *wy = ((v - r->yoffset) / r->scale) * d + r->eye.y;
    // Scale, offset and depth are undone but no rotation, so the results are world x and y when
    // the view looks straight down without twist.
    return 0;
}

// Numbers the quadrant in which b lies as seen from a, counterclockwise from 0 at the upper right.
// From (0, 0), the point (-3, 4) gives 1 and (3, -4) gives 3; a difference within the tolerance
// counts as not greater.
int16_t TG_GET_VIEWPORT_AXIS(const TG_PNT_2D* a, const TG_PNT_2D* b)
{
    bool bx = b->x > a->x + tg_tol(a->x);
    bool by = b->y > a->y + tg_tol(a->y);
    if (bx && by)
        return 0;
    if (by)
        return 1;
    if (!bx)
        return 2;
    return 3;
}
