/*
 * Builds, updates and tears down a data area: its header, table records, blocks, entities and
 * screen globals. Layers, linetypes and viewports are kept twice, in a list that owns the records
 * and in a slot array of the screen globals that gives access by index, so an update has to change
 * both. The update functions take TG_ADD, TG_MODIFY or TG_DELETE. A record belongs to the area
 * once its add succeeds; after a failed add the caller still has to release it. Teardown frees the
 * records through the lists, not through the slots.
 */
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "tg/tg_database.h"
#include "tg/tg_list.h"
#include "tg/tg_reorder.h"
#include "tg/tg_services.h"
#include "tg_internal.h"
#include "tg_layer_names.h"
#include "tg_text.h"

namespace {

// One row of constants, which makeLinetype turns into a heap record with its own dash list.
struct PredefinedLtype {
    const char* name;
    const char* description;
    // Number of leading entries of dashes in use, at most 6. The unused tail is zero-filled, which
    // is not the same as a real 0.0 entry such as the first one of DOT.
    int16_t count;
    // By the usual linetype convention a positive value is a drawn dash, a negative one a gap and
    // 0.0 a dot.
    double dashes[6];
};

// The order decides the slots: the rows are added after one other linetype, so BORDER lands in
// slot 1 and PHANTOM2 in slot 14. A row put in the middle shifts the ones behind it, and more rows
// than TG_MAX_LTYPES leaves room for would make the creation of an area fail.
const PredefinedLtype kLinetypes[] = {
    {"BORDER", "Border", 6, {0.5, -0.25, 0.5, -0.25, 0.0, -0.25}},
    {"BORDER2", "Border 2", 6, {0.25, -0.125, 0.25, -0.125, 0.0, -0.125}},
    {"CENTER", "Center", 4, {1.25, -0.25, 0.25, -0.25}},
    {"CENTER2", "Center 2", 4, {0.75, -0.125, 0.125, -0.125}},
    {"DASHDOT", "DashDot", 4, {0.5, -0.25, 0.0, -0.25}},
    {"DASHDOT2", "DashDot 2", 4, {0.25, -0.125, 0.0, -0.125}},
    {"DASHED", "Dashed", 2, {0.5, -0.25}},
    {"DASHED2", "Dashed 2", 2, {0.25, -0.125}},
    {"DOT", "Dot", 2, {0.0, -0.25}},
    {"DOT2", "Dot 2", 2, {0.0, -0.125}},
    {"HIDDEN", "Hidden", 2, {0.25, -0.125}},
    {"HIDDEN2", "Hidden 2", 2, {0.125, -0.0625}},
    {"PHANTOM", "Phantom", 6, {1.25, -0.25, 0.25, -0.25, 0.25, -0.25}},
    {"PHANTOM2", "Phantom 2", 6, {0.625, -0.125, 0.125, -0.125, 0.125, -0.125}},
};

// A patterned linetype record, or null (everything made so far released).
TG_LTYPE_TBL* makeLinetype(const PredefinedLtype& def)
{
    TG_LTYPE_TBL* lt = TG_CREATE_LTYPE_TBL();
    LL_LIST* dashes = lt ? LL_CREATE_LIST() : nullptr;
    // A failed record leaves dashes null as well, so this one test covers both allocations.
    if (!dashes) {
        tg_purge_table_record(TG_TBL_LTYPE, lt);
        return nullptr;
    }
    double length = 0.0;
    for (int16_t i = 0; i < def.count; ++i) {
        double* d = TG_CREATE_RNUMBER();
        // A number that could not be added is in no list yet, so it is freed on its own before the
        // list and the record. The value is written after the add, through the pointer the list
        // already holds.
        if (!d || !LL_ADD_LIST_ITEM(dashes, 1, d, TG_TYPE_RNUMBER)) {
            std::free(d);
            TG_PURGE_POLYGON(dashes);
            tg_purge_table_record(TG_TBL_LTYPE, lt);
            return nullptr;
        }
        *d = def.dashes[i];
        // The pattern length counts gaps as well as dashes, hence the absolute values: DASHDOT
        // gives 0.5 + 0.25 + 0.0 + 0.25 = 1.0.
        length += def.dashes[i] < 0 ? -def.dashes[i] : def.dashes[i];
    }
    // The dash list passes to the record here, which is why the failure path below purges lt
    // alone.
    TG_SET_LTYPE_TBL(def.name, 64, def.description, 65, def.count, length, dashes, lt);
    if (!lt->name || !lt->description) {
        tg_purge_table_record(TG_TBL_LTYPE, lt);
        return nullptr;
    }
    return lt;
}

// Unlinks the item whose data is this very record from the list (the current pointer moves on).
// → true when it was there.
bool unlinkRecord(LL_LIST* list, const void* record)
{
    if (!list)
        return false;
    for (LL_ITEM* it = list->head; it; it = it->next) {
        if (it->data == record) {
            // The deletion works on the current item, so the item found has to be made current
            // first.
            list->curr = it;
            LL_DELETE_LIST_ITEM(list, 4, 2);
            return true;
        }
    }
    return false;
}

// The item whose data is this very record, or null. Four walks take turns: forwards and backwards
// from the current item and inwards from both ends. A caller that removes entities in list order
// finds each one beside the one removed before it (a removal leaves the current pointer on the item
// after it), and no record costs more than four times the shorter walk from an end.
LL_ITEM* findItem(const LL_LIST* list, const void* record)
{
    // Forwards and backwards from the current item, forwards from the head, backwards from the tail.
    LL_ITEM* walks[4] = {list->curr, list->curr ? list->curr->prev : nullptr, list->head, list->tail};
    // Runs parallel to walks: true follows next, false follows prev.
    const bool onwards[4] = {true, false, true, false};
    // The walks from the ends have met once each made half the count of steps.
    for (int32_t step = 0; step <= list->count / 2; ++step) {
        // With 5 items and no current item, steps 0 to 2 take the head walk over items 0, 1, 2 and
        // the tail walk over 4, 3, 2, so no item is missed.
        for (int w = 0; w < 4; ++w) {
            // A reference, so that moving at also moves the stored walk and it resumes there in
            // the next step. A walk that ran off the list stays null and is skipped.
            LL_ITEM*& at = walks[w];
            if (!at)
                continue;
            if (at->data == record)
                return at;
            at = onwards[w] ? at->next : at->prev;
        }
    }
    // A count that does not match the items: the plain walk decides.
    for (LL_ITEM* it = list->head; it; it = it->next) {
        if (it->data == record)
            return it;
    }
    return nullptr;
}

// Shared part of the three slot-table updates: MODIFY and DELETE of slot index.
// The removed record is found in the list by identity (the slot and the list hold the same record).
template <class T>
int16_t replaceSlot(LL_LIST* list, T** slots, int16_t index, int16_t type, int16_t flag, T* record)
{
    // Callers have already checked the range of index and that the slot is filled, so old is not
    // null.
    T* old = slots[index];
    // Without this case the code below would purge the record just handed in and then add the
    // freed pointer again.
    if (flag == TG_MODIFY && record == old) {
        // The record stays; it moves to the end of the list as a replaced one would.
        unlinkRecord(list, old);
        LL_ADD_LIST_ITEM(list, 1, record, type);
        return index;
    }
    // Unlinking comes before the purge so that the list does not keep a pointer to freed memory.
    unlinkRecord(list, old);
    tg_purge_table_record(type, old);
    // The slot is emptied but the table's count is not lowered, so the other indices stay valid.
    // If the add below fails, the slot stays empty, the old record is gone and the new one is
    // still the caller's.
    slots[index] = nullptr;
    // TG_MODIFY with a null record ends up as a plain delete.
    if (flag == TG_MODIFY && record) {
        if (!LL_ADD_LIST_ITEM(list, 1, record, type))
            return -1;
        slots[index] = record;
    }
    return index;
}

} // namespace

// ---- Data area ----------------------------------------------------------------------------------

TG_DATA_AREA* TG_CREATE_DATA_AREA()
{
    // The memory must be zeroed: the failure path hands a half-built area to TG_PURGE_DATA_AREA,
    // and members not reached yet have to be null there instead of garbage.
    auto* area = static_cast<TG_DATA_AREA*>(std::calloc(1, sizeof(TG_DATA_AREA)));
    bool ok = area != nullptr;
    if (ok) {
        ok = (area->header = TG_CREATE_HEADER()) != nullptr;
        LL_LIST** lists[] = {&area->appids, &area->dimstyles, &area->styles, &area->ltypes, &area->layers,
                             &area->views,  &area->ucss,      &area->vports, &area->blocks, &area->entities};
        // After the first failure ok stays false and the && keeps the remaining lists from being
        // created.
        for (LL_LIST** l : lists)
            ok = ok && (*l = LL_CREATE_LIST()) != nullptr;
        ok = ok && (area->screen = TG_CREATE_SCRN_GLB()) != nullptr;
        ok = ok && (area->spare = LL_CREATE_LIST()) != nullptr;
    }
    TG_LAYER_TBL* layer = nullptr;
    TG_VPORT_TBL* vport = nullptr;
    if (ok) {
        area->screen->area = area;
        area->screen->ltype_count = 0;
        // These two locals own their records until a list takes them. A pointer that is still set
        // on the failure path was not handed over and is purged there; one already nulled is
        // released with the area, so neither is freed twice.
        layer = TG_CREATE_LAYER_TBL();
        vport = TG_CREATE_VPORT_TBL();
        ok = layer && vport;
        if (ok) {
            LL_SET_LIST_CURRPNTR(area->layers, 0);
            LL_SET_LIST_CURRPNTR(area->vports, 0);
            ok = LL_ADD_LIST_ITEM(area->layers, 1, layer, TG_TBL_LAYER) != 0;
            if (ok)
                layer = nullptr;   // the list holds it now
            ok = ok && LL_ADD_LIST_ITEM(area->vports, 1, vport, TG_TBL_VPORT) != 0;
            if (ok)
                vport = nullptr;
        }
    }
    if (ok) {
        // This record takes slot 0; with the 14 rows of kLinetypes behind it, ltype_count ends at
        // 15.
        TG_LTYPE_TBL* continuous = TG_CREATE_LTYPE_TBL();
        // A successful TG_ADD returns the new count, which is at least 1, so the test is for more
        // than 0.
        ok = continuous && TG_UPDATE_LTYPE_TABLE(area, TG_ADD, 0, continuous) > 0;
        if (!ok)
            tg_purge_table_record(TG_TBL_LTYPE, continuous);
        for (const PredefinedLtype& def : kLinetypes) {
            if (!ok)
                break;
            TG_LTYPE_TBL* lt = makeLinetype(def);
            ok = lt && TG_UPDATE_LTYPE_TABLE(area, TG_ADD, 0, lt) > 0;
            if (!ok)
                tg_purge_table_record(TG_TBL_LTYPE, lt);
        }
    }
    if (!ok) {
        tg_purge_table_record(TG_TBL_LAYER, layer);
        tg_purge_table_record(TG_TBL_VPORT, vport);
        if (area)
            TG_PURGE_DATA_AREA(area);
        tg_report_memory_error("tg_create_data_area");
        return nullptr;
    }
    // The first layer and viewport went straight into their lists, without the update functions,
    // so their slots and counts are filled in by hand. They are read back from the list heads
    // because the local pointers have been nulled.
    TG_SCRN_GLB* g = area->screen;
    auto* v = static_cast<TG_VPORT_TBL*>(area->vports->head->data);
    v->status = 1;
    g->vports[0] = v;
    g->vport_count = 1;
    g->layers[0] = static_cast<TG_LAYER_TBL*>(area->layers->head->data);
    g->layer_count = 1;
    tg_layer_names_changed();
    return area;
}

// Also serves as the cleanup for an area whose creation stopped halfway. Afterwards the area
// pointer and any pointer to its records, wherever kept, are dangling.
int16_t TG_PURGE_DATA_AREA(TG_DATA_AREA* area)
{
    if (!area)
        return 0;
    // These tables hang on the screen globals, so they have to be released before
    // TG_PURGE_SCRN_GLB runs further down.
    if (TG_SCRN_GLB* g = area->screen) {
        // The stroke-font tables: the shape lists with their commands, then the shape names.
        for (LL_LIST*& shape : g->shapes) {
            if (shape) {
                // Taking off the head item returns its data, which is freed here; the list header
                // goes once no item is left.
                while (shape->head)
                    std::free(LL_DELETE_LIST_ITEM(shape, 0, 0));
                LL_PURGE_LIST(shape);
                shape = nullptr;
            }
        }
        for (char*& name : g->shape_names)
            tg_free_text(&name);
    }
    TG_PURGE_HEADER(area->header);
    TG_PURGE_TABLES(area->appids);
    TG_PURGE_TABLES(area->dimstyles);
    TG_PURGE_TABLES(area->styles);
    TG_PURGE_TABLES(area->ltypes);
    TG_PURGE_TABLES(area->layers);
    TG_PURGE_TABLES(area->views);
    TG_PURGE_TABLES(area->ucss);
    TG_PURGE_TABLES(area->vports);
    TG_PURGE_TABLES(area->spare);
    TG_PURGE_BLOCK_LIST(area->blocks);
    TG_PURGE_ENTITY_LIST(area->entities);
    TG_PURGE_SCRN_GLB(area->screen);
    std::free(area);
    return 0;
}

// ---- Slot tables ----------------------------------------------------------------------------------

int16_t TG_UPDATE_LAYER_TABLE(TG_DATA_AREA* area, int16_t flag, int16_t index, TG_LAYER_TBL* layer)
{
    // TG_ADD returns the slot used, counted from 0; the other two return the index they were
    // given. A refused call gives -1, a null area or an unknown flag 0.
    if (!area)
        return 0;
    TG_SCRN_GLB* g = area->screen;
    if (!g || !area->layers)
        return -1;
    switch (flag) {
    case TG_ADD: {
        if (!layer)
            return -1;
        int16_t slot = -1;
        // The first emptied slot is used again: with slots A, null, C and a count of 3, a new
        // layer goes into slot 1 and the count stays 3.
        for (int16_t i = 0; i < g->layer_count; ++i) {
            if (!g->layers[i]) {
                slot = i;
                break;
            }
        }
        if (slot < 0) {
            if (g->layer_count >= TG_MAX_LAYERS)
                return -1;
            slot = g->layer_count;
        }
        // The list comes first, so a failed add leaves the slots and the count as they were.
        if (!LL_ADD_LIST_ITEM(area->layers, 1, layer, TG_TBL_LAYER))
            return -1;
        g->layers[slot] = layer;
        // layer_count is the end of the used slot range, not the number of layers, so loops over
        // it must expect null slots.
        if (slot == g->layer_count)
            ++g->layer_count;
        tg_layer_names_changed();
        return slot;
    }
    case TG_MODIFY:
    case TG_DELETE:
        if (index < 0 || index >= g->layer_count || index >= TG_MAX_LAYERS || !g->layers[index])
            return -1;
        tg_layer_names_changed();
        return replaceSlot(area->layers, g->layers, index, TG_TBL_LAYER, flag, layer);
    default:
        return 0;
    }
}

// Unlike the layer table, an add always appends and returns the new count, not the slot: the first
// linetype sits in slot 0 and the call returns 1. Slots emptied by a delete are not filled again
// by an add and still count towards TG_MAX_LTYPES.
int16_t TG_UPDATE_LTYPE_TABLE(TG_DATA_AREA* area, int16_t flag, int16_t index, TG_LTYPE_TBL* ltype)
{
    if (!area)
        return 0;
    TG_SCRN_GLB* g = area->screen;
    if (!g || !area->ltypes)
        return -1;
    switch (flag) {
    case TG_ADD:
        if (!ltype || g->ltype_count >= TG_MAX_LTYPES)
            return -1;
        if (!LL_ADD_LIST_ITEM(area->ltypes, 1, ltype, TG_TBL_LTYPE))
            return -1;
        g->ltypes[g->ltype_count] = ltype;
        return ++g->ltype_count;
    case TG_MODIFY:
    case TG_DELETE:
        if (index < 0 || index >= g->ltype_count || index >= TG_MAX_LTYPES || !g->ltypes[index])
            return -1;
        return replaceSlot(area->ltypes, g->ltypes, index, TG_TBL_LTYPE, flag, ltype);
    default:
        return 0;
    }
}

// Reuses emptied slots as the layer table does, but a bad index or an empty slot gives 0 for
// TG_MODIFY and TG_DELETE, not -1.
int16_t TG_UPDATE_VPORT_TABLE(TG_DATA_AREA* area, int16_t flag, int16_t index, TG_VPORT_TBL* vport)
{
    if (!area)
        return 0;
    TG_SCRN_GLB* g = area->screen;
    if (!g || !area->vports)
        return -1;
    switch (flag) {
    case TG_ADD: {
        if (!vport)
            return -1;
        int16_t slot = -1;
        for (int16_t i = 0; i < g->vport_count; ++i) {
            if (!g->vports[i]) {
                slot = i;
                break;
            }
        }
        if (slot < 0) {
            if (g->vport_count >= TG_MAX_ACTIVE_VPORTS)
                return -1;
            slot = g->vport_count;
        }
        if (!LL_ADD_LIST_ITEM(area->vports, 1, vport, TG_TBL_VPORT))
            return -1;
        g->vports[slot] = vport;
        if (slot == g->vport_count)
            ++g->vport_count;
        return slot;
    }
    case TG_MODIFY:
    case TG_DELETE:
        if (index < 0 || index >= g->vport_count || index >= TG_MAX_ACTIVE_VPORTS || !g->vports[index])
            return 0;
        return replaceSlot(area->vports, g->vports, index, TG_TBL_VPORT, flag, vport);
    default:
        return 0;
    }
}

// ---- Blocks ---------------------------------------------------------------------------------------

TG_BLOCK* TG_CREATE_BLOCK_ENT()
{
    return static_cast<TG_BLOCK*>(tg_alloc(sizeof(TG_BLOCK), "tg_create_block_ent"));
}

void TG_SET_BLOCK_ENT(const char* path, const char* name, const char* name2, const char* layer, int16_t flags,
                      const TG_PNT_3D* base, const LL_LIST* entities, TG_BLOCK* block)
{
    if (!block)
        return;
    tg_replace_text(&block->path, path);
    tg_replace_text(&block->name, name);
    tg_replace_text(&block->name2, name2);
    tg_replace_text(&block->layer, layer);
    block->flags = flags;
    if (base)
        block->base = *base;
    if (!block->entities)
        return;
    // A given list that is the block's own header is kept as it is.
    if (entities == block->entities)
        return;
    // The old entities are released before the new list is taken, so the given list must not share
    // items with the old one.
    TG_PURGE_ENTITY_LIST(block->entities);
    block->entities = nullptr;
    if (entities) {
        // Only the list header is copied. Both headers then lead to the same items, which the
        // block will purge, so the caller must not purge them through its own header.
        block->entities = LL_CREATE_LIST();
        if (block->entities)
            *block->entities = *entities;
    }
}

// Does not look for a list that still holds the block, so it has to be unlinked first, as the
// callers here do.
int16_t TG_PURGE_BLOCK(TG_BLOCK* block)
{
    if (!block)
        return 0;
    TG_PURGE_ENTITY_LIST(block->entities);
    std::free(block->path);
    std::free(block->name);
    std::free(block->name2);
    std::free(block->layer);
    std::free(block);
    return 0;
}

int16_t TG_PURGE_BLOCK_LIST(LL_LIST* list)
{
    if (!list)
        return 0;
    while (list->head)
        TG_PURGE_BLOCK(static_cast<TG_BLOCK*>(LL_DELETE_LIST_ITEM(list, 0, 0)));
    LL_PURGE_LIST(list);
    return 0;
}

// A replacement goes to the end of the list, not to the old place: with A, B, C, modifying index 1
// to D gives A, C, D, so indices behind it shift. TG_ADD returns the new count.
int16_t TG_UPDATE_BLOCK_LIST(TG_DATA_AREA* area, int16_t flag, int16_t index, TG_BLOCK* block)
{
    if (!area)
        return 0;
    LL_LIST* list = area->blocks;
    if (!list)
        return -1;
    LL_SET_LIST_CURRPNTR(list, 0);
    switch (flag) {
    case TG_ADD:
        if (!block || !LL_ADD_LIST_ITEM(list, 1, block, TG_TYPE_BLOCK))
            return -1;
        return list->count;
    case TG_MODIFY:
    case TG_DELETE: {
        if (index < 0 || index > list->count || !list->head)
            return -1;
        // index steps from the head, wrapping from the tail to the head.
        for (int16_t i = 0; i < index; ++i)
            LL_SET_LIST_CURRPNTR(list, 2);
        auto* old = static_cast<TG_BLOCK*>(list->curr->data);
        // Handing in the block already there changes nothing; going on would purge it and then add
        // it again.
        if (flag == TG_MODIFY && old == block)
            return index;
        LL_DELETE_LIST_ITEM(list, 4, 2);
        TG_PURGE_BLOCK(old);
        if (flag == TG_MODIFY && block && !LL_ADD_LIST_ITEM(list, 1, block, TG_TYPE_BLOCK))
            return -1;
        return index;
    }
    default:
        return 0;
    }
}

// ---- Entity list ----------------------------------------------------------------------------------

int16_t TG_UPDATE_ENTITY_LIST(TG_DATA_AREA* area, int16_t flag, int16_t index, TG_ENTITY* entity)
{
    if (!area)
        return 0;
    LL_LIST* list = area->entities;
    if (!list)
        return -1;
    // The entity is looked for near the current item before the list starts again at its head.
    LL_ITEM* item = (flag == TG_MODIFY || flag == TG_DELETE) && entity ? findItem(list, entity) : nullptr;
    LL_SET_LIST_CURRPNTR(list, 0);
    switch (flag) {
    case TG_ADD:
        // A full list (16-bit count) refuses the entity; the caller keeps it.
        if (!entity || !LL_ADD_LIST_ITEM(list, 1, entity, entity->type))
            return -1;
        return list->count;
    case TG_MODIFY:
    case TG_DELETE:
        // An entity that is not in the list is no error: nothing changes and index comes back. The
        // index plays no part in the search.
        if (!item)
            return index;
        list->curr = item;
        LL_DELETE_LIST_ITEM(list, 4, 2);
        // A modified entity moves to the end of the list, and its item is made anew with the type
        // the entity has now.
        if (flag == TG_DELETE)
            TG_PURGE_ENTITY(entity);
        else
            LL_ADD_LIST_ITEM(list, 1, entity, entity->type);
        return index;
    default:
        return 0;
    }
}

// Returns 1 when the list was put in the given order and 0 when it was refused. The checks are
// finished before the first link is changed, so a refusal leaves the list as it was.
int16_t TG_REORDER_ENTITY_LIST(TG_DATA_AREA* area, TG_ENTITY* const* order, int32_t count)
{
    if (!area || !area->entities || count < 0 || (count > 0 && !order))
        return 0;
    LL_LIST* list = area->entities;
    if (count != list->count)
        return 0;
    // Maps each record to its item, which avoids a walk through the list for every entry of order.
    // A record listed twice could not be tied to one item, so that is refused too.
    std::unordered_map<const void*, LL_ITEM*> items;
    items.reserve(static_cast<size_t>(count));
    for (LL_ITEM* it = list->head; it; it = it->next)
        if (!items.emplace(it->data, it).second)
            return 0;
    std::vector<LL_ITEM*> sequence;
    sequence.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        auto found = items.find(order[i]);
        if (found == items.end() || !found->second)
            return 0;
        sequence.push_back(found->second);
        found->second = nullptr;  // taken: a second mention is refused
    }
    // The existing items are relinked, none is created or freed: A, B, C with the order C, A, B
    // ends with C as head and B as tail.
    LL_ITEM* previous = nullptr;
    for (LL_ITEM* item : sequence) {
        item->prev = previous;
        item->next = nullptr;
        if (previous)
            previous->next = item;
        previous = item;
    }
    list->head = sequence.empty() ? nullptr : sequence.front();
    list->tail = previous;
    list->curr = list->head;
    return 1;
}
