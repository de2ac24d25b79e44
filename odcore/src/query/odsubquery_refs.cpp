// Sub-query elements on stored objects (see odsubquery_p.h): a stored record holds references,
// not objects, so each referenced object of the sub-query's class family is read and judged on
// its own, unless the referenced class's index found the matches before the pass; references of
// unrelated classes are never read.
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odbuffer.h>
#include <odcore/odchecker.h>
#include <odcore/odgenquery.h>
#include <odcore/odmember.h>
#include <odcore/odmgr.h>
#include <odcore/odqplan.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odqtree.h>

#include <odbasics/oderror.h>
#include <odbasics/odvarray.h>
#include <odtypes/odtypeentry.h>

#include "odbucketquery_p.h"
#include "odsubquery_p.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kRecordCutShort = -2016;

bool InFamily(OdSubClassElem* e, const OdClassId& id) {
    if (id.GetClass() == 0) return false;
    if (id.GetClass() == e->subClass.GetClass()) return true;
    for (uint32_t i = 0; i < e->derived.GetNum(); ++i) {
        const auto* c = static_cast<const OdClassId*>(e->derived.Element(i));
        if (c && c->GetClass() == id.GetClass()) return true;
    }
    return false;
}

bool IsNull(const OdRef& ref) {
    const OdObjId& id = ref.GetObjId();
    return id.GetLow() == 0 && id.GetHigh() == 0;
}

uint64_t IdentityKey(const OdObjId& id) {
    return (static_cast<uint64_t>(id.GetHigh()) << 32) | id.GetLow();
}

// 1 matched, 0 not matched, -1 unknown (the referent must be read): only references of this
// database naming the sub-query class itself are known, the class's objects all being in its
// bucket's extent that the gathering query searched.
int KnownAnswer(const OdSubClassElem* e, const OdRef& ref) {
    if (!e->knownMatches || ref.GetDatabase() != 0 ||
        ref.GetClassId().GetClass() != e->subClass.GetClass())
        return -1;
    const std::vector<uint64_t>& ids = *e->knownMatches;
    return std::binary_search(ids.begin(), ids.end(), IdentityKey(ref.GetObjId())) ? 1 : 0;
}

// Whether e's references are stored in the record (a pointer, a lazy reference, a set of objects
// or of lazy references) rather than an embedded object.
bool ReferencesObjects(const OdSubClassElem* e) {
    OdMember* m = e->memberEntry ? e->memberEntry->member : nullptr;
    if (!m) return false;
    return m->AsOnDemandMember() || m->AsPersClassMember() || m->AsContainerMember() ||
           m->AsPersContainerMember();
}

// Whether the tree is written back into a query as it evaluates: boolean operators, constants,
// comparisons and sub-queries only (a compound group's placeholders would be lost, sort members
// order nothing here).
bool WritesBackWhole(OdQTElem* element) {
    if (!element) return false;
    if (OdBoolOpElem* op = element->AsBoolOpElem())
        return WritesBackWhole(op->left) && WritesBackWhole(op->right);
    if (OdSubClassElem* sub = element->AsSubClassElem())
        return !sub->subTree || WritesBackWhole(sub->subTree);
    if (element->AsTypeElem()) return !element->AsSortElem();
    return element->AsTrueElem() || element->AsFalseElem();
}

// The identities of the sub-query class's objects that match e's sub-tree, through that class's
// bucket on the index road; null when no index answers the sub-tree, its estimate exceeds limit,
// or the query does not end cleanly (an error or a warning).
std::shared_ptr<const std::vector<uint64_t>> FindMatches(OdBase* base, OdSubClassElem* e,
                                                         double limit) {
    OdMgr* manager = base->GetMgr();
    OdBucket* bucket = nullptr;
    if (!manager || manager->GetBucket(e->subClass, bucket, 1) < 0 || !bucket) return nullptr;
    auto* local = dynamic_cast<OdLocalBucket*>(bucket);
    if (!local) return nullptr;
    {
        OdQueryReadRights rights(*local);
        if (!rights.AllReadable()) return nullptr;
    }
    OdGenericQuery query(base, &e->subClass, OdQUERY_PREFIX);
    if (e->subTree->PutQuery(&query) != 0) return nullptr;
    OdClassId working = e->subClass;
    OdDerivedList derived;
    OdQPlan plan;
    uint16_t restricted = 0;
    {
        MTXChecker reader("OdGatherReferentMatches", 0, base);
        OdMetaClass* classDesc = nullptr;
        if (local->PrepareQueryClasses(e->subClass, e->subClass, working, classDesc, derived,
                                       restricted) != 0 ||
            local->PrepareQueryTree(&query, classDesc, plan) != 0)
            return nullptr;
    }
    if (!plan.root || plan.root->AsFalseElem() || !plan.HasValidNode() || plan.sortCount > 0 ||
        plan.root->weight < 0.0f || plan.root->weight > limit ||
        OdQueuedChangesConcern(base, derived))
        return nullptr;
    int error = 0;
    OdLList found(static_cast<uint16_t>(sizeof(OdRef)), 64, &error);
    if (error != 0) return nullptr;
    if (local->IndexedQuery(working, plan, nullptr, nullptr, restricted ? &derived : nullptr,
                            found) != 0)
        return nullptr;
    auto ids = std::make_shared<std::vector<uint64_t>>();
    ids->reserve(found.GetCount());
    for (uint32_t i = 0; i < found.GetCount(); ++i) {
        OdRef ref;
        found.Get(i, &ref);
        if (ref.GetDatabase() == 0 && ref.GetClassId().GetClass() == e->subClass.GetClass())
            ids->push_back(IdentityKey(ref.GetObjId()));
    }
    std::sort(ids->begin(), ids->end());
    return ids;
}

template <typename Visit>
void ForEachSubQuery(OdQTElem* element, const Visit& visit) {
    if (!element) return;
    if (OdBoolOpElem* op = element->AsBoolOpElem()) {
        ForEachSubQuery(op->left, visit);
        ForEachSubQuery(op->right, visit);
    } else if (OdSubClassElem* sub = element->AsSubClassElem()) {
        visit(sub);
    }
}

}  // namespace

void OdGatherReferentMatches(OdBase* base, OdQTElem* root, uint32_t records) {
    // Referents changed and stored in the open transaction are not in the index yet: FindMatches
    // leaves their classes to be read as they are.
    if (!base || records == 0) return;
    ForEachSubQuery(root, [&](OdSubClassElem* e) {
        e->knownMatches.reset();
        if (!e->subTree || !ReferencesObjects(e) || !WritesBackWhole(e->subTree)) return;
        e->knownMatches =
            FindMatches(base, e, static_cast<double>(records) * kReferentMatchesPerRecord);
    });
}

void OdDropReferentMatches(OdQTElem* root) {
    ForEachSubQuery(root, [](OdSubClassElem* e) { e->knownMatches.reset(); });
}

int16_t OdCompareReferencedObjects(OdSubClassElem* e, OdQTBufCmpArgs* args, uint32_t count,
                                   int& status) {
    status = 0;
    OdMgr* manager = args->base ? args->base->GetMgr() : nullptr;
    int warning = 0;
    uint32_t matching = 0;
    for (uint32_t i = 0; i < count; ++i) {
        OdRef ref;
        if (args->memberBuffer->Load(&ref, OdT_REF, 1) == 0) {
            status = kRecordCutShort;
            return 0;
        }
        if (IsNull(ref) || !InFamily(e, ref.GetClassId())) continue;
        if (!e->subTree) {
            ++matching;
            continue;
        }
        if (const int known = KnownAnswer(e, ref); known >= 0) {
            matching += static_cast<uint32_t>(known);
            continue;
        }
        if (!manager) {
            status = OdERR_ILLEGAL_PARAM;
            return 0;
        }
        // The referent is judged with arguments of its own; the record being compared keeps its
        // buffer and position.
        OdQTBufCmpArgs referent;
        referent.ref = ref;
        int own = 0;
        const short matched = manager->CompareObject(e->subTree, &referent, nullptr, nullptr, own);
        if (own < 0) {
            status = own;
            return 0;
        }
        if (own > 0 && warning == 0) warning = own;
        if (matched) ++matching;
    }
    status = warning;
    if (!e->countOp) return matching > 0 ? 1 : 0;
    return e->TestCount(matching) ? 1 : 0;
}
