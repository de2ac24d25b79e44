// Cursor filters: what restricts a bucket cursor to the stored objects that satisfy a query.
// OdBucket::SetFilter builds the filter (the optimised query tree of the filter's class and,
// where indexes can answer parts of it, the index trees with their bounds as the plan of the
// walk); the cursor owns it from then on. The seeks of the bucket walk it through
// OdLocalBucket::StepFiltered (src/storage/odbucketfilterstep.cpp), which tests every candidate
// with OdFilterData::match. The building and the per-candidate test are in
// src/storage/odbucketfilter.cpp.
//
// A filter belongs to one cursor and takes no lock of its own: the cursor's user serialises its
// seeks. The candidate test takes the locks of OdMgr::CompareObject.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odderivedlist.h>

#include <odtypes/odobjid.h>

#include <cstdint>
#include <memory>

class OdBase;
class OdBucket;
class OdIdxTreeArgs;
class OdIdxTrees;
class OdIndexFilterData;
class OdLocalBucketCru;
class OdMetaClass;
class OdMetaPersClass;
class OdPositionSpec;
class OdQPlan;
class OdQTElem;
class OdQTree;
class OdQSortValue;

// Flags of OdBucket::SetFilter.
inline constexpr uint16_t OdFILTER_ALLOW_SORT = 0x0001;  // a query with sort members is accepted
// A plan is kept only when it walks the cursor's own index with at most one bound, so that the
// walk follows the cursor's order.
inline constexpr uint16_t OdFILTER_OWN_ORDER = 0x0008;

class ODCORE_EXPORT OdFilterData {
public:
    // An empty filter of the cursor (not owned).
    explicit OdFilterData(OdLocalBucketCru* owner);
    // Deletes the sub-cursor through the stepping bucket (unless it is the owning cursor), then
    // the plan, the tree and the walk state.
    ~OdFilterData();
    OdFilterData(const OdFilterData&) = delete;
    OdFilterData& operator=(const OdFilterData&) = delete;

    // The filter class becomes setClass and its family fills the derived list; a queryClass of
    // that family narrows the filter to queryClass and its family; any other queryClass leaves it
    // on setClass. classDesc receives the description last looked up. 0, or -2003 (and the
    // dictionary's errors) when a description is missing.
    int SetClass(const OdClassId& setClass, const OdClassId& queryClass, OdMetaClass*& classDesc);
    // True when the reference's class is the filter class (number and version) or one of its
    // family.
    bool MatchClass(const OdRef& ref);
    // The test of one candidate: the reference must name an object of the filter's family; with
    // a precondition (the element the current index bounds stand for) the key decides first:
    // false there is no match; decided by the key alone, the tree is judged without reading the
    // object; otherwise the stored object is compared with the tree (OdMgr::CompareObject). Sort
    // values and class description are accepted and not used. status: 0, 2017 (unstored, deleted
    // or missing member), 2041 (locked), or an error of the comparison. True on a match.
    int16_t match(OdBase* database, OdQTree* precondition, OdRef& ref, unsigned char* key,
                  unsigned long keyLength, OdQSortValue* sortValues, OdMetaPersClass*& classDesc,
                  int& status);
    // The candidates of a walk: the objects of the stepping bucket's extent, or with a plan the
    // sum over the buckets of its trees.
    int32_t GetCount();
    // The index trees of the plan (0 without) and the n-th (null past the end or without plan).
    uint32_t GetNumTrees() const;
    OdIdxTreeArgs* GetTree(uint32_t n) const;
    // The tree of the plan for the logical index: while the walk state stands before any tree
    // it moves to the first tree of that index. Null without plan or walk state.
    OdIdxTreeArgs* GetTreeArgs(short logicalIndexId);
    // Makes the sub-cursor when there is none: on the first tree's bucket and index with a plan,
    // else on the stepping bucket's index logicalIndexId. 0.
    int PrepareCursor(short logicalIndexId);
    // Deletes the sub-cursor through the stepping bucket, unless it is the owning cursor.
    void DropSubCursor();

    OdLocalBucketCru* owner;
    OdQTElem* tree = nullptr;          // the filter tree: the plan's root, owned through it
    std::unique_ptr<OdQPlan> plan;     // the optimised plan that owns the tree
    OdClassId filterClass;
    OdDerivedList derived;             // the filter class and its family
    OdIdxTrees* indexTrees = nullptr;  // owned; null: the cursor's own index, every object tested
    OdBucket* steppingBucket = nullptr;    // not owned
    OdPositionSpec* subCursor = nullptr;   // owned; made and deleted by the stepping bucket
    uint32_t pendingRate = 0;          // the database's pending rate when the filter was set
    uint16_t sortCount = 0;
    uint16_t flags = 0;
    OdIndexFilterData* walkState = nullptr;  // owned; null until the first walk asks for it
};
