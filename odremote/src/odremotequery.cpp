// The client's bucket: queries, the cursor filter and the class-level operations.
#include <odremote/odremotebucket.h>

#include <odremote/odclicom.h>
#include <odremote/odservicecodes.h>

#include "odadminwire.h"
#include "odbucketwire.h"

#include <odbasics/odvarray.h>
#include <odcore/odbase.h>
#include <odcore/odfootprint.h>
#include <odcore/odlockspec.h>
#include <odcore/odperslock.h>
#include <odcore/odqlist.h>
#include <odcore/odquery.h>

using namespace odremote::adminwire;
using namespace odremote::bucketwire;
using odremote::kTypeChar;
using odremote::kTypeDateTime;
using odremote::kTypeDWord;
using odremote::kTypeShort;
using odremote::kTypeString;
using odremote::kTypeWord;

namespace {

// EndReading runs in every case, even after a failed field. The field's error wins; with good
// fields the caller gets the code of EndReading itself.
int EndWith(odremote::OdCommunication* c, int fieldResult) {
    const int ended = c->EndReading();
    return fieldResult != 0 ? fieldResult : ended;
}

// Every query of the chain, then the end mark.
int PutChain(odremote::OdCommunication* c, OdQuery* query) {
    // A null query writes no query at all, just the end mark, so the reader still finds a
    // complete, empty chain. The loop stops at the first failed write, and then no end mark
    // follows.
    int r = 0;
    for (OdQuery* q = query; r == 0 && q; q = q->GetNext()) r = c->PutDataQry(q);
    const uint32_t end = 0;
    return r == 0 ? c->PutData(&end, kTypeDWord, 1) : r;
}

// The result references of Query and SubQuery, appended to the caller's list.
int GetResults(odremote::OdCommunication* c, OdVArray& result) {
    // The references are appended one at a time, so a failure halfway leaves those already read in
    // the caller's list.
    uint32_t count = 0;
    int r = c->GetData(&count, kTypeDWord, 1);
    // The announced count is checked against the bytes left before the loop starts: more
    // references than could fit, even at their smallest size, mean a damaged reply.
    if (r == 0 && count > c->GetLength() / kSmallestRef) r = OdCOMM_ERR_LOST_DATA;
    for (uint32_t i = 0; r == 0 && i < count; ++i) {
        OdRef ref;
        if ((r = c->GetData(&ref, kTypeRef, 1)) == 0) r = result.Insert(result.GetCount(), &ref);
    }
    return r;
}

// Writes the count, then an old and a new reference for each entry. Two footprints give the number
// 2 followed by four references: old, new, old, new.
int PutFootPrints(odremote::OdCommunication* c, OdFootPrintList& list) {
    const uint32_t count = list.GetCount();
    int r = c->PutData(&count, kTypeDWord, 1);
    for (uint32_t i = 0; r == 0 && i < count; ++i) {
        OdFootPrint footPrint;
        if ((r = list.Get(i, footPrint)) != 0) break;
        if ((r = c->PutData(&footPrint.oldRef, kTypeRef, 1)) == 0)
            r = c->PutData(&footPrint.newRef, kTypeRef, 1);
    }
    return r;
}

// Writes lock and check-out data in one fixed layout. A null argument is replaced by a
// default-constructed one, so the reader finds the same fields whether or not the caller gave
// them. The two defaults are locals of the whole function because the pointers may refer to them
// until the last write.
int PutCheckOut(odremote::OdCommunication* c, const OdLockSpec* lock, const OdCheckOutSpec* spec) {
    const OdLockSpec none;
    const OdCheckOutSpec empty;
    if (!lock) lock = &none;
    if (!spec) spec = &empty;
    const char flag = static_cast<char>(lock->persistent);
    int r = c->PutData(&lock->mode, kTypeWord, 1);
    if (r == 0) r = c->PutDepthMode(lock->depth);
    if (r == 0) r = c->PutData(&flag, kTypeChar, 1);
    if (r == 0) r = c->PutData(&spec->workspaceId, kTypeDateTime, 1);
    if (r == 0) r = c->PutData(&spec->clientName, kTypeString, 1);
    if (r == 0) r = c->PutData(&spec->name, kTypeString, 1);
    return r;
}

// Answers 0 for a null position, for a position that is not a remote bucket cursor, and for a
// remote cursor that has no cursor on the server. Callers treat 0 as "nothing served".
uint32_t CursorOf(OdPositionSpec* position) {
    OdRemoteBucketCru* cursor = position ? position->cast2OdRemoteBucketCru() : nullptr;
    return cursor ? cursor->ServerCursor() : 0;
}

}  // namespace

// Runs a query on the server and appends the matching references to result. The fields go out in a
// fixed order, and the chained conditions stop at the first write that fails, leaving its code in
// r for Drop.
int OdRemoteBucket::Query(OdPositionSpec* cursor, OdClassId& cls, OdQuery* query,
                          OdClassId& queryClass, OdLockSpec* lock, OdWatchSpec* watch,
                          OdVArray& result) {
    const uint32_t served = CursorOf(cursor);
    // A cursor without a server side has nothing to search: the call succeeds, result stays as it
    // was, and no request is started.
    if (cursor && served == 0) return 0;
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_QUERY, c, id);
    if (r != 0) return r;
    const uint32_t rate = PendingRate();
    // The cursor id goes only to partners that know the field. For an older one the request begins
    // with the class id, so an extra number here would shift every later field.
    if ((c->GetPartnerVersion() >= kCursorQueryVersion && (r = c->PutData(&served, kTypeDWord, 1)) != 0) ||
        (r = c->PutData(&cls, kTypeClassId, 1)) != 0 ||
        (r = c->PutData(&queryClass, kTypeClassId, 1)) != 0 ||
        (r = c->PutData(&rate, kTypeDWord, 1)) != 0 || (r = c->PutData(lock, watch)) != 0 ||
        (r = PutChain(c, query)) != 0)
        return Drop(c, r);
    bool ended = false;
    // When ended is set the exchange is already over: r is handed back, and neither the references
    // nor EndReading are attempted.
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    // GetResults is an argument, so it has read the references before EndWith closes the reading.
    return EndWith(c, GetResults(c, result));
}

// Like Query, but the server searches a list of candidates instead of a cursor. The candidates are
// written between the lock and watch data and the query chain.
int OdRemoteBucket::SubQuery(OdLList& candidates, OdClassId& cls, OdQuery* query,
                             OdClassId& queryClass, OdLockSpec* lock, OdWatchSpec* watch,
                             OdVArray& result) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_SUB_QUERY, c, id);
    if (r != 0) return r;
    const uint32_t rate = PendingRate();
    // Taken once, because the number sent must equal the number of references the loop below
    // writes.
    const uint32_t count = candidates.GetCount();
    if ((r = c->PutData(&cls, kTypeClassId, 1)) != 0 ||
        (r = c->PutData(&queryClass, kTypeClassId, 1)) != 0 ||
        (r = c->PutData(&rate, kTypeDWord, 1)) != 0 || (r = c->PutData(lock, watch)) != 0 ||
        (r = c->PutData(&count, kTypeDWord, 1)) != 0)
        return Drop(c, r);
    for (uint32_t i = 0; i < count; ++i) {
        OdRef ref;
        if ((r = candidates.Get(i, &ref)) != 0 || (r = c->PutData(&ref, kTypeRef, 1)) != 0)
            return Drop(c, r);
    }
    if ((r = PutChain(c, query)) != 0) return Drop(c, r);
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    return EndWith(c, GetResults(c, result));
}

// Lets the server test the references of a list and then applies its verdicts to that same list.
// The tree argument is not used, and keep is not sent: it only decides how the reply is applied
// here.
int OdRemoteBucket::QRefQuery(OdQRefList* refs, const OdClassId& classId, OdQuery* query,
                              OdQTree*, OdLockSpec* lock, OdWatchSpec* watch,
                              unsigned short keep, short from, short to) {
    // The server rebuilds the query from its chain: without one there is nothing to send.
    if (!refs || !query) return kBadValue;
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_SUB_REF_QUERY, c, id);
    if (r != 0) return r;
    const uint32_t rate = PendingRate();
    const uint32_t count = refs->GetCount();
    if ((r = c->PutData(&classId, kTypeClassId, 1)) != 0 ||
        (r = c->PutData(&rate, kTypeDWord, 1)) != 0 || (r = c->PutData(lock, watch)) != 0 ||
        (r = c->PutData(&from, kTypeShort, 1)) != 0 || (r = c->PutData(&to, kTypeShort, 1)) != 0 ||
        (r = c->PutData(&count, kTypeDWord, 1)) != 0)
        return Drop(c, r);
    for (uint32_t i = 0; i < count; ++i) {
        OdQRef entry;
        if ((r = refs->Get(entry, static_cast<long>(i), static_cast<OdSeekMode>(0))) != 0 ||
            (r = c->PutData(&entry.ref, kTypeRef, 1)) != 0)
            return Drop(c, r);
    }
    if ((r = PutChain(c, query)) != 0) return Drop(c, r);
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    uint32_t returned = 0;
    r = c->GetData(&returned, kTypeDWord, 1);
    // Each returned mark belongs to one entry that was sent, so more marks than entries cannot be
    // matched to the list.
    if (r == 0 && returned > count) r = OdCOMM_ERR_LOST_DATA;
    // Walk the caller's list with the server's marks: a moved reference is replaced; with keep
    // the entry stays marked, otherwise a dropped entry leaves the list.
    uint32_t position = 0;
    // i counts the marks and position the place in the list; they part when an entry is deleted.
    // With entries A, B, C, keep 0 and B not matched, A moves position to 1, B is deleted and
    // position stays 1, and the third mark then meets C there.
    for (uint32_t i = 0; r == 0 && i < returned; ++i) {
        uint8_t flags = 0;
        if ((r = c->GetData(&flags, odremote::kTypeByte, 1)) != 0) break;
        OdQRef entry;
        if ((r = refs->Get(entry, static_cast<long>(position), static_cast<OdSeekMode>(0))) != 0)
            break;
        if (flags & OdQRef::MOVED) {
            // The new reference follows its flags in the reply, so it has to be read even if the
            // entry is deleted just below; otherwise the next flags would be read from the wrong
            // place.
            if ((r = c->GetData(&entry.ref, kTypeRef, 1)) != 0) break;
            refs->flags |= 0x1;
        }
        if (keep) {
            entry.mark = flags;
            r = refs->Put(entry);
            ++position;
        } else if (flags & OdQRef::NOT_MATCHED) {
            r = refs->Delete();
        } else {
            if (flags & OdQRef::MOVED) r = refs->Put(entry);
            ++position;
        }
    }
    return EndWith(c, r);
}

// Sets or clears the filter of a cursor that lives on the server. sortCount is always answered as
// 0. A position without a server cursor counts as success and sends nothing.
int OdRemoteBucket::SetFilter(OdPositionSpec* position, const OdClassId& setClass,
                              OdQuery* query, const OdClassId& queryClass,
                              unsigned short& sortCount, unsigned short flags) {
    sortCount = 0;
    if (PartnerVersion() < kCursorQueryVersion) return kNotAvailable;
    OdRemoteBucketCru* cursor = position ? position->cast2OdRemoteBucketCru() : nullptr;
    if (!cursor || cursor->ServerCursor() == 0) return 0;
    const uint32_t served = cursor->ServerCursor();
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_SET_FILTER, c, id);
    if (r != 0) return r;
    const uint32_t rate = PendingRate();
    if ((r = c->PutData(&served, kTypeDWord, 1)) != 0 ||
        (r = c->PutData(&setClass, kTypeClassId, 1)) != 0 ||
        (r = c->PutData(&queryClass, kTypeClassId, 1)) != 0 ||
        (r = c->PutData(&rate, kTypeDWord, 1)) != 0 || (r = c->PutData(&flags, kTypeWord, 1)) != 0 ||
        (r = PutChain(c, query)) != 0)
        return Drop(c, r);
    r = Finish(c, id);
    // The local flag changes only once the server has accepted the request; positive codes count
    // as accepted. A null query sends an empty chain and clears the flag.
    if (r >= 0) cursor->SetFilterFlag(query ? 1 : 0);
    return r;
}

// Shared by the class lock and unlock calls, which differ only in the service code. The request
// holds nothing but the lock and watch data.
int OdRemoteBucket::ClassLock(uint16_t code, OdLockSpec* lock, OdWatchSpec* watch) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(code, c, id);
    if (r != 0) return r;
    if ((r = c->PutData(lock, watch)) != 0) return Drop(c, r);
    return Finish(c, id);
}

int OdRemoteBucket::LockWatchClass(OdLockSpec* lock, OdWatchSpec* watch) {
    return ClassLock(OdSC_LOCK_WATCH_CLASS, lock, watch);
}

int OdRemoteBucket::UnLockWatchClass(OdLockSpec* lock, OdWatchSpec* watch) {
    return ClassLock(OdSC_UNLOCK_WATCH_CLASS, lock, watch);
}

int OdRemoteBucket::Convert(OdBucket* source) {
    if (!source) return kBadValue;
    // The source travels as the id the server serves it under.
    source->GetCommunication();
    // Read only after GetCommunication, which is called for its effect alone, as its result is
    // ignored.
    const uint32_t sourceId = source->GetServiceId();
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_CLASS_CONVERSION, c, id);
    if (r != 0) return r;
    const uint32_t rate = PendingRate();
    if ((r = c->PutData(&sourceId, kTypeDWord, 1)) != 0 || (r = c->PutData(&rate, kTypeDWord, 1)) != 0)
        return Drop(c, r);
    return Finish(c, id);
}

// Sends the list in the layout of PutFootPrints; the answer is a plain code and the caller's list
// is not changed here.
int OdRemoteBucket::FootPrint(OdFootPrintList& list) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_FOOT_PRINT, c, id);
    if (r != 0) return r;
    if ((r = PutFootPrints(c, list)) != 0) return Drop(c, r);
    return Finish(c, id);
}

// Partners below kCheckOutVersion are refused before a request is started. The reference goes
// first, then the block of PutCheckOut, where null specs become defaults.
int OdRemoteBucket::CheckOut(OdRef& ref, OdLockSpec* spec, OdCheckOutSpec* checkOut) {
    if (PartnerVersion() < kCheckOutVersion) return kNotAvailable;
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_CHECK_OUT, c, id);
    if (r != 0) return r;
    if ((r = c->PutData(&ref, kTypeRef, 1)) != 0 || (r = PutCheckOut(c, spec, checkOut)) != 0)
        return Drop(c, r);
    return Finish(c, id);
}

// Same version rule and closing block as CheckOut, but a whole list of old and new references
// takes the place of the single one.
int OdRemoteBucket::UnCheck(OdFootPrintList& list, OdLockSpec* spec, OdCheckOutSpec* checkIn) {
    if (PartnerVersion() < kCheckOutVersion) return kNotAvailable;
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_UNCHECK, c, id);
    if (r != 0) return r;
    if ((r = PutFootPrints(c, list)) != 0 || (r = PutCheckOut(c, spec, checkIn)) != 0)
        return Drop(c, r);
    return Finish(c, id);
}
