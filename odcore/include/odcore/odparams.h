// Parameter sets: ordered name/value string pairs with lookups as text, number and boolean.
// OdParameterList is the argument list of InitODAX, of database creation and of workspaces;
// OdTupleSet holds the pairs, also for the configuration's sections.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odobject.h>
#include <odcore/odset.h>

#include <odtypes/odstring.h>

#include <cstdint>

// A plain pair of strings.
class ODCORE_EXPORT OdTuple {
public:
    OdTuple(const OdString& first, const OdString& second) : first(first), second(second) {}
    virtual ~OdTuple();

    OdString first;
    OdString second;
};

// Name/value pairs kept as consecutive elements of a string value set: name of pair 0, value of
// pair 0, name of pair 1, and so on. The element operations of the string set stay (GetNum
// counts elements); the pair operations count pairs. Pointers handed out by Find and Element
// stay valid until the set changes. The configuration keys of a section and the parameter set
// both keep their pairs here.
class ODCORE_EXPORT OdTupleSet : public OdStringCSet {
public:
    // Kernel class 53, version 0.
    static const OdClassIdentifier ClassIdentifier;

    explicit OdTupleSet(uint32_t capacity = 0);
    OdTupleSet(const OdTupleSet& other) = default;
    OdTupleSet& operator=(const OdTupleSet& other) = default;
    ~OdTupleSet() override;

    const OdClassIdentifier& GetClassIdentifier() const override;

    using OdStringCSet::Append;
    using OdStringCSet::Delete;
    using OdStringCSet::Element;

    // 0; -2028 when duplicates are not allowed and the name is present.
    int Append(const OdString& name, const OdString& value, unsigned short allowDuplicates);
    // Replaces the value of the first pair with that name at or after *position (sets the
    // position behind it), or appends the pair. -2005 when *position is not below GetPairNum().
    int Set(const OdString& name, const OdString& value, uint32_t* position = nullptr);
    // Removes the first pair with that name at or after *position and sets the position to its
    // index. -2026 when absent; -2005 as above.
    int Delete(const OdString& name, uint32_t* position = nullptr);
    // Text value. 0 (position set behind the pair), -2026, -2005.
    int Find(const OdString& name, const OdString*& value, uint32_t* position = nullptr) const;
    // Number value: decimal text, or "true" (1) and "false" (0). -2037 (value 0) for other text.
    int Find(const OdString& name, int32_t& value, uint32_t* position = nullptr) const;
    // Boolean value of the first pair with that name whose value has text: 1 for "true", "TRUE",
    // "on", "ON", "enabled", "ENABLED" or a text that converts to 1; otherwise 0. -2026.
    int Find(const OdString& name, unsigned short& value) const;
    // Name and value of a pair; -2005 past the end.
    int Element(uint32_t index, const OdString*& name, const OdString*& value) const;
    // The number of pairs (elements / 2).
    uint32_t GetPairNum() const;

private:
    // The string element at an index, or null.
    const OdString* At(uint32_t index) const {
        return static_cast<const OdString*>(const_cast<OdTupleSet*>(this)->OdCSet::Element(index));
    }
    // Index of the first pair at or after `from` whose name equals; -1 when none.
    int64_t FindPair(const OdString& name, uint32_t from) const;
};

// A list of name/value pairs that is also a persistent object of the kernel's own class 54
// (version 0, no schema).
class ODCORE_EXPORT OdParameterSet : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;

    explicit OdParameterSet(uint32_t capacity = 0);
    // A transient copy of all pairs.
    OdParameterSet(const OdParameterSet& other);
    // The load constructor of the storage manager.
    OdParameterSet(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    // Copies the pairs; the object's identity and state stay its own.
    OdParameterSet& operator=(const OdParameterSet& other);
    ~OdParameterSet() override;

    const OdClassIdentifier& GetClassIdentifier() const override;

    // As the same operations of OdTupleSet; GetNum counts pairs.
    virtual int Append(const OdString& name, const OdString& value, unsigned short allowDuplicates);
    virtual int Set(const OdString& name, const OdString& value, uint32_t* position = nullptr);
    virtual int Delete(const OdString& name, uint32_t* position = nullptr);
    virtual int Find(const OdString& name, const OdString*& value, uint32_t* position = nullptr) const;
    virtual int Find(const OdString& name, int32_t& value, uint32_t* position = nullptr) const;
    virtual int Find(const OdString& name, unsigned short& value) const;
    virtual int Element(uint32_t index, const OdString*& name, const OdString*& value) const;
    virtual uint32_t GetNum() const;

    // The pairs (two string elements per pair).
    const OdTupleSet& GetParams() const { return params; }

    // The stored object's deletion stays reachable beside the pair's.
    using OdObject::Delete;

protected:
    mutable OdTupleSet params;
};

class ODCORE_EXPORT OdParameterList : public OdParameterSet {
public:
    explicit OdParameterList(uint32_t capacity = 0) : OdParameterSet(capacity) {}
    OdParameterList(const OdParameterList& other) = default;
    OdParameterList& operator=(const OdParameterList& other) = default;
    ~OdParameterList() override;
};
