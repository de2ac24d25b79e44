// Analysis of a block file: every cluster mapped to what occupies it (records, separate tails,
// free areas of the version-1 lists, list blocks), sorted by first cluster, with counters of
// overlaps, gaps and neighbouring free areas.
#pragma once

#include <odstore/blkfile.h>
#include <odstore/odstore_export.h>

#include <odbasics/odvarray.h>

#include <cstdint>

// Item flags.
enum : uint32_t {
    BLKANA_RECORD = 0x114,        // a record whose tail follows its head
    BLKANA_HEAD = 0x214,          // the head of a record with a separate tail
    BLKANA_TAIL = 0x28,           // a separate tail
    BLKANA_SMALLFREE = 0x1121,    // a free area of a small list
    BLKANA_LARGEFREE = 0x121,     // a free area of the list of large areas
    BLKANA_LISTBLOCK = 0x122,     // a free-store list block
    BLKANA_GAP = 0x20000000,      // clusters no item covers
    BLKANA_STARTS_INSIDE = 0x80000000u,
    BLKANA_OVERLAPPED = 0x10000000,
    BLKANA_ADJACENT_FREE = 0x40000000,
};

// Options of BlkAnalyse (0 means all).
enum : uint32_t {
    BLKANA_FREESTORE_PASS = 0x1,
    BLKANA_RECORD_PASS = 0x2,
    BLKANA_CHECK_PASS = 0x8000000,
    BLKANA_ADD_GAPS = 0x4000000,
};

struct BlkAnalyseItem {
    uint32_t firstId = 0;
    uint32_t clusters = 0;
    uint32_t flags = 0;
    uint32_t bytes = 0;
    uint32_t related1 = 0;
    uint32_t related2 = 0;
};

// Item pointers ordered by first id; owns its items.
class ODSTORE_EXPORT BlkAnaList : public SortList {
public:
    explicit BlkAnaList(uint32_t capacity);
    ~BlkAnaList() override;
    BlkAnalyseItem* At(uint32_t index);
    BlkAnalyseItem* key;
};

class ODSTORE_EXPORT BlkAnalyseObj {
public:
    explicit BlkAnalyseObj(int32_t capacity);
    ~BlkAnalyseObj();
    BlkAnalyseObj(const BlkAnalyseObj&) = delete;
    BlkAnalyseObj& operator=(const BlkAnalyseObj&) = delete;

    uint32_t GetNum() const;
    int Get(BlkAnalyseItem** item, uint32_t index) const;
    // 0 when an item with that first id exists (the first of them), -1 otherwise; *position is
    // the found position or the insertion position.
    int Search(uint32_t firstId, BlkAnalyseItem** item, uint32_t* position) const;
    // Inserts before any item with the same first id (ownership passes, also on failure); with
    // unique set an existing first id gives -506 and nothing is inserted.
    int SortInsert(BlkAnalyseItem* item, uint32_t* position, int unique);

    BlkAnaList* list = nullptr;
    uint32_t unit = 0;
    uint32_t doubleUnit = 0;
    uint32_t smallLimit = 0;
    uint32_t unused[4] = {0, 0, 0, 0};
    uint32_t freeOverlaps = 0;
    uint32_t recordOverlaps = 0;
    uint32_t mixedOverlaps = 0;
    uint32_t overlaps = 0;
    uint32_t gaps = 0;
    uint32_t gapClusters = 0;
    uint32_t listedClusters = 0;
    uint32_t largeFreeClusters = 0;
    uint32_t oversizedFreeClusters = 0;
    uint32_t continuedClusters = 0;
    uint32_t listedEntries = 0;
    uint32_t largeEntries = 0;
    uint32_t adjacentFreeItems = 0;
    uint32_t adjacentRuns = 0;
    uint32_t adjacentLargeItems = 0;
    uint32_t adjacentLargeRuns = 0;
    uint32_t listBlocks = 0;
    uint32_t largeListBlocks = 0;
};

// 0, -333, -2000, or an error.
ODSTORE_EXPORT int BlkAnalyse(blkh_t* handle, BlkAnalyseObj* analysis, uint32_t options);
