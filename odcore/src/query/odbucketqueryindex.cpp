// The index road of a bucket query (OdLocalBucket::IndexedQuery): every used plan node runs
// through the index service of its index (the service loop), the root combines the nodes' result
// lists along the tree (OdQTElem::GetResultNode), and the check loop decides the candidates from
// the index results where their flags allow and compares the stored objects where not; when no
// candidate list can be had, the whole extent is scanned instead. Sorting and delivery follow
// (SortQueryResult).
//
// Ownership: each node that a service ran owns its query spec and result list; the node made for
// an AND parent that a sibling's earlier list answered borrows that list; a scan node's spec is
// owned by the node, its list by this road. All of these go with the plan, after the delivery.
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odchecker.h>
#include <odcore/odclassdict.h>
#include <odcore/odderivedlist.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexservice.h>
#include <odcore/odlockspec.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odqlist.h>
#include <odcore/odqplan.h>
#include <odcore/odqtbounds.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odqtree.h>

#include <odbasics/memfile.h>
#include <odbasics/oderror.h>
#include <odbasics/odvarray.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "odbucketquery_p.h"
#include "odsubquery_p.h"

namespace {

constexpr int kEndOfSet = -2005;
constexpr int kUserBreak = -2000;
constexpr uint16_t kNodeFromSibling = 0x2;    // plan-node flags of the optimiser
constexpr uint16_t kNodeNeedsCheck = 0x4;
constexpr uint16_t kCheckedDecided = OdQListEntry::DECIDED | OdQListEntry::CONFIRMED;

// A result list of the road: one entry per reference (ordered by reference) when an object may
// come more than once or be answered by several lists, else by sort values or in arrival order.
OdQList* MakeResultList(OdTypeMgr* types, uint32_t capacity, OdQSortValueDesc* descs,
                        uint16_t sortCount, bool onePerReference) {
    auto* list = new OdQList(types, capacity);
    list->SetSortDescs(descs, sortCount);
    list->presentCount = sortCount;
    if (onePerReference) {
        list->flags |= OdQList::UNIQUE;
        list->SetCompareFunction(OdQList::CompareRefs);
    } else if (sortCount > 0) {
        list->SetCompareFunction(OdQList::CompareSortValues);
    }
    return list;
}

// The class whose index a node walks: the class of the node's bucket.
const OdClassId* IndexClassOf(const OdQPNode* node) {
    OdMetaTypeHandle* handle = node->bucket ? node->bucket->GetClassHandle() : nullptr;
    return handle ? handle->GetDescId() : nullptr;
}

void TraceNode(const char* caption, OdQPNode* node, int level) {
    OdString printed;
    node->Dump(printed, level * 256);
    std::string line = caption;
    if (printed.StrGet()) line += printed.StrGet();
    line += "\n";
    OdQueryTrace(line.c_str());
}

// The counts of the check loop.
struct CheckStatistics {
    uint32_t comparisons = 0;
    uint32_t hits = 0;
    uint32_t fails = 0;
};

}  // namespace

int OdLocalBucket::IndexedQuery(const OdClassId& workingClass, OdQPlan& plan, OdLockSpec* lock,
                                OdWatchSpec* watch, OdDerivedList* derived, OdVArray& result) {
    OdBase* base = GetDatabase();
    OdMgr* manager = base ? base->GetMgr() : nullptr;
    if (!manager) return OdERR_ILLEGAL_PARAM;
    OdTypeMgr* types = base->GetTypeMgr();
    const int16_t level = OdQueryDebugLevel();
    const uint16_t sortCount = plan.sortCount;
    OdQTElem* root = plan.root;

    // ---- start ----
    bool check = !root->IsIndexUsable();
    if (level > 1) OdQueryTracePlan("", plan, level);
    uint32_t total = 0;
    for (OdQPNode* node = plan.GetFirst(); node; node = node->GetNext()) {
        if (node->weight == 0) continue;
        if (((node->flags & kNodeNeedsCheck) && !(node->flags & kNodeFromSibling)) ||
            node->element != root)
            check = true;
        if (node->bucket) {
            const int32_t entries =
                node->bucket->GetNum(static_cast<short>(node->GetIndexNumber()));
            if (entries > 0) total += static_cast<uint32_t>(entries);
        }
    }
    // Empty indexes answer nothing, unless the extent holds objects that no index lists (an
    // index of a container member, say) and the tree may take them through another branch.
    if (total == 0 && (!check || GetNum(OdEXTENT_INDEX) <= 0)) return 0;

    const uint32_t capacity =
        check ? std::min<uint32_t>(static_cast<uint32_t>(std::max(root->weight, 0.0f)), 1000) : 0;
    std::unique_ptr<OdQSortValueDesc[]> descs;
    if (sortCount > 0) descs.reset(new OdQSortValueDesc[sortCount]);
    OdLockDesc* madeLock = nullptr;
    OdWatchDesc* madeWatch = nullptr;
    OdMakeQueryLockDescs(GetAdmin(), lock, watch, madeLock, madeWatch);
    std::unique_ptr<OdLockDesc> lockDesc(madeLock);
    std::unique_ptr<OdWatchDesc> watchDesc(madeWatch);
    OdIdxProgress progress(base->GetExcept());

    // ---- service loop ----
    int status = 0;
    for (OdQPNode* node = plan.GetFirst(); node && status >= 0; node = node->GetNext()) {
        if (node->weight == 0 || !node->element) continue;
        OdQTElem* element = node->element;
        OdIndexSpec* spec = nullptr;
        {
            MTXChecker reader("OdLocalBucket::Query Service Loop", 0, base);
            auto* nodeBucket = dynamic_cast<OdLocalBucket*>(node->bucket);
            if (nodeBucket)
                spec = nodeBucket->GetIdxSpecs(static_cast<short>(node->GetIndexNumber()), 1);
        }
        if (!spec || !spec->IsValid() || !spec->service) continue;
        MTXChecker reader("OdLocalBucket::Query do service", 0, base);

        auto query = std::make_unique<OdQSpec>(types, sortCount, descs.get(), workingClass);
        query->progress = &progress;
        query->debugLevel = static_cast<uint16_t>(std::max<int16_t>(level, 0));
        const OdClassId* indexClass = IndexClassOf(node);
        if (indexClass && indexClass->GetClass() != workingClass.GetClass()) {
            OdMetaType* desc = nullptr;
            OdClassDict* dictionary = base->GetDictionary();
            OdMetaClass* working = nullptr;
            if (dictionary && dictionary->GetDescById(desc, workingClass.GetClass()) == 0 && desc)
                working = desc->AsMetaClass();
            if (working && working->IsDerivedFrom(*indexClass)) query->derived = derived;
        }
        query->element = element;

        OdIdxTrees trees(types);
        status = element->AddIndexBounds(0, &trees, 1);
        bool severalBounds = false;
        if (OdIdxTreeArgs* first = trees.Get(0)) {
            if (first->GetCount() > 1) severalBounds = true;
            if (first->flags & OdIdxTreeArgs::CONTAINER) check = true;
        }
        query->bounds = &trees;
        OdQList* list = MakeResultList(types, capacity, descs.get(), sortCount,
                                       check || severalBounds || (node->flags & kNodeNeedsCheck));
        query->results = list;

        // Sibling rule: an AND whose other operand has its list already needs only those
        // candidates checked; a dear index is not walked for them.
        OdQTElem* parent = element->parent;
        OdQList* earlier = nullptr;
        if (parent && parent->code == OdQE_AND) {
            OdBoolOpElem* op = parent->AsBoolOpElem();
            OdQTElem* other = op ? (op->left == element ? op->right : op->left) : nullptr;
            if (other && other->planNode && other->planNode->result)
                earlier = other->planNode->result;
        }
        query->earlier = earlier;
        if (earlier && node->weight < 10 &&
            static_cast<uint64_t>(std::max(element->weight, 0.0f)) >
                2 * static_cast<uint64_t>(earlier->GetCount())) {
            node->weight = 0;
            if (level > 1) TraceNode("ignored:", node, level);
            query->bounds = nullptr;
            delete list;
            continue;
        }

        status = spec->service->Query(spec, query.get());
        query->bounds = nullptr;
        if (status >= 0) {
            node->spec = query.release();
            node->SetResult(list, 0);
            if (earlier) {
                // The service's list answers the AND parent as a whole.
                if (OdQPNode* old = parent->planNode) {
                    parent->planNode = nullptr;
                    if (parent->flags & OdQE_OWNS_NODE) {
                        parent->flags &= ~OdQE_OWNS_NODE;
                        old->element = nullptr;
                        delete old;
                    } else {
                        old->element = nullptr;
                    }
                }
                auto* answer = new OdQPNode(parent, nullptr, nullptr);
                answer->weight = 0;
                parent->planNode = answer;
                plan.InsertAfter(answer, nullptr);
                answer->SetResult(list, 1);
            }
        } else {
            delete list;
        }
    }
    if (level >= 15) OdQueryTracePlan("plans done\n", plan, level);

    // ---- combination ----
    OdQTElem* combined = nullptr;
    OdQList* candidates = nullptr;
    OdQPNode* scanNode = nullptr;
    if (status >= 0) {
        OdQPNode* node = nullptr;
        int combination = root->GetResultNode(0, node);
        if (combination == OdWARN_NOT_READY) {
            combination = root->GetResultNode(1, node);
            if (combination == OdWARN_NOT_READY) {
                combination = 0;
            } else if (combination == OdWARN_NEEDS_SEARCH && node) {
                scanNode = node;
                node = nullptr;
                delete scanNode->spec;
                scanNode->spec = new OdQSpec(types, sortCount, descs.get(), workingClass);
            }
        }
        if (combination == 0 && node && node->result) {
            combined = node->element;
            candidates = node->result;
        }
        if (level >= 15) OdQueryTracePlan("combined results\n", plan, level);
    }

    // ---- choice of candidates ----
    bool scan = false;
    std::unique_ptr<OdQList> scanList;
    bool needCheck = false;
    if (status >= 0 && !candidates) {
        status = 0;
        scan = true;
        // A scan node's list is combined with the index lists, which are ordered by reference;
        // the delivery sorts the combination.
        if (scanNode)
            scanList.reset(MakeResultList(types, capacity, descs.get(), sortCount, check));
        else if (sortCount > 0)
            scanList.reset(MakeResultList(types, capacity, descs.get(), sortCount, false));
        if (scanNode) scanNode->spec->results = scanList.get();
        if (level > 1) OdQueryTrace("sequential loop\n");
        needCheck = true;
    } else if (candidates) {
        needCheck = !(candidates->undecided == 0 && combined == root);
    }

    // ---- check loop ----
    int warning = 0;
    OdQueryReadRights readRights(*this);
    if (status == 0 && (needCheck || lockDesc || watchDesc || !readRights.AllReadable())) {
        OdPositionSpec* cursor = nullptr;
        uint32_t remaining = 0;
        if (scan) {
            const int32_t extentSize = GetNum(OdEXTENT_INDEX);
            remaining = extentSize > 0 ? static_cast<uint32_t>(extentSize) : 0;
            MTXChecker reader("OdLocalBucket::Query CREATE CRU", 0, base);
            cursor = CreateCru(OdEXTENT_INDEX);
        } else {
            remaining = candidates->GetCount();
        }
        // Conditions on referenced objects: their matches are looked up once through the
        // referenced class's index instead of reading the referent of every candidate.
        if (needCheck) OdGatherReferentMatches(base, root, remaining);
        CheckStatistics statistics;
        const uint32_t candidateCount = remaining;
        uint32_t position = total > remaining ? total - remaining : 0;
        OdQListEntry work;  // the candidate of a scan
        bool firstRead = true;
        OdQTBufCmpArgs args;
        // Candidates of the bucket's own class are read into an image of the road's own, as
        // the sequential road reads them, when nothing is locked or watched.
        MemFile scanImage(0, OdScanImageSegment);
        OdLetScanReadOwnRecords(*this, *manager, lock, watch, args, scanImage);
        OdQTXCmpArgs indexOnly;  // no key: elements answer from their satisfied marks

        while (status == 0 && remaining > 0) {
            const uint32_t i = --remaining;
            MTXChecker reader("OdLocalBucket::Query LOOP", 0, base);
            OdQListEntry* entry = nullptr;
            uint32_t countBefore = 0;
            if (scan) {
                status = firstRead ? SeekRead(cursor, 0, 0, work.ref, nullptr, nullptr, 0)
                                   : SeekRead(cursor, 1, 1, work.ref, nullptr, nullptr, 0);
                firstRead = false;
                work.flags = 0;
                delete[] work.sortValues;
                work.sortValues = nullptr;
                if (status != 0) break;
                entry = &work;
            } else {
                entry = candidates->Entry(i);
                countBefore = candidates->GetCount();
            }
            status = progress.Progress(total, candidateCount, position++);
            if (status != 0) break;

            // Objects outside the working class's family are no results, whichever list
            // brought them.
            if (derived && entry->ref.GetClassId().GetClass() != workingClass.GetClass() &&
                !derived->IsDerivedFrom(entry->ref.GetClassId())) {
                if (!scan) {
                    delete[] entry->sortValues;
                    entry->sortValues = nullptr;
                    candidates->Delete(i, 0);
                }
                continue;
            }

            short matched = 0;
            if (!scan) {
                if (!needCheck) {
                    matched = 1;
                } else {
                    const uint16_t decided =
                        sortCount > 0 ? kCheckedDecided : OdQListEntry::DECIDED;
                    if ((entry->flags & decided) == decided) {
                        combined->SetResolved(1);
                        int ignored = 0;
                        matched = combined == root ? 1 : root->Evaluate(&indexOnly, ignored);
                    } else {
                        combined->SetResolved(0);
                    }
                    if (!matched && root->AsTrueElem()) matched = 1;
                }
            }
            bool compared = false;
            if (!matched) {
                if (sortCount > 0 && !entry->sortValues)
                    entry->sortValues = new OdQSortValue[sortCount];
                args.ref = entry->ref;
                args.sortValues = entry->sortValues;
                args.sortDescs = descs.get();
                matched = manager->CompareObject(root, &args, lock, watch, status);
                compared = true;
                ++statistics.comparisons;
                if (matched) {
                    ++statistics.hits;
                } else {
                    ++statistics.fails;
                }
            }
            if (matched && !compared) {
                // Delivered without a read: only with the right to read it, and locked and
                // watched as a read would have been.
                status = readRights.Check(entry->ref);
                if (status == 0 && (lockDesc || watchDesc)) {
                    status =
                        LockWatchObject(entry->ref, lockDesc.get(), watchDesc.get(), nullptr);
                    if (lockDesc) {
                        lockDesc->ClearParents();
                        lockDesc->origin = nullptr;
                    }
                }
                if (status != 0) matched = 0;
            }
            if (matched && status > 0) {
                warning = status;
                status = 0;
            }
            if (!matched || status < 0) {
                // The comparison may have taken the entry out of the list itself.
                if (!scan && candidates->GetCount() == countBefore) {
                    delete[] entry->sortValues;
                    entry->sortValues = nullptr;
                    candidates->Delete(i, 0);
                }
            } else if (scan) {
                if (!scanList) {
                    status = result.Insert(result.GetCount(), &args.ref);
                    delete[] work.sortValues;
                    work.sortValues = nullptr;
                } else {
                    work.ref = args.ref;
                    status = scanList->Add(work);
                    if (status == 0) work.sortValues = nullptr;
                }
            }
            FoldQueryResult(status, warning, nullptr);
        }
        delete[] work.sortValues;
        work.sortValues = nullptr;
        // Objects deleted while the scan ran end the extent early.
        if (status == ODVA_ERR_INDEX || (scan && status == kEndOfSet)) status = 0;
        if (scanNode) scanNode->spec->state = 3;
        if (level > 3) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "Query statistic : err = %d\n    compares    : %lu of %lu\n"
                          "    num of hits : %lu\n    num of fails: %lu\n",
                          status, static_cast<unsigned long>(statistics.comparisons),
                          static_cast<unsigned long>(candidateCount),
                          static_cast<unsigned long>(statistics.hits),
                          static_cast<unsigned long>(statistics.fails));
            OdQueryTrace(text);
        }
        if (cursor) {
            MTXChecker reader("OdLocalBucket::Query DELETE CRU", 0, base);
            DeleteCru(cursor);
        }
        OdDropReferentMatches(root);
        if (scanNode && status >= 0) {
            OdQPNode* node = nullptr;
            status = root->GetResultNode(0, node);
            if (status == 0 && node) candidates = node->result;
            if (level >= 15) OdQueryTracePlan("2.combined results\n", plan, level);
        }
    }
    if (scan && !scanNode) candidates = scanList.get();

    // ---- end ----
    lockDesc.reset();
    watchDesc.reset();
    if (status == 0 && candidates)
        status = SortQueryResult(sortCount, check ? 1 : 0, workingClass, result, *candidates);
    if (scanList) {
        // What the delivery did not take gives its sort values back.
        for (uint32_t i = 0; i < scanList->GetCount(); ++i) {
            delete[] scanList->Entry(i)->sortValues;
            scanList->Entry(i)->sortValues = nullptr;
        }
    }
    return status != 0 ? status : warning;
}
