// Buckets: the storage object of one persistent class in one database. Every read, write,
// delete, cursor, index, lock and query operation of the kernel on the objects of a class goes
// through the class's bucket. OdBucket is the abstract interface (served to remote clients as
// kind 0xAA40, so the order of its virtual operations is the order a client proxy forwards);
// OdLocalBucket works on the database's data file in this process.
//
// This file holds the interface, the class description check and the local bucket's shell: its
// fields, its index file name, the object-tree lock by reference and the delivery of lock events
// to the watchers of an object. Record reads and writes, cursors, index files, class-level locks,
// conversion, footprints and check-out fill their slots with their own work; until then the
// local bodies answer -2999 ("not yet implemented"), and a bucket without open indexes answers
// what such a bucket answers (no index is opened, a count of 0, no cursor).
//
// Threads: a bucket is made and registered by the administration object under the object
// manager's section 17; its object-tree lock takes the client object manager's sections 11 and 9
// through OdObjMgr.
#pragma once

#include <odcore/odcallback.h>
#include <odcore/odcomreg.h>
#include <odcore/odcore_export.h>

#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>

class DODO;
class OdAdmin;
class OdBase;
class OdBucketCru;
class OdCheckOutSpec;
class OdFootPrintList;
class OdIndexDataStream;
class OdIndexMP;
class OdLockDesc;
class OdLockSpec;
class OdMetaPersClass;
class OdMetaTypeHandle;
class OdObjDesc;
class OdObject;
class OdPCBufCollection;
class OdPersClassBuffer;
class OdPositionSpec;
class OdPtr2SurrTuple;
class OdSearchCriteria;
class OdSrchSpec;
class OdTransactionResource;
class OdWatchDesc;

// Results of buckets.
inline constexpr int OdERR_BUCKET_NO_CLASSDESC = -2092;  // "ERR_OD_BUCKET_NO_CLASSDESC"
inline constexpr int OdERR_BUCKET_NOT_IMPLEMENTED = -2999;
inline constexpr int OdERR_BUCKET_ILLEGAL_CALL = -2998;  // "internal error (illegal function call)"
inline constexpr int OdERR_FOREIGN_REFERENCE = -2201;    // a reference into another database

// Logical index id of a class's extent index.
inline constexpr short OdEXTENT_INDEX = -2;

class ODCORE_EXPORT OdBucket : public OdComReg {
public:
    // Served as kind 0xAA40 for the database; the class type handle is cls's handle (null
    // without cls); not visited.
    OdBucket(OdBase* base, OdMetaPersClass* cls);
    ~OdBucket() override;

    // ---- slots 5 to 48, in the order a client proxy forwards them ----
    // 1 while the bucket evaluates a client's access rights for one object (the re-entry guard
    // of the rights evaluation), else 0.
    virtual uint32_t isVisited() { return visited; }
    virtual void setVisitedFlag() { visited = 1; }
    virtual void clearVisitedFlag() { visited = 0; }
    // Whether the index of a logical id (-2 the extent) is open. The base answers 1.
    virtual uint16_t IsIndexOpened(short id);
    // Cursors over the extent or an index: a new cursor (null on failure), its release, a copy
    // of a position, the number of entries of an index (0 on any failure), the sync (0), a
    // positioned read of one reference and a positioned read ahead of count references.
    virtual OdPositionSpec* CreateCru(short id) = 0;
    virtual int DeleteCru(OdPositionSpec* cursor) = 0;
    virtual int CopyCru(OdPositionSpec* target, OdPositionSpec* source) = 0;
    virtual int32_t GetNum(short id) = 0;
    virtual int SyncCru() = 0;
    virtual int SeekRead(OdPositionSpec* cursor, int32_t offset, short mode, OdRef& result,
                         uint32_t* keyLength, void* key, short flag) = 0;
    virtual int SeekGet(OdPositionSpec* cursor, int32_t offset, short mode, short& count,
                        OdRef* references, OdLockSpec* lock, OdWatchSpec* watch,
                        OdPCBufCollection* ship) = 0;
    // (The keyed search of the query evaluation takes its place here.)
    // Search through a cursor by criteria; the base: -2999.
    virtual int Lookup(OdBucketCru* cursor, short id, OdSearchCriteria* criteria, uint32_t count,
                       unsigned char mode, OdRef* result);
    // The class extent: enter an object id (-2028 when entered), remove it (-2017 when
    // absent), look it up and fill the reference's record word. The base answers 0.
    virtual int StoreObjRef(OdRef& ref, int flags);
    virtual int DeleteObjRef(OdRef& ref);
    virtual int RefreshObjRef(OdRef& ref, int visited);
    // Opens (or creates) one index of the class at the id.
    virtual int OpenIndexTree(const OdString& indexName, const OdString& serviceName,
                              OdIndexMP* path, short& id, short create) = 0;
    // Index entries by buffers or streams. The base answers 0.
    virtual int InsertIndex(short id, uint32_t keyLength, void* key, uint32_t dataLength,
                            void* data);
    virtual int DeleteIndex(short id, uint32_t keyLength, void* key, uint32_t dataLength,
                            void* data);
    virtual int InsertIndex(short id, OdIndexDataStream& keys, OdIndexDataStream& data);
    virtual int DeleteIndex(short id, OdIndexDataStream* keys, OdIndexDataStream& data);
    // (The index search, the queries and the filter of the query evaluation take their places
    // here.)
    // Writes the record image of the buffer and fills ref's record word.
    virtual int Store(OdPersClassBuffer* buffer, OdRef& ref) = 0;
    // Reads the object of ref into the buffer with lock and watch, then count further objects.
    virtual int Get(OdPersClassBuffer* buffer, OdRef& ref, OdLockSpec* lock, OdWatchSpec* watch,
                    unsigned short forUpdate, unsigned short hit, OdPCBufCollection* ship,
                    unsigned short count, OdRef* more, int* results, OdLockSpec* moreLock,
                    OdWatchSpec* moreWatch, int32_t firstCallback) = 0;
    // Deletes the object of ref (depth 0 alone, 1 and 2 what it reaches).
    virtual int Delete(OdRef& ref, unsigned short depth, unsigned short deletedProperty) = 0;
    // -2999 in every implementation.
    virtual int Reserved() = 0;
    // Opens the class's indexes (without / with creating missing ones), closes them.
    virtual int OpenIndexes() = 0;
    virtual int OpenIndexesCreate() = 0;
    virtual int CloseIndexes() = 0;
    // A class lock and/or class watch on the class and every class derived from it; removal.
    virtual int LockWatchClass(OdLockSpec* lock, OdWatchSpec* watch) = 0;
    virtual int UnLockWatchClass(OdLockSpec* lock, OdWatchSpec* watch) = 0;
    // Converts the objects of source's extent to this bucket's class version.
    virtual int Convert(OdBucket* source) = 0;
    virtual int FootPrint(OdFootPrintList& list) = 0;
    virtual int CheckOut(OdRef& ref, OdLockSpec* spec, OdCheckOutSpec* checkOut) = 0;
    virtual int UnCheck(OdFootPrintList& list, OdLockSpec* spec, OdCheckOutSpec* checkIn) = 0;
    // 0 with the bucket's persistent class description when the bucket's class number equals
    // id's (the version is not compared); -2092 for another class or without a description.
    virtual int GetClassDesc(const OdClassId& id, OdMetaPersClass*& desc);
    // Object operations of a remote bucket; the base (and the local bucket): -2999.
    virtual int StoreObject(OdObject* object, OdPtr2SurrTuple* entry, OdDepthMode depth,
                            OdTransactionResource* resource);
    virtual int DeleteObject(OdRef& ref, OdDepthMode depth, OdTransactionResource* resource);
    virtual int GetObject(OdObject*& object, OdPtr2SurrTuple*& entry, OdMetaPersClass* desc,
                          OdRef& ref, OdLockSpec* lock);
    virtual int SearchExtent(OdPositionSpec* cursor, short mode, OdSrchSpec* spec, short count,
                             OdRef& result);

    // Closes the bucket's indexes before the object manager destroys it (CloseIndexes).
    int Close() { return CloseIndexes(); }
    OdMetaTypeHandle* GetClassHandle() const { return classHandle; }

    // Written by OdMgr::SetBuckets while a reorganisation runs; 0 otherwise.
    uint32_t reorganisation = 0;

protected:
    uint32_t visited = 0;
    OdMetaTypeHandle* classHandle = nullptr;
};

class ODCORE_EXPORT OdLocalBucket : public OdBucket {
public:
    // The bucket of cls in admin's database on its data file (not owned). The index file name
    // comes from the administration object (GenIXFileName of the class id; the invalid class id
    // without a handle). The bucket registers with the database's served-object registry; a
    // registration outside a database server raises the engine assertion. last is unused (0).
    OdLocalBucket(OdMetaPersClass* cls, OdBase* base, OdAdmin* admin, DODO* dataFile, int last);
    // Unregisters from the served-object registry.
    ~OdLocalBucket() override;

    // The index file name; GetName2 leaves the string alone.
    void GetName1(OdString& name) override;
    void GetName2(OdString& name) override;
    // Forwards to the server-side bucket; -2998 without one (never in this process).
    int Serve(OdClientServerComm* communication, int& result) override;

    // No index is open in a bucket without index files: 0, null, 0 entries.
    uint16_t IsIndexOpened(short id) override;
    OdPositionSpec* CreateCru(short id) override;
    int DeleteCru(OdPositionSpec* cursor) override;
    int CopyCru(OdPositionSpec* target, OdPositionSpec* source) override;
    int32_t GetNum(short id) override;
    int SyncCru() override { return 0; }
    int SeekRead(OdPositionSpec* cursor, int32_t offset, short mode, OdRef& result,
                 uint32_t* keyLength, void* key, short flag) override;
    int SeekGet(OdPositionSpec* cursor, int32_t offset, short mode, short& count,
                OdRef* references, OdLockSpec* lock, OdWatchSpec* watch,
                OdPCBufCollection* ship) override;
    int OpenIndexTree(const OdString& indexName, const OdString& serviceName, OdIndexMP* path,
                      short& id, short create) override;
    int Store(OdPersClassBuffer* buffer, OdRef& ref) override;
    int Get(OdPersClassBuffer* buffer, OdRef& ref, OdLockSpec* lock, OdWatchSpec* watch,
            unsigned short forUpdate, unsigned short hit, OdPCBufCollection* ship,
            unsigned short count, OdRef* more, int* results, OdLockSpec* moreLock,
            OdWatchSpec* moreWatch, int32_t firstCallback) override;
    int Delete(OdRef& ref, unsigned short depth, unsigned short deletedProperty) override;
    int Reserved() override { return OdERR_BUCKET_NOT_IMPLEMENTED; }
    int OpenIndexes() override { return OpenIndexFile(0); }
    int OpenIndexesCreate() override { return OpenIndexFile(1); }
    int CloseIndexes() override { return CloseIndexTree(); }
    int LockWatchClass(OdLockSpec* lock, OdWatchSpec* watch) override;
    int UnLockWatchClass(OdLockSpec* lock, OdWatchSpec* watch) override;
    int Convert(OdBucket* source) override;
    int FootPrint(OdFootPrintList& list) override;
    int CheckOut(OdRef& ref, OdLockSpec* spec, OdCheckOutSpec* checkOut) override;
    int UnCheck(OdFootPrintList& list, OdLockSpec* spec, OdCheckOutSpec* checkIn) override;

    // ---- slots of the local bucket ----
    // Opens the extent index (create 1: creating it and the missing indexes).
    virtual int OpenIndexFile(short create);
    virtual int OpenIndexFileWorker(short create);
    virtual int CloseIndexFile();
    // Closes every open index of the bucket: 0 when none is open.
    virtual int CloseIndexTree();
    virtual int WriteRecord(OdPersClassBuffer* buffer, OdRef& ref, OdObjDesc* desc,
                            uint32_t flags);
    virtual int DeleteRecord(OdRef& ref, unsigned short depth, OdObjDesc* desc,
                             unsigned short deletedProperty);
    virtual int JoinIndexServices();
    virtual int LeaveIndexServices();

    // ---- object-tree lock ----
    // Locks and/or watches the object of ref (either request may be null; a lock of mode 0x03F7
    // or a watch of mode 0 counts as none) for the request's transaction: the object is
    // registered with the client object manager and the requests are placed on its descriptor;
    // a deep request goes on along the references the descriptor holds, through the buckets of
    // their classes (-2201 for a reference into another database; a deleted or unstored object
    // (-2017) is passed over). An equal request already held stops the walk there, which ends
    // cycles. parent is null for a request from outside and the referencing object's descriptor
    // below. A request from outside that fails is released again as a whole. The watchers of
    // each object a lock reaches are told event 0x10. 0 or the first error; -2999 when a deep
    // request reaches an object whose references have not been read yet (reading records comes
    // with the record work).
    int LockWatchObject(OdRef& ref, OdLockDesc* lock, OdWatchDesc* watch, OdObjDesc* parent);
    // Tells the watches of the descriptor of the event (odobjdesc.h); class-level watches join
    // with the class locks. The descriptor's result, 0 without watches.
    int NotifyWatchers(const OdRef& ref, uint16_t event, const void* objectData,
                       uint32_t ownerFilter, OdObjDesc* descriptor, uint32_t ownerExcluded,
                       int newObject, OdDepthMode depth, uint16_t lockMode);

    const OdString& GetIndexFileName() const { return indexFileName; }
    uint16_t IsIndexFileOpened() const { return indexFileOpened; }
    DODO* GetDataFile() const { return dataFile; }
    OdAdmin* GetAdmin() const { return admin; }

private:
    int LockWatchReferences(OdObjDesc* descriptor, OdLockDesc* lock, OdWatchDesc* watch);

    OdComReg* serverBucket = nullptr;  // the server side's bucket; null in this process
    DODO* dataFile;
    OdAdmin* admin;
    uint16_t exclusiveRights = 0;
    OdString indexFileName;
    uint16_t indexFileOpened = 0;
};
