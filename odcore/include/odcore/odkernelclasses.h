// The kernel's own persistent classes as compiled classes: persistent properties and locks of
// stored objects (check-out), persistent workspaces, clusters and storages of byte streams,
// users, groups, individuals and rights. Each has its static identity (class number, version 0,
// no schema), a loading constructor for the kernel's factory table (OdKernelFactoryTab, rows
// filled when the library is loaded) and an OdOffsets function that answers the byte offset of
// its own members, numbered from 0 in the order below, and asks its base for inherited ones.
// The footprint class (99) is in odfootprint.h. What users, rights and streams do with these
// objects lives with those concerns; here are the objects and their registrations only.
//
// OdProperties is the 16-bit property word of a stored record header:
//   bit 0x0001  the object has a persistent lock (an OdPersistentLock refers to it)
//   bit 0x0002  the object has a check-out property (an OdCheckOutProperty refers to it)
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odobject.h>
#include <odcore/odondemand.h>
#include <odcore/odondset.h>
#include <odcore/odallset.h>
#include <odcore/odauth.h>

#include <odtypes/oddate.h>
#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>
#include <vector>

class OdPtr2SurrTuple;
// Byte streams (odstorage.h).
class OdClusterCache;
class OdStorageClusterCache;
class OdStorageReadIterator;

// ---- the property word ----------------------------------------------------------------------

class ODCORE_EXPORT OdProperties {
public:
    static constexpr uint16_t PersistentLock = 0x0001;
    static constexpr uint16_t CheckOutProperty = 0x0002;

    OdProperties() = default;
    OdProperties(unsigned short value) : word(value) {}
    OdProperties(const OdProperties& other) = default;
    ~OdProperties() { word = 0; }
    OdProperties operator=(const OdProperties& other) {
        word = other.word;
        return *this;
    }
    OdProperties operator=(unsigned short value) {
        word = value;
        return *this;
    }
    operator unsigned short() const { return word; }

    void SetPersistentLock() { word |= PersistentLock; }
    void UnsetPersistentLock() { word = static_cast<uint16_t>(word & ~PersistentLock); }
    // 0 or 1.
    unsigned short GetPersistentLock() const { return word & PersistentLock; }
    void SetCheckOutProperty() { word |= CheckOutProperty; }
    void UnsetCheckOutProperty() { word = static_cast<uint16_t>(word & ~CheckOutProperty); }
    // 0 or 2.
    unsigned short GetCheckOutProperty() const { return word & CheckOutProperty; }

    // Removes the object's check-out property (and with it its persistent lock) from the
    // object's database and clears both bits: 2703 when neither bit is set; -2054 when the
    // database does not hold exactly one check-out property for the object, or it cannot be
    // had; else the delete's result (bits cleared only on success). The object's database is
    // the reference's, or the foreign database it names. The check-out properties are found
    // by walking the extent of OdCheckOutProperty.
    int DeleteProperties(OdOnDemand& object);
    // DeleteProperties when the check-out bit is set, else 0.
    int DeleteIfCheckedOut(OdOnDemand& object);

private:
    uint16_t word = 0;
};

// Results of the property word and of the persistent locks.
inline constexpr int OdWARN_PROPERTIES_STORED = 2702;   // "properties already stored"
inline constexpr int OdWARN_PROPERTIES_DELETED = 2703;  // "properties already deleted"
inline constexpr int OdERR_NOT_PERSISTENT_LOCK = -2053; // "not a persistent lock desc"
// "persistent property could not be deleted in database"
inline constexpr int OdERR_PROPERTY_NOT_DELETED = -2054;

// Declares what every kernel class has: identity, loading constructor, destructor and offsets.
#define OD_KERNEL_CLASS_COMMON(Class)                                                           \
public:                                                                                         \
    static const OdClassIdentifier ClassIdentifier;                                             \
    Class(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);                                  \
    ~Class() override;                                                                          \
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }    \
    static int32_t OdOffsets(const OdClassIdentifier* identity, int level, int member,           \
                             void* sample);

// ---- properties of stored objects (kernel classes 69, 66, 64, 62) --------------------------

// The abstract base of the properties: the object a property belongs to. Not instantiable: its
// factory row makes nothing.
class ODCORE_EXPORT OdPersistentProperty : public OdObject {
    OD_KERNEL_CLASS_COMMON(OdPersistentProperty)
    explicit OdPersistentProperty(const OdRef& object) : obj(object) {}

    // A lazy reference to obj, bound to the property's own database.
    OdOnDemand Obj() const;
    OdRef GetObjRef() const { return obj; }

    OdRef obj;  // member 0
};

// A lock that outlives the session that made it.
class ODCORE_EXPORT OdPersistentLock : public OdPersistentProperty {
    OD_KERNEL_CLASS_COMMON(OdPersistentLock)
    // origin := object, depth := flat.
    OdPersistentLock(const OdRef& object, unsigned short mode, const OdString& userName,
                     short userId, const OdString& clientName);
    OdPersistentLock(const OdRef& object, unsigned short mode, OdDepthMode depth,
                     const OdRef& origin, const OdString& userName, short userId,
                     const OdString& clientName);

    uint16_t mode = 0;      // member 0: lock mode word (odlockspec.h)
    int16_t userId = 0;     // member 1: the user holding the lock
    OdString userName;      // member 2
    OdString clientName;    // member 3: the client that took the lock
    OdRef origin;           // member 4: the object the lock was requested on
    uint16_t depth = 0;     // member 5: its OdDepthMode
};

// The mark that an object is checked out into a workspace. It holds one link count of its
// persistent lock in memory; storing it deep stores the lock, deleting it deep deletes it.
class ODCORE_EXPORT OdCheckOutProperty : public OdPersistentProperty {
    OD_KERNEL_CLASS_COMMON(OdCheckOutProperty)
    // Takes one link count of lock (when not null).
    OdCheckOutProperty(const OdRef& object, const OdDateTime& workspaceId,
                       const OdString& userName, OdPersistentLock* lock);

    // Takes one link count of the lock (when there is one) for the caller and hands it out
    // (null possible): 0.
    int GetPersLock(OdPersistentLock*& lock);
    // Gives back one link count of the lock (when there is one); the pointer stays: 0.
    int UngetPersLock();

    OdDateTime workspaceId;                 // member 0: creation time of the workspace
    OdString userName;                      // member 1
    OdPersistentLock* pPersLock = nullptr;  // member 2: stored as an object of its own
};

// The mark that an object was deleted in a workspace.
class ODCORE_EXPORT OdDeletedProperty : public OdPersistentProperty {
    OD_KERNEL_CLASS_COMMON(OdDeletedProperty)
    explicit OdDeletedProperty(const OdRef& object) : OdPersistentProperty(object) {}
};

// A workspace made from this (parent) database (kernel class 60).
class ODCORE_EXPORT OdPersistentWorkspace : public OdObject {
    OD_KERNEL_CLASS_COMMON(OdPersistentWorkspace)
    OdPersistentWorkspace(const OdDateTime& workspaceId, const OdString& name,
                          const OdString& server, const OdString& creator);

    OdDateTime workspaceId;   // member 0
    OdString workspaceName;   // member 1
    OdString workspaceServer; // member 2
    OdString creatorName;     // member 3 (may be empty)
};

// ---- clusters and storages of byte streams (98, 95, 93) ------------------------------------

class ODCORE_EXPORT OdCluster : public OdObject {
    OD_KERNEL_CLASS_COMMON(OdCluster)
    OdCluster() = default;

    static constexpr uint32_t DataSize = 4096;
    char data[DataSize] = {};  // member 0
    uint32_t clusterNum = 0;   // member 1
    uint16_t flags = 0;        // member 2, not stored

    // ---- byte streams: one block of a stream (odstorage.h, src/storage/odcluster.cpp) ----
    // flags: the data changed and were not stored since. A cluster made for growing a stream
    // starts with it, a loaded one without.
    static constexpr uint16_t IS_DIRTY = 1;
    // Nothing happens when a cluster is read.
    int Activate() override;
    // Stores only a changed cluster: with IS_DIRTY the bit is cleared and the object stored
    // (OdObject::Store's result; the bit is set again when that fails), else 0.
    int Store(OdDepthMode depth = OdFLAT) override;
    // The cluster for its own identity (any version) and for a local class id 0; else null.
    void* GetAddressPoint(const OdClassIdentifier& identity) const override;
};

// ---- byte streams: the cluster list of a stream (97, 96; odstorage.h) ----------------------

// A lazy reference to a cluster.
class ODCORE_EXPORT OdClusterOnDemand : public OdOnDemand {
public:
    static const OdClassIdentifier ClassIdentifier;  // 97
    explicit OdClusterOnDemand(OdBase* base = nullptr) : OdOnDemand(base) {}
    ~OdClusterOnDemand() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    // OdCluster's identity.
    const OdClassIdentifier& GetDescIdentifier() const override;
    // Loads the cluster with the given requests (null: the database's defaults): the cluster
    // with one link count for the caller, or null with OdOnDemand::Get's error.
    int Get(OdCluster*& cluster, OdLockSpec* lock = nullptr, OdWatchSpec* watch = nullptr);
};

// The clusters of a stream in cluster-number order: a list set of lazy references (whole
// references in the element storage). The references hold no link count of their clusters;
// the stream's caches do. A set with read-ahead n loads, with a cluster that is not in memory,
// up to n - 1 following ones that are not either, each held by its reference (prefetched) until
// it is fetched, deleted or the set is destroyed.
class ODCORE_EXPORT OdClusterOnDemandLSet : public OdOnDemandSet {
public:
    static const OdClassIdentifier ClassIdentifier;  // 96
    explicit OdClusterOnDemandLSet(OdBase* base = nullptr, int capacity = 0);
    // Gives back what read-ahead holds, then the references go with the set.
    ~OdClusterOnDemandLSet() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    // OdClusterOnDemand's identity.
    const OdClassIdentifier& GetDescIdentifier() const override;
    using OdObjectSet::Append;
    using OdObjectSet::Get;
    using OdObjectSet::Unget;

    // The reference at a position (seek modes of OdSeekMode; the position becomes current) as
    // a copy that holds no link count: 0; -2005 past either end (ref unchanged); -2998 without
    // element storage. Lock and watch requests other than none (0x3F7, watch mode 0) are applied
    // through the reference.
    int odGet(OdOnDemand& ref, long pos, OdSeekMode mode, OdLockSpec* lock,
              OdWatchSpec* watch) override;
    // The cluster at a position with one link count for the caller (read-ahead applies): 0, or
    // -2005 past either end, -2023 for an empty reference, the load's error; *obj null then.
    int baseGet(OdObject** obj, long pos, OdSeekMode mode, OdLockSpec* lock,
                OdWatchSpec* watch) override;
    int Get(OdCluster*& cluster, long pos, OdSeekMode mode, OdLockSpec* lock = nullptr,
            OdWatchSpec* watch = nullptr);
    // The requests given (null: the set's defaults) are released through the reference; the copy
    // holds no link count. The release's result, 0 without requests.
    int Unget(OdOnDemand& ref, OdLockSpec* lock = nullptr, OdWatchSpec* watch = nullptr) override;
    // Appends a reference to an assigned, identified cluster (not responsible: no link count):
    // 0; -2023 for null or an unidentified object; -2037 for another class; -2998 without
    // storage.
    int Append(OdObject* obj, int flag = 0) override;
    // Removes the current element (what read-ahead holds of it given back): 0, -2005 past the
    // end, -2998 without storage.
    int Delete() override;
    // The read-ahead count (0 and 1: none): 0.
    int SetReadAhead(unsigned short count) override;
    // The reference at an index, or null past the end (no seek, no copy).
    OdOnDemand* ReferenceAt(uint32_t index) const;

private:
    // Loads the clusters after index that read-ahead asks for.
    void ReadAheadFrom(uint32_t index);
};

class ODCORE_EXPORT OdStorage : public OdObject {
    OD_KERNEL_CLASS_COMMON(OdStorage)
    OdStorage();

    OdClusterOnDemandLSet cluster;     // member 0: lazy references to the clusters (list set)
    uint32_t size = 0;                 // member 1
    void* transientMembers = nullptr;  // member 2, not stored: the stream's _OdStorage

    // ---- byte streams: the stream's operations (odstorage.h, src/storage/odstorage.cpp) ----
    // Bits of the transient flags: the size changed and the stream is not stored since; read-ahead
    // is on; a collected store is open.
    static constexpr uint16_t IS_DIRTY = 1;
    static constexpr uint16_t READAHEAD_ACTIVE = 2;
    static constexpr uint16_t COLLECTSTORE_ACTIVE = 4;
    // The read-ahead count ActivateReadAhead gives the cluster list (10; a client may change it
    // before activating).
    static unsigned short readAhead;

    // Copies up to len bytes from pos (not past the size) to buf: 0 or the first failing
    // cluster's error; *read (when not null) the bytes copied. A read from pos >= size copies
    // nothing and gives 0.
    int ReadAt(unsigned long pos, void* buf, unsigned long len, unsigned long* read);
    // Copies len bytes from buf to pos, growing the stream to pos + len first: 0 or the first
    // failing cluster's error; *written the bytes copied (0 when the growth failed).
    int WriteAt(unsigned long pos, const void* buf, unsigned long len, unsigned long* written);
    // Lends the cluster that holds pos to a reader through iterator (the one it held before is
    // released): *ptr the byte at pos, *avail the bytes readable there (to the end of the cluster
    // or of the stream). 0 (nothing lent for len 0 or a null ptr or avail); -2005 when
    // pos + len > size; -2099 without transient record; the load's error.
    int AllocateForRead(OdStorageReadIterator& iterator, unsigned long pos, unsigned long len,
                        void** ptr, unsigned long* avail);
    // The same for writing: the stream grows to pos + len, the previous write cluster is stored
    // and released, the lent one is marked changed and held until the next call, Store, Flush or
    // the stream's end. -1 without transient record; the growth's or load's error.
    int AllocateForWrite(unsigned long pos, unsigned long len, void** ptr, unsigned long* avail);
    unsigned long GetSize() const { return size; }
    // Sets the size to n, adding or deleting clusters (at least one stays: 0 gives size 0 with
    // one cluster), and stores the stream when it changed: 0 or the first error (a failed shrink
    // leaves the size as it was, with some clusters gone; a size over 32 bits is -2002). Writer
    // lock. The growth of WriteAt and AllocateForWrite does the same but leaves the stream's own
    // store to Flush, Store or the stream's end, so that a stream written in small steps is not
    // written again with its whole cluster list at every step.
    int SetSize(unsigned long n);
    // Stores every changed cluster (cache, ring, write cluster) and the stream in one collected
    // store: 0 or the first error; the collected store is ended either way. Writer lock.
    int Flush();
    // Stores the write cluster (result not used) and, when the size changed, the stream.
    int Store(OdDepthMode depth = OdFLAT) override;
    int Activate() override;
    // The stream for its own identity and OdStorage's (any version), and for a local class id 0.
    void* GetAddressPoint(const OdClassIdentifier& identity) const override;
    // The last holder's Forget flushes the stream's clusters first (outside the database's
    // locks), so that no change held in memory is lost with the stream.
    int Forget() override;
    // Locks (unlocks) every cluster of [pos, pos + len) with lock mode word mode: 0; -2005 when
    // pos > size or the region reaches past the last cluster (nothing of it stays locked); the
    // lock's error (the clusters locked by this call are unlocked again). UnlockRegion stops at
    // the first failure without undoing anything.
    int LockRegion(unsigned long pos, unsigned long len, unsigned short mode);
    int UnlockRegion(unsigned long pos, unsigned long len, unsigned short mode);
    static unsigned short& ReadAhead() { return readAhead; }
    // Switches read-ahead of the cluster list on (once; nothing switches it off).
    void ActivateReadAhead();
    // Opens one file-transaction level of the stream's database for the stores that follow (once;
    // nothing without database or file-transaction manager).
    void StartCollectStore();
    // Commits the open level: 0 (also when none is open); -2012 without database, -2093 without
    // file-transaction manager, the commit's error.
    int EndCollectStore();
    // Plugs a cluster cache in (null unplugs): the one plugged in before is emptied and
    // disconnected. The caller keeps owning the cache.
    void SetClusterCache(OdClusterCache* cache);
    OdClusterCache* GetClusterCache() const;
    // The recent-clusters ring (null without transient record).
    OdStorageClusterCache* RecentClusters() const;
    static unsigned long determineCluster(unsigned long pos) { return pos / OdCluster::DataSize; }
    static unsigned long determineOffset(unsigned long pos) { return pos % OdCluster::DataSize; }
    // The transient flags (0 without transient record).
    uint16_t TransientFlags() const;
    // Brings the list's reference to a cluster that was just stored up to its record address,
    // so that loading it later needs no search; a changed reference marks the stream changed.
    void NoteClusterAddress(const OdCluster* stored);

private:
    // Stores the held clusters (write cluster, cache, ring) inside the caller's collected
    // store: the first error.
    int StoreHeldClusters();
    // SetSize's work; storeStream 0 leaves the changed stream marked IS_DIRTY.
    int Resize(unsigned long n, bool storeStream);
    // The stores of a stream's end (last Forget, destructor): clusters, then the stream, in one
    // collected store; nothing to report to.
    void StoreBeforeTheEnd();
    // The common step of the lending calls; holder is the iterator's or the write cluster.
    int LendCluster(OdCluster*& holder, unsigned long pos, unsigned long len, void** ptr,
                    unsigned long* avail, bool forWriting);
    // Locks or unlocks the clusters of a region in order; done: the bytes of the region whose
    // clusters were reached.
    int RegionStep(unsigned long pos, unsigned long len, unsigned short mode, bool unlock,
                   unsigned long& done);
};

class ODCORE_EXPORT OdOLEStorage : public OdStorage {
    OD_KERNEL_CLASS_COMMON(OdOLEStorage)
    // Both constructors plug an OdOLEClusterCache of their own in; the destructor stores its
    // changed clusters, unplugs and deletes it.
    OdOLEStorage();
};

// The extent of the compound-document streams of a database (94).
class ODCORE_EXPORT OdOLEStorageAllSet : public OdAllSet {
public:
    static const OdClassIdentifier ClassIdentifier;
    explicit OdOLEStorageAllSet(OdBase* base) : OdAllSet(base, nullptr) {}
    ~OdOLEStorageAllSet() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    // OdOLEStorage's identity.
    const OdClassIdentifier& GetDescIdentifier() const override;
    // OdObjectSet::Get seen as a stream (null when the object is none).
    int Get(OdOLEStorage*& storage, long pos, OdSeekMode mode, OdLockSpec* lock = nullptr,
            OdWatchSpec* watch = nullptr);
};

// ---- users, groups and rights (89, 86, 85, 79, 75, 73) -------------------------------------
// What users, groups and rights do is in src/storage/oduser*.cpp: the store and delete rules,
// memberships, passwords and the collection of a user's rights (odauth.h). Writing operations
// take the database's writer lock; membership changes stay in memory until the caller stores.

class OdUser;
class OdGroup;

class ODCORE_EXPORT OdRight : public OdObject {
    OD_KERNEL_CLASS_COMMON(OdRight)
    OdRight() = default;
    // A right of owner (held in memory, not owned) on class id: each non-zero argument sets its
    // bit (0x0001 read, 0x0002 write, 0x0004 delete).
    OdRight(OdUser* owner, const OdClassId& id, unsigned short read, unsigned short write,
            unsigned short del);

    // Enters this right into a collection of rights: the base right contributes nothing (-2998).
    virtual int AddToList(OdCollectedRights& list) const;
    // Whether the right is about that class (1) or not (0); the base right: 0.
    virtual int Match(const OdClassId& id) const;
    // Whether the right is about that member of that class (1) or not (0); the base right: 0.
    virtual int Match(const OdClassId& id, const OdClassId& scope, uint16_t memberpos,
                      char typeId) const;
    // ---- rights of logged-in users ----
    // As OdObject's; when it succeeds, the rights of every logged-in client are collected again
    // when next asked (OdLocalAdmin::InvalidateRights).
    int Store(OdDepthMode depth = OdFLAT) override;
    int Delete(OdDepthMode depth = OdFLAT) override;

    uint16_t rights = 0;     // member 0
    OdClassId descId;        // member 1
    OdUser* pUser = nullptr; // member 2 (not owned)
};

class ODCORE_EXPORT OdClassRight : public OdRight {
    OD_KERNEL_CLASS_COMMON(OdClassRight)
    OdClassRight() = default;
    OdClassRight(OdUser* owner, const OdClassId& id, unsigned short read, unsigned short write,
                 unsigned short del)
        : OdRight(owner, id, read, write, del) {}

    // Widens the entry of descId (class number and version equal) by the three bits, or puts a
    // new entry with them at the head of the list. 0.
    int AddToList(OdCollectedRights& list) const override;
    // 1 when id equals descId.
    int Match(const OdClassId& id) const override;
    using OdRight::Match;
};

class ODCORE_EXPORT OdAttributeRight : public OdRight {
    OD_KERNEL_CLASS_COMMON(OdAttributeRight)
    OdAttributeRight() = default;
    // A right of owner on the objects of class id whose member (scope, memberpos, typeId) lies
    // in [from, to] (outside it when outside is non-zero: bit 0x8000), the bounds given as text
    // in the type manager's form of the member's type.
    OdAttributeRight(OdUser* owner, const OdClassId& id, const OdClassId& scope,
                     uint16_t memberpos, char typeId, const OdString& from, const OdString& to,
                     unsigned short outside, unsigned short read, unsigned short write,
                     unsigned short del);

    // Adds an attribute entry to the entry of descId, made with no class bits at the head of
    // the list when there is none. 0.
    int AddToList(OdCollectedRights& list) const override;
    using OdRight::Match;
    // 1 when class, scope, member position and type id all equal the right's.
    int Match(const OdClassId& id, const OdClassId& scope, uint16_t memberpos,
              char typeId) const override;
    void SetMemberInfo(const OdClassId& scopeId, uint16_t position, char type) {
        scope = scopeId;
        memberpos = position;
        typeId = type;
    }
    void SetFrom(const OdString& value) { from = value; }
    void SetTo(const OdString& value) { to = value; }
    const OdString& GetFrom() const { return from; }
    const OdString& GetTo() const { return to; }

    OdClassId scope;         // member 0
    uint16_t memberpos = 0;  // member 1
    char typeId = 0;         // member 2
    OdString from;           // member 3
    OdString to;             // member 4
};

class ODCORE_EXPORT OdUser : public OdObject {
    OD_KERNEL_CLASS_COMMON(OdUser)
    OdUser();
    // A new user; id 0 lets the first store number it.
    OdUser(const OdString& login, int16_t id, const OdString& real);

    // The first store of a user checks and numbers it, then stores it (OdObject::Store): -2012
    // outside a database; -2304 while authorization is off, for users other than -1 and -2;
    // with id 0 the user gets the highest id stored (at least 1) + 1, -2005 when no user is
    // stored yet; -2302 when a stored user has the login name or the id (the user stays
    // unstored and an id it was given here returns to 0); -2310 when stored users cannot be
    // read. Later stores only store.
    int Store(OdDepthMode depth = OdFLAT) override;
    // ---- rights of logged-in users ----
    // A successful store (above) or deletion of a user changes memberships or rights: the rights
    // of every logged-in client are collected again when next asked.
    int Delete(OdDepthMode depth = OdFLAT) override;

    // Membership seen from the user: AddToGroup joins (0 and nothing changes when the group
    // has the user already); RemoveFromGroup leaves (-2026 when not a member); IsInGroup asks
    // the group. Only the objects in memory change: store both afterwards.
    int AddToGroup(OdGroup* group);
    int RemoveFromGroup(OdGroup* group);
    bool IsInGroup(OdGroup* group);

    // Collects the user's own rights, then those of every group it belongs to (recursively, a
    // group visited once even when memberships form a cycle). 0 or the first failure of a
    // fetch or an AddToList; the end of a set is no failure.
    int AccumulateRights(OdCollectedRights& list);

    int16_t userId = 0;      // member 0
    OdString loginName;      // member 1
    OdString realName;       // member 2
    OdOnDemandSet memberOf;  // member 3: the groups (lazy references)
    OdOnDemandSet rights;    // member 4: the rights (lazy references)

protected:
    // The uniqueness and numbering steps of the first store; 0 or the error (id restored).
    int CheckNewUser();
    // AccumulateRights with the groups met so far.
    int AccumulateRights(OdCollectedRights& list, std::vector<OdObjId>& visited);
};

class ODCORE_EXPORT OdIndividual : public OdUser {
    OD_KERNEL_CLASS_COMMON(OdIndividual)
    OdIndividual() = default;
    // A new individual; the password member becomes a verifier of password (empty stays empty;
    // a password over OdPASSWORD_MAX_LENGTH leaves it empty and makes Store answer -2002).
    OdIndividual(const OdString& login, int16_t id, const OdString& password,
                 const OdString& real);
    // -2012 outside a database; -2002 after a refused password; -2306 without password; -2304
    // as for users. The first store of an individual that belongs to no group makes it a member
    // of the default group (user id 1) and stores that group flat (-2005 when there is none;
    // -2310 when the users cannot be read); then as OdUser::Store.
    int Store(OdDepthMode depth = OdFLAT) override;
    // Deletes the individual; the last individual takes every user and group with it, in one
    // internal transaction of the database (committed when everything went, else aborted).
    int Delete(OdDepthMode depth = OdFLAT) override;

    // Replaces the password: -2301 when a password is set and oldPassword is not it; -2002 for a
    // new password over the limit; the verifier's failure. An empty new password empties the
    // member. Only the object in memory changes.
    int SetPassword(const OdString& oldPassword, const OdString& newPassword);
    // Whether password (clear text only) is the individual's password. A stored value of the old
    // form is never accepted here (see OdUpgradeLegacyPassword); neither is the stored verifier
    // presented as a password.
    bool IsPassword(const OdString& password) const;

    OdString password;  // member 0: the verifier the user management computes

private:
    int passwordError = 0;  // the refusal of the constructor's password, reported by Store
};

class ODCORE_EXPORT OdGroup : public OdUser {
    OD_KERNEL_CLASS_COMMON(OdGroup)
    OdGroup();
    OdGroup(const OdString& login, int16_t id, const OdString& real);

    // Membership seen from the group: AddMember (-2303 when the user is a member already),
    // DeleteMember (-2026 when not), IsMember. Only the group in memory changes.
    int AddMember(OdUser* user);
    int DeleteMember(OdUser* user);
    bool IsMember(OdUser* user);

    OdOnDemandSet members;  // member 0: the users of the group (lazy references)
};

// The extent of the users (individuals and groups) of a database.
class ODCORE_EXPORT OdUserAllSet : public OdAllSet {
public:
    static const OdClassIdentifier ClassIdentifier;
    explicit OdUserAllSet(OdBase* base, OdTransaction* trans = nullptr) : OdAllSet(base, trans) {}
    ~OdUserAllSet() override;
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    // OdUser's identity.
    const OdClassIdentifier& GetDescIdentifier() const override;
    using OdObjectSet::Get;
    // OdObjectSet::Get seen as a user (null when the object is none; -2037, the object given
    // back, when it is no user).
    int Get(OdUser*& user, long pos, OdSeekMode mode, OdLockSpec* lock = nullptr,
            OdWatchSpec* watch = nullptr);
};

#undef OD_KERNEL_CLASS_COMMON

// Fills the rows of the kernel's factory table with the create, offset functions and object
// sizes of these classes (done when the library is loaded; calling it again changes nothing).
// Always 0.
ODCORE_EXPORT int OdRegisterKernelClasses();
