// Intrusive doubly and singly linked lists.

#include <odbasics/odlinkedlist.h>

// Chains items through pointers stored in the items themselves, so linking allocates nothing. The
// doubly linked list tracks both ends and deletes the items it still holds when it is destroyed;
// the singly linked one tracks its head and hands removed items back to the caller. Removal clears
// an item's links, so it can be inserted again afterwards.
OdLinkedListItem::~OdLinkedListItem()
{
    UnLink();
}

// Joins the two neighbours but knows no list, so head and tail stay as they are. An item at either
// end has to leave through the list's own methods.
void OdLinkedListItem::UnLink()
{
    if (next)
        next->previous = previous;
    if (previous)
        previous->next = next;
    next = nullptr;
    previous = nullptr;
}

OdLinkedList::~OdLinkedList()
{
    Clear();
}

// The list takes ownership and may later delete the item, so it must come from new. Its old links
// are overwritten, so it must not be in a list at this point.
void OdLinkedList::InsertFirst(OdLinkedListItem* item)
{
    if (!item)
        return;
    if (head)
        head->previous = item;
    else
        tail = item;
    item->previous = nullptr;
    item->next = head;
    head = item;
}

void OdLinkedList::Append(OdLinkedListItem* item)
{
    if (!item)
        return;
    if (tail)
        tail->next = item;
    else
        head = item;
    item->next = nullptr;
    item->previous = tail;
    tail = item;
}

void OdLinkedList::RemoveFirst()
{
    OdLinkedListItem* item = head;
    if (!item)
        return;
    head = item->next;
    // Removing the sole item leaves head null, and tail must follow or Append would link to the
    // removed item.
    if (head)
        head->previous = nullptr;
    else
        tail = nullptr;
    item->next = nullptr;
    item->previous = nullptr;
}

void OdLinkedList::RemoveLast()
{
    OdLinkedListItem* item = tail;
    if (!item)
        return;
    tail = item->previous;
    if (tail)
        tail->next = nullptr;
    else
        head = nullptr;
    item->next = nullptr;
    item->previous = nullptr;
}

int OdLinkedList::RemoveItem(OdLinkedListItem* item)
{
    OdLinkedListItem* cur = head;
    // The walk proves membership before any link is changed. A null item runs to the end and is
    // reported as not found.
    while (cur && cur != item)
        cur = cur->next;
    if (!cur || !item)
        return OdERR_LIST_ITEM_NOT_FOUND;
    // The ends go first, because UnLink alone would leave head or tail pointing at the removed
    // item.
    if (item == head)
        RemoveFirst();
    else if (item == tail)
        RemoveLast();
    else
        item->UnLink();
    return 0;
}

void OdLinkedList::DeleteFirst()
{
    OdLinkedListItem* item = head;
    if (!item)
        return;
    // Taken out before the delete, so the item's destructor finds null links and head has already
    // moved on.
    RemoveFirst();
    delete item;
}

void OdLinkedList::DeleteLast()
{
    OdLinkedListItem* item = tail;
    if (!item)
        return;
    RemoveLast();
    delete item;
}

int OdLinkedList::DeleteItem(OdLinkedListItem* item)
{
    int rc = RemoveItem(item);
    // An item that is not in this list is not deleted and stays with the caller.
    if (rc == 0)
        delete item;
    return rc;
}

void OdLinkedList::Clear()
{
    while (head)
        DeleteFirst();
}

void OdSimpleLinkedList::InsertFirst(OdSimpleLinkedListItem* item)
{
    if (!item)
        return;
    item->next = head;
    head = item;
}

// Without a tail pointer this walks the whole chain. The item's own next is kept, so it must be
// null for the item to become the last one.
void OdSimpleLinkedList::Append(OdSimpleLinkedListItem* item)
{
    if (!item)
        return;
    if (!head) {
        head = item;
        return;
    }
    OdSimpleLinkedListItem* last = head;
    while (last->next)
        last = last->next;
    last->next = item;
}

OdSimpleLinkedListItem* OdSimpleLinkedList::RemoveFirst()
{
    OdSimpleLinkedListItem* item = head;
    if (!item)
        return nullptr;
    head = item->next;
    item->next = nullptr;
    return item;
}

OdSimpleLinkedListItem* OdSimpleLinkedList::RemoveLast()
{
    if (!head)
        return nullptr;
    if (!head->next)
        return RemoveFirst();
    OdSimpleLinkedListItem* before = head;
    // Stops at the item before the last: for A, B, C at B. The single-item case above guarantees
    // that before->next is not null.
    while (before->next->next)
        before = before->next;
    OdSimpleLinkedListItem* item = before->next;
    before->next = nullptr;
    return item;
}

OdSimpleLinkedListItem* OdSimpleLinkedList::RemoveItem(OdSimpleLinkedListItem* item)
{
    if (!item || !head)
        return nullptr;
    if (item == head)
        return RemoveFirst();
    for (OdSimpleLinkedListItem* before = head; before->next; before = before->next) {
        if (before->next == item) {
            before->next = item->next;
            item->next = nullptr;
            return item;
        }
    }
    return nullptr;
}
