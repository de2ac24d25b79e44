// Object-state records filled from an object's descriptor and its lock and watch entries, and
// their message forms.
#include <odcore/odobjstate.h>

#include <odcore/odbase.h>
#include <odcore/odconnect.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>

#include <odbasics/oderror.h>

namespace {

// Returned by the two index-based getters, GetClientName and GetSubObjectInfo, for an index below
// zero or past the end.
constexpr int kNoSuchEntry = -2005;

// The object's own descriptor behind a descriptor or one of its transaction copies.
OdObjectDesc* BaseOf(OdObjDesc* descriptor) {
    // A null descriptor gives a null base, so the Fill methods need only test the result.
    return descriptor ? descriptor->GetObjectDesc() : nullptr;
}

// The client name of the descriptor's database (empty without one).
OdString DatabaseClientName(OdObjectDesc* base) {
    // Each step tolerates a null from the one before, so a descriptor without a manager, or a
    // manager without a database, ends in the empty name.
    OdObjMgr* manager = base ? base->GetManager() : nullptr;
    OdBase* database = manager ? manager->GetBase() : nullptr;
    return database ? database->GetClientName() : OdString();
}

}  // namespace

OdStateClientDirectory::~OdStateClientDirectory() = default;

// Looks the asker up once, as the client behind the manager's current transaction; a Fill then
// reuses the viewer for all its entries. The asker decides later how much of each holder Find
// gives away.
OdStateViewer::OdStateViewer(OdObjectDesc* base) {
    OdObjMgr* manager = base ? base->GetManager() : nullptr;
    directory = manager ? manager->GetClientDirectory() : nullptr;
    // A directory is only obtained through a manager, so the manager needs no second test here.
    if (directory) askerKnown = directory->FindClient(manager->CurrentTransaction(), asker);
}

// Sorts the owner of a lock, watch or use into three cases: no client known for the transaction, a
// client the asker may not see, or one whose details may be copied into the record. Transaction 0
// counts as no client, as does a viewer without a directory.
OdStateViewer::Holder OdStateViewer::Find(uint32_t transaction, OdStateClient& client) const {
    if (!directory || transaction == 0 || !directory->FindClient(transaction, client))
        return NoClient;
    // Clients are compared by number, not by transaction: asker 3 sees the entries of each
    // transaction that belongs to client 3, while one of client 4 stays hidden unless the asker is
    // an administrator.
    if (askerKnown && (asker.administrator || asker.number == client.number)) return Shown;
    // The lookup has already filled in the holder's number and names; they are wiped so that a
    // hidden holder does not reach the caller through the output argument.
    client = OdStateClient();
    return Hidden;
}

OdObjectState::~OdObjectState() = default;

// The default leaves the state as it is; record kinds that can be filled from a descriptor bring
// their own version.
void OdObjectState::Fill(OdObjDesc*, const OdClientId*) {}

// ---- strongest lock and entries ----

OdObjStateMaxLock::OdObjStateMaxLock(const OdClientId& clientId, const OdString& clientName,
                                     unsigned short mode, char persistent, short user,
                                     const OdString& userName)
    : clientId(clientId), clientName(clientName), mode(mode), persistent(persistent), user(user),
      userName(userName) {}

void OdObjStateMaxLock::Fill(OdObjDesc* descriptor, const OdClientId*) {
    OdObjectDesc* base = BaseOf(descriptor);
    // Without a base descriptor the record keeps its former contents, unlike the lists below,
    // which end up empty.
    if (!base) return;
    const OdMaxLock& strongest = base->GetMaxLock();
    // Id and user name are reset first because only the Shown case sets them; a record filled a
    // second time would otherwise keep the previous holder's.
    clientId = OdClientId();
    userName = OdString();
    OdStateClient holder;
    switch (OdStateViewer(base).Find(strongest.owner, holder)) {
        case OdStateViewer::NoClient:
            // With no client behind the owner, the lock is reported under the database's own
            // client name. A hidden holder gets an empty name instead, so the two cases stay
            // distinguishable.
            clientName = DatabaseClientName(base);
            break;
        case OdStateViewer::Hidden:
            clientName = OdString();
            break;
        case OdStateViewer::Shown:
            clientId.clientWord = holder.number;
            clientId.transactionWord = strongest.owner;
            clientName = holder.name;
            // The directory's user name fits only while the client's user is the one recorded with
            // the lock. With user 7 in the lock and user 9 in the directory, user stays 7 and the
            // name stays empty.
            if (holder.user == strongest.user) userName = holder.userName;
            break;
    }
    // Mode, persistence and user number are reported in all three cases, also for a hidden holder.
    mode = strongest.mode;
    // Only the value 1 counts as persistent; a 2, for instance, is reported as 0.
    persistent = strongest.persistent == 1 ? 1 : 0;
    user = strongest.user;
}

// The count is narrowed to 32 bits, the width it has in the message. Where unsigned long has 64
// bits, 4294967297 becomes 1.
OdObjStateLockEntry::OdObjStateLockEntry(const OdClientId& clientId, const OdString& clientName,
                                         unsigned short mode, char persistent, short user,
                                         const OdString& userName, OdDepthMode depth,
                                         unsigned long count)
    : OdObjStateMaxLock(clientId, clientName, mode, persistent, user, userName), depth(depth),
      count(static_cast<uint32_t>(count)) {}

// The viewer comes from the calling list, so the asker is not looked up again for each entry.
// NoClient and Hidden are treated alike here: both leave id and names empty, with no fallback to
// the database's client name as in the strongest-lock record.
void OdObjStateLockEntry::Fill(const OdLockListEntry& entry, const OdStateViewer& viewer) {
    clientId = OdClientId();
    clientName = OdString();
    userName = OdString();
    OdStateClient holder;
    if (viewer.Find(entry.owner, holder) == OdStateViewer::Shown) {
        clientId.clientWord = holder.number;
        clientId.transactionWord = entry.owner;
        clientName = holder.name;
        if (holder.user == entry.user) userName = holder.userName;
    }
    mode = entry.mode;
    persistent = entry.persistent == 1 ? 1 : 0;
    user = entry.user;
    depth = entry.depth;
    count = entry.count;
}

void OdObjStateWatchEntry::Fill(const OdWatchListEntry& entry, const OdStateViewer& viewer) {
    // A locally filled target carries no database; one read from a message gets the message's
    // database in GetThis.
    target = OdOnDemand(entry.origin, nullptr);
    clientId = OdClientId();
    clientName = OdString();
    OdStateClient holder;
    if (viewer.Find(entry.owner, holder) == OdStateViewer::Shown) {
        clientId.clientWord = holder.number;
        clientId.transactionWord = entry.owner;
        clientName = holder.name;
    }
    mode = entry.mode;
    depth = entry.depth;
    callbackTarget = entry.callbackId;
    count = entry.count;
}

// ---- lists ----

void OdObjStateLockList::Fill(OdObjDesc* descriptor, const OdClientId*) {
    // Clearing comes before the descriptor is examined, so a null descriptor yields an empty list
    // rather than the entries of an earlier call.
    Clear();
    OdObjectDesc* base = BaseOf(descriptor);
    const OdStateViewer viewer(base);
    // Entries are numbered from 0 and the first null ends the walk; without a base the condition
    // is null at once and the body never runs.
    for (int i = 0; const OdLockListEntry* held = base ? base->LockAt(i) : nullptr; ++i) {
        auto* entry = new OdObjStateLockEntry();
        entry->Fill(*held, viewer);
        Append(entry);
    }
}

void OdObjStateWatchList::Fill(OdObjDesc* descriptor, const OdClientId*) {
    Clear();
    OdObjectDesc* base = BaseOf(descriptor);
    const OdStateViewer viewer(base);
    // Same walk as for the locks, over the watch entries of the base descriptor.
    for (int i = 0; const OdWatchListEntry* held = base ? base->WatchAt(i) : nullptr; ++i) {
        auto* entry = new OdObjStateWatchEntry();
        entry->Fill(*held, viewer);
        Append(entry);
    }
}

// ---- object information ----

void OdObjStateObjectInfo::Fill(OdObjDesc* descriptor, const OdClientId* client) {
    OdObjectDesc* base = BaseOf(descriptor);
    if (!base) return;
    // The given descriptor is reported by default. If a client is named, the object has copies
    // above the base, and that client's transaction owns the strongest lock, the top copy is
    // reported instead, so the client sees the state of its own transaction.
    OdObjDesc* reported = descriptor;
    if (client && base->upper && base->GetMaxLockOwner() == client->GetTransaction())
        reported = base->GetTop();
    // Level 0 always gives copy state 0, whatever its flags hold; the flags are reported only for
    // a descriptor at another level.
    copyState = reported->GetLevel() == 0 ? 0 : reported->flags;
    properties = reported->properties;

    subObjects.clear();
    OdRef target;
    uint32_t refFlags = 0;
    // The first nonzero result of RefAt ends the sub-object walk and is not passed on as an error.
    for (int i = 0; reported->RefAt(i, target, refFlags) == 0; ++i)
        subObjects.emplace_back(target, nullptr);

    // The two vectors are parallel: index i in both means the same client. Each turn of the loop
    // below must therefore add exactly one name and one id.
    clientIds.clear();
    clientNames.clear();
    const OdString local = DatabaseClientName(base);
    const OdStateViewer viewer(base);
    for (int i = 0; const OdClientInfo* user = base->ClientInfoAt(i); ++i) {
        OdStateClient holder;
        // Declared inside the loop, so that NoClient and Hidden push a default id and not the one
        // of the previous client.
        OdClientId id;
        switch (viewer.Find(user->transaction, holder)) {
            case OdStateViewer::NoClient:
                clientNames.push_back(local);
                break;
            case OdStateViewer::Hidden:
                // The empty name holds the place of the hidden client: it is still counted, and
                // later names stay beside their ids.
                clientNames.emplace_back();
                break;
            case OdStateViewer::Shown:
                id.clientWord = holder.number;
                id.transactionWord = user->transaction;
                clientNames.push_back(holder.name);
                break;
        }
        clientIds.push_back(id);
    }
    object = OdOnDemand(*base->GetRef(), nullptr);
    // Locks and watches come from the base descriptor even when properties and sub-objects were
    // taken from a copy.
    locks.Fill(base, nullptr);
    watches.Fill(base, nullptr);
}

int OdObjStateObjectInfo::GetClientName(OdString& name, OdClientId& id, short i) const {
    // The check precedes both assignments, so name and id are untouched on a bad index. Testing
    // clientIds alone is enough because both vectors have the same length.
    if (i < 0 || static_cast<size_t>(i) >= clientIds.size()) return kNoSuchEntry;
    name = clientNames[static_cast<size_t>(i)];
    id = clientIds[static_cast<size_t>(i)];
    return 0;
}

int OdObjStateObjectInfo::GetSubObjectInfo(OdObjectState& state, long i) const {
    if (i < 0 || static_cast<size_t>(i) >= subObjects.size()) return kNoSuchEntry;
    return subObjects[static_cast<size_t>(i)].GetObjectInfo(state);
}

// ---- message forms ----

namespace {

constexpr char kChar = 0;
constexpr char kShort = 1;
constexpr char kLong = 2;
constexpr char kWord = 5;
constexpr char kDword = 6;
constexpr char kString = 11;
constexpr char kRef = 17;

// Writes / reads the lock fields of the strongest-lock form.
int PutLockFields(const OdObjStateMaxLock& record, OdCommunication* c) {
    // The order of these calls is the message layout; GetLockFields must read the same fields in
    // the same order with the same type codes.
    if (int rc = record.clientId.PutThis(c)) return rc;
    if (int rc = c->PutData(&record.clientName, kString, 1)) return rc;
    if (int rc = c->PutData(&record.mode, kWord, 1)) return rc;
    // Older partners get only id, name and mode. This counts as success, so a lock entry goes on
    // with its depth and count directly after the mode.
    if (c->GetProtocolVersion() < OdOBJSTATE_PROTOCOL_USER) return 0;
    if (int rc = c->PutData(&record.persistent, kChar, 1)) return rc;
    if (int rc = c->PutData(&record.user, kShort, 1)) return rc;
    return c->PutData(&record.userName, kString, 1);
}

int GetLockFields(OdObjStateMaxLock& record, OdCommunication* c) {
    if (int rc = record.clientId.GetThis(c)) return rc;
    if (int rc = c->GetData(&record.clientName, kString, 1)) return rc;
    if (int rc = c->GetData(&record.mode, kWord, 1)) return rc;
    // From an older partner nothing more is read: persistent, user and userName keep the values
    // the record had before.
    if (c->GetProtocolVersion() < OdOBJSTATE_PROTOCOL_USER) return 0;
    if (int rc = c->GetData(&record.persistent, kChar, 1)) return rc;
    if (int rc = c->GetData(&record.user, kShort, 1)) return rc;
    return c->GetData(&record.userName, kString, 1);
}

// A list: its entry count (short), then each entry's form.
template <typename List, typename Entry>
int PutEntries(const List& list, Entry* (List::*at)(short) const, OdCommunication* c) {
    // The reader loops exactly this many times, so the count must match the number of entry forms
    // that follow.
    const int16_t count = list.GetCount();
    if (int rc = c->PutData(&count, kShort, 1)) return rc;
    for (short i = 0; i < count; ++i)
        if (int rc = (list.*at)(i)->PutThis(c)) return rc;
    return 0;
}

// Existing entries go first; each entry that reads fine is appended, the first one that fails
// is dropped and ends the reading. A negative count is a damaged message.
template <typename Entry, typename List>
int GetEntries(List& list, OdCommunication* c) {
    list.Clear();
    int16_t count = 0;
    // The list is already empty at this point, so a count that cannot be read leaves no old
    // entries behind.
    if (int rc = c->GetData(&count, kShort, 1)) return rc;
    if (count < 0) return OdERR_ILLEGAL_PARAM;
    for (int16_t i = 0; i < count; ++i) {
        auto* entry = new Entry();
        if (int rc = entry->GetThis(c)) {
            delete entry;
            return rc;
        }
        if (int rc = list.Append(entry)) return rc;
    }
    return 0;
}

}  // namespace

int OdObjStateMaxLock::PutThis(OdCommunication* communication) const {
    if (!communication) return OdERR_ILLEGAL_PARAM;
    return PutLockFields(*this, communication);
}

int OdObjStateMaxLock::GetThis(OdCommunication* communication) {
    if (!communication) return OdERR_ILLEGAL_PARAM;
    return GetLockFields(*this, communication);
}

int OdObjStateLockEntry::PutThis(OdCommunication* communication) const {
    if (!communication) return OdERR_ILLEGAL_PARAM;
    // The lock fields are shared with the strongest-lock form; depth and count are added behind
    // them, in the order GetThis expects.
    if (int rc = PutLockFields(*this, communication)) return rc;
    if (int rc = communication->PutDepthMode(depth)) return rc;
    return communication->PutData(&count, kDword, 1);
}

int OdObjStateLockEntry::GetThis(OdCommunication* communication) {
    if (!communication) return OdERR_ILLEGAL_PARAM;
    if (int rc = GetLockFields(*this, communication)) return rc;
    if (int rc = communication->GetDepthMode(depth)) return rc;
    return communication->GetData(&count, kDword, 1);
}

int OdObjStateWatchEntry::PutThis(OdCommunication* communication) const {
    if (!communication) return OdERR_ILLEGAL_PARAM;
    OdCommunication* c = communication;
    if (int rc = clientId.PutThis(c)) return rc;
    if (int rc = c->PutData(&clientName, kString, 1)) return rc;
    if (int rc = c->PutData(&mode, kWord, 1)) return rc;
    if (int rc = c->PutDepthMode(depth)) return rc;
    if (int rc = c->PutData(&callbackTarget, kDword, 1)) return rc;
    // The target travels as a bare reference; the receiver attaches its own message's database.
    const OdRef targetRef = target.GetRef();
    if (int rc = c->PutData(&targetRef, kRef, 1)) return rc;
    return c->PutData(&count, kDword, 1);
}

int OdObjStateWatchEntry::GetThis(OdCommunication* communication) {
    if (!communication) return OdERR_ILLEGAL_PARAM;
    OdCommunication* c = communication;
    OdRef targetRef;
    // The steps are chained through rc instead of returning early, so that the target is assigned
    // even after a failure; it then holds a default reference if none was read.
    int rc = clientId.GetThis(c);
    if (rc == 0) rc = c->GetData(&clientName, kString, 1);
    if (rc == 0) rc = c->GetData(&mode, kWord, 1);
    if (rc == 0) rc = c->GetDepthMode(depth);
    if (rc == 0) rc = c->GetData(&callbackTarget, kDword, 1);
    if (rc == 0) rc = c->GetData(&targetRef, kRef, 1);
    // The target names the message's database, whatever was read.
    target = OdOnDemand(targetRef, c->GetDatabase());
    if (rc == 0) rc = c->GetData(&count, kDword, 1);
    return rc;
}

int OdObjStateLockList::PutThis(OdCommunication* communication) const {
    if (!communication) return OdERR_ILLEGAL_PARAM;
    // The lock list has no version check of its own: older partners receive it with the shorter
    // lock fields.
    return PutEntries(*this, &OdObjStateLockList::GetLockEntry, communication);
}

int OdObjStateLockList::GetThis(OdCommunication* communication) {
    if (!communication) return OdERR_ILLEGAL_PARAM;
    return GetEntries<OdObjStateLockEntry>(*this, communication);
}

int OdObjStateWatchList::PutThis(OdCommunication* communication) const {
    if (!communication) return OdERR_ILLEGAL_PARAM;
    // Refused before the count is written, so an older partner's message does not receive a
    // partial list.
    if (communication->GetProtocolVersion() < OdOBJSTATE_PROTOCOL_USER)
        return OdERR_COMM_SERVICE_UNAVAILABLE;
    return PutEntries(*this, &OdObjStateWatchList::GetWatchEntry, communication);
}

int OdObjStateWatchList::GetThis(OdCommunication* communication) {
    if (!communication) return OdERR_ILLEGAL_PARAM;
    // Refused before GetEntries clears the list, so its present entries survive this error.
    if (communication->GetProtocolVersion() < OdOBJSTATE_PROTOCOL_USER)
        return OdERR_COMM_SERVICE_UNAVAILABLE;
    return GetEntries<OdObjStateWatchEntry>(*this, communication);
}

int OdObjStateObjectInfo::PutClients(OdCommunication* communication) const {
    const int16_t count = GetClientCount();
    if (int rc = communication->PutData(&count, kShort, 1)) return rc;
    for (short i = 0; i < count; ++i) {
        OdString name;
        OdClientId id;
        // Going through the getter keeps id and name paired by index; its error would end the
        // writing midway.
        if (int rc = GetClientName(name, id, i)) return rc;
        if (int rc = id.PutThis(communication)) return rc;
        if (int rc = communication->PutData(&name, kString, 1)) return rc;
    }
    return 0;
}

int OdObjStateObjectInfo::GetClients(OdCommunication* communication) {
    clientIds.clear();
    clientNames.clear();
    int16_t count = 0;
    if (int rc = communication->GetData(&count, kShort, 1)) return rc;
    if (count < 0) return OdERR_ILLEGAL_PARAM;
    for (int16_t i = 0; i < count; ++i) {
        OdClientId id;
        OdString name;
        if (int rc = id.GetThis(communication)) return rc;
        if (int rc = communication->GetData(&name, kString, 1)) return rc;
        // Both are appended only after both reads succeeded, which keeps the vectors equally long.
        // If the third client's name fails, two ids and two names remain.
        clientIds.push_back(id);
        clientNames.push_back(name);
    }
    return 0;
}

int OdObjStateObjectInfo::PutSubObjects(OdCommunication* communication) const {
    // Sub-objects are counted in 32 bits, whereas clients, locks and watches use a 16-bit count.
    const int32_t count = static_cast<int32_t>(subObjects.size());
    if (int rc = communication->PutData(&count, kLong, 1)) return rc;
    for (const OdOnDemand& element : subObjects) {
        const OdOnDemand copy(element);
        const OdRef ref = copy.GetRef();
        if (int rc = communication->PutData(&ref, kRef, 1)) return rc;
    }
    return 0;
}

int OdObjStateObjectInfo::GetSubObjects(OdCommunication* communication) {
    subObjects.clear();
    int32_t count = 0;
    if (int rc = communication->GetData(&count, kLong, 1)) return rc;
    if (count < 0) return OdERR_ILLEGAL_PARAM;
    for (int32_t i = 0; i < count; ++i) {
        OdRef ref;
        if (int rc = communication->GetData(&ref, kRef, 1)) return rc;
        // Received sub-objects are bound to the message's database, while Fill creates them
        // without one.
        subObjects.emplace_back(ref, communication->GetDatabase());
    }
    return 0;
}

int OdObjStateObjectInfo::PutThis(OdCommunication* communication) const {
    if (!communication) return OdERR_ILLEGAL_PARAM;
    OdCommunication* c = communication;
    // The whole form needs the newer protocol, since it contains the watch list; checking here
    // keeps the object reference and the client list from being sent first.
    if (c->GetProtocolVersion() < OdOBJSTATE_PROTOCOL_USER) return OdERR_COMM_SERVICE_UNAVAILABLE;
    const OdRef objectRef = object.GetRef();
    if (int rc = c->PutData(&objectRef, kRef, 1)) return rc;
    if (int rc = PutClients(c)) return rc;
    if (int rc = PutSubObjects(c)) return rc;
    if (int rc = locks.PutThis(c)) return rc;
    if (int rc = watches.PutThis(c)) return rc;
    if (int rc = c->PutData(&copyState, kShort, 1)) return rc;
    return c->PutData(&properties, kWord, 1);
}

int OdObjStateObjectInfo::GetThis(OdCommunication* communication) {
    if (!communication) return OdERR_ILLEGAL_PARAM;
    OdCommunication* c = communication;
    if (c->GetProtocolVersion() < OdOBJSTATE_PROTOCOL_USER) return OdERR_COMM_SERVICE_UNAVAILABLE;
    OdRef objectRef;
    int rc = c->GetData(&objectRef, kRef, 1);
    // The object names the message's database, also when its reference could not be read.
    object = OdOnDemand(objectRef, c->GetDatabase());
    // A failed step skips the remaining reads, so later parts such as locks and watches keep their
    // former contents.
    if (rc == 0) rc = GetClients(c);
    if (rc == 0) rc = GetSubObjects(c);
    if (rc == 0) rc = locks.GetThis(c);
    if (rc == 0) rc = watches.GetThis(c);
    if (rc == 0) rc = c->GetData(&copyState, kShort, 1);
    // Properties pass through this local and are assigned in any case: if an earlier step failed,
    // they become 0, whereas copyState keeps its old value when its read is skipped.
    uint16_t word = 0;
    if (rc == 0) rc = c->GetData(&word, kWord, 1);
    properties = word;
    return rc;
}
