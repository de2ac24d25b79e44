// Sorted lists of objects, references, object ids and resources, and the orders of the storage
// manager's sorted lists.
#include <odcore/odsortedlist.h>

#include <odcore/odcache.h>
#include <odcore/odobject.h>
#include <odcore/odtransaction.h>

#include <functional>
#include <vector>

namespace {

constexpr uint32_t kQueueCapacity = 50;
constexpr uint32_t kSurrogateCapacity = 100;
constexpr int kResourceCapacity = 4;

const OdObject* ObjectAt(const void* element) { return *static_cast<OdObject* const*>(element); }

}  // namespace

// ---- orders --------------------------------------------------------------------------------

int OdIdentityOrder(const OdObjId& a, const OdObjId& b) {
    if (a == b) return 0;
    if (a.GetHigh() != b.GetHigh()) return a.GetHigh() < b.GetHigh() ? -1 : 1;
    return a.GetLow() < b.GetLow() ? -1 : 1;
}

int OdCompareObjectsAscending(const OdVArray*, const void* key, const void* element) {
    return OdIdentityOrder(ObjectAt(key)->GetObjId(), ObjectAt(element)->GetObjId());
}

int OdCompareObjectsDescending(const OdVArray*, const void* key, const void* element) {
    return -OdIdentityOrder(ObjectAt(key)->GetObjId(), ObjectAt(element)->GetObjId());
}

int OdCompareRefs(const OdVArray*, const void* key, const void* element) {
    return OdIdentityOrder(static_cast<const OdRef*>(key)->GetObjId(),
                           static_cast<const OdRef*>(element)->GetObjId());
}

int OdCompareSurrogates(const OdVArray*, const void* key, const void* element) {
    const auto* a = static_cast<const OdObjId*>(key);
    const auto* b = static_cast<const OdObjId*>(element);
    if (a->GetLow() != b->GetLow()) return a->GetLow() > b->GetLow() ? 1 : -1;
    return static_cast<int>(a->GetHigh()) - static_cast<int>(b->GetHigh());
}

int OdCompareAddresses(const OdVArray*, const void* key, const void* element) {
    const void* a = *static_cast<const void* const*>(key);
    const void* b = *static_cast<const void* const*>(element);
    std::less<const void*> before;
    if (before(a, b)) return -1;
    return before(b, a) ? 1 : 0;
}

int OdCompareBufInfos(const OdVArray*, const void* key, const void* element) {
    const OdBufInfo* a = *static_cast<const OdBufInfo* const*>(key);
    const OdBufInfo* b = *static_cast<const OdBufInfo* const*>(element);
    if (const int byId = (a->objectId != b->objectId); byId != 0) return byId;
    // Entries of level 0 are shared by every transaction; above it each transaction has its own.
    if (a->level > 0 && a->owner != b->owner) return a->owner < b->owner ? -1 : 1;
    return static_cast<int>(a->level) - static_cast<int>(b->level);
}

// ---- OdObjectSortList --------------------------------------------------------------------------

OdObjectSortList::OdObjectSortList()
    : SortList(sizeof(OdObject*), OdCompareObjectsAscending, kQueueCapacity) {}

OdObjectSortList::~OdObjectSortList() { ClearObjects(); }

void OdObjectSortList::SetDescending(bool descending) {
    if (GetCount() != 0) return;
    SetCompareFunction(descending ? OdCompareObjectsDescending : OdCompareObjectsAscending);
}

int OdObjectSortList::InsertObject(OdObject* object) {
    object->Remember();
    const int rc = SortedInsert(&object, nullptr, 1, 1);
    if (rc != 0) object->Forget();
    return rc;
}

int OdObjectSortList::Find(const OdObject* object, uint32_t& position) {
    return Search(&object, &position, nullptr);
}

OdObject* OdObjectSortList::At(uint32_t position) const {
    OdObject* object = nullptr;
    return Get(position, &object) == 0 ? object : nullptr;
}

OdObject* OdObjectSortList::Fetch(uint32_t position) {
    OdObject* object = At(position);
    if (object) object->Remember();
    return object;
}

int OdObjectSortList::RemoveAt(uint32_t position) {
    OdObject* object = At(position);
    if (!object) return ODVA_ERR_INDEX;
    // The element goes first: the object's last Forget may destroy it, and its destructor asks
    // the resource's queues for it again.
    Delete(position, 0);
    object->Forget();
    return 0;
}

int OdObjectSortList::ClearObjects() {
    // The list is emptied before the first Forget: an object's last Forget destroys it, and its
    // destructor looks for it in the queues of its resource; over a list still holding the
    // others that search made emptying a list of n objects cost n * n / 2 compares.
    std::vector<OdObject*> held;
    held.reserve(GetCount());
    for (uint32_t i = 0; i < GetCount(); ++i) held.push_back(At(i));
    Clear();
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        if (*it && (*it)->Forget() < 0) break;
    }
    return 0;
}

int OdObjectSortList::Merge(const OdObjectSortList& other) {
    for (uint32_t i = 0; i < other.GetCount(); ++i) {
        OdObject* object = other.At(i);
        uint32_t position = 0;
        if (Find(object, position) == 0) continue;
        if (const int rc = InsertObject(object); rc != 0) return rc;
    }
    return 0;
}

// ---- OdRefSortList -----------------------------------------------------------------------------

OdRefSortList::OdRefSortList() : SortList(sizeof(OdRef), OdCompareRefs, kQueueCapacity) {}

OdRefSortList::~OdRefSortList() = default;

int OdRefSortList::Find(const OdRef& ref, uint32_t& position) {
    return Search(&ref, &position, nullptr);
}

int OdRefSortList::AddUnique(const OdRef& ref) {
    uint32_t position = 0;
    // One search: the place it answers is where the reference goes.
    const int found = Find(ref, position);
    if (found != ODVA_ERR_INDEX) return found;
    return Insert(position, &ref);
}

int OdRefSortList::RemoveRef(const OdRef& ref) {
    uint32_t position = 0;
    if (Find(ref, position) != 0) return ODVA_ERR_INDEX;
    return Delete(position, 0);
}

int OdRefSortList::Merge(const OdRefSortList& other) {
    for (uint32_t i = 0; i < other.GetCount(); ++i) {
        OdRef ref;
        other.At(i, ref);
        if (const int rc = AddUnique(ref); rc != 0) return rc;
    }
    return 0;
}

// ---- SurrogateList -----------------------------------------------------------------------------

SurrogateList::SurrogateList()
    : SortList(sizeof(OdObjId), OdCompareSurrogates, kSurrogateCapacity) {}

SurrogateList::~SurrogateList() = default;

int SurrogateList::Add(const OdObjId& id) {
    uint32_t position = 0;
    if (Search(&id, &position, nullptr) == 0) return 1;
    return SortedInsert(&id, &position, 1, 1);
}

// ---- OdTransactionResourceList -----------------------------------------------------------------

OdTransactionResourceList::OdTransactionResourceList()
    : OdCList(sizeof(OdTransactionResource*), kResourceCapacity, nullptr) {}

OdTransactionResourceList::~OdTransactionResourceList() = default;

int OdTransactionResourceList::GetAt(uint32_t position, OdTransactionResource*& resource) const {
    resource = nullptr;
    return Get(position, &resource);
}

int OdTransactionResourceList::Append(OdTransactionResource* resource) {
    return Insert(GetCount(), &resource);
}

OdTransactionResource* OdTransactionResourceList::FindByBase(const OdBase* base) const {
    if (!base) return nullptr;  // a resource whose database has gone reads null: never a match
    // Read in place rather than copied out element by element: every object an application
    // gets, makes or drops asks for its database's resource several times.
    const uint32_t n = GetCount();
    for (uint32_t i = 0; i < n; ++i) {
        OdTransactionResource* resource = ResourceAt(i);
        if (!resource) break;
        if (resource->GetBase() == base) return resource;
    }
    return nullptr;
}

bool OdTransactionResourceList::Contains(const OdTransactionResource* resource) const {
    const uint32_t n = GetCount();
    for (uint32_t i = 0; i < n; ++i)
        if (ResourceAt(i) == resource) return true;
    return false;
}

int OdTransactionResourceList::Remove(const OdTransactionResource* resource) {
    for (uint32_t i = 0; i < GetCount(); ++i) {
        OdTransactionResource* listed = nullptr;
        if (GetAt(i, listed) == 0 && listed == resource) return Delete(i, 0);
    }
    return 0;
}
