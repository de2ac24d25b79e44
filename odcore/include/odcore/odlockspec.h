// The vocabulary of object locking: the lock request as objects, references and sets pass it down
// to the storage manager, the eight lock modes and the bits of a lock mode word, the compatibility
// and access rules between a held lock and a request, the 32-bit set code in which an object set
// records the requests it already holds, and the entry records in which the per-object tables of
// odobjdesc.h keep granted locks and watches. Locking never waits: every test answers at once.
//
// Lock mode word (16 bits):
//   bits 10-15  the lock's kind, exactly one bit (kind k = bit 10 + k, k = 0..5)
//   bits  4- 9  the kinds other owners may hold meanwhile (bit 4 + k stands for kind k)
//   bits  0- 3  the accesses other owners keep: 0 delete, 1 write, 2 read; bit 3 marks the two
//               implicit modes nested transaction levels place for themselves
//
//   slot  word    name                      kind  others may hold  others keep
//      0  0x0476  OdLOCK_READ_SHARED           0  0, 1, 2          read, write
//      1  0x0834  OdLOCK_READ                  1  0, 1             read
//      2  0x1014  OdLOCK_WRITE                 2  0                read
//      3  0x2004  OdLOCK_DELETE                3  -                read
//      4  0x4000  OdLOCK_EXCLUSIVE             4  -                -
//      5  0x8000  OdLOCK_EXCLUSIVE_SOLE        5  -                -
//      6  0x101C  OdLOCK_WRITE_IMPLICIT        2  0                read (implicit)
//      7  0x200C  OdLOCK_DELETE_IMPLICIT       3  -                read (implicit)
//      -  0x03F7  OdLOCK_NONE                  -  all              all
// As unsigned numbers the larger word is the stronger lock.
//
// Set code (32 bits): one byte per depth (byte 0 flat .. byte 3 deep); for locks the byte holds
// kind bits (word >> 10), for watches the watch mode bits.
#pragma once

#include <odcore/odcallback.h>
#include <odcore/odcore_export.h>

#include <odtypes/odobjid.h>

#include <cstddef>
#include <cstdint>

class OdLockDesc;
class OdObjDesc;

inline constexpr uint16_t OdLOCK_READ_SHARED = 0x0476;
inline constexpr uint16_t OdLOCK_READ = 0x0834;
inline constexpr uint16_t OdLOCK_WRITE = 0x1014;
inline constexpr uint16_t OdLOCK_DELETE = 0x2004;
inline constexpr uint16_t OdLOCK_EXCLUSIVE = 0x4000;
inline constexpr uint16_t OdLOCK_EXCLUSIVE_SOLE = 0x8000;
inline constexpr uint16_t OdLOCK_WRITE_IMPLICIT = 0x101C;
inline constexpr uint16_t OdLOCK_DELETE_IMPLICIT = 0x200C;
inline constexpr uint16_t OdLOCK_NONE = 0x03F7;
// The mode word of "no lock" (0x3F7, not 0x3FF).
inline constexpr uint16_t OdNO_LOCK_MODE = OdLOCK_NONE;
inline constexpr int OdNUMLOCKMODES = 8;

// Watch events; a watch is told of an event when its mode shares a bit with the event.
inline constexpr uint16_t OdWATCH_STORE = 0x01;
inline constexpr uint16_t OdWATCH_STORE_DATA = 0x02;  // a mode with this bit counts as 0x03
inline constexpr uint16_t OdWATCH_DELETE = 0x04;
inline constexpr uint16_t OdWATCH_NEW = 0x08;
inline constexpr uint16_t OdWATCH_LOCK = 0x10;
inline constexpr uint16_t OdWATCH_UNLOCK = 0x20;
inline constexpr int OdNUMWATCHMODES = 6;

// The access word of the access tests: what a requester wants to do to an object.
enum OdAccess : uint16_t {
    OdACCESS_DELETE = 0x1,
    OdACCESS_WRITE = 0x2,
    OdACCESS_READ = 0x4,
};

// The rights word of a user on a class: what a requester may do. Distinct from OdAccess, whose
// bits run the other way.
enum OdRights : uint16_t {
    OdRIGHT_READ = 0x1,
    OdRIGHT_WRITE = 0x2,
    OdRIGHT_DELETE = 0x4,
};

// User ids with a meaning of their own.
inline constexpr int16_t OdUSER_SERVER = -4;         // the server acting for itself
inline constexpr int16_t OdUSER_ANY = -3;            // any user; the id while nobody is logged in
inline constexpr int16_t OdUSER_ADMIN_GROUP = -2;    // the administrator group
inline constexpr int16_t OdUSER_ADMINISTRATOR = -1;  // the administrator
inline constexpr int16_t OdUSER_NONE = 0;            // no user
inline constexpr int16_t OdUSER_DEFAULT_GROUP = 1;   // the default group

// Results of the lock vocabulary and of the per-object tables.
inline constexpr int OdERR_ILLEGAL_CALL = -2998;       // "internal error (illegal function call)"
inline constexpr int OdERR_SET_LOCKED_TWICE = -2048;   // kind already in the set code at that depth
inline constexpr int OdERR_SET_WATCHED_TWICE = -2049;  // watch bit already in the set code
inline constexpr int OdERR_NOT_A_PARENT = -2005;       // "seek at beginning or end of set"
inline constexpr int OdERR_OBJECT_DELETED = -2017;     // "object already deleted or not stored"
inline constexpr int OdERR_NO_ACCESS = -2040;          // "there is no access to the object"
inline constexpr int OdERR_LOCK_REFUSED = -2041;       // "could not lock the object"
inline constexpr int OdERR_CLASS_LOCK_REFUSED = -2042; // "could not lock the allset for the class"
inline constexpr int OdERR_UNLOCK_FAILED = -2045;      // "could not unlock the object"
inline constexpr int OdERR_UNWATCH_FAILED = -2046;     // "could not unset watch for the object"
inline constexpr int OdERR_NO_OBJECT_ENTRY = -2050;    // "no entry for this object"
inline constexpr int OdERR_NO_CLIENT_ENTRY = -2051;    // "no entry for this client"
inline constexpr int OdERR_NO_RIGHT = -2310;           // the user lacks the right
// Internal positive results between the tables: the entry existed and only its parents changed
// (or it stays for other parents); the entry existed and its count changed.
inline constexpr int OdLOCK_PARENT_CHANGED = 2000;
inline constexpr int OdLOCK_COUNT_CHANGED = 2001;
// The transaction already had the object loaded.
inline constexpr int OdLOCK_ALREADY_LOADED = 2;

// Slot 0..7 of a mode word, for arrays of per-mode counters. A word that is none of the eight
// modes (the no-lock word gives -1) raises the engine assertion and is returned unchanged.
ODCORE_EXPORT int OdLockModeToSlot(uint16_t mode);
// The mode word of a slot; a slot of 8 or more raises the assertion, and it or a negative slot
// gives 0x03F7.
ODCORE_EXPORT uint16_t OdSlotToLockMode(int slot);
// The access a requester must be allowed to take the mode: read for 0x0476 and 0x0834, write for
// 0x1014 and 0x101C, delete for the rest; 0 for the no-lock word.
ODCORE_EXPORT uint16_t OdLockModeAccess(uint16_t mode);

class ODCORE_EXPORT OdLockSpec {
public:
    // No lock, flat, not persistent.
    OdLockSpec() = default;
    OdLockSpec(unsigned short mode, OdDepthMode depth) : mode(mode), depth(depth) {}
    // Flag 1 marks a persistent lock that belongs to a user (check-out).
    OdLockSpec(unsigned short mode, OdDepthMode depth, char flag)
        : mode(mode), depth(depth), persistent(static_cast<uint8_t>(flag)) {}
    // Mode, depth and flag of a granted entry; a null entry gives the no-lock request.
    explicit OdLockSpec(const OdLockDesc* entry);

    OdLockSpec& operator=(unsigned short newMode) {
        mode = newMode;
        return *this;
    }
    OdLockSpec& operator=(OdDepthMode newDepth) {
        depth = newDepth;
        return *this;
    }

    bool IsNoLock() const { return mode == OdNO_LOCK_MODE; }

    // Adds the request's kind at its depth to a set code. 0; -2998 for the no-lock mode,
    // -2048 when the code holds that kind at that depth already (the code is unchanged then).
    // The implicit modes encode like 0x1014 and 0x2004.
    int Encode(uint32_t& code) const;
    // The lowest depth with a bit in the code and the weakest kind of that byte; code 0 gives
    // the no-lock mode at depth 0, a byte with only bits 6-7 the no-lock mode at its depth. The
    // persistent flag is kept; the implicit modes never come back.
    void Decode(uint32_t code);

    uint16_t mode = OdNO_LOCK_MODE;
    OdDepthMode depth = OdFLAT;
    uint8_t persistent = 0;
    uint16_t reserved = 0;  // carried by copies, read by nobody
};

// ---- entry records of the per-object tables ----

// One item of the list of descriptors through whose deep requests an entry was reached.
struct OdParentItem {
    OdParentItem* next = nullptr;
    OdObjDesc* descriptor = nullptr;
};

// Base of the granted entries: a single-linked list item owned by its list. Deleting an entry
// deletes its parent items.
class ODCORE_EXPORT OdLockWatchDesc {
public:
    OdLockWatchDesc() = default;
    OdLockWatchDesc(const OdLockWatchDesc&) = delete;
    OdLockWatchDesc& operator=(const OdLockWatchDesc&) = delete;
    virtual ~OdLockWatchDesc() {
        if (parents) ClearParents();
    }

    // The address of the entry's depth.
    virtual const OdDepthMode* GetDepth() const = 0;

    // Appends the level-0 descriptor of the given one as a parent; always 0.
    int AddParent(OdObjDesc* descriptor);
    // Removes the item of the level-0 descriptor of the given one: 0, or -2005 when it is none
    // of the parents.
    int RemoveParent(OdObjDesc* descriptor);
    bool HasParents() const { return parents != nullptr; }
    int ParentCount() const;
    void ClearParents();

    OdLockWatchDesc* next = nullptr;
    uint32_t owner = 0;  // the owning transaction; 0 none
    OdParentItem* parents = nullptr;
};

class ODCORE_EXPORT OdLockEntry : public OdLockWatchDesc {
public:
    OdLockEntry() = default;
    OdLockEntry(unsigned short mode, uint32_t owner) : mode(mode) { this->owner = owner; }
    // Copies mode, owner, flag and user, not the parents.
    OdLockEntry(const OdLockEntry& other) : OdLockWatchDesc() { *this = other; }
    OdLockEntry& operator=(const OdLockEntry& other) {
        mode = other.mode;
        owner = other.owner;
        persistent = other.persistent;
        user = other.user;
        return *this;
    }

    // A bare entry has no depth of its own: flat.
    const OdDepthMode* GetDepth() const override;

    void Reset();
    void SetMode(uint16_t newMode) { mode = newMode; }
    void SetOwner(uint32_t newOwner) { owner = newOwner; }
    bool IsPersistent() const { return persistent == 1; }

    // This entry held, request asked: 0 when the holder is the requester, 1 compatible, -1
    // conflict.
    int IsCompatible(const OdLockEntry& request) const;
    // Access of owner/user against this held entry: 1 allowed, 0 this entry does not decide,
    // -1 refused.
    int CheckAccess(uint16_t access, uint32_t requestOwner, int16_t user) const;

    uint16_t mode = OdNO_LOCK_MODE;
    int16_t user = OdUSER_ANY;  // user of a persistent lock
    uint8_t persistent = 0;
};

class ODCORE_EXPORT OdLockDesc : public OdLockEntry {
public:
    OdLockDesc() = default;
    // Mode, depth and flag from the request (null: no lock, flat), owner and user given.
    OdLockDesc(const OdLockSpec* request, uint32_t owner, int16_t user);
    OdLockDesc(unsigned short mode, OdDepthMode depth, uint32_t owner, int16_t user = OdUSER_ANY);
    OdLockDesc(const OdLockDesc& other) : OdLockEntry(other) {
        depth = other.depth;
        origin = other.origin;
    }
    OdLockDesc& operator=(const OdLockDesc& other) {
        OdLockEntry::operator=(other);
        depth = other.depth;
        origin = other.origin;
        return *this;
    }

    const OdDepthMode* GetDepth() const override { return &depth; }

    // Both persistent: the same unless the users differ and neither is -3. Otherwise mode,
    // depth, owner, origin and flag all equal.
    bool IsSame(const OdLockDesc& other) const;

    OdDepthMode depth = OdFLAT;
    OdObjDesc* origin = nullptr;  // the level-0 descriptor the request was made on
};

class ODCORE_EXPORT OdLockListEntry : public OdLockDesc {
public:
    // Copies owner, depth, mode, flag, user and origin; a null argument gives the defaults.
    explicit OdLockListEntry(const OdLockDesc* source = nullptr) {
        if (source) OdLockDesc::operator=(*source);
    }
    // Blocks of this size come from a per-thread cache of freed ones, since a grant makes one
    // and its release drops it (src/storage/odblockcache_p.h).
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    uint32_t count = 0;  // identical requests without a parent the entry stands for
};

class ODCORE_EXPORT OdWatchDesc : public OdLockWatchDesc {
public:
    OdWatchDesc() = default;
    // Mode, depth and callback id from the request (null: mode 0, never stored).
    OdWatchDesc(const OdWatchSpec* request, uint32_t owner);
    OdWatchDesc(const OdWatchDesc& other);

    const OdDepthMode* GetDepth() const override { return &depth; }
    // Mode, depth, owner and callback id equal (the origin is not compared).
    bool IsSame(const OdWatchDesc& other) const;

    uint16_t mode = 0;
    OdDepthMode depth = OdFLAT;
    uint32_t callbackId = 0;
    OdRef origin;  // the object the watch was requested on
};

class ODCORE_EXPORT OdWatchListEntry : public OdWatchDesc {
public:
    explicit OdWatchListEntry(const OdWatchDesc* source = nullptr);

    uint32_t count = 0;
};

// ---- class-level lock bookkeeping ----

// The object locks one owner holds on objects of one class, as the class's bucket counts them:
// an embedded entry (the owner; the strongest mode with a non-zero counter, 0x03F7 when none;
// flag 0; user -3) and one counter per lock-mode slot (OdLockModeToSlot). 64 bytes.
class ODCORE_EXPORT OdClientObjectLock {
public:
    OdClientObjectLock() = default;
    explicit OdClientObjectLock(uint32_t owner) { entry.owner = owner; }

    // Counts one more lock of the mode: the new counter. The recorded mode is recomputed when
    // the counter was 0 and the recorded mode is weaker.
    uint32_t AddMode(uint16_t mode);
    // Counts one lock of the mode less (nothing when its counter is 0): the counter, 0 when it
    // was 0 already. The recorded mode is recomputed when the counter reaches 0 and the recorded
    // mode is not stronger than the mode.
    uint32_t RemoveMode(uint16_t mode);
    // The sum of the eight counters.
    uint32_t GetTotal() const;
    // The recorded mode becomes the strongest mode whose counter is not 0 (0x03F7 when none).
    void Recompute();

    OdLockEntry entry;
    uint32_t counters[OdNUMLOCKMODES] = {};
};

// Per-object results of a query folded into warnings: a status of -2017, 2017 or -2105, or a
// null object reference with status 0, becomes the warning 2017; -2040 and -2041 become 2041;
// 2310 becomes 2310. The status is then 0. The first warning stays; other statuses (errors
// included) are left as they are.
inline constexpr int OdWARN_QUERY_UNSTORED = 2017;
inline constexpr int OdWARN_QUERY_LOCKED = 2041;
inline constexpr int OdWARN_QUERY_INACCESSIBLE = 2310;
