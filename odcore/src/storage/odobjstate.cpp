// Object-state records filled from an object's descriptor and its lock and watch entries.
#include <odcore/odobjstate.h>

#include <odcore/odbase.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>

namespace {

constexpr int kNoSuchEntry = -2005;

// The object's own descriptor behind a descriptor or one of its transaction copies.
OdObjectDesc* BaseOf(OdObjDesc* descriptor) {
    return descriptor ? descriptor->GetObjectDesc() : nullptr;
}

// The client name of the descriptor's database (empty without one).
OdString DatabaseClientName(OdObjectDesc* base) {
    OdObjMgr* manager = base ? base->GetManager() : nullptr;
    OdBase* database = manager ? manager->GetBase() : nullptr;
    return database ? database->GetClientName() : OdString();
}

}  // namespace

OdObjectState::~OdObjectState() = default;

void OdObjectState::Fill(OdObjDesc*, const OdClientId*) {}

// ---- strongest lock and entries ----

OdObjStateMaxLock::OdObjStateMaxLock(const OdClientId& clientId, const OdString& clientName,
                                     unsigned short mode, char persistent, short user,
                                     const OdString& userName)
    : clientId(clientId), clientName(clientName), mode(mode), persistent(persistent), user(user),
      userName(userName) {}

void OdObjStateMaxLock::Fill(OdObjDesc* descriptor, const OdClientId*) {
    OdObjectDesc* base = BaseOf(descriptor);
    if (!base) return;
    const OdMaxLock& strongest = base->GetMaxLock();
    // No transaction of a local database belongs to a connected client.
    clientId = OdClientId();
    clientName = DatabaseClientName(base);
    userName = OdString();
    mode = strongest.mode;
    persistent = strongest.persistent == 1 ? 1 : 0;
    user = strongest.user;
}

OdObjStateLockEntry::OdObjStateLockEntry(const OdClientId& clientId, const OdString& clientName,
                                         unsigned short mode, char persistent, short user,
                                         const OdString& userName, OdDepthMode depth,
                                         unsigned long count)
    : OdObjStateMaxLock(clientId, clientName, mode, persistent, user, userName), depth(depth),
      count(static_cast<uint32_t>(count)) {}

void OdObjStateLockEntry::Fill(const OdLockListEntry& entry) {
    clientId = OdClientId();
    clientName = OdString();
    userName = OdString();
    mode = entry.mode;
    persistent = entry.persistent == 1 ? 1 : 0;
    user = entry.user;
    depth = entry.depth;
    count = entry.count;
}

void OdObjStateWatchEntry::Fill(const OdWatchListEntry& entry) {
    target = OdOnDemand(entry.origin, nullptr);
    clientId = OdClientId();
    clientName = OdString();
    mode = entry.mode;
    depth = entry.depth;
    callbackTarget = entry.callbackId;
    count = entry.count;
}

// ---- lists ----

void OdObjStateLockList::Fill(OdObjDesc* descriptor, const OdClientId*) {
    Clear();
    OdObjectDesc* base = BaseOf(descriptor);
    for (int i = 0; const OdLockListEntry* held = base ? base->LockAt(i) : nullptr; ++i) {
        auto* entry = new OdObjStateLockEntry();
        entry->Fill(*held);
        Append(entry);
    }
}

void OdObjStateWatchList::Fill(OdObjDesc* descriptor, const OdClientId*) {
    Clear();
    OdObjectDesc* base = BaseOf(descriptor);
    for (int i = 0; const OdWatchListEntry* held = base ? base->WatchAt(i) : nullptr; ++i) {
        auto* entry = new OdObjStateWatchEntry();
        entry->Fill(*held);
        Append(entry);
    }
}

// ---- object information ----

void OdObjStateObjectInfo::Fill(OdObjDesc* descriptor, const OdClientId* client) {
    OdObjectDesc* base = BaseOf(descriptor);
    if (!base) return;
    OdObjDesc* reported = descriptor;
    if (client && base->upper && base->GetMaxLockOwner() == client->GetTransaction())
        reported = base->GetTop();
    copyState = reported->GetLevel() == 0 ? 0 : reported->flags;
    properties = reported->properties;

    subObjects.clear();
    OdRef target;
    uint32_t refFlags = 0;
    for (int i = 0; reported->RefAt(i, target, refFlags) == 0; ++i)
        subObjects.emplace_back(target, nullptr);

    clientIds.clear();
    clientNames.clear();
    const OdString local = DatabaseClientName(base);
    for (int i = 0; base->ClientInfoAt(i); ++i) {
        clientIds.emplace_back();  // no transaction of a local database has a connected client
        clientNames.push_back(local);
    }
    object = OdOnDemand(*base->GetRef(), nullptr);
    locks.Fill(base, nullptr);
    watches.Fill(base, nullptr);
}

int OdObjStateObjectInfo::GetClientName(OdString& name, OdClientId& id, short i) const {
    if (i < 0 || static_cast<size_t>(i) >= clientIds.size()) return kNoSuchEntry;
    name = clientNames[static_cast<size_t>(i)];
    id = clientIds[static_cast<size_t>(i)];
    return 0;
}

int OdObjStateObjectInfo::GetSubObjectInfo(OdObjectState& state, long i) const {
    if (i < 0 || static_cast<size_t>(i) >= subObjects.size()) return kNoSuchEntry;
    return subObjects[static_cast<size_t>(i)].GetObjectInfo(state);
}
