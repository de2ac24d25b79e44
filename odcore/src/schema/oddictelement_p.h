// Elements of the dictionary's own sets read by their position, the set's cursor untouched: the
// store path walks a class's base relations and index member paths for every object it stores
// (four walks an object), where a fetch through the typed Get seeks the set and goes through two
// calls for each element.
#pragma once

#include <odcore/odobjset.h>
#include <odcore/odset.h>

#include <cstdint>

namespace oddictelement {

// The element at position from the start of set, as set.Get(element, position, OdSTART) gives
// it, read under the set's section and without moving its current position: true with element
// (null where the list holds a null pointer); false past the end, on an empty set or on a set
// without list, element null then. The elements of a dictionary set are the object pointers
// its DictAppend put there.
template <class Element>
bool ElementAt(OdObjectSet& set, uint32_t position, Element*& element) {
    element = nullptr;
    OdSet* rep = set.GetRep();
    if (!rep) return false;
    rep->BeginCriticalSection();
    void* slot = position < rep->GetNum() ? rep->Element(position) : nullptr;
    if (slot) element = static_cast<Element*>(*static_cast<OdObject**>(slot));
    rep->EndCriticalSection();
    return slot != nullptr;
}

// Visits the elements from the start of set in the order ElementAt gives them by position 0, 1,
// ... (null elements too), ending where ElementAt would answer false. They are read a batch at a
// time under one hold of the set's section and visited outside it, so that a class's one or two
// base relations or index paths cost one hold, not one for each and one for the end. visit
// (element) returns true to go on; the answer is false when a visit stopped the walk.
template <class Element, class Visit>
bool EachElement(OdObjectSet& set, Visit visit) {
    constexpr uint32_t kBatch = 8;
    Element* batch[kBatch];
    for (uint32_t first = 0;; first += kBatch) {
        OdSet* rep = set.GetRep();
        if (!rep) return true;
        uint32_t n = 0;
        bool ended = false;
        rep->BeginCriticalSection();
        const uint32_t count = rep->GetNum();
        while (n < kBatch) {
            const uint32_t position = first + n;
            void* slot = position < count ? rep->Element(position) : nullptr;
            if (!slot) {
                ended = true;
                break;
            }
            batch[n++] = static_cast<Element*>(*static_cast<OdObject**>(slot));
        }
        rep->EndCriticalSection();
        for (uint32_t i = 0; i < n; ++i)
            if (!visit(batch[i])) return false;
        if (ended) return true;
    }
}

}  // namespace oddictelement
