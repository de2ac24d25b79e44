// Stand-ins for the delivery of query results (OdLocalBucket::SortQueryResult) and for the
// sub-query over given candidates (OdLocalBucket::SubQuery), so that the bucket query links and
// delivers before their own sources (odquerysort*.cpp, odsubquery*.cpp) are in. Both are weak:
// a definition in those sources takes their place, and this file goes once they are in.
#include <odcore/odbucket.h>
#include <odcore/odchecker.h>
#include <odcore/odqlist.h>

#include <odbasics/odvarray.h>

#include <memory>

// Sorts by insertion when needed, delivers in list order, frees the sort values; without
// traces.
[[gnu::weak]] int OdLocalBucket::SortQueryResult(uint16_t sortCount, uint16_t resort,
                                                 const OdClassId&, OdVArray& result,
                                                 OdQList& entries) {
    MTXChecker reader("OdLocalBucket::Query SORT", 0, GetDatabase());
    if (result.GetCount() == 0) result.Init(result.GetElementSize(), entries.GetCount());
    OdQList* deliver = &entries;
    std::unique_ptr<OdQList> sorted;
    if (sortCount > 0 && (resort || entries.GetCompareFunction() != OdQList::CompareSortValues)) {
        sorted = std::make_unique<OdQList>(entries);
        sorted->undecided = entries.undecided;
        sorted->SetCompareFunction(OdQList::CompareSortValues);
        for (uint32_t i = 0; i < entries.GetCount(); ++i) {
            uint32_t at = 0;
            if (sorted->SortedInsert(entries.Element(i), &at, 1, 1) != 0) {
                delete[] entries.Entry(i)->sortValues;
            }
            entries.Entry(i)->sortValues = nullptr;
        }
        entries.Clear();
        deliver = sorted.get();
    }
    int status = 0;
    for (uint32_t i = 0; i < deliver->GetCount() && status == 0; ++i) {
        OdQListEntry* entry = deliver->Entry(i);
        if (sortCount == 0 || entry->sortValues)
            status = result.Insert(result.GetCount(), &entry->ref);
        delete[] entry->sortValues;
        entry->sortValues = nullptr;
    }
    for (uint32_t i = 0; i < deliver->GetCount(); ++i) {
        delete[] deliver->Entry(i)->sortValues;
        deliver->Entry(i)->sortValues = nullptr;
    }
    deliver->Clear();
    return status == ODVA_ERR_INDEX ? 0 : status;
}

[[gnu::weak]] int OdLocalBucket::SubQuery(OdLList&, OdClassId&, OdQuery*, OdClassId&,
                                          OdLockSpec*, OdWatchSpec*, OdVArray&) {
    return OdERR_BUCKET_NOT_IMPLEMENTED;
}
