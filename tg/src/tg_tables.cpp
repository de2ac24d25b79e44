/*
 * Creates, fills and releases the records of the drawing's tables, such as layers, line types,
 * text styles and viewports. A record owns its texts, and a line type also owns its dash list.
 * Creation returns either a record with its default texts or null with the error reported and
 * nothing left allocated. Releasing goes through tg_purge_table_record, which picks the owned
 * fields by the table type, so a new owned field has to be added there as well.
 */
#include <cstdlib>
#include <cstring>

#include "tg/tg_database.h"
#include "tg/tg_list.h"
#include "tg/tg_services.h"
#include "tg_internal.h"
#include "tg_layer_names.h"
#include "tg_text.h"

namespace {

template <class T>
T* allocRecord(const char* location)
{
    return static_cast<T*>(tg_alloc(sizeof(T), location));
}

// Gives a new record its default name; on failure releases it and reports the location.
template <class T>
T* named(T* record, const char* name, const char* location)
{
    // A null record passes straight through, so the allocation can be nested in the call and
    // checked once by the caller.
    if (!record)
        return nullptr;
    record->name = tg_copy_text(name);
    if (!record->name) {
        // Nothing but the record itself exists at this point, so a plain free is enough.
        std::free(record);
        tg_report_memory_error(location);
        return nullptr;
    }
    return record;
}

} // namespace

TG_VPORT_TBL* TG_CREATE_VPORT_TBL()
{
    auto* v = named(allocRecord<TG_VPORT_TBL>("tg_create_vport_tbl"), "*ACTIVE", "tg_create_vport_tbl");
    if (!v)
        return nullptr;
    v->upper_right = {1.0, 1.0};
    // The centre is half the default view size: the height 9.0 gives 4.5, and 9.0 * 1.387409 / 2
    // gives 6.243341. The lower left corner of the view therefore falls on the world origin;
    // change these numbers together.
    v->view_centre = {6.243341, 4.5};
    v->snap_spacing = {1.0, 1.0};
    v->view_direction = {0.0, 0.0, 1.0};
    v->view_height = 9.0;
    v->aspect = 1.387409;
    v->lens = 50.0;
    v->circle_zoom = 100;
    v->fast_zoom = 1;
    v->ucs_icon = 1;
    v->scale = 1.0;
    v->window[2] = v->window[3] = 1.0;
    v->xscale = v->yscale = 1.0;
    return v;
}

TG_LTYPE_TBL* TG_CREATE_LTYPE_TBL()
{
    auto* l = named(allocRecord<TG_LTYPE_TBL>("tg_create_ltype_tbl"), "CONTINUOUS", "tg_create_ltype_tbl");
    if (!l)
        return nullptr;
    l->description = tg_copy_text("Solid Line");
    if (!l->description) {
        // The name is already owned by the record, so the purge function is used in place of a
        // plain free.
        tg_purge_table_record(TG_TBL_LTYPE, l);
        tg_report_memory_error("tg_create_ltype_tbl");
        return nullptr;
    }
    l->flags = 64;
    l->alignment = 65;
    return l;
}

TG_LAYER_TBL* TG_CREATE_LAYER_TBL()
{
    auto* l = named(allocRecord<TG_LAYER_TBL>("tg_create_layer_tbl"), "0", "tg_create_layer_tbl");
    if (!l)
        return nullptr;
    l->ltype = tg_copy_text("CONTINUOUS");
    if (!l->ltype) {
        tg_purge_table_record(TG_TBL_LAYER, l);
        tg_report_memory_error("tg_create_layer_tbl");
        return nullptr;
    }
    l->color = 7;
    return l;
}

TG_STYLE_TBL* TG_CREATE_STYLE_TBL()
{
    auto* s = named(allocRecord<TG_STYLE_TBL>("tg_create_style_tbl"), "STANDARD", "tg_create_style_tbl");
    if (!s)
        return nullptr;
    s->font = tg_copy_text("txt");
    if (!s->font) {
        tg_purge_table_record(TG_TBL_STYLE, s);
        tg_report_memory_error("tg_create_style_tbl");
        return nullptr;
    }
    s->width = 1.0;
    s->last_height = 0.2;
    return s;
}

// This record and the three after it get no default name; it has to be supplied before they are
// looked up by name.
TG_VIEW_TBL* TG_CREATE_VIEW_TBL() { return allocRecord<TG_VIEW_TBL>("tg_create_view_tbl"); }
TG_UCS_TBL* TG_CREATE_UCS_TBL() { return allocRecord<TG_UCS_TBL>("tg_create_ucs_tbl"); }
TG_APPID_TBL* TG_CREATE_APPID_TBL() { return allocRecord<TG_APPID_TBL>("tg_create_appid_tbl"); }
TG_DIMSTYLE_TBL* TG_CREATE_DIMSTYLE_TBL() { return allocRecord<TG_DIMSTYLE_TBL>("tg_create_dimstyle_tbl"); }

void TG_SET_LAYER_TBL(const char* name, int16_t flags, int16_t color, const char* ltype, TG_LAYER_TBL* layer)
{
    if (!layer)
        return;
    layer->flags = flags;
    layer->color = color;
    // A null or empty text clears the field. The texts are copied, so the caller keeps its own
    // strings.
    tg_replace_text(&layer->ltype, ltype);
    tg_replace_text(&layer->name, name);
    // Has to come after the new name is stored; the release of a layer gives the same notice.
    tg_layer_names_changed();
}

void TG_SET_LTYPE_TBL(const char* name, int16_t flags, const char* description, int16_t alignment,
                      int16_t dash_count, double length, LL_LIST* dashes, TG_LTYPE_TBL* ltype)
{
    if (!ltype)
        return;
    ltype->flags = flags;
    ltype->alignment = alignment;
    ltype->dash_count = dash_count;
    ltype->length = length;
    // The record takes over the list without copying it, and the old one is released. Passing the
    // list it already holds must not free it, hence the comparison.
    if (ltype->dashes && ltype->dashes != dashes)
        TG_PURGE_POLYGON(ltype->dashes);
    ltype->dashes = dashes;
    tg_replace_text(&ltype->description, description);
    tg_replace_text(&ltype->name, name);
}

// Frees the texts and lists a record owns and then the record. The type has to match the record,
// because it alone decides which structure the pointer is read as. Fields that were never set are
// null and do no harm.
void tg_purge_table_record(int16_t type, void* record)
{
    if (!record)
        return;
    switch (type) {
    case TG_TBL_VPORT:
        std::free(static_cast<TG_VPORT_TBL*>(record)->name);
        break;
    case TG_TBL_VIEW:
        std::free(static_cast<TG_VIEW_TBL*>(record)->name);
        break;
    case TG_TBL_UCS:
        std::free(static_cast<TG_UCS_TBL*>(record)->name);
        break;
    case TG_TBL_APPID:
        std::free(static_cast<TG_APPID_TBL*>(record)->name);
        break;
    case TG_TBL_LTYPE: {
        auto* l = static_cast<TG_LTYPE_TBL*>(record);
        std::free(l->name);
        std::free(l->description);
        // Accepts null, which is the case for a continuous line type without dashes.
        TG_PURGE_POLYGON(l->dashes);
        break;
    }
    case TG_TBL_LAYER: {
        auto* l = static_cast<TG_LAYER_TBL*>(record);
        std::free(l->name);
        std::free(l->ltype);
        // The layer's name has just been freed, so anything derived from layer names must be told.
        tg_layer_names_changed();
        break;
    }
    case TG_TBL_STYLE: {
        auto* s = static_cast<TG_STYLE_TBL*>(record);
        std::free(s->name);
        std::free(s->font);
        std::free(s->bigfont);
        break;
    }
    case TG_TBL_DIMSTYLE: {
        auto* d = static_cast<TG_DIMSTYLE_TBL*>(record);
        std::free(d->name);
        std::free(d->dimpost);
        std::free(d->dimapost);
        std::free(d->dimblk);
        std::free(d->dimblk1);
        std::free(d->dimblk2);
        break;
    }
    default:
        // Type 28 and anything else: the bare record.
        break;
    }
    std::free(record);
}

int16_t TG_PURGE_TABLES(LL_LIST* list)
{
    if (!list)
        return 0;
    while (list->head) {
        // The type is read before the item is removed, since deleting the item takes the type with
        // it and returns only the data.
        int16_t type = list->head->type;
        tg_purge_table_record(type, LL_DELETE_LIST_ITEM(list, 0, 0));
    }
    return LL_PURGE_LIST(list) == 0 ? 0 : 1;
}
