// The client's bucket of a database on a server: one request per bucket operation.
#include <odremote/odremotebucket.h>

#include <odremote/odclicom.h>
#include <odremote/odctrans.h>
#include <odremote/odservicecodes.h>

#include "odadminwire.h"
#include "odbucketwire.h"

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odfootprint.h>
#include <odcore/odindexstream.h>
#include <odcore/odlockspec.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odremote/oddbmgr.h>
#include <odbasics/odstream.h>
#include <odcore/odperslock.h>
#include <odcore/odqlist.h>
#include <odcore/odquery.h>
#include <odcore/odsrchspec.h>
#include <odtypes/odtypemgr.h>

#include <memory>
#include <vector>

using namespace odremote::adminwire;
using namespace odremote::bucketwire;
using odremote::kTypeChar;
using odremote::kTypeDateTime;
using odremote::kTypeDWord;
using odremote::kTypeShort;
using odremote::kTypeString;
using odremote::kTypeWord;

namespace {

// Returned when no communication to the server can be found, and also when the client database has
// no buffer cache to put a record in.
constexpr int kNoLink = -2506;
constexpr int kNoRight = -2310;
// A lock spec carrying this mode counts as no lock at all, the same as a null pointer; see NoLock.
constexpr uint16_t kNoLockMode = 0x03F7;
// Returned when the cache does not register an entry for an object, so there is nowhere to put its
// record.
constexpr int kNotStoredHere = -2017;

// Reading a reply: the first failure of a field, then EndReading; its code unless a field
// failed.
int EndWith(odremote::OdCommunication* c, int fieldResult) {
    // Reading is closed even after a field has failed, and the field's error then wins over the
    // code of EndReading. Callers often pass the GetData call itself as the second argument;
    // arguments are evaluated before the body runs, so the field is still read before reading
    // ends.
    const int ended = c->EndReading();
    return fieldResult != 0 ? fieldResult : ended;
}

bool SameObject(const OdObjId& a, const OdObjId& b) {
    return a.GetLow() == b.GetLow() && a.GetHigh() == b.GetHigh();
}

// The buffer cache of the client database, with the identity and level it registers under.
struct ClientCache {
    // Tolerates a null database or one without a manager: cache then stays null, and users of this
    // struct must test it before they build a buffer.
    explicit ClientCache(OdBase* base) {
        OdMgr* manager = base ? base->GetMgr() : nullptr;
        cache = manager ? manager->GetBuffers() : nullptr;
        odremote::bucketwire::BufferOwner(base, owner, level);
        typeMgr = base ? base->GetTypeMgr() : nullptr;
    }
    OdBufferCollection* cache = nullptr;
    uint32_t owner = 0;
    int16_t level = 0;
    const OdTypeMgr* typeMgr = nullptr;
};

// A key component: u8 type id (255 empty), u32 count, the values.
int PutComponent(odremote::OdCommunication* c, const OdSrchSpec& spec) {
    // A null value pointer marks the component as empty. It still sends a count, fixed at 1, but
    // no values, so the reader must look at the type before it expects data. Three shorts go out
    // as their type id, the count 3 and three values; an empty component as kEmptyComponent and 1.
    const bool empty = spec.value == nullptr;
    const uint8_t type = empty ? kEmptyComponent : static_cast<uint8_t>(spec.typeId);
    const uint32_t count = empty ? 1 : spec.count;
    int r = c->PutData(&type, odremote::kTypeByte, 1);
    if (r == 0) r = c->PutData(&count, kTypeDWord, 1);
    if (r == 0 && !empty) r = c->PutData(spec.value, spec.typeId, count);
    return r;
}

// Writes the number of components as a short, then each component in array order, and stops at the
// first failure. With number 0 only the count is sent and specs is never touched.
int PutComponents(odremote::OdCommunication* c, const OdSrchSpec* specs, uint16_t number) {
    const int16_t n = static_cast<int16_t>(number);
    int r = c->PutData(&n, kTypeShort, 1);
    for (uint16_t i = 0; r == 0 && i < number; ++i) r = PutComponent(c, specs[i]);
    return r;
}

// These two decide in Get whether the local cache may answer: a real lock or watch has to reach
// the server.
bool NoLock(const OdLockSpec* lock) { return !lock || lock->mode == kNoLockMode; }
bool NoWatch(const OdWatchSpec* watch) { return !watch || watch->watchMode == 0; }

}  // namespace

OdRemoteBucket::OdRemoteBucket(OdBase* database, OdMetaPersClass* cls, OdAdmin* admin,
                               int16_t id)
    : OdBucket(database, cls), databaseId(id) {
    // The handle's description id is preferred over the one in the class itself. Without a class
    // the invalid class id is used, so a file name is still generated whenever there is an admin.
    const OdClassId* classId = cls ? (cls->handle ? cls->handle->GetDescId() : &cls->descid) : nullptr;
    if (admin) admin->GenIXFileName(classId ? *classId : *OdInvalidClassId(), indexFileName);
}

// Binds the bucket to a given communication and to a server id that is already known. With a
// nonzero served, Comm neither looks up the database's connection nor asks the server for an id.
// There is no class description here, hence the null passed to OdBucket.
OdRemoteBucket::OdRemoteBucket(OdBase* database, const OdClassId& classId, OdAdmin* admin,
                               int16_t id, odremote::OdCommClient* communication, uint32_t served)
    : OdBucket(database, nullptr), fixedComm(communication), databaseId(id) {
    if (admin) admin->GenIXFileName(classId, indexFileName);
    serviceId = served;
}

OdRemoteBucket::~OdRemoteBucket() = default;

// Finds the link and, as a side effect, obtains the server's id for this bucket the first time it
// is needed. A call can therefore cost a round trip until serviceId is nonzero. The result is null
// when there is no link or when it is not an OdCommClient.
odremote::OdCommClient* OdRemoteBucket::Comm() {
    OdClientServerComm* comm = fixedComm;
    if (!comm) {
        OdBaseConnection* connection = GetDatabase() ? GetDatabase()->GetConnection() : nullptr;
        comm = connection ? connection->GetCommunication() : nullptr;
    }
    if (comm && serviceId == 0) {
        // Asked until the server names the bucket of this class; its refusal is kept.
        OdString name1, name2;
        GetName1(name1);
        GetName2(name2);
        uint32_t served = 0;
        // A successful answer of 0 leaves serviceId at 0, so the next call asks again. The result
        // is stored because Start must tell a refused right from other failures.
        registration = comm->GetServiceId(serviceKind, name1, name2, served);
        if (registration == 0) serviceId = served;
    }
    return dynamic_cast<odremote::OdCommClient*>(comm);
}

// Yields 0 without a link, so a version check made ahead of Start sees the lowest possible
// version. It goes through Comm and may therefore register the bucket too.
uint16_t OdRemoteBucket::PartnerVersion() {
    odremote::OdCommClient* c = Comm();
    return c ? c->GetPartnerVersion() : 0;
}

uint32_t OdRemoteBucket::PendingRate() const {
    OdExcMgr* manager = database ? database->GetExcMgr() : nullptr;
    return manager ? manager->GetPendingRate() : 0;
}

// Opens a request: after a return of 0 the message is being written, already addressed to the
// database and to this bucket's service with the given operation code. The caller must then add
// its fields and either send the message or give it up through Drop. After any other return there
// is nothing left to drop.
int OdRemoteBucket::Start(uint16_t code, odremote::OdCommClient*& c, uint16_t& id) {
    c = Comm();
    if (!c) return kNoLink;
    // A class the user may not read: the server named no bucket, and every request is refused.
    if (serviceId == 0 && registration == kNoRight) return kNoRight;
    id = 0;
    // A failure here returns directly, since no message has been opened; from the next step on,
    // errors have to go through Drop.
    int r = c->StartWriting(&id, 0);
    if (r != 0) return r;
    c->SetDatabaseId(databaseId);
    if ((r = SetServiceId(c, code)) != 0) return Drop(c, r);
    return 0;
}

// Gives up a message that is still being written and hands the error back unchanged, so that
// callers can write "return Drop(c, r)". It belongs to the phase before the reply; once reading
// has begun, EndWith or EndReading closes the exchange instead.
int OdRemoteBucket::Drop(odremote::OdCommClient* c, int error) {
    if (odremote::OdCommunication::Job()) c->AbortWriting();
    return error;
}

// Sends the open message and reads its reply. Three outcomes matter to callers: a nonzero result
// is a failure, ended means the reply was a bare error code and reading is already closed, and
// otherwise the reply is open and the caller must read its fields and end reading.
int OdRemoteBucket::SendAndWait(odremote::OdCommClient* c, uint16_t id, bool& ended) {
    ended = false;
    int r = c->WriteMessage(0, &id);
    if (r != 0) return Drop(c, r);
    if ((r = c->ReadMessage(&id)) != 0) return r;
    // A negative code alone does not end the reading: some refusals carry data, such as the
    // references and results that Get reads. Only a negative code with no bytes behind it is
    // finished off here.
    if (c->RetCode() < 0 && c->GetLength() == 0) {
        ended = true;
        // Reading must not be ended a second time, which is why callers return at once when ended
        // is set, whatever the result is.
        return c->EndReading();
    }
    return 0;
}

// For requests whose reply has no fields to read: the outcome is just the code that ends the
// reading.
int OdRemoteBucket::Finish(odremote::OdCommClient* c, uint16_t id) {
    bool ended = false;
    const int r = SendAndWait(c, id, ended);
    if (r != 0 || ended) return r;
    return c->EndReading();
}

// ---- prefetched buffers ------------------------------------------------------------------------------

int OdRemoteBucket::ReadPrefetched(odremote::OdCommunication* c, OdBase* database) {
    // Takes the rest of the reply as a run of records, each an object id, a class number and the
    // record data, and puts them in the client's cache. The loop stops only when no bytes are
    // left, so callers must first have read all fields that precede the records. A reply without
    // records returns 0 even when there is no cache.
    ClientCache cache(database);
    while (c->GetLength() > 0) {
        OdObjId id;
        int16_t classNumber = 0;
        int r = c->GetData(&id, kTypeObjId, 1);
        if (r == 0) r = c->GetData(&classNumber, kTypeShort, 1);
        if (r != 0) return r;
        if (!cache.cache) return kNoLink;
        OdPersClassBuffer buffer(cache.cache, cache.owner, cache.typeMgr);
        unsigned short ok = 0, hit = 0;
        // Success of the call is not enough: ok must be set and an entry present, because the
        // header and data below are written into that entry.
        if (buffer.Register(ok, id, hit, cache.level, OdREG_READ, 1) != 0 || !ok ||
            !buffer.GetEntry())
            return kNotStoredHere;
        OdRecordHeader header;
        header.objectLow = id.GetLow();
        header.objectHigh = id.GetHigh();
        header.classNumber = static_cast<uint16_t>(classNumber);
        // The reply carries only the class number, so the version is filled in with the newest one
        // this database knows for that class.
        header.classVersion = NewestClassVersion(database, header.classNumber);
        buffer.WriteHeader(header);
        // The data are read after the header is in place and before the entry is held, so a record
        // that failed to arrive completely is not held by this loop.
        if ((r = c->GetDataBuf(&buffer)) != 0) return r;
        // Held in the cache: the next Get of the object finds it there.
        buffer.GetEntry()->Hold();
    }
    return 0;
}

// ---- cursors -------------------------------------------------------------------------------------------

OdPositionSpec* OdRemoteBucket::CreateCru(short index) {
    // Failures of any kind come back as nullptr; the error code itself is not passed on.
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    if (Start(OdSC_CRU_CREATE, c, id) != 0) return nullptr;
    const int16_t value = index;
    int r = c->PutData(&value, kTypeShort, 1);
    if (r != 0) {
        Drop(c, r);
        return nullptr;
    }
    // The client cursor is owned here until the server has named its counterpart, so the early
    // returns free it. release() then hands it to the caller, and DeleteCru takes it back.
    auto cursor = std::make_unique<OdRemoteBucketCru>(database);
    bool ended = false;
    r = SendAndWait(c, id, ended);
    if (r != 0 || ended) return nullptr;
    uint32_t served = 0;
    r = EndWith(c, c->GetData(&served, kTypeDWord, 1));
    // An id of 0 is treated as failure because 0 stands for "no server cursor" in CursorId and
    // DeleteCru.
    if (r != 0 || served == 0) return nullptr;
    cursor->SetServerCursor(served);
    return cursor.release();
}

int OdRemoteBucket::DeleteCru(OdPositionSpec* position) {
    OdRemoteBucketCru* cursor = position ? position->cast2OdRemoteBucketCru() : nullptr;
    if (!cursor) return OdERR_BUCKET_ILLEGAL_CALL;
    // From here the cursor is freed on every return, including a failed request, so the caller
    // must not use position again. A position that is not a remote cursor was rejected above and
    // still belongs to the caller.
    std::unique_ptr<OdRemoteBucketCru> owned(cursor);
    const uint32_t served = cursor->ServerCursor();
    // Without a server counterpart there is nothing to tell the server, so the local object is all
    // that has to go.
    if (served == 0) return 0;
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_CRU_DELETE, c, id);
    if (r != 0) return r;
    if ((r = c->PutData(&served, kTypeDWord, 1)) != 0) return Drop(c, r);
    // Only a partner for which ForgetsAnswered holds is waited for. For the others the message is
    // written and no reply is read; waiting there would be waiting for an answer that this
    // protocol step does not expect.
    if (ForgetsAnswered(c)) return Finish(c, id);
    return c->WriteMessage(0, &id);
}

// Returns 0 on any failure, so a caller cannot tell a failed request from a count of zero.
int32_t OdRemoteBucket::GetNum(short index) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    if (Start(OdSC_GET_NUM, c, id) != 0) return 0;
    const int16_t value = index;
    int r = c->PutData(&value, kTypeShort, 1);
    if (r != 0) return Drop(c, r), 0;
    bool ended = false;
    r = SendAndWait(c, id, ended);
    if (r != 0 || ended) return 0;
    uint32_t number = 0;
    r = EndWith(c, c->GetData(&number, kTypeDWord, 1));
    return r == 0 ? static_cast<int32_t>(number) : 0;
}

namespace {
// Null, a cursor of another kind and a cursor without a server id all give 0. The seek and search
// methods turn that into kSeekAtEnd without sending anything.
uint32_t CursorId(OdPositionSpec* position) {
    OdRemoteBucketCru* cursor = position ? position->cast2OdRemoteBucketCru() : nullptr;
    return cursor ? cursor->ServerCursor() : 0;
}
}  // namespace

int OdRemoteBucket::SeekRead(OdPositionSpec* cursor, int32_t offset, short mode, OdRef& result,
                             uint32_t* keyLength, void* key, short flag) {
    const uint32_t served = CursorId(cursor);
    if (served == 0) return kSeekAtEnd;
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_SEEK_RD, c, id);
    if (r != 0) return r;
    // keyLength goes in as the room in key and comes back as the length received. If either
    // pointer is missing, size is 0 and the reply is read as a reference with no key part behind
    // it.
    const uint32_t size = (keyLength && key) ? *keyLength : 0;
    const char flagByte = static_cast<char>(flag);
    // The fields go out in exactly the order the server reads them. The chained conditions stop at
    // the first failure and leave its code in r for Drop; the other requests are built the same
    // way.
    if ((r = c->PutData(&served, kTypeDWord, 1)) != 0 || (r = c->PutData(&offset, kTypeLong, 1)) != 0 ||
        (r = PutSeekMode(c, static_cast<uint16_t>(mode))) != 0 ||
        (r = c->PutData(&size, kTypeDWord, 1)) != 0 || (r = c->PutData(&flagByte, kTypeChar, 1)) != 0)
        return Drop(c, r);
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    r = c->GetData(&result, kTypeRef, 1);
    if (r == 0 && size != 0) {
        uint32_t length = 0;
        r = c->GetData(&length, kTypeDWord, 1);
        // A key longer than the buffer the caller gave is not the server's to write.
        if (r == 0 && length > size) r = OdCOMM_ERR_LOST_DATA;
        if (r == 0 && length > 0) r = c->GetBytes(key, length);
        if (r == 0) *keyLength = length;
    }
    return EndWith(c, r);
}

int OdRemoteBucket::SeekGet(OdPositionSpec* cursor, int32_t offset, short mode, short& count,
                            OdRef* references, OdLockSpec* lock, OdWatchSpec* watch,
                            OdPCBufCollection*) {
    const uint32_t served = CursorId(cursor);
    if (served == 0) return kSeekAtEnd;
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_SEEK_GET, c, id);
    if (r != 0) return r;
    // Older partners neither receive the wanted number nor return references. The same flag must
    // steer both the request and the reply, or the fields would be read out of step.
    const bool counted = c->GetPartnerVersion() >= kCountVersion;
    const int16_t asked = count;
    if ((r = c->PutData(&served, kTypeDWord, 1)) != 0 || (r = c->PutData(&offset, kTypeLong, 1)) != 0 ||
        (r = PutSeekMode(c, static_cast<uint16_t>(mode))) != 0 ||
        (counted && (r = c->PutData(&asked, kTypeShort, 1)) != 0) ||
        (r = c->PutData(lock, watch)) != 0)
        return Drop(c, r);
    // The wanted number is kept in asked, so count can be cleared now: if anything fails later,
    // the caller sees 0 and not its own request.
    count = 0;
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    if (counted) {
        int16_t returned = 0;
        r = c->GetData(&returned, kTypeShort, 1);
        // Checked before the array is filled, since the server's number decides how much is
        // written there. If 10 were asked for, a reply of 12 is refused, as is a negative number
        // or a nonzero one without an array.
        if (r == 0 && (returned < 0 || returned > asked || (returned > 0 && !references)))
            r = OdCOMM_ERR_LOST_DATA;
        if (r == 0 && returned > 0)
            r = c->GetData(references, kTypeRef, static_cast<uint32_t>(returned));
        if (r == 0) count = returned;
    }
    // What is left behind the references is taken as prefetched records, so this must follow the
    // last field.
    if (r == 0) r = ReadPrefetched(c, database);
    return EndWith(c, r);
}

int OdRemoteBucket::SearchGet(OdPositionSpec* cursor, short index, OdSrchSpec* values,
                              uint16_t valueCount, uint16_t& count, unsigned char,
                              uint16_t, OdRef* references, OdLockSpec* lock,
                              OdWatchSpec* watch, OdPCBufCollection* ship) {
    // Tested before Start, so that a partner too old for the operation never gets a half-written
    // message that would have to be dropped.
    if (PartnerVersion() < kSearchGetVersion) return kVersionMismatch;
    const uint32_t served = CursorId(cursor);
    if (served == 0) return kSeekAtEnd;
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_SEARCH_GET, c, id);
    if (r != 0) return r;
    const int16_t indexId = index;
    // ship is only tested for null, to ask for prefetching. The records that arrive go into the
    // client's cache through ReadPrefetched, not into the collection.
    const uint16_t prefetch = ship ? 1 : 0;
    // A count of 0 asks for one reference, so a caller passing 0 with an array still needs room
    // for one entry.
    const int16_t asked = static_cast<int16_t>(count == 0 ? 1 : count);
    if ((r = c->PutData(&served, kTypeDWord, 1)) != 0 || (r = c->PutData(&indexId, kTypeShort, 1)) != 0 ||
        (r = c->PutData(&prefetch, kTypeWord, 1)) != 0 ||
        (r = PutComponents(c, values, valueCount)) != 0 ||
        (r = c->PutData(&asked, kTypeShort, 1)) != 0 || (r = c->PutData(lock, watch)) != 0)
        return Drop(c, r);
    count = 0;
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    int16_t returned = 0;
    r = c->GetData(&returned, kTypeShort, 1);
    if (r == 0 && (returned < 0 || returned > asked || (returned > 0 && !references)))
        r = OdCOMM_ERR_LOST_DATA;
    if (r == 0 && returned > 0) r = c->GetData(references, kTypeRef, static_cast<uint32_t>(returned));
    if (r == 0) count = static_cast<uint16_t>(returned);
    if (r == 0) r = ReadPrefetched(c, database);
    return EndWith(c, r);
}

// Sends many searches on one index in a single request: their number, then for each its search
// mode and components. The server may return fewer references than there were criteria, never
// more; entries of result beyond the returned number are left as they were. A count of 0 is still
// sent.
int OdRemoteBucket::Lookup(OdBucketCru* cursor, short index, OdSearchCriteria* criteria,
                           uint32_t count, unsigned char, OdRef* result) {
    if (PartnerVersion() < kLookupVersion) return kVersionMismatch;
    const uint32_t served = CursorId(cursor);
    if (served == 0) return kSeekAtEnd;
    if (count > 0 && (!criteria || !result)) return kBadValue;
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_LOOKUP, c, id);
    if (r != 0) return r;
    const int16_t indexId = index;
    if ((r = c->PutData(&served, kTypeDWord, 1)) != 0 || (r = c->PutData(&indexId, kTypeShort, 1)) != 0 ||
        (r = c->PutData(&count, kTypeDWord, 1)) != 0)
        return Drop(c, r);
    for (uint32_t i = 0; i < count; ++i) {
        if ((r = c->PutData(&criteria[i].searchMode, kTypeWord, 1)) != 0 ||
            (r = PutComponents(c, criteria[i].specs, criteria[i].specCount)) != 0)
            return Drop(c, r);
    }
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    uint32_t returned = 0;
    r = c->GetData(&returned, kTypeDWord, 1);
    if (r == 0 && returned > count) r = OdCOMM_ERR_LOST_DATA;
    if (r == 0 && returned > 0) r = c->GetData(result, kTypeRef, returned);
    return EndWith(c, r);
}

int OdRemoteBucket::SearchIndex(OdPositionSpec* cursor, short index, uint32_t keyLength,
                                void* key, OdRef& result) {
    const uint32_t served = CursorId(cursor);
    if (served == 0) return kSeekAtEnd;
    // A zero length is allowed with a null key; then only the length goes out, with no key bytes
    // behind it.
    if (keyLength > 0 && !key) return kBadValue;
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_SEARCH_INDEX, c, id);
    if (r != 0) return r;
    const int16_t indexId = index;
    if ((r = c->PutData(&served, kTypeDWord, 1)) != 0 || (r = c->PutData(&indexId, kTypeShort, 1)) != 0 ||
        (r = c->PutData(&keyLength, kTypeDWord, 1)) != 0 || (keyLength > 0 && (r = c->PutBytes(key, keyLength)) != 0))
        return Drop(c, r);
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    return EndWith(c, c->GetData(&result, kTypeRef, 1));
}

// ref is both the question and the answer: it is sent as it stands and overwritten with the
// reference the server returns.
int OdRemoteBucket::RefreshObjRef(OdRef& ref, int) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_REFRESH_REF, c, id);
    if (r != 0) return r;
    if ((r = c->PutData(&ref, kTypeRef, 1)) != 0) return Drop(c, r);
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    return EndWith(c, c->GetData(&ref, kTypeRef, 1));
}

// ---- indexes -------------------------------------------------------------------------------------------

int OdRemoteBucket::OpenIndexFile(short flag) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_OPEN_INDEX_FILE, c, id);
    if (r != 0) return r;
    const uint8_t value = flag ? 1 : 0;
    if ((r = c->PutData(&value, odremote::kTypeByte, 1)) != 0) return Drop(c, r);
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    // Older partners send two values back here. They are read only to consume the reply and are
    // not used.
    if (c->GetPartnerVersion() < kIndexFileReplyVersion) {
        uint16_t word = 0;
        int16_t unused = 0;
        r = c->GetData(&word, kTypeWord, 1);
        if (r == 0) r = c->GetData(&unused, kTypeShort, 1);
    }
    return EndWith(c, r);
}

int OdRemoteBucket::OpenIndexTree(const OdString& indexName, const OdString& serviceName,
                                  OdIndexMP*, short& index, short create) {
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_OPEN_INDEX_TREE, c, id);
    if (r != 0) return r;
    const uint8_t flag = create ? 1 : 0;
    if ((r = c->PutData(&indexName, kTypeString, 1)) != 0 ||
        (r = c->PutData(&flag, odremote::kTypeByte, 1)) != 0 ||
        (c->GetPartnerVersion() >= kIndexNameVersion &&
         (r = c->PutData(&serviceName, kTypeString, 1)) != 0))
        return Drop(c, r);
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    // The index number is read into a local and handed to the caller only when the whole reply,
    // including its closing code, was good; otherwise index keeps its value.
    int16_t found = -1;
    uint16_t word = 0;
    r = c->GetData(&found, kTypeShort, 1);
    // The extra word is in the reply only when creation was requested, so it is read under the
    // same flag that was sent. Its value is not used.
    if (r == 0 && flag == 1) r = c->GetData(&word, kTypeWord, 1);
    r = EndWith(c, r);
    if (r == 0) index = found;
    return r;
}

// Inserting and deleting differ only in the operation code and in whether keys may be null, so
// both share this request. The key stream goes before the data stream.
int OdRemoteBucket::IndexStreams(uint16_t code, short index, OdIndexDataStream* keys,
                                 OdIndexDataStream& data) {
    if (PartnerVersion() < kStreamVersion) return kProtocolError;
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(code, c, id);
    if (r != 0) return r;
    const int16_t indexId = index;
    if ((r = c->PutData(&indexId, kTypeShort, 1)) != 0 || (r = c->PutDataStream(keys)) != 0 ||
        (r = c->PutDataStream(&data)) != 0)
        return Drop(c, r);
    return Finish(c, id);
}

int OdRemoteBucket::InsertIndex(short index, OdIndexDataStream& keys, OdIndexDataStream& data) {
    return IndexStreams(OdSC_INSERT_INDEX, index, &keys, data);
}

int OdRemoteBucket::DeleteIndex(short index, OdIndexDataStream* keys, OdIndexDataStream& data) {
    return IndexStreams(OdSC_DELETE_INDEX, index, keys, data);
}

// ---- records -------------------------------------------------------------------------------------------

int OdRemoteBucket::Store(OdPersClassBuffer* buffer, OdRef& ref) {
    if (!buffer) return kBadValue;
    // While the transaction manager defers, the store is handed to it and no store request is sent
    // from here. A missing database, or a transaction that is not an OdCommTransMgr, makes the
    // cast null and leads to the immediate request below.
    if (auto* transactions = dynamic_cast<OdCommTransMgr*>(database ? database->InternalTransaction() : nullptr);
        transactions && transactions->Defers()) {
        Comm();  // the server's id of this bucket travels with the deferred store
        return transactions->DeferStore(buffer, serviceId, ref);
    }
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_STORE, c, id);
    if (r != 0) return r;
    if ((r = c->PutData(&ref, kTypeRef, 1)) != 0 || (r = c->PutDataBuf(buffer)) != 0)
        return Drop(c, r);
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    // The reference travels both ways: the caller's is sent ahead of the record, and the one in
    // the reply replaces it.
    return EndWith(c, c->GetData(&ref, kTypeRef, 1));
}

int OdRemoteBucket::Delete(OdRef& ref, unsigned short depth, unsigned short third) {
    if (auto* transactions = dynamic_cast<OdCommTransMgr*>(database ? database->InternalTransaction() : nullptr);
        transactions && transactions->Defers()) {
        // Called for its side effect: it obtains serviceId, which the deferred delete needs in
        // order to name the bucket.
        Comm();
        return transactions->DeferDelete(ref, depth, serviceId);
    }
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_DELETE, c, id);
    if (r != 0) return r;
    // The last word is sent only to partners from kDeleteWordVersion on; an earlier one would not
    // expect the extra field.
    if ((r = c->PutData(&ref, kTypeRef, 1)) != 0 ||
        (r = c->PutDepthMode(static_cast<OdDepthMode>(depth))) != 0 ||
        (c->GetPartnerVersion() >= kDeleteWordVersion && (r = c->PutData(&third, kTypeWord, 1)) != 0))
        return Drop(c, r);
    return Finish(c, id);
}

int OdRemoteBucket::Get(OdPersClassBuffer* buffer, OdRef& ref, OdLockSpec* lock,
                        OdWatchSpec* watch, unsigned short, unsigned short,
                        OdPCBufCollection*, unsigned short count, OdRef* more, int* results,
                        OdLockSpec* moreLock, OdWatchSpec* moreWatch, int32_t word) {
    // Step 1: a buffer of the client's cache for the object.
    ClientCache cache(database);
    // Owns the buffer made when the caller passes none. It is declared at method level because
    // buffer points to it until the final check.
    std::unique_ptr<OdPersClassBuffer> temporary;
    if (!buffer) {
        if (!cache.cache) return kNoLink;
        temporary = std::make_unique<OdPersClassBuffer>(cache.cache, cache.owner, cache.typeMgr, 2);
        buffer = temporary.get();
    }
    // A copy is needed because the reply may overwrite ref; the cache test and the final check
    // both compare with the object first asked for.
    OdObjId requested = ref.GetObjId();
    if (!buffer->GetEntry()) {
        unsigned short ok = 0, hit = 0;
        if (buffer->Register(ok, requested, hit, cache.level, OdREG_READ, 1) != 0 || !ok)
            return kNotStoredHere;
    }
    // Step 2: a buffer that holds the object already answers a plain read.
    if (NoLock(lock) && NoWatch(watch) && count == 0) {
        OdRecordHeader header;
        buffer->ReadHeader(header);
        const OdRef held = header.GetRef();
        // Class number 0 is taken as no record in the buffer. The id is compared as well, since a
        // caller's buffer may come with an entry for a different object.
        if (header.classNumber != 0 && SameObject(held.GetObjId(), requested)) {
            if (ref.GetClassId().GetClass() == 0) ref = held;
            return 0;
        }
    }
    // Step 3: the request.
    odremote::OdCommClient* c = nullptr;
    uint16_t id = 0;
    int r = Start(OdSC_GET, c, id);
    if (r != 0) return r;
    const uint16_t version = c->GetPartnerVersion();
    const int16_t further = static_cast<int16_t>(count);
    if ((r = c->PutData(&ref, kTypeRef, 1)) != 0 || (r = c->PutData(lock, watch)) != 0)
        return Drop(c, r);
    // The second lock and watch, the number of further references and the references themselves
    // are known only from kCountVersion on. word has a narrower condition: it needs a later
    // version and a real second watch. A count above 0 without a reference array ends in kBadValue
    // and the open message is dropped.
    if (version >= kCountVersion) {
        if ((r = c->PutData(moreLock, moreWatch)) != 0 || (r = c->PutData(&further, kTypeShort, 1)) != 0 ||
            (!NoWatch(moreWatch) && version >= kGetResultsVersion &&
             (r = c->PutData(&word, kTypeDWord, 1)) != 0) ||
            (count > 0 && (!more || (r = c->PutData(more, kTypeRef, count)) != 0)))
            return Drop(c, r != 0 ? r : kBadValue);
    }
    // Step 4: room for the per-reference results the caller did not give.
    std::vector<int> ownResults;
    // The reply contains one result per further reference whether or not the caller wants them, so
    // they need a place to be read into. With count 3 that is a vector of three ints, discarded on
    // return.
    if (count > 0 && version >= kGetResultsVersion && !results) {
        ownResults.resize(count);
        results = ownResults.data();
    }
    bool ended = false;
    if ((r = SendAndWait(c, id, ended)) != 0 || ended) return r;
    // Kept before reading ends, because the code decides which fields follow: newer partners send
    // references and results even with an error, but a record follows only a code of 0 or more.
    const int returned = c->RetCode();
    if (version >= kGetResultsVersion) {
        r = c->GetData(&ref, kTypeRef, 1);
        if (r == 0 && count > 0) r = c->GetData(more, kTypeRef, count);
        if (r == 0 && count > 0) r = c->GetData(results, kTypeInt, count);
    }
    if (r == 0 && returned >= 0) {
        int16_t classNumber = 0;
        r = c->GetData(&classNumber, kTypeShort, 1);
        if (r == 0) {
            // The header is the reply's object; the record's data follow behind it.
            const auto number = static_cast<uint16_t>(classNumber);
            // Only the class number comes with the record, so the version is the newest one known
            // here. The header has to be written before the data are read into the buffer.
            OdRecordHeader header(
                OdRef(ref.GetObjId(), 0, OdClassId(number, NewestClassVersion(database, number))));
            buffer->WriteHeader(header);
            r = c->GetDataBuf(buffer);
        }
    } else if (r == 0 && version < kGetResultsVersion && returned == OdERR_OTHER_CLASS) {
        r = c->GetData(&ref, kTypeRef, 1);
    }
    if (r == 0) r = ReadPrefetched(c, database);
    r = EndWith(c, r);
    if (r != 0) return r;
    // Step 9: the buffer must hold the object asked for.
    OdRecordHeader header;
    buffer->ReadHeader(header);
    const OdRef held = header.GetRef();
    // The comparison uses the saved id, not ref, which the reply may have changed. A wrong object
    // is reported as an error, translated by the database when there is one.
    if (!SameObject(held.GetObjId(), requested))
        return database ? database->MapOperationalErrorCodes(OdERR_UNEXPECTED_OBJID)
                        : OdERR_UNEXPECTED_OBJID;
    // A caller that knew only the object id, with class 0, gets the full reference from the
    // header. A class it did supply is left alone here.
    if (ref.GetClassId().GetClass() == 0) ref = held;
    return 0;
}
