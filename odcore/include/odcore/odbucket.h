// Buckets: the storage object of one persistent class in one database. Every read, write,
// delete, cursor, index, lock and query operation of the kernel on the objects of a class goes
// through the class's bucket. OdBucket is the abstract interface (served to remote clients as
// kind 0xAA40, so the order of its virtual operations is the order a client proxy forwards);
// OdLocalBucket works on the database's data file in this process.
//
// This file holds the interface, the class description check and the local bucket's shell: its
// fields, its index file name; the object-tree lock (odtreelock.cpp), the class locks and watches
// with the delivery of events to watchers (odbucketlock.cpp); and the local bucket's index specs
// (odbucketindex.cpp):
// one element per logical index id (0, also written -2, the extent index; 1..n the indexes of
// the class's index descriptions; -1 none), each a placeholder or the index spec an index
// service handed out. Record reads and writes, cursors, conversion, footprints and check-out
// fill their slots with their own work; until then the local bodies
// answer -2999 ("not yet implemented"), and cursors answer what a bucket without them answers
// (a count of 0, no cursor).
//
// Threads: a bucket is made and registered by the administration object under the object
// manager's section 17; its object-tree lock takes the client object manager's sections 11 and 9
// through OdObjMgr. Opening, closing and growing the index table and the extent look-up run in
// the database's section 7 (recursive: an index opened on first use comes back through its
// member path); GetIdxSpecs looks once outside and once inside, so one index opens once.
#pragma once

#include <odcore/odblockmemo.h>
#include <odcore/odindexleaf.h>
#include <odcore/odloadedextent.h>
#include <odcore/odcallback.h>
#include <odcore/odclientrights.h>
#include <odcore/odcomreg.h>
#include <odcore/odcore_export.h>
#include <odcore/odindexservice.h>
#include <odcore/odlockspec.h>
#include <odcore/odobjdesc.h>

#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class DODO;
class OdAdmin;
class OdMgr;
class OdObjMgr;
class OdBase;
class OdBucketCru;
class OdCheckOutSpec;
class OdFootPrint;
class OdFootPrintList;
class OdIdxBounds;
class OdIdxEntry;
class OdIndexDataStream;
class OdIndexMP;
class OdLockDesc;
class OdLockSpec;
class OdMetaPersClass;
class OdMetaTypeHandle;
class OdObjDesc;
class OdObject;
class OdPCBufCollection;
class OdRecordHeader;
class OdScanRecordRun;
class OdPersClassBuffer;
class OdPositionSpec;
class OdPtr2SurrTuple;
class OdSearchCriteria;
class OdSrchSpec;
class OdTransactionResource;
class TransactionManager;
class OdWatchDesc;
class OdQRefList;
class OdQTree;
class OdQuery;
class OdClassLockRegistry;
// ---- queries over the class extent ----
class OdDerivedList;
class OdLList;
class OdQList;
class OdQPlan;
class OdQuery;
class OdVArray;
class OdQSortValue;

// Results of buckets.
inline constexpr int OdERR_BUCKET_NO_CLASSDESC = -2092;  // "ERR_OD_BUCKET_NO_CLASSDESC"
inline constexpr int OdERR_BUCKET_NOT_IMPLEMENTED = -2999;
inline constexpr int OdERR_BUCKET_ILLEGAL_CALL = -2998;  // "internal error (illegal function call)"
inline constexpr int OdERR_FOREIGN_REFERENCE = -2201;    // a reference into another database
inline constexpr int OdERR_OBJECT_CHECKED_OUT = -2412;  // "object is checked out"

// Logical index id of a class's extent index.
inline constexpr short OdEXTENT_INDEX = -2;

struct OdIndexBucketAccess;
struct transaction_cru_t;
class OdClidList;
class OdIndexFilterData;
class OdFilterData;
class OdLocalBucket;
class OdMetaClass;
class OdTransaction;

// Results of the record and cursor operations.
// "found unexpected ObjectId, will try again"
inline constexpr int OdERR_UNEXPECTED_OBJID = -2018;
// "the object buffer contains a different clid than expected"
inline constexpr int OdERR_OTHER_CLASS = -2027;
// "internal error; use OdBase::GetLastBaseError() for details"
inline constexpr int OdERR_BUCKET_INTERNAL = -2099;

// Running-mode bits of the administration that the record work reads. 0x1 and 0x2 skip the
// access checks; only the kernel's maintenance opens (reorganise, reindex, convert) set them.
inline constexpr uint16_t OdRUNMODE_NO_ACCESS_CHECK = 0x0001;
inline constexpr uint16_t OdRUNMODE_REWRITE = 0x0002;
inline constexpr uint16_t OdRUNMODE_NO_WRITE = 0x0040;     // records are not written (index work)
inline constexpr uint16_t OdRUNMODE_NO_EXTRACT = 0x0080;

// Read flags of GetRecords and ReadRecord.
inline constexpr uint16_t OdREAD_FOR_DESCRIPTOR = 0x0001;  // re-read on the descriptor's behalf
inline constexpr uint16_t OdREAD_NO_EXTRACT = 0x0002;
inline constexpr uint16_t OdREAD_BY_CURSOR = 0x0004;
inline constexpr uint16_t OdREAD_INDEX_KEYS = 0x0010;
inline constexpr uint16_t OdREAD_REFERENCES = 0x0020;

// ReadForScan left the object to the ordinary read (ReadRecord).
inline constexpr int OdSCAN_READ_DECLINED = 1;

// Store flags of WriteRecord (low 16 bits; the high 16 bits are reference flags).
inline constexpr uint32_t OdSTORE_REENTER_EXTENT = 0x0002;  // after an update: enter again only
inline constexpr uint32_t OdSTORE_FORCE = 0x0004;  // write in any running mode; renew the entry
inline constexpr uint32_t OdSTORE_RENEW_EXTENT = 0x0200;
// With OdSTORE_REENTER_EXTENT: the all-objects extent holds the object's entry already (a
// reorganisation's copy phase made it), so only the extents of its class and bases are entered.
inline constexpr uint32_t OdSTORE_ALL_EXTENT_HELD = 0x0800;
// With OdSTORE_REENTER_EXTENT: the buffer holds the record as its block holds it (read and not
// changed since, beside the header this write puts in): when the header stays the same and no
// reference walk marked the image changed, the record is not written again.
inline constexpr uint32_t OdSTORE_IMAGE_AS_STORED = 0x1000;

// A cursor over a bucket's index, served as kind 0xAA50. Its names are empty.
class ODCORE_EXPORT OdBucketCru : public OdPositionSpec {
public:
    explicit OdBucketCru(OdBase* database) : OdPositionSpec(database, OdSERVICE_BUCKET_CRU) {}
    ~OdBucketCru() override;
    void GetName1(OdString&) override {}
    void GetName2(OdString&) override {}
    OdBucketCru* cast2OdBucketCru() const override { return const_cast<OdBucketCru*>(this); }
    virtual uint16_t IsFilter() const = 0;
};

// The cursor over a local bucket's extent (logical index id -2 or 0) or one of its member
// indexes. Made by the positional index service's CruCreate and destroyed by its CruDelete; the
// service keeps the position fields and its own cursor state, the bucket sets `bucket`. A copy
// (copy constructor) has the position fields and bucket of its source but neither service cursor
// nor filter, and is not registered for serving.
class ODCORE_EXPORT OdLocalBucketCru : public OdBucketCru {
public:
    // All fields 0 but the logical index id (-2); registered with the database's served-object
    // registry (a no-op outside a server).
    explicit OdLocalBucketCru(OdBase* database = nullptr);
    OdLocalBucketCru(const OdLocalBucketCru& source);
    OdLocalBucketCru& operator=(const OdLocalBucketCru&) = delete;
    // Destroys the filter and unregisters.
    ~OdLocalBucketCru() override;
    OdLocalBucketCru* cast2OdLocalBucketCru() const override {
        return const_cast<OdLocalBucketCru*>(this);
    }
    uint16_t IsFilter() const override { return filter != nullptr ? 1 : 0; }

    int32_t position = 0;       // ordinal of the entry the cursor stands on, from 0
    int32_t entryCount = 0;     // the index's entries when the cursor was last positioned
    uint16_t counterSeen = 0;   // the index's change number at that time
    int16_t logicalIndexId = OdEXTENT_INDEX;
    uint16_t searched = 0;      // positioned on an entry by a seek
    uint16_t positionValid = 0; // position is valid for stepping
    transaction_cru_t* serviceCursor = nullptr;  // the service's own state; made and freed by it
    OdFilterData* filter = nullptr;              // owned: destroyed with the cursor
    int32_t stepsMade = 0;      // entries the service's last positional seek stepped over
    OdLocalBucket* bucket = nullptr;  // set by CreateCru and CopyCru, cleared by DeleteCru
};

// The storage side of the index member paths: buckets reached through the database's object
// manager (OdIndexBucketAccess) and the key limit of a service asked from the database's
// administration (OdSetIdxServiceKeyLimit). Installed when the library is loaded; this call
// installs them again.
ODCORE_EXPORT void OdUseBucketIndexSeams();
ODCORE_EXPORT const OdIndexBucketAccess* OdBucketIndexAccess();
// The largest key of the named service of the administration (an empty name is
// "ZIV-Index-Service"): its status record of kind 3. 0 with maxKeyLength, or the error of
// getting the service or the record.
ODCORE_EXPORT int OdIndexServiceKeyLimit(OdAdmin* admin, const OdString& serviceName,
                                         unsigned short& maxKeyLength);

class ODCORE_EXPORT OdBucket : public OdComReg {
public:
    // Served as kind 0xAA40 for the database; the class type handle is cls's handle (null
    // without cls); not visited.
    OdBucket(OdBase* base, OdMetaPersClass* cls);
    ~OdBucket() override;

    // ---- slots 5 to 48, in the order a client proxy forwards them ----
    // 1 while the calling thread evaluates a client's access rights for one object of this
    // bucket (the re-entry guard of the rights evaluation), else 0. Each thread has its own
    // flag: another thread's evaluation never makes this one skip its own.
    virtual uint32_t isVisited();
    virtual void setVisitedFlag();
    virtual void clearVisitedFlag();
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
    // ---- index searches (src/storage/odbucketsearch.cpp) ----
    // SearchIndex: the entry of a raw key (index key form) in the index of id (-2 the
    // extent, whose key is the stored object identity); the reference stored with it, no object
    // read. SearchGet: the first entry of typed key values (count in/out: at most one reference
    // is searched, count comes back 1 or 0; flags: the value form, 8 memory form; parameter: the
    // compare operation of the service), the object read into ship when one is given and
    // locked and watched as asked. Both leave the cursor on the object found inside the
    // cursor's own index. The base answers -2999.
    virtual int SearchIndex(OdPositionSpec* cursor, short id, uint32_t keyLength, void* key,
                            OdRef& result);
    virtual int SearchGet(OdPositionSpec* cursor, short id, OdSrchSpec* values,
                          uint16_t valueCount, uint16_t& count, unsigned char flags,
                          uint16_t parameter, OdRef* references, OdLockSpec* lock,
                          OdWatchSpec* watch, OdPCBufCollection* ship);
    // Search through a cursor by criteria; the base: -2999.
    virtual int Lookup(OdBucketCru* cursor, short id, OdSearchCriteria* criteria, uint32_t count,
                       unsigned char mode, OdRef* result);
    // The class extent: enter an object id (-2028 when entered), remove it (-2017 when
    // absent), look it up and take the class identity stored with it. The base answers 0.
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
    // ---- cursor filters (src/storage/odbucketfilter.cpp, odfilterdata.h) ----
    // Restricts the cursor to the objects of setClass (queryClass when it belongs to setClass's
    // family) that satisfy query; a null query removes the filter and resets the cursor's entry
    // count to its index's. The previous filter always goes first. flags: OdFILTER_ALLOW_SORT,
    // OdFILTER_OWN_ORDER. sortCount receives the query's number of sort members. The base
    // answers -2999.
    virtual int SetFilter(OdPositionSpec* cursor, const OdClassId& setClass, OdQuery* query,
                          const OdClassId& queryClass, unsigned short& sortCount,
                          unsigned short flags);
    // ---- queries over the class extent ----
    // Query: appends to result (a list of OdRef values) a reference to every stored object of
    // cls that satisfies the query, in the order of the query's sort members when it has any.
    // When queryClass is cls or derives from it, only objects of queryClass and its derived
    // classes count; otherwise every object of the bucket is a candidate. cursor is the caller's
    // cursor over the bucket (the local bucket does not use it). Every object read for the
    // comparison is locked and watched as lock and watch say (either may be null). 0, a
    // warning (2017, 2041, 2310), or an error; references appended before an error stay.
    // SubQuery: the same over the references of candidates (OdRef values) instead of the
    // extent; every fitting candidate is read, no index is used.
    // The base answers -2999 for both.
    virtual int Query(OdPositionSpec* cursor, OdClassId& cls, OdQuery* query,
                      OdClassId& queryClass, OdLockSpec* lock, OdWatchSpec* watch,
                      OdVArray& result);
    virtual int SubQuery(OdLList& candidates, OdClassId& cls, OdQuery* query,
                         OdClassId& queryClass, OdLockSpec* lock, OdWatchSpec* watch,
                         OdVArray& result);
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

    // ---- reference-list queries (src/query/odreflistquery.cpp) ----
    // Tests the references of refs against tree, or, without one, against the optimised tree
    // of query for the class classId. markMode non-zero marks each reference matched (0x01) or
    // not (0x02) and keeps the count; markMode 0 removes the references that do not match.
    // A reference whose object moved to another database is replaced by its new reference and
    // marked 0x04 (the list's flag bit 0 is set). Progress from progressFrom up to (not
    // reaching) progressTo. This base: -2999.
    virtual int QRefQuery(OdQRefList* refs, const OdClassId& classId, OdQuery* query,
                          OdQTree* tree, OdLockSpec* lock, OdWatchSpec* watch,
                          unsigned short markMode, short progressFrom, short progressTo);

protected:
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

    // Noted by the administration object once the object manager's bucket map took this bucket
    // under class number classNumber. A map entry is never replaced and goes only when the map
    // is closed, which destroys the bucket: while the note stands, that manager's look-up of the
    // class number answers this bucket, so a walk of the bucket's own class may skip it.
    void NoteMapEntry(const OdMgr* manager, uint16_t classNumber) {
        mapOwner = manager;
        mapClass = classNumber;
    }
    // Whether manager's bucket map holds this bucket under classNumber (see NoteMapEntry).
    bool IsMapEntryOf(const OdMgr* manager, uint16_t classNumber) const {
        return mapOwner && mapOwner == manager && mapClass == classNumber;
    }
    // Whether manager's bucket map holds this bucket (under any class number).
    bool IsInMapOf(const OdMgr* manager) const { return mapOwner && mapOwner == manager; }
    // The bucket the map holds for the root class (class number 0), as a walk of this bucket's
    // records found it there; null until then. Kept only while IsInMapOf the walk's manager: the
    // map's entries stay until the map is closed, which destroys this bucket with them.
    std::atomic<OdBucket*> mapRootBucket{nullptr};

    // 1 when the element of the id (-2 the extent) holds a valid spec; the index is
    // not opened by asking.
    uint16_t IsIndexOpened(short id) override;
    // ---- cursors (odbucketcru.cpp) ----
    // A cursor from the positional service of the index (null when the index is not open or
    // its service is not positional); DeleteCru: -5106 for a null or foreign cursor, -5103
    // without spec or positional service, -5105 for a closed index, else the service's
    // CruDelete (which destroys the cursor); CopyCru likewise, -2099 across two services;
    // GetNum: the index's entries (0 on any failure).
    OdPositionSpec* CreateCru(short id) override;
    int DeleteCru(OdPositionSpec* cursor) override;
    int CopyCru(OdPositionSpec* target, OdPositionSpec* source) override;
    int32_t GetNum(short id) override;
    int SyncCru() override { return 0; }
    // Positions the cursor (mode 0 from the first entry, 1 from the current one, 2 back from
    // the last) and loads the reference of the entry reached: in extent order the stored object
    // and class identity (database number 0), in index order the stored reference; with
    // keyLength given also the entry's key. -2005 past either end; -2099 for a null or foreign
    // cursor; -5103 / -5115 without spec or positional service. A cursor with a filter steps
    // through its filter unless the key is asked for (StepFiltered: offset counts matches, a
    // positive warning comes back with the object found); for that step the database's pending
    // rate is the filter's, the one found is put back afterwards.
    int SeekRead(OdPositionSpec* cursor, int32_t offset, short mode, OdRef& result,
                 uint32_t* keyLength, void* key, short flag) override;
    // Reads up to count objects from the position on (the first step as given, then one
    // forward each) into the buffer cache through the bucket of each object's class; the lock
    // and watch apply to the first object only. count becomes the number read; -2005 with at
    // least one read becomes 0. A read error ends the walk; what was read stays valid. A
    // filtered cursor steps as SeekRead does; the first warning of its steps is the result when
    // the reads succeeded.
    int SeekGet(OdPositionSpec* cursor, int32_t offset, short mode, short& count,
                OdRef* references, OdLockSpec* lock, OdWatchSpec* watch,
                OdPCBufCollection* ship) override;
    // The positioning step of SeekRead and SeekGet: the service's Seek with the key and data
    // buffers wrapped in one-part streams; the lengths are read back on success.
    int PositionCru(OdPositionSpec* cursor, int32_t offset, short mode, uint32_t* keyLength,
                    void* key, uint32_t* dataLength, void* data, short flag);
    // ---- index specs and index files (odbucketindex.cpp) ----
    // Every operation below answers -2020 for an index that is not open and -5103 for an id
    // without spec or service; service failures pass through the database's error
    // mapping (opening: MapFileErrorCodes, the rest: MapOperationalErrorCodes).
    //
    // Gets the named service (its session opened with create 0 when needed), grows the table
    // to the id when it is shorter, opens (create 0) or creates (create 1) the index with the
    // path's open context and stores the index spec at the id.
    int OpenIndexTree(const OdString& indexName, const OdString& serviceName, OdIndexMP* path,
                      short& id, short create) override;
    // The three extent operations open the extent index on first use.
    // Enters ref's stored object identity (key) with its stored class identity (data) into the
    // extent index. While the running mode has bit 0x0200 (an index update) and the extent is
    // not being rebuilt, nothing is inserted unless flags has bit 0x04. A key stored already
    // (-2028) counts as success only while this database's reorganisation runs
    // (OdAdmin::IsReorganisationRunning).
    int StoreObjRef(OdRef& ref, int flags) override;
    // Removes the object's extent entry.
    int DeleteObjRef(OdRef& ref) override;
    // Looks the object up in the extent index and gives ref the class identity stored with
    // it; -2017 when the object has no entry. Under section 7. While the extent's entries are
    // loaded and still hold, they answer instead of the index.
    int RefreshObjRef(OdRef& ref, int visited) override;
    // Reads every entry of the extent in one walk for the look-ups of RefreshObjRef that follow
    // (OdLoadedExtent), until DropExtentEntries or an entry this bucket enters or removes. False,
    // with nothing loaded, when the data file's handle cannot tell its changes (another writer
    // could move records, or a rewrite runs) or the walk fails before the end. Under section 7.
    bool LoadExtentEntries();
    void DropExtentEntries();
    // One entry from two buffers (not copied) or the entries of two streams. While the running
    // mode has bit 0x0200, an insert into an index whose state word lacks 0x0200 answers 0
    // and inserts nothing; a delete tests the extent's state word instead.
    int InsertIndex(short id, uint32_t keyLength, void* key, uint32_t dataLength,
                    void* data) override;
    int DeleteIndex(short id, uint32_t keyLength, void* key, uint32_t dataLength,
                    void* data) override;
    int InsertIndex(short id, OdIndexDataStream& keys, OdIndexDataStream& data) override;
    int DeleteIndex(short id, OdIndexDataStream* keys, OdIndexDataStream& data) override;
    // ---- records (odbucketrecord.cpp) ----
    // WriteRecord(buffer, ref, no descriptor, 0).
    int Store(OdPersClassBuffer* buffer, OdRef& ref) override;
    // GetRecords(..., read flags 0).
    int Get(OdPersClassBuffer* buffer, OdRef& ref, OdLockSpec* lock, OdWatchSpec* watch,
            unsigned short forUpdate, unsigned short hit, OdPCBufCollection* ship,
            unsigned short count, OdRef* more, int* results, OdLockSpec* moreLock,
            OdWatchSpec* moreWatch, int32_t firstCallback) override;
    // DeleteRecord(ref, depth, no descriptor, deletedProperty).
    int Delete(OdRef& ref, unsigned short depth, unsigned short deletedProperty) override;
    int Reserved() override { return OdERR_BUCKET_NOT_IMPLEMENTED; }
    int OpenIndexes() override { return OpenIndexFile(0); }
    int OpenIndexesCreate() override { return OpenIndexFile(1); }
    int CloseIndexes() override { return CloseIndexTree(); }
    // (odbucketlock.cpp) For the current transaction and user: 0 when neither takes part (a
    // lock of mode 0x03F7, a watch of mode 0); -2002 for a depth that is not flat; -2003
    // without class description; else LockClass then WatchClass (UnLockClass then UnWatchClass)
    // on this class and on every class derived from it whose bucket can be had, and when one
    // refuses, everything done is undone and its code is the result.
    int LockWatchClass(OdLockSpec* lock, OdWatchSpec* watch) override;
    int UnLockWatchClass(OdLockSpec* lock, OdWatchSpec* watch) override;
    int Convert(OdBucket* source) override;
    int FootPrint(OdFootPrintList& list) override;
    int CheckOut(OdRef& ref, OdLockSpec* spec, OdCheckOutSpec* checkOut) override;
    int UnCheck(OdFootPrintList& list, OdLockSpec* spec, OdCheckOutSpec* checkIn) override;

    // ---- conversion of stored objects between class versions (odbucketconvert.cpp) ----
    // Convert(source): walks source's extent and converts every object stored in another
    // version than the newest of its class, each in a nested level of the database's
    // transaction manager, batched by "adminCacheSize" KB (default 128; 0 or less: each object
    // on its own). Progress n x 100 / count goes to the database's ActionPending (non-zero:
    // -2000 after the current batch is committed); an object that fails is reported as
    // "could not convert object : <reference>" with its failure and the walk goes on; notes
    // "Cache of : %ldKB used" first and the counts at the end. 0 at the end of the extent;
    // -2003 without the two descriptions; -2021 for two class numbers.
    // ConvertObject: one object stored with oldDesc read (for update) through this bucket,
    // converted by the newest description of its class and written back; ref then names the
    // newest version. 0 also when oldDesc is the newest; -2201 for another database; -2021
    // when the description cannot convert the record (its own code while the database's
    // version conversion runs); the read's and the write's errors.
    int ConvertObject(OdRef& ref, OdMetaPersClass* oldDesc);
    // The transaction manager a conversion batches its writes in: the database's internal one
    // (null without a database). A batch whose commit fails counts every object converted in it
    // as failed, is reported with the commit's code and ends the run with it.
    virtual TransactionManager* ConversionTransactions();

    // ---- footprints, check-out, access rights, index-service check (odbucketfootprint.cpp) ----
    // FootPrint: from the last footprint to the first, the object at the old reference is
    // replaced by a stored footprint that names the new reference (ApplyFootPrint, through the
    // bucket of the old reference's class). Outside a transaction the call runs in a level of
    // its own (Begin(0), then Commit(0), or Abort(0) after a failure, so that no footprint of
    // the call stays). 0, or the first failure, which ends the run.
    // ApplyFootPrint: deletes the object (flat) and stores an OdPersistentFootPrint under its
    // identity (block id 0 in footPrint's old reference afterwards). 0 or the first failure.
    int ApplyFootPrint(OdFootPrint& footPrint);
    // CheckOut: a lock of spec for the current transaction and the check-out user
    // (OdCheckOutUserId). A persistent spec with checkOut given records the check-out (stored
    // persistent lock and check-out property, the property word in the record): -2412 when the
    // object is checked out already; a failure of the final grant is returned and the recorded
    // check-out undone. Any other spec takes an ordinary lock. The tree lock's codes.
    // UnCheck: releases the persistent lock of spec (no transaction, the check-out user) of the
    // old reference of every footprint from the first on, reading an object that has no
    // descriptor first (-2017 when it is not stored); with checkIn given the stored check-out
    // goes too (ReleasePersistentLock: refused, -2310, for a user who does not hold it). The
    // first negative result ends the run; earlier footprints stay released.
    // Appends the record (the bucket owns it from now on); a record with a rights query raises
    // the exclusive-rights count.
    void AddClientRights(OdClientClassRight* record);
    // Deletes the first record of the client; its rights query lowers the exclusive-rights count
    // (never below 0). Nothing happens for a client without a record.
    void RemoveClientRights(uint32_t clientKey);
    // The first record of the client, or null.
    OdClientClassRight* FindClientRights(uint32_t clientKey) const;
    // The first record of the list (the access test walks it), or null.
    OdClientClassRight* GetClientRights() const { return clientRights.First(); }
    // Records whose rights depend on an object's content.
    uint16_t GetExclusiveRights() const { return exclusiveRights; }
    // Whether the index of the entry is served by a usable service: the index spec of the
    // entry's logical index id (the class's index member path of that entry), opened when
    // needed; 0 when its service is positional or a stream service, -5109 for another service
    // (a stub), -5115 without service, spec or path.
    int CheckIndexService(OdIdxEntry* entry);

    // ---- slots of the local bucket ----
    // Opens the extent index under section 7 (create 1: creating it); the worker's result
    // through MapFileErrorCodes.
    virtual int OpenIndexFile(short create);
    // Opens the extent index: nothing (0) for a class without description or without extent
    // (classattr bit 4). Sets the index-file flag, gets "ZIV-Index-Service" (loading it and
    // opening its session with create when it has none open, and then releasing it again when
    // the opening fails), and opens the index "OdObjId" ("_<class number, 5 digits>_<class
    // name>" when the root-block flag bit 0 is set; create becomes 1 then under running-mode bit
    // 0x02), creating it when it does not exist (-2020). The index spec is tagged 0xFFFE and
    // stored at element 0.
    virtual int OpenIndexFileWorker(short create);
    // With the index-file flag set: a placeholder replaces the extent's spec (its
    // service is not told) and "ZIV-Index-Service" is released (session closed, service removed
    // from the current transaction resource). That result; 0 without the flag.
    virtual int CloseIndexFile();
    // Gives every valid spec back to its service (CloseIndex) and puts a placeholder
    // in its place: the first error, at which it stops.
    virtual int CloseIndexTree();
    // Writes the record image of the buffer (header and class buffer) as a new record
    // (BlkMfNew, entered into the extent of the class and its bases) or over the stored one
    // (BlkMfUpd at the same block id). ref names the object; its block id is recomputed and
    // its class version taken from the buffer's header. desc is given by a queued store that is
    // carried out; otherwise the object manager's descriptor is used (made when missing). In a
    // nested level (or any level of an open transaction) the store is queued on the resource's
    // update list and nothing reaches the data file until the outermost commit; a new object is
    // entered in the extent at once. flags: the OdSTORE_* bits. -2003 without class
    // description; -2050 for an object the object manager did not know that is stored already;
    // CheckClassDesc's and the data file's errors (mapped).
    virtual int WriteRecord(OdPersClassBuffer* buffer, OdRef& ref, OdObjDesc* desc,
                            uint32_t flags);
    // Deletes the object's record and its extent entries; depth 0 the object alone, 1 also
    // what it references through references flagged 0x08, 2 also those without the on-demand
    // flag, any other what it references at all. A reference without class number is refreshed
    // and handed to its class's bucket. In an open transaction the delete is queued (the
    // extent entry goes at once); a given descriptor is the queued delete's own, carried out at
    // the outermost commit, and its deleted mark does not stop it. -2017 for an object that is
    // deleted or not stored (0 for a descriptor under revision); -2201 for a deep delete that meets another database.
    virtual int DeleteRecord(OdRef& ref, unsigned short depth, OdObjDesc* desc,
                             unsigned short deletedProperty);
    // The worker of Get (read flags OdREAD_*): the first object into buffer (a temporary one
    // when null), then count further objects of more through the buckets of their classes,
    // each result into results when given. The first object's result.
    int GetRecords(OdPersClassBuffer* buffer, OdRef& ref, OdLockSpec* lock, OdWatchSpec* watch,
                   unsigned short forUpdate, unsigned short hit, OdPCBufCollection* ship,
                   unsigned short count, OdRef* more, int* results, OdLockSpec* moreLock,
                   OdWatchSpec* moreWatch, int32_t firstCallback, unsigned short flags);
    // Reads one object: the record at ref's block id (found through the descriptor or the
    // extent when unknown; a moved record is found again once), the header checked against
    // ref (-2018 another object, -2027 a class neither ref's nor derived from it; a subclass
    // makes ref name it), lock and watch registered on the descriptor. -2201 for another
    // database; -2017 for a deleted or missing object.
    int ReadRecord(OdPersClassBuffer* buffer, OdRef& ref, OdLockDesc* lock, OdWatchDesc* watch,
                   unsigned short forUpdate, unsigned short hit, OdObjDesc* desc,
                   OdPCBufCollection* ship, unsigned short flags);
    // The same for a caller that has the current transaction's identity and level at hand
    // (GetRecords): the read asks the lock manager for neither again.
    int ReadRecordAs(uint32_t transaction, int16_t level, OdPersClassBuffer* buffer, OdRef& ref,
                     OdLockDesc* lock, OdWatchDesc* watch, unsigned short forUpdate,
                     unsigned short hit, OdObjDesc* desc, OdPCBufCollection* ship,
                     unsigned short flags);
    // A read of a sequential scan that asks for no lock and no watch: the record at ref's block
    // straight into image (the caller's, reused from record to record), with neither an image
    // in the buffer cache nor a descriptor. Taken only for an object that neither the buffer
    // cache nor the object manager knows (so no transaction holds, locks, watches or changed
    // it, and ReadRecord would register a descriptor only to drop it again), of this database,
    // with a block, whose record there is that object under ref's exact class id and holds no
    // persistent lock; the class access is tested as ReadRecord tests it. 0 and the record
    // (its header first) at record/length, valid until image changes; OdSCAN_READ_DECLINED
    // (nothing changed) for any other case and any failure: the caller then reads the object
    // through ReadRecord, which gives that case its answer. With run (the scan's, see
    // odscanrun.h) the record is found in the run's clusters when they hold it, or read with
    // them when its block is in the span planned, the same bytes either way; record then points
    // into the run, valid until the run is planned, dropped or read again.
    int ReadForScan(const OdRef& ref, MemFile& image, const unsigned char*& record,
                    uint32_t& length, OdScanRecordRun* run = nullptr);
    // What the run's reads left to be done under the data file's lock, done in their order:
    // each record's note in the record-block memo and the handle's sequential position at the
    // last one, as the reads one by one would have left them. With drop the run's clusters and
    // span go too (the scan leaves the reader section they were read in).
    void SettleScanRun(OdScanRecordRun& run, bool drop);
    // The rebuild of a reorganisation or reindex (odreorgrebuild.cpp), for the record at ref's
    // block of file whose header the walk read as stored: whether Get (for update, no lock, no
    // watch) followed by WriteRecord(ref, flags) would do nothing but enter the object into the
    // extents of its class and bases, so that EnterAsStored can stand for the pair. True only for
    // an object of this database with a block that neither the buffer cache nor the object
    // manager knows (no descriptor, so no lock, watch, reference walk or key registration of its
    // own), whose record is on this bucket's data file with no persistent lock, whose exact class
    // version (cls, set when true) the bucket accepts and has no index paths, with flags that
    // enter the extents again (OdSTORE_REENTER_EXTENT, not OdSTORE_FORCE) and a write that the
    // running mode suppresses or that would put the stored header back unchanged
    // (OdSTORE_IMAGE_AS_STORED), the access tested as Get tests it, outside a transaction level
    // that queues stores and with no class watch on the bucket. Changes nothing; when false the
    // caller reads and writes the object the general way, which gives that case its answer.
    bool RebuildsAsStored(DODO* file, const OdRef& ref, const OdRecordHeader& stored,
                          uint32_t flags, OdMetaPersClass*& cls);
    // What WriteRecord(ref, flags) does for an object RebuildsAsStored took, with nothing changed
    // since (the walk's file transaction level aside): the object entered into the extents of
    // cls and its bases (beside the all-objects extent with OdSTORE_ALL_EXTENT_HELD). 0, or the
    // extent's refusal as WriteRecord gives it.
    // With plan (the buckets OdPlanExtents listed for cls and the kind of entry), those buckets
    // are entered in its order instead of walking the class and its bases.
    int EnterAsStored(OdMetaPersClass* cls, OdRef& ref, uint32_t flags,
                      const std::vector<OdBucket*>* plan = nullptr);
    // Whether a class watch is set on this bucket (taken in the class tables' section).
    bool HasClassWatches() const;
    // Reads the record again for a descriptor under revision or lacking extracted data; else 0.
    int RefreshDescriptor(OdObjDesc* desc, unsigned short flags, OdPersClassBuffer* buffer,
                          unsigned short hit);
    // Rolled-back writes: a descriptor under revision (last written in an aborted file
    // transaction) has its record read again into a scratch image. 0 when it is not under
    // revision, has no record, or its record is there (the descriptor takes it); -2017 when the
    // record is gone or its block holds another object (the descriptor forgets the block and
    // its extracted data); a read error.
    int ReviseDescriptor(OdObjDesc* desc);
    // Makes cls the description of ref's class: a given cls of ref's exact id stays; else the
    // bucket's own, or (another class number, or exact 1 and another version) the dictionary's.
    // 0, the dictionary's error, or -2003.
    int CheckClassDesc(OdRef& ref, OdMetaPersClass*& cls, unsigned short exact);
    // Honours a persistent lock stored in the record header (granted 1). Persistent-lock
    // records come with check-out: until then the stored lock is left as it is and 0 answered.
    int ApplyPersistentLock(OdRef& ref, OdPersClassBuffer* buffer, OdObjDesc* root,
                            OdLockDesc* requested, unsigned short& granted);
    // Stores the object's record again (reading it first when no buffer is given), keeping the
    // descriptor's property word.
    int RewriteRecord(OdPersClassBuffer* buffer, OdRef& ref, short level, OdObjDesc* desc);
    // Access test of the class for the owner and access (0 read, 1 delete, 2 write, 4 read for
    // update), and the rights evaluation of one object: see the class locks below
    // (odbucketlock.cpp).
    int TestAccess(OdTransaction* owner, unsigned short access, void** rightsQuery,
                   unsigned short* rights);
    // Whether TestAccess may refuse the access at all. A plain read (0) is refused by no class
    // lock (OdLockEntry::CheckAccess grants it to the holder and to the others alike), so
    // without authorization it is granted untested, and its readers (every object a walk
    // loads, every record a scan reads) skip the test and the look-up of the transaction.
    bool AccessNeedsTest(unsigned short access) const;
    int EvalRights(const OdRef& ref, OdObjDesc* desc);
    // Hands the service of every valid spec to the current transaction resource /
    // removes the service of every id (opening indexes not open yet) from it: the first error.
    virtual int JoinIndexServices();
    virtual int LeaveIndexServices();

    // The table of index specs, one element per logical index id (element 0 the
    // extent): grows it with placeholders to count (only when count is larger), or with count 0
    // destroys what every element holds (for the destructor). Under section 7 when lock is set.
    int ResizeIdxSpecs(uint32_t count, short lock);
    // The element of the id (-2 the extent): null for an id beyond the table (every negative id
    // other than -2); with create set an index not open yet is opened first (the extent through
    // OpenIndexFileWorker, the others through the class's index member path of that id). A
    // placeholder when the index cannot be opened.
    OdIndexSpec* GetIdxSpecs(short id, short create);
    // The service of GetIdxSpecs(id, 1), null without an element.
    OdIndexService* GetIndexService(short id);
    // The state word of GetIdxSpecs(id, 1); the element must exist (engine assertion).
    uint16_t GetIndexState(short id);
    // The class's index member path of the id, searched from the last; null for the extent and
    // ids beyond the table.
    OdIndexMP* FindIdxEntry(short id);
    // The logical id of the index whose formed name ("<class number, 5 digits>_<index name>"; the
    // first six characters are not compared) and service name match a path of this class: 0, or
    // -2020 and id -1.
    int GetLogicalIndexId(const OdString& indexName, const OdString& serviceName, short& id);
    // The service's largest key (status record kind 3); 254 for an id without service or when
    // the service answers no record.
    short GetMaxKeyLength(short id);
    // The optimiser's estimate of how many entries a comparison selects. Id -1: the type
    // manager's estimate of the value, the open bound operations of bounds set from the compare
    // flags; otherwise the index service's EvaluateIndex, which may update the compare flags.
    int EvaluateIndex(short id, char typeId, unsigned short& compareFlags, void* value,
                      char valueLength, unsigned long count, OdIdxBounds* bounds,
                      float& estimate);

    // ---- object-tree lock (odtreelock.cpp) ----
    // Locks and/or watches the object of ref (either request may be null; a lock of mode 0x03F7
    // or a watch of mode 0 counts as none) for the request's transaction (the watch's when both
    // are given): the object is registered with the client object manager, the class access is
    // tested (TestAccess, access 4) unless the client's rights on the object are known, the
    // record is read when a deep request needs the object's references (they are extracted into
    // the descriptor), the client's rights on the object are settled, and the requests are
    // placed on its descriptor (a persistent lock belongs to no transaction). A deep request
    // goes on along the references the descriptor holds, depth first in their order, through
    // the buckets of their classes: -2201 for a reference into another database; a deleted or
    // unstored object (-2017) is passed over. An equal request already held stops the walk
    // there, which ends cycles. parent is null for a request from outside and the referencing
    // object's descriptor below. A request from outside that fails is released again as a
    // whole; levels below never release on their own. The watchers of each object a lock
    // reaches, and of its class, are told event 0x10. buffer: the caller's buffer bound to the
    // object (null: a local one when a read is needed); hit as for the record read. checkOut:
    // a check-out of a persistent lock, recorded through the installed recorder (-2999 without
    // one); an object checked out already gives -2412. 0, a positive warning of the read, or
    // the first error (-2003, -2017, -2027, -2040, -2041, -2201, -2310, -2412, the read's).
    int LockWatchObject(OdRef& ref, OdLockDesc* lock, OdWatchDesc* watch,
                        OdPersClassBuffer* buffer, unsigned short hit, OdObjDesc* parent,
                        OdCheckOutSpec* checkOut);
    // LockWatchObject(ref, lock, watch, no buffer, 0, parent, no check-out).
    int LockWatchObject(OdRef& ref, OdLockDesc* lock, OdWatchDesc* watch, OdObjDesc* parent);
    // Keeps the tree locks and watches of desc in step with its references after a read or
    // write replaced them: previous holds the list as it was before and is consumed (it ends
    // with the removed references). Nothing (0) when desc's references are not extracted. When
    // desc holds no lock or watch entry, or nothing changed, desc is only marked 0x1000 when
    // something changed. Otherwise every lock entry is extended to the added references that
    // its depth reaches (LockRefs; at the first failure the entries done are taken back and the
    // failure is the result) and withdrawn from the removed ones, and likewise every watch
    // entry (results not used). 0 or the failure.
    int AdjustTreeLocks(OdObjDesc* desc, std::vector<OdDescRef>& previous);
    // The workers of AdjustTreeLocks for one entry of desc and the references its depth
    // reaches (flat reaches none; 0x0008 always; shallow only 0x0008; no-on-demand not 0x0200).
    // LockRefs locks each through the bucket of its class with desc as parent and, at the
    // first failure, releases the ones locked before and answers the failure; the others
    // answer 0.
    int LockRefs(OdObjDesc* desc, OdLockListEntry* entry, std::vector<OdDescRef>& refs);
    int UnlockRefs(OdObjDesc* desc, OdLockListEntry* entry, std::vector<OdDescRef>& refs);
    int WatchRefs(OdObjDesc* desc, OdWatchListEntry* entry, std::vector<OdDescRef>& refs);
    int UnwatchRefs(OdObjDesc* desc, OdWatchListEntry* entry, std::vector<OdDescRef>& refs);
    // After a record write: desc's references are taken from the written record (buffer past
    // its header, cls the record's description), 0x0100 is set, and AdjustTreeLocks runs with
    // the references desc had before. Its result.
    int FollowWrittenReferences(OdObjDesc* desc, OdPersClassBuffer* buffer, OdMetaPersClass* cls);
    // The client on whose behalf a tree lock works: the calling thread's own word, set for the
    // duration of a LockWatchObject and restored before it returns.
    static uint32_t* CurrentClientSlot();
    // Tells the watchers of the event: first the watches of the descriptor (odobjdesc.h), then
    // the class watches of this bucket from the last to the first. A write that entered a new
    // object (newObject set) is the event 0x0008 for the class watches. A class watch is passed
    // over when ownerFilter is given and is not its owner, when its owner is ownerExcluded, or
    // when its mode has no bit of the event. A write (0x0001) reaches a watch of mode 0x0003 of
    // another owner than the acting transaction (ownerFilter, else the current one) as event
    // 0x0003 with objectData; everything else without data. The result of the last note sent,
    // 0 when none.
    int NotifyWatchers(const OdRef& ref, uint16_t event, const void* objectData,
                       uint32_t ownerFilter, OdObjDesc* descriptor, uint32_t ownerExcluded,
                       int newObject, OdDepthMode depth, uint16_t lockMode);

    // ---- class locks and watches (odbucketlock.cpp) ----
    // One class only; OdMgr and LockWatchClass call them. Owners are transaction identities.
    // LockClass: -2042 against an incompatible class lock of another owner, -2040 against an
    // object lock of another owner (or, for 0x8000, TestExclusive's answer); an equal entry
    // (OdLockDesc::IsSame) counts once more; else a new entry with count 1, and the summary
    // takes the new lock when it is stronger. UnLockClass: an equal entry counts once less or
    // goes (the summary is then recomputed from the remaining entries); -2045 without one.
    int LockClass(OdLockDesc* desc);
    int UnLockClass(OdLockDesc* desc);
    // An equal watch (mode, depth, owner, callback id) counts once more, else a new entry;
    // UnWatchClass: once less, or the entry goes; -2046 without one.
    int WatchClass(OdWatchDesc* desc);
    int UnWatchClass(OdWatchDesc* desc);
    // Only for 0x8000 (else 0): -2040 while the client object manager has a descriptor of an
    // object of the class or of a class derived from it, whoever registered it; -2003 without a
    // class description.
    int TestExclusive(OdLockDesc* desc);
    // Drops every class lock, class watch and object-lock record of the owner (counts do not
    // matter) and recomputes both summaries. 0.
    int CleanLockWatch(uint32_t owner);
    // An object lock of the class was granted / released (the client object manager's class
    // lock registry calls them inside section 9). Register: -2042 against an incompatible
    // class lock of another owner; else the owner's record counts the mode. UnRegister: -2045
    // when the owner has no record; the record goes with its last lock.
    int RegisterObjectLock(OdLockEntry* entry);
    int UnRegisterObjectLock(OdLockEntry* entry);
    // Folds one object's result of a query into the query's warning (odlockspec.h).
    static void FoldQueryResult(int& status, int& warning, const OdRef* object);
    // What the tables hold, for the state records and tests: the summaries, the entries and
    // the owners' records (null past the end).
    const OdLockEntry& GetClassLockSummary() const { return classLockSummary; }
    const OdLockEntry& GetObjectLockSummary() const { return objectLockSummary; }
    const OdLockListEntry* ClassLockAt(size_t n) const;
    const OdWatchListEntry* ClassWatchAt(size_t n) const;
    const OdClientObjectLock* ObjectLockRecordAt(size_t n) const;

    const OdString& GetIndexFileName() const { return indexFileName; }
    uint16_t IsIndexFileOpened() const { return indexFileOpened; }
    DODO* GetDataFile() const { return dataFile; }
    OdAdmin* GetAdmin() const { return admin; }

    // ---- cursor filters (src/storage/odbucketfilter.cpp, odbucketfilterstep.cpp) ----
    // See OdBucket. 0, or: -2003 without class description; the tree building's errors; -2002
    // for sort members without OdFILTER_ALLOW_SORT; the optimiser's errors. Each of these leaves
    // the cursor without filter. A failed collection of index bounds keeps the filter (walking
    // the cursor's own index) and is returned. -2099 for a cursor that is not a local one.
    int SetFilter(OdPositionSpec* cursor, const OdClassId& setClass, OdQuery* query,
                  const OdClassId& queryClass, unsigned short& sortCount,
                  unsigned short flags) override;
    // Positions the filtered cursor on the count-th matching object: mode 0 from the first
    // (count 0 the first match), 1 from the current one (count 0 the current one when it still
    // matches, else the next), 2 from the last (count 0 the last match, negative counts further
    // back). The walk goes through the filter's plan tree by tree and bound by bound, or through
    // the cursor's own index, and keeps where it stopped for the next relative seek. result is
    // cleared first and holds the object found. 0; a warning (2017, 2041) of a candidate on the
    // way, the object found still delivered; -2005 when no further match exists (the cursor
    // stays where it was); -2998 without filter or walk state; -2002 for a filter with sort
    // members without sortValues; -2000 on a user break of the progress; -5103 for an index of
    // the plan without spec or service; errors of the positioning and the candidate test. Any
    // failure restores the sub-cursor and clears result.
    int StepFiltered(OdPositionSpec* cursor, int32_t count, short mode, OdRef& result,
                     OdQSortValue* sortValues);

    // ---- queries over the class extent (src/query/odbucketquery*.cpp; sorting and delivery in
    // odquerysort*.cpp, the sub-query in odsubquery*.cpp; shared helpers in odbucketquery_p.h) ----
    // See OdBucket. Query prepares the classes and the tree, then runs the index road when the
    // optimised plan has a used node (weight not 0), else the sequential road; a tree optimised
    // to false (or of no cost) reads nothing and gives 0. Traces by the query debug level.
    int Query(OdPositionSpec* cursor, OdClassId& cls, OdQuery* query, OdClassId& queryClass,
              OdLockSpec* lock, OdWatchSpec* watch, OdVArray& result) override;
    int SubQuery(OdLList& candidates, OdClassId& cls, OdQuery* query, OdClassId& queryClass,
                 OdLockSpec* lock, OdWatchSpec* watch, OdVArray& result) override;
    // The classes of a query: derived receives workingClass's family; when queryClass belongs to
    // it, workingClass becomes queryClass, derived its family and restricted 1. classDesc is the
    // description the tree is built with: the working class's, or the bucket class's when the
    // query class has no extent. 0, -2003 without description, the errors of OdDerivedList.
    int PrepareQueryClasses(const OdClassId& bucketClass, const OdClassId& queryClass,
                            OdClassId& workingClass, OdMetaClass*& classDesc,
                            OdDerivedList& derived, uint16_t& restricted);
    // Builds and optimises the query's tree into plan (root and sort count). A tree that fails,
    // weighs nothing or is the false element is deleted: plan.root stays null. 0 or the error of
    // building (2104 is numbered first: -2104 when two OR branches' sort members differ) or
    // optimising.
    int PrepareQueryTree(OdQuery* query, OdMetaClass* classDesc, OdQPlan& plan);
    // The sequential road: every object of the extent (of derived's family when derived is
    // given) is judged against plan.root; matches are appended to result, sorted when the plan
    // has sort members. 0, a warning (2017, 2041, 2310), -2000 on a user break, or an error.
    int SequentialQuery(const OdClassId& workingClass, OdQPlan& plan, OdLockSpec* lock,
                        OdWatchSpec* watch, OdDerivedList* derived, OdVArray& result);
    // The index road: every used plan node through its index service, the result lists combined
    // along the tree, the candidates decided from the index results or compared (the whole
    // extent when no candidate list can be had), locked and watched, sorted and delivered. The
    // same results as SequentialQuery.
    int IndexedQuery(const OdClassId& workingClass, OdQPlan& plan, OdLockSpec* lock,
                     OdWatchSpec* watch, OdDerivedList* derived, OdVArray& result);
    // Progress of the sequential road: value = (counter * 100 / total) / 2 (0 to 50), counter
    // counted up by one; the database's ActionPending is asked when value differs from last
    // (last then takes it). 0, or -2000 when it answers non-zero. A total of 0 reports nothing.
    int ReportQueryProgress(uint32_t total, uint32_t& counter, uint32_t& last, uint32_t& value);
    // Brings entries into sort order when sortCount > 0 and resort is set or the list is not
    // ordered by sort values, then appends their references to result in list order (with sort
    // members only entries that have sort values); entries is emptied and its sort values freed.
    // cls is not used. 0 or the first error of result's Insert.
    int SortQueryResult(uint16_t sortCount, uint16_t resort, const OdClassId& cls,
                        OdVArray& result, OdQList& entries);

    // ---- index searches (src/storage/odbucketsearch.cpp) ----
    // See OdBucket. Lookup: one typed search per criterion (count 1, no object read) into the
    // reference at its position, null where the key is not found: 0 when every key was found,
    // 2026 when some were, -2026 when none was (or the first error other than "not found").
    int SearchIndex(OdPositionSpec* cursor, short id, uint32_t keyLength, void* key,
                    OdRef& result) override;
    int SearchGet(OdPositionSpec* cursor, short id, OdSrchSpec* values, uint16_t valueCount,
                  uint16_t& count, unsigned char flags, uint16_t parameter, OdRef* references,
                  OdLockSpec* lock, OdWatchSpec* watch, OdPCBufCollection* ship) override;
    int Lookup(OdBucketCru* cursor, short id, OdSearchCriteria* criteria, uint32_t count,
               unsigned char mode, OdRef* result) override;
    // The worker of the three: searches the index of id with typed values when given, else
    // with the raw key when given, else with the empty request, on the caller's cursor or, when
    // it walks another index, on a cursor of its own, and then places the caller's cursor on
    // the object found inside its own index (its key built by GetIndexKey). A reference the
    // current user may not read counts as not found. With getObjects set and a collection, a
    // lock or a watch given, the object is read through the bucket of its class. 0; -2005
    // when the index has no entries; -5115 without positional service; -2026 when the key is
    // not found or the object cannot be placed in the cursor's index; -2037 (a value of the
    // wrong type) as it is; the read's error. The result passes the database's error mapping.
    virtual int Search(uint16_t getObjects, OdPositionSpec* cursor, short id, uint32_t keyLength,
                       void* key, OdSrchSpec* values, uint16_t valueCount, uint16_t* count,
                       unsigned char flags, uint16_t parameter, OdRef& result, OdLockSpec* lock,
                       OdWatchSpec* watch, OdPCBufCollection* ship);
    // The key of the stored object of ref for the cursor's index: the stored object identity
    // for the extent, else the key the index keeps for the object, taken from its record.
    // keyLength: the buffer's capacity in, the key's length out. 0; -2017 for an object not
    // stored; -2016 when the key does not fit; the read's error.
    int GetIndexKey(OdPositionSpec* cursor, const OdRef& ref, uint32_t& keyLength, void* key);

private:
    // GetIdxSpecs for an element at the position that is no valid spec: opens the index under
    // section 7 and answers the element then (odbucketindex.cpp).
    OdIndexSpec* OpenIdxSpec(short id, uint32_t position);
    // SettleScanRun's work, under the data file's section held by the caller.
    void NoteScanRunAnswers(OdScanRecordRun& run);
    // ---- class locks and watches (odbucketlock.cpp) ----
    // The class access test for a transaction identity (TestAccess forwards with its owner's).
    int TestAccessOf(uint32_t owner, unsigned short access, void** rightsQuery,
                     unsigned short* rights);
    // One class: LockClass then WatchClass (the lock taken back when the watch fails), and
    // the mirror; lock and watch may be null.
    int LockWatchOne(OdLockDesc* lock, OdWatchDesc* watch);
    int UnLockWatchOne(OdLockDesc* lock, OdWatchDesc* watch);
    void RecomputeClassLockSummary();
    void RecomputeObjectLockSummary();
    // ---- object-tree lock (odtreelock.cpp) ----
    // Step of LockWatchObject along the references of the descriptor.
    int LockWatchReferences(OdObjDesc* descriptor, OdLockDesc* lock, OdWatchDesc* watch,
                            OdCheckOutSpec* checkOut);
    // Reads the references of the object's record into the descriptor (0x0100 set, 0x1000
    // cleared), then adjusts its tree locks to the change.
    int ExtractReferences(OdObjDesc* descriptor, OdPersClassBuffer* buffer, OdRef& ref);
    // The service of a name from the administration; with mayLoad set and no open session of
    // that name, the session is opened with mode (loaded is then set).
    int AcquireIndexService(const OdString& name, unsigned short mode, OdIndexService*& service,
                            bool& loaded);
    // Closes the named session and removes the service from the current transaction resource.
    int ReleaseIndexService(const OdString& name);
    // The index spec of an open index for an entry operation: 0, -2020, or -5103.
    int OpenSpecFor(short id, OdIndexSpec*& spec);
    // The extent's spec, opening the extent when it is not open yet: 0, -2020 or -5103.
    int ExtentSpecFor(OdIndexSpec*& spec);
    // Drops the memo's block of the object (its extent entry is being entered or removed), and
    // the loaded extent entries and node entries.
    void ForgetRecordBlock(const OdRef& ref);
    // The service's searches with the node's entries (OdIndexLeafService), or null.
    OdIndexLeafService* ExtentLeafServiceOf(OdIndexService* service);
    uint16_t RunningMode() const;
    int MapOperational(int code) const;
    int MapFile(int code) const;

    OdComReg* serverBucket = nullptr;  // the server side's bucket; null in this process
    DODO* dataFile;
    OdAdmin* admin;
    uint16_t exclusiveRights = 0;
    OdString indexFileName;
    uint16_t indexFileOpened = 0;
    OdIndexSpecList idxSpecs;      // element per logical index id; see ResizeIdxSpecs
    uint16_t loadedExtentService = 0;  // OpenIndexFileWorker opened the extent service's session
    // Blocks of the records read last, used under the data file's lock (odbucketrecord.cpp);
    // an object's entry goes when its extent entry is entered or removed.
    OdRecordBlockMemo blockMemo;
    // The extent's entries between LoadExtentEntries and DropExtentEntries (odbucketindex.cpp).
    OdLoadedExtent loadedExtent;
    // The entries of the extent node the last search of RefreshObjRef found its object in,
    // used under the data file's lock; dropped with the loaded entries and whenever this bucket
    // enters or removes an extent entry, which also counts in extentEntryChanges (a search's
    // entries collected across such a change are not kept). The collection is filled under the
    // index section (odbucketindex.cpp).
    OdExtentLeafEntries extentLeaf;
    OdExtentLeafEntries extentLeafCollected;
    uint64_t extentEntryChanges = 0;
    // Whether the last search of RefreshObjRef found its object: only then are the entries of
    // the node asked for and looked at (a hint; either road gives the index's answer).
    std::atomic<bool> lastLookUpFound{false};
    // The extent service's searches with the node's entries, or null; for extentLeafOf.
    OdIndexLeafService* extentLeafService = nullptr;
    const OdIndexService* extentLeafOf = nullptr;
    // ---- class locks and watches (odbucketlock.cpp) ----
    // In memory only, while the bucket exists. The summaries describe the strongest entry of
    // their table (mode 0x03F7, owner 0, flag 0, user -3 when it is empty).
    std::vector<std::unique_ptr<OdLockListEntry>> classLocks;
    std::vector<std::unique_ptr<OdWatchListEntry>> classWatches;
    std::vector<OdClientObjectLock> objectLockRecords;
    OdLockEntry objectLockSummary;
    OdLockEntry classLockSummary;
    // Whether classLocks holds an entry: written under the table section with every change of
    // classLocks, read without it by the access test, which with none held and authorization
    // off grants every access (the summary of an empty table refuses nothing).
    std::atomic<bool> classLocksHeld{false};
    // Whether classWatches holds an entry: written under the table section with every change of
    // classWatches, read without it by NotifyWatchers, which with none held has no class
    // watcher to tell.
    std::atomic<bool> classWatchesHeld{false};
    OdClientRightsList clientRights;   // access rights of the clients (odbucketfootprint.cpp)
    // The bucket map that holds this bucket and the class number of its entry (NoteMapEntry).
    const OdMgr* mapOwner = nullptr;
    uint16_t mapClass = 0;

public:
    // ---- reference-list queries (src/query/odreflistquery.cpp) ----
    // Each object is read from its record under the database's reader lock (lock and watch stay
    // on the objects that match). 0 or the first warning (2017 unstored, deleted or null
    // reference; 2041 locked; 2201 unresolved foreign reference; 2310 inaccessible); -2000 when
    // the progress report breaks off; errors of the class look-up, of building or optimising
    // the tree and of the list. References already marked keep their marks on failure.
    int QRefQuery(OdQRefList* refs, const OdClassId& classId, OdQuery* query, OdQTree* tree,
                  OdLockSpec* lock, OdWatchSpec* watch, unsigned short markMode,
                  short progressFrom, short progressTo) override;
};

// ---- class locks and watches: the seams to users and rights (odbucketlock.cpp) ----
// The access rights of clients on classes, as the administration keeps them once users and
// rights exist. Find: 0 with the client's three rights bits for the class and its rights query
// (null when the rights do not depend on the object's content), non-zero when the bucket holds
// no record for the client. Compute: makes the client's record for the class (0 or the
// failure). Evaluate: adds to rights the bits of every node of the query that the object
// satisfies (stops when all three are set); 0 or the evaluation's failure.
class ODCORE_EXPORT OdClassRightsSource {
public:
    virtual ~OdClassRightsSource();
    virtual int Find(OdLocalBucket& bucket, uint32_t client, unsigned short& rights,
                     void*& rightsQuery) = 0;
    virtual int Compute(OdLocalBucket& bucket, uint32_t client) = 0;
    virtual int Evaluate(OdLocalBucket& bucket, void* rightsQuery, const OdRef& object,
                         unsigned short& rights) = 0;
};
// Installs the source (null removes it) and returns the previous one. Without a source, a
// class of a database with authorization on grants nothing (-2310).
ODCORE_EXPORT OdClassRightsSource* OdSetClassRightsSource(OdClassRightsSource* source);
ODCORE_EXPORT OdClassRightsSource* OdGetClassRightsSource();
// The recording of a check-out for the tree lock: stores the persistent lock and the check-out
// property of ref and marks desc's properties; 2702 when desc carries both marks already,
// -2053 for a lock that is not persistent. Installed by the check-out work.
using OdCheckOutRecorder = int (*)(OdCheckOutSpec* spec, OdRef& ref, OdBase* base,
                                   OdLockDesc* lock, OdObjDesc* desc);
ODCORE_EXPORT OdCheckOutRecorder OdSetCheckOutRecorder(OdCheckOutRecorder recorder);
// The client object manager's class lock registry of a database: every object lock granted or
// released is counted by the bucket of the object's class (none when that bucket is not open:
// a class can only hold class locks through its open bucket). The administration installs it.
ODCORE_EXPORT OdClassLockRegistry* OdBucketClassLockRegistry();

// A store or delete queued by a bucket in an open transaction (OdUpdateOpList::AddStore /
// AddDelete). Perform folds the object's descriptor and buffer into the level; at level 0 it
// writes or deletes the record through the bucket (WriteRecord / DeleteRecord with the
// descriptor) and drops the transaction's registration on the object. Abort folds the
// descriptor back, dropping the levels above. While queued the operation pins the descriptor
// (Hold/Release), so the descriptor it keeps is never freed under it.
class ODCORE_EXPORT OdStoreOp : public OdUpdateOp {
public:
    // The buffer is copied (the copy shares the cache entry); the operation owns the copy.
    OdStoreOp(OdBucket* bucket, const OdRef& reference, OdPersClassBuffer* buffer, int32_t level,
              OdObjDesc* descriptor);
    ~OdStoreOp() override;
    // From the per-thread cache of freed blocks (a delete's operation, of the same size, too):
    // a transaction queues one for each object and its outermost commit drops them all.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);
    void Abort(int32_t toLevel) override;
    int Perform(int32_t toLevel) override;

protected:
    OdStoreOp(Kind kind, OdBucket* bucket, const OdRef& reference, OdPersClassBuffer* buffer,
              int32_t level, OdObjDesc* descriptor);
    // Steps 2 to 4 of Perform: the warning 2052 when the level below already holds a version.
    int FoldInto(int32_t toLevel);
    void DropRegistration();
    // DropRegistration and Release in one: Perform's last steps.
    void DropRegistrationAndRelease();
    // A pin of the operation's own on the object's descriptor, taken when queued and given back
    // when performed at level 0 or destroyed: the descriptor outlives the object in memory and
    // every client until then.
    void Hold();
    void Release();

    OdObjDesc* objectDescriptor;  // the descriptor at the operation's level
    OdObjMgr* pinnedBy = nullptr;  // the object manager holding the pin, while pinned
};

class ODCORE_EXPORT OdDeleteOp : public OdStoreOp {
public:
    OdDeleteOp(OdBucket* bucket, const OdRef& reference, OdPersClassBuffer* buffer,
               int32_t level, OdObjDesc* descriptor);
    // As the store, deleting the record at level 0; -2017 counts as success.
    int Perform(int32_t toLevel) override;
};

