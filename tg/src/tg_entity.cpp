/*
 * Builds, fills and releases drawing entities. A TG_ENTITY holds the common properties and an
 * untyped data pointer; only the type code tells which record it points to. A caller creates the
 * entity and its type record separately, fills the record with a setter and joins the two in
 * TG_SET_ENTITY, which takes over the record and the extended data list. On release,
 * TG_PURGE_ENTITY passes type and data to tg_purge_type_data, which for polylines and inserts
 * comes back through TG_PURGE_ENTITY_LIST for the nested entities. Type code and data must
 * therefore stay in step.
 */
#include "tg/tg_entity.h"

#include <cstdlib>
#include <cstring>

#include "tg/tg_list.h"
#include "tg_entity_internal.h"
#include "tg_internal.h"
#include "tg_layer_names.h"
#include "tg_text.h"

namespace {

// No constructor runs, so T has to be a plain struct. The creators below leave many fields unset
// and later code tests such pointers for null, so they count on tg_alloc handing out zeroed
// memory.
template <class T>
T* allocRecord(const char* location)
{
    return static_cast<T*>(tg_alloc(sizeof(T), location));
}

// Releases every item's data with tg_release, then the list.
void purgeFlat(LL_LIST* list)
{
    if (!list)
        return;
    // Each pass unlinks the head item and gets its data back. One tg_release is all the data gets,
    // so it must own nothing further; lists of entities need TG_PURGE_ENTITY_LIST instead.
    while (list->head)
        tg_release(LL_DELETE_LIST_ITEM(list, 0, 0));
    LL_PURGE_LIST(list);
}

} // namespace

// ---- Entities ---------------------------------------------------------------------------------

TG_ENTITY* TG_CREATE_ENTITY()
{
    auto* e = allocRecord<TG_ENTITY>("tg_create_entity");
    if (!e)
        return nullptr;
    e->layer = tg_copy_text("0");
    e->ltype = tg_copy_text("BYLAYER");
    // If either text fails, the other one is released with the record, so callers get a complete
    // entity or null.
    if (!e->layer || !e->ltype) {
        tg_release(e->layer);
        tg_release(e->ltype);
        tg_release(e);
        tg_report_memory_error("tg_create_entity");
        return nullptr;
    }
    // The box starts inverted, 1.7e200 in the first three values and -1.7e200 in the last three,
    // so a min/max update with a first point such as (2, 3, 0) replaces all six.
    for (int i = 0; i < 3; ++i) {
        e->extents[i] = 1.7e200;
        e->extents[i + 3] = -1.7e200;
    }
    e->color = 256;
    e->extrusion[2] = 1.0;
    return e;
}

// The data and xdata pointers are stored, not copied: the entity releases them later, so the
// caller must neither release them nor give them to a second entity. data has to be the record
// that belongs to type, because release picks its cast from the type code.
void TG_SET_ENTITY(int16_t type, const char* handle, const char* layer, const char* ltype, double elevation,
                   double thickness, int16_t color, int16_t flag2, double ex, double ey, double ez,
                   const double* extents, LL_LIST* xdata, void* data, TG_ENTITY* entity)
{
    if (!entity)
        return;
    // The old type data is released by the type it was made for, before the new type is set.
    if (entity->data && entity->data != data)
        TG_PURGE_ENTITY_DATA(entity);
    entity->type = type;
    tg_replace_text(&entity->handle, handle);
    tg_replace_entity_layer(entity, layer);
    tg_replace_text(&entity->ltype, ltype);
    entity->elevation = elevation;
    entity->thickness = thickness;
    entity->color = color;
    entity->flag2 = flag2;
    entity->extrusion[0] = ex;
    entity->extrusion[1] = ey;
    entity->extrusion[2] = ez;
    // Null extents keep the stored box; otherwise six doubles are read.
    if (extents)
        std::memcpy(entity->extents, extents, sizeof entity->extents);
    // Passing the list already held keeps it; another list, or null, releases the old one first.
    if (entity->xdata && entity->xdata != xdata)
        TG_PURGE_EXTENDED_DATA(entity->xdata);
    entity->xdata = xdata;
    entity->data = data;
}

int16_t TG_GET_ENTITY_TYPE(const TG_ENTITY* entity)
{
    return entity ? entity->type : 0;
}

void* TG_GET_ENTITY_DATA(const TG_ENTITY* entity)
{
    return entity ? entity->data : nullptr;
}

// ---- Type data constructors -------------------------------------------------------------------

TG_PNT_ENT* TG_CREATE_PNT_ENT() { return allocRecord<TG_PNT_ENT>("tg_create_pnt_ent"); }
TG_LINE_ENT* TG_CREATE_LINE_ENT() { return allocRecord<TG_LINE_ENT>("tg_create_line_ent"); }
// Uses the same record as the plain line, just as trace and solid share TG_SOLID_ENT; the entity's
// type code has to tell them apart.
TG_LINE_ENT* TG_CREATE_3DLINE_ENT() { return allocRecord<TG_LINE_ENT>("tg_create_3dline_ent"); }
TG_CIRCLE_ENT* TG_CREATE_CIRCLE_ENT() { return allocRecord<TG_CIRCLE_ENT>("tg_create_circle_ent"); }
TG_ARC_ENT* TG_CREATE_ARC_ENT() { return allocRecord<TG_ARC_ENT>("tg_create_arc_ent"); }
TG_SOLID_ENT* TG_CREATE_TRACE_ENT() { return allocRecord<TG_SOLID_ENT>("tg_create_trace_ent"); }
TG_SOLID_ENT* TG_CREATE_SOLID_ENT() { return allocRecord<TG_SOLID_ENT>("tg_create_solid_ent"); }
TG_3DFACE_ENT* TG_CREATE_3DFACE_ENT() { return allocRecord<TG_3DFACE_ENT>("tg_create_3dface_ent"); }
TG_VERTEX_ENT* TG_CREATE_VERTEX_ENT() { return allocRecord<TG_VERTEX_ENT>("tg_create_vertex_ent"); }
TG_DIM_ENT* TG_CREATE_DIM_ENT() { return allocRecord<TG_DIM_ENT>("tg_create_dim_ent"); }
TG_POLYLINE_ENT* TG_CREATE_POLYLINE_ENT() { return allocRecord<TG_POLYLINE_ENT>("tg_create_polyline_ent"); }
TG_ELLIPSE_ENT* tg_create_ellipse() { return allocRecord<TG_ELLIPSE_ENT>("tg_create_ellipse"); }

TG_SHAPE_ENT* TG_CREATE_SHAPE_ENT()
{
    auto* s = allocRecord<TG_SHAPE_ENT>("tg_create_shape_ent");
    if (s)
        s->xscale = 1.0;
    return s;
}

TG_ATTDEF_ENT* TG_CREATE_ATTDEF_ENT()
{
    auto* a = allocRecord<TG_ATTDEF_ENT>("tg_create_attdef_ent");
    if (a)
        a->width = 1.0;
    return a;
}

TG_ATTRIB_ENT* TG_CREATE_ATTRIB_ENT()
{
    auto* a = allocRecord<TG_ATTRIB_ENT>("tg_create_attrib_ent");
    if (a)
        a->width = 1.0;
    return a;
}

TG_INSERT_ENT* TG_CREATE_INSERT_ENT()
{
    auto* i = allocRecord<TG_INSERT_ENT>("tg_create_insert_ent");
    if (i) {
        // Neutral values: until set otherwise, the insert stands for one unscaled copy of its
        // block.
        i->xscale = i->yscale = i->zscale = 1.0;
        i->columns = i->rows = 1;
    }
    return i;
}

TG_VIEWPORT_ENT* TG_CREATE_VIEWPORT_ENT()
{
    return allocRecord<TG_VIEWPORT_ENT>("tg_create_viewport_ent");
}

TG_IMAGE_ENT* TG_CREATE_IMAGE_ENT()
{
    auto* img = allocRecord<TG_IMAGE_ENT>("tg_create_image_ent");
    if (img) {
        // The name starts as 128 blanks with the terminator at index 128, so an unfilled name
        // reads as spaces and not as an empty string.
        std::memset(img->name, ' ', 128);
        img->name[128] = '\0';
        img->scale = 1.0;
    }
    return img;
}

TG_PCX_AREA* TG_CREATE_PCX_AREA()
{
    return allocRecord<TG_PCX_AREA>("tg_create_pcx_area");
}

TG_TEXT_ENT* tg_create_text()
{
    auto* t = allocRecord<TG_TEXT_ENT>("tg_create_text");
    if (!t)
        return nullptr;
    t->width = 1.0;
    t->style = tg_copy_text("STANDARD");
    if (!t->style) {
        tg_release(t);
        tg_report_memory_error("tg_create_text");
        return nullptr;
    }
    return t;
}

TG_SPLINE_ENT* tg_create_spline()
{
    auto* s = allocRecord<TG_SPLINE_ENT>("tg_create_spline");
    if (!s)
        return nullptr;
    s->control = LL_CREATE_LIST();
    s->fit = LL_CREATE_LIST();
    s->knots = LL_CREATE_LIST();
    s->weights = LL_CREATE_LIST();
    // The release copes with lists that are still null, because purgeFlat ignores them. It also
    // releases the record itself, so s must not be used afterwards.
    if (!s->control || !s->fit || !s->knots || !s->weights) {
        tg_purge_type_data(TG_SPLINE, s);
        tg_report_memory_error("tg_create_spline");
        return nullptr;
    }
    return s;
}

// ---- Type data setters ------------------------------------------------------------------------

void TG_SET_PNT_ENT(double x, double y, double z, double angle, TG_PNT_ENT* point)
{
    // The record is replaced as a whole by position, so the values must follow the member order of
    // TG_PNT_ENT; the line, circle and arc setters depend on theirs in the same way.
    if (point)
        *point = {{x, y, z}, angle};
}

void TG_SET_LINE_ENT(double x1, double y1, double z1, double x2, double y2, double z2, TG_LINE_ENT* line)
{
    if (line)
        *line = {{x1, y1, z1}, {x2, y2, z2}};
}

void TG_SET_CIRCLE_ENT(double x, double y, double z, double radius, TG_CIRCLE_ENT* circle)
{
    if (circle)
        *circle = {{x, y, z}, radius};
}

void TG_SET_ARC_ENT(double x, double y, double z, double radius, double start, double end, TG_ARC_ENT* arc)
{
    if (arc)
        *arc = {{x, y, z}, radius, start, end};
}

void TG_SET_SOLID_ENT(const TG_PNT_3D* c1, const TG_PNT_3D* c2, const TG_PNT_3D* c3, const TG_PNT_3D* c4,
                      TG_SOLID_ENT* solid)
{
    if (!solid)
        return;
    const TG_PNT_3D* corners[4] = {c1, c2, c3, c4};
    // A null corner keeps its old value, so a single corner can be changed.
    for (int i = 0; i < 4; ++i)
        if (corners[i])
            solid->corner[i] = *corners[i];
}

void TG_SET_TEXT_ENT(const TG_PNT_3D* insert, double height, const char* text, double rotation, double width,
                     double oblique, const char* style, int16_t generation, int16_t hjust, int16_t vjust,
                     const TG_PNT_3D* align, TG_TEXT_ENT* record)
{
    if (!record)
        return;
    if (insert)
        record->insert = *insert;
    record->height = height;
    tg_replace_text(&record->text, text);
    record->rotation = rotation;
    record->width = width;
    record->oblique = oblique;
    tg_replace_text(&record->style, style);
    record->generation = generation;
    record->hjust = hjust;
    record->vjust = vjust;
    if (align)
        record->align = *align;
}

void TG_SET_INSERT_ENT(int16_t follow, int16_t columns, int16_t rows, const char* block,
                       const TG_PNT_3D* insert, double xscale, double yscale, double zscale, double rotation,
                       double column_spacing, double row_spacing, LL_LIST* attribs, TG_INSERT_ENT* record)
{
    if (!record)
        return;
    record->follow = follow;
    record->columns = columns;
    record->rows = rows;
    tg_replace_text(&record->block, block);
    if (insert)
        record->insert = *insert;
    record->xscale = xscale;
    record->yscale = yscale;
    record->zscale = zscale;
    record->rotation = rotation;
    record->column_spacing = column_spacing;
    record->row_spacing = row_spacing;
    if (record->attribs && attribs)
        *attribs = *record->attribs;
}

// ---- Release ----------------------------------------------------------------------------------

void tg_purge_type_data(int16_t type, void* data)
{
    if (!data)
        return;
    // The type code alone selects the cast, so a code that does not match the record would treat
    // unrelated bytes as owned pointers. Records that own nothing, such as lines and circles, take
    // the default branch and only need the final release.
    switch (type) {
    case TG_TEXT: {
        auto* t = static_cast<TG_TEXT_ENT*>(data);
        tg_release(t->text);
        tg_release(t->style);
        break;
    }
    case TG_SHAPE:
        tg_release(static_cast<TG_SHAPE_ENT*>(data)->name);
        break;
    case TG_ATTDEF: {
        auto* a = static_cast<TG_ATTDEF_ENT*>(data);
        tg_release(a->value);
        tg_release(a->prompt);
        tg_release(a->tag);
        tg_release(a->style);
        break;
    }
    case TG_ATTRIB: {
        auto* a = static_cast<TG_ATTRIB_ENT*>(data);
        tg_release(a->value);
        tg_release(a->tag);
        tg_release(a->style);
        break;
    }
    case TG_POLYLINE:
        // Vertices are full entities, so this recurses through TG_PURGE_ENTITY and comes back here
        // for each vertex's own record.
        TG_PURGE_ENTITY_LIST(static_cast<TG_POLYLINE_ENT*>(data)->vertices);
        break;
    case TG_DIMENSION: {
        auto* d = static_cast<TG_DIM_ENT*>(data);
        tg_release(d->text);
        tg_release(d->block);
        tg_release(d->style);
        break;
    }
    case TG_INSERT: {
        auto* i = static_cast<TG_INSERT_ENT*>(data);
        tg_release(i->block);
        TG_PURGE_ENTITY_LIST(i->attribs);
        break;
    }
    case TG_VIEWPORT:
        purgeFlat(static_cast<TG_VIEWPORT_ENT*>(data)->frozen);
        break;
    case TG_IMAGE: {
        auto* img = static_cast<TG_IMAGE_ENT*>(data);
        // This call frees the rows but not the area. It must come first, since the row pointers
        // live in the area.
        TG_PURGE_PCX_IMAGE(img->pcx);
        tg_release(img->pcx);
        break;
    }
    case TG_SPLINE: {
        auto* s = static_cast<TG_SPLINE_ENT*>(data);
        purgeFlat(s->control);
        purgeFlat(s->fit);
        purgeFlat(s->knots);
        purgeFlat(s->weights);
        break;
    }
    default:
        break;
    }
    tg_release(data);
}

int16_t TG_PURGE_ENTITY_DATA(TG_ENTITY* entity)
{
    if (!entity || !entity->data)
        return 0;
    tg_purge_type_data(entity->type, entity->data);
    // Cleared so that a second purge finds nothing to release; the type code stays.
    entity->data = nullptr;
    return 0;
}

int16_t TG_PURGE_ENTITY(TG_ENTITY* entity)
{
    if (!entity)
        return 0;
    // The data goes first because its release needs the entity's type, and the entity goes last
    // because the other pointers are read from it.
    TG_PURGE_ENTITY_DATA(entity);
    tg_release(entity->handle);
    tg_release(entity->layer);
    tg_release(entity->ltype);
    TG_PURGE_EXTENDED_DATA(entity->xdata);
    tg_release(entity);
    return 0;
}

int16_t TG_PURGE_ENTITY_LIST(LL_LIST* list)
{
    if (!list)
        return 0;
    // The count is read once, as it shrinks with each deletion. Testing i against the live count
    // would stop after 2 of 4 items.
    int16_t n = LL_GET_LIST_COUNT(list);
    for (int16_t i = 0; i < n; ++i)
        TG_PURGE_ENTITY(static_cast<TG_ENTITY*>(LL_DELETE_LIST_ITEM(list, 0, 0)));
    LL_PURGE_LIST(list);
    return 0;
}

int16_t TG_PURGE_EXTENDED_DATA(LL_LIST* list)
{
    if (!list)
        return 0;
    // Items of other data types are not the entity's: they are unlinked, their data left alone.
    while (list->head) {
        // Read before the deletion, which removes the item holding the type.
        int16_t type = list->head->type;
        void* data = LL_DELETE_LIST_ITEM(list, 0, 0);
        if (type == TG_TYPE_XNUMBER || type == TG_TYPE_XRECORD || type == TG_TYPE_TEXT)
            tg_release(data);
    }
    LL_PURGE_LIST(list);
    return 0;
}

int16_t TG_PURGE_PCX_IMAGE(TG_PCX_AREA* pcx)
{
    if (!pcx)
        return 0;
    // Taken by reference so that each slot can be nulled; the area itself survives and can be
    // purged again or refilled.
    for (uint8_t*& row : pcx->rows) {
        tg_release(row);
        row = nullptr;
    }
    pcx->row_count = 0;
    return 0;
}
