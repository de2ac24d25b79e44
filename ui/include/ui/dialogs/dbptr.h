#pragma once
// Holders of loaded persistent objects: a holder remembers the object it takes (OdObject::Remember)
// and forgets it when it lets it go or is destroyed (OdObject::Forget), so that the object stays in
// memory while the holder holds it. Invariant: while a holder holds an object it has remembered it
// exactly once more than it has forgotten it. dbptrbase holds any OdObject; FPointSmartPtr,
// FReceiverSmartPtr and OdObjectSmartPtr add typed access and nothing else.
#include <odcore/odobject.h>

#include <cstdint>

class FPoint;
class FReceiver;

class dbptrbase {
public:
    dbptrbase() = default;
    // Holds object and remembers it (nothing for null).
    explicit dbptrbase(OdObject* object) { Take(object); }
    dbptrbase(const dbptrbase& other) { Take(other.object); }
    dbptrbase& operator=(const dbptrbase& other) {
        if (&other != this) Take(other.object);
        return *this;
    }
    ~dbptrbase() { Release(); }

    // When an object is held: forgets it and empties the holder. → the object's link count after
    // the Forget (cut to 16 bits), 0 when nothing was held.
    int16_t Release() {
        if (object == nullptr) return 0;
        OdObject* held = object;
        object = nullptr;
        return static_cast<int16_t>(held->Forget());
    }

    OdObject* Get() const { return object; }
    bool operator==(const OdObject* other) const { return object == other; }
    bool operator!=(const OdObject* other) const { return object != other; }

protected:
    // Lets go of the object held and holds other (remembered); taking the object already held, or
    // null when empty, changes nothing.
    void Take(OdObject* other) {
        if (other == object) return;
        Release();
        object = other;
        if (object != nullptr) object->Remember();
    }

private:
    OdObject* object = nullptr;
};

// A holder of objects of class T (an OdObject class).
template <class T>
class TypedSmartPtr : public dbptrbase {
public:
    TypedSmartPtr() = default;
    explicit TypedSmartPtr(T* object) : dbptrbase(object) {}
    TypedSmartPtr& operator=(T* object) {
        Take(object);
        return *this;
    }
    T* Get() const { return static_cast<T*>(dbptrbase::Get()); }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
};

using OdObjectSmartPtr = TypedSmartPtr<OdObject>;
using FPointSmartPtr = TypedSmartPtr<FPoint>;
using FReceiverSmartPtr = TypedSmartPtr<FReceiver>;
