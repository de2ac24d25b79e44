// The intrusive list of the query library.
#include <odquery/oqlvlist.h>

#include <odbasics/oderror.h>

VListObj::~VListObj() = default;

// Without an override an element matches only its own address. The result 0 means equal, which is
// what Find looks for.
int VListObj::Compare(const void* key) { return key == this ? 0 : 1; }

void VListObj::Visit() {}

VList::~VList() = default;

// OffSet counts from the chosen end: 0, 1, 2 onward from Root for end 0, and 0, -1, -2 back from
// Last for end 1. In a list of three, GetAt(-2, 1) is the first element and GetAt(-3, 1) gives
// null.
VListObj* VList::GetAt(int32_t OffSet, int end) {
    if (Count == 0) return nullptr;
    // Widened before the sign is turned, because the negative of the smallest int32_t does not fit
    // in 32 bits.
    const int64_t distance = OffSet < 0 ? -static_cast<int64_t>(OffSet) : OffSet;
    if (distance >= Count) return nullptr;
    if (end == 0) {
        if (OffSet < 0) {
            ODAX_assert("OffSet >= 0", __FILE__, __LINE__);
            return nullptr;
        }
        VListObj* e = Root;
        for (int32_t i = 0; e && i < OffSet; ++i) e = e->Next;
        return e;
    }
    if (end == 1) {
        if (OffSet > 0) {
            ODAX_assert("OffSet <= 0", __FILE__, __LINE__);
            return nullptr;
        }
        VListObj* e = Last;
        for (int32_t i = 0; e && i > OffSet; --i) e = e->Prev;
        return e;
    }
    ODAX_assert("end == 0 || end == 1", __FILE__, __LINE__);
    return nullptr;
}

void VList::Add(VListObj* element, int end) {
    if (!element) return;
    if (end != 0 && end != 1) {
        ODAX_assert("end == 0 || end == 1", __FILE__, __LINE__);
        return;
    }
    // Counted only after both checks, so a refused call leaves the list as it was.
    ++Count;
    if (!Root || !Last) {
        element->Next = element->Prev = nullptr;
        Root = Last = element;
    } else if (end == 0) {
        element->Prev = nullptr;
        element->Next = Root;
        Root->Prev = element;
        Root = element;
    } else {
        element->Next = nullptr;
        element->Prev = Last;
        Last->Next = element;
        Last = element;
    }
}

// before must already stand in this list, since its Prev decides whether Root moves to the new
// element.
void VList::InsertBefore(VListObj* element, VListObj* before) {
    if (!element || !before) return;
    element->Next = before;
    element->Prev = before->Prev;
    if (before->Prev)
        before->Prev->Next = element;
    else
        Root = element;
    before->Prev = element;
    ++Count;
}

void VList::RemoveEnd(int end, int destroy) {
    if (Count == 0) return;
    if (!(Root && Last)) {
        ODAX_assert("Root && Last", __FILE__, __LINE__);
        return;
    }
    VListObj* removed = nullptr;
    if (end == 0) {
        removed = Root;
        Root = removed->Next;
        if (Root) Root->Prev = nullptr;
    } else if (end == 1) {
        removed = Last;
        Last = removed->Prev;
        if (Last) Last->Next = nullptr;
    } else {
        ODAX_assert("end == 0 || end == 1", __FILE__, __LINE__);
        return;
    }
    --Count;
    // Taking the only element leaves one of the two pointers null and the other still on it, so
    // both are reset together.
    if (!Root || !Last) Root = Last = nullptr;
    removed->Next = removed->Prev = nullptr;
    if (destroy) delete removed;
}

// Without destroy the elements keep their old links; Add and InsertBefore overwrite both when an
// element is entered again.
void VList::Clear(int destroy) {
    if (Count == 0) return;
    if (destroy) {
        VListObj* e = Root;
        while (e) {
            // Read before the delete, which ends the element and its links.
            VListObj* next = e->Next;
            delete e;
            e = next;
        }
    }
    Root = Last = nullptr;
    Count = 0;
}

VListObj* VList::Find(const void* key) {
    for (VListObj* e = Root; e; e = e->Next)
        if (e->Compare(key) == 0) return e;
    return nullptr;
}

void VList::VisitAll() {
    // Next is read after Visit returns, so a Visit must leave its element alive and linked.
    for (VListObj* e = Root; e; e = e->Next) e->Visit();
}

int VList::Unlink(VListObj* element) {
    if (!element || Count == 0) return 0;
    if (!element->Prev && !element->Next) {
        // Neither neighbour: the only element.
        Root = Last = nullptr;
        Count = 0;
        return 0;
    }
    if (element->Prev)
        element->Prev->Next = element->Next;
    else
        Root = element->Next;
    if (element->Next)
        element->Next->Prev = element->Prev;
    else
        Last = element->Prev;
    // Done last, because the neighbours above are reached through these links.
    element->Next = element->Prev = nullptr;
    --Count;
    return 0;
}
