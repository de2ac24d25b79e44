// Query evaluation through an index: the key ranges of one index pass walked with a transaction
// cursor, the query-tree element judged on each key, the hits added to the pass's result list;
// and the printing of keys for the traces.
#include <odindex/odbplustree.h>

#include <odcore/odbase.h>
#include <odcore/odqlist.h>
#include <odcore/odqtbounds.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odqtree.h>

#include <odbasics/oderror.h>
#include <odsys/smp_io.h>
#include <odtypes/odidxbounds.h>
#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Answers a query from one index. Query checks the spec, fetches the index's status and key
// description, and walks each key range with one cursor: it positions at the lower bound, steps
// entry by entry until the upper bound is passed, loads each datum as an object reference, filters
// it by the earlier result list and the class, has the query element judge the key, and adds
// matches to the result list. QueryWork owns what the call acquires. PrintKey and
// PrintKeyComponent turn stored key bytes into trace text, and the key trace log pointer is shared
// by all queries of the process.
constexpr int kKeyBufferSize = 254;
constexpr int kDataBufferSize = 30;
constexpr char kTypeRef = 17;
constexpr uint8_t kStoreMode = 0x81;
// Positive, so it passes the status < 0 test: the entry is still added as a hit, but counted as
// undecided.
constexpr int kUndecided = 2101;
// The result of q->Add that Query counts as a duplicate before going on; other nonzero results end
// the query.
constexpr int kDuplicateEntry = -508;

// Atomic because SetKeyTraceLog may swap it while queries run; a query loads it once and keeps
// that log to its end.
std::atomic<smp_io*> keyTraceLog{nullptr};

// A null StrGet gives an empty string, since constructing a std::string from a null pointer is
// undefined.
std::string Text(const OdString& s) {
    return s.StrGet() ? std::string(s.StrGet(), s.Len()) : std::string();
}

void Trace(const std::string& text) {
    if (smp_io* console = GetConsole()) console->Print(text.c_str(), static_cast<int>(text.size()));
}

std::string Printed(OdQTElem* element) {
    OdString out;
    element->Dump(out, 0);
    return Text(out);
}

// A position of the cursor past either end of the index ends the range.
int EndOfRange(int r) { return r == IDX_BEFORE_FIRST || r == IDX_AFTER_LAST ? OdERR_END_OF_SET : r; }

// What one call owns, given back on every way out.
struct QueryWork {
    // Query fills service and manager by position in its braces, so these two must stay first and
    // in this order. The object must not be copied, as two destructors would free the same
    // pointers.
    OdBPlusTreeIndexService* service;
    TransactionZIV* manager;
    transaction_cru_t* cursor = nullptr;
    OdIndexStatus* status = nullptr;
    membdsc_t* desc = nullptr;
    uint16_t count = 0;
    OdQSortValue* spare = nullptr;
    uint16_t sortCount = 0;
    // The cursor goes back to the manager that made it; the other pointers may be null, which
    // delete accepts.
    ~QueryWork() {
        if (cursor) manager->CruDelete(&cursor);
        delete status;
        delete[] desc;
        delete[] spare;
    }
    // The spare sort values for the next candidate: made when there are none, else reset so
    // that the candidate's values replace the last one's.
    void PrepareSortValues() {
        // Without sort values spare stays null, and Query then reuses the judgement of a key for
        // its duplicates.
        if (sortCount == 0) return;
        if (!spare) {
            spare = new OdQSortValue[sortCount];
            return;
        }
        // Only bit 0 of the flags is cleared; the array itself is reused when the last candidate
        // did not become a hit that kept it.
        for (uint16_t i = 0; i < sortCount; ++i) spare[i].flags &= static_cast<uint16_t>(~0x1u);
    }
};

// The counters of one range.
struct RangeCounters {
    // Counted before the filters, so entries dropped by the earlier list or the class are
    // included.
    uint32_t examined = 0;
    uint32_t hits = 0;
    uint32_t duplicates = 0;
    // A subset of hits: with 5 hits of which 2 are undecided, hits is 5 and this is 2.
    uint32_t undecided = 0;
    uint32_t earlierCount = 0;
};

// Gives the operator signs followed by the printed key, such as ">= " and the key for GREATER with
// EQUAL; an open side has no key and gives "<nil>".
std::string BoundText(OdTypeMgr* types, const QueryWork& work, const uint8_t* key, int length,
                      uint16_t op) {
    if (!key) return "<nil>";
    std::string text;
    if (op & OdCMPOP_LESS) text += "<";
    if (op & OdCMPOP_GREATER) text += ">";
    if (op & OdCMPOP_EQUAL) text += "=";
    text += " ";
    OdString printed;
    OdBPlusTreeIndexService::PrintKey(types, work.count, work.desc, key, length, kStoreMode,
                                      printed);
    return text + Text(printed);
}

}  // namespace

// Returns the log set before, so a caller can put it back later.
smp_io* OdBPlusTreeIndexService::SetKeyTraceLog(smp_io* log) { return keyTraceLog.exchange(log); }

// Returns 0 when all ranges were walked, also when nothing matched. Hits added before an error are
// not taken back here.
int OdBPlusTreeIndexService::Query(OdIndexSpec* spec, OdQSpec* q) {
    if (!q) return OdERR_ILLEGAL_PARAM;
    // State 1 stands while the call runs; each later way out replaces it.
    q->state = 1;
    if (!q->element || !q->results) {
        q->state = -1;
        return OdERR_ILLEGAL_PARAM;
    }
    // A spec of another service or a closed index is refused rather than walked.
    if (const int check = CheckSpec(spec); check != 0) {
        q->state = -1;
        return Translate(check);
    }
    OdIdxTreeArgs* ranges = q->bounds ? q->bounds->Get(0) : nullptr;
    const uint32_t rangeCount = ranges ? ranges->GetCount() : 0;
    const int16_t debug = static_cast<int16_t>(q->debugLevel);
    OdQTElem* element = q->element;
    OdTypeMgr* types = q->typeMgr ? q->typeMgr : (database ? database->GetTypeMgr() : nullptr);
    if (debug > 3) Trace("QTree :\n" + Printed(element) + "\n");

    OdZIVIndexSpec* s = Spec(spec);
    OdTransactionResource* resource = CurrentResource();
    QueryWork work{this, manager};
    work.sortCount = q->sortCount;
    std::vector<uint8_t> key(kKeyBufferSize);
    std::vector<uint8_t> judgedKey(kKeyBufferSize);
    std::vector<uint8_t> padding;
    if (debug > 4) Trace("BoundsNum : " + std::to_string(rangeCount) + "  ");

    // work receives the status object and the descriptors, so the early returns below free them
    // too.
    int r = GetStatus(spec, 2, work.status, nullptr);
    // The key lengths needed below exist only in this derived type; a status of another type
    // yields null and is refused.
    auto* info = dynamic_cast<OdIndexInformation*>(work.status);
    if (r == 0 && !info) r = OdERR_ILLEGAL_PARAM;
    if (r == 0) r = GetKeyDescription(spec, work.count, work.desc);
    if (r == 0 && debug > 2) {
        // The array is zeroed and only 255 bytes are offered, so the last byte always ends the
        // name.
        char name[256] = {};
        int32_t nameLength = 255;
        uint16_t k = 0;
        manager->ImStatus(s->slot, &nameLength, name, nullptr, &k, nullptr);
        Trace(std::string("Query uses Index :") + name + "\n");
    }
    if (r != 0) {
        q->state = -1;
        return r;
    }
    const int keyLength = std::min<int>(info->keyLength, kKeyBufferSize);
    const int firstLength = info->firstLength;
    const int maxKeyLength = std::min<int>(info->maxKeyLength, kKeyBufferSize);
    const uint16_t compareMode = types && types->GetFactory() > 4 ? 0x10 : 0x100;

    const uint32_t entries = manager->NumberOfEntries(s->slot, resource);
    // Both the position and the total are shifted by 10: with 100 entries the first report is 10
    // of 110. The count runs on across the ranges.
    uint32_t progress = 10;
    r = manager->CruCreate(&work.cursor, s->slot, resource);
    if (r != 0) {
        q->state = -1;
        return r;
    }
    uint32_t totalUndecided = 0;
    smp_io* keyLog = keyTraceLog.load();

    // An empty index or an empty set of ranges skips the loop and ends as a success without hits.
    // One cursor serves all ranges, each positioning it anew.
    for (uint32_t t = 0; entries != 0 && r >= 0 && t < rangeCount; ++t) {
        RangeCounters counters;
        counters.earlierCount = q->earlier ? q->earlier->GetCount() : 0;
        OdTreeBounds range;
        r = ranges->Get(static_cast<long>(t), range);
        if (r != 0) break;
        // A key given with no byte stands for an open side.
        const uint8_t* lower = range.lowerLen > 0 ? range.lower : nullptr;
        const uint8_t* upper = range.upperLen > 0 ? range.upper : nullptr;

        int32_t keyCap = kKeyBufferSize, dataCap = kDataBufferSize;
        uint8_t datum[kDataBufferSize] = {};
        // First already delivers an entry, so no step is due before it is judged; a search only
        // positions, so its first entry must be fetched by a step.
        bool stepDue = false;
        int stepMode = 0;
        int32_t stepCount = 1;
        if (!lower) {
            r = manager->First(work.cursor, &keyCap, key.data(), &dataCap, datum);
        } else {
            // A lower key longer than the index key is cut: 24 bytes against a key length of 20
            // are searched with 20.
            const int searchLength = std::min<int>(range.lowerLen, keyLength);
            const uint8_t* searched = lower;
            if (range.lowerLen < firstLength) {
                // A key shorter than the first component is searched zero-filled to its length.
                padding.assign(kKeyBufferSize, 0);
                std::memcpy(padding.data(), lower, std::min<size_t>(range.lowerLen, maxKeyLength));
                searched = padding.data();
            }
            r = manager->_SearchData(work.cursor, searchLength, searched, 0, nullptr, 0);
            stepDue = true;
            // For ">= 5" with 5 present, a step of 0 reads the entry at 5 itself. For "> 5", or
            // when 5 is missing, the walk starts at the next key, and a missing key is no error.
            if (r == 0 && (range.lowerOp & OdCMPOP_EQUAL)) {
                stepMode = 0;
                stepCount = 0;  // stays on the first entry of the key found
            } else if (r == 0 || r == IDX_ERR_NOT_FOUND) {
                stepMode = 1;   // the next key (the one behind the search position)
                stepCount = 1;
                r = 0;
            }
        }
        r = EndOfRange(r);
        if (r >= 0) {
            // Set only once the cursor has a position in this range; the call with 0 after the
            // range undoes it, also after an error.
            element->SetResolved(1);
            if (debug > 3) Trace("Precondition Tree :\n" + Printed(element) + "\n");
        }
        // The judgement of the last key judged: the data of one key (duplicates) are judged
        // once, unless sort values are taken, which every entry gets from its own evaluation.
        const bool reuseJudgement = work.sortCount == 0;
        // No clamped length can be -1, so the first key of each range is evaluated afresh.
        int judgedLength = -1;
        int16_t judgedMatched = 0;
        int judgedStatus = 0;
        while (r >= 0) {
            // The first entry of a range without a lower bound came with First, which gave its
            // lengths: only a step asks again with the buffers' full room.
            if (stepDue) {
                // The calls overwrite both capacities with actual lengths; without this reset a
                // short key would leave too little room for a longer one after it.
                keyCap = kKeyBufferSize;
                dataCap = kDataBufferSize;
                int32_t n = stepCount;
                r = EndOfRange(
                    manager->Step(work.cursor, stepMode, &n, &keyCap, key.data(), &dataCap, datum));
            }
            stepDue = true;
            // After the first step of a range, every later one goes forward by one entry,
            // duplicates included.
            stepMode = 0;
            stepCount = 1;
            if (r < 0) break;
            const int currentLength = std::clamp<int32_t>(keyCap, 0, kKeyBufferSize);
            // The key judged last passed the upper bound too.
            const bool judged = reuseJudgement && judgedLength == currentLength &&
                                std::memcmp(judgedKey.data(), key.data(),
                                            static_cast<size_t>(currentLength)) == 0;
            if (upper && !judged) {
                // The keys come in index order, so the first one beyond the upper bound ends the
                // range. With upper bound 9, key 9 is kept for "<=" and ends the range for "<".
                const int c = CompareKey(types, work.count, work.desc, currentLength, key.data(),
                                         range.upperLen, upper, kStoreMode, compareMode);
                if (c > 0 || (c == 0 && !(range.upperOp & OdCMPOP_EQUAL))) {
                    r = OdERR_END_OF_SET;
                    break;
                }
            }
            OdRef ref;
            // The datum of an entry is a stored object reference; without a type manager it cannot
            // be loaded, so the query stops.
            if (!types || types->Load(kTypeRef, &ref, datum, 1, 1) < 0) {
                r = OdERR_ILLEGAL_PARAM;
                break;
            }
            // A nonzero answer means the caller wants to stop; the range ends with the user-break
            // code.
            if (q->SetProgress(entries + 10, entries, progress) != 0) {
                r = OdERR_USER_BREAK;
                break;
            }
            ++counters.examined;
            ++progress;

            // With an earlier list the result is an intersection: a reference missing there is
            // skipped before the costlier judgement.
            OdQListEntry* earlierEntry = nullptr;
            bool candidate = true;
            if (q->earlier) {
                earlierEntry = q->earlier->Find(ref);
                candidate = earlierEntry != nullptr;
            }
            // The class asked for passes at once; only other classes are put to q->derived.
            if (candidate && q->derived && !(ref.GetClassId() == q->classId))
                candidate = q->derived->IsDerivedFrom(ref.GetClassId()) != 0;
            if (!candidate) continue;

            // Must come before args takes the pointer, as spare is null after a hit whose array
            // the list kept.
            work.PrepareSortValues();
            OdQTXCmpArgs args;
            args.base = database;
            args.sortValues = work.spare;
            args.sortDescs = q->sortDescs;
            args.key = key.data();
            args.keyLen = static_cast<uint32_t>(currentLength);
            int status = 0;
            int16_t matched;
            if (judged) {
                matched = judgedMatched;
                status = judgedStatus;
            } else {
                matched = element->Evaluate(&args, status);
                // Of three entries under one key, the first that passes the filters is evaluated
                // and the others reuse its result. With sort values each entry needs its own
                // evaluation to fill its own array.
                if (reuseJudgement && status >= 0) {
                    std::memcpy(judgedKey.data(), key.data(), static_cast<size_t>(currentLength));
                    judgedLength = currentLength;
                    judgedMatched = matched;
                    // Saved before the earlier list can change status below, so an undecided mark
                    // from one object does not spread to others under the same key.
                    judgedStatus = status;
                }
            }
            if (debug >= 50 && keyLog) {
                OdString printed;
                PrintKeyComponent(types, ranges->keyType, static_cast<uint32_t>(ranges->valueLen),
                                  key.data(), currentLength, kStoreMode, currentLength, printed,
                                  nullptr);
                const std::string line = "compare :'" + Text(printed) + "' -> " +
                                         (matched ? "matched" : "not matched") +
                                         ", cmp-error=" + std::to_string(status) + "\n";
                keyLog->Print(line.c_str(), static_cast<int>(line.size()));
            }
            if (status < 0) {
                // The tree cannot be judged on this index: no hit is trusted any further.
                r = status;
                break;
            }
            if (!matched) continue;
            OdQListEntry entry(ref, OdQListEntry::DECIDED);
            // The entry only borrows the array here; who owns it is settled after Add.
            entry.sortValues = work.spare;
            if (earlierEntry) {
                entry.Assign(*earlierEntry, q->sortCount);
                // A hit is only as certain as both passes: undecided earlier and decided now still
                // gives undecided.
                if (!(earlierEntry->flags & OdQListEntry::DECIDED) && status == 0)
                    status = kUndecided;
            }
            const int added = q->Add(entry, status == kUndecided ? 1 : 0);
            if (added == 0) {
                ++counters.hits;
                if (status == kUndecided) ++counters.undecided;
                // The list now owns the array, so spare is cleared to keep the destructor and the
                // next candidate away from it.
                if (entry.sortValues == work.spare) work.spare = nullptr;  // the list has them
            } else if (added == kDuplicateEntry) {
                ++counters.duplicates;
                // Assign may have given the entry an array of its own, which nobody else would
                // free. The spare one stays for the next candidate.
                if (entry.sortValues != work.spare) delete[] entry.sortValues;
            } else {
                if (entry.sortValues != work.spare) delete[] entry.sortValues;
                r = added;  // the result list cannot take the hit: the answer would be short
                break;
            }
        }
        // Reaching the end of a range is the normal way out, so the next range can start.
        if (r == OdERR_END_OF_SET) r = 0;
        if (debug > 3) {
            std::string text = "ZIVService::Query statistic : err = " + std::to_string(r) +
                               "\n    compares    : " + std::to_string(counters.examined) +
                               " of " + std::to_string(entries) +
                               "\n    num of hits : " + std::to_string(counters.hits);
            if (counters.duplicates)
                text += " (" + std::to_string(counters.duplicates) + " duplicates)";
            text += "\n    .. of warns : " + std::to_string(counters.undecided);
            text += "\n    lower bound : " +
                    BoundText(types, work, lower, range.lowerLen, range.lowerOp);
            text += "\n    upper bound : " +
                    BoundText(types, work, upper, range.upperLen, range.upperOp);
            text += std::string("\n    source list : ") + (q->earlier ? "YES" : "NO") + " with " +
                    std::to_string(counters.earlierCount) + " entries\n";
            Trace(text);
        }
        element->SetResolved(0);
        totalUndecided += counters.undecided;
    }
    // State 3 means every hit is decided, 2 that at least one is undecided, and -1 that the walk
    // failed.
    q->state = r != 0 ? -1 : (totalUndecided ? 2 : 3);
    if (debug > 2)
        Trace("ZIVService::Query found " + std::to_string(q->results->GetCount()) + " results\n");
    return r;
}

// Appends to out without clearing it. A compound key prints as "{a,b}" and a single component
// without braces; missing arguments give -1 and leave out unchanged.
int OdBPlusTreeIndexService::PrintKey(OdTypeMgr* types, uint16_t count, const membdsc_t* desc,
                                      const uint8_t* key, int keyLength, uint8_t storeMode,
                                      OdString& out) {
    if (!types || !desc || count == 0 || !key) return -1;
    const bool compound = count > 1;
    // In a compound key the first descriptor is the group header, so 3 descriptors mean 2
    // printable components.
    const membdsc_t* first = compound ? desc + 1 : desc;
    const int components = compound ? count - 1 : 1;
    int remaining = std::max(keyLength, 0);
    if (compound) out += OdString("{");
    for (int i = 0; i < components; ++i) {
        const membdsc_t& c = first[i];
        if (i > 0) out += OdString(",");
        PrintKeyComponent(types, c.type, c.count, remaining > 0 ? key : nullptr, remaining,
                          storeMode, c.length, out, nullptr);
        // A key may end early. With components of 4, 8 and 2 bytes and a 6-byte key, the first
        // prints 4 bytes, the second gets the remaining 2, and the third prints "<nil>".
        if (remaining > c.length) {
            key += c.length;
            remaining -= c.length;
        } else {
            remaining = 0;
        }
    }
    if (compound) out += OdString("}");
    return 0;
}

// Translates the stored bytes into a value in memory and prints that. With memoryValue the
// caller's own value is filled and stays the caller's; otherwise a temporary one is created and
// deleted here.
void OdBPlusTreeIndexService::PrintKeyComponent(OdTypeMgr* types, uint8_t valueType,
                                                uint32_t lengthParameter, const uint8_t* key,
                                                int remaining, uint8_t storeMode,
                                                int componentLength, OdString& out,
                                                void* memoryValue) {
    if (!key || remaining <= 0 || !types || !OdTypeMgr::IsValidType(static_cast<char>(valueType))) {
        out += OdString("<nil>");
        return;
    }
    const char type = static_cast<char>(valueType);
    const uint32_t items = std::max<uint32_t>(lengthParameter, 1);
    void* value = memoryValue ? memoryValue : types->Create(type, items);
    if (!value) {
        out += OdString("<nil>");
        return;
    }
    // Never reads past the key: a component of 8 with 2 bytes left uses 2. A component length of 0
    // takes all that remain.
    const int length = std::min(componentLength > 0 ? componentLength : remaining, remaining);
    types->Translate(type, value, 8, types->MemLenGet(type, items), key, storeMode, length, items);
    OdString printed;
    types->PrintToOdString(type, printed, value, nullptr, items);
    if (!memoryValue) types->Delete(type, value, items);
    out += printed;
}
