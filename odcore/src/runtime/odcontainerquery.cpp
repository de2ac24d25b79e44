// OdBasicContainer::Query: the objects referenced by a container of lazy references are tested
// in the bucket of their class, and one lazy reference per match is appended to a second
// container. The work is one database action: progress runs from 50 to 99 while the matches are
// inserted and ends at 100.

#include <odcore/odbase.h>
#include <odcore/odbasiccontainer.h>
#include <odcore/odbucket.h>
#include <odcore/odchecker.h>
#include <odcore/odcompareobj.h>
#include <odcore/odderivedlist.h>
#include <odcore/odexcept.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>
#include <odcore/odondemand.h>
#include <odcore/odquery.h>

#include <odbasics/oderror.h>
#include <odbasics/odvarray.h>

#include <new>

namespace {

constexpr int kNoResultContainer = -2140;  // "collection query has no or wrong result set"
constexpr int kNotAssigned = -2012;        // "object is not assigned"

// The class and its derived classes; narrowed to the query's class when that is one of them
// (cls then becomes the query's class). 0 or the first error.
int BuildClassFamily(OdBase* base, OdQuery* query, OdClassId& cls, OdDerivedList& family) {
    MTXChecker guard("OdBasicContainert::Query INIT", 0, base);
    OdMetaType* desc = nullptr;
    int rc = OdGetClassDesc(base, cls, desc, nullptr);
    if (rc == OdERR_NO_CLASS_DESC) return OdERR_NOT_IMPLEMENTED;
    if (rc != 0) return rc;
    OdMetaPersClass* persistent = desc ? desc->AsMetaPersClass() : nullptr;
    if (!persistent) return OdERR_NOT_IMPLEMENTED;
    rc = family.AddClass(persistent, 0);
    if (rc != 0) return rc;
    const OdClassId queryClass = query ? query->GetClassId() : cls;
    if (queryClass.GetClass() == cls.GetClass() || !family.IsDerivedFrom(queryClass)) return 0;
    family.Clear();
    desc = nullptr;
    rc = OdGetClassDesc(base, queryClass, desc, &cls);
    if (rc != 0) return rc;
    OdMetaClass* narrowed = desc ? desc->AsMetaClass() : nullptr;
    if (!narrowed) return OdERR_NOT_IMPLEMENTED;
    cls = queryClass;
    return family.AddClass(narrowed, 0);
}

// The references of the container's elements that belong to the class family, in container
// order. 0 or the list's append error (the walk stops there).
int CollectReferences(const OdBasicContainer& source, const OdClassId& cls,
                      OdDerivedList& family, OdLList& references) {
    int rc = 0;
    OdBasicIterator* it = source.Begin();
    if (!it) return 0;
    it->BeginCriticalSection("OdBasicContainer::Query");
    for (; rc == 0 && it->NotDone(); it->Next()) {
        const auto* element = static_cast<const OdOnDemand*>(it->Current());
        if (!element) continue;
        // A work copy that is not responsible for the object: its end forgets nothing.
        OdOnDemand work(*element);
        work.ClearResponsible();
        const OdRef& ref = work.GetRef();
        if (ref.GetClassId().GetClass() != cls.GetClass() &&
            !family.IsDerivedFrom(ref.GetClassId()))
            continue;
        rc = references.Insert(references.GetCount(), &ref);
        if (rc > 0) rc = 0;
    }
    it->EndCriticalSection();
    delete it;
    return rc;
}

// Appends one lazy reference per match to the result, reporting progress 50..99. 0, -2000 on a
// user break, or the first error of a class look-up or of the container.
int FillResult(OdBase* base, OdExcept* except, OdLList& matches, OdBasicContainer& result) {
    const uint32_t total = matches.GetCount();
    result.SetExpectedSize(total);
    int lastPercent = -1;
    OdMetaType* desc = nullptr;
    OdClassId cached;
    for (uint32_t i = 0; i < total; ++i) {
        OdRef ref;
        if (matches.Get(i, &ref) != 0) break;
        int rc = OdGetClassDesc(base, ref.GetClassId(), desc, &cached);
        if (rc != 0) return rc;
        const int percent = static_cast<int>((static_cast<uint64_t>(i) * 100 / total) / 2);
        if (percent != lastPercent) {
            lastPercent = percent;
            if (except && except->ActionPending(static_cast<short>(percent + 50)) != 0)
                return OdERR_USER_BREAK;
        }
        void* element = nullptr;
        OdBasicNode* node = nullptr;
        rc = result.PrepareInsert(element, node, static_cast<OdBasicNode*>(nullptr));
        if (rc != 0) return rc;
        new (element) OdOnDemand(ref, base);
        rc = result.PostInsert(node);
        if (rc != 0) return rc;
        result.IncrLength(1);
    }
    return 0;
}

}  // namespace

int OdBasicContainer::Query(OdBase*, OdQuery* query, OdBasicContainer* result,
                            const OdClassId& classId) {
    if (!result) return kNoResultContainer;
    if (GetNum() == 0) return 0;
    OdBase* base = database;
    if (!base) return kNotAssigned;
    if (!result->GetBase()) result->Assign(base);

    OdExcept* except = base->GetExcept();
    if (except && except->ActionStarting() != 0) return OdERR_USER_BREAK;

    OdClassId cls = classId;
    OdDerivedList family;
    int rc = BuildClassFamily(base, query, cls, family);
    if (rc != 0) return rc;

    int error = 0;
    OdLList references(static_cast<uint16_t>(sizeof(OdRef)), GetNum(), &error);
    if (error == 0) error = CollectReferences(*this, cls, family, references);

    int count = 0;
    OdLList matches(static_cast<uint16_t>(sizeof(OdRef)), 10, nullptr);
    if (error == 0) {
        OdMgr* mgr = base->GetMgr();
        OdBucket* bucket = nullptr;
        rc = mgr ? mgr->GetBucket(cls, bucket, 1) : kNotAssigned;
        if (rc >= 0 && !bucket) rc = OdERR_NOT_IMPLEMENTED;
        if (rc >= 0) {
            OdClassId queryClass = query ? query->GetClassId() : cls;
            rc = bucket->SubQuery(references, cls, query, queryClass, nullptr, nullptr, matches);
        }
        if (rc > 0) count = rc;
        else if (rc != 0 && rc != OdERR_END_OF_SET) error = rc;
    }

    if (error == 0) {
        error = FillResult(base, except, matches, *result);
        if (except && except->ActionPending(100) != 0) error = OdERR_USER_BREAK;
    }
    rc = error != 0 ? error : count;
    if (except && except->ActionTerminated() != 0) rc = OdERR_USER_BREAK;
    return rc;
}
