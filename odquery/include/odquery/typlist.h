// TypeList: the list of base types of a query type. Its elements belong to the type system and
// are never destroyed by the list. One type may be a base type of many types at once (a static
// basic type is the element of many collection types), so a TypeList does not chain its elements
// through their own links: it keeps one link cell of its own per entry, and the entries, order
// and count of each TypeList are independent of every other list the same type stands in. The
// operations and results are those of VList with the types as the elements.
#pragma once

#include <odquery/oqlvlist.h>

class ODQUERY_EXPORT TypeList : public VList {
public:
    TypeList() = default;
    // Frees its cells, never the elements.
    ~TypeList() override;

    VListObj* GetAt(int32_t OffSet, int end) override;
    // Allocates one cell per entry.
    void Add(VListObj* element, int end) override;
    void InsertBefore(VListObj* element, VListObj* before) override;
    // Never destroys the element, whatever destroy says.
    void RemoveEnd(int end, int destroy) override;
    // Never destroys the elements.
    void Clear(int destroy) override;
    VListObj* Find(const void* key) override;
    void VisitAll() override;
    // Takes the first entry of element out: 0; -1 when element is not in the list.
    int Unlink(VListObj* element) override;

private:
    class Cell;
    Cell* CellAt(int32_t OffSet, int end);
    Cell* CellOf(VListObj* element);
};
