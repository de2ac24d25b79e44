// Forward steps of an extent's cursor taken in runs ahead of the walk (odextentrun_p.h).
#include "odextentrun_p.h"

#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odindexservice.h>

#include "odextententry_p.h"

#include <atomic>

namespace {

std::atomic<bool>& RunSwitch() {
    static std::atomic<bool> on{true};
    return on;
}

// Counted per thread: a walk's step adds to it without touching memory other walkers share.
thread_local uint64_t runAnswers = 0;

constexpr char kTypeObjId = 15;
constexpr char kTypeClassId = 16;

}  // namespace

void OdSetExtentRuns(bool on) { RunSwitch().store(on, std::memory_order_relaxed); }

uint64_t OdExtentRunAnswers() { return runAnswers; }

bool OdExtentRun::Resolve(OdLocalBucketCru* cursor) {
    OdLocalBucket* bucket = cursor->bucket;
    spec = bucket ? bucket->GetIdxSpecs(cursor->logicalIndexId, 1) : nullptr;
    OdPositionalIndexService* service =
        spec && spec->IsValid() && spec->service ? spec->service->cast2OdPositionalIndexService()
                                                 : nullptr;
    if (!service) return false;
    // The cross cast is dear (about 500 instructions): taken again only for another service.
    if (service != positional) {
        positional = service;
        runs = dynamic_cast<OdIndexRunService*>(service);
    }
    database = bucket->GetDatabase();
    return runs != nullptr;
}

bool OdExtentRun::Step(OdBucketCru* cursor, OdRef& reached, int& rc) {
    OdLocalBucketCru* local = cursor ? cursor->cast2OdLocalBucketCru() : nullptr;
    if (!local) return false;
    if (next >= ahead) return Take(local, reached, rc);
    OdIndexRunMark now;
    if (Resolve(local) && runs->MarkRun(spec, local, now) && now == mark) {
        reached = OdExtentEntryRef(keys[next], data[next]);
        ++next;
        // After the last entry the cursor stands where the walk is.
        if (next == ahead) ahead = next = 0;
        // As the service's step: the database's last error is cleared.
        if (database) database->SetLastBaseError(0);
        ++runAnswers;
        rc = 0;
        return true;
    }
    Settle(cursor);
    return false;
}

bool OdExtentRun::Take(OdLocalBucketCru* cursor, OdRef& reached, int& rc) {
    ahead = next = 0;
    if (!RunSwitch().load(std::memory_order_relaxed) || cursor->IsFilter() ||
        cursor->logicalIndexId >= 1)
        return false;
    // A cursor the service declined (a transaction's merged view, an ordinal not known) is asked
    // again only after a run's length of single steps: its walk pays the question once a run.
    if (declined > 0) {
        --declined;
        return false;
    }
    OdIndexRunMark before;
    if (!Resolve(cursor) || !runs->MarkRun(spec, cursor, before)) {
        declined = kLength;
        return false;
    }
    // Runs take whole entries of the widths the single step reads, in rooms that hold them.
    const OdTypeMgr* types = database ? database->GetTypeMgr() : nullptr;
    const uint32_t keyRoom = OdStepRoom(types, kTypeObjId);
    const uint32_t dataRoom = OdStepRoom(types, kTypeClassId);
    if (keyRoom == 0 || keyRoom > kKeyRoom || dataRoom == 0 || dataRoom > kDataRoom ||
        before.keyLength != static_cast<int>(keyRoom) ||
        before.datumLength != static_cast<int>(dataRoom))
        return false;
    const int32_t from = cursor->position + 1;
    for (int32_t i = 0; i < kLength; ++i) {
        keyLengths[i] = keyRoom;
        dataLengths[i] = dataRoom;
    }
    const OdIndexRunSlots slots{&keys[0][0], kKeyRoom, keyLengths,
                                &data[0][0], kDataRoom, dataLengths};
    int32_t delivered = 0;
    const int r = runs->SeekForward(spec, cursor, kLength, 0, slots, delivered);
    if (delivered == 0) {
        rc = r;
        return true;
    }
    reached = OdExtentEntryRef(keys[0], data[0]);
    rc = 0;
    if (delivered == 1) return true;
    first = from;
    ahead = delivered;
    next = 1;
    // Nothing between the steps of a run changes the index: the view after it is the one before.
    OdIndexRunMark after;
    if (runs->MarkRun(spec, cursor, after) && after == before) {
        mark = after;
    } else {
        mark = before;
        Settle(cursor);
    }
    return true;
}

void OdExtentRun::Settle(OdBucketCru* cursor) {
    if (next >= ahead) {
        ahead = next = 0;
        return;
    }
    const int32_t last = next - 1;
    OdLocalBucketCru* local = cursor ? cursor->cast2OdLocalBucketCru() : nullptr;
    ahead = next = 0;
    if (!local || last < 0 || !Resolve(local)) return;
    runs->StandOnRunEntry(spec, local, keys[last], static_cast<int32_t>(keyLengths[last]),
                          data[last], static_cast<int32_t>(dataLengths[last]), first + last,
                          mark);
}
