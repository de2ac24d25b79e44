// Parameter sets: ordered name/value string pairs with lookups as text, number and boolean.
// OdParameterList is the argument list of InitODAX, of database creation and of workspaces.
#pragma once

#include <odcore/odcore_export.h>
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

// The pairs are kept as consecutive elements of a string value set: name of pair 0, value of
// pair 0, name of pair 1, and so on. Pointers handed out by Find and Element stay valid until the
// set changes.
class ODCORE_EXPORT OdParameterSet {
public:
    explicit OdParameterSet(uint32_t capacity = 0);
    OdParameterSet(const OdParameterSet& other);
    OdParameterSet& operator=(const OdParameterSet& other);
    virtual ~OdParameterSet();

    // 0; -2028 when duplicates are not allowed and the name is present.
    virtual int Append(const OdString& name, const OdString& value, unsigned short allowDuplicates);
    // Replaces the value of the first pair with that name at or after *position (sets the
    // position behind it), or appends the pair. -2005 when *position is not below GetNum().
    virtual int Set(const OdString& name, const OdString& value, uint32_t* position = nullptr);
    // Removes the first pair with that name at or after *position and sets the position to its
    // index. -2026 when absent; -2005 as above.
    virtual int Delete(const OdString& name, uint32_t* position = nullptr);
    // Text value. 0 (position set behind the pair), -2026, -2005.
    virtual int Find(const OdString& name, const OdString*& value, uint32_t* position = nullptr) const;
    // Number value: decimal text, or "true" (1) and "false" (0). -2037 (value 0) for other text.
    virtual int Find(const OdString& name, int32_t& value, uint32_t* position = nullptr) const;
    // Boolean value of the first pair with that name whose value has text: 1 for "true", "TRUE",
    // "on", "ON", "enabled", "ENABLED" or a text that converts to 1; otherwise 0. -2026.
    virtual int Find(const OdString& name, unsigned short& value) const;
    // Name and value of a pair; -2005 past the end.
    virtual int Element(uint32_t index, const OdString*& name, const OdString*& value) const;
    virtual uint32_t GetNum() const;

    // The underlying string set (two elements per pair).
    const OdStringCSet& GetParams() const { return params; }

protected:
    // Index of the first pair at or after `from` whose name equals; -1 when none.
    int64_t FindPair(const OdString& name, uint32_t from) const;

    mutable OdStringCSet params;
};

class ODCORE_EXPORT OdParameterList : public OdParameterSet {
public:
    explicit OdParameterList(uint32_t capacity = 0) : OdParameterSet(capacity) {}
    OdParameterList(const OdParameterList& other) = default;
    OdParameterList& operator=(const OdParameterList& other) = default;
    ~OdParameterList() override;
};
