#pragma once
// An object fetched from a set, given back to the set on every way out of the scope that holds
// it (a null object is none).

template <class Set, class Object>
class FetchedObject {
public:
    FetchedObject(Set& set, Object* object) : set(set), object(object) {}
    ~FetchedObject() {
        if (object != nullptr) set.Unget(object);
    }
    FetchedObject(const FetchedObject&) = delete;
    FetchedObject& operator=(const FetchedObject&) = delete;

private:
    Set& set;
    Object* object;
};
