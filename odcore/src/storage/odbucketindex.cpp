// The index specs of a local bucket: the table of open indexes by logical index id, the
// extent index opened with the index file, the other indexes opened on first use through their
// member paths, closing, the entry operations, the extent look-ups, the look-up of a logical id
// by name, the key limit and cost estimate of an index, the registration of the bucket's index
// services with the current transaction resource, and the storage side of the index member
// paths' seams (OdIndexBucketAccess, OdSetIdxServiceKeyLimit).
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odreflist.h>
#include <odcore/odchecker.h>
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexstream.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odtransres.h>

#include <odbasics/oderror.h>
#include <odstore/dodo.h>
#include <odsys/odmtobj.h>
#include <odtypes/odidxbounds.h>
#include <odtypes/odtypemgr.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "odextentcursor_p.h"
#include "odextentwalk_p.h"
#include "odmaintwalk.h"
#include "odtrackedfile_p.h"
#include "odwritingbucket_p.h"

namespace {

const char* const kExtentService = "ZIV-Index-Service";
const char* const kExtentIndexName = "OdObjId";
constexpr uint16_t kRootNamedExtents = 0x0001;   // root-block flag: extents named by class
constexpr uint16_t kRunCreateIndexes = 0x0002;   // running mode: missing indexes are made
constexpr int kForceExtentInsert = 0x04;         // StoreObjRef flag: insert during an update
constexpr uint16_t kStoredClassIdSize = 4;       // one stored class identity
constexpr uint16_t kStoredObjIdSize = 10;        // one stored object identity
constexpr uint8_t kObjIdType = 15;               // the type manager's OdObjId
constexpr uint16_t kStoredRefSize = 14;          // one stored reference
constexpr uint16_t kExtentCacheCount = 20;
constexpr uint16_t kMemberCacheCount = 10;
constexpr uint8_t kHostOrder = 1;
constexpr int kNotFound = -2026;                 // "key was not found"
constexpr int kDeletedOrNotStored = -2017;
constexpr uint16_t kCompareLowerOpen = 0x0002;
constexpr uint16_t kCompareUpperOpen = 0x0004;

bool IsValidSpec(const OdIndexSpec* spec) { return spec && spec->IsValid(); }

// The extent key of an object: its stored object identity as a one-part stream (not owned).
struct ExtentKey {
    explicit ExtentKey(const OdRef& ref)
        : length(static_cast<uint32_t>(OdObjIdStore(bytes, &ref.GetObjId(), kHostOrder, 1))),
          stream(0, bytes, length) {}
    unsigned char bytes[16] = {};
    uint32_t length;
    OdSimpleIndexDataStream stream;
};

OdMetaPersClass* PersClassOf(OdMetaTypeHandle* handle) {
    if (!handle) return nullptr;
    int err = 0;
    OdMetaType* desc = handle->GetClassPtr(err, 1);
    return desc ? desc->AsMetaPersClass() : nullptr;
}

uint16_t ClassNumberOfHandle(OdMetaTypeHandle* handle) {
    const OdClassId* id = handle ? handle->GetDescId() : nullptr;
    return id ? id->GetClass() : 0xFFFF;
}

// ---- the storage side of the index member paths ----

OdBucket* BucketOfClass(OdBase* db, const OdClassId& classId, int& rc) {
    OdMgr* manager = db ? db->GetMgr() : nullptr;
    if (!manager) {
        rc = OdERR_NO_DATABASE;
        return nullptr;
    }
    if (&classId != OdInvalidClassId()) {
        if (OdLocalBucket* writing = OdWritingBucketFor(manager, classId.GetClass())) {
            rc = 0;
            return writing;
        }
    }
    OdBucket* bucket = nullptr;
    rc = OdMapBucketOf(manager, classId, bucket);
    return rc < 0 ? nullptr : bucket;
}

int BucketIndexOpened(OdBucket* bucket, int16_t id) {
    return bucket && bucket->IsIndexOpened(id) ? 1 : 0;
}

int BucketOpenIndexTree(OdBucket* bucket, const OdString& treeName, const OdString& serviceName,
                        OdIndexMP* path, int16_t logicalIndexId, int create) {
    if (!bucket) return OdERR_INDEX_SPEC;
    short id = logicalIndexId;
    return bucket->OpenIndexTree(treeName, serviceName, path, id, static_cast<short>(create));
}

const OdIndexBucketAccess kBucketAccess = {BucketOfClass, BucketIndexOpened,
                                           BucketOpenIndexTree, nullptr, nullptr};

int ServiceKeyLimit(OdBase* db, const OdString& serviceName, unsigned short& maxKeyLength) {
    OdMgr* manager = db ? db->GetMgr() : nullptr;
    OdAdmin* admin = manager ? manager->GetAdmin() : nullptr;
    if (!admin) return OdERR_NO_DATABASE;
    return OdIndexServiceKeyLimit(admin, serviceName, maxKeyLength);
}

// Installed when the library is loaded.
[[maybe_unused]] const bool kSeamsInstalled = [] {
    OdUseBucketIndexSeams();
    return true;
}();

}  // namespace

const OdIndexBucketAccess* OdBucketIndexAccess() { return &kBucketAccess; }

void OdUseBucketIndexSeams() {
    OdSetIndexBucketAccess(&kBucketAccess);
    OdSetIdxServiceKeyLimit(ServiceKeyLimit);
    // The reference walk of a reorganisation brings references up to date through the handle.
    OdSetRefRefresher([](OdBase* base, OdRef& reference) {
        return base ? base->RefreshRef(reference) : OdERR_NO_DATABASE;
    });
}

int OdIndexServiceKeyLimit(OdAdmin* admin, const OdString& serviceName,
                           unsigned short& maxKeyLength) {
    if (!admin) return OdERR_NO_DATABASE;
    const OdString name = serviceName.IsEmpty() ? OdString(kExtentService) : serviceName;
    OdIndexService* service = nullptr;
    int rc = admin->GetIndexService(name, service);
    if (rc != 0) return rc;
    if (!service) return OdERR_INDEX_SERVICE_LOAD;
    OdIndexStatus* status = nullptr;
    rc = service->GetStatus(nullptr, static_cast<short>(OdINDEX_STATUS_SERVICE), status, nullptr);
    if (rc != 0 || !status) {
        delete status;
        return rc != 0 ? rc : OdERR_INDEX_STATUS_KIND;
    }
    auto* information = dynamic_cast<OdIndexInformation*>(status);
    if (information) maxKeyLength = information->maxKeyLength;
    delete status;
    return information ? 0 : OdERR_INDEX_STATUS_KIND;
}

// ---- helpers of the local bucket ----

uint16_t OdLocalBucket::RunningMode() const { return admin ? admin->GetRunningMode() : 0; }

int OdLocalBucket::MapOperational(int code) const {
    return database ? database->MapOperationalErrorCodes(code) : code;
}

int OdLocalBucket::MapFile(int code) const {
    return database ? database->MapFileErrorCodes(code) : code;
}

int OdLocalBucket::AcquireIndexService(const OdString& name, unsigned short mode,
                                       OdIndexService*& service, bool& loaded) {
    service = nullptr;
    loaded = false;
    if (!admin) return OdERR_NO_DATABASE;
    auto* local = dynamic_cast<OdLocalAdmin*>(admin);
    if (local && !local->IsIndexSessionOpen(name)) {
        const int rc = local->OpenIndexSession(name, service, mode);
        loaded = rc == 0 && service;
        return rc;
    }
    return admin->GetIndexService(name, service);
}

int OdLocalBucket::ReleaseIndexService(const OdString& name) {
    auto* local = dynamic_cast<OdLocalAdmin*>(admin);
    return local ? local->CloseIndexSession(name) : 0;
}

int OdLocalBucket::OpenSpecFor(short id, OdIndexSpec*& spec) {
    spec = nullptr;
    if (!IsIndexOpened(id)) return OdERR_NO_INDEX;
    spec = GetIdxSpecs(id, 1);
    if (!spec || !spec->service) return OdERR_INDEX_SPEC;
    return 0;
}

int OdLocalBucket::ExtentSpecFor(OdIndexSpec*& spec) {
    // The extent open with its service: its element answers, as GetIdxSpecs would return it.
    spec = idxSpecs.At(0);
    if (IsValidSpec(spec) && spec->service) return 0;
    // A bucket opened without its indexes opens the extent on first use.
    spec = GetIdxSpecs(OdEXTENT_INDEX, 1);
    if (!IsValidSpec(spec)) {
        spec = nullptr;
        return OdERR_NO_INDEX;
    }
    if (!spec->service) {
        spec = nullptr;
        return OdERR_INDEX_SPEC;
    }
    return 0;
}

// ---- the table ----

int OdLocalBucket::ResizeIdxSpecs(uint32_t count, short lock) {
    if (count != 0 && count <= idxSpecs.GetCount()) return 0;
    const OdBase* guarded = lock ? database : nullptr;
    CSChecker guard("OdLocalBucket::ResizeIdxSpecs", OdCSLBucketIndex, guarded);
    if (count == 0) {
        // Only the destructor asks: what every element holds goes, the elements stay.
        int rc = 0;
        for (uint32_t i = 0; i < idxSpecs.GetCount(); ++i) {
            rc = idxSpecs.Set(i, nullptr);
            if (rc != 0) break;
        }
        return rc;
    }
    while (idxSpecs.GetCount() < count) {
        auto* placeholder = new (std::nothrow) OdIndexSpec(nullptr, 0);
        if (!placeholder) return OdERR_OUT_OF_MEMORY;
        const int rc = idxSpecs.Set(idxSpecs.GetCount(), placeholder);
        if (rc != 0) {
            delete placeholder;
            return rc;
        }
    }
    return 0;
}

OdIndexSpec* OdLocalBucket::GetIdxSpecs(short id, short create) {
    if (id == OdEXTENT_INDEX) id = 0;
    const auto position = static_cast<uint32_t>(static_cast<uint16_t>(id));
    if (position >= idxSpecs.GetCount()) return nullptr;
    OdIndexSpec* spec = idxSpecs.At(position);
    if (IsValidSpec(spec) || create == 0) return spec;
    return OpenIdxSpec(id, position);
}

// GetIdxSpecs' opening of an index not open yet, out of its line: the look-up of an open one
// (a bucket's every extent entry) pays neither the section's frame nor the opening's registers.
OdIndexSpec* OdLocalBucket::OpenIdxSpec(short id, uint32_t position) {
    OdIndexSpec* spec = nullptr;
    int rc = 0;
    {
        CSChecker guard("OdLocalBucket::GetIdxSpecs", OdCSLBucketIndex, database);
        spec = idxSpecs.At(position);
        if (!IsValidSpec(spec)) {
            if (id == 0) {
                rc = OpenIndexFileWorker(0);
            } else if (OdMetaPersClass* cls = PersClassOf(classHandle)) {
                const uint16_t own = ClassNumberOfHandle(classHandle);
                OdIndexMP* path = nullptr;
                for (long i = 0; cls->GetIndexMP(path, i) == 0; ++i) {
                    if (path && path->logicalIndexId == id &&
                        ClassNumberOfHandle(path->ownerHandle) == own) {
                        rc = path->OpenIndex(database);
                        break;
                    }
                }
            }
        }
    }
    if (rc >= 0) spec = idxSpecs.At(position);
    return spec;
}

OdIndexService* OdLocalBucket::GetIndexService(short id) {
    OdIndexSpec* spec = GetIdxSpecs(id, 1);
    return spec ? spec->service : nullptr;
}

uint16_t OdLocalBucket::GetIndexState(short id) {
    OdIndexSpec* spec = GetIdxSpecs(id, 1);
    ODAX_ASSERT(spec != nullptr);
    return spec ? spec->stateWord : 0;
}

uint16_t OdLocalBucket::IsIndexOpened(short id) {
    if (id == OdEXTENT_INDEX) id = 0;
    const auto position = static_cast<uint32_t>(static_cast<uint16_t>(id));
    if (position >= idxSpecs.GetCount()) return 0;
    return IsValidSpec(idxSpecs.At(position)) ? 1 : 0;
}

// ---- opening and closing ----

int OdLocalBucket::OpenIndexFile(short create) {
    int rc = 0;
    {
        CSChecker guard("OdLocalBucket::OpenIndexFile", OdCSLBucketIndex, database);
        rc = OpenIndexFileWorker(create);
    }
    return MapFile(rc);
}

int OdLocalBucket::OpenIndexFileWorker(short create) {
    OdMetaPersClass* cls = PersClassOf(classHandle);
    if (!cls || (cls->classattr & OdCLASSATTR_NO_EXTENT)) return 0;
    indexFileOpened = 1;
    int rc = ResizeIdxSpecs(cls->GetNumIdxDescs() + 1, 1);
    if (rc != 0) return rc;

    const OdString serviceName(kExtentService);
    OdIndexService* service = nullptr;
    bool loaded = false;
    rc = AcquireIndexService(serviceName, static_cast<unsigned short>(create), service, loaded);
    if (loaded) loadedExtentService = 1;
    if (rc == 0 && !service) rc = OdERR_INDEX_SERVICE_LOAD;

    OdString indexName(kExtentIndexName);
    if (admin && (admin->GetFlags() & kRootNamedExtents)) {
        const char* className = cls->typeName.StrGet();
        char number[8];
        std::snprintf(number, sizeof number, "%05u",
                      static_cast<unsigned>(ClassNumberOfHandle(classHandle)));
        indexName = OdString("_");
        indexName += number;
        indexName += "_";
        indexName += className ? className : "";
        if (RunningMode() & kRunCreateIndexes) create = 1;
    }

    OdIndexTypeMP* path = nullptr;
    // The key is the stored object identity: the index compares it by identity (its block
    // word is not part of it), so that an object is found whatever record it has now.
    OdTypeMember member;
    member.typeId = kObjIdType;
    if (rc == 0) {
        path = new (std::nothrow) OdIndexTypeMP(cls, nullptr, 0, &member);
        if (!path) rc = OdERR_OUT_OF_MEMORY;
    }
    if (rc == 0) {
        path->keyFlags &= 0xF0;  // unique: one entry per object
        path->fixedLength = kStoredObjIdSize;
        OdIndexOpenContext context;
        context.memberPath = path;
        context.dataLength = kStoredClassIdSize;
        context.cacheCount = kExtentCacheCount;
        OdIndexSpec* spec = nullptr;
        if (create) {
            rc = service->CreateIndex(indexName, &context, spec);
        } else {
            rc = service->OpenIndex(indexName, &context, spec);
            if (rc == OdERR_NO_INDEX) rc = service->CreateIndex(indexName, &context, spec);
        }
        if (rc == 0 && spec) {
            spec->tag = OdINDEX_TAG_EXTENT;
            rc = idxSpecs.Set(0, spec);
            if (rc != 0) service->CloseIndex(spec);
        } else if (rc == 0) {
            rc = OdERR_INDEX_SPEC;
        }
    }
    if (path) path->Forget();
    if (rc < 0 && loaded) {
        ReleaseIndexService(serviceName);
        loadedExtentService = 0;
    }
    return rc;
}

int OdLocalBucket::OpenIndexTree(const OdString& indexName, const OdString& serviceName,
                                 OdIndexMP* path, short& id, short create) {
    OdIndexService* service = nullptr;
    bool loaded = false;
    // An index that names no service is kept by the built-in one.
    const OdString name = serviceName.IsEmpty() ? OdString(kExtentService) : serviceName;
    int rc = AcquireIndexService(name, 0, service, loaded);
    if (rc == 0 && service) {
        if (id < 0) return MapFile(OdERR_INDEX_SPEC);
        if (id > 0 && idxSpecs.GetCount() <= static_cast<uint32_t>(id))
            rc = ResizeIdxSpecs(static_cast<uint32_t>(id), 1);
        OdIndexOpenContext context;
        context.memberPath = path;
        context.dataLength = create ? kStoredRefSize : 0;
        context.cacheCount = kMemberCacheCount;
        OdIndexSpec* spec = nullptr;
        if (rc == 0) {
            rc = create ? service->CreateIndex(indexName, &context, spec)
                        : service->OpenIndex(indexName, &context, spec);
        }
        if (rc == 0 && spec) {
            CSChecker guard("OdLocalBucket::OpenIndexTree", OdCSLBucketIndex, database);
            rc = idxSpecs.Set(static_cast<uint32_t>(id), spec);
            if (rc != 0) service->CloseIndex(spec);
        }
    }
    return MapFile(rc);
}

int OdLocalBucket::CloseIndexFile() {
    if (!indexFileOpened) return 0;
    CSChecker guard("OdLocalBucket::CloseIndexFile", OdCSLBucketIndex, database);
    if (idxSpecs.GetCount() > 0) {
        auto* placeholder = new (std::nothrow) OdIndexSpec(nullptr, 0);
        if (!placeholder) return OdERR_OUT_OF_MEMORY;
        // The index spec belongs to its service, which may still list it: it is given back
        // rather than destroyed behind the service's back.
        OdIndexSpec* spec = idxSpecs.At(0);
        if (IsValidSpec(spec) && spec->service) {
            spec->service->CloseIndex(spec);
            idxSpecs.OdCList::Update(0, &placeholder);
        } else {
            idxSpecs.Set(0, placeholder);
        }
    }
    loadedExtentService = 0;
    DropExtentEntries();
    return ReleaseIndexService(OdString(kExtentService));
}

int OdLocalBucket::CloseIndexTree() {
    CSChecker guard("OdLocalBucket::CloseIndexTree", OdCSLBucketIndex, database);
    int rc = 0;
    for (uint32_t i = 0; rc == 0 && i < idxSpecs.GetCount(); ++i) {
        OdIndexSpec* spec = idxSpecs.At(i);
        if (!IsValidSpec(spec) || !spec->service) continue;
        auto* placeholder = new (std::nothrow) OdIndexSpec(nullptr, 0);
        if (!placeholder) return OdERR_OUT_OF_MEMORY;
        // The service destroys its spec; the element takes the placeholder without
        // destroying what it held.
        rc = spec->service->CloseIndex(spec);
        idxSpecs.OdCList::Update(i, &placeholder);
    }
    return rc;
}

// ---- entries ----

int OdLocalBucket::StoreObjRef(OdRef& ref, int flags) {
    OdIndexSpec* spec = nullptr;
    const int opened = ExtentSpecFor(spec);
    if (opened != 0) return opened;
    if ((RunningMode() & OdRUN_UPDATE) && !(spec->stateWord & OdINDEX_STATE_REBUILD) &&
        !(flags & kForceExtentInsert))
        return 0;
    ForgetRecordBlock(ref);
    ExtentKey key(ref);
    unsigned char dataBytes[8];
    const int32_t dataLength = OdClassIdStore(dataBytes, &ref.GetClassId(), kHostOrder, 1);
    OdSimpleIndexDataStream data(0, dataBytes, static_cast<uint32_t>(dataLength));
    int rc = spec->service->InsertData(spec, &key.stream, &data);
    // A reorganisation of this database enters objects whose entries the target may hold.
    if (rc == OdERR_KEY_IN_UNIQUE && admin && admin->IsReorganisationRunning()) rc = 0;
    return MapOperational(rc);
}

int OdLocalBucket::DeleteObjRef(OdRef& ref) {
    OdIndexSpec* spec = nullptr;
    int rc = ExtentSpecFor(spec);
    if (rc != 0) return rc;
    ForgetRecordBlock(ref);
    ExtentKey key(ref);
    return MapOperational(spec->service->DeleteData(spec, &key.stream, nullptr));
}

void OdLocalBucket::ForgetRecordBlock(const OdRef& ref) {
    if (!dataFile) return;
    OdAutoSync sync(dataFile->GetMtObj());
    blockMemo.Forget(ref.GetObjId());
    // The loaded entries would lack the entry entered or keep the one removed.
    if (loadedExtent.IsLoaded()) loadedExtent.Clear();
    extentLeaf.Clear();
    ++extentEntryChanges;
}

bool OdLocalBucket::LoadExtentEntries() {
    DropExtentEntries();
    if (!dataFile) return false;
    OdIndexSpec* spec = nullptr;
    if (ExtentSpecFor(spec) != 0) return false;
    const void* resource = database ? database->CurrentTransactionResource() : nullptr;
    const void* file = nullptr;
    uint32_t changes = 0;
    {
        OdAutoSync sync(dataFile->GetMtObj());
        tbh_t* tracked = OdChangeTrackedFile(dataFile, RunningMode());
        if (!tracked) return false;
        file = tracked;
        changes = tracked->changes;
    }
    // Read a run of forward steps at a time where the extent's service steps runs: the same
    // entries in the same order as a seek each.
    std::vector<OdRef> entries;
    if (!OdMaintReadExtent(this, entries)) return false;
    OdAutoSync sync(dataFile->GetMtObj());
    // A change during the walk leaves the entries stale from the start.
    loadedExtent.Load(std::move(entries), file, changes, resource);
    return true;
}

void OdLocalBucket::DropExtentEntries() {
    if (!dataFile) return;
    OdAutoSync sync(dataFile->GetMtObj());
    loadedExtent.Clear();
    extentLeaf.Clear();
    ++extentEntryChanges;
}

int OdLocalBucket::RefreshObjRef(OdRef& ref, int) {
    OdIndexSpec* spec = nullptr;
    int rc = ExtentSpecFor(spec);
    if (rc != 0) return rc;
    // What the look-up may be answered from, and the view a search's node entries are kept for.
    const void* resource = nullptr;
    const tbh_t* file = nullptr;
    uint32_t changes = 0;
    uint64_t extentChanges = 0;
    // A reader that went on from one node's objects to the next has the nodes after the one a
    // search finds handed out too, more of them the more look-ups the last ones answered (each
    // node handed out with a search saves a descent of its own); others only that node.
    int32_t nodes = 1;
    // While look-ups miss (a store probes each new object's identity) the nodes' entries are
    // neither asked for nor looked at: the first look-up that finds its object starts them.
    const bool finding = lastLookUpFound.load(std::memory_order_relaxed);
    if (dataFile && (finding || loadedExtent.IsLoaded())) {
        resource = database ? database->CurrentTransactionResource() : nullptr;
        OdAutoSync sync(dataFile->GetMtObj());
        file = OdChangeTrackedFile(dataFile, RunningMode());
        if (file) {
            changes = file->changes;
            extentChanges = extentEntryChanges;
            if (const uint32_t answered = extentLeaf.Answered(); answered > 0)
                nodes = answered >= 8 ? 8 : answered >= 4 ? 4 : 2;
            // The entry as the index's search would give it: its stored identity and class.
            if (loadedExtent.IsLoaded() && loadedExtent.Holds(file, changes, resource)) {
                const OdRef* entry = loadedExtent.Find(ref.GetObjId());
                if (!entry) return MapOperational(kDeletedOrNotStored);
                ref = entry->GetObjId();
                ref = entry->GetClassId();
                return 0;
            }
            // An object of the node the last search found its object in. One the entries lack
            // is searched: the node's neighbours may hold it.
            OdRef entry;
            if (extentLeaf.Holds(file, changes, resource) &&
                extentLeaf.Find(ref.GetObjId(), entry)) {
                ref = entry.GetObjId();
                ref = entry.GetClassId();
                return 0;
            }
        }
    }
    ExtentKey key(ref);
    {
        CSChecker guard("OdLocalBucket::RefreshObjRef", OdCSLBucketIndex, database);
        // The collection and the service's cast are guarded by the database's index section.
        OdIndexLeafService* leaves =
            finding && file && database ? ExtentLeafServiceOf(spec->service) : nullptr;
        if (leaves) {
            // Collected under the index section, kept under the data file's lock below.
            extentLeafCollected.Begin(file, changes, resource);
            int32_t delivered = 0;
            rc = leaves->SearchKeyInLeaf(spec, &key.stream, ref, nodes, &OdExtentLeafEntries::Sink,
                                         &extentLeafCollected, delivered);
            extentLeafCollected.End();
            if (rc == 0 && delivered > 0) {
                OdAutoSync sync(dataFile->GetMtObj());
                // An entry this bucket entered or removed meanwhile leaves them stale.
                if (extentEntryChanges == extentChanges) extentLeaf.Take(extentLeafCollected);
            }
            extentLeafCollected.Clear();
        } else {
            rc = spec->service->SearchKey(spec, &key.stream, ref);
        }
    }
    lastLookUpFound.store(rc == 0, std::memory_order_relaxed);
    if (rc == kNotFound) rc = kDeletedOrNotStored;
    return MapOperational(rc);
}

OdIndexLeafService* OdLocalBucket::ExtentLeafServiceOf(OdIndexService* service) {
    if (service != extentLeafOf) {
        extentLeafService = dynamic_cast<OdIndexLeafService*>(service);
        extentLeafOf = service;
    }
    return extentLeafService;
}

int OdLocalBucket::InsertIndex(short id, uint32_t keyLength, void* key, uint32_t dataLength,
                               void* data) {
    OdSimpleIndexDataStream keys(0, key, keyLength);
    OdSimpleIndexDataStream values(0, data, dataLength);
    return InsertIndex(id, keys, values);
}

int OdLocalBucket::DeleteIndex(short id, uint32_t keyLength, void* key, uint32_t dataLength,
                               void* data) {
    OdSimpleIndexDataStream keys(0, key, keyLength);
    OdSimpleIndexDataStream values(0, data, dataLength);
    return DeleteIndex(id, &keys, values);
}

int OdLocalBucket::InsertIndex(short id, OdIndexDataStream& keys, OdIndexDataStream& data) {
    if (!IsIndexOpened(id)) return OdERR_NO_INDEX;
    if ((RunningMode() & OdRUN_UPDATE) && !(GetIndexState(id) & OdINDEX_STATE_REBUILD)) return 0;
    OdIndexSpec* spec = GetIdxSpecs(id, 1);
    if (!spec || !spec->service) return OdERR_INDEX_SPEC;
    if (id == 0 || id == OdEXTENT_INDEX) DropExtentEntries();
    return MapOperational(spec->service->InsertData(spec, &keys, &data));
}

int OdLocalBucket::DeleteIndex(short id, OdIndexDataStream* keys, OdIndexDataStream& data) {
    if (!IsIndexOpened(id)) return OdERR_NO_INDEX;
    // During an index update only what the update rebuilds is maintained; the extent tells.
    if ((RunningMode() & OdRUN_UPDATE) && !(GetIndexState(OdEXTENT_INDEX) & OdINDEX_STATE_REBUILD))
        return 0;
    OdIndexSpec* spec = GetIdxSpecs(id, 1);
    if (!spec || !spec->service) return OdERR_INDEX_SPEC;
    if (id == 0 || id == OdEXTENT_INDEX) DropExtentEntries();
    return MapOperational(spec->service->DeleteData(spec, keys, &data));
}

// ---- look-ups ----

OdIndexMP* OdLocalBucket::FindIdxEntry(short id) {
    if (id == OdEXTENT_INDEX) id = 0;
    const auto position = static_cast<uint32_t>(static_cast<uint16_t>(id));
    if (id == 0 || position >= idxSpecs.GetCount()) return nullptr;
    OdMetaPersClass* cls = PersClassOf(classHandle);
    if (!cls) return nullptr;
    for (long i = static_cast<long>(cls->GetNumIndexMPs()) - 1; i >= 0; --i) {
        OdIndexMP* path = nullptr;
        if (cls->GetIndexMP(path, i) == 0 && path && path->logicalIndexId == id) return path;
    }
    return nullptr;
}

int OdLocalBucket::GetLogicalIndexId(const OdString& indexName, const OdString& serviceName,
                                     short& id) {
    id = OdIDXMP_NO_INDEX;
    const char* formed = indexName.StrGet();
    const char* remainder = formed && std::strlen(formed) > 6 ? formed + 6 : "";
    OdMetaPersClass* cls = PersClassOf(classHandle);
    const uint16_t own = ClassNumberOfHandle(classHandle);
    OdIndexMP* path = nullptr;
    for (long i = 0; cls && cls->GetIndexMP(path, i) == 0; ++i) {
        if (!path) continue;
        const char* name = path->GetIndexName().StrGet();
        if (std::strcmp(name ? name : "", remainder) != 0) continue;
        if (ClassNumberOfHandle(path->ownerHandle) != own) continue;
        if (!(path->GetServiceName() == serviceName)) continue;
        id = path->logicalIndexId;
        break;
    }
    return id == OdIDXMP_NO_INDEX ? OdERR_NO_INDEX : 0;
}

short OdLocalBucket::GetMaxKeyLength(short id) {
    short length = static_cast<short>(OdINDEX_MAX_KEY_LENGTH);
    OdIndexService* service = GetIndexService(id);
    if (!service) return length;
    OdIndexStatus* status = nullptr;
    if (service->GetStatus(nullptr, static_cast<short>(OdINDEX_STATUS_SERVICE), status,
                           nullptr) == 0 &&
        status) {
        if (auto* information = dynamic_cast<OdIndexInformation*>(status))
            length = static_cast<short>(information->maxKeyLength);
    }
    delete status;
    return length;
}

int OdLocalBucket::EvaluateIndex(short id, char typeId, unsigned short& compareFlags,
                                 void* value, char valueLength, unsigned long count,
                                 OdIdxBounds* bounds, float& estimate) {
    if (id == OdIDXMP_NO_INDEX) {
        OdTypeMgr* types = database ? database->GetTypeMgr() : nullptr;
        if (types) {
            estimate = static_cast<float>(
                types->EvalAndBound(typeId, nullptr, compareFlags, value,
                                    static_cast<uint8_t>(valueLength),
                                    static_cast<uint32_t>(count), bounds));
        }
        if (bounds) {
            if (bounds->lowerOp == 0) bounds->lowerOp = compareFlags & ~kCompareLowerOpen;
            if (bounds->upperOp == 0) bounds->upperOp = compareFlags & ~kCompareUpperOpen;
        }
        return MapOperational(0);
    }
    OdIndexSpec* spec = nullptr;
    int rc = OpenSpecFor(id, spec);
    if (rc != 0) return rc;
    OdZIVEvalIndexSpec evaluation;
    evaluation.typeId = static_cast<uint8_t>(typeId);
    evaluation.compareFlags = compareFlags;
    evaluation.value = value;
    evaluation.valueLength = static_cast<uint8_t>(valueLength);
    evaluation.count = static_cast<int32_t>(count);
    evaluation.bounds = bounds;
    rc = spec->service->EvaluateIndex(spec, &evaluation, estimate);
    compareFlags = evaluation.compareFlags;
    return MapOperational(rc);
}

// ---- the current transaction ----

int OdLocalBucket::JoinIndexServices() {
    OdTransactionResource* resource = database ? database->CurrentTransactionResource() : nullptr;
    int rc = 0;
    for (uint32_t i = 0; rc == 0 && i < idxSpecs.GetCount(); ++i) {
        OdIndexSpec* spec = idxSpecs.At(i);
        if (IsValidSpec(spec) && spec->service && resource)
            rc = resource->AddIndexService(spec->service);
    }
    return rc;
}

int OdLocalBucket::LeaveIndexServices() {
    OdTransactionResource* resource = database ? database->CurrentTransactionResource() : nullptr;
    int rc = 0;
    for (uint32_t i = 0; rc == 0 && i < idxSpecs.GetCount(); ++i) {
        OdIndexSpec* spec = GetIdxSpecs(static_cast<short>(i), 1);
        if (spec && spec->service && resource) rc = resource->RemoveIndexService(spec->service);
    }
    return rc;
}
