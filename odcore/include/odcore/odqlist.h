// Query results: sort values and their descriptions, result entries, result lists (OdQList) with
// their order and their merging under AND, OR and exclusive OR, reference lists of sub-queries
// (OdQRefList), what one index pass is to do (OdQSpec) and progress receivers.
//
// A result list is filled by an index service (through OdQSpec::Add) or by the bucket query, and
// combined with OdQList::AddFrom; the entries' sort-value arrays belong to the list they are in.
// Lists, specs and progress receivers are used by one thread at a time.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odset.h>

#include <odbasics/odvarray.h>
#include <odtypes/odobjid.h>
#include <odtypes/odtypeentry.h>

#include <cstdint>

class OdTypeMgr;
class OdExcept;
class OdDerivedList;
class OdIdxTrees;
class OdQTElem;

// Codes of result and reference lists.
inline constexpr int OdERR_SET_FULL = -2016;  // "set is full"

// The bytes of one sort key of one result object.
class ODCORE_EXPORT OdQSortValue {
public:
    static constexpr uint16_t COMPLETE = 0x1;  // computed from the whole value: fixed once set

    OdQSortValue() = default;
    // A copy of the other's bytes and flags.
    OdQSortValue(const OdQSortValue& other);
    // Frees the bytes whatever the flags and zeroes the fields.
    ~OdQSortValue();
    // A fixed value that holds bytes stays as it is (flags included). Otherwise the bytes are
    // replaced by a copy of the other's (none when it holds none) and the flags by the other's.
    OdQSortValue& operator=(const OdQSortValue& other);
    // Replaces the bytes by a copy of the given ones (fixed or not) and sets the flags.
    void Set(const void* bytes, uint16_t length, uint16_t flags);
    bool IsFixed() const { return (flags & COMPLETE) && data; }

    unsigned char* data = nullptr;  // owned (new[]), stored form of the key's type
    uint16_t length = 0;
    uint16_t flags = 0;
};

// The sort value of a result, by its other name.
using OdSortValue = OdQSortValue;

// How the values of one sort key compare.
class ODCORE_EXPORT OdQSortValueDesc {
public:
    static constexpr uint16_t COLLATE = 0x1;  // compare mode 0xC1 instead of 0x81

    OdQSortValueDesc() = default;
    // Clears the element count, the type id and the direction.
    ~OdQSortValueDesc();

    OdTypeCmpFunc compare = nullptr;  // the type manager's comparison of the key's type
    uint16_t elementCount = 0;        // 0: not filled in yet, the key is not compared
    uint8_t typeId = 0;
    uint32_t direction = 0;           // 1 descending, any other value ascending
    int16_t sortLength = -1;          // first length limit (-1 none), read by result sorting
    int16_t maxLength = -1;           // positive: at most this many bytes are compared
    uint16_t flags = 0;
};

// One result object: its reference, its sort values and whether it is known to match.
class ODCORE_EXPORT OdQListEntry {
public:
    static constexpr uint16_t DECIDED = 0x1;    // known to match
    static constexpr uint16_t CONFIRMED = 0x2;  // confirmed by comparing the stored object

    OdQListEntry() = default;
    OdQListEntry(const OdRef& ref, uint16_t flags) : ref(ref), flags(flags) {}
    // Frees nothing: the pointer becomes null, the database number 0 and the flags 1.
    ~OdQListEntry();

    // Empty when the identity's low word and high part are 0 or the class number is 0.
    bool IsEmpty() const;
    // Merges the other entry into this one (n sort values): an empty entry takes the whole
    // reference, otherwise only the position word when its own is below 2; the sort values are
    // assigned one by one (an array of n is made when this entry has none); the flag bits are
    // only set, each when the other has it and this entry was empty or had it. Returns 0.
    int Assign(const OdQListEntry& other, uint16_t n);

    OdQSortValue* sortValues = nullptr;  // new[] array, owned by the list the entry is in
    OdRef ref;
    uint16_t flags = 0;
};

// A result list: entries ordered by sort values, by reference, or kept in arrival order.
class ODCORE_EXPORT OdQList : public OdLList {
public:
    static constexpr uint16_t UNIQUE = 0x8000;  // no two entries may compare equal

    OdQList(OdTypeMgr* typeMgr, uint32_t capacity);
    // The other list's settings and room for its entries; no entries and no comparator.
    OdQList(const OdQList& other);
    // Frees every entry's sort values (last first) when the list has sort values.
    ~OdQList() override;

    // The orders a user installs with SetCompareFunction. CompareSortValues: sort value by sort
    // value (an empty value first, a missing sort-value array as all empty, a float or double NaN
    // after every number), reversed for a descending one, then by reference; a strict weak order.
    // CompareRefs: by reference (identity, then database number).
    static int CompareSortValues(const OdVArray* list, const void* a, const void* b);
    static int CompareRefs(const OdVArray* list, const void* a, const void* b);

    // Adds a copy of the entry: appended without comparator, else a sorted insert after equal
    // entries (-508 for an equal one under UNIQUE). When the first entry of a list sorted by sort
    // values lacks a value, the comparator is dropped as the second arrives: arrival order from
    // then on. On success the entry's sort-value array passes to the list. 0, -501 or -508.
    int Add(const OdQListEntry& entry);
    // The entry of the reference inside the list (its position to *position), or null: a binary
    // search under CompareRefs, else the last occurrence.
    OdQListEntry* Find(const OdRef& ref, uint32_t* position = nullptr);
    OdQListEntry* Entry(uint32_t index) { return static_cast<OdQListEntry*>(Element(index)); }
    // The entries lie one after the other from the first: its address, null for an empty list.
    // Valid until the list changes its count.
    OdQListEntry* Entries();
    // Fills this (empty) list with the merge of a and b, which share one comparator: mode 0x8000
    // plus 0x01 AND (in both), 0x02 OR (in either) or 0x04 XOR (in exactly one). -2998 when a has
    // no comparator or b another; -2999 for the negation bit 0x10 or without 0x8000; else 0.
    int AddFrom(const OdQList* a, const OdQList* b, uint16_t mode);

    void SetSortDescs(OdQSortValueDesc* descs, uint16_t count) {
        sortDescs = descs;
        sortCount = count;
    }

    OdTypeMgr* typeMgr = nullptr;              // not owned
    OdQSortValueDesc* sortDescs = nullptr;     // not owned
    uint16_t sortCount = 0;
    uint16_t presentCount = 0;                 // sort values the first entry had
    uint16_t flags = 0;
    uint32_t undecided = 0;                    // entries added without DECIDED

private:
    int AppendCopy(const OdQListEntry& entry, uint16_t decided);
};

// One reference of a sub-query's reference list.
struct OdQRef {
    static constexpr uint8_t MATCHED = 0x1;
    static constexpr uint8_t NOT_MATCHED = 0x2;
    static constexpr uint8_t MOVED = 0x4;

    OdRef ref;              // database number 0: the list's own database
    uint8_t mark = 0;
    uint32_t position = 0;  // of the object or entry the reference belongs to
};

// The references a sub-query must test, with a current position and a mark.
class ODCORE_EXPORT OdQRefList : public OdLList {
public:
    static constexpr uint16_t FOREIGN = 0x1;  // holds references of other databases

    OdQRefList();
    explicit OdQRefList(int capacity);
    ~OdQRefList() override;
    // Empties the list; position, mark, database number and flags become 0 (the owner stays).
    int Clear() override;

    // Mode 0 absolute, 1 relative, other from the end (count - 1 + offset). A position at or past
    // the count, or below 0: the old position stays and -2005.
    int Seek(long offset, OdSeekMode mode);
    // Seeks (unless offset 0 with mode 1) and copies the current reference. -2005 on failure.
    int Get(OdQRef& out, long offset, OdSeekMode mode);
    // Appends a copy (the position stays); -2016 when the list cannot grow. A reference of
    // another database sets FOREIGN.
    int Append(const OdQRef& ref);
    // Overwrites or removes the reference at the current position; -2005 past the end.
    int Put(const OdQRef& ref);
    int Delete();
    // Removes the references from the current position down to just above the mark.
    void TrimToMark();

    uint32_t position = 0;
    uint32_t mark = 0;
    OdQTElem* owner = nullptr;  // the sub-query element the list serves
    int16_t databaseNumber = 0;
    uint16_t flags = 0;

private:
    using OdLList::Delete;
    using OdLList::Get;
};

// Receives the progress of an index pass; non-zero stops the query.
class ODCORE_EXPORT OdQProgress {
public:
    virtual ~OdQProgress();
    virtual int Progress(uint32_t total, uint32_t count, uint32_t position) = 0;
};

// Progress of index scans reported through the database's exception object, in the first half
// (0 to 50 per cent) of an action.
class ODCORE_EXPORT OdIdxProgress : public OdQProgress {
public:
    explicit OdIdxProgress(OdExcept* except) : except(except) {}
    // 0 for a total of 0 and for an unchanged value; else the exception object is asked with
    // (position * 100 / total) / 2, computed in 64 bits: -2000 when it answers non-zero.
    int Progress(uint32_t total, uint32_t count, uint32_t position) override;

    OdExcept* except;       // not owned
    int16_t lastPercent = -1;
};

// What the kernel hands an index service for one pass.
class ODCORE_EXPORT OdQSpec {
public:
    OdQSpec(OdTypeMgr* typeMgr, uint16_t sortCount, OdQSortValueDesc* sortDescs,
            const OdClassId& classId);
    // Clears the link to the result list only.
    virtual ~OdQSpec();

    // With undecided non-zero clears DECIDED and counts the entry in the result list; then
    // OdQList::Add on the result list, whose result is returned.
    int Add(OdQListEntry& entry, int undecided);
    // The progress receiver's answer, 0 without one.
    int SetProgress(uint32_t total, uint32_t count, uint32_t position);

    OdTypeMgr* typeMgr;
    OdQTElem* element = nullptr;          // the element this pass evaluates
    uint16_t debugLevel = 0;
    uint16_t sortCount;
    OdQSortValueDesc* sortDescs;
    OdQList* earlier = nullptr;           // only objects of this list are considered
    OdClassId classId;
    OdDerivedList* derived = nullptr;
    OdIdxTrees* bounds = nullptr;
    OdQList* results = nullptr;           // not owned
    OdQProgress* progress = nullptr;      // not owned
    int16_t state = 0;                    // 1 running, 2 or 3 done, -1 failed
};
