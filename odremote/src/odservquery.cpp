// The served bucket: queries, the cursor filter and the class-level operations.
#include <odremote/odremotebucket.h>

#include <odremote/odcommunication.h>
#include <odremote/odservicecodes.h>

#include "odadminwire.h"
#include "odbucketwire.h"

#include <odbasics/odvarray.h>
#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odfootprint.h>
#include <odcore/odlockspec.h>
#include <odcore/odmetahandle.h>
#include <odcore/odperslock.h>
#include <odcore/odqlist.h>
#include <odcore/odquery.h>

#include <memory>

using namespace odremote::adminwire;
using namespace odremote::bucketwire;
using odremote::kTypeChar;
using odremote::kTypeDateTime;
using odremote::kTypeDWord;
using odremote::kTypeShort;
using odremote::kTypeString;
using odremote::kTypeWord;

namespace {

// Sends a reply that holds nothing but the result code. The return value reports only whether the
// writing worked; the outcome of the operation travels in the reply.
int Answer(odremote::OdCommunication* c, int code) {
    const int r = c->StartWriting(nullptr, 0);
    return r != 0 ? r : c->WriteReply(code);
}

// A query chain read from a request: the first query against the class of the query, every
// further one against no class, each linked to the one before. Freed (sub-queries, then the
// first) inside section 4 of the database.
class QueryChain {
public:
    explicit QueryChain(OdBase* database) : database(database) {}
    // Also cleans up after a read that broke off halfway, because each query is linked in as soon
    // as it arrives. An empty chain returns without entering the section.
    ~QueryChain() {
        if (!first) return;
        CSChecker section("OdServBucket::FreeQuery", OdCSBuildQTree, database);
        first->FreeSubQueries();
        delete first;
    }
    // The chain owns its queries; a copy would delete the same first query a second time.
    QueryChain(const QueryChain&) = delete;
    QueryChain& operator=(const QueryChain&) = delete;

    // Reads until the end mark: 0, or the error that ended the reading.
    int Read(odremote::OdCommunication* c, const OdClassId& queryClass) {
        CSChecker section("OdServBucket::BuildQuery", OdCSBuildQTree, database);
        OdQuery* last = nullptr;
        for (;;) {
            OdQuery* next = nullptr;
            // With three queries on the wire, the first is built against queryClass and the second
            // and third against OdNoClassId, since last is null only on the first pass.
            const int r = c->GetDataQry(database, last ? &OdNoClassId : &queryClass, &next);
            // The end mark arrives as a return code but counts as success. If it comes at once,
            // First() stays null and the bucket is called without a query.
            if (r == kSeekAtEnd) return 0;
            if (r != 0) return r;
            if (last) last->SetNext(next);
            else first = next;
            last = next;
        }
    }
    OdQuery* First() const { return first; }

private:
    OdBase* database;
    OdQuery* first = nullptr;
};

// The pending rate of a query request becomes the served database's.
void UsePendingRate(OdBase* database, uint32_t rate) {
    // Without a database or an exception manager the rate is dropped and the request goes on.
    if (OdExcMgr* manager = database ? database->GetExcMgr() : nullptr)
        manager->SetPendingRate(rate);
}

int GetFootPrints(odremote::OdCommunication* c, OdFootPrintList& list) {
    uint32_t count = 0;
    int r = c->GetData(&count, kTypeDWord, 1);
    if (r != 0) return r;
    // Each entry holds two references of at least kSmallestRef bytes, so a count that the
    // request's length cannot hold is refused before the loop starts. Dividing the length, rather
    // than multiplying the count, keeps a huge count from overflowing the test.
    if (count > c->GetLength() / (2 * kSmallestRef)) return kHostileCount;
    for (uint32_t i = 0; i < count; ++i) {
        OdFootPrint footPrint;
        if ((r = c->GetData(&footPrint.oldRef, kTypeRef, 1)) != 0 ||
            (r = c->GetData(&footPrint.newRef, kTypeRef, 1)) != 0)
            return r;
        if ((r = list.Append(footPrint)) != 0) return r;
    }
    return 0;
}

// A lock specification of check-out: word mode, depth, char flag.
int GetCheckOutLock(odremote::OdCommunication* c, OdLockSpec& spec) {
    OdDepthMode depth = OdFLAT;
    char flag = 0;
    int r = c->GetData(&spec.mode, kTypeWord, 1);
    if (r == 0) r = c->GetDepthMode(depth);
    if (r == 0) r = c->GetData(&flag, kTypeChar, 1);
    if (r == 0) {
        // Depth and flag pass through locals and reach the specification only when all three reads
        // succeeded; the mode is read straight into it.
        spec.depth = depth;
        spec.persistent = static_cast<uint8_t>(flag);
    }
    return r;
}

// The fields must be read in the order they are sent: workspace, client name, name. The first
// failure stops the reading and is returned.
int GetCheckOutSpec(odremote::OdCommunication* c, OdCheckOutSpec& spec) {
    int r = c->GetData(&spec.workspaceId, kTypeDateTime, 1);
    if (r == 0) r = c->GetData(&spec.clientName, kTypeString, 1);
    if (r == 0) r = c->GetData(&spec.name, kTypeString, 1);
    return r;
}

// Writes the references of a result list (OdRef elements): count, then each.
int PutResults(odremote::OdCommunication* c, OdLList& list) {
    // The count goes out ahead of the references, so an error in the loop leaves the reply
    // incomplete. Callers must then return the error instead of adding a result code.
    const uint32_t count = list.GetCount();
    int r = c->PutData(&count, kTypeDWord, 1);
    for (uint32_t i = 0; r == 0 && i < count; ++i) {
        OdRef ref;
        if ((r = list.Get(i, &ref)) != 0) break;
        r = c->PutData(&ref, kTypeRef, 1);
    }
    return r;
}

}  // namespace

// Serves both the plain query and, with sub set, the query over a list of candidates sent by the
// client. The return value covers reading and writing the request, while result carries the
// outcome of the query and is also sent to the client.
int OdServBucket::Query(odremote::OdCommunication* c, bool sub, int& result) {
    OdBase* base = bucket->GetDatabase();
    // The cursor id is on the wire only for plain queries from partners of this version or later.
    // Reading it from an older partner would shift every field that follows.
    const bool withCursor = !sub && c->GetPartnerVersion() >= kCursorQueryVersion;
    uint32_t cursorId = 0;
    OdClassId first, second;
    uint32_t rate = 0;
    OdLockSpec lockSpec;
    OdWatchSpec watchSpec;
    // GetData receives the addresses of these pointers and may change them, so the pointers, not
    // the local specifications, are what the bucket gets.
    OdLockSpec* lock = &lockSpec;
    OdWatchSpec* watch = &watchSpec;
    int r = 0;
    if (withCursor) r = c->GetData(&cursorId, kTypeDWord, 1);
    if (r == 0) r = c->GetData(&first, kTypeClassId, 1);
    if (r == 0) r = c->GetData(&second, kTypeClassId, 1);
    if (r == 0) r = c->GetData(&rate, kTypeDWord, 1);
    if (r == 0) r = c->GetData(&lock, &watch);
    int error = 0;
    std::unique_ptr<OdLList> candidates;
    if (r == 0 && sub) {
        uint32_t count = 0;
        r = c->GetData(&count, kTypeDWord, 1);
        // Same guard as for foot prints, with one reference per entry.
        if (r == 0 && count > c->GetLength() / kSmallestRef) r = kHostileCount;
        // Created only for a sub-query, the one case in which the list is dereferenced below.
        if (r == 0) candidates = std::make_unique<OdLList>(sizeof(OdRef), 10, &error);
        for (uint32_t i = 0; r == 0 && i < count; ++i) {
            OdRef ref;
            r = c->GetData(&ref, kTypeRef, 1);
            // Inserting at the current count appends, which keeps the candidates in the order
            // sent.
            if (r == 0) r = candidates->Insert(candidates->GetCount(), &ref);
        }
    }
    if (r != 0) return r;
    UsePendingRate(base, rate);
    // Lives until the function returns, so the queries outlast the bucket call that uses them.
    QueryChain chain(base);
    // A chain that cannot be rebuilt ends the request without a reply.
    if ((r = chain.Read(c, second)) != 0) return r;
    // Only a negative value is a failure here; a positive one lets the request continue.
    if ((r = c->EndReading()) < 0) return r;
    OdLList found(sizeof(OdRef), sub ? 10 : 20, &error);
    OdPositionSpec* cursor = nullptr;
    result = 0;
    // Id 0 means no cursor, and the bucket then gets a null pointer. If a given id cannot be
    // found, the query is skipped but the client still gets a full reply: an empty result list and
    // the error code.
    if (withCursor && cursorId != 0) result = FindCursor(c, cursorId, cursor);
    if (result == 0) {
        result = sub ? bucket->SubQuery(*candidates, first, chain.First(), second, lock, watch, found)
                     : bucket->Query(cursor, first, chain.First(), second, lock, watch, found);
    }
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    if ((r = PutResults(c, found)) != 0) return r;
    return c->WriteReply(result);
}

// Runs a query over references supplied by the client and reports back on each entry of the list,
// instead of returning a separate result list.
int OdServBucket::SubRefQuery(odremote::OdCommunication* c, int& result) {
    OdBase* base = bucket->GetDatabase();
    OdClassId classId;
    uint32_t rate = 0;
    OdLockSpec lockSpec;
    OdWatchSpec watchSpec;
    OdLockSpec* lock = &lockSpec;
    OdWatchSpec* watch = &watchSpec;
    int16_t from = 0, to = 0;
    uint32_t count = 0;
    int r = c->GetData(&classId, kTypeClassId, 1);
    if (r == 0) r = c->GetData(&rate, kTypeDWord, 1);
    if (r == 0) r = c->GetData(&lock, &watch);
    if (r == 0) r = c->GetData(&from, kTypeShort, 1);
    if (r == 0) r = c->GetData(&to, kTypeShort, 1);
    if (r == 0) r = c->GetData(&count, kTypeDWord, 1);
    // Checked before the count is cast to int and used to size the list.
    if (r == 0 && count > c->GetLength() / kSmallestRef) r = kHostileCount;
    if (r != 0) return r;
    OdQRefList list(static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i) {
        OdQRef entry;
        if ((r = c->GetData(&entry.ref, kTypeRef, 1)) != 0) return r;
        if ((r = list.Append(entry)) != 0) return r;
    }
    UsePendingRate(base, rate);
    QueryChain chain(base);
    if ((r = chain.Read(c, classId)) != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    result = bucket->QRefQuery(&list, classId, chain.First(), nullptr, lock, watch, 1, from, to);
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    // Taken from the list after the query has worked on it, not from the count in the request, so
    // the number sent matches the entries that follow.
    const uint32_t entries = list.GetCount();
    if ((r = c->PutData(&entries, kTypeDWord, 1)) != 0) return r;
    for (uint32_t i = 0; i < entries; ++i) {
        OdQRef entry;
        if ((r = list.Get(entry, static_cast<long>(i), static_cast<OdSeekMode>(0))) != 0) return r;
        const uint8_t flags = entry.mark;
        if ((r = c->PutData(&flags, odremote::kTypeByte, 1)) != 0) return r;
        // The reference follows its flags only when MOVED is set, so the receiver must test each
        // flags byte before reading on. For three entries with only the second moved, the reply is
        // 3, flags, flags, reference, flags, result code.
        if ((flags & OdQRef::MOVED) && (r = c->PutData(&entry.ref, kTypeRef, 1)) != 0) return r;
    }
    return c->WriteReply(result);
}

// Sets a query chain as the filter of an existing cursor. Unlike Query, it looks up the cursor id
// even when it is 0, because a filter needs a cursor to act on.
int OdServBucket::SetFilter(odremote::OdCommunication* c, int& result) {
    OdBase* base = bucket->GetDatabase();
    uint32_t cursorId = 0;
    OdClassId first, second;
    uint32_t rate = 0;
    uint16_t flags = 0;
    int r = c->GetData(&cursorId, kTypeDWord, 1);
    if (r == 0) r = c->GetData(&first, kTypeClassId, 1);
    if (r == 0) r = c->GetData(&second, kTypeClassId, 1);
    if (r == 0) r = c->GetData(&rate, kTypeDWord, 1);
    if (r == 0) r = c->GetData(&flags, kTypeWord, 1);
    if (r != 0) return r;
    UsePendingRate(base, rate);
    QueryChain chain(base);
    if ((r = chain.Read(c, second)) != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    OdPositionSpec* cursor = nullptr;
    result = FindCursor(c, cursorId, cursor);
    // An unknown cursor skips the bucket call, and its error code becomes the reply.
    if (result == 0) {
        MTXChecker hold("OdServBucket::SetFilter", 0, base);
        unsigned short sortCount = 0;
        result = bucket->SetFilter(cursor, first, chain.First(), second, sortCount, flags);
    }
    return Answer(c, result);
}

// One handler for both directions: the request has the same layout, and lock alone decides whether
// the class is locked and watched or released.
int OdServBucket::LockWatch(odremote::OdCommunication* c, bool lock, int& result) {
    OdLockSpec lockSpec;
    OdWatchSpec watchSpec;
    OdLockSpec* lockPtr = &lockSpec;
    OdWatchSpec* watchPtr = &watchSpec;
    int r = c->GetData(&lockPtr, &watchPtr);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    {
        // The hold is confined to this block, so it ends before Answer writes to the client. The
        // handlers below follow the same pattern.
        MTXChecker hold(lock ? "OdServBucket::LockWatch" : "OdServBucket::UnLockWatch", 1,
                        bucket->GetDatabase());
        result = lock ? bucket->LockWatchClass(lockPtr, watchPtr)
                      : bucket->UnLockWatchClass(lockPtr, watchPtr);
    }
    return Answer(c, result);
}

// The source bucket is named by a service id, which is resolved through the connection only after
// the request has been read to its end.
int OdServBucket::Convert(odremote::OdCommunication* c, int& result) {
    uint32_t sourceId = 0;
    uint32_t rate = 0;
    int r = c->GetData(&sourceId, kTypeDWord, 1);
    if (r == 0) r = c->GetData(&rate, kTypeDWord, 1);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    UsePendingRate(bucket->GetDatabase(), rate);
    OdComReg* object = nullptr;
    result = c->GetService(sourceId, object);
    auto* source = dynamic_cast<OdBucket*>(object);
    // The cast gives null both for a failed look-up and for an object that is not a bucket.
    // Testing result first keeps the look-up's own error, and kNotAvailable covers the second
    // case.
    if (result == 0 && !source) result = kNotAvailable;
    if (result == 0) {
        MTXChecker hold("OdServBucket::Convert", 1, bucket->GetDatabase());
        result = bucket->Convert(source);
    }
    return Answer(c, result);
}

// The whole list is read and checked before the bucket sees it, so a broken request changes
// nothing there.
int OdServBucket::FootPrint(odremote::OdCommunication* c, int& result) {
    OdFootPrintList list;
    int r = GetFootPrints(c, list);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    {
        MTXChecker hold("OdServBucket::FootPrint", 1, bucket->GetDatabase());
        result = bucket->FootPrint(list);
    }
    return Answer(c, result);
}

// Reads the reference, then the lock, then the check-out details; the order is fixed by the wire
// format.
int OdServBucket::CheckOut(odremote::OdCommunication* c, int& result) {
    OdRef ref;
    OdLockSpec spec;
    OdCheckOutSpec checkOut;
    int r = c->GetData(&ref, kTypeRef, 1);
    if (r == 0) r = GetCheckOutLock(c, spec);
    if (r == 0) r = GetCheckOutSpec(c, checkOut);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    {
        MTXChecker hold("OdServBucket::CheckOut", 1, bucket->GetDatabase());
        result = bucket->CheckOut(ref, &spec, &checkOut);
    }
    return Answer(c, result);
}

// Counterpart of CheckOut: it takes a list of old and new reference pairs in place of a single
// reference, then the same lock and detail fields, read by the same helpers. A change to those
// helpers therefore alters both requests.
int OdServBucket::UnCheck(odremote::OdCommunication* c, int& result) {
    OdFootPrintList list;
    OdLockSpec spec;
    OdCheckOutSpec checkIn;
    int r = GetFootPrints(c, list);
    if (r == 0) r = GetCheckOutLock(c, spec);
    if (r == 0) r = GetCheckOutSpec(c, checkIn);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    {
        MTXChecker hold("OdServBucket::UnCheck", 1, bucket->GetDatabase());
        result = bucket->UnCheck(list, &spec, &checkIn);
    }
    return Answer(c, result);
}
