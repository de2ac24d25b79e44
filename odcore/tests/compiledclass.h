// What generated code gives every compiled persistent class for its row of a factory table: the
// offset of a member from the object's start and the maker that constructs an object read from a
// database (in place when the kernel hands memory, else on the heap). Shared by the tests' classes
// and the application program of tests/app.
#pragma once

#include <odcore/odobject.h>

#include <cstdint>
#include <new>

namespace compiled {

// The offset of a member from the object's start (the OdObject part: single inheritance).
template <class T, class M>
int32_t OffsetOf(M T::*member) {
    alignas(T) static unsigned char sample[sizeof(T)];
    const T* object = reinterpret_cast<const T*>(sample);
    return static_cast<int32_t>(
        reinterpret_cast<const char*>(&(object->*member)) -
        reinterpret_cast<const char*>(static_cast<const OdObject*>(object)));
}

template <class T>
OdObject* Make(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple, void* memory) {
    return memory ? new (memory) T(base, id, tuple) : new T(base, id, tuple);
}

}  // namespace compiled
