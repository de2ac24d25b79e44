// Variable arrays: arrays of fixed-size elements with one shared interface.
//
//   OdVArray  the interface, with binary search, sorted insertion and quicksort on top of the
//             element operations;
//   OdCList   kind 1: elements in one contiguous heap block whose capacity doubles (16-bit);
//   OdLList   kind 2: elements in a MemFile that grows one element at a time; an insertion or
//             deletion moves the shorter side of the list, so that edits at either end cost
//             the same whatever the count (the elements stay contiguous, from Element(0); a
//             list of 16 or more opens free places in front of half its count when an
//             insertion in its front half finds none);
//   SortList  an OdLList with a compare function, for sorted lists.
//
// Indices count from 0; "past the end" means an index at or above the count. Lists take no
// locks: each is used by one thread at a time or under its owner's lock.
#pragma once

#include <odbasics/odbasics_export.h>

#include <cstdint>

class MemFile;
class OdVArray;

inline constexpr int ODVA_ERR_NOMEM = -501;        // out of memory
inline constexpr int ODVA_ERR_INDEX = -502;        // bad index, or nothing found
inline constexpr int ODVA_ERR_ELEMSIZE = -503;     // element size 0
inline constexpr int ODVA_ERR_KIND = -506;         // copy from a list of another kind
inline constexpr int ODVA_ERR_UNSUPPORTED = -507;  // not supported
inline constexpr int ODVA_ERR_DUPLICATE = -508;    // duplicate key refused
inline constexpr int ODVA_ERR_NOCOMPARE = -2106;   // no compare function
inline constexpr int ODVA_ERR_SORTMEM = -2030;     // no memory for sorting

// Compare function: negative when the key sorts before the element, 0 when equal, positive
// after. While sorting, the key argument is an element too.
using OdVArrayCompareFn = int (*)(const OdVArray* array, const void* key, const void* element);

class ODBASICS_EXPORT OdVArray {
public:
    OdVArray(const OdVArray&) = delete;
    OdVArray& operator=(const OdVArray&) = delete;

    // Virtual slots in order; slots 1 and 3 to 13 are pure here.
    virtual ~OdVArray();
    virtual int16_t GetType() const = 0;                       // 1 contiguous, 2 MemFile-backed
    virtual uint32_t GetMaxCount() const;                      // all ones here
    virtual uint32_t GetCurMaxCount() const = 0;               // the capacity
    virtual int Init(uint16_t elementSize, uint32_t capacity) = 0;
    virtual int SizeSet(uint32_t capacity) = 0;
    virtual int Clear() = 0;
    virtual int Get(uint32_t index, void* target) const = 0;
    virtual void* Element(uint32_t index) = 0;
    virtual void* PrepareInsert(uint32_t index) = 0;
    virtual int Insert(uint32_t index, const void* source) = 0;
    virtual int Update(uint32_t index, const void* source) = 0;
    virtual int Delete(uint32_t index, int shrink) = 0;
    virtual int Copy(const OdVArray* source) = 0;

    // Searches the key (a null index uses a local one); a found key with allowDuplicates 0 gives
    // ODVA_ERR_DUPLICATE and changes nothing. A found key is inserted right after the found
    // element, a missing one at its insertion position; the inserted element is the key when
    // copyKey is non-zero, else a gap. Result that of Insert; *index holds the position.
    virtual int SortedInsert(const void* key, uint32_t* index, int allowDuplicates, int copyKey);

    // Binary search with the compare function. *index (may be null) receives the found element's
    // index, or the position at which the key would be inserted (0 for an empty list). When
    // found and target is given, the element is copied there. 0 when found, ODVA_ERR_INDEX
    // otherwise; ODVA_ERR_NOCOMPARE without a compare function. Among equal elements any one may
    // be found.
    virtual int Search(const void* key, uint32_t* index, void* target);

    // ODVA_ERR_INDEX past the end; otherwise the compare result of key against element index,
    // copying the element to target when they are equal and a target is given.
    virtual int SearchAt(uint32_t index, const void* key, void* target);

    // Quicksort with the compare function (flags are not used). ODVA_ERR_NOCOMPARE without a
    // compare function, ODVA_ERR_SORTMEM when the swap buffer cannot be had.
    virtual int Sort(uint16_t flags);

    // Not supported: ODVA_ERR_UNSUPPORTED.
    virtual int Merge(const OdVArray* other, uint16_t flags);

    uint32_t GetCount() const { return count; }
    uint16_t GetElementSize() const { return elementSize; }
    OdVArrayCompareFn GetCompareFunction() const { return compareFunction; }
    void SetCompareFunction(OdVArrayCompareFn function) { compareFunction = function; }

protected:
    explicit OdVArray(uint16_t elementSize, OdVArrayCompareFn compare = nullptr)
        : compareFunction(compare), elementSize(elementSize) {}

    OdVArrayCompareFn compareFunction = nullptr;
    uint32_t count = 0;
    uint16_t elementSize = 0;

private:
    void QuickSort(int64_t lo, int64_t hi, unsigned char* swapBuffer);
    void QuickSortRange(int64_t lo, int64_t hi, int depth, unsigned char* swapBuffer);
    void HeapSort(int64_t lo, int64_t hi, unsigned char* swapBuffer);
    int64_t Partition(int64_t lo, int64_t hi, unsigned char* swapBuffer);
    void Swap(uint32_t a, uint32_t b, unsigned char* swapBuffer);
};

class ODBASICS_EXPORT OdCList : public OdVArray {
public:
    // Builds the list and Inits it; the result of Init goes to *error when error is not null.
    OdCList(uint16_t elementSize, int capacity, int* error);
    // An empty list with the source's element size, then Copy from the source.
    OdCList(const OdCList& source);
    ~OdCList() override;

    int16_t GetType() const override { return 1; }
    uint32_t GetMaxCount() const override { return maxCount; }
    uint32_t GetCurMaxCount() const override { return capacity; }
    // Count 0. Element size 0 gives maximum count 0, no buffer and ODVA_ERR_ELEMSIZE; otherwise
    // the maximum count is computed (32,767 for 1-byte elements, else the low 16 bits of
    // 4,294,967,295 / size), the capacity capped at it and allocated.
    int Init(uint16_t elementSize, uint32_t capacity) override;
    int SizeSet(uint32_t capacity) override;
    int Clear() override;
    int Get(uint32_t index, void* target) const override;
    void* Element(uint32_t index) override;
    void* PrepareInsert(uint32_t index) override;
    int Insert(uint32_t index, const void* source) override;
    int Update(uint32_t index, const void* source) override;
    int Delete(uint32_t index, int shrink) override;
    int Copy(const OdVArray* source) override;

protected:
    uint16_t maxCount = 0;
    uint16_t capacity = 0;
    unsigned char* buffer = nullptr;

private:
    int Grow();
};

class ODBASICS_EXPORT OdLList : public OdVArray {
public:
    // Creates its MemFile (1-byte initial segments), capacity 0, then Init; the result of Init
    // goes to *error when error is not null.
    OdLList(uint16_t elementSize, uint32_t capacity, int* error);
    // An empty list with the source's element size, then Copy from the source.
    OdLList(const OdLList& source);
    ~OdLList() override;

    int16_t GetType() const override { return 2; }
    uint32_t GetCurMaxCount() const override { return capacity; }
    int Init(uint16_t elementSize, uint32_t capacity) override;
    int SizeSet(uint32_t capacity) override;
    int Clear() override;
    int Get(uint32_t index, void* target) const override;
    void* Element(uint32_t index) override;
    void* PrepareInsert(uint32_t index) override;
    int Insert(uint32_t index, const void* source) override;
    int Update(uint32_t index, const void* source) override;
    int Delete(uint32_t index, int shrink) override;
    int Copy(const OdVArray* source) override;
    int Search(const void* key, uint32_t* index, void* target) override;

    // Appends n elements read from source's current position (the position does not move).
    // ODVA_ERR_NOMEM when memory runs out or the source does not hold n elements there.
    int Import(uint32_t n, MemFile* source);

    // Appends the n elements that lie one after the other at source, which must not lie inside
    // this list: what n insertions at the end do, in one copy, leaving the same capacity. 0;
    // ODVA_ERR_INDEX for a null source or a count past the largest; ODVA_ERR_NOMEM (no element
    // added) when memory runs out.
    int Append(uint32_t n, const void* source);

protected:
    uint32_t capacity = 0;
    MemFile* storage = nullptr;
    // Free element places in front of the first element: the MemFile holds head places, then
    // the count elements, then room up to head + capacity places.
    uint32_t head = 0;

private:
    int ResizeStorage(uint32_t newCapacity);
    int32_t OffsetOf(uint32_t index) const {
        return static_cast<int32_t>((uint64_t{head} + index) * elementSize);
    }
    // Moves the elements back to the start of the MemFile once the free places in front
    // outnumber them (the move is paid for by the deletions that made those places).
    void Recentre();
    // Free places in front for insertions near the front of a list of at least this count.
    static constexpr uint32_t kMinFrontRoom = 16;
    void OpenFrontRoom();
};

class ODBASICS_EXPORT SortList : public OdLList {
public:
    SortList(uint16_t elementSize, OdVArrayCompareFn compare, uint32_t capacity);
    SortList(const SortList& source);
    ~SortList() override;

    using OdLList::Init;
    // Sets the compare function and calls OdLList::Init.
    int Init(uint16_t elementSize, OdVArrayCompareFn compare, uint32_t capacity);
};
