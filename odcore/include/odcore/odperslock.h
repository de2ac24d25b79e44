// Persistent (check-out) locks of stored objects. A persistent lock outlives the session that
// made it: it is stored in the object's database as two kernel objects, an OdPersistentLock and
// an OdCheckOutProperty that refers to it (odkernelclasses.h), and the object's property word
// (OdProperties: 0x0001 persistent lock, 0x0002 check-out property) records that it has them.
//
// The tree lock of a class's storage stores the pair when it has granted a persistent lock on
// an object (StorePersistentLock); the client object manager's unlock of an object tree removes
// it again (ReleasePersistentLock). Both run inside the object manager's section 11 of the
// object's database. The library installs StorePersistentLock as the tree lock's recorder
// (OdSetCheckOutRecorder, odbucket.h) when it is loaded.
//
// Who holds a check-out: with authorization on, the user number of the client that checked the
// object out. With authorization off nobody is logged in and the lock records -3 (any user):
// such a lock protects nothing against other clients of the database, it only marks the object.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/oddate.h>
#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>

class OdBase;
class OdLockEntry;
class OdObjDesc;

// The check-out data of a check-out or check-in, as the object API hands it down: the
// workspace's creation time, the client that checks out, and the name of the user that checks
// out (the persistent lock's user name and the check-out property's user name).
class ODCORE_EXPORT OdCheckOutSpec {
public:
    OdCheckOutSpec() = default;
    OdCheckOutSpec(const OdDateTime& workspaceId, const OdString& clientName, const OdString& name)
        : workspaceId(workspaceId), clientName(clientName), name(name) {}

    OdDateTime workspaceId;
    OdString clientName;
    OdString name;
};

// The user number a check-out lock records in base: the current user with authorization on,
// else -3 (any user; see above). -3 without a database.
ODCORE_EXPORT int16_t OdCheckOutUserId(OdBase* base);

// Whether the current user of base may release a persistent lock held by holderUserId: always
// with authorization off; with it on the holder itself and the administrators (-1, -2).
ODCORE_EXPORT bool OdMayReleasePersistentLock(OdBase* base, int16_t holderUserId);

// Stores the persistent lock and the check-out property of the object ref in base for the
// granted lock entry and sets both bits in the descriptor's property word.
// 2702 when the word has both bits already (nothing made); -2053 when the entry is not
// persistent; -2002 for a null argument; the assignment's or the store's error (the word is
// unchanged then). The two objects are stored deep in the current transaction of base and
// released from memory in every case.
ODCORE_EXPORT int32_t StorePersistentLock(const OdCheckOutSpec* checkOut, OdRef ref, OdBase* base,
                                          const OdLockEntry* entry, OdObjDesc* descriptor);

// Removes the object's check-out property with its persistent lock from base, clears both bits
// in the descriptor's property word and writes the word into the object's stored record (in the
// current transaction of base). unused is not read.
// 2703 when neither bit is set; -2054 when base holds no or several check-out properties of the
// object; -2310 when the current user is neither the holder nor an administrator (nothing is
// changed); -2002 for a null argument; the bucket's and the store's errors. A failure of the
// record write leaves the property word cleared (the property is gone by then).
ODCORE_EXPORT int32_t ReleasePersistentLock(void* unused, OdRef ref, OdBase* base,
                                            OdObjDesc* descriptor);

// ---- check-in (odperslock.cpp) ----
// Whether base holds a check-out property for the object of ref (its extent of
// OdCheckOutProperty names the object's id and class number).
ODCORE_EXPORT bool OdHoldsCheckOutProperty(OdBase* base, const OdRef& ref);

// ---- workspaces: objects of the parent deleted in a workspace (src/objects/odcheckout_marks.cpp)
// Called by the object manager once it has deleted the object of ref in the workspace base:
// when the object came from the parent (its id lies below base's first user object id) and base
// holds no deleted property for it yet, stores an OdDeletedProperty for it (flat, in the current
// transaction of base), which the next write-back turns into the deletion in the parent. 0 when
// nothing had to be stored; the assignment's or the store's error.
ODCORE_EXPORT int OdMarkDeletedInWorkspace(OdBase* base, const OdRef& ref);
