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
#include <odcore/odregistry.h>  // OdERR_ENTRY_EXISTS

#include <odbasics/odlinkedlist.h>
#include <odbasics/odvarray.h>
#include <odtypes/odobjid.h>

#include <cstdint>
#include <memory>
#include <mutex>

class OdAdmin;
class OdBase;
class OdBucket;
class OdBufInfo;
class OdBufferCollection;
class OdClidList;
class OdMetaClass;
class OdObjDesc;
class OdObject;
class OdObjId;
class OdRef;
class OdLockSpec;
class OdObjectState;
class OdPtr2SurrTuple;
class OdThreadMgr;

// Results of the bucket map.
inline constexpr int OdERR_INVALID_CLASS_ID = -2003;  // the shared invalid class id was given
inline constexpr int OdERR_BUCKET_NOT_FOUND = -2090;  // "ERR_OD_BUCKET_NOT_FOUND"
inline constexpr int OdERR_BUCKET_TOO_MANY = -2091;   // "ERR_OD_BUCKET_TOO_MANY_CLASSES"
inline constexpr int OdERR_MAP_NO_ENTRY = -502;       // no entry at that key or position

// A map from class identity to a pointer, sorted by class number, then version (both unsigned),
// without duplicates, with a one-entry cache of the last successful search in front of it.
// Invariant: the cache holds a copy of an entry of the list, or the key 0xFFFF (a class number
// no bucket uses). Takes no lock: its owner guards it.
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
    // Empties the list and resets the cache key to 0xFFFF.
    void Clear();

    Entry& Cache() { return cache; }

    static constexpr uint16_t kNoClass = 0xFFFF;

private:
    static int CompareKeys(const OdVArray* array, const void* key, const void* element);

    mutable OdCList entries;
    Entry cache;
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
    int DeleteObjRef(OdMetaClass* cls, OdRef& ref, OdClidList* visited);
    int RefreshObjRef(OdMetaClass* cls, OdRef& ref, OdClidList* visited);
    uint32_t GetBucketCount() const { return buckets.GetCount(); }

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

    // ---- object operations ----
    // Loading, storing, deleting, refreshing and dropping objects and the identity map of the
    // current transaction resource come with the object transfer of the storage manager; until
    // then these bodies answer -2999 ("not yet implemented"), and IsInMemory and IsStored find
    // nothing.

    // An object in memory comes with one more link count, otherwise it is read, activated and
    // comes with the count 1 of its construction; lock and watch are applied. -2204 with ref
    // replaced by the new reference when the stored record is a footprint.
    virtual int Get(OdObject*& object, OdRef& ref, OdBase* base, OdLockSpec* lock,
                    OdWatchSpec* watch);
    // Writes the object and, by depth, what it reaches. -2015, -2003, -2001 or the storage's error.
    virtual int Store(OdObject* object, OdDepthMode depth);
    // Deletes the stored object of the reference (-2204 as Get), or of the object.
    virtual int Delete(OdRef& ref, OdDepthMode depth, OdBase* base);
    virtual int DeleteObject(OdObject* object, OdDepthMode depth);
    // Re-reads an in-memory object into the same object; 0 when it is not in memory.
    virtual int Refresh(OdRef& ref);

    // Gives the object the next object id when it has none and enters it in the map.
    virtual int AssignObjId(OdObject* object, OdPtr2SurrTuple*& tuple);
    // Tells the administration object to forget the object and removes it from the map.
    virtual int Drop(OdObject* object);
    // Non-zero when an object with that id is in the map; object receives it.
    virtual int IsInMemory(const OdObjId& id, OdObject*& object, OdPtr2SurrTuple** tuple) const;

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

private:
    void BeginMapSection(const char* caller);
    void EndMapSection(const char* caller);
    // The bucket of the key (cache first, then the list) under section 17: 0 or -2090.
    int FindBucket(const OdClassId& key, OdBucket*& bucket);
    // The administration object opens the bucket of the class: 0 or the failure.
    int OpenClassBucket(const OdClassId& id);

    OdAdmin* admin;
    std::unique_ptr<OdBufferCollection> buffers;
    OdBucketMap buckets;
    OdObjId temporaryId;
    uint16_t flags = 0;
    // The two sections when the database has no thread manager.
    mutable std::recursive_mutex ownManagerSection;
    mutable std::recursive_mutex ownMapSection;
};
