// Query-tree elements: building from prefix-ordered queries, weights, clones, writing back and
// the printed form. Evaluation is in qt_eval.cpp, plans in qt_plan.cpp.
#include <odcore/odqtree.h>

#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odclassdict.h>
#include <odcore/odinit.h>
#include <odcore/odgenquery.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odparams.h>
#include <odcore/odqlist.h>
#include <odcore/odqplan.h>
#include <odcore/odquery.h>

#include <odbasics/oderror.h>
#include <odtypes/odtypemgr.h>

#include "odqdict.h"
#include "qt_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using odqt::Child;
using odqt::Indent;

// Prints a child one level down; a null child prints nothing. The mark "!^? " goes in front when
// the child's parent pointer does not lead back to owner, so a broken link shows up in the printed
// tree.
void DumpChild(OdString& out, OdQTElem* child, OdQTElem* owner, int level) {
    if (!child) return;
    if (child->parent != owner) out << "!^? ";
    child->Dump(out, level);
}

// Elements being built on this thread, one inside the other: BuildElem recurses for every
// operand, negation and sub-query, so a queue from a peer could otherwise nest it without end.
thread_local int buildDepth = 0;

// Counts one level for as long as the object lives, so each return path of BuildElem gives its
// level back. Copying is ruled out because a copy would count down without having counted up.
class BuildLevel {
public:
    BuildLevel() { ++buildDepth; }
    ~BuildLevel() { --buildDepth; }
    // The level asking is already counted, so exactly OdQTREE_MAX_DEPTH nested levels are accepted
    // and the next one is refused.
    bool TooDeep() const { return buildDepth > OdQTREE_MAX_DEPTH; }
    BuildLevel(const BuildLevel&) = delete;
    BuildLevel& operator=(const BuildLevel&) = delete;
};

}  // namespace

// ---------------------------------------------------------------- building

int BuildElem(const OdQTContext& context, OdQuery* query, uint16_t negate, uint16_t* sortCounter,
              OdQTElem*& out, OdQTElem* parent) {
    // Reads one operation in prefix order and builds its element. Operators call back into this
    // function from their constructors and read their operands from the same query, so the reading
    // position is shared by the whole recursion. A negative result is an error; zero or a positive
    // warning can come with an element in out.
    if (!query || !sortCounter) return OdERR_QUERY_SYNTAX;
    const BuildLevel level;
    if (level.TooDeep()) return OdERR_QUERY_SYNTAX;
    OdOpId code = 0;
    int rc = query->NextOperation(code);
    if (rc < 0) return rc;
    OdQTElem* built = nullptr;
    int result = 0;
    switch (code) {
    case OdOP_MEMBER:
        built = new OdTypeElem(context, query, negate, result);
        break;
    case OdOP_ARGUMENT:
        built = new OdFullTextElem(context, query, negate, result);
        break;
    case OdOP_SORT_MEMBER:
        built = new OdSortElem(context, query, *sortCounter, result);
        // Counted up after the element is made, so the first sort member gets 0. The boolean
        // operators compare the counter before and after their operands to learn whether sort
        // members lie below them.
        ++*sortCounter;
        break;
    case OdOP_SUB_QUERY:
        built = new OdSubClassElem(context, query, negate, sortCounter, result);
        break;
    case OdOP_BOOL_OP: {
        uint8_t op = 0;
        rc = query->GetBoolOp(op);
        if (rc < 0) return rc;
        // NOT gets no element of its own: it flips the negation and builds its operand in its
        // place, with the same out and parent. NOT NOT a thus goes 0, 1, 0 and yields plain a.
        if (op == OdBOOL_NOT) return BuildElem(context, query, negate ? 0 : 1, sortCounter, out, parent);
        uint8_t base = op & 0xEF;
        // Bit 0x10 of the operator byte negates the whole operator. It is masked off base and
        // folded into the negation that came from above, so two negations cancel each other.
        if (op & 0x10) negate = negate ? 0 : 1;
        // Negation is pushed down to the leaves: NOT (a AND b) becomes (NOT a) OR (NOT b), with
        // negate still set for the operands. For XOR the operator itself takes up the negation, so
        // negate is cleared and the operands are built as they stand.
        if (negate) {
            switch (base) {
            case OdBOOL_AND: base = OdBOOL_OR; break;
            case OdBOOL_OR: base = OdBOOL_AND; break;
            case OdBOOL_XOR: base = OdBOOL_NXOR; negate = 0; break;
            default: break;
            }
        }
        switch (base) {
        case OdBOOL_AND: built = new OdAndElem(context, query, negate, sortCounter, result); break;
        case OdBOOL_OR: built = new OdOrElem(context, query, negate, sortCounter, result); break;
        case OdBOOL_XOR: built = new OdXorElem(context, query, negate, sortCounter, result); break;
        case OdBOOL_NXOR: built = new OdNXorElem(context, query, negate, sortCounter, result); break;
        default: return OdERR_QUERY_SYNTAX;  // no element for an unknown operator
        }
        break;
    }
    case OdOP_CONSTANT: {
        uint16_t value = 0;
        rc = query->GetConstant(value);
        if (rc < 0) return rc;
        // The constant is true when exactly one of value and negation is set: value 1 under a NOT
        // gives a FALSE element.
        bool truth = (value != 0) != (negate != 0);
        if (truth)
            built = new OdTrueElem();
        else
            built = new OdFalseElem();
        break;
    }
    // Nothing is built and out is left untouched, though the result is 0. A boolean operator that
    // meets this where an operand is due finds a null child and reports OdERR_QUERY_SYNTAX.
    case OdOP_END:
    case OdOP_OPEN:
    case OdOP_CLOSE:
        return 0;
    default:
        return OdERR_QUEUE_IO;  // an operation no reader accepts
    }
    // A constructor reports failure only through result, so the element exists and has to be freed
    // here. Positive results are warnings and keep the element.
    if (result < 0) {
        delete built;
        out = nullptr;
        return result;
    }
    built->parent = parent;
    out = built;
    return result;
}

int BuildSubTree(const OdQTContext& context, OdQuery* query, uint16_t negate,
                 uint16_t* sortCounter, OdQTElem*& out, OdQTElem* parent) {
    if (!query) return OdERR_QUERY_SYNTAX;
    // BuildElem goes on from wherever the query was last read, so a tree of its own has to start
    // from the first operation.
    query->Rewind();
    return BuildElem(context, query, negate, sortCounter, out, parent);
}

// Builds the tree of a whole query, converting it to prefix order first if needed. tree stays null
// on every error; a positive result is a warning that comes with a tree. A query that ends at once
// gives 0 and a null tree.
int BuildQueryTree(OdQuery* query, OdBase* base, OdMetaClass* cls, uint16_t& sortCount,
                   OdQTree*& tree) {
    sortCount = 0;
    tree = nullptr;
    if (!query) return OdERR_QUERY_SYNTAX;
    CSChecker section("OdCSBuildQTree", OdCSBuildQTree, OdRoot::ThreadMgr());
    if (base) {
        OdClassDict* dictionary = base->GetDictionary();
        // Only for a base whose dictionary is the master dictionary must the query name a base,
        // and it must be the very same object, as the pointers are compared.
        if (dictionary && dictionary->IsMasterDict()) {
            if (!query->GetBase()) return OdERR_QUERY_NO_BASE;
            if (query->GetBase() != base) return OdERR_QUERY_OTHER_BASE;
        }
    }
    query->Rewind();
    OdQuery* prefix = query;
    bool converted = false;
    int rc = 0;
    if (!query->IsPrefix()) {
        OdClassId classId = query->GetClassId();
        auto* target = new OdGenericQuery(query->GetBase() ? query->GetBase() : base, &classId,
                                          OdQUERY_PREFIX, 0);
        rc = query->Convert2Prefix(target);  // the conversion's bookkeeping owns the target
        converted = true;
        if (rc < 0 && rc != OdERR_QUERY_SYNTAX) rc = OdERR_QUEUE_IO;
        prefix = target;
    }
    if (rc == 0) {
        OdQTElem* root = nullptr;
        OdQTContext context{base, cls};
        rc = BuildSubTree(context, prefix, 0, &sortCount, root, nullptr);
        if (rc < 0) delete root;
        else tree = root;
    }
    // This has to wait until the tree is built, because prefix points at the conversion's target
    // until then. It runs after a failed build as well.
    if (converted) ClearQueryQueueStack();
    return rc;
}

// ---------------------------------------------------------------- common base

OdQTElem::OdQTElem(const OdQTElem& other)
    : OdQTree(), memberId(other.memberId), weight(other.weight), flags(other.flags),
      component(other.component), code(other.code) {
    // The copy takes over neither parent nor plan node. Were the owning flag kept, a node given to
    // the copy later would be deleted with it whether it owned it or not.
    flags &= ~OdQE_OWNS_NODE;
}

OdQTElem::~OdQTElem() {
    parent = nullptr;
    // The links between element and node are cut in both directions before the node is deleted, so
    // its destructor cannot reach back into this element. A node that is not owned lives on with a
    // null element.
    if (planNode) {
        OdQPNode* node = planNode;
        planNode = nullptr;
        node->element = nullptr;
        if (flags & OdQE_OWNS_NODE) delete node;
    }
    component = -1;
    flags = 0;
    weight = 9999.9f;
    code = 0;
}

// Component 3, index usable and weight 0.5 print as "[3] (I:0.5)"; without a component and without
// an index, weight 2.5 prints as "(2.5)".
void OdQTElem::DumpSummary(OdString& out) const {
    char text[64];
    if (component >= 0)
        std::snprintf(text, sizeof text, "[%hd] (%s%g)", component, IsIndexUsable() ? "I:" : "",
                      static_cast<double>(weight));
    else
        std::snprintf(text, sizeof text, "(%s%g)", IsIndexUsable() ? "I:" : "",
                      static_cast<double>(weight));
    out << text;
}

void OdQTElem::Dump(OdString& out, int level) {
    Indent(out, level);
    DumpSummary(out);
}

int OdQTElem::PutQuery(OdQuery*) {
    ODAX_assert("0", __FILE__, __LINE__);
    return 0;
}

// ---------------------------------------------------------------- constants

OdTrueElem::OdTrueElem() {
    // An AND puts its lighter operand on the left, so this weight moves the constant behind a
    // condition lighter than 10.
    weight = 10.0f;
    code = OdQE_TRUE;
}
void OdTrueElem::Dump(OdString& out, int level) {
    Indent(out, level);
    out << "TRUE";
}
int OdTrueElem::PutQuery(OdQuery* query) { return query->SetConstant(1); }
OdQTElem* OdTrueElem::Clone(int& error, uint16_t) {
    error = 0;
    return new OdTrueElem(*this);
}

OdFalseElem::OdFalseElem() { code = OdQE_FALSE; }
void OdFalseElem::Dump(OdString& out, int level) {
    Indent(out, level);
    out << "FALSE";
}
int OdFalseElem::PutQuery(OdQuery* query) { return query->SetConstant(0); }
OdQTElem* OdFalseElem::Clone(int& error, uint16_t) {
    error = 0;
    return new OdFalseElem(*this);
}

// ---------------------------------------------------------------- boolean elements

OdBoolOpElem::OdBoolOpElem(uint16_t elementCode) { code = elementCode; }

// The operands are not copied here; Clone fills them in and sets their parents.
OdBoolOpElem::OdBoolOpElem(const OdBoolOpElem& other) : OdQTElem(other) {}

OdBoolOpElem::OdBoolOpElem(uint16_t elementCode, const OdQTContext& context, OdQuery* query,
                           uint16_t negate, uint16_t* sortCounter, int& result) {
    code = elementCode;
    uint16_t s0 = *sortCounter;
    // The left operand takes up its whole subtree from the query before the right one starts, so
    // this order must match the one PutQuery writes.
    result = BuildElem(context, query, negate, sortCounter, left, this);
    uint16_t s1 = *sortCounter;
    if (result >= 0) {
        result = BuildElem(context, query, negate, sortCounter, right, this);
    }
    if (result >= 0 && (!left || !right)) result = OdERR_QUERY_SYNTAX;
    uint16_t s2 = *sortCounter;
    // Sort members may stand freely only under AND. Under OR both sides must bring equally many:
    // counters 0, 1, 2 give one each and a warning, while 0, 1, 1 give one against none and a
    // syntax error. XOR and NXOR accept none.
    if (result == 0 && s2 != s0 && code != OdQE_AND) {
        if (code == OdQE_OR && s2 - s1 == s1 - s0)
            result = OdWARN_SORT_CRITERIA;
        else
            result = OdERR_QUERY_SYNTAX;
    }
    if (result < 0) {
        // BuildElem deletes this element after a failure and the destructor deletes both operands
        // again, so the pointers must be null by then.
        delete right;
        delete left;
        right = left = nullptr;
        return;
    }
    if (code == OdQE_AND || code == OdQE_OR) {
        Reweigh(0);
    } else {
        weight = left->weight + right->weight;
    }
}

OdBoolOpElem::~OdBoolOpElem() {
    delete right;
    right = nullptr;
    delete left;
    left = nullptr;
}

uint8_t OdBoolOpElem::QueryOperator() const {
    switch (code) {
    case OdQE_AND: return OdBOOL_AND;
    case OdQE_OR: return OdBOOL_OR;
    case OdQE_XOR: return OdBOOL_XOR;
    default: return OdBOOL_NXOR;
    }
}

// Puts newChild in oldChild's place and returns the replaced element, which the caller now has to
// look after; its parent pointer still leads here. An oldChild that is not the left operand is
// taken to be the right one.
OdQTElem* OdBoolOpElem::ReplaceChild(OdQTElem* newChild, OdQTElem* oldChild) {
    OdQTElem*& slot = (left == oldChild) ? left : right;
    OdQTElem* replaced = slot;
    slot = newChild;
    if (newChild) newChild->parent = this;
    return replaced;
}

// Replaces the operand beside refChild: with refChild on the left the right slot changes,
// otherwise the left one. The replaced element is returned as by ReplaceChild.
OdQTElem* OdBoolOpElem::ReplaceSibling(OdQTElem* newChild, OdQTElem* refChild) {
    OdQTElem*& slot = (left == refChild) ? right : left;
    OdQTElem* replaced = slot;
    slot = newChild;
    if (newChild) newChild->parent = this;
    return replaced;
}

// Passes through a chain of sub-class elements down to the first boolean operator and stops there,
// because Reweigh(1) carries on below it.
static void ReweighDeep(OdQTElem* e) {
    if (!e) return;
    if (OdBoolOpElem* b = e->AsBoolOpElem()) {
        b->Reweigh(1);
        return;
    }
    OdSubClassElem* s = e->AsSubClassElem();
    while (s && s->subTree) {
        if (OdBoolOpElem* b = s->subTree->AsBoolOpElem()) {
            b->Reweigh(1);
            return;
        }
        s = s->subTree->AsSubClassElem();
    }
}

// Puts the operands in order and derives weight and index use from them. Once a component is set
// the order stays fixed. Operands weighing 4 and 2 become 2, 4 under AND with weight 2, and 4, 2
// under OR with weight 4 + 0.75 * 2 = 5.5.
void OdBoolOpElem::Reweigh(uint16_t deep) {
    if (component != -1 || !left || !right) return;
    bool swap = false;
    // A sort element belongs on the right whatever the weights say; with one already there,
    // nothing is swapped.
    if (left->code == OdQE_SORT && right->code != OdQE_SORT) {
        swap = true;
    } else if (right->code != OdQE_SORT) {
        if (deep) {
            ReweighDeep(left);
            ReweighDeep(right);
        }
        if (code == OdQE_AND) swap = left->weight > right->weight;
        if (code == OdQE_OR) swap = left->weight < right->weight;
    }
    if (swap) std::swap(left, right);
    if (code == OdQE_AND) {
        SetFlags(left->IsIndexUsable(), OdQE_INDEX_USABLE);
        weight = left->weight;
    } else if (code == OdQE_OR) {
        // An OR can use an index only if both sides can, as a record may satisfy either side
        // alone. For AND the left operand is enough, since every result has to satisfy it.
        SetFlags(left->IsIndexUsable() && right->IsIndexUsable(), OdQE_INDEX_USABLE);
        weight = left->weight + 0.75f * right->weight;
    } else {
        SetFlags(0, OdQE_INDEX_USABLE);
        weight = left->weight + right->weight;
    }
}

// Clones the operands and links them to the copy. After an error on the left the right side is not
// cloned; the partly filled copy is still returned, so the caller must check error and free it.
OdQTElem* OdBoolOpElem::Clone(int& error, uint16_t flag) {
    error = 0;
    OdBoolOpElem* copy = MakeCopy();
    if (left) {
        copy->left = left->Clone(error, flag);
        if (copy->left) copy->left->parent = copy;
    }
    if (error == 0 && right) {
        copy->right = right->Clone(error, flag);
        if (copy->right) copy->right->parent = copy;
    }
    return copy;
}

// The mark travels down the right side only. For a AND (b AND c) with on = 1, a gets 0, the inner
// AND gets 1, b gets 0 and c gets 1.
void OdBoolOpElem::SetKeyStep(uint16_t on) {
    OdQTElem::SetKeyStep(on);
    if (left) left->SetKeyStep(0);
    if (right) right->SetKeyStep(on);
}

int OdBoolOpElem::PutQuery(OdQuery* query) {
    int rc = query->SetBoolOp(QueryOperator());
    if (rc == 0 && left) rc = left->PutQuery(query);
    if (rc == 0 && right) rc = right->PutQuery(query);
    return rc;
}

// Prints infix: the left subtree, this operator's line, then the right subtree. Bit 0x4000 of
// level is cleared before level is used for children or indentation.
void OdBoolOpElem::Dump(OdString& out, int level) {
    DumpChild(out, left, this, Child(level & ~0x4000));
    Indent(out, level & ~0x4000);
    static const char* names[] = {"AND", "OR", "XOR", "NXOR"};
    const char* name = code == OdQE_AND ? names[0] : code == OdQE_OR ? names[1]
                     : code == OdQE_XOR ? names[2] : names[3];
    out << name;
    out << " ";
    DumpSummary(out);
    out << ";\n";
    DumpChild(out, right, this, Child(level & ~0x4000));
}

int OdBoolOpElem::Bind(OdBase* base, OdQPlan* plan, uint16_t memoryOnly, OdIndexMP* candidate,
                       unsigned short* counter) {
    int rc = left ? left->Bind(base, plan, memoryOnly, candidate, counter) : 0;
    if (rc != 0) return rc;
    rc = right ? right->Bind(base, plan, memoryOnly, candidate, counter) : 0;
    if (rc != 0) return rc;
    // An AND or OR takes its component from the left operand, so the left one must be bound first.
    // Reweigh may swap the operands only while no component is set.
    if (code == OdQE_AND || code == OdQE_OR) component = left->component;
    if (component == -1) Reweigh(0);
    // Set again here because Reweigh returns without touching flags and weight once a component is
    // set, while binding may have changed those of the operands.
    if (code == OdQE_AND) {
        SetFlags(left->IsIndexUsable(), OdQE_INDEX_USABLE);
        weight = left->weight;
    } else if (code == OdQE_OR) {
        SetFlags(left->IsIndexUsable() && right->IsIndexUsable(), OdQE_INDEX_USABLE);
        weight = left->weight + 0.75f * right->weight;
    } else {
        weight = left->weight + right->weight;
    }
    return 0;
}

// Collects index bounds from the operands. XOR and NXOR add none. OR passes its own code to both
// sides and answers OdWARN_OR_BOUNDS even when it added nothing.
int OdBoolOpElem::AddIndexBounds(uint16_t op, OdIdxTrees* trees, uint16_t flag) {
    if (code == OdQE_XOR || code == OdQE_NXOR) return 0;
    if (code == OdQE_OR) {
        if (IsIndexUsable()) {
            int rc = left->AddIndexBounds(code, trees, flag);
            if (rc < 0) return rc;
            rc = right->AddIndexBounds(code, trees, flag);
            if (rc < 0) return rc;
        }
        return OdWARN_OR_BOUNDS;
    }
    if (!IsIndexUsable()) return 0;
    // Below an OR the first bound is added with OR and the following one with AND, so for x OR (a
    // AND b) a opens the alternative and b narrows it. Any non-zero answer from the left, the OR
    // warning included, leaves out the right side.
    int rc = left->AddIndexBounds(op == OdQE_OR ? OdQE_OR : code, trees, flag);
    if (rc == 0) rc = right->AddIndexBounds(code, trees, flag);
    return rc;
}

// Joins two finished elements and becomes their parent. Reweigh may swap them, so left need not be
// l afterwards.
OdAndElem::OdAndElem(OdQTElem* l, OdQTElem* r) : OdBoolOpElem(OdQE_AND) {
    left = l;
    right = r;
    if (l) l->parent = this;
    if (r) r->parent = this;
    Reweigh(0);
}

OdOrElem::OdOrElem(OdQTElem* l, OdQTElem* r) : OdBoolOpElem(OdQE_OR) {
    left = l;
    right = r;
    if (l) l->parent = this;
    if (r) r->parent = this;
    Reweigh(0);
}
