// The grammar: accepted and refused texts, results 0/1/2, the one syntax error report, the
// stack limits, precedence and the shapes the productions build.
#include <odquery/odoqlparse.h>
#include <odquery/odoqlscan.h>

#include <gtest/gtest.h>

#include <string>

#include "parsefixture.h"

namespace {

// Checks which query texts the parser accepts, what it reports for the rest and what trees it
// builds. Texts go in through the fixture's Parse, which resets the tree and clears the error
// list, so the cases of a loop do not affect one another. The tests then compare the returned
// status, the recorded errors or the tree written out by Shape. Status 0 is an accepted text, 1 a
// refused one and 2 a parser stack that ran out. Status and error list are separate: the deep set
// in HostileTexts is accepted and still leaves an error.
class OqlParser : public oqltest::ParseFixture {};

TEST_F(OqlParser, SyntaxTable) {
    // Neighbouring rows mark narrow borders: "(x)" is refused but "(x.y)" and "(x + 1)" pass, and
    // a second blank inside "for all" turns an accepted text into a refused one. Keep such pairs
    // together when the grammar changes.
    const struct {
        const char* text;
        int result;
    } cases[] = {
        {"", 0},
        {"x", 0},
        {"x;", 0},
        {"x; y", 1},
        {"1 +", 1},
        {"1 + + 2", 0},
        {"(x).y", 1},
        {"(x)", 1},
        {"(x.y)", 0},
        {"(x + 1)", 0},
        {"x.m()", 1},
        {"x.m(1)", 0},
        {"P()", 0},
        {"this", 1},
        {"this.name", 0},
        {"for  all x in c: p", 1},
        {"for all x in c: p", 0},
        {"select a from b union c", 1},
        {"(select a from b) union c", 0},
        {"c union select a from b", 0},
        {"select a from b where p union c", 0},
        {"select distinct a from b", 0},
        {"define x as 5;", 0},
        {"define x as 5; define extent E for Person; x", 0},
        {"define x as 5 x", 1},
        {"where p", 0},
        {"Persons order by name", 0},
        {"exists x in c: x > 1", 0},
        {"exists(c)", 0},
        {"a =<IGNORECASE> b", 0},
        {"a like \"x*\" + b", 0},
        {"a like b", 1},
        {"list(1 .. 5)", 0},
        {"l[1:3]", 0},
        {"struct(a : 1, b : 2)", 0},
        {"Person(name : \"x\")", 0},
        {"select x from x in PersonExtent group by x.age having count(*) > 1 order by x.age desc",
         0},
        {"select from b", 1},
        {"select a from", 1},
        {"(", 1},
        {")", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Parse(c.text), c.result) << Report();
        if (c.result == 1) {
            int syntax = 0;
            // The comparison adds 0 or 1, so this counts the syntax errors alone; errors with
            // other codes may stand beside the one that is required.
            for (int32_t code : Codes()) syntax += code == OdOQL_ERR_SYNTAX;
            EXPECT_EQ(syntax, 1) << Report();
        }
    }
}

TEST_F(OqlParser, ParseErrorNamesTokenAndLine) {
    EXPECT_EQ(Parse("\nselect x form y"), 1);
    ASSERT_EQ(Codes(), std::vector<int32_t>({OdOQL_ERR_SYNTAX})) << Report();
    EXPECT_EQ(Messages()[0], "parse error at token 'form' in line: \n2:\"select x form y\"");

    // Only the first syntax error is reported.
    EXPECT_EQ(Parse("x y z ) ( ]"), 1);
    EXPECT_EQ(Codes(), std::vector<int32_t>({OdOQL_ERR_SYNTAX})) << Report();

    // The line text of an earlier query never stands for this one's.
    EXPECT_EQ(Parse("a form"), 1);
    // Asserted, not merely expected, because the next line reads element 0.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "parse error at token 'form' in line: \n1:\"\"");
}

TEST_F(OqlParser, StackGrowsToItsLimit) {
    const struct {
        int depth;
        int result;
    } cases[] = {{199, 0}, {500, 0}, {9000, 0}, {10000, 2}, {20000, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        // The parser has to hold each opening parenthesis until its partner arrives, so the
        // nesting depth drives the stack. The operand is a number because SyntaxTable shows that a
        // bare name in parentheses is refused.
        const std::string text = std::string(c.depth, '(') + "5" + std::string(c.depth, ')');
        EXPECT_EQ(Parse(text), c.result);
        if (c.result == 2) {
            ASSERT_EQ(Codes(), std::vector<int32_t>({OdOQL_ERR_SYNTAX}));
            // An overflow carries the same code as a syntax error, so only status 2 and this
            // prefix tell them apart. The token after the prefix is left open, as it depends on
            // where the stack ran out.
            EXPECT_EQ(Messages()[0].rfind("parser stack overflow at token '", 0), 0u)
                << Messages()[0];
        } else {
            EXPECT_EQ(Codes(), std::vector<int32_t>()) << Report();
        }
    }
    // A parse after the overflow starts afresh.
    EXPECT_EQ(Parse("1 + 2"), 0);
    EXPECT_EQ(Shape(), "82(78(57 57))");
}

TEST_F(OqlParser, PrecedenceShapes) {
    // Shapes are node kinds in preorder, so nesting shows what binds first. "1 - 2 - 3" gives
    // 70(70(57 57) 57): the first subtraction is the left child of the second, hence grouping from
    // the left. In "1 + 2 * 3" the 72 sits inside the 78, so the product is formed first. "where a
    // or b" has the same shape as "a or b", and a text that ends after its define gets the same 32
    // node as the empty text.
    const struct {
        const char* text;
        const char* shape;
    } cases[] = {
        {"1 - 2 - 3", "82(70(70(57 57) 57))"},
        {"1 + 2 * 3", "82(78(57 72(57 57)))"},
        {"a < b > c", "82(51(66(55 55) 55))"},
        {"not a and b", "82(4(74(55) 55))"},
        {"not a in b", "82(56(74(55) 55))"},
        {"- a * b", "82(72(99(55) 55))"},
        {"a or b and c", "82(75(55 4(55 55)))"},
        {"a = b or c = d", "82(75(34(55 55) 34(55 55)))"},
        {"a like \"x\" + b", "82(78(62(55 92) 55))"},
        {"a =<CI IW> b", "82(34(55 55 13(13(55) 55)))"},
        {"- a[1]", "82(99(59(55 57)))"},
        {"(a, b)", "82(81(2(55 55)))"},
        {"x.m(1, 2)", "82(68(76(55 55) 2(57 57)))"},
        {"exists(c)", "82(36(55))"},
        {"exists x in c: p or q", "82(36(103(55 55) 75(55 55)))"},
        {"where a or b", "82(75(55 55))"},
        {"", "32"},
        {"define x as 5;", "82(18(55 57) 32)"},
        {"p.a.b", "82(76(55 55 55))"},
        {"unique(x)", "82(102(55))"},
        {"list(1 .. 5)", "82(65(57 57))"},
        {"set()", "82(31)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Parse(c.text), 0) << Report();
        EXPECT_EQ(Shape(), c.shape);
    }
}

TEST_F(OqlParser, SelectKindsAndClauses) {
    const struct {
        const char* text;
        int kind;
    } cases[] = {
        {"select distinct x from x in PersonExtent", OdNK_DSF},
        {"select x from x in PersonExtent", OdNK_SF},
        {"select x from x in PersonExtent where x.age > 1", OdNK_SFW},
        {"select distinct x from x in PersonExtent where x.age > 1", OdNK_DSFW},
        {"select x from x in PersonExtent order by name", OdNK_SFG},
        {"select x from x in PersonExtent where x.age > 1 order by name", OdNK_SFWG},
        {"select distinct x from x in PersonExtent where x.age > 1 order by name", OdNK_DSFWG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Parse(c.text), 0);
        EXPECT_EQ(Codes(), std::vector<int32_t>()) << Report();
        // Both asserts guard the dereferences below; the select hangs under the root as its first
        // child.
        ASSERT_NE(tree->RootNode, nullptr);
        ASSERT_NE(tree->RootNode->GetChild(0), nullptr);
        EXPECT_EQ(tree->RootNode->GetChild(0)->Kind, c.kind);
    }
    // With where and order by the sort node is the fourth operand.
    Parse("select x from x in PersonExtent where x.age > 1 order by name");
    OdOqlTreeNode* select = tree->RootNode->GetChild(0);
    ASSERT_EQ(select->GetChildCount(), 4);
    EXPECT_EQ(select->GetChild(3)->Kind, OdNK_SORT);
}

TEST_F(OqlParser, HostileTexts) {
    // A prefix operator waits for its operand, so 12000 of them pile up on the stack before "x"
    // arrives, which gives status 2.
    const std::string deepNot = [] {
        std::string t;
        for (int i = 0; i < 12000; ++i) t += "not ";
        return t + "x";
    }();
    const std::string deepSet = [] {
        std::string t;
        for (int i = 0; i < 3000; ++i) t += "set(";
        return t + "1" + std::string(3000, ')');
    }();
    const struct {
        std::string text;
        int result;
    } cases[] = {
        {deepNot, 2},
        {deepSet, 0},  // accepted, the node pool overflows (reported below)
        {std::string(20000, 'a'), 0},
        {"\"" + std::string(20000, 'b') + "\"", 0},
        {"select \x80\xff\xfe from \x01\x02", 1},
        {"\"\\\"", 0},
        {"select x from x in PersonExtent where x.name = \"a\\\" or 1 = 1", 0},
        {"/*", 0},
        {"((((((((", 1},
        {"]]]]", 1},
        {"$99999999999999999999", 0},
        {"x.y.z.w.v.u(1).t", 0},
        {"define define as define;", 1},
        {"select * from * where *", 1},
        {"count(*) + count(*)", 0},
    };
    for (const auto& c : cases) {
        // Cut to 60 characters so that a failure does not print a text of tens of thousands.
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(Parse(c.text), c.result) << Report();
        if (c.result != 0) {
            // Checked in one direction only: a refusal must leave an error, but status 0 does not
            // promise an empty list.
            EXPECT_GE(errors.GetCount(), 1);
        }
        // Must hold even for the text that asks for more nodes than the pool has.
        EXPECT_LE(tree->GetNodeCount(), OdOqlTree::kPoolSize);
    }
    // Parsed again because the later cases of the loop have cleared its errors.
    Parse(deepSet);
    ASSERT_GE(errors.GetCount(), 1);
    EXPECT_NE(Report().find("too much nodes"), std::string::npos);
}

TEST_F(OqlParser, UndefinedTokenCodesAreSyntaxErrors) {
    // Stray characters are skipped by the scanner; what remains must still parse or fail cleanly.
    EXPECT_EQ(Parse("x & y"), 1);
    // With the stray character dropped just "x" is left, an accepted query, whereas the text above
    // shrinks to two names with no operator between them.
    EXPECT_EQ(Parse("x # "), 0);
}

}  // namespace
