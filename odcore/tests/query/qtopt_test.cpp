// The optimiser (constant folding, same-member ranges, re-association of index operands, dropping
// and ordering of plan nodes, sort numbers) and the evaluation of query trees on index keys and
// on objects in memory.
#include <odcore/odindexmp.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odobject.h>
#include <odcore/odondemand.h>
#include <odcore/odqlist.h>
#include <odcore/odqplan.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odqtopt.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>
#include <odcore/odset.h>

#include <odsys/smp_io.h>
#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "qtreetest.h"

namespace {

// An index member path for plan nodes: only its identity and key length matter here.
class FakePath : public OdIndexMP {
public:
    // The length is written straight into keyLength because SetKeyLength is an empty override
    // here. With no argument the path has key length 0, which is enough where a test needs just a
    // distinct address.
    explicit FakePath(uint8_t length = 0) : OdIndexMP(nullptr, nullptr, 0) { keyLength = length; }
    OdIndexMP* Clone(OdIndexMP*) override { return nullptr; }
    int BindToClass(OdMetaClass*, OdIndexMP*) override { return 0; }
    void SetKeyLength(uint8_t) override {}
    // Each fake path reports type 11, the code the string key test also hands to DiskLenGet and
    // Translate.
    char GetTypeCode() override { return 11; }
    OdMember* GetMember() override { return nullptr; }
    void GetPathName(OdString&) override {}
    int OpenIndex(OdBase*) override { return 0; }
};

// Keeps what is written to it.
class CaptureIo : public smp_io {
public:
    // Text is appended, so a search in captured can match a phrase that was written in several
    // pieces.
    smp_io& operator<<(const char* text) override {
        captured += text;
        return *this;
    }
    smp_io& flush() override { return *this; }
    std::string captured;
};

// A constant that counts how often it is evaluated.
class CountingTrue : public OdTrueElem {
public:
    // The counter belongs to the caller and is held by reference, so it has to outlive the
    // element. The short-circuit test declares it before the tree for that reason.
    explicit CountingTrue(int& calls) : calls(calls) {}
    int16_t Evaluate(OdQTCmpArg*, int&) override {
        ++calls;
        return 1;
    }
    int& calls;
};

class QTreeOptTest : public QTreeFixture {
protected:
    // Goes through a real query and Build, so the element carries the member data that building
    // gives it. The caller gets a raw pointer and must place it in a tree or a smart pointer; a
    // failed build is reported here and may yield null.
    OdTypeElem* NewName(const char* text, uint16_t op) {
        OdQuery q(dict.get(), OdQUERY_PREFIX);
        Name(q, text);
        int rc = 0;
        OdQTElem* e = Build(q, rc);
        EXPECT_EQ(rc, 0);
        return e ? e->AsTypeElem() : nullptr;
    }
    // The bounds a comparison makes of its own value, as index binding makes them.
    void Bound(OdTypeElem* t) {
        // Operator and modifier bits are passed as one word: 5 with bit 8 becomes 13. The result
        // lands in t->bounds, computed from the element's own stored value.
        uint16_t word = t->op | t->opFlags;
        dict->GetTypeMgr()->EvalAndBound(static_cast<char>(t->typeId), nullptr, word, t->storedValue,
                                         1, t->dimension, &t->bounds);
    }
    // Links both ways: the node knows its element and the element its node, which is how tests
    // later reach a node from a tree element. In these tests a weight of 0 means the node was
    // dropped, so a new node starts with at least 1.
    OdQPNode* Node(OdQPlan& plan, OdQTElem* e, OdIndexMP* path, uint16_t weight = 1) {
        auto* node = new OdQPNode(e, nullptr, path);
        e->planNode = node;
        node->weight = weight;
        plan.InsertAfter(node, nullptr);
        return node;
    }
    // Turns a member position into its byte offset in an object, by way of the member id, so that
    // tests can write values into plain byte buffers. A failed lookup is reported and gives 0.
    int32_t Offset(uint16_t position) {
        OdMetaClass* cls = ClassV(1);
        OdMemberParam* param = nullptr;
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
        EXPECT_EQ(cls->memberParams.Find(param, cls->GetMemberId(position)), 0);
        return param ? param->memoffset : 0;
    }

    // Nodes given the address of this one path count as using the same index. As a fixture member
    // it outlives the plans that the tests create locally.
    FakePath roadIndex{8};
};

// ---------------------------------------------------------------- simplification

TEST_F(QTreeOptTest, ComparisonsOfOneMemberMerge) {
    struct Case {
        const char* name;
        int32_t lv;
        uint16_t lop;
        int32_t rv;
        uint16_t rop;
        const char* shape;
    };
    // Operators are bit sets: 1 equal, 2 less, 4 greater. So 3 is <=, 5 is >= and 6 is !=, and a
    // shape such as T1 shows the operator left after simplification.
    const Case cases[] = {
        {"x >= 5 AND x <= 5", 5, 5, 5, 3, "T1"},
        {"x == 5 AND x == 5", 5, 1, 5, 1, "T1"},
        {"x == 5 AND x == 6", 5, 1, 6, 1, "FALSE"},
        {"x < 5 AND x > 7", 5, 2, 7, 4, "FALSE"},
        {"x == 5 AND x != 5", 5, 1, 5, 6, "FALSE"},
        {"x > 5 AND x < 9", 5, 4, 9, 2, "AND(T4,T2)"},
        {"x with bit 8", 5, 5 | 8, 5, 3, "AND(T13,T3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdTypeElem* l = NewLanes(c.lv, c.lop);
        OdTypeElem* r = NewLanes(c.rv, c.rop);
        // Both sides need their bounds before Simplify runs, since the checks further down look at
        // the bound pointers of the element that survives.
        Bound(l);
        Bound(r);
        OdQTElem* root = new OdAndElem(l, r);
        OdQTreeOptimizer opt(dict.get(), dict->GetTypeMgr());
        // Simplify can put another element in place of root: an AND goes in and a single
        // comparison or FALSE may come out. Root is therefore a raw pointer, and whatever it names
        // afterwards is deleted at the end of the pass.
        ASSERT_EQ(opt.Simplify(root), 0);
        EXPECT_EQ(Shape(root), c.shape);
        // The ranges from 5 upwards and up to 5 share just the value 5, so one equality remains
        // with identical lower and upper bounds. The row is picked by its name, which must stay in
        // step with the table.
        if (std::string(c.shape) == "T1" && std::string(c.name) == "x >= 5 AND x <= 5") {
            OdTypeElem* t = root->AsTypeElem();
            ASSERT_NE(t->bounds.lower, nullptr);
            ASSERT_NE(t->bounds.upper, nullptr);
            ASSERT_EQ(t->bounds.lowerLen, t->bounds.upperLen);
            EXPECT_EQ(std::memcmp(t->bounds.lower, t->bounds.upper, t->bounds.lowerLen), 0);
        }
        // An open range cannot become one comparison, so the AND stays. One side then carries both
        // bounds, 5 from below and 9 from above, and bounds.tree names the AND that the range
        // stands for.
        if (std::string(c.name) == "x > 5 AND x < 9") {
            OdBoolOpElem* b = root->AsBoolOpElem();
            // The operand order after simplification is not assumed; the lower side is recognised
            // by its operator 4.
            OdTypeElem* lo = b->left->AsTypeElem()->op == 4 ? b->left->AsTypeElem()
                                                            : b->right->AsTypeElem();
            EXPECT_NE(lo->bounds.lower, nullptr);
            EXPECT_NE(lo->bounds.upper, nullptr);
            EXPECT_EQ(lo->bounds.tree, root);
        }
        delete root;
    }
}

// Equality with 5 and with 6 on the same member folds to FALSE in the merge test. Using the same
// two values here means that an AND left standing shows the difference between the operands
// blocked the merge.
TEST_F(QTreeOptTest, NegatedDifferentlyModifiedAndOtherMembersAreNeverMerged) {
    struct Case {
        const char* name;
        // Each tree is made by a callback inside the loop, so its elements exist only while their
        // own case runs.
        std::function<OdQTElem*()> make;
        const char* shape;
    };
    const Case cases[] = {
        {"negated",
         [&] {
             OdTypeElem* l = NewLanes(5, 1);
             l->negated = 1;
             l->countOp = 0;
             return new OdAndElem(l, NewLanes(6, 1));
         },
         "AND(!T1,T1)"},
        {"modifier bits differ",
         [&] {
             OdTypeElem* l = NewLanes(5, 1);
             // Both operators remain 1 and both print as T1; the operands differ in opFlags alone.
             l->opFlags = 0x10;
             return new OdAndElem(l, NewLanes(6, 1));
         },
         "AND(T1,T1)"},
        {"other member", [&] { return new OdAndElem(NewLanes(5, 1), NewName("x", 1)); },
         "AND(T1,T1)"},
        {"always", [&] { return NewLanes(5, 7); }, "TRUE"},
        {"always, negated",
         [&] {
             // Operator 7 is 1 | 2 | 4: less, equal or greater. It holds for whatever value is
             // compared, so it folds to TRUE, and its negation to FALSE.
             OdTypeElem* t = NewLanes(5, 7);
             t->negated = 1;
             return t;
         },
         "FALSE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdQTElem* root = c.make();
        OdQTreeOptimizer opt(dict.get(), dict->GetTypeMgr());
        ASSERT_EQ(opt.Simplify(root), 0);
        EXPECT_EQ(Shape(root), c.shape);
        delete root;
    }
}

TEST_F(QTreeOptTest, ANegatedEqualityIsNeverIndexUsable) {
    OdQuery q(dict.get(), OdQUERY_PREFIX);
    // The query is in prefix form, so the negation has to be added before the term it applies to.
    Not(q);
    Lanes(q, 5, 1);
    int rc = 0;
    std::unique_ptr<OdQTElem> root(Build(q, rc));
    ASSERT_EQ(rc, 0);
    OdQTreeOptimizer opt(dict.get(), dict->GetTypeMgr());
    // OptimizeTree takes the address of the root pointer because it may replace the root. The
    // check that r is unchanged also confirms that the smart pointer still owns the right element.
    OdQTElem* r = root.get();
    ASSERT_EQ(opt.OptimizeTree(&r), 0);
    EXPECT_EQ(r, root.get());
    EXPECT_FALSE(r->IsIndexUsable());
    // The negation is absorbed into the operator: of the bits in 7, equality takes 1 and leaves 6.
    // That describes two ranges, below 5 and above 5, not one stretch of keys.
    EXPECT_EQ(r->AsTypeElem()->op, 6);
}

// ---------------------------------------------------------------- plan order

TEST_F(QTreeOptTest, OperandsOfOneIndexBecomeSiblingsUnderOneNode) {
    OdQPlan plan;
    OdTypeElem* a = NewLanes(1, 1);
    OdTypeElem* b = NewLanes(9, 1);
    OdTypeElem* c = NewName("north", 1);
    // Weights are set before the AND elements are made, since construction may order the operands
    // by weight.
    a->weight = 1;
    b->weight = 2;
    c->weight = 3;
    plan.root = new OdAndElem(new OdAndElem(a, b), c);
    ASSERT_EQ(Shape(plan.root), "AND(AND(T1,T1),T1)");
    // Only a and c get plan nodes, both on roadIndex, though b stands between them in the tree.
    // AND(AND(a,b),c) has to be regrouped so that a and c share a parent and b moves up to the
    // root.
    OdQPNode* na = Node(plan, a, &roadIndex);
    OdQPNode* nc = Node(plan, c, &roadIndex);
    OdQTreeOptimizer opt(dict.get(), dict->GetTypeMgr());
    opt.plan = &plan;
    ASSERT_EQ(opt.OrderPlan(), 0);
    EXPECT_EQ(a->parent, c->parent);
    ASSERT_NE(a->parent, nullptr);
    ASSERT_NE(a->parent->planNode, nullptr);
    // The new parent's node stands for both operands. The two old nodes are set to weight 0
    // instead of being counted, which leaves one valid node, and that one comes first.
    EXPECT_EQ(a->parent->planNode->weight, 1);
    EXPECT_EQ(na->weight, 0);
    EXPECT_EQ(nc->weight, 0);
    EXPECT_EQ(plan.CountValidNodes(), 1);
    EXPECT_EQ(plan.GetFirst(), a->parent->planNode);
    EXPECT_EQ(b->parent, plan.root);
}

// An index on one side of an AND narrows the result by itself. Under OR it would miss objects that
// match only the other side, so the sibling needs an index too, unless the node has weight 10 as
// in the second row.
TEST_F(QTreeOptTest, NodesThatCannotNarrowTheResultAreDropped) {
    struct Case {
        const char* name;
        uint16_t code;
        bool siblingIndexed;
        uint16_t weight;
        bool sort;
        bool kept;
    };
    // The XOR row has both things that save an OR node, an indexed sibling and weight 10, and is
    // still dropped. The sort row differs from the plain AND row only in its element, so that
    // alone causes the drop.
    const Case cases[] = {
        {"OR, sibling without index", OdQE_OR, false, 1, false, false},
        {"OR, sibling without index, weight 10", OdQE_OR, false, 10, false, true},
        {"OR, sibling indexed", OdQE_OR, true, 1, false, true},
        {"XOR", OdQE_XOR, true, 10, false, false},
        {"AND", OdQE_AND, false, 1, false, true},
        {"sort under AND", OdQE_AND, false, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdQPlan plan;
        OdQTElem* mine = nullptr;
        if (c.sort) {
            OdQuery q(dict.get(), OdQUERY_PREFIX);
            Sort(q, 0);
            int rc = 0;
            mine = Build(q, rc);
        } else {
            mine = NewLanes(1, 1);
        }
        OdTypeElem* other = NewName("x", 1);
        if (c.siblingIndexed) other->flags |= OdQE_INDEX_USABLE;
        OdBoolOpElem* root = nullptr;
        if (c.code == OdQE_AND) root = new OdAndElem(mine, other);
        else if (c.code == OdQE_OR) root = new OdOrElem(mine, other);
        else {
            root = new OdOrElem(mine, other);  // an XOR made the way the builder makes it
            root->code = OdQE_XOR;
        }
        plan.root = root;
        OdQPNode* node = Node(plan, mine, &roadIndex, c.weight);
        // An indexed sibling needs a plan node as well as the flag. Its path is cleared so that
        // the two nodes do not share roadIndex, which would bring in the grouping of operands on
        // one index.
        if (c.siblingIndexed) Node(plan, other, &roadIndex, 1)->memberPath = nullptr;
        OdQTreeOptimizer opt(dict.get(), dict->GetTypeMgr());
        opt.plan = &plan;
        ASSERT_EQ(opt.OrderPlan(), 0);
        // A dropped node is recognised by weight 0, not by its absence from the plan.
        EXPECT_EQ(node->weight != 0, c.kept);
    }
}

TEST_F(QTreeOptTest, TheTreeAndPlanAreTracedAboveDebugLevelTen) {
    // Levels 10 and 11 sit on either side of the limit: 10 must still be silent and 11 must write.
    for (uint16_t level : {uint16_t(0), uint16_t(10), uint16_t(11)}) {
        SCOPED_TRACE(level);
        OdQPlan plan;
        plan.root = new OdAndElem(NewLanes(1, 1), NewName("x", 1));
        // The node goes to whichever operand ended up on the left, so the test does not depend on
        // how the AND ordered them.
        Node(plan, static_cast<OdBoolOpElem*>(plan.root)->left, &roadIndex);
        CaptureIo io;
        OdQTreeOptimizer opt(dict.get(), dict->GetTypeMgr());
        opt.plan = &plan;
        opt.debugLevel = level;
        // The stream is attached at each level, so an empty capture can only come from the level
        // and not from a missing stream.
        opt.trace = &io;
        ASSERT_EQ(opt.OrderPlan(), 0);
        if (level <= 10) {
            EXPECT_EQ(io.captured, "");
        } else {
            EXPECT_NE(io.captured.find("pre-optimized QueryTree :\n"), std::string::npos);
            EXPECT_NE(io.captured.find("AND (0);"), std::string::npos) << io.captured;
            EXPECT_NE(io.captured.find("pre-optimized QueryPlan :\nQPlan: with 1 nodes"),
                      std::string::npos) << io.captured;
        }
    }
}

TEST_F(QTreeOptTest, NodesAreOrderedByAscendingCostKeepingTies) {
    OdQPlan plan;
    std::vector<OdTypeElem*> elems;
    // Costs are set on the elements while the plan nodes all keep weight 1, so the element weight
    // decides. The values 3, 1, 2, 1 give the order 1, 3, 2, 0 by index.
    const float weights[] = {3.0f, 1.0f, 2.0f, 1.0f};
    for (float w : weights) {
        elems.push_back(NewLanes(1, 1));
        elems.back()->weight = w;
    }
    plan.root = new OdAndElem(new OdAndElem(elems[0], elems[1]), new OdAndElem(elems[2], elems[3]));
    // Four separate paths keep the nodes from being grouped as one index. The vector has its full
    // size from the start, so the addresses handed to the nodes stay valid.
    std::vector<FakePath> paths(4);
    for (int i = 0; i < 4; ++i) Node(plan, elems[i], &paths[i]);
    OdQTreeOptimizer opt(dict.get(), dict->GetTypeMgr());
    opt.plan = &plan;
    ASSERT_EQ(opt.OrderPlan(), 0);
    std::vector<OdQTElem*> order;
    for (OdQPNode* n = plan.GetFirst(); n; n = n->GetNext()) order.push_back(n->element);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], elems[1]);
    EXPECT_EQ(order[1], elems[3]);  // a tie keeps its order
    EXPECT_EQ(order[2], elems[2]);
    EXPECT_EQ(order[3], elems[0]);
}

TEST_F(QTreeOptTest, SortMembersOfBothBranchesShareOneNumber) {
    OdQuery q(dict.get(), OdQUERY_PREFIX);
    SortedOr(q);
    int rc = 0;
    std::unique_ptr<OdQTElem> root(Build(q, rc));
    // Build reports 2104 and has counted two sort members, one in each branch. NumberSorts has to
    // bring them together: the count drops from 2 to 1 and both elements get number 0.
    ASSERT_EQ(rc, 2104);
    ASSERT_EQ(counter, 2);
    OdQTreeOptimizer opt(dict.get(), dict->GetTypeMgr());
    // A copy is passed because NumberSorts changes the count in place.
    uint16_t count = counter;
    ASSERT_EQ(opt.NumberSorts(root.get(), &count), 0);
    EXPECT_EQ(count, 1);
    auto* top = root->AsBoolOpElem();
    EXPECT_EQ(top->left->AsBoolOpElem()->right->AsSortElem()->sortNumber, 0);
    EXPECT_EQ(top->right->AsBoolOpElem()->right->AsSortElem()->sortNumber, 0);

    // A sort member in one branch only.
    OdQuery one(dict.get(), OdQUERY_PREFIX);
    one.SetBoolOp(OdBOOL_AND);
    Lanes(one, 5, 1);
    Sort(one, 0);
    // The first query left the counter at 2; it is reset so that the sort member of this query is
    // numbered from 0.
    counter = 0;
    OdQTElem* left = Build(one, rc);
    ASSERT_EQ(rc, 0);
    std::unique_ptr<OdQTElem> lonely(new OdOrElem(left, NewLanes(6, 1)));
    uint16_t n = 1;
    // A branch without the sort member cannot supply a sort value, so numbering fails with a
    // negative code and leaves the count as it was.
    EXPECT_EQ(opt.NumberSorts(lonely.get(), &n), -2104);
    EXPECT_EQ(n, 1);
}

// ---------------------------------------------------------------- evaluation

TEST_F(QTreeOptTest, BooleanElementsShortCircuitOnlyAndAndOr) {
    struct Case {
        const char* name;
        uint16_t code;
        bool leftTrue;
        int calls;
        int16_t answer;
    };
    // The call count refers to the right operand, which is true. AND and OR skip it once the left
    // side settles the answer, while XOR and NXOR need both: true XOR true is 0, and false NXOR
    // true is 0.
    const Case cases[] = {
        {"AND(false, x)", OdQE_AND, false, 0, 0},
        {"OR(true, x)", OdQE_OR, true, 0, 1},
        {"XOR(true, x)", OdQE_XOR, true, 1, 0},
        {"NXOR(false, x)", OdQE_NXOR, false, 1, 0},
        {"AND(true, x)", OdQE_AND, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        // The cast gives both branches of the conditional one common type; the two element classes
        // have no implicit conversion to each other.
        OdQTElem* l = c.leftTrue ? static_cast<OdQTElem*>(new OdTrueElem()) : new OdFalseElem();
        auto* r = new CountingTrue(calls);
        r->weight = 100.0f;  // stays right under AND, goes left under OR: fix the order after
        std::unique_ptr<OdBoolOpElem> e(new OdAndElem(l, r));
        // One element class serves all four operators, because evaluation goes by the code field.
        // The operands are then set again by hand, so that the constant is on the left and the
        // counter on the right whatever the constructor chose.
        e->code = c.code;
        e->left = l;
        e->right = r;
        OdQTBufCmpArgs args;
        int status = 0;
        EXPECT_EQ(e->Evaluate(&args, status), c.answer);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(QTreeOptTest, KeyArgumentsDecideOrLeaveTheObjectToCompare) {
    // Empty key arguments: the satisfied-by-index flags answer.
    OdTypeElem* a = NewLanes(1, 1);
    OdTypeElem* b = NewLanes(2, 1);
    std::unique_ptr<OdQTElem> tree(new OdAndElem(a, b));
    // With no key present, SetResolved supplies the answer of each leaf: 1 AND 1 gives 1, and
    // clearing b gives 0.
    a->SetResolved(1);
    b->SetResolved(1);
    OdQTXCmpArgs empty;
    int status = 0;
    EXPECT_EQ(tree->Evaluate(&empty, status), 1);
    b->SetResolved(0);
    EXPECT_EQ(tree->Evaluate(&empty, status), 0);
    // ... and negation does not invert that early answer.
    b->negated = 1;
    EXPECT_EQ(b->Evaluate(&empty, status), 0);
    EXPECT_EQ(status, 0);

    // Without key value the key cannot decide: 2101 and true.
    OdQTXCmpArgs key;
    unsigned char bytes[8] = {};
    // A key that is present switches off the early answer from the flags. b is still negated here,
    // so the undecided answer of 1 is not inverted either.
    key.key = bytes;
    key.keyLen = sizeof bytes;
    status = 0;
    EXPECT_EQ(b->Evaluate(&key, status), 1);
    EXPECT_EQ(status, 2101);
}

TEST_F(QTreeOptTest, AStringKeyCutAtItsComponentIsACandidateForEveryOperation) {
    OdTypeMgr* types = dict->GetTypeMgr();
    OdString full("abcdefgh");
    int32_t fullLength = types->DiskLenGet(11, &full, 0x81, 1, 8);
    // The test cuts the key to 5 bytes, so the full form must be longer for the cut to lose
    // anything.
    ASSERT_GT(fullLength, 6);
    std::vector<unsigned char> fullKey(static_cast<size_t>(fullLength));
    types->Translate(11, fullKey.data(), 0x81, fullLength, &full, 8, 0, 1);
    OdString value("abcdefgz");
    for (uint16_t op : {1, 2, 3, 4, 5, 6}) {
        SCOPED_TRACE(op);
        std::unique_ptr<OdTypeElem> t(NewName("abcdefgz", op));
        // keyValue is allocated with malloc, whereas storedValue is released with delete[] in a
        // later test; the two kinds of memory must not be mixed.
        t->keyValue = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(fullLength)));
        types->Translate(11, t->keyValue, 0x81, fullLength, &value, 8, 0, 1);
        // The path length equals the key length below, which marks the key as cut. The strings
        // differ only in their last letter, h against z, so equal leading bytes settle nothing and
        // the object has to be compared.
        FakePath cut(5);
        t->memberPath = &cut;
        t->component = 0;
        OdQTXCmpArgs key;
        key.key = fullKey.data();
        key.keyLen = 5;
        int status = 0;
        EXPECT_EQ(t->Evaluate(&key, status), 1);
        EXPECT_EQ(status, 2101);
        // cut is destroyed before t at the end of the pass, so the element must let go of it
        // first.
        t->memberPath = nullptr;
    }
}

TEST_F(QTreeOptTest, ObjectsInMemoryAreComparedMemberByMember) {
    OdMetaClass* cls = ClassV(1);
    std::vector<unsigned char> object(256, 0);
    int32_t lanes = 4;
    std::memcpy(object.data() + Offset(0), &lanes, sizeof lanes);
    int32_t counts[3] = {1, 2, 3};
    std::memcpy(object.data() + Offset(3), counts, sizeof counts);

    OdQTMemoryCmpArgs args;
    args.base = dict.get();
    args.classDesc = cls;
    // The arguments point into the buffer and do not hold a copy here, so a later write to object
    // changes what the next evaluation sees.
    args.object = object.data();
    struct Case {
        const char* name;
        int32_t value;
        uint16_t op;
        int16_t answer;
    };
    const Case cases[] = {{"==4", 4, 1, 1}, {"<4", 4, 2, 0}, {">3", 3, 4, 1}, {"!=4", 4, 6, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<OdTypeElem> t(NewLanes(c.value, c.op));
        int status = 0;
        EXPECT_EQ(t->Evaluate(&args, status), c.answer);
        EXPECT_EQ(status, 0);
    }

    // An array member compares as one value.
    OdQuery q(dict.get(), OdQUERY_PREFIX);
    int32_t same[3] = {1, 2, 3};
    ASSERT_EQ(q.PutMember(sectionV1, 3, 7, 3, same, 1, 1, 0), 0);
    int rc = 0;
    std::unique_ptr<OdQTElem> arrayCmp(Build(q, rc));
    ASSERT_EQ(rc, 0);
    int status = 0;
    EXPECT_EQ(arrayCmp->Evaluate(&args, status), 1);
    // Changing the last of three elements from 3 to 4 must be enough to make the whole array
    // unequal.
    counts[2] = 4;
    std::memcpy(object.data() + Offset(3), counts, sizeof counts);
    EXPECT_EQ(arrayCmp->Evaluate(&args, status), 0);

    // Without value and without count operation: false.
    std::unique_ptr<OdTypeElem> noValue(NewLanes(4, 1));
    // The element's own buffer is released before the pointer is cleared, otherwise it would leak.
    delete[] noValue->storedValue;
    noValue->storedValue = nullptr;
    status = 0;
    EXPECT_EQ(noValue->Evaluate(&args, status), 0);

    // A sort element without sort value arrays answers true with -2999.
    OdQuery sq(dict.get(), OdQUERY_PREFIX);
    Sort(sq, 0);
    // The sort number is used as an index into the value arrays below, which have one entry, so
    // numbering must start at 0.
    counter = 0;
    std::unique_ptr<OdQTElem> sort(Build(sq, rc));
    ASSERT_EQ(rc, 0);
    status = 0;
    // A sort element must not reject an object, so the answer stays true and the problem is
    // reported through status alone.
    EXPECT_EQ(sort->Evaluate(&args, status), 1);
    EXPECT_EQ(status, -2999);

    // With them it captures the value once.
    OdQSortValue values[1];
    OdQSortValueDesc descs[1];
    args.sortValues = values;
    args.sortDescs = descs;
    status = 0;
    EXPECT_EQ(sort->Evaluate(&args, status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(values[0].IsFixed());
    EXPECT_EQ(descs[0].typeId, 7);
}

TEST_F(QTreeOptTest, SubQueriesOverObjectsInMemory) {
    OdMetaClass* cls = ClassV(1);
    std::vector<unsigned char> object(512, 0);
    const OdRef laneRef(OdObjId(1, 77, 0), 0, OdClassId(202, 1));
    // The reference object is built inside the byte buffer, at the offset of member 4. The vector
    // knows nothing of it, so its destructor is called by hand once the last evaluation that reads
    // it is done.
    auto* lazy = new (object.data() + Offset(4)) OdOnDemand(laneRef, dict.get());

    OdQuery sub(dict.get(), OdQUERY_PREFIX);
    int32_t speed = 80;
    ASSERT_EQ(sub.PutMember(OdClassId(202, 1), 0, 7, 1, &speed, 1, 1, 0), 0);
    OdQuery q(dict.get(), OdQUERY_PREFIX);
    const OdClassId lane(202, 1);
    ASSERT_EQ(q.PutSubQuery(sectionV1, 4, &sub, 1, 0, &lane), 0);
    int rc = 0;
    std::unique_ptr<OdQTElem> onLazy(Build(q, rc));
    ASSERT_EQ(rc, 0);
    OdSubClassElem* s = onLazy->AsSubClassElem();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->memberKind & OdSubClassElem::LAZY_REFERENCE, OdSubClassElem::LAZY_REFERENCE);
    unsigned short lists = 0;
    OdQTreeOptimizer opt(dict.get(), dict->GetTypeMgr());
    OdQTElem* root = onLazy.get();
    // Each sub-query over a lazy reference needs a reference list. The running count goes from 0
    // to 1, and the element takes 0 as its index into the refLists array.
    ASSERT_EQ(opt.OptimizeInMemory(&root, &lists), 0);
    EXPECT_EQ(lists, 1);
    EXPECT_EQ(s->subListNo, 0);

    OdQRefList refLists[1];
    OdQTMemoryCmpArgs args;
    args.base = dict.get();
    args.classDesc = cls;
    args.object = object.data();
    // The object number is stored with the collected reference, so that a match found later can be
    // traced back to object 3.
    args.objectNo = 3;
    args.refLists = refLists;
    args.refListCount = 1;
    int status = 0;
    // The target is not loaded in this pass. Its reference is put on the list, the object stays a
    // candidate, and 2102 reports that the decision is still open.
    EXPECT_EQ(onLazy->Evaluate(&args, status), 1);  // decided in the second pass
    EXPECT_EQ(status, 2102);
    ASSERT_EQ(refLists[0].GetCount(), 1u);
    EXPECT_EQ(refLists[0].owner, s);
    OdQRef left;
    ASSERT_EQ(refLists[0].Get(left, 0, OdEND), 0);
    EXPECT_EQ(left.position, 3u);
    EXPECT_EQ(left.ref.GetObjId(), laneRef.GetObjId());

    // The merge pass counts only the references the sub-query matched.
    for (uint8_t mark : {uint8_t(0), OdQRef::MATCHED}) {
        SCOPED_TRACE(mark);
        // The list still holds the reference from the first pass on the first turn; without
        // clearing it, the merge would see two entries.
        refLists[0].Clear();
        OdQRef again = left;
        again.mark = mark;
        ASSERT_EQ(refLists[0].Append(again), 0);
        OdQTMemMergeArgs merge(args);
        status = 0;
        EXPECT_EQ(onLazy->Evaluate(&merge, status), mark ? 1 : 0);
        // The merge uses up the entries of the object it handles, whether they were matched or
        // not.
        EXPECT_EQ(refLists[0].GetCount(), 0u);
    }
    lazy->~OdOnDemand();

    // A null pointer answers false; an object of an unrelated class is never read.
    OdQuery pq(dict.get(), OdQUERY_PREFIX);
    ASSERT_EQ(pq.PutSubQuery(sectionV1, 5, &sub, 1, 0, &lane), 0);
    counter = 0;
    std::unique_ptr<OdQTElem> onPointer(Build(pq, rc));
    ASSERT_EQ(rc, 0);
    // A plain pointer is followed at once, so no reference list is needed.
    args.refLists = nullptr;
    args.refListCount = 0;
    args.object = object.data();
    OdObject** slot = reinterpret_cast<OdObject**>(object.data() + Offset(5));
    *slot = nullptr;
    status = 0;
    EXPECT_EQ(onPointer->Evaluate(&args, status), 0);
    EXPECT_EQ(status, 0);
    OdObject depot;
    // depot is a bare object with no storage where the sub-query's member would be. The class must
    // therefore be checked before anything is read from it.
    depot.SetMetaTypeHandle(Other()->handle);
    *slot = &depot;
    status = 0;
    EXPECT_EQ(onPointer->Evaluate(&args, status), 0);
    EXPECT_EQ(status, 0);
    *slot = nullptr;
}

// A set member with a live set of embedded objects: the count relation of the sub-query decides
// on the number of elements the sub-query matches, and a count of zero matches a set where no
// element (or none at all) matches.
TEST_F(QTreeOptTest, SubQueriesCountTheMatchingElementsOfASet) {
    OdMetaClass* cls = ClassV(1);
    OdMetaClass* gauge = ClassOf(OdClassId(204, 1));
    ASSERT_NE(gauge, nullptr);
    OdMember* gaugesMember = MemberOf(cls, 6);
    ASSERT_NE(gaugesMember, nullptr);
    ASSERT_GE(gaugesMember->memsize, sizeof(OdCSet));
    OdMemberParam* readingParam = nullptr;
    ASSERT_EQ(gauge->memberParams.Find(readingParam, gauge->GetMemberId(0)), 0);
    // An element must reach at least to the end of its 4-byte reading. If the class size were 8
    // and the offset 8, the size would be 12.
    const uint32_t elementSize = std::max<uint32_t>(gauge->memSize, readingParam->memoffset + 4);

    std::vector<unsigned char> object(512, 0);
    auto* gauges = new (object.data() + Offset(6))
        OdCSet(static_cast<uint16_t>(elementSize), OdDIRECT, nullptr, 4);
    std::vector<unsigned char> element(elementSize, 0);
    // One buffer is refilled for each append, so the set has to copy its elements. It ends up with
    // two readings of 80, one of 60 and none of 50, the counts on which the tables rest.
    for (int32_t reading : {80, 60, 80}) {
        std::memcpy(element.data() + readingParam->memoffset, &reading, sizeof reading);
        ASSERT_EQ(gauges->baseAppend(element.data()), 0);
    }
    ASSERT_EQ(gauges->GetNum(), 3u);

    OdQTMemoryCmpArgs args;
    args.base = dict.get();
    args.classDesc = cls;
    args.object = object.data();
    const OdClassId gaugeId(204, 1);
    struct Case {
        const char* name;
        int32_t reading;   // the sub-query: reading == this
        uint16_t countOp;  // 1 equal, 2 less, 4 greater, combined
        uint32_t countValue;
        int16_t answer;
    };
    // The number of matches stands on the left of the relation: one match with operator 3 and
    // value 1 asks whether 1 <= 1. Operator 0 means no relation, and then one match is enough.
    const Case cases[] = {
        {"none match, count == 0", 50, 1, 0, 1},
        {"one matches, count == 0", 60, 1, 0, 0},
        {"two match, count == 0", 80, 1, 0, 0},
        {"one matches, count == 1", 60, 1, 1, 1},
        {"two match, count == 1", 80, 1, 1, 0},
        {"two match, count == 2", 80, 1, 2, 1},
        {"none match, count < 1", 50, 2, 1, 1},
        {"one matches, count < 1", 60, 2, 1, 0},
        {"two match, count > 1", 80, 4, 1, 1},
        {"one matches, count > 1", 60, 4, 1, 0},
        {"none match, count > 0", 50, 4, 0, 0},
        {"one matches, count <= 1", 60, 3, 1, 1},
        {"two match, count <= 1", 80, 3, 1, 0},
        {"two match, count >= 2", 80, 5, 2, 1},
        {"one matches, count >= 2", 60, 5, 2, 0},
        {"none match, count != 0", 50, 6, 0, 0},
        {"two match, count != 0", 80, 6, 0, 1},
        {"two match, count != 1", 80, 6, 1, 1},
        {"one matches, count != 1", 60, 6, 1, 0},
        {"none match, no count relation", 50, 0, 1, 0},
        {"one matches, no count relation", 60, 0, 1, 1},
    };
    // The sub-query "reading == value" over the gauges, with its count relation, evaluated on
    // the object.
    auto evaluate = [&](int32_t reading, uint16_t countOp, uint32_t countValue, int& status,
                        bool negated = false) {
        OdQuery sub(dict.get(), OdQUERY_PREFIX);
        EXPECT_EQ(sub.PutMember(gaugeId, 0, 7, 1, &reading, 1, 1, 0), 0);
        OdQuery q(dict.get(), OdQUERY_PREFIX);
        if (negated) Not(q);
        EXPECT_EQ(q.PutSubQuery(sectionV1, 6, &sub, countValue, countOp, &gaugeId), 0);
        int rc = 0;
        counter = 0;
        std::unique_ptr<OdQTElem> tree(Build(q, rc));
        EXPECT_EQ(rc, 0);
        OdSubClassElem* s = tree ? tree->AsSubClassElem() : nullptr;
        EXPECT_NE(s, nullptr);
        // A lambda that returns a value cannot use ASSERT. -1 equals no expected answer, so the
        // caller's check fails too; the explicit type keeps both return types the same.
        if (!s) return int16_t(-1);
        EXPECT_EQ(s->memberKind & OdSubClassElem::CONTAINER, OdSubClassElem::CONTAINER);
        EXPECT_EQ(s->countOp, countOp);
        // Callers start with status -1, so reading 0 afterwards shows that evaluation was reached
        // and reported nothing.
        status = 0;
        return tree->Evaluate(&args, status);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        EXPECT_EQ(evaluate(c.reading, c.countOp, c.countValue, status), c.answer);
        EXPECT_EQ(status, 0);
    }

    // A negation covers the count relation as a whole: NOT(count == 0) asks for at least one
    // matching element; without a count relation it moves into the sub-query (some element
    // does not match).
    struct Negated {
        const char* name;
        int32_t reading;
        uint16_t countOp;
        uint32_t countValue;
        int16_t answer;
    };
    // The last row shows the difference: one element is 60, so negating the finished answer would
    // give 0. With the negation inside the sub-query, the two readings of 80 match and the answer
    // is 1.
    const Negated negatedCases[] = {
        {"NOT(none match, count == 0)", 50, 1, 0, 0},
        {"NOT(one matches, count == 0)", 60, 1, 0, 1},
        {"NOT(two match, count == 2)", 80, 1, 2, 0},
        {"NOT(any is 50)", 50, 0, 1, 1},
        {"NOT(any is 60)", 60, 0, 1, 1},
    };
    for (const Negated& c : negatedCases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        EXPECT_EQ(evaluate(c.reading, c.countOp, c.countValue, status, true), c.answer);
        EXPECT_EQ(status, 0);
    }

    // An empty set has no matching element: count == 0 matches, "any element" does not.
    ASSERT_EQ(gauges->Clear(), 0);
    int status = -1;
    EXPECT_EQ(evaluate(80, 1, 0, status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(evaluate(80, 0, 1, status), 0);
    EXPECT_EQ(status, 0);
    // The set was built inside the byte buffer and must be destroyed by hand, after the last
    // evaluation, because args still points at that buffer.
    gauges->~OdCSet();
}

}  // namespace
