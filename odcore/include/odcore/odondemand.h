// The on-demand reference: a lazy reference to a persistent object that keeps only the target's
// OdRef and its database bindings and brings the object into memory with Get (given back with
// Unget). A reference may be responsible for its target: it then holds one link count of the
// in-memory object and gives it back when it is forgotten, reassigned or destroyed. With the
// configuration key "oldOndemandMode" set, references never take or give back link counts.
//
// A reference is valid when its object id is set (low and high words not both 0) and its class
// number is not 0; it is bound when one of its two resources is set: `resource` names the
// database the target lives in, `parentResource` the database that holds a foreign reference
// (short database id not 0).
//
// Locks, in this order, released in reverse: the target database's reader lock (writer lock for
// Delete), its object manager's section 11, then section 10 (one for all references) around the
// reference's own fields. Link counts of targets change after the reference section is left.
#pragma once

#include <odcore/odcallback.h>
#include <odcore/odclassident.h>
#include <odcore/odcore_export.h>
#include <odcore/odobject.h>

#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>

class OdBase;
class OdString;
class OdTransaction;
class OdTransactionResource;
class OdLockSpec;
class OdMetaTypeHandle;
class OdMetaType;
class OdMetaOnDemand;
class OdObjectState;
class OdWorkspace;  // check-out

// Bits of the reference's flag word (bits 1-3 belong to on-demand sets).
inline constexpr uint16_t OdREF_RESPONSIBLE = 0x1;
inline constexpr uint16_t OdREF_PREFETCHED = 0x2;
inline constexpr uint16_t OdREF_PREFETCH_LOCKED = 0x4;
inline constexpr uint16_t OdREF_PREFETCH_WATCHED = 0x8;

class ODCORE_EXPORT OdOnDemand : public OdCallback {
public:
    // Invalid and unbound.
    OdOnDemand();
    // Bound to the database's current transaction resource.
    explicit OdOnDemand(OdBase* base);
    // The target r; bound to the database's current resource, or, for a foreign reference, with
    // that resource as the parent.
    OdOnDemand(const OdRef& r, OdBase* base);
    // The same with the transaction's resource for the database.
    OdOnDemand(const OdRef& r, OdBase* base, OdTransaction* trans);
    // The reference of an assigned, identified object (else invalid and unbound); with remember
    // (and not in old mode) the object gets one more link count and the reference is responsible.
    OdOnDemand(OdObject* obj, int remember);
    // Copies resources, target and handles; responsible again when other is.
    OdOnDemand(const OdOnDemand& other);
    // Takes resources, target, handles and responsibility (the link count other holds passes
    // over; in old mode never responsible, as a copy); other is left as a reference made with
    // OdOnDemand(). No lock is taken and no link count changes.
    OdOnDemand(OdOnDemand&& other) noexcept;
    // Copies target and handles and binds them to trans's resources; never responsible.
    OdOnDemand(const OdOnDemand& other, OdTransaction* trans);
    // A valid reference is forgotten; both resources are emptied.
    ~OdOnDemand() override;

    // ---- identity (generated reference classes answer their own and their target's class) ----
    virtual const OdClassIdentifier& GetClassIdentifier() const;
    virtual const OdClassIdentifier& GetDescIdentifier() const;
    // The locks and watches on the target (short database id included): -2012 when unbound.
    virtual int GetObjectInfo(OdObjectState& state) const;
    // Section 10 of the kernel's thread manager.
    virtual void BeginCriticalSection() const;
    virtual void EndCriticalSection() const;
    // The reference itself.
    virtual void* GetAddressPoint(const OdClassIdentifier& identity) const;

    // ---- binding ----
    void Assign(OdBase* base);
    void AssignParent(OdBase* base);
    // The target's transaction; without one (and behaviour not 0) the parent's.
    OdTransaction* GetTransaction() const;
    // Replaces the target (the old one forgotten first) when r differs; nothing else changes.
    void SetRef(OdRef& r);
    // 0 and the reference of the assigned, identified object; -2012 (cleared) for another object;
    // 0 (cleared) for null.
    int SetReference(OdObject* obj, int remember);
    OdOnDemand& operator=(OdObject* obj);
    OdOnDemand& operator=(const OdOnDemand& other);
    // As the copy (the old target forgotten first, the own handles and other flags kept), but
    // other's responsibility passes over with its link count instead of a new one being taken,
    // and other is left as a reference made with OdOnDemand(). Self-assignment changes nothing.
    OdOnDemand& operator=(OdOnDemand&& other) noexcept;

    // Same reference object, or equal OdRef (ids and short database ids).
    bool operator==(const OdOnDemand& other) const;
    // Three-way: 0 equal; the sign orders by high word, low word, then short database id.
    int operator!=(const OdOnDemand& other) const;
    // False for null; a foreign reference never equals an object.
    bool operator==(const OdObject* obj) const;
    // 1 for null, else three-way as above.
    int operator!=(const OdObject* obj) const;

    // ---- responsibility; all three do nothing in old mode ----
    // Responsible when the target is in memory (and then remembered once).
    int BeResponsible();
    // A responsible reference takes one more link count of its in-memory target.
    int Remember();
    // A responsible reference gives its link count back and is no longer responsible.
    int Forget();

    // ---- the target ----
    // Loads the target: one link count for the caller plus the requested lock and watch (null:
    // the database's defaults; lock mode 0x3F7 and watch mode 0 ask for none). Moved targets
    // are followed. -2023 invalid, -2012 unbound, -4007, the storage manager's errors.
    int Get(OdObject*& obj, OdLockSpec* lock = nullptr, OdWatchSpec* watch = nullptr,
            unsigned short follow = 1);
    // Releases the lock and the watch, then forgets obj: its remaining link count, or an error
    // (-2023 null object or invalid reference, -2012).
    int Unget(OdObject* obj, OdLockSpec* lock = nullptr, OdWatchSpec* watch = nullptr);
    // Deletes the target without loading it (queued inside a batch transaction).
    int Delete(OdDepthMode depth = OdFLAT);
    // Non-zero when the target is in memory; 0 for an invalid or unbound reference.
    int IsInMemory();

    // ---- locks and watches through the reference (the target is not loaded) ----
    int Lock(const OdLockSpec* spec = nullptr);
    int Unlock(const OdLockSpec* spec = nullptr);
    // Notes reach the reference: a request without watcher key is made on its behalf.
    int Watch(const OdWatchSpec* spec = nullptr);
    int UnsetWatch(const OdWatchSpec* spec = nullptr);

    // ---- foreign databases and footprints ----
    // (src/objects/odmovecopy.cpp) Opens the database the short id of a foreign reference names
    // in its holding database's directory, as a child of that database, and binds the reference
    // to it (behaviour 0: the child's own transaction; else the holder's, which the child joins).
    // 0; -2201 without holding database or when it cannot be opened; -2031 when the opening
    // reported 2 (not found); when it reported 4 the reference is cleared (ids 0) and -2201.
    int OpenForeignBase();
    // Re-binds after a footprint replaced the target (shortDatabaseId: the id the reference had
    // before): the database that held the footprint becomes the holding database and resolves
    // the new short id. A foreign reference needs its holding database, else -2204. 0 or
    // OpenForeignBase's.
    int FollowFootPrint(uint16_t shortDatabaseId);
    // Binds the target to other through the reference's transaction (which other joins under
    // behaviours 1 and 2): 0.
    int Rebind(OdBase* other);
    // The target database's server and logical name; empty for an unbound reference or a
    // foreign one whose database is not open yet.
    OdString GetServerName() const;
    OdString GetDatabaseName() const;

    // ---- check-out, update and check-in through the reference (src/objects/odcheckout.cpp) ----
    // CheckOut holds the writer locks of workspace and of the target's database around the
    // call, answers -2409 without an open bracket and then does OdObject::CheckOut on the
    // target; CheckIn and UpdateSource load the target (no lock, watch or following), call the
    // object's operation and give the target back. A failing load's error.
    virtual int CheckOut(OdWorkspace* workspace, OdDepthMode depth, unsigned short lockMode);
    virtual int CheckIn(OdDepthMode depth);
    virtual int UpdateSource(OdDepthMode depth, unsigned short lockMode);
    // The workspace steps of Get, for a local reference into a workspace. IsWSDeleted: 1 when
    // the workspace marks the target deleted (queryResult: the look-up's result), else 0.
    // IsCheckedOut: 1 when the target in memory carries the check-out bit. ReadFromParent
    // re-binds the reference to the workspace's parent (opening it as a child when it is not
    // open); FollowCheckOut re-binds it to the open workspace the target is checked out into.
    // Both: 1 when the reference was re-bound (result 0), else 0 with result the reason.
    int IsWSDeleted(int& queryResult);
    int IsCheckedOut();
    int ReadFromParent(int& result);
    int FollowCheckOut(int& result);
    // One workspace step of Get after a load that gave rc (loaded: its object): 1 when the
    // reference was re-bound and the load is to be repeated; a loaded object then moves to
    // earlier (an object already there is given back), which stands in when the repeated load
    // fails. 0 when no step applies.
    int WorkspaceStep(int& rc, OdObject*& loaded, OdObject*& earlier);

    // ---- class descriptions ----
    OdMetaTypeHandle* GetMetaTypeHandle();
    const OdClassId& GetClassId();
    OdMetaOnDemand* GetMetaType();
    OdMetaTypeHandle* GetDescMetaTypeHandle();
    const OdClassId& GetDescId();
    OdMetaType* GetDescClass();
    // The class id stored in the reference.
    const OdClassId& GetCurrentDescId() const { return ref.GetClassId(); }
    int SetMetaTypeHandles(OdMetaTypeHandle* handle, OdMetaTypeHandle* descHandle) {
        pHandle = handle;
        pDescHandle = descHandle;
        return 0;
    }

    // ---- state ----
    bool IsValid() const {
        return (ref.GetObjId().GetLow() != 0 || ref.GetObjId().GetHigh() != 0) &&
               ref.GetClassId().GetClass() != 0;
    }
    bool IsAssigned() const { return IsValid(); }
    bool IsBound() const { return !resource.IsEmpty() || !parentResource.IsEmpty(); }
    const OdRef& GetRef() const { return ref; }
    // The database the target lives in, or null.
    OdBase* GetBase() const { return resource.GetBase(); }
    const OdTransactionResourceHandle& GetResource() const { return resource; }
    const OdTransactionResourceHandle& GetParentResource() const { return parentResource; }

    // ---- flags of on-demand sets ----
    bool IsResponsible() const { return flags & OdREF_RESPONSIBLE; }
    void SetResponsible() { flags |= OdREF_RESPONSIBLE; }
    void ClearResponsible() { flags &= ~OdREF_RESPONSIBLE; }
    bool IsPrefetched() const { return flags & OdREF_PREFETCHED; }
    void SetPrefetched() { flags |= OdREF_PREFETCHED; }
    bool IsPrefetchLocked() const { return flags & OdREF_PREFETCH_LOCKED; }
    void SetPrefetchLocked() { flags |= OdREF_PREFETCH_LOCKED; }
    void ClearPrefetchLocked() { flags &= ~OdREF_PREFETCH_LOCKED; }
    bool IsPrefetchWatched() const { return flags & OdREF_PREFETCH_WATCHED; }
    void SetPrefetchWatched() { flags |= OdREF_PREFETCH_WATCHED; }
    void ClearPrefetchWatched() { flags &= ~OdREF_PREFETCH_WATCHED; }
    uint16_t GetFlags() const { return flags; }
    // Gives back what an on-demand set's prefetch took: the lock (bit 2) and the watch (bit 3)
    // when asked for, then one link count; clears bit 1.
    void ReleasePrefetched(OdLockSpec* lock, OdWatchSpec* watch);

    // A new reference of the lazy-reference type className + "OnDemand" of the database's
    // dictionary (a generic one for a type without compiled code); null on any failure.
    static OdOnDemand* Make(OdBase* base, const OdString& className);

    // The process-wide old-mode switch: -1 until read, then 0 or 1.
    static int OldOndemandMode();

protected:
    OdTransactionResourceHandle parentResource;
    OdTransactionResourceHandle resource;
    OdRef ref;
    uint16_t flags = 0;
    OdMetaTypeHandle* pHandle = nullptr;
    OdMetaTypeHandle* pDescHandle = nullptr;

private:
    friend class OdOnDemandSet;
    // The target r bound as OdOnDemand(r, base, trans) binds it, with own the transaction's
    // resource for base (null: unbound) and an id reserved with GetIDs: what the set's bulk
    // append makes once for all its references.
    OdOnDemand(const OdRef& r, OdTransactionResource* own, uint32_t reservedId);

    // 0 when the target's database is reachable: -2023 invalid, -2012 unbound, or the error of
    // opening a foreign target's database.
    int ReachTarget();
    // Responsibility with (remember) or without one more link count.
    int TakeResponsibility(bool again);
    int LockRequest(const OdLockSpec* spec, bool unlock);
    // Empties a reference that was moved from: as made with OdOnDemand(), its callback id kept.
    void LeaveEmpty();
    int WatchRequest(const OdWatchSpec* spec, bool unset);
};
