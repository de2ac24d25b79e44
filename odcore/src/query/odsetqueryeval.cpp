// In-memory evaluation of a set query: the filter pass over the members in memory, the
// resolution of the sub-query reference lists in the buckets with the merge pass that decides the
// members waiting for them, and the sort pass that puts the matches in the order of the result
// list.
#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odcompareobj.h>
#include <odcore/odlockspec.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>
#include <odcore/odobject.h>
#include <odcore/odobjset.h>
#include <odcore/odqlist.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odqtree.h>
#include <odcore/odset.h>

#include <odbasics/oderror.h>

#include <memory>
#include <vector>

namespace {

constexpr int kNotAssigned = -2012;
constexpr int kEndOfList = -502;

// Releases the sort values of every entry and empties the list.
void ClearResults(OdQList& results) {
    for (uint32_t i = results.GetCount(); i-- > 0;) {
        OdQListEntry* entry = results.Entry(i);
        delete[] entry->sortValues;
        entry->sortValues = nullptr;
    }
    results.Clear();
}

// Removes the first entry of the reference, with its sort values.
void RemoveResult(OdQList& results, const OdRef& ref) {
    for (uint32_t i = 0; i < results.GetCount(); ++i) {
        OdQListEntry* entry = results.Entry(i);
        if (!(entry->ref == ref)) continue;
        delete[] entry->sortValues;
        entry->sortValues = nullptr;
        results.Delete(i, 0);
        return;
    }
}

// Cuts every sub-query list back to the length it had before the object was tested: the
// references a rejected object left must not count for the object that takes its position.
void TrimSubLists(OdQRefList* lists, uint16_t count, const std::vector<uint32_t>& lengths) {
    for (uint16_t l = count; l-- > 0;) {
        OdQRefList& list = lists[l];
        while (list.GetCount() > lengths[l]) {
            if (list.Seek(static_cast<long>(list.GetCount()) - 1, OdSTART) != 0) break;
            if (list.Delete() != 0) break;
        }
        if (list.position > list.GetCount()) list.position = 0;
    }
}

// The set's default requests are put aside for the evaluation and come back at its end.
class DefaultsAside {
public:
    DefaultsAside(OdLockSpec*& lock, OdWatchSpec*& watch)
        : lockSlot(lock), watchSlot(watch), lock(lock), watch(watch) {
        lockSlot = nullptr;
        watchSlot = nullptr;
    }
    ~DefaultsAside() {
        lockSlot = lock;
        watchSlot = watch;
    }
    DefaultsAside(const DefaultsAside&) = delete;
    DefaultsAside& operator=(const DefaultsAside&) = delete;

private:
    OdLockSpec*& lockSlot;
    OdWatchSpec*& watchSlot;
    OdLockSpec* lock;
    OdWatchSpec* watch;
};

// The administrator's collect phase of the passes.
class CollectPhase {
public:
    explicit CollectPhase(OdMgr* mgr) : mgr(mgr) {
        if (mgr) mgr->Collect(7, 3);
    }
    ~CollectPhase() {
        if (mgr) mgr->Collect(7, -3);
    }
    CollectPhase(const CollectPhase&) = delete;
    CollectPhase& operator=(const CollectPhase&) = delete;

private:
    OdMgr* mgr;
};

}  // namespace

int OdObjectSet::_Query(OdQTree* tree, unsigned short subQueryCount,
                        unsigned short sortKeyCount, OdLockSpec*, OdWatchSpec*) {
    if (!tree) return OdERR_ILLEGAL_PARAM;
    if (!HasRep(__LINE__)) return OdERR_INTERNAL;
    OdBase* base = GetBase();
    OdMgr* mgr = base ? base->GetMgr() : nullptr;
    if (!mgr) return kNotAssigned;

    // Working data of this evaluation.
    std::unique_ptr<OdQRefList[]> lists(subQueryCount ? new OdQRefList[subQueryCount] : nullptr);
    std::unique_ptr<OdQSortValueDesc[]> descs(sortKeyCount ? new OdQSortValueDesc[sortKeyCount]
                                                           : nullptr);
    OdQList results(base->GetTypeMgr(), 0);
    if (sortKeyCount) {
        results.SetSortDescs(descs.get(), sortKeyCount);
        results.SetCompareFunction(OdQList::CompareSortValues);
    } else {
        results.flags |= OdQList::UNIQUE;
        results.SetCompareFunction(OdQList::CompareRefs);
    }
    OdQTMemoryCmpArgs args;
    args.refLists = lists.get();
    args.refListCount = subQueryCount;
    args.sortDescs = descs.get();
    std::unique_ptr<OdQSortValue[]> values;  // the array of the object under test
    std::vector<uint32_t> lengths(subQueryCount, 0);
    OdLockSpec noLock;
    OdWatchSpec noWatch;
    DefaultsAside aside(defaultLock, defaultWatch);
    int status = 0;
    int lastStatus = 0;

    // Filter pass: every member in memory, a non-matching one removed at once.
    {
        CollectPhase collect(mgr);
        BeginCriticalSection();
        uint32_t n = Rep->GetNum();
        OdClassId cachedClass;
        OdMetaType* cachedDesc = nullptr;
        for (uint32_t i = 0; status >= 0 && i < n;) {
            OdObject* object = ObjectAt(i);
            if (!object) break;
            MTXChecker guard("OdObjectSet::_Query loop1", 0, base);
            status = OdGetClassDesc(base, object->GetClassId(), cachedDesc, &cachedClass);
            if (status != 0) {
                lastStatus = status;
                break;
            }
            args.classDesc = cachedDesc;
            if (sortKeyCount) {
                if (!values) {
                    values.reset(new OdQSortValue[sortKeyCount]);
                } else {
                    for (uint16_t k = 0; k < sortKeyCount; ++k)
                        values[k].flags &= static_cast<uint16_t>(~OdQSortValue::COMPLETE);
                }
            }
            for (uint16_t l = 0; l < subQueryCount; ++l) lengths[l] = lists[l].GetCount();
            args.SetObject(object, i);
            args.sortValues = values.get();
            OdRef ref;
            object->GetRef(ref);
            const short match = mgr->CompareObject(tree, &args, nullptr, nullptr, status);
            if (status >= 0 && !match) {
                args.ResetSubLists();
                TrimSubLists(lists.get(), subQueryCount, lengths);
                if (Seek(static_cast<long>(i), OdSTART) == 0 && Delete() == 0) {
                    --n;
                } else {
                    ++i;  // cannot be removed: the walk goes on past it
                }
            } else if (status >= 0) {
                ++i;
                if (sortKeyCount) {
                    if (!object->GetBase() || !object->IsIdentified()) {
                        object->_Assign(base, nullptr);
                        object->GetRef(ref);
                    }
                    OdQListEntry entry(ref, OdQListEntry::DECIDED);
                    entry.sortValues = values.get();
                    const int added = results.Add(entry);
                    entry.sortValues = nullptr;
                    if (added == 0) values.release();  // the list owns the array now
                    if (added != 0) status = added;
                }
            }
            // The warning of a sub-query the lists decide later is no result of the query.
            if (status != 0 && status != OdWARN_NOT_READY) lastStatus = status;
        }
        EndCriticalSection();
    }
    if (status > 0) status = 0;  // warnings are kept in lastStatus

    // Sub-query lists resolved in the buckets, then the merge pass from the last member.
    if (status >= 0 && subQueryCount > 0 && Rep->GetNum() > 0) {
        for (uint16_t l = subQueryCount; l-- > 0 && status >= 0;) {
            if (lists[l].GetCount() == 0) continue;  // no member waits for this list
            status = _QueryRefList(&lists[l], sortKeyCount, 1);
            if (status != 0) lastStatus = status;
        }
        OdQTMemMergeArgs merge(args);
        CollectPhase collect(mgr);
        for (long i = static_cast<long>(Rep->GetNum()) - 1; status >= 0 && i >= 0;) {
            OdObject* object = nullptr;
            if (Get(object, i, OdSTART, &noLock, &noWatch) != 0 || !object) break;
            merge.SetObject(object, static_cast<uint32_t>(i));
            --i;
            const short match = mgr->CompareObject(tree, &merge, nullptr, nullptr, status);
            if (status >= 0 && !match) {
                OdRef ref;
                object->GetRef(ref);
                Delete();
                if (sortKeyCount) RemoveResult(results, ref);
            }
            if (status != 0) lastStatus = status;
            Unget(object, &noLock, &noWatch);
        }
    }

    // Sort pass: the matches again, in the order of the result list.
    if (status >= 0 && sortKeyCount > 0 && Rep->GetNum() > 0) {
        MTXChecker guard("OdObjectSet::_Query sort", 0, base);
        const uint32_t members = Rep->GetNum();
        BeginCriticalSection();
        std::vector<OdObject*> ordered;
        ordered.reserve(results.GetCount());
        for (uint32_t k = 0; k < results.GetCount(); ++k) {
            OdQListEntry* entry = results.Entry(k);
            OdObject* object = nullptr;
            if (mgr->IsInMemory(entry->ref.GetObjId(), object, nullptr) && object) {
                object->Remember();  // held while the set is rebuilt
                ordered.push_back(object);
            } else {
                ODAX_assert("0", "objsetq", __LINE__);
            }
        }
        ClearResults(results);
        {
            CollectPhase collect(mgr);
            // The members go first and come back in order, so that a set that refuses a second
            // copy of a member (a hashed set) still ends with each of them.
            if (Seek(0, OdSTART) == 0)
                for (uint32_t m = 0; m < members; ++m)
                    if (Delete() != 0) break;
            for (OdObject* object : ordered) Append(object, 1);
        }
        EndCriticalSection();
        for (OdObject* object : ordered) object->Forget();
    }
    if (status < 0) ClearResults(results);
    if (status == kEndOfList) status = 0;
    return status != 0 ? status : lastStatus;
}
