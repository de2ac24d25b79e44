#include "tg/tg_list.h"

#include <cstdint>
#include <cstdlib>

#include "tg_internal.h"

namespace {

// The full list that logged "LISTFULL" last on this thread. Its further refusals stay out of the log
// until an item is added to it again (or it is cleared or purged): a full list that refuses item
// after item (a drawing of more entities than the list holds, built again on every change) logs its
// limit once instead of once per item, each of which would read the settings and the message file.
thread_local const LL_LIST* fullListReported = nullptr;

} // namespace

LL_LIST* LL_CREATE_LIST()
{
    return static_cast<LL_LIST*>(tg_alloc(sizeof(LL_LIST), "ll_create_list"));
}

void LL_INIT_LIST_HDR(LL_LIST* list)
{
    if (!list)
        return;
    list->head = nullptr;
    list->tail = nullptr;
    list->curr = nullptr;
    list->count = 0;
    if (fullListReported == list)
        fullListReported = nullptr;
}

int16_t LL_ADD_LIST_ITEM(LL_LIST* list, int16_t where, void* data, int16_t type)
{
    if (!list)
        return 0;
    // The count is 16-bit: a full list takes no more items rather than wrapping its count.
    if (list->count == INT16_MAX) {
        if (fullListReported != list)
            tg_report_error("LISTFULL", 0, "ll_add_list_item");
        fullListReported = list;
        return 0;
    }
    auto* item = static_cast<LL_ITEM*>(tg_alloc(sizeof(LL_ITEM), "ll_add_list_item"));
    if (!item)
        return 0;
    item->data = data;
    item->type = type;

    if (!list->head) {
        list->head = list->tail = item;
    } else if (where == 0) {
        item->next = list->head;
        list->head->prev = item;
        list->head = item;
    } else if (where == 2 && list->curr) {
        LL_ITEM* c = list->curr;
        item->prev = c;
        item->next = c->next;
        if (c->next)
            c->next->prev = item;
        else
            list->tail = item;
        c->next = item;
    } else if (where == 3 && list->curr) {
        LL_ITEM* c = list->curr;
        item->next = c;
        item->prev = c->prev;
        if (c->prev)
            c->prev->next = item;
        else
            list->head = item;
        c->prev = item;
    } else {
        item->prev = list->tail;
        list->tail->next = item;
        list->tail = item;
    }
    list->curr = item;
    ++list->count;
    if (fullListReported == list)
        fullListReported = nullptr;
    return 1;
}

void* LL_DELETE_LIST_ITEM(LL_LIST* list, int16_t which, int16_t newcurrent)
{
    if (!list || !list->head)
        return nullptr;
    LL_ITEM* curr = list->curr ? list->curr : list->head;
    LL_ITEM* victim = nullptr;
    switch (which) {
    case 0: victim = list->head; break;
    case 1: victim = list->tail; break;
    case 2: victim = curr->next; break;
    case 3: victim = curr->prev; break;
    default: victim = curr; break;
    }
    if (!victim)
        return nullptr;

    // Neighbours of the current item as they were before the deletion.
    LL_ITEM* currNext = curr->next;
    LL_ITEM* currPrev = curr->prev;

    if (victim->prev)
        victim->prev->next = victim->next;
    else
        list->head = victim->next;
    if (victim->next)
        victim->next->prev = victim->prev;
    else
        list->tail = victim->prev;
    --list->count;

    if (currNext == victim)
        currNext = victim->next;
    if (currPrev == victim)
        currPrev = victim->prev;

    void* data = victim->data;
    tg_release(victim);

    if (list->count == 0) {
        list->head = list->tail = list->curr = nullptr;
        return data;
    }
    switch (newcurrent) {
    case 0: list->curr = list->head; break;
    case 1: list->curr = list->tail; break;
    case 2: list->curr = currNext ? currNext : list->head; break;
    case 3: list->curr = currPrev ? currPrev : list->tail; break;
    default:
        // The current item stays, unless it was the one deleted: then the head.
        list->curr = curr == victim ? list->head : curr;
        break;
    }
    return data;
}

int16_t LL_SET_LIST_CURRPNTR(LL_LIST* list, int16_t mode)
{
    if (!list || !list->head)
        return 1;
    if (!list->curr)
        list->curr = list->head;
    switch (mode) {
    case 0:
        list->curr = list->head;
        return 0;
    case 1:
        list->curr = list->tail;
        return 1;
    case 2:
        if (list->curr->next) {
            list->curr = list->curr->next;
            return 2;
        }
        list->curr = list->head;
        return 0;
    case 3:
        if (list->curr->prev) {
            list->curr = list->curr->prev;
            return 3;
        }
        list->curr = list->tail;
        return 1;
    default:
        return mode;
    }
}

void* LL_GET_LIST_DATA(LL_LIST* list)
{
    return list && list->curr ? list->curr->data : nullptr;
}

int16_t LL_GET_DATATYPE(LL_LIST* list)
{
    return list && list->curr ? list->curr->type : 0;
}

int16_t LL_GET_LIST_COUNT(LL_LIST* list)
{
    return list ? list->count : 0;
}

int16_t LL_PURGE_LIST(LL_LIST* list)
{
    if (!list)
        return 0;
    if (list->head)
        return 8;
    if (fullListReported == list)
        fullListReported = nullptr;
    tg_release(list);
    return 0;
}
