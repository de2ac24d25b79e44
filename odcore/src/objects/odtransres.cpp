// Transaction resources: the queues and nesting of the base, the level steps of the batch and
// shadow kinds, the database's own storage, the index-service and update-operation lists of a
// shadow resource, and the class check of references read from buffers.
#include <odcore/odtransres.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odcallback.h>
#include <odcore/odchecker.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odconnect.h>
#include <odcore/odinit.h>
#include <odcore/odlockspec.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobject.h>
#include <odcore/odondemand.h>
#include <odcore/odptr2surr.h>

#include <odstore/transact.h>
#include <odbasics/memfile.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "odwritingsession.h"

namespace {

constexpr uint32_t kShadowListCapacity = 100;
constexpr int kNotImplemented = -2999;  // counts as success from an index service

bool IsServerBase(const OdBase* base) { return base && base->GetCommMode() == OdCM_CLIENT; }

// A probe that carries only an identity, to search the objects list by id.
OdObject* IdentityProbe(const OdObjId& id) {
    OdObjId copy = id;
    OdPtr2SurrTuple* tuple = nullptr;
    return new OdObject(nullptr, &copy, tuple);
}

// A level of the resource has ended (it was at levelBefore and is below it now), committed or
// not: the administration settles what waited on that level.
void ReportLevelEnd(OdTransactionResource* resource, int levelBefore, bool committed) {
    const int level = resource->GetLevel();
    if (levelBefore <= 0 || level < 0 || level >= levelBefore) return;
    OdBase* base = resource->GetBase();
    if (OdAdmin* admin = base ? base->GetAdmin() : nullptr)
        admin->TransactionLevelEnded(resource, level, committed);
}

}  // namespace

// ---- the resource writing its session -------------------------------------------------------

namespace {

thread_local const OdTransactionResource* writingSession = nullptr;

// Takes this very object off a store queue (another object of the same identity keeps its
// place): the queue is sorted by identity and the elements of one identity stand together, so
// only those around the one the search finds are looked at. 0, or the first failed removal.
int RemoveQueued(OdObjectSortList& queue, const OdObject* object) {
    uint32_t position = 0;
    if (queue.GetCount() == 0 || queue.Find(object, position) != 0) return 0;
    const OdObjId& id = object->GetObjId();
    auto sameIdentity = [&](uint32_t i) {
        const OdObject* at = queue.At(i);
        return at && at->GetObjId() == id;
    };
    uint32_t i = position;
    while (i > 0 && sameIdentity(i - 1)) --i;
    while (i < queue.GetCount() && sameIdentity(i)) {
        if (queue.At(i) != object) {
            ++i;
        } else if (const int rc = queue.RemoveAt(i); rc != 0) {
            return rc;
        }
    }
    return 0;
}

}  // namespace

const OdTransactionResource* OdWritingSession() { return writingSession; }

OdWritingSessionScope::OdWritingSessionScope(const OdTransactionResource* resource)
    : before(writingSession) {
    writingSession = resource;
}

OdWritingSessionScope::~OdWritingSessionScope() { writingSession = before; }

// ---- the database's own storage ----------------------------------------------------------------

OdResourceStorage::~OdResourceStorage() = default;

void OdResourceStorage::RestoreRecordAddress(OdObject*, uint32_t) {}

OdDatabaseStorage::OdDatabaseStorage(OdBase* base) : base(base) {}

int OdDatabaseStorage::BeginSession() {
    TransactionManager* files = base ? base->InternalTransaction() : nullptr;
    if (files) {
        // The manager answers the level it began; only a negative answer is a failure.
        const int level = files->Begin(0);
        if (level < 0) return level;
    }
    OdAdmin* admin = base ? base->GetAdmin() : nullptr;
    const int collect = admin ? admin->BeginSessionCollect() : 0;
    if (collect != 0 && files) files->Abort(0);
    return collect;
}

int OdDatabaseStorage::CommitSession() {
    TransactionManager* files = base ? base->InternalTransaction() : nullptr;
    OdAdmin* admin = base ? base->GetAdmin() : nullptr;
    // The manager answers the level that remains: a session inside an enclosing file level (a
    // dictionary's modify phase ends inside one) has committed into it. Only a negative answer
    // is a failure.
    const int committed = files ? files->Commit(0) : 0;
    if (committed < 0) {
        if (admin) admin->CancelSessionCollect();
        return committed;
    }
    return admin ? admin->EndSessionCollect() : 0;
}

void OdDatabaseStorage::AbortSession() {
    TransactionManager* files = base ? base->InternalTransaction() : nullptr;
    if (files) files->Abort(0);
    if (OdAdmin* admin = base ? base->GetAdmin() : nullptr) admin->CancelSessionCollect();
}

int OdDatabaseStorage::Store(OdObject* object) {
    OdMgr* mgr = base ? base->GetMgr() : nullptr;
    return mgr ? mgr->Store(object, OdFLAT) : OdERR_NOT_ASSIGNED;
}

int OdDatabaseStorage::Delete(OdRef& ref) {
    OdMgr* mgr = base ? base->GetMgr() : nullptr;
    return mgr ? mgr->Delete(ref, OdFLAT, base) : OdERR_NOT_ASSIGNED;
}

int OdDatabaseStorage::CommitBuffers(int level) {
    if (OdMgr* mgr = base ? base->GetMgr() : nullptr) mgr->CommitBuffers(static_cast<short>(level));
    return 0;
}

int OdDatabaseStorage::AbortBuffers(int level) {
    if (OdMgr* mgr = base ? base->GetMgr() : nullptr) mgr->AbortBuffers(static_cast<short>(level));
    return 0;
}

int OdDatabaseStorage::DeleteSessionTransaction(OdTransactionResource* resource) {
    OdAdmin* admin = base ? base->GetAdmin() : nullptr;
    return admin ? admin->DeleteSessionTransaction(resource) : 0;
}

int OdDatabaseStorage::CleanObjects(OdTransaction* transaction) {
    OdMgr* mgr = base ? base->GetMgr() : nullptr;
    return mgr ? mgr->CleanObjects(transaction) : 0;
}

void OdDatabaseStorage::RestoreRecordAddress(OdObject* object, uint32_t block) {
    if (OdMgr* mgr = base ? base->GetMgr() : nullptr) mgr->RestoreRecordAddress(object, block);
}

// ---- OdTransactionResource: life ---------------------------------------------------------------

OdTransactionResource::OdTransactionResource(OdBase* base, OdObjectSpace* space)
    : objectSpace(space ? space : new OdObjectSpace()) {
    database = base;
    objectSpace->AddRef();
}

OdTransaction* OdTransactionResource::EndingTransaction() const {
    if (transaction) return transaction;
    return OdTransaction::ResourceBeingRemoved() == this ? OdTransaction::WorkingTransaction()
                                                         : nullptr;
}

OdTransactionResource::~OdTransactionResource() {
    delete nested;
    nested = nullptr;
    delete lockSpec;
    lockSpec = nullptr;
    delete watchSpec;
    watchSpec = nullptr;
    // A level still open ends here without a commit.
    if (level > 0 && Database()) {
        const int open = level;
        level = 0;
        ReportLevelEnd(this, open, false);
    }
    if (transaction) transaction->RemoveResource(this, 0);
    transaction = nullptr;
    objectSpace->Release();
    objectSpace = nullptr;
    delete[] storeCounts;
    storeCounts = nullptr;
    level = -1;
}

OdTransactionResource* OdTransactionResource::MakeFromProps(OdBase* base,
                                                            const OdTransProps& props,
                                                            OdObjectSpace* space) {
    OdTransactionResource* resource = nullptr;
    if (props.useShadowIndexes == 0)
        resource = new (std::nothrow) OdBatchTransaction(base, space);
    else
        resource = new (std::nothrow) OdShadowTransaction(base, space);
    if (!resource) return nullptr;
    resource->refreshOnAbort = props.refreshOnAbort;
    resource->checkPoint = props.checkPoint;
    if (base) {
        resource->SetLockSpec(base->GetDefaultLock());
        resource->SetWatchSpec(base->GetDefaultWatch());
    }
    return resource;
}

OdPtr2Surr* OdTransactionResource::GetSurrs() const { return &objectSpace->map; }

OdTransactionResource* OdTransactionResource::Innermost() {
    OdTransactionResource* resource = this;
    while (resource->nested) resource = resource->nested;
    return resource;
}

int32_t OdTransactionResource::GetStoreCount(int levelNumber) const {
    if (!storeCounts || levelNumber < 1 || levelNumber > storeCountSize) return 0;
    return storeCounts[levelNumber - 1];
}

// ---- OdTransactionResource: settings -----------------------------------------------------------

int OdTransactionResource::SetRefreshOnAbort(unsigned short value) {
    if (level > 0) return OdERR_TRANS_LEVEL_OPEN;
    refreshOnAbort = value;
    return 0;
}

int OdTransactionResource::SetCheckPoint(unsigned short value) {
    if (level > 0) return OdERR_TRANS_LEVEL_OPEN;
    checkPoint = value;
    return 0;
}

int OdTransactionResource::SetLockSpec(const OdLockSpec* spec) {
    OdLockSpec* copy = spec ? new OdLockSpec(*spec) : nullptr;
    delete lockSpec;
    lockSpec = copy;
    return 0;
}

int OdTransactionResource::SetWatchSpec(const OdWatchSpec* spec) {
    OdWatchSpec* copy = spec ? new OdWatchSpec(*spec) : nullptr;
    delete watchSpec;
    watchSpec = copy;
    return 0;
}

// ---- OdTransactionResource: queues -------------------------------------------------------------

int OdTransactionResource::StoreObject(OdObject* object) {
    OdTransactionResource* inner = Innermost();
    inner->refs.RemoveRef(OdRef(object->GetObjId(), 0, OdClassId()));
    uint32_t position = 0;
    const int found = inner->objects.Find(object, position);
    if (found != ODVA_ERR_INDEX) return found;
    // One search: the object goes where it answered, holding a count as the queue's elements do.
    object->Remember();
    const int rc = inner->objects.Insert(position, &object);
    if (rc != 0) object->Forget();
    return rc;
}

int OdTransactionResource::DeleteObject(OdObject* object) {
    OdTransactionResource* inner = Innermost();
    OdRef ref;
    object->GetRef(ref);
    uint32_t position = 0;
    if (inner->objects.Find(object, position) == 0) inner->objects.RemoveAt(position);
    return inner->refs.AddUnique(ref);
}

int OdTransactionResource::DeleteOnDemand(const OdOnDemand& reference) {
    OdTransactionResource* inner = Innermost();
    const OdRef ref = reference.GetRef();
    OdObject* probe = IdentityProbe(ref.GetObjId());
    uint32_t position = 0;
    if (inner->objects.Find(probe, position) == 0) inner->objects.RemoveAt(position);
    delete probe;
    return inner->refs.AddUnique(ref);
}

int OdTransactionResource::DeleteODMGObject(OdObject* object, int flag) {
    OdTransactionResource* inner = Innermost();
    OdRef ref(object->GetObjId(), 0, OdClassId());
    if (flag) {
        OdPtr2SurrTuple* tuple = nullptr;
        int status = 0;
        GetSurrs()->Search(object->GetObjId(), tuple, status);
        const OdClassId* classId =
            (tuple && tuple->classHandle) ? tuple->classHandle->GetDescId() : nullptr;
        if (!classId || *classId == OdNoClassId) return OdERR_NO_OBJECT_ENTRY;
        ref = *classId;
    }
    uint32_t position = 0;
    if (inner->objects.Find(object, position) == 0) inner->objects.RemoveAt(position);
    return flag ? inner->refs.AddUnique(ref) : 0;
}

int OdTransactionResource::RefreshObjects() {
    refreshOnAbort = 0;
    int rc = 0;
    while (objects.GetCount() > 0) {
        const uint32_t last = objects.GetCount() - 1;
        OdObject* object = objects.Fetch(last);
        rc = object->Refresh();
        objects.RemoveAt(last);
        object->Forget();
        if (rc < 0) break;
    }
    objects.ClearObjects();
    refreshOnAbort = 1;
    return rc < 0 ? rc : 0;
}

int OdTransactionResource::CountStore() {
    if (checkPoint == 0 || level < 1 || level > storeCountSize) return 0;
    ++storeCounts[level - 1];
    if (!nested && storeCounts[level - 1] >= checkPoint) {
        CheckPoint();
        return OdWARN_CHECKPOINT;
    }
    return 0;
}

int OdTransactionResource::HasQueuedObjects() const {
    for (const OdTransactionResource* r = this; r; r = r->nested)
        if (r->objects.GetCount() > 0 || r->refs.GetCount() > 0) return 1;
    return 0;
}

int OdTransactionResource::RemoveObject(OdObject* object) {
    for (OdTransactionResource* r = this; r; r = r->nested)
        if (const int rc = RemoveQueued(r->objects, object); rc != 0) return rc;
    return 0;
}

// ---- OdTransactionResource: nesting ------------------------------------------------------------

int OdTransactionResource::OpenNested() {
    OdTransProps props;
    props.useShadowIndexes = shadow;
    props.refreshOnAbort = refreshOnAbort;
    props.checkPoint = checkPoint;
    OdTransactionResource* inner = MakeFromProps(Database(), props, objectSpace);
    if (!inner) return OdERR_NO_TRANS_RESOURCE;
    inner->storage = storage;
    Innermost()->nested = inner;
    return 0;
}

int OdTransactionResource::MergeInnermost() {
    if (!nested) return 0;
    OdTransactionResource* parent = this;
    while (parent->nested->nested) parent = parent->nested;
    OdTransactionResource* inner = parent->nested;
    int rc = parent->objects.Merge(inner->objects);
    if (rc == 0) rc = parent->refs.Merge(inner->refs);
    parent->nested = nullptr;
    delete inner;
    return rc;
}

void OdTransactionResource::DropInnermost() {
    if (!nested) return;
    OdTransactionResource* parent = this;
    while (parent->nested->nested) parent = parent->nested;
    delete parent->nested;
    parent->nested = nullptr;
}

int OdTransactionResource::ReleaseOrRefresh() {
    OdTransactionResource* inner = Innermost();
    return inner->refreshOnAbort ? inner->RefreshObjects() : inner->objects.ClearObjects();
}

// ---- OdTransactionResource: level operations ---------------------------------------------------

bool OdTransactionResource::SiblingLevelOpen() const {
    if (!transaction) return false;
    const OdTransactionResourceList& all = transaction->GetResources();
    for (uint32_t i = 0; i < all.Count(); ++i) {
        OdTransactionResource* sibling = nullptr;
        if (all.GetAt(i, sibling) == 0 && sibling && sibling != this && sibling->GetLevel() > 0)
            return true;
    }
    return false;
}

int OdTransactionResource::Begin() {
    MTXChecker lock("OdTransactionResource::Begin", 1, Database());
    return BeginUnderLock();
}

int OdTransactionResource::BeginHeld(const OdBase* database) {
    if (Database() != database) return Begin();
    return BeginUnderLock();
}

int OdTransactionResource::BeginUnderLock() {
    committedOutermost = false;
    if (checkPoint != 0) {
        const int32_t size = level + 1;
        auto* counts = new int32_t[size];
        for (int32_t i = 0; i < size - 1; ++i)
            counts[i] = i < storeCountSize ? storeCounts[i] : 0;
        counts[size - 1] = 0;
        delete[] storeCounts;
        storeCounts = counts;
        storeCountSize = size;
    }
    return BeginLevel();
}

int OdTransactionResource::Prepare() {
    MTXChecker lock("OdTransactionResource::Prepare", 1, Database());
    return PrepareLevel();
}

int OdTransactionResource::Commit() {
    MTXChecker lock("OdTransactionResource::Commit", 1, Database());
    return CommitUnderLock();
}

int OdTransactionResource::CommitHeld(const OdBase* database) {
    if (Database() != database) return Commit();
    return CommitUnderLock();
}

int OdTransactionResource::CommitUnderLock() {
    if (level == 0 && committedOutermost && SiblingLevelOpen()) return 0;
    const int before = level;
    const int rc = CommitLevel();
    if (rc == 0) committedOutermost = true;
    ReportLevelEnd(this, before, rc >= 0);
    if (checkPoint != 0 && rc >= 0 && storeCounts) {
        if (rc == 0) {
            delete[] storeCounts;
            storeCounts = nullptr;
            storeCountSize = 0;
        } else if (rc < storeCountSize) {
            storeCounts[rc - 1] += storeCounts[rc];
        }
    }
    return rc;
}

int OdTransactionResource::Abort() {
    MTXChecker lock("OdTransactionResource::Abort", 1, Database());
    return AbortUnderLock();
}

int OdTransactionResource::AbortHeld(const OdBase* database) {
    if (Database() != database) return Abort();
    return AbortUnderLock();
}

int OdTransactionResource::AbortUnderLock() {
    if (level == 0 && committedOutermost && SiblingLevelOpen()) return 0;
    const int before = level;
    const int rc = AbortLevel();
    ReportLevelEnd(this, before, false);
    if (checkPoint != 0 && rc == 0) {
        delete[] storeCounts;
        storeCounts = nullptr;
        storeCountSize = 0;
    }
    return rc;
}

int OdTransactionResource::CheckPoint() {
    MTXChecker lock("OdTransactionResource::CheckPoint", 1, Database());
    const int rc = CheckPointLevel();
    if (rc > 0 && checkPoint != 0 && rc <= storeCountSize) storeCounts[rc - 1] = 0;
    return rc;
}

int OdTransactionResource::CheckPointLevel() {
    const int before = level;
    const int rc = CommitLevel();
    ReportLevelEnd(this, before, rc >= 0);
    return rc < 0 ? rc : BeginLevel();
}

// ---- OdBatchTransaction ------------------------------------------------------------------------

OdBatchTransaction::OdBatchTransaction(OdBase* base, OdObjectSpace* space)
    : OdTransactionResource(base, space) {
    shadow = 0;
    OdRoot* root = *OdRoot::RootCell();
    OdConfigStore* config = root ? root->GetConfig() : nullptr;
    if (!config) return;
    unsigned short reverse = 0;
    int rc = -1;
    if (base) {
        const OdString section[3] = {OdString("databases"), base->GetLogicalName(), OdString()};
        rc = config->Get(OdString("reverseStoreOrder"), reverse, section);
    }
    if (rc != 0) config->Get(OdString("reverseStoreOrder"), reverse);
    objects.SetDescending(reverse != 0);
}

OdBatchTransaction::~OdBatchTransaction() { Clean(); }

int OdBatchTransaction::Clean() {
    OdBase* base = Database();
    if (!base || IsServerBase(base)) return 0;
    OdDatabaseStorage own(base);
    OdResourceStorage& store = storage ? *storage : own;
    int rc = 0;
    if (transaction) rc = store.DeleteSessionTransaction(this);
    if (OdTransaction* owner = EndingTransaction(); cleanUp && owner) {
        const int cleaned = store.CleanObjects(owner);
        if (rc == 0) rc = cleaned;
    }
    return rc;
}

int OdBatchTransaction::BeginLevel() {
    ++level;
    if (level > 1) {
        if (const int rc = OpenNested(); rc != 0) {
            --level;
            return rc;
        }
    }
    return level;
}

int OdBatchTransaction::CommitLevel() {
    if (level == 0) return OdERR_NO_TRANS_LEVEL;
    OdBase* base = Database();
    if (!base) return OdERR_BASE_GONE;
    --level;
    if (level > 0) return MergeInnermost();
    // The outermost commit writes everything in one session. Until the session has committed,
    // the queues stay as they are and the level stays open: a failed write loses nothing, and
    // the next commit writes them again (or an abort drops them).
    OdDatabaseStorage own(base);
    OdResourceStorage& store = storage ? *storage : own;
    int rc = store.BeginSession();
    if (rc != 0) {
        level = 1;
        return rc;
    }
    // The database's own storage writes each object in the session's file transaction, which
    // a failure takes back as a whole (see OdMgr::BeginFrame).
    const OdWritingSessionScope writing(&store == &own ? this : nullptr);
    for (uint32_t i = 0; i < refs.GetCount() && rc == 0; ++i) {
        OdRef ref;
        refs.At(i, ref);
        rc = store.Delete(ref);
    }
    // The record addresses the objects had: a session that does not commit takes its records
    // back, and the objects must not name them afterwards.
    std::vector<std::pair<OdObject*, uint32_t>> written;
    for (uint32_t i = objects.GetCount(); i-- > 0 && rc == 0;) {
        OdObject* object = objects.At(i);
        const uint32_t before = object ? object->GetObjId().GetBlock() : 0;
        rc = store.Store(object);
        if (rc == 0 && object) written.emplace_back(object, before);
    }
    auto takeBack = [&] {
        for (const auto& [object, block] : written) store.RestoreRecordAddress(object, block);
        level = 1;
    };
    if (rc != 0) {
        store.AbortSession();
        takeBack();
        return rc;
    }
    if ((rc = store.CommitSession()) != 0) {
        takeBack();
        return rc;
    }
    refs.Clear();
    objects.ClearObjects();
    return 0;
}

int OdBatchTransaction::AbortLevel() {
    if (level == 0) return OdERR_NO_TRANS_LEVEL;
    --level;
    const int rc = ReleaseOrRefresh();
    if (rc >= 0) Innermost()->GetRefs().Clear();
    if (level > 0) DropInnermost();
    return rc < 0 ? rc : level;
}

// ---- OdShadowTransaction -----------------------------------------------------------------------

OdShadowTransaction::OdShadowTransaction(OdBase* base, OdObjectSpace* space)
    : OdTransactionResource(base, space) {
    shadow = 1;
    if (IsServerBase(base)) return;
    updateOps = new OdUpdateOpList(kShadowListCapacity);
    indexServices = new OdTransIndexServiceList(kShadowListCapacity);
}

OdShadowTransaction::~OdShadowTransaction() {
    Clean();
    delete updateOps;
    updateOps = nullptr;
    delete indexServices;
    indexServices = nullptr;
}

int OdShadowTransaction::StoreObject(OdObject* object) {
    if (refreshOnAbort) OdTransactionResource::StoreObject(object);
    return OdWARN_SHADOW_TRANS;
}

int OdShadowTransaction::DeleteObject(OdObject*) { return OdWARN_SHADOW_TRANS; }

int OdShadowTransaction::DeleteOnDemand(const OdOnDemand&) { return OdWARN_SHADOW_TRANS; }

int OdShadowTransaction::Clean() {
    OdBase* base = Database();
    if (IsServerBase(base)) return 0;
    int rc = indexServices ? indexServices->DeleteTransaction(this) : 0;
    if (OdTransaction* owner = EndingTransaction(); cleanUp && owner && base) {
        OdDatabaseStorage own(base);
        OdResourceStorage& store = storage ? *storage : own;
        const int cleaned = store.CleanObjects(owner);
        if (rc == 0) rc = cleaned;
    }
    return rc;
}

int OdShadowTransaction::AddIndexService(OdTransactionalService* service) {
    return indexServices ? indexServices->Add(service) : 0;
}

int OdShadowTransaction::RemoveIndexService(OdTransactionalService* service) {
    return indexServices ? indexServices->Remove(service) : 0;
}

int OdShadowTransaction::BeginLevel() {
    OdBase* base = Database();
    if (!base) return OdERR_BASE_GONE;
    if (refreshOnAbort && level > 0) {
        if (const int rc = OpenNested(); rc != 0) return rc;
    }
    if (IsServerBase(base)) {
        OdBaseConnection* connection = base->GetConnection();
        const int rc = connection ? connection->BeginLevel(this) : OdERR_NOT_CONNECTED;
        if (rc < 0) {
            if (refreshOnAbort && level > 0) DropInnermost();
            return rc;
        }
        level = rc;  // the server's level is the resource's
        return level;
    }
    return ++level;
}

int OdShadowTransaction::CommitLevel() {
    if (level == 0) return OdERR_NO_TRANS_LEVEL;
    OdBase* base = Database();
    if (!base) return OdERR_BASE_GONE;
    if (refreshOnAbort && level > 1) MergeInnermost();
    OdDatabaseStorage own(base);
    OdResourceStorage& store = storage ? *storage : own;
    if (IsServerBase(base)) {
        OdBaseConnection* connection = base->GetConnection();
        const int answer = connection ? connection->CommitLevel(this) : OdERR_NOT_CONNECTED;
        if (answer < 0) {
            --level;
            return answer;
        }
        level = answer;
        store.CommitBuffers(level);
        if (level == 0 && refreshOnAbort) objects.ClearObjects();
        return level;
    }
    --level;
    int rc = 0;
    if (level == 0) rc = store.BeginSession();
    const int services = rc != 0 ? 0 : (indexServices ? indexServices->CommitTransaction(this) : 0);
    const int operations = rc != 0 ? 0 : (updateOps ? updateOps->Commit(level) : 0);
    if (rc != 0 || services < 0 || operations < 0) {
        if (indexServices) indexServices->AbortTransaction(this);
        if (updateOps) updateOps->Abort(level);
        store.AbortBuffers(level);
        if (level == 0 && rc == 0) store.AbortSession();
        if (rc != 0) return rc;
        return services != 0 ? services : operations;
    }
    if (level == 0) {
        if ((rc = store.CommitSession()) != 0) return base->MapOperationalErrorCodes(rc);
        if (refreshOnAbort) objects.ClearObjects();
    }
    return level;
}

int OdShadowTransaction::AbortLevel() {
    if (level == 0) return OdERR_NO_TRANS_LEVEL;
    OdBase* base = Database();
    if (!base) return OdERR_BASE_GONE;
    OdDatabaseStorage own(base);
    OdResourceStorage& store = storage ? *storage : own;
    if (IsServerBase(base)) {
        OdBaseConnection* connection = base->GetConnection();
        const int answer = connection ? connection->AbortLevel(this) : OdERR_NOT_CONNECTED;
        if (answer < 0) {
            --level;
            return answer;
        }
        level = answer;
        store.AbortBuffers(level);
    } else {
        --level;
        if (indexServices) indexServices->AbortTransaction(this);
        if (updateOps) updateOps->Abort(level);
        store.AbortBuffers(level);
    }
    if (refreshOnAbort) {
        Innermost()->RefreshObjects();
        if (level > 0) DropInnermost();
    }
    return level;
}

// ---- OdTransIndexServiceList -------------------------------------------------------------------

OdTransactionalService::~OdTransactionalService() = default;

OdTransIndexServiceList::OdTransIndexServiceList(uint32_t capacity)
    : SortList(sizeof(OdTransactionalService*), OdCompareAddresses, capacity) {}

OdTransIndexServiceList::~OdTransIndexServiceList() = default;

bool OdTransIndexServiceList::Contains(OdTransactionalService* service) {
    uint32_t position = 0;
    return Search(&service, &position, nullptr) == 0;
}

OdTransactionalService* OdTransIndexServiceList::At(uint32_t position) const {
    OdTransactionalService* service = nullptr;
    return Get(position, &service) == 0 ? service : nullptr;
}

int OdTransIndexServiceList::Add(OdTransactionalService* service) {
    if (!service || !service->HasTransactions()) return 0;
    uint32_t position = 0;
    if (Search(&service, &position, nullptr) == 0) return 0;
    return SortedInsert(&service, &position, 0, 1);
}

int OdTransIndexServiceList::Remove(OdTransactionalService* service) {
    if (!service || !service->HasTransactions()) return 0;
    uint32_t position = 0;
    if (Search(&service, &position, nullptr) != 0) return 0;
    return Delete(position, 1);
}

int OdTransIndexServiceList::CallAll(Call call, OdTransactionResource* resource) {
    int first = 0;
    for (uint32_t i = 0; i < GetCount(); ++i) {
        OdTransactionalService* service = At(i);
        if (!service) continue;
        int rc = 0;
        switch (call) {
        case Call::Commit: rc = service->CommitTransaction(resource); break;
        case Call::Abort: rc = service->AbortTransaction(resource); break;
        case Call::Delete: rc = service->DeleteTransaction(resource); break;
        }
        if (rc == kNotImplemented) rc = 0;
        if (first == 0) first = rc;
    }
    return first;
}

int OdTransIndexServiceList::CommitTransaction(OdTransactionResource* resource) {
    return CallAll(Call::Commit, resource);
}

int OdTransIndexServiceList::AbortTransaction(OdTransactionResource* resource) {
    return CallAll(Call::Abort, resource);
}

int OdTransIndexServiceList::DeleteTransaction(OdTransactionResource* resource) {
    return CallAll(Call::Delete, resource);
}

// ---- OdUpdateOpList ----------------------------------------------------------------------------

OdUpdateOp::~OdUpdateOp() = default;

OdUpdateOpList::OdUpdateOpList(uint32_t capacity)
    : OdLList(sizeof(OdUpdateOp*), capacity, nullptr) {}

OdUpdateOpList::~OdUpdateOpList() = default;

int OdUpdateOpList::Append(OdUpdateOp* operation) {
    if (!operation) return ODVA_ERR_INDEX;
    return Insert(GetCount(), &operation);
}

OdUpdateOp* OdUpdateOpList::At(uint32_t position) const {
    OdUpdateOp* operation = nullptr;
    return Get(position, &operation) == 0 ? operation : nullptr;
}

void OdUpdateOpList::DestroyAt(uint32_t position) {
    delete At(position);
    Delete(position, 1);
}

namespace {

uint64_t KeyOf(const OdUpdateOp& operation) {
    const OdObjId& id = operation.reference.GetObjId();
    return (uint64_t{id.GetHigh()} << 32) | id.GetLow();
}

}  // namespace

// The operation at a position read straight from the list's storage, which holds the elements
// one after the other from the first (a memory file is one contiguous block): what At answers,
// without the copy through the list's Get.
OdUpdateOp* OdUpdateOpList::StoredAt(uint32_t position) const {
    if (position >= count) return nullptr;
    const unsigned char* first = storage ? storage->GetSegment(0) : nullptr;
    if (!first) return At(position);
    OdUpdateOp* operation = nullptr;
    std::memcpy(&operation, first + (std::size_t{head} + position) * sizeof(OdUpdateOp*),
                sizeof operation);
    return operation;
}

void OdUpdateOpList::RemoveSuperseded() {
    if (superseded.empty()) return;
    std::sort(superseded.begin(), superseded.end());
    const uint32_t count = GetCount();
    uint32_t kept = superseded.front();
    std::size_t next = 0;
    for (uint32_t i = kept; i < count; ++i) {
        OdUpdateOp* operation = At(i);
        if (next < superseded.size() && superseded[next] == i) {
            ++next;
            delete operation;
            continue;
        }
        if (kept != i) Update(kept, &operation);
        ++kept;
    }
    for (uint32_t i = count; i-- > kept;) Delete(i, 0);
}

// Emptying a hash set clears all its buckets: after a pass over many objects the set is let go,
// so that the many short passes after it do not each clear that many buckets. The outermost
// commit's list is kept for the next one unless it grew past a large transaction's size.
void OdUpdateOpList::ReleaseLargeSet() {
    constexpr std::size_t kKeptBuckets = 1024;
    constexpr std::size_t kKeptWalked = 16384;
    if (met.bucket_count() > kKeptBuckets) std::unordered_set<uint64_t>().swap(met);
    if (walked.capacity() > kKeptWalked) std::vector<std::pair<uint64_t, uint32_t>>().swap(walked);
}

void OdUpdateOpList::DropRun() {
    if (runLevel == 0 && runIndex.empty()) return;
    runIndex.clear();
    runStart = runEnd = 0;
    runLevel = 0;
}

void OdUpdateOpList::IndexRun(uint32_t start, uint32_t from, int32_t level) {
    const uint32_t count = GetCount();
    for (uint32_t i = from; i < count; ++i) {
        OdUpdateOp* operation = At(i);
        if (!operation || operation->level != level) {
            DropRun();
            return;
        }
        runIndex[KeyOf(*operation)] = i;
    }
    if (start == count) {
        DropRun();
        return;
    }
    runStart = start;
    runEnd = count;
    runLevel = level;
}

int OdUpdateOpList::Commit(int32_t toLevel) {
    int status = 0;
    int32_t stopLevel = toLevel;
    bool widened = false;
    bool throughRun = false;
    // Superseded operations are marked here and taken out in one pass afterwards: destroying
    // each where it stands moved the rest of the queue every time.
    if (!met.empty()) met.clear();
    superseded.clear();
    const uint32_t count = GetCount();
    const bool runUsable = toLevel > 0 && runLevel == toLevel && runEnd <= count;
    uint32_t walkStart = 0;  // the first position walked
    // The outermost commit performs nothing in its walk: the superseded operations are found
    // by sorting the walked ones by object, newest first, instead of through the hash set (a
    // node and the set's growth for each operation of the transaction).
    const bool sortWalk = toLevel == 0;
    // The first operation walked meets nobody: its object goes into the set only when a second
    // one is walked or the run is taken, so that a level of one operation (each store's own)
    // makes no node of the set.
    bool firstHeld = false;
    uint64_t firstKey = 0;
    const auto holdFirstInSet = [&] {
        if (firstHeld) met.insert(firstKey);
        firstHeld = false;
    };
    const auto meet = [&](uint64_t key) {
        if (!firstHeld && met.empty()) {
            firstHeld = true;
            firstKey = key;
            return true;
        }
        holdFirstInSet();
        return met.insert(key).second;
    };
    if (sortWalk) {
        walkStart = count;
        while (walkStart > 0) {
            const OdUpdateOp* operation = StoredAt(walkStart - 1);
            if (!operation || operation->level <= stopLevel) break;
            --walkStart;
        }
        walked.clear();
        walked.reserve(count - walkStart);
        // Objects stored in the order of their ids (a batch of new objects) give keys that rise
        // with the position: no two operations on one object, nothing to sort.
        bool rising = true;
        for (uint32_t i = walkStart; i < count; ++i) {
            const uint64_t key = KeyOf(*StoredAt(i));
            if (!walked.empty() && key <= walked.back().first) rising = false;
            walked.emplace_back(key, i);
        }
        if (!rising) {
            std::sort(walked.begin(), walked.end(), [](const auto& a, const auto& b) {
                return a.first != b.first ? a.first < b.first : a.second > b.second;
            });
            for (std::size_t j = 1; j < walked.size(); ++j)
                if (walked[j].first == walked[j - 1].first) superseded.push_back(walked[j].second);
        }
    }
    for (uint32_t i = sortWalk ? 0 : count; i-- > 0;) {
        if (runUsable && widened && i + 1 == runEnd) {
            // The run stands at the level itself: the widened walk takes all of it and stops in
            // front of it unless the operation there stands above the stop level. Its
            // operations are on distinct objects and need no Perform, so the superseded ones are
            // exactly those on objects met already.
            OdUpdateOp* before = runStart > 0 ? StoredAt(runStart - 1) : nullptr;
            if (!before || before->level <= stopLevel) {
                holdFirstInSet();
                for (uint64_t key : met) {
                    const auto found = runIndex.find(key);
                    if (found != runIndex.end()) superseded.push_back(found->second);
                }
                throughRun = true;
                walkStart = runStart;
                break;
            }
        }
        OdUpdateOp* operation = StoredAt(i);  // in place, as the outermost commit reads them
        if (!operation || operation->level <= stopLevel) {
            walkStart = i + 1;
            break;
        }
        if (!meet(KeyOf(*operation))) {
            // A newer operation on the same object was met already: this one is superseded.
            superseded.push_back(i);
            continue;
        }
        if (toLevel > 0 && operation->level > toLevel) {
            int rc = operation->Perform(toLevel);
            if (rc == OdWARN_VERSION_AT_LEVEL) {
                if (!widened) {
                    widened = true;
                    --stopLevel;
                }
                rc = 0;
            }
            if (rc != 0) status = rc;
        }
    }
    const uint32_t firstMoved =
        superseded.empty() ? count : *std::min_element(superseded.begin(), superseded.end());
    RemoveSuperseded();
    if (toLevel > 0) {
        // After the pass the walked operations are on distinct objects: a widened walk leaves
        // them as the run of the level; a run the walk kept out of stays as it was.
        if (throughRun) {
            IndexRun(runStart, std::min(firstMoved, runEnd), toLevel);
        } else if (walkStart < runEnd) {
            DropRun();
            if (widened) IndexRun(walkStart, walkStart, toLevel);
        } else if (widened && runLevel == 0) {
            IndexRun(walkStart, walkStart, toLevel);
        }
    }
    if (toLevel == 0) {
        bool performing = true;
        for (uint32_t i = 0; i < GetCount(); ++i) {
            OdUpdateOp* operation = StoredAt(i);
            if (performing && operation) {
                const int rc = operation->Perform(0);
                if (rc != 0) {
                    status = rc;
                    performing = false;
                }
            }
            delete operation;
        }
        Clear();
        DropRun();
    }
    ReleaseLargeSet();
    handled.Clear();
    return status;
}

void OdUpdateOpList::Abort(int32_t toLevel) {
    // The objects met are kept in a hash set, as in Commit: a sorted list moved its tail at
    // every insertion.
    if (!met.empty()) met.clear();
    for (uint32_t i = GetCount(); i-- > 0;) {
        OdUpdateOp* operation = At(i);
        if (!operation || operation->level <= toLevel) break;
        if (met.insert(KeyOf(*operation)).second) operation->Abort(toLevel);
        delete operation;
        if (toLevel != 0) Delete(i, 1);
        if (i < runEnd) DropRun();
    }
    if (toLevel == 0) {
        Clear();
        DropRun();
    }
    ReleaseLargeSet();
    handled.Clear();
}

// ---- OdCheckRefClass ---------------------------------------------------------------------------

namespace {

// Whether a class with that number is among the classes derived from the class, at any depth.
// Each class is visited once, so that damaged derived lists that loop end the walk.
bool IsDerivedFrom(OdMetaClass* base, uint16_t classNumber, std::vector<OdMetaClass*>& visited) {
    if (!base || std::find(visited.begin(), visited.end(), base) != visited.end()) return false;
    visited.push_back(base);
    for (OdMetaTypeHandle* handle : base->GetDerived()) {
        if (!handle) continue;
        const OdClassId* id = handle->GetDescId();
        if (id && id->GetClass() == classNumber) return true;
        int err = 0;
        OdMetaType* desc = handle->GetClassPtr(err, 1);
        OdMetaClass* derived = desc ? desc->AsMetaClass() : nullptr;
        if (IsDerivedFrom(derived, classNumber, visited)) return true;
    }
    return false;
}

}  // namespace

int OdCheckRefClass(OdClassDict* dictionary, const OdRef& reference, OdMetaClass* expected) {
    const OdObjId& id = reference.GetObjId();
    const uint16_t classNumber = reference.GetClassId().GetClass();
    if ((id.GetLow() == 0 && id.GetHigh() == 0) || classNumber == 0) return 0;
    const OdClassId expectedId = expected ? expected->GetDescId() : OdNoClassId;
    if (classNumber == expectedId.GetClass()) return 0;
    if (!expected || !expected->UserClassDesc()) return 0;
    if (!dictionary) return OdERR_NOT_ASSIGNED;
    OdMetaType* found = nullptr;
    OdClassId lookup(classNumber, 0);
    if (const int rc = dictionary->LinkLookup(found, lookup, OdString(), 0); rc != 0) return rc;
    std::vector<OdMetaClass*> visited;
    return IsDerivedFrom(expected, classNumber, visited) ? 0 : OdERR_NOT_DERIVED;
}
