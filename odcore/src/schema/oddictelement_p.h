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

}  // namespace oddictelement
