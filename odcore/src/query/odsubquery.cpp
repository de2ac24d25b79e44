// The sub-query of a bucket: a query evaluated over candidate references the caller already holds
// (the references of an on-demand set, say) instead of the class extent. Every candidate of the
// working class is read and compared with the optimised tree; no index takes part.
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odchecker.h>
#include <odcore/odcompareobj.h>
#include <odcore/odderivedlist.h>
#include <odcore/odexcept.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>
#include <odcore/odqlist.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odqtopt.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>

#include <odbasics/oderror.h>
#include <odbasics/odvarray.h>

#include "odbucketquery_p.h"

#include <memory>
#include <new>

namespace {

// The tree building found sort members in the branches of OR, XOR or NXOR elements: they must be
// numbered before the optimisation.
constexpr int kSortsInBranches = 2104;

bool IsNullRef(const OdRef& ref) {
    const OdObjId& id = ref.GetObjId();
    return (id.GetLow() == 0 && id.GetHigh() == 0) || ref.GetClassId().GetClass() == 0;
}

// The query's working state: the class whose objects count, its family and the optimised tree.
struct SubQueryPlan {
    ~SubQueryPlan() { delete root; }

    OdClassId working;
    OdDerivedList derived;
    uint16_t restricted = 0;
    OdQTElem* root = nullptr;  // owned
    uint16_t sortCount = 0;
};

// The working class: the bucket's class, or the query class when that one is the bucket's class or
// derives from it (then only its family counts). The class description the tree is built for goes
// to cls.
int PrepareClasses(OdBase* base, const OdClassId& classId, const OdClassId& queryClass,
                   SubQueryPlan& plan, OdMetaClass*& cls) {
    plan.working = classId;
    OdMetaType* desc = nullptr;
    int status = OdGetClassDesc(base, plan.working, desc, nullptr);
    cls = desc ? desc->AsMetaClass() : nullptr;
    if (status != 0) return status;
    if (!cls) return OdERR_BUCKET_NO_CLASSDESC;
    if (queryClass.GetClass() == classId.GetClass()) return 0;
    status = plan.derived.AddClass(cls, 0);
    if (status != 0 || queryClass == classId || !plan.derived.IsDerivedFrom(queryClass)) return status;
    plan.derived.Clear();
    OdClassId cached = plan.working;
    status = OdGetClassDesc(base, queryClass, desc, &cached);
    OdMetaClass* queried = desc ? desc->AsMetaClass() : nullptr;
    if (status == 0 && !queried) status = OdERR_BUCKET_NO_CLASSDESC;
    if (status != 0) return status;
    plan.working = queryClass;
    plan.restricted = 1;
    cls = queried;
    return plan.derived.AddClass(cls, 0);
}

// Builds and optimises the tree without plan (no index is used) under section 4.
int PrepareTree(OdBase* base, OdQuery* query, OdMetaClass* cls, int16_t level,
                SubQueryPlan& plan) {
    CSChecker section("OdLocalBucket::SubQuery INIT", OdCSBuildQTree, base);
    OdQTree* tree = nullptr;
    int status = BuildQueryTree(query, base, cls, plan.sortCount, tree);
    if (status != 0 && status != kSortsInBranches) {
        delete tree;
        return status;
    }
    OdQTElem* root = tree ? tree->GetElem() : nullptr;
    if (!root) {
        delete tree;
        return OdERR_ILLEGAL_PARAM;
    }
    if (level > 1) OdQueryTraceTree("QueryTree :\n", root);
    OdQTreeOptimizer optimizer(base, base->GetTypeMgr());
    optimizer.debugLevel = static_cast<uint16_t>(level);
    if (status == kSortsInBranches) status = optimizer.NumberSorts(root, &plan.sortCount);
    if (status == 0) status = optimizer.OptimizeTree(&root);
    if (level > 0) OdQueryTraceTree("optimized Tree :\n", root);
    if (status != 0) {
        delete root;
        return status;
    }
    plan.root = root;
    return 0;
}

}  // namespace

int OdLocalBucket::SubQuery(OdLList& candidates, OdClassId& classId, OdQuery* query,
                            OdClassId& queryClass, OdLockSpec* lock, OdWatchSpec* watch,
                            OdVArray& result) {
    OdBase* base = GetDatabase();
    OdMgr* manager = base ? base->GetMgr() : nullptr;
    if (!query || !manager) return OdERR_ILLEGAL_PARAM;
    // Candidates are read, and matches written, one reference at a time.
    if ((candidates.GetCount() > 0 && candidates.GetElementSize() != sizeof(OdRef)) ||
        (result.GetCount() > 0 && result.GetElementSize() != sizeof(OdRef)))
        return OdERR_ILLEGAL_PARAM;

    SubQueryPlan plan;
    int16_t level = 0;
    int status = 0;
    {
        MTXChecker reader("OdLocalBucket::SubQuery INIT", 0, base);
        level = OdQueryDebugLevel();
        OdMetaClass* cls = nullptr;
        status = PrepareClasses(base, classId, queryClass, plan, cls);
        if (status == 0) status = PrepareTree(base, query, cls, level, plan);
    }
    if (status != 0) return status;
    if (result.GetCount() == 0 && result.GetElementSize() != sizeof(OdRef)) {
        status = result.Init(sizeof(OdRef), 0);
        if (status != 0) return status;
    }

    // Without sort members each match goes straight to the result list.
    const uint16_t sortCount = plan.sortCount;
    std::unique_ptr<OdQSortValueDesc[]> descs;
    if (sortCount > 0) {
        descs.reset(new (std::nothrow) OdQSortValueDesc[sortCount]);
        if (!descs) return ODVA_ERR_NOMEM;
    }
    OdQList entries(base->GetTypeMgr(), 0);
    if (sortCount == 0) {
        entries.flags |= OdQList::UNIQUE;
        entries.SetCompareFunction(&OdQList::CompareRefs);
    } else {
        entries.SetSortDescs(descs.get(), sortCount);
        entries.presentCount = sortCount;
        entries.SetCompareFunction(&OdQList::CompareSortValues);
    }

    OdExcept* except = base->GetExcept();
    if (except) except->Reset(0);
    const uint32_t count = candidates.GetCount();
    const bool readNothing = plan.root->AsFalseElem() != nullptr;
    OdQSortValue* values = nullptr;  // the candidate's sort values until an entry takes them
    OdQTBufCmpArgs args;             // keeps its class description from candidate to candidate
    int warning = 0;
    int16_t lastPercent = -1;
    for (uint32_t i = 0; !readNothing && i < count && status >= 0; ++i) {
        MTXChecker reader("OdLocalBucket::SubQuery loop", 0, base);
        const auto percent = static_cast<int16_t>((uint64_t{i} * 100 / count) >> 1);
        if (percent != lastPercent) {
            lastPercent = percent;
            if (except && except->ActionPending(percent) != 0) {
                status = OdERR_USER_BREAK;
                break;
            }
        }
        OdRef ref;
        status = candidates.Get(i, &ref);
        if (status != 0) break;
        // Candidates outside the working class's family are passed over unread.
        if (plan.restricted && ref.GetClassId().GetClass() != plan.working.GetClass() &&
            !plan.derived.IsDerivedFrom(ref.GetClassId()))
            continue;
        if (sortCount > 0) {
            if (!values) {
                values = new (std::nothrow) OdQSortValue[sortCount];
                if (!values) {
                    status = ODVA_ERR_NOMEM;
                    break;
                }
            } else {
                for (uint16_t s = 0; s < sortCount; ++s) values[s].flags &= ~OdQSortValue::COMPLETE;
            }
        }
        short matched = 0;
        if (!IsNullRef(ref)) {
            args.ref = ref;
            args.sortValues = values;
            args.sortDescs = descs.get();
            matched = manager->CompareObject(plan.root, &args, lock, watch, status);
        }
        FoldQueryResult(status, warning, &ref);
        // Any other warning of the comparison is the query's too; the walk goes on.
        if (status > 0) {
            if (warning == 0) warning = status;
            status = 0;
        }
        if (status != 0 || !matched) continue;
        if (sortCount == 0) {
            status = result.Insert(result.GetCount(), &ref);
        } else {
            OdQListEntry entry(ref, OdQListEntry::DECIDED);
            entry.sortValues = values;
            status = entries.Add(entry);
            if (status == 0) values = nullptr;
            entry.sortValues = nullptr;
        }
    }
    delete[] values;

    if (status == 0 && sortCount > 0)
        status = SortQueryResult(sortCount, 0, plan.working, result, entries);
    return status != 0 ? status : warning;
}
