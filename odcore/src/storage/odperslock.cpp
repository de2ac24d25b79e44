// Persistent (check-out) locks of stored objects: the pair of kernel objects that records one
// (odperslock.h) and the property word's removal of it (OdProperties::DeleteProperties).
//
// Both objects are written and removed through the object manager of the object's database at
// once, in its current transaction: the transient objects made here are released before the
// transaction ends, and a store or delete only queued on them would go with them.
#include <odcore/odauth.h>
#include <odcore/odperslock.h>

#include <odcore/odadmin.h>
#include <odcore/odallset.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odbuffer.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odlockspec.h>
#include <odcore/odmgr.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>
#include <odcore/odondemand.h>
#include <odcore/odptr2surr.h>

#include <odbasics/oderror.h>

#include <new>

namespace {

constexpr int kIllegalParam = -2002;
constexpr int kNoMemory = -2030;

OdObjMgr* LockManagerOf(OdBase* base) {
    OdAdmin* admin = base ? base->GetAdmin() : nullptr;
    return admin ? admin->GetLockManager() : nullptr;
}

bool AuthorizationOn(OdBase* base) {
    OdAdmin* admin = base ? base->GetAdmin() : nullptr;
    if (!admin) return false;
    OdObjMgr* locks = admin->GetLockManager();
    return admin->AuthorizationEnabled() || (locks && locks->IsAuthorizationEnabled());
}

// Releases an object from memory: the link count this code holds.
void Release(OdObject* object) {
    if (object) object->Forget();
}

// The properties of class T (kernel class className) of the object ref in base, found by
// walking the extent of that class: count receives their number, found (when count is 1) the one
// with one link count for the caller. 0, or the extent's failure other than its end.
template <class T>
int FindPropertiesOf(OdBase* base, const char* className, const OdRef& ref, int& count,
                     T*& found) {
    count = 0;
    found = nullptr;
    OdAllSet* extent = OdAllSet::Make(base, OdString(className));
    if (!extent) return 0;  // no class or no extent: no properties
    OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
    OdWatchSpec noWatch;
    int rc = 0;
    OdObject* object = nullptr;
    for (rc = extent->Get(object, 0, OdSTART, &noLock, &noWatch); rc == 0;
         rc = extent->Get(object, 1, OdCURRENT, &noLock, &noWatch)) {
        auto* property = static_cast<T*>(object->GetAddressPoint(T::ClassIdentifier));
        OdRef target = property ? property->GetObjRef() : OdRef();
        // The property names the object with the database number its own database uses (0).
        if (property && target.GetObjId() == ref.GetObjId() &&
            target.GetClassId().GetClass() == ref.GetClassId().GetClass()) {
            ++count;
            if (found) Release(found);
            found = property;
            continue;
        }
        Release(object);
    }
    delete extent;
    if (count != 1 && found) {
        Release(found);
        found = nullptr;
    }
    return rc == OdERR_NOT_A_PARENT ? 0 : rc;
}

int FindCheckOut(OdBase* base, const OdRef& ref, int& count, OdCheckOutProperty*& found) {
    return FindPropertiesOf(base, "OdCheckOutProperty", ref, count, found);
}

// Deletes one stored object now, in base's current transaction context.
int DeleteNow(OdBase* base, OdObject* object) {
    OdMgr* mgr = base->GetMgr();
    if (!mgr) return OdERR_NOT_ASSIGNED;
    OdRef ref;
    object->GetRef(ref);
    return mgr->Delete(ref, OdFLAT, base);
}

// The database a property operation works in: the reference's, or the foreign one it names.
// (Foreign databases are not opened by references yet: such an object has none here.)
OdBase* DatabaseOf(OdOnDemand& object) {
    if (!object.GetBase()) object.OpenForeignBase();
    return object.GetBase();
}

// The tree lock of a class's storage records a granted check-out through this.
int RecordCheckOut(OdCheckOutSpec* checkOut, OdRef& ref, OdBase* base, OdLockDesc* lock,
                   OdObjDesc* descriptor) {
    return StorePersistentLock(checkOut, ref, base, lock, descriptor);
}

const OdCheckOutRecorder installedRecorder = (OdSetCheckOutRecorder(&RecordCheckOut),
                                              &RecordCheckOut);

}  // namespace

int16_t OdCheckOutUserId(OdBase* base) {
    OdObjMgr* locks = LockManagerOf(base);
    if (!locks || !AuthorizationOn(base)) return OdUSER_ANY;
    return locks->CurrentUser();
}

bool OdMayReleasePersistentLock(OdBase* base, int16_t holderUserId) {
    if (!AuthorizationOn(base)) return true;
    const int16_t user = OdCheckOutUserId(base);
    return user == holderUserId || user == OdUSER_ADMINISTRATOR || user == OdUSER_ADMIN_GROUP;
}

int32_t StorePersistentLock(const OdCheckOutSpec* checkOut, OdRef ref, OdBase* base,
                            const OdLockEntry* entry, OdObjDesc* descriptor) {
    if (!checkOut || !base || !entry || !descriptor) return kIllegalParam;
    OdProperties word(descriptor->properties);
    if (word.GetPersistentLock() && word.GetCheckOutProperty()) return OdWARN_PROPERTIES_STORED;
    if (!entry->IsPersistent()) return OdERR_NOT_PERSISTENT_LOCK;
    OdMgr* mgr = base->GetMgr();
    if (!mgr) return OdERR_NOT_ASSIGNED;

    auto* lock = new (std::nothrow)
        OdPersistentLock(ref, entry->mode, checkOut->name, entry->user, checkOut->clientName);
    if (!lock) return kNoMemory;
    int r = lock->Assign(base, nullptr);
    OdCheckOutProperty* property = nullptr;
    if (r >= 0) {
        property = new (std::nothrow)
            OdCheckOutProperty(ref, checkOut->workspaceId, checkOut->name, lock);
        r = property ? property->Assign(base, nullptr) : kNoMemory;
    }
    // Deep: the lock goes with the property.
    if (r >= 0) r = mgr->Store(property, OdDEEP);
    Release(property);
    Release(lock);
    if (r < 0) return r;
    word.SetPersistentLock();
    word.SetCheckOutProperty();
    descriptor->properties = word;
    return 0;
}

int OdProperties::DeleteProperties(OdOnDemand& object) {
    if (!GetPersistentLock() && !GetCheckOutProperty()) return OdWARN_PROPERTIES_DELETED;
    OdBase* base = DatabaseOf(object);
    if (!base) return OdERR_PROPERTY_NOT_DELETED;
    int count = 0;
    OdCheckOutProperty* property = nullptr;
    const OdRef ref = object.GetRef();
    if (FindCheckOut(base, ref, count, property) != 0 || count != 1 || !property)
        return OdERR_PROPERTY_NOT_DELETED;
    int r = 0;
    if (property->pPersLock) r = DeleteNow(base, property->pPersLock);
    if (r >= 0) r = DeleteNow(base, property);
    Release(property);
    if (r >= 0) {
        UnsetPersistentLock();
        UnsetCheckOutProperty();
        r = 0;
    }
    return r;
}

bool OdHoldsCheckOutProperty(OdBase* base, const OdRef& ref) {
    if (!base) return false;
    int count = 0;
    OdCheckOutProperty* property = nullptr;
    FindCheckOut(base, ref, count, property);
    Release(property);
    return count > 0;
}

int OdProperties::DeleteIfCheckedOut(OdOnDemand& object) {
    return GetCheckOutProperty() ? DeleteProperties(object) : 0;
}

int32_t ReleasePersistentLock(void*, OdRef ref, OdBase* base, OdObjDesc* descriptor) {
    if (!base || !descriptor) return kIllegalParam;
    OdMgr* mgr = base->GetMgr();
    if (!mgr) return OdERR_NOT_ASSIGNED;
    OdOnDemand object(ref, base);
    OdBucket* bucket = nullptr;
    if (const int r = mgr->GetBucket(ref.GetClassId(), bucket, 1); r != 0) return r;

    OdProperties word(descriptor->properties);
    if (!word.GetPersistentLock() && !word.GetCheckOutProperty()) return OdWARN_PROPERTIES_DELETED;
    // Only the holder (or an administrator) gives a check-out up.
    if (AuthorizationOn(base)) {
        int count = 0;
        OdCheckOutProperty* property = nullptr;
        if (FindCheckOut(base, ref, count, property) != 0 || count != 1 || !property)
            return OdERR_PROPERTY_NOT_DELETED;
        const int16_t holder = property->pPersLock ? property->pPersLock->userId : OdUSER_ANY;
        Release(property);
        if (!OdMayReleasePersistentLock(base, holder)) return OdERR_NO_RIGHT;
    }
    int r = word.DeleteProperties(object);
    descriptor->properties = word;
    if (r != 0) return r;

    // The record keeps the word in its header: the object is written again, and the bucket
    // takes the word from the object's descriptor.
    OdObject* stored = nullptr;
    OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
    OdRef where(ref);
    r = mgr->Get(stored, where, base, &noLock, nullptr);
    if (r != 0) return r;
    // Reading the record on the way puts its old word back into the lock manager's descriptor
    // of the object, which the bucket writes: both check-out bits go there too.
    constexpr uint16_t checkOutBits = OdProperties::PersistentLock | OdProperties::CheckOutProperty;
    OdObjDesc* current = nullptr;
    if (OdObjMgr* locks = LockManagerOf(base);
        locks && locks->SearchInfo(ref, current) == 0 && current)
        current->properties = static_cast<uint16_t>(current->properties & ~checkOutBits);
    OdObject* inMemory = nullptr;
    OdPtr2SurrTuple* entry = nullptr;
    if (mgr->IsInMemory(stored->GetObjId(), inMemory, &entry) && entry)
        entry->properties = static_cast<uint16_t>(entry->properties & ~checkOutBits);
    r = mgr->Store(stored, OdFLAT);
    Release(stored);
    return r;
}

// ---- reading a record that carries a persistent lock ----

int OdLocalBucket::ApplyPersistentLock(OdRef& ref, OdPersClassBuffer* buffer, OdObjDesc* root,
                                       OdLockDesc* requested, unsigned short& granted) {
    granted = 1;
    if (!root || !(root->properties & OdProperties::PersistentLock)) return 0;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    if (!objects || !database) return OdERR_NO_DATABASE;

    int count = 0;
    OdPersistentLock* stored = nullptr;
    const int found = FindPropertiesOf(database, "OdPersistentLock", ref, count, stored);
    if (found == 0 && count == 0) {
        // The word outlived its record (a release that could not rewrite the object): the
        // object is not locked, and neither the descriptor nor the image says so any more.
        constexpr uint16_t checkOutBits =
            OdProperties::PersistentLock | OdProperties::CheckOutProperty;
        root->properties = static_cast<uint16_t>(root->properties & ~checkOutBits);
        if (buffer && buffer->GetEntry()) {
            OdRecordHeader header;
            buffer->ReadHeader(header);
            header.properties = static_cast<uint16_t>(header.properties & ~checkOutBits);
            buffer->WriteHeader(header);
        }
        return 0;
    }
    // Several records, or one that cannot be read: nobody can tell who holds the object.
    if (found != 0 || count != 1 || !stored) return OdERR_LOCK_REFUSED;

    OdLockDesc held(stored->mode, static_cast<OdDepthMode>(stored->depth),
                    objects->CurrentTransaction(), stored->userId);
    held.persistent = 1;
    Release(stored);
    // A reader that asks for a check-out, or for a lock the holder's excludes, is refused; the
    // read takes its own request back when it fails.
    if (requested && requested->mode != OdNO_LOCK_MODE &&
        (requested->persistent == 1 || held.IsCompatible(*requested) < 0))
        granted = 0;
    return LockWatchObject(ref, &held, nullptr, buffer, 1, nullptr, nullptr);
}
