#pragma once
// The kernel's one list type. Positions and pointer moves (where / which / newcurrent / mode):
//   0 the head, 1 the tail, 2 after (next to) the current item, 3 before (previous to) it.
#include "tg/tg_types.h"

// A new empty list, or null after reporting the memory error.
LL_LIST* LL_CREATE_LIST();

// Clears a header the caller owns (items are not released); nothing for a null address.
void LL_INIT_LIST_HDR(LL_LIST* list);

// Adds an item for (data, type); it becomes the current item. → 1, or 0 when no item could be made
// (the list is then unchanged): a list of 32767 items takes no more and logs "LISTFULL" (once, until
// an item is added to it again), a failed allocation logs a memory error.
int16_t LL_ADD_LIST_ITEM(LL_LIST* list, int16_t where, void* data, int16_t type);

// Unlinks the item that `which` names (other values: the current item), moves the current pointer as
// `newcurrent` says (measured from the current item before the deletion) and releases the item.
// → the item's data pointer, or null when there is no such item.
void* LL_DELETE_LIST_ITEM(LL_LIST* list, int16_t which, int16_t newcurrent);

// Moves the current pointer. → 1 for an empty list; 0 head, 1 tail, 2 next (0 on the wrap to the
// head), 3 previous (1 on the wrap to the tail); other modes move nothing and return the mode.
int16_t LL_SET_LIST_CURRPNTR(LL_LIST* list, int16_t mode);

void* LL_GET_LIST_DATA(LL_LIST* list);
int16_t LL_GET_DATATYPE(LL_LIST* list);
int16_t LL_GET_LIST_COUNT(LL_LIST* list);

// Releases the header of an empty list → 0; a list that still has items → 8, nothing released.
int16_t LL_PURGE_LIST(LL_LIST* list);
