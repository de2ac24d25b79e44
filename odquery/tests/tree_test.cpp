// The parse tree: node pool limits, generated names, shared leaf symbols, class symbols from the
// dictionary, Insert and Reset.
#include <odquery/odoqlerror.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odsymtab.h>

#include <gtest/gtest.h>

#include <string>

#include "treefixture.h"

namespace {

using oqltest::Text;

// Builds parse trees by hand, without a parser, and checks how the tree hands out nodes, names
// them, shares symbols, reports refusals and starts over. The fixture here gives the tree a null
// dictionary, so names stay plain symbols; the last test uses a tree over a running kernel's
// dictionary, where class names resolve. The tree works with pointers to the type system and error
// manager, so it is declared after them and destroyed first. Refusals show up as a null or
// negative result together with an entry in the error manager.
class OqlTree : public ::testing::Test {
protected:
    OdOqlType* Static(int32_t n) { return OdOqlStaticTypes::Basic(n); }

    OdOqlTypeSys types;
    OdOqlErrorMgr errors;
    OdOqlTree tree{nullptr, &types, &errors};
};

TEST_F(OqlTree, NodeKindNames) {
    const struct {
        int kind;
        const char* name;
        const char* text;
    } cases[] = {
        {0, "", ""},
        {6, "argument", "arguments"},
        {13, "", "compare parameter list"},
        {33, "equal_ft", "operator = for full text searching"},
        {54, "", ""},
        {78, "plus", "operator +"},
        {91, "sortDesc", "function sort() descanding"},
        {96, "this", ""},
        {103, "variable_decl", "syntaxtree-node variable_decl"},
        {104, "", ""},
        {-1, "", ""},
    };
    // Kinds 104 and -1 lie outside the named range and still have to give an empty string:
    // EXPECT_STREQ fails when a null pointer meets "".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_STREQ(OdOqlNodeNameTable().Get(static_cast<int16_t>(c.kind)), c.name);
        EXPECT_STREQ(OdOqlErrMsgTable().Get(static_cast<int16_t>(c.kind)), c.text);
    }
}

// One counter serves all node kinds, so the numbers run 1, 2, 3 across minus, empty_list and plus.
// Leaves are named by their own text and use up no number, although they count as nodes: two
// leaves and three nodes make 5.
TEST_F(OqlTree, GeneratedNamesCountPerQuery) {
    OdOqlTreeNode* a = tree.NewLeaf(OdNK_ID, "a", Static(OdOQL_UNKNOWN));
    OdOqlTreeNode* b = tree.NewLeaf(OdNK_ID, "b", Static(OdOQL_UNKNOWN));
    OdOqlTreeNode* n1 = tree.NewNode(OdNK_MINUS, Static(OdOQL_LONG), a, b);
    OdOqlTreeNode* n2 = tree.NewNode(OdNK_EMPTY_LIST, Static(OdOQL_LONG));
    OdOqlTreeNode* n3 = tree.NewNode(OdNK_PLUS, Static(OdOQL_LONG), n1, nullptr, n2);
    ASSERT_TRUE(n1 && n2 && n3);
    EXPECT_STREQ(n1->Symbol->GetTag(), "__minus_1");
    EXPECT_STREQ(n2->Symbol->GetTag(), "__empty_list_2");
    EXPECT_STREQ(n3->Symbol->GetTag(), "__plus_3");
    EXPECT_EQ(n3->Symbol->GetType(), Static(OdOQL_LONG));
    // Children in order, null ones skipped, each knowing its parent.
    ASSERT_EQ(n3->GetChildCount(), 2);
    EXPECT_EQ(n3->GetChild(0), n1);
    EXPECT_EQ(n3->GetChild(1), n2);
    EXPECT_EQ(n1->Parent, n3);
    EXPECT_EQ(a->Parent, n1);
    EXPECT_EQ(tree.GetNodeCount(), 5);
    EXPECT_EQ(tree.GetNode(0), a);

    ASSERT_EQ(tree.Insert(n3), 0);
    EXPECT_EQ(tree.RootNode, n3);
    tree.StarNode = a;
    // Together with StarNode above, this gives Reset something to clear; without it the checks on
    // the flag and the star node would pass on a fresh tree too.
    tree.NoteTypeError(0);
    tree.Reset();
    EXPECT_EQ(tree.GetNodeCount(), 0);
    EXPECT_EQ(tree.RootNode, nullptr);
    EXPECT_EQ(tree.CurrentNode, nullptr);
    EXPECT_EQ(tree.StarNode, nullptr);
    EXPECT_EQ(tree.TypeErrorFlag, 0);
    EXPECT_EQ(tree.GetSymTab()->Find("__plus_3", 0), nullptr);
    // The counter starts again at 1 after Reset. That cannot clash with earlier names, since the
    // symbol table was emptied as well.
    OdOqlTreeNode* again = tree.NewNode(OdNK_PLUS, Static(OdOQL_LONG));
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->Symbol->GetTag(), "__plus_1");
    EXPECT_EQ(errors.GetCount(), 0);
}

TEST_F(OqlTree, LeavesShareSymbolsByName) {
    OdOqlTreeNode* x1 = tree.NewLeaf(OdNK_ID, "x", Static(OdOQL_UNKNOWN));
    // The second leaf asks for long but shares the symbol made by the first, so it ends up with
    // unknown.
    OdOqlTreeNode* x2 = tree.NewLeaf(OdNK_ID, "x", Static(OdOQL_LONG));
    ASSERT_TRUE(x1 && x2);
    EXPECT_NE(x1, x2);
    EXPECT_EQ(x1->Symbol, x2->Symbol);
    // The first type given counts.
    EXPECT_EQ(x2->Symbol->GetType(), Static(OdOQL_UNKNOWN));
    // Without a dictionary no name is a class.
    EXPECT_EQ(tree.FindClassSymbol("Person"), nullptr);
}

TEST_F(OqlTree, InsertChainsProgramNodes) {
    // A null node is refused with a code and one message, and the root stays null.
    EXPECT_EQ(tree.Insert(nullptr), -3099);
    ASSERT_EQ(errors.GetCount(), 1);
    EXPECT_EQ(Text(errors[0].Text), "inserting an object into the OQL parsetree");
    EXPECT_EQ(tree.RootNode, nullptr);

    OdOqlTreeNode* p1 = tree.NewNode(OdNK_QUERY_PROG, Static(OdOQL_VOID));
    OdOqlTreeNode* p2 = tree.NewNode(OdNK_QUERY_PROG, Static(OdOQL_VOID));
    ASSERT_EQ(tree.Insert(p1), 0);
    // The first insert sets the root. The second leaves the root alone, hangs p2 under p1 and
    // moves CurrentNode on to p2.
    ASSERT_EQ(tree.Insert(p2), 0);
    EXPECT_EQ(tree.RootNode, p1);
    EXPECT_EQ(tree.CurrentNode, p2);
    EXPECT_EQ(p2->Parent, p1);
    EXPECT_EQ(p1->GetChild(0), p2);
}

TEST_F(OqlTree, PoolHolds2048Nodes) {
    // 2047 leaves plus the one node below make exactly 2048, so leaves and inner nodes draw on the
    // same pool.
    for (int i = 0; i < 2047; ++i)
        ASSERT_NE(tree.NewLeaf(OdNK_INT, std::to_string(i).c_str(), Static(OdOQL_LONG)), nullptr);
    // The 2048th succeeds, as a node.
    EXPECT_NE(tree.NewNode(OdNK_PLUS, Static(OdOQL_LONG)), nullptr);
    EXPECT_EQ(errors.GetCount(), 0);
    EXPECT_EQ(tree.GetNodeCount(), 2048);

    const int32_t counter = tree.SymbolCounter;
    const struct {
        const char* what;
        bool leaf;
        const char* text;
    } cases[] = {
        {"leaf", true, "creating new OQL-tree leaf: too much nodes"},
        {"node", false, "creating new OQL-tree node: too much nodes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing first makes the count of 1 below belong to this attempt alone.
        errors.Clear();
        OdOqlTreeNode* made = c.leaf ? tree.NewLeaf(OdNK_ID, "late", Static(OdOQL_UNKNOWN))
                                     : tree.NewNode(OdNK_PLUS, Static(OdOQL_LONG));
        EXPECT_EQ(made, nullptr);
        ASSERT_EQ(errors.GetCount(), 1);
        EXPECT_EQ(errors[0].Code, -3099);
        EXPECT_EQ(Text(errors[0].Text), c.text);
    }
    errors.Clear();
    // With the pool full, even a null symbol is answered with the message about too many nodes.
    EXPECT_EQ(tree.NewNodeForSymbol(OdNK_PLUS, nullptr), nullptr);
    EXPECT_EQ(Text(errors[0].Text), "creating new OQL-tree node: too much nodes");
    // A refused node used no name.
    EXPECT_EQ(tree.SymbolCounter, counter);
    EXPECT_EQ(tree.GetNodeCount(), 2048);

    // Reset gives the whole pool back, so the same tree object can be filled again.
    tree.Reset();
    EXPECT_NE(tree.NewLeaf(OdNK_ID, "fresh", Static(OdOQL_UNKNOWN)), nullptr);
}

using OqlTreeDictionary = oqltest::TreeFixture;

TEST_F(OqlTreeDictionary, ClassNamesBecomeClassLeaves) {
    // The fixture starts with an empty tree pointer; Make has to run before the first use of tree.
    Make(MemoryDict());
    ASSERT_NE(tree->GetTypeMgr(), nullptr);
    OdOqlTreeNode* person = tree->NewLeaf(OdNK_ID, "Person", OdOqlStaticTypes::Basic(OdOQL_UNKNOWN));
    ASSERT_NE(person, nullptr);
    OdOqlType* type = person->Symbol->GetType();
    ASSERT_NE(type, nullptr);
    ASSERT_TRUE(type->IsClass());
    EXPECT_EQ(Text(type->KindName), "Person");
    // The same class again: the same symbol and type.
    OdOqlType* found = nullptr;
    // The optional second argument receives the class type, while the symbol is the return value.
    OdSymbol* symbol = tree->FindClassSymbol("Person", &found);
    EXPECT_EQ(symbol, person->Symbol);
    EXPECT_NE(found, nullptr);
    // A name of no class keeps the type given.
    OdOqlTreeNode* other = tree->NewLeaf(OdNK_ID, "nobody", OdOqlStaticTypes::Basic(OdOQL_UNKNOWN));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Symbol->GetType(), OdOqlStaticTypes::Basic(OdOQL_UNKNOWN));
    EXPECT_EQ(tree->FindClassSymbol("nobody"), nullptr);

    // This type: a known class replaces it, an unknown name leaves it, Reset keeps it.
    EXPECT_EQ(tree->GetThisType(), OdOqlStaticTypes::Basic(OdOQL_UNKNOWN));
    // An unknown class also returns 0 and reports nothing, so only GetThisType tells whether the
    // name was taken.
    EXPECT_EQ(tree->SetThisClass("nobody"), 0);
    EXPECT_EQ(tree->GetThisType(), OdOqlStaticTypes::Basic(OdOQL_UNKNOWN));
    EXPECT_EQ(tree->SetThisClass("Car"), 0);
    ASSERT_TRUE(tree->GetThisType()->IsClass());
    EXPECT_EQ(Text(tree->GetThisType()->KindName), "Car");
    EXPECT_EQ(errors.GetCount(), 0);
}

}  // namespace
