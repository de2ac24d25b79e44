// The on-demand set's fetching: the read-ahead window (batch loads, the release pass), fetches of
// objects and references and giving objects back.
#include <odcore/odondset.h>

#include <odcore/odbase.h>
#include <odcore/odlockspec.h>
#include <odcore/odmgr.h>
#include <odcore/odondemand.h>
#include <odcore/odtransaction.h>

#include <odbasics/oderror.h>

#include <algorithm>
#include <vector>

#include "odobjectguards.h"
#include "odtxnscope.h"

namespace {

// The largest batch the object manager takes in one call.
constexpr long kMaxBatch = 0x7FFF;

// Compares mode and depth only. The pointer test comes first, so two nulls match; with just one
// null the field access would fail, and callers test both pointers beforehand.
bool SameLock(const OdLockSpec* request, const OdLockSpec* standing) {
    return request == standing || (request->mode == standing->mode && request->depth == standing->depth);
}

bool SameWatch(const OdWatchSpec* request, const OdWatchSpec* standing) {
    return request == standing ||
           (request->watchMode == standing->watchMode && request->depthMode == standing->depthMode);
}

}  // namespace

OdOnDemand* OdOnDemandSet::ElementAt(uint32_t index) const {
    return Rep ? static_cast<OdOnDemand*>(Rep->Element(index)) : nullptr;
}

// The window is half-open: start 5 with count 3 covers positions 5, 6 and 7. A negative start
// means there is no window. This answers by position alone; whether an element is really held is
// told by its own prefetched mark.
bool OdOnDemandSet::InWindow(long p) const {
    return prefetchStart >= 0 && p >= prefetchStart && p < prefetchStart + prefetchCount;
}

// Gives back up to count prefetched elements, walking from first. The walk moves the set's cursor
// and leaves the window fields alone, so callers restore the position and adjust the fields
// themselves. They must hold the section and have storage.
void OdOnDemandSet::ReleasePrefetchedFrom(long first, long count) {
    if (count <= 0) return;
    OdLockSpec* lock = GetDefaultLock();
    OdWatchSpec* watch = GetDefaultWatch();
    OdMgr* mgr = OdManagerOf(GetBase());
    // Paired with the call with -3 below; the loop is left by break, not return, so that the
    // second call is always reached.
    if (mgr) mgr->Collect(7, 3);
    long released = 0;
    for (long pos = std::max(first, 0L); released < count; ++pos) {
        if (Rep->Seek(pos, OdSTART) != 0) break;
        OdOnDemand* element = ElementAt(static_cast<uint32_t>(pos));
        if (!element) {
            ++released;  // an element that cannot be read counts
            continue;
        }
        // Unmarked elements are passed over without counting. With first 5, count 2 and position 5
        // unmarked, positions 6 and 7 are released; a failed seek past the end stops the walk.
        if (!element->IsPrefetched()) continue;
        element->ReleasePrefetched(lock, watch);
        element->ClearPrefetchLocked();
        element->ClearPrefetchWatched();
        ++released;
    }
    if (mgr) mgr->Collect(7, -3);
}

// Loads the element at p together with those ahead of it, after releasing what the old window no
// longer shares with the new one. The new window starts at p + 1, as the element at p goes to the
// caller.
int OdOnDemandSet::FetchWindow(long p, OdLockSpec* lock, OdWatchSpec* watch) {
    const long num = static_cast<long>(Rep->GetNum());
    // The batch (this element and those ahead) never exceeds what one call of the manager takes.
    const long want = std::min({static_cast<long>(readAhead), num - p - 1, kMaxBatch - 1});
    // With readAhead 10, 8 elements and p at 5, want is 2. At the last element it is 0, so the
    // batch holds that element alone and the window is empty.
    long fetch = want;
    if (prefetchStart >= 0 && prefetchCount > 0) {
        long first = prefetchStart;
        long count = prefetchCount;
        // Walking backwards: the part of the old window the new one covers stays loaded.
        const long newEnd = p + want + 1;
        // Old window 10 to 14, p 7, want 5: newEnd is 13, so 10 to 12 are kept, 13 and 14
        // released, and fetch drops to 2, loading 7, 8 and 9. If the new window runs past the old
        // one's end, nothing is kept and the old window is released whole.
        if (p < first && first <= newEnd && newEnd <= first + count) {
            const long kept = newEnd - first;
            first += kept;
            count -= kept;
            fetch = std::max(0L, want - kept);
        }
        ReleasePrefetchedFrom(first, count);
    }
    const auto batch = static_cast<size_t>(fetch + 1);
    std::vector<OdRef> refs(batch);
    std::vector<OdObject*> objects(batch, nullptr);
    // Starting at -1 makes an entry that is never filled in count as failed when the marks are
    // set.
    std::vector<int> results(batch, -1);
    // Index of the last readable element. Unreadable positions at the tail are cut from the batch,
    // while gaps before it stay as default references.
    long last = 0;
    for (long i = 0; i <= fetch; ++i)
        if (OdOnDemand* element = ElementAt(static_cast<uint32_t>(p + i))) {
            refs[static_cast<size_t>(i)] = element->GetRef();
            last = i;
        }
    // The window takes the full width want, kept elements included, not just the part loaded now.
    // The narrowing fits because want is at most kMaxBatch - 1.
    prefetchStart = static_cast<int32_t>(p + 1);
    prefetchCount = static_cast<int16_t>(want);

    OdLockSpec* defaultLock = GetDefaultLock();
    OdWatchSpec* defaultWatch = GetDefaultWatch();
    OdMgr* mgr = OdManagerOf(GetBase());
    int rc = mgr ? mgr->GetList(GetBase(), static_cast<short>(last + 1), refs.data(),
                                objects.data(), results.data(), lock, watch, defaultLock,
                                defaultWatch)
                 : OdERR_NOT_ASSIGNED;
    // Starts at 1 because the element at p is not held by the read-ahead. Elements that failed to
    // load stay unmarked, and the release pass skips them.
    for (long i = 1; i <= fetch && i <= last; ++i) {
        const auto at = static_cast<size_t>(i);
        OdOnDemand* element = ElementAt(static_cast<uint32_t>(p + i));
        if (!element || results[at] < 0 || !objects[at]) continue;
        element->SetPrefetched();
        if (defaultLock && !defaultLock->IsNoLock()) element->SetPrefetchLocked();
        if (defaultWatch && defaultWatch->watchMode != 0) element->SetPrefetchWatched();
    }
    // The release pass may have moved the cursor; the caller expects it at p.
    Rep->Seek(p, OdSTART);
    return rc;
}

// Positions the cursor, runs a batch if the position lies outside the window, then takes the
// object through the element. Requests already met by the batch or the read-ahead are replaced by
// empty ones, so they are not placed twice.
int OdOnDemandSet::baseGet(OdObject** obj, long pos, OdSeekMode mode, OdLockSpec* lock,
                           OdWatchSpec* watch) {
    if (!obj) return OdERR_ILLEGAL_PARAM;
    *obj = nullptr;
    if (!HasRep(200)) return OdERR_INTERNAL;
    OdBase* base = GetBase();
    OdTransactionScope txn(GetTransaction(), base);
    if (txn.Result() != 0) return txn.Result();
    OdDatabaseGuard guard("OdOnDemandSet::baseGet", 0, base);
    OdSetSection section(Rep);

    int rc = 0;
    // Staying at the current position needs no seek, only a check that the cursor is not past the
    // end; an empty set fails here.
    if (pos == 0 && mode == OdCURRENT) {
        if (Rep->GetCurrentPos() >= Rep->GetNum()) return OdERR_END_OF_SET;
    } else if ((rc = Rep->Seek(pos, mode)) != 0) {
        return rc;
    }
    // These stand for "nothing left to place". Their addresses matter: the end of the method
    // compares the request pointers with them to decide which marks to clear.
    OdLockSpec noLock;
    OdWatchSpec noWatch;
    OdLockSpec* lockRequest = lock ? lock : GetDefaultLock();
    OdWatchSpec* watchRequest = watch ? watch : GetDefaultWatch();
    const long p = static_cast<long>(Rep->GetCurrentPos());
    bool fetched = false;
    // Getting the same p twice enters here again, since the window starts at p + 1. With size and
    // readAhead unchanged, the whole window is then kept and only p is loaded.
    if (readAhead != 0 && !InWindow(p)) {
        rc = FetchWindow(p, lockRequest, watchRequest);
        fetched = true;
        // The batch placed the requests already.
        lockRequest = &noLock;
        watchRequest = &noWatch;
        if (rc < 0) return rc;
    }
    OdOnDemand* element = ElementAt(static_cast<uint32_t>(p));
    if (!element) return OdERR_END_OF_SET;

    // Both specs of a pair are checked for null before they are compared. A request differing from
    // the default in mode or depth stays in force and goes to the element's Get.
    OdLockSpec* defaultLock = GetDefaultLock();
    OdWatchSpec* defaultWatch = GetDefaultWatch();
    // The read-ahead's lock and watch stand for an equal request.
    if (lockRequest && !lockRequest->IsNoLock() && defaultLock && element->IsPrefetched() &&
        SameLock(lockRequest, defaultLock))
        lockRequest = &noLock;
    if (watchRequest && watchRequest->watchMode != 0 && defaultWatch && element->IsPrefetched() &&
        SameWatch(watchRequest, defaultWatch))
        watchRequest = &noWatch;
    if (!lockRequest) lockRequest = &noLock;
    if (!watchRequest) watchRequest = &noWatch;

    OdObject* loaded = nullptr;
    rc = element->Get(loaded, lockRequest, watchRequest, 1);
    if (rc < 0) return rc;
    // The batch and Get each gave a link count; the caller keeps one.
    if (fetched && loaded) loaded->Forget();
    // The caller now holds the read-ahead's lock or watch; giving the object back takes it off.
    if (defaultLock && lockRequest == &noLock) element->ClearPrefetchLocked();
    if (defaultWatch && watchRequest == &noWatch) element->ClearPrefetchWatched();
    *obj = loaded;
    return rc;
}

// Hands out a reference to the element instead of its object, without any read-ahead. Lock and
// watch are placed through the caller's reference, not the stored element.
int OdOnDemandSet::odGet(OdOnDemand& ref, long pos, OdSeekMode mode, OdLockSpec* lock,
                         OdWatchSpec* watch) {
    if (!HasRep(300)) return OdERR_INTERNAL;
    OdBase* base = GetBase();
    OdTransactionScope txn(GetTransaction(), base);
    if (txn.Result() != 0) return txn.Result();
    OdDatabaseGuard guard("OdOnDemandSet::odGet", 0, base);
    OdSetSection section(Rep);
    // The old target is given up before the seek, so this has happened even when the position
    // turns out to be invalid.
    ref.Forget();
    if (pos != 0 || mode != OdCURRENT) {
        if (const int rc = Rep->Seek(pos, mode); rc != 0) return rc;
    }
    OdOnDemand* element = ElementAt(Rep->GetCurrentPos());
    if (!element) return OdERR_END_OF_SET;
    ref = *element;
    OdLockSpec* lockRequest = lock ? lock : GetDefaultLock();
    // The watch is tried only if the lock step returns 0. When either fails, ref already refers to
    // the element.
    int rc = lockRequest && !lockRequest->IsNoLock() ? ref.Lock(lockRequest) : 0;
    OdWatchSpec* watchRequest = watch ? watch : GetDefaultWatch();
    if (rc == 0 && watchRequest && watchRequest->watchMode != 0) rc = ref.Watch(watchRequest);
    return rc;
}

int OdOnDemandSet::Unget(OdObject* obj, OdLockSpec* lock, OdWatchSpec* watch) {
    OdBase* base = GetBase();
    OdTransactionScope txn(GetTransaction(), base);
    if (txn.Result() != 0) return OdERR_NOT_CURRENT_TRANS;
    // Gives its own link count back when it is discarded.
    OdOnDemand temporary(obj, 1);
    OdLockSpec noLock;
    OdWatchSpec noWatch;
    OdLockSpec* defaultLock = GetDefaultLock();
    OdWatchSpec* defaultWatch = Rep ? GetDefaultWatch() : nullptr;
    OdLockSpec* lockRequest = lock ? lock : defaultLock;
    OdWatchSpec* watchRequest = obj ? (watch ? watch : defaultWatch) : nullptr;

    OdOnDemand* element = nullptr;
    if (Rep) {
        OdSetSection section(Rep);
        element = ElementAt(Rep->GetCurrentPos());
        // The element at the cursor is tried first, which spares a search when the object just
        // fetched is given back. Otherwise baseFind looks it up and the cursor is read again for
        // the element found.
        if (!element || (*element != temporary) != 0) {
            OdRef wanted(temporary.GetRef());
            element = baseFind(wanted) == 0 ? ElementAt(Rep->GetCurrentPos()) : nullptr;
        }
    }
    // Set when the request equals the default one on a prefetched element: the lock or watch then
    // passes back to the read-ahead instead of being removed, reversing the clearing of marks in
    // baseGet.
    bool lockKept = false;
    bool watchKept = false;
    if (element && element->IsPrefetched()) {
        if (lockRequest && defaultLock && !lockRequest->IsNoLock() && SameLock(lockRequest, defaultLock)) {
            lockRequest = &noLock;
            lockKept = true;
        }
        if (watchRequest && defaultWatch && watchRequest->watchMode != 0 &&
            SameWatch(watchRequest, defaultWatch)) {
            watchRequest = &noWatch;
            watchKept = true;
        }
    }
    if (!lockRequest) lockRequest = &noLock;
    if (!watchRequest) watchRequest = &noWatch;
    // The watcher key is set on a local copy, so neither the caller's spec nor the set's default
    // is changed.
    OdWatchSpec keyed;
    if (obj && watchRequest->watchMode != 0) {
        keyed = *watchRequest;
        keyed.watcherKey = obj->GetCallbackId();
        watchRequest = &keyed;
    }
    int rc = temporary.Unget(obj, lockRequest, watchRequest);
    // The marks return only after a successful Unget.
    if (rc >= 0 && element && (lockKept || watchKept)) {
        OdSetSection section(Rep);
        if (lockKept) element->SetPrefetchLocked();
        if (watchKept) element->SetPrefetchWatched();
    }
    // The temporary still holds its own link count here, so a positive result is lowered by one: 3
    // becomes 2. Zero and errors pass unchanged.
    return rc > 0 ? rc - 1 : rc;
}

int OdOnDemandSet::SetReadAhead(unsigned short count) {
    if (!GetBase()) return OdERR_NOT_ASSIGNED;
    if (count >= 0x8000) return OdERR_ILLEGAL_PARAM;
    // Only shrinking below an existing window needs work now. A larger value is merely stored and
    // takes effect at the next batch.
    if (Rep && prefetchStart >= 0 && count < readAhead) {
        OdBase* base = GetBase();
        OdTransactionScope txn(GetTransaction(), base);
        if (txn.Result() != 0) return txn.Result();
        OdDatabaseGuard guard("OdOnDemand::SetReadAhead", 0, base);
        OdSetSection section(Rep);
        const uint32_t noted = Rep->GetCurrentPos();
        // With readAhead 10, a window of 8 and a new count of 3, excess is 5: the first three
        // positions stay and the release starts at prefetchStart + 3.
        const long excess = std::min<long>(prefetchCount, readAhead) - count;
        if (excess > 0) ReleasePrefetchedFrom(prefetchStart + count, excess);
        Rep->Seek(static_cast<long>(noted), OdSTART);
        if (prefetchCount > count) prefetchCount = static_cast<int16_t>(count);
    }
    // Assigned last, so a failed transaction scope leaves the old value standing. Zero turns
    // batches off in baseGet.
    readAhead = count;
    return 0;
}
