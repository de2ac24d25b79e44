// The internal transaction manager of a database opened on a server (OdCommTransMgr). It counts
// the nesting of the database's transactions, keeps the collect phase of forgets open while a
// transaction runs, and holds back the stores and deletes of nested levels so that they reach
// the server together at the outermost commit, in one "Transmit Collection" request (0x4018),
// or, at the outermost level, at once in one "CStore" request (0x4014). Both go to kind 0xAA40,
// id 1, which the server's client object serves in one server transaction.
//
// Transmit Collection body: u32 deletes; per delete u32 bucket id, reference, depth; u32 stores;
// per store u32 bucket id, reference, object buffer. CStore: u32 stores and the stores; its
// reply carries the reference of the last object stored.
//
// Deletes always precede stores: a delete after a deferred store is refused (-2998).
#pragma once

#include <odremote/odremote_export.h>

#include <odcore/odcache.h>
#include <odstore/transact.h>
#include <odtypes/odobjid.h>

#include <cstdint>
#include <deque>
#include <vector>

class OdBase;
class OdPersClassBuffer;

namespace odremote {
class OdCommClient;
}

class ODREMOTE_EXPORT OdCommTransMgr : public TransactionManager {
public:
    // The manager of the database (its administration's collect phases) talking through the
    // communication (not owned) to the database of that id on the server.
    OdCommTransMgr(odremote::OdCommClient* communication, OdBase* database, int16_t databaseId);
    // Runs Abort once; what is deferred is dropped.
    ~OdCommTransMgr() override;

    // Level 0 enters the collect phase of forgets; the new level.
    int Begin(int nested) override;
    // The new level; at the outermost level the result of sending the deferred operations; -1
    // without a transaction.
    int Commit(int nested) override;
    // One level less; at level 0 every deferred operation is dropped.
    void Abort(int nested) override;
    uint32_t MemoryInUse(unsigned short, int) override { return 0; }

    // Whether a store or delete goes to this manager instead of its own request: nested deeper
    // than one level, or operations deferred already.
    bool Defers() const { return level > 1 || !bucketIds.empty(); }
    // A store of the bucket served under bucketId; at level 1 every deferred store leaves at
    // once (CStore) and ref receives the server's reference.
    int DeferStore(OdPersClassBuffer* buffer, uint32_t bucketId, OdRef& ref);
    // -2998 while a store is deferred; nothing is recorded then.
    int DeferDelete(const OdRef& ref, unsigned short depth, uint32_t bucketId);

    // The two requests. 0 and nothing sent when there is nothing to send (CStore also while
    // deletes wait); Transmit Collection to a server older than 71: -2516, the operations stay.
    // The lists are cleared whether or not the sending succeeds.
    int CStore(OdRef& ref);
    int TransmitCollection();

    size_t DeferredStores() const { return buffers.Count(); }
    size_t DeferredDeletes() const { return deletes.size(); }

private:
    void Clear();
    void Collect(short count);

    struct DeferredDelete {
        OdRef ref;
        uint16_t depth = 0;
    };

    odremote::OdCommClient* communication;
    OdBase* database;
    int16_t databaseId;
    OdPCBufCollection buffers{4};
    std::deque<uint32_t> bucketIds;
    std::vector<DeferredDelete> deletes;
    uint32_t flags = 0;  // bit 0 stores deferred, bit 1 deletes deferred
};
