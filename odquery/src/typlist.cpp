// The list of base types, with link cells of its own per entry.
#include <odquery/typlist.h>

#include <odbasics/oderror.h>

// One entry: the cell stands in the chain, the element only is referred to.
class TypeList::Cell : public VListObj {
public:
    explicit Cell(VListObj* element) : element(element) {}
    VListObj* element;
};

// Inside the destructor this is TypeList's own Clear, which frees the cells whatever the argument
// says.
TypeList::~TypeList() { Clear(0); }

TypeList::Cell* TypeList::CellAt(int32_t OffSet, int end) {
    return static_cast<Cell*>(VList::GetAt(OffSet, end));
}

// Searches by address from the front, so an element entered twice is found at its first cell.
TypeList::Cell* TypeList::CellOf(VListObj* element) {
    for (VListObj* c = Root; c; c = NextOf(c))
        if (static_cast<Cell*>(c)->element == element) return static_cast<Cell*>(c);
    return nullptr;
}

VListObj* TypeList::GetAt(int32_t OffSet, int end) {
    Cell* cell = CellAt(OffSet, end);
    return cell ? cell->element : nullptr;
}

// The element's own links stay untouched, which lets one element stand in several of these lists
// at once.
void TypeList::Add(VListObj* element, int end) {
    if (!element) return;
    VList::Add(new Cell(element), end);
}

void TypeList::InsertBefore(VListObj* element, VListObj* before) {
    // Looked up before a cell is made, so a refused call allocates nothing.
    Cell* at = CellOf(before);
    if (!element || !at) return;
    VList::InsertBefore(new Cell(element), at);
}

// The second argument is ignored: the cell is deleted and the element lives on.
void TypeList::RemoveEnd(int end, int) {
    if (Count == 0) return;
    if (!(Root && Last)) {
        ODAX_assert("Root && Last", __FILE__, __LINE__);
        return;
    }
    if (end != 0 && end != 1) {
        ODAX_assert("end == 0 || end == 1", __FILE__, __LINE__);
        return;
    }
    Cell* cell = static_cast<Cell*>(end == 0 ? Root : Last);
    VList::Unlink(cell);
    delete cell;
}

void TypeList::Clear(int) {
    if (Count == 0) return;
    VList::Clear(1);  // the cells; the elements stay the type system's
}

VListObj* TypeList::Find(const void* key) {
    for (VListObj* c = Root; c; c = NextOf(c)) {
        VListObj* element = static_cast<Cell*>(c)->element;
        // The element is asked, not the cell, whose inherited Compare would match only the cell's
        // own address.
        if (element->Compare(key) == 0) return element;
    }
    return nullptr;
}

void TypeList::VisitAll() {
    for (VListObj* c = Root; c; c = NextOf(c)) static_cast<Cell*>(c)->element->Visit();
}

// Gives -1 when the element is not listed and 0 once its cell is taken out and freed.
int TypeList::Unlink(VListObj* element) {
    Cell* cell = CellOf(element);
    if (!cell) return -1;
    VList::Unlink(cell);
    delete cell;
    return 0;
}
