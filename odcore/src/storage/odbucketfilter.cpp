// Cursor filters: building a cursor's filter from a query (OdLocalBucket::SetFilter) and the
// test of one candidate (OdFilterData::match). The walk over the filter is in
// odbucketfilterstep.cpp.
#include <odcore/odfilterdata.h>

#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odchecker.h>
#include <odcore/odcompareobj.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odinit.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>
#include <odcore/odqplan.h>
#include <odcore/odqtbounds.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odqtopt.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>

#include <algorithm>

#include "../query/odbucketquery_p.h"

namespace {

// Returned when a class lookup succeeds but its descriptor is not a class description, so callers
// can rely on a non-null classDesc after a 0.
constexpr int kNoClassDesc = -2003;
constexpr int kIllegalParam = -2002;
constexpr int kUnstored = 2017;
constexpr int kLocked = 2041;
constexpr uint16_t kNoExtent = 4;  // classattr: the class keeps no extent

OdMetaClass* ClassOf(OdMetaType* desc) { return desc ? desc->AsMetaClass() : nullptr; }

// The per-object problems of a comparison folded into the two warnings a walk goes on with.
int FoldCandidateStatus(int status) {
    // StepFiltered aborts on a negative status but only remembers a positive one, so the sign
    // decides whether the walk goes on: -2105 on one candidate becomes 2017 and the next candidate
    // is still read. Any other code passes through unchanged, and an unlisted negative one ends
    // the walk.
    switch (status) {
        case -2017:
        case 2017:
        case -2105: return kUnstored;
        case -2040:
        case -2041: return kLocked;
        default: return status;
    }
}

}  // namespace

// ---- the filter ----

OdFilterData::OdFilterData(OdLocalBucketCru* owner) : owner(owner) {}

// The sub-cursor goes first because DropSubCursor needs steppingBucket to delete it. The tree is
// only a borrowed pointer to the plan's root, so it is cleared and not deleted.
OdFilterData::~OdFilterData() {
    DropSubCursor();
    delete indexTrees;
    indexTrees = nullptr;
    plan.reset();  // the tree goes with its plan
    tree = nullptr;
    delete walkState;
    walkState = nullptr;
    steppingBucket = nullptr;
}

// A sub-cursor is deleted through steppingBucket, so a caller that changes to another bucket must
// drop the sub-cursor before it assigns the new one. The owning cursor is never deleted here.
void OdFilterData::DropSubCursor() {
    if (subCursor && subCursor != owner && steppingBucket) steppingBucket->DeleteCru(subCursor);
    subCursor = nullptr;
}

// Loads the family of the set's class into derived first, because that family decides whether the
// query's class may replace it. On success filterClass, derived and classDesc all describe the
// same class.
int OdFilterData::SetClass(const OdClassId& setClass, const OdClassId& queryClass,
                           OdMetaClass*& classDesc) {
    classDesc = nullptr;
    OdBase* base = owner ? owner->GetDatabase() : nullptr;
    filterClass = setClass;
    OdMetaType* found = nullptr;
    int rc = OdGetClassDesc(base, setClass, found, nullptr);
    if (rc != 0) return rc;
    classDesc = ClassOf(found);
    if (!classDesc) return kNoClassDesc;
    rc = derived.AddClass(classDesc, 0);
    if (rc != 0) return rc;
    const bool sameClass = queryClass == setClass;
    // A query class outside the set's family does not narrow anything: the filter stays on the
    // set's class and the call still succeeds.
    if (sameClass || !derived.IsDerivedFrom(queryClass)) return 0;
    // The query names a class of the set's family: the filter narrows to it.
    derived.Clear();
    rc = OdGetClassDesc(base, queryClass, found, nullptr);
    if (rc != 0) return rc;
    classDesc = ClassOf(found);
    if (!classDesc) return kNoClassDesc;
    filterClass = queryClass;
    return derived.AddClass(classDesc, 0);
}

bool OdFilterData::MatchClass(const OdRef& ref) {
    if (ref.GetClassId() == filterClass) return true;
    return derived.IsDerivedFrom(ref.GetClassId()) != 0;
}

// Tests in order of cost: class of the reference, then the index key against the bound, and the
// stored object only if those leave the answer open. Returns 1 or 0, with a negative status for a
// failure and a positive one for a warning. Without a precondition the key is ignored.
int16_t OdFilterData::match(OdBase* database, OdQTree* precondition, OdRef& ref,
                            unsigned char* key, unsigned long keyLength, OdQSortValue*,
                            OdMetaPersClass*&, int& status) {
    status = 0;
    OdMgr* manager = database ? database->GetMgr() : nullptr;
    const bool namesObject = ref.GetObjId().GetLow() != 0 || ref.GetObjId().GetHigh() != 0;
    // A reference without object id or class, or of a foreign class, is a plain mismatch with
    // status 0, so the walk simply moves on.
    if (!namesObject || ref.GetClassId().GetClass() == 0 || !MatchClass(ref) || !tree) return 0;
    OdQTElem* bound = precondition ? precondition->GetElem() : nullptr;
    if (bound) {
        OdQTXCmpArgs keyArgs;
        keyArgs.key = key;
        keyArgs.keyLen = static_cast<uint32_t>(keyLength);
        int keyStatus = 0;
        const int16_t onKey = bound->Evaluate(&keyArgs, keyStatus);
        if (keyStatus < 0) {
            status = keyStatus;
            return 0;
        }
        if (!onKey) return 0;
        if (keyStatus == 0) {
            // The key decided the bound's conditions: what the index satisfied counts as true,
            // everything else as false. True needs no read of the object.
            OdQTXCmpArgs noKey;
            int treeStatus = 0;
            // Anything but a clean true is not a rejection here: control falls through to the
            // object comparison, with the bound still marked as resolved.
            if (tree->Evaluate(&noKey, treeStatus) && treeStatus == 0) return 1;
        } else {
            // The key does not hold every value the bound compares: the object decides.
            bound->SetResolved(0);
        }
    }
    int16_t matched = 0;
    // A constant tree is decided without reading the object; a false tree, or a missing manager,
    // leaves the result at 0.
    if (tree->AsTrueElem()) {
        matched = 1;
    } else if (!tree->AsFalseElem() && manager) {
        OdQTBufCmpArgs args;
        args.ref = ref;
        matched = manager->CompareObject(tree, &args, nullptr, nullptr, status);
        // The comparison works on its own copy of the reference, which is taken over only on a
        // match; a rejected candidate leaves the caller's reference as it was.
        if (matched) ref = args.ref;
    }
    // Restores the mark StepFiltered sets before its candidate loop, since the undecided-key
    // branch above may have cleared it; otherwise the next candidate would be judged with the
    // bound unresolved.
    if (bound) bound->SetResolved(1);
    status = FoldCandidateStatus(status);
    return matched;
}

// Counts whole indexes, not the entries inside the bounds or the matches, so it is an upper figure
// for sizing progress. Two trees over indexes of 1000 entries each give 2000. The sum is built in
// 64 bits and capped at INT32_MAX, and a negative count from a tree's bucket adds nothing.
int32_t OdFilterData::GetCount() {
    int64_t total = 0;
    if (!indexTrees) {
        total = steppingBucket ? steppingBucket->GetNum(OdEXTENT_INDEX) : 0;
    } else {
        for (uint32_t i = 0; i < indexTrees->GetCount(); ++i) {
            OdIdxTreeArgs* args = indexTrees->Get(static_cast<int16_t>(i));
            OdBucket* bucket = args && args->bucket ? args->bucket : steppingBucket;
            if (bucket) total += std::max<int32_t>(bucket->GetNum(OdEXTENT_INDEX), 0);
        }
    }
    return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

uint32_t OdFilterData::GetNumTrees() const { return indexTrees ? indexTrees->GetCount() : 0; }

OdIdxTreeArgs* OdFilterData::GetTree(uint32_t n) const {
    return indexTrees && n < indexTrees->GetCount() ? indexTrees->Get(static_cast<int16_t>(n))
                                                    : nullptr;
}

// Looks the index up only while the walk state has no tree yet, and stores the hit in the
// treeNumber that StepFiltered also uses. With trees for indexes 3 and 7, asking for 7 sets
// treeNumber to 1; from then on the stored tree is returned whatever id is passed. No hit leaves
// it negative and returns null.
OdIdxTreeArgs* OdFilterData::GetTreeArgs(short logicalIndexId) {
    if (!indexTrees || !walkState) return nullptr;
    if (walkState->treeNumber < 0) {
        for (uint32_t i = 0; i < indexTrees->GetCount(); ++i) {
            OdIdxTreeArgs* args = indexTrees->Get(static_cast<int16_t>(i));
            if (args && args->indexNo == logicalIndexId) {
                walkState->treeNumber = static_cast<int32_t>(i);
                break;
            }
        }
    }
    return walkState->treeNumber >= 0 ? GetTree(static_cast<uint32_t>(walkState->treeNumber))
                                      : nullptr;
}

// The plan's first tree overrides both the bucket and the index id passed in. An existing
// sub-cursor is kept, and a missing one is created by StepFiltered when it needs it.
int OdFilterData::PrepareCursor(short logicalIndexId) {
    if (subCursor) return 0;
    short id = logicalIndexId;
    if (OdIdxTreeArgs* first = GetTree(0)) {
        if (first->bucket) steppingBucket = first->bucket;
        id = first->indexNo;
    }
    if (steppingBucket) subCursor = steppingBucket->CreateCru(id);
    return 0;
}

// ---- SetFilter ----

int OdBucket::SetFilter(OdPositionSpec*, const OdClassId&, OdQuery*, const OdClassId&,
                        unsigned short& sortCount, unsigned short) {
    sortCount = 0;
    return OdERR_BUCKET_NOT_IMPLEMENTED;
}

int OdLocalBucket::SetFilter(OdPositionSpec* cursor, const OdClassId& setClass, OdQuery* query,
                             const OdClassId& queryClass, unsigned short& sortCount,
                             unsigned short flags) {
    sortCount = 0;
    OdLocalBucketCru* local = cursor ? cursor->cast2OdLocalBucketCru() : nullptr;
    if (!local) return OdERR_BUCKET_INTERNAL;
    const OdClassId cls = setClass;
    OdBase* base = GetDatabase();
    // The old filter goes before the new query is examined, so an early failure below leaves the
    // cursor with no filter at all.
    delete local->filter;
    local->filter = nullptr;
    // A null query means unfiltered: the count returns to that of the cursor's own index and the
    // old position no longer holds.
    if (!query) {
        local->searched = 0;
        local->positionValid = 0;
        local->entryCount = GetNum(local->logicalIndexId);
        return 0;
    }

    auto filter = std::make_unique<OdFilterData>(local);
    filter->flags = flags;
    OdMetaClass* classDesc = nullptr;
    int rc = filter->SetClass(cls, queryClass, classDesc);
    if (rc != 0) return rc;
    if (!classDesc || (classDesc->classattr & kNoExtent)) {
        OdMetaType* found = nullptr;
        rc = OdGetClassDesc(base, filter->filterClass, found, nullptr);
        if (rc != 0) return rc;
        classDesc = ClassOf(found);
        if (!classDesc) return kNoClassDesc;
    }

    {
        // The section lasts to the end of this block, so building, sort numbering and optimizing
        // run inside it, while the index bounds are collected after it has ended.
        CSChecker section("OdLocalBucket::SetFilter", OdCSBuildQTree, OdRoot::ThreadMgr());
        const int16_t level = OdQueryDebugLevel();
        uint16_t count = 0;
        OdQTree* built = nullptr;
        const int building = BuildQueryTree(query, base, classDesc, count, built);
        OdQTElem* root = built ? built->GetElem() : nullptr;
        // Until the plan takes the root over, this function owns it, which is why both early
        // returns delete it.
        if (building < 0) {
            delete root;
            return building;
        }
        if (count > 0 && !(flags & OdFILTER_ALLOW_SORT)) {
            delete root;
            return kIllegalParam;
        }
        if (level >= 2) OdQueryTraceTree("QueryTree :\n", root);
        filter->plan = std::make_unique<OdQPlan>();
        OdQPlan& plan = *filter->plan;
        int optimized = 0;
        OdQTreeOptimizer optimizer(base, base ? base->GetTypeMgr() : nullptr);
        optimizer.debugLevel = static_cast<uint16_t>(std::max<int16_t>(level, 0));
        // Numbering receives the address of count, so plan.sortCount is filled only afterwards.
        if (building == OdWARN_SORT_CRITERIA) optimized = optimizer.NumberSorts(root, &count);
        plan.root = root;
        plan.sortCount = count;
        if (optimized == 0) {
            optimized = optimizer.Optimize(&plan);
            if (optimized >= 0 && level >= 1) OdQueryTraceTree("optimized Tree :\n", plan.root);
        }
        // A failure leaves the tree with the plan, which the dropped filter destroys.
        if (optimized != 0) return optimized;
        // A query that leaves no tree becomes a constant false one: filter->tree is then never
        // null, and StepFiltered answers with the end of the set at once.
        if (!plan.root) plan.root = new OdFalseElem();
        filter->tree = plan.root;
        filter->sortCount = count;
        sortCount = count;
    }

    int result = 0;
    filter->steppingBucket = this;
    if (filter->tree->IsIndexUsable()) {
        filter->indexTrees = new OdIdxTrees(base ? base->GetTypeMgr() : nullptr);
        const int collected = filter->tree->AddIndexBounds(0, filter->indexTrees, 0);
        // The bounds carry no bucket of their own: the indexes are this bucket's.
        for (uint32_t i = 0; i < filter->indexTrees->GetCount(); ++i)
            if (OdIdxTreeArgs* args = filter->indexTrees->Get(static_cast<int16_t>(i));
                args && !args->bucket)
                args->bucket = this;
        bool keep = collected >= 0 && filter->indexTrees->GetCount() > 0;
        if (!keep) {
            result = collected < 0 ? collected : 0;
        } else if (!(flags & OdFILTER_OWN_ORDER)) {
            // The OR warning is swallowed because StepFiltered itself keeps an object found
            // through two trees from being visited twice.
            result = collected == OdWARN_OR_BOUNDS ? 0 : collected;
        } else {
            OdIdxTreeArgs* only = filter->indexTrees->Get(0);
            // To keep the cursor's own order, the plan must be a single tree over the cursor's
            // index with at most one bound. Two trees, or one over another index, would deliver
            // objects in a different order.
            keep = filter->indexTrees->GetCount() == 1 && only &&
                   only->indexNo == local->logicalIndexId && only->GetCount() <= 1;
        }
        if (!keep) {
            // Without index trees StepFiltered walks the cursor's own index from end to end and
            // tests each object against the whole tree.
            delete filter->indexTrees;
            filter->indexTrees = nullptr;
        }
    }
    // Ownership passes to the cursor here; the next SetFilter deletes this object.
    OdFilterData* installed = filter.release();
    local->filter = installed;
    // Counted only now, because GetCount depends on whether the index trees were kept and on
    // steppingBucket.
    local->entryCount = installed->GetCount();
    local->position = 0;
    OdExcMgr* manager = base ? base->GetExcMgr() : nullptr;
    installed->pendingRate = manager ? manager->GetPendingRate() : 0;
    return result;
}
