// Lock and watch requests, the mode slots, the compatibility and access rules, set codes and the
// entry records of the per-object tables.
#include <odcore/odlockspec.h>
#include <odcore/odobjdesc.h>

#include <odbasics/oderror.h>

#include "odblockcache_p.h"

namespace {

// Indexed by slot, in the order OdLockModeToSlot computes: the highest kind bit gives 0 to 5, and
// the two implicit modes sit four places after their explicit ones (write 2 and 6, delete 3 and
// 7). Decode also reads the first six places as kind bits, so reordering the table changes both.
constexpr uint16_t slotModes[OdNUMLOCKMODES] = {
    OdLOCK_READ_SHARED, OdLOCK_READ,      OdLOCK_WRITE,          OdLOCK_DELETE,
    OdLOCK_EXCLUSIVE,   OdLOCK_EXCLUSIVE_SOLE, OdLOCK_WRITE_IMPLICIT, OdLOCK_DELETE_IMPLICIT,
};

// The one depth of a bare lock entry.
const OdDepthMode flatDepth = OdFLAT;

// Follows the lower descriptors down to level 0; null when given null or when the chain ends
// before that level.
OdObjDesc* LevelZero(OdObjDesc* descriptor) {
    while (descriptor && descriptor->GetLevel() != 0) descriptor = descriptor->GetLower();
    return descriptor;
}

}  // namespace

int OdLockModeToSlot(uint16_t mode) {
    // The kind bits are the top six of the mode word, bits 10 to 15.
    int kinds = mode >> 10;
    int slot = -1;
    for (int bit = 5; bit >= 0; --bit) {
        if (kinds & (1 << bit)) {
            slot = bit;
            break;
        }
    }
    // Bit 3 marks the implicit variant: highest kind bit 2 gives slot 2, with the mark slot 6.
    if (slot >= 0 && (mode & 0x8)) slot += 4;
    int erg = slot;
    ODAX_ASSERT(erg >= 0 && erg < OdNUMLOCKMODES);
    return slot;
}

uint16_t OdSlotToLockMode(int slot) {
    int pos = slot;
    // Only the upper bound is asserted; a negative slot, such as the -1 of a mode without kind
    // bits, yields OdLOCK_NONE.
    ODAX_ASSERT(pos < OdNUMLOCKMODES);
    if (slot < 0 || slot >= OdNUMLOCKMODES) return OdLOCK_NONE;
    return slotModes[slot];
}

uint16_t OdLockModeAccess(uint16_t mode) {
    switch (mode) {
    case OdLOCK_READ_SHARED:
    case OdLOCK_READ:
        return OdACCESS_READ;
    case OdLOCK_WRITE:
    case OdLOCK_WRITE_IMPLICIT:
        return OdACCESS_WRITE;
    case OdLOCK_DELETE:
    case OdLOCK_DELETE_IMPLICIT:
    case OdLOCK_EXCLUSIVE:
    case OdLOCK_EXCLUSIVE_SOLE:
        return OdACCESS_DELETE;
    default:
        return 0;
    }
}

// ---- requests ----

OdLockSpec::OdLockSpec(const OdLockDesc* entry) {
    if (!entry) return;
    mode = entry->mode;
    depth = entry->depth;
    persistent = entry->persistent;
}

// Adds this request to a set code that holds one byte per depth, with the kind bits inside it:
// kind bit 2 at depth value 1 becomes 4 << 8 = 0x400. Different kinds may share a depth; a
// repeated one is refused and leaves code as it was. The implicit mark and persistence are not
// carried.
int OdLockSpec::Encode(uint32_t& code) const {
    if (mode == OdLOCK_NONE) return OdERR_ILLEGAL_CALL;
    if (depth < OdFLAT || depth > OdDEEP) return OdERR_ILLEGAL_CALL;
    uint32_t bits = static_cast<uint32_t>(mode >> 10) << (8 * depth);
    if (code & bits) return OdERR_SET_LOCKED_TWICE;
    code |= bits;
    return 0;
}

// Takes a single request out of the code: the lowest depth in use and, within it, the lowest kind.
// 0x400 gives depth value 1 and slotModes[2], a write lock; further bits are ignored and
// persistent keeps its value. The zero test must come first, or the search for a non-zero byte
// would find no end.
void OdLockSpec::Decode(uint32_t code) {
    mode = OdLOCK_NONE;
    depth = OdFLAT;
    if (code == 0) return;
    int level = 0;
    while (((code >> (8 * level)) & 0xFF) == 0) ++level;
    depth = static_cast<OdDepthMode>(level);
    uint32_t byte = (code >> (8 * level)) & 0xFF;
    for (int kind = 0; kind < 6; ++kind) {
        if (byte & (1u << kind)) {
            mode = slotModes[kind];
            return;
        }
    }
}

OdWatchSpec::OdWatchSpec(const OdWatchDesc* entry) {
    if (!entry) return;
    watchMode = entry->mode;
    depthMode = entry->depth;
    watcherKey = entry->callbackId;
}

// A three-way order, -1, 0 or 1, whose non-zero results also serve as "differs". Key, mode and
// depth decide first; the callback ids count only when both methods have a target, otherwise the
// two are taken as equal.
int OdWatchSpec::operator!=(const OdWatchSpec& other) const {
    if (watcherKey != other.watcherKey) return watcherKey < other.watcherKey ? -1 : 1;
    if (watchMode != other.watchMode) return watchMode < other.watchMode ? -1 : 1;
    if (depthMode != other.depthMode) return depthMode < other.depthMode ? -1 : 1;
    if (!method.HasTarget() || !other.method.HasTarget()) return 0;
    uint32_t mine = method.GetTarget()->GetCallbackId();
    uint32_t theirs = other.method.GetTarget()->GetCallbackId();
    if (mine == theirs) return 0;
    return mine < theirs ? -1 : 1;
}

int OdWatchSpec::Encode(uint32_t& code) const {
    // Unlike a lock request without a mode, an empty watch is no error and adds nothing.
    if (watchMode == 0) return 0;
    if (depthMode < OdFLAT || depthMode > OdDEEP) return OdERR_ILLEGAL_CALL;
    // Mode 3 is stored as 2 alone, at depth value 2 as 0x20000; Decode sets the plain store bit
    // again when it finds the store-with-data bit.
    uint32_t bits = watchMode == 3 ? 2u : (watchMode & 0xFFu);
    bits <<= 8 * depthMode;
    if (code & bits) return OdERR_SET_WATCHED_TWICE;
    code |= bits;
    return 0;
}

void OdWatchSpec::Decode(uint32_t code) {
    watchMode = 0;
    depthMode = OdFLAT;
    if (code == 0) return;
    int level = 0;
    while (((code >> (8 * level)) & 0xFF) == 0) ++level;
    depthMode = static_cast<OdDepthMode>(level);
    // The whole byte becomes the mode, so several watch kinds at one depth survive, where a lock's
    // Decode picks one.
    uint16_t byte = static_cast<uint16_t>((code >> (8 * level)) & 0xFF);
    watchMode = byte;
    // Store-with-data stands for both store bits.
    if (byte & OdWATCH_STORE_DATA) watchMode = static_cast<uint16_t>(byte | OdWATCH_STORE);
}

// ---- entries ----

void OdLockWatchDesc::ClearParents() {
    while (parents) {
        OdParentItem* item = parents;
        // The head moves on before the item is deleted, as its next pointer is gone afterwards.
        // The descriptors themselves are not deleted.
        parents = item->next;
        delete item;
    }
}

int OdLockWatchDesc::AddParent(OdObjDesc* descriptor) {
    auto* item = new OdParentItem;
    // Stored at level 0, as RemoveParent searches, so that a parent can be added and removed
    // through descriptors of different levels. Duplicates are not filtered: each addition needs
    // its own removal.
    item->descriptor = LevelZero(descriptor);
    OdParentItem** tail = &parents;
    while (*tail) tail = &(*tail)->next;
    *tail = item;
    return 0;
}

int OdLockWatchDesc::RemoveParent(OdObjDesc* descriptor) {
    OdObjDesc* target = LevelZero(descriptor);
    // Walking the links rather than the items lets the head be unhooked like any other item; only
    // the first match goes.
    for (OdParentItem** link = &parents; *link; link = &(*link)->next) {
        if ((*link)->descriptor == target) {
            OdParentItem* item = *link;
            *link = item->next;
            delete item;
            return 0;
        }
    }
    return OdERR_NOT_A_PARENT;
}

int OdLockWatchDesc::ParentCount() const {
    int n = 0;
    for (const OdParentItem* item = parents; item; item = item->next) ++n;
    return n;
}

const OdDepthMode* OdLockEntry::GetDepth() const { return &flatDepth; }

void OdLockEntry::Reset() {
    mode = OdLOCK_NONE;
    owner = 0;
    persistent = 0;
    user = OdUSER_ANY;
}

// 0 when the held lock counts as the requester's own, 1 when the two can stand together, -1 on
// conflict. Persistent locks belong to a user, others to an owner; OdUSER_ANY is a wildcard only
// on the held side.
int OdLockEntry::IsCompatible(const OdLockEntry& request) const {
    bool heldPersistent = persistent == 1;
    bool askPersistent = request.persistent == 1;
    if (!heldPersistent && owner == request.owner) return 0;
    if (heldPersistent && (user == request.user || user == OdUSER_ANY)) return 0;
    if (askPersistent && (user == request.user || user == OdUSER_ANY)) return 0;
    if (heldPersistent && askPersistent) return -1;
    // Bits 4 to 9 of the held mode list the kinds it tolerates beside it, in the order of the kind
    // bits: a request of 0x400 (kind bit 0) passes when the held mode has 0x10.
    return ((request.mode >> 10) & (mode >> 4) & 0x3F) != 0 ? 1 : -1;
}

int OdLockEntry::CheckAccess(uint16_t access, uint32_t requestOwner, int16_t requestUser) const {
    bool own = persistent == 1 ? (user == requestUser || user == OdUSER_ANY)
                               : owner == requestOwner;
    // For anyone else the mode must contain every access bit asked for; a partial match is
    // refused.
    if (!own) return (access & mode) == access ? 1 : -1;
    // The holder itself: a plain read is allowed; write and delete are decided elsewhere (the
    // thresholds compare the access word with the mode words, as the tables always have).
    if (access & OdACCESS_DELETE) return access >= OdLOCK_DELETE ? 1 : 0;
    if (access & OdACCESS_WRITE) return access >= OdLOCK_WRITE ? 1 : 0;
    return 1;
}

// Without a request the entry still gets its owner and user; mode, depth and persistent keep their
// defaults.
OdLockDesc::OdLockDesc(const OdLockSpec* request, uint32_t owner, int16_t user) {
    if (request) {
        mode = request->mode;
        depth = request->depth;
        persistent = request->persistent;
    }
    this->owner = owner;
    this->user = user;
}

OdLockDesc::OdLockDesc(unsigned short mode, OdDepthMode depth, uint32_t owner, int16_t user)
    : depth(depth) {
    this->mode = mode;
    this->owner = owner;
    this->user = user;
}

bool OdLockDesc::IsSame(const OdLockDesc& other) const {
    // Two persistent locks are the same when their users match or either is OdUSER_ANY, whatever
    // their mode, depth or owner. In all other cases the user is not compared.
    if (persistent == 1 && other.persistent == 1)
        return !(user != other.user && user != OdUSER_ANY && other.user != OdUSER_ANY);
    return mode == other.mode && depth == other.depth && owner == other.owner &&
           origin == other.origin && persistent == other.persistent;
}

OdWatchDesc::OdWatchDesc(const OdWatchSpec* request, uint32_t owner) {
    this->owner = owner;
    if (!request) return;
    mode = request->watchMode;
    depth = request->depthMode;
    callbackId = request->watcherKey;
}

// The parent list is not taken over: its items are deleted through the entry that holds them, so a
// shared list would be freed twice.
OdWatchDesc::OdWatchDesc(const OdWatchDesc& other) : OdLockWatchDesc() {
    owner = other.owner;
    mode = other.mode;
    depth = other.depth;
    callbackId = other.callbackId;
    origin = other.origin;
}

// The origin is left out here, unlike in the comparison of locks.
bool OdWatchDesc::IsSame(const OdWatchDesc& other) const {
    return mode == other.mode && depth == other.depth && owner == other.owner &&
           callbackId == other.callbackId;
}

// Paired with the operator delete below: a block taken here must go back through OdGiveBlockOf for
// the same type.
void* OdLockListEntry::operator new(size_t size) {
    return OdTakeBlockFor<OdLockListEntry>(size);
}

void OdLockListEntry::operator delete(void* block, size_t size) {
    OdGiveBlockOf<OdLockListEntry>(block, size);
}

OdWatchListEntry::OdWatchListEntry(const OdWatchDesc* source) {
    if (!source) return;
    owner = source->owner;
    mode = source->mode;
    depth = source->depth;
    callbackId = source->callbackId;
    origin = source->origin;
}
