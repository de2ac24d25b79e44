// Sorting and delivery of query results: the collected entries of a bucket query brought into the
// order of the query's sort members and their references appended to the caller's result list.
// The per-entry lines show references of objects: they go to the query value log only.
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odchecker.h>
#include <odcore/odqlist.h>

#include <odbasics/memfile.h>
#include <odbasics/odvarray.h>
#include <odsys/smp_io.h>

#include "odbucketquery_p.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// "[<position>] <low word>#<block word>" of the entry's object identity and a line end.
void TraceEntry(smp_io& log, uint32_t position, const OdQListEntry& entry) {
    const OdObjId& id = entry.ref.GetObjId();
    const std::string line = "[" + std::to_string(position) + "] " + std::to_string(id.GetLow()) +
                             "#" + std::to_string(id.GetBlock()) + "\n";
    log.Print(line.c_str(), static_cast<int>(line.size()));
    log.flush();
}

// Frees the sort values of every entry and empties the list.
void DropEntries(OdQList& list) {
    OdQListEntry* entry = list.Entries();
    for (uint32_t i = 0; i < list.GetCount(); ++i, ++entry) {
        delete[] entry->sortValues;
        entry->sortValues = nullptr;
    }
    list.Clear();
}

// A sorted copy of the entries' settings (comparator OdQList::CompareSortValues) holding every
// entry of entries in sort order; entries is emptied, the sort values move with their entries.
// On failure nothing moves: entries keeps its entries and null is returned with the error.
std::unique_ptr<OdQList> SortedCopy(OdQList& entries, int& status) {
    std::unique_ptr<OdQList> sorted(new (std::nothrow) OdQList(entries));
    if (!sorted) {
        status = ODVA_ERR_NOMEM;
        return nullptr;
    }
    sorted->SetCompareFunction(&OdQList::CompareSortValues);
    for (uint32_t i = 0; i < entries.GetCount(); ++i) {
        uint32_t position = 0;
        // Equal entries would go after the ones present; the reference decides every tie.
        status = sorted->SortedInsert(entries.Entry(i), &position, 1, 1);
        if (status != 0) {
            // The copies share their sort values with the entries that stay: forget them.
            sorted->Clear();
            return nullptr;
        }
    }
    entries.Clear();
    return sorted;
}

// The references of all entries appended in one block to an empty plain list of references, the
// entries emptied; false (nothing changed) for another list or without the memory: the caller
// then goes entry by entry.
bool DeliverAtOnce(OdVArray& result, OdQList& entries) {
    const uint32_t n = entries.GetCount();
    if (n == 0 || result.GetType() != 2 || result.GetCount() != 0 || result.GetCompareFunction())
        return false;
    const uint64_t bytes = uint64_t{n} * sizeof(OdRef);
    if (bytes > INT32_MAX) return false;
    MemFile block(static_cast<int32_t>(bytes));
    OdQListEntry* entry = entries.Entries();
    if (block.Size() != static_cast<int32_t>(bytes) || !entry) return false;
    unsigned char* at = block.GetSegment(0);
    for (uint32_t i = 0; i < n; ++i, ++entry, at += sizeof(OdRef))
        std::memcpy(at, &entry->ref, sizeof(OdRef));
    if (static_cast<OdLList&>(result).Import(n, &block) != 0) return false;
    DropEntries(entries);
    return true;
}

}  // namespace

int OdLocalBucket::SortQueryResult(uint16_t sortCount, uint16_t resort, const OdClassId&,
                                   OdVArray& result, OdQList& entries) {
    MTXChecker lock("OdLocalBucket::Query SORT", 0, GetDatabase());
    const int16_t level = OdQueryDebugLevel();
    smp_io* log = level > 20 ? OdQueryValueLog() : nullptr;

    int status = 0;
    if (result.GetCount() == 0) {
        const uint16_t size = result.GetElementSize() ? result.GetElementSize()
                                                      : static_cast<uint16_t>(sizeof(OdRef));
        status = result.Init(size, entries.GetCount());
    }
    // Each delivered element is one reference: a list of other elements would be written past.
    if (status == 0 && result.GetElementSize() != sizeof(OdRef)) status = OdERR_ILLEGAL_PARAM;
    if (status != 0) {
        DropEntries(entries);
        return status;
    }

    if (log) {
        for (uint32_t i = 0; i < entries.GetCount(); ++i) TraceEntry(*log, i, *entries.Entry(i));
        if (entries.GetCount() >= 2) {
            log->Print("--- sorted :\n", 13);
            log->flush();
        }
    }

    std::unique_ptr<OdQList> sorted;
    if (sortCount > 0 &&
        (resort || entries.GetCompareFunction() != &OdQList::CompareSortValues)) {
        if (level == 20) OdQueryTrace("sorting ...\n");
        sorted = SortedCopy(entries, status);
        if (!sorted) {
            DropEntries(entries);
            return status;
        }
        if (level == 20) OdQueryTrace("sorting done\n");
    }

    OdQList& delivered = sorted ? *sorted : entries;
    // Without sort members every entry is delivered, as it lies.
    if (sortCount == 0 && !log && DeliverAtOnce(result, delivered)) return 0;
    for (uint32_t i = 0; i < delivered.GetCount() && status == 0; ++i) {
        OdQListEntry* entry = delivered.Entry(i);
        if (sortCount == 0 || entry->sortValues) {
            status = result.Insert(result.GetCount(), &entry->ref);
            if (log) TraceEntry(*log, i, *entry);
        }
        delete[] entry->sortValues;
        entry->sortValues = nullptr;
    }
    // Entries not passed after an error are dropped with their sort values.
    DropEntries(delivered);
    if (status == ODVA_ERR_INDEX) status = 0;
    return status;
}
