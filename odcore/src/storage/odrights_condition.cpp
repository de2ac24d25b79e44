// The rights word and the attribute entries of the clients'
// rights records with their shared compiled conditions (see odrights.h).
#include <odcore/odbase.h>
#include <odcore/odclientrights.h>
#include <odcore/odcompareobj.h>
#include <odcore/odgenquery.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odlockspec.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odqtree.h>
#include <odcore/odrights.h>

#include <odtypes/odtypemgr.h>

#include <new>

namespace {

// Turns attribute rights into shared compiled range conditions and uses them to widen a client's
// rights on single objects. OdAddAttributeRight compiles a range and appends the resulting entry
// to a class entry's chain, OdCopyClassRight repeats such a chain for another record, and
// OdEvaluateAttributeRights runs an object through it. Chains stay separate per record while the
// query tree is shared, kept alive by a use count that entries give back when they are destroyed.
constexpr int kIllegalParam = -2002;
constexpr int kNoMemory = -2030;
constexpr uint16_t kCompareAtLeast = 5;  // equal or greater
constexpr uint16_t kCompareAtMost = 3;   // equal or less

// One bound of the range: the member compared with the value the string converts to.
int PutBound(OdBase* base, OdGenericQuery& query, const OdAttributeRight& right,
             const OdString& bound, uint16_t comparison) {
    OdTypeMgr* types = base->GetTypeMgr();
    if (!types) return kIllegalParam;
    // The converted value belongs to this function and must be deleted whether or not PutMember
    // succeeds, so its result waits in r.
    void* value = types->ConvertFromOdString(&bound, right.typeId, 1);
    if (!value) return kIllegalParam;
    const int r =
        query.PutMember(right.scope, right.memberpos, right.typeId, 1, value, comparison, 1, 0);
    types->Delete(right.typeId, value, 1);
    return r;
}

}  // namespace

int OdRightsCheck(uint16_t rights, uint16_t accessKind) {
    if ((accessKind & OdACCESS_DELETE) && !(rights & OdRIGHT_DELETE)) return OdERR_NO_RIGHT;
    if ((accessKind & OdACCESS_WRITE) && !(rights & OdRIGHT_WRITE)) return OdERR_NO_RIGHT;
    if ((accessKind & OdACCESS_READ) && !(rights & OdRIGHT_READ)) return OdERR_NO_RIGHT;
    // An access kind of 0 passes the three tests above untouched, so it is treated as a read here.
    if (accessKind == 0 && !(rights & OdRIGHT_READ)) return OdERR_NO_RIGHT;
    return 0;
}

uint16_t OdRightsOf(int read, int write, int del) {
    return static_cast<uint16_t>((read ? OdRIGHT_READ : 0) | (write ? OdRIGHT_WRITE : 0) |
                                 (del ? OdRIGHT_DELETE : 0));
}

// ---- shared conditions ----

OdRightsCondition::~OdRightsCondition() { delete tree; }

// fetch_sub returns the count before the subtraction: with two uses the first call sees 2 and
// keeps the object, the second sees 1 and deletes it. The caller must not touch the condition
// afterwards.
void OdRightsCondition::DropUse() {
    if (uses.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// Takes over a use the caller already holds and does not add one. The query pointer is borrowed
// from the condition.
OdClientAttrRight::OdClientAttrRight(uint16_t rights, OdRightsCondition* condition)
    : query(condition ? condition->Tree() : nullptr), rights(rights), condition(condition) {}

OdClientAttrRight::~OdClientAttrRight() {
    if (condition)
        condition->DropUse();
    else
        delete query;
    // The rest of the chain, one node at a time: a long chain does not recurse.
    OdClientAttrRight* rest = next;
    next = nullptr;
    while (rest) {
        OdClientAttrRight* following = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = following;
    }
}

OdClientClassRight::~OdClientClassRight() { delete rightsQuery; }

// A return of 0 can still leave condition null. Otherwise the caller receives a use to pass on or
// drop.
int OdCompileAttributeRight(OdBase* base, const OdAttributeRight& right,
                            OdRightsCondition*& condition) {
    condition = nullptr;
    if (!base) return kIllegalParam;
    OdGenericQuery query(base, &right.descId, OdQUERY_PREFIX, 0);
    // A member of no known type: the entry stays without a condition and grants nothing.
    if (!OdTypeMgr::IsValidType(right.typeId)) return 0;
    int r = 0;
    // Prefix order puts operators before operands, so NOT must precede AND. A range from 10 to 20
    // matches 10 and 20 themselves; with the outside flag it matches 9 and 21 instead.
    if (right.rights & OdRIGHTS_OUTSIDE_RANGE) r = query.SetBoolOp(OdBOOL_NOT);
    if (r == 0) r = query.SetBoolOp(OdBOOL_AND);
    if (r == 0) r = PutBound(base, query, right, right.from, kCompareAtLeast);
    if (r == 0) r = PutBound(base, query, right, right.to, kCompareAtMost);
    if (r != 0) return r;
    OdMetaType* desc = nullptr;
    r = OdGetClassDesc(base, right.descId, desc, nullptr);
    if (r != 0) return r;
    OdMetaClass* cls = desc ? desc->AsMetaClass() : nullptr;
    if (!cls) return OdERR_NO_CLASS_DESC;
    uint16_t sortCount = 0;
    OdQTree* tree = nullptr;
    r = BuildQueryTree(&query, base, cls, sortCount, tree);
    if (r == 0 && sortCount != 0) r = kIllegalParam;
    // The tree is still owned here, also when it was built but refused for its sort count.
    if (r != 0) {
        delete tree;
        return r;
    }
    condition = new (std::nothrow) OdRightsCondition(tree);
    if (!condition) {
        delete tree;
        return kNoMemory;
    }
    return 0;
}

int OdAddAttributeRight(OdBase* base, OdClientClassRight& entry, const OdAttributeRight& right) {
    OdRightsCondition* condition = nullptr;
    const int r = OdCompileAttributeRight(base, right, condition);
    if (r != 0) return r;
    auto* attribute = new (std::nothrow)
        OdClientAttrRight(static_cast<uint16_t>(right.rights & OdRIGHTS_ALL), condition);
    if (!attribute) {
        if (condition) condition->DropUse();
        return kNoMemory;
    }
    // Walking the address of each link lets an empty chain and a filled one be extended alike.
    OdClientAttrRight** end = &entry.rightsQuery;
    while (*end) end = &(*end)->next;
    *end = attribute;
    return 0;
}

// classNumber is not copied; OdPropagateRights sets it before adding the record to a bucket.
OdClientClassRight* OdCopyClassRight(const OdClientClassRight& source, uint32_t clientKey) {
    auto* copy = new (std::nothrow) OdClientClassRight(clientKey, source.rights);
    if (!copy) return nullptr;
    OdClientAttrRight** end = &copy->rightsQuery;
    for (const OdClientAttrRight* from = source.rightsQuery; from; from = from->next) {
        // An entry that owns its tree alone cannot share it: the copy leaves it out and so
        // grants less, never more.
        if (!from->condition) continue;
        // The use is taken before the entry exists, so a failed allocation has to give it back.
        from->condition->AddUse();
        auto* attribute = new (std::nothrow) OdClientAttrRight(from->rights, from->condition);
        if (!attribute) {
            from->condition->DropUse();
            delete copy;
            return nullptr;
        }
        *end = attribute;
        end = &attribute->next;
    }
    return copy;
}

// rights is both input and result: matching entries are merged into it. Without a manager it stays
// unchanged and 0 is returned; a negative status ends the walk, keeping what was merged so far.
int OdEvaluateAttributeRights(OdBase* base, OdClientAttrRight* first, const OdRef& ref,
                              uint16_t& rights) {
    OdMgr* mgr = base ? base->GetMgr() : nullptr;
    for (OdClientAttrRight* entry = first; entry; entry = entry->next) {
        if (OdRightsIsComplete(rights)) return 0;
        if (!entry->query || !mgr) continue;
        OdQTBufCmpArgs args;
        args.ref = ref;
        int status = 0;
        const short match = mgr->CompareObject(entry->query, &args, nullptr, nullptr, status);
        if (status < 0) return status;
        if (match == 1) rights = OdRightsMerge(rights, entry->rights);
    }
    return 0;
}
