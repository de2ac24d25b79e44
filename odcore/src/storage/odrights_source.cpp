// The clients' rights records in the buckets: attaching them after a log-in, copying them down
// the class tree, inheriting them into buckets opened later, removing them, and the rights source
// through which the buckets' access tests read them (see odrights.h).
#include <odcore/odadmin.h>
#include <odcore/odauth.h>
#include <odcore/odbucket.h>
#include <odcore/odclassident.h>
#include <odcore/odclientrights.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobjmgr.h>
#include <odcore/odobjstate.h>
#include <odcore/odquery.h>
#include <odcore/odrights.h>

namespace {

constexpr int kEndOfList = -2005;
constexpr int kNoMemory = -2030;

thread_local bool privilegedThread = false;

OdLocalAdmin* LocalAdminOf(OdLocalBucket& bucket) {
    return dynamic_cast<OdLocalAdmin*>(bucket.GetAdmin());
}

// The bucket of a class, opened when needed, as the local kind that keeps records.
int LocalBucketOf(OdLocalAdmin& admin, const OdClassId& id, OdLocalBucket*& bucket) {
    bucket = nullptr;
    OdMgr* mgr = admin.GetObjectManager();
    if (!mgr) return OdERR_NO_DATABASE;
    OdBucket* found = nullptr;
    const int r = mgr->GetBucket(id, found, 1);
    if (r != 0) return r;
    bucket = dynamic_cast<OdLocalBucket*>(found);
    return bucket ? 0 : OdERR_NO_DATABASE;
}

const OdClassId* IdOf(OdMetaClass* cls) { return cls ? &cls->GetDescId() : nullptr; }

// The description behind a handle when it is loaded already (nothing is loaded here).
OdMetaClass* LoadedClassOf(OdMetaTypeHandle* handle) {
    if (!handle) return nullptr;
    int err = 0;
    OdMetaType* desc = handle->GetClassPtr(err, 0);
    return desc ? desc->AsMetaClass() : nullptr;
}

class ClientRightsSource : public OdClassRightsSource {
public:
    int Find(OdLocalBucket& bucket, uint32_t owner, unsigned short& rights,
             void*& rightsQuery) override {
        rightsQuery = nullptr;
        if (privilegedThread) {
            rights = OdRIGHTS_ALL;
            return 0;
        }
        OdLocalAdmin* admin = LocalAdminOf(bucket);
        const uint32_t key = admin ? OdRightsClientKey(*admin, owner) : 0;
        if (key == 0) return OdERR_NO_RIGHT;
        OdClientClassRight* record = bucket.FindClientRights(key);
        if (!record) return OdERR_NO_RIGHT;
        rights = static_cast<unsigned short>(record->rights & OdRIGHTS_ALL);
        rightsQuery = record->rightsQuery;
        return 0;
    }
    int Compute(OdLocalBucket& bucket, uint32_t owner) override {
        OdLocalAdmin* admin = LocalAdminOf(bucket);
        const uint32_t key = admin ? OdRightsClientKey(*admin, owner) : 0;
        if (key == 0) return OdERR_NO_RIGHT;
        // Rights invalidated since the log-in are collected again first.
        int r = OdLoadClientRights(*admin, key);
        if (r != 0) return r;
        if (bucket.FindClientRights(key)) return 0;
        OdMetaTypeHandle* handle = bucket.GetClassHandle();
        int err = 0;
        OdMetaType* desc = handle ? handle->GetClassPtr(err, 1) : nullptr;
        OdMetaClass* cls = desc ? desc->AsMetaClass() : nullptr;
        if (!cls) return OdERR_NO_RIGHT;
        r = OdInheritRights(*admin, cls, key);
        if (r != 0) return r;
        return bucket.FindClientRights(key) ? 0 : OdERR_NO_RIGHT;
    }
    int Evaluate(OdLocalBucket& bucket, void* rightsQuery, const OdRef& object,
                 unsigned short& rights) override {
        OdAdmin* admin = bucket.GetAdmin();
        uint16_t word = rights;
        const int r = OdEvaluateAttributeRights(admin ? admin->GetBase() : nullptr,
                                                static_cast<OdClientAttrRight*>(rightsQuery),
                                                object, word);
        rights = word;
        return r;
    }
};

ClientRightsSource& TheSource() {
    static ClientRightsSource source;
    return source;
}

}  // namespace

OdPrivilegedScope::OdPrivilegedScope() : previous(privilegedThread) { privilegedThread = true; }
OdPrivilegedScope::~OdPrivilegedScope() { privilegedThread = previous; }
bool OdPrivilegedScope::Active() { return privilegedThread; }

void OdInstallClientRightsSource() {
    if (!OdGetClassRightsSource()) OdSetClassRightsSource(&TheSource());
}

uint32_t OdRightsClientKey(OdLocalAdmin& admin, uint32_t transaction) {
    // Transaction 0 belongs to nobody and gets no rights of its own.
    if (transaction == 0) return 0;
    OdObjMgr* objects = admin.GetLockManager();
    const OdStateClientDirectory* clients = objects ? objects->GetClientDirectory() : nullptr;
    if (!clients) return OdLOCAL_CLIENT_KEY;
    OdStateClient client;
    if (!clients->FindClient(transaction, client)) return 0;
    return client.number + 1;
}

int OdAttachRights(OdLocalAdmin& admin, OdClientClassRight* entries, uint32_t clientKey) {
    int r = 0;
    while (entries) {
        OdClientClassRight* entry = entries;
        entries = entry->next;
        entry->next = nullptr;
        if (r != 0) {
            delete entry;
            continue;
        }
        entry->clientKey = clientKey;
        OdLocalBucket* bucket = nullptr;
        r = LocalBucketOf(admin, OdClassId(entry->classNumber, 0), bucket);
        if (r != 0) {
            delete entry;
            continue;
        }
        // A second entry for one class widens the first.
        if (OdClientClassRight* present = bucket->FindClientRights(clientKey)) {
            present->rights = OdRightsMerge(present->rights, entry->rights);
            OdClientAttrRight** end = &present->rightsQuery;
            while (*end) end = &(*end)->next;
            *end = entry->rightsQuery;
            entry->rightsQuery = nullptr;
            delete entry;
            continue;
        }
        bucket->AddClientRights(entry);
    }
    if (r != 0) return r;
    OdMetaType* root = nullptr;
    OdMetaTypeHandle* handle = nullptr;
    r = admin.NewestClassDesc(0, root, handle);
    if (r != 0) return r;
    return OdPropagateRights(admin, nullptr, root ? root->AsMetaClass() : nullptr, clientKey);
}

int OdPropagateRights(OdLocalAdmin& admin, const OdClientClassRight* inherited, OdMetaClass* cls,
                      uint32_t clientKey) {
    const OdClassId* id = IdOf(cls);
    if (!id) return OdERR_NO_CLASS_DESC;
    OdLocalBucket* bucket = nullptr;
    int r = LocalBucketOf(admin, *id, bucket);
    if (r != 0) return r;
    const OdClientClassRight* right = bucket->FindClientRights(clientKey);
    if (!right && inherited) {
        OdClientClassRight* copy = OdCopyClassRight(*inherited, clientKey);
        if (!copy) return kNoMemory;
        copy->classNumber = id->GetClass();
        bucket->AddClientRights(copy);
        right = copy;
    }
    const bool root = id->GetClass() == 0;
    for (OdMetaTypeHandle* derivedHandle : cls->GetDerived()) {
        OdMetaClass* derived = LoadedClassOf(derivedHandle);
        if (!derived) continue;
        // The rights of the root class do not reach users, groups and rights.
        const OdClientClassRight* passed = root && derived->InternalClassDesc() ? nullptr : right;
        r = OdPropagateRights(admin, passed, derived, clientKey);
        if (r != 0) return r;
    }
    return 0;
}

namespace {

// The record of clientKey at the nearest base class of cls that has one: depth first, in
// declaration order, each base's own record before those of its bases. found stays null when
// no base has one. A record of the root class does not reach internal classes (users, groups,
// rights). 0 or the first bucket failure.
int NearestBaseRight(OdLocalAdmin& admin, OdMetaClass* cls, uint32_t clientKey,
                     const OdClientClassRight*& found) {
    for (long i = 0;; ++i) {
        OdInherit* relation = nullptr;
        int r = cls->GetInherit(relation, i, OdSTART);
        if (r == kEndOfList || !relation) return 0;
        if (r != 0) return r;
        int err = 0;
        OdMetaType* baseDesc =
            relation->linkedType ? relation->linkedType->GetClassPtr(err, 1) : nullptr;
        OdMetaClass* baseClass = baseDesc ? baseDesc->AsMetaClass() : nullptr;
        if (!baseClass || !IdOf(baseClass)) continue;
        if (IdOf(baseClass)->GetClass() == 0 && cls->InternalClassDesc()) continue;
        OdLocalBucket* bucket = nullptr;
        r = LocalBucketOf(admin, *IdOf(baseClass), bucket);
        if (r != 0) return r;
        found = bucket->FindClientRights(clientKey);
        if (found) return 0;
        r = NearestBaseRight(admin, baseClass, clientKey, found);
        if (r != 0 || found) return r;
    }
}

}  // namespace

int OdInheritRights(OdLocalAdmin& admin, OdMetaClass* cls, uint32_t clientKey) {
    const OdClassId* id = IdOf(cls);
    if (!id) return OdERR_NO_CLASS_DESC;
    OdLocalBucket* bucket = nullptr;
    int r = LocalBucketOf(admin, *id, bucket);
    if (r != 0) return r;
    if (OdClientClassRight* right = bucket->FindClientRights(clientKey))
        return OdPropagateRights(admin, right, cls, clientKey);
    // The base's record is copied here directly: a base's list of derived classes may not
    // name a class whose description was loaded after it.
    const OdClientClassRight* inherited = nullptr;
    r = NearestBaseRight(admin, cls, clientKey, inherited);
    if (r != 0 || !inherited) return r;
    return OdPropagateRights(admin, inherited, cls, clientKey);
}

void OdDetachRights(OdLocalAdmin& admin, uint32_t clientKey) {
    OdMgr* mgr = admin.GetObjectManager();
    if (!mgr) return;
    OdBucket* bucket = nullptr;
    for (short position = 0; mgr->GetBucket(position, bucket) == 0 && bucket; ++position) {
        if (auto* local = dynamic_cast<OdLocalBucket*>(bucket)) {
            while (local->FindClientRights(clientKey)) local->RemoveClientRights(clientKey);
        }
    }
}
