// The tree builder: node shapes of lists, order items, count(*), the one "*", the node pool's
// limit during a parse, generated names, path expressions and their symbols, casts, range
// variables and the printout of the tree.
#include <odquery/odoqlconsole.h>

#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "parsefixture.h"

namespace {

using oqltest::Text;

class OqlBuilder : public oqltest::ParseFixture {
protected:
    // "set(x, x, ...)" with count items.
    static std::string SetOf(int count) {
        std::string text = "set(x";
        for (int i = 1; i < count; ++i) text += ", x";
        return text + ")";
    }
};

TEST_F(OqlBuilder, OrderItemsTakeTheirDirection) {
    EXPECT_EQ(Parse("select p from p in PersonExtent order by name desc, age"), 0);
    EXPECT_EQ(Report(), "");
    // sfg(projection, from(variable_decl(p, extent)), sort(sort list(sortDesc, sortAsc)))
    EXPECT_EQ(Shape(), "82(85(55 45(103(55 55)) 89(89(91 90))))");
    OdOqlTreeNode* sort = tree->RootNode->GetChild(0)->GetChild(2);
    EXPECT_EQ(TypeName(sort->GetChild(0)->GetChild(0)), "string");
    EXPECT_EQ(TypeName(sort->GetChild(0)->GetChild(1)), "long");
}

TEST_F(OqlBuilder, CountOfStarCountsTheSelect) {
    EXPECT_EQ(Parse("select count(*) from PersonExtent"), 0);
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Shape(), "82(14(84(55 45(103(55)))))");
    OdOqlTreeNode* star = tree->RootNode->GetChild(0)->GetChild(0)->GetChild(0);
    EXPECT_EQ(star, tree->StarNode);
    EXPECT_EQ(std::string(star->Symbol->GetTag()), "*");
    EXPECT_EQ(TypeName(star), "Person");
    EXPECT_EQ(ResultType(), "int");
}

TEST_F(OqlBuilder, OnlyOneStarPerQuery) {
    const char* texts[] = {
        "select * from PersonExtent where count(*) > 1",
        "(select * from PersonExtent) union (select * from x in PersonExtent)",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Parse(text), 0);
        ASSERT_GE(errors.GetCount(), 1);
        EXPECT_EQ(Codes()[0], OdOQL_ERR_FATAL) << Report();
        EXPECT_EQ(Messages()[0], "only one * symbol allowed in an OQL query");
        EXPECT_EQ(tree->TypeErrorCode, 1);
        // No node is left naming a symbol the table no longer holds.
        CaptureConsole capture;
        OdOqlConsole console(&capture);
        tree->Print(console);
        EXPECT_NE(capture.text.find("Name     : "), std::string::npos);
    }
    // A "*" given to a declared variable has left the symbol table: a later one is a new one.
    EXPECT_EQ(Parse("(select * from x in PersonExtent) union (select * from PersonExtent)"), 0);
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(ResultType(), "bag<Person>");
}

TEST_F(OqlBuilder, NodePoolLimitDuringAParse) {
    // set(x, ...) of n items makes n leaves, the list, the set and the program: n + 3 nodes.
    const struct {
        int items;
        const char* message;
    } cases[] = {
        {2045, ""},
        {2046, "creating new OQL-tree node: too much nodes"},
        {2048, "creating new OQL-tree leaf: too much nodes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        EXPECT_EQ(Parse(SetOf(c.items)), 0);
        if (!*c.message) {
            EXPECT_EQ(Report(), "");
            EXPECT_EQ(tree->GetNodeCount(), OdOqlTree::kPoolSize);
            EXPECT_NE(tree->RootNode, nullptr);
        } else {
            ASSERT_GE(errors.GetCount(), 1);
            EXPECT_EQ(Codes()[0], OdOQL_ERR_FATAL);
            EXPECT_EQ(Messages()[0], c.message) << Report();
            EXPECT_EQ(tree->GetNodeCount(), OdOqlTree::kPoolSize);
        }
    }
}

TEST_F(OqlBuilder, GeneratedNamesCountPerQuery) {
    EXPECT_EQ(Parse("1 + 2 + 3 + 4"), 0);
    OdOqlTreeNode* third = tree->RootNode->GetChild(0);
    EXPECT_EQ(std::string(third->Symbol->GetTag()), "__plus_3");
    EXPECT_EQ(std::string(tree->RootNode->Symbol->GetTag()), "__query_prog_4");
    EXPECT_EQ(Parse("1 + 2"), 0);
    EXPECT_EQ(std::string(tree->RootNode->GetChild(0)->Symbol->GetTag()), "__plus_1");
}

TEST_F(OqlBuilder, PathExpressionsHaveOneSymbolPerPath) {
    EXPECT_EQ(Parse("select p.spouse.address.city from p in PersonExtent"), 0);
    EXPECT_EQ(Report(), "");
    OdOqlTreeNode* path = tree->RootNode->GetChild(0)->GetChild(0);
    EXPECT_EQ(Shape(path), "76(55 55 55 55)");
    EXPECT_EQ(std::string(path->Symbol->GetTag()), "p.spouse.address.city");
    EXPECT_EQ(TypeName(path), "string");
    EXPECT_EQ(TypeName(path->GetChild(2)), "Address");
    // The steps of two paths are kept apart by their scopes.
    EXPECT_NE(path->GetChild(1)->Symbol->Scope, path->GetChild(2)->Symbol->Scope);

    // A step through a collection of objects reaches their members.
    EXPECT_EQ(Parse("select p from p in PersonExtent where p.children.age > 3"), 0);
    EXPECT_EQ(Report(), "");

    // A missing member leaves "typeerror" without a message of its own.
    EXPECT_EQ(Parse("p.nosuch"), 0);
    EXPECT_EQ(tree->TypeErrorFlag, 1);
}

TEST_F(OqlBuilder, CastsOnlyInsidePaths) {
    // Derived classes are known from a stored dictionary.
    Make(StoredDict());
    EXPECT_EQ(Parse("select p from p in PersonExtent where ((Employee) p).salary > 1.5"), 0);
    EXPECT_EQ(Report(), "");
    OdOqlTreeNode* path = tree->RootNode->GetChild(0)->GetChild(2)->GetChild(0);
    EXPECT_EQ(Shape(path), "76(55 55)");
    EXPECT_EQ(TypeName(path), "double");
    EXPECT_EQ(std::string(path->Symbol->GetTag()), "(Employee)p.salary");
    OdSymbol* cast = path->GetChild(0)->Symbol;
    EXPECT_EQ(std::string(cast->GetTag()), "(Employee)p");
    ASSERT_NE(cast->BaseSymbol, nullptr);
    EXPECT_EQ(std::string(cast->BaseSymbol->GetTag()), "p");
    EXPECT_EQ(TypeName(path->GetChild(0)), "Employee");

    // Outside a path a cast is refused.
    EXPECT_EQ(Parse("select p from p in PersonExtent where (Employee) p = p"), 0);
    ASSERT_GE(errors.GetCount(), 1);
    EXPECT_EQ(Messages()[0], "cast expressions can only be used as a part of path expressions");
    EXPECT_EQ(tree->TypeErrorCode, 1);

    // Between unrelated classes a cast fails for good.
    EXPECT_EQ(Parse("select p from p in PersonExtent where ((Car) p).speed > 1"), 0);
    ASSERT_GE(errors.GetCount(), 1);
    EXPECT_EQ(Messages()[0].rfind("type error: cast operator: class 'Car", 0), 0u) << Report();
    EXPECT_EQ(tree->TypeErrorCode, 1);
}

TEST_F(OqlBuilder, RangeVariablesTakeTheElementType) {
    EXPECT_EQ(Parse("exists x in PersonExtent: x.age > 3"), 0);
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Shape(), "82(36(103(55 55) 51(76(55 55) 57)))");
    OdOqlTreeNode* range = tree->RootNode->GetChild(0)->GetChild(0);
    EXPECT_EQ(TypeName(range), "bag<Person>");
    EXPECT_EQ(TypeName(range->GetChild(0)), "Person");
}

TEST_F(OqlBuilder, PrintsTheTree) {
    EXPECT_EQ(Parse("select p.name from p in PersonExtent"), 0);
    CaptureConsole capture;
    OdOqlConsole console(&capture);
    tree->Print(console);
    const std::string& out = capture.text;
    EXPECT_EQ(out.rfind(" Name     : query_prog\t Symbol   : __query_prog_", 0), 0u) << out;
    EXPECT_NE(out.find("   Name     : sf\t   Symbol   : __sf_"), std::string::npos) << out;
    EXPECT_NE(out.find("Symbol   : p.name\tType     : string\t"), std::string::npos) << out;
    EXPECT_NE(out.find("Symbol   : p\tType     : Person()\t"), std::string::npos) << out;

    // A node without symbol.
    capture.text.clear();
    OdOqlTreeNode bare(OdNK_PLUS, nullptr);
    bare.Print(console, 0, 0);
    EXPECT_EQ(out.rfind(" Name     : plus\t Symbol   : empty\t", 0), 0u) << out;
}

TEST_F(OqlBuilder, PathExpressionDebugOutput) {
    CaptureConsole capture;
    OdOqlConsole console(&capture);
    tree->Console = &console;
    tree->DebugFlags = 2;
    EXPECT_EQ(Parse("select p.name from p in PersonExtent"), 0);
    tree->Console = nullptr;
    tree->DebugFlags = 0;
    const std::string& out = capture.text;
    EXPECT_NE(out.find("Building pathexpression: "), std::string::npos) << out;
    EXPECT_NE(out.find("before transformation : "), std::string::npos) << out;
    EXPECT_NE(out.find("after transformation  : "), std::string::npos) << out;
}

TEST_F(OqlBuilder, SmallKindTests) {
    const struct {
        int32_t kind;
        int32_t mirrored;
    } mirrors[] = {{46, 61}, {61, 46}, {51, 66}, {66, 51}, {34, 34}, {20, 20}};
    for (const auto& m : mirrors) {
        int32_t kind = m.kind;
        EXPECT_EQ(OdOqlTree::MirrorCompareOp(kind), m.mirrored);
        EXPECT_EQ(kind, m.mirrored);
    }
    for (int32_t kind = 0; kind < OdNK_COUNT_KINDS; ++kind) {
        SCOPED_TRACE(kind);
        OdOqlTreeNode node(kind, nullptr);
        const bool select = kind == 24 || kind == 25 || kind == 26 || kind == 85 || kind == 86 ||
                            kind == 87;
        const bool clause = kind == 47 || kind == 48 || kind == 50 || kind == 52 || kind == 53 ||
                            kind == 89 || kind == 90 || kind == 91;
        EXPECT_EQ(OdOqlTree::IsSelectWithClauses(&node), select ? 1 : 0);
        EXPECT_EQ(OdOqlTree::IsClauseKind(&node), clause ? 1 : 0);
    }
}

TEST_F(OqlBuilder, MalformedTreesAreReportedNotFollowed) {
    tree->Reset();
    errors.Clear();
    OdOqlType* unknown = OdOqlStaticTypes::Basic(OdOQL_UNKNOWN);
    // A path expression needs a start and a step.
    OdOqlTreeNode* shortPath = tree->NewNode(OdNK_PATH_EXPR, unknown, tree->NewLeaf(OdNK_ID, "p", unknown));
    EXPECT_EQ(tree->Retype(shortPath), OdOqlStaticTypes::Basic(OdOQL_TYPEERROR));
    EXPECT_EQ(Messages(), std::vector<std::string>({"path-expr has less then 2 children"}));
    EXPECT_EQ(tree->TypeErrorFlag, 1);

    // A cast path whose last step is itself a path.
    errors.Clear();
    OdOqlTreeNode* inner = tree->NewNode(OdNK_PATH_EXPR, unknown, tree->NewLeaf(OdNK_ID, "a", unknown),
                                         tree->NewLeaf(OdNK_ID, "b", unknown));
    OdOqlTreeNode* outer = tree->NewNode(OdNK_PATH_EXPR, unknown, tree->NewLeaf(OdNK_ID, "c", unknown), inner);
    OdOqlTreeNode* cast = tree->NewNode(OdNK_CAST, unknown, tree->NewLeaf(OdNK_ID, "T", unknown), outer);
    EXPECT_EQ(tree->ApplyCast(cast), outer);
    EXPECT_EQ(cast->GetChildCount(), 1);
    EXPECT_EQ(Messages(), std::vector<std::string>({"not correct tree  ..."}));

    // An empty list is typed as an error.
    errors.Clear();
    OdOqlTreeNode* list = tree->NewNode(OdNK_ACTUAL_PARAMETERS, unknown);
    EXPECT_EQ(tree->Retype(list), OdOqlStaticTypes::Basic(OdOQL_TYPEERROR));
}

TEST_F(OqlBuilder, RetypeFoldsListsAndPaths) {
    // A struct built as a projection is folded field by field, in the order written.
    EXPECT_EQ(Parse("select struct(a : 1, b : \"s\") from p in PersonExtent"), 0);
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(ResultType(), "bag<struct(a : long, b : string)>");
    // A list of two types is no list of either.
    EXPECT_EQ(Parse("select set(1, \"s\") from p in PersonExtent"), 0);
    EXPECT_EQ(ResultType(), "bag<set<typeerror>>");
    EXPECT_EQ(tree->TypeErrorFlag, 1);
}

}  // namespace
