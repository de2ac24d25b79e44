// Inserts: the entities of a named block drawn through the screen's block matrix, nested inserts
// composing their transformations; and dimension blocks drawn where their entities stand.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tg/tg_color.h"
#include "tg/tg_draw.h"
#include "tg/tg_geom3d.h"
#include "tg_draw_internal.h"
#include "tg_internal.h"

namespace {

bool sameName(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

// The first block of that name that has an entity list.
TG_BLOCK* findBlock(LL_LIST* blocks, const char* name)
{
    for (LL_ITEM* it = blocks ? blocks->head : nullptr; it; it = it->next) {
        auto* b = static_cast<TG_BLOCK*>(it->data);
        if (b && sameName(b->name, name) && b->entities) {
            blocks->curr = it;
            return b;
        }
    }
    return nullptr;
}

// What one insert of the drawing has under way: the blocks whose entities are being drawn (the
// outermost first) and the block entities drawn so far.
struct InsertWalk {
    std::vector<const TG_BLOCK*> active;
    int64_t drawn = 0;
    bool limitReported = false;

    bool drawing(const TG_BLOCK* block) const
    {
        return std::find(active.begin(), active.end(), block) != active.end();
    }

    // The limits stop a drawing whose inserts nest deeper or fan out wider than any real drawing;
    // what they leave out is reported once.
    bool withinLimits()
    {
        if (static_cast<int>(active.size()) < TG_MAX_INSERT_DEPTH && drawn < TG_MAX_INSERT_ENTITIES)
            return true;
        if (!limitReported)
            tg_report_error("INSERTLIMIT", 0, "tg_draw_block_entity");
        limitReported = true;
        return false;
    }
};

int16_t drawInsert(TG_DATA_AREA* area, TG_ENTITY* insert, InsertWalk& walk)
{
    if (!insert)
        return 2;
    if (!area || !area->screen)
        return 2;
    TG_SCRN_GLB* g = area->screen;
    auto* ins = static_cast<TG_INSERT_ENT*>(TG_GET_ENTITY_DATA(insert));
    if (!ins)
        return 2;
    if (!area->blocks || !ins->block)
        return 3;
    TG_BLOCK* block = findBlock(area->blocks, ins->block);
    // A block that inserts itself, directly or through others, is drawn once on each path: the
    // insert that would enter it again is passed over.
    if (block && walk.drawing(block))
        return 0;
    if (block && !walk.withinLimits())
        return 0;
    bool nested = !walk.active.empty();
    g->block_insert = ins->insert;
    if (block) {
        walk.active.push_back(block);
        g->inside_block = 1;
        g->nested_insert = nested ? 1 : 0;
        tg_apply_entity_style(g, insert, true);
        g->block_base = block->base;
        TG_SET_BLOCK_MATRIX(g, insert);

        LL_LIST* list = block->entities;
        int count = list->count;
        LL_ITEM* it = list->head;
        for (int i = 0; i < count && it; ++i, it = it->next) {
            auto* e = static_cast<TG_ENTITY*>(it->data);
            if (++walk.drawn > TG_MAX_INSERT_ENTITIES && !walk.withinLimits())
                break;
            if (it->type != TG_INSERT) {
                tg_dispatch_entity(area, g, e, it->type);
                continue;
            }
            TG_MATRIX_3D saved = g->block_matrix;
            g->nested_insert = 1;
            g->inside_block = 0;
            drawInsert(area, e, walk);
            g->inside_block = 1;
            g->block_matrix = saved;
            g->nested_insert = nested ? 1 : 0;
            tg_apply_entity_style(g, insert, true);
            g->block_base = block->base;
        }
        walk.active.pop_back();
    }
    g->inside_block = 0;
    return 0;
}

} // namespace

int16_t TG_DRAW_BLOCK_ENTITY(TG_DATA_AREA* area, TG_ENTITY* insert)
{
    InsertWalk walk;
    return drawInsert(area, insert, walk);
}

void TG_SET_BLOCK_MATRIX(TG_SCRN_GLB* globals, TG_ENTITY* insert)
{
    if (!globals || !insert)
        return;
    auto* ins = static_cast<TG_INSERT_ENT*>(TG_GET_ENTITY_DATA(insert));
    if (!ins)
        return;
    TG_MATRIX_3D m;
    TG_GETIDMATRIX3D(&m);
    if (!globals->nested_insert)
        TG_GETIDMATRIX3D(&globals->block_matrix);
    const TG_PNT_3D& p = ins->insert;
    const TG_PNT_3D& b = globals->block_base;
    TG_TRANSLATEMATRIX3D(p.x - b.x, p.y - b.y, p.z - b.z, &m);
    TG_SCALEMATRIX3D(std::fabs(ins->xscale), std::fabs(ins->yscale), std::fabs(ins->zscale), &p, &m);
    if (ins->xscale < -TG_EPS) {
        TG_TRANSLATEMATRIX3D(-p.x, -p.y, -p.z, &m);
        TG_REFLECTMATRIX3D(0, &m);
        TG_TRANSLATEMATRIX3D(p.x, p.y, p.z, &m);
    }
    if (ins->yscale < -TG_EPS) {
        TG_TRANSLATEMATRIX3D(-p.x, -p.y, -p.z, &m);
        TG_REFLECTMATRIX3D(1, &m);
        TG_TRANSLATEMATRIX3D(p.x, p.y, p.z, &m);
    }
    // The insertion point and the rotation are in the insert's own coordinate system: the rotation
    // turns about its z axis, and the entity-to-world matrix then carries the block into the world.
    if (std::fabs(ins->rotation) > TG_EPS) {
        TG_LINE_3D axis{p, {p.x, p.y, p.z + 1.0}};
        TG_ROTATIONMATRIX3D(3, ins->rotation, &axis, &m);
    }
    if (tg_has_ocs(insert->extrusion)) {
        TG_MATRIX_3D ocs;
        tg_ocs_matrix(insert->extrusion, &ocs);
        TG_MAT44MULT(&ocs, &m);
    }
    TG_MATRIX_3D outer = globals->block_matrix;
    TG_MAT_MULT(&m, &outer, &globals->block_matrix);
}

int16_t TG_DRAW_PSUEDO_BLOCK(TG_SCRN_GLB* globals, const char* block, TG_ENTITY* dimension)
{
    if (!globals || !globals->area)
        return 2;
    if (!block || !globals->area->blocks)
        return 3;
    if (!dimension)
        return 2;
    TG_BLOCK* b = findBlock(globals->area->blocks, block);
    if (!b)
        return 0;
    TG_SET_CURRENT_LAYER(globals, dimension->layer);
    TG_SET_CURRENT_LINESTYLE(globals, dimension->ltype);
    TG_SET_CURRENT_COLOR(globals, dimension->color == 0 ? globals->current_color : dimension->color);
    int count = b->entities->count;
    LL_ITEM* it = b->entities->head;
    for (int i = 0; i < count && it; ++i, it = it->next) {
        auto* e = static_cast<TG_ENTITY*>(it->data);
        if (!e)
            continue;
        int16_t type = it->type;
        bool drawable = type == TG_POINT || type == TG_LINE || type == TG_CIRCLE || type == TG_ARC ||
                        type == TG_TRACE || type == TG_SOLID || type == TG_TEXT || type == TG_SHAPE ||
                        type == TG_POLYLINE;
        if (!drawable)
            continue;
        if (e->color == 0) {
            e->color = globals->current_color;
            tg_dispatch_entity(globals->area, globals, e, type);
            e->color = 0;
        } else {
            TG_SET_CURRENT_COLOR(globals, dimension->color);
            tg_dispatch_entity(globals->area, globals, e, type);
        }
    }
    return 0;
}
