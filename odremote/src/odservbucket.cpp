// The served bucket: the handlers of the bucket requests on the server.
#include <odremote/odremotebucket.h>

#include <odremote/odclient.h>
#include <odremote/odcommunication.h>
#include <odremote/odmainserver.h>
#include <odremote/odservicecodes.h>

#include "odadminwire.h"
#include "odbucketwire.h"

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odchecker.h>
#include <odcore/odindexstream.h>
#include <odcore/odlockspec.h>
#include <odcore/odmgr.h>
#include <odremote/oddbmgr.h>
#include <odbasics/odstream.h>
#include <odcore/odsrchspec.h>
#include <odcore/odtransaction.h>
#include <odstore/transact.h>
#include <odtypes/odtypemgr.h>

#include <memory>
#include <vector>

using namespace odremote::adminwire;
using namespace odremote::bucketwire;
using odremote::kTypeChar;
using odremote::kTypeDWord;
using odremote::kTypeShort;
using odremote::kTypeString;
using odremote::kTypeWord;

namespace {

// CreateCru answers this code when the bucket returns no cursor for an index number of 0 or below.
constexpr int kNoCursor = -2039;
// Get answers this code when the database has no object manager, or when no cache buffer could be
// registered for the requested object.
constexpr int kNotStored = -2017;

// Returns null in three cases: the thread has no process cell, the cell is empty, or the process
// in it is not an OdClient, which the dynamic_cast finds out. Callers have to test the result.
OdClient* CurrentClient() {
    OdProcess** cell = OdGetCurrentProcess();
    return cell ? dynamic_cast<OdClient*>(*cell) : nullptr;
}

// Without a server context the level is 0, so every trace guarded by a "greater than" test stays
// silent.
int16_t Verbose() {
    odremote::OdMainServer* server = odremote::OdMainServer::GetOdMainServerContext();
    return server ? server->GetVerbose() : 0;
}

// Both values are passed on every call, so a format has to name a long first and may then name an
// int. Nothing is printed when the server or its console is absent.
void Console(const char* format, long value, int result = 0) {
    odremote::OdMainServer* server = odremote::OdMainServer::GetOdMainServerContext();
    if (server && server->Console()) server->Console()->printf(format, value, result);
}

// The per-thread reference array.
thread_local std::vector<OdRef> threadReferences;

// The answer of a request without reply fields.
int Answer(odremote::OdCommunication* c, int code) {
    // A failed start is returned as it is and WriteReply is not reached. The code itself travels
    // as the reply's result, so a request that failed in the bucket still counts as answered here.
    const int r = c->StartWriting(nullptr, 0);
    return r != 0 ? r : c->WriteReply(code);
}

// Search key components read from a request; the values are the type manager's and go with it.
class ReadKeys {
public:
    // The type manager is borrowed, not owned. It has to outlive this object, because the
    // destructor releases the values through it.
    explicit ReadKeys(const OdTypeMgr* typeMgr) : typeMgr(typeMgr) {}
    // Runs on every way out of a handler, including a message that broke off halfway, so the
    // handlers need no release code of their own. Empty components hold no value and are skipped.
    ~ReadKeys() {
        for (OdSrchSpec& spec : specs)
            if (spec.value) typeMgr->Delete(spec.typeId, spec.value, spec.count);
    }
    // A copy would hold the same value pointers, and both destructors would then delete them.
    ReadKeys(const ReadKeys&) = delete;
    ReadKeys& operator=(const ReadKeys&) = delete;

    // Appends number components read from the message.
    int Read(odremote::OdCommunication* c, uint32_t number) {
        // The count comes from the message, so it is held against the body length before anything
        // is allocated for it. A body cannot hold more components than its length divided by the
        // smallest component.
        if (number > c->GetLength() / kSmallestComponent) return kHostileCount;
        // New components go behind those already read, which lets Lookup collect several criteria
        // in one object. The resize may move the array, so pointers taken from At before a further
        // Read are no longer valid.
        const size_t first = specs.size();
        specs.resize(first + number);
        for (uint32_t i = 0; i < number; ++i) {
            OdSrchSpec& spec = specs[first + i];
            uint8_t type = 0;
            uint32_t count = 0;
            int r = c->GetData(&type, odremote::kTypeByte, 1);
            if (r == 0) r = c->GetData(&count, kTypeDWord, 1);
            if (r != 0) return r;
            // The entry stays in the array without a value, so the components after it keep their
            // positions in the key.
            if (type == kEmptyComponent) continue;  // an empty component: no value
            if (!OdTypeMgr::IsValidType(static_cast<char>(type))) return kBadValue;
            // Every value takes at least one byte of the body.
            if (count == 0 || count > c->GetLength()) return kHostileCount;
            // Type and count are set before the value is created, because the destructor passes
            // both to Delete. If the GetData below fails, the half-read value is therefore still
            // released correctly.
            spec.typeId = static_cast<char>(type);
            spec.count = count;
            spec.value = typeMgr->Create(spec.typeId, count);
            if (!spec.value) return kOutOfMemory;
            if ((r = c->GetData(spec.value, spec.typeId, count)) != 0) return r;
        }
        return 0;
    }
    // Returns null when nothing was read. Otherwise first may equal Size(), which gives the end of
    // the array; that is valid only for a criterion with no components.
    OdSrchSpec* At(size_t first) { return specs.empty() ? nullptr : specs.data() + first; }
    size_t Size() const { return specs.size(); }

private:
    const OdTypeMgr* typeMgr;
    std::vector<OdSrchSpec> specs;
};

}  // namespace

// Hands out the calling thread's array with room for at least count references. The array only
// grows: after a call for 5, a call for 3 gets the same array with its old contents, and a call
// for 8 makes a new one. The pointer is valid until a larger request on the same thread, and the
// caller must not free it.
OdRef* OdServBucket::ThreadReferences(uint32_t count) {
    if (threadReferences.size() < count) {
        // Clearing first means the old references are not carried over when the array is enlarged;
        // all entries then start as default references.
        threadReferences.clear();
        threadReferences.resize(count);
    }
    return threadReferences.data();
}

OdServBucket::~OdServBucket() = default;

// Runs op inside a transaction, so that a negative result undoes its work. With a client
// transaction open, op gets a nested level of it; otherwise it runs in the database's internal
// transaction, with the admin's session collection around it. Negative codes mean failure
// throughout. The op has to be a plain function, so its arguments travel through context.
int OdServerWrite(OdBase* base, uint16_t clientVersion, int (*op)(void*), void* context) {
    if (!base) return OdERR_BUCKET_ILLEGAL_CALL;
    OdTransaction* current = base->CurrentTransaction();
    if (current && current->GetLevel() > 0) {
        // Clients older than kServerTransactionVersion get no nested level: op runs directly in
        // the transaction they already have open, and its result is returned unchanged.
        if (clientVersion < kServerTransactionVersion) return op(context);
        int r = current->Begin();
        if (r < 0) return r;
        r = op(context);
        if (r < 0) {
            current->Abort();
            return r;
        }
        // A result of 0 or above commits. If op gives 3 and the commit succeeds, 3 is returned; if
        // the commit gives a negative code, that code replaces it.
        const int committed = current->Commit();
        return committed < 0 ? committed : r;
    }
    TransactionManager* internal = base->InternalTransaction();
    OdAdmin* admin = base->GetAdmin();
    // Without an internal transaction or an admin object there is nothing to bracket the call
    // with, so op runs on its own.
    if (!internal || !admin) return op(context);
    int r = internal->Begin(0);
    if (r < 0) return r;
    // Collecting starts only after the transaction has begun, so the early return above leaves no
    // collection open. From here on every path ends it once, with Cancel after a failure or End
    // after the commit.
    admin->BeginSessionCollect();
    r = op(context);
    if (r < 0) {
        internal->Abort(0);
        admin->CancelSessionCollect();
        return r;
    }
    const int committed = internal->Commit(0);
    // The collected session data is dropped when the commit fails, just as when op fails. The
    // commit's code is mapped before it goes to the caller; a code from op is returned as it is.
    if (committed < 0) {
        admin->CancelSessionCollect();
        return base->MapOperationalErrorCodes(committed);
    }
    admin->EndSessionCollect();
    return 0;
}

// Dispatches one request by its service code. Two outcomes are kept apart: the return value tells
// whether the message could be read and answered, while result carries the code of the bucket
// operation, which the handlers also write into the reply. A missing communication, a missing
// bucket and an unknown service code all return kNotAvailable without a reply from here.
int OdServBucket::Serve(odremote::OdCommunication* c, int& result) {
    // SearchIndex depends on this reset: it reads result before assigning it, to see whether the
    // key was accepted.
    result = 0;
    if (!c || !bucket) return kNotAvailable;
    switch (c->Servicecode()) {
        case OdSC_OPEN_INDEX_FILE: return OpenIndexFile(c, result);
        case OdSC_OPEN_INDEX_TREE: return OpenIndexTree(c, result);
        case OdSC_SEEK_RD: return SeekRd(c, result);
        case OdSC_STORE: return Store(c, result);
        case OdSC_DELETE: return Delete(c, result);
        case OdSC_QUERY: return Query(c, false, result);
        case OdSC_SUB_QUERY: return Query(c, true, result);
        case OdSC_REFRESH_REF: return RefreshRef(c, result);
        case OdSC_SEEK_GET: return SeekGet(c, result);
        case OdSC_GET: return Get(c, result);
        case OdSC_INSERT_INDEX: return IndexStreams(c, true, result);
        case OdSC_DELETE_INDEX: return IndexStreams(c, false, result);
        case OdSC_CRU_CREATE: return CreateCru(c, result);
        case OdSC_CRU_DELETE: return DeleteCru(c, result);
        case OdSC_GET_NUM: return GetNum(c, result);
        case OdSC_SEARCH_GET: return SearchGet(c, result);
        case OdSC_SEARCH_INDEX: return SearchIndex(c, result);
        case OdSC_SUB_REF_QUERY: return SubRefQuery(c, result);
        case OdSC_LOCK_WATCH_CLASS: return LockWatch(c, true, result);
        case OdSC_UNLOCK_WATCH_CLASS: return LockWatch(c, false, result);
        case OdSC_SET_FILTER: return SetFilter(c, result);
        case OdSC_LOOKUP: return Lookup(c, result);
        case OdSC_CLASS_CONVERSION: return Convert(c, result);
        case OdSC_FOOT_PRINT: return FootPrint(c, result);
        case OdSC_CHECK_OUT: return CheckOut(c, result);
        case OdSC_UNCHECK: return UnCheck(c, result);
        default: return kNotAvailable;
    }
}

// Turns a cursor id from a message into a cursor of this bucket. On any failure cursor stays null
// and the code is nonzero, so handlers must test the code before they use the pointer. A cursor
// with no bucket set is accepted; one that belongs to a different bucket is not.
int OdServBucket::FindCursor(odremote::OdCommunication* c, uint32_t id, OdPositionSpec*& cursor) {
    cursor = nullptr;
    OdComReg* object = nullptr;
    const int r = c->GetService(id, object);
    if (r != 0) return r;
    // The id could name a registered object of another kind, so the service kind is checked before
    // the cast.
    if (!object || object->GetServiceKind() != OdSERVICE_BUCKET_CRU) return kNotAvailable;
    auto* local = dynamic_cast<OdLocalBucketCru*>(object);
    // Another bucket's cursor is not this bucket's to move.
    if (!local || (local->bucket && local->bucket != bucket)) return kNotAvailable;
    cursor = local;
    return 0;
}

// Empties ship into the reply, writing object id, class number and record image for each entry.
// After a write error the loop goes on without writing, so that every remaining image is still
// taken out and released; the first error is what is returned. If skip is given, the first image
// with that object id is left out.
int OdServBucket::PutPrefetched(odremote::OdCommunication* c, OdPCBufCollection& ship,
                                const OdObjId* skip) {
    OdBase* base = bucket->GetDatabase();
    OdMgr* manager = base ? base->GetMgr() : nullptr;
    OdBufferCollection* cache = manager ? manager->GetBuffers() : nullptr;
    int r = 0;
    for (;;) {
        // A new buffer is made for each round, so the image of the round before is released before
        // the next one is taken.
        OdPersClassBuffer shipped(cache, 0, base ? base->GetTypeMgr() : nullptr);
        if (ship.Get_Del(shipped) != 0) break;  // -2005: the end of the collection
        if (r != 0) continue;                   // the rest is only released
        OdRecordHeader header;
        shipped.ReadHeader(header);
        const OdObjId id = header.GetRef().GetObjId();
        if (skip && id.GetLow() == skip->GetLow() && id.GetHigh() == skip->GetHigh()) {
            // Only one image is skipped. Clearing the pointer also saves the comparison for the
            // rest of the collection.
            skip = nullptr;
            continue;
        }
        // A record that cannot be given in the newest version is left out: the client's own
        // Get of it then answers the error.
        if (ToNewestVersion(base, shipped) != 0) continue;
        const int16_t classNumber = static_cast<int16_t>(header.classNumber);
        if ((r = c->PutData(&id, kTypeObjId, 1)) == 0 &&
            (r = c->PutData(&classNumber, kTypeShort, 1)) == 0)
            r = c->PutDataBuf(&shipped);
    }
    return r;
}

// ---- indexes ----------------------------------------------------------------------------------------

int OdServBucket::OpenIndexFile(odremote::OdCommunication* c, int& result) {
    uint8_t flag = 0;
    int r = c->GetData(&flag, odremote::kTypeByte, 1);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    {
        // The block ends the section before the reply is written, so it is not held while data
        // goes to the client. The other handlers scope their locks in the same way.
        CSChecker section("OdServBucket::OpenIndexFile", OdCSLBucketIndex, bucket->GetDatabase());
        // An extent opened already stays as it is: opening it again would put a second index
        // spec in place of the first and lose it.
        result = bucket->IsIndexOpened(OdEXTENT_INDEX) ? 0 : bucket->OpenIndexes();
    }
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    // Older clients read a word and a short ahead of the result code, so both are sent with fixed
    // values to keep their reading in step.
    if (c->GetPartnerVersion() < kIndexFileReplyVersion) {
        const uint16_t word = 0;
        const int16_t none = -1;
        if ((r = c->PutData(&word, kTypeWord, 1)) != 0 || (r = c->PutData(&none, kTypeShort, 1)) != 0)
            return r;
    }
    return c->WriteReply(result);
}

int OdServBucket::OpenIndexTree(odremote::OdCommunication* c, int& result) {
    OdString member;
    OdString indexName;
    uint8_t flag = 0;
    int r = c->GetData(&member, kTypeString, 1);
    if (r == 0) r = c->GetData(&flag, odremote::kTypeByte, 1);
    // Older clients do not send an index name. It then stays empty and is passed to the lookup
    // that way.
    if (r == 0 && c->GetPartnerVersion() >= kIndexNameVersion)
        r = c->GetData(&indexName, kTypeString, 1);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    int16_t id = -1;
    uint16_t word = 0;
    {
        CSChecker section("OdServBucket::OpenIndexTree", OdCSLBucketIndex, bucket->GetDatabase());
        // The id sent back is -1 unless the lookup sets it.
        short found = -1;
        result = bucket->GetLogicalIndexId(member, indexName, found);
        id = found;
        // Taken in the same section as the index id, so both values belong to the same state of
        // the bucket.
        word = static_cast<uint16_t>(bucket->SyncCru());
    }
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    if ((r = c->PutData(&id, kTypeShort, 1)) != 0) return r;
    // The word is part of the reply only if the client asked for it with flag 1. Sending it
    // otherwise would shift the result code behind it.
    if (flag == 1 && (r = c->PutData(&word, kTypeWord, 1)) != 0) return r;
    return c->WriteReply(result);
}

int OdServBucket::IndexStreams(odremote::OdCommunication* c, bool insert, int& result) {
    int16_t id = 0;
    OdIndexDataStream* keys = nullptr;
    OdIndexDataStream* data = nullptr;
    int r = c->GetData(&id, kTypeShort, 1);
    if (r == 0) r = c->GetDataStream(&keys);
    if (r == 0) r = c->GetDataStream(&data);
    // Both streams get an owner before r is tested. If the second stream fails to arrive, the
    // first one is still deleted.
    std::unique_ptr<OdIndexDataStream> ownKeys(keys);
    std::unique_ptr<OdIndexDataStream> ownData(data);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    // Data is needed in both cases, keys only for an insert: InsertIndex takes the keys by
    // reference, while DeleteIndex takes a pointer that may be null. The error goes into the
    // reply, since the message itself was read in full.
    if (!data || (insert && !keys)) {
        result = kBadValue;
    } else {
        // The second argument is 1 here, as in Store and Delete, while handlers such as SeekGet
        // and Get pass 0.
        MTXChecker lock(insert ? "OdServBucket::InsertIndex" : "OdServBucket::DeleteIndex", 1,
                        bucket->GetDatabase());
        result = insert ? bucket->InsertIndex(id, *keys, *data) : bucket->DeleteIndex(id, keys, *data);
    }
    return Answer(c, result);
}

// ---- cursors ----------------------------------------------------------------------------------------

int OdServBucket::CreateCru(odremote::OdCommunication* c, int& result) {
    int16_t index = 0;
    int r = c->GetData(&index, kTypeShort, 1);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    uint32_t id = 0;
    {
        MTXChecker lock("OdServBucket::CreateCRU", 0, bucket->GetDatabase());
        OdPositionSpec* cursor = bucket->CreateCru(index);
        if (cursor) id = cursor->GetServiceId();
        // A missing cursor is an error only for index numbers of 0 or below. With index 3 and no
        // cursor the client gets id 0 and code 0; with index 0 it gets id 0 and code -2039.
        result = (!cursor && index <= 0) ? kNoCursor : 0;
    }
    // Id 0 means that there is no cursor, so nothing is handed to the client object.
    if (id != 0)
        if (OdClient* client = CurrentClient()) client->Give(id);
    if (Verbose() > 9) Console("    CreateCru( 0x%lx ) -> %d ", static_cast<long>(id), result);
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    if ((r = c->PutData(&id, kTypeDWord, 1)) != 0) return r;
    return c->WriteReply(result);
}

int OdServBucket::DeleteCru(odremote::OdCommunication* c, int& result) {
    uint32_t id = 0;
    int r = c->GetData(&id, kTypeDWord, 1);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    if (Verbose() > 9) Console("    DeleteCRU( 0x%lx ) ", static_cast<long>(id));
    OdPositionSpec* cursor = nullptr;
    // An unknown id is not a transport error. The code is kept in result and goes out with the
    // answer, if there is one.
    result = FindCursor(c, id, cursor);
    if (result != 0) {
        if (Verbose() > 9)
            Console("    DeleteCRU: CRUid = 0x%lx not available ", static_cast<long>(id));
    } else {
        MTXChecker lock("OdServBucket::DeleteCRU", 0, bucket->GetDatabase());
        result = bucket->DeleteCru(cursor);
    }
    // Some clients do not wait for an answer to this request, and writing one would put their next
    // reply out of step. The result still reaches the caller of Serve.
    return ForgetsAnswered(c) ? Answer(c, result) : 0;
}

int OdServBucket::GetNum(odremote::OdCommunication* c, int& result) {
    int16_t index = 0;
    int r = c->GetData(&index, kTypeShort, 1);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    int32_t number = 0;
    {
        MTXChecker lock("OdServBucket::GetNum", 0, bucket->GetDatabase());
        number = bucket->GetNum(index);
    }
    // The number travels in its own field, so the result code is 0 whatever GetNum gave. A
    // negative number keeps its bits in the cast: -1 is sent as 4294967295.
    result = 0;
    const uint32_t count = static_cast<uint32_t>(number);
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    if ((r = c->PutData(&count, kTypeDWord, 1)) != 0) return r;
    return c->WriteReply(result);
}

// Moves a cursor and returns the reference found there, with the key as well if the client wants
// it. keySize is the size of the client's key buffer, and 0 means that no key is wanted and no key
// fields are sent.
int OdServBucket::SeekRd(odremote::OdCommunication* c, int& result) {
    uint32_t cursorId = 0;
    int32_t position = 0;
    uint16_t mode = 0;
    uint32_t keySize = 0;
    char flag = 0;
    int r = c->GetData(&cursorId, kTypeDWord, 1);
    if (r == 0) r = c->GetData(&position, kTypeLong, 1);
    if (r == 0) r = GetSeekMode(c, mode);
    if (r == 0) r = c->GetData(&keySize, kTypeDWord, 1);
    if (r == 0) r = c->GetData(&flag, kTypeChar, 1);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    OdPositionSpec* cursor = nullptr;
    OdRef ref;
    std::vector<unsigned char> key;
    uint32_t keyLength = 0;
    result = FindCursor(c, cursorId, cursor);
    if (result == 0) {
        MTXChecker lock("OdServBucket::SeekRd", 0, bucket->GetDatabase());
        if (keySize != 0) {
            auto* local = cursor->cast2OdLocalBucketCru();
            // The buffer is sized by the longest key of the cursor's own index, not by the
            // client's keySize, so the size named in the message does not decide how much is
            // allocated or written here.
            const short longest = bucket->GetMaxKeyLength(local ? local->logicalIndexId : OdEXTENT_INDEX);
            key.resize(KeyBufferSize(longest));
            // Goes in as the capacity of the buffer; SeekRead gets its address and can set the
            // actual key length.
            keyLength = static_cast<uint32_t>(key.size());
        }
        result = bucket->SeekRead(cursor, position, static_cast<short>(mode), ref,
                                  keySize != 0 ? &keyLength : nullptr,
                                  keySize != 0 ? key.data() : nullptr, flag);
    }
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    if ((r = c->PutData(&ref, kTypeRef, 1)) != 0) return r;
    if (keySize != 0) {
        // Never more than the client's buffer nor the server's own.
        uint32_t sent = result == 0 ? keyLength : 0;
        // With a key of 24 bytes and a client buffer of 16, the first 16 bytes are sent. After a
        // failed seek the length is 0 and no bytes follow.
        if (sent > keySize) sent = keySize;
        if (sent > key.size()) sent = static_cast<uint32_t>(key.size());
        if ((r = c->PutData(&sent, kTypeDWord, 1)) != 0 ||
            (sent > 0 && (r = c->PutBytes(key.data(), sent)) != 0))
            return r;
    }
    return c->WriteReply(result);
}

// Moves a cursor and returns up to asked references, followed by the record images gathered in
// ship. Clients older than kCountVersion neither send nor receive a count; they ask for one
// reference and always get exactly one.
int OdServBucket::SeekGet(odremote::OdCommunication* c, int& result) {
    uint32_t cursorId = 0;
    int32_t position = 0;
    uint16_t mode = 0;
    int16_t asked = 1;
    OdLockSpec lockSpec;
    OdWatchSpec watchSpec;
    OdLockSpec* lock = &lockSpec;
    OdWatchSpec* watch = &watchSpec;
    int r = c->GetData(&cursorId, kTypeDWord, 1);
    if (r == 0) r = c->GetData(&position, kTypeLong, 1);
    if (r == 0) r = GetSeekMode(c, mode);
    if (r == 0 && c->GetPartnerVersion() >= kCountVersion) r = c->GetData(&asked, kTypeShort, 1);
    // The addresses of the pointers are passed, so the call can change where they point. The code
    // below therefore uses lock and watch, not the two local specs.
    if (r == 0) r = c->GetData(&lock, &watch);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    // A count of 0 or a negative one is treated as 1, so refs and ship always have room for an
    // entry.
    if (asked < 1) asked = 1;
    OdRef single;
    OdRef* refs = asked > 1 ? ThreadReferences(static_cast<uint32_t>(asked)) : &single;
    OdPositionSpec* cursor = nullptr;
    OdPCBufCollection ship(static_cast<short>(asked));
    short count = asked;
    result = FindCursor(c, cursorId, cursor);
    if (result == 0) {
        MTXChecker hold("OdServBucket::SeekGet", 0, bucket->GetDatabase());
        result = bucket->SeekGet(cursor, position, static_cast<short>(mode), count, refs, lock,
                                 watch, &ship);
    }
    // On a failure no references are reported. The next line caps the count at asked, because refs
    // has no more entries than were requested.
    if (result < 0 || count < 0) count = 0;
    if (count > asked) count = asked;
    if ((r = c->StartWriting(nullptr, 0)) == 0) {
        if (c->GetPartnerVersion() >= kCountVersion) {
            r = c->PutData(&count, kTypeShort, 1);
            if (r == 0 && count > 0) r = c->PutData(refs, kTypeRef, static_cast<uint32_t>(count));
        } else {
            r = c->PutData(refs, kTypeRef, 1);
        }
    }
    // The collection is emptied on both branches. After a write error the return value of the
    // second call is dropped, so that the first error is the one returned.
    if (r == 0) r = PutPrefetched(c, ship, nullptr);
    else PutPrefetched(c, ship, nullptr);  // releases the images
    if (r != 0) return r;
    return c->WriteReply(result);
}

int OdServBucket::SearchGet(odremote::OdCommunication* c, int& result) {
    uint32_t cursorId = 0;
    int16_t index = 0;
    uint16_t prefetch = 0;
    int16_t components = 0;
    int16_t asked = 1;
    OdLockSpec lockSpec;
    OdWatchSpec watchSpec;
    OdLockSpec* lock = &lockSpec;
    OdWatchSpec* watch = &watchSpec;
    ReadKeys keys(c->TypeMgr());
    int r = c->GetData(&cursorId, kTypeDWord, 1);
    if (r == 0) r = c->GetData(&index, kTypeShort, 1);
    if (r == 0) r = c->GetData(&prefetch, kTypeWord, 1);
    if (r == 0) r = c->GetData(&components, kTypeShort, 1);
    // The sign has to be tested before the cast below, since -1 would turn into 4294967295
    // components.
    if (r == 0 && components < 0) r = kHostileCount;
    if (r == 0) r = keys.Read(c, static_cast<uint32_t>(components));
    if (r == 0) r = c->GetData(&asked, kTypeShort, 1);
    if (r == 0) r = c->GetData(&lock, &watch);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    if (asked < 1) asked = 1;
    OdRef single;
    OdRef* refs = asked > 1 ? ThreadReferences(static_cast<uint32_t>(asked)) : &single;
    OdPositionSpec* cursor = nullptr;
    OdPCBufCollection ship(static_cast<short>(asked));
    uint16_t count = static_cast<uint16_t>(asked);
    result = FindCursor(c, cursorId, cursor);
    if (result == 0) {
        MTXChecker hold("OdServBucket::SearchGet", 0, bucket->GetDatabase());
        // With prefetch 0 the bucket gets no collection to fill. ship then stays empty and
        // PutPrefetched adds nothing to the reply.
        result = bucket->SearchGet(cursor, index, keys.At(0), static_cast<uint16_t>(keys.Size()),
                                   count, 8, 0, refs, lock, watch, prefetch ? &ship : nullptr);
    }
    int16_t sent = result < 0 ? 0 : static_cast<int16_t>(count);
    if (sent > asked) sent = asked;
    if ((r = c->StartWriting(nullptr, 0)) == 0) {
        r = c->PutData(&sent, kTypeShort, 1);
        if (r == 0 && sent > 0) r = c->PutData(refs, kTypeRef, static_cast<uint32_t>(sent));
    }
    if (r == 0) r = PutPrefetched(c, ship, nullptr);
    else PutPrefetched(c, ship, nullptr);
    if (r != 0) return r;
    return c->WriteReply(result);
}

// Looks up one object by a key in its stored byte form, unlike SearchGet, which reads typed
// components. A refused key or an unknown cursor still gets a full reply, with a default reference
// and the error code.
int OdServBucket::SearchIndex(odremote::OdCommunication* c, int& result) {
    uint32_t cursorId = 0;
    int16_t index = 0;
    uint32_t keyLength = 0;
    int r = c->GetData(&cursorId, kTypeDWord, 1);
    if (r == 0) r = c->GetData(&index, kTypeShort, 1);
    if (r == 0) r = c->GetData(&keyLength, kTypeDWord, 1);
    if (r == 0 && keyLength > c->GetLength()) r = kHostileCount;
    if (r != 0) return r;
    // The key is read only when it fits the index; a longer one is refused unread.
    const short longest = bucket->GetMaxKeyLength(index);
    std::vector<unsigned char> key;
    // A negative maximum counts as 0, so only an empty key passes then. Without this the cast
    // would turn -1 into a huge limit.
    if (keyLength > static_cast<uint32_t>(longest > 0 ? longest : 0)) {
        result = kBadValue;
    } else {
        key.resize(KeyBufferSize(longest));
        if (keyLength > 0 && (r = c->GetBytes(key.data(), keyLength)) != 0) return r;
    }
    if ((r = c->EndReading()) < 0) return r;
    OdRef ref;
    OdPositionSpec* cursor = nullptr;
    // The cursor is looked up only if the key was accepted, so a refused key keeps its own error
    // code.
    if (result == 0) result = FindCursor(c, cursorId, cursor);
    if (result == 0) {
        MTXChecker hold("OdServBucket::SearchIndex", 0, bucket->GetDatabase());
        result = bucket->SearchIndex(cursor, index, keyLength, key.data(), ref);
    }
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    if ((r = c->PutData(&ref, kTypeRef, 1)) != 0) return r;
    return c->WriteReply(result);
}

// Runs several searches in one request and returns one reference for each criterion, in the order
// of the criteria. The components of all criteria are read into a single ReadKeys object, which
// owns their values until the reply has been written.
int OdServBucket::Lookup(odremote::OdCommunication* c, int& result) {
    uint32_t cursorId = 0;
    int16_t index = 0;
    uint32_t number = 0;
    ReadKeys keys(c->TypeMgr());
    std::vector<OdSearchCriteria> criteria;
    std::vector<size_t> firsts;
    int r = c->GetData(&cursorId, kTypeDWord, 1);
    if (r == 0) r = c->GetData(&index, kTypeShort, 1);
    if (r == 0) r = c->GetData(&number, kTypeDWord, 1);
    if (r == 0 && number > c->GetLength() / kSmallestCriterion) r = kHostileCount;
    if (r != 0) return r;
    criteria.resize(number);
    firsts.resize(number);
    for (uint32_t i = 0; i < number && r == 0; ++i) {
        int16_t components = 0;
        r = c->GetData(&criteria[i].searchMode, kTypeWord, 1);
        if (r == 0) r = c->GetData(&components, kTypeShort, 1);
        if (r == 0 && components < 0) r = kHostileCount;
        // Only the start index is noted, because a later Read can move the array. With criteria of
        // 2 and 3 components, firsts holds 0 and 2, and the pointers are set once all 5 components
        // are in place.
        firsts[i] = keys.Size();
        if (r == 0) r = keys.Read(c, static_cast<uint32_t>(components));
        criteria[i].specCount = static_cast<uint16_t>(components);
    }
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    // The components lie in one array: each criterion points at its own part of it.
    for (uint32_t i = 0; i < number; ++i) criteria[i].specs = keys.At(firsts[i]);
    std::vector<OdRef> refs(number);
    OdPositionSpec* cursor = nullptr;
    result = FindCursor(c, cursorId, cursor);
    if (result == 0) {
        MTXChecker hold("OdServBucket::Lookup", 0, bucket->GetDatabase());
        result = bucket->Lookup(cursor->cast2OdBucketCru(), index, criteria.data(), number, 8,
                                refs.data());
    }
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    // The number and all references are sent even if the search failed, so the length of the reply
    // depends only on the request.
    if ((r = c->PutData(&number, kTypeDWord, 1)) != 0) return r;
    if (number > 0 && (r = c->PutData(refs.data(), kTypeRef, number)) != 0) return r;
    return c->WriteReply(result);
}

// ---- records ----------------------------------------------------------------------------------------

int OdServBucket::RefreshRef(odremote::OdCommunication* c, int& result) {
    OdRef ref;
    int r = c->GetData(&ref, kTypeRef, 1);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    {
        MTXChecker hold("OdServBucket::RefreshObjRef", 0, bucket->GetDatabase());
        // The reference is passed in and sent back from the same variable, so the client gets it
        // as the bucket left it, even along with an error code.
        result = bucket->RefreshObjRef(ref, 0);
    }
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    if ((r = c->PutData(&ref, kTypeRef, 1)) != 0) return r;
    return c->WriteReply(result);
}

// Reads one object, and with newer clients a list of further references with a lock and watch of
// their own. The reply holds the references and per-reference results if the client knows them,
// then the record, then the prefetched images. The version tests while reading and while writing
// have to stay in step with what such a client sends and expects.
int OdServBucket::Get(odremote::OdCommunication* c, int& result) {
    const uint16_t version = c->GetPartnerVersion();
    OdRef ref;
    OdLockSpec lockSpec, moreLockSpec;
    OdWatchSpec watchSpec, moreWatchSpec;
    OdLockSpec* lock = &lockSpec;
    OdWatchSpec* watch = &watchSpec;
    OdLockSpec* moreLock = &moreLockSpec;
    OdWatchSpec* moreWatch = &moreWatchSpec;
    int16_t count = 0;
    uint32_t word = 0;
    OdRef single;
    OdRef* more = nullptr;
    int r = c->GetData(&ref, kTypeRef, 1);
    if (r == 0) r = c->GetData(&lock, &watch);
    if (r == 0 && version >= kCountVersion) {
        r = c->GetData(&moreLock, &moreWatch);
        if (r == 0) r = c->GetData(&count, kTypeShort, 1);
        if (r == 0 && count < 0) r = kHostileCount;
        // This word is in the message only if a watch mode is set for the further references and
        // the client is new enough. In all other cases it stays 0.
        if (r == 0 && moreWatch && moreWatch->watchMode != 0 && version >= kGetResultsVersion)
            r = c->GetData(&word, kTypeDWord, 1);
        if (r == 0 && static_cast<uint32_t>(count) > c->GetLength() / kSmallestRef)
            r = kHostileCount;
        if (r == 0 && count > 0) {
            more = count > 1 ? ThreadReferences(static_cast<uint32_t>(count)) : &single;
            r = c->GetData(more, kTypeRef, static_cast<uint32_t>(count));
        }
    } else {
        // Null tells the bucket that the request had no second lock and watch, which differs from
        // sending empty ones.
        moreLock = nullptr;
        moreWatch = nullptr;
    }
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    TraceRef(ref);

    OdBase* base = bucket->GetDatabase();
    OdMgr* manager = base ? base->GetMgr() : nullptr;
    uint32_t owner = 0;
    int16_t level = 0;
    odremote::bucketwire::BufferOwner(base, owner, level);
    OdPersClassBuffer buffer(manager ? manager->GetBuffers() : nullptr, owner,
                             base ? base->GetTypeMgr() : nullptr);
    OdPCBufCollection ship(4);
    // Sized only for clients that read the results. For older ones it stays empty and the bucket
    // gets a null pointer instead.
    std::vector<int> results(count > 0 && version >= kGetResultsVersion ? count : 0, 0);
    {
        MTXChecker hold("OdServBucket::Get", 0, base);
        // A dictionary's class descriptions load under the sections of its object manager.
        const bool dictionary = base && base->cast2OdClassDict();
        std::unique_ptr<CSChecker> objects, classes;
        if (dictionary) {
            // The object manager's section is entered before the one for class loading, and both
            // are left in the opposite order below. A changed order could deadlock with code that
            // takes them in this one.
            objects = std::make_unique<CSChecker>("OdServBucket::Get", OdCriticalSectionNumber::OdCSOdMgr, base);
            classes = std::make_unique<CSChecker>("OdServBucket::Get", OdCSLoadCD, base);
        }
        unsigned short ok = 0, hit = 0;
        OdObjId id = ref.GetObjId();
        result = 0;
        // Without a usable buffer entry the bucket is not asked at all. hit, which Register fills,
        // is handed on to the bucket's Get.
        if (!manager) result = kNotStored;
        else if (buffer.Register(ok, id, hit, level, OdREG_READ, 1) != 0 || !ok || !buffer.GetEntry())
            result = kNotStored;
        if (result == 0)
            result = bucket->Get(&buffer, ref, lock, watch, 0, hit, &ship,
                                 static_cast<uint16_t>(count), more,
                                 results.empty() ? nullptr : results.data(), moreLock, moreWatch,
                                 static_cast<int32_t>(word));
        if (result >= 0) {
            // The client is given the record in the newest class version. If the conversion fails,
            // its code replaces the result, although the read itself succeeded.
            const int converted = ToNewestVersion(base, buffer);
            if (converted != 0) result = converted;
        }
        classes.reset();
        objects.reset();
    }
    // New clients get the reference, the list and the results even after an error. results has
    // count entries here, because it was sized under the same version test.
    if ((r = c->StartWriting(nullptr, 0)) == 0 && version >= kGetResultsVersion) {
        r = c->PutData(&ref, kTypeRef, 1);
        if (r == 0 && count > 0) r = c->PutData(more, kTypeRef, static_cast<uint32_t>(count));
        if (r == 0 && count > 0) r = c->PutData(results.data(), kTypeInt, static_cast<uint32_t>(count));
    }
    if (r == 0 && result >= 0) {
        OdRecordHeader header;
        buffer.ReadHeader(header);
        const int16_t classNumber = static_cast<int16_t>(header.classNumber);
        r = c->PutData(&classNumber, kTypeShort, 1);
        if (r == 0) r = c->PutDataBuf(&buffer);
    } else if (r == 0 && version < kGetResultsVersion && result == OdERR_OTHER_CLASS) {
        r = c->PutData(&ref, kTypeRef, 1);
    }
    const OdObjId requested = ref.GetObjId();
    // The requested record has just been written, so its copy among the prefetched images is left
    // out. If result is not 0, nothing is skipped.
    if (r == 0) r = PutPrefetched(c, ship, result == 0 ? &requested : nullptr);
    else PutPrefetched(c, ship, nullptr);
    if (r != 0) return r;
    return c->WriteReply(result);
}

// Reads and stores one record from a message that the caller is still reading. It takes no lock,
// opens no transaction, does not end the reading and writes no reply; all of that is up to the
// caller, unlike in Store.
int OdServBucket::StoreFromMessage(odremote::OdCommunication* c, OdRef& ref, int& result) {
    int r = c->GetData(&ref, kTypeRef, 1);
    if (r != 0) return r;
    OdBase* base = bucket->GetDatabase();
    OdMgr* manager = base ? base->GetMgr() : nullptr;
    // The code is also returned as the transport code. Without a manager there is no buffer to
    // read the record into, so the rest of the message could not be read in step.
    if (!manager) return result = OdERR_BUCKET_ILLEGAL_CALL;
    uint32_t owner = 0;
    int16_t level = 0;
    odremote::bucketwire::BufferOwner(base, owner, level);
    unsigned short hit = 0;
    OdObjId id = ref.GetObjId();
    OdPersClassBuffer buffer(manager->GetBuffers(), owner, level, id, 0, 0, hit,
                             base->GetTypeMgr());
    // The class number is kept, but the version becomes the newest one the server has. The header
    // is written with it before the record data is read into the buffer.
    ref = OdClassId(ref.GetClassId().GetClass(), NewestClassVersion(base, ref.GetClassId().GetClass()));
    buffer.WriteHeader(OdRecordHeader(ref));
    if ((r = c->GetDataBuf(&buffer)) != 0) return r;
    TraceRef(ref);
    result = bucket->Store(&buffer, ref);
    return 0;
}

// The counterpart of StoreFromMessage for a deletion, with the same duties left to the caller. A
// nonzero return means that the message could not be read; the outcome of the deletion is in
// result.
int OdServBucket::DeleteFromMessage(odremote::OdCommunication* c, int& result) {
    OdRef ref;
    OdDepthMode depth = OdFLAT;
    int r = c->GetData(&ref, kTypeRef, 1);
    if (r == 0) r = c->GetDepthMode(depth);
    if (r != 0) return r;
    TraceRef(ref);
    result = bucket->Delete(ref, static_cast<unsigned short>(depth), 0);
    return 0;
}

namespace {
// Carries the arguments of a store or delete through the void pointer of OdServerWrite. Store and
// Delete set the first three members by position, so their order must not change. The buffer is
// only borrowed, and ref is passed on to the bucket and read again for the reply of Store.
struct WriteContext {
    OdServBucket* served;
    odremote::OdCommunication* c;
    OdRef ref;
    uint16_t depth = 0;
    uint16_t third = 1;
    OdPersClassBuffer* buffer = nullptr;
    bool store = true;
};

// The context has to be a WriteContext that lives until OdServerWrite returns. The store flag
// selects the operation, and depth and third count only for a delete.
int RunWrite(void* context) {
    auto* w = static_cast<WriteContext*>(context);
    OdLocalBucket* bucket = w->served->LocalBucket();
    return w->store ? bucket->Store(w->buffer, w->ref) : bucket->Delete(w->ref, w->depth, w->third);
}

uint16_t ClientVersionOf(odremote::OdCommunication* c) { return c->GetPartnerVersion(); }
}  // namespace

int OdServBucket::Store(odremote::OdCommunication* c, int& result) {
    WriteContext w{this, c, OdRef()};
    int r = c->GetData(&w.ref, kTypeRef, 1);
    if (r != 0) return r;
    OdBase* base = bucket->GetDatabase();
    OdMgr* manager = base ? base->GetMgr() : nullptr;
    uint32_t owner = 0;
    int16_t level = 0;
    odremote::bucketwire::BufferOwner(base, owner, level);
    unsigned short hit = 0;
    OdObjId id = w.ref.GetObjId();
    std::unique_ptr<OdPersClassBuffer> buffer;
    // Without a manager the record is left unread, and the client gets OdERR_BUCKET_ILLEGAL_CALL
    // in a normal reply.
    if (manager) {
        buffer = std::make_unique<OdPersClassBuffer>(manager->GetBuffers(), owner, level, id, 0, 0,
                                                     hit, base->GetTypeMgr());
        const uint16_t number = w.ref.GetClassId().GetClass();
        w.ref = OdClassId(number, NewestClassVersion(base, number));
        buffer->WriteHeader(OdRecordHeader(w.ref));
        if ((r = c->GetDataBuf(buffer.get())) != 0) return r;
    }
    if ((r = c->EndReading()) < 0) return r;
    TraceRef(w.ref);
    w.buffer = buffer.get();
    if (!buffer) {
        result = OdERR_BUCKET_ILLEGAL_CALL;
    } else {
        MTXChecker hold("OdServBucket::Store", 1, base);
        result = OdServerWrite(base, ClientVersionOf(c), RunWrite, &w);
    }
    // The cache buffer is given back before the reply goes out. From here on w.buffer is stale,
    // and only w.ref may still be used.
    buffer.reset();
    if ((r = c->StartWriting(nullptr, 0)) != 0) return r;
    if ((r = c->PutData(&w.ref, kTypeRef, 1)) != 0) return r;
    return c->WriteReply(result);
}

int OdServBucket::Delete(odremote::OdCommunication* c, int& result) {
    WriteContext w{this, c, OdRef()};
    w.store = false;
    OdDepthMode depth = OdFLAT;
    int r = c->GetData(&w.ref, kTypeRef, 1);
    if (r == 0) r = c->GetDepthMode(depth);
    // Clients older than kDeleteWordVersion do not send this word, and the default of 1 from
    // WriteContext is used for them.
    if (r == 0 && c->GetPartnerVersion() >= kDeleteWordVersion) r = c->GetData(&w.third, kTypeWord, 1);
    if (r != 0) return r;
    if ((r = c->EndReading()) < 0) return r;
    w.depth = static_cast<uint16_t>(depth);
    TraceRef(w.ref);
    {
        MTXChecker hold("OdServBucket::Delete", 1, bucket->GetDatabase());
        result = OdServerWrite(bucket->GetDatabase(), ClientVersionOf(c), RunWrite, &w);
    }
    return Answer(c, result);
}

// Prints only at a verbosity of 3 or more. High part 1, low part 42, block 7 and class 12 come out
// as "[1-42#7,12] ", with no line end, so several references can share a line.
void OdServBucket::TraceRef(const OdRef& ref) const {
    if (Verbose() <= 2) return;
    odremote::OdMainServer* server = odremote::OdMainServer::GetOdMainServerContext();
    if (!server || !server->Console()) return;
    const OdObjId& id = ref.GetObjId();
    server->Console()->printf("[%d-%ld#%ld,%d] ", int(id.GetHigh()), long(id.GetLow()),
                              long(id.GetBlock()), int(ref.GetClassId().GetClass()));
}
