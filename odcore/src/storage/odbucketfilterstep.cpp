// Filtered stepping: OdLocalBucket::StepFiltered moves a filtered cursor to the n-th matching
// object. It walks the filter's sub-cursor through the plan, index tree after index tree and
// bound after bound in index order (or the cursor's own index without plan), tests every
// candidate with OdFilterData::match and keeps in the walk state where it stopped, so that the
// next relative seek goes on from there.
//
// A bound walked forward is entered by a search of its from-key; one walked backward is entered
// at the end of the index and the keys above its from-key are passed over by comparison (the
// index service orders them). The walk of a bound ends at the first key beyond its to-key.
// Candidates outside the bound are never tested: the key alone excludes them, without reading
// the object. A match that lies in an earlier tree of the plan as well is left to that tree, so
// an OR over two indexes visits an object that satisfies both branches once.
//
// Invariant: a failed walk leaves the sub-cursor, the walk state and the owning cursor as they
// were before the call; the sub-cursor of a successful walk stands on the entry found.
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odexcept.h>
#include <odcore/odfilterdata.h>
#include <odcore/odindexstream.h>
#include <odcore/odobject.h>
#include <odcore/odqtbounds.h>
#include <odcore/odqtree.h>

#include <odsys/smp_io.h>
#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "../query/odbucketquery_p.h"
#include "odfiltertrees_p.h"

namespace {

constexpr int kEndOfSet = -2005;
constexpr int kIllegalParam = -2002;
constexpr int kUserBreak = -2000;
constexpr uint16_t kEqual = 0x1;
constexpr uint16_t kLess = 0x2;
constexpr uint16_t kGreater = 0x4;
constexpr uint32_t kKeyCapacity = 255;  // what a positional seek delivers at most
constexpr uint8_t kIndexKeyForm = 0x81;
constexpr uint8_t kMemoryForm = 0x08;

// One side of a bound as the walk sees it.
struct BoundSide {
    const uint8_t* key = nullptr;
    uint32_t length = 0;
    uint16_t op = 0;
};

// The sides of a bound for the walking direction: forward from the lower key to the upper key.
void SidesOf(const OdTreeBounds& bounds, int step, BoundSide& from, BoundSide& to) {
    BoundSide lower{bounds.lower, bounds.lowerLen, bounds.lowerOp};
    BoundSide upper{bounds.upper, bounds.upperLen, bounds.upperOp};
    from = step > 0 ? lower : upper;
    to = step > 0 ? upper : lower;
    if (from.length == 0) from.key = nullptr;
    if (to.length == 0) to.key = nullptr;
}

// The service's order of a key read against a bound's key: below, equal or above 0.
int CompareWith(OdIndexService* service, OdIndexSpec* spec, const uint8_t* key, uint32_t length,
                const BoundSide& side) {
    OdSimpleIndexDataStream a(0, const_cast<uint8_t*>(key), length);
    OdSimpleIndexDataStream b(0, const_cast<uint8_t*>(side.key), side.length);
    return service->CompareKeys(spec, &a, &b);
}

// The entry read lies before the from-side of the bound: below (forward) or above (backward)
// the from-key, or on it when the from-side lacks "=".
bool BeforeFrom(int compared, int step, const BoundSide& from) {
    if (compared == 0) return !(from.op & kEqual);
    return step > 0 ? compared < 0 : compared > 0;
}

// The entry read lies beyond the to-side: the walk of the bound ends there.
bool BeyondTo(int compared, int step, const BoundSide& to) {
    if (compared == 0) return !(to.op & kEqual);
    return step > 0 ? compared > 0 : compared < 0;
}

// Places the sub-cursor on the first entry of a bound walked forward from its from-key: the
// service searches the key (a key shorter than the first component is searched in a zero-filled
// buffer); found with "=" the walk starts on it, otherwise one key further (past every duplicate
// of the key). The service knows the entry but not its ordinal after a search; the cursor counts
// from 0 there, which keeps every relative step inside the bound within the index. Without a
// positional service the walk enters the index at its first entry instead.
int PositionAtFromKey(OdLocalBucket* stepping, OdIndexService* service, OdIndexSpec* spec,
                      OdPositionSpec* sub, const BoundSide& from, uint16_t firstLength,
                      uint16_t indexKeyLength, OdRef& candidate, uint32_t* keyLength, void* key) {
    OdPositionalIndexService* positional = service->cast2OdPositionalIndexService();
    if (!positional) return stepping->SeekRead(sub, 0, 0, candidate, keyLength, key, 0);
    std::array<uint8_t, kKeyCapacity + 1> padded{};
    const uint8_t* searched = from.key;
    uint32_t length = from.length;
    if (indexKeyLength > 0 && length > indexKeyLength) length = indexKeyLength;
    if (from.length < firstLength) {
        std::memcpy(padded.data(), from.key, std::min<uint32_t>(from.length, kKeyCapacity));
        searched = padded.data();
    }
    OdSimpleIndexDataStream stream(0, const_cast<uint8_t*>(searched), length);
    OdRef ignored;
    const int found = positional->SeekKey(spec, sub, &stream, ignored);
    if (found != 0 && found != OdERR_KEY_NOT_FOUND) return found;
    if (OdLocalBucketCru* local = sub->cast2OdLocalBucketCru()) local->position = 0;
    if (found == 0 && (from.op & kEqual))
        return stepping->SeekRead(sub, 0, 1, candidate, keyLength, key, 0);
    return stepping->SeekRead(sub, 1, 1, candidate, keyLength, key, 1);
}

// ---- trace of a bound (query debug level 4 and above) ----

std::string OperationText(uint16_t op) {
    std::string text;
    if (op & kLess) text += "<";
    if (op & kGreater) text += ">";
    if (op & kEqual) text += "=";
    return text + " ";
}

// A key of the tree's type printed through the type manager: translated from the index key form
// into the memory form. Compound keys print their first component.
std::string PrintIndexKey(const OdTypeMgr* types, const OdIdxTreeArgs* args, const uint8_t* key,
                          uint32_t length) {
    if (!key || length == 0 || !types || !args) return "<nil>";
    const char type = static_cast<char>(args->keyType);
    const uint32_t count = args->valueLen > 0 ? static_cast<uint32_t>(args->valueLen) : 1;
    void* value = types->Create(type, count);
    if (!value) return "<nil>";
    std::string text = "<nil>";
    if (types->Translate(type, value, kMemoryForm, types->MemLenGet(type, count), key,
                         kIndexKeyForm, static_cast<int32_t>(length), count) >= 0) {
        OdString printed;
        types->PrintToOdString(type, printed, value, nullptr, count);
        if (printed.StrGet()) text = printed.StrGet();
    }
    types->Delete(type, value, count);
    return text;
}

void TraceBound(const OdTypeMgr* types, const OdIdxTreeArgs* args, OdQTElem* precondition,
                const BoundSide& from, const BoundSide& to) {
    std::string text = "Precondition :\n";
    if (precondition) {
        OdString printed;
        precondition->Dump(printed, 0);
        text += printed.StrGet() ? printed.StrGet() : "";
    } else {
        text += "<nil>";
    }
    text += "\n";
    auto side = [&](const char* caption, const BoundSide& s) {
        text += caption;
        if (!s.key) text += "<nil>";
        else text += OperationText(s.op) + PrintIndexKey(types, args, s.key, s.length);
        text += "\n";
    };
    side("start bound : ", from);
    side("end bound   : ", to);
    OdQueryTrace(text.c_str());
}

// "Compare : " line of one candidate: references of stored objects go only to the protected
// query value log (none unless a program installs one).
void TraceCandidate(const OdRef& ref, bool matched, int status) {
    smp_io* log = OdQueryValueLog();
    if (!log) return;
    char line[128];
    const int n = std::snprintf(line, sizeof line, "Compare : %u#%u; -> %smatch with %d\n",
                                static_cast<unsigned>(ref.GetObjId().GetLow()),
                                static_cast<unsigned>(ref.GetObjId().GetBlock()),
                                matched ? "" : "no ", status);
    if (n > 0) log->Print(line, std::min<int>(n, static_cast<int>(sizeof line) - 1));
    log->flush();
}

// Progress of the walk over the candidates: only whole percentages that changed are reported.
class WalkProgress {
public:
    WalkProgress(OdExcept* except, int64_t position, int64_t total)
        : except(except), position(position), total(total), last(Percent()) {}
    // Moves by step; -2000 when the program asks to stop.
    int Move(int step) {
        position += step;
        return Report(Percent());
    }
    // The end of a failed walk: 100 forward, 0 backward.
    void Finish(int step) { Report(step > 0 ? 100 : 0); }
    int64_t Position() const { return position; }

private:
    int64_t Percent() const { return total > 0 ? position * 100 / total : 0; }
    int Report(int64_t percent) {
        if (percent == last) return 0;
        last = percent;
        if (!except) return 0;
        return except->ActionPending(static_cast<short>(percent)) != 0 ? kUserBreak : 0;
    }

    OdExcept* except;
    int64_t position;
    int64_t total;
    int64_t last;
};

bool NamesObject(const OdRef& ref) {
    return (ref.GetObjId().GetLow() != 0 || ref.GetObjId().GetHigh() != 0) &&
           ref.GetClassId().GetClass() != 0;
}

void ClearReference(OdRef& ref) { ref = OdRef(OdObjId(), 0, ref.GetClassId()); }

}  // namespace

int OdLocalBucket::StepFiltered(OdPositionSpec* cursor, int32_t count, short mode, OdRef& result,
                                OdQSortValue* sortValues) {
    ClearReference(result);
    OdLocalBucketCru* local = cursor ? cursor->cast2OdLocalBucketCru() : nullptr;
    OdFilterData* filter = local ? local->filter : nullptr;
    if (!filter || !filter->tree) return OdERR_BUCKET_ILLEGAL_CALL;
    if (filter->sortCount > 0 && !sortValues) return kIllegalParam;
    if (filter->tree->AsFalseElem()) return kEndOfSet;
    OdBase* base = GetDatabase();
    const OdTypeMgr* types = base ? base->GetTypeMgr() : nullptr;
    const int16_t level = OdQueryDebugLevel();

    // ---- setting up ----
    OdIndexFilterData* state = filter->walkState;
    int32_t treeNo = state ? state->treeNumber : -2;
    int32_t boundNo = state ? state->boundNumber : -2;
    const bool withPlan = filter->GetNumTrees() > 0;
    const int32_t treeCount = withPlan ? static_cast<int32_t>(filter->GetNumTrees()) : 1;
    const int64_t total = local->entryCount > 0 ? local->entryCount : filter->GetCount();
    int64_t start = local->position;
    int64_t remaining = count;
    bool reposition = true;
    bool skipFirst = false;
    if (mode == 0 || (mode == 1 && treeNo < 0)) {
        start = 0;
        if (treeNo != 0) filter->DropSubCursor();
        treeNo = 0;
        boundNo = -2;
        if (count < 0) return kEndOfSet;
        if (!(mode == 1 && count != 0)) remaining = static_cast<int64_t>(count) + 1;
        mode = 0;
    } else if (mode == 2) {
        start = total;
        if (treeNo != treeCount - 1) filter->DropSubCursor();
        treeNo = treeCount - 1;
        boundNo = -1;
        if (count > 0) return kEndOfSet;
        remaining = static_cast<int64_t>(count) - 1;
    } else {
        if (count == 0) remaining = 1;
        if (filter->subCursor) {
            reposition = false;
            skipFirst = true;
        }
    }
    const int step = remaining < 0 ? -1 : 1;
    const short directionMode = step > 0 ? 0 : 2;
    WalkProgress progress(base ? base->GetExcept() : nullptr, start, total);

    // The position to go back to when the walk fails.
    OdBucket* savedBucket = filter->steppingBucket;
    OdPositionSpec* savedSub = filter->subCursor;
    OdPositionSpec* copy = nullptr;
    if (savedSub && savedBucket) {
        OdLocalBucketCru* sub = savedSub->cast2OdLocalBucketCru();
        copy = sub ? savedBucket->CreateCru(sub->logicalIndexId) : nullptr;
        if (copy && savedBucket->CopyCru(copy, savedSub) != 0) {
            savedBucket->DeleteCru(copy);
            copy = nullptr;
        }
    }

    std::array<uint8_t, kKeyCapacity + 1> key{};
    uint32_t keyLength = 0;
    uint16_t indexKeyLength = state ? state->information.keyLength : 0;
    uint16_t firstLength = state ? state->information.firstLength : 0;
    int rc = 0;
    int warning = 0;
    bool done = false;
    OdRef candidate;
    OdRef found;

    // ---- trees ----
    while (rc == 0 && !done && treeNo >= 0 && treeNo < treeCount) {
        OdIdxTreeArgs* tree = withPlan ? filter->GetTree(static_cast<uint32_t>(treeNo)) : nullptr;
        OdBucket* steppingBucket = tree && tree->bucket ? tree->bucket : this;
        OdLocalBucket* stepping = dynamic_cast<OdLocalBucket*>(steppingBucket);
        const short indexId = tree ? tree->indexNo : local->logicalIndexId;
        if (!stepping) {
            rc = OdERR_INDEX_SPEC;
            break;
        }
        if (filter->subCursor && filter->steppingBucket != stepping) filter->DropSubCursor();
        filter->steppingBucket = stepping;
        if (!filter->subCursor) {
            filter->subCursor = stepping->CreateCru(indexId);
            reposition = true;
            skipFirst = false;
        }
        OdIndexSpec* spec = stepping->GetIdxSpecs(indexId, 1);
        OdIndexService* service = spec && spec->IsValid() ? spec->service : nullptr;
        if (!filter->subCursor || !service) {
            rc = OdERR_INDEX_SPEC;
            break;
        }
        if (indexKeyLength == 0 || firstLength == 0 || !filter->walkState) {
            OdIndexStatus* status = nullptr;
            const int asked = service->GetStatus(spec, OdINDEX_STATUS_FILTER, status, nullptr);
            auto* fresh = dynamic_cast<OdIndexFilterData*>(status);
            if (asked == 0 && fresh) {
                // The walk state records positions only through a successful walk.
                fresh->treeNumber = filter->walkState ? filter->walkState->treeNumber : -2;
                fresh->boundNumber = filter->walkState ? filter->walkState->boundNumber : -2;
                delete filter->walkState;
                filter->walkState = fresh;
                indexKeyLength = fresh->information.keyLength;
                firstLength = fresh->information.firstLength;
            } else {
                delete status;
            }
        }
        const int32_t boundCount = tree ? static_cast<int32_t>(tree->GetCount()) : 1;
        if (boundNo == -2) boundNo = 0;
        else if (boundNo == -1) boundNo = boundCount - 1;

        // ---- bounds ----
        while (rc == 0 && !done && boundNo >= 0 && boundNo < boundCount) {
            OdTreeBounds bounds;
            if (tree) tree->Get(boundNo, bounds);
            BoundSide from;
            BoundSide to;
            SidesOf(bounds, step, from, to);
            OdQTElem* precondition = tree ? bounds.tree : nullptr;
            uint32_t* wantedLength = tree ? &keyLength : nullptr;
            void* keyBuffer = tree ? key.data() : nullptr;
            keyLength = kKeyCapacity;
            if (reposition) {
                // Forward walks search their from-key; backward ones enter at the end of the
                // index and pass over the keys above the bound.
                rc = tree && from.key && step > 0
                         ? PositionAtFromKey(stepping, service, spec, filter->subCursor, from,
                                             firstLength, indexKeyLength, candidate,
                                             wantedLength, keyBuffer)
                         : stepping->SeekRead(filter->subCursor, 0, directionMode, candidate,
                                              wantedLength, keyBuffer, 0);
                skipFirst = false;
                if (level >= 4) TraceBound(types, tree, precondition, from, to);
            }
            if (precondition) precondition->SetResolved(1);
            const bool keepFirst = skipFirst && count == 0;

            // ---- candidates ----
            while (rc == 0 && !done) {
                if (!skipFirst) {
                    bool test = NamesObject(candidate);
                    if (tree) {
                        if (to.key && BeyondTo(CompareWith(service, spec, key.data(), keyLength, to),
                                               step, to)) {
                            rc = kEndOfSet;
                            break;
                        }
                        if (from.key &&
                            BeforeFrom(CompareWith(service, spec, key.data(), keyLength, from),
                                       step, from))
                            test = false;
                    }
                    if (test) {
                        int status = 0;
                        OdMetaPersClass* classDesc = nullptr;
                        int16_t matched =
                            filter->match(base, precondition, candidate, key.data(), keyLength,
                                          sortValues, classDesc, status);
                        if (matched && status >= 0 && tree && treeNo > 0) {
                            // An object that lies in an earlier tree of the plan as well is
                            // visited there, once; this bound's condition is not taken for
                            // granted while the earlier trees judge it.
                            if (precondition) precondition->SetResolved(0);
                            const int earlier =
                                OdFilterInEarlierTree(*this, *filter, base, treeNo, candidate);
                            if (precondition) precondition->SetResolved(1);
                            if (earlier < 0) status = earlier;
                            else if (earlier > 0) matched = 0;
                        }
                        if (level >= 50) TraceCandidate(candidate, matched != 0, status);
                        if (status < 0) {
                            rc = status;
                            break;
                        }
                        if (status > 0 && warning == 0) warning = status;
                        if (matched) {
                            remaining -= step;
                            if (remaining == 0) {
                                done = true;
                                found = candidate;
                                break;
                            }
                        }
                    }
                }
                const int by = keepFirst && skipFirst ? 0 : step;
                keyLength = kKeyCapacity;
                rc = stepping->SeekRead(filter->subCursor, by, 1, candidate, wantedLength,
                                        keyBuffer, 0);
                if (rc == 0 && by != 0) rc = progress.Move(step);
                skipFirst = false;
            }
            if (rc == kEndOfSet && !done) rc = 0;  // the normal end of a bound
            if (precondition) precondition->SetResolved(0);
            reposition = true;
            if (!done) boundNo += step;
        }
        if (!done) {
            treeNo += step;
            if (rc == 0 && treeNo >= 0 && treeNo < treeCount) {
                filter->DropSubCursor();
                indexKeyLength = 0;
                firstLength = 0;
                boundNo = step > 0 ? -2 : -1;
            }
        }
    }

    // ---- ending ----
    if (rc == 0 && !done) rc = kEndOfSet;
    if (rc == 0 && !filter->walkState) rc = OdERR_BUCKET_ILLEGAL_CALL;
    if (rc == 0) {
        // Found: position and walk state are kept; a warning of a candidate on the way goes
        // back with the object.
        filter->walkState->treeNumber = treeNo;
        filter->walkState->boundNumber = boundNo;
        filter->walkState->information.keyLength = indexKeyLength;
        filter->walkState->information.firstLength = firstLength;
        local->position = static_cast<int32_t>(progress.Position());
        local->searched = 1;
        result = found;
        if (copy) savedBucket->DeleteCru(copy);
        return warning;
    }
    // Failed: the sub-cursor goes back to where it stood.
    if (filter->subCursor != savedSub || filter->steppingBucket != savedBucket) {
        filter->DropSubCursor();
        filter->steppingBucket = savedBucket;
        filter->subCursor = copy;
        copy = nullptr;
    } else if (copy) {
        savedBucket->CopyCru(savedSub, copy);
    }
    if (copy) savedBucket->DeleteCru(copy);
    progress.Finish(step);
    ClearReference(result);
    return rc;
}
