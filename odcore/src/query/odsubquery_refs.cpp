// Sub-query elements on stored objects (see odsubquery_p.h): a stored record holds references,
// not objects, so each referenced object of the sub-query's class family is read and judged on
// its own; references of unrelated classes are never read.
#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odmgr.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odqtree.h>

#include <odbasics/oderror.h>
#include <odtypes/odtypeentry.h>

#include "odsubquery_p.h"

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

}  // namespace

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
