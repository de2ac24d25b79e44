// Query plans and the combination of result lists along the boolean elements of a tree.
#include <odcore/odqplan.h>

#include <odcore/odindexmp.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odqlist.h>
#include <odcore/odqtree.h>

#include <odbasics/oderror.h>

#include "odqdict.h"

#include <cstdio>

// ---------------------------------------------------------------- OdQPNode

OdQPNode::OdQPNode(OdQTElem* elem, OdBucket* nodeBucket, OdIndexMP* path)
    : element(elem), bucket(nodeBucket), memberPath(path) {}

// Deleting a node also detaches it from both sides. The plan's list is repaired through Remove,
// and the element's planNode is cleared only if it still points here, because GetResultNode may
// already have given the element a newer node. The result list is deleted unless LIST_NOT_OWNED
// marks it as held elsewhere, as with a list taken from spec.
OdQPNode::~OdQPNode() {
    if (plan) plan->Remove(this);
    if (element) {
        if (element->planNode == this) element->planNode = nullptr;
        element = nullptr;
    }
    if (!(flags & LIST_NOT_OWNED)) delete result;
    result = nullptr;
    delete spec;
    spec = nullptr;
}

void OdQPNode::SetResult(OdQList* list, uint16_t notOwned) {
    result = list;
    if (notOwned) flags |= LIST_NOT_OWNED;
}

// The logical index id is cut to 16 bits; 0xFFFF stands for a node without a member path.
uint16_t OdQPNode::GetIndexNumber() const {
    return memberPath ? static_cast<uint16_t>(memberPath->logicalIndexId) : 0xFFFF;
}

// Orders by the weight of the elements, not by the node's own weight: 3 against 5 gives -1. A
// missing node or element also gives 0, so 0 does not prove equal weights.
int OdQPNode::Compare(const OdQPNode* other) const {
    if (!other || !element || !other->element) return 0;
    if (other->element->weight > element->weight) return -1;
    if (other->element->weight < element->weight) return 1;
    return 0;
}

void OdQPNode::Dump(OdString& out, int level) {
    // level packs two numbers: the low byte is the indent depth, the next byte the trace level.
    // 0x0F02 means depth 2 and trace 15, just enough for the spec details below.
    int depth = level & 0xFF;
    int trace = (level >> 8) & 0xFF;
    auto indent = [&](int n) {
        for (int i = 0; i < n; ++i) out << "    ";
    };
    if (memberPath) {
        out << "QNode: ";
        out += memberPath->GetServiceName();
        out << " on ";
        out += memberPath->GetIndexName();
        out << " of ";
        int err = 0;
        OdMetaClass* owner = odq::ClassOfHandle(memberPath->classHandle, err);
        if (owner) out += owner->typeName;
        if (trace > 14 && spec && spec->state != 0) {
            out << "\n";
            indent(depth);
            char text[96];
            std::snprintf(text, sizeof text, "weight : %d, ", weight);
            out << text;
            if (spec->results) {
                std::snprintf(text, sizeof text, "has %ld results, ",
                              static_cast<long>(spec->results->GetCount()));
                out << text;
            }
            if (spec->state >= 3)
                out << "is complete";
            else if (spec->state == 2)
                out << "is done";
            else if (spec->state == 1)
                out << "is doing";
            else if (spec->state == -1)
                out << "has error";
        }
        out << "\n";
        if (element) {
            indent(depth);
            out << "QTree:\n";
        }
    }
    // Only the depth is handed on, so the element's dump does not receive the trace level.
    if (element) element->Dump(out, depth + 1);
}

// ---------------------------------------------------------------- OdQPlan

OdQPlan::~OdQPlan() {
    delete root;
    root = nullptr;
    while (first) delete first;  // each node unlinks itself
}

void OdQPlan::InsertAfter(OdQPNode* node, OdQPNode* after) {
    // A node already in a plan is ignored, which keeps it in one list at a time and nodeCount
    // exact.
    if (!node || node->plan) return;
    node->plan = this;
    // Without a usable anchor, including one from another plan, the node goes to the tail. Past
    // this test after is not last, so after->next can be followed without a check.
    if (!after || after == last || after->plan != this) {
        node->previous = last;
        node->next = nullptr;
        if (last) last->next = node;
        else first = node;
        last = node;
    } else {
        node->previous = after;
        node->next = after->next;
        after->next->previous = node;
        after->next = node;
    }
    ++nodeCount;
}

void OdQPlan::InsertBefore(OdQPNode* node, OdQPNode* before) {
    if (!node || node->plan) return;
    node->plan = this;
    // Mirror of InsertAfter: a null or foreign anchor puts the node at the head, and in the other
    // branch before->previous is not null.
    if (!before || before == first || before->plan != this) {
        node->next = first;
        node->previous = nullptr;
        if (first) first->previous = node;
        else last = node;
        first = node;
    } else {
        node->next = before;
        node->previous = before->previous;
        before->previous->next = node;
        before->previous = node;
    }
    ++nodeCount;
}

void OdQPlan::Remove(OdQPNode* node) {
    // The plan test makes a second removal, or one through the wrong plan, do nothing. The node is
    // only unlinked, not deleted, and with plan cleared it can be inserted again.
    if (!node || node->plan != this) return;
    if (node->previous) node->previous->next = node->next;
    else first = node->next;
    if (node->next) node->next->previous = node->previous;
    else last = node->previous;
    node->previous = node->next = nullptr;
    node->plan = nullptr;
    --nodeCount;
}

uint16_t OdQPlan::HasValidNode() const {
    for (OdQPNode* n = first; n; n = n->next)
        if (n->weight != 0) return 1;
    return 0;
}

// A node counts as valid when its own weight is not zero.
uint16_t OdQPlan::CountValidNodes() const {
    uint16_t count = 0;
    for (OdQPNode* n = first; n; n = n->next)
        if (n->weight != 0) ++count;
    return count;
}

void OdQPlan::Dump(OdString& out, int level) {
    char text[128];
    std::snprintf(text, sizeof text, "QPlan: with %u nodes, %u valid nodes, %u sorts\n",
                  static_cast<unsigned>(nodeCount), static_cast<unsigned>(CountValidNodes()),
                  static_cast<unsigned>(sortCount));
    out << text;
    int trace = (level >> 8) & 0xFF;
    int printed = 0;
    for (OdQPNode* n = first; n; n = n->next) {
        // Nodes of weight 0 show only at trace 6 and above. The number rises only for printed
        // nodes: weights 0, 7, 0, 4 give [0] and [1] at trace 0, but [0-], [1], [2-] and [3] at
        // trace 6.
        if (n->weight == 0 && trace <= 5) continue;
        std::snprintf(text, sizeof text, "    [%d%s] ", printed++, n->weight == 0 ? "-" : "");
        out << text;
        // Adding 2 deepens the indent in the low byte and leaves the trace byte above it as it is.
        n->Dump(out, level + 2);
    }
    out << "\n";
}

// ---------------------------------------------------------------- MakePlanNode

void MakePlanNode(OdQTElem* element, OdBase* base, OdQPlan* plan, OdBucket* bucket,
                  unsigned short weight) {
    if (!plan) {
        ODAX_assert("pIdxPlan", "src\\qtree", __LINE__);
        return;
    }
    OdMemberElem* member = element ? element->AsMemberElem() : nullptr;
    if (!member) {
        ODAX_assert("pME", "src\\qtree", __LINE__);
        return;
    }
    // A bucket from the caller wins; otherwise the member path supplies it. A negative err ends
    // here before any node exists, so the element and the plan stay unchanged.
    if (!bucket && member->memberPath) {
        int err = 0;
        bucket = member->memberPath->GetBucket(base, err, 1);
        if (err < 0) return;
    }
    auto* node = new OdQPNode(element, bucket, member->memberPath);
    element->planNode = node;
    node->weight = weight;
    // The node joins at the tail, and from here the plan deletes it in its destructor.
    plan->InsertAfter(node, nullptr);
}

// ---------------------------------------------------------------- boolean GetResultNode

static OdQPlan* PlanOf(OdQTElem* a, OdQTElem* b) {
    // The left operand's plan is preferred; a plan node that belongs to no plan is passed over.
    if (a && a->planNode && a->planNode->GetPlan()) return a->planNode->GetPlan();
    if (b && b->planNode && b->planNode->GetPlan()) return b->planNode->GetPlan();
    return nullptr;
}

// Answers from a list already at hand, else combines the operands' lists into a new node, else, if
// mode allows, offers a partial answer. The return code and node must be read together, since node
// can be set along with a warning.
int OdBoolOpElem::GetResultNode(uint16_t mode, OdQPNode*& node) {
    node = nullptr;
    if (planNode && planNode->result) {
        node = planNode;
        return 0;
    }
    if (planNode && planNode->spec && planNode->spec->state >= 2) {
        // The list still belongs to spec, so it is borrowed with the not-owned flag and the node's
        // destructor will not delete it.
        planNode->SetResult(planNode->spec->results, 1);
        node = planNode;
        return 0;
    }
    OdQPNode* l = nullptr;
    OdQPNode* r = nullptr;
    int lrc = left ? left->GetResultNode(mode, l) : OdWARN_NOT_READY;
    int rrc = right ? right->GetResultNode(mode, r) : OdWARN_NOT_READY;
    if (lrc == 0 && rrc == 0) {
        OdQPNode* ln = left->planNode;
        OdQPNode* rn = right->planNode;
        // Both operands succeeded but a list is missing: the return is 0 with node still null, so
        // callers must test node too.
        if (!ln || !rn || !ln->result || !rn->result) return 0;
        // Only a node this element owns is deleted; one held by a plan is left to that plan. Both
        // links are cut first so that the destructor does not reach back into this element.
        if (planNode && (flags & OdQE_OWNS_NODE)) {
            OdQPNode* old = planNode;
            planNode = nullptr;
            old->element = nullptr;
            delete old;
        }
        auto* own = new OdQPNode(this, nullptr, nullptr);
        planNode = own;
        flags |= OdQE_OWNS_NODE;
        auto* list = new OdQList(nullptr, 0);
        int rc = list->AddFrom(ln->result, rn->result,
                               static_cast<uint16_t>(0x8000 | QueryOperator()));
        // A failed combination is undone completely, leaving no plan node and no ownership flag,
        // and the error goes to the caller.
        if (rc != 0) {
            delete list;
            planNode = nullptr;
            own->element = nullptr;
            delete own;
            flags &= ~OdQE_OWNS_NODE;
            return rc;
        }
        own->SetResult(list, 0);
        node = own;
        return 0;
    }
    int rc = OdWARN_NOT_READY;
    // Bit 0 of mode asks for a partial answer; without it the caller gets the warning and a null
    // node.
    if (!(mode & 1)) return rc;
    // Every match of an AND lies in both operands, so one side's node is enough to narrow the
    // work, the left one first. The code remains OdWARN_NOT_READY, and node is null if neither
    // side gave one.
    if (code == OdQE_AND) {
        node = l ? l : r;
        return rc;
    }
    rc = OdWARN_NEEDS_SEARCH;
    auto hasList = [](OdQTElem* e) { return e && e->planNode && e->planNode->result; };
    OdQTElem* needy = nullptr;
    // Other operators need both sides. If one has its list and the other has no plan node at all,
    // the latter gets an empty node, returned with OdWARN_NEEDS_SEARCH. A side that has a node but
    // no list yet is not given another.
    if (hasList(right) && left && !left->planNode)
        needy = left;
    else if (hasList(left) && right && !right->planNode)
        needy = right;
    if (needy) {
        auto* made = new OdQPNode(needy, nullptr, nullptr);
        needy->planNode = made;
        // the plan holds the node so that it is freed with the plan
        if (OdQPlan* plan = PlanOf(left, right)) plan->InsertAfter(made, nullptr);
        else needy->flags |= OdQE_OWNS_NODE;
        node = made;
        return rc;
    }
    return OdWARN_NOT_READY;
}
