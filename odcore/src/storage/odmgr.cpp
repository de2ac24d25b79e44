// The object manager: the bucket map with its one-entry cache, opening buckets on first use, the
// buffer cache and its forwarders, the critical sections, and the forwarding of lock and watch
// requests and collect phases to the administration object.
#include <odcore/odmgr.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odcache.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odexcept.h>
#include <odcore/odnote.h>
#include <odcore/odobjmgr.h>
#include <odcore/odondemand.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>

#include <odsys/odthreadmgr.h>

#include <utility>

#include "odkeptbucket_p.h"

std::atomic<uint64_t> odbucketmap::mapMark{1};

namespace {

// Critical sections of the database's thread manager.
constexpr uint32_t kManagerSection = 11;  // OdCSOdMgr
constexpr uint32_t kMapSection = 17;      // OdCSBucketMap

// Failures of opening a bucket that GetBucket passes on: the dictionary's time mark differs
// from the application's, a sub-schema could not be opened, an index service could not be
// loaded; and a class the user may not read (a client's bucket the server does not hand out).
// Every other failure is reported as "no bucket".
bool PassedOn(int code) {
    return code == -2073 || code == -2807 || code == -5109 || code == -2310;
}

// The process-wide callback manager is made by the first object manager and destroyed by the
// last; managers of different databases live on different threads.
std::mutex& CallbackUsers() {
    static std::mutex users;
    return users;
}

// The transaction of the database whose identity is owner, or null.
OdTransaction* TransactionOfOwner(OdBase* base, uint32_t owner) {
    if (!base || owner == 0) return nullptr;
    OdTransaction* current = base->CurrentTransaction();
    if (current && current->GetIdentity() == owner) return current;
    OdTransactionResource* resource = nullptr;
    for (int i = 0; base->GetTransactionResource(resource, i) == 0 && resource; ++i) {
        OdTransaction* transaction = resource->GetTransaction();
        if (transaction && transaction->GetIdentity() == owner) return transaction;
    }
    return nullptr;
}

// The notes of one database's objects, from its descriptors to its exception object.
class NoteDelivery : public OdWatchNoteSink {
public:
    explicit NoteDelivery(OdMgr* manager) : manager(manager) {}
    int Watch(uint32_t owner, const OdRef& object, const OdRef& origin, uint16_t kind,
              OdDepthMode depth, uint16_t lockMode, const OdWatchSpec& spec,
              const void* objectData) override {
        OdBase* base = manager->GetDatabase();
        OdExcept* except = base ? base->GetExcept() : nullptr;
        if (!except) return 0;
        OdTransaction* watcher = TransactionOfOwner(base, owner);
        OdOnDemand objectRef(object, base, watcher);
        OdOnDemand originRef(origin, base, watcher);
        OdObjectNote note(&objectRef, &originRef, kind, depth, lockMode);
        OdWatchSpec request(spec);
        // Kind 3 carries the record image the store wrote.
        auto* image = static_cast<OdPersClassBuffer*>(const_cast<void*>(objectData));
        return except->Watch(watcher, &note, &request, kind == 3 ? image : nullptr);
    }

private:
    OdMgr* manager;
};

}  // namespace

// ---- OdClassIdSortedMap ----

OdClassIdSortedMap::OdClassIdSortedMap(int capacity)
    : entries(static_cast<uint16_t>(sizeof(Entry)), capacity, nullptr) {
    entries.SetCompareFunction(&OdClassIdSortedMap::CompareKeys);
    cache.key = OdClassId(kNoClass, 0);
    previous.key = OdClassId(kNoClass, 0);
}

OdClassIdSortedMap::~OdClassIdSortedMap() = default;

int OdClassIdSortedMap::CompareKeys(const OdVArray*, const void* key, const void* element) {
    const OdClassId& a = *static_cast<const OdClassId*>(key);
    const OdClassId& b = static_cast<const Entry*>(element)->key;
    if (a.GetClass() != b.GetClass()) return a.GetClass() < b.GetClass() ? -1 : 1;
    if (a.GetVersion() != b.GetVersion()) return a.GetVersion() < b.GetVersion() ? -1 : 1;
    return 0;
}

namespace {
// A class identity as one number in CompareKeys' order: the class number, then the version.
uint32_t ClassIdRank(const OdClassId& id) {
    return (uint32_t{id.GetClass()} << 16) | id.GetVersion();
}
}  // namespace

// The entries lie side by side in the list's buffer: the search reads them in place with the
// keys compared as numbers, where the list's search made a call of the element look-up and of
// the compare function for each step (a bucket look-up whose cache missed paid about a hundred
// instructions for it). The list holds no duplicates, so the position is the found entry's or
// the lower bound, as the list's search gives it.
int OdClassIdSortedMap::Search(const OdClassId& key, Entry* found, int16_t* position) const {
    const uint32_t count = entries.GetCount();
    const auto* first = count ? static_cast<const Entry*>(entries.Element(0)) : nullptr;
    const uint32_t wanted = ClassIdRank(key);
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (ClassIdRank(first[mid].key) < wanted) lo = mid + 1;
        else hi = mid;
    }
    if (position) *position = static_cast<int16_t>(lo);
    if (lo == count || ClassIdRank(first[lo].key) != wanted) return OdERR_MAP_NO_ENTRY;
    if (found) *found = first[lo];
    return 0;
}

int OdClassIdSortedMap::Insert(const OdClassId& key, void* value) {
    cache.key = key;
    cache.value = value;
    int16_t position = 0;
    Entry stored;
    if (Search(key, &stored, &position) == 0) {
        cache = stored;  // the cache keeps holding an entry of the list
        return OdERR_ENTRY_EXISTS;
    }
    const int r = entries.Insert(static_cast<uint32_t>(position), &cache);
    if (r != 0) cache.key = OdClassId(kNoClass, 0);
    return r;
}

int OdClassIdSortedMap::At(int16_t position, Entry& out) const {
    if (position < 0 || static_cast<uint32_t>(position) >= entries.GetCount())
        return OdERR_MAP_NO_ENTRY;
    return entries.Get(static_cast<uint32_t>(position), &out) == 0 ? 0 : OdERR_MAP_NO_ENTRY;
}

void OdClassIdSortedMap::Clear() {
    entries.Clear();
    cache.key = OdClassId(kNoClass, 0);
    cache.value = nullptr;
    previous.key = OdClassId(kNoClass, 0);
    previous.value = nullptr;
}

OdBucketMap::~OdBucketMap() = default;

// ---- OdObjectDescList ----

OdObjectDescListItem::~OdObjectDescListItem() { descriptor = nullptr; }

OdObjectDescList::~OdObjectDescList() = default;  // the base deletes the items

OdObjectDescListItem* OdObjectDescList::Find(OdObjDesc* descriptor) const {
    for (OdLinkedListItem* item = GetHead(); item; item = item->GetNext()) {
        auto* entry = static_cast<OdObjectDescListItem*>(item);
        if (entry->descriptor == descriptor) return entry;
    }
    return nullptr;
}

// ---- OdMgr: life and sections ----

namespace {
OdThreadMgr* ThreadMgrOf(const OdAdmin* admin) {
    OdBase* base = admin ? admin->GetBase() : nullptr;
    return base ? base->GetThreadMgr() : nullptr;
}
}  // namespace

OdMgr::OdMgr(OdAdmin* admin, unsigned short bufferCount)
    : admin(admin),
      buffers(std::make_unique<OdBufferCollection>(ThreadMgrOf(admin), bufferCount)),
      buckets(ThreadMgrOf(admin), 2),
      noteDelivery(std::make_unique<::NoteDelivery>(this)) {
    std::lock_guard<std::mutex> guard(CallbackUsers());
    OdCallbackMgr::Acquire();
}

OdMgr::~OdMgr() {
    {
        std::lock_guard<std::mutex> guard(CallbackUsers());
        OdCallbackMgr::Release();
    }
    CloseBuckets();
}

OdBase* OdMgr::GetDatabase() const { return admin ? admin->GetBase() : nullptr; }

OdWatchNoteSink* OdMgr::NoteDelivery() { return noteDelivery.get(); }

OdThreadMgr* OdMgr::GetThreadMgr() const { return ThreadMgrOf(admin); }

void OdMgr::BeginCriticalSection() {
    if (OdThreadMgr* threads = GetThreadMgr())
        threads->BeginCriticalSection(kManagerSection, "OdMgr::CS");
    else
        ownManagerSection.lock();
}

void OdMgr::EndCriticalSection() {
    if (OdThreadMgr* threads = GetThreadMgr())
        threads->EndCriticalSection(kManagerSection, "OdMgr::CS");
    else
        ownManagerSection.unlock();
}

void OdMgr::BeginMapSection(const char* caller) {
    if (OdThreadMgr* threads = buckets.GetThreadMgr())
        threads->BeginCriticalSection(kMapSection, caller);
    else
        ownMapSection.lock();
}

void OdMgr::EndMapSection(const char* caller) {
    if (OdThreadMgr* threads = buckets.GetThreadMgr())
        threads->EndCriticalSection(kMapSection, caller);
    else
        ownMapSection.unlock();
}

void OdMgr::Init(unsigned long clusterSize, unsigned short recordHeaderLength) {
    BeginCriticalSection();
    const uint32_t growth = clusterSize < 512 ? 512u : static_cast<uint32_t>(clusterSize);
    buffers->Init(growth, recordHeaderLength, growth);
    EndCriticalSection();
}

// ---- buckets ----

int OdMgr::FindBucket(const OdClassId& key, OdBucket*& bucket) {
    OdClassIdSortedMap::Entry& cache = buckets.Cache();
    // An empty cache (key 0xFFFF, no bucket) answers nothing: class number 0xFFFF would
    // otherwise be "found" with a null bucket.
    if (cache.value && cache.key.GetClass() == key.GetClass()) {
        bucket = static_cast<OdBucket*>(cache.value);
        return 0;
    }
    // A store asks for the buckets of its class and of its bases in turn (about ten look-ups an
    // object, every other one for the root class): the entry found before the last one is kept
    // too, and the two change places when it answers.
    OdClassIdSortedMap::Entry& previous = buckets.PreviousCache();
    if (previous.value && previous.key.GetClass() == key.GetClass()) {
        std::swap(cache, previous);
        bucket = static_cast<OdBucket*>(cache.value);
        return 0;
    }
    OdClassIdSortedMap::Entry found;
    if (buckets.Search(key, &found, nullptr) == 0) {
        previous = cache;
        cache = found;
        bucket = static_cast<OdBucket*>(cache.value);
        return 0;
    }
    bucket = nullptr;
    return OdERR_BUCKET_NOT_FOUND;
}

int OdMgr::OpenClassBucket(const OdClassId& id) {
    if (!admin) return OdERR_NO_DATABASE;
    OdMetaType* desc = nullptr;
    OdMetaTypeHandle* handle = nullptr;
    const int r = admin->NewestClassDesc(id.GetClass(), desc, handle);
    if (r != 0) return r;
    OdMetaPersClass* cls = desc->AsMetaPersClass();
    // A description that is not a persistent class opens nothing; the second search decides.
    return cls ? admin->OpenBucket(cls, 0) : 0;
}

int OdMgr::GetBucket(const OdClassId& id, OdBucket*& bucket, unsigned short open) {
    bucket = nullptr;
    if (&id == OdInvalidClassId()) return OdERR_INVALID_CLASS_ID;
    // Opening loads descriptions, which takes section 11: it is entered before 17, never after.
    if (open != 0) BeginCriticalSection();
    BeginMapSection("OdMgr::GetBucket");
    const OdClassId key(id.GetClass(), 0);
    int r = FindBucket(key, bucket);
    if (r == OdERR_BUCKET_NOT_FOUND && open != 0) {
        // The bucket registers itself through RegisterBucket, which enters section 17 again.
        const int opened = OpenClassBucket(id);
        if (opened == 0)
            r = FindBucket(key, bucket);
        else if (PassedOn(opened))
            r = opened;
    }
    EndMapSection("OdMgr::GetBucket(OdClassId * ...)");
    if (open != 0) EndCriticalSection();
    return r;
}

int OdMgr::GetBucket(short position, OdBucket*& bucket) {
    BeginMapSection("OdMgr::GetBucket(short pos ...)");
    OdClassIdSortedMap::Entry entry;
    const int r = buckets.At(position, entry);
    bucket = r == 0 ? static_cast<OdBucket*>(entry.value) : nullptr;
    EndMapSection("OdMgr::GetBucket(short pos ...)");
    return r;
}

int OdMgr::RegisterBucket(const OdClassId& id, OdBucket* bucket) {
    BeginMapSection("OdMgr::Registerbucket");
    int r = buckets.Insert(OdClassId(id.GetClass(), 0), bucket);
    if (r == 0) odbucketmap::MapChanged();
    if (r != 0 && r != OdERR_ENTRY_EXISTS) r = OdERR_BUCKET_TOO_MANY;
    EndMapSection("OdMgr::Registerbucket");
    return r;
}

int OdMgr::CloseBuckets() {
    BeginMapSection("OdMgr::CloseBuckets");
    // Before the buckets go, so that no thread takes a kept one from here on, and after.
    odbucketmap::MapChanged();
    int result = 0;
    OdClassIdSortedMap::Entry entry;
    for (int16_t position = 0; buckets.At(position, entry) == 0; ++position) {
        auto* bucket = static_cast<OdBucket*>(entry.value);
        if (!bucket) continue;
        const int r = bucket->Close();
        if (r != 0) result = r;
        delete bucket;
    }
    buckets.Clear();
    odbucketmap::MapChanged();
    EndMapSection("OdMgr::CloseBuckets");
    return result;
}

int OdMgr::SetBuckets(uint32_t value) {
    BeginMapSection("OdMgr::SetBuckets");
    OdClassIdSortedMap::Entry entry;
    for (int16_t position = 0; buckets.At(position, entry) == 0; ++position)
        if (auto* bucket = static_cast<OdBucket*>(entry.value)) bucket->reorganisation = value;
    EndMapSection("OdMgr::SetBuckets");
    return 0;
}

int OdMgr::NumberOfPersistentObjects(const OdClassId& id) {
    BeginCriticalSection();
    OdBucket* bucket = nullptr;
    int r = GetBucket(id, bucket, 1);
    if (r == 0) r = static_cast<int>(bucket->GetNum(OdEXTENT_INDEX));
    EndCriticalSection();
    return r;
}

// ---- buffer cache ----

namespace {
uint32_t CurrentOwner(const OdBase* base) {
    const OdTransaction* t = base ? base->CurrentTransaction() : nullptr;
    return t ? t->GetIdentity() : 0;
}
int16_t CurrentLevel(const OdBase* base) {
    const OdTransactionResource* resource = base ? base->CurrentTransactionResource() : nullptr;
    return static_cast<int16_t>(resource ? resource->GetLevel() : 0);
}
}  // namespace

OdBufInfo* OdMgr::RegisterBuffer(OdObjId& id, uint16_t& found, uint32_t initialSize,
                                 uint16_t value, uint16_t mode, short level) {
    OdBase* base = GetDatabase();
    const int16_t at = level == -1 ? CurrentLevel(base) : static_cast<int16_t>(level);
    return buffers->Register(id, CurrentOwner(base), at, found, initialSize, value, mode);
}

void OdMgr::ReleaseBuffer(OdBufInfo* buffer) { buffers->Release(buffer); }

int OdMgr::DownLevelBuffer(OdBufInfo* buffer, short level) {
    return buffers->DownLevel(buffer, static_cast<int16_t>(level));
}

void OdMgr::AbortBuffers(short level) { buffers->Abort(static_cast<int16_t>(level)); }

void OdMgr::CommitBuffers(short level) { buffers->Commit(static_cast<int16_t>(level)); }

// ---- object operations ----


int OdMgr::RegisterCallback(OdWatchSpec* spec) {
    if (!spec) return OdERR_ILLEGAL_PARAM;
    BeginCriticalSection();
    OdCallbackMgr* registry = OdCallbackMgr::GetRegistry();
    const int r = registry ? registry->Register(*spec) : OdERR_NO_DATABASE;
    EndCriticalSection();
    return r;
}

int OdMgr::UnregisterCallback(OdWatchSpec* spec) {
    if (!spec) return OdERR_ILLEGAL_PARAM;
    BeginCriticalSection();
    OdCallbackMgr* registry = OdCallbackMgr::GetRegistry();
    const int r = registry ? registry->Unregister(*spec) : OdERR_NO_DATABASE;
    EndCriticalSection();
    return r;
}

namespace {
// The request goes to the database's administration object, local or on a server; -2015
// without one.
template <typename Request>
int ToAdmin(OdAdmin* admin, Request request) {
    return admin ? request(*admin) : OdERR_NO_DATABASE;
}
}  // namespace

int OdMgr::Lock(OdRef& ref, OdLockSpec* spec) {
    return ToAdmin(admin, [&](OdAdmin& a) { return a.Lock(ref, spec); });
}

int OdMgr::Unlock(OdRef& ref, OdLockSpec* spec) {
    return ToAdmin(admin, [&](OdAdmin& a) { return a.Unlock(ref, spec); });
}

int OdMgr::Watch(OdRef& ref, OdWatchSpec* spec) {
    return ToAdmin(admin, [&](OdAdmin& a) { return a.Watch(ref, spec); });
}

int OdMgr::UnsetWatch(OdRef& ref, OdWatchSpec* spec) {
    return ToAdmin(admin, [&](OdAdmin& a) { return a.UnsetWatch(ref, spec); });
}

int OdMgr::GetObjectInfo(OdRef& ref, OdObjectState& state) {
    return ToAdmin(admin, [&](OdAdmin& a) { return a.GetObjectInfo(ref, &state); });
}

int OdMgr::Collect(int modes, int delta) {
    if (!admin) return OdERR_NO_DATABASE;
    return admin->Collect(static_cast<unsigned short>(modes), static_cast<short>(delta));
}

int OdMgr::CleanObjects(const OdTransaction* transaction) {
    OdObjMgr* locks = admin ? admin->GetLockManager() : nullptr;
    const int r = locks ? locks->Clean(transaction) : 0;
    // The class locks and watches of the transaction go with it.
    const uint32_t owner = transaction ? transaction->GetIdentity() : 0u;
    OdBucket* bucket = nullptr;
    for (short position = 0; GetBucket(position, bucket) == 0; ++position)
        if (auto* local = dynamic_cast<OdLocalBucket*>(bucket)) local->CleanLockWatch(owner);
    return r;
}
