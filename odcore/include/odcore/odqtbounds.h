// Index bounds of a query: the bounds of one comparison with the query-tree element they stand
// for (OdTreeBounds), everything needed to walk one index for a query (OdIdxTreeArgs: the bucket,
// the logical index number, the key type and the list of bound pairs to walk), and the collection
// of those per query (OdIdxTrees), filled by the comparison elements of a tree and read by the
// bucket query, the cursor filters and the index service. The records cross to the index service
// by pointer with this layout.
//
// Ownership: OdIdxTrees owns its OdIdxTreeArgs; each OdIdxTreeArgs owns its list, never the key
// buffers its entries point to. Those belong to the comparison elements that embed the bounds
// (allocated and freed with the allocator of OdTypeMgr::EvalAndBound, new[] and delete[]); the
// query tree therefore outlives every OdIdxTrees built from it. Nothing here takes a lock.
#pragma once

#include <odcore/odcore_export.h>

#include <odbasics/odvarray.h>
#include <odtypes/odidxbounds.h>
#include <odtypes/odobjid.h>

#include <cstdint>

class OdTypeMgr;
class OdBucket;
class OdQTElem;

// Element kinds that combine bounds.
inline constexpr uint16_t OdQT_AND = 0x101;
inline constexpr uint16_t OdQT_OR = 0x102;
inline constexpr uint16_t OdQT_COMPOUND = 0x208;  // counts as AND
inline constexpr uint16_t OdQT_MIXED = 0xFFFF;

// The bounds of a comparison and the element whose conditions they stand for.
class OdTreeBounds : public OdIdxBounds {
public:
    OdTreeBounds() = default;

    OdQTElem* tree = nullptr;
};

// One index to walk for a query.
class ODCORE_EXPORT OdIdxTreeArgs {
public:
    static constexpr uint16_t CONTAINER = 0x1;  // the indexed member is a container member

    OdIdxTreeArgs(OdBucket* bucket, int16_t indexNo, uint8_t keyType, int32_t valueLen);
    ~OdIdxTreeArgs();

    // Copies the n-th bound pair: 0, or -502 past the end.
    int Get(long n, OdTreeBounds& out) const;
    uint32_t GetCount() const { return bounds.GetCount(); }
    // Adds the bounds of one comparison: under AND a pair already present is kept (merge 0) or
    // narrowed in place to the intersection with b (merge non-zero; the first pair, its element
    // unchanged); otherwise b is appended as a pair of its own. 0 or the list's error.
    int AddBounds(const OdTypeMgr* typeMgr, const OdTreeBounds* b, uint16_t op, int16_t merge);

    OdBucket* bucket;        // null when the collection has no storage manager
    int16_t indexNo;
    uint8_t keyType;
    int32_t valueLen;        // length argument of the key type for OdTypeMgr::Cmp
    OdCList bounds;          // elements: OdTreeBounds, in the order added
    uint16_t flags = 0;

    OdIdxTreeArgs(const OdIdxTreeArgs&) = delete;
    OdIdxTreeArgs& operator=(const OdIdxTreeArgs&) = delete;
};

// The index walks of one query, one OdIdxTreeArgs per index in the order first used.
class ODCORE_EXPORT OdIdxTrees {
public:
    explicit OdIdxTrees(const OdTypeMgr* typeMgr);
    // Deletes every OdIdxTreeArgs (last first); no key buffer is freed.
    ~OdIdxTrees();

    // The n-th entry, or null past the end.
    OdIdxTreeArgs* Get(int16_t n) const;
    // The last entry with the index number, or null.
    OdIdxTreeArgs* Find(int16_t indexNo) const;
    uint32_t GetCount() const { return args.GetCount(); }
    // Records the bounds of a comparison on an index under the combining operator (OdQT_AND,
    // OdQT_OR or another element kind; OdQT_COMPOUND counts as AND). A second index or a second
    // operator makes the collection mixed (op 0xFFFF, indexNo -2 for several indexes); an AND-ed
    // comparison that would mix is dropped, which only widens the walk. 0, or the list's error.
    int AddBounds(const OdClassId& classId, int16_t indexNo, uint8_t keyType, int32_t valueLen,
                  uint16_t op, OdTreeBounds* b, int16_t container, int16_t merge);

    const OdTypeMgr* typeMgr;
    OdCList args;            // elements: OdIdxTreeArgs pointers, owned
    uint16_t op = 0;         // 0 none yet, an element kind, or 0xFFFF mixed
    int16_t indexNo = -1;    // -1 none yet, the single index used, or -2 several

    OdIdxTrees(const OdIdxTrees&) = delete;
    OdIdxTrees& operator=(const OdIdxTrees&) = delete;
};
