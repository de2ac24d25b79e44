// The query-tree optimiser (see odqtopt.h).
#include <odcore/odqtopt.h>

#include <odcore/odindexmp.h>
#include <odcore/odqplan.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>

#include <odsys/smp_io.h>
#include <odtypes/odtypemgr.h>

#include <cstdlib>
#include <utility>

namespace {

// Boolean operators are the codes whose high byte is 1. Null gives false, so the parent of a root
// can be passed in without a test.
bool IsBool(const OdQTElem* e) { return e && (e->code & 0xFF00) == 0x0100; }

// Recomputes the weights from the given operator upwards and stops at the first element that is
// not a boolean operator. A change inside a sub-query thus does not reach the operators outside
// it.
void ArrangeUp(OdQTElem* from) {
    for (OdQTElem* p = from; p && IsBool(p); p = p->parent) p->AsBoolOpElem()->Reweigh(0);
}

// Returns the pointer in the parent that holds the child, so that Replace can overwrite it in
// place. A root, or a child of any other kind of parent, gets a shared dummy that is cleared on
// each such call; what is written there is lost, and the reference must not be kept.
OdQTElem*& SlotOf(OdQTElem* child) {
    static OdQTElem* none = nullptr;
    OdQTElem* p = child->parent;
    if (p) {
        if (OdBoolOpElem* b = p->AsBoolOpElem()) return b->left == child ? b->left : b->right;
        if (OdSubClassElem* s = p->AsSubClassElem()) return s->subTree;
    }
    none = nullptr;
    return none;
}

// The search begins above the element itself and crosses sub-query borders, because it follows the
// parent links without regard to kind.
bool HasAncestor(OdQTElem* e, uint16_t code1, uint16_t code2) {
    for (OdQTElem* p = e ? e->parent : nullptr; p; p = p->parent)
        if (p->code == code1 || p->code == code2) return true;
    return false;
}

bool HasBoolAncestor(OdQTElem* e) {
    for (OdQTElem* p = e ? e->parent : nullptr; p; p = p->parent)
        if (IsBool(p)) return true;
    return false;
}

// A weight of 0 marks a plan node as dead. It stays in the list, so loops over the plan can go on
// safely, and each of them has to skip such nodes.
void Drop(OdQPNode* node) {
    node->weight = 0;
    if (node->element) ArrangeUp(node->element->parent);
}

bool SameIndex(const OdQPNode* p, const OdQPNode* q) {
    if (p->bucket != q->bucket || !p->memberPath || !q->memberPath) return false;
    if (p->memberPath == q->memberPath) return true;
    // Different path objects still mean the same index if they share a name. Paths without a name
    // match only when they are the same object, or else all unnamed ones would look alike.
    const OdString& a = p->memberPath->GetIndexName();
    return !a.IsEmpty() && a == q->memberPath->GetIndexName();
}

// Whether a and b are operands of one chain of elements of kind k.
bool OneChain(OdQTElem* a, OdQTElem* b) {
    if (!a->parent || !b->parent) return false;
    uint16_t k = a->parent->code;
    if (!IsBool(a->parent)) return false;
    // Climbs to the top of the run of equal operators above a, then looks for that top from b. In
    // A AND (B AND C), A and C meet at the outer AND; an OR in between ends the run and gives
    // false.
    OdQTElem* top = a->parent;
    while (top->parent && top->parent->code == k) top = top->parent;
    for (OdQTElem* p = b->parent; p && p->code == k; p = p->parent)
        if (p == top) return true;
    return false;
}

// The key moves from one comparison to the other, which then owns it; nothing when the taker
// has a key of its own.
void TakeLower(OdTreeBounds& to, OdTreeBounds& from) {
    if (to.lower || !from.lower) return;
    to.lower = std::exchange(from.lower, nullptr);
    to.lowerLen = std::exchange(from.lowerLen, 0);
    to.lowerOp = from.lowerOp;
}

void TakeUpper(OdTreeBounds& to, OdTreeBounds& from) {
    if (to.upper || !from.upper) return;
    to.upper = std::exchange(from.upper, nullptr);
    to.upperLen = std::exchange(from.upperLen, 0);
    to.upperOp = from.upperOp;
}

}  // namespace

OdQTreeOptimizer::OdQTreeOptimizer(OdBase* database, OdTypeMgr* types)
    : base(database), typeMgr(types) {}

// Released elements are deleted only here, so pointers to them that are still held during a pass
// remain valid until the optimiser itself goes.
OdQTreeOptimizer::~OdQTreeOptimizer() {
    for (OdQTElem* e : released) delete e;
    released.clear();
}

// Takes an element and all below it out of use and parks them for the destructor. Children are
// released separately and unlinked from their parent, since otherwise both the parent's destructor
// and the released list would delete them. For the same reason an element must be released only
// once.
int OdQTreeOptimizer::Release(OdQTElem* e) {
    if (!e) return 0;
    if (e->planNode) {
        e->planNode->weight = 0;
        if (e->flags & OdQE_OWNS_NODE) {
            delete e->planNode;  // clears the link
        } else {
            e->planNode->element = nullptr;
            e->planNode = nullptr;
        }
    }
    if (OdBoolOpElem* b = e->AsBoolOpElem()) {
        Release(b->left);
        Release(b->right);
        b->left = b->right = nullptr;
    } else if (OdSubClassElem* s = e->AsSubClassElem()) {
        Release(s->subTree);
        s->subTree = nullptr;
    } else if (OdCompoundElem* c = e->AsCompoundElem()) {
        while (c->GetNumComponents() > 0) {
            OdQTElem* first = c->components.front();
            c->RemoveComponent(0);
            Release(first);
        }
    }
    e->parent = nullptr;
    // A code of 0 identifies a released element; Simplify returns at once when it meets one.
    e->code = 0;
    e->weight = 0.0f;
    e->flags = 0;
    e->component = -1;
    released.push_back(e);
    return 0;
}

// Puts newElem in the place of old and releases old with everything still attached to it. Whatever
// should survive must be detached first, as PairRules does with its left operand. A null newElem
// only releases.
OdQTElem* OdQTreeOptimizer::Replace(OdQTElem* old, OdQTElem* newElem) {
    if (!old) return nullptr;
    if (newElem) {
        OdQPNode* node = old->planNode;
        // A live plan node that old does not own moves to the new element. If that element already
        // has a dead node, the dead one is revived with the old weight instead; a live one is left
        // as it is.
        if (node && node->weight != 0 && !(old->flags & OdQE_OWNS_NODE)) {
            if (!newElem->planNode) {
                node->element = newElem;
                newElem->planNode = node;
                old->planNode = nullptr;
            } else if (newElem->planNode->weight == 0) {
                newElem->planNode->weight = node->weight;
            }
        }
        // The slot is found through the parent link of old, so this has to happen before Release
        // clears that link. The plan's root pointer needs its own update because no parent holds
        // it.
        if (old->parent) SlotOf(old) = newElem;
        newElem->parent = old->parent;
        if (plan && plan->root == old) plan->root = newElem;
    }
    Release(old);
    return newElem;
}

// Works from the bottom up: both operands are reduced before the rules for the pair are applied.
// The element may be replaced, so callers must go on with the pointer they get back in e.
int OdQTreeOptimizer::Simplify(OdQTElem*& e) {
    if (!e || e->code == 0 || e->AsTrueElem() || e->AsFalseElem()) return 0;
    if (e->AsMemberElem()) {
        OdTypeElem* t = e->AsTypeElem();
        // Operator 7 accepts less, equal and greater, so the comparison holds for any value and
        // becomes a constant, or the opposite one under a NOT. With a count condition the number
        // of matches still matters, so it is left alone.
        if (t && !t->AsSortElem() && t->op == 7 && t->countOp == 0) {
            OdQTElem* constant = t->negated ? static_cast<OdQTElem*>(new OdFalseElem())
                                            : new OdTrueElem();
            e = Replace(e, constant);
        }
        return 0;
    }
    OdBoolOpElem* b = e->AsBoolOpElem();
    if (!b) return 0;
    b->Reweigh(0);
    // The local copy need not be written back: if the operand is replaced, Replace stores the new
    // one in the operator through SlotOf.
    OdQTElem* l = b->left;
    int rc = Simplify(l);
    if (rc == 0 && b->right) {
        OdQTElem* r = b->right;
        rc = Simplify(r);
    }
    if (rc != 0) return rc;
    b->Reweigh(0);
    return PairRules(e);
}

// Reduces an operator over two conditions on the same member. The caller must pass a boolean
// operator, and e may come back as another element. Constants and missing operands are left as
// they are.
int OdQTreeOptimizer::PairRules(OdQTElem*& e) {
    OdBoolOpElem* b = e->AsBoolOpElem();
    OdQTElem* le = b->left;
    OdQTElem* re = b->right;
    if (!le || !re || le->AsTrueElem() || le->AsFalseElem() || re->AsTrueElem() || re->AsFalseElem())
        return 0;
    OdTypeElem* L = le->AsTypeElem();
    OdTypeElem* R = re->AsTypeElem();
    // A comparison next to a sort on the same member can share the sort's index: the operator
    // takes over the member, and the bounds of the comparison refer to the operator.
    if (L && !L->AsSortElem() && R && R->AsSortElem() && L->memberId &&
        L->memberId == R->memberId && R->IsIndexUsable()) {
        e->memberId = L->memberId;
        L->bounds.tree = e;
        return 0;
    }
    if (!L || !R || L->AsSortElem() || R->AsSortElem() || !L->memberId ||
        L->memberId != R->memberId || L->negated || R->negated || L->countOp || R->countOp ||
        L->opFlags != R->opFlags)
        return 0;
    e->memberId = L->memberId;
    if (e->code != OdQE_AND) return 0;
    if ((L->op & 0x8) || (R->op & 0x8)) {
        L->bounds.tree = e;
        return 0;
    }
    if (!typeMgr || !L->storedValue || !R->storedValue || L->typeId != R->typeId) return 0;
    int cmp = typeMgr->Cmp(static_cast<char>(L->typeId), L->storedValue, R->storedValue, 0,
                           L->dimension, 1);
    uint16_t lop = L->op & 0x7;
    uint16_t rop = R->op & 0x7;
    // Both sides compare with the same value, so under AND only the shared operator bits remain.
    // <= (3) with >= (5) leaves = (1); < (2) with > (4) leaves nothing and the pair becomes false.
    if (cmp == 0) {
        if ((lop & rop) == 0) {
            e = Replace(e, new OdFalseElem());
            return 0;
        }
        if (lop != rop && (lop & rop) == 0x1) {
            TakeLower(L->bounds, R->bounds);
            TakeUpper(L->bounds, R->bounds);
        }
        // L is detached first because Replace releases the operator with all that still hangs on
        // it, here R. Since the operator of L has changed, it is bound again afterwards.
        b->left = nullptr;
        L->op = static_cast<uint16_t>((L->op & 0x8000) | (lop & rop));
        e = Replace(e, L);
        return L->Bind(base, plan, inMemory, nullptr, nullptr);
    }
    // With different values lo holds the smaller one. The pair can match only if lo looks upwards
    // or hi downwards: x <= 3 AND x >= 5 has neither and becomes false, while x = 3 AND x < 5 is
    // kept.
    OdTypeElem* lo = cmp < 0 ? L : R;
    OdTypeElem* hi = cmp < 0 ? R : L;
    uint16_t loOp = lo->op & 0x7;
    uint16_t hiOp = hi->op & 0x7;
    if ((loOp == 1 && hiOp == 1) || (!(loOp & 0x4) && !(hiOp & 0x2))) {
        e = Replace(e, new OdFalseElem());
        return 0;
    }
    // A lower and an upper limit, as in x > 3 AND x < 5, form a range: lo takes the upper key as
    // well and so carries both ends. The test of bounds.tree keeps a repeated run from doing it
    // twice.
    if ((loOp & 6) == 4 && (hiOp & 6) == 2 && lo->bounds.tree != e) {
        TakeUpper(lo->bounds, hi->bounds);
        lo->bounds.tree = e;
    }
    return 0;
}

int OdQTreeOptimizer::OptimizeTree(OdQTElem** root) {
    if (!root || !*root) return 0;
    int rc = (*root)->Bind(base, nullptr, inMemory, nullptr, nullptr);
    if (rc == 0) rc = Simplify(*root);
    return rc;
}

// The flag stays set in the object, so later binding through the same optimiser is done in memory
// too.
int OdQTreeOptimizer::OptimizeInMemory(OdQTElem** root, unsigned short* counter) {
    inMemory = 1;
    if (!root || !*root) return 0;
    int rc = (*root)->Bind(base, nullptr, 1, nullptr, counter);
    if (rc == 0) rc = Simplify(*root);
    return rc;
}

// Binding comes first, as the later steps rely on the members and plan nodes it sets up. The root
// is written back even after a failure because a step may have replaced it. A positive code lets
// the steps continue, but the plan is ordered only if the last one returned 0.
int OdQTreeOptimizer::Optimize(OdQPlan* target) {
    plan = target;
    if (!plan || !plan->root) return 0;
    OdQTElem* root = plan->root;
    int rc = root->Bind(base, plan, inMemory, nullptr, nullptr);
    if (rc >= 0) rc = UseCompoundIndexes(&root);
    if (rc >= 0) rc = Simplify(root);
    plan->root = root;
    if (rc == 0) return OrderPlan();
    return rc;
}

// Joins two live nodes on the same index into one node at their common operator, so that the index
// is searched once for both conditions.
void OdQTreeOptimizer::MergeIndexNodes(int& rc) {
    for (OdQPNode* p = plan->GetFirst(); p && rc == 0; p = p->GetNext()) {
        if (p->weight == 0 || !p->element || !p->element->parent) continue;
        for (OdQPNode* q = p->GetNext(); q && rc == 0; q = q->GetNext()) {
            if (q->weight == 0 || !q->element || !SameIndex(p, q)) continue;
            OdQTElem* pe = p->element;
            OdQTElem* qe = q->element;
            if (!OneChain(pe, qe)) continue;
            // The two conditions must be siblings to share a node, so the tree is regrouped within
            // the chain: (x AND s) AND y becomes s AND (x AND y). This keeps the meaning because
            // all operators between them are of the same kind.
            if (pe->parent != qe->parent) {
                OdQTElem* grand = qe->parent ? qe->parent->parent : nullptr;
                OdQTElem* x = IsBool(grand) ? qe : pe;
                OdQTElem* y = x == qe ? pe : qe;
                OdBoolOpElem* op = x->parent->AsBoolOpElem();
                OdQTElem* opParent = op->parent;
                if (!IsBool(opParent)) {
                    ODAX_assert("0", "src\\qt_opt", 343);
                    continue;
                }
                OdQTElem* sibling = op->left == x ? op->right : op->left;
                OdBoolOpElem* yParent = y->parent->AsBoolOpElem();
                // the operator takes y in place of x's sibling; the sibling takes the
                // operator's place; the operator takes y's former place
                opParent->AsBoolOpElem()->ReplaceChild(sibling, op);
                yParent = y->parent->AsBoolOpElem();
                yParent->ReplaceChild(op, y);
                op->ReplaceSibling(y, x);
                ArrangeUp(qe->parent);
            }
            if (pe->parent != qe->parent) continue;
            OdMemberElem* pm = pe->AsMemberElem();
            OdMemberElem* qm = qe->AsMemberElem();
            if ((pm && pm->countOp) || (qm && qm->countOp)) continue;
            OdQTElem* common = pe->parent;
            auto* node = new OdQPNode(common, p->bucket, p->memberPath);
            common->planNode = node;
            plan->InsertBefore(node, p);
            p->weight = 0;
            q->weight = 0;
            // Continuing with the new node lets a third condition on the same index join the pair
            // in the same pass.
            p = node;
            ArrangeUp(common);
            OdQTElem* local = common;
            rc = Simplify(local);
            // Simplify may have removed the operator just built, for example when its two
            // conditions contradict each other. A dead node cannot take part in further merging.
            if (node->weight == 0) break;
        }
    }
}

// Climbs from each live node to see whether its index can serve the whole search. Under AND it
// can, since every result must meet that condition; other operators and sub-queries need the
// checks below.
void OdQTreeOptimizer::DropUselessNodes() {
    for (OdQPNode* p = plan->GetFirst(); p; p = p->GetNext()) {
        if (p->weight == 0 || !p->element) continue;
        OdQTElem* e = p->element;
        while (e->parent) {
            if (e->parent->AsCompoundElem()) {
                p->weight = 0;
                break;
            }
            while (e->parent && e->parent->code == OdQE_AND) e = e->parent;
            OdQTElem* par = e->parent;
            if (!par) break;
            if (OdBoolOpElem* b = par->AsBoolOpElem()) {
                OdQTElem* sibling = b->left == e ? b->right : b->left;
                // In A OR B with an index only for A, that index would miss the records matching B
                // alone. A light node is therefore dropped, while one of weight 10 or more stays
                // and is marked with flag 4.
                if (!(sibling && sibling->IsIndexUsable()) || b->code == OdQE_NXOR) {
                    if (p->weight < 10) {
                        p->weight = 0;
                        break;
                    }
                    p->flags |= 4;
                }
                e = par;
                continue;
            }
            if (OdSubClassElem* s = par->AsSubClassElem()) {
                // If the linking member has a usable index as well, the two nodes are chained: the
                // node inside the sub-query becomes the inner one and that of the link the outer
                // one, which no longer counts on its own. Flag 2 keeps the inner node out of the
                // reordering in OrderPlan.
                if (s->IsIndexUsable() && !(s->memberKind & 1)) {
                    if (s->planNode) {
                        s->planNode->weight = 0;
                        p->SetOuterNode(s->planNode);
                        s->planNode->SetInnerNode(p);
                    }
                    p->flags |= 2 | 4;
                }
                break;
            }
            break;
        }
    }
    // Below an exclusive operator a record may qualify because a condition fails, and an index
    // search for that condition would not find it. Such nodes are dropped at any depth.
    for (OdQPNode* p = plan->GetFirst(); p; p = p->GetNext())
        if (p->weight && p->element && HasAncestor(p->element, OdQE_XOR, OdQE_NXOR)) Drop(p);
    for (OdQPNode* p = plan->GetFirst(); p; p = p->GetNext())
        if (p->weight && p->element && p->element->AsSortElem() && p->element != plan->root &&
            HasBoolAncestor(p->element))
            Drop(p);
}

int OdQTreeOptimizer::OrderPlan() {
    if (!plan) return 0;
    OdQTElem* root = plan->root;
    if (debugLevel > 10) {
        smp_io* out = trace ? trace : GetConsole();
        if (out) {
            OdString tree;
            if (root) root->Dump(tree, 0);
            OdString planText;
            plan->Dump(planText, debugLevel * 256);
            *out << "pre-optimized QueryTree :\n" << tree.StrGet() << "\n"
                 << "pre-optimized QueryPlan :\n" << planText.StrGet();
            out->flush();
        }
    }
    int rc = 0;
    MergeIndexNodes(rc);
    // Merging simplifies parts of the tree and may replace the root; Replace then updates only the
    // plan, so the local pointer has to be read again.
    root = plan->root;
    if (rc == 0) DropUselessNodes();
    if (OdBoolOpElem* b = root ? root->AsBoolOpElem() : nullptr) b->Reweigh(1);
    if (rc == 0) {
        // Swaps neighbouring live nodes until a pass moves nothing. Dead nodes are stepped over,
        // and nodes with flag 2 are not compared. Only a strictly greater result causes a swap;
        // swapping equal nodes would keep the loop running forever.
        for (bool moved = true; moved;) {
            moved = false;
            for (OdQPNode* p = plan->GetFirst(); p; p = p->GetNext()) {
                if (p->weight == 0) continue;
                OdQPNode* q = p->GetNext();
                while (q && q->weight == 0) q = q->GetNext();
                if (!q || (p->flags & 2) || (q->flags & 2)) continue;
                if (p->Compare(q) > 0) {
                    plan->Remove(q);
                    plan->InsertBefore(q, p);
                    moved = true;
                }
            }
        }
    }
    plan->root = root;
    return rc;
}

// ---------------------------------------------------------------- sort numbers

namespace {

// One slot for each sort number read from the query. The representative is the slot whose final
// number this one shares, op is the operator below which it still waits for a partner, and bit 1
// of flags means that it has been paired.
struct SortSlot {
    OdSortElem* element = nullptr;
    OdQTElem* op = nullptr;
    uint16_t representative = 0;
    uint16_t newNumber = 0;
    uint16_t flags = 0;
};

// ANDs are skipped because a sort below them applies to the whole branch. Null means that no
// operator with alternative branches lies above.
OdQTElem* NextOrAbove(OdQTElem* e) {
    for (OdQTElem* p = e ? e->parent : nullptr; p; p = p->parent)
        if (IsBool(p) && p->code != OdQE_AND) return p;
    return nullptr;
}

int CollectSorts(OdQTElem* e, std::vector<SortSlot>& slots) {
    if (!e) return 0;
    if (OdBoolOpElem* b = e->AsBoolOpElem()) {
        int rc = CollectSorts(b->left, slots);
        return rc ? rc : CollectSorts(b->right, slots);
    }
    if (OdSubClassElem* s = e->AsSubClassElem()) return CollectSorts(s->subTree, slots);
    if (OdSortElem* sort = e->AsSortElem()) {
        // The number serves as an index, so one beyond the count given by the caller is refused
        // before the slot is touched.
        if (sort->sortNumber >= slots.size()) return OdERR_QUERY_SYNTAX;
        SortSlot& slot = slots[sort->sortNumber];
        if (slot.representative == sort->sortNumber) {
            slot.element = sort;
            slot.op = NextOrAbove(sort);
        }
    }
    return 0;
}

bool SameSort(const OdSortElem* a, const OdSortElem* b) {
    return a && b && a->sortOrder == b->sortOrder && a->typeId == b->typeId &&
           a->memberId == b->memberId;
}

}  // namespace

// Gives equal sorts in the branches of an operator one common number and closes the gaps. With the
// same sort as number 0 on the left and 1 on the right of an OR, slot 1 takes slot 0 as its
// representative, both get number 0, and count drops from 2 to 1.
int OdQTreeOptimizer::NumberSorts(OdQTElem* root, uint16_t* count) {
    if (!count) return OdERR_QUERY_SYNTAX;
    std::vector<SortSlot> slots(*count);
    for (uint16_t i = 0; i < *count; ++i) slots[i].representative = slots[i].newNumber = i;
    int rc = CollectSorts(root, slots);
    if (rc) return rc;
    for (;;) {
        bool candidates = false;
        int merged = 0;
        for (size_t i = 0; i < slots.size(); ++i) {
            if (!slots[i].op || (slots[i].flags & 1)) continue;
            candidates = true;
            for (size_t j = 0; j < slots.size(); ++j) {
                if (j == i || slots[j].op != slots[i].op || (slots[j].flags & 1)) continue;
                if (!SameSort(slots[i].element, slots[j].element)) continue;
                slots[i].flags |= 1;
                slots[j].flags |= 1;
                slots[j].representative = slots[i].representative;
                slots[j].op = NextOrAbove(slots[j].op);
                slots[i].op = slots[j].op;  // the pair now answers to the next operator up
                if (slots[i].op) slots[i].flags &= ~1, slots[j].flags &= ~1;
                ++merged;
                break;
            }
        }
        if (!candidates) break;
        // Sorts are still waiting but none found an equal partner, so the branches ask for
        // different orders. Returning here also keeps the loop from running without progress.
        if (merged == 0) return OdERR_QUERY_SYNTAX;
    }
    // Representatives are numbered first, in slot order and without gaps, because the other slots
    // copy their number in the loop after this one.
    uint16_t next = 0;
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].representative == i) slots[i].newNumber = next++;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].representative != i) slots[i].newNumber = slots[slots[i].representative].newNumber;
        if (slots[i].element) slots[i].element->sortNumber = slots[i].newNumber;
    }
    *count = next;
    return 0;
}
