// The object manager of one open database: the hub of the storage engine in this process. It maps
// class identities to buckets (the storage object of one class, odbucket.h) and opens a bucket on
// first use through the administration object, owns the buffer cache of object records and
// forwards its level operations, and serialises its work with critical section 11 of the
// database's thread manager and the bucket map with section 17. Persistent objects, references
// and sets reach it through its virtual operations: loading, storing, deleting and refreshing
// objects, and the lock and watch requests it forwards to the administration object.
//
// Order of the sections: 11 before 17; 11 before the administration object's 13 (id batches)
// and the buffer cache's 8; 17 before the sections a bucket takes while it opens. A thread
// re-enters a section it holds (a bucket registers itself while GetBucket holds 17). Without a
// thread manager (a data file opened without a handle) each of the two sections is a recursive
// mutex of the manager's own.
#pragma once

#include <odcore/odcallback.h>
#include <odcore/odcore_export.h>
#include <odcore/odptr2surr.h>
#include <odcore/odregistry.h>  // OdERR_ENTRY_EXISTS

#include <odbasics/odlinkedlist.h>
#include <odbasics/odvarray.h>
#include <odtypes/odobjid.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class OdAdmin;
class OdBase;
class OdBucket;
class OdBufInfo;
class OdBufferCollection;
class OdClidList;
class OdCheckOutSpec;
class OdFootPrintList;
class OdMetaClass;
class OdObjDesc;
class OdObject;
class OdObjId;
class OdRef;
class OdLockSpec;
class OdMetaClass;
class OdMetaPersClass;
class OdObjectNote;
class OdObjectState;
class OdPersClassBuffer;
class OdTransaction;
class OdPtr2SurrTuple;
class OdThreadMgr;
class OdWatchNoteSink;
class OdQTree;
class OdQTCmpArg;
class OdQTBufCmpArgs;
class OdQTElem;

// Results of the bucket map.
inline constexpr int OdERR_INVALID_CLASS_ID = -2003;  // the shared invalid class id was given
inline constexpr int OdERR_BUCKET_NOT_FOUND = -2090;  // "ERR_OD_BUCKET_NOT_FOUND"
inline constexpr int OdERR_BUCKET_TOO_MANY = -2091;   // "ERR_OD_BUCKET_TOO_MANY_CLASSES"
inline constexpr int OdERR_MAP_NO_ENTRY = -502;       // no entry at that key or position
// Results of the object operations.
inline constexpr int OdERR_DESC_INCOMPLETE = -2001;      // "incomplete class description"
// "conversion of an object to another version failed"
inline constexpr int OdERR_CONVERSION_FAILED = -2021;
inline constexpr int OdERR_OBJECT_NOT_CREATED = -2014;   // the object could not be created
inline constexpr int OdERR_RECORD_OTHER_CLASS = -2027;   // the record is of another class
inline constexpr int OdWARN_CONVERTED_IN_OBJECT = 6;     // the conversion filled the object itself

// A map from class identity to a pointer, sorted by class number, then version (both unsigned),
// without duplicates, with a one-entry cache of the last successful search in front of it and,
// for its owner's use, the entry that cache held before (PreviousCache).
// Invariant: each of the two holds a copy of an entry of the list, or the key 0xFFFF (a class
// number no bucket uses); entries leave the list only all at once (Clear). Takes no lock: its
// owner guards it.
class ODCORE_EXPORT OdClassIdSortedMap {
public:
    struct Entry {
        OdClassId key;
        void* value = nullptr;
    };

    explicit OdClassIdSortedMap(int capacity);
    virtual ~OdClassIdSortedMap();
    OdClassIdSortedMap(const OdClassIdSortedMap&) = delete;
    OdClassIdSortedMap& operator=(const OdClassIdSortedMap&) = delete;

    // 0 with the entry copied to *found (may be null) and its position, or -502 with the
    // insertion position (0 for an empty map). position may be null.
    int Search(const OdClassId& key, Entry* found, int16_t* position) const;
    // Makes (key, value) the cache and inserts it at its sorted place: 0; -2052 when the key is
    // there already (the list is unchanged, the cache then holds the stored entry again); the
    // list's -501 when it cannot grow.
    int Insert(const OdClassId& key, void* value);
    // The entry at a position (0 = first in key order): 0, or -502 outside.
    int At(int16_t position, Entry& out) const;
    uint32_t GetCount() const { return entries.GetCount(); }
    // Empties the list and resets the keys of both caches to 0xFFFF.
    void Clear();

    Entry& Cache() { return cache; }
    Entry& PreviousCache() { return previous; }

    static constexpr uint16_t kNoClass = 0xFFFF;

private:
    static int CompareKeys(const OdVArray* array, const void* key, const void* element);

    mutable OdCList entries;
    Entry cache;
    Entry previous;
};

// The object manager's map from class identity to bucket. The thread manager's section 17
// (OdCSBucketMap) guards it; the object manager takes it.
class ODCORE_EXPORT OdBucketMap : public OdClassIdSortedMap {
public:
    OdBucketMap(OdThreadMgr* threadMgr, int capacity)
        : OdClassIdSortedMap(capacity), threadManager(threadMgr) {}
    ~OdBucketMap() override;
    OdThreadMgr* GetThreadMgr() const { return threadManager; }

private:
    OdThreadMgr* threadManager;
};

// One item of an OdObjectDescList: points to a descriptor it does not own.
class ODCORE_EXPORT OdObjectDescListItem : public OdLinkedListItem {
public:
    explicit OdObjectDescListItem(OdObjDesc* descriptor) : descriptor(descriptor) {}
    ~OdObjectDescListItem() override;
    OdObjDesc* descriptor;
};

// The small list of descriptors that lock and watch entries keep as their parents; owns its
// items, not the descriptors.
class ODCORE_EXPORT OdObjectDescList : public OdLinkedList {
public:
    OdObjectDescList() = default;
    ~OdObjectDescList() override;
    // The first item from the head pointing to descriptor, or null.
    OdObjectDescListItem* Find(OdObjDesc* descriptor) const;
};

class ODCORE_EXPORT OdMgr {
public:
    // The object manager of admin's database (admin may be null: then no bucket is ever opened).
    // The buffer cache keeps bufferCount spare buffers ("bufferCacheCount"). Every object manager
    // counts one user of the process-wide callback manager; the first one makes it.
    explicit OdMgr(OdAdmin* admin, unsigned short bufferCount = 2);
    // Uncounts the callback manager (its last user destroys it), closes and destroys all
    // buckets, then the map and the buffer cache.
    virtual ~OdMgr();
    OdMgr(const OdMgr&) = delete;
    OdMgr& operator=(const OdMgr&) = delete;

    // Initialises the buffer cache with the data file's cluster size (at least 512 is used) and
    // record-header length, inside section 11.
    void Init(unsigned long clusterSize, unsigned short recordHeaderLength);

    // ---- buckets ----
    // The bucket of a class; every version of a class shares one bucket (the key is (class
    // number, 0)). -2003 for the shared invalid class id object itself (OdInvalidClassId(),
    // recognised by its address; a class id of value (0, 0) held elsewhere names the root class).
    // A class without a bucket gives -2090 and null, unless open is not 0: then the newest
    // prepared description of the class number is taken from the administration object's
    // dictionary and the administration object opens and registers the bucket; -2073, -2807 and
    // -5109 of that step are passed on, any other failure gives -2090. Section 17, and with open
    // section 11 before it.
    int GetBucket(const OdClassId& id, OdBucket*& bucket, unsigned short open);
    // The bucket at a position in key order (to walk all open buckets): 0, or -502 and null.
    int GetBucket(short position, OdBucket*& bucket);
    // Inserts the bucket under (class number, 0): 0; -2052 when the class has a bucket already
    // (the first stays; the caller keeps and discards its own); -2091 when the map cannot take
    // another entry. The map owns a registered bucket.
    int RegisterBucket(const OdClassId& id, OdBucket* bucket);
    // Closes (OdBucket::Close) and destroys every bucket and empties the map: the last non-zero
    // close result, or 0.
    int CloseBuckets();
    // Stores value in the reorganisation field of every open bucket. Always 0.
    int SetBuckets(uint32_t value);
    // The number of stored objects of the class (its extent, logical index -2), opening the
    // bucket; the bucket look-up's error as is. Section 11.
    int NumberOfPersistentObjects(const OdClassId& id);
    // The extents of a class and its bases (odbucketextent.cpp): enter the object (properties:
    // the object's property word or 0), remove it, or look it up and give ref the block id and
    // class stored with it. Bases are walked in the order of the class's base relations; a
    // base reached twice (classattr 0x0040) is entered and removed once (visited: the class
    // numbers done, made here when null). A class without bucket: StoreObjRef -2003 for an
    // invalid class, else 0. DeleteObjRef: -2017 for an object not entered, 0 while an index
    // update runs. RefreshObjRef ends at the first extent that has one; -2017 when not entered.
    // StoreObjRef and DeleteObjRef run in section 11.
    int StoreObjRef(OdMetaClass* cls, OdRef& ref, int properties, OdClidList* visited);
    // StoreObjRef without the all-objects extent (class number 0), for an object whose entry
    // there is known to be in place: a reorganisation's copy phase made it.
    int StoreObjRefBesideAll(OdMetaClass* cls, OdRef& ref, int properties);
    int DeleteObjRef(OdMetaClass* cls, OdRef& ref, OdClidList* visited);
    int RefreshObjRef(OdMetaClass* cls, OdRef& ref, OdClidList* visited);
    uint32_t GetBucketCount() const { return buckets.GetCount(); }

    // ---- transfer between databases, footprints, check-out (odmgrtransfer.cpp) ----
    // Transfer flags (OdObject::Move 0x0000, Copy 0x018A / 0x018B, check-out 0x001B):
    //   0x0001 keep the identity (with 0x0100, or for an id below the target's first user id)
    //   0x0002 lazy references with database number 0 keep it (the transfer writer)
    //   0x0008 with 0x0001: skip (2401) when the target holds an object of that identity
    //   0x0010 check the object out in the source first (lockMode and checkOut needed); any
    //          failure after the check-out (entering the target, writing) releases it again
    //   0x0020 check-in: skip (2401) an id below the target's first user id that the target
    //          holds no check-out property for; the writer reports skipped referents as 2401
    //   0x0040 keep the new reference's database number
    //   0x0080 with the identity kept: a copy; the object returns to the source afterwards
    //   0x0100 force keeping the identity (with 0x0001)
    // Called on the target database's object manager: writes the object (and, by depth, what it
    // references; each object once per operation) into the target and appends (old, new
    // reference) to footprints. 0; 2401 when the object was skipped; -2015 the target has no
    // dictionary; -2998 check-out without lockMode or checkOut; -2001 the target's description
    // is not prepared; -2090/-2092 bucket or description missing; the check-out's, the
    // writer's and the bucket's errors. The same database as the object's: 0, nothing changes.
    int Transfer(OdObject* object, OdDepthMode depth, OdFootPrintList* footprints,
                 unsigned short flags, unsigned short* lockMode, OdCheckOutSpec* checkOut);
    // The store worker of a transfer: the object written by its description's transfer writer
    // (TransferValue) in the store worker's transaction frame. Results as Store; a positive
    // answer of the writer is the result when nothing fails later.
    int StoreTransferred(OdObject* object, OdPtr2SurrTuple* entry, OdDepthMode depth,
                         OdFootPrintList* footprints, unsigned short flags,
                         unsigned short* lockMode, OdCheckOutSpec* checkOut);
    // Leaves the footprints of a move in this (the source) database: the bucket of the first
    // footprint's old class replaces every old record by an OdPersistentFootPrint. 0 for an
    // empty list (as the bucket's); -2002 without a list; the bucket look-up's and the bucket's
    // errors. Section 11.
    int FootPrint(OdFootPrintList* footprints);
    // Sets the persistent check-out lock (lockMode, depth, persistent flag 1) on ref through its
    // bucket. The bucket's answer; the bucket look-up's error. Section 11.
    int CheckOut(OdRef& ref, OdDepthMode depth, unsigned short lockMode, OdCheckOutSpec* checkOut);
    // Releases the check-out locks of the footprints' old references through the bucket of the
    // first one: 0 for an empty or missing list; the bucket look-up's and the bucket's errors.
    // Section 11.
    int UnCheck(OdFootPrintList* footprints, OdDepthMode depth, unsigned short lockMode,
                OdCheckOutSpec* checkOut);

    // ---- buffer cache (forwarded; the current transaction is the owner) ----
    // level -1 stands for the level of the current transaction resource.
    OdBufInfo* RegisterBuffer(OdObjId& id, uint16_t& found, uint32_t initialSize,
                              uint16_t value, uint16_t mode, short level);
    void ReleaseBuffer(OdBufInfo* buffer);
    int DownLevelBuffer(OdBufInfo* buffer, short level);
    void AbortBuffers(short level);
    void CommitBuffers(short level);
    OdBufferCollection* GetBuffers() const { return buffers.get(); }

    OdAdmin* GetAdmin() const { return admin; }
    OdBase* GetDatabase() const;
    OdThreadMgr* GetThreadMgr() const;
    uint16_t GetFlags() const { return flags; }

    // Critical section 11 of the database's thread manager ("OdMgr::CS").
    virtual void BeginCriticalSection();
    virtual void EndCriticalSection();

    // ---- identity map (odmgrobjects.cpp) ----
    // Every object in memory is entered under its id in the map of the database's current
    // transaction resource; all operations below run in section 11.

    // The map of the database's current transaction resource, or null without one.
    OdPtr2Surr* Surrs() const;
    // Gives the object the next object id of the database when it has none (an id it has, also
    // one from another database, is kept) and enters (id, object) with an empty entry into the
    // current map: 0 with tuple; -4004 without transaction resource; -2012 when the database
    // hands out no id; the map's error. tuple is null on failure.
    virtual int AssignObjId(OdObject* object, OdPtr2SurrTuple*& tuple);
    // Non-zero when an object with that id is in the current map; object receives it (left
    // alone otherwise) and tuple (may be null) the entry or null.
    virtual int IsInMemory(const OdObjId& id, OdObject*& object, OdPtr2SurrTuple** tuple) const;
    // Non-zero when the object is in the current map with the check-out property.
    int IsCheckedOut(OdObject* object) const;
    // Forgets the cached class handle of every entry of the current map: 0 (also without map).
    int ForgetClassHandles();

    // ---- getting objects (odmgrobjects.cpp) ----
    // An object in memory comes with one more link count and no read; otherwise it is read
    // through its class's bucket, built by the newest description of its class number (a record
    // of a derived class by that class's), filled, activated, and comes with the count 1 of its
    // construction. Lock and watch (either may be null; the caller's watch is not changed) are
    // applied; a watch without method gets the object's Notify, one without watcher key the
    // object's callback id. 0; -4004 without transaction resource; -2090, -2001, -2014, the
    // bucket's and the lock's errors; object is null on failure. -2204 with ref replaced by the
    // new reference when the stored record is a footprint.
    virtual int Get(OdObject*& object, OdRef& ref, OdBase* base, OdLockSpec* lock,
                    OdWatchSpec* watch);
    // Gets count objects: element 0 with firstLock/firstWatch, the others with restLock/
    // restWatch. objects and results (count entries each) may be null. Elements in memory are
    // served from the map; the first element that needs reading carries all following
    // references as read-ahead to its bucket. results[i] the element's result; objects[i] its
    // object on success, else null. The result of element 0; -4004 without resource.
    virtual int GetList(OdBase* base, short count, OdRef* refs, OdObject** objects, int* results,
                        OdLockSpec* firstLock, OdWatchSpec* firstWatch, OdLockSpec* restLock,
                        OdWatchSpec* restWatch);
    // Re-reads an in-memory object into the same object; 0 when it is not in memory.
    virtual int Refresh(OdRef& ref);
    // The worker of the three: reads ref's record into a buffer through its bucket (object null:
    // builds the object, registering it in the current map; otherwise refills it, -2027 when the
    // record is of another class), converts a record of another version and loads the object
    // from it. desc may be null (the newest description of ref's class number). On failure an
    // object built here is destroyed and object is null again. The ahead arguments go to the
    // bucket's read-ahead.
    int LoadObject(OdObject*& object, OdPtr2SurrTuple*& entry, OdMetaPersClass* desc, OdRef& ref,
                   OdBase* base, OdLockSpec* lock, OdWatchSpec* watch, unsigned short refresh,
                   unsigned short aheadCount, OdRef* aheadRefs, int* aheadResults,
                   OdLockSpec* aheadLock, OdWatchSpec* aheadWatch, uint32_t firstCallbackId);

    // ---- storing, deleting, dropping (odmgrobjects.cpp) ----
    // One store pass: writes the object and, by depth, what its description reaches (each object
    // once; cycles end). The outermost store of a shadow transaction runs in one nested level,
    // every store at level 0 in the internal file transaction, so a failure leaves nothing.
    // 0; -2015 without dictionary; -2003 without description; -2001 not prepared; -2090/-2092
    // for the bucket; the bucket's and the storage's errors.
    virtual int Store(OdObject* object, OdDepthMode depth);
    // The store worker for one object of the pass (entry: its entry in the current map).
    int StoreObject(OdObject* object, OdPtr2SurrTuple* entry, OdDepthMode depth);
    // Deletes the stored object of the reference in base's transaction context; a reference
    // without class number takes the class of the object in memory. The entry of an object in
    // memory loses its record address whatever the result.
    virtual int Delete(OdRef& ref, OdDepthMode depth, OdBase* base);
    // The object's reference in its database's context, as above.
    virtual int Delete(OdObject* object, OdDepthMode depth);
    virtual int DeleteObject(OdObject* object, OdDepthMode depth) { return Delete(object, depth); }
    // The delete worker: -2090, -2092, -2001, the bucket's error.
    int DeleteObject(OdRef& ref, OdBase* base, OdDepthMode depth);
    // The object leaves the object manager: the administration object forgets one load
    // registration of an identified object, and the object's own entry leaves the current map
    // (an entry of another object under the id stays). 0.
    virtual int Drop(OdObject* object);

    // ---- conversion, bulk deletion, class-level locks (odmgrclass.cpp) ----
    // Converts the record in buffer from ref's version to target through target's
    // ConvertRecord: 0 with ref's version target's (buffer holds the converted record, header
    // included, its data file prefix kept), 6 when the object in memory already holds the
    // converted state (an application handler set by the decision converted it); the exception
    // manager's decision 6 leaves the record as stored (0), 2 gives -2000, other values as they
    // are; -2021 when the record cannot be converted (the description's own code while the
    // database's version conversion runs, running mode 0x0080); -2014 when the handler's
    // scratch object cannot be made. kind: 2 written back to its stored version, 4 loaded.
    int ConvertObject(OdObject* object, OdRef& ref, OdMetaPersClass* target,
                      OdPersClassBuffer* buffer, unsigned short kind, unsigned short refresh);
    // The conversion itself, without asking anybody: the record in buffer (its header naming
    // old's version) converted by target's ConvertRecord into a scratch image under a
    // temporary id, which then replaces buffer's image (the data file's prefix kept; the
    // header names target's version and keeps the old property word); buffer is rewound and
    // ref's version becomes target's. 0, or the description's error with buffer unchanged.
    int ConvertRecordImage(OdPersClassBuffer* buffer, OdRef& ref, OdMetaPersClass* old,
                           OdMetaPersClass* target);
    // Converts the extent of oldClass to newClass (same class number, else -2021): -2090
    // without bucket; 0 for a class without extent; the exception manager's decision other
    // than 0 as it is; without handler the bucket's own conversion; with a handler (the
    // decision set OdVersionInfo::handler) the objects one by one (ConvertEachObject).
    int Convert(OdMetaPersClass* oldClass, OdMetaPersClass* newClass);
    // Deletes every object of the class extent in one internal file transaction: the count, or
    // the first failure with nothing deleted. 0 when the class has no bucket or no extent;
    // -2092 when the bucket has no description.
    int DeleteAllObjects(OdClassId& id);
    // Locks and/or watches (unlocks/unwatches) the extent of cls and of every class derived
    // from it; when a derived class refuses, what was done is undone and the first failure is
    // the result. -2090 without bucket.
    int LockWatchClass(OdMetaPersClass* cls, OdLockSpec* lock, OdWatchSpec* watch);
    int UnLockWatchClass(OdMetaPersClass* cls, OdLockSpec* lock, OdWatchSpec* watch);
    // Removes the class-level entries of the transaction from cls and its loaded derived
    // classes (0 for null). The class-level bookkeeping of open buckets answers it.
    int CleanLockWatch(OdMetaPersClass* cls, OdTransaction* transaction);
    // Drops the lock and watch entries the transaction holds in the lock manager (its answer,
    // 0 without one) and its class locks and watches in every open bucket.
    int CleanObjects(const OdTransaction* transaction);
    // Tells a watch note to the callbacks registered for the watch: not registered, the
    // administration forgets the watch and the registry's answer is the result; note kind 3
    // refreshes the object first. The last callback's answer.
    int NotifyWatchers(OdObjectNote* note, OdWatchSpec* watch);
    // Rolled-back writes: the object (and its entry in the current map) takes that record
    // address again, the one it had before a write whose file transaction was aborted.
    void RestoreRecordAddress(OdObject* object, uint32_t block);
    // Watch notes: where the lock manager's descriptors send the notes of this database's
    // objects. The note's two references are bound to the database and to the watcher's
    // transaction, and the database's exception object hands the note on (its Watch, which
    // comes back to NotifyWatchers above). Owned by the object manager.
    OdWatchNoteSink* NoteDelivery();

    // Forwarded to the administration object (by reference, with the current transaction as
    // owner); 0 or its error; -2015 without administration object.
    virtual int Lock(OdRef& ref, OdLockSpec* spec);
    virtual int Unlock(OdRef& ref, OdLockSpec* spec);
    virtual int Watch(OdRef& ref, OdWatchSpec* spec);
    virtual int UnsetWatch(OdRef& ref, OdWatchSpec* spec);
    // Register and unregister a watch callback in the process registry, under section 11: the
    // registry's answer (-2061 without a method target, -2046 when not registered); -2002 for a
    // null request.
    virtual int RegisterCallback(OdWatchSpec* spec);
    virtual int UnregisterCallback(OdWatchSpec* spec);

    // The administration object's answers: non-zero when the reference is stored; the locks and
    // watches held on an object; opening (delta > 0) and closing (delta < 0) a collect phase.
    virtual int IsStored(const OdRef& ref);
    virtual int GetObjectInfo(OdRef& ref, OdObjectState& state);
    virtual int Collect(int modes, int delta);

    // ---- object comparison (src/query/odcompareobj.cpp; see odcompareobj.h) ----
    // 1 when the object the arguments describe satisfies the tree, else 0. The constant true
    // and false trees answer without anything else. Buffer arguments (kind 1): a reference
    // missing from the result list of the root's plan node is no match, one whose entry is
    // decided and confirmed a match, both without a read; otherwise the record is read (with
    // lock and watch when requested; a locking read keeps them for a matching object), checked
    // against the reference (a record of another class version makes the arguments' reference
    // that version) and judged; a list entry becomes decided and confirmed, or is removed with
    // its sort values. A moved object is judged at its new place in this database. Memory
    // arguments (kinds 4 and 8): the object in memory is judged (2017 without object). Other
    // kinds: 0 with status 0. status: 0, a warning of a failed read, or an error (odcompareobj.h).
    short CompareObject(OdQTree* tree, OdQTCmpArg* args, OdLockSpec* lock, OdWatchSpec* watch,
                        int& status);
    // CompareObject(root, args, nullptr, nullptr, status) for a candidate of a sequential scan
    // (buffer arguments carrying the scan's fields and a stored-value program): the same answer,
    // status and changes, with less on the way once the candidates before laid the tree out
    // for the record's class (the record read through the scan's image and judged by the
    // program where the comparison takes those); otherwise CompareObject's own way. With hold,
    // a candidate judged through the scan's image enters the comparison's section only when
    // the hold does not keep it entered yet, and leaves it entered in the hold; any other
    // candidate releases the hold first and takes the section of its own.
    class ScanSectionHold;
    short CompareScanCandidate(OdQTElem* root, OdQTBufCmpArgs* args, int& status,
                               ScanSectionHold* hold = nullptr);
    // The comparison's section (the manager's section 11 for an in-process database, else 18)
    // kept entered across consecutive candidates of one scan: entered by CompareScanCandidate,
    // left by Release or the destructor. The scan releases it before anything between two
    // candidates that may wait or call out (its progress report, a rights check, the extent's
    // steps, leaving its reader section), so that only the candidates' reads through the scan's
    // image, their judgements and the result list's memory run inside it.
    class ScanSectionHold {
    public:
        ScanSectionHold() = default;
        ~ScanSectionHold() { Release(); }
        ScanSectionHold(const ScanSectionHold&) = delete;
        ScanSectionHold& operator=(const ScanSectionHold&) = delete;
        void Release() {
            if (entered) Leave();
        }
        bool Held() const { return entered; }

    private:
        friend class OdMgr;
        void Leave();
        OdBase* base = nullptr;
        OdThreadMgr* threads = nullptr;
        std::recursive_mutex* own = nullptr;
        uint32_t number = 0;
        bool entered = false;
    };

private:
    // The section of one comparison (src/query/odcompareobj.cpp).
    class CompareSection;
    // CompareObject's judgement of a stored object under the entered section: through the
    // scan's image unless scanTried (the caller found that way declined), else read the
    // ordinary way; ref is the arguments' reference (made the stored version's when the
    // record is of another version). The section is left before the image is given back.
    short JudgeStored(OdQTElem* root, OdQTBufCmpArgs* buf, OdRef& ref, OdLockSpec* lock,
                      OdWatchSpec* watch, int& status, CompareSection& section, bool scanTried);
    // The end of CompareObject for a stored object after the judgement: a footprint's object
    // judged at its new place, a record of another class folded into 2017.
    short FinishStored(OdQTree* tree, OdQTBufCmpArgs* buf, const OdRef& ref, OdLockSpec* lock,
                       OdWatchSpec* watch, short result, int& status);

    void BeginMapSection(const char* caller);
    void EndMapSection(const char* caller);
    // The bucket of the key (cache first, then the list) under section 17: 0 or -2090.
    int FindBucket(const OdClassId& key, OdBucket*& bucket);
    // The administration object opens the bucket of the class: 0 or the failure.
    int OpenClassBucket(const OdClassId& id);

    // The transaction frame of a store or delete worker: begins what the context needs.
    struct WorkerFrame;
    int BeginFrame(WorkerFrame& frame, OdBase* base, bool store, bool outermost);
    int EndFrame(WorkerFrame& frame, OdBase* base, int result);
    // The end of one object's store (StoreObject, StoreTransferred): the frame ends, and when
    // the frame's own file transaction took back the records written from passIndex on, the
    // objects of those pass entries get their earlier record addresses back. The result.
    int EndStoreFrame(WorkerFrame& frame, OdBase* base, int result, size_t passIndex);
    // After the bucket stored the object's record: the entry notes the stored version, and the
    // object and the entry take the record's address from the bucket's answer.
    static void TakeStoredAddress(OdObject* object, OdPtr2SurrTuple* entry, const OdRef& ref);

    // Conversion of a class extent object by object, for an application handler (Convert):
    // every object stored in another version than the newest is loaded (converted on the way)
    // and stored flat. Progress n x 100 / count goes to the database's ActionPending, whose
    // non-zero answer stops the walk with -2000; an object that fails is reported in an
    // information note "could not convert object : <reference>" with the failure as value and
    // the walk goes on. 0 at the end of the extent (then ActionPending(100)), or the failure
    // of the cursor.
    int ConvertEachObject(OdBucket* bucket, OdMetaPersClass* oldClass, OdMetaPersClass* newClass);

    OdAdmin* admin;
    // The objects of the running store pass (entries of the current map, not owned); empty
    // between passes.
    std::vector<OdPtr2SurrTuple*> storePass;
    // Rolled-back store passes: the record address each object of storePass had when it
    // entered the pass, given back when the file transaction that wrote it is aborted.
    std::vector<uint32_t> storePassBlocks;
    std::unique_ptr<OdBufferCollection> buffers;
    OdBucketMap buckets;
    OdObjId temporaryId;
    uint16_t flags = 0;
    // The two sections when the database has no thread manager.
    mutable std::recursive_mutex ownManagerSection;
    mutable std::recursive_mutex ownMapSection;
    // Watch notes: the delivery NoteDelivery hands out.
    std::unique_ptr<OdWatchNoteSink> noteDelivery;
};
