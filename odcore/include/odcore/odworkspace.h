// The handle of an open workspace: a database of its own that was made from a parent database
// (OdBase::CreateWorkspace) and into which objects of the parent are checked out. The handle is
// attached to its parent when it is made, checks on opening that the database still belongs to
// that parent, and brackets a series of check-outs so that both databases change together or not
// at all. The write-back operations (update of the source, check-in) and the object transfers
// they share work on the state kept here.
//
// Lock order: every operation that touches both databases takes the writer lock of the
// workspace first, then the parent's; the flags word and the footprint lists change only under
// these locks.
#pragma once

#include <odcore/odbase.h>
#include <odcore/odcore_export.h>
#include <odcore/odfootprint.h>
#include <odcore/odperslock.h>
#include <odcore/odregistry.h>

#include <odtypes/oddate.h>
#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>

// Results of workspaces and check-outs.
inline constexpr int OdERR_WS_NO_PARENT = -2402;          // "Workspace has no parent database"
inline constexpr int OdERR_WS_PARENT_MISMATCH = -2403;    // "Workspace and parent database don't match"
inline constexpr int OdERR_WS_LIST_LOCKED = -2404;        // "WorkspaceList is locked"
inline constexpr int OdERR_WS_NAME_NOT_UNIQUE = -2406;    // "Workspace Name is not unique inside parent database"
inline constexpr int OdERR_WS_NAME_NOT_FOUND = -2407;     // "Workspace Name was not found in parent database"
inline constexpr int OdERR_CHECKOUT_RUNNING = -2408;      // "Checkout is already running"
inline constexpr int OdERR_CHECKOUT_NOT_RUNNING = -2409;  // "Checkout is not running"
inline constexpr int OdERR_IN_TRANSACTION = -2411;        // "not allowed within a transaction"
// Results of write-back and check-in.
inline constexpr int OdERR_CHECKIN_RUNNING = -2410;       // "Checkin is already running"
inline constexpr int OdERR_WS_NOT_OPEN = -2413;           // "the workspace is not open"
inline constexpr int OdERR_NOT_IN_WORKSPACE = -2414;      // "the object is not assigned to a workspace"
inline constexpr int OdERR_NOT_USER_CLASS = -2415;        // "the object is not of a user defined class"
// "object or subobject was not copied, because it already exists in the destination database"
inline constexpr int OdWARN_ALREADY_EXISTS = 2401;

// The request with which the parent's workspace list is locked while a workspace is made or
// discarded, and with which check-outs are released.
inline constexpr unsigned short OdWORKSPACE_LIST_LOCK = 0x1014;

// The first object id of a workspace made from a database whose next object id is parentNext:
// the block word kept, the low word 0, the high word 0x8000 | ((L + 1) << 8) where L is bits 8
// to 14 of parentNext's high word (its workspace level). Every id made in the workspace thus
// orders after the parent's. 0; -2002 when the parent is at the deepest level (127).
ODCORE_EXPORT int OdWorkspaceFirstObjId(const OdObjId& parentNext, OdObjId& first);

class ODCORE_EXPORT OdWorkspace : public OdBase {
public:
    // Bits of the flags word.
    enum : uint16_t {
        CHECKOUT_RUNNING = 0x0001,        // from BeginCheckOut to CommitCheckOut/AbortCheckOut
        CHECKIN_RUNNING = 0x0002,         // during CheckIn
        UPDATE_OBJECT_RUNNING = 0x0004,   // during an object's UpdateSource
        CHECKIN_OBJECT_RUNNING = 0x0008,  // during an object's CheckIn
    };
    // The id of a saved user slot that holds nothing.
    static constexpr int16_t NO_SAVED_USER = -3;

    // An unconnected handle attached to parent (may be null: Open then answers -2402). The
    // parent is held without a use: once it closes, the handle reads it as gone.
    explicit OdWorkspace(OdBase* parent);
    // Rolls back a check-out bracket still open, drops the footprint lists and the parent, then
    // closes and disconnects as OdBase does.
    ~OdWorkspace() override;

    // Opens the workspace database (OdBase::Open with the same arguments) and checks that it
    // belongs to the parent (ParentIsValid). Writer lock "OdWorkspace::Open". -2402 without a
    // parent (nothing opened); OdBase::Open's error; -2403 when the database does not belong to
    // the parent (it is closed again); else OdBase::Open's result.
    int Open(const OdString& name, unsigned short mode, OdClassDict* dictionary,
             unsigned short factories) override;
    // Writer lock "OdWorkspace::Close". -2408 while a check-out bracket is open (nothing is
    // closed); else OdBase::Close.
    int Close() override;
    int IsWorkspace() const override { return 1; }
    OdWorkspace* cast2OdWorkspace() override { return this; }

    // 1 when the workspace belongs to parent (null: its own parent), else 0; never an error
    // code. Belonging means: the parent is open; the parent entry of the workspace's data file
    // names the parent's logical name and creation time; and the parent's workspace list holds
    // a record whose workspaceId is the workspace's creation time. Reader locks only.
    int ParentIsValid(OdBase* parent = nullptr);

    // The check-out bracket. Begin: one level of the file transactions of the workspace and then
    // of the parent; -2408 when a bracket is open, -2411 (wins) when either database has an
    // open transaction; a failing begin's error (nothing stays begun). Commit: the parent's level
    // first, then the workspace's; when the parent's commit fails both levels are rolled back and
    // that error is the result. Abort: releases in the parent the check-outs recorded in
    // checkOutFootPrints (their result is the result), then rolls both levels back. Commit and
    // Abort: -2409 without a bracket (nothing changes); both clear the footprints and the flag.
    // All three hold the writer locks of the workspace ("...D") and the parent ("...S"); a
    // positive result is returned as 0.
    int BeginCheckOut();
    int CommitCheckOut();
    int AbortCheckOut();

    // The parent while it is open, else null.
    OdBase* GetParent() const { return parent.GetBase(); }
    uint16_t GetFlags() const { return flags; }
    void SetFlags(uint16_t bits) { flags = static_cast<uint16_t>(flags | bits); }
    void ClearFlags(uint16_t bits) { flags = static_cast<uint16_t>(flags & ~bits); }
    // The footprints (old reference in the parent, new one in the workspace) of the objects
    // checked out since BeginCheckOut; transfers of an update add theirs.
    OdFootPrintList& GetCheckOutFootPrints() { return checkOutFootPrints; }
    // The footprints of the objects an update checks out again.
    OdFootPrintList& GetUpdateFootPrints() { return updateFootPrints; }
    // The check-out owner of this workspace as the parent records it: the workspace database's
    // creation time, the client name given and the parent's current user (empty when nobody is
    // logged in). 0, or -2008 when the workspace or the parent is not open.
    int MakeCheckOutSpec(const OdString& clientName, OdCheckOutSpec& spec);

    // The current users saved while a transfer runs (id NO_SAVED_USER: nothing saved).
    OdString savedParentUser;
    int16_t savedParentUserId = NO_SAVED_USER;
    OdString savedUser;
    int16_t savedUserId = NO_SAVED_USER;

    // ---- write-back to the parent (src/objects/odworkspace_transfer.cpp) ----
    // Every write-back runs as one transfer: a level on both databases, committed or rolled back
    // together, under the caller's own identity and rights in both. An object that came from the
    // parent is written over or deleted there only while the parent's check-out of it names this
    // workspace and the calling user (-2310 otherwise); a new object is created there under the
    // caller's rights.
    //
    // Writes every deletion and every object of a user class back to the parent and checks the
    // written objects out again with lockMode (objects new here get their place in the parent;
    // here they become footprints of it and are checked out under their new ids). Writer locks
    // of the workspace ("...S"), then the parent ("...D"). 0 or a warning; -2413 not open; -2408
    // while a check-out bracket is open; -2411 inside a transaction of either database; the
    // first failure of the write-back, after which nothing of it stays.
    int UpdateSource(unsigned short lockMode);
    // Writes everything back one last time (lock mode 0x2004, nothing checked out again), then
    // disconnects this handle and discards the workspace from the parent. The tests of
    // UpdateSource; -2407 / -2406 when the parent records this name not once (nothing written);
    // -2002 when the record names a server this process does not trust; the connection's
    // error; -2410 during a check-in; -2408 when objects of this workspace are checked out
    // further; the write-back's and the discard's errors.
    int CheckIn();
    // The transfer bracket: -2408 while a check-out bracket is open; -4004 with object
    // transactions when the current transaction has no resource for the parent; a begin's error
    // (nothing stays begun). Commit: the parent's level first, then this one's (-4011 counts as
    // 0); a failing parent commit rolls this level back and is the result. Abort: always 0.
    int BeginTransfer();
    int CommitTransfer();
    int AbortTransfer();
    // Writes one object (or, when it is marked deleted here, its deletion) back and checks it
    // out again. 0, or the first failure.
    int TransferObject(OdObject* object, OdDepthMode depth, unsigned short lockMode);
    // The work of UpdateSource inside the bracket: deletions (a deletion that fails ends the
    // write-back with that failure), then every object of a user class that is not checked out
    // further (objects that cannot be had are passed over, a refused write is remembered and
    // returned), then checking out again unless something failed or a check-in runs.
    int TransferAll(unsigned short lockMode);
    // Checks the objects new here that the last transfer wrote to the parent out again under
    // their new ids, the old ids becoming footprints. 0 or the first failure.
    int CheckOutAgain(unsigned short lockMode, OdCheckOutSpec* owner);
    // Remember, and put back, the current users of both databases around a transfer.
    int SwitchUsers();
    int RestoreUsers();
    // 0 when the parent lets this workspace write the object back (see above), else -2310.
    int MayWriteBack(const OdRef& object);
    // Deletes in the parent the object of a deleted mark of this workspace, releasing its
    // check-out first: 0 (also when it was gone there) or the failure.
    int DeleteInParent(const OdRef& object);
    // Why a write-back may not start now (-2413, -2408, -2402, -2411), or 0.
    int WriteBackRefusal();
    // The footprints of the objects new here that a write-back of single objects placed in the
    // parent; an object's check-in leaves them in the workspace.
    OdFootPrintList& GetNewObjectFootPrints() { return newObjectFootPrints; }
    OdFootPrintList newObjectFootPrints;

    OdWorkspace(const OdWorkspace&) = delete;
    OdWorkspace& operator=(const OdWorkspace&) = delete;

private:
    // ParentIsValid under the workspace's reader lock.
    int CheckParent(OdBase* parent);

    OdBaseHandle parent;
    uint16_t flags = 0;
    OdFootPrintList checkOutFootPrints;
    OdFootPrintList updateFootPrints;
};
