// The condition organiser: flattening, ordering by embedding level, terms for embedded
// variables, the new condition of a select without one, and its failures.
#include <odquery/odoqlorganizer.h>
#include <odquery/odsymtab.h>

#include <gtest/gtest.h>

#include <string>

#include "parsefixture.h"

namespace {

// A condition and how it reads after organising (see OqlOrganizer::Term).
struct ConditionCase {
    const char* condition;
    const char* rebuilt;
    uint16_t added;  // the organiser's added flag
};

class OqlOrganizer : public oqltest::ParseFixture {
protected:
    void TearDown() override {
        associations.Clear(1);
        ParseFixture::TearDown();
    }

    OdOqlTreeNode* Select() { return tree->RootNode->GetChild(0); }
    OdOqlTreeNode* From() { return Select()->GetChild(1); }
    // The condition of a select with a where part, else null.
    OdOqlTreeNode* Where() {
        OdOqlTreeNode* select = Select();
        const int32_t kind = select->Kind;
        return kind == OdNK_SFW || kind == OdNK_SFWG || kind == OdNK_DSFW || kind == OdNK_DSFWG
                   ? select->GetChild(2)
                   : nullptr;
    }

    // What the analyser's pre-scan leaves: one association per declaration over a path, the
    // embedding level of every variable and the iteration symbol of every condition node.
    void Prescan() {
        associations.Clear(1);
        OdOqlTreeNode* from = From();
        for (int32_t i = 0; i < from->GetChildCount(); ++i) {
            OdOqlTreeNode* decl = from->GetChild(i);
            OdOqlTreeNode* collection = decl->GetChild(1);
            if (collection && collection->Kind == OdNK_PATH_EXPR)
                associations.Add(new OdSymbolAssoc(decl->GetChild(0)->Symbol,
                                                   collection->GetChild(0)->Symbol, decl),
                                 1);
        }
        for (int32_t i = 0; i < from->GetChildCount(); ++i) {
            OdSymbol* variable = from->GetChild(i)->GetChild(0)->Symbol;
            OdOqlPropagateLevel(variable, OdOqlComputeLevel(&associations, variable));
        }
        if (OdOqlTreeNode* where = Where()) Iterate(where);
    }
    static OdSymbol* Iterate(OdOqlTreeNode* node) {
        OdSymbol* first = nullptr;
        for (int32_t i = 0; i < node->GetChildCount(); ++i) {
            OdSymbol* s = Iterate(node->GetChild(i));
            if (!first) first = s;
        }
        if (node->Kind == OdNK_ID) first = node->Symbol;
        node->AnalyserResult = first;
        return first;
    }

    int Organize(OdOqlTreeNode*& condition, uint16_t& added) {
        OdOqlTreeNode* select = Select();
        OdOqlTreeNode* order = nullptr;
        if (select->Kind == OdNK_SFG || select->Kind == OdNK_SFWG)
            order = select->GetChild(select->GetChildCount() - 1);
        condition = Where();
        OdOqlTreeOrganizer organizer(tree.get(), &associations, nullptr);
        return organizer.Organize(select, From(), &condition, order, added);
    }

    // An operator as "and(a,b)"; a comparison by its literal operand, an identifier by its name.
    static std::string Term(OdOqlTreeNode* node) {
        if (!node) return "null";
        if (node->Kind == OdNK_AND || node->Kind == OdNK_OR) {
            std::string text = node->Kind == OdNK_AND ? "and(" : "or(";
            for (int32_t i = 0; i < node->GetChildCount(); ++i) {
                if (i) text += ",";
                text += Term(node->GetChild(i));
                EXPECT_EQ(node->GetChild(i)->Parent, node);
            }
            return text + ")";
        }
        if (node->Kind == OdNK_ID) return node->Symbol->GetTag();
        if (OdOqlTreeNode* literal = node->GetChild(1)) return literal->Symbol->GetTag();
        return "?";
    }

    OdSymbolAssocList associations;
};

TEST_F(OqlOrganizer, ConditionsAreOrderedByLevelAndRebuiltToTheRight) {
    const ConditionCase cases[] = {
        // levels 1, 0, 0: outer variables first, equal levels in their order
        {"y.age = 1 and x.age = 2 and x.age = 3", "and(2,and(3,1))", 0},
        {"x.age = 1 and y.age = 2", "and(1,2)", 0},
        {"y.age = 1 and x.age = 2", "and(2,1)", 0},
        // an or chain is ordered the same way; it names y, so nothing is added
        {"y.age = 1 or x.age = 2 or x.age = 3", "or(2,or(3,1))", 0},
        // a nested chain of the other operator is ordered on its own and stays one term
        {"(x.age = 1 or y.age = 2) and y.age = 3 and x.age = 4", "and(or(1,2),and(4,3))", 0},
        {"y.age = 3 and (y.age = 1 or x.age = 2)", "and(or(2,1),3)", 0},
        // y named nowhere: its identifier term joins, after the outer terms
        {"x.age = 1", "and(1,y)", 1},
        {"x.age = 1 and x.age = 2", "and(1,and(2,y))", 1},
        {"x.age = 1 or x.age = 2", "and(or(1,2),y)", 1},
        // a condition that holds anyway gives way to the term
        {"true", "and(y)", 1},
        {"true or x.age = 1", "and(y)", 1},
    };
    for (const ConditionCase& c : cases) {
        SCOPED_TRACE(c.condition);
        ASSERT_EQ(Parse(std::string("select x from x in PersonExtent, y in x.children where ") +
                        c.condition),
                  0)
            << Report();
        Prescan();
        OdOqlTreeNode* condition = nullptr;
        uint16_t added = 7;
        ASSERT_EQ(Organize(condition, added), 0);
        EXPECT_EQ(Term(condition), c.rebuilt);
        EXPECT_EQ(added, c.added);
        // the condition is the select's where part, and the select keeps its kind
        EXPECT_EQ(Select()->Kind, OdNK_SFW);
        EXPECT_EQ(Select()->GetChildCount(), 3);
        EXPECT_EQ(Where(), condition);
        EXPECT_EQ(condition->Parent, Select());
    }
}

TEST_F(OqlOrganizer, ConditionsWithoutEmbeddedVariablesStayAsTheyAre) {
    ASSERT_EQ(Parse("select x from x in PersonExtent where x.age = 1 or x.age = 2"), 0);
    Prescan();
    OdOqlTreeNode* before = Where();
    OdOqlTreeNode* condition = nullptr;
    uint16_t added = 7;
    ASSERT_EQ(Organize(condition, added), 0);
    EXPECT_EQ(condition, before);
    EXPECT_EQ(Term(condition), "or(1,2)");
    EXPECT_EQ(added, 0);

    // no declarations at all (a condition on a receiver): only the chain is ordered
    ASSERT_EQ(Parse("select x from x in PersonExtent where x.age = 1 and x.age = 2"), 0);
    Prescan();
    condition = Where();
    OdOqlTreeOrganizer organizer(tree.get(), &associations, nullptr);
    ASSERT_EQ(organizer.Organize(Select(), nullptr, &condition, nullptr, added), 0);
    EXPECT_EQ(Term(condition), "and(1,2)");
    EXPECT_EQ(added, 0);
}

TEST_F(OqlOrganizer, ASelectWithoutConditionGetsOneForItsEmbeddedVariables) {
    struct Case {
        const char* text;
        int32_t kind;     // the select's kind afterwards
        bool order;       // the order clause stays the last child
    };
    const Case cases[] = {
        {"select x from x in PersonExtent, y in x.children", OdNK_SFW, false},
        {"select x from x in PersonExtent, y in x.children order by x.name", OdNK_SFWG, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(Parse(c.text), 0) << Report();
        Prescan();
        OdOqlTreeNode* order =
            c.order ? Select()->GetChild(Select()->GetChildCount() - 1) : nullptr;
        OdOqlTreeNode* condition = nullptr;
        uint16_t added = 0;
        ASSERT_EQ(Organize(condition, added), 0);
        EXPECT_EQ(added, 1);
        EXPECT_EQ(Term(condition), "and(y)");
        EXPECT_EQ(Select()->Kind, c.kind);
        EXPECT_EQ(Select()->GetChild(2), condition);
        EXPECT_EQ(Select()->GetChild(3), order);
        if (order) {
            EXPECT_EQ(order->Parent, Select());
        }
        // the identifier term carries y as iteration symbol, with y's level
        OdOqlTreeNode* id = condition->GetChild(0);
        EXPECT_EQ(id->AnalyserResult, id->Symbol);
        EXPECT_EQ(id->Symbol->Level, 1);
    }
}

TEST_F(OqlOrganizer, AQuantifierDeclarationIsOrganisedWithoutChangingItsKind) {
    const ConditionCase cases[] = {
        {"c.age = 1", "1", 0},            // names c: left where it is
        {"x.age = 1", "and(1,c)", 1},      // does not: c's term joins
        {"c.age = 1 and x.age = 2", "and(2,1)", 0},
    };
    for (const ConditionCase& c : cases) {
        SCOPED_TRACE(c.condition);
        ASSERT_EQ(Parse(std::string("select x from x in PersonExtent where exists c in "
                                    "x.children: ") +
                        c.condition),
                  0)
            << Report();
        Prescan();
        OdOqlTreeNode* exists = Where();
        ASSERT_EQ(exists->Kind, OdNK_EXISTS);
        OdOqlTreeNode* decl = exists->GetChild(0);
        ASSERT_EQ(decl->Kind, OdNK_VARIABLE_DECL);
        associations.Add(new OdSymbolAssoc(decl->GetChild(0)->Symbol,
                                           decl->GetChild(1)->GetChild(0)->Symbol, decl),
                         1);
        OdOqlPropagateLevel(decl->GetChild(0)->Symbol, 1);
        Iterate(exists->GetChild(1));
        OdOqlTreeNode* condition = exists->GetChild(1);
        uint16_t added = 7;
        OdOqlTreeOrganizer organizer(tree.get(), &associations, nullptr);
        ASSERT_EQ(organizer.Organize(exists, decl, &condition, nullptr, added), 0);
        EXPECT_EQ(Term(condition), c.rebuilt);
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(exists->Kind, OdNK_EXISTS);
        EXPECT_EQ(exists->GetChildCount(), 2);
        EXPECT_EQ(exists->GetChild(1), condition);
        EXPECT_EQ(condition->Parent, exists);
    }
}

TEST_F(OqlOrganizer, TwoDeclarationsFromOneVariableAreRefused) {
    const char* texts[] = {
        "select x from x in PersonExtent, y in x.children, z in x.addresses",
        "select x from x in PersonExtent, y in x.children, z in x.addresses where x.age = 1",
        "select x from x in PersonExtent, y in x.children, z in x.children",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ASSERT_EQ(Parse(text), 0) << Report();
        Prescan();
        const int32_t kind = Select()->Kind;
        OdOqlTreeNode* condition = nullptr;
        uint16_t added = 7;
        EXPECT_EQ(Organize(condition, added), -3048);
        EXPECT_EQ(added, 0);
        EXPECT_EQ(Select()->Kind, kind);  // the tree is left alone
        EXPECT_EQ(condition, Where());
    }
    // a chain of declarations (each from the one before) is sound
    ASSERT_EQ(Parse("select x from x in PersonExtent, y in x.children, z in y.children"), 0);
    Prescan();
    OdOqlTreeNode* condition = nullptr;
    uint16_t added = 0;
    ASSERT_EQ(Organize(condition, added), 0);
    EXPECT_EQ(Term(condition), "and(y,z)");
    EXPECT_EQ(condition->GetChild(1)->Symbol->Level, 2);
}

TEST_F(OqlOrganizer, AFullPoolFailsWithoutAddingTerms) {
    ASSERT_EQ(Parse("select x from x in PersonExtent, y in x.children"), 0);
    Prescan();
    errors.Clear();
    while (tree->NewLeaf(OdNK_INT, "1", nullptr)) {
    }
    errors.Clear();
    OdOqlTreeNode* condition = nullptr;
    uint16_t added = 7;
    EXPECT_EQ(Organize(condition, added), -3099);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(Select()->Kind, OdNK_SF);
    EXPECT_EQ(Select()->GetChildCount(), 2);
    ASSERT_EQ(Codes(), std::vector<int32_t>{-3099});
}

TEST_F(OqlOrganizer, AnOperatorWithoutOperandsIsADamagedTree) {
    const int32_t kinds[] = {OdNK_AND, OdNK_OR};
    for (int32_t kind : kinds) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(Parse("select x from x in PersonExtent, y in x.children "
                        "where x.age = 1 and x.age = 2"),
                  0);
        Prescan();
        // x.age = 1 and <an operator without operands>
        OdOqlTreeNode* where = Where();
        ASSERT_EQ(where->Kind, OdNK_AND);
        where->Children.Unlink(where->GetChild(1));
        OdOqlTreeNode* empty = tree->NewNode(kind, nullptr);
        ASSERT_NE(empty, nullptr);
        tree->AddChild(where, empty);
        OdOqlTreeNode* condition = where;
        uint16_t added = 7;
        {
            OdOqlTreeOrganizer organizer(tree.get(), &associations, nullptr);
            EXPECT_EQ(organizer.Organize(Select(), From(), &condition, nullptr, added), -3008);
        }
        // the whole condition an operator without operands
        OdOqlTreeNode* bare = tree->NewNode(kind, nullptr);
        condition = bare;
        OdOqlTreeOrganizer organizer(tree.get(), &associations, nullptr);
        EXPECT_EQ(organizer.Organize(Select(), From(), &condition, nullptr, added), -3008);
    }
}

TEST_F(OqlOrganizer, LevelsFollowTheAssociations) {
    OdSymTab& symbols = *tree->GetSymTab();
    OdSymbol* x = symbols.FindOrInsert("x", nullptr, 0);
    OdSymbol* y = symbols.FindOrInsert("y", nullptr, 0);
    OdSymbol* z = symbols.FindOrInsert("z", nullptr, 0);
    OdSymbol* alias = symbols.FindOrInsert("alias", nullptr, 0);
    alias->BaseSymbol = z;
    associations.Add(new OdSymbolAssoc(y, x, nullptr), 1);
    associations.Add(new OdSymbolAssoc(z, y, nullptr), 1);
    EXPECT_EQ(OdOqlComputeLevel(&associations, x), 0);
    EXPECT_EQ(OdOqlComputeLevel(&associations, y), 1);
    EXPECT_EQ(OdOqlComputeLevel(&associations, z), 2);
    EXPECT_EQ(OdOqlComputeLevel(&associations, alias), 2);  // counted from the base
    EXPECT_EQ(OdOqlComputeLevel(&associations, nullptr), 0);
    EXPECT_EQ(OdOqlComputeLevel(nullptr, z), 0);

    OdOqlPropagateLevel(alias, 5);
    EXPECT_EQ(alias->Level, 5);
    EXPECT_EQ(z->Level, 5);
    EXPECT_EQ(y->Level, 0);

    // associations that come round end instead of hanging
    associations.Add(new OdSymbolAssoc(x, z, nullptr), 1);
    EXPECT_EQ(OdOqlComputeLevel(&associations, z), 3);
    alias->BaseSymbol = alias;
    OdOqlPropagateLevel(alias, 2);
    EXPECT_EQ(alias->Level, 2);
}

}  // namespace
