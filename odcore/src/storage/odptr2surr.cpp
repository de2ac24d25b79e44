// The object/object-id map and the object space that shares it.
#include <odcore/odptr2surr.h>

#include "odidorder_p.h"

namespace {

int CompareTuples(const OdVArray*, const void* key, const void* element) {
    const auto* a = *static_cast<OdPtr2SurrTuple* const*>(key);
    const auto* b = *static_cast<OdPtr2SurrTuple* const*>(element);
    return OrderOfIds(a->id, b->id);
}

}  // namespace

OdPtr2Surr::OdPtr2Surr() : SortList(sizeof(OdPtr2SurrTuple*), CompareTuples, 100) {}

OdPtr2Surr::~OdPtr2Surr() {
    for (uint32_t i = 0; i < GetCount(); ++i) delete At(i);
}

OdPtr2SurrTuple* OdPtr2Surr::At(uint32_t position) const {
    OdPtr2SurrTuple* tuple = nullptr;
    if (Get(position, &tuple) != 0) return nullptr;
    return tuple;
}

int OdPtr2Surr::IsInList(const OdObjId& id, OdPtr2SurrTuple*& tuple, int& status) const {
    int order = 0;
    const uint32_t position = Place(id, order);
    tuple = order == 0 ? At(position) : nullptr;
    status = order == 0 ? 0 : -1;
    return static_cast<int>(position);
}

uint32_t OdPtr2Surr::Place(const OdObjId& id, int& order) const {
    order = -1;
    const uint32_t count = GetCount();
    if (count == 0) return 0;
    // The list's own binary search (the same probes, so the same place among equal ids), with
    // the order of ids in line instead of a call through the compare function: the tuples lie
    // one after the other from the first.
    const auto* tuples =
        static_cast<OdPtr2SurrTuple* const*>(const_cast<OdPtr2Surr*>(this)->Element(0));
    // Objects loaded one after another come in rising ids, each asked for and then entered just
    // behind the one entered before it (objects made in memory have later ids and stay behind
    // them). An id strictly between the tuple at the last position and the next one is not in
    // the list and goes right there, the one place the search would find: two comparisons
    // instead of the search. The last position is only a guess; the comparisons prove it.
    // A description's members are stored, and so loaded, in falling ids: each goes just in front
    // of the one entered before it, which an id strictly between the tuple before the last
    // position and the one at it proves in the same way.
    if (lastPosition >= 0 && static_cast<uint32_t>(lastPosition) < count) {
        const auto at = static_cast<uint32_t>(lastPosition);
        const int atLast = OrderOfIds(id, tuples[at]->id);
        if (atLast > 0 && (at + 1 == count || OrderOfIds(id, tuples[at + 1]->id) < 0)) {
            order = -1;
            return at + 1;
        }
        if (atLast < 0 && (at == 0 || OrderOfIds(id, tuples[at - 1]->id) > 0)) {
            order = -1;
            return at;
        }
    }
    int64_t low = 0;
    int64_t high = int64_t{count} - 1;
    int64_t middle = 0;
    do {
        middle = (low + high) / 2;
        order = OrderOfIds(id, tuples[middle]->id);
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    } while (order != 0 && low <= high);
    if (order > 0) ++middle;
    return static_cast<uint32_t>(middle);
}

int OdPtr2Surr::Search(const OdObjId& id, OdPtr2SurrTuple*& tuple, int& status) {
    lastPosition = IsInList(id, tuple, status);
    return lastPosition;
}

int OdPtr2Surr::Insert(const OdObjId& id, OdObject* object, OdPtr2SurrTuple*& tuple) {
    OdPtr2SurrTuple* created = nullptr;
    if (spare) {
        created = spare.release();
        *created = OdPtr2SurrTuple(id, object);
    } else {
        created = new OdPtr2SurrTuple(id, object);
    }
    // After the equal id the search finds, as the list's sorted insertion puts it.
    int order = 0;
    uint32_t position = Place(id, order);
    if (order == 0) ++position;
    int r = OdLList::Insert(position, &created);
    if (r != 0) {
        spare.reset(created);
        tuple = nullptr;
        return r;
    }
    tuple = created;
    lastPosition = static_cast<int>(position);
    return 0;
}

int OdPtr2Surr::FindPair(const OdObjId& id, OdObject* object, uint32_t& position,
                         OdPtr2SurrTuple*& tuple) {
    tuple = nullptr;
    if (OdPtr2SurrTuple* last = lastPosition >= 0 ? At(static_cast<uint32_t>(lastPosition))
                                                  : nullptr;
        last && last->id == id && last->object == object) {
        position = static_cast<uint32_t>(lastPosition);
        tuple = last;
        return 0;
    }
    OdPtr2SurrTuple* searched = nullptr;
    int status = 0;
    int found = Search(id, searched, status);
    if (status != 0) return OdERR_OBJECT_NOT_ASSIGNED;
    // Equal ids sit next to each other: look at the whole run for the object.
    int first = found;
    while (first > 0 && At(static_cast<uint32_t>(first - 1))->id == id) --first;
    for (uint32_t i = static_cast<uint32_t>(first); i < GetCount(); ++i) {
        OdPtr2SurrTuple* candidate = At(i);
        if (!(candidate->id == id)) break;
        if (candidate->object == object) {
            position = i;
            tuple = candidate;
            return 0;
        }
    }
    return OdERR_OBJECT_NOT_ASSIGNED;
}

int OdPtr2Surr::Remove(const OdObjId& id, OdObject* object) {
    uint32_t position = 0;
    // The pair's tuple comes with its position: nothing changes the list between the two.
    OdPtr2SurrTuple* tuple = nullptr;
    int r = FindPair(id, object, position, tuple);
    if (r != 0) return r;
    if (Delete(position, 0) == 0) {
        if (spare)
            delete tuple;
        else
            spare.reset(tuple);
    }
    if (lastPosition >= static_cast<int>(GetCount())) lastPosition = -1;
    return 0;
}

int OdPtr2Surr::ClearClassHandles() {
    for (uint32_t i = 0; i < GetCount(); ++i) At(i)->classHandle = nullptr;
    return 0;
}

OdObjectSpace::~OdObjectSpace() = default;

uint16_t OdObjectSpace::Release() {
    if (users == 0) return 0;
    if (--users == 0) {
        delete this;
        return 0;
    }
    return users;
}
