// Intrusive lists: a doubly linked list that owns its items, and a singly linked list that does
// not. Neither takes a lock; owners serialise their use.
#pragma once

#include <odbasics/odbasics_export.h>

// Result of RemoveItem/DeleteItem when the item is not in the list.
inline constexpr int OdERR_LIST_ITEM_NOT_FOUND = -502;

// An item of an OdLinkedList. Derived items are destroyed whole through the virtual destructor.
class ODBASICS_EXPORT OdLinkedListItem {
public:
    OdLinkedListItem() = default;
    // Unlinks the item from its neighbours (the list's head and tail are not touched: owners
    // remove items through the list).
    virtual ~OdLinkedListItem();

    // Joins the neighbours to each other and clears both own links.
    void UnLink();

    OdLinkedListItem* GetNext() const { return next; }
    OdLinkedListItem* GetPrevious() const { return previous; }

    OdLinkedListItem(const OdLinkedListItem&) = delete;
    OdLinkedListItem& operator=(const OdLinkedListItem&) = delete;

private:
    friend class OdLinkedList;
    OdLinkedListItem* previous = nullptr;
    OdLinkedListItem* next = nullptr;
};

// A doubly linked list that owns its items: the Delete operations, Clear and the destructor
// destroy them. Items handed to InsertFirst and Append must be unlinked.
class ODBASICS_EXPORT OdLinkedList {
public:
    OdLinkedList() = default;
    virtual ~OdLinkedList();  // Clear

    void InsertFirst(OdLinkedListItem* item);
    void Append(OdLinkedListItem* item);

    // Unlink the head or tail without destroying it; an empty list is left alone.
    void RemoveFirst();
    void RemoveLast();
    // Unlinks the item: 0, or -502 when it is not in this list (nothing changes then).
    int RemoveItem(OdLinkedListItem* item);

    // The same, and the item is destroyed.
    void DeleteFirst();
    void DeleteLast();
    int DeleteItem(OdLinkedListItem* item);

    // Destroys every item, from the head.
    void Clear();

    OdLinkedListItem* GetHead() const { return head; }
    OdLinkedListItem* GetTail() const { return tail; }
    bool IsEmpty() const { return head == nullptr; }

    OdLinkedList(const OdLinkedList&) = delete;
    OdLinkedList& operator=(const OdLinkedList&) = delete;

private:
    OdLinkedListItem* head = nullptr;
    OdLinkedListItem* tail = nullptr;
};

// An item of an OdSimpleLinkedList: a next link only.
class ODBASICS_EXPORT OdSimpleLinkedListItem {
public:
    OdSimpleLinkedListItem() = default;
    OdSimpleLinkedListItem* GetNext() const { return next; }

private:
    friend class OdSimpleLinkedList;
    OdSimpleLinkedListItem* next = nullptr;
};

// A singly linked list that never destroys its items.
class ODBASICS_EXPORT OdSimpleLinkedList {
public:
    OdSimpleLinkedList() = default;

    void InsertFirst(OdSimpleLinkedListItem* item);
    // Links the item (whose next must be null) behind the last one.
    void Append(OdSimpleLinkedListItem* item);
    // Unlink and return the head / the last item with its next cleared; null when empty.
    OdSimpleLinkedListItem* RemoveFirst();
    OdSimpleLinkedListItem* RemoveLast();
    // Unlinks the item wherever it is and returns it with its next cleared; null when absent.
    OdSimpleLinkedListItem* RemoveItem(OdSimpleLinkedListItem* item);

    OdSimpleLinkedListItem* GetHead() const { return head; }
    bool IsEmpty() const { return head == nullptr; }

private:
    OdSimpleLinkedListItem* head = nullptr;
};
