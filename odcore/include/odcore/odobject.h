// The persistent object: the base of every persistent class, the kernel's own included. An
// object is transient until it is assigned to an open database within a transaction; from then
// on it has an object id, belongs to one transaction resource and can be stored, deleted,
// refreshed, locked and watched. In-memory objects are shared through a link count: every holder
// takes one with Remember and gives it back with Forget, and the object destroys itself at 0.
//
// Every database operation runs inside the object's own transaction: when that is not the
// database's current transaction it is made current for the call (transaction behaviour 2) and
// the previous one is restored on every path; under behaviours 0 and 1 the call fails with -4007.
//
// Locks, in this order, released in reverse: the database's reader/writer lock, critical section
// 11 of the database's object manager, critical section 12 (one for all objects) of the kernel's
// thread manager around the link count, the resource holder and the id.
#pragma once

#include <odcore/odcallback.h>
#include <odcore/odclassident.h>
#include <odcore/odcore_export.h>

#include <odbasics/oderror.h>
#include <odtypes/odobjid.h>

#include <cstdint>

class OdBase;
class OdString;
class OdTransaction;
class OdTransactionResource;
class OdLockSpec;
class OdMetaTypeHandle;
class OdMetaPersClass;
class OdParameterList;
class OdObjectState;
class OdPtr2SurrTuple;
class OdTransResListItem;
class OdWorkspace;  // check-out

// Results of objects, references and sets.
inline constexpr int OdERR_NOT_ASSIGNED = -2012;        // "object is not assigned"
inline constexpr int OdERR_ALREADY_ASSIGNED = -2013;    // "object is already assigned"
inline constexpr int OdERR_NO_VALID_REFERENCE = -2023;  // "no valid reference to an object"
inline constexpr int OdERR_KEY_NOT_FOUND = -2026;       // "key was not found"
// "the class of the object isn't derived from the class of the formal parameter"
inline constexpr int OdERR_NOT_DERIVED = -2037;
inline constexpr int OdERR_NO_DEFAULT_REQUEST = -2060;  // "no default lock or watch has been set"
// "internal error; use OdBase::GetLastBaseError() for details"
inline constexpr int OdERR_INTERNAL_DETAILS = -2099;
// "reference to foreign database could not be resolved"
inline constexpr int OdERR_FOREIGN_UNRESOLVED = -2201;
inline constexpr int OdERR_OBJECT_MOVED = -2204;  // "object moved to another database"

// A non-owning hold of a transaction resource through its entry in the kernel root's registry:
// the resource, its transaction and its database stay reachable while the entry lives.
class ODCORE_EXPORT OdTransactionResourceHandle {
public:
    OdTransactionResourceHandle() = default;
    OdTransactionResourceHandle(const OdTransactionResourceHandle&) = default;
    OdTransactionResourceHandle& operator=(const OdTransactionResourceHandle&) = default;
    // Null empties the holder. Otherwise the holder takes the resource's own registry item;
    // a resource without one is looked up in the root's registry (inside the root's critical
    // section 0), and when it is not there either the holder is empty.
    OdTransactionResourceHandle& operator=(const OdTransactionResource* resource);
    ~OdTransactionResourceHandle() { entry = nullptr; }

    // Binds the holder to a registry item directly (null empties it).
    void Bind(OdTransResListItem* item) { entry = item; }
    OdTransResListItem* GetItem() const { return entry; }

    OdTransactionResource* GetTransactionResource() const;
    // The resource's transaction, or null.
    OdTransaction* GetTransaction() const;
    // The resource's database while it is open, or null.
    OdBase* GetBase() const;
    bool IsEmpty() const { return entry == nullptr; }
    bool operator==(const OdTransactionResourceHandle& other) const { return entry == other.entry; }

private:
    OdTransResListItem* entry = nullptr;
};

// The link-count word: bits 0-14 the count, bit 15 the visited mark of one deep walk.
inline constexpr uint16_t OdLINK_COUNT_MASK = 0x7FFF;
inline constexpr uint16_t OdVISITED_MARK = 0x8000;

class ODCORE_EXPORT OdObject : public OdCallback {
public:
    // The identity of the base persistent class: class 0, version 0, no schema.
    static const OdClassIdentifier ClassIdentifier;

    // A transient object: id zero, no resource, link count 1.
    OdObject();
    // The load constructor of class factories. With a database the object takes its current
    // transaction resource and is entered under its id in the database's map of in-memory
    // objects (tuple receives the map entry); with an id, the object takes it. Link count 1.
    OdObject(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);
    // A fresh transient object; only the description handle is copied.
    OdObject(const OdObject& other);
    // Copies nothing: identity, database and state stay with each object.
    OdObject& operator=(const OdObject&) { return *this; }
    // Takes the object off its resource's store queues and out of its database's map.
    ~OdObject() override;

    // ---- identity ----
    virtual const OdClassIdentifier& GetClassIdentifier() const;

    // ---- link counting ----
    // The new link count.
    virtual int Remember();
    // The new link count (0 when the object destroyed itself), or -4007. A count already 0 stays
    // 0 and the object lives on.
    virtual int Forget();

    // ---- life cycle and storage; -2012 for a transient object unless said otherwise ----
    // Re-reads the object from its database: the object manager's result (0 when the object is
    // not in the database's map).
    virtual int Refresh();
    // Called by the storage manager right after it has read the object; nothing here.
    virtual int Activate();
    // The transaction-behaviour check (not for the kernel's own classes: -4009), then _Assign.
    virtual int Assign(OdBase* base, OdTransaction* trans = nullptr);
    // Makes the object transient again (id zero, no resource); 0 also for a transient object.
    virtual int UnAssign();
    // Inside a transaction: queued for the commit (9000 for a depth other than flat, 9002 at the
    // checkpoint); a shadow resource or no transaction: written now by the object manager.
    virtual int Store(OdDepthMode depth = OdFLAT);
    // -2012 also for an unidentified object. Queued as Store (9003), or deleted now; afterwards
    // the storage word of the id is 0 and the object stays assigned and in memory.
    virtual int Delete(OdDepthMode depth = OdFLAT);
    // Hands the object to its resource's store queue: 0, 4001 from a shadow resource, -4004
    // without a resource.
    virtual int MarkModified();
    // Index (or unindex) this object under a member: -2099 when the class has no persistent
    // class description; otherwise the member path and index definitions decide.
    virtual int IndexMember(const OdString& member, OdParameterList* params);
    virtual int UnIndexMember(const OdString& member, OdParameterList* params);

    // ---- locks and watches of the stored object; null requests take the database's default
    // (none: -2060); lock mode 0x3F7 and watch mode 0 ask for nothing and give 0 ----
    virtual int Lock(const OdLockSpec* spec = nullptr);
    virtual int Unlock(const OdLockSpec* spec = nullptr);
    // A request without watcher key is registered on behalf of this object (its callback id
    // and, without a method, its Notify) before the watch is set.
    virtual int Watch(const OdWatchSpec* spec = nullptr);
    virtual int UnsetWatch(const OdWatchSpec* spec = nullptr);
    // "(high/low#storage)" of the object id, all three unsigned; "(0/0#0)" when transient.
    virtual void GetInfo(OdString* text) const;
    // The locks and watches the administration object keeps for the object.
    virtual int GetObjectInfo(OdObjectState& state) const;

    // ---- addresses of casts between persistent classes ----
    virtual void* GetBaseAddress() { return this; }
    // The object for its own class identity (any version) and for every kernel class identity;
    // null for another user class. Classes with bases answer for their bases.
    virtual void* GetAddressPoint(const OdClassIdentifier& identity) const;
    // The object critical section; the database is not used.
    virtual void BeginCriticalSection(const OdBase* base = nullptr) const;
    virtual void EndCriticalSection(const OdBase* base = nullptr) const;
    virtual void* Cast2d_Object() { return nullptr; }
    virtual void* GetRepAddress() { return nullptr; }
    virtual void* GetStartAddress() { return this; }

    // ---- moving and copying into another open database (src/objects/odmovecopy.cpp) ----
    // Moves the stored object (depth OdNO_ONDEMAND or OdDEEP: what it references goes along) to
    // target under new identities; the source keeps footprints, so old references find the
    // objects there. Both databases' internal transactions succeed or fail together. 0, or a
    // warning of the transfer (2401); 0 with nothing done for the object's own database; -2012
    // unassigned or null target; -2002 another depth; -4004 when the object's transaction has
    // no resource for target (behaviours 1 and 2); the transfer's or a commit's error.
    virtual int Move(OdBase* target, OdDepthMode depth);
    // Writes the object into target; the stored source stays. idMode -1 keeps the ids, -2 keeps
    // them and copies flat, anything else gives new ids. -2002 for a depth other than
    // OdNO_ONDEMAND or OdDEEP (tested first); -2012; 0 for the own database; -2099 when target has
    // no object manager or holds objects in memory in its current transaction; -4004 without a
    // resource of the object's transaction for target; else as Move, without footprints.
    virtual int Copy(OdBase* target, OdDepthMode depth, int idMode);

    // ---- check-out, update of the source and check-in (src/objects/odcheckout.cpp) ----
    // Checks the stored object (depth OdNO_ONDEMAND or OdDEEP) out of its database into
    // workspace, a workspace made from it with a check-out bracket open: the object is copied
    // with its identity and marked checked out in its own database (persistent lock and
    // check-out property naming the workspace, the client and the current user). Both databases'
    // internal transactions succeed or fail together; the footprint joins the workspace's
    // check-out list. 0 or the transfer's warning (2401: already in the workspace); -2012
    // unassigned or null workspace; -2002 another depth or the object's own database; -2403 a
    // workspace of another parent; -2409 no bracket open; -4004 when the object's transaction
    // has no resource for the workspace (behaviours 1 and 2); the transfer's or a commit's error.
    virtual int CheckOut(OdWorkspace* workspace, OdDepthMode depth, unsigned short lockMode);
    // Writes the object of a workspace back to the parent, then takes it out of the workspace
    // and releases its check-out in the parent (lock mode 0x2004). A new object of the workspace
    // stays there as the footprint of its place in the parent. Results as UpdateSource, and
    // -4004 when the object's transaction has no resource for the parent.
    virtual int CheckIn(OdDepthMode depth);
    // Writes the object of a workspace (depth OdNO_ONDEMAND or OdDEEP) back to the parent and
    // keeps it checked out with lockMode (an object deleted in the workspace is deleted in the
    // parent instead). Holds the writer locks of the workspace, then of the parent. 0 or a
    // warning; -2012 unassigned; -2414 not in a workspace; -2403 the parent is not valid; -2413
    // the workspace is not open; -2411 inside a transaction of either database; -2415 a kernel
    // object; -2412 the object is checked out of the workspace further; -2002 another depth;
    // -2408 while a check-out bracket is open; -4004; the transfer's errors (nothing stays).
    virtual int UpdateSource(OdDepthMode depth, unsigned short lockMode);

    // ---- networks of objects in memory ----
    // Gives back one link count of this object and frees every object below it that nothing
    // outside the network holds any more, cycles included (three passes: count the references
    // inside the network down, count back up what is held from outside, free what stays at 0).
    // Edges: pointer members and sets of persistent objects; with OdDEEP also lazy references
    // (and sets of them) that hold their object in memory. Only objects in memory are visited.
    // The object's link count afterwards (0: it was freed); OdFLAT is Forget; -2002 for another
    // depth than OdFLAT, OdNO_ONDEMAND, OdDEEP; -2012 (not assigned) or -2006 without class
    // description or its database; -2096 when an object of the network already had count 0.
    // On an error every count and mark is as it was before and nothing is freed. No lock is
    // taken: the network must not be used by another thread meanwhile.
    int ForgetCycle(OdDepthMode depth);
    // A new object of the named persistent class of the database's dictionary (its description's
    // MakeObject without identity: a generic object for a class without compiled code); null
    // when there is no dictionary, no such class, or nothing could be made.
    static OdObject* Make(OdBase* base, const OdString& className);

    // ---- non-virtual ----
    // Assignment without the behaviour check: -2012 without a database (when transient),
    // -2013 when assigned, -4006 when the transaction has no resource for the database,
    // -2012 when the database is not open or gives no id; the transaction's switch error.
    int _Assign(OdBase* base, OdTransaction* trans);
    // Non-zero when the administration object knows the object as stored.
    int IsStored() const;
    // Sets ref's object id and class id; the short database id is left as the caller set it.
    OdRef& GetRef(OdRef& ref) const;
    // Moves the object's registration to the target database, keeping its identity (object
    // transfer): -4004 when the object's transaction has no resource there.
    int ReAssign(OdBase* target);

    // The handle of the class description, looked up in the database's dictionary when not
    // cached: _OdNoMetaTypeHandle when there is none (also for a transient object).
    OdMetaTypeHandle* GetMetaTypeHandle();
    // The description's class id ((0, 0) without description).
    const OdClassId& GetClassId();
    // The persistent-class description, or null.
    OdMetaPersClass* GetMetaType();
    int SetMetaTypeHandle(OdMetaTypeHandle* handle) {
        pHandle = handle;
        return 0;
    }

    const OdObjId& GetObjId() const { return objId; }
    // Assigned: the resource holder gives a database.
    bool IsAssigned() const { return GetBase() != nullptr; }
    // Identified: low and high words of the id not both zero.
    bool IsIdentified() const { return objId.GetLow() != 0 || objId.GetHigh() != 0; }
    // The database of the transaction resource; else the database the object is bound to
    // directly (BindToBase), else null.
    OdBase* GetBase() const {
        OdBase* base = resource.GetBase();
        return base ? base : directBase;
    }
    // Binds the object to a database that has no transaction resource for it yet (the
    // dictionary's descriptions made in memory); null removes the binding.
    void BindToBase(OdBase* base) { directBase = base; }
    OdTransaction* GetTransaction() const { return resource.GetTransaction(); }
    const OdTransactionResourceHandle& GetResource() const { return resource; }

    // Bits 0-14 of the link-count word.
    int GetLinkCount() const { return linkCount & OdLINK_COUNT_MASK; }
    // Sets bits 0-14; the visited mark is kept.
    void SetLinkCount(uint16_t count) {
        linkCount =
            static_cast<uint16_t>((linkCount & OdVISITED_MARK) | (count & OdLINK_COUNT_MASK));
    }
    void setVisitedFlag() { linkCount |= OdVISITED_MARK; }
    void clearVisitedFlag() { linkCount &= OdLINK_COUNT_MASK; }
    bool isVisited() const { return (linkCount & OdVISITED_MARK) != 0; }

protected:
    // The object manager gives objects their ids and record addresses.
    friend class OdMgr;

    // Sets the storage word of the id (the storage manager fills it when it writes the object).
    void SetStorageWord(uint32_t word) { objId.SetBlock(word); }

    OdObjId objId;
    OdTransactionResourceHandle resource;
    uint16_t linkCount = 1;
    OdMetaTypeHandle* pHandle = nullptr;
    OdBase* directBase = nullptr;

private:
    // The shared request handling of Lock/Unlock (lock: true) and Watch/UnsetWatch.
    int LockRequest(const OdLockSpec* spec, bool unlock);
    int WatchRequest(const OdWatchSpec* spec, bool unset);
};
