// Index binding of member elements: each comparison, sort member, full-text condition,
// sub-query and compound group chooses the index member path that can answer it, translates its
// value into that index's key form, estimates its weight through the bucket (lower is cheaper)
// and gets its node in the query plan; before an index search it hands its key bounds to the
// query's OdIdxTrees. Memory-only binding only prepares values and numbers the sub-lists of
// lazy-reference sub-queries.
#include <odcore/odqtree.h>

#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odqplan.h>

#include <odbasics/oderror.h>
#include <odtypes/odidxbounds.h>
#include <odtypes/odtypemgr.h>

#include "odqdict.h"
#include "qt_compound.h"

#include <algorithm>
#include <cstdlib>

namespace {

using odqt::MemberIdOf;
using odqt::PersClassOf;

constexpr int kNoClassDesc = -2003;   // "could not find the specified class description"
constexpr int kEndOfSet = -2005;      // "seek at beginning or end of set"
constexpr int kNoIndex = -2020;       // "there is no index for this member"
constexpr int kIllegalCall = -2998;   // "internal error (illegal function call)"
constexpr short kExtentEntries = static_cast<short>(0xFFFE);  // the extent: the object count
constexpr short kNoIndexNumber = -1;  // bounds and estimate without an index
constexpr uint8_t kKeyFormat = 0xA1;
constexpr uint8_t kKeyFormatCollated = 0xC1;
constexpr uint8_t kStoredForm = 1;
constexpr uint8_t kFullTextKeyType = 0xFF;
constexpr unsigned short kFullTextNodeWeight = 10;
const char* const kDefaultService = "ZIV-Index-Service";
const char* const kFullTextService = "verity";

bool IsContainerMember(OdIndexMP* path) {
    OdMember* member = path ? path->GetMember() : nullptr;
    return member && (member->AsContainerMember() || member->AsPersContainerMember());
}

bool UsesCollation(OdIndexMP* path) {
    OdIdxEntry* entry = path ? path->GetIdxEntry() : nullptr;
    return entry && entry->UseCodeset();
}

// The last index member path registered at the class whose member has the member id and whose
// service is serviceName (empty: the built-in service). 0 with the path, 0 with path unchanged
// when none matches, or the error of the list.
int FindPathOfMember(OdMetaPersClass* cls, const void* memberId, const char* serviceName,
                     OdIndexMP*& path) {
    if (!memberId) return 0;
    const OdString wanted(serviceName);
    for (long pos = static_cast<long>(cls->GetNumIndexMPs()) - 1; pos >= 0; --pos) {
        OdIndexMP* candidate = nullptr;
        const int rc = cls->GetIndexMP(candidate, pos, OdSTART);
        if (rc != 0) return rc;
        if (!candidate || MemberIdOf(candidate) != memberId) continue;
        OdString service = candidate->GetServiceName();
        if (service.IsEmpty()) service = OdString(kDefaultService);
        if (service == wanted) {
            path = candidate;
            return 0;
        }
    }
    return 0;
}

// The class's object count through its bucket (the entries of its extent). A database without
// storage manager (a dictionary built in memory) holds no objects: 0.
int ObjectCount(OdBase* base, OdMetaPersClass* cls, OdBucket*& bucket, float& count) {
    bucket = nullptr;
    count = 0.0f;
    OdMgr* manager = base ? base->GetMgr() : nullptr;
    if (!manager) return 0;
    const int rc = manager->GetBucket(cls->GetDescId(), bucket, 1);
    if (rc < 0) return rc;
    count = bucket ? static_cast<float>(bucket->GetNum(kExtentEntries)) : 0.0f;
    return 0;
}

// The path for an element without one: the class's path of the member on the service, else a
// candidate of the right kind on the same member. A path found under a sub-query parent stays
// only when it is the inner path of a class path on the parent's member (with classMembersOnly
// only under parents over an embedded class member). 0 or the list's error.
int ChoosePath(OdMemberElem* element, OdMetaPersClass* cls, const char* serviceName,
               OdIndexMP* candidate, bool classMembersOnly, OdIndexMP*& path) {
    path = nullptr;
    int rc = FindPathOfMember(cls, element->memberId, serviceName, path);
    if (rc == kEndOfSet) rc = 0;
    if (rc != 0 || !path) {
        if (candidate && candidate->AsTypeMP() && MemberIdOf(candidate) == element->memberId) {
            path = candidate;
            return 0;
        }
        return rc;
    }
    OdSubClassElem* parent = element->parent ? element->parent->AsSubClassElem() : nullptr;
    if (parent && (!classMembersOnly || (parent->memberKind & OdSubClassElem::CLASS_MEMBER))) {
        OdIndexMP* outer = path->parent;
        if (!(outer && outer->AsClassMP() && MemberIdOf(outer) == parent->memberId))
            path = nullptr;
    }
    return 0;
}

// The nearest ancestor that is a compound element, or null.
OdQTElem* CompoundAncestor(OdQTElem* element) {
    for (OdQTElem* p = element->parent; p; p = p->parent)
        if (p->AsCompoundElem()) return p;
    return nullptr;
}

// Whether the count condition of the element asks for at least one item.
bool AsksForOneItem(const OdMemberElem* element) {
    const uint16_t op = element->countOp;
    const uint32_t value = element->countValue;
    return op == 0 || (value == 1 && op == 0x5) || (value == 0 && op == 0x6) ||
           (value == 0 && op == 0x4);
}

// The class id of the persistent class whose objects the path reads; the invalid class id when
// that class has no handle.
const OdClassId& OwnerClassId(OdIndexMP* path) {
    int err = 0;
    OdMetaClass* owner = odq::ClassOfHandle(path->GetClassHandle(), err);
    const OdClassId* id = owner && owner->handle ? owner->handle->GetDescId() : nullptr;
    return id ? *id : *OdInvalidClassId();
}

void ReleaseKeys(OdIdxBounds& bounds) {
    delete[] bounds.lower;
    delete[] bounds.upper;
    bounds.lower = bounds.upper = nullptr;
    bounds.lowerLen = bounds.upperLen = 0;
}

}  // namespace

// ---------------------------------------------------------------- OdTypeElem, OdSortElem

int OdTypeElem::Bind(OdBase* database, OdQPlan* plan, uint16_t memoryOnly, OdIndexMP* candidate,
                     unsigned short*) {
    const bool sort = code == OdQE_SORT;
    const bool comparison = code == OdQE_TYPE;
    auto finish = [&](int rc) {
        if (sort) weight *= 2.0f;
        return rc;
    };
    OdMetaPersClass* cls = PersClassOf(classHandle);
    if (!cls) return finish(kNoClassDesc);
    if (memoryOnly) {
        if (comparison) MemoryValue();
        return finish(0);
    }
    OdBucket* bucket = nullptr;
    if (!plan) {
        float count = 0.0f;
        const int rc = ObjectCount(database, cls, bucket, count);
        if (rc < 0) return finish(rc);
        weight = count;
        return finish(0);
    }
    int rc = 0;
    OdIndexMP* path = memberPath;
    if (!path && cls->GetNumIndexMPs() > 0) {
        rc = ChoosePath(this, cls, kDefaultService, candidate, true, path);
    }
    if (rc == 0 && path && comparison && storedValue && !keyValue && typeMgr) {
        const char type = static_cast<char>(typeId);
        keyFormat = UsesCollation(path) ? kKeyFormatCollated : kKeyFormat;
        const int32_t keyLength = std::max<int32_t>(
            typeMgr->DiskLenGet(type, storedValue, keyFormat, dimension, 1), path->keyLength);
        const int32_t storedLength =
            typeMgr->DiskLenGet(type, storedValue, kStoredForm, dimension, 1);
        if (keyLength > 0 && storedLength > 0) {
            keyValue = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(keyLength)));
            if (!keyValue) OdCallMemoryHandler(static_cast<unsigned long>(keyLength));
            if (keyValue)
                typeMgr->Translate(type, keyValue, keyFormat, keyLength, storedValue, kStoredForm,
                                   storedLength, dimension);
        }
    }
    // Not-equal, count conditions over all items and negated comparisons would need every key
    // of the index: they are evaluated on the objects instead.
    if (rc == 0 && path && !memberPath &&
        (sort || (comparison && AsksForOneItem(this) && (op & 0x6) != 0x6 && !negated)))
        memberPath = path;
    if (rc == 0 && memberPath) {
        bucket = odqt::IndexBucketOf(memberPath, database, rc);
        const short indexNumber = component <= 0 ? memberPath->logicalIndexId : kNoIndexNumber;
        auto* local = dynamic_cast<OdLocalBucket*>(bucket);
        if (comparison) {
            unsigned short word = static_cast<unsigned short>(op | opFlags);
            if (rc >= 0 && local) {
                rc = local->EvaluateIndex(indexNumber, static_cast<char>(typeId), word, keyValue,
                                          static_cast<char>(keyFormat), dimension, &bounds,
                                          weight);
            }
            if (rc < 0 || !local || rc == kNoIndex) weight = 0.0f;
            op = word & 0x800F;
        } else if (rc >= 0) {
            weight = bucket ? static_cast<float>(bucket->GetNum(indexNumber)) : 0.0f;
        }
        if (rc < 0) return finish(rc);
        rc = 0;
        SetFlags(1, OdQE_INDEX_USABLE);
        if (!bounds.tree) bounds.tree = this;
    } else if (rc == 0) {
        float count = 0.0f;
        rc = ObjectCount(database, cls, bucket, count);
        if (rc < 0) return finish(rc);
        weight = count;
        if (comparison && storedValue && typeMgr) {
            unsigned short word = static_cast<unsigned short>(op | opFlags);
            OdIdxBounds scratch;
            typeMgr->EvalAndBound(static_cast<char>(typeId), nullptr, word, storedValue,
                                  kStoredForm, dimension, &scratch);
            ReleaseKeys(scratch);
            op = word & 0x800F;
        }
    }
    if (rc != 0) return finish(rc);
    if (component == 0) {
        if (OdQTElem* compound = CompoundAncestor(this)) bounds.tree = compound;
    }
    if (memberPath && component < 0 && !planNode) MakePlanNode(this, database, plan, bucket, 1);
    return finish(0);
}

int OdSortElem::Bind(OdBase* database, OdQPlan* plan, uint16_t memoryOnly, OdIndexMP* candidate,
                     unsigned short* counter) {
    const int rc = OdTypeElem::Bind(database, plan, memoryOnly, candidate, counter);
    if (rc == 0 && memberPath && UsesCollation(memberPath)) sortFlags |= 1;
    return rc;
}

int OdTypeElem::AddIndexBounds(uint16_t addOp, OdIdxTrees* trees, uint16_t flag) {
    if (!IsIndexUsable() || !trees || !memberPath) return 0;
    return trees->AddBounds(OwnerClassId(memberPath), memberPath->logicalIndexId, typeId,
                            dimension, addOp, &bounds, IsContainerMember(memberPath) ? 1 : 0,
                            static_cast<int16_t>(flag));
}

// ---------------------------------------------------------------- OdFullTextElem

int OdFullTextElem::Bind(OdBase* database, OdQPlan* plan, uint16_t memoryOnly,
                         OdIndexMP* candidate, unsigned short*) {
    OdMetaPersClass* cls = PersClassOf(classHandle);
    if (!cls) return kNoClassDesc;
    if (memoryOnly) return kIllegalCall;
    if (!plan) return 0;
    if (!memberPath && cls->GetNumIndexMPs() > 0) {
        OdIndexMP* path = nullptr;
        const int rc = ChoosePath(this, cls, kFullTextService, candidate, false, path);
        if (rc != 0) return rc;
        memberPath = path;
    }
    if (!memberPath || !memberPath->AsFulltextMP()) return kNoIndex;
    weight = 1.0f;
    SetFlags(1, OdQE_INDEX_USABLE);
    if (!bounds.tree) bounds.tree = this;
    if (!planNode) MakePlanNode(this, database, plan, nullptr, kFullTextNodeWeight);
    return 0;
}

int OdFullTextElem::AddIndexBounds(uint16_t addOp, OdIdxTrees* trees, uint16_t flag) {
    if (!IsIndexUsable() || !trees || !memberPath) return 0;
    return trees->AddBounds(OwnerClassId(memberPath), memberPath->logicalIndexId,
                            kFullTextKeyType, 1, addOp, &bounds,
                            IsContainerMember(memberPath) ? 1 : 0, static_cast<int16_t>(flag));
}

// ---------------------------------------------------------------- OdSubClassElem

int OdSubClassElem::Bind(OdBase* database, OdQPlan* plan, uint16_t memoryOnly,
                         OdIndexMP* candidate, unsigned short* counter) {
    OdMetaPersClass* cls = PersClassOf(classHandle);
    if (!cls) return kNoClassDesc;
    if (memoryOnly) {
        bool numbered = false;
        if (subTree && (memberKind & LAZY_REFERENCE) && counter) {
            subListNo = *counter;
            ++*counter;
            numbered = true;
        }
        const unsigned short before = counter ? *counter : 0;
        const int rc = subTree ? subTree->Bind(database, plan, 1, nullptr, counter) : 0;
        if (rc == 0 && subTree) weight = subTree->weight;
        if (numbered)
            *counter = static_cast<unsigned short>(subListNo + 1);
        else if (counter && *counter != before)
            subListNo = 0xFFFE;
        return rc;
    }
    const bool classMember = (memberKind & CLASS_MEMBER) != 0;
    int rc = 0;
    OdIndexMP* path = memberPath;
    if (classMember && !memberPath && cls->GetNumIndexMPs() > 0 && AsksForOneItem(this)) {
        if (!candidate) {
            rc = FindPathOfMember(cls, memberId, kDefaultService, path);
            if (rc == kEndOfSet) rc = 0;
        } else if (candidate->AsClassMP() && MemberIdOf(candidate) == memberId) {
            path = candidate;
        }
    }
    OdIndexMP* inner = nullptr;
    if (classMember && path && path->AsClassMP()) inner = path->AsClassMP()->subPath;
    if (rc == 0 && subTree) {
        rc = subTree->Bind(database, plan, 0, inner, nullptr);
        if (rc == 0) {
            if (classMember) {
                component = subTree->component;
                SetFlags(path && subTree->IsIndexUsable(), OdQE_INDEX_USABLE);
            }
            weight = subTree->weight;
            if (IsIndexUsable()) memberPath = path;
        }
    }
    const bool bound = rc == 0 && (memberPath || IsIndexUsable());
    if (bound && component < 0 && !planNode && plan)
        MakePlanNode(this, database, plan, nullptr, 1);
    if (component <= 0 && !bound) {
        // Unbound: every object of the class is visited and its sub-tree tested.
        OdBucket* bucket = nullptr;
        float count = 0.0f;
        const int counted = ObjectCount(database, cls, bucket, count);
        if (counted < 0) return counted;
        weight = 10.0f * count;
        return 0;
    }
    return rc;
}

int OdSubClassElem::AddIndexBounds(uint16_t addOp, OdIdxTrees* trees, uint16_t flag) {
    if (!IsIndexUsable()) return 0;
    const int rc = subTree ? subTree->AddIndexBounds(addOp, trees, flag) : 0;
    if (trees && memberPath && IsContainerMember(memberPath)) {
        if (OdIdxTreeArgs* entry = trees->Find(memberPath->logicalIndexId))
            entry->flags |= OdIdxTreeArgs::CONTAINER;
    }
    return rc;
}

// ---------------------------------------------------------------- OdCompoundElem

int OdCompoundElem::Bind(OdBase* database, OdQPlan* plan, uint16_t memoryOnly, OdIndexMP*,
                         unsigned short*) {
    OdIndexCompoundMP* compound = memberPath ? memberPath->AsCompoundMP() : nullptr;
    int rc = 0;
    for (size_t i = 0; i < components.size() && rc == 0; ++i) {
        OdQTElem* c = components[i];
        OdIndexMP* componentPath = nullptr;
        if (compound && c->component >= 0 &&
            compound->GetComponent(componentPath, c->component, OdSTART) != 0)
            componentPath = nullptr;
        rc = c->Bind(database, plan, memoryOnly, componentPath, nullptr);
        if (i == 0) {
            SetFlags(c->IsIndexUsable(), OdQE_INDEX_USABLE);
            weight = c->weight;
        }
    }
    if (rc != 0) return rc;
    if (!planNode && plan) MakePlanNode(this, database, plan, nullptr, 1);
    return 0;
}

int OdCompoundElem::AddIndexBounds(uint16_t addOp, OdIdxTrees* trees, uint16_t flag) {
    if (!IsIndexUsable()) return 0;
    if (addOp == 0) addOp = code;
    for (size_t i = 0; i < components.size(); ++i) {
        OdQTElem* c = components[i];
        // only the first key part of the compound key bounds the search
        if (c->component != 0 || (i > 0 && c->AsSortElem())) continue;
        const int rc = c->AddIndexBounds(addOp, trees, flag);
        if (rc != 0) return rc;
    }
    return 0;
}
