// The buckets of a database on a server. On the client every class's bucket is a proxy
// (OdRemoteBucket) that sends the bucket's operations as requests of the bucket family (0x4001 to
// 0x4023) to the served bucket of the same class; its cursors (OdRemoteBucketCru) name the
// server's cursor by id. On the server OdServBucket runs those requests on the local bucket.
//
// Client request steps are those of the administration (odremoteadmin.h): StartWriting, the
// header addressed to the served bucket with the code, the request fields, WriteMessage,
// ReadMessage, the reply fields, EndReading, whose result (the reply's return code) is the
// operation's. A refusal without a body is the result as it is.
//
// Prefetched buffers: a reply of Get, SeekGet or SearchGet may end with further objects, each
// as object id, short class number and object buffer, until the message ends. The client puts
// each into its buffer cache and holds it there, so that a later Get of that object is answered
// without a request.
//
// Search key component on the wire: u8 type id, u32 count, count values of that type.
#pragma once

#include <odremote/odremote_export.h>

#include <odcore/odbucket.h>

#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>

class OdPCBufCollection;
class OdPersClassBuffer;
class OdRemoteAdmin;

namespace odremote {
class OdCommClient;
class OdCommunication;
}

// A cursor of a remote bucket: its service id is the id of the server's cursor (0: none).
class ODREMOTE_EXPORT OdRemoteBucketCru : public OdBucketCru {
public:
    explicit OdRemoteBucketCru(OdBase* database) : OdBucketCru(database) {}
    OdRemoteBucketCru* cast2OdRemoteBucketCru() const override {
        return const_cast<OdRemoteBucketCru*>(this);
    }
    // 1 when the server's cursor has a query filter (set by SetFilter).
    uint16_t IsFilter() const override { return filter; }
    uint32_t ServerCursor() const { return serviceId; }
    void SetServerCursor(uint32_t id) { serviceId = id; }
    void SetFilterFlag(uint16_t flag) { filter = flag; }

private:
    uint16_t filter = 0;
};

class ODREMOTE_EXPORT OdRemoteBucket : public OdBucket {
public:
    // The bucket of cls in the database; its index file name comes from the administration
    // (GenIXFileName of the class's id). The server is asked for its id on the first request.
    OdRemoteBucket(OdBase* database, OdMetaPersClass* cls, OdAdmin* admin, int16_t databaseId);
    // The same talking through the given communication (not owned) to the bucket served under
    // serviceId; the class is named by its id (tests of the proxy without a kernel open).
    OdRemoteBucket(OdBase* database, const OdClassId& classId, OdAdmin* admin,
                   int16_t databaseId, odremote::OdCommClient* communication, uint32_t served);
    ~OdRemoteBucket() override;

    // The index file name; "OdObjId".
    void GetName1(OdString& name) override { name = indexFileName; }
    void GetName2(OdString& name) override { name = OdString("OdObjId"); }

    // ---- cursors ----
    OdPositionSpec* CreateCru(short id) override;
    // 0 at once for a cursor the server never made; the cursor object is destroyed.
    int DeleteCru(OdPositionSpec* cursor) override;
    int CopyCru(OdPositionSpec*, OdPositionSpec*) override { return OdERR_BUCKET_NOT_IMPLEMENTED; }
    // The number of objects; 0 when the request failed.
    int32_t GetNum(short id) override;
    int SyncCru() override { return 0; }
    // Every cursor request of a cursor with id 0 answers -2005 without a request.
    int SeekRead(OdPositionSpec* cursor, int32_t offset, short mode, OdRef& result,
                 uint32_t* keyLength, void* key, short flag) override;
    int SeekGet(OdPositionSpec* cursor, int32_t offset, short mode, short& count,
                OdRef* references, OdLockSpec* lock, OdWatchSpec* watch,
                OdPCBufCollection* ship) override;
    int SearchIndex(OdPositionSpec* cursor, short id, uint32_t keyLength, void* key,
                    OdRef& result) override;
    int SearchGet(OdPositionSpec* cursor, short id, OdSrchSpec* values, uint16_t valueCount,
                  uint16_t& count, unsigned char flags, uint16_t parameter, OdRef* references,
                  OdLockSpec* lock, OdWatchSpec* watch, OdPCBufCollection* ship) override;
    int Lookup(OdBucketCru* cursor, short id, OdSearchCriteria* criteria, uint32_t count,
               unsigned char mode, OdRef* result) override;
    int RefreshObjRef(OdRef& ref, int visited) override;

    // ---- indexes ----
    int OpenIndexTree(const OdString& indexName, const OdString& serviceName, OdIndexMP* path,
                      short& id, short create) override;
    // The stream forms; -2503 to a server older than 0x50B.
    int InsertIndex(short id, OdIndexDataStream& keys, OdIndexDataStream& data) override;
    int DeleteIndex(short id, OdIndexDataStream* keys, OdIndexDataStream& data) override;
    using OdBucket::DeleteIndex;
    using OdBucket::InsertIndex;
    int OpenIndexFile(short flag);

    // ---- records ----
    // Handed to the database's transaction manager when it defers (nested levels or deferred
    // operations waiting); otherwise one request.
    int Store(OdPersClassBuffer* buffer, OdRef& ref) override;
    // A buffer that already holds the object is the answer when no lock and no watch is
    // asked: nothing is sent.
    int Get(OdPersClassBuffer* buffer, OdRef& ref, OdLockSpec* lock, OdWatchSpec* watch,
            unsigned short forUpdate, unsigned short hit, OdPCBufCollection* ship,
            unsigned short count, OdRef* more, int* results, OdLockSpec* moreLock,
            OdWatchSpec* moreWatch, int32_t firstCallback) override;
    int Delete(OdRef& ref, unsigned short depth, unsigned short deletedProperty) override;
    int Reserved() override { return OdERR_BUCKET_NOT_IMPLEMENTED; }
    int OpenIndexes() override { return OpenIndexFile(0); }
    int OpenIndexesCreate() override { return OpenIndexFile(1); }
    int CloseIndexes() override { return 0; }

    // ---- queries and class operations ----
    int Query(OdPositionSpec* cursor, OdClassId& cls, OdQuery* query, OdClassId& queryClass,
              OdLockSpec* lock, OdWatchSpec* watch, OdVArray& result) override;
    int SubQuery(OdLList& candidates, OdClassId& cls, OdQuery* query, OdClassId& queryClass,
                 OdLockSpec* lock, OdWatchSpec* watch, OdVArray& result) override;
    int SetFilter(OdPositionSpec* cursor, const OdClassId& setClass, OdQuery* query,
                  const OdClassId& queryClass, unsigned short& sortCount,
                  unsigned short flags) override;
    int QRefQuery(OdQRefList* refs, const OdClassId& classId, OdQuery* query, OdQTree* tree,
                  OdLockSpec* lock, OdWatchSpec* watch, unsigned short markMode,
                  short progressFrom, short progressTo) override;
    int LockWatchClass(OdLockSpec* lock, OdWatchSpec* watch) override;
    int UnLockWatchClass(OdLockSpec* lock, OdWatchSpec* watch) override;
    int Convert(OdBucket* source) override;
    int FootPrint(OdFootPrintList& list) override;
    int CheckOut(OdRef& ref, OdLockSpec* spec, OdCheckOutSpec* checkOut) override;
    int UnCheck(OdFootPrintList& list, OdLockSpec* spec, OdCheckOutSpec* checkIn) override;

    // The requests of the deferred writes (the transaction manager's) use these.
    odremote::OdCommClient* Comm();
    int16_t DatabaseId() const { return databaseId; }

    // Reads the prefetched buffers of the current reply into the client's buffer cache (held
    // there); stops at the end of the message. 0 or the first read error.
    static int ReadPrefetched(odremote::OdCommunication* c, OdBase* database);

private:
    // Steps 1 and 2: a new message addressed to the served bucket with the code.
    int Start(uint16_t code, odremote::OdCommClient*& c, uint16_t& id);
    // Steps 4 and 5; ended is set when a refusal without a body was read (its code returned).
    int SendAndWait(odremote::OdCommClient* c, uint16_t id, bool& ended);
    // A request without reply fields, and the drop of a message being written.
    int Finish(odremote::OdCommClient* c, uint16_t id);
    int Drop(odremote::OdCommClient* c, int error);
    uint16_t PartnerVersion();
    int IndexStreams(uint16_t code, short id, OdIndexDataStream* keys, OdIndexDataStream& data);
    // Lock/watch of the class and its removal.
    int ClassLock(uint16_t code, OdLockSpec* lock, OdWatchSpec* watch);
    // Pending rate of the client database (0 without a pending callback).
    uint32_t PendingRate() const;

    OdString indexFileName;
    odremote::OdCommClient* fixedComm = nullptr;
    int16_t databaseId;
    int registration = 0;  // the server's answer when it was last asked for the bucket's id
};

// The executor of bucket requests on the server over one local bucket. Serve reads the whole
// request, ends the reading, runs the local bucket's operation under the served database's
// reader or writer lock (index opening under section 7) and answers with its result.
class ODREMOTE_EXPORT OdServBucket {
public:
    explicit OdServBucket(OdLocalBucket* bucket) : bucket(bucket) {}
    virtual ~OdServBucket();
    // One request of the bucket family; -2516 (no reply of its own) for a code outside the table.
    // A request that cannot be read ends with the reading error and no reply.
    virtual int Serve(odremote::OdCommunication* c, int& result);
    // One store and one delete of a deferred-write request: read from the message and run
    // (inside the caller's server transaction); neither ends the reading nor replies.
    virtual int StoreFromMessage(odremote::OdCommunication* c, OdRef& ref, int& result);
    virtual int DeleteFromMessage(odremote::OdCommunication* c, int& result);

    OdLocalBucket* LocalBucket() const { return bucket; }

    // The per-thread reference array of requests that ask for more than one reference: at
    // least count elements, reused by later requests of the same thread.
    static OdRef* ThreadReferences(uint32_t count);

private:
    int OpenIndexFile(odremote::OdCommunication* c, int& result);
    int OpenIndexTree(odremote::OdCommunication* c, int& result);
    int SeekRd(odremote::OdCommunication* c, int& result);
    int Store(odremote::OdCommunication* c, int& result);
    int Delete(odremote::OdCommunication* c, int& result);
    int RefreshRef(odremote::OdCommunication* c, int& result);
    int SeekGet(odremote::OdCommunication* c, int& result);
    int Get(odremote::OdCommunication* c, int& result);
    int IndexStreams(odremote::OdCommunication* c, bool insert, int& result);
    int CreateCru(odremote::OdCommunication* c, int& result);
    int DeleteCru(odremote::OdCommunication* c, int& result);
    int GetNum(odremote::OdCommunication* c, int& result);
    int SearchGet(odremote::OdCommunication* c, int& result);
    int SearchIndex(odremote::OdCommunication* c, int& result);
    int Lookup(odremote::OdCommunication* c, int& result);
    int Query(odremote::OdCommunication* c, bool sub, int& result);
    int SubRefQuery(odremote::OdCommunication* c, int& result);
    int SetFilter(odremote::OdCommunication* c, int& result);
    int LockWatch(odremote::OdCommunication* c, bool lock, int& result);
    int Convert(odremote::OdCommunication* c, int& result);
    int FootPrint(odremote::OdCommunication* c, int& result);
    int CheckOut(odremote::OdCommunication* c, int& result);
    int UnCheck(odremote::OdCommunication* c, int& result);

    // The reference in the trace form at verbose level above 2.
    void TraceRef(const OdRef& ref) const;
    // The server cursor of the id for this bucket: 0, or GetService's code (-2516 for an object
    // that is not a cursor).
    int FindCursor(odremote::OdCommunication* c, uint32_t id, OdPositionSpec*& cursor);
    // Writes the collection's buffers as prefetched buffers (skipping the object skip when
    // given) and releases them.
    int PutPrefetched(odremote::OdCommunication* c, OdPCBufCollection& ship, const OdObjId* skip);

    OdLocalBucket* bucket;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
};

// The server transaction of a write request: the database's current transaction when one is
// active (and the client is 64 or later), else the internal transaction with the
// administration's session collect. op runs inside; a failure aborts. The result of op or of
// the commit.
ODREMOTE_EXPORT int OdServerWrite(OdBase* database, uint16_t clientVersion,
                                  int (*op)(void*), void* context);
