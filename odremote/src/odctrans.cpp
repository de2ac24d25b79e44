// The client's transaction manager of a database on a server: deferred stores and deletes.
#include <odremote/odctrans.h>

#include <odremote/odclicom.h>
#include <odremote/odservicecodes.h>

#include "odadminwire.h"
#include "odbucketwire.h"

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odbuffer.h>
#include <odcore/odmgr.h>

using namespace odremote::adminwire;
using namespace odremote::bucketwire;
using odremote::kTypeDWord;

namespace {
constexpr uint32_t kStoresDeferred = 0x1;
constexpr uint32_t kDeletesDeferred = 0x2;
constexpr uint32_t kDeferredTarget = 1;  // the id of the deferred-write target on the server
}  // namespace

OdCommTransMgr::OdCommTransMgr(odremote::OdCommClient* communication, OdBase* database,
                               int16_t databaseId)
    : communication(communication), database(database), databaseId(databaseId) {}

OdCommTransMgr::~OdCommTransMgr() {
    Abort(0);
    Clear();
}

// The count is +1 when the outermost Begin starts and -1 when the outermost Commit or Abort ends,
// so the calls must stay paired. Without a database or its admin nothing happens.
void OdCommTransMgr::Collect(short count) {
    if (OdAdmin* admin = database ? database->GetAdmin() : nullptr) admin->Collect(1, count);
}

// Empties both queues, the bucket ids they share and both flags together. Resetting one without
// the others would pair later operations with the wrong bucket id.
void OdCommTransMgr::Clear() {
    bucketIds.clear();
    deletes.clear();
    OdMgr* manager = database ? database->GetMgr() : nullptr;
    buffers.Clear(manager ? manager->GetBuffers() : nullptr);
    flags = 0;
}

int OdCommTransMgr::Begin(int) {
    if (level == 0) Collect(1);
    return ++level;
}

// Only the outermost commit sends: at level 2 it returns 1 and leaves the queues alone, at level 1
// it transmits and returns the result of that. Without a Begin it answers -1.
int OdCommTransMgr::Commit(int) {
    if (level == 0) return -1;
    if (--level > 0) return level;
    const int sent = TransmitCollection();
    Collect(-1);
    return sent;
}

void OdCommTransMgr::Abort(int) {
    if (level == 0) return;
    if (--level > 0) return;
    Clear();
    Collect(-1);
}

// The bucket id and the buffer enter their queues as a pair, so a failed Add takes the id back
// out. At level 1 the store is passed to CStore at once; at another level it stays queued.
int OdCommTransMgr::DeferStore(OdPersClassBuffer* buffer, uint32_t bucketId, OdRef& ref) {
    if (!buffer) return kBadValue;
    bucketIds.push_back(bucketId);
    int r = buffers.Add(*buffer);
    if (r != 0) {
        bucketIds.pop_back();
        return r;
    }
    flags |= kStoresDeferred;
    if (level != 1) return 0;
    OdRef answered = ref;
    r = CStore(answered);
    if (r == 0) {
        ODAX_ASSERT(answered == ref);
        ref = answered;
    }
    return r;
}

// Refused once a store is queued. The shared id queue therefore holds the ids of deletes ahead of
// those of stores, which is the order in which TransmitCollection takes them out.
int OdCommTransMgr::DeferDelete(const OdRef& ref, unsigned short depth, uint32_t bucketId) {
    if (flags & kStoresDeferred) return OdERR_BUCKET_ILLEGAL_CALL;
    bucketIds.push_back(bucketId);
    deletes.push_back(DeferredDelete{ref, depth});
    flags |= kDeletesDeferred;
    return 0;
}

int OdCommTransMgr::CStore(OdRef& ref) {
    // With deletes queued, the front id belongs to a delete, so nothing is sent here and the
    // stores wait for TransmitCollection.
    if (bucketIds.empty() || (flags & kDeletesDeferred)) return 0;
    if (!communication) return -2506;
    uint16_t id = 0;
    int r = communication->StartWriting(&id, 0);
    if (r != 0) return r;
    communication->SetDatabaseId(databaseId);
    r = communication->PutComRegId(OdCR_DEFERRED, kDeferredTarget);
    communication->SetServiceCode(OdSC_CSTORE);
    const uint32_t count = static_cast<uint32_t>(bucketIds.size());
    if (r == 0) r = communication->PutData(&count, kTypeDWord, 1);
    OdMgr* manager = database ? database->GetMgr() : nullptr;
    OdBufferCollection* cache = manager ? manager->GetBuffers() : nullptr;
    while (r == 0 && !bucketIds.empty()) {
        const uint32_t bucketId = bucketIds.front();
        bucketIds.pop_front();
        OdPersClassBuffer buffer(cache, 0, database ? database->GetTypeMgr() : nullptr);
        if ((r = buffers.Get_Del(buffer)) != 0) break;
        OdRecordHeader header;
        buffer.ReadHeader(header);
        const OdRef stored = header.GetRef();
        if ((r = communication->PutData(&bucketId, kTypeDWord, 1)) == 0 &&
            (r = communication->PutData(&stored, kTypeRef, 1)) == 0)
            r = communication->PutDataBuf(&buffer);
    }
    // The queues are emptied before the result is tested: after a failure in the loop the ids and
    // buffers are partly consumed and could not be sent again as a whole.
    Clear();
    if (r != 0) {
        communication->AbortWriting();
        return r;
    }
    if ((r = communication->WriteMessage(0, &id)) != 0) return r;
    if ((r = communication->ReadMessage(&id)) != 0) return r;
    OdRef answered = ref;
    int read = 0;
    // An empty reply leaves the caller's reference as it was. EndReading runs even after a failed
    // read, and the read error takes precedence over its result.
    if (communication->GetLength() > 0) read = communication->GetData(&answered, kTypeRef, 1);
    const int ended = communication->EndReading();
    r = read != 0 ? read : ended;
    if (r == 0) ref = answered;
    return r;
}

// The message holds the delete count, then bucket id, reference and depth for each delete, then
// the store count, then bucket id, reference and record for each store. Two deletes with bucket
// ids 5 and 6 and a store with 9 leave 5, 6, 9 in the queue, which go out after the counts 2 and
// 1.
int OdCommTransMgr::TransmitCollection() {
    if (deletes.empty() && buffers.Count() == 0) return 0;
    if (!communication) return -2506;
    if (communication->GetPartnerVersion() < kTransmitVersion) return kNotAvailable;
    uint16_t id = 0;
    int r = communication->StartWriting(&id, 0);
    if (r != 0) return r;
    communication->SetDatabaseId(databaseId);
    r = communication->PutComRegId(OdCR_DEFERRED, kDeferredTarget);
    communication->SetServiceCode(OdSC_TRANSMIT_COLLECTION);
    const uint32_t deleteCount = static_cast<uint32_t>(deletes.size());
    if (r == 0) r = communication->PutData(&deleteCount, kTypeDWord, 1);
    for (size_t i = 0; r == 0 && i < deletes.size(); ++i) {
        const uint32_t bucketId = bucketIds.empty() ? 0 : bucketIds.front();
        if (!bucketIds.empty()) bucketIds.pop_front();
        if ((r = communication->PutData(&bucketId, kTypeDWord, 1)) == 0 &&
            (r = communication->PutData(&deletes[i].ref, kTypeRef, 1)) == 0)
            r = communication->PutDepthMode(static_cast<OdDepthMode>(deletes[i].depth));
    }
    const uint32_t storeCount = static_cast<uint32_t>(buffers.Count());
    if (r == 0) r = communication->PutData(&storeCount, kTypeDWord, 1);
    OdMgr* manager = database ? database->GetMgr() : nullptr;
    OdBufferCollection* cache = manager ? manager->GetBuffers() : nullptr;
    for (uint32_t j = 0; r == 0 && j < storeCount; ++j) {
        const uint32_t bucketId = bucketIds.empty() ? 0 : bucketIds.front();
        if (!bucketIds.empty()) bucketIds.pop_front();
        OdPersClassBuffer buffer(cache, 0, database ? database->GetTypeMgr() : nullptr);
        // Read by position and not taken out, because storeCount was fixed and written before the
        // loop; Clear empties the collection afterwards.
        if ((r = buffers.Get(static_cast<long>(j), buffer)) != 0) break;
        OdRecordHeader header;
        buffer.ReadHeader(header);
        const OdRef stored = header.GetRef();
        if ((r = communication->PutData(&bucketId, kTypeDWord, 1)) == 0 &&
            (r = communication->PutData(&stored, kTypeRef, 1)) == 0)
            r = communication->PutDataBuf(&buffer);
    }
    // The deferred operations go whether or not the writing succeeded.
    Clear();
    if (r != 0) {
        communication->AbortWriting();
        return r;
    }
    if ((r = communication->WriteMessage(0, &id)) != 0) return r;
    if ((r = communication->ReadMessage(&id)) != 0) return r;
    return communication->EndReading();
}
