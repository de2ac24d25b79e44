// The intrusive doubly linked list of the query library: VListObj is the base of every element
// (errors, types, symbol associations, list entries), VList chains them through the links inside
// the elements. An element stands in at most one VList at a time. A list has no lock of its own
// and allocates nothing; whether it destroys its elements is the caller's choice per call
// (derived lists that own their elements clear them with destruction in their destructors).
//
// Ends: 0 is the root end (the first element), 1 the last end. Internal faults (an offset of the
// wrong sign, a count without chain, an unknown end) are reported through ODAX_assert; the
// operation then changes nothing and answers null.
#pragma once

#include <odquery/odquery_export.h>

#include <cstdint>

class ODQUERY_EXPORT VListObj {
public:
    VListObj() = default;
    VListObj(const VListObj&) : Next(nullptr), Prev(nullptr) {}  // a copy stands in no list
    VListObj& operator=(const VListObj&) { return *this; }       // links stay the list's
    virtual ~VListObj();

    // 0 when this element matches key; here exactly when key is this element.
    virtual int Compare(const void* key);
    // A hook for VList::VisitAll; does nothing here.
    virtual void Visit();

    VListObj* GetNext() const { return Next; }
    VListObj* GetPrev() const { return Prev; }

private:
    friend class VList;
    VListObj* Next = nullptr;  // towards the last end; null at the last element
    VListObj* Prev = nullptr;  // towards the root end; null at the first element
};

class ODQUERY_EXPORT VList {
public:
    VList() = default;
    VList(const VList&) = delete;
    VList& operator=(const VList&) = delete;
    // Leaves the elements alone.
    virtual ~VList();

    // The element at a distance from one end: end 0 counts forwards from the first (OffSet 0 or
    // more), end 1 backwards from the last (OffSet 0 or less: -1 is the one before the last).
    // Null for an empty list or when |OffSet| is not below the count. Walks from the end.
    virtual VListObj* GetAt(int32_t OffSet, int end);
    // Chains element at the end (0 first, 1 last); null is ignored.
    virtual void Add(VListObj* element, int end);
    // Chains element directly before before, which must stand in this list.
    virtual void InsertBefore(VListObj* element, VListObj* before);
    // Takes the first (0) or last (1) element out; with destroy it is destroyed. Nothing for
    // an empty list.
    virtual void RemoveEnd(int end, int destroy);
    // Empties the list; with destroy every element is destroyed, without they keep stale links.
    virtual void Clear(int destroy);
    // The first element from the root whose Compare(key) is 0, or null.
    virtual VListObj* Find(const void* key);
    // Visit of every element from the root.
    virtual void VisitAll();
    // Takes an element of this list out wherever it stands, links nulled, not destroyed: 0.
    virtual int Unlink(VListObj* element);

    int32_t GetCount() const { return Count; }
    // GetAt(0, 0) and GetAt(0, 1).
    VListObj* Front() { return GetAt(0, 0); }
    VListObj* Back() { return GetAt(0, 1); }

protected:
    // Links of an element, for derived lists that keep cells of their own.
    static VListObj*& NextOf(VListObj* e) { return e->Next; }
    static VListObj*& PrevOf(VListObj* e) { return e->Prev; }

    VListObj* Root = nullptr;
    VListObj* Last = nullptr;
    int32_t Count = 0;
};
