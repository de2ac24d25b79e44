// The compound-index pass of the query-tree optimiser: comparisons of one AND chain that a
// compound index of their class covers are gathered into one OdCompoundElem, in component
// order and with placeholders (OdLeakElem) for components the query leaves open, and the
// compound element's lower and upper key are built from its components' keys, so that one walk
// of the index covers the whole prefix the query fixes.
//
// A compound key is the concatenation of its components' keys, each in a field of the width the
// index service reports for that component (OdIndexInformation::componentLengths). Keys of the
// bounds are new[] blocks owned by the comparison that embeds them.
#include <odcore/odqtopt.h>

#include <odcore/odbucket.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexservice.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odqplan.h>
#include <odcore/odqtree.h>

#include <odbasics/oderror.h>
#include <odtypes/odtypemgr.h>

#include "odqdict.h"
#include "qt_compound.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

using odqt::MemberIdOf;
using odqt::PersClassOf;

constexpr int kNoClassDesc = -2003;    // "could not find the specified class description"
constexpr int kEndOfSet = -2005;       // "seek at beginning or end of set"
constexpr int kInternal = -2099;       // "internal error; use OdBase::GetLastBaseError() ..."
constexpr uint16_t kNoMerge = 0x8;     // compare-operation bit: keep out of every merging
constexpr uint16_t kEqualBit = 0x1;

// The class description of the class a path reads, which tells two paths' classes apart.
OdMetaClass* ClassOfPath(OdIndexMP* path) {
    int err = 0;
    return path ? odq::ClassOfHandle(path->GetClassHandle(), err) : nullptr;
}

bool IsValuePath(OdIndexMP* path) { return path && (path->AsTypeMP() || path->AsRefMP()); }

// A comparison (not a sort member).
OdTypeElem* ComparisonOf(OdQTElem* e) {
    OdTypeElem* t = e ? e->AsTypeElem() : nullptr;
    return t && !t->AsSortElem() ? t : nullptr;
}

// A comparison that an index may answer: it asks for at least one item, tests neither
// not-equal nor always, and is not negated. Others would need every key of the index.
bool CanUseIndex(OdTypeElem* t) {
    const bool oneItem = t->countOp == 0;
    return oneItem && (t->op & 0x6) != 0x6 && !t->negated;
}

// Matches the chain of sub-query elements from e along the class path's steps; the comparison
// or sort element reached by a type or reference step gets that step as its path and the
// component number. Null when the walk does not match.
OdTypeElem* BindChainToPath(OdQTElem* e, OdIndexMP* path, int16_t componentNo) {
    OdQTElem* current = e;
    OdIndexMP* step = path;
    for (int depth = 0; current && step && depth < OdQTREE_MAX_DEPTH; ++depth) {
        if (OdSubClassElem* sub = current->AsSubClassElem()) {
            OdIndexClassMP* classStep = step->AsClassMP();
            if (!classStep || MemberIdOf(step) != sub->memberId) return nullptr;
            current = sub->subTree;
            step = classStep->subPath;
            continue;
        }
        OdTypeElem* x = current->AsTypeElem();
        if (!x || !IsValuePath(step) || MemberIdOf(step) != x->memberId) return nullptr;
        if (!x->AsSortElem() && !CanUseIndex(x)) return nullptr;
        x->memberPath = step;
        x->component = componentNo;
        return x;
    }
    return nullptr;
}

// The comparison or sort element under a chain of sub-query elements; null for anything else.
OdTypeElem* ValueElemOf(OdQTElem* e) {
    for (int depth = 0; e && depth < OdQTREE_MAX_DEPTH; ++depth) {
        if (OdTypeElem* t = e->AsTypeElem()) return t;
        OdSubClassElem* sub = e->AsSubClassElem();
        if (!sub) return nullptr;
        e = sub->subTree;
    }
    return nullptr;
}

// Whether the single-member path answers e: e's chain of sub-query elements follows the path's
// class steps and ends at a value step.
bool PathAnswers(OdIndexMP* path, OdQTElem* e) {
    OdQTElem* current = e;
    OdIndexMP* step = path;
    for (int depth = 0; current && step && depth < OdQTREE_MAX_DEPTH; ++depth) {
        if (!step->GetMember() || MemberIdOf(step) != current->memberId) return false;
        OdSubClassElem* sub = current->AsSubClassElem();
        OdIndexClassMP* classStep = step->AsClassMP();
        if (!classStep && !sub) return true;
        if (!classStep || !sub) return false;
        current = sub->subTree && sub->subTree->AsMemberElem() ? sub->subTree : nullptr;
        step = classStep->subPath;
    }
    return false;
}

// Puts replacement in old's place under old's parent (a sub-query or boolean element).
void TakePlace(OdQTElem* old, OdQTElem* replacement) {
    OdQTElem* parent = old->parent;
    replacement->parent = parent;
    if (!parent) return;
    if (OdSubClassElem* sub = parent->AsSubClassElem()) {
        if (sub->subTree == old) sub->subTree = replacement;
    } else if (OdBoolOpElem* b = parent->AsBoolOpElem()) {
        b->ReplaceChild(replacement, old);
    }
}

// One side of the compound key while it is built.
struct KeySide {
    uint8_t* buffer = nullptr;
    size_t capacity = 0;
    size_t position = 0;
    size_t length = 0;
    bool running = true;

    // Copies at most min(width, room left) bytes of key at the current position.
    void Put(const uint8_t* key, size_t keyLength, size_t width) {
        if (position >= capacity) return;
        const size_t n = std::min({keyLength, width, capacity - position});
        std::memcpy(buffer + position, key, n);
    }
};

}  // namespace

int OdQTreeOptimizer::UseCompoundIndexes(OdQTElem** pe) {
    OdQTElem* e = pe ? *pe : nullptr;
    if (!e || e->code == 0 || e->AsTrueElem() || e->AsFalseElem()) return 0;

    if (OdBoolOpElem* b = e->AsBoolOpElem()) {
        OdQTElem* parent = e->parent;
        OdQTElem* child = b->left;
        int rc = UseCompoundIndexes(&child);
        if (rc == 0 && e->code != 0 && child && child->code != 0 && child->parent == e) {
            child = b->right;
            rc = UseCompoundIndexes(&child);
            if (rc == 0 && e->code != 0 && child && child->code != 0 && child->parent == e)
                b->Reweigh(0);
        }
        if (rc == OdQT_RESTRUCTURED && (!parent || parent->code != 0))
            rc = 0;
        else if (rc == 0 && parent && parent->code == 0)
            rc = OdQT_RESTRUCTURED;
        // The child at the top of the sub-tree takes e's place also after an error, so that
        // the caller never keeps an element that was released.
        if (child && child->code != 0 && (!child->parent || e->code == 0)) *pe = child;
        return rc;
    }

    OdMemberElem* m = e->AsMemberElem();
    if (!m) return 0;
    OdMetaPersClass* cls = PersClassOf(m->classHandle);
    if (!cls) return kNoClassDesc;
    OdTypeElem* comparison = ComparisonOf(e);
    if (comparison && comparison->op == 7 && comparison->countOp == 0) {
        OdQTElem* constant = comparison->negated ? static_cast<OdQTElem*>(new OdFalseElem())
                                                 : new OdTrueElem();
        *pe = Replace(e, constant);
        return 0;
    }
    const bool eligible = e->AsSortElem() || e->AsSubClassElem() ||
                          (comparison && comparison->countOp == 0 && (comparison->op & 6) != 6);
    if (cls->GetNumIndexMPs() == 0 || !eligible) return 0;

    // Choose the index that covers most members of e's AND chain.
    uint32_t bestScore = 0;
    long bestUncovered = 0;
    OdIndexMP* best = nullptr;
    OdMetaClass* bestClass = nullptr;
    OdAndExprList chain;
    bool listed = false;
    int rc = 0;
    for (long position = 0;; ++position) {
        OdIndexMP* path = nullptr;
        rc = cls->GetIndexMP(path, position, OdSTART);
        if (rc != 0) break;
        if (!path) continue;
        if (OdIndexCompoundMP* compound = path->AsCompoundMP()) {
            OdIndexMP* first = nullptr;
            if (compound->GetComponent(first, 0, OdSTART) != 0 || MemberIdOf(first) != m->memberId)
                continue;
            if (!listed) {
                long ignored = 0;
                rc = CollectCompoundMembers(e->parent, nullptr, &ignored, nullptr, e, &chain);
                if (rc < 0) break;
                rc = 0;
                listed = true;
            }
            const long components = compound->GetNumComponents();
            uint32_t covered = 1;
            long uncovered = components - 1;
            for (long k = components - 1; k >= 1; --k) {
                OdIndexMP* component = nullptr;
                if (compound->GetComponent(component, k, OdSTART) != 0) continue;
                for (auto x = chain.rbegin(); x != chain.rend(); ++x) {
                    if (MemberIdOf(component) == (*x)->memberId) {
                        ++covered;
                        --uncovered;
                    }
                }
            }
            OdMetaClass* pathClass = ClassOfPath(path);
            if (covered > bestScore ||
                (covered == bestScore && (pathClass != bestClass || uncovered < bestUncovered))) {
                bestScore = covered;
                best = path;
                bestUncovered = uncovered;
                bestClass = pathClass;
            }
        } else if (PathAnswers(path, e)) {
            OdMetaClass* pathClass = ClassOfPath(path);
            if (1 > bestScore || (bestScore == 1 && pathClass != bestClass)) {
                bestScore = 1;
                best = path;
                bestUncovered = 0;
                bestClass = pathClass;
            }
        }
    }
    if (rc == kEndOfSet) rc = 0;
    if (rc != 0) return rc;

    // A single-member index needs no rewriting; a sort member only joins a compound element
    // made for a comparison.
    OdIndexCompoundMP* compound = best ? best->AsCompoundMP() : nullptr;
    if (!compound || e->AsSortElem()) return 0;
    OdIndexMP* first = nullptr;
    if (compound->GetComponent(first, 0, OdSTART) != 0 || !first) return 0;
    if (comparison && IsValuePath(first)) {
        if (!CanUseIndex(comparison)) return 0;
        comparison->memberPath = first;
        comparison->component = 0;
    } else if (e->AsSubClassElem() && first->AsClassMP()) {
        if (!BindChainToPath(e, first, 0)) return 0;
    } else {
        return 0;
    }
    int made = 0;
    auto* compoundElem = new OdCompoundElem(OdQTContext{base, cls}, compound, made);
    if (made < 0) {
        delete compoundElem;
        return made;
    }
    OdQTElem* formerParent = e->parent;
    compoundElem->AddComponent(e);
    e->component = 0;
    TakePlace(e, compoundElem);
    e->parent = compoundElem;
    if (!formerParent) *pe = compoundElem;

    rc = compoundElem->Bind(base, plan, inMemory, nullptr, nullptr);
    if (rc != 0) return rc;
    OdQTElem* parentBefore = compoundElem->parent;
    long leading = 1;
    while (compoundElem->parent) {
        rc = CollectCompoundMembers(compoundElem->parent, compound, &leading, compoundElem,
                                    compoundElem, nullptr);
        if (rc != OdQT_RESTRUCTURED) break;
    }
    if (rc == 0 || (!compoundElem->parent && rc == OdQT_RESTRUCTURED))
        rc = BuildCompoundBounds(compoundElem, compound);
    const bool moved = compoundElem->parent != parentBefore || e->code == 0;
    // The compound element at the top takes the caller's place also after an error: the
    // element the caller held may have been released.
    if (!compoundElem->parent || e->code == 0) *pe = compoundElem;
    if (rc == 0 && moved) rc = OdQT_RESTRUCTURED;
    return rc;
}

int OdQTreeOptimizer::CollectCompoundMembers(OdQTElem* e, OdIndexCompoundMP* path, long* leading,
                                             OdCompoundElem* compound, OdQTElem* from,
                                             OdAndExprList* list) {
    if (!e) return 0;
    if (OdBoolOpElem* b = e->AsBoolOpElem()) {
        if (e->code != OdQE_AND) return 0;
        for (;;) {
            OdQTElem* parent = e->parent;
            OdQTElem* left = b->left;
            OdQTElem* right = b->right;
            int rc = 0;
            if (left != from) rc = CollectCompoundMembers(left, path, leading, compound, e, list);
            if (rc == 0 && e->code != 0 && right != from)
                rc = CollectCompoundMembers(right, path, leading, compound, e, list);
            if (rc == 0 && e->code != 0 && parent != from &&
                (list || (path && leading && *leading < path->GetNumComponents())))
                rc = CollectCompoundMembers(parent, path, leading, compound, e, list);
            if (rc == OdQT_RESTRUCTURED && e->code != 0 && e->parent == parent) {
                rc = 0;
                if (b->left != left || b->right != right) continue;
            }
            return rc;
        }
    }
    OdMemberElem* m = e->AsMemberElem();
    if (!m || e->AsCompoundElem()) return 0;
    if (list) {
        list->push_back(e);
        return 0;
    }
    if (!path || !compound) return 0;

    // Moving mode: the first component of the element's member and kind.
    bool matched = false;
    long k = 0;
    for (; k < path->GetNumComponents() && !matched; ++k) {
        OdIndexMP* component = nullptr;
        if (path->GetComponent(component, k, OdSTART) != 0 || !component) continue;
        if (MemberIdOf(component) != m->memberId) continue;
        OdTypeElem* value = e->AsTypeElem();
        if (value && IsValuePath(component)) {
            if (!value->AsSortElem() && !CanUseIndex(value)) continue;
            value->memberPath = component;
            value->component = static_cast<int16_t>(k);
            matched = true;
        } else if (e->AsSubClassElem() && component->AsClassMP()) {
            if (BindChainToPath(e, component, static_cast<int16_t>(k))) {
                e->component = static_cast<int16_t>(k);
                matched = true;
            }
        }
        if (matched) break;
    }
    if (!matched) return 0;
    if (leading && *leading == k) *leading = k + 1;

    OdBoolOpElem* op = e->parent ? e->parent->AsBoolOpElem() : nullptr;
    if (!op) return kInternal;
    const int added = compound->AddComponent(e);
    e->parent = compound;
    OdQTElem* sibling = op->left == e ? op->right : op->left;
    op->left = op->right = nullptr;
    if (sibling) TakePlace(op, sibling);
    Release(op);
    return added != 0 ? added : OdQT_RESTRUCTURED;
}

int OdQTreeOptimizer::BuildCompoundBounds(OdCompoundElem* compound, OdIndexCompoundMP* path) {
    if (!compound || !path) return 0;
    // 1. Placeholders for the components the query leaves open before the last one it fixes.
    int rc = 0;
    long last = -1;
    size_t first = 0;
    OdQTElem* previous = nullptr;
    for (size_t i = 0; i < compound->components.size() && rc == 0;) {
        OdQTElem* member = compound->components[i];
        if (member->component == last + 1) {
            ++last;
            if (previous) previous->SetKeyStep(1);
        }
        if (member->component == 0) first = i;
        if (member->component > last) {
            OdIndexMP* gap = nullptr;
            if (path->GetComponent(gap, last + 1, OdSTART) != 0) gap = nullptr;
            for (int depth = 0; gap && gap->AsClassMP() && depth < OdQTREE_MAX_DEPTH; ++depth)
                gap = gap->AsClassMP()->subPath;
            if (gap && IsValuePath(gap)) {
                OdMetaPersClass* cls = PersClassOf(compound->classHandle);
                if (!cls) {
                    rc = kNoClassDesc;
                    break;
                }
                int made = 0;
                auto* leak = new OdLeakElem(OdQTContext{base, cls}, gap, made);
                leak->component = static_cast<int16_t>(last + 1);
                leak->memberId = MemberIdOf(gap);
                if (made == 0) made = compound->AddComponent(leak);
                if (made != 0) {
                    delete leak;
                    rc = made;
                    break;
                }
                leak->parent = compound;
            } else {
                // A component of another kind: passed over.
                ++i;
            }
            if (previous) previous->SetKeyStep(1);
            previous = nullptr;
        } else {
            ++i;
            previous = member;
        }
    }
    // 2. The components' paths, keys and estimates.
    if (rc == 0) rc = compound->Bind(base, plan, inMemory, nullptr, nullptr);
    if (rc != 0) return rc;

    // 3. Several comparisons of the first component: the cheapest one counts, and a range of
    //    two of them is carried by the lower one.
    std::vector<OdQTElem*>& members = compound->components;
    if (first > 0) {
        float cheapest = members[0]->weight;
        for (size_t i = 1; i <= first && i < members.size(); ++i)
            cheapest = std::min(cheapest, members[i]->weight);
        compound->weight = cheapest;
        compound->SetFlags(members[0]->IsIndexUsable(), OdQE_INDEX_USABLE);
        OdTypeElem* a = ComparisonOf(members[0]);
        OdTypeElem* b = members.size() > 1 ? ComparisonOf(members[1]) : nullptr;
        if (a && b && !(a->op & kNoMerge) && !(b->op & kNoMerge) && typeMgr && a->storedValue &&
            b->storedValue && a->typeId == b->typeId) {
            const int cmp = typeMgr->Cmp(static_cast<char>(a->typeId), a->storedValue,
                                         b->storedValue, 0, a->dimension, 1);
            if (cmp != 0) {
                OdTypeElem* lo = cmp < 0 ? a : b;
                OdTypeElem* hi = cmp < 0 ? b : a;
                const bool bothEqual = (lo->op & 0x7) == 1 && (hi->op & 0x7) == 1;
                if (!bothEqual && (lo->op & 6) == 4 && (hi->op & 6) == 2 && !lo->bounds.upper &&
                    hi->bounds.upper) {
                    lo->bounds.upper = std::exchange(hi->bounds.upper, nullptr);
                    lo->bounds.upperLen = std::exchange(hi->bounds.upperLen, 0);
                    lo->bounds.upperOp = hi->bounds.upperOp;
                }
            }
        }
    }
    // 4. The cost is shared by the members.
    if (!members.empty()) compound->weight /= static_cast<float>(members.size());

    // 5. The index of the first component and its key layout.
    OdTypeElem* keyHolder = members.empty() ? nullptr : ValueElemOf(members[0]);
    if (keyHolder && keyHolder->memberPath) {
        OdBucket* bucket = odqt::IndexBucketOf(keyHolder->memberPath, base, rc);
        if (rc < 0) return rc;
        rc = 0;
        const short indexNumber =
            keyHolder->component <= 0 ? keyHolder->memberPath->logicalIndexId : short(-1);
        auto* local = dynamic_cast<OdLocalBucket*>(bucket);
        OdIndexService* service = local ? local->GetIndexService(indexNumber) : nullptr;
        if (!service) return OdERR_INDEX_SERVICE_INVALID;
        OdIndexStatus* status = nullptr;
        rc = service->GetStatus(local->GetIdxSpecs(indexNumber, 1),
                                static_cast<short>(OdINDEX_STATUS_INDEX), status, nullptr);
        std::unique_ptr<OdIndexStatus> owned(status);
        if (rc != 0) return rc;
        auto* information = dynamic_cast<OdIndexInformation*>(status);
        // 6. The compound key on both sides.
        if (information && information->keyLength > 0) {
            const size_t total = std::min<size_t>(information->keyLength, 255);
            KeySide lower, upper;
            for (KeySide* side : {&lower, &upper}) {
                side->buffer = new (std::nothrow) uint8_t[total];
                if (!side->buffer) OdCallMemoryHandler(static_cast<unsigned long>(total));
                if (!side->buffer) {
                    delete[] lower.buffer;
                    return OdERR_OUT_OF_MEMORY;
                }
                std::memset(side->buffer, 0, total);
                side->capacity = total;
            }
            auto width = [&](int16_t componentNo) -> size_t {
                if (componentNo < 0 || !information->componentLengths ||
                    componentNo >= information->componentCount)
                    return 0;
                return information->componentLengths[componentNo];
            };
            auto keyOf = [](OdTypeElem* x, bool low, const uint8_t*& key, size_t& length) {
                key = low ? x->bounds.lower : x->bounds.upper;
                length = low ? x->bounds.lowerLen : x->bounds.upperLen;
                return key != nullptr;
            };
            size_t previousWidth = 0;
            int16_t current = -1;
            uint16_t done = 0;
            for (OdQTElem* member : members) {
                if (member->AsLeakElem()) break;
                OdTypeElem* x = ValueElemOf(member);
                if (!x) continue;
                // Further comparisons of the component just done can still give a side that
                // stopped there its key (a range split over two comparisons); a new component
                // is taken only while a side runs and the index has more components.
                if (x->component != current &&
                    ((!lower.running && !upper.running) || done >= information->componentCount))
                    break;
                if (x->component == current) {
                    for (KeySide* side : {&lower, &upper}) {
                        const uint8_t* key = nullptr;
                        size_t length = 0;
                        if (!side->running && keyOf(x, side == &lower, key, length)) {
                            side->running = true;
                            side->Put(key, length, previousWidth);
                        }
                    }
                    continue;
                }
                const size_t componentWidth = width(x->component);
                for (KeySide* side : {&lower, &upper}) {
                    if (!side->running) continue;
                    side->position += previousWidth;
                    const uint8_t* key = nullptr;
                    size_t length = 0;
                    if (keyOf(x, side == &lower, key, length)) {
                        side->Put(key, length, componentWidth);
                    } else {
                        side->running = false;
                        side->length = std::min(side->position, side->capacity);
                    }
                }
                previousWidth = componentWidth;
                current = x->component;
                ++done;
            }
            for (KeySide* side : {&lower, &upper}) {
                if (!side->running) continue;
                side->position += previousWidth;
                side->length = std::min(side->position, side->capacity);
            }
            delete[] keyHolder->bounds.lower;
            delete[] keyHolder->bounds.upper;
            keyHolder->bounds.lower = keyHolder->bounds.upper = nullptr;
            keyHolder->bounds.lowerLen = keyHolder->bounds.upperLen = 0;
            if (lower.length > 0) {
                keyHolder->bounds.lower = lower.buffer;
                keyHolder->bounds.lowerLen = static_cast<uint8_t>(lower.length);
            } else {
                delete[] lower.buffer;
            }
            if (upper.length > 0) {
                keyHolder->bounds.upper = upper.buffer;
                keyHolder->bounds.upperLen = static_cast<uint8_t>(upper.length);
            } else {
                delete[] upper.buffer;
            }
            // the upper key is a prefix of the keys it bounds
            keyHolder->bounds.upperOp |= kEqualBit;
        }
    }
    // 7. Only the compound element's node scans the index.
    for (OdQTElem* member : members)
        if (member->planNode) member->planNode->weight = 0;
    return rc;
}
