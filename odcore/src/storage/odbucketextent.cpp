// The extents of a class and its bases as the write path keeps them: OdMgr::StoreObjRef,
// DeleteObjRef and RefreshObjRef walk a class description and its base relations and enter,
// remove or look up an object in the extent index of each class's bucket; OdBase::RefreshRef
// brings a reference's block id and class up to date from the object manager or the extents.
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odclassdict.h>
#include <odcore/odclidlist.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobjmgr.h>
#include <odcore/odadmin.h>

#include <odbasics/oderror.h>

#include <atomic>
#include <memory>
#include <typeinfo>
#include <vector>

#include "../schema/oddictelement_p.h"
#include "../schema/odlayoutmark.h"
#include "odextentwalk_p.h"
#include "odkeptanswer_p.h"
#include "odrefreshref_p.h"
#include "odreorg_p.h"

namespace {

constexpr uint16_t kSharedBase = 0x0040;      // classattr: a base reached through two paths
constexpr uint32_t kRootRelation = 0x0001;    // relation attribute: the root OdObject
constexpr uint16_t kRunRewrite = 0x0002;      // running mode: a reorganisation or conversion
constexpr uint16_t kRunIndexUpdate = 0x0200;  // running mode: an index update
constexpr int kInvalidClass = -2003;
constexpr int kDeletedOrNotStored = -2017;
constexpr int kIncompleteClass = -2001;
constexpr int kNotStoredWarning = 2090;

const OdClassId& ClassIdOf(OdMetaClass* cls) {
    const OdClassId* id = cls->handle ? cls->handle->GetDescId() : nullptr;
    return id ? *id : *OdInvalidClassId();
}

OdMetaClass* BaseOf(OdInherit* relation) {
    if (!relation || !relation->linkedType) return nullptr;
    OdMetaType* desc = relation->linkedType->GetClassDesc();
    return desc ? desc->AsMetaClass() : nullptr;
}

uint16_t RunningModeOf(OdMgr* manager) {
    OdAdmin* admin = manager->GetAdmin();
    return admin ? admin->GetRunningMode() : 0;
}

// OdMapBucketOf, answered by held without the map where the map holds held under id's class
// number, and by the root's bucket that a walk of a held bucket's records found in the map.
int BucketOf(OdMgr* manager, const OdClassId& id, OdBucket*& bucket, OdLocalBucket* held) {
    if (!held || &id == OdInvalidClassId() || !held->IsInMapOf(manager))
        return OdMapBucketOf(manager, id, bucket);
    if (held->IsMapEntryOf(manager, id.GetClass())) {
        bucket = held;
        return 0;
    }
    if (id.GetClass() != 0) return OdMapBucketOf(manager, id, bucket);
    if (OdBucket* root = held->mapRootBucket.load(std::memory_order_acquire)) {
        bucket = root;
        return 0;
    }
    const int r = OdMapBucketOf(manager, id, bucket);
    if (r == 0 && bucket) held->mapRootBucket.store(bucket, std::memory_order_release);
    return r;
}

// StoreBesideAll: Store, leaving the all-objects extent (class number 0) as it is.
enum class ExtentStep { Store, StoreBesideAll, Delete };

}  // namespace

int OdMapBucketOf(OdMgr* manager, const OdClassId& id, OdBucket*& bucket) {
    const int r = manager->GetBucket(id, bucket, 0);
    return r == OdERR_BUCKET_NOT_FOUND ? manager->GetBucket(id, bucket, 1) : r;
}

// One walk for entering and removing: the class's own extent, then each base not yet visited.
// With plan, a store walk enters nothing and opens no bucket: it lists the buckets it would
// enter the object into, in its order, and fails with -2090 (bucket not found) where it would
// have to open one.
// held: see OdStoreObjRefHeld; the walk of the bases takes the root's bucket it keeps.
static int WalkExtents(OdMgr* manager, ExtentStep step, OdMetaClass* cls, OdRef& ref,
                       int properties, OdClidList* visited,
                       std::vector<OdBucket*>* plan = nullptr, OdLocalBucket* held = nullptr) {
    if (!cls) return kInvalidClass;
    OdBucket* bucket = nullptr;
    int r = plan ? manager->GetBucket(ClassIdOf(cls), bucket, 0)
                 : BucketOf(manager, ClassIdOf(cls), bucket, held);
    if (plan && (r != 0 || !bucket)) return OdERR_BUCKET_NOT_FOUND;
    if (r != 0 || !bucket) {
        if (step != ExtentStep::Delete) return r == kInvalidClass ? kInvalidClass : 0;
        return 0;
    }
    r = 0;
    const auto enter = [&] {
        if (!plan) return bucket->StoreObjRef(ref, properties);
        plan->push_back(bucket);
        return 0;
    };
    if (!(cls->classattr & OdCLASSATTR_NO_EXTENT)) {
        if (step == ExtentStep::StoreBesideAll) {
            if (ClassIdOf(cls).GetClass() != 0) r = enter();
        } else if (step == ExtentStep::Store) {
            r = enter();
        } else {
            r = bucket->DeleteObjRef(ref);
            if (r == kDeletedOrNotStored && (RunningModeOf(manager) & kRunIndexUpdate)) r = 0;
        }
    }
    if (r != 0) return r;

    // A class that reaches one base through two paths enters that base once.
    std::unique_ptr<OdClidList> own;
    if (!visited && cls->GetNumInherit() > 1 && (cls->classattr & kSharedBase)) {
        own = std::make_unique<OdClidList>();
        visited = own.get();
    }
    // The base relations by position, the set's cursor untouched (as GetInherit from the start
    // gives them).
    oddictelement::EachElement<OdInherit>(cls->inherits, [&](OdInherit* relation) {
        OdMetaClass* base = BaseOf(relation);
        if (!base) return true;
        const OdClassId& baseId = ClassIdOf(base);
        if ((relation->attr & kRootRelation) && baseId.GetClass() != 0) return true;
        if (visited && visited->Add(baseId) == -1) return true;
        r = WalkExtents(manager, step, base, ref, properties, visited, plan, held);
        return r == 0;
    });
    return r;
}

int OdMgr::StoreObjRef(OdMetaClass* cls, OdRef& ref, int properties, OdClidList* visited) {
    BeginCriticalSection();
    const int r = WalkExtents(this, ExtentStep::Store, cls, ref, properties, visited);
    EndCriticalSection();
    return r;
}

int OdStoreObjRefHeld(OdMgr* manager, OdLocalBucket* held, OdMetaClass* cls, OdRef& ref,
                      int properties) {
    manager->BeginCriticalSection();
    const int r =
        WalkExtents(manager, ExtentStep::Store, cls, ref, properties, nullptr, nullptr, held);
    manager->EndCriticalSection();
    return r;
}

int OdMgr::StoreObjRefBesideAll(OdMetaClass* cls, OdRef& ref, int properties) {
    BeginCriticalSection();
    const int r = WalkExtents(this, ExtentStep::StoreBesideAll, cls, ref, properties, nullptr);
    EndCriticalSection();
    return r;
}

int OdPlanExtents(OdMgr* manager, OdMetaClass* cls, bool besideAll,
                  std::vector<OdBucket*>& plan) {
    plan.clear();
    if (!manager) return OdERR_NO_DATABASE;
    OdRef unused;
    manager->BeginCriticalSection();
    const int r = WalkExtents(manager, besideAll ? ExtentStep::StoreBesideAll : ExtentStep::Store,
                              cls, unused, 0, nullptr, &plan);
    manager->EndCriticalSection();
    if (r != 0) plan.clear();
    return r;
}

int OdMgr::DeleteObjRef(OdMetaClass* cls, OdRef& ref, OdClidList* visited) {
    BeginCriticalSection();
    const int r = WalkExtents(this, ExtentStep::Delete, cls, ref, 0, visited);
    EndCriticalSection();
    return r;
}

// OdMgr::RefreshObjRef with held (see OdStoreObjRefHeld); the bases ask the map.
static int RefreshExtents(OdMgr* manager, OdMetaClass* cls, OdRef& ref, OdClidList* visited,
                          OdLocalBucket* held) {
    if (!cls) return 0;
    OdBucket* bucket = nullptr;
    if (BucketOf(manager, ClassIdOf(cls), bucket, held) != 0 || !bucket) return 0;
    const bool skipOwn =
        (RunningModeOf(manager) & kRunRewrite) && ClassIdOf(cls).GetClass() != 0;
    if (!(cls->classattr & OdCLASSATTR_NO_EXTENT) && !skipOwn)
        return bucket->RefreshObjRef(ref, visited ? 1 : 0);
    OdInherit* relation = nullptr;
    for (uint32_t i = 0; oddictelement::ElementAt(cls->inherits, i, relation); ++i) {
        const int r = manager->RefreshObjRef(BaseOf(relation), ref, visited);
        if (r != 0) return r;
    }
    return 0;
}

int OdMgr::RefreshObjRef(OdMetaClass* cls, OdRef& ref, OdClidList* visited) {
    return RefreshExtents(this, cls, ref, visited, nullptr);
}

int OdRefreshObjRefHeld(OdMgr* manager, OdLocalBucket* held, OdMetaClass* cls, OdRef& ref) {
    return RefreshExtents(manager, cls, ref, nullptr, held);
}

int OdBase::RefreshRef(OdRef& ref) {
    const OdObjId& id = ref.GetObjId();
    if (id.GetLow() == 0 && id.GetHigh() == 0) return 0;
    OdMgr* manager = GetMgr();
    if (!manager) return OdERR_NO_DATABASE;
    OdAdmin* administration = manager->GetAdmin();
    OdObjMgr* objects = administration ? administration->GetLockManager() : nullptr;

    // The descriptor of an object in use knows where its record is.
    OdObjDesc* known = nullptr;
    if (!(runningMode & kRunRewrite) && objects && objects->SearchInfo(ref, known) == 0 &&
        known) {
        const OdRef& current = *known->GetRef();
        if (current.GetObjId().GetBlock() > 1) {
            ref = current;
            return 0;
        }
    } else {
        known = nullptr;
    }
    return OdRefreshRefKnowing(this, ref, known);
}

namespace {

std::atomic<bool> keptClassOfNumberOn{true};
thread_local OdKeptAnswer<OdClassDict, OdMetaType> keptClassOfNumber
    __attribute__((tls_model("initial-exec"))) = {nullptr, 0, 0, nullptr, &keptClassOfNumberOn};
thread_local uint64_t keptClassOfNumberAnswers __attribute__((tls_model("initial-exec"))) = 0;

// What dictionary->GetDescById(desc, number) gives. A plain dictionary's answer is a function of
// its class lists, the descriptions their handles resolve and their link states, all of which
// move the layout mark: while the mark read before the look-up stands, and the description is
// still prepared (so that the look-up would take no step on it), the description kept is the
// answer. A dictionary of another kind may answer otherwise and is always asked.
OdMetaType* CurrentClassOf(OdClassDict* dictionary, uint16_t number) {
    const bool plain = typeid(*dictionary) == typeid(OdClassDict);
    const uint64_t mark = odstoreform::LayoutMark();
    auto& kept = keptClassOfNumber;
    if (OdMetaType* known = plain ? kept.For(dictionary, number, mark) : nullptr;
        known && known->linkState == 2) {
        ++keptClassOfNumberAnswers;
        return known;
    }
    kept.answer = nullptr;
    OdMetaType* desc = nullptr;
    dictionary->GetDescById(desc, number);
    if (plain && desc) kept.Keep(dictionary, number, mark, desc);
    return desc;
}

}  // namespace

void OdSetKeptClassOfNumber(bool on) { keptClassOfNumberOn.store(on, std::memory_order_relaxed); }

uint64_t OdKeptClassOfNumberAnswers() { return keptClassOfNumberAnswers; }

int OdRefreshRefKnowing(OdBase* database, OdRef& ref, OdObjDesc* known, OdLocalBucket* asking) {
    const OdObjId& id = ref.GetObjId();
    if (id.GetLow() == 0 && id.GetHigh() == 0) return 0;
    OdMgr* manager = database->GetMgr();
    if (!manager) return OdERR_NO_DATABASE;
    if (database->GetRunningMode() & kRunRewrite) known = nullptr;
    OdClassDict* dictionary = database->GetDictionary();
    if (!dictionary) return OdERR_NO_DATABASE;
    const uint16_t number = ref.GetClassId().GetClass();
    const bool byRoot = number <= 99 && number != 1;
    int r = 0;
    // A dictionary loading its descriptions has the root extent's entries at hand.
    if (OdLocalBucket* loaded = byRoot && dictionary == database
                                    ? dictionary->GetLoadedRootExtent()
                                    : nullptr) {
        r = loaded->RefreshObjRef(ref, 0);
    } else {
        OdMetaType* desc = byRoot ? nullptr : CurrentClassOf(dictionary, number);
        if (!desc) dictionary->GetDescById(desc, 0);
        OdMetaClass* cls = desc ? desc->AsMetaClass() : nullptr;
        if (!cls) return kIncompleteClass;
        // The asking bucket stands for the map's answer where the map holds it for cls's number.
        r = asking ? OdRefreshObjRefHeld(manager, asking, cls, ref)
                   : manager->RefreshObjRef(cls, ref, nullptr);
    }
    if (r == 0 && known) {
        OdRef* current = known->GetRef();
        OdObjId moved = current->GetObjId();
        moved.SetBlock(ref.GetObjId().GetBlock());
        *current = OdRef(moved, current->GetDatabase(), ref.GetClassId());
    }
    if (r == kDeletedOrNotStored) r = kNotStoredWarning;
    return r;
}
